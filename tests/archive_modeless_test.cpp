// A backup into a file system that holds no modes (FAT): the versions are written without their
// sources' modes, and the run says so once.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "archive_file_fixture.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"
#include "platform/FWPlatformFile.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

constexpr FWTime kModified = 1700000000;
const char* const kModesLine = " keeps no file modes (";
const std::vector<std::string> kSources = {"a.txt", "b.txt", "sub/c.txt"};

// A backup pass of the source into the archive directory; the versions it kept and the lines
// it logged that say the archive keeps no modes, as one text.
std::string BackUp(RunTrees& trees, const std::string& archive, bool zipped,
                   FWTime runTime = kModified + 3600) {
    ArchiveRule rule;
    trees.Configure(rule);
    rule.SetTargetDirectory(archive);
    rule.SetRecursive(true);
    rule.SetZipped(zipped);
    rule.SetTimeStamp(runTime);
    LogCapture log;
    rule.ScanSource(false);
    rule.ScanArchive(false);
    const bool succeeded = rule.Backup();
    size_t kept = 0;
    for (const auto& file : rule.GetTargetFiles()) {
        kept += file->GetFileVersions().size();
    }
    const std::vector<std::string> lines = log.Lines();
    const auto modeLines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(kModesLine) != std::string::npos;
    });
    std::string text = succeeded ? "succeeded" : "failed";
    for (const std::string& line : lines) {
        if (line.find("Cannot") != std::string::npos) {
            text += " [" + line + "]";
        }
    }
    return text + ", " + std::to_string(kept) + " versions, " + std::to_string(modeLines) + " line(s)";
}

class Modeless : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        trees_.source.MakeDirectory("sub");
        for (const std::string& name : kSources) {
            trees_.source.WriteFile(name, "content of " + name, 0640);
            trees_.source.SetTimes(name, kModified, kModified);
        }
    }
    void TearDown() override { FWPlatformFailModeChanges(0); }

    RunTrees trees_;
};

// The mode change fails as on FAT through FUSE (and where the mount cannot hold modes at all).
TEST_P(Modeless, AModeChangeTheFileSystemDoesNotSupportLeavesTheVersionsWithoutModes) {
    for (const int error : {ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(FWGetErrnoText(error));
        TempTree archive;
        FWPlatformFailModeChanges(error);

        EXPECT_EQ(BackUp(trees_, archive.Root(), GetParam()), "succeeded, 3 versions, 1 line(s)");

        FWPlatformFailModeChanges(0);
        EXPECT_EQ(FilesBelow(archive.Root()).size(), kSources.size());
    }
}

// Any other failure of the mode change still fails the version.
TEST_P(Modeless, AModeChangeThatFailsOtherwiseFailsTheVersions) {
    TempTree archive;
    FWPlatformFailModeChanges(EIO);

    const std::string result = BackUp(trees_, archive.Root(), GetParam());

    EXPECT_EQ(result.rfind("failed", 0), 0u) << result;
    EXPECT_NE(result.find(", 0 versions, 0 line(s)"), std::string::npos) << result;
}

// A mode changed without the content: where the archive's file system refuses the mode as one
// it cannot hold, the run says so once and goes on (the files after the first are not tried);
// any other failure fails the files whose versions keep a mode wider than their source's.
TEST_P(Modeless, AModeChangedWithoutTheContentThatTheArchiveCannotTakeIsSaidOnce) {
    const struct {
        int error;
        const char* result;
    } cases[] = {{EOPNOTSUPP, "succeeded, 3 versions, 1 line(s)"}, {EIO, "failed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(FWGetErrnoText(c.error));
        TempTree archive;
        for (const std::string& name : kSources) {
            ASSERT_EQ(::chmod(trees_.source.Path(name).c_str(), 0640), 0);
        }
        EXPECT_EQ(BackUp(trees_, archive.Root(), GetParam()), "succeeded, 3 versions, 0 line(s)");
        for (const std::string& name : kSources) {
            ASSERT_EQ(::chmod(trees_.source.Path(name).c_str(), 0600), 0);
        }
        FWPlatformFailModeChanges(c.error);

        const std::string result = BackUp(trees_, archive.Root(), GetParam());

        FWPlatformFailModeChanges(0);
        EXPECT_EQ(result.substr(0, std::string(c.result).size()), c.result) << result;
        if (c.error == EIO) {
            EXPECT_NE(result.find("a.txt_"), std::string::npos) << result;
            EXPECT_NE(result.find(", 3 versions, 0 line(s)"), std::string::npos) << result;
        }
    }
}

// A real FAT file system, mounted from an image in a mount namespace of a child's own. It keeps no
// user attributes either: a second pass's new version, which would record the pass before, is
// written without the record.
TEST_P(Modeless, AVfatArchiveTakesEveryVersion) {
    if (!IsRoot() || RunCommand("command -v mkfs.vfat >/dev/null 2>&1").status != 0) {
        GTEST_SKIP() << "needs root and mkfs.vfat (dosfstools) to mount a FAT image";
    }
    TempTree places;
    places.MakeDirectory("fat");
    const std::string image = places.Path("fat.img");
    const std::string mounted = places.Path("fat/");
    const std::string result = ResultWithin(100, [&]() -> std::string {
        const std::string mountFailure = MountImageInOwnNamespace("mkfs.vfat", "FAT", image, mounted);
        if (!mountFailure.empty()) {
            return mountFailure;
        }
        const std::string first = BackUp(trees_, mounted, GetParam());
        trees_.source.WriteFile("a.txt", "changed content of a.txt", 0640);
        trees_.source.SetTimes("a.txt", kModified + 7200, kModified + 7200);
        return first + "; " + BackUp(trees_, mounted, GetParam(), kModified + 3 * 3600);
    });
    if (result.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << result;
    }
    EXPECT_EQ(result, "succeeded, 3 versions, 1 line(s); succeeded, 4 versions, 1 line(s)");
}

INSTANTIATE_TEST_SUITE_P(Forms, Modeless, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("Zipped") : std::string("Plain");
});

}  // namespace
