/*
 * Installs SIGTERM, SIGHUP and SIGINT handlers that each write the signal number as one byte into
 * a non-blocking pipe owned by the started object. The write end lives in the process-wide
 * gWriteFd, so only one object can be started at a time. A caller runs Start, watches GetFd,
 * drains with TakeSignals, and ends with Stop or StopKeepingHandlers.
 */
#include "platform/FWPlatformEndSession.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// SIGINT too: Ctrl+C in the terminal that started the window ends it as the session does.
const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The write end the handler uses; -1 while no object is started.
std::atomic<int> gWriteFd{-1};
// The handlers Start replaced, indexed as kSignals; Stop and a failed Start put them back.
struct sigaction gPrevious[kSignalCount];

void OnSignal(int signalNumber) {
    // write may change errno under the code the signal interrupted, so it is restored on the way
    // out.
    const int savedErrno = errno;
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a wake-up; the byte may be dropped.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

int FWPlatformEndSessionSignals::Start() {
    if (IsStarted()) {
        return 0;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return errno;
    }
    int expected = -1;
    // Claims the process-wide slot atomically; a second object gets EBUSY and closes its own fresh
    // pipe.
    if (!gWriteFd.compare_exchange_strong(expected, ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        return EBUSY;
    }
    readFd_ = ends[0];
    writeFd_ = ends[1];
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], &action, &gPrevious[i]) != 0) {
            const int error = errno;
            // Restores only the signals already replaced, the first i of them.
            for (int j = 0; j < i; ++j) {
                ::sigaction(kSignals[j], &gPrevious[j], nullptr);
            }
            gWriteFd = -1;
            ::close(readFd_);
            ::close(writeFd_);
            readFd_ = writeFd_ = -1;
            return error;
        }
    }
    return 0;
}

void FWPlatformEndSessionSignals::Stop() {
    if (!IsStarted()) {
        return;
    }
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
    StopKeepingHandlers();
}

void FWPlatformEndSessionSignals::StopKeepingHandlers() {
    if (!IsStarted()) {
        return;
    }
    // Cleared before the close, so a late signal never writes to a closed or reused descriptor.
    gWriteFd = -1;
    ::close(readFd_);
    ::close(writeFd_);
    readFd_ = writeFd_ = -1;
}

int FWPlatformEndSessionSignals::TakeSignals() {
    if (!IsStarted()) {
        return 0;
    }
    int count = 0;
    unsigned char buffer[64];
    for (;;) {
        // Reads until the non-blocking pipe is empty (EAGAIN) or fails: two SIGTERMs and a SIGINT
        // give 3.
        const ssize_t got = ::read(readFd_, buffer, sizeof(buffer));
        if (got > 0) {
            count += static_cast<int>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return count;
    }
}
