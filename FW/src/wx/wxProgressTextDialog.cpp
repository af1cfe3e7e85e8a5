/*
 * Builds and runs the progress window. Create remembers the control holding the keyboard, builds
 * the text line, a hidden gauge and Cancel, then sizes the window from the title's width. While
 * the caller works it calls SetRange and Update; Update runs pending events, so a Cancel press
 * reaches OnCancel, which disables the button, the only state WasCancelled reads.
 * EnableOtherWindows(false) disables the parent's top-level window or every other one; Reenable,
 * reached from EnableOtherWindows(true), Show(false) and the destructor, enables them again and
 * gives back the keyboard.
 */
#include "wxProgressTextDialog.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "wxGUIApplication.h"
#include "wxTextTools.h"

namespace {

// Design pixels, scaled with FromDIP where used.
constexpr int kMargin = 16;
constexpr int kLineHeight = 24;
constexpr int kTextBorder = 4;
// Added to the title's measured width when Create gets no size.
constexpr int kTitleAllowance = 30;
constexpr int kGaugeRange = 100;
// Shown until an Update with the gauge visible; SetRange does not change it.
constexpr int kGaugeStartValue = 33;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(wxProgressTextDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(wxProgressTextDialog, wxDialog)
    EVT_BUTTON(wxID_CANCEL, wxProgressTextDialog::OnCancel)
    EVT_CLOSE(wxProgressTextDialog::OnClose)
wxEND_EVENT_TABLE()

wxProgressTextDialog::wxProgressTextDialog() = default;
// clang-format on

wxProgressTextDialog::wxProgressTextDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& position, const wxSize& size, long style) {
    // Create always returns true, so its result is not checked.
    Create(parent, id, title, position, size, style);
}

wxProgressTextDialog::~wxProgressTextDialog() {
    Reenable();
}

bool wxProgressTextDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                                  const wxPoint& position, const wxSize& size, long style) {
    // Drops any disabler left from earlier use before the window is built.
    m_windowDisabler.reset();
    // Taken before this dialog's Cancel asks for the keyboard.
    m_keyboardBefore = FindFocus();
    wxDialog::Create(parent, id, title, position, size, style, wxDialogNameStr);
    // Block events keeps the Cancel press, which OnCancel skips, from propagating past this dialog
    // to the parent.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS | wxWS_EX_TRANSIENT);
    CreateControls();

    // A given size's width is the minimum (a -1 width sets none). With wxDefaultSize the title is
    // measured in the application's bold font when set: a 200-pixel title gives 200 plus
    // FromDIP(30).
    int minimumWidth = size.GetWidth();
    if (size == wxDefaultSize) {
        wxClientDC dc(this);
        if (wxGetApp().m_boldFont != nullptr) {
            dc.SetFont(*wxGetApp().m_boldFont);
        }
        minimumWidth = dc.GetTextExtent(title).GetWidth() + FromDIP(kTitleAllowance);
    }
    // A height of -1 leaves the height to the sizer; Fit then sizes the window to at least this
    // width.
    GetSizer()->SetMinSize(minimumWidth, -1);
    GetSizer()->Fit(this);
    Centre(wxBOTH);
    return true;
}

void wxProgressTextDialog::CreateControls() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    const int margin = FromDIP(kMargin);

    top->Add(margin, margin, 0, 0, 0);

    m_textPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC, "panel");
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    m_textPanel->SetSizer(line);
    // No auto-resize: a new label keeps the width the sizer gave, which Update measures to shorten
    // the text.
    m_textLine = new wxStaticText(m_textPanel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxST_NO_AUTORESIZE, "staticText");
    line->Add(m_textLine, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, FromDIP(kTextBorder));
    // GTK's text may be taller than the design's line; the line never cuts it.
    const int lineHeight = std::max(FromDIP(kLineHeight), m_textLine->GetBestSize().GetHeight() + 2);
    m_textPanel->SetMinSize(wxSize(-1, lineHeight));
    // The fixed minimum keeps the height set above instead of the text's best size.
    top->Add(m_textPanel, 0, wxEXPAND | wxFIXED_MINSIZE | wxLEFT | wxRIGHT | wxBOTTOM, margin);

    m_gauge = new wxGauge(this, wxID_ANY, kGaugeRange, wxDefaultPosition, wxSize(-1, FromDIP(kLineHeight)),
                          wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "gauge");
    m_gauge->SetValue(kGaugeStartValue);
    top->Add(m_gauge, 0, wxEXPAND | wxFIXED_MINSIZE | wxLEFT | wxRIGHT | wxBOTTOM, margin);
    // A hidden item takes no space, so the fit in Create leaves room for the gauge only once
    // SetRange shows it.
    top->Hide(m_gauge);
    top->Layout();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_cancelButton = new wxButton(this, wxID_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "button");
    buttons->Add(m_cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, margin);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, margin);

    // Cancel takes the keyboard here, which is why Create took the previous control first.
    m_cancelButton->SetFocus();
}

// SetRange(50, true) on a hidden gauge shows it, re-fits and re-centres; a second SetRange(80,
// true) only changes the range.
void wxProgressTextDialog::SetRange(int range, bool showGauge) {
    wxSizer* top = GetSizer();
    if (top->IsShown(m_gauge) != showGauge) {
        top->Show(m_gauge, showGauge);
        top->Layout();
        top->Fit(this);
        Centre(wxBOTH);
    }
    m_gauge->SetRange(range);
}

void wxProgressTextDialog::Update(const wxString& text, int value, bool ellipsize) {
    wxSizer* top = GetSizer();
    // Only what the sizer shows is updated; a value for a hidden gauge is dropped.
    if (top->IsShown(m_textPanel)) {
        if (ellipsize) {
            m_textLine->SetLabel(wxEllipsizePath(text, m_textLine, m_textLine->GetSize().GetWidth()));
            m_textLine->SetToolTip(text);
        } else {
            m_textLine->SetLabel(text);
        }
    }
    if (top->IsShown(m_gauge)) {
        m_gauge->SetValue(value);
    }
    // With true, a call made while events are already being run returns at once instead of
    // reporting an error.
    wxTheApp->Yield(true);
}

void wxProgressTextDialog::EnableOtherWindows(bool enable) {
    if (enable) {
        Reenable();
        return;
    }
    // A window that holds the mouse (a tab or a button between its press and its release) would
    // keep the pointer grabbed while disabled: its release never arrives.
    while (wxWindow* captured = wxWindow::GetCapture()) {
        captured->ReleaseMouse();
    }
    // Only the first control is kept: Create usually took one already, and a control inside this
    // dialog, such as its Cancel, is never taken.
    wxWindow* keyboard = FindFocus();
    if (!m_keyboardBefore && keyboard != nullptr && wxGetTopLevelParent(keyboard) != this) {
        m_keyboardBefore = keyboard;
    }
    // With a parent, only its top-level window is disabled and no disabler is made.
    if (GetParent() != nullptr) {
        wxWindow* parentTop = wxGetTopLevelParent(GetParent());
        if (parentTop != nullptr) {
            parentTop->Disable();
            m_disabledParent = parentTop;
        }
        return;
    }
    // Disables every top-level window but this one; made once, so a repeated call keeps the first.
    if (!m_windowDisabler) {
        m_windowDisabler = std::make_unique<wxWindowDisabler>(this);
    }
}

bool wxProgressTextDialog::Show(bool show) {
    if (!show) {
        Reenable();
    }
    return wxDialog::Show(show);
}

bool wxProgressTextDialog::WasCancelled() const {
    return m_cancelButton != nullptr && !m_cancelButton->IsThisEnabled();
}

void wxProgressTextDialog::Cancel() {
    // Nothing before the controls exist or after the first press.
    if (m_cancelButton == nullptr || WasCancelled()) {
        return;
    }
    // Goes through the button's handler and on to OnCancel just as a click does.
    wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
    press.SetEventObject(m_cancelButton);
    m_cancelButton->GetEventHandler()->ProcessEvent(press);
}

void wxProgressTextDialog::OnCancel(wxCommandEvent& event) {
    // The disabled button is the cancel flag; Skip lets the press go on to other handlers.
    m_cancelButton->Disable();
    event.Skip();
}

void wxProgressTextDialog::OnClose(wxCloseEvent& event) {
    // A close that cannot be refused (the end of the session) takes the box down at once.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    // Veto keeps the window; Cancel does nothing after the first press.
    Cancel();
    event.Veto();
}

void wxProgressTextDialog::Reenable() {
    // The keyboard goes back only when something was disabled; the remembered control is forgotten
    // either way, so the next EnableOtherWindows takes the current one.
    const bool disabled = m_disabledParent != nullptr || m_windowDisabler != nullptr;
    if (m_disabledParent != nullptr) {
        m_disabledParent->Enable();
        m_disabledParent = nullptr;
    }
    m_windowDisabler.reset();
    wxWindow* keyboard = disabled ? m_keyboardBefore.get() : nullptr;
    m_keyboardBefore = nullptr;
    // The weak reference is null once the control is destroyed; a hidden or disabled control is
    // passed over.
    if (keyboard != nullptr && keyboard->IsShownOnScreen() && keyboard->IsEnabled()) {
        keyboard->SetFocus();
    }
}
