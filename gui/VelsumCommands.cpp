/*
 * Registers the program's commands and menus in the shared command table, then builds the menu
 * bar, the popup menus and the toolbars from it. Registration runs during static initialization
 * through CommandsRegistered, so each command's labels, help texts, accelerator and kind are in
 * the table before any window asks for them. The menu and toolbar builders only list command ids
 * in order; the table makes each item or tool, and Separator in a list becomes a separator. Menu
 * titles come from the table's menu entries, looked up by id when the menu bar is built.
 */
#include "VelsumCommands.h"

#include <wx/menu.h>
#include <wx/toolbar.h>

#include <initializer_list>

#include "wxCommandTable.h"

namespace {

// The image sizes are 16 pixels for menu icons, 24 pixels for tools on the main toolbar and 16
// pixels for tools on the archive toolbar.
const wxSize MenuImageSize(16, 16);
const wxSize MainToolSize(24, 24);
const wxSize ArchiveToolSize(16, 16);
// Stands for a separator in the item lists below.
constexpr int Separator = 0;

// At most one item is marked as default: the one whose id equals defaultId. With the Separator
// default, none is marked, since separators never reach AppendMenuItem.
void AppendItems(wxMenu* menu, std::initializer_list<int> ids, int defaultId = Separator) {
    const wxCommandTable& table = wxGetCommandTable();
    for (int id : ids) {
        if (id == Separator) {
            menu->AppendSeparator();
        } else {
            table.AppendMenuItem(menu, id, MenuImageSize, id == defaultId);
        }
    }
}

void AddTools(wxToolBar* toolbar, const wxSize& size, std::initializer_list<int> ids) {
    const wxCommandTable& table = wxGetCommandTable();
    // The bitmap size is set before any tool is added, and Realize runs once after the last one so
    // the toolbar lays out all its tools.
    toolbar->SetToolBitmapSize(size);
    for (int id : ids) {
        if (id == Separator) {
            toolbar->AddSeparator();
        } else {
            table.AddTool(toolbar, id, size);
        }
    }
    toolbar->Realize();
}

// The table is filled before main runs.
const bool CommandsRegistered = (RegisterCommands(), true);

}  // namespace

void RegisterCommands() {
    (void)CommandsRegistered;
    wxCommandTable& table = wxGetCommandTable();
    // Passed as the kind of Run As Service, which makes it a check item; the other commands pass
    // no kind.
    const int Check = wxITEM_CHECK;
    // Each command gets a name, a menu label with & before its mnemonic, two help texts, and an
    // accelerator (empty for none).
    table.AddCommand(VelsumCommandExit, wxCommandInfo("Exit", "E&xit", "Exit", "Exit", "CTRL-Q"));
    table.AddCommand(VelsumCommandAbout,
                     wxCommandInfo("About", "&About...", "Show about dialog", "Show about dialog", ""));
    table.AddCommand(VelsumCommandHelp,
                     wxCommandInfo("Help", "&Help...", "Show online help", "Show online help", "F1"));
    table.AddCommand(
        VelsumCommandCheckForUpdates,
        wxCommandInfo("CheckForUpdates", "&Check For Updates", "Check for updates", "Check for updates", ""));
    table.AddCommand(VelsumCommandRunAsService,
                     wxCommandInfo("RunAsService", "&Run As Service...", "Run As Service",
                                   "Run As Service (allows backups when no user is logged in)", "", Check));
    table.AddCommand(VelsumCommandPreferences, wxCommandInfo("Preferences", "&Preferences...",
                                                             "Edit preferences", "Edit preferences", ""));
    table.AddCommand(VelsumCommandQuickstart,
                     wxCommandInfo("Quickstart", "&Quick Start Wizard...", "Run quick start wizard",
                                   "Run quick start wizard", ""));
    table.AddCommand(VelsumCommandRestore,
                     wxCommandInfo("Restore", "&Restore...", "Restore files", "Run Restore Wizard", ""));
    table.AddCommand(VelsumCommandRunOnce, wxCommandInfo("RunOnce", "Run &Once", "Run once",
                                                         "Run backup now (task or archive)", ""));
    table.AddCommand(VelsumCommandStartTray,
                     wxCommandInfo("StartTray", "&Start Schedule", "Start backup schedule",
                                   "Minimize to system tray and schedule backups", ""));
    table.AddCommand(VelsumCommandStopTray,
                     wxCommandInfo("StopTray", "&Stop Schedule", "Stop backup schedule",
                                   "Stop backup schedule and open window", ""));
    table.AddCommand(VelsumCommandShowLog,
                     wxCommandInfo("ShowLog", "Show &Log", "Show log file", "Show log file", ""));
    table.AddCommand(VelsumCommandRuleGroupNew,
                     wxCommandInfo("RuleGroupNew", "New &Task", "Add new task", "Add new backup task", ""));
    table.AddCommand(VelsumCommandRuleGroupRemove,
                     wxCommandInfo("RuleGroupRemove", "R&emove Task", "Remove task",
                                   "Remove backup task and all its directories", ""));
    table.AddCommand(VelsumCommandRuleAdd,
                     wxCommandInfo("RuleAdd", "Add &Existing Archive...", "Add existing archive",
                                   "Add existing backup archive to task", ""));
    table.AddCommand(VelsumCommandRuleNew, wxCommandInfo("RuleNew", "&New Archive", "Add new archive",
                                                         "Create new backup archive and add to task", ""));
    table.AddCommand(VelsumCommandRuleRemove, wxCommandInfo("RuleRemove", "&Remove Archive", "Remove archive",
                                                            "Remove archive from task", ""));
    table.AddCommand(VelsumCommandRuleDuplicate,
                     wxCommandInfo("RuleDuplicate", "Add &Duplicate Archive", "Add duplicate archive",
                                   "Create duplicate archive and add to task", ""));
    table.AddCommand(VelsumCommandRuleUndo,
                     wxCommandInfo("RuleUndo", "&Undo", "Undo changes",
                                   "Undo archive settings changes since last save", "CTRL-Z"));
    table.AddCommand(VelsumCommandRuleSave, wxCommandInfo("RuleSave", "&Apply", "Apply changes",
                                                          "Save and apply archive changes", "CTRL-S"));
    table.AddCommand(VelsumCommandRefresh,
                     wxCommandInfo("Refresh", "&Refresh", "Refresh display", "Refresh display", ""));
    table.AddCommand(VelsumCommandShowTip,
                     wxCommandInfo("ShowTip", "Show &Tip...", "Show tip", "Show tip", ""));
    table.AddCommand(
        VelsumCommandTestMailSettings,
        wxCommandInfo("TestMailSettings", "Test", "Test mail settings", "Test mail settings", ""));

    // Each menu gets an id and a label. The Mac variants repeat the labels of Edit, Command and
    // Help under their own ids, and the two popup menus are named here too.
    table.AddMenu(VelsumCommandFileMenu, wxMenuInfo("FileMenu", "&File"));
    table.AddMenu(VelsumCommandActionMenu, wxMenuInfo("ActionMenu", "&Command"));
    table.AddMenu(VelsumCommandRuleMenu, wxMenuInfo("RuleMenu", "&Edit"));
    table.AddMenu(VelsumCommandHelpMenu, wxMenuInfo("HelpMenu", "&Help"));
    table.AddMenu(VelsumCommandMacRuleMenu, wxMenuInfo("MacRuleMenu", "&Edit"));
    table.AddMenu(VelsumCommandMacActionMenu, wxMenuInfo("MacActionMenu", "&Command"));
    table.AddMenu(VelsumCommandMacHelpMenu, wxMenuInfo("MacHelpMenu", "&Help"));
    table.AddMenu(VelsumCommandRulePopupMenu, wxMenuInfo("RulePopupMenu", "Rule"));
    table.AddMenu(VelsumCommandTaskBarPopupMenu, wxMenuInfo("TaskBarPopupMenu", "Schedule"));
}

void CreateFileMenu(wxMenu* menu) {
    AppendItems(menu, {VelsumCommandRunAsService, VelsumCommandPreferences, VelsumCommandQuickstart,
                       VelsumCommandExit});
}

void CreateEditMenu(wxMenu* menu) {
    AppendItems(menu, {VelsumCommandRuleGroupNew, VelsumCommandRuleGroupRemove, Separator,
                       VelsumCommandRuleNew, VelsumCommandRuleRemove, Separator, VelsumCommandRuleAdd,
                       VelsumCommandRuleDuplicate, Separator, VelsumCommandRuleSave, VelsumCommandRuleUndo});
}

void CreateCommandMenu(wxMenu* menu) {
    // Stop Schedule here too: where no tray exists, the window is the only way back.
    AppendItems(menu, {VelsumCommandRestore, Separator, VelsumCommandRunOnce, VelsumCommandStartTray,
                       VelsumCommandStopTray, Separator, VelsumCommandShowLog});
}

void CreateHelpMenu(wxMenu* menu) {
    AppendItems(menu, {VelsumCommandHelp, VelsumCommandShowTip, Separator, VelsumCommandCheckForUpdates,
                       Separator, VelsumCommandAbout});
}

// The rule popup repeats the Edit menu's task and archive items and adds Restore and Run Once.
void CreateRulePopupMenu(wxMenu* menu) {
    AppendItems(menu,
                {VelsumCommandRuleGroupNew, VelsumCommandRuleGroupRemove, Separator, VelsumCommandRuleNew,
                 VelsumCommandRuleRemove, Separator, VelsumCommandRuleAdd, VelsumCommandRuleDuplicate,
                 Separator, VelsumCommandRestore, Separator, VelsumCommandRunOnce});
}

void CreateTaskBarPopupMenu(wxMenu* menu) {
    // Stop Schedule is the default item of the tray menu.
    AppendItems(menu, {VelsumCommandCheckForUpdates, VelsumCommandStopTray, VelsumCommandExit},
                VelsumCommandStopTray);
}

void CreateMenuBar(wxMenuBar* menuBar) {
    const wxCommandTable& table = wxGetCommandTable();
    // The order of this array is the order of the menu bar: File, Edit, Command, Help.
    const struct {
        void (*build)(wxMenu*);
        int id;
    } menus[] = {{CreateFileMenu, VelsumCommandFileMenu},
                 {CreateEditMenu, VelsumCommandRuleMenu},
                 {CreateCommandMenu, VelsumCommandActionMenu},
                 {CreateHelpMenu, VelsumCommandHelpMenu}};
    for (const auto& entry : menus) {
        auto* menu = new wxMenu;
        entry.build(menu);
        // The title is the label registered for the menu's id; each id here is among those added
        // in RegisterCommands.
        menuBar->Append(menu, table.FindMenu(entry.id)->m_label);
    }
}

void CreateMainToolBar(wxToolBar* toolbar) {
    // The main toolbar has task and archive editing, restore, run and schedule, and the log, in
    // groups split by separators.
    AddTools(toolbar, MainToolSize,
             {VelsumCommandRuleGroupNew, VelsumCommandRuleGroupRemove, Separator, VelsumCommandRuleNew,
              VelsumCommandRuleRemove, Separator, VelsumCommandRestore, Separator, VelsumCommandRunOnce,
              VelsumCommandStartTray, Separator, VelsumCommandShowLog});
}

void CreateArchiveToolBar(wxToolBar* toolbar) {
    // Only Apply and Undo, at the small tool size.
    AddTools(toolbar, ArchiveToolSize, {VelsumCommandRuleSave, VelsumCommandRuleUndo});
}
