/*
 * Fills a wxTreeCtrl from the current profile: one item per rule group (task) under the root, and
 * below each one item per rule proxy (archive entry), each carrying a TreeItemObject with the
 * temporary ids of its task and entry. Selecting, deleting and dragging do not touch the items;
 * they find the objects by those ids on the controller's group and proxy cursors and change the
 * profile through them. The tooltip and the status line both take their text from GetItemToolTip,
 * and m_toolTipItem remembers the item under the pointer so that the text is redone only when that
 * item changes.
 */
#include "VelsumTreeCtrl.h"

#include <wx/menu.h>
#include <wx/modalhook.h>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWException.h"
#include "MainWindow.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "wxFWString.h"

namespace {

// Task items show this picture; an archive item shows its status + 1.
constexpr int TaskImage = 0;
constexpr int ArchiveImageOffset = 1;

}  // namespace

// Takes the tree's tooltip down before any dialog shows, so that it never stays over one.
class VelsumTreeCtrl::DialogHook : public wxModalDialogHook {
public:
    // Holds a reference to the tree, which is why the tree must unregister the hook before it is
    // destroyed.
    explicit DialogHook(VelsumTreeCtrl& tree) : m_tree(tree) {}

protected:
    // Returning wxID_NONE lets the dialog show as usual; the hook only clears the tooltip first.
    int Enter(wxDialog*) override {
        m_tree.HideToolTip();
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    VelsumTreeCtrl& m_tree;
};

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumTreeCtrl, wxTreeCtrl)
    EVT_KEY_DOWN(VelsumTreeCtrl::OnKeyDown)
    EVT_RIGHT_DOWN(VelsumTreeCtrl::OnRightDown)
    EVT_MOTION(VelsumTreeCtrl::OnMotion)
    EVT_LEAVE_WINDOW(VelsumTreeCtrl::OnLeave)
    EVT_TREE_BEGIN_DRAG(wxID_ANY, VelsumTreeCtrl::OnBeginDrag)
    EVT_TREE_END_DRAG(wxID_ANY, VelsumTreeCtrl::OnEndDrag)
    EVT_TREE_ITEM_GETTOOLTIP(wxID_ANY, VelsumTreeCtrl::OnItemGetToolTip)
    EVT_TREE_SEL_CHANGED(wxID_ANY, VelsumTreeCtrl::OnSelChanged)
    EVT_TREE_SEL_CHANGING(wxID_ANY, VelsumTreeCtrl::OnSelChanging)
wxEND_EVENT_TABLE()
    // clang-format on

    VelsumTreeCtrl::VelsumTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& position,
                                   const wxSize& size, long style, const wxValidator& validator,
                                   const wxString& name)
    : wxTreeCtrl(parent, id, position, size, style, validator, name),
      m_contextMenu(std::make_unique<wxMenu>()),
      m_dialogHook(std::make_unique<DialogHook>(*this)) {
    // The menu is built once here and reused by every right click.
    CreateRulePopupMenu(m_contextMenu.get());
    // Registered for the tree's whole life and unregistered in the destructor, so the hook never
    // calls into a destroyed tree.
    m_dialogHook->Register();
}

VelsumTreeCtrl::~VelsumTreeCtrl() {
    m_dialogHook->Unregister();
}

// Clearing m_toolTipItem makes the next motion event treat even the same item as new, so its
// tooltip comes back.
void VelsumTreeCtrl::HideToolTip() {
    m_toolTipItem = wxTreeItemId();
    UnsetToolTip();
}

// GetItemToolTip returns empty when nothing is selected, when the root is selected or while the
// tree is marked as changed, and the status line then reads "Ready.".
void VelsumTreeCtrl::ShowSelectedItemText() {
    const wxString text = GetItemToolTip(GetSelection());
    ShowItemText(text.empty() ? wxString("Ready.") : text);
}

void VelsumTreeCtrl::OnLeave(wxMouseEvent& event) {
    event.Skip();
    // What the pointer pointed at no longer holds: the status line names the selection again.
    HideToolTip();
    ShowSelectedItemText();
}

// Null when the top-level parent is not a MainWindow; every caller checks for that.
MainWindow* VelsumTreeCtrl::GetMainWindow() const {
    return dynamic_cast<MainWindow*>(wxGetTopLevelParent(const_cast<VelsumTreeCtrl*>(this)));
}

const TreeItemObject* VelsumTreeCtrl::GetItemObject(const wxTreeItemId& item) const {
    // The root is added without data, so it gives null here just like an invalid id.
    return item.IsOk() ? dynamic_cast<const TreeItemObject*>(GetItemData(item)) : nullptr;
}

void VelsumTreeCtrl::Rebuild() {
    VelsumData& data = VelsumData::Instance();
    // With events off, DeleteAllItems and SelectItem fire neither OnSelChanging nor OnSelChanged,
    // so rebuilding neither asks to save nor moves the cursors; Freeze holds back repainting until
    // Thaw.
    SetEvtHandlerEnabled(false);
    Freeze();
    DeleteAllItems();
    // Ids of the deleted items are dead, so the motion check must not compare against one of them.
    m_toolTipItem = wxTreeItemId();
    const wxTreeItemId root = AddRoot(wxStringFromStd(data.GetProfileFileName()));

    wxTreeItemId selected;
    FWUnsigned selectedArchive;
    // The cursors' current objects are compared by address with each task and entry below to find
    // the item to select.
    const FWObject* currentTask =
        data.m_ruleGroupsCursor->HasCurrentObject() ? data.m_ruleGroupsCursor->GetCurrentObject() : nullptr;
    const FWObject* currentEntry =
        data.m_ruleProxiesCursor->HasCurrentObject() ? data.m_ruleProxiesCursor->GetCurrentObject() : nullptr;
    if (ArchiveCurrentProfile != nullptr) {
        for (const auto& task : ArchiveCurrentProfile->GetRuleGroups()) {
            // Ids are given out only when missing, so an object keeps its id across rebuilds and
            // the ids stored in the items keep matching LocateTask and LocateArchive.
            if (task->GetTempID().IsNull()) {
                task->SetTempID(FWNewIdentifier());
            }
            const wxTreeItemId taskItem =
                AppendItem(root, wxStringFromStd(task->GetName()), TaskImage, TaskImage,
                           new TreeItemObject(task->GetTempID(), FWUnsigned()));
            if (task.get() == currentTask) {
                selected = taskItem;
            }
            for (const auto& entry : task->GetRuleProxies()) {
                if (entry->GetTempID().IsNull()) {
                    entry->SetTempID(FWNewIdentifier());
                }
                const FWVariable<ArchiveRuleStatus> status = entry->GetStatus();
                // A null status counts as Unknown; a status whose integer value is 2 shows image 1
                // + 2 = 3, and image 0 stays the task picture.
                const int image =
                    ArchiveImageOffset +
                    static_cast<int>(status.IsNull() ? ArchiveRuleStatus::Unknown : status.GetValue());
                const wxTreeItemId entryItem =
                    AppendItem(taskItem, wxStringFromStd(entry->GetName()), image, image,
                               new TreeItemObject(task->GetTempID(), entry->GetTempID()));
                // Comes after the task check, so a current entry wins over its task as the
                // selected item.
                if (entry.get() == currentEntry) {
                    selected = entryItem;
                    selectedArchive = entry->GetTempID();
                }
            }
            Expand(taskItem);
        }
    }
    // Without a current task or entry nothing is selected, and the tree is left without a
    // selection.
    if (selected.IsOk()) {
        SelectItem(selected);
    }
    Thaw();
    SetEvtHandlerEnabled(true);

    MainWindow* window = GetMainWindow();
    if (window != nullptr) {
        // No current task gives the empty notebook; a current task whose current entry was not met
        // in the loop gives the task notebook; otherwise the archive notebook.
        if (currentTask == nullptr) {
            window->ShowEmptyNotebook();
        } else if (selectedArchive.IsNull()) {
            window->ShowTaskNotebook();
        } else {
            window->ShowArchiveNotebook();
        }
    }
}

void VelsumTreeCtrl::LocateTask(const FWUnsigned& taskId) {
    const bool found = VelsumData::Instance().m_ruleGroupsCursor->Locate<ArchiveRuleGroup>(
        FWMemberEqual<ArchiveRuleGroup>(&ArchiveRuleGroup::GetTempID, taskId));
    // Every task id stored in an item must still name a group on the cursor.
    FW_CHECK(found);
}

// Returns false when no entry matches; the caller decides whether that is allowed.
bool VelsumTreeCtrl::LocateArchive(const FWUnsigned& archiveId) {
    return VelsumData::Instance().m_ruleProxiesCursor->Locate<ArchiveRuleProxy>(
        FWMemberEqual<ArchiveRuleProxy>(&ArchiveRuleProxy::GetTempID, archiveId));
}

void VelsumTreeCtrl::OnSelChanging(wxTreeEvent& event) {
    // When AskSaveChanges answers false the veto keeps the old item selected, together with its
    // unsaved changes.
    if (!VelsumData::Instance().AskSaveChanges(false)) {
        event.Veto();
        return;
    }
    event.Allow();
}

void VelsumTreeCtrl::OnSelChanged(wxTreeEvent&) {
    const TreeItemObject* object = GetItemObject(GetSelection());
    if (object == nullptr) {
        return;
    }
    // Copies: the cursors' moves may rebuild nothing, but the item data stays the tree's.
    const FWUnsigned taskId = object->m_taskId;
    const FWUnsigned archiveId = object->m_archiveId;
    // The task is located first and the archive only after it, with the task's cursor already in
    // place.
    LocateTask(taskId);
    // A task item's null id matches no entry: the entries' cursor stands at its end.
    const bool archiveFound = LocateArchive(archiveId);
    ShowSelectedItemText();
    MainWindow* window = GetMainWindow();
    if (archiveId.IsNull()) {
        if (window != nullptr) {
            window->ShowTaskNotebook();
        }
        return;
    }
    // An archive item must name an entry of its task.
    FW_CHECK(archiveFound);
    if (window != nullptr) {
        window->ShowArchiveNotebook();
    }
}

void VelsumTreeCtrl::OnKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Other keys go on to the tree's default handling; Delete is used up here and not skipped.
    if (key != WXK_DELETE && key != WXK_NUMPAD_DELETE) {
        event.Skip();
        return;
    }
    VelsumData& data = VelsumData::Instance();
    // An entry on the cursor is removed before a task is ever considered; with neither current the
    // key does nothing.
    if (data.m_ruleProxiesCursor->HasCurrentObject()) {
        data.RemoveArchive();
    } else if (data.m_ruleGroupsCursor->HasCurrentObject()) {
        data.RemoveTask();
    }
}

void VelsumTreeCtrl::OnRightDown(wxMouseEvent&) {
    // wxGetMousePosition is in screen coordinates, so it is turned into the tree's client
    // coordinates for PopupMenu.
    PopupMenu(m_contextMenu.get(), ScreenToClient(wxGetMousePosition()));
}

void VelsumTreeCtrl::OnBeginDrag(wxTreeEvent& event) {
    VelsumData& data = VelsumData::Instance();
    // With unsaved tree changes the user must agree first; returning without Allow keeps the drag
    // from starting.
    if (data.m_treeChanged && !data.AskSaveChanges(false)) {
        return;
    }
    m_dragItem = event.GetItem();
    SetCursor(wxCursor(wxCURSOR_HAND));
    event.Allow();
}

void VelsumTreeCtrl::OnEndDrag(wxTreeEvent& event) {
    // The hand cursor from OnBeginDrag is taken away before any early return.
    SetCursor(wxNullCursor);
    m_dropItem = event.GetItem();
    const TreeItemObject* source = GetItemObject(m_dragItem);
    const TreeItemObject* target = GetItemObject(m_dropItem);
    // A drop outside the items or on the root has no data, and nothing moves.
    if (source == nullptr || target == nullptr) {
        return;
    }
    // Copies: the moves below change the profile, not the items, but nothing here needs them.
    const FWUnsigned sourceTask = source->m_taskId;
    const FWUnsigned sourceArchive = source->m_archiveId;
    const FWUnsigned targetTask = target->m_taskId;
    const FWUnsigned targetArchive = target->m_archiveId;
    VelsumData& data = VelsumData::Instance();

    if (sourceArchive.IsNull()) {
        // A task moves before the target's task; onto itself or its own archives nothing moves.
        if (targetTask == sourceTask) {
            return;
        }
        LocateTask(sourceTask);
        // The clone is taken before Delete, which removes the original from the cursor.
        std::unique_ptr<FWObject> clone = data.m_ruleGroupsCursor->GetCurrentObject()->Clone();
        data.m_ruleGroupsCursor->Delete();
        // The target is located after the delete, so it is found among the remaining tasks; for
        // example with tasks A, B and C, dropping C on A gives C, A, B.
        LocateTask(targetTask);
        data.m_ruleGroupsCursor->Insert(std::move(clone));
        return;
    }
    // An archive moves before the archive dropped on, or to the end of the task dropped on.
    if (targetArchive == sourceArchive) {
        // Dropped on itself: nothing moves.
        return;
    }
    LocateTask(sourceTask);
    FW_CHECK(LocateArchive(sourceArchive));
    std::unique_ptr<FWObject> clone = data.m_ruleProxiesCursor->GetCurrentObject()->Clone();
    data.m_ruleProxiesCursor->Delete();
    LocateTask(targetTask);
    // A drop on a task item has a null archive id, which finds no entry and leaves the cursor at
    // the end, so the clone is appended to that task.
    const bool targetFound = LocateArchive(targetArchive);
    FW_CHECK(targetArchive.IsNull() || targetFound);
    data.m_ruleProxiesCursor->Insert(std::move(clone));
}

wxString VelsumTreeCtrl::GetItemToolTip(const wxTreeItemId& item) const {
    const TreeItemObject* object = GetItemObject(item);
    // While m_treeChanged is set the items may no longer match the profile, so no text is shown.
    if (VelsumData::Instance().m_treeChanged || object == nullptr || ArchiveCurrentProfile == nullptr) {
        return wxString();
    }
    std::string text;
    if (const ArchiveRuleGroup* task = ArchiveCurrentProfile->FindRuleGroup(object->m_taskId)) {
        text = task->GetDisplayText();
        // An entry found for the item replaces the task's text, so archive items show their own
        // text and task items their task's.
        if (const ArchiveRuleProxy* entry = task->FindRuleProxy(object->m_archiveId)) {
            text = entry->GetDisplayText();
        }
    }
    return wxStringFromStd(text);
}

void VelsumTreeCtrl::ShowItemText(const wxString& text) {
    MainWindow* window = GetMainWindow();
    // A main window without a status bar takes no text.
    if (window != nullptr && window->GetStatusBar() != nullptr) {
        window->SetStatusText(text, 0);
    }
}

void VelsumTreeCtrl::OnItemGetToolTip(wxTreeEvent& event) {
    const wxString text = GetItemToolTip(event.GetItem());
    // Vetoing the event tells the tree to show no tooltip.
    if (text.empty()) {
        // No tooltip: the tree removes any it showed.
        event.Veto();
        return;
    }
    ShowItemText(text);
    event.SetToolTip(text);
}

void VelsumTreeCtrl::OnMotion(wxMouseEvent& event) {
    event.Skip();
    int flags = 0;
    // HitTest gives an invalid id off the items, which is remembered too, so moving over empty
    // space also redoes the text only once.
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    if (item == m_toolTipItem) {
        return;
    }
    m_toolTipItem = item;
    const wxString text = GetItemToolTip(item);
    if (text.empty()) {
        // Without text for the new item, any tooltip of the previous one is taken down.
        UnsetToolTip();
        return;
    }
    ShowItemText(text);
    SetToolTip(text);
}
