// A backup pass makes or finds each archive directory once per thread; a directory that goes
// away during the pass is made again for the files that follow, on one thread and on the pool.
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

TEST_P(MadeDirectory, RemovedDuringThePassIsMadeAgainForTheFilesThatFollow) {
    const ScopedEnvironment threads("VELSUM_THREADS", std::string(GetParam()));
    ArchiveRule rule;
    trees_.Configure(rule);
    rule.SetTimeStamp(ArchiveFile::SourceTimeStamp(FWTimeNowMs() / 1000));
    rule.ScanSource(false);
    rule.ScanArchive(false);
    // The file whose directory went away under it fails; the others are archived.
    EXPECT_FALSE(rule.Backup());
    ASSERT_TRUE(moved);

    std::vector<std::string> kept;
    for (const auto& file : rule.GetTargetFiles()) {
        if (!file->GetFileVersions().empty()) {
            kept.push_back(file->GetPath());
        }
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"d/b.bin", "d/c.bin", "e/f.bin"}));
    const std::vector<std::string> files = FilesBelow(trees_.archive.Root());
    for (const char* name : {"d/b.bin", "d/c.bin", "e/f.bin"}) {
        const std::string prefix = std::string(name) + "_";
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [&](const std::string& file) { return file.rfind(prefix, 0) == 0; }),
                  1)
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, MadeDirectory, ::testing::Values("1", "4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == '1' ? "OneThread" : "Pool");
                         });

}  // namespace
