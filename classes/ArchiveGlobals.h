// The engine's process-wide state, the codes of every notification it publishes, its exception
// classes and their message builders. The engine runs on the caller's thread and reaches its
// caller only through these globals, the notifications of a running ArchiveRule and exceptions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "FWCounter.h"
#include "FWException.h"
#include "FWLimiter.h"
#include "FWNotification.h"
#include "FWTime.h"

enum class ArchiveRestoreKept;

class ArchivePreferences;
class ArchiveProfile;

// Globals. Only ArchiveCancelFlag may be written while a run is in progress on another thread;
// every other one is written before a run starts or by the thread that runs the engine.

// Set by whoever wants a run to stop; cleared by the caller before it starts a run or its
// scheduler loop, never by the engine. Atomic because the GUI thread and the service's control
// handler set it while another thread runs the engine.
extern std::atomic<bool> ArchiveCancelFlag;

using ArchiveYieldFunction = void (*)();
// Called once per directory entry and once per copied chunk when set, so that a GUI that runs the
// engine on its own thread keeps handling its events. Null by default.
extern ArchiveYieldFunction ArchiveYieldCallback;
// True on the backup pass's worker threads: they never call ArchiveYieldCallback, which belongs
// to the thread that runs the engine; that thread calls it once per file it takes from them and
// while it waits for one.
extern thread_local bool ArchiveOnWorkerThread;
// The result of work started on another thread (a sync of the file system, which may take
// seconds): the thread that runs the engine calls ArchiveYieldCallback while it waits, as it does
// while it copies.
int ArchiveAwait(std::future<int>& result);

// The current time in seconds since 1970 as the scheduler, a run's time stamp and the entries'
// display texts see it.
// The system clock by default; tests set their own.
using ArchiveClockFunction = std::function<FWTime()>;
extern ArchiveClockFunction ArchiveClock;

// A backup pass syncs and names its new versions in batches of at most this many files (or 128
// MB). Each sync of the file system costs some 20 ms besides its data, hence large batches;
// tests lower it to see several.
extern size_t ArchiveBackupBatchFiles;

// The transport of a task's e-mail report: server, recipients, sender, subject, body, mail
// priority (2 normal, 3 high) and whether to greet with STARTTLS. Raises what the send raises.
// By default ArchiveSendMail; tests set their own.
using ArchiveMailSendFunction =
    std::function<void(const std::string& server, const std::string& recipients, const std::string& sender,
                       const std::string& subject, const std::string& body, int priority, bool tls)>;
extern ArchiveMailSendFunction ArchiveMailSender;
// Sends the mail over SMTP with FWSendMail; server is a host, optionally with ":" and a port. A
// set ArchiveCancelFlag ends the dialogue within FWSMTPStopGrace, as a failure unless it was done.
void ArchiveSendMail(const std::string& server, const std::string& recipients, const std::string& sender,
                     const std::string& subject, const std::string& body, int priority, bool tls);
// Seconds the mail server may take for each reply in ArchiveSendMail; FWSMTPDefaultTimeout by
// default.
extern uint32_t ArchiveMailTimeout;

// The byte-rate limit of the scheduled task run in progress; null means no limit. The task run
// creates it at its start and resets it at its end.
extern std::unique_ptr<FWLimiter> ArchiveIOLimiter;

// Not owned. Must point to the current profile whenever a backup pass or a statistics save runs,
// and to the preferences whenever a default archive directory is computed; the engine does not
// test them for null.
extern ArchiveProfile* ArchiveCurrentProfile;
extern ArchivePreferences* ArchiveCurrentPreferences;

// The task report (UTF-8 lines) that a scheduled task run mails; lines are appended only while
// ArchiveRunReportActive is true, that is while a scheduled task run is in progress.
extern std::string ArchiveRunReport;
extern bool ArchiveRunReportActive;

// The counters of the archive run in progress, keyed by the statistics keys. 64-bit, as the
// statistics cells they become: kilobyte sums of a large archive outgrow an int.
extern FWCounter<int64_t> ArchiveRunCounters;

// The run counters and the columns of every statistics table of the engine.
inline constexpr const char* ArchiveKeyBackupCount = "Backup/Count";
inline constexpr const char* ArchiveKeyBackupRead = "Backup/Read";
inline constexpr const char* ArchiveKeyBackupWrite = "Backup/Write";
inline constexpr const char* ArchiveKeyPurgeCount = "Purge/Count";
inline constexpr const char* ArchiveKeyPurgeSize = "Purge/Size";
inline constexpr const char* ArchiveKeyRestoreCount = "Restore/Count";
inline constexpr const char* ArchiveKeyRestoreRead = "Restore/Read";
inline constexpr const char* ArchiveKeyRestoreWrite = "Restore/Write";
inline constexpr const char* ArchiveKeySourceCount = "Source/Count";
inline constexpr const char* ArchiveKeySourceSize = "Source/Size";
inline constexpr const char* ArchiveKeyArchiveCount = "Archive/Count";
inline constexpr const char* ArchiveKeyArchiveSize = "Archive/Size";
inline constexpr const char* ArchiveKeyVerifyCount = "Verify/Count";
inline constexpr const char* ArchiveKeyVerifySource = "Verify/Source";
inline constexpr const char* ArchiveKeyVerifyTarget = "Verify/Target";

// The same keys in their order.
constexpr int ArchiveStatisticsKeyCount = 15;
inline constexpr const char* ArchiveStatisticsKeys[ArchiveStatisticsKeyCount] = {
    ArchiveKeyBackupCount, ArchiveKeyBackupRead,   ArchiveKeyBackupWrite,  ArchiveKeyPurgeCount,
    ArchiveKeyPurgeSize,   ArchiveKeyRestoreCount, ArchiveKeyRestoreRead,  ArchiveKeyRestoreWrite,
    ArchiveKeySourceCount, ArchiveKeySourceSize,   ArchiveKeyArchiveCount, ArchiveKeyArchiveSize,
    ArchiveKeyVerifyCount, ArchiveKeyVerifySource, ArchiveKeyVerifyTarget,
};

// What renaming, deleting or scanning one directory entry costs on the I/O limiter, in bytes.
constexpr uint32_t ArchiveEntryBookingBytes = 512;
// The keys whose columns hold levels and those whose columns hold amounts; empty until the
// first statistics file path of an archive is computed.
extern std::vector<std::string> ArchiveStatisticsLevelKeys;
extern std::vector<std::string> ArchiveStatisticsAmountKeys;

// The name of the marker file that a version-1 archive keeps in its archive directory.
inline constexpr const char ArchiveVersion1MarkerPattern[] = "Velsum_????????_?.vlm";
// The wildcard of the file dialog that adds an existing archive by its rule file.
inline constexpr const char ArchiveRuleFilePattern[] = "*.rule";

// Codes of the notifications that report an engine error or ask the engine's question.
enum class ArchiveNotificationCode : int {
    CantCreateBackupDirectory = 1001,
    CantAddBackup = 1002,
    SharingViolation = 1003,
    CantAddVersion = 1004,
    CantPurgeBackup = 1005,
    CantUpdateBackup = 1006,
    CantCreateRestoreDirectory = 1007,
    FileExists = 1008,  // the question: replace an existing file on restore?
    CantRestore = 1009,
    VerifyFailed = 1010,
    ImportBackupData = 1011,
    ContainsBackupData = 1012,
    DirectoryInTree = 1013,
    CantAccess = 1014,
    SameDirectory = 1015,
    NotServiceOwner = 1020,
    RequireAdministrator = 1021,
    RestoredOwnerOnly = 1022,  // a note of a restore, published once: no failure
    RestoreLeftOut = 1023,     // a note of a restore, published once: no failure
    KernelFile = 1024,         // a source file on a kernel file system, not archived: no failure
};

// Codes of the progress notifications (severity Event) that a running ArchiveRule publishes;
// only Progress carries a text: a directory's full path, a file's relative path or "Sorting...".
enum class ArchiveProgressCode : int {
    SourceScanStarted = 3000,
    ArchiveScanStarted = 3001,
    BackupStarted = 3002,
    PurgeStarted = 3003,
    RestoreStarted = 3004,
    Progress = 3005,
};

// Message builders: each gives its code, severity Info and the text with the arguments in this
// order; an empty argument is shown as "<unset>". Times are passed as already formatted texts.
FWNotification ArchiveNotifyCantCreateBackupDirectory(const std::string& directory,
                                                      const std::string& reason);
// versionFile names the version file together with its source file.
FWNotification ArchiveNotifyCantAddBackup(const std::string& versionFile, const std::string& reason);
FWNotification ArchiveNotifySharingViolation(const std::string& sourceFile);
FWNotification ArchiveNotifyKernelFile(const std::string& sourceFile);
FWNotification ArchiveNotifyCantAddVersion(const std::string& file, const std::string& fileTime,
                                           const std::string& newerTime);
FWNotification ArchiveNotifyCantPurgeBackup(const std::string& versionFile, const std::string& reason);
// directory: the first restore folder found that gives away what the archive's keeps.
FWNotification ArchiveNotifyRestoredOwnerOnly(const std::string& directory);
// count files not restored, as a file or folder of their name was restored instead; first: the
// first of them; kept: which one was restored (ArchiveRestoreKeptText).
FWNotification ArchiveNotifyRestoreLeftOut(int count, const std::string& first, ArchiveRestoreKept kept);
FWNotification ArchiveNotifyCantUpdateBackup(const std::string& versionFile, const std::string& reason);
FWNotification ArchiveNotifyCantCreateRestoreDirectory(const std::string& directory,
                                                       const std::string& reason);
FWNotification ArchiveNotifyFileExists(const std::string& targetFile, const std::string& targetTime,
                                       const std::string& versionTime);
FWNotification ArchiveNotifyCantRestore(const std::string& targetFile, const std::string& reason);
FWNotification ArchiveNotifyVerifyFailed(const std::string& reason);
FWNotification ArchiveNotifyImportBackupData(const std::string& directory);
FWNotification ArchiveNotifyContainsBackupData(const std::string& directory);
// A settings file (archive settings, profile, preferences) that is there but holds no settings:
// code FWCodeOperationFailed, "<file>: no settings in the file".
FWNotification ArchiveNotifyNoSettings(const std::string& file);
// The reason a settings file could not be read, in the window's words: a section of one kind
// outside the section it belongs in ("an object of class ArchiveRuleProxy outside every
// ArchiveProfile, line 12" of the reader) becomes "the section at line 12 holds an archive outside
// every task". Other reasons are given back as they are.
std::string ArchiveSettingsProblemText(const std::string& reason);
// Raises the error of reading the settings file again (its class, from the same source position)
// with its text naming the file and its reason in the window's words.
[[noreturn]] void ArchiveRaiseSettingsProblem(const std::string& path, const FWException& error);

// Plain lines of the scheduler loops and of a run on request: the program's name, version and
// build status followed by the event (" starting", " stopping", " run rule once: ...").
std::string ArchiveLogLine(const std::string& event);
extern const char* const ArchiveStatusCheckStartedLine;
extern const char* const ArchiveStatusCheckDoneLine;
// The profile's settings of the program log: the detail flag (false when unset) and the age and
// size limits (an unset one leaves the limit in force).
void ArchiveApplyLogSettings(const ArchiveProfile& profile);
// Validation: "archive" and "source".
FWNotification ArchiveNotifyDirectoryInTree(const std::string& inner, const std::string& outer);
FWNotification ArchiveNotifyCantAccess(const std::string& directory, const std::string& reason);
FWNotification ArchiveNotifySameDirectory();
FWNotification ArchiveNotifyNotServiceOwner(const std::string& account);
FWNotification ArchiveNotifyRequireAdministrator();

// The engine's exception classes, thrown at their sites with the builder's notification:
// FW_THROW(FWECantRestore, ArchiveNotifyCantRestore(target, text)). FWRaise knows only the
// framework's codes and raises plain FWException for the engine's.
FW_DECLARE_EXCEPTION(FWECantCreateBackupDirectory)
FW_DECLARE_EXCEPTION(FWECantAddBackup)
FW_DECLARE_EXCEPTION(FWESharingViolation)
FW_DECLARE_EXCEPTION(FWEKernelFile)
FW_DECLARE_EXCEPTION(FWECantAddVersion)
FW_DECLARE_EXCEPTION(FWECantPurgeBackup)
FW_DECLARE_EXCEPTION(FWECantUpdateBackup)
FW_DECLARE_EXCEPTION(FWECantCreateRestoreDirectory)
FW_DECLARE_EXCEPTION(FWEFileExists)
FW_DECLARE_EXCEPTION(FWECantRestore)
FW_DECLARE_EXCEPTION(FWEVerifyFailed)
// Code 1014: a source or archive directory that cannot be accessed.
FW_DECLARE_EXCEPTION(FWEDirectoryNotExists)

class FWENotServiceOwner : public FWException {
public:
    FWENotServiceOwner(const std::string& file, int line, const FWNotification& message)
        : FWException(file, line, message) {}
    FWENotServiceOwner(const std::string& file, int line, const std::string& account)
        : FWException(file, line, ArchiveNotifyNotServiceOwner(account)) {}
};

class FWERequireAdministrator : public FWException {
public:
    FWERequireAdministrator(const std::string& file, int line, const FWNotification& message)
        : FWException(file, line, message) {}
    FWERequireAdministrator(const std::string& file, int line)
        : FWException(file, line, ArchiveNotifyRequireAdministrator()) {}
};

// Task report lines: each line of the text after the prefix "<now in the neutral %c form, local
// time> " + logPrefix, the first byte upper-cased, one trailing line feed dropped, every line
// ending with a line feed. logPrefix is the archive's "(" + name + ") ", its control characters
// written through FWEscapeControlChars.
std::string ArchiveFormatReportLines(const std::string& logPrefix, const std::string& text, FWTime now);
// Appends the report lines of the text, stamped with the current time, to ArchiveRunReport while
// ArchiveRunReportActive is true; does nothing otherwise.
void ArchiveAddToRunReport(const std::string& logPrefix, const std::string& text);
