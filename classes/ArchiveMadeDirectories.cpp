#include "ArchiveMadeDirectories.h"

#include <atomic>
#include <cstdint>

#include "ArchiveGlobals.h"
#include "FWException.h"
#include "FWFileSystem.h"

namespace {

std::atomic<uint64_t> pass{1};

struct Memo {
    uint64_t pass = 0;
    std::string directory;
};
thread_local Memo memo;

}  // namespace

namespace ArchiveMadeDirectories {

void ForgetAll() {
    pass.fetch_add(1);
}

bool Known(const std::string& directory) {
    return memo.pass == pass.load() && memo.directory == directory;
}

void Note(const std::string& directory) {
    memo.pass = pass.load();
    memo.directory = directory;
}

std::string Ensure(const std::string& archiveRoot, const std::string& sourceRoot,
                   const std::string& relativeDirectory, bool& known) {
    std::string directory = archiveRoot + relativeDirectory;
    known = Known(directory);
    if (!known) {
        FWNotification status;
        if (!FWFileMakeDirectoryBelow(status, archiveRoot, relativeDirectory, sourceRoot)) {
            FW_THROW(FWECantCreateBackupDirectory,
                     ArchiveNotifyCantCreateBackupDirectory(directory, status.GetText()));
        }
        Note(directory);
    }
    return directory;
}

void Forget() {
    memo.pass = 0;
    memo.directory.clear();
}

}  // namespace ArchiveMadeDirectories
