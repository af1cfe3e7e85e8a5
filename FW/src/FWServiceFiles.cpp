/*
 * Turns a service's registration and status into the "Key=value" text that the manager and the
 * service exchange through files, and reads that text back. It finds the manager's root and
 * per-service directories and writes those files whole through FWPlatformReplaceFileAt relative to
 * an opened directory. It also builds and writes the desktop autostart entry that asks for the
 * service at login. FWServiceQueryState combines two sources, whether the lock file is held and
 * the last status report, and the lock decides whether anything runs. Both text formats are read
 * through ParseLines, so they share its rules on malformed and repeated lines.
 */
#include "FWServiceFiles.h"

#include <map>
#include <sstream>
#include <utility>

#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "platform/FWPlatformAccount.h"
#include "platform/FWPlatformFile.h"
#include "platform/FWPlatformPrivate.h"
#include "platform/FWPlatformService.h"
#include "platform/FWPlatformSystem.h"

// File names inside one service directory; each is joined directly to a directory path that ends
// in "/".
const char* const FWServiceRegistrationFileName = "service.conf";
const char* const FWServiceStatusFileName = "status";
const char* const FWServiceLockFileName = "lock";
const char* const FWServiceControlSocketName = "control";
const char* const FWServiceOutputFileName = "output.log";

// The manager sets these environment names and the service runtime reads them;
// FWServiceStartVariable is set by the autostart entry's Exec line instead.
const char* const FWServiceNameVariable = "FW_SERVICE_NAME";
const char* const FWServiceDirectoryVariable = "FW_SERVICE_DIRECTORY";
const char* const FWServiceLockVariable = "FW_SERVICE_LOCK_FD";
const char* const FWServiceStartVariable = "FW_SERVICE_START";

namespace {

// A non-empty value of this variable replaces the computed root, with a trailing separator added.
const char* const RootVariable = "FW_SERVICE_ROOT";
const char* const SystemRoot = "/var/lib/velsum/services/";
// Appended to the user's state directory when the process is not running as root.
const char* const UserRootBelowState = "velsum/services/";
// The autostart entry runs this program so that it can set FWServiceStartVariable before the
// service's program starts.
const char* const EnvProgram = "/usr/bin/env";
const char* const AutostartFolderName = "autostart";
const char* const AutostartExtension = ".desktop";
// Mode of the files written by FWServiceWriteFile: only the owner can read and write them.
constexpr uint32_t ServiceFileMode = 0600;
// The session that reads the entry at login may run as another user than the installer.
constexpr uint32_t AutostartEntryMode = 0644;

// Maps each state to the word stored in the status file. FWServiceFormatStatus searches it by
// number and FWServiceParseStatus by word, so a state missing from this table cannot be read back.
const std::pair<uint32_t, const char*> StateNames[] = {
    {FWServiceStopped, "Stopped"},
    {FWServiceStartPending, "StartPending"},
    {FWServiceStopPending, "StopPending"},
    {FWServiceRunning, "Running"},
    {FWServiceContinuePending, "ContinuePending"},
    {FWServicePausePending, "PausePending"},
    {FWServicePaused, "Paused"},
};

// "Key=value" lines; a line without "=" is skipped, the first of a repeated key wins.
std::map<std::string, std::string> ParseLines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            // emplace does nothing for a key already present, which is what keeps the first value.
            // The value keeps any further "=" characters, so "A=b=c" stores "b=c" under "A".
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return values;
}

// Reads a decimal uint32_t into number. For a missing, empty, partly numeric or too large value it
// returns false and leaves number untouched, so callers keep their defaults.
bool ParseNumber(const std::map<std::string, std::string>& values, const char* key, uint32_t& number) {
    const auto found = values.find(key);
    if (found == values.end() || found->second.empty()) {
        return false;
    }
    try {
        size_t used = 0;
        const unsigned long value = std::stoul(found->second, &used, 10);
        // used must cover the whole text, so "12x" stops after two of its three characters and is
        // refused; values above 32 bits are refused rather than truncated.
        if (used != found->second.size() || value > 0xFFFFFFFFUL) {
            return false;
        }
        number = static_cast<uint32_t>(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A desktop entry's value string: "\\" stands for one backslash.
std::string EscapeValue(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        escaped += c;
        if (c == '\\') {
            escaped += '\\';
        }
    }
    return escaped;
}

// One argument of a desktop entry's Exec line: quoted where it holds a reserved character, with
// the quoting's escapes and then the value string's own escape of "\" applied.
std::string ExecArgument(const std::string& argument) {
    // Any one of these characters forces the whole argument into double quotes.
    const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    const bool quote = argument.find_first_of(reserved) != std::string::npos;
    for (char c : argument) {
        // A literal "%" is doubled in every argument, quoted or not, so it is not read as a field
        // code; "100%" becomes "100%%".
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        // Inside quotes only these four characters get a backslash. Example: a b\c is quoted for
        // its space and backslash and becomes "a b\\c"; EscapeValue then doubles both of those
        // backslashes.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            quoted += '\\';
        }
        quoted += c;
    }
    if (quote) {
        quoted = "\"" + quoted + "\"";
    }
    return EscapeValue(quoted);
}

}  // namespace

// The order is the override, then the fixed system folder for root, then the state directory.
// XDG_STATE_HOME counts only when it is an absolute path. With it unset and HOME at /h, the result
// is /h/.local/state/ followed by UserRootBelowState. The result is empty only when no home
// directory is known.
std::string FWServiceGetRootDirectory() {
    const std::string overridden = FWPlatformGetEnvironment(RootVariable);
    if (!overridden.empty()) {
        return FWFileAddSeparator(overridden);
    }
    if (FWPlatformEffectiveUserId() == 0) {
        return SystemRoot;
    }
    std::string state = FWPlatformGetEnvironment("XDG_STATE_HOME");
    if (state.empty() || state[0] != '/') {
        const std::string home = FWPlatformGetHomeDirectory();
        if (home.empty()) {
            return std::string();
        }
        state = FWFileAddSeparator(home) + ".local/state";
    }
    return FWFileAddSeparator(state) + UserRootBelowState;
}

bool FWServiceIsValidName(const std::string& name) {
    // Empty, "." and ".." would resolve to the root itself or to its parent when joined as a path
    // component.
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (unsigned char c : name) {
        // Bytes of 0x80 and above pass this test, so names with multi-byte UTF-8 characters are
        // accepted.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '=') {
            return false;
        }
    }
    return true;
}

std::string FWServiceGetDirectory(const std::string& name) {
    const std::string root = FWServiceGetRootDirectory();
    // Checking the name here keeps a "/" or ".." out of the path joined below.
    if (root.empty() || !FWServiceIsValidName(name)) {
        return std::string();
    }
    return root + name + "/";
}

// StartType is always written as Automatic, and FWServiceParseRegistration does not read it back.
std::string FWServiceFormatRegistration(const FWServiceRegistration& registration) {
    return "Name=" + registration.name + "\nDisplayName=" + registration.displayName +
           "\nProgram=" + registration.program + "\nAccount=" + registration.account +
           "\nStartType=Automatic\n";
}

bool FWServiceParseRegistration(const std::string& text, FWServiceRegistration& registration) {
    const auto values = ParseLines(text);
    // Missing keys read as empty strings, so a registration without DisplayName or Account still
    // parses.
    const auto value = [&values](const char* key) {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };
    registration.name = value("Name");
    registration.displayName = value("DisplayName");
    registration.program = value("Program");
    registration.account = value("Account");
    return !registration.name.empty() && !registration.program.empty();
}

std::string FWServiceFormatStatus(const FWServiceStatus& status, long processId) {
    // Starts from the number and swaps in the word when the state is listed. An unlisted state
    // such as 9 is written as "State=9", which FWServiceParseStatus rejects.
    std::string state = std::to_string(status.currentState);
    for (const auto& entry : StateNames) {
        if (entry.first == status.currentState) {
            state = entry.second;
        }
    }
    std::ostringstream text;
    text << "State=" << state << "\nServiceType=" << status.serviceType
         << "\nControlsAccepted=" << status.controlsAccepted << "\nExitCode=" << status.win32ExitCode
         << "\nServiceExitCode=" << status.serviceSpecificExitCode << "\nCheckPoint=" << status.checkPoint
         << "\nWaitHint=" << status.waitHint << "\nPid=" << processId << "\n";
    return text.str();
}

bool FWServiceParseStatus(const std::string& text, FWServiceStatus& status, long& processId) {
    const auto values = ParseLines(text);
    // The outputs are reset first, so a rejected text leaves defaults instead of a mix of old and
    // new values.
    status = FWServiceStatus();
    processId = 0;
    const auto state = values.find("State");
    if (state == values.end()) {
        return false;
    }
    bool known = false;
    for (const auto& entry : StateNames) {
        if (state->second == entry.second) {
            status.currentState = entry.first;
            known = true;
        }
    }
    if (!known) {
        return false;
    }
    // Missing or malformed numeric fields do not fail the parse; each keeps its default from
    // FWServiceStatus().
    ParseNumber(values, "ServiceType", status.serviceType);
    ParseNumber(values, "ControlsAccepted", status.controlsAccepted);
    ParseNumber(values, "ExitCode", status.win32ExitCode);
    ParseNumber(values, "ServiceExitCode", status.serviceSpecificExitCode);
    ParseNumber(values, "CheckPoint", status.checkPoint);
    ParseNumber(values, "WaitHint", status.waitHint);
    uint32_t pid = 0;
    // A malformed Pid, or one beyond 32 bits, leaves processId at 0.
    if (ParseNumber(values, "Pid", pid)) {
        processId = static_cast<long>(pid);
    }
    return true;
}

int FWServiceQueryState(const std::string& directory, uint32_t& state, FWServiceStatus& status,
                        long& processId) {
    bool locked = false;
    // A held lock means the process that took it is still alive. A failure to check the lock is
    // the only error this function returns.
    int error = FWPlatformIsFileLocked(directory + FWServiceLockFileName, locked);
    if (error != 0) {
        return error;
    }
    std::string text;
    error = FWPlatformReadSmallFile(directory + FWServiceStatusFileName, text);
    // A status file that cannot be read or parsed counts as no report, and its read error is not
    // returned.
    const bool reported = error == 0 && FWServiceParseStatus(text, status, processId);
    if (!reported) {
        status = FWServiceStatus();
        processId = 0;
    }
    // Examples: a free lock gives Stopped whatever the file says; a held lock with no report gives
    // StartPending; a held lock with the report "Stopped" gives StopPending.
    if (!locked) {
        state = FWServiceStopped;
    } else if (!reported) {
        state = FWServiceStartPending;
    } else if (status.currentState == FWServiceStopped) {
        state = FWServiceStopPending;
    } else {
        state = status.currentState;
    }
    return 0;
}

int FWServiceWriteFile(const std::string& directory, const std::string& name, const std::string& text) {
    FWPlatformFd folder;
    // The file is replaced relative to the opened directory's descriptor, so the directory path is
    // resolved only once.
    int error = FWPlatformOpenDirectory(FWFileRemoveSeparator(directory), folder);
    if (error == 0) {
        error = FWPlatformReplaceFileAt(folder.Get(), name, text, ServiceFileMode);
    }
    return error;
}

std::string FWServiceFileFailure(const std::string& path, int error) {
    // ELOOP gets the link-refusal text because FWServiceWriteFile and FWServiceOpenAutostartFolder
    // report a link in a file's place with that value.
    return path + ": " + (error == ELOOP ? FWFileLinkRefusal : FWGetWindowsErrorText(error));
}

std::string FWServiceGetAutostartPath(const std::string& name) {
    const std::string config = FWFileGetSpecialFolder(FWSpecialFolderAppData);
    if (config.empty() || !FWServiceIsValidName(name)) {
        return std::string();
    }
    // The configuration folder is joined as returned, with no separator added. Example: the name
    // "svc" gives autostart/svc.desktop below it.
    return config + AutostartFolderName + "/" + name + AutostartExtension;
}

int FWServiceOpenAutostartFolder(bool create, FWPlatformFd& folder, std::string& failedPath) {
    const std::string config = FWFileGetSpecialFolder(FWSpecialFolderAppData);
    // Set before any step so that every failure below names a path. When the configuration folder
    // itself fails, that folder's path replaces it.
    failedPath = config + AutostartFolderName;
    if (config.empty()) {
        return ENOENT;
    }
    FWPlatformFd base;
    int error = create ? FWPlatformMakePrivateDirectory(FWFileRemoveSeparator(config)) : 0;
    if (error == 0) {
        error = FWPlatformOpenDirectory(FWFileRemoveSeparator(config), base);
    }
    if (error != 0) {
        failedPath = FWFileRemoveSeparator(config);
        return error;
    }
    if (create) {
        error = FWPlatformMakePrivateDirectoryAt(base.Get(), AutostartFolderName);
        // An autostart folder that already exists is accepted; its kind is checked when it is
        // opened below.
        if (error != 0 && error != EEXIST) {
            return error;
        }
    }
    error = FWPlatformOpenDirectoryAt(base.Get(), AutostartFolderName, folder);
    FWPlatformFileStatus found;
    // If the entry, looked at without following links, is a symbolic link, ENOTDIR becomes ELOOP
    // so that the message speaks of a link.
    if (error == ENOTDIR && FWPlatformStatAt(base.Get(), AutostartFolderName, false, found) == 0 &&
        found.kind == FWPlatformFileKind::SymbolicLink) {
        error = ELOOP;
    }
    return error;
}

int FWServiceWriteAutostartEntry(const FWServiceRegistration& registration, std::string& failedPath) {
    const std::string path = FWServiceGetAutostartPath(registration.name);
    FWPlatformFd folder;
    // An invalid name or an unknown configuration folder gives EINVAL and leaves failedPath as the
    // caller passed it.
    int error = path.empty() ? EINVAL : FWServiceOpenAutostartFolder(true, folder, failedPath);
    if (error == 0) {
        // From this point a failure is reported against the entry file rather than its folder.
        failedPath = path;
        error = FWPlatformReplaceFileAt(folder.Get(), FWFileGetNamePart(path),
                                        FWServiceFormatAutostartEntry(registration), AutostartEntryMode);
    }
    return error;
}

std::string FWServiceFormatAutostartEntry(const FWServiceRegistration& registration) {
    // Exec runs env, which sets FWServiceStartVariable to the name and then runs the program. The
    // display name is only escaped as a value, while each Exec argument goes through ExecArgument.
    return "[Desktop Entry]\nType=Application\nName=" + EscapeValue(registration.displayName) +
           "\nExec=" + ExecArgument(EnvProgram) + " " +
           ExecArgument(std::string(FWServiceStartVariable) + "=" + registration.name) + " " +
           ExecArgument(registration.program) + "\nTerminal=false\nNoDisplay=true\n";
}
