// Root runs and restores over an archive folder that another account controls (the user nobody,
// or a group other than root's): root takes no settings and no versions from it, and writes
// nothing there. Root's own folder, its own group's included, is used as always.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// The refusal's words, after its first letter (which a report line capitalizes).
const char* const kRefusal = "se as root of ";
const char* const kRootsSecret = "root's private key";
const char* const kNobodysProgram = "#!/bin/sh\necho nobody's program\n";
const char* const kRuleName = "Velsum.rule";

gid_t NobodysGroup() {
    const struct passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_gid : 0;
}

std::string NobodysGroupName() {
    const struct group* found = ::getgrgid(NobodysGroup());
    return found != nullptr ? found->gr_name : std::to_string(NobodysGroup());
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The names and contents of every file below root: what a refused run must leave as it was.
std::string Snapshot(const TempTree& tree) {
    std::string text;
    for (const std::string& file : FilesBelow(tree.Root())) {
        text += file + ":" + tree.Read(file) + "\n";
    }
    return text;
}

// Whose the archive folder and its rule file are.
struct TrustCase {
    const char* name;
    bool folderOfNobody;
    bool folderGroupOfNobody;
    mode_t folderMode;
    bool ruleOfNobody;
    mode_t ruleMode;
    // What the refusal names after the path ("" where root uses the folder).
    const char* refusedAs;
};

void PrintTo(const TrustCase& trustCase, std::ostream* out) {
    *out << trustCase.name;
}

class RootTrust : public ::testing::TestWithParam<TrustCase> {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the other account's folder needs root";
        }
        trees_.source.WriteFile("notes.txt", "root's notes", 0640);
        trees_.source.WriteFile("tool.sh", "#!/bin/sh\necho root's tool\n", 0755);
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SaveRuleFile(false);
    }

    // Gives the archive folder and its rule file the owners and modes of the case.
    void Apply(const TrustCase& c) const {
        const std::string folder = trees_.archive.Root();
        const std::string rule = trees_.archive.Path(kRuleName);
        ASSERT_EQ(::chmod(rule.c_str(), c.ruleMode), 0);
        if (c.ruleOfNobody) {
            GiveToNobody(rule);
        }
        if (c.folderOfNobody) {
            GiveToNobody(folder);
        }
        if (c.folderGroupOfNobody) {
            ASSERT_EQ(::chown(folder.c_str(), 0, NobodysGroup()), 0);
        }
        // After the owner: a change of owner clears the set-group-id bit.
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    }

    std::string Expected(const TrustCase& c) const {
        std::string expected = c.refusedAs;
        const size_t group = expected.find("%g");
        if (group != std::string::npos) {
            expected.replace(group, 2, NobodysGroupName());
        }
        return expected;
    }

    RunTrees trees_;
    TempTree restored_;
};

// The run: refused with the folder (or its rule file) and its owner named in the log and the
// report, nothing written in the archive; else a run as always.
TEST_P(RootTrust, RunTakesNothingFromAFolderAnotherAccountControls) {
    const TrustCase& c = GetParam();
    Apply(c);
    const std::string before = Snapshot(trees_.archive);
    FreshRun run(trees_);
    LogCapture log;
    ReportCapture report;

    const bool succeeded = run.rule.Execute();

    const std::string named = c.ruleOfNobody || c.ruleMode != 0644 ? trees_.archive.Path(kRuleName)
                                                                     : trees_.archive.Root();
    const auto refusals = [&](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(kRefusal + named) != std::string::npos &&
                   line.find(Expected(c)) != std::string::npos;
        });
    };
    if (*c.refusedAs == '\0') {
        EXPECT_TRUE(succeeded) << Joined(log.Lines());
        const std::vector<std::string> files = FilesBelow(trees_.archive.Root());
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [](const std::string& file) { return file.rfind("notes.txt_", 0) == 0; }),
                  1)
            << ::testing::PrintToString(files);
        EXPECT_EQ(Joined(log.Lines()).find(kRefusal), std::string::npos) << Joined(log.Lines());
        return;
    }
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    EXPECT_EQ(refusals(log.Lines()), 1) << Joined(log.Lines());
    EXPECT_EQ(refusals(report.Lines()), 1) << Joined(report.Lines());
    // Not a version, not the statistics, not the rule file's status; in a folder another account
    // controls not even the lock (root's own folder may keep it, as it keeps it after any run).
    std::string after = Snapshot(trees_.archive);
    const std::string lock = "Velsum.lock:run\n\n";
    if (named != trees_.archive.Root() && after.rfind(lock, 0) == 0) {
        after.erase(0, lock.size());
    }
    EXPECT_EQ(after, before);
}

// Every way to a restore (the command line's, the wizard's, a single version's) refuses it the
// same, and writes nothing.
TEST_P(RootTrust, RestoreTakesNothingFromAFolderAnotherAccountControls) {
    const TrustCase& c = GetParam();
    {
        FreshRun run(trees_);
        ASSERT_TRUE(run.rule.Execute());
    }
    std::string version;
    for (const std::string& file : FilesBelow(trees_.archive.Root())) {
        if (file.rfind("tool.sh_", 0) == 0) {
            version = file;
        }
    }
    ASSERT_FALSE(version.empty());
    Apply(c);
    const bool refused = *c.refusedAs != '\0';
    // A rule file refused leaves the wizard without settings, as a rule file that is gone: its
    // scan lists nothing, and its restore has nothing to write.
    const bool ruleRefused = refused && (c.ruleOfNobody || c.ruleMode != 0644);

    struct Way {
        const char* name;
        std::function<bool(ArchiveRule&, const std::string&)> restore;
    };
    const Way ways[] = {
        {"archive", [](ArchiveRule& rule, const std::string& into) {
             return rule.RestoreArchive(into, true, false, false);
         }},
        {"wizard", [](ArchiveRule& rule, const std::string& into) {
             // The wizard loads the settings and scans the archive before the user restores.
             rule.LoadRuleFile();
             try {
                 rule.ScanArchive(false);
             } catch (const FWException& error) {
                 rule.Publish(error.GetNotification());
             }
             return rule.Restore(into, true, false, false);
         }},
        {"version", [&version](ArchiveRule& rule, const std::string& into) {
             return rule.RestoreVersionFile(into, version, true, false, false);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        restored_.MakeDirectory(way.name);
        const std::string into = restored_.Path(way.name);
        FreshRun run(trees_);
        const bool result = way.restore(run.rule, into);
        if (!(ruleRefused && std::string(way.name) == "wizard")) {
            EXPECT_EQ(result, !refused);
        }
        const std::string texts = Joined([&] {
            std::vector<std::string> lines;
            for (const auto& item : run.recorder.received) {
                lines.push_back(item.text);
            }
            return lines;
        }());
        if (refused) {
            EXPECT_NE(texts.find(kRefusal), std::string::npos) << texts;
            EXPECT_NE(texts.find(Expected(c)), std::string::npos) << texts;
            EXPECT_EQ(FilesBelow(into), std::vector<std::string>());
        } else {
            EXPECT_NE(FilesBelow(into), std::vector<std::string>()) << texts;
        }
    }
}

const TrustCase TrustCases[] = {
    {"FolderOfAnotherAccount", true, false, 0755, false, 0644, "owned by nobody: "},
    {"FolderWritableByOthers", false, false, 0777, false, 0644, "owned by root, writable by others"},
    {"FolderWritableByAnotherGroup", false, true, 0775, false, 0644, "owned by root, writable by group %g"},
    {"FolderGivingAnotherGroup", false, true, 02755, false, 0644,
     "owned by root, gives group %g to the files made in it"},
    {"RuleFileOfAnotherAccount", false, false, 0755, true, 0644, "owned by nobody: "},
    {"RuleFileWritableByOthers", false, false, 0755, false, 0646, "owned by root, writable by others"},
    {"RuleFileWritableByRootsGroup", false, false, 0755, false, 0664, ""},
    {"RootsGroupMayWrite", false, false, 0775, false, 0644, ""},
    {"RootsAlone", false, false, 0755, false, 0644, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootTrust, ::testing::ValuesIn(TrustCases),
                         [](const ::testing::TestParamInfo<TrustCase>& info) { return info.param.name; });

// The attack itself, plain and zipped: nobody owns the archive folder, rewrites root's rule file
// there (written aside, renamed over root's) to name a folder only root may read, and sets the
// set-group-id bit on its folder. Root's run backs nothing of that folder up.
class RootTrustAttack : public ::testing::TestWithParam<bool> {};

TEST_P(RootTrustAttack, TheFolderOwnerChoosesNothingRootBacksUp) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    RunTrees trees;
    TempTree secret;
    secret.WriteFile("id_key", kRootsSecret, 0600);
    secret.WriteFile("shadow", kRootsSecret, 0640);
    trees.source.WriteFile("notes.txt", "root's notes");
    ArchiveRule original;
    trees.Configure(original);
    original.SetZipped(GetParam());
    original.SaveRuleFile(false);
    ASSERT_EQ(::chmod(trees.archive.Root().c_str(), 0755), 0);
    GiveToNobody(trees.archive.Root());

    // The rule file nobody writes, as root would have saved it with the other source folder.
    ArchiveRule forged;
    trees.Configure(forged);
    forged.SetZipped(GetParam());
    forged.SetSourceDirectory(FWFileAddSeparator(secret.Root()));
    TempTree staging;
    forged.SetTargetDirectory(staging.Root());
    forged.SaveRuleFile(false);
    const std::string forgedText = staging.Read(kRuleName);
    const std::string folder = trees.archive.Root();
    const std::string done = RunInChild(true, [&]() -> std::string {
        const std::string aside = folder + "/.aside";
        FILE* file = std::fopen(aside.c_str(), "w");
        if (file == nullptr || std::fputs(forgedText.c_str(), file) < 0 || std::fclose(file) != 0 ||
            ::rename(aside.c_str(), (folder + "/" + kRuleName).c_str()) != 0 ||
            ::chmod(folder.c_str(), 02777) != 0) {
            return "forge failed: " + FWGetErrnoText(errno);
        }
        return "forged";
    });
    ASSERT_EQ(done, "forged");

    FreshRun run(trees);
    LogCapture log;
    EXPECT_FALSE(run.rule.Execute());

    EXPECT_NE(Joined(log.Lines()).find(kRefusal + folder), std::string::npos) << Joined(log.Lines());
    EXPECT_NE(Joined(log.Lines()).find("owned by nobody"), std::string::npos) << Joined(log.Lines());
    // Nothing of root's was written there: only nobody's rule file.
    EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{kRuleName});
}

INSTANTIATE_TEST_SUITE_P(Kinds, RootTrustAttack, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Zipped" : "Plain";
                         });

// nobody replaces root's version of a program in its own archive folder by its own: no restore
// writes nobody's content as root's file.
TEST(RootTrustPlanted, NoRestoreWritesAVersionTheFolderOwnerPlanted) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    RunTrees trees;
    trees.source.WriteFile("tool.sh", "#!/bin/sh\necho root's tool\n", 0755);
    {
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SaveRuleFile(false);
        FreshRun run(trees);
        ASSERT_TRUE(run.rule.Execute());
    }
    const std::vector<std::string> versions = FilesBelow(trees.archive.Root());
    const auto version = std::find_if(versions.begin(), versions.end(),
                                      [](const std::string& file) { return file.rfind("tool.sh_", 0) == 0; });
    ASSERT_NE(version, versions.end());
    ASSERT_EQ(::chmod(trees.archive.Root().c_str(), 0755), 0);
    GiveToNobody(trees.archive.Root());
    const std::string path = trees.archive.Path(*version);
    const std::string planted = RunInChild(true, [&]() -> std::string {
        const std::string aside = path + ".new";
        FILE* file = std::fopen(aside.c_str(), "w");
        if (file == nullptr || std::fputs(kNobodysProgram, file) < 0 || std::fclose(file) != 0 ||
            ::chmod(aside.c_str(), 0755) != 0 || ::rename(aside.c_str(), path.c_str()) != 0) {
            return "plant failed: " + FWGetErrnoText(errno);
        }
        return "planted";
    });
    ASSERT_EQ(planted, "planted");

    TempTree restored;
    FreshRun run(trees);
    EXPECT_FALSE(run.rule.RestoreArchive(restored.Root(), true, false, false));

    EXPECT_EQ(FilesBelow(restored.Root()), std::vector<std::string>());
}

}  // namespace
