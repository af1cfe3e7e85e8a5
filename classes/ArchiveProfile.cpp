/*
 * Holds the profile's copy, compare and validation logic, the paths of its files in the per-user
 * data folder, and the loops that hand scheduler, refresh and statistics work to each task. The
 * copy constructor and Assign copy every option and deep-copy the task list through
 * ArchiveCopyObjectList. IsEqual compares the same options and the tasks. The statistics table is
 * never copied or compared. ProfileOf makes Assign and IsEqual throw FWEBadCast when given an
 * object of another class.
 */
#include "ArchiveProfile.h"

#include <set>

#include "ArchiveGlobals.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWSocket.h"

FWClass* ArchiveProfile::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchiveProfile";
const char* const kProductNameVariable = "ProductName";
const char* const kProfileExtension = ".cf";
const char* const kPreferencesExtension = ".ini";

// The system proxy as host and port. The profile is stored in clear, so whatever stands before
// the last "@" goes too: a password with an unencoded "@" would otherwise be left in the host.
std::string SystemProxy() {
    std::string proxy = FWGetSystemProxy();
    // For example, "user:p@ss@proxy:8080" has its last "@" at index 9, so erasing through it
    // leaves "proxy:8080".
    const size_t credentials = proxy.rfind('@');
    if (credentials != std::string::npos) {
        proxy.erase(0, credentials + 1);
    }
    return proxy;
}

const ArchiveProfile& ProfileOf(const FWObject* object) {
    const ArchiveProfile* profile = dynamic_cast<const ArchiveProfile*>(object);
    if (profile == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *profile;
}

}  // namespace

// Each new profile queries the system proxy, and that includes the ones New and the upgrade make
// before a file overwrites the value.
ArchiveProfile::ArchiveProfile() : checkForUpdatesProxy_(SystemProxy()) {}

ArchiveProfile::ArchiveProfile(const ArchiveProfile& other)
    : FWObject(other),
      checkForUpdates_(other.checkForUpdates_),
      checkForUpdatesProxy_(other.checkForUpdatesProxy_),
      codePage_(other.codePage_),
      detailedLogging_(other.detailedLogging_),
      mailRecipient_(other.mailRecipient_),
      mailSender_(other.mailSender_),
      mailServer_(other.mailServer_),
      maxLogFileDays_(other.maxLogFileDays_),
      maxLogFileSize_(other.maxLogFileSize_),
      skipLocked_(other.skipLocked_),
      smtpNotification_(other.smtpNotification_),
      statisticsTimeFrame_(other.statisticsTimeFrame_),
      statisticsTimeSkip_(other.statisticsTimeSkip_),
      strict_(other.strict_),
      verify_(other.verify_) {
    // The tasks are cloned, while statistics_ starts empty here.
    ArchiveCopyObjectList(ruleGroups_, other.ruleGroups_);
}

std::unique_ptr<FWObject> ArchiveProfile::New() const {
    return std::make_unique<ArchiveProfile>();
}

std::unique_ptr<FWObject> ArchiveProfile::Clone() const {
    return std::make_unique<ArchiveProfile>(*this);
}

void ArchiveProfile::Assign(const FWObject* source) {
    const ArchiveProfile& other = ProfileOf(source);
    // Returning early keeps the task list from being copied onto itself.
    if (&other == this) {
        return;
    }
    checkForUpdates_ = other.checkForUpdates_;
    checkForUpdatesProxy_ = other.checkForUpdatesProxy_;
    codePage_ = other.codePage_;
    detailedLogging_ = other.detailedLogging_;
    mailRecipient_ = other.mailRecipient_;
    mailSender_ = other.mailSender_;
    mailServer_ = other.mailServer_;
    maxLogFileDays_ = other.maxLogFileDays_;
    maxLogFileSize_ = other.maxLogFileSize_;
    skipLocked_ = other.skipLocked_;
    smtpNotification_ = other.smtpNotification_;
    statisticsTimeFrame_ = other.statisticsTimeFrame_;
    statisticsTimeSkip_ = other.statisticsTimeSkip_;
    strict_ = other.strict_;
    verify_ = other.verify_;
    // statistics_ keeps whatever this profile had merged before.
    ArchiveCopyObjectList(ruleGroups_, other.ruleGroups_);
}

bool ArchiveProfile::IsEqual(const FWObject* other) const {
    const ArchiveProfile& same = ProfileOf(other);
    // Only the options and the tasks take part; two profiles with different statistics still
    // compare equal.
    return checkForUpdates_ == same.checkForUpdates_ && checkForUpdatesProxy_ == same.checkForUpdatesProxy_ &&
           codePage_ == same.codePage_ && detailedLogging_ == same.detailedLogging_ &&
           mailRecipient_ == same.mailRecipient_ && mailSender_ == same.mailSender_ &&
           mailServer_ == same.mailServer_ && maxLogFileDays_ == same.maxLogFileDays_ &&
           maxLogFileSize_ == same.maxLogFileSize_ && skipLocked_ == same.skipLocked_ &&
           smtpNotification_ == same.smtpNotification_ && statisticsTimeFrame_ == same.statisticsTimeFrame_ &&
           statisticsTimeSkip_ == same.statisticsTimeSkip_ && strict_ == same.strict_ &&
           verify_ == same.verify_ && ArchiveObjectListsEqual(ruleGroups_, same.ruleGroups_);
}

FWObject* ArchiveProfile::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveProfile*>(object);
}

const FWObject* ArchiveProfile::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveProfile*>(object);
}

// Only the tasks go; the options and statistics_ keep their values.
void ArchiveProfile::Clear() {
    ruleGroups_.clear();
}

FWClass* ArchiveProfile::GetClass() const {
    return ClassInfo;
}

void ArchiveProfile::Validate(FWNotificationList& messages) const {
    struct Required {
        const FWBaseType& value;
        const char* label;
    };
    // Only these six members are required; null strings and integers such as MaxLogFileDays or
    // CodePage pass.
    const Required required[] = {
        {checkForUpdates_, "Check For Updates"}, {detailedLogging_, "Detailed Logging"},
        {skipLocked_, "Skip Locked Files"},      {smtpNotification_, "Mail Notification"},
        {strict_, "Check Archive Timestamp"},    {verify_, "Verify Files"},
    };
    for (const Required& member : required) {
        if (member.value.IsNull()) {
            messages.push_back(FWMessageValueRequired(member.label));
        }
    }
    // The tasks' own messages are appended after those of the options.
    ArchiveValidateObjectList(ruleGroups_, messages);
}

std::string ArchiveProfile::GetDataDirectory() {
    return FWFileGetDataFolder();
}

bool ArchiveProfile::MakeDataDirectory(FWNotification& status) {
    return FWFileMakePrivateDirectory(status, GetDataDirectory());
}

std::string ArchiveProfile::GetProfilePath() {
    // The data folder already ends in its separator, so ProductName "Velsum" gives "<data
    // folder>Velsum.cf".
    return GetDataDirectory() + FWRuntimeInfo().GetValue(kProductNameVariable) + kProfileExtension;
}

std::string ArchiveProfile::GetPreferencesPath() {
    return GetDataDirectory() + FWRuntimeInfo().GetValue(kProductNameVariable) + kPreferencesExtension;
}

void ArchiveProfile::RunScheduledGroups(FWSubscriber* subscriber) {
    for (const auto& group : ruleGroups_) {
        // The flag is checked only between tasks: a task already running finishes its run, and the
        // tasks after it are skipped.
        if (ArchiveCancelFlag) {
            break;
        }
        group->RunScheduled(subscriber);
    }
}

void ArchiveProfile::RefreshDueRuleProxies() {
    for (const auto& group : ruleGroups_) {
        group->RefreshDueRuleProxies();
    }
}

void ArchiveProfile::RefreshRuleProxies() {
    for (const auto& group : ruleGroups_) {
        group->RefreshRuleProxies();
    }
}

ArchiveRuleGroup* ArchiveProfile::FindRuleGroup(const FWUnsigned& id) const {
    for (const auto& group : ruleGroups_) {
        // FWUnsigned equality counts two nulls as equal, so a null id matches the first task
        // without a TempID.
        if (group->GetTempID() == id) {
            return group.get();
        }
    }
    return nullptr;
}

std::vector<std::string> ArchiveProfile::GetTargetDirectories() const {
    // Paths that FWFilePathLess ranks as equivalent collapse into one element, and a later insert
    // never replaces the spelling stored first.
    std::set<std::string, bool (*)(const std::string&, const std::string&)> directories(FWFilePathLess);
    for (const auto& group : ruleGroups_) {
        for (const auto& entry : group->GetRuleProxies()) {
            directories.insert(entry->GetTargetDirectory());
        }
    }
    return std::vector<std::string>(directories.begin(), directories.end());
}

void ArchiveProfile::LoadStatistics() {
    // Merges every task's statistics into statistics_, which the copy constructor, Assign and
    // IsEqual all leave out.
    ArchiveMergeStatistics(statistics_, ruleGroups_);
}
