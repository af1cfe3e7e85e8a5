/*
 * Creates and checks folders that only the effective user may use, and replaces a file in an open
 * folder in one step. Folder creation walks an absolute path one component at a time. The check
 * and the restriction both look at the folder's owner and its group and other bits. Replacement
 * writes a uniquely named temporary file beside the target, then renames it over the target,
 * removing the temporary on any failure. Every function returns 0 or an errno value.
 */
#include "platform/FWPlatformPrivate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/FWPlatformFile.h"

namespace {

constexpr mode_t PrivateDirectoryMode = 0700;
constexpr mode_t OthersWriteBits = S_IWGRP | S_IWOTH;
constexpr mode_t GroupAndOthersBits = S_IRWXG | S_IRWXO;
// Temporary names that are taken already are tried again with another number.
constexpr int TemporaryNameAttempts = 100;

std::atomic<unsigned> temporaryCounter{0};

// EIO stands in when a call failed without setting errno, so a failure is never reported as 0.
int LastError() {
    return errno != 0 ? errno : EIO;
}

int RefusalFor(FWPlatformFileKind kind) {
    switch (kind) {
        case FWPlatformFileKind::Regular:
            return 0;
        case FWPlatformFileKind::SymbolicLink:
            return ELOOP;
        case FWPlatformFileKind::Directory:
            return EISDIR;
        default:
            return EINVAL;
    }
}

}  // namespace

int FWPlatformMakePrivateDirectory(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return EINVAL;
    }
    // Each prefix up to a slash is made in turn: "/a/b/" makes "/a" then "/a/b" and stops at the
    // trailing slash; "/a" makes "/a" once, with end at npos.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        // EEXIST is accepted, so existing components keep their own modes.
        if (::mkdir(part.c_str(), PrivateDirectoryMode) != 0 && errno != EEXIST) {
            return LastError();
        }
        if (end == std::string::npos || end + 1 == path.size()) {
            return 0;
        }
    }
}

int FWPlatformMakePrivateDirectoryAt(int dirFd, const std::string& name) {
    return ::mkdirat(dirFd, name.c_str(), PrivateDirectoryMode) == 0 ? 0 : LastError();
}

int FWPlatformCheckPrivateDirectory(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return LastError();
    }
    if (!S_ISDIR(status.st_mode)) {
        return ENOTDIR;
    }
    // Only ownership and write bits count: others may still read and search the folder.
    if (status.st_uid != ::geteuid() || (status.st_mode & OthersWriteBits) != 0) {
        return EPERM;
    }
    return 0;
}

int FWPlatformRestrictDirectory(const std::string& path) {
    FWPlatformFd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.IsOpen()) {
        return LastError();
    }
    struct stat status {};
    if (::fstat(directory.Get(), &status) != 0) {
        return LastError();
    }
    // Another user's folder, or one with no group or other bits left, is returned as success
    // unchanged.
    if (status.st_uid != ::geteuid() || (status.st_mode & GroupAndOthersBits) == 0) {
        return 0;
    }
    // Masking with 07777 drops the file type bits of st_mode but keeps the owner's, setuid, setgid
    // and sticky bits.
    return ::fchmod(directory.Get(), status.st_mode & 07777 & ~GroupAndOthersBits) == 0 ? 0 : LastError();
}

int FWPlatformReplaceFileAt(int dirFd, const std::string& name, const std::string& text, uint32_t mode) {
    FWPlatformFileStatus existing;
    int error = FWPlatformStatAt(dirFd, name, false, existing);
    if (error == 0) {
        error = RefusalFor(existing.kind);
        if (error != 0) {
            return error;
        }
    } else if (error != ENOENT) {
        return error;
    }
    std::string temporary;
    FWPlatformFd file;
    error = EEXIST;
    // The pid and an atomic counter keep names apart across processes and threads; after 100 taken
    // names EEXIST is returned.
    for (int attempt = 0; attempt < TemporaryNameAttempts && error == EEXIST; ++attempt) {
        temporary =
            "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(temporaryCounter++) + ".tmp";
        // Created 0600, so only the owner may open it before its final mode is set.
        error = FWPlatformOpenFileAt(dirFd, temporary, FWPlatformOpenMode::CreateExclusive, file, 0600);
    }
    if (error != 0) {
        return error;
    }
    // Written through the descriptor that created the file, never by its name again.
    error = FWPlatformChangeModeFd(file.Get(), mode);
    if (error == 0) {
        error = FWPlatformWriteSyncAndClose(file, text.data(), text.size());
    }
    // The rename replaces whatever is at name now as itself: a link put there meanwhile is
    // replaced, never followed.
    if (error == 0) {
        error = FWPlatformRenameAt(dirFd, temporary, dirFd, name);
    }
    if (error != 0) {
        // Also runs when the rename fails, so no temporary file is left behind.
        FWPlatformUnlinkAt(dirFd, temporary, false);
    }
    return error;
}
