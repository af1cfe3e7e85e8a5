// A stand-in for the desktop's tray manager: the owner of the tray selection, which is all the
// toolkit looks for, and on request a dock for the icons. Kept apart from the tests, whose names
// Xlib's macros would clash with.
#include "gui_test_tray_owner.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
// Last: its macros (None, Bool, Status) clash with names in other headers.
#include <X11/Xlib.h>

namespace {

// The tray's request that an icon be docked (the system tray protocol's opcode 0).
constexpr long kRequestDock = 0;
// Where the docked icon shows, from the screen's bottom right corner, and its size.
constexpr int kIconSide = 24;
constexpr int kIconMargin = 8;
constexpr auto kWaitLimit = std::chrono::seconds(10);
constexpr int kPollMilliseconds = 50;

int IconX(Display* display) {
    return DisplayWidth(display, DefaultScreen(display)) - kIconSide - kIconMargin;
}

int IconY(Display* display) {
    return DisplayHeight(display, DefaultScreen(display)) - kIconSide - kIconMargin;
}

}  // namespace

wxTestTrayOwner::wxTestTrayOwner(bool dockIcons) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        ADD_FAILURE() << "no X display";
        return;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False), window, CurrentTime);
    XSync(display, False);
    display_ = display;
    owner_ = window;
    if (dockIcons) {
        // The connection is the thread's alone from here on.
        docking_ = std::thread([this] { Dock(); });
    }
}

wxTestTrayOwner::~wxTestTrayOwner() {
    if (docking_.joinable()) {
        stop_ = true;
        docking_.join();
    }
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
    }
}

bool wxTestTrayOwner::WaitForIcon(int& x, int& y) const {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!docked_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    }
    if (!docked_) {
        return false;
    }
    auto* display = static_cast<Display*>(display_);
    x = IconX(display) + kIconSide / 2;
    y = IconY(display) + kIconSide / 2;
    return true;
}

// Reparents each icon that asks into a window of its own, as a tray's panel would hold it.
void wxTestTrayOwner::Dock() {
    auto* display = static_cast<Display*>(display_);
    const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    while (!stop_) {
        pollfd ready = {ConnectionNumber(display), POLLIN, 0};
        if (XPending(display) == 0 && ::poll(&ready, 1, kPollMilliseconds) <= 0) {
            continue;
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ClientMessage || event.xclient.message_type != opcode ||
                event.xclient.data.l[1] != kRequestDock) {
                continue;
            }
            const Window icon = static_cast<Window>(event.xclient.data.l[2]);
            XSetWindowAttributes attributes = {};
            attributes.override_redirect = True;
            const Window holder = XCreateWindow(display, DefaultRootWindow(display), IconX(display),
                                                IconY(display), kIconSide, kIconSide, 0, CopyFromParent,
                                                InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
            XReparentWindow(display, icon, holder, 0, 0);
            // As a real tray does: should the tray go first, the icon goes back to the screen
            // instead of going with the holder, while its program may still be taking it off.
            XAddToSaveSet(display, icon);
            XResizeWindow(display, icon, kIconSide, kIconSide);
            XMapWindow(display, icon);
            XMapRaised(display, holder);
            XSync(display, False);
            docked_ = true;
        }
    }
}
