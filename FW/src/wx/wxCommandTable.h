// The program's commands, each described once under a numeric id; menus, toolbars and command
// buttons are made from the id, never from literal texts.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <map>

class wxButton;
class wxMenu;
class wxToolBar;
class wxWindow;

// One command's row.
class wxCommandInfo {
public:
    // Kind comes before the flag here, unlike the field order.
    wxCommandInfo(const wxString& name, const wxString& label, const wxString& shortHelp,
                  const wxString& longHelp, const wxString& accelerator, int kind = 0, int noMenuBitmap = 0);

    // The menu item's text: the label, and after a tab the accelerator when there is one.
    wxString GetMenuText() const;

    wxString m_name;         // "RunOnce"; also the base name of the command's images
    wxString m_label;        // "Run &Once": menu, tool and button label
    wxString m_shortHelp;    // tool tip of the tool
    wxString m_longHelp;     // help string of the menu item and the tool, tool tip of a button
    wxString m_accelerator;  // "Alt-X", "F1", "ESC", "CTRL-S"; empty for none
    int m_noMenuBitmap;      // nonzero: menu items get no image
    int m_kind;              // 0 normal, 1 check item
};

// One menu's row.
class wxMenuInfo {
public:
    wxMenuInfo(const wxString& name, const wxString& label, int data = 0);

    wxString m_name;   // "FileMenu"
    wxString m_label;  // "&File"
    int m_data;        // 0 in every row
};

// Filled once before the first window is built and only read afterwards (GUI thread, no lock).
class wxCommandTable {
public:
    // The first row under an id stays; a later one is dropped.
    void AddCommand(int id, const wxCommandInfo& info);
    void AddMenu(int id, const wxMenuInfo& info);
    // The row under the id, null when there is none.
    const wxCommandInfo* FindCommand(int id) const;
    const wxMenuInfo* FindMenu(int id) const;

    // The makers raise FWEInternal for an id the table does not hold.
    // A tool at the end of the toolbar, with the command's image at the size (or the
    // missing-image picture) and its grey form for the disabled state. The caller realises it.
    void AddTool(wxToolBar* toolbar, int id, const wxSize& size) const;
    // A button with the command's label and its long help as tool tip; no image.
    wxButton* CreateButton(wxWindow* parent, int id) const;
    // A menu item with the menu text, the long help and the kind; a normal item gets the
    // command's image at the size when the registry holds it. On GTK a check item keeps the
    // system's check mark and no item is drawn bold, so defaultItem changes nothing.
    void AppendMenuItem(wxMenu* menu, int id, const wxSize& size, bool defaultItem) const;

private:
    const wxCommandInfo& GetCommand(int id) const;

    // Destroyed in reverse order: the menus first.
    std::map<int, wxCommandInfo> m_commands;
    std::map<int, wxMenuInfo> m_menus;
};

// The program's one table, made on first use.
wxCommandTable& wxGetCommandTable();
