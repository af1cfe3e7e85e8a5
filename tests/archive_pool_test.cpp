// The backup pass on worker threads against the same pass on the run's thread alone: over the
// same trees both leave the same archive, log, notifications and statistics.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ArchiveBackupPool.h"
#include "ArchiveEnums.h"
#include "ArchiveFile.h"
#include "ArchiveFilter.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWFileSystem.h"
#include "FWStatistics.h"
#include "FWTime.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

constexpr FWTime kDay = 86400;
constexpr FWTime kT1 = 1700000000;
constexpr FWTime kT2 = kT1 + 10 * kDay;

struct Scenario {
    const char* name;
    bool zipped;
    bool verify;
    bool skipLocked;
    // Empty: no cancel.
    const char* cancelAt;
};

// What a run leaves that a user or a later run can see, with the trees' roots and the run's
// time made neutral.
struct Outcome {
    ArchiveRuleStatus status = ArchiveRuleStatus::Unknown;
    std::map<std::string, std::string> archive;  // relative path -> content
    std::vector<std::string> lines;
    std::vector<std::string> notifications;
    std::vector<std::string> statistics;  // one text per row, its time left out
    int errors = 0;
    FWTime timeStamp = 0;
};

// A tree's runs, as version names carry their times.
using RunTimes = std::vector<std::string>;

std::string Neutral(std::string text, const RunTrees& trees, const RunTimes& runTimes) {
    std::vector<std::pair<std::string, std::string>> replacements = {{trees.source.Root(), "<source>/"},
                                                                     {trees.archive.Root(), "<archive>/"}};
    for (size_t run = 0; run < runTimes.size(); ++run) {
        replacements.emplace_back(runTimes[run], "<run " + std::to_string(run) + ">");
    }
    for (const auto& [from, to] : replacements) {
        if (from.empty()) {
            continue;
        }
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// The run's time as version names carry it.
std::string RunTimeDigits(FWTime runTime) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", FWFileTimeToDosDateTime(runTime, true));
    return digits;
}

// Files of the archive but the run's own bookkeeping, bounded by the tree's size.
std::map<std::string, std::string> ArchiveContents(const RunTrees& trees, const RunTimes& runTime) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : FilesBelow(trees.archive.Root())) {
        if (name.rfind("Velsum.", 0) == 0) {
            continue;
        }
        contents[Neutral(name, trees, runTime)] = trees.archive.Read(name);
    }
    // Directories too: a pass must not leave one more or one fewer.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(trees.archive.Root(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory()) {
            contents[std::filesystem::relative(it->path(), trees.archive.Root()).string() + "/"] = "";
        }
    }
    return contents;
}

std::vector<std::string> StatisticsRows(const RunTrees& trees) {
    FWStatistics table;
    table.Load(trees.archive.Path("Velsum.stat"));
    std::vector<std::string> rows;
    for (const auto& row : table.GetRows()) {
        std::string text;
        for (int column = 0; column < table.GetColumnCount(); ++column) {
            text += table.GetColumnName(column) + "=" + std::to_string(table.At(row.second, column)) + ";";
        }
        rows.push_back(text);
    }
    return rows;
}

Outcome RunWithThreads(RunTrees& trees, const Scenario& scenario, const std::string& threads,
                       RunTimes& runTime) {
    ScopedThreads scopedThreads(threads);
    ArchiveCancelFlag = false;
    // As a new process finds them: the counters' keys decide the statistics' columns.
    ArchiveRunCounters.Clear();
    ArchiveRule rule;
    rule.SetTargetDirectory(trees.archive.Root());
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);
    CancelAtFile cancel(scenario.cancelAt);
    if (*scenario.cancelAt != '\0') {
        cancel.SubscribeTo(&rule);
    }
    LogCapture log;
    FWGlobalLog.m_detailed = true;
    rule.Execute();
    FWGlobalLog.m_detailed = false;
    ArchiveCancelFlag = false;

    Outcome outcome;
    runTime.push_back(RunTimeDigits(rule.GetTimeStamp().ValueOr(0)));
    outcome.timeStamp = rule.GetTimeStamp().ValueOr(0);
    outcome.status = rule.GetStatus().ValueOr(ArchiveRuleStatus::Unknown);
    outcome.archive = ArchiveContents(trees, runTime);
    for (const std::string& line : log.Lines()) {
        if (line.find("Backup time stamp: ") == std::string::npos) {
            outcome.lines.push_back(Neutral(line, trees, runTime));
        }
    }
    for (const NotificationRecorder::Received& item : recorder.received) {
        outcome.notifications.push_back(std::to_string(item.code) + " " + Neutral(item.text, trees, runTime));
    }
    outcome.statistics = StatisticsRows(trees);
    outcome.errors = rule.GetErrorCount();
    return outcome;
}

// Sixty files in three directories and the root, some of them already archived, one that the
// archive holds a newer version of (fails under Strict), three below a directory the archive
// cannot make (a file is in its place), and one locked by another process.
void Populate(RunTrees& trees, const Scenario& scenario) {
    trees.profile.SetVerify(scenario.verify);
    trees.profile.SetSkipLocked(scenario.skipLocked);
    trees.profile.SetStrict(true);
    for (const char* directory : {"d1", "d2", "d3", "blocked"}) {
        trees.source.MakeDirectory(directory);
    }
    for (const char* directory : {"d1", "d2", "d3"}) {
        trees.archive.MakeDirectory(directory);
    }
    for (int i = 0; i < 60; ++i) {
        const std::string directory = i % 4 == 0 ? std::string() : "d" + std::to_string(i % 4) + "/";
        const std::string name = directory + "f" + std::to_string(100 + i) + ".txt";
        // Half random-looking, half repeated text, of a few sizes up to two copy chunks.
        std::string content;
        for (int j = 0; j < (i % 5) * 9000 + i; ++j) {
            content += static_cast<char>(j % 3 == 0 ? 'a' + (j * 7 + i) % 26 : ' ' + (j * j + i) % 90);
        }
        trees.source.WriteFile(name, content);
        trees.source.SetTimes(name, kT1 + 2 * i, kT1 + 2 * i);
        if (i % 6 == 0) {
            // Archived before, unchanged: the run moves its ValidThru.
            trees.archive.WriteFile(VersionName(name, kT1 + 2 * i, kT1 + kDay), content);
        }
    }
    trees.archive.WriteFile(VersionName("d1/f101.txt", kT2, kT2 + kDay), "newer");
    for (const char* name : {"blocked/a.txt", "blocked/b.txt", "blocked/c.txt"}) {
        trees.source.WriteFile(name, name);
        trees.source.SetTimes(name, kT1, kT1);
    }
    trees.archive.WriteFile("blocked", "a file where the directory belongs");
    ArchiveRule rule;
    trees.Configure(rule);
    rule.SetZipped(scenario.zipped);
    rule.SaveRuleFile(false);
}

void ExpectSame(const Outcome& single, const Outcome& pooled) {
    EXPECT_EQ(single.status, pooled.status);
    EXPECT_EQ(single.errors, pooled.errors);
    EXPECT_EQ(single.lines, pooled.lines);
    EXPECT_EQ(single.notifications, pooled.notifications);
    EXPECT_EQ(single.statistics, pooled.statistics);
    ASSERT_EQ(single.archive.size(), pooled.archive.size());
    for (auto a = single.archive.begin(), b = pooled.archive.begin(); a != single.archive.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first);
        EXPECT_TRUE(a->second == b->second) << a->first;
    }
}

class PooledRun : public ::testing::TestWithParam<Scenario> {};

const Scenario kScenarios[] = {
    {"Plain", false, false, true, ""},
    {"Zipped", true, false, true, ""},
    {"PlainVerifiedLockedIsAnError", false, true, false, ""},
    {"ZippedVerified", true, true, true, ""},
    {"PlainCancelled", false, false, true, "d2/f118.txt"},
    {"ZippedCancelled", true, false, true, "d3/f131.txt"},
    {"CancelledAtARootFile", false, false, true, "f100.txt"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, PooledRun, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// A first run, then a run after some files changed and one was removed: after each the two
// archives hold the same files under the same names with the same bytes.
TEST_P(PooledRun, LeavesWhatTheSingleThreadedRunLeaves) {
    const Scenario& scenario = GetParam();
    RunTrees single;
    RunTrees pooled;
    RunTimes singleRuns;
    RunTimes pooledRuns;
    FWTime lastRun = 0;
    Populate(single, scenario);
    Populate(pooled, scenario);
    {
        // The same file of each tree is held locked by another process during both runs.
        LockHolder singleLock(single.source.Path("d2/f106.txt"));
        LockHolder pooledLock(pooled.source.Path("d2/f106.txt"));
        ASSERT_TRUE(singleLock.Locked());
        ASSERT_TRUE(pooledLock.Locked());
        ArchiveCurrentProfile = &single.profile;
        const Outcome first = RunWithThreads(single, scenario, "1", singleRuns);
        ArchiveCurrentProfile = &pooled.profile;
        const Outcome second = RunWithThreads(pooled, scenario, "4", pooledRuns);
        ExpectSame(first, second);
        EXPECT_GT(first.archive.size(), 3u);
        // Statistics rows are dated to the second: each tree's next run starts two seconds on.
        lastRun = FWTimeNowMs() / 1000;
    }

    for (RunTrees* trees : {&single, &pooled}) {
        for (int i = 0; i < 60; i += 7) {
            const std::string name = (i % 4 == 0 ? std::string() : "d" + std::to_string(i % 4) + "/") + "f" +
                                     std::to_string(100 + i) + ".txt";
            trees->source.WriteFile(name, "changed " + name);
            trees->source.SetTimes(name, kT2 + 2 * i, kT2 + 2 * i);
        }
        std::error_code error;
        std::filesystem::remove(trees->source.Path("d3/f103.txt"), error);
    }
    // The second runs fall after the first ones' slots, so their versions never meet them.
    for (int i = 0; i < 50 && FWTimeNowMs() / 1000 < lastRun + 2; ++i) {
        ::usleep(100000);
    }
    ArchiveCurrentProfile = &single.profile;
    const Outcome first = RunWithThreads(single, scenario, "1", singleRuns);
    ArchiveCurrentProfile = &pooled.profile;
    const Outcome second = RunWithThreads(pooled, scenario, "3", pooledRuns);
    ExpectSame(first, second);
    ArchiveCurrentProfile = &single.profile;
}

// The files of a scan with their versions, as text.
std::vector<std::string> Described(const ArchiveRule::FileList& files) {
    std::vector<std::string> lines;
    for (const auto& file : files) {
        std::string line = file->GetPath() + ":";
        for (const auto& version : file->GetFileVersions()) {
            line += " " + std::to_string(version->GetTimeStamp().ValueOr(-1)) + "/" +
                    std::to_string(version->GetValidThru().ValueOr(-1)) + "/" +
                    std::to_string(version->GetZipped().ValueOr(false)) + "/" +
                    std::to_string(version->GetSize().ValueOr(-1));
        }
        lines.push_back(line);
    }
    return lines;
}

struct ScanOutcome {
    std::vector<std::string> source;
    std::vector<std::string> archive;
    std::vector<std::string> notifications;
    std::vector<int64_t> counters;
    bool complete = false;
};

// Instead of a thread count: the files as the rule's own walker and its visitors find them.
const char* const kWalk = "walk";

void WalkLikeTheScans(ArchiveRule& rule, bool complement) {
    ArchiveRule::UnlistedDirectoryList unlisted;
    rule.WalkDirectory(rule.GetSourceDirectory(), FWFileTimeType::GMT, std::string(),
                       ArchiveRule::CollectPatterns(rule.GetIncludeFilters()),
                       ArchiveRule::CollectPatterns(rule.GetExcludeFilters()), &ArchiveRule::OnSourceFile,
                       complement, true, unlisted);
    std::vector<std::unique_ptr<ArchiveFile>> sorted;
    for (auto& file : rule.GetSourceFiles()) {
        sorted.push_back(std::move(file));
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return FWFilePathLess(a->GetPath(), b->GetPath()); });
    rule.GetSourceFiles().clear();
    for (auto& file : sorted) {
        rule.GetSourceFiles().push_back(std::move(file));
    }
    const std::string plain = ArchiveFileVersion::PlainSuffixPattern;
    const std::string zipped = ArchiveFileVersion::ZippedSuffixPattern;
    ArchiveRule::PatternList include = {std::string("*") + plain, std::string("*") + zipped};
    ArchiveRule::PatternList exclude;
    if (complement) {
        include.clear();
        for (const std::string& suffix : {plain, zipped}) {
            for (const std::string& pattern :
                 ArchiveRule::CollectPatterns(rule.GetIncludeFilters(), suffix)) {
                include.push_back(pattern);
            }
            for (const std::string& pattern :
                 ArchiveRule::CollectPatterns(rule.GetExcludeFilters(), suffix)) {
                exclude.push_back(pattern);
            }
        }
    }
    rule.WalkDirectory(rule.GetTargetDirectory(), FWFileTimeType::Broken, std::string(), include, exclude,
                       &ArchiveRule::OnArchiveFile, complement, false, unlisted, false);
    rule.MovePathIndexToTargetFiles();
}

ScanOutcome ScanWithThreads(const RunTrees& trees, const std::string& threads, bool complement,
                            const std::vector<std::string>& include,
                            const std::vector<std::string>& exclude) {
    ScopedThreads scopedThreads(threads);
    ArchiveRunCounters.Clear();
    ArchiveRule rule;
    trees.Configure(rule);
    rule.GetIncludeFilters().clear();
    for (const std::string& pattern : include) {
        rule.GetIncludeFilters().push_back(std::make_unique<ArchiveFilter>());
        rule.GetIncludeFilters().back()->SetValue(pattern);
    }
    for (const std::string& pattern : exclude) {
        rule.GetExcludeFilters().push_back(std::make_unique<ArchiveFilter>());
        rule.GetExcludeFilters().back()->SetValue(pattern);
    }
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);
    ScanOutcome outcome;
    if (threads == kWalk) {
        WalkLikeTheScans(rule, complement);
        outcome.source = Described(rule.GetSourceFiles());
        outcome.archive = Described(rule.GetTargetFiles());
        return outcome;
    }
    rule.ScanSource(complement);
    rule.ScanArchive(complement);
    outcome.source = Described(rule.GetSourceFiles());
    outcome.archive = Described(rule.GetTargetFiles());
    for (const NotificationRecorder::Received& item : recorder.received) {
        outcome.notifications.push_back(std::to_string(item.code) + " " + item.text);
    }
    for (const char* key : {"Source/Count", "Source/Size", "Archive/Count", "Archive/Size"}) {
        outcome.counters.push_back(ArchiveRunCounters.At(key));
    }
    outcome.complete = rule.IsSourceScanComplete() && rule.IsArchiveScanComplete();
    return outcome;
}

// Both scans on worker threads find what they find on the run's thread alone, in the same order:
// directories whose names sort around each other and around their parents' files, several
// versions of one file (equal times under both extensions among them) and names that are no
// versions, with and without filters and their complement.
TEST(ArchivePool, ScansFindWhatTheSingleThreadedScansFind) {
    RunTrees trees;
    const std::vector<std::string> directories = {"",    "a/", "a/b/",       "a b/",    "a.b/",
                                                  "ab/", "A/", "z/deep/er/", "z/deep/", "z/"};
    const std::vector<std::string> names = {"x", "x.txt", "X", "x y.txt", "x_1", "bb", "a.doc"};
    int n = 0;
    for (const std::string& directory : directories) {
        trees.source.MakeDirectory(directory);
        trees.archive.MakeDirectory(directory);
        for (const std::string& name : names) {
            const std::string path = directory + name;
            ++n;
            trees.source.WriteFile(path, std::string(static_cast<size_t>(n * 300), 'a'));
            trees.source.SetTimes(path, kT1 + 2 * n, kT1 + 2 * n);
            if (n % 3 == 0) {
                continue;  // never archived
            }
            const std::string plain = VersionName(path, kT1 + 2 * n, kT2);
            std::string zipped = plain;
            zipped.replace(zipped.size() - 4, 4, ".zip");
            trees.archive.WriteFile(plain, std::string(static_cast<size_t>(n * 1100), 'p'));
            // The same times zipped, an older version and one of the same time valid longer.
            trees.archive.WriteFile(zipped, std::string(static_cast<size_t>(n * 700), 'z'));
            trees.archive.WriteFile(VersionName(path, kT1, kT1 + kDay), "old");
            trees.archive.WriteFile(VersionName(path, kT1 + 2 * n, kT2 + kDay), "longer");
            trees.archive.WriteFile(plain + ".tmp", "unfinished");
        }
        trees.archive.WriteFile(directory + "notes.txt", "no version");
    }
    struct Case {
        bool complement;
        std::vector<std::string> include;
        std::vector<std::string> exclude;
    };
    const Case cases[] = {
        {false, {"*"}, {}},
        {false, {"*.txt", "a*"}, {"a/b/*"}},
        {true, {"*.txt", "a*"}, {"a/b/*"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.complement);
        const ScanOutcome single = ScanWithThreads(trees, "1", item.complement, item.include, item.exclude);
        EXPECT_FALSE(single.archive.empty());
        EXPECT_TRUE(single.complete);
        const ScanOutcome walked = ScanWithThreads(trees, kWalk, item.complement, item.include, item.exclude);
        EXPECT_EQ(single.source, walked.source);
        EXPECT_EQ(single.archive, walked.archive);
        for (const char* threads : {"2", "5"}) {
            const ScanOutcome pooled =
                ScanWithThreads(trees, threads, item.complement, item.include, item.exclude);
            EXPECT_EQ(single.source, pooled.source) << threads;
            EXPECT_EQ(single.archive, pooled.archive) << threads;
            EXPECT_EQ(single.notifications, pooled.notifications) << threads;
            EXPECT_EQ(single.counters, pooled.counters) << threads;
            EXPECT_EQ(single.complete, pooled.complete) << threads;
        }
    }
}

// A cancel stops the scan's workers: the scans end incomplete and the run as interrupted.
TEST(ArchivePool, ACancelDuringTheScansStopsTheirWorkers) {
    RunTrees trees;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "d" + std::to_string(i % 8) + "/f" + std::to_string(i) + ".txt";
        trees.source.MakeDirectory("d" + std::to_string(i % 8));
        trees.source.WriteFile(name, name);
    }
    ScopedThreads threads("4");
    ArchiveRule rule;
    trees.Configure(rule);
    CancelAtFile cancel(trees.source.Path("d3/"));
    cancel.SubscribeTo(&rule);
    rule.ScanSource(false);
    EXPECT_TRUE(ArchiveCancelFlag);
    EXPECT_FALSE(rule.IsSourceScanComplete());
    ArchiveCancelFlag = false;
}

TEST(ArchivePool, ThreadCountFollowsTheEnvironment) {
    {
        ScopedThreads threads("1");
        EXPECT_EQ(ArchiveBackupPool::ThreadCount(), 1u);
    }
    {
        ScopedThreads threads("5");
        EXPECT_EQ(ArchiveBackupPool::ThreadCount(), 5u);
    }
    {
        ScopedThreads threads("100000");
        EXPECT_EQ(ArchiveBackupPool::ThreadCount(), ArchiveBackupPool::MaxThreads);
    }
    for (const char* text : {"0", "many", "-2", ""}) {
        ScopedThreads threads(text);
        // Not a number from 1 on: one per core.
        const size_t cores = std::max(1u, std::thread::hardware_concurrency());
        EXPECT_EQ(ArchiveBackupPool::ThreadCount(), std::min<size_t>(cores, ArchiveBackupPool::MaxThreads))
            << text;
    }
}

// With an I/O limit the workers together stay at the limit: 1.2 MB at 4 MB/s take about 0.3 s
// whatever the number of threads; the run only has to finish and book every byte once.
TEST(ArchivePool, AnIOLimitIsSharedByTheWorkers) {
    RunTrees trees;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(10 + i) + ".bin";
        trees.source.WriteFile(name, std::string(100000, static_cast<char>('a' + i)));
        trees.source.SetTimes(name, kT1, kT1);
    }
    ArchiveRule rule;
    trees.Configure(rule);
    rule.SaveRuleFile(false);
    ArchiveIOLimiter = std::make_unique<FWLimiter>(4000000, 1000);
    ScopedThreads threads("4");
    ArchiveRule run;
    run.SetTargetDirectory(trees.archive.Root());
    const bool success = run.Execute();
    ArchiveIOLimiter.reset();
    EXPECT_TRUE(success);
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(10 + i) + ".bin";
        EXPECT_EQ(trees.archive.Read(VersionName(name, kT1, run.GetTimeStamp().ValueOr(0))),
                  std::string(100000, static_cast<char>('a' + i)))
            << name;
    }
}

}  // namespace
