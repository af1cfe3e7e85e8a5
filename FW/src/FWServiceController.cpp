#include "FWServiceController.h"

#include <cerrno>
#include <vector>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWServiceFiles.h"
#include "FWThread.h"
#include "platform/FWPlatformAccount.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformService.h"
#include "platform/FWPlatformSystem.h"

namespace {

const char* const LocalSystemAccount = "LocalSystem";
const char* const RootAccount = "root";
const char* const LocalPrefix = ".\\";
const char* const UserPath = "/usr/local/bin:/usr/bin:/bin";
const char* const RootPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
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

void WriteStatus(const std::string& directory, uint32_t state, uint32_t exitCode) {
    FWServiceStatus status;
    status.currentState = state;
    status.win32ExitCode = exitCode;
    FWFileWriteAtomically(directory + FWServiceStatusFileName, FWServiceFormatStatus(status, 0));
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

void WriteAutostartEntry(const FWServiceRegistration& registration) {
    const std::string path = FWServiceGetAutostartPath(registration.name);
    if (path.empty()) {
        FW_THROW(FWECantControlService, "install", ErrorText(ENOENT));
    }
    const int error = FWPlatformMakePrivateDirectory(FWFileGetDirectoryPart(path));
    if (error != 0) {
        FW_THROW(FWECantControlService, "install", ErrorText(error));
    }
    FWFileWriteAtomically(path, FWServiceFormatAutostartEntry(registration));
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
    FWServiceRegistration registration;
    int error = ReadRegistration(directory, registration);
    // The lock is taken here and handed to the program, so the service holds it from its first
    // instruction; a second start finds it taken.
    FWPlatformFd lock;
    if (error == 0) {
        error = FWPlatformLockFile(directory + FWServiceLockFileName, lock);
        if (error == EWOULDBLOCK) {
            error = EALREADY;
        }
    }
    if (error != 0) {
        FW_THROW(FWECantControlService, "start", ErrorText(error));
    }
    try {
        WriteStatus(directory, FWServiceStartPending, 0);
    } catch (const FWException& e) {
        FW_THROW(FWECantControlService, "start", e.GetText());
    }
    FWPlatformLaunchRequest request;
    request.program = registration.program;
    request.arguments = {registration.program};
    request.environment = ServiceEnvironment(registration, directory, lock.Get());
    request.workingDirectory = directory;
    request.outputPath = directory + FWServiceOutputFileName;
    request.keepFd = lock.Get();
    error = FWPlatformLaunchDetached(request);
    if (error != 0) {
        try {
            WriteStatus(directory, FWServiceStopped, static_cast<uint32_t>(error));
        } catch (const FWException&) {
            // The start's own failure is the one to report; the lock says stopped anyway.
        }
        FW_THROW(FWECantControlService, "start", ErrorText(error));
    }
    lock.Close();

    for (int attempt = 1;; ++attempt) {
        uint32_t state = FWServiceStopped;
        FWServiceStatus status;
        long processId = 0;
        error = FWServiceQueryState(directory, state, status, processId);
        if (error == 0 && state == FWServiceRunning) {
            return;
        }
        if (attempt == FWServicePollAttempts) {
            FW_THROW(FWECantControlService, "start", ErrorText(error != 0 ? error : ETIMEDOUT));
        }
        FWSleep(FWServicePollMilliseconds);
    }
}

void FWServiceStop(const std::string& name) {
    const std::string directory = OpenOrRaise(name);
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
    try {
        FWFileWriteAtomically(directory + FWServiceRegistrationFileName,
                              FWServiceFormatRegistration(registration));
        WriteAutostartEntry(registration);
    } catch (const FWECantControlService&) {
        throw;
    } catch (const FWException& e) {
        FW_THROW(FWECantControlService, "install", e.GetText());
    }
}

void FWServiceUninstall(const std::string& name) {
    if (!FWServiceExists(name)) {
        return;
    }
    const std::string directory = OpenOrRaise(name);
    if (QueryOrRaise(directory, "access") != FWServiceStopped) {
        FWServiceStop(name);
    }
    FWNotification status;
    const std::string autostart = FWServiceGetAutostartPath(name);
    if ((!autostart.empty() && !FWFileDelete(status, autostart, true)) ||
        !FWFileRemoveDirectory(status, directory, true, true)) {
        FW_THROW(FWECantControlService, "uninstall", status.GetText());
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
