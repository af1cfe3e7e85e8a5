// Cancel under a real mouse click (XTest on the Xvfb server) on the progress box of Run Once and
// of a restore: the box says at once that it is cancelling and the window keeps answering while
// what was written ahead is removed; the run or restore ends without an error question, and
// nothing half-written is left. The longest time the window did not answer after the click is
// printed (a figure for a human, never asserted: a busy machine stretches it).
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "ArchiveFile.h"
#include "VelsumCommands.h"
#include "VelsumProgressTextDialog.h"
#include "VelsumRestoreRun.h"
#include "VelsumYield.h"
#include "gui_main_window_fixture.h"
#include "gui_test_window_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kCancellingText = "Cancelling...";

std::atomic<int> versionsWritten{0};

// On a fast disk the removal of thousands of small files takes some milliseconds; on a busy one
// an unlink that waits for the file's pages to reach the disk costs about a millisecond each,
// which made the window freeze for seconds. From the Cancel on, as many steps of the engine that
// let the window run as there are files written ahead (the removal calls one per file) are made
// to cost that much.
constexpr int kBusyDiskStepMs = 1;
ArchiveYieldFunction programYield = nullptr;
int busySteps = 0;

void YieldOnABusyDisk() {
    if (busySteps > 0) {
        --busySteps;
        wxMilliSleep(kBusyDiskStepMs);
    }
    programYield();
}

void CountVersion(const std::string&) {
    ++versionsWritten;
}

// Files below the folder whose names end as a temporary's.
int Temporaries(const std::string& folder) {
    int count = 0;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const std::string suffix = ArchiveFile::TemporarySuffix;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            ++count;
        }
    }
    return count;
}

// Watches the progress box from a timer of the window's own event loop, which fires only while
// the window answers. Once the box of the title shows, the engine's own yield is held back, so
// that the box's text line (shown for every file) is the only turn of the loop and the click
// lands as the run announces a file; when ready() holds, Cancel is clicked as a person does.
// Every tick from then on is timed.
class CancelWatch : public wxTimer {
public:
    CancelWatch(const std::string& title, std::function<bool()> ready, std::function<bool()> pending)
        : title_(title), ready_(std::move(ready)), pending_(std::move(pending)) {
        Start(kTickMs);
    }
    ~CancelWatch() override {
        Stop();
        if (held_) {
            ArchiveYieldCallback = yield_;
        }
    }

    bool clicked = false;
    // A tick at which the box said it was cancelling.
    bool sawCancelling = false;
    // A tick at which the box said it was cancelling while pending() held (what was written ahead
    // still waited to be removed).
    bool answeredWhilePending = false;
    // From the click to the first tick that showed the cancelling state, and the longest time
    // between two ticks from the click until the box was gone, in milliseconds.
    double firstCancellingMs = -1;
    double longestGapMs = 0;
    bool ended = false;

    void Notify() override {
        const Clock::time_point now = Clock::now();
        auto* box = wxTestFindTopLevel<VelsumProgressTextDialog>();
        if (clicked) {
            if (ended) {
                return;
            }
            longestGapMs = std::max(longestGapMs, Ms(now - lastTick_));
            lastTick_ = now;
            if (box == nullptr || !box->IsShown()) {
                ended = true;
                return;
            }
            if (wxStringToStd(box->GetTextLine()->GetLabel()) == kCancellingText) {
                if (!sawCancelling) {
                    sawCancelling = true;
                    firstCancellingMs = Ms(now - click_);
                    std::string name = "progress_box_cancelling_" + title_;
                    std::replace(name.begin(), name.end(), ' ', '_');
                    wxTestSaveScreenshot(box, name);
                }
                answeredWhilePending = answeredWhilePending || pending_();
            }
            return;
        }
        if (box == nullptr || wxStringToStd(box->GetTitle()).find(title_) == std::string::npos) {
            return;
        }
        if (!held_) {
            held_ = true;
            box->SetUpdateInterval(0);
            yield_ = ArchiveYieldCallback;
            ArchiveYieldCallback = nullptr;
            // Given back as the click arrives, before the box's own handler sees it.
            box->GetCancelButton()->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
                programYield = yield_;
                busySteps = versionsWritten;
                ArchiveYieldCallback = YieldOnABusyDisk;
                event.Skip();
            });
            return;
        }
        if (box->GetProgressCount() == 0) {
            return;  // no file announced yet
        }
        // The run's thread waits here; the workers go on.
        const wxStopWatch watch;
        while (!ready_() && watch.Time() < kReadyWaitMs) {
            wxMilliSleep(5);
        }
        wxButton* cancel = box->GetCancelButton();
        const wxSize size = cancel->GetSize();
        wxUIActionSimulator mouse;
        mouse.MouseMove(cancel->ClientToScreen(wxPoint(size.GetWidth() / 2, size.GetHeight() / 2)));
        mouse.MouseClick();
        clicked = true;
        click_ = lastTick_ = Clock::now();
    }

    void Report(const char* what) const {
        std::printf("%s: cancelling shown after %.0f ms; longest gap between answers after Cancel %.0f ms\n",
                    what, firstCancellingMs, longestGapMs);
        ::testing::Test::RecordProperty("longest_gap_ms", static_cast<int>(longestGapMs));
    }

private:
    static constexpr int kTickMs = 10;
    static constexpr long kReadyWaitMs = 30000;
    static double Ms(Clock::duration duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    }

    const std::string title_;
    const std::function<bool()> ready_;
    const std::function<bool()> pending_;
    bool held_ = false;
    ArchiveYieldFunction yield_ = nullptr;
    Clock::time_point click_;
    Clock::time_point lastTick_;
};

class MainWindowCancel : public MainWindowFixture {
protected:
    static constexpr int kDirectories = 4;
    static constexpr int kFilesPerDirectory = 1000;

    MainWindowCancel() {
        versionsWritten = 0;
        ArchiveVersionWrittenHook = CountVersion;
    }
    ~MainWindowCancel() override { ArchiveVersionWrittenHook = nullptr; }

    // Thousands of small files in a few folders, each new to the archive.
    void WriteSource() {
        for (int directory = 0; directory < kDirectories; ++directory) {
            const std::string name = "source/d" + std::to_string(directory);
            home_.MakeDirectory(name);
            for (int file = 0; file < kFilesPerDirectory; ++file) {
                home_.WriteFile(name + "/file" + std::to_string(file) + ".dat",
                                "content " + std::to_string(file));
            }
        }
    }

    // Four workers: thousands of versions wait under their temporary names ahead of the run.
    ScopedEnvironment threads_{"VELSUM_THREADS", "4"};
};

// Run Once over 4000 new files, Cancel once the workers have written 3000 versions ahead: the
// box says "Cancelling..." while those are still being removed, no error question comes, the
// run ends as Failure (the file the cancel cut short failed) and no temporary stays.
TEST_F(MainWindowCancel, CancelDuringRunOnceAnswersAtOnceAndAsksNothing) {
    WriteProfile();
    WriteSource();
    Open();
    ASSERT_EQ(Selected(), "Docs");
    window_->Raise();
    wxTestPump(100);
    const std::string archive = home_.Path("backup/Daily/Docs/");
    CancelWatch watch(
        "Archiving Files", [] { return versionsWritten >= 3000; },
        [&archive] { return Temporaries(archive) > 0; });

    Command(VelsumCommandRunOnce);
    ASSERT_TRUE(PumpUntil(
        [this, &watch] { return !Data().IsWorking() && window_->IsEnabled() && watch.ended; }, 60000));
    watch.Report("Run Once");
    EXPECT_TRUE(watch.clicked);
    EXPECT_TRUE(watch.sawCancelling);
    EXPECT_TRUE(watch.answeredWhilePending) << "the window did not answer while the versions written ahead "
                                               "were removed";
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown.front();
    EXPECT_EQ(Temporaries(archive), 0);
    // Called cancelled in the log and on the status line; the file cut short is no error of its own.
    const std::string log = Log();
    EXPECT_NE(log.find("(Docs) rule execution cancelled, finished with errors"), std::string::npos) << log;
    EXPECT_NE(log.find(" kByte), cancelled ("), std::string::npos) << log;
    EXPECT_EQ(log.find("***"), std::string::npos) << log;
    EXPECT_EQ(log.find("Operation canceled"), std::string::npos) << log;
    ASSERT_TRUE(WaitFor([this] { return !Data().m_statusChanged; }));
    EXPECT_EQ(wxStringToStd(window_->GetStatusBar()->GetStatusText(0)),
              "The run was cancelled. Show Log tells what it archived.");
    wxTestSaveScreenshot(window_, "main_window_after_run_once_cancel");
}

// Watches the run's box after its Cancel was clicked, from a timer of the window's own loop: as
// soon as it says it is cancelling while the versions written ahead still wait to be removed, the
// window manager is asked to close the box (as its frame's close button or Alt+F4 do), then the
// main window, while they are held off; Run Once is chosen meanwhile. Every tick from the close
// on, while the run still undoes, notes whether the box was still up and the main window still
// held off.
class CloseWhileCancelling : public wxTimer {
public:
    CloseWhileCancelling(const CancelWatch& watch, MainWindow* window, std::function<bool()> undoing)
        : watch_(watch), window_(window), undoing_(std::move(undoing)) {
        Start(kTickMs);
    }
    ~CloseWhileCancelling() override { Stop(); }

    bool boxCloseAsked = false;
    bool boxCloseArrived = false;
    bool windowCloseAsked = false;
    bool runOnceTried = false;
    // Ticks after the box's close arrived while the run still undid, and those among them at which
    // the box was gone or the main window answered.
    int undoingTicks = 0;
    int releasedTicks = 0;

    void Notify() override {
        auto* box = wxTestFindTopLevel<VelsumProgressTextDialog>();
        if (!boxCloseAsked) {
            if (!watch_.sawCancelling || box == nullptr || !undoing_()) {
                return;
            }
            box->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
                boxCloseArrived = true;
                event.Skip();
            });
            boxCloseAsked = wxTestCloseFromWindowManager(wxStringToStd(box->GetTitle()));
            return;
        }
        if (!boxCloseArrived || !undoing_()) {
            return;
        }
        ++undoingTicks;
        if (box == nullptr || !box->IsShown() || window_->IsEnabled()) {
            // The window is given back too early: what follows would act inside the run.
            ++releasedTicks;
            return;
        }
        if (!windowCloseAsked) {
            wxTestSaveScreenshot(box, "progress_box_after_its_close_while_cancelling");
            windowCloseAsked = wxTestCloseFromWindowManager(wxStringToStd(window_->GetTitle()));
            // Handled here, inside the run's own turn of the loop, as a click that got through would be.
            wxCommandEvent runOnce(wxEVT_MENU, VelsumCommandRunOnce);
            runOnce.SetEventObject(window_);
            window_->GetEventHandler()->ProcessEvent(runOnce);
            runOnceTried = true;
        }
    }

private:
    static constexpr int kTickMs = 10;
    const CancelWatch& watch_;
    MainWindow* window_;
    const std::function<bool()> undoing_;
};

// Run Once over 4000 new files under a window manager, Cancel clicked, then the box closed by the
// window manager while the versions written ahead are still being removed: the close is a Cancel
// that waits like one. The box stays and the main window stays held off until the run has ended;
// neither a close of the main window nor Run Once in that time does anything; the cancelled run
// writes its own end to the log, and the window is there and answers afterwards.
TEST_F(MainWindowCancel, ClosingTheBoxWhileTheRunCancelsWaitsForTheRunToEnd) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    WriteProfile();
    WriteSource();
    Open();
    ASSERT_EQ(Selected(), "Docs");
    window_->Raise();
    ASSERT_TRUE(WaitFor([this] { return window_->IsActive(); }));
    const std::string archive = home_.Path("backup/Daily/Docs/");
    const auto undoing = [&archive] { return Temporaries(archive) > 0; };
    CancelWatch watch(
        "Archiving Files", [] { return versionsWritten >= 3000; }, undoing);
    CloseWhileCancelling closing(watch, window_, undoing);

    Command(VelsumCommandRunOnce);
    ASSERT_TRUE(PumpUntil(
        [this, &watch] { return !Data().IsWorking() && window_->IsEnabled() && watch.ended; }, 60000));
    // A close the window took for its own would come in its next turns.
    wxTestPump(300);
    watch.Report("Run Once closed by the window manager");
    EXPECT_TRUE(watch.clicked);
    EXPECT_TRUE(closing.boxCloseAsked);
    ASSERT_TRUE(closing.boxCloseArrived) << "the window manager's close never reached the box";
    EXPECT_TRUE(closing.windowCloseAsked);
    EXPECT_TRUE(closing.runOnceTried);
    EXPECT_GT(closing.undoingTicks, 0) << "the run had ended before the close could be tried";
    EXPECT_EQ(closing.releasedTicks, 0) << "the box went, or the window answered, while the run still undid";
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown.front();
    EXPECT_EQ(Temporaries(archive), 0);
    EXPECT_EQ(wxTestFindTopLevel<VelsumProgressTextDialog>(), nullptr);
    EXPECT_EQ(wxTestFindTopLevel<MainWindow>(), window_);
    EXPECT_TRUE(window_->IsShown());
    const std::string log = Log();
    size_t runs = 0;
    for (size_t at = log.find("run rule once: Docs"); at != std::string::npos;
         at = log.find("run rule once: Docs", at + 1)) {
        ++runs;
    }
    EXPECT_EQ(runs, 1u) << log;
    EXPECT_NE(log.find("(Docs) rule execution"), std::string::npos) << log;
    wxTestSaveScreenshot(window_, "main_window_after_box_closed_while_cancelling");
}

// A restore of 4000 files cancelled as it names its first files: the box says "Cancelling..."
// while the batches written ahead are removed, no error question comes, and the report counts
// the file the cancel interrupted among those not restored, none as failed.
TEST_F(MainWindowCancel, CancelDuringARestoreAnswersAtOnceAndCountsNoFailure) {
    WriteProfile();
    WriteSource();
    const std::string archive = home_.Path("backup/Daily/Docs/");
    {
        ArchiveRule rule;
        rule.SetTargetDirectory(archive);
        ASSERT_TRUE(rule.LoadRuleFile());
        rule.ScanSource(false);
        rule.ScanArchive(false);
        ASSERT_TRUE(rule.Backup());
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Restore", wxDefaultPosition, wxSize(600, 400));
    frame->Show();
    wxTestPump(200);

    ArchiveRule rule;
    rule.SetTargetDirectory(archive);
    ASSERT_TRUE(rule.LoadRuleFile());
    rule.ScanArchive(false);
    ASSERT_EQ(rule.GetTargetFiles().size(), static_cast<size_t>(kDirectories * kFilesPerDirectory));
    const std::string restored = home_.Path("restored/");
    home_.MakeDirectory("restored");
    bool restoring = true;
    CancelWatch watch(
        "Restoring", [] { return true; }, [&restoring] { return restoring; });
    ArchiveCancelFlag = false;
    VelsumRestoreWithProgress(rule, restored, true, false, false, std::string());
    restoring = false;
    ASSERT_TRUE(PumpUntil([&watch] { return watch.ended; }));
    watch.Report("Restore");
    ArchiveCancelFlag = false;

    const ArchiveRestoreCounts& counts = rule.GetRestoreCounts();
    EXPECT_TRUE(watch.clicked);
    EXPECT_TRUE(watch.sawCancelling);
    EXPECT_TRUE(watch.answeredWhilePending);
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown.front();
    EXPECT_EQ(counts.failed, 0);
    EXPECT_GT(counts.notRestored, 0);
    EXPECT_EQ(counts.restored + counts.notRestored, kDirectories * kFilesPerDirectory);
    EXPECT_EQ(Temporaries(restored), 0);
}

}  // namespace
