#include "ArchivePreferencesV2.h"

#include "ArchiveProfile.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "FWMember.h"
#include "FWParsedContext.h"
#include "FWStream.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"

FWClass* ArchivePreferencesV2::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchivePreferencesV2";
const char* const kVersion2FileVersion = "2.0";
const char* const kCurrentFileVersion = "2.1";
const char* const kBackupCopySuffix = "~";

// The version-2 file heads its section with the class name of the current preferences: renamed
// in section headers only, so that no value that happens to hold the name changes.
std::string RenameSectionClass(const std::string& text, const std::string& from, const std::string& to) {
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 1, "[") == 0) {
            FWReplaceAll(line, "[" + from + "]", "[" + to + "]");
        }
        result += line;
        start = end;
    }
    return result;
}

// Writes the object as the only one of the file, keeping the previous file under its "~" name.
void StoreObject(const FWObject& object, const std::string& path) {
    FWNotification ignored;
    if (FWFileExists(ignored, path)) {
        // The copy only keeps the earlier state; a failed copy does not stop the save.
        FWFileCopy(ignored, path, path + kBackupCopySuffix);
    }
    FWParsedContext context(std::make_unique<FWIniParser>(kCurrentFileVersion));
    context.SetFile(path, false);
    context.SaveObject(&object);
}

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

void ArchivePreferencesV2::CopyMembersTo(FWObject* target) const {
    if (target == nullptr) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    const FWClass* ownClass = GetClass();
    const FWClass* targetClass = target->GetClass();
    FW_CHECK(ownClass != nullptr && targetClass != nullptr);
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    for (const auto& member : ownClass->GetMembers()) {
        const FWMember* counterpart = targetClass->FindMember(member->GetName());
        if (counterpart != nullptr) {
            counterpart->SetText(target, member->GetText(this, neutral), neutral);
        }
    }
}

void ArchivePreferencesV2::ReadVersion2Settings(const std::string& preferencesFile, ArchiveProfile& profile,
                                                ArchivePreferences& preferences) {
    FW_CHECK(ArchivePreferences::ClassInfo != nullptr && ClassInfo != nullptr);
    const std::string text =
        RenameSectionClass(FWFile(preferencesFile, FWFileMode::Read, false).ReadAll(false),
                           ArchivePreferences::ClassInfo->GetName(), ClassInfo->GetName());
    ArchivePreferencesV2 old;
    FWIniParser(kVersion2FileVersion).ReadObject(&old, text);

    const std::string profileText = FWFile(old.GetProfileName(), FWFileMode::Read, false).ReadAll(true);
    ArchiveProfile upgraded;
    FWIniParser(kVersion2FileVersion).ReadObject(&upgraded, profileText);
    old.CopyMembersTo(&upgraded);

    profile.Assign(&upgraded);
    preferences.Assign(&old);
}

void ArchivePreferencesV2::Upgrade(const std::string& preferencesFile) {
    ArchiveProfile profile;
    ArchivePreferences preferences;
    ReadVersion2Settings(preferencesFile, profile, preferences);
    FWNotification status;
    if (!ArchiveProfile::MakeDataDirectory(status)) {
        FW_RAISE(status);
    }
    StoreObject(profile, ArchiveProfile::GetProfilePath());
    StoreObject(preferences, ArchiveProfile::GetPreferencesPath());
}
