// A grid over the objects of a cursor: one row per object, one column per chosen member, and an
// optional append row into which a new object is typed. The table reads and writes cells
// through the cursor and follows its notices; the grid adds the shared key handling, a
// stretching column and sort marks in the column labels.
#pragma once

#include <wx/grid.h>

#include <vector>

#include "FWNotification.h"
#include "FWStringConverter.h"

class FWMember;
class FWObjectCursor;

// One column: the member shown and its cell attribute (editor and renderer by the member's type,
// light grey when read-only). Copies share the attribute by reference count.
class wxClassGridColumn {
public:
    // sortMark: 0 none, 1 ascending, 2 descending (set and read by the grid's owner).
    explicit wxClassGridColumn(FWMember* member, bool readOnly = false, int sortMark = 0);
    wxClassGridColumn(const wxClassGridColumn& other);
    wxClassGridColumn& operator=(const wxClassGridColumn& other);
    ~wxClassGridColumn();

    wxGridCellAttr* m_attr;
    FWMember* m_member;
    bool m_readOnly;
    int m_sortMark;
};

class wxClassGridTable : public wxGridTableBase, public FWSubscriber {
public:
    // Subscribes to the cursor, which must outlive the table. The builder appends the columns
    // and may clear the two flags before the grid takes the table (SetTable with ownership).
    explicit wxClassGridTable(FWObjectCursor* cursor);
    ~wxClassGridTable() override;

    // The objects, plus the append row when there is one; 0 while the cursor is closed.
    int GetNumberRows() override;
    int GetNumberCols() override;
    bool IsEmptyCell(int row, int col) override;
    // The member's text of the object at the row, read without moving the cursor: painting never
    // navigates, so a repaint in the middle of an edit neither posts nor raises.
    wxString GetValue(int row, int col) override;
    // Moves to the row (the append row inserts), edits and sets the member; a row whose cells
    // all became empty is deleted when m_deleteEmptyRows is set. A refused edit is skipped.
    void SetValue(int row, int col, const wxString& value) override;
    // Every cell crosses as a string.
    bool CanGetValueAs(int row, int col, const wxString& typeName) override;
    bool CanSetValueAs(int row, int col, const wxString& typeName) override;
    // Deletes objects through the cursor; false for the append row or a refused delete.
    bool DeleteRows(size_t pos, size_t numRows) override;
    // "*" for the append row.
    wxString GetRowLabelValue(int row) override;
    wxString GetColLabelValue(int col) override;
    // Empty cells of required columns light blue (never the append row's).
    wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) override;

    // The rows follow the cursor's own notices only.
    void Notify(const FWNotification& notification, FWPublisher* publisher) override;

    // Every column's member of the current object is empty.
    bool IsRowEmpty();
    FWObjectCursor* GetCursor() const { return m_cursor; }

    std::vector<wxClassGridColumn> m_columns;
    bool m_hasAppendRow = true;
    bool m_deleteEmptyRows = true;

protected:
    FWObjectCursor* m_cursor;
    int m_objectCount = 0;
    FWStringConverter m_converter;
    bool m_inEndEdit = false;

private:
    void SendMessage(int id, int first = 0, int count = 0);
    bool IsAppendRow(int row) const { return m_hasAppendRow && row == m_objectCount; }
};

class wxClassGrid : public wxGrid {
public:
    wxClassGrid(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxWANTS_CHARS,
                const wxString& name = wxGridNameStr);

    // The column that takes the width left over (-1: none).
    void SetStretchColumn(int column);
    int GetStretchColumn() const { return m_stretchColumn; }

protected:
    // The grid's label, then the sort mark of a wxClassGridTable column.
    void DrawColLabel(wxDC& dc, int col) override;

private:
    // Tab leaves the grid, Enter saves and moves down, Delete deletes the current row.
    void OnKeyDown(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);

    int m_stretchColumn = -1;

    wxDECLARE_EVENT_TABLE();
};
