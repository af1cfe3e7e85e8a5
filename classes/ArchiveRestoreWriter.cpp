#include "ArchiveRestoreWriter.h"

#include <algorithm>
#include <atomic>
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

}  // namespace

ArchiveRestoreWriter::ArchiveRestoreWriter(std::vector<ArchiveFile*> files, Settings settings, size_t threads)
    : files_(std::move(files)), settings_(std::move(settings)), threads_(std::max<size_t>(threads, 1)) {}

ArchiveRestoreWriter::~ArchiveRestoreWriter() {
    if (sync_.valid()) {
        sync_.wait();
    }
    for (Slot& slot : syncing_) {
        Discard(slot.result);
    }
    for (Result& result : ready_) {
        Discard(result);
    }
}

bool ArchiveRestoreWriter::Next(Result& result) {
    while (ready_.empty()) {
        if (ArchiveCancelFlag) {
            return false;
        }
        if (syncing_.empty()) {
            if (next_ >= files_.size()) {
                return false;
            }
            syncing_ = WriteBatch();
            StartSync();
            continue;
        }
        // The next batch is written while this one syncs.
        std::vector<Slot> following;
        if (next_ < files_.size()) {
            following = WriteBatch();
        }
        FinishSync();
        syncing_ = std::move(following);
        if (!syncing_.empty()) {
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
    std::vector<Slot> batch;
    int64_t kilobytes = 0;
    size_t directories = 0;
    std::string lastDirectory;
    std::shared_ptr<FWPlatformFd> directory;
    std::exception_ptr directoryError;
    while (next_ < files_.size() && batch.size() < kBatchFiles && kilobytes < kBatchKilobytes) {
        ArchiveFile* file = files_[next_];
        const std::string relativeDirectory = FWFileGetDirectoryPart(file->GetPath());
        if (batch.empty() || relativeDirectory != lastDirectory) {
            if (directories == kBatchDirectories) {
                break;
            }
            ++directories;
            lastDirectory = relativeDirectory;
            // Opened (and made) here, in order, once for the directory's files in the batch.
            directory.reset();
            directoryError = nullptr;
            try {
                directory = ArchiveFile::OpenRestoreTarget(settings_.root, relativeDirectory);
            } catch (...) {
                directoryError = std::current_exception();
            }
        }
        Slot slot;
        ++next_;
        slot.result.file = file;
        slot.result.directory = directory;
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
    return batch;
}

void ArchiveRestoreWriter::Write(Slot& slot) {
    Result& result = slot.result;
    try {
        result.wrote =
            result.file->WriteRestore(result.directory->Get(), settings_.root, settings_.archiveDirectory,
                                      settings_.now, settings_.timeType, settings_.gmt, settings_.replace,
                                      settings_.skipEqual, settings_.keepTimeStamps, false, result.pending);
    } catch (...) {
        result.error = std::current_exception();
    }
    slot.done = true;
}

void ArchiveRestoreWriter::StartSync() {
    const std::string root = settings_.root;
    try {
        sync_ = std::async(std::launch::async, FWPlatformSyncFileSystem, root);
    } catch (const std::system_error&) {
        // No thread to spare: the sync runs when its result is asked for.
        sync_ = std::async(std::launch::deferred, FWPlatformSyncFileSystem, root);
    }
}

void ArchiveRestoreWriter::FinishSync() {
    // Where the sync failed every file is flushed on its own when it is named.
    const bool synced = sync_.valid() && sync_.get() == 0 && !FWFileNeedsPerFileFlush(settings_.root);
    for (Slot& slot : syncing_) {
        if (slot.done) {
            slot.result.synced = synced;
            ready_.push_back(std::move(slot.result));
        }
        // Else a cancel came first: never written.
    }
    syncing_.clear();
}
