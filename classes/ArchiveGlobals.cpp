/*
 * Holds the process-wide state of archive runs and builds the texts users see. Each ArchiveNotify
 * function wraps one formatted text in an Info notification whose code is the matching
 * ArchiveNotificationCode. ArchiveAwait lets a waiting thread that is not a worker keep the yield
 * callback running. Settings load errors are reworded by ArchiveSettingsProblemText and raised
 * again naming the file, and report lines gather in ArchiveRunReport only while
 * ArchiveRunReportActive is set.
 */
#include "ArchiveGlobals.h"

#include <chrono>
#include <map>
#include <regex>

#include "ArchiveProfile.h"
#include "ArchiveRestoreChoice.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWLogStream.h"
#include "FWParsedContext.h"
#include "FWSMTPClient.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"

// ArchiveSendMail hands this flag to FWSendMail, so setting it also stops a mail being sent.
std::atomic<bool> ArchiveCancelFlag{false};
ArchiveYieldFunction ArchiveYieldCallback = nullptr;
// False unless a thread sets it; where it is true, ArchiveAwait blocks without calling the yield
// callback.
thread_local bool ArchiveOnWorkerThread = false;
// Whole seconds, truncated from FWTimeNowMs: 1999 ms gives 1.
ArchiveClockFunction ArchiveClock = [] { return FWTimeNowMs() / 1000; };
ArchiveMailSendFunction ArchiveMailSender = ArchiveSendMail;
uint32_t ArchiveMailTimeout = FWSMTPDefaultTimeout;
std::unique_ptr<FWLimiter> ArchiveIOLimiter;
ArchiveProfile* ArchiveCurrentProfile = nullptr;
size_t ArchiveBackupBatchFiles = 4000;
ArchivePreferences* ArchiveCurrentPreferences = nullptr;
std::string ArchiveRunReport;
bool ArchiveRunReportActive = false;
FWCounter<int64_t> ArchiveRunCounters;
std::vector<std::string> ArchiveStatisticsLevelKeys;
std::vector<std::string> ArchiveStatisticsAmountKeys;

namespace {

// How often a wait for another thread lets the yield callback run.
constexpr auto kAwaitYieldInterval = std::chrono::milliseconds(50);

}  // namespace

// Loops while the thread is no worker, a callback is set and the result is not ready after 50 ms;
// each timeout runs the callback once, so a result ready after 120 ms sees two calls.
int ArchiveAwait(std::future<int>& result) {
    // A deferred result runs here when asked for: there is nothing to wait for.
    while (!ArchiveOnWorkerThread && ArchiveYieldCallback != nullptr &&
           result.wait_for(kAwaitYieldInterval) == std::future_status::timeout) {
        ArchiveYieldCallback();
    }
    // get passes on any exception the task stored, and a future can be read this way only once.
    return result.get();
}

namespace {

FWNotification Message(ArchiveNotificationCode code, const std::string& text) {
    // Every notification built through here is Info, so the code alone tells them apart.
    return FWNotification(text, static_cast<int>(code), FWNotificationSeverity::Info);
}

}  // namespace

FWNotification ArchiveNotifyCantCreateBackupDirectory(const std::string& directory,
                                                      const std::string& reason) {
    return Message(ArchiveNotificationCode::CantCreateBackupDirectory,
                   FWFormatMessage("Cannot create backup directory %s (%s)", directory, reason));
}

FWNotification ArchiveNotifyCantAddBackup(const std::string& versionFile, const std::string& reason) {
    return Message(ArchiveNotificationCode::CantAddBackup,
                   FWFormatMessage("Cannot add backup file %s (%s)", versionFile, reason));
}

FWNotification ArchiveNotifySharingViolation(const std::string& sourceFile) {
    return Message(ArchiveNotificationCode::SharingViolation,
                   FWFormatMessage("Cannot backup %s (file is in use and locked)", sourceFile));
}

FWNotification ArchiveNotifyKernelFile(const std::string& sourceFile) {
    return Message(ArchiveNotificationCode::KernelFile,
                   FWFormatMessage("%s is on a kernel file system: not archived", sourceFile));
}

FWNotification ArchiveNotifyCantAddVersion(const std::string& file, const std::string& fileTime,
                                           const std::string& newerTime) {
    return Message(ArchiveNotificationCode::CantAddVersion,
                   FWFormatMessage("Cannot add backup of file %s (last modified %s).\n"
                                   "A newer version (last modified %s) has already been archived.",
                                   file, fileTime, newerTime));
}

FWNotification ArchiveNotifyCantPurgeBackup(const std::string& versionFile, const std::string& reason) {
    return Message(ArchiveNotificationCode::CantPurgeBackup,
                   FWFormatMessage("Cannot purge backup file %s (%s)", versionFile, reason));
}

FWNotification ArchiveNotifyCantUpdateBackup(const std::string& versionFile, const std::string& reason) {
    return Message(ArchiveNotificationCode::CantUpdateBackup,
                   FWFormatMessage("Cannot update backup file %s (%s)", versionFile, reason));
}

FWNotification ArchiveNotifyCantCreateRestoreDirectory(const std::string& directory,
                                                       const std::string& reason) {
    return Message(ArchiveNotificationCode::CantCreateRestoreDirectory,
                   FWFormatMessage("Cannot create restore directory %s (%s)", directory, reason));
}

FWNotification ArchiveNotifyFileExists(const std::string& targetFile, const std::string& targetTime,
                                       const std::string& versionTime) {
    return Message(
        ArchiveNotificationCode::FileExists,
        FWFormatMessage("File %s already exists.\nReplace the existing version (last modified %s)\n"
                        "with the archived version (last modified %s)?",
                        targetFile, targetTime, versionTime));
}

FWNotification ArchiveNotifyCantRestore(const std::string& targetFile, const std::string& reason) {
    return Message(ArchiveNotificationCode::CantRestore,
                   FWFormatMessage("Cannot restore %s (%s)", targetFile, reason));
}

FWNotification ArchiveNotifyRestoredOwnerOnly(const std::string& directory) {
    return Message(
        ArchiveNotificationCode::RestoredOwnerOnly,
        FWFormatMessage("%s was not made by the restore and belongs to another account or gives more "
                        "rights than its folder in the archive: the files restored below it keep only "
                        "their owner's rights",
                        directory));
}

// A count of 1 gives "1 file", any other count the plural, so 3 gives "3 files".
FWNotification ArchiveNotifyRestoreLeftOut(int count, const std::string& first, ArchiveRestoreKept kept) {
    return Message(ArchiveNotificationCode::RestoreLeftOut,
                   FWFormatMessage("%s left out, as a file and a folder had one name: %s was restored (the "
                                   "first left out: %s)",
                                   std::to_string(count) + (count == 1 ? " file" : " files"),
                                   ArchiveRestoreKeptText(kept), first));
}

FWNotification ArchiveNotifyVerifyFailed(const std::string& reason) {
    return Message(ArchiveNotificationCode::VerifyFailed, FWFormatMessage("Verify failed: %s", reason));
}

FWNotification ArchiveNotifyImportBackupData(const std::string& directory) {
    return Message(ArchiveNotificationCode::ImportBackupData,
                   FWFormatMessage("directory %s already contains backup data.\n"
                                   "Import existing Archive Data and Settings?",
                                   directory));
}

FWNotification ArchiveNotifyNoSettings(const std::string& file) {
    // Unlike the others, this one carries the general FWCodeOperationFailed code rather than an
    // ArchiveNotificationCode.
    return FWNotification(FWFormatMessage("%s: no settings in the file", file), FWCodeOperationFailed,
                          FWNotificationSeverity::Info);
}

std::string ArchiveSettingsProblemText(const std::string& reason) {
    // What each kind of section is, said where it stands outside the section it belongs in.
    static const std::map<std::string, std::string> kWords = {
        {"ArchiveRuleProxy", "an archive outside every task"},
        {"ArchiveRuleGroup", "a task outside the profile"},
        {"ArchiveFilter", "a filter outside the archive's settings"},
        {"ArchiveProfile", "a profile, which has a file of its own"},
        {"ArchivePreferences", "preferences, which have a file of their own"},
        {"ArchiveRule", "an archive's settings, which are kept in the archive's folder"},
    };
    // Matches a load or parse failure naming a class found outside its container, with an optional
    // line number in group 2.
    static const std::regex kOutside(
        R"((?:load|parse) operation failed \(an object of class (\w+) outside every \w+(?:, line (\d+))?\))");
    std::smatch found;
    // Any other reason passes through unchanged.
    if (!std::regex_search(reason, found, kOutside)) {
        return reason;
    }
    const auto words = kWords.find(found[1].str());
    const std::string what =
        words != kWords.end() ? words->second : "a section that belongs nowhere in this file";
    const std::string where = found[2].matched ? "the section at line " + found[2].str() : "a section";
    return found.prefix().str() + where + " holds " + what + found.suffix().str();
}

void ArchiveRaiseSettingsProblem(const std::string& path, const FWException& error) {
    const FWNotification& reason = error.GetNotification();
    // Keeps the raising file, line, code and severity of the error; only the text changes,
    // reworded and named with the settings file's path.
    FWRaise(error.GetFile(), error.GetLine(),
            FWNotification(FWTextNamingFile(path, ArchiveSettingsProblemText(reason.GetText())),
                           reason.GetCode(), reason.GetSeverity()));
}

FWNotification ArchiveNotifyContainsBackupData(const std::string& directory) {
    return Message(ArchiveNotificationCode::ContainsBackupData,
                   FWFormatMessage("directory %s already contains backup data.", directory));
}

FWNotification ArchiveNotifyDirectoryInTree(const std::string& inner, const std::string& outer) {
    return Message(ArchiveNotificationCode::DirectoryInTree,
                   FWFormatMessage("%s directory is part of %s directory tree", inner, outer));
}

FWNotification ArchiveNotifyCantAccess(const std::string& directory, const std::string& reason) {
    // Alone among these texts, the directory is quoted.
    return Message(ArchiveNotificationCode::CantAccess,
                   FWFormatMessage("Can't access '%s' (%s)", directory, reason));
}

FWNotification ArchiveNotifySameDirectory() {
    return Message(ArchiveNotificationCode::SameDirectory, "archive directory same as source directory");
}

FWNotification ArchiveNotifyNotServiceOwner(const std::string& account) {
    return Message(
        ArchiveNotificationCode::NotServiceOwner,
        FWFormatMessage("Service is enabled for another account.\nPlease login using this account: %s.",
                        account));
}

FWNotification ArchiveNotifyRequireAdministrator() {
    return Message(ArchiveNotificationCode::RequireAdministrator,
                   "Please run this program as administrator\nwhen the service is enabled.");
}

std::string ArchiveFormatReportLines(const std::string& logPrefix, const std::string& text, FWTime now) {
    std::string lines = FWToLF(text);
    // An empty text skips both steps; otherwise the first byte is raised to a capital and one
    // trailing newline is dropped, so the newline added at the end is not doubled.
    if (!lines.empty()) {
        lines[0] = FWToUpperASCIIChar(lines[0]);
        if (lines.back() == '\n') {
            lines.pop_back();
        }
    }
    // A prefix is one line, whatever the archive's name holds.
    const std::string prefix =
        FWStringConverter::Neutral().FormatDateTime(now, "%c", false) + " " + FWEscapeControlChars(logPrefix);
    // Each line of the text gets the same prefix, and the block ends with one newline.
    return FWPrefixLines(lines, prefix) + "\n";
}

void ArchiveAddToRunReport(const std::string& logPrefix, const std::string& text) {
    // Outside an active run report nothing is collected.
    if (!ArchiveRunReportActive) {
        return;
    }
    // Stamped with the wall clock, not with ArchiveClock.
    ArchiveRunReport += ArchiveFormatReportLines(logPrefix, text, FWTimeNowMs() / 1000);
}

void ArchiveSendMail(const std::string& server, const std::string& recipients, const std::string& sender,
                     const std::string& subject, const std::string& body, int priority, bool tls) {
    // A stop of the service or of the window's scheduler also ends a report on its way.
    FWSendMail(server, recipients, sender, subject, body, static_cast<FWMailPriority>(priority), tls,
               ArchiveMailTimeout, &ArchiveCancelFlag);
}

const char* const ArchiveStatusCheckStartedLine = "Rule status check started.";
const char* const ArchiveStatusCheckDoneLine = "Rule status check done.";

std::string ArchiveLogLine(const std::string& event) {
    // Each log line begins with the program's name, version and status, expanded from runtime
    // info, followed by the event.
    return FWRuntimeInfo().Expand("[FileName] V[FileVersion][Status]") + event;
}

void ArchiveApplyLogSettings(const ArchiveProfile& profile) {
    // Detailed logging is off where the profile leaves it unset, while the age and size limits
    // keep their current values when unset.
    FWGlobalLog.m_detailed = profile.GetDetailedLogging().ValueOr(false);
    if (!profile.GetMaxLogFileDays().IsNull()) {
        FWGlobalLog.m_maxDays = profile.GetMaxLogFileDays().GetValue();
    }
    if (!profile.GetMaxLogFileSize().IsNull()) {
        FWGlobalLog.m_maxSize = profile.GetMaxLogFileSize().GetValue();
    }
}
