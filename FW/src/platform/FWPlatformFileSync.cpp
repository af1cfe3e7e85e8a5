#include "platform/FWPlatformFileSync.h"

#include <fcntl.h>

#include "platform/FWPlatformFile.h"

int FWPlatformSyncFileData(const std::string& path, bool dropCache) {
    FWPlatformFd fd;
    if (const int error = FWPlatformOpenFile(path, FWPlatformOpenMode::Read, false, fd)) {
        return error;
    }
    if (const int error = FWPlatformSyncData(fd.Get())) {
        return error;
    }
    if (dropCache) {
        // Advice only: where it is not followed, a later read still sees the same data.
        (void)::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    return fd.Close();
}

void FWPlatformDropCachedData(const std::string& path) {
    FWPlatformFd fd;
    if (FWPlatformOpenFile(path, FWPlatformOpenMode::Read, false, fd) == 0) {
        (void)::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
    }
}
