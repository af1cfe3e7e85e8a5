/*
 * Reads and writes files on disk through stdio streams that FWFile opens only when first needed,
 * in the one mode fixed at construction. A failed operation returns false and stores its message
 * in the inherited status notification, which RaiseStatus turns into an exception. Read and Seek
 * share OpenForReading, while Write and WriteFrom share OpenForWriting, so each call first opens
 * the file if it is not open yet. ReadAll and WriteAll wrap these calls and raise on failure
 * instead of returning false.
 */
#include "FWStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformStream.h"

namespace {

const char* const ReadWord = "read";
const char* const SeekWord = "seek";
const char* const WriteWord = "write";
const char* const CloseWord = "close";
// Why a FIFO, socket or device is not read: a read of one could wait for ever.
const char* const NotRegularFileText = "not a regular file";

}  // namespace

// The inheritable flag is not passed on; false always goes to the platform open. The platform's
// error is copied into errno so that callers such as OpenForWriting can word it with
// FWFileErrnoText.
FILE* FWFileOpen(const std::string& path, const std::string& mode, bool /*inheritable*/) {
    int error = 0;
    FILE* stream = FWPlatformOpenSharedStream(FWFileLongPath(path), mode, false, error);
    if (stream == nullptr) {
        errno = error;
    }
    return stream;
}

std::string FWFileErrnoText() {
    return FWGetErrnoText(errno);
}

FWStream::~FWStream() = default;

// This is the unique_ptr deleter. Close releases the pointer before closing, so the deleter never
// closes a stream a second time, and Close still gets the close result to report.
void FWFile::StreamCloser::operator()(FILE* stream) const {
    FWPlatformCloseStream(stream);
}

FWFile::FWFile(const std::string& path, FWFileMode mode, bool inheritable)
    : inheritable_(inheritable), mode_(mode), path_(path) {}

// The bool from Close is dropped here, so a write error that shows up only when the buffer is
// flushed goes unreported.
FWFile::~FWFile() {
    Close();
}

bool FWFile::OpenForReading() {
    // An open stream is kept as it is, so consecutive Reads go on from where the last one stopped.
    if (file_ != nullptr) {
        return true;
    }
    // Files are read whole (settings, rules, statistics, logs): never wait on a FIFO or device.
    int error = 0;
    file_.reset(FWPlatformOpenReadStream(FWFileLongPath(path_), error));
    if (file_ == nullptr) {
        status_ =
            FWMessageCantOpen(path_, ReadWord, error == EINVAL ? NotRegularFileText : FWGetErrnoText(error));
        return false;
    }
    return true;
}

bool FWFile::OpenForWriting() {
    if (file_ != nullptr) {
        return true;
    }
    // Write mode truncates on every open, including a reopen after Close. Append mode writes at
    // the end.
    file_.reset(FWFileOpen(path_, mode_ == FWFileMode::Write ? "wb" : "ab", inheritable_));
    if (file_ == nullptr) {
        status_ = FWMessageCantOpen(path_, WriteWord, FWFileErrnoText());
        return false;
    }
    return true;
}

void FWFile::SetWriteFailure(int error) {
    status_ = FWMessageOperationFailed(WriteWord, FWGetErrnoText(error));
}

bool FWFile::Read(std::string& out, uint32_t count, int64_t position) {
    // A file with no path and no open stream has nothing to open.
    if (mode_ != FWFileMode::Read || (path_.empty() && file_ == nullptr)) {
        status_ = FWMessageOperationNotAvailable(ReadWord);
        return false;
    }
    if (!OpenForReading()) {
        return false;
    }
    if (position != -1 && !Seek(position, false)) {
        return false;
    }
    // FWFileReadToEnd becomes SIZE_MAX, so ReadBytes loops until fread comes up short. Any other
    // count is below 4 GiB.
    return ReadBytes(out, count == FWFileReadToEnd ? SIZE_MAX : count);
}

bool FWFile::ReadBytes(std::string& out, size_t count) {
    // The end-of-file mark is sticky: without this, a file that has grown since would read as ended.
    std::clearerr(file_.get());
    std::vector<char> buffer;
    size_t total = 0;
    while (total < count) {
        // The read goes in chunks. For example, a count of 250000 reads 100000, then 100000, then
        // 50000 bytes, and the buffer is only resized up to the chunk size.
        const size_t wanted = std::min<size_t>(count - total, FWFileChunkSize);
        if (buffer.size() < wanted) {
            buffer.resize(wanted);
        }
        const size_t got = std::fread(buffer.data(), 1, wanted, file_.get());
        out.append(buffer.data(), got);
        total += got;
        // A short read with no stream error is the end of the file. It counts as success, with
        // every byte read so far appended to out.
        if (got < wanted) {
            if (std::ferror(file_.get()) != 0) {
                // A shorter text would pass for the whole file; a save could then drop the rest.
                status_ = FWMessageOperationFailed(ReadWord, FWFileErrnoText());
                return false;
            }
            break;
        }
    }
    return true;
}

bool FWFile::Seek(int64_t offset, bool fromEnd) {
    if (mode_ != FWFileMode::Read || path_.empty()) {
        status_ = FWMessageOperationNotAvailable(SeekWord);
        return false;
    }
    if (!OpenForReading()) {
        return false;
    }
    bool moved = true;
    // With fromEnd the offset is negated, so Seek(10, true) stands 10 bytes before the end.
    // Without it, fseeko is called only when the position differs.
    if (fromEnd) {
        moved = fseeko(file_.get(), static_cast<off_t>(-offset), SEEK_END) == 0;
    } else if (ftello(file_.get()) != offset) {
        moved = fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
    }
    if (!moved) {
        status_ = FWMessageSizeExceeded(path_);
        return false;
    }
    return true;
}

int64_t FWFile::Tell() {
    if (file_ == nullptr) {
        return 0;
    }
    const off_t position = ftello(file_.get());
    // A failed ftello reads as position 0.
    return position < 0 ? 0 : static_cast<int64_t>(position);
}

bool FWFile::Write(const std::string& text) {
    if (mode_ == FWFileMode::Read || (path_.empty() && file_ == nullptr)) {
        status_ = FWMessageOperationNotAvailable(WriteWord);
        return false;
    }
    if (!OpenForWriting()) {
        return false;
    }
    // A short fwrite fails the whole call; the errno it left is worded as a write failure.
    if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) {
        SetWriteFailure(errno);
        return false;
    }
    return true;
}

bool FWFile::WriteFrom(FWStream& source) {
    std::string buffer;
    for (;;) {
        buffer.clear();
        // A position of -1 continues the source from where it stands. The source's failure becomes
        // this file's status.
        if (!source.Read(buffer, FWFileChunkSize, -1)) {
            status_ = source.GetStatus();
            return false;
        }
        if (!Write(buffer)) {
            return false;
        }
        // The end of the source shows as an empty chunk. That chunk has already passed through
        // Write above, so the target is opened before the loop ends.
        if (buffer.empty()) {
            return true;
        }
    }
}

bool FWFile::Close() {
    if (file_ == nullptr) {
        return true;
    }
    // file_ is null from here on, even when the close fails, so the next operation reopens the
    // file.
    const int error = FWPlatformCloseStream(file_.release());
    if (error == 0) {
        return true;
    }
    // In the write modes a failed close means buffered data was lost, so it is reported as a write
    // failure.
    if (mode_ == FWFileMode::Read) {
        status_ = FWMessageOperationFailed(CloseWord, FWGetErrnoText(error));
    } else {
        SetWriteFailure(error);
    }
    return false;
}

bool FWFile::Flush(bool toDisk) {
    // Read-mode streams hold no written data to hand on.
    if (file_ == nullptr || mode_ == FWFileMode::Read) {
        return true;
    }
    int error = 0;
    if (toDisk) {
        error = FWPlatformSyncStream(file_.get());
    } else if (std::fflush(file_.get()) != 0) {
        error = errno;
    }
    if (error != 0) {
        SetWriteFailure(error);
        return false;
    }
    return true;
}

void FWFile::RaiseStatus(const std::string& file, int line) const {
    FWRaise(file, line, status_);
}

std::string FWFile::ReadAll(bool raise, size_t maxSize) {
    std::string text;
    // A count of nothing only opens the file.
    if (!Read(text, 0, -1)) {
        // Only a missing file may pass: a dangling link is no missing file.
        FWPlatformFileStatus status;
        // Only a stat result of ENOENT for a Read-mode file with a path counts as missing. Any
        // other failure raises even without raise.
        const bool missing = mode_ == FWFileMode::Read && !path_.empty() &&
                             FWPlatformStat(FWFileLongPath(path_), false, status) == ENOENT;
        if (raise || !missing) {
            RaiseStatus(__FILE__, __LINE__);
        }
        return text;
    }
    // One byte more than allowed tells an oversized file from one of exactly maxSize bytes.
    if (!ReadBytes(text, maxSize == SIZE_MAX ? maxSize : maxSize + 1)) {
        RaiseStatus(__FILE__, __LINE__);
    }
    // RaiseStatus never returns, so the text is returned only when it fits.
    if (text.size() > maxSize) {
        status_ = FWMessageSizeExceeded(path_);
        RaiseStatus(__FILE__, __LINE__);
    }
    return text;
}

void FWFile::WriteAll(const std::string& text) {
    // Flush runs only after a successful Write. It pushes the stdio buffer to the system now, so
    // that a write error surfaces here.
    if (!Write(text) || !Flush(false)) {
        RaiseStatus(__FILE__, __LINE__);
    }
}
