// A real window manager for the GUI tests, and the windows on the screen as the X server sees
// them (of this process or of a program the test started). Kept apart from the tests, whose
// names Xlib's macros would clash with.
#include "gui_test_window_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>
// Last: its macros (None, Bool, Status) clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The process environment, handed to posix_spawn so the manager inherits DISPLAY and reaches the
// same X server as the tests.
extern char** environ;

namespace {

// posix_spawn does not search PATH, so the manager is named by its full path.
const char* const kWindowManager = "/usr/bin/openbox";
// Start waits up to 30 s for the manager to claim and serve the screen; stop gives it 5 s after
// SIGTERM before SIGKILL; kPoll is the sleep between every repeated check in this file.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(50);
// The source of a request: 2 is a pager or task bar.
constexpr long kFromPager = 2;

// A manager of screen 0 owns the WM_S0 selection; owner 0 means no manager has claimed the screen.
bool ScreenIsManaged(Display* display) {
    return XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) != 0;
}

// Whether the manager has framed a window mapped now (within a second). It owns the screen before
// it serves requests, and a window mapped in between is never shown: this one is made again.
bool ManagerFramesANewWindow(Display* display) {
    // Maps a 1 × 1 probe on the root: a serving manager reparents it into its frame, so a parent
    // other than the root proves framing. The probe is destroyed and synced on either outcome.
    const Window root = DefaultRootWindow(display);
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(display, probe);
    XSync(display, False);
    bool framed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!framed && std::chrono::steady_clock::now() < deadline) {
        Window rootOf = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // XQueryTree fails for a window that cannot be queried; framed then stays false and
        // polling goes on until the one-second deadline.
        if (XQueryTree(display, probe, &rootOf, &parent, &children, &count) != 0) {
            framed = parent != root;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (!framed) {
            std::this_thread::sleep_for(kPoll);
        }
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    return framed;
}

// Prefers the UTF-8 _NET_WM_NAME, read up to 1024 32-bit units; when it is absent or empty, it
// falls back to WM_NAME through XFetchName. Each Xlib buffer is freed here.
std::string WindowTitle(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // With format 8 the count is in bytes and the data need not end in a null, so the title is
        // assigned with an explicit length.
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// The property's 32-bit items (Xlib hands them over as longs).
std::vector<unsigned long> Items(Display* display, Window window, const char* name, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands 32-bit items over as an array of C long even where long is 64 bits, so they
        // are copied as unsigned long; any other format yields an empty list.
        if (format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

// XQueryTree lists children in stacking order, bottom first, which the searches below rely on to
// find the newest and topmost windows; a failed query gives an empty list.
std::vector<Window> Children(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

// IsViewable means mapped with every ancestor mapped; when the attributes cannot be read, the
// result is false and overrideRedirect is left untouched.
bool IsShown(Display* display, Window window, bool& overrideRedirect) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    overrideRedirect = attributes.override_redirect != 0;
    return attributes.map_state == IsViewable;
}

// The window of that title in the tree below window (itself included); 0 when there is none.
Window FindTitled(Display* display, Window window, const std::string& title, int depth) {
    // Depth-first, the window itself first: with depth 3, the window and three levels below it are
    // checked, and the first match in that order wins.
    if (WindowTitle(display, window) == title) {
        return window;
    }
    if (depth == 0) {
        return 0;
    }
    for (Window child : Children(display, window)) {
        if (Window found = FindTitled(display, child, title, depth - 1)) {
            return found;
        }
    }
    return 0;
}

// The managed top-level window of that title of the process; 0 when the manager lists none.
Window FindClient(Display* display, const std::string& title, long processId) {
    Window found = 0;
    // Walks the manager's _NET_CLIENT_LIST; a window matches only when its first _NET_WM_PID item
    // equals processId and its title is equal, and the last match in the list wins.
    for (unsigned long window : Items(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const std::vector<unsigned long> pid = Items(display, window, "_NET_WM_PID", XA_CARDINAL);
        if (!pid.empty() && pid[0] == static_cast<unsigned long>(processId) &&
            WindowTitle(display, window) == title) {
            found = window;
        }
    }
    return found;
}

}  // namespace

wxTestWindowManager::wxTestWindowManager() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        ADD_FAILURE() << "no X display";
        return;
    }
    // The manager's output goes to /dev/null so it does not mix into the test log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char name[] = "openbox";
    char option[] = "--sm-disable";
    char* argv[] = {name, option, nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and that number is what the
    // failure message reports.
    const int error = posix_spawn(&pid, kWindowManager, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << kWindowManager << " (scripts/setup.sh installs it): " << error;
        XCloseDisplay(display);
        return;
    }
    // pid_ is stored before the wait, so the destructor stops the process even when it never takes
    // the screen.
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // The assignment in the condition leaves running_ holding the last check's result, and the &&
    // skips the probe window until WM_S0 is owned. The connection is closed on both outcomes.
    while (!(running_ = ScreenIsManaged(display) && ManagerFramesANewWindow(display)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPoll);
    }
    XCloseDisplay(display);
    if (!running_) {
        ADD_FAILURE() << kWindowManager << " did not take the screen";
    }
}

wxTestWindowManager::~wxTestWindowManager() {
    // pid_ stays -1 when there was no display or the spawn failed, so there is no process to stop.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    // waitpid with WNOHANG returns 0 while the child runs; a reap or an error ends the loop. Past
    // the deadline, SIGKILL and a blocking waitpid reap it so no zombie remains.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

bool wxTestFindScreenWindow(const std::string& title, wxTestScreenWindow& found) {
    // A processId of 0 turns off the process filter in the overload below.
    return wxTestFindScreenWindow(title, 0, found);
}

// Opens its own connection on each call, so it reads the server's current state without running
// this process's event loop.
bool wxTestFindScreenWindow(const std::string& title, long processId, wxTestScreenWindow& found) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const Window root = DefaultRootWindow(display);
    // Bottom to top: the last match is the newest shown, and the last shown ordinary window is
    // the one on top.
    Window match = 0;
    Window matchTop = 0;
    Window topmost = 0;
    // Override-redirect windows such as menus are skipped, so they count neither as a match nor as
    // the topmost window.
    for (Window top : Children(display, root)) {
        bool overrideRedirect = false;
        if (!IsShown(display, top, overrideRedirect) || overrideRedirect) {
            continue;
        }
        topmost = top;
        // A managed window sits a few levels below the manager's frame.
        Window titled = FindTitled(display, top, title, 3);
        // The process check reads _NET_WM_PID from the titled window found below the top-level; a
        // mismatch drops that match.
        if (titled != 0 && processId != 0) {
            const std::vector<unsigned long> pid = Items(display, titled, "_NET_WM_PID", XA_CARDINAL);
            titled = !pid.empty() && pid[0] == static_cast<unsigned long>(processId) ? titled : 0;
        }
        if (titled != 0) {
            match = titled;
            matchTop = top;
        }
    }
    if (match != 0) {
        XWindowAttributes attributes;
        Window child = 0;
        XGetWindowAttributes(display, match, &attributes);
        // The position is that of the titled window itself, translated from its origin to root
        // coordinates, so it lies inside any frame; the size comes from that window's own
        // attributes.
        XTranslateCoordinates(display, match, root, 0, 0, &found.x, &found.y, &child);
        found.id = match;
        found.width = attributes.width;
        found.height = attributes.height;
        // onTop holds only when the match's top-level is the last shown managed one; a window of
        // another title shown later above it makes this false.
        found.onTop = matchTop == topmost;
        XSizeHints hints{};
        long supplied = 0;
        // The minimum is copied only when the hints carry PMinSize.
        if (XGetWMNormalHints(display, match, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) {
            found.minWidth = hints.min_width;
            found.minHeight = hints.min_height;
        }
        found.screenWidth = DisplayWidth(display, DefaultScreen(display));
        found.screenHeight = DisplayHeight(display, DefaultScreen(display));
        // active compares the manager's _NET_ACTIVE_WINDOW with the matched window itself, not
        // with its frame.
        const std::vector<unsigned long> active = Items(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        found.active = !active.empty() && active[0] == match;
    }
    XCloseDisplay(display);
    return match != 0;
}

bool wxTestFindScreenPopup(wxTestScreenWindow& found) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const Window root = DefaultRootWindow(display);
    Window popup = 0;
    XWindowAttributes attributes{};
    // Children come bottom first, so the last window that passes is the topmost pop-up; its
    // attributes are copied out with it because candidate is refilled on each pass.
    for (Window top : Children(display, root)) {
        bool overrideRedirect = false;
        XWindowAttributes candidate;
        // The toolkit keeps tiny unmanaged windows of its own off the screen.
        if (IsShown(display, top, overrideRedirect) && overrideRedirect &&
            XGetWindowAttributes(display, top, &candidate) != 0 && candidate.x >= 0 && candidate.y >= 0 &&
            candidate.width > 1 && candidate.height > 1) {
            popup = top;
            attributes = candidate;
        }
    }
    if (popup != 0) {
        found.id = popup;
        found.x = attributes.x;
        found.y = attributes.y;
        found.width = attributes.width;
        found.height = attributes.height;
        // A found pop-up is reported on top and not active without asking the server.
        found.onTop = true;
        found.active = false;
    }
    XCloseDisplay(display);
    return popup != 0;
}

bool wxTestWaitForScreenWindow(const std::string& title, wxTestScreenWindow& found, int milliseconds,
                               bool active) {
    // The deadline is checked only after a failed attempt, so at least one search runs even with 0
    // milliseconds; each attempt reconnects to the display.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // With active set, a found window that is not yet the _NET_ACTIVE_WINDOW keeps the wait going.
    while (!wxTestFindScreenWindow(title, found) || (active && !found.active)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

bool wxTestWaitForScreenPopup(wxTestScreenWindow& found, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The same polling as above, applied to the pop-up search.
    while (!wxTestFindScreenPopup(found)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

bool wxTestActivateFromTaskbar(const std::string& title) {
    // getpid limits the request to this process's own windows.
    return wxTestActivateFromTaskbar(title, ::getpid());
}

namespace {

// Sends the window manager a request about a process's top-level window of that title, as a
// pager or a task bar does; false when the manager lists no such window.
bool RequestOfClient(const std::string& title, long processId, const char* request, long first, long second) {
    // The message names the client window and goes to the root with both substructure masks, the
    // route by which a manager takes such requests; XSync sends it before the connection closes.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const Window root = DefaultRootWindow(display);
    const Window found = FindClient(display, title, processId);
    if (found != 0) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = found;
        message.xclient.message_type = XInternAtom(display, request, False);
        message.xclient.format = 32;
        // The two data words are passed as given: _NET_ACTIVE_WINDOW takes the source and then the
        // timestamp, _NET_CLOSE_WINDOW the timestamp and then the source, so the callers swap
        // them.
        message.xclient.data.l[0] = first;
        message.xclient.data.l[1] = second;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return found != 0;
}

}  // namespace

bool wxTestActivateFromTaskbar(const std::string& title, long processId) {
    // Source 2 marks the request as from a pager, and CurrentTime stands for its timestamp.
    return RequestOfClient(title, processId, "_NET_ACTIVE_WINDOW", kFromPager, CurrentTime);
}

bool wxTestCloseFromWindowManager(const std::string& title) {
    // The close button of the frame the manager drew, or its Alt+F4: it asks the window to close
    // (WM_DELETE_WINDOW), which the window may refuse.
    return RequestOfClient(title, ::getpid(), "_NET_CLOSE_WINDOW", CurrentTime, kFromPager);
}

int wxTestWindowState(const std::string& title, long processId) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    int state = 0;
    if (const Window client = FindClient(display, title, processId)) {
        // WM_STATE's property type is the WM_STATE atom itself; its first item is the state, and a
        // missing property gives 0, as when no client matches.
        const Atom wmState = XInternAtom(display, "WM_STATE", False);
        const std::vector<unsigned long> items = Items(display, client, "WM_STATE", wmState);
        state = items.empty() ? 0 : static_cast<int>(items[0]);
    }
    XCloseDisplay(display);
    return state;
}
