#include "platform/FWPlatformFileSync.h"

#include <fcntl.h>

#include "platform/FWPlatformFile.h"

int FWPlatformSyncFileDataAt(int dirFd, const std::string& name, bool dropCache) {
    FWPlatformFd fd;
    if (const int error = FWPlatformOpenFileAt(dirFd, name, FWPlatformOpenMode::Read, fd)) {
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

void FWPlatformDropCachedDataAt(int dirFd, const std::string& name) {
    FWPlatformFd fd;
    if (FWPlatformOpenFileAt(dirFd, name, FWPlatformOpenMode::Read, fd) == 0) {
        (void)::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
    }
}
