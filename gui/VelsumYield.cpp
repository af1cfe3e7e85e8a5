/*
 * Yields to the toolkit at most once per interval, and not at all before the application object
 * exists.
 */
#include "VelsumYield.h"

#include <wx/app.h>

#include <chrono>

void VelsumYieldToWindows() {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point last;
    const Clock::time_point now = Clock::now();
    if (wxTheApp == nullptr || now - last < std::chrono::milliseconds(VelsumYieldIntervalMs)) {
        return;
    }
    last = now;
    wxTheApp->Yield(true);
}
