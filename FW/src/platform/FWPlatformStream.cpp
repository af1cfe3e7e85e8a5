#include "platform/FWPlatformStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/FWPlatformFile.h"

namespace {

// The open flags of a stdio mode, without O_TRUNC (applied after the open, to regular files only).
bool FlagsOfMode(const std::string& mode, int& flags, bool& truncate) {
    if (mode.empty()) {
        return false;
    }
    const bool update = mode.find('+') != std::string::npos;
    truncate = false;
    switch (mode[0]) {
        case 'r':
            flags = update ? O_RDWR : O_RDONLY;
            return true;
        case 'w':
            flags = (update ? O_RDWR : O_WRONLY) | O_CREAT;
            // "x": a new file only; nothing to truncate.
            if (mode.find('x') != std::string::npos) {
                flags |= O_EXCL;
                return true;
            }
            truncate = true;
            return true;
        case 'a':
            flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            return true;
        default:
            return false;
    }
}

template <class Call>
int RetryOnSignal(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// The stream over the open file, which then owns the descriptor; null with error set.
FILE* StreamOver(FWPlatformFd& fd, const std::string& mode, int& error) {
    FILE* stream = ::fdopen(fd.Get(), mode.c_str());
    if (stream == nullptr) {
        error = errno;
        return nullptr;
    }
    fd.Release();
    error = 0;
    return stream;
}

}  // namespace

FILE* FWPlatformOpenSharedStream(const std::string& path, const std::string& mode, bool inheritable,
                                 int& error) {
    int flags = 0;
    bool truncate = false;
    if (!FlagsOfMode(mode, flags, truncate)) {
        error = EINVAL;
        return nullptr;
    }
    if (!inheritable) {
        flags |= O_CLOEXEC;
    }
    const int opened = RetryOnSignal([&] { return ::open(path.c_str(), flags, 0666); });
    if (opened < 0) {
        error = errno;
        return nullptr;
    }
    FWPlatformFd fd(opened);
    // Devices (/dev/null, /dev/full) take no truncation, as O_TRUNC ignores them too.
    if (truncate) {
        struct stat opened {};
        if (::fstat(fd.Get(), &opened) != 0 ||
            (S_ISREG(opened.st_mode) && RetryOnSignal([&] { return ::ftruncate(fd.Get(), 0); }) != 0)) {
            error = errno;
            return nullptr;
        }
    }
    std::string streamMode = mode;
    streamMode.erase(std::remove(streamMode.begin(), streamMode.end(), 'x'), streamMode.end());
    return StreamOver(fd, streamMode, error);
}

FILE* FWPlatformOpenReadStream(const std::string& path, int& error) {
    // Non-blocking, so that a FIFO opens at once and is refused below.
    const int opened = RetryOnSignal([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (opened < 0) {
        error = errno;
        return nullptr;
    }
    FWPlatformFd fd(opened);
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        error = errno;
        return nullptr;
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        error = EINVAL;
        return nullptr;
    }
    // Reads then wait for their data as usual. O_NONBLOCK is the only status flag set here.
    if (::fcntl(fd.Get(), F_SETFL, 0) != 0) {
        error = errno;
        return nullptr;
    }
    return StreamOver(fd, "rb", error);
}

int FWPlatformSyncStream(FILE* stream) {
    if (stream == nullptr) {
        return EBADF;
    }
    if (std::fflush(stream) != 0) {
        return errno;
    }
    if (RetryOnSignal([&] { return ::fsync(::fileno(stream)); }) != 0) {
        return errno;
    }
    return 0;
}

int FWPlatformLockExclusive(int fd) {
    return RetryOnSignal([&] { return ::flock(fd, LOCK_EX); }) == 0 ? 0 : errno;
}

int FWPlatformUnlock(int fd) {
    return ::flock(fd, LOCK_UN) == 0 ? 0 : errno;
}

int FWPlatformIsSameFile(int fd, const std::string& path, bool& same) {
    same = false;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0) {
        return errno;
    }
    if (::stat(path.c_str(), &named) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    same = opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    return 0;
}
