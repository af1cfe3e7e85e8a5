// Flushing a written file to its device before it is trusted: the fdatasync and page-cache
// calls that the file layer does not offer.
#pragma once

#include <string>

// Flushes the data of name in the open directory dirFd to its device; a link at name is never
// followed (ELOOP). With dropCache its pages then leave the page cache, so that the next read of
// the file reads what the device holds rather than memory. 0 or the errno value of the failure;
// a page cache that cannot drop pages is no failure.
int FWPlatformSyncFileDataAt(int dirFd, const std::string& name, bool dropCache);

// Asks the kernel to drop the file's cached pages, which must already be on the device (dirty
// pages stay). Advice only: nothing is reported.
void FWPlatformDropCachedDataAt(int dirFd, const std::string& name);
