// The main window over a small profile in a fresh home folder: two tasks with three archives
// whose directories hold their settings, boxes answered from a script, and optionally a stand-in
// for the desktop's system tray (an owner of the tray selection, as a tray manager would be).
#pragma once

#include <wx/aui/auibook.h>
#include <wx/stopwatch.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "MainWindow.h"
#include "VelsumData.h"
#include "VelsumTreeCtrl.h"
#include "fw_temp_tree.h"
#include "gui_test_tray_owner.h"
#include "ui_test_app.h"
#include "ui_test_box_script.h"
#include "wxFWString.h"

// The program's data folder and archives; every test runs in its own process (the controller
// is one per process), as ctest runs them.
// Notes, while it lives, whether a menu of the window opened and closed.
class MenuShown {
public:
    explicit MenuShown(wxWindow* window) : window_(window) {
        window_->Bind(wxEVT_MENU_OPEN, &MenuShown::OnOpen, this);
        window_->Bind(wxEVT_MENU_CLOSE, &MenuShown::OnClose, this);
    }
    ~MenuShown() {
        window_->Unbind(wxEVT_MENU_OPEN, &MenuShown::OnOpen, this);
        window_->Unbind(wxEVT_MENU_CLOSE, &MenuShown::OnClose, this);
    }
    MenuShown(const MenuShown&) = delete;
    MenuShown& operator=(const MenuShown&) = delete;

    bool opened = false;
    bool closed = false;

private:
    void OnOpen(wxMenuEvent& event) {
        opened = true;
        event.Skip();
    }
    void OnClose(wxMenuEvent& event) {
        closed = opened;
        event.Skip();
    }

    wxWindow* window_;
};

class MainWindowFixture : public wxGuiTest {
protected:
    MainWindowFixture() {
        static const bool registered = (ArchiveRegisterClasses(), true);
        (void)registered;
        home_.MakeDirectory(".config/Velsum");
        home_.MakeDirectory("source");
    }

    // An archive directory with its settings: name, source and status of its last run.
    void WriteArchive(const std::string& task, const std::string& name, ArchiveRuleStatus status) {
        const std::string directory = "backup/" + task + "/" + name + "/";
        home_.MakeDirectory(directory);
        ArchiveRule rule;
        rule.SetName(name);
        rule.SetSourceDirectory(home_.Path("source/"));
        rule.SetTargetDirectory(home_.Path(directory));
        rule.SetSmart(false);
        rule.SetStatus(status);
        rule.SetTimeStamp(FWDateTime(1700000000));
        rule.SaveRuleFile(false);
    }

    std::string Entry(const std::string& task, const std::string& name) const {
        return "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy]\n\nName=\"" +
               name + "\"\nTargetDirectory=\"" + home_.Path("backup/" + task + "/" + name + "/") + "\"\n\n";
    }

    // Daily (Docs: success, Photos: failure) and Hourly (Mail: never run); the preferences say
    // whether to confirm saves and to start minimised, and show no tips.
    void WriteProfile(bool confirmSave = true, bool startMinimized = false) {
        WriteArchive("Daily", "Docs", ArchiveRuleStatus::Success);
        WriteArchive("Daily", "Photos", ArchiveRuleStatus::Failure);
        WriteArchive("Hourly", "Mail", ArchiveRuleStatus::Unknown);
        home_.WriteFile(
            ".config/Velsum/Velsum.cf",
            "FileVersion=2.1\n\n[ArchiveProfile]\n\nCheckForUpdates=\"false\"\n\n"
            "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Daily\"\nScanMode=\"Interval\"\n"
            "ScanInterval=\"3600\"\n\n" +
                Entry("Daily", "Docs") + Entry("Daily", "Photos") +
                "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Hourly\"\n\n" +
                Entry("Hourly", "Mail"));
        home_.WriteFile(".config/Velsum/Velsum.ini",
                        std::string("FileVersion=2.1\n\n[ArchivePreferences]\n\nBackupDirectory=\"") +
                            home_.Path("backup/") + "\"\nConfirmSave=\"" + (confirmSave ? "true" : "false") +
                            "\"\nMainFormHeight=\"600\"\nMainFormWidth=\"900\"\nStartMinimized=\"" +
                            (startMinimized ? "true" : "false") + "\"\nTipIndex=\"-1\"\n");
    }

    // The window after its first idle events: the tree is built and the status refreshed. A
    // handler bound here runs before the window's own: its second idle event follows the
    // window's first, however long a busy machine takes to get there.
    MainWindow* Open() {
        window_ = new MainWindow;
        EventCount<wxIdleEvent> idles(window_, wxEVT_IDLE);
        wxTestPump(300);
        EXPECT_TRUE(WaitFor([&idles] { return idles.count >= 2; })) << "the window had no idle time";
        return window_;
    }

    VelsumData& Data() const { return VelsumData::Instance(); }
    VelsumTreeCtrl* Tree() const { return window_->GetTree(); }

    // The item of that text (depth first), an invalid id when there is none.
    wxTreeItemId Item(const std::string& text) const {
        std::vector<wxTreeItemId> open = {Tree()->GetRootItem()};
        while (!open.empty()) {
            const wxTreeItemId item = open.back();
            open.pop_back();
            if (item != Tree()->GetRootItem() && wxStringToStd(Tree()->GetItemText(item)) == text) {
                return item;
            }
            wxTreeItemIdValue cookie;
            for (wxTreeItemId child = Tree()->GetFirstChild(item, cookie); child.IsOk();
                 child = Tree()->GetNextChild(item, cookie)) {
                open.insert(open.begin(), child);
            }
        }
        return wxTreeItemId();
    }

    // The tree as "Task(Archive,Archive) Task()" in order.
    std::string TreeText() const {
        std::string text;
        wxTreeItemIdValue taskCookie;
        const wxTreeItemId root = Tree()->GetRootItem();
        for (wxTreeItemId task = Tree()->GetFirstChild(root, taskCookie); task.IsOk();
             task = Tree()->GetNextChild(root, taskCookie)) {
            text += (text.empty() ? "" : " ") + wxStringToStd(Tree()->GetItemText(task)) + "(";
            wxTreeItemIdValue cookie;
            bool first = true;
            for (wxTreeItemId entry = Tree()->GetFirstChild(task, cookie); entry.IsOk();
                 entry = Tree()->GetNextChild(task, cookie)) {
                text += (first ? "" : ",") + wxStringToStd(Tree()->GetItemText(entry));
                first = false;
            }
            text += ")";
        }
        return text;
    }

    std::string Selected() const {
        const wxTreeItemId item = Tree()->GetSelection();
        return item.IsOk() ? wxStringToStd(Tree()->GetItemText(item)) : std::string();
    }

    // Selects as a click does (the change may be refused), then lets the idle handler run.
    void Select(const std::string& text) {
        const wxTreeItemId item = Item(text);
        ASSERT_TRUE(item.IsOk()) << text;
        Tree()->SelectItem(item);
        wxTestPump(100);
    }

    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        wxAuiNotebook* notebook = window_->GetNotebook();
        for (size_t i = 0; i < notebook->GetPageCount(); ++i) {
            captions.push_back(wxStringToStd(notebook->GetPageText(i)));
        }
        return captions;
    }

    // Lets the toolkit run until the condition holds or the time is up; whether it holds.
    static bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 30000) {
        return wxTestPumpUntil(condition, milliseconds);
    }

    // Sends a command to the window as its menu does.
    void Command(int id) {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(window_);
        window_->GetEventHandler()->ProcessEvent(command);
        wxTestPump(100);
    }

    std::string Read(const std::string& relative) const {
        std::ifstream in(home_.Path(relative), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string Log() const { return Read(".config/Velsum/Velsum.log"); }

    // Pumps events until the condition holds; false when it did not within the patience, which
    // a step of the window manager or the window takes at most even on a busy machine.
    static bool WaitFor(const std::function<bool()>& condition) {
        return PumpUntil(condition, kPatienceMilliseconds);
    }

    // A menu item by its mnemonics, as a person types them: Alt with the menu's, then the item's
    // once the menu shows; back once the menu has closed, which it does just before the item's
    // command. A greyed item leaves the menu open: Escape closes it then.
    void ChooseFromMenu(char menu, char item, bool greyed = false) {
        MenuShown shown(window_);
        wxUIActionSimulator keys;
        keys.Char(menu, wxMOD_ALT);
        ASSERT_TRUE(WaitFor([&shown] { return shown.opened; })) << "no menu '" << menu << "'";
        keys.Char(item);
        if (greyed) {
            keys.Char(WXK_ESCAPE);
        }
        ASSERT_TRUE(WaitFor([&shown] { return shown.closed; })) << "the menu '" << menu << "' stayed open";
    }

    static constexpr int kPatienceMilliseconds = 30000;

    TempTree home_;
    ScopedEnvironment homeVariable_{"HOME", home_.Root()};
    ScopedEnvironment config_{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnvironment services_{"FW_SERVICE_ROOT", home_.Path("services")};
    wxTestBoxScript boxes_;
    MainWindow* window_ = nullptr;
};
