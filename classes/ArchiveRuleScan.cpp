// The scans of an archive: the source tree and the archive tree walked (on the scan's worker
// threads), filtered by the patterns and read into SourceFiles and TargetFiles.
#include "ArchiveRule.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveRuleGroup.h"
#include "ArchiveRuleParts.h"
#include "ArchiveScanPool.h"
#include "ArchiveSizes.h"
#include "ArchiveSourceFolder.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWLogStream.h"
#include "FWStringUtils.h"

using ArchiveRuleParts::kCurrentEntry;
using ArchiveRuleParts::kParentEntry;
using ArchiveRuleParts::kSourceName;

ArchiveScanListingFunction ArchiveScanListingHook = nullptr;

namespace {

constexpr int kRootWithoutSeparatorLine = 983;
constexpr int kRelativeWithoutSeparatorLine = 984;
constexpr int kSourceInvalidLine = 1053;
constexpr int kSourceMissingLine = 1055;
constexpr int kArchiveInvalidLine = 1086;
constexpr int kArchiveMissingLine = 1088;

const char* const kSortingText = "Sorting...";
const char* const kSourceSummaryFormat = "source scan summary: scanned %d file(s)";
const char* const kArchiveSummaryFormat = "archive scan summary: scanned %d file(s)";
const char* const kAnyName = "*";

// Listings of a directory that keeps changing while it is read, before it counts as unlisted;
// the reason it is then reported with.
constexpr int kListingAttempts = 3;
constexpr int kKeptChangingError = EAGAIN;
const char* const kKeptChangingText = "the folder kept changing while it was listed";
// The operation RequireDirectory's reason names for a directory that is missing.
const char* const kStatOperation = "stat";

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
    if (!FWIsPlainASCII(text)) {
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

bool SameTime(const FWPlatformTimestamp& a, const FWPlatformTimestamp& b) {
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

// Whether a directory's entries may have changed between its two statuses.
bool ListingMoved(const FWPlatformFileStatus& before, const FWPlatformFileStatus& after) {
    return !SameTime(before.modificationTime, after.modificationTime) ||
           !SameTime(before.changeTime, after.changeTime);
}

// The reason an unlisted directory is reported with.
std::string UnlistedReason(const ArchiveRule::UnlistedDirectory& directory) {
    if (!directory.untrusted.empty()) {
        return directory.untrusted;
    }
    if (directory.error == kKeptChangingError) {
        return kKeptChangingText;
    }
    return ArchiveSourceFolder::ReasonText(directory.error);
}

// True when the new version stands before the existing one: older by ArchiveFileVersion::IsOlderThan.
bool StandsBefore(const std::unique_ptr<ArchiveFileVersion>& added,
                  const std::unique_ptr<ArchiveFileVersion>& existing) {
    return added->IsOlderThan(*existing);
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

// A scanned source file: its path, one version that describes it, and what the scan saw of it
// (status, read with the stat's time type; none when null) for its copy to compare.
std::unique_ptr<ArchiveFile> SourceEntry(std::string path, const FWFileStat& stat,
                                         const FWPlatformFileStatus* status, bool throughLink,
                                         const FWBoolean& zipped, int64_t kilobytes) {
    std::unique_ptr<ArchiveFile> file;
    if (status != nullptr) {
        auto scanned = std::make_unique<ArchiveScannedFile>();
        ArchiveSourceIdentity identity = ArchiveSourceIdentity::Of(*status, stat.timeType);
        identity.throughLink = throughLink;
        scanned->SetSourceIdentity(identity);
        file = std::move(scanned);
    } else {
        file = std::make_unique<ArchiveFile>();
    }
    file->SetPath(std::move(path));
    auto version = std::make_unique<ArchiveFileVersion>();
    // Versions are named by DOS date-times: the time is put on their two-second grid now, so
    // that a later run compares the same value.
    const FWTime time = ArchiveFile::SourceTimeStamp(stat.modificationTime);
    version->SetTimeStamp(time);
    version->SetValidThru(time);
    version->SetSize(ClampToInt(kilobytes));
    version->SetZipped(zipped);
    file->AddVersion(std::move(version));
    return file;
}

}  // namespace

namespace ArchiveRuleParts {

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

}  // namespace ArchiveRuleParts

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

void ArchiveRule::RequireArchiveFolder(int error, int line) const {
    if (error == 0) {
        return;
    }
    const std::string reason =
        error == ENOTDIR ? FWGetErrnoText(ENOTDIR)
                         : FWMessageOperationFailed(kStatOperation, FWGetWindowsErrorText(error)).GetText();
    throw FWEDirectoryNotExists(kSourceName, line, ArchiveNotifyCantAccess(targetDirectory_, reason));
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
        }
        // A subdirectory that vanished since its parent was listed counts as unlisted too: it may
        // have been renamed, and its files would look deleted under both names.
        ReportCaughtError(FWEDirectoryNotExists(
            kSourceName, line, ArchiveNotifyCantAccess(directory.path, UnlistedReason(directory))));
        reported = true;
    }
    // The caller reports the raised one like every other error of the run, so each directory
    // is logged, counted and published once.
    if (failedRoot != nullptr) {
        throw FWEDirectoryNotExists(kSourceName, line,
                                    ArchiveNotifyCantAccess(failedRoot->path, UnlistedReason(*failedRoot)));
    }
    return reported;
}

namespace {

// What a scan walks and takes.
struct TreeScan {
    std::string root;
    // The root's descriptor: every directory below is reached from it.
    int rootFd = -1;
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
    // Whose versions the archive scan takes (ArchiveUntrustedVersionReason).
    FWPlatformIds ids;
    // Whether the archive scan reads each version file's record.
    bool records = true;
};

// Version files of the archive scan that root does not take: their paths, each with why.
using UntrustedFileList = std::vector<std::pair<std::string, std::string>>;

// Lists one directory of the scan; called on any thread.
void ListDirectory(const TreeScan& scan, const std::string& relativeDirectory,
                   ArchiveScanPool::Listing& listing);

// A scan's walk: the directories are listed on the scan's worker threads (VELSUM_THREADS, as
// the backup pass's; with one, on the run's thread alone) and taken on the run's thread in the
// order of ArchiveRule::WalkDirectory, publishing each directory before it is taken, and the
// counters are added to. The files found are appended to files in path order, as the walk and
// a sort by path leave them.
void ScanTree(FWPublisher& publisher, const TreeScan& scan, ArchiveRule::FileList& files,
              const char* countKey, const char* sizeKey, ArchiveRule::UnlistedDirectoryList& unlisted,
              UntrustedFileList& untrustedFiles) {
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
        for (auto& [name, reason] : listing.untrustedFiles) {
            untrustedFiles.emplace_back(directoryPath + name, std::move(reason));
        }
        for (const auto& [child, name] : listing.children) {
            if (ArchiveCancelFlag) {
                break;
            }
            take(child, relativeDirectory + name + FWFileSeparator);
        }
        // A stop for a cancel is no failure of the listing.
        if (!listing.cancelled && listing.error != 0) {
            unlisted.push_back({directoryPath, listing.error, listing.opened, std::move(listing.untrusted)});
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

// What the version file's own status keeps beyond its name (ArchiveFileVersion::SetKeptTimes):
// its birth where the file system keeps one, which no rename of a later run moves past a write
// of the source that run did not see; else the change time, where the file system keeps one of
// its own rather than mirroring the modification time (FAT).
void SetKeptTimes(ArchiveFileVersion& version, const FWPlatformFileStatus& status) {
    int64_t since = 0;
    if (status.hasBirthTime) {
        since = ArchiveSourceIdentity::NanosecondsOf(status.birthTime);
    } else if (status.changeTime.seconds != status.modificationTime.seconds ||
               status.changeTime.nanoseconds != status.modificationTime.nanoseconds) {
        since = ArchiveSourceIdentity::NanosecondsOf(status.changeTime);
    }
    version.SetKeptTimes(status.modificationTime.seconds, status.modificationTime.nanoseconds, since);
}

// What one listing of a directory found besides its ArchiveScanPool::Listing, and the texts
// reused for every entry.
struct FoundEntries {
    std::string loweredDirectory;
    std::string path;
    std::string scratch;
    // The archive's versions with their files' names, in the order listed.
    std::vector<std::pair<std::string, std::unique_ptr<ArchiveFileVersion>>> versions;
    // The source's files with their names.
    std::vector<std::pair<std::string, std::unique_ptr<ArchiveFile>>> sources;
};

// Reads the directory's entries once into the listing and found, which start empty.
void ListEntries(const TreeScan& scan, const std::string& relativeDirectory, FWDirectory& directory,
                 ArchiveScanPool::Listing& listing, FoundEntries& found) {
    std::string& path = found.path;
    for (bool more = directory.First(); more; more = directory.Next()) {
        listing.opened = true;
        const std::string name = directory.GetName();
        if (name == kCurrentEntry || name == kParentEntry) {
            continue;
        }
        if (ArchiveScanListingHook != nullptr) {
            ArchiveScanListingHook(scan.root + relativeDirectory, name);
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
        path.assign(found.loweredDirectory);
        AppendLowered(path, name);
        if (!stat.isFile) {
            path += FWFileSeparator;
            if (!scan.source ||
                IsDirectoryTaken(scan.include, scan.exclude, path, scan.complement, found.scratch)) {
                listing.subdirectories.push_back(name);
            }
            continue;
        }
        if (!IsFileTaken(scan.include, scan.exclude, path, scan.complement) ||
            (scan.source && ArchiveFile::IsRestoreTemporaryName(name))) {
            continue;
        }
        const int64_t kilobytes = Kilobytes(stat.size);
        if (scan.source) {
            found.sources.emplace_back(
                name, SourceEntry(relativeDirectory + name, stat, &directory.GetStatus(), directory.IsLink(),
                                  scan.zipped, kilobytes));
        } else {
            size_t prefixLength = 0;
            std::unique_ptr<ArchiveFileVersion> version = VersionFromName(name, scan.gmt, prefixLength);
            if (!version) {
                continue;
            }
            // Root takes no version from a file another account controls (named by the scan).
            std::string untrusted = ArchiveUntrustedVersionReason(directory.GetDirectoryFd(), name,
                                                                  directory.GetStatus(), scan.ids);
            if (!untrusted.empty()) {
                listing.untrustedFiles.emplace_back(name, std::move(untrusted));
                continue;
            }
            version->SetSize(ClampToInt(kilobytes));
            SetKeptTimes(*version, directory.GetStatus());
            // The version file's record, where a date needs it (ArchiveFileVersion::GetFoundAfter).
            if (scan.records) {
                version->ReadRecord(directory.GetDirectoryFd(), name);
            } else {
                version->SetFoundAfter(ArchiveFileVersion::RecordNotRead);
            }
            // Compared with its source's by the backup, which changes it only where they differ.
            version->SetKeptMode(static_cast<int>(directory.GetStatus().mode));
            found.versions.emplace_back(name.substr(0, prefixLength), std::move(version));
        }
        listing.count += 1;
        listing.kilobytes += kilobytes;
    }
}

void ListDirectory(const TreeScan& scan, const std::string& relativeDirectory,
                   ArchiveScanPool::Listing& listing) {
    if (ArchiveScanListingHook != nullptr) {
        ArchiveScanListingHook(scan.root + relativeDirectory, std::string());
    }
    FoundEntries found;
    AppendLowered(found.loweredDirectory, relativeDirectory);
    // Reached from the root's descriptor: a link put in place of a directory on the way since
    // its parent was listed is never followed.
    FWDirectory directory(scan.rootFd, relativeDirectory, scan.timeType);
    // Only the archive's own regular files are versions: a link planted under a version name
    // must never make a restore or a verify read, or a purge count, what it points to.
    directory.SetFollowLinks(scan.source);
    FWPlatformFileStatus before;
    if (directory.Open() == 0) {
        listing.error = FWPlatformStatFd(directory.GetDirectoryFd(), before);
        // Root takes no versions from a folder that another account controls.
        if (listing.error == 0 && !scan.source) {
            listing.untrusted = ArchiveUntrustedReason(directory.GetDirectoryFd(), before);
            listing.error = listing.untrusted.empty() ? 0 : EACCES;
        }
    }
    // A listing makes no promise about entries renamed while it is read: one may be missed
    // under both names, and its files taken for deleted. A directory whose status moved while
    // it was read is read again, a bounded number of times.
    for (int attempt = 1; directory.GetError() == 0 && listing.error == 0; ++attempt) {
        listing.subdirectories.clear();
        listing.count = 0;
        listing.kilobytes = 0;
        listing.untrustedFiles.clear();
        found.versions.clear();
        found.sources.clear();
        ListEntries(scan, relativeDirectory, directory, listing, found);
        FWPlatformFileStatus after;
        if (listing.cancelled || directory.GetError() != 0 ||
            (listing.error = FWPlatformStatFd(directory.GetDirectoryFd(), after)) != 0) {
            break;
        }
        if (!ListingMoved(before, after) && !directory.SawVanishedEntry()) {
            break;
        }
        if (attempt == kListingAttempts) {
            listing.error = kKeptChangingError;
            break;
        }
        before = after;
    }
    if (listing.error == 0) {
        listing.error = directory.GetError();
    }

    // Names have no separator: they compare as the paths of one directory do.
    const auto byName = [](const auto& a, const auto& b) { return FWFilePathLess(a.first, b.first); };
    auto& sources = found.sources;
    auto& versions = found.versions;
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
            file->AddVersion(std::move(version));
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
    // The run's folder, else one opened for this scan; a link naming the folder itself is followed.
    FWPlatformFd opened;
    int rootFd = ArchiveSourceFolder::Get(sourceDirectory_);
    if (rootFd < 0) {
        if (const int error = FWPlatformOpenDirectory(sourceDirectory_, opened)) {
            throw FWEDirectoryNotExists(kSourceName, kSourceMissingLine,
                                        ArchiveNotifyCantAccess(sourceDirectory_, FWGetErrnoText(error)));
        }
        rootFd = opened.Get();
    }
    UnlistedDirectoryList unlisted;
    TreeScan scan;
    scan.root = sourceDirectory_;
    scan.rootFd = rootFd;
    scan.timeType = timeType;
    scan.include = CollectPatterns(includeFilters_);
    scan.exclude = CollectPatterns(excludeFilters_);
    scan.complement = complement;
    scan.recursive = recursive_.ValueOr(false);
    scan.source = true;
    scan.zipped = zipped_;
    UntrustedFileList none;
    ScanTree(*this, scan, sourceFiles_, ArchiveKeySourceCount, ArchiveKeySourceSize, unlisted, none);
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

void ArchiveRule::ScanArchive(bool complement, bool records) {
    archiveScanComplete_ = false;
    untrustedDirectories_.clear();
    RaiseIfInvalid(kArchiveInvalidLine);
    // Only the archive's own regular files are versions: a link planted under a version name
    // must never make a restore or a verify read, or a purge count, what it points to.
    FWPlatformFd opened;
    int folderError = 0;
    const int rootFd = OwnFilesFolder(opened, folderError);
    RequireArchiveFolder(rootFd < 0 ? folderError : 0, kArchiveMissingLine);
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
    UnlistedDirectoryList unlisted;
    TreeScan scan;
    scan.root = targetDirectory_;
    scan.rootFd = rootFd;
    scan.include = std::move(include);
    scan.exclude = std::move(exclude);
    scan.complement = complement;
    scan.recursive = recursive_.ValueOr(false);
    scan.gmt = targetTimeType_ == FWVariable<FWFileTimeType>(FWFileTimeType::GMT);
    scan.ids = FWPlatformEffectiveIds();
    scan.records = records;
    UntrustedFileList untrustedFiles;
    ScanTree(*this, scan, targetFiles_, ArchiveKeyArchiveCount, ArchiveKeyArchiveSize, unlisted,
             untrustedFiles);
    for (const UnlistedDirectory& directory : unlisted) {
        if (!directory.untrusted.empty()) {
            untrustedDirectories_.push_back(directory.path.substr(targetDirectory_.size()));
        }
    }
    const bool cancelled = ArchiveCancelFlag;
    const std::string summary =
        FWFormat(kArchiveSummaryFormat, ClampToInt(static_cast<int64_t>(targetFiles_.size())));
    FWGlobalLog.Write(summary, logPrefix_);
    AddToReport(summary);
    // An archive directory that cannot be listed completely would read as a partly empty archive.
    const bool reported = ReportUnlistedDirectories(unlisted, targetDirectory_, true, kArchiveMissingLine);
    // A version file that another account controls is named once and left out, as such a folder
    // is: the rest of the archive goes on, and no purge runs over an archive read in part.
    std::stable_sort(untrustedFiles.begin(), untrustedFiles.end(),
                     [](const auto& a, const auto& b) { return FWFilePathLess(a.first, b.first); });
    for (const auto& [path, reason] : untrustedFiles) {
        ReportCaughtError(
            FWEOperationDenied(kSourceName, kArchiveMissingLine, ArchiveNotifyCantAccess(path, reason)));
    }
    archiveScanComplete_ = !reported && untrustedFiles.empty() && !cancelled;
    // A run keeps the record it began; a restore reads what the runs left.
    if (!runRecordBegun_) {
        LoadRunRecord();
    }
}

bool ArchiveRule::InUntrustedDirectory(const std::string& path) const {
    return std::any_of(
        untrustedDirectories_.begin(), untrustedDirectories_.end(),
        [&path](const std::string& directory) { return path.compare(0, directory.size(), directory) == 0; });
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
        unlisted.push_back({directoryPath, directory.GetError(), opened, std::string()});
    }
}

void ArchiveRule::OnSourceFile(const std::string& relativeDirectory, const std::string& name,
                               const FWFileStat& stat) {
    const int64_t kilobytes = Kilobytes(stat.size);
    // Only the stat is handed in here: the copy can compare the file only with itself.
    sourceFiles_.push_back(SourceEntry(relativeDirectory + name, stat, nullptr, false, zipped_, kilobytes));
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
        for (auto& version : entry.versions) {
            entry.file->AddVersion(std::move(version));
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
