// One archive: a source directory whose files are copied, filtered and versioned into an archive
// directory, with its settings (the content of the archive's Velsum.rule) and its filter lists.
// It publishes the progress, errors and questions of its runs to its subscribers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ArchiveBackupPool.h"
#include "ArchiveEnums.h"
#include "ArchiveFile.h"
#include "ArchiveFilter.h"
#include "ArchiveFolder.h"
#include "ArchiveObjectList.h"
#include "ArchiveRestoreChoice.h"
#include "ArchiveRunRecord.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWContext.h"
#include "FWDirectory.h"
#include "FWException.h"
#include "FWNotification.h"
#include "FWObject.h"
#include "FWStatistics.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformRunLock.h"

class ArchiveRuleGroup;
class ArchiveRuleProxy;

// Called with the path of the rule or statistics file just before a run saves it (the statistics
// file's "~" copy included); null in a run. A test changes the archive folder here.
using ArchiveOwnFileFunction = void (*)(const std::string& path);
extern ArchiveOwnFileFunction ArchiveOwnFileHook;

// Called while a scan lists a directory, on the thread that lists it: with the directory's path
// and an empty name before the directory is opened, then with the name of each entry taken;
// null in a run. A test changes the tree here.
using ArchiveScanListingFunction = void (*)(const std::string& directoryPath, const std::string& name);
extern ArchiveScanListingFunction ArchiveScanListingHook;

// What the last Restore did with its files.
struct ArchiveRestoreCounts {
    int restored = 0;  // written
    int skipped = 0;   // left as they were: equal to the version, or not to be replaced
    int failed = 0;    // errors, each published
    // Not reached because the restore was cancelled, the file whose replace question was
    // cancelled among them.
    int notRestored = 0;
    // Restored with only their owner's rights below a folder that gives away more than the
    // archive's (ArchiveFile::RestoreTarget::widerDirectory); the first is published once.
    int ownerOnly = 0;
    // Not written: a file or folder of the same name that runs saw later, or that the run of
    // the restore's date saw, was (ArchiveRestoreLeaveOutReplaced); the first is published once.
    int leftOut = 0;
    // Which of a file and a folder of one name was written where files were left out.
    ArchiveRestoreKept kept = ArchiveRestoreKept::LaterRun;
};

class ArchiveRule : public FWObject, public FWPublisher {
public:
    using FilterList = ArchiveObjectList<ArchiveFilter>;
    using FileList = ArchiveObjectList<ArchiveFile>;
    // Lower-cased wildcard patterns, as the walker matches them.
    using PatternList = std::vector<std::string>;
    // A directory that the walker could not list completely, with the system's reason; opened is
    // false when not one entry of it could be read.
    struct UnlistedDirectory {
        std::string path;
        int error;
        bool opened;
        // Said instead of the error's text for a folder root does not trust.
        std::string untrusted;
    };
    using UnlistedDirectoryList = std::vector<UnlistedDirectory>;
    // What the walker hands each file it takes: the relative directory (letter case as listed,
    // empty or ending with "/"), the entry's name and its status from the listing.
    using FileVisitor = void (ArchiveRule::*)(const std::string& relativeDirectory, const std::string& name,
                                              const FWFileStat& stat);

    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // Null settings and empty lists, then SetDefaults.
    ArchiveRule();
    // Subscribes the source's subscribers to the copy, then CopyMembers.
    ArchiveRule(const ArchiveRule& other);
    ArchiveRule& operator=(const ArchiveRule&) = delete;
    // Deletes the objects of the four lists; the publisher unsubscribes everyone.
    ~ArchiveRule() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    // Deletes the objects of the four lists.
    void Clear() override;
    FWClass* GetClass() const override;
    // Also gives both directories their trailing separator, so that every later step and every
    // caller sees the normalised paths.
    void Validate(FWNotificationList& messages) const override;

    // Enabled, Recursive and Smart true, Status Unknown, both time types Auto, Zipped false, and
    // one include filter "*" appended. The other settings stay as they are.
    void SetDefaults();
    // The thirteen settings with their null flags and clones of the four lists; subscribers stay.
    void CopyMembers(const ArchiveRule& other);

    FWBoolean GetEnabled() const { return enabled_; }
    void SetEnabled(const FWBoolean& value) { enabled_ = value; }
    FWString GetName() const { return name_; }
    void SetName(const FWString& value) { name_ = value; }
    // Versions kept per file; null keeps any number.
    FWInteger GetPurgeCount() const { return purgeCount_; }
    void SetPurgeCount(const FWInteger& value) { purgeCount_ = value; }
    // Days a superseded version is kept; null keeps it for ever.
    FWInteger GetPurgeDays() const { return purgeDays_; }
    void SetPurgeDays(const FWInteger& value) { purgeDays_ = value; }
    FWBoolean GetRecursive() const { return recursive_; }
    void SetRecursive(const FWBoolean& value) { recursive_ = value; }
    FWBoolean GetSmart() const { return smart_; }
    void SetSmart(const FWBoolean& value) { smart_ = value; }
    FWString GetSourceDirectory() const { return sourceDirectory_; }
    void SetSourceDirectory(const FWString& value) { sourceDirectory_ = value; }
    FWVariable<FWFileTimeType> GetSourceTimeType() const { return sourceTimeType_; }
    void SetSourceTimeType(const FWVariable<FWFileTimeType>& value) { sourceTimeType_ = value; }
    FWVariable<ArchiveRuleStatus> GetStatus() const { return status_; }
    void SetStatus(const FWVariable<ArchiveRuleStatus>& value) { status_ = value; }
    FWString GetTargetDirectory() const { return targetDirectory_; }
    void SetTargetDirectory(const FWString& value) { targetDirectory_ = value; }
    FWVariable<FWFileTimeType> GetTargetTimeType() const { return targetTimeType_; }
    void SetTargetTimeType(const FWVariable<FWFileTimeType>& value) { targetTimeType_ = value; }
    // Start of the last run.
    FWDateTime GetTimeStamp() const { return timeStamp_; }
    void SetTimeStamp(const FWDateTime& value) { timeStamp_ = value; }
    FWBoolean GetZipped() const { return zipped_; }
    void SetZipped(const FWBoolean& value) { zipped_ = value; }

    FilterList& GetExcludeFilters() { return excludeFilters_; }
    const FilterList& GetExcludeFilters() const { return excludeFilters_; }
    FilterList& GetIncludeFilters() { return includeFilters_; }
    const FilterList& GetIncludeFilters() const { return includeFilters_; }
    // The results of the last source and archive scans, ordered by path.
    FileList& GetSourceFiles() { return sourceFiles_; }
    const FileList& GetSourceFiles() const { return sourceFiles_; }
    FileList& GetTargetFiles() { return targetFiles_; }
    const FileList& GetTargetFiles() const { return targetFiles_; }
    void ClearSourceFiles() { sourceFiles_.clear(); }
    void ClearTargetFiles() { targetFiles_.clear(); }

    // Run state, never copied or stored.
    // The answer of a subscriber to the replace question, set while it handles the notification.
    bool GetReplaceConfirmed() const { return replaceConfirmed_; }
    void SetReplaceConfirmed(bool value) { replaceConfirmed_ = value; }
    const ArchiveRestoreCounts& GetRestoreCounts() const { return restoreCounts_; }
    // The snapshot date at which the versions of a restore were chosen (the restore wizard's), or
    // ArchiveRestoreLatest: it tells which of a file and a folder of one name was seen later.
    int64_t GetRestoreSnapshot() const { return restoreSnapshot_; }
    void SetRestoreSnapshot(int64_t snapshot) { restoreSnapshot_ = snapshot; }
    // "(" + Name + ") ", the prefix of every log line the rule writes; set by each run.
    const std::string& GetLogPrefix() const { return logPrefix_; }
    void SetLogPrefix(const std::string& value) { logPrefix_ = value; }
    // Errors reported in the current run.
    int32_t GetErrorCount() const { return errorCount_; }
    // Which runs of the archive did not end well, as the archive scan read it, with the run in
    // progress; empty where the archive keeps no such record (or one not to be trusted).
    const ArchiveRunRecord& GetRunRecord() const { return runRecord_; }
    // The archive's statistics table while a run is in progress.
    FWStatistics& GetStatistics() { return statistics_; }
    const FWStatistics& GetStatistics() const { return statistics_; }

    // Velsum.rule in the archive directory; empty without an archive directory.
    std::string GetRuleFilePath() const;
    // The archive's own files (the rule and statistics files, their "~" copies and temporaries,
    // the lock) are reached by name in the archive directory and never through a link: a link
    // at one of them is refused, naming it (FWFileLinkRefused), since the directory may belong to
    // another user than the one who runs the archive.
    // Reads the rule file over the rule and keeps the archive directory it was found in; a
    // TargetTimeType of Auto takes the time type of the source volume. Status becomes Unknown
    // and TimeStamp now before the read. A failure is logged, counted, published and answered
    // with false; it never raises.
    bool LoadRuleFile();
    // The Name that the rule file holds; empty when it holds none or cannot be read. Reads
    // nothing else and reports nothing.
    std::string ReadStoredName() const;
    // Empties both file lists, so that scan results never reach the file, and writes the rule
    // file whole or not at all. With keepCopy the previous file is first copied to its "~" name
    // (a failed copy does not stop the save). A failed save raises and leaves the previous file.
    void SaveRuleFile(bool keepCopy);
    // Name, Status, TargetDirectory and TimeStamp of a task's entry, so that a run whose rule
    // file cannot be read still has an archive directory, a name and a status to report.
    void LoadFromProxy(const ArchiveRuleProxy& proxy);

    // Restore (the restore wizard and the command line). The pass over TargetFiles as the caller
    // left them (the versions not chosen removed): writes the newest remaining version of every
    // entry to restoreDirectory + its path, with its TimeStamp or with now as its time, except
    // the entries that a file or folder of the same name seen later (as of GetRestoreSnapshot)
    // replaced: they are counted and the first is named once (1023). Publishes 3004, then per
    // written entry 3005 with its path; an existing target without replace publishes the
    // question 1008, which a subscriber answers by SetReplaceConfirmed(true) while it handles that
    // notification (the file is then restored once more, replacing it); every other error is
    // published and makes the result false. Ends early on ArchiveCancelFlag. Holds the archive's
    // run lock throughout: while a run or another restore holds it, the refusal is published and
    // nothing is written (false). Raises only FWEValueRequired for an empty restore directory;
    // logs and counts no errors (in the run's counters), but GetRestoreCounts tells afterwards how
    // many files were written, left alone, failed and, after a cancel, not reached.
    bool Restore(const std::string& restoreDirectory, bool replace, bool skipEqual, bool keepTimeStamps);
    // Reads the rule file, scans the whole archive and restores every file at its newest version
    // (as of ArchiveRestoreLatest).
    // Raises nothing: every error is published and answered with false.
    bool RestoreArchive(const std::string& restoreDirectory, bool replace, bool skipEqual,
                        bool keepTimeStamps);
    // Reads the rule file and restores the one version file at versionPath, relative to the
    // archive directory. False without publishing anything when no version file of that name is
    // there; raises nothing.
    bool RestoreVersionFile(const std::string& restoreDirectory, const std::string& versionPath, bool replace,
                            bool skipEqual, bool keepTimeStamps);
    // Searches from the path (a version file or a directory inside an archive) upward for the
    // directory that holds a rule file and leaves it in TargetDirectory; the caller takes the rest
    // of the path as the version path. False when none does: TargetDirectory then holds "/".
    bool FindArchiveRoot(const std::string& path);

    // Opens the archive directory by its path, once, and holds it: until ReleaseArchiveFolder
    // every step (the rule file, the scan, a restore, a run's passes) reaches the archive's files,
    // listing and versions from this descriptor, never by the path again. Run as root, a folder
    // that another account controls raises the refusal (ArchiveRequireTrustedFolder) and is held
    // as one that could not be opened. Returns the error of the open, 0 when it is open.
    // A restore that finds the folder held (the restore wizard's, which read the settings and
    // listed the archive first) works in it; else it holds the folder for its own steps.
    int HoldArchiveFolder();
    // Holds a folder the caller opened and checked for this archive (the window's, which read
    // the settings in it).
    void HoldArchiveFolder(const ArchiveFolder& folder) { heldFolder_ = folder; }
    void ReleaseArchiveFolder() { heldFolder_.reset(); }
    // The held folder, else the archive directory opened now by its path.
    ArchiveFolder GetArchiveFolder() const {
        return heldFolder_ ? *heldFolder_ : ArchiveFolder(targetDirectory_);
    }

    // Version-1 archives keep a marker file instead of a rule file, named after the archive's
    // last status and run. The marker's full path in TargetDirectory, or empty.
    std::string FindVersion1Marker() const;
    // True when TargetDirectory holds a rule file or a version-1 marker.
    bool ContainsBackupData() const;
    // Takes Status and TimeStamp from the marker's name, clears Enabled and Smart and names the rule
    // after its directory; the other settings stay. False, changing nothing, without a marker.
    bool ImportVersion1Archive();

    // The user's home folder with its trailing separator; empty when unknown.
    static std::string GetDefaultSourceDirectory();
    // The existing folders that may be proposed as the source beside archives under archiveRoot,
    // best first (ArchiveRuleSourceProposal.cpp): the home folder, unless the archives would lie
    // inside it (a machine with one disk); then the documents folder and the home folder's other
    // visible folders, by name, that hold something visible and no archive (up to two levels
    // down). None holds archiveRoot, and none holds or lies in one of the archive directories.
    // Empty when the home folder is unknown.
    static std::vector<std::string> GetSourceDirectoryProposals(const std::string& archiveRoot,
                                                                const std::vector<std::string>& archives);
    // The first proposal; without one the documents folder, or "Documents/" in the home folder
    // where the documents folder is the home folder itself.
    static std::string GetDefaultSourceDirectory(const std::string& archiveRoot);
    // The preferences' backup directory, then the task's and the rule's names as directories,
    // each with the characters that no directory name may hold replaced by "$"; a name that is
    // empty, "." or ".." becomes "$".
    std::string GetDefaultTargetDirectory(const ArchiveRuleGroup* task) const;
    // The settings as the log's detail lines show them.
    std::string GetDescription() const;
    // Counts an error of the run; the first nine texts go to the task report, then one line
    // that points to the log. The caller writes the log line.
    void ReportError(const FWException& error);
    // Adds the text to the task report while a scheduled task run collects one.
    void AddToReport(const std::string& text) const;
    // What a catcher of the run does with an error: logs "*** " and its text, counts it with
    // ReportError and publishes its notification. After a cancel it is not published: the run
    // ends as asked, and a subscriber's question whether to go on would ask about that end (the
    // file the cancel cut short).
    void ReportCaughtError(const FWException& error);

    // Fills SourceFiles, sorted by path, with one entry and one version per source file that
    // the filters select (with complement: that they leave out). Raises on invalid settings, an
    // inaccessible source directory, or a source directory that cannot be listed at all. Every
    // other directory that could not be listed completely is reported with ReportCaughtError and
    // the scan goes on; a subdirectory that vanished before it could be opened counts as gone.
    void ScanSource(bool complement);
    // False until a source scan has listed every directory it entered without a cancel: a run
    // then ends as Failure and skips its purge, since files below such a directory look deleted.
    bool IsSourceScanComplete() const { return sourceScanComplete_; }
    // Fills TargetFiles, sorted by path, with one entry per file that has versions in the
    // archive, each holding its versions rebuilt from the version file names. Raises on invalid
    // settings, an inaccessible archive directory, or one that could not be listed completely;
    // a subdirectory that could not be listed is reported with ReportCaughtError. Without records
    // no version file's record is read: a run reads one only where it needs it, and a restore of
    // the newest versions needs none (ArchiveFileVersion::GetFoundAfter raises until then).
    void ScanArchive(bool complement, bool records = true);
    // False until an archive scan has listed every directory it entered without a cancel: a run
    // then ends as Failure and skips its purge, as after an incomplete source scan.
    bool IsArchiveScanComplete() const { return archiveScanComplete_; }
    // The backup pass: brings every scanned source file into the archive, in path order, adding
    // an entry to TargetFiles for a file the archive has not seen. True when no file failed; a
    // locked file skipped under the profile's SkipLocked does not count as failed. Takes the
    // source files out of SourceFiles as they are done: what a cancel or an error left untaken
    // stays there.
    bool Backup();
    // The purge pass over TargetFiles by PurgeDays, PurgeCount and Smart. Flushes the archive's
    // file system first, so that no version is dropped before its successor is on the disk.
    // True when no file's purge failed.
    bool Purge();
    // Removes the empty directories below TargetDirectory + relativeDirectory (empty or ending
    // with "/"), and that directory itself when it is empty. Reports nothing.
    void RemoveEmptyDirectories(const std::string& relativeDirectory);
    // Deletes the unfinished version files ("<version name>.tmp") that an interrupted run left
    // below TargetDirectory + relativeDirectory, and in the archive directory itself the
    // temporaries of an interrupted atomic save of the rule or statistics file and of an
    // interrupted "~" copy (FWFileIsCopyTemporary). Reports nothing; returns the number deleted.
    int64_t RemoveLeftovers(const std::string& relativeDirectory);
    // One complete run of the archive: rule file, scans, backup, purge, tidying, statistics,
    // status and rule file written back. Only one run of an archive at a time: a second one ends
    // as Failure and touches nothing. A link refused at a file of the archive's own is logged,
    // counted and published, and ends the run as Failure. True when the run ended with Status
    // Success.
    bool Execute();
    // Velsum.stat in the archive directory; empty without an archive directory. Fills the level
    // and amount key lists on the first call.
    std::string GetStatisticsFilePath() const;
    // Velsum.lock in the archive directory, the file a run holds locked; empty without one.
    std::string GetRunLockFilePath() const;
    // Velsum.runs in the archive directory, the record of the runs that did not end well
    // (ArchiveRunRecord); empty without an archive directory.
    std::string GetRunRecordFilePath() const;
    // Reads the record of the runs that did not end well (GetRunRecord); one missing, damaged or
    // not to be trusted leaves it empty.
    void LoadRunRecord();
    // Writes it whole or not at all; a failure is logged (a link refused is reported) and the
    // run goes on.
    void SaveRunRecord();
    // Zeroes the run counters and reads the statistics table; a missing file leaves it empty.
    void LoadStatistics();
    enum StatisticsMode { StatisticsFinal = 0, StatisticsFirst = 1, StatisticsIntermediate = 2 };
    // Adds a row of the run counters and saves the table atomically, the previous file copied
    // to its "~" name first. The intermediate mode saves at most once per StatisticsTimeSkip.
    // After a refused link the run saves no more statistics.
    void SaveStatistics(int mode);

    // Walks root + relativeDirectory (each empty or ending with "/"), handing the files that
    // pass the patterns to the visitor and entering the subdirectories that pass when the rule
    // is recursive. A directory that cannot be listed completely (cancel aside) is added to
    // unlisted, with the system's reason, and the walk goes on. Links to directories are never
    // entered; without followLinks links to files are passed over too.
    void WalkDirectory(const std::string& root, FWFileTimeType timeType, const std::string& relativeDirectory,
                       const PatternList& includePatterns, const PatternList& excludePatterns,
                       FileVisitor visitor, bool complement, bool filterDirectories,
                       UnlistedDirectoryList& unlisted, bool followLinks = true);
    void OnSourceFile(const std::string& relativeDirectory, const std::string& name, const FWFileStat& stat);
    // Adds the version that the name describes to its file in the path index. Only names exactly
    // as the writer gives them count: a non-empty file name, "_", eight upper-case hexadecimal
    // digits of a DOS date-time that converts back unchanged, the same again, and ".vlf" or
    // ".zip" in lower case; every other name (the writer's temporary files among them) is
    // passed over.
    void OnArchiveFile(const std::string& relativeDirectory, const std::string& name, const FWFileStat& stat);
    // Appends the files of the path index to TargetFiles in path order and empties the index.
    void MovePathIndexToTargetFiles();
    // Pairs every source file, in order, with the entry of TargetFiles that takes it, adding
    // the entries that are missing at their places.
    std::vector<ArchiveBackupPool::Job> MatchSourceFiles();
    // The filters' patterns lower-cased, each followed by the suffix.
    static PatternList CollectPatterns(const FilterList& filters, const std::string& suffix = std::string());
    // False for an empty list; the text must be lower-cased like the patterns.
    static bool AnyPatternMatches(const PatternList& patterns, const std::string& text);
    static bool AnyPatternMatches(const std::set<std::string>& patterns, const std::string& text);
    // True when a source scan with an exclude filter of the pattern leaves out the file at the
    // path (relative to the source directory): the path, or the path of one of its directories,
    // matches the pattern, each lower-cased as the walker lowers them.
    static bool IsExcludedByPattern(const std::string& pattern, const std::string& path);

private:
    // The archive scan's files by path, with their versions kept sorted for bisection until
    // the files move to TargetFiles.
    struct PathIndexEntry {
        std::unique_ptr<ArchiveFile> file;
        std::vector<std::unique_ptr<ArchiveFileVersion>> versions;
    };
    struct PathLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using PathIndex = std::map<std::string, PathIndexEntry, PathLess>;

    // The objects of the rule file at path, read in the archive directory without following a
    // link; raises what the open, the read or the parse raises.
    FWObjectList ReadRuleObjects(const std::string& path) const;
    // The archive directory that the archive's own files are reached in: the held descriptor,
    // else the directory opened now into opened; -1 with error set when it cannot be opened.
    int OwnFilesFolder(FWPlatformFd& opened, int& error) const;
    // The archive folder of a pass: the held descriptor, else the directory opened now.
    ArchiveFolder PassFolder() const;
    // Logs, counts and publishes the refusal of a link at a file of the archive's own.
    void ReportRefusedLink(const FWNotification& refusal);
    // Whether path (relative to the archive folder) lies in one of untrustedDirectories_.
    bool InUntrustedDirectory(const std::string& path) const;
    // Raises the first notification of Validate; the location names the calling scan.
    void RaiseIfInvalid(int line) const;
    // Holds the archive folder for one restore unless it is held already, and releases it at
    // the end only in the first case.
    struct RestoreFolderScope {
        explicit RestoreFolderScope(ArchiveRule& restored) : rule(restored), own(!restored.heldFolder_) {}
        RestoreFolderScope(const RestoreFolderScope&) = delete;
        RestoreFolderScope& operator=(const RestoreFolderScope&) = delete;
        ~RestoreFolderScope() {
            if (own) {
                rule.ReleaseArchiveFolder();
            }
        }
        ArchiveRule& rule;
        bool own;
    };
    // Holds the archive folder (unless it is held) and takes the archive's run lock in it for a
    // restore, so that no run renames or purges versions under it; false (and the refusal
    // published) for a folder root may not trust, or while a run or another restore holds the
    // lock. An archive where the lock cannot be taken at all (read-only media, a folder the
    // account may not write) is restored without it, unless a run holds it.
    bool LockForRestore(FWPlatformRunLock& lock);
    // Takes the archive's run lock in the open archive folder for holder's word (as
    // FWPlatformRunLock::Acquire answers): only a process of an account that may write the folder
    // holds it off.
    int TakeRunLock(FWPlatformRunLock& lock, int folder, const char* holder) const;
    // Restore without taking the lock: the caller holds it.
    bool RestoreFiles(const std::string& restoreDirectory, bool replace, bool skipEqual, bool keepTimeStamps);
    // Raises 1014 for a directory that is missing or no directory.
    static void RequireDirectory(const std::string& directory, int line);
    // Raises 1014, in RequireDirectory's words, for the archive folder when the error of its open
    // (OwnFilesFolder) is not 0.
    void RequireArchiveFolder(int error, int line) const;
    // Reports the directories of the list in path order, except the root, subdirectories that
    // vanished before they were opened included, and answers whether it reported any. Then raises
    // for the root when it is listed: always with wholeRoot, else only when it could not be opened.
    bool ReportUnlistedDirectories(UnlistedDirectoryList& unlisted, const std::string& root, bool wholeRoot,
                                   int line);

    FWBoolean enabled_;
    FWString name_;
    FWInteger purgeCount_;
    FWInteger purgeDays_;
    FWBoolean recursive_;
    FWBoolean smart_;
    // Validate adds the trailing separator in place, also on a const rule.
    mutable FWString sourceDirectory_;
    FWVariable<FWFileTimeType> sourceTimeType_;
    FWVariable<ArchiveRuleStatus> status_;
    mutable FWString targetDirectory_;
    FWVariable<FWFileTimeType> targetTimeType_;
    FWDateTime timeStamp_;
    FWBoolean zipped_;

    FilterList excludeFilters_;
    FilterList includeFilters_;
    FileList sourceFiles_;
    FileList targetFiles_;

    bool replaceConfirmed_ = false;
    ArchiveRestoreCounts restoreCounts_;
    int64_t restoreSnapshot_ = ArchiveRestoreLatest;
    // The time of the run before this one as the rule file kept it (every run that read the file
    // saves it with its own time, also one that found the source empty); null when unknown.
    FWDateTime previousRun_;
    // Whether that run ended in success: every file it did not find was not in the source.
    bool previousRunWhole_ = false;
    // The archive's record of its runs that did not end well: read by the archive scan, or by a
    // run as it starts, which adds itself until it ends (runRecordBegun_).
    ArchiveRunRecord runRecord_;
    bool runRecordBegun_ = false;
    // Set when the backup left a file it found unread (a locked one skipped): the run, even a
    // successful one, did not look at every file.
    bool filesLeftUnread_ = false;
    std::string logPrefix_;
    int32_t errorCount_ = 0;
    bool sourceScanComplete_ = false;
    bool archiveScanComplete_ = false;
    // The folders below the archive folder, relative to it, that the archive scan found another
    // account controlling: the run writes and removes nothing in them (InUntrustedDirectory).
    std::vector<std::string> untrustedDirectories_;
    // Set when a statistics file exists but could not be read: saving would replace its history.
    bool statisticsUnreadable_ = false;
    // The archive directory while a run or a restore holds it (HoldArchiveFolder).
    std::optional<ArchiveFolder> heldFolder_;
    // Set when the run refused a link at a file of the archive's own.
    bool ownFileRefused_ = false;
    FWStatistics statistics_;
    PathIndex pathIndex_;
    // Reused by OnArchiveFile for every name, so that a known path costs no allocation.
    std::string lookupPath_;
};
