// The end of the desktop session (SIGTERM or SIGHUP, and a second one soon after; Ctrl+C's SIGINT
// alike) while each kind of window of the program Velsum is open under a window manager, a folder
// chooser inside a wizard, a context menu, a test mail waiting for a silent server and the Restore
// wizard loading an archive whose files carry many dates included,
// and at each box shown before the main window: the program ends within five seconds, asks nothing and does
// not crash; its profile is the old one or a complete new one, and a run cut short leaves no half-made file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include <wx/uiaction.h>

#include "VelsumCommandLine.h"
#include "fw_socket_fixtures.h"
#include "gui_main_window_fixture.h"
#include "gui_test_tray_owner.h"
#include "gui_test_window_manager.h"
#include "ui_test_process.h"

namespace {

const std::string kProgram = VELSUM_PROGRAM;
// How long a window of the program may take to show.
constexpr int kPatienceMilliseconds = 20000;
constexpr int kMainWindowWidth = 700;

// What is open when the session ends.
enum class Showing {
    MainWindow,
    QuickStart,
    StartUpBox,
    CloseQuestion,
    RestoreWizard,
    // Next on its restore folder's page over an archive of many dates: the scan and its page.
    RestoreLoading,
    Run,
    // The folder choosers of the wizards: a modal dialog inside a modal dialog.
    QuickStartChooser,
    RestoreChooser,
    PreferencesChooser,
    // The mail Test waiting for a server that takes the connection and never answers.
    MailTest,
    // The task tree's context menu and the tray icon's menu, which run a loop of their own.
    TreeMenu,
    TrayMenu,
    // Boxes shown before any main window exists.
    DamagedProfile,
    SecondInstance,
    UsageBox,
    AdminBox,
    OpenBox,
};

struct Case {
    const char* name;
    Showing open;
    int signal = SIGTERM;
    std::vector<std::string> arguments = {};
    // As the box's Cancel (or its only button) would end the program.
    int exitCode = 0;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

bool BeforeMainWindow(Showing open) {
    return open == Showing::DamagedProfile || open == Showing::SecondInstance || open == Showing::UsageBox ||
           open == Showing::AdminBox || open == Showing::OpenBox;
}

// "exit 0", "signal 11".
std::string StatusText(int status) {
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// The newest window of that title whose width is on that side of the main window's, once the
// window manager gave it the keyboard (keys and clicks sent after that reach it); false when
// there was none such within 20 seconds.
bool WaitForWindow(const std::string& title, bool wide, wxTestScreenWindow& found) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (wxTestFindScreenWindow(title, found) && (found.width >= kMainWindowWidth) == wide &&
            found.active) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Reads the program's reports until that line; false when it did not come within 20 seconds or
// the program ended first.
bool WaitForLine(wxTestProcess& program, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::string> next = program.ReadLine();
        if (!next.has_value()) {
            return false;
        }
        if (*next == line) {
            return true;
        }
    }
    return false;
}

// Keys to the focused window, as the user types them. The program takes keys and clicks in the
// order they were sent: each step after them waits for what they open.
void Type(int key, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator keyboard;
    keyboard.Char(key, modifiers);
}

void TypeText(const std::string& text) {
    wxUIActionSimulator keyboard;
    keyboard.Text(text.c_str());
}

// A menu of the menu bar by its mnemonics: Alt with the menu's, then the item's once the menu
// shows (a busy machine may take a while to open it); false when it did not show.
bool ChooseFromShownMenu(char menu, char item) {
    Type(menu, wxMOD_ALT);
    wxTestScreenWindow popup;
    if (!wxTestWaitForScreenPopup(popup, kPatienceMilliseconds)) {
        return false;
    }
    Type(item);
    return true;
}

// A click at a point of the window, a negative coordinate counted from its right or bottom edge.
void Click(const wxTestScreenWindow& window, int x, int y, int button = wxMOUSE_BTN_LEFT) {
    wxUIActionSimulator mouse;
    mouse.MouseMove(window.x + (x < 0 ? window.width + x : x), window.y + (y < 0 ? window.height + y : y));
    mouse.MouseClick(button);
}

// A right click that opens a menu at that point; false when no menu showed.
bool OpenMenu(const wxTestScreenWindow& window, int x, int y) {
    Click(window, x, y, wxMOUSE_BTN_RIGHT);
    wxTestScreenWindow menu;
    return wxTestWaitForScreenPopup(menu, kPatienceMilliseconds);
}

// Where a person clicks in the wizards (Adwaita, DejaVu): Next, counted from the bottom right
// (above the Restore wizard's status line there), and the chooser button of the folder field on
// the page.
constexpr int kNextFromRight = -141;
constexpr int kNextFromBottom = -22;
constexpr int kRestoreNextFromBottom = -44;
constexpr int kChooserX = 456;
constexpr int kChooserY = 134;
// The Restore wizard's folder field takes its width: its chooser is counted from the right.
constexpr int kRestoreChooserX = -53;
constexpr int kRestoreChooserY = 353;
// The mail page of Preferences: the mail server's field and the Test button.
constexpr int kMailServerX = 285;
constexpr int kMailServerY = 278;
constexpr int kTestX = 446;
constexpr int kTestY = 312;
// The loading of the Restore wizard, where the program stops itself for the signal.
const char* const kLoadingReport = "loading";

class EndOfSessionProgram : public MainWindowFixture, public ::testing::WithParamInterface<Case> {
protected:
    // Every box is shown and waits for the user; the program reports what it shows on the output
    // the test reads. The file chooser keeps its settings in memory (no session bus here).
    std::vector<std::string> Environment() const {
        return {"HOME=" + home_.Root(),        "XDG_CONFIG_HOME=",
                "TMPDIR=" + home_.Path("tmp"), "FW_SERVICE_ROOT=" + home_.Path("services"),
                "VELSUM_TEST_REPORT=1",        "VELSUM_TEST_ANSWER=none",
                "GSETTINGS_BACKEND=memory"};
    }

    // The profile of the case, in a home folder without the previous case's files.
    void Prepare(Showing open) {
        std::filesystem::remove_all(home_.Path(".config"));
        std::filesystem::remove_all(home_.Path("backup"));
        std::filesystem::remove_all(home_.Path("source"));
        home_.MakeDirectory(".config/Velsum");
        home_.MakeDirectory("source");
        home_.MakeDirectory("tmp");
        if (open == Showing::QuickStart || open == Showing::QuickStartChooser) {
            // No task: the first start runs Quick Start.
            home_.WriteFile(".config/Velsum/Velsum.cf",
                            "FileVersion=2.1\n\n[ArchiveProfile]\n\nCheckForUpdates=\"false\"\n");
            home_.WriteFile(".config/Velsum/Velsum.ini",
                            "FileVersion=2.1\n\n[ArchivePreferences]\n\nTipIndex=\"-1\"\n");
            return;
        }
        // Into the tray at the start.
        WriteProfile(false, open == Showing::TrayMenu);
        if (open == Showing::DamagedProfile) {
            home_.WriteFile(".config/Velsum/Velsum.cf", "not a profile\n");
        }
        if (open == Showing::StartUpBox) {
            // "Unable to access archive directory" at the first idle time.
            std::filesystem::remove_all(home_.Path("backup/Daily/Docs"));
        }
        if (open == Showing::RestoreLoading) {
            WriteDatedArchive();
        }
        if (open == Showing::Run) {
            WriteSourceFiles();
            // Compressed: the run takes its time over each file.
            ArchiveRule rule;
            SetDocs(rule);
            rule.SetZipped(true);
            rule.SaveRuleFile(false);
        }
    }

    // Enough to keep a run busy for some seconds: files of bytes that do not compress.
    void WriteSourceFiles() const {
        std::mt19937 random(45);
        std::vector<uint32_t> block(1 << 20);
        for (int file = 0; file < 4; ++file) {
            std::ofstream out(home_.Path("source/data" + std::to_string(file) + ".bin"), std::ios::binary);
            for (int megabytes = 0; megabytes < 32; megabytes += 4) {
                for (uint32_t& word : block) {
                    word = random();
                }
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(block.size() * sizeof(uint32_t)));
            }
        }
    }

    // The archive Docs of the task Daily, over the source folder.
    void SetDocs(ArchiveRule& rule) const {
        rule.SetName("Docs");
        rule.SetSourceDirectory(home_.Path("source/"));
        rule.SetTargetDirectory(home_.Path("backup/Daily/Docs/"));
        rule.SetSmart(false);
    }

    // The archive Docs run once over files that each carry a date of their own.
    void WriteDatedArchive() const {
        constexpr int kFiles = 10000;
        constexpr int kPerDirectory = 1000;
        constexpr int64_t kRun = 1700000000;
        constexpr int64_t kApart = 120;
        for (int file = 0; file < kFiles; ++file) {
            const std::string directory = "source/d" + std::to_string(file / kPerDirectory) + "/";
            if (file % kPerDirectory == 0) {
                home_.MakeDirectory(directory);
            }
            const std::string path = home_.Path(directory + "f" + std::to_string(file) + ".txt");
            std::ofstream(path) << file;
            const time_t modified = static_cast<time_t>(kRun - kApart * (kFiles - file));
            const struct timespec times[2] = {{modified, 0}, {modified, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        ArchiveRule rule;
        SetDocs(rule);
        rule.SetTimeStamp(kRun);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        EXPECT_TRUE(rule.Backup());
        rule.SaveRuleFile(false);
    }

    // Brings up what the case has open; false (with the reason) when it did not show.
    bool OpenWindow(Showing open, wxTestProcess& program, std::string& failure) {
        wxTestScreenWindow window;
        switch (open) {
            case Showing::QuickStart:
                failure = "no Quick Start";
                return WaitForWindow("Velsum Quick Start Wizard", false, window);
            case Showing::QuickStartChooser:
                failure = "no Quick Start";
                if (!WaitForWindow("Velsum Quick Start Wizard", false, window)) {
                    return false;
                }
                wxTestFindScreenWindow("Velsum Quick Start Wizard", window);
                Click(window, kNextFromRight, kNextFromBottom);
                wxTestFindScreenWindow("Velsum Quick Start Wizard", window);
                return OpenChooser(window, kChooserX, kChooserY, "Archive Directory Prefix", failure);
            case Showing::StartUpBox:
            case Showing::DamagedProfile:
            case Showing::SecondInstance:
            case Showing::UsageBox:
            case Showing::AdminBox:
            case Showing::OpenBox:
                failure = "no box";
                return WaitForWindow("Velsum", false, window);
            case Showing::TrayMenu: {
                int x = 0;
                int y = 0;
                failure = "no icon in the tray";
                if (tray_ == nullptr || !tray_->WaitForIcon(x, y)) {
                    return false;
                }
                failure = "no menu of the tray icon";
                return OpenMenu(wxTestScreenWindow(), x, y);
            }
            default:
                break;
        }
        failure = "no main window";
        if (!WaitForWindow("Velsum", true, window)) {
            return false;
        }
        switch (open) {
            case Showing::CloseQuestion:
                // File > Exit, Ctrl+Q: "Close Velsum?" (tasks, and nothing runs them once it closed).
                Type('q', wxMOD_CONTROL);
                failure = "no close question";
                return WaitForWindow("Velsum", false, window);
            case Showing::RestoreWizard:
            case Showing::RestoreLoading:
            case Showing::RestoreChooser:
                failure = "no Command menu";
                if (!ChooseFromShownMenu('c', 'r')) {
                    return false;
                }
                failure = "no Restore wizard";
                // It opens wider than the main window's threshold.
                if (!WaitForWindow("Velsum Restore Wizard", true, window) &&
                    !WaitForWindow("Velsum Restore Wizard", false, window)) {
                    return false;
                }
                if (open == Showing::RestoreWizard) {
                    return true;
                }
                // The archive proposed for the selected one, then the restore folder's page, each
                // Next once the page before shows.
                if (!RestoreNext("page|1", program, window, failure) ||
                    !RestoreNext("page|2", program, window, failure)) {
                    return false;
                }
                if (open == Showing::RestoreLoading) {
                    // The archive scanned under its box, the program stops where it makes the
                    // dates, so that the signal comes while it loads.
                    if (!RestoreNext(kLoadingReport, program, window, failure)) {
                        return false;
                    }
                    failure = "the Restore wizard did not stop while loading";
                    return program.Stopped();
                }
                return OpenChooser(window, kRestoreChooserX, kRestoreChooserY, "Restore Directory", failure);
            case Showing::PreferencesChooser:
                // The backup options, the mail, then the interface's page.
                if (!OpenPreferencesPage(3, window, failure)) {
                    return false;
                }
                return OpenChooser(window, kChooserX, kChooserY, "Archive Directory Prefix", failure);
            case Showing::MailTest:
                // The backup options, then the mail page.
                if (!OpenPreferencesPage(2, window, failure)) {
                    return false;
                }
                // A listening port takes the connection (the system's backlog) and never answers.
                silent_.emplace();
                Click(window, kMailServerX, kMailServerY);
                TypeText(std::string(socket_test::kLoopback) + ":" + silent_->PortText());
                Click(window, kTestX, kTestY);
                failure = "no progress window of the test mail";
                return WaitForWindow("Test Mail Settings", false, window);
            case Showing::TreeMenu:
                // Below the tasks, in the tree's empty part.
                failure = "no context menu of the tree";
                return OpenMenu(window, 60, window.height / 2);
            case Showing::Run:
                failure = "no Command menu";
                if (!ChooseFromShownMenu('c', 'o')) {
                    return false;
                }
                failure = "no run in progress";
                return WaitForWindow("(Docs) Archiving Files...", false, window);
            default:
                return true;
        }
    }

    // Next of the Restore wizard where the wizard is now (on a busy machine it may still have moved
    // since it showed), then the program's report of what it did.
    bool RestoreNext(const std::string& report, wxTestProcess& program, wxTestScreenWindow& window,
                     std::string& failure) {
        wxTestFindScreenWindow("Velsum Restore Wizard", window);
        Click(window, kNextFromRight, kRestoreNextFromBottom);
        failure = "Next in the Restore wizard: no report \"" + report + "\"";
        return WaitForLine(program, report);
    }

    // File > Preferences, then Next pressed that many times.
    bool OpenPreferencesPage(int nexts, wxTestScreenWindow& window, std::string& failure) {
        failure = "no File menu";
        if (!ChooseFromShownMenu('f', 'p')) {
            return false;
        }
        failure = "no Preferences wizard";
        if (!WaitForWindow("Velsum Preferences Wizard", false, window)) {
            return false;
        }
        // Each click where the wizard is now: on a busy machine it may have moved since it showed.
        for (int page = 0; page < nexts; ++page) {
            wxTestFindScreenWindow("Velsum Preferences Wizard", window);
            Click(window, kNextFromRight, kNextFromBottom);
        }
        wxTestFindScreenWindow("Velsum Preferences Wizard", window);
        return true;
    }

    // The chooser of the folder field at that point of the wizard's page.
    bool OpenChooser(const wxTestScreenWindow& wizard, int x, int y, const std::string& title,
                     std::string& failure) {
        Click(wizard, x, y);
        failure = "no chooser \"" + title + "\"";
        wxTestScreenWindow chooser;
        return WaitForWindow(title, true, chooser);
    }

    // The tray of the case that has one.
    wxTestTrayOwner* tray_ = nullptr;
    // The mail server of the mail test's case.
    std::optional<socket_test::LoopbackServer> silent_;

    // Files whose names say they were being written when the program ended.
    std::vector<std::string> HalfMadeFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Root())) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }
};

TEST_P(EndOfSessionProgram, EachKindOfWindowEndsWithinSecondsWithoutAQuestionOrACrash) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    Prepare(c.open);
    const std::string profile = Read(".config/Velsum/Velsum.cf");
    std::vector<std::string> environment = Environment();
    if (c.open == Showing::AdminBox) {
        // Where pkexec is not installed.
        environment.push_back("PATH=" + home_.Path("tmp"));
    }
    if (c.open == Showing::RestoreLoading) {
        environment.push_back(std::string("VELSUM_TEST_STOP=") + kLoadingReport);
    }
    std::optional<wxTestTrayOwner> tray;
    tray_ = nullptr;
    if (c.open == Showing::TrayMenu) {
        tray.emplace(true);
        tray_ = &*tray;
    }
    std::optional<wxTestProcess> first;
    if (c.open == Showing::SecondInstance) {
        first.emplace(kProgram, std::vector<std::string>{}, Environment(), STDERR_FILENO);
        wxTestScreenWindow window;
        ASSERT_TRUE(WaitForWindow("Velsum", true, window)) << "no first instance";
    }
    std::vector<std::string> arguments = c.arguments;
    if (c.open == Showing::OpenBox) {
        arguments.back() = home_.Path(arguments.back());
    }
    wxTestProcess program(kProgram, arguments, environment, STDERR_FILENO);
    std::string failure;
    ASSERT_TRUE(OpenWindow(c.open, program, failure)) << failure;
    ASSERT_TRUE(program.IsRunning());

    // A second signal once the program took the first: it comes while the first one's end goes on.
    // A program stopped in its work takes the first there.
    ASSERT_TRUE(program.SignalTaken(c.signal)) << "the program did not take the signal";
    program.Signal(c.signal);
    const std::optional<int> status = program.EndedWithin(std::chrono::milliseconds(4700));
    if (first.has_value()) {
        first->Signal(SIGTERM);
        EXPECT_EQ(first->Wait(), 0) << "the first instance";
    }
    if (!status.has_value()) {
        ADD_FAILURE() << "still running five seconds after the end of the session";
        return;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exitCode) << StatusText(*status);

    // The old profile, or a whole new one; the window's size was stored as at every close.
    // Without a main window nothing is written (the first instance writes its own).
    const std::string after = Read(".config/Velsum/Velsum.cf");
    if (BeforeMainWindow(c.open) && !first.has_value()) {
        EXPECT_EQ(after, profile);
    } else if (after != profile) {
        EXPECT_EQ(after.rfind("FileVersion=2.1\n\n[ArchiveProfile]\n", 0), 0u) << after;
        for (const char* task : {"Name=\"Daily\"", "Name=\"Hourly\"", "Name=\"Mail\""}) {
            EXPECT_NE(after.find(task), std::string::npos) << after;
        }
    }
    EXPECT_NE(Read(".config/Velsum/Velsum.ini").find("MainFormWidth="), std::string::npos);
    EXPECT_EQ(HalfMadeFiles(), std::vector<std::string>{});
    if (c.open == Showing::Run) {
        // Cut short, not run to its end.
        EXPECT_NE(Log().find("run "), std::string::npos) << Log();
        EXPECT_EQ(Log().find("(Docs) rule execution successful"), std::string::npos) << Log();
    }
}

const Case kKinds[] = {
    {"main window", Showing::MainWindow},
    {"first Quick Start", Showing::QuickStart},
    {"start-up box", Showing::StartUpBox},
    {"close question", Showing::CloseQuestion},
    {"Restore wizard", Showing::RestoreWizard},
    {"Restore wizard loading many dates", Showing::RestoreLoading},
    {"run in progress", Showing::Run},
    {"Quick Start's folder chooser", Showing::QuickStartChooser},
    {"Restore wizard's folder chooser", Showing::RestoreChooser},
    {"Preferences' folder chooser", Showing::PreferencesChooser},
    {"mail test waiting for a silent server", Showing::MailTest},
    {"context menu of the tree", Showing::TreeMenu},
    {"menu of the tray icon", Showing::TrayMenu},
    {"damaged profile question", Showing::DamagedProfile, SIGTERM, {}, VelsumExitFailure},
    {"another instance running", Showing::SecondInstance, SIGHUP},
    {"usage", Showing::UsageBox, SIGHUP, {"--bogus"}, VelsumExitUsage},
    {"no pkexec", Showing::AdminBox, SIGTERM, {"--admin"}, VelsumExitFailure},
    {"nothing to open", Showing::OpenBox, SIGHUP, {"--open", "source/"}, VelsumExitFailure},
    {"main window, Ctrl+C", Showing::MainWindow, SIGINT},
    {"run in progress, Ctrl+C", Showing::Run, SIGINT},
};

// The case's words as a test name: "main window, Ctrl+C" gives MainWindowCtrlC.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p)) != 0) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else if (*p != '\'') {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, EndOfSessionProgram, ::testing::ValuesIn(kKinds), CaseName);

}  // namespace
