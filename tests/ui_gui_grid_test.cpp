// The object grid over a cursor: rows follow the cursor, the append row inserts, cells edit,
// post and cancel through the cursor, and painting never moves it.
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "ui_test_app.h"
#include "ui_test_editor_schema.h"
#include "wxClassGrid.h"

namespace {

// The light blue that the table is expected to give an empty cell of a required column, compared
// by value with the cell attribute's background.
const wxColour kRequiredColour(224, 224, 255);

// Builds the event with the same value as key code and Unicode character, then hands it straight
// to the window's own handler, so the grid reacts before this returns and no event loop has to
// run. Key-down is the default; the boolean test passes wxEVT_CHAR for Space.
void SendKey(wxWindow* window, int keyCode, wxEventType type = wxEVT_KEY_DOWN) {
    wxKeyEvent key(type);
    key.m_keyCode = keyCode;
    key.m_uniChar = keyCode;
    key.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(key);
}

// Each test gets a fresh cursor over the editor schema's objects, shown in a 500 x 300 frame by a
// grid with three columns. The table reads and writes through a pointer to cursor_, and the frame
// is destroyed in TearDown before the base class tears down.
class Grid : public wxGuiTest {
protected:
    void SetUp() override {
        // The fixed 500 x 300 size is the starting width that the stretch-column test widens from.
        frame_ = new wxFrame(nullptr, wxID_ANY, "grid", wxDefaultPosition, wxSize(500, 300));
        grid_ = new wxClassGrid(frame_, wxID_ANY);
        table_ = new wxClassGridTable(&cursor_);
        // Each column is bound to the member with that name, so the later checks read Name, Count
        // and Enabled as columns 0, 1 and 2.
        for (const char* name : {"Name", "Count", "Enabled"}) {
            table_->m_columns.emplace_back(EditorMember(name));
        }
        // Passing true makes the grid own and delete the table, so table_ is only a borrowed
        // pointer and the test never deletes it.
        grid_->SetTable(table_, true);
        frame_->Show();
        // Pumping lets the frame show and lay out the grid before any test reads rows, cells or
        // column widths.
        wxTestPump(30);
    }
    void TearDown() override {
        frame_->Destroy();
        wxGuiTest::TearDown();
    }

    // Converts the grid's text to UTF-8 so that it can be compared with plain string literals.
    std::string Cell(int row, int col) { return grid_->GetCellValue(row, col).utf8_string(); }

    EditorCursor cursor_;
    wxFrame* frame_ = nullptr;
    wxClassGrid* grid_ = nullptr;
    wxClassGridTable* table_ = nullptr;
};

TEST_F(Grid, RowsShowTheObjectsAndAnAppendRowFollows) {
    // Two objects plus the append row: the append row is empty and labelled "*", while object rows
    // have no label.
    ASSERT_EQ(grid_->GetNumberRows(), 3);
    EXPECT_EQ(Cell(0, 0), "alpha");
    EXPECT_EQ(Cell(1, 1), "5");
    EXPECT_EQ(Cell(0, 2), "true");
    EXPECT_EQ(Cell(2, 0), "");
    EXPECT_EQ(grid_->GetRowLabelValue(1), "");
    EXPECT_EQ(grid_->GetRowLabelValue(2), "*");
    EXPECT_EQ(grid_->GetColLabelValue(0), "Name");
    EXPECT_EQ(cursor_.GetPosition(), 0);
}

TEST_F(Grid, TypingIntoTheAppendRowInsertsAnObjectAndANewAppendRowFollows) {
    // Typing into the append row (row 2) starts an Insert at position 2, and a new append row
    // appears at 3. The row count stays 4 after Post because the inserted row has become a stored
    // object.
    grid_->SetCellValue(2, 0, "gamma");
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Insert);
    EXPECT_EQ(cursor_.GetPosition(), 2);
    ASSERT_EQ(grid_->GetNumberRows(), 4);
    EXPECT_EQ(Cell(2, 0), "gamma");
    EXPECT_EQ(grid_->GetRowLabelValue(3), "*");
    cursor_.Post();
    EXPECT_EQ(cursor_.GetCount(), 3);
    EXPECT_EQ(cursor_.Record(2)->GetName(), "gamma");
    EXPECT_EQ(grid_->GetNumberRows(), 4);
}

TEST_F(Grid, AnEditedRowIsPostedOrCancelledThroughTheCursor) {
    grid_->SetCellValue(1, 1, "9");
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Edit);
    EXPECT_EQ(cursor_.GetPosition(), 1);
    cursor_.Post();
    EXPECT_EQ(cursor_.Record(1)->GetCount(), FWInteger(9));
    EXPECT_EQ(Cell(1, 1), "9");

    // Cancel must undo the uncommitted Name both in the object and in what the grid shows.
    grid_->SetCellValue(1, 0, "zeta");
    EXPECT_EQ(Cell(1, 0), "zeta");
    cursor_.Cancel();
    EXPECT_EQ(Cell(1, 0), "beta");
    EXPECT_EQ(cursor_.Record(1)->GetName(), "beta");

    // An edit in the append row inserts an object, so Cancel has to remove that row again: back to
    // 3 rows and 2 objects.
    grid_->SetCellValue(2, 1, "4");
    ASSERT_EQ(grid_->GetNumberRows(), 4);
    cursor_.Cancel();
    EXPECT_EQ(grid_->GetNumberRows(), 3);
    EXPECT_EQ(cursor_.GetCount(), 2);
}

TEST_F(Grid, ARepaintDuringAnEditNeitherMovesThePostsNorRaises) {
    // With AutoPost on, any navigation would post the pending insert. Reading cells of other rows
    // while painting must therefore leave the cursor in Insert at row 2, where the count of 3
    // includes the pending object and row 3 is the empty append row.
    cursor_.AutoPost = true;
    grid_->SetCellValue(2, 0, "half");
    ASSERT_EQ(cursor_.GetState(), FWCursorState::Insert);
    grid_->ForceRefresh();
    grid_->Refresh();
    grid_->Update();
    wxTestPump(50);
    EXPECT_EQ(table_->GetValue(0, 0), "alpha");
    EXPECT_EQ(table_->GetValue(1, 1), "5");
    EXPECT_TRUE(table_->IsEmptyCell(3, 0));
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Insert);
    EXPECT_EQ(cursor_.GetPosition(), 2);
    EXPECT_EQ(cursor_.GetCount(), 3);
    EXPECT_EQ(cursor_.Record(2)->GetName(), "half");
}

// Space toggles the box in row 0, which starts out true: the first press stores false rather than
// null, and the second press brings it back to true.
TEST_F(Grid, ClearingABoxCellStoresFalseNotNull) {
    grid_->SetGridCursor(0, 2);
    SendKey(grid_->GetGridWindow(), WXK_SPACE, wxEVT_CHAR);
    wxTestPump(20);
    EXPECT_EQ(cursor_.Record(0)->GetEnabled(), FWBoolean(false));
    EXPECT_EQ(Cell(0, 2), "false");
    SendKey(grid_->GetGridWindow(), WXK_SPACE, wxEVT_CHAR);
    wxTestPump(20);
    EXPECT_EQ(cursor_.Record(0)->GetEnabled(), FWBoolean(true));
}

// Only the cleared Name in row 0 is blue. Row 1 has a value, and row 2 is the append row, which
// stays white even though it is empty.
TEST_F(Grid, EmptyCellsOfARequiredColumnAreLightBlueButNotTheAppendRow) {
    grid_->SetCellValue(0, 0, "");
    ASSERT_EQ(cursor_.GetState(), FWCursorState::Edit);
    const auto background = [this](int row, int col) {
        // GetAttr hands back a reference-counted attribute, so DecRef releases it once the colour
        // has been copied out.
        wxGridCellAttr* attr = table_->GetAttr(row, col, wxGridCellAttr::Any);
        const wxColour colour = attr->GetBackgroundColour();
        attr->DecRef();
        return colour;
    };
    EXPECT_EQ(background(0, 0), kRequiredColour);
    EXPECT_EQ(background(1, 0), *wxWHITE);
    EXPECT_EQ(background(2, 0), *wxWHITE);
    // The colour is given per cell only, so no attribute is kept for the whole row.
    EXPECT_EQ(table_->GetAttr(0, 0, wxGridCellAttr::Row), nullptr);
}

TEST_F(Grid, DeleteRemovesTheCurrentObjectButNeverTheAppendRow) {
    // Delete on the append row (row 2) removes nothing. Delete on row 0 removes alpha, so beta
    // moves up to row 0.
    grid_->SetGridCursor(2, 0);
    SendKey(grid_, WXK_DELETE);
    EXPECT_EQ(cursor_.GetCount(), 2);
    EXPECT_EQ(grid_->GetNumberRows(), 3);
    grid_->SetGridCursor(0, 0);
    SendKey(grid_, WXK_DELETE);
    EXPECT_EQ(cursor_.GetCount(), 1);
    ASSERT_EQ(grid_->GetNumberRows(), 2);
    EXPECT_EQ(Cell(0, 0), "beta");
    // With deleting forbidden by the cursor, DeleteRows refuses and reports false.
    cursor_.AllowDelete = false;
    EXPECT_FALSE(grid_->DeleteRows(0, 1));
    EXPECT_EQ(cursor_.GetCount(), 1);
}

TEST_F(Grid, ClearingTheOnlyCellOfARowDeletesTheObject) {
    // The grid deletes the old table when it takes the new one, so table_ is pointed at the new
    // table to keep it from dangling.
    auto* single = new wxClassGridTable(&cursor_);
    single->m_columns.emplace_back(EditorMember("Note"));
    grid_->SetTable(single, true);
    table_ = single;
    grid_->SetCellValue(0, 0, "note");
    cursor_.Post();
    EXPECT_EQ(grid_->GetNumberRows(), 3);
    // Every other member of object 0 is emptied directly, so clearing its one shown cell leaves
    // the whole object empty and it is deleted: 1 object and 2 rows remain.
    cursor_.Record(0)->SetName("");
    cursor_.Record(0)->SetCount(FWInteger());
    cursor_.Record(0)->SetEnabled(FWBoolean());
    grid_->SetCellValue(0, 0, "");
    EXPECT_EQ(cursor_.GetCount(), 1);
    EXPECT_EQ(grid_->GetNumberRows(), 2);
}

TEST_F(Grid, ClosingEmptiesTheGridAndOpeningFillsItAgain) {
    // A closed cursor leaves only the empty append row, and reopening it shows both objects again.
    cursor_.Close();
    EXPECT_EQ(grid_->GetNumberRows(), 1);
    EXPECT_EQ(Cell(0, 0), "");
    cursor_.Open();
    ASSERT_EQ(grid_->GetNumberRows(), 3);
    EXPECT_EQ(Cell(1, 0), "beta");
}

TEST_F(Grid, APendingCellEditBecomesPartOfTheObjectBeforeValidation) {
    // The in-place text editor gets text through ChangeValue, which sends no change event, so
    // nothing reaches the object until the cursor validates. GetCellEditor returns a
    // reference-counted editor, which is released once its window has been taken.
    grid_->SetGridCursor(1, 0);
    grid_->EnableCellEditControl();
    ASSERT_TRUE(grid_->IsCellEditControlEnabled());
    wxGridCellEditor* cellEditor = grid_->GetCellEditor(1, 0);
    auto* editor = dynamic_cast<wxTextCtrl*>(cellEditor->GetWindow());
    cellEditor->DecRef();
    ASSERT_NE(editor, nullptr);
    editor->ChangeValue("typed");
    cursor_.Navigate(1);
    cursor_.Update();
    cursor_.Validate();
    EXPECT_FALSE(grid_->IsCellEditControlEnabled());
    EXPECT_EQ(cursor_.Record(1)->GetName(), "typed");
}

TEST_F(Grid, TheStretchColumnTakesTheWidthLeftOver) {
    // After widening, column 1 alone takes the extra width, so all three columns plus the row
    // labels plus one pixel fill the client width exactly. After shrinking, column 1 narrows but
    // never below the grid's minimal width, and column 0 keeps its size throughout.
    grid_->SetStretchColumn(1);
    const int first = grid_->GetColSize(0);
    frame_->SetSize(700, 300);
    wxTestPump(50);
    const int wide = grid_->GetColSize(1);
    EXPECT_EQ(grid_->GetColSize(0), first);
    EXPECT_EQ(wide + first + grid_->GetColSize(2) + grid_->GetRowLabelSize() + 1,
              grid_->GetClientSize().GetWidth());
    frame_->SetSize(100, 300);
    wxTestPump(50);
    EXPECT_GE(grid_->GetColSize(1), grid_->GetColMinimalAcceptableWidth());
    EXPECT_LT(grid_->GetColSize(1), wide);
    EXPECT_EQ(grid_->GetColSize(0), first);
}

}  // namespace
