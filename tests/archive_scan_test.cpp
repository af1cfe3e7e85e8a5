/*
 * Tests how ArchiveRule scans a source tree and an archive tree, and the pattern and
 * directory-walk helpers those scans use. Most tests build a TempTree, wrap an ArchiveRule in a
 * ScanRule whose recorder captures every notification, run ScanSource or ScanArchive with or
 * without complement, and compare the file lists, versions, counters, log lines and report lines.
 * Cases that need unreadable directories run the scan in a child through RunInChild and are
 * skipped when the result is kChildCannotDrop. ArchiveRunCounters, ArchiveScanListingHook,
 * ArchiveYieldCallback and ArchiveCancelFlag are globals shared with the rule, so each test that
 * sets one resets it right after its scan.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveFilter.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWException.h"
#include "FWTestTimeZone.h"
#include "FWTime.h"
#include "archive_rule_fixtures.h"
#include "fw_temp_tree.h"

namespace {

// The pointer is kept only so that registration runs during static initialization, before any test
// starts; the environment object is handed to GoogleTest with new and never freed here.
const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// Codes compared against the recorder's entries: the two scan starts, the progress lines, and the
// code carried both by raised directory errors and by published per-directory errors.
constexpr int kSourceScanStarted = 3000;
constexpr int kArchiveScanStarted = 3001;
constexpr int kProgress = 3005;
constexpr int kCantAccess = 1014;

// Even seconds, so that they stand on the DOS grid of version names. 2023-11-14 22:13:20 UTC.
const FWTime kT1 = 1700000000;
// One day after kT1. 86400 is even, so kT2 also lies on the two-second grid and names built from
// it rebuild to the same time.
const FWTime kT2 = kT1 + 86400;

// The caller owns the filter, and SetFilters moves it into the rule's list, so each pattern has
// exactly one owner.
std::unique_ptr<ArchiveFilter> Filter(const std::string& pattern) {
    auto filter = std::make_unique<ArchiveFilter>();
    filter->SetValue(pattern);
    return filter;
}

// The list is cleared first, so an empty pattern vector leaves the rule with no filters of that
// kind, as in the exclude lists of most cases.
void SetFilters(ArchiveRule::FilterList& list, const std::vector<std::string>& patterns) {
    list.clear();
    for (const std::string& pattern : patterns) {
        list.push_back(Filter(pattern));
    }
}

// Keeps the list's own order, so an EXPECT_EQ on the result checks the scan's ordering as well as
// its contents.
std::vector<std::string> Paths(const ArchiveRule::FileList& files) {
    std::vector<std::string> paths;
    for (const auto& file : files) {
        paths.push_back(file->GetPath());
    }
    return paths;
}

// A valid rule over the two directories; the archive directory need not exist for a source scan.
class ScanRule {
public:
    // Subscribing here puts every notification the rule publishes during a later scan into
    // recorder.received. GMT makes archive names read as UTC unless a test changes the time type,
    // and the prefix starts every log and report line the tests compare.
    ScanRule(const std::string& source, const std::string& archive) {
        rule.SetName("Docs");
        rule.SetSourceDirectory(source);
        rule.SetTargetDirectory(archive);
        rule.SetTargetTimeType(FWFileTimeType::GMT);
        rule.SetLogPrefix("(Docs) ");
        recorder.SubscribeTo(&rule);
    }

    ArchiveRule rule;
    NotificationRecorder recorder;
};

// Counters are kept by the run; a scan only adds to them.
class ScopedCounters {
public:
    // Clears on both entry and exit so totals from one test never reach another. Copying is
    // deleted so that only one object clears per scope.
    ScopedCounters() { ArchiveRunCounters.Clear(); }
    ScopedCounters(const ScopedCounters&) = delete;
    ScopedCounters& operator=(const ScopedCounters&) = delete;
    ~ScopedCounters() { ArchiveRunCounters.Clear(); }
    // Reads through At, which tests also assign through to preset a counter before a scan.
    int64_t Get(const std::string& key) { return ArchiveRunCounters.At(key); }
};

// Source scan

// One tree for every filter case: files directly in the root, in subdirectories with and
// without a dot in their names, and two names that differ only in letter case.
class SourceTree {
public:
    // Directories are made before the files that go into them. Each file holds its own path as
    // content, which keeps every file non-empty and distinct.
    SourceTree() {
        for (const char* directory : {"docs/sub", "a.b", "dir/deep", "cache"}) {
            tree.MakeDirectory(directory);
        }
        for (const char* file :
             {"a.txt", "b.doc", "Readme", "UPPER.TXT", "docs/x.txt", "docs/y.doc", "docs/sub/z.txt",
              "a.b/c.txt", "dir/abc.txt", "dir/ab", "dir/deep/long.txt", "cache/tmp.txt"}) {
            tree.WriteFile(file, file);
        }
    }

    TempTree tree;
};

// name becomes the test's name suffix, complement is passed straight to ScanSource, and recursive
// goes to SetRecursive.
struct FilterCase {
    const char* name;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    bool recursive;
    bool complement;
    // In the order of the scan's result: by path, subdirectory contents before a directory's files.
    std::vector<std::string> expected;
};

class SourceScanFilters : public ::testing::TestWithParam<FilterCase> {};

// A fresh tree and rule are made per case, so no case sees another's files, filters or list.
TEST_P(SourceScanFilters, SelectTheFilesOfTheTreeInPathOrder) {
    const FilterCase& item = GetParam();
    SourceTree source;
    // The archive path is a fixed directory that need not exist, because only the source is
    // scanned.
    ScanRule scan(source.tree.Root(), "/media/backup/Docs/");
    SetFilters(scan.rule.GetIncludeFilters(), item.include);
    SetFilters(scan.rule.GetExcludeFilters(), item.exclude);
    scan.rule.SetRecursive(item.recursive);

    scan.rule.ScanSource(item.complement);

    EXPECT_EQ(Paths(scan.rule.GetSourceFiles()), item.expected);
}

// The expected order puts each directory's subdirectory contents before its own files, and within
// a group sorts by bytes. That is why dir/deep/long.txt precedes dir/ab, and why Readme and
// UPPER.TXT, with capitals, precede a.txt.
const std::vector<std::string> kWholeTree = {"a.b/c.txt",  "cache/tmp.txt", "dir/deep/long.txt",
                                             "dir/ab",     "dir/abc.txt",   "docs/sub/z.txt",
                                             "docs/x.txt", "docs/y.doc",    "Readme",
                                             "UPPER.TXT",  "a.txt",         "b.doc"};

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceScanFilters,
    ::testing::Values(
        FilterCase{"StarTakesEverything", {"*"}, {}, true, false, kWholeTree},
        FilterCase{"NotRecursiveTakesTheRootsFilesOnly",
                   {"*"},
                   {},
                   false,
                   false,
                   {"Readme", "UPPER.TXT", "a.txt", "b.doc"}},
        FilterCase{"StarDotStarEntersOnlyDirectoriesWithADot",
                   {"*.*"},
                   {},
                   true,
                   false,
                   {"a.b/c.txt", "UPPER.TXT", "a.txt", "b.doc"}},
        FilterCase{"ExtensionPatternEntersNoDirectory", {"*.txt"}, {}, true, false, {"UPPER.TXT", "a.txt"}},
        FilterCase{"PatternInCapitalsMatchesTheSame", {"*.TXT"}, {}, true, false, {"UPPER.TXT", "a.txt"}},
        FilterCase{"PathPatternEntersItsDirectoryOnTheWay",
                   {"dir/???*"},
                   {},
                   true,
                   false,
                   {"dir/deep/long.txt", "dir/abc.txt"}},
        FilterCase{"ExcludedDirectoryIsLeftOutWhole",
                   {"*"},
                   {"docs/*"},
                   true,
                   false,
                   {"a.b/c.txt", "cache/tmp.txt", "dir/deep/long.txt", "dir/ab", "dir/abc.txt", "Readme",
                    "UPPER.TXT", "a.txt", "b.doc"}},
        FilterCase{"ExcludedFileNamesLeaveDirectoriesAlone",
                   {"*"},
                   {"*.doc", "*/tmp.txt"},
                   true,
                   false,
                   {"a.b/c.txt", "dir/deep/long.txt", "dir/ab", "dir/abc.txt", "docs/sub/z.txt", "docs/x.txt",
                    "Readme", "UPPER.TXT", "a.txt"}},
        FilterCase{"SeveralIncludesTakeWhatAnyOfThemMatches",
                   {"docs/*", "*.doc"},
                   {"docs/sub/*"},
                   true,
                   false,
                   {"docs/x.txt", "docs/y.doc", "b.doc"}},
        FilterCase{"ComplementListsWhatAnExtensionLeavesOut",
                   {"*.txt"},
                   {},
                   true,
                   true,
                   {"dir/ab", "docs/y.doc", "Readme", "b.doc"}},
        FilterCase{"ComplementEntersAnExcludedDirectory",
                   {"*"},
                   {"docs/*"},
                   true,
                   true,
                   {"docs/sub/z.txt", "docs/x.txt", "docs/y.doc"}},
        FilterCase{"ComplementOfStarWithFileExcludesStaysInTheRoot", {"*"}, {"*.doc"}, true, true, {"b.doc"}},
        FilterCase{"ComplementNotRecursive", {"*.txt"}, {}, false, true, {"Readme", "b.doc"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// Expects four distinct entries. Directories come before the root's files, and capitals sort
// before lower case: Dir/a, dir/a, Foo, foo.
TEST(SourceScan, KeepsNamesThatDifferOnlyInCaseApart) {
    TempTree tree;
    tree.WriteFile("Foo", "upper");
    tree.WriteFile("foo", "lower");
    tree.MakeDirectory("Dir");
    tree.MakeDirectory("dir");
    tree.WriteFile("Dir/a", "1");
    tree.WriteFile("dir/a", "2");
    ScanRule scan(tree.Root(), "/media/backup/Docs/");

    scan.rule.ScanSource(false);

    EXPECT_EQ(Paths(scan.rule.GetSourceFiles()), (std::vector<std::string>{"Dir/a", "dir/a", "Foo", "foo"}));
}

// Expects the link to a file under its own name, and nothing from the linked directory, the
// dangling link or the fifo. The real d/in.txt still appears through d.
TEST(SourceScan, FollowsLinksToFilesButNeitherLinkedDirectoriesNorSpecialFiles) {
    TempTree tree;
    tree.MakeDirectory("d");
    tree.WriteFile("d/in.txt", "inside");
    tree.WriteFile("real.txt", "0123456789");
    tree.MakeLink(tree.Path("real.txt"), "link.txt");
    tree.MakeLink(tree.Path("d"), "linkdir");
    tree.MakeLink(tree.Path("gone"), "dangling");
    tree.MakeFifo("pipe");
    ScanRule scan(tree.Root(), "/media/backup/Docs/");

    scan.rule.ScanSource(false);

    EXPECT_EQ(Paths(scan.rule.GetSourceFiles()),
              (std::vector<std::string>{"d/in.txt", "link.txt", "real.txt"}));
}

// Traces the rounding. 1025 bytes round up to 2 KB and 1 byte to 1 KB, while 0 bytes stay 0. kT1+3
// drops to kT1+2 and kT1+1 to kT1. The time before the grid's start is raised to 315532800.
// Valid-thru equals the stamp, and the version takes the rule's zipped flag.
TEST(SourceScan, EntriesHoldOneVersionOnTheTwoSecondGridWithTheSizeInKilobytes) {
    const struct {
        const char* name;
        int64_t bytes;
        FWTime modified;
        int32_t kilobytes;
        FWTime stamp;
    } cases[] = {
        {"empty", 0, kT1, 0, kT1},
        {"one-byte", 1, kT1 + 1, 1, kT1},
        {"one-kilobyte", 1024, kT1 + 2, 1, kT1 + 2},
        {"just-over", 1025, kT1 + 3, 2, kT1 + 2},
        // 1975 lies before the first DOS date: 1980-01-01 00:00:00 UTC.
        {"old", 10, 157766400, 1, 315532800},
    };
    TempTree tree;
    int64_t totalKilobytes = 0;
    for (const auto& item : cases) {
        tree.WriteFile(item.name, std::string(static_cast<size_t>(item.bytes), 'x'));
        tree.SetTimes(item.name, item.modified, item.modified);
        totalKilobytes += item.kilobytes;
    }
    // Presetting 100 and 1000 shows that the scan adds to the counters: 100 + 5 files, and 1000 +
    // (0+1+1+2+1) = 1005 kilobytes.
    ScopedCounters counters;
    ArchiveRunCounters.At("Source/Count") = 100;
    ArchiveRunCounters.At("Source/Size") = 1000;
    ScanRule scan(tree.Root(), "/media/backup/Docs/");
    scan.rule.SetZipped(true);

    scan.rule.ScanSource(false);

    // Checked before the lookups, so a missing or extra entry stops the test instead of causing
    // confusing per-name failures.
    ASSERT_EQ(scan.rule.GetSourceFiles().size(), std::size(cases));
    for (const auto& item : cases) {
        const ArchiveFile* found = nullptr;
        // A linear search by path, since the order of the result is not under test here.
        for (const auto& file : scan.rule.GetSourceFiles()) {
            if (file->GetPath() == item.name) {
                found = file.get();
            }
        }
        ASSERT_NE(found, nullptr) << item.name;
        EXPECT_TRUE(found->GetStatus().IsNull()) << item.name;
        ASSERT_EQ(found->GetFileVersions().size(), 1u) << item.name;
        const ArchiveFileVersion& version = *found->GetFileVersions().front();
        EXPECT_EQ(version.GetTimeStamp(), item.stamp) << item.name;
        EXPECT_EQ(version.GetValidThru(), item.stamp) << item.name;
        EXPECT_EQ(version.GetSize(), item.kilobytes) << item.name;
        EXPECT_EQ(version.GetZipped(), true) << item.name;
    }
    EXPECT_EQ(counters.Get("Source/Count"), 100 + static_cast<int64_t>(std::size(cases)));
    EXPECT_EQ(counters.Get("Source/Size"), 1000 + totalKilobytes);
}

// Expects exactly four Event notifications: the start, one progress line per directory in walk
// order (the root, then sub/ with its trailing slash), then "Sorting...". The log line spells
// "source" in lower case and the report line spells "Source" with a capital.
TEST(SourceScan, PublishesItsStartEachDirectoryAndTheSortThenLogsAndReportsItsSummary) {
    TempTree tree;
    tree.MakeDirectory("sub");
    tree.WriteFile("a.txt", "a");
    tree.WriteFile("sub/b.txt", "b");
    tree.WriteFile("sub/c.txt", "c");
    LogCapture log;
    ReportCapture report;
    ScanRule scan(tree.Root(), "/media/backup/Docs/");

    scan.rule.ScanSource(false);

    EXPECT_TRUE(scan.rule.IsSourceScanComplete());
    const auto& received = scan.recorder.received;
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].code, kSourceScanStarted);
    EXPECT_EQ(received[1].code, kProgress);
    EXPECT_EQ(received[1].text, tree.Root());
    EXPECT_EQ(received[2].code, kProgress);
    EXPECT_EQ(received[2].text, tree.Path("sub/"));
    EXPECT_EQ(received[3].code, kProgress);
    EXPECT_EQ(received[3].text, "Sorting...");
    for (const auto& item : received) {
        EXPECT_EQ(item.severity, FWNotificationSeverity::Event);
    }
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"(Docs) source scan summary: scanned 3 file(s)"}));
    EXPECT_EQ(report.Lines(), (std::vector<std::string>{"(Docs) Source scan summary: scanned 3 file(s)"}));
}

// A missing source gives the stat failure text, and a regular file gives "Not a directory". The
// message quotes the path with a slash appended. One entry is put in the list beforehand to show
// that a raise leaves it unchanged and publishes nothing.
TEST(SourceScan, AMissingOrFileSourceRaisesBeforeAnythingIsPublished) {
    TempTree tree;
    tree.WriteFile("file", "not a directory");
    const struct {
        const char* source;
        const char* reason;
    } cases[] = {
        {"missing", "stat operation failed (No such file or directory)"},
        {"file", "Not a directory"},
    };
    for (const auto& item : cases) {
        ScanRule scan(tree.Path(item.source), "/media/backup/Docs/");
        scan.rule.GetSourceFiles().push_back(std::make_unique<ArchiveFile>());
        try {
            scan.rule.ScanSource(false);
            // ADD_FAILURE, not FAIL, so the loop still runs the other case after a missing raise.
            ADD_FAILURE() << item.source << ": no error";
        } catch (const FWEDirectoryNotExists& error) {
            EXPECT_EQ(error.GetCode(), kCantAccess);
            EXPECT_EQ(error.GetText(),
                      "Can't access '" + tree.Path(item.source) + "/' (" + item.reason + ")");
        }
        EXPECT_TRUE(scan.recorder.received.empty()) << item.source;
        EXPECT_EQ(scan.rule.GetSourceFiles().size(), 1u) << item.source;
    }
}

// Two settings are made invalid, and only the empty name's message is expected, so the name is
// checked first. The preloaded entry and the empty recorder show that validation raises before the
// list is touched or anything is published.
TEST(SourceScan, InvalidSettingsRaiseTheFirstProblemAndLeaveTheListAlone) {
    TempTree tree;
    ScanRule scan(tree.Root(), tree.Path("archive/"));
    scan.rule.SetName(std::string());
    scan.rule.SetPurgeDays(0);
    scan.rule.GetSourceFiles().push_back(std::make_unique<ArchiveFile>());

    try {
        scan.rule.ScanSource(false);
        FAIL() << "no error";
    } catch (const FWEValueRequired& error) {
        EXPECT_EQ(error.GetText(), "Name must not be empty");
    }
    EXPECT_TRUE(scan.recorder.received.empty());
    EXPECT_EQ(scan.rule.GetSourceFiles().size(), 1u);
}

// What a scan in a child found, one line per finding: the raise, the files, the log lines, the
// notifications other than progress, the error count and whether the scan was complete.
std::string SourceScanFindings(const std::string& root) {
    // Everything is gathered into one string so the child can return its findings in a single
    // value. Only FWEDirectoryNotExists is caught, and any other exception leaves the helper.
    // Progress notifications are left out.
    LogCapture log;
    ScanRule scan(root, "/media/backup/Docs/");
    std::string lines;
    try {
        scan.rule.ScanSource(false);
        lines += "no error\n";
    } catch (const FWEDirectoryNotExists& error) {
        lines += "raised " + std::to_string(error.GetCode()) + " " + error.GetText() + "\n";
    }
    for (const std::string& path : Paths(scan.rule.GetSourceFiles())) {
        lines += "file " + path + "\n";
    }
    for (const std::string& line : log.Lines()) {
        lines += "log " + line + "\n";
    }
    for (const auto& item : scan.recorder.received) {
        if (item.code != kProgress) {
            lines += "published " + std::to_string(item.code) + " " + item.text + "\n";
        }
    }
    // The error count and the completeness flag are read after the scan, whether it raised or not.
    lines += "errors " + std::to_string(scan.rule.GetErrorCount()) + "\n";
    lines += std::string(scan.rule.IsSourceScanComplete() ? "complete" : "incomplete") + "\n";
    return lines;
}

// Unreadable subdirectories no longer stop the scan: each is an error of the run, and the scan
// is marked incomplete so that the run skips its purge.
TEST(SourceScan, DirectoriesThatCannotBeListedAreReportedAndTheRestIsScanned) {
    TempTree tree;
    // The root gets 0755 so that a child running as another user can still enter the tree and list
    // it.
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    for (const char* directory : {"open", "private", "secret"}) {
        tree.MakeDirectory(directory);
    }
    tree.WriteFile("open/a.txt", "a");
    tree.WriteFile("private/b.txt", "b");
    tree.WriteFile("secret/c.txt", "c");
    tree.WriteFile("d.txt", "d");
    // No rights for anyone: the child of root runs as nobody, the child of a user as its owner.
    ASSERT_EQ(::chmod(tree.Path("private").c_str(), 0000), 0);
    ASSERT_EQ(::chmod(tree.Path("secret").c_str(), 0000), 0);

    // Rights are restored before the skip check and before any expectation, so the tree can be
    // removed even when the test skips or fails.
    const std::string result = RunInChild(true, [&tree]() { return SourceScanFindings(tree.Root()); });
    // So that the tree can be removed by a test runner without root's rights.
    ::chmod(tree.Path("private").c_str(), 0755);
    ::chmod(tree.Path("secret").c_str(), 0755);
    if (result == kChildCannotDrop) {
        GTEST_SKIP() << "the permission case needs a user without rights on the directories";
    }

    // Expects no raise and both readable files. The summary counts 2, followed by one "***" log
    // line and one 1014 notification per unreadable directory in path order. The start
    // notification carries empty text, the error count is 2, and the scan is incomplete.
    const std::string privateError = "Can't access '" + tree.Path("private/") + "' (Permission denied)";
    const std::string secretError = "Can't access '" + tree.Path("secret/") + "' (Permission denied)";
    EXPECT_EQ(result, "no error\n"
                      "file open/a.txt\n"
                      "file d.txt\n"
                      "log (Docs) source scan summary: scanned 2 file(s)\n"
                      "log (Docs) *** " + privateError + "\n"
                      "log (Docs) *** " + secretError + "\n"
                      "published 3000 \n"
                      "published 1014 " + privateError + "\n"
                      "published 1014 " + secretError + "\n"
                      "errors 2\n"
                      "incomplete\n");
}

// The closed root raises, yet the summary with 0 files is still logged and the start is still
// published. The raise is not counted as an error, and the scan is incomplete. The linking root
// does not raise: c.txt is kept, the link is dropped, and one error names the root itself.
TEST(SourceScan, OnlyASourceRootThatCannotBeOpenedRaises) {
    TempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    for (const char* directory : {"closed", "linking", "private"}) {
        tree.MakeDirectory(directory);
    }
    tree.WriteFile("closed/a.txt", "a");
    tree.WriteFile("private/b.txt", "b");
    tree.WriteFile("linking/c.txt", "c");
    // The link's target cannot be examined, so the root is listed but not completely.
    tree.MakeLink(tree.Path("private/b.txt"), "linking/link.txt");
    ASSERT_EQ(::chmod(tree.Path("closed").c_str(), 0000), 0);
    ASSERT_EQ(::chmod(tree.Path("private").c_str(), 0000), 0);

    const std::string closed = tree.Path("closed/");
    const std::string linking = tree.Path("linking/");
    // Both scans run in one child, with "--" between them, so one permission drop serves both
    // cases.
    const std::string result = RunInChild(true, [&closed, &linking]() {
        return SourceScanFindings(closed) + "--\n" + SourceScanFindings(linking);
    });
    ::chmod(tree.Path("closed").c_str(), 0755);
    ::chmod(tree.Path("private").c_str(), 0755);
    if (result == kChildCannotDrop) {
        GTEST_SKIP() << "the permission case needs a user without rights on the directories";
    }

    const std::string linkingError = "Can't access '" + linking + "' (Permission denied)";
    EXPECT_EQ(result, "raised 1014 Can't access '" + closed + "' (Permission denied)\n"
                      "log (Docs) source scan summary: scanned 0 file(s)\n"
                      "published 3000 \n"
                      "errors 0\n"
                      "incomplete\n"
                      "--\n"
                      "no error\n"
                      "file c.txt\n"
                      "log (Docs) source scan summary: scanned 1 file(s)\n"
                      "log (Docs) *** " + linkingError + "\n"
                      "published 3000 \n"
                      "published 1014 " + linkingError + "\n"
                      "errors 1\n"
                      "incomplete\n");
}

// Shared with the hook through a global, because the hook receives only a directory and a name.
std::string vanishingDirectory;

// Renamed rather than removed, once its parent's listing is over and before it is opened: the
// files are still there under another name, which the scan had passed already.
void RenameVanishingDirectory(const std::string& directory, const std::string& name) {
    // Acts only on the call for this directory, with its trailing slash, and an empty name. The
    // error_code overload of rename does not throw, so a failed rename shows up only in the later
    // expectations.
    if (directory == vanishingDirectory + "/" && name.empty()) {
        std::error_code ignored;
        std::filesystem::rename(vanishingDirectory, vanishingDirectory + "-renamed", ignored);
    }
}

TEST(SourceScan, ASubdirectoryThatVanishesBeforeItIsOpenedLeavesTheScanIncomplete) {
    TempTree tree;
    tree.MakeDirectory("gone");
    tree.WriteFile("gone/a.txt", "a");
    LogCapture log;
    ScanRule scan(tree.Root(), "/media/backup/Docs/");
    vanishingDirectory = tree.Path("gone");
    ArchiveScanListingHook = RenameVanishingDirectory;

    EXPECT_NO_THROW(scan.rule.ScanSource(false));

    // Cleared right after the scan so no later test in the binary calls the hook.
    ArchiveScanListingHook = nullptr;
    EXPECT_TRUE(std::filesystem::exists(tree.Path("gone-renamed/a.txt")));
    EXPECT_TRUE(scan.rule.GetSourceFiles().empty());
    EXPECT_EQ(scan.rule.GetErrorCount(), 1);
    EXPECT_FALSE(scan.rule.IsSourceScanComplete());
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"(Docs) source scan summary: scanned 0 file(s)",
                                                     "(Docs) *** Can't access '" + tree.Path("gone/") +
                                                         "' (No such file or directory)"}));
}

// Counts calls to the yield callback; reset by the test before each use because the global
// outlives any one test.
int yieldCalls = 0;
constexpr int kCancelAtEntry = 3;

// Sets the flag on the third call. The test expects two files kept, so the two entries before the
// cancel are the only ones listed.
void CancelAtThirdEntry() {
    if (++yieldCalls == kCancelAtEntry) {
        ArchiveCancelFlag = true;
    }
}

TEST(SourceScan, ACancelKeepsWhatWasFoundSortedAndStillLogsTheSummary) {
    TempTree tree;
    for (const char* file : {"f1", "f2", "f3", "f4", "f5", "f6"}) {
        tree.WriteFile(file, file);
    }
    LogCapture log;
    ScanRule scan(tree.Root(), "/media/backup/Docs/");
    // Entry by entry as the run's thread lists them; with workers a cancel stops the scan at a
    // directory (ArchivePool.ACancelDuringTheScansStopsTheirWorkers).
    const ScopedEnvironment threads("VELSUM_THREADS", std::string("1"));
    // One thread is set through the environment, so the callback runs once per entry on the run's
    // thread and the count of three is deterministic.
    yieldCalls = 0;
    ArchiveYieldCallback = CancelAtThirdEntry;

    EXPECT_NO_THROW(scan.rule.ScanSource(false));

    ArchiveYieldCallback = nullptr;
    // Cleared, or every later scan in the binary would stop at once.
    ArchiveCancelFlag = false;
    EXPECT_EQ(yieldCalls, kCancelAtEntry);
    const std::vector<std::string> paths = Paths(scan.rule.GetSourceFiles());
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_FALSE(scan.rule.IsSourceScanComplete());
    // Expects the summary to be logged even though the scan was cancelled, counting only the two
    // files kept.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"(Docs) source scan summary: scanned 2 file(s)"}));
}

// Archive scan

std::string VersionName(const std::string& file, FWTime stamp, FWTime validThru, bool zipped) {
    ArchiveFileVersion version;
    version.SetTimeStamp(stamp);
    version.SetValidThru(validThru);
    version.SetZipped(zipped);
    return file + version.GetFileNameSuffix(true);
}

struct ExpectedVersion {
    FWTime stamp;
    FWTime validThru;
    bool zipped;
    int32_t kilobytes;
};

// Compares in list order. An ASSERT here returns only from the helper, so the calling test goes on
// to its next check.
void ExpectVersions(const ArchiveFile& file, const std::vector<ExpectedVersion>& expected) {
    ASSERT_EQ(file.GetFileVersions().size(), expected.size()) << file.GetPath();
    size_t i = 0;
    for (const auto& version : file.GetFileVersions()) {
        EXPECT_EQ(version->GetTimeStamp(), expected[i].stamp) << file.GetPath() << " #" << i;
        EXPECT_EQ(version->GetValidThru(), expected[i].validThru) << file.GetPath() << " #" << i;
        EXPECT_EQ(version->GetZipped(), expected[i].zipped) << file.GetPath() << " #" << i;
        EXPECT_EQ(version->GetSize(), expected[i].kilobytes) << file.GetPath() << " #" << i;
        ++i;
    }
}

// An archive with four versions of a.txt (two of the same time stamp), two files whose names
// differ only in case, one in a subdirectory, and files that are no versions.
class ArchiveTree {
public:
    // a.txt has three kT1 versions that differ only in valid-thru, plus one zipped version of 2000
    // bytes, which makes 2 KB. Files that differ only in case, a subdirectory version, two ".tmp"
    // leftovers and several non-version names make up the rest.
    ArchiveTree() {
        tree.MakeDirectory("sub");
        tree.WriteFile(VersionName("a.txt", kT1, kT1 + 100, false), "1");
        tree.WriteFile(VersionName("a.txt", kT2, kT2, true), std::string(2000, 'z'));
        tree.WriteFile(VersionName("a.txt", kT1, kT1 + 500, false), "2");
        tree.WriteFile(VersionName("a.txt", kT1, kT1 + 50, false), "3");
        tree.WriteFile(VersionName("Foo.txt", kT1, kT1, false), "F");
        tree.WriteFile(VersionName("foo.txt", kT2, kT2, false), "f");
        tree.WriteFile(VersionName("sub/a.txt", kT1, kT1, false), "s");
        tree.WriteFile(VersionName("b.doc", kT1, kT1, false), "b");
        // A version the writer did not finish, and names that are no versions.
        tree.WriteFile(VersionName("a.txt", kT2 + 2, kT2 + 2, false) + ".tmp", "partial");
        tree.WriteFile(VersionName("b.doc", kT2, kT2, true) + ".tmp", "partial");
        tree.WriteFile("Velsum.rule", "FileVersion=2.0\n");
        tree.WriteFile("Velsum.stat", "Date\r\n");
        tree.WriteFile("short.vlf", "s");
        std::string otherExtension = VersionName("c.txt", kT1, kT1, false);
        // Swaps the last four characters, the extension, for ".bak", so the rest of the name is
        // still a valid version name.
        otherExtension.replace(otherExtension.size() - 4, 4, ".bak");
        tree.WriteFile(otherExtension, "a copy of the user's");
        tree.WriteFile("e.txt-5D6E4CA4-5D6E4CA4.vlf", "wrong separators");
        tree.WriteFile("notes.txt", "a file of the user's");
    }

    TempTree tree;
};

// Expects the subdirectory's file first, then capitals before lower case. Archive/Count counts
// versions, not files: 4 + 1 + 1 + 1 + 1 = 8. Archive/Size is 2 + 7 × 1 = 9 KB.
TEST(ArchiveScan, RebuildsFilesAndOrderedVersionsFromTheVersionFileNames) {
    ArchiveTree archive;
    ScopedCounters counters;
    ScanRule scan("/home/user/", archive.tree.Root());

    scan.rule.ScanArchive(false);

    const auto& files = scan.rule.GetTargetFiles();
    ASSERT_EQ(Paths(files), (std::vector<std::string>{"sub/a.txt", "Foo.txt", "a.txt", "b.doc", "foo.txt"}));
    auto file = files.begin();
    ExpectVersions(**file++, {{kT1, kT1, false, 1}});
    ExpectVersions(**file++, {{kT1, kT1, false, 1}});
    // Oldest first by the end of validity, also of equal time stamps.
    ExpectVersions(**file++, {{kT1, kT1 + 50, false, 1},
                              {kT1, kT1 + 100, false, 1},
                              {kT1, kT1 + 500, false, 1},
                              {kT2, kT2, true, 2}});
    ExpectVersions(**file++, {{kT1, kT1, false, 1}});
    ExpectVersions(**file++, {{kT2, kT2, false, 1}});
    EXPECT_EQ(counters.Get("Archive/Count"), 8);
    EXPECT_EQ(counters.Get("Archive/Size"), 9);
}

// Only sub/a.txt is gone; the order of the root's files is unchanged.
TEST(ArchiveScan, NotRecursiveLeavesSubdirectoriesOut) {
    ArchiveTree archive;
    ScanRule scan("/home/user/", archive.tree.Root());
    scan.rule.SetRecursive(false);

    scan.rule.ScanArchive(false);

    EXPECT_EQ(Paths(scan.rule.GetTargetFiles()),
              (std::vector<std::string>{"Foo.txt", "a.txt", "b.doc", "foo.txt"}));
}

TEST(ArchiveScan, ComplementListsVersionsTheFiltersLeaveOutButNeverLeftoversOrOtherFiles) {
    ArchiveTree archive;
    ScanRule scan("/home/user/", archive.tree.Root());
    SetFilters(scan.rule.GetIncludeFilters(), {"*.TXT"});
    SetFilters(scan.rule.GetExcludeFilters(), {"foo.*"});

    scan.rule.ScanArchive(true);

    const auto& files = scan.rule.GetTargetFiles();
    ASSERT_EQ(Paths(files), (std::vector<std::string>{"Foo.txt", "b.doc", "foo.txt"}));
    for (const auto& file : files) {
        EXPECT_EQ(file->GetFileVersions().size(), 1u) << file->GetPath();
    }
}

// Only the archive's own regular files are versions: links under version names (to a file, to
// a directory, dangling) and the trees behind linked directories are passed over, so that no
// restore, verify or purge ever reaches what a link names.
TEST(ArchiveScan, TakesOnlyRegularFilesAsVersionsAndEntersNoLinkedDirectory) {
    // Both modes run over a fresh tree. With the include "*", the complement finds nothing at all,
    // link targets included. The plain scan keeps only the real a.txt version and ignores the link
    // that carries a kT2 version name of a.txt.
    for (const bool complement : {false, true}) {
        SCOPED_TRACE(complement);
        TempTree tree;
        tree.MakeDirectory("archive/sub");
        tree.MakeDirectory("outside");
        tree.WriteFile("outside/secret.txt", "secret");
        tree.WriteFile(VersionName("outside/b.txt", kT1, kT1, false), "b");
        tree.WriteFile(VersionName("archive/a.txt", kT1, kT1, false), "a");
        tree.MakeLink(tree.Path("outside/secret.txt"), VersionName("archive/a.txt", kT2, kT2, false));
        tree.MakeLink(tree.Path("outside/secret.txt"), VersionName("archive/sub/c.txt", kT1, kT1, false));
        tree.MakeLink(tree.Path("outside"), VersionName("archive/d.txt", kT1, kT1, false));
        tree.MakeLink(tree.Path("gone"), VersionName("archive/e.txt", kT1, kT1, false));
        tree.MakeLink(tree.Path("outside"), "archive/linked");
        ScanRule scan("/home/user/", tree.Path("archive/"));
        SetFilters(scan.rule.GetIncludeFilters(), {"*"});

        scan.rule.ScanArchive(complement);

        const auto& files = scan.rule.GetTargetFiles();
        if (complement) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(Paths(files), (std::vector<std::string>{"a.txt"}));
        ExpectVersions(*files.front(), {{kT1, kT1, false, 1}});
        EXPECT_TRUE(scan.rule.IsArchiveScanComplete());
    }
}

TEST(ArchiveScan, ReadsNamesInTheArchivesTimeType) {
    TempTree tree;
    tree.WriteFile(VersionName("a.txt", kT1, kT2, false), "a");
    // POSIX TZ "EST5" is five hours behind UTC with no daylight saving, which gives the 5 × 3600
    // difference in the second case.
    ScopedTimeZone zone("EST5");
    const struct {
        FWFileTimeType type;
        FWTime stamp;
    } cases[] = {
        {FWFileTimeType::GMT, kT1},
        // The name holds the UTC clock reading; read as New York's clock it lies five hours later.
        {FWFileTimeType::Local, kT1 + 5 * 3600},
    };
    for (const auto& item : cases) {
        // A new rule per case, so the time type under test is the only thing that changes between
        // cases.
        ScanRule scan("/home/user/", tree.Root());
        scan.rule.SetTargetTimeType(item.type);
        scan.rule.ScanArchive(false);
        ASSERT_EQ(scan.rule.GetTargetFiles().size(), 1u);
        EXPECT_EQ(scan.rule.GetTargetFiles().front()->GetFileVersions().front()->GetTimeStamp(), item.stamp);
    }
}

// Unlike the source scan, there is no "Sorting..." progress line. The summary counts 5 files, not
// 8 versions.
TEST(ArchiveScan, PublishesItsStartAndDirectoriesThenLogsAndReportsTheFileCount) {
    ArchiveTree archive;
    LogCapture log;
    ReportCapture report;
    ScanRule scan("/home/user/", archive.tree.Root());

    scan.rule.ScanArchive(false);

    const std::vector<int> expectedCodes = {kArchiveScanStarted, kProgress, kProgress};
    EXPECT_EQ(scan.recorder.Codes(), expectedCodes);
    EXPECT_EQ(scan.recorder.received[1].text, archive.tree.Root());
    EXPECT_EQ(scan.recorder.received[2].text, archive.tree.Path("sub/"));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"(Docs) archive scan summary: scanned 5 file(s)"}));
    EXPECT_EQ(report.Lines(), (std::vector<std::string>{"(Docs) Archive scan summary: scanned 5 file(s)"}));
}

// The message wraps the stat failure in parentheses, and the preloaded entry shows that the target
// list is left as it was.
TEST(ArchiveScan, AMissingArchiveDirectoryRaisesBeforeAnythingIsPublished) {
    TempTree tree;
    ScanRule scan("/home/user/", tree.Path("missing/"));
    scan.rule.GetTargetFiles().push_back(std::make_unique<ArchiveFile>());

    try {
        scan.rule.ScanArchive(false);
        FAIL() << "no error";
    } catch (const FWEDirectoryNotExists& error) {
        EXPECT_EQ(error.GetText(), "Can't access '" + tree.Path("missing/") +
                                       "' (stat operation failed (No such file or directory))");
    }
    EXPECT_TRUE(scan.recorder.received.empty());
    EXPECT_EQ(scan.rule.GetTargetFiles().size(), 1u);
}

TEST(ArchiveScan, AnUnlistedSubdirectoryIsReportedAndAnUnlistedRootRaises) {
    TempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    tree.MakeDirectory("archive/open");
    tree.MakeDirectory("archive/private");
    tree.MakeDirectory("closed");
    tree.WriteFile(VersionName("archive/open/a.txt", kT1, kT1, false), "a");
    tree.WriteFile(VersionName("archive/private/b.txt", kT1, kT1, false), "b");
    ASSERT_EQ(::chmod(tree.Path("archive/private").c_str(), 0000), 0);
    ASSERT_EQ(::chmod(tree.Path("closed").c_str(), 0000), 0);

    // Both archives are scanned in one child. The unreadable subdirectory is reported without a
    // raise, while the unreadable root raises, still logs a zero summary, and counts no error.
    const std::string result = RunInChild(true, [&tree]() {
        std::string lines;
        for (const char* archive : {"archive/", "closed/"}) {
            LogCapture log;
            ScanRule scan("/home/user/", tree.Path(archive));
            try {
                scan.rule.ScanArchive(false);
                lines += "no error\n";
            } catch (const FWEDirectoryNotExists& error) {
                lines += "raised " + error.GetText() + "\n";
            }
            for (const std::string& path : Paths(scan.rule.GetTargetFiles())) {
                lines += "file " + path + "\n";
            }
            for (const std::string& line : log.Lines()) {
                lines += "log " + line + "\n";
            }
            lines += "errors " + std::to_string(scan.rule.GetErrorCount()) + "\n";
        }
        return lines;
    });
    ::chmod(tree.Path("archive/private").c_str(), 0755);
    ::chmod(tree.Path("closed").c_str(), 0755);
    if (result == kChildCannotDrop) {
        GTEST_SKIP() << "the permission case needs a user without rights on the directories";
    }

    EXPECT_EQ(result, "no error\n"
                      "file open/a.txt\n"
                      "log (Docs) archive scan summary: scanned 1 file(s)\n"
                      "log (Docs) *** Can't access '" + tree.Path("archive/private/") + "' (Permission denied)\n"
                      "errors 1\n"
                      "raised Can't access '" + tree.Path("closed/") + "' (Permission denied)\n"
                      "log (Docs) archive scan summary: scanned 0 file(s)\n"
                      "errors 0\n");
}

// OnArchiveFile is called directly, without a walk. A stat size of 3000 bytes rounds up to 3 KB.
// The plain name "a.txt" has no version suffix and is ignored. A second MovePathIndexToTargetFiles
// adds nothing, which shows the move empties the index.
TEST(ArchiveScan, OneVersionFileHandedInDirectlyBecomesOneFile) {
    ScanRule scan("/home/user/", "/media/backup/Docs/");
    FWFileStat stat;
    stat.size = 3000;

    scan.rule.OnArchiveFile("sub/", VersionName("a.txt", kT1, kT2, true), stat);
    scan.rule.OnArchiveFile("sub/", "a.txt", stat);
    scan.rule.MovePathIndexToTargetFiles();

    ASSERT_EQ(Paths(scan.rule.GetTargetFiles()), (std::vector<std::string>{"sub/a.txt"}));
    ExpectVersions(*scan.rule.GetTargetFiles().front(), {{kT1, kT2, true, 3}});
    scan.rule.MovePathIndexToTargetFiles();
    EXPECT_EQ(scan.rule.GetTargetFiles().size(), 1u);
}

// A name that differs from a version's in any byte would rebuild to another file's name.
TEST(ArchiveScan, TakesOnlyNamesThatRebuildToThemselves) {
    // plain and zipped differ only in the flag, so both keep the same suffix. The suffix is cut
    // after the length of "a.txt".
    const std::string plain = VersionName("a.txt", kT1, kT2, false);
    const std::string zipped = VersionName("a.txt", kT1, kT2, true);
    const std::string suffix = plain.substr(std::string("a.txt").size());
    // kT1 and kT2 as DOS date-times hold the digits A, B and E.
    ASSERT_EQ(suffix, "_576EB1AA_576FB1AA.vlf");
    const struct {
        std::string name;
        bool taken;
    } cases[] = {
        {plain, true},
        {zipped, true},
        {"x" + suffix, true},
        {"a.txt_576EB1AA_576FB1AA.VLF", false},
        {"a.txt_576EB1AA_576FB1AA.ZIP", false},
        {"a.txt_576EB1AA_576FB1AA.Zip", false},
        {"a.txt_576eb1aa_576FB1AA.vlf", false},
        {"a.txt_576EB1AA_576fb1aa.zip", false},
        {"a.txt_576EB1AG_576FB1AA.vlf", false},
        {"a.txt_ 76EB1AA_576FB1AA.vlf", false},
        {"a.txt-576EB1AA_576FB1AA.vlf", false},
        {"a.txt_576EB1AA-576FB1AA.vlf", false},
        // No file name before the suffix.
        {suffix, false},
        // Sixty seconds, day 0, month 13: values that no time converts to.
        {"a.txt_576EB1BE_576FB1AA.vlf", false},
        {"a.txt_5760B1AA_576FB1AA.vlf", false},
        {"a.txt_576FB1AA_57AEB1AA.vlf", false},
        {"a.txt_00000000_576FB1AA.vlf", false},
        {"a.txt_576EB1AA_576FB1AA.vlf.tmp", false},
    };
    // A new rule per name, so the expected count of one or zero belongs to that name alone.
    for (const auto& item : cases) {
        ScanRule scan("/home/user/", "/media/backup/Docs/");
        FWFileStat stat;
        stat.size = 1;
        scan.rule.OnArchiveFile("sub/", item.name, stat);
        scan.rule.MovePathIndexToTargetFiles();
        EXPECT_EQ(scan.rule.GetTargetFiles().size(), item.taken ? 1u : 0u) << item.name;
    }
}

TEST(ArchiveScan, ANameInOtherLetterCaseBesideAVersionIsNoSecondVersion) {
    TempTree tree;
    const std::string real = VersionName("a.txt", kT1, kT2, false);
    std::string lowered = real;
    // Lowers only what follows "a.txt", so the copy differs from the real name only in the
    // suffix's letter case.
    std::transform(lowered.begin() + 5, lowered.end(), lowered.begin() + 5,
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    ASSERT_NE(lowered, real);
    tree.WriteFile(real, "real");
    tree.WriteFile(lowered, "not a version");
    std::string upperZip = VersionName("b.doc", kT1, kT1, true);
    // Puts an upper-case ".ZIP" extension on an otherwise valid zipped name.
    upperZip.replace(upperZip.size() - 4, 4, ".ZIP");
    tree.WriteFile(upperZip, "not a version either");
    for (const bool complement : {false, true}) {
        ScanRule scan("/home/user/", tree.Root());
        // In complement mode the include "*.none" matches nothing, so every real version falls
        // into the complement. Both modes must still list only a.txt with its one version.
        SetFilters(scan.rule.GetIncludeFilters(), {complement ? "*.none" : "*"});

        scan.rule.ScanArchive(complement);

        ASSERT_EQ(Paths(scan.rule.GetTargetFiles()), (std::vector<std::string>{"a.txt"})) << complement;
        ExpectVersions(*scan.rule.GetTargetFiles().front(), {{kT1, kT2, false, 1}});
        // Rebuilding the name still gives the real file's name, so the expected version is that
        // file's.
        EXPECT_EQ(VersionName("a.txt", kT1, kT2, false), real);
    }
}

// Patterns

TEST(ScanPatterns, AreTheFiltersLowerCasedWithTheSuffix) {
    // Non-ASCII capitals are lowered too, as "Ärger" becomes "ärger". The second argument is
    // appended to each lowered pattern.
    ArchiveRule::FilterList filters;
    SetFilters(filters, {"*.TXT", "Docs/*", "Ärger/*"});
    EXPECT_EQ(ArchiveRule::CollectPatterns(filters),
              (std::vector<std::string>{"*.txt", "docs/*", "ärger/*"}));
    EXPECT_EQ(ArchiveRule::CollectPatterns(filters, "_????????_????????.vlf"),
              (std::vector<std::string>{"*.txt_????????_????????.vlf", "docs/*_????????_????????.vlf",
                                        "ärger/*_????????_????????.vlf"}));
}

TEST(ScanPatterns, AnyPatternMatchesIsFalseForNoPatterns) {
    // The list and set overloads must agree on every text. The empty text and the empty pattern
    // list both give false.
    const ArchiveRule::PatternList list = {"*.txt", "docs/*"};
    const std::set<std::string> set(list.begin(), list.end());
    const struct {
        const char* text;
        bool matches;
    } cases[] = {{"a.txt", true}, {"docs/a.doc", true}, {"a.doc", false}, {"", false}};
    for (const auto& item : cases) {
        EXPECT_EQ(ArchiveRule::AnyPatternMatches(list, item.text), item.matches) << item.text;
        EXPECT_EQ(ArchiveRule::AnyPatternMatches(set, item.text), item.matches) << item.text;
        EXPECT_FALSE(ArchiveRule::AnyPatternMatches(ArchiveRule::PatternList(), item.text)) << item.text;
    }
}

TEST(ScanPatterns, NamesThatAreNoValidUTF8StillMeetThePatterns) {
    TempTree tree;
    // The byte after "caf" is not valid UTF-8 on its own. The name must still be matched by
    // "*.txt" and be listed byte for byte.
    const std::string latin1 = "caf\xE9.TXT";
    tree.WriteFile(latin1, "bytes of another code page");
    tree.WriteFile("other.doc", "d");
    ScanRule scan(tree.Root(), "/media/backup/Docs/");
    SetFilters(scan.rule.GetIncludeFilters(), {"*.txt"});

    scan.rule.ScanSource(false);

    EXPECT_EQ(Paths(scan.rule.GetSourceFiles()), (std::vector<std::string>{latin1}));
}

TEST(ScanWalker, RootAndRelativeDirectoryMustEndWithTheSeparator) {
    // The root without a trailing slash, and a non-empty relative directory without one, each
    // raise FWEInternal before any listing, with the texts given.
    ArchiveRule rule;
    ArchiveRule::UnlistedDirectoryList unlisted;
    const struct {
        const char* root;
        const char* relative;
        const char* text;
    } cases[] = {
        {"/tmp", "", "internal consistency error (classes/ArchiveRule:983)"},
        {"/tmp/", "sub", "internal consistency error (classes/ArchiveRule:984)"},
    };
    for (const auto& item : cases) {
        try {
            rule.WalkDirectory(item.root, FWFileTimeType::Broken, item.relative, {}, {},
                               &ArchiveRule::OnSourceFile, false, true, unlisted);
            ADD_FAILURE() << item.root << item.relative << ": no error";
        } catch (const FWEInternal& error) {
            EXPECT_EQ(error.GetText(), item.text);
        }
    }
}

}  // namespace
