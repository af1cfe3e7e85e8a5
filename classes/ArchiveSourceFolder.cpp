#include "ArchiveSourceFolder.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "ArchiveFolder.h"
#include "FWFileSystem.h"

ArchiveSourceOpenFunction ArchiveSourceOpenHook = nullptr;

namespace {

// The folder open for the run; written only while no other thread opens files.
std::mutex folderMutex;
std::string folderPath;
FWPlatformFd folder;
// Counts the folders opened and the passes begun: a thread's directory of an earlier one is
// never used again.
std::atomic<uint64_t> generation{1};
// Who holds the locks that the pass's files meet, read once for the pass.
FWPlatformLockView locks;

// The directory of the last file a thread opened below the open folder, and the device of the
// last file it looked at for a kernel file system.
struct Memo {
    uint64_t generation = 0;
    std::string root;
    std::string relativeDirectory;
    FWPlatformFd directory;
    uint64_t deviceGeneration = 0;
    uint64_t device = 0;
    bool kernelDevice = false;
};
thread_local Memo memo;

// The open folder's descriptor when it is directory's, else -1.
int OpenFolderOf(const std::string& directory) {
    const std::lock_guard<std::mutex> lock(folderMutex);
    return folder.IsOpen() && folderPath == directory ? folder.Get() : -1;
}

}  // namespace

namespace ArchiveSourceFolder {

int Open(const std::string& directory) {
    FWPlatformFd opened;
    const int error = FWPlatformOpenDirectory(directory, opened);
    const std::lock_guard<std::mutex> lock(folderMutex);
    generation.fetch_add(1);
    locks.Forget();
    memo = Memo();
    folder = std::move(opened);
    folderPath = error == 0 ? directory : std::string();
    return error;
}

int Get(const std::string& directory) {
    return OpenFolderOf(directory);
}

int Reach(const std::string& directory, FWPlatformFd& own, int& error) {
    error = 0;
    const int fd = Get(directory);
    if (fd >= 0) {
        return fd;
    }
    // A folder of its own: opened for this call alone.
    error = FWPlatformOpenDirectory(directory, own);
    return error == 0 ? own.Get() : -1;
}

void Close() {
    const std::lock_guard<std::mutex> lock(folderMutex);
    generation.fetch_add(1);
    locks.Forget();
    memo = Memo();
    folder.Close();
    folderPath.clear();
}

std::string ReasonText(int error) {
    return ArchiveFolderReason(error);
}

void ForgetDirectories() {
    generation.fetch_add(1);
    locks.Forget();
}

int OpenFile(const std::string& directory, const std::string& relativePath,
             const FWPlatformFileId* linkTarget, FWPlatformFd& fd, FWPlatformFileStatus& status) {
    if (ArchiveSourceOpenHook != nullptr) {
        ArchiveSourceOpenHook(relativePath);
    }
    const size_t separator = relativePath.rfind('/');
    const std::string_view relativeDirectory(relativePath.data(),
                                             separator == std::string::npos ? 0 : separator);
    const std::string name = relativePath.substr(separator == std::string::npos ? 0 : separator + 1);
    const uint64_t current = generation.load();
    if (memo.generation == current && memo.directory.IsOpen() &&
        memo.relativeDirectory == relativeDirectory && memo.root == directory) {
        return FWFileOpenCopySourceAt(memo.directory.Get(), name, linkTarget, fd, status, &locks);
    }
    FWPlatformFd root;
    int rootError = 0;
    const int rootFd = Reach(directory, root, rootError);
    if (rootFd < 0) {
        return rootError;
    }
    FWPlatformFd opened;
    if (const int error =
            FWPlatformOpenDirectoryBeneath(rootFd, std::string(relativeDirectory), false, opened)) {
        return error;
    }
    const int error = FWFileOpenCopySourceAt(opened.Get(), name, linkTarget, fd, status, &locks);
    if (!root.IsOpen()) {
        memo.generation = current;
        memo.root = directory;
        memo.relativeDirectory.assign(relativeDirectory);
        memo.directory = std::move(opened);
    }
    return error;
}

bool IsKernelFile(int fd, const FWPlatformFileStatus& status) {
    const uint64_t current = generation.load();
    if (memo.deviceGeneration != current || memo.device != status.device) {
        bool kernel = false;
        // A file system that cannot be told counts as an ordinary one: the copy checks the file.
        if (FWPlatformIsOnKernelFileSystem(fd, kernel) != 0) {
            return false;
        }
        memo.deviceGeneration = current;
        memo.device = status.device;
        memo.kernelDevice = kernel;
    }
    return memo.kernelDevice;
}

}  // namespace ArchiveSourceFolder
