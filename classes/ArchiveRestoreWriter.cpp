#include "ArchiveRestoreWriter.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "ArchiveGlobals.h"
#include "FWMountTable.h"
#include "platform/FWPlatformRunLock.h"

namespace {

// A batch holds at most this many files, kilobytes or directories (each batch keeps its
// directories open until its files are named).
constexpr size_t kBatchFiles = 1000;
constexpr int64_t kBatchKilobytes = 64 * 1024;
constexpr size_t kBatchDirectories = 64;
// Descriptors left to the rest of the process; each directory of a batch holds two (the
// restore's and the archive's), each file one until it is named.
constexpr size_t kSpareDescriptors = 256;
constexpr size_t kDescriptorsPerDirectory = 2;

size_t BatchFiles() {
    const size_t limit = FWPlatformOpenFileLimit();
    const size_t reserved = kSpareDescriptors + 2 * kBatchDirectories * kDescriptorsPerDirectory;
    if (limit <= reserved + 2) {
        return 1;
    }
    return std::min(kBatchFiles, (limit - reserved) / 2);
}

}  // namespace

void (*ArchiveRestoreWriter::BeforeBatch)() = nullptr;

ArchiveRestoreWriter::ArchiveRestoreWriter(std::vector<ArchiveFile*> files, Settings settings, size_t threads)
    : files_(std::move(files)),
      settings_(std::move(settings)),
      threads_(std::max<size_t>(threads, 1)),
      batchFiles_(BatchFiles()) {}

ArchiveRestoreWriter::~ArchiveRestoreWriter() {
    // After a cancel a sync and two batches of files may be left: the window keeps answering
    // meanwhile, unless an error is on its way out.
    const bool yield = std::uncaught_exceptions() == 0 && ArchiveYieldCallback != nullptr;
    if (sync_.valid()) {
        if (yield) {
            ArchiveAwait(sync_);
        } else {
            sync_.wait();
        }
    }
    const auto discard = [yield](Result& result) {
        Discard(result);
        if (yield) {
            ArchiveYieldCallback();
        }
    };
    for (Slot& slot : syncing_) {
        discard(slot.result);
    }
    for (Result& result : ready_) {
        discard(result);
    }
}

const ArchiveFile::RestoreFolders& ArchiveRestoreWriter::GetFolders() {
    if (!folders_) {
        folders_ = std::make_unique<ArchiveFile::RestoreFolders>(
            ArchiveFile::OpenRestoreFolders(settings_.root, settings_.archive));
    }
    return *folders_;
}

bool ArchiveRestoreWriter::Next(Result& result) {
    while (ready_.empty()) {
        if (ArchiveCancelFlag) {
            return false;
        }
        if (!noRoom_.empty()) {
            // The files handed out before were named: what they replaced is free now.
            WriteAgain();
            continue;
        }
        if (syncing_.empty()) {
            if (next_ >= files_.size()) {
                return false;
            }
            syncing_ = WriteBatch();
            if (oneByOne_) {
                // Flushed on its own as it is named.
                FinishBatch(false);
            } else if (!ArchiveCancelFlag) {
                StartSync();
            }
            continue;
        }
        // The next batch is written while this one syncs, unless a file found no room.
        std::vector<Slot> following;
        if (next_ < files_.size() && !oneByOne_) {
            following = WriteBatch();
        }
        FinishSync();
        syncing_ = std::move(following);
        // After a cancel the batch is removed unsynced: nothing of it will be named.
        if (!syncing_.empty() && !ArchiveCancelFlag) {
            StartSync();
        }
    }
    result = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

void ArchiveRestoreWriter::Name(Result& result) {
    if (result.wrote) {
        result.wrote = false;
        result.file->CommitRestore(result.pending, result.synced);
    }
}

void ArchiveRestoreWriter::Discard(Result& result) {
    if (result.wrote) {
        result.wrote = false;
        ArchiveFile::DiscardRestore(result.pending);
    }
}

std::vector<ArchiveRestoreWriter::Slot> ArchiveRestoreWriter::WriteBatch() {
    if (BeforeBatch != nullptr) {
        BeforeBatch();
    }
    std::vector<Slot> batch;
    int64_t kilobytes = 0;
    size_t directories = 0;
    const size_t batchFiles = oneByOne_ ? 1 : batchFiles_;
    std::string lastDirectory;
    ArchiveFile::RestoreTarget target;
    std::exception_ptr directoryError;
    while (next_ < files_.size() && batch.size() < batchFiles && kilobytes < kBatchKilobytes) {
        ArchiveFile* file = files_[next_];
        Slot slot;
        slot.result.file = file;
        if (file->GetFileVersions().empty()) {
            // Nothing to write: not even its directory is made.
            ++next_;
            slot.done = true;
            batch.push_back(std::move(slot));
            continue;
        }
        if (!GetFolders().root) {
            // Held as refused once: no file is written, and the refusal is told once, not per file.
            refusedFiles_ = files_.size() - next_;
            next_ = files_.size();
            break;
        }
        const std::string relativeDirectory = FWFileGetDirectoryPart(file->GetPath());
        if (directories == 0 || relativeDirectory != lastDirectory) {
            if (directories == kBatchDirectories) {
                break;
            }
            ++directories;
            lastDirectory = relativeDirectory;
            // Opened (and made) here, in order, once for the directory's files in the batch.
            target = ArchiveFile::RestoreTarget();
            directoryError = nullptr;
            try {
                target = ArchiveFile::OpenRestoreTarget(GetFolders(), relativeDirectory);
            } catch (...) {
                directoryError = std::current_exception();
            }
        }
        ++next_;
        slot.result.target = target;
        slot.result.error = directoryError;
        slot.done = directoryError != nullptr;
        if (const ArchiveFileVersion* newest = file->GetNewestVersion()) {
            kilobytes += newest->GetSize().ValueOr(0);
        }
        batch.push_back(std::move(slot));
    }

    std::atomic<size_t> claimed{0};
    const auto work = [&]() {
        for (size_t index = claimed++; index < batch.size() && !ArchiveCancelFlag; index = claimed++) {
            if (!batch[index].done) {
                Write(batch[index]);
            }
        }
    };
    std::vector<std::thread> workers;
    const size_t helpers = std::min(threads_, std::max<size_t>(batch.size(), 1)) - 1;
    for (size_t i = 0; i < helpers; ++i) {
        try {
            workers.emplace_back([&work]() {
                ArchiveOnWorkerThread = true;
                work();
            });
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const Slot& slot : batch) {
        oneByOne_ = oneByOne_ || slot.result.pending.noRoom;
    }
    return batch;
}

void ArchiveRestoreWriter::Write(Slot& slot) {
    Result& result = slot.result;
    try {
        result.wrote = result.file->WriteRestore(result.target, *folders_, settings_.now, settings_.timeType,
                                                 settings_.gmt, settings_.replace, settings_.skipEqual,
                                                 settings_.keepTimeStamps, false, result.pending);
    } catch (...) {
        result.error = std::current_exception();
    }
    slot.done = true;
}

void ArchiveRestoreWriter::StartSync() {
    // The restore directory that was opened, even where its path leads elsewhere by now.
    const std::string root =
        folders_ && folders_->root ? FWPlatformDescriptorPath(folders_->root->Get()) : settings_.root;
    try {
        sync_ = std::async(std::launch::async, FWPlatformSyncFileSystem, root);
    } catch (const std::system_error&) {
        // No thread to spare: the sync runs when its result is asked for.
        sync_ = std::async(std::launch::deferred, FWPlatformSyncFileSystem, root);
    }
}

void ArchiveRestoreWriter::FinishSync() {
    // Where the sync failed every file is flushed on its own when it is named.
    FinishBatch(sync_.valid() && ArchiveAwait(sync_) == 0 && !FWFileNeedsPerFileFlush(settings_.root));
}

void ArchiveRestoreWriter::FinishBatch(bool synced) {
    for (Slot& slot : syncing_) {
        if (!slot.done) {
            continue;  // a cancel came first: never written
        }
        slot.result.synced = synced;
        if (slot.result.error && slot.result.pending.noRoom) {
            noRoom_.push_back(std::move(slot.result));
        } else {
            ready_.push_back(std::move(slot.result));
        }
    }
    syncing_.clear();
}

void ArchiveRestoreWriter::WriteAgain() {
    Slot slot;
    slot.result.file = noRoom_.front().file;
    slot.result.target = std::move(noRoom_.front().target);
    noRoom_.pop_front();
    Write(slot);
    // A file that finds no room now fails.
    slot.result.pending.noRoom = false;
    ready_.push_back(std::move(slot.result));
}
