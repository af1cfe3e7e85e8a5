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
// The directory may be gone: this thread checks again.
void Forget();

}  // namespace ArchiveMadeDirectories
