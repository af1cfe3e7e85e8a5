// One content, one rule: real runs of a plain and of a zipped archive keep every content a file
// held, also one written under the very modification time of another; a restore into place with
// the original time stamps costs no version that stays; a rewrite that lands between the scan
// and the rename of its unchanged version is backed up by the next run; and the smart thinning
// never gives a copy the dates of a gap in which the file was not there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveRule.h"
#include "archive_clock_fixture.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

constexpr int64_t kSecond = 1000000000;
// 2026-12-01 10:00:00.123456789 UTC.
const struct timespec kKeptTime = {1796119200, 123456789};

int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * kSecond + time.tv_nsec;
}

struct stat StatusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// Writes the bytes over the file (truncated, one inode) and dates it to the nanosecond, as a
// tool that keeps times does.
void WriteDated(const std::string& path, const std::string& bytes, const struct timespec& time) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const struct timespec times[2] = {time, time};
    EXPECT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// Calls the action for every directory a scan lists while it lives.
class EachListing {
public:
    explicit EachListing(std::function<void(const std::string&)> action) {
        action_ = std::move(action);
        ArchiveScanListingHook = [](const std::string& directory, const std::string&) { action_(directory); };
    }
    EachListing(const EachListing&) = delete;
    EachListing& operator=(const EachListing&) = delete;
    ~EachListing() {
        ArchiveScanListingHook = nullptr;
        action_ = nullptr;
    }

private:
    static inline std::function<void(const std::string&)> action_;
};

// The runs and restores of one archive of the source, plain or zipped.
class OneContent : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { Configure(0, false); }

    // The archive's rule file: the source, plain or zipped, the versions to keep (0: all) and
    // the smart thinning.
    void Configure(int versionsToKeep, bool smart) const {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetZipped(GetParam());
        rule.SetSmart(smart);
        if (versionsToKeep > 0) {
            rule.SetPurgeCount(versionsToKeep);
        }
        rule.SaveRuleFile(false);
    }

    // A run as a task starts it: its status and how many files it archived.
    std::string Run() { return RunSummary(trees_.archive.Root()); }

    // The archive as a restore sees it.
    const ArchiveRule::FileList& Scanned() {
        scan_ = std::make_unique<ArchiveRule>();
        trees_.Configure(*scan_);
        scan_->ScanArchive(false);
        return scan_->GetTargetFiles();
    }

    const ArchiveFile& ScannedFile(const std::string& path) {
        for (const auto& file : Scanned()) {
            if (file->GetPath() == path) {
                return *file;
            }
        }
        ADD_FAILURE() << "not in the archive: " << path;
        static const ArchiveFile none;
        return none;
    }

    size_t VersionCount() {
        size_t count = 0;
        for (const auto& file : Scanned()) {
            count += file->GetFileVersions().size();
        }
        return count;
    }

    // The time of the last run that found any file.
    int64_t LastRun() { return LastRunOf(Scanned()); }

    // What the file held as of the moment, by the engine's restore of the version that date
    // gives; "(nothing)" where it gives none.
    std::string RestoredAsOf(const std::string& path, int64_t moment) {
        const ArchiveFile& file = ScannedFile(path);
        const ArchiveFileVersion* version = file.GetVersionAt(moment);
        if (version == nullptr) {
            return "(nothing)";
        }
        const std::string archive = trees_.archive.Root();
        const std::string versionPath = file.GetVersionPath(archive, *version, true);
        TempTree out;
        ArchiveRule rule;
        rule.SetTargetDirectory(archive);
        EXPECT_TRUE(
            rule.RestoreVersionFile(out.Root(), versionPath.substr(archive.size()), true, false, false))
            << versionPath;
        return out.Exists(path) ? out.Read(path) : "(not restored)";
    }

    // The version file of the newest version of the file.
    std::string NewestVersionPath(const std::string& path) {
        const ArchiveFile& file = ScannedFile(path);
        return file.GetVersionPath(trees_.archive.Root(), *file.GetNewestVersion(), true);
    }

    // Writes the file with the bytes, dated time, until its change time is past both the change
    // time and the birth of its newest version file by their ticks (a file system's clock ticks
    // in steps), a bounded while: the write is one a run has not seen.
    void RewriteAfterItsVersion(const std::string& path, const std::string& bytes,
                                const struct timespec& time) {
        const std::string version = NewestVersionPath(path);
        const struct stat kept = StatusOf(version);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            WriteDated(trees_.source.Path(path), bytes, time);
        } while (Nanoseconds(StatusOf(trees_.source.Path(path)).st_ctim) - Nanoseconds(kept.st_ctim) <
                     TickOf(kept.st_ctim) &&
                 std::chrono::steady_clock::now() < deadline &&
                 (std::this_thread::sleep_for(std::chrono::milliseconds(5)), true));
    }

    // Backs three files up, restores them into the source with their time stamps and runs twice.
    void RestoreIntoPlace();

    RunTrees trees_;
    std::unique_ptr<ArchiveRule> scan_;
};

INSTANTIATE_TEST_SUITE_P(Forms, OneContent, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Zipped") : std::string("Plain");
                         });

// A file rewritten with another content under the very modification time of the one backed up
// (as tar x, cp -p of another copy or a build tool that keeps times leave it): another size, or
// the same size with other bytes. The run after keeps both where it keeps two versions or more,
// and as of the first run the restore gives the first content; keeping one, it gives nothing
// then, never the second content.
TEST_P(OneContent, AnotherContentUnderTheSameModificationTimeIsKeptBesideTheFirst) {
    struct Rewrite {
        const char* path;
        const char* first;
        const char* second;
    };
    const Rewrite rewrites[] = {
        {"longer.txt", "content X", "content Y, longer"},
        {"same-size.txt", "content X", "content Z"},
    };
    for (const int keep : {0, 1, 2, 3}) {
        SCOPED_TRACE("versions to keep " + std::to_string(keep));
        std::filesystem::remove_all(trees_.archive.Root());
        std::filesystem::create_directories(trees_.archive.Root());
        Configure(keep, false);
        for (const Rewrite& rewrite : rewrites) {
            WriteDated(trees_.source.Path(rewrite.path), rewrite.first, kKeptTime);
        }
        ASSERT_EQ(Run(), "Success, archived 2 file(s)");
        const int64_t firstRun = LastRun();
        WaitForTheSlotAfter(firstRun);
        for (const Rewrite& rewrite : rewrites) {
            RewriteAfterItsVersion(rewrite.path, rewrite.second, kKeptTime);
        }

        ASSERT_EQ(Run(), "Success, archived 2 file(s)");
        EXPECT_EQ(Run(), "Success, archived 0 file(s)");
        for (const Rewrite& rewrite : rewrites) {
            SCOPED_TRACE(rewrite.path);
            EXPECT_EQ(ScannedFile(rewrite.path).GetFileVersions().size(), keep == 1 ? 1u : 2u);
            EXPECT_EQ(RestoredAsOf(rewrite.path, firstRun), keep == 1 ? "(nothing)" : rewrite.first);
            EXPECT_EQ(RestoredAsOf(rewrite.path, ArchiveRestoreLatest), rewrite.second);
        }
    }
}

// Three files restored into the source with their original time stamps take the modification
// times their versions kept, to the nanosecond; the runs after keep three versions, also where
// they keep one a file.
TEST_P(OneContent, ARestoreIntoPlaceWithOriginalTimeStampsCostsNoVersionThatStays) {
    for (const int keep : {0, 1}) {
        SCOPED_TRACE("versions to keep " + std::to_string(keep));
        std::filesystem::remove_all(trees_.archive.Root());
        std::filesystem::create_directories(trees_.archive.Root());
        Configure(keep, false);
        RestoreIntoPlace();
    }
}

void OneContent::RestoreIntoPlace() {
    const char* const paths[] = {"a.txt", "b.txt", "sub/c.txt"};
    trees_.source.MakeDirectory("sub");
    for (size_t i = 0; i < std::size(paths); ++i) {
        const struct timespec time = {kKeptTime.tv_sec + static_cast<time_t>(10 * i), kKeptTime.tv_nsec};
        WriteDated(trees_.source.Path(paths[i]), std::string("content of ") + paths[i], time);
    }
    ASSERT_EQ(Run(), "Success, archived 3 file(s)");
    WaitForTheSlotAfter(LastRun());

    {
        ArchiveRule restore;
        restore.SetTargetDirectory(trees_.archive.Root());
        ASSERT_TRUE(restore.RestoreArchive(trees_.source.Root(), true, false, true));
        EXPECT_EQ(restore.GetRestoreCounts().restored, 3);
    }
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const struct stat restored = StatusOf(trees_.source.Path(path));
        EXPECT_EQ(Nanoseconds(restored.st_mtim), Nanoseconds(StatusOf(NewestVersionPath(path)).st_mtim));
        EXPECT_EQ(restored.st_mtim.tv_nsec, kKeptTime.tv_nsec);
    }

    EXPECT_EQ(Run().rfind("Success, ", 0), 0u);
    EXPECT_EQ(VersionCount(), 3u);
    EXPECT_EQ(Run(), "Success, archived 0 file(s)");
    EXPECT_EQ(VersionCount(), 3u);
    for (const char* path : paths) {
        EXPECT_EQ(RestoredAsOf(path, ArchiveRestoreLatest), std::string("content of ") + path);
    }
}

// A rewrite of the same size that keeps the modification time to the nanosecond, made after the
// source scan saw the file and before the run renames its unchanged version: the next run
// backs it up, and the restore gives the new bytes.
TEST_P(OneContent, ARewriteBetweenTheScanAndTheRenameOfItsVersionIsBackedUpByTheNextRun) {
    const std::string path = "racing.txt";
    WriteDated(trees_.source.Path(path), "old bytes", kKeptTime);
    ASSERT_EQ(Run(), "Success, archived 1 file(s)");
    WaitForTheSlotAfter(LastRun());
    {
        // The archive is scanned after the source: the source's scan has seen the old bytes.
        bool rewritten = false;
        const EachListing seam([&](const std::string& directory) {
            if (!rewritten && directory == trees_.archive.Root()) {
                rewritten = true;
                WriteDated(trees_.source.Path(path), "new bytes", kKeptTime);
            }
        });
        ASSERT_EQ(Run(), "Success, archived 0 file(s)");
        ASSERT_TRUE(rewritten);
    }
    WaitForTheSlotAfter(LastRun());
    EXPECT_EQ(Run(), "Success, archived 1 file(s)");
    EXPECT_EQ(Run(), "Success, archived 0 file(s)");
    EXPECT_EQ(RestoredAsOf(path, ArchiveRestoreLatest), "new bytes");
}

// A content on day 0, gone before the run of day 1, back with its old stamp on day 2, another
// content on day 3; a run on day 40 with the smart thinning: as of day 1 the restore gives
// nothing, as without the thinning.
TEST_P(OneContent, TheSmartThinningGivesNoCopyTheDatesOfAGap) {
    // 2026-03-02 12:00:00 UTC, an even second.
    constexpr FWTime kDay0 = 1772452800;
    const auto day = [](int n) { return kDay0 + static_cast<FWTime>(n) * 86400; };
    const std::string path = "a.txt";
    const struct timespec oldStamp = {static_cast<time_t>(day(0) - 3600), 0};
    trees_.source.WriteFile("stays.txt", "always there");
    for (const bool smart : {false, true}) {
        SCOPED_TRACE(smart ? "smart" : "not smart");
        std::filesystem::remove_all(trees_.archive.Root());
        std::filesystem::create_directories(trees_.archive.Root());
        Configure(0, smart);
        WriteDated(trees_.source.Path(path), "content A", oldStamp);
        {
            const ScopedClock clock(day(0));
            ASSERT_EQ(Run(), "Success, archived 2 file(s)");
        }
        std::filesystem::remove(trees_.source.Path(path));
        {
            const ScopedClock clock(day(1));
            ASSERT_EQ(Run(), "Success, archived 0 file(s)");
        }
        WriteDated(trees_.source.Path(path), "content A", oldStamp);
        {
            const ScopedClock clock(day(2));
            ASSERT_EQ(Run().rfind("Success, ", 0), 0u);
        }
        WriteDated(trees_.source.Path(path), "content B", {static_cast<time_t>(day(3) - 3600), 0});
        {
            const ScopedClock clock(day(3));
            ASSERT_EQ(Run(), "Success, archived 1 file(s)");
        }
        {
            const ScopedClock clock(day(40));
            ASSERT_EQ(Run(), "Success, archived 0 file(s)");
        }
        EXPECT_EQ(RestoredAsOf(path, day(0)), "content A");
        EXPECT_EQ(RestoredAsOf(path, day(1)), "(nothing)");
        EXPECT_EQ(RestoredAsOf(path, day(2)), "content A");
        EXPECT_EQ(RestoredAsOf(path, day(3)), "content B");
    }
}

// A file whose mode alone changes: its version takes the mode, and no second version of its
// content stays (the run after may copy it once, as its change time is past the version file's
// birth; the purge merges the copies of the same bytes).
TEST_P(OneContent, AModeChangeCostsNoVersionThatStays) {
    const std::string path = "mode.txt";
    WriteDated(trees_.source.Path(path), "one content", kKeptTime);
    ASSERT_EQ(Run(), "Success, archived 1 file(s)");
    WaitForTheSlotAfter(LastRun());
    ASSERT_EQ(::chmod(trees_.source.Path(path).c_str(), 0600), 0);
    EXPECT_EQ(Run(), "Success, archived 0 file(s)");
    for (int run = 0; run < 2; ++run) {
        WaitForTheSlotAfter(LastRun());
        EXPECT_EQ(Run().rfind("Success, ", 0), 0u);
        EXPECT_EQ(VersionCount(), 1u);
    }
    EXPECT_EQ(Run(), "Success, archived 0 file(s)");
    EXPECT_EQ(RestoredAsOf(path, ArchiveRestoreLatest), "one content");
    EXPECT_EQ(StatusOf(NewestVersionPath(path)).st_mode & 07777, 0600u);
}

}  // namespace
