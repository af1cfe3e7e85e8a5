// Restoring an archive's files: the restore pass over TargetFiles, its entry points for a whole
// archive and for one version file, and the search for the archive that holds a path.
#include "ArchiveRule.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveBackupPool.h"
#include "ArchiveGlobals.h"
#include "ArchiveRestoreChoice.h"
#include "ArchiveRestoreWriter.h"
#include "ArchiveRuleParts.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWTime.h"
#include "platform/FWPlatformFile.h"

namespace {

// The places that raised errors name, as the engine's messages know them.
const char* const kSourceName = "classes/ArchiveRule";
constexpr int kInvalidSettingsLine = 923;
constexpr int kArchiveMissingLine = 925;
constexpr int kNoRestoreDirectoryLine = 945;
const char* const kRestoreDirectoryLabel = "restore directory";
const char* const kRestoreInUseReason = "a run or another restore of this archive is in progress";
const char* const kRunInProgressReason = "a run of this archive is in progress";
const char* const kOtherRestoreReason = "another restore of this archive is in progress";

// One attempt, and one more that replaces the file after the question was answered.
constexpr int kAttemptsPerFile = 2;

bool IsReplaceQuestion(const FWException& error) {
    return error.GetNotification().GetCode() == static_cast<int>(ArchiveNotificationCode::FileExists);
}

}  // namespace

bool ArchiveRule::LockForRestore(FWPlatformRunLock& lock) {
    const std::string lockPath = GetRunLockFilePath();
    if (lockPath.empty() || lock.IsHeld()) {
        return true;
    }
    if (!heldFolder_) {
        try {
            HoldArchiveFolder();
        } catch (const FWException& refusal) {
            Publish(refusal.GetNotification());
            return false;
        }
    }
    // Reached in the archive directory's descriptor, a link at the lock's name refused.
    FWPlatformFd opened;
    int error = 0;
    const int folder = OwnFilesFolder(opened, error);
    const int lockError =
        folder < 0 ? error : TakeRunLock(lock, folder, ArchiveRuleParts::kRestoreLockHolder);
    if (lockError == ELOOP && folder >= 0) {
        // As a run refuses it: without the lock a run may rename what the restore reads.
        Publish(FWFileLinkRefused(ArchiveRuleParts::kLockOperation, lockPath));
        return false;
    }
    // An archive where this account can make no lock (a disk that is read-only, a folder it may
    // not write) is still restored from; a run in progress there holds it off all the same.
    if (lockError != EWOULDBLOCK) {
        return true;
    }
    // A holder that wrote no word (yet) may be either.
    const std::string& holder = lock.GetHolder();
    const char* reason = holder == ArchiveRuleParts::kRunLockHolder       ? kRunInProgressReason
                         : holder == ArchiveRuleParts::kRestoreLockHolder ? kOtherRestoreReason
                                                                          : kRestoreInUseReason;
    Publish(FWMessageOperationDenied("restore of archive " + targetDirectory_, reason));
    return false;
}

bool ArchiveRule::Restore(const std::string& restoreDirectory, bool replace, bool skipEqual,
                          bool keepTimeStamps) {
    const RestoreFolderScope folder(*this);
    FWPlatformRunLock lock;
    if (!LockForRestore(lock)) {
        return false;
    }
    return RestoreFiles(restoreDirectory, replace, skipEqual, keepTimeStamps);
}

bool ArchiveRule::RestoreFiles(const std::string& restoreDirectory, bool replace, bool skipEqual,
                               bool keepTimeStamps) {
    if (restoreDirectory.empty()) {
        throw FWEValueRequired(kSourceName, kNoRestoreDirectoryLine,
                               FWMessageValueRequired(kRestoreDirectoryLabel));
    }
    const std::string root = FWFileAddSeparator(restoreDirectory);
    const FWTime now = FWTimeNowMs() / 1000;
    replaceConfirmed_ = false;
    restoreCounts_ = ArchiveRestoreCounts();
    bool result = true;
    PublishCode(static_cast<int>(ArchiveProgressCode::RestoreStarted));

    FWFileTimeType timeType = sourceTimeType_.ValueOr(FWFileTimeType::Auto);
    if (timeType == FWFileTimeType::Auto) {
        timeType = FWFileGetVolumeTimeType(sourceDirectory_);
    }
    const bool gmt = targetTimeType_ == FWVariable<FWFileTimeType>(FWFileTimeType::GMT);
    // The files are written ahead of this thread in batches, each synced before its files are
    // named here, in order.
    std::vector<ArchiveFile*> files;
    files.reserve(targetFiles_.size());
    for (auto& file : targetFiles_) {
        files.push_back(file.get());
    }
    const ArchiveRestoreLeftOut leftOut = ArchiveRestoreLeaveOutReplaced(files, restoreSnapshot_);
    restoreCounts_.leftOut = leftOut.count;
    restoreCounts_.kept = leftOut.kept;
    if (leftOut.count > 0) {
        Publish(ArchiveNotifyRestoreLeftOut(leftOut.count, leftOut.first, leftOut.kept));
    }
    ArchiveRestoreWriter writer(std::move(files),
                                ArchiveRestoreWriter::Settings{root, PassFolder(), now, timeType, gmt,
                                                               replace, skipEqual, keepTimeStamps},
                                ArchiveBackupPool::ThreadCount());
    ArchiveRestoreWriter::Result written;
    while (!ArchiveCancelFlag && writer.Next(written)) {
        ArchiveFile& file = *written.file;
        PublishText(file.GetPath(), static_cast<int>(ArchiveProgressCode::Progress));
        if (ArchiveCancelFlag) {
            // Cancelled as the file was announced: an end asked for, so the file stays unwritten
            // and counts among those not restored, not as one that failed.
            ArchiveRestoreWriter::Discard(written);
            break;
        }
        // Only an answer to the question itself counts: a flag set on another notification would
        // replace without asking, or repeat a failing file for ever.
        bool replaceFile = replace;
        for (int attempt = 0; attempt < kAttemptsPerFile; ++attempt) {
            replaceConfirmed_ = false;
            try {
                bool wrote = false;
                if (attempt > 0) {
                    wrote = file.Restore(writer.GetFolders(), now, timeType, gmt, replaceFile, skipEqual,
                                         keepTimeStamps);
                } else if (written.error) {
                    std::rethrow_exception(written.error);
                } else {
                    wrote = written.wrote;
                    ArchiveRestoreWriter::Name(written);
                }
                ++(wrote ? restoreCounts_.restored : restoreCounts_.skipped);
                if (wrote && !written.target.widerDirectory.empty() && restoreCounts_.ownerOnly++ == 0) {
                    Publish(ArchiveNotifyRestoredOwnerOnly(written.target.widerDirectory));
                }
                break;
            } catch (const FWException& error) {
                const bool question = IsReplaceQuestion(error);
                if (!question && ArchiveCancelFlag) {
                    // The cancel cut the file's write short (its temporary is gone): not restored.
                    break;
                }
                if (!question) {
                    result = false;
                    ++restoreCounts_.failed;
                }
                Publish(error.GetNotification());
                if (!question || !replaceConfirmed_) {
                    if (question && !ArchiveCancelFlag) {
                        ++restoreCounts_.skipped;
                    }
                    break;
                }
                replaceFile = true;
            }
        }
        replaceConfirmed_ = false;
    }
    if (const size_t refused = writer.GetRefusedFiles()) {
        const ArchiveFile::RestoreFolders& folders = writer.GetFolders();
        Publish(ArchiveNotifyCantCreateRestoreDirectory(folders.rootPath, folders.rootFailure));
        restoreCounts_.failed += static_cast<int>(refused);
        result = false;
    }
    if (ArchiveCancelFlag) {
        restoreCounts_.notRestored = static_cast<int>(targetFiles_.size()) - restoreCounts_.leftOut -
                                     restoreCounts_.restored - restoreCounts_.skipped - restoreCounts_.failed;
    }
    return result;
}

bool ArchiveRule::RestoreArchive(const std::string& restoreDirectory, bool replace, bool skipEqual,
                                 bool keepTimeStamps) {
    try {
        // Held from before the scan: a run would rename the versions the scan found.
        const RestoreFolderScope folder(*this);
        FWPlatformRunLock lock;
        if (!LockForRestore(lock) || !LoadRuleFile()) {
            return false;
        }
        logPrefix_ = "(" + name_.ValueOr(std::string()) + ") ";
        const int32_t errorsBefore = errorCount_;
        ScanArchive(false, false);
        // A directory of the archive that could not be listed was reported by the scan: its
        // files are missing from the restore, which must not end as a success.
        const bool scanComplete = errorCount_ == errorsBefore;
        restoreSnapshot_ = ArchiveRestoreLatest;
        return RestoreFiles(restoreDirectory, replace, skipEqual, keepTimeStamps) && scanComplete;
    } catch (const FWException& error) {
        Publish(error.GetNotification());
        return false;
    }
}

bool ArchiveRule::RestoreVersionFile(const std::string& restoreDirectory, const std::string& versionPath,
                                     bool replace, bool skipEqual, bool keepTimeStamps) {
    try {
        const RestoreFolderScope folder(*this);
        FWPlatformRunLock lock;
        if (!LockForRestore(lock) || !LoadRuleFile()) {
            return false;
        }
        logPrefix_ = "(" + name_.ValueOr(std::string()) + ") ";
        RaiseIfInvalid(kInvalidSettingsLine);
        const ArchiveFolder archive = PassFolder();
        RequireArchiveFolder(archive.GetFd() < 0 ? archive.GetError() : 0, kArchiveMissingLine);
        ClearTargetFiles();
        pathIndex_.clear();
        // Only a version file itself, in its directory below the archive's descriptor: a link
        // named like one, or on the way to it, is passed over, as the scan does.
        FWPlatformFd directory;
        FWPlatformFileStatus status;
        if (archive.OpenDirectory(FWFileGetDirectoryPart(versionPath), directory) == 0 &&
            FWPlatformStatAt(directory.Get(), FWFileGetNamePart(versionPath), false, status) == 0 &&
            status.kind == FWPlatformFileKind::Regular) {
            // As the scan leaves one out that another account controls.
            const std::string untrusted = ArchiveUntrustedVersionReason(
                directory.Get(), FWFileGetNamePart(versionPath), status, FWPlatformEffectiveIds());
            if (!untrusted.empty()) {
                throw FWEOperationDenied(
                    kSourceName, __LINE__,
                    ArchiveNotifyCantAccess(FWFileAddSeparator(targetDirectory_) + versionPath, untrusted));
            }
            FWFileStat stat;
            FWFileStat::Assign(status, stat, FWFileTimeType::Broken);
            OnArchiveFile(FWFileGetDirectoryPart(versionPath), FWFileGetNamePart(versionPath), stat);
            MovePathIndexToTargetFiles();
        }
        if (targetFiles_.empty()) {
            return false;
        }
        return RestoreFiles(restoreDirectory, replace, skipEqual, keepTimeStamps);
    } catch (const FWException& error) {
        Publish(error.GetNotification());
        return false;
    }
}

bool ArchiveRule::FindArchiveRoot(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::string directory = FWFileEndsWithSeparator(path) ? path : FWFileGetParentDirectory(path);
    // Each parent is shorter than its child: the walk ends above the root.
    while (!directory.empty()) {
        targetDirectory_ = directory;
        FWNotification ignored;
        if (FWFileExists(ignored, GetRuleFilePath())) {
            return true;
        }
        std::string parent = FWFileGetParentDirectory(directory);
        if (parent.size() >= directory.size()) {
            break;
        }
        directory = std::move(parent);
    }
    return false;
}
