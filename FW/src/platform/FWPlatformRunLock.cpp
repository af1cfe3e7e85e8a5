#include "FWPlatformRunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// A holder's word is one short line; more of the file is never read.
constexpr size_t kHolderLength = 64;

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

}  // namespace

int FWPlatformRunLock::Acquire(const std::string& path, const std::string& holder) {
    return Acquire(AT_FDCWD, path, holder);
}

int FWPlatformRunLock::Acquire(int dirFd, const std::string& name, const std::string& holder) {
    Release();
    holder_.clear();
    bool writable = true;
    int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A lock file that may not be written is still locked through a descriptor for reading.
        writable = false;
        fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        return errno;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            holder_ = ReadHolder(fd);
        }
        ::close(fd);
        return error;
    }
    struct stat status {};
    if (writable && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1) {
        // The word only lets a refused process say what it waits for: a file that does not take
        // it locks all the same. A file with other names is never written.
        const std::string line = holder.empty() ? holder : holder + "\n";
        if (::ftruncate(fd, 0) == 0 && !line.empty()) {
            (void)!::pwrite(fd, line.data(), line.size(), 0);
        }
    }
    fd_ = fd;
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
