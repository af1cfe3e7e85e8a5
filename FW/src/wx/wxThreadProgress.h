// Waiting for a worker thread under a progress window: the program stays alive meanwhile (its
// events are served, the other windows kept disabled by the window), and the window's Cancel,
// the user's or the end of the session's, reaches the thread as a stop request.
#pragma once

#include <cstdint>

class FWThread;
class wxProgressTextDialog;

// Serves events until the thread has ended; once the window's Cancel was pressed the thread is
// asked to stop (FWThread::RequestStop) and waited for at most stopWaitMilliseconds more, the
// window still up. True when the thread ended without a Cancel; after a Cancel the thread may
// still run (when it did not stop in time), and the caller decides to wait for it or detach it.
bool wxWaitForThread(FWThread& thread, wxProgressTextDialog& progress, int64_t stopWaitMilliseconds);
