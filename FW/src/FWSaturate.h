// Wide products of 64-bit values: results that do not fit 64 bits stop at the limit instead
// of wrapping.
#pragma once

#include <cstdint>
#include <limits>

inline int64_t FWSaturate(__int128 value) {
    if (value > std::numeric_limits<int64_t>::max()) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value < std::numeric_limits<int64_t>::min()) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}
