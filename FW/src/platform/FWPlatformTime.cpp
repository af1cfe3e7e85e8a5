/*
 * Thin wrappers over the C library's tzset, gmtime_r, localtime_r, timegm and clock_gettime. They
 * convert between int64 seconds and struct tm and report failure as false.
 */
#include "platform/FWPlatformTime.h"

#include <cerrno>

// Makes sure the casts from int64_t to time_t below never drop any bits.
static_assert(sizeof(time_t) >= sizeof(int64_t), "times after 2038 need a 64-bit time_t");

int32_t FWPlatformTimeZoneReload() {
    tzset();
    // timezone holds the standard offset, positive west of UTC: UTC+1 gives -3600. Daylight saving
    // time is not included.
    return static_cast<int32_t>(timezone);
}

bool FWPlatformBreakDownUtc(int64_t t, struct tm& tm) {
    const time_t value = static_cast<time_t>(t);
    return gmtime_r(&value, &tm) != nullptr;
}

bool FWPlatformBreakDownLocal(int64_t t, struct tm& tm) {
    const time_t value = static_cast<time_t>(t);
    return localtime_r(&value, &tm) != nullptr;
}

bool FWPlatformComposeUtc(struct tm& tm, int64_t& t) {
    // -1 is also the valid result for 1969-12-31 23:59:59; only errno tells them apart.
    errno = 0;
    const time_t value = timegm(&tm);
    if (value == static_cast<time_t>(-1) && errno != 0) {
        return false;
    }
    t = static_cast<int64_t>(value);
    return true;
}

int64_t FWPlatformNowMs() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are cut down to whole milliseconds, not rounded: 5 s plus 999999999 ns gives
    // 5999.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
