/*
 * Reads the screen's pixels and the pointer's position straight from the X server, each through a
 * display connection opened and closed within the call. It also forces a round trip on a
 * connection the caller passes in. Pixels are turned into 8-bit RGB by scaling each channel under
 * the image's masks.
 */
#include "ui_test_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The value of a pixel's channel under the mask, scaled to 0..255.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no set bit, so the shift loop below would never stop.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    const unsigned long maximum = mask >> shift;
    // For example, mask 0xF800 gives shift 11 and maximum 31, so channel value 16 becomes
    // 16*255/31 = 131.
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / maximum);
}

}  // namespace

bool wxTestReadScreen(int x, int y, int width, int height, std::vector<unsigned char>& rgb) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        // The vector is cleared only once the read succeeds; on failure it keeps its old contents.
        rgb.clear();
        rgb.reserve(static_cast<size_t>(width) * height * 3);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                rgb.push_back(Channel(pixel, image->red_mask));
                rgb.push_back(Channel(pixel, image->green_mask));
                rgb.push_back(Channel(pixel, image->blue_mask));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return image != nullptr;
}

bool wxTestPointerPosition(int& x, int& y) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    Window root = 0;
    Window child = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    // The x and y arguments receive root-window coordinates; the child and window-relative values
    // are discarded.
    const bool found = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX,
                                     &windowY, &buttons) != 0;
    XCloseDisplay(display);
    return found;
}

void wxTestSyncDisplay(void* display) {
    // The caller owns the connection, so it is synced here but not closed.
    XSync(static_cast<Display*>(display), False);
}
