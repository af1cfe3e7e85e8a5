#include "wxUpdateCheck.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "FWVersion.h"
#include "wxBrowserHtmlWindow.h"
#include "wxFWNotification.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"
#include "wxMessageBoxes.h"
#include "wxProgressTextDialog.h"
#include "wxThreadProgress.h"

namespace {

const char* const kProgressTitle = "Check for Updates";
const char* const kConnecting = "Connecting...";
const char* const kErrorPrefix = "Check for Updates:\n";
const char* const kUpToDate = "Your [ProductName] version is up-to-date.";
const char* const kNoUpdateAddress =
    "No update address is set in this build of [ProductName], so it cannot check for updates.";
constexpr int kPageWidth = 400;
constexpr int kPageHeight = 300;
constexpr int kButtonBorder = 4;
constexpr int kNewerVersion = 1;
constexpr int kFailed = -1;

// Hidden first, so the other windows are enabled again before anything else is shown.
void EndProgress(wxProgressTextDialog* progress) {
    progress->Show(false);
    progress->Destroy();
}

}  // namespace

wxUpdateCheckThread::wxUpdateCheckThread(const std::string& extra, const std::string& proxy)
    : m_extra(extra), m_proxy(proxy) {}

wxUpdateCheckThread::~wxUpdateCheckThread() {
    EndThread();
}

int wxUpdateCheckThread::Execute() {
    // The reply's text goes into this thread's own field, never into what another check or a
    // dialog reads while the request runs.
    return FWGetVersion().CheckForUpdate(m_extra, m_proxy, m_updateText) ? kNewerVersion : 0;
}

wxUpdateCheckDialog* wxUpdateCheckDialog::ms_current = nullptr;

wxIMPLEMENT_DYNAMIC_CLASS(wxUpdateCheckDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(wxUpdateCheckDialog, wxDialog)
    EVT_FW_NOTIFICATION(wxUpdateCheckDialog::OnNotification)
wxEND_EVENT_TABLE()

wxUpdateCheckDialog::wxUpdateCheckDialog() = default;
// clang-format on

wxUpdateCheckDialog::wxUpdateCheckDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                         const wxPoint& position, const wxSize& size, long style) {
    Create(parent, id, title, position, size, style);
}

wxUpdateCheckDialog::~wxUpdateCheckDialog() {
    // The forwarder first: its delete waits for a delivery in progress, after which the thread
    // can no longer reach this dialog; events already queued go with the dialog.
    delete m_forwarder;
    m_forwarder = nullptr;
    DropThread();
    if (ms_current == this) {
        ms_current = nullptr;
    }
}

bool wxUpdateCheckDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position, const wxSize& size, long style) {
    wxDialog::Create(parent, id, title, position, size, style, wxDialogNameStr);
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void wxUpdateCheckDialog::CreateControls() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    m_htmlWindow =
        new wxBrowserHtmlWindow(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(kPageWidth, kPageHeight)),
                                wxHW_SCROLLBAR_AUTO | wxSUNKEN_BORDER | wxVSCROLL | wxHSCROLL, "htmlWindow");
    top->Add(m_htmlWindow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    auto* ok =
        new wxButton(this, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(kButtonBorder));
}

wxUpdateCheckDialog* wxUpdateCheckDialog::Recreate() {
    if (ms_current != nullptr) {
        wxUpdateCheckDialog* previous = ms_current;
        ms_current = nullptr;
        // One that Destroy already scheduled goes with the deferred deletes.
        if (!wxTheApp->IsScheduledForDestruction(previous)) {
            delete previous;
        }
    }
    ms_current = new wxUpdateCheckDialog(wxTheApp->GetTopWindow(), wxID_ANY, wxString(), wxDefaultPosition,
                                         wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    return ms_current;
}

void wxUpdateCheckDialog::DropThread() {
    if (m_thread != nullptr) {
        // A running request ends on its own and deletes its thread; its result is dropped.
        m_thread->Detach();
        m_thread = nullptr;
    }
}

int wxUpdateCheckDialog::CheckForUpdates(const std::string& extra, const std::string& proxy,
                                         bool interactive) {
    delete m_forwarder;
    m_forwarder = nullptr;
    // What an earlier check of this dialog queued would be taken for this check's outcome.
    DeletePendingEvents();
    DropThread();
    m_thread = new wxUpdateCheckThread(extra, proxy);

    if (!interactive) {
        m_forwarder = new wxFWNotificationForwarder;
        m_forwarder->m_target = this;
        m_thread->Subscribe(m_forwarder);
        m_thread->Run();
        return 0;
    }

    m_thread->Run();
    auto* progress = new wxProgressTextDialog(nullptr, wxID_ANY, kProgressTitle, wxDefaultPosition,
                                              wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    progress->EnableOtherWindows(false);
    progress->Show(true);
    progress->Update(kConnecting, 0, true);
    // A cancelled request is not waited for: DropThread leaves it to end on its own.
    if (!wxWaitForThread(*m_thread, *progress, 0)) {
        EndProgress(progress);
        Destroy();
        return 0;
    }
    EndProgress(progress);
    if (m_thread->Wait() == 0) {
        const std::string text = FWGetVersion().Expand(kUpToDate);
        wxProductMessageBox(wxStringFromStd(text), wxOK | wxICON_INFORMATION, GetParent());
        Destroy();
        return 0;
    }
    wxFWNotificationEvent finished(FWNotification(static_cast<int>(FWThreadEvent::Finished)));
    OnNotification(finished);
    return 0;
}

void wxUpdateCheckDialog::OnNotification(wxFWNotificationEvent& event) {
    const FWNotification notification = event.GetNotification();
    // Only "finished"; a failed thread publishes its error instead, which may carry any code.
    if (notification.GetCode() != static_cast<int>(FWThreadEvent::Finished) ||
        notification.GetSeverity() != FWNotificationSeverity::Event || m_thread == nullptr) {
        return;
    }
    const int result = m_thread->Wait();
    if (result == kFailed) {
        // A background check's failure is not shown.
        if (m_forwarder == nullptr) {
            const std::string text = kErrorPrefix + m_thread->GetErrorNotification().GetText();
            wxProductMessageBox(wxStringFromStd(text), wxOK | wxICON_ERROR, GetParent());
        }
    } else if (result != 0) {
        m_htmlWindow->SetPage(wxStringFromStd(m_thread->GetUpdateText()));
        ShowModal();
    }
    Destroy();
}

int wxCheckForUpdates(const std::string& extra, const std::string& proxy, bool interactive) {
    if (FWGetVersion().GetValue("UpdateURL").empty()) {
        if (interactive) {
            wxProductMessageBox(wxStringFromStd(FWGetVersion().Expand(kNoUpdateAddress)),
                                wxOK | wxICON_INFORMATION, wxTheApp->GetTopWindow());
        }
        return 0;
    }
    return wxUpdateCheckDialog::Recreate()->CheckForUpdates(extra, proxy, interactive);
}
