// The GUI's schedule: its own scheduler thread with an injected clock, and who runs the
// schedule against the real service manager in a temporary root.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "FWFileSystem.h"
#include "FWServiceController.h"
#include "VelsumData.h"
#include "fw_service_fixture.h"

namespace {

// Fake view for the tests: it keeps every message text and every tray-mode switch for later
// checks, and does nothing for status, busy state or yielding.
class QuietView : public VelsumView {
public:
    bool HasWindow() const override { return true; }
    // Each message is stored and answered Ok, so the size of texts counts the boxes shown, and any
    // question proceeds as if confirmed.
    VelsumAnswer ShowMessage(const std::string& text, VelsumBox) override {
        texts.push_back(text);
        return VelsumAnswer::Ok;
    }
    void SetStatusText(const std::string&) override {}
    void SetBusy(bool) override {}
    // Switches are kept in order, so entering and then leaving the tray reads back as {true,
    // false}.
    void SetTrayMode(bool on) override { trayModes.push_back(on); }
    void Yield() override {}
    // Hands out progress, which stays null unless a test sets it.
    FWSubscriber* BeginRun() override { return progress; }
    void EndRun() override {}
    // Returns false and leaves the output string untouched, so no file is ever chosen.
    bool ChooseFile(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string&) override {
        return false;
    }

    std::vector<std::string> texts;
    std::vector<bool> trayModes;
    FWSubscriber* progress = nullptr;
};

// The controller over a task with one archive (an hourly task that never ran, so it is due),
// with the engine's clock in the test's hand.
class ScheduleTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A function-local static runs ArchiveRegisterClasses once per process, although SetUp
        // runs before every test.
        static const bool registered = (ArchiveRegisterClasses(), true);
        (void)registered;
        // The previous clock is kept so TearDown can put it back. The replacement lambda captures
        // this, so it must not outlive the fixture.
        savedClock_ = ArchiveClock;
        // The engine's clock starts at wall-clock seconds; tests then move it only by writing
        // now_.
        now_ = static_cast<FWTime>(std::time(nullptr));
        ArchiveClock = [this] { return now_.load(); };
        // VelsumData keeps a pointer to view_, which is declared before data_ and so outlives it.
        data_ = std::make_unique<VelsumData>(&view_);
        tree_.MakeDirectory("home/Docs");
        tree_.WriteFile("home/Docs/a.txt", "a");
        ASSERT_TRUE(data_->NewTask());
        ASSERT_TRUE(data_->NewArchive());
        data_->OpenArchive();
        auto* rule = data_->m_ruleCursor->GetCurrentObject<ArchiveRule>();
        rule->SetName("Docs");
        rule->SetSourceDirectory(tree_.Path("home/Docs/"));
        rule->SetTargetDirectory(tree_.Path("backup/Docs/"));
        ASSERT_TRUE(data_->SaveChanges());
        ASSERT_TRUE(tree_.Exists("backup/Docs/Velsum.rule"));
        ASSERT_EQ(view_.texts.size(), 1u);  // the question that made the archive directory
        view_.texts.clear();
    }
    void TearDown() override {
        // data_ goes first, so anything it still runs is gone before the captured clock is swapped
        // back and the fixture disappears.
        data_.reset();
        ArchiveClock = savedClock_;
        // The global cancel flag is cleared so a cancel raised in one test does not stop runs in
        // the next.
        ArchiveCancelFlag = false;
        ServiceTest::TearDown();
    }

    // An absent log reads as an empty string, so LogHas gives false before the first line is
    // written instead of failing on the read.
    std::string Log() const {
        const std::string path = "config/Velsum/Velsum.log";
        return tree_.Exists(path) ? tree_.Read(path) : "";
    }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

    QuietView view_;
    // Atomic because the test thread writes it while the clock lambda may read it from the
    // scheduler thread.
    std::atomic<FWTime> now_{0};
    ArchiveClockFunction savedClock_;
    std::unique_ptr<VelsumData> data_;
};

TEST_F(ScheduleTest, TheOwnThreadWritesItsLinesAndRunsNothingDuringTheStartDelay) {
    ASSERT_FALSE(data_->IsRunAsService());
    // Ten seconds after the data was created, which the test treats as inside the start delay: the
    // rule is due but must not run yet.
    now_ = data_->m_createdAt + 10;
    ASSERT_TRUE(data_->StartSchedule());
    EXPECT_EQ(view_.trayModes, std::vector<bool>{true});
    EXPECT_TRUE(data_->m_schedulerThread.IsRunning());
    ASSERT_TRUE(WaitUntil([&] { return LogHas("Rule status check done."); }, std::chrono::seconds(10)));
    // Three passes inside the delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    EXPECT_FALSE(LogHas("rule execution started"));

    // Jumping to one second past StartDelaySeconds after creation ends the delay, so the next pass
    // should run the due rule within the 20-second wait.
    now_ = data_->m_createdAt + VelsumData::StartDelaySeconds + 1;
    EXPECT_TRUE(WaitUntil([&] { return LogHas("rule execution successful"); }, std::chrono::seconds(20)))
        << Log();

    ASSERT_TRUE(data_->StopSchedule(false));
    EXPECT_FALSE(data_->m_schedulerThread.IsRunning());
    // Stopping leaves the tray, which appends false to the single true recorded at start.
    EXPECT_EQ(view_.trayModes, (std::vector<bool>{true, false}));
    // find returns the first occurrence of each line, so the checks below order the first start,
    // check, run and stop lines of the log.
    const std::string log = Log();
    const size_t starting = log.find(ArchiveLogLine(" starting"));
    const size_t checkStarted = log.find("Rule status check started.");
    const size_t checkDone = log.find("Rule status check done.");
    const size_t run = log.find("rule execution started");
    const size_t stopping = log.find(ArchiveLogLine(" stopping"));
    ASSERT_NE(starting, std::string::npos) << log;
    EXPECT_LT(starting, checkStarted);
    EXPECT_LT(checkStarted, checkDone);
    EXPECT_LT(checkDone, run);
    ASSERT_NE(stopping, std::string::npos) << log;
    EXPECT_LT(run, stopping);
    // No message box appeared anywhere along the scheduled run.
    EXPECT_TRUE(view_.texts.empty());
}

// The state of the service before, then who runs the schedule after Start Schedule, after Stop
// Schedule, and after the close.
struct WhoCase {
    // Used as the test-name suffix, so each row reads e.g.
    // Table/WhoRunsTest.OnePlaceRunsTheScheduleAtATime/no_service.
    const char* name;
    bool installed;
    bool running;
    bool threadAfterStart;
    bool serviceRunningAfterStart;
    bool serviceRunningAfterClose;
};

// Each table row gets a fresh ScheduleTest setup: a new task, archive and temporary tree.
class WhoRunsTest : public ScheduleTest, public ::testing::WithParamInterface<WhoCase> {};

TEST_P(WhoRunsTest, OnePlaceRunsTheScheduleAtATime) {
    const WhoCase& c = GetParam();
    if (c.installed) {
        InstallHelper();
        if (c.running) {
            FWServiceStart(HelperServiceName());
        }
    }
    // Whether the GUI reports Run As Service follows only from whether the helper is installed,
    // whether or not it is running.
    ASSERT_EQ(data_->IsRunAsService(), c.installed);
    EXPECT_TRUE(data_->StartSchedule());
    EXPECT_EQ(data_->m_schedulerThread.IsRunning(), c.threadAfterStart);
    // The && skips the service query when nothing is installed, so no_service compares false with
    // false.
    EXPECT_EQ(c.installed && FWServiceIsRunning(HelperServiceName()), c.serviceRunningAfterStart);
    // With the view answering Ok this returns true. The emptiness check at the end shows that no
    // case here asked a question.
    EXPECT_TRUE(data_->ConfirmClose());

    EXPECT_TRUE(data_->StopSchedule(false));
    EXPECT_FALSE(data_->m_schedulerThread.IsRunning());
    // After Stop Schedule neither the GUI's own thread nor the service runs the schedule.
    EXPECT_FALSE(c.installed && FWServiceIsRunning(HelperServiceName()));

    data_->Shutdown();
    EXPECT_FALSE(data_->m_schedulerThread.IsRunning());
    // After the close an installed service is running again in both service rows, even the one
    // that was stopped before the test.
    EXPECT_EQ(c.installed && FWServiceIsRunning(HelperServiceName()), c.serviceRunningAfterClose);
    EXPECT_TRUE(view_.texts.empty());
    // Uninstalled so the next row starts from the state its own table entry describes.
    if (c.installed) {
        FWServiceUninstall(HelperServiceName());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WhoRunsTest,
                         ::testing::Values(WhoCase{"no_service", false, false, true, false, false},
                                           WhoCase{"service_running", true, true, false, true, true},
                                           WhoCase{"service_stopped", true, false, false, true, true}),
                         [](const ::testing::TestParamInfo<WhoCase>& info) {
                             return std::string(info.param.name);
                         });

// With a task and no service, the close shows exactly one box with this text; it still returns
// true because the fake view answers Ok.
TEST_F(ScheduleTest, WithoutAServiceAndWithTasksTheCloseAsks) {
    view_.texts.clear();
    EXPECT_TRUE(data_->ConfirmClose());
    ASSERT_EQ(view_.texts.size(), 1u);
    EXPECT_EQ(
        view_.texts[0],
        "Close Velsum?\n\nIf 'Run As Service' is not enabled, no backups will be made once you close the "
        "application.\nChoose 'Command' -> 'Start Schedule' to minimize Velsum to the system tray.");
}

// An installed helper makes this GUI both Run As Service and service owner; turning the option off
// removes the service and reports one message.
TEST_F(ScheduleTest, RunAsServiceRemovesTheInstalledService) {
    InstallHelper();
    ASSERT_TRUE(data_->IsRunAsService());
    EXPECT_TRUE(data_->IsServiceOwner());
    data_->SetRunAsService(false);
    EXPECT_FALSE(data_->IsRunAsService());
    EXPECT_EQ(view_.texts, std::vector<std::string>{"Service disabled."});
}

// Enabling fails because no service program sits beside the test binary, so the option stays off
// and one box names the expected path.
TEST_F(ScheduleTest, RunAsServiceWithoutTheServiceProgramBesideSaysSo) {
    data_->SetRunAsService(true);
    EXPECT_FALSE(data_->IsRunAsService());
    // The test program's folder holds no service program: the box names it and how it gets there.
    const std::string program = FWFileGetDirectoryPart(FWFileGetModulePath()) + "VelsumService";
    EXPECT_EQ(view_.texts, std::vector<std::string>{
                               "The service program VelsumService was not found beside Velsum (" + program +
                               ").\nBuilding Velsum (cmake --build) puts it there, and so does "
                               "installing it (cmake --install)."});
}

// Run Once while in tray mode must stop the scheduler thread and leave the tray before it runs the
// rule. The log shows stopping before the run line, and the run still succeeds.
TEST_F(ScheduleTest, RunOnceInTrayModeStopsTheThreadFirst) {
    ASSERT_TRUE(data_->StartSchedule());
    ASSERT_TRUE(data_->m_schedulerThread.IsRunning());
    ASSERT_TRUE(WaitUntil([&] { return LogHas("Rule status check done."); }, std::chrono::seconds(10)));
    ASSERT_TRUE(data_->RunOnce());
    EXPECT_FALSE(data_->m_schedulerThread.IsRunning());
    EXPECT_EQ(view_.trayModes, (std::vector<bool>{true, false}));
    const std::string log = Log();
    const size_t stopping = log.find(ArchiveLogLine(" stopping"));
    const size_t run = log.find(ArchiveLogLine(" run rule once: Docs"));
    ASSERT_NE(stopping, std::string::npos) << log;
    ASSERT_NE(run, std::string::npos) << log;
    EXPECT_LT(stopping, run);
    EXPECT_NE(log.find("(Docs) rule execution successful"), std::string::npos) << log;
}

}  // namespace
