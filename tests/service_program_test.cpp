// The service program as the service manager and a console user run it: a temporary home and
// manager root, a profile over fixture archives, and the program log it leaves.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveProfile.h"
#include "FWErrorText.h"
#include "FWServiceController.h"
#include "FWServiceFiles.h"
#include "archive_rule_fixtures.h"
#include "fw_service_process.h"
#include "fw_socket_fixtures.h"
#include "service_fixture.h"

namespace {

using std::chrono::seconds;

// The returned pointer is not used again; initialising it registers the environment before main
// runs, so its set-up comes before every test here and its tear-down after all of them. Google
// Test takes ownership of the object passed in.
const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// Name under which the tests install and query the service. It is also the folder name below
// "services/" in the manager tree, which TearDown and the install test read directly.
const char* const ServiceName = "VelsumService";
// Written at the end of each profile load. Tests wait for it before signalling so the program is
// past start-up. The reload test expects it twice, once for the starting profile and once for the
// saved one.
const char* const StatusCheckDone = "Rule status check done.";
// Large enough that the copy under the I/O limit lasts far longer than any test waits for it.
constexpr size_t LongCopyBytes = 16 * 1024 * 1024;
// At this rate the 16 MiB copy needs about 16 seconds. Its temporary file therefore shows up long
// before the copy could finish, so the stop signal lands in the middle of the copy.
constexpr int LongCopyBytesPerSecond = 1024 * 1024;

// The build supplies VELSUM_SERVICE_PROGRAM as the path of the program under test. Every test runs
// it, either through the manager or as a child process.
std::string ProgramPath() {
    return VELSUM_SERVICE_PROGRAM;
}

// Checks the framing lines, whose version in the middle is not fixed. The size test comes first so
// compare is never given a start position before the beginning of the text.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class ServiceProgramTest : public ServiceProcessTest {
protected:
    // Does nothing when the service was never installed (no status file) or has already stopped.
    // Otherwise it asks the manager for the process id and sends SIGKILL, which cannot be caught,
    // so the process ends even if it ignores stop requests.
    void TearDown() override {
        // A service left running would outlive the test's tree.
        if (tree_.Exists(std::string("services/") + ServiceName + "/status") &&
            State(ServiceName) != FWServiceStopped) {
            long pid = 0;
            Report(ServiceName, &pid);
            // A pid of zero or below means none was reported; kill with 0 or a negative pid would
            // signal a whole process group instead of one process.
            if (pid > 0) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    }

    // Timestamps are stripped so lines compare as exact text. A log that does not exist yet gives
    // no lines rather than an error, so tests may poll before the program has written anything.
    std::vector<std::string> LogLines() const {
        const std::string path = ArchiveProfile::GetDataDirectory() + "Velsum.log";
        return std::filesystem::exists(path) ? LinesWithoutTimestamps(ReadFile(path))
                                             : std::vector<std::string>();
    }
    // Used only to attach the whole log to failure messages.
    std::string LogText() const {
        std::string text;
        for (const std::string& line : LogLines()) {
            text += line + "\n";
        }
        return text;
    }
    // Whether the log holds the end of a run of the archive, whatever its outcome.
    bool RunEnded(const std::string& archive) const {
        // For archive "Big" the prefix is "(Big) rule execution ". Any line with that prefix other
        // than "(Big) rule execution started" counts, for example "(Big) rule execution
        // successful".
        const std::string prefix = "(" + archive + ") rule execution ";
        for (const std::string& line : LogLines()) {
            // rfind starting at position 0 can only match at the front, so this is a prefix test.
            if (line.rfind(prefix, 0) == 0 && line != prefix + "started") {
                return true;
            }
        }
        return false;
    }
    // Rereads the log on every call, so the count reflects the file as it is now.
    int LogCount(const std::string& line) const { return CountLines(LogLines(), line); }
    // The predicate rereads the log each time WaitUntil checks it. The result tells whether the
    // count was reached before the limit ran out.
    bool WaitForLogLine(const std::string& line, int count, std::chrono::milliseconds limit) const {
        return WaitUntil([&] { return LogCount(line) >= count; }, limit);
    }
    // The start line comes first, the shut-down line last.
    void ExpectFramedLog() const {
        const std::vector<std::string> lines = LogLines();
        // Stops here on an empty log, because front() and back() on an empty vector would be
        // undefined.
        ASSERT_FALSE(lines.empty());
        // The version text after "V" is left unchecked; only the fixed start and the " starting"
        // or " shutting down" end are compared.
        EXPECT_EQ(lines.front().rfind("Velsum Service V", 0), 0u) << lines.front();
        EXPECT_TRUE(EndsWith(lines.front(), " starting")) << lines.front();
        EXPECT_EQ(lines.back().rfind("Velsum Service V", 0), 0u) << lines.back();
        EXPECT_TRUE(EndsWith(lines.back(), " shutting down")) << lines.back();
    }

private:
    // Reads the whole file in one go through its stream buffer. A file that cannot be opened gives
    // an empty string, but LogLines checks that the file exists before calling this.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
};

TEST_F(ServiceProgramTest, UnderTheManagerItRunsTheTasksReloadsTheProfileAndStopsCleanly) {
    // Only the first archive is in the starting profile. A version appearing in the second
    // therefore proves the service picked up the profile saved later.
    ArchiveOnDisk first("First archive");
    ArchiveOnDisk second("Second archive");
    SaveOneTaskProfile("First", first);

    FWServiceInstall(ServiceName, "Velsum Service", ProgramPath(), "", "");
    FWServiceStart(ServiceName);
    EXPECT_TRUE(FWServiceIsRunning(ServiceName));
    // Waits for the first load to finish before counting, so "Config:" and the status-check start
    // line each belong to exactly one load.
    ASSERT_TRUE(WaitForLogLine(StatusCheckDone, 1, seconds(10)));
    EXPECT_EQ(LogCount("Config:"), 1);
    EXPECT_EQ(LogCount("Rule status check started."), 1);

    // Under the manager the first task runs once the start-up delay has passed.
    ASSERT_TRUE(WaitUntil([&] { return !first.Versions().empty(); }, seconds(60)));

    // The replacement keeps the first task and adds a second. Saving it while the service runs
    // makes a second load, which brings "Config:" and the status-check line to two each.
    ArchiveProfile replaced;
    replaced.GetRuleGroups().push_back(IntervalTask("First", first));
    replaced.GetRuleGroups().push_back(IntervalTask("Second", second));
    SaveProfile(replaced);
    EXPECT_TRUE(WaitUntil([&] { return !second.Versions().empty(); }, seconds(20)));
    EXPECT_EQ(LogCount("Config:"), 2);
    EXPECT_EQ(LogCount(StatusCheckDone), 2);
    EXPECT_TRUE(WaitForLogLine("(Second archive) rule execution successful", 1, seconds(10)));
    // The first task already ran and its interval has not passed, so the reload must not start it
    // again and its start line stays at one.
    EXPECT_EQ(LogCount("(First archive) rule execution started"), 1) << "the first task is not due again";

    FWServiceStop(ServiceName);
    // The state is read right after the stop call returns, so the test requires the stop to return
    // only once the service has actually stopped.
    EXPECT_EQ(State(ServiceName), FWServiceStopped);
    // An exit code of 0 reported to the manager marks a clean stop rather than a crash or failure.
    EXPECT_EQ(Report(ServiceName).win32ExitCode, 0u);
    ExpectFramedLog();
    FWServiceUninstall(ServiceName);
    EXPECT_FALSE(FWServiceExists(ServiceName));
}

TEST_F(ServiceProgramTest, InConsoleModeAStopSignalEndsALongCopyWithoutAPartialVersion) {
    const int signals[] = {SIGINT, SIGTERM};
    // Runs the same scenario once with SIGINT and once with SIGTERM. The log carries over between
    // runs, which the shut-down line count at the end relies on.
    for (int run = 0; run < 2; ++run) {
        const int signal = signals[run];
        ArchiveOnDisk archive("Big", std::string(LongCopyBytes, 'x'));
        SaveOneTaskProfile("Slow", archive, LongCopyBytesPerSecond);

        pid_t pid = 0;
        // "-c" runs the program in console mode. A negative output descriptor means the start
        // failed.
        const int output = StartProgram(ProgramPath(), {"-c"}, {}, pid);
        ASSERT_GE(output, 0);
        // A temporary file in the archive means the copy is under way. The signal is sent only
        // then, so it interrupts the copy rather than the start-up.
        ASSERT_TRUE(WaitUntil([&] { return !archive.Temporaries().empty(); }, seconds(20))) << signal;
        ASSERT_EQ(::kill(pid, signal), 0);
        const std::string text = ReadUntilClosed(output, seconds(20));
        EXPECT_EQ(WaitForExit(pid, seconds(20)), 0) << signal << text;

        // No version and no leftover temporary: the interrupted copy left nothing behind in the
        // archive.
        EXPECT_TRUE(archive.Versions().empty()) << signal;
        EXPECT_TRUE(archive.Temporaries().empty()) << signal;
        // The run ended without its version: the copy stopped part-way.
        EXPECT_TRUE(RunEnded("Big")) << signal << LogText();
        ExpectFramedLog();
        // The last line is the shut-down line. Because runs append to one log, it appears once
        // after the first run and twice after the second.
        EXPECT_EQ(LogCount(LogLines().back()), run + 1) << signal << ": each run writes its shut-down line";
    }
}

TEST_F(ServiceProgramTest, AConsoleRunWithoutAProfileWaitsForOneAndRunsItOnceSaved) {
    pid_t pid = 0;
    // Started before any profile exists, so the program must keep running with nothing to do.
    const int output = StartProgram(ProgramPath(), {"-c"}, {}, pid);
    ASSERT_GE(output, 0);
    EXPECT_TRUE(WaitForLogLine(
        "No profile at " + ArchiveProfile::GetProfilePath() + ": nothing to run until one is saved.", 1,
        seconds(10)));

    ArchiveOnDisk archive("Docs");
    // Saving the profile while the program waits makes it load the profile, giving the second
    // "Config:" line counted below.
    SaveOneTaskProfile("Hourly", archive);
    EXPECT_TRUE(WaitUntil([&] { return !archive.Versions().empty(); }, seconds(20)));

    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const std::string text = ReadUntilClosed(output, seconds(20));
    EXPECT_EQ(WaitForExit(pid, seconds(20)), 0) << text;
    // In console mode this run writes nothing to its output; everything goes to the log.
    EXPECT_EQ(text, "");
    EXPECT_EQ(LogCount("Config:"), 2);
    ExpectFramedLog();
}

TEST_F(ServiceProgramTest, AStopSignalEndsAReportToASilentMailServerAtOnce) {
    // The server takes the connection and never says a word.
    socket_test::LoopbackServer mailServer;
    mailServer.HoldOpen();
    ArchiveOnDisk archive("Docs");
    ArchiveProfile profile;
    profile.GetRuleGroups().push_back(IntervalTask("Hourly", archive));
    // Always sends a report after every run, so the successful run below leads to a connection to
    // the silent server.
    profile.SetSMTPNotification(ArchiveSMTPNotification::Always);
    profile.SetMailServer(std::string(socket_test::kLoopback) + ":" + mailServer.PortText());
    profile.SetMailRecipient("admin@example.com");
    profile.SetMailSender("velsum@example.com");
    SaveProfile(profile);

    pid_t pid = 0;
    const int output = StartProgram(ProgramPath(), {"-c"}, {}, pid);
    ASSERT_GE(output, 0);
    ASSERT_TRUE(WaitForLogLine("(Docs) rule execution successful", 1, seconds(20))) << LogText();
    // Once the server has accepted, the report is stuck waiting for a greeting, and the signal
    // below must interrupt that wait.
    ASSERT_TRUE(WaitUntil([&] { return mailServer.Accepted(); }, seconds(10)));

    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const auto signalled = std::chrono::steady_clock::now();
    // The mail client alone would wait minutes for the greeting; the server holds out for ten seconds.
    EXPECT_EQ(WaitForExit(pid, seconds(8)), 0) << LogText();
    // Under five seconds from signal to exit shows the stop cut the mail wait short, rather than
    // the server closing after ten seconds or the eight-second wait limit ending it.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, seconds(5));
    ReadUntilClosed(output, seconds(5));
    // The log gives the stop as the reason the mail failed, exactly once.
    EXPECT_EQ(LogCount("(SMTP Notification) send mail operation failed (stop requested)"), 1) << LogText();
    ExpectFramedLog();
}

TEST_F(ServiceProgramTest, InstallAndUninstallNameTheServiceAndKeepNoLog) {
    // "-i" installs the service; the program prints only the service name and the outcome.
    ProgramResult result = RunProgram(ProgramPath(), {"-i"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "VelsumService installed\n");
    // Reads the registration file the manager keeps in the temporary tree, to check what the
    // install recorded.
    const std::string registration = tree_.Read(std::string("services/") + ServiceName + "/service.conf");
    EXPECT_NE(registration.find("\nDisplayName=Velsum Service\n"), std::string::npos) << registration;
    // The registration holds the resolved absolute program path, so the expected path is made
    // canonical as well.
    EXPECT_NE(registration.find("\nProgram=" + std::filesystem::canonical(ProgramPath()).string() + "\n"),
              std::string::npos)
        << registration;

    // The slash form "/uninstall" is accepted alongside the dash forms.
    result = RunProgram(ProgramPath(), {"/uninstall"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "VelsumService uninstalled\n");
    EXPECT_FALSE(FWServiceExists(ServiceName));
    // Neither install nor uninstall created the data folder, so neither left a log behind.
    EXPECT_FALSE(std::filesystem::exists(ArchiveProfile::GetDataDirectory()));
}

// Under the usual umask other users could read a log made with it: the data folder and the
// files made in it are private, also a folder an older version left open.
TEST_F(ServiceProgramTest, InConsoleModeTheDataFolderAndTheLogArePrivateWhateverTheUmask) {
    // With umask 022, new folders would be 0755 and files 0644, so the program must set its own
    // modes. The old mask is restored at the end.
    const mode_t oldMask = ::umask(022);
    const std::string folder = ArchiveProfile::GetDataDirectory();
    // The first pass lets the program create the folder itself. The second pass creates it first
    // with mode 0755, which the program must tighten to 0700.
    for (const bool openFolderBefore : {false, true}) {
        if (openFolderBefore) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        }
        pid_t pid = 0;
        const int output = StartProgram(ProgramPath(), {"-c"}, {}, pid);
        ASSERT_GE(output, 0);
        EXPECT_TRUE(WaitForLogLine(StatusCheckDone, 1, seconds(10)));
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        const std::string text = ReadUntilClosed(output, seconds(20));
        EXPECT_EQ(WaitForExit(pid, seconds(20)), 0) << text;

        EXPECT_EQ(tree_.Mode("config/Velsum"), 0700u) << openFolderBefore;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
            // Every file in the data folder must be readable and writable by its owner only.
            EXPECT_EQ(tree_.Mode("config/Velsum/" + names.back()), 0600u) << names.back();
        }
        // The log must be among the files, which guarantees the loop above checked at least one
        // file.
        EXPECT_NE(std::find(names.begin(), names.end(), "Velsum.log"), names.end()) << openFolderBefore;
    }
    ::umask(oldMask);
}

// A home folder this long once put the control socket's path past what a socket address holds.
TEST_F(ServiceProgramTest, InstallStartAndStopWorkWithAHomeFolderOf120Characters) {
    const std::string base = tree_.Path("h");
    // Pads the tree path with 'x' to exactly 120 characters. For example, a 40-character base gets
    // 80 of them.
    const std::string home = base + std::string(120 - base.size(), 'x');
    ASSERT_EQ(home.size(), 120u);
    std::filesystem::create_directories(home);
    ScopedEnvironment homeVariable("HOME", home);
    ScopedEnvironment config("XDG_CONFIG_HOME", home + "/.config");
    // All three variables point into the long home, so the control socket path becomes home plus
    // "/.local/state/velsum/services/VelsumService/control". That is 171 characters, longer than
    // the path field of a Unix socket address.
    ScopedEnvironment root("FW_SERVICE_ROOT", home + "/.local/state/velsum/services");

    ProgramResult result = RunProgram(ProgramPath(), {"-i"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "VelsumService installed\n");
    const std::string directory = home + "/.local/state/velsum/services/VelsumService/";
    EXPECT_EQ(FWServiceGetDirectory(ServiceName), directory);
    // Catching the exception records the failure while still letting the state check and uninstall
    // below run.
    try {
        FWServiceStart(ServiceName);
        EXPECT_TRUE(FWServiceIsRunning(ServiceName));
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(directory + "control"); }, seconds(10)));
        FWServiceStop(ServiceName);
    } catch (const FWException& e) {
        ADD_FAILURE() << e.GetText();
    }
    uint32_t state = 0;
    FWServiceStatus status;
    long pid = 0;
    // Queries the service folder directly; 0 means the query itself succeeded.
    EXPECT_EQ(FWServiceQueryState(directory, state, status, pid), 0);
    EXPECT_EQ(state, static_cast<uint32_t>(FWServiceStopped));
    // A service that did not stop is killed so it does not outlive the test's tree.
    if (state != FWServiceStopped && pid > 0) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    result = RunProgram(ProgramPath(), {"-u"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "VelsumService uninstalled\n");
    EXPECT_FALSE(std::filesystem::exists(directory));
}

// A service that cannot serve the manager ends at once; the start says why without waiting for
// its last poll, and the log names the same cause.
TEST_F(ServiceProgramTest, AServiceThatCannotServeTheManagerIsReportedAtOnceWithItsCause) {
    FWServiceInstall(ServiceName, "Velsum Service", ProgramPath(), "", "");
    // A plain file sits where the control socket goes, so the service's attempt to create the
    // socket fails with EEXIST.
    tree_.WriteFile(std::string("services/") + ServiceName + "/control", "a file where the socket belongs",
                    0600);
    const std::string cause = FWGetWindowsErrorText(EEXIST);
    const auto begin = std::chrono::steady_clock::now();
    try {
        FWServiceStart(ServiceName);
        ADD_FAILURE() << "the service started";
    } catch (const FWException& e) {
        EXPECT_EQ(e.GetText(), "Cannot start service (" + cause + ")");
    }
    // The failure must be reported before the start has used all but one of its poll attempts.
    // This proves the cause was sent back rather than found by polling until the attempts ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin,
              std::chrono::milliseconds((FWServicePollAttempts - 1) * FWServicePollMilliseconds));
    EXPECT_EQ(State(ServiceName), FWServiceStopped);
    // The log must name the same cause as the exception text.
    EXPECT_TRUE(WaitForLogLine("start service operation failed (" + cause + ")", 1, seconds(10)))
        << LogText();
    ExpectFramedLog();
}

TEST_F(ServiceProgramTest, WithoutASwitchOutsideTheManagerTheFailureGoesToTheLog) {
    const ProgramResult result = RunProgram(ProgramPath(), {});
    // Run without a switch and outside the manager, the attempt to serve the manager fails and the
    // program ends with 255.
    EXPECT_EQ(result.exitCode, 255) << result.output;
    const std::vector<std::string> lines = LogLines();
    // Exactly three lines: the start line, the failure, and the shut-down line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("start service operation failed (", 0), 0u) << lines[1];
    ExpectFramedLog();
}

TEST_F(ServiceProgramTest, AnUnknownSwitchShowsTheUsageAndStartsNothing) {
    const ProgramResult result = RunProgram(ProgramPath(), {"-x"});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_NE(result.output.find("Usage: "), std::string::npos) << result.output;
    // An unknown switch leaves the data folder uncreated, so nothing was started.
    EXPECT_FALSE(std::filesystem::exists(ArchiveProfile::GetDataDirectory()));
}

TEST_F(ServiceProgramTest, HelpPrintsTheUsageAndEndsWithZero) {
    for (const char* help : {"--help", "-h", "/h", "/help"}) {
        SCOPED_TRACE(help);
        const ProgramResult result = RunProgram(ProgramPath(), {help});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // No "Unknown" text shows that each help form is taken as help, not as an unknown switch.
        EXPECT_EQ(result.output.find("Unknown"), std::string::npos) << result.output;
        for (const char* line : {"Usage: ", "--console", "--install", "--uninstall", "--help"}) {
            EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
        }
        EXPECT_FALSE(FWServiceExists(ServiceName));
        EXPECT_FALSE(std::filesystem::exists(ArchiveProfile::GetDataDirectory()));
    }
}

}  // namespace
