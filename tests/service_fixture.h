// Fixtures for the tests of the service program: tasks over archives on disk, and profiles
// saved where the program reads them, as the GUI saves them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveEnums.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleGroup.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "archive_run_fixture.h"

// A task that runs its archive every hour, and at once when it never ran; ioLimit in bytes per
// second, 0 for none.
inline std::unique_ptr<ArchiveRuleGroup> IntervalTask(const std::string& name, const ArchiveOnDisk& archive,
                                                      int ioLimit = 0) {
    auto task = std::make_unique<ArchiveRuleGroup>();
    task->SetName(name);
    task->SetScanMode(ArchiveScanMode::Interval);
    task->SetScanInterval(3600);
    if (ioLimit > 0) {
        task->SetIOLimit(ioLimit);
    }
    std::unique_ptr<ArchiveRuleProxy> entry = archive.Entry();
    entry->SetName(archive.name);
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
// A profile with one interval task over the archive.
inline void SaveOneTaskProfile(const std::string& taskName, const ArchiveOnDisk& archive, int ioLimit = 0) {
    ArchiveProfile profile;
    profile.GetRuleGroups().push_back(IntervalTask(taskName, archive, ioLimit));
    SaveProfile(profile);
}

// How often the line occurs among the lines.
inline int CountLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
