#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_other_account.h"
#include "fw_acl.h"
#include "fw_btrfs_volume.h"
#include "fw_temp_tree.h"
#include "platform/FWPlatformRunLock.h"

namespace {

// A child process that runs body, tells the parent its one-byte answer, and then keeps what it
// holds until the end of the scope (or until go, for bodies that wait for it first).
class HoldingChild {
public:
    // body gets a call that waits for Go (false: the parent is gone) and returns its answer.
    explicit HoldingChild(const std::function<char(const std::function<bool()>& waitForGo)>& body) {
        int answer[2];
        int go[2];
        int release[2];
        if (::pipe2(answer, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0 ||
            ::pipe2(release, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(kChildSeconds);
            ::close(answer[0]);
            ::close(go[1]);
            ::close(release[1]);
            char byte = 0;
            const char said = body([&]() { return ::read(go[0], &byte, 1) == 1; });
            (void)!::write(answer[1], &said, 1);
            // Returns when the parent closes its end, also when the parent dies.
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(answer[1]);
        ::close(go[0]);
        ::close(release[0]);
        answer_ = answer[0];
        go_ = go[1];
        release_ = release[1];
    }
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;
    ~HoldingChild() {
        Release();
        for (const int fd : {answer_, go_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        int status = 0;
        if (pid_ > 0) {
            ::waitpid(pid_, &status, 0);
        }
    }

    void Go() const { (void)!::write(go_, "g", 1); }
    // Lets the child end. Children forked later keep this end too: release them all before any
    // is waited for.
    void Release() {
        if (release_ >= 0) {
            ::close(release_);
            release_ = -1;
        }
    }
    // The child's answer; 0 when it gave none in time.
    char Answer() const {
        struct pollfd waiting = {answer_, POLLIN, 0};
        char said = 0;
        return ::poll(&waiting, 1, kChildSeconds * 1000) == 1 && ::read(answer_, &said, 1) == 1 ? said : 0;
    }

private:
    static constexpr unsigned kChildSeconds = 60;
    pid_t pid_ = -1;
    int answer_ = -1;
    int go_ = -1;
    int release_ = -1;
};

// 'y' when the child, as nobody, took a shared lock on the file through a descriptor for reading.
char NobodyLocks(const std::string& path) {
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
        return 'd';
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 'y' : 'n';
}

// The mode bits of the file at path, -1 when it is gone.
int ModeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

TEST(RunLock, IsExclusiveUntilReleased) {
    TempTree tree;
    const std::string path = tree.Path("run.lock");
    FWPlatformRunLock first;
    FWPlatformRunLock second;

    ASSERT_EQ(first.Acquire(path), 0);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(tree.Exists("run.lock"));
    EXPECT_EQ(second.Acquire(path), EWOULDBLOCK);
    EXPECT_FALSE(second.IsHeld());

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_EQ(second.Acquire(path), 0);
}

TEST(RunLock, EndsWithItsHolder) {
    TempTree tree;
    const std::string path = tree.Path("run.lock");
    {
        FWPlatformRunLock held;
        ASSERT_EQ(held.Acquire(path), 0);
    }
    FWPlatformRunLock next;
    EXPECT_EQ(next.Acquire(path), 0);
}

// Each holder's word replaces the last one's; one without a word leaves the file empty.
TEST(RunLock, ARefusedLockerReadsTheWordOfTheHolder) {
    TempTree tree;
    const std::string path = tree.Path("run.lock");
    const struct {
        const char* holder;
        const char* seen;
    } cases[] = {{"restore", "restore"}, {"run", "run"}, {"", ""}, {"run", "run"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        FWPlatformRunLock held;
        ASSERT_EQ(held.Acquire(path, c.holder), 0);
        FWPlatformRunLock refused;
        EXPECT_EQ(refused.Acquire(path, "other"), EWOULDBLOCK);
        EXPECT_EQ(refused.GetHolder(), c.seen);
        EXPECT_EQ(tree.Read("run.lock"), std::string(c.seen).empty() ? "" : std::string(c.seen) + "\n");
    }
}

TEST(RunLock, InAMissingDirectoryGivesTheSystemsReason) {
    TempTree tree;
    FWPlatformRunLock lock;
    EXPECT_EQ(lock.Acquire(tree.Path("missing/run.lock")), ENOENT);
    EXPECT_FALSE(lock.IsHeld());
}

// nobody keeps a shared lock on a file it could open, taken before the file was narrowed: the
// owner's lock goes on, on a new file no other account may open, and stays exclusive.
TEST(RunLock, OfOneAccountAloneIsNeverHeldOffByAnotherAccount) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    TempTree tree;
    std::string noAcl;
    const bool acl = AclSupported(tree.Root(), noAcl);
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    const struct {
        const char* name;
        mode_t mode;
        const char* acl;
    } cases[] = {{"readable", 0644, nullptr}, {"entry", 0600, "u:nobody:r"}};
    for (const auto& c : cases) {
        if (c.acl != nullptr && !acl) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const std::string path = tree.Path(std::string(c.name) + ".lock");
        tree.WriteFile(std::string(c.name) + ".lock", "", c.mode);
        if (c.acl != nullptr) {
            SetAcl(path, c.acl);
        }
        HoldingChild nobody([&path](const std::function<bool()>&) { return NobodyLocks(path); });
        ASSERT_EQ(nobody.Answer(), 'y');

        FWPlatformRunLock owners;
        EXPECT_EQ(owners.Acquire(path, "run"), 0);
        EXPECT_EQ(ModeOf(path), 0600);
        EXPECT_FALSE(HasAcl(path));
        EXPECT_EQ(tree.Read(std::string(c.name) + ".lock"), "run\n");
        HoldingChild late([&path](const std::function<bool()>&) { return NobodyLocks(path); });
        EXPECT_EQ(late.Answer(), 'n');
        FWPlatformRunLock second;
        EXPECT_EQ(second.Acquire(path, "other"), EWOULDBLOCK);
        EXPECT_EQ(second.GetHolder(), "run");
    }
}

// 'h' when the child, as nobody, took the lock at path; 'r' when it was refused; else 'e'.
char NobodyAcquires(const std::string& path) {
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
        return 'd';
    }
    // Held by the child until its end.
    static FWPlatformRunLock lock;
    const int error = lock.Acquire(path, "run");
    return error == 0 ? 'h' : error == EWOULDBLOCK ? 'r' : 'e';
}

// Accounts that may all write the folder (a team's) take turns: the lock file that one made, which
// every member may open, holds the other off while a process of its maker holds it, and is taken
// by the other where none does. One left by an earlier version, which the other may not open, is
// replaced by the other's where none holds it.
TEST(RunLock, OfAnotherAccountThatMayWriteTheFolderHoldsOffOnlyWhileHeld) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    TempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
    const std::string path = tree.Path("run.lock");
    {
        FWPlatformRunLock roots;
        ASSERT_EQ(roots.Acquire(path, "run"), 0);
        ASSERT_EQ(ModeOf(path), 0666);
        HoldingChild refused([&path](const std::function<bool()>&) { return NobodyAcquires(path); });
        EXPECT_EQ(refused.Answer(), 'r');
    }
    {
        HoldingChild nobody([&path](const std::function<bool()>&) { return NobodyAcquires(path); });
        ASSERT_EQ(nobody.Answer(), 'h');
        FWPlatformRunLock roots;
        EXPECT_EQ(roots.Acquire(path, "run"), EWOULDBLOCK);
    }
    tree.WriteFile("run.lock", "", 0600);
    HoldingChild nobody([&path](const std::function<bool()>&) { return NobodyAcquires(path); });
    ASSERT_EQ(nobody.Answer(), 'h');
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    EXPECT_NE(status.st_uid, 0u);
    FWPlatformRunLock roots;
    EXPECT_EQ(roots.Acquire(path, "run"), EWOULDBLOCK);
    EXPECT_EQ(roots.GetHolder(), "run");
}

// The pause of a run lock's child between opening the file at the name and trying its lock: it
// tells the parent (at openedFd) and waits for Go, once.
int openedFd = -1;
std::function<bool()> waitAfterOpen;
void PauseAfterOpen() {
    FWPlatformPauseRunLockAfterOpen(nullptr);
    (void)!::write(openedFd, "o", 1);
    waitAfterOpen();
}

// Two accounts of a team folder (nobody and daemon) come to a lock file an earlier version left
// readable: nobody's run opens it and pauses; daemon's replaces it and holds its own; nobody's
// then goes on and holds the file it opened, which is no longer at the name: it is held off by
// daemon's, and only one lock is held.
TEST(RunLock, OfTwoAccountsReplacingTheFileAtOnceIsHeldByOne) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other accounts' sides need root to become them";
    }
    const struct passwd* daemon = ::getpwnam("daemon");
    if (daemon == nullptr) {
        GTEST_SKIP() << "no account daemon";
    }
    const uid_t daemonId = daemon->pw_uid;
    const gid_t daemonGroup = daemon->pw_gid;
    TempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
    const std::string path = tree.Path("run.lock");
    tree.WriteFile("run.lock", "", 0644);
    GiveToNobody(path);
    int opened[2];
    ASSERT_EQ(::pipe2(opened, O_CLOEXEC), 0);
    HoldingChild first([&path, &opened](const std::function<bool()>& waitForGo) {
        openedFd = opened[1];
        waitAfterOpen = waitForGo;
        FWPlatformPauseRunLockAfterOpen(PauseAfterOpen);
        return NobodyAcquires(path);
    });
    ::close(opened[1]);
    struct pollfd waiting = {opened[0], POLLIN, 0};
    char byte = 0;
    ASSERT_TRUE(::poll(&waiting, 1, 60000) == 1 && ::read(opened[0], &byte, 1) == 1);
    ::close(opened[0]);
    HoldingChild second([&path, daemonId, daemonGroup](const std::function<bool()>&) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(daemonGroup) != 0 || ::setuid(daemonId) != 0) {
            return 'd';
        }
        static FWPlatformRunLock lock;
        const int error = lock.Acquire(path, "run");
        return error == 0 ? 'h' : error == EWOULDBLOCK ? 'r' : 'e';
    });
    EXPECT_EQ(second.Answer(), 'h');
    first.Go();
    EXPECT_EQ(first.Answer(), 'r');
    FWPlatformRunLock roots;
    EXPECT_EQ(roots.Acquire(path, "run"), EWOULDBLOCK);
}

// Processes that find a file another account may open and replace it at once end on one file:
// one of them holds the lock, the others are refused, and so is a process that comes later.
TEST(RunLock, ProcessesReplacingAFileAtOnceHoldOneLock) {
    TempTree tree;
    const std::string path = tree.Path("run.lock");
    constexpr int kProcesses = 4;
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        tree.WriteFile("run.lock", "", 0644);
        std::vector<std::unique_ptr<HoldingChild>> children;
        for (int i = 0; i < kProcesses; ++i) {
            children.push_back(
                std::make_unique<HoldingChild>([&path](const std::function<bool()>& waitForGo) {
                    if (!waitForGo()) {
                        return 'x';
                    }
                    // Held by the child until its end.
                    static FWPlatformRunLock lock;
                    const int error = lock.Acquire(path, "run");
                    return error == 0 ? 'h' : error == EWOULDBLOCK ? 'r' : 'e';
                }));
        }
        for (const auto& child : children) {
            child->Go();
        }
        std::string answers;
        for (const auto& child : children) {
            answers += child->Answer();
        }
        EXPECT_EQ(std::count(answers.begin(), answers.end(), 'h'), 1) << answers;
        EXPECT_EQ(std::count(answers.begin(), answers.end(), 'r'), kProcesses - 1) << answers;
        FWPlatformRunLock late;
        EXPECT_EQ(late.Acquire(path, "run"), EWOULDBLOCK);
        EXPECT_EQ(ModeOf(path), 0600);
        EXPECT_FALSE(tree.Exists("run.lock.new"));
        for (const auto& child : children) {
            child->Release();
        }
    }
}

// A replacement left behind by a process that ended before it was put in place is taken over.
TEST(RunLock, AReplacementLeftBehindIsTakenOver) {
    TempTree tree;
    const std::string path = tree.Path("run.lock");
    tree.WriteFile("run.lock", "", 0644);
    tree.WriteFile("run.lock.new", "", 0600);
    FWPlatformRunLock lock;
    EXPECT_EQ(lock.Acquire(path, "run"), 0);
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_FALSE(tree.Exists("run.lock.new"));
    FWPlatformRunLock second;
    EXPECT_EQ(second.Acquire(path, "run"), EWOULDBLOCK);
}

// A lock file made in a folder with a default ACL has its mode as its only rights.
TEST(RunLock, MadeInAFolderWithADefaultAclTakesNoEntry) {
    TempTree tree;
    std::string noAcl;
    if (!AclSupported(tree.Root(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    SetAcl(tree.Root(), "d:o::rwx,d:u:nobody:rw");
    const std::string path = tree.Path("run.lock");
    FWPlatformRunLock lock;
    ASSERT_EQ(lock.Acquire(path, "run"), 0);
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_FALSE(HasAcl(path));
}

// 'h' when the child, as the account named, took the lock at path; 'r' when it was refused;
// else 'e' (the lock's reason in the account's log). The lock is held until the child ends.
char AccountAcquires(const std::string& path, uid_t id, gid_t group) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(id) != 0) {
        return 'd';
    }
    static FWPlatformRunLock lock;
    const int error = lock.Acquire(path, "run");
    return error == 0 ? 'h' : error == EWOULDBLOCK ? 'r' : 'e';
}

// A team's sticky folder (1777) in base: two accounts (nobody and daemon), each of which may not
// replace the other's file there, take turns on one lock file, whichever came first, and never
// hold it at once; no replacement is left behind. One made by an earlier version (the first
// account's alone) is opened to the team by its owner's next run.
void TakeTurnsInAStickyFolder(const std::string& base) {
    uid_t ids[2] = {};
    gid_t groups[2] = {};
    for (const int account : {0, 1}) {
        // getpwnam's answer lasts until its next call.
        const struct passwd* entry = ::getpwnam(account == 0 ? "nobody" : "daemon");
        ASSERT_NE(entry, nullptr);
        ids[account] = entry->pw_uid;
        groups[account] = entry->pw_gid;
    }
    for (const bool earlierVersion : {true, false}) {
        SCOPED_TRACE(earlierVersion ? "a lock file an earlier version left" : "no lock file");
        TempTree tree(base);
        ASSERT_EQ(::chmod(tree.Root().c_str(), 01777), 0);
        const std::string path = tree.Path("run.lock");
        if (earlierVersion) {
            tree.WriteFile("run.lock", "", 0600);
            GiveToNobody(path);
            // Until nobody's next run, daemon is told why it cannot take it, and leaves nothing.
            HoldingChild refused([&](const std::function<bool()>&) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(groups[1]) != 0 || ::setuid(ids[1]) != 0) {
                    return 'd';
                }
                FWPlatformRunLock lock;
                const int error = lock.Acquire(path, "run");
                return error == EPERM && lock.GetRefusal().find("sticky bit") != std::string::npos ? 't'
                                                                                                   : 'e';
            });
            EXPECT_EQ(refused.Answer(), 't');
            EXPECT_FALSE(tree.Exists("run.lock.new"));
        }
        for (int turn = 0; turn < 4; ++turn) {
            SCOPED_TRACE(turn);
            const int first = turn % 2;
            HoldingChild holder([&](const std::function<bool()>&) {
                return AccountAcquires(path, ids[first], groups[first]);
            });
            ASSERT_EQ(holder.Answer(), 'h');
            HoldingChild refused([&](const std::function<bool()>&) {
                return AccountAcquires(path, ids[1 - first], groups[1 - first]);
            });
            EXPECT_EQ(refused.Answer(), 'r');
            EXPECT_FALSE(tree.Exists("run.lock.new"));
        }
        EXPECT_EQ(ModeOf(path), 0666);
    }
}

TEST(RunLock, InATeamsStickyFolderIsTakenInTurnsByEveryAccount) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other accounts' sides need root to become them";
    }
    if (::getpwnam("daemon") == nullptr) {
        GTEST_SKIP() << "no account daemon";
    }
    TakeTurnsInAStickyFolder(::testing::TempDir());
}

TEST(RunLock, InATeamsStickyFolderOnBtrfsIsTakenInTurnsByEveryAccount) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other accounts' sides need root to become them";
    }
    if (::getpwnam("daemon") == nullptr) {
        GTEST_SKIP() << "no account daemon";
    }
    const BtrfsVolume volume;
    if (!volume.Ready()) {
        GTEST_SKIP() << volume.Why();
    }
    TakeTurnsInAStickyFolder(volume.Subvolume());
}

TEST(SyncFileSystem, FlushesTheVolumeOfAnExistingPathOnly) {
    TempTree tree;
    EXPECT_EQ(FWPlatformSyncFileSystem(tree.Root()), 0);
    EXPECT_EQ(FWPlatformSyncFileSystem(tree.Path("missing")), ENOENT);
}

}  // namespace
