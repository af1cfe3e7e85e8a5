// A task: a name, a schedule, an optional I/O limit and the ordered entries of its archives.
#pragma once

#include <memory>
#include <string>

#include "ArchiveEnums.h"
#include "ArchiveGlobals.h"
#include "ArchiveObjectList.h"
#include "ArchiveRuleProxy.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWObject.h"
#include "FWStatistics.h"
#include "FWTime.h"

class ArchiveRuleGroup : public FWObject {
public:
    using RuleProxyList = ArchiveObjectList<ArchiveRuleProxy>;

    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // "Backup", enabled, every hour; no entries.
    ArchiveRuleGroup() = default;
    // The members and clones of the entries: the copy starts with an empty statistics table.
    ArchiveRuleGroup(const ArchiveRuleGroup& other);
    ArchiveRuleGroup& operator=(const ArchiveRuleGroup&) = delete;
    ~ArchiveRuleGroup() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    // Deletes the entries.
    void Clear() override;
    FWClass* GetClass() const override;
    void Validate(FWNotificationList& messages) const override;

    // Bytes per second of scheduled runs; null: no limit.
    FWInteger GetIOLimit() const { return ioLimit_; }
    void SetIOLimit(const FWInteger& value) { ioLimit_ = value; }
    FWBoolean GetEnabled() const { return enabled_; }
    void SetEnabled(const FWBoolean& value) { enabled_ = value; }
    FWString GetName() const { return name_; }
    void SetName(const FWString& value) { name_ = value; }
    // Week days of a Time-Of-Day schedule, bit 0 Sunday to bit 6 Saturday.
    FWInteger GetScanDays() const { return scanDays_; }
    void SetScanDays(const FWInteger& value) { scanDays_ = value; }
    // Seconds between the runs of an Interval schedule.
    FWInteger GetScanInterval() const { return scanInterval_; }
    void SetScanInterval(const FWInteger& value) { scanInterval_ = value; }
    FWVariable<ArchiveScanMode> GetScanMode() const { return scanMode_; }
    void SetScanMode(const FWVariable<ArchiveScanMode>& value) { scanMode_ = value; }
    FWBoolean GetScanRetry() const { return scanRetry_; }
    void SetScanRetry(const FWBoolean& value) { scanRetry_ = value; }
    // Seconds after local midnight of a Time-Of-Day run.
    FWInteger GetScanTimeOfDay() const { return scanTimeOfDay_; }
    void SetScanTimeOfDay(const FWInteger& value) { scanTimeOfDay_ = value; }
    // Given by the GUI's tree while it shows the task; never stored.
    FWUnsigned GetTempID() const { return tempID_; }
    void SetTempID(const FWUnsigned& value) { tempID_ = value; }

    RuleProxyList& GetRuleProxies() { return ruleProxies_; }
    const RuleProxyList& GetRuleProxies() const { return ruleProxies_; }

    // Whether the schedule can ever make an entry due: the task is enabled (a null Enabled counts
    // as enabled) and is an Interval task with a positive interval, or a Time-Of-Day task with at
    // least one week day.
    bool IsScheduled() const;
    // The entry's next scheduled run time (FWTimeMax: never); the entry is due when it is not
    // after now. Interval: the last run plus the interval. Time-Of-Day: the first selected week
    // day's clock time after the last run, searched from the day of the last run with ScanRetry
    // and from now's day without it; the clock time holds on local days of 23 and 25 hours too.
    FWTime GetNextRunTime(const ArchiveRuleProxy& entry, FWTime now) const;
    // The scheduled run: runs the due entries under the task's I/O limit while collecting the
    // task report, then mails the report as the current profile's SMTPNotification asks. A
    // failed mail is logged with "(SMTP Notification) " and ends nothing.
    void RunScheduled(FWSubscriber* subscriber);
    // Runs every entry once, whatever the schedule and Enabled say, until the cancel flag is set;
    // true when every run succeeded. No report, no I/O limit, no mail.
    bool RunAllRules(FWSubscriber* subscriber);
    // Re-reads the facts of the due entries from their rule files (forced).
    void RefreshDueRuleProxies();
    // Re-reads the facts of every entry (not forced), whatever the cancel flag says.
    void RefreshRuleProxies();
    // The first entry whose TempID equals the id, two nulls included; null when there is none.
    ArchiveRuleProxy* FindRuleProxy(const FWUnsigned& id) const;
    // "<name> - " and "Disabled", or the schedule: "Interval (<n> sec|min|h)",
    // "Time-Of-Day (<hh:mm:ss>)" or "On Request".
    std::string GetDisplayText() const;
    // The merge of the entries' statistics; the entries' tables are left empty.
    void LoadStatistics();
    // The entries' statistics errors of the last LoadStatistics, one a line.
    const std::string& GetStatisticsError() const { return statisticsError_; }

    // The merged statistics of the task's archives; never copied, compared or stored.
    FWStatistics& GetStatistics() { return statistics_; }
    const FWStatistics& GetStatistics() const { return statistics_; }

private:
    FWInteger ioLimit_;
    FWBoolean enabled_ = true;
    FWString name_ = "Backup";
    FWInteger scanDays_ = 127;
    FWInteger scanInterval_ = 3600;
    FWVariable<ArchiveScanMode> scanMode_ = ArchiveScanMode::Interval;
    FWBoolean scanRetry_ = false;
    FWInteger scanTimeOfDay_ = 7200;
    FWUnsigned tempID_;
    RuleProxyList ruleProxies_;
    FWStatistics statistics_;
    std::string statisticsError_;
};

// Clears the table, then loads the statistics of each child (an entry or a task) and merges them
// in with the amount columns as amounts, leaving each child's table empty. error gets the
// children's load errors, one a line.
template <class Child>
void ArchiveMergeStatistics(FWStatistics& table, std::string& error,
                            const ArchiveObjectList<Child>& children) {
    table.Clear();
    error.clear();
    for (const auto& child : children) {
        child->LoadStatistics();
        table.SetColumnMode(ArchiveStatisticsAmountKeys, FWStatisticsMode::Amount);
        table.Merge(child->GetStatistics());
        child->GetStatistics().Clear();
        if (!child->GetStatisticsError().empty()) {
            error += (error.empty() ? "" : "\n") + child->GetStatisticsError();
        }
    }
}
