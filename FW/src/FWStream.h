// Byte streams: FWStream, and FWFile, a file on disk opened lazily in one fixed mode. Neither
// raises on an I/O failure: an operation returns false and leaves the failure in the stream's
// status notification, which the caller may read, log, publish or raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FWNotification.h"

// Opens a stdio stream on disk for the framework and the engine (files, zip versions). Every
// stream is opened close-on-exec, so no child process inherits it: inheritable is kept for the
// callers' sake only. Other opens may read, write and delete the file meanwhile, and a lock that
// another program holds on it refuses nothing (the archive's own files are never refused for
// one). Null on failure, with errno set to the reason.
FILE* FWFileOpen(const std::string& path, const std::string& mode, bool inheritable);
// The text of the current errno.
std::string FWFileErrnoText();

class FWStream {
public:
    FWStream() = default;
    virtual ~FWStream();

    // Appends up to count bytes, read from position (-1: where the stream stands), to out.
    virtual bool Read(std::string& out, uint32_t count, int64_t position) = 0;
    // To offset bytes from the start, or before the end.
    virtual bool Seek(int64_t offset, bool fromEnd) = 0;
    virtual int64_t Tell() = 0;
    virtual bool Write(const std::string& text) = 0;

    // The last failure; a stream without one has empty text, code 0 and severity Info.
    FWNotification GetStatus() const { return status_; }

protected:
    FWNotification status_;
};

enum class FWFileMode : int {
    Append = 0,  // "ab"
    Write = 1,   // "wb": truncated on open
    Read = 2,    // "rb"
};

// A count for FWFile::Read that reads to the end of the file, however long it is.
constexpr uint32_t FWFileReadToEnd = 0xFFFFFFFF;
// The largest file FWFile::ReadAll reads by default.
constexpr size_t FWFileReadAllLimit = 64 * 1024 * 1024;
// Reads, and copies between streams, go in chunks of this many bytes.
constexpr uint32_t FWFileChunkSize = 100000;

// Opens nothing until the first Read, Seek or Write; a failed open is tried again by the next
// operation. Read-mode files only read and seek, the others only write; a FIFO, socket or device
// is refused for reading ("not a regular file"), so no read ever waits for a writer. Data written is
// buffered: Close (or Flush) tells whether it reached the file. The destructor closes but cannot report.
class FWFile : public FWStream {
public:
    FWFile(const std::string& path, FWFileMode mode, bool inheritable);
    FWFile(const FWFile&) = delete;
    FWFile& operator=(const FWFile&) = delete;
    ~FWFile() override;

    // Ends at the end of the file or after count bytes; a read error is a failure, with what was
    // read before it appended to out.
    bool Read(std::string& out, uint32_t count, int64_t position) override;
    bool Seek(int64_t offset, bool fromEnd) override;
    // The current position; 0 when nothing is open.
    int64_t Tell() override;
    // Writes all bytes or fails; an empty text still opens (and so creates) the file.
    bool Write(const std::string& text) override;
    // Copies the source from where it stands to its end, chunk by chunk. The target is opened
    // (and in Write mode truncated) even when the source is empty.
    virtual bool WriteFrom(FWStream& source);

    // Closes the file and forgets it; a later operation opens it again (Write mode truncates
    // again). False when written data could not be flushed or the close failed: the data did
    // not reach the file.
    bool Close();
    // Hands buffered data to the system and, with toDisk, to the disk (for atomic saves).
    // True when nothing is open.
    bool Flush(bool toDisk);

    // Raises the status as the exception class of its code; never returns.
    [[noreturn]] void RaiseStatus(const std::string& file, int line) const;
    // The whole file from where it stands. A file of more than maxSize bytes fails with
    // FWESizeExceeded. Failures raise the status; without raise a missing file (nothing at all
    // at the path) reads as the empty text instead, with the open failure left in the status.
    std::string ReadAll(bool raise, size_t maxSize = FWFileReadAllLimit);
    // Writes and flushes the text, raising the status on failure, so a full disk shows here
    // rather than in a destructor that cannot report it.
    void WriteAll(const std::string& text);

    const std::string& GetPath() const { return path_; }
    FWFileMode GetMode() const { return mode_; }
    bool IsOpen() const { return file_ != nullptr; }

private:
    struct StreamCloser {
        void operator()(FILE* stream) const;
    };

    bool OpenForReading();
    // Read with a count that may pass 4 GiB; SIZE_MAX reads to the end.
    bool ReadBytes(std::string& out, size_t count);
    bool OpenForWriting();
    void SetWriteFailure(int error);

    bool inheritable_;
    FWFileMode mode_;
    std::unique_ptr<FILE, StreamCloser> file_;
    std::string path_;
};
