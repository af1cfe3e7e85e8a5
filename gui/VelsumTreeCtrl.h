// The tree of tasks and archives in the main window: one item per task of the profile, below it
// one per archive entry with the status of its last run. It follows and moves the controller's
// cursors; every change of the profile goes through them.
#pragma once

#include <wx/treectrl.h>

#include <memory>

#include "FWBaseType.h"

class MainWindow;
class wxMenu;

// The data of every item below the root: a null archive id makes it a task item.
class TreeItemObject : public wxTreeItemData {
public:
    TreeItemObject(const FWUnsigned& taskId, const FWUnsigned& archiveId)
        : m_taskId(taskId), m_archiveId(archiveId) {}

    FWUnsigned m_taskId;
    FWUnsigned m_archiveId;
};

class VelsumTreeCtrl : public wxTreeCtrl {
public:
    // Registers a hook that hides the tooltip whenever a dialog shows.
    VelsumTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                   const wxValidator& validator, const wxString& name);
    ~VelsumTreeCtrl() override;

    // All items anew from the current profile; selects the cursors' task or archive and shows
    // its notebook.
    void Rebuild();

    // The display text of the item's task or archive entry: its tooltip and status text. Empty
    // while the tree waits for a rebuild.
    wxString GetItemToolTip(const wxTreeItemId& item) const;

    void OnKeyDown(wxKeyEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnBeginDrag(wxTreeEvent& event);
    void OnEndDrag(wxTreeEvent& event);
    void OnItemGetToolTip(wxTreeEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void OnSelChanging(wxTreeEvent& event);
    // GTK has no tooltip event for items: the pointer's item gives tooltip and status text.
    void OnMotion(wxMouseEvent& event);
    // Leaving the tree takes its tooltip down and shows the selected item's text again.
    void OnLeave(wxMouseEvent& event);
    void HideToolTip();
    // The status line: the selected item's text, "Ready." without one.
    void ShowSelectedItemText();

    wxMenu* GetContextMenu() const { return m_contextMenu.get(); }
    wxTreeItemId GetDragItem() const { return m_dragItem; }
    wxTreeItemId GetDropItem() const { return m_dropItem; }

private:
    MainWindow* GetMainWindow() const;
    const TreeItemObject* GetItemObject(const wxTreeItemId& item) const;
    void ShowItemText(const wxString& text);
    // The cursors stand on the item's task, and on its archive entry when it names one.
    void LocateTask(const FWUnsigned& taskId);
    bool LocateArchive(const FWUnsigned& archiveId);

    class DialogHook;
    std::unique_ptr<wxMenu> m_contextMenu;
    std::unique_ptr<DialogHook> m_dialogHook;
    wxTreeItemId m_dragItem;
    wxTreeItemId m_dropItem;
    wxTreeItemId m_toolTipItem;

    wxDECLARE_EVENT_TABLE();
};
