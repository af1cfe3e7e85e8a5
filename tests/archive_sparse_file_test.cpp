// Sparse source files: a plain version keeps the source's holes, and so does a file restored from
// it, also when the file grows by a hole while it is copied; a zipped version holds the zeros
// compressed, the same zip as of the file written dense. Every version holds the source's bytes
// and size, verified or not, and neither form reads a hole.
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

// The run's counter of that key; 0 when nothing was counted.
int64_t ArchiveRunCounterValue(const char* key) {
    for (int i = 0; i < ArchiveRunCounters.GetCount(); ++i) {
        if (ArchiveRunCounters.GetKey(i) == key) {
            return ArchiveRunCounters[i];
        }
    }
    return 0;
}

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
    // Both forms book on the limiter what they read: the data, not the holes (a zip gets them as
    // zeros unread); so does the comparison with the source.
    const int64_t data = static_cast<int64_t>(c.dataAt.size() * TempTree::SparseBlock);
    {
        const CountedBookings bookings;
        ASSERT_TRUE(trees.BackupPass(rule, kOld + 86400));
        // With the entry the scan books for the file.
        EXPECT_EQ(bookings.Booked(), data + (c.verify ? data : 0) + ArchiveEntryBookingBytes);
        EXPECT_EQ(ArchiveRunCounterValue(ArchiveKeyVerifyCount), c.verify ? 1 : 0);
    }

    const std::string content = trees.source.Read("s.bin");
    const int64_t sourceBytes = trees.source.DiskBytes("s.bin");
    const std::string version = OnlyVersion(trees);
    if (c.zipped) {
        // The deflater got the bytes that the same content written dense gives it.
        RunTrees dense;
        dense.profile.SetVerify(c.verify);
        dense.source.WriteFile("s.bin", content);
        dense.source.SetTimes("s.bin", kOld, kOld);
        ArchiveRule denseRule;
        denseRule.SetZipped(true);
        ASSERT_TRUE(dense.BackupPass(denseRule, kOld + 86400));
        EXPECT_TRUE(trees.archive.Read(version) == dense.archive.Read(OnlyVersion(dense)));
    } else {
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
    {"OnlyAHoleVerified", 16 * kMiB, {}, false, true},
    {"LongHoleThenDataThenAHoleZipped", 72 * kMiB, {64 * kMiB}, true, false},
    {"OnlyAHoleZipped", 16 * kMiB, {}, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SparseSource, ::testing::ValuesIn(SparseCases),
                         [](const ::testing::TestParamInfo<SparseCase>& info) { return info.param.name; });

// What a verified run costs under an I/O limit for a file of 4 GiB of holes around a few blocks
// (one that another account may leave in the source): its data, read by the copy and read again
// by the comparison, never its holes.
TEST(SparseSourceUnderALimit, AVerifiedRunBooksOnlyTheDataOfAFileOfFourGiB) {
    constexpr int64_t kSize = 4096 * kMiB;
    const std::vector<int64_t> dataAt = {0, 1024 * kMiB, kSize - 4096};
    RunTrees trees;
    trees.profile.SetVerify(true);
    trees.source.WriteSparseFile("big.bin", kSize, dataAt);
    trees.source.SetTimes("big.bin", kOld, kOld);
    ArchiveRule rule;
    const CountedBookings bookings;

    ASSERT_TRUE(trees.BackupPass(rule, kOld + 86400));

    const int64_t data = static_cast<int64_t>(dataAt.size() * TempTree::SparseBlock);
    EXPECT_EQ(bookings.Booked(), 2 * data + ArchiveEntryBookingBytes);
    EXPECT_EQ(ArchiveRunCounterValue(ArchiveKeyVerifyCount), 1);
    const std::string version = OnlyVersion(trees);
    EXPECT_EQ(trees.archive.Stat(version).st_size, kSize);
    EXPECT_LE(trees.archive.DiskBytes(version), trees.source.DiskBytes("big.bin"));
}

// A cancel while a zipped copy hands a long hole to the deflater: the copy ends there, having read
// only the data before the hole, and leaves nothing in the archive.
constexpr int64_t kCancelAt = 32 * kMiB;
std::atomic<int64_t> cancelledAt{0};

void CancelInTheHole(const std::string&, int64_t bytesPassed) {
    int64_t none = 0;
    if (bytesPassed >= kCancelAt && cancelledAt.compare_exchange_strong(none, bytesPassed)) {
        ArchiveCancelFlag = true;
    }
}

class CancelledZippedCopy : public ::testing::Test {
protected:
    void SetUp() override {
        cancelledAt = 0;
        ArchiveCopyChunkHook = CancelInTheHole;
    }
    void TearDown() override {
        ArchiveCopyChunkHook = nullptr;
        ArchiveCancelFlag = false;
    }
};

TEST_F(CancelledZippedCopy, InAHoleLeavesNoVersionAndHasReadOnlyTheDataBeforeIt) {
    RunTrees trees;
    trees.source.WriteSparseFile("s.bin", 72 * kMiB, {0, 64 * kMiB});
    trees.source.SetTimes("s.bin", kOld, kOld);
    ArchiveRule rule;
    rule.SetZipped(true);
    const CountedBookings bookings;

    EXPECT_FALSE(trees.BackupPass(rule, kOld + 86400));

    EXPECT_GE(cancelledAt.load(), kCancelAt);
    EXPECT_LT(cancelledAt.load(), 64 * kMiB);
    EXPECT_EQ(bookings.Booked(), static_cast<int64_t>(TempTree::SparseBlock) + ArchiveEntryBookingBytes);
    EXPECT_EQ(FilesBelow(trees.archive.Root()), std::vector<std::string>());
}

// A hole reads as zeros. Where one file has a hole and the other holds data, they differ unless
// that data is zeros; where both have holes nothing is read. A zipped version is inflated whole:
// only the source's holes are skipped. The comparison books what it reads of the source and,
// where only the version holds data, of the version.
struct Block {
    int64_t offset;
    char fill;
};

struct HoleCase {
    const char* name;
    std::vector<Block> source;
    std::vector<Block> version;
    bool zipped;
    bool matches;
    int64_t booked;  // when they match
};

void PrintTo(const HoleCase& holeCase, std::ostream* out) {
    *out << holeCase.name;
}

constexpr int64_t kHoleFileSize = 16 * kMiB;
constexpr int64_t kBlock = static_cast<int64_t>(TempTree::SparseBlock);

// A file of kHoleFileSize bytes, holes but for the blocks written.
void WriteBlocks(const std::string& path, const std::vector<Block>& blocks) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(kHoleFileSize)), 0);
    for (const Block& block : blocks) {
        const std::string bytes(TempTree::SparseBlock, block.fill);
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(block.offset)),
                  static_cast<ssize_t>(bytes.size()));
    }
    EXPECT_EQ(::close(fd), 0);
}

std::string ContentOf(const std::vector<Block>& blocks) {
    std::string content(static_cast<size_t>(kHoleFileSize), '\0');
    for (const Block& block : blocks) {
        content.replace(static_cast<size_t>(block.offset), TempTree::SparseBlock, TempTree::SparseBlock,
                        block.fill);
    }
    return content;
}

class HolesAgainstData : public ::testing::TestWithParam<HoleCase> {};

TEST_P(HolesAgainstData, DifferOnlyWhereTheDataIsNotZeros) {
    const HoleCase& c = GetParam();
    TempTree tree;
    WriteBlocks(tree.Path("source"), c.source);
    if (c.zipped) {
        WriteHandMadeZip(tree.Path("version"), {{"source", ContentOf(c.version)}});
    } else {
        WriteBlocks(tree.Path("version"), c.version);
    }
    ArchiveRunCounters.Clear();
    const CountedBookings bookings;
    try {
        ArchiveFile::Verify(tree.Path("source"), tree.Path("version"), c.zipped);
        EXPECT_TRUE(c.matches) << "no difference found";
        EXPECT_EQ(bookings.Booked(), c.booked);
        EXPECT_EQ(ArchiveRunCounterValue(ArchiveKeyVerifyCount), 1);
    } catch (const FWEVerifyFailed& e) {
        EXPECT_FALSE(c.matches) << e.GetText();
        EXPECT_EQ(e.GetText(), "Verify failed: " + tree.Path("source"));
        EXPECT_EQ(ArchiveRunCounterValue(ArchiveKeyVerifyCount), 0);
    }
}

const HoleCase HoleCases[] = {
    {"PlainSameHoles", {{0, 'd'}, {8 * kMiB, 'd'}}, {{0, 'd'}, {8 * kMiB, 'd'}}, false, true, 2 * kBlock},
    {"PlainDataInTheSourceWhereTheVersionHasAHole", {{0, 'd'}, {8 * kMiB, 'd'}}, {{0, 'd'}}, false, false, 0},
    {"PlainDataInTheVersionWhereTheSourceHasAHole", {{0, 'd'}}, {{0, 'd'}, {8 * kMiB, 'd'}}, false, false, 0},
    {"PlainDataAtTheEndOnlyInTheVersion", {}, {{kHoleFileSize - kBlock, 'd'}}, false, false, 0},
    {"PlainZerosWrittenWhereTheVersionHasAHole",
     {{0, 'd'}, {8 * kMiB, '\0'}},
     {{0, 'd'}},
     false,
     true,
     2 * kBlock},
    {"PlainZerosWrittenWhereTheSourceHasAHole",
     {{0, 'd'}},
     {{0, 'd'}, {8 * kMiB, '\0'}},
     false,
     true,
     2 * kBlock},
    {"ZippedSameContent", {{8 * kMiB, 'd'}}, {{8 * kMiB, 'd'}}, true, true, kBlock},
    {"ZippedDataInTheSourceWhereTheEntryHasZeros", {{8 * kMiB, 'd'}}, {}, true, false, 0},
    {"ZippedDataInTheEntryWhereTheSourceHasAHole", {}, {{8 * kMiB, 'd'}}, true, false, 0},
    {"ZippedZerosWrittenInTheSource", {{8 * kMiB, '\0'}}, {}, true, true, kBlock},
};

INSTANTIATE_TEST_SUITE_P(Cases, HolesAgainstData, ::testing::ValuesIn(HoleCases),
                         [](const ::testing::TestParamInfo<HoleCase>& info) { return info.param.name; });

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
