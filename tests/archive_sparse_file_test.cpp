// Sparse source files: a plain version keeps the source's holes, and so does a file restored from
// it, also when the file grows by a hole while it is copied; a zipped version holds the zeros
// compressed. Every version holds the source's bytes and size, verified or not.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWLimiter.h"
#include "FWTime.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

constexpr FWTime kOld = 1700000000;
constexpr int64_t kMiB = 1 << 20;

// A limiter that never sleeps, whose balance is the bytes booked, for the scope.
class CountedBookings {
public:
    CountedBookings() {
        ArchiveIOLimiter = std::make_unique<FWLimiter>(
            UINT32_MAX, 1, [] { return int64_t{0}; }, [](int64_t) {});
    }
    CountedBookings(const CountedBookings&) = delete;
    CountedBookings& operator=(const CountedBookings&) = delete;
    ~CountedBookings() { ArchiveIOLimiter.reset(); }
    int64_t Booked() const { return ArchiveIOLimiter->GetBalance(); }
};

// The only version file of the archive.
std::string OnlyVersion(const RunTrees& trees) {
    const std::vector<std::string> files = FilesBelow(trees.archive.Root());
    EXPECT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    return files.empty() ? std::string() : files.front();
}

// The file's newest version restored into out, as a restore to another folder writes it.
void RestoreInto(const TempTree& out, const RunTrees& trees, const ArchiveFile& record) {
    ArchiveFile copy(record);
    EXPECT_TRUE(
        copy.Restore(out.Root(), trees.archive.Root(), 0, FWFileTimeType::GMT, true, true, false, true));
}

struct SparseCase {
    const char* name;
    int64_t size;
    std::vector<int64_t> dataAt;
    bool zipped;
    bool verify;
};

void PrintTo(const SparseCase& sparseCase, std::ostream* out) {
    *out << sparseCase.name;
}

class SparseSource : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseSource, KeepsItsHolesInAPlainVersionAndInTheFileRestoredFromIt) {
    const SparseCase& c = GetParam();
    RunTrees trees;
    trees.profile.SetVerify(c.verify);
    trees.source.WriteSparseFile("s.bin", c.size, c.dataAt);
    trees.source.SetTimes("s.bin", kOld, kOld);
    ArchiveRule rule;
    rule.SetZipped(c.zipped);
    // A plain copy books on the limiter what it reads: the data, not the holes it skips.
    const int64_t data = static_cast<int64_t>(c.dataAt.size() * TempTree::SparseBlock);
    {
        const CountedBookings bookings;
        ASSERT_TRUE(trees.BackupPass(rule, kOld + 86400));
        if (!c.zipped && !c.verify) {
            // With the entry the scan books for the file.
            EXPECT_EQ(bookings.Booked(), data + ArchiveEntryBookingBytes);
        }
    }

    const std::string content = trees.source.Read("s.bin");
    const int64_t sourceBytes = trees.source.DiskBytes("s.bin");
    const std::string version = OnlyVersion(trees);
    if (!c.zipped) {
        EXPECT_EQ(trees.archive.Stat(version).st_size, c.size);
        EXPECT_TRUE(trees.archive.Read(version) == content);
        EXPECT_LE(trees.archive.DiskBytes(version), sourceBytes);
    }
    const ArchiveFile* record = TargetFileAt(rule, "s.bin");
    ASSERT_NE(record, nullptr);
    TempTree out;
    {
        const CountedBookings bookings;
        RestoreInto(out, trees, *record);
        if (!c.zipped) {
            EXPECT_EQ(bookings.Booked(), data);
        }
    }
    EXPECT_EQ(out.Stat("s.bin").st_size, c.size);
    EXPECT_TRUE(out.Read("s.bin") == content);
    if (!c.zipped) {
        EXPECT_LE(out.DiskBytes("s.bin"), sourceBytes);
    }
}

const SparseCase SparseCases[] = {
    {"HolesBetweenAndAfterDataPlain", 16 * kMiB, {0, 8 * kMiB}, false, false},
    {"HolesBetweenAndAfterDataVerified", 16 * kMiB, {0, 8 * kMiB}, false, true},
    {"HoleAtTheStartVerified", 8 * kMiB + 4096, {8 * kMiB}, false, true},
    {"OnlyAHolePlain", 16 * kMiB, {}, false, false},
    {"HolesBetweenAndAfterDataZippedVerified", 16 * kMiB, {0, 8 * kMiB}, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SparseSource, ::testing::ValuesIn(SparseCases),
                         [](const ::testing::TestParamInfo<SparseCase>& info) { return info.param.name; });

// The source grows by a hole from its first chunk on, once: the size the copy opened no longer
// holds all of it.
constexpr int64_t kScannedSize = 350000;
constexpr int64_t kGrownSize = 32 * kMiB;
std::string growingPath;
std::atomic<int> grown{0};

void GrowByAHole(const std::string& sourcePath, int64_t bytesRead) {
    if (sourcePath != growingPath || bytesRead != 100000 || grown.exchange(1) != 0) {
        return;
    }
    const int fd = ::open(sourcePath.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << sourcePath;
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(kGrownSize)), 0);
    ::close(fd);
}

class GrowingSparseSource : public ::testing::Test {
protected:
    void SetUp() override {
        growingPath = trees_.source.Path("g.bin");
        grown = 0;
        ArchiveCopyChunkHook = GrowByAHole;
    }
    void TearDown() override { ArchiveCopyChunkHook = nullptr; }

    RunTrees trees_;
};

// The copy that sees it grow is tried again at its new size, whose hole is not written.
TEST_F(GrowingSparseSource, IsTriedAgainWithoutWritingItsHole) {
    trees_.profile.SetVerify(true);
    trees_.source.WriteFile("g.bin", std::string(static_cast<size_t>(kScannedSize), 'g'));
    trees_.source.SetTimes("g.bin", kOld, kOld);
    ArchiveRule rule;
    ASSERT_TRUE(trees_.BackupPass(rule, ArchiveFile::SourceTimeStamp(FWTimeNowMs() / 1000)));
    EXPECT_EQ(grown, 1);

    const std::string version = OnlyVersion(trees_);
    EXPECT_EQ(trees_.archive.Stat(version).st_size, kGrownSize);
    EXPECT_LE(trees_.archive.DiskBytes(version), trees_.source.DiskBytes("g.bin"));
    EXPECT_TRUE(trees_.archive.Read(version) == trees_.source.Read("g.bin"));
}

}  // namespace
