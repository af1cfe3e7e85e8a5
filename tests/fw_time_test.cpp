/*
 * Tests check FWTime's conversions between UTC seconds, broken-down tm fields and wall-clock
 * readings, its calendar arithmetic, period floor and ceiling, and its FILETIME and DOS date-time
 * packing. Each case installs its zone with ScopedTimeZone for one loop pass, so results follow
 * that zone's offset and daylight-saving rules. Expected values are built with At, which reads a
 * calendar date-time as seconds since 1970-01-01, so wall readings and UTC times share one scale.
 * Several tests compare against the C library's gmtime_r and timegm.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "FWException.h"
#include "FWTestTimeZone.h"
#include "FWTime.h"
#include "source_location.h"

namespace {

constexpr const char* Utc = "UTC";
constexpr const char* Berlin = TestZoneBerlin;
constexpr const char* NewYork = TestZoneNewYork;
constexpr const char* Dublin = "Europe/Dublin";

// Second counts, so expected values stay readable: 5 * H is New York's winter offset.
constexpr int64_t H = 3600;
constexpr int64_t Day = 86400;
constexpr int64_t Week = 7 * Day;

using ZoneScope = ScopedTimeZone;

// A reading no wall clock gives: FWTimeToWall found no reading.
constexpr FWTime NoWall = std::numeric_limits<FWTime>::min();

// Wraps FWTimeToWall so a failure compares as NoWall, the lowest FWTime and far outside any
// reading tested.
FWTime Wall(FWTime t) {
    FWTime wall = 0;
    return FWTimeToWall(t, wall) ? wall : NoWall;
}

// A calendar date-time read as UTC: a UTC time, or equally a wall-clock reading.
FWTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // Days times 86400 plus the time of day: At(1970, 1, 2, 1) is 86400 + 3600 = 90000. The day
    // count starts at 1970-01-01, as the FWTimeMax check below shows.
    return DaysFromCivil(year, month, day) * Day + hour * H + minute * 60 + second;
}

struct Fields {
    int year, month, day, hour, minute, second;
};

// Turns calendar fields into tm's offsets (years since 1900, months from 0); weekday, year day and
// tm_isdst stay 0.
struct tm MakeTm(const Fields& f) {
    struct tm tm {};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    return tm;
}

// Reverses the same offsets, so a tm whose fields are all -1 reads as year 1899 and month 0.
void ExpectFields(const struct tm& tm, const Fields& f) {
    EXPECT_EQ(tm.tm_year + 1900, f.year);
    EXPECT_EQ(tm.tm_mon + 1, f.month);
    EXPECT_EQ(tm.tm_mday, f.day);
    EXPECT_EQ(tm.tm_hour, f.hour);
    EXPECT_EQ(tm.tm_min, f.minute);
    EXPECT_EQ(tm.tm_sec, f.second);
}

// Label for SCOPED_TRACE: zone, mode and the time in seconds.
std::string Trace(const char* zone, bool utc, FWTime t) {
    return std::string(zone) + (utc ? " utc " : " local ") + std::to_string(t);
}

// The bias is what is added to a local reading to get UTC, in seconds: Berlin at UTC+1 gives
// -3600, New York at UTC-5 gives 18000.
TEST(Time, InitReadsTheStandardBiasOfTheZone) {
    const std::pair<const char*, int32_t> cases[] = {
        {Utc, 0}, {"", 0}, {Berlin, -3600}, {NewYork, 18000}, {"Asia/Kolkata", -19800},
    };
    for (const auto& [zone, bias] : cases) {
        SCOPED_TRACE(zone);
        ZoneScope scope(zone);
        EXPECT_EQ(FWTimeGetBias(), bias);
    }
}

TEST(Time, TimeMaxIsTheLastSecondOf2107AndItsReadingNoTimeBeforeIt) {
    // 4354819199 is 50403 days of 86400 seconds minus one, the last second before 2108.
    EXPECT_EQ(FWTimeMax, 4354819199);
    EXPECT_EQ(FWTimeMax, At(2107, 12, 31, 23, 59, 59));
    struct tm tm {};
    ExpectFields(FWTimeToTm(tm, FWTimeMax, true), {2107, 12, 31, 23, 59, 59});

    // East of UTC the reading FWTimeMax belongs to an earlier time.
    const struct {
        const char* zone;
        FWTime wall;
        FWTime back;
    } cases[] = {
        {Utc, FWTimeMax, -1},
        {Berlin, FWTimeMax + H, FWTimeMax - H},
        {NewYork, FWTimeMax - 5 * H, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneScope scope(c.zone);
        EXPECT_EQ(Wall(FWTimeMax), c.wall);
        // FWTimeFromWall(FWTimeMax) gives -1 in UTC and New York, where the matching time would be
        // FWTimeMax or later, and FWTimeMax - H in Berlin.
        EXPECT_EQ(FWTimeFromWall(FWTimeMax), c.back);
    }
}

// Breaking down in UTC or in the zone must give the fields, weekday (0 is Sunday), zero-based year
// day and daylight flag, and FWTimeFromTm must turn them back into the same time. For example,
// 12:00 UTC on 1 July 2021 reads 14:00 in Berlin summer time, a Thursday, year day 181.
TEST(Time, BreakingDownFollowsTheZoneAndComposingReversesIt) {
    struct Case {
        const char* zone;
        bool utc;
        FWTime t;
        Fields fields;
        int weekday, yearDay, dst;
    };
    // The last case is a time just inside the range whose Berlin reading, 2108-01-01 00:59:58,
    // lies past it; the fields are still produced.
    const Case cases[] = {
        {Berlin, true, At(2021, 7, 1, 12), {2021, 7, 1, 12, 0, 0}, 4, 181, 0},
        {Berlin, false, At(2021, 7, 1, 12), {2021, 7, 1, 14, 0, 0}, 4, 181, 1},
        {Berlin, false, At(2021, 1, 15, 12), {2021, 1, 15, 13, 0, 0}, 5, 14, 0},
        {NewYork, true, At(2021, 7, 1, 2), {2021, 7, 1, 2, 0, 0}, 4, 181, 0},
        {NewYork, false, At(2021, 7, 1, 2), {2021, 6, 30, 22, 0, 0}, 3, 180, 1},
        {NewYork, false, 0, {1969, 12, 31, 19, 0, 0}, 3, 364, 0},
        {Utc, true, At(2024, 2, 29, 23, 59, 59), {2024, 2, 29, 23, 59, 59}, 4, 59, 0},
        {NewYork, true, FWTimeMax - 1, {2107, 12, 31, 23, 59, 58}, 6, 364, 0},
        {Berlin, false, FWTimeMax - 1, {2108, 1, 1, 0, 59, 58}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, c.utc, c.t));
        ZoneScope scope(c.zone);
        struct tm tm {};
        // FWTimeToTm returns the tm it filled, which lets the FWTimeMax check above use the result
        // directly.
        EXPECT_EQ(&FWTimeToTm(tm, c.t, c.utc), &tm);
        ExpectFields(tm, c.fields);
        EXPECT_EQ(tm.tm_wday, c.weekday);
        EXPECT_EQ(tm.tm_yday, c.yearDay);
        EXPECT_EQ(tm.tm_isdst, c.dst);
        EXPECT_EQ(FWTimeFromTm(tm, c.utc), c.t);
    }
}

// Times before 1970 are not broken down: every field becomes -1, which ExpectFields reads as year
// 1899 and month 0.
TEST(Time, BreakingDownATimeBefore1970LeavesEveryFieldAtMinusOne) {
    ZoneScope scope(Berlin);
    for (const FWTime t : {FWTime{-1}, -Day}) {
        for (const bool utc : {true, false}) {
            SCOPED_TRACE(Trace(Berlin, utc, t));
            struct tm tm {};
            FWTimeToTm(tm, t, utc);
            ExpectFields(tm, {1899, 0, -1, -1, -1, -1});
            EXPECT_EQ(tm.tm_wday, -1);
            EXPECT_EQ(tm.tm_yday, -1);
            EXPECT_EQ(tm.tm_isdst, -1);
        }
    }
}

// FWTimeFromTm normalises out-of-range fields and writes them back into tm; the tm_isdst of 1
// given on input does not decide the result, and UTC composition reports 0. For example, 29
// February 2021 10:00 in Berlin becomes 1 March 10:00 CET, which is 09:00 UTC.
TEST(Time, ComposingNormalisesTheFieldsAndWritesThemBack) {
    struct Case {
        const char* zone;
        bool utc;
        Fields in;
        FWTime expected;
        Fields out;
        int dst;
    };
    // Month 13 of 2020 in New York is January 2021, whose local midnight is 05:00 UTC; second 60
    // of New Year's Eve rolls into the next year.
    const Case cases[] = {
        {NewYork, true, {2021, 4, 31, 12, 0, 0}, At(2021, 5, 1, 12), {2021, 5, 1, 12, 0, 0}, 0},
        {Berlin, true, {2021, 12, 31, 23, 59, 60}, At(2022, 1, 1), {2022, 1, 1, 0, 0, 0}, 0},
        {Berlin, true, {2021, 7, 1, 12, 0, 0}, At(2021, 7, 1, 12), {2021, 7, 1, 12, 0, 0}, 0},
        {Berlin, false, {2021, 2, 29, 10, 0, 0}, At(2021, 3, 1, 9), {2021, 3, 1, 10, 0, 0}, 0},
        {NewYork, false, {2020, 13, 1, 0, 0, 0}, At(2021, 1, 1, 5), {2021, 1, 1, 0, 0, 0}, 0},
        // Skipped by the clocks going forward: read with the offset before, as mktime reports it.
        {Berlin, false, {2021, 3, 28, 2, 30, 0}, At(2021, 3, 28, 1, 30), {2021, 3, 28, 3, 30, 0}, 1},
        {NewYork, false, {2021, 3, 14, 2, 30, 0}, At(2021, 3, 14, 7, 30), {2021, 3, 14, 3, 30, 0}, 1},
        // Read twice as the clocks go back: the first reading, still in summer time.
        {Berlin, false, {2021, 10, 31, 2, 30, 0}, At(2021, 10, 31, 0, 30), {2021, 10, 31, 2, 30, 0}, 1},
        {NewYork, false, {2021, 11, 7, 1, 30, 0}, At(2021, 11, 7, 5, 30), {2021, 11, 7, 1, 30, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, c.utc, c.expected));
        ZoneScope scope(c.zone);
        struct tm tm = MakeTm(c.in);
        // Set to 1 in every case, so the written-back flag shows what FWTimeFromTm decided rather
        // than what was given.
        tm.tm_isdst = 1;
        EXPECT_EQ(FWTimeFromTm(tm, c.utc), c.expected);
        ExpectFields(tm, c.out);
        EXPECT_EQ(tm.tm_isdst, c.dst);
    }
}

// Composition returns -1 when the result falls before 0, judged after the zone offset: Berlin's
// local 1970-01-01 00:59:59 is 1969-12-31 23:59:59 UTC.
TEST(Time, ComposingATimeBefore1970Fails) {
    struct Case {
        const char* zone;
        bool utc;
        Fields in;
        FWTime expected;
    };
    const Case cases[] = {
        {Utc, true, {1969, 12, 31, 23, 59, 59}, -1},
        {Utc, true, {1970, 1, 1, 0, 0, 0}, 0},
        // East of UTC the first hours of 1970 still compose in UTC.
        {Berlin, true, {1970, 1, 1, 0, 0, 0}, 0},
        {Berlin, true, {1970, 1, 1, 0, 30, 0}, 1800},
        {Berlin, false, {1970, 1, 1, 0, 59, 59}, -1},
        {Berlin, false, {1970, 1, 1, 1, 0, 0}, 0},
        {NewYork, false, {1969, 12, 31, 18, 59, 59}, -1},
        {NewYork, false, {1969, 12, 31, 19, 0, 0}, 0},
        {NewYork, true, {1900, 1, 1, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, c.utc, c.expected));
        ZoneScope scope(c.zone);
        struct tm tm = MakeTm(c.in);
        EXPECT_EQ(FWTimeFromTm(tm, c.utc), c.expected);
    }
}

// Wall gives the reading a clock in the zone shows; FWTimeFromWall maps it back, and that differs
// from the start only in the second pass of a repeated hour.
TEST(Time, WallClockReadingsFollowTheZoneAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        FWTime t;
        FWTime wall;
        FWTime back;  // FWTimeFromWall(wall)
    };
    const Case cases[] = {
        {Utc, At(2021, 7, 1, 12), At(2021, 7, 1, 12), At(2021, 7, 1, 12)},
        {Berlin, At(2021, 1, 15, 12), At(2021, 1, 15, 13), At(2021, 1, 15, 12)},
        {Berlin, At(2021, 7, 1, 12), At(2021, 7, 1, 14), At(2021, 7, 1, 12)},
        {Berlin, At(2021, 3, 28, 0, 59, 59), At(2021, 3, 28, 1, 59, 59), At(2021, 3, 28, 0, 59, 59)},
        {Berlin, At(2021, 3, 28, 1), At(2021, 3, 28, 3), At(2021, 3, 28, 1)},
        {Berlin, At(2021, 10, 31, 0, 59, 59), At(2021, 10, 31, 2, 59, 59), At(2021, 10, 31, 0, 59, 59)},
        // 02:00 to 02:59 come twice; a wall reading gives the first pass.
        {Berlin, At(2021, 10, 31, 1), At(2021, 10, 31, 2), At(2021, 10, 31, 0)},
        {Berlin, At(2021, 10, 31, 1, 30), At(2021, 10, 31, 2, 30), At(2021, 10, 31, 0, 30)},
        {Berlin, At(2021, 10, 31, 2), At(2021, 10, 31, 3), At(2021, 10, 31, 2)},
        {NewYork, At(2021, 1, 15, 12), At(2021, 1, 15, 7), At(2021, 1, 15, 12)},
        {NewYork, At(2021, 3, 14, 6, 59, 59), At(2021, 3, 14, 1, 59, 59), At(2021, 3, 14, 6, 59, 59)},
        {NewYork, At(2021, 3, 14, 7), At(2021, 3, 14, 3), At(2021, 3, 14, 7)},
        {NewYork, At(2021, 11, 7, 5, 30), At(2021, 11, 7, 1, 30), At(2021, 11, 7, 5, 30)},
        {NewYork, At(2021, 11, 7, 6, 30), At(2021, 11, 7, 1, 30), At(2021, 11, 7, 5, 30)},
        {NewYork, At(2021, 11, 7, 7), At(2021, 11, 7, 2), At(2021, 11, 7, 7)},
        // Irish summer time is the standard time there; winter reads GMT, not GMT + 2.
        {Dublin, At(2021, 1, 15, 12), At(2021, 1, 15, 12), At(2021, 1, 15, 12)},
        {Dublin, At(2021, 7, 1, 12), At(2021, 7, 1, 13), At(2021, 7, 1, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, false, c.t));
        ZoneScope scope(c.zone);
        EXPECT_EQ(Wall(c.t), c.wall);
        EXPECT_EQ(FWTimeFromWall(c.wall), c.back);
    }
}

// Berlin's reading 02:30 on 28 March is taken as 03:30 summer time, 01:30 UTC; New York's 02:59:59
// becomes 03:59:59, 07:59:59 UTC.
TEST(Time, WallReadingsSkippedByTheSpringChangeMoveForward) {
    const std::pair<const char*, std::pair<FWTime, FWTime>> cases[] = {
        {Berlin, {At(2021, 3, 28, 2), At(2021, 3, 28, 1)}},
        {Berlin, {At(2021, 3, 28, 2, 30), At(2021, 3, 28, 1, 30)}},
        {NewYork, {At(2021, 3, 14, 2, 59, 59), At(2021, 3, 14, 7, 59, 59)}},
    };
    for (const auto& [zone, wallAndTime] : cases) {
        SCOPED_TRACE(Trace(zone, false, wallAndTime.first));
        ZoneScope scope(zone);
        EXPECT_EQ(FWTimeFromWall(wallAndTime.first), wallAndTime.second);
    }
}

// Steps of 1799 seconds through 2021 sample every part of the day; each reading must come back to
// itself, and only the repeated hour may map to a different time.
TEST(Time, WallClockConversionsRoundTripOutsideTheRepeatedHour) {
    for (const char* zone : {Berlin, NewYork, Dublin}) {
        SCOPED_TRACE(zone);
        ZoneScope scope(zone);
        int repeated = 0;
        for (FWTime t = At(2021, 1, 1); t < At(2022, 1, 1); t += 1799) {
            const FWTime wall = Wall(t);
            const FWTime back = FWTimeFromWall(wall);
            ASSERT_EQ(Wall(back), wall) << t;
            if (back != t) {
                // Only the second pass of the hour the clocks go back maps to the first pass.
                ASSERT_EQ(back, t - H) << t;
                ++repeated;
            }
        }
        // The count 2 is how many 1799-second steps fall in the second pass of each zone's one
        // repeated hour in 2021.
        EXPECT_EQ(repeated, 2);
    }
}

TEST(Time, WallClockConversionsFailOnlyOutsideTheSupportedRange) {
    struct Case {
        const char* zone;
        std::function<FWTime(FWTime)> convert;
        FWTime in, expected;
    };
    // Readings below 0 (west of UTC) and past FWTimeMax (east of it) are readings like any other.
    const Case cases[] = {
        {NewYork, Wall, 0, -5 * H},
        {NewYork, Wall, 5 * H, 0},
        {"America/Los_Angeles", Wall, 0, -8 * H},
        {Berlin, Wall, -1, NoWall},
        {NewYork, Wall, -1, NoWall},
        {Berlin, Wall, FWTimeMax + 1, NoWall},
        {Berlin, Wall, FWTimeMax - 1, FWTimeMax - 1 + H},
        {Berlin, Wall, FWTimeMax - 1 - H, FWTimeMax - 1},
        {Berlin, FWTimeFromWall, 0, -1},
        {Berlin, FWTimeFromWall, H, 0},
        {NewYork, FWTimeFromWall, -1, 5 * H - 1},
        {NewYork, FWTimeFromWall, -5 * H, 0},
        {NewYork, FWTimeFromWall, -5 * H - 1, -1},
        {NewYork, FWTimeFromWall, FWTimeMax - 1, -1},
        {NewYork, FWTimeFromWall, FWTimeMax - 1 - 5 * H, FWTimeMax - 1},
    };
    // Wall fails only for times before 0 or past FWTimeMax. FWTimeFromWall fails when the reading
    // maps outside that range, as Berlin's reading 0, 1969-12-31 23:00 UTC, does.
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, false, c.in));
        ZoneScope scope(c.zone);
        EXPECT_EQ(c.convert(c.in), c.expected);
    }
}

// Calendar units add to the date's fields and the overflow carries, so a month after 31 January
// 2021 is 31 February, that is 3 March, and in leap 2024 it is 2 March. Local additions keep the
// clock reading rather than the elapsed seconds.
TEST(Time, AddingByUnitsKeepsTheWallClockInLocalTime) {
    struct Case {
        const char* zone;
        bool utc;
        FWTime t;
        FWTimeUnit unit;
        int32_t n;
        FWTime expected;
    };
    // One year from 29 February 2024 carries into 1 March 2025, while four years back lands on 29
    // February 2020. Locally, 10:00 CET on 31 January plus three months is 1 May 10:00 CEST, which
    // is 08:00 UTC.
    const Case cases[] = {
        {Berlin, true, At(2021, 1, 31, 10), FWTimeUnit::Month, 1, At(2021, 3, 3, 10)},
        {NewYork, true, At(2024, 1, 31, 10), FWTimeUnit::Month, 1, At(2024, 3, 2, 10)},
        {NewYork, true, At(2021, 5, 15), FWTimeUnit::Month, -14, At(2020, 3, 15)},
        {Berlin, true, At(2021, 11, 30), FWTimeUnit::Month, 2, At(2022, 1, 30)},
        {Berlin, true, At(2024, 2, 29, 12), FWTimeUnit::Year, 1, At(2025, 3, 1, 12)},
        {Berlin, true, At(2024, 2, 29, 12), FWTimeUnit::Year, -4, At(2020, 2, 29, 12)},
        {NewYork, false, At(2021, 1, 31, 15), FWTimeUnit::Month, 1, At(2021, 3, 3, 15)},
        // 31 March 10:00 summer time, one month back: 3 March 10:00 winter time.
        {Berlin, false, At(2021, 3, 31, 8), FWTimeUnit::Month, -1, At(2021, 3, 3, 9)},
        {Berlin, false, At(2021, 1, 31, 9), FWTimeUnit::Month, 3, At(2021, 5, 1, 8)},
        // Noon stays noon across the changes: 23- and 25-hour days.
        {Berlin, false, At(2021, 3, 27, 11), FWTimeUnit::Day, 1, At(2021, 3, 28, 10)},
        {Berlin, true, At(2021, 3, 27, 11), FWTimeUnit::Day, 1, At(2021, 3, 28, 11)},
        {Berlin, false, At(2021, 10, 30, 10), FWTimeUnit::Day, 1, At(2021, 10, 31, 11)},
        {NewYork, false, At(2021, 3, 13, 17), FWTimeUnit::Day, 1, At(2021, 3, 14, 16)},
        {NewYork, true, At(2021, 3, 13, 17), FWTimeUnit::Day, 1, At(2021, 3, 14, 17)},
        {NewYork, false, At(2021, 11, 6, 16), FWTimeUnit::Day, 1, At(2021, 11, 7, 17)},
        {NewYork, false, At(2021, 11, 7, 17), FWTimeUnit::Day, -1, At(2021, 11, 6, 16)},
        {NewYork, false, At(2021, 3, 10, 17), FWTimeUnit::Week, 1, At(2021, 3, 17, 16)},
        {Berlin, true, At(2021, 3, 10, 17), FWTimeUnit::Week, -2, At(2021, 2, 24, 17)},
        // 01:30 + 1 hour lands in the skipped hour and moves on to 03:30.
        {Berlin, false, At(2021, 3, 28, 0, 30), FWTimeUnit::Hour, 1, At(2021, 3, 28, 1, 30)},
        // From 03:30 after the change back, one hour back is the second 02:30.
        {Berlin, false, At(2021, 10, 31, 2, 30), FWTimeUnit::Hour, -1, At(2021, 10, 31, 1, 30)},
        {NewYork, true, At(2021, 1, 1), FWTimeUnit::Minute, -90, At(2020, 12, 31, 22, 30)},
        {NewYork, false, At(2021, 1, 1), FWTimeUnit::Second, 59, At(2021, 1, 1, 0, 0, 59)},
        // Spans beyond 32 bits of seconds.
        {Berlin, true, At(2000, 1, 1), FWTimeUnit::Day, 30000, At(2000, 1, 1) + 30000 * Day},
        {Berlin, true, At(2000, 1, 1), FWTimeUnit::Week, 4000, At(2000, 1, 1) + 4000 * Week},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, c.utc, c.t) + " unit " + std::to_string(static_cast<int>(c.unit)) + " n " +
                     std::to_string(c.n));
        ZoneScope scope(c.zone);
        // 30000 days are 2,592,000,000 seconds and 4000 weeks are 2,419,200,000, both more than a
        // signed 32-bit count holds.
        EXPECT_EQ(FWTimeAdd(c.t, c.unit, c.n, c.utc), c.expected);
    }
}

// The span is an int64_t. Locally, 18250 days of wall time back from 13:00 CET on 1 January 2030
// fall 13 leap days short of 1980-01-01, on 14 January; that is still winter time, so 12:00 UTC.
TEST(Time, AddingSecondsTakesA64BitSpan) {
    ZoneScope scope(Berlin);
    const int64_t span = int64_t{50} * 365 * Day;
    EXPECT_EQ(FWTimeAddSeconds(At(2030, 1, 1), -span, true), At(2030, 1, 1) - span);
    EXPECT_EQ(FWTimeAddSeconds(At(2030, 1, 1, 12), -span, false), At(1980, 1, 14, 12));
}

TEST(Time, LocalArithmeticOnATimeWithoutWallReadingFails) {
    struct Case {
        const char* zone;
        std::function<FWTime()> call;
    };
    // Each call returns -1 because its start or result has no reading in range: New York's -1,
    // Berlin's local 1970-01-01 00:00 (still 1969 in UTC), an hour past Berlin's last reading, and
    // the Sunday 28 December 1969 that starts New York's week of 2 January 1970.
    const Case cases[] = {
        {NewYork, [] { return FWTimeAddDays(-1, 1, false); }},
        {NewYork, [] { return FWTimeFloorDays(-1, 1, false); }},
        {Berlin, [] { return FWTimeFloorDays(At(1970, 1, 1, 0, 30), 1, false); }},
        {Berlin, [] { return FWTimeAddHours(FWTimeMax - H, 1, false); }},
        {Berlin, [] { return FWTimeFloorMonths(At(1970, 1, 1, 0, 30), 1, false); }},
        {NewYork, [] { return FWTimeFloorWeeks(At(1970, 1, 2), 1, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneScope scope(c.zone);
        EXPECT_EQ(c.call(), -1);
    }
}

// Every supported time has a wall reading: west of UTC the first hours' is negative, east of it
// the last hours' lies past FWTimeMax.
TEST(Time, LocalArithmeticWorksFromTheFirstToTheLastSupportedTime) {
    // New York's day floor of 07:00 UTC on 1 January 1970, 02:00 local, is local midnight, 05:00
    // UTC; in Berlin an hour added to FWTimeMax - 2 * H stays in range.
    const struct {
        const char* zone;
        std::function<FWTime()> call;
        FWTime expected;
    } cases[] = {
        {NewYork, [] { return FWTimeAddDays(0, 1, false); }, Day},
        {"America/Los_Angeles", [] { return FWTimeAddHours(0, 1, false); }, H},
        {NewYork, [] { return FWTimeFloorDays(7 * H, 1, false); }, 5 * H},
        {Berlin, [] { return FWTimeAddHours(FWTimeMax - 2 * H, 1, false); }, FWTimeMax - H},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneScope scope(c.zone);
        EXPECT_EQ(c.call(), c.expected);
    }
    ZoneScope scope(NewYork);
    // A local difference starting at 0 works although the New York reading of 0 is negative.
    EXPECT_EQ(FWTimeDiffSeconds(0, Day, false), Day);
}

// Only the low 32 bits of the 64-bit difference are returned, signed: 0 to FWTimeMax - 1 is
// 4354819198 seconds, and minus 2^32 that gives 59851902. In local mode seconds are counted
// between wall readings, so Berlin's 23-hour day counts 86400 and New York's two 01:30 readings
// count 0.
TEST(Time, DifferencesAreTheLow32BitsAndCountWallSecondsInLocalTime) {
    struct Case {
        const char* zone;
        bool utc;
        FWTime a, b;
        int32_t expected;
    };
    const Case cases[] = {
        {Berlin, true, At(2021, 7, 1), At(2021, 7, 2, 0, 0, 1), 86401},
        {Berlin, true, At(2021, 7, 2), At(2021, 7, 1), -86400},
        {Berlin, true, At(2021, 3, 27, 11), At(2021, 3, 28, 10), 23 * 3600},
        {Berlin, false, At(2021, 3, 27, 11), At(2021, 3, 28, 10), 86400},
        {NewYork, false, At(2021, 11, 6, 16), At(2021, 11, 7, 17), 86400},
        {NewYork, false, At(2021, 11, 7, 5, 30), At(2021, 11, 7, 6, 30), 0},
        // About 138 years: only the low 32 bits remain.
        {Utc, true, 0, FWTimeMax - 1, 59851902},
        {Utc, true, FWTimeMax - 1, 0, -59851902},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, c.utc, c.a));
        ZoneScope scope(c.zone);
        EXPECT_EQ(FWTimeDiffSeconds(c.a, c.b, c.utc), c.expected);
    }
}

// A month counts once the end reaches the same day and time of day in a later month; a partial
// month is dropped, toward zero for negative spans. This matches FWTimeAdd: 31 January to 3 March
// is one month, yet noon on 31 January to 11:59:59 on 31 March is still only one.
TEST(Time, MonthsBetweenCountsWholeCalendarMonths) {
    struct Case {
        const char* zone;
        bool utc;
        FWTime a, b;
        int32_t expected;
    };
    const Case cases[] = {
        {Utc, true, At(2021, 1, 31), At(2021, 2, 28), 0},
        {Utc, true, At(2021, 1, 31), At(2021, 3, 3), 1},
        {Utc, true, At(2021, 1, 31), At(2021, 3, 31), 2},
        {Utc, true, At(2021, 1, 31, 12), At(2021, 3, 31, 11, 59, 59), 1},
        {Utc, true, At(2021, 2, 28), At(2021, 1, 31), 0},
        {Utc, true, At(2021, 3, 15), At(2021, 1, 20), -1},
        {Utc, true, At(2021, 3, 15), At(2021, 1, 15), -2},
        {Utc, true, At(2021, 3, 15), At(2021, 3, 15), 0},
        {Utc, true, At(2020, 1, 1), At(2025, 1, 1), 60},
        // 1 January 00:30 to 1 February 00:00 in Berlin: one month on the calendar there, none in UTC.
        {Berlin, false, At(2020, 12, 31, 23, 30), At(2021, 1, 31, 23), 0},
        {Berlin, false, At(2020, 12, 31, 23, 30), At(2021, 1, 31, 23, 30), 1},
        {Berlin, true, At(2020, 12, 31, 23, 30), At(2021, 1, 31, 23), 0},
        {Berlin, false, At(2020, 12, 31, 23), At(2021, 1, 31, 23), 1},
        {Berlin, true, At(2020, 12, 31, 23), At(2021, 1, 31, 23), 1},
        {NewYork, false, At(2021, 3, 1, 5), At(2021, 4, 1, 4), 1},
    };
    // Local cases compare readings: in New York, 05:00 UTC on 1 March and 04:00 UTC on 1 April are
    // both local midnight, one month apart across the spring change.
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, c.utc, c.a) + " to " + std::to_string(c.b));
        ZoneScope scope(c.zone);
        EXPECT_EQ(FWTimeMonthsBetween(c.a, c.b, c.utc), c.expected);
    }
}

// Shared by the floor and ceiling tests; n is the period length in units.
struct PeriodCase {
    const char* zone;
    bool utc;
    FWTime t;
    FWTimeUnit unit;
    uint32_t n;
    FWTime expected;
};

std::string Trace(const PeriodCase& c) {
    return Trace(c.zone, c.utc, c.t) + " unit " + std::to_string(static_cast<int>(c.unit)) + " n " +
           std::to_string(c.n);
}

// Periods are counted from fixed origins, read in UTC or as local readings. For 7-day periods, 1
// July 2021 is day 18809 = 7 × 2687 since 1970, so 3 July floors to it. For 3-month periods, May
// 2021 is month 2021 × 12 + 4 = 24256 counted from year 0; 24256 mod 3 is 1, so the period starts
// in April.
TEST(Time, FloorFindsTheStartOfThePeriod) {
    const PeriodCase cases[] = {
        // Thursday, Friday and Saturday belong to the week of the Sunday before.
        {Utc, true, At(2021, 7, 1, 15), FWTimeUnit::Week, 1, At(2021, 6, 27)},
        {Utc, true, At(2021, 7, 2), FWTimeUnit::Week, 1, At(2021, 6, 27)},
        {Utc, true, At(2021, 7, 3, 23, 59, 59), FWTimeUnit::Week, 1, At(2021, 6, 27)},
        {Utc, true, At(2021, 7, 4), FWTimeUnit::Week, 1, At(2021, 7, 4)},
        {Utc, true, At(2021, 7, 7, 23, 59, 59), FWTimeUnit::Week, 1, At(2021, 7, 4)},
        {Utc, true, At(1970, 1, 4, 12), FWTimeUnit::Week, 1, At(1970, 1, 4)},
        // Sunday 00:30 in Berlin is Saturday in UTC.
        {Berlin, false, At(2021, 7, 3, 22, 30), FWTimeUnit::Week, 1, At(2021, 7, 3, 22)},
        {Berlin, true, At(2021, 7, 3, 22, 30), FWTimeUnit::Week, 1, At(2021, 6, 27)},
        {Berlin, false, At(2021, 3, 31, 10), FWTimeUnit::Week, 1, At(2021, 3, 27, 23)},
        {NewYork, false, At(2021, 3, 16, 12), FWTimeUnit::Week, 1, At(2021, 3, 14, 5)},
        {NewYork, false, At(2021, 11, 10, 12), FWTimeUnit::Week, 1, At(2021, 11, 7, 4)},
        // Local midnight on the days the clocks change.
        {Berlin, false, At(2021, 3, 28, 10), FWTimeUnit::Day, 1, At(2021, 3, 27, 23)},
        {Berlin, false, At(2021, 10, 31, 12), FWTimeUnit::Day, 1, At(2021, 10, 30, 22)},
        {Berlin, true, At(2021, 10, 31, 12), FWTimeUnit::Day, 1, At(2021, 10, 31)},
        {NewYork, false, At(2021, 3, 14, 16), FWTimeUnit::Day, 1, At(2021, 3, 14, 5)},
        {NewYork, false, At(2021, 11, 7, 17), FWTimeUnit::Day, 1, At(2021, 11, 7, 4)},
        // Days in periods counted from Thursday 1970-01-01.
        {Utc, true, At(2021, 7, 3, 15), FWTimeUnit::Day, 7, At(2021, 7, 1)},
        // Each pass of the repeated hour keeps its own start.
        {Berlin, false, At(2021, 10, 31, 0, 30), FWTimeUnit::Hour, 1, At(2021, 10, 31, 0)},
        {Berlin, false, At(2021, 10, 31, 1, 30), FWTimeUnit::Hour, 1, At(2021, 10, 31, 1)},
        {NewYork, false, At(2021, 7, 1, 10, 44, 59), FWTimeUnit::Minute, 15, At(2021, 7, 1, 10, 30)},
        {Utc, true, At(2021, 7, 1, 10, 44, 59), FWTimeUnit::Second, 10, At(2021, 7, 1, 10, 44, 50)},
        {Utc, true, At(2021, 7, 1, 10, 44, 59), FWTimeUnit::Hour, 6, At(2021, 7, 1, 6)},
        // Months and years count from January of year 0.
        {Utc, true, At(2021, 5, 15, 13), FWTimeUnit::Month, 3, At(2021, 4, 1)},
        {Berlin, false, At(2021, 5, 15, 13), FWTimeUnit::Month, 3, At(2021, 3, 31, 22)},
        {Utc, true, At(2021, 3, 31, 23, 59, 59), FWTimeUnit::Month, 1, At(2021, 3, 1)},
        {Utc, true, At(2021, 5, 15, 13), FWTimeUnit::Year, 1, At(2021, 1, 1)},
        {Berlin, false, At(2021, 5, 15, 13), FWTimeUnit::Year, 1, At(2020, 12, 31, 23)},
        {NewYork, false, At(2021, 5, 15, 13), FWTimeUnit::Year, 1, At(2021, 1, 1, 5)},
        {Utc, true, At(2029, 5, 15), FWTimeUnit::Year, 10, At(2020, 1, 1)},
        {Utc, true, At(2021, 5, 15), FWTimeUnit::Year, 3000, -1},
    };
    // Periods of 3000 years floor to year 0, before the range, so the result is -1.
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(Trace(c));
        ZoneScope scope(c.zone);
        EXPECT_EQ(FWTimeFloor(c.t, c.unit, c.n, c.utc), c.expected);
    }
}

// Ceil returns t itself when t starts a period, else the next start: 15 May 2021 in 5-year periods
// goes to 2025, a multiple of 5. Berlin's 1 April 00:00 CEST is 31 March 22:00 UTC.
TEST(Time, CeilFindsTheStartOfTheNextPeriodUnlessTheTimeStartsOne) {
    const PeriodCase cases[] = {
        {Utc, true, At(2021, 7, 1), FWTimeUnit::Day, 1, At(2021, 7, 1)},
        {Utc, true, At(2021, 7, 1, 0, 0, 1), FWTimeUnit::Day, 1, At(2021, 7, 2)},
        {Berlin, false, At(2021, 3, 31, 22), FWTimeUnit::Month, 1, At(2021, 3, 31, 22)},
        {Utc, true, At(2021, 7, 4), FWTimeUnit::Week, 1, At(2021, 7, 4)},
        {Utc, true, At(2021, 1, 1), FWTimeUnit::Year, 1, At(2021, 1, 1)},
        {Utc, true, At(2021, 7, 1, 15), FWTimeUnit::Week, 1, At(2021, 7, 4)},
        // The next local midnight after a 23- or 25-hour day.
        {Berlin, false, At(2021, 3, 28, 10), FWTimeUnit::Day, 1, At(2021, 3, 28, 22)},
        {Berlin, false, At(2021, 10, 31, 11), FWTimeUnit::Day, 1, At(2021, 10, 31, 23)},
        {NewYork, false, At(2021, 3, 14, 16), FWTimeUnit::Day, 1, At(2021, 3, 15, 4)},
        {NewYork, false, At(2021, 11, 7, 17), FWTimeUnit::Day, 1, At(2021, 11, 8, 5)},
        {Berlin, false, At(2021, 3, 29, 10), FWTimeUnit::Week, 1, At(2021, 4, 3, 22)},
        {NewYork, false, At(2021, 11, 3, 12), FWTimeUnit::Week, 1, At(2021, 11, 7, 4)},
        // In the second pass of the repeated hour.
        {Berlin, false, At(2021, 10, 31, 1, 30), FWTimeUnit::Hour, 1, At(2021, 10, 31, 2)},
        {Berlin, false, At(2021, 10, 31, 1, 30, 30), FWTimeUnit::Minute, 1, At(2021, 10, 31, 1, 31)},
        {Utc, true, At(2021, 1, 31, 10), FWTimeUnit::Month, 1, At(2021, 2, 1)},
        {Utc, true, At(2021, 5, 15), FWTimeUnit::Month, 3, At(2021, 7, 1)},
        {Berlin, false, At(2021, 11, 15), FWTimeUnit::Month, 3, At(2021, 12, 31, 23)},
        {Utc, true, At(2021, 5, 15), FWTimeUnit::Year, 1, At(2022, 1, 1)},
        {Utc, true, At(2021, 5, 15), FWTimeUnit::Year, 5, At(2025, 1, 1)},
        {Utc, true, At(2021, 7, 1, 10, 44, 59), FWTimeUnit::Minute, 15, At(2021, 7, 1, 10, 45)},
        {Utc, true, At(2021, 7, 1, 10, 44, 51), FWTimeUnit::Second, 10, At(2021, 7, 1, 10, 45)},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(Trace(c));
        ZoneScope scope(c.zone);
        EXPECT_EQ(FWTimeCeil(c.t, c.unit, c.n, c.utc), c.expected);
    }
}

// For each sampled time, the n-week floor must be a Sunday midnight not after t and a whole number
// of n-week periods from Sunday 1970-01-04, and the ceil must be the boundary n weeks later.
TEST(Time, PeriodsOfSeveralWeeksStartOnSundaysTheirLengthApart) {
    for (const char* zone : {Utc, Berlin, NewYork}) {
        ZoneScope scope(zone);
        // The UTC zone is checked in UTC mode; Berlin and New York use local readings.
        const bool utc = zone == Utc;
        for (const uint32_t n : {2u, 4u}) {
            for (FWTime t = At(2021, 1, 1); t < At(2022, 1, 1); t += 5 * Day + 7 * H + 13) {
                SCOPED_TRACE(Trace(zone, utc, t) + " n " + std::to_string(n));
                const FWTime floor = FWTimeFloorWeeks(t, n, utc);
                struct tm tm {};
                FWTimeToTm(tm, floor, utc);
                ASSERT_EQ(tm.tm_wday, 0);
                ASSERT_EQ(tm.tm_hour * H + tm.tm_min * 60 + tm.tm_sec, 0);
                ASSERT_LE(floor, t);
                // Local floors are measured as wall readings, so the distance from At(1970, 1, 4)
                // ignores the zone offset and daylight changes.
                const FWTime boundary = utc ? floor : Wall(floor);
                ASSERT_EQ((boundary - At(1970, 1, 4)) % (n * Week), 0);
                const FWTime ceil = FWTimeCeilWeeks(t, n, utc);
                ASSERT_EQ(ceil, floor == t ? t : FWTimeAddWeeks(floor, static_cast<int32_t>(n), utc));
                ASSERT_GT(ceil, t);
            }
        }
    }
}

// 7 and -1 lie outside FWTimeUnit; add, floor and ceil must each raise FWEInternal naming the time
// unit, with FWTime.cpp as its source.
TEST(Time, UnitOutsideTheEnumerationRaisesInternalNamingTimeUnit) {
    const std::function<FWTime(FWTimeUnit)> calls[] = {
        [](FWTimeUnit unit) { return FWTimeAdd(At(2021, 7, 1), unit, 1, true); },
        [](FWTimeUnit unit) { return FWTimeFloor(At(2021, 7, 1), unit, 1, true); },
        [](FWTimeUnit unit) { return FWTimeCeil(At(2021, 7, 1), unit, 1, false); },
    };
    for (const auto& call : calls) {
        for (const int unit : {7, -1}) {
            SCOPED_TRACE(unit);
            try {
                call(static_cast<FWTimeUnit>(unit));
                ADD_FAILURE() << "no exception";
            } catch (const FWEInternal& e) {
                EXPECT_EQ(e.GetCode(), FWCodeInternal);
                EXPECT_EQ(e.GetText(), "internal consistency error (Time Unit)");
                EXPECT_TRUE(IsSourceFile(e.GetFile(), "FW/src/FWTime.cpp"));
            }
        }
    }
}

// A period of zero units raises FWEInternal in floor and ceil, UTC or local, whether the unit is
// in the function's name or passed as an argument.
TEST(Time, ZeroPeriodRaisesInternal) {
    const FWTime t = At(2021, 7, 1, 12);
    EXPECT_THROW(FWTimeFloorSeconds(t, 0, true), FWEInternal);
    EXPECT_THROW(FWTimeCeilMinutes(t, 0, false), FWEInternal);
    EXPECT_THROW(FWTimeFloorWeeks(t, 0, true), FWEInternal);
    EXPECT_THROW(FWTimeCeil(t, FWTimeUnit::Day, 0, true), FWEInternal);
}

// File times count Units ticks per second, and Epoch is 1970-01-01 in that count. Whole seconds
// are kept and the fraction dropped; FWTimeMax and later, times before 1970 and negative values
// give 0.
TEST(Time, FileTimesConvertToSecondsWithin1970To2107) {
    constexpr int64_t Units = 10000000;
    constexpr int64_t Epoch = 11644473600 * Units;
    const std::pair<int64_t, FWTime> cases[] = {
        {Epoch, 0},
        {Epoch + Units - 1, 0},
        {Epoch + Units, 1},
        {(At(2021, 7, 1, 12) + 11644473600) * Units + 1234567, At(2021, 7, 1, 12)},
        {(FWTimeMax - 1 + 11644473600) * Units, FWTimeMax - 1},
        {(FWTimeMax + 11644473600) * Units, 0},
        {Epoch - Units, 0},
        {0, 0},
        {-1, 0},
        {INT64_MAX, 0},
    };
    for (const auto& [fileTime, expected] : cases) {
        SCOPED_TRACE(fileTime);
        EXPECT_EQ(FWFileTimeFromFileTime(fileTime), expected);
    }
}

// DOS values pack year - 1980, month, day, hour, minute and seconds / 2, with the layout the
// expected helper below uses, so 57 and 56 seconds pack the same. With gmt false the zone's
// reading is packed; times outside the DOS years clamp to the two limits.
TEST(Time, DosDateTimesPackTheFieldsAndClampTo1980And2107) {
    struct Case {
        const char* zone;
        bool gmt;
        FWTime t;
        uint32_t expected;
    };
    const Case cases[] = {
        {Utc, true, At(2021, 7, 1, 12, 34, 57), 0x52E1645C},
        {Berlin, true, At(2021, 7, 1, 12, 34, 57), 0x52E1645C},
        {Berlin, false, At(2021, 7, 1, 12, 34, 57), 0x52E1745C},
        {NewYork, false, At(2021, 7, 1, 16, 34, 56), 0x52E1645C},
        {Utc, true, At(1980, 1, 1), 0x00210000},
        {Utc, true, At(1980, 1, 1, 0, 0, 1), 0x00210000},
        {Utc, true, At(1979, 12, 31, 23, 59, 59), 0x00210000},
        {Utc, true, At(1979, 6, 1), 0x00210000},
        {Utc, true, -1, 0x00210000},
        {Berlin, false, At(1979, 12, 31, 23, 30), 0x002103C0},
        {NewYork, false, At(1980, 1, 1, 3), 0x00210000},
        {Utc, true, At(2107, 12, 31, 23, 59, 58), 0xFF9FBF7D},
        {Utc, true, FWTimeMax, 0xFF9FBF7D},
        {Utc, true, At(2108, 1, 1), 0xFF9FBF7D},
        {Utc, true, At(2108, 6, 1), 0xFF9FBF7D},
        {Berlin, false, FWTimeMax - 1, 0xFF9FBF7D},
    };
    // FWDosDateTimeMin is 1 << 21 | 1 << 16, that is 1980, month 1, day 1, 00:00:00. Berlin's
    // 1979-12-31 23:30 UTC reads 1980-01-01 00:30, and 30 << 5 adds 0x3C0.
    EXPECT_EQ(FWDosDateTimeMin, 0x00210000u);
    EXPECT_EQ(FWDosDateTimeMax, 0xFF9FBF7Du);
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, c.gmt, c.t));
        ZoneScope scope(c.zone);
        EXPECT_EQ(FWFileTimeToDosDateTime(c.t, c.gmt), c.expected);
    }
}

// The UTC packing is computed without the system's breakdown; it must agree with gmtime_r on
// every day of the DOS years, leap days and the non-leap 2100 included.
TEST(Time, UtcDosDateTimesAgreeWithTheSystemsBreakdown) {
    // Packs gmtime_r's fields with the same bit layout, so the two compare bit for bit.
    const auto expected = [](FWTime t) {
        const time_t value = static_cast<time_t>(t);
        struct tm tm {};
        EXPECT_NE(::gmtime_r(&value, &tm), nullptr);
        return static_cast<uint32_t>(tm.tm_year + 1900 - 1980) << 25 |
               static_cast<uint32_t>(tm.tm_mon + 1) << 21 | static_cast<uint32_t>(tm.tm_mday) << 16 |
               static_cast<uint32_t>(tm.tm_hour) << 11 | static_cast<uint32_t>(tm.tm_min) << 5 |
               static_cast<uint32_t>(tm.tm_sec / 2);
    };
    // Fixed points at the ends of the range and around the leap day of 2000 and the non-leap 2100.
    std::vector<FWTime> times = {At(1980, 1, 1),          At(2000, 2, 29, 23, 59, 59),
                                 At(2000, 3, 1),          At(2100, 2, 28, 12),
                                 At(2100, 3, 1, 0, 0, 1), At(2107, 12, 31, 23, 59, 59)};
    // Every day from 1980 to 2107 at a time of day that moves through the whole day: 46,750 steps.
    for (FWTime t = At(1980, 1, 1) + 1; t < At(2108, 1, 1); t += 86400 + 1237) {
        times.push_back(t);
    }
    for (FWTime t : times) {
        SCOPED_TRACE(t);
        ASSERT_EQ(FWFileTimeToDosDateTime(t, true), expected(t));
    }
}

// The UTC unpacking is computed without timegm; it must agree with it for every field value the
// bits can hold, out-of-range ones included (month 0 and 13-15, day 0, hour 24-31, ...).
TEST(Time, UtcDosDateTimesUnpackAsTimegmNormalisesThem) {
    // Covers every month and day value the 4- and 5-bit fields hold, edge hours, minutes and
    // half-seconds, and six years across the 7-bit field.
    int checked = 0;
    for (uint32_t year : {0u, 1u, 20u, 64u, 120u, 127u}) {
        for (uint32_t month = 0; month < 16; ++month) {
            for (uint32_t day = 0; day < 32; ++day) {
                for (uint32_t hour : {0u, 23u, 24u, 31u}) {
                    for (uint32_t minute : {0u, 59u, 60u, 63u}) {
                        for (uint32_t half : {0u, 29u, 30u, 31u}) {
                            const uint32_t dos =
                                year << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | half;
                            struct tm tm {};
                            // tm counts years from 1900, so the DOS year needs 80 added; seconds
                            // are stored halved, so they are doubled.
                            tm.tm_year = static_cast<int>(year + 80);
                            tm.tm_mon = static_cast<int>(month) - 1;
                            tm.tm_mday = static_cast<int>(day);
                            tm.tm_hour = static_cast<int>(hour);
                            tm.tm_min = static_cast<int>(minute);
                            tm.tm_sec = static_cast<int>(half * 2);
                            const FWTime expected = ::timegm(&tm);
                            ASSERT_EQ(FWFileTimeFromDosDateTime(dos, true), expected) << std::hex << dos;
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    // 6 years × 16 months × 32 days × 4 × 4 × 4 gives 196608 packed values.
    EXPECT_EQ(checked, 6 * 16 * 32 * 4 * 4 * 4);
}

// With gmt false the fields are read as a local reading: 1980-01-01 00:00 in Berlin is 1979-12-31
// 23:00 UTC.
TEST(Time, DosDateTimesUnpackInUtcOrLocalTime) {
    struct Case {
        const char* zone;
        bool gmt;
        uint32_t dos;
        FWTime expected;
    };
    const Case cases[] = {
        {Berlin, true, 0x52E1645C, At(2021, 7, 1, 12, 34, 56)},
        {Berlin, false, 0x52E1645C, At(2021, 7, 1, 10, 34, 56)},
        {NewYork, false, 0x52E1645C, At(2021, 7, 1, 16, 34, 56)},
        {Utc, true, 0x00210000, At(1980, 1, 1)},
        {Berlin, false, 0x00210000, At(1979, 12, 31, 23)},
        {Utc, true, 0xFF9FBF7D, At(2107, 12, 31, 23, 59, 58)},
        // Field values outside the calendar carry over: month 0, day 0 is 30 November 1979.
        {Utc, true, 0x00000000, At(1979, 11, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.zone, c.gmt, c.expected));
        ZoneScope scope(c.zone);
        EXPECT_EQ(FWFileTimeFromDosDateTime(c.dos, c.gmt), c.expected);
    }
}

// Steps of a week plus an odd offset cover 1980 to 2107, packed in UTC and in local time; packing
// halves the seconds, so an odd t comes back one second early.
TEST(Time, DosDateTimeRoundTripLosesAtMostTheOddSecond) {
    for (const char* zone : {Berlin, NewYork}) {
        ZoneScope scope(zone);
        for (const bool gmt : {true, false}) {
            for (FWTime t = At(1980, 1, 2); t < At(2107, 12, 30); t += 7 * Day + 3 * H + 17 * 60 + 7) {
                SCOPED_TRACE(Trace(zone, gmt, t));
                if (!gmt && FWTimeFromWall(Wall(t)) != t) {
                    continue;  // the second pass of a repeated hour reads as the first
                }
                const FWTime back = FWFileTimeFromDosDateTime(FWFileTimeToDosDateTime(t, gmt), gmt);
                ASSERT_EQ(back, t - t % 2);
            }
        }
    }
}

// FWTimeNowMs must lie between two system_clock readings taken around it, both in milliseconds
// since 1970.
TEST(Time, NowIsTheWallClockInMilliseconds) {
    const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    const int64_t now = FWTimeNowMs();
    const int64_t after = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

}  // namespace
