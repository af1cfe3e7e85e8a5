// The purge pass and the clean-up of the archive tree: versions past their count or age,
// empty directories, and the temporaries an interrupted run left behind.
#include "ArchiveRule.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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
const char* const kPurgedFormat = "%5d purged ";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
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

    bool result = true;
    int64_t purgedTotal = 0;
    for (auto& file : targetFiles_) {
        if (ArchiveCancelFlag) {
            break;
        }
        const std::string path = file->GetPath();
        PublishText(path, static_cast<int>(ArchiveProgressCode::Progress));
        try {
            int64_t purged = file->Purge(targetDirectory_, cutoff, gmt, versionsToKeep);
            if (smart) {
                purged += file->PurgeSmart(targetDirectory_, runTime, gmt);
            }
            if (purged > 0) {
                purgedTotal += purged;
                if (FWGlobalLog.m_detailed) {
                    FWGlobalLog.Write(FWFormat(kPurgedFormat, ClampToInt(purged)) + path, logPrefix_);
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
    const std::string directory = targetDirectory_ + relativeDirectory;
    std::vector<std::string> subdirectories;
    FWDirectory listing(directory, FWFileTimeType::Broken);
    listing.SetKindsOnly(true);
    for (bool more = listing.First(); more; more = listing.Next()) {
        if (ArchiveCancelFlag) {
            break;
        }
        const std::string name = listing.GetName();
        if (name == kCurrentEntry || name == kParentEntry) {
            continue;
        }
        if (!listing.GetStat().isFile) {
            subdirectories.push_back(name);
        }
    }
    for (const std::string& name : subdirectories) {
        if (ArchiveCancelFlag) {
            break;
        }
        RemoveEmptyDirectories(relativeDirectory + name + FWFileSeparator);
    }
    // Not recursive: a directory that still holds anything stays.
    FWNotification ignored;
    FWFileRemoveDirectory(ignored, directory, false, true);
}

int64_t ArchiveRule::RemoveLeftovers(const std::string& relativeDirectory) {
    const std::string directory = targetDirectory_ + relativeDirectory;
    const std::string suffix = ArchiveFile::TemporarySuffix;
    // The files of the archive directory that are saved atomically.
    std::vector<std::string> savedNames;
    if (relativeDirectory.empty()) {
        savedNames = {FWFileGetNamePart(GetRuleFilePath()), FWFileGetNamePart(GetStatisticsFilePath())};
    }
    const auto isSaveLeftover = [&savedNames](const std::string& name) {
        return std::any_of(
                   savedNames.begin(), savedNames.end(),
                   [&name](const std::string& saved) { return FWFileIsAtomicWriteTemporary(name, saved); }) ||
               (!savedNames.empty() && FWFileIsCopyTemporary(name));
    };
    std::vector<std::string> subdirectories;
    std::vector<std::string> leftovers;
    FWDirectory listing(directory, FWFileTimeType::Broken);
    listing.SetKindsOnly(true);
    for (bool more = listing.First(); more; more = listing.Next()) {
        const std::string name = listing.GetName();
        if (name == kCurrentEntry || name == kParentEntry) {
            continue;
        }
        if (!listing.GetStat().isFile) {
            subdirectories.push_back(name);
        } else if ((EndsWith(name, suffix) && IsVersionFileName(name.substr(0, name.size() - suffix.size()))) ||
                   isSaveLeftover(name)) {
            leftovers.push_back(name);
        }
    }
    int64_t removed = 0;
    for (const std::string& name : leftovers) {
        // The archive directory's own temporaries go through the run's descriptor of it.
        if (relativeDirectory.empty() && archiveFolder_.IsOpen()) {
            removed += FWPlatformUnlinkAt(archiveFolder_.Get(), name, false) == 0 ? 1 : 0;
            continue;
        }
        FWNotification ignored;
        removed += FWFileDelete(ignored, directory + name, true) ? 1 : 0;
    }
    if (!recursive_.ValueOr(false)) {
        return removed;
    }
    for (const std::string& name : subdirectories) {
        removed += RemoveLeftovers(relativeDirectory + name + FWFileSeparator);
    }
    return removed;
}
