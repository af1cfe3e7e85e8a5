// Test helper: runs a block of a test under a named time zone and restores the previous one.
#pragma once

#include <cstdlib>
#include <string>

#include "FWTime.h"

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) {
        const char* previous = std::getenv("TZ");
        hadPrevious_ = previous != nullptr;
        previous_ = hadPrevious_ ? previous : "";
        setenv("TZ", zone.c_str(), 1);
        FWTimeInit();
    }
    ~ScopedTimeZone() {
        if (hadPrevious_) {
            setenv("TZ", previous_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        FWTimeInit();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadPrevious_ = false;
    std::string previous_;
};

// The two zones every date-time table runs under: east of UTC and west of it.
inline constexpr const char* TestZoneBerlin = "Europe/Berlin";
inline constexpr const char* TestZoneNewYork = "America/New_York";
