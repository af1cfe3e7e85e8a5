// The writes of a restore pass: the files' newest versions are written as files of their own
// in batches, on worker threads, and one sync of the restore directory's file system puts a
// batch on the disk before its files may take their names (where that sync fails, each file is
// flushed on its own). The pass takes the files back in their order and names them, and does
// everything that is seen (notifications, questions, counters) on its own thread. The restore
// directory is opened once, by the first batch, beside the archive folder the caller opened and
// checked; everything below them is reached from their descriptors. On a disk without room the
// files of a batch that were written are handed out first, so that naming them frees the files
// they replace; the rest follow one by one, each written, flushed and named before the next.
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
#include "ArchiveFolder.h"
#include "FWFileSystem.h"
#include "FWTime.h"
#include "platform/FWPlatformFile.h"

class ArchiveRestoreWriter {
public:
    struct Settings {
        std::string root;  // ends with a separator
        // Opened and checked by the caller; its path ends with a separator.
        ArchiveFolder archive;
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
        ArchiveFile::RestoreTarget target;
    };

    // threads: 1 writes on the caller's thread. The files must outlive the writer.
    ArchiveRestoreWriter(std::vector<ArchiveFile*> files, Settings settings, size_t threads);
    // Removes what was written and not named, calling ArchiveYieldCallback for each file.
    ~ArchiveRestoreWriter();
    ArchiveRestoreWriter(const ArchiveRestoreWriter&) = delete;
    ArchiveRestoreWriter& operator=(const ArchiveRestoreWriter&) = delete;

    // The next file once its batch was written and synced; false when every file was handed
    // out, or after a cancel (the files not handed out are then not written, or removed). The
    // caller names or discards each file before it asks for the next.
    bool Next(Result& result);
    // Puts a file that Next handed out in its place; raises what naming it raised, when the
    // file is gone again.
    static void Name(Result& result);
    // Removes what a file that Next handed out left, instead of naming it.
    static void Discard(Result& result);
    // The restore and archive directories as this writer reaches them.
    const ArchiveFile::RestoreFolders& GetFolders();
    // The files left unwritten as the restore directory could not be opened or made (its
    // rootFailure says why): the first file that needed it and all after it, none handed out.
    size_t GetRefusedFiles() const { return refusedFiles_; }

    // Called before each batch is written; a seam for tests, null otherwise.
    static void (*BeforeBatch)();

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
    // Hands the batch's files to the pass; those that found no room wait to be written again.
    void FinishBatch(bool synced);
    // Writes the first file that found no room once more, on its own.
    void WriteAgain();

    const std::vector<ArchiveFile*> files_;
    const Settings settings_;
    const size_t threads_;
    // Files in a batch: the files of two batches and their directories stay open at once.
    const size_t batchFiles_;
    std::unique_ptr<ArchiveFile::RestoreFolders> folders_;
    size_t next_ = 0;
    size_t refusedFiles_ = 0;
    // Set once a file found no room: from then on one file at a time.
    bool oneByOne_ = false;
    std::vector<Slot> syncing_;
    std::future<int> sync_;
    std::deque<Result> ready_;
    std::deque<Result> noRoom_;
};
