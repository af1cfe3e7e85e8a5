// A task's entry for one archive: the archive directory that names the archive, and the name,
// status and time of its last run, cached for display and scheduling.
#pragma once

#include <memory>
#include <string>

#include "ArchiveEnums.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWNotification.h"
#include "FWObject.h"
#include "FWStatistics.h"

class ArchiveRule;

class ArchiveRuleProxy : public FWObject {
public:
    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // Status Unknown; the rest null.
    ArchiveRuleProxy() = default;
    // The members only: the copy starts with an empty statistics table.
    ArchiveRuleProxy(const ArchiveRuleProxy& other);
    ArchiveRuleProxy& operator=(const ArchiveRuleProxy&) = delete;
    ~ArchiveRuleProxy() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    FWClass* GetClass() const override;

    FWString GetName() const { return name_; }
    void SetName(const FWString& value) { name_ = value; }
    FWVariable<ArchiveRuleStatus> GetStatus() const { return status_; }
    void SetStatus(const FWVariable<ArchiveRuleStatus>& value) { status_ = value; }
    FWString GetTargetDirectory() const { return targetDirectory_; }
    void SetTargetDirectory(const FWString& value) { targetDirectory_ = value; }
    // Given by the GUI's tree while it shows the entry; never stored.
    FWUnsigned GetTempID() const { return tempID_; }
    void SetTempID(const FWUnsigned& value) { tempID_ = value; }
    FWDateTime GetTimeStamp() const { return timeStamp_; }
    void SetTimeStamp(const FWDateTime& value) { timeStamp_ = value; }

    // Runs the archive once with the subscriber (may be null) subscribed to the run, then takes
    // over the run's name, status and time. True when the run succeeded; a failed run raises
    // nothing, the entry's status tells it.
    bool RunRule(FWSubscriber* subscriber);
    // Re-reads name, status and time of the last run from the archive's rule file. An archive
    // whose rule file cannot be read (a backup disk that is not plugged in) keeps the cached
    // facts, so that its missed run is neither forgotten nor postponed. Every mounted file
    // system counts as a drive, so force changes nothing here.
    void Refresh(bool force);
    // Name, Status, TargetDirectory and TimeStamp of the rule, null flags included.
    void UpdateFromRule(const ArchiveRule& rule);
    // "<name> - <status>", then " (<time of the last run>)" when it ran: the time alone for
    // today, weekday and time within the last six days, the full local date and time before.
    std::string GetDisplayText() const;
    // Fills the statistics table from the archive's statistics file; failures leave it as the
    // load left it and are kept as the statistics error. A missing file is no error.
    void LoadStatistics();
    // Why the last LoadStatistics could not read the file; empty when it could.
    const std::string& GetStatisticsError() const { return statisticsError_; }

    // The archive's statistics as last loaded; never copied, compared or stored.
    FWStatistics& GetStatistics() { return statistics_; }
    const FWStatistics& GetStatistics() const { return statistics_; }

private:
    FWString name_;
    FWVariable<ArchiveRuleStatus> status_ = ArchiveRuleStatus::Unknown;
    FWString targetDirectory_;
    FWUnsigned tempID_;
    std::string statisticsError_;
    FWDateTime timeStamp_;
    FWStatistics statistics_;
};
