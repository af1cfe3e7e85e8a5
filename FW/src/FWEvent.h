// An event that threads wait on: set stays set until reset (manual reset).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class FWEvent {
public:
    FWEvent() = default;
    FWEvent(const FWEvent&) = delete;
    FWEvent& operator=(const FWEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Blocks until the event is set.
    void Wait();
    // As Wait, but gives up after the time-out: false when the event is still not set.
    bool Wait(std::int64_t milliseconds);

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool set_ = false;
};
