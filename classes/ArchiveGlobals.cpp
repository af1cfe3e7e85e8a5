#include "ArchiveGlobals.h"

#include "ArchiveProfile.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWLogStream.h"
#include "FWSMTPClient.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"

std::atomic<bool> ArchiveCancelFlag{false};
ArchiveYieldFunction ArchiveYieldCallback = nullptr;
thread_local bool ArchiveOnWorkerThread = false;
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

// A name, or an operation that names a file, comes as Arg(FWEscapeControlChars(name)): it stays on
// the line of the text it enters.
const char* Arg(const std::string& text) {
    return text.empty() ? "<unset>" : text.c_str();
}

FWNotification Message(ArchiveNotificationCode code, const std::string& text) {
    return FWNotification(text, static_cast<int>(code), FWNotificationSeverity::Info);
}

}  // namespace

FWNotification ArchiveNotifyCantCreateBackupDirectory(const std::string& directory,
                                                      const std::string& reason) {
    return Message(ArchiveNotificationCode::CantCreateBackupDirectory,
                   FWFormat("Cannot create backup directory %s (%s)", Arg(FWEscapeControlChars(directory)),
                            Arg(reason)));
}

FWNotification ArchiveNotifyCantAddBackup(const std::string& versionFile, const std::string& reason) {
    return Message(
        ArchiveNotificationCode::CantAddBackup,
        FWFormat("Cannot add backup file %s (%s)", Arg(FWEscapeControlChars(versionFile)), Arg(reason)));
}

FWNotification ArchiveNotifySharingViolation(const std::string& sourceFile) {
    return Message(
        ArchiveNotificationCode::SharingViolation,
        FWFormat("Cannot backup %s (file is in use and locked)", Arg(FWEscapeControlChars(sourceFile))));
}

FWNotification ArchiveNotifyCantAddVersion(const std::string& file, const std::string& fileTime,
                                           const std::string& newerTime) {
    return Message(ArchiveNotificationCode::CantAddVersion,
                   FWFormat("Cannot add backup of file %s (last modified %s).\n"
                            "A newer version (last modified %s) has already been archived.",
                            Arg(FWEscapeControlChars(file)), Arg(fileTime), Arg(newerTime)));
}

FWNotification ArchiveNotifyCantPurgeBackup(const std::string& versionFile, const std::string& reason) {
    return Message(
        ArchiveNotificationCode::CantPurgeBackup,
        FWFormat("Cannot purge backup file %s (%s)", Arg(FWEscapeControlChars(versionFile)), Arg(reason)));
}

FWNotification ArchiveNotifyCantUpdateBackup(const std::string& versionFile, const std::string& reason) {
    return Message(
        ArchiveNotificationCode::CantUpdateBackup,
        FWFormat("Cannot update backup file %s (%s)", Arg(FWEscapeControlChars(versionFile)), Arg(reason)));
}

FWNotification ArchiveNotifyCantCreateRestoreDirectory(const std::string& directory,
                                                       const std::string& reason) {
    return Message(ArchiveNotificationCode::CantCreateRestoreDirectory,
                   FWFormat("Cannot create restore directory %s (%s)", Arg(FWEscapeControlChars(directory)),
                            Arg(reason)));
}

FWNotification ArchiveNotifyFileExists(const std::string& targetFile, const std::string& targetTime,
                                       const std::string& versionTime) {
    return Message(ArchiveNotificationCode::FileExists,
                   FWFormat("File %s already exists.\nReplace the existing version (last modified %s)\n"
                            "with the archived version (last modified %s)?",
                            Arg(FWEscapeControlChars(targetFile)), Arg(targetTime), Arg(versionTime)));
}

FWNotification ArchiveNotifyCantRestore(const std::string& targetFile, const std::string& reason) {
    return Message(ArchiveNotificationCode::CantRestore,
                   FWFormat("Cannot restore %s (%s)", Arg(FWEscapeControlChars(targetFile)), Arg(reason)));
}

FWNotification ArchiveNotifyRestoredOwnerOnly(const std::string& directory) {
    return Message(ArchiveNotificationCode::RestoredOwnerOnly,
                   FWFormat("%s was not made by the restore and belongs to another account or gives more "
                            "rights than its folder in the archive: the files restored below it keep only "
                            "their owner's rights",
                            Arg(directory)));
}

FWNotification ArchiveNotifyRestoreLeftOut(int count, const std::string& first) {
    return Message(ArchiveNotificationCode::RestoreLeftOut,
                   FWFormat("%s left out, as a file and a folder had one name: the one of the later run "
                            "was restored (the first left out: %s)",
                            Arg(std::to_string(count) + (count == 1 ? " file" : " files")),
                            Arg(FWEscapeControlChars(first))));
}

FWNotification ArchiveNotifyVerifyFailed(const std::string& reason) {
    return Message(ArchiveNotificationCode::VerifyFailed, FWFormat("Verify failed: %s", Arg(reason)));
}

FWNotification ArchiveNotifyImportBackupData(const std::string& directory) {
    return Message(ArchiveNotificationCode::ImportBackupData,
                   FWFormat("directory %s already contains backup data.\n"
                            "Import existing Archive Data and Settings?",
                            Arg(FWEscapeControlChars(directory))));
}

FWNotification ArchiveNotifyNoSettings(const std::string& file) {
    return FWNotification(FWFormat("%s: no settings in the file", Arg(FWEscapeControlChars(file))),
                          FWCodeOperationFailed, FWNotificationSeverity::Info);
}

FWNotification ArchiveNotifyContainsBackupData(const std::string& directory) {
    return Message(
        ArchiveNotificationCode::ContainsBackupData,
        FWFormat("directory %s already contains backup data.", Arg(FWEscapeControlChars(directory))));
}

FWNotification ArchiveNotifyDirectoryInTree(const std::string& inner, const std::string& outer) {
    return Message(ArchiveNotificationCode::DirectoryInTree,
                   FWFormat("%s directory is part of %s directory tree", Arg(FWEscapeControlChars(inner)),
                            Arg(FWEscapeControlChars(outer))));
}

FWNotification ArchiveNotifyCantAccess(const std::string& directory, const std::string& reason) {
    return Message(ArchiveNotificationCode::CantAccess,
                   FWFormat("Can't access '%s' (%s)", Arg(FWEscapeControlChars(directory)), Arg(reason)));
}

FWNotification ArchiveNotifySameDirectory() {
    return Message(ArchiveNotificationCode::SameDirectory, "archive directory same as source directory");
}

FWNotification ArchiveNotifyNotServiceOwner(const std::string& account) {
    return Message(ArchiveNotificationCode::NotServiceOwner,
                   FWFormat("Service is enabled for another account.\nPlease login using this account: %s.",
                            Arg(account)));
}

FWNotification ArchiveNotifyRequireAdministrator() {
    return Message(ArchiveNotificationCode::RequireAdministrator,
                   "Please run this program as administrator\nwhen the service is enabled.");
}

std::string ArchiveFormatReportLines(const std::string& logPrefix, const std::string& text, FWTime now) {
    std::string lines = FWToLF(text);
    if (!lines.empty()) {
        lines[0] = FWToUpperASCIIChar(lines[0]);
        if (lines.back() == '\n') {
            lines.pop_back();
        }
    }
    const std::string prefix =
        FWStringConverter::Neutral().FormatDateTime(now, "%c", false) + " " + logPrefix;
    return FWPrefixLines(lines, prefix) + "\n";
}

void ArchiveAddToRunReport(const std::string& logPrefix, const std::string& text) {
    if (!ArchiveRunReportActive) {
        return;
    }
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
    return FWRuntimeInfo().Expand("[FileName] V[FileVersion][Status]") + event;
}

void ArchiveApplyLogSettings(const ArchiveProfile& profile) {
    FWGlobalLog.m_detailed = profile.GetDetailedLogging().ValueOr(false);
    if (!profile.GetMaxLogFileDays().IsNull()) {
        FWGlobalLog.m_maxDays = profile.GetMaxLogFileDays().GetValue();
    }
    if (!profile.GetMaxLogFileSize().IsNull()) {
        FWGlobalLog.m_maxSize = profile.GetMaxLogFileSize().GetValue();
    }
}
