// Runs as root into its own archive folder while another process renames a folder of the archive
// away and puts a link in its place that leads to a folder only root may enter. The run writes,
// renames and deletes nothing there, and fails naming the files it could not reach. (Another
// account can no longer: root writes no version into a folder below the archive folder that such
// an account controls, RootInnerFolder.)
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"
#include "platform/FWPlatformFile.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// Even seconds, on the grid of version names.
constexpr FWTime kT1 = 1700000000;
constexpr FWTime kT2 = kT1 + 86400;
// What a file names when a link stands on its way, on the source side as on the archive side.
const char* const kLinkRefusal = "a symbolic link or a file stands in its path (not followed)";

// Calls the action once, on the thread that has just written the first new version of a run.
class AfterFirstVersion {
public:
    explicit AfterFirstVersion(std::function<void()> action) {
        fired_ = false;
        action_ = std::move(action);
        ArchiveVersionWrittenHook = &AfterFirstVersion::Call;
    }
    AfterFirstVersion(const AfterFirstVersion&) = delete;
    AfterFirstVersion& operator=(const AfterFirstVersion&) = delete;
    ~AfterFirstVersion() {
        ArchiveVersionWrittenHook = nullptr;
        action_ = nullptr;
    }

private:
    static void Call(const std::string& /*versionPath*/) {
        if (!fired_.exchange(true)) {
            action_();
        }
    }
    static inline std::atomic<bool> fired_{false};
    static inline std::function<void()> action_;
};

// Threads, and whether folders are reached by the walk used where openat2 is missing.
class RootWrite : public ::testing::TestWithParam<std::tuple<const char*, bool>> {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the folder only root may enter needs root";
        }
        FWPlatformUseResolveBeneath(!std::get<1>(GetParam()));
        // A folder of nobody's own, and one only root may enter.
        ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
        places_.MakeDirectory("own");
        places_.MakeDirectory("secret");
        ASSERT_EQ(::chmod(places_.Path("secret").c_str(), 0700), 0);
        GiveToNobody(places_.Path("own"));
        ASSERT_EQ(::chmod(trees_.archive.Root().c_str(), 0755), 0);
        trees_.archive.MakeDirectory("top");
        ASSERT_EQ(::chmod(trees_.archive.Path("top").c_str(), 0755), 0);
    }
    void TearDown() override { FWPlatformUseResolveBeneath(true); }

    // Versions to keep: 0 for all.
    void WriteRule(int purgeCount) const {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetRecursive(true);
        rule.SetPurgeCount(purgeCount > 0 ? FWInteger(purgeCount) : FWInteger());
        rule.SaveRuleFile(false);
    }

    void WriteSource(const std::string& path, const std::string& content, FWTime time) const {
        trees_.source.MakeDirectory(FWFileGetDirectoryPart(path));
        trees_.source.WriteFile(path, content);
        trees_.source.SetTimes(path, time, time);
    }

    // In another process: the archive's folder nb goes aside, and in its place a link to nobody's
    // own folder, whose sub is a link to the folder only root may enter.
    std::string SwapFolder() const {
        const std::string nb = trees_.archive.Path("top/nb");
        const std::string moved = trees_.archive.Path("top/nb.moved");
        const std::string own = places_.Path("own");
        const std::string secret = places_.Path("secret");
        return RunInChild(false, [&]() -> std::string {
            if (::rename(nb.c_str(), moved.c_str()) != 0 || ::symlink(own.c_str(), nb.c_str()) != 0 ||
                ::symlink(secret.c_str(), (own + "/sub").c_str()) != 0) {
                return "swap failed: " + FWGetErrnoText(errno);
            }
            return "swapped";
        });
    }

    // A run in which another process swaps the folder once the run's first new version is written: it
    // fails, and hands back the lines it logged that begin with failure for a file below the
    // swapped folder and name the link it refused.
    std::vector<std::string> RunWithSwap(const std::string& failure) const {
        std::string swapped;
        AfterFirstVersion seam([&]() { swapped = SwapFolder(); });
        FreshRun run(trees_);
        LogCapture log;
        EXPECT_FALSE(run.rule.Execute());
        EXPECT_EQ(swapped, "swapped");
        EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
        return LinesAbout(log.Lines(), failure);
    }

    // The errors the run logged about files below the swapped folder.
    std::vector<std::string> LinesAbout(const std::vector<std::string>& lines,
                                        const std::string& start) const {
        const std::string below = trees_.archive.Path("top/nb/sub/");
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.find(start + below) != std::string::npos &&
                line.find(kLinkRefusal) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    RunTrees trees_;
    TempTree places_;
};

TEST_P(RootWrite, AnArchiveFolderSwappedAfterItsFirstVersionGetsNoFileOutsideTheArchive) {
    ScopedThreads threads(std::get<0>(GetParam()));
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        WriteSource("top/nb/sub/f0" + std::to_string(10 + i) + ".conf", "nobody's line " + std::to_string(i),
                    kT1);
    }
    WriteRule(0);

    // Every version of the folder fails by name; none is named through the link.
    EXPECT_EQ(RunWithSwap("Cannot add backup file ").size(), static_cast<size_t>(kFiles));

    EXPECT_EQ(FilesBelow(places_.Path("secret")), std::vector<std::string>());
    for (const std::string& name : FilesBelow(trees_.archive.Path("top/nb.moved"))) {
        EXPECT_NE(name.substr(name.size() - 4), ".vlf") << name;
    }
}

TEST_P(RootWrite, AnArchiveFolderSwappedBeforeThePurgeLosesNoFileOutsideTheArchive) {
    ScopedThreads threads(std::get<0>(GetParam()));
    constexpr int kFiles = 5;
    const auto name = [](int i) { return "top/nb/sub/f00" + std::to_string(i) + ".conf"; };
    // Two versions of each file, by two runs.
    WriteRule(0);
    for (FWTime time : {kT1, kT2}) {
        for (int i = 0; i < kFiles; ++i) {
            WriteSource(name(i), "content of " + std::to_string(time), time);
        }
        FreshRun run(trees_);
        LogCapture earlier;
        ASSERT_TRUE(run.rule.Execute()) << ::testing::PrintToString(earlier.Lines());
    }
    // Root's own files with the names of the versions, in the folder only root may enter.
    std::vector<std::string> versions = FilesBelow(trees_.archive.Path("top/nb/sub"));
    ASSERT_EQ(versions.size(), static_cast<size_t>(2 * kFiles));
    for (const std::string& version : versions) {
        places_.WriteFile("secret/" + version, "root's " + version, 0600);
    }
    // The files leave the source, new ones come, and the archive now keeps one version.
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_EQ(::unlink(trees_.source.Path(name(i)).c_str()), 0);
    }
    for (int i = 0; i < 8; ++i) {
        WriteSource("new" + std::to_string(i) + ".txt", "new " + std::to_string(i), kT2);
    }
    WriteRule(1);

    EXPECT_EQ(RunWithSwap("Cannot purge backup file ").size(), static_cast<size_t>(kFiles));

    EXPECT_EQ(FilesBelow(places_.Path("secret")), versions);
    for (const std::string& version : versions) {
        EXPECT_EQ(places_.Read("secret/" + version), "root's " + version);
    }
    // The versions stay where the other process moved them.
    EXPECT_EQ(FilesBelow(trees_.archive.Path("top/nb.moved/sub")), versions);
}

INSTANTIATE_TEST_SUITE_P(Threads, RootWrite,
                         ::testing::Combine(::testing::Values("1", "4"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
                             return std::string("Threads") + std::get<0>(info.param) +
                                    (std::get<1>(info.param) ? "Walk" : "Kernel");
                         });

}  // namespace
