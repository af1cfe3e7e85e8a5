// Sizes as the engine counts and shows them: whole kilobytes, and 32-bit values where a field
// is 32 bits wide by definition.
#pragma once

#include <cstdint>
#include <limits>

// Bytes in kilobytes, rounded up; exact for every size up to INT64_MAX.
inline int64_t Kilobytes(int64_t bytes) {
    constexpr int64_t kKilobyte = 1024;
    return bytes / kKilobyte + (bytes % kKilobyte != 0 ? 1 : 0);
}

// The value held to the range of int32_t.
inline int32_t ClampToInt(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}
