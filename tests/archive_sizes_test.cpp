/*
 * Checks two helpers against tables of boundary inputs: Kilobytes rounds byte counts up to whole
 * 1024-byte units, and ClampToInt pins 64-bit values to the int32 range; each loop streams the
 * failing input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ArchiveSizes.h"

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// kInt64Max - 1023 is an exact multiple of 1024, while kInt64Max leaves 1023 over and so expects
// one more; adding 1023 before dividing would overflow int64 here.
TEST(Sizes, KilobytesRoundUpWithoutOverflowNearTheLargestSize) {
    const struct {
        int64_t bytes;
        int64_t kilobytes;
    } cases[] = {
        {0, 0},
        {1, 1},
        {1023, 1},
        {1024, 1},
        {1025, 2},
        {kInt64Max - 1023, kInt64Max / 1024},
        {kInt64Max, kInt64Max / 1024 + 1},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(Kilobytes(item.bytes), item.kilobytes) << item.bytes;
    }
}

// Values beyond either int32 limit, including the int64 extremes, expect the nearest limit rather
// than a wrapped value.
TEST(Sizes, ClampToIntHoldsValuesToTheInt32Range) {
    const struct {
        int64_t value;
        int32_t clamped;
    } cases[] = {
        {0, 0},
        {-5, -5},
        {kInt32Max, kInt32Max},
        {static_cast<int64_t>(kInt32Max) + 1, kInt32Max},
        {kInt64Max, kInt32Max},
        {kInt32Min, kInt32Min},
        {static_cast<int64_t>(kInt32Min) - 1, kInt32Min},
        {std::numeric_limits<int64_t>::min(), kInt32Min},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(ClampToInt(item.value), item.clamped) << item.value;
    }
}

}  // namespace
