// The worker threads of a backup pass: they write the new versions of the source files (copy or
// zip under the temporary name, or move an unchanged version's ValidThru) ahead of the run's own
// thread, which takes the results one by one in source order and does everything that is seen
// (notifications, log lines, counters, naming). Workers never publish, log or yield.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFile.h"
#include "FWTime.h"

class ArchiveBackupPool {
public:
    // One source file of the pass and the archived file that takes it.
    struct Job {
        ArchiveFile* archived = nullptr;
        ArchiveFile* scanned = nullptr;
    };
    struct Settings {
        std::string sourceDirectory;
        ArchiveFolder archive;
        FWTime runTime = 0;
        // The run before, which each new version records (ArchiveFile::WriteBackup).
        ArchivePreviousRun previousRun;
        bool gmt = false;
        bool strict = true;
        bool verify = false;
    };

    // Most threads a pass starts, whatever the machine has.
    static constexpr size_t MaxThreads = 32;
    // The threads a backup pass uses: VELSUM_THREADS when it holds a number from 1 on (capped
    // at MaxThreads), else one per core up to MaxThreads. 1 means the pass writes on the run's
    // own thread.
    static size_t ThreadCount();

    // Starts threads workers over jobs, which must outlive the pool and stay unchanged.
    ArchiveBackupPool(size_t threads, const std::vector<Job>& jobs, Settings settings);
    // Abandons every job that was not taken.
    ~ArchiveBackupPool();
    ArchiveBackupPool(const ArchiveBackupPool&) = delete;
    ArchiveBackupPool& operator=(const ArchiveBackupPool&) = delete;

    // The result of ArchiveFile::WriteBackup for the next job, which must be index: waits for it
    // (calling ArchiveYieldCallback meanwhile and once when it has it) and raises what the write
    // raised.
    bool Take(size_t index, ArchiveFile::PendingVersion& pending);
    // Stops the workers and undoes what they did for the jobs from index on: new files are
    // removed, moved ValidThrus moved back and directories they made removed when empty, so
    // that the archive is as the run's thread alone would have left it. Calls
    // ArchiveYieldCallback once per job undone.
    void Abandon(size_t index);

private:
    struct Slot {
        bool done = false;
        bool wrote = false;
        ArchiveFile::PendingVersion pending;
        std::exception_ptr error;
        // The version whose ValidThru the write may move, and its ValidThru before.
        const ArchiveFileVersion* matched = nullptr;
        FWDateTime oldValidThru;
        // The directory of a file's first version (relative to the archive folder) when it did
        // not exist before the write.
        std::string madeDirectory;
    };

    // The end of the jobs a worker claims from begin on; under the lock.
    size_t ClaimEnd(size_t begin) const;
    // Jobs a worker may claim now, and whether an idle worker should be woken for them; under
    // the lock.
    size_t Claimable() const;
    bool WorthWaking() const;
    void Work();
    void Write(size_t index, Slot& slot);
    void Undo(size_t index, Slot& slot, std::vector<std::string>& directories);
    Slot& SlotOf(size_t index) { return slots_[index % slots_.size()]; }

    const std::vector<Job>& jobs_;
    const Settings settings_;
    // As asked for: the workers read it while threads_ is still being filled.
    const size_t threadCount_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable resultReady_;
    size_t next_ = 0;               // the next job a worker starts
    size_t taken_ = 0;              // the next job the run's thread takes
    size_t waitingFor_ = SIZE_MAX;  // the job the run's thread waits for
    size_t idle_ = 0;               // workers waiting for jobs
    bool stopping_ = false;
    bool abandoned_ = false;
};
