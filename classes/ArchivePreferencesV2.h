// The preferences file of program version 2, where the profile's options stood beside the GUI
// preferences and ProfileName named the file of the tasks. Only the upgrade reads it.
#pragma once

#include <memory>
#include <string>

#include "ArchiveEnums.h"
#include "ArchivePreferences.h"
#include "FWBaseType.h"

class ArchiveProfile;

// Called with the path of each file just before the upgrade renames it into place; null in a run.
// A test ends the process here.
using ArchiveUpgradeStepFunction = void (*)(const std::string& path);
extern ArchiveUpgradeStepFunction ArchiveUpgradeCommitHook;

class ArchivePreferencesV2 : public ArchivePreferences {
public:
    // Filled by the schema registration.
    static FWClass* ClassInfo;

    ArchivePreferencesV2() = default;
    ArchivePreferencesV2(const ArchivePreferencesV2& other) = default;
    ArchivePreferencesV2& operator=(const ArchivePreferencesV2&) = delete;
    ~ArchivePreferencesV2() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    // Only another ArchivePreferencesV2: the preferences and the options.
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    FWClass* GetClass() const override;

    // Copies the options, the members this class registers itself, into the target's members of
    // the same name (own or inherited, letter case aside) as neutral text, nulls as nulls.
    // Options without a counterpart (ProfileName in a profile) are skipped; the target's other
    // members keep their values. A null target raises FWECastFromNull.
    void CopyMembersTo(FWObject* target) const;

    // Reads a version-2 preferences file and the version-2 profile file that its ProfileName
    // names: the profile gets the tasks of that file and the options of the preferences file, the
    // preferences the window sizes, flags and directories. A file that is missing, cannot be read
    // or parsed, or is of another version raises naming the file; a preferences file without
    // settings raises ArchiveNotifyNoSettings.
    static void ReadVersion2Settings(const std::string& preferencesFile, ArchiveProfile& profile,
                                     ArchivePreferences& preferences);
    // ReadVersion2Settings, then stores the profile and the preferences in the current format
    // at ArchiveProfile::GetProfilePath and GetPreferencesPath, making the data folder with its
    // parents when missing. An existing file is first copied to its "~" name. All or nothing:
    // the copies and both files are written beside their places before any replaces its
    // previous one, and a failure raises with the files as they were. While the renames run, a
    // journal in the data folder (GetUpgradeJournalPath) names every file and its temporary file;
    // an upgrade cut short there leaves it behind, and the next upgrade removes the temporaries it
    // names and keeps the "~" copy of every file that the interrupted one had already replaced.
    static void Upgrade(const std::string& preferencesFile);
    // "<ProductName>.upgrade" in the data folder.
    static std::string GetUpgradeJournalPath();

    FWBoolean GetCheckForUpdates() const { return checkForUpdates_; }
    void SetCheckForUpdates(const FWBoolean& value) { checkForUpdates_ = value; }
    FWString GetCheckForUpdatesProxy() const { return checkForUpdatesProxy_; }
    void SetCheckForUpdatesProxy(const FWString& value) { checkForUpdatesProxy_ = value; }
    FWUnsigned GetCodePage() const { return codePage_; }
    void SetCodePage(const FWUnsigned& value) { codePage_ = value; }
    FWBoolean GetDetailedLogging() const { return detailedLogging_; }
    void SetDetailedLogging(const FWBoolean& value) { detailedLogging_ = value; }
    FWString GetMailRecipient() const { return mailRecipient_; }
    void SetMailRecipient(const FWString& value) { mailRecipient_ = value; }
    FWString GetMailSender() const { return mailSender_; }
    void SetMailSender(const FWString& value) { mailSender_ = value; }
    FWString GetMailServer() const { return mailServer_; }
    void SetMailServer(const FWString& value) { mailServer_ = value; }
    FWInteger GetMaxLogFileDays() const { return maxLogFileDays_; }
    void SetMaxLogFileDays(const FWInteger& value) { maxLogFileDays_ = value; }
    FWInteger GetMaxLogFileSize() const { return maxLogFileSize_; }
    void SetMaxLogFileSize(const FWInteger& value) { maxLogFileSize_ = value; }
    FWString GetProfileName() const { return profileName_; }
    void SetProfileName(const FWString& value) { profileName_ = value; }
    FWVariable<ArchiveSMTPNotification> GetSMTPNotification() const { return smtpNotification_; }
    void SetSMTPNotification(const FWVariable<ArchiveSMTPNotification>& value) { smtpNotification_ = value; }
    FWInteger GetStatisticsTimeFrame() const { return statisticsTimeFrame_; }
    void SetStatisticsTimeFrame(const FWInteger& value) { statisticsTimeFrame_ = value; }
    FWInteger GetStatisticsTimeSkip() const { return statisticsTimeSkip_; }
    void SetStatisticsTimeSkip(const FWInteger& value) { statisticsTimeSkip_ = value; }
    FWBoolean GetStrict() const { return strict_; }
    void SetStrict(const FWBoolean& value) { strict_ = value; }
    FWBoolean GetVerify() const { return verify_; }
    void SetVerify(const FWBoolean& value) { verify_ = value; }

private:
    FWBoolean checkForUpdates_ = true;
    FWString checkForUpdatesProxy_;
    FWUnsigned codePage_;
    FWBoolean detailedLogging_ = false;
    FWString mailRecipient_;
    FWString mailSender_;
    FWString mailServer_;
    FWInteger maxLogFileDays_;
    FWInteger maxLogFileSize_ = 10000000;
    FWString profileName_;
    FWVariable<ArchiveSMTPNotification> smtpNotification_ = ArchiveSMTPNotification::Never;
    FWInteger statisticsTimeFrame_ = 31536000;
    FWInteger statisticsTimeSkip_ = 60;
    FWBoolean strict_ = true;
    FWBoolean verify_ = false;
};
