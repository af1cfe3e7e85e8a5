#include "FWLogStream.h"

#include <utility>

#include "FWFileSystem.h"
#include "FWStream.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformStream.h"

FWLogStream FWGlobalLog;

namespace {

constexpr int64_t SecondsPerDay = 86400;
// The time stamp, a blank and the start of a prefix: enough to read the first line's date.
constexpr uint32_t FirstLineHeadLength = 22;
const char* const RotatedSuffix = "~";
// Two processes share the log; the lock lives in a file of its own beside it rather than on the
// log: the log is replaced at every rotation (a lock on it would guard the old file), and the
// GUI's reader must never find the log locked, which an open would take for a sharing violation.
const char* const ProcessLockSuffix = ".lock";

FWTime Now() {
    return FWTimeNowMs() / 1000;
}

FWTime StartOfDay(FWTime t) {
    return FWTimeFloorSeconds(t, SecondsPerDay, false);
}

const char* PrefixOf(FWNotificationSeverity severity) {
    switch (severity) {
        case FWNotificationSeverity::FatalError:
            return "FATAL ERROR: ";
        case FWNotificationSeverity::Error:
            return "ERROR: ";
        case FWNotificationSeverity::Warning:
            return "WARNING: ";
        case FWNotificationSeverity::Debug:
            return "DEBUG: ";
        case FWNotificationSeverity::Trace:
            return "TRACE: ";
        default:
            return "";
    }
}

// Holds the flock of the lock file for a scope. Without a lock file (it could not be created),
// the log still works for this process alone.
class ProcessLock {
public:
    explicit ProcessLock(const FWPlatformFd& lockFile) {
        if (lockFile.IsOpen() && FWPlatformLockExclusive(lockFile.Get()) == 0) {
            fd_ = lockFile.Get();
        }
    }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;
    ~ProcessLock() {
        if (fd_ >= 0) {
            FWPlatformUnlock(fd_);
        }
    }

private:
    int fd_ = -1;
};

}  // namespace

FWLogStream::~FWLogStream() = default;

std::string FWLogStream::GetPath() const {
    std::lock_guard<std::mutex> guard(lock_);
    return path_;
}

void FWLogStream::SetRotationHook(RotationHook hook) {
    std::lock_guard<std::mutex> guard(lock_);
    rotationHook_ = std::move(hook);
}

void FWLogStream::Open(const std::string& path, bool rotate) {
    std::lock_guard<std::mutex> guard(lock_);
    CloseFile();
    open_ = false;
    processLock_ = FWPlatformFd();
    path_ = path;
    lastTime_ = Now();
    if (path_.empty()) {
        return;
    }
    FWPlatformOpenFile(path_ + ProcessLockSuffix, FWPlatformOpenMode::Append, false, processLock_,
                       FWFileGetNewFileMode(path_));
    ProcessLock processLock(processLock_);
    if (NeedsRotationAtOpen(rotate)) {
        Rotate();
    }
    OpenFile();
    open_ = file_.IsOpen();
}

void FWLogStream::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    CloseFile();
    processLock_ = FWPlatformFd();
    open_ = false;
}

void FWLogStream::CloseFile() {
    file_ = FWPlatformFd();
}

bool FWLogStream::NeedsRotationAtOpen(bool rotate) {
    FWNotification status;
    FWFileStat stat;
    if (!FWFileGetStat(status, path_, stat, FWFileTimeType::Broken)) {
        size_ = -1;
        return true;
    }
    size_ = stat.size;
    if (!ReadStartDay() || startDay_ > lastTime_) {
        return true;
    }
    return rotate || LimitReached();
}

bool FWLogStream::ReadStartDay() {
    FWFile file(path_, FWFileMode::Read, true);
    std::string head;
    if (!file.Read(head, FirstLineHeadLength, -1)) {
        return false;
    }
    if (head.empty()) {
        // A log that another process has just begun: its first line is yet to come, today.
        startDay_ = StartOfDay(lastTime_);
        return true;
    }
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    startDay_ = StartOfDay(neutral.ParseDateTime(head, neutral.GetDateOrder(), false));
    return true;
}

bool FWLogStream::LimitReached() const {
    if (m_maxSize > 0 && size_ >= m_maxSize) {
        return true;
    }
    return m_maxDays > 0 && FWTimeDiffSeconds(startDay_, lastTime_, false) / SecondsPerDay >= m_maxDays;
}

void FWLogStream::Rotate() {
    if (rotationHook_) {
        rotationHook_(path_);
    }
    // A failed move leaves the old file in place and the log appends to it.
    FWNotification ignored;
    FWFileDelete(ignored, path_ + RotatedSuffix, true);
    FWFileRename(ignored, path_, path_ + RotatedSuffix);
    startDay_ = StartOfDay(lastTime_);
    size_ = 0;
}

void FWLogStream::OpenFile() {
    // Not a stdio stream: each line goes out in one write to a descriptor opened for appending,
    // so the lines of two processes never mix and none waits in a buffer.
    FWPlatformFd fd;
    // In the data folder the log is private: it names paths and mail addresses.
    if (FWPlatformOpenFile(path_, FWPlatformOpenMode::Append, false, fd, FWFileGetNewFileMode(path_)) == 0) {
        file_ = std::move(fd);
    }
}

void FWLogStream::FollowFile() {
    // The other process may have rotated the log (or someone removed it) since our last line:
    // continue in the file that the path names now, never in the moved one.
    bool same = true;
    if (FWPlatformIsSameFile(file_.Get(), path_, same) == 0 && !same) {
        CloseFile();
        OpenFile();
        if (file_.IsOpen() && !ReadStartDay()) {
            startDay_ = StartOfDay(lastTime_);
        }
    }
    // The size on disk, which counts the other process's lines too.
    FWPlatformFileStatus status;
    if (file_.IsOpen() && FWPlatformStatFd(file_.Get(), status) == 0) {
        size_ = status.size;
    }
}

std::string FWLogStream::FormatTimestamp() const {
    return FWStringConverter::Neutral().FormatDateTime(lastTime_, "%c", false);
}

std::string FWLogStream::FormatLine(const std::string& text, const std::string& prefix) const {
    std::string escaped = FWEscapeNonPrintable(FWToLF(text));
    if (!escaped.empty() && escaped.back() == '\n') {
        escaped.pop_back();
    }
    // A prefix is one line, whatever the name it holds.
    return FWPrefixLines(escaped, FormatTimestamp() + " " + FWEscapeControlChars(prefix)) + "\n";
}

void FWLogStream::AppendToTail(const std::string& line) {
    m_tailChanged = true;
    m_tail += line;
    const size_t limit = static_cast<size_t>(m_tailLimit);
    if (m_tail.size() <= 2 * limit) {
        return;
    }
    const size_t lineEnd = m_tail.find('\n', m_tail.size() - limit);
    m_tail.erase(0, lineEnd == std::string::npos ? m_tail.size() - limit : lineEnd + 1);
}

void FWLogStream::Write(const std::string& text, const std::string& prefix) {
    if (!open_ && m_tailLimit == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    lastTime_ = Now();
    const std::string line = FormatLine(text, prefix);
    if (file_.IsOpen()) {
        ProcessLock processLock(processLock_);
        FollowFile();
        if (file_.IsOpen() && LimitReached()) {
            CloseFile();
            Rotate();
            OpenFile();
        }
        if (file_.IsOpen()) {
            size_ += static_cast<int64_t>(line.size());
            FWPlatformWriteAll(file_.Get(), line.data(), line.size());
        }
        // Only a reopen that failed closes the log; a rotation in progress never shows as closed
        // to the writers that test this flag without the lock.
        open_ = file_.IsOpen();
    }
    if (m_tailLimit > 0) {
        AppendToTail(line);
    }
}

void FWLogStream::WriteNotification(const FWNotification& notification) {
    Write(notification.GetText(), PrefixOf(notification.GetSeverity()));
}

void FWLogStream::WriteText(const std::string& text) {
    Write(text, std::string());
}
