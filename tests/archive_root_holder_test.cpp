// Locks that other processes hold on root's files: a lock steers a run, a restore or a verify only
// where a process of an account that may write what it stands for holds it. Another account (the
// user nobody) that may only read a source, a version, a temporary or a lock file holds off
// nothing, and a lock held by a run (a process of root's) holds off the next run and a restore,
// whatever was done to its file since.
#include <fcntl.h>
#include <grp.h>
#include <linux/sched.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWFileSystem.h"
#include "archive_clock_fixture.h"
#include "archive_file_fixture.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"
#include "fw_acl.h"
#include "fw_btrfs_volume.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

const char* const kLockName = "Velsum.lock";
const char* const kRuleName = "Velsum.rule";
const char* const kInUse = " (file is in use and locked)";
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

enum class LockKind {
    Flock,          // flock(LOCK_EX), which any account that may read the file may take
    SharedFlock,    // flock(LOCK_SH)
    Record,         // fcntl(F_SETLK, F_WRLCK) of the process, on a descriptor for writing
    OpenFileRecord  // fcntl(F_OFD_SETLK, F_WRLCK), which /proc/locks lists without a process
};

bool TakeLock(int fd, LockKind kind) {
    struct flock record {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    switch (kind) {
        case LockKind::Flock:
            return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        case LockKind::SharedFlock:
            return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        case LockKind::Record:
            return ::fcntl(fd, F_SETLK, &record) == 0;
        case LockKind::OpenFileRecord:
            return ::fcntl(fd, F_OFD_SETLK, &record) == 0;
    }
    return false;
}

// What the process that took a lock does next.
enum class Then {
    Holds,           // keeps it
    Ends,            // forks a child that keeps the descriptor, and ends: /proc/locks names a process
                     // that is gone
    EndsPidGiven,    // as Ends, and a new process of root's gets the pid it had
    RunsSu,          // runs su, a set-uid program that waits at its password prompt with the descriptor
    HidesInSocket,   // sends the descriptor over a socket pair that is never read, and closes it
    HidesInMapping,  // maps the file (shared, as its descriptor allows) and closes the descriptor
    DropsRights,     // holds the file open for writing, becomes nobody and rewrites half of it
    SetUidWriter,    // as a set-uid root program that nobody runs: opens the file for writing,
                     // locks it and rewrites half of it
    MapsWritable,    // maps the file shared and writable, closes the descriptor and becomes nobody
    InNamespaces     // in new user, pid and mount namespaces (unshare -U -r -p -f --mount-proc), a
                     // shell opens the file, flock(1) locks its descriptor and ends, the shell holds
};

// Sends fd over a new socket pair whose other end is never read, and keeps only that end: the
// descriptor is then in flight, held by no process.
bool SendAway(int fd) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return false;
    }
    char byte = 'x';
    struct iovec data = {&byte, 1};
    alignas(struct cmsghdr) char room[CMSG_SPACE(sizeof fd)] = {};
    struct msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = room;
    message.msg_controllen = sizeof room;
    struct cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof fd);
    std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    const bool sent = ::sendmsg(pair[0], &message, 0) == 1;
    ::close(pair[0]);
    ::close(fd);
    return sent;
}

// Another process (of root's, or of the account named, nobody by default) holds a lock of kind
// on the file at path until the end of the scope, and does then what then says.
class HeldLock {
public:
    HeldLock(const std::string& path, bool asNobody, LockKind kind, Then then = Then::Holds,
             const char* account = "nobody") {
        const bool ended = then == Then::Ends || then == Then::EndsPidGiven;
        // Looked up before the fork: a run's thread may call this, and the child only makes calls
        // that are safe after a fork.
        const struct passwd* nobody = ::getpwnam(account);
        if (nobody == nullptr) {
            ADD_FAILURE() << "no user " << account;
            return;
        }
        const uid_t nobodyId = nobody->pw_uid;
        const gid_t nobodyGroup = nobody->pw_gid;
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::alarm(kSeconds);
            // Nothing else of the parent's: a run's lock, open in a run that forks this, would
            // otherwise be held here too.
            for (int fd = 0; fd < kDescriptors; ++fd) {
                if (fd != ready[1] && fd != release[0] && fd > STDERR_FILENO) {
                    ::close(fd);
                }
            }
            if (then == Then::InNamespaces) {
                RunInNamespaces(path, asNobody, nobodyId, nobodyGroup, ready[1], release[0]);
            }
            const bool writes = kind == LockKind::Record || kind == LockKind::OpenFileRecord ||
                                then == Then::DropsRights || then == Then::SetUidWriter ||
                                then == Then::MapsWritable;
            const bool dropped =
                !asNobody ||
                (::setgroups(0, nullptr) == 0 && ::setgid(nobodyGroup) == 0 &&
                 (then == Then::SetUidWriter ? ::setresuid(nobodyId, 0, 0) : ::setuid(nobodyId)) == 0);
            // su keeps the descriptor through its exec.
            const int fd = dropped ? ::open(path.c_str(), (writes ? O_RDWR : O_RDONLY) |
                                                              (then == Then::RunsSu ? 0 : O_CLOEXEC))
                                   : -1;
            char held = fd >= 0 && TakeLock(fd, kind) ? 1 : 0;
            if (held != 0) {
                held = Hide(fd, then, nobodyId) ? 1 : 0;
            }
            if (ended) {
                const pid_t locker = ::getpid();
                if (::fork() != 0) {
                    ::_exit(0);
                }
                // Bounded: told only once the locker has ended.
                for (int wait = 0; wait < kSeconds * 100 && ::getppid() == locker; ++wait) {
                    ::usleep(10000);
                }
                held = held != 0 && ::getppid() != locker ? 1 : 0;
            }
            (void)!::write(ready[1], &held, 1);
            if (then == Then::RunsSu) {
                // It reads its password from the release pipe, which stays empty.
                const int quiet = ::open("/dev/null", O_WRONLY);
                ::dup2(release[0], STDIN_FILENO);
                ::dup2(quiet, STDOUT_FILENO);
                ::dup2(quiet, STDERR_FILENO);
                ::execl("/bin/su", "su", "root", static_cast<char*>(nullptr));
                ::_exit(1);
            }
            // Returns when the parent closes its end, also when the parent dies.
            (void)!::read(release[0], &held, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        release_ = release[1];
        const pid_t locker = pid_;
        if (ended) {
            // The locker is reaped, so that no trace of it stays in /proc.
            Reap();
        }
        struct pollfd waiting = {ready[0], POLLIN, 0};
        char held = 0;
        held_ = ::poll(&waiting, 1, kSeconds * 1000) == 1 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
        if (then == Then::RunsSu) {
            held_ = held_ && RunsSetUid();
            su_ = true;
        }
        if (then == Then::EndsPidGiven) {
            held_ = held_ && GivePid(locker, release[0]);
        }
        ::close(release[0]);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() {
        if (su_ && pid_ > 0) {
            ::kill(pid_, SIGKILL);
        }
        if (release_ >= 0) {
            ::close(release_);
        }
        Reap();
        int status = 0;
        if (given_ > 0) {
            ::waitpid(given_, &status, 0);
        }
    }
    bool Held() const { return held_; }

private:
    // What the holder does with its locked descriptor fd once it holds the lock; false where it
    // failed.
    static bool Hide(int fd, Then then, uid_t nobodyId) {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || status.st_size < 2) {
            return then != Then::HidesInMapping && then != Then::MapsWritable;
        }
        const size_t size = static_cast<size_t>(status.st_size);
        const std::string half(size / 2, '#');
        switch (then) {
            case Then::HidesInSocket:
                return SendAway(fd);
            case Then::HidesInMapping:
            case Then::MapsWritable: {
                const int access = then == Then::MapsWritable ? PROT_READ | PROT_WRITE : PROT_READ;
                const bool mapped = ::mmap(nullptr, size, access, MAP_SHARED, fd, 0) != MAP_FAILED;
                ::close(fd);
                return mapped &&
                       (then == Then::HidesInMapping || ::setresuid(nobodyId, nobodyId, nobodyId) == 0);
            }
            case Then::DropsRights:
                return ::setresuid(nobodyId, nobodyId, nobodyId) == 0 &&
                       ::pwrite(fd, half.data(), half.size(), 0) == static_cast<ssize_t>(half.size());
            case Then::SetUidWriter:
                return ::pwrite(fd, half.data(), half.size(), 0) == static_cast<ssize_t>(half.size());
            default:
                return true;
        }
    }

    // The child becomes the account (where asNobody) and runs a shell in new user, pid and mount
    // namespaces: it opens the file, flock(1) locks its descriptor and ends, and the shell, which
    // holds it, says so on ready and waits for release to end.
    [[noreturn]] static void RunInNamespaces(const std::string& path, bool asNobody, uid_t id, gid_t group,
                                             int ready, int release) {
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(id) != 0)) {
            ::_exit(1);
        }
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (::dup2(release, STDIN_FILENO) < 0 || ::dup2(ready, 3) != 3 || ::dup2(quiet, STDOUT_FILENO) < 0 ||
            ::dup2(quiet, STDERR_FILENO) < 0) {
            ::_exit(1);
        }
        ::execl("/usr/bin/unshare", "unshare", "-U", "-r", "-p", "-f", "--mount-proc", "/bin/sh", "-c",
                "exec 9<\"$0\" && flock -n -x 9 && printf '\\001' >&3 && exec 3>&- && exec cat", path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(1);
    }

    // Waits until the process runs su with root's effective user (its status "Uid:" line shows
    // nobody, then 0).
    bool RunsSetUid() const {
        const std::string status = "/proc/" + std::to_string(pid_) + "/status";
        for (int wait = 0; wait < kSeconds * 100; ++wait) {
            std::ifstream in(status);
            std::string line;
            while (std::getline(in, line)) {
                unsigned real = 0;
                unsigned effective = 0;
                if (std::sscanf(line.c_str(), "Uid: %u %u", &real, &effective) == 2 && real != 0 &&
                    effective == 0) {
                    return true;
                }
            }
            ::usleep(10000);
        }
        return false;
    }

    // Starts a process of root's, which holds nothing, under pid (clone3 with set_tid); it ends
    // when the release pipe (read at release) is closed.
    bool GivePid(pid_t pid, int release) {
        struct clone_args args {};
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<uintptr_t>(&pid);
        args.set_tid_size = 1;
        const long given = ::syscall(SYS_clone3, &args, sizeof args);
        if (given == 0) {
            ::close(release_);
            char byte = 0;
            (void)!::read(release, &byte, 1);
            ::_exit(0);
        }
        if (given < 0) {
            ADD_FAILURE() << "no process could be given pid " << pid << ": " << std::strerror(errno);
            return false;
        }
        given_ = static_cast<pid_t>(given);
        return true;
    }

    void Reap() {
        int status = 0;
        if (pid_ > 0) {
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    static constexpr int kSeconds = 60;
    // Beyond every descriptor a test opens.
    static constexpr int kDescriptors = 1024;
    pid_t pid_ = -1;
    pid_t given_ = -1;
    int release_ = -1;
    bool held_ = false;
    bool su_ = false;
};

// The texts published to a run's or a restore's subscriber, a line each.
std::string Published(const FreshRun& run) {
    std::string texts;
    for (const auto& item : run.recorder.received) {
        texts += item.text + "\n";
    }
    return texts;
}

bool IsVersion(const std::string& file) {
    const auto endsWith = [&file](const std::string& suffix) {
        return file.size() >= suffix.size() &&
               file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith(ArchiveFileVersion::PlainExtension) || endsWith(ArchiveFileVersion::ZippedExtension);
}

// Root's archive of a world-readable source file, in folders every account may read, as root's
// archive on an external disk or below /var/backups is.
class RootArchive {
public:
    explicit RootArchive(bool zipped) {
        EXPECT_EQ(::chmod(trees.archive.Root().c_str(), 0755), 0);
        EXPECT_EQ(::chmod(trees.source.Root().c_str(), 0755), 0);
        trees.source.WriteFile("passwd", "root:x:0:0\n", 0644);
        trees.source.SetTimes("passwd", kT1, kT1);
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SetZipped(zipped);
        rule.SaveRuleFile(false);
    }
    bool Run() {
        FreshRun run(trees);
        LogCapture log;
        const bool succeeded = run.rule.Execute();
        logged = Joined(log.Lines());
        return succeeded;
    }
    // The source's content as a restore of the whole archive gives it, or why it gives none.
    std::string Restored() {
        TempTree restored;
        FreshRun restore(trees);
        LogCapture log;
        if (!restore.rule.RestoreArchive(restored.Root(), true, false, false)) {
            return "refused: " + Published(restore) + Joined(log.Lines());
        }
        return restored.Exists("passwd") ? restored.Read("passwd") : "not restored";
    }
    std::vector<std::string> Versions() const {
        std::vector<std::string> versions;
        for (const std::string& file : FilesBelow(trees.archive.Root())) {
            if (IsVersion(file)) {
                versions.push_back(trees.archive.Path(file));
            }
        }
        return versions;
    }

    RunTrees trees;
    std::string logged;
};

// Who holds a lock on root's source file while root changes it.
struct SourceLockCase {
    const char* name;
    mode_t mode;
    // An ACL entry of the source (setfacl's text), or null.
    const char* acl;
    bool byNobody;
    LockKind kind;
    Then then;
    // Whether the change is backed up (else the file is "in use and locked" and kept out).
    bool backedUp;
};

void PrintTo(const SourceLockCase& c, std::ostream* out) {
    *out << c.name;
}

// Root's run of a source that root changed, while the case's holder keeps its lock on it: the
// change is backed up or kept out as the case says.
void ExpectRootRunMeetingLock(const SourceLockCase& c, bool zipped) {
    RootArchive archive(zipped);
    ASSERT_TRUE(archive.Run()) << archive.logged;
    const std::string source = archive.trees.source.Path("passwd");
    archive.trees.source.WriteFile("passwd", "root:x:0:0\nintruder:x:0:0\n", c.mode);
    ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
    if (c.acl != nullptr) {
        SetAcl(source, c.acl);
    }
    archive.trees.source.SetTimes("passwd", kT2, kT2);
    {
        const HeldLock held(source, c.byNobody, c.kind, c.then);
        ASSERT_TRUE(held.Held());
        EXPECT_TRUE(archive.Run()) << archive.logged;
    }
    const bool keptOut = archive.logged.find("Cannot backup " + source + kInUse) != std::string::npos;
    EXPECT_EQ(keptOut, !c.backedUp) << archive.logged;
    EXPECT_EQ(archive.Restored(), c.backedUp ? "root:x:0:0\nintruder:x:0:0\n" : "root:x:0:0\n");
}

class RootSourceLock : public ::testing::TestWithParam<std::tuple<SourceLockCase, bool>> {};

// Only a lock of an account that may write the source (or of root's own) keeps it out of root's
// backup, judged by the process that holds it now with its real and its effective user; a POSIX
// or open-file-description write lock always does.
TEST_P(RootSourceLock, KeepsTheFileOutOnlyWhereTheHolderMayWriteIt) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const SourceLockCase& c = std::get<0>(GetParam());
    std::string noAcl;
    if (c.acl != nullptr && !AclSupported(::testing::TempDir(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    ExpectRootRunMeetingLock(c, std::get<1>(GetParam()));
}

const SourceLockCase SourceLockCases[] = {
    {"ReaderOnly", 0644, nullptr, true, LockKind::Flock, Then::Holds, true},
    {"ReaderOnlyWhoseLockerEnded", 0644, nullptr, true, LockKind::Flock, Then::Ends, true},
    {"ReaderOnlyWhosePidWasGivenToRoot", 0644, nullptr, true, LockKind::Flock, Then::EndsPidGiven, true},
    {"ReaderRunningASetUidProgram", 0644, nullptr, true, LockKind::Flock, Then::RunsSu, true},
    {"WriterByEntry", 0644, "u:nobody:rw", true, LockKind::Flock, Then::Holds, false},
    {"WriterByEntryWithRecordLock", 0644, "u:nobody:rw", true, LockKind::Record, Then::Holds, false},
    {"RootsOwnProcess", 0644, nullptr, false, LockKind::Record, Then::Holds, false},
    {"RootsOwnFlockWhoseLockerEnded", 0644, nullptr, false, LockKind::Flock, Then::Ends, false},
    {"OpenFileRecordWhereOnlyWritersMayOpen", 0600, nullptr, false, LockKind::OpenFileRecord, Then::Holds,
     false},
    {"OpenFileRecordWhereOthersMayRead", 0644, nullptr, false, LockKind::OpenFileRecord, Then::Holds, false},
    {"ReaderHidingItInASocket", 0644, nullptr, true, LockKind::Flock, Then::HidesInSocket, true},
    {"ReaderHidingItInAMapping", 0644, nullptr, true, LockKind::Flock, Then::HidesInMapping, true},
    {"ReaderInOtherNamespacesWhoseLockerEnded", 0644, nullptr, true, LockKind::Flock, Then::InNamespaces,
     true},
    {"WriterThatDroppedItsRights", 0644, nullptr, false, LockKind::Flock, Then::DropsRights, false},
    {"WriterRunAsASetUidProgram", 0644, nullptr, true, LockKind::Flock, Then::SetUidWriter, false},
    {"WriterHidingItInAWritableMapping", 0644, nullptr, false, LockKind::Flock, Then::MapsWritable, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootSourceLock,
                         ::testing::Combine(::testing::ValuesIn(SourceLockCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<SourceLockCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Zipped" : "Plain");
                         });

class RootOwnFilesLock : public ::testing::TestWithParam<bool> {};

// nobody holds an exclusive lock on each version it may read: root restores the archive and each
// version file, and a run that brings a new mode to a version writes it.
TEST_P(RootOwnFilesLock, OfAnotherAccountOnAVersionStopsNoRestoreOrRun) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    RootArchive archive(GetParam());
    ASSERT_TRUE(archive.Run()) << archive.logged;
    const std::vector<std::string> versions = archive.Versions();
    ASSERT_EQ(versions.size(), 1u);
    const HeldLock held(versions[0], true, LockKind::Flock);
    ASSERT_TRUE(held.Held());

    EXPECT_EQ(archive.Restored(), "root:x:0:0\n");
    TempTree restored;
    FreshRun one(archive.trees);
    const std::string relative = versions[0].substr(FWFileAddSeparator(archive.trees.archive.Root()).size());
    EXPECT_TRUE(one.rule.RestoreVersionFile(restored.Root(), relative, true, false, false));
    EXPECT_EQ(restored.Read("passwd"), "root:x:0:0\n");

    ASSERT_EQ(::chmod(archive.trees.source.Path("passwd").c_str(), 0640), 0);
    EXPECT_TRUE(archive.Run()) << archive.logged;
    EXPECT_EQ(archive.logged.find("Cannot"), std::string::npos) << archive.logged;
}

// With Verify on, nobody locks each temporary as soon as it is written, before it is read back:
// the verify reads it all the same and the versions are kept.
TEST_P(RootOwnFilesLock, OfAnotherAccountOnATemporaryFailsNoVerify) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    RootArchive archive(GetParam());
    archive.trees.profile.SetVerify(true);
    std::vector<std::unique_ptr<HeldLock>> held;
    {
        const EachVersionWritten locking([&held](const std::string& version) {
            held.push_back(
                std::make_unique<HeldLock>(version + ArchiveFile::TemporarySuffix, true, LockKind::Flock));
        });
        EXPECT_TRUE(archive.Run()) << archive.logged;
    }
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(held[0]->Held());
    EXPECT_EQ(archive.logged.find("Verify failed"), std::string::npos) << archive.logged;
    EXPECT_EQ(archive.Versions().size(), 1u);
    EXPECT_EQ(archive.Restored(), "root:x:0:0\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, RootOwnFilesLock, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Zipped" : "Plain";
                         });

// What was done to the lock file that a run (another process of root's) holds.
struct HeldRunCase {
    const char* name;
    // Before the lock is taken: the file as an earlier version left it.
    mode_t modeBefore;
    // After: an administrator's chmod, setfacl or hard-link copy of the archive.
    mode_t modeAfter;
    const char* acl;
    bool secondName;
};

void PrintTo(const HeldRunCase& c, std::ostream* out) {
    *out << c.name;
}

class RootHeldRun : public ::testing::TestWithParam<HeldRunCase> {};

// Another process of root's holds the archive's lock, as a run does: the next run is another run
// of the archive, fails and touches nothing, and a restore is refused, whatever the lock file's
// mode, entries or names.
TEST_P(RootHeldRun, HoldsOffTheNextRunWhateverWasDoneToItsFile) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const HeldRunCase& c = GetParam();
    RootArchive archive(false);
    std::string noAcl;
    if (c.acl != nullptr && !AclSupported(archive.trees.archive.Root(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    ASSERT_TRUE(archive.Run()) << archive.logged;
    const std::string lock = archive.trees.archive.Path(kLockName);
    ASSERT_EQ(::chmod(lock.c_str(), c.modeBefore), 0);
    const HeldLock run(lock, false, LockKind::Flock);
    ASSERT_TRUE(run.Held());
    ASSERT_EQ(::chmod(lock.c_str(), c.modeAfter), 0);
    if (c.acl != nullptr) {
        SetAcl(lock, c.acl);
    }
    TempTree copy;
    if (c.secondName) {
        ASSERT_EQ(::link(lock.c_str(), copy.Path(kLockName).c_str()), 0);
    }
    const std::string rule = archive.trees.archive.Read(kRuleName);
    struct stat before {};
    ASSERT_EQ(::lstat(lock.c_str(), &before), 0);

    archive.trees.source.WriteFile("passwd", "changed\n", 0644);
    EXPECT_FALSE(archive.Run());
    EXPECT_NE(archive.logged.find("denied (another run of this archive is in progress)"), std::string::npos)
        << archive.logged;
    EXPECT_EQ(archive.trees.archive.Read(kRuleName), rule);
    struct stat after {};
    ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_NE(archive.Restored().find("of this archive is in progress"), std::string::npos);
}

const HeldRunCase HeldRunCases[] = {
    {"NarrowedThenReadableByTheGroup", 0600, 0640, nullptr, false},
    {"NarrowedThenGivenAReadEntry", 0600, 0600, "u:nobody:r", false},
    {"NarrowedThenGivenASecondName", 0600, 0600, nullptr, true},
    {"ReadableByOthersAsAnEarlierVersionLeftIt", 0644, 0644, nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootHeldRun, ::testing::ValuesIn(HeldRunCases),
                         [](const ::testing::TestParamInfo<HeldRunCase>& info) { return info.param.name; });

// nobody opens the lock file an earlier version left readable, locks it and runs su, which waits
// at its password prompt: a reader all the same, so root's runs and restores go on.
TEST(RootRunLock, OfAReaderRunningASetUidProgramHoldsOffNoRunOrRestore) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    RootArchive archive(false);
    ASSERT_TRUE(archive.Run()) << archive.logged;
    const std::string lock = archive.trees.archive.Path(kLockName);
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    const HeldLock held(lock, true, LockKind::Flock, Then::RunsSu);
    ASSERT_TRUE(held.Held());
    archive.trees.source.WriteFile("passwd", "changed\n", 0644);
    archive.trees.source.SetTimes("passwd", kT2, kT2);
    EXPECT_TRUE(archive.Run()) << archive.logged;
    EXPECT_EQ(archive.Restored(), "changed\n");
}

// nobody opens the lock file an earlier version left readable, locks it and hides its lock (in
// flight over a socket, in a mapping, its taker ended): root's runs and restores go on, and the
// lock file is replaced by root's own.
TEST(RootRunLock, OfAReaderHidingItHoldsOffNoRunOrRestore) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    for (const Then then : {Then::HidesInSocket, Then::HidesInMapping, Then::Ends}) {
        SCOPED_TRACE(static_cast<int>(then));
        RootArchive archive(false);
        ASSERT_TRUE(archive.Run()) << archive.logged;
        const std::string lock = archive.trees.archive.Path(kLockName);
        ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
        const HeldLock held(lock, true, LockKind::Flock, then);
        ASSERT_TRUE(held.Held());
        archive.trees.source.WriteFile("passwd", "changed\n", 0644);
        archive.trees.source.SetTimes("passwd", kT2, kT2);
        EXPECT_TRUE(archive.Run()) << archive.logged;
        EXPECT_EQ(archive.Restored(), "changed\n");
    }
}

// nobody restores root's archive, which it may read but whose lock it may not open, while a run
// of root's holds the lock: the restore waits for no run, it is refused and writes nothing. Once
// the run has ended it restores.
TEST(RootRunInProgress, HoldsOffARestoreOfAnAccountThatCannotOpenTheLock) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    RootArchive archive(false);
    ASSERT_TRUE(archive.Run()) << archive.logged;
    TempTree restored;
    ASSERT_EQ(::chmod(restored.Root().c_str(), 0777), 0);
    const auto restoreByNobody = [&]() {
        return RunInChild(true, [&]() -> std::string {
            FreshRun restore(archive.trees);
            LogCapture log;
            const bool done = restore.rule.RestoreArchive(restored.Root(), true, false, false);
            return (done ? "restored\n" : "refused\n") + Published(restore) + Joined(log.Lines());
        });
    };
    {
        const HeldLock run(archive.trees.archive.Path(kLockName), false, LockKind::Flock);
        ASSERT_TRUE(run.Held());
        const std::string refused = restoreByNobody();
        EXPECT_EQ(refused.rfind("refused\n", 0), 0u) << refused;
        EXPECT_NE(refused.find("a run or another restore of this archive is in progress"), std::string::npos)
            << refused;
        EXPECT_TRUE(FilesBelow(restored.Root()).empty());
    }
    const std::string done = restoreByNobody();
    EXPECT_EQ(done.rfind("restored\n", 0), 0u) << done;
    EXPECT_EQ(restored.Read("passwd"), "root:x:0:0\n");
}

// A plain account's archive (nobody's, in a folder every account may read, its lock left readable
// by an earlier version): another account (daemon) that holds a shared lock on the lock file holds
// off neither its runs nor its restores, and cannot lock the file that replaces it.
TEST(PlainAccountRunLock, AnotherAccountThatMayReadTheLockHoldsOffNoRunOrRestore) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other accounts' sides need root to become them";
    }
    const struct passwd* daemon = ::getpwnam("daemon");
    if (daemon == nullptr) {
        GTEST_SKIP() << "no account daemon";
    }
    const uid_t daemonId = daemon->pw_uid;
    const gid_t daemonGroup = daemon->pw_gid;
    RunTrees trees;
    trees.source.WriteFile("notes.txt", "nobody's notes", 0644);
    trees.archive.WriteFile(kLockName, "", 0644);
    {
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SaveRuleFile(false);
    }
    ASSERT_EQ(::chmod(trees.archive.Root().c_str(), 0755), 0);
    GiveTreeToNobody(trees.source.Root());
    GiveTreeToNobody(trees.archive.Root());
    const std::string lock = trees.archive.Path(kLockName);
    const auto lockByDaemon = [&lock, daemonId, daemonGroup](const StoppedChild::Stop& stop) {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(daemonGroup) == 0 && ::setuid(daemonId) == 0;
        const int fd = dropped ? ::open(lock.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        stop(fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0);
        return 0;
    };
    StoppedChild held(lockByDaemon);
    ASSERT_TRUE(held.Reached());

    TempTree restored;
    GiveToNobody(restored.Root());
    const std::string result = RunInChild(true, [&]() -> std::string {
        LogCapture log;
        FreshRun run(trees);
        const bool ran = run.rule.Execute();
        FreshRun restore(trees);
        const bool done = restore.rule.RestoreArchive(restored.Root(), true, false, false);
        return std::string(ran ? "ran" : "refused") + (done ? " restored\n" : " not restored\n") +
               Joined(log.Lines());
    });
    EXPECT_EQ(result.rfind("ran restored\n", 0), 0u) << result;
    EXPECT_EQ(restored.Read("notes.txt"), "nobody's notes");
    struct stat status {};
    ASSERT_EQ(::lstat(lock.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    StoppedChild late(lockByDaemon);
    EXPECT_FALSE(late.Reached());
}

// A process of nobody's holds kFiles × kPerFile POSIX locks on files of its own (every other
// byte, so that none merge), as a busy server's lock table lists them, until the end of the scope.
class ManyUnrelatedLocks {
public:
    static constexpr int kFiles = 300;
    static constexpr int kPerFile = 1000;

    ManyUnrelatedLocks() {
        EXPECT_EQ(::chmod(folder_.Root().c_str(), 0777), 0);
        child_ = std::make_unique<StoppedChild>(
            [root = folder_.Root()](const StoppedChild::Stop& stop) { return Hold(root, stop); });
    }
    bool Held() const { return child_->Reached(); }

private:
    static int Hold(const std::string& root, const StoppedChild::Stop& stop) {
        const struct passwd* nobody = ::getpwnam("nobody");
        bool held = nobody != nullptr && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
                    ::setuid(nobody->pw_uid) == 0;
        for (int file = 0; file < kFiles && held; ++file) {
            const std::string path = root + "/locked" + std::to_string(file);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_len = 1;
            for (int lock = 0; lock < kPerFile && fd >= 0 && held; ++lock) {
                range.l_start = 2 * lock;
                held = ::fcntl(fd, F_SETLK, &range) == 0;
            }
            held = held && fd >= 0;
        }
        stop(held);
        return 0;
    }

    TempTree folder_;
    std::unique_ptr<StoppedChild> child_;
};

// Beside 300,000 unrelated locks in the kernel's table, which takes minutes to read whole: root's
// runs judge a reader's and a writer's lock on its source as without them.
TEST(RootSourceLockBesideManyLocks, IsJudgedWithoutReadingTheWholeTable) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    RootArchive archive(false);
    ASSERT_TRUE(archive.Run()) << archive.logged;
    const ManyUnrelatedLocks unrelated;
    ASSERT_TRUE(unrelated.Held());
    const std::string source = archive.trees.source.Path("passwd");
    const struct {
        const char* name;
        bool byNobody;
        const char* content;
        bool backedUp;
    } cases[] = {{"reader", true, "reader's turn\n", true}, {"writer", false, "writer's turn\n", false}};
    FWTime when = kT2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        archive.trees.source.WriteFile("passwd", c.content, 0644);
        when += 86400;
        archive.trees.source.SetTimes("passwd", when, when);
        {
            const HeldLock held(source, c.byNobody, LockKind::Flock);
            ASSERT_TRUE(held.Held());
            EXPECT_TRUE(archive.Run()) << archive.logged;
        }
        const bool keptOut = archive.logged.find("Cannot backup " + source + kInUse) != std::string::npos;
        EXPECT_EQ(keptOut, !c.backedUp) << archive.logged;
    }
    EXPECT_EQ(archive.Restored(), "reader's turn\n");
}

// Who holds a lock on a plain account's (nobody's) source file, which another account (daemon)
// may read, while nobody changes it.
struct PlainLockCase {
    const char* name;
    // An ACL entry of the source (setfacl's text), or null.
    const char* acl;
    Then then;
    bool backedUp;
};

void PrintTo(const PlainLockCase& c, std::ostream* out) {
    *out << c.name;
}

// nobody's source file, backed up once by nobody, then changed (with acl where given).
class PlainArchive {
public:
    explicit PlainArchive(const char* acl) {
        trees.source.WriteFile("notes.txt", "first\n", 0644);
        trees.source.SetTimes("notes.txt", kT1, kT1);
        ArchiveRule rule;
        trees.Configure(rule);
        rule.SaveRuleFile(false);
        EXPECT_EQ(::chmod(trees.archive.Root().c_str(), 0755), 0);
        EXPECT_EQ(::chmod(trees.source.Root().c_str(), 0755), 0);
        GiveTreeToNobody(trees.source.Root());
        GiveTreeToNobody(trees.archive.Root());
        first = Run();
        trees.source.WriteFile("notes.txt", "second\n", 0644);
        trees.source.SetTimes("notes.txt", kT2, kT2);
        GiveToNobody(Source());
        if (acl != nullptr) {
            SetAcl(Source(), acl);
        }
    }
    std::string Source() const { return trees.source.Path("notes.txt"); }
    // nobody's run: "ran" or "failed", then its log.
    std::string Run() {
        return RunInChild(true, [this]() -> std::string {
            LogCapture log;
            FreshRun run(trees);
            const bool ran = run.rule.Execute();
            return std::string(ran ? "ran\n" : "failed\n") + Joined(log.Lines());
        });
    }

    RunTrees trees;
    std::string first;
};

// nobody's run of its changed source while daemon keeps the case's lock on it: the change is
// backed up or kept out as the case says.
void ExpectPlainRunMeetingLock(const PlainLockCase& c) {
    PlainArchive archive(c.acl);
    ASSERT_EQ(archive.first.rfind("ran\n", 0), 0u) << archive.first;
    std::string result;
    {
        const HeldLock held(archive.Source(), true, LockKind::Flock, c.then, "daemon");
        ASSERT_TRUE(held.Held());
        result = archive.Run();
    }
    EXPECT_EQ(result.rfind("ran\n", 0), 0u) << result;
    const bool keptOut = result.find("Cannot backup " + archive.Source() + kInUse) != std::string::npos;
    EXPECT_EQ(keptOut, !c.backedUp) << result;
    size_t versions = 0;
    for (const std::string& file : FilesBelow(archive.trees.archive.Root())) {
        versions += IsVersion(file) ? 1 : 0;
    }
    EXPECT_EQ(versions, c.backedUp ? 2u : 1u);
}

class PlainAccountSourceLock : public ::testing::TestWithParam<PlainLockCase> {};

// A plain account's run sees only its own processes: another account's lock counts where that
// account may write the file, and a reader's lock however hidden (its taker ended, in flight over
// a socket, in a mapping, in other namespaces) keeps nothing out.
TEST_P(PlainAccountSourceLock, KeepsTheFileOutOnlyWhereAnotherAccountMayWriteIt) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other accounts' sides need root to become them";
    }
    if (::getpwnam("daemon") == nullptr) {
        GTEST_SKIP() << "no account daemon";
    }
    const PlainLockCase& c = GetParam();
    std::string noAcl;
    if (c.acl != nullptr && !AclSupported(::testing::TempDir(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    ExpectPlainRunMeetingLock(c);
}

const PlainLockCase PlainLockCases[] = {
    {"ReaderWhoseLockerEnded", nullptr, Then::Ends, true},
    {"ReaderHidingItInASocket", nullptr, Then::HidesInSocket, true},
    {"ReaderHidingItInAMapping", nullptr, Then::HidesInMapping, true},
    {"ReaderInOtherNamespacesWhoseLockerEnded", nullptr, Then::InNamespaces, true},
    {"WriterByEntryWhoseLockerEnded", "u:daemon:rw", Then::Ends, false},
    {"WriterByEntryHidingItInASocket", "u:daemon:rw", Then::HidesInSocket, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlainAccountSourceLock, ::testing::ValuesIn(PlainLockCases),
                         [](const ::testing::TestParamInfo<PlainLockCase>& info) { return info.param.name; });

// A plain account's (nobody's) lock file left readable by an earlier version: another account
// (daemon) locks it and hands its lock on to a child as it ends; nobody's runs go on.
TEST(PlainAccountRunLock, AnotherAccountsLockWhoseTakerEndedHoldsOffNoRun) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other accounts' sides need root to become them";
    }
    if (::getpwnam("daemon") == nullptr) {
        GTEST_SKIP() << "no account daemon";
    }
    PlainArchive archive(nullptr);
    ASSERT_EQ(archive.first.rfind("ran\n", 0), 0u) << archive.first;
    const std::string lock = archive.trees.archive.Path(kLockName);
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    const HeldLock held(lock, true, LockKind::Flock, Then::Ends, "daemon");
    ASSERT_TRUE(held.Held());
    const std::string result = archive.Run();
    EXPECT_EQ(result.rfind("ran\n", 0), 0u) << result;
    EXPECT_EQ(result.find("in progress"), std::string::npos) << result;
}

// On btrfs, as a desktop's /home often is: the lock table names a file by the file system's device,
// stat by its subvolume's own, and inode numbers repeat across subvolumes.
class OnBtrfs : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the other account's side needs root to become nobody";
        }
        if (!volume_.Ready()) {
            GTEST_SKIP() << volume_.Why();
        }
    }

    BtrfsVolume volume_;
};

// The owner's own writer holds a lock of each kind on its file while it rewrites it: the file is
// kept out, as on any other file system, and the archive keeps what the file held before.
TEST_F(OnBtrfs, TheOwnersWriterKeepsItsFileOutUnderEveryKindOfLock) {
    const TempTreesIn here(volume_.Subvolume());
    for (const LockKind kind : {LockKind::Flock, LockKind::Record, LockKind::OpenFileRecord}) {
        SCOPED_TRACE(static_cast<int>(kind));
        RootArchive archive(false);
        ASSERT_TRUE(archive.Run()) << archive.logged;
        const std::string source = archive.trees.source.Path("passwd");
        archive.trees.source.WriteFile("passwd", "torn:x:0:0\n", 0644);
        archive.trees.source.SetTimes("passwd", kT2, kT2);
        {
            const HeldLock writer(source, false, kind);
            ASSERT_TRUE(writer.Held());
            EXPECT_TRUE(archive.Run()) << archive.logged;
        }
        EXPECT_NE(archive.logged.find("Cannot backup " + source + kInUse), std::string::npos)
            << archive.logged;
        EXPECT_EQ(archive.Restored(), "root:x:0:0\n");
    }
}

// Readers that hide their locks keep nothing out, and writers that drop their rights or hide
// theirs in a writable mapping keep their files out, as on any other file system.
TEST_F(OnBtrfs, HiddenReadersKeepNothingOutAndWritersWithoutRightsKeepTheirFilesOut) {
    const TempTreesIn here(volume_.Subvolume());
    for (const SourceLockCase& c : SourceLockCases) {
        const std::string name = c.name;
        if (name.find("Hiding") == std::string::npos && name.find("Dropped") == std::string::npos &&
            name.find("SetUid") == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(name);
        ExpectRootRunMeetingLock(c, false);
    }
}

// A plain account's run meets another account's locks, as on any other file system.
TEST_F(OnBtrfs, APlainAccountsFileIsKeptOutOnlyWhereAnotherAccountMayWriteIt) {
    if (::getpwnam("daemon") == nullptr) {
        GTEST_SKIP() << "no account daemon";
    }
    const TempTreesIn here(volume_.Subvolume());
    std::string noAcl;
    const bool acl = AclSupported(volume_.Subvolume(), noAcl);
    for (const PlainLockCase& c : PlainLockCases) {
        if (c.acl != nullptr && !acl) {
            continue;
        }
        SCOPED_TRACE(c.name);
        ExpectPlainRunMeetingLock(c);
    }
}

// A run (another process of root's) holds the archive's lock, whose file was then made readable
// by the group: the next run is refused and touches nothing, and so is nobody's restore.
TEST_F(OnBtrfs, ARunsLockHoldsOffTheNextRunAndAnotherAccountsRestore) {
    const TempTreesIn here(volume_.Subvolume());
    RootArchive archive(false);
    ASSERT_TRUE(archive.Run()) << archive.logged;
    const std::string lock = archive.trees.archive.Path(kLockName);
    const HeldLock run(lock, false, LockKind::Flock);
    ASSERT_TRUE(run.Held());
    ASSERT_EQ(::chmod(lock.c_str(), 0640), 0);
    const std::string rule = archive.trees.archive.Read(kRuleName);
    archive.trees.source.WriteFile("passwd", "changed\n", 0644);
    EXPECT_FALSE(archive.Run());
    EXPECT_NE(archive.logged.find("denied (another run of this archive is in progress)"), std::string::npos)
        << archive.logged;
    EXPECT_EQ(archive.trees.archive.Read(kRuleName), rule);

    TempTree restored;
    ASSERT_EQ(::chmod(restored.Root().c_str(), 0777), 0);
    const std::string refused = RunInChild(true, [&]() -> std::string {
        FreshRun restore(archive.trees);
        LogCapture log;
        const bool done = restore.rule.RestoreArchive(restored.Root(), true, false, false);
        return (done ? "restored\n" : "refused\n") + Published(restore) + Joined(log.Lines());
    });
    EXPECT_EQ(refused.rfind("refused\n", 0), 0u) << refused;
    EXPECT_TRUE(FilesBelow(restored.Root()).empty());
}

}  // namespace
