// Locks that other processes hold on a file, and whether one of them stands for a writer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "FWPlatformFile.h"

// EWOULDBLOCK when another process holds an exclusive lock (flock or fcntl) on the file.
int FWPlatformTestSharedLock(int fd);
// Any account that may open a file may flock it, so a lock counts only where its holder may
// write what the lock stands for. Asked only where a lock attempt found one, never per file.
enum class FWPlatformLocks {
    Flock,      // every flock, shared or exclusive (what an exclusive flock waits for)
    Exclusive,  // every exclusive lock, flock or fcntl (what a shared lock waits for)
};
// What a pass has learnt of the kernel's lock table and of the processes' descriptors and
// mappings: each is read when a question first needs it and again only on a miss that the
// questions asked since have paid for (a read costs what it lists), so a pass over any number of
// locked files reads each about once. Safe to share between threads.
class FWPlatformLockView {
public:
    FWPlatformLockView();
    ~FWPlatformLockView();
    FWPlatformLockView(const FWPlatformLockView&) = delete;
    FWPlatformLockView& operator=(const FWPlatformLockView&) = delete;
    // A new pass: nothing read before counts.
    void Forget();

    struct Known;

private:
    friend bool FWPlatformWriterHoldsLock(int, uint64_t, uint64_t, FWPlatformLocks, int,
                                          const FWPlatformFileStatus&, bool, FWPlatformLockView*);
    std::mutex mutex_;
    std::unique_ptr<Known> known_;
};
// Whether a process that can write guarded (open at guardedFd, of status guarded: the file
// itself, or the folder of a run lock) holds a lock of kind on the file of identity (device,
// inode) as fstat gives it, open here at fd (-1 where it may not be opened); met when a lock
// attempt on it failed. A POSIX or open-file-description write lock is always a writer's (the
// kernel grants one only through a descriptor open for writing), found on fd without any table.
// A flock is a writer's where a process that holds its open file description can write the
// file now: its descriptor of the file is open for writing, it maps the file shared and
// writable, or its real and its effective user both may write guarded (or are the process's
// own). Where no process holding the lock can be seen, it is a writer's only where an account
// other than root, whose processes a run that is not root's cannot see, may write guarded: a
// root run sees every process. Descriptors are matched by what their fdinfo shows, so no other
// file system is entered. view: what the pass read already (null: all is read now).
bool FWPlatformWriterHoldsLock(int fd, uint64_t device, uint64_t inode, FWPlatformLocks kind, int guardedFd,
                               const FWPlatformFileStatus& guarded, bool met,
                               FWPlatformLockView* view = nullptr);
// Tests: the lock table is read by reader (null: from /proc/locks), as another kernel or file
// system prints it.
void FWPlatformReadLockTableWith(int (*reader)(std::string& table));
