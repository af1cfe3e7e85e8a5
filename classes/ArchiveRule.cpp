// An archive: its settings, its rule file, its statistics and the run that drives its passes
// (the scans, the backup and the purge have sources of their own).
#include "ArchiveRule.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleParts.h"
#include "ArchiveSizes.h"
#include "ArchiveSourceFolder.h"
#include "FWDynamicInfo.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWLogStream.h"
#include "FWParsedContext.h"
#include "FWStream.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformRunLock.h"

using ArchiveRuleParts::CurrentProfile;
using ArchiveRuleParts::kCurrentEntry;
using ArchiveRuleParts::kLockOperation;
using ArchiveRuleParts::kParentEntry;
using ArchiveRuleParts::kRestoreLockHolder;
using ArchiveRuleParts::kRunLockHolder;
using ArchiveRuleParts::kSourceName;

FWClass* ArchiveRule::ClassInfo = nullptr;
ArchiveOwnFileFunction ArchiveOwnFileHook = nullptr;

namespace {

const char* const kClassName = "ArchiveRule";
const char* const kDefaultIncludePattern = "*";

const ArchiveRule& RuleOf(const FWObject* object) {
    const ArchiveRule* rule = dynamic_cast<const ArchiveRule*>(object);
    if (rule == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *rule;
}

// The place that the missing task's error names.
constexpr int kNoTaskLine = 762;

const char* const kRuleFileVersion = "2.0";
const char* const kProductNameVariable = "ProductName";
const char* const kRuleFileExtension = ".rule";
const char* const kBackupCopySuffix = "~";
const char* const kArchiveDirectoryLabel = "Archive Directory";

const char* const kErrorMarker = "*** ";
const char* const kMoreErrorsText = "*** see the log file for more errors...";
// Errors from this count on are no longer added to the task report one by one.
constexpr int32_t kReportedErrorLimit = 10;

const char* const kDirectoryNameReplacement = "$";

// About 68 years: a cutoff this far back is still a time that every version is later than.
constexpr int kMaxPurgeDays = 24855;
const char* const kStatisticsFileExtension = ".stat";
const char* const kRunLockFileExtension = ".lock";
const char* const kReadMode = "read";
const char* const kWriteMode = "write";
// Seconds between intermediate statistics rows when the profile sets none.
constexpr int64_t kDefaultStatisticsTimeSkip = 60;

const char* const kRunStarted = "rule execution started";
const char* const kRunEndPrefix = "rule execution ";
const char* const kRunInUseReason = "another run of this archive is in progress";
const char* const kRestoreInProgressReason = "a restore of this archive is in progress";
const char* const kLeftoversRemovedFormat = "removed %d leftover file(s) of an interrupted run";

std::string QuotedPatterns(const ArchiveRule::FilterList& filters) {
    std::string text;
    for (const auto& filter : filters) {
        text += FWFormatLine("\"%s\" ", filter->GetValue());
    }
    return text;
}

const char* FlagWord(const FWBoolean& flag) {
    return flag.ValueOr(false) ? "enabled" : "disabled";
}

std::string LimitText(const FWInteger& limit) {
    return limit.IsNull() ? std::string("unlimited")
                          : FWStringConverter::Neutral().FromLong(limit.GetValue(), 10);
}

// A task or archive name as one directory name. "", "." and ".." would drop a level or climb
// out of the backup directory: they become the replacement too.
std::string DirectoryName(const std::string& name) {
    if (name.empty() || name == kCurrentEntry || name == kParentEntry) {
        return kDirectoryNameReplacement;
    }
    return FWTranslateChars(name, FWFileIllegalCharacters(), kDirectoryNameReplacement);
}

// A limit that is set must keep at least one day or one version, and at most maximum.
void ValidateLimit(const FWInteger& limit, const char* word, int maximum, FWNotificationList& messages) {
    if (!limit.IsNull() && (limit.GetValue() <= 0 || limit.GetValue() > maximum)) {
        messages.push_back(FWMessageValueOutOfRange(word, limit.ToString(FWStringConverter::Local())));
    }
}

}  // namespace

namespace ArchiveRuleParts {

bool IsGmt(const FWVariable<FWFileTimeType>& timeType) {
    return timeType == FWVariable<FWFileTimeType>(FWFileTimeType::GMT);
}

const ArchiveProfile& CurrentProfile() {
    static const ArchiveProfile defaults;
    return ArchiveCurrentProfile != nullptr ? *ArchiveCurrentProfile : defaults;
}

}  // namespace ArchiveRuleParts

ArchiveRule::ArchiveRule() {
    SetDefaults();
}

ArchiveRule::ArchiveRule(const ArchiveRule& other) : FWObject(other), FWPublisher(other) {
    CopyMembers(other);
}

std::unique_ptr<FWObject> ArchiveRule::New() const {
    return std::make_unique<ArchiveRule>();
}

std::unique_ptr<FWObject> ArchiveRule::Clone() const {
    return std::make_unique<ArchiveRule>(*this);
}

void ArchiveRule::Assign(const FWObject* source) {
    const ArchiveRule& other = RuleOf(source);
    if (&other != this) {
        CopyMembers(other);
    }
}

bool ArchiveRule::IsEqual(const FWObject* other) const {
    const ArchiveRule& same = RuleOf(other);
    return enabled_ == same.enabled_ && name_ == same.name_ && purgeCount_ == same.purgeCount_ &&
           purgeDays_ == same.purgeDays_ && recursive_ == same.recursive_ && smart_ == same.smart_ &&
           sourceDirectory_ == same.sourceDirectory_ && sourceTimeType_ == same.sourceTimeType_ &&
           status_ == same.status_ && targetDirectory_ == same.targetDirectory_ &&
           targetTimeType_ == same.targetTimeType_ && timeStamp_ == same.timeStamp_ &&
           zipped_ == same.zipped_ && ArchiveObjectListsEqual(excludeFilters_, same.excludeFilters_) &&
           ArchiveObjectListsEqual(includeFilters_, same.includeFilters_) &&
           ArchiveObjectListsEqual(sourceFiles_, same.sourceFiles_) &&
           ArchiveObjectListsEqual(targetFiles_, same.targetFiles_);
}

FWObject* ArchiveRule::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveRule*>(object);
}

const FWObject* ArchiveRule::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveRule*>(object);
}

void ArchiveRule::Clear() {
    excludeFilters_.clear();
    includeFilters_.clear();
    sourceFiles_.clear();
    targetFiles_.clear();
}

FWClass* ArchiveRule::GetClass() const {
    return ClassInfo;
}

void ArchiveRule::Validate(FWNotificationList& messages) const {
    struct Required {
        const FWBaseType& value;
        const char* label;
    };
    const Required required[] = {
        {enabled_, "Enabled"},
        {name_, "Name"},
        {recursive_, "Recurse Subdirectories"},
        {smart_, "Smart Backup"},
        {status_, "Status"},
        {sourceDirectory_, "Source Directory"},
        {sourceTimeType_, "Source Time Stamp Type"},
        {targetDirectory_, "Archive Directory"},
        {targetTimeType_, "Archive Time Stamp Type"},
        {zipped_, "Compress Files"},
    };
    for (const Required& member : required) {
        if (member.value.IsNull()) {
            messages.push_back(FWMessageValueRequired(member.label));
        }
    }

    ArchiveValidateObjectList(excludeFilters_, messages);
    if (includeFilters_.empty()) {
        messages.push_back(FWMessageObjectRequired("Include Filter Patterns"));
    }
    ArchiveValidateObjectList(includeFilters_, messages);
    ArchiveValidateObjectList(sourceFiles_, messages);
    ArchiveValidateObjectList(targetFiles_, messages);

    sourceDirectory_ = FWFileAddSeparator(sourceDirectory_);
    targetDirectory_ = FWFileAddSeparator(targetDirectory_);
    // A missing directory is reported above; an empty path would stand for the current
    // directory and relate to everything.
    if (!sourceDirectory_.empty() && !targetDirectory_.empty()) {
        // A link gets around the text: when both directories exist, their real paths are
        // tested as well.
        const std::string realSource = FWFileRealPath(sourceDirectory_);
        const std::string realTarget = FWFileRealPath(targetDirectory_);
        const bool resolved = !realSource.empty() && !realTarget.empty();
        const bool samePath = FWFilePathsEqual(sourceDirectory_, targetDirectory_) ||
                              (resolved && FWFilePathsEqual(realSource, realTarget));
        if (samePath) {
            messages.push_back(ArchiveNotifySameDirectory());
        }
        if (recursive_.ValueOr(false) && (FWFileIsInTree(sourceDirectory_, targetDirectory_) ||
                                          (resolved && FWFileIsInTree(realSource, realTarget)))) {
            messages.push_back(ArchiveNotifyDirectoryInTree("archive", "source"));
        }
        // The archive scan walks the whole archive tree and its purge deletes what looks like a
        // version there: a source inside it could lose files that merely carry such a name.
        if (!samePath && (FWFileIsInTree(targetDirectory_, sourceDirectory_) ||
                          (resolved && FWFileIsInTree(realTarget, realSource)))) {
            messages.push_back(ArchiveNotifyDirectoryInTree("source", "archive"));
        }
    }

    ValidateLimit(purgeDays_, "purge days", kMaxPurgeDays, messages);
    ValidateLimit(purgeCount_, "purge count", std::numeric_limits<int>::max(), messages);
}

void ArchiveRule::SetDefaults() {
    enabled_ = true;
    recursive_ = true;
    smart_ = true;
    status_ = ArchiveRuleStatus::Unknown;
    sourceTimeType_ = FWFileTimeType::Auto;
    targetTimeType_ = FWFileTimeType::Auto;
    zipped_ = false;
    auto filter = std::make_unique<ArchiveFilter>();
    filter->SetValue(kDefaultIncludePattern);
    includeFilters_.push_back(std::move(filter));
}

void ArchiveRule::CopyMembers(const ArchiveRule& other) {
    enabled_ = other.enabled_;
    name_ = other.name_;
    purgeCount_ = other.purgeCount_;
    purgeDays_ = other.purgeDays_;
    recursive_ = other.recursive_;
    smart_ = other.smart_;
    sourceDirectory_ = other.sourceDirectory_;
    sourceTimeType_ = other.sourceTimeType_;
    status_ = other.status_;
    targetDirectory_ = other.targetDirectory_;
    targetTimeType_ = other.targetTimeType_;
    timeStamp_ = other.timeStamp_;
    zipped_ = other.zipped_;
    ArchiveCopyObjectList(excludeFilters_, other.excludeFilters_);
    ArchiveCopyObjectList(includeFilters_, other.includeFilters_);
    ArchiveCopyObjectList(sourceFiles_, other.sourceFiles_);
    ArchiveCopyObjectList(targetFiles_, other.targetFiles_);
}

std::string ArchiveRule::GetRuleFilePath() const {
    if (targetDirectory_.empty()) {
        return std::string();
    }
    // The separator is added here too, so that a directory given without one never puts the
    // file beside the archive directory under a made-up name.
    return FWFileAddSeparator(targetDirectory_) + FWRuntimeInfo().GetValue(kProductNameVariable) +
           kRuleFileExtension;
}

bool ArchiveRule::LoadRuleFile() {
    status_ = ArchiveRuleStatus::Unknown;
    timeStamp_ = FWTimeNowMs() / 1000;
    const FWString archiveDirectory = targetDirectory_;
    try {
        const std::string path = GetRuleFilePath();
        if (path.empty()) {
            FW_THROW(FWEValueRequired, kArchiveDirectoryLabel);
        }
        try {
            const FWObjectList objects = ReadRuleObjects(path);
            // An empty file is no archive with default settings: an entry would lose its name.
            if (objects.empty()) {
                FW_RAISE(ArchiveNotifyNoSettings(path));
            }
            Assign(objects.front().get());
        } catch (const FWException& error) {
            // Which rule file is broken, wherever the error is shown or logged.
            FWRaiseNamingFile(path, error);
        }
        // The file may have been moved or copied: the archive is where the file was found.
        targetDirectory_ = archiveDirectory;
        if (targetTimeType_ == FWVariable<FWFileTimeType>(FWFileTimeType::Auto)) {
            targetTimeType_ = FWFileGetVolumeTimeType(sourceDirectory_);
        }
        return true;
    } catch (const FWException& error) {
        ReportCaughtError(error);
        return false;
    }
}

FWObjectList ArchiveRule::ReadRuleObjects(const std::string& path) const {
    FWPlatformFd opened;
    int error = 0;
    const int folder = OwnFilesFolder(opened, error);
    if (folder < 0) {
        FW_THROW(FWECantOpen, path, kReadMode, FWGetErrnoText(error));
    }
    const std::string text = ArchiveReadOwnFile(folder, targetDirectory_, path, FWFileReadAllLimit);
    FWObjectList objects;
    FWIniParser(kRuleFileVersion).Parse(objects, text);
    return objects;
}

std::string ArchiveRule::ReadStoredName() const {
    const std::string path = GetRuleFilePath();
    if (path.empty()) {
        return std::string();
    }
    try {
        const FWObjectList objects = ReadRuleObjects(path);
        const auto* stored =
            objects.empty() ? nullptr : dynamic_cast<const ArchiveRule*>(objects.front().get());
        return stored != nullptr ? std::string(stored->GetName()) : std::string();
    } catch (const FWException&) {
        // Only a name for the lines: without it they name the archive by its directory alone.
        return std::string();
    }
}

void ArchiveRule::SaveRuleFile(bool keepCopy) {
    ClearSourceFiles();
    ClearTargetFiles();
    const std::string path = GetRuleFilePath();
    if (path.empty()) {
        FW_THROW(FWEValueRequired, kArchiveDirectoryLabel);
    }
    // A directory that cannot be opened fails the save below as its path would.
    FWPlatformFd opened;
    int error = 0;
    const int folder = OwnFilesFolder(opened, error);
    if (ArchiveOwnFileHook != nullptr) {
        ArchiveOwnFileHook(path);
    }
    if (keepCopy && folder >= 0) {
        // The copy only spares the user an earlier state; a missing file (the first save) or a
        // failed copy must not keep the settings from being saved. A link is refused, though.
        FWNotification status;
        if (!FWFileCopyAt(status, folder, path, path + kBackupCopySuffix) &&
            status.GetCode() == FWCodeOperationDenied) {
            FW_RAISE(status);
        }
    }
    FWParsedContext context(std::make_unique<FWIniParser>(kRuleFileVersion));
    context.SetFile(folder, path, false);
    context.SaveObject(this);
}

void ArchiveRule::LoadFromProxy(const ArchiveRuleProxy& proxy) {
    name_ = proxy.GetName();
    status_ = proxy.GetStatus();
    targetDirectory_ = proxy.GetTargetDirectory();
    timeStamp_ = proxy.GetTimeStamp();
}

std::string ArchiveRule::GetDefaultSourceDirectory() {
    return FWFileAddSeparator(FWFileGetProfileFolder());
}

std::string ArchiveRule::GetDefaultTargetDirectory(const ArchiveRuleGroup* task) const {
    if (task == nullptr) {
        throw FWEInternal(kSourceName, kNoTaskLine, FWLocation(kSourceName, kNoTaskLine));
    }
    FW_CHECK(ArchiveCurrentPreferences != nullptr);
    std::string directory =
        FWFileAddSeparator(FWFileGetAbsolutePath(ArchiveCurrentPreferences->GetBackupDirectory()));
    directory = FWFileAddSeparator(directory + DirectoryName(task->GetName()));
    return FWFileAddSeparator(directory + DirectoryName(name_));
}

std::string ArchiveRule::GetDescription() const {
    return FWFormatLine("Source Directory: %s%s\nArchive Directory: %s", sourceDirectory_,
                        recursive_.ValueOr(false) ? " (including subdirectories)" : "", targetDirectory_) +
           "\nIncluded: " + QuotedPatterns(includeFilters_) +
           "\nExcluded: " + QuotedPatterns(excludeFilters_) + "\nSmart Backup Mode: " + FlagWord(smart_) +
           "\nCompress Files: " + FlagWord(zipped_) + "\nVersions To Keep: " + LimitText(purgeCount_) +
           "\nDays To Keep: " + LimitText(purgeDays_);
}

void ArchiveRule::ReportError(const FWException& error) {
    if (errorCount_ < std::numeric_limits<int32_t>::max()) {
        ++errorCount_;
    }
    if (errorCount_ < kReportedErrorLimit) {
        AddToReport(error.GetText());
    } else if (errorCount_ == kReportedErrorLimit) {
        AddToReport(kMoreErrorsText);
    }
}

void ArchiveRule::AddToReport(const std::string& text) const {
    ArchiveAddToRunReport(logPrefix_, text);
}

void ArchiveRule::ReportCaughtError(const FWException& error) {
    FWGlobalLog.Write(kErrorMarker + error.GetText(), logPrefix_);
    ReportError(error);
    if (!ArchiveCancelFlag) {
        Publish(error.GetNotification());
    }
}

// Run

std::string ArchiveRule::GetStatisticsFilePath() const {
    if (ArchiveStatisticsLevelKeys.empty()) {
        ArchiveStatisticsLevelKeys = {ArchiveKeySourceCount, ArchiveKeySourceSize, ArchiveKeyArchiveCount,
                                      ArchiveKeyArchiveSize};
        ArchiveStatisticsAmountKeys.clear();
        for (const char* key : ArchiveStatisticsKeys) {
            if (std::find(ArchiveStatisticsLevelKeys.begin(), ArchiveStatisticsLevelKeys.end(), key) ==
                ArchiveStatisticsLevelKeys.end()) {
                ArchiveStatisticsAmountKeys.push_back(key);
            }
        }
    }
    if (targetDirectory_.empty()) {
        return std::string();
    }
    return FWFileAddSeparator(targetDirectory_) + FWRuntimeInfo().GetValue(kProductNameVariable) +
           kStatisticsFileExtension;
}

std::string ArchiveRule::GetRunRecordFilePath() const {
    if (targetDirectory_.empty()) {
        return std::string();
    }
    return FWFileAddSeparator(targetDirectory_) + FWRuntimeInfo().GetValue(kProductNameVariable) +
           ArchiveRunRecord::FileExtension;
}

void ArchiveRule::LoadRunRecord() {
    FWPlatformFd opened;
    int error = 0;
    const int folder = OwnFilesFolder(opened, error);
    runRecord_ = ArchiveRunRecord();
    if (folder >= 0 && !targetDirectory_.empty()) {
        runRecord_.Load(folder, targetDirectory_, GetRunRecordFilePath());
    }
}

void ArchiveRule::SaveRunRecord() {
    const std::string path = GetRunRecordFilePath();
    if (ArchiveOwnFileHook != nullptr) {
        ArchiveOwnFileHook(path);
    }
    FWPlatformFd opened;
    int folderError = 0;
    const int folder = OwnFilesFolder(opened, folderError);
    try {
        if (folder < 0) {
            FW_THROW(FWECantOpen, path, kWriteMode, FWGetErrnoText(folderError));
        }
        runRecord_.Save(folder, path);
    } catch (const FWEOperationDenied& error) {
        ReportRefusedLink(error.GetNotification());
    } catch (const FWException& error) {
        // The file before stays: its dates give what they gave; the run goes on.
        FWGlobalLog.Write(kErrorMarker + error.GetText(), logPrefix_);
    }
}

std::string ArchiveRule::GetRunLockFilePath() const {
    if (targetDirectory_.empty()) {
        return std::string();
    }
    return FWFileAddSeparator(targetDirectory_) + FWRuntimeInfo().GetValue(kProductNameVariable) +
           kRunLockFileExtension;
}

int ArchiveRule::OwnFilesFolder(FWPlatformFd& opened, int& error) const {
    if (heldFolder_) {
        error = heldFolder_->GetError();
        return heldFolder_->GetFd();
    }
    error =
        targetDirectory_.empty() ? ENOENT : FWPlatformOpenDirectory(FWFileLongPath(targetDirectory_), opened);
    return error == 0 ? opened.Get() : -1;
}

ArchiveFolder ArchiveRule::PassFolder() const {
    return ArchiveFolder::ForRun(GetArchiveFolder());
}

int ArchiveRule::TakeRunLock(FWPlatformRunLock& lock, int folder, const char* holder) const {
    return lock.Acquire(folder, FWFileGetNamePart(GetRunLockFilePath()), holder);
}

int ArchiveRule::HoldArchiveFolder() {
    // Its versions are named by appending to this path.
    const std::string path = targetDirectory_.empty() ? std::string() : FWFileAddSeparator(targetDirectory_);
    heldFolder_.emplace(path);
    if (heldFolder_->GetFd() >= 0) {
        try {
            ArchiveRequireTrustedFolder(heldFolder_->GetFd(), path);
        } catch (const FWException&) {
            // No later step may fall back to the path.
            heldFolder_ = ArchiveFolder::Unopened(path, EACCES);
            throw;
        }
    }
    return heldFolder_->GetError();
}

void ArchiveRule::ReportRefusedLink(const FWNotification& refusal) {
    ownFileRefused_ = true;
    ReportCaughtError(FWEOperationDenied(kSourceName, __LINE__, refusal));
}

void ArchiveRule::LoadStatistics() {
    for (int i = 0; i < ArchiveRunCounters.GetCount(); ++i) {
        ArchiveRunCounters[i] = 0;
    }
    statistics_.Clear();
    statisticsUnreadable_ = false;
    const std::string path = GetStatisticsFilePath();
    try {
        FWPlatformFd opened;
        int error = 0;
        const int folder = OwnFilesFolder(opened, error);
        FWPlatformFileStatus found;
        if (folder >= 0) {
            error = FWPlatformStatAt(folder, FWFileGetNamePart(path), false, found);
        }
        if (error == ENOENT || (error == 0 && found.kind == FWPlatformFileKind::Directory)) {
            return;  // the first run of the archive starts a new table
        }
        if (error != 0) {
            FW_THROW(FWECantOpen, path, kReadMode, FWGetErrnoText(error));
        }
        statistics_.LoadText(ArchiveReadOwnFile(folder, targetDirectory_, path, FWStatisticsMaxFileSize - 1),
                             path);
        statistics_.SetColumnMode(ArchiveStatisticsAmountKeys, FWStatisticsMode::Amount);
        if (FWGlobalLog.m_detailed) {
            FWGlobalLog.Write(FWFormat("statistics load: %d rows %d columns", statistics_.GetRowCount(),
                                       statistics_.GetColumnCount()),
                              logPrefix_);
        }
    } catch (const FWEOperationDenied& error) {
        // A table saved over the link would drop its history: this run saves none.
        statisticsUnreadable_ = true;
        statistics_.Clear();
        ReportRefusedLink(error.GetNotification());
    } catch (const FWException& error) {
        // A table saved over the file would drop its history: this run saves none.
        statisticsUnreadable_ = true;
        statistics_.Clear();
        FWGlobalLog.Write(kErrorMarker + error.GetText(), logPrefix_);
    }
}

void ArchiveRule::SaveStatistics(int mode) {
    const FWTime now = FWTimeNowMs() / 1000;
    const FWTime last = statistics_.GetLastTime();
    FWTime rowTime = now;
    if (mode == StatisticsFirst && last < now - 1) {
        rowTime = now - 1;
    } else if (mode == StatisticsIntermediate) {
        if (statistics_.GetRowCount() == 0) {
            return;  // no run has saved its first row: the passes run on their own
        }
        const int64_t skip = CurrentProfile().GetStatisticsTimeSkip().IsNull()
                                 ? kDefaultStatisticsTimeSkip
                                 : CurrentProfile().GetStatisticsTimeSkip().GetValue();
        if (last + skip >= now) {
            return;
        }
    }
    if (statisticsUnreadable_) {
        return;
    }
    const std::string path = GetStatisticsFilePath();
    if (ArchiveOwnFileHook != nullptr) {
        ArchiveOwnFileHook(path);
    }
    FWPlatformFd opened;
    int folderError = 0;
    const int folder = OwnFilesFolder(opened, folderError);
    // Copied, not moved: the file itself stays until the new one replaces it whole.
    FWNotification copyStatus;
    if (folder >= 0 && !FWFileCopyAt(copyStatus, folder, path, path + kBackupCopySuffix) &&
        copyStatus.GetCode() == FWCodeOperationDenied) {
        ReportRefusedLink(copyStatus);
        statisticsUnreadable_ = true;
        return;
    }

    const int row = statistics_.GetRow(rowTime);
    for (int i = 0; i < ArchiveRunCounters.GetCount(); ++i) {
        const std::string key = ArchiveRunCounters.GetKey(i);
        const int column = statistics_.GetColumn(key);
        if (std::find(ArchiveStatisticsLevelKeys.begin(), ArchiveStatisticsLevelKeys.end(), key) !=
            ArchiveStatisticsLevelKeys.end()) {
            statistics_.At(row, column) = ArchiveRunCounters[i];
        } else {
            statistics_.At(row, column) += ArchiveRunCounters[i];
            ArchiveRunCounters[i] = 0;
        }
    }
    const int32_t timeFrame = CurrentProfile().GetStatisticsTimeFrame().ValueOr(0);
    statistics_.SetTimeFrame(timeFrame > 0 ? static_cast<uint32_t>(timeFrame) : 0);
    try {
        if (folder < 0) {
            FW_THROW(FWECantOpen, path, kWriteMode, FWGetErrnoText(folderError));
        }
        statistics_.Save(folder, path);
        if (FWGlobalLog.m_detailed) {
            FWGlobalLog.Write(FWFormat("statistics save: %d rows %d columns", statistics_.GetRowCount(),
                                       statistics_.GetColumnCount()),
                              logPrefix_);
        }
    } catch (const FWEOperationDenied& error) {
        ReportRefusedLink(error.GetNotification());
        statisticsUnreadable_ = true;
    } catch (const FWException& error) {
        // The previous file stays as it was; the run goes on.
        FWGlobalLog.Write(kErrorMarker + error.GetText(), logPrefix_);
    }
}

bool ArchiveRule::Execute() {
    errorCount_ = 0;
    bool loaded = false;
    bool statisticsUsed = false;

    ownFileRefused_ = false;
    // The archive directory is opened once: the run's own files are reached in it by name, so that
    // a link put in place of the directory or of one of them meanwhile is never followed.
    struct FolderScope {
        ArchiveRule& rule;
        ~FolderScope() { rule.ReleaseArchiveFolder(); }
    } folderScope{*this};
    // The source folder is opened once for the scan and the backup pass, and for no later run.
    struct SourceFolderScope {
        ~SourceFolderScope() { ArchiveSourceFolder::Close(); }
    } sourceFolderScope;

    // A run that does not start reads and writes nothing of the archive.
    const auto refuse = [this](const FWException& refusal) {
        logPrefix_ = "(" + name_.ValueOr(std::string()) + ") ";
        ReportCaughtError(refusal);
        status_ = ArchiveRuleStatus::Failure;
        const std::string line = std::string(kRunEndPrefix) + "finished with errors";
        FWGlobalLog.Write(line, logPrefix_);
        AddToReport(line);
        return false;
    };
    int folderError = 0;
    try {
        folderError = HoldArchiveFolder();
    } catch (const FWException& refusal) {
        return refuse(refusal);
    }

    // One run of an archive at a time; a second one reads and writes nothing of the archive.
    FWPlatformRunLock runLock;
    const std::string lockPath = GetRunLockFilePath();
    int lockError = 0;
    if (!lockPath.empty()) {
        lockError =
            folderError != 0 ? folderError : TakeRunLock(runLock, heldFolder_->GetFd(), kRunLockHolder);
    }
    if (lockError == EWOULDBLOCK) {
        // The lines carry the name the task's entry gave the rule; an entry without one takes
        // the rule file's, read only for it (the holder replaces that file whole).
        if (name_.ValueOr(std::string()).empty()) {
            name_ = ReadStoredName();
        }
        const bool restoring = runLock.GetHolder() == kRestoreLockHolder;
        return refuse(FWEOperationDenied(
            kSourceName, __LINE__,
            FWMessageOperationDenied("run of archive " + targetDirectory_,
                                     restoring ? kRestoreInProgressReason : kRunInUseReason)));
    }

    try {
        loaded = lockError == 0 || lockError == ENOENT ? LoadRuleFile() : false;
        if (lockError == ELOOP && folderError == 0) {
            ReportRefusedLink(FWFileLinkRefused(kLockOperation, lockPath));
        } else if (lockError != 0 && lockError != ENOENT) {
            // Without the lock the run cannot tell whether another one is in progress.
            ReportCaughtError(FWEOperationFailed(
                kSourceName, __LINE__,
                FWMessageOperationFailed(
                    std::string(kLockOperation) + " " + lockPath,
                    runLock.GetRefusal().empty() ? FWGetErrnoText(lockError) : runLock.GetRefusal())));
        }
        logPrefix_ = "(" + name_.ValueOr(std::string()) + ") ";
        const uint32_t dos = FWFileTimeToDosDateTime(ArchiveClock(), true);
        previousRun_ = loaded ? timeStamp_ : FWDateTime();
        previousRunWhole_ =
            loaded && status_.ValueOr(ArchiveRuleStatus::Unknown) == ArchiveRuleStatus::Success;
        timeStamp_ = FWFileTimeFromDosDateTime(dos, true);
        bool ok = loaded;

        const auto going = [&]() { return !ArchiveCancelFlag && loaded && enabled_.ValueOr(false); };
        if (going()) {
            FWGlobalLog.Write(kRunStarted, logPrefix_);
        }
        if (going() && FWGlobalLog.m_detailed) {
            FWGlobalLog.Write(GetDescription(), logPrefix_);
        }
        if (going()) {
            LoadStatistics();
            // Until it ends well the run counts as one that did not: a kill leaves it so.
            LoadRunRecord();
            const FWTime lastWell = previousRun_.IsNull() ? 0
                                    : previousRunWhole_   ? previousRun_.GetValue()
                                                          : ArchiveRunRecord::Unknown;
            runRecord_.Begin(timeStamp_.GetValue(), lastWell);
            runRecordBegun_ = true;
            filesLeftUnread_ = false;
            SaveRunRecord();
        }
        if (going()) {
            // A folder that cannot be opened is reported by the scan.
            ArchiveSourceFolder::Open(FWFileAddSeparator(sourceDirectory_));
            ScanSource(false);
        }
        if (going()) {
            ScanArchive(false, false);
        }
        if (going()) {
            const int64_t removed = RemoveLeftovers(std::string());
            if (removed > 0) {
                FWGlobalLog.Write(FWFormat(kLeftoversRemovedFormat, ClampToInt(removed)), logPrefix_);
            }
            statisticsUsed = true;
            SaveStatistics(StatisticsFirst);
        }
        if (going()) {
            ok = Backup();
            // Files below a directory that could not be listed would look deleted to the purge,
            // and versions below one would be missed by it. A cancel leaves a scan incomplete
            // too, but ends the run as interrupted.
            if ((!sourceScanComplete_ || !archiveScanComplete_) && !ArchiveCancelFlag) {
                ok = false;
            }
        }
        if (!ArchiveCancelFlag && ok && enabled_.ValueOr(false)) {
            ok = Purge();
        }
        if (!ArchiveCancelFlag && ok && enabled_.ValueOr(false)) {
            RemoveEmptyDirectories(std::string());
        }
        if (!enabled_.ValueOr(false)) {
            status_ = ArchiveRuleStatus::Disabled;
        } else if (!ok) {
            status_ = ArchiveRuleStatus::Failure;
        } else if (ArchiveCancelFlag) {
            status_ = ArchiveRuleStatus::UserInterrupt;
        } else {
            status_ = ArchiveRuleStatus::Success;
        }
    } catch (const FWException& error) {
        ReportCaughtError(error);
        status_ = ArchiveRuleStatus::Failure;
    }

    if (loaded) {
        try {
            // The statistics first, so that a link refused there shows in the status saved.
            if (statisticsUsed) {
                SaveStatistics(StatisticsFinal);
            }
            if (runRecordBegun_) {
                runRecordBegun_ = false;
                runRecord_.End(timeStamp_.GetValue(),
                               status_ == FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success) &&
                                   !ownFileRefused_ && !filesLeftUnread_,
                               sourceScanComplete_);
                SaveRunRecord();
            }
            if (ownFileRefused_ && enabled_.ValueOr(false)) {
                status_ = ArchiveRuleStatus::Failure;
            }
            SaveRuleFile(false);
        } catch (const FWException& error) {
            ReportCaughtError(error);
            status_ = ArchiveRuleStatus::Failure;
        }
    }

    const ArchiveRuleStatus status = status_.ValueOr(ArchiveRuleStatus::Failure);
    // A cancel that cut a file's copy short still ends the run as Failure; the line says both.
    const char* word = ArchiveCancelFlag ? "cancelled, finished with errors" : "finished with errors";
    if (status == ArchiveRuleStatus::Success) {
        word = "successful";
    } else if (status == ArchiveRuleStatus::UserInterrupt) {
        word = "interrupted";
    } else if (status == ArchiveRuleStatus::Disabled) {
        word = "disabled";
    }
    const std::string line = std::string(kRunEndPrefix) + word;
    FWGlobalLog.Write(line, logPrefix_);
    AddToReport(line);
    return status == ArchiveRuleStatus::Success;
}
