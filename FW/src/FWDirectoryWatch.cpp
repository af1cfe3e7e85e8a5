/*
 * Keeps a platform directory watch together with the path it was opened on, so that a look can
 * reopen the watch after the directory was missing or a read failed. Each look drains the names
 * the system gathered and matches them against one entry name. Beside it, a file's change stamp is
 * filled from one status call and compared field by field.
 */
#include "FWDirectoryWatch.h"

#include <vector>

#include "FWFileSystem.h"

bool FWDirectoryWatch::Open(const std::string& directory) {
    directory_ = directory;
    // The path is kept even when opening fails, so the next HasChanged retries the same directory.
    return watch_.Open(FWFileLongPath(directory)) == 0;
}

bool FWDirectoryWatch::HasChanged(const std::string& name) {
    if (!watch_.IsOpen()) {
        // A directory that was missing or went away is watched again once it exists; what
        // happened while there was no watch is unknown.
        return !directory_.empty() && watch_.Open(FWFileLongPath(directory_)) == 0;
    }
    std::vector<std::string> names;
    bool missed = false;
    // A failed read closes the watch and counts as a possible change; the next look then reopens
    // it.
    if (watch_.Read(names, missed) != 0) {
        missed = true;
        watch_.Close();
    }
    if (missed) {
        return true;
    }
    for (const std::string& changed : names) {
        if (changed == name) {
            return true;
        }
    }
    return false;
}

void FWDirectoryWatch::Close() {
    watch_.Close();
    // With the path cleared, later looks return false instead of trying to reopen.
    directory_.clear();
}

namespace {

bool SameTime(const FWPlatformTimestamp& a, const FWPlatformTimestamp& b) {
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

}  // namespace

bool FWFileChangeStamp::operator==(const FWFileChangeStamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           SameTime(modificationTime, other.modificationTime) && SameTime(changeTime, other.changeTime);
}

FWFileChangeStamp FWFileGetChangeStamp(const std::string& path) {
    FWFileChangeStamp stamp;
    FWPlatformFileStatus status;
    if (FWPlatformStat(FWFileLongPath(path), true, status) != 0) {
        return stamp;
    }
    stamp.exists = true;
    stamp.device = status.device;
    stamp.inode = status.inode;
    stamp.size = status.size;
    stamp.modificationTime = status.modificationTime;
    stamp.changeTime = status.changeTime;
    return stamp;
}
