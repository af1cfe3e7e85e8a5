// The writes of a restore pass: the files' newest versions are written under temporaries of
// their own in batches, on worker threads, and one sync of the restore directory's file system
// puts a batch on the disk before its files may take their names (where that sync fails, each
// file is flushed on its own). The pass takes the files back in their order and names them, and
// does everything that is seen (notifications, questions, counters) on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "FWFileSystem.h"
#include "FWTime.h"
#include "platform/FWPlatformFile.h"

class ArchiveRestoreWriter {
public:
    struct Settings {
        std::string root;  // ends with a separator
        std::string archiveDirectory;
        FWTime now = 0;
        FWFileTimeType timeType = FWFileTimeType::Auto;
        bool gmt = false;
        bool replace = false;
        bool skipEqual = false;
        bool keepTimeStamps = false;
    };
    struct Result {
        ArchiveFile* file = nullptr;
        // What the write raised; null when the file waits for its name or was skipped.
        std::exception_ptr error;
        bool wrote = false;
        bool synced = false;
        ArchiveFile::PendingRestore pending;
        std::shared_ptr<FWPlatformFd> directory;
    };

    // threads: 1 writes on the caller's thread. The files must outlive the writer.
    ArchiveRestoreWriter(std::vector<ArchiveFile*> files, Settings settings, size_t threads);
    // Removes what was written and not named.
    ~ArchiveRestoreWriter();
    ArchiveRestoreWriter(const ArchiveRestoreWriter&) = delete;
    ArchiveRestoreWriter& operator=(const ArchiveRestoreWriter&) = delete;

    // The next file in order once its batch was written and synced; false when every file was
    // handed out, or after a cancel (the files not handed out are then not written, or removed).
    bool Next(Result& result);
    // Puts a file that Next handed out in its place; raises what naming it raised, when the
    // file is gone again.
    static void Name(Result& result);
    // Removes what a file that Next handed out left, instead of naming it.
    static void Discard(Result& result);

private:
    struct Slot {
        Result result;
        bool done = false;
    };

    // The next batch from next_ on: its directories opened here, its files written on the threads.
    std::vector<Slot> WriteBatch();
    void Write(Slot& slot);
    void StartSync();
    // Hands the syncing batch's files to the pass once the sync has ended.
    void FinishSync();

    const std::vector<ArchiveFile*> files_;
    const Settings settings_;
    const size_t threads_;
    size_t next_ = 0;
    std::vector<Slot> syncing_;
    std::future<int> sync_;
    std::deque<Result> ready_;
};
