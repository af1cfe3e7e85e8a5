#include "gui_test_window_manager.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "ui_test_process.h"
// Last: its macros (None, Bool, Status) clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const char* const kWindowManager = "/usr/bin/openbox";
constexpr auto kStartLimit = std::chrono::seconds(10);
// The source of a request: 2 is a pager or task bar.
constexpr long kFromPager = 2;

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
        if (format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

std::string Title(Display* display, Window window) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return title;
}

}  // namespace

wxTestWindowManager::wxTestWindowManager() {
    process_ = std::make_unique<wxTestProcess>(kWindowManager, std::vector<std::string>{"--sm-disable"});
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        ADD_FAILURE() << "no X display";
        return;
    }
    const Atom managerSelection = XInternAtom(display, "WM_S0", False);
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (XGetSelectionOwner(display, managerSelection) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    running_ = XGetSelectionOwner(display, managerSelection) != 0;
    XCloseDisplay(display);
    if (!running_) {
        ADD_FAILURE() << kWindowManager << " did not start";
    }
}

wxTestWindowManager::~wxTestWindowManager() {
    if (process_) {
        process_->Signal(SIGTERM);
        process_->Wait();
    }
}

bool wxTestActivateFromTaskbar(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const Window root = DefaultRootWindow(display);
    Window found = 0;
    for (unsigned long window : Items(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        const std::vector<unsigned long> pid = Items(display, window, "_NET_WM_PID", XA_CARDINAL);
        if (!pid.empty() && pid[0] == static_cast<unsigned long>(::getpid()) &&
            Title(display, window) == title) {
            found = window;
        }
    }
    if (found != 0) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = found;
        request.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        request.xclient.format = 32;
        request.xclient.data.l[0] = kFromPager;
        request.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return found != 0;
}
