#include "ArchiveBackupPool.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "ArchiveGlobals.h"
#include "ArchiveMadeDirectories.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "platform/FWPlatformSystem.h"

namespace {

const char* const kThreadsVariable = "VELSUM_THREADS";
// Jobs a worker may run ahead of the run's thread, per thread: bounds the files waiting under
// their temporary names and the memory their results hold.
constexpr size_t kJobsAheadPerThread = 1024;
// What a worker claims at once: a file to rename costs 1, a file to copy kCopyCost more and 1
// per kKilobytesPerCost of its size.
constexpr int64_t kChunkCost = 1024;
constexpr int64_t kCopyCost = 3;
constexpr int64_t kKilobytesPerCost = 16;
// How often the run's thread calls the yield callback while it waits for a result.
constexpr auto kYieldInterval = std::chrono::milliseconds(50);
// Free places ahead of the run's thread worth waking an idle worker for: one wake per this
// many results taken, not one per result (a worker woken for one job claims one job).
constexpr size_t kWakeJobs = 256;

}  // namespace

size_t ArchiveBackupPool::ThreadCount() {
    const std::string text = FWPlatformGetEnvironment(kThreadsVariable);
    // Digits only: strtoul would take "-2" as a huge number.
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str(), &end, 10);
        if (*end == '\0' && value >= 1) {
            return std::min<size_t>(value, MaxThreads);
        }
    }
    const size_t cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 1, MaxThreads);
}

ArchiveBackupPool::ArchiveBackupPool(size_t threads, const std::vector<Job>& jobs, Settings settings)
    : jobs_(jobs),
      settings_(std::move(settings)),
      threadCount_(std::max<size_t>(threads, 1)),
      slots_(threadCount_ * kJobsAheadPerThread) {
    try {
        for (size_t i = 0; i < threads; ++i) {
            threads_.emplace_back(&ArchiveBackupPool::Work, this);
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for still do the work; with none the run's thread waits in
        // vain, so one is required.
        if (threads_.empty()) {
            throw;
        }
    }
}

ArchiveBackupPool::~ArchiveBackupPool() {
    Abandon(taken_);
}

size_t ArchiveBackupPool::ClaimEnd(size_t begin) const {
    // A run of jobs in one directory, worth about kChunkCost: the workers rename and create in
    // different directories at a time (a directory takes one change at a time), and take the
    // lock once per run rather than once per job.
    const size_t limit =
        std::min({jobs_.size(), taken_ + slots_.size(), begin + slots_.size() / threadCount_});
    const std::string first = jobs_[begin].scanned->GetPath();
    const size_t directoryLength = first.rfind('/') + 1;  // 0 without a directory
    int64_t cost = 0;
    size_t end = begin;
    while (end < limit && cost < kChunkCost) {
        const ArchiveFile& scanned = *jobs_[end].scanned;
        const std::string path = scanned.GetPath();
        if (end > begin && (path.size() <= directoryLength ||
                            path.compare(0, directoryLength, first, 0, directoryLength) != 0 ||
                            path.find('/', directoryLength) != std::string::npos)) {
            break;
        }
        cost += 1;
        if (!scanned.GetFileVersions().empty()) {
            const FWDateTime timeStamp = scanned.GetFileVersions().front()->GetTimeStamp();
            if (jobs_[end].archived->GetNewestVersionOf(timeStamp) == nullptr) {
                // A copy costs by its size.
                cost +=
                    kCopyCost + scanned.GetFileVersions().front()->GetSize().ValueOr(0) / kKilobytesPerCost;
            }
        }
        ++end;
    }
    return end;
}

size_t ArchiveBackupPool::Claimable() const {
    const size_t limit = std::min(jobs_.size(), taken_ + slots_.size());
    return next_ < limit ? limit - next_ : 0;
}

bool ArchiveBackupPool::WorthWaking() const {
    // Enough for a claim, or all that is left; and always when the run's thread waits for a job
    // that no worker has claimed.
    const size_t claimable = Claimable();
    return idle_ > 0 && claimable > 0 &&
           (claimable >= std::min(kWakeJobs, jobs_.size() - next_) || next_ <= taken_);
}

void ArchiveBackupPool::Work() {
    ArchiveOnWorkerThread = true;
    for (;;) {
        size_t begin = 0;
        size_t end = 0;
        bool wakeAnother = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_;
            workReady_.wait(lock, [this] { return stopping_ || Claimable() > 0; });
            --idle_;
            if (stopping_) {
                return;
            }
            begin = next_;
            end = ClaimEnd(begin);
            next_ = end;
            // One wake at a time: a woken worker passes on what it leaves.
            wakeAnother = WorthWaking();
        }
        if (wakeAnother) {
            workReady_.notify_one();
        }
        for (size_t index = begin; index < end; ++index) {
            Slot& slot = SlotOf(index);
            Write(index, slot);
            const std::lock_guard<std::mutex> lock(mutex_);
            slot.done = true;
            if (waitingFor_ == index) {
                resultReady_.notify_one();
            }
            if (stopping_) {
                return;  // the jobs claimed after this one were not started
            }
        }
    }
}

void ArchiveBackupPool::Write(size_t index, Slot& slot) {
    const Job& job = jobs_[index];
    ArchiveFile& archived = *job.archived;
    ArchiveFile& scanned = *job.scanned;
    slot.wrote = false;
    slot.pending = ArchiveFile::PendingVersion();
    slot.error = nullptr;
    slot.matched = nullptr;
    slot.oldValidThru = FWDateTime();
    slot.madeDirectory.clear();
    try {
        // What the write may change besides its own file, found as the write finds it.
        if (archived.GetFileVersions().empty()) {
            const std::string directory = FWFileGetDirectoryPart(scanned.GetPath());
            FWPlatformFd existing;
            if (!ArchiveMadeDirectories::Known(settings_.archive, directory) &&
                settings_.archive.OpenDirectory(directory, existing) == ENOENT) {
                slot.madeDirectory = directory;
            }
        } else if (!scanned.GetFileVersions().empty()) {
            slot.matched = archived.GetNewestVersionOf(scanned.GetFileVersions().front()->GetTimeStamp());
            if (slot.matched != nullptr) {
                slot.oldValidThru = slot.matched->GetValidThru();
            }
        }
        slot.wrote = archived.WriteBackup(settings_.sourceDirectory, settings_.archive, scanned,
                                          settings_.runTime, settings_.gmt, settings_.strict,
                                          settings_.verify, slot.pending, settings_.previousRun);
    } catch (...) {
        slot.error = std::current_exception();
    }
}

bool ArchiveBackupPool::Take(size_t index, ArchiveFile::PendingVersion& pending) {
    FW_CHECK(index == taken_ && index < jobs_.size() && !abandoned_);
    Slot& slot = SlotOf(index);
    std::exception_ptr error;
    bool wrote = false;
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitingFor_ = index;
        if (!slot.done && WorthWaking()) {
            workReady_.notify_one();
        }
        while (!slot.done) {
            if (!resultReady_.wait_for(lock, kYieldInterval, [&slot] { return slot.done; }) &&
                ArchiveYieldCallback != nullptr) {
                lock.unlock();
                ArchiveYieldCallback();
                lock.lock();
            }
        }
        // Moved out before the slot is given back to the workers.
        error = std::move(slot.error);
        slot.error = nullptr;
        pending = std::move(slot.pending);
        wrote = slot.wrote;
        slot.done = false;
        ++taken_;
        waitingFor_ = SIZE_MAX;
        wake = WorthWaking();
    }
    if (wake) {
        workReady_.notify_one();
    }
    // Once per file on this thread, as the copy of a file on this thread calls it at least once.
    if (ArchiveYieldCallback != nullptr) {
        ArchiveYieldCallback();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return wrote;
}

void ArchiveBackupPool::Abandon(size_t index) {
    if (abandoned_) {
        return;
    }
    abandoned_ = true;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    std::vector<std::string> directories;
    for (size_t i = std::max(index, taken_); i < next_; ++i) {
        Undo(i, SlotOf(i), directories);
        // After a cancel thousands of files may wait here: the window keeps answering meanwhile,
        // as it does while the pass writes them.
        if (ArchiveYieldCallback != nullptr) {
            ArchiveYieldCallback();
        }
    }
    // Deepest first; a directory that holds anything stays, and so do its parents. Each is
    // removed by name in its parent, reached from the archive folder without following a link.
    std::sort(directories.begin(), directories.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& made : directories) {
        for (std::string directory = FWFileRemoveSeparator(made); !directory.empty();
             directory = FWFileRemoveSeparator(FWFileGetDirectoryPart(directory))) {
            FWPlatformFd parent;
            if (settings_.archive.OpenDirectory(FWFileGetDirectoryPart(directory), parent) != 0 ||
                FWPlatformUnlinkAt(parent.Get(), FWFileGetNamePart(directory), true) != 0) {
                break;
            }
        }
    }
}

void ArchiveBackupPool::Undo(size_t index, Slot& slot, std::vector<std::string>& directories) {
    if (!slot.done) {
        return;
    }
    slot.done = false;
    if (!slot.madeDirectory.empty()) {
        directories.push_back(slot.madeDirectory);
    }
    const ArchiveFileVersion* matched = slot.matched;
    const bool moved = matched != nullptr && matched->GetValidThru() != slot.oldValidThru;
    if (slot.wrote) {
        ArchiveFile::DiscardBackup(settings_.archive, slot.pending);
    } else if (moved && !slot.oldValidThru.IsNull()) {
        try {
            jobs_[index].archived->UpdateValidThru(settings_.archive, *matched, slot.oldValidThru.GetValue(),
                                                   settings_.gmt);
        } catch (const FWException&) {
            // The version keeps the later ValidThru under its later name: still a true record.
        }
    }
    slot.pending = ArchiveFile::PendingVersion();
    slot.error = nullptr;
}
