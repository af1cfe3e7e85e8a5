#include "FWLimiter.h"

#include <limits>
#include <utility>

#include "FWSaturate.h"
#include "FWThread.h"
#include "platform/FWPlatformClock.h"

FWLimiter::FWLimiter(uint32_t rate, uint32_t window)
    : FWLimiter(rate, window, FWPlatformMonotonicMs, FWSleep) {}

FWLimiter::FWLimiter(uint32_t rate, uint32_t window, Clock clock, Sleeper sleep)
    : rate_(rate), window_(window), last_(clock()), clock_(std::move(clock)), sleep_(std::move(sleep)) {}

FWLimiter::~FWLimiter() = default;

int64_t FWLimiter::GetBalance() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return balance_;
}

void FWLimiter::Consume(uint32_t bytes) {
    if (rate_ == 0 || window_ == 0) {
        return;
    }
    // Held through the sleep: the next booking, from any thread, waits until the rate allows it.
    const std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = clock_();
    const int64_t elapsed = now - last_;
    const int64_t window = window_;
    if (elapsed > 2 * window) {
        // After a pause the accounting starts afresh.
        balance_ = 0;
        last_ = now;
        return;
    }
    balance_ = FWSaturate(static_cast<__int128>(balance_) + static_cast<__int128>(bytes) * window -
                          static_cast<__int128>(rate_) * elapsed);
    last_ = now;
    int64_t ahead = balance_ / static_cast<int64_t>(rate_);
    if (balance_ <= 0) {
        // A caller that fell behind may run ahead by at most one window's worth of bytes.
        if (ahead < -window) {
            balance_ = 0;
        }
        return;
    }
    if (ahead > window) {
        ahead = window;
        balance_ = FWSaturate(static_cast<__int128>(rate_) * window);
    }
    // The sleep is paid off by the next booking's elapsed time, not here.
    if (ahead > 0) {
        sleep_(ahead);
    }
}
