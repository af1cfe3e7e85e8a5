// The service application base as a program sees it: its switches and exit codes, and the
// console mode's clean stop, checked by running the helper service program.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FWServiceController.h"
#include "fw_service_fixture.h"

namespace {

using std::chrono::seconds;

// Only the opening word of the usage text is matched, so a case checks that the usage was printed,
// not its full wording.
const char* const Usage = "Usage: ";

// One command line with its expected exit code, a text that must occur somewhere in the output,
// and the mode the helper logs when it initialises.
struct SwitchCase {
    std::vector<std::string> arguments;
    int exitCode;
    // Expected in the output; the mode the program ran in (-1: it did not start).
    std::string output;
    // A negative mode means no event may be logged at all; otherwise the helper's events must
    // contain "init mode=N ".
    int mode;
};

// Each case runs the helper once with the helper's work set to "return", the same setting that
// gives exit code 0 in the console exit-code test below, so any case that reaches a run ends with
// 0.
TEST_F(ServiceTest, SwitchesChooseTheRunModeAndAnythingElseShowsTheUsage) {
    SetMode("return");
    // Dash and slash spellings, short and long, are all accepted. With two switches the first
    // decides ("-c -i" runs mode 0, "-i -u" only installs). A single-dash long name such as
    // "-console", an unknown switch, a bare word, or a bare word after a valid switch is rejected
    // with 255.
    const SwitchCase cases[] = {
        {{"-c"}, 0, "", 0},
        {{"/c"}, 0, "", 0},
        {{"--console"}, 0, "", 0},
        {{"/console"}, 0, "", 0},
        {{"-i"}, 0, "VelsumService installed\n", 1},
        {{"/i"}, 0, "VelsumService installed\n", 1},
        {{"--install"}, 0, "VelsumService installed\n", 1},
        {{"/install"}, 0, "VelsumService installed\n", 1},
        {{"-u"}, 0, "VelsumService uninstalled\n", 3},
        {{"/u"}, 0, "VelsumService uninstalled\n", 3},
        {{"--uninstall"}, 0, "VelsumService uninstalled\n", 3},
        {{"/uninstall"}, 0, "VelsumService uninstalled\n", 3},
        {{"-c", "-i"}, 0, "", 0},
        {{"/i", "/c"}, 0, "", 0},
        {{"-i", "-u"}, 0, "VelsumService installed\n", 1},
        // Help prints the usage and runs nothing: mode 6.
        {{"--help"}, 0, Usage, 6},
        {{"/help"}, 0, Usage, 6},
        {{"-h"}, 0, Usage, 6},
        {{"-x"}, 255, Usage, -1},
        {{"-console"}, 255, Usage, -1},
        {{"--bogus"}, 255, Usage, -1},
        {{"parameter"}, 255, Usage, -1},
        {{"-c", "parameter"}, 255, Usage, -1},
    };
    for (const SwitchCase& c : cases) {
        // Builds a label such as "-c parameter " that is appended to every failure message to name
        // the failing case.
        std::string described;
        for (const std::string& argument : c.arguments) {
            described += argument + " ";
        }
        // The event file is emptied before each run, so Events and HasEvent see only this run's
        // lines; otherwise an earlier case's init line would satisfy the check.
        tree_.WriteFile("home/helper.events", "");
        const ProgramResult result = RunProgram(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << described << result.output;
        // An empty expected text always matches because find("") returns 0, so the console cases
        // check only the exit code and the events.
        EXPECT_NE(result.output.find(c.output), std::string::npos) << described << result.output;
        if (c.mode < 0) {
            // A rejected command line must stop before initialisation, leaving the event file
            // empty, and the usage it prints must list the console switch.
            EXPECT_EQ(Events(), "") << described;
            EXPECT_NE(result.output.find("-c, --console"), std::string::npos) << described << result.output;
        } else {
            // The trailing space makes "init mode=1 " fail to match a line for a longer number
            // such as 12.
            EXPECT_TRUE(HasEvent("init mode=" + std::to_string(c.mode) + " ")) << described << Events();
        }
        // The "-i -u" case is mode 1 too, so the service must still exist after it.
        if (c.mode == 1) {
            EXPECT_TRUE(FWServiceExists(HelperServiceName())) << described;
        }
        if (c.mode == 3) {
            EXPECT_FALSE(FWServiceExists(HelperServiceName())) << described;
        }
        // Help initialises but must never reach the run step, and its usage lists the help switch.
        if (c.mode == 6) {
            EXPECT_FALSE(HasEvent("run mode=")) << described << Events();
            EXPECT_NE(result.output.find("-h, --help"), std::string::npos) << described << result.output;
        }
    }
}

// With no switch the helper initialises in mode 2 and tries to start under the service manager;
// with no manager connection, in both environments, it prints the start error, exits with 255 and
// never runs its work.
TEST_F(ServiceTest, WithoutASwitchOutsideTheManagerTheDispatcherStartFails) {
    // The first environment is empty; the second names the service, its directory and descriptor 0
    // as the lock, which the test never makes the service's lock.
    const std::vector<std::map<std::string, std::string>> environments = {
        {},
        // Claims to be the service without holding its lock.
        {{"FW_SERVICE_NAME", "VelsumService"},
         {"FW_SERVICE_DIRECTORY", tree_.Path("services/VelsumService")},
         {"FW_SERVICE_LOCK_FD", "0"}},
    };
    InstallHelper();
    for (const auto& environment : environments) {
        tree_.WriteFile("home/helper.events", "");
        const ProgramResult result = RunProgram({}, environment);
        EXPECT_EQ(result.exitCode, 255) << result.output;
        // The whole output is compared, so any extra line also fails.
        EXPECT_EQ(result.output, "start service operation failed (Transport endpoint is not connected)\n");
        EXPECT_TRUE(HasEvent("init mode=2 "));
        EXPECT_TRUE(HasEvent("exception start service operation failed"));
        EXPECT_FALSE(HasEvent("run mode"));
    }
}

// Installing over an existing install still succeeds, runs under the current user, and rewrites
// service.conf with the helper's display name.
TEST_F(ServiceTest, InstallOverAnInstalledServiceReplacesIt) {
    InstallHelper();
    const ProgramResult result = RunProgram({"-i"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "VelsumService installed\n");
    EXPECT_EQ(FWServiceGetAccount(HelperServiceName()), FWGetCurrentUser());
    EXPECT_NE(tree_.Read("services/VelsumService/service.conf").find("DisplayName=Velsum Service Helper\n"),
              std::string::npos);
}

// The program says what the manager refused or could not remove, and fails, instead of saying
// it installed or uninstalled the service.
TEST_F(ServiceTest, InstallAndUninstallReportTheLinksTheyRefuse) {
    tree_.MakeDirectory("outside");
    tree_.WriteFile("outside/secret", "root only\n", 0600);
    tree_.MakeDirectory("config/autostart");
    // The autostart entry is a symbolic link to a 0600 file outside the tree's config; install
    // must refuse to follow it, report that path, leave the file's text unchanged and leave no
    // service behind.
    tree_.MakeLink(tree_.Path("outside/secret"), "config/autostart/VelsumService.desktop");
    ProgramResult result = RunProgram({"-i"});
    EXPECT_EQ(result.exitCode, 255) << result.output;
    EXPECT_EQ(result.output, "Cannot install service (" +
                                 tree_.Path("config/autostart/VelsumService.desktop") +
                                 ": a symbolic link, not followed)\n");
    EXPECT_EQ(tree_.Read("outside/secret"), "root only\n");
    EXPECT_FALSE(FWServiceExists(HelperServiceName()));

    // The refused link is removed so the normal install succeeds; then the whole autostart
    // directory is replaced by a link to "outside", which holds a desktop entry of the expected
    // name.
    std::filesystem::remove_all(tree_.Path("config/autostart"));
    InstallHelper();
    std::filesystem::remove_all(tree_.Path("config/autostart"));
    tree_.MakeLink(tree_.Path("outside"), "config/autostart");
    tree_.WriteFile("outside/VelsumService.desktop", "[Desktop Entry]\n");
    // Uninstall reports the linked directory and fails, yet still removes the service directory;
    // both files reached only through the link remain.
    result = RunProgram({"-u"});
    EXPECT_EQ(result.exitCode, 255) << result.output;
    EXPECT_EQ(result.output, "Cannot uninstall service (" + tree_.Path("config/autostart") +
                                 ": a symbolic link, not followed)\n");
    // What could be removed is gone.
    EXPECT_FALSE(tree_.Exists("services/VelsumService"));
    EXPECT_EQ(tree_.List("outside"), "VelsumService.desktop,secret");
}

TEST_F(ServiceTest, ConsoleModeStopsCleanlyOnStopSignals) {
    // For each stop signal the helper runs in console mode until it logs that it is running, gets
    // the signal, and must exit with 0 after logging stop-request, cancel-seen and exit in that
    // order.
    for (int signal : {SIGINT, SIGTERM}) {
        tree_.WriteFile("home/helper.events", "");
        pid_t pid = 0;
        // StartProgram fills pid and returns a descriptor for reading the program's output,
        // negative if the start failed.
        const int output = StartProgram({"-c"}, {}, pid);
        ASSERT_GE(output, 0);
        ASSERT_TRUE(WaitForEvent("run mode=run")) << signal;
        ASSERT_EQ(::kill(pid, signal), 0);
        // The output is read until the program closes it, then the exit is awaited; each step has
        // a ten-second limit.
        const std::string text = ReadUntilClosed(output, seconds(10));
        EXPECT_EQ(WaitForExit(pid, seconds(10)), 0) << signal << text;
        const std::string events = Events();
        const size_t request = events.find("stop-request");
        const size_t seen = events.find("cancel-seen");
        // The surrounding newlines match "exit" only as a whole line, not inside a longer event.
        const size_t exit = events.find("\nexit\n");
        EXPECT_TRUE(request != std::string::npos && seen != std::string::npos && exit != std::string::npos &&
                    request < seen && seen < exit)
            << signal << events;
    }
}

// The console exit code follows the work: "return" gives 0, "fail" gives 1, and "raise" gives 255
// with the raised message printed.
TEST_F(ServiceTest, ConsoleModeExitCodesFollowTheWork) {
    struct Case {
        const char* mode;
        int exitCode;
        const char* output;
    };
    const Case cases[] = {
        {"return", 0, ""},
        {"fail", 1, ""},
        {"raise", 255, "helper operation failed (raised on purpose)\n"},
    };
    for (const Case& c : cases) {
        SetMode(c.mode);
        const ProgramResult result = RunProgram({"-c"});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.mode << result.output;
        EXPECT_NE(result.output.find(c.output), std::string::npos) << c.mode << result.output;
    }
}

}  // namespace
