// The archive directories a thread reached during a pass of a run, kept open: the files that
// follow in the same directory are reached from its descriptor with no walk of their own. Each
// thread keeps the last few it used (Entries), so that a run holds few descriptors whatever
// the size of its tree; a folder that is not a run's (ArchiveFolder::GetRunKey 0) keeps none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ArchiveFolder.h"
#include "platform/FWPlatformFile.h"

namespace ArchiveMadeDirectories {

// Directories each thread keeps open.
constexpr size_t Entries = 4;

struct Directory {
    FWPlatformFd fd;
    uint64_t device = 0;
    uint64_t inode = 0;
    // Whether this is the directory of that identity (the one a write used).
    bool SameAs(uint64_t otherDevice, uint64_t otherInode) const {
        return device == otherDevice && inode == otherInode;
    }
};
using Handle = std::shared_ptr<const Directory>;

// True when this thread made or found the directory during the current pass.
bool Known(const ArchiveFolder& archive, const std::string& relativeDirectory);
// The directory relativeDirectory below the archive folder, made or found unless this thread did
// so in the current pass (known then). No link is followed on the way: a link there would take
// the file's versions out of the archive, where no scan sees them. Each directory on the way
// gives group and others no more rights than the one at its place below sourceRoot, where it is
// a directory, reached through the run's source descriptor (ArchiveSourceFolder) without
// following a link; one without such a model is made 0700 (FWFileMakeDirectoryBelow). Raises
// FWECantCreateBackupDirectory.
Handle Ensure(const ArchiveFolder& archive, const std::string& sourceRoot,
              const std::string& relativeDirectory, bool& known);
// The existing directory, found as Ensure finds it but never made; null with error set when it
// cannot be opened (ELOOP for a link on the way).
Handle Find(const ArchiveFolder& archive, const std::string& relativeDirectory, int& error);
// This thread looks at every directory anew: one may have gone or been replaced since. Its
// descriptors are closed.
void Forget();
// A pass on this thread: it begins and ends with Forget, so that nothing of the archive stays
// open after it.
struct Pass {
    Pass() { Forget(); }
    ~Pass() { Forget(); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
};

}  // namespace ArchiveMadeDirectories
