// The service manager: registration, start, stop, state and removal of a service, checked end to
// end with the helper service program under a private manager root.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWServiceController.h"
#include "FWServiceFiles.h"
#include "FWServiceRuntime.h"
#include "fw_service_fixture.h"
#include "platform/FWPlatformService.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The formatter writes five key=value lines in a fixed order and adds StartType=Automatic itself.
// Parsing back restores all four fields that were set.
TEST(ServiceFilesTest, RegistrationTextRoundTrips) {
    FWServiceRegistration registration{"VelsumService", "Velsum Service", "/opt/velsum/Velsum Service",
                                       "alice"};
    const std::string text = FWServiceFormatRegistration(registration);
    EXPECT_EQ(text,
              "Name=VelsumService\nDisplayName=Velsum Service\nProgram=/opt/velsum/Velsum Service\n"
              "Account=alice\nStartType=Automatic\n");
    FWServiceRegistration read;
    ASSERT_TRUE(FWServiceParseRegistration(text, read));
    EXPECT_EQ(read.name, registration.name);
    EXPECT_EQ(read.displayName, registration.displayName);
    EXPECT_EQ(read.program, registration.program);
    EXPECT_EQ(read.account, registration.account);
    // A text holding only Name or only Program is refused, so the parser needs more than one of
    // these keys before it accepts a registration.
    EXPECT_FALSE(FWServiceParseRegistration("Name=x\n", read));
    EXPECT_FALSE(FWServiceParseRegistration("Program=/bin/true\n", read));
}

// The state travels as a word such as StopPending, not as a number. The process id is written
// beside the status and comes back through its own out parameter.
TEST(ServiceFilesTest, StatusTextRoundTripsAndRejectsUnknownStates) {
    FWServiceStatus status;
    status.serviceType = 0x30;
    status.currentState = FWServiceStopPending;
    status.controlsAccepted = 5;
    status.win32ExitCode = 1;
    status.waitHint = 400;
    // The pid 4242 is passed apart from the struct and must come back unchanged in the pid
    // argument of the parser.
    const std::string text = FWServiceFormatStatus(status, 4242);
    EXPECT_NE(text.find("State=StopPending\n"), std::string::npos) << text;
    FWServiceStatus read;
    long pid = 0;
    ASSERT_TRUE(FWServiceParseStatus(text, read, pid));
    EXPECT_EQ(read.serviceType, 0x30u);
    EXPECT_EQ(read.currentState, static_cast<uint32_t>(FWServiceStopPending));
    EXPECT_EQ(read.controlsAccepted, 5u);
    EXPECT_EQ(read.win32ExitCode, 1u);
    EXPECT_EQ(read.waitHint, 400u);
    EXPECT_EQ(pid, 4242);
    // An unknown state word and an empty text both fail to parse, so a damaged status file is
    // never read as some default state.
    EXPECT_FALSE(FWServiceParseStatus("State=Sleeping\n", read, pid));
    EXPECT_FALSE(FWServiceParseStatus("", read, pid));
}

// State comes from two sources: whether the lock is held and what the status file last said. With
// the lock free, the state is always Stopped, even if a stale report says Running. With the lock
// held but no readable report, it is StartPending. With the lock held and a Stopped report, it is
// StopPending, because the process still holds the lock.
TEST(ServiceFilesTest, StateComesFromTheLockAndTheLastReport) {
    struct Case {
        bool locked;
        const char* report;  // null: no status file
        uint32_t state;
    };
    const Case cases[] = {
        {false, nullptr, FWServiceStopped},
        {false, "State=Running\n", FWServiceStopped},
        {true, nullptr, FWServiceStartPending},
        {true, "not a report", FWServiceStartPending},
        {true, "State=StartPending\n", FWServiceStartPending},
        {true, "State=Running\n", FWServiceRunning},
        {true, "State=StopPending\n", FWServiceStopPending},
        {true, "State=Stopped\nExitCode=0\n", FWServiceStopPending},
    };
    // Each case gets a fresh TempTree, so no lock or status file from one case is seen by the
    // next.
    for (const Case& c : cases) {
        TempTree tree;
        FWPlatformFd lock;
        if (c.locked) {
            // The lock stays held by the lock descriptor for the rest of the iteration. The second
            // attempt in the same process must get EWOULDBLOCK, which shows the lock really is
            // taken when FWServiceQueryState looks at it.
            ASSERT_EQ(FWPlatformLockFile(tree.Path("lock"), lock), 0);
            FWPlatformFd second;
            EXPECT_EQ(FWPlatformLockFile(tree.Path("lock"), second), EWOULDBLOCK);
        }
        if (c.report != nullptr) {
            tree.WriteFile("status", c.report);
        }
        uint32_t state = 0;
        FWServiceStatus status;
        long pid = -1;
        // The query returns 0 whether the status file is missing, unparsable or valid; only the
        // derived state differs between cases.
        ASSERT_EQ(FWServiceQueryState(tree.Root(), state, status, pid), 0);
        EXPECT_EQ(state, c.state) << c.locked << " " << (c.report != nullptr ? c.report : "none");
    }
}

// A valid name must be one non-empty path component. An empty name, dot, dot-dot, a slash, an
// equals sign or a newline are refused; the equals sign and the newline are the separators of the
// registration text. Spaces are allowed.
TEST(ServiceFilesTest, NamesAreSinglePlainPathComponents) {
    const std::pair<const char*, bool> cases[] = {
        {"VelsumService", true}, {"Velsum Service", true}, {"", false},    {".", false},
        {"..", false},           {"a/b", false},           {"a=b", false}, {"a\nb", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWServiceIsValidName(c.first), c.second) << c.first;
    }
}

// Root lookup order: FW_SERVICE_ROOT when set; otherwise a fixed system path when running as euid
// 0; otherwise XDG_STATE_HOME/velsum/services; otherwise HOME/.local/state/velsum/services. Each
// result ends with a separator.
TEST(ServiceFilesTest, RootDirectoryFollowsTheOverrideTheUserAndXdgState) {
    TempTree tree;
    {
        ScopedEnvironment root("FW_SERVICE_ROOT", tree.Path("managed"));
        EXPECT_EQ(FWServiceGetRootDirectory(), tree.Path("managed/"));
        EXPECT_EQ(FWServiceGetDirectory("VelsumService"), tree.Path("managed/VelsumService/"));
        // A name that fails FWServiceIsValidName gives an empty directory instead of a path
        // outside the root.
        EXPECT_EQ(FWServiceGetDirectory("../x"), "");
    }
    // With the override unset, the rest of the test checks the fallbacks, which depend on the
    // effective user.
    ScopedEnvironment root("FW_SERVICE_ROOT", std::nullopt);
    ScopedEnvironment state("XDG_STATE_HOME", tree.Path("state"));
    ScopedEnvironment home("HOME", tree.Path("home"));
    // As root, the fixed system path wins, and XDG_STATE_HOME and HOME are ignored.
    if (::geteuid() == 0) {
        EXPECT_EQ(FWServiceGetRootDirectory(), "/var/lib/velsum/services/");
    } else {
        EXPECT_EQ(FWServiceGetRootDirectory(), tree.Path("state/velsum/services/"));
        // Once XDG_STATE_HOME is also unset, the path falls back to HOME.
        ScopedEnvironment noState("XDG_STATE_HOME", std::nullopt);
        EXPECT_EQ(FWServiceGetRootDirectory(), tree.Path("home/.local/state/velsum/services/"));
    }
}

// The Exec line runs the program through env with FW_SERVICE_START set. A plain path is written as
// is, and a path with a space is put in double quotes. Inside quotes, dollar and double quote each
// get two backslashes before them and one backslash becomes four, as the third case traces. A
// percent sign is doubled in every case.
TEST(ServiceFilesTest, AutostartEntryStartsTheServiceThroughTheManager) {
    ScopedEnvironment config("XDG_CONFIG_HOME", "/home/u/.config");
    EXPECT_EQ(FWServiceGetAutostartPath("VelsumService"), "/home/u/.config/autostart/VelsumService.desktop");
    const std::pair<const char*, const char*> programs[] = {
        {"/opt/velsum/VelsumService", "/opt/velsum/VelsumService"},
        {"/opt/my apps/VelsumService", "\"/opt/my apps/VelsumService\""},
        {"/opt/$x/\"q\"/b\\s", "\"/opt/\\\\$x/\\\\\"q\\\\\"/b\\\\\\\\s\""},
        {"/opt/100%/svc", "/opt/100%%/svc"},
    };
    for (const auto& program : programs) {
        FWServiceRegistration registration{"VelsumService", "Velsum Service", program.first, "u"};
        EXPECT_EQ(FWServiceFormatAutostartEntry(registration),
                  std::string("[Desktop Entry]\nType=Application\nName=Velsum Service\n"
                              "Exec=/usr/bin/env FW_SERVICE_START=VelsumService ") +
                      program.second + "\nTerminal=false\nNoDisplay=true\n")
            << program.first;
    }
}

// The install must create 0700 directories and record the current user as the account. It must
// also write an autostart entry and never store the password argument. Uninstall must remove both
// the directory and the entry.
TEST_F(ServiceTest, InstallRegistersTheProgramPrivatelyAndUninstallRemovesEverything) {
    EXPECT_FALSE(FWServiceExists(HelperServiceName()));
    // An empty account argument stands for the installing user, as the Account line written below
    // shows.
    FWServiceInstall(HelperServiceName(), "Velsum Service Helper", HelperPath(), "", "pass-w0rd-never-kept");
    ASSERT_TRUE(FWServiceExists(HelperServiceName()));
    EXPECT_EQ(tree_.Mode("services"), 0700u);
    EXPECT_EQ(tree_.Mode("services/VelsumService"), 0700u);
    const std::string registration = tree_.Read("services/VelsumService/service.conf");
    EXPECT_EQ(registration,
              "Name=VelsumService\nDisplayName=Velsum Service Helper\nProgram=" + std::string(HelperPath()) +
                  "\nAccount=" + FWGetCurrentUser() + "\nStartType=Automatic\n");
    EXPECT_EQ(FWServiceGetAccount(HelperServiceName()), FWGetCurrentUser());
    ASSERT_TRUE(tree_.Exists("config/autostart/VelsumService.desktop"));
    EXPECT_NE(tree_.Read("config/autostart/VelsumService.desktop").find(HelperPath()), std::string::npos);
    // This walks every regular file under the test root, the config tree included, so the password
    // may appear in no file the install touched.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree_.Root())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(tree_.Read(std::filesystem::relative(entry.path(), tree_.Root()).string())
                          .find("pass-w0rd-never-kept"),
                      std::string::npos)
                << entry.path();
        }
    }
    // Installing does not start the service.
    EXPECT_FALSE(FWServiceIsRunning(HelperServiceName()));

    FWServiceUninstall(HelperServiceName());
    EXPECT_FALSE(FWServiceExists(HelperServiceName()));
    EXPECT_FALSE(tree_.Exists("services/VelsumService"));
    EXPECT_FALSE(tree_.Exists("config/autostart/VelsumService.desktop"));
    // Once the registration is gone, the account lookup gives an empty string instead of failing.
    EXPECT_EQ(FWServiceGetAccount(HelperServiceName()), "");
    // Removing a missing service does nothing.
    FWServiceUninstall(HelperServiceName());
}

// A relative program path is resolved against the current directory at install time.
// ScopedCurrentDirectory moves into the helper's own folder, so the bare file name must become
// HelperPath() again.
TEST_F(ServiceTest, InstallMakesARelativeProgramPathAbsolute) {
    const std::filesystem::path helper(HelperPath());
    ScopedCurrentDirectory here(helper.parent_path().string());
    FWServiceInstall(HelperServiceName(), "Helper", helper.filename().string(), "", "");
    FWServiceRegistration registration;
    ASSERT_TRUE(FWServiceParseRegistration(tree_.Read("services/VelsumService/service.conf"), registration));
    EXPECT_EQ(registration.program, HelperPath());
}

// Only the installing user can be the service account. An empty account, the user's own name, and
// the name with a dot-backslash prefix all install without failure.
TEST_F(ServiceTest, InstallRunsServicesOnlyAsTheInstallingUser) {
    const std::string me = FWGetCurrentUser();
    for (const std::string& account : {std::string(), me, ".\\" + me}) {
        EXPECT_EQ(ServiceFailure(
                      [&] { FWServiceInstall(HelperServiceName(), "Helper", HelperPath(), account, "x"); }),
                  "")
            << account;
    }
    // This picks an account that exists but differs from the caller: nobody when running as root,
    // otherwise root.
    const std::string other = ::geteuid() == 0 ? "nobody" : "root";
    std::string text;
    EXPECT_EQ(ServiceFailure([&] { FWServiceInstall("Other", "Other", HelperPath(), other, "x"); }, &text),
              "install");
    // A different existing account fails with EPERM, and the message wraps that error's text.
    EXPECT_EQ(text, "Cannot install service (" + FWGetWindowsErrorText(EPERM) + ")");
    EXPECT_EQ(
        ServiceFailure([&] { FWServiceInstall("Other", "Other", HelperPath(), "no-such-user-xq", "x"); }),
        "install");
    // The refused installs left no registration behind.
    EXPECT_FALSE(FWServiceExists("Other"));
    // An invalid service name and a display name holding a newline are both refused before
    // anything is written.
    EXPECT_EQ(ServiceFailure([&] { FWServiceInstall("a/b", "Other", HelperPath(), "", ""); }), "install");
    EXPECT_EQ(ServiceFailure([&] { FWServiceInstall("Other", "Two\nLines", HelperPath(), "", ""); }),
              "install");
}

// If the root or service directory is writable by group or others, the service reads as missing
// and every operation fails with the word access. In the cases, 0720 adds group write and 0702
// adds other write.
TEST_F(ServiceTest, DirectoriesOthersMayWriteAreRefused) {
    InstallHelper();
    struct Case {
        const char* directory;
        mode_t mode;
    };
    for (const Case& c :
         {Case{"services", 0777}, Case{"services", 0720}, Case{"services/VelsumService", 0702}}) {
        ASSERT_EQ(::chmod(tree_.Path(c.directory).c_str(), c.mode), 0);
        EXPECT_FALSE(FWServiceExists(HelperServiceName())) << c.directory;
        EXPECT_EQ(ServiceFailure([] { FWServiceIsRunning(HelperServiceName()); }), "access") << c.directory;
        EXPECT_EQ(ServiceFailure([] { FWServiceStart(HelperServiceName()); }), "access") << c.directory;
        EXPECT_EQ(ServiceFailure([] { FWServiceStop(HelperServiceName()); }), "access") << c.directory;
        // Each case sets the mode back to 0700, so the next case tests one permission alone.
        ASSERT_EQ(::chmod(tree_.Path(c.directory).c_str(), 0700), 0);
    }
    ASSERT_EQ(::chmod(tree_.Path("services").c_str(), 0777), 0);
    // Install checks the root directory too and refuses to add a service under a world-writable
    // root.
    EXPECT_EQ(ServiceFailure([] { FWServiceInstall("Other", "Other", HelperPath(), "", ""); }), "access");
    ASSERT_EQ(::chmod(tree_.Path("services").c_str(), 0700), 0);

    // A link in place of the service's directory is not followed.
    tree_.MakeDirectory("elsewhere");
    ASSERT_EQ(::chmod(tree_.Path("elsewhere").c_str(), 0700), 0);
    // The real directory is moved to a 0700 folder and replaced by a link to it. Only the link
    // itself can then explain the refusal.
    std::filesystem::rename(tree_.Path("services/VelsumService"), tree_.Path("elsewhere/VelsumService"));
    tree_.MakeLink(tree_.Path("elsewhere/VelsumService"), "services/VelsumService");
    EXPECT_FALSE(FWServiceExists(HelperServiceName()));
    EXPECT_EQ(ServiceFailure([] { FWServiceIsRunning(HelperServiceName()); }), "access");
}

// With nothing installed, every operation fails with access. The message carries ENOENT's text.
TEST_F(ServiceTest, AMissingServiceCannotBeOpened) {
    EXPECT_FALSE(FWServiceExists(HelperServiceName()));
    std::string text;
    EXPECT_EQ(ServiceFailure([] { FWServiceIsRunning(HelperServiceName()); }, &text), "access");
    EXPECT_EQ(text, "Cannot access service (" + FWGetWindowsErrorText(ENOENT) + ")");
    EXPECT_EQ(ServiceFailure([] { FWServiceStart(HelperServiceName()); }), "access");
    EXPECT_EQ(ServiceFailure([] { FWServiceStop(HelperServiceName()); }), "access");
}

// Full lifecycle: after a start, the status report says Running and its process id is the
// helper's. A stop must then reach the service before it exits.
TEST_F(ServiceTest, StartedServiceRunsUntilStoppedAndStopsWithExitCodeZero) {
    InstallHelper();
    FWServiceStart(HelperServiceName());
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    long pid = 0;
    const FWServiceStatus running = Report(&pid);
    EXPECT_EQ(running.currentState, static_cast<uint32_t>(FWServiceRunning));
    EXPECT_EQ(running.serviceType, 0x30u);
    EXPECT_EQ(running.controlsAccepted, 5u);
    EXPECT_EQ(running.waitHint, 400u);
    // WaitForEvent waits for the helper to log that its work is running before its process id is
    // compared with the report's pid.
    ASSERT_TRUE(WaitForEvent("run mode=run"));
    EXPECT_EQ(pid, LastHelperProcessId());
    EXPECT_TRUE(HasEvent("init mode=2 name=VelsumService file=Velsum Service Helper"));

    // Stop returns only once the service has gone, so the state is already Stopped and the last
    // report says Stopped with exit code 0.
    FWServiceStop(HelperServiceName());
    EXPECT_FALSE(FWServiceIsRunning(HelperServiceName()));
    EXPECT_EQ(State(), static_cast<uint32_t>(FWServiceStopped));
    const FWServiceStatus stopped = Report();
    EXPECT_EQ(stopped.currentState, static_cast<uint32_t>(FWServiceStopped));
    EXPECT_EQ(stopped.win32ExitCode, 0u);
    const std::string events = Events();
    const size_t request = events.find("stop-request");
    const size_t seen = events.find("cancel-seen");
    const size_t exit = events.find("exit");
    // The stop request must be logged first, then the cancellation the work saw, then the exit,
    // each exactly in this order.
    EXPECT_TRUE(request != std::string::npos && seen != std::string::npos && exit != std::string::npos &&
                request < seen && seen < exit)
        << events;
    // The control socket file is removed when the service stops.
    EXPECT_FALSE(tree_.Exists("services/VelsumService/control"));
    // Stopping a stopped service returns at once; it starts again.
    FWServiceStop(HelperServiceName());
    FWServiceStart(HelperServiceName());
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    FWServiceStop(HelperServiceName());
}

// The service does not inherit the caller's environment. LD_PRELOAD, the marker and the polluted
// PATH must not reach it, while HOME, TZ, XDG_CONFIG_HOME, USER and FW_SERVICE_NAME must.
TEST_F(ServiceTest, ServiceGetsAMinimalEnvironmentItsDirectoryAndItsOutputFile) {
    InstallHelper();
    ScopedEnvironment preload("LD_PRELOAD", "/nonexistent/libvelsum-preload.so");
    ScopedEnvironment marker("VELSUM_TEST_MARKER", "inherited");
    ScopedEnvironment path("PATH", "/tmp/evil:/usr/bin:/bin");
    ScopedEnvironment zone("TZ", "Europe/Berlin");
    FWServiceStart(HelperServiceName());
    // This waits for the umask line; the env and cwd checks below rely on those lines being logged
    // before it.
    ASSERT_TRUE(WaitForEvent("umask "));
    const std::string events = Events();
    // The search has no equals sign, so LD_PRELOAD must be absent with any value, not just the one
    // set here.
    EXPECT_EQ(events.find("env LD_PRELOAD"), std::string::npos) << events;
    EXPECT_EQ(events.find("VELSUM_TEST_MARKER"), std::string::npos) << events;
    EXPECT_EQ(events.find("/tmp/evil"), std::string::npos) << events;
    EXPECT_NE(events.find("env HOME=" + tree_.Path("home") + "\n"), std::string::npos) << events;
    EXPECT_NE(events.find("env TZ=Europe/Berlin\n"), std::string::npos) << events;
    EXPECT_NE(events.find("env XDG_CONFIG_HOME=" + tree_.Path("config") + "\n"), std::string::npos) << events;
    EXPECT_NE(events.find("env USER=" + FWGetCurrentUser() + "\n"), std::string::npos) << events;
    EXPECT_NE(events.find("env FW_SERVICE_NAME=VelsumService\n"), std::string::npos) << events;
    // The working directory is the service directory without its trailing separator.
    EXPECT_NE(events.find("cwd " + FWFileRemoveSeparator(ServiceDirectory()) + "\n"), std::string::npos)
        << events;
    EXPECT_NE(events.find("umask 63\n"), std::string::npos) << events;
    // Output is polled because the helper's standard output and error reach output.log after the
    // start has returned. Both streams must land in that one file.
    ASSERT_TRUE(WaitUntil(
        [this] {
            const std::string output = tree_.Read("services/VelsumService/output.log");
            return output.find("helper standard output") != std::string::npos &&
                   output.find("helper standard error") != std::string::npos;
        },
        seconds(5)));
    // The log and the control socket are both created readable and writable by the owner only.
    EXPECT_EQ(tree_.Mode("services/VelsumService/output.log"), 0600u);
    EXPECT_EQ(tree_.Mode("services/VelsumService/control"), 0600u);
    FWServiceStop(HelperServiceName());
}

// A second start while the first is running fails with EALREADY and does not launch a second
// process.
TEST_F(ServiceTest, StartingARunningServiceRaisesStart) {
    InstallHelper();
    FWServiceStart(HelperServiceName());
    std::string text;
    EXPECT_EQ(ServiceFailure([] { FWServiceStart(HelperServiceName()); }, &text), "start");
    EXPECT_EQ(text, "Cannot start service (" + FWGetWindowsErrorText(EALREADY) + ")");
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    ASSERT_TRUE(WaitForEvent("run mode=run"));
    // Exactly one helper process has run since the fixture began.
    EXPECT_EQ(HelperProcessIds().size(), 1u);
    FWServiceStop(HelperServiceName());
}

// Each program that cannot run fails the start with its own error. A missing file gives ENOENT, a
// file without execute permission gives EACCES, and a script whose interpreter is missing gives
// ENOENT too.
TEST_F(ServiceTest, AProgramThatCannotBeStartedRaisesStart) {
    tree_.WriteFile("not-a-program", "just text\n", 0644);
    tree_.WriteFile("no-interpreter", "#!/nonexistent/interpreter\n", 0755);
    const std::pair<std::string, int> cases[] = {
        {tree_.Path("missing-program"), ENOENT},
        {tree_.Path("not-a-program"), EACCES},
        {tree_.Path("no-interpreter"), ENOENT},
    };
    for (const auto& c : cases) {
        FWServiceInstall(HelperServiceName(), "Helper", c.first, "", "");
        std::string text;
        EXPECT_EQ(ServiceFailure([] { FWServiceStart(HelperServiceName()); }, &text), "start") << c.first;
        EXPECT_EQ(text, "Cannot start service (" + FWGetWindowsErrorText(c.second) + ")") << c.first;
        EXPECT_EQ(State(), static_cast<uint32_t>(FWServiceStopped)) << c.first;
        // The error number is also kept in the status report's exit code, so it can still be read
        // after the start has failed.
        EXPECT_EQ(Report().win32ExitCode, static_cast<uint32_t>(c.second)) << c.first;
        // Each case uninstalls, so the next install starts from an empty service directory.
        FWServiceUninstall(HelperServiceName());
    }
}

// The helper dies without writing a final report. The state still turns to Stopped, because the
// lock is freed when its process ends.
TEST_F(ServiceTest, AServiceThatDiesWithoutAReportReadsAsStopped) {
    InstallHelper();
    SetMode("die", true);
    FWServiceStart(HelperServiceName());
    Trigger();
    ASSERT_TRUE(WaitUntil([this] { return State() == FWServiceStopped; }, seconds(10)));
    // Its last report still says running: only the freed lock tells.
    EXPECT_EQ(Report().currentState, static_cast<uint32_t>(FWServiceRunning));
    EXPECT_FALSE(FWServiceIsRunning(HelperServiceName()));
    EXPECT_FALSE(HasEvent("exit"));
    // Stop on a service that has already died returns without failing. After switching the helper
    // back to run mode, a fresh start works.
    FWServiceStop(HelperServiceName());
    SetMode("run");
    FWServiceStart(HelperServiceName());
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    FWServiceStop(HelperServiceName());
}

// SIGKILL gives the service no chance to report, yet the freed lock alone turns the state to
// Stopped, and the service can be started again.
TEST_F(ServiceTest, AKilledServiceReadsAsStopped) {
    InstallHelper();
    FWServiceStart(HelperServiceName());
    ASSERT_TRUE(WaitForEvent("run mode=run"));
    ASSERT_EQ(::kill(static_cast<pid_t>(LastHelperProcessId()), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([this] { return State() == FWServiceStopped; }, seconds(10)));
    EXPECT_FALSE(FWServiceIsRunning(HelperServiceName()));
    FWServiceStart(HelperServiceName());
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    FWServiceStop(HelperServiceName());
}

// SIGINT and SIGTERM sent straight to the service act like a stop through the manager. The service
// ends with a Stopped report and exit code 0, and no new process is started.
TEST_F(ServiceTest, StopSignalsAreStopAndShutdownControls) {
    InstallHelper();
    for (int signal : {SIGINT, SIGTERM}) {
        // The process count is taken before each start so the wait below can tell when this run's
        // helper has appeared.
        const size_t before = HelperProcessIds().size();
        FWServiceStart(HelperServiceName());
        ASSERT_TRUE(WaitUntil([&] { return HelperProcessIds().size() > before; }, seconds(5)));
        const size_t runs = HelperProcessIds().size();
        ASSERT_EQ(::kill(static_cast<pid_t>(LastHelperProcessId()), signal), 0);
        ASSERT_TRUE(WaitUntil([this] { return State() == FWServiceStopped; }, seconds(10))) << signal;
        const FWServiceStatus report = Report();
        EXPECT_EQ(report.currentState, static_cast<uint32_t>(FWServiceStopped)) << signal;
        EXPECT_EQ(report.win32ExitCode, 0u) << signal;
        // An unchanged count shows the signal stopped the service rather than causing a restart.
        EXPECT_EQ(HelperProcessIds().size(), runs);
    }
    const std::string events = Events();
    size_t requests = 0;
    for (size_t at = events.find("stop-request"); at != std::string::npos;
         at = events.find("stop-request", at + 1)) {
        ++requests;
    }
    // Each of the two signals produced exactly one stop request.
    EXPECT_EQ(requests, 2u) << events;
}

// When the work ends by itself, the service stops with the work's outcome. Return gives a Stopped
// report with 0, and raise gives a Stopped report with 1 and logs the exception.
TEST_F(ServiceTest, WorkThatEndsByItselfStopsTheServiceWithItsOutcome) {
    InstallHelper();
    struct Case {
        const char* mode;
        uint32_t reportedState;  // the last report
        uint32_t exitCode;
    };
    // "fail" ends the process without a stop report (the last one says running).
    const Case cases[] = {
        {"return", FWServiceStopped, 0},
        {"raise", FWServiceStopped, 1},
        {"fail", FWServiceRunning, 0},
    };
    for (const Case& c : cases) {
        SetMode(c.mode, true);
        FWServiceStart(HelperServiceName());
        Trigger();
        ASSERT_TRUE(WaitUntil([this] { return State() == FWServiceStopped; }, seconds(10))) << c.mode;
        const FWServiceStatus report = Report();
        EXPECT_EQ(report.currentState, c.reportedState) << c.mode;
        EXPECT_EQ(report.win32ExitCode, c.exitCode) << c.mode;
    }
    const std::string events = Events();
    EXPECT_NE(events.find("exception helper operation failed (raised on purpose)"), std::string::npos)
        << events;
    // OnExit ran once per run, the failed one included.
    size_t exits = 0;
    // The surrounding newlines make the match a whole exit line, not exit inside a longer event.
    for (size_t at = events.find("\nexit\n"); at != std::string::npos; at = events.find("\nexit\n", at + 1)) {
        ++exits;
    }
    // Three exits for three runs: the exit handler ran even for the fail mode.
    EXPECT_EQ(exits, 3u) << events;
    // No stop request was sent, so each stop came from the work ending.
    EXPECT_EQ(events.find("stop-request"), std::string::npos) << events;
}

// A service that ends before it runs is reported as soon as it has gone, with its cause: the
// error it reported, else the last line it wrote.
TEST_F(ServiceTest, AServiceThatEndsAtOnceIsReportedWithItsCauseBeforeTheLastPoll) {
    // Two early endings are tested. In end-at-once, the helper ends before it runs, and its last
    // output line becomes the reason. In the second case, a plain file at the control path makes
    // the service fail with EEXIST before it runs.
    InstallHelper();
    struct Case {
        const char* mode;
        bool fileAtControl;  // a plain file where the service listens for controls
        std::string reason;
    };
    const Case cases[] = {
        {"end-at-once", false, "the service ended before it ran: helper cannot begin"},
        {"run", true, FWGetWindowsErrorText(EEXIST)},
    };
    for (const Case& c : cases) {
        SetMode(c.mode);
        // The events file is emptied, so HasEvent below sees only this case's run.
        tree_.WriteFile("home/helper.events", "");
        if (c.fileAtControl) {
            tree_.WriteFile("services/VelsumService/control", "not a socket", 0600);
        }
        const auto begin = std::chrono::steady_clock::now();
        std::string text;
        EXPECT_EQ(ServiceFailure([] { FWServiceStart(HelperServiceName()); }, &text), "start") << c.mode;
        EXPECT_EQ(text, "Cannot start service (" + c.reason + ")") << c.mode;
        // If the start polls N times, P milliseconds apart, the last poll happens (N-1)*P after
        // the first. Finishing before then shows the exit was noticed early, not by running out of
        // polls.
        EXPECT_LT(std::chrono::steady_clock::now() - begin,
                  milliseconds((FWServicePollAttempts - 1) * FWServicePollMilliseconds))
            << c.mode;
        EXPECT_EQ(State(), static_cast<uint32_t>(FWServiceStopped)) << c.mode;
        EXPECT_FALSE(HasEvent("run mode=")) << c.mode;
    }
    // The service's own report names the same cause, not the error of a later call.
    EXPECT_EQ(Report().win32ExitCode, static_cast<uint32_t>(EEXIST));
    EXPECT_TRUE(HasEvent("exception start service operation failed (" + FWGetWindowsErrorText(EEXIST) + ")"))
        << Events();
}

// Nothing the manager writes goes through a link planted in its place: the call is refused with
// the link's name, and what the link names stays as it was.
TEST_F(ServiceTest, LinksInThePlaceOfTheManagersFilesAreRefusedAndNothingOutsideIsWritten) {
    // In each case a link to a file outside the service tree stands in place of one of the
    // manager's files. Links planted before install, on the autostart entry, its folder or
    // service.conf, must make the install fail. Links planted after install, on status, lock,
    // output.log or control, must make the start fail.
    struct Case {
        const char* link;
        bool toFolder;   // the link names the outside folder, else the file in it
        bool installed;  // planted after the install; the start refuses it
    };
    const Case cases[] = {
        {"config/autostart/VelsumService.desktop", false, false},
        {"config/autostart", true, false},
        {"services/VelsumService/service.conf", false, false},
        {"services/VelsumService/status", false, true},
        {"services/VelsumService/lock", false, true},
        {"services/VelsumService/output.log", false, true},
        {"services/VelsumService/control", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        tree_.MakeDirectory("outside");
        tree_.WriteFile("outside/secret", "root only\n", 0600);
        tree_.MakeDirectory("config/autostart");
        // The service directory is made and set to 0700 first, so a link can be planted in it even
        // before an install.
        tree_.MakeDirectory("services/VelsumService");
        ASSERT_EQ(::chmod(tree_.Path("services/VelsumService").c_str(), 0700), 0);
        if (c.installed) {
            InstallHelper();
        }
        if (c.toFolder) {
            // For the folder case, the existing autostart directory is removed so the link can
            // take its name.
            std::filesystem::remove_all(tree_.Path(c.link));
        }
        tree_.MakeLink(tree_.Path(c.toFolder ? "outside" : "outside/secret"), c.link);

        std::string text;
        const std::string word = ServiceFailure(
            [&] {
                if (c.installed) {
                    FWServiceStart(HelperServiceName());
                } else {
                    InstallHelper();
                }
            },
            &text);
        EXPECT_EQ(word, c.installed ? "start" : "install");
        EXPECT_EQ(text,
                  "Cannot " + word + " service (" + tree_.Path(c.link) + ": a symbolic link, not followed)");
        EXPECT_EQ(tree_.Read("outside/secret"), "root only\n");
        EXPECT_EQ(tree_.Mode("outside/secret"), 0600u);
        // Besides keeping its content and mode, the outside folder gains no new entry.
        EXPECT_EQ(tree_.List("outside"), "secret");
        // A refused install leaves nothing registered; a refused start starts nothing.
        EXPECT_EQ(FWServiceExists(HelperServiceName()), c.installed);
        // An empty events file shows the helper never ran.
        EXPECT_EQ(Events(), "");
        // The tree is rebuilt for every case, so each case plants exactly one link.
        for (const char* made : {"outside", "services", "config"}) {
            std::filesystem::remove_all(tree_.Path(made));
        }
        tree_.MakeDirectory("config");
    }
}

// Uninstall removes what a damaged install left, links as themselves, and names what it cannot
// remove instead of saying it removed the service.
TEST_F(ServiceTest, UninstallRemovesADamagedServiceAndNamesWhatItCannotRemove) {
    // Outside decoys carry the same names as the real files, so following a link during uninstall
    // would visibly remove or change them.
    tree_.MakeDirectory("outside/VelsumService");
    tree_.MakeDirectory("outside/autostart");
    tree_.WriteFile("outside/secret", "root only\n", 0600);
    tree_.WriteFile("outside/autostart/VelsumService.desktop", "[Desktop Entry]\n");
    tree_.WriteFile("outside/VelsumService/service.conf", "Name=VelsumService\nProgram=/bin/true\n");
    InstallHelper();
    // With service.conf and lock replaced by links, the service reads as missing. Uninstall still
    // succeeds, removing the links themselves while their target stays unchanged.
    std::filesystem::remove(tree_.Path("services/VelsumService/service.conf"));
    tree_.MakeLink(tree_.Path("outside/secret"), "services/VelsumService/service.conf");
    tree_.MakeLink(tree_.Path("outside/secret"), "services/VelsumService/lock");
    EXPECT_FALSE(FWServiceExists(HelperServiceName()));
    EXPECT_EQ(ServiceFailure([] { FWServiceUninstall(HelperServiceName()); }), "");
    EXPECT_FALSE(tree_.Exists("services/VelsumService"));
    EXPECT_FALSE(tree_.Exists("config/autostart/VelsumService.desktop"));
    EXPECT_EQ(tree_.Read("outside/secret"), "root only\n");

    // Links in the place of the service's directory and of the autostart folder are not followed.
    std::filesystem::remove_all(tree_.Path("config/autostart"));
    // When links stand in place of the autostart folder and the service directory, uninstall
    // fails. Both paths are named in one message, the autostart folder first, joined by a
    // semicolon. The decoys behind both links survive.
    tree_.MakeLink(tree_.Path("outside/autostart"), "config/autostart");
    tree_.MakeLink(tree_.Path("outside/VelsumService"), "services/VelsumService");
    std::string text;
    EXPECT_EQ(ServiceFailure([] { FWServiceUninstall(HelperServiceName()); }, &text), "uninstall");
    EXPECT_EQ(text, "Cannot uninstall service (" + tree_.Path("config/autostart") +
                        ": a symbolic link, not followed; " + tree_.Path("services/VelsumService") +
                        ": a symbolic link, not followed)");
    EXPECT_TRUE(tree_.Exists("outside/autostart/VelsumService.desktop"));
    EXPECT_TRUE(tree_.Exists("outside/VelsumService/service.conf"));
    EXPECT_EQ(tree_.Read("outside/secret"), "root only\n");

    // Without an entry behind it, a linked autostart folder is no failure of a missing service.
    std::filesystem::remove(tree_.Path("services/VelsumService"));
    std::filesystem::remove(tree_.Path("outside/autostart/VelsumService.desktop"));
    EXPECT_EQ(ServiceFailure([] { FWServiceUninstall(HelperServiceName()); }), "");
}

// The control socket's path may be longer than a socket address holds: it is reached through its
// directory.
TEST_F(ServiceTest, AServiceInADirectoryWithALongPathStartsAndStops) {
    // A 120-character root makes the socket path longer than the 108 bytes a Unix socket address
    // holds on Linux. Start, a direct control, stop and uninstall must all still work.
    const std::string deep = tree_.Path("services-") + std::string(120, 'd');
    ScopedEnvironment root("FW_SERVICE_ROOT", deep);
    ASSERT_GT(deep.size() + std::string("/VelsumService/control").size(), 108u);
    InstallHelper();
    FWServiceStart(HelperServiceName());
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    int answer = -1;
    // The control is sent straight to the long socket path with a 5000 timeout. Interrogate is
    // answered with 0.
    EXPECT_EQ(FWPlatformSendServiceControl(deep + "/VelsumService/control", FWServiceControlInterrogate, 5000,
                                           answer),
              0);
    EXPECT_EQ(answer, 0);
    FWServiceStop(HelperServiceName());
    EXPECT_TRUE(HasEvent("cancel-seen"));
    EXPECT_FALSE(FWServiceIsRunning(HelperServiceName()));
    FWServiceUninstall(HelperServiceName());
    // Uninstall removes the service directory under the long root too.
    EXPECT_FALSE(std::filesystem::exists(deep + "/VelsumService"));
}

// A 150-character directory is accepted when it leads to control. The same directory is refused
// with ENAMETOOLONG when the last name is 100 characters. A missing directory gives ENOENT, not a
// length error.
TEST(ServiceSocketTest, OnlyANameTooLongForAnyAddressIsRefused) {
    TempTree tree;
    const std::string deep = tree.Path(std::string(150, 'd'));
    tree.MakeDirectory(std::string(150, 'd'));
    EXPECT_EQ(FWPlatformCheckSocketPath(tree.Path("control")), 0);
    EXPECT_EQ(FWPlatformCheckSocketPath(deep + "/control"), 0);
    EXPECT_EQ(FWPlatformCheckSocketPath(deep + "/" + std::string(100, 'n')), ENAMETOOLONG);
    EXPECT_EQ(FWPlatformCheckSocketPath(deep + "/missing/control"), ENOENT);
    FWPlatformControlListener listener;
    // The listener follows the same rules as the check: it refuses the over-long name and accepts
    // the short one.
    EXPECT_EQ(listener.Open(deep + "/" + std::string(100, 'n')), ENAMETOOLONG);
    EXPECT_EQ(listener.Open(deep + "/control"), 0);
    EXPECT_TRUE(tree.Exists(std::string(150, 'd') + "/control"));
    // Close removes the socket file the listener created.
    listener.Close();
    EXPECT_FALSE(tree.Exists(std::string(150, 'd') + "/control"));
}

// The stuck helper never ends after a stop request. Stop gives up with ETIMEDOUT, but only after
// the whole polling window has passed.
TEST_F(ServiceTest, AServiceThatDoesNotStopMakesStopRaiseAfterTheLastPoll) {
    InstallHelper();
    SetMode("stuck");
    FWServiceStart(HelperServiceName());
    const auto begin = std::chrono::steady_clock::now();
    std::string text;
    EXPECT_EQ(ServiceFailure([] { FWServiceStop(HelperServiceName()); }, &text), "stop");
    EXPECT_EQ(text, "Cannot stop service (" + FWGetWindowsErrorText(ETIMEDOUT) + ")");
    EXPECT_GE(std::chrono::steady_clock::now() - begin,
              milliseconds((FWServicePollAttempts - 1) * FWServicePollMilliseconds));
    // The lock is still held and the report says StopPending, so the state stays StopPending.
    EXPECT_EQ(State(), static_cast<uint32_t>(FWServiceStopPending));
    EXPECT_TRUE(HasEvent("stop-request"));
    // Uninstall cannot remove a service that will not stop.
    EXPECT_EQ(ServiceFailure([] { FWServiceUninstall(HelperServiceName()); }), "stop");
    EXPECT_TRUE(FWServiceExists(HelperServiceName()));
}

// Controls other than stop, sent straight to the socket, are answered without stopping the
// service.
TEST_F(ServiceTest, ControlsOtherThanStopReportTheStatusAgain) {
    InstallHelper();
    FWServiceStart(HelperServiceName());
    const std::string socket = ServiceDirectory() + "control";
    int answer = -1;
    ASSERT_EQ(FWPlatformSendServiceControl(socket, FWServiceControlInterrogate, 5000, answer), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    // A malformed control is answered with an error and changes nothing.
    ASSERT_EQ(FWPlatformSendServiceControl(socket, 70000, 5000, answer), 0);
    EXPECT_EQ(answer, EPROTO);
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    EXPECT_FALSE(HasEvent("stop-request"));
    FWServiceStop(HelperServiceName());
}

// Uninstall on a running service stops it first: the cancellation and the exit are both logged.
TEST_F(ServiceTest, UninstallStopsARunningService) {
    InstallHelper();
    FWServiceStart(HelperServiceName());
    FWServiceUninstall(HelperServiceName());
    EXPECT_FALSE(FWServiceExists(HelperServiceName()));
    EXPECT_TRUE(HasEvent("cancel-seen"));
    EXPECT_TRUE(WaitForEvent("exit"));
}

// Reinstalling over a running service stops it. It then waits at least
// FWServiceReinstallPauseMilliseconds, replaces the registration, and leaves the service stopped.
TEST_F(ServiceTest, ReinstallReplacesARunningServiceAfterStoppingIt) {
    InstallHelper();
    FWServiceStart(HelperServiceName());
    const auto begin = std::chrono::steady_clock::now();
    FWServiceInstall(HelperServiceName(), "Second Helper", HelperPath(), "", "");
    EXPECT_GE(std::chrono::steady_clock::now() - begin, milliseconds(FWServiceReinstallPauseMilliseconds));
    EXPECT_TRUE(HasEvent("cancel-seen"));
    EXPECT_FALSE(FWServiceIsRunning(HelperServiceName()));
    EXPECT_NE(tree_.Read("services/VelsumService/service.conf").find("DisplayName=Second Helper\n"),
              std::string::npos);
}

// The autostart entry starts the service at login.
TEST_F(ServiceTest, TheAutostartEntryStartsTheInstalledService) {
    InstallHelper();
    const std::string entry = tree_.Read("config/autostart/VelsumService.desktop");
    const std::string exec =
        "Exec=/usr/bin/env FW_SERVICE_START=VelsumService " + std::string(HelperPath()) + "\n";
    ASSERT_NE(entry.find(exec), std::string::npos) << entry;
    // What the session runs at login.
    ProgramResult result = RunProgram({}, {{"FW_SERVICE_START", "VelsumService"}});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    EXPECT_TRUE(HasEvent("init mode=5"));
    // A second login leaves the running service alone.
    ASSERT_TRUE(WaitForEvent("run mode=run"));
    // A second run with the same variable exits 0 and leaves the one running process alone.
    result = RunProgram({}, {{"FW_SERVICE_START", "VelsumService"}});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(HelperProcessIds().size(), 1u);
    FWServiceStop(HelperServiceName());
}

// As root: a client that runs as another user can neither stop the service through the manager
// nor, with the files opened to it, through the control socket.
TEST_F(ServiceTest, APeerOfAnotherUserCannotStopTheService) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    InstallHelper();
    FWServiceStart(HelperServiceName());
    // The child switches to uid and gid 65534.
    const uid_t nobody = 65534;
    const auto asNobody = [&](const std::function<int()>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Supplementary groups are cleared and the gid set before the uid, because after
            // setuid the child could no longer change them. Exit code 100 marks a failed switch.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
                ::_exit(100);
            }
            ::_exit(body());
        }
        return WaitForExit(child, seconds(30));
    };
    // Through the manager, the other user meets the 0700 directories and gets access. The child
    // reports that as 0.
    const int managerResult = asNobody([] {
        const std::string word = ServiceFailure([] { FWServiceStop(HelperServiceName()); });
        return word == "access" ? 0 : 1;
    });
    EXPECT_EQ(managerResult, 0);
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));

    // Past the file permissions, the service itself refuses the peer.
    ASSERT_EQ(::chmod(tree_.Root().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(tree_.Path("services").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(tree_.Path("services/VelsumService").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(tree_.Path("services/VelsumService/control").c_str(), 0666), 0);
    const std::string socket = ServiceDirectory() + "control";
    const int socketResult = asNobody([&socket] {
        int answer = 0;
        const int error = FWPlatformSendServiceControl(socket, FWServiceControlStop, 5000, answer);
        // The control must be delivered (error 0) and refused by the service with EACCES.
        return error == 0 && answer == EACCES ? 0 : 1;
    });
    EXPECT_EQ(socketResult, 0);
    // The directories go back to 0700 before the manager is used again.
    ASSERT_EQ(::chmod(tree_.Path("services/VelsumService").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(tree_.Path("services").c_str(), 0700), 0);
    EXPECT_TRUE(FWServiceIsRunning(HelperServiceName()));
    // The refused control never reached the work as a stop request.
    EXPECT_FALSE(HasEvent("stop-request"));
    FWServiceStop(HelperServiceName());
}

// Accounts compare by the user they name. A dot-backslash prefix names the same user, and
// LocalSystem equals only itself.
TEST(ServiceAccountTest, AccountsCompareByUser) {
    EXPECT_TRUE(FWIsAdministrator());
    const std::string me = FWGetCurrentUser();
    EXPECT_FALSE(me.empty());
    EXPECT_TRUE(FWIsSameAccount(me, me));
    EXPECT_TRUE(FWIsSameAccount(".\\" + me, me));
    EXPECT_TRUE(FWIsSameAccount("LocalSystem", "LocalSystem"));
    EXPECT_FALSE(FWIsSameAccount("LocalSystem", "root"));
    EXPECT_FALSE(FWIsSameAccount("root", "nobody"));
    // An unknown account throws FWEOperationFailed naming the account instead of returning false.
    try {
        FWIsSameAccount(me, "no-such-user-xq");
        ADD_FAILURE() << "an unknown account compared";
    } catch (const FWEOperationFailed& e) {
        EXPECT_EQ(e.GetText(), "LookupAccountName operation failed (no-such-user-xq: no such account)");
    }
}

}  // namespace
