// What the sources of ArchiveFile share: the booking of file data, the run's counters and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FWTime.h"

namespace ArchiveFileParts {

// The place that the engine's internal errors name, as its messages know it.
inline const char* const kSourceName = "classes/ArchiveFile";
inline const char* const ReadWord = "read";
inline const char* const WriteWord = "write";
inline const char* const InterruptedText = "Interrupted";
// A temporary that is no longer the file written under its name.
inline const char* const FileReplacedText = "its file was moved or replaced before it was named";
inline const char* const SourceFileOpening = " [source file: ";
inline const char* const SourceFileClosing = "]";
// Mode bits of a new unzipped file before the umask, and of a copy until it takes its source's.
constexpr uint32_t NewFileMode = 0666;
constexpr uint32_t CopyFileMode = 0600;
// File data moves in chunks of this size when it is zipped, unzipped or compared.
constexpr size_t ChunkSize = 100000;

// Books bytes moved on ArchiveIOLimiter.
void Book(size_t bytes);
// Calls ArchiveYieldCallback, except on a worker thread.
void Yield();
// Adds to one of the run's counters.
void Count(const char* key, int64_t amount);
std::string TimeText(FWTime time);
std::string CantOpenText(const std::string& path, const char* mode, const std::string& reason);
std::string ZlibErrorText(const std::string& path, int result);
// Why the zip library could not open a zip: the system's reason when the file did not open,
// else the library's code (a truncated or foreign file, or no memory).
std::string ZipOpenFailureText(int openError, int libraryCode);
// Removes what an interrupted write left at name in the open directory; a link there is removed,
// never followed.
void DiscardFile(int directory, const std::string& name);
// Whether two open files hold one content, each read as it is or as the only entry of a zipped
// version: the sizes first (and the checksums where both are zipped), then the bytes. A file
// that cannot be read, or a cancel, gives false.
bool SameContent(int first, bool firstZipped, int second, bool secondZipped);

}  // namespace ArchiveFileParts
