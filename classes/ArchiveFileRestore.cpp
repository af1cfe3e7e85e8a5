// The restore of an archived file: its newest version written beside the target as a file
// without a name (or under a temporary name) and put in the target's place when complete.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileParts.h"
#include "ArchiveGlobals.h"
#include "ArchiveSizes.h"
#include "ArchiveZip.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformAccount.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformFileSync.h"

using namespace ArchiveFileParts;

ArchiveRestoreWrittenFunction ArchiveRestoreWrittenHook = nullptr;

namespace {

// Empty while the temporary's name holds the file written there (held open, so its number is
// its own), else why the file cannot be named.
std::string ReplacedReason(const ArchiveFile::PendingRestore& pending) {
    FWPlatformFileStatus named;
    const int statError = FWPlatformStatAt(pending.directory, pending.temporaryName, false, named);
    if (statError == 0 && FWPlatformIsFile(named, pending.written)) {
        return std::string();
    }
    return statError != 0 && statError != ENOENT ? FWGetErrnoText(statError) : FileReplacedText;
}

// The operations that a restore directory's status names, followed by the directory.
const std::string MakeDirectoryWord = "mkdir: ";
const char* const MakeDirectoryOperation = "mkdir";
const std::string OpenWord = "open: ";
// A new directory's mode where its directory in the archive cannot tell it (before the umask),
// and the mode it is made with before it takes that of its directory in the archive.
constexpr uint32_t NewDirectoryMode = 0777;
constexpr uint32_t PrivateDirectoryMode = 0700;
// What a restored file keeps of its mode below a directory that gives away more than the
// archive's: its owner's bits, and every bit elsewhere.
constexpr uint32_t OwnerModeBits = 0700;
constexpr uint32_t AllModeBits = 07777;
// The bits of a directory that let group and others read a file below it, and all that its owner
// may give them; a group's bits shifted to where others' (and an ACL entry's) stand.
constexpr uint32_t OthersReadBits = 0055;
constexpr uint32_t OwnersChoiceBits = 0777;
constexpr unsigned GroupShift = 3;
// The refusal of a link on the way to root's restore directory.
const std::string FollowWord = "follow ";

bool IsNoRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Writes the data of the zip's only entry into output. Returns the error text and, in
// writeError, the system's error of a failed write; zip errors name the target. readOnly tells
// whether the entry was stored read-only, mode its mode bits (-1 for an entry without them).
std::string UnzipVersion(int version, const std::string& versionPath, int output,
                         const std::string& targetPath, int64_t& bytesWritten, bool& readOnly, int& mode,
                         int& writeError) {
    ArchiveZipReader zip;
    if (!zip.Open(FWPlatformDescriptorPath(version))) {
        return CantOpenText(versionPath, ReadWord, ZipOpenFailureText(zip.GetOpenError(), UNZ_BADZIPFILE));
    }
    unz_file_info64 info{};
    int result = zip.OpenOnlyEntry(info);
    std::string error;
    if (result == UNZ_OK) {
        std::vector<char> buffer(ChunkSize);
        // Each pass moves at least one byte of the entry or ends the loop.
        for (;;) {
            const int got = zip.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
            if (got <= 0) {
                // The checksum is tested when the entry is closed after its last byte.
                result = got < 0 ? got : zip.CloseEntry();
                break;
            }
            if (const int written = FWPlatformWriteAll(output, buffer.data(), static_cast<size_t>(got))) {
                writeError = written;
                error = FWGetErrnoText(written);
                break;
            }
            bytesWritten += got;
            Book(static_cast<size_t>(got));
            Yield();
            if (ArchiveCancelFlag) {
                break;
            }
        }
    }
    if (error.empty() && result != UNZ_OK) {
        error = ZlibErrorText(targetPath, result);
    }
    zip.Close();
    if (ArchiveCancelFlag) {
        return InterruptedText;
    }
    readOnly = (info.external_fa & ArchiveZipReadOnlyAttribute) != 0;
    mode = ArchiveZipEntryMode(info);
    return error;
}

// Writes the version, open at input, into output, a new file beside temporaryPath: unzipped or
// copied, given its final mode (no bit beyond modeMask), dated time (or kept, where set: a time to
// the nanosecond the system takes as it is) and, with flush, flushed, so
// that it may take the target's place. Returns the error text and, in systemError, the system's
// error where one caused it.
std::string WriteRestoredFile(const ArchiveFileVersion& version, int input, FWPlatformFileStatus inputStatus,
                              const std::string& versionPath, int output, const std::string& temporaryPath,
                              const std::string& targetPath, uint32_t modeMask, FWTime time,
                              const std::optional<FWPlatformTimestamp>& kept, bool flush,
                              int64_t& kilobytesWritten, int& systemError) {
    std::string error;
    if (version.GetZipped().ValueOr(false)) {
        int64_t bytesWritten = 0;
        bool readOnly = false;
        int mode = -1;
        error =
            UnzipVersion(input, versionPath, output, targetPath, bytesWritten, readOnly, mode, systemError);
        kilobytesWritten = Kilobytes(bytesWritten);
        if (error.empty()) {
            // The entry's own mode bits where it has them; an older entry takes a new file's mode
            // and only loses its write bits when it was stored read-only.
            uint32_t finalMode =
                mode >= 0 ? static_cast<uint32_t>(mode) : NewFileMode & ~FWPlatformGetUmask();
            if (mode < 0 && readOnly) {
                finalMode &= ~FWPlatformWriteBits;
            }
            if (const int modeError = FWPlatformChangeModeOnlyFd(output, finalMode & modeMask)) {
                error = FWMessageOperationFailed("set attr", FWGetWindowsErrorText(modeError)).GetText();
            }
        }
    } else {
        kilobytesWritten = version.GetSize().ValueOr(0);
        // A new copy starts from nothing: its first chunk is booked in full.
        ArchiveCopyBytesSeen = 0;
        inputStatus.mode &= modeMask;
        if (const int copyError = FWFileCopyOpenFile(input, inputStatus, output, ArchiveCopyProgress)) {
            systemError = copyError;
            error = FWGetWindowsErrorText(copyError);
        }
    }
    FWNotification status;
    if (error.empty() && kept) {
        if (const int timeError = FWPlatformSetTimesFd(output, *kept, *kept)) {
            systemError = timeError;
            error = FWMessageOperationFailed("set time", FWGetErrnoText(timeError)).GetText();
        }
    } else if (error.empty() && !FWFileSetTime(status, output, temporaryPath, time, FWFileTimeType::Auto)) {
        error = status.GetText();
    }
    if (error.empty() && flush) {
        if (const int syncError = FWPlatformSyncData(output)) {
            systemError = syncError;
            error = FWGetErrnoText(syncError);
        }
    }
    return error;
}

// A name that stays in its directory: not empty, ".", "..", and without a separator.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find(FWFileSeparator) == std::string::npos;
}

// Whether the files restored below a directory the restore found, open at directory, keep only
// their owner's rights: where another account controls it, as a root run trusts no folder of its
// archive that one controls (ArchiveUntrustedReason: another owner, a write right by mode or ACL
// entry, another group handed down), and where it lets group or others read or enter more than
// its directory in the archive (archived; null for the restore directory, which has none): by
// its mode (any, where another account owns it) or by an ACL entry beyond the archived group's
// rights, which a mode change would give back where the mask holds it. One whose status cannot be
// read counts so.
bool GivesAway(int directory, const FWPlatformFileStatus* archived) {
    FWPlatformFileStatus found;
    if (FWPlatformStatFd(directory, found) != 0 || !ArchiveUntrustedReason(directory, found).empty()) {
        return true;
    }
    if (archived == nullptr) {
        return false;
    }
    const uint32_t mode = found.owner == FWPlatformEffectiveUserId() ? found.mode : OwnersChoiceBits;
    const uint32_t beyondGroup = (~archived->mode >> GroupShift) & OthersReadBits & FWPlatformAclAll;
    FWPlatformAclEntry entry;
    return (mode & OthersReadBits & ~archived->mode) != 0 ||
           (beyondGroup != 0 && FWPlatformFindOthersAclEntry(directory, found, beyondGroup, entry));
}

// What a root restore makes takes root's group, never one that a set-group-id folder hands down.
// A file system that holds no groups keeps its own.
int TakeOwnGroup(int fd) {
    if (FWPlatformEffectiveUserId() != 0) {
        return 0;
    }
    const int error = FWPlatformTakeOwnGroupFd(fd);
    return error != 0 && !FWPlatformModeUnsupported(fd, error) ? error : 0;
}

// Root's restore directory at path, reached without following a link that another account owns
// or could have placed, and the directories missing at its end made as root's own. Empty, or why
// it cannot be opened.
std::string OpenTrustedRestoreDirectory(const std::string& path, FWPlatformFd& opened) {
    FWPlatformTrustedWalk walk;
    int error = FWPlatformOpenDirectoryTrusting(path, walk);
    if (error == ELOOP && !walk.link.empty()) {
        return FWMessageOperationDenied(FollowWord + walk.link, ArchiveRefusedLinkReason(walk)).GetText();
    }
    if (error == ENOENT) {
        for (const std::string& name : walk.missing) {
            FWPlatformFd next;
            bool made = false;
            error = IsPlainName(name) ? FWPlatformMakeDirectoryOpenAt(walk.directory.Get(), name,
                                                                      NewDirectoryMode, next, made)
                                      : ENOENT;
            if (error == ELOOP) {
                return FWFileLinkRefused(MakeDirectoryOperation, path).GetText();
            }
            if (error == 0 && made) {
                error = TakeOwnGroup(next.Get());
            }
            if (error != 0) {
                return FWMessageOperationFailed(MakeDirectoryWord + path, FWGetWindowsErrorText(error))
                    .GetText();
            }
            walk.directory = std::move(next);
        }
    }
    if (error != 0) {
        return FWMessageOperationFailed(OpenWord + path, FWGetWindowsErrorText(error)).GetText();
    }
    opened = std::move(walk.directory);
    return std::string();
}

// Opens the directory relativeDirectory (empty or ending with "/") below the open restore
// directory for a restore's writes, creating the directories that are missing, and its
// directory below the archive directory beside it. No link is followed: a link, like a file, in
// place of a directory fails as mkdir fails for it. A directory made takes the mode of its
// directory in the archive; the first one found that gives away more is named in widerDirectory.
bool OpenRestoreDirectory(FWNotification& status, const ArchiveFile::RestoreFolders& folders,
                          const std::string& relativeDirectory, FWPlatformFd& directory,
                          FWPlatformFd& versions, int& versionsError, std::string& widerDirectory) {
    int error = 0;
    // Descriptors of these are only bases of the calls below; the folders' own stay open.
    int base = folders.root->Get();
    int versionsBase = folders.archive.GetFd();
    versionsError = folders.archive.GetError();
    std::string reached = folders.rootPath;
    if (GivesAway(base, nullptr)) {
        widerDirectory = reached;
    }
    // Each pass takes one component of the relative directory.
    for (size_t start = 0; start < relativeDirectory.size();) {
        size_t end = relativeDirectory.find(FWFileSeparator, start);
        if (end == std::string::npos) {
            end = relativeDirectory.size();
        }
        const std::string component = relativeDirectory.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;  // "a//b" names the same directory as "a/b"
        }
        reached += component + FWFileSeparator;
        if (!IsPlainName(component)) {
            status = FWMessageOperationFailed(MakeDirectoryWord + reached, FWGetWindowsErrorText(EINVAL));
            return false;
        }
        FWPlatformFd nextVersions;
        FWPlatformFileStatus archived;
        if (versionsError == 0) {
            versionsError = FWPlatformOpenDirectoryAt(versionsBase, component, nextVersions);
            if (versionsError == 0) {
                versionsError = FWPlatformStatFd(nextVersions.Get(), archived);
            }
            // Root takes no version from a folder that another account controls.
            if (versionsError == 0 && !ArchiveUntrustedReason(nextVersions.Get(), archived).empty()) {
                versionsError = EACCES;
            }
        }
        FWPlatformFd next;
        bool made = false;
        error = FWPlatformOpenDirectoryAt(base, component, next);
        if (error == ENOENT) {
            // The maker's alone until it takes its mode. One made meanwhile by someone else, or
            // put in the place of the one made, serves as one found, if it is a directory.
            error = FWPlatformMakeDirectoryOpenAt(
                base, component, versionsError == 0 ? PrivateDirectoryMode : NewDirectoryMode, next, made);
            if (error == ELOOP || error == EEXIST) {
                error = ENOTDIR;
            } else if (error != 0) {
                status = FWMessageOperationFailed(MakeDirectoryWord + reached, FWGetWindowsErrorText(error));
                return false;
            }
            if (error == 0 && made) {
                if (const int groupError = TakeOwnGroup(next.Get())) {
                    status = FWMessageOperationFailed(MakeDirectoryWord + reached,
                                                      FWGetWindowsErrorText(groupError));
                    return false;
                }
            }
            if (error == 0 && made && versionsError == 0) {
                // Never wider than the archive's directory, which keeps the source's mode.
                if (const int modeError =
                        FWPlatformChangeModeFd(next.Get(), archived.mode & NewDirectoryMode)) {
                    status = FWMessageOperationFailed(MakeDirectoryWord + reached,
                                                      FWGetWindowsErrorText(modeError));
                    return false;
                }
            }
        }
        if (error == ENOTDIR) {
            // A file stands where the directory belongs: mkdir fails for it; a link is named.
            FWPlatformFileStatus found;
            status =
                FWPlatformStatAt(base, component, false, found) == 0 &&
                        found.kind == FWPlatformFileKind::SymbolicLink
                    ? FWFileLinkRefused(MakeDirectoryOperation, reached)
                    : FWMessageOperationFailed(MakeDirectoryWord + reached, FWGetWindowsErrorText(EEXIST));
            return false;
        }
        if (error != 0) {
            status = FWMessageOperationFailed(OpenWord + reached, FWGetWindowsErrorText(error));
            return false;
        }
        if (!made && widerDirectory.empty() && versionsError == 0 && GivesAway(next.Get(), &archived)) {
            widerDirectory = reached;
        }
        directory = std::move(next);
        base = directory.Get();
        if (versionsError == 0) {
            versions = std::move(nextVersions);
            versionsBase = versions.Get();
        }
    }
    if (!directory.IsOpen()) {
        error = FWPlatformOpenDirectoryAt(folders.root->Get(), ".", directory);
        if (error != 0) {
            status = FWMessageOperationFailed(OpenWord + reached, FWGetWindowsErrorText(error));
            return false;
        }
    }
    if (versionsError == 0 && !versions.IsOpen()) {
        versionsError = FWPlatformOpenDirectoryAt(folders.archive.GetFd(), ".", versions);
    }
    return true;
}

// Whether the regular file name in directory holds exactly the version's content, open at
// version: sizes first, then the bytes. A file that cannot be read holds something else.
bool HoldsVersion(int directory, const std::string& name, int64_t size, int version, bool zipped) {
    FWPlatformFd target;
    FWPlatformFileStatus status;
    return FWPlatformOpenRegularFileAt(directory, name, target, status) == 0 && status.size == size &&
           SameContent(version, zipped, target.Get(), false);
}

}  // namespace

namespace ArchiveFileParts {

namespace {

// Reads up to size bytes of a content: from the plain file, or unzipped; fewer only at its end.
// -1 on a failure.
int64_t ReadContent(int plain, ArchiveZipReader* zip, char* buffer, size_t size) {
    size_t have = 0;
    // Each pass reads at least one byte or ends the loop.
    while (have < size) {
        size_t got = 0;
        if (zip != nullptr) {
            const int read = zip->Read(buffer + have, static_cast<uint32_t>(size - have));
            if (read < 0) {
                return -1;
            }
            got = static_cast<size_t>(read);
        } else if (FWPlatformRead(plain, buffer + have, size - have, got) != 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        have += got;
    }
    return static_cast<int64_t>(have);
}

}  // namespace

bool SameContent(int first, bool firstZipped, int second, bool secondZipped) {
    const int files[] = {first, second};
    const bool zipped[] = {firstZipped, secondZipped};
    ArchiveZipReader zips[2];
    int64_t sizes[] = {0, 0};
    uLong checksums[] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        unz_file_info64 info{};
        FWPlatformFileStatus status;
        if (zipped[i]
                ? !zips[i].Open(FWPlatformDescriptorPath(files[i])) || zips[i].OpenOnlyEntry(info) != UNZ_OK
                : FWPlatformStatFd(files[i], status) != 0) {
            return false;
        }
        sizes[i] = zipped[i] ? static_cast<int64_t>(info.uncompressed_size) : status.size;
        checksums[i] = info.crc;
    }
    if (sizes[0] != sizes[1] || (zipped[0] && zipped[1] && checksums[0] != checksums[1])) {
        return false;
    }
    std::vector<char> buffers[] = {std::vector<char>(ChunkSize), std::vector<char>(ChunkSize)};
    // Each pass compares a chunk of both or ends the loop.
    for (;;) {
        int64_t got[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            got[i] = ReadContent(files[i], zipped[i] ? &zips[i] : nullptr, buffers[i].data(), ChunkSize);
        }
        if (got[0] < 0 || got[0] != got[1] || ArchiveCancelFlag) {
            return false;
        }
        if (got[0] == 0) {
            // The whole content of both: a zip's checksum must hold as well.
            return (!zipped[0] || zips[0].CloseEntry() == UNZ_OK) &&
                   (!zipped[1] || zips[1].CloseEntry() == UNZ_OK);
        }
        if (std::memcmp(buffers[0].data(), buffers[1].data(), static_cast<size_t>(got[0])) != 0) {
            return false;
        }
        Book(static_cast<size_t>(got[0]));
    }
}

}  // namespace ArchiveFileParts

bool ArchiveFile::IsRestoreTemporaryName(const std::string& name) {
    return FWFileMatchesUniqueName(name, RestoreTemporaryTemplate);
}

ArchiveFile::RestoreFolders ArchiveFile::OpenRestoreFolders(const std::string& restoreDirectory,
                                                            const ArchiveFolder& archive) {
    RestoreFolders folders{FWFileAddSeparator(restoreDirectory), nullptr, std::string(), archive};
    auto root = std::make_shared<FWPlatformFd>();
    if (FWPlatformEffectiveUserId() == 0) {
        folders.rootFailure = OpenTrustedRestoreDirectory(folders.rootPath, *root);
        if (folders.rootFailure.empty()) {
            folders.root = std::move(root);
        }
        return folders;
    }
    // Another account's restore directory: the one look at it by its path, which may lead
    // through links to nothing that account may not write itself.
    int error = FWPlatformOpenDirectory(folders.rootPath, *root);
    if (error == ENOENT) {
        FWNotification status;
        if (!FWFileMakeDirectory(status, folders.rootPath, true)) {
            folders.rootFailure = status.GetText();
            return folders;
        }
        error = FWPlatformOpenDirectory(folders.rootPath, *root);
    }
    if (error != 0) {
        folders.rootFailure =
            FWMessageOperationFailed(OpenWord + folders.rootPath, FWGetWindowsErrorText(error)).GetText();
        return folders;
    }
    folders.root = std::move(root);
    return folders;
}

ArchiveFile::RestoreTarget ArchiveFile::OpenRestoreTarget(const RestoreFolders& folders,
                                                          const std::string& relativeDirectory) {
    RestoreTarget target;
    auto directory = std::make_shared<FWPlatformFd>();
    auto versions = std::make_shared<FWPlatformFd>();
    if (!folders.root) {
        FW_THROW(FWECantCreateRestoreDirectory,
                 ArchiveNotifyCantCreateRestoreDirectory(folders.rootPath + relativeDirectory,
                                                         folders.rootFailure));
    }
    FWNotification status;
    if (!OpenRestoreDirectory(status, folders, relativeDirectory, *directory, *versions, target.versionsError,
                              target.widerDirectory)) {
        FW_THROW(FWECantCreateRestoreDirectory, ArchiveNotifyCantCreateRestoreDirectory(
                                                    folders.rootPath + relativeDirectory, status.GetText()));
    }
    target.directory = std::move(directory);
    if (target.versionsError == 0) {
        target.versions = std::move(versions);
    }
    return target;
}

bool ArchiveFile::Restore(const std::string& restoreDirectory, const std::string& archiveDirectory,
                          FWTime now, FWFileTimeType timeType, bool gmt, bool replace, bool skipEqual,
                          bool keepTimeStamp) {
    if (fileVersions_.empty()) {
        return false;
    }
    return Restore(OpenRestoreFolders(restoreDirectory, ArchiveFolder(FWFileAddSeparator(archiveDirectory))),
                   now, timeType, gmt, replace, skipEqual, keepTimeStamp);
}

bool ArchiveFile::Restore(const RestoreFolders& folders, FWTime now, FWFileTimeType timeType, bool gmt,
                          bool replace, bool skipEqual, bool keepTimeStamp) {
    if (fileVersions_.empty()) {
        return false;
    }
    if (!IsPlainName(FWFileGetNamePart(path_))) {
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(folders.rootPath + path_, FWGetErrnoText(EINVAL)));
    }
    // Every write below goes through the directory's descriptor, so that no link is followed.
    const RestoreTarget target = OpenRestoreTarget(folders, FWFileGetDirectoryPart(path_));
    PendingRestore pending;
    if (!WriteRestore(target, folders, now, timeType, gmt, replace, skipEqual, keepTimeStamp, true,
                      pending)) {
        return false;
    }
    CommitRestore(pending, true);
    return true;
}

bool ArchiveFile::WriteRestore(const RestoreTarget& target, const RestoreFolders& folders, FWTime now,
                               FWFileTimeType timeType, bool gmt, bool replace, bool skipEqual,
                               bool keepTimeStamp, bool flush, PendingRestore& pending) const {
    if (fileVersions_.empty()) {
        return false;
    }
    const ArchiveFileVersion& version = *GetNewestVersion();
    const bool zipped = version.GetZipped().ValueOr(false);
    const std::string targetPath = folders.rootPath + path_;
    const std::string directory = FWFileGetDirectoryPart(targetPath);
    const std::string name = FWFileGetNamePart(path_);
    if (!IsPlainName(name)) {
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(targetPath, FWGetErrnoText(EINVAL)));
    }
    const std::string versionPath = GetVersionPath(folders.archive.GetPath(), version, gmt);
    const FWTime versionTime = version.GetTimeStamp().ValueOr(0);
    const int directoryFd = target.directory->Get();
    // The version is opened from its directory's descriptor, never through a link.
    const auto openVersion = [&](FWPlatformFd& input, FWPlatformFileStatus& status) {
        return target.versions ? FWPlatformOpenRegularFileAt(target.versions->Get(),
                                                             FWFileGetNamePart(versionPath), input, status)
                               : target.versionsError;
    };

    if (!replace || skipEqual) {
        // Whatever stands at the target counts, a link as itself.
        FWPlatformFileStatus existing;
        if (FWPlatformStatAt(directoryFd, name, false, existing) == 0) {
            if (timeType == FWFileTimeType::Auto) {
                timeType = FWFileGetVolumeTimeType(directory);
            }
            FWFileStat stat;
            FWFileStat::Assign(existing, stat, timeType);
            const FWTime targetTime =
                FWFileTimeFromDosDateTime(FWFileTimeToDosDateTime(stat.modificationTime, true), true);
            if (skipEqual && existing.kind == FWPlatformFileKind::Regular && targetTime == versionTime) {
                return false;
            }
            if (!replace) {
                // A file that holds the version's bytes already is left as it is rather than
                // asked about, whatever its time.
                FWPlatformFd input;
                FWPlatformFileStatus inputStatus;
                const bool holds = existing.kind == FWPlatformFileKind::Regular &&
                                   openVersion(input, inputStatus) == 0 &&
                                   (zipped || inputStatus.size == existing.size) &&
                                   HoldsVersion(directoryFd, name, existing.size, input.Get(), zipped);
                if (holds) {
                    return false;
                }
                FW_THROW(FWEFileExists,
                         ArchiveNotifyFileExists(targetPath, TimeText(targetTime), TimeText(versionTime)));
            }
        }
    }

    FWPlatformFd input;
    FWPlatformFileStatus inputStatus;
    if (const int openError = openVersion(input, inputStatus)) {
        FW_THROW(FWECantRestore,
                 ArchiveNotifyCantRestore(targetPath, zipped ? CantOpenText(versionPath, ReadWord,
                                                                            ZipOpenFailureText(openError, 0))
                                                             : FWGetWindowsErrorText(openError)));
    }
    // A file without a name where the file system has them: a restore that is killed leaves
    // nothing. Else a name of its own for every file a restore writes: two restores into one
    // folder never share a temporary, and nothing that stands in the folder is ever removed or
    // opened. Either is the restorer's alone until it takes the file's own mode.
    // Its time stamp kept, a file takes the modification time its version file kept of its
    // source, to the nanosecond, where that is one of the version's time stamp: a file restored
    // into place is then the one the archive holds, not a second content of the time stamp.
    std::optional<FWPlatformTimestamp> kept;
    if (keepTimeStamp && SourceTimeStamp(inputStatus.modificationTime.seconds) == versionTime) {
        kept = inputStatus.modificationTime;
    }
    auto output = std::make_shared<FWPlatformFd>();
    std::string temporaryName;
    int createError = FWPlatformCreateUnnamedAt(directoryFd, *output, CopyFileMode);
    if (createError == EOPNOTSUPP || createError == EISDIR || createError == EINVAL) {
        temporaryName = RestoreTemporaryTemplate;
        createError =
            FWPlatformCreateUniqueAt(directoryFd, temporaryName,
                                     std::char_traits<char>::length(TemporarySuffix), *output, CopyFileMode);
    }
    if (createError != 0) {
        pending.noRoom = IsNoRoom(createError);
        FW_THROW(FWECantRestore,
                 ArchiveNotifyCantRestore(
                     targetPath, CantOpenText(directory + (temporaryName.empty() ? name : temporaryName),
                                              WriteWord, FWGetErrnoText(createError))));
    }
    FWPlatformFileStatus created;
    if (!temporaryName.empty() && FWPlatformStatFd(output->Get(), created) != 0) {
        created = FWPlatformFileStatus();
    }
    pending = PendingRestore{directoryFd,
                             output,
                             temporaryName,
                             FWPlatformFileIdOf(created),
                             name,
                             targetPath,
                             version.GetSize().ValueOr(0),
                             0,
                             false};
    std::string error;
    int systemError = 0;
    try {
        // Its group before any byte goes in.
        systemError = TakeOwnGroup(output->Get());
        error =
            systemError != 0
                ? FWGetErrnoText(systemError)
                : WriteRestoredFile(version, input.Get(), inputStatus, versionPath, output->Get(),
                                    temporaryName.empty() ? targetPath : directory + temporaryName,
                                    targetPath, target.widerDirectory.empty() ? AllModeBits : OwnerModeBits,
                                    keepTimeStamp ? versionTime : now, kept, flush, pending.writtenKilobytes,
                                    systemError);
    } catch (...) {
        // Whatever ends the write takes the temporary file with it.
        DiscardRestore(pending);
        throw;
    }
    if (!temporaryName.empty() && error.empty()) {
        // Closed here, where a file system that tells of a failed write only as the file is
        // closed tells of it; a copy holds the file open until it is named, so that no other
        // file can take its number meanwhile and pass for it.
        FWPlatformFd kept;
        int closeError = FWPlatformDuplicateFd(output->Get(), kept);
        if (closeError == 0) {
            closeError = output->Close();
            *output = std::move(kept);
        }
        if (closeError != 0) {
            systemError = closeError;
            error = FWGetErrnoText(closeError);
        }
    }
    if (!error.empty()) {
        DiscardRestore(pending);
        pending.noRoom = IsNoRoom(systemError);
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(targetPath, error));
    }
    if (ArchiveRestoreWrittenHook != nullptr) {
        ArchiveRestoreWrittenHook(targetPath);
    }
    return true;
}

void ArchiveFile::CommitRestore(const PendingRestore& pending, bool synced) {
    std::string temporaryName = pending.temporaryName;
    // Never names what another account may have put in its place.
    std::string error = temporaryName.empty() ? std::string() : ReplacedReason(pending);
    if (!error.empty()) {
        temporaryName.clear();
    }
    if (error.empty() && !synced) {
        // Named only once its data is on the disk.
        if (const int syncError = FWPlatformSyncData(pending.file->Get())) {
            error = FWGetErrnoText(syncError);
        }
    }
    if (error.empty() && pending.temporaryName.empty()) {
        // A new target takes the file's name at once; another one is replaced as below.
        int linkError = FWPlatformLinkAt(pending.file->Get(), pending.directory, pending.name);
        if (linkError == EEXIST) {
            temporaryName = RestoreTemporaryTemplate;
            linkError = FWPlatformLinkUniqueAt(pending.file->Get(), pending.directory, temporaryName,
                                               std::char_traits<char>::length(TemporarySuffix));
        } else {
            temporaryName.clear();
        }
        if (linkError != 0) {
            temporaryName.clear();
            error = FWMessageOperationFailed("link", FWGetWindowsErrorText(linkError)).GetText();
        }
    }
    // The rename replaces whatever stands at the target, a link as itself.
    if (error.empty() && !temporaryName.empty()) {
        if (const int renameError =
                FWPlatformRenameAt(pending.directory, temporaryName, pending.directory, pending.name)) {
            error = FWMessageOperationFailed("rename", FWGetWindowsErrorText(renameError)).GetText();
        }
    }
    if (!error.empty() && !temporaryName.empty()) {
        FWPlatformUnlinkAt(pending.directory, temporaryName, false);
    }
    if (pending.file) {
        pending.file->Close();
    }
    if (!error.empty()) {
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(pending.targetPath, error));
    }
    Count(ArchiveKeyRestoreCount, 1);
    Count(ArchiveKeyRestoreRead, pending.readKilobytes);
    Count(ArchiveKeyRestoreWrite, pending.writtenKilobytes);
}

void ArchiveFile::DiscardRestore(const PendingRestore& pending) {
    // A file without a name vanishes as it is closed; a temporary is removed while it is the
    // file written.
    if (!pending.temporaryName.empty() && ReplacedReason(pending).empty()) {
        FWPlatformUnlinkAt(pending.directory, pending.temporaryName, false);
    }
    if (pending.file) {
        pending.file->Close();
    }
}
