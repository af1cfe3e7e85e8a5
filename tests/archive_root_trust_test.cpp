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
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"
#include "fw_acl.h"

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
    // ACL entries (setfacl's text; %g for nobody's group) of the folder and of the rule file.
    const char* folderAcl = nullptr;
    const char* ruleAcl = nullptr;
};

// Whether the refusal names the rule file rather than the folder.
bool RuleFileRefused(const TrustCase& c) {
    return c.ruleOfNobody || c.ruleMode != 0644 || c.ruleAcl != nullptr;
}

// The text with %g replaced by the name of nobody's group.
std::string WithNobodysGroup(std::string text) {
    const size_t group = text.find("%g");
    if (group != std::string::npos) {
        text.replace(group, 2, NobodysGroupName());
    }
    return text;
}

void PrintTo(const TrustCase& trustCase, std::ostream* out) {
    *out << trustCase.name;
}

class RootTrust : public ::testing::TestWithParam<TrustCase> {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the other account's folder needs root";
        }
        std::string noAcl;
        if ((GetParam().folderAcl != nullptr || GetParam().ruleAcl != nullptr) &&
            !AclSupported(trees_.archive.Root(), noAcl)) {
            GTEST_SKIP() << noAcl;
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
        if (c.folderAcl != nullptr) {
            SetAcl(folder, WithNobodysGroup(c.folderAcl));
        }
        if (c.ruleAcl != nullptr) {
            SetAcl(rule, WithNobodysGroup(c.ruleAcl));
        }
    }

    std::string Expected(const TrustCase& c) const { return WithNobodysGroup(c.refusedAs); }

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

    const std::string named = RuleFileRefused(c) ? trees_.archive.Path(kRuleName) : trees_.archive.Root();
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
        // A default ACL of the folder gives the version no entry: its mode is all its rights.
        for (const std::string& file : files) {
            EXPECT_FALSE(file.rfind("notes.txt_", 0) == 0 && HasAcl(trees_.archive.Path(file))) << file;
        }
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
    const bool ruleRefused = refused && RuleFileRefused(c);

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
    // An ACL entry that lets another account or group write counts as the mode does, even where
    // the mask holds it back for now (a change of mode gives it back); of the default ACL too,
    // which gives it to every version and folder made there.
    {"FolderWithEntryForAnotherAccount", false, false, 0755, false, 0644,
     "owned by root, ACL entry user:nobody may write: ", "u:nobody:rwx"},
    {"FolderWithMaskedEntryForAnotherAccount", false, false, 0755, false, 0644,
     "owned by root, ACL entry user:nobody may write: ", "u:nobody:rwx,m::rx"},
    {"FolderWithDefaultEntryForAnotherAccount", false, false, 0755, false, 0644,
     "owned by root, ACL entry default:user:nobody may write: ", "d:u:nobody:rwx"},
    {"FolderWithEntryForAnotherGroup", false, false, 0755, false, 0644,
     "owned by root, ACL entry group:%g may write: ", "g:%g:rwx"},
    {"RuleFileWithEntryForAnotherAccount", false, false, 0755, false, 0644,
     "owned by root, ACL entry user:nobody may write: ", nullptr, "u:nobody:rw"},
    // Reading is no control: the versions made there keep only their modes.
    {"FolderWithReadEntriesForAnotherAccount", false, false, 0755, false, 0644, "",
     "u:nobody:rx,d:u:nobody:rx"},
    {"FolderWithEntriesForRootsGroup", false, false, 0755, false, 0644, "", "g:root:rwx,d:g:root:rwx"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootTrust, ::testing::ValuesIn(TrustCases),
                         [](const ::testing::TestParamInfo<TrustCase>& info) { return info.param.name; });

// The rule file nobody writes over root's, as root would have saved it with sourceFolder.
std::string ForgedRuleText(const RunTrees& trees, bool zipped, const std::string& sourceFolder) {
    ArchiveRule forged;
    trees.Configure(forged);
    forged.SetZipped(zipped);
    forged.SetSourceDirectory(FWFileAddSeparator(sourceFolder));
    TempTree staging;
    forged.SetTargetDirectory(staging.Root());
    forged.SaveRuleFile(false);
    return staging.Read(kRuleName);
}

std::string KindName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Zipped" : "Plain";
}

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

    const std::string forgedText = ForgedRuleText(trees, GetParam(), secret.Root());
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

INSTANTIATE_TEST_SUITE_P(Kinds, RootTrustAttack, ::testing::Values(false, true), KindName);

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

// Every file below the folder as nobody reads it, one "name:content" a line; what it may not
// open is left out.
std::string ReadAllByNobody(const std::string& folder) {
    return RunInChild(true, [&]() -> std::string {
        std::string text;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 folder, std::filesystem::directory_options::skip_permission_denied, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::ifstream in(it->path(), std::ios::binary);
            if (it->is_regular_file() && in) {
                text +=
                    it->path().string() + ":" + std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
            }
        }
        return text;
    });
}

// Plain and zipped archives of root's in folders with real ACLs, where the file system keeps them.
class RootAcl : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the other account's side needs root to become nobody";
        }
        std::string noAcl;
        if (!AclSupported(trees_.archive.Root(), noAcl)) {
            GTEST_SKIP() << noAcl;
        }
    }

    RunTrees trees_;
};

// nobody's folder has a default ACL that gives nobody every right; root makes its archive
// folder there, which takes the entry (the rule file root saves in it takes none: its mode is
// its only rights). nobody writes a rule file that names a folder only root may read and renames
// it over root's: no run of root's backs anything up there, and nobody reads nothing of root's.
class RootTrustAclAttack : public RootAcl {};

TEST_P(RootTrustAclAttack, ADefaultEntryGivesTheFolderOwnerNothingOfRoots) {
    RunTrees& trees = trees_;
    TempTree secret;
    secret.WriteFile("id_key", kRootsSecret, 0600);
    secret.WriteFile("shadow", kRootsSecret, 0640);
    trees.source.WriteFile("notes.txt", kRootsSecret, 0640);
    const std::string home = trees.archive.Root();
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    GiveToNobody(home);
    SetAcl(home, "u:nobody:rwx,d:u:nobody:rwx");
    const std::string folder = home + "arch/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0775), 0);
    ArchiveRule original;
    trees.Configure(original);
    original.SetZipped(GetParam());
    original.SetTargetDirectory(folder);
    original.SaveRuleFile(false);
    const auto run = [&]() {
        ArchiveRule rule;
        rule.SetTargetDirectory(folder);
        LogCapture log;
        const bool succeeded = rule.Execute();
        return std::make_pair(succeeded, Joined(log.Lines()));
    };
    const std::string refusal = std::string(kRefusal) + folder;
    const char* const entry = "owned by root, ACL entry user:nobody may write";
    const auto first = run();
    EXPECT_FALSE(first.first);
    EXPECT_NE(first.second.find(refusal), std::string::npos) << first.second;
    EXPECT_NE(first.second.find(entry), std::string::npos) << first.second;

    const std::string forgedText = ForgedRuleText(trees, GetParam(), secret.Root());
    const std::string rulePath = folder + kRuleName;
    ASSERT_EQ(RunInChild(true,
                         [&]() -> std::string {
                             const std::string aside = rulePath + ".aside";
                             FILE* file = std::fopen(aside.c_str(), "w");
                             if (file == nullptr || std::fputs(forgedText.c_str(), file) < 0 ||
                                 std::fclose(file) != 0 || ::rename(aside.c_str(), rulePath.c_str()) != 0) {
                                 return "edit failed: " + FWGetErrnoText(errno);
                             }
                             return "edited";
                         }),
              "edited");

    const auto second = run();
    EXPECT_FALSE(second.first);
    EXPECT_NE(second.second.find(refusal), std::string::npos) << second.second;
    EXPECT_NE(second.second.find(entry), std::string::npos) << second.second;
    EXPECT_EQ(ReadAllByNobody(home).find(kRootsSecret), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RootTrustAclAttack, ::testing::Values(false, true), KindName);

// Root's own archive folder may give another account read through a default ACL (reading is no
// control), but the versions and folders a run makes there keep their source's modes as their
// only rights: nobody reads none of what the modes keep from it.
class RootVersionRights : public RootAcl {};

TEST_P(RootVersionRights, TakeNoEntryFromTheArchiveFoldersDefaultAcl) {
    RunTrees& trees = trees_;
    trees.source.WriteFile("notes.txt", kRootsSecret, 0640);
    trees.source.MakeDirectory("open");
    trees.source.WriteFile("open/file.txt", kRootsSecret, 0640);
    trees.source.MakeDirectory("private");
    trees.source.WriteFile("private/key", kRootsSecret, 0644);
    ASSERT_EQ(::chmod(trees.source.Path("open").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(trees.source.Path("private").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(trees.archive.Root().c_str(), 0755), 0);
    SetAcl(trees.archive.Root(), "u:nobody:rx,d:u:nobody:rx");
    {
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SetZipped(GetParam());
        rule.SaveRuleFile(false);
    }
    FreshRun run(trees);
    LogCapture log;
    ASSERT_TRUE(run.rule.Execute()) << Joined(log.Lines());

    int versions = 0;
    for (const std::string& file : FilesBelow(trees.archive.Root())) {
        if (file.find('_') == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(file);
        ++versions;
        EXPECT_FALSE(HasAcl(trees.archive.Path(file)));
        EXPECT_EQ(ReadByNobody(trees.archive.Path(file)), "Permission denied");
    }
    EXPECT_EQ(versions, 3);
    for (const char* made : {"open", "private"}) {
        SCOPED_TRACE(made);
        EXPECT_FALSE(HasAcl(trees.archive.Path(made)));
        EXPECT_EQ(trees.archive.Mode(made), trees.source.Mode(made));
    }
    EXPECT_EQ(ReadAllByNobody(trees.archive.Root()).find(kRootsSecret), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RootVersionRights, ::testing::Values(false, true), KindName);

}  // namespace
