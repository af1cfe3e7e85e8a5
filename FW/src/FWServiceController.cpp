#include "FWServiceController.h"

#include <cerrno>
#include <chrono>
#include <vector>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWServiceFiles.h"
#include "FWThread.h"
#include "platform/FWPlatformAccount.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformPrivate.h"
#include "platform/FWPlatformService.h"
#include "platform/FWPlatformSystem.h"

namespace {

const char* const LocalSystemAccount = "LocalSystem";
const char* const RootAccount = "root";
const char* const LocalPrefix = ".\\";
const char* const UserPath = "/usr/local/bin:/usr/bin:/bin";
const char* const RootPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// What the start reports about a service that ended before it ran, with the last line it wrote.
const char* const EndedBeforeRunning = "the service ended before it ran";
// At most this much of the service's output is read for that line.
constexpr size_t OutputTailLimit = 4096;
const char* const FailureSeparator = "; ";
// The files of a service's directory that the manager and the service make.
const char* const ServiceFileNames[] = {
    FWServiceRegistrationFileName, FWServiceStatusFileName, FWServiceLockFileName,
    FWServiceControlSocketName,    FWServiceOutputFileName,
};
// Handed on to the service as the caller has them: locale, zone and the user's folders.
const char* const PassedVariables[] = {
    "LANG",   "LC_ALL",          "LC_CTYPE",       "LC_MESSAGES",   "LC_TIME",        "LC_NUMERIC",      "TZ",
    "TMPDIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
};

std::string ErrorText(int error) {
    return FWGetWindowsErrorText(error);
}

int CheckDirectory(const std::string& directory) {
    return FWPlatformCheckPrivateDirectory(FWFileRemoveSeparator(directory));
}

// "Opens" the manager and the service: both directories are the user's alone and the service
// is registered.
int OpenService(const std::string& name, std::string& directory) {
    const std::string root = FWServiceGetRootDirectory();
    if (root.empty()) {
        return ENOENT;
    }
    if (!FWServiceIsValidName(name)) {
        return EINVAL;
    }
    int error = CheckDirectory(root);
    if (error == 0) {
        directory = root + name + "/";
        error = CheckDirectory(directory);
    }
    FWPlatformFileStatus status;
    if (error == 0) {
        error = FWPlatformStat(directory + FWServiceRegistrationFileName, false, status);
    }
    if (error == 0 && status.kind != FWPlatformFileKind::Regular) {
        error = EINVAL;
    }
    return error;
}

std::string OpenOrRaise(const std::string& name) {
    std::string directory;
    const int error = OpenService(name, directory);
    if (error != 0) {
        FW_THROW(FWECantControlService, "access", ErrorText(error));
    }
    return directory;
}

int ReadRegistration(const std::string& directory, FWServiceRegistration& registration) {
    std::string text;
    const int error = FWPlatformReadSmallFile(directory + FWServiceRegistrationFileName, text);
    if (error != 0) {
        return error;
    }
    return FWServiceParseRegistration(text, registration) ? 0 : EBADMSG;
}

uint32_t QueryOrRaise(const std::string& directory, const char* word) {
    uint32_t state = FWServiceStopped;
    FWServiceStatus status;
    long processId = 0;
    const int error = FWServiceQueryState(directory, state, status, processId);
    if (error != 0) {
        FW_THROW(FWECantControlService, word, ErrorText(error));
    }
    return state;
}

[[noreturn]] void RaiseFileFailure(const char* word, const std::string& path, int error) {
    FW_THROW(FWECantControlService, word, FWServiceFileFailure(path, error));
}

int WriteStatus(const std::string& directory, uint32_t state, uint32_t exitCode) {
    FWServiceStatus status;
    status.currentState = state;
    status.win32ExitCode = exitCode;
    return FWServiceWriteFile(directory, FWServiceStatusFileName, FWServiceFormatStatus(status, 0));
}

// A link planted in the place of one of the service's files is never used: the call is refused
// with its name.
void RefuseLinks(const std::string& directory, const char* word) {
    for (const char* name : ServiceFileNames) {
        FWPlatformFileStatus status;
        if (FWPlatformStat(directory + name, false, status) == 0 &&
            status.kind == FWPlatformFileKind::SymbolicLink) {
            RaiseFileFailure(word, directory + name, ELOOP);
        }
    }
}

// Why a service that was started has ended without running: the error it reported when it
// stopped, else the last line it wrote to its output since outputStart.
std::string EndedReason(const std::string& directory, const FWServiceStatus& status, long processId,
                        int64_t outputStart) {
    if (processId != 0 && status.currentState == FWServiceStopped && status.win32ExitCode != 0) {
        return ErrorText(static_cast<int>(status.win32ExitCode));
    }
    std::string output;
    FWPlatformReadFileTail(directory + FWServiceOutputFileName, outputStart, OutputTailLimit, output);
    const size_t end = output.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) {
        return EndedBeforeRunning;
    }
    const size_t newline = output.find_last_of('\n', end);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    return std::string(EndedBeforeRunning) + ": " + output.substr(begin, end + 1 - begin);
}

// Polls the started service until it runs; raises "start" as soon as it has ended, and when it
// still does not run by the last poll.
void WaitUntilRunning(const std::string& directory, int64_t outputStart) {
    const auto limit = std::chrono::milliseconds((FWServicePollAttempts - 1) * FWServicePollMilliseconds);
    const auto begin = std::chrono::steady_clock::now();
    int lastError = 0;
    for (;;) {
        uint32_t state = FWServiceStopped;
        FWServiceStatus status;
        long processId = 0;
        const int error = FWServiceQueryState(directory, state, status, processId);
        if (error == 0 && state == FWServiceRunning) {
            return;
        }
        // No process holds the lock any more: the service is gone.
        if (error == 0 && state == FWServiceStopped) {
            FW_THROW(FWECantControlService, "start", EndedReason(directory, status, processId, outputStart));
        }
        if (error != 0) {
            lastError = error;
        }
        if (std::chrono::steady_clock::now() - begin >= limit) {
            FW_THROW(FWECantControlService, "start", ErrorText(lastError != 0 ? lastError : ETIMEDOUT));
        }
        FWSleep(FWServiceStartCheckMilliseconds);
    }
}

// Sends stop while the service in the directory runs and polls until it has stopped.
void StopInDirectory(const std::string& directory) {
    int lastError = ETIMEDOUT;
    for (int attempt = 1;; ++attempt) {
        uint32_t state = FWServiceStopped;
        FWServiceStatus status;
        long processId = 0;
        const int error = FWServiceQueryState(directory, state, status, processId);
        if (error != 0) {
            lastError = error;
        } else if (state == FWServiceStopped) {
            return;
        }
        // A service still running after the last poll is a failure, never a success.
        if (attempt == FWServicePollAttempts) {
            FW_THROW(FWECantControlService, "stop", ErrorText(lastError));
        }
        if (error == 0 && state == FWServiceRunning) {
            int answer = 0;
            const int sent =
                FWPlatformSendServiceControl(directory + FWServiceControlSocketName, FWServiceControlStop,
                                             FWServiceControlAnswerMilliseconds, answer);
            if (sent != 0 || answer != 0) {
                lastError = sent != 0 ? sent : answer;
            }
        }
        FWSleep(FWServicePollMilliseconds);
    }
}

// Removes the autostart entry (a link in its place as itself); what cannot be removed is added
// to failures.
void RemoveAutostartEntry(const std::string& name, std::vector<std::string>& failures) {
    const std::string entry = FWServiceGetAutostartPath(name);
    FWPlatformFileStatus found;
    // Nothing to remove, whatever leads to the folder.
    if (entry.empty() || FWPlatformStat(entry, false, found) == ENOENT) {
        return;
    }
    std::string failedPath;
    FWPlatformFd folder;
    int error = FWServiceOpenAutostartFolder(false, folder, failedPath);
    if (error == 0) {
        failedPath = entry;
        error = FWPlatformUnlinkAt(folder.Get(), FWFileGetNamePart(entry), false);
    }
    if (error != 0 && error != ENOENT) {
        failures.push_back(FWServiceFileFailure(failedPath, error));
    }
}

// Removes the service's directory with everything in it, links as themselves, when it is the
// user's alone in a root that is; what cannot be removed is added to failures.
void RemoveServiceDirectory(const std::string& root, const std::string& directory,
                            std::vector<std::string>& failures) {
    const std::string path = FWFileRemoveSeparator(directory);
    FWPlatformFileStatus found;
    int error = FWPlatformStat(path, false, found);
    if (error == ENOENT) {
        return;
    }
    if (error == 0 && found.kind == FWPlatformFileKind::SymbolicLink) {
        error = ELOOP;
    }
    if (error == 0) {
        error = CheckDirectory(root);
    }
    if (error == 0) {
        error = CheckDirectory(directory);
    }
    if (error != 0) {
        failures.push_back(FWServiceFileFailure(path, error));
        return;
    }
    FWNotification status;
    if (!FWFileRemoveDirectory(status, directory, true, true)) {
        failures.push_back(path + ": " + status.GetText());
    }
}

// The service's whole environment: who it runs as, a fixed search path, the caller's locale,
// zone and user folders, and what the runtime needs to find its manager.
std::vector<std::string> ServiceEnvironment(const FWServiceRegistration& registration,
                                            const std::string& directory, int lockFd) {
    const unsigned userId = FWPlatformEffectiveUserId();
    FWPlatformUser user;
    const std::string userName = FWPlatformFindUser(userId, user) == 0 ? user.name : registration.account;
    std::vector<std::string> environment = {
        "HOME=" + FWPlatformGetHomeDirectory(),
        "USER=" + userName,
        "LOGNAME=" + userName,
        std::string("PATH=") + (userId == 0 ? RootPath : UserPath),
    };
    for (const char* name : PassedVariables) {
        const std::string value = FWPlatformGetEnvironment(name);
        if (!value.empty()) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    environment.push_back(std::string(FWServiceNameVariable) + "=" + registration.name);
    environment.push_back(std::string(FWServiceDirectoryVariable) + "=" + directory);
    environment.push_back(std::string(FWServiceLockVariable) + "=" + std::to_string(lockFd));
    return environment;
}

bool HoldsLineBreak(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The user an account name stands for: "LocalSystem" is root, a leading ".\" is dropped.
int FindAccount(const std::string& account, FWPlatformUser& user) {
    std::string name = account == LocalSystemAccount ? RootAccount : account;
    if (name.compare(0, 2, LocalPrefix) == 0) {
        name = name.substr(2);
    }
    return FWPlatformFindUserByName(name, user);
}

}  // namespace

bool FWServiceExists(const std::string& name) {
    std::string directory;
    return OpenService(name, directory) == 0;
}

std::string FWServiceGetAccount(const std::string& name) {
    std::string directory;
    if (OpenService(name, directory) != 0) {
        return std::string();
    }
    FWServiceRegistration registration;
    const int error = ReadRegistration(directory, registration);
    if (error != 0) {
        FW_THROW(FWEOperationFailed, "QueryServiceConfig", ErrorText(error));
    }
    return registration.account;
}

bool FWServiceIsRunning(const std::string& name) {
    return QueryOrRaise(OpenOrRaise(name), "access") == FWServiceRunning;
}

void FWServiceStart(const std::string& name) {
    const std::string directory = OpenOrRaise(name);
    RefuseLinks(directory, "start");
    FWServiceRegistration registration;
    int error = ReadRegistration(directory, registration);
    if (error != 0) {
        RaiseFileFailure("start", directory + FWServiceRegistrationFileName, error);
    }
    // The lock is taken here and handed to the program, so the service holds it from its first
    // instruction; a second start finds it taken.
    FWPlatformFd lock;
    error = FWPlatformLockFile(directory + FWServiceLockFileName, lock);
    if (error == EWOULDBLOCK) {
        FW_THROW(FWECantControlService, "start", ErrorText(EALREADY));
    }
    if (error != 0) {
        RaiseFileFailure("start", directory + FWServiceLockFileName, error);
    }
    error = WriteStatus(directory, FWServiceStartPending, 0);
    if (error != 0) {
        RaiseFileFailure("start", directory + FWServiceStatusFileName, error);
    }
    // What the service writes from here on tells why it ended, should it end at once.
    FWPlatformFileStatus output;
    const int64_t outputStart =
        FWPlatformStat(directory + FWServiceOutputFileName, false, output) == 0 ? output.size : 0;
    FWPlatformLaunchRequest request;
    request.program = registration.program;
    request.arguments = {registration.program};
    request.environment = ServiceEnvironment(registration, directory, lock.Get());
    request.workingDirectory = directory;
    request.outputPath = directory + FWServiceOutputFileName;
    request.keepFd = lock.Get();
    error = FWPlatformLaunchDetached(request);
    if (error != 0) {
        // The start's own failure is the one to report; the lock says stopped anyway.
        WriteStatus(directory, FWServiceStopped, static_cast<uint32_t>(error));
        FW_THROW(FWECantControlService, "start", ErrorText(error));
    }
    lock.Close();
    WaitUntilRunning(directory, outputStart);
}

void FWServiceStop(const std::string& name) {
    StopInDirectory(OpenOrRaise(name));
}

void FWServiceInstall(const std::string& name, const std::string& displayName, const std::string& programPath,
                      const std::string& account, const std::string& password) {
    // Nothing here may keep a password.
    (void)password;
    if (FWServiceExists(name)) {
        FWServiceUninstall(name);
        FWSleep(FWServiceReinstallPauseMilliseconds);
    }
    const std::string root = FWServiceGetRootDirectory();
    int error = root.empty() ? ENOENT : FWPlatformMakePrivateDirectory(FWFileRemoveSeparator(root));
    if (error == 0) {
        error = CheckDirectory(root);
    }
    if (error != 0) {
        FW_THROW(FWECantControlService, "access", ErrorText(error));
    }

    FWServiceRegistration registration;
    registration.name = name;
    registration.displayName = displayName;
    // Run by execve as it stands: quotes would become part of the file name.
    registration.program = FWFileGetAbsolutePath(programPath);
    if (!FWServiceIsValidName(name) || HoldsLineBreak(displayName) || HoldsLineBreak(registration.program) ||
        registration.program.empty()) {
        FW_THROW(FWECantControlService, "install", ErrorText(EINVAL));
    }
    FWPlatformUser user;
    error = FWPlatformFindUser(FWPlatformEffectiveUserId(), user);
    if (error == 0 && !account.empty()) {
        // The manager runs services as the user who installs them, and no one else.
        FWPlatformUser named;
        error = FindAccount(account, named);
        if (error == 0 && named.id != user.id) {
            error = EPERM;
        }
    }
    if (error != 0) {
        FW_THROW(FWECantControlService, "install", ErrorText(error));
    }
    registration.account = user.name;

    const std::string directory = root + name + "/";
    error = FWPlatformMakePrivateDirectory(FWFileRemoveSeparator(directory));
    if (error == 0) {
        error = CheckDirectory(directory);
    }
    if (error != 0) {
        FW_THROW(FWECantControlService, "install", ErrorText(error));
    }
    // A service whose control socket cannot be reached could never be started.
    const std::string socket = directory + FWServiceControlSocketName;
    error = FWPlatformCheckSocketPath(socket);
    if (error != 0) {
        RaiseFileFailure("install", socket, error);
    }
    RefuseLinks(directory, "install");
    const std::string registrationPath = directory + FWServiceRegistrationFileName;
    error = FWServiceWriteFile(directory, FWServiceRegistrationFileName,
                               FWServiceFormatRegistration(registration));
    if (error != 0) {
        RaiseFileFailure("install", registrationPath, error);
    }
    std::string failedPath;
    error = FWServiceWriteAutostartEntry(registration, failedPath);
    if (error != 0) {
        // Not left half installed.
        FWPlatformUnlink(registrationPath);
        RaiseFileFailure("install", failedPath, error);
    }
}

void FWServiceUninstall(const std::string& name) {
    const std::string root = FWServiceGetRootDirectory();
    const std::string directory = FWServiceGetDirectory(name);
    if (directory.empty()) {
        return;
    }
    // A service that still runs is stopped first, also when its registration is damaged. Where
    // the state cannot be read (a link in the place of the lock), no service can have started.
    uint32_t state = FWServiceStopped;
    FWServiceStatus status;
    long processId = 0;
    if (CheckDirectory(root) == 0 && CheckDirectory(directory) == 0 &&
        FWServiceQueryState(directory, state, status, processId) == 0 && state != FWServiceStopped) {
        StopInDirectory(directory);
    }
    std::vector<std::string> failures;
    RemoveAutostartEntry(name, failures);
    RemoveServiceDirectory(root, directory, failures);
    if (!failures.empty()) {
        std::string text;
        for (const std::string& failure : failures) {
            text += (text.empty() ? "" : FailureSeparator) + failure;
        }
        FW_THROW(FWECantControlService, "uninstall", text);
    }
}

bool FWIsAdministrator() {
    return true;
}

std::string FWGetCurrentUser() {
    FWPlatformUser user;
    const unsigned id = FWPlatformEffectiveUserId();
    return FWPlatformFindUser(id, user) == 0 ? user.name : std::to_string(id);
}

bool FWIsSameAccount(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    if (a == LocalSystemAccount || b == LocalSystemAccount) {
        return false;
    }
    FWPlatformUser users[2];
    const std::string* names[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const int error = FindAccount(*names[i], users[i]);
        if (error == ENOENT) {
            FW_THROW(FWEOperationFailed, "LookupAccountName", *names[i] + ": no such account");
        }
        if (error != 0) {
            FW_THROW(FWEOperationFailed, "LookupAccountName", ErrorText(error));
        }
    }
    return users[0].id == users[1].id;
}
