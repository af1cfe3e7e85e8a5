// The paged dialog for editing reflected objects step by step: banner pages at the start and
// the end, member pages between them, one shown at a time, moved through with Back, Next (Finish
// on the last page) and Cancel. A subclass builds the pages in its constructor and decides which
// pages take part and when a page may be left.
#pragma once

#include <wx/dialog.h>
#include <wx/font.h>

#include <functional>
#include <string>
#include <vector>

class FWMember;
class FWObjectCursor;
class wxBitmap;
class wxBoxSizer;
class wxButton;
class wxPanel;
class wxStaticText;
class wxStatusBar;
class wxValidator;

// Builds the children of a sized panel and returns their sizer.
using wxSizedPanelBuilder = std::function<wxSizer*(wxWindow* panel, const wxValidator& validator)>;

// A panel whose children the builder makes (with the validator as its data), fitted to them and
// then given the width of size (its height unchanged).
wxPanel* wxCreateSizedPanel(wxWindow* parent, wxWindowID id, const wxSizedPanelBuilder& builder,
                            const wxValidator& validator, const wxPoint& position, const wxSize& size,
                            long style, const wxString& name);

class wxClassWizard : public wxDialog {
public:
    wxClassWizard(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                  const wxSize& size, long style, const wxString& name);
    ~wxClassWizard() override;

    // Shown, the keyboard goes to the current page as UpdatePage gives it.
    bool Show(bool show = true) override;

    // Whether the page takes part in navigation; a refused page is skipped. The wizard always
    // passes true. The base accepts every page.
    virtual bool CanEnterPage(wxWindow* page, bool flag);
    // Whether the page may be left in that direction. The base transfers the page's controls
    // into their members: forwards only when that succeeded, backwards always.
    virtual bool CanLeavePage(wxWindow* page, bool forward);

    // A member page (header with title, description and bitmap; an empty body), made current.
    void AddPage(const wxBitmap& bitmap, const wxString& title, const wxString& description);
    // A white banner page (start or end page), made current.
    void AddBannerPage(const wxBitmap& bitmap, const wxString& title, const wxString& heading,
                       const wxString& footer);
    void AddStartPage(const wxBitmap& bitmap, const wxString& title);
    void AddFinishPage(const wxBitmap& bitmap, const wxString& title);

    // The current page, its body sizer and its usable width; FWEInternal without a current page.
    wxWindow* GetCurrentPage() const;
    wxSizer* GetCurrentPageSizer() const;
    int GetCurrentPageWidth() const;

    wxStaticText* CreateLabel(const wxString& text, wxWindow* parent);
    wxStaticText* CreateMemberLabel(FWMember* member, wxWindow* parent);
    void AddSpacer(int size, int proportion);
    void AddWindow(wxWindow* window, int proportion, int border);
    // Check boxes and radio buttons get the wizard font; indented.
    void AddCheckControl(wxWindow* control, int proportion, int border);
    // The label in its column and the control beside it; a check box or radio button gives up
    // its own text to the label. A control wider than its column keeps its width; in a wizard
    // with a resizable border the control takes the row's width.
    void AddLabelledControl(wxStaticText* label, wxWindow* control, int proportion, int border);
    // The text wrapped to the page's width less the borders.
    void AddText(const wxString& text, int border);
    void AddMemberDescription(FWMember* member, int border);
    // The member's description (when it has one), the control (labelled unless it is a check
    // box or radio button) and the control spacing.
    void AddMemberControl(FWMember* member, wxWindow* control, int proportion, int border);
    // A control for the member of the cursor's current object from the control factory; a
    // multi-line one (text members only) takes the free height.
    void AddMember(FWObjectCursor* cursor, FWMember* member, const wxSize& size, bool multiLine, int border);
    // AddMember with the member of that name in the current object's class.
    void AddMemberByName(FWObjectCursor* cursor, const std::string& memberName, const wxSize& size,
                         bool multiLine, int border);

    // After the last page: the first enterable page becomes current, every page fills its
    // controls, and the dialog takes the size of its tallest page as its minimum.
    void LayoutPages();
    // Buttons and the visible page follow the current page; in a shown wizard the keyboard goes to
    // the page's first control that takes it (of a radio group, its ticked button; else to Next).
    void UpdatePage();
    // Back to the first enterable page, unless the current page refuses to be left.
    void Restart();
    // Called once a shown wizard shows the page that Next, Back or Restart made current. The base
    // does nothing.
    virtual void PageShown() {}

    wxButton* GetForwardButton() const { return m_forwardButton; }
    wxButton* GetBackButton() const { return m_backButton; }
    wxStatusBar* GetStatusBar() const { return m_statusBar; }
    const std::vector<wxWindow*>& GetPages() const { return m_pages; }
    // The number of pages while no page is current.
    size_t GetCurrentPageIndex() const { return m_currentPage; }

    int GetIndent() const { return m_indent; }
    int GetSmallSpacing() const { return m_smallSpacing; }
    int GetDescriptionSpacing() const { return m_descriptionSpacing; }
    int GetControlSpacing() const { return m_controlSpacing; }
    int GetLabelWidth() const { return m_labelWidth; }
    int GetWizardWidth() const { return m_wizardWidth; }
    int GetPageWidth() const { return m_pageWidth; }
    int GetBannerWidth() const { return m_bannerWidth; }
    const wxFont& GetWizardFont() const { return m_font; }

protected:
    void CreateButtons(long style);
    void OnCancel(wxCommandEvent& event);
    void OnNext(wxCommandEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnListClosed(wxCommandEvent& event);

    // Ends a modal wizard's loop with the code; a modeless one keeps the code and hides.
    void EndWizard(int code);
    bool HasCurrentPage() const { return m_currentPage < m_pages.size(); }
    // The keyboard to the current page's first control that takes it (of a radio group, its
    // ticked button), else to Next.
    void GiveKeyboardToPage();
    // The first enterable page at or after index; the number of pages when none.
    size_t FindEnterablePage(size_t index);
    void AppendPage(wxWindow* page, wxSizer* body, int usableWidth);

    int m_indent = 0;
    int m_smallSpacing = 0;
    int m_descriptionSpacing = 0;
    wxFont m_font;
    long m_labelStyle = 0;
    int m_labelWidth = 0;
    int m_controlSpacing = 0;
    int m_wizardWidth = 0;
    int m_pageWidth = 0;
    int m_bannerWidth = 0;
    wxStatusBar* m_statusBar = nullptr;
    size_t m_currentPage = 0;
    wxButton* m_forwardButton = nullptr;
    wxButton* m_backButton = nullptr;
    std::vector<wxWindow*> m_pages;
    std::vector<wxSizer*> m_bodySizers;
    std::vector<int> m_usableWidths;
    wxBoxSizer* m_pageAreaSizer = nullptr;

    wxDECLARE_EVENT_TABLE();
};
