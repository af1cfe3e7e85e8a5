#include "platform/FWPlatformFileSync.h"

#include <fcntl.h>

#include "platform/FWPlatformFile.h"

namespace {

int SyncOpenFile(FWPlatformFd& fd, bool dropCache) {
    if (const int error = FWPlatformSyncData(fd.Get())) {
        return error;
    }
    if (dropCache) {
        // Advice only: where it is not followed, a later read still sees the same data.
        (void)::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    return fd.Close();
}

}  // namespace

int FWPlatformSyncFileData(const std::string& path, bool dropCache) {
    FWPlatformFd fd;
    const int error = FWPlatformOpenFile(path, FWPlatformOpenMode::Read, false, fd);
    return error != 0 ? error : SyncOpenFile(fd, dropCache);
}

int FWPlatformSyncFileDataAt(int dirFd, const std::string& name, bool dropCache) {
    FWPlatformFd fd;
    const int error = FWPlatformOpenFileAt(dirFd, name, FWPlatformOpenMode::Read, fd);
    return error != 0 ? error : SyncOpenFile(fd, dropCache);
}

void FWPlatformDropCachedData(const std::string& path) {
    FWPlatformFd fd;
    if (FWPlatformOpenFile(path, FWPlatformOpenMode::Read, false, fd) == 0) {
        (void)::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
    }
}

void FWPlatformDropCachedDataAt(int dirFd, const std::string& name) {
    FWPlatformFd fd;
    if (FWPlatformOpenFileAt(dirFd, name, FWPlatformOpenMode::Read, fd) == 0) {
        (void)::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
    }
}
