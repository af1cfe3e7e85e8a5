/*
 * Tests how ArchiveRule reads and writes its rule file in the archive directory, proposes default
 * source and archive directories, describes its settings and reports the errors of a run. Most
 * load tests build the rule as a task entry would (RuleFromEntry), write rule text into a
 * temporary tree, call LoadRuleFile, and check the settings, the notifications the rule published,
 * and the log and report lines captured for the scope. Save tests compare the exact text
 * SaveRuleFile writes, or load it back and compare with IsEqual. Cases that need other rights or a
 * file size limit run in a forked child through RunInChild.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFilter.h"
#include "ArchiveGlobals.h"
#include "ArchivePreferences.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWException.h"
#include "FWTestTimeZone.h"
#include "FWTime.h"
#include "archive_rule_fixtures.h"
#include "fw_temp_tree.h"

namespace {

// gtest takes ownership of the environment; the constant exists only so that the call runs during
// static initialisation, which registers the archive classes before any test runs.
const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// The name GetRuleFilePath appends to the archive directory; the load, save and copy tests all
// write or read the file under this name.
const char* const kRuleFileName = "Velsum.rule";
// The name the previous rule file takes when SaveRuleFile is asked to keep a copy.
const char* const kRuleFileCopyName = "Velsum.rule~";
// 2023-11-14 22:13:20 UTC.
const FWTime kLastRun = 1700000000;

// Whole seconds from the millisecond clock, truncated by the integer division; used to bracket the
// time stamp that a failed load sets.
FWTime Now() {
    return FWTimeNowMs() / 1000;
}

// The rule's filter lists hold unique_ptrs, so the caller moves this filter into a list and the
// list owns it.
std::unique_ptr<ArchiveFilter> Filter(const std::string& pattern) {
    auto filter = std::make_unique<ArchiveFilter>();
    filter->SetValue(pattern);
    return filter;
}

// Keeps the list's order, so a test can check that filters load in the order the file gives them.
std::vector<std::string> Patterns(const ArchiveRule::FilterList& filters) {
    std::vector<std::string> patterns;
    for (const auto& filter : filters) {
        patterns.push_back(filter->GetValue());
    }
    return patterns;
}

// Both dates are kLastRun; the save test puts such entries into both scan lists only to see the
// save empty them and write none of them.
std::unique_ptr<ArchiveFile> FileWithOneVersion(const std::string& path) {
    auto file = std::make_unique<ArchiveFile>();
    file->SetPath(path);
    auto version = std::make_unique<ArchiveFileVersion>();
    version->SetTimeStamp(kLastRun);
    version->SetValidThru(kLastRun);
    file->AddVersion(std::move(version));
    return file;
}

// A rule as a task run makes it before reading the rule file: name, status, archive directory
// and time of the last run from the task's entry.
class RuleFromEntry {
public:
    // Only name, status, archive directory and time stamp come from the proxy. The prefix "(Docs)
    // " is what the failure tests expect at the head of each log and report line, and the
    // subscription makes the recorder see every notification the rule publishes from here on.
    explicit RuleFromEntry(const std::string& archiveDirectory) {
        ArchiveRuleProxy proxy;
        proxy.SetName("Docs");
        proxy.SetStatus(ArchiveRuleStatus::Success);
        proxy.SetTargetDirectory(archiveDirectory);
        proxy.SetTimeStamp(kLastRun);
        rule.LoadFromProxy(proxy);
        rule.SetLogPrefix("(Docs) ");
        recorder.SubscribeTo(&rule);
    }

    ArchiveRule rule;
    NotificationRecorder recorder;
};

// Loading

const char* const kRuleText = R"(FileVersion=2.0

[ArchiveRule]

Name="Documents"
PurgeCount="5"
PurgeDays="30"
Recursive="false"
SourceDirectory="/home/user/My  Documents/"
Status="Failure"
TargetDirectory="/media/elsewhere/Documents/"
TargetTimeType="GMT"
TimeStamp="11/14/23 22:13:20"
Zipped="true"

[ArchiveRule\ExcludeFilters\ArchiveFilter]

Value="*.tmp"

[ArchiveRule\ExcludeFilters\ArchiveFilter]

Value="cache/*"

[ArchiveRule\IncludeFilters\ArchiveFilter]

Value="*.txt"
)";

// The file names another archive directory, but the loaded rule keeps tree.Root(), where the file
// was found; the name and every other setting come from the file. The time stamp text "11/14/23
// 22:13:20" equals kLastRun only when read as UTC, hence the time zone scope. Smart and Enabled
// are absent from the text and read as true, and the absent SourceTimeType reads as Auto.
TEST(RuleFileLoad, TakesSettingsAndFiltersFromTheFileButKeepsTheDirectoryItWasFoundIn) {
    ScopedTimeZone utc("UTC0");
    TempTree tree;
    tree.WriteFile(kRuleFileName, kRuleText);
    RuleFromEntry entry(tree.Root());

    ASSERT_TRUE(entry.rule.LoadRuleFile());

    const ArchiveRule& rule = entry.rule;
    EXPECT_EQ(rule.GetName(), "Documents");
    EXPECT_EQ(rule.GetPurgeCount(), 5);
    EXPECT_EQ(rule.GetPurgeDays(), 30);
    EXPECT_EQ(rule.GetRecursive(), false);
    EXPECT_EQ(rule.GetSmart(), true);
    EXPECT_EQ(rule.GetEnabled(), true);
    EXPECT_EQ(rule.GetSourceDirectory(), "/home/user/My  Documents/");
    EXPECT_EQ(rule.GetSourceTimeType(), FWFileTimeType::Auto);
    EXPECT_EQ(rule.GetStatus(), ArchiveRuleStatus::Failure);
    EXPECT_EQ(rule.GetTargetDirectory(), tree.Root());
    EXPECT_EQ(rule.GetTargetTimeType(), FWFileTimeType::GMT);
    EXPECT_EQ(rule.GetTimeStamp(), kLastRun);
    EXPECT_EQ(rule.GetZipped(), true);
    EXPECT_EQ(Patterns(rule.GetExcludeFilters()), (std::vector<std::string>{"*.tmp", "cache/*"}));
    EXPECT_EQ(Patterns(rule.GetIncludeFilters()), (std::vector<std::string>{"*.txt"}));
    // A successful load publishes nothing and counts no error.
    EXPECT_TRUE(entry.recorder.received.empty());
    EXPECT_EQ(rule.GetErrorCount(), 0);
}

// Lines starting with ";" or "#" and blank CRLF lines pass silently; the unknown "Colour" setting
// costs one logged error, yet the load still succeeds and the settings around it are taken.
TEST(RuleFileLoad, SkipsCommentsBlankLinesAndUnknownSettingsWithALogLineAndReadsCRLF) {
    TempTree tree;
    tree.WriteFile(kRuleFileName,
                   "; saved by hand\r\n"
                   "FileVersion=2.0\r\n"
                   "\r\n"
                   "[ArchiveRule]\r\n"
                   "# the archive's name\r\n"
                   "Name=\"Photos\"\r\n"
                   "Colour=\"red\"\r\n"
                   "\r\n"
                   "[ArchiveRule\\IncludeFilters\\ArchiveFilter]\r\n"
                   "Value=\"*.jpg\"\r\n");
    LogCapture log;
    RuleFromEntry entry(tree.Root());

    ASSERT_TRUE(entry.rule.LoadRuleFile());

    EXPECT_EQ(entry.rule.GetName(), "Photos");
    EXPECT_EQ(Patterns(entry.rule.GetIncludeFilters()), (std::vector<std::string>{"*.jpg"}));
    // Unlike the load failures below, this line carries neither the rule's prefix nor the "***"
    // marker.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ERROR: Invalid configuration option (Colour)"}));
    EXPECT_TRUE(entry.recorder.received.empty());
}

// A file without sections is damaged, not a new archive: an entry refreshed from it would lose
// its name (the failures' table checks the report).
TEST(RuleFileLoad, AFileWithoutSectionsIsNoNewRuleAndTheEntryKeepsItsName) {
    // The version line alone, with no section after it.
    TempTree tree;
    tree.WriteFile(kRuleFileName, "FileVersion=2.0\n");
    RuleFromEntry entry(tree.Root());

    EXPECT_FALSE(entry.rule.LoadRuleFile());
    EXPECT_EQ(entry.rule.GetName(), "Docs");

    ArchiveRuleProxy proxy;
    proxy.SetName("Docs");
    proxy.SetTargetDirectory(tree.Root());
    // The proxy, refreshed from the same damaged file, must still read "Docs".
    proxy.Refresh(true);
    EXPECT_EQ(proxy.GetName(), "Docs");
}

// One failed load: the test name suffix, what to put where the rule file goes, and the code and
// text of the single notification expected.
struct FailedLoad {
    const char* name;
    // Empty: no file at all; "/": a directory in the file's place; "<empty>": an empty file.
    std::string content;
    int code;
    // The text, with "<path>" for the rule file's path.
    std::string text;
};

class RuleFileLoadFailure : public ::testing::TestWithParam<FailedLoad> {};

// Whatever the failure, the load publishes exactly one notification, logs one "(Docs) *** " line
// with the same text, counts one error and writes one report line; the status becomes Unknown and
// the time stamp falls between the clock before and after the load.
TEST_P(RuleFileLoadFailure, IsLoggedCountedAndPublishedAndLeavesStatusUnknownAsOfNow) {
    const FailedLoad& failure = GetParam();
    TempTree tree;
    // An empty content means no file at all, which is why an empty file needs its own "<empty>"
    // marker.
    if (failure.content == "/") {
        tree.MakeDirectory(kRuleFileName);
    } else if (failure.content == "<empty>") {
        tree.WriteFile(kRuleFileName, "");
    } else if (!failure.content.empty()) {
        tree.WriteFile(kRuleFileName, failure.content);
    }
    std::string text = failure.text;
    // Each expected text holds "<path>" once; its six characters are replaced by the rule file's
    // full path.
    const size_t marker = text.find("<path>");
    if (marker != std::string::npos) {
        text.replace(marker, 6, tree.Path(kRuleFileName));
    }
    LogCapture log;
    ReportCapture report;
    RuleFromEntry entry(tree.Root());
    entry.rule.SetSourceDirectory("/home/user/");
    // Taken in whole seconds before the load, so a stamp set in the same second still passes the
    // lower bound.
    const FWTime before = Now();

    EXPECT_FALSE(entry.rule.LoadRuleFile());

    const ArchiveRule& rule = entry.rule;
    ASSERT_EQ(entry.recorder.received.size(), 1u);
    EXPECT_EQ(entry.recorder.received[0].code, failure.code);
    EXPECT_EQ(entry.recorder.received[0].text, text);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"(Docs) *** " + text}));
    EXPECT_EQ(rule.GetErrorCount(), 1);
    EXPECT_EQ(report.Lines().size(), 1u);
    EXPECT_EQ(rule.GetStatus(), ArchiveRuleStatus::Unknown);
    EXPECT_GE(rule.GetTimeStamp().GetValue(), before);
    EXPECT_LE(rule.GetTimeStamp().GetValue(), Now());
    // Nothing of the file reached the rule.
    EXPECT_EQ(rule.GetName(), "Docs");
    EXPECT_EQ(rule.GetSourceDirectory(), "/home/user/");
    EXPECT_EQ(rule.GetTargetDirectory(), tree.Root());
    // None of the file's settings reached the rule, so the target time type keeps its Auto
    // default.
    EXPECT_EQ(rule.GetTargetTimeType(), FWFileTimeType::Auto);
}

// 10012 is expected only where the file cannot be opened, 10002 for a section of another class,
// and 10013 for every other failure of reading or parsing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleFileLoadFailure,
    ::testing::Values(
        FailedLoad{"Missing", "", 10012, "Cannot open file <path> mode=read (No such file or directory)"},
        // Every text names the file.
        FailedLoad{"DirectoryInItsPlace", "/", 10013, "<path>: read operation failed (Is a directory)"},
        FailedLoad{"EmptyFile", "<empty>", 10013, "<path>: no settings in the file"},
        FailedLoad{"VersionLineOnly", "FileVersion=2.0\n", 10013, "<path>: no settings in the file"},
        FailedLoad{"OtherVersion", "FileVersion=2.1\n\n[ArchiveRule]\n\nName=\"Other\"\n", 10013,
                   "<path>: parse operation failed (version not supported)"},
        FailedLoad{"NoVersionLine", "[ArchiveRule]\n\nName=\"Other\"\n", 10013,
                   "<path>: parse operation failed (the FileVersion line is missing)"},
        FailedLoad{"LineWithoutValue",
                   "FileVersion=2.0\n\n[ArchiveRule]\n\nName=\"Other\"\nno setting here\n", 10013,
                   "<path>: parse operation failed (parse error: no setting here)"},
        FailedLoad{"UnknownSection", "FileVersion=2.0\n\n[ArchiveRules]\n\nName=\"Other\"\n", 10013,
                   "<path>: parse operation failed (parse error: [ArchiveRules])"},
        FailedLoad{"AnotherClass", "FileVersion=2.0\n\n[ArchiveFilter]\n\nValue=\"*\"\n", 10002,
                   "<path>: Cannot cast to ArchiveRule"}),
    [](const ::testing::TestParamInfo<FailedLoad>& info) { return std::string(info.param.name); });

// The tree's root is opened to 0755 so that nobody can reach the file, and mode 0000 then denies
// it reading. The child loads and returns a one-line summary, or the count of notifications when
// it is not exactly one.
TEST(RuleFileLoad, AnUnreadableFileIsAnErrorNotAnEmptyRule) {
    TempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    // No rights for anyone: the child of root runs as nobody, the child of a user as its owner.
    tree.WriteFile(kRuleFileName, kRuleText, 0000);
    const std::string result = RunInChild(true, [&tree]() {
        RuleFromEntry entry(tree.Root());
        const bool loaded = entry.rule.LoadRuleFile();
        if (entry.recorder.received.size() != 1) {
            return std::string("notifications: ") + std::to_string(entry.recorder.received.size());
        }
        return std::string(loaded ? "loaded " : "failed ") + std::to_string(entry.recorder.received[0].code) +
               " " + entry.recorder.received[0].text + " " + entry.rule.GetName();
    });
    // Only a root runner whose child could not become nobody gets here; root itself would read the
    // file, so the case cannot be shown.
    if (result == kChildCannotDrop) {
        GTEST_SKIP() << "the permission case needs a user without rights on the file";
    }
    // The load fails with 10012 and the permission error, and the name stays the entry's.
    EXPECT_EQ(result, "failed 10012 Cannot open file " + tree.Path(kRuleFileName) +
                          " mode=read (Permission denied) Docs");
}

// With no archive directory there is no path for the rule file, so the load fails before any file
// access and names the setting.
TEST(RuleFileLoad, WithoutAnArchiveDirectoryNamesTheMissingSetting) {
    ArchiveRule rule;
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);

    EXPECT_FALSE(rule.LoadRuleFile());

    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0].code, 10021);
    EXPECT_EQ(recorder.received[0].text, "Archive Directory must not be empty");
}

// One time type case: the TargetTimeType line written into the file, the type every volume reports
// during the first load, and the type the load must yield.
struct TimeTypeCase {
    const char* name;
    // The setting's line in the file; empty for none.
    std::string line;
    FWFileTimeType volume;
    FWFileTimeType loaded;
};

class RuleFileTimeType : public ::testing::TestWithParam<TimeTypeCase> {};

// The inner scope ends the volume override before the second load, so only the saved file can
// carry the type. For example AutoOnALocalVolume loads as Local, is saved, and reads back as
// Local.
TEST_P(RuleFileTimeType, AutoTakesTheSourceVolumesTypeOnceAndTheSaveKeepsIt) {
    const TimeTypeCase& item = GetParam();
    TempTree tree;
    // The setting's line sits between SourceDirectory and the filter section; an empty line string
    // leaves the setting out, which loads as Auto.
    tree.WriteFile(kRuleFileName, "FileVersion=2.0\n\n[ArchiveRule]\n\nSourceDirectory=\"/home/user/\"\n" +
                                      item.line +
                                      "\n[ArchiveRule\\IncludeFilters\\ArchiveFilter]\n\nValue=\"*\"\n");
    {
        ScopedVolumeTimeType volume(item.volume);
        RuleFromEntry entry(tree.Root());
        ASSERT_TRUE(entry.rule.LoadRuleFile());
        EXPECT_EQ(entry.rule.GetTargetTimeType(), item.loaded);
        entry.rule.SaveRuleFile(false);
    }
    // Read back where every volume is GMT: the type of the first load stays.
    RuleFromEntry entry(tree.Root());
    ASSERT_TRUE(entry.rule.LoadRuleFile());
    EXPECT_EQ(entry.rule.GetTargetTimeType(), item.loaded);
}

// Only a missing setting or "Auto" takes the volume's type; any named type, Broken included, is
// kept whatever the volume reports.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleFileTimeType,
    ::testing::Values(
        TimeTypeCase{"AutoOnALocalVolume", "", FWFileTimeType::Local, FWFileTimeType::Local},
        TimeTypeCase{"AutoOnAGMTVolume", "", FWFileTimeType::GMT, FWFileTimeType::GMT},
        TimeTypeCase{"AutoWrittenOut", "TargetTimeType=\"Auto\"\n", FWFileTimeType::Local,
                     FWFileTimeType::Local},
        TimeTypeCase{"GMTStays", "TargetTimeType=\"GMT\"\n", FWFileTimeType::Local, FWFileTimeType::GMT},
        TimeTypeCase{"LocalStays", "TargetTimeType=\"Local\"\n", FWFileTimeType::GMT, FWFileTimeType::Local},
        TimeTypeCase{"BrokenStays", "TargetTimeType=\"Broken\"\n", FWFileTimeType::Local,
                     FWFileTimeType::Broken}),
    [](const ::testing::TestParamInfo<TimeTypeCase>& info) { return std::string(info.param.name); });

// A file without TargetTimeType, loaded on a Local volume, is saved with TargetTimeType="Local";
// TargetDirectory is written too although the file had none, as the rule took it from the entry.
TEST(RuleFileLoad, AutoResolvedAtLoadIsWrittenAsItsValueName) {
    TempTree tree;
    tree.WriteFile(kRuleFileName,
                   "FileVersion=2.0\n\n[ArchiveRule]\n\nName=\"Docs\"\n\n"
                   "[ArchiveRule\\IncludeFilters\\ArchiveFilter]\n\nValue=\"*\"\n");
    ScopedVolumeTimeType volume(FWFileTimeType::Local);
    RuleFromEntry entry(tree.Root());
    ASSERT_TRUE(entry.rule.LoadRuleFile());

    entry.rule.SaveRuleFile(false);

    EXPECT_EQ(tree.Read(kRuleFileName),
              "FileVersion=2.0\n\n[ArchiveRule]\n\nName=\"Docs\"\nTargetDirectory=\"" + tree.Root() +
                  "\"\nTargetTimeType=\"Local\"\n\n"
                  "[ArchiveRule\\IncludeFilters\\ArchiveFilter]\n\nValue=\"*\"\n");
}

// Saving

TEST(RuleFileSave, WritesTheSettingsAndFiltersButNeverTheScanResults) {
    // Only settings that were set appear, in name order; the include filter "*" is written though
    // none was added, and both scan lists are empty after the save.
    TempTree tree;
    ArchiveRule rule;
    rule.SetName("Docs");
    rule.SetSourceDirectory("/home/user/");
    rule.SetTargetDirectory(tree.Root());
    rule.SetTargetTimeType(FWFileTimeType::GMT);
    rule.GetExcludeFilters().push_back(Filter("*.tmp"));
    rule.GetSourceFiles().push_back(FileWithOneVersion("a.txt"));
    rule.GetTargetFiles().push_back(FileWithOneVersion("b.txt"));

    rule.SaveRuleFile(false);

    EXPECT_TRUE(rule.GetSourceFiles().empty());
    EXPECT_TRUE(rule.GetTargetFiles().empty());
    EXPECT_EQ(tree.Read(kRuleFileName),
              "FileVersion=2.0\n\n[ArchiveRule]\n\nName=\"Docs\"\n"
              "SourceDirectory=\"/home/user/\"\nTargetDirectory=\"" +
                  tree.Root() +
                  "\"\nTargetTimeType=\"GMT\"\n\n"
                  "[ArchiveRule\\ExcludeFilters\\ArchiveFilter]\n\nValue=\"*.tmp\"\n\n"
                  "[ArchiveRule\\IncludeFilters\\ArchiveFilter]\n\nValue=\"*\"\n");
    // A save without the copy leaves the rule file as the only entry in the directory.
    EXPECT_EQ(tree.List(""), kRuleFileName);
}

// Every setting differs from its default so that each one round-trips; the two blanks check that
// quoting keeps inner spaces, and UTC makes the time stamp read back as kLastRun.
TEST(RuleFileSave, WhatIsSavedLoadsBackAsAnEqualRule) {
    ScopedTimeZone utc("UTC0");
    TempTree tree;
    ArchiveRule rule;
    rule.SetEnabled(false);
    rule.SetName("Docs");
    rule.SetPurgeCount(3);
    rule.SetPurgeDays(14);
    rule.SetRecursive(false);
    rule.SetSmart(false);
    rule.SetSourceDirectory("/home/user/Two  Blanks/");
    rule.SetSourceTimeType(FWFileTimeType::Local);
    rule.SetStatus(ArchiveRuleStatus::UserInterrupt);
    rule.SetTargetDirectory(tree.Root());
    rule.SetTargetTimeType(FWFileTimeType::Local);
    rule.SetTimeStamp(kLastRun);
    rule.SetZipped(true);
    rule.GetExcludeFilters().push_back(Filter("*.bak"));
    rule.GetIncludeFilters().push_back(Filter("docs/*"));

    rule.SaveRuleFile(false);
    ArchiveRule loaded;
    loaded.SetTargetDirectory(tree.Root());
    ASSERT_TRUE(loaded.LoadRuleFile());

    EXPECT_TRUE(loaded.IsEqual(&rule));
}

// Whether a rule file and an older "~" copy exist before the save, and whether the save is asked
// to keep a copy.
struct CopyCase {
    const char* name;
    bool previousFile;
    bool olderCopy;
    bool keepCopy;
    // The content of the "~" file afterwards; empty: there is none.
    std::string copy;
};

class RuleFileSaveCopy : public ::testing::TestWithParam<CopyCase> {};

// Whatever the case, the new rule file begins with the version line.
TEST_P(RuleFileSaveCopy, KeepsThePreviousFileUnderItsTildeNameWhenAsked) {
    const CopyCase& item = GetParam();
    TempTree tree;
    if (item.previousFile) {
        tree.WriteFile(kRuleFileName, "previous");
    }
    if (item.olderCopy) {
        tree.WriteFile(kRuleFileCopyName, "older");
    }
    ArchiveRule rule;
    rule.SetTargetDirectory(tree.Root());

    rule.SaveRuleFile(item.keepCopy);

    EXPECT_EQ(tree.Exists(kRuleFileCopyName), !item.copy.empty());
    if (!item.copy.empty()) {
        EXPECT_EQ(tree.Read(kRuleFileCopyName), item.copy);
    }
    EXPECT_EQ(tree.Read(kRuleFileName).rfind("FileVersion=2.0\n", 0), 0u);
}

// With a copy asked for, the previous file replaces any older copy; without one, no copy is made
// and an older copy stays untouched. FirstSave has no previous file, so nothing is copied.
INSTANTIATE_TEST_SUITE_P(Cases, RuleFileSaveCopy,
                         ::testing::Values(CopyCase{"FirstSave", false, false, true, ""},
                                           CopyCase{"Copied", true, false, true, "previous"},
                                           CopyCase{"OlderCopyReplaced", true, true, true, "previous"},
                                           CopyCase{"NotAsked", true, false, false, ""},
                                           CopyCase{"NotAskedOlderCopyStays", true, true, false, "older"}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                             return std::string(info.param.name);
                         });

// The open failure comes back as code 10013 inside the save failure's text.
TEST(RuleFileSave, IntoAMissingDirectoryRaisesTheFailure) {
    TempTree tree;
    ArchiveRule rule;
    rule.SetTargetDirectory(tree.Path("missing/"));

    try {
        rule.SaveRuleFile(true);
        FAIL() << "the save reported success";
    } catch (const FWException& error) {
        EXPECT_EQ(error.GetCode(), 10013);
        EXPECT_EQ(error.GetText(), "save operation failed (Cannot open file " +
                                       tree.Path("missing/Velsum.rule") +
                                       " mode=write (No such file or directory))");
    }
    // The save does not create the missing directory.
    EXPECT_FALSE(tree.Exists("missing"));
}

// The save raises FWEValueRequired rather than returning without writing anything.
TEST(RuleFileSave, WithoutAnArchiveDirectoryRaisesInsteadOfWritingNothing) {
    ArchiveRule rule;
    try {
        rule.SaveRuleFile(false);
        FAIL() << "the save reported success";
    } catch (const FWEValueRequired& error) {
        EXPECT_EQ(error.GetText(), "Archive Directory must not be empty");
    }
}

// In a child, a file size limit of 64 bytes stops the new text midway. The previous 44-byte file
// must stay as it was, and no partly written file may remain beside it.
TEST(RuleFileSave, AWriteThatFailsMidwayRaisesAndLeavesThePreviousFileWhole) {
    TempTree tree;
    const std::string previous = "FileVersion=2.0\n\n[ArchiveRule]\n\nName=\"Docs\"\n";
    tree.WriteFile(kRuleFileName, previous);
    // The file size limit lets the new text start and stops it before its end, as a full disk would.
    const std::string result = RunInChild(false, [&tree]() {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit alike; with SIGXFSZ ignored, a write past the limit fails with an
        // error instead of killing the child.
        const struct rlimit limit = {64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return std::string("setrlimit failed");
        }
        ArchiveRule rule;
        // With this name the new text passes the 64-byte limit.
        rule.SetName("A name long enough to take the rule file past the size limit of the child");
        rule.SetTargetDirectory(tree.Root());
        try {
            rule.SaveRuleFile(false);
            return std::string("saved");
        } catch (const FWException& error) {
            return std::to_string(error.GetCode()) + " " + error.GetText();
        }
    });

    // The write error is nested inside the save failure's text.
    EXPECT_EQ(result, "10013 save operation failed (write operation failed (File too large))");
    EXPECT_EQ(tree.Read(kRuleFileName), previous);
    EXPECT_EQ(tree.List(""), kRuleFileName);
}

// Paths, entries and defaults

TEST(RuleFilePath, IsTheProductsRuleFileInTheArchiveDirectory) {
    // Exactly one separator joins the directory and the file name, with or without a trailing
    // separator; an empty directory gives an empty path.
    const struct {
        const char* directory;
        const char* path;
    } cases[] = {
        {"/media/backup/Docs/", "/media/backup/Docs/Velsum.rule"},
        {"/media/backup/Docs", "/media/backup/Docs/Velsum.rule"},
        {"/", "/Velsum.rule"},
        {"", ""},
    };
    for (const auto& item : cases) {
        ArchiveRule rule;
        rule.SetTargetDirectory(item.directory);
        EXPECT_EQ(rule.GetRuleFilePath(), item.path) << item.directory;
    }
}

// The source directory set before the call survives, so IsEqual holds only if the other four
// fields are all that changed.
TEST(RuleEntry, LoadFromProxyTakesNameStatusDirectoryAndTimeOnly) {
    ArchiveRuleProxy proxy;
    proxy.SetName("Docs");
    proxy.SetStatus(ArchiveRuleStatus::Failure);
    proxy.SetTargetDirectory("/media/backup/Docs/");
    proxy.SetTimeStamp(kLastRun);
    ArchiveRule rule;
    rule.SetSourceDirectory("/home/user/");

    rule.LoadFromProxy(proxy);

    ArchiveRule expected;
    expected.SetName("Docs");
    expected.SetStatus(ArchiveRuleStatus::Failure);
    expected.SetTargetDirectory("/media/backup/Docs/");
    expected.SetTimeStamp(kLastRun);
    expected.SetSourceDirectory("/home/user/");
    EXPECT_TRUE(rule.IsEqual(&expected));
}

// HOME without a trailing separator gains one.
TEST(RuleDefaults, SourceDirectoryIsTheHomeFolderWithItsSeparator) {
    ScopedEnvironment home("HOME", std::string("/home/tester"));
    EXPECT_EQ(ArchiveRule::GetDefaultSourceDirectory(), "/home/tester/");
}

// Only home/.config exists, and each case rewrites its user-dirs.dirs (empty for none); with
// XDG_CONFIG_HOME and XDG_DOCUMENTS_DIR unset, only that file can name a documents folder. Folders
// named here need not exist. For instance, with the root in Dokumente/Backup/ the Dokumente folder
// is passed over and Documents/ is chosen.
TEST(RuleDefaults, TheSourceBesideAnArchiveRootNeverHoldsIt) {
    TempTree tree;
    tree.MakeDirectory("home/.config");
    const std::string home = tree.Path("home/");
    ScopedEnvironment homeVariable("HOME", tree.Path("home"));
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", std::nullopt);
    const struct {
        const char* name;
        std::string userDirs;  // the line of user-dirs.dirs, empty for none
        std::string archiveRoot;
        std::string expected;
    } cases[] = {
        {"a root on another disk keeps the home folder", "", "/media/usb/", home},
        {"no root known keeps the home folder", "", "", home},
        {"the home folder as root (one disk) gives Documents", "", home, home + "Documents/"},
        {"a root inside the home folder gives Documents", "", home + "Backup/", home + "Documents/"},
        {"the documents folder of user-dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", home,
         home + "Dokumente/"},
        {"a documents folder that holds the root is passed over", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"",
         home + "Dokumente/Backup/", home + "Documents/"},
        {"nothing left inside the home folder", "", home + "Documents/Backup/", home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.WriteFile("home/.config/user-dirs.dirs", c.userDirs.empty() ? "" : c.userDirs + "\n");
        EXPECT_EQ(ArchiveRule::GetDefaultSourceDirectory(c.archiveRoot), c.expected);
    }
}

// Only folders that exist and hold something visible, the documents folder first, then by name;
// never one that holds the archives' root, or holds or lies in an archive.
TEST(RuleDefaults, TheProposedSourcesExistAndHoldTheUsersFiles) {
    // .cache and Music hold only hidden files, Documents is empty, Projects and Work hold files,
    // and Backup/Daily/Docs holds a rule file, which makes it an archive.
    TempTree tree;
    for (const char* folder : {"home/.config", "home/.cache", "home/Documents", "home/Music",
                               "home/Projects/src", "home/Work", "home/Backup/Daily/Docs"}) {
        tree.MakeDirectory(folder);
    }
    tree.WriteFile("home/.cache/state", "hidden");
    tree.WriteFile("home/Music/.directory", "hidden only");
    tree.WriteFile("home/Projects/src/main.c", "int main;");
    tree.WriteFile("home/Work/report.txt", "the report");
    tree.WriteFile("home/Backup/Daily/Docs/Velsum.rule", "");
    tree.WriteFile("home/notes.txt", "loose");
    const std::string home = tree.Path("home/");
    ScopedEnvironment homeVariable("HOME", tree.Path("home"));
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", std::nullopt);
    // The known archives; a proposal must neither lie inside nor hold any of them.
    const std::vector<std::string> archives = {home + "Backup/Daily/Docs/"};
    const struct {
        const char* name;
        std::string userDirs;
        std::string archiveRoot;
        std::vector<std::string> archives;
        std::vector<std::string> expected;
    } cases[] = {
        {"another disk: the home folder first; the folder of archives is passed over",
         "",
         "/media/usb/",
         {},
         {home, home + "Projects/", home + "Work/"}},
        {"one disk: what holds files, not the empty documents folder",
         "",
         home,
         archives,
         {home + "Projects/", home + "Work/"}},
        {"a folder holding the root is passed over",
         "",
         home + "Projects/Backup/",
         archives,
         {home + "Work/"}},
        {"the documents folder of user-dirs comes first",
         "XDG_DOCUMENTS_DIR=\"$HOME/Work\"",
         home,
         archives,
         {home + "Work/", home + "Projects/"}},
        {"a folder inside an archive is passed over",
         "XDG_DOCUMENTS_DIR=\"$HOME/Backup/Daily/Docs\"",
         home,
         archives,
         {home + "Projects/", home + "Work/"}},
    };
    // In every case the default source directory is the first proposal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.WriteFile("home/.config/user-dirs.dirs", c.userDirs.empty() ? "" : c.userDirs + "\n");
        EXPECT_EQ(ArchiveRule::GetSourceDirectoryProposals(c.archiveRoot, c.archives), c.expected);
        EXPECT_EQ(ArchiveRule::GetDefaultSourceDirectory(c.archiveRoot), c.expected.front());
    }
}

// Task and rule names each become one path level: "/" and each of ?<>\:*|" become "$", and an
// empty name, "." or ".." becomes "$", so neither can drop a level or climb out. "..$x", "..." and
// ".a" stay as ordinary names, and "/./" in the backup directory is dropped.
TEST(RuleDefaults, TargetDirectoryIsTaskAndArchiveBelowTheBackupDirectory) {
    const struct {
        const char* backup;
        const char* task;
        const char* rule;
        const char* expected;
    } cases[] = {
        {"/media/backup/", "Daily", "My Documents", "/media/backup/Daily/My Documents/"},
        {"/media/backup", "Daily", "My Documents", "/media/backup/Daily/My Documents/"},
        {"/media/backup/", "Daily", "a/b", "/media/backup/Daily/a$b/"},
        {"/media/backup/", "x/?<>\\:*|\"y", "Docs", "/media/backup/x$$$$$$$$$y/Docs/"},
        {"/media/./backup/", "Weekly", "Photos", "/media/backup/Weekly/Photos/"},
        // Names that would drop a level or leave the backup directory.
        {"/media/backup/", "", "Docs", "/media/backup/$/Docs/"},
        {"/media/backup/", "..", "..", "/media/backup/$/$/"},
        {"/media/backup/", ".", "Docs", "/media/backup/$/Docs/"},
        {"/media/backup/", "Daily", "", "/media/backup/Daily/$/"},
        {"/media/backup/", "..", "../x", "/media/backup/$/..$x/"},
        {"/media/backup/", "...", ".a", "/media/backup/.../.a/"},
    };
    // The global preferences pointer is swapped for the loop and restored after it; only EXPECT
    // checks run in between, so the restore always runs.
    ArchivePreferences preferences;
    ArchivePreferences* const previous = ArchiveCurrentPreferences;
    ArchiveCurrentPreferences = &preferences;
    for (const auto& item : cases) {
        preferences.SetBackupDirectory(item.backup);
        ArchiveRuleGroup task;
        task.SetName(item.task);
        ArchiveRule rule;
        rule.SetName(item.rule);
        EXPECT_EQ(rule.GetDefaultTargetDirectory(&task), item.expected) << item.task << " " << item.rule;
    }
    ArchiveCurrentPreferences = previous;
}

// The default archive directory needs a task, so a null task throws FWEInternal.
TEST(RuleDefaults, TargetDirectoryWithoutATaskIsAnInternalError) {
    const ArchiveRule rule;
    try {
        rule.GetDefaultTargetDirectory(nullptr);
        FAIL() << "no error";
    } catch (const FWEInternal& error) {
        EXPECT_EQ(error.GetText(), "internal consistency error (classes/ArchiveRule:762)");
    }
}

// Description and errors of a run

TEST(RuleDescription, ListsTheSettingsAsTheLogShowsThem) {
    // Defaults show through: the include filter "*" and subdirectories included; each pattern is
    // quoted and followed by a blank, and unset days read "unlimited".
    ArchiveRule rule;
    rule.SetSourceDirectory("/home/user/");
    rule.SetTargetDirectory("/media/backup/Docs/");
    rule.GetExcludeFilters().push_back(Filter("*.tmp"));
    rule.GetExcludeFilters().push_back(Filter("cache/*"));
    rule.SetPurgeCount(5);
    EXPECT_EQ(rule.GetDescription(),
              "Source Directory: /home/user/ (including subdirectories)\n"
              "Archive Directory: /media/backup/Docs/\n"
              "Included: \"*\" \n"
              "Excluded: \"*.tmp\" \"cache/*\" \n"
              "Smart Backup Mode: enabled\n"
              "Compress Files: disabled\n"
              "Versions To Keep: 5\n"
              "Days To Keep: unlimited");

    // An empty include list prints nothing after "Included: ", and an unset recursion flag drops
    // "(including subdirectories)".
    ArchiveRule bare;
    bare.GetIncludeFilters().clear();
    bare.SetRecursive(FWBoolean());
    bare.SetSmart(false);
    bare.SetZipped(true);
    bare.SetPurgeDays(30);
    EXPECT_EQ(bare.GetDescription(),
              "Source Directory: \n"
              "Archive Directory: \n"
              "Included: \n"
              "Excluded: \n"
              "Smart Backup Mode: disabled\n"
              "Compress Files: enabled\n"
              "Versions To Keep: unlimited\n"
              "Days To Keep: 30");
}

// Eleven errors are counted, but the report keeps the first nine texts (with "Copy" capitalised)
// and one pointer line to the log.
TEST(RuleErrors, TheReportTakesNineErrorTextsThenOnePointerToTheLog) {
    ReportCapture report;
    ArchiveRule rule;
    rule.SetLogPrefix("(Docs) ");
    for (int i = 1; i <= 11; ++i) {
        rule.ReportError(FWEOperationFailed(__FILE__, __LINE__, "copy", "error " + std::to_string(i)));
    }

    EXPECT_EQ(rule.GetErrorCount(), 11);
    std::vector<std::string> expected;
    for (int i = 1; i <= 9; ++i) {
        expected.push_back("(Docs) Copy operation failed (error " + std::to_string(i) + ")");
    }
    expected.push_back("(Docs) *** see the log file for more errors...");
    EXPECT_EQ(report.Lines(), expected);
}

// No ReportCapture is active here, so the report stays empty while the error count still rises.
TEST(RuleErrors, OutsideATaskRunTheyAreCountedButReportNothing) {
    ArchiveRunReport.clear();
    ArchiveRule rule;
    rule.ReportError(FWEOperationFailed(__FILE__, __LINE__, "copy", "error"));
    rule.AddToReport("text");
    EXPECT_EQ(rule.GetErrorCount(), 1);
    EXPECT_EQ(ArchiveRunReport, "");
}

// One caught error gives a lower-case log line with the "***" marker, a capitalised report line
// without it, and one notification of severity Info with code 10013.
TEST(RuleErrors, ACaughtErrorIsLoggedWithTheMarkerCountedAndPublished) {
    LogCapture log;
    ReportCapture report;
    RuleFromEntry entry("/media/backup/Docs/");

    entry.rule.ReportCaughtError(FWEOperationFailed(__FILE__, __LINE__, "copy", "disk full"));

    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"(Docs) *** copy operation failed (disk full)"}));
    EXPECT_EQ(report.Lines(), (std::vector<std::string>{"(Docs) Copy operation failed (disk full)"}));
    ASSERT_EQ(entry.recorder.received.size(), 1u);
    EXPECT_EQ(entry.recorder.received[0].code, 10013);
    EXPECT_EQ(entry.recorder.received[0].text, "copy operation failed (disk full)");
    EXPECT_EQ(entry.recorder.received[0].severity, FWNotificationSeverity::Info);
    EXPECT_EQ(entry.rule.GetErrorCount(), 1);
}

// The clone carries neither the log prefix, the replace confirmation nor the error count, yet
// IsEqual still holds, so comparison ignores these as well.
TEST(RuleRunState, IsNeitherCopiedNorCompared) {
    ArchiveRule rule;
    rule.SetLogPrefix("(Docs) ");
    rule.SetReplaceConfirmed(true);
    rule.ReportError(FWEOperationFailed(__FILE__, __LINE__, "copy", "error"));

    const std::unique_ptr<FWObject> copy = rule.Clone();
    const ArchiveRule& cloned = dynamic_cast<const ArchiveRule&>(*copy);

    EXPECT_EQ(cloned.GetLogPrefix(), "");
    EXPECT_FALSE(cloned.GetReplaceConfirmed());
    EXPECT_EQ(cloned.GetErrorCount(), 0);
    EXPECT_TRUE(cloned.IsEqual(&rule));
}

}  // namespace

// Without a documents folder of user-dirs, "Documents" still comes before the other folders.
TEST(RuleDefaults, WithoutUserDirsADocumentsFolderHoldingFilesComesFirst) {
    // Documents holds a file one level down and an empty hidden folder; Code holds a file two
    // levels down. No user-dirs.dirs is written.
    TempTree tree;
    for (const char* folder : {"home/.config", "home/Code/m", "home/Documents/sub", "home/Documents/.ssh"}) {
        tree.MakeDirectory(folder);
    }
    tree.WriteFile("home/Code/m/c.c", "int x;");
    tree.WriteFile("home/Documents/sub/letter.txt", "the letter");
    const std::string home = tree.Path("home/");
    ScopedEnvironment homeVariable("HOME", tree.Path("home"));
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", std::nullopt);
    // A root at the home folder and one inside it: neither lies in Documents or Code, so both give
    // the same proposals.
    for (const std::string& root : {home, home + "Backup/"}) {
        SCOPED_TRACE(root);
        EXPECT_EQ(ArchiveRule::GetSourceDirectoryProposals(root, {}),
                  (std::vector<std::string>{home + "Documents/", home + "Code/"}));
        EXPECT_EQ(ArchiveRule::GetDefaultSourceDirectory(root), home + "Documents/");
    }
}
