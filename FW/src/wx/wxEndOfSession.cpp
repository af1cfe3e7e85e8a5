#include "wxEndOfSession.h"

#include <glib-object.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/FWPlatformEndSession.h"
#include "wxProgressTextDialog.h"

namespace {

// How soon the close is tried again while the work on the stack returns.
constexpr int kRetryMilliseconds = 50;

// Ends a modal dialog as its Cancel would.
void CancelDialog(wxDialog& dialog) {
    if (dialog.IsModal()) {
        dialog.EndModal(wxID_CANCEL);
        return;
    }
    // GTK's own boxes (wxMessageDialog) run a loop of their own, which wx cannot end: the
    // dialog's Escape signal ends it with Cancel.
    auto* widget = reinterpret_cast<GTypeInstance*>(dialog.GetHandle());
    if (widget != nullptr && g_signal_lookup("close", G_TYPE_FROM_INSTANCE(widget)) != 0) {
        g_signal_emit_by_name(widget, "close");
    }
}

}  // namespace

// The modal dialogs shown now, the innermost last. Registered before any other hook, it is asked
// last: a dialog that reaches it is shown, and its end is reported.
class wxEndOfSession::OpenDialogs : public wxModalDialogHook {
public:
    OpenDialogs() { Register(); }
    OpenDialogs(const OpenDialogs&) = delete;
    OpenDialogs& operator=(const OpenDialogs&) = delete;

    // While ending, a dialog answers Cancel without showing.
    void SetEnding(bool ending) { ending_ = ending; }
    bool IsEmpty() const { return open_.empty(); }

    // Ends the innermost dialog once. A wx dialog's loop ends only while it is the active one: an
    // outer dialog ended under an inner one would hide and keep its loop for good, so the next
    // one waits until this one has returned.
    void CancelInnermost() {
        if (!open_.empty() && open_.back() != cancelled_) {
            cancelled_ = open_.back();
            CancelDialog(*cancelled_);
        }
    }

protected:
    int Enter(wxDialog* dialog) override {
        if (ending_) {
            return wxID_CANCEL;
        }
        open_.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        const auto last = std::find(open_.rbegin(), open_.rend(), dialog);
        if (last != open_.rend()) {
            open_.erase(std::next(last).base());
        }
        if (dialog == cancelled_) {
            cancelled_ = nullptr;
        }
    }

private:
    std::vector<wxDialog*> open_;
    // Ended, and its loop not yet returned.
    wxDialog* cancelled_ = nullptr;
    bool ending_ = false;
};

// The menus shown now: a popup menu runs a loop of its own inside its caller, which the top
// window must not be destroyed under.
class wxEndOfSession::OpenMenus : public wxEventFilter {
public:
    OpenMenus() { wxEvtHandler::AddFilter(this); }
    OpenMenus(const OpenMenus&) = delete;
    OpenMenus& operator=(const OpenMenus&) = delete;
    ~OpenMenus() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_MENU_OPEN || type == wxEVT_MENU_CLOSE) {
            wxMenu* menu = static_cast<wxMenuEvent&>(event).GetMenu();
            Forget(menu);
            if (type == wxEVT_MENU_OPEN && menu != nullptr) {
                open_.emplace_back(menu);
            }
        }
        return Event_Skip;
    }

    // As Escape closes them; each reports its close, and a popup's loop then returns.
    void CloseAll() {
        Forget(nullptr);
        const std::vector<wxWeakRef<wxMenu>> open = open_;
        for (const wxWeakRef<wxMenu>& menu : open) {
            if (menu && menu->m_menu != nullptr) {
                g_signal_emit_by_name(menu->m_menu, "cancel");
            }
        }
    }

private:
    // Drops that menu and those already destroyed.
    void Forget(wxMenu* menu) {
        open_.erase(
            std::remove_if(open_.begin(), open_.end(),
                           [menu](const wxWeakRef<wxMenu>& open) { return !open || open.get() == menu; }),
            open_.end());
    }

    std::vector<wxWeakRef<wxMenu>> open_;
};

// The self-pipe of the signals, watched by every event loop of the program.
class wxEndOfSession::Signals : public wxEventLoopSourceHandler {
public:
    Signals(wxApp& application, wxEndOfSession& owner) : application_(application), owner_(owner) {}
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;
    ~Signals() override {
        delete source_;
        signals_.Stop();
    }

    bool Start() {
        if (signals_.Start() != 0) {
            return false;
        }
        source_ = wxEventLoopBase::AddSourceForFD(signals_.GetFd(), this, wxEVENT_SOURCE_INPUT);
        if (source_ == nullptr) {
            signals_.Stop();
            return false;
        }
        return true;
    }

    void OnReadWaiting() override {
        // The work runs later, from the event loop; the owner outlives the watch.
        if (signals_.TakeSignals() > 0) {
            wxEndOfSession& owner = owner_;
            application_.CallAfter([&owner] { owner.Begin(); });
        }
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

    // A program that is ending already is not cut short by a further signal, also after its
    // event loop.
    void StopKeepingHandlers() {
        delete source_;
        source_ = nullptr;
        signals_.StopKeepingHandlers();
    }

private:
    wxApp& application_;
    wxEndOfSession& owner_;
    FWPlatformEndSessionSignals signals_;
    wxEventLoopSource* source_ = nullptr;
};

namespace {

class RetryTimer : public wxTimer {
public:
    explicit RetryTimer(std::function<void()> retry) : retry_(std::move(retry)) {}
    void Notify() override { retry_(); }

private:
    std::function<void()> retry_;
};

}  // namespace

wxEndOfSession::wxEndOfSession(wxApp& application)
    : application_(application),
      dialogs_(std::make_unique<OpenDialogs>()),
      menus_(std::make_unique<OpenMenus>()) {}

wxEndOfSession::~wxEndOfSession() = default;

bool wxEndOfSession::Watch() {
    if (signals_) {
        return true;
    }
    auto signals = std::make_unique<Signals>(application_, *this);
    if (!signals->Start()) {
        return false;
    }
    signals_ = std::move(signals);
    return true;
}

void wxEndOfSession::StopWatching() {
    if (signals_ && ending_) {
        signals_->StopKeepingHandlers();
    }
    signals_.reset();
    // Watching again watches for a new end.
    retry_.reset();
    ending_ = closed_ = false;
    dialogs_->SetEnding(false);
}

void wxEndOfSession::Begin() {
    ending_ = true;
    dialogs_->SetEnding(true);
    CancelProgressWindows();
    Unwind();
}

bool wxEndOfSession::IsUnwound() const {
    // Called from the main loop's own dispatch, or from outside any; a popup menu's or a native
    // box's loop nests a dispatch without a wx loop of its own.
    const wxEventLoopBase* main = application_.GetMainLoop();
    return dialogs_->IsEmpty() && main != nullptr && wxEventLoopBase::GetActive() == main &&
           !main->IsYielding() && g_main_depth() <= 1;
}

void wxEndOfSession::CancelProgressWindows() {
    // Cancel as the user presses it: the work sees it at its next update and returns.
    std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* window : windows) {
        auto* progress = wxDynamicCast(window, wxProgressTextDialog);
        if (progress != nullptr && progress->IsShown()) {
            progress->Cancel();
        }
    }
}

void wxEndOfSession::Unwind() {
    if (closed_) {
        return;
    }
    menus_->CloseAll();
    dialogs_->CancelInnermost();
    if (!IsUnwound()) {
        // A menu's or a dialog's loop, a run's yield or a handler waiting for them is still on the
        // stack: the next loop ends, and the window goes, once they returned.
        if (!retry_) {
            retry_ = std::make_unique<RetryTimer>([this] { Unwind(); });
        }
        if (!retry_->IsRunning()) {
            retry_->StartOnce(kRetryMilliseconds);
        }
        return;
    }
    closed_ = true;
    // The loop ends after this handler, also when the close raises; other top-level windows (the
    // help, a log) do not keep the program.
    application_.ExitMainLoop();
    if (wxWindow* top = application_.GetTopWindow()) {
        top->Close(true);
    }
}
