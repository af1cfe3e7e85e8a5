#pragma once

#include <string>

// A window manager (openbox) on the test's display while it lives, for tests of what only shows
// with one: stacking, focus and the frames it puts around windows (gui_test_window_manager.cpp).
class wxTestWindowManager {
public:
    // Starts it and waits (at most half a minute) until it manages the screen and frames the
    // windows mapped from then on.
    wxTestWindowManager();
    wxTestWindowManager(const wxTestWindowManager&) = delete;
    wxTestWindowManager& operator=(const wxTestWindowManager&) = delete;
    ~wxTestWindowManager();

    bool IsRunning() const { return running_; }

private:
    int pid_ = -1;
    bool running_ = false;
};

// A window on the screen, in root coordinates.
struct wxTestScreenWindow {
    unsigned long id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // No other top-level window lies above it.
    bool onTop = false;
    // The window manager names it the active window (_NET_ACTIVE_WINDOW): it has the keyboard.
    bool active = false;
    // The smallest size it lets the user give it (WM_NORMAL_HINTS); 0 when it names none.
    int minWidth = 0;
    int minHeight = 0;
    // The screen it shows on.
    int screenWidth = 0;
    int screenHeight = 0;
};

// The newest shown top-level window of that title (of any process on the display); false when
// there is none.
bool wxTestFindScreenWindow(const std::string& title, wxTestScreenWindow& found);

// The same among the windows of one process (a program the test started).
bool wxTestFindScreenWindow(const std::string& title, long processId, wxTestScreenWindow& found);

// Waits (at most the milliseconds, without running this process's events) for such a window;
// with active, until the window manager also gave it the keyboard (keys and clicks sent then
// reach it).
bool wxTestWaitForScreenWindow(const std::string& title, wxTestScreenWindow& found, int milliseconds,
                               bool active = false);

// The topmost shown pop-up (a window the manager does not frame: a menu, a drop-down list) of any
// process on the display; false when none is shown.
bool wxTestFindScreenPopup(wxTestScreenWindow& found);

// Waits (at most the milliseconds, without running this process's events) for a pop-up.
bool wxTestWaitForScreenPopup(wxTestScreenWindow& found, int milliseconds);

// Asks the window manager to activate this process's top-level window of that title as a task
// bar does when its button is clicked (a _NET_ACTIVE_WINDOW request from a pager); false when the
// manager lists no such window.
bool wxTestActivateFromTaskbar(const std::string& title);
// The same for the window of another process (a program the test started).
bool wxTestActivateFromTaskbar(const std::string& title, long processId);

// Asks the window manager to close this process's top-level window of that title as its frame's
// close button does (_NET_CLOSE_WINDOW, which the manager passes on as WM_DELETE_WINDOW); false
// when the manager lists no such window.
bool wxTestCloseFromWindowManager(const std::string& title);

// The state the window manager keeps for the top-level window of that title of a process
// (WM_STATE): 1 normal, 3 iconic (minimised); 0 while it manages no such window.
int wxTestWindowState(const std::string& title, long processId);
