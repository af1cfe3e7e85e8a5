// The schedule of a task: next run times of Interval and Time-Of-Day tasks under fixed zones and
// chosen clock times, the display texts of tasks and entries, and the look-ups by TempID.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "ArchiveEnums.h"
#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWBaseType.h"
#include "FWStringConverter.h"
#include "FWTime.h"
#include "archive_clock_fixture.h"
#include "archive_rule_fixtures.h"
#include "fw_temp_tree.h"

namespace {

// Registering at namespace scope makes gtest run the environment's SetUp before any test here; the
// returned pointer is not read again in this file.
const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// The text LocalText gives for FWTimeMax, and so the expected next time of every case that never
// runs.
const char* const kNever = "never";
const char* const kBerlin = TestZoneBerlin;
const char* const kNewYork = TestZoneNewYork;
const char* const kLosAngeles = TestZoneLosAngeles;
const char* const kUtc = "UTC";
const char* const kTokyo = "Asia/Tokyo";
// The case holds in every zone: its times are local readings without an offset.
const char* const kEveryZone = nullptr;
// A kEveryZone case runs once for each zone listed here, east and west of UTC and in it; a case
// with its own zone runs only in the pass for kUtc, and even then in its own zone.
const char* const kZonesOfEveryZoneCases[] = {kUtc, kBerlin, kTokyo, kNewYork, kLosAngeles};

// "2024-03-31 10:00:00 +0200" as seconds since 1970: the offset says which instant is meant, so
// readings that occur twice or never are unambiguous. Without an offset, the reading in the
// current zone (for times that are no change of daylight saving time).
FWTime At(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offset = 0;
    char sign = '+';
    // sscanf counts the converted fields: 6 for a bare reading, 8 when a sign and offset follow.
    // The space before %c skips the blank, so the sign itself is read, and "+0200" yields sign '+'
    // and offset 200.
    const int fields = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d %c%d", &year, &month, &day, &hour,
                                   &minute, &second, &sign, &offset);
    // A bare reading goes through mktime in the zone ScopedTimeZone has set. A tm_isdst of -1 lets
    // mktime decide whether daylight saving time applies, which is why readings inside a change
    // are given with an offset instead.
    if (fields == 6) {
        struct tm local {};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        return static_cast<FWTime>(::mktime(&local));
    }
    // Any count other than 6 or 8 fails the test, but a value is still built from the fields that
    // were read.
    EXPECT_EQ(fields, 8) << text;
    // The offset is read as a decimal hhmm: 200 gives 2 * 3600 + 0 * 60 = 7200 seconds, and
    // "-0500" gives 500 with sign '-', so -18000.
    const int64_t offsetSeconds = (offset / 100 * 3600 + offset % 100 * 60) * (sign == '-' ? -1 : 1);
    // The day count from DaysFromCivil is scaled to seconds and the offset subtracted, so 10:00 at
    // +0200 and 08:00 at +0000 give the same instant.
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
}

// The local reading of t with its offset (or without, for a case of every zone), as the C
// library gives it; "never" for FWTimeMax.
std::string LocalText(FWTime t, bool withOffset = true) {
    // Mapping FWTimeMax to the same text as kNever lets the cases compare every result as a
    // string.
    if (t == FWTimeMax) {
        return kNever;
    }
    const time_t moment = static_cast<time_t>(t);
    struct tm local {};
    ::localtime_r(&moment, &local);
    char buffer[64];
    // %z appends the offset, such as +0100. Without it only the clock reading is left, which lets
    // a kEveryZone case expect one text in all five zones.
    std::strftime(buffer, sizeof buffer, withOffset ? "%Y-%m-%d %H:%M:%S %z" : "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

// One row of the schedule table: the task's settings as TaskOf hands them to the setters, the
// entry's last run, the moment asked about, and the expected answer.
struct ScheduleCase {
    const char* name;
    const char* zone;
    ArchiveScanMode mode;
    // Seconds between runs of an Interval task; 0 and negative values are expected to give no next
    // run.
    int interval;
    // Week-day bit mask with bit 0 for Sunday, as the "Sundays only" case with 1 shows; 128, the
    // bit above Saturday, names no day.
    int days;
    // Seconds after local midnight.
    int timeOfDay;
    // With retry, the expected next run is the earliest run time after the last run, even days
    // back. Without retry, missed run times of earlier days are dropped, and only today's run time
    // can still be due.
    bool retry;
    bool enabled;
    const char* last;  // nullptr: never run
    const char* now;
    const char* next;  // local reading with offset, or "never"
    // Expected result of next <= now.
    bool due;
};

constexpr ArchiveScanMode kInterval = ArchiveScanMode::Interval;
constexpr ArchiveScanMode kTimeOfDay = ArchiveScanMode::TimeOfDay;
constexpr ArchiveScanMode kOnRequest = ArchiveScanMode::OnRequest;
// 62 sets bits 1 to 5, Monday to Friday; 127 sets all seven day bits; 8 is bit 3, Wednesday.
constexpr int kMondayToFriday = 62;
constexpr int kEveryDay = 127;
constexpr int kWednesday = 8;
// Times of day in seconds after midnight: k0200 is 2 * 3600, k0230 is 2.5 * 3600, and k2200 is 22
// * 3600.
constexpr int k0200 = 7200;
constexpr int k0230 = 9000;
constexpr int k1000 = 36000;
constexpr int k2200 = 79200;

// A never-run entry behaves as if last run at time 0. An Interval task then expects time 0 plus
// its interval of 3600 s, which Berlin reads as 02:00 +0100. A Time-Of-Day task with retry expects
// its first run time after time 0 in the case's zone: in Tokyo, where time 0 reads 09:00, that
// day's 02:00 is passed over for the next week day's.
const ScheduleCase kScheduleCases[] = {
    // Interval tasks.
    {"interval, never run: due at once", kBerlin, kInterval, 3600, 0, 0, false, true, nullptr,
     "2024-01-15 09:00:00 +0100", "1970-01-01 02:00:00 +0100", true},
    {"interval, a second before the hour is up: not due", kEveryZone, kInterval, 3600, 0, 0, false, true,
     "2024-01-15 10:00:00", "2024-01-15 10:59:59", "2024-01-15 11:00:00", false},
    {"interval, the hour is up: due", kEveryZone, kInterval, 3600, 0, 0, false, true, "2024-01-15 10:00:00",
     "2024-01-15 11:00:00", "2024-01-15 11:00:00", true},
    {"interval across a change of daylight saving time counts elapsed seconds", kBerlin, kInterval, 3600, 0,
     0, false, true, "2024-03-31 01:30:00 +0100", "2024-03-31 03:00:00 +0200", "2024-03-31 03:30:00 +0200",
     false},
    {"interval 0: never", kEveryZone, kInterval, 0, 0, 0, false, true, "2024-01-15 10:00:00",
     "2024-01-16 10:00:00", kNever, false},
    {"negative interval: never", kEveryZone, kInterval, -60, 0, 0, false, true, "2024-01-15 10:00:00",
     "2024-01-16 10:00:00", kNever, false},
    {"on request: never", kEveryZone, kOnRequest, 3600, kEveryDay, k0200, false, true, nullptr,
     "2024-01-15 10:00:00", kNever, false},
    {"disabled interval task, never run: never", kEveryZone, kInterval, 3600, 0, 0, false, false, nullptr,
     "2024-01-15 10:00:00", kNever, false},

    // Time of day on chosen week days.
    {"Monday to Friday after Friday's run: Monday at 02:00", kEveryZone, kTimeOfDay, 0, kMondayToFriday,
     k0200, false, true, "2024-01-12 02:00:05", "2024-01-13 10:00:00", "2024-01-15 02:00:00", false},
    {"Monday to Friday, Monday 09:00: due since 02:00", kEveryZone, kTimeOfDay, 0, kMondayToFriday, k0200,
     false, true, "2024-01-12 02:00:05", "2024-01-15 09:00:00", "2024-01-15 02:00:00", true},
    {"a run time missed earlier today is due without retry", kEveryZone, kTimeOfDay, 0, kMondayToFriday,
     k0200, false, true, "2024-01-11 02:00:05", "2024-01-12 09:00:00", "2024-01-12 02:00:00", true},
    {"before today's run time: not yet", kEveryZone, kTimeOfDay, 0, kMondayToFriday, k0200, false, true,
     "2024-01-11 02:00:05", "2024-01-12 01:59:59", "2024-01-12 02:00:00", false},
    {"right after today's run: the next week day", kEveryZone, kTimeOfDay, 0, kMondayToFriday, k0200, false,
     true, "2024-01-12 02:00:05", "2024-01-12 02:00:10", "2024-01-15 02:00:00", false},
    {"Sundays only", kEveryZone, kTimeOfDay, 0, 1, k0200, false, true, "2024-01-15 02:00:05",
     "2024-01-16 10:00:00", "2024-01-21 02:00:00", false},
    {"never run, without retry: today's run time", kEveryZone, kTimeOfDay, 0, kMondayToFriday, k0200, false,
     true, nullptr, "2024-01-15 09:00:00", "2024-01-15 02:00:00", true},
    {"never run, with retry: due at once", kBerlin, kTimeOfDay, 0, kMondayToFriday, k0200, true, true,
     nullptr, "2024-01-15 09:00:00 +0100", "1970-01-01 02:00:00 +0100", true},
    // West of UTC, 1970 begins on the evening of the last day of 1969.
    {"New York, never run, with retry: due at once", kNewYork, kTimeOfDay, 0, kMondayToFriday, k0200, true,
     true, nullptr, "2024-01-15 09:00:00 -0500", "1970-01-01 02:00:00 -0500", true},
    {"Los Angeles, never run, with retry: due at once", kLosAngeles, kTimeOfDay, 0, kMondayToFriday, k0200,
     true, true, nullptr, "2024-01-15 09:00:00 -0800", "1970-01-01 02:00:00 -0800", true},
    {"UTC, never run, with retry: due at once", kUtc, kTimeOfDay, 0, kMondayToFriday, k0200, true, true,
     nullptr, "2024-01-15 09:00:00 +0000", "1970-01-01 02:00:00 +0000", true},
    {"Tokyo, never run, with retry: Thursday's run time lies before 1970, Friday's", kTokyo, kTimeOfDay, 0,
     kMondayToFriday, k0200, true, true, nullptr, "2024-01-15 09:00:00 +0900", "1970-01-02 02:00:00 +0900",
     true},
    {"New York, never run, with retry, Wednesdays at 22:00: the last evening of 1969", kNewYork, kTimeOfDay,
     0, kWednesday, k2200, true, true, nullptr, "2024-01-15 09:00:00 -0500", "1969-12-31 22:00:00 -0500",
     true},
    {"New York, interval, never run: due at once", kNewYork, kInterval, 3600, 0, 0, false, true, nullptr,
     "2024-01-15 09:00:00 -0500", "1969-12-31 20:00:00 -0500", true},

    // Missed runs with the machine off for days.
    {"off from Wednesday noon to Saturday, no retry: Monday", kEveryZone, kTimeOfDay, 0, kMondayToFriday,
     k0200, false, true, "2024-01-10 02:00:05", "2024-01-13 10:00:00", "2024-01-15 02:00:00", false},
    {"off from Wednesday noon to Saturday, retry: Thursday, due at once", kEveryZone, kTimeOfDay, 0,
     kMondayToFriday, k0200, true, true, "2024-01-10 02:00:05", "2024-01-13 10:00:00", "2024-01-11 02:00:00",
     true},
    {"off from Friday to Wednesday, no retry: only Wednesday's run, due", kEveryZone, kTimeOfDay, 0,
     kMondayToFriday, k0200, false, true, "2024-01-12 02:00:05", "2024-01-17 10:00:00", "2024-01-17 02:00:00",
     true},
    {"off from Friday to Wednesday 01:00, no retry: Wednesday's run, not yet", kEveryZone, kTimeOfDay, 0,
     kMondayToFriday, k0200, false, true, "2024-01-12 02:00:05", "2024-01-17 01:00:00", "2024-01-17 02:00:00",
     false},
    {"off from Friday to Wednesday, retry: Monday, due at once", kEveryZone, kTimeOfDay, 0, kMondayToFriday,
     k0200, true, true, "2024-01-12 02:00:05", "2024-01-17 10:00:00", "2024-01-15 02:00:00", true},

    // Masks without a day, and a disabled task.
    {"a week-day mask with no day: never", kEveryZone, kTimeOfDay, 0, 0, k0200, true, true, nullptr,
     "2024-01-15 09:00:00", kNever, false},
    {"only the bit above Saturday: never", kEveryZone, kTimeOfDay, 0, 128, k0200, true, true, nullptr,
     "2024-01-15 09:00:00", kNever, false},
    {"disabled time-of-day task: never", kEveryZone, kTimeOfDay, 0, kEveryDay, k0200, true, false,
     "2024-01-10 02:00:05", "2024-01-15 09:00:00", kNever, false},

    // Changes of daylight saving time: the run keeps its clock time.
    {"clocks forward: 10:00 stays 10:00", kBerlin, kTimeOfDay, 0, kEveryDay, k1000, false, true,
     "2024-03-30 10:00:05 +0100", "2024-03-30 12:00:00 +0100", "2024-03-31 10:00:00 +0200", false},
    {"the day after clocks forward: 10:00", kBerlin, kTimeOfDay, 0, kEveryDay, k1000, false, true,
     "2024-03-31 10:00:05 +0200", "2024-03-31 11:00:00 +0200", "2024-04-01 10:00:00 +0200", false},
    {"a run time in the skipped hour runs as far past the change", kBerlin, kTimeOfDay, 0, kEveryDay, k0230,
     false, true, "2024-03-30 02:30:05 +0100", "2024-03-30 12:00:00 +0100", "2024-03-31 03:30:00 +0200",
     false},
    {"and keeps its clock time the day after", kBerlin, kTimeOfDay, 0, kEveryDay, k0230, false, true,
     "2024-03-31 03:30:05 +0200", "2024-03-31 12:00:00 +0200", "2024-04-01 02:30:00 +0200", false},
    {"clocks back: 10:00 stays 10:00", kBerlin, kTimeOfDay, 0, kEveryDay, k1000, false, true,
     "2024-10-26 10:00:05 +0200", "2024-10-26 12:00:00 +0200", "2024-10-27 10:00:00 +0100", false},
    {"a repeated hour runs at its first pass", kBerlin, kTimeOfDay, 0, kEveryDay, k0230, false, true,
     "2024-10-26 02:30:05 +0200", "2024-10-26 12:00:00 +0200", "2024-10-27 02:30:00 +0200", false},
    {"and not again at its second pass", kBerlin, kTimeOfDay, 0, kEveryDay, k0230, false, true,
     "2024-10-27 02:30:05 +0200", "2024-10-27 02:45:00 +0100", "2024-10-28 02:30:00 +0100", false},
    {"retry across clocks forward: the first missed day", kBerlin, kTimeOfDay, 0, kEveryDay, k1000, true,
     true, "2024-03-29 10:00:05 +0100", "2024-04-01 12:00:00 +0200", "2024-03-30 10:00:00 +0100", true},
    {"New York, clocks forward: 22:00 stays 22:00", kNewYork, kTimeOfDay, 0, kEveryDay, k2200, false, true,
     "2024-03-09 22:00:05 -0500", "2024-03-10 12:00:00 -0400", "2024-03-10 22:00:00 -0400", false},
    {"New York, clocks back: 22:00 stays 22:00", kNewYork, kTimeOfDay, 0, kEveryDay, k2200, false, true,
     "2024-11-02 22:00:05 -0400", "2024-11-03 12:00:00 -0500", "2024-11-03 22:00:00 -0500", false},
    {"New York, Monday to Friday over the change weekend: Monday 02:00", kNewYork, kTimeOfDay, 0,
     kMondayToFriday, k0200, false, true, "2024-11-01 02:00:05 -0400", "2024-11-02 10:00:00 -0400",
     "2024-11-04 02:00:00 -0500", false},
    {"New York, Monday 09:00 after the change weekend: due", kNewYork, kTimeOfDay, 0, kMondayToFriday, k0200,
     false, true, "2024-11-01 02:00:05 -0400", "2024-11-04 09:00:00 -0500", "2024-11-04 02:00:00 -0500",
     true},
};

// Every scheduling member is set, so none of them is null here; the fallbacks for null members are
// tested in NullMembersTakeTheirFallbacks.
std::unique_ptr<ArchiveRuleGroup> TaskOf(const ScheduleCase& c) {
    auto task = std::make_unique<ArchiveRuleGroup>();
    task->SetScanMode(c.mode);
    task->SetScanInterval(c.interval);
    task->SetScanDays(c.days);
    task->SetScanTimeOfDay(c.timeOfDay);
    task->SetScanRetry(c.retry);
    task->SetEnabled(c.enabled);
    return task;
}

// Every case in its own zone; the cases of every zone east and west of UTC, and in it.
TEST(Schedule, NextRunTimesOfIntervalAndTimeOfDayTasks) {
    for (const ScheduleCase& c : kScheduleCases) {
        // kEveryZone is nullptr, so a pointer comparison tells the two kinds of case apart.
        const bool everyZone = c.zone == kEveryZone;
        for (const char* zoneName : kZonesOfEveryZoneCases) {
            // Skipping every pass but the kUtc one makes a zone-bound case run exactly once.
            if (!everyZone && zoneName != kUtc) {
                continue;
            }
            const char* caseZone = everyZone ? zoneName : c.zone;
            SCOPED_TRACE(std::string(c.name) + " in " + caseZone);
            // The zone must be in place before At and LocalText run, since both read the process
            // zone; this object lives for the one iteration only.
            ScopedTimeZone zone(caseZone);
            const std::unique_ptr<ArchiveRuleGroup> task = TaskOf(c);
            // An entry whose time stamp is never set stands for a task that has never run.
            ArchiveRuleProxy entry;
            if (c.last != nullptr) {
                entry.SetTimeStamp(At(c.last));
            }
            const FWTime now = At(c.now);
            const FWTime next = task->GetNextRunTime(entry, now);
            // Zone-bound cases compare with the offset, so the two passes of a repeated hour read
            // apart; kEveryZone cases compare the bare reading.
            EXPECT_EQ(LocalText(next, !everyZone), c.next);
            // Due means next <= now, so a run time equal to now counts as due, as the "hour is up"
            // case expects.
            EXPECT_EQ(next <= now, c.due);
        }
    }
}

// Run after run for a year of days, each run a few seconds after its time: every next run time is
// the next day's clock time (an hour later only inside a skipped hour).
TEST(Schedule, EveryDayOfAYearKeepsTheClockTime) {
    struct Zone {
        const char* zone;
        const char* start;
    };
    // Each zone starts at local noon, so 02:30 and 10:00 first come the next day and 22:00 the
    // same evening. The 366 days then span both changes of daylight saving time in each zone.
    const Zone zones[] = {{kBerlin, "2024-01-01 12:00:00 +0100"},
                          {kNewYork, "2024-01-01 12:00:00 -0500"},
                          {kLosAngeles, "2024-01-01 12:00:00 -0800"}};
    for (const Zone& z : zones) {
        // 02:30 falls in the skipped hour of the spring change in all three zones, while 10:00 and
        // 22:00 lie outside either change.
        for (const int timeOfDay : {k0230, k1000, k2200}) {
            SCOPED_TRACE(std::string(z.zone) + " " + std::to_string(timeOfDay));
            ScopedTimeZone zone(z.zone);
            ArchiveRuleGroup task;
            task.SetScanMode(ArchiveScanMode::TimeOfDay);
            task.SetScanTimeOfDay(timeOfDay);
            ArchiveRuleProxy entry;
            entry.SetTimeStamp(At(z.start));
            int64_t previousDay = -1;
            int skippedHours = 0;
            for (int day = 0; day < 366; ++day) {
                // One minute past the last run, so the run just recorded is not due again and the
                // task must look ahead.
                const FWTime now = entry.GetTimeStamp().GetValue() + 60;
                const FWTime next = task.GetNextRunTime(entry, now);
                // ASSERT returns from the whole test body, so a task that stops running ends the
                // test instead of stepping on from FWTimeMax.
                ASSERT_LT(next, FWTimeMax);
                const time_t moment = static_cast<time_t>(next);
                struct tm local {};
                ::localtime_r(&moment, &local);
                // The local clock reading of the next run, in seconds after midnight, comparable
                // with timeOfDay.
                const int clock = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
                if (clock != timeOfDay) {
                    // Only a run time that the clocks skip may move, by the hour skipped.
                    EXPECT_EQ(clock, timeOfDay + 3600) << LocalText(next);
                    ++skippedHours;
                }
                // Consecutive runs must fall on consecutive local days: no day is skipped at the
                // spring change, and none runs twice in the repeated hour of the autumn change.
                const int64_t localDay = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
                if (previousDay >= 0) {
                    EXPECT_EQ(localDay, previousDay + 1) << LocalText(next);
                }
                previousDay = localDay;
                // Each run is recorded five seconds after its time and fed into the next step, so
                // any drift carries forward through the year.
                entry.SetTimeStamp(next + 5);
            }
            // Exactly one day a year has its 02:30 skipped in each zone; the other times never
            // move.
            EXPECT_EQ(skippedHours, timeOfDay == k0230 ? 1 : 0);
        }
    }
}

TEST(Schedule, NullMembersTakeTheirFallbacks) {
    ScopedTimeZone zone(kBerlin);
    const FWTime now = At("2024-01-15 09:00:00 +0100");
    ArchiveRuleProxy entry;
    // The last run was Sunday 02:00:05 and now is Monday 09:00, so a task that keeps its schedule
    // has Monday's 02:00 due.
    entry.SetTimeStamp(At("2024-01-14 02:00:05 +0100"));

    ArchiveRuleGroup nullMode;
    // A default-constructed FWVariable is null: with no mode, the task is neither scheduled nor
    // ever due.
    nullMode.SetScanMode(FWVariable<ArchiveScanMode>());
    EXPECT_EQ(nullMode.GetNextRunTime(entry, now), FWTimeMax);
    EXPECT_FALSE(nullMode.IsScheduled());

    ArchiveRuleGroup nullInterval;
    // Only the interval is nulled, and the other members keep what a new group has; the null
    // interval is expected to give no run.
    nullInterval.SetScanInterval(FWInteger());
    EXPECT_EQ(nullInterval.GetNextRunTime(entry, now), FWTimeMax);

    ArchiveRuleGroup nullDays;
    nullDays.SetScanMode(ArchiveScanMode::TimeOfDay);
    // A null week-day mask behaves like a mask with no day.
    nullDays.SetScanDays(FWInteger());
    EXPECT_EQ(nullDays.GetNextRunTime(entry, now), FWTimeMax);

    // A null time of day is 02:00, a null retry is off, a null Enabled is enabled.
    ArchiveRuleGroup nulls;
    nulls.SetScanMode(ArchiveScanMode::TimeOfDay);
    nulls.SetScanTimeOfDay(FWInteger());
    nulls.SetScanRetry(FWBoolean());
    nulls.SetEnabled(FWBoolean());
    EXPECT_TRUE(nulls.IsScheduled());
    // The 02:00 fallback with retry off puts the next run at Monday's 02:00, read with the winter
    // offset.
    EXPECT_EQ(LocalText(nulls.GetNextRunTime(entry, now)), "2024-01-15 02:00:00 +0100");
}

TEST(TaskDisplay, NameAndScheduleOrDisabled) {
    struct Case {
        ArchiveScanMode mode;
        int interval;
        int timeOfDay;
        bool enabled;
        const char* text;
    };
    // Interval texts use the largest of h, min and sec that divides the interval evenly, as 3600,
    // 7200, 120 and 90 show. A Time-Of-Day text shows hh:mm:ss, 81045 being 22 * 3600 + 30 * 60 +
    // 45. Disabled replaces the schedule whatever the mode.
    const Case cases[] = {
        {ArchiveScanMode::Interval, 3600, 7200, true, "Backup - Interval (1 h)"},
        {ArchiveScanMode::Interval, 90, 7200, true, "Backup - Interval (90 sec)"},
        {ArchiveScanMode::Interval, 120, 7200, true, "Backup - Interval (2 min)"},
        {ArchiveScanMode::Interval, 7200, 7200, true, "Backup - Interval (2 h)"},
        {ArchiveScanMode::TimeOfDay, 3600, 7200, true, "Backup - Time-Of-Day (02:00:00)"},
        {ArchiveScanMode::TimeOfDay, 3600, 81045, true, "Backup - Time-Of-Day (22:30:45)"},
        {ArchiveScanMode::OnRequest, 3600, 7200, true, "Backup - On Request"},
        {ArchiveScanMode::TimeOfDay, 3600, 7200, false, "Backup - Disabled"},
    };
    for (const Case& c : cases) {
        // No name is set, and the expected texts show such a group as Backup.
        ArchiveRuleGroup task;
        task.SetScanMode(c.mode);
        task.SetScanInterval(c.interval);
        task.SetScanTimeOfDay(c.timeOfDay);
        task.SetEnabled(c.enabled);
        EXPECT_EQ(task.GetDisplayText(), c.text);
    }
    ArchiveRuleGroup nullTime;
    nullTime.SetName("Nightly");
    nullTime.SetScanMode(ArchiveScanMode::TimeOfDay);
    nullTime.SetScanTimeOfDay(FWInteger());
    // The null time of day shows the same 02:00 fallback the schedule uses.
    EXPECT_EQ(nullTime.GetDisplayText(), "Nightly - Time-Of-Day (02:00:00)");
}

TEST(EntryDisplay, TheTimePartShrinksWithTheAgeOfTheLastRun) {
    ScopedTimeZone zone(kBerlin);
    const FWStringConverter& local = FWStringConverter::Local();
    // Monday 1 April 2024, the day after clocks went forward: Sunday had 23 hours.
    ScopedClock clock(At("2024-04-01 12:00:00 +0200"));

    ArchiveRuleProxy entry;
    entry.SetName("Docs");
    // With no time stamp and no status set, the entry shows Unknown.
    EXPECT_EQ(entry.GetDisplayText(), "Docs - Unknown");

    struct Case {
        const char* stamp;
        ArchiveRuleStatus status;
        std::string text;
    };
    // The locale's short week-day names, indexed with Sunday as 0 in the cases below.
    const std::vector<std::string>& weekdays = local.GetShortWeekdayNames();
    // Stamps of today show only the time, even one later than now; earlier stamps up to six days
    // back show the short week-day name and the time.
    const Case cases[] = {
        {"2024-04-01 08:15:30 +0200", ArchiveRuleStatus::Success, "Docs - Success (08:15:30)"},
        {"2024-04-01 23:59:59 +0200", ArchiveRuleStatus::Failure, "Docs - Failure (23:59:59)"},
        {"2024-03-31 12:00:00 +0200", ArchiveRuleStatus::Success,
         "Docs - Success (" + weekdays[0] + " 12:00:00)"},
        {"2024-03-29 10:00:00 +0100", ArchiveRuleStatus::UserInterrupt,
         "Docs - User Interrupt (" + weekdays[5] + " 10:00:00)"},
        {"2024-03-26 10:00:00 +0100", ArchiveRuleStatus::Disabled,
         "Docs - Disabled (" + weekdays[2] + " 10:00:00)"},
        // Later than today counts as the weekday form too.
        {"2024-04-03 10:00:00 +0200", ArchiveRuleStatus::Success,
         "Docs - Success (" + weekdays[3] + " 10:00:00)"},
    };
    for (const Case& c : cases) {
        entry.SetTimeStamp(At(c.stamp));
        entry.SetStatus(c.status);
        // The cases share one entry, so the stamp in the message tells which one failed.
        EXPECT_EQ(entry.GetDisplayText(), c.text) << c.stamp;
    }
    // Seven days and more: the locale's full date and time.
    const FWTime old = At("2024-03-25 10:00:00 +0100");
    entry.SetTimeStamp(old);
    entry.SetStatus(ArchiveRuleStatus::Success);
    EXPECT_EQ(entry.GetDisplayText(),
              "Docs - Success (" + local.FormatDateTime(old, local.GetDateTimeFormat(), false) + ")");
}

TEST(Lookups, TasksAndEntriesAreFoundByTempIDNullsIncluded) {
    ArchiveProfile profile;
    for (int i = 0; i < 3; ++i) {
        // Three groups, none of them given a TempID yet.
        profile.GetRuleGroups().push_back(std::make_unique<ArchiveRuleGroup>());
    }
    auto task = profile.GetRuleGroups().begin();
    ArchiveRuleGroup* first = task->get();
    ArchiveRuleGroup* second = (++task)->get();
    ArchiveRuleGroup* third = (++task)->get();
    first->SetTempID(7u);
    third->SetTempID(9u);
    EXPECT_EQ(profile.FindRuleGroup(9u), third);
    // A null key matches the first group whose TempID is null: here the second, since the first
    // now has 7.
    EXPECT_EQ(profile.FindRuleGroup(FWUnsigned()), second);
    // A key that no group has gives nullptr.
    EXPECT_EQ(profile.FindRuleGroup(8u), nullptr);

    for (int i = 0; i < 2; ++i) {
        second->GetRuleProxies().push_back(std::make_unique<ArchiveRuleProxy>());
    }
    ArchiveRuleProxy* a = second->GetRuleProxies().front().get();
    ArchiveRuleProxy* b = second->GetRuleProxies().back().get();
    b->SetTempID(3u);
    EXPECT_EQ(second->FindRuleProxy(3u), b);
    // The same holds among proxies: the front one was never given a TempID.
    EXPECT_EQ(second->FindRuleProxy(FWUnsigned()), a);
    EXPECT_EQ(second->FindRuleProxy(4u), nullptr);
    // A group without proxies finds nothing, even for the null key.
    EXPECT_EQ(first->FindRuleProxy(FWUnsigned()), nullptr);
}

}  // namespace
