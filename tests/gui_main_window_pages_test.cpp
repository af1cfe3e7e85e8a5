// The main window's pages under real mouse clicks (XTest on the Xvfb server): a click on the
// Files tab of an archive large enough for the scan's progress dialog leaves the mouse free, so
// the next click reaches the window it is made on; Run Once with the Files page in front; the
// pages follow the archive selected in the tree, and the Files page's buttons act on the archive
// whose rows it shows.
#include <wx/grid.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "ArchiveFilter.h"
#include "VelsumCommands.h"
#include "VelsumFilesPanel.h"
#include "VelsumReportPanel.h"
#include "gui_main_window_fixture.h"
#include "gui_test_window_manager.h"

namespace {

class MainWindowPages : public MainWindowFixture {
protected:
    // Moves the pointer to the point of the window and clicks, as a person does; back once the
    // click was handled.
    static void ClickOn(wxWindow* window, const wxPoint& point) {
        wxUIActionSimulator mouse;
        mouse.MouseMove(window->ClientToScreen(point));
        mouse.MouseClick();
        ASSERT_TRUE(wxTestInputHandled()) << "the X server did not take the click";
    }

    // Raises the window and waits until the X server shows it above every other, so that a
    // click on its place reaches it.
    void RaiseWindow() {
        window_->Raise();
        const std::string title = wxStringToStd(window_->GetTitle());
        wxTestScreenWindow shown;
        ASSERT_TRUE(WaitFor([&title, &shown] { return wxTestFindScreenWindow(title, shown) && shown.onTop; }))
            << title;
    }

    // The middle of the page's tab in its tab bar. The bar learns where its tabs are when it
    // draws them, which it does once the X server has shown it.
    void FindTab(wxWindow* page, wxAuiTabCtrl*& tabs, wxPoint& middle) {
        int index = -1;
        ASSERT_TRUE(window_->GetNotebook()->FindTab(page, &tabs, &index));
        wxRect tab;
        const auto drawn = [tabs, index, &tab] {
            tab = tabs->GetPages()[static_cast<size_t>(index)].rect;
            return !tab.IsEmpty() && wxRect(tabs->GetClientSize()).Contains(tab);
        };
        ASSERT_TRUE(WaitFor(drawn)) << "the tab bar did not draw the tab";
        middle = tab.GetPosition() + wxPoint(tab.GetWidth() / 2, tab.GetHeight() / 2);
    }

    void ClickTab(wxWindow* page) {
        wxAuiTabCtrl* tabs = nullptr;
        wxPoint middle;
        ASSERT_NO_FATAL_FAILURE(FindTab(page, tabs, middle));
        ASSERT_NO_FATAL_FAILURE(ClickOn(tabs, middle));
    }

    void ClickTreeItem(const std::string& text) {
        wxRect rect;
        ASSERT_TRUE(Tree()->GetBoundingRect(Item(text), rect, true)) << text;
        ASSERT_NO_FATAL_FAILURE(
            ClickOn(Tree(), rect.GetPosition() + wxPoint(rect.GetWidth() / 2, rect.GetHeight() / 2)));
    }

    void ClickRow(VelsumFilesPanel* files, int row) {
        const int height = files->m_grid->GetRowSize(0);
        ASSERT_NO_FATAL_FAILURE(
            ClickOn(files->m_grid->GetGridWindow(), wxPoint(20, row * height + height / 2)));
    }

    // The shared source: twenty directories d0 .. d19 of that many files each.
    void WriteManyFiles(int perDirectory) {
        for (int directory = 0; directory < 20; ++directory) {
            const std::string name = "source/d" + std::to_string(directory);
            home_.MakeDirectory(name);
            for (int file = 0; file < perDirectory; ++file) {
                home_.WriteFile(name + "/f" + std::to_string(file) + ".txt", "x");
            }
        }
    }

    // The first column of every row, as shown.
    static std::vector<std::string> Rows(VelsumFilesPanel* files) {
        std::vector<std::string> rows;
        for (int row = 0; row < files->m_grid->GetNumberRows(); ++row) {
            rows.push_back(wxStringToStd(files->m_grid->GetCellValue(row, 0)));
        }
        return rows;
    }

    VelsumFilesPanel* FilesPage() const { return dynamic_cast<VelsumFilesPanel*>(window_->GetFilesView()); }

    // An archive of the task Daily over a source folder of its own.
    void WriteOwnArchive(const std::string& name, const std::string& source) {
        const std::string directory = "backup/Daily/" + name + "/";
        home_.MakeDirectory(directory);
        ArchiveRule rule;
        rule.SetName(name);
        rule.SetSourceDirectory(home_.Path(source + "/"));
        rule.SetTargetDirectory(home_.Path(directory));
        rule.SetSmart(false);
        rule.SetTimeStamp(FWDateTime(1700000000));
        rule.SaveRuleFile(false);
    }

    // Daily with Code (module000/pkg00 .. module001/pkg01) and Documents (Recipes, Letters).
    void WriteTwoSourcesProfile() {
        for (const char* directory : {"code/module000/pkg00", "code/module000/pkg01", "code/module001/pkg00",
                                      "documents/Recipes", "documents/Letters"}) {
            home_.MakeDirectory(directory);
            for (int file = 0; file < 3; ++file) {
                home_.WriteFile(std::string(directory) + "/f" + std::to_string(file) + ".txt", "text");
            }
        }
        WriteOwnArchive("Code", "code");
        WriteOwnArchive("Documents", "documents");
        home_.WriteFile(".config/Velsum/Velsum.cf",
                        "FileVersion=2.1\n\n[ArchiveProfile]\n\nCheckForUpdates=\"false\"\n\n"
                        "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Daily\"\n\n" +
                            Entry("Daily", "Code") + Entry("Daily", "Documents"));
        home_.WriteFile(".config/Velsum/Velsum.ini",
                        "FileVersion=2.1\n\n[ArchivePreferences]\n\nBackupDirectory=\"" +
                            home_.Path("backup/") +
                            "\"\nConfirmSave=\"false\"\nMainFormHeight=\"700\"\nMainFormWidth=\"1000\"\n"
                            "TipIndex=\"-1\"\n");
    }

    static bool AnyRowHas(const std::vector<std::string>& rows, const std::string& part) {
        return std::any_of(rows.begin(), rows.end(),
                           [&part](const std::string& row) { return row.find(part) != std::string::npos; });
    }
};

TEST_F(MainWindowPages, AClickOnTheFilesTabLeavesTheMouseFreeForTheNextClick) {
    WriteProfile();
    // Docs's source: thousands of files in many directories, so the scan lets events run while
    // its progress dialog keeps the other windows disabled.
    WriteManyFiles(200);
    Open();
    ASSERT_EQ(Selected(), "Docs");
    ASSERT_NO_FATAL_FAILURE(RaiseWindow());

    wxAuiNotebook* notebook = window_->GetNotebook();
    auto* files = dynamic_cast<VelsumFilesPanel*>(notebook->GetPage(1));
    ASSERT_NE(files, nullptr);
    wxAuiTabCtrl* tabs = nullptr;
    wxPoint middle;
    ASSERT_NO_FATAL_FAILURE(FindTab(files, tabs, middle));
    wxUIActionSimulator mouse;
    mouse.MouseMove(tabs->ClientToScreen(middle));
    mouse.MouseClick();
    WaitFor([files] { return files->m_grid->GetNumberRows() != 0; });
    ASSERT_EQ(notebook->GetSelection(), 1);
    // Grouped by directory: the top and the twenty directories.
    ASSERT_EQ(files->m_grid->GetNumberRows(), 21);
    // The scan ran inside the press's handling: the release, and whatever else the click sent,
    // is handled now too.
    ASSERT_TRUE(wxTestInputHandled());
    wxTestSaveScreenshot(window_, "main_window_files_after_tab_click");
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    EXPECT_TRUE(window_->IsEnabled());

    // A click on the list's third row reaches the list and selects that row.
    int downs = 0;
    wxWindow* rows = files->m_grid->GetGridWindow();
    rows->Bind(wxEVT_LEFT_DOWN, [&downs](wxMouseEvent& event) {
        ++downs;
        event.Skip();
    });
    const int height = files->m_grid->GetRowSize(0);
    mouse.MouseMove(rows->ClientToScreen(wxPoint(20, 2 * height + height / 2)));
    mouse.MouseClick();
    ASSERT_TRUE(wxTestInputHandled());
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(files->m_grid->GetSelectedRows(), wxArrayInt(1, 2));
    wxTestSaveScreenshot(window_, "main_window_files_row_clicked");
    EXPECT_TRUE(boxes_.shown.empty());
}

// Run Once while the Files page shows a large source: the page's scan after the run and the
// tree's rebuild never overlap the run or each other, and the rows come back.
TEST_F(MainWindowPages, RunOnceWithTheFilesPageInFrontListsTheFilesAgain) {
    WriteProfile();
    WriteManyFiles(100);
    Open();
    ASSERT_EQ(Selected(), "Docs");
    ASSERT_NO_FATAL_FAILURE(RaiseWindow());
    VelsumFilesPanel* files = FilesPage();
    ASSERT_NE(files, nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickTab(files));
    ASSERT_TRUE(WaitFor([files] { return files->m_grid->GetNumberRows() == 21; }));

    // The menu's command; the run lets the windows' events run while it works.
    Command(VelsumCommandRunOnce);
    ASSERT_TRUE(WaitFor([this, files] {
        return !Data().IsWorking() && !Data().m_treeChanged && files->m_grid->GetNumberRows() == 21 &&
               window_->IsEnabled();
    }));
    // What the run's end queued (a second scan, a rebuild of the tree) has run too.
    ASSERT_TRUE(wxTestInputHandled());
    EXPECT_EQ(files->m_grid->GetNumberRows(), 21);
    EXPECT_EQ(Selected(), "Docs");
    EXPECT_NE(Log().find("(Docs) rule execution successful"), std::string::npos) << Log();
    EXPECT_NE(home_.List("backup/Daily/Docs").find("d0"), std::string::npos);
    wxTestSaveScreenshot(window_, "main_window_files_after_run_once");
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown.front();
}

// With Files in front, a click on another archive lists that archive's files; Exclude on one of
// its rows adds the pattern to that archive, and the first archive keeps its filters.
TEST_F(MainWindowPages, TheFilesPageFollowsTheTreeAndExcludeActsOnTheListedArchive) {
    WriteTwoSourcesProfile();
    Open();
    ASSERT_EQ(Selected(), "Code");
    ASSERT_NO_FATAL_FAILURE(RaiseWindow());
    VelsumFilesPanel* files = FilesPage();
    ASSERT_NO_FATAL_FAILURE(ClickTab(files));
    ASSERT_TRUE(WaitFor([files] { return AnyRowHas(Rows(files), "module000"); }));

    ASSERT_NO_FATAL_FAILURE(ClickTreeItem("Documents"));
    ASSERT_TRUE(WaitFor([this] { return Selected() == "Documents"; })) << Selected();
    EXPECT_TRUE(WaitFor([files] { return AnyRowHas(Rows(files), "Recipes"); }));
    const std::vector<std::string> rows = Rows(files);
    EXPECT_FALSE(AnyRowHas(rows, "module000"));
    const auto recipes = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
        return row.find("Recipes") != std::string::npos;
    });
    ASSERT_NE(recipes, rows.end());
    ASSERT_NO_FATAL_FAILURE(ClickRow(files, static_cast<int>(recipes - rows.begin())));
    ASSERT_TRUE(WaitFor([files] { return files->m_grid->GetSelectedRows().size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(
        ClickOn(files->m_excludeButton, wxPoint(files->m_excludeButton->GetSize().GetWidth() / 2,
                                                files->m_excludeButton->GetSize().GetHeight() / 2)));

    const auto* rule = Data().m_ruleCursor->GetCurrentObject<ArchiveRule>();
    EXPECT_EQ(std::string(rule->GetName()), "Documents");
    ASSERT_EQ(rule->GetExcludeFilters().size(), 1u);
    EXPECT_EQ(std::string(rule->GetExcludeFilters().front()->GetValue()), "Recipes/*");
    EXPECT_TRUE(WaitFor([files] { return !AnyRowHas(Rows(files), "Recipes"); }));
    wxTestSaveScreenshot(window_, "main_window_files_followed_tree");
    EXPECT_EQ(Read("backup/Daily/Code/Velsum.rule").find("module000"), std::string::npos);
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown.front();
}

// A text page in front (SMART, the Summary's kind of page, names the archive's folders) follows
// every click in the tree.
TEST_F(MainWindowPages, ATextPageFollowsTheTree) {
    WriteTwoSourcesProfile();
    Open();
    ASSERT_NO_FATAL_FAILURE(RaiseWindow());
    auto* report = dynamic_cast<VelsumReportPanel*>(window_->GetNotebook()->GetPage(3));
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->GetMode(), VelsumReportSmart);
    ASSERT_NO_FATAL_FAILURE(ClickTab(report));
    const auto text = [report] { return wxStringToStd(report->GetTextCtrl()->GetValue()); };
    ASSERT_TRUE(WaitFor([&text] { return text().find("/code/") != std::string::npos; })) << text();
    for (const char* archive : {"Documents", "Code", "Documents"}) {
        SCOPED_TRACE(archive);
        ASSERT_NO_FATAL_FAILURE(ClickTreeItem(archive));
        const std::string folder = archive == std::string("Code") ? "/code/" : "/documents/";
        EXPECT_TRUE(WaitFor([&text, &folder] { return text().find(folder) != std::string::npos; })) << text();
    }
    EXPECT_TRUE(boxes_.shown.empty());
}

}  // namespace
