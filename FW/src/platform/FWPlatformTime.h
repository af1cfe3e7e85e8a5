// The C library's clock and time-zone machinery, for FWTime only.
#pragma once

#include <cstdint>
#include <ctime>

// Re-reads the zone from TZ (or the system setting when TZ is unset) and returns its standard
// offset in seconds west of UTC.
int32_t FWPlatformTimeZoneReload();

// Breaks t down in UTC or in local time (tm_gmtoff holds the offset in force); false when the
// C library cannot represent the result.
bool FWPlatformBreakDownUtc(int64_t t, struct tm& tm);
bool FWPlatformBreakDownLocal(int64_t t, struct tm& tm);

// Reads the fields as UTC, normalising them in place; false when the result does not fit.
bool FWPlatformComposeUtc(struct tm& tm, int64_t& t);

// Wall-clock time in milliseconds since 1970.
int64_t FWPlatformNowMs();
