#include "platform/FWPlatformFileSync.h"

#include <fcntl.h>

#include "platform/FWPlatformFile.h"

int FWPlatformSyncFileData(int fd, bool dropCache) {
    if (const int error = FWPlatformSyncData(fd)) {
        return error;
    }
    if (dropCache) {
        FWPlatformDropCachedData(fd);
    }
    return 0;
}

void FWPlatformDropCachedData(int fd) {
    // Advice only: where it is not followed, a later read still sees the same data.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}
