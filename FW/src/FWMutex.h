// A lock that reports misuse instead of deadlocking or corrupting itself.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

// Not recursive: Lock by the owner raises FWEOperationNotAvailable "lock", Unlock by any
// other thread raises it with "unlock".
class FWMutex {
public:
    FWMutex() = default;
    FWMutex(const FWMutex&) = delete;
    FWMutex& operator=(const FWMutex&) = delete;

    void Lock();
    void Unlock();

private:
    std::mutex mutex_;
    // Read by threads that do not hold the lock, hence atomic; empty when free.
    std::atomic<std::thread::id> owner_{};
};
