// The program's message boxes: every box captioned with the product name, and a question box
// that also offers "Yes to All" and "No to All".
#pragma once

#include <wx/defs.h>
#include <wx/dialog.h>
#include <wx/string.h>

class wxStaticBitmap;

// Style bits of wxMessageDialogEx besides the toolkit's wxYES, wxNO, wxOK, wxCANCEL and icons.
constexpr long wxYES_TO_ALL = 0x100000;
constexpr long wxNO_TO_ALL = 0x200000;
constexpr long wxDISPLAY_NEXT_TIME = 0x400000;

// The toolkit's message box captioned with the runtime value "ProductName"; the answer wxYES,
// wxNO, wxOK or wxCANCEL.
int wxProductMessageBox(const wxString& message, long style, wxWindow* parent);

// Shows a wxMessageDialogEx modally and gives its answer as a style bit (wxMessageBoxAnswer).
int wxMessageBoxEx(const wxString& message, const wxString& caption, long style, wxWindow* parent);

// The answer bit of a modal end code: Cancel, the close box, Escape and anything unknown give
// wxCANCEL.
inline int wxMessageBoxAnswer(int endCode) {
    switch (endCode) {
        case wxID_OK:
            return wxOK;
        case wxID_YES:
            return wxYES;
        case wxID_NO:
            return wxNO;
        case wxID_YESTOALL:
            return static_cast<int>(wxYES_TO_ALL);
        case wxID_NOTOALL:
            return static_cast<int>(wxNO_TO_ALL);
        default:
            return wxCANCEL;
    }
}

// The question box: icon, message, an optional "Display next time" check box, and the buttons
// of the style. Escape and the close box end it with wxID_CANCEL, also without a Cancel button.
class wxMessageDialogEx : public wxDialog {
public:
    wxMessageDialogEx();
    wxMessageDialogEx(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                      const wxPoint& position = wxDefaultPosition);

    bool Create(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                const wxPoint& position = wxDefaultPosition);
    void CreateControls();

    // The check box's state after Yes, Yes to All, No, No to All or OK.
    bool GetDisplayNextTime() const { return m_displayNextTime; }
    long GetMessageStyle() const { return m_style; }
    const wxString& GetMessageText() const { return m_message; }

private:
    void OnAnswer(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void EndCancelled();

    wxStaticBitmap* m_icon = nullptr;
    wxString m_message;
    long m_style = wxOK;
    bool m_displayNextTime = true;

    wxDECLARE_DYNAMIC_CLASS(wxMessageDialogEx);
    wxDECLARE_EVENT_TABLE();
};
