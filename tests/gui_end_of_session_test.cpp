// The end of the desktop session (SIGTERM, and a second one soon after) while each kind of window
// of the program Velsum is open under a window manager: the program ends within five seconds,
// asks nothing and does not crash; its profile is the old one or a complete new one, and a run
// cut short leaves no half-made file.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include <wx/uiaction.h>

#include "gui_main_window_fixture.h"
#include "gui_test_window_manager.h"
#include "ui_test_process.h"

namespace {

const std::string kProgram = VELSUM_PROGRAM;
constexpr int kMainWindowWidth = 700;

// What is open when the session ends.
enum class Showing { MainWindow, QuickStart, StartUpBox, CloseQuestion, RestoreWizard, Run };

struct Case {
    const char* name;
    Showing open;
};

// "exit 0", "signal 11".
std::string StatusText(int status) {
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// The newest window of that title whose width is on that side of the main window's; false when
// none showed within 20 seconds.
bool WaitForWindow(const std::string& title, bool wide, wxTestScreenWindow& found) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (wxTestFindScreenWindow(title, found) && (found.width >= kMainWindowWidth) == wide) {
            // Stacked, focused and drawn a moment after it appeared.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Keys to the focused window, as the user types them.
void Type(int key, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator keyboard;
    keyboard.Char(key, modifiers);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

class EndOfSessionProgram : public MainWindowFixture {
protected:
    // Every box is shown and waits for the user.
    std::vector<std::string> Environment() const {
        return {"HOME=" + home_.Root(), "XDG_CONFIG_HOME=", "TMPDIR=" + home_.Path("tmp"),
                "FW_SERVICE_ROOT=" + home_.Path("services"), "VELSUM_TEST_REPORT="};
    }

    // The profile of the case, in a home folder without the previous case's files.
    void Prepare(Showing open) {
        std::filesystem::remove_all(home_.Path(".config"));
        std::filesystem::remove_all(home_.Path("backup"));
        std::filesystem::remove_all(home_.Path("source"));
        home_.MakeDirectory(".config/Velsum");
        home_.MakeDirectory("source");
        home_.MakeDirectory("tmp");
        if (open == Showing::QuickStart) {
            // No task: the first start runs Quick Start.
            home_.WriteFile(".config/Velsum/Velsum.cf",
                            "FileVersion=2.1\n\n[ArchiveProfile]\n\nCheckForUpdates=\"false\"\n");
            home_.WriteFile(".config/Velsum/Velsum.ini",
                            "FileVersion=2.1\n\n[ArchivePreferences]\n\nTipIndex=\"-1\"\n");
            return;
        }
        WriteProfile(false);
        if (open == Showing::StartUpBox) {
            // "Unable to access archive directory" at the first idle time.
            std::filesystem::remove_all(home_.Path("backup/Daily/Docs"));
        }
        if (open == Showing::Run) {
            WriteSourceFiles();
            // Compressed: the run takes its time over each file.
            ArchiveRule rule;
            rule.SetName("Docs");
            rule.SetSourceDirectory(home_.Path("source/"));
            rule.SetTargetDirectory(home_.Path("backup/Daily/Docs/"));
            rule.SetSmart(false);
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

    // Brings up what the case has open; false (with the reason) when it did not show.
    bool OpenWindow(Showing open, std::string& failure) {
        wxTestScreenWindow window;
        switch (open) {
            case Showing::QuickStart:
                failure = "no Quick Start";
                return WaitForWindow("Velsum Quick Start Wizard", false, window);
            case Showing::StartUpBox:
                failure = "no start-up box";
                return WaitForWindow("Velsum", false, window);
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
                Type('c', wxMOD_ALT);
                Type('r');
                failure = "no Restore wizard";
                return WaitForWindow("Velsum Restore Wizard", false, window) ||
                       WaitForWindow("Velsum Restore Wizard", true, window);
            case Showing::Run:
                Type('c', wxMOD_ALT);
                Type('o');
                failure = "no run in progress";
                return WaitForWindow("(Docs) Archiving Files...", false, window);
            default:
                return true;
        }
    }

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

TEST_F(EndOfSessionProgram, EachKindOfWindowEndsWithinSecondsWithoutAQuestionOrACrash) {
    const Case cases[] = {
        {"main window", Showing::MainWindow},       {"first Quick Start", Showing::QuickStart},
        {"start-up box", Showing::StartUpBox},      {"close question", Showing::CloseQuestion},
        {"Restore wizard", Showing::RestoreWizard}, {"run in progress", Showing::Run},
    };
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.open);
        const std::string profile = Read(".config/Velsum/Velsum.cf");
        wxTestProcess program(kProgram, {}, Environment(), STDERR_FILENO);
        std::string failure;
        ASSERT_TRUE(OpenWindow(c.open, failure)) << failure;
        ASSERT_TRUE(program.IsRunning());

        program.Signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        program.Signal(SIGTERM);
        const std::optional<int> status = program.EndedWithin(std::chrono::milliseconds(4700));
        if (!status.has_value()) {
            ADD_FAILURE() << "still running five seconds after the end of the session";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << StatusText(*status);

        // The old profile, or a whole new one; the window's size was stored as at every close.
        const std::string after = Read(".config/Velsum/Velsum.cf");
        if (after != profile) {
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
}

}  // namespace
