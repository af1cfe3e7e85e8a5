/*
 * Caches one archive's name, status, target directory and last run time, and reaches the archive
 * itself only through a temporary ArchiveRule loaded from these facts. RunRule and Refresh build
 * that rule, run it or read its rule file, and copy the results back through UpdateFromRule, which
 * leaves TempID alone. LoadStatistics builds a rule only to learn the statistics file's path and
 * reads that file through the opened archive directory. The statistics and their error take no
 * part in copying, assignment or comparison.
 */
#include "ArchiveRuleProxy.h"

#include "ArchiveFolder.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWTime.h"

// Null until the schema registration fills it; GetClass returns it unchanged.
FWClass* ArchiveRuleProxy::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchiveRuleProxy";
constexpr FWTime kSecondsPerDay = 86400;
// Day counts below this show the weekday form of the time.
constexpr int32_t kDaysOfWeekdayForm = 7;

// Throws FWEBadCast for a null pointer or an object of another class; Assign and IsEqual rely on
// this.
const ArchiveRuleProxy& ProxyOf(const FWObject* object) {
    const ArchiveRuleProxy* proxy = dynamic_cast<const ArchiveRuleProxy*>(object);
    if (proxy == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *proxy;
}

}  // namespace

// statistics_ and statisticsError_ keep their defaults.
ArchiveRuleProxy::ArchiveRuleProxy(const ArchiveRuleProxy& other)
    : FWObject(other),
      name_(other.name_),
      status_(other.status_),
      targetDirectory_(other.targetDirectory_),
      tempID_(other.tempID_),
      timeStamp_(other.timeStamp_) {}

std::unique_ptr<FWObject> ArchiveRuleProxy::New() const {
    return std::make_unique<ArchiveRuleProxy>();
}

std::unique_ptr<FWObject> ArchiveRuleProxy::Clone() const {
    return std::make_unique<ArchiveRuleProxy>(*this);
}

void ArchiveRuleProxy::Assign(const FWObject* source) {
    const ArchiveRuleProxy& other = ProxyOf(source);
    // Self-assignment returns early.
    if (&other == this) {
        return;
    }
    name_ = other.name_;
    status_ = other.status_;
    targetDirectory_ = other.targetDirectory_;
    tempID_ = other.tempID_;
    timeStamp_ = other.timeStamp_;
}

bool ArchiveRuleProxy::IsEqual(const FWObject* other) const {
    const ArchiveRuleProxy& same = ProxyOf(other);
    return name_ == same.name_ && status_ == same.status_ && targetDirectory_ == same.targetDirectory_ &&
           tempID_ == same.tempID_ && timeStamp_ == same.timeStamp_;
}

FWObject* ArchiveRuleProxy::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveRuleProxy*>(object);
}

const FWObject* ArchiveRuleProxy::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveRuleProxy*>(object);
}

FWClass* ArchiveRuleProxy::GetClass() const {
    return ClassInfo;
}

bool ArchiveRuleProxy::RunRule(FWSubscriber* subscriber) {
    ArchiveRule rule;
    if (subscriber != nullptr) {
        // The rule unsubscribes everyone when it goes.
        rule.Subscribe(subscriber);
    }
    rule.LoadFromProxy(*this);
    // The results are taken over even when the run fails, so the cached status and time show the
    // failed run.
    const bool result = rule.Execute();
    UpdateFromRule(rule);
    return result;
}

void ArchiveRuleProxy::Refresh(bool force) {
    // An unforced refresh of a directory that is not on a drive reads nothing.
    if (!force && !FWFileIsOnDrive(targetDirectory_)) {
        return;
    }
    ArchiveRule rule;
    rule.LoadFromProxy(*this);
    // Only a rule file that loads replaces the cached facts.
    if (rule.LoadRuleFile()) {
        UpdateFromRule(rule);
    }
}

// tempID_ and the statistics are kept; only the four facts that the rule carries are replaced.
void ArchiveRuleProxy::UpdateFromRule(const ArchiveRule& rule) {
    name_ = rule.GetName();
    status_ = rule.GetStatus();
    targetDirectory_ = rule.GetTargetDirectory();
    timeStamp_ = rule.GetTimeStamp();
}

std::string ArchiveRuleProxy::GetDisplayText() const {
    const FWStringConverter& local = FWStringConverter::Local();
    std::string text = name_ + " - " + status_.ToString(local);
    if (timeStamp_.IsNull()) {
        return text;
    }
    const FWTime stamp = timeStamp_.GetValue();
    // Both moments are floored to the start of their day on the wall clock before the difference
    // is taken.
    const FWTime today = FWTimeFloorSeconds(ArchiveClock(), kSecondsPerDay, false);
    const FWTime stampDay = FWTimeFloorSeconds(stamp, kSecondsPerDay, false);
    // On the wall clock, so that a 23- or 25-hour day between the two still counts as one.
    const int32_t days = FWTimeDiffSeconds(stampDay, today, false) / kSecondsPerDay;
    std::string format = "%c";
    // A count of 0 shows the time alone, a count below seven shows weekday and time, and any other
    // count shows the full date and time in the %c form.
    if (days == 0) {
        format = "%H:%M:%S";
    } else if (days < kDaysOfWeekdayForm) {
        format = "%a %H:%M:%S";
    }
    return text + " (" + local.FormatDateTime(stamp, format, false) + ")";
}

void ArchiveRuleProxy::LoadStatistics() {
    // Cleared first, so an earlier failure is not reported after a successful load.
    statisticsError_.clear();
    ArchiveRule rule;
    rule.LoadFromProxy(*this);
    const std::string path = rule.GetStatisticsFilePath();
    try {
        // Reached in the archive directory, never through a link (as a run reaches it).
        FWPlatformFd folder;
        // A nonzero result is an errno value; it becomes a thrown FWECantOpen that the catch below
        // handles.
        const int error = FWPlatformOpenDirectory(FWFileLongPath(rule.GetTargetDirectory()), folder);
        if (error != 0) {
            FW_THROW(FWECantOpen, path, "read", FWGetErrnoText(error));
        }
        // At most FWStatisticsMaxFileSize - 1 bytes are read from the file.
        statistics_.LoadText(
            ArchiveReadOwnFile(folder.Get(), rule.GetTargetDirectory(), path, FWStatisticsMaxFileSize - 1),
            path);
        statistics_.SetColumnMode(ArchiveStatisticsAmountKeys, FWStatisticsMode::Amount);
    } catch (const FWException& error) {
        // A file that is not there yet (no run has written one) is no error; one that is there
        // and cannot be read is.
        FWNotification status;
        FWFileStat stat;
        // The error is kept only when the path can be stat'ed, so a missing file leaves
        // statisticsError_ empty.
        if (FWFileGetStat(status, path, stat, FWFileTimeType::Broken)) {
            statisticsError_ =
                FWFormatLine("The statistics file %s could not be read: ", path) + error.GetText();
        }
    }
}
