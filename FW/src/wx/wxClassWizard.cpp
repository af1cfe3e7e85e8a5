/*
 * Builds a paged wizard dialog. The constructor derives spacings from the application's normal
 * font and lays out a page area, a rule, the Back, Next and Cancel buttons, and a status bar when
 * the border is resizable. Each Add*Page call appends a panel, its body sizer and its usable width
 * to three parallel vectors and makes that page current, so the control helpers that follow fill
 * the page just added. LayoutPages runs after the last page: it picks the first enterable page,
 * fills the controls and sizes the dialog. OnNext, OnBack and Restart move m_currentPage after
 * asking CanLeavePage and CanEnterPage, then call UpdatePage; a value equal to the page count
 * means no page is current.
 */
#include "wxClassWizard.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/validate.h>
#include <wx/weakref.h>

#include <algorithm>

#include "FWClass.h"
#include "FWException.h"
#include "FWMember.h"
#include "FWObjectCursor.h"
#include "wxControlFactory.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"
#include "wxStandardSizes.h"
#include "wxTextTools.h"

namespace {

// Internal errors carry the wizard's own source positions, as the program's logs always had them.
const char* const kSourceName = "src\\wxClassWizard";
// Each value is the position that RaiseInternal reports, together with kSourceName, for one
// internal error.
constexpr int kTitleTooWideLine = 143;
constexpr int kNoMemberLine = 183;
constexpr int kNoCursorOrMemberLine = 199;
constexpr int kLayoutTooWideLine = 306;
constexpr int kCurrentPageLine = 325;
constexpr int kCurrentPageSizerLine = 334;
constexpr int kCurrentPageWidthLine = 343;
constexpr int kBackFromFirstPageLine = 379;

// The ampersand marks the letter that presses the button together with Alt.
const char* const kBack = "< &Back";
const char* const kNext = "&Next >";
const char* const kFinish = "&Finish";
const char* const kCancel = "&Cancel";
// AddMember compares this with the member's type name, and only a member of this type gets a
// multi-line text control.
const char* const kTextTypeName = "FWString";
// Prefixes for AddStartPage and AddFinishPage: a title "Import" gives the heading "Starting the
// Import".
const char* const kStartHeading = "Starting the ";
const char* const kStartFooter = "To continue, click 'Next'.";
const char* const kFinishHeading = "Completing the ";
const char* const kFinishFooter = "To continue, click 'Finish'.";

// Design pixels, scaled by the window.
constexpr int kWizardMargin = 32;
// Subtracted from the page width to give the usable width of a banner page's body, which sits
// beside the picture and the bar.
constexpr int kBannerMargin = 126;
constexpr int kFrameBorder = 4;
constexpr int kHeaderBorder = 8;
constexpr int kTitleMargin = 40;
constexpr int kBodyBorder = 16;
constexpr int kBannerBorder = 8;
constexpr int kBannerTextBorder = 4;
constexpr int kBarWidth = 2;
constexpr int kHeaderSpacer = 2;
// The page area is never shorter than this, even when every page is smaller.
constexpr int kMinimumPageHeight = 300;
// Used when the wizard font is invalid or reports no positive point size.
constexpr int kFallbackPoints = 8;

// Callers index the page vectors right after this call, so it must never return.
[[noreturn]] void RaiseInternal(int line) {
    throw FWEInternal(kSourceName, line, FWLocation(kSourceName, line));
}

// These controls carry their own text, so they get the wizard font and no separate label column.
bool IsCheckControl(wxWindow* control) {
    return dynamic_cast<wxCheckBox*>(control) != nullptr || dynamic_cast<wxRadioButton*>(control) != nullptr;
}

// The first control of the window, in the order of creation, that takes the keyboard; panels
// (a page's header, a row of controls, a text view) are looked into, never focused themselves.
// For a radio button it is the ticked button of its group, as Tab reaches the group, so that
// Space there keeps the choice.
wxWindow* FindFirstFocusable(wxWindow* window) {
    // Children are walked in creation order, so the earliest-created control wins over one placed
    // higher by a sizer.
    for (wxWindow* child : window->GetChildren()) {
        // Hidden and disabled children cannot take the keyboard, and top-level children are
        // separate windows.
        if (!child->IsShown() || !child->IsEnabled() || child->IsTopLevel()) {
            continue;
        }
        if (dynamic_cast<wxPanel*>(child) == nullptr) {
            if (child->CanAcceptFocusFromKeyboard()) {
                if (auto* radio = dynamic_cast<wxRadioButton*>(child)) {
                    // The walk starts at the first button of the group. If no visible, enabled
                    // button is ticked, the button reached first is returned.
                    for (wxRadioButton* button = radio->GetFirstInGroup(); button != nullptr;
                         button = button->GetNextInGroup()) {
                        if (button->GetValue() && button->IsShown() && button->IsEnabled()) {
                            return button;
                        }
                    }
                }
                return child;
            }
        } else if (wxWindow* inner = FindFirstFocusable(child)) {
            return inner;
        }
    }
    return nullptr;
}

}  // namespace

// Validate-recursively lets a page's TransferDataFromWindow reach the validators inside this
// panel. Fit sets the height from the children, and the width is then forced to the width in size.
wxPanel* wxCreateSizedPanel(wxWindow* parent, wxWindowID id, const wxSizedPanelBuilder& builder,
                            const wxValidator& validator, const wxPoint& position, const wxSize& size,
                            long style, const wxString& name) {
    auto* panel = new wxPanel(parent, id, position, size, style, name);
    panel->SetExtraStyle(panel->GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    wxSizer* sizer = builder(panel, validator);
    panel->SetSizer(sizer);
    sizer->Fit(panel);
    panel->SetSize(size.GetWidth(), panel->GetSize().GetHeight());
    return panel;
}

// clang-format off
wxBEGIN_EVENT_TABLE(wxClassWizard, wxDialog)
    EVT_BUTTON(wxID_CANCEL, wxClassWizard::OnCancel)
    EVT_BUTTON(wxID_FORWARD, wxClassWizard::OnNext)
    EVT_BUTTON(wxID_BACKWARD, wxClassWizard::OnBack)
    EVT_COMBOBOX_CLOSEUP(wxID_ANY, wxClassWizard::OnListClosed)
wxEND_EVENT_TABLE()

wxClassWizard::wxClassWizard(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                             const wxSize& size, long style, const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name) {
    // clang-format on
    CreateButtons(style);
    // The application's normal font may be absent, and then the dialog's own font is used.
    const wxFont* normal = wxGetApp().m_normalFont;
    m_font = normal != nullptr ? *normal : GetFont();
    // The point size is used as a pixel count without scaling: at 9 points the indent is 18, the
    // small spacing 4, and the description and control spacings 18.
    const int points = m_font.IsOk() && m_font.GetPointSize() > 0 ? m_font.GetPointSize() : kFallbackPoints;
    m_indent = 2 * points;
    m_smallSpacing = points / 2;
    m_descriptionSpacing = 2 * points;
    m_labelStyle = 0;
    // The label column is the difference between the widths of the two standard sizes, scaled for
    // the display.
    m_labelWidth = FromDIP(wxSize450.GetWidth() - wxSize300.GetWidth());
    m_controlSpacing = 2 * points;
    // The page width adds an indent on each side. The wizard width adds a margin, and the banner
    // width takes a larger margin off.
    m_pageWidth = FromDIP(wxSize450.GetWidth()) + 2 * m_indent;
    m_wizardWidth = m_pageWidth + FromDIP(kWizardMargin);
    m_bannerWidth = m_pageWidth - FromDIP(kBannerMargin);
}

wxClassWizard::~wxClassWizard() = default;

// Runs from the constructor, before the spacings are set, and uses only frame-border values.
void wxClassWizard::CreateButtons(long style) {
    const int border = FromDIP(kFrameBorder);
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_pageAreaSizer = new wxBoxSizer(wxVERTICAL);
    // A proportion of 1 lets the page area take all the height that the rule and the buttons
    // leave.
    top->Add(m_pageAreaSizer, 1, wxEXPAND | wxALL, border);
    auto* line =
        new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine");
    top->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT, border);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_RIGHT, 0);
    m_backButton = new wxButton(this, wxID_BACKWARD, kBack, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    buttons->Add(m_backButton, 0, wxALL, border);
    m_forwardButton = new wxButton(this, wxID_FORWARD, kNext, wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "button");
    // Enter in a field presses Next (Finish), as in the desktop's other dialogs.
    m_forwardButton->SetDefault();
    buttons->Add(m_forwardButton, 0, wxALL, border);
    auto* cancel = new wxButton(this, wxID_CANCEL, kCancel, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    buttons->Add(cancel, 0, wxALL, border);

    if (style & wxRESIZE_BORDER) {
        m_statusBar = new wxStatusBar(this, wxID_ANY, wxSTB_SIZEGRIP, "statusBar");
        top->Add(m_statusBar, 0, wxEXPAND, 0);
    }
    // With this style, a transfer on the dialog reaches the controls on every page.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    SetSizer(top);
    // These size hints cover only the buttons; LayoutPages sets the real minimum once the pages
    // exist.
    top->SetSizeHints(this);
}

bool wxClassWizard::CanEnterPage(wxWindow*, bool) {
    return true;
}

bool wxClassWizard::CanLeavePage(wxWindow* page, bool forward) {
    // The transfer runs first in both directions, so going back also writes the controls into
    // their members; only the result is ignored.
    return page->TransferDataFromWindow() || !forward;
}

// The three vectors stay in step by index. Every page sits in the page-area sizer, and UpdatePage
// shows only one of them.
void wxClassWizard::AppendPage(wxWindow* page, wxSizer* body, int usableWidth) {
    m_pageAreaSizer->Add(page, 1, wxEXPAND, 0);
    m_pages.push_back(page);
    m_bodySizers.push_back(body);
    m_usableWidths.push_back(usableWidth);
    // Making the new page current is what sends the following Add* helpers to it.
    m_currentPage = m_pages.size() - 1;
}

void wxClassWizard::AddPage(const wxBitmap& bitmap, const wxString& title, const wxString& description) {
    const int width = m_pageWidth;
    const int headerBorder = FromDIP(kHeaderBorder);
    // The margin leaves room for the header picture beside the texts.
    const int titleWidth = width - FromDIP(kTitleMargin);

    auto* page =
        new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    page->SetExtraStyle(page->GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(pageSizer);

    auto* header = new wxPanel(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel");
    header->SetBackgroundColour(*wxWHITE);
    pageSizer->Add(header, 0, wxEXPAND | wxBOTTOM, headerBorder);
    auto* headerSizer = new wxBoxSizer(wxHORIZONTAL);
    header->SetSizer(headerSizer);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    headerSizer->Add(texts, 1, wxALIGN_CENTER_VERTICAL | wxALL, headerBorder);
    auto* picture =
        new wxStaticBitmap(header, wxID_ANY, bitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    headerSizer->Add(picture, 0, wxALIGN_CENTER_VERTICAL | wxALL, headerBorder);

    auto* titleText =
        new wxStaticText(header, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    if (wxGetApp().m_boldFont != nullptr) {
        titleText->SetFont(*wxGetApp().m_boldFont);
    }
    // The bold font is set before wrapping, so the wrap measures with the font that will be drawn.
    titleText->SetLabel(wxWrapText(title, titleText, static_cast<unsigned>(titleWidth), false));
    // A single word too long for the header.
    if (titleText->GetBestSize().GetWidth() > titleWidth) {
        // Wrapping breaks only between words, so a word wider than the header is still too wide
        // after wrapping.
        RaiseInternal(kTitleTooWideLine);
    }
    texts->Add(titleText, 0, wxLEFT, headerBorder);
    texts->Add(FromDIP(kHeaderSpacer), FromDIP(kHeaderSpacer));
    auto* descriptionText =
        new wxStaticText(header, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "staticText");
    descriptionText->SetLabel(
        wxWrapText(description, descriptionText, static_cast<unsigned>(titleWidth - m_indent), false));
    texts->Add(descriptionText, 0, wxLEFT, m_indent + headerBorder);
    // Texts and a picture only: Tab passes the header by.
    header->SetCanFocus(false);

    auto* body = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(body, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(kBodyBorder));
    // Member pages report the full page width as their usable width.
    AppendPage(page, body, width);
}

void wxClassWizard::AddBannerPage(const wxBitmap& bitmap, const wxString& title, const wxString& heading,
                                  const wxString& footer) {
    const wxGUIApplication& application = wxGetApp();
    const int border = FromDIP(kBannerBorder);
    const int textBorder = FromDIP(kBannerTextBorder);

    auto* page =
        new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    page->SetExtraStyle(page->GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    page->SetBackgroundColour(*wxWHITE);
    auto* pageSizer = new wxBoxSizer(wxHORIZONTAL);
    page->SetSizer(pageSizer);

    auto* picture =
        new wxStaticBitmap(page, wxID_ANY, bitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    pageSizer->Add(picture, 0, wxALL, border);
    auto* bar = new wxPanel(page, wxID_ANY, wxDefaultPosition, wxSize(FromDIP(kBarWidth), -1), 0, "panel");
    // An invalid title colour leaves the bar with the default background.
    if (application.m_titleColour.IsOk()) {
        bar->SetBackgroundColour(application.m_titleColour);
    }
    // Only drawn: Tab passes it by.
    bar->SetCanFocus(false);
    pageSizer->Add(bar, 0, wxEXPAND | wxALL, border);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(texts, 1, wxEXPAND | wxALL, border);

    auto* titleText =
        new wxStaticText(page, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    if (application.m_titleFont != nullptr) {
        titleText->SetFont(*application.m_titleFont);
    }
    if (application.m_titleColour.IsOk()) {
        titleText->SetForegroundColour(application.m_titleColour);
    }
    texts->Add(titleText, 0, wxEXPAND | wxALL, textBorder);
    auto* headingText =
        new wxStaticText(page, wxID_ANY, heading, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    texts->Add(headingText, 0, wxEXPAND | wxALL, textBorder);
    // The two stretch spacers have equal weight, so the body stays centred between the heading and
    // the footer.
    texts->AddStretchSpacer(1);
    auto* body = new wxBoxSizer(wxVERTICAL);
    texts->Add(body, 0, wxEXPAND | wxALL, textBorder);
    texts->AddStretchSpacer(1);
    // The stretch above keeps the footer at the bottom; 3.2 refuses a bottom alignment here.
    auto* footerText =
        new wxStaticText(page, wxID_ANY, footer, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    texts->Add(footerText, 0, wxEXPAND | wxALL, textBorder);

    // The banner body is narrower than a member page because the picture and the bar take part of
    // the row.
    AppendPage(page, body, m_bannerWidth);
}

void wxClassWizard::AddStartPage(const wxBitmap& bitmap, const wxString& title) {
    AddBannerPage(bitmap, title, kStartHeading + title, kStartFooter);
}

void wxClassWizard::AddFinishPage(const wxBitmap& bitmap, const wxString& title) {
    AddBannerPage(bitmap, title, kFinishHeading + title, kFinishFooter);
}

// Raises when no page is current, for example before any page has been added, or when LayoutPages
// found no enterable page.
wxWindow* wxClassWizard::GetCurrentPage() const {
    if (!HasCurrentPage()) {
        RaiseInternal(kCurrentPageLine);
    }
    return m_pages[m_currentPage];
}

wxSizer* wxClassWizard::GetCurrentPageSizer() const {
    if (!HasCurrentPage()) {
        RaiseInternal(kCurrentPageSizerLine);
    }
    return m_bodySizers[m_currentPage];
}

int wxClassWizard::GetCurrentPageWidth() const {
    if (!HasCurrentPage()) {
        RaiseInternal(kCurrentPageWidthLine);
    }
    return m_usableWidths[m_currentPage];
}

// Every label gets m_labelStyle and the wizard font, so labels match whatever the page's parent
// font is.
wxStaticText* wxClassWizard::CreateLabel(const wxString& text, wxWindow* parent) {
    auto* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, m_labelStyle,
                                   "staticText");
    label->SetFont(m_font);
    return label;
}

wxStaticText* wxClassWizard::CreateMemberLabel(FWMember* member, wxWindow* parent) {
    return CreateLabel(wxStringFromStd(member->GetLabel()), parent);
}

// The spacer is square, but in the vertical body only its height adds space.
void wxClassWizard::AddSpacer(int size, int proportion) {
    GetCurrentPageSizer()->Add(size, size, proportion);
}

void wxClassWizard::AddWindow(wxWindow* window, int proportion, int border) {
    GetCurrentPageSizer()->Add(window, proportion, wxEXPAND | wxLEFT | wxRIGHT, border);
}

void wxClassWizard::AddCheckControl(wxWindow* control, int proportion, int border) {
    if (IsCheckControl(control)) {
        control->SetFont(m_font);
    }
    // Check controls sit one indent further in than the border given.
    GetCurrentPageSizer()->Add(control, proportion, wxEXPAND | wxLEFT | wxRIGHT, border + m_indent);
}

void wxClassWizard::AddLabelledControl(wxStaticText* label, wxWindow* control, int proportion, int border) {
    if (IsCheckControl(control)) {
        // The check control keeps only its box, because its text is shown by the label beside it.
        control->SetLabel(wxString());
    }
    const int indented = border + m_indent;
    // Example with page width 486, label width 150, border 0 and indent 18: the label column is
    // 132 and the control column is 318.
    const int labelColumn = m_labelWidth - indented;
    int controlColumn = GetCurrentPageWidth() - indented - m_labelWidth;
    // In a wizard that can be made larger the control takes the row's width, so a path in it
    // reads whole.
    if (HasFlag(wxRESIZE_BORDER) || control->GetSize().GetWidth() > controlColumn) {
        controlColumn = -1;
    }
    wxBoxSizer* row =
        wxCreateLabelledSizer(label, control, wxHORIZONTAL, labelColumn, controlColumn, proportion != 0);
    GetCurrentPageSizer()->Add(row, proportion, wxEXPAND | wxLEFT | wxRIGHT, indented);
}

void wxClassWizard::AddText(const wxString& text, int border) {
    auto* line = new wxStaticText(GetCurrentPage(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                  "staticText");
    // The wrap width is unsigned, so a border wider than half the page is clamped to 0 instead of
    // becoming a huge value.
    const int width = std::max(0, GetCurrentPageWidth() - 2 * border);
    line->SetLabel(wxWrapText(text, line, static_cast<unsigned>(width), false));
    GetCurrentPageSizer()->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT, border);
}

void wxClassWizard::AddMemberDescription(FWMember* member, int border) {
    AddText(wxStringFromStd(member->GetDescription()), border);
}

void wxClassWizard::AddMemberControl(FWMember* member, wxWindow* control, int proportion, int border) {
    if (member == nullptr) {
        RaiseInternal(kNoMemberLine);
    }
    // The description and its spacing are added only when the description is non-empty.
    if (!member->GetDescription().empty()) {
        AddMemberDescription(member, border);
        AddSpacer(m_descriptionSpacing, 0);
    }
    if (IsCheckControl(control)) {
        AddCheckControl(control, proportion, border);
    } else {
        // The label is created on the current page, the same page whose body sizer receives the
        // row.
        AddLabelledControl(CreateMemberLabel(member, GetCurrentPage()), control, proportion, border);
    }
    AddSpacer(m_controlSpacing, 0);
}

void wxClassWizard::AddMember(FWObjectCursor* cursor, FWMember* member, const wxSize& size, bool multiLine,
                              int border) {
    if (cursor == nullptr || member == nullptr) {
        RaiseInternal(kNoCursorOrMemberLine);
    }
    // The multi-line style needs both the request and a text member. The proportion below depends
    // on the request alone, so a non-text member asked for multi-line still takes the free height.
    const long style = multiLine && member->GetTypeName() == kTextTypeName ? wxTE_MULTILINE : 0;
    wxControl* control =
        wxCreateMemberControl(cursor, member, GetCurrentPage(), wxID_ANY, wxDefaultPosition, size, style);
    AddMemberControl(member, control, multiLine ? 1 : 0, border);
}

void wxClassWizard::AddMemberByName(FWObjectCursor* cursor, const std::string& memberName, const wxSize& size,
                                    bool multiLine, int border) {
    // A missing cursor, class or member leaves this null, and AddMember then raises.
    FWMember* member = nullptr;
    if (cursor != nullptr) {
        if (const FWClass* objectClass = cursor->GetObjectClass()) {
            member = objectClass->FindMember(memberName);
        }
    }
    AddMember(cursor, member, size, multiLine, border);
}

size_t wxClassWizard::FindEnterablePage(size_t index) {
    // Pages are always asked with true. With four pages where the page at index 1 refuses, calling
    // this with 1 gives 2; when every page from index on refuses, it gives 4.
    while (index < m_pages.size() && !CanEnterPage(m_pages[index], true)) {
        ++index;
    }
    return index;
}

void wxClassWizard::LayoutPages() {
    // The current page is chosen before measuring, so the buttons and visibility are right even
    // though the wizard is not shown yet.
    m_currentPage = FindEnterablePage(0);
    UpdatePage();

    const int minimumHeight = FromDIP(kMinimumPageHeight);
    m_pageAreaSizer->SetMinSize(m_wizardWidth, minimumHeight);
    int height = minimumHeight;
    int width = 0;
    for (wxWindow* page : m_pages) {
        // The controls are filled before measuring, so each best size reflects the text the
        // controls will actually hold.
        page->TransferDataToWindow();
        const wxSize best = page->GetBestSize();
        height = std::max(height, best.GetHeight());
        width = std::max(width, best.GetWidth());
    }
    // The width is fixed at the wizard width, so a wider page is an internal error rather than a
    // wider dialog.
    if (width > m_wizardWidth) {
        RaiseInternal(kLayoutTooWideLine);
    }
    // The tallest page sets the height for every page, so the dialog does not change size when
    // pages are switched.
    m_pageAreaSizer->SetMinSize(m_wizardWidth, height);
    m_pageAreaSizer->Layout();

    GetSizer()->Fit(this);
    Centre(wxBOTH);
    // The fitted size becomes the minimum, so a resizable wizard can grow but never shrink below
    // it.
    SetMinSize(GetSize());
}

void wxClassWizard::UpdatePage() {
    const bool current = HasCurrentPage();
    // With no page that can be entered only Cancel is left: Finish would end a wizard that
    // never showed a page.
    m_backButton->Enable(current && m_currentPage > 0);
    // Only the index is checked, not CanEnterPage. When every later page refuses, Next is still
    // shown, and OnNext then finishes the wizard.
    if (current && m_currentPage + 1 < m_pages.size()) {
        m_forwardButton->SetLabel(kNext);
        m_forwardButton->Enable();
    } else {
        m_forwardButton->SetLabel(kFinish);
        m_forwardButton->Enable(current);
    }
    for (size_t i = 0; i < m_pages.size(); ++i) {
        // With no current page, every page is hidden.
        m_pageAreaSizer->Show(m_pages[i], i == m_currentPage);
    }
    m_pageAreaSizer->Layout();
    // The keyboard goes to the page shown, whether Next was clicked or pressed by Enter in a
    // field of the page just hidden (which leaves no window with the keyboard).
    if (IsShown() && current) {
        GiveKeyboardToPage();
        PageShown();
    }
}

void wxClassWizard::GiveKeyboardToPage() {
    // A page without such a control gives it to Next, which Enter and Space press.
    wxWindow* first = FindFirstFocusable(m_pages[m_currentPage]);
    if (first != nullptr) {
        first->SetFocus();
    } else if (m_forwardButton->IsEnabled()) {
        m_forwardButton->SetFocus();
    }
}

bool wxClassWizard::Show(bool show) {
    // wxDialog::Show returns true only when the visibility actually changed.
    const bool changed = wxDialog::Show(show);
    // The first page is made current before the wizard shows, and the toolkit would give the
    // keyboard to the first window that takes it: a panel that only draws (a banner's bar).
    if (show && changed && HasCurrentPage()) {
        GiveKeyboardToPage();
    }
    return changed;
}

void wxClassWizard::OnNext(wxCommandEvent&) {
    // When the page refuses to be left, the wizard stays on it without moving.
    if (!HasCurrentPage() || !CanLeavePage(m_pages[m_currentPage], true)) {
        return;
    }
    // Example: with four pages and the current page at index 1, a refusing page at index 2 makes
    // the wizard go to index 3. If index 3 refuses too, the result is 4 and the wizard finishes.
    const size_t next = FindEnterablePage(m_currentPage + 1);
    if (next >= m_pages.size()) {
        EndWizard(wxID_OK);
        return;
    }
    m_currentPage = next;
    UpdatePage();
    Refresh();
}

void wxClassWizard::OnBack(wxCommandEvent&) {
    if (!HasCurrentPage()) {
        return;
    }
    // UpdatePage disables Back on the first page, so getting here from that page is an internal
    // error.
    if (m_currentPage == 0) {
        RaiseInternal(kBackFromFirstPageLine);
    }
    if (!CanLeavePage(m_pages[m_currentPage], false)) {
        return;
    }
    // Example: from index 3, when the pages at indexes 2 and 1 refuse, the loop stops at index 0.
    size_t previous = m_currentPage - 1;
    // The first page is shown even when it refuses.
    while (previous > 0 && !CanEnterPage(m_pages[previous], true)) {
        --previous;
    }
    m_currentPage = previous;
    UpdatePage();
    Refresh();
}

void wxClassWizard::OnListClosed(wxCommandEvent& event) {
    // Skipping the event lets the combo box's own close-up handling run as usual.
    event.Skip();
    // A drop-down's list, closed with or without a change of choice, leaves the keyboard on the
    // drop-down's arrow, where Enter opens the list again: it goes back to the field, where Enter
    // presses Next. After the toolkit has finished closing the list, which moves the focus too.
    if (auto* combo = dynamic_cast<wxComboBox*>(event.GetEventObject())) {
        // The weak reference becomes null when the combo box is destroyed before the deferred call
        // runs, for example when the dialog has closed.
        CallAfter([field = wxWeakRef<wxComboBox>(combo)] {
            if (field) {
                field->SetFocus();
            }
        });
    }
}

void wxClassWizard::OnCancel(wxCommandEvent&) {
    // Cancel asks no CanLeavePage and transfers nothing, so the members keep whatever the earlier
    // page changes wrote.
    EndWizard(wxID_CANCEL);
}

void wxClassWizard::EndWizard(int code) {
    // A modeless wizard keeps the code too (the toolkit's EndDialog only hides it).
    SetReturnCode(code);
    EndDialog(code);
}

void wxClassWizard::Restart() {
    // The current page is asked as if leaving backwards. With no current page, the wizard goes
    // straight to the first enterable page.
    if (HasCurrentPage() && !CanLeavePage(m_pages[m_currentPage], false)) {
        return;
    }
    m_currentPage = FindEnterablePage(0);
    UpdatePage();
    Refresh();
}
