// Test helper: the engine's clock set to a fixed time for a scope.
#pragma once

#include "ArchiveGlobals.h"
#include "FWTime.h"

class ScopedClock {
public:
    explicit ScopedClock(FWTime now) : old_(ArchiveClock) {
        ArchiveClock = [now] { return now; };
    }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
    ~ScopedClock() { ArchiveClock = old_; }

private:
    ArchiveClockFunction old_;
};
