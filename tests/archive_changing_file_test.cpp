// Source files that change while a backup pass copies them, changed deterministically from the
// copy's own chunk hook: the pass keeps either no new version or a byte-exact one under the time
// stamp of the content it holds, plain and zipped, on one thread and on the pool.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWTime.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// 2023-11-14 22:13:20 UTC: the source's files are dated long before the run, so that any write
// during the run moves their modification time.
constexpr FWTime kOld = 1700000000;
constexpr size_t kSize = 350000;  // four chunks of the copy

enum class Change { Rewrite, Append, Truncate };

// What the hook does to one source file: the change, how often (after the first chunk of as
// many copies), and how often it did it.
struct Plan {
    std::string path;
    Change change = Change::Rewrite;
    int times = 1;
    std::atomic<int> done{0};
};
Plan* plan = nullptr;

void Apply(const std::string& path, Change change, int round) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    switch (change) {
        case Change::Rewrite: {
            // Same size, other bytes at the start and beyond the chunk already read.
            const std::string bytes(16, static_cast<char>('A' + round % 26));
            EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
            EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 200000), static_cast<ssize_t>(bytes.size()));
            // Rewrites within one tick of the file system's clock would share a modification
            // time: each is dated apart, as rewrites a moment apart are.
            const FWTime dated = kOld + 1000 + 2 * round;
            const struct timespec times[2] = {{dated, 0}, {dated, 0}};
            EXPECT_EQ(::futimens(fd, times), 0);
            break;
        }
        case Change::Append: {
            const std::string bytes(5000, 'z');
            EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(kSize + round * 5000)),
                      static_cast<ssize_t>(bytes.size()));
            break;
        }
        case Change::Truncate:
            EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(150000 - round * 1000)), 0);
            break;
    }
    ::close(fd);
}

void ChangeDuringCopy(const std::string& sourcePath, int64_t bytesRead) {
    Plan* current = plan;
    if (current == nullptr || sourcePath != current->path || bytesRead < 100000) {
        return;
    }
    // Once per copy: the first chunk of each copy reads 100000 bytes.
    if (bytesRead != 100000 || current->done >= current->times) {
        return;
    }
    Apply(sourcePath, current->change, current->done++);
}

struct ChangeCase {
    const char* name;
    Change change;
    bool zipped;
    const char* threads;
};

void PrintTo(const ChangeCase& changeCase, std::ostream* out) {
    *out << changeCase.name;
}

const ChangeCase ChangeCases[] = {
    {"RewrittenPlainOneThread", Change::Rewrite, false, "1"},
    {"RewrittenZippedPool", Change::Rewrite, true, "4"},
    {"RewrittenPlainPool", Change::Rewrite, false, "4"},
    {"AppendedPlainOneThread", Change::Append, false, "1"},
    {"AppendedZippedOneThread", Change::Append, true, "1"},
    {"AppendedZippedPool", Change::Append, true, "4"},
    {"TruncatedPlainPool", Change::Truncate, false, "4"},
    {"TruncatedZippedOneThread", Change::Truncate, true, "1"},
    {"TruncatedZippedPool", Change::Truncate, true, "4"},
};

class ChangingFile : public ::testing::TestWithParam<ChangeCase> {
protected:
    void SetUp() override {
        ArchiveYieldCallback = nullptr;
        ArchiveCopyChunkHook = ChangeDuringCopy;
        // Neighbours on both sides, so that the pool has other files to write meanwhile.
        for (const char* name : {"a.bin", "m.bin", "z.bin"}) {
            trees_.source.WriteFile(name, Pattern(kSize, name[0]));
            trees_.source.SetTimes(name, kOld, kOld);
        }
        plan_.path = trees_.source.Path("m.bin");
        plan_.change = GetParam().change;
        plan = &plan_;
    }
    void TearDown() override {
        plan = nullptr;
        ArchiveCopyChunkHook = nullptr;
    }

    // One backup pass at runTime; the rule of the pass stays for inspection.
    bool Pass(ArchiveRule& rule, FWTime runTime) {
        const ScopedEnvironment threads("VELSUM_THREADS", std::string(GetParam().threads));
        trees_.Configure(rule);
        rule.SetZipped(GetParam().zipped);
        rule.SetTimeStamp(runTime);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        return rule.Backup();
    }

    // The file's time stamp as a version of its present content carries it.
    FWTime SourceTimeStampNow(const std::string& name) const {
        struct stat status {};
        EXPECT_EQ(::stat(trees_.source.Path(name).c_str(), &status), 0);
        return ArchiveFile::SourceTimeStamp(status.st_mtim.tv_sec);
    }

    // The file's versions in the pass's record are restored to compare their bytes.
    std::string Restored(const ArchiveFile& record) {
        TempTree out;
        ArchiveFile copy(record);
        copy.Restore(out.Root(), trees_.archive.Root(), 0, FWFileTimeType::GMT, true, true, false, true);
        return out.Read(record.GetPath());
    }

    RunTrees trees_;
    Plan plan_;
};

TEST_P(ChangingFile, GivesAByteExactVersionUnderItsOwnTimeStamp) {
    const FWTime runTime = ArchiveFile::SourceTimeStamp(FWTimeNowMs() / 1000);
    ArchiveRule rule;
    EXPECT_TRUE(Pass(rule, runTime));
    EXPECT_EQ(plan_.done, 1);

    const std::string content = trees_.source.Read("m.bin");
    const ArchiveFile* record = TargetFileAt(rule, "m.bin");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetFileVersions().size(), 1u);
    EXPECT_EQ(record->GetFileVersions().front()->GetTimeStamp(), FWDateTime(SourceTimeStampNow("m.bin")));
    EXPECT_TRUE(Restored(*record) == content);
    for (const char* other : {"a.bin", "z.bin"}) {
        const ArchiveFile* neighbour = TargetFileAt(rule, other);
        ASSERT_NE(neighbour, nullptr);
        EXPECT_EQ(neighbour->GetFileVersions().front()->GetTimeStamp(), FWDateTime(kOld)) << other;
    }
    EXPECT_TRUE(FilesBelow(trees_.archive.Root()).size() == 3u);
}

// It changes at every copy: the pass fails the file with a line that says why, keeps no version
// and no temporary; the next pass, with the file at rest, archives it.
TEST_P(ChangingFile, ThatKeepsChangingFailsAndTheNextPassTakesIt) {
    plan_.times = INT_MAX;
    LogCapture log;
    const FWTime runTime = ArchiveFile::SourceTimeStamp(FWTimeNowMs() / 1000);
    {
        ArchiveRule rule;
        EXPECT_FALSE(Pass(rule, runTime));
        EXPECT_EQ(plan_.done, 3);
        const ArchiveFile* record = TargetFileAt(rule, "m.bin");
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->GetFileVersions().empty());
    }
    bool said = false;
    for (const std::string& line : log.Lines()) {
        said = said || (line.find(trees_.source.Path("m.bin")) != std::string::npos &&
                        line.find("the file changed while it was being copied") != std::string::npos);
    }
    EXPECT_TRUE(said);
    const std::vector<std::string> files = FilesBelow(trees_.archive.Root());
    EXPECT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        EXPECT_EQ(file.find("m.bin"), std::string::npos) << file;
    }

    plan = nullptr;
    ArchiveRule next;
    EXPECT_TRUE(Pass(next, runTime + 10));
    const ArchiveFile* record = TargetFileAt(next, "m.bin");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetFileVersions().size(), 1u);
    EXPECT_EQ(record->GetFileVersions().front()->GetTimeStamp(), FWDateTime(SourceTimeStampNow("m.bin")));
    EXPECT_TRUE(Restored(*record) == trees_.source.Read("m.bin"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangingFile, ::testing::ValuesIn(ChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// The source holds a.txt with content, dated kOld; rule has scanned both trees for a run 100
// days later.
void ScanOneFileForALaterRun(RunTrees& trees, ArchiveRule& rule, const std::string& content) {
    trees.source.WriteFile("a.txt", content);
    trees.source.SetTimes("a.txt", kOld, kOld);
    trees.Configure(rule);
    rule.SetTimeStamp(kOld + 100 * 86400);
    rule.ScanSource(false);
    rule.ScanArchive(false);
}

// Changed after the scan and before its copy: the copy sees another file than the scan did and
// names the version with the time stamp of what it holds, never the scan's.
TEST(ChangedAfterTheScan, IsArchivedUnderTheTimeStampOfItsNewContent) {
    RunTrees trees;
    ArchiveRule rule;
    ScanOneFileForALaterRun(trees, rule, "as scanned");
    // New content, dated a day later than the scan saw.
    trees.source.WriteFile("a.txt", "changed after the scan, longer");
    trees.source.SetTimes("a.txt", kOld + 86400, kOld + 86400);
    ASSERT_TRUE(rule.Backup());

    const std::vector<std::string> files = FilesBelow(trees.archive.Root());
    const std::string expected = VersionName("a.txt", kOld + 86400, kOld + 100 * 86400);
    EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end());
    EXPECT_EQ(trees.archive.Read(expected), "changed after the scan, longer");
    EXPECT_EQ(std::find(files.begin(), files.end(), VersionName("a.txt", kOld, kOld + 100 * 86400)), files.end());
}

// Only its status changed after the scan (a new mode moves the change time alone): the copy
// takes the file as it is, under the same time stamp, with the new mode.
TEST(ChangedAfterTheScan, OnlyInItsModeIsArchivedUnderItsTimeStamp) {
    RunTrees trees;
    ArchiveRule rule;
    ScanOneFileForALaterRun(trees, rule, "same content");
    ASSERT_EQ(::chmod(trees.source.Path("a.txt").c_str(), 0600), 0);
    ASSERT_TRUE(rule.Backup());

    const std::string expected = VersionName("a.txt", kOld, kOld + 100 * 86400);
    EXPECT_EQ(FilesBelow(trees.archive.Root()), std::vector<std::string>{expected});
    EXPECT_EQ(trees.archive.Read(expected), "same content");
    struct stat status {};
    ASSERT_EQ(::stat(trees.archive.Path(expected).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A version copied in its own two-second slot (its run began no later than its time stamp) may
// miss a write later in that slot, which keeps the time stamp: the version file's change time,
// before the rewrite's, tells a later run to copy the file once more. Both copies stay, each the
// content of the runs that found it; the newer one is then only renamed.
TEST(RewrittenWithinTheSameSlot, IsCopiedAgainByALaterRunAndBothCopiesStay) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "first content");
    trees.source.SetTimes("a.txt", kOld, kOld);
    const auto pass = [&trees](FWTime runTime) {
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SetTimeStamp(runTime);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        EXPECT_TRUE(rule.Backup());
        EXPECT_TRUE(rule.Purge());
    };
    pass(kOld);
    const std::string first = VersionName("a.txt", kOld, kOld);
    EXPECT_EQ(FilesBelow(trees.archive.Root()), std::vector<std::string>{first});
    // Rewritten in the same slot: the time stamp stays. Written again until its change time is
    // past the version file's (a file system's clock ticks in steps), a bounded while.
    struct stat version {};
    ASSERT_EQ(::stat(trees.archive.Path(first).c_str(), &version), 0);
    struct stat source {};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        trees.source.WriteFile("a.txt", "second content");
        trees.source.SetTimes("a.txt", kOld + 1, kOld + 1);
        ASSERT_EQ(::stat(trees.source.Path("a.txt").c_str(), &source), 0);
        if (source.st_ctim.tv_sec > version.st_ctim.tv_sec + 2 ||
            (source.st_ctim.tv_sec >= version.st_ctim.tv_sec &&
             source.st_ctim.tv_nsec - version.st_ctim.tv_nsec +
                     (source.st_ctim.tv_sec - version.st_ctim.tv_sec) * 1000000000LL >=
                 1000000)) {
            break;
        }
        ::usleep(5000);
    }
    pass(kOld + 10);
    const std::string copied = VersionName("a.txt", kOld, kOld + 10);
    EXPECT_EQ(FilesBelow(trees.archive.Root()), (std::vector<std::string>{first, copied}));
    EXPECT_EQ(trees.archive.Read(first), "first content");
    EXPECT_EQ(trees.archive.Read(copied), "second content");
    // Settled now: a later run only renames the newer copy.
    pass(kOld + 20);
    const std::string renamed = VersionName("a.txt", kOld, kOld + 20);
    EXPECT_EQ(FilesBelow(trees.archive.Root()), (std::vector<std::string>{first, renamed}));
    EXPECT_EQ(trees.archive.Read(renamed), "second content");
}

}  // namespace
