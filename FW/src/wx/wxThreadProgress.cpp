/*
 * Polls the thread every 20 ms while serving events. The first Cancel seen sends one stop request
 * and sets a deadline, and the loop leaves at that deadline even if the thread still runs.
 */
#include "wxThreadProgress.h"

#include <wx/app.h>

#include "FWThread.h"
#include "platform/FWPlatformClock.h"
#include "wxProgressTextDialog.h"

namespace {

constexpr int kPollMilliseconds = 20;

}  // namespace

bool wxWaitForThread(FWThread& thread, wxProgressTextDialog& progress, int64_t stopWaitMilliseconds) {
    // -1 until Cancel; then when the wait for the stop gives up.
    int64_t stopDeadline = -1;
    while (!thread.IsFinished()) {
        if (stopDeadline < 0 && progress.WasCancelled()) {
            thread.RequestStop();
            stopDeadline = FWPlatformMonotonicMs() + stopWaitMilliseconds;
        }
        if (stopDeadline >= 0 && FWPlatformMonotonicMs() >= stopDeadline) {
            break;
        }
        wxTheApp->Yield(true);
        FWSleep(kPollMilliseconds);
    }
    // A Cancel pressed after the thread's last check still makes the result false.
    return stopDeadline < 0 && !progress.WasCancelled();
}
