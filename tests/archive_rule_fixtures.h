// Fixtures for the tests of an archive's rule file and scans: the schema, a subscriber that
// records what a rule publishes, the program log captured in memory or written to a file, the task
// report captured in memory, and a child process for cases that need other rights or limits than
// the test runner's.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveReflection.h"
#include "FWDirectory.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWLogStream.h"
#include "FWNotification.h"
#include "fw_temp_tree.h"

class ArchiveSchemaEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ArchiveRegisterClasses(); }
};

// Every notification a publisher delivers, in order.
class NotificationRecorder : public FWSubscriber {
public:
    struct Received {
        int code;
        std::string text;
        FWNotificationSeverity severity;
    };

    void Notify(const FWNotification& notification, FWPublisher*) override {
        received.push_back({notification.GetCode(), notification.GetText(), notification.GetSeverity()});
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Received& item : received) {
            codes.push_back(item.code);
        }
        return codes;
    }

    std::vector<Received> received;
};

// The text of a log or report line without its leading time stamp ("%m/%d/%y %H:%M:%S ").
inline std::string WithoutTimestamp(const std::string& line) {
    const size_t dateEnd = line.find(' ');
    const size_t timeEnd = dateEnd == std::string::npos ? std::string::npos : line.find(' ', dateEnd + 1);
    return timeEnd == std::string::npos ? line : line.substr(timeEnd + 1);
}

// The lines of a text, each without its time stamp.
inline std::vector<std::string> LinesWithoutTimestamps(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(WithoutTimestamp(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// Keeps what the program log receives in its memory tail for the scope (the log has no file in
// the tests), so that lines can be compared exactly.
class LogCapture {
public:
    LogCapture() {
        FWGlobalLog.m_tail.clear();
        FWGlobalLog.m_tailLimit = kTailLimit;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() {
        FWGlobalLog.m_tailLimit = 0;
        FWGlobalLog.m_tail.clear();
    }
    std::vector<std::string> Lines() const { return LinesWithoutTimestamps(FWGlobalLog.m_tail); }

private:
    static constexpr int32_t kTailLimit = 1000000;
};

// The program log written to a file of its own for the scope, as the programs write it.
class LogFile {
public:
    LogFile() { FWGlobalLog.Open(tree_.Path(kName), false); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() { FWGlobalLog.Close(); }
    // The file's lines, each without its time stamp.
    std::vector<std::string> Lines() const { return LinesWithoutTimestamps(tree_.Read(kName)); }

private:
    static constexpr const char* kName = "Velsum.log";
    TempTree tree_;
};

// Collects a task report for the scope.
class ReportCapture {
public:
    ReportCapture() {
        ArchiveRunReport.clear();
        ArchiveRunReportActive = true;
    }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;
    ~ReportCapture() {
        ArchiveRunReportActive = false;
        ArchiveRunReport.clear();
    }
    std::vector<std::string> Lines() const { return LinesWithoutTimestamps(ArchiveRunReport); }
};

// Makes every volume read as the given time type for the scope.
class ScopedVolumeTimeType {
public:
    explicit ScopedVolumeTimeType(FWFileTimeType type) { FWFileSetVolumeTimeTypeOverride(type); }
    ScopedVolumeTimeType(const ScopedVolumeTimeType&) = delete;
    ScopedVolumeTimeType& operator=(const ScopedVolumeTimeType&) = delete;
    ~ScopedVolumeTimeType() { FWFileSetVolumeTimeTypeOverride(FWFileTimeType::Auto); }
};

// Runs body in a forked child and hands back the text it returns. With asNobody a child of
// root first becomes the user nobody, so that permissions apply to it as they do to a user
// (a child of any other user keeps its rights: they are limited already). The child never
// returns into the test runner; a failure to drop the rights comes back as kChildCannotDrop.
inline const char* const kChildCannotDrop = "child could not drop its rights";

inline std::string RunInChild(bool asNobody, const std::function<std::string()>& body) {
    // Bounded below the test's own time-out: a child that hangs comes back as "timed out".
    constexpr unsigned kChildSeconds = 100;
    return ResultWithin(kChildSeconds, [asNobody, &body]() -> std::string {
        if (asNobody && ::geteuid() == 0) {
            const struct passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0) {
                return kChildCannotDrop;
            }
        }
        return body();
    });
}

// "read" when nobody may open the file for reading, else why not.
inline std::string ReadByNobody(const std::string& path) {
    return RunInChild(true, [&]() -> std::string {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return FWGetErrnoText(errno);
        }
        ::close(fd);
        return "read";
    });
}
