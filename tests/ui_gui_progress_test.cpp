// The run's progress dialog: title and gauge per progress code, the replace and error questions,
// and the dialog the window view puts up for a run.
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "VelsumProgressTextDialog.h"
#include "VelsumWindowView.h"
#include "VelsumYield.h"
#include "gui_test_window_manager.h"
#include "ui_test_app.h"
#include "wxMessageBoxes.h"

namespace {

class ProgressDialog : public wxGuiTest {
protected:
    void SetUp() override {
        ArchiveCancelFlag = false;
        rule.SetName("Docs");
        for (int i = 0; i < 250; ++i) {
            rule.GetSourceFiles().push_back(std::make_unique<ArchiveFile>());
        }
        for (int i = 0; i < 3; ++i) {
            rule.GetTargetFiles().push_back(std::make_unique<ArchiveFile>());
        }
        dialog = new VelsumProgressTextDialog(nullptr, wxID_ANY, wxEmptyString);
        dialog->Show();
        rule.Subscribe(dialog);
    }
    void TearDown() override {
        ArchiveCancelFlag = false;
        wxGuiTest::TearDown();
    }

    bool GaugeShown() const { return dialog->GetSizer()->IsShown(dialog->GetGauge()); }
    void Send(int code, const std::string& text = std::string()) {
        rule.Publish(FWNotification(text, code, FWNotificationSeverity::Event));
    }

    ArchiveRule rule;
    VelsumProgressTextDialog* dialog = nullptr;
};

TEST_F(ProgressDialog, IsFourHundredWideByDefault) {
    EXPECT_EQ(dialog->GetSize().GetWidth(), 400);
    EXPECT_FALSE(dialog->GetIgnoreAllErrors());
}

TEST_F(ProgressDialog, EachProgressCodeSetsTitleAndGauge) {
    struct Case {
        int code;
        const char* title;
        bool gaugeShown;
        int range;
    };
    const Case cases[] = {
        {3000, "(Docs) Scanning...", false, 100},       {3001, "(Docs) Scanning...", false, 100},
        {3002, "(Docs) Archiving Files...", true, 250}, {3003, "(Docs) Purging Files...", true, 3},
        {3004, "(Docs) Restoring...", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        dialog->SetTitle("before");
        Send(c.code);
        EXPECT_EQ(dialog->GetTitle(), c.title);
        EXPECT_EQ(GaugeShown(), c.gaugeShown);
        EXPECT_EQ(dialog->GetGauge()->GetRange(), c.range);
        if (c.gaugeShown) {
            EXPECT_EQ(dialog->GetGauge()->GetValue(), 0);
        }
    }
}

TEST_F(ProgressDialog, ProgressMovesTheTextAndAdvancesTheGaugeByOne) {
    dialog->SetUpdateInterval(0);
    Send(3002);
    for (int i = 1; i <= 3; ++i) {
        Send(3005, "dir/file" + std::to_string(i) + ".txt");
        EXPECT_EQ(dialog->GetGauge()->GetValue(), i);
    }
    EXPECT_EQ(dialog->GetTitle(), "(Docs) Archiving Files...");
    EXPECT_EQ(dialog->GetTextLine()->GetToolTipText(), "dir/file3.txt");
}

TEST_F(ProgressDialog, ManyEntriesAreCountedButShownAtABoundedRate) {
    // An interval no busy machine outlasts while the entries come, then a short one that the
    // sleep outlasts: the dialog's own clock decides both ways.
    dialog->SetUpdateInterval(3600 * 1000);
    Send(3002, "start");
    for (int i = 1; i <= 200; ++i) {
        Send(3005, "dir/file" + std::to_string(i) + ".txt");
    }
    // All within the interval of the pass's start: counted, not drawn.
    EXPECT_EQ(dialog->GetProgressCount(), 200);
    EXPECT_EQ(dialog->GetGauge()->GetValue(), 0);
    EXPECT_EQ(dialog->GetTextLine()->GetToolTipText(), "start");
    dialog->SetUpdateInterval(200);
    wxMilliSleep(250);
    Send(3005, "dir/file201.txt");
    EXPECT_EQ(dialog->GetGauge()->GetValue(), 201);
    EXPECT_EQ(dialog->GetTextLine()->GetToolTipText(), "dir/file201.txt");
    // A new pass counts from its start.
    Send(3003);
    EXPECT_EQ(dialog->GetProgressCount(), 0);
    EXPECT_EQ(dialog->GetGauge()->GetValue(), 0);
}

TEST_F(ProgressDialog, AScanKeepsTheGaugeHiddenWhileThePathMoves) {
    Send(3000);
    Send(3005, "/home/user/docs");
    EXPECT_FALSE(GaugeShown());
    EXPECT_EQ(dialog->GetTextLine()->GetToolTipText(), "/home/user/docs");
    EXPECT_EQ(dialog->GetTitle(), "(Docs) Scanning...");
}

TEST_F(ProgressDialog, ALongNameIsCutToSeventeenCharactersOfItsPrefix) {
    const std::string name = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    ASSERT_EQ(name.size(), 40u);
    rule.SetName(name);
    Send(3001);
    EXPECT_EQ(dialog->GetTitle(), "(abcdefghijklmnop...Scanning...");
}

TEST_F(ProgressDialog, APublisherThatIsNoRuleGivesNoPrefix) {
    FWPublisher other;
    other.Subscribe(dialog);
    other.Publish(FWNotification("", 3000, FWNotificationSeverity::Event));
    EXPECT_EQ(dialog->GetTitle(), "Scanning...");
}

TEST_F(ProgressDialog, YesToAllAtTheFirstOfSeveralErrorsShowsOneBox) {
    wxTEST_DIALOG(
        {
            Send(1009, "Can't restore a.txt");
            Send(1009, "Can't restore b.txt");
            Send(1009, "Can't restore c.txt");
        },
        wxExpectDismissableModal<wxMessageDialogEx>(wxID_YESTOALL).Describe("the error question"));
    EXPECT_TRUE(dialog->GetIgnoreAllErrors());
    EXPECT_FALSE(ArchiveCancelFlag);
    EXPECT_FALSE(dialog->WasCancelled());
}

TEST_F(ProgressDialog, TheErrorQuestionGoesOnOrStopsTheRun) {
    struct Case {
        int answer;
        bool cancelled;
    };
    const Case cases[] = {{wxID_YES, false}, {wxID_NO, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ArchiveCancelFlag = false;
        wxTEST_DIALOG(Send(1009, "Can't restore a.txt"),
                      wxExpectDismissableModal<wxMessageDialogEx>(c.answer).Describe("the error question"));
        EXPECT_EQ(ArchiveCancelFlag, c.cancelled);
        EXPECT_EQ(dialog->WasCancelled(), c.cancelled);
        EXPECT_FALSE(dialog->GetIgnoreAllErrors());
    }
}

TEST_F(ProgressDialog, TheReplaceQuestionConfirmsSkipsOrCancels) {
    struct Case {
        int answer;
        bool confirmed;
        bool cancelled;
    };
    const Case cases[] = {{wxID_YES, true, false}, {wxID_NO, false, false}, {wxID_CANCEL, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        rule.SetReplaceConfirmed(false);
        wxTEST_DIALOG(Send(1008, "File a.txt already exists."),
                      wxExpectModal<wxMessageDialog>(c.answer).Describe("the replace question"));
        EXPECT_EQ(rule.GetReplaceConfirmed(), c.confirmed);
        EXPECT_EQ(ArchiveCancelFlag, c.cancelled);
    }
    EXPECT_TRUE(dialog->WasCancelled());
}

class EngineYield : public wxGuiTest {};

TEST_F(EngineYield, LetsTheWindowsRunAtMostOncePerInterval) {
    using Clock = std::chrono::steady_clock;
    // A round whose calls did not all fall within one interval of its yield (a busy machine
    // stopped the test for that long) proves nothing and is made again.
    constexpr int kRounds = 20;
    bool proven = false;
    int within = 0;
    for (int round = 0; round < kRounds && !proven; ++round) {
        int handled = 0;
        auto post = [&handled] { wxTheApp->CallAfter([&handled] { ++handled; }); };
        wxMilliSleep(VelsumYieldIntervalMs + 10);
        post();
        const Clock::time_point yielded = Clock::now();
        VelsumYieldToWindows();
        ASSERT_EQ(handled, 1);
        // Within the interval the calls return at once, however many there are.
        post();
        for (int i = 0; i < 10000; ++i) {
            VelsumYieldToWindows();
        }
        within = handled;
        proven = Clock::now() - yielded < std::chrono::milliseconds(VelsumYieldIntervalMs);
        if (proven) {
            EXPECT_EQ(within, 1);
        }
        wxMilliSleep(VelsumYieldIntervalMs + 10);
        VelsumYieldToWindows();
        EXPECT_EQ(handled, 2);
    }
    // Calls that each let the windows run take longer than an interval, so this is also where
    // such calls show.
    EXPECT_TRUE(proven)
        << "no round of calls fell within one interval; the last one's calls ran what was queued "
        << within - 1 << " time(s)";
}

class WindowViewRun : public wxGuiTest {};

TEST_F(WindowViewRun, BeginRunShowsTheDialogAndDisablesTheWindowUntilEndRun) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Velsum", wxDefaultPosition, wxSize(400, 300));
    frame->Show();
    wxTheApp->SetTopWindow(frame);
    wxTestPump(20);
    VelsumWindowView view;
    FWSubscriber* progress = view.BeginRun();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress, static_cast<FWSubscriber*>(view.GetProgress()));
    EXPECT_TRUE(view.GetProgress()->IsShown());
    EXPECT_FALSE(frame->IsEnabled());
    view.EndRun();
    EXPECT_EQ(view.GetProgress(), nullptr);
    EXPECT_TRUE(frame->IsEnabled());
    wxTestPump(20);
    EXPECT_EQ(wxTestFindTopLevel<VelsumProgressTextDialog>(), nullptr);
}

// Under a window manager, with the window the restore started from behind it, the replace
// question of a parentless progress box (as the restore shows it) comes in front of the box and
// takes the user's click on Yes. No test hook answers it: the real box runs its own loop.
TEST(ProgressQuestion, TheReplaceQuestionComesToTheFrontOfTheProgressBox) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    auto* start = new wxFrame(nullptr, wxID_ANY, "Restore Wizard", wxDefaultPosition, wxSize(700, 500));
    start->Show();
    wxTestScreenWindow window;
    ASSERT_TRUE(wxTestPumpUntil([&window] { return wxTestFindScreenWindow("Restore Wizard", window); }))
        << "the window the restore starts from did not show";
    ArchiveRule rule;
    rule.SetName("Docs");
    rule.GetTargetFiles().push_back(std::make_unique<ArchiveFile>());
    auto* progress = new VelsumProgressTextDialog(nullptr, wxID_ANY, wxString(), wxDefaultPosition,
                                                  wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    progress->EnableOtherWindows(false);
    progress->Show();
    rule.Subscribe(progress);
    rule.Publish(FWNotification("", static_cast<int>(ArchiveProgressCode::RestoreStarted),
                                FWNotificationSeverity::Event));
    // The box in front of the window, as a restore shows it, before the question comes.
    ASSERT_TRUE(wxTestPumpUntil([&window] {
        return wxTestFindScreenWindow("(Docs) Restoring...", window) && window.onTop;
    })) << "the progress box did not come to the front";

    wxTestScreenWindow question;
    bool shown = false;
    bool onTop = false;
    // A question that never takes the click would keep its own loop running: the test's program
    // ends as failed after a while.
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!answered.wait_for(lock, std::chrono::seconds(60), [&done] { return done; })) {
            std::fprintf(stderr, "The replace question did not take the click on Yes (on top: %d).\n", onTop);
            std::_Exit(1);
        }
    });
    wxTestWhenIdle([&] {
        // Stacked by the manager before it gets the keyboard.
        shown = wxTestWaitForScreenWindow("Velsum", question, 30000, true);
        onTop = shown && question.onTop;
        if (shown) {
            // Yes stands last of No, Cancel and Yes in the box's bottom row.
            wxUIActionSimulator mouse;
            mouse.MouseMove(question.x + question.width * 5 / 6, question.y + question.height - 20);
            mouse.MouseClick();
        }
    });
    rule.Publish(FWNotification("/home/user/Restore/a.txt exists.\nReplace it?",
                                static_cast<int>(ArchiveNotificationCode::FileExists),
                                FWNotificationSeverity::Event));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    answered.notify_one();
    watchdog.join();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(rule.GetReplaceConfirmed());
    rule.Unsubscribe(progress);
    progress->Destroy();
    wxTestDestroyTopLevelWindows();
}

}  // namespace
