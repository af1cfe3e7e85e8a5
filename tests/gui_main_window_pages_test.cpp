// The main window's pages under real mouse clicks (XTest on the Xvfb server): a click on the
// Files tab of an archive large enough for the scan's progress dialog leaves the mouse free, so
// the next click reaches the window it is made on.
#include <wx/grid.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>

#include "VelsumFilesPanel.h"
#include "gui_main_window_fixture.h"

namespace {

using MainWindowPages = MainWindowFixture;

TEST_F(MainWindowPages, AClickOnTheFilesTabLeavesTheMouseFreeForTheNextClick) {
    WriteProfile();
    // Docs's source: thousands of files in many directories, so the scan lets events run while
    // its progress dialog keeps the other windows disabled.
    for (int directory = 0; directory < 20; ++directory) {
        const std::string name = "source/d" + std::to_string(directory);
        home_.MakeDirectory(name);
        for (int file = 0; file < 200; ++file) {
            home_.WriteFile(name + "/f" + std::to_string(file) + ".txt", "x");
        }
    }
    Open();
    ASSERT_EQ(Selected(), "Docs");
    window_->Raise();
    wxTestPump(100);

    wxAuiNotebook* notebook = window_->GetNotebook();
    auto* files = dynamic_cast<VelsumFilesPanel*>(notebook->GetPage(1));
    ASSERT_NE(files, nullptr);
    wxAuiTabCtrl* tabs = nullptr;
    int index = -1;
    ASSERT_TRUE(notebook->FindTab(files, &tabs, &index));
    const wxRect tab = tabs->GetPages()[static_cast<size_t>(index)].rect;
    wxUIActionSimulator mouse;
    mouse.MouseMove(
        tabs->ClientToScreen(tab.GetPosition() + wxPoint(tab.GetWidth() / 2, tab.GetHeight() / 2)));
    wxTestPump(50);
    mouse.MouseClick();
    const wxStopWatch watch;
    while (files->m_grid->GetNumberRows() == 0 && watch.Time() < 30000) {
        wxTestPump(20);
    }
    ASSERT_EQ(notebook->GetSelection(), 1);
    // Grouped by directory: the top and the twenty directories.
    ASSERT_EQ(files->m_grid->GetNumberRows(), 21);
    wxTestPump(200);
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
    wxTestPump(50);
    mouse.MouseClick();
    const wxStopWatch second;
    while (files->m_grid->GetSelectedRows().empty() && second.Time() < 5000) {
        wxTestPump(20);
    }
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(files->m_grid->GetSelectedRows(), wxArrayInt(1, 2));
    wxTestSaveScreenshot(window_, "main_window_files_row_clicked");
    EXPECT_TRUE(boxes_.shown.empty());
}

}  // namespace
