// The system's monotonic clock, for measuring intervals.
#pragma once

#include <cstdint>

// Milliseconds since an unspecified start; never set back, unlike the wall clock.
int64_t FWPlatformMonotonicMs();
