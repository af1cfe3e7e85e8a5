#include "FWPlatformDirectoryWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The watch is gone or no longer watches that directory.
constexpr uint32_t WatchEnded = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// Room for many events at once; each is at most a header and a name.
constexpr size_t BufferSize = 64 * 1024;
// Bounds one Read however fast the directory changes.
constexpr int MaxBuffersPerRead = 64;

}  // namespace

int FWPlatformDirectoryWatch::Open(const std::string& directory) {
    Close();
    FWPlatformFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.IsOpen()) {
        return errno;
    }
    if (::inotify_add_watch(fd.Get(), directory.c_str(), WatchedChanges) < 0) {
        return errno;
    }
    fd_ = std::move(fd);
    return 0;
}

int FWPlatformDirectoryWatch::Read(std::vector<std::string>& names, bool& missed) {
    names.clear();
    missed = false;
    if (!fd_.IsOpen()) {
        return EBADF;
    }
    alignas(struct inotify_event) char buffer[BufferSize];
    bool ended = false;
    for (int round = 0; round < MaxBuffersPerRead; ++round) {
        const ssize_t count = ::read(fd_.Get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                break;
            }
            return errno;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= count;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                missed = true;
            }
            if ((event.mask & WatchEnded) != 0) {
                ended = true;
            }
            if (event.len > 0) {
                names.emplace_back(name, ::strnlen(name, event.len));
            }
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
        if (round == MaxBuffersPerRead - 1) {
            // More is waiting than one call takes: what was left unread counts as missed.
            missed = true;
        }
    }
    if (ended) {
        missed = true;
        Close();
    }
    return 0;
}

void FWPlatformDirectoryWatch::Close() {
    fd_.Close();
}
