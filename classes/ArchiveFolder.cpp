#include "ArchiveFolder.h"

#include <atomic>
#include <cerrno>

#include "FWErrorText.h"
#include "FWFileSystem.h"

namespace {

std::atomic<uint64_t> lastRunKey{0};

const char* const kReplacedText = "a symbolic link or a file stands in its path (not followed)";

}  // namespace

ArchiveFolder::ArchiveFolder(const std::string& path)
    : path_(path), owned_(std::make_shared<FWPlatformFd>()) {
    error_ = path.empty() ? ENOENT : FWPlatformOpenDirectory(FWFileLongPath(path), *owned_);
    fd_ = error_ == 0 ? owned_->Get() : -1;
}

ArchiveFolder ArchiveFolder::ForRun(const std::string& path, int fd) {
    ArchiveFolder folder = fd >= 0 ? ArchiveFolder() : ArchiveFolder(path);
    if (fd >= 0) {
        folder.path_ = path;
        folder.fd_ = fd;
    }
    folder.runKey_ = lastRunKey.fetch_add(1) + 1;
    folder.modesRefused_ = std::make_shared<std::atomic<int>>(0);
    return folder;
}

void ArchiveFolder::NoteModesRefused(int error) const {
    if (modesRefused_) {
        int none = 0;
        modesRefused_->compare_exchange_strong(none, error);
    }
}

int ArchiveFolder::OpenDirectory(const std::string& relativeDirectory, FWPlatformFd& fd) const {
    if (fd_ < 0) {
        return error_;
    }
    // Names only: the trailing separator of a directory path is no name of its own.
    return FWPlatformOpenDirectoryBeneath(fd_, FWFileRemoveSeparator(relativeDirectory), false, fd);
}

std::string ArchiveFolderReason(int error) {
    return error == ELOOP || error == ENOTDIR ? kReplacedText : FWGetErrnoText(error);
}
