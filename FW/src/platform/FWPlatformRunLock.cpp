#include "FWPlatformRunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "FWPlatformFile.h"

namespace {

// A holder's word is one short line; more of the file is never read.
constexpr size_t kHolderLength = 64;
// The mode of a lock file made here, whatever the umask and the folder's default ACL.
constexpr mode_t kSharedMode = 0644;
constexpr mode_t kOwnMode = 0600;
// Where the file that replaces one another account may open is made, under its own lock.
const char* const kReplacementSuffix = ".new";
// Tries of a name whose file another process made, replaced or took meanwhile.
constexpr int kAttempts = 8;
// Not errno values: the name is to be tried again; the file there is one another account may open.
constexpr int kTryAgain = -1;
constexpr int kNotOwn = -2;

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

// Whether no other account may open the file open at fd: the process's account owns it, its mode
// gives the group and others nothing, no ACL entry names another account or group, and it has no
// other name.
bool OnlyOwnerMayOpen(int fd) {
    struct stat raw {};
    FWPlatformFileStatus status;
    FWPlatformAclEntry entry;
    return ::fstat(fd, &raw) == 0 && S_ISREG(raw.st_mode) && raw.st_nlink == 1 && raw.st_uid == ::geteuid() &&
           (raw.st_mode & 077) == 0 && FWPlatformStatFd(fd, status) == 0 &&
           !FWPlatformFindOthersAclEntry(fd, status, FWPlatformAclAll, entry);
}

// Makes a new lock file at name with mode as its only rights and takes its lock. It is made
// without a name and linked in once the entries it inherited are gone, so that no other account
// opens it meanwhile; kTryAgain when a file stands at name.
int MakeLockFile(int dirFd, const std::string& name, mode_t mode, FWPlatformFd& fd) {
    int error = FWPlatformCreateUnnamedAt(dirFd, fd, mode);
    const bool unnamed = error == 0;
    if (!unnamed && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) {
        // A file system without such files: made at its name, its entries taken off just after.
        error = FWPlatformOpenFileAt(dirFd, name, FWPlatformOpenMode::CreateExclusive, fd, mode);
    }
    if (error != 0) {
        // A folder or a disk that may not be written has no lock file to take.
        return error == EEXIST ? kTryAgain : error == EACCES || error == EROFS ? ENOENT : error;
    }
    // A file system that keeps no modes locks all the same.
    (void)FWPlatformChangeModeOnlyFd(fd.Get(), mode);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? kTryAgain : errno;
    }
    error = unnamed ? FWPlatformLinkAt(fd.Get(), dirFd, name) : 0;
    return error == EEXIST ? kTryAgain : error;
}

// Opens (or makes: made set) the lock file at name and takes its lock: 0 with fd holding it,
// EWOULDBLOCK with the holder's word read, kTryAgain when the file at name changed meanwhile,
// kNotOwn (with ownOnly) for a file that another account may open, else the errno value.
int TakeLockAt(int dirFd, const std::string& name, bool ownOnly, FWPlatformFd& fd, std::string& holder,
               bool& made) {
    made = false;
    int opened = ::openat(dirFd, name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (opened < 0 && (errno == EACCES || errno == EROFS)) {
        // A lock file that may not be written is still locked through a descriptor for reading.
        opened = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (opened < 0 && errno == ENOENT) {
        const int error = MakeLockFile(dirFd, name, ownOnly ? kOwnMode : kSharedMode, fd);
        made = error == 0;
        return error;
    }
    if (opened < 0) {
        return errno;
    }
    fd = FWPlatformFd(opened);
    if (ownOnly && !OnlyOwnerMayOpen(fd.Get())) {
        return kNotOwn;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            holder = ReadHolder(fd.Get());
        }
        return error;
    }
    // A file replaced after it was opened is no longer the lock.
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd.Get(), &locked) != 0 || ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
        return kTryAgain;
    }
    return 0;
}

// Puts a new lock file of the account's alone in place of the one at name, which another account
// may open (and lock through a descriptor it keeps), and takes its lock. The new file is made at a
// second name and held there while the one at name is looked at again and replaced, so that of two
// processes that replace it at once one finds the other's file.
int ReplaceLockFile(int dirFd, const std::string& name, FWPlatformFd& fd, std::string& holder) {
    const std::string replacement = name + kReplacementSuffix;
    bool made = false;
    int error = TakeLockAt(dirFd, replacement, true, fd, holder, made);
    if (error == kNotOwn) {
        error = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    }
    if (error != 0) {
        return error;
    }
    if (!OnlyOwnerMayOpen(fd.Get())) {
        // Held, so no other process's. One made here is so where the file system keeps no owners
        // or modes: there every account may open the lock, which is then locked where it is.
        FWPlatformUnlinkAt(dirFd, replacement, false);
        fd = FWPlatformFd();
        return made ? TakeLockAt(dirFd, name, false, fd, holder, made) : kTryAgain;
    }
    const int current = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool replaced = current >= 0 && OnlyOwnerMayOpen(current);
    if (current >= 0) {
        ::close(current);
    }
    if (replaced) {
        // Another process replaced it first: its file is the lock.
        FWPlatformUnlinkAt(dirFd, replacement, false);
        return kTryAgain;
    }
    const int renamed = FWPlatformRenameAt(dirFd, replacement, dirFd, name);
    return renamed == ENOENT ? kTryAgain : renamed;
}

}  // namespace

int FWPlatformRunLock::Acquire(const std::string& path, const std::string& holder) {
    return Acquire(AT_FDCWD, path, holder);
}

int FWPlatformRunLock::Acquire(int dirFd, const std::string& name, const std::string& holder, bool ownOnly) {
    Release();
    holder_.clear();
    FWPlatformFd fd;
    int error = kTryAgain;
    for (int attempt = 0; attempt < kAttempts && error == kTryAgain; ++attempt) {
        fd = FWPlatformFd();
        bool made = false;
        error = TakeLockAt(dirFd, name, ownOnly, fd, holder_, made);
        if (error == kNotOwn) {
            error = ReplaceLockFile(dirFd, name, fd, holder_);
        }
    }
    if (error != 0) {
        // A file that kept changing is held by others as much as one that is locked.
        return error == kTryAgain ? EWOULDBLOCK : error;
    }
    struct stat status {};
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
