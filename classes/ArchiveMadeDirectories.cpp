/*
 * Keeps each thread's few most recently used archive directories open, keyed by the folder's run
 * key and the directory's relative path. Ensure and Find look in this cache first. On a miss,
 * Ensure makes the directory below the archive descriptor, taking modes from the source folder,
 * while Find only opens it. Both store the descriptor with its device and inode. Known counts only
 * entries that Ensure made or checked, and Forget empties every slot.
 */
#include "ArchiveMadeDirectories.h"

#include <algorithm>
#include <array>

#include "ArchiveGlobals.h"
#include "ArchiveSourceFolder.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"

namespace {

// An empty slot has run key 0 and no directory, so Lookup never matches it; used is 0 there, so
// Keep fills empty slots before evicting any.
struct Entry {
    uint64_t runKey = 0;
    std::string relative;
    ArchiveMadeDirectories::Handle directory;
    // Made or checked by Ensure, not only found.
    bool ensured = false;
    uint64_t used = 0;
};

struct Cache {
    std::array<Entry, ArchiveMadeDirectories::Entries> entries;
    uint64_t clock = 0;

    // A hit also restamps used from the shared clock, so a lookup counts as a use when Keep picks
    // a slot to evict.
    Entry* Lookup(uint64_t runKey, const std::string& relative) {
        if (runKey == 0) {
            return nullptr;
        }
        for (Entry& entry : entries) {
            if (entry.runKey == runKey && entry.directory && entry.relative == relative) {
                entry.used = ++clock;
                return &entry;
            }
        }
        return nullptr;
    }

    // An existing entry for the same key and path is overwritten in place; otherwise the least
    // recently used slot is. For example, with used stamps 5, 7, 3, 9 and clock 9, a new directory
    // replaces the third slot and gets used 10.
    void Keep(uint64_t runKey, const std::string& relative, const ArchiveMadeDirectories::Handle& directory,
              bool ensured) {
        if (runKey == 0) {
            return;
        }
        Entry* slot = Lookup(runKey, relative);
        if (slot == nullptr) {
            slot = &*std::min_element(entries.begin(), entries.end(),
                                      [](const Entry& a, const Entry& b) { return a.used < b.used; });
        }
        *slot = Entry{runKey, relative, directory, ensured, ++clock};
    }
};

// Thread-local, so no locking is needed and a descriptor opened on one thread is never handed out
// on another.
thread_local Cache cache;

// The directory open at fd with its identity; null when its status cannot be read.
ArchiveMadeDirectories::Handle Describe(FWPlatformFd fd, int& error) {
    FWPlatformFileStatus status;
    // The status comes from the open descriptor, not a path, so device and inode are those of the
    // directory actually opened.
    error = FWPlatformStatFd(fd.Get(), status);
    if (error != 0) {
        return nullptr;
    }
    auto directory = std::make_shared<ArchiveMadeDirectories::Directory>();
    directory->fd = std::move(fd);
    directory->device = status.device;
    directory->inode = status.inode;
    return directory;
}

// The source folder whose directories give theirs their modes: the run's descriptor, never the
// folder reached again by its path, which another account may have replaced since. -1 for none.
int ModelFolder(const std::string& sourceRoot, FWPlatformFd& own) {
    int error = 0;
    return sourceRoot.empty() ? -1 : ArchiveSourceFolder::Reach(sourceRoot, own, error);
}

}  // namespace

namespace ArchiveMadeDirectories {

// A directory that Find only opened does not count here until Ensure has made or checked it.
bool Known(const ArchiveFolder& archive, const std::string& relativeDirectory) {
    const Entry* entry = cache.Lookup(archive.GetRunKey(), relativeDirectory);
    return entry != nullptr && entry->ensured;
}

Handle Ensure(const ArchiveFolder& archive, const std::string& sourceRoot,
              const std::string& relativeDirectory, bool& known) {
    // A Find-only entry is not enough, so Ensure still runs the making and checking for it.
    if (Entry* entry = cache.Lookup(archive.GetRunKey(), relativeDirectory);
        entry != nullptr && entry->ensured) {
        known = true;
        return entry->directory;
    }
    known = false;
    const std::string path = archive.GetPath() + relativeDirectory;
    FWNotification status;
    FWPlatformFd made;
    FWPlatformFd model;
    // An archive folder without a descriptor fails at once, reporting the error it stored when it
    // was opened.
    if (archive.GetFd() < 0) {
        status = FWMessageOperationFailed("mkdir: " + archive.GetPath(), FWGetErrnoText(archive.GetError()));
    } else if (FWFileMakeDirectoryBelow(status, archive.GetFd(), archive.GetPath(), relativeDirectory,
                                        ModelFolder(sourceRoot, model), made)) {
        int error = 0;
        // A made directory whose status cannot be read ends in the same exception as a failed
        // make, carrying that errno.
        if (Handle directory = Describe(std::move(made), error)) {
            cache.Keep(archive.GetRunKey(), relativeDirectory, directory, true);
            return directory;
        }
        status = FWMessageOperationFailed("mkdir: " + path, FWGetErrnoText(error));
    }
    FW_THROW(FWECantCreateBackupDirectory, ArchiveNotifyCantCreateBackupDirectory(path, status.GetText()));
}

Handle Find(const ArchiveFolder& archive, const std::string& relativeDirectory, int& error) {
    // Any cached entry serves Find, ensured or not.
    if (const Entry* entry = cache.Lookup(archive.GetRunKey(), relativeDirectory)) {
        error = 0;
        return entry->directory;
    }
    FWPlatformFd opened;
    error = archive.OpenDirectory(relativeDirectory, opened);
    if (error != 0) {
        return nullptr;
    }
    Handle directory = Describe(std::move(opened), error);
    if (directory) {
        // Kept as not ensured, so a later Ensure still makes or checks it; failed opens are never
        // cached.
        cache.Keep(archive.GetRunKey(), relativeDirectory, directory, false);
    }
    return directory;
}

void Forget() {
    // A fresh Entry drops the handle and resets used to 0, so every slot counts as empty again.
    for (Entry& entry : cache.entries) {
        entry = Entry();
    }
}

}  // namespace ArchiveMadeDirectories
