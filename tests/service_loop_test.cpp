// The service program's scheduler loop, driven in the test process: loading and reloading the
// profile as its file changes, what it logs, the settings it applies, the start-up delay under
// the service manager, and how a stop or an error ends it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWLogStream.h"
#include "FWTime.h"
#include "VelsumServiceLoop.h"
#include "archive_rule_fixtures.h"
#include "fw_service_process.h"
#include "fw_temp_tree.h"
#include "service_fixture.h"

namespace {

using std::chrono::seconds;

// gtest takes ownership of the environment and calls its SetUp before any test runs; the constant
// exists only so that the registration happens during static initialization.
const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// The name is appended as it stands, so this relies on the data directory ending in a separator,
// as the paths the tests compare show (for example config/Velsum/Velsum.log).
std::string DataPath(const std::string& name) {
    return ArchiveProfile::GetDataDirectory() + name;
}

// The per-user folders in a temporary tree, the log in memory, and the globals the loop writes
// as a program finds them, restored afterwards.
class ServiceLoopTest : public ::testing::Test {
protected:
    // Members are built in declaration order, not list order, so tree_ exists before home_ and
    // config_ ask it for paths; the old log limits, code page and clock are saved before any test
    // can change them.
    ServiceLoopTest()
        : home_("HOME", tree_.Path("home")),
          config_("XDG_CONFIG_HOME", tree_.Path("config")),
          oldMaxDays_(FWGlobalLog.m_maxDays),
          oldMaxSize_(FWGlobalLog.m_maxSize),
          oldCodePage_(FWFileCodePage),
          oldClock_(ArchiveClock) {
        // A set flag ends Run before its first pass (see
        // ASetCancelFlagEndsTheLoopBeforeItsFirstPass), so a flag left over from an earlier test
        // must not leak in.
        ArchiveCancelFlag = false;
    }
    // Detailed logging is always reset to off rather than restored; the environment, log capture
    // and tree are undone afterwards by their own destructors, in reverse declaration order.
    ~ServiceLoopTest() override {
        ArchiveCancelFlag = false;
        ArchiveClock = oldClock_;
        FWGlobalLog.m_detailed = false;
        FWGlobalLog.m_maxDays = oldMaxDays_;
        FWGlobalLog.m_maxSize = oldMaxSize_;
        FWFileCodePage = oldCodePage_;
    }

    // The function captures this and appends to reports_, so it must not be called after the
    // fixture is gone; each loop in these tests dies within its test.
    VelsumServiceLoop::ReportFunction Reporter() {
        return [this](const FWException& exception) { reports_.push_back(exception.GetText()); };
    }
    std::vector<std::string> LogLines() const { return log_.Lines(); }
    // Each load of the profile logs one Config: line followed by the profile's text, so this count
    // is the number of loads so far.
    int ConfigCount() const { return CountLines(LogLines(), "Config:"); }

    TempTree tree_;
    ScopedEnvironment home_;
    ScopedEnvironment config_;
    LogCapture log_;
    std::vector<std::string> reports_;

private:
    int32_t oldMaxDays_;
    int64_t oldMaxSize_;
    int32_t oldCodePage_;
    ArchiveClockFunction oldClock_;
};

TEST_F(ServiceLoopTest, TheFirstPassLoadsAndLogsTheProfileThenChecksTheStatus) {
    ArchiveOnDisk archive("Docs");
    SaveOneTaskProfile("Hourly", archive);

    VelsumServiceLoop loop(Reporter(), false);
    // The global profile pointer stays null until the first check, then points at the loop's own
    // profile.
    EXPECT_EQ(ArchiveCurrentProfile, nullptr);
    loop.CheckProfile();
    ASSERT_NE(loop.GetProfile(), nullptr);
    EXPECT_EQ(ArchiveCurrentProfile, loop.GetProfile());
    ASSERT_EQ(loop.GetProfile()->GetRuleGroups().size(), 1u);
    EXPECT_EQ(loop.GetProfile()->GetRuleGroups().front()->GetName(), "Hourly");

    std::vector<std::string> expected = {"Config:"};
    // The log repeats the profile's text under Config:, each line indented by four spaces.
    for (const std::string& line : LinesWithoutTimestamps(ProfileText(*loop.GetProfile()))) {
        expected.push_back("    " + line);
    }
    expected.push_back("Rule status check started.");
    expected.push_back("Rule status check done.");
    EXPECT_EQ(LogLines(), expected);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ServiceLoopTest, WithoutAProfileNothingRunsUntilOneIsSaved) {
    VelsumServiceLoop loop(Reporter(), false);
    loop.CheckProfile();
    ASSERT_NE(loop.GetProfile(), nullptr);
    EXPECT_TRUE(loop.GetProfile()->GetRuleGroups().empty());
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(CountLines(lines, "No profile at " + ArchiveProfile::GetProfilePath() +
                                    ": nothing to run until one is saved."),
              1);
    EXPECT_EQ(CountLines(lines, "Rule status check done."), 1);

    loop.CheckProfile();
    // The first check logged Config: for the empty profile as well; a second check with still no
    // file logs nothing more.
    EXPECT_EQ(ConfigCount(), 1) << "nothing changed";

    ArchiveOnDisk archive("Docs");
    SaveOneTaskProfile("Hourly", archive);
    loop.CheckProfile();
    EXPECT_EQ(ConfigCount(), 2);
    EXPECT_EQ(loop.GetProfile()->GetRuleGroups().size(), 1u);
    EXPECT_TRUE(reports_.empty());
}

struct ChangeCase {
    const char* name;
    // Changes something in the data folder; the profile's tasks are then named by the text.
    std::function<void(const std::string& taskName)> change;
    bool reloads;
};

TEST_F(ServiceLoopTest, OnlyAChangeOfTheProfileFileReloadsIt) {
    ArchiveOnDisk archive("Docs");
    const auto save = [&archive](const std::string& taskName) { SaveOneTaskProfile(taskName, archive); };
    const ChangeCase cases[] = {
        {"saved by the GUI", [&save](const std::string& task) { save(task); }, true},
        {"written in place",
         [&archive](const std::string& task) {
             ArchiveProfile profile;
             profile.GetRuleGroups().push_back(IntervalTask(task, archive));
             std::ofstream out(DataPath("Velsum.cf"), std::ios::binary | std::ios::trunc);
             out << ProfileText(profile);
         },
         true},
        {"the log grows",
         [](const std::string&) {
             for (int line = 0; line < 20; ++line) {
                 FWGlobalLog.WriteText("a line of another writer");
             }
         },
         false},
        {"another file is saved",
         [](const std::string&) {
             FWFileWriteAtomically(DataPath("Velsum.ini"), "FileVersion=2.1\n");
             std::ofstream(DataPath("Velsum.log"), std::ios::app) << "appended\n";
         },
         false},
    };
    save("First");
    // The log is opened inside the data folder, so that writes to it happen next to the profile
    // and the loop has to tell them apart from a change of the profile.
    FWGlobalLog.Open(DataPath("Velsum.log"), false);
    ASSERT_TRUE(FWGlobalLog.IsOpen());
    VelsumServiceLoop loop(Reporter(), false);
    loop.CheckProfile();
    // The load at the check above is the first.
    int configs = 1;
    int saves = 0;
    for (const ChangeCase& c : cases) {
        const std::string taskName = "Task " + std::to_string(++saves);
        // Each case makes its change, then one check decides whether a reload happened; configs
        // only grows for the cases marked reloads.
        c.change(taskName);
        loop.CheckProfile();
        if (c.reloads) {
            ++configs;
            EXPECT_EQ(loop.GetProfile()->GetRuleGroups().front()->GetName(), taskName) << c.name;
        }
        EXPECT_EQ(ConfigCount(), configs) << c.name;
        EXPECT_EQ(ArchiveCurrentProfile, loop.GetProfile()) << c.name;
    }
    // Two saves within one second are two changes.
    save("Quick 1");
    loop.CheckProfile();
    save("Quick 2");
    loop.CheckProfile();
    EXPECT_EQ(loop.GetProfile()->GetRuleGroups().front()->GetName(), "Quick 2");
    FWGlobalLog.Close();
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ServiceLoopTest, AProfileThatDoesNotParseIsReportedAndReadAgainOnlyOnceItChanged) {
    // Version 9.9 is one the parser refuses, so the first check reports once and falls back to an
    // empty profile.
    SaveProfileText("FileVersion=9.9\n\n[ArchiveProfile]\n");
    VelsumServiceLoop loop(Reporter(), false);
    loop.CheckProfile();
    ASSERT_EQ(reports_.size(), 1u);
    // The log says which file.
    EXPECT_EQ(reports_[0], DataPath("Velsum.cf") + ": parse operation failed (version not supported)");
    ASSERT_NE(loop.GetProfile(), nullptr);
    EXPECT_TRUE(loop.GetProfile()->GetRuleGroups().empty());
    EXPECT_EQ(ConfigCount(), 0);
    EXPECT_EQ(CountLines(LogLines(), "Rule status check done."), 1) << "the pass goes on";

    // Another file in the same folder changes, but the broken profile itself is unchanged, so it
    // is not read again and no second report appears.
    FWFileWriteAtomically(DataPath("Velsum.ini"), "FileVersion=2.1\n");
    loop.CheckProfile();
    EXPECT_EQ(reports_.size(), 1u) << "not read again while unchanged";

    ArchiveOnDisk archive("Docs");
    SaveOneTaskProfile("Hourly", archive);
    loop.CheckProfile();
    EXPECT_EQ(reports_.size(), 1u);
    EXPECT_EQ(loop.GetProfile()->GetRuleGroups().size(), 1u);
}

// Hand-written sections whose path leaves out their parent are read as objects of their own:
// the profile is reported by name, with the line of the section in the window's words, not run
// without them.
TEST_F(ServiceLoopTest, AProfileWithASectionOutsideItsParentIsReportedAndNotRunInPart) {
    const std::string task =
        "FileVersion=2.1\n\n[ArchiveProfile]\n\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\n"
        "Name=\"Daily\"\n\n";
    const std::string archive = "\n\nName=\"Docs\"\nTargetDirectory=\"/srv/backup/Docs/\"\n";
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"an archive whose path leaves out the profile",
         task + "[ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy]" + archive,
         "the section at line 9 holds an archive outside every task"},
        {"an archive with a blank in its path",
         task + "[ArchiveProfile \\RuleGroups\\ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy]" + archive,
         "the section at line 9 holds an archive outside every task"},
        {"a task on its own", "FileVersion=2.1\n\n[ArchiveProfile]\n\n[ArchiveRuleGroup]\n\nName=\"Daily\"\n",
         "the section at line 5 holds a task outside the profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a new loop, so every one starts with no profile loaded and must yield
        // exactly one report and an empty profile.
        reports_.clear();
        SaveProfileText(c.text);
        VelsumServiceLoop loop(Reporter(), false);
        loop.CheckProfile();
        ASSERT_EQ(reports_.size(), 1u);
        EXPECT_EQ(reports_[0], DataPath("Velsum.cf") + ": " + c.reason);
        ASSERT_NE(loop.GetProfile(), nullptr);
        EXPECT_TRUE(loop.GetProfile()->GetRuleGroups().empty());
    }
}

TEST_F(ServiceLoopTest, TheProfileSetsTheLogAndTheCodePageAndUnsetLimitsStayAsTheyWere) {
    const auto saveText = [](const std::string& members) {
        SaveProfileText("FileVersion=2.1\n\n[ArchiveProfile]\n\n" + members);
    };
    saveText(
        "CodePage=\"1252\"\nDetailedLogging=\"true\"\nMaxLogFileDays=\"30\"\nMaxLogFileSize=\"5000000\"\n");
    VelsumServiceLoop loop(Reporter(), false);
    loop.CheckProfile();
    EXPECT_TRUE(FWGlobalLog.m_detailed);
    EXPECT_EQ(FWGlobalLog.m_maxDays, 30);
    EXPECT_EQ(FWGlobalLog.m_maxSize, 5000000);
    EXPECT_EQ(FWFileCodePage, 1252);

    // Empty values turn detailed logging off and set the code page to 65001, while the two log
    // limits keep 30 and 5000000 from the earlier load.
    saveText("CodePage=\"\"\nDetailedLogging=\"\"\nMaxLogFileDays=\"\"\nMaxLogFileSize=\"\"\n");
    loop.CheckProfile();
    EXPECT_EQ(ConfigCount(), 2);
    EXPECT_FALSE(FWGlobalLog.m_detailed);
    EXPECT_EQ(FWGlobalLog.m_maxDays, 30);
    EXPECT_EQ(FWGlobalLog.m_maxSize, 5000000);
    EXPECT_EQ(FWFileCodePage, 65001);
    EXPECT_TRUE(reports_.empty());
}

// Runs the loop on a thread of its own until the test sets the cancel flag.
class LoopThread {
public:
    // failed_ is declared before thread_, so it is initialized before the thread starts and writes
    // it; the loop must outlive this object, as it does in every test here.
    LoopThread(VelsumServiceLoop& loop) : thread_([this, &loop] { failed_ = loop.Run(); }) {}
    // Stops the loop and waits for it; whether it ended by an error.
    bool Stop() {
        // The flag is global, so it stops whichever loop is running; Stop returns the value Run
        // returned, true when it ended by an error.
        ArchiveCancelFlag = true;
        thread_.join();
        return failed_;
    }
    ~LoopThread() {
        // Joining here keeps a test that left early, for example by a failed ASSERT, from
        // destroying a joinable std::thread, which would terminate the process.
        if (thread_.joinable()) {
            Stop();
        }
    }

private:
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

TEST_F(ServiceLoopTest, AConsoleLoopRunsADueTaskInItsFirstPassAndEndsOnTheCancelFlag) {
    ArchiveOnDisk archive("Docs");
    SaveOneTaskProfile("Hourly", archive);
    {
        VelsumServiceLoop loop(Reporter(), false);
        LoopThread thread(loop);
        EXPECT_TRUE(WaitUntil([&] { return archive.LastRunSucceeded(); }, seconds(20)));
        EXPECT_FALSE(thread.Stop());
    }
    // Once the loop has ended and been destroyed, the global profile pointer is null again.
    EXPECT_EQ(ArchiveCurrentProfile, nullptr);
    EXPECT_EQ(archive.Versions().size(), 1u);
    EXPECT_EQ(CountLines(LogLines(), "(Docs) rule execution successful"), 1);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ServiceLoopTest, ALoopUnderTheManagerRunsNoTaskInItsFirstThirtySeconds) {
    ArchiveOnDisk archive("Docs");
    SaveOneTaskProfile("Hourly", archive);
    // The fake clock starts at the real current second; it is atomic because the loop thread reads
    // it while the test moves it.
    const FWTime start = FWTimeNowMs() / 1000;
    std::atomic<FWTime> now{start};
    ArchiveClock = [&now] { return now.load(); };

    VelsumServiceLoop loop(Reporter(), true);
    LoopThread thread(loop);
    // Three passes at the start time and one at its last second: nothing runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    // At exactly the start plus the delay the task is still held back; it runs only one second
    // later, so the bound is strict.
    now = start + VelsumServiceLoop::StartDelaySeconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(archive.Versions().empty());
    now = start + VelsumServiceLoop::StartDelaySeconds + 1;
    EXPECT_TRUE(WaitUntil([&] { return !archive.Versions().empty(); }, seconds(20)));
    EXPECT_FALSE(thread.Stop());
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ServiceLoopTest, ASetCancelFlagEndsTheLoopBeforeItsFirstPass) {
    VelsumServiceLoop loop(Reporter(), false);
    ArchiveCancelFlag = true;
    // false means the loop ended without an error; no pass ran, so no profile was loaded and
    // nothing was logged.
    EXPECT_FALSE(loop.Run());
    EXPECT_EQ(loop.GetProfile(), nullptr);
    EXPECT_TRUE(LogLines().empty());
}

struct ErrorCase {
    const char* name;
    std::function<FWTime()> clock;
    const char* report;
};

TEST_F(ServiceLoopTest, AnErrorThatEscapesAPassIsReportedAndEndsTheLoop) {
    const ErrorCase cases[] = {
        {"framework exception", []() -> FWTime { FW_THROW(FWEOperationFailed, "clock", "broken"); },
         "clock operation failed (broken)"},
        {"standard exception", []() -> FWTime { throw std::runtime_error("clock broken"); },
         "Unhandled exception (std::runtime_error clock broken)"},
        {"anything else", []() -> FWTime { throw 42; }, "Unhandled exception (unspecified)"},
    };
    ArchiveOnDisk archive("Docs");
    SaveOneTaskProfile("Hourly", archive);
    for (const ErrorCase& c : cases) {
        reports_.clear();
        VelsumServiceLoop loop(Reporter(), false);
        // The status check of the first pass asks the clock.
        ArchiveClock = c.clock;
        // Run returns true because the exception escaped the pass; it reaches the reporter exactly
        // once.
        EXPECT_TRUE(loop.Run()) << c.name;
        // A working clock is put back at once so that no later code in this test calls the
        // throwing one.
        ArchiveClock = [] { return FWTimeNowMs() / 1000; };
        ASSERT_EQ(reports_.size(), 1u) << c.name;
        EXPECT_EQ(reports_.front(), c.report) << c.name;
    }
    // Every first pass failed at its status check, so the task never wrote a version.
    EXPECT_TRUE(archive.Versions().empty());
}

TEST_F(ServiceLoopTest, TheLogOpensInTheDataFolderWhichIsMadeFirst) {
    // Opening the log changes the current directory to the data folder, so the test starts in the
    // tree's root and restores the old directory afterwards.
    ScopedCurrentDirectory here(tree_.Root());
    const std::string dataDirectory = ArchiveProfile::GetDataDirectory();
    // The data folder does not exist yet, so opening the log has to make it.
    ASSERT_FALSE(std::filesystem::exists(dataDirectory));
    VelsumServiceOpenLog();
    EXPECT_TRUE(FWGlobalLog.IsOpen());
    EXPECT_EQ(FWFileGetCurrentDirectory(), dataDirectory);
    VelsumServiceCloseLog();
    EXPECT_FALSE(FWGlobalLog.IsOpen());
    const std::vector<std::string> lines = LinesWithoutTimestamps(tree_.Read("config/Velsum/Velsum.log"));
    const std::vector<std::string> expected = {VelsumServiceLogLine(" starting"),
                                               VelsumServiceLogLine(" shutting down")};
    EXPECT_EQ(lines, expected);
    // The starting line carries the program's version after " V".
    EXPECT_NE(expected.front().find(" V"), std::string::npos);
}

TEST_F(ServiceLoopTest, WhenTheDataFolderCannotBeMadeTheLogOpensInTheCurrentDirectory) {
    // A plain file named config makes the data folder under it impossible to create.
    tree_.WriteFile("config", "a file where the folder should be");
    tree_.MakeDirectory("elsewhere");
    ScopedCurrentDirectory here(tree_.Path("elsewhere"));
    VelsumServiceOpenLog();
    // The log falls back to the current directory, which stays where it was.
    EXPECT_EQ(FWFileGetCurrentDirectory(), tree_.Path("elsewhere/"));
    VelsumServiceCloseLog();
    // Only the starting and shutting-down lines were written, now in the fallback directory.
    EXPECT_EQ(LinesWithoutTimestamps(tree_.Read("elsewhere/Velsum.log")).size(), 2u);
}

}  // namespace
