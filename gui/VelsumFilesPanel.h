// The "Files" page of an archive: scans the archive or its source directory on request and lists
// the files summed by directory, by extension or one by one, with the number of versions (or
// files) and their size. Delete removes every version of an orphan file, Exclude adds an exclude
// pattern for the selected row to the archive's settings.
#pragma once

#include <wx/panel.h>

#include <cstdint>
#include <string>

#include "wxClassGrid.h"

class FWListCursor;
class VelsumData;
class wxButton;
class wxChoice;

// The rows: the first column shows the path behind the list's directory, shortened to the
// column's width, under the label of the chosen grouping.
class VelsumFilesGridTable : public wxClassGridTable {
public:
    explicit VelsumFilesGridTable(FWObjectCursor* cursor);
    ~VelsumFilesGridTable() override;

    wxString GetValue(int row, int col) override;
    wxString GetColLabelValue(int col) override;

    // Put in front of the first column's values.
    std::string m_pathPrefix;
};

class VelsumFilesPanel : public wxPanel {
public:
    // The ids of the two choices and the two buttons.
    static constexpr int FileFilterId = 6030;
    static constexpr int GroupById = 6031;
    static constexpr int DeleteId = 6032;
    static constexpr int ExcludeId = 6033;

    // The items of the file filter, which are the modes of VelsumData::ScanRule, and of the
    // grouping.
    enum FileFilter {
        ArchiveFiles = 0,
        ArchiveOrphanFiles = 1,
        SourceFilesSelected = 2,
        SourceFilesNotSelected = 3
    };
    enum GroupBy { GroupByDirectory = 0, GroupByExtension = 1, GroupByFileName = 2 };

    // data: the controller whose current archive the page shows; null for the program's own
    // (VelsumData::Instance), which is then reached on first use.
    VelsumFilesPanel(wxWindow* parent, int id, VelsumData* data = nullptr);
    ~VelsumFilesPanel() override;

    // Rebuilds the rows from the current archive's scanned lists by the choices and the sort
    // marks; nothing without a current archive.
    void LoadFiles();

    // The rows, owned: an in-memory list of GUIFileInfo objects that cannot be deleted through it.
    FWListCursor* m_files = nullptr;
    wxChoice* m_fileFilter = nullptr;
    wxChoice* m_groupBy = nullptr;
    wxButton* m_deleteButton = nullptr;
    wxButton* m_excludeButton = nullptr;
    wxClassGrid* m_grid = nullptr;
    // Owned by the grid.
    VelsumFilesGridTable* m_table = nullptr;

    void OnDelete(wxCommandEvent& event);
    void OnExclude(wxCommandEvent& event);
    void OnRefresh(wxCommandEvent& event);
    void OnFileFilter(wxCommandEvent& event);
    void OnGroupBy(wxCommandEvent& event);
    void OnLabelLeftClick(wxGridEvent& event);
    void OnRangeSelect(wxGridRangeSelectEvent& event);

private:
    class Rows;

    VelsumData& Data() const;
    bool HasArchive() const;
    // True when the rows were listed from the current archive's lists as they are now; otherwise
    // the archive is scanned and listed anew, and the caller acts on nothing.
    bool RowsAreCurrent();
    // The one selected row (-1 for none); more than one raises the internal error of the line.
    int SelectedRow(int line) const;
    // Leaves only the row selected; runs after the grid has finished its own selection step.
    void SelectOnly(int row);

    VelsumData* m_data;
    // Hands the rows of the next Open to m_files; owned by m_files.
    Rows* m_rows = nullptr;
    bool m_reducePending = false;
    // The controller's count of rule and list changes when the rows were listed.
    uint64_t m_rowsVersion = 0;

    wxDECLARE_EVENT_TABLE();
};
