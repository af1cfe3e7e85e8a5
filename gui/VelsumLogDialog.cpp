#include "VelsumLogDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <cstdio>

#include "ArchiveProfile.h"
#include "FWDynamicInfo.h"
#include "FWStream.h"
#include "platform/FWPlatformError.h"
#include "platform/FWPlatformShell.h"
#include "wxFWString.h"
#include "wxMessageBoxes.h"

namespace {

constexpr int kMinimumWidth = 496;
constexpr int kMinimumHeight = 448;
constexpr int kBorder = 12;
constexpr int kButtonGap = 8;

// "3.0 MB", or "256 KB" below a megabyte.
std::string SizeText(int64_t bytes) {
    constexpr double kKilobyte = 1024.0;
    char text[32];
    if (bytes >= 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (kKilobyte * kKilobyte));
    } else {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / kKilobyte);
    }
    return text;
}

}  // namespace

VelsumLogView VelsumReadLogView(const std::string& path, int64_t limit) {
    VelsumLogView view;
    FWFile file(path, FWFileMode::Read, false);
    // The size first: a log that grows meanwhile is read up to where it then ends.
    if (!file.Seek(0, true)) {
        view.text = file.GetStatus().GetText();
        return view;
    }
    view.size = file.Tell();
    view.cut = view.size > limit;
    // With the byte before the window, which tells whether the window starts a line.
    const int64_t start = view.cut ? view.size - limit - 1 : 0;
    if (!file.Read(view.text, static_cast<uint32_t>(view.size - start), start)) {
        // A missing or locked log is no error: the reason shows in its place.
        view.text = file.GetStatus().GetText();
        view.cut = false;
        return view;
    }
    if (view.cut) {
        // The first line shown is a whole one.
        const size_t lineEnd = view.text.find('\n');
        view.text.erase(0, lineEnd == std::string::npos ? view.text.size() : lineEnd + 1);
    }
    return view;
}

std::string VelsumLogCutNote(int64_t size, int64_t shown) {
    return "[The log holds " + SizeText(size) + "; only its last " + SizeText(shown) +
           " are shown here. Edit opens the whole file.]";
}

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

    // Long lines wrap: GTK's scroll bars show only under the pointer, so a line that ran on to
    // the right would look cut.
    auto* text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_BESTWRAP, wxDefaultValidator, "text");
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
    VelsumLogView log = VelsumReadLogView(path, ShownBytes);
    if (log.cut) {
        log.text.insert(0, VelsumLogCutNote(log.size, static_cast<int64_t>(log.text.size())) + "\n");
    }
    text->SetValue(wxStringFromStd(log.text));
    text->SetInsertionPointEnd();
    text->ShowPosition(text->GetLastPosition());
    status->SetStatusText(wxStringFromStd(path), 0);
}

std::string VelsumLogDialog::GetLogPath() {
    return ArchiveProfile::GetDataDirectory() + FWRuntimeInfo().GetValue("ProductName") + ".log";
}

std::string VelsumLogEditFailureText(int error, const std::string& path) {
    const std::string reason = error == ENOENT ? "the program xdg-open (xdg-utils) is not installed."
                                               : FWPlatformErrorText(error) + ".";
    return FWRuntimeInfo().Expand("[ProductName] cannot open the log in an editor: ") + reason +
           "\n\nThe log is " + path;
}

void VelsumLogDialog::OnEdit(wxCommandEvent&) {
    // The editor runs on its own once xdg-open started; a missing xdg-open is said.
    const std::string path = GetLogPath();
    const int error = FWPlatformShellOpen(path);
    if (error != 0) {
        wxProductMessageBox(wxStringFromStd(VelsumLogEditFailureText(error, path)), wxOK | wxICON_ERROR,
                            this);
    }
}

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumLogDialog, wxDialog)
    EVT_BUTTON(VelsumLogDialog::EditId, VelsumLogDialog::OnEdit)
wxEND_EVENT_TABLE()
