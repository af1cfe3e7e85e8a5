// A source file's mode changed without its content: runs of a plain and of a zipped archive carry
// it to the version of that content (its file and a zip's entry), and a restore gives it back.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ArchiveRule.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"

namespace {

// The source's two time stamps: even seconds, on the grid of version names, ten days apart.
constexpr FWTime kT1 = 1700000000;
constexpr FWTime kT2 = kT1 + 864000;

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// The version files of the file at path (relative names, oldest first by their names' time
// stamps): the regular files named after it with a version suffix.
std::vector<std::string> VersionsOf(const RunTrees& trees, const std::string& path) {
    std::vector<std::string> versions;
    for (const std::string& name : FilesBelow(trees.archive.Root())) {
        if (name.size() == path.size() + ArchiveFileVersion::FileNameSuffixLength &&
            name.compare(0, path.size() + 1, path + "_") == 0) {
            versions.push_back(name);
        }
    }
    return versions;
}

// The mode bits a zip's only entry carries, as "host mode" in octal: made on Unix is host 3.
std::string EntryMode(const std::string& zip) {
    unzFile file = unzOpen64(zip.c_str());
    if (file == nullptr) {
        return "no zip";
    }
    unz_file_info64 info{};
    std::string text = "no entry";
    if (unzGoToFirstFile(file) == UNZ_OK &&
        unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%lu %o", info.version >> 8,
                      static_cast<unsigned>(info.external_fa >> 16) & 07777u);
        text = buffer;
    }
    unzClose(file);
    return text;
}

struct RunResult {
    ArchiveRuleStatus status = ArchiveRuleStatus::Unknown;
    std::vector<std::string> lines;
};

// One run of the archive as a task starts it.
RunResult RunOnce(const RunTrees& trees) {
    FreshRun run(trees);
    LogCapture log;
    run.rule.Execute();
    return {run.rule.GetStatus().ValueOr(ArchiveRuleStatus::Unknown), log.Lines()};
}

// Writes the archive's rule file: the whole source tree, plain or zipped.
void Configure(const RunTrees& trees, bool zipped) {
    ArchiveRule rule;
    trees.Configure(rule);
    rule.SetRecursive(true);
    rule.SetZipped(zipped);
    rule.SaveRuleFile(false);
}

class ModeRun : public ::testing::TestWithParam<bool> {
protected:
    // The source file written with its content, mode and time stamp.
    void Write(const std::string& path, const std::string& content, mode_t mode, FWTime time) {
        trees_.source.WriteFile(path, content, mode);
        trees_.source.SetTimes(path, time, time);
    }
    void ChangeMode(const std::string& path, mode_t mode) {
        ASSERT_EQ(::chmod(trees_.source.Path(path).c_str(), mode), 0) << path;
    }
    // Every file of the archive restored into a new folder, as "Velsum --restore" does it.
    std::string RestoreAll() {
        const std::string out = restored_.Path("all" + std::to_string(++restores_) + "/");
        ArchiveRule rule;
        rule.SetTargetDirectory(trees_.archive.Root());
        EXPECT_TRUE(rule.RestoreArchive(out, false, false, true));
        return out;
    }
    // The mode a version has: its file's, and for a zip also its entry's.
    std::string VersionMode(const std::string& version) const {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%o", static_cast<unsigned>(trees_.archive.Mode(version)));
        std::string text = buffer;
        if (GetParam()) {
            text += ", entry " + EntryMode(trees_.archive.Path(version));
        }
        return text;
    }
    std::string Expected(const char* mode) const {
        return GetParam() ? std::string(mode) + ", entry 3 " + mode : mode;
    }

    RunTrees trees_;
    TempTree restored_;
    int restores_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Forms, ModeRun, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("Zipped") : std::string("Plain");
});

// chmod without a content change: the next run writes no version, yet the version of the
// content takes the new mode (narrower or wider), in its file and in a zip's entry, keeps its
// times, and a restore gives the new mode. A file reached through a link gives its versions only
// its owner's bits.
TEST_P(ModeRun, AModeChangedWithoutTheContentReachesItsVersionAndTheRestore) {
    const struct {
        const char* path;
        mode_t before;
        mode_t after;
        const char* version;  // the version's mode after the second run
    } cases[] = {
        {"secret.txt", 0644, 0600, "600"},   {"bin/script.sh", 0644, 0755, "755"},
        {"readonly.txt", 0644, 0444, "444"}, {"same.txt", 0640, 0640, "640"},
        {"link-to-script.sh", 0, 0, "700"},
    };
    trees_.source.MakeDirectory("bin");
    for (const auto& c : cases) {
        if (c.before != 0) {
            Write(c.path, std::string("content of ") + c.path, c.before, kT1);
        }
    }
    trees_.source.MakeLink("bin/script.sh", "link-to-script.sh");
    Configure(trees_, GetParam());
    ASSERT_EQ(RunOnce(trees_).status, ArchiveRuleStatus::Success);

    for (const auto& c : cases) {
        if (c.after != 0) {
            ChangeMode(c.path, c.after);
        }
    }
    const RunResult second = RunOnce(trees_);
    EXPECT_EQ(second.status, ArchiveRuleStatus::Success);
    // A new mode writes no version. A chmod to the mode the file had moves only its change time,
    // which may as well be a rewrite within its slot: that one file is copied once more, and the
    // purge keeps one copy of the content.
    EXPECT_NE(std::find(second.lines.begin(), second.lines.end(),
                        "(Docs) backup summary: archived 1 file(s) (total size 1 kByte)"),
              second.lines.end());

    const std::string out = RestoreAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<std::string> versions = VersionsOf(trees_, c.path);
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(VersionMode(versions.front()), Expected(c.version));
        EXPECT_EQ(trees_.archive.ModificationTime(versions.front()), kT1);
        const std::string restored = out + c.path;
        EXPECT_EQ(restored_.Read(restored.substr(restored_.Root().size())),
                  std::string("content of ") + (c.before != 0 ? c.path : "bin/script.sh"));
        EXPECT_EQ(restored_.Mode(restored.substr(restored_.Root().size())),
                  std::stoul(c.version, nullptr, 8));
    }
    if (GetParam()) {
        // The system's zip tools read the mode too.
        const std::string zip = trees_.archive.Path(VersionsOf(trees_, "secret.txt").front());
        EXPECT_EQ(RunCommand("zipinfo " + Quoted(zip) + " secret.txt").output.substr(0, 11), "-rw------- ");
    }
}

// No version stays wider than its source: a narrower mode reaches the older versions too (a
// narrower mode is never wrong for them), a wider one only the version of the current content.
// An older version restored by its file comes back with the mode it keeps.
TEST_P(ModeRun, OlderVersionsLoseWhatTheSourceNoLongerGivesAndNeverGainMore) {
    Write("a.txt", "one", 0644, kT1);
    Configure(trees_, GetParam());
    ASSERT_EQ(RunOnce(trees_).status, ArchiveRuleStatus::Success);

    // New content and a narrower mode at once.
    Write("a.txt", "two", 0600, kT2);
    ASSERT_EQ(RunOnce(trees_).status, ArchiveRuleStatus::Success);
    std::vector<std::string> versions = VersionsOf(trees_, "a.txt");
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(VersionMode(versions[0]), Expected("600"));
    EXPECT_EQ(VersionMode(versions[1]), Expected("600"));

    // A wider mode alone.
    ChangeMode("a.txt", 0755);
    ASSERT_EQ(RunOnce(trees_).status, ArchiveRuleStatus::Success);
    versions = VersionsOf(trees_, "a.txt");
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(VersionMode(versions[0]), Expected("600"));
    EXPECT_EQ(VersionMode(versions[1]), Expected("755"));

    const std::string out = RestoreAll().substr(restored_.Root().size());
    EXPECT_EQ(restored_.Read(out + "a.txt"), "two");
    EXPECT_EQ(restored_.Mode(out + "a.txt"), 0755u);
    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    ASSERT_TRUE(rule.RestoreVersionFile(restored_.Path("older/"), versions[0], true, false, true));
    EXPECT_EQ(restored_.Read("older/a.txt"), "one");
    EXPECT_EQ(restored_.Mode("older/a.txt"), 0600u);
}

}  // namespace
