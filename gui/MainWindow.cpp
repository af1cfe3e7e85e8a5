#include "MainWindow.h"

#include <wx/aui/auibook.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <cstdlib>

#include "ArchiveGlobals.h"
#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "MainWindowViews.h"
#include "VelsumApplication.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "VelsumImages.h"
#include "VelsumShowYourself.h"
#include "VelsumStatusBar.h"
#include "VelsumTreeCtrl.h"
#include "wxAboutDialog.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"
#include "wxMessageBoxes.h"
#include "wxUpdateCheck.h"

namespace {

const char* const SourceName = "gui\\MainWindow";
constexpr int TestMailSettingsLine = 444;
constexpr int UnicodeCodePage = 65001;
constexpr int DefaultTreeWidth = 160;
constexpr int MinimumPaneSize = 144;
const wxSize ImageSize(16, 16);
const char* const TreeImages[] = {"clock",          "rule_success",  "rule_failure",
                                  "rule_interrupt", "rule_disabled", "rule_unknown"};
const char* const ScheduleWithoutTrayText =
    "The schedule runs while the window is minimised. Bringing it back stops the schedule.";
const char* const ScheduleShownText =
    "The schedule runs: nothing can be edited until Stop Schedule (Command menu) stops it.";
const char* const ScheduleStoppedText =
    "The schedule has stopped: the window came back. Start Schedule starts it again.";
// The task pages before the archive's own: the archive index is the task index + 3.
constexpr int ArchiveOnlyPages = 3;
// The window name of a settings page's field of the Name member.
const char* const NameFieldName = "Name";

// Copies of existing pictures under the names the windows ask for.
void AddImageAliases() {
    wxImageRegistry& registry = wxGetImageRegistry();
    registry.AddAlias("quenderly121x32", "CompanyLogo");
    registry.AddAlias("velsum96x96", "ProductLogo");
    registry.AddAlias("velsum32x32", "ProductSmallLogo");
    registry.AddAlias("starttray16x16", "stoptray16x16");
}

ArchivePreferences* Preferences() {
    VelsumData& data = VelsumData::Instance();
    return data.m_preferencesCursor->HasCurrentObject()
               ? data.m_preferencesCursor->GetCurrentObject<ArchivePreferences>()
               : nullptr;
}

ArchiveProfile* Profile() {
    VelsumData& data = VelsumData::Instance();
    return data.m_profileCursor->HasCurrentObject() ? data.m_profileCursor->GetCurrentObject<ArchiveProfile>()
                                                    : nullptr;
}

// A preference's number, or the fallback when it is unset.
int ValueOr(const FWInteger& value, int fallback) {
    return value.IsNull() ? fallback : static_cast<int>(value.GetValue());
}

// Puts the preferences into editing and hands them to the change; the caller posts them.
template <class Change>
void EditPreferences(Change change) {
    VelsumData& data = VelsumData::Instance();
    data.m_preferencesCursor->BeginEdit();
    change(*data.m_preferencesCursor->GetCurrentObject<ArchivePreferences>());
}

std::string ProxyOfProfile() {
    const ArchiveProfile* profile = Profile();
    return profile != nullptr ? std::string(profile->GetCheckForUpdatesProxy()) : std::string();
}

int ArchiveIndexOfTaskPage(int selected) {
    return selected > 0 ? selected + ArchiveOnlyPages : selected;
}

int TaskIndexOfArchivePage(int selected) {
    if (selected > ArchiveOnlyPages) {
        return selected - ArchiveOnlyPages;
    }
    return selected >= 0 ? 0 : selected;
}

}  // namespace

std::string VelsumMissingTipFileText() {
    const std::string product = FWRuntimeInfo().GetValue("ProductName");
    return "The tip file " + product + ".tip was not found beside " + product + " (" +
           FWFileGetDirectoryPart(FWFileGetModulePath()) + ") or in share/velsum/ of its installation.\n" +
           "Building Velsum (cmake --build) puts it beside the program, installing it (cmake --install) into "
           "share/velsum/.";
}

// clang-format off
wxBEGIN_EVENT_TABLE(MainWindow, wxFrame)
    EVT_MENU(VelsumCommandExit, MainWindow::OnExit)
    EVT_MENU(VelsumCommandAbout, MainWindow::OnAbout)
    EVT_MENU(VelsumCommandHelp, MainWindow::OnHelp)
    EVT_MENU(VelsumCommandCheckForUpdates, MainWindow::OnCheckForUpdates)
    EVT_MENU(VelsumCommandRunAsService, MainWindow::OnRunAsService)
    EVT_MENU(VelsumCommandPreferences, MainWindow::OnPreferences)
    EVT_MENU(VelsumCommandQuickstart, MainWindow::OnQuickstart)
    EVT_MENU(VelsumCommandRestore, MainWindow::OnRestore)
    EVT_MENU(VelsumCommandRunOnce, MainWindow::OnRunOnce)
    EVT_MENU(VelsumCommandStartTray, MainWindow::OnStartTray)
    EVT_MENU(VelsumCommandStopTray, MainWindow::OnStopTray)
    EVT_MENU(VelsumCommandShowLog, MainWindow::OnShowLog)
    EVT_MENU(VelsumCommandRuleGroupNew, MainWindow::OnRuleGroupNew)
    EVT_MENU(VelsumCommandRuleGroupRemove, MainWindow::OnRuleGroupRemove)
    EVT_MENU(VelsumCommandRuleAdd, MainWindow::OnRuleAdd)
    EVT_MENU(VelsumCommandRuleNew, MainWindow::OnRuleNew)
    EVT_MENU(VelsumCommandRuleRemove, MainWindow::OnRuleRemove)
    EVT_MENU(VelsumCommandRuleDuplicate, MainWindow::OnRuleDuplicate)
    EVT_MENU(VelsumCommandRuleUndo, MainWindow::OnRuleUndo)
    EVT_MENU(VelsumCommandRuleSave, MainWindow::OnRuleSave)
    EVT_MENU(VelsumCommandRefresh, MainWindow::OnRefresh)
    EVT_MENU(VelsumCommandShowTip, MainWindow::OnShowTip)
    EVT_MENU(VelsumCommandTestMailSettings, MainWindow::OnTestMailSettings)
    EVT_CLOSE(MainWindow::OnClose)
    EVT_IDLE(MainWindow::OnIdle)
    EVT_ICONIZE(MainWindow::OnIconize)
    EVT_AUINOTEBOOK_PAGE_CHANGED(wxID_ANY, MainWindow::OnPageChanged)
    EVT_SIZE(MainWindow::OnSize)
    EVT_MOVE(MainWindow::OnMove)
    EVT_TIMER(wxID_ANY, MainWindow::OnTimer)
    EVT_SPLITTER_SASH_POS_CHANGING(wxID_ANY, MainWindow::OnSashPositionChanging)
    EVT_UPDATE_UI_RANGE(VelsumCommandFirst, VelsumCommandLast, MainWindow::OnUpdateUI)
    EVT_UPDATE_UI(VelsumCommandExit, MainWindow::OnUpdateUI)
    EVT_UPDATE_UI(VelsumCommandAbout, MainWindow::OnUpdateUI)
    EVT_UPDATE_UI(VelsumCommandHelp, MainWindow::OnUpdateUI)
    EVT_UPDATE_UI(VelsumCommandPreferences, MainWindow::OnUpdateUI)
wxEND_EVENT_TABLE()
    // clang-format on

    MainWindow::MainWindow() {
    Create(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
           "frame");
    // The program builds the controller before the frame (a damaged settings file is asked
    // about while no window's events run); the engine uses its settings once a window exists.
    VelsumData::Instance().ShareSettingsWithEngine();
    wxGetApp().m_titleColour = wxColour(141, 195, 33);
    RegisterImages();
    AddImageAliases();
    m_initialised = false;
    wxGetApp().InitFonts(this);

    m_showYourself = std::make_unique<VelsumShowYourselfListener>([this] { ShowYourself(); });
    m_showYourself->Start();

    wxIconBundle icons;
    icons.AddIcon(wxGetImageRegistry().GetIcon("velsum_idle", ImageSize));
    icons.AddIcon(wxGetImageRegistry().GetIcon("velsum32x32", wxSize(0, 0)));
    icons.AddIcon(wxGetImageRegistry().GetIcon("velsum96x96", wxSize(0, 0)));
    SetIcons(icons);
    SetTitle(wxStringFromStd(FWRuntimeInfo().GetValue("FileName")));

    Freeze();
    CreateControls();
    auto* menuBar = new wxMenuBar;
    CreateMenuBar(menuBar);
    SetMenuBar(menuBar);

    wxToolBar* toolbar = CreateToolBar(wxTB_FLAT | wxTB_TEXT, wxID_ANY, "toolbar");
    toolbar->SetFont(*wxGetApp().m_smallFont);
    CreateMainToolBar(toolbar);

    CreateStatusBar(VelsumStatusBar::FieldCount, VelsumStatusBar::Style);
    SetStatusText("Ready.", 0);

    // The minimum: what the settings pages, their tabs and the tree need, so that no control
    // overlaps another; the first size also shows the whole toolbar, no command behind its
    // overflow arrow.
    ApplyMinimumSize();
    const ArchivePreferences* preferences = Preferences();
    wxSize first = ClientToWindowSize(GetFirstClientSize());
    if (preferences != nullptr) {
        // A size kept on a larger screen opens within this one.
        wxSize stored(ValueOr(preferences->GetMainFormWidth(), 0),
                      ValueOr(preferences->GetMainFormHeight(), 0));
        stored.DecTo(wxGetClientDisplayRect().GetSize());
        first.IncTo(stored);
    }
    SetSize(first);
    const ArchiveProfile* profile = Profile();
    FWFileCodePage = profile != nullptr && !profile->GetCodePage().IsNull()
                         ? static_cast<int32_t>(profile->GetCodePage().GetValue())
                         : UnicodeCodePage;
    Centre(wxBOTH);

    m_trayIcon = std::make_unique<VelsumTaskBarIcon>();
    Thaw();
    // Under a window manager the toolkit would map the frame only once the manager told it the
    // size of its decorations, and lay it out two pixels wide until then (warnings about the
    // toolbar and the menu bar); a dialog shown meanwhile (Quick Start at the first idle) would
    // go below the frame, which the manager did not know as its parent yet. Mapped at once, the
    // frame gets its size before anything else shows; KeepFirstSize takes the decorations off.
    m_deferShow = false;
    m_firstSize = first;
    if (preferences == nullptr || !preferences->GetStartMinimized().ValueOr(false)) {
        Show(true);
        MeasureStyledPages();
    }
    m_timer = std::make_unique<wxTimer>(this);
    m_timer->Start(TrayTimerMilliseconds);
    m_initialised = true;
}

MainWindow::~MainWindow() {
    if (m_timer) {
        m_timer->Stop();
    }
    m_timer.reset();
    if (m_trayIcon && m_trayIcon->IsIconInstalled()) {
        m_trayIcon->RemoveIcon();
    }
    m_trayIcon.reset();
    m_showYourself.reset();
}

wxStatusBar* MainWindow::OnCreateStatusBar(int, long style, wxWindowID id, const wxString& name) {
    return new VelsumStatusBar(this, id, style, name);
}

void MainWindow::CreateControls() {
    m_frameSizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(m_frameSizer);

    m_splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxBORDER_NONE | wxSP_LIVE_UPDATE, "splitter");
    m_splitter->SetMinimumPaneSize(MinimumPaneSize);
    m_splitter->SetSashGravity(0);
    m_frameSizer->Add(m_splitter, 1, wxEXPAND | wxALL, 0);

    m_tree = new VelsumTreeCtrl(m_splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT, wxDefaultValidator,
                                "listCtrl");
    auto* images = new wxImageList(ImageSize.GetWidth(), ImageSize.GetHeight(), false);
    for (const char* name : TreeImages) {
        images->Add(wxGetImageRegistry().GetBitmap(name, ImageSize));
    }
    m_tree->AssignImageList(images);

    m_notebook = new wxAuiNotebook(m_splitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxAUI_NB_TOP | wxAUI_NB_SCROLL_BUTTONS | wxBORDER_NONE);
    CreateSettingsPages();
    // The controls were measured before GTK styled them: smaller than it draws them.
    m_unstyledEntryHeight = MeasureEntryHeight();
    for (wxWindow* panel : {static_cast<wxWindow*>(m_taskPanel), static_cast<wxWindow*>(m_archivePanel)}) {
        panel->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            m_pageDrawn = true;
            event.Skip();
        });
    }

    m_diskUsageView = VelsumCreateStatisticsView(m_notebook, 0);
    m_sizesView = VelsumCreateChartView(m_notebook);
    m_filesView = VelsumCreateFilesView(m_notebook);
    m_smartView = VelsumCreateReportView(m_notebook, 1);
    m_summaryView = VelsumCreateReportView(m_notebook, 0);
    m_ioView = VelsumCreateStatisticsView(m_notebook, 1);
    for (wxWindow* view : {m_diskUsageView, m_sizesView, m_filesView, m_smartView, m_summaryView, m_ioView}) {
        view->Hide();
    }

    const ArchivePreferences* preferences = Preferences();
    const int treeWidth = preferences != nullptr ? ValueOr(preferences->GetTreeViewWidth(), DefaultTreeWidth)
                                                 : DefaultTreeWidth;
    m_splitter->SplitVertically(m_tree, m_notebook, treeWidth);
}

void MainWindow::ShowPages(const std::vector<NotebookPage>& pages, int (*mapIndex)(int)) {
    // The page changes made here reach no handler.
    SetEvtHandlerEnabled(false);
    m_notebook->Freeze();
    const int selected = mapIndex(m_notebook->GetSelection());
    while (m_notebook->GetPageCount() > 0) {
        const int current = m_notebook->GetSelection();
        if (current >= 0) {
            m_notebook->GetPage(static_cast<size_t>(current))->Hide();
        }
        m_notebook->RemovePage(0);
    }
    for (const NotebookPage& page : pages) {
        m_notebook->AddPage(page.window, page.caption, false,
                            wxGetImageRegistry().GetBitmap(page.image, ImageSize));
    }
    if (selected >= 0 && static_cast<size_t>(selected) < m_notebook->GetPageCount()) {
        m_notebook->SetSelection(static_cast<size_t>(selected));
    }
    m_notebook->Thaw();
    SetEvtHandlerEnabled(true);
    // Before the new pages are first laid out, and again once the frame knows its bars' heights
    // and the notebook its tab row.
    ApplyMinimumSize();
    CallAfter([this] { ApplyMinimumSize(); });
    RefreshSelectedPageLater();
}

void MainWindow::ShowEmptyNotebook() {
    if (!m_initialised || m_notebook->GetPageCount() == 0) {
        return;
    }
    ShowPages({}, [](int) { return -1; });
}

void MainWindow::ShowTaskNotebook() {
    if (!m_initialised) {
        return;
    }
    if (m_notebook->GetPageCount() > 0 && m_notebook->GetPage(0) == m_taskPage) {
        // The same pages, maybe of another task: the shown one follows the selection.
        RefreshSelectedPageLater();
        ShowSettingsPageWhenAsked();
        return;
    }
    ShowPages(GetTaskPages(), TaskIndexOfArchivePage);
    ShowSettingsPageWhenAsked();
}

std::vector<MainWindow::NotebookPage> MainWindow::GetTaskPages() const {
    return {{m_taskPage, "Backup Task", "tab_rulegroup"},
            {m_diskUsageView, "Disk Usage", "tab_chart_line"},
            {m_ioView, "I/O", "tab_chart_line"},
            {m_summaryView, "Summary", "tab_data"}};
}

std::vector<MainWindow::NotebookPage> MainWindow::GetArchivePages() const {
    return {{m_archivePage, "Archive", "tab_rule"},
            {m_filesView, "Files", "tab_data"},
            {m_sizesView, "Sizes", "tab_chart_bar"},
            {m_smartView, "SMART", "tab_data"},
            {m_diskUsageView, "Disk Usage", "tab_chart_line"},
            {m_ioView, "I/O", "tab_chart_line"},
            {m_summaryView, "Summary", "tab_data"}};
}

void MainWindow::ShowArchiveNotebook() {
    if (!m_initialised) {
        return;
    }
    VelsumData& data = VelsumData::Instance();
    if (data.m_archiveEntryChanged) {
        data.m_archiveEntryChanged = false;
        data.OpenArchive();
    }
    if (m_notebook->GetPageCount() > 0 && m_notebook->GetPage(0) == m_archivePage) {
        // The same pages, maybe of another archive: the shown one follows the selection.
        RefreshSelectedPageLater();
        ShowSettingsPageWhenAsked();
        return;
    }
    ShowPages(GetArchivePages(), ArchiveIndexOfTaskPage);
    ShowSettingsPageWhenAsked();
}

void MainWindow::ShowSettingsPageWhenAsked() {
    if (!m_showSettingsPage) {
        return;
    }
    m_showSettingsPage = false;
    if (m_notebook->GetPageCount() == 0) {
        return;
    }
    if (m_notebook->GetSelection() != 0) {
        m_notebook->SetSelection(0);
    }
    // The proposed name is typed over, or kept with Tab.
    if (auto* name = dynamic_cast<wxTextCtrl*>(m_notebook->GetPage(0)->FindWindow(NameFieldName))) {
        name->SetFocus();
        name->SelectAll();
    }
}

void MainWindow::RefreshSelectedPageLater() {
    // A page change comes inside a click (the tab's or the tree's button-down): a scan with its
    // progress dialog there would disable the windows before the button-up that ends the
    // toolkit's pointer grab, which then never comes. The refresh runs once the event is done,
    // for the page selected by then, and never inside a run or scan, whose yield lets events run.
    m_refreshPending = true;
}

void MainWindow::RunPendingRefresh() {
    if (!m_refreshPending || VelsumData::Instance().IsWorking()) {
        return;
    }
    m_refreshPending = false;
    const int selected = m_notebook->GetSelection();
    if (m_initialised && selected >= 0) {
        SendRefresh(m_notebook->GetPage(static_cast<size_t>(selected)));
    }
}

void MainWindow::SendRefresh(wxWindow* page) {
    wxCommandEvent refresh(wxEVT_MENU, VelsumCommandRefresh);
    refresh.SetEventObject(page);
    page->GetEventHandler()->ProcessEvent(refresh);
}

void MainWindow::SetTrayMode(bool on) {
    m_trayMode = on;
    if (on) {
        HoldEdits(true);
        if (VelsumTaskBarIcon::TrayExists()) {
            Hide();
            m_trayIcon->ShowState(true);
        } else {
            // No tray to come back from: the window stays reachable, minimised, and its Command
            // menu holds Stop Schedule.
            const bool shown = IsShown();
            Show(true);
            MeasureStyledPages();
            // A window manager drops or undoes the request for a frame it is still mapping (one
            // that shows just now, at a start minimised): the tray timer's ticks make it once the
            // frame is mapped, and again while it is not minimised.
            if (shown) {
                Iconize(true);
            }
            m_minimiseTicks = MinimiseTicks;
            SetStatusText(ScheduleWithoutTrayText, 0);
            VelsumTestReport("tray|minimised");
        }
        return;
    }
    m_minimiseTicks = 0;
    if (m_trayIcon->IsIconInstalled()) {
        m_trayIcon->RemoveIcon();
        VelsumTestReport("tray|removed");
    }
    Show(true);
    if (IsIconized()) {
        Iconize(false);
    }
    HoldEdits(false);
    MeasureStyledPages();
    ApplyMinimumSize();
    SetStatusText("Ready.", 0);
}

void MainWindow::HoldEdits(bool hold) {
    if (hold == !m_splitter->IsThisEnabled()) {
        return;
    }
    if (hold) {
        wxWindow* focus = FindFocus();
        m_keyboardBeforeHold = focus != nullptr && m_splitter->IsDescendant(focus) ? focus : nullptr;
        m_splitter->Disable();
        return;
    }
    // GTK took the keyboard from the control it disabled, and gives it back to none.
    m_splitter->Enable();
    wxWindow* keyboard = m_keyboardBeforeHold.get();
    m_keyboardBeforeHold = nullptr;
    if (keyboard == nullptr || !keyboard->IsShownOnScreen() || !keyboard->IsEnabled()) {
        keyboard = m_tree;
    }
    keyboard->SetFocus();
}

void MainWindow::LeaveTrayModeAndSay() {
    if (m_trayMode && VelsumData::Instance().StopSchedule(false)) {
        SetStatusText(ScheduleStoppedText, 0);
        VelsumTestReport("schedule|stopped");
    }
}

void MainWindow::ShowYourself() {
    LeaveTrayModeAndSay();
    if (IsIconized()) {
        Iconize(false);
    }
    Raise();
    // Waits until the display has the requests that bring the window up, so that the window
    // manager handles them before it sees the second start's box (shown once this returns).
    Update();
    VelsumTestReport("raised");
}

void MainWindow::OnExit(wxCommandEvent&) {
    Close(false);
}

void MainWindow::OnHelp(wxCommandEvent&) {
    wxGetApp().m_helpController.DisplayContents();
}

void MainWindow::OnAbout(wxCommandEvent&) {
    wxAboutDialog dialog(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxDEFAULT_DIALOG_STYLE);
    dialog.ShowModal();
}

void MainWindow::OnCheckForUpdates(wxCommandEvent&) {
    wxCheckForUpdates(std::string(), ProxyOfProfile(), true);
}

void MainWindow::OnRunAsService(wxCommandEvent& event) {
    VelsumData::Instance().SetRunAsService(event.IsChecked());
}

void MainWindow::OnPreferences(wxCommandEvent&) {
    VelsumRunWizard(false);
}

void MainWindow::OnQuickstart(wxCommandEvent&) {
    VelsumRunWizard(true);
}

void MainWindow::OnRestore(wxCommandEvent&) {
    VelsumRunRestoreWizard(this);
}

void MainWindow::OnRunOnce(wxCommandEvent&) {
    // Also the one Quick Start queued just before the session ended.
    if (wxGetApp().IsEndingSession() || !VelsumData::Instance().RunOnce()) {
        return;
    }
    // The shown page (Summary, Disk Usage, ...) reads what the run has just written, once the
    // tree and the archive were read again.
    RefreshSelectedPageLater();
}

void MainWindow::OnStartTray(wxCommandEvent&) {
    VelsumData::Instance().StartSchedule();
}

void MainWindow::OnStopTray(wxCommandEvent&) {
    VelsumData& data = VelsumData::Instance();
    data.StopSchedule(false);
    data.m_statusChanged = true;
    Raise();
}

bool MainWindow::MayEdit() const {
    return !m_trayMode;
}

void MainWindow::OnShowLog(wxCommandEvent&) {
    const ArchivePreferences* preferences = Preferences();
    const wxSize size(preferences != nullptr ? ValueOr(preferences->GetLogFormWidth(), -1) : -1,
                      preferences != nullptr ? ValueOr(preferences->GetLogFormHeight(), -1) : -1);
    const wxString title = wxStringFromStd(FWRuntimeInfo().Expand("[FileName] Log File"));
    wxSize outer;
    if (!VelsumShowLogDialog(this, title, size,
                             wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxCLIP_CHILDREN | wxFRAME_NO_TASKBAR |
                                 wxFRAME_FLOAT_ON_PARENT,
                             outer) ||
        !MayEdit()) {
        return;
    }
    EditPreferences([&outer](ArchivePreferences& edited) {
        edited.SetLogFormHeight(outer.GetHeight());
        edited.SetLogFormWidth(outer.GetWidth());
    });
    VelsumData::Instance().m_preferencesCursor->Post();
}

void MainWindow::OnRuleGroupNew(wxCommandEvent&) {
    // A new task, as a new archive, is set up on its settings page.
    m_showSettingsPage = VelsumData::Instance().NewTask();
}

void MainWindow::OnRuleGroupRemove(wxCommandEvent&) {
    VelsumData::Instance().RemoveTask();
}

void MainWindow::OnRuleAdd(wxCommandEvent&) {
    VelsumData::Instance().AddExistingArchive();
}

void MainWindow::OnRuleNew(wxCommandEvent&) {
    // A new archive is set up on its settings page, whatever page the last one showed.
    m_showSettingsPage = VelsumData::Instance().NewArchive();
}

void MainWindow::OnRuleRemove(wxCommandEvent&) {
    VelsumData::Instance().RemoveArchive();
}

void MainWindow::OnRuleDuplicate(wxCommandEvent&) {
    VelsumData::Instance().DuplicateArchive();
}

void MainWindow::OnRuleUndo(wxCommandEvent&) {
    VelsumData& data = VelsumData::Instance();
    data.UndoChanges();
    const int selected = m_notebook->GetSelection();
    if (selected >= 0 && m_notebook->GetPage(static_cast<size_t>(selected)) == m_filesView) {
        data.m_treeChanged = true;
    }
}

void MainWindow::OnRuleSave(wxCommandEvent&) {
    VelsumData::Instance().SaveChanges();
}

void MainWindow::OnRefresh(wxCommandEvent&) {}

void MainWindow::OnShowTip(wxCommandEvent&) {
    ShowTip(true);
}

void MainWindow::ShowTip(bool asked) {
    const std::string tipFile = wxGetApp().GetTipFileName();
    FWNotification status;
    if (tipFile.empty() || !FWFileExists(status, tipFile)) {
        // At start-up a missing file only means no tip.
        if (asked) {
            wxProductMessageBox(wxStringFromStd(VelsumMissingTipFileText()), wxOK | wxICON_ERROR, this);
        }
        return;
    }
    const ArchivePreferences* preferences = Preferences();
    const int stored = preferences != nullptr ? ValueOr(preferences->GetTipIndex(), 0) : 0;
    bool showAtStartup = stored >= 0;
    int tip = std::abs(stored);
    wxShowTipOfTheDay(this, tipFile, tip, showAtStartup);
    // A negative index means no tips at start-up and still remembers where to go on.
    const int next = showAtStartup ? tip : (tip == 0 ? -1 : -tip);
    EditPreferences([next](ArchivePreferences& edited) { edited.SetTipIndex(next); });
    VelsumData::Instance().m_preferencesCursor->Post();
}

void MainWindow::OnTestMailSettings(wxCommandEvent&) {
    // The wizard's Test button serves this command; it never reaches the frame.
    throw FWEInternal(SourceName, TestMailSettingsLine, FWLocation(SourceName, TestMailSettingsLine));
}

void MainWindow::OnUpdateUI(wxUpdateUIEvent& event) {
    const bool windowMode = MayEdit();
    switch (event.GetId()) {
        case VelsumCommandShowTip:
        case VelsumCommandPreferences:
        case VelsumCommandQuickstart:
        case VelsumCommandRestore:
        case VelsumCommandRunOnce:
        case VelsumCommandStartTray:
        case VelsumCommandRuleGroupNew:
        case VelsumCommandRuleGroupRemove:
        case VelsumCommandRuleAdd:
        case VelsumCommandRuleNew:
        case VelsumCommandRuleRemove:
        case VelsumCommandRuleDuplicate:
        case VelsumCommandRefresh:
        case VelsumCommandTestMailSettings:
            event.Enable(windowMode);
            break;
        case VelsumCommandRunAsService:
            event.Enable(windowMode);
            event.Check(VelsumData::Instance().IsRunAsService());
            break;
        case VelsumCommandStopTray:
            event.Enable(!windowMode);
            break;
        case VelsumCommandRuleUndo:
        case VelsumCommandRuleSave:
            event.Enable(VelsumData::Instance().m_ruleCursor->IsEditing());
            break;
        default:
            event.Enable(true);
            break;
    }
}

void MainWindow::OnPageChanged(wxAuiNotebookEvent& event) {
    if (m_initialised) {
        RefreshSelectedPageLater();
    }
    event.Skip();
}

void MainWindow::KeepFirstSize() {
    if (m_firstSize == wxDefaultSize || IsIconized() ||
        m_decorSize.left + m_decorSize.right + m_decorSize.top + m_decorSize.bottom == 0) {
        return;
    }
    // The toolkit learnt the decorations after it mapped the frame, and added them to the size
    // given before: the frame takes that size again, decorations included, as a stored size.
    // Iconized meanwhile, it waits for the first size event after the frame is back.
    CallAfter([this] {
        if (m_firstSize == wxDefaultSize || IsIconized()) {
            return;
        }
        wxSize first = m_firstSize;
        m_firstSize = wxDefaultSize;
        ApplyMinimumSize();
        first.IncTo(ClientToWindowSize(GetFirstClientSize()));
        SetSize(first);
    });
}

void MainWindow::OnSize(wxSizeEvent& event) {
    KeepFirstSize();
    if (m_initialised && m_splitter->IsSplit()) {
        const int limit = GetSize().GetWidth() - m_notebookMinimumWidth;
        if (m_splitter->GetSashPosition() > limit) {
            m_splitter->SetSashPosition(limit, true);
        }
    }
    event.Skip();
}

void MainWindow::OnMove(wxMoveEvent& event) {
    m_moved = true;
    event.Skip();
}

void MainWindow::OnSashPositionChanging(wxSplitterEvent& event) {
    const int limit = GetSize().GetWidth() - m_notebookMinimumWidth;
    if (event.GetSashPosition() > limit) {
        event.SetSashPosition(limit);
    }
}

void MainWindow::OnIconize(wxIconizeEvent& event) {
    if (event.IsIconized()) {
        // Minimised: no tick asks again, so a click on the task bar from now on brings it back.
        m_minimiseTicks = 0;
        if (m_trayMode) {
            VelsumTestReport("minimised");
        }
    }
    // Without a tray the minimised window stands for it: bringing it back leaves tray mode.
    if (m_trayMode && !event.IsIconized() && !m_trayIcon->IsIconInstalled()) {
        // Once the window manager has settled: it may show a frame for a moment while it
        // minimises it.
        CallAfter([this] {
            if (!IsIconized()) {
                LeaveTrayModeAndSay();
            }
        });
    }
    event.Skip();
}

void MainWindow::OnTimer(wxTimerEvent&) {
    if (m_minimiseTicks > 0) {
        --m_minimiseTicks;
        Iconize(true);
        // Asked for the last time and still not minimised (no window manager, or one that refuses):
        // the window stays, held, and says how it is edited again.
        if (m_minimiseTicks == 0 && !IsIconized()) {
            SetStatusText(ScheduleShownText, 0);
        }
    }
    if (!m_trayIcon || !m_trayIcon->IsIconInstalled()) {
        m_trayStatus.Reset();
        return;
    }
    const std::string log =
        ArchiveProfile::GetDataDirectory() + FWRuntimeInfo().GetValue("ProductName") + ".log";
    switch (m_trayStatus.Tick(VelsumReadLogTail(log))) {
        case VelsumTrayStatus::Change::Running:
            m_trayIcon->ShowState(true);
            break;
        case VelsumTrayStatus::Change::Idle:
            m_trayIcon->ShowState(false);
            break;
        case VelsumTrayStatus::Change::None:
            break;
    }
}

void MainWindow::OnIdle(wxIdleEvent& event) {
    event.Skip();
    FollowFrame();
    // A modal dialog started here runs idle events of its own.
    if (m_inIdle) {
        return;
    }
    // The session ends: nothing new starts before the window goes.
    if (wxGetApp().IsEndingSession()) {
        return;
    }
    m_inIdle = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_inIdle};
    VelsumData& data = VelsumData::Instance();
    MeasureStyledPages();
    // A run or a scan in progress owns the rule and the tree's entries: what follows waits for
    // the idle time after it.
    if (data.IsWorking()) {
        return;
    }
    const bool firstIdle = !m_firstIdleDone;
    if (firstIdle) {
        m_firstIdleDone = true;
        const ArchivePreferences* preferences = Preferences();
        if (data.m_firstRun) {
            data.m_firstRun = false;
            wxCommandEvent quickstart(wxEVT_MENU, VelsumCommandQuickstart);
            quickstart.SetEventObject(this);
            GetEventHandler()->ProcessEvent(quickstart);
        } else if (preferences != nullptr && !preferences->GetTipIndex().IsNull() &&
                   preferences->GetTipIndex().GetValue() >= 0) {
            // Started minimised, the schedule starts at once; the tip waits for the window.
            if (preferences->GetStartMinimized().ValueOr(false)) {
                m_tipWaits = true;
            } else {
                ShowTip(false);
            }
            const ArchiveProfile* profile = Profile();
            if (profile != nullptr && profile->GetCheckForUpdates().ValueOr(false)) {
                wxCheckForUpdates(std::string(), ProxyOfProfile(), false);
            }
        }
    }
    // Quick Start above ended with the session.
    if (wxGetApp().IsEndingSession()) {
        if (firstIdle) {
            VelsumTestReport("ready");
        }
        return;
    }
    if (data.m_statusChanged) {
        data.m_statusChanged = false;
        data.UpdateStatus();
    }
    if (data.m_treeChanged) {
        data.m_treeChanged = false;
        m_tree->Rebuild();
    }
    if (firstIdle) {
        // Once the status and the tree were read: the schedule's thread owns the profile while it
        // runs, and the status bar keeps what Start Schedule says.
        const ArchivePreferences* preferences = Preferences();
        if (preferences != nullptr && preferences->GetStartMinimized().ValueOr(false)) {
            data.StartSchedule();
        } else {
            data.StopSchedule(true);
        }
        VelsumTestReport("ready");
    }
    if (m_closePending) {
        m_closePending = false;
        CallAfter([this] { Close(m_closeForced); });
        return;
    }
    if (m_tipWaits && MayEdit() && IsShown() && !IsIconized()) {
        m_tipWaits = false;
        ShowTip(false);
    }
    RunPendingRefresh();
    // The window came back by other means than Stop Schedule.
    if (IsShown() && m_trayIcon->IsIconInstalled()) {
        data.StopSchedule(false);
    }
}

void MainWindow::OnClose(wxCloseEvent& event) {
    // The idle handler waits in a box (an archive that cannot be opened, ...): the window goes
    // once that work has returned.
    // So does a run or a scan still in progress (its box holds the window off, but a close may come
    // by other ways): the window must not go while the run's end still needs it.
    if (m_inIdle || VelsumData::Instance().IsWorking()) {
        m_closePending = true;
        m_closeForced = m_closeForced || !event.CanVeto();
        return;
    }
    VelsumData& data = VelsumData::Instance();
    const wxSize size = GetSize();
    const int sash = m_splitter->GetSashPosition();
    EditPreferences([&size, sash](ArchivePreferences& edited) {
        edited.SetMainFormHeight(size.GetHeight());
        edited.SetMainFormWidth(size.GetWidth());
        edited.SetTreeViewWidth(sash);
    });
    data.SavePreferences();
    // A close that cannot be refused (the end of the session) asks nothing: the archive's edits
    // are saved when they can be, else dropped.
    if (!data.AskSaveChanges(!event.CanVeto())) {
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
        data.UndoChanges();
    }
    if (event.CanVeto() && !data.ConfirmClose()) {
        event.Veto();
        return;
    }
    data.Shutdown();
    Destroy();
}
