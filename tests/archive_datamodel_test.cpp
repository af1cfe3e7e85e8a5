/*
 * Tests the archive data model: the defaults of new objects, deep copies through Clone, Assign and
 * the copy constructors, equality that every member affects, refusal of objects of another class,
 * and the messages Validate produces. The helpers at the top build filled rules, profiles, tasks,
 * entries and files with fixed values, so two objects built the same way compare equal. The
 * mutation harness clones an object, applies one change and expects IsEqual to fail in both
 * directions. Mount-table tests install a fake mount source for the lifetime of an InjectedMounts
 * guard. Link tests build real directories and links in a TempTree.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveFilter.h"
#include "ArchivePreferences.h"
#include "ArchivePreferencesV2.h"
#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWMountTable.h"
#include "FWNotification.h"
#include "GUIFileInfo.h"
#include "fw_temp_tree.h"

namespace {

// Runs action and returns the text of an E it throws, or the marker "<nothing raised>" if it
// returns normally; an exception of any other type leaves this function and fails the test.
template <class E>
std::string RaisedText(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.GetText();
    }
    return "<nothing raised>";
}

// Collects message texts in list order, so a test compares the whole sequence, order and
// duplicates included.
std::vector<std::string> Texts(const FWNotificationList& messages) {
    std::vector<std::string> texts;
    for (const FWNotification& message : messages) {
        texts.push_back(message.GetText());
    }
    return texts;
}

// Collects message codes in list order, matching the positions of Texts for the same list.
std::vector<int> Codes(const FWNotificationList& messages) {
    std::vector<int> codes;
    for (const FWNotification& message : messages) {
        codes.push_back(message.GetCode());
    }
    return codes;
}

// Builds a filter that holds only the given pattern; callers hand the unique_ptr to a rule's
// filter list, which then owns it.
std::unique_ptr<ArchiveFilter> Filter(const std::string& pattern) {
    auto filter = std::make_unique<ArchiveFilter>();
    filter->SetValue(pattern);
    return filter;
}

// Reads the patterns back in list order, so both the content and the order of a filter list can be
// compared.
std::vector<std::string> Patterns(const ArchiveRule::FilterList& filters) {
    std::vector<std::string> patterns;
    for (const auto& filter : filters) {
        patterns.push_back(filter->GetValue());
    }
    return patterns;
}

// Builds one version from the three given values and always sets it unzipped, so two versions
// built from the same numbers compare equal.
std::unique_ptr<ArchiveFileVersion> Version(FWTime timeStamp, FWTime validThru, int size) {
    auto version = std::make_unique<ArchiveFileVersion>();
    version->SetTimeStamp(timeStamp);
    version->SetValidThru(validThru);
    version->SetSize(size);
    version->SetZipped(false);
    return version;
}

// Version i, counted from 0, gets stamp 1000*(i+1), is valid through 1000*(i+2) and has size i+1.
// For example, File("a.txt", 3) gets stamps 1000, 2000 and 3000, sizes 1, 2 and 3, and each
// version is valid until the next one's stamp.
std::unique_ptr<ArchiveFile> File(const std::string& path, int versions) {
    auto file = std::make_unique<ArchiveFile>();
    file->SetPath(path);
    for (int i = 0; i < versions; ++i) {
        file->AddVersion(Version(1000 * (i + 1), 1000 * (i + 2), i + 1));
    }
    return file;
}

// The file's versions but the newest.
void DropNewestVersion(ArchiveFile& file) {
    // The copies are taken while the originals still exist, because Clear then empties the version
    // list that these pointers come from. A file with no versions is only cleared.
    std::vector<std::unique_ptr<ArchiveFileVersion>> others;
    for (const ArchiveFileVersion* version : file.GetFileVersions()) {
        // This compares addresses, so exactly one entry, the one GetNewestVersion points to, is
        // left out of the copies.
        if (version != file.GetNewestVersion()) {
            others.push_back(std::make_unique<ArchiveFileVersion>(*version));
        }
    }
    file.Clear();
    for (auto& version : others) {
        file.AddVersion(std::move(version));
    }
}

// The file with its newest version changed as change does it.
template <class Change>
void ChangeNewestVersion(ArchiveFile& file, Change change) {
    // The file must hold at least one version, since the newest is dereferenced. The copy is taken
    // before DropNewestVersion clears the file; the changed copy is then added back in place of
    // the dropped one.
    auto newest = std::make_unique<ArchiveFileVersion>(*file.GetNewestVersion());
    change(*newest);
    DropNewestVersion(file);
    file.AddVersion(std::move(newest));
}

// The fixed time stamp lets entries built from the same name and directory compare equal, so Clone
// and equality tests have stable input.
std::unique_ptr<ArchiveRuleProxy> Proxy(const std::string& name, const std::string& directory) {
    auto proxy = std::make_unique<ArchiveRuleProxy>();
    proxy->SetName(name);
    proxy->SetTargetDirectory(directory);
    proxy->SetTimeStamp(1700000000);
    return proxy;
}

// Each directory becomes one entry, in the given order. The entry's name is the name part of the
// directory once its trailing separator is removed.
std::unique_ptr<ArchiveRuleGroup> Group(const std::string& name, std::vector<std::string> directories) {
    auto group = std::make_unique<ArchiveRuleGroup>();
    group->SetName(name);
    for (const std::string& directory : directories) {
        group->GetRuleProxies().push_back(
            Proxy(FWFileGetNamePart(FWFileRemoveSeparator(directory)), directory));
    }
    return group;
}

// A rule with settings in every field and something in each of its four lists.
std::unique_ptr<ArchiveRule> FilledRule() {
    // A new rule already holds one include filter "*", so pushing "*.txt" below gives the include
    // patterns {"*", "*.txt"}, which the Clone test checks.
    auto rule = std::make_unique<ArchiveRule>();
    rule->SetName("Documents");
    rule->SetSourceDirectory("/home/user/Documents/");
    rule->SetTargetDirectory("/media/backup/Daily/Documents/");
    rule->SetPurgeCount(5);
    rule->SetPurgeDays(30);
    rule->SetZipped(true);
    rule->SetStatus(ArchiveRuleStatus::Success);
    rule->SetTimeStamp(1700000000);
    rule->SetTargetTimeType(FWFileTimeType::GMT);
    rule->GetIncludeFilters().push_back(Filter("*.txt"));
    rule->GetExcludeFilters().push_back(Filter("*.tmp"));
    rule->GetExcludeFilters().push_back(Filter("cache/*"));
    rule->GetSourceFiles().push_back(File("a.txt", 1));
    rule->GetTargetFiles().push_back(File("a.txt", 3));
    return rule;
}

// Two tasks, with two entries and one entry, give the three entries Daily:a, Daily:b and Weekly:c
// in that order, which the copy test reads back.
std::unique_ptr<ArchiveProfile> FilledProfile() {
    auto profile = std::make_unique<ArchiveProfile>();
    profile->SetMailServer("mail.example.org:25");
    profile->SetSMTPNotification(ArchiveSMTPNotification::OnError);
    profile->GetRuleGroups().push_back(Group("Daily", {"/media/backup/a/", "/media/backup/b/"}));
    profile->GetRuleGroups().push_back(Group("Weekly", {"/mnt/nas/c/"}));
    return profile;
}

// Defaults

TEST(DataDefaults, NewRuleHoldsItsDefaultSettingsAndOneIncludeFilterStar) {
    // IsNull marks a member that was never set. This is distinct from an empty string or a zero,
    // and the equality and validation tests treat the two differently.
    const ArchiveRule rule;
    EXPECT_EQ(rule.GetEnabled(), FWBoolean(true));
    EXPECT_TRUE(rule.GetName().IsNull());
    EXPECT_TRUE(rule.GetPurgeCount().IsNull());
    EXPECT_TRUE(rule.GetPurgeDays().IsNull());
    EXPECT_EQ(rule.GetRecursive(), FWBoolean(true));
    EXPECT_EQ(rule.GetSmart(), FWBoolean(true));
    EXPECT_TRUE(rule.GetSourceDirectory().IsNull());
    EXPECT_EQ(rule.GetSourceTimeType(), FWVariable<FWFileTimeType>(FWFileTimeType::Auto));
    EXPECT_EQ(rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Unknown));
    EXPECT_TRUE(rule.GetTargetDirectory().IsNull());
    EXPECT_EQ(rule.GetTargetTimeType(), FWVariable<FWFileTimeType>(FWFileTimeType::Auto));
    EXPECT_TRUE(rule.GetTimeStamp().IsNull());
    EXPECT_EQ(rule.GetZipped(), FWBoolean(false));
    // The include list is not empty by default; it holds a single "*" filter, while the other
    // three lists start empty.
    EXPECT_EQ(Patterns(rule.GetIncludeFilters()), std::vector<std::string>{"*"});
    EXPECT_TRUE(rule.GetExcludeFilters().empty());
    EXPECT_TRUE(rule.GetSourceFiles().empty());
    EXPECT_TRUE(rule.GetTargetFiles().empty());
}

// Options with a value are compared as wrapped values; the others must start null.
TEST(DataDefaults, NewProfileHoldsItsOptionDefaultsAndNoTasks) {
    const ArchiveProfile profile;
    EXPECT_EQ(profile.GetCheckForUpdates(), FWBoolean(true));
    EXPECT_TRUE(profile.GetCodePage().IsNull());
    EXPECT_EQ(profile.GetDetailedLogging(), FWBoolean(false));
    EXPECT_TRUE(profile.GetMailRecipient().IsNull());
    EXPECT_TRUE(profile.GetMailSender().IsNull());
    EXPECT_TRUE(profile.GetMailServer().IsNull());
    EXPECT_TRUE(profile.GetMaxLogFileDays().IsNull());
    EXPECT_EQ(profile.GetMaxLogFileSize(), FWInteger(10000000));
    EXPECT_EQ(profile.GetSkipLocked(), FWBoolean(true));
    EXPECT_EQ(profile.GetSMTPNotification(),
              FWVariable<ArchiveSMTPNotification>(ArchiveSMTPNotification::Never));
    EXPECT_EQ(profile.GetStatisticsTimeFrame(), FWInteger(31536000));
    EXPECT_EQ(profile.GetStatisticsTimeSkip(), FWInteger(60));
    EXPECT_EQ(profile.GetStrict(), FWBoolean(true));
    EXPECT_EQ(profile.GetVerify(), FWBoolean(false));
    EXPECT_TRUE(profile.GetRuleGroups().empty());
    // The statistics table starts without rows; statistics are checked apart from the options
    // because equality ignores them.
    EXPECT_EQ(profile.GetStatistics().GetRowCount(), 0);
}

// A new task runs in Interval mode with an interval of 3600, under the name "Backup", and has no
// entries.
TEST(DataDefaults, NewTaskRunsHourlyUnderTheNameBackup) {
    const ArchiveRuleGroup group;
    EXPECT_TRUE(group.GetIOLimit().IsNull());
    EXPECT_EQ(group.GetEnabled(), FWBoolean(true));
    EXPECT_EQ(group.GetName(), "Backup");
    EXPECT_EQ(group.GetScanDays(), FWInteger(127));
    EXPECT_EQ(group.GetScanInterval(), FWInteger(3600));
    EXPECT_EQ(group.GetScanMode(), FWVariable<ArchiveScanMode>(ArchiveScanMode::Interval));
    EXPECT_EQ(group.GetScanRetry(), FWBoolean(false));
    EXPECT_EQ(group.GetScanTimeOfDay(), FWInteger(7200));
    EXPECT_TRUE(group.GetTempID().IsNull());
    EXPECT_TRUE(group.GetRuleProxies().empty());
}

TEST(DataDefaults, NewEntryIsUnknownAndNeverRun) {
    // A new entry has no name, directory, temporary ID or time stamp, and its status is Unknown
    // rather than null.
    const ArchiveRuleProxy proxy;
    EXPECT_TRUE(proxy.GetName().IsNull());
    EXPECT_EQ(proxy.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Unknown));
    EXPECT_TRUE(proxy.GetTargetDirectory().IsNull());
    EXPECT_TRUE(proxy.GetTempID().IsNull());
    EXPECT_TRUE(proxy.GetTimeStamp().IsNull());
}

TEST(DataDefaults, NewFileAndFileInfoAreEmptyWithNullValues) {
    // A new file has no versions, and its path and status are null; a new file info also has null
    // path and sums.
    const ArchiveFile file;
    EXPECT_TRUE(file.GetPath().IsNull());
    EXPECT_TRUE(file.GetStatus().IsNull());
    EXPECT_TRUE(file.GetFileVersions().empty());
    const GUIFileInfo info;
    EXPECT_TRUE(info.GetPath().IsNull());
    EXPECT_TRUE(info.GetSumCount().IsNull());
    EXPECT_TRUE(info.GetSumSize().IsNull());
}

using Device = std::pair<unsigned, unsigned>;

// Fake mount source that returns a fixed mount-table text and reports a device as removable only
// when its (major, minor) pair is in the given set.
class TableSource : public FWMountSource {
public:
    TableSource(std::string table, std::set<Device> removable)
        : table_(std::move(table)), removable_(std::move(removable)) {}
    std::string ReadTable() const override { return table_; }
    // A lookup in the set decides removability, so every device not listed counts as fixed.
    bool IsRemovableDevice(unsigned major, unsigned minor) const override {
        return removable_.count(Device(major, minor)) > 0;
    }

private:
    std::string table_;
    std::set<Device> removable_;
};

// Guard that installs a TableSource as the mount source when it is built and calls
// FWFileSetMountSource with nullptr when it is destroyed.
class InjectedMounts {
public:
    InjectedMounts(const std::string& table, std::set<Device> removable) {
        FWFileSetMountSource(std::make_unique<TableSource>(table, std::move(removable)));
    }
    ~InjectedMounts() { FWFileSetMountSource(nullptr); }
    // Copying is deleted, so each installation is matched by exactly one destructor call.
    InjectedMounts(const InjectedMounts&) = delete;
    InjectedMounts& operator=(const InjectedMounts&) = delete;
};

TEST(DataDefaults, NewPreferencesProposeTheBackupRootOfTheDrivesMountedNow) {
    {
        // The table lines follow the mountinfo layout: mount ID, parent ID, major:minor, root,
        // mount point, options, then the filesystem after "-". Device 8:17 at /mnt/stick is the
        // only removable one, so the proposal is "/mnt/stick/" with a trailing separator.
        InjectedMounts mounts(
            "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
            "41 27 8:17 / /mnt/stick rw - vfat /dev/sdb1 rw\n",
            {{8, 17}});
        const ArchivePreferences preferences;
        // The object's value and the static default agree while the same mounts are in place.
        EXPECT_EQ(preferences.GetBackupDirectory(), "/mnt/stick/");
        EXPECT_EQ(ArchivePreferences::GetDefaultBackupDirectory(), "/mnt/stick/");
        // The version-2 record starts from the same proposal.
        EXPECT_EQ(ArchivePreferencesV2().GetBackupDirectory(), "/mnt/stick/");
    }
    {
        // Only the fixed root filesystem is mounted and no device is removable, so the proposal
        // falls back to the profile folder with its separator added.
        InjectedMounts mounts("27 1 8:2 / / rw - ext4 /dev/sda2 rw\n", {});
        EXPECT_EQ(ArchivePreferences().GetBackupDirectory(), FWFileAddSeparator(FWFileGetProfileFolder()));
    }
}

TEST(DataDefaults, NewPreferencesHoldTheirWindowAndStartUpDefaults) {
    // The window sizes that have values start at 576 by 496 with a tree view width of 160; the log
    // window size starts null.
    const ArchivePreferencesV2 preferences;
    EXPECT_EQ(preferences.GetConfirmSave(), FWBoolean(true));
    EXPECT_TRUE(preferences.GetLogFormHeight().IsNull());
    EXPECT_TRUE(preferences.GetLogFormWidth().IsNull());
    EXPECT_EQ(preferences.GetMainFormHeight(), FWInteger(496));
    EXPECT_EQ(preferences.GetMainFormWidth(), FWInteger(576));
    EXPECT_TRUE(preferences.GetRestoreDirectory().IsNull());
    EXPECT_EQ(preferences.GetStartMinimized(), FWBoolean(false));
    EXPECT_EQ(preferences.GetTipIndex(), FWInteger(0));
    EXPECT_EQ(preferences.GetTreeViewWidth(), FWInteger(160));
    // The version-2 options: the profile's defaults, no proxy, no profile file.
    EXPECT_EQ(preferences.GetCheckForUpdates(), FWBoolean(true));
    EXPECT_TRUE(preferences.GetCheckForUpdatesProxy().IsNull());
    EXPECT_TRUE(preferences.GetCodePage().IsNull());
    EXPECT_EQ(preferences.GetDetailedLogging(), FWBoolean(false));
    EXPECT_TRUE(preferences.GetMailServer().IsNull());
    EXPECT_TRUE(preferences.GetMaxLogFileDays().IsNull());
    EXPECT_EQ(preferences.GetMaxLogFileSize(), FWInteger(10000000));
    EXPECT_TRUE(preferences.GetProfileName().IsNull());
    EXPECT_EQ(preferences.GetSMTPNotification(),
              FWVariable<ArchiveSMTPNotification>(ArchiveSMTPNotification::Never));
    EXPECT_EQ(preferences.GetStatisticsTimeFrame(), FWInteger(31536000));
    EXPECT_EQ(preferences.GetStatisticsTimeSkip(), FWInteger(60));
    EXPECT_EQ(preferences.GetStrict(), FWBoolean(true));
    EXPECT_EQ(preferences.GetVerify(), FWBoolean(false));
}

// New gives a default object of the receiver's dynamic class, not a copy. It equals a clone of a
// new rule and differs from the filled rule it was called on.
TEST(DataDefaults, NewGivesADefaultObjectOfTheSameClass) {
    const std::unique_ptr<ArchiveRule> rule = FilledRule();
    const std::unique_ptr<FWObject> fresh = rule->New();
    ASSERT_NE(dynamic_cast<ArchiveRule*>(fresh.get()), nullptr);
    EXPECT_TRUE(fresh->IsEqual(ArchiveRule().Clone().get()));
    EXPECT_FALSE(fresh->IsEqual(rule.get()));

    // The filled profile's tasks and options do not carry over: the result equals a new profile.
    const std::unique_ptr<FWObject> profile = FilledProfile()->New();
    EXPECT_TRUE(profile->IsEqual(std::make_unique<ArchiveProfile>().get()));
    ArchivePreferencesV2 v2;
    v2.SetProfileName("/old/profile.cf");
    // The call goes through the ArchivePreferences interface, yet virtual dispatch still yields an
    // ArchivePreferencesV2, and its profile name starts null instead of taking the set one.
    const std::unique_ptr<FWObject> freshV2 = static_cast<const ArchivePreferences&>(v2).New();
    ASSERT_NE(dynamic_cast<ArchivePreferencesV2*>(freshV2.get()), nullptr);
    EXPECT_TRUE(static_cast<ArchivePreferencesV2*>(freshV2.get())->GetProfileName().IsNull());
}

// Copies

TEST(DataCopies, RuleCloneCopiesSettingsAndAllFourListsDeeplyInOrder) {
    // Equality is checked in both directions, since IsEqual is called on either object.
    const std::unique_ptr<ArchiveRule> rule = FilledRule();
    const std::unique_ptr<FWObject> object = rule->Clone();
    ArchiveRule* copy = dynamic_cast<ArchiveRule*>(object.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsEqual(rule.get()));
    EXPECT_TRUE(rule->IsEqual(copy));
    EXPECT_EQ(Patterns(copy->GetExcludeFilters()), (std::vector<std::string>{"*.tmp", "cache/*"}));
    // The default "*" stays first, before the added "*.txt", so Clone keeps the list order.
    EXPECT_EQ(Patterns(copy->GetIncludeFilters()), (std::vector<std::string>{"*", "*.txt"}));
    // Different addresses show the filters were copied, not shared.
    EXPECT_NE(copy->GetIncludeFilters().front().get(), rule->GetIncludeFilters().front().get());
    ASSERT_EQ(copy->GetTargetFiles().size(), 1u);
    EXPECT_EQ(copy->GetTargetFiles().front()->GetFileVersions().size(), 3u);

    // Changing the copy's filter and its file's newest version must leave the original's values as
    // they were, which proves a deep copy of filters and versions.
    copy->GetExcludeFilters().back()->SetValue("other/*");
    ChangeNewestVersion(*copy->GetTargetFiles().front(), [](ArchiveFileVersion& v) { v.SetSize(99); });
    EXPECT_EQ(Patterns(rule->GetExcludeFilters()), (std::vector<std::string>{"*.tmp", "cache/*"}));
    // The newest of the three versions from File has size 3, the value the copy's change to 99
    // must not reach.
    EXPECT_EQ(rule->GetTargetFiles().front()->GetNewestVersion()->GetSize(), FWInteger(3));
    EXPECT_FALSE(copy->IsEqual(rule.get()));
}

TEST(DataCopies, AssignReplacesTheChildListsAndIgnoresItself) {
    const std::unique_ptr<ArchiveRule> rule = FilledRule();
    ArchiveRule target;
    // The target holds an "old" exclude filter beforehand; after Assign only the source's two
    // patterns remain, so Assign replaces the list rather than appending to it.
    target.GetExcludeFilters().push_back(Filter("old"));
    target.Assign(rule.get());
    EXPECT_TRUE(target.IsEqual(rule.get()));
    EXPECT_EQ(Patterns(target.GetExcludeFilters()), (std::vector<std::string>{"*.tmp", "cache/*"}));

    // Self-assignment must leave the content intact: the include list still has two filters,
    // neither emptied nor doubled.
    target.Assign(&target);
    EXPECT_TRUE(target.IsEqual(rule.get()));
    EXPECT_EQ(target.GetIncludeFilters().size(), 2u);

    const std::unique_ptr<ArchiveProfile> profile = FilledProfile();
    ArchiveProfile other;
    // A task that exists only in the target ("Gone") disappears, and the source's two tasks arrive
    // in order.
    other.GetRuleGroups().push_back(Group("Gone", {"/gone/"}));
    other.Assign(profile.get());
    EXPECT_TRUE(other.IsEqual(profile.get()));
    ASSERT_EQ(other.GetRuleGroups().size(), 2u);
    EXPECT_EQ(other.GetRuleGroups().front()->GetName(), "Daily");
    other.Assign(&other);
    EXPECT_TRUE(other.IsEqual(profile.get()));
}

TEST(DataCopies, ProfileCopiesTasksAndEntriesInOrderButNoStatistics) {
    const std::unique_ptr<ArchiveProfile> profile = FilledProfile();
    // Rows are added at all three levels: profile, first task and first entry.
    profile->GetStatistics().AddRow(1700000000);
    profile->GetRuleGroups().front()->GetStatistics().AddRow(1700000000);
    profile->GetRuleGroups().front()->GetRuleProxies().front()->GetStatistics().AddRow(1700000000);

    // The copy constructor copies tasks and entries but starts every statistics table empty, and
    // equality still holds because statistics are not compared.
    const ArchiveProfile copy(*profile);
    EXPECT_TRUE(copy.IsEqual(profile.get()));
    EXPECT_EQ(copy.GetStatistics().GetRowCount(), 0);
    std::vector<std::string> names;
    for (const auto& group : copy.GetRuleGroups()) {
        EXPECT_EQ(group->GetStatistics().GetRowCount(), 0);
        for (const auto& proxy : group->GetRuleProxies()) {
            EXPECT_EQ(proxy->GetStatistics().GetRowCount(), 0);
            names.push_back(group->GetName() + ":" + proxy->GetTargetDirectory());
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Daily:/media/backup/a/", "Daily:/media/backup/b/",
                                               "Weekly:/mnt/nas/c/"}));
    // Distinct task addresses show that the tasks were copied, not shared.
    EXPECT_NE(copy.GetRuleGroups().front().get(), profile->GetRuleGroups().front().get());

    // Statistics are no part of equality.
    ArchiveRuleProxy proxy;
    // An entry with one statistics row still equals a new one.
    ArchiveRuleProxy filled;
    filled.GetStatistics().AddRow(1);
    EXPECT_TRUE(proxy.IsEqual(&filled));
}

// The file's status is set before cloning, so the clone must carry it as well as the three
// versions.
TEST(DataCopies, FileCloneCopiesVersionsInOrderAndClearKeepsPathAndStatus) {
    std::unique_ptr<ArchiveFile> file = File("dir/a.txt", 3);
    file->SetStatus(ArchiveFileStatus::Archived);
    const std::unique_ptr<FWObject> copy = file->Clone();
    EXPECT_TRUE(copy->IsEqual(file.get()));
    std::vector<FWTime> stamps;
    for (const auto& version : static_cast<ArchiveFile*>(copy.get())->GetFileVersions()) {
        stamps.push_back(version->GetTimeStamp().GetValue());
    }
    // Version order survives Clone: the stamps come back in the order File added them.
    EXPECT_EQ(stamps, (std::vector<FWTime>{1000, 2000, 3000}));

    // Clear removes only the versions; path and status stay, and the clone now differs.
    file->Clear();
    EXPECT_TRUE(file->GetFileVersions().empty());
    EXPECT_EQ(file->GetPath(), "dir/a.txt");
    EXPECT_EQ(file->GetStatus(), FWVariable<ArchiveFileStatus>(ArchiveFileStatus::Archived));
    EXPECT_FALSE(copy->IsEqual(file.get()));
}

TEST(DataCopies, ClearDeletesTheChildListsOnly) {
    std::unique_ptr<ArchiveRule> rule = FilledRule();
    // Clear empties all four lists, including the default include filter "*", and keeps the name.
    rule->Clear();
    EXPECT_TRUE(rule->GetExcludeFilters().empty());
    EXPECT_TRUE(rule->GetIncludeFilters().empty());
    EXPECT_TRUE(rule->GetSourceFiles().empty());
    EXPECT_TRUE(rule->GetTargetFiles().empty());
    EXPECT_EQ(rule->GetName(), "Documents");

    std::unique_ptr<ArchiveProfile> profile = FilledProfile();
    // Clearing a task removes its entries but keeps its name; clearing the profile removes every
    // task but keeps its options.
    profile->GetRuleGroups().front()->Clear();
    EXPECT_TRUE(profile->GetRuleGroups().front()->GetRuleProxies().empty());
    EXPECT_EQ(profile->GetRuleGroups().front()->GetName(), "Daily");
    profile->Clear();
    EXPECT_TRUE(profile->GetRuleGroups().empty());
    EXPECT_EQ(profile->GetMailServer(), "mail.example.org:25");
}

// Subscriber that records the code of each notification it receives, in order, ignoring the
// publisher.
class Recorder : public FWSubscriber {
public:
    void Notify(const FWNotification& notification, FWPublisher*) override {
        codes.push_back(notification.GetCode());
    }
    std::vector<int> codes;
};

TEST(DataCopies, RuleCopyKeepsTheSubscribersAndAssignLeavesThemAlone) {
    Recorder recorder;
    ArchiveRule rule;
    rule.Subscribe(&recorder);
    // The copy constructor carries the subscriber list over, so a code published by the copy
    // reaches the recorder.
    ArchiveRule copy(rule);
    copy.PublishCode(3000);
    EXPECT_EQ(recorder.codes, std::vector<int>{3000});

    ArchiveRule other;
    // Assign copies data but not subscribers: 3001 published by other does not reach the recorder,
    // so the codes stay {3000}.
    other.Assign(&rule);
    other.PublishCode(3001);
    EXPECT_EQ(recorder.codes, std::vector<int>{3000});
}

TEST(DataCopies, PreferencesAssignTakesTheSharedMembersOfTheVersion2Record) {
    ArchivePreferencesV2 v2;
    v2.SetBackupDirectory("/backup/");
    v2.SetMainFormWidth(800);
    v2.SetStartMinimized(true);
    v2.SetProfileName("/old/Velsum.cf");
    ArchivePreferences preferences;
    // A base object takes the members it shares with the version-2 record, and then compares equal
    // to it because the base comparison reads only those members.
    preferences.Assign(&v2);
    EXPECT_EQ(preferences.GetBackupDirectory(), "/backup/");
    EXPECT_EQ(preferences.GetMainFormWidth(), FWInteger(800));
    EXPECT_EQ(preferences.GetStartMinimized(), FWBoolean(true));
    EXPECT_TRUE(preferences.IsEqual(&v2));

    // Clone keeps the dynamic class, so the copy is an ArchivePreferencesV2.
    const std::unique_ptr<FWObject> copy = v2.Clone();
    ASSERT_NE(dynamic_cast<ArchivePreferencesV2*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->IsEqual(&v2));
    ArchivePreferencesV2 other;
    // Assign between two version-2 records also copies the profile name.
    other.Assign(&v2);
    EXPECT_EQ(other.GetProfileName(), "/old/Velsum.cf");
    EXPECT_TRUE(other.IsEqual(&v2));
    // Verify is a version-2 member, so changing it breaks equality between the two records but not
    // the base comparison below.
    other.SetVerify(true);
    EXPECT_FALSE(other.IsEqual(&v2));
    // The base comparison sees only the preference members.
    EXPECT_TRUE(preferences.IsEqual(&other));
}

// Equality

struct Mutation {
    // Label streamed with each failed expectation, so the report names the mutation.
    std::string what;
    // Changes the object in place, receiving it through the FWObject interface.
    std::function<void(FWObject&)> apply;
};

// Wraps a change typed to X; the dynamic_cast to a reference throws std::bad_cast when the object
// is not an X, which holds here because clones keep their class.
template <class X>
Mutation Change(const std::string& what, std::function<void(X&)> apply) {
    return {what, [apply](FWObject& object) { apply(dynamic_cast<X&>(object)); }};
}

// Each mutation gets a fresh clone, so the changes never pile up. A failing ASSERT returns from
// this helper and skips the remaining mutations.
void ExpectEveryMutationBreaksEquality(const FWObject& original, const std::vector<Mutation>& mutations) {
    for (const Mutation& mutation : mutations) {
        const std::unique_ptr<FWObject> copy = original.Clone();
        // The clone must first equal the original, or a later inequality would prove nothing.
        ASSERT_TRUE(copy->IsEqual(&original)) << mutation.what;
        mutation.apply(*copy);
        EXPECT_FALSE(copy->IsEqual(&original)) << mutation.what;
        // Both directions are checked, since either side's IsEqual could miss the changed member.
        EXPECT_FALSE(original.IsEqual(copy.get())) << mutation.what;
    }
}

TEST(DataEquality, EveryRuleSettingAndListEntryCounts) {
    using R = ArchiveRule;
    ExpectEveryMutationBreaksEquality(
        *FilledRule(),
        {
            Change<R>("Enabled null", [](R& r) { r.SetEnabled(FWBoolean()); }),
            Change<R>("Name case", [](R& r) { r.SetName("documents"); }),
            Change<R>("PurgeCount", [](R& r) { r.SetPurgeCount(6); }),
            Change<R>("PurgeDays null", [](R& r) { r.SetPurgeDays(FWInteger()); }),
            Change<R>("Recursive", [](R& r) { r.SetRecursive(false); }),
            Change<R>("Smart", [](R& r) { r.SetSmart(false); }),
            Change<R>("SourceDirectory", [](R& r) { r.SetSourceDirectory("/home/user/documents/"); }),
            Change<R>("SourceTimeType", [](R& r) { r.SetSourceTimeType(FWFileTimeType::Local); }),
            Change<R>("Status", [](R& r) { r.SetStatus(ArchiveRuleStatus::Failure); }),
            Change<R>("TargetDirectory", [](R& r) { r.SetTargetDirectory("/media/backup/"); }),
            Change<R>("TargetTimeType", [](R& r) { r.SetTargetTimeType(FWFileTimeType::Auto); }),
            Change<R>("TimeStamp", [](R& r) { r.SetTimeStamp(1700000001); }),
            Change<R>("Zipped", [](R& r) { r.SetZipped(false); }),
            Change<R>("exclude order", [](R& r) { r.GetExcludeFilters().reverse(); }),
            Change<R>("include added", [](R& r) { r.GetIncludeFilters().push_back(Filter("*.doc")); }),
            Change<R>("source file path", [](R& r) { r.GetSourceFiles().front()->SetPath("b.txt"); }),
            Change<R>("target version", [](R& r) { DropNewestVersion(*r.GetTargetFiles().front()); }),
        });
}

TEST(DataEquality, EveryProfileTaskAndEntryMemberCounts) {
    using P = ArchiveProfile;
    ExpectEveryMutationBreaksEquality(
        *FilledProfile(),
        {
            Change<P>("CheckForUpdates", [](P& p) { p.SetCheckForUpdates(false); }),
            Change<P>("CheckForUpdatesProxy", [](P& p) { p.SetCheckForUpdatesProxy("proxy:3128"); }),
            Change<P>("CodePage", [](P& p) { p.SetCodePage(1252u); }),
            Change<P>("DetailedLogging", [](P& p) { p.SetDetailedLogging(true); }),
            Change<P>("MailRecipient", [](P& p) { p.SetMailRecipient("a@example.org"); }),
            Change<P>("MailSender", [](P& p) { p.SetMailSender("b@example.org"); }),
            Change<P>("MailServer", [](P& p) { p.SetMailServer(""); }),
            Change<P>("MaxLogFileDays", [](P& p) { p.SetMaxLogFileDays(7); }),
            Change<P>("MaxLogFileSize", [](P& p) { p.SetMaxLogFileSize(0); }),
            Change<P>("SkipLocked", [](P& p) { p.SetSkipLocked(false); }),
            Change<P>("SMTPNotification",
                      [](P& p) { p.SetSMTPNotification(ArchiveSMTPNotification::Always); }),
            Change<P>("StatisticsTimeFrame", [](P& p) { p.SetStatisticsTimeFrame(86400); }),
            Change<P>("StatisticsTimeSkip", [](P& p) { p.SetStatisticsTimeSkip(FWInteger()); }),
            Change<P>("Strict", [](P& p) { p.SetStrict(false); }),
            Change<P>("Verify", [](P& p) { p.SetVerify(true); }),
            Change<P>("task order", [](P& p) { p.GetRuleGroups().reverse(); }),
            Change<P>("task removed", [](P& p) { p.GetRuleGroups().pop_back(); }),
            Change<P>("task IOLimit", [](P& p) { p.GetRuleGroups().front()->SetIOLimit(1000000); }),
            Change<P>("task Enabled", [](P& p) { p.GetRuleGroups().front()->SetEnabled(false); }),
            Change<P>("task Name", [](P& p) { p.GetRuleGroups().front()->SetName("daily"); }),
            Change<P>("task ScanDays", [](P& p) { p.GetRuleGroups().front()->SetScanDays(62); }),
            Change<P>("task ScanInterval", [](P& p) { p.GetRuleGroups().front()->SetScanInterval(60); }),
            Change<P>("task ScanMode",
                      [](P& p) { p.GetRuleGroups().front()->SetScanMode(ArchiveScanMode::OnRequest); }),
            Change<P>("task ScanRetry", [](P& p) { p.GetRuleGroups().front()->SetScanRetry(true); }),
            Change<P>("task ScanTimeOfDay", [](P& p) { p.GetRuleGroups().front()->SetScanTimeOfDay(0); }),
            Change<P>("task TempID", [](P& p) { p.GetRuleGroups().front()->SetTempID(1u); }),
            Change<P>("entry order", [](P& p) { p.GetRuleGroups().front()->GetRuleProxies().reverse(); }),
            Change<P>("entry Name",
                      [](P& p) { p.GetRuleGroups().front()->GetRuleProxies().front()->SetName("x"); }),
            Change<P>("entry Status",
                      [](P& p) {
                          p.GetRuleGroups().front()->GetRuleProxies().front()->SetStatus(
                              ArchiveRuleStatus::Success);
                      }),
            Change<P>("entry directory case",
                      [](P& p) {
                          p.GetRuleGroups().back()->GetRuleProxies().front()->SetTargetDirectory(
                              "/mnt/NAS/c/");
                      }),
            Change<P>("entry TempID",
                      [](P& p) { p.GetRuleGroups().front()->GetRuleProxies().back()->SetTempID(0u); }),
            Change<P>(
                "entry TimeStamp",
                [](P& p) { p.GetRuleGroups().front()->GetRuleProxies().back()->SetTimeStamp(FWDateTime()); }),
        });
}

TEST(DataEquality, EveryPreferenceFileAndFileInfoMemberCounts) {
    using V = ArchivePreferencesV2;
    // The backup directory is set explicitly, so its mutation compares two known texts rather than
    // depending on the mounts at test time.
    ArchivePreferencesV2 preferences;
    preferences.SetBackupDirectory("/backup/");
    ExpectEveryMutationBreaksEquality(
        preferences,
        {
            Change<V>("BackupDirectory", [](V& p) { p.SetBackupDirectory("/backup2/"); }),
            Change<V>("ConfirmSave", [](V& p) { p.SetConfirmSave(false); }),
            Change<V>("LogFormHeight", [](V& p) { p.SetLogFormHeight(300); }),
            Change<V>("LogFormWidth", [](V& p) { p.SetLogFormWidth(400); }),
            Change<V>("MainFormHeight", [](V& p) { p.SetMainFormHeight(FWInteger()); }),
            Change<V>("MainFormWidth", [](V& p) { p.SetMainFormWidth(577); }),
            Change<V>("RestoreDirectory", [](V& p) { p.SetRestoreDirectory("/restore/"); }),
            Change<V>("StartMinimized", [](V& p) { p.SetStartMinimized(true); }),
            Change<V>("TipIndex", [](V& p) { p.SetTipIndex(3); }),
            Change<V>("TreeViewWidth", [](V& p) { p.SetTreeViewWidth(200); }),
            Change<V>("CheckForUpdates", [](V& p) { p.SetCheckForUpdates(false); }),
            Change<V>("CheckForUpdatesProxy", [](V& p) { p.SetCheckForUpdatesProxy("proxy:8080"); }),
            Change<V>("CodePage", [](V& p) { p.SetCodePage(65001u); }),
            Change<V>("DetailedLogging", [](V& p) { p.SetDetailedLogging(true); }),
            Change<V>("MailRecipient", [](V& p) { p.SetMailRecipient("r"); }),
            Change<V>("MailSender", [](V& p) { p.SetMailSender("s"); }),
            Change<V>("MailServer", [](V& p) { p.SetMailServer("m"); }),
            Change<V>("MaxLogFileDays", [](V& p) { p.SetMaxLogFileDays(1); }),
            Change<V>("MaxLogFileSize", [](V& p) { p.SetMaxLogFileSize(1); }),
            Change<V>("ProfileName", [](V& p) { p.SetProfileName("p"); }),
            Change<V>("SMTPNotification",
                      [](V& p) { p.SetSMTPNotification(ArchiveSMTPNotification::Always); }),
            Change<V>("StatisticsTimeFrame", [](V& p) { p.SetStatisticsTimeFrame(1); }),
            Change<V>("StatisticsTimeSkip", [](V& p) { p.SetStatisticsTimeSkip(1); }),
            Change<V>("Strict", [](V& p) { p.SetStrict(false); }),
            Change<V>("Verify", [](V& p) { p.SetVerify(true); }),
        });

    using F = ArchiveFile;
    // Two versions, so dropping the newest still leaves one version, and changing the newest
    // leaves the other as it is.
    std::unique_ptr<ArchiveFile> file = File("a.txt", 2);
    ExpectEveryMutationBreaksEquality(
        *file,
        {
            Change<F>("Path", [](F& f) { f.SetPath("A.txt"); }),
            Change<F>("Status", [](F& f) { f.SetStatus(ArchiveFileStatus::Scanned); }),
            Change<F>("version count", [](F& f) { DropNewestVersion(f); }),
            Change<F>("version ValidThru",
                      [](F& f) { ChangeNewestVersion(f, [](ArchiveFileVersion& v) { v.SetValidThru(1); }); }),
            Change<F>("version Size",
                      [](F& f) { ChangeNewestVersion(f, [](ArchiveFileVersion& v) { v.SetSize(9); }); }),
        });

    using I = GUIFileInfo;
    // All three members hold values, so each change, including resetting SumCount to null, differs
    // from a set value.
    GUIFileInfo info;
    info.SetPath("dir/");
    info.SetSumCount(2);
    info.SetSumSize(10);
    ExpectEveryMutationBreaksEquality(info,
                                      {
                                          Change<I>("Path", [](I& i) { i.SetPath("Dir/"); }),
                                          Change<I>("SumCount", [](I& i) { i.SetSumCount(FWInteger()); }),
                                          Change<I>("SumSize", [](I& i) { i.SetSumSize(11); }),
                                      });
}

// Another class

TEST(DataCasts, AssignAndIsEqualRefuseAnotherClassWithTheClassName) {
    // Each case pairs an object with one of another class and the exact message expected for the
    // object's class.
    struct Case {
        std::unique_ptr<FWObject> object;
        std::unique_ptr<FWObject> other;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<ArchiveFile>(), std::make_unique<ArchiveFileVersion>(),
                     "Cannot cast to ArchiveFile"});
    cases.push_back({std::make_unique<ArchiveRule>(), std::make_unique<ArchiveRuleProxy>(),
                     "Cannot cast to ArchiveRule"});
    cases.push_back({std::make_unique<ArchiveRuleProxy>(), std::make_unique<ArchiveRule>(),
                     "Cannot cast to ArchiveRuleProxy"});
    cases.push_back({std::make_unique<ArchiveRuleGroup>(), std::make_unique<ArchiveProfile>(),
                     "Cannot cast to ArchiveRuleGroup"});
    cases.push_back({std::make_unique<ArchiveProfile>(), std::make_unique<ArchiveRuleGroup>(),
                     "Cannot cast to ArchiveProfile"});
    cases.push_back({std::make_unique<ArchivePreferences>(), std::make_unique<ArchiveProfile>(),
                     "Cannot cast to ArchivePreferences"});
    // A plain ArchivePreferences is refused by the version-2 class, although the base class
    // accepts a version-2 record in the Cast test below.
    cases.push_back({std::make_unique<ArchivePreferencesV2>(), std::make_unique<ArchivePreferences>(),
                     "Cannot cast to ArchivePreferencesV2"});
    cases.push_back(
        {std::make_unique<GUIFileInfo>(), std::make_unique<ArchiveFile>(), "Cannot cast to GUIFileInfo"});
    for (Case& c : cases) {
        // The clone taken before the failing calls shows afterwards that a refused Assign changed
        // nothing.
        const std::unique_ptr<FWObject> before = c.object->Clone();
        // Assign, IsEqual and Assign with nullptr each throw FWEBadCast naming the receiver's
        // class, so null is refused like a wrong class.
        EXPECT_EQ(RaisedText<FWEBadCast>([&] { c.object->Assign(c.other.get()); }), c.text);
        EXPECT_EQ(RaisedText<FWEBadCast>([&] { c.object->IsEqual(c.other.get()); }), c.text);
        EXPECT_EQ(RaisedText<FWEBadCast>([&] { c.object->Assign(nullptr); }), c.text);
        EXPECT_TRUE(c.object->IsEqual(before.get())) << c.text;
    }
}

// Cast returns the pointer as the class when the dynamic type fits, including a derived class, and
// nullptr otherwise; both const and non-const overloads are exercised.
TEST(DataCasts, CastGivesTheObjectAsTheClassOrNull) {
    ArchiveRule rule;
    ArchiveRuleProxy proxy;
    ArchivePreferencesV2 v2;
    const ArchivePreferences preferences;
    EXPECT_EQ(rule.Cast(static_cast<FWObject*>(&rule)), &rule);
    EXPECT_EQ(rule.Cast(static_cast<FWObject*>(&proxy)), nullptr);
    EXPECT_EQ(proxy.Cast(static_cast<const FWObject*>(&rule)), nullptr);
    // The base preferences accept a version-2 record, but the version-2 class refuses a base
    // object, and a null pointer gives null.
    EXPECT_EQ(preferences.Cast(static_cast<FWObject*>(&v2)), &v2);
    EXPECT_EQ(v2.Cast(static_cast<const FWObject*>(&preferences)), nullptr);
    EXPECT_EQ(ArchiveProfile().Cast(static_cast<FWObject*>(nullptr)), nullptr);
}

// Validation

FWNotificationList Validate(const FWObject& object) {
    // Validate adds to the list it is given, so a fresh list keeps each call's messages apart.
    FWNotificationList messages;
    object.Validate(messages);
    return messages;
}

TEST(DataValidation, RuleNamesMissingSettingsByLabelInOrderThenItsLists) {
    // Every required member is reset to null, the default include "*" is removed and one empty
    // exclude pattern is added, so each check fires once.
    ArchiveRule rule;
    rule.SetEnabled(FWBoolean());
    rule.SetRecursive(FWBoolean());
    rule.SetSmart(FWBoolean());
    rule.SetStatus(FWVariable<ArchiveRuleStatus>());
    rule.SetSourceTimeType(FWVariable<FWFileTimeType>());
    rule.SetTargetTimeType(FWVariable<FWFileTimeType>());
    rule.SetZipped(FWBoolean());
    // Clearing removes the default "*", leaving no include filter and producing the last message.
    rule.GetIncludeFilters().clear();
    rule.GetExcludeFilters().push_back(Filter(""));
    const FWNotificationList messages = Validate(rule);
    // Messages follow a fixed label order, not the order in which the members were reset; the
    // filter message comes before the include-list message.
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{
                                   "Enabled must not be empty",
                                   "Name must not be empty",
                                   "Recurse Subdirectories must not be empty",
                                   "Smart Backup must not be empty",
                                   "Status must not be empty",
                                   "Source Directory must not be empty",
                                   "Source Time Stamp Type must not be empty",
                                   "Archive Directory must not be empty",
                                   "Archive Time Stamp Type must not be empty",
                                   "Compress Files must not be empty",
                                   "Filter Pattern must not be empty",
                                   "Include Filter Patterns required",
                               }));
    // Only the first and last codes are pinned; every message is Info severity, not an error.
    EXPECT_EQ(Codes(messages).front(), 10021);
    EXPECT_EQ(Codes(messages).back(), 10017);
    for (const FWNotification& message : messages) {
        EXPECT_EQ(message.GetSeverity(), FWNotificationSeverity::Info) << message.GetText();
    }

    // The include filters are asked after the exclude filters.
    ArchiveRule filters = *FilledRule();
    // An empty include pattern and an emptied exclude pattern give two identical messages, the
    // exclude one first, as the comment above says.
    filters.GetIncludeFilters().push_back(Filter(""));
    filters.GetExcludeFilters().front()->SetValue("");
    EXPECT_EQ(Texts(Validate(filters)), (std::vector<std::string>{"Filter Pattern must not be empty",
                                                                  "Filter Pattern must not be empty"}));
}

TEST(DataValidation, RuleGivesBothDirectoriesTheirTrailingSeparatorOnce) {
    // Validate also changes the rule: it adds a trailing separator to a directory that lacks one
    // and leaves one that has it.
    ArchiveRule rule = *FilledRule();
    rule.SetSourceDirectory("/home/user/data");
    rule.SetTargetDirectory("/media/backup/data/");
    EXPECT_TRUE(Validate(rule).empty());
    EXPECT_EQ(rule.GetSourceDirectory(), "/home/user/data/");
    EXPECT_EQ(rule.GetTargetDirectory(), "/media/backup/data/");
    // A second call adds nothing more, so the separator appears only once.
    EXPECT_TRUE(Validate(rule).empty());
    EXPECT_EQ(rule.GetSourceDirectory(), "/home/user/data/");

    // Through the root's interface as well, and an empty directory stays empty.
    ArchiveRule empty;
    // With a name and source but no target, only the archive directory is reported, through the
    // FWObject reference. The source still gains its separator, and the null target stays null.
    empty.SetName("x");
    empty.SetSourceDirectory("/a");
    const FWObject& object = empty;
    EXPECT_EQ(Texts(Validate(object)), std::vector<std::string>{"Archive Directory must not be empty"});
    EXPECT_EQ(empty.GetSourceDirectory(), "/a/");
    EXPECT_TRUE(empty.GetTargetDirectory().IsNull());
}

TEST(DataValidation, RuleRejectsDirectoriesThatOverlap) {
    struct Case {
        std::string source;
        std::string target;
        bool recursive;
        std::vector<std::string> texts;
    };
    // "same" is reported when both directories, once their separators are added, are equal.
    // "archiveInSource" is reported only when the rule is recursive. "sourceInArchive" is reported
    // whether or not it is.
    const std::string same = "archive directory same as source directory";
    const std::string archiveInSource = "archive directory is part of source directory tree";
    const std::string sourceInArchive = "source directory is part of archive directory tree";
    // For example, "/data" against "/data/" counts as the same once the separator is added;
    // recursive, it also counts as the archive lying inside the source. "/data/" against "/data2/"
    // does not overlap, because the trailing separator prevents a bare prefix match.
    const Case cases[] = {
        {"/data", "/data/", false, {same}},
        {"/data/", "/data", true, {same, archiveInSource}},
        {"/data/", "/data/backup/", true, {archiveInSource}},
        {"/data/", "/data/backup/", false, {}},
        {"/backup/data/", "/backup/", false, {sourceInArchive}},
        {"/backup/data/", "/backup/", true, {sourceInArchive}},
        // Paths are case-sensitive: these are two directories side by side.
        {"/Data/", "/data/", true, {}},
        {"/data/", "/data2/", true, {}},
        {"/data2/", "/data/", true, {}},
    };
    for (const Case& c : cases) {
        ArchiveRule rule = *FilledRule();
        rule.SetSourceDirectory(c.source);
        rule.SetTargetDirectory(c.target);
        rule.SetRecursive(c.recursive);
        const FWNotificationList messages = Validate(rule);
        EXPECT_EQ(Texts(messages), c.texts) << c.source << " " << c.target;
        for (const FWNotification& message : messages) {
            // "same" carries code 1015; both part-of-tree messages carry 1013.
            EXPECT_EQ(message.GetCode(), message.GetText() == same ? 1015 : 1013);
        }
    }
}

TEST(DataValidation, RuleRejectsDirectoriesThatOverlapThroughALink) {
    // The tree holds home/backup, home/sub and other, plus "link" pointing to home and "backlink"
    // pointing to home/backup, so overlaps can hide behind a link name.
    TempTree tree;
    for (const char* directory : {"home/backup", "home/sub", "other"}) {
        tree.MakeDirectory(directory);
    }
    tree.MakeLink(tree.Path("home"), "link");
    tree.MakeLink(tree.Path("home/backup"), "backlink");
    const std::string same = "archive directory same as source directory";
    const std::string archiveInSource = "archive directory is part of source directory tree";
    const std::string sourceInArchive = "source directory is part of archive directory tree";
    const struct {
        const char* source;
        const char* target;
        bool recursive;
        std::vector<std::string> texts;
    } cases[] = {
        {"link/", "home/backup/", true, {archiveInSource}},
        {"home/", "backlink/", true, {archiveInSource}},
        {"link/", "home/", false, {same}},
        {"link", "home/", true, {same, archiveInSource}},
        {"home/sub/", "link/", false, {sourceInArchive}},
        // Text and real paths overlap alike: one message each.
        {"home/", "home/backup/", true, {archiveInSource}},
        {"home/", "home/", true, {same, archiveInSource}},
        {"link/", "other/", true, {}},
        {"link/", "home/backup/", false, {}},
        // Without an archive directory yet, only the text is compared.
        {"link/", "home/new/", true, {}},
    };
    for (const auto& c : cases) {
        ArchiveRule rule = *FilledRule();
        rule.SetSourceDirectory(tree.Path(c.source));
        rule.SetTargetDirectory(tree.Path(c.target));
        rule.SetRecursive(c.recursive);
        const FWNotificationList messages = Validate(rule);
        EXPECT_EQ(Texts(messages), c.texts) << c.source << " " << c.target;
        // The source keeps the link's own path, not the path it points to, with only a separator
        // added.
        EXPECT_EQ(rule.GetSourceDirectory(), FWFileAddSeparator(tree.Path(c.source)));
    }
}

TEST(DataValidation, RuleRejectsLimitsBelowOne) {
    struct Case {
        FWInteger purgeDays;
        FWInteger purgeCount;
        std::vector<std::string> texts;
    };
    // Null and 1 pass; 0 and negative values are named in the message text, days before count,
    // each with code 10020.
    const Case cases[] = {
        {FWInteger(), FWInteger(), {}},
        {1, 1, {}},
        {0, FWInteger(), {"purge days may not take a value of 0"}},
        {-5, 0, {"purge days may not take a value of -5", "purge count may not take a value of 0"}},
        {FWInteger(), -1, {"purge count may not take a value of -1"}},
    };
    for (const Case& c : cases) {
        ArchiveRule rule = *FilledRule();
        rule.SetPurgeDays(c.purgeDays);
        rule.SetPurgeCount(c.purgeCount);
        const FWNotificationList messages = Validate(rule);
        EXPECT_EQ(Texts(messages), c.texts);
        for (int code : Codes(messages)) {
            EXPECT_EQ(code, 10020);
        }
    }
}

TEST(DataValidation, ProfileNamesItsOptionsInOrderBeforeItsTasks) {
    // All six options and three task members are reset to null. The entry's name is set to an
    // empty string, and it adds no message because entries have no required members.
    ArchiveProfile profile;
    profile.SetCheckForUpdates(FWBoolean());
    profile.SetDetailedLogging(FWBoolean());
    profile.SetSkipLocked(FWBoolean());
    profile.SetSMTPNotification(FWVariable<ArchiveSMTPNotification>());
    profile.SetStrict(FWBoolean());
    profile.SetVerify(FWBoolean());
    profile.GetRuleGroups().push_back(Group("Daily", {"/a/"}));
    profile.GetRuleGroups().back()->SetEnabled(FWBoolean());
    profile.GetRuleGroups().back()->SetScanMode(FWVariable<ArchiveScanMode>());
    profile.GetRuleGroups().back()->SetScanRetry(FWBoolean());
    profile.GetRuleGroups().back()->GetRuleProxies().front()->SetName("");
    // Profile options come first in a fixed label order, then each task's messages.
    EXPECT_EQ(Texts(Validate(profile)), (std::vector<std::string>{
                                            "Check For Updates must not be empty",
                                            "Detailed Logging must not be empty",
                                            "Skip Locked Files must not be empty",
                                            "Mail Notification must not be empty",
                                            "Check Archive Timestamp must not be empty",
                                            "Verify Files must not be empty",
                                            "Enabled must not be empty",
                                            "Schedule must not be empty",
                                            "Retry Missed Scans must not be empty",
                                        }));
    // The filled profile yields no messages.
    EXPECT_TRUE(Validate(*FilledProfile()).empty());
}

TEST(DataValidation, PreferencesNameConfirmSaveThenStartMinimized) {
    // The members are reset in the order Start Minimized, Confirm Save, yet the messages name
    // Confirm Save first; a null Check For Updates adds no message here.
    ArchivePreferencesV2 preferences;
    preferences.SetStartMinimized(FWBoolean());
    preferences.SetConfirmSave(FWBoolean());
    preferences.SetCheckForUpdates(FWBoolean());
    EXPECT_EQ(Texts(Validate(preferences)), (std::vector<std::string>{"Confirm Save must not be empty",
                                                                      "Start Minimized must not be empty"}));
    // A new base preferences object yields no messages.
    EXPECT_TRUE(Validate(ArchivePreferences()).empty());
}

TEST(DataValidation, ClassesWithoutRequiredMembersAddNothing) {
    // Even a null status on an entry, an empty file path or a new file info adds no message.
    ArchiveRuleProxy proxy;
    proxy.SetStatus(FWVariable<ArchiveRuleStatus>());
    EXPECT_TRUE(Validate(proxy).empty());
    EXPECT_TRUE(Validate(*File("", 2)).empty());
    EXPECT_TRUE(Validate(GUIFileInfo()).empty());
}

}  // namespace
