// The purge pass and the clean-up of the archive tree: versions past their count or age,
// empty directories, and the temporaries an interrupted run left behind.
#include "ArchiveRule.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveMadeDirectories.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleParts.h"
#include "ArchiveSizes.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWLogStream.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformRunLock.h"

using ArchiveRuleParts::IsGmt;
using ArchiveRuleParts::IsVersionFileName;
using ArchiveRuleParts::kCurrentEntry;
using ArchiveRuleParts::kParentEntry;
using ArchiveRuleParts::kSourceName;

namespace {

constexpr int64_t kSecondsPerDay = 86400;
const char* const kPurgeSummaryFormat = "purge summary: purged %d file(s)";
const char* const kPurgedFormat = "%5d purged %s";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names in the open directory: its subdirectories, and the rest (a link as itself). Nothing
// when it cannot be listed.
void ListNames(int directory, std::vector<std::string>& subdirectories, std::vector<std::string>& others) {
    FWPlatformDirectoryStream listing;
    if (listing.OpenAt(directory, kCurrentEntry) != 0) {
        return;
    }
    std::string name;
    int error = 0;
    std::optional<FWPlatformFileKind> kind;
    while (listing.Read(name, error, kind)) {
        if (name == kCurrentEntry || name == kParentEntry) {
            continue;
        }
        FWPlatformFileStatus status;
        if (!kind && FWPlatformStatAt(listing.Fd(), name, false, status) == 0) {
            kind = status.kind;
        }
        (kind == FWPlatformFileKind::Directory ? subdirectories : others).push_back(name);
    }
}

// Removes the empty directories below the open directory, deepest first; a link is never entered.
// Directories nested deeper than FWFileMaxRemovalDepth below it are not entered (each level holds
// a descriptor while it is looked at): what lies there stays, as do the directories above it.
void RemoveEmptyBelow(int directory, int depth) {
    std::vector<std::string> subdirectories;
    std::vector<std::string> others;
    ListNames(directory, subdirectories, others);
    for (const std::string& name : subdirectories) {
        if (ArchiveCancelFlag) {
            break;
        }
        FWPlatformFd below;
        if (depth < FWFileMaxRemovalDepth && FWPlatformOpenDirectoryAt(directory, name, below) == 0) {
            RemoveEmptyBelow(below.Get(), depth + 1);
        }
        // Not recursive: a directory that still holds anything stays.
        FWPlatformUnlinkAt(directory, name, true);
    }
}

}  // namespace

bool ArchiveRule::Purge() {
    const FWTime runTime = timeStamp_.ValueOr(0);
    const bool gmt = IsGmt(targetTimeType_);
    PublishCode(static_cast<int>(ArchiveProgressCode::PurgeStarted));
    // Whatever the backup pass wrote reaches the disk before any older version goes.
    const int synced = FWPlatformSyncFileSystem(targetDirectory_);
    if (synced != 0) {
        ReportCaughtError(FWEOperationFailed(
            kSourceName, __LINE__,
            FWMessageOperationFailed("syncfs " + targetDirectory_, FWGetErrnoText(synced))));
        return false;
    }

    FWTime cutoff = -1;
    if (!purgeDays_.IsNull()) {
        // 64 bits: no number of days wraps into a cutoff after the run.
        cutoff =
            FWTimeAddSeconds(runTime, -static_cast<int64_t>(purgeDays_.GetValue()) * kSecondsPerDay, true);
        if (cutoff < 0) {
            cutoff = -1;
        }
    }
    const int versionsToKeep = purgeCount_.ValueOr(0);
    const bool smart = smart_.ValueOr(false);

    // The versions are reached from the archive folder's descriptor; each directory is opened
    // anew for the purge, and closed when it ends.
    const ArchiveFolder archive = PassFolder();
    const ArchiveMadeDirectories::Pass pass;

    bool result = true;
    int64_t purgedTotal = 0;
    for (auto& file : targetFiles_) {
        if (ArchiveCancelFlag) {
            break;
        }
        const std::string path = file->GetPath();
        PublishText(path, static_cast<int>(ArchiveProgressCode::Progress));
        try {
            int64_t purged = file->Purge(archive, cutoff, gmt, versionsToKeep);
            if (smart) {
                purged += file->PurgeSmart(archive, runTime, gmt);
            }
            if (purged > 0) {
                purgedTotal += purged;
                if (FWGlobalLog.m_detailed) {
                    FWGlobalLog.Write(FWFormatLine(kPurgedFormat, ClampToInt(purged), path), logPrefix_);
                }
            }
            SaveStatistics(StatisticsIntermediate);
        } catch (const FWException& error) {
            ReportCaughtError(error);
            result = false;
        }
    }

    const std::string summary = FWFormat(kPurgeSummaryFormat, ClampToInt(purgedTotal));
    FWGlobalLog.Write(summary, logPrefix_);
    AddToReport(summary);
    return result;
}

void ArchiveRule::RemoveEmptyDirectories(const std::string& relativeDirectory) {
    const ArchiveFolder archive = PassFolder();
    FWPlatformFd directory;
    if (archive.OpenDirectory(relativeDirectory, directory) == 0) {
        RemoveEmptyBelow(directory.Get(), 0);
    }
    if (ArchiveCancelFlag) {
        return;
    }
    // The directory itself by its name in its parent; the archive directory by the path the
    // user gave. Not recursive: a directory that still holds anything stays.
    const std::string names = FWFileRemoveSeparator(relativeDirectory);
    FWPlatformFd parent;
    if (names.empty()) {
        FWNotification ignored;
        FWFileRemoveDirectory(ignored, targetDirectory_, false, true);
    } else if (archive.OpenDirectory(FWFileGetDirectoryPart(names), parent) == 0) {
        FWPlatformUnlinkAt(parent.Get(), FWFileGetNamePart(names), true);
    }
}

int64_t ArchiveRule::RemoveLeftovers(const std::string& relativeDirectory) {
    const std::string suffix = ArchiveFile::TemporarySuffix;
    // The files of the archive directory that are saved atomically.
    std::vector<std::string> savedNames;
    if (relativeDirectory.empty()) {
        savedNames = {FWFileGetNamePart(GetRuleFilePath()), FWFileGetNamePart(GetStatisticsFilePath()),
                      FWFileGetNamePart(GetRunRecordFilePath())};
    }
    const auto isSaveLeftover = [&savedNames](const std::string& name) {
        return std::any_of(
                   savedNames.begin(), savedNames.end(),
                   [&name](const std::string& saved) { return FWFileIsAtomicWriteTemporary(name, saved); }) ||
               (!savedNames.empty() && FWFileIsCopyTemporary(name));
    };
    // Reached from the archive folder without following a link; a link is removed as itself.
    FWPlatformFd directory;
    if (PassFolder().OpenDirectory(relativeDirectory, directory) != 0) {
        return 0;
    }
    std::vector<std::string> subdirectories;
    std::vector<std::string> files;
    ListNames(directory.Get(), subdirectories, files);
    int64_t removed = 0;
    for (const std::string& name : files) {
        if ((EndsWith(name, suffix) && IsVersionFileName(name.substr(0, name.size() - suffix.size()))) ||
            isSaveLeftover(name)) {
            removed += FWPlatformUnlinkAt(directory.Get(), name, false) == 0 ? 1 : 0;
        }
    }
    if (!recursive_.ValueOr(false)) {
        return removed;
    }
    for (const std::string& name : subdirectories) {
        const std::string subdirectory = relativeDirectory + name + FWFileSeparator;
        if (!InUntrustedDirectory(subdirectory)) {
            removed += RemoveLeftovers(subdirectory);
        }
    }
    return removed;
}
