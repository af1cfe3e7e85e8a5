// Change notification for one directory (not its subtree), by inotify.
#pragma once

#include <string>
#include <vector>

#include "platform/FWPlatformFile.h"

// Reports the entries of a directory that were created, deleted, renamed into or out of it,
// written and closed, or given new times or attributes. Nothing is ever waited for.
class FWPlatformDirectoryWatch {
public:
    FWPlatformDirectoryWatch() = default;
    FWPlatformDirectoryWatch(const FWPlatformDirectoryWatch&) = delete;
    FWPlatformDirectoryWatch& operator=(const FWPlatformDirectoryWatch&) = delete;

    // Watches the directory (a link to one is followed); 0 or the errno value.
    int Open(const std::string& directory);
    bool IsOpen() const { return fd_.IsOpen(); }
    // Takes every pending change: the names concerned, in the order of their changes (a name may
    // come more than once), and missed true when changes may have gone unreported: the queue
    // overflowed, or the directory itself was removed or moved away, which ends the watch (it
    // is closed then). 0 or the errno value.
    int Read(std::vector<std::string>& names, bool& missed);
    void Close();

private:
    FWPlatformFd fd_;
};
