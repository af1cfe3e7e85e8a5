#include "VelsumYield.h"

#include <wx/app.h>

void VelsumYieldToWindows() {
    // The engine calls it on the GUI thread only.
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (wxTheApp == nullptr || now - last < VelsumYieldInterval) {
        return;
    }
    wxTheApp->Yield(true);
    last = std::chrono::steady_clock::now();
}
