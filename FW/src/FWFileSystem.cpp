#include "FWFileSystem.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "FWDynamicInfo.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWMountTable.h"
#include "FWStringUtils.h"
#include "FWTime.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformPrivate.h"
#include "platform/FWPlatformSystem.h"

int32_t FWFileCodePage = static_cast<int32_t>(FWCodePageUTF8);

const std::string FWFileSeparator = "/";

namespace {

const char SeparatorChar = '/';
const std::string RootPath = "/";
const std::string CurrentPart = ".";
const std::string ParentPart = "..";
const std::string ParentPrefix = "../";
const std::string IllegalCharacters = "/?<>\\:*|\"";
const std::string InvalidTimeType = "invalid time type";
const std::string TreeTooDeep = "directory tree too deep";
// A copy in progress under this name in the target's directory; the suffix keeps it apart
// from names the archive scan takes for versions.
const std::string CopyTemporaryName = ".velsum-XXXXXX.tmp";
const std::string UniquePart = "XXXXXX";
constexpr size_t CopyTemporarySuffixLength = 4;
// A copy's data is the user's alone until it is complete and takes its source's mode.
constexpr uint32_t CopyTemporaryMode = 0600;
const char* const ReadWord = "read";
const char* const CopyWord = "copy";
const char* const NotRegularFileText = "not a regular file";
constexpr size_t ReadChunkSize = 65536;
// Only the permission bits travel with a copy: set-id bits on a backup copy would be a hazard.
constexpr uint32_t CopiedModeBits = 0777;
const char* const WriteWord = "write";
// A file replaced by an atomic write keeps these bits of its mode.
constexpr uint32_t PermissionBits = 0777;
// An atomic write goes to path + "." + tag + this suffix, a name the archive scan never takes
// for a version.
const char* const TemporarySuffix = ".tmp";
// Mode bits of a new file before the umask: as a plain create would give them, and in the data
// folder, whose files are the user's alone.
constexpr uint32_t NewFileMode = 0666;
constexpr uint32_t PrivateFileMode = 0600;
const char* const ProductNameKey = "ProductName";
// Links followed by an atomic write before it gives up, as the system does (ELOOP).
constexpr int MaxLinkHops = 40;
// Temporary names that are taken already are tried again with another tag.
constexpr int TemporaryNameAttempts = 100;

std::atomic<uint32_t> temporaryCounter{0};

std::atomic<int32_t> volumeTimeTypeOverride{static_cast<int32_t>(FWFileTimeType::Auto)};

// A tag that differs between the writes of this process and, by the clock, between processes:
// two programs saving the same file must never write into one temporary file.
std::string TemporaryTag() {
    const uint64_t ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint32_t tag = static_cast<uint32_t>(ticks ^ (ticks >> 32)) + 0x9E3779B9u * temporaryCounter++;
    return FWFormat("%08x", tag);
}

constexpr size_t TemporaryTagLength = 8;

bool Fail(FWNotification& status, const std::string& operation, int error) {
    status = FWMessageOperationFailed(operation, FWGetWindowsErrorText(error));
    return false;
}

// Copies the open source into a new temporary file in the open directory and renames it over
// name when complete and synced; nothing is left on failure.
int ReplaceWithCopy(int input, const FWPlatformFileStatus& source, int directory, const std::string& name,
                    const FWFileCopyProgress& progress) {
    std::string temporary = CopyTemporaryName;
    FWPlatformFd output;
    int error =
        FWPlatformCreateUniqueAt(directory, temporary, CopyTemporarySuffixLength, output, CopyTemporaryMode);
    if (error != 0) {
        return error;
    }
    error = FWFileCopyOpenFile(input, source, output.Get(), progress);
    // The rename must never put a copy whose data is still unwritten in place of the good old file.
    if (error == 0) {
        error = FWPlatformSyncData(output.Get());
    }
    const int closeError = output.Close();
    if (error == 0) {
        error = closeError;
    }
    if (error == 0) {
        error = FWPlatformRenameAt(directory, temporary, directory, name);
    }
    if (error != 0) {
        FWPlatformUnlinkAt(directory, temporary, false);
    }
    return error;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every absolute path has the root "/", so only "/" is its own root.
bool IsOwnRoot(const std::string& path) {
    return path == RootPath;
}

// The path is missing, not merely of the wrong kind: ENOTDIR also comes from rmdir of a file
// and from "file/", whose file still stands.
bool IsMissing(int error, const std::string& path) {
    if (error == ENOENT) {
        return true;
    }
    const size_t end = path.find_last_not_of(SeparatorChar);
    const std::string named = end == std::string::npos ? path : path.substr(0, end + 1);
    FWPlatformFileStatus status;
    return error == ENOTDIR && FWPlatformStat(named, false, status) != 0;
}

// Index of the last separator after index 0, or 0.
size_t LastSeparatorIndex(const std::string& path) {
    const void* found = ::memrchr(path.data(), SeparatorChar, path.size());
    return found == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(found) - path.data());
}

// -1, 0 or 1 by the bytes from index on, as unsigned; a text ends in zeros past its end.
int CompareTails(const std::string& a, const std::string& b, size_t index) {
    const size_t common = std::min(a.size(), b.size());
    if (index < common) {
        const int result = std::memcmp(a.data() + index, b.data() + index, common - index);
        if (result != 0) {
            return result < 0 ? -1 : 1;
        }
        index = common;
    }
    const std::string& longer = a.size() > b.size() ? a : b;
    for (size_t i = index; i < longer.size(); ++i) {
        if (longer[i] != '\0') {
            return &longer == &a ? 1 : -1;
        }
    }
    return 0;
}

// Removes everything inside the open directory, never following a link. Each level below holds
// a descriptor and a frame, so depth is bounded by FWFileMaxRemovalDepth.
bool RemoveContents(FWNotification& status, FWPlatformDirectoryStream& directory, bool ignoreMissing,
                    int depth) {
    // A directory without write permission cannot lose its entries; like the attributes on
    // Windows, the bit is lifted first (result ignored: what stays is reported below).
    FWPlatformFileStatus self;
    if (FWPlatformStatFd(directory.Fd(), self) == 0 && (self.mode & FWPlatformOwnerWriteBit) == 0) {
        FWPlatformChangeModeFd(directory.Fd(), self.mode | FWPlatformOwnerWriteBit);
    }
    std::string name;
    int error = 0;
    // Ends: every pass consumes one name of a finite listing.
    while (directory.Read(name, error)) {
        if (name == CurrentPart || name == ParentPart) {
            continue;
        }
        FWPlatformFileStatus entry;
        error = FWPlatformStatAt(directory.Fd(), name, false, entry);
        if (error == ENOENT) {
            continue;
        }
        if (error != 0) {
            return Fail(status, "delete", error);
        }
        if (entry.kind == FWPlatformFileKind::Directory) {
            if (depth >= FWFileMaxRemovalDepth) {
                status = FWMessageOperationFailed("rmdir", TreeTooDeep);
                return false;
            }
            FWPlatformDirectoryStream child;
            error = child.OpenAt(directory.Fd(), name);
            if (error == 0 && !RemoveContents(status, child, ignoreMissing, depth + 1)) {
                return false;
            }
            child.Close();
            error = FWPlatformUnlinkAt(directory.Fd(), name, true);
            if (error != 0 && !(ignoreMissing && error == ENOENT)) {
                return Fail(status, "rmdir", error);
            }
        } else {
            error = FWPlatformUnlinkAt(directory.Fd(), name, false);
            if (error != 0 && error != ENOENT) {
                return Fail(status, "delete", error);
            }
        }
    }
    return error == 0 || Fail(status, "rmdir", error);
}

// The Documents folder as xdg-user-dir reports it: user-dirs.dirs, else the environment, else home.
std::string DocumentsFolder(const std::string& home, const std::string& configHome) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    const std::string homeVariable = "$HOME";
    std::string settings;
    if (FWPlatformReadSmallFile(configHome + "user-dirs.dirs", settings) == 0) {
        std::vector<std::string> lines;
        FWSplit(settings, lines, "\n");
        std::string found;
        for (const std::string& line : lines) {
            const std::string trimmed = FWTrim(line);
            if (trimmed.compare(0, key.size(), key) == 0) {
                found = FWUnquote(trimmed.substr(key.size()));
            }
        }
        // The file holds "$HOME/..." or an absolute path; anything else is ignored.
        if (found.compare(0, homeVariable.size(), homeVariable) == 0 &&
            (found.size() == homeVariable.size() || found[homeVariable.size()] == SeparatorChar)) {
            return home + found.substr(homeVariable.size());
        }
        if (FWFileIsAbsolutePath(found)) {
            return found;
        }
    }
    const std::string fromEnvironment = FWPlatformGetEnvironment("XDG_DOCUMENTS_DIR");
    return FWFileIsAbsolutePath(fromEnvironment) ? fromEnvironment : home;
}

}  // namespace

// Path texts.

std::string FWFileLongPath(const std::string& path) {
    return path;
}

std::u16string FWFileToWide(const std::string& text) {
    return FWToWide(text, static_cast<unsigned>(FWFileCodePage));
}

bool FWFileIsAbsolutePath(const std::string& path) {
    return !path.empty() && path[0] == SeparatorChar;
}

bool FWFileEndsWithSeparator(const std::string& path) {
    return path.empty() || path.back() == SeparatorChar;
}

std::string FWFileAddSeparator(const std::string& path, const std::string& separator) {
    if (path.empty() || EndsWith(path, separator)) {
        return path;
    }
    return path + separator;
}

std::string FWFileRemoveSeparator(const std::string& path, const std::string& separator) {
    if (path.empty() || separator.empty() || !EndsWith(path, separator) || IsOwnRoot(path)) {
        return path;
    }
    return path.substr(0, path.size() - separator.size());
}

std::string FWFileGetDirectoryPart(const std::string& path, const std::string& separator) {
    const size_t index = separator.empty() ? std::string::npos : path.rfind(separator);
    return index == std::string::npos ? std::string() : path.substr(0, index + separator.size());
}

std::string FWFileGetNamePart(const std::string& path, const std::string& separator) {
    const size_t index = separator.empty() ? std::string::npos : path.rfind(separator);
    return index == std::string::npos ? path : path.substr(index + separator.size());
}

std::string FWFileGetExtension(const std::string& path, const std::string& separator) {
    const std::string name = FWFileGetNamePart(path, separator);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string FWFileGetParentDirectory(const std::string& path, const std::string& separator) {
    if (IsOwnRoot(path)) {
        return std::string();
    }
    return FWFileGetDirectoryPart(FWFileRemoveSeparator(path, separator), separator);
}

std::string FWFileGetRoot(const std::string& path) {
    if (!FWFileIsAbsolutePath(path)) {
        std::string current;
        if (FWPlatformGetCurrentDirectory(current) != 0 || !FWFileIsAbsolutePath(current)) {
            return std::string();
        }
    }
    return RootPath;
}

std::string FWFileGetRootPath(const std::string& path) {
    return FWFileGetRoot(path);
}

std::string FWFileNormalizePath(const std::string& path) {
    std::string root;
    std::string rest = path;
    if (FWFileIsAbsolutePath(path)) {
        root = RootPath;
        rest = path.substr(root.size());
    }
    std::vector<std::string> parts;
    FWSplit(rest, parts, FWFileSeparator);
    std::vector<std::string> result;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if ((part.empty() && !last) || part == CurrentPart) {
            continue;
        }
        if (part == ParentPart) {
            if (!result.empty() && result.back() != ParentPart) {
                result.pop_back();
            } else if (!root.empty()) {
                return std::string();  // above the root
            } else {
                result.push_back(part);
            }
            continue;
        }
        result.push_back(part);
    }
    return root + FWJoin(result, FWFileSeparator);
}

std::string FWFileGetAbsolutePath(const std::string& path) {
    if (FWFileIsAbsolutePath(path)) {
        return FWFileNormalizePath(path);
    }
    return FWFileNormalizePath(FWFileGetCurrentDirectory() + path);
}

std::string FWFileGetRelativePath(const std::string& path, const std::string& base) {
    if (!FWFileIsAbsolutePath(path)) {
        return FWFileNormalizePath(path);
    }
    const std::string normalized = FWFileNormalizePath(path);
    if (FWFileGetRootPath(base) != FWFileGetRootPath(normalized)) {
        return std::string();
    }
    // Each parent is shorter than its child, so the common ancestor is found within these steps.
    std::string common = base;
    for (size_t step = 0; step <= base.size(); ++step) {
        if (common.empty() || FWFileComparePaths(normalized.substr(0, common.size()), common) == 0) {
            break;
        }
        common = FWFileGetParentDirectory(common);
    }
    std::string result;
    std::string below = base.substr(common.size());
    for (size_t level = 0; !below.empty() && level <= base.size(); ++level) {
        below = FWFileGetDirectoryPart(FWFileRemoveSeparator(below));
        result += ParentPrefix;
    }
    return result + normalized.substr(common.size());
}

int FWFileComparePaths(const std::string& a, const std::string& b) {
    const size_t lastA = LastSeparatorIndex(a);
    const size_t lastB = LastSeparatorIndex(b);
    const size_t shared = lastA < lastB ? lastA : lastB;
    // Both texts are longer than shared.
    const int directories = std::memcmp(a.data(), b.data(), shared);
    if (directories != 0) {
        return directories < 0 ? -1 : 1;
    }
    // Same directory prefix: the deeper path is subdirectory content, which comes before the
    // files of the shallower one but after that directory's own path.
    if (lastA > lastB) {
        return FWFileEndsWithSeparator(b) ? 1 : -1;
    }
    if (lastA < lastB) {
        return FWFileEndsWithSeparator(a) ? -1 : 1;
    }
    return CompareTails(a, b, lastA);
}

bool FWFilePathsEqual(const std::string& a, const std::string& b) {
    return FWFileComparePaths(a, b) == 0;
}

bool FWFilePathLess(const std::string& a, const std::string& b) {
    return FWFileComparePaths(a, b) < 0;
}

bool FWFileIsInTree(const std::string& root, const std::string& path) {
    const std::string absoluteRoot = FWFileGetAbsolutePath(root);
    const std::string absolutePath = FWFileGetAbsolutePath(path);
    return absolutePath.size() >= absoluteRoot.size() &&
           absolutePath.compare(0, absoluteRoot.size(), absoluteRoot) == 0;
}

std::string FWFileIllegalCharacters() {
    return IllegalCharacters;
}

std::string FWFileGetUNCPath(const std::string& path) {
    return FWFileGetAbsolutePath(path);
}

bool FWFileIsOnDrive(const std::string&) {
    return true;
}

// System queries.

std::string FWFileGetModulePath() {
    return FWPlatformGetExecutablePath();
}

std::string FWFileGetTempDirectory() {
    const std::string directory = FWPlatformGetEnvironment("TMPDIR");
    return FWFileAddSeparator(directory.empty() ? "/tmp" : directory);
}

std::string FWFileGetSpecialFolder(int folder) {
    const std::string home = FWPlatformGetHomeDirectory();
    if (home.empty()) {
        return std::string();
    }
    // XDG ignores a relative XDG_CONFIG_HOME.
    std::string configHome = FWPlatformGetEnvironment("XDG_CONFIG_HOME");
    if (!FWFileIsAbsolutePath(configHome)) {
        configHome = FWFileAddSeparator(home) + ".config";
    }
    configHome = FWFileAddSeparator(configHome);
    switch (folder) {
        case FWSpecialFolderDocuments:
            return FWFileAddSeparator(DocumentsFolder(FWFileRemoveSeparator(home), configHome));
        case FWSpecialFolderAppData:
            return configHome;
        case FWSpecialFolderProfile:
            return FWFileAddSeparator(home);
        default:
            return std::string();
    }
}

std::string FWFileGetDataFolder() {
    return FWFileGetSpecialFolder(FWSpecialFolderAppData) + FWRuntimeInfo().GetValue(ProductNameKey) +
           FWFileSeparator;
}

std::string FWFileGetProfileFolder() {
    return FWFileGetSpecialFolder(FWSpecialFolderProfile);
}

std::string FWFileGetCurrentDirectory() {
    std::string current;
    if (FWPlatformGetCurrentDirectory(current) != 0) {
        return std::string();
    }
    return FWFileAddSeparator(current);
}

bool FWFileSetCurrentDirectory(const std::string& path) {
    return FWPlatformSetCurrentDirectory(path) == 0;
}

std::string FWFileRealPath(const std::string& path) {
    std::string resolved;
    if (path.empty() || FWPlatformRealPath(path, resolved) != 0) {
        return std::string();
    }
    return path.back() == SeparatorChar ? FWFileAddSeparator(resolved) : resolved;
}

std::string FWFileGetFileSystemName(const std::string& path) {
    FWMount mount;
    return FWFileFindMount(path, mount) ? FWToUpperASCII(mount.type) : std::string();
}

FWFileTimeType FWFileGetVolumeTimeType(const std::string&) {
    const auto forced = static_cast<FWFileTimeType>(volumeTimeTypeOverride.load());
    return forced == FWFileTimeType::Auto ? FWFileTimeType::GMT : forced;
}

void FWFileSetVolumeTimeTypeOverride(FWFileTimeType type) {
    volumeTimeTypeOverride.store(static_cast<int32_t>(type));
}

std::string FWFileGetPhysicalDrive(const std::string& path) {
    return FWPlatformGetDiskOfPath(path);
}

std::string FWGetLastErrorText() {
    return FWGetWindowsErrorText(errno);
}

// Status functions.

bool FWFileDelete(FWNotification& status, const std::string& path, bool ignoreMissing) {
    const int error = FWPlatformUnlink(path);
    if (error == 0 || (ignoreMissing && IsMissing(error, path))) {
        return true;
    }
    return Fail(status, "delete", error);
}

bool FWFileRename(FWNotification& status, const std::string& from, const std::string& to) {
    const int error = FWPlatformRename(from, to);
    return error == 0 || Fail(status, "rename", error);
}

bool FWFileDeleteAt(FWNotification& status, int dirFd, const std::string& name, bool ignoreMissing) {
    const int error = FWPlatformUnlinkAt(dirFd, name, false);
    return error == 0 || (ignoreMissing && error == ENOENT) || Fail(status, "delete", error);
}

bool FWFileRenameAt(FWNotification& status, int dirFd, const std::string& from, const std::string& to) {
    const int error = FWPlatformRenameAt(dirFd, from, dirFd, to);
    return error == 0 || Fail(status, "rename", error);
}

bool FWFileRenameNoReplace(FWNotification& status, const std::string& from, const std::string& to) {
    const int error = FWPlatformRenameNoReplace(FWFileRemoveSeparator(from), FWFileRemoveSeparator(to));
    return error == 0 || Fail(status, "rename", error);
}

namespace {

// The path, or its nearest ancestor, that exists (links followed) and is a directory when asked
// for one, with its status; empty when none is.
std::string NearestExisting(const std::string& path, bool directory, FWPlatformFileStatus& status) {
    std::string current = FWFileRemoveSeparator(FWFileGetAbsolutePath(path));
    // Each step drops one component, so the walk ends at the root.
    for (size_t steps = 0; steps <= current.size() + 1; ++steps) {
        const std::string candidate = current.empty() ? FWFileSeparator : current;
        if (FWPlatformStat(candidate, true, status) == 0 &&
            (!directory || status.kind == FWPlatformFileKind::Directory)) {
            return candidate;
        }
        if (current.empty()) {
            return std::string();
        }
        current = FWFileRemoveSeparator(FWFileGetDirectoryPart(current));
    }
    return std::string();
}

// The device of the path or of its nearest existing ancestor.
bool DeviceOf(const std::string& path, uint64_t& device) {
    FWPlatformFileStatus status;
    if (NearestExisting(path, false, status).empty()) {
        return false;
    }
    device = status.device;
    return true;
}

}  // namespace

std::string FWFileGetNearestExistingDirectory(const std::string& path) {
    FWPlatformFileStatus status;
    const std::string found = NearestExisting(path, true, status);
    return found.empty() ? found : FWFileAddSeparator(found);
}

bool FWFileOnSameVolume(const std::string& a, const std::string& b) {
    uint64_t deviceA = 0;
    uint64_t deviceB = 0;
    return DeviceOf(a, deviceA) && DeviceOf(b, deviceB) && deviceA == deviceB;
}

bool FWFileCopy(FWNotification& status, const std::string& from, const std::string& to) {
    if (from.empty() || FWFileEndsWithSeparator(from)) {
        return FWFileExists(status, from);
    }
    const int error = FWFileCopyWithProgress(from, to, true, FWFileCopyProgress());
    if (error == 0) {
        return true;
    }
    // Only a failed copy looks at the source again, to tell a source out of reach from the rest.
    FWPlatformFileStatus source;
    const int sourceError = FWPlatformStat(from, true, source);
    return sourceError != 0 ? Fail(status, "stat", sourceError) : Fail(status, "copy", error);
}

bool FWFileSetReadOnly(FWNotification& status, const std::string& path, bool readOnly) {
    FWPlatformFileStatus current;
    int error = FWPlatformStat(path, true, current);
    if (error != 0) {
        return Fail(status, "get attr", error);
    }
    const uint32_t mode =
        readOnly ? (current.mode & ~FWPlatformWriteBits) : (current.mode | FWPlatformOwnerWriteBit);
    error = FWPlatformChangeMode(path, mode);
    return error == 0 || Fail(status, "set attr", error);
}

namespace {

// The seconds that the system takes for time on the path's volume of the type; false with the
// status set when the type allows no time.
bool SystemTime(FWNotification& status, const std::string& path, int64_t time, FWFileTimeType type,
                FWPlatformTimestamp& stamp) {
    if (type == FWFileTimeType::Auto) {
        type = FWFileGetVolumeTimeType(path);
    }
    if (type == FWFileTimeType::Broken) {
        status = FWMessageOperationFailed("set time", InvalidTimeType);
        return false;
    }
    // A Local volume stores wall-clock time, which the system turns into UTC with today's offset.
    int64_t seconds = time;
    if (type == FWFileTimeType::Local) {
        FWTime wall = 0;
        if (!FWTimeToWall(time, wall)) {
            return Fail(status, "set time", EINVAL);
        }
        seconds = wall - FWTimeOffsetNow();
    }
    stamp = FWPlatformTimestamp{seconds, 0};
    return true;
}

}  // namespace

bool FWFileSetTime(FWNotification& status, const std::string& path, int64_t time, FWFileTimeType type) {
    FWPlatformFileStatus current;
    int error = FWPlatformStat(path, true, current);
    if (error != 0) {
        return Fail(status, "get attr", error);
    }
    FWPlatformTimestamp stamp;
    if (!SystemTime(status, path, time, type, stamp)) {
        return false;
    }
    error = FWPlatformSetTimes(path, stamp, stamp);
    return error == 0 || Fail(status, "set time", error);
}

bool FWFileSetTime(FWNotification& status, int fd, const std::string& path, int64_t time,
                   FWFileTimeType type) {
    FWPlatformTimestamp stamp;
    if (!SystemTime(status, path, time, type, stamp)) {
        return false;
    }
    const int error = FWPlatformSetTimesFd(fd, stamp, stamp);
    return error == 0 || Fail(status, "set time", error);
}

bool FWFileGetStat(FWNotification& status, const std::string& path, FWFileStat& stat, FWFileTimeType type) {
    FWPlatformFileStatus current;
    const int error = FWPlatformStat(FWFileRemoveSeparator(path), true, current);
    if (error != 0) {
        return Fail(status, "stat", error);
    }
    if (type == FWFileTimeType::Auto) {
        type = FWFileGetVolumeTimeType(path);
    }
    FWFileStat::Assign(current, stat, type);
    return true;
}

int64_t FWFileGetSize(FWNotification& status, const std::string& path) {
    FWFileStat stat;
    return FWFileGetStat(status, path, stat, FWFileTimeType::Broken) ? stat.size : -1;
}

bool FWFileExists(FWNotification& status, const std::string& path) {
    if (FWFileEndsWithSeparator(path)) {
        status = FWMessageOperationDenied("test file", "is directory path");
        return false;
    }
    FWFileStat stat;
    return FWFileGetStat(status, path, stat, FWFileTimeType::Broken) && stat.isFile;
}

bool FWFileDirectoryExists(FWNotification& status, const std::string& path) {
    if (path.empty()) {
        return true;
    }
    if (IsOwnRoot(path)) {
        FWPlatformFileStatus root;
        const int error = FWPlatformStat(path, true, root);
        return error == 0 || Fail(status, "stat", error);
    }
    FWFileStat stat;
    return FWFileGetStat(status, path, stat, FWFileTimeType::Broken) && !stat.isFile;
}

bool FWFileMakeDirectory(FWNotification& status, const std::string& path, bool withParents) {
    std::vector<std::string> missing;
    if (!withParents) {
        missing.push_back(path);
    } else {
        // Each parent is shorter than its child: the walk ends at the root or the empty text.
        std::string current = path;
        for (size_t step = 0; step <= path.size() && !current.empty() && !IsOwnRoot(current); ++step) {
            FWFileStat stat;
            if (FWFileGetStat(status, current, stat, FWFileTimeType::Broken) && !stat.isFile) {
                break;
            }
            missing.push_back(current);
            current = FWFileGetParentDirectory(current);
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const int error = FWPlatformMakeDirectory(*it);
        if (error != 0) {
            return Fail(status, "mkdir: " + *it, error);
        }
    }
    return true;
}

bool FWFileMakePrivateDirectory(FWNotification& status, const std::string& path) {
    const std::string directory = FWFileRemoveSeparator(path);
    if (!FWFileMakeDirectory(status, FWFileGetParentDirectory(directory), true)) {
        return false;
    }
    const int made = FWPlatformMakePrivateDirectory(FWFileGetAbsolutePath(directory));
    if (made != 0) {
        return Fail(status, "mkdir: " + path, made);
    }
    // Made before with the rights the umask left, or by an older version.
    const int narrowed = FWPlatformRestrictDirectory(directory);
    return narrowed == 0 || Fail(status, "mkdir: " + path, narrowed);
}

uint32_t FWFileGetNewFileMode(const std::string& path) {
    const std::string folder = FWFileGetDataFolder();
    return !folder.empty() && FWFileIsInTree(folder, path) ? PrivateFileMode : NewFileMode;
}

namespace {

// What a directory made below a root takes of its model's mode: no set-id or sticky bit, and
// never less than every right of its owner, who writes below it. Without a model it is the
// owner's alone.
constexpr uint32_t DirectoryModeBits = 0777;
constexpr uint32_t DirectoryOwnerBits = 0700;

}  // namespace

bool FWFileMakeDirectoryBelow(FWNotification& status, const std::string& root,
                              const std::string& relativeDirectory, const std::string& modelRoot) {
    const std::string path = FWFileAddSeparator(root);
    FWPlatformFd opened;
    const int error = FWPlatformOpenDirectory(FWFileLongPath(path), opened);
    if (error != 0) {
        return Fail(status, "mkdir: " + path, error);
    }
    // The model's top, as the root's, may be reached through a link: it was given so.
    FWPlatformFd model;
    if (!modelRoot.empty()) {
        FWPlatformOpenDirectory(modelRoot, model);
    }
    FWPlatformFd made;
    return FWFileMakeDirectoryBelow(status, opened.Get(), path, relativeDirectory,
                                    model.IsOpen() ? model.Get() : -1, made);
}

bool FWFileMakeDirectoryBelow(FWNotification& status, int rootFd, const std::string& root,
                              const std::string& relativeDirectory, int modelFd, FWPlatformFd& made) {
    std::string path = FWFileAddSeparator(root);
    FWPlatformFd current;
    int base = rootFd;
    int error = 0;
    // The model is walked beside the directories, by descriptor as they are, one name at a time
    // below modelFd.
    FWPlatformFd model;
    bool modelled = modelFd >= 0;
    int modelBase = modelFd;
    // Each step opens the directory it made or found through the one before, never by its path,
    // so no link on the way is followed.
    size_t begin = 0;
    while (begin < relativeDirectory.size()) {
        size_t end = relativeDirectory.find(FWFileSeparator, begin);
        if (end == std::string::npos) {
            end = relativeDirectory.size();
        }
        const std::string name = relativeDirectory.substr(begin, end - begin);
        begin = end + 1;
        if (name.empty()) {
            continue;
        }
        path += name + FWFileSeparator;
        if (name == "." || name == "..") {
            return Fail(status, "mkdir: " + path, EINVAL);
        }
        uint32_t bits = DirectoryOwnerBits;
        if (modelled) {
            FWPlatformFd nextModel;
            FWPlatformFileStatus modelStatus;
            modelled = FWPlatformOpenDirectoryBeneath(modelBase, name, false, nextModel) == 0 &&
                       FWPlatformStatFd(nextModel.Get(), modelStatus) == 0;
            if (modelled) {
                bits = (modelStatus.mode & DirectoryModeBits) | DirectoryOwnerBits;
                model = std::move(nextModel);
                modelBase = model.Get();
            }
        }
        // A link in the way is refused like any link (ELOOP), a file reported as
        // FWFileMakeDirectory reports it.
        FWPlatformFd next;
        bool made = false;
        error = FWPlatformMakeDirectoryOpenAt(base, name, bits, next, made);
        if (error != 0) {
            return Fail(status, "mkdir: " + path, error);
        }
        if (modelled && !made) {
            FWPlatformFileStatus found;
            error = FWPlatformStatFd(next.Get(), found);
            const uint32_t narrowed = found.mode & ~(DirectoryModeBits & ~bits);
            if (error == 0 && narrowed != found.mode) {
                error = FWPlatformChangeModeFd(next.Get(), narrowed);
                // A file system without modes has nothing to narrow.
                if (error != 0 && FWPlatformModeUnsupported(next.Get(), error)) {
                    error = 0;
                }
            }
            if (error != 0) {
                return Fail(status, "chmod: " + path, error);
            }
        }
        current = std::move(next);
        base = current.Get();
    }
    if (!current.IsOpen()) {
        error = FWPlatformOpenDirectoryAt(rootFd, ".", current);
        if (error != 0) {
            return Fail(status, "mkdir: " + path, error);
        }
    }
    made = std::move(current);
    return true;
}

bool FWFileRemoveDirectory(FWNotification& status, const std::string& path, bool recursive,
                           bool ignoreMissing) {
    // An empty path would name the current directory: never empty that by accident.
    if (path.empty()) {
        return ignoreMissing || Fail(status, "rmdir", ENOENT);
    }
    const std::string directory = FWFileRemoveSeparator(path);
    if (recursive) {
        FWPlatformDirectoryStream stream;
        // A link in place of the directory is not descended; rmdir below reports it.
        if (stream.OpenAt(FWPlatformCurrentDirectoryFd, directory) == 0 &&
            !RemoveContents(status, stream, ignoreMissing, 0)) {
            return false;
        }
    }
    const int error = FWPlatformRemoveDirectory(directory);
    if (error == 0 || (ignoreMissing && IsMissing(error, directory))) {
        return true;
    }
    return Fail(status, "rmdir", error);
}

void FWRaiseStatus(const FWNotification& status, const std::string& file, int line) {
    FWRaise(file, line, status);
}

FWFileStagedWrite::FWFileStagedWrite(const std::string& path, const std::string& text) : path_(path) {
    // A link is saved through: the file it names gets the new text and the link stays a link.
    std::string destination = path;
    for (int hop = 0;; ++hop) {
        std::string linked;
        const int error = FWPlatformReadLink(FWFileLongPath(destination), linked);
        if (error == EINVAL || error == ENOENT) {
            break;  // no link: a file, or nothing yet
        }
        if (error == 0 && hop == MaxLinkHops) {
            FW_THROW(FWECantOpen, path, WriteWord, FWGetErrnoText(ELOOP));
        }
        if (error != 0) {
            FW_THROW(FWECantOpen, path, WriteWord, FWGetErrnoText(error));
        }
        destination = FWFileIsAbsolutePath(linked) ? linked : FWFileGetDirectoryPart(destination) + linked;
    }
    // From here on the file is reached in its directory: a link put at its name meanwhile is
    // refused, never followed.
    const int error =
        FWPlatformOpenDirectory(FWFileLongPath(FWFileGetDirectoryPart(destination)), ownDirectory_);
    if (error != 0) {
        FW_THROW(FWECantOpen, path, WriteWord, FWGetErrnoText(error));
    }
    directory_ = ownDirectory_.Get();
    name_ = FWFileGetNamePart(destination);
    Stage(destination, text);
}

FWFileStagedWrite::FWFileStagedWrite(int directory, const std::string& path, const std::string& text)
    : path_(path), directory_(directory), name_(FWFileGetNamePart(path)) {
    Stage(path, text);
}

void FWFileStagedWrite::Stage(const std::string& destination, const std::string& text) {
    FWPlatformFileStatus target;
    int error = FWPlatformStatAt(directory_, name_, false, target);
    const bool replacing = error == 0;
    if (error != 0 && error != ENOENT) {
        FW_THROW(FWECantOpen, path_, WriteWord, FWGetErrnoText(error));
    }
    uint32_t mode = FWFileGetNewFileMode(destination);
    if (replacing) {
        if (target.kind == FWPlatformFileKind::SymbolicLink) {
            FW_RAISE(FWFileLinkRefused(WriteWord, path_));
        }
        // The rename could not put a file in place of a directory: refused as it would refuse,
        // but before anything is written.
        if (target.kind == FWPlatformFileKind::Directory) {
            FWNotification status;
            Fail(status, "rename", EISDIR);
            FW_RAISE(status);
        }
        // A plain write would be refused too; a rename alone would replace a file that the user
        // made read-only.
        error = FWPlatformTestWritableAt(directory_, name_);
        if (error != 0) {
            FW_THROW(FWECantOpen, path_, WriteWord, FWGetErrnoText(error));
        }
        mode = (target.mode & PermissionBits) | FWPlatformOwnerWriteBit;
    }

    std::string temporary;
    FWPlatformFd file;
    error = EEXIST;
    for (int attempt = 0; attempt < TemporaryNameAttempts && error == EEXIST; ++attempt) {
        temporary = name_ + "." + TemporaryTag() + TemporarySuffix;
        error = FWPlatformOpenFileAt(directory_, temporary, FWPlatformOpenMode::CreateExclusive, file, mode);
    }
    if (error != 0) {
        FW_THROW(FWECantOpen, path_, WriteWord, FWGetErrnoText(error));
    }
    // The mode is all the file's rights: the umask or the folder's default ACL took bits of it at
    // the create, and the ACL gave it entries of its own. A file system without modes keeps its own.
    if (!replacing) {
        mode &= ~FWPlatformGetUmask();
    }
    error = FWPlatformChangeModeOnlyFd(file.Get(), mode);
    if (error != 0 && FWPlatformModeUnsupported(file.Get(), error)) {
        error = 0;
    }
    // Written through the descriptor that created the file: reopening the name could follow a link
    // put there meanwhile.
    if (error == 0) {
        error = FWPlatformWriteSyncAndClose(file, text.data(), text.size());
    }
    if (error != 0) {
        FWPlatformUnlinkAt(directory_, temporary, false);
        FW_RAISE(FWMessageOperationFailed(WriteWord, FWGetErrnoText(error)));
    }
    temporary_ = temporary;
    temporaryPath_ = FWFileGetDirectoryPart(destination) + temporary;
}

FWFileStagedWrite::FWFileStagedWrite(FWFileStagedWrite&& other) noexcept
    : path_(std::move(other.path_)),
      ownDirectory_(std::move(other.ownDirectory_)),
      directory_(other.directory_),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      temporaryPath_(std::move(other.temporaryPath_)) {
    other.temporary_.clear();
}

FWFileStagedWrite::~FWFileStagedWrite() {
    if (!temporary_.empty()) {
        FWPlatformUnlinkAt(directory_, temporary_, false);
    }
}

void FWFileStagedWrite::Commit() {
    FW_CHECK(!temporary_.empty());
    // The rename replaces whatever stands at the name as itself: a link there is never followed.
    const int error = FWPlatformRenameAt(directory_, temporary_, directory_, name_);
    if (error != 0) {
        FWPlatformUnlinkAt(directory_, temporary_, false);
    }
    temporary_.clear();
    if (error != 0) {
        FWNotification status;
        Fail(status, "rename", error);
        FW_RAISE(status);
    }
}

void FWFileWriteAtomically(const std::string& path, const std::string& text) {
    FWFileStagedWrite(path, text).Commit();
}

bool FWFileIsAtomicWriteTemporary(const std::string& name, const std::string& savedName) {
    const size_t suffixLength = std::char_traits<char>::length(TemporarySuffix);
    if (name.size() != savedName.size() + 1 + TemporaryTagLength + suffixLength ||
        name.compare(0, savedName.size(), savedName) != 0 || name[savedName.size()] != '.' ||
        !EndsWith(name, TemporarySuffix)) {
        return false;
    }
    const size_t tag = savedName.size() + 1;
    for (size_t i = tag; i < tag + TemporaryTagLength; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

const char* const FWFileLinkRefusal = "a symbolic link, not followed";

FWNotification FWFileLinkRefused(const std::string& operation, const std::string& path) {
    return FWMessageOperationDenied(operation + " " + path, FWFileLinkRefusal);
}

std::string FWFileReadAt(int directory, const std::string& path, size_t maxSize, FWPlatformFd* opened) {
    FWPlatformFd own;
    FWPlatformFd& file = opened != nullptr ? *opened : own;
    FWPlatformFileStatus status;
    const int error = FWPlatformOpenRegularFileAt(directory, FWFileGetNamePart(path), file, status);
    if (error == ELOOP) {
        FW_RAISE(FWFileLinkRefused(ReadWord, path));
    }
    // A directory fails as reading it would.
    if (error == EISDIR) {
        FW_RAISE(FWMessageOperationFailed(ReadWord, FWGetErrnoText(error)));
    }
    if (error != 0) {
        FW_THROW(FWECantOpen, path, ReadWord, error == EINVAL ? NotRegularFileText : FWGetErrnoText(error));
    }
    std::string text;
    std::vector<char> buffer(ReadChunkSize);
    // Ends at the end of the file or one chunk past maxSize.
    for (;;) {
        size_t got = 0;
        if (const int readError = FWPlatformRead(file.Get(), buffer.data(), buffer.size(), got)) {
            FW_RAISE(FWMessageOperationFailed(ReadWord, FWGetErrnoText(readError)));
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer.data(), got);
        if (text.size() > maxSize) {
            FW_THROW(FWESizeExceeded, path);
        }
    }
}

void FWFileWriteAtomicallyAt(int directory, const std::string& path, const std::string& text) {
    FWFileStagedWrite(directory, path, text).Commit();
}

bool FWFileCopyAt(FWNotification& status, int directory, const std::string& from, const std::string& to) {
    FWPlatformFd input;
    FWPlatformFileStatus source;
    int error = FWPlatformOpenRegularFileAt(directory, FWFileGetNamePart(from), input, source);
    if (error == ELOOP) {
        status = FWFileLinkRefused(CopyWord, from);
        return false;
    }
    FWPlatformFileStatus target;
    if (error == 0 && FWPlatformStatAt(directory, FWFileGetNamePart(to), false, target) == 0 &&
        target.kind == FWPlatformFileKind::SymbolicLink) {
        status = FWFileLinkRefused(CopyWord, to);
        return false;
    }
    if (error == 0) {
        error = ReplaceWithCopy(input.Get(), source, directory, FWFileGetNamePart(to), FWFileCopyProgress());
    }
    return error == 0 || Fail(status, CopyWord, error);
}

bool FWFileMatchesUniqueName(const std::string& name, const std::string& nameTemplate) {
    if (name.size() != nameTemplate.size()) {
        return false;
    }
    const size_t unique = nameTemplate.find(UniquePart);
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool inUnique = unique != std::string::npos && i >= unique && i < unique + UniquePart.size();
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (inUnique ? !letterOrDigit : c != nameTemplate[i]) {
            return false;
        }
    }
    return true;
}

bool FWFileIsCopyTemporary(const std::string& name) {
    return FWFileMatchesUniqueName(name, CopyTemporaryName);
}

namespace {

// Only a lock held elsewhere counts; a file system without locks does not stop the copy. Any
// account that may read the file may lock it: only a lock of one that may write it keeps the
// file out, and who holds it is asked only where the test found one.
int SharingOf(const FWPlatformFd& input, const FWPlatformFileStatus& source, FWPlatformLockView* locks) {
    if (FWPlatformTestSharedLock(input.Get()) != FWFileSharingViolation) {
        return 0;
    }
    return FWPlatformWriterHoldsLock(input.Get(), source.device, source.inode, FWPlatformLocks::Exclusive,
                                     input.Get(), source, true, locks)
               ? FWFileSharingViolation
               : 0;
}

}  // namespace

// The one look at the source, through its descriptor: a FIFO put in its place cannot block.
int FWFileOpenCopySource(const std::string& from, FWPlatformFd& input, FWPlatformFileStatus& source) {
    const int error = FWPlatformOpenRegularFile(from, input, source);
    return error != 0 ? error : SharingOf(input, source, nullptr);
}

int FWFileOpenCopySourceAt(int directory, const std::string& name, const FWPlatformFileId* linkTarget,
                           FWPlatformFd& input, FWPlatformFileStatus& source, FWPlatformLockView* locks) {
    const int error = FWPlatformOpenRegularFileAt(directory, name, input, source, linkTarget);
    return error != 0 ? error : SharingOf(input, source, locks);
}

// Copies the open source's data into output, then its mode bits and times.
size_t FWFileCopyWanted(int64_t size, int64_t done, size_t chunk) {
    const int64_t left = size - done;
    return left > 0 ? static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk))) : 1;
}

int64_t FWFileDataWalk::DataFrom(int64_t offset) {
    if (holes_ && offset >= dataEnd_ && offset < size_ &&
        FWPlatformFindData(fd_, offset, dataStart_, dataEnd_) != 0) {
        holes_ = false;
    }
    return holes_ && offset < dataStart_ && offset < size_ ? std::min(dataStart_, size_) : offset;
}

size_t FWFileDataWalk::Within(int64_t offset, size_t wanted) const {
    if (holes_ && offset < size_ && offset < dataEnd_) {
        return static_cast<size_t>(std::min(static_cast<int64_t>(wanted), dataEnd_ - offset));
    }
    return wanted;
}

int FWFileCopyData(int input, int64_t size, FWFileHoles holes, const FWFileCopySink& sink,
                   const FWFileCopyProgress& progress, int64_t& copied) {
    // Left uninitialised: every byte handed on was read first, or zeroed for a hole.
    const std::unique_ptr<char[]> buffer(new char[FWFileCopyChunkSize]);
    bool zeros = false;
    // Of the bytes copied, those read.
    int64_t read = 0;
    copied = 0;
    // Holes are not read, as cp skips them, while the file system tells where they are.
    FWFileDataWalk data(input, size);
    // Ends at the size the source had when it was opened (or its end before), at the first
    // failure or at a cancel: a file that grows all the while is never copied without end.
    for (;;) {
        // Beyond the size opened a hole still tells, by its one byte read, that the file grew.
        const int64_t dataStart = data.DataFrom(copied);
        if (dataStart > copied) {
            int64_t count = dataStart - copied;
            if (holes == FWFileHoles::AsZeros) {
                count = std::min(count, static_cast<int64_t>(FWFileCopyChunkSize));
                if (!zeros) {
                    std::fill_n(buffer.get(), FWFileCopyChunkSize, '\0');
                    zeros = true;
                }
                if (const int error = sink(copied, buffer.get(), static_cast<size_t>(count))) {
                    return error;
                }
            }
            copied += count;
            if (progress && !progress(copied, size, read)) {
                return ECANCELED;
            }
            continue;
        }
        const size_t wanted = data.Within(copied, FWFileCopyWanted(size, copied, FWFileCopyChunkSize));
        size_t got = 0;
        zeros = false;
        if (const int error = FWPlatformReadAt(input, buffer.get(), wanted, copied, got)) {
            return error;
        }
        if (got == 0) {
            return 0;
        }
        if (copied >= size) {
            return FWFileSourceGrew;
        }
        if (const int error = sink(copied, buffer.get(), got)) {
            return error;
        }
        copied += static_cast<int64_t>(got);
        read += static_cast<int64_t>(got);
        if (progress && !progress(copied, size, read)) {
            return ECANCELED;
        }
    }
}

int FWFileCopyOpenFile(int input, const FWPlatformFileStatus& source, int output,
                       const FWFileCopyProgress& progress, int* modeRefused) {
    // The source's bytes copied, holes included; the copy's end written.
    int64_t copied = 0;
    int64_t written = 0;
    int error = FWFileCopyData(
        input, source.size, FWFileHoles::Skip,
        [output, &written](int64_t offset, const char* bytes, size_t count) {
            const int writeError = FWPlatformWriteAllAt(output, bytes, count, offset);
            written = offset + static_cast<int64_t>(count);
            return writeError;
        },
        progress, copied);
    // A hole at the end is the copy's too.
    if (error == 0 && written < copied) {
        error = FWPlatformSetFileSize(output, copied);
    }
    if (error == 0) {
        error = FWPlatformChangeModeOnlyFd(output, source.mode & CopiedModeBits);
        if (error != 0 && modeRefused != nullptr && FWPlatformModeUnsupported(output, error)) {
            *modeRefused = error;
            error = 0;
        }
    }
    if (error == 0) {
        error = FWPlatformSetTimesFd(output, source.accessTime, source.modificationTime);
    }
    return error;
}

int FWFileCopyWithProgress(const std::string& from, const std::string& to, bool overwrite,
                           const FWFileCopyProgress& progress) {
    FWPlatformFd input;
    FWPlatformFileStatus source;
    int error = FWFileOpenCopySource(from, input, source);
    if (error != 0) {
        return error;
    }

    // The copy is written where no one takes it for complete: a new file of its own, and with
    // overwrite a temporary name that replaces the old target only at the end.
    if (overwrite) {
        FWPlatformFd directory;
        error = FWPlatformOpenDirectory(FWFileGetDirectoryPart(to), directory);
        return error != 0
                   ? error
                   : ReplaceWithCopy(input.Get(), source, directory.Get(), FWFileGetNamePart(to), progress);
    }
    FWPlatformFd output;
    error = FWPlatformOpenFile(to, FWPlatformOpenMode::CreateExclusive, false, output, 0600);
    if (error != 0) {
        return error;
    }
    error = FWFileCopyOpenFile(input.Get(), source, output.Get(), progress);
    const int closeError = output.Close();
    if (error == 0) {
        error = closeError;
    }
    if (error != 0) {
        FWPlatformUnlink(to);
    }
    return error;
}

int FWFileCopyToOpenFile(const std::string& from, int to, const FWFileCopyProgress& progress) {
    FWPlatformFd input;
    FWPlatformFileStatus source;
    const int error = FWFileOpenCopySource(from, input, source);
    return error != 0 ? error : FWFileCopyOpenFile(input.Get(), source, to, progress);
}
