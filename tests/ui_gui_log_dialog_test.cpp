// The log dialog over a program log in a temporary data folder: the text scrolled to its end,
// the reason in its place when there is no log, long lines wrapped, the path in the status bar,
// the smallest size, and Edit handing the path to xdg-open or saying that there is none.
#include <wx/button.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <iterator>
#include <string>

#include "VelsumLogDialog.h"
#include "fw_temp_tree.h"
#include "ui_test_app.h"
#include "ui_test_box_script.h"

namespace {

// Each test gets a temporary tree with config/Velsum, and XDG_CONFIG_HOME points at its config
// folder, so the dialog's log path falls inside the tree. config is declared after tree because
// its initializer calls tree.Path.
class LogDialog : public wxGuiTest {
protected:
    void SetUp() override { tree.MakeDirectory("config/Velsum"); }

    std::string LogPath() const { return tree.Path("config/Velsum/Velsum.log"); }

    // Shows the dialog without a modal loop and pumps events, so the log is loaded and laid out
    // before the test reads it.
    VelsumLogDialog* Open(const wxSize& size = wxSize(600, 500)) {
        auto* dialog = new VelsumLogDialog(nullptr, wxID_ANY, "Velsum Log File", wxDefaultPosition, size);
        dialog->Show();
        wxTestPump(100);
        return dialog;
    }
    static wxTextCtrl* Text(wxWindow* dialog) { return wxTestFindChild<wxTextCtrl>(dialog); }
    static wxStatusBar* Status(wxWindow* dialog) { return wxTestFindChild<wxStatusBar>(dialog); }
    // Finds a button among the dialog's children by its window id.
    static wxButton* Button(wxWindow* dialog, int id) {
        return wxTestFindChild<wxButton>(dialog, [id](wxButton* button) { return button->GetId() == id; });
    }

    TempTree tree;
    ScopedEnvironment config{"XDG_CONFIG_HOME", tree.Path("config")};
};

TEST_F(LogDialog, TheLogPathIsVelsumLogInTheDataFolder) {
    // The path is built from XDG_CONFIG_HOME as Velsum/Velsum.log.
    EXPECT_EQ(VelsumLogDialog::GetLogPath(), LogPath());
}

TEST_F(LogDialog, AnEmptyLogGivesAnEmptyTextAndThePath) {
    // An empty file yields a read-only, multi-line text with nothing in it. The path still appears
    // in status field 0, and the OK button is labelled Close.
    tree.WriteFile("config/Velsum/Velsum.log", "");
    VelsumLogDialog* dialog = Open();
    ASSERT_NE(Text(dialog), nullptr);
    EXPECT_TRUE(Text(dialog)->GetValue().empty());
    EXPECT_FALSE(Text(dialog)->IsEditable());
    EXPECT_TRUE(Text(dialog)->IsMultiLine());
    ASSERT_NE(Status(dialog), nullptr);
    EXPECT_EQ(Status(dialog)->GetStatusText(0), wxString::FromUTF8(LogPath()));
    EXPECT_EQ(Button(dialog, VelsumLogDialog::EditId)->GetLabel(), "Edit");
    EXPECT_EQ(Button(dialog, wxID_OK)->GetLabel(), "Close");
    EXPECT_EQ(dialog->GetName(), "dialog");
    // The block-events extra style keeps command events from the dialog's controls from going on
    // to its parent.
    EXPECT_NE(dialog->GetExtraStyle() & wxWS_EX_BLOCK_EVENTS, 0);
}

TEST_F(LogDialog, WithoutALogTheTextTellsWhyItCannotBeOpened) {
    // No file is written, so the text must begin with "Cannot open file" and the path, followed by
    // the system's error text. Here rfind at position 0 is a starts-with test.
    VelsumLogDialog* dialog = Open();
    const std::string text = Text(dialog)->GetValue().utf8_string();
    EXPECT_EQ(text.rfind("Cannot open file " + LogPath(), 0), 0u) << text;
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    EXPECT_EQ(Status(dialog)->GetStatusText(0), wxString::FromUTF8(LogPath()));
    wxTestSaveScreenshot(dialog, "log_dialog_without_log");
}

TEST_F(LogDialog, ALongLogOpensAtItsLastLine) {
    // 2000 dated lines, then one line with a bad byte, then a final newline. The control therefore
    // counts 2002 lines: indices 0 to 1999, the bad-byte line at 2000, and an empty last line at
    // 2001.
    std::string log;
    const int lines = 2000;
    for (int i = 1; i <= lines; ++i) {
        log += "12/14/26 10:00:00 (Docs) line " + std::to_string(i) + "\n";
    }
    // Bytes that are no UTF-8 keep the rest of the log readable.
    log += "last line \xff\n";
    tree.WriteFile("config/Velsum/Velsum.log", log);
    VelsumLogDialog* dialog = Open();
    wxTextCtrl* text = Text(dialog);
    EXPECT_EQ(text->GetNumberOfLines(), lines + 2);
    EXPECT_TRUE(text->GetLineText(lines).StartsWith("last line ")) << text->GetLineText(lines);
    // Putting the caret at the last position is what makes the text open at its end.
    EXPECT_EQ(text->GetInsertionPoint(), text->GetLastPosition());
    // The line at the bottom of the visible area is one of the last, once the toolkit has laid
    // the text out at the size the X server gave the window (it does so while events run).
    long bottom = 0;
    long top = 0;
    // Hit-tests points near the top and bottom of the client area to get the visible line numbers.
    // It is true once the bottom line is among the last five and the top line is past the middle,
    // that is, once the text is scrolled to its end.
    const auto visibleLines = [text, &bottom, &top] {
        const wxSize client = text->GetClientSize();
        long col = 0;
        text->HitTest(wxPoint(5, client.GetHeight() - 5), &col, &bottom);
        text->HitTest(wxPoint(5, 5), &col, &top);
        return bottom >= lines - 5 && top > lines / 2;
    };
    EXPECT_TRUE(wxTestPumpUntil(visibleLines)) << "lines " << top << " to " << bottom << " show";
    wxTestSaveScreenshot(dialog, "log_dialog_long_log");
}

TEST_F(LogDialog, ALogLongerThanTheWindowShowsItsLastWholeLinesUnderANote) {
    // 3 MB in lines of 100 bytes: the window's start falls inside one, which is left out.
    const int64_t window = VelsumLogDialog::ShownBytes;
    const int lines = 3 * 1024 * 1024 / 100 + 1;
    std::string log;
    for (int i = 0; i < lines; ++i) {
        std::string line = "12/14/26 10:00:00 (Docs) line " + std::to_string(i) + " ";
        line.resize(99, '.');
        log += line + "\n";
    }
    tree.WriteFile("config/Velsum/Velsum.log", log);
    const VelsumLogView view = VelsumReadLogView(LogPath(), window);
    // The read is cut. Because at most one partial line is dropped from the window's start, the
    // text is no longer than the window but more than 100 bytes short of it at most, a whole
    // number of lines, and exactly the file's tail.
    EXPECT_TRUE(view.cut);
    EXPECT_EQ(view.size, static_cast<int64_t>(log.size()));
    EXPECT_LE(static_cast<int64_t>(view.text.size()), window);
    EXPECT_GT(static_cast<int64_t>(view.text.size()), window - 100);
    EXPECT_EQ(view.text.size() % 100, 0u);
    EXPECT_EQ(log.compare(log.size() - view.text.size(), view.text.size(), view.text), 0);

    VelsumLogDialog* dialog = Open();
    wxTextCtrl* text = Text(dialog);
    const std::string note = text->GetLineText(0).utf8_string();
    EXPECT_EQ(note, VelsumLogCutNote(view.size, static_cast<int64_t>(view.text.size())));
    EXPECT_EQ(note,
              "[The log holds 3.0 MB; only its last 256 KB are shown here. Edit opens the whole file.]");
    EXPECT_EQ(text->GetNumberOfLines(), static_cast<int>(view.text.size() / 100) + 2);
    EXPECT_TRUE(text->GetLineText(text->GetNumberOfLines() - 2)
                    .StartsWith("12/14/26 10:00:00 (Docs) line " + std::to_string(lines - 1) + " "));
    EXPECT_EQ(text->GetInsertionPoint(), text->GetLastPosition());
    wxTestSaveScreenshot(dialog, "log_dialog_cut_log");
}

TEST_F(LogDialog, ALogThatFitsIsShownWholeWithoutANote) {
    struct Case {
        const char* what;
        std::string log;
        int64_t limit;
    };
    // A file no longer than the limit, including an empty one, is returned whole and marked as not
    // cut.
    const Case cases[] = {
        {"empty", "", 10},
        {"exactly the window", "abc\ndef\n", 8},
        {"shorter", "abc\n", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.WriteFile("config/Velsum/Velsum.log", c.log);
        const VelsumLogView view = VelsumReadLogView(LogPath(), c.limit);
        EXPECT_FALSE(view.cut);
        EXPECT_EQ(view.text, c.log);
        EXPECT_EQ(view.size, static_cast<int64_t>(c.log.size()));
    }
    // Longer: the window's partial first line goes, a whole one stays.
    const Case cutCases[] = {
        {"starts inside a line", "abc\ndef\ngh\n", 6},
        {"starts at a line", "abc\ndef\ngh\n", 7},
        {"no line end in the window", "abcdefgh", 4},
    };
    const char* const shown[] = {"gh\n", "def\ngh\n", ""};
    for (size_t i = 0; i < std::size(cutCases); ++i) {
        SCOPED_TRACE(cutCases[i].what);
        tree.WriteFile("config/Velsum/Velsum.log", cutCases[i].log);
        const VelsumLogView view = VelsumReadLogView(LogPath(), cutCases[i].limit);
        EXPECT_TRUE(view.cut);
        EXPECT_EQ(view.text, shown[i]);
    }
}

TEST_F(LogDialog, KeepsItsSizeAndCannotBeMadeSmallerThanTheMinimum) {
    tree.WriteFile("config/Velsum/Velsum.log", "one line\n");
    // The size that was asked for is kept, while the minimum of 496 x 448 DIP stops a resize to
    // 100 x 100.
    VelsumLogDialog* dialog = Open(wxSize(700, 600));
    EXPECT_EQ(dialog->GetSize(), wxSize(700, 600));
    EXPECT_EQ(dialog->GetMinSize(), dialog->FromDIP(wxSize(496, 448)));
    dialog->SetSize(wxSize(100, 100));
    wxTestPump();
    EXPECT_GE(dialog->GetSize().GetWidth(), 496);
    EXPECT_GE(dialog->GetSize().GetHeight(), 448);
}

TEST_F(LogDialog, CloseEndsTheModalDialogWithOk) {
    tree.WriteFile("config/Velsum/Velsum.log", "one line\n");
    // The click is queued for when the modal loop first idles, so ShowModal returns the Close
    // button's wxID_OK.
    VelsumLogDialog dialog(nullptr, wxID_ANY, "Velsum Log File");
    wxTestWhenIdle([&dialog] { wxTestClick(Button(&dialog, wxID_OK)); });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
}

TEST_F(LogDialog, ALongLineWrapsInsideTheWindow) {
    // A single line over 600 characters, ending in " END", followed by a short line.
    std::string line = "12/14/26 10:00:00 (Docs)";
    while (line.size() < 600) {
        line += " /home/someone/Documents/reports/quarterly.txt";
    }
    line += " END";
    tree.WriteFile("config/Velsum/Velsum.log", line + "\nshort\n");
    VelsumLogDialog* dialog = Open();
    wxTextCtrl* text = Text(dialog);
    // Scrolling to the start puts the line's first character on screen, so its coordinates can be
    // compared with those of the line's end.
    text->ShowPosition(0);
    // The line's end lies lower down, inside the visible width, once the toolkit has laid the
    // text out at the size the X server gave the window (it does so while events run).
    wxPoint first;
    wxPoint last;
    // PositionToCoords gives wxDefaultPosition for a position it cannot place. The line counts as
    // wrapped once its last character sits lower than its first and inside the client width.
    const auto wrapped = [text, &line, &first, &last] {
        first = text->PositionToCoords(0);
        last = text->PositionToCoords(static_cast<long>(line.size()) - 1);
        return last != wxDefaultPosition && last.y > first.y && last.x < text->GetClientSize().GetWidth();
    };
    EXPECT_TRUE(wxTestPumpUntil(wrapped))
        << "the line starts at " << first.x << "," << first.y << " and ends at " << last.x << "," << last.y;
    wxTestSaveScreenshot(dialog, "log_dialog_long_line");
}

TEST_F(LogDialog, EditWithoutXdgOpenSaysSo) {
    // PATH holds only an empty folder, so xdg-open cannot be found. wxTestBoxScript records each
    // message box instead of showing it, and exactly one box with the message and the log path is
    // expected.
    tree.WriteFile("config/Velsum/Velsum.log", "one line\n");
    tree.MakeDirectory("bin");
    ScopedEnvironment search{"PATH", tree.Path("bin")};
    wxTestBoxScript boxes;
    VelsumLogDialog* dialog = Open();
    wxTestClick(Button(dialog, VelsumLogDialog::EditId));
    wxTestPump(100);
    EXPECT_EQ(boxes.shown,
              std::vector<std::string>{
                  "Velsum cannot open the log in an editor: the program xdg-open (xdg-utils) is not "
                  "installed.\n\nThe log is " +
                  LogPath()});
    EXPECT_TRUE(dialog->IsShown());
}

TEST_F(LogDialog, EditHandsThePathToXdgOpenAlsoWithoutALog) {
    // A stand-in for xdg-open that writes its arguments down.
    const std::string answer = tree.Path("opened.txt");
    tree.MakeDirectory("bin");
    tree.WriteFile("bin/xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + answer + ".part\"\nmv \"" + answer +
                       ".part\" \"" + answer + "\"\n",
                   0755);
    const char* path = ::getenv("PATH");
    // The script's folder goes first in PATH so that it is found before any installed xdg-open; a
    // default search path is used when PATH is unset.
    ScopedEnvironment search{"PATH", tree.Path("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
    // No log file is written, yet Edit still hands over the path.
    VelsumLogDialog* dialog = Open();
    wxTestClick(Button(dialog, VelsumLogDialog::EditId));
    ASSERT_TRUE(wxTestPumpUntil([this] { return tree.Exists("opened.txt"); }));
    EXPECT_EQ(tree.Read("opened.txt"), LogPath() + "\n");
    // The dialog stays open.
    EXPECT_TRUE(dialog->IsShown());
}

}  // namespace
