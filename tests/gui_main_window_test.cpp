// The main window in the test's process over a small profile in a fresh home folder: its tree
// and notebook pages, the save question when another item is selected, drag and drop with Undo,
// the Delete key, tooltips, the commands' states, the tray and the closing paths.
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <optional>

#include "ArchivePreferences.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWDynamicInfo.h"
#include "FWServiceController.h"
#include "FWStringConverter.h"
#include "VelsumCommands.h"
#include "gui_main_window_fixture.h"

namespace {

const std::vector<std::string> kArchivePages = {"Archive",    "Files", "Sizes",  "SMART",
                                                "Disk Usage", "I/O",   "Summary"};
const std::vector<std::string> kTaskPages = {"Backup Task", "Disk Usage", "I/O", "Summary"};
const std::string kSaveQuestion = "Save archive settings before you continue?";

using MainWindowTest = MainWindowFixture;

TEST_F(MainWindowTest, TheTreeShowsTasksArchivesAndTheirStatesAndTheFirstArchivesPages) {
    WriteProfile();
    Open();
    EXPECT_EQ(TreeText(), "Daily(Docs,Photos) Hourly(Mail)");
    const struct {
        const char* item;
        int image;
    } images[] = {{"Daily", 0}, {"Docs", 1}, {"Photos", 2}, {"Hourly", 0}, {"Mail", 5}};
    for (const auto& c : images) {
        EXPECT_EQ(Tree()->GetItemImage(Item(c.item)), c.image) << c.item;
        EXPECT_EQ(Tree()->GetItemImage(Item(c.item), wxTreeItemIcon_Selected), c.image) << c.item;
    }
    EXPECT_TRUE(Tree()->IsExpanded(Item("Hourly")));
    EXPECT_EQ(Selected(), "Docs");
    EXPECT_EQ(Captions(), kArchivePages);
    EXPECT_EQ(window_->GetNotebook()->GetPage(0), window_->GetArchivePage());
    ASSERT_TRUE(Data().m_ruleCursor->HasCurrentObject());
    EXPECT_EQ(std::string(Data().m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetName()), "Docs");
    EXPECT_EQ(window_->GetStatusBar()->GetFieldsCount(), 2);
    EXPECT_EQ(window_->GetStatusBar()->GetStatusText(0), "Ready.");
    EXPECT_EQ(wxStringToStd(window_->GetTitle()), FWRuntimeInfo().GetValue("FileName"));
    EXPECT_EQ(window_->GetSplitter()->GetSashPosition(), 160);
    EXPECT_TRUE(boxes_.shown.empty());
    wxTestSaveScreenshot(window_, "gui_main_window_profile");
}

TEST_F(MainWindowTest, SwitchingBetweenTaskAndArchiveKeepsTheKindOfPageSelected) {
    WriteProfile();
    Open();
    wxAuiNotebook* notebook = window_->GetNotebook();
    const struct {
        int select;  // page selected before the switch, -1 for none
        const char* item;
        std::vector<std::string> pages;
        int selected;
    } cases[] = {
        {5, "Daily", kTaskPages, 2},      // I/O stays I/O
        {2, "Photos", kArchivePages, 5},  // and back
        {1, "Hourly", kTaskPages, 0},     // Files has no task page: Backup Task
        {3, "Mail", kArchivePages, 6},    // Summary
        {0, "Daily", kTaskPages, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        notebook->SetSelection(static_cast<size_t>(c.select));
        wxTestPump(50);
        Select(c.item);
        EXPECT_EQ(Selected(), c.item);
        EXPECT_EQ(Captions(), c.pages);
        EXPECT_EQ(notebook->GetSelection(), c.selected);
    }
    // A task item leaves no current archive entry.
    EXPECT_FALSE(Data().m_ruleProxiesCursor->HasCurrentObject());
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(MainWindowTest, SelectingAnotherItemSavesOrAsksAsConfirmSaveSays) {
    WriteProfile();
    Open();
    const struct {
        const char* name;
        bool confirmSave;
        int answer;  // 0: no box expected
        bool saved;
        bool moved;
    } cases[] = {
        {"Yes saves", true, wxID_YES, true, true},
        {"No drops the edit", true, wxID_NO, false, true},
        {"Cancel stays", true, wxID_CANCEL, false, false},
        {"no confirmation saves", false, 0, true, true},
    };
    int purgeDays = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Data().m_preferencesCursor->GetCurrentObject<ArchivePreferences>()->SetConfirmSave(c.confirmSave);
        if (Selected() != "Docs") {
            Select("Docs");
        }
        ASSERT_EQ(Selected(), "Docs");
        const std::string before = Read("backup/Daily/Docs/Velsum.rule");
        ++purgeDays;
        Data().m_ruleCursor->BeginEdit();
        Data().m_ruleCursor->SetCurrentMember(std::to_string(purgeDays),
                                              ArchiveRule::ClassInfo->FindMember("PurgeDays"),
                                              FWStringConverter::Neutral());
        ASSERT_TRUE(Data().m_ruleCursor->IsEditing());
        boxes_.shown.clear();
        if (c.answer != 0) {
            boxes_.answers.push_back(c.answer);
        }
        Select("Photos");
        EXPECT_EQ(boxes_.shown,
                  c.answer != 0 ? std::vector<std::string>{kSaveQuestion} : std::vector<std::string>{});
        const std::string after = Read("backup/Daily/Docs/Velsum.rule");
        EXPECT_EQ(after.find("PurgeDays=\"" + std::to_string(purgeDays) + "\"") != std::string::npos,
                  c.saved);
        EXPECT_EQ(after == before, !c.saved);
        EXPECT_EQ(Selected(), c.moved ? "Photos" : "Docs");
        EXPECT_EQ(Data().m_ruleCursor->IsEditing(), !c.moved);
        if (!c.moved) {
            Data().UndoChanges();
        }
    }
}

TEST_F(MainWindowTest, DragAndDropMovesTasksAndArchivesAndUndoPutsThemBack) {
    WriteProfile();
    Open();
    const std::string profileBefore = Read(".config/Velsum/Velsum.cf");
    auto drag = [this](const std::string& from, const std::string& to) {
        wxTreeEvent begin(wxEVT_TREE_BEGIN_DRAG, Tree(), Item(from));
        Tree()->GetEventHandler()->ProcessEvent(begin);
        EXPECT_TRUE(begin.IsAllowed());
        wxTreeEvent end(wxEVT_TREE_END_DRAG, Tree(), to.empty() ? wxTreeItemId() : Item(to));
        Tree()->GetEventHandler()->ProcessEvent(end);
        wxTestPump(100);
    };
    const struct {
        const char* from;
        const char* to;
        const char* tree;
    } unchanged[] = {
        {"Daily", "Photos", "Daily(Docs,Photos) Hourly(Mail)"},  // a task onto its own archive
        {"Docs", "Docs", "Daily(Docs,Photos) Hourly(Mail)"},     // onto itself
        {"Mail", "", "Daily(Docs,Photos) Hourly(Mail)"},         // onto empty space
    };
    for (const auto& c : unchanged) {
        SCOPED_TRACE(std::string(c.from) + " onto " + c.to);
        drag(c.from, c.to);
        EXPECT_EQ(TreeText(), c.tree);
    }
    // A task onto the next task's archive: before that task; Undo puts it back.
    drag("Hourly", "Docs");
    EXPECT_EQ(TreeText(), "Hourly(Mail) Daily(Docs,Photos)");
    Command(VelsumCommandRuleUndo);
    EXPECT_EQ(TreeText(), "Daily(Docs,Photos) Hourly(Mail)");
    EXPECT_EQ(Read(".config/Velsum/Velsum.cf"), profileBefore);

    // An archive onto its own task goes to its end; onto another task's archive, before it.
    drag("Docs", "Daily");
    EXPECT_EQ(TreeText(), "Daily(Photos,Docs) Hourly(Mail)");
    Command(VelsumCommandRuleSave);
    drag("Photos", "Mail");
    EXPECT_EQ(TreeText(), "Daily(Docs) Hourly(Photos,Mail)");
    Command(VelsumCommandRuleSave);
    const std::string profile = Read(".config/Velsum/Velsum.cf");
    const size_t hourly = profile.find("Name=\"Hourly\"");
    ASSERT_NE(hourly, std::string::npos);
    EXPECT_LT(profile.find("Name=\"Docs\""), hourly);
    EXPECT_LT(hourly, profile.find("Name=\"Photos\""));
    EXPECT_LT(profile.find("Name=\"Photos\""), profile.find("Name=\"Mail\""));
    // The archives themselves never move.
    EXPECT_TRUE(home_.Exists("backup/Daily/Photos/Velsum.rule"));
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(MainWindowTest, TheDeleteKeysRemoveTheSelectedArchiveOrTaskAndOtherKeysReachTheTree) {
    WriteProfile();
    Open();
    auto press = [this](int key) {
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = key;
        down.SetEventObject(Tree());
        Tree()->GetEventHandler()->ProcessEvent(down);
        wxTestPump(100);
    };
    Select("Photos");
    press('A');
    EXPECT_EQ(TreeText(), "Daily(Docs,Photos) Hourly(Mail)");
    press(WXK_DELETE);
    EXPECT_EQ(TreeText(), "Daily(Docs) Hourly(Mail)");
    Select("Hourly");
    press(WXK_NUMPAD_DELETE);
    EXPECT_EQ(TreeText(), "Daily(Docs)");
    Command(VelsumCommandRuleSave);
    const std::string profile = Read(".config/Velsum/Velsum.cf");
    EXPECT_EQ(profile.find("Hourly"), std::string::npos);
    EXPECT_EQ(profile.find("Photos"), std::string::npos);
    EXPECT_NE(profile.find("Docs"), std::string::npos);
    // The archive's files stay.
    EXPECT_TRUE(home_.Exists("backup/Daily/Photos/Velsum.rule"));
}

TEST_F(MainWindowTest, HoveringAnItemShowsItsTextInTheTooltipAndTheStatusBar) {
    WriteProfile();
    Open();
    auto hover = [this](const std::string& text) {
        wxRect box;
        ASSERT_TRUE(Tree()->GetBoundingRect(Item(text), box, true));
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetPosition(box.GetPosition() + wxPoint(box.GetWidth() / 2, box.GetHeight() / 2));
        motion.SetEventObject(Tree());
        Tree()->GetEventHandler()->ProcessEvent(motion);
    };
    ArchiveProfile* profile = ArchiveCurrentProfile;
    ASSERT_NE(profile, nullptr);
    const ArchiveRuleGroup* daily = profile->GetRuleGroups().front().get();
    const std::string photosText = (*std::next(daily->GetRuleProxies().begin()))->GetDisplayText();
    hover("Photos");
    ASSERT_NE(Tree()->GetToolTip(), nullptr);
    EXPECT_EQ(wxStringToStd(Tree()->GetToolTip()->GetTip()), photosText);
    EXPECT_EQ(wxStringToStd(window_->GetStatusBar()->GetStatusText(0)), photosText);
    EXPECT_NE(photosText.find("Photos - Failure ("), std::string::npos);
    hover("Daily");
    EXPECT_EQ(wxStringToStd(Tree()->GetToolTip()->GetTip()), daily->GetDisplayText());

    // While the tree waits for a rebuild nothing is shown.
    Data().m_treeChanged = true;
    hover("Mail");
    EXPECT_TRUE(Tree()->GetToolTip() == nullptr || Tree()->GetToolTip()->GetTip().empty());
    EXPECT_EQ(wxStringToStd(window_->GetStatusBar()->GetStatusText(0)), daily->GetDisplayText());
}

TEST_F(MainWindowTest, CommandsAreEnabledByModeAndEditingState) {
    WriteProfile();
    wxTestTrayOwner tray;
    Open();
    auto enabled = [this](int id) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(window_);
        window_->GetEventHandler()->ProcessEvent(update);
        return update.GetEnabled();
    };
    const int windowOnly[] = {VelsumCommandPreferences, VelsumCommandQuickstart,    VelsumCommandRestore,
                              VelsumCommandRunOnce,     VelsumCommandStartTray,     VelsumCommandRuleGroupNew,
                              VelsumCommandRuleAdd,     VelsumCommandRuleDuplicate, VelsumCommandRunAsService,
                              VelsumCommandShowTip};
    const int always[] = {VelsumCommandExit, VelsumCommandAbout, VelsumCommandHelp, VelsumCommandShowLog,
                          VelsumCommandCheckForUpdates};
    for (int id : windowOnly) {
        EXPECT_TRUE(enabled(id)) << id;
    }
    EXPECT_FALSE(enabled(VelsumCommandStopTray));
    EXPECT_FALSE(enabled(VelsumCommandRuleSave));
    Data().m_ruleCursor->Edit();
    EXPECT_TRUE(enabled(VelsumCommandRuleSave));
    EXPECT_TRUE(enabled(VelsumCommandRuleUndo));
    Data().UndoChanges();

    Command(VelsumCommandStartTray);
    ASSERT_TRUE(window_->IsTrayMode());
    for (int id : windowOnly) {
        EXPECT_FALSE(enabled(id)) << id;
    }
    EXPECT_TRUE(enabled(VelsumCommandStopTray));
    for (int id : always) {
        EXPECT_TRUE(enabled(id)) << id;
    }
    Command(VelsumCommandStopTray);
    EXPECT_FALSE(window_->IsTrayMode());
}

// Controls of the page that are shown, each as "name (x, y, w, h)" beside its rectangle.
std::vector<std::pair<std::string, wxRect>> ShownControls(wxWindow* page) {
    std::vector<std::pair<std::string, wxRect>> controls;
    for (wxWindow* child : page->GetChildren()) {
        if (child->IsShown()) {
            const wxRect r = child->GetRect();
            controls.emplace_back(wxStringToStd(child->GetName()) + " (" + std::to_string(r.x) + ", " +
                                      std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
                                      std::to_string(r.height) + ")",
                                  r);
        }
    }
    return controls;
}

// Whether every tab of the notebook's row shows, none behind its scroll arrows.
bool AllTabsShow(wxAuiNotebook* notebook) {
    notebook->Refresh();
    notebook->Update();
    wxTestPump(100);
    wxAuiTabCtrl* tabs = notebook->GetActiveTabCtrl();
    wxClientDC dc(tabs);
    for (size_t i = 0; i < notebook->GetPageCount(); ++i) {
        if (!tabs->IsTabVisible(static_cast<int>(i), 0, &dc, tabs)) {
            return false;
        }
    }
    return notebook->GetPageCount() > 0;
}

TEST_F(MainWindowTest, TheFirstWindowShowsItsWholeToolbarAndItsSmallerMinimumItsPagesAndTabs) {
    WriteProfile();
    // A first start: no window size stored yet.
    std::string preferences = Read(".config/Velsum/Velsum.ini");
    for (const char* line : {"MainFormHeight=\"600\"\n", "MainFormWidth=\"900\"\n"}) {
        preferences.erase(preferences.find(line), std::string(line).size());
    }
    home_.WriteFile(".config/Velsum/Velsum.ini", preferences);
    Open();
    EXPECT_LE(window_->GetToolBar()->GetBestSize().GetWidth(), window_->GetClientSize().GetWidth());
    EXPECT_TRUE(AllTabsShow(window_->GetNotebook()));
    wxTestSaveScreenshot(window_, "first_window_archive");

    // The window can be made smaller than that, down to what its pages and their tabs need.
    const wxSize first = window_->GetSize();
    EXPECT_LT(window_->GetMinSize().GetWidth(), first.GetWidth());
    window_->SetSize(wxSize(100, 100));
    EXPECT_TRUE(WaitFor([this] { return window_->GetSize() == window_->GetMinSize(); }))
        << window_->GetSize().GetWidth() << "x" << window_->GetSize().GetHeight();
    EXPECT_TRUE(AllTabsShow(window_->GetNotebook()));
    wxTestSaveScreenshot(window_, "smallest_window_archive");
    // A check box and the label of the number beside it read as two: a gap of some characters.
    for (const auto& [check, label] :
         {std::pair<const char*, const char*>("Smart Backup", "Versions To Keep"),
          std::pair<const char*, const char*>("Compress Files", "Days To Keep")}) {
        wxWindow* box = wxTestFindChild<wxWindow>(window_->GetArchivePage(),
                                                  [check](wxWindow* w) { return w->GetLabel() == check; });
        wxWindow* text = wxTestFindChild<wxWindow>(window_->GetArchivePage(),
                                                   [label](wxWindow* w) { return w->GetLabel() == label; });
        ASSERT_NE(box, nullptr) << check;
        ASSERT_NE(text, nullptr) << label;
        EXPECT_GE(text->GetPosition().x - box->GetRect().GetRight(), 3 * window_->GetCharWidth()) << check;
    }

    for (wxWindow* page : {window_->GetArchivePage(), window_->GetTaskPage()}) {
        if (page == window_->GetTaskPage()) {
            Select("Daily");
            EXPECT_TRUE(AllTabsShow(window_->GetNotebook()));
            wxTestSaveScreenshot(window_, "smallest_window_task");
        }
        ASSERT_TRUE(page->IsShownOnScreen());
        const std::vector<std::pair<std::string, wxRect>> controls = ShownControls(page);
        ASSERT_GT(controls.size(), 3u);
        const wxRect inside(wxPoint(0, 0), page->GetClientSize());
        SCOPED_TRACE("page " + std::to_string(inside.height) + " high, needs " +
                     std::to_string(page->GetBestSize().GetHeight()));
        for (size_t i = 0; i < controls.size(); ++i) {
            EXPECT_TRUE(inside.Contains(controls[i].second)) << controls[i].first;
            for (size_t j = i + 1; j < controls.size(); ++j) {
                EXPECT_FALSE(controls[i].second.Intersects(controls[j].second))
                    << controls[i].first << " overlaps " << controls[j].first;
            }
        }
        // Each control at least as large as it asks to be.
        for (wxWindow* child : page->GetChildren()) {
            if (child->IsShown()) {
                EXPECT_GE(child->GetSize().GetHeight(), child->GetEffectiveMinSize().GetHeight())
                    << wxStringToStd(child->GetName());
            }
        }
    }
}

TEST_F(MainWindowTest, NewArchiveOpensItsSettingsPageUnderItsName) {
    WriteProfile();
    home_.MakeDirectory("Documents");
    home_.WriteFile("Documents/letter.txt", "dear reader");
    Open();
    window_->GetNotebook()->SetSelection(4);
    wxTestPump(50);
    Command(VelsumCommandRuleNew);
    wxTestPump(200);
    EXPECT_EQ(window_->GetNotebook()->GetSelection(), 0);
    EXPECT_EQ(window_->GetNotebook()->GetPage(0), window_->GetArchivePage());
    // The archives lie in the home folder: the proposed source is the documents folder.
    EXPECT_EQ(Selected(), "Documents");
    wxTestSaveScreenshot(window_, "new_archive");
    Data().UndoChanges();
}

TEST_F(MainWindowTest, TheSashKeepsTheNotebookWide) {
    WriteProfile();
    Open();
    const int limit = window_->GetSize().GetWidth() - window_->GetNotebookMinimumWidth();
    const struct {
        int asked;
        int got;
    } cases[] = {{limit + 50, limit}, {limit, limit}, {200, 200}};
    for (const auto& c : cases) {
        wxSplitterEvent changing(wxEVT_SPLITTER_SASH_POS_CHANGING, window_->GetSplitter());
        changing.SetSashPosition(c.asked);
        window_->GetEventHandler()->ProcessEvent(changing);
        EXPECT_EQ(changing.GetSashPosition(), c.got) << c.asked;
    }
}

TEST_F(MainWindowTest, StartScheduleGoesToTheTrayWhoseIconFollowsTheLogAndAClickComesBack) {
    WriteProfile();
    wxTestTrayOwner tray;
    Open();
    Command(VelsumCommandStartTray);
    ASSERT_TRUE(window_->IsTrayMode());
    EXPECT_FALSE(window_->IsShown());
    ASSERT_TRUE(window_->GetTrayIcon()->IsIconInstalled());
    EXPECT_TRUE(Data().m_schedulerThread.IsRunning());

    // The scheduler's start line without a run: idle within a timer period or two.
    auto waitFor = [this](bool running) {
        return WaitFor([this, running] { return window_->GetTrayStatus().IsRunningShown() == running; });
    };
    EXPECT_TRUE(waitFor(false)) << Log();
    EXPECT_NE(Log().find(" starting\n"), std::string::npos);
    {
        std::ofstream log(home_.Path(".config/Velsum/Velsum.log"), std::ios::app);
        log << "12/14/26 10:00:31 (Docs) rule execution started\n";
    }
    EXPECT_TRUE(waitFor(true));
    {
        std::ofstream log(home_.Path(".config/Velsum/Velsum.log"), std::ios::app);
        log << "12/14/26 10:00:40 (Docs) rule execution successful\n";
    }
    EXPECT_TRUE(waitFor(false));

    // One left click (GTK reports the button going down) brings the window back.
    wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DOWN, window_->GetTrayIcon());
    window_->GetTrayIcon()->ProcessEvent(click);
    wxTestPump(100);
    EXPECT_FALSE(window_->IsTrayMode());
    EXPECT_TRUE(window_->IsShown());
    EXPECT_FALSE(window_->GetTrayIcon()->IsIconInstalled());
    EXPECT_FALSE(Data().m_schedulerThread.IsRunning());
    const std::string log = Log();
    EXPECT_EQ(log.rfind(" stopping\n"), log.size() - std::string(" stopping\n").size());
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(MainWindowTest, WithoutATrayTheWindowStaysAndTheScheduleStillRuns) {
    WriteProfile();
    Open();
    Command(VelsumCommandStartTray);
    EXPECT_TRUE(window_->IsTrayMode());
    EXPECT_TRUE(window_->IsShown());
    EXPECT_FALSE(window_->GetTrayIcon()->IsIconInstalled());
    EXPECT_TRUE(Data().m_schedulerThread.IsRunning());
    // The tray timer's first tick asks the missing window manager again to minimise the window.
    EventCount<wxTimerEvent> ticks(window_, wxEVT_TIMER);
    EXPECT_TRUE(WaitFor([&ticks] { return ticks.count >= 1; }));
    EXPECT_TRUE(window_->IsTrayMode());
    EXPECT_EQ(wxStringToStd(window_->GetStatusBar()->GetStatusText(0)),
              "The schedule runs while the window is minimised. Bringing it back stops the schedule.");

    // The window's own Command menu stops it, and the tree shows what the runs did.
    wxMenuBar* bar = window_->GetMenuBar();
    wxMenuItem* stop = bar->FindItem(VelsumCommandStopTray);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->GetMenu(), bar->GetMenu(static_cast<size_t>(bar->FindMenu("Command"))));
    window_->UpdateWindowUI();
    EXPECT_TRUE(stop->IsEnabled());
    wxTestSaveScreenshot(window_, "schedule_without_tray");
    Command(VelsumCommandStopTray);
    EXPECT_FALSE(window_->IsTrayMode());
    EXPECT_FALSE(Data().m_schedulerThread.IsRunning());
    EXPECT_EQ(wxStringToStd(window_->GetStatusBar()->GetStatusText(0)), "Ready.");
    window_->UpdateWindowUI();
    EXPECT_FALSE(stop->IsEnabled());

    Command(VelsumCommandStartTray);
    EXPECT_TRUE(window_->IsTrayMode());
    // The second start's request comes back as from the tray, and the window says what it did.
    window_->ShowYourself();
    EXPECT_FALSE(window_->IsTrayMode());
    EXPECT_FALSE(Data().m_schedulerThread.IsRunning());
    EXPECT_EQ(wxStringToStd(window_->GetStatusBar()->GetStatusText(0)),
              "The schedule has stopped: the window came back. Start Schedule starts it again.");
}

// Without a window manager the window stays shown while the schedule runs (Start Minimized, or
// Start Schedule in the shown window). A click into the archive's Name field, a typed name, Tab and
// Ctrl+S, as XTest sends them, change nothing under the schedule; once the Command menu's Stop
// Schedule stopped it, the keyboard is where it was before (the tree at a start minimised) and
// the same click and keys edit the name.
TEST_F(MainWindowTest, WithoutAWindowManagerNothingIsEditedWhileTheScheduleRuns) {
    for (const bool startMinimized : {true, false}) {
        SCOPED_TRACE(startMinimized ? "started minimised" : "Start Schedule");
        WriteProfile(false, startMinimized);
        VelsumData::ResetInstance();
        Open();
        ASSERT_EQ(Selected(), "Docs");
        auto* name = wxTestFindChild<wxTextCtrl>(
            window_->GetArchivePage(), [](wxTextCtrl* field) { return field->GetName() == "Name"; });
        ASSERT_NE(name, nullptr);
        const auto typeName = [name](bool save) {
            wxUIActionSimulator input;
            input.MouseMove(name->GetScreenRect().GetPosition() + name->GetSize() / 2);
            input.MouseClick();
            input.Char('a', wxMOD_CONTROL);
            input.Text("Renamed");
            input.Char(WXK_TAB);
            if (save) {
                input.Char('s', wxMOD_CONTROL);
            }
            ASSERT_TRUE(wxTestInputHandled());
        };
        wxWindow* keyboard = Tree();
        if (!startMinimized) {
            // The Name field has the keyboard when the schedule starts.
            wxUIActionSimulator input;
            input.MouseMove(name->GetScreenRect().GetPosition() + name->GetSize() / 2);
            input.MouseClick();
            ASSERT_TRUE(WaitFor([name] { return name->HasFocus(); }));
            keyboard = name;
            ChooseFromMenu('c', 's');
        }
        ASSERT_TRUE(WaitFor([this] { return Data().m_schedulerThread.IsRunning(); }));
        ASSERT_TRUE(WaitFor([this] { return Log().find("Rule status check done.\n") != std::string::npos; }));
        ASSERT_TRUE(window_->IsTrayMode());
        ASSERT_TRUE(window_->IsShown());
        EXPECT_FALSE(window_->IsIconized());
        // No minimise comes: the window says how it is edited again.
        EXPECT_TRUE(WaitFor([this] {
            return wxStringToStd(window_->GetStatusBar()->GetStatusText(0)) ==
                   "The schedule runs: nothing can be edited until Stop Schedule (Command menu) stops it.";
        }));
        wxTestSaveScreenshot(window_, startMinimized ? "schedule_shown_started_minimised" : "schedule_shown");
        const std::string rule = Read("backup/Daily/Docs/Velsum.rule");
        const std::string profile = Read(".config/Velsum/Velsum.cf");
        typeName(true);
        EXPECT_EQ(wxStringToStd(name->GetValue()), "Docs");
        EXPECT_FALSE(Data().m_ruleCursor->IsEditing());
        EXPECT_EQ(Read("backup/Daily/Docs/Velsum.rule"), rule);
        EXPECT_EQ(Read(".config/Velsum/Velsum.cf"), profile);
        EXPECT_TRUE(Data().m_schedulerThread.IsRunning());
        EXPECT_TRUE(window_->IsTrayMode());

        ChooseFromMenu('c', 's');
        ASSERT_FALSE(window_->IsTrayMode());
        EXPECT_FALSE(Data().m_schedulerThread.IsRunning());
        EXPECT_TRUE(WaitFor([keyboard] { return wxWindow::FindFocus() == keyboard; }));
        typeName(false);
        EXPECT_EQ(wxStringToStd(name->GetValue()), "Renamed");
        EXPECT_TRUE(Data().m_ruleCursor->IsEditing());
        EXPECT_TRUE(boxes_.shown.empty());
        Command(VelsumCommandRuleUndo);
        window_->Close(true);
        window_ = nullptr;
        wxTestPump(200);
    }
}

// Without a window manager, while the schedule runs with the window shown: Help > Show Tip (real
// keys) shows no tip and Show Log remembers no size, so the preferences the schedule's thread
// reads stay as they were; after Stop Schedule Show Tip shows the tip again.
TEST_F(MainWindowTest, WithoutAWindowManagerShowTipAndShowLogSaveNothingWhileTheScheduleRuns) {
    WriteProfile(false);
    Open();
    ASSERT_EQ(Selected(), "Docs");
    ChooseFromMenu('c', 's');
    ASSERT_TRUE(WaitFor([this] { return Data().m_schedulerThread.IsRunning(); }));
    ASSERT_TRUE(WaitFor([this] { return Log().find("Rule status check done.\n") != std::string::npos; }));
    ASSERT_TRUE(window_->IsTrayMode());
    ASSERT_TRUE(window_->IsShown());
    const std::string preferences = Read(".config/Velsum/Velsum.ini");

    // The item is greyed: its key leaves the menu open, and the Escape after it closes it once
    // the item's key was handled.
    ChooseFromMenu('h', 't', true);
    EXPECT_EQ(boxes_.shown, std::vector<std::string>());
    ChooseFromMenu('c', 'l');
    EXPECT_EQ(boxes_.shown.size(), 1u) << "the log did not show";
    EXPECT_FALSE(Data().m_preferencesCursor->IsEditing());
    EXPECT_EQ(Read(".config/Velsum/Velsum.ini"), preferences);
    EXPECT_TRUE(Data().m_schedulerThread.IsRunning());

    ChooseFromMenu('c', 's');
    ASSERT_FALSE(window_->IsTrayMode());
    boxes_.shown.clear();
    ChooseFromMenu('h', 't');
    EXPECT_EQ(boxes_.shown.size(), 1u) << "no tip showed after Stop Schedule";
    window_->Close(true);
    window_ = nullptr;
    wxTestPump(200);
}

TEST_F(MainWindowTest, ClosingAsksAboutPendingEditsAndTheScheduleAndStoresTheWindowSizes) {
    WriteProfile();
    Open();
    Data().m_ruleCursor->BeginEdit();
    Data().m_ruleCursor->SetCurrentMember("21", ArchiveRule::ClassInfo->FindMember("PurgeDays"),
                                          FWStringConverter::Neutral());
    const std::string rule = Read("backup/Daily/Docs/Velsum.rule");

    // Cancel to the save question: the program goes on, the edit stays.
    boxes_.answers = {wxID_CANCEL};
    EXPECT_FALSE(window_->Close(false));
    wxTestPump(50);
    EXPECT_EQ(wxTestFindTopLevel<MainWindow>(), window_);
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{kSaveQuestion});
    EXPECT_TRUE(Data().m_ruleCursor->IsEditing());
    EXPECT_EQ(Read("backup/Daily/Docs/Velsum.rule"), rule);

    // Yes saves; then, with tasks and nothing to run them, the close question: Cancel stays.
    boxes_.shown.clear();
    boxes_.answers = {wxID_YES, wxID_CANCEL};
    EXPECT_FALSE(window_->Close(false));
    wxTestPump(50);
    ASSERT_EQ(boxes_.shown.size(), 2u);
    EXPECT_EQ(boxes_.shown[0], kSaveQuestion);
    EXPECT_EQ(boxes_.shown[1].rfind("Close Velsum?\n\nIf 'Run As Service' is not enabled", 0), 0u);
    EXPECT_EQ(wxTestFindTopLevel<MainWindow>(), window_);
    EXPECT_NE(Read("backup/Daily/Docs/Velsum.rule").find("PurgeDays=\"21\""), std::string::npos);

    // OK closes; the sizes are in the preferences.
    window_->SetSize(900, 700);
    window_->GetSplitter()->SetSashPosition(230);
    wxTestPump(50);
    boxes_.shown.clear();
    boxes_.answers = {wxID_OK};
    const int width = window_->GetSize().GetWidth();
    EXPECT_TRUE(window_->Close(false));
    wxTestPump(50);
    EXPECT_EQ(wxTestFindTopLevel<MainWindow>(), nullptr);
    EXPECT_EQ(boxes_.shown.size(), 1u);
    const std::string preferences = Read(".config/Velsum/Velsum.ini");
    EXPECT_NE(preferences.find("MainFormWidth=\"" + std::to_string(width) + "\""), std::string::npos)
        << preferences;
    EXPECT_NE(preferences.find("TreeViewWidth=\"230\""), std::string::npos) << preferences;
    EXPECT_TRUE(home_.Exists(".config/Velsum/Velsum.ini~"));
}

// A close that cannot be refused (the end of the session) is carried out without a question: an
// edit that can be saved is saved, one that cannot is dropped.
TEST_F(MainWindowTest, AForcedCloseSavesWhatItCanWithoutAskingAndGoes) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"valid edit", true}, {"invalid edit", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile();
        VelsumData::ResetInstance();
        Open();
        const std::string rule = Read("backup/Daily/Docs/Velsum.rule");
        Data().m_ruleCursor->BeginEdit();
        Data().m_ruleCursor->SetCurrentMember("22", ArchiveRule::ClassInfo->FindMember("PurgeDays"),
                                              FWStringConverter::Neutral());
        if (!c.valid) {
            Data().m_ruleCursor->SetCurrentMember("", ArchiveRule::ClassInfo->FindMember("SourceDirectory"),
                                                  FWStringConverter::Neutral());
        }
        boxes_.shown.clear();
        boxes_.answers = {wxID_OK};
        window_->Close(true);
        wxTestPump(50);
        EXPECT_EQ(wxTestFindTopLevel<MainWindow>(), nullptr);
        if (c.valid) {
            EXPECT_TRUE(boxes_.shown.empty());
            EXPECT_NE(Read("backup/Daily/Docs/Velsum.rule").find("PurgeDays=\"22\""), std::string::npos);
        } else {
            // Only the failure is reported (no box shows while the session ends).
            ASSERT_EQ(boxes_.shown.size(), 1u);
            EXPECT_EQ(boxes_.shown[0].rfind("Unable to save changes.", 0), 0u) << boxes_.shown[0];
            EXPECT_EQ(Read("backup/Daily/Docs/Velsum.rule"), rule);
        }
    }
}

TEST_F(MainWindowTest, ClosingWithARunningScheduleStopsItWithoutAQuestion) {
    WriteProfile();
    wxTestTrayOwner tray;
    Open();
    Command(VelsumCommandStartTray);
    ASSERT_TRUE(Data().m_schedulerThread.IsRunning());
    // Exit from the tray's menu.
    wxCommandEvent exitCommand(wxEVT_MENU, VelsumCommandExit);
    window_->GetTrayIcon()->ProcessEvent(exitCommand);
    wxTestPump(100);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_FALSE(Data().m_schedulerThread.IsRunning());
    const std::string log = Log();
    EXPECT_EQ(log.rfind(" stopping\n"), log.size() - std::string(" stopping\n").size());
    EXPECT_EQ(wxTestFindTopLevel<MainWindow>(), nullptr);
}

// The desktop's tray goes away just as the window that closed takes its docked icon off: the
// toolkit's requests about the icon are still on their way to the display. As under a real tray,
// the icon goes back to the screen, and the program goes on without an X error.
TEST_F(MainWindowTest, ATrayThatGoesAsTheWindowClosesLeavesTheProgramRunning) {
    WriteProfile();
    std::optional<wxTestTrayOwner> tray(std::in_place, true);
    Open();
    Command(VelsumCommandStartTray);
    ASSERT_TRUE(window_->GetTrayIcon()->IsIconInstalled());
    int x = 0;
    int y = 0;
    ASSERT_TRUE(tray->WaitForIcon(x, y));
    window_->Close(true);
    window_ = nullptr;
    // Deletes the window and its icon; the toolkit sends the requests at its next pass.
    wxTheApp->ProcessIdle();
    ASSERT_EQ(wxTestFindTopLevel<MainWindow>(), nullptr);
    tray.reset();
    // A round trip to the display (the pointer's position): an error of those requests arrives
    // before its answer.
    (void)wxGetMousePosition();
    EXPECT_FALSE(Data().m_schedulerThread.IsRunning());
}

TEST_F(MainWindowTest, RunAsServiceInstallsTheServiceBesideTheProgramAndRemovesIt) {
    WriteProfile();
    Open();
    auto runAsService = [this](bool on) {
        wxCommandEvent command(wxEVT_MENU, VelsumCommandRunAsService);
        command.SetInt(on ? 1 : 0);
        command.SetEventObject(window_);
        window_->GetEventHandler()->ProcessEvent(command);
        wxTestPump(50);
    };
    auto checked = [this] {
        wxUpdateUIEvent update(VelsumCommandRunAsService);
        window_->GetEventHandler()->ProcessEvent(update);
        return update.GetChecked();
    };
    EXPECT_FALSE(checked());
    runAsService(true);
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{"Service enabled."});
    EXPECT_TRUE(Data().IsRunAsService());
    EXPECT_TRUE(checked());
    EXPECT_TRUE(home_.Exists("services/VelsumService/service.conf"));
    // Nothing starts it while the window is in use.
    EXPECT_FALSE(FWServiceIsRunning("VelsumService"));

    runAsService(false);
    EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"Service enabled.", "Service disabled."}));
    EXPECT_FALSE(Data().IsRunAsService());
    EXPECT_FALSE(checked());
    EXPECT_FALSE(home_.Exists("services/VelsumService/service.conf"));
}

TEST_F(MainWindowTest, AFirstStartRunsQuickStartAndShowsNoTipAndChecksNoUpdate) {
    // No files at all: the controller writes them with defaults, tips on.
    Open();
    EXPECT_FALSE(Data().m_firstRun);
    // The wizard ran (and was cancelled here); no tip box followed.
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{"Velsum Quick Start Wizard"});
    EXPECT_TRUE(ArchiveCurrentProfile->GetRuleGroups().empty());
    EXPECT_EQ(TreeText(), "");
    // An empty tree shows no page: there is no task to edit.
    EXPECT_EQ(Captions(), std::vector<std::string>{});
}

}  // namespace
