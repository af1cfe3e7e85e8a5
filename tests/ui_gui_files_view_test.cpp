// The "Files" page over a real archive: lists per file filter and grouping, sorting by the
// column labels, one selected row at most, Exclude and Delete on the selected row.
#include <sys/stat.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveFilter.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "FWException.h"
#include "GUIFileInfo.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "VelsumFilesPanel.h"
#include "fw_temp_tree.h"
#include "gui_recording_view.h"
#include "ui_test_app.h"
#include "ui_test_box_script.h"

namespace {

// Even seconds, so that they stand on the DOS grid of version names.
const FWTime kT1 = 1700000000;
// Seconds in a day; WriteVersion spaces a path's versions this far apart, so day n's validity ends
// exactly where day n+1's time stamp begins.
const FWTime kDay = 86400;

// The product's message box answered with the id; its text is kept.
class ExpectBox : public wxExpectModal<wxMessageDialog> {
public:
    // Answers the wxMessageDialog with id, as the base class does; message must point to a string
    // that outlives the wxTEST_DIALOG call using this expectation.
    ExpectBox(int id, wxString* message) : wxExpectModal<wxMessageDialog>(id), message_(message) {}

protected:
    // Copies the dialog's text before the base class supplies the answer, so a test can check the
    // wording of a box that is already gone.
    int OnInvoked(wxMessageDialog* dialog) const override {
        *message_ = dialog->GetMessage();
        return wxExpectModal<wxMessageDialog>::OnInvoked(dialog);
    }

private:
    // Not owned; it points at a wxString local to the calling test.
    wxString* message_;
};

// Builds a source tree and an archive on disk, a task whose single rule "Docs" maps one onto the
// other, and a VelsumFilesPanel in a shown frame, then lets each test pick a file filter and
// grouping and inspect rows, sort marks, selection and buttons.
class FilesView : public wxGuiTest {
protected:
    // The files are written before VelsumData is created and the archive opened, so that whatever
    // it reads from the tree already finds them; the rule is saved and must leave no message box
    // and no pending edit, which later tests check against.
    void SetUp() override {
        // The comma expression runs ArchiveRegisterClasses only when this function first
        // initialises the static, however many tests run.
        static const bool registered = (ArchiveRegisterClasses(), true);
        (void)registered;
        // The source: five selected files and one that the exclude filter leaves out.
        WriteSource("a.txt", 100);
        // Sizes are chosen so that whole KB round up: 2500 bytes list as 3 and 5000 as 5, while 1,
        // 10 and 100 bytes each list as 1.
        WriteSource("docs/b.txt", 2500);
        WriteSource("docs/sub/c.tmp", 10);
        WriteSource("notes.tmp", 5000);
        WriteSource("README", 1);
        // Matches the "*.bak" exclude filter, so it is the one source file not selected.
        WriteSource("old.bak", 10);
        // The archive: two files the filters select and two orphans.
        tree.MakeDirectory("backup/Docs");
        // a.txt and old.bak get two versions each (days 0 and 1), so their rows count 2;
        // gone/x.bak has no source file and old.bak is excluded, which makes these two the archive
        // files the rule does not select.
        WriteVersion("a.txt", 0, 1000);
        WriteVersion("a.txt", 1, 2000);
        WriteVersion("docs/b.txt", 0, 2500);
        WriteVersion("gone/x.bak", 0, 4000);
        WriteVersion("old.bak", 0, 500);
        WriteVersion("old.bak", 1, 500);

        data = std::make_unique<VelsumData>(&view);
        ASSERT_TRUE(data->NewTask());
        ASSERT_TRUE(data->NewArchive());
        data->OpenArchive();
        ArchiveRule* rule = Rule();
        rule->SetName("Docs");
        rule->SetSourceDirectory(Source());
        rule->SetTargetDirectory(Target());
        rule->SetTargetTimeType(FWFileTimeType::GMT);
        auto filter = std::make_unique<ArchiveFilter>();
        filter->SetValue("*.bak");
        rule->GetExcludeFilters().push_back(std::move(filter));
        ASSERT_TRUE(data->SaveChanges());
        // RecordingView keeps every box text; front() is only read when the assertion fails, i.e.
        // when the list is not empty.
        ASSERT_TRUE(view.boxes.empty()) << view.boxes.front();
        ASSERT_TRUE(data->m_ruleCursor->HasCurrentObject());
        ASSERT_FALSE(data->m_ruleCursor->IsEditing());

        frame = new wxFrame(nullptr, wxID_ANY, "Files", wxDefaultPosition, wxSize(640, 480));
        panel = new VelsumFilesPanel(frame, wxID_ANY, data.get());
        frame->Show();
        wxTestPump();
    }

    // The data is released only after the base TearDown, because the panel was built holding a raw
    // pointer to it.
    void TearDown() override {
        wxGuiTest::TearDown();
        data.reset();
    }

    std::string Source() const { return tree.Path("home/Docs/"); }
    std::string Target() const { return tree.Path("backup/Docs/"); }
    ArchiveRule* Rule() { return data->m_ruleCursor->GetCurrentObject<ArchiveRule>(); }

    void WriteSource(const std::string& path, size_t size) {
        const std::string relative = "home/Docs/" + path;
        // Creates the parent directory first; for "home/Docs/README" that is "home/Docs".
        tree.MakeDirectory(relative.substr(0, relative.rfind('/')));
        tree.WriteFile(relative, std::string(size, 'x'));
    }
    // The version file of the path that was valid for the day'th day from kT1 on.
    std::string VersionPath(const std::string& path, int day) const {
        ArchiveFile file;
        file.SetPath(path);
        ArchiveFileVersion version;
        // Day d's version is stamped kT1 + d days and valid through the next day, e.g. day 1
        // covers kT1+86400 to kT1+172800.
        version.SetTimeStamp(kT1 + day * kDay);
        version.SetValidThru(kT1 + (day + 1) * kDay);
        version.SetZipped(false);
        return file.GetVersionPath(Target(), version, true);
    }
    void WriteVersion(const std::string& path, int day, size_t size) {
        const std::string full = VersionPath(path, day);
        // GetVersionPath returns an absolute path, while TempTree takes paths relative to its
        // root, so the root is cut off before making the version's directory and writing the file.
        tree.MakeDirectory(full.substr(tree.Root().size(), full.rfind('/') - tree.Root().size()));
        tree.WriteFile(full.substr(tree.Root().size()), std::string(size, 'v'));
    }

    // Sends the same menu command the application uses, so the panel scans the archive and source
    // again and rebuilds its list.
    void Refresh() {
        wxCommandEvent refresh(wxEVT_MENU, VelsumCommandRefresh);
        panel->GetEventHandler()->ProcessEvent(refresh);
    }
    // wxChoice::SetSelection raises no event, so the wxEVT_CHOICE that a user's pick would send is
    // built by hand, with the selection as its int.
    void Choose(wxChoice* choice, int selection) {
        choice->SetSelection(selection);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(selection);
        choice->GetEventHandler()->ProcessEvent(event);
    }
    // The filter is set before the grouping event, so the grouping handler already sees the new
    // filter; the filter event then lists again with both in place.
    void Show(int filter, int grouping) {
        panel->m_fileFilter->SetSelection(filter);
        Choose(panel->m_groupBy, grouping);
        Choose(panel->m_fileFilter, filter);
    }
    // Row -1 targets a column label; col -1 is a click beside every column.
    void ClickLabel(int col) {
        wxGridEvent click(panel->m_grid->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, panel->m_grid, -1, col);
        panel->m_grid->GetEventHandler()->ProcessEvent(click);
    }

    // Each row as "path|count|size".
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int i = 0; i < panel->m_files->GetCount(); ++i) {
            const auto* row = dynamic_cast<GUIFileInfo*>(panel->m_files->GetObjectAt(i));
            rows.push_back(std::string(row->GetPath()) + "|" +
                           row->GetSumCount().ToString(FWStringConverter::Neutral()) + "|" +
                           row->GetSumSize().ToString(FWStringConverter::Neutral()));
        }
        return rows;
    }
    int RowOf(const std::string& path) {
        for (int i = 0; i < panel->m_files->GetCount(); ++i) {
            if (std::string(dynamic_cast<GUIFileInfo*>(panel->m_files->GetObjectAt(i))->GetPath()) == path) {
                return i;
            }
        }
        // Records the failure and returns -1; SelectRow then fails its assertion instead of
        // selecting some other row.
        ADD_FAILURE() << "no row " << path;
        return -1;
    }
    void SelectRow(const std::string& path) {
        panel->m_grid->SelectRow(RowOf(path));
        // The panel reduces a selection to a single row on a later turn of the event loop, so the
        // pump must come before the check.
        wxTestPump();
        ASSERT_EQ(panel->m_grid->GetSelectedRows().size(), 1u);
    }
    std::vector<int> Selected() const {
        const wxArrayInt rows = panel->m_grid->GetSelectedRows();
        return std::vector<int>(rows.begin(), rows.end());
    }
    // The sort mark of each column in order: 0 unsorted, 1 ascending, 2 descending, as the sort
    // test shows for repeated clicks.
    std::vector<int> Marks() const {
        std::vector<int> marks;
        for (const wxClassGridColumn& column : panel->m_table->m_columns) {
            marks.push_back(column.m_sortMark);
        }
        return marks;
    }
    std::vector<std::string> ExcludePatterns() {
        std::vector<std::string> patterns;
        for (const auto& filter : Rule()->GetExcludeFilters()) {
            patterns.push_back(filter->GetValue());
        }
        return patterns;
    }

    // Declared before the environment members, whose initialisers call tree.Path and so need the
    // tree already built; members are destroyed in reverse, so the variables are restored before
    // the tree goes.
    TempTree tree;
    ScopedEnvironment config{"XDG_CONFIG_HOME", tree.Path("config")};
    ScopedEnvironment home{"HOME", tree.Path("home")};
    ScopedEnvironment services{"FW_SERVICE_ROOT", tree.Path("services")};
    // Declared before data, which is constructed with a pointer to it.
    RecordingView view;
    std::unique_ptr<VelsumData> data;
    // Not deleted here; the frame and the panel inside it belong to wxWidgets once created.
    wxFrame* frame = nullptr;
    VelsumFilesPanel* panel = nullptr;
};

// Before any refresh the panel shows selected source files grouped by directory, with no rows,
// column 0 sorted ascending and both buttons enabled.
TEST_F(FilesView, StartsEmptyWithSourceFilesByDirectory) {
    EXPECT_EQ(panel->m_fileFilter->GetSelection(), 2);
    EXPECT_EQ(panel->m_groupBy->GetSelection(), 0);
    EXPECT_EQ(panel->m_fileFilter->GetCount(), 4u);
    EXPECT_EQ(panel->m_fileFilter->GetString(3), "Source Files Not Selected");
    EXPECT_EQ(panel->m_groupBy->GetString(1), "File Extension");
    EXPECT_EQ(panel->m_grid->GetNumberRows(), 0);
    EXPECT_EQ(panel->m_grid->GetNumberCols(), 3);
    EXPECT_EQ(panel->m_table->GetColLabelValue(0), "Directory");
    EXPECT_EQ(panel->m_table->GetColLabelValue(1), "Count");
    EXPECT_EQ(panel->m_table->GetColLabelValue(2), "Size (KB)");
    EXPECT_EQ(Marks(), (std::vector<int>{1, 0, 0}));
    EXPECT_TRUE(panel->m_deleteButton->IsThisEnabled());
    EXPECT_TRUE(panel->m_excludeButton->IsThisEnabled());
    EXPECT_FALSE(panel->m_grid->IsEditable());
    EXPECT_EQ(panel->m_deleteButton->GetLabel(), "Delete");
    EXPECT_EQ(panel->m_excludeButton->GetLabel(), "Exclude");
}

TEST_F(FilesView, TheChoicesShowTheirLongestItemsWhole) {
    panel->Layout();
    // Pumps for 100 ms so that the layout and sizes are settled before they are measured.
    wxTestPump(100);
    for (wxChoice* choice : {panel->m_fileFilter, panel->m_groupBy}) {
        int longest = 0;
        for (unsigned int i = 0; i < choice->GetCount(); ++i) {
            longest = std::max(longest, choice->GetTextExtent(choice->GetString(i)).GetWidth());
        }
        // Each choice must be at least its best size, wider than the text of its longest item, and
        // at least 150 DIP.
        EXPECT_GE(choice->GetSize().GetWidth(), choice->GetBestSize().GetWidth()) << choice->GetId();
        EXPECT_GT(choice->GetSize().GetWidth(), longest) << choice->GetId();
        EXPECT_GE(choice->GetSize().GetWidth(), panel->FromDIP(150)) << choice->GetId();
    }
}

TEST_F(FilesView, ListsEachFileFilterByEachGrouping) {
    struct Case {
        int filter;
        int grouping;
        std::vector<std::string> rows;
        // prefixed: column 0 shows the rule's directory before the path; sourcePrefix picks
        // Source() over Target(). Grouping by extension has no prefix.
        bool prefixed;
        bool sourcePrefix;
    };
    // The archive filters (0 all, 1 not selected) count versions: all six come to 1+2+3+4+1+1 = 12
    // KB. The source filters (2 selected, 3 not selected) count files. A directory row counts its
    // subdirectories too, so "|5|11" holds docs/ and docs/sub/. By name, a directory's
    // subdirectories come before its own files, and "README" sorts before "a.txt".
    const Case cases[] = {
        {0, 0, {"|6|12", "docs/|1|3", "gone/|1|4"}, true, false},
        {0, 1, {".bak|3|6", ".txt|3|6"}, false, false},
        {0, 2, {"docs/b.txt|1|3", "gone/x.bak|1|4", "a.txt|2|3", "old.bak|2|2"}, true, false},
        {1, 0, {"|3|6", "gone/|1|4"}, true, false},
        {1, 1, {".bak|3|6"}, false, false},
        {1, 2, {"gone/x.bak|1|4", "old.bak|2|2"}, true, false},
        {2, 0, {"|5|11", "docs/|2|4", "docs/sub/|1|1"}, true, true},
        {2, 1, {"|1|1", ".tmp|2|6", ".txt|2|4"}, false, true},
        {2,
         2,
         {"docs/sub/c.tmp|1|1", "docs/b.txt|1|3", "README|1|1", "a.txt|1|1", "notes.tmp|1|5"},
         true,
         true},
        {3, 0, {"|1|1"}, true, true},
        {3, 1, {".bak|1|1"}, false, true},
        {3, 2, {"old.bak|1|1"}, true, true},
    };
    // Wide enough to show every path whole.
    panel->m_grid->SetColSize(0, 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.filter) + "/" + std::to_string(c.grouping));
        Show(c.filter, c.grouping);
        EXPECT_EQ(Rows(), c.rows);
        ASSERT_EQ(panel->m_grid->GetNumberRows(), static_cast<int>(c.rows.size()));
        // Filters 0 and 1 list the archive, so they use Target(); filters 2 and 3 list the source
        // and use Source().
        const std::string prefix = !c.prefixed ? "" : c.sourcePrefix ? Source() : Target();
        EXPECT_EQ(panel->m_table->m_pathPrefix, prefix);
        const std::string first = c.rows[0].substr(0, c.rows[0].find('|'));
        // For the top directory row, whose path is empty, the cell is the prefix alone.
        EXPECT_EQ(panel->m_table->GetValue(0, 0), wxString::FromUTF8(prefix + first));
        EXPECT_EQ(panel->m_table->GetColLabelValue(0), panel->m_groupBy->GetString(c.grouping));
        // Delete is enabled only for archive files not selected, listed by name; Exclude only for
        // selected source files, in any grouping.
        EXPECT_EQ(panel->m_deleteButton->IsThisEnabled(), c.filter == 1 && c.grouping == 2);
        EXPECT_EQ(panel->m_excludeButton->IsThisEnabled(), c.filter == 2);
    }
    EXPECT_TRUE(view.boxes.empty());
    // Back to the stretched first column for a look at all three.
    panel->m_grid->SetStretchColumn(0);
    Show(2, 2);
    wxTestSaveScreenshot(frame, "files_view_source_by_name");
    Show(0, 0);
    wxTestSaveScreenshot(frame, "files_view_archive_by_directory");
}

TEST_F(FilesView, SortsByEachColumnBothWays) {
    Show(0, 2);
    struct Step {
        int col;
        std::vector<int> marks;
        std::vector<std::string> paths;
    };
    // Equal keys keep the path order ascending and turn it round descending.
    const Step steps[] = {
        {1, {0, 1, 0}, {"docs/b.txt", "gone/x.bak", "a.txt", "old.bak"}},
        {1, {0, 2, 0}, {"old.bak", "a.txt", "gone/x.bak", "docs/b.txt"}},
        {2, {0, 0, 1}, {"old.bak", "docs/b.txt", "a.txt", "gone/x.bak"}},
        {2, {0, 0, 2}, {"gone/x.bak", "a.txt", "docs/b.txt", "old.bak"}},
        {0, {1, 0, 0}, {"docs/b.txt", "gone/x.bak", "a.txt", "old.bak"}},
        {0, {2, 0, 0}, {"old.bak", "a.txt", "gone/x.bak", "docs/b.txt"}},
        {0, {1, 0, 0}, {"docs/b.txt", "gone/x.bak", "a.txt", "old.bak"}},
    };
    // A click on a new column sorts it ascending and clears the other marks; a click on the sorted
    // column flips it, so 1 becomes 2 and 2 becomes 1.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.col);
        ClickLabel(step.col);
        EXPECT_EQ(Marks(), step.marks);
        std::vector<std::string> paths;
        for (const std::string& row : Rows()) {
            paths.push_back(row.substr(0, row.find('|')));
        }
        EXPECT_EQ(paths, step.paths);
        // A label click sorts only; it must not select the column.
        EXPECT_TRUE(panel->m_grid->GetSelectedCols().empty());
    }
    ClickLabel(2);
    wxTestSaveScreenshot(frame, "files_view_archive_by_size");
    // Col 0 ascending again before the click beside every column, so the expected marks are those
    // of a plain first-column sort.
    ClickLabel(0);
    // A click beside every column changes nothing.
    ClickLabel(-1);
    EXPECT_EQ(Marks(), (std::vector<int>{1, 0, 0}));
}

TEST_F(FilesView, AMouseClickOnALabelSortsWithoutSelectingAnything) {
    Show(0, 2);
    wxGrid* grid = panel->m_grid;
    // The middle of column 1's label, in the coordinates of the column label window, where column
    // 0 starts at x = 0.
    const wxPoint inLabel(grid->GetColSize(0) + grid->GetColSize(1) / 2, grid->GetColLabelSize() / 2);
    const wxPoint screen = grid->GetGridColLabelWindow()->ClientToScreen(inLabel);
    frame->Raise();
    wxTestPump();
    wxUIActionSimulator mouse;
    mouse.MouseMove(screen);
    wxTestPump();
    mouse.MouseClick();
    const wxStopWatch watch;
    // Simulated input reaches the grid only through the event loop, so the test pumps in 20 ms
    // steps until the sort shows, giving up after 3 seconds.
    while (Marks() != std::vector<int>{0, 1, 0} && watch.Time() < 3000) {
        wxTestPump(20);
    }
    EXPECT_EQ(Marks(), (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(grid->GetSelectedCols().empty());
    EXPECT_TRUE(grid->GetSelectedRows().empty());
}

// The path is too wide for a 200 pixel column, so the cell shows it with "..." in the middle and
// keeps the end, here ".txt".
TEST_F(FilesView, ALongPathIsShortenedInTheMiddleToItsColumn) {
    WriteSource("a rather long directory name/and another one below it/file with a long name.txt", 10);
    Show(2, 2);
    const int row = RowOf("a rather long directory name/and another one below it/file with a long name.txt");
    const wxString whole = wxString::FromUTF8(
        Source() + "a rather long directory name/and another one below it/file with a long name.txt");
    panel->m_grid->SetColSize(0, 200);
    const wxString narrow = panel->m_table->GetValue(row, 0);
    EXPECT_NE(narrow.Find("..."), wxNOT_FOUND) << narrow;
    EXPECT_LT(narrow.length(), whole.length());
    EXPECT_TRUE(narrow.EndsWith(".txt")) << narrow;
    wxClientDC dc(panel->m_grid);
    dc.SetFont(panel->m_grid->GetFont());
    // 196 leaves 4 pixels of the 200 pixel column for the cell margin.
    EXPECT_LE(dc.GetTextExtent(narrow).GetWidth(), 196);
    panel->m_grid->SetColSize(0, 400);
    const wxString wider = panel->m_table->GetValue(row, 0);
    EXPECT_GT(wider.length(), narrow.length());
    panel->m_grid->SetColSize(0, 3000);
    // At 3000 pixels the whole path fits and is shown unshortened, prefix included.
    EXPECT_EQ(panel->m_table->GetValue(row, 0), whole);
}

TEST_F(FilesView, LeavesOnlyTheTopRowOfASelectedRange) {
    Show(2, 2);
    wxGrid* grid = panel->m_grid;
    // Rows 1 to 3 over every column are selected at once; the panel keeps only the top one.
    grid->SelectBlock(1, 0, 3, 2);
    wxTestPump();
    EXPECT_EQ(Selected(), std::vector<int>{1});

    // Adding a row, as a click with Ctrl does, keeps only that row.
    grid->SelectRow(4, true);
    wxTestPump();
    EXPECT_EQ(Selected(), std::vector<int>{4});

    // The keyboard: Shift and Down from row 1 twice.
    grid->ClearSelection();
    // The grid cursor is put on row 1 first, so Shift+Down extends a selection starting there.
    grid->SetGridCursor(1, 0);
    grid->SelectRow(1);
    wxTestPump();
    for (int i = 0; i < 2; ++i) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_DOWN;
        key.m_shiftDown = true;
        key.SetEventObject(grid);
        grid->GetEventHandler()->ProcessEvent(key);
        wxTestPump();
    }
    EXPECT_EQ(Selected(), std::vector<int>{1});
}

TEST_F(FilesView, DraggingOverRowsWithTheMouseLeavesTheFirstSelected) {
    Show(2, 2);
    wxGrid* grid = panel->m_grid;
    frame->Raise();
    wxTestPump();
    // The middle of a row's first cell on the screen.
    auto rowPoint = [grid](int row) {
        const int height = grid->GetRowSize(0);
        return grid->GetGridWindow()->ClientToScreen(wxPoint(20, row * height + height / 2));
    };
    wxUIActionSimulator mouse;
    mouse.MouseMove(rowPoint(1));
    wxTestPump();
    mouse.MouseDown();
    wxTestPump();
    for (int row = 2; row <= 3; ++row) {
        mouse.MouseMove(rowPoint(row));
        wxTestPump();
    }
    mouse.MouseUp();
    const wxStopWatch watch;
    // As with the label click, the simulated drag is applied through the event loop, so the result
    // is polled for up to 3 seconds.
    while (Selected() != std::vector<int>{1} && watch.Time() < 3000) {
        wxTestPump(20);
    }
    EXPECT_EQ(Selected(), std::vector<int>{1});
}

TEST_F(FilesView, ExcludeAddsThePatternOfTheRowAndDropsItsFiles) {
    struct Case {
        int grouping;
        const char* row;
        const char* pattern;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {0, "docs/", "docs/*", {"README|1|1", "a.txt|1|1", "notes.tmp|1|5"}},
        {1, ".tmp", "*.tmp", {"docs/b.txt|1|3", "README|1|1", "a.txt|1|1"}},
        {2, "a.txt", "a.txt", {"docs/sub/c.tmp|1|1", "docs/b.txt|1|3", "README|1|1", "notes.tmp|1|5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Show(2, c.grouping);
        SelectRow(c.row);
        wxTestClick(panel->m_excludeButton);
        EXPECT_EQ(ExcludePatterns(), (std::vector<std::string>{"*.bak", c.pattern}));
        EXPECT_EQ(data->m_excludeFiltersCursor->GetCount(), 2);
        // Excluding edits the rule without saving it, so the cursor is left editing and modified.
        EXPECT_TRUE(data->m_ruleCursor->IsEditing());
        EXPECT_TRUE(data->m_ruleCursor->IsModified());
        // The list as the next scan gives it, and that scan agrees.
        Choose(panel->m_groupBy, 2);
        EXPECT_EQ(Rows(), c.rows);
        Refresh();
        EXPECT_EQ(Rows(), c.rows);

        // Drops the unsaved edit, so every case starts again from the single "*.bak" filter.
        data->UndoChanges();
        EXPECT_EQ(ExcludePatterns(), std::vector<std::string>{"*.bak"});
    }
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(FilesView, ExcludeOnTheTopDirectoryRowDoesNothing) {
    Show(2, 0);
    // The top directory row has an empty path; excluding it would drop every file, and the panel
    // adds no pattern and starts no edit.
    SelectRow("");
    wxTestClick(panel->m_excludeButton);
    EXPECT_EQ(ExcludePatterns(), std::vector<std::string>{"*.bak"});
    EXPECT_FALSE(data->m_ruleCursor->IsEditing());
    EXPECT_EQ(Rows().size(), 3u);
    // Nothing selected: nothing either.
    panel->m_grid->ClearSelection();
    wxTestClick(panel->m_excludeButton);
    EXPECT_FALSE(data->m_ruleCursor->IsEditing());
}

TEST_F(FilesView, DeleteRemovesEveryVersionOfAnOrphanAfterOk) {
    Show(1, 2);
    SelectRow("old.bak");
    wxString message;
    // Confirms the question with OK and captures its text, which names the full archive path of
    // the file.
    wxTEST_DIALOG(wxTestClick(panel->m_deleteButton), ExpectBox(wxID_OK, &message));
    EXPECT_EQ(message, wxString::FromUTF8("Delete all versions of " + Target() + "old.bak?"));
    EXPECT_FALSE(tree.Exists(VersionPath("old.bak", 0).substr(tree.Root().size())));
    EXPECT_FALSE(tree.Exists(VersionPath("old.bak", 1).substr(tree.Root().size())));
    EXPECT_TRUE(tree.Exists(VersionPath("gone/x.bak", 0).substr(tree.Root().size())));
    EXPECT_TRUE(tree.Exists(VersionPath("a.txt", 0).substr(tree.Root().size())));
    // Both versions of old.bak are gone from disk, so only gone/x.bak remains, at once and after a
    // fresh scan.
    EXPECT_EQ(Rows(), std::vector<std::string>{"gone/x.bak|1|4"});
    Refresh();
    EXPECT_EQ(Rows(), std::vector<std::string>{"gone/x.bak|1|4"});
}

// The archive was read anew (after a run, or another archive was opened) while its old rows
// showed: Delete lists the archive as it is now instead of acting on a row of the old lists, and
// asks nothing.
TEST_F(FilesView, DeleteOnRowsOfAnArchiveReadAgainListsItAnew) {
    Show(1, 2);
    SelectRow("old.bak");
    // Reads the archive again while the old rows and selection still show.
    data->OpenArchive();
    // Records any message box instead of showing it, so a box that should not appear is caught
    // rather than blocking the test.
    wxTestBoxScript boxes;
    std::string error;
    try {
        wxTestClick(panel->m_deleteButton);
    } catch (const FWException& e) {
        error = e.GetText();
    }
    EXPECT_EQ(error, "");
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    EXPECT_TRUE(tree.Exists(VersionPath("old.bak", 0).substr(tree.Root().size())));
    // The list is rebuilt from the archive as read again: the same two orphans, nothing deleted,
    // no row selected.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"gone/x.bak|1|4", "old.bak|2|2"}));
    EXPECT_TRUE(Selected().empty());
}

TEST_F(FilesView, DeleteDoesNothingAfterCancel) {
    Show(1, 2);
    SelectRow("old.bak");
    wxString message;
    // Cancel leaves both versions on disk and the list unchanged, though the question was still
    // asked.
    wxTEST_DIALOG(wxTestClick(panel->m_deleteButton), ExpectBox(wxID_CANCEL, &message));
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(tree.Exists(VersionPath("old.bak", 0).substr(tree.Root().size())));
    EXPECT_TRUE(tree.Exists(VersionPath("old.bak", 1).substr(tree.Root().size())));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"gone/x.bak|1|4", "old.bak|2|2"}));
}

TEST_F(FilesView, AFailedDeleteShowsTheErrorAndKeepsTheFile) {
    Show(1, 2);
    // A version the system cannot delete as a file: a directory with content in its place.
    const std::string blocked = VersionPath("gone/x.bak", 0).substr(tree.Root().size());
    // The version file is replaced by a non-empty directory of the same name, so removing it as a
    // file fails.
    ASSERT_EQ(::unlink(tree.Path(blocked).c_str()), 0);
    tree.MakeDirectory(blocked);
    tree.WriteFile(blocked + "/inside", "x");
    SelectRow("gone/x.bak");
    wxString question;
    wxString error;
    // Two boxes in order: the question, answered OK, then the error report, whose text must
    // contain the blocked path.
    wxTEST_DIALOG(wxTestClick(panel->m_deleteButton), ExpectBox(wxID_OK, &question),
                  ExpectBox(wxID_OK, &error));
    EXPECT_NE(error.Find(wxString::FromUTF8(tree.Path(blocked))), wxNOT_FOUND) << error;
    EXPECT_TRUE(tree.Exists(blocked + "/inside"));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"gone/x.bak|1|4", "old.bak|2|2"}));
}

// The handlers are called directly in states where the buttons would not allow them; each must
// throw an FWException with the expected text.
TEST_F(FilesView, StatesTheButtonsRuleOutAreInternalErrors) {
    struct Case {
        int filter;
        int grouping;
        int selected;
        bool exclude;
        const char* text;
    };
    // Delete on a source list, Delete on an archive list grouped by directory, Delete with two
    // rows selected, and Exclude with two rows selected.
    const Case cases[] = {
        {2, 2, 1, false, "internal consistency error (gui/VelsumFilesPanel:156)"},
        {1, 0, 1, false, "internal consistency error (gui/VelsumFilesPanel:161)"},
        {1, 2, 2, false, "internal consistency error (gui/VelsumFilesPanel:161)"},
        {2, 2, 2, true, "internal consistency error (gui/VelsumFilesPanel:194)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Show(c.filter, c.grouping);
        // Two rows stay selected until the reduction runs on the next turn of the event loop.
        panel->m_grid->SelectRow(0);
        if (c.selected == 2) {
            panel->m_grid->SelectRow(1, true);
        }
        wxCommandEvent click(wxEVT_BUTTON);
        std::string text;
        try {
            if (c.exclude) {
                panel->OnExclude(click);
            } else {
                panel->OnDelete(click);
            }
        } catch (const FWException& e) {
            text = e.GetText();
        }
        EXPECT_EQ(text, c.text);
        // Lets the pending reduction of the selection run before the next case sets up its own.
        wxTestPump();
    }
}

// With no archive open there is no current rule; a refresh and a grouping change must list nothing
// and show no box.
TEST(FilesViewWithoutArchive, RefreshAndTheChoicesDoNothing) {
    static const bool registered = (ArchiveRegisterClasses(), true);
    (void)registered;
    TempTree tree;
    ScopedEnvironment config{"XDG_CONFIG_HOME", tree.Path("config")};
    ScopedEnvironment home{"HOME", tree.Path("home")};
    RecordingView view;
    VelsumData data(&view);
    ASSERT_FALSE(data.m_ruleCursor->HasCurrentObject());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Files");
    auto* panel = new VelsumFilesPanel(frame, wxID_ANY, &data);
    frame->Show();
    wxCommandEvent refresh(wxEVT_MENU, VelsumCommandRefresh);
    panel->GetEventHandler()->ProcessEvent(refresh);
    // Sent without a selection or event object, as only the handler's bail-out without a rule is
    // under test.
    wxCommandEvent group(wxEVT_CHOICE, VelsumFilesPanel::GroupById);
    panel->GetEventHandler()->ProcessEvent(group);
    EXPECT_EQ(panel->m_grid->GetNumberRows(), 0);
    EXPECT_TRUE(view.boxes.empty());
    // Destroy defers deletion to idle time, so the pump actually frees the frame and panel before
    // data goes out of scope.
    frame->Destroy();
    wxTestPump();
}

}  // namespace
