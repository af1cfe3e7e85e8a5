// A bytes-per-second throttle: each booking may put the calling thread to sleep so that a
// stream of bookings settles at the rate. Thread-safe: bookings from several threads share one
// rate, and a thread that must wait holds up the others' bookings until its sleep is over.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

class FWLimiter {
public:
    // Milliseconds of some clock, and a sleep for a number of milliseconds.
    using Clock = std::function<int64_t()>;
    using Sleeper = std::function<void(int64_t)>;

    // A rate or a window of 0 switches the limiter off. Measures time on the monotonic clock
    // and sleeps with FWSleep.
    FWLimiter(uint32_t rate, uint32_t window);
    FWLimiter(uint32_t rate, uint32_t window, Clock clock, Sleeper sleep);
    FWLimiter(const FWLimiter&) = delete;
    FWLimiter& operator=(const FWLimiter&) = delete;
    virtual ~FWLimiter();

    // Books the bytes; sleeps at most one window.
    void Consume(uint32_t bytes);

    // Bytes booked times the window, less rate times the elapsed milliseconds; positive while
    // the caller is ahead of the rate.
    int64_t GetBalance() const;

private:
    uint32_t rate_;
    uint32_t window_;
    int64_t balance_ = 0;
    int64_t last_;
    Clock clock_;
    Sleeper sleep_;
    mutable std::mutex mutex_;
};
