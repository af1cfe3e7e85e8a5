// Source files that another process changes while a backup pass copies them: a truncation to a
// smaller size, and a rewrite that puts the size and the modification time back. The writer is a
// forked process; the copy's chunk hook only tells it when to start, at a different offset each
// round. Every version named holds exactly what the file held at rest at its time stamp, plain
// and zipped, on one thread and on the pool, and a later pass archives what the file holds last.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWFileSystem.h"
#include "FWTime.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// 2023-11-14 22:13:20 UTC: any write during the run moves the files' times.
constexpr FWTime kOld = 1700000000;
constexpr size_t kChunk = 100000;  // a chunk of the copy
// The bytes written. A file to truncate then grows to kLargeSize with blocks allocated (on ext4,
// where that costs no writes): freeing them makes the truncation take a while, and ext4 shows
// the new size with the old times meanwhile. It is cut to less than the copy's first chunk, so
// that the copy has read past the new end whenever the writer starts.
constexpr size_t kWrittenSize = 2 * 1024 * 1024;
constexpr size_t kLargeSize = 1024 * 1024 * 1024;
constexpr size_t kTruncatedSize = 64 * 1024;
constexpr size_t kRewriteBytes = 4096;
constexpr int kRounds = 3;
// Bounds the waits for the writer process.
constexpr auto kWriterWait = std::chrono::seconds(5);

enum class Write { Truncate, RewriteKeepingTimes };

// A forked process that changes one file when told to through a pipe, then reports through
// another that it is done.
class WriterProcess {
public:
    WriterProcess(const std::string& path, Write write, const struct stat& rest) {
        int go[2];
        int done[2];
        EXPECT_EQ(::pipe(go), 0);
        EXPECT_EQ(::pipe(done), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            ::close(done[0]);
            char byte = 0;
            if (::read(go[0], &byte, 1) == 1) {
                Change(path, write, rest);
                (void)!::write(done[1], &byte, 1);
            }
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(done[1]);
        go_ = go[1];
        done_ = done[0];
    }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;
    ~WriterProcess() {
        ::close(go_);
        ::close(done_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    void Start() {
        const char byte = 'g';
        started_ = ::write(go_, &byte, 1) == 1;
    }
    bool Started() const { return started_; }
    // True once the writer has finished its change.
    bool WaitDone() {
        char byte = 0;
        return ::read(done_, &byte, 1) == 1;
    }

private:
    // Only system calls: the parent may have threads.
    static void Change(const std::string& path, Write write, const struct stat& rest) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) {
            return;
        }
        if (write == Write::Truncate) {
            (void)!::ftruncate(fd, static_cast<off_t>(kTruncatedSize));
        } else {
            // Other bytes at the head and the tail, then the size and the modification time put
            // back to the nanosecond: only the change time tells.
            char bytes[kRewriteBytes];
            for (char& byte : bytes) {
                byte = '#';
            }
            (void)!::pwrite(fd, bytes, sizeof bytes, 0);
            (void)!::pwrite(fd, bytes, sizeof bytes, static_cast<off_t>(kWrittenSize - sizeof bytes));
            (void)!::ftruncate(fd, static_cast<off_t>(kWrittenSize));
            const struct timespec times[2] = {rest.st_atim, rest.st_mtim};
            (void)!::futimens(fd, times);
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    int go_ = -1;
    int done_ = -1;
    bool started_ = false;
};

// Where the copy of the changed file tells the writer to start, and what it waits for then.
struct Trigger {
    std::string path;
    int64_t offset = 0;
    Write write = Write::Truncate;
    WriterProcess* writer = nullptr;
    std::atomic<bool> fired{false};
};
Trigger* trigger = nullptr;

void StartWriterDuringCopy(const std::string& sourcePath, int64_t bytesRead) {
    Trigger* current = trigger;
    if (current == nullptr || sourcePath != current->path || bytesRead < current->offset ||
        current->fired.exchange(true)) {
        return;
    }
    current->writer->Start();
    if (current->write == Write::RewriteKeepingTimes) {
        // The copy goes on over the rewritten file.
        current->writer->WaitDone();
        return;
    }
    // The copy goes on once the truncation has begun: its new size shows first.
    const auto end = std::chrono::steady_clock::now() + kWriterWait;
    struct stat status {};
    while (std::chrono::steady_clock::now() < end && ::stat(sourcePath.c_str(), &status) == 0 &&
           status.st_size != static_cast<off_t>(kTruncatedSize)) {
        std::this_thread::yield();
    }
}

// Grows the file to size with zeros: allocated on ext4, a hole elsewhere (a RAM-backed /tmp
// would hold allocated zeros in memory). False on failure.
bool Grow(const std::string& path, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        return false;
    }
    const bool allocate = FWFileGetFileSystemName(path) == "EXT4";
    const bool grown = allocate ? ::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0
                                : ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return grown;
}

struct WriterCase {
    const char* name;
    Write write;
    bool zipped;
    const char* threads;
};

void PrintTo(const WriterCase& writerCase, std::ostream* out) {
    *out << writerCase.name;
}

const WriterCase WriterCases[] = {
    {"TruncatedPlainOneThread", Write::Truncate, false, "1"},
    {"TruncatedPlainPool", Write::Truncate, false, "4"},
    {"TruncatedZippedOneThread", Write::Truncate, true, "1"},
    {"TruncatedZippedPool", Write::Truncate, true, "4"},
    {"RewrittenPlainOneThread", Write::RewriteKeepingTimes, false, "1"},
    {"RewrittenZippedPool", Write::RewriteKeepingTimes, true, "4"},
};

class ConcurrentWriter : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override {
        ArchiveYieldCallback = nullptr;
        ArchiveCopyChunkHook = StartWriterDuringCopy;
    }
    void TearDown() override {
        trigger = nullptr;
        ArchiveCopyChunkHook = nullptr;
    }

    // One backup pass at runTime over the trees.
    static bool Pass(RunTrees& trees, FWTime runTime, ArchiveRule& rule) {
        const ScopedEnvironment threads("VELSUM_THREADS", std::string(GetParam().threads));
        trees.Configure(rule);
        rule.SetZipped(GetParam().zipped);
        rule.SetTimeStamp(runTime);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        return rule.Backup();
    }

    static std::string Restored(RunTrees& trees, const ArchiveFile& record,
                                const ArchiveFileVersion& version) {
        TempTree out;
        ArchiveFile one;
        one.SetPath(record.GetPath());
        one.AddVersion(
            std::unique_ptr<ArchiveFileVersion>(static_cast<ArchiveFileVersion*>(version.Clone().release())));
        one.Restore(out.Root(), trees.archive.Root(), 0, FWFileTimeType::GMT, true, true, false, true);
        return out.Read(record.GetPath());
    }
};

// The states the file rests in are the content before the writer, under the old time stamp,
// and after it, under the time stamp it has then. Nothing else may carry a version's name.
TEST_P(ConcurrentWriter, NamesOnlyVersionsOfContentTheFileHeldAtRest) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunTrees trees;
        for (const char* name : {"a.bin", "z.bin"}) {
            trees.source.WriteFile(name, Pattern(kChunk, name[0]));
            trees.source.SetTimes(name, kOld, kOld);
        }
        const std::string written = Pattern(kWrittenSize, 'm' + round);
        trees.source.WriteFile("m.bin", written);
        const std::string path = trees.source.Path("m.bin");
        const size_t size = GetParam().write == Write::Truncate ? kLargeSize : kWrittenSize;
        ASSERT_TRUE(Grow(path, size));
        trees.source.SetTimes("m.bin", kOld, kOld);
        // The content at rest before the writer: the bytes written, then zeros.
        const auto isBefore = [&](const std::string& held) {
            return held.size() == size && held.compare(0, written.size(), written) == 0 &&
                   held.find_first_not_of('\0', written.size()) == std::string::npos;
        };
        struct stat rest {};
        ASSERT_EQ(::stat(path.c_str(), &rest), 0);

        // Forked before the pass starts its threads.
        WriterProcess writer(path, GetParam().write, rest);
        Trigger at;
        at.path = path;
        at.write = GetParam().write;
        at.writer = &writer;
        // Spread over the bytes written, from the first chunk on.
        at.offset = static_cast<int64_t>(kChunk + round * (kWrittenSize - kChunk) / kRounds);
        trigger = &at;

        const FWTime runTime = ArchiveFile::SourceTimeStamp(FWTimeNowMs() / 1000);
        {
            ArchiveRule rule;
            Pass(trees, runTime, rule);  // may fail the file as one that kept changing
            ASSERT_TRUE(writer.Started());
            trigger = nullptr;
            if (GetParam().write == Write::Truncate) {
                ASSERT_TRUE(writer.WaitDone());
            }
            const std::string after = trees.source.Read("m.bin");
            struct stat now {};
            ASSERT_EQ(::stat(path.c_str(), &now), 0);
            const FWTime afterStamp = ArchiveFile::SourceTimeStamp(now.st_mtim.tv_sec);
            const ArchiveFile* record = TargetFileAt(rule, "m.bin");
            ASSERT_NE(record, nullptr);
            for (const auto& version : record->GetFileVersions()) {
                const FWTime stamp = version->GetTimeStamp().ValueOr(0);
                const std::string held = Restored(trees, *record, *version);
                if (isBefore(held)) {
                    EXPECT_EQ(stamp, kOld);
                } else {
                    EXPECT_TRUE(held == after) << "a version of " << held.size() << " bytes";
                    EXPECT_EQ(stamp, afterStamp);
                }
            }
        }

        // At rest now: the next pass holds what the file holds.
        ArchiveRule next;
        EXPECT_TRUE(Pass(trees, runTime + 10, next));
        const ArchiveFile* record = TargetFileAt(next, "m.bin");
        ASSERT_NE(record, nullptr);
        ASSERT_FALSE(record->GetFileVersions().empty());
        EXPECT_TRUE(Restored(trees, *record, *record->GetNewestVersion()) == trees.source.Read("m.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConcurrentWriter, ::testing::ValuesIn(WriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

}  // namespace
