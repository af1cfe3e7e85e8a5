#include "FWTime.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>

#include "FWException.h"
#include "platform/FWPlatformTime.h"

namespace {

constexpr int64_t SecondsPerMinute = 60;
constexpr int64_t SecondsPerHour = 3600;
constexpr int64_t SecondsPerDay = 86400;
constexpr int64_t SecondsPerWeek = 7 * SecondsPerDay;
constexpr int64_t MonthsPerYear = 12;
constexpr int64_t TmBaseYear = 1900;
// Sunday 1970-01-04 00:00: weeks, and periods of n weeks, are counted from it.
constexpr int64_t FirstSunday = 3 * SecondsPerDay;

// 100-ns units per second, and the seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t FileTimeUnitsPerSecond = 10000000;
constexpr int64_t FileTimeEpochSeconds = 11644473600;

// DOS date-time: year-1980 in bits 25-31, month 21-24, day 16-20, hour 11-15, minute 5-10,
// seconds/2 in bits 0-4.
constexpr int64_t DosBaseYear = 1980;
constexpr int64_t DosLastYear = 2107;
constexpr int DosYearShift = 25;
constexpr int DosMonthShift = 21;
constexpr int DosDayShift = 16;
constexpr int DosHourShift = 11;
constexpr int DosMinuteShift = 5;
constexpr uint32_t DosMonthMask = 0x0F;
constexpr uint32_t DosDayMask = 0x1F;
constexpr uint32_t DosHourMask = 0x1F;
constexpr uint32_t DosMinuteMask = 0x3F;
constexpr uint32_t DosHalfSecondMask = 0x1F;

std::atomic<int32_t> bias{0};

// The zone is read once before the program's entry function; FWTimeInit may run again later
// (tests switch TZ).
struct TimeZoneStartUp {
    TimeZoneStartUp() { FWTimeInit(); }
} timeZoneStartUp;

int32_t Low32(uint64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Floor division for a positive divisor (the week grid starts on a Sunday after 1970-01-01).
int64_t FloorDiv(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Seconds east of UTC in force at t.
bool OffsetAt(int64_t t, int64_t& offset) {
    struct tm tm {};
    if (!FWPlatformBreakDownLocal(t, tm)) {
        return false;
    }
    offset = tm.tm_gmtoff;
    return true;
}

// The instant whose local reading is wall. A reading that occurs twice (clocks set back) gives
// the earlier instant; one skipped by clocks set forward is read with the offset before the
// change, so it lands as far past the change as it lies in the gap. Uses the zone's real offsets:
// daylight saving is not always one hour, nor always in summer (Europe/Dublin).
bool EarliestInstantOfWall(int64_t wall, int64_t& instant) {
    int64_t guess = 0;
    int64_t first = 0;
    if (!OffsetAt(wall, guess) || !OffsetAt(wall - guess, first)) {
        return false;
    }
    if (first == guess) {
        // A day earlier the offset was different: the reading may also occur under that one.
        int64_t before = 0;
        int64_t check = 0;
        if (!OffsetAt(wall - guess - SecondsPerDay, before)) {
            return false;
        }
        instant = wall - guess;
        if (before != guess && OffsetAt(wall - before, check) && check == before) {
            instant = std::min(instant, wall - before);
        }
        return true;
    }
    int64_t second = 0;
    if (!OffsetAt(wall - first, second)) {
        return false;
    }
    // first == second: wall - first is the one reading; otherwise wall lies in a gap.
    instant = second == first ? wall - first : std::max(wall - guess, wall - first);
    return true;
}

// As EarliestInstantOfWall, but keeps the offset hint when the reading still holds under it,
// so arithmetic that starts in the second pass of a repeated hour stays in it.
bool InstantOfWall(int64_t wall, std::optional<int64_t> hint, int64_t& instant) {
    int64_t offset = 0;
    if (hint && OffsetAt(wall - *hint, offset) && offset == *hint) {
        instant = wall - *hint;
        return true;
    }
    return EarliestInstantOfWall(wall, instant);
}

// The supported time for a wall reading, or -1. No zone is more than a day off UTC, so a reading
// further than that outside the range has no supported time.
FWTime TimeOfWall(int64_t wall, std::optional<int64_t> hint) {
    int64_t instant = 0;
    if (wall < -SecondsPerDay || wall >= FWTimeMax + SecondsPerDay || !InstantOfWall(wall, hint, instant) ||
        !FWTimeInRange(instant)) {
        return -1;
    }
    return instant;
}

// t's local wall-clock reading and the offset in force at t (FWTimeMax, "never", included);
// false for a time out of range.
bool WallOf(FWTime t, int64_t& wall, int64_t& offset) {
    struct tm tm {};
    if (t < 0 || t > FWTimeMax || !FWPlatformBreakDownLocal(t, tm)) {
        return false;
    }
    offset = tm.tm_gmtoff;
    wall = t + offset;
    return true;
}

// Applies op to t's local wall-clock reading and returns the time of the result.
template <class Operation>
FWTime OnWall(FWTime t, Operation op) {
    int64_t wall = 0;
    int64_t offset = 0;
    return WallOf(t, wall, offset) ? TimeOfWall(op(wall), offset) : -1;
}

// a + b, or -1 where the sum does not fit.
int64_t Sum(int64_t a, int64_t b) {
    int64_t result = 0;
    return __builtin_add_overflow(a, b, &result) ? -1 : result;
}

// Local composition: the fields normalised as a wall reading, then placed on the time line; the
// tm receives the local reading of the result, as mktime would write it.
FWTime ComposeLocal(struct tm& tm, std::optional<int64_t> hint) {
    tm.tm_isdst = -1;
    int64_t wall = 0;
    int64_t instant = 0;
    if (!FWPlatformComposeUtc(tm, wall) || !InstantOfWall(wall, hint, instant) || instant < 0) {
        return -1;
    }
    FWPlatformBreakDownLocal(instant, tm);
    return instant;
}

FWTime FloorBy(FWTime t, int64_t period, bool utc) {
    FW_CHECK(period > 0);
    const auto floor = [period](int64_t value) { return value / period * period; };
    return utc ? floor(t) : OnWall(t, floor);
}

FWTime CeilBy(FWTime t, int64_t period, bool utc) {
    FW_CHECK(period > 0);
    // Local: the next boundary is found on the wall clock, so the next local midnight follows a
    // 23- or 25-hour day.
    const auto ceil = [period](int64_t value) {
        const int64_t floor = value / period * period;
        return floor == value ? value : floor + period;
    };
    return utc ? ceil(t) : OnWall(t, ceil);
}

FWTime FloorWeeksBy(FWTime t, int64_t weeks, bool utc) {
    const int64_t period = SecondsPerWeek * weeks;
    FW_CHECK(period > 0);
    const auto floor = [period](int64_t value) {
        return FirstSunday + FloorDiv(value - FirstSunday, period) * period;
    };
    return utc ? floor(t) : OnWall(t, floor);
}

FWTime AddMonthsBy(FWTime t, int64_t months, bool utc) {
    struct tm tm {};
    FWTimeToTm(tm, t, utc);
    const int64_t hint = tm.tm_gmtoff;
    const int64_t month = tm.tm_mon + months;
    int64_t year = tm.tm_year + month / MonthsPerYear;
    int64_t monthOfYear = month % MonthsPerYear;
    if (monthOfYear < 0) {
        monthOfYear += MonthsPerYear;
        --year;
    }
    if (year < std::numeric_limits<int>::min() || year > std::numeric_limits<int>::max()) {
        return -1;
    }
    tm.tm_year = static_cast<int>(year);
    tm.tm_mon = static_cast<int>(monthOfYear);
    return utc ? FWTimeFromTm(tm, true) : ComposeLocal(tm, hint);
}

FWTime FloorMonthsBy(FWTime t, int64_t months, bool utc) {
    struct tm tm {};
    FWTimeToTm(tm, t, utc);
    tm.tm_sec = 0;
    tm.tm_min = 0;
    tm.tm_hour = 0;
    tm.tm_mday = 1;
    if (months > 1) {
        // Periods count from January of year 0, so n = 3 gives quarters and 12 n whole n years.
        int64_t month = (tm.tm_year + TmBaseYear) * MonthsPerYear + tm.tm_mon;
        month = month / months * months;
        if (month / MonthsPerYear < TmBaseYear) {
            return -1;
        }
        tm.tm_year = static_cast<int>(month / MonthsPerYear - TmBaseYear);
        tm.tm_mon = static_cast<int>(month % MonthsPerYear);
    }
    return FWTimeFromTm(tm, utc);
}

FWTime CeilMonthsBy(FWTime t, int64_t months, bool utc) {
    const FWTime floor = FloorMonthsBy(t, months, utc);
    return floor == t ? floor : AddMonthsBy(floor, months, utc);
}

[[noreturn]] void ThrowBadUnit() {
    FW_THROW(FWEInternal, "Time Unit");
}

}  // namespace

bool FWTimeInRange(FWTime t) {
    return t >= 0 && t < FWTimeMax;
}

void FWTimeInit() {
    bias.store(FWPlatformTimeZoneReload());
}

int32_t FWTimeGetBias() {
    return bias.load();
}

int64_t FWTimeNowMs() {
    return FWPlatformNowMs();
}

struct tm& FWTimeToTm(struct tm& tm, FWTime t, bool utc) {
    // glibc could break down times before 1970; the framework's range starts there.
    if (t >= 0 && (utc ? FWPlatformBreakDownUtc(t, tm) : FWPlatformBreakDownLocal(t, tm))) {
        return tm;
    }
    tm = {};
    tm.tm_sec = tm.tm_min = tm.tm_hour = tm.tm_mday = tm.tm_mon = tm.tm_year = -1;
    tm.tm_wday = tm.tm_yday = tm.tm_isdst = -1;
    tm.tm_zone = "";
    return tm;
}

FWTime FWTimeFromTm(struct tm& tm, bool utc) {
    if (!utc) {
        return ComposeLocal(tm, std::nullopt);
    }
    tm.tm_isdst = 0;
    int64_t t = 0;
    if (!FWPlatformComposeUtc(tm, t) || t < 0) {
        return -1;
    }
    return t;
}

bool FWTimeToWall(FWTime t, FWTime& wall) {
    int64_t offset = 0;
    return WallOf(t, wall, offset);
}

FWTime FWTimeFromWall(FWTime wall) {
    return TimeOfWall(wall, std::nullopt);
}

int64_t FWTimeOffsetNow() {
    const FWTime now = FWTimeNowMs() / 1000;
    FWTime wall = 0;
    return FWTimeToWall(now, wall) ? wall - now : 0;
}

FWTime FWTimeAddSeconds(FWTime t, int64_t seconds, bool utc) {
    if (utc) {
        return Sum(t, seconds);
    }
    return OnWall(t, [seconds](int64_t wall) { return Sum(wall, seconds); });
}

FWTime FWTimeAddMinutes(FWTime t, int32_t n, bool utc) {
    return FWTimeAddSeconds(t, SecondsPerMinute * n, utc);
}

FWTime FWTimeAddHours(FWTime t, int32_t n, bool utc) {
    return FWTimeAddSeconds(t, SecondsPerHour * n, utc);
}

FWTime FWTimeAddDays(FWTime t, int32_t n, bool utc) {
    return FWTimeAddSeconds(t, SecondsPerDay * n, utc);
}

FWTime FWTimeAddWeeks(FWTime t, int32_t n, bool utc) {
    return FWTimeAddSeconds(t, SecondsPerWeek * n, utc);
}

FWTime FWTimeAddMonths(FWTime t, int32_t n, bool utc) {
    return AddMonthsBy(t, n, utc);
}

int32_t FWTimeDiffSeconds(FWTime a, FWTime b, bool utc) {
    FWTime wallA = 0;
    FWTime wallB = 0;
    // Out of range, the difference stays that of the instants.
    if (!utc && FWTimeToWall(a, wallA) && FWTimeToWall(b, wallB)) {
        a = wallA;
        b = wallB;
    }
    return Low32(static_cast<uint64_t>(b) - static_cast<uint64_t>(a));
}

int32_t FWTimeMonthsBetween(FWTime a, FWTime b, bool utc) {
    struct tm tmA {};
    struct tm tmB {};
    FWTimeToTm(tmA, a, utc);
    FWTimeToTm(tmB, b, utc);
    int64_t months = (int64_t{tmB.tm_year} * MonthsPerYear + tmB.tm_mon) -
                     (int64_t{tmA.tm_year} * MonthsPerYear + tmA.tm_mon);
    // The calendar difference overshoots when b's day or time of day lies before a's.
    if (b > a && AddMonthsBy(a, months, utc) > b) {
        --months;
    } else if (b < a && AddMonthsBy(a, months, utc) < b) {
        ++months;
    }
    return static_cast<int32_t>(months);
}

FWTime FWTimeFloorSeconds(FWTime t, uint32_t n, bool utc) {
    return FloorBy(t, n, utc);
}

FWTime FWTimeFloorMinutes(FWTime t, uint32_t n, bool utc) {
    return FloorBy(t, SecondsPerMinute * n, utc);
}

FWTime FWTimeFloorHours(FWTime t, uint32_t n, bool utc) {
    return FloorBy(t, SecondsPerHour * n, utc);
}

FWTime FWTimeFloorDays(FWTime t, uint32_t n, bool utc) {
    return FloorBy(t, SecondsPerDay * n, utc);
}

FWTime FWTimeFloorWeeks(FWTime t, uint32_t n, bool utc) {
    return FloorWeeksBy(t, n, utc);
}

FWTime FWTimeFloorMonths(FWTime t, uint32_t n, bool utc) {
    return FloorMonthsBy(t, n, utc);
}

FWTime FWTimeCeilSeconds(FWTime t, uint32_t n, bool utc) {
    return CeilBy(t, n, utc);
}

FWTime FWTimeCeilMinutes(FWTime t, uint32_t n, bool utc) {
    return CeilBy(t, SecondsPerMinute * n, utc);
}

FWTime FWTimeCeilWeeks(FWTime t, uint32_t n, bool utc) {
    const FWTime floor = FloorWeeksBy(t, n, utc);
    return floor == t ? floor : FWTimeAddSeconds(floor, SecondsPerWeek * n, utc);
}

FWTime FWTimeCeilMonths(FWTime t, uint32_t n, bool utc) {
    return CeilMonthsBy(t, n, utc);
}

FWTime FWTimeCeilYears(FWTime t, uint32_t n, bool utc) {
    return CeilMonthsBy(t, MonthsPerYear * n, utc);
}

FWTime FWTimeAdd(FWTime t, FWTimeUnit unit, int32_t n, bool utc) {
    switch (unit) {
        case FWTimeUnit::Year:
            return AddMonthsBy(t, MonthsPerYear * n, utc);
        case FWTimeUnit::Month:
            return FWTimeAddMonths(t, n, utc);
        case FWTimeUnit::Week:
            return FWTimeAddWeeks(t, n, utc);
        case FWTimeUnit::Day:
            return FWTimeAddDays(t, n, utc);
        case FWTimeUnit::Hour:
            return FWTimeAddHours(t, n, utc);
        case FWTimeUnit::Minute:
            return FWTimeAddMinutes(t, n, utc);
        case FWTimeUnit::Second:
            return FWTimeAddSeconds(t, n, utc);
    }
    ThrowBadUnit();
}

FWTime FWTimeFloor(FWTime t, FWTimeUnit unit, uint32_t n, bool utc) {
    switch (unit) {
        case FWTimeUnit::Year:
            return FloorMonthsBy(t, MonthsPerYear * n, utc);
        case FWTimeUnit::Month:
            return FWTimeFloorMonths(t, n, utc);
        case FWTimeUnit::Week:
            return FWTimeFloorWeeks(t, n, utc);
        case FWTimeUnit::Day:
            return FWTimeFloorDays(t, n, utc);
        case FWTimeUnit::Hour:
            return FWTimeFloorHours(t, n, utc);
        case FWTimeUnit::Minute:
            return FWTimeFloorMinutes(t, n, utc);
        case FWTimeUnit::Second:
            return FWTimeFloorSeconds(t, n, utc);
    }
    ThrowBadUnit();
}

FWTime FWTimeCeil(FWTime t, FWTimeUnit unit, uint32_t n, bool utc) {
    switch (unit) {
        case FWTimeUnit::Year:
            return FWTimeCeilYears(t, n, utc);
        case FWTimeUnit::Month:
            return FWTimeCeilMonths(t, n, utc);
        case FWTimeUnit::Week:
            return FWTimeCeilWeeks(t, n, utc);
        case FWTimeUnit::Day:
            return CeilBy(t, SecondsPerDay * n, utc);
        case FWTimeUnit::Hour:
            return CeilBy(t, SecondsPerHour * n, utc);
        case FWTimeUnit::Minute:
            return FWTimeCeilMinutes(t, n, utc);
        case FWTimeUnit::Second:
            return FWTimeCeilSeconds(t, n, utc);
    }
    ThrowBadUnit();
}

FWTime FWFileTimeFromFileTime(int64_t fileTime) {
    const FWTime t = fileTime / FileTimeUnitsPerSecond - FileTimeEpochSeconds;
    return FWTimeInRange(t) ? t : 0;
}

namespace {

// 1980-01-01 and 2108-01-01, 00:00:00 UTC.
constexpr FWTime DosFirstUtc = 315532800;
constexpr FWTime DosEndUtc = 4354819200;

// The UTC date-time of a time within the DOS years, by arithmetic: a name is dated this way for
// every file of a run, and the system's breakdown takes a lock and reads the zone each time.
uint32_t UtcDosDateTime(FWTime t) {
    const int64_t days = t / SecondsPerDay;
    const int64_t seconds = t % SecondsPerDay;
    // Civil date from days since 1970-01-01 (eras of 400 years starting on March 1st).
    const int64_t shifted = days + 719468;
    const int64_t era = shifted / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return static_cast<uint32_t>(year - DosBaseYear) << DosYearShift |
           static_cast<uint32_t>(month) << DosMonthShift | static_cast<uint32_t>(day) << DosDayShift |
           static_cast<uint32_t>(seconds / 3600) << DosHourShift |
           static_cast<uint32_t>(seconds / 60 % 60) << DosMinuteShift |
           static_cast<uint32_t>(seconds % 60 / 2);
}

// Days from 1970-01-01 to the civil date; month 1..12, any day (it counts on linearly).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The UTC time of the fields as timegm normalises them (month 0 is December of the year before,
// day 0 the last of the month before, hour 24 the next day, and so on).
FWTime UtcTimeOfDosDateTime(uint32_t dosDateTime) {
    const int64_t monthIndex = static_cast<int64_t>((dosDateTime >> DosMonthShift) & DosMonthMask) - 1;
    const int64_t year = static_cast<int64_t>(dosDateTime >> DosYearShift) + DosBaseYear +
                         (monthIndex < 0 ? -1 : monthIndex / 12);
    const int64_t month = (monthIndex % 12 + 12) % 12 + 1;
    const int64_t days =
        DaysFromCivil(year, month, static_cast<int64_t>((dosDateTime >> DosDayShift) & DosDayMask));
    return days * SecondsPerDay + static_cast<int64_t>((dosDateTime >> DosHourShift) & DosHourMask) * 3600 +
           static_cast<int64_t>((dosDateTime >> DosMinuteShift) & DosMinuteMask) * 60 +
           static_cast<int64_t>(dosDateTime & DosHalfSecondMask) * 2;
}

}  // namespace

uint32_t FWFileTimeToDosDateTime(FWTime t, bool gmt) {
    if (gmt) {
        if (t < DosFirstUtc) {
            return FWDosDateTimeMin;
        }
        return t >= DosEndUtc ? FWDosDateTimeMax : UtcDosDateTime(t);
    }
    struct tm tm {};
    FWTimeToTm(tm, t, gmt);
    // A time that cannot be broken down reads year 1899 and clamps low.
    const int64_t year = tm.tm_year + TmBaseYear;
    if (year < DosBaseYear) {
        return FWDosDateTimeMin;
    }
    if (year > DosLastYear) {
        return FWDosDateTimeMax;
    }
    return static_cast<uint32_t>(year - DosBaseYear) << DosYearShift |
           static_cast<uint32_t>(tm.tm_mon + 1) << DosMonthShift |
           static_cast<uint32_t>(tm.tm_mday) << DosDayShift |
           static_cast<uint32_t>(tm.tm_hour) << DosHourShift |
           static_cast<uint32_t>(tm.tm_min) << DosMinuteShift | static_cast<uint32_t>(tm.tm_sec / 2);
}

FWTime FWFileTimeFromDosDateTime(uint32_t dosDateTime, bool gmt) {
    if (gmt) {
        // Every DOS date-time lies after 1970, so the result is never negative.
        return UtcTimeOfDosDateTime(dosDateTime);
    }
    struct tm tm {};
    tm.tm_year = static_cast<int>((dosDateTime >> DosYearShift) + DosBaseYear - TmBaseYear);
    tm.tm_mon = static_cast<int>((dosDateTime >> DosMonthShift) & DosMonthMask) - 1;
    tm.tm_mday = static_cast<int>((dosDateTime >> DosDayShift) & DosDayMask);
    tm.tm_hour = static_cast<int>((dosDateTime >> DosHourShift) & DosHourMask);
    tm.tm_min = static_cast<int>((dosDateTime >> DosMinuteShift) & DosMinuteMask);
    tm.tm_sec = static_cast<int>(dosDateTime & DosHalfSecondMask) * 2;
    return FWTimeFromTm(tm, gmt);
}
