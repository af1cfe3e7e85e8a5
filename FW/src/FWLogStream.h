// The program log: every line appended with a time stamp and a prefix, written through at once,
// rotated to "<path>~" when it grows too large or too old, optionally mirrored into a tail in
// memory. The GUI program and the service append to the same file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "FWNotification.h"
#include "FWTime.h"
#include "platform/FWPlatformFile.h"

class FWLogStream {
public:
    FWLogStream() = default;
    FWLogStream(const FWLogStream&) = delete;
    FWLogStream& operator=(const FWLogStream&) = delete;
    virtual ~FWLogStream();

    // Closes an open file, then opens path for appending; rotates first when asked, when a limit
    // is reached, when the first line is dated in the future, or when the file does not exist
    // (which removes an old "~" copy). Never raises: a file that cannot be opened leaves the log
    // closed, and writes then go only to the tail.
    void Open(const std::string& path, bool rotate);
    void Close();
    bool IsOpen() const { return open_; }
    std::string GetPath() const;

    // One line per line of text, each with the time stamp and the prefix; bytes outside
    // 0x20-0x7E other than line ends are written as "<%2.2X>", the prefix's control characters
    // through FWEscapeControlChars. Never fails for the caller. A name comes into the text through
    // FWFormatLine: only the text's own line ends start lines.
    void Write(const std::string& text, const std::string& prefix);
    // The prefix follows the severity: "FATAL ERROR: ", "ERROR: ", "WARNING: ", "DEBUG: ",
    // "TRACE: ", none for Info, Event and others.
    void WriteNotification(const FWNotification& notification);
    void WriteText(const std::string& text);
    // The time of the latest Open or write in the neutral date-time form.
    std::string FormatTimestamp() const;

    // Test seam: called with the log's path at each rotation, under the lock that keeps other
    // writers out, before the old "~" copy is removed and the log moved onto it.
    using RotationHook = std::function<void(const std::string& path)>;
    void SetRotationHook(RotationHook hook);

    // Set directly by the programs from the profile. The log never reads m_detailed itself.
    bool m_detailed = false;
    // The latest lines while m_tailLimit > 0; cut back to about m_tailLimit bytes once it holds
    // twice as many. m_tailChanged is set by every write to it.
    std::string m_tail;
    int32_t m_tailLimit = 0;
    bool m_tailChanged = false;
    // Whole local days from the day of the first line; 0 or less means no limit.
    int32_t m_maxDays = 0;
    // Bytes; 0 or less means no limit.
    int64_t m_maxSize = 2147483647;

private:
    void CloseFile();
    bool NeedsRotationAtOpen(bool rotate);
    bool ReadStartDay();
    bool LimitReached() const;
    void Rotate();
    void OpenFile();
    void FollowFile();
    std::string FormatLine(const std::string& text, const std::string& prefix) const;
    void AppendToTail(const std::string& line);

    mutable std::mutex lock_;
    // Whether the log holds a file, for the test that Write makes without the lock.
    std::atomic<bool> open_{false};
    FWPlatformFd file_;
    // Held open while the log is; its flock keeps the other process out of rotations and writes.
    FWPlatformFd processLock_;
    std::string path_;
    int64_t size_ = 0;
    FWTime startDay_ = 0;
    std::atomic<FWTime> lastTime_{0};
    RotationHook rotationHook_;
};

// The process's one log.
extern FWLogStream FWGlobalLog;
