// The task and archive settings pages on the main window, over the program's controller in a
// fresh data folder: what they show, what typing into them writes, and what a save or an undo
// then leaves in Velsum.cf, Velsum.ini and the archive directories. Message boxes answer from
// a script.
#include <wx/checkbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFilter.h"
#include "ArchiveGlobals.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "FWFileSystem.h"
#include "FWMountTable.h"
#include "FWStringConverter.h"
#include "FWTestLocale.h"
#include "MainWindow.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "VelsumScanSettingsPanel.h"
#include "fw_temp_tree.h"
#include "ui_test_app.h"
#include "ui_test_editor_events.h"
#include "wxClassGrid.h"
#include "wxFWString.h"

namespace {

// Drives the main window's task and archive settings pages against a temporary data folder made
// afresh for each test, then checks the controls, the objects behind the cursors and the files
// left on disk. The fixture writes Velsum.ini, Velsum.cf and one archive's Velsum.rule, points the
// configuration and home variables into that tree, registers a dialog hook, builds the window and
// opens the archive, so every test starts with both pages filled. Helpers find controls by class
// and name and imitate typing, clicking and keys by sending the events the pages handle. Teardown
// destroys the window and resets the data singleton and the mount source, so each test reads only
// its own tree. RequiredColour is the background expected on an empty required field and the
// grids' cell highlight.
const wxColour RequiredColour(224, 224, 255);

// Answers every modal dialog from the script (Cancel when it runs out) and records the boxes as
// "caption|message".
class ScriptedBoxes : public wxModalDialogHook {
public:
    // Consumed from the front, one answer per dialog; once the queue is empty every further dialog
    // gets wxID_CANCEL.
    std::deque<int> answers;
    // One entry per dialog in the order they came, so a test can count them and compare the exact
    // text, e.g. "Velsum|<path> does not exist. Create?".
    std::vector<std::string> seen;

protected:
    // wxWidgets calls this before showing a modal dialog; returning an id other than wxID_NONE
    // skips the dialog and makes ShowModal return that id, so no window ever waits for a user.
    int Enter(wxDialog* dialog) override {
        // Message boxes are recorded by caption and message; any other dialog only by its title.
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            seen.push_back(wxStringToStd(box->GetCaption()) + "|" + wxStringToStd(box->GetMessage()));
        } else {
            seen.push_back("dialog|" + wxStringToStd(dialog->GetTitle()));
        }
        if (answers.empty()) {
            return wxID_CANCEL;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Nothing to undo, because Enter never lets a dialog open.
    void Exit(wxDialog*) override {}
};

// A mount table of the test's own: "/" and the given mount points, one ext4 disk each.
class TableMounts : public FWMountSource {
public:
    // Builds lines in the Linux mountinfo layout: mount id, parent id, major:minor, root, mount
    // point, options, "-", file system, source and super options. The root line has id 20 on 8:1;
    // the given points follow with minor 2, 3 and so on, so the first becomes id 22 with parent 20
    // on 8:2 from /dev/sda2 and the second id 23 on 8:3.
    explicit TableMounts(const std::vector<std::string>& mountPoints) {
        table_ = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        unsigned minor = 2;
        for (const std::string& point : mountPoints) {
            table_ += std::to_string(20 + minor) + " 20 8:" + std::to_string(minor) + " / " + point +
                      " rw - ext4 /dev/sda" + std::to_string(minor) + " rw\n";
            ++minor;
        }
    }
    // The same text on every read: the table never changes after construction.
    std::string ReadTable() const override { return table_; }
    // No device counts as removable.
    bool IsRemovableDevice(unsigned, unsigned) const override { return false; }

private:
    std::string table_;
};

// Collects each descendant of parent that is a T and whose window name equals name, walking depth
// first so a match nested inside another control is still found; results come parent before
// children.
template <class T>
std::vector<T*> Children(wxWindow* parent, const wxString& name) {
    std::vector<T*> found;
    // A std::function rather than a bare lambda so the walk can call itself.
    std::function<void(wxWindow*)> walk = [&](wxWindow* window) {
        for (wxWindow* child : window->GetChildren()) {
            if (auto* match = dynamic_cast<T*>(child); match != nullptr && child->GetName() == name) {
                found.push_back(match);
            }
            walk(child);
        }
    };
    walk(parent);
    return found;
}

// The index-th match; if there are too few, a non-fatal failure naming the control is recorded and
// nullptr comes back while the test goes on.
template <class T>
T* Child(wxWindow* parent, const wxString& name, size_t index = 0) {
    const std::vector<T*> found = Children<T>(parent, name);
    EXPECT_LT(index, found.size()) << name;
    return index < found.size() ? found[index] : nullptr;
}

std::string Text(wxTextCtrl* field) {
    return wxStringToStd(field->GetValue());
}

// What the user does: types into the field and leaves it.
void Type(wxTextCtrl* field, const std::string& text) {
    // SetValue alone tells the page nothing about the user leaving the field; the simulated focus
    // loss that follows is what the tests rely on before reading the task or archive back.
    field->SetValue(wxStringFromStd(text));
    wxTestLoseFocus(field);
}

// wxCheckBox::SetValue sends no event, so the checkbox command is sent by hand with 1 for on and 0
// for off, as a real click would.
void Click(wxCheckBox* box, bool on) {
    box->SetValue(on);
    wxTestCommand(box, wxEVT_CHECKBOX, on ? 1 : 0);
}

void Click(wxRadioButton* radio) {
    radio->SetValue(true);
    // As for the checkbox: the radio command is sent by hand with 1, since SetValue raises no
    // event.
    wxTestCommand(radio, wxEVT_RADIOBUTTON, 1);
}

// Only a key-down event carrying the key code, delivered straight to the window's own handler,
// without the key-up or char events a real press also brings.
void SendKey(wxWindow* window, int keyCode) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = keyCode;
    key.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(key);
}

// One string per row, "row label:first cell"; the lists end with an empty row labelled "*", so
// {":*", "*:"} reads as the single pattern "*" followed by the row for a new one.
std::vector<std::string> Column(wxGrid* grid) {
    std::vector<std::string> cells;
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        cells.push_back(wxStringToStd(grid->GetRowLabelValue(row)) + ":" +
                        wxStringToStd(grid->GetCellValue(row, 0)));
    }
    return cells;
}

// Gives every test a fresh tree, window and data instance, with helpers that reach the pages'
// controls by name.
class SettingsPages : public wxGuiTest {
protected:
    void SetUp() override {
        // The schema is described once per process.
        static const bool registered = (ArchiveRegisterClasses(), true);
        (void)registered;
        // config/Velsum is where XDG_CONFIG_HOME leads, so the .ini and .cf land where the program
        // reads them; home/Docs with one file is the archive's source, and backup/Daily/Docs is
        // its directory holding the rule.
        tree_.MakeDirectory("config/Velsum");
        tree_.MakeDirectory("home/Docs");
        tree_.MakeDirectory("backup/Daily/Docs");
        tree_.WriteFile("home/Docs/letter.txt", "Dear");
        tree_.WriteFile("config/Velsum/Velsum.ini", PreferencesText());
        tree_.WriteFile("config/Velsum/Velsum.cf", ProfileText());
        tree_.WriteFile("backup/Daily/Docs/Velsum.rule", RuleText());
        // Registered before the window exists, so any box raised while building it or opening the
        // archive is answered too (Cancel, with the queue still empty).
        boxes_.Register();

        window_ = new MainWindow;
        if (window_->m_taskPanel == nullptr) {
            // The frame does not place the pages itself: side by side here, as the notebook would
            // show them one at a time.
            auto* sizer = new wxBoxSizer(wxHORIZONTAL);
            // NewPage hands the frame's sizer member the page's fresh vertical sizer through the
            // reference before CreateTaskPage runs; the archive page follows the same order.
            window_->m_taskPanel = NewPage(window_->m_taskSizer);
            window_->CreateTaskPage();
            window_->m_archivePanel = NewPage(window_->m_archiveSizer);
            window_->CreateArchivePage();
            // Proportions 2 and 3 give the archive page three fifths of the width.
            sizer->Add(window_->m_taskPanel, 2, wxEXPAND);
            sizer->Add(window_->m_archivePanel, 3, wxEXPAND);
            window_->SetSizer(sizer);
            // Two fields, because the volume note is read from field 1.
            window_->GetStatusBar()->SetFieldsCount(2);
        }
        // Shown in either branch, since the checks below look at enabled and sized controls on
        // both pages.
        window_->m_taskPanel->Show();
        window_->m_archivePanel->Show();
        // Size in device-independent pixels, so the width checks in FromDIP units hold on any
        // display scale.
        window_->SetSize(window_->FromDIP(wxSize(1200, 760)));
        window_->Layout();
        // What the tree's selection of the archive does.
        VelsumData& data = Data();
        data.m_archiveEntryChanged = false;
        // The archive page then shows the rule the cursor stands on; pumping lets the queued
        // events settle before any test looks.
        data.OpenArchive();
        wxTestPump(30);
    }

    void TearDown() override {
        boxes_.Unregister();
        // Destroy only schedules deletion, so the pump lets the frame really go before the data
        // singleton it uses is reset; the mount source returns to the default so a table set by
        // one test does not reach the next.
        window_->Destroy();
        wxTestPump(20);
        VelsumData::ResetInstance();
        FWFileSetMountSource(nullptr);
        wxGuiTest::TearDown();
    }

    // A borderless panel on the frame with tab traversal; its new vertical sizer is set on it and
    // also written back through the reference.
    wxPanel* NewPage(wxBoxSizer*& sizer) {
        auto* page =
            new wxPanel(window_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
        sizer = new wxBoxSizer(wxVERTICAL);
        page->SetSizer(sizer);
        return page;
    }

    // One shared instance used by the window and the tests alike; TearDown resets it.
    static VelsumData& Data() { return VelsumData::Instance(); }

    // The tree's root; the texts below append relative parts such as "backup/" to it directly, so
    // it already ends with a separator.
    std::string Root() const { return tree_.Root(); }

    // Velsum.ini with the backup directory inside the tree and ConfirmSave off; the saves below
    // expect no box at all.
    std::string PreferencesText() const {
        return "FileVersion=2.1\n\n[ArchivePreferences]\n\nBackupDirectory=\"" + Root() +
               "backup/\"\nConfirmSave=\"false\"\nTipIndex=\"-1\"\n";
    }

    // The Daily task's entry for the Docs archive as the profile stores it: name, status, archive
    // directory and time stamp.
    std::string DocsEntry() const {
        return "\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy]\n\n"
               "Name=\"Docs\"\nStatus=\"Success\"\nTargetDirectory=\"" +
               Root() + "backup/Daily/Docs/\"\nTimeStamp=\"11/14/23 22:13:20\"\n";
    }

    // Daily (an interval, with the archive Docs), Nightly (a time of day) and Manual (on request).
    std::string ProfileText(const std::string& daily = "Name=\"Daily\"\nScanInterval=\"1800\"\n") const {
        // daily replaces only the Daily block's keys; tests pass the block they expect after a
        // save and keep the Docs entry.
        return ProfileText(daily, DocsEntry());
    }
    // The entries follow Daily's keys, so they are Daily's archives. Nightly runs at 79200
    // seconds, shown as 22:00:00, on days 62; Manual only on request. Keys inside a section stand
    // in alphabetical order, as the saved file writes them (IOLimit before Name).
    std::string ProfileText(const std::string& daily, const std::string& entries) const {
        return "FileVersion=2.1\n\n[ArchiveProfile]\n\n\n"
               "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\n" +
               daily + entries +
               "\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\n"
               "Name=\"Nightly\"\nScanDays=\"62\"\nScanMode=\"Time-Of-Day\"\nScanRetry=\"true\"\n"
               "ScanTimeOfDay=\"79200\"\n"
               "\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\n"
               "Name=\"Manual\"\nScanMode=\"On Request\"\n";
    }

    // Without filters, exclude "*.tmp" and include "*"; any other filters string replaces both
    // sections whole, exclude sections before include ones.
    std::string RuleText(const std::string& name = "Docs", const std::string& filters = "") const {
        return "FileVersion=2.0\n\n[ArchiveRule]\n\nName=\"" + name +
               "\"\nPurgeCount=\"5\"\nSourceDirectory=\"" + Root() +
               "home/Docs/\"\nStatus=\"Success\"\nTargetDirectory=\"" + Root() +
               "backup/Daily/Docs/\"\nTimeStamp=\"11/14/23 22:13:20\"\n" +
               (filters.empty() ? "\n[ArchiveRule\\ExcludeFilters\\ArchiveFilter]\n\nValue=\"*.tmp\"\n"
                                  "\n[ArchiveRule\\IncludeFilters\\ArchiveFilter]\n\nValue=\"*\"\n"
                                : filters);
    }

    // The files the scenario must leave as they were.
    void ExpectUntouched(const std::string& relative, const std::string& text) {
        // Whole-text comparison: a change of key order, spacing or value fails.
        EXPECT_EQ(tree_.Read(relative), text) << relative;
    }

    // What the tree's selection of a task does (the end of the list: no task); the notice also
    // comes when the task is selected already.
    void SelectTask(int position) {
        FWObjectCursor& tasks = *Data().m_ruleGroupsCursor;
        // Navigate returns where the cursor ended; the notice goes out only when it reached
        // position, and then even if it stood there before, as a selection in the tree would send
        // it.
        if (tasks.Navigate(position) == position) {
            tasks.PublishCode(static_cast<int>(FWCursorEvent::Navigate));
        }
        wxTestPump(10);
    }

    // The task page holds one schedule panel; the first found is used.
    VelsumScanSettingsPanel* Schedule() {
        return wxTestFindChild<VelsumScanSettingsPanel>(window_->m_taskPanel);
    }
    wxTextCtrl* TaskField(const char* name) { return Child<wxTextCtrl>(window_->m_taskPanel, name); }
    // Fields named "text": index 0 is the source directory, index 1 the archive directory.
    wxTextCtrl* ArchiveField(const char* name, size_t index = 0) {
        return Child<wxTextCtrl>(window_->m_archivePanel, name, index);
    }
    // The three schedule kinds share the name "ScanMode".
    std::vector<wxRadioButton*> Radios() { return Children<wxRadioButton>(window_->m_taskPanel, "ScanMode"); }
    // Seven day boxes named "check", Sunday first.
    std::vector<wxCheckBox*> DayBoxes() { return Children<wxCheckBox>(window_->m_taskPanel, "check"); }
    // Index 0 is the include list, index 1 the exclude list; any count other than two grids named
    // "panel" fails.
    wxClassGrid* Grid(size_t index) {
        std::vector<wxClassGrid*> grids = Children<wxClassGrid>(window_->m_archivePanel, "panel");
        EXPECT_EQ(grids.size(), 2u);
        return index < grids.size() ? grids[index] : nullptr;
    }
    wxString VolumeNote() { return window_->GetStatusBar()->GetStatusText(1); }

    TempTree tree_;
    // Declared after tree_, so its paths exist when these are built; destruction runs in reverse,
    // restoring the variables before the tree goes.
    ScopedEnvironment config_{"XDG_CONFIG_HOME", tree_.Path("config")};
    ScopedEnvironment home_{"HOME", tree_.Path("home")};
    ScopedEnvironment services_{"FW_SERVICE_ROOT", tree_.Path("services")};
    ScriptedBoxes boxes_;
    // Owned by wxWidgets once created; TearDown calls Destroy rather than delete.
    MainWindow* window_ = nullptr;
};

// ---- the task page ----

TEST_F(SettingsPages, TheTaskPageShowsTheCurrentTaskAndEnablesTheIntervalFields) {
    SelectTask(0);
    EXPECT_EQ(Text(TaskField("Name")), "Daily");
    const std::vector<wxRadioButton*> radios = Radios();
    ASSERT_EQ(radios.size(), 3u);
    // Made in the order of the values 0, 2 and 1; the interval is entered in seconds.
    EXPECT_EQ(radios[0]->GetLabel(), "Interval [s]");
    EXPECT_EQ(radios[1]->GetLabel(), "Time-Of-Day");
    EXPECT_EQ(radios[2]->GetLabel(), "On Request");
    // The panel's own radio members are the very controls found by name, in the same order.
    EXPECT_EQ(Schedule()->m_intervalRadio, radios[0]);
    EXPECT_EQ(Schedule()->m_timeOfDayRadio, radios[1]);
    EXPECT_EQ(Schedule()->m_onRequestRadio, radios[2]);
    EXPECT_TRUE(radios[0]->GetValue());
    EXPECT_FALSE(radios[1]->GetValue());
    EXPECT_FALSE(radios[2]->GetValue());
    // Daily stores no time of day, yet the field shows 02:00:00 and every day box is ticked.
    EXPECT_EQ(Text(TaskField("ScanInterval")), "1800");
    EXPECT_EQ(Text(TaskField("ScanTimeOfDay")), "02:00:00");
    for (wxCheckBox* box : DayBoxes()) {
        EXPECT_TRUE(box->GetValue());
    }
    // Daily has no IOLimit, so the field is empty.
    EXPECT_EQ(Text(TaskField("IOLimit")), "");

    VelsumScanSettingsPanel* panel = Schedule();
    ASSERT_EQ(panel->m_intervalControls.size(), 1u);
    EXPECT_EQ(panel->m_intervalControls[0], TaskField("ScanInterval"));
    // 16 controls: the time field (0), seven day initials (1 to 7), seven day boxes (8 to 14) and
    // the retry box (15).
    ASSERT_EQ(panel->m_timeOfDayControls.size(), 16u);
    EXPECT_EQ(panel->m_timeOfDayControls[0], TaskField("ScanTimeOfDay"));
    std::string initials;
    for (size_t i = 1; i <= 7; ++i) {
        auto* initial = dynamic_cast<wxStaticText*>(panel->m_timeOfDayControls[i]);
        ASSERT_NE(initial, nullptr);
        initials += wxStringToStd(initial->GetLabel());
    }
    // The C locale's Sun to Sat, left to right.
    EXPECT_EQ(initials, "SMTWTFS");
    EXPECT_EQ(panel->m_timeOfDayControls[8], DayBoxes()[0]);
    EXPECT_EQ(panel->m_timeOfDayControls[15], Child<wxCheckBox>(window_->m_taskPanel, "ScanRetry"));
    // rfind with position 0 can only match at the start, so this checks that the tooltip begins
    // with the text.
    EXPECT_EQ(wxStringToStd(panel->GetToolTipText()).rfind("Backup tasks run automatically", 0), 0u);

    // Interval mode: only the interval field is usable and every time-of-day control is off, while
    // all three radios stay enabled.
    EXPECT_TRUE(TaskField("ScanInterval")->IsThisEnabled());
    for (wxWindow* control : panel->m_timeOfDayControls) {
        EXPECT_FALSE(control->IsThisEnabled()) << control->GetName();
    }
    for (wxRadioButton* radio : radios) {
        EXPECT_TRUE(radio->IsThisEnabled());
    }
    // Showing a task starts no edit.
    EXPECT_FALSE(Data().m_profileCursor->IsEditing());
}

TEST_F(SettingsPages, EachTaskEnablesTheFieldsOfItsScheduleKindAndNoTaskThoseOfAnInterval) {
    VelsumScanSettingsPanel* panel = Schedule();
    const std::vector<wxRadioButton*> radios = Radios();
    const auto enabled = [](const std::vector<wxWindow*>& windows, bool expected) {
        for (wxWindow* window : windows) {
            EXPECT_EQ(window->IsThisEnabled(), expected) << window->GetName();
        }
    };

    SelectTask(1);
    EXPECT_EQ(Text(TaskField("Name")), "Nightly");
    EXPECT_TRUE(radios[1]->GetValue());
    EXPECT_FALSE(radios[0]->GetValue());
    EXPECT_EQ(Text(TaskField("ScanTimeOfDay")), "22:00:00");
    // 62: Monday to Friday.
    const std::vector<wxCheckBox*> days = DayBoxes();
    ASSERT_EQ(days.size(), 7u);
    // Bit d stands for day d with Sunday as 0: 62 = 2 + 4 + 8 + 16 + 32 sets Monday (1) to Friday
    // (5).
    const bool weekdays[] = {false, true, true, true, true, true, false};
    for (int day = 0; day < 7; ++day) {
        EXPECT_EQ(days[day]->GetValue(), weekdays[day]) << day;
    }
    // The stored ScanRetry "true" shows as a checked box.
    EXPECT_EQ(Child<wxCheckBox>(window_->m_taskPanel, "ScanRetry")->Get3StateValue(), wxCHK_CHECKED);
    enabled(panel->m_intervalControls, false);
    enabled(panel->m_timeOfDayControls, true);

    // On request: both groups are off, but the radios stay enabled so the kind can still be
    // changed.
    SelectTask(2);
    EXPECT_EQ(Text(TaskField("Name")), "Manual");
    EXPECT_TRUE(radios[2]->GetValue());
    enabled(panel->m_intervalControls, false);
    enabled(panel->m_timeOfDayControls, false);
    for (wxRadioButton* radio : radios) {
        EXPECT_TRUE(radio->IsThisEnabled());
    }

    // Position 3 lies past the three tasks; with no task the page falls back to the interval
    // layout.
    SelectTask(3);
    ASSERT_FALSE(Data().m_ruleGroupsCursor->HasCurrentObject());
    enabled(panel->m_intervalControls, true);
    enabled(panel->m_timeOfDayControls, false);
}

TEST_F(SettingsPages, AnEditedIntervalReachesVelsumCfOnSave) {
    SelectTask(0);
    // Typing starts an edit of the profile, and the value reaches the task at once, before any
    // save.
    Type(TaskField("ScanInterval"), "900");
    EXPECT_TRUE(Data().m_profileCursor->IsEditing());
    EXPECT_EQ(Data().m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->GetScanInterval(),
              FWInteger(900));
    ASSERT_TRUE(Data().SaveChanges());

    // Only Daily's interval changes in the saved profile; Nightly, Manual and the Docs entry stay
    // as written.
    EXPECT_EQ(tree_.Read("config/Velsum/Velsum.cf"), ProfileText("Name=\"Daily\"\nScanInterval=\"900\"\n"));
    // The copy taken before the run's first save.
    ExpectUntouched("config/Velsum/Velsum.cf~", ProfileText("Name=\"Daily\"\nScanInterval=\"1800\"\n"));
    ExpectUntouched("config/Velsum/Velsum.ini", PreferencesText());
    ExpectUntouched("backup/Daily/Docs/Velsum.rule", RuleText());
    // The rule was not saved, so no backup copy stands beside it.
    EXPECT_EQ(tree_.List("backup/Daily/Docs"), "Velsum.rule");
    EXPECT_TRUE(boxes_.seen.empty());
}

TEST_F(SettingsPages, ATimeOfDayWithWeekDaysAndRetryReachesVelsumCfOnSave) {
    SelectTask(0);
    VelsumScanSettingsPanel* panel = Schedule();
    const std::vector<wxRadioButton*> radios = Radios();
    // Choosing Time-Of-Day turns the interval field off and every time-of-day control on.
    Click(radios[1]);
    // One exclusive group: switching one on switches the others off.
    EXPECT_FALSE(radios[0]->GetValue());
    EXPECT_FALSE(radios[2]->GetValue());
    EXPECT_FALSE(TaskField("ScanInterval")->IsThisEnabled());
    for (wxWindow* control : panel->m_timeOfDayControls) {
        EXPECT_TRUE(control->IsThisEnabled()) << control->GetName();
    }

    // "10:30 pm" is read as 22:30 and shown in 24-hour form; stored as 22 * 3600 + 30 * 60 = 81000
    // seconds.
    Type(TaskField("ScanTimeOfDay"), "10:30 pm");
    EXPECT_EQ(Text(TaskField("ScanTimeOfDay")), "22:30:00");
    // Unticking Sunday (0) and Saturday (6) from all seven leaves Monday to Friday, 62.
    Click(DayBoxes()[0], false);
    Click(DayBoxes()[6], false);
    Click(Child<wxCheckBox>(window_->m_taskPanel, "ScanRetry"), true);

    const auto* task = Data().m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>();
    EXPECT_EQ(task->GetScanMode(), FWVariable<ArchiveScanMode>(ArchiveScanMode::TimeOfDay));
    EXPECT_EQ(task->GetScanTimeOfDay(), FWInteger(81000));
    EXPECT_EQ(task->GetScanDays(), FWInteger(62));
    EXPECT_EQ(task->GetScanRetry(), FWBoolean(true));
    ASSERT_TRUE(Data().SaveChanges());

    // Switching the kind keeps ScanInterval 1800 in the file beside the new keys.
    EXPECT_EQ(tree_.Read("config/Velsum/Velsum.cf"),
              ProfileText("Name=\"Daily\"\nScanDays=\"62\"\nScanInterval=\"1800\"\nScanMode=\"Time-Of-Day\"\n"
                          "ScanRetry=\"true\"\nScanTimeOfDay=\"81000\"\n"));
    ExpectUntouched("config/Velsum/Velsum.ini", PreferencesText());
    EXPECT_TRUE(boxes_.seen.empty());
}

TEST_F(SettingsPages, TypedTimesOfDayAreStoredAsSecondsAfterMidnight) {
    SelectTask(1);
    // Seconds after midnight: "2:30" is 2 * 3600 + 30 * 60 = 9000; "2:30 pm" becomes 14:30, 52200;
    // text without digits reads as midnight, 0; "24:00:00" is out of range, leaving the field
    // empty and the value null.
    const struct {
        const char* typed;
        const char* shown;
        FWInteger stored;
    } cases[] = {
        {"2:30", "02:30:00", FWInteger(9000)},
        {"2:30 pm", "14:30:00", FWInteger(52200)},
        {"no digits", "00:00:00", FWInteger(0)},
        {"24:00:00", "", FWInteger()},
    };
    wxTextCtrl* field = TaskField("ScanTimeOfDay");
    for (const auto& c : cases) {
        Type(field, c.typed);
        const auto* task = Data().m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>();
        EXPECT_EQ(task->GetScanTimeOfDay(), c.stored) << c.typed;
        EXPECT_EQ(Text(field), c.shown) << c.typed;
    }
    // Not required: an empty time is no error colour.
    EXPECT_NE(field->GetBackgroundColour(), RequiredColour);
}

TEST_F(SettingsPages, TheIOLimitIsShownInMegabytesAndStoredInBytesWithinItsBounds) {
    SelectTask(0);
    wxTextCtrl* field = TaskField("IOLimit");
    // The field is 75 device-independent pixels wide.
    EXPECT_EQ(field->GetSize().GetWidth(), field->FromDIP(75));
    const struct {
        const char* typed;
        FWInteger stored;
        const char* shown;
    } cases[] = {
        {"500", FWInteger(104857600), "100"},
        {"0", FWInteger(1048576), "1"},
        {"", FWInteger(), ""},
        {"5", FWInteger(5242880), "5"},
    };
    for (const auto& c : cases) {
        Type(field, c.typed);
        EXPECT_EQ(Data().m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->GetIOLimit(), c.stored)
            << c.typed;
        EXPECT_EQ(Text(field), c.shown) << c.typed;
    }
    ASSERT_TRUE(Data().SaveChanges());
    EXPECT_EQ(tree_.Read("config/Velsum/Velsum.cf"),
              ProfileText("IOLimit=\"5242880\"\nName=\"Daily\"\nScanInterval=\"1800\"\n"));
}

// The user's locale is read once per process, when the first page is made: here Russian.
class SettingsPagesInRussian : public SettingsPages {
protected:
    // Empty when the locale cannot be built; then LC_ALL falls back to C.UTF-8. language_ is
    // initialised after locale_ and before SetUp runs, so the window is made under the chosen
    // locale.
    const std::string locale_ = TestLocale("ru_RU");
    ScopedEnvironment language_{"LC_ALL", locale_.empty() ? std::string("C.UTF-8") : locale_};
};

TEST_F(SettingsPagesInRussian, TheDayInitialsAreWholeCharactersOfTheLocalesNames) {
    ASSERT_FALSE(locale_.empty()) << "localedef could not build ru_RU";
    // The converter reads the locale once per process, so a page made earlier in the same process
    // leaves the C locale's names and the check cannot be made.
    if (FWStringConverter::Local().GetShortWeekdayNames().front() != "\u0412\u0441") {
        GTEST_SKIP() << "the locale was read before this test began; ctest runs it in a process of its own";
    }
    std::string initials;
    for (size_t i = 1; i <= 7; ++i) {
        initials +=
            wxStringToStd(dynamic_cast<wxStaticText*>(Schedule()->m_timeOfDayControls[i])->GetLabel());
        // A space after each initial shows that each label holds exactly one whole character.
        initials += " ";
    }
    // Sunday first: the first letters of Вс Пн Вт Ср Чт Пт Сб, two bytes each.
    EXPECT_EQ(initials, "\u0412 \u041f \u0412 \u0421 \u0427 \u041f \u0421 ");
}

// ---- the archive page ----

TEST_F(SettingsPages, TheArchivePageShowsTheArchiveWithItsPatternsAndTools) {
    EXPECT_EQ(Text(ArchiveField("Name")), "Docs");
    // The source directory, then the archive directory, both with a trailing separator.
    EXPECT_EQ(Text(ArchiveField("text", 0)), Root() + "home/Docs/");
    EXPECT_EQ(Text(ArchiveField("text", 1)), Root() + "backup/Daily/Docs/");
    EXPECT_EQ(Text(ArchiveField("PurgeCount")), "5");
    EXPECT_EQ(Text(ArchiveField("PurgeDays")), "");
    // The purge count field is 75 device-independent pixels wide.
    EXPECT_EQ(ArchiveField("PurgeCount")->GetSize().GetWidth(), window_->FromDIP(75));
    // Include holds "*", exclude "*.tmp", each followed by the empty "*" row.
    EXPECT_EQ(Column(Grid(0)), (std::vector<std::string>{":*", "*:"}));
    EXPECT_EQ(Column(Grid(1)), (std::vector<std::string>{":*.tmp", "*:"}));
    EXPECT_EQ(Grid(0)->GetColLabelValue(0), "Filter Pattern");

    std::vector<std::string> labels;
    // Empty labels are skipped; the rest come in the order the page holds them.
    for (wxStaticText* label : Children<wxStaticText>(window_->m_archivePanel, "staticText")) {
        if (!label->GetLabel().empty()) {
            labels.push_back(wxStringToStd(label->GetLabel()));
        }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Name", "Source Directory", "Include Filter Patterns",
                                                "Exclude Filter Patterns", "Archive Directory",
                                                "Versions To Keep", "Days To Keep"}));
    // Made before any archive was open, the boxes now show the archive's values.
    const struct {
        const char* name;
        wxCheckBoxState state;
    } boxes[] = {{"Enabled", wxCHK_CHECKED},
                 {"Recursive", wxCHK_CHECKED},
                 {"Smart", wxCHK_CHECKED},
                 {"Zipped", wxCHK_UNCHECKED}};
    for (const auto& box : boxes) {
        wxCheckBox* check = Child<wxCheckBox>(window_->m_archivePanel, box.name);
        ASSERT_NE(check, nullptr) << box.name;
        EXPECT_EQ(check->Get3StateValue(), box.state) << box.name;
    }

    auto* toolbar = wxTestFindChild<wxToolBar>(window_->m_archivePanel);
    ASSERT_NE(toolbar, nullptr);
    // Exactly two tools, save first and undo second.
    ASSERT_EQ(toolbar->GetToolsCount(), 2u);
    EXPECT_EQ(toolbar->GetToolByPos(0)->GetId(), VelsumCommandRuleSave);
    EXPECT_EQ(toolbar->GetToolByPos(1)->GetId(), VelsumCommandRuleUndo);
    // Showing the archive starts no edit.
    EXPECT_FALSE(Data().m_ruleCursor->IsEditing());
    wxTestSaveScreenshot(window_, "settings_pages");
}

TEST_F(SettingsPages, EachPatternListIsOneStretchingColumnOfFixedRows) {
    for (size_t index : {0u, 1u}) {
        wxClassGrid* grid = Grid(index);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetNumberCols(), 1);
        EXPECT_EQ(grid->GetStretchColumn(), 0);
        EXPECT_FALSE(grid->CanDragRowSize(0));
        EXPECT_FALSE(grid->CanDragColSize(0));
        EXPECT_FALSE(grid->CanDragGridSize());
        // Single cells are selected, not whole rows or columns.
        EXPECT_EQ(grid->GetSelectionMode(), wxGrid::wxGridSelectCells);
        EXPECT_EQ(grid->GetCellHighlightColour(), RequiredColour);
        // A row holds the system font's text, and one scroll step moves one row.
        EXPECT_GE(grid->GetDefaultRowSize(), grid->GetCharHeight());
        EXPECT_GE(grid->GetDefaultRowSize(), grid->FromDIP(17));
        EXPECT_EQ(grid->GetScrollLineY(), grid->GetDefaultRowSize());
        EXPECT_EQ(grid->GetColLabelSize(), grid->GetDefaultRowSize());
        int horizontal = 0;
        int vertical = 0;
        grid->GetColLabelAlignment(&horizontal, &vertical);
        EXPECT_EQ(horizontal, wxALIGN_LEFT);
        EXPECT_EQ(vertical, wxALIGN_CENTRE);
        // The column takes the grid's width.
        EXPECT_GE(grid->GetColSize(0) + grid->GetRowLabelSize() + 2, grid->GetClientSize().GetWidth());
        // The pattern area's tooltip is the description of the ArchiveFilter class.
        EXPECT_EQ(grid->GetGridWindow()->GetToolTipText(),
                  wxStringFromStd(ArchiveFilter::ClassInfo->GetDescription()));
    }
}

TEST_F(SettingsPages, EditedPatternsReachTheArchivesRuleFileOnSave) {
    wxClassGrid* include = Grid(0);
    wxClassGrid* exclude = Grid(1);
    // Writing into the empty last row (1) adds "*.doc" as a pattern and a fresh "*" row after it,
    // and starts an edit of the rule.
    include->SetCellValue(1, 0, "*.doc");
    EXPECT_TRUE(Data().m_ruleCursor->IsEditing());
    EXPECT_EQ(Column(include), (std::vector<std::string>{":*", ":*.doc", "*:"}));
    // Clearing a pattern deletes it; Delete deletes the current row.
    exclude->SetCellValue(0, 0, "");
    // With "*.tmp" gone, only the "*" row is left.
    EXPECT_EQ(Column(exclude), (std::vector<std::string>{"*:"}));
    exclude->SetCellValue(0, 0, "cache/*");
    exclude->SetCellValue(1, 0, "*.bak");
    // The cursor on row 0, the "*" pattern, so Delete removes it and "*.doc" moves up.
    include->SetGridCursor(0, 0);
    SendKey(include, WXK_DELETE);
    EXPECT_EQ(Column(include), (std::vector<std::string>{":*.doc", "*:"}));
    EXPECT_EQ(Column(exclude), (std::vector<std::string>{":cache/*", ":*.bak", "*:"}));

    ASSERT_TRUE(Data().SaveChanges());
    // The save ends the edit.
    EXPECT_FALSE(Data().m_ruleCursor->IsEditing());
    EXPECT_EQ(tree_.Read("backup/Daily/Docs/Velsum.rule"),
              RuleText("Docs",
                       "\n[ArchiveRule\\ExcludeFilters\\ArchiveFilter]\n\nValue=\"cache/*\"\n"
                       "\n[ArchiveRule\\ExcludeFilters\\ArchiveFilter]\n\nValue=\"*.bak\"\n"
                       "\n[ArchiveRule\\IncludeFilters\\ArchiveFilter]\n\nValue=\"*.doc\"\n"));
    // The backup copy holds the rule as it was before the save.
    ExpectUntouched("backup/Daily/Docs/Velsum.rule~", RuleText());
    EXPECT_EQ(tree_.List("backup/Daily/Docs"), "Velsum.rule,Velsum.rule~");
    // The entry already held the archive's name, status, directory and time.
    ExpectUntouched("config/Velsum/Velsum.cf", ProfileText());
    ExpectUntouched("config/Velsum/Velsum.ini", PreferencesText());
    EXPECT_TRUE(boxes_.seen.empty());
}

TEST_F(SettingsPages, UndoRestoresThePageAndLeavesEveryFileAsItWas) {
    wxCheckBox* zipped = Child<wxCheckBox>(window_->m_archivePanel, "Zipped");
    const wxCheckBoxState zippedBefore = zipped->Get3StateValue();
    // Renaming moves the default archive directory at once, before any save.
    Type(ArchiveField("Name"), "Papers");
    EXPECT_EQ(Text(ArchiveField("text", 1)), Root() + "backup/Daily/Papers/");
    Grid(0)->SetCellValue(1, 0, "*.doc");
    Grid(1)->SetCellValue(0, 0, "");
    Click(zipped, true);
    ASSERT_TRUE(Data().m_ruleCursor->IsEditing());

    // Undo ends the edit and puts name, directory, box and both lists back as they were.
    Data().UndoChanges();
    wxTestPump(10);
    EXPECT_FALSE(Data().m_ruleCursor->IsEditing());
    EXPECT_EQ(Text(ArchiveField("Name")), "Docs");
    EXPECT_EQ(Text(ArchiveField("text", 1)), Root() + "backup/Daily/Docs/");
    EXPECT_EQ(zipped->Get3StateValue(), zippedBefore);
    EXPECT_EQ(Column(Grid(0)), (std::vector<std::string>{":*", "*:"}));
    EXPECT_EQ(Column(Grid(1)), (std::vector<std::string>{":*.tmp", "*:"}));

    // Nothing was written: no Papers directory, no backup copies, and the config folder holds only
    // its two files.
    ExpectUntouched("backup/Daily/Docs/Velsum.rule", RuleText());
    EXPECT_EQ(tree_.List("backup/Daily/Docs"), "Velsum.rule");
    EXPECT_EQ(tree_.List("backup/Daily"), "Docs");
    ExpectUntouched("config/Velsum/Velsum.cf", ProfileText());
    ExpectUntouched("config/Velsum/Velsum.ini", PreferencesText());
    EXPECT_EQ(tree_.List("config/Velsum"), "Velsum.cf,Velsum.ini");
    EXPECT_TRUE(boxes_.seen.empty());
}

TEST_F(SettingsPages, RenamingMovesADefaultArchiveDirectoryButKeepsAChosenOne) {
    Type(ArchiveField("Name"), "Papers");
    EXPECT_EQ(Text(ArchiveField("text", 1)), Root() + "backup/Daily/Papers/");
    EXPECT_EQ(Data().m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetTargetDirectory(),
              Root() + "backup/Daily/Papers/");

    // A typed directory without a trailing separator is stored with one; from now on the directory
    // no longer follows the name.
    Type(ArchiveField("text", 1), Root() + "backup/Chosen");
    EXPECT_EQ(Data().m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetTargetDirectory(),
              Root() + "backup/Chosen/");
    Type(ArchiveField("Name"), "Letters");
    EXPECT_EQ(Text(ArchiveField("text", 1)), Root() + "backup/Chosen/");

    // Characters a directory name cannot hold become "$".
    Type(ArchiveField("text", 1), "");
    // The "/" in the name turns into "$" in the default directory.
    Type(ArchiveField("Name"), "Tax/2024");
    EXPECT_EQ(Text(ArchiveField("text", 1)), Root() + "backup/Daily/Tax$2024/");

    // An empty directory gets the default at the next change of the name.
    Type(ArchiveField("text", 1), "");
    // An empty archive directory is marked with the required colour.
    EXPECT_EQ(ArchiveField("text", 1)->GetBackgroundColour(), RequiredColour);
    Type(ArchiveField("Name"), "Notes");
    EXPECT_EQ(Text(ArchiveField("text", 1)), Root() + "backup/Daily/Notes/");
    // The edits are discarded; nothing in this test was saved.
    Data().UndoChanges();
}

TEST_F(SettingsPages, ANewArchiveNamedOnThePageIsCreatedWhereItsNameSaysWhenTheBoxIsAnsweredOk) {
    // A second folder under home that no archive backs up yet.
    tree_.MakeDirectory("home/Music");
    tree_.WriteFile("home/Music/song.ogg", "la la");
    // NewArchive leaves the rule cursor inserting; the next two lines mirror what the tree does
    // when it shows the archive.
    ASSERT_TRUE(Data().NewArchive());
    Data().m_archiveEntryChanged = false;
    Data().OpenArchive();
    wxTestPump(10);
    ASSERT_EQ(Data().m_ruleCursor->GetState(), FWCursorState::Insert);
    // A new archive backs up a folder no archive backs up yet (not the home folder, which holds
    // the documents' source) into the default directory for its name.
    EXPECT_EQ(Text(ArchiveField("Name")), "Music");
    EXPECT_EQ(Text(ArchiveField("text", 0)), Root() + "home/Music/");
    EXPECT_EQ(Text(ArchiveField("text", 1)), Root() + "backup/Daily/Music/");
    EXPECT_EQ(Column(Grid(0)), (std::vector<std::string>{":*", "*:"}));
    // A new archive starts with include "*" and no exclude pattern.
    EXPECT_EQ(Column(Grid(1)), (std::vector<std::string>{"*:"}));

    // Renamed to Mail and pointed at home/Docs, which the Docs archive already backs up.
    Type(ArchiveField("Name"), "Mail");
    Type(ArchiveField("text", 0), Root() + "home/Docs");
    Grid(1)->SetCellValue(0, 0, "*.tmp");
    // One OK for the box asking to create the archive directory.
    boxes_.answers = {wxID_OK};
    ASSERT_TRUE(Data().SaveChanges());
    ASSERT_EQ(boxes_.seen.size(), 1u);
    EXPECT_EQ(boxes_.seen[0], "Velsum|" + Root() + "backup/Daily/Mail/ does not exist. Create?");

    const std::string rule = tree_.Read("backup/Daily/Mail/Velsum.rule");
    // The new rule holds only the keys that were set: name, directories and patterns, with no
    // purge count, status or time stamp.
    EXPECT_EQ(rule, "FileVersion=2.0\n\n[ArchiveRule]\n\nName=\"Mail\"\nSourceDirectory=\"" + Root() +
                        "home/Docs/\"\nTargetDirectory=\"" + Root() +
                        "backup/Daily/Mail/\"\n"
                        "\n[ArchiveRule\\ExcludeFilters\\ArchiveFilter]\n\nValue=\"*.tmp\"\n"
                        "\n[ArchiveRule\\IncludeFilters\\ArchiveFilter]\n\nValue=\"*\"\n");
    // There was no earlier rule, so no backup copy is made.
    EXPECT_EQ(tree_.List("backup/Daily/Mail"), "Velsum.rule");
    // The new entry was inserted before the one that was selected.
    EXPECT_EQ(
        tree_.Read("config/Velsum/Velsum.cf"),
        ProfileText("Name=\"Daily\"\nScanInterval=\"1800\"\n",
                    "\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy]\n\n"
                    "Name=\"Mail\"\nTargetDirectory=\"" +
                        Root() + "backup/Daily/Mail/\"\n" + DocsEntry()));
    ExpectUntouched("config/Velsum/Velsum.ini", PreferencesText());
    ExpectUntouched("backup/Daily/Docs/Velsum.rule", RuleText());
}

TEST_F(SettingsPages, ANewArchiveIsNotCreatedWhenTheBoxIsCancelled) {
    ASSERT_TRUE(Data().NewArchive());
    Data().m_archiveEntryChanged = false;
    Data().OpenArchive();
    Type(ArchiveField("Name"), "Mail");
    boxes_.answers = {wxID_CANCEL};
    // The cancelled box makes the save fail and leaves the cursor inserting, with no directory
    // made and the profile unchanged.
    EXPECT_FALSE(Data().SaveChanges());
    EXPECT_EQ(boxes_.seen.size(), 1u);
    EXPECT_EQ(Data().m_ruleCursor->GetState(), FWCursorState::Insert);
    EXPECT_EQ(tree_.List("backup/Daily"), "Docs");
    ExpectUntouched("config/Velsum/Velsum.cf", ProfileText());
    // Undo drops the pending insert.
    Data().UndoChanges();
}

TEST_F(SettingsPages, DirectoryFieldsStoreAbsolutePathsEndingWithTheSeparator) {
    const auto source = [] {
        return std::string(Data().m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetSourceDirectory());
    };
    // The same directory in another spelling is no change.
    Type(ArchiveField("text", 0), Root() + "home/Docs/../Docs");
    // The path is resolved before storing; it equals the stored one, so the rule is not even
    // marked modified.
    EXPECT_EQ(source(), Root() + "home/Docs/");
    EXPECT_FALSE(Data().m_ruleCursor->IsModified());
    // "." is dropped and a separator added; the field then shows the stored form.
    Type(ArchiveField("text", 0), Root() + "home/./Docs/sub");
    EXPECT_EQ(source(), Root() + "home/Docs/sub/");
    EXPECT_EQ(Text(ArchiveField("text", 0)), Root() + "home/Docs/sub/");
    // The archive directory is normalised the same way.
    Type(ArchiveField("text", 1), Root() + "backup/Daily/Docs");
    EXPECT_EQ(Data().m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetTargetDirectory(),
              Root() + "backup/Daily/Docs/");
    Data().UndoChanges();
}

// ---- the free-space note ----

TEST_F(SettingsPages, TheVolumeNoteNamesTheMountPointOfTheArchiveDirectoryWithItsFreeSpace) {
    tree_.MakeDirectory("other/Docs");
    const std::string backupMount = Root() + "backup";
    const std::string otherMount = Root() + "other";
    // backup and other become separate mount points, so the note names the longest mount point
    // holding the directory rather than "/".
    FWFileSetMountSource(std::make_unique<TableMounts>(std::vector<std::string>{backupMount, otherMount}));
    // The archive is shown again, as the tree does when it comes back to it.
    window_->m_volumePath.clear();
    Data().OpenArchive();
    wxTestPump(10);

    const auto expectNote = [this](const std::string& mountPoint) {
        const std::string note = wxStringToStd(VolumeNote());
        // The mount point is quoted with a trailing separator.
        const std::string prefix = "Archive Volume: \"" + mountPoint + "/\" - ";
        ASSERT_EQ(note.rfind(prefix, 0), 0u) << note;
        // " GB free" is 8 characters, so the note must be at least that much longer than the
        // prefix.
        ASSERT_GE(note.size(), prefix.size() + 8);
        EXPECT_EQ(note.substr(note.size() - 8), " GB free") << note;
        wxLongLong freeBytes;
        ASSERT_TRUE(wxGetDiskSpace(wxStringFromStd(mountPoint), nullptr, &freeBytes));
        // The number between prefix and suffix.
        const double shown = std::stod(note.substr(prefix.size(), note.size() - 8 - prefix.size()));
        // Free bytes from wxGetDiskSpace in units of 1024^3; the 0.25 tolerance allows for
        // rounding and for free space changing between the two reads.
        EXPECT_NEAR(shown, freeBytes.ToDouble() / (1024.0 * 1024.0 * 1024.0) + 0.05, 0.25) << note;
        wxStatusBar* statusBar = window_->GetStatusBar();
        wxRect field;
        ASSERT_TRUE(statusBar->GetFieldRect(1, field));
        // The status field is wide enough to show the whole note.
        EXPECT_GE(field.GetWidth(), statusBar->GetTextExtent(VolumeNote()).GetWidth());
    };
    expectNote(backupMount);
    // m_volumePath keeps the directory last looked up.
    EXPECT_EQ(window_->m_volumePath, Root() + "backup/Daily/Docs/");

    // Written to the member: the note follows at once.
    Type(ArchiveField("text", 1), Root() + "other/Docs");
    // The note now names the other mount point.
    expectNote(otherMount);
    // The same path again is not looked at again.
    window_->GetStatusBar()->SetStatusText("kept", 1);
    // Same path as stored: nothing is looked up and the note keeps the planted text.
    window_->UpdateVolumeLabel(Root() + "other/Docs/");
    EXPECT_EQ(VolumeNote(), "kept");
    // A directory that does not exist empties the note.
    Type(ArchiveField("text", 1), Root() + "missing/Docs");
    // No such directory: the note is emptied.
    EXPECT_EQ(VolumeNote(), "");
    // Undo puts the archive directory back, and the note follows it.
    Data().UndoChanges();
    wxTestPump(10);
    expectNote(backupMount);

    // A frame without a status bar keeps no note.
    wxStatusBar* statusBar = window_->GetStatusBar();
    // Without a status bar UpdateVolumeLabel stores nothing, so the path stays the earlier one.
    window_->SetStatusBar(nullptr);
    window_->UpdateVolumeLabel(Root() + "other/Docs/");
    EXPECT_EQ(window_->m_volumePath, Root() + "backup/Daily/Docs/");
    // The status bar is put back so later code and TearDown find it on the frame.
    window_->SetStatusBar(statusBar);
}

}  // namespace
