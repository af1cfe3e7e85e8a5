// The profile: the engine, log and mail options and the tasks, the one object of Velsum.cf.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ArchiveEnums.h"
#include "ArchiveObjectList.h"
#include "ArchiveRuleGroup.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWObject.h"
#include "FWStatistics.h"

class ArchiveProfile : public FWObject {
public:
    using RuleGroupList = ArchiveObjectList<ArchiveRuleGroup>;

    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // The option defaults, CheckForUpdatesProxy the user's system proxy; no tasks.
    ArchiveProfile();
    // The members and clones of the tasks: the copy starts with an empty statistics table.
    ArchiveProfile(const ArchiveProfile& other);
    ArchiveProfile& operator=(const ArchiveProfile&) = delete;
    ~ArchiveProfile() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    // Deletes the tasks.
    void Clear() override;
    FWClass* GetClass() const override;
    void Validate(FWNotificationList& messages) const override;

    FWBoolean GetCheckForUpdates() const { return checkForUpdates_; }
    void SetCheckForUpdates(const FWBoolean& value) { checkForUpdates_ = value; }
    // Host, colon and port of the HTTP proxy of the update check.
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
    // The program log's age limit in days; 0 or null: none.
    FWInteger GetMaxLogFileDays() const { return maxLogFileDays_; }
    void SetMaxLogFileDays(const FWInteger& value) { maxLogFileDays_ = value; }
    // The program log's size limit in bytes; 0: none.
    FWInteger GetMaxLogFileSize() const { return maxLogFileSize_; }
    void SetMaxLogFileSize(const FWInteger& value) { maxLogFileSize_ = value; }
    FWBoolean GetSkipLocked() const { return skipLocked_; }
    void SetSkipLocked(const FWBoolean& value) { skipLocked_ = value; }
    FWVariable<ArchiveSMTPNotification> GetSMTPNotification() const { return smtpNotification_; }
    void SetSMTPNotification(const FWVariable<ArchiveSMTPNotification>& value) { smtpNotification_ = value; }
    // Seconds of history kept in an archive's statistics file.
    FWInteger GetStatisticsTimeFrame() const { return statisticsTimeFrame_; }
    void SetStatisticsTimeFrame(const FWInteger& value) { statisticsTimeFrame_ = value; }
    // Minimum seconds between the intermediate statistics rows of a run.
    FWInteger GetStatisticsTimeSkip() const { return statisticsTimeSkip_; }
    void SetStatisticsTimeSkip(const FWInteger& value) { statisticsTimeSkip_ = value; }
    FWBoolean GetStrict() const { return strict_; }
    void SetStrict(const FWBoolean& value) { strict_ = value; }
    FWBoolean GetVerify() const { return verify_; }
    void SetVerify(const FWBoolean& value) { verify_ = value; }

    RuleGroupList& GetRuleGroups() { return ruleGroups_; }
    const RuleGroupList& GetRuleGroups() const { return ruleGroups_; }

    // The per-user data folder with its trailing "/" (the configuration folder followed by the
    // product name), and the profile (Velsum.cf) and preferences (Velsum.ini) files in it.
    static std::string GetDataDirectory();
    // Makes the data folder with its ancestors; it is the user's alone (mode 0700), and so are the
    // files made in it. False with the failure in the status.
    static bool MakeDataDirectory(FWNotification& status);
    static std::string GetProfilePath();
    static std::string GetPreferencesPath();

    // One scheduler pass: the scheduled run of every task in order until the cancel flag is set.
    void RunScheduledGroups(FWSubscriber* subscriber);
    // Re-reads the facts of every task's due entries from their rule files; the scheduler loops
    // call it when they start and after the profile was reloaded.
    void RefreshDueRuleProxies();
    // Re-reads the facts of every entry of every task (not forced).
    void RefreshRuleProxies();
    // The first task whose TempID equals the id, two nulls included; null when there is none.
    ArchiveRuleGroup* FindRuleGroup(const FWUnsigned& id) const;
    // The archive directories of all entries of all tasks in path order, each once (the
    // spelling of the first entry met).
    std::vector<std::string> GetTargetDirectories() const;
    // The merge of the tasks' statistics; the tasks' and entries' tables are left empty.
    void LoadStatistics();

    // The merged statistics of all tasks; never copied, compared or stored.
    FWStatistics& GetStatistics() { return statistics_; }
    const FWStatistics& GetStatistics() const { return statistics_; }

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
    FWBoolean skipLocked_ = true;
    FWVariable<ArchiveSMTPNotification> smtpNotification_ = ArchiveSMTPNotification::Never;
    FWInteger statisticsTimeFrame_ = 31536000;
    FWInteger statisticsTimeSkip_ = 60;
    FWBoolean strict_ = true;
    FWBoolean verify_ = false;
    RuleGroupList ruleGroups_;
    FWStatistics statistics_;
};
