// A window manager (openbox) on the test's display while the object lives, so that windows are
// minimised and brought back as on a desktop; and the request a task bar sends to bring one back
// (gui_test_window_manager.cpp, apart from the tests because of Xlib's macros).
#pragma once

#include <memory>
#include <string>

class wxTestProcess;

class wxTestWindowManager {
public:
    // Starts openbox and waits, at most ten seconds, until it manages the screen.
    wxTestWindowManager();
    wxTestWindowManager(const wxTestWindowManager&) = delete;
    wxTestWindowManager& operator=(const wxTestWindowManager&) = delete;
    // Stops it.
    ~wxTestWindowManager();

    bool IsRunning() const { return running_; }

private:
    std::unique_ptr<wxTestProcess> process_;
    bool running_ = false;
};

// Asks the window manager to activate this process's top-level window of that title as a task
// bar does when its button is clicked (a _NET_ACTIVE_WINDOW request from a pager); false when the
// manager lists no such window.
bool wxTestActivateFromTaskbar(const std::string& title);
