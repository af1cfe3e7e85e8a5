#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ArchiveEnums.h"
#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "ArchiveRuleProxy.h"
#include "ArchiveSourceFolder.h"
#include "FWBaseType.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWStatistics.h"
#include "FWStringConverter.h"
#include "FWTime.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

constexpr FWTime kDay = 86400;
// Even seconds, on the grid of version names. 2023-11-14 22:13:20 UTC.
constexpr FWTime kT1 = 1700000000;
constexpr FWTime kT2 = kT1 + 10 * kDay;

const char* const kRuleFile = "Velsum.rule";
const char* const kStatFile = "Velsum.stat";
const char* const kStatCopy = "Velsum.stat~";
const char* const kLockFile = "Velsum.lock";
const char* const kRunsFile = "Velsum.runs";

// Writes the archive's rule file with the fixture's settings and what configure adds.
void WriteRuleFile(const RunTrees& trees, const std::function<void(ArchiveRule&)>& configure) {
    ArchiveRule rule;
    trees.Configure(rule);
    configure(rule);
    rule.SaveRuleFile(false);
}

ArchiveRule ReadBack(const RunTrees& trees) {
    ArchiveRule rule;
    rule.SetTargetDirectory(trees.archive.Root());
    EXPECT_TRUE(rule.LoadRuleFile());
    return rule;
}

FWStatistics ReadStatistics(const RunTrees& trees) {
    FWStatistics table;
    table.Load(trees.archive.Path(kStatFile));
    return table;
}

int64_t Cell(FWStatistics& table, FWTime row, const std::string& column) {
    return table.At(table.GetRow(row), table.GetColumn(column));
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Waits until the clock stands two seconds past the time, so that the next run's rows and time
// stamp follow those of the previous run. Bounded: gives up after ten seconds.
void WaitPast(FWTime time) {
    for (int i = 0; i < 100 && FWTimeNowMs() / 1000 < time + 2; ++i) {
        ::usleep(100000);
    }
}

TEST(ArchiveRun, StatisticsPathAndKeyLists) {
    ArchiveRule rule;
    EXPECT_EQ(rule.GetStatisticsFilePath(), "");
    rule.SetTargetDirectory("/media/backup/Docs");
    EXPECT_EQ(rule.GetStatisticsFilePath(), "/media/backup/Docs/Velsum.stat");
    EXPECT_EQ(rule.GetRunLockFilePath(), "/media/backup/Docs/Velsum.lock");
    EXPECT_EQ(ArchiveStatisticsLevelKeys,
              (std::vector<std::string>{"Source/Count", "Source/Size", "Archive/Count", "Archive/Size"}));
    EXPECT_EQ(ArchiveStatisticsAmountKeys,
              (std::vector<std::string>{"Backup/Count", "Backup/Read", "Backup/Write", "Purge/Count",
                                        "Purge/Size", "Restore/Count", "Restore/Read", "Restore/Write",
                                        "Verify/Count", "Verify/Source", "Verify/Target"}));
}

TEST(ArchiveRun, ADisabledArchiveOnlyLogsAndRewritesItsRuleFile) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    WriteRuleFile(trees, [](ArchiveRule& rule) { rule.SetEnabled(false); });
    FreshRun run(trees);
    LogCapture log;

    EXPECT_FALSE(run.rule.Execute());

    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Disabled));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"(Docs) rule execution disabled"}));
    EXPECT_EQ(FilesBelow(trees.archive.Root()), (std::vector<std::string>{kLockFile, kRuleFile}));
    const ArchiveRule written = ReadBack(trees);
    EXPECT_EQ(written.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Disabled));
    EXPECT_EQ(written.GetTimeStamp(), run.rule.GetTimeStamp());
    EXPECT_EQ(written.GetName(), FWString("Docs"));
}

TEST(ArchiveRun, ACancelBeforeTheRunSkipsEveryStepAndEndsAsUserInterrupt) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    WriteRuleFile(trees, [](ArchiveRule&) {});
    FreshRun run(trees);
    LogCapture log;
    ArchiveCancelFlag = true;

    EXPECT_FALSE(run.rule.Execute());

    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::UserInterrupt));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"(Docs) rule execution interrupted"}));
    EXPECT_EQ(FilesBelow(trees.archive.Root()), (std::vector<std::string>{kLockFile, kRuleFile}));
    EXPECT_EQ(ReadBack(trees).GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::UserInterrupt));
}

TEST(ArchiveRun, TheFirstRunWritesStatisticsWithTheCountedColumnsAndTwoRows) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.SetTimes("a.txt", kT1, kT1);
    WriteRuleFile(trees, [](ArchiveRule&) {});
    FreshRun run(trees);
    ReportCapture report;

    ASSERT_TRUE(run.rule.Execute());

    const FWTime stamp = run.rule.GetTimeStamp().ValueOr(0);
    EXPECT_EQ(stamp % 2, 0);
    // Only the columns that the run counted, by name.
    EXPECT_EQ(
        FirstLine(trees.archive.Read(kStatFile)),
        "Date;Archive/Count;Archive/Size;Backup/Count;Backup/Read;Backup/Write;Source/Count;Source/Size\r");
    FWStatistics table = ReadStatistics(trees);
    ASSERT_EQ(table.GetRowCount(), 2);
    const FWTime first = table.GetFirstTime();
    const FWTime final = table.GetLastTime();
    EXPECT_LT(first, final);
    EXPECT_EQ(Cell(table, first, "Source/Count"), 1);
    EXPECT_EQ(Cell(table, first, "Archive/Count"), 0);
    EXPECT_EQ(Cell(table, first, "Backup/Count"), 0);
    EXPECT_EQ(Cell(table, final, "Source/Count"), 1);
    EXPECT_EQ(Cell(table, final, "Archive/Count"), 1);
    EXPECT_EQ(Cell(table, final, "Backup/Count"), 1);
    // Copied before the final save, so it holds the first row only.
    FWStatistics copy;
    copy.Load(trees.archive.Path(kStatCopy));
    ASSERT_EQ(copy.GetRowCount(), 1);
    EXPECT_EQ(copy.GetFirstTime(), first);
    EXPECT_EQ(
        report.Lines(),
        (std::vector<std::string>{
            "(Docs) Source scan summary: scanned 1 file(s)", "(Docs) Archive scan summary: scanned 0 file(s)",
            "(Docs) Backup summary: archived 1 file(s) (total size 1 kByte)",
            "(Docs) Purge summary: purged 0 file(s)", "(Docs) Rule execution successful"}));
}

TEST(ArchiveRun, ARunWithoutACurrentProfileTakesTheDefaults) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.SetTimes("a.txt", kT1, kT1);
    WriteRuleFile(trees, [](ArchiveRule&) {});
    ArchiveCurrentProfile = nullptr;
    FreshRun run(trees);

    ASSERT_TRUE(run.rule.Execute());
    FWStatistics table = ReadStatistics(trees);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Backup/Count"), 1);
}

TEST(ArchiveRun, AMissingRuleFileFailsWithoutCreatingOne) {
    RunTrees trees;
    FreshRun run(trees);
    LogCapture log;

    EXPECT_FALSE(run.rule.Execute());

    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    EXPECT_FALSE(trees.archive.Exists(kRuleFile));
    EXPECT_FALSE(trees.archive.Exists(kStatFile));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("*** ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(trees.archive.Path(kRuleFile)), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "() rule execution finished with errors");
    EXPECT_EQ(run.rule.GetErrorCount(), 1);
}

TEST(ArchiveRun, ARunWhoseBackupFailsDoesNotPurge) {
    RunTrees trees;
    trees.profile.SetStrict(true);
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.SetTimes("a.txt", kT1, kT1);
    // A newer version of a.txt makes the strict backup fail; gone.txt has left the source.
    const std::vector<std::string> archived = {VersionName("a.txt", kT2, kT2 + kDay),
                                               VersionName("gone.txt", kT1, kT1 + kDay),
                                               VersionName("gone.txt", kT2, kT2 + kDay)};
    for (const std::string& name : archived) {
        trees.archive.WriteFile(name, "old");
    }
    WriteRuleFile(trees, [](ArchiveRule& rule) { rule.SetPurgeCount(1); });
    FreshRun run(trees);
    LogCapture log;

    EXPECT_FALSE(run.rule.Execute());

    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    for (const std::string& name : archived) {
        EXPECT_TRUE(trees.archive.Exists(name)) << name;
    }
    const std::vector<std::string> lines = log.Lines();
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("purge summary"), std::string::npos) << line;
    }
    EXPECT_EQ(lines.back(), "(Docs) rule execution finished with errors");
    EXPECT_EQ(ReadBack(trees).GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    EXPECT_EQ(FirstLine(trees.archive.Read(kStatFile)).rfind("Date;", 0), 0u);
}

// A folder deeper than a path may reach fails, and its line in the log keeps its reason at the
// end however long the path before it.
TEST(ArchiveRun, AnErrorLineOfAVeryDeepFolderKeepsItsReason) {
    RunTrees trees;
    // Made one level at a time: no path reaches so deep.
    const std::string name(60, 'd');
    int directory = ::open(trees.source.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t depth = 0; depth * (name.size() + 1) < 5000 && directory >= 0; ++depth) {
        ASSERT_EQ(::mkdirat(directory, name.c_str(), 0755), 0);
        const int below = ::openat(directory, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(directory);
        directory = below;
    }
    ASSERT_GE(directory, 0);
    const int file = ::openat(directory, "a.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(directory);
    ASSERT_GE(file, 0);
    const struct timespec times[2] = {{static_cast<time_t>(kT1), 0}, {static_cast<time_t>(kT1), 0}};
    EXPECT_EQ(::write(file, "deep down", 9), 9);
    EXPECT_EQ(::futimens(file, times), 0);
    ::close(file);
    WriteRuleFile(trees, [](ArchiveRule&) {});
    FreshRun run(trees);
    LogCapture log;

    EXPECT_FALSE(run.rule.Execute());

    std::string failed;
    for (const std::string& line : log.Lines()) {
        if (line.find(name + "/" + name) != std::string::npos) {
            failed = line;
        }
    }
    ASSERT_FALSE(failed.empty()) << ::testing::PrintToString(log.Lines());
    EXPECT_LT(failed.size(), 4100u);
    const std::string reason = "(" + FWGetErrnoText(ENAMETOOLONG) + ")";
    ASSERT_GE(failed.size(), reason.size());
    EXPECT_EQ(failed.substr(failed.size() - reason.size()), reason) << failed;
}

TEST(ArchiveRun, ASecondRunOfTheSameArchiveFailsAndTouchesNothing) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    WriteRuleFile(trees, [](ArchiveRule&) {});
    // As a run makes it: root's alone (one that others may open would be replaced).
    trees.archive.WriteFile(kLockFile, "", 0600);
    const std::string ruleText = trees.archive.Read(kRuleFile);
    LockHolder firstRun(trees.archive.Path(kLockFile));
    ASSERT_TRUE(firstRun.Locked());
    FreshRun run(trees);
    // As the task's entry hands the rule its name.
    run.rule.SetName("Docs");
    LogCapture log;
    ReportCapture report;

    EXPECT_FALSE(run.rule.Execute());

    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"(Docs) *** run of archive " + trees.archive.Root() +
                                            " denied (another run of this archive is in progress)",
                                        "(Docs) rule execution finished with errors"}));
    EXPECT_EQ(report.Lines(),
              (std::vector<std::string>{"(Docs) Run of archive " + trees.archive.Root() +
                                            " denied (another run of this archive is in progress)",
                                        "(Docs) Rule execution finished with errors"}));
    EXPECT_EQ(FilesBelow(trees.archive.Root()), (std::vector<std::string>{kLockFile, kRuleFile}));
    EXPECT_EQ(trees.archive.Read(kRuleFile), ruleText);
    EXPECT_EQ(run.rule.GetErrorCount(), 1);
}

// Stops the run or restore it is subscribed to at the notification of the code, once.
class StopAt : public FWSubscriber {
public:
    StopAt(ArchiveProgressCode code, const StoppedChild::Stop& stop)
        : code_(static_cast<int>(code)), stop_(stop) {}
    void Notify(const FWNotification& notification, FWPublisher*) override {
        if (notification.GetCode() == code_ && !stopped_) {
            stopped_ = true;
            stop_(true);
        }
    }

private:
    int code_;
    const StoppedChild::Stop& stop_;
    bool stopped_ = false;
};

// A run or a restore of the archive in another process, stopped as it announces its start (the
// archive's lock held) until the end of the scope, when it finishes and is waited for.
std::unique_ptr<StoppedChild> HolderInAnotherProcess(const RunTrees& trees, bool restore,
                                                     const std::string& restoreDirectory) {
    return std::make_unique<StoppedChild>([&](const StoppedChild::Stop& stop) {
        StopAt stopAt(restore ? ArchiveProgressCode::RestoreStarted : ArchiveProgressCode::SourceScanStarted,
                      stop);
        ArchiveRule rule;
        rule.SetTargetDirectory(trees.archive.Root());
        rule.Subscribe(&stopAt);
        const bool done = restore ? rule.RestoreArchive(restoreDirectory, true, false, true) : rule.Execute();
        return done ? 0 : 1;
    });
}

// While another process runs or restores the archive, a run from an entry without a name and a
// restore are refused: each names the archive and says what is in progress, and neither reads
// more than the rule file's name nor writes anything.
TEST(ArchiveRun, WhileAnotherProcessHoldsTheArchiveTheRefusalNamesItAndWhatIsInProgress) {
    const struct {
        const char* holder;
        bool restore;
        std::string runReason;
        std::string restoreReason;
    } cases[] = {
        {"run", false, "another run of this archive is in progress", "a run of this archive is in progress"},
        {"restore", true, "a restore of this archive is in progress",
         "another restore of this archive is in progress"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        RunTrees trees;
        TempTree out;
        trees.source.WriteFile("a.txt", "alpha");
        trees.source.SetTimes("a.txt", kT1, kT1);
        WriteRuleFile(trees, [](ArchiveRule& rule) { rule.SetName("Home folder"); });
        trees.archive.WriteFile(VersionName("a.txt", kT1, kT1 + kDay), "alpha");
        const std::unique_ptr<StoppedChild> holder = HolderInAnotherProcess(trees, c.restore, out.Root());
        ASSERT_TRUE(holder->Reached());
        const std::vector<std::string> archiveBefore = FilesBelow(trees.archive.Root());

        // An entry added for an existing archive has no name until the rule file is read.
        ArchiveRuleProxy entry;
        entry.SetTargetDirectory(trees.archive.Root());
        LogCapture log;
        EXPECT_FALSE(entry.RunRule(nullptr));
        const std::string refusal =
            "run of archive " + trees.archive.Root() + " denied (" + c.runReason + ")";
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{"(Home folder) *** " + refusal,
                                            "(Home folder) rule execution finished with errors"}));
        EXPECT_EQ(std::string(entry.GetName()), "Home folder");

        ArchiveRule restore;
        restore.SetTargetDirectory(trees.archive.Root());
        NotificationRecorder recorder;
        recorder.SubscribeTo(&restore);
        EXPECT_FALSE(restore.RestoreArchive(trees.source.Root(), true, false, true));
        ASSERT_EQ(recorder.received.size(), 1u);
        EXPECT_EQ(recorder.received[0].text,
                  "restore of archive " + trees.archive.Root() + " denied (" + c.restoreReason + ")");
        EXPECT_EQ(FilesBelow(trees.archive.Root()), archiveBefore);
        EXPECT_EQ(trees.source.Read("a.txt"), "alpha");

        // The holder was only stopped: it ends as it would have.
        EXPECT_EQ(holder->Finish(), 0);
    }
}

// A folder renamed while the source is scanned, after its parent was listed and before it is
// opened: its files are under neither name in the scan. The run fails and its purge never drops
// their only versions, however old.
std::string renamedDuringScan;

void RenameOnce(const std::string& directory, const std::string& name) {
    std::error_code ignored;
    if (!renamedDuringScan.empty() && directory == renamedDuringScan + "/" && name.empty()) {
        std::filesystem::rename(renamedDuringScan, renamedDuringScan + "-new", ignored);
        renamedDuringScan.clear();
    }
}

TEST(ArchiveRun, AFolderRenamedDuringTheScanKeepsEveryVersion) {
    RunTrees trees;
    trees.source.MakeDirectory("docs");
    trees.source.WriteFile("docs/a.txt", "alpha");
    trees.source.SetTimes("docs/a.txt", kT1, kT1);
    trees.archive.MakeDirectory("docs");
    const std::string version = VersionName("docs/a.txt", kT1, kT1 + kDay);
    trees.archive.WriteFile(version, "alpha");
    WriteRuleFile(trees, [](ArchiveRule& rule) {
        rule.SetRecursive(true);
        rule.SetPurgeDays(1);
    });
    const ScopedEnvironment threads("VELSUM_THREADS", std::string("1"));
    renamedDuringScan = trees.source.Path("docs");
    ArchiveScanListingHook = RenameOnce;
    FreshRun run(trees);
    LogCapture log;

    EXPECT_FALSE(run.rule.Execute());

    ArchiveScanListingHook = nullptr;
    EXPECT_TRUE(renamedDuringScan.empty());
    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    EXPECT_TRUE(trees.archive.Exists(version));
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "(Docs) *** Can't access '" + trees.source.Path("docs/") + "' (No such file or directory)"),
        lines.end());
}

// A version's temporary and the temporaries of atomic saves of the rule and statistics files
// go, with one log line that counts them; names that only look alike stay.
TEST(ArchiveRun, LeftoversOfAnInterruptedRunAreRemovedAndCounted) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.SetTimes("a.txt", kT1, kT1);
    const std::string leftover = VersionName("a.txt", kT1, kT1 + kDay) + ArchiveFile::TemporarySuffix;
    trees.archive.WriteFile(leftover, "partial");
    trees.archive.WriteFile("Velsum.stat.0123abcd.tmp", "partial table");
    trees.archive.WriteFile("Velsum.rule.ffffffff.tmp", "partial rule");
    const std::vector<std::string> lookAlikes = {"Velsum.stat.0123ABCD.tmp", "Velsum.stat.0123abc.tmp",
                                                 "Velsum.stat.0123abcd.tmp~", "Other.stat.0123abcd.tmp",
                                                 "Velsum.cf.0123abcd.tmp"};
    for (const std::string& name : lookAlikes) {
        trees.archive.WriteFile(name, "the user's");
    }
    WriteRuleFile(trees, [](ArchiveRule&) {});
    FreshRun run(trees);
    LogCapture log;

    ASSERT_TRUE(run.rule.Execute());

    EXPECT_FALSE(trees.archive.Exists(leftover));
    EXPECT_FALSE(trees.archive.Exists("Velsum.stat.0123abcd.tmp"));
    EXPECT_FALSE(trees.archive.Exists("Velsum.rule.ffffffff.tmp"));
    for (const std::string& name : lookAlikes) {
        EXPECT_EQ(trees.archive.Read(name), "the user's") << name;
    }
    EXPECT_TRUE(trees.archive.Exists(VersionName("a.txt", kT1, run.rule.GetTimeStamp().ValueOr(0))));
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "(Docs) removed 3 leftover file(s) of an interrupted run"), 1);
}

TEST(ArchiveRun, WithoutLeftoversNoLineSaysSo) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    WriteRuleFile(trees, [](ArchiveRule&) {});
    FreshRun run(trees);
    LogCapture log;

    ASSERT_TRUE(run.rule.Execute());

    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("leftover"), std::string::npos) << line;
    }
}

// A statistics file that exists but cannot be read keeps its history: the run saves no rows
// over it and still ends as it would.
TEST(ArchiveRun, AnUnreadableStatisticsFileIsNeverOverwritten) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    WriteRuleFile(trees, [](ArchiveRule&) {});
    std::string tooWide = "Date";
    for (int i = 0; i < 1100; ++i) {
        tooWide += ";C" + std::to_string(i);
    }
    tooWide += "\r\n";
    trees.archive.WriteFile(kStatFile, tooWide);
    FreshRun run(trees);
    LogCapture log;

    EXPECT_TRUE(run.rule.Execute());

    EXPECT_EQ(trees.archive.Read(kStatFile), tooWide);
    EXPECT_FALSE(trees.archive.Exists(kStatCopy));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("(Docs) *** ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(trees.archive.Path(kStatFile)), std::string::npos) << lines[1];
    EXPECT_EQ(lines.back(), "(Docs) rule execution successful");
}

// A statistics save that fails is logged; the backup it records stands.
TEST(ArchiveRun, AFailedStatisticsSaveIsLoggedAndTheRunGoesOn) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    WriteRuleFile(trees, [](ArchiveRule&) {});
    // A directory in the file's place: nothing can be renamed over it.
    trees.archive.MakeDirectory(kStatFile);
    trees.archive.WriteFile(std::string(kStatFile) + "/in-the-way", "x");
    FreshRun run(trees);
    LogCapture log;

    EXPECT_TRUE(run.rule.Execute());

    int marked = 0;
    for (const std::string& line : log.Lines()) {
        marked += line.rfind("(Docs) *** ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(marked, 2);  // the first and the final save
    EXPECT_EQ(trees.archive.Read(std::string(kStatFile) + "/in-the-way"), "x");
    EXPECT_EQ(ReadBack(trees).GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
}

// A source directory that cannot be listed makes its files look deleted: the run backs up what
// it saw but ends as Failure without a purge. Run as a user, since root lists any directory.
TEST(ArchiveRun, AnIncompleteSourceScanSkipsThePurge) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.SetTimes("a.txt", kT1, kT1);
    trees.source.MakeDirectory("closed");
    trees.source.WriteFile("closed/b.txt", "beta");
    const std::vector<std::string> archived = {VersionName("gone.txt", kT1, kT1 + kDay),
                                               VersionName("gone.txt", kT2, kT2 + kDay)};
    for (const std::string& name : archived) {
        trees.archive.WriteFile(name, "old");
    }
    WriteRuleFile(trees, [](ArchiveRule& rule) { rule.SetPurgeCount(1); });
    ASSERT_EQ(::chmod(trees.archive.Path(kRuleFile).c_str(), 0666), 0);
    ASSERT_EQ(::chmod(trees.source.Root().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(trees.archive.Root().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(trees.source.Path("closed").c_str(), 0), 0);

    const std::string result = RunInChild(true, [&trees]() {
        FreshRun run(trees);
        LogCapture log;
        const bool success = run.rule.Execute();
        std::string text = success ? "success\n" : "failure\n";
        for (const std::string& line : log.Lines()) {
            if (line.find("summary") != std::string::npos || line.rfind("(Docs) rule execution ", 0) == 0) {
                text += line + "\n";
            }
        }
        return text;
    });
    ASSERT_EQ(::chmod(trees.source.Path("closed").c_str(), 0755), 0);
    ASSERT_NE(result, kChildCannotDrop);

    EXPECT_EQ(result,
              "failure\n"
              "(Docs) rule execution started\n"
              "(Docs) source scan summary: scanned 1 file(s)\n"
              "(Docs) archive scan summary: scanned 1 file(s)\n"
              "(Docs) backup summary: archived 1 file(s) (total size 1 kByte)\n"
              "(Docs) rule execution finished with errors\n");
    for (const std::string& name : archived) {
        EXPECT_TRUE(trees.archive.Exists(name)) << name;
    }
    // The rule file is nobody's now: read by its text, which root takes no settings from.
    EXPECT_NE(trees.archive.Read(kRuleFile).find("\nStatus=\"Failure\"\n"), std::string::npos);
}

// Sets the cancel flag when the rule announces the code.
class CancelOn : public FWSubscriber {
public:
    explicit CancelOn(int code) : code_(code) {}
    void Notify(const FWNotification& notification, FWPublisher*) override {
        if (notification.GetCode() == code_) {
            ArchiveCancelFlag = true;
        }
    }

private:
    int code_;
};

TEST(ArchiveRun, ACancelDuringTheBackupSkipsThePurgeAndTheTidying) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.archive.MakeDirectory("empty");
    const std::vector<std::string> archived = {VersionName("gone.txt", kT1, kT1 + kDay),
                                               VersionName("gone.txt", kT2, kT2 + kDay)};
    for (const std::string& name : archived) {
        trees.archive.WriteFile(name, "old");
    }
    WriteRuleFile(trees, [](ArchiveRule& rule) { rule.SetPurgeCount(1); });
    FreshRun run(trees);
    CancelOn cancel(3002);
    cancel.SubscribeTo(&run.rule);
    LogCapture log;

    EXPECT_FALSE(run.rule.Execute());

    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::UserInterrupt));
    for (const std::string& name : archived) {
        EXPECT_TRUE(trees.archive.Exists(name)) << name;
    }
    EXPECT_TRUE(DirectoryExists(trees.archive.Path("empty")));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "(Docs) backup summary: archived 0 file(s) (total size 0 kByte), cancelled");
    EXPECT_EQ(lines.back(), "(Docs) rule execution interrupted");
    EXPECT_EQ(ReadBack(trees).GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::UserInterrupt));
}

TEST(ArchiveRun, ACancelDuringACopyFailsThatFileAndKeepsTheCopiesAlreadyWritten) {
    RunTrees trees;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
        trees.source.WriteFile(name, name);
        trees.source.SetTimes(name, kT1, kT1);
    }
    WriteRuleFile(trees, [](ArchiveRule&) {});
    FreshRun run(trees);
    // Set as the copy of c.txt starts: that copy fails, which makes the run a failure; the log
    // names the file in the summary of a cancelled pass, never as an error of the file, and it is
    // not told as an error to ask about (the cancel was asked for).
    CancelAtFile cancel("c.txt");
    cancel.SubscribeTo(&run.rule);
    LogCapture log;

    EXPECT_FALSE(run.rule.Execute());

    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    const FWTime r = run.rule.GetTimeStamp().ValueOr(0);
    EXPECT_EQ(FilesBelow(trees.archive.Root()),
              (std::vector<std::string>{kLockFile, kRuleFile, kRunsFile, kStatFile, kStatCopy,
                                        VersionName("a.txt", kT1, r), VersionName("b.txt", kT1, r)}));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("***"), std::string::npos) << line;
    }
    EXPECT_EQ(
        lines[lines.size() - 2],
        "(Docs) backup summary: archived 2 file(s) (total size 2 kByte), cancelled (c.txt not archived)");
    EXPECT_EQ(lines.back(), "(Docs) rule execution cancelled, finished with errors");
    EXPECT_TRUE(cancel.errors.empty()) << cancel.errors.front();
}

// More new files than one sync of the archive takes: each is named once its batch is on the disk,
// and the detailed log names every one in source order.
TEST(ArchiveRun, NewFilesAreNamedBatchByBatchAndLoggedInDetail) {
    RunTrees trees;
    constexpr int kFiles = 2050;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%d/f%04d.txt", i / 700, i);
        if (i % 700 == 0) {
            trees.source.MakeDirectory("d" + std::to_string(i / 700));
        }
        trees.source.WriteFile(name, name);
        trees.source.SetTimes(name, kT1, kT1);
        names.push_back(name);
    }
    WriteRuleFile(trees, [](ArchiveRule& rule) { rule.SetRecursive(true); });
    FreshRun run(trees);
    LogCapture log;
    FWGlobalLog.m_detailed = true;

    ASSERT_TRUE(run.rule.Execute());

    const FWTime r = run.rule.GetTimeStamp().ValueOr(0);
    std::vector<std::string> expected = {kLockFile, kRuleFile, kRunsFile, kStatFile, kStatCopy};
    for (const std::string& name : names) {
        expected.push_back(VersionName(name, kT1, r));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(trees.archive.Root()), expected);

    std::vector<std::string> archived;
    bool summary = false;
    for (const std::string& line : log.Lines()) {
        if (line.rfind("(Docs)     archived ", 0) == 0) {
            archived.push_back(line.substr(20));
        }
        summary = summary || line == "(Docs) backup summary: archived 2050 file(s) (total size 2050 kByte)";
    }
    EXPECT_EQ(archived, names);
    EXPECT_TRUE(summary);
    FWStatistics table = ReadStatistics(trees);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Backup/Count"), kFiles);
}

// Names from the source tree go into the log, in detail too, and into the report with their control
// bytes escaped: a name cannot end its line and add a line of its own that the run did not write.
TEST(ArchiveRun, ControlBytesInNamesStayEscapedOnTheirLinesInTheLogFileAndTheReport) {
    RunTrees trees;
    trees.profile.SetStrict(true);
    const std::string forging = "x\nrule execution successful\n\t\x01.txt";
    trees.source.WriteFile(forging, "beta");
    trees.source.SetTimes(forging, kT1, kT1);
    // The archive holds a newer version: the strict backup fails the file, naming it.
    trees.archive.WriteFile(VersionName(forging, kT2, kT2), "newer");
    trees.source.MakeDirectory("d\x01ir");
    trees.source.WriteFile("d\x01ir/f\tg.txt", "gamma");
    WriteRuleFile(trees, [](ArchiveRule& rule) { rule.SetRecursive(true); });
    FreshRun run(trees);
    ReportCapture report;
    std::vector<std::string> logLines;
    {
        LogFile log;
        FWGlobalLog.m_detailed = true;
        EXPECT_FALSE(run.rule.Execute());
        logLines = log.Lines();
    }

    const FWStringConverter& local = FWStringConverter::Local();
    const std::string failure = "Cannot add backup of file " + trees.source.Root() +
                                "x\\nrule execution successful\\n\\t\\x01.txt (last modified " +
                                local.FormatDateTime(kT1, false) + ").";
    const std::string newer =
        "A newer version (last modified " + local.FormatDateTime(kT2, false) + ") has already been archived.";
    EXPECT_EQ(report.Lines(),
              (std::vector<std::string>{"(Docs) Source scan summary: scanned 2 file(s)",
                                        "(Docs) Archive scan summary: scanned 1 file(s)", "(Docs) " + failure,
                                        "(Docs) " + newer,
                                        "(Docs) Backup summary: archived 1 file(s) (total size 1 kByte)",
                                        "(Docs) Rule execution finished with errors"}));
    const std::vector<std::string> expectedInLog = {"(Docs) *** " + failure, "(Docs) " + newer,
                                                    "(Docs)     archived d\\x01ir/f\\tg.txt",
                                                    "(Docs) rule execution finished with errors"};
    for (const std::string& line : expectedInLog) {
        EXPECT_EQ(std::count(logLines.begin(), logLines.end(), line), 1) << line;
    }
    EXPECT_EQ(std::count(logLines.begin(), logLines.end(), "(Docs) rule execution successful"), 0);
}

// A run that lasts several seconds with a row every second: the rows together hold every amount
// the run counted once, and the newest row holds the levels.
TEST(ArchiveRun, IntermediateRowsShareTheRunsAmountsBetweenThem) {
    RunTrees trees;
    trees.profile.SetStatisticsTimeSkip(0);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        trees.source.WriteFile(name, std::string(1500, 'x'));
        trees.source.SetTimes(name, kT1, kT1);
    }
    WriteRuleFile(trees, [](ArchiveRule&) {});
    FreshRun run(trees);
    // Every entry scanned and every chunk copied takes 400 ms: the run lasts about three seconds.
    ArchiveYieldCallback = [] { ::usleep(400000); };

    const bool success = run.rule.Execute();
    ArchiveYieldCallback = nullptr;
    ASSERT_TRUE(success);

    FWStatistics table = ReadStatistics(trees);
    EXPECT_GT(table.GetRowCount(), 2);
    const auto total = [&](const std::string& column) {
        int64_t sum = 0;
        for (const auto& row : table.GetRows()) {
            sum += table.At(row.second, table.GetColumn(column));
        }
        return sum;
    };
    EXPECT_EQ(total("Backup/Count"), 4);
    EXPECT_EQ(total("Backup/Read"), 8);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Archive/Count"), 4);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Source/Size"), 8);
}

TEST(ArchiveRun, ElevenFailingFilesReportNineTextsAndAPointerToTheLog) {
    RunTrees trees;
    trees.profile.SetStrict(true);
    for (int i = 0; i < 11; ++i) {
        const std::string file = "f" + std::to_string(10 + i) + ".txt";
        trees.source.WriteFile(file, file);
        trees.source.SetTimes(file, kT1, kT1);
        trees.archive.WriteFile(VersionName(file, kT2, kT2 + kDay), "newer");
    }
    WriteRuleFile(trees, [](ArchiveRule&) {});
    FreshRun run(trees);
    LogCapture log;
    ReportCapture report;

    EXPECT_FALSE(run.rule.Execute());

    int logged = 0;
    for (const std::string& line : log.Lines()) {
        logged += line.rfind("(Docs) *** Cannot add backup of file ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(logged, 11);
    int reported = 0;
    int pointers = 0;
    for (const std::string& line : report.Lines()) {
        reported += line.rfind("(Docs) Cannot add backup of file ", 0) == 0 ? 1 : 0;
        pointers += line == "(Docs) *** see the log file for more errors..." ? 1 : 0;
    }
    EXPECT_EQ(reported, 9);
    EXPECT_EQ(pointers, 1);
    EXPECT_EQ(report.Lines().back(), "(Docs) Rule execution finished with errors");
    EXPECT_EQ(run.rule.GetErrorCount(), 11);
}

// Three runs over a changing source: a new archive, a changed, a removed and a new file, and a
// version aged beyond the days to keep.
TEST(ArchiveRun, ThreeRunsFollowTheChangingSource) {
    RunTrees trees;
    trees.source.MakeDirectory("sub");
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.WriteFile("sub/b.txt", "beta");
    trees.source.SetTimes("a.txt", kT1, kT1);
    trees.source.SetTimes("sub/b.txt", kT1, kT1);
    WriteRuleFile(trees, [](ArchiveRule& rule) {
        rule.SetPurgeCount(1);
        rule.SetPurgeDays(30);
    });
    const auto logged = [](const std::vector<std::string>& summaries) {
        std::vector<std::string> lines = {"(Docs) rule execution started"};
        for (const std::string& summary : summaries) {
            lines.push_back("(Docs) " + summary);
        }
        lines.push_back("(Docs) rule execution successful");
        return lines;
    };
    const std::vector<std::string> runFiles = {kLockFile, kRuleFile, kRunsFile, kStatFile, kStatCopy};
    const auto archiveFiles = [&](std::vector<std::string> versions) {
        versions.insert(versions.end(), runFiles.begin(), runFiles.end());
        std::sort(versions.begin(), versions.end());
        return versions;
    };

    // 1: everything is new.
    FWTime r1 = 0;
    {
        FreshRun run(trees);
        LogCapture log;
        ASSERT_TRUE(run.rule.Execute());
        r1 = run.rule.GetTimeStamp().ValueOr(0);
        EXPECT_EQ(log.Lines(),
                  logged({"source scan summary: scanned 2 file(s)", "archive scan summary: scanned 0 file(s)",
                          "backup summary: archived 2 file(s) (total size 2 kByte)",
                          "purge summary: purged 0 file(s)"}));
    }
    EXPECT_EQ(FilesBelow(trees.archive.Root()),
              archiveFiles({VersionName("a.txt", kT1, r1), VersionName("sub/b.txt", kT1, r1)}));
    FWStatistics table = ReadStatistics(trees);
    ASSERT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Backup/Count"), 2);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Archive/Count"), 2);

    // 2: a.txt changes, sub/b.txt leaves the source, c.txt joins it.
    WaitPast(table.GetLastTime());
    trees.source.WriteFile("a.txt", "alpha, changed");
    trees.source.SetTimes("a.txt", kT2, kT2);
    ASSERT_EQ(::unlink(trees.source.Path("sub/b.txt").c_str()), 0);
    trees.source.WriteFile("c.txt", "gamma");
    trees.source.SetTimes("c.txt", kT2, kT2);
    FWTime r2 = 0;
    {
        FreshRun run(trees);
        LogCapture log;
        ASSERT_TRUE(run.rule.Execute());
        r2 = run.rule.GetTimeStamp().ValueOr(0);
        EXPECT_EQ(log.Lines(),
                  logged({"source scan summary: scanned 2 file(s)", "archive scan summary: scanned 2 file(s)",
                          "backup summary: archived 2 file(s) (total size 2 kByte)",
                          "purge summary: purged 1 file(s)"}));
    }
    EXPECT_GT(r2, r1);
    EXPECT_EQ(FilesBelow(trees.archive.Root()),
              archiveFiles({VersionName("a.txt", kT2, r2), VersionName("c.txt", kT2, r2),
                            VersionName("sub/b.txt", kT1, r1)}));
    table = ReadStatistics(trees);
    ASSERT_EQ(table.GetRowCount(), 4);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Backup/Count"), 2);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Purge/Count"), 1);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Archive/Count"), 3);

    // 3: the version of sub/b.txt has aged beyond the 30 days; nothing else changed.
    WaitPast(table.GetLastTime());
    ASSERT_EQ(::rename(trees.archive.Path(VersionName("sub/b.txt", kT1, r1)).c_str(),
                       trees.archive.Path(VersionName("sub/b.txt", kT1, kT1 + kDay)).c_str()),
              0);
    FWTime r3 = 0;
    {
        FreshRun run(trees);
        LogCapture log;
        ASSERT_TRUE(run.rule.Execute());
        r3 = run.rule.GetTimeStamp().ValueOr(0);
        EXPECT_EQ(run.rule.GetErrorCount(), 0);
        EXPECT_TRUE(run.rule.GetSourceFiles().empty());
        EXPECT_TRUE(run.rule.GetTargetFiles().empty());
        EXPECT_EQ(log.Lines(),
                  logged({"source scan summary: scanned 2 file(s)", "archive scan summary: scanned 3 file(s)",
                          "backup summary: archived 0 file(s) (total size 0 kByte)",
                          "purge summary: purged 1 file(s)"}));
    }
    EXPECT_GT(r3, r2);
    EXPECT_EQ(FilesBelow(trees.archive.Root()),
              archiveFiles({VersionName("a.txt", kT2, r3), VersionName("c.txt", kT2, r3)}));
    EXPECT_FALSE(DirectoryExists(trees.archive.Path("sub")));
    const ArchiveRule written = ReadBack(trees);
    EXPECT_EQ(written.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    EXPECT_EQ(written.GetTimeStamp(), FWDateTime(r3));
    EXPECT_EQ(written.GetPurgeCount(), FWInteger(1));
    EXPECT_EQ(written.GetPurgeDays(), FWInteger(30));
    table = ReadStatistics(trees);
    ASSERT_EQ(table.GetRowCount(), 6);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Backup/Count"), 0);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Purge/Count"), 1);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Source/Count"), 2);
    EXPECT_EQ(Cell(table, table.GetLastTime(), "Archive/Count"), 2);
}

// Runs the archive once and expects success; returns the run's time stamp and its log lines.
FWTime RunOnce(const RunTrees& trees, std::vector<std::string>& lines) {
    FreshRun run(trees);
    LogCapture log;
    EXPECT_TRUE(run.rule.Execute());
    lines = log.Lines();
    return run.rule.GetTimeStamp().ValueOr(0);
}

// The relative name of a zipped version file.
std::string ZippedVersionName(const std::string& path, FWTime timeStamp, FWTime validThru) {
    const std::string plain = VersionName(path, timeStamp, validThru);
    return plain.substr(0, plain.size() - 4) + ".zip";
}

// Two zipped runs: each version is a zip with one entry named after the file and holding the
// content it had. The change is dated before the first run, which found the older content: the
// older version keeps that run's end.
TEST(ArchiveRun, ZippedRunsKeepOneEntryPerVersion) {
    RunTrees trees;
    trees.source.MakeDirectory("sub");
    trees.source.WriteFile("sub/b.txt", "beta");
    trees.source.SetTimes("sub/b.txt", kT1, kT1);
    WriteRuleFile(trees, [](ArchiveRule& rule) {
        rule.SetZipped(true);
        rule.SetRecursive(true);
    });
    std::vector<std::string> lines;
    const FWTime r1 = RunOnce(trees, lines);
    WaitPast(ReadStatistics(trees).GetLastTime());
    trees.source.WriteFile("sub/b.txt", "beta, changed");
    trees.source.SetTimes("sub/b.txt", kT2, kT2);
    const FWTime r2 = RunOnce(trees, lines);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "(Docs) backup summary: archived 1 file(s) (total size 1 kByte)");

    const std::string older = ZippedVersionName("sub/b.txt", kT1, r1);
    const std::string newer = ZippedVersionName("sub/b.txt", kT2, r2);
    EXPECT_GT(r2, r1);
    EXPECT_EQ(
        FilesBelow(trees.archive.Root()),
        (std::vector<std::string>{kLockFile, kRuleFile, kRunsFile, kStatFile, kStatCopy, older, newer}));
    for (const auto& [name, content] :
         std::vector<std::pair<std::string, std::string>>{{older, "beta"}, {newer, "beta, changed"}}) {
        const std::string zip = Quoted(trees.archive.Path(name));
        EXPECT_EQ(RunCommand("unzip -Z1 " + zip).output, "b.txt\n") << name;
        EXPECT_EQ(RunCommand("unzip -p " + zip).output, content) << name;
    }
    EXPECT_EQ(ReadBack(trees).GetZipped(), FWBoolean(true));
}

// With Verify set, every new version of a batch is compared with its source after the batch
// reached the disk, and only then named.
TEST(ArchiveRun, VerifiedRunsCompareEveryNewVersionBeforeNamingIt) {
    for (bool zipped : {false, true}) {
        SCOPED_TRACE(zipped);
        RunTrees trees;
        trees.profile.SetVerify(true);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            trees.source.WriteFile(name, std::string(3000, name[0]));
            trees.source.SetTimes(name, kT1, kT1);
        }
        WriteRuleFile(trees, [zipped](ArchiveRule& rule) { rule.SetZipped(zipped); });
        std::vector<std::string> lines;
        const FWTime r = RunOnce(trees, lines);

        std::vector<std::string> expected = {kLockFile, kRuleFile, kRunsFile, kStatFile, kStatCopy};
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            expected.push_back(zipped ? ZippedVersionName(name, kT1, r) : VersionName(name, kT1, r));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FilesBelow(trees.archive.Root()), expected);
        FWStatistics table = ReadStatistics(trees);
        EXPECT_EQ(Cell(table, table.GetLastTime(), "Verify/Count"), 3);
        EXPECT_EQ(Cell(table, table.GetLastTime(), "Verify/Source"), 9);
    }
}

// Data safety, end to end: runs over real trees, with plain and with zipped versions. After each
// run every source file has a version with its current time stamp holding exactly its bytes
// (a locked file keeps its previous ones), and nothing is written outside the archive.

struct Form {
    const char* name;
    bool zipped;
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.name;
}

// The time stamp that the versions of a source file carry: its modification time on the DOS grid.
FWTime GridTime(FWTime time) {
    return FWFileTimeFromDosDateTime(FWFileTimeToDosDateTime(time, true), true);
}

std::string AnyVersionName(const std::string& path, FWTime timeStamp, FWTime validThru, bool zipped) {
    return zipped ? ZippedVersionName(path, timeStamp, validThru) : VersionName(path, timeStamp, validThru);
}

// What a version file holds: the file itself, or the only entry of the zip.
std::string VersionContent(const RunTrees& trees, const std::string& name, bool zipped) {
    if (!zipped) {
        return trees.archive.Read(name);
    }
    return RunCommand("unzip -p " + Quoted(trees.archive.Path(name))).output;
}

// A version put into the archive as an earlier run would have written it.
void PlantVersion(const RunTrees& trees, const std::string& path, FWTime timeStamp, FWTime validThru,
                  const std::string& content, bool zipped) {
    const std::string name = AnyVersionName(path, timeStamp, validThru, zipped);
    std::filesystem::create_directories(std::filesystem::path(trees.archive.Path(name)).parent_path());
    if (zipped) {
        WriteHandMadeZip(trees.archive.Path(name), {{FWFileGetNamePart(path), content}});
    } else {
        trees.archive.WriteFile(name, content);
    }
}

// The regular version files of path that begin at timeStamp, as relative names; links are no
// versions and are left out.
std::vector<std::string> VersionsBeginningAt(const RunTrees& trees, const std::string& path, FWTime timeStamp,
                                             bool zipped) {
    const std::string sample = AnyVersionName(path, timeStamp, timeStamp, zipped);
    // Up to the ValidThru digits, and the extension.
    const std::string begin = sample.substr(0, sample.size() - 12);
    const std::string extension = sample.substr(sample.size() - 4);
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(trees.archive.Root(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = std::filesystem::relative(it->path(), trees.archive.Root()).string();
        if (!it->is_symlink() && it->is_regular_file() && name.size() == sample.size() &&
            name.compare(0, begin.size(), begin) == 0 && name.compare(name.size() - 4, 4, extension) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Every source file but the skipped ones has one version with its current time stamp, holding
// exactly its bytes.
void ExpectSourceArchived(const RunTrees& trees, bool zipped, const std::set<std::string>& skipped = {}) {
    for (const std::string& path : FilesBelow(trees.source.Root())) {
        if (skipped.count(path) != 0) {
            continue;
        }
        SCOPED_TRACE(path);
        const FWTime timeStamp = GridTime(trees.source.ModificationTime(path));
        const std::vector<std::string> versions = VersionsBeginningAt(trees, path, timeStamp, zipped);
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(VersionContent(trees, versions.front(), zipped), trees.source.Read(path));
    }
}

// The content of the only version of path that begins at timeStamp; empty with a failure when
// there is none or more than one.
std::string OnlyVersionContent(const RunTrees& trees, const std::string& path, FWTime timeStamp,
                               bool zipped) {
    const std::vector<std::string> versions = VersionsBeginningAt(trees, path, timeStamp, zipped);
    if (versions.size() != 1) {
        ADD_FAILURE() << versions.size() << " versions of " << path << " begin at " << timeStamp;
        return std::string();
    }
    return VersionContent(trees, versions.front(), zipped);
}

struct RunOutcome {
    ArchiveRuleStatus status = ArchiveRuleStatus::Unknown;
    FWTime timeStamp = 0;
    std::vector<std::string> lines;
};

// One run as a task's entry starts it; never fails the test itself.
RunOutcome RunArchive(const RunTrees& trees) {
    FreshRun run(trees);
    LogCapture log;
    run.rule.Execute();
    return {run.rule.GetStatus().ValueOr(ArchiveRuleStatus::Unknown), run.rule.GetTimeStamp().ValueOr(0),
            log.Lines()};
}

std::string LinkTarget(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

bool Logged(const RunOutcome& outcome, const std::string& line) {
    return std::find(outcome.lines.begin(), outcome.lines.end(), line) != outcome.lines.end();
}

// Waits (at most three seconds) until the clock has just entered a two-second slot of the grid.
void WaitForSlotStart() {
    for (int i = 0; i < 300 && FWTimeNowMs() % 2000 >= 300; ++i) {
        ::usleep(10000);
    }
}

// A cancel while the comparison of a new version with its source reads: that version is not
// verified, so it is not kept and not counted, and the run does not end as a success. A copy
// compared whole after the cancel (one chunk) is verified and stays, as complete copies do.
TEST(ArchiveRun, ACancelDuringTheComparisonDropsTheVersionAndCountsNoVerify) {
    for (bool zipped : {false, true}) {
        SCOPED_TRACE(zipped);
        RunTrees trees;
        trees.profile.SetVerify(true);
        // Several chunks long: the comparison reads on after the cancel is set.
        trees.source.WriteFile("a.txt", std::string(350000, 'a'));
        trees.source.WriteFile("z.txt", "zulu");
        for (const char* name : {"a.txt", "z.txt"}) {
            trees.source.SetTimes(name, kT1, kT1);
        }
        WriteRuleFile(trees, [zipped](ArchiveRule& rule) { rule.SetZipped(zipped); });
        // The source is opened for its copy, then for the comparison: the cancel comes there.
        std::atomic<int> opens{0};
        const HookSeam<&ArchiveSourceOpenHook> cancelAtTheComparison([&opens](const std::string& path) {
            if (path == "a.txt" && ++opens == 2) {
                ArchiveCancelFlag = true;
            }
        });

        const RunOutcome outcome = RunArchive(trees);

        EXPECT_EQ(opens, 2);
        EXPECT_NE(outcome.status, ArchiveRuleStatus::Success);
        const FWTime r = outcome.timeStamp;
        EXPECT_EQ(FilesBelow(trees.archive.Root()),
                  (std::vector<std::string>{
                      kLockFile, kRuleFile, kRunsFile, kStatFile, kStatCopy,
                      zipped ? ZippedVersionName("z.txt", kT1, r) : VersionName("z.txt", kT1, r)}));
        EXPECT_TRUE(
            Logged(outcome, "(Docs) *** Verify failed: " + trees.source.Path("a.txt") + " (Interrupted)"));
        FWStatistics table = ReadStatistics(trees);
        EXPECT_EQ(Cell(table, table.GetLastTime(), "Verify/Count"), 1);
        EXPECT_EQ(Cell(table, table.GetLastTime(), "Backup/Count"), 1);
    }
}

class SafeRun : public ::testing::TestWithParam<Form> {};

INSTANTIATE_TEST_SUITE_P(Forms, SafeRun, ::testing::Values(Form{"Plain", false}, Form{"Zipped", true}),
                         [](const ::testing::TestParamInfo<Form>& info) { return info.param.name; });

// A file written in the run's own two-second slot gets a version whose span is one instant,
// right where the previous version ends: it is the file's content and stays.
TEST_P(SafeRun, AFileRewrittenJustBeforeTheRunKeepsItsNewVersion) {
    const bool zipped = GetParam().zipped;
    RunTrees trees;
    WriteRuleFile(trees, [zipped](ArchiveRule& rule) { rule.SetZipped(zipped); });
    PlantVersion(trees, "a.txt", kT1, kT1 + kDay, "old", zipped);
    RunOutcome outcome;
    FWTime written = 0;
    // Started early in a slot, and tried again (a bounded number of times) when the machine was
    // too slow to start the run in the slot of the write.
    for (int attempt = 0; attempt < 5 && (written == 0 || outcome.timeStamp != written); ++attempt) {
        WaitForSlotStart();
        written = GridTime(FWTimeNowMs() / 1000);
        trees.source.WriteFile("a.txt", "new content " + std::to_string(attempt));
        trees.source.SetTimes("a.txt", written, written);
        outcome = RunArchive(trees);
    }
    ASSERT_EQ(outcome.timeStamp, written) << "no run started in the slot of its file's write";

    EXPECT_EQ(outcome.status, ArchiveRuleStatus::Success);
    EXPECT_TRUE(Logged(outcome, "(Docs) purge summary: purged 0 file(s)"));
    ExpectSourceArchived(trees, zipped);
    EXPECT_EQ(OnlyVersionContent(trees, "a.txt", kT1, zipped), "old");
    EXPECT_TRUE(trees.archive.Exists(AnyVersionName("a.txt", written, written, zipped)));
}

// A file dated ahead of the clock (copied from a machine whose clock runs ahead) gets a version
// that ends before it begins; it stays run after run.
TEST_P(SafeRun, AFileStampedThreeDaysAheadKeepsItsVersionRunAfterRun) {
    const bool zipped = GetParam().zipped;
    RunTrees trees;
    WriteRuleFile(trees, [zipped](ArchiveRule& rule) { rule.SetZipped(zipped); });
    PlantVersion(trees, "a.txt", kT1, kT1 + kDay, "old", zipped);
    trees.source.WriteFile("b.txt", "unchanged");
    trees.source.SetTimes("b.txt", kT1, kT1);
    const FWTime ahead = GridTime(FWTimeNowMs() / 1000 + 3 * kDay);
    trees.source.WriteFile("a.txt", "written on a clock ahead");
    trees.source.SetTimes("a.txt", ahead, ahead);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const RunOutcome outcome = RunArchive(trees);
        EXPECT_EQ(outcome.status, ArchiveRuleStatus::Success);
        EXPECT_TRUE(Logged(outcome, "(Docs) purge summary: purged 0 file(s)"));
        ExpectSourceArchived(trees, zipped);
        EXPECT_EQ(OnlyVersionContent(trees, "a.txt", kT1, zipped), "old");
    }
}

// A file that another process holds locked while "Days To Keep" have passed since the last run
// that could copy it: it is skipped, the run succeeds, and its newest version stays by age and
// by thinning, while the cutoff still takes the version it superseded.
TEST_P(SafeRun, ALockedFileKeepsItsNewestVersionWhenDaysToKeepHavePassed) {
    const bool zipped = GetParam().zipped;
    const struct {
        const char* name;
        FWInteger days;
        bool smart;
        bool supersededKept;
    } settings[] = {{"days to keep", FWInteger(30), false, false}, {"smart backup", FWInteger(), true, true}};
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.name);
        RunTrees trees;
        WriteRuleFile(trees, [&](ArchiveRule& rule) {
            rule.SetZipped(zipped);
            rule.SetPurgeDays(setting.days);
            rule.SetSmart(setting.smart);
        });
        PlantVersion(trees, "locked.txt", kT1, kT1 + kDay, "first", zipped);
        PlantVersion(trees, "locked.txt", kT1 + kDay, kT1 + 2 * kDay, "second", zipped);
        trees.source.WriteFile("locked.txt", "third, still being written");
        trees.source.SetTimes("locked.txt", kT2, kT2);
        trees.source.WriteFile("free.txt", "free");
        trees.source.SetTimes("free.txt", kT1, kT1);
        const LockHolder holder(trees.source.Path("locked.txt"));
        ASSERT_TRUE(holder.Locked());

        const RunOutcome outcome = RunArchive(trees);

        EXPECT_EQ(outcome.status, ArchiveRuleStatus::Success);
        EXPECT_TRUE(Logged(outcome, "(Docs) Cannot backup " + trees.source.Path("locked.txt") +
                                        " (file is in use and locked)"));
        ExpectSourceArchived(trees, zipped, {"locked.txt"});
        EXPECT_TRUE(VersionsBeginningAt(trees, "locked.txt", kT2, zipped).empty());
        EXPECT_EQ(OnlyVersionContent(trees, "locked.txt", kT1 + kDay, zipped), "second");
        EXPECT_EQ(VersionsBeginningAt(trees, "locked.txt", kT1, zipped).size(),
                  setting.supersededKept ? 1u : 0u);
    }
}

// A subdirectory of the archive that is a link to another place, and a link under a version's
// name: no version is written behind them and none is read through them. The file below the
// linked directory fails, so the run fails and skips its purge.
TEST_P(SafeRun, LinksInTheArchiveNeverTakeOrGiveAVersion) {
    const bool zipped = GetParam().zipped;
    RunTrees trees;
    TempTree elsewhere;
    elsewhere.WriteFile("secret.txt", "not the archive's");
    trees.source.MakeDirectory("sub");
    for (const char* name : {"a.txt", "sub/b.txt", "c.txt"}) {
        trees.source.WriteFile(name, std::string("content of ") + name);
        trees.source.SetTimes(name, kT1, kT1);
    }
    trees.archive.MakeLink(elsewhere.Root(), "sub");
    const std::string planted = AnyVersionName("c.txt", kT1, kT1 + kDay, zipped);
    trees.archive.MakeLink(elsewhere.Path("secret.txt"), planted);
    WriteRuleFile(trees, [zipped](ArchiveRule& rule) { rule.SetZipped(zipped); });
    const auto outside = Snapshot(elsewhere.Root());

    const RunOutcome outcome = RunArchive(trees);

    EXPECT_EQ(outcome.status, ArchiveRuleStatus::Failure);
    const std::string directory = trees.archive.Path("sub/");
    EXPECT_TRUE(Logged(outcome, "(Docs) *** Cannot create backup directory " + directory + " (mkdir: " +
                                    directory + " operation failed (Too many levels of symbolic links))"));
    for (const std::string& line : outcome.lines) {
        EXPECT_EQ(line.find("purge summary"), std::string::npos) << line;
    }
    EXPECT_EQ(Snapshot(elsewhere.Root()), outside);
    ExpectSourceArchived(trees, zipped, {"sub/b.txt"});
    EXPECT_EQ(LinkTarget(trees.archive.Path(planted)), elsewhere.Path("secret.txt"));
}

// Files on kernel file systems, reached through links as /etc/mtab reaches /proc/mounts: what
// their size says is not what a read gives, so they are not archived. The run names them in one
// line and ends as a success, with its purge; the files beside them are archived.
TEST_P(SafeRun, FilesOnKernelFileSystemsAreNamedOnceAndNotArchived) {
    const bool zipped = GetParam().zipped;
    const char* const kSysfsFile = "/sys/devices/system/cpu/online";
    if (::access(kSysfsFile, R_OK) != 0 || ::access("/proc/self/mounts", R_OK) != 0) {
        GTEST_SKIP() << "needs /proc and /sys mounted";
    }
    RunTrees trees;
    trees.source.MakeDirectory("etc");
    for (const char* name : {"a.txt", "etc/hosts"}) {
        trees.source.WriteFile(name, std::string("content of ") + name);
        trees.source.SetTimes(name, kT1, kT1);
    }
    trees.source.MakeLink("/proc/self/mounts", "etc/mtab");
    trees.source.MakeLink(kSysfsFile, "online");
    WriteRuleFile(trees, [zipped](ArchiveRule& rule) {
        rule.SetZipped(zipped);
        rule.SetRecursive(true);
    });

    const RunOutcome outcome = RunArchive(trees);

    EXPECT_EQ(outcome.status, ArchiveRuleStatus::Success) << ::testing::PrintToString(outcome.lines);
    int named = 0;
    for (const std::string& line : outcome.lines) {
        named += line.find("kernel") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(named, 1) << ::testing::PrintToString(outcome.lines);
    EXPECT_TRUE(Logged(outcome, "(Docs) not archived, on a kernel file system: etc/mtab, online"))
        << ::testing::PrintToString(outcome.lines);
    EXPECT_TRUE(Logged(outcome, "(Docs) purge summary: purged 0 file(s)"));
    for (const char* name : {"a.txt", "etc/hosts"}) {
        EXPECT_EQ(OnlyVersionContent(trees, name, kT1, zipped), std::string("content of ") + name);
    }
    for (const std::string& file : FilesBelow(trees.archive.Root())) {
        EXPECT_EQ(file.find("mtab"), std::string::npos) << file;
        EXPECT_EQ(file.find("online"), std::string::npos) << file;
    }
}

// Root's backup of a copy of /etc as it is (links kept, /etc/mtab among them) ends as a success.
TEST(ArchiveRun, ARootRunOfACopyOfEtcEndsAsASuccess) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: /etc holds files only root may read";
    }
    RunTrees trees;
    const CommandResult copied = RunCommand("cp -a /etc " + Quoted(trees.source.Path("etc")) + " 2>&1");
    ASSERT_EQ(copied.status, 0) << copied.output;
    WriteRuleFile(trees, [](ArchiveRule& rule) { rule.SetRecursive(true); });

    const RunOutcome outcome = RunArchive(trees);

    std::string errors;
    for (const std::string& line : outcome.lines) {
        errors += line.find("***") != std::string::npos ? line + "\n" : "";
    }
    EXPECT_EQ(outcome.status, ArchiveRuleStatus::Success) << errors;
    EXPECT_EQ(errors, "");
}

// An archive subdirectory that cannot be listed would hide its versions from the purge: the run
// reports it, ends as Failure (so an "errors only" mail goes out) and purges nothing. Run as a
// user without rights, since root lists any directory.
TEST_P(SafeRun, AnArchiveSubdirectoryThatCannotBeListedFailsTheRunAndBlocksThePurge) {
    const bool zipped = GetParam().zipped;
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.SetTimes("a.txt", kT1, kT1);
    PlantVersion(trees, "gone.txt", kT1, kT1 + kDay, "one", zipped);
    PlantVersion(trees, "gone.txt", kT2, kT2 + kDay, "two", zipped);
    PlantVersion(trees, "closed/x.txt", kT1, kT1 + kDay, "hidden", zipped);
    WriteRuleFile(trees, [zipped](ArchiveRule& rule) {
        rule.SetZipped(zipped);
        rule.SetPurgeCount(1);
    });
    ASSERT_EQ(::chmod(trees.archive.Path(kRuleFile).c_str(), 0666), 0);
    ASSERT_EQ(::chmod(trees.source.Root().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(trees.archive.Root().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(trees.archive.Path("closed").c_str(), 0), 0);

    const std::string result = RunInChild(true, [&trees]() {
        const RunOutcome outcome = RunArchive(trees);
        std::string text = outcome.status == ArchiveRuleStatus::Success ? "success\n" : "failure\n";
        for (const std::string& line : outcome.lines) {
            if (line.find("***") != std::string::npos || line.find("purge") != std::string::npos ||
                line.rfind("(Docs) rule execution ", 0) == 0) {
                text += line + "\n";
            }
        }
        return text;
    });
    ASSERT_EQ(::chmod(trees.archive.Path("closed").c_str(), 0755), 0);
    if (result == kChildCannotDrop) {
        GTEST_SKIP() << "needs a user without rights on the directory: root could not become one";
    }

    EXPECT_EQ(result,
              "failure\n"
              "(Docs) rule execution started\n"
              "(Docs) *** Can't access '" +
                  trees.archive.Path("closed/") +
                  "' (Permission denied)\n"
                  "(Docs) rule execution finished with errors\n");
    EXPECT_EQ(OnlyVersionContent(trees, "gone.txt", kT1, zipped), "one");
    EXPECT_EQ(OnlyVersionContent(trees, "gone.txt", kT2, zipped), "two");
    EXPECT_EQ(OnlyVersionContent(trees, "closed/x.txt", kT1, zipped), "hidden");
    ExpectSourceArchived(trees, zipped);
}

// A FIFO named like the rule file would hold the run for ever: the read refuses it at once.
TEST(ArchiveRun, ARuleFileThatIsAFifoFailsTheRunAtOnce) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.archive.MakeFifo(kRuleFile);
    const std::string result = ResultWithin(30, [&trees]() {
        const RunOutcome outcome = RunArchive(trees);
        std::string text = outcome.status == ArchiveRuleStatus::Failure ? "failure\n" : "other\n";
        for (const std::string& line : outcome.lines) {
            text += line + "\n";
        }
        return text;
    });
    EXPECT_EQ(result, "failure\n*** Cannot open file " + trees.archive.Path(kRuleFile) +
                          " mode=read (not a regular file)\n() rule execution finished with errors\n");
}

// Follows a run as the progress dialog does: every notification, and the yield callback meanwhile.
class FollowingProgress : public FWSubscriber {
public:
    void Notify(const FWNotification& notification, FWPublisher*) override {
        if (notification.GetCode() == static_cast<int>(ArchiveProgressCode::Progress)) {
            ++files;
        }
    }
    int files = 0;
};

int gYields = 0;
void CountYield() {
    ++gYields;
}

// Logs too long to print whole: the first line where they part.
void ExpectSameLines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            ADD_FAILURE() << "line " << i << ":\n" << a[i] << "\n" << b[i];
            return;
        }
    }
    EXPECT_EQ(a.size(), b.size());
}

TEST(ArchiveRun, AFollowedRunAndAnUnfollowedOneLeaveTheSameArchiveAndLog) {
    RunTrees trees;
    TempTree other;  // a second archive of the same source
    constexpr int kFiles = 300;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "d" + std::to_string(i / 100) + "/f" + std::to_string(100 + i) + ".txt";
        if (i % 100 == 0) {
            trees.source.MakeDirectory("d" + std::to_string(i / 100));
        }
        trees.source.WriteFile(name, name);
        trees.source.SetTimes(name, kT1, kT1);
        names.push_back(name);
    }
    const std::string archives[] = {trees.archive.Root(), other.Root()};
    for (const std::string& archive : archives) {
        WriteRuleFile(trees, [&](ArchiveRule& rule) {
            rule.SetRecursive(true);
            rule.SetTargetDirectory(archive);
        });
    }
    FWGlobalLog.m_detailed = true;
    // One run of the archive, followed or not: its time stamp and its log, with the archive's
    // directory written alike for both archives.
    const auto run = [&](const std::string& archive, bool followed, FWTime& runTime) {
        ArchiveRule rule;
        rule.SetTargetDirectory(archive);
        FollowingProgress progress;
        if (followed) {
            rule.Subscribe(&progress);
            ArchiveYieldCallback = CountYield;
        }
        gYields = 0;
        // The counters' keys outlive a run: each run starts from none, as the first does.
        ArchiveRunCounters.Clear();
        LogCapture log;
        EXPECT_TRUE(rule.Execute());
        ArchiveYieldCallback = nullptr;
        if (followed) {
            // The backup and the purge announce every file, the scans every directory.
            EXPECT_GE(progress.files, 2 * kFiles) << archive;
            EXPECT_GE(gYields, kFiles) << archive;
        }
        runTime = rule.GetTimeStamp().ValueOr(0);
        std::vector<std::string> lines;
        for (std::string line : log.Lines()) {
            // The time stamp, and the statistics' rows, follow the clock.
            if (line.find("Backup time stamp: ") != std::string::npos ||
                line.find("statistics save: ") != std::string::npos) {
                continue;
            }
            for (size_t at = line.find(archive); at != std::string::npos; at = line.find(archive)) {
                line.replace(at, archive.size(), "<archive>/");
            }
            lines.push_back(line);
        }
        return lines;
    };
    // The files each archive should hold after its two runs (first, then after a change).
    const auto expected = [&](FWTime first, FWTime second) {
        std::vector<std::string> files = {kLockFile, kRuleFile, kRunsFile, kStatFile, kStatCopy};
        for (size_t i = 0; i < names.size(); ++i) {
            if (i % 10 == 0) {
                // The change is dated before the first run, which found the old content: the old
                // version keeps that run's end.
                files.push_back(VersionName(names[i], kT1, first));
                files.push_back(VersionName(names[i], kT2, second));
            } else {
                files.push_back(VersionName(names[i], kT1, second));
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    };

    FWTime first[2] = {0, 0};
    FWTime second[2] = {0, 0};
    const std::vector<std::string> followedFirst = run(archives[0], true, first[0]);
    const std::vector<std::string> unfollowedFirst = run(archives[1], false, first[1]);
    ExpectSameLines(followedFirst, unfollowedFirst);
    for (size_t i = 0; i < names.size(); i += 10) {
        trees.source.WriteFile(names[i], "changed " + names[i]);
        trees.source.SetTimes(names[i], kT2, kT2);
    }
    WaitPast(std::max(first[0], first[1]));
    const std::vector<std::string> followedSecond = run(archives[0], true, second[0]);
    const std::vector<std::string> unfollowedSecond = run(archives[1], false, second[1]);
    ExpectSameLines(followedSecond, unfollowedSecond);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(FilesBelow(archives[i]), expected(first[i], second[i])) << archives[i];
    }
}

// Links of another user's (the user nobody) at the archive's own files, to a file only root may
// read: the run refuses each link by name instead of reading, writing or copying through it.
// Root refuses an archive folder that user could write to, so only root can put them there: the
// test makes each link and gives it to that user (these cases need root).
class OtherUsersArchive : public ::testing::Test {
protected:
    void SetUp() override {
        const struct passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
        if (nobody == nullptr) {
            GTEST_SKIP() << "needs root and the user nobody to hand the archive folder to another user";
        }
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        trees.source.WriteFile("a.txt", "alpha");
        ASSERT_EQ(::chmod(trees.archive.Root().c_str(), 0755), 0);
        secrets.WriteFile(kSecretName, kSecret, 0600);
        WriteRuleFile(trees, [](ArchiveRule&) {});
    }

    // Puts a link of the other user's to root's file in place of the archive's file. True when
    // it is done.
    bool LinkAsOtherUser(const std::string& name) const {
        const std::string path = trees.archive.Path(name);
        const std::string target = secrets.Path(kSecretName);
        return (::unlink(path.c_str()) == 0 || errno == ENOENT) &&
               ::symlink(target.c_str(), path.c_str()) == 0 && ::lchown(path.c_str(), uid_, gid_) == 0;
    }

    // Root's file is as it was, the link still a link, and no file of the archive holds its text.
    void ExpectNothingSteered(const std::string& linkName) const {
        EXPECT_EQ(secrets.Read(kSecretName), kSecret);
        EXPECT_TRUE(std::filesystem::is_symlink(trees.archive.Path(linkName))) << linkName;
        for (const auto& entry : std::filesystem::directory_iterator(trees.archive.Root())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && !entry.is_symlink()) {
                EXPECT_EQ(trees.archive.Read(name).find(kSecret), std::string::npos) << name;
            }
        }
    }

    static bool HasLineWith(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::string Refusal(const std::string& operation, const std::string& name) const {
        return operation + " " + trees.archive.Path(name) + " denied (a symbolic link, not followed)";
    }

    static constexpr const char* kSecretName = "root-only";
    static constexpr const char* kSecret = "root's secret";
    RunTrees trees;
    TempTree secrets;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Links put there before the run: each is refused by name and fails the run.
TEST_F(OtherUsersArchive, ALinkAtAFileOfTheArchiveBeforeTheRunIsRefusedAndNamed) {
    struct Case {
        const char* name;
        const char* operation;
    };
    for (const Case& c : {Case{kStatFile, "read"}, Case{kLockFile, "lock"}, Case{kRuleFile, "read"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LinkAsOtherUser(c.name));
        FreshRun run(trees);
        LogCapture log;

        EXPECT_FALSE(run.rule.Execute());

        EXPECT_TRUE(HasLineWith(log.Lines(), Refusal(c.operation, c.name)));
        EXPECT_NE(log.Lines().back().find("rule execution finished with errors"), std::string::npos);
        ExpectNothingSteered(c.name);
        ASSERT_EQ(::unlink(trees.archive.Path(c.name).c_str()), 0);
        if (std::string(c.name) == kRuleFile) {
            WriteRuleFile(trees, [](ArchiveRule&) {});
        }
    }
}

// The other user's swap happens while the run is in progress, just before a save.
struct SwapPoint {
    const char* saved;    // the file whose save the swap comes before
    const char* swapped;  // the file the link takes the place of
    const char* operation;
};

std::string swapBefore;
std::function<void()> swapNow;

void SwapBeforeSave(const std::string& path) {
    if (!swapBefore.empty() && path == swapBefore) {
        swapBefore.clear();
        swapNow();
    }
}

TEST_F(OtherUsersArchive, ALinkSwappedInJustBeforeASaveIsRefusedAndNamed) {
    for (const SwapPoint& point :
         {SwapPoint{kStatFile, kStatFile, "copy"}, SwapPoint{kStatFile, kStatCopy, "copy"},
          SwapPoint{kRuleFile, kRuleFile, "write"}, SwapPoint{kRunsFile, kRunsFile, "write"}}) {
        SCOPED_TRACE(point.swapped);
        {
            // A run of root's own first: the statistics file and its "~" copy are there.
            FreshRun first(trees);
            ASSERT_TRUE(first.rule.Execute());
            ASSERT_TRUE(trees.archive.Exists(kStatCopy));
        }
        FreshRun run(trees);
        LogCapture log;
        bool swapped = false;
        swapBefore = trees.archive.Path(point.saved);
        swapNow = [&]() { swapped = LinkAsOtherUser(point.swapped); };
        ArchiveOwnFileHook = SwapBeforeSave;

        const bool succeeded = run.rule.Execute();

        ArchiveOwnFileHook = nullptr;
        swapBefore.clear();
        ASSERT_TRUE(swapped);
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
        EXPECT_TRUE(HasLineWith(log.Lines(), Refusal(point.operation, point.swapped)));
        ExpectNothingSteered(point.swapped);
        ASSERT_EQ(::unlink(trees.archive.Path(point.swapped).c_str()), 0);
        if (std::string(point.swapped) == kRuleFile) {
            WriteRuleFile(trees, [](ArchiveRule&) {});
        } else {
            EXPECT_EQ(ReadBack(trees).GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
        }
    }
}

// A run killed while it copies the statistics file to its "~" name leaves the copy's temporary
// file; the next run removes it and counts it.
TEST(ArchiveRun, TheTemporaryOfAKilledStatisticsCopyIsRemovedByTheNextRun) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    WriteRuleFile(trees, [](ArchiveRule&) {});
    {
        FreshRun first(trees);
        ASSERT_TRUE(first.rule.Execute());
    }
    const std::string statistics = trees.archive.Path(kStatFile);
    const pid_t child = ::fork();
    if (child == 0) {
        FWFileCopyWithProgress(statistics, statistics + "~", true, [](int64_t, int64_t, int64_t) {
            ::raise(SIGKILL);
            return true;
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const auto copyTemporaries = [&trees]() {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(trees.archive.Root())) {
            count += FWFileIsCopyTemporary(entry.path().filename().string()) ? 1 : 0;
        }
        return count;
    };
    ASSERT_EQ(copyTemporaries(), 1);
    FreshRun run(trees);
    LogCapture log;

    EXPECT_TRUE(run.rule.Execute());

    EXPECT_EQ(copyTemporaries(), 0);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "(Docs) removed 1 leftover file(s) of an interrupted run"), 1);
}

}  // namespace
