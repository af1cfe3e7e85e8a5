/*
 * Adapts a cursor of objects to a wxGrid. wxClassGridColumn pairs a member with a
 * reference-counted cell attribute chosen by the member's type. wxClassGridTable answers the
 * grid's cell queries by reading the object at a row without moving the cursor, and writes a cell
 * by navigating, starting an edit and setting the member. It also turns the cursor's notices into
 * grid table messages so rows are added, removed or read again. m_objectCount caches the object
 * count last seen and decides where the append row lies. wxClassGrid adds its own key handling, a
 * column that takes the leftover width, and sort triangles over the column labels.
 */
#include "wxClassGrid.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include <algorithm>

#include "FWClass.h"
#include "FWMember.h"
#include "FWObjectCursor.h"
#include "wxFWString.h"

namespace {

// Background of an empty cell in a required column, applied to a clone of the column's attribute
// in GetAttr; kReadOnlyColour is the background of every cell of a read-only column.
const wxColour kRequiredColour(224, 224, 255);
const wxColour kReadOnlyColour(192, 192, 192);
// Height and width in pixels of the sort triangle drawn by DrawColLabel.
constexpr int kMarkHeight = 5;
constexpr int kMarkWidth = 6;

// Takes the attribute's reference for the scope.
class AttrReference {
public:
    // Takes over one existing reference without adding one; the destructor releases it, and a null
    // attribute is allowed.
    explicit AttrReference(wxGridCellAttr* attr) : attr_(attr) {}
    AttrReference(const AttrReference&) = delete;
    AttrReference& operator=(const AttrReference&) = delete;
    ~AttrReference() {
        if (attr_ != nullptr) {
            attr_->DecRef();
        }
    }

private:
    wxGridCellAttr* attr_;
};

// Builds a column's attribute with one reference, owned by the column. The type name picks the
// editor and renderer: FWBoolean gets check boxes, FWInteger and FWUnsigned a number editor with
// no range (-1, -1), and FWDouble a float editor with default width and precision. Any other type,
// or a null member, keeps the grid's default string editor.
wxGridCellAttr* NewColumnAttr(const FWMember* member, bool readOnly) {
    auto* attr = new wxGridCellAttr;
    attr->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    attr->SetBackgroundColour(readOnly ? kReadOnlyColour : *wxWHITE);
    attr->SetTextColour(*wxBLACK);
    // No overflow: a long text is clipped at the cell's edge instead of spreading into empty
    // neighbouring cells.
    attr->SetOverflow(false);
    attr->SetReadOnly(readOnly);
    attr->SetKind(wxGridCellAttr::Cell);
    attr->SetSize(1, 1);
    const std::string typeName = member != nullptr ? std::string(member->GetTypeName()) : std::string();
    if (typeName == "FWBoolean") {
        // The members' boolean texts, so that clearing a box stores false, not null.
        wxGridCellBoolEditor::UseStringValues("true", "false");
        attr->SetEditor(new wxGridCellBoolEditor);
        attr->SetRenderer(new wxGridCellBoolRenderer);
    } else if (typeName == "FWInteger" || typeName == "FWUnsigned") {
        attr->SetEditor(new wxGridCellNumberEditor(-1, -1));
        attr->SetRenderer(new wxGridCellNumberRenderer);
    } else if (typeName == "FWDouble") {
        attr->SetEditor(new wxGridCellFloatEditor(-1, -1));
    }
    return attr;
}

}  // namespace

// ---- wxClassGridColumn ----

wxClassGridColumn::wxClassGridColumn(FWMember* member, bool readOnly, int sortMark)
    : m_attr(NewColumnAttr(member, readOnly)), m_member(member), m_readOnly(readOnly), m_sortMark(sortMark) {}

// Copies share one attribute, so each copy adds a reference and each destructor drops one; the
// attribute lives as long as the last column holding it.
wxClassGridColumn::wxClassGridColumn(const wxClassGridColumn& other)
    : m_attr(other.m_attr),
      m_member(other.m_member),
      m_readOnly(other.m_readOnly),
      m_sortMark(other.m_sortMark) {
    m_attr->IncRef();
}

// Taking the new reference before dropping the old one keeps self-assignment from freeing the
// attribute that is about to be kept.
wxClassGridColumn& wxClassGridColumn::operator=(const wxClassGridColumn& other) {
    other.m_attr->IncRef();
    m_attr->DecRef();
    m_attr = other.m_attr;
    m_member = other.m_member;
    m_readOnly = other.m_readOnly;
    m_sortMark = other.m_sortMark;
    return *this;
}

wxClassGridColumn::~wxClassGridColumn() {
    m_attr->DecRef();
}

// ---- wxClassGridTable ----

wxClassGridTable::wxClassGridTable(FWObjectCursor* cursor)
    : m_cursor(cursor), m_converter(FWStringConverter::Local()) {
    // A null cursor gives a table with no rows, and every read and write returns early.
    if (m_cursor != nullptr) {
        m_cursor->Subscribe(this);
    }
}

wxClassGridTable::~wxClassGridTable() = default;

// Refreshes m_objectCount on each call, so IsAppendRow and GetValue use the count the grid last
// asked for. Example: 4 objects with the append row give 5 rows, and row 4 is the append row.
int wxClassGridTable::GetNumberRows() {
    const int count =
        m_cursor == nullptr || m_cursor->GetState() == FWCursorState::Closed ? 0 : m_cursor->GetCount();
    m_objectCount = count;
    return m_hasAppendRow ? count + 1 : count;
}

int wxClassGridTable::GetNumberCols() {
    return static_cast<int>(m_columns.size());
}

bool wxClassGridTable::IsEmptyCell(int row, int col) {
    return GetValue(row, col).empty();
}

wxString wxClassGridTable::GetValue(int row, int col) {
    // The append row (row == m_objectCount) and any row past it read as empty.
    if (m_cursor == nullptr || row >= m_objectCount || col < 0 || col >= GetNumberCols()) {
        return wxString();
    }
    const FWObject* object = m_cursor->GetObjectAt(row);
    const FWMember* member = m_columns[col].m_member;
    // An object whose class lacks this member shows an empty cell instead of a read of a member it
    // does not have.
    if (object == nullptr || member == nullptr || object->GetClass() == nullptr ||
        !member->IsMemberOf(object->GetClass())) {
        return wxString();
    }
    return wxStringFromStd(member->GetText(object, m_converter));
}

// If the cursor is not editable and cannot become so by itself, RequestEdit asks for it; if it is
// still not editable, the value is dropped. Otherwise the cursor moves to the row, BeginEdit
// starts the edit, and the member is set from the UTF-8 text.
void wxClassGridTable::SetValue(int row, int col, const wxString& value) {
    if (m_cursor == nullptr || col < 0 || col >= GetNumberCols()) {
        return;
    }
    if (!m_cursor->IsEditable()) {
        if (!m_cursor->CanEdit()) {
            m_cursor->RequestEdit();
        }
        if (!m_cursor->IsEditable()) {
            return;
        }
    }
    m_cursor->Navigate(row);
    m_cursor->BeginEdit();
    m_cursor->SetCurrentMember(wxStringToStd(value), m_columns[col].m_member, m_converter);
    // Checked after the write: a row whose every column is now empty is deleted, so clearing the
    // last cell of a row removes the object instead of keeping a blank one.
    if (m_deleteEmptyRows && IsRowEmpty()) {
        m_cursor->Delete();
    }
}

bool wxClassGridTable::CanGetValueAs(int, int, const wxString& typeName) {
    return typeName == wxGRID_VALUE_STRING;
}

bool wxClassGridTable::CanSetValueAs(int, int, const wxString& typeName) {
    return typeName == wxGRID_VALUE_STRING;
}

bool wxClassGridTable::DeleteRows(size_t pos, size_t numRows) {
    // Only existing objects can be deleted: a range that reaches the append row or goes past it
    // fails, and so does a null cursor.
    if (m_cursor == nullptr || pos + numRows > static_cast<size_t>(m_objectCount)) {
        return false;
    }
    m_cursor->Navigate(static_cast<int>(pos));
    // Permission is checked once, at the first row. RequestDelete may grant it; then Delete is
    // called numRows times without moving the cursor again.
    if (!m_cursor->CanDelete()) {
        m_cursor->RequestDelete();
        if (!m_cursor->CanDelete()) {
            return false;
        }
    }
    for (size_t i = 0; i < numRows; ++i) {
        m_cursor->Delete();
    }
    return true;
}

wxString wxClassGridTable::GetRowLabelValue(int row) {
    return IsAppendRow(row) ? wxString("*") : wxString();
}

wxString wxClassGridTable::GetColLabelValue(int col) {
    if (col < 0 || col >= GetNumberCols() || m_columns[col].m_member == nullptr) {
        return wxString();
    }
    return wxStringFromStd(m_columns[col].m_member->GetLabel());
}

// Only cell attributes are served; other kinds return null, so the grid uses its own. The result
// carries one reference for the caller: either a new clone with the light blue background for an
// empty required cell, or the shared attribute with its count raised.
wxGridCellAttr* wxClassGridTable::GetAttr(int row, int col, wxGridCellAttr::wxAttrKind kind) {
    if ((kind != wxGridCellAttr::Any && kind != wxGridCellAttr::Cell) || col < 0 || col >= GetNumberCols()) {
        return nullptr;
    }
    const wxClassGridColumn& column = m_columns[col];
    const bool required = column.m_member != nullptr && column.m_member->GetRequired().ValueOr(false);
    // IsEmptyCell reads the current value, so the colour follows the text each time the grid asks.
    if (!IsAppendRow(row) && required && IsEmptyCell(row, col)) {
        wxGridCellAttr* attr = column.m_attr->Clone();
        attr->SetBackgroundColour(kRequiredColour);
        return attr;
    }
    column.m_attr->IncRef();
    return column.m_attr;
}

void wxClassGridTable::Notify(const FWNotification& notification, FWPublisher* publisher) {
    wxGrid* view = GetView();
    // Notices from any other publisher, and notices that arrive before the table has a view, are
    // ignored.
    if (publisher != m_cursor || view == nullptr) {
        return;
    }
    switch (static_cast<FWCursorEvent>(notification.GetCode())) {
        case FWCursorEvent::CancelInsert:
        case FWCursorEvent::Delete:
            // One row is removed or inserted at the cursor's current position. The count changes
            // first, so IsAppendRow already points at the new last row when the grid reacts.
            --m_objectCount;
            SendMessage(wxGRIDTABLE_NOTIFY_ROWS_DELETED, m_cursor->GetPosition(), 1);
            break;
        case FWCursorEvent::Insert:
            ++m_objectCount;
            SendMessage(wxGRIDTABLE_NOTIFY_ROWS_INSERTED, m_cursor->GetPosition(), 1);
            break;
        case FWCursorEvent::CancelUpdate:
        case FWCursorEvent::SetCurrentMember:
        case FWCursorEvent::SetCurrentObject:
            SendMessage(wxGRIDTABLE_REQUEST_VIEW_GET_VALUES);
            break;
        case FWCursorEvent::Refresh:
        case FWCursorEvent::Close:
        case FWCursorEvent::Open: {
            // Refresh, Open and Close may change the count by any amount. Repaints are held while
            // rows are appended at the end or deleted from row 0 to match, and then every value is
            // read again. Example: 3 objects before and 7 after append four rows; 7 before and 2
            // after delete five rows from row 0.
            const wxGridUpdateLocker batch(view);
            const int count = m_cursor->GetState() == FWCursorState::Closed ? 0 : m_cursor->GetCount();
            const int old = m_objectCount;
            m_objectCount = count;
            if (count > old) {
                SendMessage(wxGRIDTABLE_NOTIFY_ROWS_APPENDED, count - old);
            } else if (count < old) {
                SendMessage(wxGRIDTABLE_NOTIFY_ROWS_DELETED, 0, old - count);
            }
            SendMessage(wxGRIDTABLE_REQUEST_VIEW_GET_VALUES);
            break;
        }
        case FWCursorEvent::BeforeValidate:
            // A pending cell edit becomes part of the object before it is validated.
            if (!m_inEndEdit && view->IsCellEditControlEnabled()) {
                m_inEndEdit = true;
                try {
                    view->DisableCellEditControl();
                } catch (...) {
                    m_inEndEdit = false;
                    throw;
                }
                m_inEndEdit = false;
            }
            break;
        default:
            // Moves change nothing that is shown.
            break;
    }
}

// Reads the cursor's current object, not a given row; SetValue calls it right after navigating to
// the edited row.
bool wxClassGridTable::IsRowEmpty() {
    for (const wxClassGridColumn& column : m_columns) {
        if (!m_cursor->GetCurrentMember(column.m_member, m_converter).empty()) {
            return false;
        }
    }
    return true;
}

// Needs a view; its only callers, in Notify, have already checked for one.
void wxClassGridTable::SendMessage(int id, int first, int count) {
    wxGridTableMessage message(this, id, first, count);
    GetView()->ProcessTableMessage(message);
    if (id == wxGRIDTABLE_REQUEST_VIEW_GET_VALUES) {
        // The grid reads every shown cell again when it next paints.
        GetView()->ForceRefresh();
    }
}

// ---- wxClassGrid ----

wxBEGIN_EVENT_TABLE(wxClassGrid, wxGrid) EVT_KEY_DOWN(wxClassGrid::OnKeyDown) EVT_SIZE(wxClassGrid::OnSize)
    wxEND_EVENT_TABLE()

        wxClassGrid::wxClassGrid(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                                 long style, const wxString& name)
    : wxGrid(parent, id, position, size, style, name) {
    // A pen width of zero draws no frame around the current cell.
    SetCellHighlightPenWidth(0);
}

// Horizontal scrolling moves by single pixels, and a size event is handled at once so the chosen
// column takes the leftover width without waiting for a resize.
void wxClassGrid::SetStretchColumn(int column) {
    m_stretchColumn = column;
    SetScrollLineX(1);
    wxSizeEvent size(GetSize(), GetId());
    size.SetEventObject(this);
    OnSize(size);
}

void wxClassGrid::DrawColLabel(wxDC& dc, int col) {
    wxGrid::DrawColLabel(dc, col);
    const auto* table = dynamic_cast<wxClassGridTable*>(GetTable());
    if (table == nullptr || col < 0 || col >= static_cast<int>(table->m_columns.size())) {
        return;
    }
    const int mark = table->m_columns[col].m_sortMark;
    if (mark != 1 && mark != 2) {
        return;
    }
    // d centres the mark vertically and also sets its gap from the column's right edge. Example: a
    // label height of 25 gives d = 10 and a triangle from 16 to 10 pixels left of the column's
    // right edge. Mark 1 puts the apex on top, pointing up; mark 2 puts it at the bottom.
    const int d = (GetColLabelSize() - kMarkHeight) / 2;
    const int right = GetColRight(col) - d;
    const int left = right - kMarkWidth;
    const int middle = left + kMarkWidth / 2;
    const int apex = mark == 1 ? d : d + kMarkHeight;
    const int base = mark == 1 ? d + kMarkHeight : d;
    const wxPoint triangle[3] = {wxPoint(middle, apex), wxPoint(left, base), wxPoint(right, base)};
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    dc.SetBrush(wxBrush(shadow, wxBRUSHSTYLE_SOLID));
    dc.SetPen(wxPen(shadow, 1, wxPENSTYLE_SOLID));
    dc.DrawPolygon(3, triangle);
}

// Tab moves the focus to the next or previous control rather than the next cell. Enter ends and
// saves the edit, then moves down, and Shift extends the selection. Delete removes the cursor's
// row through the table. Every other key goes on to the grid.
void wxClassGrid::OnKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_TAB:
            Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
            break;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            DisableCellEditControl();
            MoveCursorDown(event.ShiftDown());
            break;
        case WXK_DELETE:
        case WXK_NUMPAD_DELETE:
            if (GetGridCursorRow() >= 0) {
                DeleteRows(GetGridCursorRow(), 1);
            }
            break;
        default:
            event.Skip();
            break;
    }
}

void wxClassGrid::OnSize(wxSizeEvent& event) {
    // An open edit control is closed, saving its value, before the column widths change.
    if (IsCellEditControlEnabled()) {
        DisableCellEditControl();
    }
    if (m_stretchColumn >= 0 && m_stretchColumn < GetNumberCols()) {
        // Example: a client width of 500, row labels of 40 and other columns of 100 and 120 give
        // the stretch column 500 - 40 - 1 - 220 = 239. It is never narrower than the grid's
        // minimal acceptable width.
        int width = GetClientSize().GetWidth() - GetRowLabelSize() - 1;
        for (int col = 0; col < GetNumberCols(); ++col) {
            if (col != m_stretchColumn) {
                width -= GetColSize(col);
            }
        }
        SetColSize(m_stretchColumn, std::max(width, GetColMinimalAcceptableWidth()));
    }
    // Skipped so that the grid's own size handling still runs.
    event.Skip();
}
