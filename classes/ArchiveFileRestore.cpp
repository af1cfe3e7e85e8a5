// The restore of an archived file: its newest version written beside the target under a
// temporary name and renamed over it when complete.
#include <cerrno>
#include <cstdint>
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
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformFileSync.h"

using namespace ArchiveFileParts;

namespace {

// The operations that a restore directory's status names, followed by the directory.
const std::string MakeDirectoryWord = "mkdir: ";
const std::string OpenWord = "open: ";

// Writes the data of the zip's only entry into output. Returns the error text; zip errors name
// the target. readOnly tells whether the entry was stored read-only, mode its mode bits (-1 for
// an entry without them).
std::string UnzipVersion(const std::string& versionPath, int output, const std::string& targetPath,
                         int64_t& bytesWritten, bool& readOnly, int& mode) {
    ArchiveZipReader zip;
    if (!zip.Open(versionPath)) {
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

// Writes the version into output, a new file at temporaryPath: unzipped or copied, dated time and,
// with flush, flushed, so that it may take the target's place. Returns the error text.
std::string WriteRestoredFile(const ArchiveFileVersion& version, const std::string& versionPath, int output,
                              const std::string& temporaryPath, const std::string& targetPath, FWTime time,
                              bool flush, int64_t& kilobytesWritten) {
    std::string error;
    if (version.GetZipped().ValueOr(false)) {
        int64_t bytesWritten = 0;
        bool readOnly = false;
        int mode = -1;
        error = UnzipVersion(versionPath, output, targetPath, bytesWritten, readOnly, mode);
        kilobytesWritten = Kilobytes(bytesWritten);
        if (error.empty() && (readOnly || mode >= 0)) {
            // The entry's own mode bits where it has them; an older entry only loses its write bits.
            FWPlatformFileStatus written;
            int modeError = mode >= 0 ? 0 : FWPlatformStatFd(output, written);
            if (modeError == 0) {
                modeError = FWPlatformChangeModeFd(
                    output, mode >= 0 ? static_cast<uint32_t>(mode) : written.mode & ~FWPlatformWriteBits);
            }
            if (modeError != 0) {
                error = FWMessageOperationFailed("set attr", FWGetWindowsErrorText(modeError)).GetText();
            }
        }
    } else {
        kilobytesWritten = version.GetSize().ValueOr(0);
        // A new copy starts from nothing: its first chunk is booked in full.
        ArchiveCopyBytesSeen = 0;
        if (const int copyError =
                FWFileCopyToOpenFile(FWFileLongPath(versionPath), output, ArchiveCopyProgress)) {
            error = FWGetWindowsErrorText(copyError);
        }
    }
    FWNotification status;
    if (error.empty() && !FWFileSetTime(status, output, temporaryPath, time, FWFileTimeType::Auto)) {
        error = status.GetText();
    }
    if (error.empty() && flush) {
        if (const int syncError = FWPlatformSyncData(output)) {
            error = FWGetErrnoText(syncError);
        }
    }
    return error;
}

// A name that stays in its directory: not empty, ".", "..", and without a separator.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find(FWFileSeparator) == std::string::npos;
}

// Opens root + relativeDirectory (empty or ending with "/") for a restore's writes, creating the
// directories that are missing. The root may be reached through links; below it no link is
// followed: a link, like a file, in place of a directory fails as mkdir fails for it.
bool OpenRestoreDirectory(FWNotification& status, const std::string& root,
                          const std::string& relativeDirectory, FWPlatformFd& directory) {
    int error = FWPlatformOpenDirectory(root, directory);
    if (error == ENOENT) {
        if (!FWFileMakeDirectory(status, root, true)) {
            return false;
        }
        error = FWPlatformOpenDirectory(root, directory);
    }
    if (error != 0) {
        status = FWMessageOperationFailed(OpenWord + root, FWGetWindowsErrorText(error));
        return false;
    }
    std::string reached = root;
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
        FWPlatformFd next;
        error = FWPlatformOpenDirectoryAt(directory.Get(), component, next);
        if (error == ENOENT) {
            error = FWPlatformMakeDirectoryAt(directory.Get(), component);
            // One made meanwhile by someone else serves as well, if it is a directory.
            if (error != 0 && error != EEXIST) {
                status = FWMessageOperationFailed(MakeDirectoryWord + reached, FWGetWindowsErrorText(error));
                return false;
            }
            error = FWPlatformOpenDirectoryAt(directory.Get(), component, next);
        }
        if (error != 0) {
            // A file or a link stands where the directory belongs: mkdir fails for it as for a file.
            status =
                error == ENOTDIR
                    ? FWMessageOperationFailed(MakeDirectoryWord + reached, FWGetWindowsErrorText(EEXIST))
                    : FWMessageOperationFailed(OpenWord + reached, FWGetWindowsErrorText(error));
            return false;
        }
        directory = std::move(next);
    }
    return true;
}

// The size of what the version holds: the plain copy's file size or the zip entry's uncompressed
// size; -1 when it cannot be read.
int64_t VersionContentSize(const std::string& versionPath, bool zipped) {
    if (!zipped) {
        FWNotification status;
        return FWFileGetSize(status, versionPath);
    }
    ArchiveZipReader zip;
    if (!zip.Open(versionPath)) {
        return -1;
    }
    unz_file_info64 info{};
    const bool read = zip.OpenOnlyEntry(info) == UNZ_OK;
    if (read) {
        zip.CloseEntry();
    }
    zip.Close();
    return read ? static_cast<int64_t>(info.uncompressed_size) : -1;
}

}  // namespace

std::shared_ptr<FWPlatformFd> ArchiveFile::OpenRestoreTarget(const std::string& restoreDirectory,
                                                             const std::string& relativeDirectory) {
    const std::string root = FWFileAddSeparator(restoreDirectory);
    auto directory = std::make_shared<FWPlatformFd>();
    FWNotification status;
    if (!OpenRestoreDirectory(status, root, relativeDirectory, *directory)) {
        FW_THROW(FWECantCreateRestoreDirectory,
                 ArchiveNotifyCantCreateRestoreDirectory(root + relativeDirectory, status.GetText()));
    }
    return directory;
}

bool ArchiveFile::Restore(const std::string& restoreDirectory, const std::string& archiveDirectory,
                          FWTime now, FWFileTimeType timeType, bool gmt, bool replace, bool skipEqual,
                          bool keepTimeStamp) {
    if (fileVersions_.empty()) {
        return false;
    }
    const std::string root = FWFileAddSeparator(restoreDirectory);
    if (!IsPlainName(FWFileGetNamePart(path_))) {
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(root + path_, FWGetErrnoText(EINVAL)));
    }
    // Every write below goes through the directory's descriptor, so that no link is followed.
    const std::shared_ptr<FWPlatformFd> target = OpenRestoreTarget(root, FWFileGetDirectoryPart(path_));
    PendingRestore pending;
    if (!WriteRestore(target->Get(), root, archiveDirectory, now, timeType, gmt, replace, skipEqual,
                      keepTimeStamp, true, pending)) {
        return false;
    }
    CommitRestore(pending, true);
    return true;
}

bool ArchiveFile::WriteRestore(int target, const std::string& restoreDirectory,
                               const std::string& archiveDirectory, FWTime now, FWFileTimeType timeType,
                               bool gmt, bool replace, bool skipEqual, bool keepTimeStamp, bool flush,
                               PendingRestore& pending) const {
    if (fileVersions_.empty()) {
        return false;
    }
    const ArchiveFileVersion& version = *GetNewestVersion();
    const std::string root = FWFileAddSeparator(restoreDirectory);
    const std::string targetPath = root + path_;
    const std::string directory = FWFileGetDirectoryPart(targetPath);
    const std::string name = FWFileGetNamePart(path_);
    if (!IsPlainName(name)) {
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(targetPath, FWGetErrnoText(EINVAL)));
    }
    const std::string versionPath = GetVersionPath(archiveDirectory, version, gmt);
    const FWTime versionTime = version.GetTimeStamp().ValueOr(0);

    if (!replace || skipEqual) {
        // Whatever stands at the target counts, a link as itself.
        FWPlatformFileStatus existing;
        if (FWPlatformStatAt(target, name, false, existing) == 0) {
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
            // A file that holds the version already (its time stamp and size) is left as it is
            // rather than asked about.
            if (!replace && existing.kind == FWPlatformFileKind::Regular && targetTime == versionTime &&
                VersionContentSize(versionPath, version.GetZipped().ValueOr(false)) == existing.size) {
                return false;
            }
            if (!replace) {
                FW_THROW(FWEFileExists,
                         ArchiveNotifyFileExists(targetPath, TimeText(targetTime), TimeText(versionTime)));
            }
        }
    }

    // A name of its own for every file a restore writes: two restores into one folder never
    // share a temporary, and nothing that stands in the folder is ever removed or opened.
    std::string temporaryName = RestoreTemporaryTemplate;
    // Created as a plain copy or an unzipped file would be; the copy then takes the version's mode.
    FWPlatformFd output;
    if (const int error = FWPlatformCreateUniqueAt(
            target, temporaryName, std::char_traits<char>::length(TemporarySuffix), output,
            version.GetZipped().ValueOr(false) ? NewFileMode : CopyFileMode)) {
        FW_THROW(FWECantRestore,
                 ArchiveNotifyCantRestore(
                     targetPath, CantOpenText(directory + temporaryName, WriteWord, FWGetErrnoText(error))));
    }
    pending = PendingRestore{target, temporaryName, name, targetPath, version.GetSize().ValueOr(0), 0};
    std::string error;
    try {
        error = WriteRestoredFile(version, versionPath, output.Get(), directory + temporaryName, targetPath,
                                  keepTimeStamp ? versionTime : now, flush, pending.writtenKilobytes);
    } catch (...) {
        // Whatever ends the write takes the temporary file with it.
        DiscardRestore(pending);
        throw;
    }
    const int closeError = output.Close();
    if (error.empty() && closeError != 0) {
        error = FWGetErrnoText(closeError);
    }
    if (!error.empty()) {
        DiscardRestore(pending);
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(targetPath, error));
    }
    return true;
}

void ArchiveFile::CommitRestore(const PendingRestore& pending, bool synced) {
    std::string error;
    if (!synced) {
        // Named only once its data is on the disk.
        FWPlatformFd written;
        int syncError =
            FWPlatformOpenFileAt(pending.directory, pending.temporaryName, FWPlatformOpenMode::Read, written);
        if (syncError == 0) {
            syncError = FWPlatformSyncData(written.Get());
        }
        if (syncError != 0) {
            error = FWGetErrnoText(syncError);
        }
    }
    // The rename replaces whatever stands at the target, a link as itself.
    if (error.empty()) {
        if (const int renameError = FWPlatformRenameAt(pending.directory, pending.temporaryName,
                                                       pending.directory, pending.name)) {
            error = FWMessageOperationFailed("rename", FWGetWindowsErrorText(renameError)).GetText();
        }
    }
    if (!error.empty()) {
        DiscardRestore(pending);
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(pending.targetPath, error));
    }
    Count(ArchiveKeyRestoreCount, 1);
    Count(ArchiveKeyRestoreRead, pending.readKilobytes);
    Count(ArchiveKeyRestoreWrite, pending.writtenKilobytes);
}

void ArchiveFile::DiscardRestore(const PendingRestore& pending) {
    FWPlatformUnlinkAt(pending.directory, pending.temporaryName, false);
}
