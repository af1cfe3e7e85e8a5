#include "ArchiveFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveSizes.h"
#include "ArchiveZip.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStream.h"
#include "FWStringConverter.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformFileSync.h"

FWClass* ArchiveFile::ClassInfo = nullptr;

thread_local int64_t ArchiveCopyBytesSeen = 0;

namespace {

const char* const kClassName = "ArchiveFile";
// The places that the engine's internal errors name, as its messages know them.
const char* const kSourceName = "classes/ArchiveFile";
constexpr int kScannedWithoutVersionLine = 331;
constexpr int kDroppedWithoutKeptLine = 645;
const char* const ReadWord = "read";
const char* const WriteWord = "write";
const char* const InterruptedText = "Interrupted";
// The operations that a restore directory's status names, followed by the directory.
const std::string MakeDirectoryWord = "mkdir: ";
const std::string OpenWord = "open: ";
// Mode bits of a new unzipped file before the umask, and of a copy until it takes its source's.
constexpr uint32_t NewFileMode = 0666;
constexpr uint32_t CopyFileMode = 0600;
const char* const SourceFileOpening = " [source file: ";
const char* const SourceFileClosing = "]";

// File data moves in chunks of this size when it is zipped, unzipped or compared.
constexpr size_t ChunkSize = 100000;
constexpr int64_t SecondsPerDay = 86400;
constexpr int64_t DaysPerWeek = 7;
constexpr int32_t MonthsPerYear = 12;

struct StreamCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};
// A source or version file open for reading.
using InputStream = std::unique_ptr<FILE, StreamCloser>;

void Book(size_t bytes) {
    if (ArchiveIOLimiter) {
        ArchiveIOLimiter->Consume(static_cast<uint32_t>(bytes));
    }
}

void Yield() {
    if (ArchiveYieldCallback != nullptr && !ArchiveOnWorkerThread) {
        ArchiveYieldCallback();
    }
}

void Count(const char* key, int64_t amount) {
    ArchiveRunCounters.At(key) += amount;
}

std::string TimeText(FWTime time) {
    return FWStringConverter::Local().FormatDateTime(time, false);
}

std::string CantOpenText(const std::string& path, const char* mode, const std::string& reason) {
    return FWMessageCantOpen(path, mode, reason).GetText();
}

std::string ZlibErrorText(const std::string& path, int result) {
    return path + " (Zlib error " + std::to_string(result) + ")";
}

// Why the zip library could not open a zip: the system's reason when the file did not open,
// else the library's code (a truncated or foreign file, or no memory).
std::string ZipOpenFailureText(int openError, int libraryCode) {
    if (openError != 0) {
        return FWGetErrnoText(openError);
    }
    return "Zlib error " + std::to_string(libraryCode);
}

// Removes what an interrupted write left at the path; a link there is removed, never followed.
void DiscardFile(const std::string& path) {
    FWNotification ignored;
    FWFileDelete(ignored, path, true);
}

// A file that will be trusted once renamed goes to the device first, so that a power loss can
// never leave a file of the final name without its data. With dropCache a comparison that
// follows reads the device rather than memory.
std::string FlushToDevice(const std::string& path, bool dropCache) {
    const int error = FWPlatformSyncFileData(path, dropCache);
    return error == 0 ? std::string() : FWGetErrnoText(error);
}

// Zips the source into a new file at zipPath with one entry named after the source file and
// dated timeStamp in local time. Returns the error text; messages name the version path.
// zipPath must not exist yet: targetExists tells when that was the failure.
std::string ZipSource(const std::string& sourcePath, const std::string& zipPath,
                      const std::string& versionPath, FWTime timeStamp, bool& sharingViolation,
                      bool& targetExists, uint64_t& zipSize) {
    // Opened as a plain copy opens its source: a FIFO put in the file's place cannot block, and
    // a lock held elsewhere is a sharing violation.
    FWPlatformFd source;
    FWPlatformFileStatus stat;
    int openError = FWPlatformOpenRegularFile(FWFileLongPath(sourcePath), source, stat);
    if (openError == 0 && FWPlatformTestSharedLock(source.Get()) == FWFileSharingViolation) {
        openError = FWFileSharingViolation;
    }
    if (openError != 0) {
        sharingViolation = openError == FWFileSharingViolation;
        return CantOpenText(sourcePath, ReadWord,
                            sharingViolation ? FWGetWindowsErrorText(openError) : FWGetErrnoText(openError));
    }
    ArchiveZipWriter zip;
    if (!zip.Create(zipPath)) {
        targetExists = zip.GetOpenError() == EEXIST;
        return CantOpenText(versionPath, WriteWord,
                            ZipOpenFailureText(zip.GetOpenError(), ZIP_INTERNALERROR));
    }
    const bool readOnly = (stat.mode & FWPlatformWriteBits) == 0;
    int result =
        zip.OpenEntry(FWFileGetNamePart(sourcePath), FWFileTimeToDosDateTime(timeStamp, false),
                      readOnly ? ArchiveZipReadOnlyAttribute : 0, stat.size >= ArchiveZip64Threshold);
    std::string readError;
    if (result == ZIP_OK) {
        // Left uninitialised: only what was read is zipped.
        const std::unique_ptr<char[]> buffer(new char[ChunkSize]);
        // Every pass reads at least one byte or ends the loop, so the source's size bounds it.
        for (;;) {
            size_t got = 0;
            if (const int error = FWPlatformRead(source.Get(), buffer.get(), ChunkSize, got)) {
                // A short source would otherwise pass for the whole file.
                readError = FWGetErrnoText(error);
                break;
            }
            if (got == 0) {
                break;
            }
            result = zip.Write(buffer.get(), static_cast<uint32_t>(got));
            Book(got);
            Yield();
            if (result != ZIP_OK || ArchiveCancelFlag) {
                break;
            }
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

// Writes the data of the zip's only entry into output. Returns the error text; zip errors name
// the target. readOnly tells whether the entry was stored read-only.
std::string UnzipVersion(const std::string& versionPath, int output, const std::string& targetPath,
                         int64_t& bytesWritten, bool& readOnly) {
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
    return error;
}

// Reads up to count bytes; false with errorText set when the stream failed.
bool ReadChunk(FILE* stream, char* buffer, size_t count, size_t& got, const std::string& path,
               std::string& errorText) {
    got = std::fread(buffer, 1, count, stream);
    if (std::ferror(stream) != 0) {
        // A failed read must not pass for the end of both files.
        errorText = path + " (" + FWFileErrnoText() + ")";
        return false;
    }
    return true;
}

std::string ComparePlain(const std::string& sourcePath, const std::string& versionPath, int64_t& kilobytes) {
    InputStream source(FWFileOpen(sourcePath, "rb", false));
    if (source == nullptr) {
        return CantOpenText(sourcePath, ReadWord, FWFileLastErrorText());
    }
    InputStream version(FWFileOpen(versionPath, "rb", false));
    if (version == nullptr) {
        return CantOpenText(versionPath, ReadWord, FWFileLastErrorText());
    }
    FWNotification status;
    FWFileStat sourceStat;
    FWFileStat versionStat;
    if (!FWFileGetStat(status, sourcePath, sourceStat, FWFileTimeType::Broken) ||
        !FWFileGetStat(status, versionPath, versionStat, FWFileTimeType::Broken)) {
        return status.GetText();
    }
    kilobytes = Kilobytes(sourceStat.size);
    if (sourceStat.size != versionStat.size) {
        return sourcePath;
    }
    std::vector<char> sourceBuffer(ChunkSize);
    std::vector<char> versionBuffer(ChunkSize);
    std::string error;
    // Each pass reads at least one byte of each file or ends the loop.
    for (;;) {
        size_t sourceGot = 0;
        size_t versionGot = 0;
        if (!ReadChunk(source.get(), sourceBuffer.data(), ChunkSize, sourceGot, sourcePath, error) ||
            !ReadChunk(version.get(), versionBuffer.data(), ChunkSize, versionGot, versionPath, error)) {
            return error;
        }
        if (sourceGot != versionGot ||
            std::memcmp(sourceBuffer.data(), versionBuffer.data(), sourceGot) != 0) {
            return sourcePath;
        }
        Book(sourceGot);
        Yield();
        if (sourceGot == 0 || ArchiveCancelFlag) {
            return std::string();
        }
    }
}

std::string CompareZipped(const std::string& sourcePath, const std::string& versionPath,
                          int64_t& sourceKilobytes, int64_t& versionKilobytes) {
    InputStream source(FWFileOpen(sourcePath, "rb", false));
    if (source == nullptr) {
        return CantOpenText(sourcePath, ReadWord, FWFileLastErrorText());
    }
    ArchiveZipReader zip;
    if (!zip.Open(versionPath)) {
        return CantOpenText(versionPath, ReadWord, ZipOpenFailureText(zip.GetOpenError(), UNZ_BADZIPFILE));
    }
    FWNotification status;
    FWFileStat sourceStat;
    if (!FWFileGetStat(status, sourcePath, sourceStat, FWFileTimeType::Broken)) {
        return status.GetText();
    }
    sourceKilobytes = Kilobytes(sourceStat.size);
    versionKilobytes = Kilobytes(std::max<int64_t>(FWFileGetSize(status, versionPath), 0));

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
    std::vector<char> sourceBuffer(ChunkSize);
    std::string error;
    // Each pass compares at least one byte or ends the loop.
    for (;;) {
        const int got = zip.Read(entryBuffer.data(), static_cast<uint32_t>(entryBuffer.size()));
        if (got < 0) {
            result = got;
            break;
        }
        // At the end of the entry one more byte of the source tells whether it has grown.
        const size_t wanted = got > 0 ? static_cast<size_t>(got) : 1;
        size_t sourceGot = 0;
        if (!ReadChunk(source.get(), sourceBuffer.data(), wanted, sourceGot, sourcePath, error)) {
            return error;
        }
        if (sourceGot != static_cast<size_t>(got) ||
            std::memcmp(sourceBuffer.data(), entryBuffer.data(), sourceGot) != 0) {
            return sourcePath;
        }
        Book(sourceGot);
        Yield();
        if (got == 0) {
            result = zip.CloseEntry();
            break;
        }
        if (ArchiveCancelFlag) {
            break;
        }
    }
    return result == UNZ_OK ? std::string() : ZlibErrorText(sourcePath, result);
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
        error = UnzipVersion(versionPath, output, targetPath, bytesWritten, readOnly);
        kilobytesWritten = Kilobytes(bytesWritten);
        if (error.empty() && readOnly) {
            FWPlatformFileStatus written;
            int modeError = FWPlatformStatFd(output, written);
            if (modeError == 0) {
                modeError = FWPlatformChangeModeFd(output, written.mode & ~FWPlatformWriteBits);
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

const ArchiveFile& FileOf(const FWObject* object) {
    const ArchiveFile* file = dynamic_cast<const ArchiveFile*>(object);
    if (file == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *file;
}

}  // namespace

ArchiveFile::ArchiveFile(const ArchiveFile& other)
    : FWObject(other), path_(other.path_), status_(other.status_) {
    ArchiveCopyObjectList(fileVersions_, other.fileVersions_);
}

std::unique_ptr<FWObject> ArchiveFile::New() const {
    return std::make_unique<ArchiveFile>();
}

std::unique_ptr<FWObject> ArchiveFile::Clone() const {
    return std::make_unique<ArchiveFile>(*this);
}

void ArchiveFile::Assign(const FWObject* source) {
    const ArchiveFile& other = FileOf(source);
    if (&other == this) {
        return;
    }
    path_ = other.path_;
    status_ = other.status_;
    ArchiveCopyObjectList(fileVersions_, other.fileVersions_);
}

bool ArchiveFile::IsEqual(const FWObject* other) const {
    const ArchiveFile& same = FileOf(other);
    return path_ == same.path_ && status_ == same.status_ &&
           ArchiveObjectListsEqual(fileVersions_, same.fileVersions_);
}

FWObject* ArchiveFile::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveFile*>(object);
}

const FWObject* ArchiveFile::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveFile*>(object);
}

void ArchiveFile::Clear() {
    fileVersions_.clear();
}

FWClass* ArchiveFile::GetClass() const {
    return ClassInfo;
}

void ArchiveFile::Validate(FWNotificationList& messages) const {
    ArchiveValidateObjectList(fileVersions_, messages);
}

bool ArchiveCopyProgress(int64_t bytesCopied, int64_t /*totalBytes*/) {
    if (ArchiveIOLimiter) {
        if (bytesCopied > ArchiveCopyBytesSeen) {
            ArchiveIOLimiter->Consume(static_cast<uint32_t>(bytesCopied - ArchiveCopyBytesSeen));
        }
        ArchiveCopyBytesSeen = bytesCopied;
    }
    Yield();
    return !ArchiveCancelFlag;
}

namespace {

// ArchiveFileCopy with the errno value of the failure.
int CopyToNewFile(const std::string& source, const std::string& target) {
    // A new copy starts from nothing: its first chunk is booked in full.
    ArchiveCopyBytesSeen = 0;
    return FWFileCopyWithProgress(FWFileLongPath(source), FWFileLongPath(target), false, ArchiveCopyProgress);
}

}  // namespace

std::string ArchiveFileCopy(const std::string& source, const std::string& target, bool& sharingViolation) {
    const int error = CopyToNewFile(source, target);
    sharingViolation = error == FWFileSharingViolation;
    return error == 0 ? std::string() : FWGetWindowsErrorText(error);
}

std::string ArchiveFile::GetVersionPath(const std::string& archiveDirectory,
                                        const ArchiveFileVersion& version, bool gmt) const {
    std::string path;
    path.reserve(archiveDirectory.size() + path_.size() + ArchiveFileVersion::FileNameSuffixLength);
    return path.append(archiveDirectory).append(path_).append(version.GetFileNameSuffix(gmt));
}

void ArchiveFile::AddBackup(const std::string& sourceDirectory, const std::string& archiveDirectory,
                            ArchiveFile& scanned, FWTime runTime, bool gmt, bool strict, bool verify) {
    PendingVersion pending;
    if (WriteBackup(sourceDirectory, archiveDirectory, scanned, runTime, gmt, strict, verify, pending)) {
        CommitBackup(archiveDirectory, pending, false);
    }
}

bool ArchiveFile::WriteBackup(const std::string& sourceDirectory, const std::string& archiveDirectory,
                              ArchiveFile& scanned, FWTime runTime, bool gmt, bool strict, bool verify,
                              PendingVersion& pending) {
    if (scanned.fileVersions_.empty()) {
        throw FWEInternal(kSourceName, kScannedWithoutVersionLine,
                          FWLocation(kSourceName, kScannedWithoutVersionLine));
    }
    const ArchiveFileVersion& scannedVersion = *scanned.fileVersions_.front();
    const FWDateTime timeStamp = scannedVersion.GetTimeStamp();

    // The first version not older than the scanned one; a null time counts as not older.
    const auto found = std::find_if(fileVersions_.begin(), fileVersions_.end(), [&](const auto& version) {
        return !version->GetTimeStamp().IsLess(timeStamp);
    });
    if (found != fileVersions_.end() && !((*found)->GetTimeStamp() > timeStamp)) {
        UpdateValidThru(archiveDirectory, **found, runTime, gmt);
        scanned.SetStatus(ArchiveFileStatus::Scanned);
        return false;
    }

    FWNotification status;
    if (fileVersions_.empty()) {
        // Made or found below the archive directory without following a link: a link there
        // would take every version of the file out of the archive, where no scan sees it.
        const std::string directory = FWFileGetDirectoryPart(archiveDirectory + scanned.GetPath());
        if (!FWFileMakeDirectoryBelow(status, archiveDirectory, FWFileGetDirectoryPart(scanned.GetPath()))) {
            FW_THROW(FWECantCreateBackupDirectory,
                     ArchiveNotifyCantCreateBackupDirectory(directory, status.GetText()));
        }
    }
    const std::string sourcePath = sourceDirectory + scanned.GetPath();
    if (strict && found != fileVersions_.end()) {
        FW_THROW(FWECantAddVersion,
                 ArchiveNotifyCantAddVersion(sourcePath, TimeText(timeStamp.ValueOr(0)),
                                             TimeText((*found)->GetTimeStamp().ValueOr(0))));
    }

    std::unique_ptr<ArchiveFileVersion> added(
        static_cast<ArchiveFileVersion*>(scannedVersion.Clone().release()));
    added->SetValidThru(runTime);
    const bool zipped = added->GetZipped().ValueOr(false);
    const std::string versionPath = GetVersionPath(archiveDirectory, *added, gmt);

    // Written under a name of its own and renamed only when complete and flushed, so that no
    // partial file ever carries a version's name.
    const std::string temporaryPath = versionPath + TemporarySuffix;
    bool sharingViolation = false;
    uint64_t zipSize = 0;
    // Both forms create their file exclusively; only a leftover in the way is removed.
    const auto write = [&](bool& targetExists) -> std::string {
        if (zipped) {
            return ZipSource(sourcePath, temporaryPath, versionPath, added->GetTimeStamp().ValueOr(0),
                             sharingViolation, targetExists, zipSize);
        }
        const int copyError = CopyToNewFile(sourcePath, temporaryPath);
        targetExists = copyError == EEXIST;
        sharingViolation = copyError == FWFileSharingViolation;
        return copyError == 0 ? std::string() : FWGetWindowsErrorText(copyError);
    };
    bool targetExists = false;
    std::string error = write(targetExists);
    if (targetExists) {
        DiscardFile(temporaryPath);
        targetExists = false;
        error = write(targetExists);
    }
    if (!error.empty()) {
        DiscardFile(temporaryPath);
        if (sharingViolation) {
            FW_THROW(FWESharingViolation, ArchiveNotifySharingViolation(sourcePath));
        }
        FW_THROW(FWECantAddBackup,
                 ArchiveNotifyCantAddBackup(versionPath + SourceFileOpening + sourcePath + SourceFileClosing,
                                            error));
    }

    if (zipped) {
        added->SetSize(ClampToInt(Kilobytes(static_cast<int64_t>(zipSize))));
    }
    pending = PendingVersion{&scanned, std::move(added), sourcePath, temporaryPath, versionPath, gmt, verify};
    return true;
}

void ArchiveFile::CommitBackup(const std::string& archiveDirectory, PendingVersion& pending, bool flushed) {
    FW_CHECK(pending.scanned != nullptr && pending.version != nullptr);
    const std::string& temporaryPath = pending.temporaryPath;
    // Built only for an error: most commits need none.
    const auto versionText = [&pending]() {
        return pending.versionPath + SourceFileOpening + pending.sourcePath + SourceFileClosing;
    };
    const bool zipped = pending.version->GetZipped().ValueOr(false);

    std::string error;
    if (!flushed) {
        error = FlushToDevice(temporaryPath, pending.verify);
    } else if (pending.verify) {
        // Already on the device: only the cached pages go, so that the comparison reads the disk.
        FWPlatformDropCachedData(temporaryPath);
    }
    if (!error.empty()) {
        DiscardFile(temporaryPath);
        FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionText(), error));
    }
    if (pending.verify) {
        try {
            Verify(pending.sourcePath, temporaryPath, zipped);
        } catch (const FWException&) {
            // A copy that does not match its source is never kept: the next run writes it again.
            DiscardFile(temporaryPath);
            throw;
        }
    }

    // Nothing else changed the list since WriteBackup: the place is the same.
    const FWDateTime timeStamp = pending.version->GetTimeStamp();
    const auto found = std::find_if(fileVersions_.begin(), fileVersions_.end(), [&](const auto& version) {
        return !version->GetTimeStamp().IsLess(timeStamp);
    });
    const auto position = fileVersions_.insert(found, std::move(pending.version));
    ArchiveFileVersion& version = **position;
    FWNotification status;
    try {
        if (position != fileVersions_.begin()) {
            UpdateValidThru(archiveDirectory, **std::prev(position), version.GetTimeStamp().ValueOr(0),
                            pending.gmt);
        }
        if (!FWFileRename(status, temporaryPath, pending.versionPath)) {
            FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionText(), status.GetText()));
        }
    } catch (const FWException&) {
        // The list keeps only versions whose files exist, so a purge never counts a missing one.
        fileVersions_.erase(position);
        DiscardFile(temporaryPath);
        throw;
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

void ArchiveFile::DiscardBackup(const PendingVersion& pending) {
    DiscardFile(pending.temporaryPath);
}

void ArchiveFile::UpdateValidThru(const std::string& archiveDirectory, ArchiveFileVersion& version,
                                  FWTime validThru, bool gmt) {
    if (version.GetValidThru() == FWDateTime(validThru)) {
        return;
    }
    const std::string oldPath = GetVersionPath(archiveDirectory, version, gmt);
    version.SetValidThru(validThru);
    const std::string newPath = GetVersionPath(archiveDirectory, version, gmt);
    FWNotification status;
    if (!FWFileRename(status, oldPath, newPath)) {
        FW_THROW(FWECantUpdateBackup, ArchiveNotifyCantUpdateBackup(oldPath, status.GetText()));
    }
    Book(ArchiveEntryBookingBytes);
}

void ArchiveFile::Verify(const std::string& sourcePath, const std::string& versionPath, bool zipped) {
    int64_t sourceKilobytes = 0;
    int64_t versionKilobytes = 0;
    std::string error;
    if (zipped) {
        error = CompareZipped(sourcePath, versionPath, sourceKilobytes, versionKilobytes);
    } else {
        error = ComparePlain(sourcePath, versionPath, sourceKilobytes);
        versionKilobytes = sourceKilobytes;
    }
    if (!error.empty()) {
        FW_THROW(FWEVerifyFailed, ArchiveNotifyVerifyFailed(error));
    }
    Count(ArchiveKeyVerifyCount, 1);
    Count(ArchiveKeyVerifySource, sourceKilobytes);
    Count(ArchiveKeyVerifyTarget, versionKilobytes);
}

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

void ArchiveFile::Restore(const std::string& restoreDirectory, const std::string& archiveDirectory,
                          FWTime now, FWFileTimeType timeType, bool gmt, bool replace, bool skipEqual,
                          bool keepTimeStamp) {
    if (fileVersions_.empty()) {
        return;
    }
    const std::string root = FWFileAddSeparator(restoreDirectory);
    if (!IsPlainName(FWFileGetNamePart(path_))) {
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(root + path_, FWGetErrnoText(EINVAL)));
    }
    // Every write below goes through the directory's descriptor, so that no link is followed.
    const std::shared_ptr<FWPlatformFd> target = OpenRestoreTarget(root, FWFileGetDirectoryPart(path_));
    PendingRestore pending;
    if (WriteRestore(target->Get(), root, archiveDirectory, now, timeType, gmt, replace, skipEqual,
                     keepTimeStamp, true, RestoreTemporaryName, pending)) {
        CommitRestore(pending, true);
    }
}

bool ArchiveFile::WriteRestore(int target, const std::string& restoreDirectory,
                               const std::string& archiveDirectory, FWTime now, FWFileTimeType timeType,
                               bool gmt, bool replace, bool skipEqual, bool keepTimeStamp, bool flush,
                               const std::string& temporaryName, PendingRestore& pending) const {
    if (fileVersions_.empty()) {
        return false;
    }
    const ArchiveFileVersion& version = *fileVersions_.back();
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
            if (!replace) {
                FW_THROW(FWEFileExists,
                         ArchiveNotifyFileExists(targetPath, TimeText(targetTime), TimeText(versionTime)));
            }
        }
    }

    const std::string temporaryPath = directory + temporaryName;
    // What an interrupted restore left here goes first; a link is removed, never followed.
    FWPlatformUnlinkAt(target, temporaryName, false);
    // Created as a plain copy or an unzipped file would be; the copy then takes the version's mode.
    FWPlatformFd output;
    if (const int error =
            FWPlatformOpenFileAt(target, temporaryName, FWPlatformOpenMode::CreateExclusive, output,
                                 version.GetZipped().ValueOr(false) ? NewFileMode : CopyFileMode)) {
        FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(targetPath, CantOpenText(temporaryPath, WriteWord,
                                                                                   FWGetErrnoText(error))));
    }
    pending = PendingRestore{target, temporaryName, name, targetPath, version.GetSize().ValueOr(0), 0};
    std::string error;
    try {
        error = WriteRestoredFile(version, versionPath, output.Get(), temporaryPath, targetPath,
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
        if (const int renameError =
                FWPlatformRenameAt(pending.directory, pending.temporaryName, pending.directory, pending.name)) {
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

bool ArchiveFile::IsSourceVersion(const ArchiveFileVersion& version) const {
    return !sourceTimeStamp_.IsNull() && version.GetTimeStamp() == sourceTimeStamp_;
}

int ArchiveFile::Purge(const std::string& archiveDirectory, FWTime cutoff, bool gmt, int versionsToKeep) {
    FileVersionList marked;
    // Versions whose span lies within what the versions kept before them cover. A version ends
    // where the next begins, so one that begins where the reach ends holds the later content: a
    // new version in the run's own two-second slot. An inverted span (a time stamp ahead of the
    // clock, or a clock put back) says nothing about coverage, and the newest version holds the
    // file's last content, as the source's version holds its current one; a version that repeats
    // the time stamp of the one kept before it holds the same content and goes.
    FWTime reach = 0;
    const ArchiveFileVersion* lastKept = nullptr;
    for (auto it = fileVersions_.begin(); it != fileVersions_.end();) {
        const ArchiveFileVersion& version = **it;
        const FWDateTime timeStamp = version.GetTimeStamp();
        const FWDateTime validThru = version.GetValidThru();
        const bool within = validThru.IsLessOrEqual(FWDateTime(reach));
        const bool repeated = within && lastKept != nullptr && timeStamp == lastKept->GetTimeStamp();
        const bool covered = within && timeStamp.IsLess(FWDateTime(reach)) && !validThru.IsLess(timeStamp) &&
                             std::next(it) != fileVersions_.end();
        if (repeated || (covered && !IsSourceVersion(version))) {
            marked.splice(marked.end(), fileVersions_, it++);
        } else {
            reach = validThru.ValueOr(reach);
            lastKept = &version;
            ++it;
        }
    }
    // The oldest beyond the number to keep, then the oldest whose validity ended by the cutoff.
    // The source's version is never counted off, and the cutoff stops at it; for a file in the
    // source it also stops at the newest version.
    const size_t left = fileVersions_.size();
    size_t excess = 0;
    if (versionsToKeep > 0 && static_cast<size_t>(versionsToKeep) < left) {
        excess = left - static_cast<size_t>(versionsToKeep);
    }
    for (auto it = fileVersions_.begin(); excess > 0 && it != fileVersions_.end();) {
        if (IsSourceVersion(**it)) {
            ++it;
            continue;
        }
        marked.splice(marked.end(), fileVersions_, it++);
        --excess;
    }
    const bool inSource = !sourceTimeStamp_.IsNull();
    while (!fileVersions_.empty()) {
        const ArchiveFileVersion& oldest = *fileVersions_.front();
        if (IsSourceVersion(oldest) || (inSource && fileVersions_.size() == 1) ||
            !oldest.GetValidThru().IsLessOrEqual(FWDateTime(cutoff))) {
            break;
        }
        marked.splice(marked.end(), fileVersions_, fileVersions_.begin());
    }

    int dropped = 0;
    FWNotification status;
    while (!marked.empty()) {
        const std::unique_ptr<ArchiveFileVersion> version = std::move(marked.front());
        marked.pop_front();
        const std::string versionPath = GetVersionPath(archiveDirectory, *version, gmt);
        if (!FWFileDelete(status, versionPath, true)) {
            FW_THROW(FWECantPurgeBackup, ArchiveNotifyCantPurgeBackup(versionPath, status.GetText()));
        }
        Book(ArchiveEntryBookingBytes);
        const int64_t size = version->GetSize().ValueOr(0);
        Count(ArchiveKeyPurgeCount, 1);
        Count(ArchiveKeyPurgeSize, size);
        Count(ArchiveKeyArchiveCount, -1);
        Count(ArchiveKeyArchiveSize, -size);
        ++dropped;
    }
    return dropped;
}

int ArchiveFile::PurgeSmart(const std::string& archiveDirectory, FWTime now, bool gmt) {
    int dropped = 0;
    // The ages of the version walked before, in each unit; -1 before the first.
    int64_t lastDays = -1;
    int64_t lastWeeks = -1;
    int64_t lastMonths = -1;
    int64_t lastYears = -1;
    ArchiveFileVersion* kept = nullptr;
    FWNotification status;
    for (auto it = fileVersions_.begin(); it != fileVersions_.end();) {
        ArchiveFileVersion& version = **it;
        const FWDateTime timeStamp = version.GetTimeStamp();
        const FWDateTime validThru = version.GetValidThru();
        // The current version and everything newer stay, and so does a version without times;
        // so do the source's version and the newest version of a file still in the source.
        if (timeStamp.IsNull() || validThru.IsNull() || timeStamp.GetValue() > now ||
            validThru.GetValue() >= now || IsSourceVersion(version) ||
            (!sourceTimeStamp_.IsNull() && std::next(it) == fileVersions_.end())) {
            break;
        }
        const int64_t days = (now - timeStamp.GetValue()) / SecondsPerDay;
        const int64_t weeks = days / DaysPerWeek;
        const int64_t months = FWTimeMonthsBetween(timeStamp.GetValue(), now, true);
        const int64_t years = months / MonthsPerYear;
        bool drop = false;
        if (days > 0 && weeks > 0) {
            if (months <= 0) {
                drop = weeks == lastWeeks;
            } else if (years > 0) {
                drop = years == lastYears;
            } else {
                drop = months == lastMonths;
            }
        } else {
            drop = days > 0 && days == lastDays;
        }
        lastDays = days;
        lastWeeks = weeks;
        lastMonths = months;
        lastYears = years;
        if (!drop) {
            kept = &version;
            ++it;
            continue;
        }

        if (kept == nullptr) {
            throw FWEInternal(kSourceName, kDroppedWithoutKeptLine,
                              FWLocation(kSourceName, kDroppedWithoutKeptLine));
        }
        const std::string versionPath = GetVersionPath(archiveDirectory, version, gmt);
        if (!FWFileDelete(status, versionPath, true)) {
            FW_THROW(FWECantPurgeBackup, ArchiveNotifyCantPurgeBackup(versionPath, status.GetText()));
        }
        Book(ArchiveEntryBookingBytes);
        // Out of the list as soon as its file is gone, whatever the rename below does.
        const std::unique_ptr<ArchiveFileVersion> gone = std::move(*it);
        it = fileVersions_.erase(it);
        ++dropped;
        const int64_t size = gone->GetSize().ValueOr(0);
        Count(ArchiveKeyPurgeCount, 1);
        Count(ArchiveKeyPurgeSize, size);
        Count(ArchiveKeyArchiveCount, -1);
        Count(ArchiveKeyArchiveSize, -size);
        UpdateValidThru(archiveDirectory, *kept, validThru.GetValue(), gmt);
    }
    return dropped;
}
