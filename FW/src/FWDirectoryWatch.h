// Directory change notification: whether one file of a directory may have changed since the last
// look, and the stamp that tells one state of a file from another.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FWPlatformDirectoryWatch.h"

// Watches one directory, not its subtree. Changes are gathered by the system between two looks;
// a look never waits.
class FWDirectoryWatch {
public:
    FWDirectoryWatch() = default;
    FWDirectoryWatch(const FWDirectoryWatch&) = delete;
    FWDirectoryWatch& operator=(const FWDirectoryWatch&) = delete;

    // False when the watch cannot be set up now (a missing directory); each look tries again.
    bool Open(const std::string& directory);
    bool IsOpen() const { return watch_.IsOpen(); }
    // True when, since the last look, the named entry of the directory was created, written,
    // replaced, renamed, removed or given new times, or when such a change may have been missed.
    // Changes of the other entries do not count. While the directory is missing, or after it was
    // removed or moved away, each look tries to set the watch up again on the same path; true
    // when that succeeds.
    bool HasChanged(const std::string& name);
    // Ends the watch; looks are false afterwards.
    void Close();

private:
    FWPlatformDirectoryWatch watch_;
    std::string directory_;
};

// One state of a file: its identity, size, and modification and status-change times to the
// nanosecond, so that a file replaced or rewritten within the same second, or given other
// permissions, still shows as changed. A file whose status cannot be read has the stamp of none.
struct FWFileChangeStamp {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    FWPlatformTimestamp modificationTime;
    FWPlatformTimestamp changeTime;

    bool operator==(const FWFileChangeStamp& other) const;
    bool operator!=(const FWFileChangeStamp& other) const { return !(*this == other); }
};

// The stamp of the file at the path (a link is followed).
FWFileChangeStamp FWFileGetChangeStamp(const std::string& path);
