/*
 * Builds the program's message boxes. wxProductMessageBox hands the text to the toolkit's own box,
 * captioned with the runtime value "ProductName". wxMessageBoxEx builds a wxMessageDialogEx, runs
 * it modally and turns its end code into a style bit through wxMessageBoxAnswer. Create stores the
 * style and message before CreateControls, which reads both to pick the icon, the check box and
 * the buttons. An answer button copies the check box into m_displayNextTime and ends the box with
 * its own id; Cancel, Escape and the close box all go through EndCancelled.
 */
#include "wxMessageBoxes.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/valgen.h>

#include "FWDynamicInfo.h"
#include "wxFWString.h"
#include "wxMessageIcons.h"

namespace {

// Design pixels: every use goes through FromDIP, so the box scales with the screen's DPI.
constexpr int kIconSide = 32;
constexpr int kSpacer = 10;
constexpr int kBorder = 5;

// Built on the first call and kept for the program's run; every product box reads its caption from
// this one object.
const FWRuntimeInfo& RuntimeInfo() {
    static const FWRuntimeInfo info;
    return info;
}

// A name other than the three icons gives an empty bitmap.
wxBitmap GetBitmapResource(const wxString& name) {
    const char* const* xpm = wxGetMessageIconXpm(name);
    return xpm == nullptr ? wxBitmap() : wxBitmap(xpm);
}

// The question bit wins: a style with both wxICON_QUESTION and wxICON_HAND shows "question.xpm". A
// style with no icon bit, or only wxICON_INFORMATION, shows "info.xpm".
wxString IconName(long style) {
    if ((style & wxICON_QUESTION) != 0) {
        return "question.xpm";
    }
    if ((style & (wxICON_EXCLAMATION | wxICON_HAND)) != 0) {
        return "exclamation.xpm";
    }
    return "info.xpm";
}

// The style bit that asks for a button, the window id that becomes its end code, and its label
// before translation.
struct ButtonRow {
    long bit;
    int id;
    const char* label;
};

// In the order they stand in the box.
const ButtonRow kButtons[] = {
    {wxYES, wxID_YES, "&Yes"}, {wxYES_TO_ALL, wxID_YESTOALL, "Yes to &All"},
    {wxNO, wxID_NO, "&No"},    {wxNO_TO_ALL, wxID_NOTOALL, "No &to All"},
    {wxOK, wxID_OK, "&OK"},    {wxCANCEL, wxID_CANCEL, "&Cancel"},
};

}  // namespace

int wxProductMessageBox(const wxString& message, long style, wxWindow* parent) {
    return wxMessageBox(message, wxStringFromStd(RuntimeInfo().GetValue("ProductName")), style, parent);
}

// The dialog lives on the stack and is destroyed on return, after ShowModal has ended.
int wxMessageBoxEx(const wxString& message, const wxString& caption, long style, wxWindow* parent) {
    wxMessageDialogEx dialog(parent, message, caption, style, wxDefaultPosition);
    return wxMessageBoxAnswer(dialog.ShowModal());
}

wxIMPLEMENT_DYNAMIC_CLASS(wxMessageDialogEx, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(wxMessageDialogEx, wxDialog)
    EVT_BUTTON(wxID_YES, wxMessageDialogEx::OnAnswer)
    EVT_BUTTON(wxID_YESTOALL, wxMessageDialogEx::OnAnswer)
    EVT_BUTTON(wxID_NO, wxMessageDialogEx::OnAnswer)
    EVT_BUTTON(wxID_NOTOALL, wxMessageDialogEx::OnAnswer)
    EVT_BUTTON(wxID_OK, wxMessageDialogEx::OnAnswer)
    EVT_BUTTON(wxID_CANCEL, wxMessageDialogEx::OnCancel)
    EVT_CHAR_HOOK(wxMessageDialogEx::OnCharHook)
    EVT_CLOSE(wxMessageDialogEx::OnCloseWindow)
wxEND_EVENT_TABLE()
    // clang-format on

    wxMessageDialogEx::wxMessageDialogEx() = default;

// Create always returns true, so its result is not checked.
wxMessageDialogEx::wxMessageDialogEx(wxWindow* parent, const wxString& message, const wxString& caption,
                                     long style, const wxPoint& position) {
    Create(parent, message, caption, style, position);
}

bool wxMessageDialogEx::Create(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                               const wxPoint& position) {
    // Both must be set before CreateControls, which reads them for the icon, the text, the check
    // box and the buttons.
    m_style = style;
    m_message = message;
    // Keeps command events from this box's controls from propagating on to the parent window.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    // The message style lives only in m_style; the window gets a fixed frame whose close box
    // reaches OnCloseWindow.
    wxDialog::Create(parent, wxID_ANY, caption, position, wxDefaultSize,
                     wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog");
    CreateControls();
    // Fit sizes the window to its controls; SetSizeHints keeps it from shrinking below that size.
    if (GetSizer() != nullptr) {
        GetSizer()->Fit(this);
        GetSizer()->SetSizeHints(this);
    }
    Centre(wxBOTH);
    return true;
}

void wxMessageDialogEx::CreateControls() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    top->Add(inner, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(kBorder));

    auto* messageRow = new wxBoxSizer(wxHORIZONTAL);
    inner->Add(messageRow, 0, wxEXPAND, FromDIP(kBorder));
    // The icon control keeps 32 design pixels whatever the bitmap's size.
    m_icon = new wxStaticBitmap(this, wxID_STATIC, GetBitmapResource(IconName(m_style)), wxDefaultPosition,
                                FromDIP(wxSize(kIconSide, kIconSide)), 0, "staticBitmap");
    messageRow->Add(m_icon, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(kBorder));
    messageRow->Add(FromDIP(kSpacer), FromDIP(kSpacer));
    auto* text =
        new wxStaticText(this, wxID_STATIC, m_message, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    messageRow->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(kBorder));

    inner->Add(FromDIP(kSpacer), FromDIP(kSpacer));

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    inner->Add(buttonRow, 0, wxALIGN_CENTER_HORIZONTAL, FromDIP(kBorder));
    // The validator copies into m_displayNextTime only through TransferDataFromWindow, which only
    // OnAnswer calls; after a cancel the member keeps what it held. The stretch spacer pushes the
    // buttons to the row's far end.
    if ((m_style & wxDISPLAY_NEXT_TIME) != 0) {
        auto* check = new wxCheckBox(this, wxID_ANY, _("&Display next time"), wxDefaultPosition,
                                     wxDefaultSize, 0, wxGenericValidator(&m_displayNextTime), "check");
        buttonRow->Add(check, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(kBorder));
        buttonRow->Add(0, 0, 1);
    }
    // Buttons follow kButtons' order: wxNO | wxYES_TO_ALL | wxYES shows Yes, Yes to All, No. A
    // style with none of the six bits shows no button, leaving Escape and the close box.
    for (const ButtonRow& row : kButtons) {
        if ((m_style & row.bit) != 0) {
            auto* button = new wxButton(this, row.id, wxGetTranslation(row.label), wxDefaultPosition,
                                        wxDefaultSize, 0, wxDefaultValidator, "button");
            buttonRow->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(kBorder));
        }
    }
}

// The end code is the button's id: wxID_YESTOALL becomes wxYES_TO_ALL in wxMessageBoxAnswer.
void wxMessageDialogEx::OnAnswer(wxCommandEvent& event) {
    TransferDataFromWindow();
    EndModal(event.GetId());
}

void wxMessageDialogEx::OnCancel(wxCommandEvent&) {
    EndCancelled();
}

void wxMessageDialogEx::OnCharHook(wxKeyEvent& event) {
    // The toolkit would answer Escape with OK in a box without Cancel.
    if (event.GetKeyCode() == WXK_ESCAPE) {
        EndCancelled();
        return;
    }
    // Every other key, Enter and Tab among them, goes on to the controls.
    event.Skip();
}

// The event is not skipped, so the toolkit's default close handling does not run; the box only
// ends or hides.
void wxMessageDialogEx::OnCloseWindow(wxCloseEvent&) {
    EndCancelled();
}

// A modal box ends with wxID_CANCEL, which wxMessageBoxAnswer turns into wxCANCEL; shown modeless,
// it only hides.
void wxMessageDialogEx::EndCancelled() {
    if (IsModal()) {
        EndModal(wxID_CANCEL);
    } else {
        Hide();
    }
}
