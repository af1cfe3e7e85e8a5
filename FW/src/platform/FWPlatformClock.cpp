/*
 * Reads CLOCK_MONOTONIC and converts it to whole milliseconds.
 */
#include "platform/FWPlatformClock.h"

#include <ctime>

int64_t FWPlatformMonotonicMs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
