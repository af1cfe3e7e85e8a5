#include "ArchiveRule.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "ArchiveBackupPool.h"
#include "ArchiveGlobals.h"
#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "ArchiveScanPool.h"
#include "ArchiveSizes.h"
#include "FWDynamicInfo.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWIniParser.h"
#include "FWLogStream.h"
#include "FWParsedContext.h"
#include "FWStream.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWTime.h"
#include "platform/FWPlatformRunLock.h"

FWClass* ArchiveRule::ClassInfo = nullptr;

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

// The places that internal errors and raised settings name, as the engine's messages know them.
const char* const kSourceName = "classes/ArchiveRule";
constexpr int kNoTaskLine = 762;
constexpr int kRootWithoutSeparatorLine = 983;
constexpr int kRelativeWithoutSeparatorLine = 984;
constexpr int kSourceInvalidLine = 1053;
constexpr int kSourceMissingLine = 1055;
constexpr int kArchiveInvalidLine = 1086;
constexpr int kArchiveMissingLine = 1088;

const char* const kRuleFileVersion = "2.0";
const char* const kProductNameVariable = "ProductName";
const char* const kRuleFileExtension = ".rule";
const char* const kBackupCopySuffix = "~";
const char* const kArchiveDirectoryLabel = "Archive Directory";
const char* const kDocumentsFolderName = "Documents/";

const char* const kErrorMarker = "*** ";
const char* const kMoreErrorsText = "*** see the log file for more errors...";
// Errors from this count on are no longer added to the task report one by one.
constexpr int32_t kReportedErrorLimit = 10;

const char* const kSortingText = "Sorting...";
const char* const kSourceSummaryFormat = "source scan summary: scanned %d file(s)";
const char* const kArchiveSummaryFormat = "archive scan summary: scanned %d file(s)";
const char* const kAnyName = "*";
const char* const kCurrentEntry = ".";
const char* const kParentEntry = "..";
const char* const kDirectoryNameReplacement = "$";

// About 68 years: a cutoff this far back is still a time that every version is later than.
constexpr int kMaxPurgeDays = 24855;
constexpr int64_t kSecondsPerDay = 86400;
const char* const kStatisticsFileExtension = ".stat";
const char* const kRunLockFileExtension = ".lock";
// Seconds between intermediate statistics rows when the profile sets none.
constexpr int64_t kDefaultStatisticsTimeSkip = 60;
// New versions are synced and named in batches of at most this many files or kilobytes.
constexpr size_t kBatchFiles = 1000;
constexpr int64_t kBatchKilobytes = 64 * 1024;

const char* const kBackupSummaryFormat = "backup summary: archived %d file(s) (total size %d kByte)";
const char* const kPurgeSummaryFormat = "purge summary: purged %d file(s)";
const char* const kPurgedFormat = "%5d purged ";
const char* const kArchivedPrefix = "    archived ";
const char* const kRunStarted = "rule execution started";
const char* const kRunEndPrefix = "rule execution ";
const char* const kRunInUseReason = "another run of this archive is in progress";

// Byte offsets within a version name's suffix.
constexpr size_t kStampSeparator = 0;
constexpr size_t kStampDigits = 1;
constexpr size_t kValidThruSeparator = 9;
constexpr size_t kValidThruDigits = 10;
constexpr size_t kExtensionStart = 18;
constexpr size_t kDosDigitCount = 8;
constexpr char kSuffixSeparator = '_';

// Eight upper-case hexadecimal digits at offset, as the writer puts them; false for any other byte.
bool ParseDosDigits(const std::string& name, size_t offset, uint32_t& value) {
    value = 0;
    for (size_t i = offset; i < offset + kDosDigitCount; ++i) {
        const char c = name[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value << 4 | digit;
    }
    return true;
}

// The time of a DOS date-time that converts back to the same value, else -1: only then does the
// rebuilt name name the same file.
FWTime RoundTripTime(uint32_t dosDateTime, bool gmt) {
    const FWTime time = FWFileTimeFromDosDateTime(dosDateTime, gmt);
    return time >= 0 && FWFileTimeToDosDateTime(time, gmt) == dosDateTime ? time : -1;
}

// Appends the text lower-cased for filter matching. Plain ASCII takes the byte table, other text
// the UTF-16 mapping; a name that is no valid UTF-8 (Linux allows any bytes) keeps its other
// bytes, so that it still meets the patterns instead of matching as an empty text.
void AppendLowered(std::string& out, const std::string& text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        const std::string lowered = FWToLower(text);
        if (!lowered.empty()) {
            out += lowered;
            return;
        }
    }
    for (const char c : text) {
        out += static_cast<char>(FWLowerCaseTable[static_cast<unsigned char>(c)]);
    }
}

// A directory's path is tested against the patterns cut to its length, so that a pattern for
// files below it admits the directory on the way there.
bool AnyShortenedPatternMatches(const ArchiveRule::PatternList& patterns, const std::string& path,
                                std::string& scratch) {
    for (const std::string& pattern : patterns) {
        if (pattern.size() <= path.size()) {
            if (FWWildcardMatch(pattern, path)) {
                return true;
            }
            continue;
        }
        scratch.assign(pattern, 0, path.size());
        if (FWWildcardMatch(scratch, path)) {
            return true;
        }
    }
    return false;
}

bool IsFileTaken(const ArchiveRule::PatternList& include, const ArchiveRule::PatternList& exclude,
                 const std::string& path, bool complement) {
    const bool included = ArchiveRule::AnyPatternMatches(include, path);
    if (complement) {
        return !included || ArchiveRule::AnyPatternMatches(exclude, path);
    }
    return included && !ArchiveRule::AnyPatternMatches(exclude, path);
}

bool IsDirectoryTaken(const ArchiveRule::PatternList& include, const ArchiveRule::PatternList& exclude,
                      const std::string& path, bool complement, std::string& scratch) {
    if (complement) {
        return !ArchiveRule::AnyPatternMatches(include, path) ||
               AnyShortenedPatternMatches(exclude, path, scratch);
    }
    return AnyShortenedPatternMatches(include, path, scratch) &&
           !ArchiveRule::AnyPatternMatches(exclude, path);
}

// True when the new version stands before the existing one: older, or of the same time and
// valid longer.
bool StandsBefore(const std::unique_ptr<ArchiveFileVersion>& added,
                  const std::unique_ptr<ArchiveFileVersion>& existing) {
    const FWDateTime addedTime = added->GetTimeStamp();
    const FWDateTime existingTime = existing->GetTimeStamp();
    if (addedTime != existingTime) {
        return addedTime.ValueOr(0) < existingTime.ValueOr(0);
    }
    const FWDateTime addedEnd = added->GetValidThru();
    const FWDateTime existingEnd = existing->GetValidThru();
    return !addedEnd.IsNull() && !existingEnd.IsNull() && existingEnd.GetValue() < addedEnd.GetValue();
}

// The version that a name exactly as the writer gives it describes, else null; prefixLength
// gets the length of the file's own name.
std::unique_ptr<ArchiveFileVersion> VersionFromName(const std::string& name, bool gmt, size_t& prefixLength) {
    const size_t suffixLength = ArchiveFileVersion::FileNameSuffixLength;
    if (name.size() <= suffixLength) {
        return nullptr;  // the file's own name would be empty
    }
    const size_t start = name.size() - suffixLength;
    const bool zipped =
        name.compare(start + kExtensionStart, std::string::npos, ArchiveFileVersion::ZippedExtension) == 0;
    if (!zipped &&
        name.compare(start + kExtensionStart, std::string::npos, ArchiveFileVersion::PlainExtension) != 0) {
        return nullptr;
    }
    uint32_t stampDigits = 0;
    uint32_t validThruDigits = 0;
    if (name[start + kStampSeparator] != kSuffixSeparator ||
        name[start + kValidThruSeparator] != kSuffixSeparator ||
        !ParseDosDigits(name, start + kStampDigits, stampDigits) ||
        !ParseDosDigits(name, start + kValidThruDigits, validThruDigits)) {
        return nullptr;
    }
    const FWTime stamp = RoundTripTime(stampDigits, gmt);
    const FWTime validThru = RoundTripTime(validThruDigits, gmt);
    if (stamp < 0 || validThru < 0) {
        return nullptr;
    }
    auto version = std::make_unique<ArchiveFileVersion>();
    version->SetTimeStamp(stamp);
    version->SetValidThru(validThru);
    version->SetZipped(zipped);
    prefixLength = start;
    return version;
}

// A scanned source file: its path and one version that describes it.
std::unique_ptr<ArchiveFile> SourceEntry(std::string path, const FWFileStat& stat, const FWBoolean& zipped,
                                         int64_t kilobytes) {
    auto file = std::make_unique<ArchiveFile>();
    file->SetPath(std::move(path));
    auto version = std::make_unique<ArchiveFileVersion>();
    // Versions are named by DOS date-times: the time is put on their two-second grid now, so
    // that a later run compares the same value.
    const FWTime time = FWFileTimeFromDosDateTime(FWFileTimeToDosDateTime(stat.modificationTime, true), true);
    version->SetTimeStamp(time);
    version->SetValidThru(time);
    version->SetSize(ClampToInt(kilobytes));
    version->SetZipped(zipped);
    file->GetFileVersions().push_back(std::move(version));
    return file;
}

std::string QuotedPatterns(const ArchiveRule::FilterList& filters) {
    std::string text;
    for (const auto& filter : filters) {
        text += "\"" + filter->GetValue() + "\" ";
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
        FWFile file(path, FWFileMode::Read, false);
        const std::string text = file.ReadAll(true);
        FWIniParser parser(kRuleFileVersion);
        parser.ReadObject(this, text);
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

void ArchiveRule::SaveRuleFile(bool keepCopy) {
    ClearSourceFiles();
    ClearTargetFiles();
    const std::string path = GetRuleFilePath();
    if (path.empty()) {
        FW_THROW(FWEValueRequired, kArchiveDirectoryLabel);
    }
    if (keepCopy) {
        // The copy only spares the user an earlier state; a missing file (the first save) or a
        // failed copy must not keep the settings from being saved.
        FWNotification ignored;
        FWFileCopy(ignored, path, path + kBackupCopySuffix);
    }
    FWParsedContext context(std::make_unique<FWIniParser>(kRuleFileVersion));
    context.SetFile(path, false);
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

std::string ArchiveRule::GetDefaultSourceDirectory(const std::string& archiveRoot) {
    const std::string home = GetDefaultSourceDirectory();
    if (home.empty() || archiveRoot.empty() || !FWFileIsInTree(home, FWFileAddSeparator(archiveRoot))) {
        return home;
    }
    const std::string documents = FWFileAddSeparator(FWFileGetSpecialFolder(FWSpecialFolderDocuments));
    if (!documents.empty() && !FWFilePathsEqual(documents, home) &&
        !FWFileIsInTree(documents, FWFileAddSeparator(archiveRoot))) {
        return documents;
    }
    const std::string fallback = home + kDocumentsFolderName;
    // Nothing inside the home folder is left to propose: the wizard's check then says why.
    return FWFileIsInTree(fallback, FWFileAddSeparator(archiveRoot)) ? home : fallback;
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
    return "Source Directory: " + sourceDirectory_ +
           (recursive_.ValueOr(false) ? " (including subdirectories)" : "") +
           "\nArchive Directory: " + targetDirectory_ + "\nIncluded: " + QuotedPatterns(includeFilters_) +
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
    Publish(error.GetNotification());
}

// Scans

bool ArchiveRule::PathLess::operator()(const std::string& a, const std::string& b) const {
    return FWFilePathLess(a, b);
}

void ArchiveRule::RaiseIfInvalid(int line) const {
    FWNotificationList messages;
    Validate(messages);
    if (!messages.empty()) {
        FWRaise(kSourceName, line, messages.front());
    }
}

void ArchiveRule::RequireDirectory(const std::string& directory, int line) {
    FWNotification status;
    if (!FWFileDirectoryExists(status, directory)) {
        // A file in the directory's place leaves no reason in the status.
        const std::string reason = status.GetText().empty() ? FWGetErrnoText(ENOTDIR) : status.GetText();
        throw FWEDirectoryNotExists(kSourceName, line, ArchiveNotifyCantAccess(directory, reason));
    }
}

bool ArchiveRule::ReportUnlistedDirectories(UnlistedDirectoryList& unlisted, const std::string& root,
                                            bool wholeRoot, int line) {
    std::stable_sort(unlisted.begin(), unlisted.end(),
                     [](const UnlistedDirectory& a, const UnlistedDirectory& b) {
                         return FWFilePathLess(a.path, b.path);
                     });
    bool reported = false;
    const UnlistedDirectory* failedRoot = nullptr;
    for (const UnlistedDirectory& directory : unlisted) {
        if (directory.path == root) {
            if (wholeRoot || !directory.opened) {
                failedRoot = &directory;
                continue;
            }
        } else if (!directory.opened && directory.error == ENOENT) {
            continue;  // removed since its parent was listed
        }
        ReportCaughtError(FWEDirectoryNotExists(
            kSourceName, line, ArchiveNotifyCantAccess(directory.path, FWGetErrnoText(directory.error))));
        reported = true;
    }
    // The caller reports the raised one like every other error of the run, so each directory
    // is logged, counted and published once.
    if (failedRoot != nullptr) {
        throw FWEDirectoryNotExists(
            kSourceName, line, ArchiveNotifyCantAccess(failedRoot->path, FWGetErrnoText(failedRoot->error)));
    }
    return reported;
}

namespace {

// What a scan walks and takes.
struct TreeScan {
    std::string root;
    FWFileTimeType timeType = FWFileTimeType::Broken;
    ArchiveRule::PatternList include;
    ArchiveRule::PatternList exclude;
    bool complement = false;
    bool recursive = false;
    // The source scan: directories are filtered, links to files followed, one entry and one
    // version per file. Else the archive scan: versions by their names, grouped by file.
    bool source = false;
    // Version names in UTC (the archive scan); Zipped of the source scan's versions.
    bool gmt = false;
    FWBoolean zipped;
};

// Lists one directory of the scan; called on any thread.
void ListDirectory(const TreeScan& scan, const std::string& relativeDirectory,
                   ArchiveScanPool::Listing& listing);

// A scan's walk: the directories are listed on the scan's worker threads (VELSUM_THREADS, as
// the backup pass's; with one, on the run's thread alone) and taken on the run's thread in the
// order of ArchiveRule::WalkDirectory, publishing each directory before it is taken, and the
// counters are added to. The files found are appended to files in path order, as the walk and
// a sort by path leave them.
void ScanTree(FWPublisher& publisher, const TreeScan& scan, ArchiveRule::FileList& files,
              const char* countKey, const char* sizeKey, ArchiveRule::UnlistedDirectoryList& unlisted) {
    const size_t threads = ArchiveBackupPool::ThreadCount();
    ArchiveScanPool pool(threads > 1 ? threads : 0,
                         [&scan](const std::string& relativeDirectory, ArchiveScanPool::Listing& listing) {
                             ListDirectory(scan, relativeDirectory, listing);
                         });
    // Each directory's files, in path order; the directories in the order of the walk.
    std::vector<std::pair<std::string, ArchiveRule::FileList>> found;
    int64_t count = 0;
    int64_t kilobytes = 0;
    const std::function<void(size_t, const std::string&)> take = [&](size_t node,
                                                                     const std::string& relativeDirectory) {
        const std::string directoryPath = scan.root + relativeDirectory;
        publisher.PublishText(directoryPath, static_cast<int>(ArchiveProgressCode::Progress));
        ArchiveScanPool::Listing listing = pool.Take(node);
        // Listed here, the directory called it for every entry.
        if (threads > 1 && ArchiveYieldCallback != nullptr) {
            ArchiveYieldCallback();
        }
        count += listing.count;
        kilobytes += listing.kilobytes;
        if (!listing.files.empty()) {
            found.emplace_back(relativeDirectory, std::move(listing.files));
        }
        for (const auto& [child, name] : listing.children) {
            if (ArchiveCancelFlag) {
                break;
            }
            take(child, relativeDirectory + name + FWFileSeparator);
        }
        // A stop for a cancel is no failure of the listing.
        if (!listing.cancelled && listing.error != 0) {
            unlisted.push_back({directoryPath, listing.error, listing.opened});
        }
    };
    if (!FWFileEndsWithSeparator(scan.root)) {
        throw FWEInternal(kSourceName, kRootWithoutSeparatorLine,
                          FWLocation(kSourceName, kRootWithoutSeparatorLine));
    }
    take(ArchiveScanPool::Root, std::string());
    ArchiveRunCounters.At(countKey) += count;
    ArchiveRunCounters.At(sizeKey) += kilobytes;

    if (scan.source) {
        publisher.PublishText(kSortingText, static_cast<int>(ArchiveProgressCode::Progress));
    }
    // Paths order by directory first: all files of one directory stand together, so the
    // directories are put in order by one path each and their files follow in their order.
    std::vector<std::pair<std::string, size_t>> order;
    order.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        order.emplace_back(found[i].first + "x", i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return FWFilePathLess(a.first, b.first); });
    for (const auto& entry : order) {
        files.splice(files.end(), found[entry.second].second);
    }
}

void ListDirectory(const TreeScan& scan, const std::string& relativeDirectory,
                   ArchiveScanPool::Listing& listing) {
    std::string loweredDirectory;
    AppendLowered(loweredDirectory, relativeDirectory);
    std::string path;
    std::string scratch;
    // The archive's versions with their files' names, in the order listed.
    std::vector<std::pair<std::string, std::unique_ptr<ArchiveFileVersion>>> versions;
    // The source's files with their names.
    std::vector<std::pair<std::string, std::unique_ptr<ArchiveFile>>> sources;
    FWDirectory directory(scan.root + relativeDirectory, scan.timeType);
    // Only the archive's own regular files are versions: a link planted under a version name
    // must never make a restore or a verify read, or a purge count, what it points to.
    directory.SetFollowLinks(scan.source);
    for (bool more = directory.First(); more; more = directory.Next()) {
        listing.opened = true;
        const std::string name = directory.GetName();
        if (name == kCurrentEntry || name == kParentEntry) {
            continue;
        }
        if (ArchiveIOLimiter) {
            ArchiveIOLimiter->Consume(ArchiveEntryBookingBytes);
        }
        if (ArchiveYieldCallback != nullptr && !ArchiveOnWorkerThread) {
            ArchiveYieldCallback();
        }
        if (ArchiveCancelFlag) {
            listing.cancelled = true;
            break;
        }
        const FWFileStat stat = directory.GetStat();
        if (!stat.isFile && !scan.recursive) {
            continue;
        }
        path.assign(loweredDirectory);
        AppendLowered(path, name);
        if (!stat.isFile) {
            path += FWFileSeparator;
            if (!scan.source ||
                IsDirectoryTaken(scan.include, scan.exclude, path, scan.complement, scratch)) {
                listing.subdirectories.push_back(name);
            }
            continue;
        }
        if (!IsFileTaken(scan.include, scan.exclude, path, scan.complement)) {
            continue;
        }
        const int64_t kilobytes = Kilobytes(stat.size);
        if (scan.source) {
            sources.emplace_back(name, SourceEntry(relativeDirectory + name, stat, scan.zipped, kilobytes));
        } else {
            size_t prefixLength = 0;
            std::unique_ptr<ArchiveFileVersion> version = VersionFromName(name, scan.gmt, prefixLength);
            if (!version) {
                continue;
            }
            version->SetSize(ClampToInt(kilobytes));
            versions.emplace_back(name.substr(0, prefixLength), std::move(version));
        }
        listing.count += 1;
        listing.kilobytes += kilobytes;
    }
    listing.error = directory.GetError();

    // Names have no separator: they compare as the paths of one directory do.
    const auto byName = [](const auto& a, const auto& b) { return FWFilePathLess(a.first, b.first); };
    if (scan.source) {
        std::stable_sort(sources.begin(), sources.end(), byName);
        for (auto& source : sources) {
            listing.files.push_back(std::move(source.second));
        }
        return;
    }
    std::stable_sort(versions.begin(), versions.end(), byName);
    // The versions of one file in the order listed, each put after those it does not stand
    // before, as the path index puts them.
    std::vector<std::unique_ptr<ArchiveFileVersion>> sorted;
    for (size_t begin = 0; begin < versions.size();) {
        size_t end = begin + 1;
        while (end < versions.size() && versions[end].first == versions[begin].first) {
            ++end;
        }
        sorted.clear();
        for (size_t i = begin; i < end; ++i) {
            sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), versions[i].second, StandsBefore),
                          std::move(versions[i].second));
        }
        auto file = std::make_unique<ArchiveFile>();
        file->SetPath(relativeDirectory + versions[begin].first);
        for (auto& version : sorted) {
            file->GetFileVersions().push_back(std::move(version));
        }
        listing.files.push_back(std::move(file));
        begin = end;
    }
}

}  // namespace

void ArchiveRule::ScanSource(bool complement) {
    sourceScanComplete_ = false;
    RaiseIfInvalid(kSourceInvalidLine);
    RequireDirectory(sourceDirectory_, kSourceMissingLine);
    PublishCode(static_cast<int>(ArchiveProgressCode::SourceScanStarted));
    ClearSourceFiles();

    FWFileTimeType timeType = sourceTimeType_.ValueOr(FWFileTimeType::Auto);
    if (timeType == FWFileTimeType::Auto) {
        timeType = FWFileGetVolumeTimeType(sourceDirectory_);
    }
    UnlistedDirectoryList unlisted;
    TreeScan scan;
    scan.root = sourceDirectory_;
    scan.timeType = timeType;
    scan.include = CollectPatterns(includeFilters_);
    scan.exclude = CollectPatterns(excludeFilters_);
    scan.complement = complement;
    scan.recursive = recursive_.ValueOr(false);
    scan.source = true;
    scan.zipped = zipped_;
    ScanTree(*this, scan, sourceFiles_, ArchiveKeySourceCount, ArchiveKeySourceSize, unlisted);
    const bool cancelled = ArchiveCancelFlag;
    const std::string summary =
        FWFormat(kSourceSummaryFormat, ClampToInt(static_cast<int64_t>(sourceFiles_.size())));
    FWGlobalLog.Write(summary, logPrefix_);
    AddToReport(summary);
    // Files below a directory that could not be listed would look deleted, and a purge after
    // the backup would drop their only versions: the run reads the flag and skips the purge.
    const bool reported = ReportUnlistedDirectories(unlisted, sourceDirectory_, false, kSourceMissingLine);
    sourceScanComplete_ = !reported && !cancelled;
}

void ArchiveRule::ScanArchive(bool complement) {
    archiveScanComplete_ = false;
    RaiseIfInvalid(kArchiveInvalidLine);
    RequireDirectory(targetDirectory_, kArchiveMissingLine);
    PublishCode(static_cast<int>(ArchiveProgressCode::ArchiveScanStarted));
    ClearTargetFiles();

    PatternList include;
    PatternList exclude;
    const std::string plain = ArchiveFileVersion::PlainSuffixPattern;
    const std::string zipped = ArchiveFileVersion::ZippedSuffixPattern;
    if (complement) {
        include = CollectPatterns(includeFilters_, plain);
        const PatternList zippedInclude = CollectPatterns(includeFilters_, zipped);
        include.insert(include.end(), zippedInclude.begin(), zippedInclude.end());
        exclude = CollectPatterns(excludeFilters_, plain);
        const PatternList zippedExclude = CollectPatterns(excludeFilters_, zipped);
        exclude.insert(exclude.end(), zippedExclude.begin(), zippedExclude.end());
    } else {
        include = {kAnyName + plain, kAnyName + zipped};
    }
    // Only the archive's own regular files are versions: a link planted under a version name
    // must never make a restore or a verify read, or a purge count, what it points to.
    UnlistedDirectoryList unlisted;
    TreeScan scan;
    scan.root = targetDirectory_;
    scan.include = std::move(include);
    scan.exclude = std::move(exclude);
    scan.complement = complement;
    scan.recursive = recursive_.ValueOr(false);
    scan.gmt = targetTimeType_ == FWVariable<FWFileTimeType>(FWFileTimeType::GMT);
    ScanTree(*this, scan, targetFiles_, ArchiveKeyArchiveCount, ArchiveKeyArchiveSize, unlisted);
    const bool cancelled = ArchiveCancelFlag;
    const std::string summary =
        FWFormat(kArchiveSummaryFormat, ClampToInt(static_cast<int64_t>(targetFiles_.size())));
    FWGlobalLog.Write(summary, logPrefix_);
    AddToReport(summary);
    // An archive directory that cannot be listed completely would read as a partly empty archive.
    const bool reported = ReportUnlistedDirectories(unlisted, targetDirectory_, true, kArchiveMissingLine);
    archiveScanComplete_ = !reported && !cancelled;
}

void ArchiveRule::WalkDirectory(const std::string& root, FWFileTimeType timeType,
                                const std::string& relativeDirectory, const PatternList& includePatterns,
                                const PatternList& excludePatterns, FileVisitor visitor, bool complement,
                                bool filterDirectories, UnlistedDirectoryList& unlisted, bool followLinks) {
    if (!FWFileEndsWithSeparator(root)) {
        throw FWEInternal(kSourceName, kRootWithoutSeparatorLine,
                          FWLocation(kSourceName, kRootWithoutSeparatorLine));
    }
    if (!FWFileEndsWithSeparator(relativeDirectory)) {
        throw FWEInternal(kSourceName, kRelativeWithoutSeparatorLine,
                          FWLocation(kSourceName, kRelativeWithoutSeparatorLine));
    }
    const std::string directoryPath = root + relativeDirectory;
    PublishText(directoryPath, static_cast<int>(ArchiveProgressCode::Progress));

    const bool recursive = recursive_.ValueOr(false);
    std::string loweredDirectory;
    AppendLowered(loweredDirectory, relativeDirectory);
    // Reused for every entry of this directory.
    std::string path;
    std::string scratch;
    bool cancelled = false;
    bool opened = false;
    FWDirectory directory(directoryPath, timeType);
    directory.SetFollowLinks(followLinks);
    for (bool more = directory.First(); more; more = directory.Next()) {
        opened = true;
        const std::string name = directory.GetName();
        if (name == kCurrentEntry || name == kParentEntry) {
            continue;
        }
        if (ArchiveIOLimiter) {
            ArchiveIOLimiter->Consume(ArchiveEntryBookingBytes);
        }
        if (ArchiveYieldCallback != nullptr) {
            ArchiveYieldCallback();
        }
        if (ArchiveCancelFlag) {
            cancelled = true;
            break;
        }
        const FWFileStat stat = directory.GetStat();
        if (!stat.isFile && !recursive) {
            continue;
        }
        path.assign(loweredDirectory);
        AppendLowered(path, name);
        if (stat.isFile) {
            if (IsFileTaken(includePatterns, excludePatterns, path, complement)) {
                (this->*visitor)(relativeDirectory, name, stat);
            }
            continue;
        }
        path += FWFileSeparator;
        if (filterDirectories &&
            !IsDirectoryTaken(includePatterns, excludePatterns, path, complement, scratch)) {
            continue;
        }
        WalkDirectory(root, timeType, relativeDirectory + name + FWFileSeparator, includePatterns,
                      excludePatterns, visitor, complement, filterDirectories, unlisted, followLinks);
    }
    // A stop for a cancel is no failure of the listing.
    if (!cancelled && directory.GetError() != 0) {
        unlisted.push_back({directoryPath, directory.GetError(), opened});
    }
}

void ArchiveRule::OnSourceFile(const std::string& relativeDirectory, const std::string& name,
                               const FWFileStat& stat) {
    const int64_t kilobytes = Kilobytes(stat.size);
    sourceFiles_.push_back(SourceEntry(relativeDirectory + name, stat, zipped_, kilobytes));
    ArchiveRunCounters.At(ArchiveKeySourceCount) += 1;
    ArchiveRunCounters.At(ArchiveKeySourceSize) += kilobytes;
}

void ArchiveRule::OnArchiveFile(const std::string& relativeDirectory, const std::string& name,
                                const FWFileStat& stat) {
    // Only names that the writer itself gives are versions, so that the name rebuilt from a
    // version is that of its file. A complement walk hands in every other name too: unfinished
    // files (the version name + ".tmp"), other extensions, and names that differ from a version's
    // in letter case must not become versions that a restore copies or a purge deletes.
    const bool gmt = targetTimeType_ == FWVariable<FWFileTimeType>(FWFileTimeType::GMT);
    size_t prefixLength = 0;
    std::unique_ptr<ArchiveFileVersion> version = VersionFromName(name, gmt, prefixLength);
    if (!version) {
        return;
    }

    lookupPath_.assign(relativeDirectory).append(name, 0, prefixLength);
    PathIndex::iterator entry = pathIndex_.find(lookupPath_);
    if (entry == pathIndex_.end()) {
        PathIndexEntry added;
        added.file = std::make_unique<ArchiveFile>();
        added.file->SetPath(lookupPath_);
        entry = pathIndex_.emplace(lookupPath_, std::move(added)).first;
    }

    const int64_t kilobytes = Kilobytes(stat.size);
    version->SetSize(ClampToInt(kilobytes));
    ArchiveRunCounters.At(ArchiveKeyArchiveCount) += 1;
    ArchiveRunCounters.At(ArchiveKeyArchiveSize) += kilobytes;

    std::vector<std::unique_ptr<ArchiveFileVersion>>& versions = entry->second.versions;
    versions.insert(std::upper_bound(versions.begin(), versions.end(), version, StandsBefore),
                    std::move(version));
}

void ArchiveRule::MovePathIndexToTargetFiles() {
    for (auto& indexed : pathIndex_) {
        PathIndexEntry& entry = indexed.second;
        ArchiveFile::FileVersionList& versions = entry.file->GetFileVersions();
        for (auto& version : entry.versions) {
            versions.push_back(std::move(version));
        }
        targetFiles_.push_back(std::move(entry.file));
    }
    pathIndex_.clear();
}

ArchiveRule::PatternList ArchiveRule::CollectPatterns(const FilterList& filters, const std::string& suffix) {
    PatternList patterns;
    patterns.reserve(filters.size());
    for (const auto& filter : filters) {
        std::string pattern;
        AppendLowered(pattern, filter->GetValue());
        pattern += suffix;
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

bool ArchiveRule::AnyPatternMatches(const PatternList& patterns, const std::string& text) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&text](const std::string& pattern) { return FWWildcardMatch(pattern, text); });
}

bool ArchiveRule::AnyPatternMatches(const std::set<std::string>& patterns, const std::string& text) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&text](const std::string& pattern) { return FWWildcardMatch(pattern, text); });
}

bool ArchiveRule::IsExcludedByPattern(const std::string& pattern, const std::string& path) {
    std::string lowered;
    AppendLowered(lowered, pattern);
    // The walker lowers a directory's parent path and its name apart, then tests the directory
    // with its separator; a file the same way without one.
    std::string text;
    for (size_t start = 0; start < path.size();) {
        const size_t separator = path.find(FWFileSeparator, start);
        text.clear();
        AppendLowered(text, path.substr(0, start));
        if (separator == std::string::npos) {
            AppendLowered(text, path.substr(start));
            return FWWildcardMatch(lowered, text);
        }
        AppendLowered(text, path.substr(start, separator - start));
        text += FWFileSeparator;
        if (FWWildcardMatch(lowered, text)) {
            return true;
        }
        start = separator + FWFileSeparator.size();
    }
    return false;
}

// Passes of a run

namespace {

bool IsGmt(const FWVariable<FWFileTimeType>& timeType) {
    return timeType == FWVariable<FWFileTimeType>(FWFileTimeType::GMT);
}

// A version file's name as the writer gives it, without testing the times it holds.
bool IsVersionFileName(const std::string& name) {
    const size_t suffixLength = ArchiveFileVersion::FileNameSuffixLength;
    if (name.size() <= suffixLength) {
        return false;
    }
    const size_t start = name.size() - suffixLength;
    const bool extension =
        name.compare(start + kExtensionStart, std::string::npos, ArchiveFileVersion::ZippedExtension) == 0 ||
        name.compare(start + kExtensionStart, std::string::npos, ArchiveFileVersion::PlainExtension) == 0;
    uint32_t ignored = 0;
    return extension && name[start + kStampSeparator] == kSuffixSeparator &&
           name[start + kValidThruSeparator] == kSuffixSeparator &&
           ParseDosDigits(name, start + kStampDigits, ignored) &&
           ParseDosDigits(name, start + kValidThruDigits, ignored);
}

// The run's settings come from the current profile; a run without one (a tool, a test) takes a
// new profile's defaults instead of reading through a null pointer.
const ArchiveProfile& CurrentProfile() {
    static const ArchiveProfile defaults;
    return ArchiveCurrentProfile != nullptr ? *ArchiveCurrentProfile : defaults;
}

// A zipped version allocates and frees a deflate state of about 270 KB, and a copy its buffers,
// for every file. With the allocator's starting thresholds the freed memory goes back to the
// system after each file and is faulted in and cleared again for the next (ten times slower for
// small files); these thresholds keep it, as the allocator's own adjustment would once a large
// block had been freed. Set once per process.
void KeepPerFileBuffers() {
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int kMmapThreshold = 4 << 20;
        constexpr int kTrimThreshold = 2 * kMmapThreshold;
        ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
        ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    });
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<ArchiveBackupPool::Job> ArchiveRule::MatchSourceFiles() {
    std::vector<ArchiveBackupPool::Job> jobs;
    jobs.reserve(sourceFiles_.size());
    FileList::iterator cursor = targetFiles_.begin();
    // The cursor's path, taken out once per entry.
    std::string cursorPath = cursor != targetFiles_.end() ? std::string((*cursor)->GetPath()) : std::string();
    for (auto& source : sourceFiles_) {
        const std::string path = source->GetPath();
        // Both lists are in path order: the cursor only moves forward.
        while (cursor != targetFiles_.end() && FWFilePathLess(cursorPath, path)) {
            ++cursor;
            if (cursor != targetFiles_.end()) {
                cursorPath = (*cursor)->GetPath();
            }
        }
        // A source file that the archive has never seen gets a new entry at its place, so that
        // the purge visits it too.
        if (cursor == targetFiles_.end() || !FWFilePathsEqual(cursorPath, path)) {
            auto added = std::make_unique<ArchiveFile>();
            added->SetPath(path);
            cursor = targetFiles_.insert(cursor, std::move(added));
            cursorPath = path;
        }
        ArchiveFile& archived = **cursor;
        // Whatever becomes of the copy, the purge keeps what the source still holds.
        if (!source->GetFileVersions().empty()) {
            archived.SetSourceTimeStamp(source->GetFileVersions().front()->GetTimeStamp());
        }
        jobs.push_back({&archived, source.get()});
    }
    return jobs;
}

bool ArchiveRule::Backup() {
    const FWTime runTime = timeStamp_.ValueOr(0);
    const bool gmt = IsGmt(targetTimeType_);
    const bool skipLocked = CurrentProfile().GetSkipLocked().ValueOr(true);
    const bool strict = CurrentProfile().GetStrict().ValueOr(true);
    const bool verify = CurrentProfile().GetVerify().ValueOr(false);
    PublishCode(static_cast<int>(ArchiveProgressCode::BackupStarted));
    KeepPerFileBuffers();
    if (FWGlobalLog.m_detailed) {
        FWGlobalLog.Write(
            "Backup time stamp: " + FWStringConverter::Local().FormatDateTime(runTime, "%c", false),
            logPrefix_);
        FWGlobalLog.Write("Source file system type is " + FWFileGetFileSystemName(sourceDirectory_),
                          logPrefix_);
        FWGlobalLog.Write(FWFormat("Path name codepage: %d", FWFileCodePage), logPrefix_);
    }

    bool result = true;
    int64_t archivedCount = 0;
    int64_t archivedSize = 0;
    // New versions wait under their temporary names until one sync of the archive's file system
    // has put a batch of them on the device; each is then verified and named. The sync of one
    // batch runs while the next is written.
    struct Pending {
        ArchiveFile* file;
        ArchiveFile::PendingVersion version;
    };
    std::vector<Pending> batch;
    int64_t batchKilobytes = 0;
    std::vector<Pending> syncing;
    std::future<int> sync;
    const auto finishSync = [&]() {
        if (!sync.valid()) {
            return;
        }
        // Where the sync failed every file is flushed on its own and reports its own failure.
        const bool flushed = sync.get() == 0;
        for (Pending& pending : syncing) {
            ArchiveFile& scanned = *pending.version.scanned;
            try {
                pending.file->CommitBackup(targetDirectory_, pending.version, flushed);
                if (FWGlobalLog.m_detailed) {
                    FWGlobalLog.Write(kArchivedPrefix + scanned.GetPath(), logPrefix_);
                }
                ++archivedCount;
                archivedSize += scanned.GetFileVersions().front()->GetSize().ValueOr(0);
            } catch (const FWException& error) {
                ReportCaughtError(error);
                result = false;
            }
        }
        syncing.clear();
        SaveStatistics(StatisticsIntermediate);
    };
    const auto startSync = [&]() {
        finishSync();
        if (batch.empty()) {
            return;
        }
        syncing.swap(batch);
        batchKilobytes = 0;
        try {
            sync = std::async(std::launch::async, FWPlatformSyncFileSystem, targetDirectory_);
        } catch (const std::system_error&) {
            // No thread to spare: the sync runs when its result is asked for.
            sync = std::async(std::launch::deferred, FWPlatformSyncFileSystem, targetDirectory_);
        }
    };

    const std::vector<ArchiveBackupPool::Job> jobs = MatchSourceFiles();
    // New versions are written on the pool's threads ahead of this one, which takes them in
    // source order; with one thread they are written here.
    std::unique_ptr<ArchiveBackupPool> pool;
    const size_t threads = ArchiveBackupPool::ThreadCount();
    if (threads > 1 && jobs.size() > 1) {
        try {
            pool = std::make_unique<ArchiveBackupPool>(
                std::min(threads, jobs.size()), jobs,
                ArchiveBackupPool::Settings{sourceDirectory_, targetDirectory_, runTime, gmt, strict,
                                            verify});
        } catch (const std::system_error&) {
            pool.reset();  // no thread to spare: written here
        }
    }
    size_t index = 0;
    try {
        for (; index < jobs.size(); ++index) {
            if (ArchiveCancelFlag) {
                break;
            }
            ArchiveFile& source = *jobs[index].scanned;
            ArchiveFile& archived = *jobs[index].archived;
            PublishText(source.GetPath(), static_cast<int>(ArchiveProgressCode::Progress));
            try {
                if (pool && ArchiveCancelFlag) {
                    // Set while the file was announced: what the workers did from here on is
                    // undone, and the file is written here as it would be without them.
                    pool->Abandon(index);
                    pool.reset();
                }
                Pending pending{&archived, {}};
                const bool wrote = pool ? pool->Take(index, pending.version)
                                        : archived.WriteBackup(sourceDirectory_, targetDirectory_, source,
                                                               runTime, gmt, strict, verify, pending.version);
                if (wrote) {
                    batchKilobytes += source.GetFileVersions().front()->GetSize().ValueOr(0);
                    batch.push_back(std::move(pending));
                }
                SaveStatistics(StatisticsIntermediate);
            } catch (const FWException& error) {
                if (skipLocked && error.GetNotification().GetCode() ==
                                      static_cast<int>(ArchiveNotificationCode::SharingViolation)) {
                    FWGlobalLog.Write(error.GetText(), logPrefix_);
                } else {
                    ReportCaughtError(error);
                    result = false;
                }
            }
            if (batch.size() >= kBatchFiles || batchKilobytes >= kBatchKilobytes) {
                startSync();
            }
        }
        // After a cancel the workers' files beyond this one go; complete copies before it stay.
        if (pool) {
            pool->Abandon(index);
            pool.reset();
        }
        startSync();
        finishSync();
    } catch (...) {
        // Nothing unexpected may leave written files without a name or a version.
        pool.reset();
        if (sync.valid()) {
            sync.wait();
        }
        for (const std::vector<Pending>* pendingList : {&syncing, &batch}) {
            for (const Pending& pending : *pendingList) {
                ArchiveFile::DiscardBackup(pending.version);
            }
        }
        throw;
    }

    const std::string summary =
        FWFormat(kBackupSummaryFormat, ClampToInt(archivedCount), ClampToInt(archivedSize));
    FWGlobalLog.Write(summary, logPrefix_);
    AddToReport(summary);
    return result;
}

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

void ArchiveRule::RemoveLeftovers(const std::string& relativeDirectory) {
    const std::string directory = targetDirectory_ + relativeDirectory;
    const std::string suffix = ArchiveFile::TemporarySuffix;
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
        } else if (EndsWith(name, suffix) && IsVersionFileName(name.substr(0, name.size() - suffix.size()))) {
            leftovers.push_back(name);
        }
    }
    for (const std::string& name : leftovers) {
        FWNotification ignored;
        FWFileDelete(ignored, directory + name, true);
    }
    if (!recursive_.ValueOr(false)) {
        return;
    }
    for (const std::string& name : subdirectories) {
        RemoveLeftovers(relativeDirectory + name + FWFileSeparator);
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

std::string ArchiveRule::GetRunLockFilePath() const {
    if (targetDirectory_.empty()) {
        return std::string();
    }
    return FWFileAddSeparator(targetDirectory_) + FWRuntimeInfo().GetValue(kProductNameVariable) +
           kRunLockFileExtension;
}

void ArchiveRule::LoadStatistics() {
    for (int i = 0; i < ArchiveRunCounters.GetCount(); ++i) {
        ArchiveRunCounters[i] = 0;
    }
    statistics_.Clear();
    statisticsUnreadable_ = false;
    const std::string path = GetStatisticsFilePath();
    try {
        FWNotification status;
        if (!FWFileExists(status, path)) {
            return;  // the first run of the archive starts a new table
        }
        statistics_.Load(path);
        statistics_.SetColumnMode(ArchiveStatisticsAmountKeys, FWStatisticsMode::Amount);
        if (FWGlobalLog.m_detailed) {
            FWGlobalLog.Write(FWFormat("statistics load: %d rows %d columns", statistics_.GetRowCount(),
                                       statistics_.GetColumnCount()),
                              logPrefix_);
        }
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
    // Copied, not moved: the file itself stays until the new one replaces it whole.
    FWNotification ignored;
    FWFileCopy(ignored, path, path + kBackupCopySuffix);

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
        statistics_.Save(path);
        if (FWGlobalLog.m_detailed) {
            FWGlobalLog.Write(FWFormat("statistics save: %d rows %d columns", statistics_.GetRowCount(),
                                       statistics_.GetColumnCount()),
                              logPrefix_);
        }
    } catch (const FWException& error) {
        // The previous file stays as it was; the run goes on.
        FWGlobalLog.Write(kErrorMarker + error.GetText(), logPrefix_);
    }
}

bool ArchiveRule::Execute() {
    errorCount_ = 0;
    bool loaded = false;
    bool statisticsUsed = false;

    // One run of an archive at a time; a second one reads and writes nothing of the archive.
    FWPlatformRunLock runLock;
    const std::string lockPath = GetRunLockFilePath();
    const int lockError = lockPath.empty() ? 0 : runLock.Acquire(lockPath);
    if (lockError == EWOULDBLOCK) {
        // The rule file is not read: the lines carry the name the task's entry gave the rule.
        logPrefix_ = "(" + name_.ValueOr(std::string()) + ") ";
        ReportCaughtError(FWEOperationDenied(
            kSourceName, __LINE__,
            FWMessageOperationDenied("run of archive " + targetDirectory_, kRunInUseReason)));
        status_ = ArchiveRuleStatus::Failure;
        const std::string line = std::string(kRunEndPrefix) + "finished with errors";
        FWGlobalLog.Write(line, logPrefix_);
        AddToReport(line);
        return false;
    }

    try {
        loaded = lockError == 0 || lockError == ENOENT ? LoadRuleFile() : false;
        if (lockError != 0 && lockError != ENOENT) {
            // Without the lock the run cannot tell whether another one is in progress.
            ReportCaughtError(
                FWEOperationFailed(kSourceName, __LINE__,
                                   FWMessageOperationFailed("lock " + lockPath, FWGetErrnoText(lockError))));
        }
        logPrefix_ = "(" + name_.ValueOr(std::string()) + ") ";
        const uint32_t dos = FWFileTimeToDosDateTime(FWTimeNowMs() / 1000, true);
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
        }
        if (going()) {
            ScanSource(false);
        }
        if (going()) {
            ScanArchive(false);
        }
        if (going()) {
            RemoveLeftovers(std::string());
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
            SaveRuleFile(false);
            if (statisticsUsed) {
                SaveStatistics(StatisticsFinal);
            }
        } catch (const FWException& error) {
            ReportCaughtError(error);
            status_ = ArchiveRuleStatus::Failure;
        }
    }

    const ArchiveRuleStatus status = status_.ValueOr(ArchiveRuleStatus::Failure);
    const char* word = "finished with errors";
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
