// An exclusive lock held on a file for a stretch of work, and flushing a whole file system.
#pragma once

#include <string>

// Holds an exclusive, non-blocking flock on the file (created when missing) until Release or
// destruction. The lock ends with the process, so a crash never leaves it behind. The lock is
// the process's account's alone: any account that may open a file can lock it, through a
// descriptor kept from before as well. So a lock counts only where a process of an account that
// may write the file's folder (or of the process's own) holds it, whatever the file's mode,
// entries or names; a file that another account may open, or that the process may not open, is
// replaced by a new one of its own (0600, no entry of the folder's default ACL) where no such
// process holds it. In a team's folder (one the group or others may write) the lock file is one
// every account that may write the folder may open (0660 of the folder's group, or 0666),
// whoever made it. An existing file that may not be written (read-only media) is locked through
// a descriptor for reading.
class FWPlatformRunLock {
public:
    FWPlatformRunLock() = default;
    FWPlatformRunLock(const FWPlatformRunLock&) = delete;
    FWPlatformRunLock& operator=(const FWPlatformRunLock&) = delete;
    ~FWPlatformRunLock() { Release(); }

    // 0 when the lock is held; EWOULDBLOCK when another holder has it; else the errno value
    // (ENOENT where no lock file can be made: a folder or a disk that may not be written).
    // The holder's word (what the lock is held for, one short line) replaces the file's content
    // where the file may be written, so that a process refused can say what it waits for.
    int Acquire(const std::string& path, const std::string& holder = std::string());
    // The same for name in the open directory dirFd; a link at name is refused (ELOOP).
    int Acquire(int dirFd, const std::string& name, const std::string& holder = std::string());
    void Release();
    bool IsHeld() const { return fd_ >= 0; }
    // After Acquire gave EWOULDBLOCK: the word of the process that holds the lock; empty when
    // it wrote none (yet) or the file may not be read.
    const std::string& GetHolder() const { return holder_; }
    // After Acquire gave another error: why, in a line, where the errno value does not say it (a
    // lock file of another account's that a sticky folder keeps); else empty.
    const std::string& GetRefusal() const { return refusal_; }

private:
    int fd_ = -1;
    std::string holder_;
    std::string refusal_;
};

// Tests: pause is called once a lock file found at its name is opened, before its lock is tried.
void FWPlatformPauseRunLockAfterOpen(void (*pause)());

// Flushes everything written to the file system that holds the path (syncfs). 0 or the errno value.
int FWPlatformSyncFileSystem(const std::string& path);
