#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "FWCounter.h"
#include "FWException.h"
#include "FWLimiter.h"
#include "platform/FWPlatformClock.h"

namespace {

// A clock that only moves when the limiter sleeps or a step advances it.
struct FakeClock {
    int64_t now = 0;
    std::vector<int64_t> sleeps;

    FWLimiter Make(uint32_t rate, uint32_t window) {
        return FWLimiter(
            rate, window, [this] { return now; },
            [this](int64_t milliseconds) {
                sleeps.push_back(milliseconds);
                now += milliseconds;
            });
    }
};

struct Booking {
    int64_t advance;  // milliseconds the clock moves before the booking
    uint32_t bytes;
    int64_t sleep;  // expected sleep, 0 for none
};

struct LimiterCase {
    const char* behaviour;
    uint32_t rate;
    uint32_t window;
    std::vector<Booking> bookings;
    int64_t balance;  // after the last booking
};

constexpr uint32_t MiB = 1048576;

const LimiterCase LimiterCases[] = {
    {"rate 0 never sleeps", 0, 1000, {{0, 100000000, 0}, {0, 100000000, 0}}, 0},
    {"window 0 never sleeps", MiB, 0, {{0, 100000000, 0}, {0, 100000000, 0}}, 0},
    // 100000000 / 1048576 = 95.37; the second booking comes right after the first sleep.
    {"a chunk ahead of the rate sleeps its share",
     MiB,
     1000,
     {{0, 100000, 95}, {0, 100000, 95}},
     200000000 - 95LL * MiB},
    {"a steady stream settles at the rate",
     1000000,
     1000,
     {{0, 100000, 100}, {0, 100000, 100}, {0, 100000, 100}, {0, 100000, 100}, {0, 100000, 100}},
     100000000},
    {"a first booking over one window sleeps one window", MiB, 1000, {{0, 3 * MiB, 1000}}, 1000LL * MiB},
    {"a caller at the rate does not sleep", 1000, 1000, {{100, 100, 0}, {100, 100, 0}}, 0},
    {"a pause over two windows starts afresh without booking",
     1000,
     1000,
     {{0, 500, 500}, {1501, 900, 0}, {0, 100, 100}},
     100000},
    // The sleep counts into the elapsed time: 500 + 1500 ms is exactly two windows.
    {"a pause of exactly two windows still books", 1000, 1000, {{0, 500, 500}, {1500, 2000, 500}}, 500000},
    // Behind by 1400 ms, more than one window: the caller keeps no allowance at all.
    {"an allowance after a lag is capped", 1000, 1000, {{1500, 100, 0}, {0, 500, 500}}, 500000},
    // Behind by 700 ms: within one window, the allowance is kept.
    {"an allowance within one window is kept", 1000, 1000, {{800, 100, 0}, {0, 1000, 300}}, 300000},
    // A clock that went back raises the balance; the sleep is still at most one window.
    {"a clock set back sleeps at most one window", 1000, 1000, {{0, 100, 100}, {-1900, 0, 1000}}, 1000000},
};

TEST(Limiter, SleepsByTheBookingsAgainstTheClock) {
    for (const LimiterCase& c : LimiterCases) {
        SCOPED_TRACE(c.behaviour);
        FakeClock clock;
        clock.now = 5000;
        FWLimiter limiter = clock.Make(c.rate, c.window);
        for (size_t i = 0; i < c.bookings.size(); ++i) {
            SCOPED_TRACE("booking " + std::to_string(i));
            const Booking& booking = c.bookings[i];
            clock.now += booking.advance;
            clock.sleeps.clear();
            limiter.Consume(booking.bytes);
            EXPECT_EQ(clock.sleeps,
                      booking.sleep == 0 ? std::vector<int64_t>{} : std::vector<int64_t>{booking.sleep});
        }
        EXPECT_EQ(limiter.GetBalance(), c.balance);
    }
}

TEST(Limiter, SteadyStreamMovesTheRateInBytesPerSecond) {
    FakeClock clock;
    FWLimiter limiter = clock.Make(MiB, 1000);
    const int64_t start = clock.now;
    constexpr int Chunks = 200;
    constexpr uint32_t Chunk = 100000;
    for (int i = 0; i < Chunks; ++i) {
        limiter.Consume(Chunk);
    }
    // 20000000 bytes at 1 MiB/s take 19073 ms; each sleep truncates to whole milliseconds.
    const int64_t elapsed = clock.now - start;
    const int64_t exact = int64_t{Chunks} * Chunk * 1000 / MiB;
    EXPECT_LE(elapsed, exact);
    EXPECT_GE(elapsed, exact - 1);
}

// Bookings from several threads are one stream: the fake clock, which only the limiter's sleeps
// move, ends where a single thread making all the bookings would have left it.
TEST(Limiter, BookingsFromSeveralThreadsShareOneRate) {
    FakeClock clock;
    FWLimiter limiter = clock.Make(MiB, 1000);
    const int64_t start = clock.now;
    constexpr int Threads = 4;
    constexpr int ChunksPerThread = 50;
    constexpr uint32_t Chunk = 100000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&limiter] {
            for (int i = 0; i < ChunksPerThread; ++i) {
                limiter.Consume(Chunk);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const int64_t elapsed = clock.now - start;
    const int64_t exact = int64_t{Threads} * ChunksPerThread * Chunk * 1000 / MiB;
    EXPECT_LE(elapsed, exact);
    EXPECT_GE(elapsed, exact - 1);
    EXPECT_EQ(clock.sleeps.size(), static_cast<size_t>(Threads * ChunksPerThread));
}

TEST(Limiter, ExtremeRateAndWindowDoNotWrap) {
    FakeClock clock;
    FWLimiter limiter = clock.Make(UINT32_MAX, UINT32_MAX);
    limiter.Consume(UINT32_MAX);
    limiter.Consume(UINT32_MAX);
    EXPECT_GT(limiter.GetBalance(), 0);
    ASSERT_EQ(clock.sleeps.size(), 2u);
    for (int64_t sleep : clock.sleeps) {
        EXPECT_GT(sleep, 0);
        EXPECT_LE(sleep, int64_t{UINT32_MAX});
    }
}

TEST(Limiter, DefaultClockIsMonotonic) {
    int64_t previous = FWPlatformMonotonicMs();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = FWPlatformMonotonicMs();
        ASSERT_GE(now, previous);
        previous = now;
    }
    // Switched off: returns without touching the clock or sleeping.
    FWLimiter off(0, 1000);
    off.Consume(UINT32_MAX);
    EXPECT_EQ(off.GetBalance(), 0);
}

TEST(Index, NumbersKeysInOrderOfFirstUseByteForByte) {
    FWIndex index;
    EXPECT_EQ(index.Add("Backup/Count"), 0);
    EXPECT_EQ(index.Add("backup/count"), 1);
    EXPECT_EQ(index.Add("Archive/Size"), 2);
    EXPECT_EQ(index.Add("Backup/Count"), 0);
    EXPECT_EQ(index.Add(""), 3);
    ASSERT_EQ(index.GetCount(), 4);
    EXPECT_EQ(index.GetKey(0), "Backup/Count");
    EXPECT_EQ(index.GetKey(1), "backup/count");
    EXPECT_EQ(index.GetKey(2), "Archive/Size");
    EXPECT_EQ(index.GetKey(3), "");
    EXPECT_THROW(index.GetKey(4), FWEInternal);
    EXPECT_THROW(index.GetKey(-1), FWEInternal);
    index.Clear();
    EXPECT_EQ(index.GetCount(), 0);
    EXPECT_EQ(index.Add("Archive/Size"), 0);
}

TEST(Counter, CountsByKeyInOrderOfFirstUse) {
    FWCounter<int64_t> counters;
    counters.At("Source/Count") += 3;
    counters.At("Backup/Count") += 1;
    counters.At("Source/Count") += 2;
    counters.At("Archive/Size") -= 7;
    // Counters are 64-bit: sizes over 2 TiB in kilobytes do not wrap.
    counters.At("Backup/Read") += int64_t{3} << 32;
    ASSERT_EQ(counters.GetCount(), 4);
    const std::vector<std::string> keys = {"Source/Count", "Backup/Count", "Archive/Size", "Backup/Read"};
    const std::vector<int64_t> values = {5, 1, -7, int64_t{3} << 32};
    for (int i = 0; i < counters.GetCount(); ++i) {
        EXPECT_EQ(counters.GetKey(i), keys[static_cast<size_t>(i)]);
        EXPECT_EQ(counters[i], values[static_cast<size_t>(i)]);
    }

    // Zeroing by position keeps the keys and their order.
    for (int i = 0; i < counters.GetCount(); ++i) {
        counters[i] = 0;
    }
    EXPECT_EQ(counters.At("Backup/Count"), 0);
    EXPECT_EQ(counters.Add("Backup/Count"), 1);
    EXPECT_THROW(counters[4], FWEInternal);

    counters.Clear();
    EXPECT_EQ(counters.GetCount(), 0);
    EXPECT_EQ(counters.At("Verify/Count"), 0);
    EXPECT_EQ(counters.Add("Verify/Count"), 0);
}

TEST(Counter, KeysAddedThroughTheIndexGetZeroCounters) {
    FWCounter<int64_t> counters;
    counters.Add("a");
    counters.Add("b");
    counters.Add("c");
    // The values lag behind the keys until a counter is touched.
    counters.At("d") = 4;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(counters[i], 0);
    }
    EXPECT_EQ(counters[3], 4);
    counters.Resize(7);  // not a key: nothing happens
    counters.Add("e");
    EXPECT_EQ(counters[4], 0);
}

}  // namespace
