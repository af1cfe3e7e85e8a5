// The Restore wizard: the user picks an archive, a restore directory (or the archive's original
// location), then the files, folders or single versions to restore at a snapshot date, and three
// options; Finish restores the selection with the run's progress dialog. It edits a rule of its
// own that is never stored: Cancel on any page writes nothing.
#pragma once

#include <wx/arrstr.h>
#include <wx/treebase.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "VelsumRestoreFiles.h"
#include "VelsumRestoreSelection.h"
#include "wxClassWizard.h"

class ArchiveFile;
class ArchiveFileVersion;
class ArchiveRule;
class FWListCursor;
class VelsumData;
class VelsumRestoreTreeCtrl;
class VelsumSnapshotChoice;
class wxCheckBox;
class wxComboBox;
class wxKeyEvent;
class wxMouseEvent;

struct ArchiveRestoreCounts;

// The closing text of a restore of the chosen files (those ticked, or a whole archive): how many
// were restored to the directory and, of those that were not, how many were left alone, left out,
// not reached, failed (with the first failures' texts) or not found.
std::string VelsumRestoreReportText(const std::string& directory, const ArchiveRestoreCounts& counts,
                                    int chosen, const std::vector<std::string>& failures);

class VelsumRestoreWizard : public wxClassWizard {
public:
    // The id of the "Restore to Original Location" box.
    static constexpr int OriginalLocationId = 6030;

    // The controller is the program's one (VelsumData::Instance) unless one is given.
    VelsumRestoreWizard(wxWindow* parent, int id, VelsumData* data = nullptr);
    ~VelsumRestoreWizard() override;

    // The main window's Restore command: the wizard on the first page, shown modally, destroyed.
    static void RunModal(wxWindow* parent);

    bool CanLeavePage(wxWindow* page, bool forward) override;
    // Reported under test (VelsumTestReport): "page|<index>".
    void PageShown() override;

    void OnOriginalLocation(wxCommandEvent& event);

    // The scanned archive as the page shows it: the files by directory, the snapshot dates and
    // their texts. Runs under the scan's progress, which it lets draw and whose Cancel stops it.
    void PrepareFiles();
    // The file tree and its selection from what PrepareFiles made, and the dates' list in one
    // call. The tree makes a directory's items and a file's versions when the item first opens,
    // each ticked as the selection stands then: an archive of many files costs the items the
    // user looks at, not one per file and version.
    void FillTree();
    void OnTreeLeftDown(wxMouseEvent& event);
    // Space on the focused item does what a click on its check box does.
    void OnTreeKeyDown(wxKeyEvent& event);
    void OnTreeExpanding(wxTreeEvent& event);
    void ToggleItem(const wxTreeItemId& item);
    std::string GetItemPath(const wxTreeItemId& item) const;
    void FormatSelection();
    // The chosen snapshot as a time value (never read back from the shown local text, which
    // repeats in the hour that daylight saving gives back); VelsumRestoreLatest for the first
    // entry.
    int64_t GetSnapshot() const;

    ArchiveRule* GetRule() const;
    VelsumRestoreTreeCtrl* GetTree() const { return m_tree; }
    VelsumSnapshotChoice* GetSnapshotChoice() const { return m_snapshotChoice; }
    wxCheckBox* GetOriginalLocationBox() const { return m_originalLocationBox; }
    wxCheckBox* GetModifiedOnlyBox() const { return m_modifiedOnlyBox; }
    wxCheckBox* GetPromptBox() const { return m_promptBox; }
    wxCheckBox* GetPreserveTimeBox() const { return m_preserveTimeBox; }
    wxWindow* GetRestoreDirectoryPanel() const { return m_restoreDirectoryPanel; }
    wxWindow* GetArchiveDirectoryPanel() const { return m_archiveDirectoryPanel; }
    wxWindow* GetFinishPage() const { return m_finishPage; }
    const std::set<int64_t>& GetSnapshotDates() const { return m_snapshotDates; }
    // The chosen versions by path.
    VelsumRestoreSelectionMap GetSelection() const { return m_files.GetSelection(); }
    // The items made so far, by path (directories end with "/", the root is ""; versions by
    // VelsumRestoreVersionKey).
    const std::unordered_map<std::string, wxTreeItemId>& GetItemsByPath() const { return m_itemsByPath; }
    int GetSelectedDirectories() const { return m_selectedDirectories; }
    int GetSelectedFiles() const { return m_selectedFiles; }
    const std::string& GetOriginalLocation() const { return m_originalLocation; }

    // Where restored files go while neither the preferences name a restore directory nor the
    // original location is chosen: "Restore/" in the home folder, made private at the restore.
    static std::string GetPrivateRestoreDirectory();
    // What the last Finish did, as its closing box said it.
    const std::string& GetReport() const { return m_report; }

protected:
    void CreatePages();
    wxWindow* CreateArchiveDirectoryPanel(wxWindow* parent, const wxValidator& validator);
    wxSizer* CreateArchiveDirectoryControl(wxWindow* panel, const wxValidator& validator);
    // Empties tree, maps, dates and counters, so that no item or selection points into a file
    // list that the next load or scan replaces.
    void ClearFiles();
    // Whether the archive directory typed now is one: it holds an archive's settings (or a
    // version-1 marker), or it is the archive directory of an entry of the profile.
    bool HoldsArchive() const;
    // Reads the chosen archive's settings into a rule without the previous archive's values.
    void LoadArchiveSettings();
    // Restores the selection, logs and reports what it did, and remembers the directory.
    void RunRestore();
    // A restore directory the user chose becomes the preferences' for the next restore.
    void RememberRestoreDirectory(const std::string& directory);

    // Makes the items of a directory's entries, or of a file's versions.
    void AddChildItems(const wxTreeItemId& item);
    // Sets the picture when it differs.
    void SetTick(const wxTreeItemId& item, int image);
    // The pictures of the file's item and versions that exist, by its choice.
    void UpdateFileTicks(const ArchiveFile& file, size_t index);
    // The pictures of the directories that exist, and the counters, by the selection.
    void UpdateDirectoryTicks();

    wxCheckBox* m_originalLocationBox = nullptr;
    wxWindow* m_restoreDirectoryPanel = nullptr;
    wxWindow* m_archiveDirectoryPanel = nullptr;
    wxComboBox* m_archiveCombo = nullptr;
    wxWindow* m_finishPage = nullptr;
    VelsumSnapshotChoice* m_snapshotChoice = nullptr;
    wxCheckBox* m_modifiedOnlyBox = nullptr;
    wxCheckBox* m_promptBox = nullptr;
    wxCheckBox* m_preserveTimeBox = nullptr;
    VelsumRestoreTreeCtrl* m_tree = nullptr;
    std::set<int64_t> m_snapshotDates;
    // The list's texts as FillTree shows them: the latest entry, then the dates newest first.
    wxArrayString m_snapshotTexts;
    int m_selectedDirectories = 0;
    int m_selectedFiles = 0;
    std::unordered_map<std::string, wxTreeItemId> m_itemsByPath;
    VelsumRestoreFiles m_files;
    // The item of each directory node, once made.
    std::vector<wxTreeItemId> m_directoryItems;
    std::string m_originalLocation;
    std::string m_report;
    std::unique_ptr<FWListCursor> m_ruleCursor;

    VelsumData* m_data = nullptr;
    wxWindow* m_selectRulePage = nullptr;
    wxWindow* m_restoreDirectoryPage = nullptr;
    wxWindow* m_selectFilesPage = nullptr;

    wxDECLARE_EVENT_TABLE();
};
