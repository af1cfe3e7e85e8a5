// One file of an archive with the versions stored of it, oldest first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveEnums.h"
#include "ArchiveFileVersion.h"
#include "ArchiveFileVersionList.h"
#include "ArchiveFolder.h"
#include "ArchiveMadeDirectories.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWDirectory.h"
#include "FWObject.h"
#include "FWTime.h"
#include "platform/FWPlatformFile.h"

// The bytes read by the copy in progress (plain or zipped) that ArchiveCopyProgress has booked on
// the limiter; one count per thread, since the backup pass copies on several.
extern thread_local int64_t ArchiveCopyBytesSeen;

// The progress routine of copies, plain and zipped (FWFileCopyProgress), called after every chunk:
// books the bytes read since its last call on ArchiveIOLimiter (a hole reads nothing), calls
// ArchiveYieldCallback (not on a worker thread), and returns false (stop the copy) when
// ArchiveCancelFlag is set.
bool ArchiveCopyProgress(int64_t bytesCopied, int64_t totalBytes, int64_t bytesRead);

// Copies source to target, which must not exist yet, through ArchiveCopyProgress; mode bits and
// modification time follow the source. Returns the system's error text, empty on success; a
// failed or cancelled copy leaves no target behind. sharingViolation tells whether another
// process holds the source locked.
std::string ArchiveFileCopy(const std::string& source, const std::string& target, bool& sharingViolation);

// Called after every chunk that a version write takes of its source (plain and zipped), with
// the source's path and the bytes taken so far, holes included; null in a run. A test changes
// the source here.
using ArchiveCopyChunkFunction = void (*)(const std::string& sourcePath, int64_t bytesRead);
extern ArchiveCopyChunkFunction ArchiveCopyChunkHook;

// Called before a new version's file is flushed to the device on its own (not by a sync of its
// whole file system), with the file's path; null in a run.
using ArchiveVersionFlushFunction = void (*)(const std::string& path);
extern ArchiveVersionFlushFunction ArchiveVersionFlushHook;

// Called on the writing thread when a new version's file is complete under its temporary name,
// with the version's path; null in a run. A test changes the archive folder here.
using ArchiveVersionWrittenFunction = void (*)(const std::string& versionPath);
extern ArchiveVersionWrittenFunction ArchiveVersionWrittenHook;

// Called when the file of a version whose content came back after a gap took the gap in its
// record, before it is renamed, with the version's path; null in a run. A test kills the run here.
using ArchiveGapRecordedFunction = void (*)(const std::string& versionPath);
extern ArchiveGapRecordedFunction ArchiveGapRecordedHook;

// Called on the writing thread when a restored file is complete and waits for its name, with
// the target's path; null in a run. A test changes the restore folder here.
using ArchiveRestoreWrittenFunction = void (*)(const std::string& targetPath);
extern ArchiveRestoreWrittenFunction ArchiveRestoreWrittenHook;

// What the source scan saw of a file, so that its copy can tell whether it changed since: the
// file's identity, size, exact modification and change times, and the time type its TimeStamp
// was read with. The change time is the one no process can set back. Kept small: every scanned
// file holds one.
struct ArchiveSourceIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    unsigned owner = 0;  // user id
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    // Nanoseconds since 1970: set by the kernel's clock, never earlier.
    int64_t changedNanoseconds = 0;
    int32_t modifiedNanoseconds = 0;
    FWFileTimeType timeType = FWFileTimeType::Broken;
    // The scan found a link to the file: its copy follows that one link, and only to this file.
    bool throughLink = false;
    // The file's permission bits.
    uint16_t mode = 0;

    // What a version keeps of its file's mode: the permission bits, never a set-id bit; of a
    // file reached through a link only its owner's bits.
    static constexpr uint32_t VersionModeBits = 0777;
    static constexpr uint32_t LinkedFileModeBits = 0700;
    static uint32_t VersionModeOf(uint32_t fileMode, bool linked) {
        return fileMode & (linked ? LinkedFileModeBits : VersionModeBits);
    }
    // The mode a version of this file takes.
    uint32_t VersionMode() const { return VersionModeOf(mode, throughLink); }

    static constexpr int64_t NanosecondsPerSecond = 1000000000;
    // A time as nanoseconds since 1970.
    static int64_t NanosecondsOf(const FWPlatformTimestamp& time) {
        return time.seconds * NanosecondsPerSecond + time.nanoseconds;
    }
    // From a file's status, read with timeType.
    static ArchiveSourceIdentity Of(const FWPlatformFileStatus& status, FWFileTimeType timeType);
    FWPlatformFileId Id() const { return FWPlatformFileId{device, inode, owner}; }
    FWPlatformTimestamp ModificationTime() const { return {modifiedSeconds, modifiedNanoseconds}; }
    FWPlatformTimestamp ChangeTime() const;
    // The same file (its owner included) with the same size, modification time and change time.
    bool Matches(const FWPlatformFileStatus& status) const;
};

// The moment of a restore that gives the newest version of every file, at no date.
constexpr int64_t ArchiveRestoreLatest = -1;

// The run before the one that backs a file up: its time, null when unknown, and whether it
// ended in success, so that a file it did not find was not in the source then, where the
// archive keeps the versions' records that tell such a gap. With it the last run up to it that
// ended well (every file it found was read; the run itself where whole), where the archive's
// record of its runs tells and the versions keep their records; null otherwise: the runs after it
// did not all look at the file.
struct ArchivePreviousRun {
    FWDateTime time;
    bool whole = false;
    FWDateTime lastWell;
    // The last run up to it that listed the whole source, known where lastWell is: a file new to
    // the archive since was not in the source then.
    FWDateTime lastListed;
};

class ArchiveFile : public FWObject {
public:
    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // An empty path, a null status and no versions.
    ArchiveFile() = default;
    // Clones the versions.
    ArchiveFile(const ArchiveFile& other);
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    // Deletes the version objects, never their files.
    ~ArchiveFile() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    // Deletes the versions; Path and Status stay.
    void Clear() override;
    FWClass* GetClass() const override;
    void Validate(FWNotificationList& messages) const override;

    // Relative to the source directory and to the archive directory, without a leading separator.
    FWString GetPath() const { return path_; }
    // Takes a copy of the path's own length: assigned into a shorter string, a path of 16 to 29
    // bytes would get a block for 30.
    void SetPath(const FWString& value) { path_ = std::string(value); }
    // Set for a scanned source file by the backup pass.
    FWVariable<ArchiveFileStatus> GetStatus() const { return FWVariableOf(statusNull_, status_); }
    void SetStatus(const FWVariable<ArchiveFileStatus>& value) {
        statusNull_ = value.IsNull();
        status_ = value.ValueOr(ArchiveFileStatus::Scanned);
    }

    // Run state of the backup pass, never copied, compared or stored: the TimeStamp of the file's
    // content in the source, null when the source does not hold the file. The purge keeps the
    // version of that content, and the newest version of a file the source holds, whatever its
    // rules say: a locked file keeps the ValidThru of the last run that saw it, yet it is current.
    FWDateTime GetSourceTimeStamp() const { return FWVariableOf(sourceTimeStampNull_, sourceTimeStamp_); }
    void SetSourceTimeStamp(const FWDateTime& value) {
        sourceTimeStampNull_ = value.IsNull();
        sourceTimeStamp_ = value.ValueOr(0);
    }

    // What the scan saw of a source file; null for a file not made by the source scan (an
    // archived file, or one described by hand), whose copy is then only checked against itself.
    virtual const ArchiveSourceIdentity* GetSourceIdentity() const { return nullptr; }
    // Describes the source file anew as the status shows it: its one version's TimeStamp,
    // ValidThru and Size, and what GetSourceIdentity holds.
    virtual void Redescribe(const FWPlatformFileStatus& status, FWFileTimeType timeType);

    // Oldest first by ArchiveFileVersion::IsOlderThan; changed only by this file's operations.
    const ArchiveFileVersionList& GetFileVersions() const { return fileVersions_; }
    // Takes a version (of the archive scan, a scanned file's one) to its place in the list.
    void AddVersion(std::unique_ptr<ArchiveFileVersion> version) { fileVersions_.Insert(std::move(version)); }
    // Deletes every listed version but the one given (a restore's choice), never their files.
    void KeepOnly(const ArchiveFileVersion& version);
    // The newest version, the one a restore gives; null without versions.
    const ArchiveFileVersion* GetNewestVersion() const { return fileVersions_.Newest(); }
    // Of the copies of one content, the versions with that TimeStamp, the newest: the one that a
    // run finding the content goes on with. Null when none holds it.
    const ArchiveFileVersion* GetNewestVersionOf(const FWDateTime& timeStamp) const {
        return fileVersions_.NewestOf(timeStamp);
    }
    // The version a restore as of the moment gives (ArchiveFileVersionList::At), at
    // ArchiveRestoreLatest the newest one. Null when none is.
    const ArchiveFileVersion* GetVersionAt(int64_t moment) const;
    // The same where the runs from since up to the moment did not all end well
    // (ArchiveFileVersionList::At with since, ArchiveRunRecord::ReachBack).
    const ArchiveFileVersion* GetVersionAt(int64_t moment, int64_t since) const;

    // A new version file carries this after its name until it is complete and flushed; the
    // archive scan never takes such a name for a version, so a leftover is never trusted.
    static constexpr const char* TemporarySuffix = ".tmp";
    // A restore writes each file under a name made from this in the target's directory, the
    // "XXXXXX" replaced by a unique text, and renames it when complete.
    static constexpr const char* RestoreTemporaryTemplate = "__VELSUM__.XXXXXX.tmp";
    // Whether the name is one that a restore gives its temporaries: what a restore that was
    // killed left is never taken for a file of the user's own.
    static bool IsRestoreTemporaryName(const std::string& name);

    // archiveDirectory + Path + the version's name suffix.
    std::string GetVersionPath(const std::string& archiveDirectory, const ArchiveFileVersion& version,
                               bool gmt) const;

    // A new version written under its temporary name by WriteBackup and not yet named. Its
    // directory is reached anew by the commit: the one written to, by its identity, or none.
    struct PendingVersion {
        ArchiveFile* scanned = nullptr;
        std::unique_ptr<ArchiveFileVersion> version;
        std::string sourcePath;
        std::string temporaryPath;
        std::string versionPath;
        uint64_t directoryDevice = 0;
        uint64_t directoryInode = 0;
        bool gmt = false;
        bool verify = false;
        // The error of a mode change that the archive's file system refused as one it cannot
        // hold: the version was written without its source's mode. 0 otherwise.
        int modeRefused = 0;
        // The file written, which alone is flushed, read and named; and the source file it
        // copied, which alone its verify reads.
        FWPlatformFileId written;
        FWPlatformFileId source;
        // The time of the run before this one, which the newest version of every file it found
        // holds as its ValidThru; null when unknown (the file counts as found by it). Only the
        // span of a version that run found ends at the new version's TimeStamp: after a gap, or
        // runs that did not read the file, it keeps the end the last run that found the file gave
        // it.
        FWDateTime previousRun;
    };

    // Brings the scanned source file (an ArchiveFile with one version describing it) into this
    // record: writes a new version unless the newest one has the scanned TimeStamp, whose
    // ValidThru then moves to runTime. A content that an older version holds and that came back
    // after a later one gets a copy of its own with runTime as ValidThru, so that every version
    // keeps its span; the strict check refuses only an older content the archive never held.
    // Sets the scanned file's Status to Archived or Scanned. A failure raises and leaves the
    // version list as the version files on disk are.
    // The same as WriteBackup followed by CommitBackup without a flushed file system.
    void AddBackup(const std::string& sourceDirectory, const ArchiveFolder& archive, ArchiveFile& scanned,
                   FWTime runTime, bool gmt, bool strict, bool verify,
                   const ArchivePreviousRun& previousRun = ArchivePreviousRun());
    // The first half of AddBackup: false (and the scanned Status Scanned) when a version with
    // the scanned TimeStamp exists; else the new version's file is written under its temporary
    // name and described in pending, and the version list is unchanged. A failure raises and
    // leaves no file behind. A first version's directories are made below the archive directory
    // without following a link: a link on the way fails the file as a directory that cannot be
    // made (FWECantCreateBackupDirectory), so nothing is written outside the archive. Every file
    // below the archive folder is reached from its descriptor (ArchiveMadeDirectories). A source on
    // a kernel file system (proc, sysfs and the like) raises FWEKernelFile and writes nothing.
    // The last run before this one that looked at the file is
    // recorded on the new file as the run after which its content was first found
    // (ArchiveFileVersion::GetFoundAfter): the run before, or, after runs that did not end well,
    // the last of them that found the file or the last run that ended well, whichever is later (a
    // run that did not reach the file did not look at it), and for a file new to the archive the
    // last run that listed the whole source. A copy made again of the content that
    // run found keeps that one's record instead. Where the newest version holds the content but a
    // run that ended well since did not find the file, the version goes on with that gap added
    // to its record (ArchiveFileVersion::GetGaps), so that it stands for no run between; where
    // its record holds no more gaps or its file takes none, a new copy is written instead.
    bool WriteBackup(const std::string& sourceDirectory, const ArchiveFolder& archive, ArchiveFile& scanned,
                     FWTime runTime, bool gmt, bool strict, bool verify, PendingVersion& pending,
                     const ArchivePreviousRun& previousRun = ArchivePreviousRun());
    // The second half: flushes the file unless flushed (its file system was synced after it was
    // written), verifies it when asked against the file its copy read, names it and adds the
    // version; the scanned Status becomes Archived. A failure raises and removes the file; a file
    // found in its place that the write did not make fails the version and is neither read,
    // named nor removed. Its directory is reached anew from the
    // archive folder: where a link now stands on the way, or another directory in its place, the
    // version fails naming its file and nothing is renamed through it (the file written stays
    // in the directory that was moved).
    void CommitBackup(const ArchiveFolder& archive, PendingVersion& pending, bool flushed);
    // Removes the file of a version that will not be committed, where its directory is still
    // in place and the file there is the one written.
    static void DiscardBackup(const ArchiveFolder& archive, const PendingVersion& pending);
    // Renames the listed version's file to match the ValidThru, then sets it: the version moves
    // to its place in the list's order. A failed rename raises and changes nothing.
    void UpdateValidThru(const ArchiveFolder& archive, const ArchiveFileVersion& version, FWTime validThru,
                         bool gmt);
    // Compares a version file with its source; raises FWEVerifyFailed when they differ, and when
    // a cancel interrupts the comparison (the version is then not verified). Neither file is
    // opened when it is not a regular one.
    static void Verify(const std::string& sourcePath, const std::string& versionPath, bool zipped);
    // The two folders of a restore, each opened once by its path (which may lead through links):
    // every file and directory below them is reached from these descriptors without following a
    // link, so that renaming a folder or putting a link in its place during the restore changes
    // nothing of what is read or written.
    struct RestoreFolders {
        std::string rootPath;  // the restore directory, ending with a separator
        std::shared_ptr<FWPlatformFd> root;
        std::string rootFailure;  // why the restore directory could not be opened or made
        // Its path ends with a separator.
        ArchiveFolder archive;
    };
    // Opens the restore directory (made where missing) beside the archive folder, which the
    // caller opened (and checked) already. Root's is reached without following a link that
    // another account owns or could have placed (rootFailure names it), and what it makes there
    // takes root's group.
    static RestoreFolders OpenRestoreFolders(const std::string& restoreDirectory,
                                             const ArchiveFolder& archive);
    // Writes the newest version to restoreDirectory + Path. Without replace an existing target
    // raises FWEFileExists, unless it holds the version's bytes already; with skipEqual a target
    // dated as the version is left alone. Nothing is written outside the restore directory,
    // which itself may be reached through links: below it no link is followed, a link at the
    // target is replaced as a file and one in place of a directory fails as a file there does
    // (FWECantCreateRestoreDirectory). Nor is a link in the archive followed to a version. True
    // when the file was written, false when it was left alone.
    bool Restore(const std::string& restoreDirectory, const std::string& archiveDirectory, FWTime now,
                 FWFileTimeType timeType, bool gmt, bool replace, bool skipEqual, bool keepTimeStamp);
    // The same into folders that are open already.
    bool Restore(const RestoreFolders& folders, FWTime now, FWFileTimeType timeType, bool gmt, bool replace,
                 bool skipEqual, bool keepTimeStamp);
    // A restored file written by WriteRestore and not yet named: a file without a name that is
    // linked in when named, or, where the file system has none, one under a temporary name.
    struct PendingRestore {
        int directory = -1;                  // the target's directory, open while the file is pending
        std::shared_ptr<FWPlatformFd> file;  // the file written, open until named or discarded
        std::string temporaryName;           // empty for a file without a name
        FWPlatformFileId written;            // the file created under temporaryName
        std::string name;
        std::string targetPath;
        int64_t readKilobytes = 0;
        int64_t writtenKilobytes = 0;
        // Set when a write failed for want of room on the disk.
        bool noRoom = false;
    };
    // The directory of a restored file and the archive directory of its versions.
    struct RestoreTarget {
        std::shared_ptr<FWPlatformFd> directory;
        std::shared_ptr<FWPlatformFd> versions;  // null when it could not be opened
        int versionsError = 0;
        // The first directory on the way from the restore directory down that the restore did
        // not make and that another account controls (as root), or that lets group or others
        // read what its directory in the archive keeps from them (by its mode or its ACL, or as
        // another account owns it); empty for none. Files below it get only their owner's bits,
        // so that no account that the archived modes kept out reads them.
        std::string widerDirectory;
    };
    // The directory of the restore directory + relativeDirectory, opened for a restore's writes
    // and made where missing, each new directory with the mode of its directory in the archive
    // (widerDirectory told as it is found); raises FWECantCreateRestoreDirectory.
    static RestoreTarget OpenRestoreTarget(const RestoreFolders& folders,
                                           const std::string& relativeDirectory);
    // The first half of Restore, into target (opened by OpenRestoreTarget for the file's
    // directory): the newest version written under a temporary of its own (made exclusively,
    // with the file's final mode or a narrower one), flushed only when flush is set, and
    // described in pending; false when there is nothing to write. Raises as Restore does and
    // leaves no file then. Counts nothing: may run on a worker thread.
    bool WriteRestore(const RestoreTarget& target, const RestoreFolders& folders, FWTime now,
                      FWFileTimeType timeType, bool gmt, bool replace, bool skipEqual, bool keepTimeStamp,
                      bool flush, PendingRestore& pending) const;
    // The second half: flushes the file unless synced (its file system was synced after it was
    // written), puts it in the target's place and counts it. A failure raises and removes the file.
    void CommitRestore(const PendingRestore& pending, bool synced);
    // Removes the file of a restore that will not be named.
    static void DiscardRestore(const PendingRestore& pending);
    // By age (ArchiveFileVersion::IsOlderThan): drops the older of two copies of one content
    // that follow each other, the newer one's record taking its runs and the runs between as a
    // gap (not where only the older one was dated ahead of them, or the record has no room), then
    // beyond versionsToKeep (0: no limit) the
    // oldest, copies of one content counted once (a content kept whole); then the oldest whose
    // ValidThru is at or before cutoff (-1: none); deletes their
    // files. The source's version always stays, and so does the newest of a file in the source.
    // Returns the number dropped.
    int Purge(const ArchiveFolder& archive, FWTime cutoff, bool gmt, int versionsToKeep);
    // Thins older versions, walked by age (ArchiveFileVersion::IsOlderThan), to one per day of
    // age (from the TimeStamp) in the first week, per week up to a month, per month up to a year
    // and per year after that; the kept version before a dropped one takes over its ValidThru
    // and the gaps of its record.
    // A version that this would move past the next one, or make a content dated ahead no longer
    // so, stays; so does one dated after now, and the ages after it are counted anew. The version
    // of the source's content, the newest version (of a file that left the source too: its last
    // content) and every one from them on stay. Returns the number dropped.
    int PurgeSmart(const ArchiveFolder& archive, FWTime now, bool gmt);

    // The TimeStamp of a source file modified at modificationTime: on the two-second grid of the
    // DOS date-times that name versions.
    static FWTime SourceTimeStamp(FWTime modificationTime);

private:
    // The schema's registration reaches the stored list through this, for its reflection alone.
    friend class ArchiveFileReflection;
    ArchiveObjectList<ArchiveFileVersion>& ReflectedVersions() { return fileVersions_.versions_; }

    // What WriteVersionFile found besides its error text.
    struct VersionWrite {
        bool sharingViolation = false;
        // The source lies on a kernel file system: nothing was written.
        bool kernelFile = false;
        bool changed = false;
        // false: the changed file's status seen is not one it rests in, and describes nothing.
        bool settled = true;
        FWPlatformFileStatus seen;
        uint64_t zipSize = 0;
        int modeRefused = 0;
        FWPlatformFileId written;
    };
    // The copy of WriteBackup and its checks into temporaryName in the open directory; see there.
    std::string WriteVersionFile(ArchiveFile& scanned, const std::string& sourcePath, int directory,
                                 const std::string& temporaryName, const std::string& versionPath,
                                 const ArchiveFileVersion& added, VersionWrite& result);
    // The version's file name in its directory: the name of Path and the version's suffix.
    std::string GetVersionName(const ArchiveFileVersion& version, bool gmt) const;
    // Keeps the modes of the version files, in the open directory of the versions, in step with
    // the scanned source's: the version of its content (current, null for none) takes its mode,
    // every other one loses the bits the source no longer gives, so that no version is wider than
    // its source. Only versions whose kept mode differs are touched; each file keeps its times,
    // and a zip's entry takes the mode too. Raises FWECantAddBackup naming the version; a file
    // system that holds no modes is noted on the archive folder and not tried again in its run.
    void KeepSourceMode(const ArchiveFolder& archive, int directory, const ArchiveFile& scanned,
                        const ArchiveFileVersion* current, bool gmt);
    // The directory of the versions below the archive folder; null with error set when it cannot
    // be opened (ELOOP: a link on the way).
    ArchiveMadeDirectories::Handle VersionsDirectory(const ArchiveFolder& archive, int& error) const;
    // UpdateValidThru in the open directory of the versions, which archiveDirectory names.
    void UpdateValidThru(int directory, const std::string& archiveDirectory,
                         const ArchiveFileVersion& version, FWTime validThru, bool gmt);
    // Gives the listed version's file the record foundAfter and gaps (ArchiveFileVersion::
    // GetFoundAfter; 0 without gaps takes it away), in directory (opened here when null), and
    // then the version; false where the file could not take it.
    bool KeepRecord(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory,
                    ArchiveFileVersion& version, FWTime foundAfter, std::vector<ArchiveFileVersion::Gap> gaps,
                    bool gmt) const;
    // Adds to the record of the listed version, the newest, the runs after its end up to
    // lastLooked, which found no file of it, in the open directory of the versions; false where
    // it cannot (no such runs, a record with no room left, a file that takes no attribute).
    bool KeepGap(int directory, const ArchiveFileVersion& version, FWTime lastLooked, bool gmt);
    // KeepRecord in the open directory of the versions.
    static bool KeepRecordAt(int directory, const std::string& name, ArchiveFileVersion& version,
                             FWTime foundAfter, std::vector<ArchiveFileVersion::Gap> gaps);
    // The descriptor of the directory of the versions, opened in directory where it is null; -1
    // where it cannot be opened.
    int OpenVersions(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory) const;
    // The record of the listed version (ArchiveFileVersion::GetFoundAfter, its gaps too), read
    // from its file in the open directory of the versions where it was not read yet (none where
    // that is -1).
    FWTime RecordOf(int directory, const ArchiveFileVersion& version, bool gmt);
    // Deletes the version's file for the purge, in directory (opened here when null); raises
    // FWECantPurgeBackup.
    void DeleteVersion(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory,
                       const ArchiveFileVersion& version, bool gmt) const;
    // The version that holds the file's content in the source: of the copies of its TimeStamp
    // the newest; null when there is none, or the file is not in the source.
    const ArchiveFileVersion* SourceVersion() const;
    // Whether the kept version may take over the dropped one's span up to validThru: it still
    // comes before next (the version after the dropped one; null for none); one dated ahead of
    // the runs that found it stays so, or their dates would no longer restore it; and, for
    // another content, it comes before the dropped one at their common end (so that a kill
    // between the takeover and the delete leaves the dates as the thinning gives them) and no
    // other version holds the dropped content, whose runs would then restore another content
    // while it is kept. Never across a gap the dropped one's record tells of (as the purge's
    // merge): the kept one did not stand for the runs that found neither. Versions' files are
    // read in directory (opened here when null).
    bool CanTakeOver(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory,
                     const ArchiveFileVersion& kept, const ArchiveFileVersion& dropped, FWTime validThru,
                     const ArchiveFileVersion* next, bool gmt) const;
    // Whether two listed versions hold one content: what their files kept allows it
    // (ArchiveFileVersion::MayHoldSameContent) and their bytes are the same, read in directory
    // (opened here when null). A file that cannot be read holds another.
    bool HoldSameContent(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory,
                         const ArchiveFileVersion& first, const ArchiveFileVersion& second, bool gmt) const;
    // Whether a run at runTime that finds the content of version goes on with that version
    // rather than a copy: it is the newest version, or a copy would take its very name.
    bool ContinuesAt(const ArchiveFileVersion& version, FWTime runTime, bool gmt) const;

    // Plain values with a flag each (the empty path is the null one): every file of both lists
    // holds these, 80 bytes this way against 112 as variables.
    std::string path_;
    ArchiveFileVersionList fileVersions_;
    FWTime sourceTimeStamp_ = 0;
    ArchiveFileStatus status_ = ArchiveFileStatus::Scanned;
    bool statusNull_ = true;
    bool sourceTimeStampNull_ = true;
};

// A file of the source scan: an ArchiveFile that keeps what the scan saw of it.
class ArchiveScannedFile : public ArchiveFile {
public:
    ArchiveScannedFile() = default;
    ArchiveScannedFile(const ArchiveScannedFile& other) = default;
    std::unique_ptr<FWObject> New() const override { return std::make_unique<ArchiveScannedFile>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<ArchiveScannedFile>(*this); }

    const ArchiveSourceIdentity* GetSourceIdentity() const override { return &identity_; }
    void SetSourceIdentity(const ArchiveSourceIdentity& identity) { identity_ = identity; }
    void Redescribe(const FWPlatformFileStatus& status, FWFileTimeType timeType) override;

private:
    ArchiveSourceIdentity identity_;
};
