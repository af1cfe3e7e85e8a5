// The archive directory a thread last made or found during the current backup pass: the files
// that follow it in the same directory need no check of their own.
#pragma once

#include <string>

namespace ArchiveMadeDirectories {

// A new pass begins: what any thread knew from an earlier one no longer counts.
void ForgetAll();
// True when this thread made or found the directory during the current pass.
bool Known(const std::string& directory);
// This thread made or found the directory.
void Note(const std::string& directory);
// The directory relativeDirectory below archiveRoot, made or found unless this thread did so in
// the current pass (known then). Below the root no link is followed: a link there would take the
// file's versions out of the archive, where no scan sees them. Each directory on the way gives
// group and others no more rights than the one at its place below sourceRoot, where it is a
// directory (FWFileMakeDirectoryBelow). Raises FWECantCreateBackupDirectory.
std::string Ensure(const std::string& archiveRoot, const std::string& sourceRoot,
                   const std::string& relativeDirectory, bool& known);
// The directory may be gone: this thread checks again.
void Forget();

}  // namespace ArchiveMadeDirectories
