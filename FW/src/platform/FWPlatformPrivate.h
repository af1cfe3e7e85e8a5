// Directories and files that belong to one user alone: the service manager's folders, the
// program's data folder and what the program writes there. Functions return 0 or the errno value
// of the failure.
#pragma once

#include <cstdint>
#include <string>

// Creates the missing directories of the absolute path with mode 0700; existing ones stay as
// they are.
int FWPlatformMakePrivateDirectory(const std::string& path);
// Creates name in the open directory dirFd with mode 0700.
int FWPlatformMakePrivateDirectoryAt(int dirFd, const std::string& name);
// 0 when the path is a directory (not a link) of the effective user that no one else may write;
// ENOENT, ENOTDIR, or EPERM for one owned by another user or writable by its group or others.
int FWPlatformCheckPrivateDirectory(const std::string& path);
// Takes every right of group and others from the directory (links followed) when it belongs to
// the effective user; one of another user stays as it is.
int FWPlatformRestrictDirectory(const std::string& path);

// Writes name in the open directory dirFd whole or not at all, never through a link: into a new
// file beside it (created exclusively), synced, given mode whatever the umask and renamed over
// name. ELOOP when name is a symbolic link, EISDIR for a directory, EINVAL for any other kind of
// file that is not a regular one; the previous file then stays and nothing is left.
int FWPlatformReplaceFileAt(int dirFd, const std::string& name, const std::string& text, uint32_t mode);
