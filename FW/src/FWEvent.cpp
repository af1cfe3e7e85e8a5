/*
 * A manual-reset event: one mutex guards the flag, and waiters sleep on a condition that rechecks
 * it after every wakeup.
 */
#include "FWEvent.h"

#include <chrono>

void FWEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        set_ = true;
    }
    // Notified after unlocking, so woken waiters need not block on the mutex again.
    changed_.notify_all();
}

void FWEvent::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = false;
}

bool FWEvent::IsSet() const {
    std::lock_guard<std::mutex> guard(lock_);
    return set_;
}

void FWEvent::Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return set_; });
}

bool FWEvent::Wait(std::int64_t milliseconds) {
    std::unique_lock<std::mutex> guard(lock_);
    // A negative time-out becomes zero: one check, no wait.
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                             [this] { return set_; });
}
