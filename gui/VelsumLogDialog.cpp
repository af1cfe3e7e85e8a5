#include "VelsumLogDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "ArchiveProfile.h"
#include "FWDynamicInfo.h"
#include "FWStream.h"
#include "platform/FWPlatformShell.h"
#include "wxFWString.h"

namespace {

constexpr int kMinimumWidth = 496;
constexpr int kMinimumHeight = 448;
constexpr int kBorder = 12;
constexpr int kButtonGap = 8;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(VelsumLogDialog, wxDialog);

VelsumLogDialog::VelsumLogDialog() = default;

VelsumLogDialog::VelsumLogDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position, const wxSize& size, long style) {
    Create(parent, id, title, position, size, style);
}

VelsumLogDialog::~VelsumLogDialog() = default;

bool VelsumLogDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                             const wxSize& size, long style) {
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, title, position, size, style, "dialog");
    CreateControls();
    // Kept at the size it was given, not fitted to the log.
    SetSizeHints(FromDIP(wxSize(kMinimumWidth, kMinimumHeight)), wxDefaultSize);
    Centre(wxBOTH);
    return true;
}

void VelsumLogDialog::CreateControls() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL, wxDefaultValidator, "text");
    top->Add(text, 1, wxEXPAND | wxALL, FromDIP(kBorder));

    // Alignment along a horizontal row is the row's own business in wx 3.2: the buttons carry
    // only their vertical alignment.
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(kBorder));
    auto* edit =
        new wxButton(this, EditId, "Edit", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    buttons->Add(edit, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(kButtonGap));
    auto* close = new wxButton(this, wxID_OK, "Close", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    buttons->Add(close, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(kButtonGap));

    auto* status = new wxStatusBar(this, wxID_ANY, wxST_SIZEGRIP, "statusBar");
    top->Add(status, 0, wxEXPAND, 0);

    const std::string path = GetLogPath();
    FWFile file(path, FWFileMode::Read, false);
    std::string content;
    if (!file.Read(content, FWFileReadToEnd, 0)) {
        // A missing or locked log is no error: the reason shows in its place.
        content = file.GetStatus().GetText();
    }
    text->SetValue(wxStringFromStd(content));
    text->SetInsertionPointEnd();
    text->ShowPosition(text->GetLastPosition());
    status->SetStatusText(wxStringFromStd(path), 0);
}

std::string VelsumLogDialog::GetLogPath() {
    return ArchiveProfile::GetDataDirectory() + FWRuntimeInfo().GetValue("ProductName") + ".log";
}

void VelsumLogDialog::OnEdit(wxCommandEvent&) {
    // The editor runs on its own; whether xdg-open found one is not the dialog's concern.
    FWPlatformShellOpen(GetLogPath());
}

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumLogDialog, wxDialog)
    EVT_BUTTON(VelsumLogDialog::EditId, VelsumLogDialog::OnEdit)
wxEND_EVENT_TABLE()
