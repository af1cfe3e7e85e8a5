// A backup pass makes or finds each archive directory once per thread; a directory that goes
// away during the pass is made again for the files that follow, on one thread and on the pool.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

constexpr FWTime kOld = 1700000000;
constexpr size_t kSize = 350000;  // four chunks of the copy

// Moves the archive's directory "d" aside once, while the first file in it is being copied.
std::string movedFrom;
bool moved = false;
void MoveDirectoryDuringCopy(const std::string& sourcePath, int64_t bytesRead) {
    if (moved || movedFrom.empty() || bytesRead != 100000 ||
        sourcePath.size() < 8 || sourcePath.compare(sourcePath.size() - 8, 8, "/d/a.bin") != 0) {
        return;
    }
    moved = true;
    std::filesystem::rename(movedFrom, movedFrom + "-moved");
}

class MadeDirectory : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ArchiveYieldCallback = nullptr;
        trees_.source.MakeDirectory("d");
        trees_.source.MakeDirectory("e");
        for (const char* name : {"d/a.bin", "d/b.bin", "d/c.bin", "e/f.bin"}) {
            trees_.source.WriteFile(name, Pattern(kSize, name[2]));
            trees_.source.SetTimes(name, kOld, kOld);
        }
        movedFrom = trees_.archive.Path("d");
        moved = false;
        ArchiveCopyChunkHook = MoveDirectoryDuringCopy;
    }
    void TearDown() override {
        ArchiveCopyChunkHook = nullptr;
        movedFrom.clear();
    }

    RunTrees trees_;
};

// The files of the directory were written into it as it was opened, wherever it went: none is
// named through a place that is no longer its own, each fails by name, and the next pass makes
// the directory again and writes them there.
TEST_P(MadeDirectory, RemovedDuringThePassFailsItsFilesAndTheNextPassMakesItAgain) {
    const ScopedEnvironment threads("VELSUM_THREADS", std::string(GetParam()));
    const auto pass = [this](bool expected) {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetTimeStamp(ArchiveFile::SourceTimeStamp(FWTimeNowMs() / 1000));
        rule.ScanSource(false);
        rule.ScanArchive(false);
        EXPECT_EQ(rule.Backup(), expected);
        std::vector<std::string> kept;
        for (const auto& file : rule.GetTargetFiles()) {
            if (!file->GetFileVersions().empty()) {
                kept.push_back(file->GetPath());
            }
        }
        return kept;
    };
    LogCapture log;
    EXPECT_EQ(pass(false), (std::vector<std::string>{"e/f.bin"}));
    ASSERT_TRUE(moved);
    const std::vector<std::string> lines = log.Lines();
    for (const char* name : {"d/a.bin_", "d/b.bin_", "d/c.bin_"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find("Cannot add backup file " + trees_.archive.Path(name)) !=
                                           std::string::npos;
                                }),
                  1)
            << name;
    }

    const std::vector<std::string> all = {"d/a.bin", "d/b.bin", "d/c.bin", "e/f.bin"};
    EXPECT_EQ(pass(true), all);
    const std::vector<std::string> files = FilesBelow(trees_.archive.Root());
    for (const std::string& name : all) {
        const std::string prefix = name + "_";
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [&](const std::string& file) { return file.rfind(prefix, 0) == 0; }),
                  1)
            << name;
    }
}

std::string ThreadsName(const ::testing::TestParamInfo<const char*>& info) {
    return info.param[0] == '1' ? "OneThread" : "Pool";
}

INSTANTIATE_TEST_SUITE_P(Threads, MadeDirectory, ::testing::Values("1", "4"), ThreadsName);

// A backup pass gives the archive's directories no wider rights than the source's: new ones are
// made so, and an existing one wider than its source is narrowed even when none of its files
// changed; one narrower than its source stays so. (One that others may write is no place for a
// root run's versions at all: the widest here is writable by the owner's group.)
class ArchiveDirectoryModes : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override { ::umask(oldMask_); }

    RunTrees trees_;
    mode_t oldMask_ = 0;
};

TEST_P(ArchiveDirectoryModes, FollowTheSourceDirectoriesAndNeverWiden) {
    const ScopedEnvironment threads("VELSUM_THREADS", std::string(GetParam()));
    const struct {
        const char* directory;
        mode_t sourceMode;
        mode_t archiveMode;  // 0: not in the archive before the pass
        mode_t expected;
    } cases[] = {
        {".ssh", 0700, 0755, 0700},  {"docs", 0750, 0, 0750},       {"docs/deep", 0755, 0, 0755},
        {"group", 0770, 0775, 0770}, {"private", 0755, 0700, 0700}, {"world", 0777, 0, 0755},
    };
    for (const auto& c : cases) {
        const std::string file = std::string(c.directory) + "/f.txt";
        trees_.source.MakeDirectory(c.directory);
        trees_.source.WriteFile(file, c.directory);
        trees_.source.SetTimes(file, kOld, kOld);
        if (c.archiveMode != 0) {
            // Archived by an earlier run and unchanged since: the pass only renames its version.
            trees_.archive.MakeDirectory(c.directory);
            trees_.archive.WriteFile(VersionName(file, kOld, kOld + 2), c.directory);
            ASSERT_EQ(::chmod(trees_.archive.Path(c.directory).c_str(), c.archiveMode), 0);
        }
    }
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(trees_.source.Path(c.directory).c_str(), c.sourceMode), 0);
    }
    ArchiveRule rule;
    trees_.Configure(rule);
    rule.SetTimeStamp(kOld + 100);
    rule.ScanSource(false);
    rule.ScanArchive(false);
    EXPECT_TRUE(rule.Backup());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(trees_.archive.Mode(c.directory), c.expected);
        const std::string file = std::string(c.directory) + "/f.txt";
        EXPECT_EQ(trees_.archive.Read(VersionName(file, kOld, kOld + 100)), c.directory);
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ArchiveDirectoryModes, ::testing::Values("1", "4"), ThreadsName);

}  // namespace
