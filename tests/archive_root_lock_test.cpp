// Root's run lock and the archive's own files in root's archive folder: no other account (the user
// nobody) takes or holds the lock, whatever descriptor it kept, and the lock, the rule and the
// statistics are root's alone.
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

}  // namespace
