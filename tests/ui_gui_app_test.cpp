// The application class: start and end of the program with its exit codes (as a real program,
// ui_app_probe), the reports of exceptions from handlers, the end of a session, the single
// instance, fonts, tip file and help book.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/html/helpdata.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/testing.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FWException.h"
#include "FWFileSystem.h"
#include "fw_temp_tree.h"
#include "ui_test_app.h"
#include "ui_test_process.h"
#include "wxFWString.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The build supplies the path of the probe program, which these tests start as a real child
// process.
const char* const kProbe = VELSUM_APP_PROBE;

// The probe as a child process with its standard output on a pipe.
class Probe : public wxTestProcess {
public:
    // The extra entries are "NAME=value" strings added to the probe's environment, such as the
    // answer or veto settings it reads.
    explicit Probe(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extraEnvironment = {})
        : wxTestProcess(kProbe, arguments, extraEnvironment) {}
};

// wx's exit status when OnInit fails: the -1 of wxEntry.
constexpr int kInitFailedStatus = 255;

// A box as the probe reports it.
std::string BoxLine(std::string message, long style) {
    // Mirrors the probe's Say, turning each line feed into the two characters "\n". The next
    // search starts at at + 2 to step past the replacement. For example, "a\nb" finds the line
    // feed at 1, becomes "a\\nb", and the search resumes at 3.
    for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 2)) {
        message.replace(at, 1, "\\n");
    }
    // The style is written as lower-case hex, matching the probe's "%lx"; the caption is always
    // "Velsum" here.
    return "box|Velsum|" + message + "|" + wxString::Format("%lx", style).ToStdString();
}

TEST(GuiApplicationProgram, EndsWithoutALoopWithTheExitCodeTheStartLeft) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // "exit-code N" sets the exit code and returns no window; "no-window" returns none and leaves
    // 0. Either way there is no box and no "ready" line.
    const Case cases[] = {
        {{"exit-code", "2"}, 2},
        {{"exit-code", "1"}, 1},
        {{"no-window"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Probe probe(c.arguments);
        EXPECT_EQ(probe.ReadRest(), std::vector<std::string>{});
        EXPECT_EQ(probe.Wait(), c.exitCode);
    }
}

TEST(GuiApplicationProgram, AnExceptionDuringStartShowsOneBoxAndEndsWithoutALoop) {
    struct Case {
        const char* mode;
        std::string message;
    };
    // Covers each kind of exception raised during start: an FW exception shows its own text, a
    // standard one shows its type and message, and anything else shows "no information available".
    const Case cases[] = {
        {"raise-fw", "start operation failed (no data folder)"},
        {"raise-std", "Unhandled exception (std::invalid_argument bad start)"},
        {"raise-other", "Unhandled exception (no information available)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Probe probe({c.mode});
        // Exactly one box with OK only and nothing after it: no "ready", because the loop never
        // started.
        EXPECT_EQ(probe.ReadRest(), std::vector<std::string>{BoxLine(c.message, wxOK | wxICON_ERROR)});
        EXPECT_EQ(probe.Wait(), kInitFailedStatus);
    }
}

TEST(GuiApplicationProgram, AnFWExceptionInTheLoopAsksOkGoesOnAndCancelEndsWithOne) {
    const std::string question =
        "An unexpected error has occurred, and it may be unsafe to continue:\n"
        "probe operation failed (handler failed)\n\n"
        "Press 'OK' to ignore the error and continue, 'Cancel' to exit.";
    {
        // Answering OK lets the loop go on, so the timer's second tick prints "continued" and
        // destroys the window, and the program ends with 0.
        Probe probe({"raise-in-loop-fw"}, {"VELSUM_PROBE_ANSWER=ok"});
        EXPECT_EQ(probe.ReadRest(),
                  (std::vector<std::string>{BoxLine(question, wxOK | wxCANCEL | wxICON_ERROR), "continued"}));
        EXPECT_EQ(probe.Wait(), 0);
    }
    {
        // Cancel ends the loop, and with it the program, before the window goes on: a failure.
        Probe probe({"raise-in-loop-fw"}, {"VELSUM_PROBE_ANSWER=cancel"});
        EXPECT_EQ(probe.ReadRest(),
                  (std::vector<std::string>{BoxLine(question, wxOK | wxCANCEL | wxICON_ERROR)}));
        EXPECT_EQ(probe.Wait(), 1);
    }
}

// A standard exception gets an OK-only box instead of the question. The loop ends with 1, so
// "continued" never appears.
TEST(GuiApplicationProgram, AStandardExceptionInTheLoopIsReportedOnceAndEndsWithOne) {
    Probe probe({"raise-in-loop-std"});
    EXPECT_EQ(probe.ReadRest(),
              (std::vector<std::string>{
                  BoxLine("Unhandled exception (std::runtime_error handler failed)", wxOK | wxICON_ERROR)}));
    EXPECT_EQ(probe.Wait(), 1);
}

TEST(GuiApplicationProgram, TheEndOfTheSessionClosesTheMainWindowWithoutAVeto) {
    // Also a window that refuses the close it may refuse: the end of the session is no such one.
    for (const char* veto : {"", "1"}) {
        for (const int signal : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(veto) + " " + std::to_string(signal));
            // An empty value reaches the probe as no veto. "1" makes it refuse the first close
            // that may be refused.
            Probe probe({"window"}, {std::string("VELSUM_PROBE_VETO=") + veto});
            // Waits for "ready" so the signal arrives while the main loop is running.
            ASSERT_EQ(probe.ReadLine(), "ready");
            probe.Signal(signal);
            // A single "close|0" line: the one close could not be vetoed, so even with the veto
            // set there is no "vetoed" line.
            EXPECT_EQ(probe.ReadRest(), std::vector<std::string>{"close|0"});
            EXPECT_EQ(probe.Wait(), 0);
        }
    }
}

TEST(GuiApplicationProgram, ASecondInstanceOfTheSameUserIsSeen) {
    // "hold" keeps the first instance running with its window, so it holds the instance check
    // until it ends.
    Probe first({"instance", "hold"});
    ASSERT_EQ(first.ReadLine(), "first");
    ASSERT_EQ(first.ReadLine(), "ready");
    {
        // Without "hold", the second instance prints its finding and exits with 0 without opening
        // a window.
        Probe second({"instance"});
        EXPECT_EQ(second.ReadRest(), std::vector<std::string>{"another"});
        EXPECT_EQ(second.Wait(), 0);
    }
    first.Signal(SIGTERM);
    EXPECT_EQ(first.ReadRest(), std::vector<std::string>{"close|0"});
    EXPECT_EQ(first.Wait(), 0);
    // The lock went with its holder.
    Probe third({"instance"});
    EXPECT_EQ(third.ReadRest(), std::vector<std::string>{"first"});
    EXPECT_EQ(third.Wait(), 0);
}

TEST(GuiApplicationProgram, WithoutARuntimeFolderTheInstanceLockLivesInTheDataFolder) {
    TempTree home;
    // The runtime and config variables are empty and HOME is a temporary tree, so the lock has to
    // go under the home's ".config/Velsum".
    const std::vector<std::string> environment = {
        "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "HOME=" + home.Root()};
    Probe first({"instance", "hold"}, environment);
    ASSERT_EQ(first.ReadLine(), "first");
    ASSERT_EQ(first.ReadLine(), "ready");
    // Made private where it was missing; nothing lands loose in the home folder.
    EXPECT_EQ(home.List(""), ".config");
    // The data folder holds just the one entry named in the expectation.
    EXPECT_EQ(home.List(".config/Velsum"), "KWOLB__Velsum__");
    // Masks off the file-type bits before checking that the folder is owner-only.
    EXPECT_EQ(home.Mode(".config/Velsum") & 0777u, 0700u);
    {
        Probe second({"instance"}, environment);
        EXPECT_EQ(second.ReadRest(), std::vector<std::string>{"another"});
        EXPECT_EQ(second.Wait(), 0);
    }
    first.Signal(SIGTERM);
    EXPECT_EQ(first.ReadRest(), std::vector<std::string>{"close|0"});
    EXPECT_EQ(first.Wait(), 0);
}

// What a scripted message box saw.
struct SeenBox {
    // Counts every box answered; the other fields keep the values of the last box.
    int count = 0;
    wxString caption;
    wxString message;
    long style = 0;
};

// Answers a wxMessageDialog with the id and records it.
class ExpectBox : public wxExpectModalBase<wxMessageDialog, ExpectBox> {
public:
    // seen must outlive the wxTEST_DIALOG that uses this expectation.
    ExpectBox(int answer, SeenBox* seen) : answer_(answer), seen_(seen) {}

protected:
    // wxTEST_DIALOG calls this instead of showing the box. The returned id stands in for the
    // user's choice.
    int OnInvoked(wxMessageDialog* dialog) const override {
        seen_->count++;
        seen_->caption = dialog->GetCaption();
        seen_->message = dialog->GetMessage();
        seen_->style = dialog->GetMessageDialogStyle();
        return answer_;
    }

private:
    int answer_;
    SeenBox* seen_;
};

// A main window whose timer raises once, then records that the loop went on and ends it.
class RaisingFrame : public wxFrame {
public:
    // The first timer tick, 10 ms after construction, raises; the second reports that the loop
    // survived.
    explicit RaisingFrame(std::function<void()> raise)
        : wxFrame(nullptr, wxID_ANY, "main"), raise_(std::move(raise)) {
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &RaisingFrame::OnTimer, this);
        timer_.StartOnce(10);
    }
    bool continued = false;

private:
    // The timer is restarted before raise_() runs, because the raise leaves the handler and
    // nothing after it would run. The second tick sets continued and ends the main loop.
    void OnTimer(wxTimerEvent&) {
        if (raised_) {
            continued = true;
            wxTheApp->ExitMainLoop();
            return;
        }
        raised_ = true;
        timer_.StartOnce(10);
        raise_();
    }
    std::function<void()> raise_;
    wxTimer timer_;
    bool raised_ = false;
};

// Runs the application's loop over the frame as its main window.
int RunLoop(wxFrame* frame) {
    // Sets the main window directly so OnRun runs the application's own loop. It is cleared
    // afterwards so the application never points at a frame the test destroys.
    wxGUIApplication& application = wxGetApp();
    application.m_mainWindow = frame;
    const int result = application.OnRun();
    application.m_mainWindow = nullptr;
    return result;
}

class GuiApplicationLoop : public wxGuiTest {};

TEST_F(GuiApplicationLoop, AnFWExceptionAsksAndOkKeepsTheLoopWhileCancelEndsIt) {
    struct Case {
        int answer;
        bool continued;
    };
    // OK keeps the loop going, so the window's second tick ends it with 0. Cancel ends the loop
    // with 1 before that tick.
    for (const Case& c : {Case{wxID_OK, true}, Case{wxID_CANCEL, false}}) {
        SCOPED_TRACE(c.answer);
        // FW_THROW with "Save" and "read-only profile" produces the text "Save denied (read-only
        // profile)", which the message below embeds.
        auto* frame = new RaisingFrame([] { FW_THROW(FWEOperationDenied, "Save", "read-only profile"); });
        frame->Show();
        SeenBox seen;
        int result = -1;
        wxTEST_DIALOG(result = RunLoop(frame), ExpectBox(c.answer, &seen));
        // Ended by Cancel, the loop failed.
        EXPECT_EQ(result, c.continued ? 0 : 1);
        // The window stays in the state the handler left.
        EXPECT_EQ(frame->continued, c.continued);
        // The report does not delete the window; the test destroys it itself.
        EXPECT_FALSE(frame->IsBeingDeleted());
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(seen.caption, "Velsum");
        EXPECT_EQ(seen.message,
                  "An unexpected error has occurred, and it may be unsafe to continue:\nSave denied "
                  "(read-only profile)"
                  "\n\nPress 'OK' to ignore the error and continue, 'Cancel' to exit.");
        EXPECT_EQ(seen.style, wxOK | wxCANCEL | wxICON_ERROR);
        frame->Destroy();
        // Pumps events so the deletion finishes before the next case creates its frame.
        wxTestPump(20);
    }
}

TEST_F(GuiApplicationLoop, OtherExceptionsLeaveTheLoopAndAreReportedOnceWithOne) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* message;
    };
    const Case cases[] = {
        {"standard", [] { throw std::out_of_range("index 7"); },
         "Unhandled exception (std::out_of_range index 7)"},
        {"other", [] { throw 7; }, "Unhandled exception (no information available)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* frame = new RaisingFrame(c.raise);
        frame->Show();
        SeenBox seen;
        int result = -1;
        wxTEST_DIALOG(result = RunLoop(frame), ExpectBox(wxID_OK, &seen));
        // Even answered OK, these exceptions leave the loop, which returns 1.
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(frame->continued);
        EXPECT_EQ(seen.count, 1);
        EXPECT_EQ(seen.message, c.message);
        EXPECT_EQ(seen.style, wxOK | wxICON_ERROR);
        frame->Destroy();
        wxTestPump(20);
    }
}

TEST_F(GuiApplicationLoop, AnFWExceptionFromACloseRequestedByTheSessionAsksToo) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
    bool closing = false;
    frame->Bind(wxEVT_CLOSE_WINDOW, [&closing](wxCloseEvent&) {
        closing = true;
        // The throw comes from a close sent by the session end, not by a user, so it must still be
        // reported with the question.
        FW_THROW(FWEOperationFailed, "save", "disk full");
    });
    frame->Show();
    wxGUIApplication& application = wxGetApp();
    application.SetTopWindow(frame);
    ASSERT_TRUE(application.WatchEndOfSession());
    // Raised once the loop is running, standing in for the session ending.
    frame->CallAfter([] { ::raise(SIGTERM); });
    SeenBox seen;
    int result = -1;
    // Cancel ends the loop with 1, after the close handler has run.
    wxTEST_DIALOG(result = RunLoop(frame), ExpectBox(wxID_CANCEL, &seen));
    // Stops watching and clears the top window so later tests see neither.
    application.StopWatchingEndOfSession();
    application.SetTopWindow(nullptr);
    EXPECT_TRUE(closing);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.count, 1);
    EXPECT_NE(seen.message.find("save operation failed (disk full)"), wxString::npos);
}

TEST_F(GuiApplicationLoop, AnExceptionReportShowsTheTextInAnErrorBox) {
    SeenBox seen;
    // ReportException shows the exception's text in an error box with OK only and the caption
    // "Velsum".
    wxTEST_DIALOG(wxGetApp().ReportException(FWEOperationFailed("x", 1, "load", "no such file")),
                  ExpectBox(wxID_OK, &seen));
    EXPECT_EQ(seen.caption, "Velsum");
    EXPECT_EQ(seen.message, "load operation failed (no such file)");
    EXPECT_EQ(seen.style, wxOK | wxICON_ERROR);
}

// The end of the session inside a native box that a modal dialog opened: both end as Cancel, a
// box that would open after them answers Cancel without showing, and only then the top window
// gets its one close, which it cannot refuse.
TEST_F(GuiApplicationLoop, TheEndOfTheSessionEndsTheOpenDialogsThenClosesTheTopWindowWithoutAVeto) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
    std::vector<int> answers;
    std::vector<std::string> closes;
    // Records whether the close could be vetoed and how many answers had arrived by then, and
    // vetoes every close that may be vetoed.
    frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        closes.push_back((event.CanVeto() ? "may veto after " : "no veto after ") +
                         std::to_string(answers.size()) + " answers");
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
        frame->Destroy();
    });
    frame->Show();
    wxGUIApplication& application = wxGetApp();
    application.SetTopWindow(frame);
    ASSERT_TRUE(application.WatchEndOfSession());
    // The nesting runs main loop, then the outer dialog, then the box. SIGTERM is raised inside
    // the box's loop, and "late" opens after the box has returned.
    frame->CallAfter([&] {
        wxDialog outer(frame, wxID_ANY, "outer");
        outer.CallAfter([&] {
            wxMessageDialog box(&outer, "question", "Velsum", wxOK | wxCANCEL);
            // Raised from inside the box's own loop: the handler only writes to the pipe.
            box.CallAfter([] { ::raise(SIGTERM); });
            answers.push_back(box.ShowModal());
            wxMessageDialog late(&outer, "late", "Velsum", wxOK | wxCANCEL);
            answers.push_back(late.ShowModal());
        });
        answers.push_back(outer.ShowModal());
    });
    // The loop ends with 0 because the one close could not be vetoed, so the frame destroyed
    // itself.
    EXPECT_EQ(RunLoop(frame), 0);
    // The ending state lasts while watching continues, and stopping the watch clears it.
    EXPECT_TRUE(application.IsEndingSession());
    application.StopWatchingEndOfSession();
    application.SetTopWindow(nullptr);
    EXPECT_FALSE(application.IsEndingSession());
    // In order: the box, the late box, then the outer dialog, whose ShowModal returns last.
    EXPECT_EQ(answers, (std::vector<int>{wxID_CANCEL, wxID_CANCEL, wxID_CANCEL}));
    EXPECT_EQ(closes, std::vector<std::string>{"no veto after 3 answers"});
}

// The end of the session inside loops nested in a handler: a dialog inside a dialog (a folder
// chooser in a wizard) and a popup menu. Each loop ends, the innermost first, and the top window
// gets its one close only after every one of them has returned to the main loop.
TEST_F(GuiApplicationLoop, TheEndOfTheSessionUnwindsNestedLoopsBeforeTheTopWindowCloses) {
    enum class Nested { DialogInDialog, PopupMenu };
    struct Case {
        const char* name;
        Nested nested;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"dialog in a dialog",
         Nested::DialogInDialog,
         {"inner ended " + std::to_string(wxID_CANCEL), "outer ended " + std::to_string(wxID_CANCEL),
          "close without veto"}},
        {"popup menu", Nested::PopupMenu, {"menu opened", "menu returned", "close without veto"}},
    };
    wxGUIApplication& application = wxGetApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The size leaves room for the popup menu at (10, 10) inside the frame.
        auto* frame = new wxFrame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(300, 200));
        std::vector<std::string> seen;
        frame->Bind(wxEVT_CLOSE_WINDOW, [&seen, frame](wxCloseEvent& event) {
            seen.push_back(event.CanVeto() ? "close with veto" : "close without veto");
            frame->Destroy();
        });
        frame->Bind(wxEVT_MENU_OPEN, [&seen](wxMenuEvent&) { seen.push_back("menu opened"); });
        frame->Show();
        // Pumps events so the window is shown before any menu or dialog opens over it.
        wxTestPump(100);
        application.SetTopWindow(frame);
        ASSERT_TRUE(application.WatchEndOfSession());
        // Ends a menu or a loop left running (the fault this guards against) so that the test
        // goes on.
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [&seen](wxTimerEvent&) {
            seen.push_back("stuck");
            wxUIActionSimulator().Char(WXK_ESCAPE);
            wxEventLoopBase::GetActive()->Exit();
        });
        // After five seconds the guard records "stuck" and closes whatever is open, so a hang
        // becomes a failed comparison instead of a blocked test.
        guard.Start(5000);
        frame->CallAfter([&] {
            if (c.nested == Nested::PopupMenu) {
                wxMenu menu;
                menu.Append(wxID_ANY, "Item");
                // Raised from inside the menu's own loop.
                frame->CallAfter([] { ::raise(SIGTERM); });
                // PopupMenu returns only after the menu's own loop has ended.
                frame->PopupMenu(&menu, 10, 10);
                seen.push_back("menu returned");
                return;
            }
            wxDialog outer(frame, wxID_ANY, "outer");
            outer.CallAfter([&] {
                wxDialog inner(&outer, wxID_ANY, "inner");
                inner.CallAfter([] { ::raise(SIGTERM); });
                seen.push_back("inner ended " + std::to_string(inner.ShowModal()));
            });
            seen.push_back("outer ended " + std::to_string(outer.ShowModal()));
        });
        EXPECT_EQ(RunLoop(frame), 0);
        guard.Stop();
        application.StopWatchingEndOfSession();
        application.SetTopWindow(nullptr);
        // Pumps events so the destroyed frame is deleted before the next case.
        wxTestPump(50);
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(GuiApplicationShared, FontsFollowTheSystemWithTheDesignsRelativeSizes) {
    const wxGUIApplication& application = wxGetApp();
    ASSERT_NE(application.m_normalFont, nullptr);
    const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxFont& normal = *application.m_normalFont;
    EXPECT_EQ(normal.GetPointSize(), system.GetPointSize());
    EXPECT_EQ(normal.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(application.m_boldFont->GetPointSize(), normal.GetPointSize());
    EXPECT_EQ(application.m_boldFont->GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(application.m_titleFont->GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_GT(application.m_titleFont->GetPointSize(), normal.GetPointSize());
    EXPECT_LT(application.m_smallFont->GetPointSize(), normal.GetPointSize());
    EXPECT_EQ(application.m_fixedFont->GetPointSize(), normal.GetPointSize());
    // The fixed font gives every character the same width.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "fonts");
    {
        wxClientDC dc(frame);
        dc.SetFont(*application.m_fixedFont);
        // Equal widths for "iiii" and "WWWW" show the fixed font is fixed-width; the normal font
        // must give "iiii" less width.
        EXPECT_EQ(dc.GetTextExtent("iiii").GetWidth(), dc.GetTextExtent("WWWW").GetWidth());
        dc.SetFont(normal);
        EXPECT_LT(dc.GetTextExtent("iiii").GetWidth(), dc.GetTextExtent("WWWW").GetWidth());
    }
    for (wxFont* font : {application.m_boldFont, application.m_fixedFont, application.m_normalFont,
                         application.m_titleFont, application.m_smallFont}) {
        EXPECT_TRUE(font->IsOk());
        EXPECT_EQ(font->GetStyle(), wxFONTSTYLE_NORMAL);
        EXPECT_FALSE(font->GetUnderlined());
    }
    // The window given gets the normal font.
    wxGetApp().InitFonts(frame);
    EXPECT_EQ(frame->GetFont(), normal);
    frame->Destroy();
    wxTestPump(20);
}

TEST(GuiApplicationShared, TheTipFileIsFoundBesideTheProgramAndMissingMeansNone) {
    // Removed first so a file left by an earlier run cannot make the missing case pass.
    const std::string beside = FWFileGetDirectoryPart(FWFileGetModulePath()) + "Velsum.tip";
    std::remove(beside.c_str());
    EXPECT_EQ(wxGetApp().GetTipFileName(), "");
    std::ofstream(beside) << "A tip.\n";
    EXPECT_EQ(wxGetApp().GetTipFileName(), beside);
    std::remove(beside.c_str());
}

// A help book as the program ships it: a zip of a project file, contents and one page.
void WriteHelpBook(const std::string& path) {
    // APPEND_STATUS_CREATE makes a new zip file, replacing any left from an earlier run.
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    const std::pair<const char*, std::string> entries[] = {
        {"Velsum.hhp",
         "[OPTIONS]\nContents file=Velsum.hhc\nIndex file=Velsum.hhk\nTitle=Velsum Help\n"
         "Default topic=index.html\n\n[FILES]\nindex.html\n"},
        {"Velsum.hhc",
         "<html><body><ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Welcome\">"
         "<param name=\"Local\" value=\"index.html\"></object></ul></body></html>"},
        {"Velsum.hhk", "<html><body><ul></ul></body></html>"},
        {"index.html", "<html><head><title>Welcome</title></head><body>Velsum help</body></html>"},
    };
    // Each entry is written deflated. An ASSERT in this void helper returns at the first error, so
    // later entries are not written.
    for (const auto& [name, content] : entries) {
        ASSERT_EQ(zipOpenNewFileInZip(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

TEST(GuiApplicationShared, TheHelpControllerReadsAnHtmlHelpBook) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "velsum-help-book";
    std::filesystem::create_directories(folder);
    const std::string book = (folder / "Velsum.htb").string();
    WriteHelpBook(book);
    wxHtmlHelpController controller(wxHF_DEFAULT_STYLE);
    // The application installed what the book needs (the archive handler) at start-up.
    EXPECT_TRUE(controller.Initialize(wxStringFromStd((folder / "Velsum").string())));
    ASSERT_EQ(controller.GetHelpData()->GetBookRecArray().size(), 1u);
    // The title comes from the "Title=" line of the project file written into the zip.
    EXPECT_EQ(controller.GetHelpData()->GetBookRecArray()[0].GetTitle(), "Velsum Help");
    // Removes the book's folder so no help book is left in the shared temporary directory.
    std::filesystem::remove_all(folder);
}

}  // namespace
