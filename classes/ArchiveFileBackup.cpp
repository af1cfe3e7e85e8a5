// The version write of an archived file: the copy or zip of its source under a temporary name,
// the flush, the comparison with the source and the naming.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileParts.h"
#include "ArchiveGlobals.h"
#include "ArchiveMadeDirectories.h"
#include "ArchiveSizes.h"
#include "ArchiveSourceFolder.h"
#include "ArchiveZip.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStream.h"
#include "FWThread.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformFileSync.h"

using namespace ArchiveFileParts;

thread_local int64_t ArchiveCopyBytesSeen = 0;
ArchiveCopyChunkFunction ArchiveCopyChunkHook = nullptr;
ArchiveVersionFlushFunction ArchiveVersionFlushHook = nullptr;
ArchiveVersionWrittenFunction ArchiveVersionWrittenHook = nullptr;
ArchiveGapRecordedFunction ArchiveGapRecordedHook = nullptr;

namespace {

constexpr int kScannedWithoutVersionLine = 331;
// Copies of a file that keeps changing while it is copied, before it fails.
constexpr int ChangedFileAttempts = 3;
const char* const ChangedWhileCopiedText = "the file changed while it was being copied";
const char* const FolderReplacedText = "its folder was moved or replaced while it was written";
const char* const SourceReplacedText = "another file stands in its place since it was copied";
// How long a copy waits for a file's status to settle: polls, and the pause before each.
constexpr int SettlePolls = 100;
constexpr int64_t SettlePollMilliseconds = 2;

bool SameTime(const FWPlatformTimestamp& a, const FWPlatformTimestamp& b) {
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

// A truncate shows its new size before its new times (ext4 frees the blocks in between): a
// status whose size differs from an earlier one under the same times is not one the file rests
// in, and no version is ever named from it.
bool Settled(const FWPlatformFileStatus& status, int64_t size, const FWPlatformTimestamp& modified,
             const FWPlatformTimestamp& changed) {
    return status.size == size || !SameTime(status.modificationTime, modified) ||
           !SameTime(status.changeTime, changed);
}

// Equal time stamps say only that the file was last written within one two-second slot (or, for
// a date the names cannot hold, at either end of their years): what the newest copy of that time
// stamp keeps beyond it tells more, by the rule the purge's merge asks as well.
bool MayHoldSource(const ArchiveFileVersion& version, const FWDateTime& timeStamp,
                   const ArchiveSourceIdentity* identity) {
    return identity == nullptr ||
           version.MayHoldContentOf(timeStamp, identity->modifiedSeconds, identity->modifiedNanoseconds,
                                    ClampToInt(Kilobytes(identity->size)));
}

// A source whose change time is after the version file's was written since a run last saw it,
// even where its modification time was set back: it may hold another content. A change time that
// moved with a new mode is the mode's, which the version takes.
bool RewrittenSince(const ArchiveFileVersion& version, const ArchiveSourceIdentity* identity) {
    if (identity == nullptr) {
        return false;
    }
    const int keptMode = version.GetKeptMode();
    return version.ChangedSince(identity->changedNanoseconds) &&
           (keptMode < 0 || static_cast<uint32_t>(keptMode) == identity->VersionMode());
}

// Reads the status of the open file again until it is settled against the earlier size and
// times, a bounded while; false when it did not settle (or could not be read).
bool WaitUntilSettled(int fd, FWPlatformFileStatus& status, int64_t size, const FWPlatformTimestamp& modified,
                      const FWPlatformTimestamp& changed) {
    for (int poll = 0; poll < SettlePolls && !Settled(status, size, modified, changed); ++poll) {
        FWSleep(SettlePollMilliseconds);
        if (FWPlatformStatFd(fd, status) != 0) {
            return false;
        }
    }
    return Settled(status, size, modified, changed);
}

// True when status is that of the file a pending version's write made.
bool IsWritten(const FWPlatformFileStatus& status, const ArchiveFile::PendingVersion& pending) {
    return status.kind == FWPlatformFileKind::Regular && FWPlatformIsFile(status, pending.written);
}

// Removes the file that a pending version's write made at name in its directory; what another
// account put in its place stays.
void DiscardWritten(int directory, const std::string& name, const ArchiveFile::PendingVersion& pending) {
    FWPlatformFileStatus found;
    if (FWPlatformStatAt(directory, name, false, found) == 0 && IsWritten(found, pending)) {
        DiscardFile(directory, name);
    }
}

// Opens the file of a pending version at name in its directory: only the file its write made,
// never anything put in its place by the account that owns the folder (replaced set), nor a
// FIFO that would block the open. Returns the error text.
std::string OpenWritten(int directory, const std::string& name, const ArchiveFile::PendingVersion& pending,
                        FWPlatformFd& file, FWPlatformFileStatus& status, bool& replaced) {
    const int error = FWPlatformOpenRegularFileAt(directory, name, file, status);
    replaced = error == 0 ? !IsWritten(status, pending)
                          : error == ELOOP || error == EINVAL || error == EISDIR || error == ENOENT;
    if (replaced) {
        file.Close();
        return FileReplacedText;
    }
    return error == 0 ? std::string() : FWGetErrnoText(error);
}

// Reports a chunk read of a version's source: to the test hook and in bytesRead.
void ChunkRead(const std::string& sourcePath, int64_t total, int64_t& bytesRead) {
    bytesRead = total;
    if (ArchiveCopyChunkHook != nullptr) {
        ArchiveCopyChunkHook(sourcePath, total);
    }
}

// Zips the open source (stat as it was opened) into a new file zipName in the open directory
// with one entry named after the source file and dated the version's TimeStamp in local time,
// the file keeping the version's record of when its content was found, calling progress
// as the plain copy does. Returns the error text; messages name the version path. zipName must
// not exist yet: targetExists tells when that was the failure. bytesRead gets more than the size
// when the source grew; modeRefused the error of a mode the file system could not hold; written
// the identity of the file made.
std::string ZipSource(int source, const FWPlatformFileStatus& stat, const std::string& sourcePath,
                      int directory, const std::string& zipName, const std::string& versionPath,
                      const ArchiveFileVersion& version, const FWFileCopyProgress& progress,
                      bool& targetExists, uint64_t& zipSize, int64_t& bytesRead, int& modeRefused,
                      FWPlatformFileId& written) {
    const FWTime timeStamp = version.GetTimeStamp().ValueOr(0);
    // The version file and its entry keep the source's mode bits, never more.
    ArchiveZipWriter zip;
    if (version.GetFoundAfter() != 0 || !version.GetGaps().empty()) {
        zip.SetUserAttribute(ArchiveFileVersion::FoundAfterAttribute,
                             ArchiveFileVersion::RecordText(version.GetFoundAfter(), version.GetGaps()));
    }
    const bool created = zip.Create(directory, zipName, static_cast<int>(stat.mode & ArchiveZipModeBits));
    modeRefused = zip.GetModeRefused();
    written = zip.GetFileId();
    if (!created) {
        targetExists = zip.GetOpenError() == EEXIST;
        return CantOpenText(versionPath, WriteWord,
                            ZipOpenFailureText(zip.GetOpenError(), ZIP_INTERNALERROR));
    }
    // The zip file keeps the source's times as a plain copy does: where the names cannot tell
    // two dates apart, the archive scan reads them there.
    zip.SetFileTimes(stat.accessTime, stat.modificationTime);
    int result = zip.OpenEntry(FWFileGetNamePart(sourcePath), FWFileTimeToDosDateTime(timeStamp, false),
                               ArchiveZipUnixAttributes(stat.mode), stat.size >= ArchiveZip64Threshold);
    std::string readError;
    if (result == ZIP_OK) {
        // The deflater gets every byte, a hole's as zeros that are not read: the zip is the one of
        // the same content written dense, and only the data is booked.
        int64_t copied = 0;
        const int error = FWFileCopyData(
            source, stat.size, FWFileHoles::AsZeros,
            [&zip, &result](int64_t, const char* bytes, size_t count) {
                result = zip.Write(bytes, static_cast<uint32_t>(count));
                return result == ZIP_OK ? 0 : EIO;
            },
            progress, copied);
        if (error == FWFileSourceGrew) {
            // One byte more than the size opened was read: the caller takes it as changed.
            bytesRead = stat.size + 1;
        } else if (error != 0 && error != ECANCELED && result == ZIP_OK) {
            // A short source would otherwise pass for the whole file.
            readError = FWGetErrnoText(error);
        }
        const int closed = zip.CloseEntry();
        if (result == ZIP_OK) {
            result = closed;
        }
    }
    // The directory is written at close: a full disk shows here.
    const int closed = zip.Close();
    if (result == ZIP_OK) {
        result = closed;
    }
    zipSize = zip.GetSize();
    if (ArchiveCancelFlag) {
        return InterruptedText;
    }
    if (!readError.empty()) {
        return sourcePath + " (" + readError + ")";
    }
    return result == ZIP_OK ? std::string() : ZlibErrorText(versionPath, result);
}

// Records on the new version file open at fd when its content was first found, where known; a
// file system without user attributes takes the version without it.
int RecordFoundAfter(int fd, const ArchiveFileVersion& version) {
    const FWTime foundAfter = version.GetFoundAfter();
    const int error =
        foundAfter == 0 && version.GetGaps().empty()
            ? 0
            : FWPlatformSetUserAttribute(fd, ArchiveFileVersion::FoundAfterAttribute,
                                         ArchiveFileVersion::RecordText(foundAfter, version.GetGaps()));
    return FWPlatformUserAttributesRefused(error) ? 0 : error;
}

// Reads up to count bytes of the open file at offset, as many as it holds; false with errorText
// set when a read failed.
bool ReadChunkAt(int file, int64_t offset, char* buffer, size_t count, size_t& got, const std::string& path,
                 std::string& errorText) {
    got = 0;
    // Each pass reads at least one byte or ends the loop.
    while (got < count) {
        size_t read = 0;
        if (const int error =
                FWPlatformReadAt(file, buffer + got, count - got, offset + static_cast<int64_t>(got), read)) {
            errorText = path + " (" + FWGetErrnoText(error) + ")";
            return false;
        }
        if (read == 0) {
            break;
        }
        got += read;
    }
    return true;
}

// The first byte zero and each byte equal to the next: one memcmp, fast in every build.
bool AllZeros(const char* bytes, size_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// Why a comparison ended before it was complete: the version is then not verified.
std::string InterruptedComparison(const std::string& sourcePath) {
    return sourcePath + " (" + InterruptedText + ")";
}

// One side of a comparison: an open file walked by its data, its holes read as zeros unread.
struct CompareSide {
    int fd;
    const std::string& path;
    FWFileDataWalk data;
    std::vector<char> buffer;
};

// Of wanted bytes at offset, the side's bytes before its next change between data and hole; hole
// set when they are a hole.
size_t SameKind(CompareSide& side, int64_t offset, size_t wanted, bool& hole) {
    const int64_t dataStart = side.data.DataFrom(offset);
    hole = dataStart > offset;
    return hole ? static_cast<size_t>(std::min(static_cast<int64_t>(wanted), dataStart - offset))
                : side.data.Within(offset, wanted);
}

// Reads count bytes of the side at offset into its buffer, or zeros where hole; false when it
// holds fewer (error set where the read failed).
bool ReadSide(CompareSide& side, int64_t offset, size_t count, bool hole, std::string& error) {
    if (hole) {
        std::fill_n(side.buffer.begin(), count, '\0');
        return true;
    }
    size_t got = 0;
    return ReadChunkAt(side.fd, offset, side.buffer.data(), count, got, side.path, error) && got == count;
}

// One byte read at the end tells whether a file has grown since the size compared.
bool HoldsMoreAt(int file, int64_t end, const std::string& path, std::string& error) {
    char extra = 0;
    size_t got = 0;
    return !ReadChunkAt(file, end, &extra, 1, got, path, error) || got != 0;
}

// Compares the open source (sourceStat as opened) with the open plain version file, walking the
// data of both as the copy walks it: a hole in both is skipped unread, a hole against data
// compares as zeros. Books the bytes read.
std::string ComparePlain(int source, const FWPlatformFileStatus& sourceStat, const std::string& sourcePath,
                         int version, const FWPlatformFileStatus& versionStat, const std::string& versionPath,
                         int64_t& kilobytes) {
    kilobytes = Kilobytes(sourceStat.size);
    if (sourceStat.size != versionStat.size) {
        return sourcePath;
    }
    const int64_t size = sourceStat.size;
    CompareSide sides[] = {
        {source, sourcePath, FWFileDataWalk(source, size), std::vector<char>(ChunkSize)},
        {version, versionPath, FWFileDataWalk(version, size), std::vector<char>(ChunkSize)}};
    std::string error;
    // Each pass compares at least one byte or moves past a hole in both.
    for (int64_t offset = 0; offset < size;) {
        const int64_t dataStart = std::min(sides[0].data.DataFrom(offset), sides[1].data.DataFrom(offset));
        if (dataStart > offset) {
            offset = dataStart;
            continue;
        }
        size_t count = static_cast<size_t>(std::min(static_cast<int64_t>(ChunkSize), size - offset));
        bool holes[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
            count = SameKind(sides[i], offset, count, holes[i]);
        }
        for (int i = 0; i < 2; ++i) {
            if (!ReadSide(sides[i], offset, count, holes[i], error)) {
                return error.empty() ? sourcePath : error;
            }
        }
        if (std::memcmp(sides[0].buffer.data(), sides[1].buffer.data(), count) != 0) {
            return sourcePath;
        }
        Book(count);
        Yield();
        offset += static_cast<int64_t>(count);
        // A comparison that a cancel cuts short has not verified the version.
        if (ArchiveCancelFlag && offset < size) {
            return InterruptedComparison(sourcePath);
        }
    }
    if (HoldsMoreAt(source, size, sourcePath, error) || HoldsMoreAt(version, size, versionPath, error)) {
        return error.empty() ? sourcePath : error;
    }
    return std::string();
}

// Compares the open source (sourceStat as opened) with the open zipped version file. The entry
// is inflated whole; of the source only its data is read, its holes compare as zeros.
std::string CompareZipped(int source, const FWPlatformFileStatus& sourceStat, const std::string& sourcePath,
                          int version, const FWPlatformFileStatus& versionStat,
                          const std::string& versionPath, int64_t& sourceKilobytes,
                          int64_t& versionKilobytes) {
    // The library opens the file that is open here, never a name that may have changed since.
    ArchiveZipReader zip;
    if (!zip.Open(FWPlatformDescriptorPath(version))) {
        return CantOpenText(versionPath, ReadWord, ZipOpenFailureText(zip.GetOpenError(), UNZ_BADZIPFILE));
    }
    sourceKilobytes = Kilobytes(sourceStat.size);
    versionKilobytes = Kilobytes(versionStat.size);

    unz_file_info64 info{};
    int result = zip.OpenOnlyEntry(info);
    if (result != UNZ_OK) {
        return ZlibErrorText(sourcePath, result);
    }
    // The whole size counts: entries of 4 GiB and more are zip64.
    if (info.uncompressed_size != static_cast<uint64_t>(sourceStat.size)) {
        return sourcePath;
    }
    std::vector<char> entryBuffer(ChunkSize);
    CompareSide side{source, sourcePath, FWFileDataWalk(source, sourceStat.size),
                     std::vector<char>(ChunkSize)};
    std::string error;
    int64_t offset = 0;
    // Each pass compares at least one byte or ends the loop.
    for (;;) {
        const int got = zip.Read(entryBuffer.data(), static_cast<uint32_t>(entryBuffer.size()));
        if (got < 0) {
            result = got;
            break;
        }
        if (got == 0) {
            // At the end of the entry one more byte of the source tells whether it holds more.
            if (HoldsMoreAt(source, offset, sourcePath, error)) {
                return error.empty() ? sourcePath : error;
            }
            result = zip.CloseEntry();
            break;
        }
        size_t read = 0;
        for (size_t done = 0; done < static_cast<size_t>(got);) {
            bool hole = false;
            const size_t count = SameKind(side, offset, static_cast<size_t>(got) - done, hole);
            const char* const expected = entryBuffer.data() + done;
            if (hole ? !AllZeros(expected, count)
                     : !ReadSide(side, offset, count, false, error) ||
                           std::memcmp(side.buffer.data(), expected, count) != 0) {
                return error.empty() ? sourcePath : error;
            }
            read += hole ? 0 : count;
            done += count;
            offset += static_cast<int64_t>(count);
        }
        Book(read);
        Yield();
        if (ArchiveCancelFlag && offset < sourceStat.size) {
            return InterruptedComparison(sourcePath);
        }
    }
    return result == UNZ_OK ? std::string() : ZlibErrorText(sourcePath, result);
}

// Opens the scanned file at sourcePath (its source folder + its path) below its source folder.
// Only a link the scan found at the file is followed, only to the file the scan saw there (what
// it names is looked at before it is opened), and its copy never gets more rights than the
// target's owner has.
int OpenSource(const ArchiveFile& scanned, const std::string& sourcePath, FWPlatformFd& source,
               FWPlatformFileStatus& opened) {
    const ArchiveSourceIdentity* identity = scanned.GetSourceIdentity();
    const bool throughLink = identity != nullptr && identity->throughLink;
    const FWPlatformFileId linkTarget = throughLink ? identity->Id() : FWPlatformFileId{};
    const std::string relativePath = scanned.GetPath();
    const std::string sourceDirectory = sourcePath.substr(0, sourcePath.size() - relativePath.size());
    if (const int error = ArchiveSourceFolder::OpenFile(
            sourceDirectory, relativePath, throughLink ? &linkTarget : nullptr, source, opened)) {
        return error;
    }
    opened.mode = ArchiveSourceIdentity::VersionModeOf(opened.mode, throughLink);
    return 0;
}

// Compares the open source with the open version file and counts the comparison; raises
// FWEVerifyFailed when they differ.
void CompareWithSource(int source, const FWPlatformFileStatus& sourceStat, const std::string& sourcePath,
                       int version, const FWPlatformFileStatus& versionStat, const std::string& versionPath,
                       bool zipped) {
    int64_t sourceKilobytes = 0;
    int64_t versionKilobytes = 0;
    std::string error;
    if (zipped) {
        error = CompareZipped(source, sourceStat, sourcePath, version, versionStat, versionPath,
                              sourceKilobytes, versionKilobytes);
    } else {
        error =
            ComparePlain(source, sourceStat, sourcePath, version, versionStat, versionPath, sourceKilobytes);
        versionKilobytes = sourceKilobytes;
    }
    if (!error.empty()) {
        FW_THROW(FWEVerifyFailed, ArchiveNotifyVerifyFailed(error));
    }
    Count(ArchiveKeyVerifyCount, 1);
    Count(ArchiveKeyVerifySource, sourceKilobytes);
    Count(ArchiveKeyVerifyTarget, versionKilobytes);
}

// Verifies the open file of a pending version against the file its copy read, reached as the
// copy reached it, from the run's source folder: a link or another file put in its place since
// is never read, and fails the version.
void VerifyPending(const ArchiveFile::PendingVersion& pending, int version,
                   const FWPlatformFileStatus& versionStat, bool zipped) {
    FWPlatformFd source;
    FWPlatformFileStatus opened;
    if (const int error = OpenSource(*pending.scanned, pending.sourcePath, source, opened)) {
        FW_THROW(FWEVerifyFailed, ArchiveNotifyVerifyFailed(CantOpenText(
                                      pending.sourcePath, ReadWord, ArchiveSourceFolder::ReasonText(error))));
    }
    if (!FWPlatformIsFile(opened, pending.source)) {
        FW_THROW(FWEVerifyFailed,
                 ArchiveNotifyVerifyFailed(pending.sourcePath + " (" + SourceReplacedText + ")"));
    }
    CompareWithSource(source.Get(), opened, pending.sourcePath, version, versionStat, pending.temporaryPath,
                      zipped);
}

// ArchiveFileCopy with the errno value of the failure.
int CopyToNewFile(const std::string& source, const std::string& target) {
    // A new copy starts from nothing: its first chunk is booked in full.
    ArchiveCopyBytesSeen = 0;
    return FWFileCopyWithProgress(FWFileLongPath(source), FWFileLongPath(target), false, ArchiveCopyProgress);
}

}  // namespace

bool ArchiveCopyProgress(int64_t /*bytesCopied*/, int64_t /*totalBytes*/, int64_t bytesRead) {
    if (ArchiveIOLimiter) {
        if (bytesRead > ArchiveCopyBytesSeen) {
            ArchiveIOLimiter->Consume(static_cast<uint32_t>(bytesRead - ArchiveCopyBytesSeen));
        }
        ArchiveCopyBytesSeen = bytesRead;
    }
    Yield();
    return !ArchiveCancelFlag;
}

std::string ArchiveFileCopy(const std::string& source, const std::string& target, bool& sharingViolation) {
    const int error = CopyToNewFile(source, target);
    sharingViolation = error == FWFileSharingViolation;
    return error == 0 ? std::string() : FWGetWindowsErrorText(error);
}

void ArchiveFile::AddBackup(const std::string& sourceDirectory, const ArchiveFolder& archive,
                            ArchiveFile& scanned, FWTime runTime, bool gmt, bool strict, bool verify,
                            const ArchivePreviousRun& previousRun) {
    PendingVersion pending;
    if (WriteBackup(sourceDirectory, archive, scanned, runTime, gmt, strict, verify, pending, previousRun)) {
        CommitBackup(archive, pending, false);
    }
}

std::string ArchiveFile::WriteVersionFile(ArchiveFile& scanned, const std::string& sourcePath, int directory,
                                          const std::string& temporaryName, const std::string& versionPath,
                                          const ArchiveFileVersion& added, VersionWrite& result) {
    const bool zipped = added.GetZipped().ValueOr(false);
    const ArchiveSourceIdentity* identity = scanned.GetSourceIdentity();
    FWPlatformFd source;
    FWPlatformFileStatus opened;
    if (const int openError = OpenSource(scanned, sourcePath, source, opened)) {
        result.sharingViolation = openError == FWFileSharingViolation;
        const std::string reason = ArchiveSourceFolder::ReasonText(openError);
        return zipped ? CantOpenText(sourcePath, ReadWord, reason) : reason;
    }
    // What a kernel file's size says is not what a read gives: it is not archived.
    if (ArchiveSourceFolder::IsKernelFile(source.Get(), opened)) {
        result.kernelFile = true;
        return std::string();
    }
    // The content must be the one the scan saw and named: else the file changed since.
    result.seen = opened;
    if (identity != nullptr && !identity->Matches(opened)) {
        result.changed = true;
        result.settled = WaitUntilSettled(source.Get(), result.seen, identity->size,
                                          identity->ModificationTime(), identity->ChangeTime());
        return std::string();
    }

    // Both forms create their file exclusively; only a leftover in the way is removed. The
    // file made is known by its identity, so that its commit names no other.
    int64_t bytesRead = 0;
    // Both forms walk the source's data alike: the hook and bytesRead get the bytes passed,
    // holes included, and the limiter those read.
    const FWFileCopyProgress progress = [&](int64_t copied, int64_t total, int64_t read) {
        ChunkRead(sourcePath, copied, bytesRead);
        return ArchiveCopyProgress(copied, total, read);
    };
    const auto write = [&](bool& targetExists) -> std::string {
        bytesRead = 0;
        // A new copy starts from nothing: its first chunk is booked in full.
        ArchiveCopyBytesSeen = 0;
        if (zipped) {
            return ZipSource(source.Get(), opened, sourcePath, directory, temporaryName, versionPath, added,
                             progress, targetExists, result.zipSize, bytesRead, result.modeRefused,
                             result.written);
        }
        FWPlatformFd output;
        int copyError = FWPlatformOpenFileAt(directory, temporaryName, FWPlatformOpenMode::CreateExclusive,
                                             output, CopyFileMode);
        targetExists = copyError == EEXIST;
        FWPlatformFileStatus made;
        if (copyError == 0 && (copyError = FWPlatformStatFd(output.Get(), made)) == 0 &&
            (copyError = RecordFoundAfter(output.Get(), added)) == 0) {
            result.written = FWPlatformFileIdOf(made);
            copyError = FWFileCopyOpenFile(source.Get(), opened, output.Get(), progress, &result.modeRefused);
            if (copyError == FWFileSourceGrew) {
                // One byte more than the size opened was read: the check below takes it as changed.
                bytesRead = opened.size + 1;
                copyError = 0;
            }
        }
        if (output.IsOpen()) {
            const int closeError = output.Close();
            copyError = copyError != 0 ? copyError : closeError;
        }
        return copyError == 0 ? std::string() : FWGetWindowsErrorText(copyError);
    };
    bool targetExists = false;
    std::string error = write(targetExists);
    if (targetExists) {
        DiscardFile(directory, temporaryName);
        targetExists = false;
        // The create failed before anything was read: the source is still at its start.
        error = write(targetExists);
    }
    if (!error.empty()) {
        return error;
    }
    // After the last read: a write meanwhile shows in the size or the times (the change time
    // even where the modification time was set back), and a truncation or an append in the
    // bytes read.
    FWPlatformFileStatus after;
    if (const int statError = FWPlatformStatFd(source.Get(), after)) {
        return FWGetErrnoText(statError);
    }
    if (after.size != opened.size || bytesRead != opened.size ||
        !SameTime(after.modificationTime, opened.modificationTime) ||
        !SameTime(after.changeTime, opened.changeTime)) {
        result.changed = true;
        result.settled =
            WaitUntilSettled(source.Get(), after, opened.size, opened.modificationTime, opened.changeTime);
        result.seen = after;
    }
    return std::string();
}

bool ArchiveFile::WriteBackup(const std::string& sourceDirectory, const ArchiveFolder& archive,
                              ArchiveFile& scanned, FWTime runTime, bool gmt, bool strict, bool verify,
                              PendingVersion& pending, const ArchivePreviousRun& previous) {
    const FWDateTime& previousRun = previous.time;
    if (scanned.fileVersions_.empty()) {
        throw FWEInternal(kSourceName, kScannedWithoutVersionLine,
                          FWLocation(kSourceName, kScannedWithoutVersionLine));
    }
    const std::string& archiveDirectory = archive.GetPath();
    const std::string sourcePath = sourceDirectory + scanned.GetPath();
    const std::string relativeDirectory = FWFileGetDirectoryPart(scanned.GetPath());
    // A directory this thread kept open is looked at anew once when a write there fails: it may
    // have gone since.
    bool lookedAgain = false;
    // A file that changes while it is copied is tried again as it is then, a few times.
    for (int attempt = 1;; ++attempt) {
        // Every file's directory, not only a first version's: one wider than its source's is
        // narrowed. Once per directory and thread in a pass.
        bool directoryKnown = false;
        const ArchiveMadeDirectories::Handle directory =
            ArchiveMadeDirectories::Ensure(archive, sourceDirectory, relativeDirectory, directoryKnown);
        const ArchiveFileVersion& scannedVersion = *scanned.fileVersions_.front();
        const FWDateTime timeStamp = scannedVersion.GetTimeStamp();

        // The newest copy of the scanned content, where the archive holds it.
        const ArchiveFileVersion* const found = GetNewestVersionOf(timeStamp);
        const bool same = found != nullptr;
        // Versions are named by two-second slots: a version whose run began no later than its
        // slot may have been copied within that slot, and a write later in the slot keeps the
        // time stamp. Such a version counts as equal only until a run that begins after the slot
        // copies the file once more; the purge then drops the older copy where both hold one
        // content.
        const bool unsettled = same && !found->GetValidThru().IsNull() && !timeStamp.IsNull() &&
                               found->GetValidThru().GetValue() <= timeStamp.GetValue() &&
                               timeStamp.GetValue() < runTime;
        const ArchiveSourceIdentity* const identity = scanned.GetSourceIdentity();
        // A content the archive holds as far as its times tell: no older file, even where it is
        // copied again.
        const bool known = same && MayHoldSource(*found, timeStamp, identity);
        const bool held = known && !unsettled && !RewrittenSince(*found, identity);
        // Whether the last run that ended well found the newest version, where that run is known:
        // a version stands for no run between. After runs that did not end well (a source not
        // there, a cancel) the version goes on from the last of them that found it, as the file
        // may have been there.
        const bool previousKnown = !previousRun.IsNull() && previousRun.GetValue() < runTime;
        const bool newest = same && found == GetNewestVersion();
        const FWTime foundEnd = same ? found->GetValidThru().ValueOr(0) : 0;
        const FWDateTime& lastWell = previous.lastWell;
        const bool afterGap = newest && previousKnown && !lastWell.IsNull() && foundEnd < lastWell.GetValue();
        // The last run that looked at the file: the run before, or after runs that did not end
        // well, the last one that did or a later one that found the file; for a file new to the
        // archive, the last one that listed the whole source.
        FWTime lastLooked = previousKnown ? previousRun.GetValue() : 0;
        if (previousKnown && !previous.whole && !lastWell.IsNull()) {
            const ArchiveFileVersion* const last = GetNewestVersion();
            lastLooked = std::min(
                lastLooked, last != nullptr ? std::max(lastWell.GetValue(), last->GetValidThru().ValueOr(0))
                                            : previous.lastListed.ValueOr(lastLooked));
        }
        // A content back unchanged after a gap goes on in its file, the gap added to its record.
        if (held && ContinuesAt(*found, runTime, gmt) &&
            (!afterGap || KeepGap(directory->fd.Get(), *found, lastLooked, gmt))) {
            if (afterGap && ArchiveGapRecordedHook != nullptr) {
                ArchiveGapRecordedHook(GetVersionPath(archiveDirectory, *found, gmt));
            }
            KeepSourceMode(archive, directory->fd.Get(), scanned, found, gmt);
            UpdateValidThru(directory->fd.Get(), archiveDirectory, *found, runTime, gmt);
            scanned.SetStatus(ArchiveFileStatus::Scanned);
            return false;
        }

        // Older than the newest version: a content the archive holds is no older file (it came
        // back, and is copied again), nor does a version dated ahead of the runs that found it
        // make a file older.
        if (strict && !known) {
            const ArchiveFileVersion* const newest = fileVersions_.Newest(
                [](const ArchiveFileVersion& version) { return !version.IsDatedAhead(); });
            if (newest != nullptr && newest->GetTimeStamp() > timeStamp) {
                FW_THROW(FWECantAddVersion,
                         ArchiveNotifyCantAddVersion(sourcePath, TimeText(timeStamp.ValueOr(0)),
                                                     TimeText(newest->GetTimeStamp().ValueOr(0))));
            }
        }

        // The new version takes the source's mode; the older ones keep no more of theirs.
        KeepSourceMode(archive, directory->fd.Get(), scanned, nullptr, gmt);
        std::unique_ptr<ArchiveFileVersion> added(
            static_cast<ArchiveFileVersion*>(scannedVersion.Clone().release()));
        added->SetValidThru(runTime);
        // Its content was first found after the last run that looked at the file; a copy made
        // again in this run's own slot, since the one it replaces was, with its gaps. A copy of what may be
        // the content that run found takes that one's record only where the purge finds their bytes the same:
        // the times and the size do not tell.
        added->SetRecord(lastLooked, {});
        if (newest && foundEnd >= runTime) {
            const FWTime record = RecordOf(directory->fd.Get(), *found, gmt);
            added->SetRecord(record, found->GetGaps());
        }
        const std::string versionPath = GetVersionPath(archiveDirectory, *added, gmt);

        // Written under a name of its own and renamed only when complete and flushed, so that no
        // partial file ever carries a version's name.
        const std::string temporaryPath = versionPath + TemporarySuffix;
        const std::string temporaryName = GetVersionName(*added, gmt) + TemporarySuffix;
        VersionWrite result;
        const std::string error = WriteVersionFile(scanned, sourcePath, directory->fd.Get(), temporaryName,
                                                   versionPath, *added, result);
        const std::string versionText = versionPath + SourceFileOpening + sourcePath + SourceFileClosing;
        if (result.kernelFile) {
            FW_THROW(FWEKernelFile, ArchiveNotifyKernelFile(sourcePath));
        }
        if (!error.empty()) {
            DiscardFile(directory->fd.Get(), temporaryName);
            if (directoryKnown && !lookedAgain) {
                // Removed or replaced since this thread reached it: reached again, and the file
                // written once more.
                ArchiveMadeDirectories::Forget();
                lookedAgain = true;
                --attempt;
                continue;
            }
            if (result.sharingViolation) {
                FW_THROW(FWESharingViolation, ArchiveNotifySharingViolation(sourcePath));
            }
            FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionText, error));
        }
        if (result.changed) {
            // Never a version of content the file did not have at its time stamp.
            DiscardFile(directory->fd.Get(), temporaryName);
            if (attempt >= ChangedFileAttempts) {
                FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionText, ChangedWhileCopiedText));
            }
            if (result.settled) {
                const ArchiveSourceIdentity* identity = scanned.GetSourceIdentity();
                scanned.Redescribe(result.seen,
                                   identity != nullptr ? identity->timeType : FWFileTimeType::GMT);
                // The purge keeps the version of the content the source now holds.
                SetSourceTimeStamp(scanned.fileVersions_.front()->GetTimeStamp());
            }
            continue;
        }

        if (added->GetZipped().ValueOr(false)) {
            added->SetSize(ClampToInt(Kilobytes(static_cast<int64_t>(result.zipSize))));
        }
        // The file written keeps this; its change time is known from the next archive scan on.
        added->SetKeptTimes(result.seen.modificationTime.seconds, result.seen.modificationTime.nanoseconds,
                            0);
        added->SetKeptMode(result.modeRefused != 0
                               ? -1
                               : static_cast<int>(result.seen.mode & ArchiveSourceIdentity::VersionModeBits));
        pending = PendingVersion();
        pending.scanned = &scanned;
        pending.version = std::move(added);
        pending.sourcePath = sourcePath;
        pending.temporaryPath = temporaryPath;
        pending.versionPath = versionPath;
        pending.directoryDevice = directory->device;
        pending.directoryInode = directory->inode;
        pending.gmt = gmt;
        pending.verify = verify;
        pending.modeRefused = result.modeRefused;
        pending.written = result.written;
        pending.source = FWPlatformFileIdOf(result.seen);
        pending.previousRun = previousRun;
        if (ArchiveVersionWrittenHook != nullptr) {
            ArchiveVersionWrittenHook(versionPath);
        }
        return true;
    }
}

namespace {

// The directory a pending version was written to, reached anew from the archive folder; null
// with the reason set when a link now stands on the way or another directory in its place.
ArchiveMadeDirectories::Handle PendingDirectory(const ArchiveFolder& archive,
                                                const ArchiveFile::PendingVersion& pending,
                                                std::string& reason) {
    int error = 0;
    ArchiveMadeDirectories::Handle directory =
        ArchiveMadeDirectories::Find(archive, FWFileGetDirectoryPart(pending.scanned->GetPath()), error);
    if (!directory) {
        reason = ArchiveFolderReason(error);
    } else if (!directory->SameAs(pending.directoryDevice, pending.directoryInode)) {
        reason = FolderReplacedText;
        directory.reset();
    }
    return directory;
}

}  // namespace

void ArchiveFile::CommitBackup(const ArchiveFolder& archive, PendingVersion& pending, bool flushed) {
    FW_CHECK(pending.scanned != nullptr && pending.version != nullptr);
    // Built only for an error: most commits need none.
    const auto versionText = [&pending]() {
        return pending.versionPath + SourceFileOpening + pending.sourcePath + SourceFileClosing;
    };
    const bool zipped = pending.version->GetZipped().ValueOr(false);

    std::string error;
    const ArchiveMadeDirectories::Handle directory = PendingDirectory(archive, pending, error);
    if (!directory) {
        FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionText(), error));
    }
    const int directoryFd = directory->fd.Get();
    const std::string temporaryName = FWFileGetNamePart(pending.temporaryPath);
    // Flushed and read through the file the write made, opened again only for that.
    FWPlatformFd written;
    FWPlatformFileStatus writtenStat;
    if (!flushed || pending.verify) {
        if (!flushed && ArchiveVersionFlushHook != nullptr) {
            ArchiveVersionFlushHook(pending.temporaryPath);
        }
        bool replaced = false;
        error = OpenWritten(directoryFd, temporaryName, pending, written, writtenStat, replaced);
        if (replaced) {
            // Not the file written: nothing of it is flushed, read, named or removed.
            FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionText(), error));
        }
        if (error.empty() && !flushed) {
            // A file that will be trusted once renamed goes to the device first, so that a power
            // loss can never leave a file of the final name without its data; with verify the
            // comparison then reads the device rather than memory.
            if (const int syncError = FWPlatformSyncFileData(written.Get(), pending.verify)) {
                error = FWGetErrnoText(syncError);
            }
        } else if (error.empty()) {
            // Already on the device: only the cached pages go, so that the comparison reads the disk.
            FWPlatformDropCachedData(written.Get());
        }
    }
    if (!error.empty()) {
        DiscardWritten(directoryFd, temporaryName, pending);
        FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionText(), error));
    }
    if (pending.verify) {
        try {
            VerifyPending(pending, written.Get(), writtenStat, zipped);
        } catch (const FWException&) {
            // A copy that does not match its source is never kept: the next run writes it again.
            DiscardWritten(directoryFd, temporaryName, pending);
            throw;
        }
        written.Close();
    }

    const FWDateTime timeStamp = pending.version->GetTimeStamp();
    const ArchiveFileVersion* const current = GetNewestVersion();
    // A copy made again by a run of the same two-second slot as the one that made the copy
    // before takes that one's name, and its place.
    const std::string suffix = pending.version->GetFileNameSuffix(pending.gmt);
    const ArchiveFileVersion* const replaced = fileVersions_.Newest(
        [&](const ArchiveFileVersion& listed) { return listed.GetFileNameSuffix(pending.gmt) == suffix; });
    const ArchiveFileVersion& version = fileVersions_.Insert(std::move(pending.version));
    FWNotification status;
    try {
        // The content before ends where this one begins: only where it was there without a break
        // up to this run, and this content is dated after the last run that found that one and
        // not after this run (not one put back, nor an older file, nor one dated ahead: the runs
        // until then found the content before). One dated ahead keeps the end of the last run
        // that found it, so that its fix, in whatever second of this run's slot it was written,
        // is the newer.
        if (current != nullptr && timeStamp.ValueOr(0) > current->GetValidThru().ValueOr(0) &&
            !version.IsDatedAhead() && !current->IsDatedAhead() &&
            (pending.previousRun.IsNull() || current->GetValidThru() == pending.previousRun)) {
            UpdateValidThru(directoryFd, archive.GetPath(), *current, timeStamp.ValueOr(0), pending.gmt);
        }
        // Looked at just before it is named: where the account that owns the folder put a file
        // of its own under the temporary name, that file never becomes a version.
        FWPlatformFileStatus named;
        if (FWPlatformStatAt(directoryFd, temporaryName, false, named) != 0 || !IsWritten(named, pending)) {
            FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionText(), FileReplacedText));
        }
        if (!FWFileRenameAt(status, directoryFd, temporaryName, FWFileGetNamePart(pending.versionPath))) {
            FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionText(), status.GetText()));
        }
    } catch (const FWException&) {
        // The list keeps only versions whose files exist, so a purge never counts a missing one.
        fileVersions_.Erase(version);
        DiscardWritten(directoryFd, temporaryName, pending);
        throw;
    }

    if (replaced != nullptr) {
        const int64_t size = replaced->GetSize().ValueOr(0);
        fileVersions_.Erase(*replaced);
        Count(ArchiveKeyArchiveCount, -1);
        Count(ArchiveKeyArchiveSize, -size);
    }
    ArchiveFile& scanned = *pending.scanned;
    scanned.SetStatus(ArchiveFileStatus::Archived);
    const int64_t readKilobytes = scanned.fileVersions_.front()->GetSize().ValueOr(0);
    const int64_t writtenKilobytes = version.GetSize().ValueOr(0);
    Count(ArchiveKeyBackupCount, 1);
    Count(ArchiveKeyBackupRead, readKilobytes);
    Count(ArchiveKeyBackupWrite, writtenKilobytes);
    Count(ArchiveKeyArchiveCount, 1);
    Count(ArchiveKeyArchiveSize, writtenKilobytes);
}

void ArchiveFile::DiscardBackup(const ArchiveFolder& archive, const PendingVersion& pending) {
    std::string ignored;
    if (const ArchiveMadeDirectories::Handle directory = PendingDirectory(archive, pending, ignored)) {
        DiscardWritten(directory->fd.Get(), FWFileGetNamePart(pending.temporaryPath), pending);
    }
}

void ArchiveFile::Verify(const std::string& sourcePath, const std::string& versionPath, bool zipped) {
    FWPlatformFd directory;
    const int error = FWPlatformOpenDirectory(FWFileLongPath(FWFileGetDirectoryPart(versionPath)), directory);
    if (error != 0) {
        FW_THROW(FWEVerifyFailed,
                 ArchiveNotifyVerifyFailed(CantOpenText(versionPath, ReadWord, FWGetErrnoText(error))));
    }
    FWPlatformFd source;
    FWPlatformFileStatus sourceStat;
    if (const int openError = FWPlatformOpenRegularFile(sourcePath, source, sourceStat)) {
        FW_THROW(FWEVerifyFailed,
                 ArchiveNotifyVerifyFailed(CantOpenText(sourcePath, ReadWord, FWGetErrnoText(openError))));
    }
    FWPlatformFd version;
    FWPlatformFileStatus versionStat;
    if (const int openError = FWPlatformOpenRegularFileAt(directory.Get(), FWFileGetNamePart(versionPath),
                                                          version, versionStat)) {
        FW_THROW(FWEVerifyFailed, ArchiveNotifyVerifyFailed(
                                      CantOpenText(versionPath, ReadWord, ArchiveFolderReason(openError))));
    }
    CompareWithSource(source.Get(), sourceStat, sourcePath, version.Get(), versionStat, versionPath, zipped);
}
