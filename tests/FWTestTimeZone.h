// Test helper: runs a block of a test under a named time zone and restores the previous one.
#pragma once

#include <cstdint>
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
// Further west, and further off UTC than a day's first hours.
inline constexpr const char* TestZoneLosAngeles = "America/Los_Angeles";

// Days from 1970-01-01 to a proleptic Gregorian date; kept apart from the code under test.
inline int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}
