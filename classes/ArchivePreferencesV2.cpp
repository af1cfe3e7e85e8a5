#include "ArchivePreferencesV2.h"

#include "FWException.h"

FWClass* ArchivePreferencesV2::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchivePreferencesV2";

const ArchivePreferencesV2& PreferencesOf(const FWObject* object) {
    const ArchivePreferencesV2* preferences = dynamic_cast<const ArchivePreferencesV2*>(object);
    if (preferences == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *preferences;
}

}  // namespace

std::unique_ptr<FWObject> ArchivePreferencesV2::New() const {
    return std::make_unique<ArchivePreferencesV2>();
}

std::unique_ptr<FWObject> ArchivePreferencesV2::Clone() const {
    return std::make_unique<ArchivePreferencesV2>(*this);
}

void ArchivePreferencesV2::Assign(const FWObject* source) {
    const ArchivePreferencesV2& other = PreferencesOf(source);
    if (&other == this) {
        return;
    }
    CopyPreferences(other);
    checkForUpdates_ = other.checkForUpdates_;
    checkForUpdatesProxy_ = other.checkForUpdatesProxy_;
    codePage_ = other.codePage_;
    detailedLogging_ = other.detailedLogging_;
    mailRecipient_ = other.mailRecipient_;
    mailSender_ = other.mailSender_;
    mailServer_ = other.mailServer_;
    maxLogFileDays_ = other.maxLogFileDays_;
    maxLogFileSize_ = other.maxLogFileSize_;
    profileName_ = other.profileName_;
    smtpNotification_ = other.smtpNotification_;
    statisticsTimeFrame_ = other.statisticsTimeFrame_;
    statisticsTimeSkip_ = other.statisticsTimeSkip_;
    strict_ = other.strict_;
    verify_ = other.verify_;
}

bool ArchivePreferencesV2::IsEqual(const FWObject* other) const {
    const ArchivePreferencesV2& same = PreferencesOf(other);
    return PreferencesEqual(same) && checkForUpdates_ == same.checkForUpdates_ &&
           checkForUpdatesProxy_ == same.checkForUpdatesProxy_ && codePage_ == same.codePage_ &&
           detailedLogging_ == same.detailedLogging_ && mailRecipient_ == same.mailRecipient_ &&
           mailSender_ == same.mailSender_ && mailServer_ == same.mailServer_ &&
           maxLogFileDays_ == same.maxLogFileDays_ && maxLogFileSize_ == same.maxLogFileSize_ &&
           profileName_ == same.profileName_ && smtpNotification_ == same.smtpNotification_ &&
           statisticsTimeFrame_ == same.statisticsTimeFrame_ &&
           statisticsTimeSkip_ == same.statisticsTimeSkip_ && strict_ == same.strict_ &&
           verify_ == same.verify_;
}

FWObject* ArchivePreferencesV2::Cast(FWObject* object) const {
    return dynamic_cast<ArchivePreferencesV2*>(object);
}

const FWObject* ArchivePreferencesV2::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchivePreferencesV2*>(object);
}

FWClass* ArchivePreferencesV2::GetClass() const {
    return ClassInfo;
}
