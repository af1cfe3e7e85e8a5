// Root runs into its own archive folder, and another process puts a file (another account's), a
// FIFO or a link under the name of a finished temporary there. The run names only the file it wrote, never
// waits on what stands in its place, and a restore afterwards writes nothing of that process's as root's.
// (Another account can no longer: root writes no version into a folder below the archive folder
// that such an account controls, RootInnerFolder.)
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

const char* const kPlantedContent = "the other process's content";
const char* const kReplaced = "its file was moved or replaced before it was named";
// The folder in root's archive where the source's files of that name are kept.
const char* const kShared = "shared";
// Long enough for a run of a few small files, short enough for a run that hangs.
constexpr unsigned kRunSeconds = 30;

// What the process puts under the temporary name; RemovedOwnFile is its own file made after it removed
// the temporary, which may take the freed inode again.
enum class Planted { OwnFile, RemovedOwnFile, Fifo, Link };

struct PlantCase {
    const char* name;
    Planted planted;
    bool verify;
    bool zipped;
};

void PrintTo(const PlantCase& plantCase, std::ostream* out) {
    *out << plantCase.name;
}

class RootCommit : public ::testing::TestWithParam<PlantCase> {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the run is a root run";
        }
        ASSERT_EQ(::chmod(trees_.archive.Root().c_str(), 0755), 0);
        trees_.archive.MakeDirectory(kShared);
        ASSERT_EQ(::chmod(trees_.archive.Path(kShared).c_str(), 0755), 0);
        ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
        places_.MakeDirectory("own");
        GiveToNobody(places_.Path("own"));
    }

    RunTrees trees_;
    // Beside the archive: a folder of nobody's own.
    TempTree places_;
};

// The process moves root's finished temporary of a.txt aside and puts its own thing under its name.
// The run never waits on it (a run that hangs ends as "timed out"), names none of it as a
// version, and removes nothing of that process's.
TEST_P(RootCommit, NamesOnlyTheFileItWrote) {
    const PlantCase& c = GetParam();
    trees_.profile.SetVerify(c.verify);
    trees_.source.MakeDirectory(kShared);
    trees_.source.WriteFile(std::string(kShared) + "/a.txt", "root's own a");
    trees_.source.WriteFile(std::string(kShared) + "/b.txt", "root's own b");
    {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetRecursive(true);
        rule.SetZipped(c.zipped);
        rule.SaveRuleFile(false);
    }
    const std::string aside = places_.Path("own/aside");
    const std::string own = places_.Path("own/file");
    const Planted planted = c.planted;
    EachVersionWritten seam([&](const std::string& versionPath) {
        if (FWFileGetNamePart(versionPath).rfind("a.txt_", 0) != 0) {
            return;
        }
        const std::string temporary = versionPath + ArchiveFile::TemporarySuffix;
        const std::string swapped = RunInChild(false, [&]() -> std::string {
            if (planted == Planted::RemovedOwnFile ? ::unlink(temporary.c_str()) != 0
                                                   : ::rename(temporary.c_str(), aside.c_str()) != 0) {
                return "move failed: " + FWGetErrnoText(errno);
            }
            switch (planted) {
                case Planted::Fifo:
                    return ::mkfifo(temporary.c_str(), 0644) == 0 ? "planted" : "mkfifo failed";
                case Planted::Link:
                    return ::symlink(own.c_str(), temporary.c_str()) == 0 ? "planted" : "symlink failed";
                case Planted::OwnFile:
                case Planted::RemovedOwnFile:
                    break;
            }
            // A file of another account's: on the inode freed it differs from root's by its owner.
            const struct passwd* nobody = ::getpwnam("nobody");
            FILE* file = std::fopen(temporary.c_str(), "w");
            return file != nullptr && std::fputs(kPlantedContent, file) >= 0 && std::fclose(file) == 0 &&
                           nobody != nullptr &&
                           ::lchown(temporary.c_str(), nobody->pw_uid, nobody->pw_gid) == 0
                       ? "planted"
                       : "write failed: " + FWGetErrnoText(errno);
        });
        if (swapped != "planted") {
            std::fprintf(stderr, "%s\n", swapped.c_str());
        }
    });

    const std::string raw = ResultWithin(kRunSeconds, [this]() -> std::string {
        FreshRun run(trees_);
        const bool succeeded = run.rule.Execute();
        std::string texts;
        for (const auto& item : run.recorder.received) {
            texts += item.text + "\n";
        }
        return std::string(succeeded ? "1" : "0") + "\n" + texts;
    });

    ASSERT_TRUE(!raw.empty() && (raw[0] == '0' || raw[0] == '1')) << raw;
    EXPECT_EQ(raw[0], '0') << raw;
    EXPECT_NE(raw.find(kReplaced), std::string::npos) << raw;
    // Every name in the archive folder, links and FIFOs included.
    std::vector<std::string> versionsOfA;
    std::vector<std::string> versionsOfB;
    std::vector<std::string> temporariesOfA;
    for (const auto& entry : std::filesystem::directory_iterator(trees_.archive.Path(kShared))) {
        const std::string name = entry.path().filename().string();
        const bool temporary =
            name.size() > 4 && name.compare(name.size() - 4, 4, ArchiveFile::TemporarySuffix) == 0;
        if (name.rfind("a.txt_", 0) == 0) {
            (temporary ? temporariesOfA : versionsOfA).push_back(name);
        }
        if (name.rfind("b.txt_", 0) == 0) {
            versionsOfB.push_back(name);
        }
    }
    EXPECT_EQ(versionsOfA, std::vector<std::string>());
    EXPECT_EQ(versionsOfB.size(), 1u);
    // The process's things stay where it put them: the run removed nothing it had not written.
    EXPECT_EQ(temporariesOfA.size(), 1u);
    struct stat status {};
    if (c.planted != Planted::RemovedOwnFile) {
        EXPECT_EQ(::lstat(aside.c_str(), &status), 0) << aside;
    }

    // The version swapped after its check is none of root's: a restore brings back b.txt alone.
    TempTree restored;
    FreshRun restore(trees_);
    EXPECT_TRUE(restore.rule.RestoreArchive(restored.Root(), true, false, false));
    EXPECT_EQ(FilesBelow(restored.Root()), std::vector<std::string>{std::string(kShared) + "/b.txt"});
    EXPECT_EQ(restored.Read(std::string(kShared) + "/b.txt"), "root's own b");
}

const PlantCase PlantCases[] = {
    {"OwnFilePlain", Planted::OwnFile, false, false},
    {"OwnFileZipped", Planted::OwnFile, false, true},
    {"OwnFileVerified", Planted::OwnFile, true, false},
    {"FifoPlain", Planted::Fifo, false, false},
    {"FifoVerified", Planted::Fifo, true, false},
    {"FifoVerifiedZipped", Planted::Fifo, true, true},
    {"LinkPlain", Planted::Link, false, false},
    {"LinkVerified", Planted::Link, true, false},
    {"RemovedOwnFilePlain", Planted::RemovedOwnFile, false, false},
    {"RemovedOwnFileZipped", Planted::RemovedOwnFile, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootCommit, ::testing::ValuesIn(PlantCases),
                         [](const ::testing::TestParamInfo<PlantCase>& info) { return info.param.name; });

// The refusal of an archive folder that others may change names a folder whose name would
// rewrite its line (a carriage return, the erase-line sequence, a line separator) escaped, on
// the one line of the refusal.
TEST(ArchiveFolderOfOthersRefusal, NamesTheFolderEscapedOnItsOwnLine) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the refusal is a root run's";
    }
    RunTrees trees;
    trees.source.WriteFile("f.txt", "content");
    const std::string folder =
        "a\r\x1B[2K\xE2\x80\xA8"
        "b";
    trees.archive.MakeDirectory(folder);
    const std::string archive = trees.archive.Path(folder) + "/";
    ASSERT_EQ(::chmod(archive.c_str(), 0777), 0);
    {
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SetTargetDirectory(archive);
        rule.SaveRuleFile(false);
    }
    ArchiveRule run;
    run.SetTargetDirectory(archive);
    LogCapture log;
    ReportCapture report;

    EXPECT_FALSE(run.Execute());

    const std::string note = trees.archive.Root() + "a\\r\\x1B[2K\\u2028b/ denied (owned by root, writable by others";
    for (const std::vector<std::string>& lines : {log.Lines(), report.Lines()}) {
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(note) != std::string::npos; }),
            1)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find_first_of("\r\x1B") != std::string::npos ||
                                           line.find("\xE2\x80\xA8") != std::string::npos;
                                }),
                  0)
            << ::testing::PrintToString(lines);
    }
}

}  // namespace
