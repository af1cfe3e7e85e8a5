// Preferences: the pages it shows, changed options saved to the profile and the preferences or
// dropped on Cancel, the notification choice as one group of radio buttons, and the test mail
// sent to a real mail server on the loopback (and to a silent one, cancelled under a window
// manager with real clicks while the window lives).
#include <sys/socket.h>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleGroup.h"
#include "VelsumCommands.h"
#include "fw_smtp_fixtures.h"
#include "gui_test_window_manager.h"
#include "ui_velsum_wizard_fixture.h"
#include "wxProgressTextDialog.h"

namespace wizard_test {
namespace {

const char* const NeverName = "Never Send E-Mail Notifications";
const char* const OnErrorName = "Send E-Mail on Error(s) Only";
const char* const AlwaysName = "Always Send E-Mail When Finished";

// The options the edits below set, read back from a profile and preferences.
struct Options {
    bool verify;
    bool skipLocked;
    bool strict;
    bool detailedLogging;
    std::string mailServer;
    std::string mailRecipient;
    std::string mailSender;
    std::string notification;
    std::string backupDirectory;
    bool startMinimized;
    bool confirmSave;
};

class Preferences : public WizardTest {
protected:
    // A profile with one task saved by an earlier run.
    void SetUp() override {
        WizardTest::SetUp();
        VelsumData& earlier = Controller();
        ASSERT_TRUE(earlier.NewTask());
        ASSERT_TRUE(earlier.SaveChanges());
        data.reset();
    }

    Options Read() {
        const auto* profile = data->m_profileCursor->GetCurrentObject<ArchiveProfile>();
        const auto* preferences = data->m_preferencesCursor->GetCurrentObject<ArchivePreferences>();
        const FWStringConverter& local = FWStringConverter::Local();
        return {profile->GetVerify().ValueOr(false),
                profile->GetSkipLocked().ValueOr(false),
                profile->GetStrict().ValueOr(false),
                profile->GetDetailedLogging().ValueOr(false),
                profile->GetMailServer(),
                profile->GetMailRecipient(),
                profile->GetMailSender(),
                data->m_profileCursor->GetCurrentMember(
                    ArchiveProfile::ClassInfo->FindMember("SMTPNotification"), local),
                preferences->GetBackupDirectory(),
                preferences->GetStartMinimized().ValueOr(false),
                preferences->GetConfirmSave().ValueOr(false)};
    }

    // Every option of the three member pages changed, ending on the finish page; the options
    // as they are then.
    Options ChangeEverything(VelsumWizard& wizard, const Options& before) {
        Options after = before;
        Next(wizard);
        EXPECT_EQ(CurrentPage(wizard), wizard.GetBackupOptionsPage());
        after.verify = !before.verify;
        after.skipLocked = !before.skipLocked;
        after.strict = !before.strict;
        Tick(MemberControl<wxCheckBox>(wizard.GetBackupOptionsPage(), "Verify"), after.verify);
        Tick(MemberControl<wxCheckBox>(wizard.GetBackupOptionsPage(), "SkipLocked"), after.skipLocked);
        Tick(MemberControl<wxCheckBox>(wizard.GetBackupOptionsPage(), "Strict"), after.strict);

        Next(wizard);
        wxWindow* mail = wizard.GetMailPage();
        EXPECT_EQ(CurrentPage(wizard), mail);
        after.mailServer = "mail.example.com";
        after.mailRecipient = "admin@example.com";
        after.mailSender = "velsum@example.com";
        after.notification = AlwaysName;
        after.detailedLogging = !before.detailedLogging;
        Choose(RadioButton(mail, "SMTPNotification", AlwaysName));
        Type(MemberControl<wxTextCtrl>(mail, "MailServer"), after.mailServer);
        Type(MemberControl<wxTextCtrl>(mail, "MailRecipient"), after.mailRecipient);
        Type(MemberControl<wxTextCtrl>(mail, "MailSender"), after.mailSender);
        Tick(MemberControl<wxCheckBox>(mail, "DetailedLogging"), after.detailedLogging);

        Next(wizard);
        wxWindow* interface = wizard.GetInterfacePage();
        EXPECT_EQ(CurrentPage(wizard), interface);
        after.backupDirectory = tree.Path("backup/");
        after.startMinimized = !before.startMinimized;
        after.confirmSave = !before.confirmSave;
        Type(MemberControl<wxTextCtrl>(interface, "BackupDirectory"), after.backupDirectory);
        Tick(MemberControl<wxCheckBox>(interface, "StartMinimized"), after.startMinimized);
        Tick(MemberControl<wxCheckBox>(interface, "ConfirmSave"), after.confirmSave);

        Next(wizard);
        EXPECT_EQ(CurrentPage(wizard), wizard.GetPages().back());
        return after;
    }

    wxButton* TestButton(VelsumWizard& wizard) {
        return wxTestFindChild<wxButton>(wizard.GetMailPage(), [](wxButton* button) {
            return button->GetId() == VelsumCommandTestMailSettings;
        });
    }

    // Under a window manager: whether the wizard's window comes on top and active.
    static bool WaitUntilActive() {
        wxTestScreenWindow shown;
        return WaitUntil([&shown] {
            return wxTestFindScreenWindow("Velsum Preferences Wizard", shown) && shown.onTop && shown.active;
        });
    }

    // A real click in the middle of the button.
    static void ClickOn(wxWindow* button) {
        const wxRect rect = button->GetScreenRect();
        wxUIActionSimulator mouse;
        mouse.MouseMove(rect.GetX() + rect.GetWidth() / 2, rect.GetY() + rect.GetHeight() / 2);
        mouse.MouseClick();
    }

    // Preferences up to the mail page, the mail fields filled, then the Test button.
    void TestMail(VelsumWizard& wizard, const std::string& server, const std::string& recipient) {
        Next(wizard);
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetMailPage());
        Type(MemberControl<wxTextCtrl>(wizard.GetMailPage(), "MailServer"), server);
        Type(MemberControl<wxTextCtrl>(wizard.GetMailPage(), "MailRecipient"), recipient);
        Type(MemberControl<wxTextCtrl>(wizard.GetMailPage(), "MailSender"), "velsum@example.com");
        wxButton* test = TestButton(wizard);
        ASSERT_NE(test, nullptr);
        wxTestClick(test);
    }
};

void ExpectOptions(const Options& actual, const Options& expected) {
    EXPECT_EQ(actual.verify, expected.verify);
    EXPECT_EQ(actual.skipLocked, expected.skipLocked);
    EXPECT_EQ(actual.strict, expected.strict);
    EXPECT_EQ(actual.detailedLogging, expected.detailedLogging);
    EXPECT_EQ(actual.mailServer, expected.mailServer);
    EXPECT_EQ(actual.mailRecipient, expected.mailRecipient);
    EXPECT_EQ(actual.mailSender, expected.mailSender);
    EXPECT_EQ(actual.notification, expected.notification);
    EXPECT_EQ(actual.backupDirectory, expected.backupDirectory);
    EXPECT_EQ(actual.startMinimized, expected.startMinimized);
    EXPECT_EQ(actual.confirmSave, expected.confirmSave);
}

TEST_F(Preferences, ShowsItsOwnPagesAndNoQuickStartPage) {
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        EXPECT_EQ(wizard.GetTitle(), "Velsum Preferences Wizard");
        EXPECT_EQ(wizard.GetMode(), VelsumWizardPreferences);
        EXPECT_EQ(wizard.GetBackupDevicePage(), nullptr);
        EXPECT_EQ(wizard.GetFirstDirectoryPage(), nullptr);
        EXPECT_EQ(wizard.GetMailBox(), nullptr);
        EXPECT_EQ(wizard.GetRunFirstBackupBox(), nullptr);
        EXPECT_FALSE(wizard.IsRunFirstBackupChecked());
        EXPECT_EQ(wizard.GetPages(),
                  (std::vector<wxWindow*>{wizard.GetPages().front(), wizard.GetBackupOptionsPage(),
                                          wizard.GetMailPage(), wizard.GetInterfacePage(),
                                          wizard.GetPages().back()}));
        wxTestSaveScreenshot(&wizard, "preferences_start");
        for (wxWindow* page : {wizard.GetBackupOptionsPage(), wizard.GetMailPage(), wizard.GetInterfacePage(),
                               wizard.GetPages().back()}) {
            Next(wizard);
            EXPECT_EQ(CurrentPage(wizard), page);
        }
        wxTestSaveScreenshot(&wizard, "preferences_finish");
    };
    controller.RunWizard(false);
    EXPECT_EQ(view.wizardsShown, 1);
    EXPECT_TRUE(view.boxes.empty()) << view.Texts();
}

TEST_F(Preferences, ChangedOptionsReachTheProfileAndThePreferences) {
    const std::string profile = DataFile("Velsum.cf");
    const std::string preferences = DataFile("Velsum.ini");
    VelsumData& controller = Controller();
    const Options before = Read();
    Options expected;
    view.script = [&](VelsumWizard& wizard) {
        expected = ChangeEverything(wizard, before);
        Next(wizard);
    };
    controller.RunWizard(false);
    ExpectOptions(Read(), expected);
    EXPECT_FALSE(controller.m_profileCursor->IsEditing());
    EXPECT_FALSE(controller.m_preferencesCursor->IsEditing());
    // Both files were rewritten, each after a copy of its earlier form.
    EXPECT_EQ(DataFile("Velsum.cf~"), profile);
    EXPECT_EQ(DataFile("Velsum.ini~"), preferences);
    wxTestPump(20);
    EXPECT_TRUE(frame->commands.empty());

    data.reset();
    Controller();
    ExpectOptions(Read(), expected);
    EXPECT_EQ(data->m_profileCursor->GetCurrentObject<ArchiveProfile>()->GetRuleGroups().size(), 1u);
}

TEST_F(Preferences, TheSameEditsCancelledLeaveBothFilesByteIdentical) {
    const std::string folder = tree.List("home/.config/Velsum");
    const std::string profile = DataFile("Velsum.cf");
    const std::string preferences = DataFile("Velsum.ini");
    VelsumData& controller = Controller();
    const Options before = Read();
    view.script = [&](VelsumWizard& wizard) {
        ChangeEverything(wizard, before);
        Cancel(wizard);
    };
    controller.RunWizard(false);
    EXPECT_EQ(tree.List("home/.config/Velsum"), folder);
    EXPECT_EQ(DataFile("Velsum.cf"), profile);
    EXPECT_EQ(DataFile("Velsum.ini"), preferences);
    ExpectOptions(Read(), before);
    EXPECT_FALSE(controller.m_profileCursor->IsEditing());
    EXPECT_FALSE(controller.m_preferencesCursor->IsEditing());
}

TEST_F(Preferences, TheNotificationChoiceShowsExactlyOneValue) {
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        Next(wizard);
        Next(wizard);
        wxWindow* mail = wizard.GetMailPage();
        ASSERT_EQ(CurrentPage(wizard), mail);
        const FWMember* notification = ArchiveProfile::ClassInfo->FindMember("SMTPNotification");
        const auto expectShown = [&](const std::string& chosen) {
            for (const char* name : {NeverName, OnErrorName, AlwaysName}) {
                EXPECT_EQ(RadioButton(mail, "SMTPNotification", name)->GetValue(), name == chosen) << name;
            }
            EXPECT_EQ(controller.m_profileCursor->GetCurrentMember(notification, FWStringConverter::Local()),
                      chosen);
        };
        // The saved value, then each choice in turn.
        expectShown(NeverName);
        for (const char* chosen : {AlwaysName, OnErrorName, NeverName}) {
            SCOPED_TRACE(chosen);
            Choose(RadioButton(mail, "SMTPNotification", chosen));
            expectShown(chosen);
        }
    };
    controller.RunWizard(false);
}

// Under a window manager: the mail page reached by a real click on Next, with a later choice than
// the group's first ticked, has the keyboard on the ticked radio button, and a real Space there
// leaves the choice as it was.
TEST_F(Preferences, TheMailPageReachedByNextHasTheKeyboardOnTheTickedNotificationChoice) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        Next(wizard);
        Next(wizard);
        wxWindow* mail = wizard.GetMailPage();
        ASSERT_EQ(CurrentPage(wizard), mail);
        ASSERT_TRUE(WaitUntilActive());
        const FWMember* notification = ArchiveProfile::ClassInfo->FindMember("SMTPNotification");
        wxUIActionSimulator input;
        for (const char* chosen : {OnErrorName, AlwaysName}) {
            SCOPED_TRACE(chosen);
            wxRadioButton* ticked = RadioButton(mail, "SMTPNotification", chosen);
            Choose(ticked);
            Back(wizard);
            ClickOn(wizard.GetForwardButton());
            ASSERT_TRUE(WaitUntil([&wizard, mail] { return CurrentPage(wizard) == mail; }));
            // The page takes the keyboard as it shows, within the click's handling.
            ASSERT_TRUE(wxTestInputHandled());
            EXPECT_EQ(wxWindow::FindFocus(), ticked);

            // The key's press and release on the focused button, so no delayed click is left.
            input.Char(WXK_SPACE);
            ASSERT_TRUE(wxTestInputHandled());
            for (const char* name : {NeverName, OnErrorName, AlwaysName}) {
                EXPECT_EQ(RadioButton(mail, "SMTPNotification", name)->GetValue(),
                          name == std::string(chosen))
                    << name;
            }
            EXPECT_EQ(controller.m_profileCursor->GetCurrentMember(notification, FWStringConverter::Local()),
                      chosen);
        }
        wxTestSaveScreenshot(&wizard, "preferences_mail_reached_by_next");
    };
    controller.RunWizard(false);
}

// Under a window manager, on the first page: Tab (real keys) from Next reaches only the buttons,
// never the introduction's text.
TEST_F(Preferences, TabOnTheFirstPageReachesOnlyControls) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        ASSERT_EQ(wizard.GetCurrentPageIndex(), 0u);
        ExpectTabReachesOnlyControls("Velsum Preferences Wizard", 4);
        wxTestSaveScreenshot(&wizard, "preferences_first_page_after_tabs");
    };
    controller.RunWizard(false);
}

TEST_F(Preferences, TheTestMailReachesTheServerWithTheSettingsAsEntered) {
    socket_test::AiosmtpdServer server(false);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        TestMail(wizard, server.Address(), "admin@example.com");
        wxButton* test = TestButton(wizard);
        EXPECT_EQ(test->GetLabel(), "Test");
        EXPECT_EQ(test->GetToolTipText(), "Test mail settings");
        // The wizard stays on its page.
        EXPECT_TRUE(wizard.IsModal());
        EXPECT_EQ(CurrentPage(wizard), wizard.GetMailPage());
    };
    controller.RunWizard(false);
    ASSERT_EQ(hook.boxes.size(), 1u);
    EXPECT_EQ(hook.boxes[0].text,
              "Mail sent without errors.\nCheck the recipient account for incoming mail.");
    EXPECT_EQ(hook.boxes[0].style & (wxOK | wxCANCEL | wxICON_MASK), wxOK | wxICON_INFORMATION);
    const socket_test::SavedMail mail(server.Message(1));
    EXPECT_EQ(mail.envelope, "TLS False\nFROM velsum@example.com\nTO admin@example.com\n");
    EXPECT_NE(mail.content.find("\r\nSubject: Velsum mail settings test\r\n"), std::string::npos)
        << mail.content;
    EXPECT_EQ(mail.Body(),
              "Mail Server: " + server.Address() +
                  "\r\nRecipient Address: admin@example.com\r\nSender Address: velsum@example.com\r\n");
    // Only the test went out: the cancelled wizard saved nothing.
    EXPECT_TRUE(server.Message(2).empty());
}

TEST_F(Preferences, ARefusedRecipientShowsTheServersTextInAnErrorBox) {
    socket_test::AiosmtpdServer server(false);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        TestMail(wizard, server.Address(), "nobody@refused.invalid");
        EXPECT_TRUE(wizard.IsModal());
        EXPECT_EQ(CurrentPage(wizard), wizard.GetMailPage());
    };
    controller.RunWizard(false);
    ASSERT_EQ(hook.boxes.size(), 1u);
    EXPECT_NE(hook.boxes[0].text.find("550 5.1.1 <nobody@refused.invalid>: Recipient address rejected"),
              std::string::npos)
        << hook.boxes[0].text;
    EXPECT_EQ(hook.boxes[0].style & (wxOK | wxCANCEL | wxICON_MASK), wxOK | wxICON_ERROR);
    EXPECT_TRUE(server.Message(1).empty());
}

// A server that takes the connection and never answers is named with its port once the test's
// time-out has passed.
TEST_F(Preferences, ASilentMailServerIsNamedWithItsPortAfterTheTestsTimeOut) {
    // Takes the connection and never answers, for longer than the test may wait.
    socket_test::LoopbackServer server;
    std::atomic<bool> done{false};
    server.Serve([&done](int) {
        const auto end = socket_test::Clock::now() + std::chrono::seconds(60);
        while (!done && socket_test::Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    VelsumData& controller = Controller();
    std::chrono::steady_clock::duration took{};
    view.script = [&](VelsumWizard& wizard) {
        const auto start = std::chrono::steady_clock::now();
        TestMail(wizard, std::string(socket_test::kLoopback) + ":" + server.PortText(), "admin@example.com");
        took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(wizard.IsModal());
    };
    controller.RunWizard(false);
    done = true;
    EXPECT_TRUE(server.Accepted());
    EXPECT_LT(took, std::chrono::seconds(30));
    ASSERT_EQ(hook.boxes.size(), 1u);
    EXPECT_EQ(hook.boxes[0].text, "Cannot connect to the server " + std::string(socket_test::kLoopback) +
                                      ", port " + server.PortText() + " (no answer within 10 seconds)");
    EXPECT_EQ(hook.boxes[0].style & (wxOK | wxCANCEL | wxICON_MASK), wxOK | wxICON_ERROR);
}

// Works the test mail's progress window on the screen as a user does: after it has shown for a
// second (ten ticks, which come only while the program serves its events), a real click (XTest)
// on its Cancel.
class ProgressCanceller : public wxEvtHandler {
public:
    ProgressCanceller() : timer_(this) { Bind(wxEVT_TIMER, &ProgressCanceller::OnTimer, this); }
    ~ProgressCanceller() override { timer_.Stop(); }

    // Serves events in a loop of its own, as the wizard's modal loop serves a user's click (a
    // pump would serve the click inside a yield, where the send's own yields serve nothing),
    // until the progress window was cancelled and has gone, or 20 seconds have passed.
    void Serve() {
        start_ = std::chrono::steady_clock::now();
        timer_.Start(100);
        loop_.Run();
        timer_.Stop();
    }

    // Ticks while the progress window showed.
    int ticks = 0;
    bool clicked = false;

private:
    void OnTimer(wxTimerEvent&) {
        auto* progress = wxTestFindTopLevel<wxProgressTextDialog>();
        const bool shown = progress != nullptr && progress->IsShown();
        wxTestScreenWindow window;
        if (shown && !clicked && ++ticks >= 10 && wxTestFindScreenWindow("Test Mail Settings", window) &&
            window.onTop) {
            clicked = true;
            const wxRect cancel = progress->GetCancelButton()->GetScreenRect();
            wxUIActionSimulator mouse;
            mouse.MouseMove(cancel.GetX() + cancel.GetWidth() / 2, cancel.GetY() + cancel.GetHeight() / 2);
            mouse.MouseClick();
        }
        // Only from the loop's own dispatch, not from a yield inside the click's handler.
        const bool done =
            (clicked && !shown) || std::chrono::steady_clock::now() - start_ > std::chrono::seconds(20);
        if (done && wxEventLoopBase::GetActive() == &loop_ && !loop_.IsYielding()) {
            loop_.Exit();
        }
    }

    wxTimer timer_;
    wxGUIEventLoop loop_;
    std::chrono::steady_clock::time_point start_;
};

// Under a window manager, a real click on Test against a server that takes the connection and
// never answers: a progress window shows while the window goes on serving its events, and a real
// click on its Cancel ends the send at once, without a box; the connection is closed by then.
TEST_F(Preferences, WhileASilentServerIsTestedTheWindowLivesAndCancelEndsTheSendWithoutABox) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    socket_test::LoopbackServer server;
    std::atomic<bool> closedByClient{false};
    server.Serve([&closedByClient](int fd) {
        char byte = 0;
        // Reads until the client closes (or the fixture's patience ends); never writes a word.
        for (int reads = 0; reads < 100; ++reads) {
            const ssize_t got = ::recv(fd, &byte, 1, 0);
            if (got == 0) {
                closedByClient = true;
                return;
            }
            if (got < 0 && errno != EINTR) {
                return;
            }
        }
    });
    VelsumData& controller = Controller();
    bool closedWhenReturned = false;
    bool progressLeft = true;
    int ticks = 0;
    bool clicked = false;
    view.script = [&](VelsumWizard& wizard) {
        Next(wizard);
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetMailPage());
        wxWindow* mail = wizard.GetMailPage();
        Type(MemberControl<wxTextCtrl>(mail, "MailServer"),
             std::string(socket_test::kLoopback) + ":" + server.PortText());
        Type(MemberControl<wxTextCtrl>(mail, "MailRecipient"), "admin@example.com");
        Type(MemberControl<wxTextCtrl>(mail, "MailSender"), "velsum@example.com");
        ASSERT_TRUE(WaitUntilActive());
        // Where the manager put the window is known here too before the click is aimed.
        ASSERT_TRUE(wxTestInputHandled());
        ProgressCanceller canceller;
        ClickOn(TestButton(wizard));
        canceller.Serve();
        closedWhenReturned = closedByClient;
        auto* progress = wxTestFindTopLevel<wxProgressTextDialog>();
        progressLeft = progress != nullptr && progress->IsShown();
        ticks = canceller.ticks;
        clicked = canceller.clicked;
        EXPECT_TRUE(wizard.IsModal());
        EXPECT_EQ(CurrentPage(wizard), mail);
    };
    controller.RunWizard(false);
    EXPECT_TRUE(server.Accepted());
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(clicked) << "no progress window to cancel";
    EXPECT_FALSE(progressLeft);
    EXPECT_TRUE(closedWhenReturned);
    EXPECT_TRUE(hook.boxes.empty()) << hook.boxes[0].text;
}

// A server that is not found and one where nobody listens are both named with their port.
TEST_F(Preferences, AMailServerThatCannotBeReachedIsNamedInTheErrorBox) {
    const socket_test::RefusedPort refused;
    const std::string port = refused.Text();
    const struct {
        std::string server;
        std::string expected;
    } cases[] = {
        {"nohost.invalid", "Cannot find the server nohost.invalid, port smtp (Name or service not known)"},
        {std::string(socket_test::kLoopback) + ":" + port, "Cannot connect to the server " +
                                                               std::string(socket_test::kLoopback) +
                                                               ", port " + port + " (Connection refused)"},
    };
    VelsumData& controller = Controller();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        hook.boxes.clear();
        view.script = [&](VelsumWizard& wizard) { TestMail(wizard, c.server, "admin@example.com"); };
        controller.RunWizard(false);
        ASSERT_EQ(hook.boxes.size(), 1u);
        EXPECT_EQ(hook.boxes[0].text, c.expected);
    }
}

}  // namespace
}  // namespace wizard_test
