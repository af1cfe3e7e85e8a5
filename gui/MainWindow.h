// The program's main window: menus and toolbar from the command table, the tree of tasks and
// archives beside a notebook of views, the status bar, the tray icon and its timer. It owns no
// data: commands go to the controller (VelsumData), and the window follows the controller's
// change flags on idle events.
#pragma once

#include <wx/frame.h>
#include <wx/weakref.h>

#include <memory>
#include <string>
#include <vector>

#include "VelsumTaskBarIcon.h"

class VelsumShowYourselfListener;
class VelsumTreeCtrl;
class wxAuiNotebook;
class wxAuiNotebookEvent;
class wxBoxSizer;
class wxPanel;
class wxSplitterEvent;
class wxSplitterWindow;
class wxTimer;
class wxTimerEvent;

// The message of Show Tip when the tip file is missing: where it was looked for and how it gets
// there.
std::string VelsumMissingTipFileText();

class MainWindow : public wxFrame {
public:
    // The notebook keeps at least this much of the frame's width beside the tree (design
    // pixels), and at least what its settings pages need.
    static constexpr int NotebookMinimumWidth = 384;
    int GetNotebookMinimumWidth() const { return m_notebookMinimumWidth; }
    // The tray timer's period.
    static constexpr int TrayTimerMilliseconds = 500;
    // Ticks of the tray timer at which a minimise for the schedule is asked again.
    static constexpr int MinimiseTicks = 10;

    MainWindow();
    ~MainWindow() override;

    // The four pages of a task or the seven of an archive; the selected page keeps its kind.
    void ShowTaskNotebook();
    void ShowArchiveNotebook();
    // No page: no task is selected (the profile has none), so no page has anything to edit.
    void ShowEmptyNotebook();
    // The second start's request: leaves tray mode and brings the window to the front.
    void ShowYourself();
    // On: the window hides and the tray icon shows the running schedule; where no tray exists
    // the window is minimised instead and stays reachable. Off: the reverse.
    void SetTrayMode(bool on);
    bool IsTrayMode() const { return m_trayMode; }
    // The one answer for pages, menus and tools: nothing edits the settings while the schedule
    // runs, whose thread reads them (the pages are held then, see HoldEdits).
    bool MayEdit() const;

    void CreateControls();
    // The client size the settings pages (at their best size, in the notebook beside the
    // smallest tree) and the tab rows of the task and archive pages need; also sets the
    // notebook's minimum width. Smaller, the toolbar shows its overflow arrow.
    wxSize GetMinimumClientSize();
    // The minimum, wide enough for the whole toolbar: the size of a first start.
    wxSize GetFirstClientSize();
    // Sets the frame's minimum size from GetMinimumClientSize and grows the frame to it; gives it.
    // Iconized, the frame keeps the minimum it has.
    wxSize ApplyMinimumSize();
    // The height of an entry as GTK draws it at this moment.
    int MeasureEntryHeight();
    // Once GTK has styled the controls (after the frame first showed, at once or when a page
    // was first drawn), the settings pages are measured again, once, and the minimum follows.
    // Called where the frame shows and at idle until it happened.
    void MeasureStyledPages();

    VelsumTreeCtrl* GetTree() const { return m_tree; }
    wxAuiNotebook* GetNotebook() const { return m_notebook; }
    wxSplitterWindow* GetSplitter() const { return m_splitter; }
    VelsumTaskBarIcon* GetTrayIcon() const { return m_trayIcon.get(); }
    // The settings pages as the notebook shows them.
    wxWindow* GetTaskPage() const { return m_taskPage; }
    wxWindow* GetArchivePage() const { return m_archivePage; }
    wxWindow* GetFilesView() const { return m_filesView; }
    const VelsumTrayStatus& GetTrayStatus() const { return m_trayStatus; }

protected:
    wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) override;

private:
    // The settings pages of a task and of an archive, made in one place (MainWindowViews.cpp).
    void CreateSettingsPages();
    struct NotebookPage {
        wxWindow* window;
        const char* caption;
        const char* image;
    };
    // Replaces the notebook's pages (without destroying any); the selected index is mapped to
    // the new pages' one.
    void ShowPages(const std::vector<NotebookPage>& pages, int (*mapIndex)(int));
    std::vector<NotebookPage> GetTaskPages() const;
    std::vector<NotebookPage> GetArchivePages() const;
    // The width of the wider tab row, the task pages' or the archive pages'.
    int GetTabRowWidth();
    void SendRefresh(wxWindow* page);
    // Sends Refresh to the page selected at the next idle time after no run or scan is in
    // progress (once for any number of requests before then).
    void RefreshSelectedPageLater();
    void RunPendingRefresh();
    // Once after New Task or New Archive: selects the settings page and gives its Name field the
    // keyboard with the proposed name selected.
    void ShowSettingsPageWhenAsked();
    // A way back to the window in tray mode: stops the schedule and says so in the status bar.
    void LeaveTrayModeAndSay();
    // While the schedule's thread uses the profile nothing in the tree or the pages takes an edit,
    // also where the window stays shown (no window manager, a minimise refused); released, the
    // keyboard goes back where it was.
    void HoldEdits(bool hold);
    // The tip dialog; a missing tip file is reported only when the user asked for a tip.
    void ShowTip(bool asked);
    void ApplyTrayStatus();
    void KeepFirstSize();
    // The frame around the client as the window manager draws it now: the minimum follows it,
    // the toolkit gets its decorations as those a dialog shows with, and after a move the frame's
    // place as the window manager has it. Called at idle.
    void FollowFrame();

    void OnExit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);
    void OnCheckForUpdates(wxCommandEvent& event);
    void OnRunAsService(wxCommandEvent& event);
    void OnPreferences(wxCommandEvent& event);
    void OnQuickstart(wxCommandEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnRunOnce(wxCommandEvent& event);
    void OnStartTray(wxCommandEvent& event);
    void OnStopTray(wxCommandEvent& event);
    void OnShowLog(wxCommandEvent& event);
    void OnRuleGroupNew(wxCommandEvent& event);
    void OnRuleGroupRemove(wxCommandEvent& event);
    void OnRuleAdd(wxCommandEvent& event);
    void OnRuleNew(wxCommandEvent& event);
    void OnRuleRemove(wxCommandEvent& event);
    void OnRuleDuplicate(wxCommandEvent& event);
    void OnRuleUndo(wxCommandEvent& event);
    void OnRuleSave(wxCommandEvent& event);
    void OnRefresh(wxCommandEvent& event);
    void OnShowTip(wxCommandEvent& event);
    void OnTestMailSettings(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnPageChanged(wxAuiNotebookEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnSashPositionChanging(wxSplitterEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);

    bool m_initialised = false;
    bool m_refreshPending = false;
    bool m_firstIdleDone = false;
    bool m_inIdle = false;
    // A close that came while the idle handler's work waited for a box: done after it, as
    // refusable as it came.
    bool m_closePending = false;
    bool m_closeForced = false;
    bool m_showSettingsPage = false;
    int m_unstyledEntryHeight = 0;
    bool m_pageDrawn = false;
    bool m_styledMeasured = false;
    // The size the frame was given before the toolkit knew its decorations, until it knows them.
    wxSize m_firstSize = wxDefaultSize;
    int m_notebookMinimumWidth = NotebookMinimumWidth;
    // The frame around the client (decorations, bars) when the minimum was last applied.
    wxSize m_minimumFrame;
    // Moved since the last idle: the place the toolkit took may be the client area's.
    bool m_moved = false;
    std::unique_ptr<VelsumTaskBarIcon> m_trayIcon;
    bool m_trayMode = false;
    // Ticks left to ask again for the minimise that the window manager may have dropped.
    int m_minimiseTicks = 0;
    // The window that had the keyboard when the edits were held.
    wxWeakRef<wxWindow> m_keyboardBeforeHold;
    // The tip of a start minimised waits for the window's return.
    bool m_tipWaits = false;
    VelsumTrayStatus m_trayStatus;
    wxBoxSizer* m_frameSizer = nullptr;
    wxSplitterWindow* m_splitter = nullptr;
    wxAuiNotebook* m_notebook = nullptr;
    std::unique_ptr<wxTimer> m_timer;
    VelsumTreeCtrl* m_tree = nullptr;
    wxWindow* m_taskPage = nullptr;
    wxWindow* m_archivePage = nullptr;
    wxWindow* m_diskUsageView = nullptr;
    wxWindow* m_sizesView = nullptr;
    wxWindow* m_filesView = nullptr;
    wxWindow* m_smartView = nullptr;
    wxWindow* m_summaryView = nullptr;
    wxWindow* m_ioView = nullptr;
    std::unique_ptr<VelsumShowYourselfListener> m_showYourself;

    wxDECLARE_EVENT_TABLE();

    // Settings pages
public:
    // Fill m_taskPanel and m_archivePanel through their sizers, which must exist.
    void CreateTaskPage();
    void CreateArchivePage();
    // The free space of the volume that holds the path, in the status bar's second field.
    void UpdateVolumeLabel(const std::string& path);

    std::string m_volumePath;
    class wxPanel* m_taskPanel = nullptr;
    class wxBoxSizer* m_taskSizer = nullptr;
    class wxPanel* m_archivePanel = nullptr;
    class wxBoxSizer* m_archiveSizer = nullptr;
};
