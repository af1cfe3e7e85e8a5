// The common dialogs: progress text, about box, tip of the day, and the update check against a
// loopback HTTP server.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/html/htmlwin.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/tipdlg.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FWBuildInfo.h"
#include "FWDynamicInfo.h"
#include "FWVersion.h"
#include "fw_socket_fixtures.h"
#include "ui_test_app.h"
#include "wxAboutDialog.h"
#include "wxBrowserHtmlWindow.h"
#include "wxFWNotification.h"
#include "wxFWString.h"
#include "wxProgressTextDialog.h"
#include "wxUpdateCheck.h"

namespace {

using socket_test::Clock;
using socket_test::kPatience;
using socket_test::LoopbackServer;

// A shown frame that stands for the program's main window (the toolkit's top window).
wxFrame* MakeMainWindow() {
    // Making the frame the app's top window matters: the update page checks that its parent is the
    // top window, and the progress dialogs disable it.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Velsum", wxDefaultPosition, wxSize(400, 300));
    frame->Show();
    wxTheApp->SetTopWindow(frame);
    wxTestPump(20);
    return frame;
}

// Any modal dialog is a failure and is cancelled at once (a real one would wait for a user).
class NoModalDialog : public wxModalDialogHook {
public:
    // The hook is active only while this object lives, so a test scopes it around the calls that
    // must not open a modal box.
    NoModalDialog() { Register(); }
    ~NoModalDialog() override { Unregister(); }

protected:
    // Returning wxID_CANCEL ends the modal loop at once, so a stray box fails the test instead of
    // hanging it; the message text is reported for message boxes.
    int Enter(wxDialog* dialog) override {
        ADD_FAILURE() << "unexpected modal dialog: " << dialog->GetTitle().utf8_string();
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            ADD_FAILURE() << box->GetMessage().utf8_string();
        }
        return wxID_CANCEL;
    }
    // Nothing needs undoing when a dialog leaves, because Enter changes no state.
    void Exit(wxDialog*) override {}
};

// ---- Progress text dialog ----

class ProgressTextDialog : public wxGuiTest {};

TEST_F(ProgressTextDialog, IsAtLeastAsWideAsItsTitleOrTakesTheGivenWidth) {
    const wxString title = "Checking a rather long progress title for its width";
    auto* dialog = new wxProgressTextDialog(nullptr, wxID_ANY, title);
    wxClientDC dc(dialog);
    dc.SetFont(*wxGetApp().m_boldFont);
    // The minimum width is the title measured in the app's bold font plus 30 DIP of margin.
    EXPECT_GE(dialog->GetSize().GetWidth(), dc.GetTextExtent(title).GetWidth() + dialog->FromDIP(30));
    // The name, and the extra style that blocks command events from travelling up to the parent,
    // are both part of what is checked here.
    EXPECT_EQ(dialog->GetName(), "dialog");
    EXPECT_TRUE(dialog->GetExtraStyle() & wxWS_EX_BLOCK_EVENTS);

    // The given width 600 becomes the sizer's minimum width, while the given height 17 is too
    // small for the content, so the dialog grows taller than 17.
    auto* sized = new wxProgressTextDialog(nullptr, wxID_ANY, "Short", wxDefaultPosition, wxSize(600, 17));
    EXPECT_EQ(sized->GetSizer()->GetMinSize().GetWidth(), 600);
    EXPECT_GE(sized->GetSize().GetWidth(), 600);
    EXPECT_GT(sized->GetSize().GetHeight(), 17);
}

TEST_F(ProgressTextDialog, TextAndGaugeFollowTheUpdates) {
    auto* dialog = new wxProgressTextDialog(nullptr, wxID_ANY, "Run Once");
    // Other windows are disabled before the dialog shows, as the program does for a running task.
    dialog->EnableOtherWindows(false);
    dialog->Show(true);
    wxGauge* gauge = dialog->GetGauge();
    // Before any SetRange call the gauge range is 100.
    EXPECT_EQ(gauge->GetRange(), 100);
    EXPECT_EQ(gauge->GetName(), "gauge");
    EXPECT_EQ(dialog->GetCancelButton()->GetLabel(), "Cancel");
    EXPECT_EQ(dialog->GetCancelButton()->GetId(), wxID_CANCEL);

    // Before any range the gauge stays hidden and keeps its first value.
    dialog->Update("Scanning source", 80, false);
    EXPECT_EQ(dialog->GetTextLine()->GetLabel(), "Scanning source");
    EXPECT_FALSE(dialog->GetSizer()->IsShown(gauge));
    // While the gauge is hidden, Update leaves its value alone: the 80 passed above is not taken.
    EXPECT_EQ(gauge->GetValue(), 33);

    const wxSize before = dialog->GetSize();
    // Showing the gauge for the first time adds a row to the sizer, so the dialog grows taller.
    dialog->SetRange(200, true);
    EXPECT_TRUE(dialog->GetSizer()->IsShown(gauge));
    EXPECT_GT(dialog->GetSize().GetHeight(), before.GetHeight());
    dialog->Update("Copying", 150, false);
    EXPECT_EQ(gauge->GetRange(), 200);
    // Once the gauge is visible, Update sets its value directly: 150 out of a range of 200.
    EXPECT_EQ(gauge->GetValue(), 150);

    // The same visibility again changes only the range; the dialog stays where it is.
    const wxRect placed = dialog->GetRect();
    dialog->SetRange(50, true);
    EXPECT_EQ(gauge->GetRange(), 50);
    // The rect is unchanged because neither the size nor the position is recalculated when the
    // visibility stays the same.
    EXPECT_EQ(dialog->GetRect(), placed);

    // The last argument asks for shortening; this long path is the text shown in the saved
    // screenshot.
    dialog->Update("/home/user/Documents/Letters/2026/March/To the bank.odt", 25, true);
    wxTestSaveScreenshot(dialog, "progress_text_dialog");

    dialog->SetRange(100, false);
    EXPECT_FALSE(dialog->GetSizer()->IsShown(gauge));
    dialog->Update("Done", 99, false);
    // With the gauge hidden again, the value 99 is ignored and the 25 from the last visible update
    // remains.
    EXPECT_EQ(gauge->GetValue(), 25);
}

TEST_F(ProgressTextDialog, ALongPathIsShortenedWithItsWholeTextAsTooltip) {
    auto* dialog = new wxProgressTextDialog(nullptr, wxID_ANY, "Restore");
    dialog->Show(true);
    const wxString path =
        "/home/user/Documents/a/very/deep/folder/tree/that/goes/on/and/on/for/quite/a/while/until/the/"
        "file.txt";
    // Shortening keeps the file name at the end and puts "..." inside, while the tooltip holds the
    // full text.
    dialog->Update(path, 0, true);
    const wxString shown = dialog->GetTextLine()->GetLabel();
    EXPECT_NE(shown, path);
    EXPECT_NE(shown.Find("..."), wxNOT_FOUND);
    EXPECT_TRUE(shown.EndsWith("file.txt")) << shown;
    ASSERT_NE(dialog->GetTextLine()->GetToolTip(), nullptr);
    EXPECT_EQ(dialog->GetTextLine()->GetToolTipText(), path);

    // Without shortening the label is the text and the tooltip stays.
    dialog->Update("Short", 0, false);
    EXPECT_EQ(dialog->GetTextLine()->GetLabel(), "Short");
    // An unshortened update does not clear the tooltip, so it still shows the earlier full path.
    EXPECT_EQ(dialog->GetTextLine()->GetToolTipText(), path);
}

TEST_F(ProgressTextDialog, OtherWindowsAreDisabledWhileItRunsAndEnabledAgainHoweverItGoes) {
    // The five ways the dialog can end: hidden, destroyed, deleted at once, cancelled by its
    // button, or told to enable the other windows again.
    enum class End { Hide, Destroy, Delete, Cancel, EnableAgain };
    struct Case {
        const char* name;
        bool withParent;
        End end;
    };
    const Case cases[] = {
        {"no parent, hidden", false, End::Hide},
        {"no parent, destroyed", false, End::Destroy},
        {"no parent, deleted", false, End::Delete},
        {"no parent, cancelled", false, End::Cancel},
        {"no parent, enabled again", false, End::EnableAgain},
        {"parent, hidden", true, End::Hide},
        {"parent, destroyed", true, End::Destroy},
        {"parent, deleted", true, End::Delete},
        {"parent, cancelled", true, End::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxFrame* frame = MakeMainWindow();
        auto* other = new wxFrame(nullptr, wxID_ANY, "Log");
        other->Show();
        auto* dialog = new wxProgressTextDialog(c.withParent ? frame : nullptr, wxID_ANY, "Run Once");
        // The first call makes a window disabler; the second is expected to reuse it.
        dialog->EnableOtherWindows(false);
        // A second call makes no second disabler.
        dialog->EnableOtherWindows(false);
        dialog->Show(true);
        wxTestPump(10);
        // The main window is disabled in every case.
        EXPECT_FALSE(frame->IsEnabled());
        // With a parent, only that parent is disabled and the second frame stays usable; without
        // one, every other top-level window is disabled.
        EXPECT_EQ(other->IsEnabled(), c.withParent);
        // The dialog keeps itself enabled, or its Cancel button could not be used.
        EXPECT_TRUE(dialog->IsEnabled());
        EXPECT_FALSE(dialog->WasCancelled());

        switch (c.end) {
            case End::Hide:
                dialog->Hide();
                break;
            case End::Destroy:
                dialog->Destroy();
                break;
            case End::Delete:
                delete dialog;
                break;
            case End::Cancel:
                // Clicking Cancel both records the cancel and hides the dialog.
                wxTestClick(dialog->GetCancelButton());
                EXPECT_TRUE(dialog->WasCancelled());
                EXPECT_FALSE(dialog->IsShown());
                break;
            case End::EnableAgain:
                dialog->EnableOtherWindows(true);
                // Without a disabler nothing happens.
                dialog->EnableOtherWindows(true);
                break;
        }
        wxTestPump(20);
        // However the dialog ended, the disabler is gone and every window is usable again.
        EXPECT_TRUE(frame->IsEnabled());
        EXPECT_TRUE(other->IsEnabled());
        // Every top-level window is destroyed, so the next case starts with a fresh main window.
        wxTestDestroyTopLevelWindows();
    }
}

// The toolkit's modal boxes disable every other window, this dialog included: that is no cancel.
TEST_F(ProgressTextDialog, ADisabledDialogNeverReadsAsCancelled) {
    wxFrame* frame = MakeMainWindow();
    auto* dialog = new wxProgressTextDialog(frame, wxID_ANY, "Run Once");
    dialog->EnableOtherWindows(false);
    dialog->Show(true);
    {
        // The disabler greys the dialog's Cancel button too, yet WasCancelled must not read a
        // disabled button as a cancel.
        const wxWindowDisabler everything;
        EXPECT_FALSE(dialog->GetCancelButton()->IsEnabled());
        EXPECT_FALSE(dialog->WasCancelled());
    }
    EXPECT_FALSE(dialog->WasCancelled());
    // The close box counts as Cancel.
    dialog->Close();
    // Close counts as Cancel: WasCancelled turns true and the windows are enabled again after
    // pumping.
    EXPECT_TRUE(dialog->WasCancelled());
    wxTestPump(20);
    EXPECT_TRUE(frame->IsEnabled());
}

// ---- About box and tip of the day ----

class AboutDialog : public wxGuiTest {};

TEST_F(AboutDialog, ShowsTheProgramsRuntimeValues) {
    FWVersion& version = FWGetVersion();
    version.SetVariable("ProductName", "Velsum");
    version.SetVariable("FileName", "Velsum");
    version.SetVariable("FileVersion", "3.7.1");
    // The status keeps its leading space, which puts the gap before the status in the version
    // line.
    version.SetVariable("Status", " beta");
    wxGetApp().m_titleColour = wxColour(0x8D, 0xC3, 0x21);
    wxFrame* frame = MakeMainWindow();
    // The title passed in is ignored, since the dialog builds its own from the product name.
    auto* dialog = new wxAboutDialog(frame, wxID_ANY, "ignored");
    EXPECT_EQ(dialog->GetTitle(), "About Velsum");
    EXPECT_EQ(dialog->GetBackgroundColour(), wxColour(255, 255, 255));

    std::vector<wxString> labels;
    for (wxWindow* child : dialog->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            labels.push_back(text->GetLabel());
        }
    }
    // The second label joins FileName, " V", FileVersion and Status: "3.7.1" and " beta" give
    // "V3.7.1 beta".
    EXPECT_EQ(labels, (std::vector<wxString>{"Velsum", "Velsum V3.7.1 beta"}));
    // The first static text is the product name, shown in the app's title font and colour.
    auto* name = wxTestFindChild<wxStaticText>(dialog);
    EXPECT_EQ(name->GetFont(), *wxGetApp().m_titleFont);
    EXPECT_EQ(name->GetForegroundColour(), wxGetApp().m_titleColour);

    // No picture is registered here: the missing-image picture stands in for both logos.
    int pictures = 0;
    for (wxWindow* child : dialog->GetChildren()) {
        if (auto* picture = dynamic_cast<wxStaticBitmap*>(child)) {
            EXPECT_TRUE(picture->GetBitmap().IsOk());
            ++pictures;
        }
    }
    // Both logo places hold a valid bitmap even though none is registered.
    EXPECT_EQ(pictures, 2);

    auto* company = wxTestFindChild<wxHtmlWindow>(dialog);
    ASSERT_NE(company, nullptr);
    const wxString companyText = company->ToText();
    // The build's facts and nothing else: the maker, and a home page only where one is set.
    EXPECT_NE(companyText.Find(FW_BUILD_COMPANY_NAME), wxNOT_FOUND) << companyText;
    // The home page line appears exactly when the build's home page URL is not empty.
    EXPECT_EQ(companyText.Find("Home page:") != wxNOT_FOUND, std::string(FW_BUILD_HOMEPAGE_URL).size() > 0)
        << companyText;
    EXPECT_EQ(companyText.Find("Example"), wxNOT_FOUND) << companyText;
    // The whole company text shows without scrolling.
    EXPECT_GE(company->GetSize().GetHeight(), company->GetInternalRepresentation()->GetHeight());

    auto* close = wxTestFindChild<wxButton>(dialog);
    EXPECT_EQ(close->GetLabel(), "Close");
    EXPECT_EQ(close->GetId(), wxID_OK);
    dialog->Show();
    wxTestSaveScreenshot(dialog, "about_dialog");
    dialog->Hide();

    // The click is queued for idle time, which comes inside ShowModal's event loop, so ShowModal
    // returns the Close button's wxID_OK.
    wxTestWhenIdle([close] { wxTestClick(close); });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
}

// A tip file of three tips (and a comment, which is no tip).
std::string WriteTipFile(const TempTree& tree) {
    tree.WriteFile("Velsum.tip",
                   "# tips of the day\n"
                   "Each archive keeps dated versions of every file.\n"
                   "A task runs its archives one after the other.\n"
                   "Restores go back to any snapshot date.\n");
    return tree.Path("Velsum.tip");
}

class TipDialog : public wxGuiTest {};

TEST_F(TipDialog, ShowsOneTipAtATimeAndKeepsTheCallersFlag) {
    TempTree tree;
    const std::unique_ptr<wxTipProvider> provider(
        wxCreateFileTipProvider(wxStringFromStd(WriteTipFile(tree)), 1));
    bool showAtStartup = true;
    wxFrame* frame = MakeMainWindow();
    // The dialog keeps a pointer to showAtStartup and writes the check box's state into it.
    auto* dialog = new wxShowTipDialog(frame, provider.get(), &showAtStartup);
    EXPECT_EQ(dialog->GetTitle(), "Tip of the Day");
    // The first tip is in place before the dialog shows (line 1; line 0 is a comment).
    EXPECT_EQ(dialog->GetTipText()->GetValue(), "Each archive keeps dated versions of every file.");
    EXPECT_TRUE(dialog->GetShowAtStartup()->GetValue());
    EXPECT_EQ(dialog->GetShowAtStartup()->GetLabel(), "&Show tips at startup");

    auto* next = wxTestFindChild<wxButton>(
        dialog, [](wxButton* b) { return b->GetId() == wxShowTipDialog::NextTipId; });
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetLabel(), "&Next Tip");
    wxTestClick(next);
    EXPECT_EQ(dialog->GetTipText()->GetValue(), "A task runs its archives one after the other.");
    wxTestClick(next);
    EXPECT_EQ(dialog->GetTipText()->GetValue(), "Restores go back to any snapshot date.");

    // The flag follows the check box at once.
    wxCheckBox* check = dialog->GetShowAtStartup();
    check->SetValue(false);
    // SetValue sends no event, so the checkbox event is built and processed by hand to reach the
    // dialog's handler.
    wxCommandEvent click(wxEVT_CHECKBOX, check->GetId());
    click.SetEventObject(check);
    click.SetInt(0);
    check->GetEventHandler()->ProcessEvent(click);
    EXPECT_FALSE(showAtStartup);

    dialog->Show();
    wxTestSaveScreenshot(dialog, "tip_dialog");
    dialog->Hide();
    auto* close = wxTestFindChild<wxButton>(dialog, [](wxButton* b) { return b->GetId() == wxID_CLOSE; });
    ASSERT_NE(close, nullptr);
    wxTestWhenIdle([close] { wxTestClick(close); });
    // The Close button ends the modal loop with its own id, wxID_CLOSE.
    EXPECT_EQ(dialog->ShowModal(), wxID_CLOSE);
    // The index to store for the next time follows the tip shown last.
    EXPECT_EQ(provider->GetCurrentTip(), 4u);
}

// Closes the tip box with its close button's id and records the tip it showed.
class ExpectTip : public wxExpectModalBase<wxShowTipDialog> {
public:
    explicit ExpectTip(wxString* tip) : tip_(tip) {}

protected:
    // Called by wxTEST_DIALOG when the expected tip dialog becomes modal; the value returned
    // becomes ShowModal's result, so the dialog is never actually shown.
    int OnInvoked(wxShowTipDialog* dialog) const override {
        *tip_ = dialog->GetTipText()->GetValue();
        return wxID_CLOSE;
    }

private:
    wxString* tip_;
};

TEST_F(TipDialog, TheShownTipsIndexIsStoredAndAMissingFileShowsNothing) {
    TempTree tree;
    const std::string tipFile = WriteTipFile(tree);
    int tipIndex = 2;
    bool showAtStartup = true;
    wxString tip;
    bool shown = false;
    wxTEST_DIALOG(shown = wxShowTipOfTheDay(nullptr, tipFile, tipIndex, showAtStartup), ExpectTip(&tip));
    EXPECT_TRUE(shown);
    EXPECT_EQ(tip, "A task runs its archives one after the other.");
    EXPECT_EQ(tipIndex, 3);
    EXPECT_TRUE(showAtStartup);
    // The next time starts after it, and wraps past the last tip.
    wxTEST_DIALOG(wxShowTipOfTheDay(nullptr, tipFile, tipIndex, showAtStartup), ExpectTip(&tip));
    EXPECT_EQ(tip, "Restores go back to any snapshot date.");
    wxTEST_DIALOG(wxShowTipOfTheDay(nullptr, tipFile, tipIndex, showAtStartup), ExpectTip(&tip));
    EXPECT_EQ(tip, "Each archive keeps dated versions of every file.");
    EXPECT_EQ(tipIndex, 2);

    const NoModalDialog noBox;
    int untouched = 5;
    // A missing file or an empty path shows nothing, opens no box (the hook would fail the test)
    // and leaves the index untouched.
    EXPECT_FALSE(wxShowTipOfTheDay(nullptr, tree.Path("missing.tip"), untouched, showAtStartup));
    EXPECT_FALSE(wxShowTipOfTheDay(nullptr, "", untouched, showAtStartup));
    EXPECT_EQ(untouched, 5);
    wxTestPump(20);
}

// ---- Update check ----

std::string Response(const std::string& body, const std::string& status = "200 OK") {
    // A minimal HTTP/1.0 reply; the body is "version:html", with the version before the first
    // colon.
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\n\r\n" + body;
}

// Answers one request with the response.
void Answer(LoopbackServer& server, const std::string& response) {
    // The handler reads the request up to the blank line that ends the headers, then writes the
    // whole reply.
    server.Serve([response](int fd) {
        socket_test::ReadUntil(fd, "\r\n\r\n");
        socket_test::WriteAll(fd, response);
    });
}

// A message box: records its text and icon, and answers OK.
class ExpectBox : public wxExpectModalBase<wxMessageDialog> {
public:
    ExpectBox(wxString* message, long* style) : message_(message), style_(style) {}

protected:
    // The box is never shown: its text and style are recorded, and OK is returned as its result.
    int OnInvoked(wxMessageDialog* dialog) const override {
        *message_ = dialog->GetMessage();
        *style_ = dialog->GetMessageDialogStyle();
        return wxID_OK;
    }

private:
    wxString* message_;
    long* style_;
};

// The update page: records its text and that it is the current dialog, and ends with OK.
class ExpectPage : public wxExpectModalBase<wxUpdateCheckDialog> {
public:
    explicit ExpectPage(wxString* text) : text_(text) {}

protected:
    // The page must be the current update dialog, 400 x 300 DIP, and a child of the top window.
    int OnInvoked(wxUpdateCheckDialog* dialog) const override {
        *text_ = dialog->GetHtmlWindow()->ToText();
        EXPECT_EQ(dialog->GetHtmlWindow()->GetSize(), dialog->FromDIP(wxSize(400, 300)));
        EXPECT_EQ(dialog->GetParent(), wxTheApp->GetTopWindow());
        return wxID_OK;
    }

private:
    wxString* text_;
};

class UpdateCheck : public wxGuiTest {
protected:
    void SetUp() override {
        FWVersion& version = FWGetVersion();
        version.SetVariable("ProductName", "Velsum");
        version.SetVariable("FileVersion", "3.7");
        // Each test starts with the URL pointing at this fixture's loopback server; tests that use
        // their own server overwrite it.
        version.SetVariable("UpdateURL", "http://127.0.0.1:" + server_.PortText() + "/check");
        frame_ = MakeMainWindow();
    }
    void TearDown() override {
        // Join waits for the server's handler to finish, so late answers have arrived before the
        // checks below.
        server_.Join();
        // Every check's dialog is gone, and the main window is usable again.
        wxTestPump(50);
        EXPECT_EQ(wxTestFindTopLevel<wxProgressTextDialog>(), nullptr);
        EXPECT_EQ(wxUpdateCheckDialog::GetCurrent(), nullptr);
        EXPECT_TRUE(frame_->IsEnabled());
        wxGuiTest::TearDown();
    }

    LoopbackServer server_;
    wxFrame* frame_ = nullptr;
};

TEST_F(UpdateCheck, ANewerVersionShowsItsPage) {
    // "3.8" is newer than the fixture's 3.7, so the HTML after the colon becomes the page.
    Answer(server_, Response("3.8:<p>Version 3.8 is out.</p>"));
    wxString page;
    wxTEST_DIALOG(wxCheckForUpdates("", "", true), ExpectPage(&page));
    // The page text is trimmed, because ToText keeps the line breaks around the paragraph.
    EXPECT_EQ(page.Strip(wxString::both), "Version 3.8 is out.");
}

TEST_F(UpdateCheck, AnEqualOrOlderVersionIsUpToDate) {
    // Both the equal "3.7" and the older "3.6.9" give the same box, so versions are compared as
    // numbers and not by string equality.
    for (const char* body : {"3.7:<p>same</p>", "3.6.9:<p>older</p>"}) {
        SCOPED_TRACE(body);
        LoopbackServer server;
        FWGetVersion().SetVariable("UpdateURL", "http://127.0.0.1:" + server.PortText() + "/check");
        Answer(server, Response(body));
        wxString message;
        long style = 0;
        wxTEST_DIALOG(wxCheckForUpdates("", "", true), ExpectBox(&message, &style));
        EXPECT_EQ(message, "Your Velsum version is up-to-date.");
        EXPECT_TRUE(style & wxICON_INFORMATION);
        // Each case joins its own server before the next one starts.
        server.Join();
        wxTestPump(20);
    }
}

TEST_F(UpdateCheck, FailuresShowTheErrorBelowAHeading) {
    struct Case {
        const char* name;
        std::string response;
        std::string text;
    };
    const Case cases[] = {
        {"error status", Response("3.8:<p>moved</p>", "404 Not Found"), "protocol error: 404 Not Found"},
        {"reply without a colon", Response("no version here"), "protocol error: update check failed"},
        {"refused connection", "", ""},
    };
    const socket_test::RefusedPort refused;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // An empty response means the URL points at a port that refuses connections; its error
        // text is not fixed, so only the heading and a non-empty rest are checked.
        const int port = c.response.empty() ? refused.Number() : server.Port();
        FWGetVersion().SetVariable("UpdateURL", "http://127.0.0.1:" + std::to_string(port) + "/check");
        if (!c.response.empty()) {
            Answer(server, c.response);
        }
        wxString message;
        long style = 0;
        wxTEST_DIALOG(wxCheckForUpdates("", "", true), ExpectBox(&message, &style));
        EXPECT_TRUE(message.StartsWith("Check for Updates:\n")) << message;
        EXPECT_GT(message.length(), wxString("Check for Updates:\n").length());
        if (!c.text.empty()) {
            EXPECT_EQ(message, "Check for Updates:\n" + c.text);
        }
        // Every failure uses the error icon, unlike the information icon used for up-to-date.
        EXPECT_TRUE(style & wxICON_ERROR);
        server.Join();
        wxTestPump(20);
    }
}

// A build without an update address: asked, a box says so; in the background nothing shows.
// Either way no dialog is made and nothing is sent.
TEST_F(UpdateCheck, WithoutAnAddressItSaysSoAndSendsNothing) {
    FWGetVersion().SetVariable("UpdateURL", "");
    wxString message;
    long style = 0;
    wxTEST_DIALOG(wxCheckForUpdates("", "", true), ExpectBox(&message, &style));
    // With an empty URL the asked-for check explains itself in a box and makes no update dialog.
    EXPECT_EQ(message, "No update address is set in this build of Velsum, so it cannot check for updates.");
    EXPECT_TRUE(style & wxICON_INFORMATION);
    EXPECT_EQ(wxUpdateCheckDialog::GetCurrent(), nullptr);
    {
        const NoModalDialog noBox;
        // In the background the same missing URL shows nothing; the hook would fail the test on
        // any box.
        wxCheckForUpdates("", "", false);
        wxTestPump(100);
        EXPECT_EQ(wxUpdateCheckDialog::GetCurrent(), nullptr);
    }
    pollfd waiting{server_.Listener(), POLLIN, 0};
    // A zero-timeout poll on the listener returns 0, showing that no connection is waiting, so
    // nothing was sent.
    EXPECT_EQ(::poll(&waiting, 1, 0), 0);
}

// The build's own settings offer no placeholder host.
TEST(UpdateAddress, TheBuildOffersNoPlaceholderHost) {
    for (const char* address : {FW_BUILD_UPDATE_URL, FW_BUILD_DOWNLOAD_URL}) {
        // Neither URL may contain ".example".
        EXPECT_EQ(std::string(address).find(".example"), std::string::npos) << address;
    }
}

// Cancel while the server has not answered: both dialogs go at once, and the answer that comes
// later shows nothing.
TEST_F(UpdateCheck, CancelWhileTheServerStallsShowsNothingEvenWhenTheAnswerComesLater) {
    std::atomic<bool> release{false};
    std::atomic<bool> requested{false};
    std::atomic<bool> closedByClient{false};
    // The handler stalls its answer until release is set or the patience runs out; after answering
    // it shuts its write side and reads: 0 from recv means the client closed its end.
    server_.Serve([&](int fd) {
        socket_test::ReadUntil(fd, "\r\n\r\n");
        requested = true;
        const auto end = Clock::now() + kPatience;
        while (!release && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        socket_test::WriteAll(fd, Response("3.8:<p>Version 3.8 is out.</p>"));
        ::shutdown(fd, SHUT_WR);
        char byte = 0;
        closedByClient = ::recv(fd, &byte, 1, 0) == 0;
    });
    bool progressSeen = false;
    // This runs at idle inside the progress dialog's loop. It waits until the request has arrived,
    // checks the progress state, then cancels.
    wxTestWhenIdle([&] {
        const auto end = Clock::now() + kPatience;
        while (!requested && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        wxProgressTextDialog* progress = wxTestFindTopLevel<wxProgressTextDialog>();
        ASSERT_NE(progress, nullptr);
        progressSeen = true;
        EXPECT_EQ(progress->GetTitle(), "Check for Updates");
        EXPECT_EQ(progress->GetTextLine()->GetLabel(), "Connecting...");
        // While the progress dialog runs, the main window is disabled.
        EXPECT_FALSE(frame_->IsEnabled());
        wxTestSaveScreenshot(progress, "update_check_progress");
        wxTestClick(progress->GetCancelButton());
    });
    {
        const NoModalDialog noBox;
        // With true the call blocks in the progress dialog's loop until the idle callback cancels.
        wxCheckForUpdates("", "", true);
        EXPECT_TRUE(progressSeen);
        // After the cancel, both the progress dialog and the update dialog are gone at once and
        // the main window is enabled.
        wxTestPump(50);
        EXPECT_EQ(wxTestFindTopLevel<wxProgressTextDialog>(), nullptr);
        EXPECT_EQ(wxUpdateCheckDialog::GetCurrent(), nullptr);
        EXPECT_TRUE(frame_->IsEnabled());

        // The abandoned request ends on its own; its answer reaches nobody.
        release = true;
        server_.Join();
        // The abandoned request still reads the late answer and closes its connection.
        EXPECT_TRUE(closedByClient);
        // Pumping after the late answer gives it the chance to show something; the hook would fail
        // the test if a box appeared.
        wxTestPump(200);
    }
}

TEST_F(UpdateCheck, InTheBackgroundOnlyANewerVersionShowsItsPage) {
    Answer(server_, Response("3.10:<p>Version 3.10 is out.</p>"));
    wxString page;
    wxTEST_DIALOG(
        {
            wxCheckForUpdates("", "", false);
            // No progress dialog: the call returns at once.
            EXPECT_EQ(wxTestFindTopLevel<wxProgressTextDialog>(), nullptr);
            wxTestPumpUntil([] { return wxUpdateCheckDialog::GetCurrent() == nullptr; });
        },
        ExpectPage(&page));
    EXPECT_EQ(page.Strip(wxString::both), "Version 3.10 is out.");
}

TEST_F(UpdateCheck, InTheBackgroundNoNewsAndFailuresShowNothing) {
    struct Case {
        const char* name;
        std::string response;
        bool keepsDialog;
    };
    const Case cases[] = {
        {"same version", Response("3.7:<p>same</p>"), false},
        {"error status", Response("3.8:x", "500 Internal Server Error"), true},
        {"reply without a colon", Response("nothing"), true},
    };
    const NoModalDialog noBox;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        FWGetVersion().SetVariable("UpdateURL", "http://127.0.0.1:" + server.PortText() + "/check");
        Answer(server, c.response);
        wxCheckForUpdates("", "", false);
        // A background check makes its hidden dialog at once, before any answer arrives.
        wxUpdateCheckDialog* dialog = wxUpdateCheckDialog::GetCurrent();
        ASSERT_NE(dialog, nullptr);
        // The thread's outcome reaches the dialog as a notification: its error, or that it
        // finished (after which the dialog goes).
        EventCount<wxFWNotificationEvent> outcomes(
            dialog, wxEVT_FW_NOTIFICATION, [](const wxFWNotificationEvent& event) {
                const FWNotification notification = event.GetNotification();
                return notification.GetSeverity() != FWNotificationSeverity::Event ||
                       notification.GetCode() == static_cast<int>(FWThreadEvent::Finished);
            });
        server.Join();
        if (c.keepsDialog) {
            ASSERT_TRUE(wxTestPumpUntil([&outcomes] { return outcomes.count > 0; })) << "no outcome came";
            // What the outcome queued (a deferred Destroy) has run too.
            wxTestPump(0);
            // A failed background check leaves its hidden dialog to the next check.
            ASSERT_EQ(wxUpdateCheckDialog::GetCurrent(), dialog);
            EXPECT_FALSE(dialog->IsShown());
        } else {
            // A same-version answer ends quietly and the dialog goes.
            EXPECT_TRUE(wxTestPumpUntil([] { return wxUpdateCheckDialog::GetCurrent() == nullptr; }));
        }
    }
    // The next check deletes it.
    LoopbackServer server;
    FWGetVersion().SetVariable("UpdateURL", "http://127.0.0.1:" + server.PortText() + "/check");
    // "3.7:" with an empty page is up-to-date; this check first deletes the dialog left by the
    // last failure.
    Answer(server, Response("3.7:"));
    wxCheckForUpdates("", "", false);
    server.Join();
    EXPECT_TRUE(wxTestPumpUntil([] { return wxUpdateCheckDialog::GetCurrent() == nullptr; }));
}

// A second check replaces a running one: the first finishes on its own and only the second's
// outcome shows.
TEST_F(UpdateCheck, ASecondCheckReplacesARunningOne) {
    std::atomic<bool> firstRequested{false};
    std::atomic<bool> release{false};
    std::atomic<bool> firstClosed{false};
    // The handler takes the first request, then answers a second connection with 3.9 while the
    // first is still open; only after release does it answer the first with 3.8.
    server_.Serve([&](int first) {
        socket_test::ReadUntil(first, "\r\n\r\n");
        firstRequested = true;
        pollfd waiting{server_.Listener(), POLLIN, 0};
        // The listener is polled for up to the patience time, in milliseconds, for the second
        // check's connection.
        if (::poll(&waiting, 1, static_cast<int>(kPatience.count())) == 1) {
            const int second = ::accept4(server_.Listener(), nullptr, nullptr, SOCK_CLOEXEC);
            socket_test::SetIoTimeout(second, kPatience);
            socket_test::ReadUntil(second, "\r\n\r\n");
            socket_test::WriteAll(second, Response("3.9:<p>second</p>"));
            ::close(second);
        }
        const auto end = Clock::now() + kPatience;
        while (!release && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        socket_test::WriteAll(first, Response("3.8:<p>first</p>"));
        ::shutdown(first, SHUT_WR);
        char byte = 0;
        firstClosed = ::recv(first, &byte, 1, 0) == 0;
    });
    wxString page;
    wxTEST_DIALOG(
        {
            wxCheckForUpdates("", "", false);
            const auto end = Clock::now() + kPatience;
            while (!firstRequested && Clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            wxCheckForUpdates("", "", false);
            wxTestPumpUntil([] { return wxUpdateCheckDialog::GetCurrent() == nullptr; });
        },
        ExpectPage(&page));
    // Only the second check's page shows; the first's later answer does not.
    EXPECT_EQ(page.Strip(wxString::both), "second");
    // From here on any box would be a failure, because the first check's late answer must show
    // nothing.
    const NoModalDialog noBox;
    release = true;
    server_.Join();
    EXPECT_TRUE(firstClosed);
    wxTestPump(200);
}

TEST_F(UpdateCheck, ThePageForAHumanLook) {
    // Recreate makes a hidden dialog whose parent is the main window.
    auto* dialog = wxUpdateCheckDialog::Recreate();
    EXPECT_EQ(dialog->GetParent(), frame_);
    EXPECT_FALSE(dialog->IsShown());
    dialog->GetHtmlWindow()->SetPage(
        "<h3>Velsum 3.8 is available</h3><p>New in this version:</p><ul><li>Faster scans</li>"
        "<li>Restore to any folder</li></ul><p><a href=\"https://velsum.example/download\">Download</a></p>");
    dialog->Show();
    wxTestSaveScreenshot(dialog, "update_check_page");
    dialog->Hide();
    // A second Recreate deletes the first at once.
    wxUpdateCheckDialog* next = wxUpdateCheckDialog::Recreate();
    EXPECT_NE(wxTestFindTopLevel<wxUpdateCheckDialog>(), nullptr);
    EXPECT_EQ(wxUpdateCheckDialog::GetCurrent(), next);
    // Destroy is deferred, so pumping lets it run before TearDown checks that no dialog remains.
    next->Destroy();
    wxTestPump(20);
}

}  // namespace
