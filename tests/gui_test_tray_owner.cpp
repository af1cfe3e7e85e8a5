// A stand-in for the desktop's tray manager: the owner of the tray selection, which is all the
// toolkit looks for. Kept apart from the tests, whose names Xlib's macros would clash with.
#include "gui_test_tray_owner.h"

#include <gtest/gtest.h>
// Last: its macros (None, Bool, Status) clash with names in other headers.
#include <X11/Xlib.h>

wxTestTrayOwner::wxTestTrayOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        ADD_FAILURE() << "no X display";
        return;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False), window, CurrentTime);
    XSync(display, False);
    display_ = display;
}

wxTestTrayOwner::~wxTestTrayOwner() {
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
    }
}
