// Fixtures for the tests of the service program: archives on disk in temporary trees, profiles
// written where the program reads them, and what a run left behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "fw_temp_tree.h"

// One archive on disk: a source tree with a file and an archive directory with its rule file.
struct FixtureArchive {
    explicit FixtureArchive(const std::string& name, const std::string& content = "alpha") : name(name) {
        source.WriteFile("a.txt", content);
        ArchiveRule rule;
        rule.SetName(name);
        rule.SetSourceDirectory(source.Root());
        rule.SetTargetDirectory(archive.Root());
        rule.SetTargetTimeType(FWFileTimeType::GMT);
        rule.SetSmart(false);
        rule.SaveRuleFile(false);
    }

    // The archive's files that end like versions (plain or zipped), and the writer's temporary files.
    std::vector<std::string> Versions() const {
        std::vector<std::string> files = FilesEndingWith(ArchiveFileVersion::PlainExtension);
        for (const std::string& zipped : FilesEndingWith(ArchiveFileVersion::ZippedExtension)) {
            files.push_back(zipped);
        }
        return files;
    }
    std::vector<std::string> Temporaries() const { return FilesEndingWith(ArchiveFile::TemporarySuffix); }

    std::string name;
    TempTree source;
    TempTree archive;

private:
    std::vector<std::string> FilesEndingWith(const std::string& suffix) const {
        std::vector<std::string> files;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(archive.Root(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                files.push_back(it->path().string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }
};

// A task that runs its archive every hour, or once the interval has passed; ioLimit in bytes per
// second, 0 for none.
inline std::unique_ptr<ArchiveRuleGroup> IntervalTask(const std::string& name, const FixtureArchive& archive,
                                                      int ioLimit = 0) {
    auto task = std::make_unique<ArchiveRuleGroup>();
    task->SetName(name);
    task->SetScanMode(ArchiveScanMode::Interval);
    task->SetScanInterval(3600);
    if (ioLimit > 0) {
        task->SetIOLimit(ioLimit);
    }
    auto entry = std::make_unique<ArchiveRuleProxy>();
    entry->SetName(archive.name);
    entry->SetTargetDirectory(archive.archive.Root());
    task->GetRuleProxies().push_back(std::move(entry));
    return task;
}

// The profile's text as the GUI writes it.
inline std::string ProfileText(const ArchiveProfile& profile) {
    return FWIniParser("2.1").WriteObject(&profile);
}

// Saves the text as the profile where the service reads it, as the GUI does: whole, by a rename
// into place.
inline void SaveProfileText(const std::string& text) {
    FWNotification status;
    ASSERT_TRUE(FWFileMakeDirectory(status, ArchiveProfile::GetDataDirectory(), true)) << status.GetText();
    FWFileWriteAtomically(ArchiveProfile::GetProfilePath(), text);
}
inline void SaveProfile(const ArchiveProfile& profile) {
    SaveProfileText(ProfileText(profile));
}

// How often the line occurs among the lines of the text, time stamps left out.
inline int CountLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
