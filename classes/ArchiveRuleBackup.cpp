// The backup pass: the scanned source files matched with the archive's entries and copied
// into new versions on the worker pool, synced and named in batches.
#include "ArchiveRule.h"

#include <malloc.h>

#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "ArchiveMadeDirectories.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleParts.h"
#include "ArchiveSizes.h"
#include "ArchiveSourceFolder.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWLogStream.h"
#include "FWMountTable.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformRunLock.h"

using ArchiveRuleParts::CurrentProfile;
using ArchiveRuleParts::IsGmt;

namespace {

// New versions are synced and named in batches of at most ArchiveBackupBatchFiles files or this
// many kilobytes.
constexpr int64_t kBatchKilobytes = 128 * 1024;

const char* const kBackupSummaryFormat = "backup summary: archived %d file(s) (total size %d kByte)";
const char* const kArchivedFormat = "    archived %s";
const char* const kModesNotKeptFormat = "%s keeps no file modes (%s): versions are written without them";
const char* const kKernelFilesFormat = "not archived, on a kernel file system: %s";
// After the summary when a cancel ended the pass: the file whose copy it cut short, if any.
const char* const kCancelledText = ", cancelled";
const char* const kCutShortFormat = " (%s not archived)";

// A zipped version allocates and frees a deflate state of about 270 KB, and a copy its buffers,
// for every file. With the allocator's starting thresholds the freed memory goes back to the
// system after each file and is faulted in and cleared again for the next (ten times slower for
// small files); these thresholds keep it, as the allocator's own adjustment would once a large
// block had been freed. Set once per process.
void KeepPerFileBuffers() {
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int kMmapThreshold = 4 << 20;
        constexpr int kTrimThreshold = 2 * kMmapThreshold;
        ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
        ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    });
}

}  // namespace

std::vector<ArchiveBackupPool::Job> ArchiveRule::MatchSourceFiles() {
    std::vector<ArchiveBackupPool::Job> jobs;
    jobs.reserve(sourceFiles_.size());
    FileList::iterator cursor = targetFiles_.begin();
    // The cursor's path, taken out once per entry.
    std::string cursorPath = cursor != targetFiles_.end() ? std::string((*cursor)->GetPath()) : std::string();
    for (auto& source : sourceFiles_) {
        const std::string path = source->GetPath();
        // Both lists are in path order: the cursor only moves forward.
        while (cursor != targetFiles_.end() && FWFilePathLess(cursorPath, path)) {
            ++cursor;
            if (cursor != targetFiles_.end()) {
                cursorPath = (*cursor)->GetPath();
            }
        }
        // A source file that the archive has never seen gets a new entry at its place, so that
        // the purge visits it too.
        if (cursor == targetFiles_.end() || !FWFilePathsEqual(cursorPath, path)) {
            auto added = std::make_unique<ArchiveFile>();
            added->SetPath(path);
            cursor = targetFiles_.insert(cursor, std::move(added));
            cursorPath = path;
        }
        ArchiveFile& archived = **cursor;
        // Whatever becomes of the copy, the purge keeps what the source still holds.
        if (!source->GetFileVersions().empty()) {
            archived.SetSourceTimeStamp(source->GetFileVersions().front()->GetTimeStamp());
        }
        jobs.push_back({&archived, source.get()});
    }
    return jobs;
}

bool ArchiveRule::Backup() {
    const FWTime runTime = timeStamp_.ValueOr(0);
    const bool gmt = IsGmt(targetTimeType_);
    const bool skipLocked = CurrentProfile().GetSkipLocked().ValueOr(true);
    const bool strict = CurrentProfile().GetStrict().ValueOr(true);
    const bool verify = CurrentProfile().GetVerify().ValueOr(false);
    PublishCode(static_cast<int>(ArchiveProgressCode::BackupStarted));
    // No version goes into a folder that another account controls: the scan named each one.
    if (!untrustedDirectories_.empty()) {
        sourceFiles_.remove_if([this](const std::unique_ptr<ArchiveFile>& file) {
            return InUntrustedDirectory(file->GetPath());
        });
    }
    KeepPerFileBuffers();
    if (FWGlobalLog.m_detailed) {
        FWGlobalLog.Write(
            "Backup time stamp: " + FWStringConverter::Local().FormatDateTime(runTime, "%c", false),
            logPrefix_);
        FWGlobalLog.Write("Source file system type is " + FWFileGetFileSystemName(sourceDirectory_),
                          logPrefix_);
        FWGlobalLog.Write(FWFormat("Path name codepage: %d", FWFileCodePage), logPrefix_);
    }

    // Every file below the archive folder is reached from its descriptor; the directories this
    // thread reaches are closed again when the pass ends.
    const ArchiveFolder archive = PassFolder();
    const ArchiveMadeDirectories::Pass pass;
    // Said once, by the first version written without its mode or kept without a new one.
    bool modesNoted = false;
    const auto noteModes = [&](int error) {
        if (error != 0 && !modesNoted) {
            modesNoted = true;
            FWGlobalLog.Write(FWFormatLine(kModesNotKeptFormat, targetDirectory_, FWGetErrnoText(error)),
                              logPrefix_);
        }
    };

    bool result = true;
    // Said in one line when the pass ends.
    std::string kernelFiles;
    int64_t archivedCount = 0;
    int64_t archivedSize = 0;
    // New versions wait under their temporary names until one sync of the archive's file system
    // has put a batch of them on the device; each is then verified and named. The sync of one
    // batch runs while the batch before it is named and the next one is written.
    struct Pending {
        ArchiveFile* file;
        ArchiveFile::PendingVersion version;
    };
    std::vector<Pending> batch;
    int64_t batchKilobytes = 0;
    std::vector<Pending> syncing;
    std::future<int> sync;
    std::vector<Pending> naming;
    // A source file is of no more use once its job is taken and its new version named: the
    // entries go in order as batches are named, so that the pass does not hold every source
    // entry and every new version at once. Jobs before released are released; the syncing and
    // the naming batch hold the jobs before their own bound.
    size_t released = 0;
    size_t syncingThrough = 0;
    size_t namingThrough = 0;
    const auto release = [&](size_t through) {
        for (; released < through; ++released) {
            sourceFiles_.pop_front();
        }
    };
    const auto name = [&](bool flushed) {
        // Each directory is reached anew for a batch: one that was moved or replaced by a link
        // since its files were written takes none of their names.
        ArchiveMadeDirectories::Forget();
        // Where the sync failed every file is flushed on its own and reports its own failure.
        for (Pending& pending : naming) {
            ArchiveFile& scanned = *pending.version.scanned;
            noteModes(pending.version.modeRefused);
            try {
                pending.file->CommitBackup(archive, pending.version, flushed);
                if (FWGlobalLog.m_detailed) {
                    FWGlobalLog.Write(FWFormatLine(kArchivedFormat, scanned.GetPath()), logPrefix_);
                }
                ++archivedCount;
                archivedSize += scanned.GetFileVersions().front()->GetSize().ValueOr(0);
            } catch (const FWException& error) {
                ReportCaughtError(error);
                result = false;
            }
        }
        naming.clear();
        release(namingThrough);
        SaveStatistics(StatisticsIntermediate);
    };
    // Where one sync of the archive's file system does not reach every file, each is flushed on
    // its own.
    const bool syncReachesFiles = !FWFileNeedsPerFileFlush(targetDirectory_);
    // Starts the sync of the batch written so far, then names the batch whose sync ended. Every
    // job before through has been taken.
    const auto startSync = [&](size_t through) {
        bool flushed = true;
        if (sync.valid()) {
            flushed = ArchiveAwait(sync) == 0 && syncReachesFiles;
            naming.swap(syncing);
            namingThrough = syncingThrough;
        }
        if (!batch.empty()) {
            syncing.swap(batch);
            syncingThrough = through;
            batchKilobytes = 0;
            try {
                sync = std::async(std::launch::async, FWPlatformSyncFileSystem, targetDirectory_);
            } catch (const std::system_error&) {
                // No thread to spare: the sync runs when its result is asked for.
                sync = std::async(std::launch::deferred, FWPlatformSyncFileSystem, targetDirectory_);
            }
        } else {
            // Nothing of these jobs waits for a sync: they go with the batch named now.
            namingThrough = through;
        }
        name(flushed);
    };

    // Source directories opened by an earlier pass may have gone since.
    ArchiveSourceFolder::ForgetDirectories();
    const std::vector<ArchiveBackupPool::Job> jobs = MatchSourceFiles();
    // The run before this one: the one the rule file kept, or a later one that saved no rule
    // file (the newest version of every file a run found ends at its time).
    FWDateTime previousRun =
        previousRun_.IsNull() || previousRun_.GetValue() >= runTime ? FWDateTime() : previousRun_;
    for (const auto& file : targetFiles_) {
        const ArchiveFileVersion* newest = file->GetNewestVersion();
        const FWDateTime end = newest != nullptr ? newest->GetValidThru() : FWDateTime();
        if (!end.IsNull() && (previousRun.IsNull() || end.GetValue() > previousRun.GetValue())) {
            previousRun = end;
        }
    }
    // A whole run: one the archive's record of its runs names as ended well, or, where that
    // record does not name it, the one the rule file kept, ended in success, and no later one
    // left versions. Only where the versions keep their records does a file made again after it
    // get a copy of its own: without them the copies would be one.
    ArchivePreviousRun previous;
    previous.time = previousRun;
    if (FWPlatformKeepsUserAttributes(archive.GetFd()) && !previousRun.IsNull()) {
        const FWTime lastWell = runRecord_.LastWellAt(previousRun.GetValue());
        previous.whole = lastWell != ArchiveRunRecord::Unknown
                             ? lastWell == previousRun.GetValue()
                             : previousRunWhole_ && previousRun == previousRun_;
        if (previous.whole) {
            previous.lastWell = previousRun;
        } else if (lastWell != ArchiveRunRecord::Unknown) {
            previous.lastWell = lastWell;
            previous.lastListed = runRecord_.LastListedAt(previousRun.GetValue());
        }
    }
    // New versions are written on the pool's threads ahead of this one, which takes them in
    // source order; with one thread they are written here.
    std::unique_ptr<ArchiveBackupPool> pool;
    const size_t threads = ArchiveBackupPool::ThreadCount();
    if (threads > 1 && jobs.size() > 1) {
        try {
            pool = std::make_unique<ArchiveBackupPool>(
                std::min(threads, jobs.size()), jobs,
                ArchiveBackupPool::Settings{sourceDirectory_, archive, runTime, previous, gmt, strict,
                                            verify});
        } catch (const std::system_error&) {
            pool.reset();  // no thread to spare: written here
        }
    }
    size_t index = 0;
    std::string cutShort;
    try {
        for (; index < jobs.size(); ++index) {
            if (ArchiveCancelFlag) {
                break;
            }
            ArchiveFile& source = *jobs[index].scanned;
            ArchiveFile& archived = *jobs[index].archived;
            PublishText(source.GetPath(), static_cast<int>(ArchiveProgressCode::Progress));
            try {
                if (pool && ArchiveCancelFlag) {
                    // Set while the file was announced: what the workers did from here on is
                    // undone, and the file is written here as it would be without them.
                    pool->Abandon(index);
                    pool.reset();
                }
                Pending pending{&archived, {}};
                const bool wrote = pool
                                       ? pool->Take(index, pending.version)
                                       : archived.WriteBackup(sourceDirectory_, archive, source, runTime, gmt,
                                                              strict, verify, pending.version, previous);
                if (wrote) {
                    batchKilobytes += source.GetFileVersions().front()->GetSize().ValueOr(0);
                    batch.push_back(std::move(pending));
                }
                SaveStatistics(StatisticsIntermediate);
            } catch (const FWException& error) {
                const int code = error.GetNotification().GetCode();
                if (code == static_cast<int>(ArchiveNotificationCode::KernelFile)) {
                    kernelFiles += (kernelFiles.empty() ? "" : ", ") + source.GetPath();
                } else if (skipLocked &&
                           code == static_cast<int>(ArchiveNotificationCode::SharingViolation)) {
                    FWGlobalLog.Write(error.GetText(), logPrefix_);
                    filesLeftUnread_ = true;
                } else if (ArchiveCancelFlag) {
                    // The cancel cut the file's copy short (its temporary is gone): no error of the
                    // file; the run still fails, as the file was not archived.
                    cutShort = source.GetPath();
                    result = false;
                } else {
                    ReportCaughtError(error);
                    result = false;
                }
            }
            if (batch.size() >= ArchiveBackupBatchFiles || batchKilobytes >= kBatchKilobytes) {
                startSync(index + 1);
            }
        }
        // After a cancel the workers' files beyond this one go; complete copies before it stay.
        if (pool) {
            pool->Abandon(index);
            pool.reset();
        }
        // The last batch: its sync starts, then the one before is named; then it is named.
        startSync(index);
        startSync(index);
    } catch (...) {
        // Nothing unexpected may leave written files without a name or a version.
        pool.reset();
        if (sync.valid()) {
            sync.wait();
        }
        for (const std::vector<Pending>* pendingList : {&naming, &syncing, &batch}) {
            for (const Pending& pending : *pendingList) {
                ArchiveFile::DiscardBackup(archive, pending.version);
            }
        }
        throw;
    }

    noteModes(archive.GetModesRefused());
    if (!kernelFiles.empty()) {
        FWGlobalLog.Write(FWFormatLine(kKernelFilesFormat, kernelFiles), logPrefix_);
    }
    std::string summary = FWFormat(kBackupSummaryFormat, ClampToInt(archivedCount), ClampToInt(archivedSize));
    if (ArchiveCancelFlag) {
        summary += kCancelledText;
        if (!cutShort.empty()) {
            summary += FWFormatLine(kCutShortFormat, cutShort);
        }
    }
    FWGlobalLog.Write(summary, logPrefix_);
    AddToReport(summary);
    return result;
}
