// Root's run lock and the archive's own files in root's archive folder: no other account (the user
// nobody) takes or holds the lock, whatever descriptor it kept, and the lock, the rule and the
// statistics are root's alone: written with their own modes, they take no entry of the folder's
// default ACL, and a statistics file another account may write is refused as the rule file is.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "ArchiveRuleProxy.h"
#include "archive_file_fixture.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"
#include "fw_acl.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

const char* const kLockName = "Velsum.lock";
// Even seconds, on the grid of version names.
constexpr FWTime kT1 = 1700000000;
constexpr FWTime kT2 = kT1 + 86400;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// nobody, in another process, holds a shared lock on the file through a descriptor it opened for
// reading (as it could while the file was readable), until the end of the scope.
class NobodyHoldsLock {
public:
    explicit NobodyHoldsLock(const std::string& path)
        : child_([&path](const StoppedChild::Stop& stop) {
              const struct passwd* nobody = ::getpwnam("nobody");
              const bool dropped = nobody != nullptr && ::setgroups(0, nullptr) == 0 &&
                                   ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0;
              const int fd = dropped ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
              stop(fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0);
              return 0;
          }) {}
    bool Holds() const { return child_.Reached(); }

private:
    StoppedChild child_;
};

// How nobody came to open root's lock file.
struct LockCase {
    const char* name;
    mode_t mode;
    bool ofNobody;
    // An ACL entry of the lock file (setfacl's text), or null.
    const char* acl;
};

void PrintTo(const LockCase& lockCase, std::ostream* out) {
    *out << lockCase.name;
}

class RootRunLock : public ::testing::TestWithParam<LockCase> {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the other account's side needs root to become nobody";
        }
        std::string noAcl;
        if (GetParam().acl != nullptr && !AclSupported(trees_.archive.Root(), noAcl)) {
            GTEST_SKIP() << noAcl;
        }
        ASSERT_EQ(::chmod(trees_.archive.Root().c_str(), 0755), 0);
        trees_.source.WriteFile("notes.txt", "root's notes", 0640);
        trees_.source.SetTimes("notes.txt", kT1, kT1);
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SaveRuleFile(false);
    }

    RunTrees trees_;
    TempTree restored_;
};

// nobody holds a shared lock on root's lock file, opened while it could: root's runs and restores
// go on all the same, and afterwards the lock is root's alone.
TEST_P(RootRunLock, AnotherAccountHoldingTheLockStopsNoRunOrRestore) {
    const LockCase& c = GetParam();
    {
        FreshRun first(trees_);
        ASSERT_TRUE(first.rule.Execute());
    }
    const std::string lock = trees_.archive.Path(kLockName);
    ASSERT_EQ(::chmod(lock.c_str(), c.mode), 0);
    if (c.ofNobody) {
        GiveToNobody(lock);
    }
    if (c.acl != nullptr) {
        SetAcl(lock, c.acl);
    }
    NobodyHoldsLock held(lock);
    ASSERT_TRUE(held.Holds());

    trees_.source.WriteFile("notes.txt", "root's notes, changed", 0640);
    trees_.source.SetTimes("notes.txt", kT2, kT2);
    FreshRun run(trees_);
    LogCapture log;
    EXPECT_TRUE(run.rule.Execute()) << Joined(log.Lines());
    FreshRun restore(trees_);
    EXPECT_TRUE(restore.rule.RestoreArchive(restored_.Root(), true, false, false));
    EXPECT_EQ(restored_.Read("notes.txt"), "root's notes, changed");

    struct stat status {};
    ASSERT_EQ(::lstat(lock.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_FALSE(HasAcl(lock));
    EXPECT_EQ(ReadByNobody(lock), "Permission denied");
}

const LockCase LockCases[] = {
    {"ReadableByOthers", 0644, false, nullptr},
    {"OfAnotherAccount", 0600, true, nullptr},
    {"WithReadEntryForAnotherAccount", 0600, false, "u:nobody:r"},
    {"WithWriteEntryForAnotherAccount", 0600, false, "u:nobody:rw"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootRunLock, ::testing::ValuesIn(LockCases),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

// The archive's own files of a run, and the modes each is written with.
struct OwnFile {
    const char* name;
    mode_t mode;
};
const OwnFile kOwnFiles[] = {
    {"Velsum.rule", 0644}, {"Velsum.stat", 0644}, {"Velsum.stat~", 0644}, {kLockName, 0600}};

// Root's archive folder lets every account write what is made in it (a default ACL's entry for
// others; the folder itself stays root's alone): the archive's own files are written with their
// own modes and no entry, and the next runs read them as root's.
TEST(RootOwnFiles, TakeNoEntryFromTheArchiveFoldersDefaultAcl) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    RunTrees trees;
    std::string noAcl;
    if (!AclSupported(trees.archive.Root(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    ASSERT_EQ(::chmod(trees.archive.Root().c_str(), 0755), 0);
    SetAcl(trees.archive.Root(), "d:o::rwx,d:u:nobody:r");
    trees.source.WriteFile("notes.txt", "root's notes", 0640);
    {
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SaveRuleFile(false);
    }
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        FreshRun fresh(trees);
        LogCapture log;
        EXPECT_TRUE(fresh.rule.Execute()) << Joined(log.Lines());
    }
    for (const OwnFile& own : kOwnFiles) {
        SCOPED_TRACE(own.name);
        const std::string path = trees.archive.Path(own.name);
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, own.mode);
        EXPECT_FALSE(HasAcl(path));
    }
}

// How another account may write root's statistics file.
struct StatisticsCase {
    const char* name;
    mode_t mode;
    bool ofNobody;
    const char* acl;
    // What the refusal names after the file.
    const char* refusedAs;
};

void PrintTo(const StatisticsCase& statisticsCase, std::ostream* out) {
    *out << statisticsCase.name;
}

class RootStatistics : public ::testing::TestWithParam<StatisticsCase> {};

// Root neither reads nor writes a statistics file another account may write: the run names it as
// it names such a rule file, ends as a failure, and leaves the file as it was; the entry's chart
// says why it shows none.
TEST_P(RootStatistics, AnotherAccountMayWriteIsRefusedAsTheRuleFileIs) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const StatisticsCase& c = GetParam();
    RunTrees trees;
    std::string noAcl;
    if (c.acl != nullptr && !AclSupported(trees.archive.Root(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    ASSERT_EQ(::chmod(trees.archive.Root().c_str(), 0755), 0);
    trees.source.WriteFile("notes.txt", "root's notes", 0640);
    {
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SaveRuleFile(false);
        FreshRun first(trees);
        ASSERT_TRUE(first.rule.Execute());
    }
    const std::string statistics = trees.archive.Path("Velsum.stat");
    ASSERT_EQ(::chmod(statistics.c_str(), c.mode), 0);
    if (c.ofNobody) {
        GiveToNobody(statistics);
    }
    if (c.acl != nullptr) {
        SetAcl(statistics, c.acl);
    }
    const std::string before = trees.archive.Read("Velsum.stat");

    FreshRun run(trees);
    LogCapture log;
    EXPECT_FALSE(run.rule.Execute());

    const std::string refusal = "se as root of " + statistics + " denied (" + c.refusedAs;
    EXPECT_NE(Joined(log.Lines()).find(refusal), std::string::npos) << Joined(log.Lines());
    EXPECT_EQ(run.rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    EXPECT_EQ(trees.archive.Read("Velsum.stat"), before);
    ArchiveRuleProxy entry;
    entry.SetTargetDirectory(trees.archive.Root());
    entry.LoadStatistics();
    EXPECT_NE(entry.GetStatisticsError().find(refusal), std::string::npos) << entry.GetStatisticsError();
}

const StatisticsCase StatisticsCases[] = {
    {"WithWriteEntryForAnotherAccount", 0644, false, "u:nobody:rw",
     "owned by root, ACL entry user:nobody may write"},
    {"WritableByOthers", 0646, false, nullptr, "owned by root, writable by others"},
    {"OfAnotherAccount", 0644, true, nullptr, "owned by nobody"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootStatistics, ::testing::ValuesIn(StatisticsCases),
                         [](const ::testing::TestParamInfo<StatisticsCase>& info) {
                             return info.param.name;
                         });

}  // namespace
