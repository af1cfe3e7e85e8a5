// A file rewritten in place with its size, its modification time staying in the two-second slot
// of its version: real runs of a plain and of a zipped archive back it up again, the run after
// copies nothing, and the program's own restore ("Velsum --restore") gives what each run found.
// A version whose kept time is cut to whole or even seconds (an archive of an earlier version,
// or one on a file system that keeps no finer times) costs no copy of an unchanged file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveRule.h"
#include "archive_file_fixture.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

const std::string kProgram = VELSUM_PROGRAM;
// 2023-11-14 22:13:20 UTC, an even second: the start of the slot of every version here.
constexpr int64_t kT0 = 1700000000;
constexpr int64_t kMillisecond = 1000000;
constexpr int64_t kSecond = 1000000000;
constexpr size_t kSize = 65536;

// Where in the slot the first content and its rewrite are dated (nanoseconds after kT0).
struct Placement {
    const char* path;
    int64_t first;
    int64_t second;
};
const Placement kPlacements[] = {
    {"slot-0-then-1.bin", 0, kSecond},
    {"slot-0.2-then-1.5.bin", 200 * kMillisecond, 1500 * kMillisecond},
    {"slot-1-then-1.9.bin", kSecond, 1900 * kMillisecond},
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * kSecond + time.tv_nsec;
}

struct timespec TimeAfterT0(int64_t offset) {
    return {static_cast<time_t>(kT0 + offset / kSecond), static_cast<long>(offset % kSecond)};
}

// Writes the bytes over the file's own (no truncation, one inode) and dates it.
void RewriteInPlace(const std::string& path, char byte, int64_t offset) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    const std::string bytes(kSize, byte);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    const struct timespec times[2] = {TimeAfterT0(offset), TimeAfterT0(offset)};
    EXPECT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

struct timespec ChangeTime(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ctim;
}

// The runs and restores of one archive of the source, plain or zipped.
class SameSlot : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        archive_ = trees_.archive.Root();
        Configure();
        home_.MakeDirectory("tmp");
        for (const Placement& placement : kPlacements) {
            RewriteInPlace(trees_.source.Path(placement.path), 'A', placement.first);
        }
    }

    // The archive's rule file in archive_: the source, plain or zipped.
    void Configure() const {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetTargetDirectory(archive_);
        rule.SetZipped(GetParam());
        rule.SaveRuleFile(false);
    }

    // A run as a task starts it: its status and how many files it archived.
    std::string Run() { return RunSummary(archive_); }

    // The archive as a restore sees it: the versions of each file, oldest first.
    const ArchiveRule::FileList& Scanned() {
        scan_ = std::make_unique<ArchiveRule>();
        trees_.Configure(*scan_);
        scan_->SetTargetDirectory(archive_);
        scan_->ScanArchive(false);
        return scan_->GetTargetFiles();
    }

    // The time of the last run that found any file.
    int64_t LastRun() { return LastRunOf(Scanned()); }

    // The program's restore of an archive directory or of one version file into a new folder;
    // the folder's path, or "" when the program failed.
    std::string Restore(const std::string& what) {
        const std::string out = home_.Path("restored-" + std::to_string(restores_++) + "/");
        const CommandResult result =
            RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + Quoted(home_.Root()) +
                       " XDG_CONFIG_HOME= TMPDIR=" + Quoted(home_.Path("tmp")) + " VELSUM_TEST_REPORT=1 " +
                       Quoted(kProgram) + " --restore " + Quoted(out) + " " + Quoted(what) + " 2>&1");
        EXPECT_EQ(result.status, 0) << result.output;
        return result.status == 0 ? out : std::string();
    }

    // Rewrites every file with the second content until its change time is past its version
    // file's by that time's tick (a file system's clock ticks in steps), a bounded while.
    void RewriteAfterTheVersions() {
        for (const Placement& placement : kPlacements) {
            const std::string source = trees_.source.Path(placement.path);
            std::string version;
            for (const std::string& name : FilesBelow(archive_)) {
                if (name.rfind(placement.path, 0) == 0) {
                    version = archive_ + name;
                }
            }
            ASSERT_FALSE(version.empty()) << placement.path;
            const struct timespec kept = ChangeTime(version);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            do {
                RewriteInPlace(source, 'B', placement.second);
            } while (Nanoseconds(ChangeTime(source)) - Nanoseconds(kept) < TickOf(kept) &&
                     std::chrono::steady_clock::now() < deadline &&
                     (std::this_thread::sleep_for(std::chrono::milliseconds(5)), true));
        }
    }

    RunTrees trees_;
    // The archive directory, ending with "/": the tree's, or a mounted file system.
    std::string archive_;
    TempTree home_;
    std::unique_ptr<ArchiveRule> scan_;
    int restores_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Forms, SameSlot, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("Zipped") : std::string("Plain");
});

TEST_P(SameSlot, ARewriteThatKeepsSizeAndSlotIsBackedUpAgainAndEachRunRestoresWhatItFound) {
    ASSERT_EQ(Run(), "Success, archived 3 file(s)");
    const int64_t firstRun = LastRun();
    WaitForTheSlotAfter(firstRun);
    RewriteAfterTheVersions();

    ASSERT_EQ(Run(), "Success, archived 3 file(s)");
    // Found unchanged: nothing copied, also on the run after.
    EXPECT_EQ(Run(), "Success, archived 0 file(s)");

    const std::string whole = Restore(archive_);
    ASSERT_FALSE(whole.empty());
    const ArchiveRule::FileList& files = Scanned();
    ASSERT_EQ(files.size(), 3u);
    for (const auto& file : files) {
        const std::string path = file->GetPath();
        SCOPED_TRACE(path);
        // One time stamp, two contents: two versions.
        ASSERT_EQ(file->GetFileVersions().size(), 2u);
        for (const ArchiveFileVersion* version : file->GetFileVersions()) {
            EXPECT_EQ(version->GetTimeStamp(), FWDateTime(kT0));
        }
        EXPECT_EQ(ReadBytes(whole + path), std::string(kSize, 'B'));
        // As of the first run, the content it found, restored from its version file.
        const ArchiveFileVersion* asOfFirst = file->GetVersionAt(firstRun);
        ASSERT_NE(asOfFirst, nullptr);
        const std::string first = Restore(file->GetVersionPath(archive_, *asOfFirst, true));
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(ReadBytes(first + path), std::string(kSize, 'A'));
    }
}

// Version files whose kept times were cut to whole or even seconds, or are no time the source had
// (a zip written before the versions kept their source's times): an unchanged source is not
// copied again.
TEST_P(SameSlot, KeptTimesCutOrForeignCostNoCopyOfAnUnchangedFile) {
    // Dated within their slots at fractions of a second, which the kept times below lose.
    const int64_t dated[] = {200 * kMillisecond, 1700 * kMillisecond, 500 * kMillisecond};
    for (size_t i = 0; i < std::size(kPlacements); ++i) {
        RewriteInPlace(trees_.source.Path(kPlacements[i].path), 'A', dated[i]);
    }
    ASSERT_EQ(Run(), "Success, archived 3 file(s)");
    // The even second, the whole second, and a day later (no time the source had).
    const int64_t kept[] = {kT0, kT0 + 1, kT0 + 86400};
    for (size_t i = 0; i < std::size(kPlacements); ++i) {
        for (const std::string& name : FilesBelow(trees_.archive.Root())) {
            if (name.rfind(kPlacements[i].path, 0) == 0) {
                trees_.archive.SetTimes(name, kept[i], kept[i]);
            }
        }
    }
    EXPECT_EQ(Run(), "Success, archived 0 file(s)");
    for (const auto& file : Scanned()) {
        EXPECT_EQ(file->GetFileVersions().size(), 1u) << file->GetPath();
    }
}

// An archive on a file system that keeps whole seconds and no birth (ext3 with small inodes, from
// an image mounted in a mount namespace of a child's own): its versions keep the source's time to
// the second and change times in seconds. A rewrite whose change time is a tick past the version
// file's is backed up again; the run after copies nothing.
TEST_P(SameSlot, OnAnArchiveOfWholeSecondsARewriteIsBackedUpAndNothingChurns) {
    if (!IsRoot() || RunCommand("command -v mkfs.ext3 >/dev/null 2>&1").status != 0) {
        GTEST_SKIP() << "needs root and mkfs.ext3 (e2fsprogs) to mount an ext3 image";
    }
    TempTree places;
    places.MakeDirectory("ext3");
    const std::string image = places.Path("ext3.img");
    const std::string mounted = places.Path("ext3/");
    const std::string result = ResultWithin(100, [&]() -> std::string {
        const std::string mountFailure =
            MountImageInOwnNamespace("mkfs.ext3 -q -I 128", "ext3", image, mounted);
        if (!mountFailure.empty()) {
            return mountFailure;
        }
        archive_ = mounted;
        Configure();
        std::string text = Run();
        WaitForTheSlotAfter(LastRun());
        RewriteAfterTheVersions();
        // One run after the other: the operands of one expression have no order.
        text += "; " + Run();
        text += "; " + Run();
        for (const auto& file : Scanned()) {
            ArchiveFile newest(*file);
            TempTree out;
            newest.Restore(out.Root(), archive_, 0, FWFileTimeType::GMT, true, true, false, true);
            text += "; " + std::string(file->GetPath()) +
                    (out.Read(file->GetPath()) == std::string(kSize, 'B') ? " B" : " not B");
        }
        RunCommand("umount " + Quoted(mounted));
        return text;
    });
    if (result.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << result;
    }
    EXPECT_EQ(result,
              "Success, archived 3 file(s); Success, archived 3 file(s); Success, archived 0 file(s); "
              "slot-0-then-1.bin B; slot-0.2-then-1.5.bin B; slot-1-then-1.9.bin B");
}

}  // namespace
