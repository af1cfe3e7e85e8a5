// The per-user service manager's files, shared by the controller functions (the manager's side)
// and the service runtime (the service's side).
//
// Each service lives in a directory of its own below the manager's root: FW_SERVICE_ROOT when
// set, /var/lib/velsum/services/ for root, else ${XDG_STATE_HOME:-$HOME/.local/state}/velsum/services/.
// Root and service directories are the user's alone (mode 0700); one that others may write is
// refused. A service directory holds:
//   service.conf  the registration (name, display name, program, account), written atomically;
//                 never a password
//   status        the service's last status report, written atomically
// The manager and the service write their files whole and never through a link: a link in the
// place of one is refused.
//   lock          locked by the live service process (taken before its exec, so its death frees it)
//   control       the Unix socket on which the service takes controls (reached through its
//                 directory where its path is longer than a socket address holds)
//   output.log    the service process's standard output and error
#pragma once

#include <cstdint>
#include <string>

#include "platform/FWPlatformFile.h"

// Service states and controls with their Windows numbers.
enum FWServiceState : uint32_t {
    FWServiceStopped = 1,
    FWServiceStartPending = 2,
    FWServiceStopPending = 3,
    FWServiceRunning = 4,
    FWServiceContinuePending = 5,
    FWServicePausePending = 6,
    FWServicePaused = 7,
};
constexpr uint32_t FWServiceControlStop = 1;
constexpr uint32_t FWServiceControlInterrogate = 4;
constexpr uint32_t FWServiceControlShutdown = 5;
constexpr uint32_t FWServiceAcceptStop = 1;
constexpr uint32_t FWServiceAcceptShutdown = 4;
constexpr uint32_t FWServiceWin32OwnProcess = 0x10;
constexpr uint32_t FWServiceWin32ShareProcess = 0x20;

// The record a service reports.
struct FWServiceStatus {
    uint32_t serviceType = FWServiceWin32OwnProcess;
    uint32_t currentState = FWServiceStopped;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

struct FWServiceRegistration {
    std::string name;
    std::string displayName;
    std::string program;  // absolute path, run as it stands (no shell, no quoting)
    std::string account;  // the user the service runs as
};

extern const char* const FWServiceRegistrationFileName;
extern const char* const FWServiceStatusFileName;
extern const char* const FWServiceLockFileName;
extern const char* const FWServiceControlSocketName;
extern const char* const FWServiceOutputFileName;

// What the manager tells a service process it starts: its name, its directory, and the number of
// the descriptor that holds its lock.
extern const char* const FWServiceNameVariable;
extern const char* const FWServiceDirectoryVariable;
extern const char* const FWServiceLockVariable;
// Set by the autostart entry: the program asks the manager to start the service of this name.
extern const char* const FWServiceStartVariable;

// The manager's root directory with a trailing "/"; empty when no home folder is known.
std::string FWServiceGetRootDirectory();
// A name is one plain path component: not empty, not "." or "..", without "/", control
// characters or "=".
bool FWServiceIsValidName(const std::string& name);
// The service's directory with a trailing "/"; empty for an invalid name or an unknown root.
std::string FWServiceGetDirectory(const std::string& name);

// The registration as "Key=value" lines, and back; false for a text without name or program.
std::string FWServiceFormatRegistration(const FWServiceRegistration& registration);
bool FWServiceParseRegistration(const std::string& text, FWServiceRegistration& registration);
// The status record with the reporting process's id, and back; false without a known state.
std::string FWServiceFormatStatus(const FWServiceStatus& status, long processId);
bool FWServiceParseStatus(const std::string& text, FWServiceStatus& status, long& processId);

// The state of the service in the directory: Stopped whenever no process holds its lock (a
// service that died without a report included); else its last report, read as StopPending when
// that says Stopped (the process is still ending) and StartPending when there is none. status
// receives the last report. 0 or the errno value of the look.
int FWServiceQueryState(const std::string& directory, uint32_t& state, FWServiceStatus& status,
                        long& processId);

// Writes the file name of the service's directory whole, never through a link, with mode 0600:
// 0 or the errno value, ELOOP when a link stands in its place.
int FWServiceWriteFile(const std::string& directory, const std::string& name, const std::string& text);
// The reason of a failure with one of the manager's files, naming it: "<path>: <reason>".
std::string FWServiceFileFailure(const std::string& path, int error);

// The XDG autostart entry that starts the installed service at login.
std::string FWServiceGetAutostartPath(const std::string& name);
// Opens the folder of the autostart entries in the configuration folder (made first, with mode
// 0700, when create is set). The configuration folder is taken as the user has it; a link in the
// place of the autostart folder is refused (ELOOP). 0 or the errno value, with the path that
// failed.
int FWServiceOpenAutostartFolder(bool create, FWPlatformFd& folder, std::string& failedPath);
// Writes the entry into that folder as FWServiceWriteFile writes, readable by the user's session.
int FWServiceWriteAutostartEntry(const FWServiceRegistration& registration, std::string& failedPath);
std::string FWServiceFormatAutostartEntry(const FWServiceRegistration& registration);
