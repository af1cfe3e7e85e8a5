/*
 * Round-trips the rule, profile and preferences files through the INI parser. Each test builds an
 * object through its setters and saves it with a context of the file's version. It then compares
 * the written bytes with an expected text, loads the file into a fresh object and checks IsEqual
 * against the original. Save and Load each open their own context, so the file is the only thing
 * passed between them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ArchiveFilter.h"
#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWIniParser.h"
#include "FWParsedContext.h"
#include "fw_temp_tree.h"

namespace {

// Registers the archive classes once for the whole test program, before the first test runs.
class SchemaEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ArchiveRegisterClasses(); }
};

// gtest owns the environment handed to AddGlobalTestEnvironment. Holding the result in a
// namespace-scope constant makes the registration happen during static initialization, before any
// test starts.
const ::testing::Environment* const Schema = ::testing::AddGlobalTestEnvironment(new SchemaEnvironment);

// The versions of the three configuration files.
const char* const kRuleFileVersion = "2.0";
// The profile and preferences files share version "2.1", apart from the rule file's "2.0".
// FileOfAnotherVersionIsRefused depends on that difference to make a rule load fail.
const char* const kProfileFileVersion = "2.1";
const char* const kPreferencesFileVersion = "2.1";

// 2023-11-14 22:13:20 UTC.
const FWTime kLastRun = 1700000000;

// Binary mode keeps every byte, line ends included, so the comparisons with the expected texts are
// exact.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Saves the object to the file through a context of the version, as the programs do.
void Save(const FWObject& object, const std::string& path, const std::string& version) {
    // A fresh parser of the given version per call, so the version passed here is the one written
    // into the file's first line.
    FWParsedContext context(std::make_unique<FWIniParser>(version));
    context.SetFile(path, false);
    context.SaveObject(&object);
}

// Returns a default-made X filled from the file. A file written under another version makes the
// load throw FWEOperationFailed, as FileOfAnotherVersionIsRefused expects.
template <class X>
std::unique_ptr<X> Load(const std::string& path, const std::string& version) {
    FWParsedContext context(std::make_unique<FWIniParser>(version));
    context.SetFile(path, true);
    auto object = std::make_unique<X>();
    context.LoadObject(object.get());
    return object;
}

// The rule's filter lists own their filters through unique_ptr, so each call makes a new one to
// push.
std::unique_ptr<ArchiveFilter> Filter(const std::string& pattern) {
    auto filter = std::make_unique<ArchiveFilter>();
    filter->SetValue(pattern);
    return filter;
}

// Sets only a name and a target directory. Callers that need a status or a time stamp set them on
// the proxy afterwards.
std::unique_ptr<ArchiveRuleProxy> Proxy(const std::string& name, const std::string& directory) {
    auto proxy = std::make_unique<ArchiveRuleProxy>();
    proxy->SetName(name);
    proxy->SetTargetDirectory(directory);
    return proxy;
}

// Rule file

const char* const kNewRuleText = R"(FileVersion=2.0

[ArchiveRule]


[ArchiveRule\IncludeFilters\ArchiveFilter]

Value="*"
)";

// Members come sorted by name with quoted values, and doubled spaces inside paths survive. Exclude
// filters come before include filters, and the default include filter "*" stays ahead of the added
// "*.txt".
const char* const kRuleText = R"(FileVersion=2.0

[ArchiveRule]

Name="Documents"
PurgeCount="5"
PurgeDays="30"
Smart="false"
SourceDirectory="/home/user/My  Documents/"
Status="Success"
TargetDirectory="/media/backup/Daily/My  Documents/"
TargetTimeType="GMT"
TimeStamp="11/14/23 22:13:20"
Zipped="true"

[ArchiveRule\ExcludeFilters\ArchiveFilter]

Value="*.tmp"

[ArchiveRule\ExcludeFilters\ArchiveFilter]

Value="cache/*"

[ArchiveRule\IncludeFilters\ArchiveFilter]

Value="*"

[ArchiveRule\IncludeFilters\ArchiveFilter]

Value="*.txt"
)";

// A default rule writes its section header and its one default include filter. Reading it back
// yields exactly one include filter, so loading does not add a second "*" to the default one.
TEST(ConfigFiles, NewRuleWritesOnlyItsSectionAndTheIncludeFilterStar) {
    TempTree tree;
    const std::string path = tree.Path("Velsum.rule");
    const ArchiveRule rule;
    Save(rule, path, kRuleFileVersion);
    EXPECT_EQ(ReadBytes(path), kNewRuleText);

    const std::unique_ptr<ArchiveRule> read = Load<ArchiveRule>(path, kRuleFileVersion);
    EXPECT_TRUE(read->IsEqual(&rule));
    EXPECT_EQ(read->GetIncludeFilters().size(), 1u);
}

// Under UTC, kLastRun is written as TimeStamp="11/14/23 22:13:20", the text kRuleText expects.
// Under another zone that line would not match.
TEST(ConfigFiles, RuleWithSettingsAndFiltersRoundTripsByteForByte) {
    ScopedTimeZone utc("UTC");
    TempTree tree;
    tree.MakeDirectory("Daily/My  Documents");
    const std::string path = tree.Path("Daily/My  Documents/Velsum.rule");

    ArchiveRule rule;
    rule.SetName("Documents");
    rule.SetPurgeCount(5);
    rule.SetPurgeDays(30);
    rule.SetSmart(false);
    rule.SetSourceDirectory("/home/user/My  Documents/");
    rule.SetStatus(ArchiveRuleStatus::Success);
    rule.SetTargetDirectory("/media/backup/Daily/My  Documents/");
    rule.SetTargetTimeType(FWFileTimeType::GMT);
    rule.SetTimeStamp(kLastRun);
    rule.SetZipped(true);
    rule.GetExcludeFilters().push_back(Filter("*.tmp"));
    rule.GetExcludeFilters().push_back(Filter("cache/*"));
    rule.GetIncludeFilters().push_back(Filter("*.txt"));
    Save(rule, path, kRuleFileVersion);
    EXPECT_EQ(ReadBytes(path), kRuleText);

    const std::unique_ptr<ArchiveRule> read = Load<ArchiveRule>(path, kRuleFileVersion);
    // IsEqual alone could miss a member it does not compare, so the path with its doubled spaces
    // and the time stamp are also checked one by one.
    EXPECT_TRUE(read->IsEqual(&rule));
    EXPECT_EQ(read->GetSourceDirectory(), "/home/user/My  Documents/");
    EXPECT_EQ(read->GetTimeStamp(), FWDateTime(kLastRun));
}

// Profile file

const char* const kProfileText = R"(FileVersion=2.1

[ArchiveProfile]

MailRecipient="admin@example.org"
MailSender="velsum@example.org"
MailServer="mail.example.org:25"
MaxLogFileDays="30"
SkipLocked="false"
SMTPNotification="Send E-Mail on Error(s) Only"
Verify="true"

[ArchiveProfile\RuleGroups\ArchiveRuleGroup]

IOLimit="1000000"
Name="Daily"
ScanDays="62"
ScanMode="Time-Of-Day"
ScanTimeOfDay="3600"

[ArchiveProfile\RuleGroups\ArchiveRuleGroup\RuleProxies\ArchiveRuleProxy]

Name="Documents"
Status="Success"
TargetDirectory="/media/backup/Daily/My  Documents/"
TimeStamp="11/14/23 22:13:20"

[ArchiveProfile\RuleGroups\ArchiveRuleGroup\RuleProxies\ArchiveRuleProxy]

Name="Photos"
Status="Failure"
TargetDirectory="/media/backup/Daily/Photos/"
TimeStamp="11/14/23 23:13:20"

[ArchiveProfile\RuleGroups\ArchiveRuleGroup]

Enabled="false"
Name="Weekly"
ScanMode="On Request"

[ArchiveProfile\RuleGroups\ArchiveRuleGroup\RuleProxies\ArchiveRuleProxy]

Name="Music"
TargetDirectory="/mnt/nas/Music/"
)";

// Under UTC the proxies' stamps kLastRun and kLastRun + 3600 are written as 22:13:20 and 23:13:20.
// Members left at their defaults get no line: Weekly has no IOLimit or ScanDays, and Music has no
// Status or TimeStamp.
TEST(ConfigFiles, ProfileWithTwoTasksAndTheirEntriesRoundTripsByteForByte) {
    ScopedTimeZone utc("UTC");
    TempTree tree;
    const std::string path = tree.Path("Velsum.cf");

    ArchiveProfile profile;
    profile.SetMailRecipient("admin@example.org");
    profile.SetMailSender("velsum@example.org");
    profile.SetMailServer("mail.example.org:25");
    profile.SetMaxLogFileDays(30);
    profile.SetSkipLocked(false);
    profile.SetSMTPNotification(ArchiveSMTPNotification::OnError);
    profile.SetVerify(true);

    auto daily = std::make_unique<ArchiveRuleGroup>();
    daily->SetIOLimit(1000000);
    daily->SetName("Daily");
    daily->SetScanDays(62);
    daily->SetScanMode(ArchiveScanMode::TimeOfDay);
    daily->SetScanTimeOfDay(3600);
    daily->GetRuleProxies().push_back(Proxy("Documents", "/media/backup/Daily/My  Documents/"));
    daily->GetRuleProxies().back()->SetStatus(ArchiveRuleStatus::Success);
    daily->GetRuleProxies().back()->SetTimeStamp(kLastRun);
    daily->GetRuleProxies().push_back(Proxy("Photos", "/media/backup/Daily/Photos/"));
    daily->GetRuleProxies().back()->SetStatus(ArchiveRuleStatus::Failure);
    daily->GetRuleProxies().back()->SetTimeStamp(kLastRun + 3600);
    profile.GetRuleGroups().push_back(std::move(daily));

    auto weekly = std::make_unique<ArchiveRuleGroup>();
    weekly->SetEnabled(false);
    weekly->SetName("Weekly");
    weekly->SetScanMode(ArchiveScanMode::OnRequest);
    weekly->GetRuleProxies().push_back(Proxy("Music", "/mnt/nas/Music/"));
    profile.GetRuleGroups().push_back(std::move(weekly));

    // The tree's ids are transient: they never reach the file.
    ArchiveProfile shown(profile);
    // One counter runs over groups and proxies together: Daily 0, Documents 1, Photos 2, Weekly 3,
    // Music 4. None of these appears in kProfileText.
    unsigned id = 0;
    for (const auto& group : shown.GetRuleGroups()) {
        group->SetTempID(id++);
        for (const auto& proxy : group->GetRuleProxies()) {
            proxy->SetTempID(id++);
        }
    }
    Save(shown, path, kProfileFileVersion);
    EXPECT_EQ(ReadBytes(path), kProfileText);

    const std::unique_ptr<ArchiveProfile> read = Load<ArchiveProfile>(path, kProfileFileVersion);
    // The loaded profile equals the one without ids and differs from the one with them. So IsEqual
    // compares the temporary ids even though the file drops them.
    EXPECT_TRUE(read->IsEqual(&profile));
    EXPECT_FALSE(read->IsEqual(&shown));
    EXPECT_EQ(read->GetRuleGroups().front()->GetRuleProxies().front()->GetTargetDirectory(),
              "/media/backup/Daily/My  Documents/");
}

// Preferences file

const char* const kPreferencesText = R"(FileVersion=2.1

[ArchivePreferences]

BackupDirectory="/media/usb/Backup/"
ConfirmSave="false"
LogFormHeight="480"
LogFormWidth="640"
MainFormHeight="600"
MainFormWidth="800"
RestoreDirectory="/home/user/Restored  Files/"
StartMinimized="true"
TipIndex="3"
TreeViewWidth="200"
)";

// No time values are involved here, so unlike the rule and profile tests this one needs no fixed
// time zone.
TEST(ConfigFiles, PreferencesRoundTripByteForByte) {
    TempTree tree;
    const std::string path = tree.Path("Velsum.ini");

    ArchivePreferences preferences;
    preferences.SetBackupDirectory("/media/usb/Backup/");
    preferences.SetConfirmSave(false);
    preferences.SetLogFormHeight(480);
    preferences.SetLogFormWidth(640);
    preferences.SetMainFormHeight(600);
    preferences.SetMainFormWidth(800);
    preferences.SetRestoreDirectory("/home/user/Restored  Files/");
    preferences.SetStartMinimized(true);
    preferences.SetTipIndex(3);
    preferences.SetTreeViewWidth(200);
    Save(preferences, path, kPreferencesFileVersion);
    EXPECT_EQ(ReadBytes(path), kPreferencesText);

    const std::unique_ptr<ArchivePreferences> read = Load<ArchivePreferences>(path, kPreferencesFileVersion);
    EXPECT_TRUE(read->IsEqual(&preferences));
}

TEST(ConfigFiles, NewProfileAndPreferencesWriteTheirSectionWithoutMembers) {
    TempTree tree;
    const ArchiveProfile profile;
    Save(profile, tree.Path("Velsum.cf"), kProfileFileVersion);
    // An empty profile writes only the version line and its section header; a blank line follows
    // each.
    EXPECT_EQ(ReadBytes(tree.Path("Velsum.cf")), "FileVersion=2.1\n\n[ArchiveProfile]\n\n");
    EXPECT_TRUE(Load<ArchiveProfile>(tree.Path("Velsum.cf"), kProfileFileVersion)->IsEqual(&profile));

    // The proposed backup directory is that of a new object made at the same moment.
    const ArchivePreferences preferences;
    Save(preferences, tree.Path("Velsum.ini"), kPreferencesFileVersion);
    EXPECT_EQ(ReadBytes(tree.Path("Velsum.ini")), "FileVersion=2.1\n\n[ArchivePreferences]\n\n");
    EXPECT_TRUE(
        Load<ArchivePreferences>(tree.Path("Velsum.ini"), kPreferencesFileVersion)->IsEqual(&preferences));
}

// kRuleText starts with FileVersion=2.0, so loading it with the profile's version "2.1" throws.
// The same file read with "2.0" loads and yields the rule's name.
TEST(ConfigFiles, FileOfAnotherVersionIsRefused) {
    TempTree tree;
    const std::string path = tree.Path("Velsum.rule");
    tree.WriteFile("Velsum.rule", kRuleText);
    EXPECT_THROW(Load<ArchiveRule>(path, kProfileFileVersion), FWEOperationFailed);
    // The zone is fixed before the load that succeeds, whose text carries a TimeStamp line.
    ScopedTimeZone utc("UTC");
    EXPECT_EQ(Load<ArchiveRule>(path, kRuleFileVersion)->GetName(), "Documents");
}

}  // namespace
