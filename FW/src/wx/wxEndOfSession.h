// The end of a desktop session (SIGTERM, SIGHUP when the terminal goes, SIGINT for Ctrl+C in it;
// GTK raises no end-session event) ends the program within moments and asks nothing: open menus
// close, every open modal dialog ends as if cancelled (the innermost first, each once the one
// inside it has returned), every progress window is cancelled, a dialog that would open afterwards
// answers Cancel without showing, and once the outermost loop runs again the top window closes
// without a veto and the event loop ends.
#pragma once

#include <memory>

class wxApp;
class wxTimer;

class wxEndOfSession {
public:
    // Keeps the list of open modal dialogs from now on: made before any dialog can open.
    explicit wxEndOfSession(wxApp& application);
    wxEndOfSession(const wxEndOfSession&) = delete;
    wxEndOfSession& operator=(const wxEndOfSession&) = delete;
    ~wxEndOfSession();

    // Lets the signals end the session, from every event loop of the program; false when they
    // cannot be watched.
    bool Watch();
    // Ends the watch and what the last end left (a further signal then does nothing while the
    // program tears down).
    void StopWatching();

    // What a signal does; a repeated request ends what opened since the last one.
    void Begin();
    bool IsEnding() const { return ending_; }
    // No modal dialog is open and the main event loop runs its own events: no yield and no
    // nested loop (a dialog's, a menu's, a native box's) is in progress, so the top window may go.
    bool IsUnwound() const;

private:
    class Signals;
    class OpenDialogs;
    class OpenMenus;

    // One step towards the outermost loop; the top window closes once it is reached.
    void Unwind();
    static void CancelProgressWindows();

    wxApp& application_;
    std::unique_ptr<OpenDialogs> dialogs_;
    std::unique_ptr<OpenMenus> menus_;
    std::unique_ptr<Signals> signals_;
    // Retries the close while work returns; made at the first use (it needs the running toolkit).
    std::unique_ptr<wxTimer> retry_;
    bool ending_ = false;
    bool closed_ = false;
};
