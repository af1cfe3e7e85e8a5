/*
 * Holds a backup task's schedule, optional I/O limit and ordered entries, and finds and runs the
 * entries that are due. GetNextRunTime turns an entry's last run time and the schedule into a next
 * run time, after IsScheduled has confirmed that the schedule can fire at all. RunScheduled,
 * RefreshDueRuleProxies and the display text build on that result. A scheduled run shares global
 * state with the rest of the engine: ScheduledRunState sets up the run report, its active flag and
 * the I/O limiter around the loop and tears them down again, and the report is mailed before that
 * teardown. Every loop over the entries except RefreshRuleProxies stops at the cancel flag.
 */
#include "ArchiveRuleGroup.h"

#include <cstdint>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWLimiter.h"
#include "FWLogStream.h"
#include "FWStringConverter.h"

// Null until the schema registration sets it; GetClass returns it unchanged.
FWClass* ArchiveRuleGroup::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchiveRuleGroup";
const char* const kProductNameVariable = "ProductName";
const char* const kMailLogPrefix = "(SMTP Notification) ";

constexpr FWTime kSecondsPerDay = 86400;
// Bits 0 to 6, Sunday to Saturday; any higher bits of ScanDays are ignored.
constexpr int kWeekDayBits = 0x7F;
constexpr FWTime kDaysPerWeek = 7;
// Weekday index of wall-clock day 0, counting Sunday as 0.
constexpr FWTime kThursday = 4;
// 02:00, used when ScanTimeOfDay is null, which matches the member default of 7200.
constexpr int kDefaultTimeOfDay = 7200;
// A limit at or below this many bytes per second is no limit.
constexpr uint32_t kLimiterThreshold = 131072;
constexpr uint32_t kLimiterWindowMs = 1000;
// Mail priorities of the report: normal after a clean run, high after errors.
constexpr int kMailPriorityNormal = 2;
constexpr int kMailPriorityHigh = 3;
// After the search reached the day before the last run, a selected day follows within a week.
constexpr int kMaxDaySteps = 16;

// The start of the wall-clock day that holds the reading, also for a negative one.
FWTime FloorToDay(FWTime wall) {
    // Division truncates toward zero, so a negative reading lands on the day after its own and has
    // to be moved back. For example, -3600 gives 0, which is above -3600, so -86400 is returned;
    // 90000 gives 86400 directly.
    const FWTime day = wall / kSecondsPerDay * kSecondsPerDay;
    return day > wall ? day - kSecondsPerDay : day;
}

// The report, the limiter and the report flag belong to one scheduled run: cleared however it ends.
struct ScheduledRunState {
    // Runs before the first entry so that only this run's messages reach the report. The limiter
    // starts absent and is created afterwards when the task has a limit.
    ScheduledRunState() {
        ArchiveRunReport.clear();
        ArchiveRunReportActive = true;
        ArchiveIOLimiter.reset();
    }
    // Also runs when an entry's run throws, so the flag and the limiter never outlive the run.
    // RunScheduled mails the report before this clears it.
    ~ScheduledRunState() {
        ArchiveRunReportActive = false;
        ArchiveRunReport.clear();
        ArchiveIOLimiter.reset();
    }
    ScheduledRunState(const ScheduledRunState&) = delete;
    ScheduledRunState& operator=(const ScheduledRunState&) = delete;
};

// Mails the collected report as the current profile asks.
void MailRunReport(bool allOk) {
    // A missing profile counts as Never, so the mail settings are read only when a profile exists.
    const ArchiveSMTPNotification notification =
        ArchiveCurrentProfile == nullptr
            ? ArchiveSMTPNotification::Never
            : ArchiveCurrentProfile->GetSMTPNotification().ValueOr(ArchiveSMTPNotification::Never);
    if (notification == ArchiveSMTPNotification::Never || ArchiveRunReport.empty()) {
        return;
    }
    // A clean run is mailed only with Always; a run with errors is mailed under every setting
    // except Never.
    if (allOk && notification != ArchiveSMTPNotification::Always) {
        return;
    }
    // Example subject: the product name, then " Backup Errors ", then the current local date and
    // time in the %c form.
    const std::string subject = FWRuntimeInfo().GetValue(kProductNameVariable) +
                                (allOk ? " Backup Success " : " Backup Errors ") +
                                FWStringConverter::Local().FormatDateTime(ArchiveClock(), "%c", false);
    // Only FWException is caught here; any other exception leaves the function and ends the
    // scheduled run.
    try {
        ArchiveMailSender(ArchiveCurrentProfile->GetMailServer(), ArchiveCurrentProfile->GetMailRecipient(),
                          ArchiveCurrentProfile->GetMailSender(), subject, ArchiveRunReport,
                          allOk ? kMailPriorityNormal : kMailPriorityHigh, false);
    } catch (const FWException& error) {
        FWGlobalLog.Write(error.GetText(), kMailLogPrefix);
    }
}

// Throws FWEBadCast for a null pointer or an object of another class, so Assign and IsEqual never
// work on a wrong type.
const ArchiveRuleGroup& GroupOf(const FWObject* object) {
    const ArchiveRuleGroup* group = dynamic_cast<const ArchiveRuleGroup*>(object);
    if (group == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *group;
}

}  // namespace

// statistics_ and statisticsError_ keep their defaults, so a copy also starts without a statistics
// error.
ArchiveRuleGroup::ArchiveRuleGroup(const ArchiveRuleGroup& other)
    : FWObject(other),
      ioLimit_(other.ioLimit_),
      enabled_(other.enabled_),
      name_(other.name_),
      scanDays_(other.scanDays_),
      scanInterval_(other.scanInterval_),
      scanMode_(other.scanMode_),
      scanRetry_(other.scanRetry_),
      scanTimeOfDay_(other.scanTimeOfDay_),
      tempID_(other.tempID_) {
    ArchiveCopyObjectList(ruleProxies_, other.ruleProxies_);
}

std::unique_ptr<FWObject> ArchiveRuleGroup::New() const {
    return std::make_unique<ArchiveRuleGroup>();
}

std::unique_ptr<FWObject> ArchiveRuleGroup::Clone() const {
    return std::make_unique<ArchiveRuleGroup>(*this);
}

void ArchiveRuleGroup::Assign(const FWObject* source) {
    const ArchiveRuleGroup& other = GroupOf(source);
    // Self-assignment returns early, so the entry list is never copied onto itself.
    if (&other == this) {
        return;
    }
    ioLimit_ = other.ioLimit_;
    enabled_ = other.enabled_;
    name_ = other.name_;
    scanDays_ = other.scanDays_;
    scanInterval_ = other.scanInterval_;
    scanMode_ = other.scanMode_;
    scanRetry_ = other.scanRetry_;
    scanTimeOfDay_ = other.scanTimeOfDay_;
    tempID_ = other.tempID_;
    // statistics_ and statisticsError_ are not assigned; this object keeps its own.
    ArchiveCopyObjectList(ruleProxies_, other.ruleProxies_);
}

bool ArchiveRuleGroup::IsEqual(const FWObject* other) const {
    const ArchiveRuleGroup& same = GroupOf(other);
    // The statistics take no part, so two tasks with different loaded statistics can still compare
    // equal.
    return ioLimit_ == same.ioLimit_ && enabled_ == same.enabled_ && name_ == same.name_ &&
           scanDays_ == same.scanDays_ && scanInterval_ == same.scanInterval_ &&
           scanMode_ == same.scanMode_ && scanRetry_ == same.scanRetry_ &&
           scanTimeOfDay_ == same.scanTimeOfDay_ && tempID_ == same.tempID_ &&
           ArchiveObjectListsEqual(ruleProxies_, same.ruleProxies_);
}

FWObject* ArchiveRuleGroup::Cast(FWObject* object) const {
    // Returns null when the object is not an ArchiveRuleGroup; unlike GroupOf, it throws nothing.
    return dynamic_cast<ArchiveRuleGroup*>(object);
}

const FWObject* ArchiveRuleGroup::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveRuleGroup*>(object);
}

void ArchiveRuleGroup::Clear() {
    // Only the entries are removed; the name, schedule and limit keep their values.
    ruleProxies_.clear();
}

FWClass* ArchiveRuleGroup::GetClass() const {
    return ClassInfo;
}

// The name, days, interval, time of day and limit may be null; only the three values below are
// required, and then each entry is checked.
void ArchiveRuleGroup::Validate(FWNotificationList& messages) const {
    if (enabled_.IsNull()) {
        messages.push_back(FWMessageValueRequired("Enabled"));
    }
    if (scanMode_.IsNull()) {
        messages.push_back(FWMessageValueRequired("Schedule"));
    }
    if (scanRetry_.IsNull()) {
        messages.push_back(FWMessageValueRequired("Retry Missed Scans"));
    }
    ArchiveValidateObjectList(ruleProxies_, messages);
}

bool ArchiveRuleGroup::IsScheduled() const {
    if (!enabled_.ValueOr(true)) {
        return false;
    }
    // A null mode counts as On Request and is therefore never scheduled.
    switch (scanMode_.ValueOr(ArchiveScanMode::OnRequest)) {
        case ArchiveScanMode::Interval:
            return scanInterval_.ValueOr(0) > 0;
        case ArchiveScanMode::TimeOfDay:
            // Only bits 0 to 6 count, so a ScanDays of 128 selects no day and the task is not
            // scheduled.
            return (scanDays_.ValueOr(0) & kWeekDayBits) != 0;
        default:
            return false;
    }
}

FWTime ArchiveRuleGroup::GetNextRunTime(const ArchiveRuleProxy& entry, FWTime now) const {
    if (!IsScheduled()) {
        return FWTimeMax;
    }
    // An entry that has never run counts as last run at time 0, so under Interval its run time
    // equals the interval and it is due at once.
    const FWTime last = entry.GetTimeStamp().ValueOr(0);
    if (scanMode_.GetValue() == ArchiveScanMode::Interval) {
        const FWTime interval = scanInterval_.GetValue();
        // Clamped to FWTimeMax instead of overflowing; IsScheduled has already made sure the
        // interval is positive.
        return last > FWTimeMax - interval ? FWTimeMax : last + interval;
    }

    const int days = scanDays_.GetValue();
    const FWTime timeOfDay = scanTimeOfDay_.ValueOr(kDefaultTimeOfDay);
    // Without ScanRetry the search starts on now's day, so a run time missed on an earlier day is
    // dropped. A run time earlier today that lies after the last run still comes out at or before
    // now and is due at once.
    const FWTime base = scanRetry_.ValueOr(false) ? last : now;
    // Days are stepped on the wall clock, so that the run keeps its clock time across a change
    // of daylight saving time.
    FWTime baseWall = 0;
    if (!FWTimeToWall(base, baseWall)) {
        return FWTimeMax;
    }
    // West of UTC the readings of the first hours after 1970 are negative: days are floored.
    FWTime dayWall = FloorToDay(baseWall);
    // Days whose run time lies more than a day before the last run cannot hold the next one.
    FWTime lastWall = 0;
    if (FWTimeToWall(last, lastWall)) {
        // Example: the last run was Tuesday 03:00 and the time of day is 02:00. Tuesday 01:00
        // floors to Tuesday 00:00, and one day back gives Monday. The loop then tries Monday 02:00
        // and Tuesday 02:00, neither after the last run, and goes on to Wednesday 02:00.
        const FWTime skipTo = FloorToDay(lastWall - timeOfDay) - kSecondsPerDay;
        if (skipTo > dayWall) {
            dayWall = skipTo;
        }
    }
    // Each step moves on by one wall-clock day; after sixteen steps without a selected day the
    // result is FWTimeMax.
    for (int step = 0; step < kMaxDaySteps; ++step, dayWall += kSecondsPerDay) {
        // Stops before dayWall + timeOfDay can pass FWTimeMax.
        if (dayWall + timeOfDay >= FWTimeMax) {
            return FWTimeMax;
        }
        const FWTime t = FWTimeFromWall(dayWall + timeOfDay);
        FWTime wall = 0;
        if (t <= last || !FWTimeToWall(t, wall)) {
            // A run time before 1970 comes back as -1 and counts as passed.
            continue;
        }
        // Days from Sunday of the run time's local day; 1 January 1970 was a Thursday.
        const FWTime weekDay = (FloorToDay(wall) / kSecondsPerDay + kThursday) % kDaysPerWeek;
        if ((days & (1 << weekDay)) != 0) {
            return t;
        }
    }
    return FWTimeMax;
}

void ArchiveRuleGroup::RunScheduled(FWSubscriber* subscriber) {
    if (!IsScheduled()) {
        return;
    }
    // Read once, so every entry is judged against the same moment even when earlier entries run
    // long.
    const FWTime now = ArchiveClock();
    // Created only after the IsScheduled check, so an unscheduled task leaves the engine's report
    // and limiter untouched. It is destroyed at the end of the function, after MailRunReport.
    ScheduledRunState state;
    // A null limit, or one of at most 131072 bytes per second, leaves the limiter absent, as the
    // state above reset it.
    if (!ioLimit_.IsNull() && static_cast<uint32_t>(ioLimit_.GetValue()) > kLimiterThreshold) {
        ArchiveIOLimiter =
            std::make_unique<FWLimiter>(static_cast<uint32_t>(ioLimit_.GetValue()), kLimiterWindowMs);
    }
    bool allOk = true;
    for (const auto& entry : ruleProxies_) {
        if (ArchiveCancelFlag) {
            break;
        }
        if (GetNextRunTime(*entry, now) <= now) {
            // RunRule is called before the && so that a failure does not skip later due entries.
            // allOk stays false once any run has failed.
            allOk = entry->RunRule(subscriber) && allOk;
        }
    }
    // Also reached after a cancel, with allOk covering only the entries that ran.
    MailRunReport(allOk);
}

bool ArchiveRuleGroup::RunAllRules(FWSubscriber* subscriber) {
    bool result = true;
    for (const auto& entry : ruleProxies_) {
        if (ArchiveCancelFlag) {
            break;
        }
        // As in RunScheduled, the run comes first in the && so each entry runs regardless of
        // earlier failures.
        result = entry->RunRule(subscriber) && result;
    }
    // True for an empty list, or when a cancel stops the loop before any run.
    return result;
}

void ArchiveRuleGroup::RefreshDueRuleProxies() {
    const FWTime now = ArchiveClock();
    for (const auto& entry : ruleProxies_) {
        if (ArchiveCancelFlag) {
            break;
        }
        // Uses the same due test as RunScheduled, with its own reading of the clock.
        if (GetNextRunTime(*entry, now) <= now) {
            entry->Refresh(true);
        }
    }
}

void ArchiveRuleGroup::RefreshRuleProxies() {
    for (const auto& entry : ruleProxies_) {
        // Not forced, so Refresh skips an entry whose target directory is not on a drive.
        entry->Refresh(false);
    }
}

ArchiveRuleProxy* ArchiveRuleGroup::FindRuleProxy(const FWUnsigned& id) const {
    for (const auto& entry : ruleProxies_) {
        // Compared as FWUnsigned values, so a null id matches the first entry with a null TempID.
        if (entry->GetTempID() == id) {
            return entry.get();
        }
    }
    return nullptr;
}

std::string ArchiveRuleGroup::GetDisplayText() const {
    const FWStringConverter& local = FWStringConverter::Local();
    std::string text = name_ + " - ";
    if (!enabled_.ValueOr(true)) {
        return text + "Disabled";
    }
    text += scanMode_.ToString(local);
    // A null mode ends the text after the mode, with no detail.
    if (scanMode_.IsNull()) {
        return text;
    }
    if (scanMode_.GetValue() == ArchiveScanMode::Interval) {
        const int seconds = scanInterval_.ValueOr(0);
        // Uses the largest unit that divides the interval: 90 gives "90 sec", 5400 gives "90 min",
        // 7200 gives "2 h", and 0 gives "0 h".
        if (seconds % 60 != 0) {
            text += " (" + local.FromLong(seconds, 10) + " sec)";
        } else if (seconds % 3600 != 0) {
            text += " (" + local.FromLong(seconds / 60, 10) + " min)";
        } else {
            text += " (" + local.FromLong(seconds / 3600, 10) + " h)";
        }
    } else if (scanMode_.GetValue() == ArchiveScanMode::TimeOfDay) {
        // Seconds after midnight read as a UTC time give the clock time.
        text +=
            " (" + local.FormatDateTime(scanTimeOfDay_.ValueOr(kDefaultTimeOfDay), "%H:%M:%S", true) + ")";
    }
    return text;
}

// Fills the task's table from the tables of its entries.
void ArchiveRuleGroup::LoadStatistics() {
    ArchiveMergeStatistics(statistics_, ruleProxies_);
}
