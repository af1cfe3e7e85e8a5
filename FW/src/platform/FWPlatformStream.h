// The system calls of the framework's streams and of the program log that the file layer does not
// offer: opening a stream, syncing it to the disk, and the whole-file lock and identity test with
// which two processes share one log.
#pragma once

#include <cstdio>
#include <string>

// Opens a stdio stream in a stdio mode ("rb", "wb", "wxb", "ab", "a", "r+b"). A lock that another
// process holds on the file refuses nothing: only the copy of a source tests for one.
// "wx" creates a new file only: an existing file or link at the path fails with EEXIST.
// Null on failure with error set.
FILE* FWPlatformOpenSharedStream(const std::string& path, const std::string& mode, bool inheritable,
                                 int& error);

// Opens an existing file as a stdio stream for reading ("rb") without ever waiting: a FIFO, socket
// or device is refused with EINVAL, since reading one could block for good. A directory opens (its
// reads fail). Null on failure with error set.
FILE* FWPlatformOpenReadStream(const std::string& path, int& error);

// Flushes the stream's buffer and then the file's data to the disk.
int FWPlatformSyncStream(FILE* stream);

// Waits until the open file description of fd holds the exclusive flock of its file. flock
// locks belong to the description, so two opens in one process exclude each other as well.
int FWPlatformLockExclusive(int fd);
int FWPlatformUnlock(int fd);

// same is true when fd refers to the file that path names now (same device and inode). A
// missing path gives same false and 0; other failures their errno value.
int FWPlatformIsSameFile(int fd, const std::string& path, bool& same);
