// Fixtures for the tests of an archive's passes and runs: a source and an archive directory in
// temporary trees, a current profile, and the engine's globals reset around every test.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleProxy.h"
#include "FWLogStream.h"
#include "archive_rule_fixtures.h"
#include "fw_temp_tree.h"

// Every file below the root, as sorted relative paths; bounded by the tree's size.
inline std::vector<std::string> FilesBelow(const std::string& root) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) {
            files.push_back(std::filesystem::relative(it->path(), root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline bool DirectoryExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The relative name of a version file as the writer gives it.
inline std::string VersionName(const std::string& path, FWTime timeStamp, FWTime validThru) {
    ArchiveFile file;
    file.SetPath(path);
    ArchiveFileVersion version;
    version.SetTimeStamp(timeStamp);
    version.SetValidThru(validThru);
    version.SetZipped(false);
    return file.GetVersionPath(std::string(), version, true);
}

// The rule's record of the archived file at path; null when it has none.
inline const ArchiveFile* TargetFileAt(const ArchiveRule& rule, const std::string& path) {
    for (const auto& file : rule.GetTargetFiles()) {
        if (file->GetPath() == path) {
            return file.get();
        }
    }
    return nullptr;
}

// Sets VELSUM_THREADS for the scope and restores what was there.
class ScopedThreads : public ScopedVariable {
public:
    explicit ScopedThreads(const std::string& value) : ScopedVariable("VELSUM_THREADS", value) {}
};

// Sets the cancel flag when the rule announces progress on the file.
class CancelAtFile : public FWSubscriber {
public:
    explicit CancelAtFile(std::string path) : path_(std::move(path)) {}
    void Notify(const FWNotification& notification, FWPublisher*) override {
        if (notification.GetCode() == 3005 && notification.GetText() == path_) {
            ArchiveCancelFlag = true;
        }
        // Anything but progress (codes from 3000) would be an error for the progress box to ask about.
        if (notification.GetCode() < 3000) {
            errors.push_back(notification.GetText());
        }
    }

    std::vector<std::string> errors;

private:
    std::string path_;
};

// A run of the archive as a task starts it: its status and how many files it archived, as
// "Success, archived 3 file(s)".
inline std::string RunSummary(const std::string& archive) {
    ArchiveRule rule;
    rule.SetTargetDirectory(archive);
    LogCapture log;
    rule.Execute();
    const std::string summary = "backup summary: ";
    std::string archived = "no summary";
    for (const std::string& line : log.Lines()) {
        const size_t at = line.find(summary);
        if (at != std::string::npos) {
            archived = line.substr(at + summary.size(), line.find(" (total") - at - summary.size());
        }
    }
    const bool succeeded = rule.GetStatus().ValueOr(ArchiveRuleStatus::Unknown) == ArchiveRuleStatus::Success;
    return (succeeded ? "Success, " : "not Success, ") + archived;
}

// The ValidThru of the newest version of every file: the time of the last run that found it.
inline int64_t LastRunOf(const ArchiveRule::FileList& files) {
    int64_t last = 0;
    for (const auto& file : files) {
        last = std::max(last, file->GetNewestVersion()->GetValidThru().ValueOr(0));
    }
    return last;
}

// Waits, a bounded while, until the clock is in a later two-second slot than the run at last:
// two runs of one slot name their versions alike.
inline void WaitForTheSlotAfter(int64_t last) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::time(nullptr) / 2 <= last / 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The tick of a file time as the version rule reads it from its digits: a time without a
// fraction may be cut to whole or even seconds, else the largest power of ten that divides it.
inline int64_t TickOf(const struct timespec& time) {
    constexpr int64_t Second = 1000000000;
    if (time.tv_nsec == 0) {
        return time.tv_sec % 2 == 0 ? 2 * Second : Second;
    }
    int64_t tick = 1;
    while (tick < Second / 10 && time.tv_nsec % (tick * 10) == 0) {
        tick *= 10;
    }
    return tick;
}

// A source and an archive tree, a profile that the engine reads, and globals as a run finds them.
class RunTrees {
public:
    RunTrees() {
        ArchiveCurrentProfile = &profile;
        ArchiveCancelFlag = false;
        ArchiveRunCounters.Clear();
        FWGlobalLog.m_detailed = false;
    }
    RunTrees(const RunTrees&) = delete;
    RunTrees& operator=(const RunTrees&) = delete;
    ~RunTrees() {
        ArchiveCurrentProfile = nullptr;
        ArchiveCancelFlag = false;
        ArchiveRunCounters.Clear();
        FWGlobalLog.m_detailed = false;
    }

    // The archive's settings as a user leaves them: no smart thinning, GMT version names.
    void Configure(ArchiveRule& rule) const {
        rule.SetName("Docs");
        rule.SetSourceDirectory(source.Root());
        rule.SetTargetDirectory(archive.Root());
        rule.SetTargetTimeType(FWFileTimeType::GMT);
        rule.SetSmart(false);
        rule.SetLogPrefix("(Docs) ");
    }

    // The backup pass of a run at that time, over the scans it begins with.
    bool BackupPass(ArchiveRule& rule, FWTime runTime) const {
        Configure(rule);
        rule.SetTimeStamp(runTime);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        return rule.Backup();
    }

    TempTree source;
    TempTree archive;
    ArchiveProfile profile;
};

// A fresh rule for the archive, as a task's entry hands it to a run.
struct FreshRun {
    explicit FreshRun(const RunTrees& trees) {
        rule.SetTargetDirectory(trees.archive.Root());
        recorder.SubscribeTo(&rule);
    }
    ArchiveRule rule;
    NotificationRecorder recorder;
};

// One archive on disk: a source tree with the file a.txt and an archive directory with its rule
// file (the archive's name, GMT version names, no smart thinning).
struct ArchiveOnDisk {
    explicit ArchiveOnDisk(const std::string& archiveName, const std::string& content = "alpha")
        : name(archiveName) {
        source.WriteFile("a.txt", content);
        ArchiveRule rule;
        rule.SetName(name);
        rule.SetSourceDirectory(source.Root());
        rule.SetTargetDirectory(archive.Root());
        rule.SetTargetTimeType(FWFileTimeType::GMT);
        rule.SetSmart(false);
        rule.SaveRuleFile(false);
    }
    // An entry that names the archive and has never run.
    std::unique_ptr<ArchiveRuleProxy> Entry() const {
        auto entry = std::make_unique<ArchiveRuleProxy>();
        entry->SetTargetDirectory(archive.Root());
        return entry;
    }
    // The archive's runs fail from now on: its source is gone.
    void RemoveSource() { std::filesystem::remove_all(source.Root()); }
    // The archive's files that end like versions (plain or zipped), and the writer's temporary
    // files.
    std::vector<std::string> Versions() const {
        std::vector<std::string> files = FilesEndingWith(ArchiveFileVersion::PlainExtension);
        for (const std::string& zipped : FilesEndingWith(ArchiveFileVersion::ZippedExtension)) {
            files.push_back(zipped);
        }
        return files;
    }
    std::vector<std::string> Temporaries() const { return FilesEndingWith(ArchiveFile::TemporarySuffix); }
    // Whether the rule file says that the last run succeeded (it is saved when a run ends).
    bool LastRunSucceeded() const {
        const std::string rule = archive.Exists("Velsum.rule") ? archive.Read("Velsum.rule") : "";
        return rule.find("\nStatus=\"Success\"\n") != std::string::npos;
    }

    std::string name;
    TempTree source;
    TempTree archive;

private:
    std::vector<std::string> FilesEndingWith(const std::string& suffix) const {
        std::vector<std::string> files;
        for (const std::string& file : FilesBelow(archive.Root())) {
            if (file.size() >= suffix.size() &&
                file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
                files.push_back(file);
            }
        }
        return files;
    }
};

// While it lives, the hook (a seam that takes a path or a name) calls the action with what it
// gets, on the thread that calls it.
template <void (**Hook)(const std::string&)>
class HookSeam {
public:
    explicit HookSeam(std::function<void(const std::string&)> action) {
        action_ = std::move(action);
        *Hook = &HookSeam::Call;
    }
    HookSeam(const HookSeam&) = delete;
    HookSeam& operator=(const HookSeam&) = delete;
    ~HookSeam() {
        *Hook = nullptr;
        action_ = nullptr;
    }

private:
    static void Call(const std::string& text) { action_(text); }
    static inline std::function<void(const std::string&)> action_;
};

// Calls the action with each new version's path on the thread that has just written it.
using EachVersionWritten = HookSeam<&ArchiveVersionWrittenHook>;
