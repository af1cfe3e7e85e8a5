// The modes of an archived file's versions kept in step with its source's: a mode changed without
// the content reaches the version of that content, and no version stays wider than its source.
#include <string>

#include "ArchiveFile.h"
#include "ArchiveFileParts.h"
#include "ArchiveFolder.h"
#include "ArchiveGlobals.h"
#include "ArchiveZip.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "platform/FWPlatformFile.h"

using namespace ArchiveFileParts;

namespace {

// Gives the version file name in the open directory the mode bits, a zip's entry as well, and
// keeps its times; the file is never reached through a link. Returns the error text; refused
// gets the error of a mode that the file system cannot hold (nothing is changed then).
std::string SetVersionMode(int directory, const std::string& name, const std::string& versionPath,
                           bool zipped, uint32_t mode, int& refused) {
    FWPlatformFd file;
    FWPlatformFileStatus status;
    if (const int error = FWPlatformOpenRegularFileAt(directory, name, file, status)) {
        return ArchiveFolderReason(error);
    }
    // A zip is rewritten in place by its owner, who may need the write bit for that while it
    // lasts; group and others have their final bits, and no ACL entry, from the start.
    const uint32_t first = zipped ? mode | FWPlatformOwnerWriteBit : mode;
    if (const int error = FWPlatformChangeModeOnlyFd(file.Get(), first)) {
        if (FWPlatformModeUnsupported(file.Get(), error)) {
            refused = error;
            return std::string();
        }
        return FWGetErrnoText(error);
    }
    if (!zipped) {
        return std::string();
    }
    int systemError = 0;
    const int result = ArchiveZipSetEntryMode(file.Get(), mode, systemError);
    std::string error = systemError != 0   ? FWGetErrnoText(systemError)
                        : result != UNZ_OK ? ZlibErrorText(versionPath, result)
                                           : std::string();
    // The zip keeps its source's times, which the write moved.
    if (const int timeError = FWPlatformSetTimesFd(file.Get(), status.accessTime, status.modificationTime)) {
        error = error.empty() ? FWGetErrnoText(timeError) : error;
    }
    if (first != mode) {
        if (const int modeError = FWPlatformChangeModeFd(file.Get(), mode)) {
            error = error.empty() ? FWGetErrnoText(modeError) : error;
        }
    }
    return error;
}

}  // namespace

void ArchiveFile::KeepSourceMode(const ArchiveFolder& archive, int directory, const ArchiveFile& scanned,
                                 const ArchiveFileVersion* current, bool gmt) {
    const ArchiveSourceIdentity* identity = scanned.GetSourceIdentity();
    if (identity == nullptr || archive.GetModesRefused() != 0) {
        return;
    }
    const uint32_t mode = identity->VersionMode();
    for (ArchiveFileVersion* version : fileVersions_) {
        const int kept = version->GetKeptMode();
        if (kept < 0) {
            continue;
        }
        const uint32_t wanted = version == current ? mode : static_cast<uint32_t>(kept) & mode;
        if (static_cast<uint32_t>(kept) == wanted) {
            continue;
        }
        const std::string versionPath = GetVersionPath(archive.GetPath(), *version, gmt);
        int refused = 0;
        const std::string error = SetVersionMode(directory, GetVersionName(*version, gmt), versionPath,
                                                 version->GetZipped().ValueOr(false), wanted, refused);
        if (refused != 0) {
            archive.NoteModesRefused(refused);
            return;
        }
        if (!error.empty()) {
            FW_THROW(FWECantAddBackup, ArchiveNotifyCantAddBackup(versionPath, error));
        }
        version->SetKeptMode(static_cast<int>(wanted));
    }
}
