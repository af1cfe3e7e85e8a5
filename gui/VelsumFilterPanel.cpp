#include "VelsumFilterPanel.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "FWClass.h"
#include "FWMember.h"
#include "FWObjectCursor.h"
#include "VelsumData.h"
#include "wxClassGrid.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"

namespace {

const wxColour CurrentCellColour(224, 224, 255);
constexpr int DefaultColumnWidth = 50;
constexpr int RowHeight = 17;
// Room above and below the text of a row in the system font.
constexpr int RowTextMargin = 4;
constexpr int ColumnGap = 4;
constexpr int LabelBorder = 2;
// Pattern rows a list shows at least, below its label row, the pixels of its border, and its
// narrowest width.
constexpr int VisibleRows = 2;
constexpr int GridFrame = 4;
constexpr int MinimumGridWidth = 120;

// One column: the list and its label above it.
wxBoxSizer* CreateFilterColumn(wxWindow* parent, FWObjectCursor* ruleCursor, const char* listName,
                               FWObjectCursor* filterCursor) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    const FWMemberObject* list = ruleCursor->GetObjectClass()->FindMemberObject(listName);
    auto* label = new wxStaticText(parent, wxID_ANY, wxStringFromStd(list->GetLabel()), wxDefaultPosition,
                                   wxDefaultSize, 0, "staticText");
    // Vertical alignment in a vertical sizer is refused by the toolkit.
    column->Add(label, 0, wxTOP | wxBOTTOM, parent->FromDIP(LabelBorder));
    // The grid's own minimum size (a few rows) holds, not the size it happens to have now.
    column->Add(CreateFilterGrid(parent, filterCursor), 1, wxEXPAND | wxTOP | wxBOTTOM,
                parent->FromDIP(LabelBorder));
    return column;
}

}  // namespace

wxClassGrid* CreateFilterGrid(wxWindow* parent, FWObjectCursor* cursor) {
    auto* grid = new wxClassGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxVSCROLL | wxBORDER_STATIC | wxTAB_TRAVERSAL, "panel");
    auto* table = new wxClassGridTable(cursor);
    table->m_columns.emplace_back(cursor->GetClass()->FindMember("Value"));
    grid->SetTable(table, true, wxGrid::wxGridSelectCells);

    // A row is at least as high as the system font needs: GTK's fonts are larger than the
    // design's.
    const int rowHeight =
        std::max(grid->FromDIP(RowHeight), grid->GetCharHeight() + grid->FromDIP(RowTextMargin));
    grid->SetCellHighlightColour(CurrentCellColour);
    grid->SetCellHighlightPenWidth(1);
    grid->SetDefaultColSize(grid->FromDIP(DefaultColumnWidth));
    grid->SetDefaultRowSize(rowHeight);
    grid->SetColLabelAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    grid->SetColLabelSize(rowHeight);
    if (const wxFont* font = wxGetApp().m_normalFont) {
        grid->SetLabelFont(*font);
    }
    grid->SetRowLabelSize(grid->FromDIP(RowHeight));
    grid->DisableDragRowSize();
    grid->DisableDragColSize();
    grid->DisableDragGridSize();
    grid->SetStretchColumn(0);
    grid->SetScrollLineY(rowHeight);
    // The window's minimum size gives the list this height: room for its scroll bar, and never
    // a single row.
    grid->SetMinSize(
        wxSize(grid->FromDIP(MinimumGridWidth), rowHeight * (VisibleRows + 1) + grid->FromDIP(GridFrame)));
    grid->GetGridWindow()->SetToolTip(wxStringFromStd(cursor->GetObjectClass()->GetDescription()));
    return grid;
}

wxBoxSizer* CreateFilterPanel(wxWindow* parent, FWObjectCursor* ruleCursor) {
    VelsumData& data = VelsumData::Instance();
    auto* panel = new wxBoxSizer(wxHORIZONTAL);
    panel->Add(CreateFilterColumn(parent, ruleCursor, "IncludeFilters", data.m_includeFiltersCursor.get()), 1,
               wxEXPAND | wxRIGHT, parent->FromDIP(ColumnGap));
    panel->Add(CreateFilterColumn(parent, ruleCursor, "ExcludeFilters", data.m_excludeFiltersCursor.get()), 1,
               wxEXPAND | wxLEFT, parent->FromDIP(ColumnGap));
    return panel;
}
