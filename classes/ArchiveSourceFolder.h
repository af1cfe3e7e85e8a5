// The source folder of a run, opened once, and the files below it reached from its descriptor
// without following a link at any level: a root run never reads through a link that the owner
// of a folder in the source puts in place of a folder after the scan.
#pragma once

#include <string>

#include "platform/FWPlatformFile.h"

// Called with a source file's path (relative to the source folder) just before the run opens
// it (for its copy, and again for the verify of its copy), on the thread that opens it; null in a
// run. A test changes the source here.
using ArchiveSourceOpenFunction = void (*)(const std::string& relativePath);
extern ArchiveSourceOpenFunction ArchiveSourceOpenHook;

namespace ArchiveSourceFolder {

// Opens directory (with its trailing "/") for a run in place of the folder open before; a link
// naming the folder itself is followed: the user gave it. 0 or the errno value. Open and Close
// only while no other thread opens files.
int Open(const std::string& directory);
// The open folder's descriptor when it is directory's, else directory opened now into own (its
// top followed as Open follows it); -1 with error set when it cannot be opened.
int Reach(const std::string& directory, FWPlatformFd& own, int& error);
// Closes the open folder and this thread's directory.
void Close();
// The open folder's descriptor when it is directory's, else -1; valid until Close or Open.
int Get(const std::string& directory);
// A new backup pass begins: the directory each thread kept from before, and what was read of
// the locks held on source files, no longer count.
void ForgetDirectories();
// The reason a folder or file below the source folder could not be reached: the archive side's
// (ArchiveFolderReason), so that a link or a file on the way reads alike on both sides.
std::string ReasonText(int error);
// Opens the regular file relativePath below directory for its copy (FWFileOpenCopySourceAt):
// from the open folder where it is directory, else from directory opened now. No directory on
// the way is reached through a link (ELOOP) or is a file (ENOTDIR); a link at the file itself
// is followed only to linkTarget (else ELOOP). Below the open folder the file's directory stays
// open for the thread's next file in the pass.
int OpenFile(const std::string& directory, const std::string& relativePath,
             const FWPlatformFileId* linkTarget, FWPlatformFd& fd, FWPlatformFileStatus& status);
// Whether the file open at fd (status as opened) lies on a kernel pseudo file system (proc,
// sysfs and the like), whose files are not archived. Its file system is looked at once per
// device, thread and pass: an ordinary file beside the one before costs no call.
bool IsKernelFile(int fd, const FWPlatformFileStatus& status);

}  // namespace ArchiveSourceFolder
