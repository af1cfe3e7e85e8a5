/*
 * Tests the backup, purge and tidying calls of ArchiveRule against temporary source and archive
 * trees (RunTrees). Each test configures a rule from the trees, sets the run's time stamp, scans
 * source and archive, then runs one pass. It checks the archive's file names through VersionName,
 * the log through LogCapture and the sent codes through NotificationRecorder. Some tests change
 * globals (batch size, cancel flag, copy and flush hooks, mount source, detailed logging), and the
 * ones that set the batch size, the hooks or the mount source put them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWBaseType.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWMountTable.h"
#include "FWNotification.h"
#include "FWStringUtils.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"

namespace {

// Registered during static initialization, so gtest sets up the archive schema environment before
// any test here runs; gtest owns the object.
const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// Notification code the locked-file cases expect when a locked source is not skipped.
constexpr int kSharingViolation = 1003;
// Notification code sent for each source that strict mode refuses to add as a version.
constexpr int kCantAddVersion = 1004;
// Seconds in a day; runs and version spans below are whole days apart from kT0.
constexpr FWTime kDay = 86400;
// Even seconds, on the grid of version names. 2023-11-14 22:13:20 UTC.
constexpr FWTime kT0 = 1700000000;

// Keeps, in order, the lines whose first start.size() characters equal start; a shorter line
// compares unequal, and an empty start matches every line.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.compare(0, start.size(), start) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// Backup

TEST(BackupPass, ArchivesNewFilesAndOnlyExtendsUnchangedOnes) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.MakeDirectory("sub");
    trees.source.WriteFile("sub/b.txt", "beta");
    trees.source.SetTimes("a.txt", kT0, kT0);
    trees.source.SetTimes("sub/b.txt", kT0, kT0);
    ArchiveRule rule;
    trees.Configure(rule);
    LogCapture log;

    // One day after the files' times, so each version name carries source time kT0 and this run as
    // its end.
    const FWTime firstRun = kT0 + kDay;
    rule.SetTimeStamp(firstRun);
    rule.ScanSource(false);
    rule.ScanArchive(false);
    ASSERT_TRUE(rule.Backup());
    EXPECT_EQ(FilesBelow(trees.archive.Root()),
              (std::vector<std::string>{VersionName("a.txt", kT0, firstRun),
                                        VersionName("sub/b.txt", kT0, firstRun)}));
    // One target record for each archived source file.
    EXPECT_EQ(rule.GetTargetFiles().size(), 2u);

    // Unchanged: neither counted nor sized, the version only moves its ValidThru.
    const FWTime secondRun = firstRun + kDay;
    rule.SetTimeStamp(secondRun);
    rule.ScanSource(false);
    rule.ScanArchive(false);
    ASSERT_TRUE(rule.Backup());
    EXPECT_EQ(FilesBelow(trees.archive.Root()),
              (std::vector<std::string>{VersionName("a.txt", kT0, secondRun),
                                        VersionName("sub/b.txt", kT0, secondRun)}));
    // Two files of a few bytes each sum to 2 kByte, so each counts at least one kByte; the second
    // pass archives nothing and counts nothing.
    EXPECT_EQ(LinesStartingWith(log.Lines(), "(Docs) backup summary"),
              (std::vector<std::string>{"(Docs) backup summary: archived 2 file(s) (total size 2 kByte)",
                                        "(Docs) backup summary: archived 0 file(s) (total size 0 kByte)"}));
    EXPECT_EQ(rule.GetErrorCount(), 0);
}

TEST(BackupPass, DetailedLoggingNamesEveryArchivedFile) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.SetTimes("a.txt", kT0, kT0);
    ArchiveRule rule;
    trees.Configure(rule);
    rule.SetTimeStamp(kT0 + kDay);
    rule.ScanSource(false);
    rule.ScanArchive(false);
    // Captured after the scans, so only the Backup's lines are checked.
    LogCapture log;
    FWGlobalLog.m_detailed = true;

    ASSERT_TRUE(rule.Backup());

    const std::vector<std::string> lines = log.Lines();
    // Three header lines, one line per archived file, then the summary.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("(Docs) Backup time stamp: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("(Docs) Source file system type is ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("(Docs) Path name codepage: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "(Docs)     archived a.txt");
    EXPECT_EQ(lines[4], "(Docs) backup summary: archived 1 file(s) (total size 1 kByte)");
}

struct LockedCase {
    const char* name;
    bool skipLocked;
    bool result;
    // Prefix of the "Cannot backup" line: empty when the locked file is only skipped, "*** " when
    // it counts as an error.
    const char* marker;
    int32_t errors;
    // Notification codes below 3000 that the pass is expected to send, in order.
    std::vector<int> errorCodes;
};

class BackupOfALockedFile : public ::testing::TestWithParam<LockedCase> {};

TEST_P(BackupOfALockedFile, IsSkippedOrFailsAndThePassGoesOn) {
    const LockedCase& item = GetParam();
    RunTrees trees;
    // Set on the profile before Configure, which hands it to the rule.
    trees.profile.SetSkipLocked(item.skipLocked);
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.WriteFile("locked.txt", "held");
    trees.source.WriteFile("z.txt", "zulu");
    for (const char* file : {"a.txt", "locked.txt", "z.txt"}) {
        trees.source.SetTimes(file, kT0, kT0);
    }
    ArchiveRule rule;
    trees.Configure(rule);
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);
    const FWTime runTime = kT0 + kDay;
    rule.SetTimeStamp(runTime);
    rule.ScanSource(false);
    rule.ScanArchive(false);
    // Locked after the scans, so only the Backup meets the lock.
    LockHolder lock(trees.source.Path("locked.txt"));
    ASSERT_TRUE(lock.Locked());
    LogCapture log;
    // Drops what the scans sent, leaving only the Backup's notifications.
    recorder.received.clear();

    EXPECT_EQ(rule.Backup(), item.result);

    // a.txt before and z.txt after the locked file are archived in both cases, so the pass goes on
    // past it.
    EXPECT_EQ(
        FilesBelow(trees.archive.Root()),
        (std::vector<std::string>{VersionName("a.txt", kT0, runTime), VersionName("z.txt", kT0, runTime)}));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"(Docs) " + std::string(item.marker) + "Cannot backup " +
                                            trees.source.Path("locked.txt") + " (file is in use and locked)",
                                        "(Docs) backup summary: archived 2 file(s) (total size 2 kByte)"}));
    EXPECT_EQ(rule.GetErrorCount(), item.errors);
    std::vector<int> errorCodes;
    for (const NotificationRecorder::Received& received : recorder.received) {
        if (received.code < 3000) {
            errorCodes.push_back(received.code);
        }
    }
    EXPECT_EQ(errorCodes, item.errorCodes);
}

// Skipping gives success with no error; without it the pass returns false with one error and one
// sharing-violation code.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupOfALockedFile,
    ::testing::Values(LockedCase{"SkipLockedOnlyLogs", true, true, "", 0, {}},
                      LockedCase{"WithoutSkipLockedItFails", false, false, "*** ", 1, {kSharingViolation}}),
    [](const ::testing::TestParamInfo<LockedCase>& info) { return std::string(info.param.name); });

TEST(BackupPass, EveryFailingFileGetsItsOwnMarkedLine) {
    RunTrees trees;
    trees.profile.SetStrict(true);
    for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
        trees.source.WriteFile(file, file);
        trees.source.SetTimes(file, kT0, kT0);
    }
    // Newer versions of a.txt and c.txt are archived already: strict refuses the older sources.
    for (const char* file : {"a.txt", "c.txt"}) {
        // Archived versions whose source time is a day newer than the sources, which strict mode
        // takes as a reason to refuse the older source.
        trees.archive.WriteFile(VersionName(file, kT0 + kDay, kT0 + 2 * kDay), "newer");
    }
    ArchiveRule rule;
    trees.Configure(rule);
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);
    const FWTime runTime = kT0 + 3 * kDay;
    rule.SetTimeStamp(runTime);
    rule.ScanSource(false);
    rule.ScanArchive(false);
    LogCapture log;

    // The refused files make the pass fail, yet it goes on to b.txt.
    EXPECT_FALSE(rule.Backup());

    const std::vector<std::string> failed =
        LinesStartingWith(log.Lines(), "(Docs) *** Cannot add backup of file ");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_NE(failed[0].find(trees.source.Path("a.txt")), std::string::npos) << failed[0];
    EXPECT_NE(failed[1].find(trees.source.Path("c.txt")), std::string::npos) << failed[1];
    EXPECT_EQ(rule.GetErrorCount(), 2);
    int refused = 0;
    for (const NotificationRecorder::Received& received : recorder.received) {
        refused += received.code == kCantAddVersion ? 1 : 0;
    }
    EXPECT_EQ(refused, 2);
    EXPECT_TRUE(trees.archive.Exists(VersionName("b.txt", kT0, runTime)));
    // Only b.txt counts as archived; refused files add nothing to the summary.
    EXPECT_EQ(LinesStartingWith(log.Lines(), "(Docs) backup summary"),
              (std::vector<std::string>{"(Docs) backup summary: archived 1 file(s) (total size 1 kByte)"}));
}

TEST(BackupPass, ACancelEndsThePassBeforeTheNextFileAndStillSumsUp) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    ArchiveRule rule;
    trees.Configure(rule);
    rule.SetTimeStamp(kT0 + kDay);
    rule.ScanSource(false);
    rule.ScanArchive(false);
    LogCapture log;
    // Set before the pass starts, so it stops before the first file, returns true and still writes
    // the summary with ", cancelled".
    ArchiveCancelFlag = true;

    EXPECT_TRUE(rule.Backup());

    EXPECT_TRUE(FilesBelow(trees.archive.Root()).empty());
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "(Docs) backup summary: archived 0 file(s) (total size 0 kByte), cancelled"}));
}

// More files than one batch names at a time: a run over three batches with and without the
// pool, one batch named while the next one syncs. The pass takes each source entry out of
// SourceFiles once its batch is named.
constexpr size_t kBatchFiles = 1000;
// Two full batches of 1000 and a third of 100.
constexpr size_t kThreeBatches = 2100;

// Batches of kBatchFiles while it lives.
class ScopedBatchFiles {
public:
    // Saves the global batch size and sets 1000; the destructor puts it back, and copying is
    // deleted so that happens only once.
    ScopedBatchFiles() : old_(ArchiveBackupBatchFiles) { ArchiveBackupBatchFiles = kBatchFiles; }
    ScopedBatchFiles(const ScopedBatchFiles&) = delete;
    ScopedBatchFiles& operator=(const ScopedBatchFiles&) = delete;
    ~ScopedBatchFiles() { ArchiveBackupBatchFiles = old_; }

private:
    // The batch size in force before this object.
    size_t old_;
};

// Names f0000.txt to f2099.txt, zero-padded so name order is number order; all dated kT0, so a
// pass a day later archives every one.
std::vector<std::string> WriteNumberedFiles(RunTrees& trees) {
    std::vector<std::string> names;
    for (size_t i = 0; i < kThreeBatches; ++i) {
        names.push_back(FWFormat("f%04d.txt", static_cast<int>(i)));
        trees.source.WriteFile(names.back(), "x");
        trees.source.SetTimes(names.back(), kT0, kT0);
    }
    return names;
}

// The rule of the trees, both scanned for a pass a day after the files' times.
void ScanForARunADayLater(const RunTrees& trees, ArchiveRule& rule) {
    // Order matters: the rule is configured and stamped before the scans that fill its source and
    // archive lists.
    trees.Configure(rule);
    rule.SetTimeStamp(kT0 + kDay);
    rule.ScanSource(false);
    rule.ScanArchive(false);
}

// Paths of the entries still left in the rule's source list.
std::vector<std::string> SourcePaths(const ArchiveRule& rule) {
    std::vector<std::string> paths;
    for (const auto& file : rule.GetSourceFiles()) {
        paths.push_back(file->GetPath());
    }
    return paths;
}

TEST(BackupPass, NamesEveryBatchAndReleasesTheSourceEntriesAsItGoes) {
    const ScopedBatchFiles batchFiles;
    // "1" runs without the pool, "4" with it; each run gets fresh trees.
    for (const char* threads : {"1", "4"}) {
        ScopedThreads scopedThreads(threads);
        RunTrees trees;
        WriteNumberedFiles(trees);
        ArchiveRule rule;
        ScanForARunADayLater(trees, rule);
        ASSERT_EQ(rule.GetSourceFiles().size(), kThreeBatches) << threads;
        LogCapture log;

        ASSERT_TRUE(rule.Backup()) << threads;

        // Empty because each source entry is taken out once its batch is named.
        EXPECT_TRUE(rule.GetSourceFiles().empty()) << threads;
        EXPECT_EQ(FilesBelow(trees.archive.Root()).size(), kThreeBatches) << threads;
        // f0000.txt sorts first among the archive's files.
        EXPECT_EQ(FilesBelow(trees.archive.Root()).front(), VersionName("f0000.txt", kT0, kT0 + kDay));
        EXPECT_EQ(rule.GetTargetFiles().size(), kThreeBatches) << threads;
        for (const auto& file : rule.GetTargetFiles()) {
            ASSERT_EQ(file->GetFileVersions().size(), 1u) << threads << " " << file->GetPath();
            EXPECT_EQ(file->GetSourceTimeStamp(), FWDateTime(kT0)) << threads << " " << file->GetPath();
        }
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                                   "(Docs) backup summary: archived 2100 file(s) (total size 2100 kByte)"}))
            << threads;
    }
}

// A mount table that puts the archive on a file system of the given type.
class ArchiveMountedAs : public FWMountSource {
public:
    // Two mount-table lines: the root on ext4, and the archive path (after FWFileRemoveSeparator)
    // as a mount point of the given type.
    ArchiveMountedAs(const std::string& archive, const std::string& type)
        : table_("27 1 8:2 / / rw - ext4 /dev/sda2 rw\n60 27 0:90 / " + FWFileRemoveSeparator(archive) +
                 " rw - " + type + " user@host: rw\n") {}
    std::string ReadTable() const override { return table_; }
    // No device counts as removable.
    bool IsRemovableDevice(unsigned, unsigned) const override { return false; }

private:
    std::string table_;
};

// Paths NoteFlush was called with, in call order; cleared before each run.
std::vector<std::string> flushedOnTheirOwn;

void NoteFlush(const std::string& path) {
    flushedOnTheirOwn.push_back(path);
}

// On sshfs a sync of the whole file system reports success and flushes nothing: every version
// is flushed on its own before it is named. On a local disk the sync does it.
TEST(BackupPass, FlushesEveryVersionOnItsOwnWhereOneSyncDoesNotReachTheFiles) {
    for (const char* threads : {"1", "4"}) {
        for (const char* type : {"ext4", "fuse.sshfs"}) {
            SCOPED_TRACE(std::string(threads) + " " + type);
            ScopedThreads scopedThreads(threads);
            RunTrees trees;
            for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
                trees.source.WriteFile(name, name);
                trees.source.SetTimes(name, kT0, kT0);
            }
            // Installed before Configure and the scans, and removed with the hook right after the
            // pass, so a failing assertion below cannot leave them set for later runs.
            FWFileSetMountSource(std::make_unique<ArchiveMountedAs>(trees.archive.Root(), type));
            flushedOnTheirOwn.clear();
            ArchiveVersionFlushHook = NoteFlush;
            ArchiveRule rule;
            trees.Configure(rule);
            rule.SetTimeStamp(kT0 + kDay);
            rule.ScanSource(false);
            rule.ScanArchive(false);
            const bool backedUp = rule.Backup();
            ArchiveVersionFlushHook = nullptr;
            FWFileSetMountSource(nullptr);

            EXPECT_TRUE(backedUp);
            const std::vector<std::string> expected = {VersionName("a.txt", kT0, kT0 + kDay),
                                                       VersionName("b.txt", kT0, kT0 + kDay),
                                                       VersionName("c.txt", kT0, kT0 + kDay)};
            EXPECT_EQ(FilesBelow(trees.archive.Root()), expected);
            // On ext4 the file-system sync covers the versions, so the hook is never called.
            if (std::string(type) == "ext4") {
                EXPECT_TRUE(flushedOnTheirOwn.empty());
            } else {
                ASSERT_EQ(flushedOnTheirOwn.size(), expected.size());
                for (size_t i = 0; i < expected.size(); ++i) {
                    // Each flush is of the version under its temporary name (archive root, which
                    // ends in a separator, plus name plus TemporarySuffix), in name order, before
                    // it is renamed.
                    EXPECT_EQ(flushedOnTheirOwn[i],
                              trees.archive.Root() + expected[i] + ArchiveFile::TemporarySuffix);
                }
            }
        }
    }
}

// Set while this file is copied.
const char* const kCancelledFile = "f1500.txt";

// Copy-chunk hook that sets the cancel flag when the copied path ends with f1500.txt; the chunk
// size argument is ignored.
void CancelAtTheFile(const std::string& sourcePath, int64_t) {
    const std::string name = kCancelledFile;
    if (sourcePath.size() >= name.size() &&
        sourcePath.compare(sourcePath.size() - name.size(), name.size(), name) == 0) {
        ArchiveCancelFlag = true;
    }
}

TEST(BackupPass, ACancelLeavesTheFilesItDidNotReachInTheSourceList) {
    const ScopedBatchFiles batchFiles;
    ScopedThreads scopedThreads("1");
    RunTrees trees;
    const std::vector<std::string> names = WriteNumberedFiles(trees);
    ArchiveRule rule;
    ScanForARunADayLater(trees, rule);
    LogCapture log;
    ArchiveCopyChunkHook = CancelAtTheFile;

    // The result is not checked; only what the cancel left behind is.
    rule.Backup();
    ArchiveCopyChunkHook = nullptr;
    // Both reset so later tests neither cancel nor call the hook.
    ArchiveCancelFlag = false;

    // The cancelled file was taken; the pass stopped before the next one.
    EXPECT_EQ(SourcePaths(rule), std::vector<std::string>(names.begin() + 1501, names.end()));
    // f0000 to f1499 were archived before the cancel.
    EXPECT_EQ(FilesBelow(trees.archive.Root()).size(), 1500u);
    // The file cut short is named in the summary, not reported as an error of its own.
    EXPECT_EQ(log.Lines().back(),
              "(Docs) backup summary: archived 1500 file(s) (total size 1500 kByte), cancelled (f1500.txt "
              "not archived)");
}

// Purge

struct PurgeCase {
    const char* name;
    // FWInteger() sets no limit on the number of versions kept.
    FWInteger purgeCount;
    // FWInteger() sets no age limit.
    FWInteger purgeDays;
    // Indexes into the three versions of the case's file, oldest first.
    std::vector<int> kept;
};

class PurgePass : public ::testing::TestWithParam<PurgeCase> {};

TEST_P(PurgePass, KeepsTheVersionsThatCountAndAgeAllow) {
    const PurgeCase& item = GetParam();
    RunTrees trees;
    // Back-dated versions of a file that has left the source; the run is 30 days after the first.
    const FWTime spans[3][2] = {
        {kT0, kT0 + kDay}, {kT0 + 2 * kDay, kT0 + 3 * kDay}, {kT0 + 4 * kDay, kT0 + 25 * kDay}};
    std::vector<std::string> names;
    trees.archive.MakeDirectory("dir");
    for (const auto& span : spans) {
        names.push_back(VersionName("dir/a.txt", span[0], span[1]));
        trees.archive.WriteFile(names.back(), "version");
    }
    ArchiveRule rule;
    trees.Configure(rule);
    rule.SetPurgeCount(item.purgeCount);
    rule.SetPurgeDays(item.purgeDays);
    rule.SetTimeStamp(kT0 + 30 * kDay);
    rule.ScanArchive(false);
    LogCapture log;

    EXPECT_TRUE(rule.Purge());

    std::vector<std::string> expected;
    for (const int index : item.kept) {
        expected.push_back(names[static_cast<size_t>(index)]);
    }
    EXPECT_EQ(FilesBelow(trees.archive.Root()), expected);
    // The summary counts the dropped versions, 3 minus those kept.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{FWFormat("(Docs) purge summary: purged %d file(s)",
                                                              static_cast<int>(3 - item.kept.size()))}));
}

// Count and days together apply both limits: count 2 would keep versions 1 and 2, and ten days
// then drop version 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PurgePass,
    ::testing::Values(PurgeCase{"NoLimitsKeepEverything", FWInteger(), FWInteger(), {0, 1, 2}},
                      PurgeCase{"CountOneKeepsTheNewest", FWInteger(1), FWInteger(), {2}},
                      PurgeCase{"CountTwoDropsTheOldest", FWInteger(2), FWInteger(), {1, 2}},
                      PurgeCase{"TenDaysDropTheVersionsEndedBeforeThem", FWInteger(), FWInteger(10), {2}},
                      PurgeCase{"FiveDaysDropEveryEndedVersion", FWInteger(), FWInteger(5), {}},
                      PurgeCase{"TheLargestDaysKeepEverything", FWInteger(), FWInteger(24855), {0, 1, 2}},
                      PurgeCase{"CountAndDaysTogether", FWInteger(2), FWInteger(10), {2}}),
    [](const ::testing::TestParamInfo<PurgeCase>& info) { return std::string(info.param.name); });

TEST(PurgePassDetail, DetailedLoggingCountsThePurgedVersionsOfEachFile) {
    RunTrees trees;
    // Three versions of a.txt spanning days 0-1, 2-3 and 4-5.
    for (FWTime day = 0; day < 6; day += 2) {
        trees.archive.WriteFile(VersionName("a.txt", kT0 + day * kDay, kT0 + (day + 1) * kDay), "version");
    }
    trees.archive.WriteFile(VersionName("b.txt", kT0, kT0 + kDay), "version");
    ArchiveRule rule;
    trees.Configure(rule);
    rule.SetPurgeCount(1);
    rule.SetTimeStamp(kT0 + 30 * kDay);
    rule.ScanArchive(false);
    LogCapture log;
    FWGlobalLog.m_detailed = true;

    EXPECT_TRUE(rule.Purge());

    // Count 1 keeps a.txt's newest and purges two; b.txt has one version, loses none and gets no
    // detail line.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"(Docs)     2 purged a.txt",
                                                     "(Docs) purge summary: purged 2 file(s)"}));
}

TEST(RuleValidation, PurgeDaysAreBoundedSoThatNoCutoffEmptiesTheArchive) {
    const struct {
        int days;
        bool valid;
    } cases[] = {{1, true}, {24855, true}, {24856, false}, {2147483647, false}, {0, false}, {-1, false}};
    RunTrees trees;
    for (const auto& item : cases) {
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SetPurgeDays(item.days);
        FWNotificationList messages;
        rule.Validate(messages);
        EXPECT_EQ(messages.empty(), item.valid) << item.days;
    }
}

// Tidying

TEST(RemoveEmptyDirectories, RemovesEmptyBranchesAndKeepsTheRootAndFilledOnes) {
    RunTrees trees;
    trees.archive.MakeDirectory("empty/deeper/deepest");
    trees.archive.MakeDirectory("filled/empty");
    trees.archive.WriteFile("filled/keep.vlf", "x");
    ArchiveRule rule;
    trees.Configure(rule);

    // An empty path runs over the whole archive from its root.
    rule.RemoveEmptyDirectories(std::string());

    EXPECT_FALSE(DirectoryExists(trees.archive.Path("empty")));
    // filled/ stays for keep.vlf while its empty child goes.
    EXPECT_FALSE(DirectoryExists(trees.archive.Path("filled/empty")));
    EXPECT_TRUE(trees.archive.Exists("filled/keep.vlf"));
    EXPECT_TRUE(DirectoryExists(trees.archive.Root()));
}

// Empty directories nested deeper than a removal goes stay, with those above them; the shallow
// ones go as ever.
TEST(RemoveEmptyDirectories, GoesNoDeeperThanARemovalOfATree) {
    RunTrees trees;
    std::string deep = "deep";
    // FWFileMaxRemovalDepth plus eight levels below "deep", deeper than a removal goes.
    for (int level = 0; level < FWFileMaxRemovalDepth + 8; ++level) {
        deep += "/d";
    }
    trees.archive.MakeDirectory(deep);
    trees.archive.MakeDirectory("shallow/empty");
    ArchiveRule rule;
    trees.Configure(rule);

    rule.RemoveEmptyDirectories(std::string());

    EXPECT_TRUE(DirectoryExists(trees.archive.Path(deep)));
    // shallow/ goes too once its only child, empty, is removed.
    EXPECT_FALSE(DirectoryExists(trees.archive.Path("shallow")));
}

TEST(RemoveLeftovers, DeletesOnlyUnfinishedVersionFiles) {
    RunTrees trees;
    trees.archive.MakeDirectory("sub");
    const std::string version = VersionName("sub/a.txt", kT0, kT0 + kDay);
    trees.archive.WriteFile(version, "done");
    trees.archive.WriteFile(version + ArchiveFile::TemporarySuffix, "partial");
    // A temporary version with no finished version beside it is removed as well.
    trees.archive.WriteFile(VersionName("b.txt", kT0, kT0) + ArchiveFile::TemporarySuffix, "partial");
    trees.archive.WriteFile("notes.tmp", "the user's");
    ArchiveRule rule;
    trees.Configure(rule);

    rule.RemoveLeftovers(std::string());

    // notes.tmp stays: it is not a version name plus TemporarySuffix; names come back sorted.
    EXPECT_EQ(FilesBelow(trees.archive.Root()), (std::vector<std::string>{"notes.tmp", version}));
}

}  // namespace
