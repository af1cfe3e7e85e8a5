// Quick Start: a first backup set up in a fresh HOME and run, the pages it shows, the first
// directory page naming the archive and choosing its directory, and Quick Start over an earlier
// profile (cancelled at the warning, cancelled inside, finished).
#include <wx/button.h>
#include <wx/html/htmlwin.h>

#include <string>
#include <vector>

#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWMountTable.h"
#include "VelsumCommands.h"
#include "ui_velsum_wizard_fixture.h"
#include "wxFWString.h"

namespace wizard_test {
namespace {

// Exact text of the warning shown before Quick Start replaces an existing profile; tests compare
// the view's first box with it. With no answer queued the box is taken as Cancel and no wizard is
// shown.
const char* const QuickStartWarning =
    "Running the Quick Start Wizard will remove all backup tasks and settings,\nbut will not delete any "
    "backup "
    "archive directories already created.\n\nAre you sure you want to proceed?";
// Text of the wxWidgets message box, caught by the hook rather than the view, that keeps a page
// whose required field was left empty.
const char* const IncompleteText = "The data you entered is incomplete";
// Labels of the forward button, with the mnemonic ampersand; the label tells whether the current
// page leads on ("&Next >") or ends the wizard ("&Finish").
const char* const NextLabel = "&Next >";
const char* const FinishLabel = "&Finish";

// A machine with one disk: the root file system is its only drive, so backups are proposed in
// the home folder.
class OneDiskMounts {
public:
    // Installs the one-line table as the file layer's mount source for as long as this object
    // lives; each test declares it before building the controller, so the wizard's proposals read
    // it from the start.
    OneDiskMounts() { FWFileSetMountSource(std::make_unique<Table>()); }
    // Removes the table again so that later tests do not inherit a one-disk machine.
    ~OneDiskMounts() { FWFileSetMountSource(nullptr); }

private:
    struct Table : FWMountSource {
        // One mount in mountinfo form: mount 20 under parent 1, device 8:1, root "/" mounted on
        // "/", read-write, ext4 from /dev/sda1.
        std::string ReadTable() const override { return "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"; }
        // No device counts as removable, whatever its major and minor numbers, so the root file
        // system is the only drive there is.
        bool IsRemovableDevice(unsigned, unsigned) const override { return false; }
    };
};

// The view's script runs inside RunWizard(true) and drives the pages; view.answers queues the
// replies to the view's boxes in order, and a box with no answer left counts as Cancel.
class QuickStart : public WizardTest {
protected:
    // A profile saved by an earlier run: the task "Old" with the archive "Docs" in backup/Docs/.
    void SaveEarlierProfile() {
        // The source must exist so that saving asks only about the archive directory, answered by
        // the single Ok below.
        tree.MakeDirectory("home/Docs");
        VelsumData& earlier = Controller();
        ASSERT_TRUE(earlier.NewTask());
        // Renamed so that tests can tell the earlier task from the "Backup" task Quick Start
        // makes.
        earlier.m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->SetName("Old");
        ASSERT_TRUE(earlier.NewArchive());
        earlier.OpenArchive();
        auto* rule = earlier.m_ruleCursor->GetCurrentObject<ArchiveRule>();
        rule->SetName("Docs");
        rule->SetSourceDirectory(tree.Path("home/Docs/"));
        rule->SetTargetDirectory(tree.Path("backup/Docs/"));
        // Queued before SaveChanges because saving asks whether to create backup/Docs/; without it
        // the save is refused.
        view.answers.push_back(VelsumAnswer::Ok);  // create the archive directory
        ASSERT_TRUE(earlier.SaveChanges()) << view.Texts();
        // The rule file in the archive directory shows that the directory was made and the archive
        // written.
        ASSERT_TRUE(tree.Exists("backup/Docs/Velsum.rule"));
        // Drops this controller so each test builds its own over the saved files, and clears the
        // boxes so a test's box counts start at zero.
        data.reset();
        view.boxes.clear();
    }

    wxTextCtrl* Field(wxWindow* page, const std::string& member) {
        return MemberControl<wxTextCtrl>(page, member);
    }

    // From the start page to the first directory page, with backup/ as the backup device.
    void GoToFirstDirectory(VelsumWizard& wizard) {
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetBackupDevicePage());
        // The backup device chosen here decides the first directory page's default archive
        // directory, backup/Backup/<archive name>/, as the naming cases show.
        Type(Field(wizard.GetBackupDevicePage(), "BackupDirectory"), tree.Path("backup/"));
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetFirstDirectoryPage());
    }

    // On to the finish page with home/<source>/ as the first directory; its archive directory is
    // created when asked.
    void GoToFinish(VelsumWizard& wizard, const std::string& source) {
        GoToFirstDirectory(wizard);
        Type(Field(wizard.GetFirstDirectoryPage(), "SourceDirectory"), tree.Path("home/" + source + "/"));
        // Answers the "does not exist. Create?" box asked for the archive directory when the first
        // directory page is left.
        view.answers.push_back(VelsumAnswer::Ok);
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetPages().back()) << view.Texts();
    }

    // From the start page over the backup device's to the first directory page, which it gives;
    // null when the wizard did not get there.
    static wxWindow* GoToFirstDirectoryPage(VelsumWizard& wizard) {
        Next(wizard);
        Next(wizard);
        wxWindow* page = wizard.GetFirstDirectoryPage();
        EXPECT_EQ(CurrentPage(wizard), page);
        // Gives null instead of a page the wizard is not on, so callers can stop with ASSERT_NE;
        // the mismatch has already been recorded by the EXPECT above.
        return CurrentPage(wizard) == page ? page : nullptr;
    }

    // The controller built anew over the saved files, as at the next start: its one archive
    // entry, which must be the only one of the only task "Backup"; null otherwise.
    const ArchiveRuleProxy* OnlyEntryAfterRestart() {
        // Destroys the controller and builds a new one, which reads the profile and preferences
        // files as the next start of the program would.
        data.reset();
        Controller();
        EXPECT_EQ(TaskNames(), std::vector<std::string>{"Backup"});
        // Returns before front() when the task count is wrong; the EXPECT on the names has
        // recorded why.
        if (Profile()->GetRuleGroups().size() != 1) {
            return nullptr;
        }
        const auto& entries = Profile()->GetRuleGroups().front()->GetRuleProxies();
        EXPECT_EQ(entries.size(), 1u);
        return entries.size() == 1 ? entries.front().get() : nullptr;
    }

    ArchiveProfile* Profile() { return data->m_profileCursor->GetCurrentObject<ArchiveProfile>(); }
    // Names of the profile's tasks in their order, compared with {"Old"} or {"Backup"}.
    std::vector<std::string> TaskNames() {
        std::vector<std::string> names;
        for (const auto& task : Profile()->GetRuleGroups()) {
            names.push_back(task->GetName());
        }
        return names;
    }
};

TEST_F(QuickStart, AFreshHomeGetsItsSettingsAndTheFirstRunLeavesVersions) {
    tree.MakeDirectory("home/Documents");
    tree.WriteFile("home/Documents/a.txt", "alpha");
    tree.WriteFile("home/Documents/b.txt", "beta");
    VelsumData& controller = Controller();
    // A fresh HOME has no saved profile, so the controller starts in first-run state and no
    // warning precedes the wizard.
    ASSERT_TRUE(controller.m_firstRun);
    view.script = [&](VelsumWizard& wizard) {
        EXPECT_EQ(wizard.GetTitle(), "Velsum Quick Start Wizard");
        GoToFinish(wizard, "Documents");
        // On the finish page the box for running the first backup is ticked unless the test
        // unticks it.
        EXPECT_TRUE(wizard.GetRunFirstBackupBox()->GetValue());
        EXPECT_EQ(wizard.GetForwardButton()->GetLabel(), FinishLabel);
        wxTestSaveScreenshot(&wizard, "quickstart_finish");
        Next(wizard);
    };
    controller.RunWizard(true);
    ASSERT_EQ(view.wizardsShown, 1);
    const std::string archive = tree.Path("backup/Backup/Documents/");
    // Texts joins each box's text followed by "|": exactly one question, for the archive
    // directory, since home/Documents already exists.
    EXPECT_EQ(view.Texts(), archive + " does not exist. Create?|");
    EXPECT_TRUE(hook.boxes.empty());
    EXPECT_TRUE(tree.Exists("backup/Backup/Documents/Velsum.rule"));

    // Run Once reaches the main window after the wizard has closed.
    wxTestPump(50);
    // Pumping events lets the Run Once command posted at Finish reach the main window; the test
    // then runs it itself through the controller.
    EXPECT_EQ(frame->commands, std::vector<int>{VelsumCommandRunOnce});
    ASSERT_TRUE(controller.RunOnce());
    const auto* entry = controller.m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
    // Unknown stands in for a null status, so a status that was never set fails the comparison.
    EXPECT_EQ(entry->GetStatus().ValueOr(ArchiveRuleStatus::Unknown), ArchiveRuleStatus::Success);
    const std::string versions = tree.List("backup/Backup/Documents");
    // Each file is stored under its name followed by an underscore and more, so a substring is
    // searched.
    for (const char* name : {"a.txt_", "b.txt_"}) {
        EXPECT_NE(versions.find(name), std::string::npos) << versions;
    }

    // What the next start of the program reads.
    const ArchiveRuleProxy* saved = OnlyEntryAfterRestart();
    // The archive's name comes from the source directory's last part and its directory from
    // backup/ plus "Backup/Documents/".
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(std::string(saved->GetName()), "Documents");
    EXPECT_EQ(std::string(saved->GetTargetDirectory()), archive);
    VelsumData& reloaded = *data;
    EXPECT_FALSE(reloaded.m_firstRun);
    EXPECT_EQ(std::string(
                  reloaded.m_preferencesCursor->GetCurrentObject<ArchivePreferences>()->GetBackupDirectory()),
              tree.Path("backup/"));
    reloaded.OpenArchive();
    ASSERT_TRUE(reloaded.m_ruleCursor->HasCurrentObject());
    EXPECT_EQ(std::string(reloaded.m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetSourceDirectory()),
              tree.Path("home/Documents/"));
}

TEST_F(QuickStart, AllItsDefaultsOnAMachineWithOneDiskGiveASavedTaskAndAFirstBackup) {
    const OneDiskMounts oneDisk;
    tree.WriteFile("home/notes.txt", "in the home folder");
    const std::string home = tree.Path("home/");
    VelsumData& controller = Controller();
    ASSERT_TRUE(controller.m_firstRun);
    view.script = [&](VelsumWizard& wizard) {
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetBackupDevicePage());
        // With one disk and no removable drive, the proposed backup device is the home folder
        // itself.
        EXPECT_EQ(Text(Field(wizard.GetBackupDevicePage(), "BackupDirectory")), home);
        Next(wizard);
        wxWindow* page = wizard.GetFirstDirectoryPage();
        ASSERT_EQ(CurrentPage(wizard), page);
        // The home folder would hold the archive: the proposed source is the documents folder.
        EXPECT_EQ(Text(Field(page, "SourceDirectory")), home + "Documents/");
        EXPECT_EQ(Text(Field(page, "TargetDirectory")), home + "Backup/Documents/");
        wxTestSaveScreenshot(&wizard, "quickstart_one_disk");
        // Two answers, since neither home/Documents/ nor home/Backup/Documents/ exists; the
        // source's question comes first, as the texts below show.
        view.answers = {VelsumAnswer::Ok, VelsumAnswer::Ok};
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetPages().back()) << view.Texts();
        Next(wizard);
    };
    controller.RunWizard(true);
    EXPECT_EQ(view.Texts(), home + "Documents/ does not exist. Create?|" + home +
                                "Backup/Documents/ does not exist. Create?|");
    EXPECT_TRUE(hook.boxes.empty());
    EXPECT_TRUE(tree.Exists("home/Backup/Documents/Velsum.rule"));
    // Written after the wizard made the folder, so the first run has a file to take a version of.
    tree.WriteFile("home/Documents/letter.txt", "dear reader");

    wxTestPump(50);
    EXPECT_EQ(frame->commands, std::vector<int>{VelsumCommandRunOnce});
    ASSERT_TRUE(controller.RunOnce());
    const auto* entry = controller.m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
    EXPECT_EQ(entry->GetStatus().ValueOr(ArchiveRuleStatus::Unknown), ArchiveRuleStatus::Success);
    EXPECT_NE(tree.List("home/Backup/Documents").find("letter.txt_"), std::string::npos);
    const ArchiveRuleProxy* saved = OnlyEntryAfterRestart();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(std::string(saved->GetName()), "Documents");
}

// A home without a documents folder: the proposal is a folder that holds the user's files, not
// a folder to make; an empty one is passed over.
TEST_F(QuickStart, WithoutADocumentsFolderOnOneDiskAFolderHoldingTheUsersFilesIsProposed) {
    // home/Empty holds nothing and is passed over; home/Projects holds plan.txt and becomes the
    // proposed source.
    const OneDiskMounts oneDisk;
    tree.MakeDirectory("home/Empty");
    tree.MakeDirectory("home/Projects");
    tree.WriteFile("home/Projects/plan.txt", "the plan");
    const std::string home = tree.Path("home/");
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        wxWindow* page = GoToFirstDirectoryPage(wizard);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Text(Field(page, "SourceDirectory")), home + "Projects/");
        EXPECT_EQ(Text(Field(page, "TargetDirectory")), home + "Backup/Projects/");
        wxTestSaveScreenshot(&wizard, "quickstart_without_documents");
        // One answer only: the source exists and only home/Backup/Projects/ must be made.
        view.answers = {VelsumAnswer::Ok};
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetPages().back()) << view.Texts();
        Next(wizard);
    };
    controller.RunWizard(true);
    // Only the archive's folder is made: the source exists.
    EXPECT_EQ(view.Texts(), home + "Backup/Projects/ does not exist. Create?|");
    EXPECT_FALSE(tree.Exists("home/Documents"));
    wxTestPump(50);
    ASSERT_TRUE(controller.RunOnce());
    const auto* entry = controller.m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
    EXPECT_EQ(entry->GetStatus().ValueOr(ArchiveRuleStatus::Unknown), ArchiveRuleStatus::Success);
    const std::string versions = tree.List("home/Backup/Projects");
    EXPECT_NE(versions.find("plan.txt_"), std::string::npos) << versions;
}

TEST_F(QuickStart, ASourceThatWouldHoldTheArchiveIsRefusedOnItsPageAndNothingIsMade) {
    // Choosing the home folder as source puts the default archive directory, home/Backup/home/,
    // inside the source tree.
    const OneDiskMounts oneDisk;
    const std::string home = tree.Path("home/");
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        wxWindow* page = GoToFirstDirectoryPage(wizard);
        ASSERT_NE(page, nullptr);
        Type(Field(page, "SourceDirectory"), home);
        EXPECT_EQ(Text(Field(page, "TargetDirectory")), home + "Backup/home/");
        Next(wizard);
        EXPECT_EQ(CurrentPage(wizard), page);
        ASSERT_EQ(view.boxes.size(), 1u);
        EXPECT_EQ(view.boxes[0].box, VelsumBox::Error);
        // rfind from position 0 equals 0 only when the text begins with the heading, so this
        // checks a prefix.
        EXPECT_EQ(view.boxes[0].text.rfind(
                      "Archive settings are invalid. The following errors were detected:\n", 0),
                  0u)
            << view.boxes[0].text;
        EXPECT_NE(view.boxes[0].text.find("archive directory is part of source directory tree"),
                  std::string::npos)
            << view.boxes[0].text;
        EXPECT_FALSE(tree.Exists("home/Backup"));
    };
    controller.RunWizard(true);
    // No backup copy of the profile means nothing was saved while the wizard ran.
    EXPECT_FALSE(tree.Exists("home/.config/Velsum/Velsum.cf~"));
    EXPECT_FALSE(tree.Exists("home/Backup"));
}

TEST_F(QuickStart, TheMailPageFollowsItsBoxAndNoPreferencesPageShows) {
    VelsumData& controller = Controller();
    // Unticked, Next on the first directory page leads straight to the finish page; ticked, it
    // leads to the mail page.
    for (const bool mail : {false, true}) {
        SCOPED_TRACE(mail);
        view.script = [&](VelsumWizard& wizard) {
            EXPECT_EQ(wizard.GetMode(), VelsumWizardQuickStart);
            EXPECT_EQ(wizard.GetBackupOptionsPage(), nullptr);
            EXPECT_EQ(wizard.GetInterfacePage(), nullptr);
            EXPECT_EQ(wizard.GetPages(),
                      (std::vector<wxWindow*>{wizard.GetPages().front(), wizard.GetBackupDevicePage(),
                                              wizard.GetFirstDirectoryPage(), wizard.GetMailPage(),
                                              wizard.GetPages().back()}));
            EXPECT_FALSE(wizard.GetMailBox()->GetValue());
            GoToFirstDirectory(wizard);
            Tick(wizard.GetMailBox(), mail);
            // The first directory page is never the last page, so the button reads Next whichever
            // way the mail box is ticked.
            EXPECT_EQ(wizard.GetForwardButton()->GetLabel(), NextLabel);
            view.answers.push_back(VelsumAnswer::Ok);
            Next(wizard);
            EXPECT_EQ(CurrentPage(wizard), mail ? wizard.GetMailPage() : wizard.GetPages().back());
            if (mail) {
                wxTestSaveScreenshot(&wizard, "quickstart_mail");
            }
        };
        controller.RunWizard(true);
        // The count of shown wizards is kept across both runs on the same view: 1 after the
        // unticked run, then 2 after the ticked one.
        EXPECT_EQ(view.wizardsShown, mail ? 2 : 1);
    }
}

// Under a window manager, on the first page: Tab (real keys) from Next reaches only the buttons,
// never the introduction's text.
TEST_F(QuickStart, TabOnTheFirstPageReachesOnlyControls) {
    // Real key presses need a running window manager; without one the test stops here.
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        ASSERT_EQ(wizard.GetCurrentPageIndex(), 0u);
        ExpectTabReachesOnlyControls("Velsum Quick Start Wizard", 4);
        wxTestSaveScreenshot(&wizard, "quick_start_first_page_after_tabs");
    };
    controller.RunWizard(true);
}

TEST_F(QuickStart, TheFirstPageAsksForTheBackupDeviceToBeConnected) {
    VelsumData& controller = Controller();
    std::string text;
    view.script = [&](VelsumWizard& wizard) {
        // If the start page holds no HTML window the text stays empty, and the check below fails
        // printing it.
        if (auto* introduction = wxTestFindChild<wxHtmlWindow>(wizard.GetPages().front())) {
            text = wxStringToStd(introduction->ToText());
        }
    };
    controller.RunWizard(true);
    EXPECT_NE(text.find("If you want to back up to some external device (USB stick, USB hard disk, NAS "
                        "device), make sure the device is connected and accessible before you proceed."),
              std::string::npos)
        << text;
}

// The archive directory before the source is chosen ("" keeps the default, "-" empties it), the
// source chosen, and the name and archive directory that follow.
struct NamingCase {
    // Shown in the trace of each case; archiveBefore and source are paths under the test tree,
    // archiveName is the name the rule must get.
    const char* name;
    const char* archiveBefore;
    const char* source;
    const char* archiveName;
    const char* archiveAfter;
};

TEST_F(QuickStart, TheSourceNamesTheArchiveAndMovesOnlyADefaultArchiveDirectory) {
    const NamingCase cases[] = {
        {"a default directory follows the name", "", "home/Photos/", "Photos", "backup/Backup/Photos/"},
        {"without a trailing separator", "", "home/Photos", "Photos", "backup/Backup/Photos/"},
        {"a typed directory stays", "backup/Mine/", "home/Photos/", "Photos", "backup/Mine/"},
        {"an emptied directory takes the new default", "-", "home/Photos/", "Photos",
         "backup/Backup/Photos/"},
        {"the same name changes nothing", "", "home/", "home", "backup/Backup/home/"},
    };
    // For example, the default backup/Backup/home/ follows the source home/Photos to
    // backup/Backup/Photos/, while a typed backup/Mine/ is left as it is.
    VelsumData& controller = Controller();
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The script captures the current case by reference and runs within this iteration's
        // RunWizard, before c changes.
        view.script = [&](VelsumWizard& wizard) {
            GoToFirstDirectory(wizard);
            wxWindow* page = wizard.GetFirstDirectoryPage();
            // The new archive starts on the home folder, named after it, in its default directory.
            EXPECT_EQ(Text(Field(page, "SourceDirectory")), tree.Path("home/"));
            EXPECT_EQ(Text(Field(page, "TargetDirectory")), tree.Path("backup/Backup/home/"));
            const std::string before = c.archiveBefore;
            if (!before.empty()) {
                Type(Field(page, "TargetDirectory"), before == "-" ? std::string() : tree.Path(before));
            }
            Type(Field(page, "SourceDirectory"), tree.Path(c.source));
            // The rule under the cursor already holds the new name and directory after typing
            // alone, with no Next.
            const auto* rule = controller.m_ruleCursor->GetCurrentObject<ArchiveRule>();
            EXPECT_EQ(std::string(rule->GetName()), c.archiveName);
            EXPECT_EQ(std::string(rule->GetTargetDirectory()), tree.Path(c.archiveAfter));
            EXPECT_EQ(Text(Field(page, "TargetDirectory")), tree.Path(c.archiveAfter));
        };
        controller.RunWizard(true);
    }
}

TEST_F(QuickStart, EnteringTheDirectoryPageAgainResetsTheArchiveDirectory) {
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        GoToFirstDirectory(wizard);
        wxWindow* page = wizard.GetFirstDirectoryPage();
        wxTestSaveScreenshot(&wizard, "quickstart_directory");
        // A typed directory that is kept through Next is made at once, so backup/Mine exists while
        // the mail page shows.
        Type(Field(page, "TargetDirectory"), tree.Path("backup/Mine/"));
        Tick(wizard.GetMailBox(), true);
        view.answers.push_back(VelsumAnswer::Ok);
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetMailPage());
        EXPECT_TRUE(tree.Exists("backup/Mine"));
        Back(wizard);
        ASSERT_EQ(CurrentPage(wizard), page);
        // Coming back to the page puts the default directory back in both the field and the rule,
        // but leaves the folder already made.
        EXPECT_EQ(Text(Field(page, "TargetDirectory")), tree.Path("backup/Backup/home/"));
        EXPECT_EQ(std::string(controller.m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetTargetDirectory()),
                  tree.Path("backup/Backup/home/"));
    };
    controller.RunWizard(true);
    EXPECT_EQ(view.Texts(), tree.Path("backup/Mine/") + " does not exist. Create?|");
}

TEST_F(QuickStart, AnIncompletePageOrARefusedDirectoryKeepsThePage) {
    VelsumData& controller = Controller();
    view.script = [&](VelsumWizard& wizard) {
        GoToFirstDirectory(wizard);
        wxWindow* page = wizard.GetFirstDirectoryPage();
        Type(Field(page, "SourceDirectory"), "");
        Next(wizard);
        EXPECT_EQ(CurrentPage(wizard), page);
        ASSERT_EQ(hook.boxes.size(), 1u);
        // The empty source is refused by a message box caught by the hook, before any question
        // reaches the view.
        EXPECT_EQ(hook.boxes[0].text, IncompleteText);
        EXPECT_EQ(hook.boxes[0].style & (wxOK | wxCANCEL | wxICON_MASK), wxOK | wxICON_ERROR);
        EXPECT_TRUE(view.boxes.empty()) << view.Texts();

        // Creating the archive directory refused (no answer given: Cancel).
        Type(Field(page, "SourceDirectory"), tree.Path("home/"));
        // No answer is queued, so the creation question counts as Cancel and the page stays.
        Next(wizard);
        EXPECT_EQ(CurrentPage(wizard), page);
        EXPECT_EQ(view.Texts(), tree.Path("backup/Backup/home/") + " does not exist. Create?|");
        EXPECT_FALSE(tree.Exists("backup/Backup"));
        // Still one hook box: the refusal adds only the view's question.
        EXPECT_EQ(hook.boxes.size(), 1u);
    };
    controller.RunWizard(true);
}

TEST_F(QuickStart, CancelAtTheWarningKeepsEveryTask) {
    SaveEarlierProfile();
    const std::string profile = DataFile("Velsum.cf");
    VelsumData& controller = Controller();
    // No answer is queued, so the warning counts as Cancel and the wizard never shows.
    controller.RunWizard(true);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, QuickStartWarning);
    EXPECT_EQ(view.boxes[0].box, VelsumBox::OkCancelWarning);
    EXPECT_EQ(view.wizardsShown, 0);
    EXPECT_EQ(TaskNames(), std::vector<std::string>{"Old"});
    EXPECT_FALSE(controller.m_profileCursor->IsEditing());
    EXPECT_EQ(DataFile("Velsum.cf"), profile);
}

TEST_F(QuickStart, PendingArchiveEditsNotSavedStopItBeforeTheWarning) {
    SaveEarlierProfile();
    VelsumData& controller = Controller();
    controller.OpenArchive();
    // A modified archive left in edit makes Quick Start ask to save first; with no answer it stops
    // there.
    controller.m_ruleCursor->Edit();
    controller.m_ruleCursor->GetCurrentObject<ArchiveRule>()->SetPurgeDays(9);
    controller.RunWizard(true);
    ASSERT_EQ(view.boxes.size(), 1u) << view.Texts();
    EXPECT_EQ(view.boxes[0].text, "Save archive settings before you continue?");
    EXPECT_EQ(view.wizardsShown, 0);
    // The unsaved edit is kept, not dropped.
    EXPECT_TRUE(controller.m_ruleCursor->IsModified());
    EXPECT_EQ(TaskNames(), std::vector<std::string>{"Old"});
}

TEST_F(QuickStart, AWizardThatCannotBeBuiltLeavesNoNewTaskPending) {
    SaveEarlierProfile();
    const std::string profile = DataFile("Velsum.cf");
    VelsumData& controller = Controller();
    view.answers.push_back(VelsumAnswer::Ok);  // the warning
    // The view fails while building the wizard and the exception passes out of RunWizard; the
    // checks after it show that the new task and every edit were rolled back.
    view.failBuilding = true;
    EXPECT_THROW(controller.RunWizard(true), FWEInternal);
    EXPECT_EQ(TaskNames(), std::vector<std::string>{"Old"});
    EXPECT_FALSE(controller.m_profileCursor->IsEditing());
    EXPECT_FALSE(controller.m_ruleCursor->IsEditing());
    EXPECT_EQ(DataFile("Velsum.cf"), profile);
}

TEST_F(QuickStart, CancelInsideTheWizardLeavesEveryFileByteIdentical) {
    SaveEarlierProfile();
    const std::string folder = tree.List("home/.config/Velsum");
    const std::string profile = DataFile("Velsum.cf");
    const std::string preferences = DataFile("Velsum.ini");
    const std::string rule = tree.Read("backup/Docs/Velsum.rule");
    VelsumData& controller = Controller();
    view.answers.push_back(VelsumAnswer::Ok);  // the warning
    view.script = [&](VelsumWizard& wizard) {
        GoToFirstDirectory(wizard);
        Type(Field(wizard.GetFirstDirectoryPage(), "SourceDirectory"), tree.Path("home/Docs/"));
        Tick(wizard.GetMailBox(), true);
        view.answers.push_back(VelsumAnswer::Ok);
        // The Ok makes backup/Backup/Docs/ on leaving the page, but its rule file is written only
        // when the profile is saved.
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetMailPage());
        Type(MemberControl<wxTextCtrl>(wizard.GetMailPage(), "MailServer"), "mail.example.com");
        Cancel(wizard);
        EXPECT_FALSE(wizard.IsModal());
    };
    controller.RunWizard(true);
    ASSERT_EQ(view.wizardsShown, 1);
    EXPECT_EQ(tree.List("home/.config/Velsum"), folder);
    EXPECT_EQ(DataFile("Velsum.cf"), profile);
    EXPECT_EQ(DataFile("Velsum.ini"), preferences);
    EXPECT_EQ(tree.Read("backup/Docs/Velsum.rule"), rule);
    EXPECT_FALSE(tree.Exists("backup/Backup/Docs/Velsum.rule"));
    // The controller shows the earlier profile again, with nothing pending.
    EXPECT_EQ(TaskNames(), std::vector<std::string>{"Old"});
    // After Cancel the typed mail server is gone: the profile's value is null or empty.
    EXPECT_TRUE(Profile()->GetMailServer().IsNull() || std::string(Profile()->GetMailServer()).empty());
    EXPECT_FALSE(controller.m_profileCursor->IsEditing());
    EXPECT_FALSE(controller.m_preferencesCursor->IsEditing());
    EXPECT_FALSE(controller.m_ruleCursor->IsEditing());
    wxTestPump(20);
    // No Run Once command reaches the main window after Cancel.
    EXPECT_TRUE(frame->commands.empty());
}

TEST_F(QuickStart, FinishOverAnEarlierProfileLeavesOnlyTheNewTaskAndTheOldProfileInItsCopy) {
    SaveEarlierProfile();
    const std::string earlier = DataFile("Velsum.cf");
    tree.MakeDirectory("home/Documents");
    VelsumData& controller = Controller();
    view.answers.push_back(VelsumAnswer::Ok);  // the warning
    view.script = [&](VelsumWizard& wizard) {
        GoToFinish(wizard, "Documents");
        // Unticked, so Finish saves the profile without posting a Run Once command.
        Tick(wizard.GetRunFirstBackupBox(), false);
        Next(wizard);
    };
    controller.RunWizard(true);
    EXPECT_EQ(view.boxes.front().text, QuickStartWarning);
    // The earlier profile survives only in the backup copy made when the new one was written.
    EXPECT_EQ(DataFile("Velsum.cf~"), earlier);
    EXPECT_NE(DataFile("Velsum.cf"), earlier);
    // The earlier archive stays on disk.
    EXPECT_TRUE(tree.Exists("backup/Docs/Velsum.rule"));
    wxTestPump(20);
    EXPECT_TRUE(frame->commands.empty());

    const ArchiveRuleProxy* saved = OnlyEntryAfterRestart();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(std::string(saved->GetTargetDirectory()), tree.Path("backup/Backup/Documents/"));
}

TEST_F(QuickStart, AnArchiveDirectoryWithDataIsTakenInsteadOfNewSettings) {
    SaveEarlierProfile();
    const std::string rule = tree.Read("backup/Docs/Velsum.rule");
    VelsumData& controller = Controller();
    view.answers = {VelsumAnswer::Ok, VelsumAnswer::Ok};  // the warning, the import
    view.script = [&](VelsumWizard& wizard) {
        GoToFirstDirectory(wizard);
        // backup/Docs/ already holds the earlier archive's rule file, so the second answer agrees
        // to import it.
        Type(Field(wizard.GetFirstDirectoryPage(), "TargetDirectory"), tree.Path("backup/Docs/"));
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetPages().back()) << view.Texts();
        // After the import no new archive is under the cursor.
        EXPECT_FALSE(controller.m_ruleCursor->HasCurrentObject());
        // No new archive is left to edit: Back passes over its page.
        Back(wizard);
        // The first directory page is passed over, since there is no new archive left to edit on
        // it.
        EXPECT_EQ(CurrentPage(wizard), wizard.GetBackupDevicePage());
        Next(wizard);
        ASSERT_EQ(CurrentPage(wizard), wizard.GetPages().back());
        Tick(wizard.GetRunFirstBackupBox(), false);
        Next(wizard);
    };
    controller.RunWizard(true);
    ASSERT_EQ(view.boxes.size(), 2u) << view.Texts();
    EXPECT_EQ(view.boxes[1].text,
              "directory " + tree.Path("backup/Docs/") +
                  " already contains backup data.\nImport existing Archive Data and Settings?");
    // The import reads the existing rule file and leaves it unchanged.
    EXPECT_EQ(tree.Read("backup/Docs/Velsum.rule"), rule);

    const ArchiveRuleProxy* saved = OnlyEntryAfterRestart();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(std::string(saved->GetTargetDirectory()), tree.Path("backup/Docs/"));
}

}  // namespace
}  // namespace wizard_test
