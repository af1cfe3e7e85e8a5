// The program's commands and menus in the command table, and the menus and toolbars made from
// their ids.
#pragma once

#include <wx/defs.h>

class wxMenu;
class wxMenuBar;
class wxToolBar;

// Every user command's id; the four standard ids stand for Exit, Help, About and Preferences.
enum VelsumCommandId {
    VelsumCommandExit = wxID_EXIT,
    VelsumCommandAbout = wxID_ABOUT,
    VelsumCommandHelp = wxID_HELP,
    VelsumCommandPreferences = wxID_PREFERENCES,
    VelsumCommandFirst = 5999,
    VelsumCommandCheckForUpdates = 6001,
    VelsumCommandRunAsService = 6002,
    VelsumCommandQuickstart = 6003,
    VelsumCommandRestore = 6004,
    VelsumCommandRunOnce = 6005,
    VelsumCommandStartTray = 6006,
    VelsumCommandStopTray = 6007,
    VelsumCommandShowLog = 6008,
    VelsumCommandRuleGroupNew = 6009,
    VelsumCommandRuleGroupRemove = 6010,
    VelsumCommandRuleAdd = 6011,
    VelsumCommandRuleNew = 6012,
    VelsumCommandRuleRemove = 6013,
    VelsumCommandRuleDuplicate = 6014,
    VelsumCommandRuleUndo = 6015,
    VelsumCommandRuleSave = 6016,
    VelsumCommandRefresh = 6018,
    VelsumCommandShowTip = 6019,
    VelsumCommandTestMailSettings = 6020,
    VelsumCommandFileMenu = 6021,
    VelsumCommandActionMenu = 6022,
    VelsumCommandRuleMenu = 6023,
    VelsumCommandHelpMenu = 6024,
    VelsumCommandMacRuleMenu = 6025,
    VelsumCommandMacActionMenu = 6026,
    VelsumCommandMacHelpMenu = 6027,
    VelsumCommandRulePopupMenu = 6028,
    VelsumCommandTaskBarPopupMenu = 6029,
    VelsumCommandLast = 6030
};

// Fills the program's command table with the commands, then the menus. Runs during static
// initialisation; a repeated call changes nothing.
void RegisterCommands();

// Each appends its items to the empty menu, with 16 x 16 pictures.
void CreateFileMenu(wxMenu* menu);
void CreateEditMenu(wxMenu* menu);
void CreateCommandMenu(wxMenu* menu);
void CreateHelpMenu(wxMenu* menu);
void CreateRulePopupMenu(wxMenu* menu);
void CreateTaskBarPopupMenu(wxMenu* menu);

// File, Edit, Command and Help, owned by the menu bar.
void CreateMenuBar(wxMenuBar* menuBar);
// The main window's toolbar (24 x 24) and the archive page's (16 x 16), realised.
void CreateMainToolBar(wxToolBar* toolbar);
void CreateArchiveToolBar(wxToolBar* toolbar);
