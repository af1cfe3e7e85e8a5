// The main window on a desktop with a window manager (openbox), driven as a person does with
// XTest keys: the schedule without a tray, brought back from the task bar; New Archive beside the
// archives of the profile; Check For Updates in a build without an update address; the keys of
// Undo and Exit; the window after a cancelled Quick Start; the toolbar at the first size.
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWMember.h"
#include "FWMountTable.h"
#include "FWStringConverter.h"
#include "VelsumCommands.h"
#include "VelsumRestoreTree.h"
#include "VelsumRestoreWizard.h"
#include "gui_main_window_fixture.h"
#include "gui_test_window_manager.h"
#include "wxClassValidator.h"
#include "wxClassWizard.h"
#include "wxProgressTextDialog.h"

namespace {

const std::string kStoppedText =
    "The schedule has stopped: the window came back. Start Schedule starts it again.";
const std::string kScheduleText =
    "The schedule runs while the window is minimised. Bringing it back stops the schedule.";

// While it lives, dialogs show on the screen instead of being answered by the script.
struct RealDialogs {
    wxModalDialogHook& script;
    explicit RealDialogs(wxModalDialogHook& hook) : script(hook) { script.Unregister(); }
    ~RealDialogs() { script.Register(); }
};

class MainWindowDesktop : public MainWindowFixture {
protected:
    // Opens the window on the desktop and waits until the window manager gave it the keyboard.
    void OpenActive() {
        ASSERT_TRUE(manager_.IsRunning());
        Open();
        ASSERT_TRUE(WaitFor([this] { return window_->IsActive() && HasTheKeyboard(); }));
    }

    // One of the window's controls has the keyboard.
    bool HasTheKeyboard() const {
        wxWindow* focus = wxWindow::FindFocus();
        return focus != nullptr && wxGetTopLevelParent(focus) == window_;
    }

    // Ctrl with the key, back once the window took it (whether or not it did anything).
    void PressControl(char key) {
        wxUIActionSimulator keys;
        keys.Char(key, wxMOD_CONTROL);
        ASSERT_TRUE(wxTestInputHandled());
    }

    bool Enabled(int command) const {
        window_->UpdateWindowUI();
        wxMenuItem* item = window_->GetMenuBar()->FindItem(command);
        return item != nullptr && item->IsEnabled();
    }

    const ArchiveRule* CurrentRule() const {
        return Data().m_ruleCursor->HasCurrentObject() ? Data().m_ruleCursor->GetCurrentObject<ArchiveRule>()
                                                       : nullptr;
    }

    // Occurrences of the text in the profile file.
    int ProfileCount(const std::string& text) const {
        const std::string profile = Read(".config/Velsum/Velsum.cf");
        int count = 0;
        for (size_t at = profile.find(text); at != std::string::npos; at = profile.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    // Daily with the archive of the documents folder, in backup/Daily/Documents/; the window open.
    void OpenWithDocumentsArchive() {
        home_.MakeDirectory("backup/Daily/Documents");
        ArchiveRule documents;
        documents.SetName("Documents");
        documents.SetSourceDirectory(home_.Path("Documents/"));
        documents.SetTargetDirectory(home_.Path("backup/Daily/Documents/"));
        documents.SaveRuleFile(false);
        WriteProfile(false);
        home_.WriteFile(".config/Velsum/Velsum.cf",
                        "FileVersion=2.1\n\n[ArchiveProfile]\n\nCheckForUpdates=\"false\"\n\n"
                        "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Daily\"\n\n" +
                            Entry("Daily", "Documents"));
        OpenActive();
        ASSERT_EQ(TreeText(), "Daily(Documents)");
    }

    // The shown text field bound to the member on the page (the archive's by default).
    wxTextCtrl* MemberField(const std::string& member, wxWindow* page = nullptr) const {
        page = page != nullptr ? page : window_->GetArchivePage();
        return wxTestFindChild<wxTextCtrl>(page, [&member](wxTextCtrl* field) {
            const auto* validator = dynamic_cast<const wxFWValidator*>(field->GetValidator());
            return field->IsShownOnScreen() && validator != nullptr && validator->GetMember() != nullptr &&
                   validator->GetMember()->GetName() == member;
        });
    }

    std::string FieldText(const std::string& member) const {
        wxTextCtrl* field = MemberField(member);
        return field != nullptr ? wxStringToStd(field->GetValue()) : "(no field)";
    }

    // Clicks into the member's field, selects its text and types the new one, then Tab, as a
    // person replaces what a field holds.
    void TypeInto(const std::string& member, const std::string& text) {
        wxTextCtrl* field = MemberField(member);
        ASSERT_NE(field, nullptr) << member;
        wxUIActionSimulator input;
        input.MouseMove(field->GetScreenRect().GetPosition() + field->GetSize() / 2);
        input.MouseClick();
        ASSERT_TRUE(WaitFor([field] { return field->HasFocus(); })) << member;
        input.Char('a', wxMOD_CONTROL);
        input.Text(text.c_str());
        input.Char(WXK_TAB);
        ASSERT_TRUE(wxTestInputHandled()) << member;
    }

    wxTestWindowManager manager_;
};

TEST_F(MainWindowDesktop, BroughtBackFromTheTaskbarTheWindowSaysThatTheScheduleHasStopped) {
    WriteProfile(false);
    OpenActive();
    ChooseFromMenu('c', 's');
    ASSERT_TRUE(WaitFor([this] { return window_->IsTrayMode() && window_->IsIconized(); }));
    EXPECT_TRUE(Data().m_schedulerThread.IsRunning());
    EXPECT_TRUE(WaitFor([this] { return Log().find("Rule status check done.\n") != std::string::npos; }));

    ASSERT_TRUE(wxTestActivateFromTaskbar(wxStringToStd(window_->GetTitle())));
    ASSERT_TRUE(WaitFor([this] { return !window_->IsTrayMode(); }));
    EXPECT_TRUE(WaitFor([this] { return !window_->IsIconized() && window_->IsActive(); }));
    EXPECT_FALSE(Data().m_schedulerThread.IsRunning());
    EXPECT_EQ(wxStringToStd(window_->GetStatusBar()->GetStatusText(0)), kStoppedText);
    EXPECT_TRUE(Enabled(VelsumCommandStartTray));
    EXPECT_FALSE(Enabled(VelsumCommandStopTray));
    const std::string log = Log();
    EXPECT_EQ(log.rfind(" stopping\n"), log.size() - std::string(" stopping\n").size()) << log;
    wxTestSaveScreenshot(window_, "schedule_stopped_back_from_taskbar");
    EXPECT_TRUE(boxes_.shown.empty());
}

// A disk of its own: the mount table holds "/" and this mount point.
class OtherDiskMounts : public FWMountSource {
public:
    explicit OtherDiskMounts(const std::string& mountPoint)
        : table_("20 1 8:1 / / rw - ext4 /dev/sda1 rw\n21 20 8:17 / " + mountPoint +
                 " rw - ext4 /dev/sdb1 rw\n") {}
    std::string ReadTable() const override { return table_; }
    bool IsRemovableDevice(unsigned, unsigned) const override { return false; }

private:
    std::string table_;
};

// The archive on another disk, the window at its first width: back from the schedule, the status
// bar's first field shows the whole text of the stopped schedule, and the archive volume's note
// gives way.
TEST_F(MainWindowDesktop, AtTheFirstWidthTheStoppedScheduleTextShowsWholeBesideTheArchiveVolume) {
    const std::string disk = home_.Path("media/Backup_Disk");
    home_.MakeDirectory("media/Backup_Disk/Daily/Docs");
    ArchiveRule docs;
    docs.SetName("Docs");
    docs.SetSourceDirectory(home_.Path("source/"));
    docs.SetTargetDirectory(disk + "/Daily/Docs/");
    docs.SaveRuleFile(false);
    home_.WriteFile(".config/Velsum/Velsum.cf",
                    "FileVersion=2.1\n\n[ArchiveProfile]\n\nCheckForUpdates=\"false\"\n\n"
                    "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Daily\"\n\n"
                    "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy]\n\n"
                    "Name=\"Docs\"\nTargetDirectory=\"" +
                        disk + "/Daily/Docs/\"\n\n");
    home_.WriteFile(".config/Velsum/Velsum.ini",
                    "FileVersion=2.1\n\n[ArchivePreferences]\n\nBackupDirectory=\"" + disk +
                        "/\"\nConfirmSave=\"false\"\nTipIndex=\"-1\"\n");
    FWFileSetMountSource(std::make_unique<OtherDiskMounts>(disk));
    struct SystemMounts {
        ~SystemMounts() { FWFileSetMountSource(nullptr); }
    } systemMounts;
    OpenActive();
    ASSERT_EQ(Selected(), "Docs");
    ChooseFromMenu('c', 's');
    ASSERT_TRUE(WaitFor([this] { return window_->IsTrayMode() && window_->IsIconized(); }));
    ASSERT_TRUE(wxTestActivateFromTaskbar(wxStringToStd(window_->GetTitle())));
    ASSERT_TRUE(WaitFor([this] { return !window_->IsTrayMode() && !window_->IsIconized(); }));

    // The bar laid out again for the frame the window manager gave back.
    wxStatusBar* bar = window_->GetStatusBar();
    wxRect first;
    ASSERT_TRUE(WaitFor([bar, &first] {
        return bar->GetStatusText(0) == kStoppedText && bar->GetFieldRect(0, first) &&
               first.GetWidth() >= bar->GetTextExtent(kStoppedText).GetWidth();
    })) << wxStringToStd(bar->GetStatusText(0));
    const std::string note = wxStringToStd(bar->GetStatusText(1));
    EXPECT_EQ(note.rfind("Archive Volume: \"" + disk + "/\" - ", 0), 0u) << note;
    wxRect second;
    ASSERT_TRUE(bar->GetFieldRect(1, second));
    // Both texts would not fit side by side at this width.
    ASSERT_LT(bar->GetClientSize().GetWidth(),
              bar->GetTextExtent(kStoppedText).GetWidth() + bar->GetTextExtent(note).GetWidth());
    EXPECT_GE(first.GetWidth(), bar->GetTextExtent(kStoppedText).GetWidth());
    EXPECT_LE(second.GetRight(), bar->GetClientSize().GetWidth());
    // The note is cut, and whole in the bar's tip.
    EXPECT_LT(second.GetWidth(), bar->GetTextExtent(note).GetWidth());
    EXPECT_EQ(wxStringToStd(bar->GetToolTipText()), note);
    wxTestSaveScreenshot(window_, "schedule_stopped_beside_another_disk");
    // The tip as the pointer over the note shows it.
    wxUIActionSimulator mouse;
    mouse.MouseMove(bar->ClientToScreen(second.GetPosition() + second.GetSize() / 2));
    EXPECT_TRUE(WaitFor([] {
        wxTestScreenWindow tip;
        return wxTestFindScreenPopup(tip);
    })) << "no tip";
    wxTestSaveScreenArea(window_->GetScreenRect().Inflate(0, bar->GetSize().GetHeight() * 3),
                         "schedule_stopped_beside_another_disk_tip");
}

// Start Minimized: the schedule runs from the first idle moment, with the window hidden into a
// tray where one exists and minimised where none does, saying so. A click where the archive's
// Name field was and keys typed there change nothing, and Ctrl+S saves nothing.
TEST_F(MainWindowDesktop, StartedMinimisedTheScheduleRunsAndNothingCanBeEdited) {
    const struct {
        const char* name;
        bool tray;
    } cases[] = {{"no tray", false}, {"a tray", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile(false, true);
        std::optional<wxTestTrayOwner> tray;
        if (c.tray) {
            tray.emplace(true);
        }
        VelsumData::ResetInstance();
        ASSERT_TRUE(manager_.IsRunning());
        Open();
        ASSERT_TRUE(WaitFor([this] { return Data().m_schedulerThread.IsRunning(); }));
        EXPECT_TRUE(WaitFor([this] { return Log().find("Rule status check done.\n") != std::string::npos; }));
        ASSERT_TRUE(window_->IsTrayMode());
        if (c.tray) {
            EXPECT_FALSE(window_->IsShown());
            EXPECT_TRUE(window_->GetTrayIcon()->IsIconInstalled());
        } else {
            EXPECT_TRUE(WaitFor([this] { return window_->IsIconized(); }));
            // Past the first status refresh and a few ticks of the tray timer.
            EventCount<wxTimerEvent> ticks(window_, wxEVT_TIMER);
            EXPECT_TRUE(WaitFor([&ticks] { return ticks.count >= 3; }));
            EXPECT_TRUE(window_->IsIconized());
            EXPECT_EQ(wxStringToStd(window_->GetStatusBar()->GetStatusText(0)), kScheduleText);
        }
        ASSERT_EQ(Selected(), "Docs");
        auto* name = wxTestFindChild<wxTextCtrl>(
            window_->GetArchivePage(), [](wxTextCtrl* field) { return field->GetName() == "Name"; });
        ASSERT_NE(name, nullptr);
        const std::string rule = Read("backup/Daily/Docs/Velsum.rule");
        wxUIActionSimulator input;
        // A hidden window has no place on the screen: the click goes where the frame would be.
        input.MouseMove(c.tray ? window_->GetRect().GetPosition() + window_->GetSize() / 2
                               : name->GetScreenRect().GetPosition() + name->GetSize() / 2);
        input.MouseClick();
        input.Text("Renamed");
        input.Char(WXK_TAB);
        PressControl('s');
        EXPECT_EQ(wxStringToStd(name->GetValue()), "Docs");
        EXPECT_FALSE(Data().m_ruleCursor->IsEditing());
        EXPECT_EQ(Read("backup/Daily/Docs/Velsum.rule"), rule);
        EXPECT_TRUE(Data().m_schedulerThread.IsRunning());
        EXPECT_TRUE(window_->IsTrayMode());
        EXPECT_TRUE(boxes_.shown.empty());
        // The close stops the schedule.
        window_->Close(true);
        window_ = nullptr;
        wxTestPump(200);
        EXPECT_FALSE(Data().m_schedulerThread.IsRunning());
    }
}

// Daily holds the archive of the documents folder; the home folder also has pictures.
TEST_F(MainWindowDesktop, NewArchiveProposesWhatNoArchiveUsesAndAFolderHasOneArchiveOnly) {
    home_.MakeDirectory("Documents");
    home_.MakeDirectory("Pictures");
    home_.WriteFile("Documents/letter.txt", "dear reader");
    home_.WriteFile("Pictures/cat.jpg", "meow");
    const std::string documentsArchive = home_.Path("backup/Daily/Documents/");
    ASSERT_NO_FATAL_FAILURE(OpenWithDocumentsArchive());

    // The documents folder has its archive: the pictures are proposed.
    ChooseFromMenu('e', 'n');
    ASSERT_TRUE(WaitFor([this] { return Selected() == "Pictures"; })) << TreeText();
    ASSERT_NE(CurrentRule(), nullptr);
    EXPECT_EQ(std::string(CurrentRule()->GetSourceDirectory()), home_.Path("Pictures/"));
    EXPECT_EQ(std::string(CurrentRule()->GetTargetDirectory()), home_.Path("backup/Daily/Pictures/"));
    boxes_.answers.push_back(wxID_OK);
    PressControl('s');
    ASSERT_TRUE(WaitFor([this] { return !Data().m_ruleCursor->IsEditing(); }));
    EXPECT_EQ(boxes_.shown,
              std::vector<std::string>{home_.Path("backup/Daily/Pictures/") + " does not exist. Create?"});
    EXPECT_EQ(ProfileCount("Name=\"Pictures\""), 1);

    // Both folders have their archives: nothing is proposed, the user chooses.
    boxes_.shown.clear();
    ChooseFromMenu('e', 'n');
    ASSERT_TRUE(WaitFor([this] { return TreeText() == "Daily(,Pictures,Documents)"; })) << TreeText();
    ASSERT_NE(CurrentRule(), nullptr);
    EXPECT_EQ(Data().m_ruleCursor->GetState(), FWCursorState::Insert);
    EXPECT_EQ(std::string(CurrentRule()->GetSourceDirectory()), "");
    EXPECT_EQ(std::string(CurrentRule()->GetName()), "");
    EXPECT_EQ(std::string(CurrentRule()->GetTargetDirectory()), "");
    wxTestSaveScreenshot(window_, "new_archive_beside_documents");
    // Apply says what is missing.
    boxes_.answers.push_back(wxID_OK);
    PressControl('s');
    ASSERT_TRUE(WaitFor([this] { return !boxes_.shown.empty(); }));
    EXPECT_EQ(boxes_.shown,
              std::vector<std::string>{"Unable to save changes. The following errors were detected:\n"
                                       "Name must not be empty, Source Directory must not be empty, "
                                       "Archive Directory must not be empty"});
    EXPECT_TRUE(Data().m_ruleCursor->IsEditing());
    boxes_.shown.clear();

    // The same folder chosen again, the folder of the documents' archive is refused, naming its
    // archive; nothing is imported.
    const FWStringConverter& local = FWStringConverter::Local();
    Data().m_ruleCursor->SetCurrentMember("Documents 2", ArchiveRule::ClassInfo->FindMember("Name"), local);
    Data().m_ruleCursor->SetCurrentMember(home_.Path("Documents/"),
                                          ArchiveRule::ClassInfo->FindMember("SourceDirectory"), local);
    Data().m_ruleCursor->SetCurrentMember(documentsArchive,
                                          ArchiveRule::ClassInfo->FindMember("TargetDirectory"), local);
    PressControl('s');
    const std::string refusal = "The archive directory " + documentsArchive +
                                " is already in the profile as the archive 'Documents' of the task 'Daily'.\n"
                                "One archive directory can belong to one archive only.";
    ASSERT_TRUE(WaitFor([this] { return !boxes_.shown.empty(); }));
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{refusal});
    EXPECT_TRUE(Data().m_ruleCursor->IsEditing());
    Data().UndoChanges();
    wxTestPump(200);
    EXPECT_EQ(ProfileCount("TargetDirectory=\"" + documentsArchive + "\""), 1);

    // So is adding the same archive folder as an existing archive.
    boxes_.shown.clear();
    EXPECT_FALSE(Data().AddExistingArchive(documentsArchive + "Velsum.rule"));
    EXPECT_EQ(boxes_.shown,
              std::vector<std::string>{"The archive in " + documentsArchive +
                                       " is already in the profile as the archive "
                                       "'Documents' of the task 'Daily'.\n"
                                       "One archive directory can belong to one archive only."});
    wxTestPump(200);
    EXPECT_EQ(ProfileCount("TargetDirectory=\"" + documentsArchive + "\""), 1);
    EXPECT_EQ(TreeText(), "Daily(Pictures,Documents)");
}

// New Archive's Name and Archive Directory follow the source the user types while they hold what
// was proposed, also after an empty proposal; a name the user typed stays. Daily holds the
// archive of the documents folder; the pictures folder is empty, so nothing is proposed at first.
TEST_F(MainWindowDesktop, NewArchivesNameAndDirectoryFollowTheTypedSourceUntilTheUserNamesIt) {
    home_.MakeDirectory("Documents");
    home_.MakeDirectory("Pictures");
    home_.MakeDirectory("Music");
    home_.WriteFile("Documents/letter.txt", "dear reader");
    ASSERT_NO_FATAL_FAILURE(OpenWithDocumentsArchive());

    // An empty proposal: the typed source names the archive and its directory.
    ChooseFromMenu('e', 'n');
    ASSERT_TRUE(WaitFor([this] { return TreeText() == "Daily(,Documents)"; })) << TreeText();
    ASSERT_EQ(FieldText("SourceDirectory"), "");
    TypeInto("SourceDirectory", home_.Path("Pictures/"));
    EXPECT_EQ(FieldText("SourceDirectory"), home_.Path("Pictures/"));
    EXPECT_EQ(FieldText("Name"), "Pictures");
    EXPECT_EQ(FieldText("TargetDirectory"), home_.Path("backup/Daily/Pictures/"));
    wxTestSaveScreenshot(window_, "new_archive_typed_source");

    // The user names it: the name stays when the source changes again, and the directory with it.
    TypeInto("Name", "Holidays");
    EXPECT_EQ(FieldText("TargetDirectory"), home_.Path("backup/Daily/Holidays/"));
    TypeInto("SourceDirectory", home_.Path("Music/"));
    EXPECT_EQ(FieldText("Name"), "Holidays");
    EXPECT_EQ(FieldText("TargetDirectory"), home_.Path("backup/Daily/Holidays/"));
    PressControl('z');
    ASSERT_TRUE(WaitFor([this] { return TreeText() == "Daily(Documents)"; })) << TreeText();

    // A proposal: music, which now holds something; the pictures typed in its place take over
    // its name and directory, and Apply makes the archive of the pictures.
    home_.WriteFile("Music/song.ogg", "la la");
    ChooseFromMenu('e', 'n');
    ASSERT_TRUE(WaitFor([this] { return FieldText("Name") == "Music"; })) << FieldText("Name");
    TypeInto("SourceDirectory", home_.Path("Pictures/"));
    EXPECT_EQ(FieldText("Name"), "Pictures");
    EXPECT_EQ(FieldText("TargetDirectory"), home_.Path("backup/Daily/Pictures/"));
    boxes_.answers.push_back(wxID_OK);
    PressControl('s');
    ASSERT_TRUE(WaitFor([this] { return !Data().m_ruleCursor->IsEditing(); }));
    EXPECT_EQ(boxes_.shown,
              std::vector<std::string>{home_.Path("backup/Daily/Pictures/") + " does not exist. Create?"});
    ASSERT_NE(CurrentRule(), nullptr);
    EXPECT_EQ(std::string(CurrentRule()->GetName()), "Pictures");
    EXPECT_EQ(std::string(CurrentRule()->GetSourceDirectory()), home_.Path("Pictures/"));
    EXPECT_EQ(ProfileCount("Name=\"Pictures\""), 1);
    EXPECT_EQ(ProfileCount("Name=\"Music\""), 0);
}

// As after Quick Start with the archives on another disk: Daily backs up the whole home folder,
// then only its documents, then its documents through a link. New Archive proposes no folder
// inside the first archive's source, and not the home folder that holds the second's, nor the
// documents folder the third reaches, but the music beside them.
TEST_F(MainWindowDesktop, NewArchiveProposesNoFolderThatHoldsOrLiesInABackedUpSource) {
    home_.MakeDirectory("Documents");
    home_.MakeDirectory("Music");
    home_.WriteFile("Documents/letter.txt", "dear reader");
    home_.WriteFile("Music/song.ogg", "la la");
    home_.MakeLink("Documents", "docs-link");
    const TempTree disk;
    const std::string archive = disk.Path("Daily/First/");
    home_.WriteFile(".config/Velsum/Velsum.ini",
                    "FileVersion=2.1\n\n[ArchivePreferences]\n\nBackupDirectory=\"" + disk.Root() +
                        "\"\nConfirmSave=\"false\"\nTipIndex=\"-1\"\n");
    const struct {
        const char* source;    // of Daily's archive, in the home folder
        const char* proposed;  // by New Archive
    } cases[] = {{"", ""}, {"Documents/", "Music/"}, {"docs-link/", "Music/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        ArchiveRule first;
        first.SetName("First");
        first.SetSourceDirectory(home_.Path(c.source));
        first.SetTargetDirectory(archive);
        disk.MakeDirectory("Daily/First");
        first.SaveRuleFile(false);
        home_.WriteFile(".config/Velsum/Velsum.cf",
                        "FileVersion=2.1\n\n[ArchiveProfile]\n\nCheckForUpdates=\"false\"\n\n"
                        "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Daily\"\n\n"
                        "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy]\n\n"
                        "Name=\"First\"\nTargetDirectory=\"" +
                            archive + "\"\n\n");
        VelsumData::ResetInstance();
        OpenActive();
        ASSERT_EQ(TreeText(), "Daily(First)");
        ChooseFromMenu('e', 'n');
        ASSERT_TRUE(WaitFor([this] { return Data().m_ruleCursor->GetState() == FWCursorState::Insert; }));
        wxTestPump(200);
        const std::string proposed = *c.proposed == '\0' ? "" : home_.Path(c.proposed);
        EXPECT_EQ(FieldText("SourceDirectory"), proposed);
        EXPECT_EQ(FieldText("Name"), *c.proposed == '\0' ? "" : "Music");
        const std::string source = c.source;
        wxTestSaveScreenshot(
            window_, "new_archive_beside_" + (source.empty() ? "home" : source.substr(0, source.size() - 1)));
        Data().UndoChanges();
        window_->Destroy();
        window_ = nullptr;
        wxTestPump(200);
    }
}

// New Task beside a task of the default name proposes a name no task has, in its Name field,
// which has the keyboard with the name selected, after a click on the tool as after the menu's
// keys: what the user types replaces it.
TEST_F(MainWindowDesktop, NewTaskIsNamedAsNoTaskIsAndTypingRenamesIt) {
    WriteProfile(false);
    home_.WriteFile(".config/Velsum/Velsum.cf",
                    "FileVersion=2.1\n\n[ArchiveProfile]\n\nCheckForUpdates=\"false\"\n\n"
                    "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Backup\"\n\n");
    OpenActive();
    ASSERT_EQ(TreeText(), "Backup()");
    const struct {
        const char* way;
        std::function<void()> newTask;
        const char* typed;
        const char* shot;
    } ways[] = {
        {"the tool",
         [this] {
             // New Task is the toolbar's first tool, at its left end.
             wxToolBar* toolbar = window_->GetToolBar();
             const wxPoint tool =
                 toolbar->GetScreenPosition() +
                 wxPoint(toolbar->GetToolBitmapSize().GetWidth(), toolbar->GetSize().GetHeight() / 2);
             wxUIActionSimulator mouse;
             mouse.MouseMove(tool);
             mouse.MouseClick();
         },
         "Weekly", "new_task_by_the_tool"},
        {"the menu", [this] { ChooseFromMenu('e', 't'); }, "Monthly", "new_task_by_the_menu"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        way.newTask();
        ASSERT_TRUE(WaitFor([this] { return Item("Backup 2").IsOk() && Item("Backup").IsOk(); }))
            << TreeText();
        EXPECT_EQ(Selected(), "Backup 2");
        wxTextCtrl* name = MemberField("Name", window_->GetTaskPage());
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(wxStringToStd(name->GetValue()), "Backup 2");
        EXPECT_TRUE(WaitFor([name] { return name->HasFocus(); }));
        EXPECT_EQ(wxStringToStd(name->GetStringSelection()), "Backup 2");
        wxTestSaveScreenshot(window_, way.shot);

        wxUIActionSimulator keys;
        keys.Text(way.typed);
        keys.Char(WXK_TAB);
        ASSERT_TRUE(wxTestInputHandled());
        EXPECT_EQ(wxStringToStd(name->GetValue()), way.typed);
        ASSERT_TRUE(Data().SaveChanges());
        EXPECT_EQ(ProfileCount(std::string("Name=\"") + way.typed + "\""), 1);
        EXPECT_EQ(ProfileCount("Name=\"Backup 2\""), 0);
        EXPECT_TRUE(Item(way.typed).IsOk()) << TreeText();
    }
    // Backup (its name the default, which is not written) and the two new tasks.
    EXPECT_EQ(ProfileCount("[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n"), 3);
    EXPECT_TRUE(boxes_.shown.empty());
}

// Ctrl+Z undoes the edits of a settings page and Escape keeps them; Ctrl+Q asks its close
// question and ends the program on OK.
TEST_F(MainWindowDesktop, CtrlZUndoesEscapeKeepsTheEditsAndCtrlQEnds) {
    WriteProfile(false);
    OpenActive();
    Select("Docs");
    auto* name = wxTestFindChild<wxTextCtrl>(window_->GetArchivePage(),
                                             [](wxTextCtrl* field) { return field->GetName() == "Name"; });
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(wxStringToStd(name->GetValue()), "Docs");
    name->SetFocus();
    name->SetInsertionPointEnd();
    ASSERT_TRUE(WaitFor([name] { return name->HasFocus(); }));
    wxUIActionSimulator keys;
    keys.Char('x');
    ASSERT_TRUE(wxTestInputHandled());
    ASSERT_EQ(wxStringToStd(name->GetValue()), "Docsx");
    ASSERT_TRUE(Data().m_ruleCursor->IsEditing());

    keys.Char(WXK_ESCAPE);
    ASSERT_TRUE(wxTestInputHandled());
    EXPECT_EQ(wxStringToStd(name->GetValue()), "Docsx");
    EXPECT_TRUE(Data().m_ruleCursor->IsEditing());

    PressControl('z');
    EXPECT_TRUE(WaitFor([this] { return !Data().m_ruleCursor->IsEditing(); }));
    EXPECT_EQ(wxStringToStd(name->GetValue()), "Docs");
    EXPECT_TRUE(boxes_.shown.empty());

    const std::string question =
        "Close Velsum?\n\nIf 'Run As Service' is not enabled, no backups will be made once you close the "
        "application.\nChoose 'Command' -> 'Start Schedule' to minimize Velsum to the system tray.";
    PressControl('q');
    ASSERT_TRUE(WaitFor([this] { return !boxes_.shown.empty(); }));
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{question});
    EXPECT_TRUE(window_->IsShown());

    boxes_.shown.clear();
    boxes_.answers.push_back(wxID_OK);
    PressControl('q');
    EXPECT_TRUE(WaitFor([] { return wxTopLevelWindows.empty(); }));
    EXPECT_EQ(boxes_.shown, std::vector<std::string>{question});
    window_ = nullptr;
}

// A first start: Quick Start, cancelled here, leaves no task; the notebook shows no page, and
// what is typed then makes no task either.
TEST_F(MainWindowDesktop, AfterQuickStartIsCancelledNoPageShowsAndTypingMakesNoTask) {
    OpenActive();
    ASSERT_EQ(boxes_.shown, std::vector<std::string>{"Velsum Quick Start Wizard"});
    EXPECT_EQ(TreeText(), "");
    EXPECT_EQ(window_->GetNotebook()->GetPageCount(), 0u);
    EXPECT_FALSE(window_->GetTaskPage()->IsShown());
    wxUIActionSimulator keys;
    keys.Text("Daily");
    keys.Char(WXK_TAB);
    keys.Text("12");
    ASSERT_TRUE(wxTestInputHandled());
    EXPECT_FALSE(Data().m_ruleGroupsCursor->IsEditing());
    EXPECT_FALSE(Data().m_profileCursor->IsEditing());
    EXPECT_TRUE(ArchiveCurrentProfile->GetRuleGroups().empty());
    wxTestSaveScreenshot(window_, "quick_start_cancelled");
}

// A real click (XTest) in the middle of the window.
void ClickOn(wxWindow* window) {
    wxUIActionSimulator mouse;
    mouse.MouseMove(window->GetScreenRect().GetPosition() + window->GetSize() / 2);
    mouse.MouseClick();
}

// Steps through the Restore wizard on the screen from a timer (which also runs inside the
// wizard's and a box's own loops): records the archive it proposes, clicks Next (XTest) up to the
// restore directory page, records that page and clicks Cancel. A page that does not change after
// Next (a box came up), or twenty seconds, and it presses Escape until the wizard is gone.
class RestoreWizardClicker : public wxEvtHandler {
public:
    RestoreWizardClicker() : timer_(this) {
        Bind(wxEVT_TIMER, &RestoreWizardClicker::OnTimer, this);
        timer_.Start(100);
    }
    ~RestoreWizardClicker() override { timer_.Stop(); }

    std::string proposed;
    size_t lastPage = 0;
    bool cancelled = false;
    bool gaveUp = false;

private:
    void OnTimer(wxTimerEvent&) {
        auto* wizard = wxTestFindTopLevel<VelsumRestoreWizard>();
        if (wizard == nullptr || !wizard->IsShownOnScreen() || cancelled) {
            return;
        }
        // Each step waits for the window manager and the page to settle.
        if (++ticks_ % 5 != 0) {
            return;
        }
        const size_t page = wizard->GetCurrentPageIndex();
        gaveUp = gaveUp || ticks_ > 200 || (ticks_ > 5 && page == lastPage);
        lastPage = page;
        if (gaveUp) {
            wxUIActionSimulator().Char(WXK_ESCAPE);
        } else if (page == 0) {
            proposed =
                wxStringToStd(wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel())->GetValue());
            ClickOn(wizard->GetForwardButton());
        } else if (page == 1) {
            wxTestSaveScreenshot(wizard, "restore_with_a_task_selected");
            ClickOn(wizard->GetForwardButton());
        } else {
            cancelled = true;
            ClickOn(wxTestFindChild<wxButton>(
                wizard, [](wxButton* button) { return button->GetId() == wxID_CANCEL; }));
        }
    }

    wxTimer timer_;
    int ticks_ = 0;
};

// A task selected with a click in the tree: Restore (Alt+C, R) proposes the task's first archive,
// and clicks on Next go on with it to the restore directory page without a box.
TEST_F(MainWindowDesktop, RestoreWithATaskSelectedProposesItsFirstArchive) {
    WriteProfile(false);
    OpenActive();
    const wxTreeItemId task = Item("Daily");
    ASSERT_TRUE(task.IsOk());
    wxRect text;
    ASSERT_TRUE(Tree()->GetBoundingRect(task, text, true));
    wxUIActionSimulator mouse;
    mouse.MouseMove(Tree()->ClientToScreen(text.GetPosition() + text.GetSize() / 2));
    mouse.MouseClick();
    ASSERT_TRUE(WaitFor([this] { return Selected() == "Daily"; }));
    ASSERT_FALSE(Data().m_ruleProxiesCursor->HasCurrentObject());

    // The wizard shows on the screen, not through the fixture's box script.
    RealDialogs realDialogs(boxes_);
    RestoreWizardClicker clicker;
    ChooseFromMenu('c', 'r');
    ASSERT_TRUE(WaitFor([] { return wxTestFindTopLevel<VelsumRestoreWizard>() == nullptr; }));
    wxTestPump(200);
    EXPECT_FALSE(clicker.gaveUp);
    EXPECT_TRUE(clicker.cancelled);
    EXPECT_EQ(clicker.proposed, home_.Path("backup/Daily/Docs/"));
    EXPECT_EQ(clicker.lastPage, 2u);
    EXPECT_EQ(wxTestFindTopLevel<VelsumRestoreWizard>(), nullptr);
    EXPECT_TRUE(boxes_.shown.empty());
}

// A first start (no size stored) under a window manager, which tells the toolkit its frame's
// decorations only after the window showed: the whole toolbar still shows, Show Log included.
TEST_F(MainWindowDesktop, AtTheFirstSizeTheWholeToolbarShows) {
    WriteProfile(false);
    std::string preferences = Read(".config/Velsum/Velsum.ini");
    for (const char* line : {"MainFormHeight=\"600\"\n", "MainFormWidth=\"900\"\n"}) {
        preferences.erase(preferences.find(line), std::string(line).size());
    }
    home_.WriteFile(".config/Velsum/Velsum.ini", preferences);
    OpenActive();
    wxToolBar* toolbar = window_->GetToolBar();
    EXPECT_TRUE(WaitFor([toolbar] {
        return toolbar->GetSize().GetWidth() >= toolbar->GetBestSize().GetWidth();
    })) << toolbar->GetSize().GetWidth()
        << " < " << toolbar->GetBestSize().GetWidth();
    EXPECT_LT(window_->GetMinSize().GetWidth(), window_->GetSize().GetWidth());
    // The archive's settings page beside the tree at its first width, once laid out for it: the
    // check box and the label beside it read as two.
    ASSERT_EQ(Selected(), "Docs");
    wxWindow* page = window_->GetArchivePage();
    wxWindow* smart =
        wxTestFindChild<wxWindow>(page, [](wxWindow* w) { return w->GetLabel() == "Smart Backup"; });
    wxWindow* versions =
        wxTestFindChild<wxWindow>(page, [](wxWindow* w) { return w->GetLabel() == "Versions To Keep"; });
    ASSERT_NE(smart, nullptr);
    ASSERT_NE(versions, nullptr);
    EXPECT_TRUE(WaitFor([this, smart, versions] {
        return versions->GetPosition().x - smart->GetRect().GetRight() >= 3 * window_->GetCharWidth();
    })) << versions->GetPosition().x - smart->GetRect().GetRight();
    wxTestSaveScreenshot(window_, "first_size_under_window_manager");
}

// Steps through a wizard of the window on the screen from a timer (which also runs inside the
// wizard's, the progress window's and a box's own loops). A Restore wizard goes with clicks on
// Next through its pages to Finish, the archive's root ticked, and its report box is closed with
// Return once the box has the keyboard. Any other wizard is measured once it kept its place for a
// second, then Escape closes it.
class WizardStepper : public wxEvtHandler {
public:
    // A wizard measured may be pictured under the name.
    explicit WizardStepper(bool restore, std::string picture = std::string())
        : restore_(restore), picture_(std::move(picture)), timer_(this) {
        Bind(wxEVT_TIMER, &WizardStepper::OnTimer, this);
        timer_.Start(100);
    }
    ~WizardStepper() override { timer_.Stop(); }

    bool reportClosed = false;
    bool reportHadTheKeyboard = false;
    wxTestScreenWindow measured;
    bool settled = false;
    bool gaveUp = false;

private:
    void OnTimer(wxTimerEvent&) {
        if (++ticks_ > 300) {
            gaveUp = true;
        }
        auto* wizard = wxTestFindTopLevel<wxClassWizard>();
        if (restore_ && reportClosed) {
            return;
        }
        if (restore_ && wizard != nullptr && wizard->GetCurrentPageIndex() == 4 && finishClicked_) {
            // The report: the newest "Velsum" on the screen that is no wizard.
            wxTestScreenWindow box;
            if (!wxTestFindScreenWindow("Velsum", box) || box.width > 700 || ++boxTicks_ % 5 != 0) {
                return;
            }
            if (box.active || boxTicks_ > 50) {
                reportHadTheKeyboard = box.active;
                reportClosed = true;
                wxUIActionSimulator().Char(WXK_RETURN);
            }
            return;
        }
        if (wizard == nullptr || !wizard->IsShownOnScreen() || ticks_ % 5 != 0) {
            return;
        }
        if (gaveUp) {
            wxUIActionSimulator().Char(WXK_ESCAPE);
            return;
        }
        if (!restore_) {
            wxTestScreenWindow now;
            if (!wxTestFindScreenWindow(wxStringToStd(wizard->GetTitle()), now)) {
                return;
            }
            const bool same = now.x == measured.x && now.y == measured.y && now.width == measured.width &&
                              now.height == measured.height;
            measured = now;
            if (same && !settled) {
                settled = true;
                if (!picture_.empty()) {
                    wxTestSaveScreenArea(wxRect(0, 0, now.screenWidth, now.screenHeight), picture_);
                }
                wxUIActionSimulator().Char(WXK_ESCAPE);
            }
            return;
        }
        auto* restoreWizard = dynamic_cast<VelsumRestoreWizard*>(wizard);
        if (restoreWizard == nullptr) {
            return;
        }
        if (restoreWizard->GetCurrentPageIndex() == 3 && restoreWizard->GetSelectedFiles() == 0) {
            restoreWizard->ToggleItem(restoreWizard->GetTree()->GetRootItem());
            return;
        }
        finishClicked_ = restoreWizard->GetCurrentPageIndex() == 4;
        ClickOn(restoreWizard->GetForwardButton());
    }

    bool restore_;
    std::string picture_;
    bool finishClicked_ = false;
    wxTimer timer_;
    int ticks_ = 0;
    int boxTicks_ = 0;
};

// After a restore into a new folder, its report closed with Return: the window has the keyboard
// again, and the Restore and Preferences wizards open centred on it as before. Each time, as the
// keyboard came back only now and then: rounds in pairs, the second restore in the window of the
// first, each pair a test of its own.
class MainWindowDesktopRestores : public MainWindowDesktop {
protected:
    // Two rounds from the first; round 0 pictures its wizards.
    void ExpectTheKeyboardAndCentredWizardsAfterRestores(int firstRound) {
        WriteProfile(false);
        home_.WriteFile("source/report.txt", "the quarterly report");
        OpenActive();
        ASSERT_EQ(Selected(), "Docs");
        const std::string title = wxStringToStd(window_->GetTitle());
        wxTestScreenWindow main;
        ASSERT_TRUE(wxTestFindScreenWindow(title, main)) << title;
        ChooseFromMenu('c', 'o');
        ASSERT_TRUE(WaitFor([this] {
            return Log().find("(Docs) rule execution successful") != std::string::npos;
        })) << Log();
        ASSERT_TRUE(WaitFor([] { return wxTestFindTopLevel<wxProgressTextDialog>() == nullptr; }));
        ASSERT_TRUE(WaitFor([this] { return window_->IsActive(); }));

        RealDialogs realDialogs(boxes_);
        // Within two pixels: the decorations of the two frames differ by a few.
        constexpr int kCentreTolerance = 2;
        const auto expectCentred = [this, &title](const char* menu, char item, const std::string& picture) {
            SCOPED_TRACE(menu);
            // The window where it is now: on a busy machine the manager may have placed it again
            // after the first look.
            wxTestScreenWindow main;
            ASSERT_TRUE(wxTestFindScreenWindow(title, main)) << title;
            WizardStepper stepper(false, picture);
            ChooseFromMenu(static_cast<char>(std::tolower(menu[0])), item);
            ASSERT_TRUE(WaitFor([] { return wxTestFindTopLevel<wxClassWizard>() == nullptr; }));
            EXPECT_TRUE(stepper.settled);
            const wxTestScreenWindow& wizard = stepper.measured;
            EXPECT_LE(std::abs(2 * wizard.x + wizard.width - (2 * main.x + main.width)), 2 * kCentreTolerance)
                << "at " << wizard.x << "," << wizard.y << " over " << main.x << "," << main.y;
            EXPECT_LE(std::abs(2 * wizard.y + wizard.height - (2 * main.y + main.height)),
                      2 * kCentreTolerance)
                << "at " << wizard.x << "," << wizard.y << " over " << main.x << "," << main.y;
        };
        constexpr int kRestoresInAWindow = 2;
        for (int restore = firstRound; restore < firstRound + kRestoresInAWindow; ++restore) {
            SCOPED_TRACE(restore);
            std::filesystem::remove_all(home_.Path("Restore"));
            {
                WizardStepper stepper(true);
                ChooseFromMenu('c', 'r');
                ASSERT_TRUE(WaitFor([] { return wxTestFindTopLevel<wxClassWizard>() == nullptr; }));
                EXPECT_FALSE(stepper.gaveUp);
                ASSERT_TRUE(stepper.reportClosed);
                EXPECT_TRUE(stepper.reportHadTheKeyboard);
            }
            EXPECT_EQ(Read("Restore/report.txt"), "the quarterly report");
            wxTestScreenWindow window;
            ASSERT_TRUE(WaitFor([&window, &main, &title] {
                return wxTestFindScreenWindow(title, window) && window.id == main.id && window.active;
            })) << "the active window is not the main window";
            expectCentred("Command", 'r', restore == 0 ? "restore_wizard_after_a_restore" : "");
            expectCentred("File", 'p', restore == 0 ? "preferences_wizard_after_a_restore" : "");
        }
    }
};

TEST_F(MainWindowDesktopRestores, AfterARestoreTheWindowHasTheKeyboardAndWizardsOpenCentred) {
    ExpectTheKeyboardAndCentredWizardsAfterRestores(0);
}

TEST_F(MainWindowDesktopRestores,
       AfterTheThirdAndFourthRestoresTheWindowHasTheKeyboardAndWizardsOpenCentred) {
    ExpectTheKeyboardAndCentredWizardsAfterRestores(2);
}

TEST_F(MainWindowDesktopRestores, AfterTheFifthAndSixthRestoresTheWindowHasTheKeyboardAndWizardsOpenCentred) {
    ExpectTheKeyboardAndCentredWizardsAfterRestores(4);
}

// The tree has the keyboard (a real click on the archive) when Restore is chosen (Alt+C, R): after
// the restore, its report closed with Return, the keyboard is back on the tree, where a real Down
// selects the next archive.
TEST_F(MainWindowDesktop, AfterARestoreTheKeyboardIsBackOnTheTree) {
    WriteProfile(false);
    home_.WriteFile("source/report.txt", "the quarterly report");
    OpenActive();
    ASSERT_EQ(Selected(), "Docs");
    ChooseFromMenu('c', 'o');
    ASSERT_TRUE(WaitFor([this] {
        return Log().find("(Docs) rule execution successful") != std::string::npos;
    })) << Log();
    ASSERT_TRUE(WaitFor([] { return wxTestFindTopLevel<wxProgressTextDialog>() == nullptr; }));
    ASSERT_TRUE(WaitFor([this] { return window_->IsActive(); }));
    wxRect text;
    ASSERT_TRUE(Tree()->GetBoundingRect(Item("Docs"), text, true));
    wxUIActionSimulator input;
    input.MouseMove(Tree()->ClientToScreen(text.GetPosition() + text.GetSize() / 2));
    input.MouseClick();
    ASSERT_TRUE(WaitFor([this] { return wxWindow::FindFocus() == Tree() && Selected() == "Docs"; }));

    RealDialogs realDialogs(boxes_);
    {
        WizardStepper stepper(true);
        ChooseFromMenu('c', 'r');
        ASSERT_TRUE(WaitFor([] { return wxTestFindTopLevel<wxClassWizard>() == nullptr; }));
        EXPECT_FALSE(stepper.gaveUp);
        ASSERT_TRUE(stepper.reportClosed);
    }
    EXPECT_EQ(Read("Restore/report.txt"), "the quarterly report");
    EXPECT_TRUE(WaitFor([this] { return window_->IsActive() && wxWindow::FindFocus() == Tree(); }))
        << (wxWindow::FindFocus() != nullptr
                ? wxStringToStd(wxWindow::FindFocus()->GetClassInfo()->GetClassName())
                : std::string("no control"));
    input.Char(WXK_DOWN);
    EXPECT_TRUE(WaitFor([this] { return Selected() == "Photos"; })) << Selected();
    wxTestSaveScreenshot(window_, "keyboard_after_a_restore");
}

// Inside a wizard's own loop, from a timer: once the wizard is the active window for half a
// second, notes whether Next has the keyboard and presses Space as a person does, notes the page
// then, and closes the wizard with Escape. A box before the wizard is answered with Return.
class FirstPageSpace : public wxEvtHandler {
public:
    FirstPageSpace() : timer_(this) {
        Bind(wxEVT_TIMER, &FirstPageSpace::OnTimer, this);
        timer_.Start(100);
    }
    ~FirstPageSpace() override { timer_.Stop(); }

    bool nextHadTheKeyboard = false;
    // The class of the window that had the keyboard.
    std::string keyboard;
    size_t pageAfterSpace = 0;
    bool pressed = false;

private:
    void OnTimer(wxTimerEvent&) {
        ++ticks_;
        auto* wizard = wxTestFindTopLevel<wxClassWizard>();
        if (wizard == nullptr) {
            // Quick Start first asks whether to start over: OK, once the box has the keyboard.
            wxTestScreenWindow box;
            if (ticks_ % 5 == 0 && wxTestFindScreenWindow("Velsum", box) && box.width < 700 && box.active) {
                wxUIActionSimulator().Char(WXK_RETURN);
            }
            return;
        }
        if (!wizard->IsShownOnScreen()) {
            return;
        }
        if (ticks_ % 20 == 0 && ticks_ > 100) {
            wxUIActionSimulator().Char(WXK_ESCAPE);
        }
        if (pressed) {
            if (ticks_ == pressedAt_ + 5) {
                pageAfterSpace = wizard->GetCurrentPageIndex();
                wxUIActionSimulator().Char(WXK_ESCAPE);
            }
            return;
        }
        wxTestScreenWindow screen;
        if (!wxTestFindScreenWindow(wxStringToStd(wizard->GetTitle()), screen) || !screen.active) {
            activeTicks_ = 0;
            return;
        }
        if (++activeTicks_ < 5) {
            return;
        }
        wxWindow* focus = wxWindow::FindFocus();
        keyboard = focus != nullptr ? wxStringToStd(focus->GetClassInfo()->GetClassName()) : "none";
        nextHadTheKeyboard = focus == wizard->GetForwardButton();
        pressed = true;
        pressedAt_ = ticks_;
        wxUIActionSimulator().Char(' ');
    }

    wxTimer timer_;
    int ticks_ = 0;
    int activeTicks_ = 0;
    int pressedAt_ = 0;
};

// Each wizard opens on its start page with the keyboard on Next (the page has no control), so
// Space goes on to the second page as Enter does.
TEST_F(MainWindowDesktop, AWizardOpensWithTheKeyboardOnNextWhereSpaceGoesOn) {
    WriteProfile(false);
    OpenActive();
    ASSERT_EQ(Selected(), "Docs");
    RealDialogs realDialogs(boxes_);
    const struct {
        const char* name;
        char menu;
        char item;
    } cases[] = {{"Quick Start", 'f', 'q'}, {"Restore", 'c', 'r'}, {"Preferences", 'f', 'p'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirstPageSpace space;
        ChooseFromMenu(c.menu, c.item);
        ASSERT_TRUE(WaitFor([&space] { return space.pressed; }));
        ASSERT_TRUE(WaitFor([] { return wxTestFindTopLevel<wxClassWizard>() == nullptr; }));
        EXPECT_TRUE(space.nextHadTheKeyboard) << space.keyboard;
        EXPECT_EQ(space.pageAfterSpace, 1u);
        // The next wizard from the window's menu, once the window has the keyboard back.
        ASSERT_TRUE(WaitFor([this] { return window_->IsActive(); }));
    }
}

TEST_F(MainWindowDesktop, WithoutAnUpdateAddressCheckForUpdatesSaysSo) {
    WriteProfile(false);
    OpenActive();
    ChooseFromMenu('h', 'c');
    ASSERT_TRUE(WaitFor([this] { return !boxes_.shown.empty(); }));
    EXPECT_EQ(boxes_.shown,
              std::vector<std::string>{"No update address is set in this build of Velsum, so it "
                                       "cannot check for updates."});
}

}  // namespace
