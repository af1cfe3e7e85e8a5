// Control of services under the per-user service manager (see FWServiceFiles.h), and the
// accounts they run as. The functions keep no state; every call looks at the service's files
// afresh. Failures raise FWECantControlService with the words "access" (the manager or the
// service cannot be opened), "start", "stop", "install" and "uninstall", or FWEOperationFailed.
#pragma once

#include <cstdint>
#include <string>

// Start and stop poll the service this often, this far apart.
constexpr int FWServicePollAttempts = 10;
constexpr std::int64_t FWServicePollMilliseconds = 1000;
// Within that time the start looks this often whether the service runs or has ended already.
constexpr std::int64_t FWServiceStartCheckMilliseconds = 50;
// Install waits this long after removing an older service of the same name.
constexpr std::int64_t FWServiceReinstallPauseMilliseconds = 2000;
// How long a control waits for the service's answer.
constexpr int FWServiceControlAnswerMilliseconds = 5000;

// True when the service's registration can be read; never raises.
bool FWServiceExists(const std::string& name);
// The account the service runs as; empty when the service cannot be opened. Raises
// FWEOperationFailed "QueryServiceConfig" for a registration that cannot be read.
std::string FWServiceGetAccount(const std::string& name);
// True when the service reports itself running; "access" when it cannot be opened.
bool FWServiceIsRunning(const std::string& name);
// Starts the registered program detached, with a minimal environment, and polls until it runs.
// "start" when it runs already, a link stands in the place of one of its files (named), it
// cannot be started, it ends before it runs (at once, with the error it reported or the last line
// of its output), or it does not run by the last poll.
void FWServiceStart(const std::string& name);
// Sends stop while the service runs and polls until it has stopped; "stop" when it has not by
// the last poll.
void FWServiceStop(const std::string& name);
// Registers the program (made absolute) as the service, replacing an older one of the name, and
// writes the autostart entry that starts it at login. The service runs as the current user: an
// account names that user (or is empty); another account is refused with "install". The
// password is not used: no password is kept anywhere. Neither file is written through a link:
// a link in the place of one of the service's files or of the autostart folder or entry is
// refused with "install" and its name, as is a service directory whose control socket could not
// be reached; nothing stays registered then.
void FWServiceInstall(const std::string& name, const std::string& displayName, const std::string& programPath,
                      const std::string& account, const std::string& password);
// Nothing when neither the service's directory nor its autostart entry exists; otherwise stops
// the service when it runs (also with a damaged registration) and removes its directory and its
// autostart entry, links as themselves. "uninstall" names what could not be removed.
void FWServiceUninstall(const std::string& name);

// True when the process may control services: the per-user manager is every user's own.
bool FWIsAdministrator();
// The user name of the process.
std::string FWGetCurrentUser();
// True for equal names; false when either is "LocalSystem"; otherwise whether both name the same
// user (a leading ".\" dropped). FWEOperationFailed "LookupAccountName" for an unknown name.
bool FWIsSameAccount(const std::string& a, const std::string& b);
