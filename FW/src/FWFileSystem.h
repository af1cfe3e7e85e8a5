// Paths and files: the functions every other part uses instead of calling the system.
// Paths are byte strings handed to the kernel unchanged; the separator is "/", directory paths
// end with it, absolute paths begin with it and "/" is the root of every path. Names may hold
// "\", ":", "*" and "?": they are ordinary bytes here. Path identity and order are byte-exact.
//
// The status functions take a status notification first, return success and never raise: a
// failure writes "%s operation failed (%s)" (code 10013) with an operation word and the system's
// reason into the status; a success leaves it as it was (FWFileMakeDirectory with parents aside).
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "FWDirectory.h"
#include "FWNotification.h"
#include "platform/FWPlatformLock.h"

// The code page of narrow paths (65001, UTF-8). Kept, stored and logged; paths reach the kernel
// as bytes whatever it says.
extern int32_t FWFileCodePage;

extern const std::string FWFileSeparator;  // "/"

// Path texts (no file-system access unless stated).
// The form for system calls: the path itself (there is no length limit to work around).
std::string FWFileLongPath(const std::string& path);
// UTF-16 of the text through FWFileCodePage; empty when the text is not valid there.
std::u16string FWFileToWide(const std::string& text);
bool FWFileIsAbsolutePath(const std::string& path);
// True when empty or ending with "/".
bool FWFileEndsWithSeparator(const std::string& path);
// Appends the separator unless the path is empty or already ends with it.
std::string FWFileAddSeparator(const std::string& path, const std::string& separator = FWFileSeparator);
// Drops one trailing separator unless the path is empty or its own root.
std::string FWFileRemoveSeparator(const std::string& path, const std::string& separator = FWFileSeparator);
// Up to and including the last separator; empty when there is none.
std::string FWFileGetDirectoryPart(const std::string& path, const std::string& separator = FWFileSeparator);
// After the last separator; the whole path when there is none.
std::string FWFileGetNamePart(const std::string& path, const std::string& separator = FWFileSeparator);
// The name part from its last "." on, dot included; empty when the name has none.
std::string FWFileGetExtension(const std::string& path, const std::string& separator = FWFileSeparator);
// "/a/b/" and "/a/b" give "/a/"; the root gives the empty text.
std::string FWFileGetParentDirectory(const std::string& path, const std::string& separator = FWFileSeparator);
// The root with its trailing separator: "/" (a relative path is taken from the current
// directory); empty only when the current directory is unknown.
std::string FWFileGetRoot(const std::string& path);
std::string FWFileGetRootPath(const std::string& path);
// "." and ".." resolved: "/a/./b/" gives "/a/b/", "a/../../b" gives "../b", and ".." above the
// root gives the empty text.
std::string FWFileNormalizePath(const std::string& path);
// Normalised; a relative path is taken from the current directory.
std::string FWFileGetAbsolutePath(const std::string& path);
// The path relative to the base directory (ending with "/"): "/A/C/f" from "/A/B/" is "../C/f".
// A relative path comes back normalised.
std::string FWFileGetRelativePath(const std::string& path, const std::string& base);
// -1, 0 or 1, byte-exact and case-sensitive. Within one directory the contents of its
// subdirectories sort before its own files, and a directory path with its trailing "/" sorts
// before everything inside it.
int FWFileComparePaths(const std::string& a, const std::string& b);
bool FWFilePathsEqual(const std::string& a, const std::string& b);
// True when both paths lie on one file system (by device); a missing path counts by its nearest
// existing ancestor. False when neither has one.
bool FWFileOnSameVolume(const std::string& a, const std::string& b);
// The directory that the path names, or else its nearest ancestor directory, that exists (links
// followed), with its trailing separator: where a chooser for a folder not made yet opens. Empty
// when not even the root is found.
std::string FWFileGetNearestExistingDirectory(const std::string& path);
bool FWFilePathLess(const std::string& a, const std::string& b);
// True when the absolute form of path begins with that of root (a plain byte prefix).
bool FWFileIsInTree(const std::string& root, const std::string& path);
// The characters that task names must not carry into directory names: / ? < > \ : * | and ".
std::string FWFileIllegalCharacters();
// The absolute path: every file system is mounted, so there is no universal name to look up.
std::string FWFileGetUNCPath(const std::string& path);
// Always true: every mounted file system, network ones included, is reached like a drive.
bool FWFileIsOnDrive(const std::string& path);

// System queries (empty texts where the system gives nothing).
std::string FWFileGetModulePath();
// ${TMPDIR:-/tmp}/
std::string FWFileGetTempDirectory();

// The folders FWFileGetSpecialFolder knows, by their Windows numbers.
constexpr int FWSpecialFolderDocuments = 5;  // xdg-user-dir DOCUMENTS, else $HOME/
constexpr int FWSpecialFolderAppData = 26;   // ${XDG_CONFIG_HOME:-$HOME/.config}/
constexpr int FWSpecialFolderProfile = 40;   // $HOME/
// The folder with a trailing "/"; empty for another number or when HOME is unknown.
std::string FWFileGetSpecialFolder(int folder);
// The program's data folder: the configuration folder followed by the product name and "/".
std::string FWFileGetDataFolder();
std::string FWFileGetProfileFolder();
std::string FWFileGetCurrentDirectory();
bool FWFileSetCurrentDirectory(const std::string& path);
// The existing path with every link, "." and ".." resolved, ending with "/" when path does; empty
// when it cannot be resolved (a missing directory on the way, no rights).
std::string FWFileRealPath(const std::string& path);
// The upper-cased type of the mount that holds the path ("EXT4", "VFAT"); empty on failure.
std::string FWFileGetFileSystemName(const std::string& path);
// GMT for every volume (the kernel already presents FAT times in UTC), unless a test forced a type.
FWFileTimeType FWFileGetVolumeTimeType(const std::string& path);
// Test seam: every volume reads as type; Auto ends the override.
void FWFileSetVolumeTimeTypeOverride(FWFileTimeType type);
// The device node of the disk that holds the path ("/dev/sda"); empty otherwise.
std::string FWFileGetPhysicalDrive(const std::string& path);
// The system's text for the current errno.
std::string FWGetLastErrorText();

// Status functions.
// With ignoreMissing a missing file or directory on the way counts as success. Word "delete".
bool FWFileDelete(FWNotification& status, const std::string& path, bool ignoreMissing);
// Replaces an existing target; no copy across file systems. Word "rename".
bool FWFileRename(FWNotification& status, const std::string& from, const std::string& to);
// The same for names in the open directory dirFd: a link at a name is removed or renamed as
// itself, never followed.
bool FWFileDeleteAt(FWNotification& status, int dirFd, const std::string& name, bool ignoreMissing);
bool FWFileRenameAt(FWNotification& status, int dirFd, const std::string& from, const std::string& to);
// Copies over an existing target (the old one stays until the copy is complete). A source that
// is missing or a directory fails. Word "copy".
// Never replaces: an existing target (a file or any directory) fails.
bool FWFileRenameNoReplace(FWNotification& status, const std::string& from, const std::string& to);
bool FWFileCopy(FWNotification& status, const std::string& from, const std::string& to);
// Read-only clears every write bit; clearing it adds the owner's. Words "get attr", "set attr".
bool FWFileSetReadOnly(FWNotification& status, const std::string& path, bool readOnly);
// Sets access and modification time; Broken fails with "set time" and "invalid time type", a
// Local time without a wall-clock reading with "set time" and EINVAL.
bool FWFileSetTime(FWNotification& status, const std::string& path, int64_t time, FWFileTimeType type);
// The same for a file open for writing; path names it for its volume's time type. Word "set time".
bool FWFileSetTime(FWNotification& status, int fd, const std::string& path, int64_t time,
                   FWFileTimeType type);
// The status of the path (links followed); an Auto type is resolved from the volume. Word "stat".
bool FWFileGetStat(FWNotification& status, const std::string& path, FWFileStat& stat, FWFileTimeType type);
// Size in bytes, or -1 with the "stat" failure in the status.
int64_t FWFileGetSize(FWNotification& status, const std::string& path);
// True for an existing file; a directory gives false with the status unchanged; an empty path or
// one ending with "/" gives "test file denied (is directory path)" (code 10005).
bool FWFileExists(FWNotification& status, const std::string& path);
// True for an existing directory, the root, or the empty path; a file gives false, status unchanged.
bool FWFileDirectoryExists(FWNotification& status, const std::string& path);
// Creates the directory; withParents creates the missing ones above it first and succeeds when
// all exist already. The existence tests on the way leave their "stat" failures in the status.
// A failure writes "mkdir: <directory> operation failed (...)"; what was created stays.
bool FWFileMakeDirectory(FWNotification& status, const std::string& path, bool withParents);
// Creates a folder for the user's own files with mode 0700 whatever the umask (its missing
// ancestors as FWFileMakeDirectory makes them), or takes every right of group and others from an
// existing one of the user. Failures as FWFileMakeDirectory writes them.
bool FWFileMakePrivateDirectory(FWNotification& status, const std::string& path);
// The permission bits a new file at the path is created with (before the umask): 0600 in the
// data folder or below it, where the program's own files are the user's alone; 0666 elsewhere.
uint32_t FWFileGetNewFileMode(const std::string& path);
// Creates the missing directories of relativeDirectory (relative, "/" between its parts) below
// root, which must exist. Below root no link is followed: a link on the way fails with ELOOP, so
// nothing is ever made outside root's tree. A failure writes "mkdir: <directory> operation
// failed (...)" for the directory that failed; what was created stays.
// With modelRoot, each directory gives group and others no more rights than the one at its place
// below modelRoot: a new one is made with its model's bits and every right of its owner (the
// umask narrows further), an existing one loses the group and other bits its model lacks
// ("chmod: <directory>" when it cannot). Where there is no model (none given, or one missing, a
// link or a file, and below it) a new directory is its owner's alone (0700).
bool FWFileMakeDirectoryBelow(FWNotification& status, const std::string& root,
                              const std::string& relativeDirectory,
                              const std::string& modelRoot = std::string());
// The same below the open directory rootFd, which root names in messages, after the model tree
// below the open directory modelFd (-1 for none), reached without following a link at any
// level; the directory reached is left open in made (rootFd's own directory for an empty
// relativeDirectory). A mode that the file system cannot hold is not narrowed.
bool FWFileMakeDirectoryBelow(FWNotification& status, int rootFd, const std::string& root,
                              const std::string& relativeDirectory, int modelFd, FWPlatformFd& made);
// Removes the directory, with recursive everything inside it first. Recursion never follows a
// link: links and special files are removed as themselves. Words "delete" and "rmdir". A tree
// with directories nested deeper than FWFileMaxRemovalDepth below the path fails with "rmdir"
// and "directory tree too deep", leaving what was not removed yet.
constexpr int FWFileMaxRemovalDepth = 256;
bool FWFileRemoveDirectory(FWNotification& status, const std::string& path, bool recursive,
                           bool ignoreMissing);

// Raises the status as the exception class of its code; never returns.
[[noreturn]] void FWRaiseStatus(const FWNotification& status, const std::string& file, int line);
#define FW_RAISE_STATUS(status) FWRaiseStatus((status), __FILE__, __LINE__)

// Writes the file whole or not at all: into a new file beside it, created exclusively (no planted
// link is followed, no two writers share it), synced to the disk and renamed over the target. A
// replaced file keeps its permission bits whatever the umask, a new one gets FWFileGetNewFileMode;
// one the user may not write is refused. A path that is a symbolic link is saved to the file the link names
// (created when missing), and the link stays. Raises FWECantOpen (mode "write") for a read-only target or
// when no temporary file can be made, and the failure of the write, sync or rename; the previous file then
// stays and nothing is left.
void FWFileWriteAtomically(const std::string& path, const std::string& text);
// True for the name of a temporary file that FWFileWriteAtomically makes beside the file named
// savedName ("<savedName>.<eight hexadecimal digits>.tmp"): what a write cut short leaves.
bool FWFileIsAtomicWriteTemporary(const std::string& name, const std::string& savedName);

// FWFileWriteAtomically in two steps, so that several files are all written before any of them
// replaces its previous one: the constructor writes the temporary file (and raises as
// FWFileWriteAtomically does, also for a directory in the file's place), Commit renames it over
// the file. A write never committed leaves nothing behind.
class FWFileStagedWrite {
public:
    FWFileStagedWrite(const std::string& path, const std::string& text);
    // The file named by path's name part in the open directory, for a folder that another user
    // may own: nothing there is reached through a link, and a link at the name is refused with
    // FWFileLinkRefused("write", path) (raised as FWEOperationDenied). path names it in messages.
    FWFileStagedWrite(int directory, const std::string& path, const std::string& text);
    FWFileStagedWrite(FWFileStagedWrite&& other) noexcept;
    FWFileStagedWrite(const FWFileStagedWrite&) = delete;
    FWFileStagedWrite& operator=(const FWFileStagedWrite&) = delete;
    FWFileStagedWrite& operator=(FWFileStagedWrite&&) = delete;
    ~FWFileStagedWrite();

    const std::string& GetPath() const { return path_; }
    // Where the text waits until Commit (beside the file a link at path names).
    const std::string& GetTemporaryPath() const { return temporaryPath_; }
    // Raises the failed rename; the temporary file is gone either way.
    void Commit();

private:
    // Writes the temporary file beside name_ in directory_; destination names the file for its mode.
    void Stage(const std::string& destination, const std::string& text);

    std::string path_;
    FWPlatformFd ownDirectory_;
    int directory_ = -1;
    std::string name_;
    std::string temporary_;
    std::string temporaryPath_;
};

// The files a program keeps in a folder that another user may own, reached by name in the open
// directory without ever following a link. Each path names its file in messages; the file is the
// path's name part in the directory.
// The reason given for a refused link, and the notification of the refusal:
// "<operation> <path> denied (a symbolic link, not followed)" (code 10005).
extern const char* const FWFileLinkRefusal;
FWNotification FWFileLinkRefused(const std::string& operation, const std::string& path);
// The whole regular file. Raises FWEOperationDenied for a link, FWECantOpen (mode "read") when it
// cannot be opened or is neither a regular file nor a directory, "read" operation failed for a
// directory and a failed read, FWESizeExceeded when it holds more than maxSize bytes. opened,
// where given, is left open at the file that was read.
std::string FWFileReadAt(int directory, const std::string& path, size_t maxSize,
                         FWPlatformFd* opened = nullptr);
// FWFileWriteAtomically there: FWFileStagedWrite(directory, path, text), committed.
void FWFileWriteAtomicallyAt(int directory, const std::string& path, const std::string& text);
// Copies the regular file from over to (the "~" copy of a file): written under a temporary name
// that FWFileIsCopyTemporary knows, with mode 0600 until the data is complete, then from's
// permission bits and times, and renamed over to. A link at either name is refused with
// FWFileLinkRefused("copy", its path) in the status; other failures write "copy" and the
// system's reason. Nothing of a failed copy is left.
bool FWFileCopyAt(FWNotification& status, int directory, const std::string& from, const std::string& to);
// True when name is nameTemplate with its "XXXXXX" replaced by letters and digits, as the unique
// names of FWPlatformCreateUniqueAt and its kin are made.
bool FWFileMatchesUniqueName(const std::string& name, const std::string& nameTemplate);
// True for the name of a temporary file that a copy over an existing target makes beside it
// (FWFileCopyAt, FWFileCopy, FWFileCopyWithProgress with overwrite): what a copy cut short leaves.
bool FWFileIsCopyTemporary(const std::string& name);

// Copy with progress, the engine's plain copy. The target is created exclusively (overwrite
// false: an existing target fails with EEXIST), or beside it under a temporary name and renamed
// over it when complete (overwrite true). Data moves in chunks of FWFileCopyChunkSize; the
// source's holes, where its file system tells of them, are not read and stay holes in the copy.
// After each chunk progress (when set) gets the bytes copied so far (holes included), the
// source's size and, of the bytes copied, those read, and returns false to cancel. Mode bits and
// modification time follow the source. On failure or cancel nothing of the copy is left behind.
// A source that is not a regular file fails at once: EISDIR for a directory, EINVAL otherwise.
constexpr size_t FWFileCopyChunkSize = 100000;
using FWFileCopyProgress = std::function<bool(int64_t bytesCopied, int64_t totalBytes, int64_t bytesRead)>;
// Returned when another process holds the source with an exclusive lock, where its account may
// write the source (or is the process's own).
constexpr int FWFileSharingViolation = EWOULDBLOCK;
// Returned when the source holds more than the size it had when it was opened: a copy reads no
// more than that size, and one byte more tells that the file grew.
constexpr int FWFileSourceGrew = EOVERFLOW;
// What a copy of a source of size bytes, done of them read, reads next: at most chunk bytes up to
// the size, and past it one byte, whose presence tells that the file grew.
size_t FWFileCopyWanted(int64_t size, int64_t done, size_t chunk);
// The data regions of an open file of size bytes, for a walk from its start to its end that
// reads the data and skips the holes, as the copy does, while the file's system tells where they
// are; after the first failure to tell, the rest counts as data (holes read as zeros). Offsets
// asked for never go back.
class FWFileDataWalk {
public:
    FWFileDataWalk(int fd, int64_t size) : fd_(fd), size_(size) {}
    // Where the data at or after offset begins: offset itself within data, at or past the size
    // or where holes are not known; else the end of the hole at offset (at most the size).
    int64_t DataFrom(int64_t offset);
    // Of wanted bytes at offset (where DataFrom gave offset), those before the next hole.
    size_t Within(int64_t offset, size_t wanted) const;

private:
    int fd_;
    int64_t size_;
    bool holes_ = true;
    int64_t dataStart_ = 0;
    int64_t dataEnd_ = 0;
};
// 0, or the errno value of the failure: ECANCELED after a cancel, FWFileSharingViolation.
int FWFileCopyWithProgress(const std::string& from, const std::string& to, bool overwrite,
                           const FWFileCopyProgress& progress);
// The same copy into a file that the caller opened for writing and removes on failure: the data,
// then the source's mode bits and modification time.
int FWFileCopyToOpenFile(const std::string& from, int to, const FWFileCopyProgress& progress);
// The same copy in two steps, for a caller that looks at the source between them: the source
// opened as the copy opens it (a regular file only; a lock held elsewhere by an account that may
// write it is FWFileSharingViolation) with its status at the open, then its data up to the size of that
// status (FWFileSourceGrew when it holds more), mode bits (as its only rights: no entry of its
// folder's default ACL stays) and times copied into output. With
// modeRefused a mode that output's file system cannot hold (FWPlatformModeUnsupported) is no
// failure: the copy goes on without it and *modeRefused gets the error.
int FWFileOpenCopySource(const std::string& from, FWPlatformFd& input, FWPlatformFileStatus& source);
// The same for name in the open directory; a link at name is followed only to linkTarget, as
// FWPlatformOpenRegularFileAt follows it (else ELOOP). Who holds a lock is asked through
// locks, what the pass read of them already (null: read now).
int FWFileOpenCopySourceAt(int directory, const std::string& name, const FWPlatformFileId* linkTarget,
                           FWPlatformFd& input, FWPlatformFileStatus& source,
                           FWPlatformLockView* locks = nullptr);
int FWFileCopyOpenFile(int input, const FWPlatformFileStatus& source, int output,
                       const FWFileCopyProgress& progress, int* modeRefused = nullptr);
// What the copy's walk of a source does with a hole: skips it in one step (a plain copy keeps
// it a hole), or hands it on as zeros (a stream that holds every byte, such as a zip entry).
enum class FWFileHoles { Skip, AsZeros };
// Takes count bytes of the source at offset (zeros for a hole); 0 goes on, else the walk ends
// with that value.
using FWFileCopySink = std::function<int(int64_t offset, const char* bytes, size_t count)>;
// The walk of FWFileCopyOpenFile: the open source's bytes up to size (its size at the open) go to
// sink in order, in chunks of FWFileCopyChunkSize at most, its data read and its holes unread as
// holes says; progress (when set) is called after each step as for the copy. copied gets the
// bytes handed on or skipped. 0, the error of a read or of sink, ECANCELED when progress
// returned false, or FWFileSourceGrew.
int FWFileCopyData(int input, int64_t size, FWFileHoles holes, const FWFileCopySink& sink,
                   const FWFileCopyProgress& progress, int64_t& copied);
