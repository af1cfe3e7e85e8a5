/*
 * Builds the Files page of the current archive. Two choices pick which scanned list to show
 * (archive, orphan, selected or unselected source files) and how to group it. LoadFiles turns that
 * list into GUIFileInfo rows, sorts them by the column sort marks and hands them to an in-memory
 * list cursor, which the grid's table reads. OnFileFilter rescans the rule through the controller
 * before listing. RowsAreCurrent compares the controller's list version with the one recorded at
 * the last listing, so Delete and Exclude act only on rows that still match the lists. After each
 * range selection, the selection is cut down to one row; this runs deferred and is guarded by a
 * flag shared by every panel.
 */
#include "VelsumFilesPanel.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "ArchiveFilter.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWClass.h"
#include "FWClassRegistry.h"
#include "FWContext.h"
#include "FWDirectory.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWListCursor.h"
#include "GUIFileInfo.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"
#include "wxMessageBoxes.h"
#include "wxStandardSizes.h"
#include "wxTextTools.h"

namespace {

const char* const kSourceName = "gui/VelsumFilesPanel";
// Passed to RaiseInternal to tell the checks apart; kDeleteSelectionLine serves both the grouping
// check and the SelectedRow call in OnDelete.
constexpr int kDeleteFilterLine = 156;
constexpr int kDeleteSelectionLine = 161;
constexpr int kDeletePathLine = 164;
constexpr int kDeleteNotFoundLine = 174;
constexpr int kDeleteOtherPathLine = 176;
constexpr int kExcludeSelectionLine = 194;

constexpr int kOuterBorder = 12;
constexpr int kLabelGap = 4;
constexpr int kChoiceGap = 2;
constexpr int kButtonGap = 8;
constexpr int kDefaultColumnWidth = 64;
// Design row and label heights; GTK's fonts may need more.
constexpr int kLineHeight = 17;
constexpr int kLinePadding = 4;
constexpr int kCellMargin = 4;
constexpr int kSortMarkSpace = 20;
// Indexes of the three columns the constructor adds, in this order: path, count, size.
constexpr int kPathColumn = 0;
constexpr int kCountColumn = 1;
constexpr int kSizeColumn = 2;
// Values of a column's m_sortMark; 0 means the column is not the sort column.
constexpr int kAscending = 1;
constexpr int kDescending = 2;

// Item order must match the FileFilter enum, because the selection index is used directly as the
// filter and scan mode.
const char* const kFileFilterItems[] = {"Archive Files", "Archive Orphan Files", "Source Files Selected",
                                        "Source Files Not Selected"};
// Item order must match the GroupBy enum, which LoadFiles and OnExclude switch on.
const char* const kGroupByItems[] = {"Directory", "File Extension", "File Name"};

// One files view reduces a selection at a time: the reduction's own selection changes come
// back as events and must not start another.
bool selectionGuard = false;

// Tags the internal error with this file's name and the check's constant; it never returns, so
// callers need no code after it.
[[noreturn]] void RaiseInternal(int line) {
    throw FWEInternal(kSourceName, line, FWLocation(kSourceName, line));
}

// The wait cursor on the window for the scope.
class WaitCursor {
public:
    // The destructor resets to wxNullCursor, so the default cursor comes back even when the scope
    // is left by an exception.
    explicit WaitCursor(wxWindow* window) : window_(window) { window_->SetCursor(wxCursor(wxCURSOR_WAIT)); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor() { window_->SetCursor(wxNullCursor); }

private:
    wxWindow* window_;
};

// Ascending with nulls last, so that a null is never less than another value.
template <class Getter>
void SortRows(GUIFileInfo::InfoList& rows, Getter getter) {
    // Example: counts 5, null, 3 sort as 3, 5, null, and two nulls compare equal. When LoadFiles
    // reverses the list for descending order, the nulls come first.
    rows.sort([getter](const std::unique_ptr<GUIFileInfo>& a, const std::unique_ptr<GUIFileInfo>& b) {
        const FWInteger left = ((*a).*getter)();
        const FWInteger right = ((*b).*getter)();
        return !left.IsNull() && (right.IsNull() || left.IsLess(right));
    });
}

// Uses the application's normal font when it is set and valid; otherwise it falls back to the
// window's own font.
wxFont NormalFont(wxWindow* window) {
    const wxFont* font = wxGetApp().m_normalFont;
    return font != nullptr && font->IsOk() ? *font : window->GetFont();
}

}  // namespace

// The in-memory source of the rows: its Load hands over the rows prepared for the next Open and
// deletes the previous ones. Nothing is ever stored.
class VelsumFilesPanel::Rows : public FWContext {
public:
    // Rows set but not yet loaded are replaced.
    void Set(FWObjectList rows) { next_ = std::move(rows); }

    bool IsReadOnly() const override { return true; }
    void Load(FWObjectList& objects) override {
        // The swap takes the cursor's previous rows into next_, and the clear drops them. A Load
        // with no Set in between therefore yields an empty list.
        objects.swap(next_);
        next_.clear();
    }
    // Nothing is written back; the rows exist only for display.
    void Save(const FWObjectList&) override {}
    void LoadObject(FWObject*) override {}
    void SaveObject(const FWObject*) override {}

private:
    FWObjectList next_;
};

// ---- VelsumFilesGridTable ----

VelsumFilesGridTable::VelsumFilesGridTable(FWObjectCursor* cursor) : wxClassGridTable(cursor) {}

VelsumFilesGridTable::~VelsumFilesGridTable() = default;

// Only the path column changes. The list's directory is put in front of the value, and the text is
// shortened if it is wider than the column less its margin. Example: a 200-pixel column leaves 196
// pixels for the text.
wxString VelsumFilesGridTable::GetValue(int row, int col) {
    const wxString value = wxClassGridTable::GetValue(row, col);
    wxGrid* grid = GetView();
    if (col != kPathColumn || grid == nullptr) {
        return value;
    }
    const wxString path = wxStringFromStd(m_pathPrefix) + value;
    const int width = grid->GetColSize(kPathColumn) - kCellMargin;
    // Most paths fit: one measure instead of one per character.
    wxClientDC dc(grid);
    dc.SetFont(grid->GetFont());
    if (dc.GetTextExtent(path).GetWidth() <= width) {
        return path;
    }
    return wxEllipsizePath(path, grid, width);
}

wxString VelsumFilesGridTable::GetColLabelValue(int col) {
    wxGrid* grid = GetView();
    // The path column's label follows the grouping choice of the panel that owns the grid; a grid
    // placed elsewhere keeps the base label.
    auto* panel = grid != nullptr ? dynamic_cast<VelsumFilesPanel*>(grid->GetParent()) : nullptr;
    if (col == kPathColumn && panel != nullptr) {
        return panel->m_groupBy->GetStringSelection();
    }
    return wxClassGridTable::GetColLabelValue(col);
}

// ---- VelsumFilesPanel ----

VelsumFilesPanel::VelsumFilesPanel(wxWindow* parent, int id, VelsumData* data)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      m_data(data) {
    m_files = new FWListCursor();
    m_files->SetClass(FWClassRegistry::Instance().FindClass("GUIFileInfo"));
    // Rows cannot be deleted through the cursor; OnDelete works on the rule's target list instead.
    m_files->AllowDelete = false;
    auto rows = std::make_unique<Rows>();
    // The cursor owns the context; m_rows stays valid for as long as m_files lives and is how
    // LoadFiles feeds it.
    m_rows = rows.get();
    m_files->SetContext(std::move(rows));

    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto* choices = new wxFlexGridSizer(2, 0, 0);
    top->Add(choices, 0, wxEXPAND | wxALL, FromDIP(kOuterBorder));

    // Adds a right-aligned label and a choice filled from the items to the two-column sizer, then
    // selects the given index.
    auto addChoice = [this, choices](const char* label, int choiceId, const char* const* items, size_t count,
                                     int selection) {
        choices->Add(new wxStaticText(this, wxID_ANY, label), 0,
                     wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | wxRIGHT, FromDIP(kLabelGap));
        wxArrayString texts;
        for (size_t i = 0; i < count; ++i) {
            texts.Add(items[i]);
        }
        auto* choice = new wxChoice(this, choiceId, wxDefaultPosition, wxDefaultSize, texts);
        // At least the standard width, and wide enough for its longest item as GTK draws it.
        choice->SetMinSize(
            wxSize(std::max(FromDIP(wxSize150).GetWidth(), choice->GetBestSize().GetWidth()), -1));
        choice->SetSelection(selection);
        choices->Add(choice, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, FromDIP(kChoiceGap));
        return choice;
    };
    m_fileFilter = addChoice("File Filter", FileFilterId, kFileFilterItems, std::size(kFileFilterItems),
                             SourceFilesSelected);
    m_groupBy =
        addChoice("Group Info By", GroupById, kGroupByItems, std::size(kGroupByItems), GroupByDirectory);

    m_grid = new wxClassGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC, "panel");
    top->Add(m_grid, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(kOuterBorder));

    FWClass* rowClass = m_files->GetClass();
    FW_CHECK(rowClass != nullptr);
    m_table = new VelsumFilesGridTable(m_files);
    // The path column is created with kAscending, the order that applies when neither count nor
    // size is marked.
    m_table->m_columns.emplace_back(rowClass->FindMember("Path"), false, kAscending);
    m_table->m_columns.emplace_back(rowClass->FindMember("SumCount"));
    m_table->m_columns.emplace_back(rowClass->FindMember("SumSize"));
    m_table->m_hasAppendRow = false;
    // The grid takes ownership of the table (true), which is why the destructor deletes only the
    // cursor.
    m_grid->SetTable(m_table, true, wxGrid::wxGridSelectCells);
    m_grid->EnableEditing(false);
    m_grid->SetCellHighlightPenWidth(0);
    m_grid->SetDefaultColSize(FromDIP(kDefaultColumnWidth));
    const wxFont labelFont = NormalFont(this);
    m_grid->SetLabelFont(labelFont);
    m_grid->SetColLabelAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    // The design's 17 pixels, or what the system's fonts need.
    const int labelHeight = std::max(FromDIP(kLineHeight), GetCharHeight() + FromDIP(kLinePadding));
    wxClientDC dc(m_grid);
    dc.SetFont(labelFont);
    // The label font can differ from the panel's, so its own height is measured too. Example at
    // 100% scale: a 15-pixel character height gives max(17, 19) = 19.
    m_grid->SetColLabelSize(std::max(labelHeight, dc.GetCharHeight() + FromDIP(kLinePadding)));
    // GTK's fonts are wider than the design's: the narrow columns take their label and the sort
    // mark beside it.
    for (int col = kCountColumn; col <= kSizeColumn; ++col) {
        // Example at 100% scale: a 50-pixel label plus 20 pixels of sort mark space gives the
        // column max(64, 70) = 70.
        const int labelWidth = dc.GetTextExtent(m_table->GetColLabelValue(col)).GetWidth();
        m_grid->SetColSize(col, std::max(FromDIP(kDefaultColumnWidth), labelWidth + FromDIP(kSortMarkSpace)));
    }
    const int rowHeight = std::max(FromDIP(kLineHeight), m_grid->GetCharHeight() + FromDIP(kLinePadding));
    m_grid->SetDefaultRowSize(rowHeight, true);
    m_grid->SetRowLabelSize(1);
    m_grid->EnableDragColSize(true);
    m_grid->EnableDragRowSize(false);
    m_grid->EnableDragGridSize(false);
    m_grid->SetStretchColumn(kPathColumn);
    // Whole rows are selected; OnRangeSelect then reduces any multi-row selection to its top row.
    m_grid->SetSelectionMode(wxGrid::wxGridSelectRows);
    // The mouse wheel and arrows scroll by one row.
    m_grid->SetScrollLineY(rowHeight);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, FromDIP(kOuterBorder));
    m_deleteButton = new wxButton(this, DeleteId, "Delete");
    buttons->Add(m_deleteButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(kButtonGap));
    m_excludeButton = new wxButton(this, ExcludeId, "Exclude");
    buttons->Add(m_excludeButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(kButtonGap));
}

VelsumFilesPanel::~VelsumFilesPanel() {
    // A reduction that will no longer run must not keep every other view from reducing.
    if (m_reducePending) {
        selectionGuard = false;
    }
    // The cursor unlinks the table, which the grid deletes with the children after this body.
    delete m_files;
}

VelsumData& VelsumFilesPanel::Data() const {
    return m_data != nullptr ? *m_data : VelsumData::Instance();
}

bool VelsumFilesPanel::HasArchive() const {
    // A current object on the controller's rule cursor is what counts as an open archive here.
    return Data().m_ruleCursor->HasCurrentObject();
}

void VelsumFilesPanel::OnRefresh(wxCommandEvent& event) {
    // Refresh rescans and relists, the same as choosing a file filter.
    OnFileFilter(event);
}

bool VelsumFilesPanel::RowsAreCurrent() {
    // A different version means the rule or its lists changed after the last LoadFiles. The rescan
    // rebuilds the rows, and false tells the caller the selected row may now stand for something
    // else.
    if (m_rowsVersion == Data().m_ruleListsVersion) {
        return true;
    }
    wxCommandEvent rescan;
    OnFileFilter(rescan);
    return false;
}

void VelsumFilesPanel::OnFileFilter(wxCommandEvent&) {
    // A run or scan in progress owns the rule; the main window refreshes the page after it.
    if (!HasArchive() || Data().IsWorking()) {
        return;
    }
    {
        const WaitCursor wait(this);
        const int mode = m_fileFilter->GetSelection();
        // Exclude is enabled only in the selected-source-files mode and stays disabled in the
        // others until the filter changes again.
        m_excludeButton->Enable(mode == SourceFilesSelected);
        // A failed or cancelled scan leaves its lists empty, which the view then shows.
        Data().ScanRule(mode, *Data().m_ruleCursor->GetCurrentObject<ArchiveRule>());
    }
    LoadFiles();
}

void VelsumFilesPanel::OnGroupBy(wxCommandEvent&) {
    LoadFiles();
}

void VelsumFilesPanel::LoadFiles() {
    if (!HasArchive()) {
        return;
    }
    const WaitCursor wait(this);
    const ArchiveRule* rule = Data().m_ruleCursor->GetCurrentObject<ArchiveRule>();
    // The version is recorded before listing, so RowsAreCurrent can later tell whether these rows
    // still match.
    m_rowsVersion = Data().m_ruleListsVersion;
    const int filter = m_fileFilter->GetSelection();
    // Both source modes list the rule's source files; both archive modes list its target files.
    const bool source = filter >= SourceFilesSelected;
    const ArchiveRule::FileList& files = source ? rule->GetSourceFiles() : rule->GetTargetFiles();
    const int grouping = m_groupBy->GetSelection();

    GUIFileInfo::InfoList rows;
    switch (grouping) {
        case GroupByExtension:
            GUIFileInfo::BuildExtensionTotals(rows, files);
            m_deleteButton->Enable(false);
            break;
        case GroupByFileName:
            GUIFileInfo::BuildFileList(rows, files);
            // Delete needs single files from the orphan list, since OnDelete purges one archived
            // file by its path.
            m_deleteButton->Enable(filter == ArchiveOrphanFiles);
            break;
        default:
            GUIFileInfo::BuildDirectoryTotals(rows, files);
            m_deleteButton->Enable(false);
            break;
    }
    // Extension totals have no directory to show; directory and file rows get the listed directory
    // in front.
    m_table->m_pathPrefix = grouping == GroupByExtension ? std::string()
                            : source                     ? std::string(rule->GetSourceDirectory())
                                                         : std::string(rule->GetTargetDirectory());

    // With no count or size mark, the builders' order is kept and only the path mark decides
    // whether it is reversed. Example: with count marked descending, the rows are sorted ascending
    // by count and then reversed.
    int mark = m_table->m_columns[kPathColumn].m_sortMark;
    if (m_table->m_columns[kCountColumn].m_sortMark != 0) {
        SortRows(rows, &GUIFileInfo::GetSumCount);
        mark = m_table->m_columns[kCountColumn].m_sortMark;
    } else if (m_table->m_columns[kSizeColumn].m_sortMark != 0) {
        SortRows(rows, &GUIFileInfo::GetSumSize);
        mark = m_table->m_columns[kSizeColumn].m_sortMark;
    }
    if (mark != kAscending) {
        rows.reverse();
    }
    FWObjectList objects;
    for (auto& row : rows) {
        objects.push_back(std::move(row));
    }

    // Redrawing waits until the cursor has been reopened. The cursor is closed first, unless it
    // already is, so Open runs Rows::Load again and takes the rows just set.
    const wxGridUpdateLocker batch(m_grid);
    if (m_files->GetState() != FWCursorState::Closed) {
        m_files->Close();
    }
    m_rows->Set(std::move(objects));
    m_files->Open();
}

void VelsumFilesPanel::OnLabelLeftClick(wxGridEvent& event) {
    const int col = event.GetCol();
    // Clicks outside the table's columns, such as on the corner, are passed on unchanged.
    if (col < 0 || col >= static_cast<int>(m_table->m_columns.size())) {
        event.Skip();
        return;
    }
    int& mark = m_table->m_columns[col].m_sortMark;
    // A new sort column clears every mark and starts ascending, while clicking the sort column
    // again flips its direction. Example: count ascending, click count gives descending; then
    // clicking size sets count to 0 and size to ascending.
    if (mark == 0) {
        for (wxClassGridColumn& column : m_table->m_columns) {
            column.m_sortMark = 0;
        }
        mark = kAscending;
    } else {
        mark = mark == kAscending ? kDescending : kAscending;
    }
    // Refreshes the label row so it redraws with the new marks before the rows are rebuilt.
    m_grid->GetGridColLabelWindow()->Refresh();
    LoadFiles();
}

void VelsumFilesPanel::OnRangeSelect(wxGridRangeSelectEvent& event) {
    // Skip lets the grid's own handling of the event continue.
    event.Skip();
    // Deselections are ignored, and so are the selection events caused while a reduction is
    // pending, including those from SelectOnly itself.
    if (!event.Selecting() || selectionGuard) {
        return;
    }
    // wx 3.2 reports the range while the grid is still inside its own selection code, which
    // keeps references into the selection: the reduction follows once that has returned.
    selectionGuard = true;
    // The pending flag lets the destructor release the shared guard if the panel goes away before
    // the deferred call runs.
    m_reducePending = true;
    const int row = event.GetTopRow();
    CallAfter([this, row] { SelectOnly(row); });
}

void VelsumFilesPanel::SelectOnly(int row) {
    // The row is checked again because the grid may hold fewer rows by the time this deferred call
    // runs, for instance after a reload.
    m_grid->ClearSelection();
    if (row >= 0 && row < m_grid->GetNumberRows()) {
        m_grid->SelectRow(row);
    }
    selectionGuard = false;
    m_reducePending = false;
}

// Example: a single selected row 4 returns 4; rows 4 and 5 raise the internal error for the given
// constant.
int VelsumFilesPanel::SelectedRow(int line) const {
    const wxArrayInt rows = m_grid->GetSelectedRows();
    if (rows.empty()) {
        return -1;
    }
    if (rows.size() != 1) {
        RaiseInternal(line);
    }
    return rows[0];
}

void VelsumFilesPanel::OnDelete(wxCommandEvent&) {
    // The button is enabled only for orphan files grouped by file name, so any other mode reaching
    // here is an internal error.
    if (m_fileFilter->GetSelection() != ArchiveOrphanFiles) {
        RaiseInternal(kDeleteFilterLine);
    }
    // The version check comes before any row is read, so with stale lists the click only rescans.
    if (m_grid->GetSelectedRows().empty() || !RowsAreCurrent()) {
        return;
    }
    if (m_groupBy->GetSelection() != GroupByFileName) {
        RaiseInternal(kDeleteSelectionLine);
    }
    const int row = SelectedRow(kDeleteSelectionLine);
    // Moving the cursor to the grid row makes that row's GUIFileInfo its current object.
    m_files->Navigate(row);
    const std::string path = m_files->GetCurrentObject<GUIFileInfo>()->GetPath();
    if (path.empty()) {
        RaiseInternal(kDeletePathLine);
    }
    ArchiveRule* rule = Data().m_ruleCursor->GetCurrentObject<ArchiveRule>();
    const std::string directory = rule->GetTargetDirectory();
    // The version is checked again after the question, since the lists may change while the dialog
    // is open.
    if (wxProductMessageBox(wxStringFromStd("Delete all versions of " + directory + path + "?"),
                            wxOK | wxCANCEL | wxICON_QUESTION, this) != wxOK ||
        !RowsAreCurrent()) {
        return;
    }
    ArchiveRule::FileList& files = rule->GetTargetFiles();
    // A binary search, so the target list must stay sorted by FWFilePathLess. Reaching the end, or
    // finding a different path at the found place, is an internal error.
    const auto found = std::lower_bound(files.begin(), files.end(), path,
                                        [](const std::unique_ptr<ArchiveFile>& file, const std::string& key) {
                                            return FWFilePathLess(file->GetPath(), key);
                                        });
    if (found == files.end()) {
        RaiseInternal(kDeleteNotFoundLine);
    }
    if (std::string((*found)->GetPath()) != path) {
        RaiseInternal(kDeleteOtherPathLine);
    }
    ArchiveFile& file = **found;
    // In the archive folder the window read the settings and listed the versions in.
    const ArchiveFolder archive = rule->GetArchiveFolder();
    // The same GMT flag goes to the purge and to rebuilding version names below, so both refer to
    // the same file names.
    const bool gmt = rule->GetTargetTimeType() == FWVariable<FWFileTimeType>(FWFileTimeType::GMT);
    // The versions as they stood before the purge, used to rebuild the list after a failure.
    const ArchiveFileVersionList before = file.GetFileVersions();
    try {
        file.Purge(archive, ArchiveClock(), gmt, 0);
        // A version still valid after now (a clock put back) keeps its file, so the row stays
        // for what is left instead of hiding a version that still exists.
        if (file.GetFileVersions().empty()) {
            files.erase(found);
        }
    } catch (const FWException& e) {
        wxProductMessageBox(wxStringFromStd(e.GetText()), wxOK | wxICON_ERROR, this);
        // The purge takes versions off the list before it deletes their files: the row keeps
        // those of which something still stands at the version's name.
        // A directory that cannot be reached keeps them all.
        file.Clear();
        FWPlatformFd versionsDirectory;
        // The versions lie in the archive folder under the directory part of the file's path; any
        // nonzero result counts as not reached.
        const bool reached = archive.OpenDirectory(FWFileGetDirectoryPart(path), versionsDirectory) == 0;
        for (const ArchiveFileVersion* version : before) {
            FWPlatformFileStatus status;
            // Only the name part is needed, because the status is read relative to the opened
            // directory.
            const std::string name = FWFileGetNamePart(file.GetVersionPath(std::string(), *version, gmt));
            if (!reached || FWPlatformStatAt(versionsDirectory.Get(), name, false, status) == 0) {
                file.AddVersion(std::make_unique<ArchiveFileVersion>(*version));
            }
        }
    }
    // The rows are rebuilt either way, so the grid shows whatever remains of the file.
    LoadFiles();
}

void VelsumFilesPanel::OnExclude(wxCommandEvent&) {
    // More than one selected row is an internal error; with none, nothing happens.
    const int row = SelectedRow(kExcludeSelectionLine);
    if (row < 0 || !RowsAreCurrent()) {
        return;
    }
    m_files->Navigate(row);
    const std::string key = m_files->GetCurrentObject<GUIFileInfo>()->GetPath();
    // A row with an empty path yields no pattern.
    if (key.empty()) {
        return;
    }
    // The pattern follows the grouping: key K becomes K* for a directory, *K for an extension, and
    // stays K for a single file.
    std::string pattern;
    switch (m_groupBy->GetSelection()) {
        case GroupByDirectory:
            pattern = key + "*";
            break;
        case GroupByExtension:
            pattern = "*" + key;
            break;
        default:
            pattern = key;
            break;
    }
    FWObjectCursor& cursor = *Data().m_ruleCursor;
    // The rule is changed inside BeginEdit and between the before and after current-object
    // notices, so the cursor's listeners see the new filter list.
    cursor.BeginEdit();
    cursor.PublishCode(static_cast<int>(FWCursorEvent::BeforeSetCurrentObject));
    auto* rule = cursor.GetCurrentObject<ArchiveRule>();
    auto filter = std::make_unique<ArchiveFilter>();
    filter->SetValue(pattern);
    rule->GetExcludeFilters().push_back(std::move(filter));
    // The rows the next scan would leave out go now, by the scan's own matching rule.
    rule->GetSourceFiles().remove_if([&pattern](const std::unique_ptr<ArchiveFile>& file) {
        return ArchiveRule::IsExcludedByPattern(pattern, file->GetPath());
    });
    // Announces the changed rule to the cursor's listeners once the filter is added and the source
    // list is trimmed.
    cursor.PublishCode(static_cast<int>(FWCursorEvent::SetCurrentObject));
    // The rows are rebuilt from the trimmed source list without another scan.
    LoadFiles();
}

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumFilesPanel, wxPanel)
    EVT_BUTTON(VelsumFilesPanel::DeleteId, VelsumFilesPanel::OnDelete)
    EVT_BUTTON(VelsumFilesPanel::ExcludeId, VelsumFilesPanel::OnExclude)
    EVT_MENU(VelsumCommandRefresh, VelsumFilesPanel::OnRefresh)
    EVT_CHOICE(VelsumFilesPanel::FileFilterId, VelsumFilesPanel::OnFileFilter)
    EVT_CHOICE(VelsumFilesPanel::GroupById, VelsumFilesPanel::OnGroupBy)
    EVT_GRID_LABEL_LEFT_CLICK(VelsumFilesPanel::OnLabelLeftClick)
    EVT_GRID_RANGE_SELECTED(VelsumFilesPanel::OnRangeSelect)
wxEND_EVENT_TABLE()
