/*
 * Wraps std::mutex and records the owning thread, so a second Lock by the owner, or an Unlock by
 * another thread, raises instead.
 */
#include "FWMutex.h"

#include "FWException.h"

void FWMutex::Lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_ == self) {
        FW_THROW(FWEOperationNotAvailable, "lock");
    }
    mutex_.lock();
    owner_ = self;
}

void FWMutex::Unlock() {
    if (owner_ != std::this_thread::get_id()) {
        FW_THROW(FWEOperationNotAvailable, "unlock");
    }
    owner_ = std::thread::id();
    mutex_.unlock();
}
