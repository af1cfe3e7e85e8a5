/*
 * Checks the class registry that ArchiveRegisterClasses fills against two expected tables.
 * SchemaTable lists each class with its base, label, description, its own members in registration
 * order and its owned lists; EnumTable lists each enumeration's value names by value.
 * SchemaEnvironment registers the schema once before any test, and every test then reaches
 * classes, members and lists only through FWClassRegistry lookups. The later tests use the
 * reflected members on fresh instances from CreateInstance: each member's text must change its own
 * field only, null must stay apart from zero through copies and Assign, enumeration texts convert
 * by value name, and a member refuses an object of another class. Validate must name every emptied
 * required member, and a second registration must raise an error that leaves the first in place.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchivePreferencesV2.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWClassRegistry.h"
#include "FWEnum.h"
#include "FWException.h"
#include "GUIFileInfo.h"

namespace {

// The registry is process-wide and keeps what it gets: the schema is registered once for the
// whole program, as the programs do at start-up.
class SchemaEnvironment : public ::testing::Environment {
public:
    // A second call raises FWEInternal, as the last test shows, so registration happens here once
    // and nowhere else in this file.
    void SetUp() override { ArchiveRegisterClasses(); }
};

// Added at namespace scope so that gtest sets the environment up before the first test; the
// pointer is not read again.
const ::testing::Environment* const Schema = ::testing::AddGlobalTestEnvironment(new SchemaEnvironment);

// Every text read or write here goes through this one converter, and the expected date texts are
// built with it too, so both sides agree on the format.
const FWStringConverter& Neutral() {
    return FWStringConverter::Neutral();
}

// Storage kinds as ints; they are wrapped in FWInteger again to compare with a member's storage.
const int kPersistent = static_cast<int>(FWMemberStorage::Persistent);
const int kTransient = static_cast<int>(FWMemberStorage::Transient);

// One expected member as registered: typeName is the registry's type name, and help is compared
// with the member's description.
struct MemberRow {
    std::string name;
    std::string typeName;
    int storage;
    bool required;
    std::string label;
    std::string help;
};

// One expected owned list. Every list is expected to be persistent with cardinality "n", so those
// two are not kept per row.
struct ListRow {
    std::string name;
    std::string itemClass;
    bool required;
    std::string label;
};

// Rows hold only the class's own members and lists, in the order the registry keeps them, since
// the tests walk both side by side.
struct ClassRow {
    std::string name;
    std::string baseName;
    std::string label;
    std::string description;
    std::vector<MemberRow> members;
    std::vector<ListRow> lists;
};

// Built once on first call and kept for the process. Members appear in alphabetical order, and a
// derived class's row lists only what it adds: ArchivePreferencesV2 has its own 15 members over
// its base's 10.
const std::vector<ClassRow>& SchemaTable() {
    static const std::vector<ClassRow> table = {
        {"ArchiveFile",
         "FWObject",
         "",
         "",
         {
             {"Path", "FWString", kPersistent, false, "", ""},
             {"Status", "FWArchiveFileStatus", kPersistent, false, "Status", ""},
         },
         {{"FileVersions", "ArchiveFileVersion", false, ""}}},
        {"ArchiveFileVersion",
         "FWObject",
         "",
         "",
         {
             {"Size", "FWInteger", kPersistent, false, "", ""},
             {"TimeStamp", "FWDateTime", kPersistent, false, "", ""},
             {"ValidThru", "FWDateTime", kPersistent, false, "", ""},
             {"Zipped", "FWBoolean", kPersistent, false, "", ""},
         },
         {}},
        {"ArchiveFilter",
         "FWObject",
         "",
         "Enter file path patterns. You can use the wildcard characters '?' (any character) and '*' (any "
         "number of any character). Examples:\n* (=any file),\n*.* (=any file with a non-empty file name "
         "extension),\ndir/???* (any file in subdirectory dir, name at least 3 characters long)",
         {{"Value", "FWString", kPersistent, true, "Filter Pattern", ""}},
         {}},
        {"ArchivePreferences",
         "FWObject",
         "Preferences",
         "",
         {
             {"BackupDirectory", "FWString", kPersistent, false, "Archive Directory Prefix",
              "Set the path prefix used when creating a new backup archive. Use a file path pointing to a "
              "directory on your backup device."},
             {"ConfirmSave", "FWBoolean", kPersistent, true, "Confirm Save",
              "Uncheck this option to automatically save changes."},
             {"LogFormHeight", "FWInteger", kPersistent, false, "Preferences", ""},
             {"LogFormWidth", "FWInteger", kPersistent, false, "Preferences", ""},
             {"MainFormHeight", "FWInteger", kPersistent, false, "Preferences", ""},
             {"MainFormWidth", "FWInteger", kPersistent, false, "Preferences", ""},
             {"RestoreDirectory", "FWString", kPersistent, false, "Restore Directory", ""},
             {"StartMinimized", "FWBoolean", kPersistent, true, "Start Minimized",
              "Velsum normally starts displaying its main window. If you want Velsum to start in the system "
              "tray, check this option."},
             {"TipIndex", "FWInteger", kPersistent, false, "Preferences", ""},
             {"TreeViewWidth", "FWInteger", kPersistent, false, "Preferences", ""},
         },
         {}},
        {"ArchivePreferencesV2",
         "ArchivePreferences",
         "",
         "",
         {
             {"CheckForUpdates", "FWBoolean", kPersistent, false, "", ""},
             {"CheckForUpdatesProxy", "FWString", kPersistent, false, "", ""},
             {"CodePage", "FWUnsigned", kPersistent, false, "", ""},
             {"DetailedLogging", "FWBoolean", kPersistent, false, "", ""},
             {"MailRecipient", "FWString", kPersistent, false, "", ""},
             {"MailSender", "FWString", kPersistent, false, "", ""},
             {"MailServer", "FWString", kPersistent, false, "", ""},
             {"MaxLogFileDays", "FWInteger", kPersistent, false, "", ""},
             {"MaxLogFileSize", "FWInteger", kPersistent, false, "", ""},
             {"ProfileName", "FWString", kPersistent, false, "", ""},
             {"SMTPNotification", "FWArchiveSMTPNotification", kPersistent, false, "", ""},
             {"StatisticsTimeFrame", "FWInteger", kPersistent, false, "", ""},
             {"StatisticsTimeSkip", "FWInteger", kPersistent, false, "", ""},
             {"Strict", "FWBoolean", kPersistent, false, "", ""},
             {"Verify", "FWBoolean", kPersistent, false, "", ""},
         },
         {}},
        {"ArchiveProfile",
         "FWObject",
         "Profile",
         "",
         {
             {"CheckForUpdates", "FWBoolean", kPersistent, true, "Check For Updates",
              "Enable this option to check for information about program updates over the Internet."},
             {"CheckForUpdatesProxy", "FWString", kPersistent, false, "Use HTTP Proxy",
              "An HTTP proxy can be used to fetch update information. Leave this setting empty when not "
              "using "
              "a proxy."},
             {"CodePage", "FWUnsigned", kPersistent, false, "Profile", ""},
             {"DetailedLogging", "FWBoolean", kPersistent, true, "Detailed Logging",
              "Check this option to increase the detail level of Velsum's log file."},
             {"MailRecipient", "FWString", kPersistent, false, "Recipient Address", ""},
             {"MailSender", "FWString", kPersistent, false, "Sender Address", ""},
             {"MailServer", "FWString", kPersistent, false, "Mail Server", ""},
             {"MaxLogFileDays", "FWInteger", kPersistent, false, "Cycle Log File After [days]", ""},
             {"MaxLogFileSize", "FWInteger", kPersistent, false, "Max. Log File Size [kByte]", ""},
             {"SMTPNotification", "FWArchiveSMTPNotification", kPersistent, true, "Mail Notification",
              "Velsum can be configured to always send an email whenever a scheduled backup run has "
              "finished, "
              "or to send an email only when the backup run finished with errors. Choose the desired setting, "
              "and test your mail transport settings (sender, recipient, mail server) by clicking the test "
              "button."},
             {"SkipLocked", "FWBoolean", kPersistent, true, "Skip Locked Files",
              "Check this option to skip, without an error, any file that another program has locked "
              "against reading (with an exclusive flock or fcntl lock) while the backup runs."},
             {"StatisticsTimeFrame", "FWInteger", kPersistent, false, "Profile", ""},
             {"StatisticsTimeSkip", "FWInteger", kPersistent, false, "Profile", ""},
             {"Strict", "FWBoolean", kPersistent, true, "Check Archive Timestamp",
              "If enabled, the archive time stamp is always checked if a newer version of a file is already "
              "archived. When enabling this option, make sure the clocks of this computer and of any computer "
              "that holds your source or archive directories (a file server or NAS) are set to the correct "
              "time, and that they are synchronized with an Internet time server."},
             {"Verify", "FWBoolean", kPersistent, true, "Verify Files",
              "To verify that every backup file is identical to its source file, check this option. This "
              "will "
              "increase system load during backup, and it may also generate an error message if a file is "
              "being modified while a backup is still running."},
         },
         {{"RuleGroups", "ArchiveRuleGroup", false, "Rule Groups"}}},
        {"ArchiveRule",
         "FWObject",
         "Rule",
         "",
         {
             {"Enabled", "FWBoolean", kPersistent, true, "Enabled",
              "Unchecking this field disables this directory from running at the scheduled times. Both 'Run "
              "Once' and 'Run Task Once' always run a backup, ignoring this setting."},
             {"Name", "FWString", kPersistent, true, "Name", ""},
             {"PurgeCount", "FWInteger", kPersistent, false, "Versions To Keep",
              "This option makes sure that no more than the specified number of versions of a single file is "
              "kept at the same time in the archive. When the limit is exceeded, the oldest version of a "
              "file "
              "is purged."},
             {"PurgeDays", "FWInteger", kPersistent, false, "Days To Keep",
              "This option purges any file from the archive that has been deleted or replaced by another "
              "version for longer than the number of days specified."},
             {"Recursive", "FWBoolean", kPersistent, true, "Recurse Subdirectories",
              "Check to include files in subdirectories."},
             {"Smart", "FWBoolean", kPersistent, true, "Smart Backup",
              "Check to thin out old versions at every run: of each file Velsum keeps one version per day "
              "for the first week, one per week for the first month, one per month for the first year and "
              "one per year after that. The current version is always kept."},
             {"SourceDirectory", "FWString", kPersistent, true, "Source Directory",
              "Choose a source directory."},
             {"SourceTimeType", "FWFWFileTimeType", kPersistent, true, "Source Time Stamp Type", ""},
             {"Status", "FWArchiveRuleStatus", kPersistent, true, "Status", ""},
             {"TargetDirectory", "FWString", kPersistent, true, "Archive Directory", ""},
             {"TargetTimeType", "FWFWFileTimeType", kPersistent, true, "Archive Time Stamp Type", ""},
             {"TimeStamp", "FWDateTime", kPersistent, false, "Rule", ""},
             {"Zipped", "FWBoolean", kPersistent, true, "Compress Files", "Check to enable compression."},
         },
         {
             {"ExcludeFilters", "ArchiveFilter", false, "Exclude Filter Patterns"},
             {"IncludeFilters", "ArchiveFilter", true, "Include Filter Patterns"},
             {"SourceFiles", "ArchiveFile", false, "Rule"},
             {"TargetFiles", "ArchiveFile", false, "Rule"},
         }},
        {"ArchiveRuleGroup",
         "FWObject",
         "Rule Group",
         "",
         {
             {"Enabled", "FWBoolean", kPersistent, true, "Enabled", "Uncheck to disable this backup task."},
             {"IOLimit", "FWInteger", kPersistent, false, "I/O Limit [MB/s]",
              "Enter a value here to limit network or disk I/O load during backup runs. While backups may "
              "take "
              "longer, more network bandwidth is available for other applications."},
             {"Name", "FWString", kPersistent, false, "Name", ""},
             {"ScanDays", "FWInteger", kPersistent, false, "Scan Days", ""},
             {"ScanInterval", "FWInteger", kPersistent, false, "Scan Interval", "Scan interval (seconds)"},
             {"ScanMode", "FWArchiveScanMode", kPersistent, true, "Schedule",
              "Backup tasks run automatically whenever a certain time interval has elapsed, or at a "
              "configurable time-of-day. Choose 'on request' to disable automatic backups."},
             {"ScanRetry", "FWBoolean", kPersistent, true, "Retry Missed Scans",
              "Enable this option for Velsum to run this task after power-up if your system was powered down "
              "at the scheduled time."},
             {"ScanTimeOfDay", "FWInteger", kPersistent, false, "Scan Time", "Scan time-of-day"},
             {"TempID", "FWUnsigned", kTransient, false, "Rule Group", ""},
         },
         {{"RuleProxies", "ArchiveRuleProxy", false, "Rules"}}},
        {"ArchiveRuleProxy",
         "FWObject",
         "Rule Proxy",
         "",
         {
             {"Name", "FWString", kPersistent, false, "Name", ""},
             {"Status", "FWArchiveRuleStatus", kPersistent, false, "Status", ""},
             {"TargetDirectory", "FWString", kPersistent, false, "Archive Directory", ""},
             {"TempID", "FWUnsigned", kTransient, false, "Rule Proxy", ""},
             {"TimeStamp", "FWDateTime", kPersistent, false, "Rule Proxy", ""},
         },
         {}},
        {"GUIFileInfo",
         "FWObject",
         "File Info",
         "",
         {
             {"Path", "FWString", kPersistent, false, "Path", ""},
             {"SumCount", "FWInteger", kPersistent, false, "Count", ""},
             {"SumSize", "FWInteger", kPersistent, false, "Size (KB)", ""},
         },
         {}},
    };
    return table;
}

struct EnumRow {
    std::string typeName;
    std::vector<std::string> names;  // by value, from 0
};

// The tests expect the keys of GetValueNames to run 0, 1, 2 and so on, so each list here is in
// value order; for FWArchiveScanMode, value 0 is Interval.
const std::vector<EnumRow>& EnumTable() {
    static const std::vector<EnumRow> table = {
        {"FWArchiveFileStatus", {"Scanned", "Archived"}},
        {"FWArchiveRuleStatus", {"Success", "Failure", "User Interrupt", "Disabled", "Unknown"}},
        {"FWArchiveSMTPNotification",
         {"Never Send E-Mail Notifications", "Send E-Mail on Error(s) Only",
          "Always Send E-Mail When Finished"}},
        {"FWArchiveScanMode", {"Interval", "On Request", "Time-Of-Day"}},
        {"FWFWFileTimeType", {"Auto", "GMT", "Local", "Broken"}},
    };
    return table;
}

// A missing class fails the test and yields nullptr; the tests that loop over the table check it
// with ASSERT_NE before use.
FWClass* Find(const std::string& name) {
    FWClass* cls = FWClassRegistry::Instance().FindClass(name);
    EXPECT_NE(cls, nullptr) << name;
    return cls;
}

// The cast to unsigned char keeps std::toupper within its defined range for bytes above 127.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The same cast as in Upper, for std::tolower.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Returns the text of an E thrown by action. An exception of another type passes through to gtest,
// and a normal return gives a marker that matches no expected text.
template <class E>
std::string RaisedText(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.GetText();
    }
    return "<nothing raised>";
}

// Registration

TEST(Schema, RegistersEveryClassWithBaseLabelAndDescription) {
    for (const ClassRow& row : SchemaTable()) {
        const FWClass* cls = Find(row.name);
        // ASSERT ends the whole test when a class is missing, since the checks below dereference
        // it.
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->GetName(), row.name);
        // Root classes name FWObject as their base, although FWObject itself is not found as a
        // class.
        EXPECT_EQ(cls->GetBaseName(), row.baseName) << row.name;
        EXPECT_EQ(cls->GetLabel(), row.label) << row.name;
        EXPECT_EQ(cls->GetDescription(), row.description) << row.name;
    }
}

TEST(Schema, RegistersEveryMemberInOrderWithTypeStorageRequiredLabelAndHelp) {
    for (const ClassRow& row : SchemaTable()) {
        const FWClass* cls = Find(row.name);
        ASSERT_NE(cls, nullptr);
        // The sizes are asserted first, so the parallel walk below never runs past the end of the
        // registered members.
        ASSERT_EQ(cls->GetMembers().size(), row.members.size()) << row.name;
        auto member = cls->GetMembers().begin();
        for (const MemberRow& expected : row.members) {
            const std::string where = row.name + "." + expected.name;
            // The registry holds members by pointer: the iterator gives the pointer, and the
            // second * gives the member.
            const FWMember& actual = **member++;
            EXPECT_EQ(actual.GetName(), expected.name) << where;
            EXPECT_EQ(actual.GetTypeName(), expected.typeName) << where;
            // Storage and required come back as FWInteger and FWBoolean, so the expected values
            // are wrapped to compare.
            EXPECT_EQ(actual.GetStorage(), FWInteger(expected.storage)) << where;
            EXPECT_EQ(actual.GetRequired(), FWBoolean(expected.required)) << where;
            EXPECT_EQ(actual.GetLabel(), expected.label) << where;
            EXPECT_EQ(actual.GetDescription(), expected.help) << where;
            // Rows list only own members, so each owner is the class itself.
            EXPECT_EQ(actual.GetOwner(), cls) << where;
        }
    }
}

TEST(Schema, RegistersEveryOwnedListWithItemClassAndLabel) {
    for (const ClassRow& row : SchemaTable()) {
        const FWClass* cls = Find(row.name);
        ASSERT_NE(cls, nullptr);
        // As for members, the sizes must agree before the lists are walked in order.
        ASSERT_EQ(cls->GetMemberObjects().size(), row.lists.size()) << row.name;
        auto list = cls->GetMemberObjects().begin();
        for (const ListRow& expected : row.lists) {
            const std::string where = row.name + "." + expected.name;
            const FWMemberObject& actual = **list++;
            EXPECT_EQ(actual.GetName(), expected.name) << where;
            EXPECT_EQ(actual.GetClassName(), expected.itemClass) << where;
            // Every owned list is persistent and may hold any number of children.
            EXPECT_EQ(actual.GetStorage(), FWInteger(kPersistent)) << where;
            EXPECT_EQ(actual.GetRequired(), FWBoolean(expected.required)) << where;
            EXPECT_EQ(actual.GetCardinality(), "n") << where;
            EXPECT_EQ(actual.GetLabel(), expected.label) << where;
            EXPECT_EQ(actual.GetOwner(), cls) << where;
            // The item class must itself be registered, since the list test creates children
            // through it.
            EXPECT_NE(FWClassRegistry::Instance().FindClass(expected.itemClass), nullptr) << where;
        }
    }
}

TEST(Schema, RegistersTheEnumerationsWithTheirValueNamesInValueOrder) {
    for (const EnumRow& row : EnumTable()) {
        const FWEnum* enumeration = FWClassRegistry::Instance().FindEnum(row.typeName);
        ASSERT_NE(enumeration, nullptr) << row.typeName;
        EXPECT_EQ(enumeration->GetTypeName(), row.typeName);
        std::vector<std::string> names;
        // The value each key should have, counting up from 0.
        int expectedValue = 0;
        for (const auto& entry : enumeration->GetValueNames()) {
            // The keys must run 0, 1, 2 without gaps, which also fixes that the names come out in
            // value order.
            EXPECT_EQ(entry.first, expectedValue++) << row.typeName;
            names.push_back(entry.second);
        }
        EXPECT_EQ(names, row.names) << row.typeName;
        for (const std::string& name : row.names) {
            // No value carries a label: looking a name up by GetValue and back by GetValueLabel
            // gives the empty text.
            EXPECT_EQ(enumeration->GetValueLabel(enumeration->GetValue(name)), "") << name;
        }
    }
}

TEST(Schema, FindsClassesEnumerationsMembersAndListsWithoutRegardToCase) {
    FWClassRegistry& registry = FWClassRegistry::Instance();
    for (const ClassRow& row : SchemaTable()) {
        // Both spellings must return the very class object that the exact name finds.
        EXPECT_EQ(registry.FindClass(Lower(row.name)), Find(row.name)) << row.name;
        EXPECT_EQ(registry.FindClass(Upper(row.name)), Find(row.name)) << row.name;
        const FWClass* cls = Find(row.name);
        for (const MemberRow& member : row.members) {
            const FWMember* found = cls->FindMember(Lower(member.name));
            ASSERT_NE(found, nullptr) << row.name << "." << member.name;
            EXPECT_EQ(found->GetName(), member.name);
            EXPECT_EQ(cls->FindMember(Upper(member.name)), found);
        }
        for (const ListRow& list : row.lists) {
            const FWMemberObject* found = cls->FindMemberObject(Lower(list.name));
            ASSERT_NE(found, nullptr) << row.name << "." << list.name;
            EXPECT_EQ(found->GetName(), list.name);
        }
    }
    for (const EnumRow& row : EnumTable()) {
        EXPECT_NE(registry.FindEnum(Lower(row.typeName)), nullptr) << row.typeName;
        EXPECT_NE(registry.FindEnum(Upper(row.typeName)), nullptr) << row.typeName;
    }
    // Lookups ignore case but not length: a prefix of a class name finds nothing.
    EXPECT_EQ(registry.FindClass("ArchiveRul"), nullptr);
    // FWObject serves only as a base name and is not a registered class.
    EXPECT_EQ(registry.FindClass("FWObject"), nullptr);
    // Enumerations are found by their FW-prefixed type names only, not by the bare enum name.
    EXPECT_EQ(registry.FindEnum("ArchiveRuleStatus"), nullptr);
    // A member lookup is exact apart from case too: Enable is not Enabled.
    EXPECT_EQ(Find("ArchiveRule")->FindMember("Enable"), nullptr);
}

TEST(Schema, DerivedPreferencesFindInheritedMembersThroughTheirBase) {
    const FWClass* v2 = Find("ArchivePreferencesV2");
    const FWClass* preferences = Find("ArchivePreferences");
    // FindMember on the derived class also searches its base, and the member found is the base's
    // own, owned by ArchivePreferences.
    const FWMember* inherited = v2->FindMember("BackupDirectory");
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(inherited->GetOwner(), preferences);
    // Case is ignored here as well; the derived class's own CheckForUpdates is found, with an
    // empty label.
    const FWMember* own = v2->FindMember("checkforupdates");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetOwner(), v2);
    EXPECT_EQ(own->GetLabel(), "");
    // BuildMemberIndex holds inherited and own members together: 10 from ArchivePreferences plus
    // 15 of its own gives 25.
    EXPECT_EQ(v2->BuildMemberIndex().size(), 25u);
    // IsBaseOf is asked of the base about the derived class; the reverse question is false.
    EXPECT_TRUE(preferences->IsBaseOf(v2));
    EXPECT_FALSE(v2->IsBaseOf(preferences));
    // The profile's shared options are members of their own.
    EXPECT_NE(Find("ArchiveProfile")->FindMember("CheckForUpdates"), own);
    // A base never sees the members a derived class adds.
    EXPECT_EQ(preferences->FindMember("ProfileName"), nullptr);
}

TEST(Schema, EveryDataClassReachesItsDescriptionAndIsCreatedByIt) {
    // The vector is filled in a lambda that is called at once, because an initializer list would
    // have to copy its unique_ptr elements and cannot.
    const std::vector<std::pair<std::string, std::unique_ptr<FWObject>>> objects = [] {
        std::vector<std::pair<std::string, std::unique_ptr<FWObject>>> list;
        list.emplace_back("ArchiveFile", std::make_unique<ArchiveFile>());
        list.emplace_back("ArchiveFileVersion", std::make_unique<ArchiveFileVersion>());
        list.emplace_back("ArchiveFilter", std::make_unique<ArchiveFilter>());
        list.emplace_back("ArchivePreferences", std::make_unique<ArchivePreferences>());
        list.emplace_back("ArchivePreferencesV2", std::make_unique<ArchivePreferencesV2>());
        list.emplace_back("ArchiveProfile", std::make_unique<ArchiveProfile>());
        list.emplace_back("ArchiveRule", std::make_unique<ArchiveRule>());
        list.emplace_back("ArchiveRuleGroup", std::make_unique<ArchiveRuleGroup>());
        list.emplace_back("ArchiveRuleProxy", std::make_unique<ArchiveRuleProxy>());
        list.emplace_back("GUIFileInfo", std::make_unique<GUIFileInfo>());
        return list;
    }();
    // One object per table row, so every registered data class is covered; only the count is
    // compared here.
    ASSERT_EQ(objects.size(), SchemaTable().size());
    for (const auto& entry : objects) {
        FWClass* cls = Find(entry.first);
        // A directly constructed object must report the registered class.
        EXPECT_EQ(entry.second->GetClass(), cls) << entry.first;
        const std::unique_ptr<FWObject> created = cls->CreateInstance();
        ASSERT_NE(created, nullptr) << entry.first;
        EXPECT_EQ(created->GetClass(), cls) << entry.first;
        // An instance made through the registry must be IsEqual to a default-constructed one.
        EXPECT_TRUE(created->IsEqual(entry.second.get())) << entry.first;
    }
}

// A text for the member that differs from its current one.
std::string OtherText(const FWMember& member, const std::string& current) {
    const std::string& type = member.GetTypeName();
    if (type == "FWString") {
        return current + "changed";
    }
    if (type == "FWInteger" || type == "FWUnsigned") {
        // Integers alternate between 4711 and 4712, so a current 4711 still changes.
        return current == "4711" ? "4712" : "4711";
    }
    if (type == "FWBoolean") {
        return current == "true" ? "false" : "true";
    }
    if (type == "FWDateTime") {
        // An empty current text, a null date, becomes 1000000000 seconds; any other text becomes
        // time 0. Both are written by the neutral converter.
        return FWDateTime(current.empty() ? 1000000000 : 0).ToString(Neutral());
    }
    // Any other type is taken as an enumeration. The first value name that differs from the
    // current text is returned, so a null member, read as empty, gets the value-0 name.
    const FWEnum* enumeration = FWClassRegistry::Instance().FindEnum(type);
    EXPECT_NE(enumeration, nullptr) << type;
    for (const auto& entry : enumeration->GetValueNames()) {
        if (entry.second != current) {
            return entry.second;
        }
    }
    // Reached only when no value name differs from the current text.
    return std::string();
}

TEST(Schema, EveryMemberReadsAndWritesItsOwnFieldOnly) {
    for (const ClassRow& row : SchemaTable()) {
        FWClass* cls = Find(row.name);
        // BuildMemberIndex includes inherited members, so a derived class's base members are
        // changed on objects of the derived class too.
        for (const auto& target : cls->BuildMemberIndex()) {
            // A fresh instance for each target, so no earlier change is left over.
            const std::unique_ptr<FWObject> object = cls->CreateInstance();
            std::map<std::string, std::string> before;
            for (const auto& member : cls->BuildMemberIndex()) {
                before[member->GetName()] = member->GetText(object.get(), Neutral());
            }
            // The new text is chosen from the target's current one, so it differs whatever the
            // fresh instance held.
            const std::string text = OtherText(*target, before[target->GetName()]);
            target->SetText(object.get(), text, Neutral());
            for (const auto& member : cls->BuildMemberIndex()) {
                const std::string where = row.name + "." + target->GetName() + " -> " + member->GetName();
                const std::string now = member->GetText(object.get(), Neutral());
                // The test relies on each call of BuildMemberIndex giving the same member
                // pointers; that is what lets == pick out the target.
                if (member == target) {
                    EXPECT_EQ(now, text) << where;
                } else {
                    // A member whose text moved with the target's either shares its field or is
                    // written by the target's setter.
                    EXPECT_EQ(now, before[member->GetName()]) << where;
                }
            }
        }
    }
}

// The members that many objects hold keep their values plainly with a null flag: null stays
// apart from the value 0 (or false, or the first enumeration value) through the reflection, a
// copy, Assign and IsEqual.
TEST(Schema, FileMembersKeepNullApartFromZero) {
    struct Case {
        const char* className;
        const char* member;
        std::string zero;
        std::string other;
    };
    // The texts of time 0 and of 1000000000 seconds, in the form GetText gives them.
    const std::string epoch = FWDateTime(0).ToString(Neutral());
    const std::string later = FWDateTime(1000000000).ToString(Neutral());
    // The zero column holds each member's zero value as text: 0, false, the epoch, or the
    // enumeration's value-0 name.
    const std::vector<Case> cases = {
        {"ArchiveFile", "Status", "Scanned", "Archived"},
        {"ArchiveFileVersion", "Size", "0", "-7"},
        {"ArchiveFileVersion", "TimeStamp", epoch, later},
        {"ArchiveFileVersion", "ValidThru", epoch, later},
        {"ArchiveFileVersion", "Zipped", "false", "true"},
    };
    for (const Case& item : cases) {
        const std::string where = std::string(item.className) + "." + item.member;
        FWClass* cls = Find(item.className);
        const FWMember* member = cls->FindMember(item.member);
        ASSERT_NE(member, nullptr) << where;
        // A fresh instance holds null in each of these members, read as the empty text.
        const std::unique_ptr<FWObject> null = cls->CreateInstance();
        const std::unique_ptr<FWObject> zero = cls->CreateInstance();
        EXPECT_EQ(member->GetText(null.get(), Neutral()), "") << where;
        // Setting the zero text must read back as that text, not as the empty text of null.
        member->SetText(zero.get(), item.zero, Neutral());
        EXPECT_EQ(member->GetText(zero.get(), Neutral()), item.zero) << where;
        // Compared both ways, so neither side's IsEqual may overlook a null on the other.
        EXPECT_FALSE(zero->IsEqual(null.get())) << where;
        EXPECT_FALSE(null->IsEqual(zero.get())) << where;

        // Copies keep the value and the null alike.
        const std::unique_ptr<FWObject> zeroCopy = zero->Clone();
        const std::unique_ptr<FWObject> nullCopy = null->Clone();
        EXPECT_EQ(member->GetText(zeroCopy.get(), Neutral()), item.zero) << where;
        EXPECT_EQ(member->GetText(nullCopy.get(), Neutral()), "") << where;
        EXPECT_TRUE(zeroCopy->IsEqual(zero.get())) << where;
        EXPECT_TRUE(nullCopy->IsEqual(null.get())) << where;

        // Another value, then null again by Assign and by the empty text.
        const std::unique_ptr<FWObject> other = cls->CreateInstance();
        member->SetText(other.get(), item.other, Neutral());
        EXPECT_EQ(member->GetText(other.get(), Neutral()), item.other) << where;
        EXPECT_FALSE(other->IsEqual(zero.get())) << where;
        // Assign from a null object must turn the value back into null, not into zero.
        other->Assign(null.get());
        EXPECT_EQ(member->GetText(other.get(), Neutral()), "") << where;
        EXPECT_TRUE(other->IsEqual(null.get())) << where;
        zeroCopy->Assign(zero.get());
        // Through the reflection, the empty text is how a member is set to null.
        member->SetText(zeroCopy.get(), "", Neutral());
        EXPECT_EQ(member->GetText(zeroCopy.get(), Neutral()), "") << where;
        EXPECT_TRUE(zeroCopy->IsEqual(null.get())) << where;
    }
}

// The source time stamp is not among the registered members of ArchiveFile, so it is reached
// through its own accessors.
TEST(Schema, SourceTimeStampKeepsNullApartFromZeroAndIsNeverCopied) {
    ArchiveFile file;
    EXPECT_TRUE(file.GetSourceTimeStamp().IsNull());
    file.SetSourceTimeStamp(0);
    EXPECT_EQ(file.GetSourceTimeStamp(), FWDateTime(0));
    // A copy of the file reads null although the original holds 0, so the copy constructor does
    // not carry this member over.
    EXPECT_TRUE(ArchiveFile(file).GetSourceTimeStamp().IsNull());
    // Setting a default FWDateTime makes the member null again.
    file.SetSourceTimeStamp(FWDateTime());
    EXPECT_TRUE(file.GetSourceTimeStamp().IsNull());
}

// Counts the children of one list by stepping an accessor from Begin until it IsEqual to End,
// which is taken once before the walk; an empty list gives 0.
size_t CountChildren(const FWMemberObject& list, FWObject* object) {
    size_t count = 0;
    const std::unique_ptr<VirtualAccessor> end = list.End(object);
    for (std::unique_ptr<VirtualAccessor> at = list.Begin(object); !at->IsEqual(end.get()); at->Increment()) {
        ++count;
    }
    return count;
}

TEST(Schema, EveryOwnedListReachesItsOwnListOnly) {
    for (const ClassRow& row : SchemaTable()) {
        FWClass* cls = Find(row.name);
        // Each list of the class in turn is the target, on a fresh instance.
        for (const auto& target : cls->BuildMemberObjectIndex()) {
            const std::unique_ptr<FWObject> object = cls->CreateInstance();
            std::map<std::string, size_t> before;
            for (const auto& list : cls->BuildMemberObjectIndex()) {
                before[list->GetName()] = CountChildren(*list, object.get());
            }
            FWClass* itemClass = Find(target->GetClassName());
            // A new child of the list's item class is inserted at the front through the Begin
            // accessor.
            target->Begin(object.get())->Insert(itemClass->CreateInstance());
            for (const auto& list : cls->BuildMemberObjectIndex()) {
                const std::string where = row.name + "." + target->GetName() + " -> " + list->GetName();
                // Only the target may grow, and by exactly one.
                const size_t expected = before[list->GetName()] + (list == target ? 1 : 0);
                EXPECT_EQ(CountChildren(*list, object.get()), expected) << where;
            }
        }
    }
}

TEST(Schema, EnumerationMembersConvertThroughTheirValueNames) {
    ArchiveRule rule;
    const FWMember* sourceTimeType = Find("ArchiveRule")->FindMember("SourceTimeType");
    ASSERT_NE(sourceTimeType, nullptr);
    // A fresh rule reads Auto, the value-0 name, not the empty text of null.
    EXPECT_EQ(sourceTimeType->GetText(&rule, Neutral()), "Auto");
    sourceTimeType->SetText(&rule, "GMT", Neutral());
    // The text GMT sets the enumeration value of that name.
    EXPECT_EQ(rule.GetSourceTimeType(), FWVariable<FWFileTimeType>(FWFileTimeType::GMT));
    EXPECT_EQ(sourceTimeType->GetText(&rule, Neutral()), "GMT");

    ArchiveRuleGroup group;
    const FWMember* scanMode = Find("ArchiveRuleGroup")->FindMember("ScanMode");
    scanMode->SetText(&group, "Time-Of-Day", Neutral());
    EXPECT_EQ(group.GetScanMode(), FWVariable<ArchiveScanMode>(ArchiveScanMode::TimeOfDay));
    // A text that names no value reads as the value 0; the empty text as null.
    scanMode->SetText(&group, "Weekly", Neutral());
    // Weekly names no value, so the value 0, Interval, is taken.
    EXPECT_EQ(group.GetScanMode(), FWVariable<ArchiveScanMode>(ArchiveScanMode::Interval));
    scanMode->SetText(&group, "", Neutral());
    EXPECT_TRUE(group.GetScanMode().IsNull());
}

TEST(Schema, MembersRefuseObjectsOfAnotherClassWithTheOwnerName) {
    ArchiveFileVersion version;
    const FWMember* status = Find("ArchiveFile")->FindMember("Status");
    // The error text names the member's owner class, the class the object should have had.
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { status->GetText(&version, Neutral()); }),
              "Cannot cast to ArchiveFile");
    ArchivePreferences preferences;
    const FWMember* profileName = Find("ArchivePreferencesV2")->FindMember("ProfileName");
    // A member of ArchivePreferencesV2 refuses a plain ArchivePreferences object, because a base
    // object lacks the derived class's members.
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { profileName->SetText(&preferences, "x", Neutral()); }),
              "Cannot cast to ArchivePreferencesV2");
    const FWMemberObject* filters = Find("ArchiveRule")->FindMemberObject("IncludeFilters");
    // Lists check the object's class in the same way, already on Begin.
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { filters->Begin(&version); }), "Cannot cast to ArchiveRule");
    // A derived object is an object of the base's members.
    ArchivePreferencesV2 v2;
    // The base's member works on a derived object and writes the field that the typed getter
    // reads.
    Find("ArchivePreferences")->FindMember("TipIndex")->SetText(&v2, "7", Neutral());
    EXPECT_EQ(v2.GetTipIndex(), FWInteger(7));
}

TEST(Schema, ValidateNamesEveryMissingRequiredMemberByItsRegisteredLabel) {
    for (const ClassRow& row : SchemaTable()) {
        FWClass* cls = Find(row.name);
        // One fresh instance per class; every required member is emptied in it, whatever it held
        // before.
        const std::unique_ptr<FWObject> object = cls->CreateInstance();
        std::multiset<std::string> expected;
        for (const auto& member : cls->BuildMemberIndex()) {
            // A null required flag counts as not required.
            if (member->GetRequired().ValueOr(false)) {
                member->SetText(object.get(), "", Neutral());
                // The message names the member by its registered label, not by its name.
                expected.insert(std::string(member->GetLabel()) + " must not be empty");
            }
        }
        // With a multiset, a message that appears twice cannot match an expected message that
        // appears once.
        FWNotificationList messages;
        object->Validate(messages);
        std::multiset<std::string> texts;
        for (const FWNotification& message : messages) {
            // Every message must carry this code; the message text is printed when it does not.
            EXPECT_EQ(message.GetCode(), 10021) << row.name << ": " << message.GetText();
            texts.insert(message.GetText());
        }
        EXPECT_EQ(texts, expected) << row.name;
    }
}

TEST(Schema, SecondRegistrationRaisesInternalErrorAndKeepsTheFirst) {
    FWClassRegistry& registry = FWClassRegistry::Instance();
    // The class, its member count and the enumeration are taken before the attempts, to compare
    // afterwards.
    FWClass* rule = Find("ArchiveRule");
    const FWEnum* status = registry.FindEnum("FWArchiveRuleStatus");
    const size_t members = rule->GetMembers().size();
    // Both attempts must raise the same error, so the first failed call leaves nothing that would
    // let a later one pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ArchiveRegisterClasses();
            // Reached only if the call returns normally.
            ADD_FAILURE() << "no error raised";
        } catch (const FWEInternal& e) {
            // The text names the reflection source file and line carried by the error, which
            // GetFile and GetLine report separately.
            EXPECT_EQ(e.GetText(), "internal consistency error (classes/ArchiveReflection:51)");
            EXPECT_EQ(e.GetCode(), 10000);
            EXPECT_EQ(e.GetFile(), "classes/ArchiveReflection");
            EXPECT_EQ(e.GetLine(), 51);
        }
    }
    // After both attempts the first registration stands: the same class object, the same member
    // count and the same enumeration.
    EXPECT_EQ(Find("ArchiveRule"), rule);
    EXPECT_EQ(rule->GetMembers().size(), members);
    EXPECT_EQ(registry.FindEnum("FWArchiveRuleStatus"), status);
    EXPECT_EQ(status->GetValueNames().size(), 5u);
    // Objects built afterwards still resolve to the first class.
    EXPECT_EQ(ArchiveRule().GetClass(), rule);
}

}  // namespace
