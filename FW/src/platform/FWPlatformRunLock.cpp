#include "FWPlatformRunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "FWPlatformFile.h"
#include "FWPlatformLock.h"

namespace {

// A holder's word is one short line; more of the file is never read.
constexpr size_t kHolderLength = 64;
// The mode of a lock file made here, whatever the umask and the folder's default ACL; in a folder
// that others or the folder's group may write, the mode that lets them all open it.
constexpr mode_t kOwnMode = 0600;
constexpr mode_t kTeamMode = 0666;
constexpr mode_t kGroupMode = 0660;
// Where the file that replaces one at the lock's name is made, under its own lock.
const char* const kReplacementSuffix = ".new";
// Tries of a name whose file another process made, replaced or took meanwhile.
constexpr int kAttempts = 8;
// Not errno values: the name is to be tried again; the file there is held here but another
// account may open it; no process of the folder's writers holds the file there, which another
// account holds or this one may not open. The last two are replaced.
constexpr int kTryAgain = -1;
constexpr int kHeldOpen = -2;
constexpr int kOthers = -3;
// Opens that never wait on a FIFO put at the name.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

void (*pauseAfterOpen)() = nullptr;

// The folder of the lock file, in which every call on its name is made, and whose writers'
// locks count.
struct LockPlace {
    FWPlatformFd folder;
    int dirFd = -1;
    FWPlatformFileStatus folderStatus;
};

// The folder of name in dirFd, and name's last part (name below it).
int OpenPlace(int dirFd, const std::string& name, LockPlace& place, std::string& base) {
    const size_t slash = name.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    base = slash == std::string::npos ? name : name.substr(slash + 1);
    // For reading where it may be: its ACL is read through the descriptor.
    int opened = ::openat(dirFd, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0 && errno == EACCES) {
        opened = ::openat(dirFd, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (opened < 0) {
        return errno;
    }
    place.folder = FWPlatformFd(opened);
    place.dirFd = opened;
    return FWPlatformStatFd(opened, place.folderStatus);
}

// Whether a process of an account that may write the folder (or of the process's own) holds a
// flock on the file of status, open at fd (-1 where it is not); met: a lock attempt failed on it.
bool WriterHolds(const LockPlace& place, int fd, const struct stat& file, bool met) {
    return FWPlatformWriterHoldsLock(fd, file.st_dev, file.st_ino, FWPlatformLocks::Flock, place.folder.Get(),
                                     place.folderStatus, met);
}

// The first line of the file, empty when it holds none or cannot be read.
std::string ReadHolder(int fd) {
    char text[kHolderLength];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    if (got <= 0) {
        return std::string();
    }
    const std::string content(text, static_cast<size_t>(got));
    return content.substr(0, content.find('\n'));
}

// The rights of a lock file in the folder: its owner's alone, except in a folder that the group or
// others may write (a team's): there every account that may write the folder may open it,
// whoever made it first, so that each member tries the lock itself (in a sticky folder no member
// may replace another's file).
mode_t LockMode(const LockPlace& place) {
    const uint32_t folder = place.folderStatus.mode;
    return (folder & S_IWOTH) != 0 ? kTeamMode : (folder & S_IWGRP) != 0 ? kGroupMode : kOwnMode;
}

// Whether only accounts that may write the folder may open the file open at fd, which has no
// other name: one of the process's account's alone (its mode gives the group and others nothing,
// no ACL entry names another account or group), or in a team's folder one that gives no more
// than the folder's writers.
bool OnlyWritersMayOpen(const LockPlace& place, int fd) {
    struct stat raw {};
    FWPlatformFileStatus status;
    FWPlatformAclEntry entry;
    if (::fstat(fd, &raw) != 0 || !S_ISREG(raw.st_mode) || raw.st_nlink != 1 ||
        FWPlatformStatFd(fd, status) != 0) {
        return false;
    }
    const mode_t mode = LockMode(place);
    if (mode == kTeamMode) {
        return true;
    }
    if (mode == kGroupMode && raw.st_gid == place.folderStatus.group && (raw.st_mode & 007) == 0) {
        return !FWPlatformFindOthersAclEntry(fd, status, FWPlatformAclAll, entry);
    }
    return raw.st_uid == ::geteuid() && (raw.st_mode & 077) == 0 &&
           !FWPlatformFindOthersAclEntry(fd, status, FWPlatformAclAll, entry);
}

// Gives the lock file open at fd, the process's own, the rights LockMode gives it; a file that
// keeps them narrower locks all the same.
void GiveLockMode(const LockPlace& place, int fd) {
    const mode_t mode = LockMode(place);
    const bool grouped =
        mode != kGroupMode || ::fchown(fd, static_cast<uid_t>(-1), place.folderStatus.group) == 0;
    (void)FWPlatformChangeModeOnlyFd(fd, grouped ? mode : kOwnMode);
}

// Makes a new lock file at name with the rights LockMode gives as its only rights and takes its
// lock. It is made without a name and linked in once the entries it inherited are gone, so that
// no other account opens it meanwhile; kTryAgain when a file stands at name.
int MakeLockFile(const LockPlace& place, const std::string& name, FWPlatformFd& fd) {
    const int dirFd = place.dirFd;
    int error = FWPlatformCreateUnnamedAt(dirFd, fd, kOwnMode);
    const bool unnamed = error == 0;
    if (!unnamed && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) {
        // A file system without such files: made at its name, its entries taken off just after.
        error = FWPlatformOpenFileAt(dirFd, name, FWPlatformOpenMode::CreateExclusive, fd, kOwnMode);
    }
    if (error != 0) {
        // A folder or a disk that may not be written has no lock file to take.
        return error == EEXIST ? kTryAgain : error == EACCES || error == EROFS ? ENOENT : error;
    }
    // A file system that keeps no modes locks all the same.
    GiveLockMode(place, fd.Get());
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? kTryAgain : errno;
    }
    error = unnamed ? FWPlatformLinkAt(fd.Get(), dirFd, name) : 0;
    return error == EEXIST ? kTryAgain : error;
}

// Opens (or makes: made set) the lock file at name and takes its lock: 0 with fd holding a file
// of the account's alone, kHeldOpen with fd holding one that another account may open,
// EWOULDBLOCK where a writer's process holds it (its word read where it may be), kOthers, kTryAgain
// when the file at name changed meanwhile, else the errno value.
int TakeLockAt(const LockPlace& place, const std::string& name, FWPlatformFd& fd, std::string& holder,
               bool& made) {
    made = false;
    int opened = ::openat(place.dirFd, name.c_str(), O_RDWR | kOpenFlags);
    if (opened < 0 && (errno == EACCES || errno == EROFS)) {
        // A lock file that may not be written is still locked through a descriptor for reading.
        opened = ::openat(place.dirFd, name.c_str(), O_RDONLY | kOpenFlags);
    }
    if (opened < 0 && errno == ENOENT) {
        const int error = MakeLockFile(place, name, fd);
        made = error == 0;
        return error;
    }
    if (opened < 0 && errno == EACCES) {
        // Another account's file, held or not without being opened. Its owner alone may open
        // it where its mode (the mask, with ACL entries) gives the group and others nothing.
        struct stat named {};
        if (::fstatat(place.dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? kTryAgain : errno;
        }
        return WriterHolds(place, -1, named, false) ? EWOULDBLOCK : kOthers;
    }
    if (opened < 0) {
        return errno;
    }
    fd = FWPlatformFd(opened);
    if (pauseAfterOpen != nullptr) {
        pauseAfterOpen();
    }
    const bool own = OnlyWritersMayOpen(place, fd.Get());
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
        return own ? 0 : kHeldOpen;
    }
    struct stat locked {};
    if (errno != EWOULDBLOCK || ::fstat(fd.Get(), &locked) != 0) {
        return errno;
    }
    if (!WriterHolds(place, fd.Get(), locked, true)) {
        return kOthers;
    }
    holder = ReadHolder(fd.Get());
    return EWOULDBLOCK;
}

// Whether the lock held on fd is the lock: no writer's process holds a replacement about to take
// its name (it looks at the name again after it holds that one), and the file is still at name.
int SettleLock(const LockPlace& place, const std::string& name, const FWPlatformFd& fd) {
    struct stat pending {};
    if (::fstatat(place.dirFd, (name + kReplacementSuffix).c_str(), &pending, AT_SYMLINK_NOFOLLOW) == 0 &&
        WriterHolds(place, -1, pending, false)) {
        return kTryAgain;
    }
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd.Get(), &locked) != 0 ||
        ::fstatat(place.dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
        return kTryAgain;
    }
    return 0;
}

// Puts a new lock file of the account's alone in place of the one at name, and takes its lock.
// fd holds the file at name where holding is set (no one else takes it meanwhile); else the file
// is looked at again once the new one is held at a second name, so that a writer's process that
// took it meanwhile keeps it, and of two processes that replace it at once one finds the other's.
int ReplaceLockFile(const LockPlace& place, const std::string& name, bool holding, FWPlatformFd& fd,
                    std::string& holder) {
    FWPlatformFd old = std::move(fd);
    const std::string replacement = name + kReplacementSuffix;
    bool made = false;
    const int error = TakeLockAt(place, replacement, fd, holder, made);
    if (error == kHeldOpen) {
        FWPlatformUnlinkAt(place.dirFd, replacement, false);
        fd = FWPlatformFd();
        if (!made) {
            // One left behind that another account may open: held, so no other process's.
            return kTryAgain;
        }
        // Made here and open to others all the same: the file system keeps no owners or modes, and
        // every account may open any lock file there. The lock is held where it stands.
        fd = std::move(old);
        return holding ? 0 : EWOULDBLOCK;
    }
    if (error != 0) {
        // Another process's replacement, held or at work.
        return error == kOthers ? kTryAgain : error;
    }
    struct stat current {};
    const int opened = ::openat(place.dirFd, name.c_str(), O_RDONLY | kOpenFlags);
    const bool replaced = opened >= 0 && OnlyWritersMayOpen(place, opened);
    const bool found =
        (opened >= 0 ? ::fstat(opened, &current)
                     : ::fstatat(place.dirFd, name.c_str(), &current, AT_SYMLINK_NOFOLLOW)) == 0;
    if (opened >= 0) {
        ::close(opened);
    }
    // The lock held here counts only while its file is the one at the name: another process may
    // have replaced it since it was opened.
    struct stat held {};
    const bool heldAtName = holding && found && ::fstat(old.Get(), &held) == 0 &&
                            held.st_dev == current.st_dev && held.st_ino == current.st_ino;
    if (replaced || (!heldAtName && found && WriterHolds(place, -1, current, false))) {
        // Another process replaced it first, or took it meanwhile: its file is the lock.
        FWPlatformUnlinkAt(place.dirFd, replacement, false);
        fd = FWPlatformFd();
        return replaced ? kTryAgain : EWOULDBLOCK;
    }
    const int renamed = FWPlatformRenameAt(place.dirFd, replacement, place.dirFd, name);
    if (renamed != 0) {
        // Never left behind: another process would wait for it.
        FWPlatformUnlinkAt(place.dirFd, replacement, false);
        fd = FWPlatformFd();
    }
    return renamed == ENOENT ? kTryAgain : renamed;
}

}  // namespace

void FWPlatformPauseRunLockAfterOpen(void (*pause)()) {
    pauseAfterOpen = pause;
}

int FWPlatformRunLock::Acquire(const std::string& path, const std::string& holder) {
    return Acquire(AT_FDCWD, path, holder);
}

int FWPlatformRunLock::Acquire(int dirFd, const std::string& name, const std::string& holder) {
    Release();
    holder_.clear();
    refusal_.clear();
    LockPlace place;
    std::string base;
    if (const int error = OpenPlace(dirFd, name, place, base)) {
        return error;
    }
    FWPlatformFd fd;
    int error = kTryAgain;
    for (int attempt = 0; attempt < kAttempts && error == kTryAgain; ++attempt) {
        fd = FWPlatformFd();
        bool made = false;
        error = TakeLockAt(place, base, fd, holder_, made);
        if (error == kHeldOpen || error == kOthers) {
            error = ReplaceLockFile(place, base, error == kHeldOpen, fd, holder_);
        }
        if (error == 0) {
            error = SettleLock(place, base, fd);
        }
    }
    if (error == EPERM && (place.folderStatus.mode & S_ISVTX) != 0) {
        struct stat named {};
        if (::fstatat(place.dirFd, base.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_uid != ::geteuid()) {
            refusal_ = "the lock file " + base + " is user " + std::to_string(named.st_uid) +
                       "'s alone, and the folder's sticky bit keeps it from being replaced; that user's next "
                       "run lets every account that may write the folder take it";
        }
    }
    if (error != 0) {
        // A file that kept changing is held by others as much as one that is locked.
        return error == kTryAgain ? EWOULDBLOCK : error;
    }
    struct stat status {};
    if (LockMode(place) != kOwnMode && ::fstat(fd.Get(), &status) == 0 && status.st_uid == ::geteuid() &&
        (status.st_mode & 07777) != LockMode(place)) {
        // One made before the folder was a team's: every member may take it from now on.
        GiveLockMode(place, fd.Get());
    }
    const int access = ::fcntl(fd.Get(), F_GETFL) & O_ACCMODE;
    if (access != O_RDONLY && ::fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_nlink == 1) {
        // The word only lets a refused process say what it waits for: a file that does not take
        // it locks all the same. A file with other names is never written.
        const std::string line = holder.empty() ? holder : holder + "\n";
        if (::ftruncate(fd.Get(), 0) == 0 && !line.empty()) {
            (void)!::pwrite(fd.Get(), line.data(), line.size(), 0);
        }
    }
    fd_ = fd.Release();
    return 0;
}

void FWPlatformRunLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int FWPlatformSyncFileSystem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int result = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}
