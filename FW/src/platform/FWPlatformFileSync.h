// Flushing a written file to its device before it is trusted: the fdatasync and page-cache
// calls that the file layer does not offer.
#pragma once

// Flushes the data of the open file fd to its device. With dropCache its pages then leave the
// page cache, so that the next read of the file reads what the device holds rather than memory.
// 0 or the errno value of the failure; a page cache that cannot drop pages is no failure.
int FWPlatformSyncFileData(int fd, bool dropCache);

// Asks the kernel to drop the open file's cached pages, which must already be on the device
// (dirty pages stay). Advice only: nothing is reported.
void FWPlatformDropCachedData(int fd);
