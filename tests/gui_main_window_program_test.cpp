// The program Velsum as a process over a small profile in a fresh home folder, its boxes
// answered at once (VELSUM_TEST_REPORT): start minimised into the tray, the tray's states from
// the log, a due task after the start delay, a second start bringing the window back, and the
// close at the end of the session with the schedule running.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <wx/uiaction.h>

#include "ArchiveRuleGroup.h"
#include "gui_main_window_fixture.h"
#include "gui_test_window_manager.h"
#include "ui_test_process.h"

namespace {

const std::string kProgram = VELSUM_PROGRAM;
// A window's state as the window manager keeps it (WM_STATE).
constexpr int kNormalState = 1;
constexpr int kIconicState = 3;
// How far a window opened over the middle of another may lie off it: the decorations of the two
// frames differ by a few pixels.
constexpr int kCentreTolerance = 2;

// Occurrences of the piece in the text.
size_t Count(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

class MainWindowProgram : public MainWindowFixture {
protected:
    // The boxes answered at once and reported (VELSUM_TEST_REPORT), or shown and waiting for
    // the user.
    std::vector<std::string> Environment(bool report = true) const {
        return {"HOME=" + home_.Root(), "XDG_CONFIG_HOME=", "TMPDIR=" + home_.Path("tmp"),
                "FW_SERVICE_ROOT=" + home_.Path("services"),
                std::string("VELSUM_TEST_REPORT=") + (report ? "1" : "")};
    }

    // Reads lines until one equals the line; false when the program ended or went silent first.
    static bool WaitForLine(wxTestProcess& program, const std::string& line, std::vector<std::string>& seen) {
        while (std::optional<std::string> next = program.ReadLine()) {
            seen.push_back(*next);
            if (*next == line) {
                return true;
            }
        }
        return false;
    }

    // Looks every tenth of a second, without running this process's events (the tray owner's),
    // until the condition holds or the time is up; whether it holds. The default time is what a
    // step of the window manager or the program takes at most even on a busy machine.
    static bool WaitUntil(const std::function<bool()>& condition,
                          std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text;
    }

    // Ends the program as the session does; every line it wrote, before and now, is one of its own
    // reports: no toolkit warning among them.
    static void EndWithoutToolkitWarnings(wxTestProcess& program, std::vector<std::string>& seen) {
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(), 0);
        const std::vector<std::string> rest = program.ReadRest();
        seen.insert(seen.end(), rest.begin(), rest.end());
        for (const std::string& line : seen) {
            EXPECT_TRUE(line == "ready" || line.rfind("box|", 0) == 0) << line;
        }
    }

    // The shown window of that title once it kept its place and size for a second; false when it
    // did not show within ten seconds, or did not settle within half a minute.
    static bool WaitForSettledWindow(const std::string& title, wxTestScreenWindow& window) {
        wxTestScreenWindow settled;
        if (!wxTestWaitForScreenWindow(title, settled, 10000)) {
            return false;
        }
        auto since = std::chrono::steady_clock::now();
        const bool kept = WaitUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            if (!wxTestFindScreenWindow(title, window)) {
                since = now;
                return false;
            }
            const bool same = window.x == settled.x && window.y == settled.y &&
                              window.width == settled.width && window.height == settled.height;
            // The newest look: what else it tells (its minimum, the keyboard) may still change.
            settled = window;
            if (!same) {
                since = now;
            }
            return now - since >= std::chrono::seconds(1);
        });
        window = settled;
        return kept;
    }

    // The program reported "ready" and its window shows, settled and with the keyboard.
    static void WaitUntilShown(wxTestProcess& program, std::vector<std::string>& seen,
                               wxTestScreenWindow& window) {
        ASSERT_TRUE(WaitForLine(program, "ready", seen)) << Joined(seen);
        ASSERT_TRUE(WaitForSettledWindow("Velsum", window));
        ASSERT_TRUE(window.active);
    }

    // Waits (at most half a minute) until no window of that title shows.
    static bool WaitUntilGone(const std::string& title) {
        wxTestScreenWindow window;
        return WaitUntil([&] { return !wxTestFindScreenWindow(title, window); });
    }

    // A command of the window's menu by its mnemonics, as a person types them: the item's once
    // the menu shows (on a busy machine it may take seconds).
    static void ChooseFromMenu(char menu, char item) {
        wxUIActionSimulator keys;
        keys.Char(menu, wxMOD_ALT);
        wxTestScreenWindow popup;
        EXPECT_TRUE(wxTestWaitForScreenPopup(popup, 20000)) << "no menu '" << menu << "'";
        keys.Char(item);
    }

    // The number a line "name=\"number\"" of the preferences gives; -1 without one.
    int StoredNumber(const std::string& name) const {
        const std::string preferences = Read(".config/Velsum/Velsum.ini");
        const size_t at = preferences.find(name + "=\"");
        return at == std::string::npos ? -1 : std::atoi(preferences.c_str() + at + name.size() + 2);
    }

    // Sets the preference line name="value", in place of the one there.
    void SetPreference(const std::string& name, const std::string& value) {
        std::string preferences = Read(".config/Velsum/Velsum.ini");
        const std::string line = name + "=\"" + value + "\"";
        const size_t at = preferences.find(name + "=\"");
        if (at == std::string::npos) {
            preferences += "\n" + line + "\n";
        } else {
            preferences.replace(at, preferences.find('\n', at) - at, line);
        }
        home_.WriteFile(".config/Velsum/Velsum.ini", preferences);
    }

    // Brings the window of a start minimised back as a person does: from the task bar where no
    // tray exists, else by a second start (whose box is answered at once). From the task bar once
    // the window manager has minimised the window and, where the program reports (seen given),
    // once the program has seen that too: until then a tick of its own may ask to minimise it
    // again after the click. False when that could not be done.
    bool BringBack(wxTestProcess& program, bool tray, std::vector<std::string>* seen = nullptr) const {
        if (tray) {
            wxTestProcess second(kProgram, {}, Environment(), STDERR_FILENO);
            return second.Wait() == 0;
        }
        if (seen != nullptr && !WaitForLine(program, "minimised", *seen)) {
            return false;
        }
        return WaitUntil([&program] { return wxTestWindowState("Velsum", program.Pid()) == kIconicState; }) &&
               wxTestActivateFromTaskbar("Velsum", program.Pid());
    }

    // A profile with a due task, and tips at start-up.
    void WriteProfileWithTips() {
        home_.MakeDirectory("tmp");
        WriteProfile(false, true);
        SetPreference("TipIndex", "0");
        home_.WriteFile("source/report.txt", "the quarterly report");
    }

    // Started minimised with tips at start-up, the schedule starts at once and runs what is due
    // while no tip shows (its box would wait for the user).
    void ExpectTheScheduleToRunBeforeTheTip(bool tray) {
        WriteProfileWithTips();
        wxTestWindowManager manager;
        ASSERT_TRUE(manager.IsRunning());
        std::optional<wxTestTrayOwner> owner;
        if (tray) {
            owner.emplace(true);
        }
        // Boxes shown as for the user: the tip waits for a click.
        wxTestProcess program(kProgram, {}, Environment(false), STDERR_FILENO);
        ASSERT_TRUE(WaitForLog("Rule status check done.\n", std::chrono::seconds(10))) << Log();
        wxTestScreenWindow tip;
        EXPECT_FALSE(wxTestFindScreenWindow("Tip of the Day", tip));
        // After the start delay, without a click.
        ASSERT_TRUE(WaitForLog("(Docs) rule execution successful", std::chrono::seconds(60))) << Log();
        EXPECT_FALSE(wxTestFindScreenWindow("Tip of the Day", tip));
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(), 0);
    }

    // Started minimised with tips at start-up, the tip shows once the window is back.
    void ExpectTheTipOnceTheWindowIsBack(bool tray) {
        WriteProfileWithTips();
        wxTestWindowManager manager;
        ASSERT_TRUE(manager.IsRunning());
        std::optional<wxTestTrayOwner> owner;
        if (tray) {
            owner.emplace(true);
        }
        // Boxes shown as for the user: the tip waits for a click.
        wxTestProcess program(kProgram, {}, Environment(false), STDERR_FILENO);
        ASSERT_TRUE(WaitForLog("Rule status check done.\n", std::chrono::seconds(10))) << Log();
        wxTestScreenWindow tip;
        EXPECT_FALSE(wxTestFindScreenWindow("Tip of the Day", tip));
        ASSERT_TRUE(BringBack(program, tray));
        ASSERT_TRUE(wxTestWaitForScreenWindow("Tip of the Day", tip, 10000));
        wxTestSaveScreenArea(wxRect(0, 0, tip.screenWidth, tip.screenHeight),
                             tray ? "tip_after_the_tray" : "tip_after_the_task_bar");
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(), 0);
    }

    bool WaitForLog(const std::string& text, std::chrono::seconds limit) const {
        return WaitUntil([&] { return Log().find(text) != std::string::npos; }, limit);
    }
};

TEST_F(MainWindowProgram, StartedMinimisedItGoesToTheTrayAndASecondStartBringsItBack) {
    home_.MakeDirectory("tmp");
    WriteProfile(true, true);
    wxTestTrayOwner tray;
    wxTestProcess first(kProgram, {}, Environment(), STDERR_FILENO);
    std::vector<std::string> seen;
    // Installed with the running picture, then idle at a tick: the log's last line is the start.
    ASSERT_TRUE(WaitForLine(first, "tray|running", seen)) << Joined(seen);
    ASSERT_TRUE(WaitForLine(first, "tray|idle", seen)) << Joined(seen);
    EXPECT_NE(Log().find(" starting\n"), std::string::npos);
    EXPECT_NE(Log().find("Rule status check done.\n"), std::string::npos);

    wxTestProcess second(kProgram, {}, Environment(), STDERR_FILENO);
    EXPECT_EQ(second.Wait(), 0);
    ASSERT_TRUE(WaitForLine(first, "raised", seen)) << Joined(seen);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "tray|removed"), seen.end()) << Joined(seen);
    const std::string log = Log();
    EXPECT_EQ(log.rfind(" stopping\n"), log.size() - std::string(" stopping\n").size()) << log;

    // The end of the session closes the window; with tasks and nothing left to run them it still
    // asks nothing.
    const std::string profile = Read(".config/Velsum/Velsum.cf");
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    const std::vector<std::string> rest = first.ReadRest();
    EXPECT_TRUE(rest.empty()) << Joined(rest);
    const std::string preferences = Read(".config/Velsum/Velsum.ini");
    EXPECT_NE(preferences.find("StartMinimized=\"true\""), std::string::npos) << preferences;
    EXPECT_NE(preferences.find("MainFormWidth="), std::string::npos) << preferences;
    // The archives' settings are untouched by a start and a close.
    EXPECT_NE(Read(".config/Velsum/Velsum.cf").find("Name=\"Photos\""), std::string::npos);
    EXPECT_FALSE(home_.Exists("backup/Daily/Docs/Velsum.rule~"));
    (void)profile;
}

TEST_F(MainWindowProgram, WithoutATrayTheWindowStaysMinimisedAndTheScheduleRuns) {
    home_.MakeDirectory("tmp");
    WriteProfile(true, true);
    wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
    std::vector<std::string> seen;
    ASSERT_TRUE(WaitForLine(program, "tray|minimised", seen)) << Joined(seen);
    EXPECT_TRUE(WaitForLog("Rule status check done.\n", std::chrono::seconds(10))) << Log();
    // A close while the schedule runs asks nothing and stops it.
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.ReadRest(), std::vector<std::string>{"ready"});
    const std::string log = Log();
    EXPECT_EQ(log.rfind(" stopping\n"), log.size() - std::string(" stopping\n").size()) << log;
}

TEST_F(MainWindowProgram, ADueTaskRunsInTheTrayOnlyAfterTheStartDelay) {
    home_.MakeDirectory("tmp");
    WriteProfile(true, true);
    home_.WriteFile("source/report.txt", "the quarterly report");
    wxTestTrayOwner tray;
    wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
    std::vector<std::string> seen;
    ASSERT_TRUE(WaitForLine(program, "tray|idle", seen)) << Joined(seen);
    // Every archive is due (never run by this schedule), yet nothing runs within the delay.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(Log().find("rule execution"), std::string::npos) << Log();
    ASSERT_TRUE(WaitForLog("(Mail) rule execution successful", std::chrono::seconds(60))) << Log();
    EXPECT_NE(Log().find("(Docs) rule execution successful"), std::string::npos) << Log();
    // The icon is idle again after the runs.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    std::vector<std::string> rest = program.ReadRest();
    seen.insert(seen.end(), rest.begin(), rest.end());
    ASSERT_FALSE(seen.empty());
    const auto lastTray = std::find_if(seen.rbegin(), seen.rend(),
                                       [](const std::string& line) { return line.rfind("tray|", 0) == 0; });
    ASSERT_NE(lastTray, seen.rend());
    EXPECT_EQ(*lastTray, "tray|idle") << Joined(seen);
    // The versions and the archives' settings are there.
    EXPECT_NE(home_.List("backup/Daily/Docs").find("report.txt_"), std::string::npos)
        << home_.List("backup/Daily/Docs");
    EXPECT_NE(Read("backup/Daily/Docs/Velsum.rule").find("Status=\"Success\""), std::string::npos);
}

// The first archive opens at start: its damaged rule file is named in the error, Cancel ends the
// program with 1, and the profile keeps the entry's name.
TEST_F(MainWindowProgram, ADamagedRuleFileIsNamedAndCancelEndsWithOne) {
    home_.MakeDirectory("tmp");
    const std::string ruleFile = "backup/Daily/Docs/Velsum.rule";
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {
        {"empty", ": no settings in the file"},
        {"garbage", ": parse operation failed"},
        {"a folder", ": read operation failed (Is a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile(false);
        std::filesystem::remove(home_.Path(ruleFile));
        if (std::string(c.name) == "a folder") {
            home_.MakeDirectory(ruleFile);
        } else {
            home_.WriteFile(ruleFile, std::string(c.name) == "empty" ? "" : "\x01\x02 garbage\n");
        }
        std::vector<std::string> environment = Environment();
        environment.push_back("VELSUM_TEST_ANSWER=cancel");
        wxTestProcess program(kProgram, {}, environment, STDERR_FILENO);
        const std::vector<std::string> lines = program.ReadRest();
        EXPECT_EQ(program.Wait(), 1);
        ASSERT_FALSE(lines.empty());
        const std::string& box = lines.back();
        EXPECT_EQ(box.rfind("box|Velsum|An unexpected error has occurred", 0), 0u) << Joined(lines);
        EXPECT_NE(box.find(home_.Path(ruleFile) + c.reason), std::string::npos) << box;
        EXPECT_NE(Read(".config/Velsum/Velsum.cf").find("Name=\"Docs\""), std::string::npos);
        std::filesystem::remove_all(home_.Path(ruleFile));
    }
}

// GTK's message box under the fixed theme: its buttons share the bottom row in equal parts, in
// the order the toolkit adds them (Cancel, then OK).
wxPoint BoxButton(const wxTestScreenWindow& box, int index, int count) {
    constexpr int RowMiddle = 20;
    return wxPoint(box.x + box.width * (2 * index + 1) / (2 * count), box.y + box.height - RowMiddle);
}

void ClickAt(const wxPoint& point) {
    wxUIActionSimulator mouse;
    mouse.MouseMove(point);
    mouse.MouseClick();
}

// The question a start asks before its main window, on the screen with the keyboard: a box, and
// no main window behind it yet. False when none came.
bool WaitForQuestion(wxTestScreenWindow& box) {
    if (!wxTestWaitForScreenWindow("Velsum", box, 20000, true)) {
        return false;
    }
    EXPECT_LT(box.width, 700);
    return true;
}

// An empty settings file at start: the question naming it shows once, before the main window,
// and answers to the user's click under a window manager. Cancel ends with 1 and changes
// neither file; OK goes on with defaults, and the window lives on after Quick Start closed.
TEST_F(MainWindowProgram, AnEmptySettingsFileIsAskedAboutOnceBeforeTheWindow) {
    home_.MakeDirectory("tmp");
    for (const char* file : {"Velsum.cf", "Velsum.ini"}) {
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(std::string(file) + (ok ? ", OK" : ", Cancel"));
            // No task, so that OK leads to Quick Start.
            home_.WriteFile(".config/Velsum/Velsum.cf",
                            "FileVersion=2.1\n\n[ArchiveProfile]\n\n"
                            "CheckForUpdates=\"false\"\n");
            home_.WriteFile(".config/Velsum/Velsum.ini",
                            "FileVersion=2.1\n\n[ArchivePreferences]\n\n"
                            "TipIndex=\"-1\"\n");
            home_.WriteFile(std::string(".config/Velsum/") + file, "");
            const std::string profile = Read(".config/Velsum/Velsum.cf");
            const std::string preferences = Read(".config/Velsum/Velsum.ini");
            const std::string folder = home_.List(".config/Velsum");

            wxTestWindowManager manager;
            ASSERT_TRUE(manager.IsRunning());
            wxTestProcess program(kProgram, {}, Environment(false), STDERR_FILENO);
            wxTestScreenWindow box;
            ASSERT_TRUE(WaitForQuestion(box));
            EXPECT_TRUE(box.onTop);
            ClickAt(BoxButton(box, ok ? 1 : 0, 2));
            if (!ok) {
                EXPECT_EQ(program.Wait(), 1);
                EXPECT_EQ(Read(".config/Velsum/Velsum.cf"), profile);
                EXPECT_EQ(Read(".config/Velsum/Velsum.ini"), preferences);
                EXPECT_EQ(home_.List(".config/Velsum"), folder);
                continue;
            }
            wxTestScreenWindow wizard;
            // Quick Start comes to the front over the main window, with the keyboard, and stays
            // there when the main window is clicked.
            EXPECT_TRUE(wxTestWaitForScreenWindow("Velsum Quick Start Wizard", wizard, 20000, true))
                << "Quick Start did not get the keyboard";
            ASSERT_TRUE(wxTestFindScreenWindow("Velsum Quick Start Wizard", wizard));
            EXPECT_TRUE(wizard.onTop);
            wxTestScreenWindow main;
            ASSERT_TRUE(wxTestFindScreenWindow("Velsum", main));
            EXPECT_GT(main.width, wizard.width);
            ClickAt(wxPoint(main.x + 8, main.y + main.height / 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_TRUE(wxTestFindScreenWindow("Velsum Quick Start Wizard", wizard));
            EXPECT_TRUE(wizard.onTop);
            wxUIActionSimulator keyboard;
            keyboard.Char(WXK_ESCAPE);
            // The window goes on once the wizard is gone.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (wxTestFindScreenWindow("Velsum Quick Start Wizard", wizard) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ASSERT_TRUE(program.IsRunning());
            wxTestScreenWindow window;
            ASSERT_TRUE(wxTestFindScreenWindow("Velsum", window));
            EXPECT_GE(window.width, 700);
            program.Signal(SIGTERM);
            EXPECT_EQ(program.Wait(), 0);
            // Nothing the toolkit complained about.
            EXPECT_EQ(program.ReadRest(), std::vector<std::string>{});
            // The damaged file was started over.
            EXPECT_NE(Read(std::string(".config/Velsum/") + file), "");
        }
    }
}

// A damaged profile without a "~" copy (hand-edited without its version line or with an archive
// outside its task, garbage, empty): the question says where the file is kept, and OK, clicked
// under a window manager, keeps its bytes beside it before the program starts over with the
// default profile (Quick Start shows).
TEST_F(MainWindowProgram, ADamagedProfileWithoutACopyIsKeptWhenTheUserStartsOver) {
    home_.MakeDirectory("tmp");
    const struct {
        const char* name;
        std::string damaged;
        std::string reason;
    } cases[] = {
        {"hand-edited without its version line",
         "[ArchiveProfile]\n\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Mine\"\n",
         "parse operation failed (the FileVersion line is missing)"},
        {"garbage",
         "\x7f"
         "ELF\x02\x01\x01 garbage\n",
         "parse operation failed (the FileVersion line is missing)"},
        {"empty", "", "no settings in the file"},
        // Its section's path leaves out the profile: read as an archive of no task, which the next
        // save would have dropped.
        {"hand-written with an archive outside its task",
         "FileVersion=2.1\n\n[ArchiveProfile]\n\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\n"
         "Name=\"Daily\"\n\n[ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy]\n\nName=\"Docs\"\n"
         "TargetDirectory=\"/srv/backup/Docs/\"\n",
         "the section at line 9 holds an archive outside every task"},
    };
    const std::string profile = home_.Path(".config/Velsum/Velsum.cf");
    const auto prepare = [this](const std::string& damaged) {
        std::filesystem::remove_all(home_.Path(".config/Velsum"));
        home_.MakeDirectory(".config/Velsum");
        home_.WriteFile(".config/Velsum/Velsum.ini",
                        "FileVersion=2.1\n\n[ArchivePreferences]\n\nTipIndex=\"-1\"\n");
        home_.WriteFile(".config/Velsum/Velsum.cf", damaged);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The question as the program asks it, answered Cancel at once: nothing changes.
        prepare(c.damaged);
        {
            std::vector<std::string> environment = Environment();
            environment.push_back("VELSUM_TEST_ANSWER=cancel");
            wxTestProcess program(kProgram, {}, environment, STDERR_FILENO);
            const std::vector<std::string> seen = program.ReadRest();
            EXPECT_EQ(program.Wait(), 1);
            ASSERT_EQ(seen.size(), 1u) << Joined(seen);
            const std::string& line = seen.front();
            EXPECT_EQ(line.rfind("box|Velsum|The profile cannot be used:\\n", 0), 0u) << line;
            EXPECT_NE(line.find(profile + ": " + c.reason), std::string::npos) << line;
            const std::string question =
                "\\n\\nPress 'OK' to start over with the default profile (" + profile + " is kept as " +
                profile + ".damaged), or 'Cancel' to exit and change no file.|" +
                wxString::Format("%lx", static_cast<long>(wxOK | wxCANCEL | wxICON_WARNING)).ToStdString();
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), question.size())), question) << line;
            EXPECT_EQ(home_.List(".config/Velsum"), "Velsum.cf,Velsum.ini");
            EXPECT_EQ(Read(".config/Velsum/Velsum.cf"), c.damaged);
        }

        // The box on the screen, OK clicked.
        prepare(c.damaged);
        wxTestWindowManager manager;
        ASSERT_TRUE(manager.IsRunning());
        wxTestProcess program(kProgram, {}, Environment(false), STDERR_FILENO);
        wxTestScreenWindow box;
        ASSERT_TRUE(WaitForQuestion(box));
        ClickAt(BoxButton(box, 1, 2));
        wxTestScreenWindow wizard;
        ASSERT_TRUE(wxTestWaitForScreenWindow("Velsum Quick Start Wizard", wizard, 20000));
        EXPECT_EQ(home_.List(".config/Velsum").find("Velsum.cf~"), std::string::npos);
        EXPECT_EQ(Read(".config/Velsum/Velsum.cf.damaged"), c.damaged);
        EXPECT_TRUE(home_.Exists(".config/Velsum/Velsum.cf"));
        EXPECT_NE(Read(".config/Velsum/Velsum.cf"), c.damaged);
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(), 0);
        EXPECT_EQ(Read(".config/Velsum/Velsum.cf.damaged"), c.damaged);
    }
}

TEST_F(MainWindowProgram, FromTheBuildTreeItStartsWithoutToolkitWarningsAndFindsItsTipsAndService) {
    // The build puts what an install puts beside the programs beside Velsum as well.
    const std::string folder = kProgram.substr(0, kProgram.rfind('/') + 1);
    for (const char* file : {"Velsum.htb", "Velsum.tip", "VelsumService"}) {
        EXPECT_EQ(::access((folder + file).c_str(), R_OK), 0) << file;
    }
    EXPECT_EQ(::access((folder + "VelsumService").c_str(), X_OK), 0);

    // A first start of the window (no size stored) with tips at start-up.
    home_.MakeDirectory("tmp");
    WriteProfile();
    std::string preferences = Read(".config/Velsum/Velsum.ini");
    preferences.replace(preferences.find("TipIndex=\"-1\""), 13, "TipIndex=\"0\"");
    for (const char* line : {"MainFormHeight=\"600\"\n", "MainFormWidth=\"900\"\n"}) {
        preferences.erase(preferences.find(line), std::string(line).size());
    }
    home_.WriteFile(".config/Velsum/Velsum.ini", preferences);
    wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
    std::vector<std::string> seen;
    ASSERT_TRUE(WaitForLine(program, "ready", seen)) << Joined(seen);
    // Layout and painting of the first moments.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    const std::vector<std::string> rest = program.ReadRest();
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen.front(), "dialog|Tip of the Day") << Joined(seen);
    // Every line is one of the program's own reports: no toolkit warning among them.
    for (const std::string& line : seen) {
        EXPECT_TRUE(line == "ready" || line.rfind("dialog|", 0) == 0 || line.rfind("box|", 0) == 0) << line;
    }
}

// A first start under a window manager (no size stored): no toolkit warning, and the width kept
// at the end is the width the next start shows and keeps again, not wider by the decorations.
// (The height also follows GTK's measure of the styled pages, which may vary by a few pixels.)
TEST_F(MainWindowProgram, UnderAWindowManagerItStartsWithoutToolkitWarningsAndKeepsItsSize) {
    home_.MakeDirectory("tmp");
    WriteProfile();
    std::string preferences = Read(".config/Velsum/Velsum.ini");
    for (const char* line : {"MainFormHeight=\"600\"\n", "MainFormWidth=\"900\"\n"}) {
        preferences.erase(preferences.find(line), std::string(line).size());
    }
    home_.WriteFile(".config/Velsum/Velsum.ini", preferences);
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    std::string kept[2];
    for (std::string& size : kept) {
        wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
        std::vector<std::string> seen;
        wxTestScreenWindow window;
        ASSERT_NO_FATAL_FAILURE(WaitUntilShown(program, seen, window));
        EndWithoutToolkitWarnings(program, seen);
        const std::string after = Read(".config/Velsum/Velsum.ini");
        const size_t width = after.find("MainFormWidth=");
        ASSERT_NE(width, std::string::npos) << after;
        size = after.substr(width, after.find('\n', width) - width);
    }
    EXPECT_EQ(kept[0], kept[1]);
}

// Start Schedule minimises the window on a desktop without a tray and hides it into a tray where
// one exists. Each way back shows it where it was, at its size and with its minimum, within the
// screen, and Exit (Ctrl+Q) keeps a size that fits the screen.
TEST_F(MainWindowProgram, EveryWayBackFromTheScheduleShowsTheWindowAsItWas) {
    home_.MakeDirectory("tmp");
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    enum class Way { SecondStart, Taskbar, TrayIcon };
    const struct {
        const char* name;
        bool tray;
        Way way;
    } cases[] = {{"no tray, a second start", false, Way::SecondStart},
                 {"no tray, the task bar", false, Way::Taskbar},
                 {"a tray, a second start", true, Way::SecondStart},
                 {"a tray, a click on its icon", true, Way::TrayIcon}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile(false);
        std::optional<wxTestTrayOwner> tray;
        if (c.tray) {
            tray.emplace(true);
        }
        wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
        std::vector<std::string> seen;
        wxTestScreenWindow before;
        ASSERT_NO_FATAL_FAILURE(WaitUntilShown(program, seen, before));

        ChooseFromMenu('c', 's');
        ASSERT_TRUE(WaitForLine(program, c.tray ? "tray|running" : "tray|minimised", seen)) << Joined(seen);
        ASSERT_TRUE(WaitUntilGone("Velsum"));
        switch (c.way) {
            case Way::SecondStart: {
                wxTestProcess second(kProgram, {}, Environment(), STDERR_FILENO);
                EXPECT_EQ(second.Wait(), 0);
                break;
            }
            case Way::Taskbar:
                ASSERT_TRUE(BringBack(program, false, &seen)) << Joined(seen);
                break;
            case Way::TrayIcon: {
                int x = 0;
                int y = 0;
                ASSERT_TRUE(tray->WaitForIcon(x, y));
                wxUIActionSimulator mouse;
                mouse.MouseMove(x, y);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                mouse.MouseClick();
                break;
            }
        }
        // Stop Schedule (what the tray icon's click gives) says nothing: the window is back.
        ASSERT_TRUE(WaitForLine(program, c.way == Way::TrayIcon ? "tray|removed" : "schedule|stopped", seen))
            << Joined(seen);
        wxTestScreenWindow after;
        ASSERT_TRUE(WaitForSettledWindow("Velsum", after));
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.height, before.height);
        EXPECT_EQ(after.minWidth, before.minWidth) << Joined(seen);
        EXPECT_EQ(after.minHeight, before.minHeight) << Joined(seen);
        EXPECT_LE(after.x + after.width, after.screenWidth);
        EXPECT_LE(after.y + after.height, after.screenHeight);
        wxTestSaveScreenArea(
            wxRect(0, 0, after.screenWidth, after.screenHeight),
            std::string("back_from_the_schedule_") + (c.way == Way::Taskbar ? "taskbar_" : "") +
                (c.way == Way::TrayIcon ? "tray_icon_" : "") + (c.tray ? "tray" : "no_tray"));

        ASSERT_TRUE(after.active);
        wxUIActionSimulator().Char('q', wxMOD_CONTROL);
        EXPECT_EQ(program.Wait(), 0);
        EXPECT_GT(StoredNumber("MainFormWidth"), 0);
        EXPECT_LE(StoredNumber("MainFormWidth"), after.screenWidth);
        EXPECT_LE(StoredNumber("MainFormHeight"), after.screenHeight);
    }
}

// Start Minimized on a desktop without a tray, as Start Schedule there: the window opens
// minimised while the schedule runs, and what a person types then (a new name, Ctrl+S) changes
// no settings. Brought back from the task bar it stops the schedule and shows within the screen.
TEST_F(MainWindowProgram, StartedMinimisedWithoutATrayTheWindowIsMinimisedAndKeysChangeNothing) {
    home_.MakeDirectory("tmp");
    WriteProfile(false, true);
    const std::string rule = Read("backup/Daily/Docs/Velsum.rule");
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
    std::vector<std::string> seen;
    ASSERT_TRUE(WaitForLine(program, "ready", seen)) << Joined(seen);
    ASSERT_TRUE(WaitForLog("Rule status check done.\n", std::chrono::seconds(10))) << Log();
    // As the start refreshed the archives' status.
    const std::string profile = Read(".config/Velsum/Velsum.cf");
    // The window manager has the window, and keeps it minimised.
    ASSERT_TRUE(WaitForLine(program, "minimised", seen)) << Joined(seen);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(wxTestWindowState("Velsum", program.Pid()), kIconicState);
    wxTestScreenWindow window;
    EXPECT_FALSE(wxTestFindScreenWindow("Velsum", window));
    wxTestSaveScreenArea(wxRect(wxPoint(0, 0), wxGetDisplaySize()), "started_minimised_without_a_tray");

    wxUIActionSimulator keys;
    keys.Text("Renamed");
    keys.Char(WXK_TAB);
    keys.Char('s', wxMOD_CONTROL);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Read("backup/Daily/Docs/Velsum.rule"), rule);
    EXPECT_EQ(Read(".config/Velsum/Velsum.cf"), profile);
    EXPECT_EQ(Log().find(" stopping\n"), std::string::npos) << Log();

    ASSERT_TRUE(wxTestActivateFromTaskbar("Velsum", program.Pid()));
    ASSERT_TRUE(WaitForLine(program, "schedule|stopped", seen)) << Joined(seen);
    ASSERT_TRUE(WaitForSettledWindow("Velsum", window));
    EXPECT_EQ(wxTestWindowState("Velsum", program.Pid()), kNormalState);
    EXPECT_LE(window.x + window.width, window.screenWidth);
    EXPECT_LE(window.y + window.height, window.screenHeight);
    wxTestSaveScreenArea(wxRect(0, 0, window.screenWidth, window.screenHeight),
                         "started_minimised_without_a_tray_back");
    const std::string log = Log();
    EXPECT_EQ(log.rfind(" stopping\n"), log.size() - std::string(" stopping\n").size()) << log;
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(Read("backup/Daily/Docs/Velsum.rule"), rule);
}

TEST_F(MainWindowProgram, StartedMinimisedWithoutATrayTheScheduleRunsBeforeTheTip) {
    ExpectTheScheduleToRunBeforeTheTip(false);
}

TEST_F(MainWindowProgram, StartedMinimisedIntoATrayTheScheduleRunsBeforeTheTip) {
    ExpectTheScheduleToRunBeforeTheTip(true);
}

TEST_F(MainWindowProgram, StartedMinimisedWithoutATrayTheTipShowsOnceTheWindowIsBack) {
    ExpectTheTipOnceTheWindowIsBack(false);
}

TEST_F(MainWindowProgram, StartedMinimisedIntoATrayTheTipShowsOnceTheWindowIsBack) {
    ExpectTheTipOnceTheWindowIsBack(true);
}

// A second start while the schedule runs brings the window back, and its box "Another instance
// ... is already running" shows above it with the keyboard: Return closes the box and reaches no
// field of the window. Round after round, as the box and the window coming back raced.
// A size a little above the minimum, kept by a plain start, is the size a start minimised shows
// when it is brought back and keeps at its close, start after start, with a tray and without.
TEST_F(MainWindowProgram, StartedMinimisedTheWindowComesBackAtTheSizeItWasClosedAt) {
    home_.MakeDirectory("tmp");
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "a tray" : "no tray");
        std::optional<wxTestTrayOwner> owner;
        if (tray) {
            owner.emplace(true);
        }
        // A plain start with a stored height below the minimum opens at the minimum.
        WriteProfile(false);
        SetPreference("MainFormWidth", "911");
        SetPreference("MainFormHeight", "300");
        wxTestScreenWindow plain;
        {
            wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
            std::vector<std::string> seen;
            ASSERT_NO_FATAL_FAILURE(WaitUntilShown(program, seen, plain));
            program.Signal(SIGTERM);
            EXPECT_EQ(program.Wait(), 0);
        }
        // Kept as closed (decorations included), between the minimum and what it was grown to.
        const int closedWidth = StoredNumber("MainFormWidth");
        const int closedHeight = StoredNumber("MainFormHeight") + 12;
        SetPreference("MainFormHeight", std::to_string(closedHeight));
        SetPreference("StartMinimized", "true");
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
            std::vector<std::string> seen;
            ASSERT_TRUE(WaitForLine(program, "ready", seen)) << Joined(seen);
            ASSERT_TRUE(WaitForLog("Rule status check done.\n", std::chrono::seconds(10))) << Log();
            ASSERT_TRUE(BringBack(program, tray, &seen)) << Joined(seen);
            ASSERT_TRUE(WaitForLine(program, tray ? "raised" : "schedule|stopped", seen)) << Joined(seen);
            wxTestScreenWindow back;
            ASSERT_TRUE(WaitForSettledWindow("Velsum", back));
            EXPECT_EQ(back.width, plain.width);
            EXPECT_EQ(back.height, plain.height + 12);
            EXPECT_EQ(back.minHeight, plain.minHeight);
            program.Signal(SIGTERM);
            EXPECT_EQ(program.Wait(), 0);
            EXPECT_EQ(StoredNumber("MainFormWidth"), closedWidth);
            EXPECT_EQ(StoredNumber("MainFormHeight"), closedHeight);
        }
    }
}

TEST_F(MainWindowProgram, ASecondStartsBoxShowsAboveTheWindowWithTheKeyboard) {
    home_.MakeDirectory("tmp");
    WriteProfile(false);
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
    std::vector<std::string> seen;
    wxTestScreenWindow window;
    ASSERT_NO_FATAL_FAILURE(WaitUntilShown(program, seen, window));
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ChooseFromMenu('c', 's');
        ASSERT_TRUE(WaitForLine(program, "tray|minimised", seen)) << Joined(seen);
        ASSERT_TRUE(WaitUntilGone("Velsum"));
        // The box shows on the screen, not answered at once.
        wxTestProcess second(kProgram, {}, Environment(false), STDERR_FILENO);
        ASSERT_TRUE(WaitForLine(program, "schedule|stopped", seen)) << Joined(seen);
        wxTestScreenWindow box;
        WaitUntil([&] { return wxTestFindScreenWindow("Velsum", second.Pid(), box); });
        // Settled: the window is back and the window manager has placed both.
        ASSERT_TRUE(WaitForSettledWindow("Velsum", window));
        ASSERT_TRUE(wxTestFindScreenWindow("Velsum", second.Pid(), box));
        EXPECT_TRUE(box.onTop);
        EXPECT_TRUE(box.active);
        if (round == 0) {
            wxTestSaveScreenArea(wxRect(0, 0, box.screenWidth, box.screenHeight), "second_start_box");
        }
        wxUIActionSimulator().Char(WXK_RETURN);
        const std::optional<int> ended = second.EndedWithin(std::chrono::seconds(5));
        ASSERT_TRUE(ended.has_value()) << "Return did not close the box";
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
        // The window has the keyboard again for the next round.
        ASSERT_TRUE(WaitUntil([&] { return wxTestFindScreenWindow("Velsum", window) && window.active; }));
    }
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

// A size kept on a larger screen (or by a window that once grew past this one) opens within the
// screen, and the window can still be made smaller than it.
TEST_F(MainWindowProgram, AStoredSizeLargerThanTheScreenOpensWithinIt) {
    home_.MakeDirectory("tmp");
    WriteProfile(false);
    std::string preferences = Read(".config/Velsum/Velsum.ini");
    for (const char* size : {"MainFormHeight=\"600\"", "MainFormWidth=\"900\""}) {
        const std::string larger = std::string(size).substr(0, std::string(size).find('=')) + "=\"4000\"";
        preferences.replace(preferences.find(size), std::string(size).size(), larger);
    }
    home_.WriteFile(".config/Velsum/Velsum.ini", preferences);
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
    std::vector<std::string> seen;
    wxTestScreenWindow window;
    ASSERT_NO_FATAL_FAILURE(WaitUntilShown(program, seen, window));
    EXPECT_GE(window.x, 0);
    EXPECT_GE(window.y, 0);
    EXPECT_LE(window.x + window.width, window.screenWidth);
    EXPECT_LE(window.y + window.height, window.screenHeight);
    EXPECT_LT(window.minWidth, window.width);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_LE(StoredNumber("MainFormWidth"), window.screenWidth);
    EXPECT_LE(StoredNumber("MainFormHeight"), window.screenHeight);
}

// The Restore wizard opens centred on the main window each time, also right after a run, whose
// progress window the window manager framed and then let go.
TEST_F(MainWindowProgram, TheRestoreWizardOpensCentredOnTheWindowEachTime) {
    home_.MakeDirectory("tmp");
    WriteProfile(false);
    home_.WriteFile("source/report.txt", "the quarterly report");
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    // The wizard shows for real, not answered at once.
    wxTestProcess program(kProgram, {}, Environment(false), STDERR_FILENO);
    wxTestScreenWindow window;
    ASSERT_TRUE(WaitForSettledWindow("Velsum", window));
    ASSERT_TRUE(window.active);
    const std::string title = "Velsum Restore Wizard";
    constexpr int kOpens = 8;
    for (int open = 0; open < kOpens; ++open) {
        SCOPED_TRACE(open);
        if (open > 0) {
            const std::string done = "rule execution successful";
            const size_t runs = Count(Log(), done);
            ChooseFromMenu('c', 'o');
            ASSERT_TRUE(WaitUntil([&] { return Count(Log(), done) > runs; })) << Log();
            ASSERT_TRUE(WaitForSettledWindow("Velsum", window));
        }
        ChooseFromMenu('c', 'r');
        wxTestScreenWindow wizard;
        ASSERT_TRUE(WaitForSettledWindow(title, wizard));
        EXPECT_LE(std::abs(2 * wizard.x + wizard.width - (2 * window.x + window.width)), 2 * kCentreTolerance)
            << "at " << wizard.x << "," << wizard.y << " over " << window.x << "," << window.y;
        EXPECT_LE(std::abs(2 * wizard.y + wizard.height - (2 * window.y + window.height)),
                  2 * kCentreTolerance)
            << "at " << wizard.x << "," << wizard.y << " over " << window.x << "," << window.y;
        if (open == 1) {
            wxTestSaveScreenArea(wxRect(0, 0, wizard.screenWidth, wizard.screenHeight),
                                 "restore_wizard_after_a_run");
        }
        wxUIActionSimulator().Char(WXK_ESCAPE);
        ASSERT_TRUE(WaitUntilGone(title));
    }
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

// Help > Help... (F1) under a window manager: the help frame shows over the middle of the window
// and the toolkit complains of nothing (GTK's lists on the frame's hidden pages once were smaller
// than their scrollbars). It closes with Escape, and in a second run with Ctrl+W, as the desktop's
// other windows do; the main window stays.
TEST_F(MainWindowProgram, TheHelpFrameOpensWithoutToolkitWarningsAndEscapeOrControlWClosesIt) {
    home_.MakeDirectory("tmp");
    WriteProfile();
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    const struct {
        const char* name;
        int key;
        int modifiers;
    } cases[] = {{"Escape", WXK_ESCAPE, wxMOD_NONE}, {"Ctrl+W", 'w', wxMOD_CONTROL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
        std::vector<std::string> seen;
        ASSERT_TRUE(WaitForLine(program, "ready", seen)) << Joined(seen);
        wxTestScreenWindow window;
        // Where the window manager left it, with the keyboard: the help opens over it.
        ASSERT_TRUE(wxTestWaitForScreenWindow("Velsum", window, 10000, true)) << "the window has no keyboard";
        ASSERT_TRUE(WaitForSettledWindow("Velsum", window));
        wxUIActionSimulator keyboard;
        keyboard.Char(WXK_F1);
        wxTestScreenWindow help;
        ASSERT_TRUE(wxTestWaitForScreenWindow("Help: Velsum", help, 10000));
        // Drawn and focused a moment after it appeared.
        ASSERT_TRUE(WaitUntil([&] { return wxTestFindScreenWindow("Help: Velsum", help) && help.active; }));
        // Over the middle of the window, as the wizards open.
        ASSERT_TRUE(WaitForSettledWindow("Help: Velsum", help));
        EXPECT_LE(std::abs(2 * help.x + help.width - (2 * window.x + window.width)), 2 * kCentreTolerance)
            << "at " << help.x << "," << help.y << " over " << window.x << "," << window.y;
        EXPECT_LE(std::abs(2 * help.y + help.height - (2 * window.y + window.height)), 2 * kCentreTolerance)
            << "at " << help.x << "," << help.y << " over " << window.x << "," << window.y;
        if (c.key == WXK_ESCAPE) {
            wxTestSaveScreenArea(wxRect(0, 0, help.screenWidth, help.screenHeight), "help_over_the_window");
        }
        keyboard.Char(c.key, c.modifiers);
        EXPECT_TRUE(WaitUntilGone("Help: Velsum"));
        EXPECT_TRUE(wxTestFindScreenWindow("Velsum", window));
        EndWithoutToolkitWarnings(program, seen);
    }
}

TEST_F(MainWindowProgram, InstalledIntoAPrefixTheProgramsFindTheirFiles) {
    home_.MakeDirectory("tmp");
    const std::string prefix = home_.Path("prefix");
    wxTestProcess install(VELSUM_CMAKE, {"--install", VELSUM_BUILD_DIR, "--prefix", prefix});
    install.ReadRest();
    ASSERT_EQ(install.Wait(), 0);
    for (const char* file :
         {"bin/Velsum", "bin/VelsumService", "share/velsum/Velsum.htb", "share/velsum/Velsum.tip",
          "share/applications/velsum.desktop", "share/icons/hicolor/32x32/apps/velsum.png",
          "share/icons/hicolor/96x96/apps/velsum.png"}) {
        EXPECT_TRUE(home_.Exists(std::string("prefix/") + file)) << file;
    }
    const std::string entry = Read("prefix/share/applications/velsum.desktop");
    EXPECT_NE(entry.find("\nExec=Velsum\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=velsum\n"), std::string::npos) << entry;

    // Tips at start-up: the installed program finds its tip file in the prefix.
    WriteProfile();
    std::string preferences = Read(".config/Velsum/Velsum.ini");
    preferences.replace(preferences.find("TipIndex=\"-1\""), 13, "TipIndex=\"0\"");
    home_.WriteFile(".config/Velsum/Velsum.ini", preferences);
    wxTestProcess program(prefix + "/bin/Velsum", {}, Environment(), STDERR_FILENO);
    std::vector<std::string> seen;
    ASSERT_TRUE(WaitForLine(program, "ready", seen)) << Joined(seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"dialog|Tip of the Day", "ready"}));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    // The tip shown is remembered, and tips stay on at start-up.
    const std::string after = Read(".config/Velsum/Velsum.ini");
    EXPECT_NE(after.find("TipIndex=\""), std::string::npos) << after;
    EXPECT_EQ(after.find("TipIndex=\"0\""), std::string::npos) << after;
    EXPECT_EQ(after.find("TipIndex=\"-"), std::string::npos) << after;
}

}  // namespace
