// Date-times: signed 64-bit seconds since 1970-01-01 00:00:00 UTC, and the calendar arithmetic
// over them. Every function that can work in UTC or in local time takes the utc flag last; with
// it clear the arithmetic is done on local wall-clock seconds, so adding a day keeps the
// wall-clock hour and the start of a day is local midnight.
#pragma once

#include <cstdint>
#include <ctime>

using FWTime = int64_t;  // seconds since 1970 UTC

// 2107-12-31 23:59:59 UTC, the last DOS date-time; stands for never and for no limit.
// Supported times are 0 to FWTimeMax - 1.
constexpr FWTime FWTimeMax = 4354819199;

// The DOS date-times of 1980-01-01 00:00:00 and 2107-12-31 23:59:58, where conversions clamp.
constexpr uint32_t FWDosDateTimeMin = 0x00210000;
constexpr uint32_t FWDosDateTimeMax = 0xFF9FBF7D;

enum class FWTimeUnit : int {
    Year = 0,
    Month = 1,
    Week = 2,
    Day = 3,
    Hour = 4,
    Minute = 5,
    Second = 6,
};

// True for a supported time, 0 to FWTimeMax - 1.
bool FWTimeInRange(FWTime t);

// Reads the system's time zone (TZ, else the system setting) and stores its standard bias.
// Runs once at start-up; call it again after changing TZ.
void FWTimeInit();
// The zone's standard offset in seconds west of UTC (-3600 for Central Europe).
int32_t FWTimeGetBias();
// The current UTC time in milliseconds since 1970.
int64_t FWTimeNowMs();

// Breaks t down in UTC or local time; a time before 1970 leaves every field at -1.
struct tm& FWTimeToTm(struct tm& tm, FWTime t, bool utc);
// Composes the fields (normalised and written back into tm), or -1 before 1970.
FWTime FWTimeFromTm(struct tm& tm, bool utc);
// Local wall-clock seconds: the local date and time read as if it were UTC. False only for a time
// before 1970 or after FWTimeMax. Every value of wall is a reading: west of UTC the first hours
// after 1970 read negative, east of it the last supported hours read past FWTimeMax.
bool FWTimeToWall(FWTime t, FWTime& wall);
// The time whose local wall-clock reading is wall (negative readings included), or -1 when that
// time lies outside the supported range.
FWTime FWTimeFromWall(FWTime wall);
// The local zone's offset now (local minus UTC), with which the system turns a wall-clock volume
// time into UTC; 0 when unknown.
int64_t FWTimeOffsetNow();

FWTime FWTimeAddSeconds(FWTime t, int64_t seconds, bool utc);
FWTime FWTimeAddMinutes(FWTime t, int32_t n, bool utc);
FWTime FWTimeAddHours(FWTime t, int32_t n, bool utc);
FWTime FWTimeAddDays(FWTime t, int32_t n, bool utc);
FWTime FWTimeAddWeeks(FWTime t, int32_t n, bool utc);
// The same day of month and time of day n calendar months away; an overflowing day carries
// into the next month (31 January + 1 month is 3 March).
FWTime FWTimeAddMonths(FWTime t, int32_t n, bool utc);
// b - a, truncated to its low 32 bits; with utc clear the difference of the wall-clock readings.
int32_t FWTimeDiffSeconds(FWTime a, FWTime b, bool utc);
// Whole calendar months from a to b, negative when b lies before a.
int32_t FWTimeMonthsBetween(FWTime a, FWTime b, bool utc);

// Start of the period of n units that holds t. Seconds to days count periods from 1970, weeks
// start on Sunday 00:00, months count from January of year 0 (n = 3 gives quarters).
// A zero period of seconds, minutes, hours, days or weeks raises FWEInternal.
FWTime FWTimeFloorSeconds(FWTime t, uint32_t n, bool utc);
FWTime FWTimeFloorMinutes(FWTime t, uint32_t n, bool utc);
FWTime FWTimeFloorHours(FWTime t, uint32_t n, bool utc);
FWTime FWTimeFloorDays(FWTime t, uint32_t n, bool utc);
FWTime FWTimeFloorWeeks(FWTime t, uint32_t n, bool utc);
FWTime FWTimeFloorMonths(FWTime t, uint32_t n, bool utc);

// t when it starts such a period, else the start of the next one.
FWTime FWTimeCeilSeconds(FWTime t, uint32_t n, bool utc);
FWTime FWTimeCeilMinutes(FWTime t, uint32_t n, bool utc);
FWTime FWTimeCeilWeeks(FWTime t, uint32_t n, bool utc);
FWTime FWTimeCeilMonths(FWTime t, uint32_t n, bool utc);
FWTime FWTimeCeilYears(FWTime t, uint32_t n, bool utc);

// By unit; a unit outside Year..Second raises FWEInternal ("Time Unit").
FWTime FWTimeAdd(FWTime t, FWTimeUnit unit, int32_t n, bool utc);
FWTime FWTimeFloor(FWTime t, FWTimeUnit unit, uint32_t n, bool utc);
FWTime FWTimeCeil(FWTime t, FWTimeUnit unit, uint32_t n, bool utc);

// A Windows file time (100-ns units since 1601-01-01 UTC) as seconds since 1970, truncated;
// 0 outside 0 .. FWTimeMax - 1.
FWTime FWFileTimeFromFileTime(int64_t fileTime);
// The DOS date-time of t in UTC (gmt) or local time; odd seconds drop to the even one below,
// years before 1980 give FWDosDateTimeMin and 2108 onwards FWDosDateTimeMax.
uint32_t FWFileTimeToDosDateTime(FWTime t, bool gmt);
FWTime FWFileTimeFromDosDateTime(uint32_t dosDateTime, bool gmt);
