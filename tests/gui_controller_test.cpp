// The GUI's controller over its files in a temporary data folder: first start, the "~" copies,
// saving and asking to save, and the editing operations on tasks and archives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWMember.h"
#include "FWStringConverter.h"
#include "VelsumData.h"
#include "archive_other_account.h"
#include "archive_rule_fixtures.h"
#include "fw_temp_tree.h"

namespace {

// Truncates the file and writes the bytes in binary mode, so a damage case can put exact bytes
// into a rule file: control bytes, no final line end, or 64 MiB of filler. A file that cannot be
// opened is not reported; the stream just stays failed.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Reads the whole file through its stream buffer in binary mode, so CR and control bytes come back
// unchanged. The damage cases use it to cut or extend the rule file that AddArchive wrote.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Answers the controller's boxes from a script (Cancel when it runs out) and records them.
class ScriptedView : public VelsumView {
public:
    // One recorded box: the message text and its kind. ChooseFile records here too, with its four
    // arguments joined by "|" as the text and Information as the kind.
    struct Box {
        std::string text;
        VelsumBox box;
    };

    // Reports a window, so the controller behaves as it does in the GUI. The Windowless view in
    // WithoutAWindowTheCursorsChangeNoFlags overrides only this method to check the other path.
    bool HasWindow() const override { return true; }
    // The box is recorded before the answer is chosen, so a test can count boxes even after the
    // script has run out. Answers are taken from the front, one per box, so the queue must be in
    // the order the controller asks. A box beyond the script gets Cancel.
    VelsumAnswer ShowMessage(const std::string& text, VelsumBox box) override {
        boxes.push_back({text, box});
        if (answers.empty()) {
            return VelsumAnswer::Cancel;
        }
        const VelsumAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Status texts are only collected. Busy, Yield and EndRun do nothing, because the tests drive
    // the controller synchronously.
    void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void SetBusy(bool) override {}
    void SetTrayMode(bool on) override { trayModes.push_back(on); }
    void Yield() override {}
    // Returns the subscriber the test set in progress, nullptr unless set. RunOnceTest points it
    // at a CancellingProgress, so that a run's notifications reach the test.
    FWSubscriber* BeginRun() override { return progress; }
    void EndRun() override {}
    // The file dialog is answered with chosenFile, and an empty chosenFile stands for a cancelled
    // dialog (false). The arguments are joined by "|" and recorded as a box, so
    // TheFileDialogOffersSettingsFilesAndVersionOneMarkers can check them all in one text. The
    // wildcard itself holds "|" between its entries.
    bool ChooseFile(const std::string& title, const std::string& directory, const std::string& fileName,
                    const std::string& wildcard, std::string& path) override {
        boxes.push_back({title + "|" + directory + "|" + fileName + "|" + wildcard, VelsumBox::Information});
        path = chosenFile;
        return !chosenFile.empty();
    }

    // Joins every box text with a "|" after each one, for failure messages. For example, boxes "a"
    // and "b" give "a|b|", and no boxes give "".
    std::string Texts() const {
        std::string all;
        for (const Box& box : boxes) {
            all += box.text + "|";
        }
        return all;
    }

    // The scripted answers. Tests assign them before the call that will ask, including before
    // Build, because construction itself may ask about a damaged file.
    std::deque<VelsumAnswer> answers;
    std::vector<Box> boxes;
    std::vector<std::string> statusTexts;
    std::vector<bool> trayModes;
    // Returned by BeginRun. When it is nullptr, a run gets no subscriber from this view.
    FWSubscriber* progress = nullptr;
    // The path ChooseFile hands back. When it is empty, ChooseFile returns false.
    std::string chosenFile;
};

// Each test gets a fresh temporary tree. XDG_CONFIG_HOME, HOME and FW_SERVICE_ROOT point into it,
// so the controller's data folder is config/Velsum inside the tree and proposals look at the
// tree's home.
class ControllerTest : public ::testing::Test {
protected:
    // The comma expression runs ArchiveRegisterClasses for its effect and leaves true. A
    // function-local static is set up only once, however many fixtures are built, and the cast to
    // void keeps the otherwise unused variable from drawing a warning.
    ControllerTest() {
        // The schema is described once per process.
        static const bool registered = (ArchiveRegisterClasses(), true);
        (void)registered;
    }

    // The path of a file in the data folder. Data("") is the folder itself, which the table tests
    // remove to start each case from a first start.
    std::string Data(const std::string& name) const { return tree.Path("config/Velsum/" + name); }
    // A new controller on the scripted view. Constructing it reads or creates the data files and
    // may show boxes, so answers for those boxes must be queued before the call.
    std::unique_ptr<VelsumData> Build() { return std::make_unique<VelsumData>(&view); }

    // The archive settings at the rule cursor's position, as OpenArchive last loaded them.
    ArchiveRule* Rule(VelsumData& data) { return data.m_ruleCursor->GetCurrentObject<ArchiveRule>(); }
    // The profile at the profile cursor's position.
    // FirstStartWritesBothFilesWithDefaultsAndNoCopies checks that it is the same object as the
    // ArchiveCurrentProfile global.
    ArchiveProfile* Profile(VelsumData& data) {
        return data.m_profileCursor->GetCurrentObject<ArchiveProfile>();
    }

    // A saved task with one saved archive whose settings live in backup/<name>/, of the source
    // (relative, with a trailing "/"; home/<name>/ when empty).
    void AddArchive(VelsumData& data, const std::string& name, std::string source = "") {
        // A task is made only when none is current, so repeated calls put every archive into the
        // same task. A fatal ASSERT here returns from this helper only, and the calling test goes
        // on.
        if (!data.m_ruleGroupsCursor->HasCurrentObject()) {
            ASSERT_TRUE(data.NewTask());
        }
        // NewArchive adds the entry, and OpenArchive loads its settings into the rule cursor. A
        // new archive must come up in Insert state before its fields are set.
        ASSERT_TRUE(data.NewArchive());
        data.OpenArchive();
        ASSERT_EQ(data.m_ruleCursor->GetState(), FWCursorState::Insert);
        if (source.empty()) {
            source = "home/" + name + "/";
        }
        // The source folder is made on disk before the settings point at it.
        tree.MakeDirectory(source);
        ArchiveRule* rule = Rule(data);
        rule->SetName(name);
        rule->SetSourceDirectory(tree.Path(source));
        // The target folder does not exist yet. Saving therefore asks whether to create it, and
        // that question takes the Ok queued just below.
        rule->SetTargetDirectory(tree.Path("backup/" + name + "/"));
        view.answers.push_back(VelsumAnswer::Ok);  // create the directory
        // On failure, the texts of all boxes shown so far are printed. The save must leave
        // Velsum.rule inside the new archive directory.
        ASSERT_TRUE(data.SaveChanges()) << view.Texts();
        ASSERT_TRUE(tree.Exists("backup/" + name + "/Velsum.rule"));
    }

    // The tree is declared first, so it is built before the environment members that call
    // tree.Path: members are initialised in declaration order.
    TempTree tree;
    // XDG_CONFIG_HOME decides where the data folder lies, and HOME decides which folders New
    // Archive may propose.
    ScopedEnvironment config{"XDG_CONFIG_HOME", tree.Path("config")};
    ScopedEnvironment home{"HOME", tree.Path("home")};
    ScopedEnvironment services{"FW_SERVICE_ROOT", tree.Path("services")};
    ScriptedView view;
};

// A first start writes both settings files at once. The folder listing (names sorted,
// comma-separated) shows that no "~" copy exists, because there was nothing before to copy. No box
// is shown.
TEST_F(ControllerTest, FirstStartWritesBothFilesWithDefaultsAndNoCopies) {
    auto data = Build();
    EXPECT_TRUE(tree.Exists("config/Velsum/Velsum.ini"));
    EXPECT_TRUE(tree.Exists("config/Velsum/Velsum.cf"));
    EXPECT_EQ(tree.List("config/Velsum"), "Velsum.cf,Velsum.ini");
    EXPECT_TRUE(data->m_firstRun);
    EXPECT_FALSE(data->m_statusChanged);
    EXPECT_EQ(data->GetProfileFileName(), Data("Velsum.cf"));
    EXPECT_EQ(data->m_serviceName, "VelsumService");
    // The controller's cursors hold the same objects as the global current profile and
    // preferences.
    EXPECT_EQ(ArchiveCurrentProfile, Profile(*data));
    EXPECT_EQ(ArchiveCurrentPreferences, data->m_preferencesCursor->GetCurrentObject<ArchivePreferences>());
    EXPECT_TRUE(view.boxes.empty());
}

// Under the usual umask others could read the profile and the log: the data folder and the
// files the controller makes in it are private.
TEST_F(ControllerTest, TheDataFolderAndItsFilesArePrivateWhateverTheUmask) {
    // With umask 022, files that only followed the umask would come out as 0755 and 0644. The
    // checks for 0700 and 0600 show that the controller sets the modes itself.
    const mode_t oldMask = ::umask(022);
    {
        // The inner block destroys the controller before the umask is restored and the modes are
        // read. RunOnce is there so that the log file is created as well.
        auto data = Build();
        AddArchive(*data, "Docs");
        EXPECT_TRUE(data->RunOnce()) << view.Texts();
    }
    ::umask(oldMask);
    EXPECT_EQ(tree.Mode("config/Velsum"), 0700u);
    for (const char* name : {"Velsum.cf", "Velsum.ini", "Velsum.log"}) {
        EXPECT_EQ(tree.Mode(std::string("config/Velsum/") + name), 0600u) << name;
    }
}

// A saved task makes the next start no first run, and the loaded task shows in the profile.
TEST_F(ControllerTest, AProfileWithTasksIsNoFirstRun) {
    {
        auto data = Build();
        ASSERT_TRUE(data->NewTask());
        ASSERT_TRUE(data->SaveChanges());
    }
    auto data = Build();
    EXPECT_FALSE(data->m_firstRun);
    EXPECT_TRUE(data->m_statusChanged);
    EXPECT_EQ(Profile(*data)->GetRuleGroups().size(), 1u);
}

// The profile's "~" copy is taken at most once per run, before that run's first save. It therefore
// holds the file as it stood when the run began: after the second save of the second run, the copy
// still equals oneTask.
TEST_F(ControllerTest, AProfileGetsOneCopyPerRunTakenBeforeItsFirstSave) {
    // First start: the first save made the file, so there was nothing to copy in this run.
    auto data = Build();
    ASSERT_TRUE(data->NewTask());
    ASSERT_TRUE(data->SaveChanges());
    EXPECT_FALSE(tree.Exists("config/Velsum/Velsum.cf~"));
    // Resetting ends the first run. The next Build starts a new run, which may take a new copy.
    data.reset();

    const std::string oneTask = tree.Read("config/Velsum/Velsum.cf");
    data = Build();
    ASSERT_TRUE(data->NewTask());
    ASSERT_TRUE(data->SaveChanges());
    EXPECT_EQ(tree.Read("config/Velsum/Velsum.cf~"), oneTask);
    const std::string twoTasks = tree.Read("config/Velsum/Velsum.cf");
    EXPECT_NE(twoTasks, oneTask);
    ASSERT_TRUE(data->NewTask());
    ASSERT_TRUE(data->SaveChanges());
    EXPECT_EQ(tree.Read("config/Velsum/Velsum.cf~"), oneTask);
    EXPECT_NE(tree.Read("config/Velsum/Velsum.cf"), twoTasks);
    // The preferences were not saved in this run: no copy of them.
    EXPECT_FALSE(tree.Exists("config/Velsum/Velsum.ini~"));
}

// Unlike the profile, a rule file gets a fresh "~" copy before every save. After the second edit
// the copy holds the second version, not the first.
TEST_F(ControllerTest, ArchiveSettingsGetACopyBeforeEverySave) {
    auto data = Build();
    AddArchive(*data, "Docs");
    EXPECT_FALSE(tree.Exists("backup/Docs/Velsum.rule~"));
    const std::string first = tree.Read("backup/Docs/Velsum.rule");

    // Edit puts the rule cursor into edit state, so the SaveChanges below writes the change to the
    // rule file.
    data->m_ruleCursor->Edit();
    Rule(*data)->SetPurgeDays(7);
    ASSERT_TRUE(data->SaveChanges());
    EXPECT_EQ(tree.Read("backup/Docs/Velsum.rule~"), first);
    const std::string second = tree.Read("backup/Docs/Velsum.rule");
    EXPECT_NE(second, first);

    data->m_ruleCursor->Edit();
    Rule(*data)->SetPurgeDays(8);
    ASSERT_TRUE(data->SaveChanges());
    EXPECT_EQ(tree.Read("backup/Docs/Velsum.rule~"), second);
}

// Each case sets the backup directory and what exists in the home folder, then checks the source,
// name and target that New Archive proposes. A backup directory inside home counts as one disk.
TEST_F(ControllerTest, ANewArchiveEntryShowsANewRuleWithDefaults) {
    const struct {
        const char* name;
        const char* backup;
        const char* file;  // made in the home folder before ("/" at the end: a folder), "" for none
        const char* source;
        const char* archiveName;
    } cases[] = {
        {"another disk: the home folder", "backup/", "", "home/", "home"},
        // One disk: the archives would lie in the home folder.
        {"one disk: the documents folder", "home/", "home/Documents/letter.txt", "home/Documents/",
         "Documents"},
        {"one disk and no folder: nothing", "home/", "", "", ""},
        {"one disk and an empty documents folder: that folder", "home/", "home/Documents/", "home/Documents/",
         "Documents"},
    };
    // Each case removes and remakes home, so files from an earlier case cannot change the
    // proposal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(tree.Path("home"));
        tree.MakeDirectory("home");
        const std::string made = c.file;
        if (!made.empty()) {
            // parent_path works in both forms. "home/Documents/letter.txt" gives "home/Documents",
            // and "home/Documents/" also gives "home/Documents", because the trailing slash leaves
            // an empty file name to drop.
            tree.MakeDirectory(std::filesystem::path(made).parent_path().string());
        }
        // Only an entry that does not end in "/" is written as a file. A folder entry stays empty,
        // which is the last case.
        if (!made.empty() && made.back() != '/') {
            tree.WriteFile(made, "dear reader");
        }
        auto data = Build();
        // This is set after Build, because construction installs the current preferences object.
        // The backup path then decides whether the one-disk rules apply.
        ArchiveCurrentPreferences->SetBackupDirectory(tree.Path(c.backup));
        ASSERT_TRUE(data->NewTask());
        ASSERT_TRUE(data->NewArchive());
        data->OpenArchive();
        ASSERT_EQ(data->m_ruleCursor->GetState(), FWCursorState::Insert);
        const ArchiveRule* rule = Rule(*data);
        // An empty source in the table means no proposal. The target must then be empty as well,
        // not derived from the task.
        const bool proposed = *c.source != '\0';
        EXPECT_EQ(std::string(rule->GetSourceDirectory()), proposed ? tree.Path(c.source) : "");
        EXPECT_EQ(std::string(rule->GetName()), c.archiveName);
        const auto* task = data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>();
        // A proposed target is the rule's own default for the current task, so this check does not
        // depend on how that default is built.
        EXPECT_EQ(std::string(rule->GetTargetDirectory()),
                  proposed ? rule->GetDefaultTargetDirectory(task) : "");
        // The entry is named at once, before it is saved.
        EXPECT_EQ(std::string(data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()->GetName()),
                  c.archiveName);
        // Drops the unsaved task and archive, so this case writes nothing to the profile.
        data->UndoChanges();
    }
}

// One disk, the documents folder backed up: New Archive proposes no folder an archive already
// backs up, and no folder that does not exist; an empty folder other than the documents folder is
// passed over.
TEST_F(ControllerTest, ANewArchiveProposesOnlyAnExistingFolderThatNoArchiveUses) {
    auto data = Build();
    // A backup directory inside home makes this the one-disk case, so home itself is never
    // proposed.
    ArchiveCurrentPreferences->SetBackupDirectory(tree.Path("home/Backup/"));
    tree.MakeDirectory("home/Documents/Letters");
    tree.WriteFile("home/Documents/Letters/one.txt", "dear reader");
    // Documents is now backed up, so it cannot be proposed again. No other folder with files
    // exists yet.
    AddArchive(*data, "Documents");
    // Each call undoes the new archive, so proposals do not pile up. It returns
    // source|name|target, so "||" means nothing was proposed.
    const auto proposal = [&] {
        EXPECT_TRUE(data->NewArchive());
        data->OpenArchive();
        EXPECT_EQ(data->m_ruleCursor->GetState(), FWCursorState::Insert);
        const ArchiveRule* rule = Rule(*data);
        const std::string text = std::string(rule->GetSourceDirectory()) + "|" + rule->GetName() + "|" +
                                 rule->GetTargetDirectory();
        data->UndoChanges();
        return text;
    };
    EXPECT_EQ(proposal(), "||");
    tree.MakeDirectory("home/Empty");
    // An empty folder other than Documents is still passed over.
    EXPECT_EQ(proposal(), "||");
    tree.MakeDirectory("home/Pictures");
    tree.WriteFile("home/Pictures/cat.jpg", "meow");
    // Pictures holds a file, so it is proposed. Its target is the backup directory, then the task
    // name "Backup", then the archive name: home/Backup/Backup/Pictures/.
    EXPECT_EQ(proposal(),
              tree.Path("home/Pictures/") + "|Pictures|" + tree.Path("home/Backup/Backup/Pictures/"));
}

// The archives on another disk: after an archive of the whole home folder nothing is left to
// propose; after one of the documents folder, the home folder that holds it is passed over; a
// folder backed up through a link to it is backed up.
TEST_F(ControllerTest, ANewArchiveProposesNoFolderThatHoldsOrLiesInABackedUpSource) {
    const struct {
        const char* source;    // of the archive there is
        const char* proposed;  // then
    } cases[] = {
        {"home/", ""},
        {"home/Documents/", "home/Music/"},
        {"home/Music/", "home/Documents/"},
        {"home/docs-link/", "home/Music/"},
        {"links/home/", ""},
    };
    // All four folders are removed, config included, so each case starts from a first start with a
    // single archive "First" at the case's source.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::filesystem::remove_all(tree.Path("home"));
        std::filesystem::remove_all(tree.Path("links"));
        std::filesystem::remove_all(tree.Path("backup"));
        std::filesystem::remove_all(tree.Path("config"));
        tree.MakeDirectory("home/Documents");
        tree.MakeDirectory("home/Music");
        tree.MakeDirectory("links");
        tree.WriteFile("home/Documents/letter.txt", "dear reader");
        tree.WriteFile("home/Music/song.ogg", "la la");
        // Links to the documents folder and to the home folder.
        tree.MakeLink("Documents", "home/docs-link");
        tree.MakeLink("../home", "links/home");
        auto data = Build();
        ArchiveCurrentPreferences->SetBackupDirectory(tree.Path("backup/"));
        AddArchive(*data, "First", c.source);
        ASSERT_TRUE(data->NewArchive());
        data->OpenArchive();
        ASSERT_EQ(data->m_ruleCursor->GetState(), FWCursorState::Insert);
        // An empty expected entry means no source is proposed.
        const std::string proposed = *c.proposed == '\0' ? "" : tree.Path(c.proposed);
        EXPECT_EQ(std::string(Rule(*data)->GetSourceDirectory()), proposed);
        data->UndoChanges();
    }
}

// A new task takes the lowest name no task has. After "Backup 3" is renamed to "Backup 4", the
// names in use are Backup, Backup 2 and Backup 4, so the next task is "Backup 3" again.
TEST_F(ControllerTest, ANewTaskIsNamedAsNoTaskIs) {
    auto data = Build();
    for (const char* name : {"Backup", "Backup 2", "Backup 3"}) {
        ASSERT_TRUE(data->NewTask());
        EXPECT_EQ(std::string(data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->GetName()),
                  name);
        ASSERT_TRUE(data->SaveChanges());
    }
    // The task cursor still stands on the third task, the one just saved, so this renames "Backup
    // 3".
    data->m_ruleGroupsCursor->Edit();
    data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->SetName("Backup 4");
    ASSERT_TRUE(data->SaveChanges());
    ASSERT_TRUE(data->NewTask());
    EXPECT_EQ(std::string(data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->GetName()),
              "Backup 3");
}

// The user picks another source for a new archive: its name and directory follow while they
// hold what was proposed; a name the user gave stays, and so does an existing archive's.
TEST_F(ControllerTest, ANewArchivesNameAndDirectoryFollowItsSourceWhileAsProposed) {
    tree.MakeDirectory("home/Pictures");
    tree.MakeDirectory("home/Music");
    auto data = Build();
    ArchiveCurrentPreferences->SetBackupDirectory(tree.Path("backup/"));
    ASSERT_TRUE(data->NewTask());
    ASSERT_TRUE(data->NewArchive());
    data->OpenArchive();
    // SetCurrentMember takes its value as text, converted with the local converter, the same way a
    // value typed into the window would be.
    const FWStringConverter& local = FWStringConverter::Local();
    // The member is looked up by name through the class's reflection data, so the cursor can set
    // it like a field of the form.
    FWMember* sourceMember = ArchiveRule::ClassInfo->FindMember("SourceDirectory");
    // Remembers the source before the change and passes it to FollowArchiveSource. Whether name
    // and target still hold what the old source would have proposed decides whether they follow
    // the new one. Returns name|target.
    const auto choose = [&](const std::string& source) {
        const std::string old = Rule(*data)->GetSourceDirectory();
        data->m_ruleCursor->SetCurrentMember(tree.Path(source), sourceMember, local);
        data->FollowArchiveSource(old);
        return std::string(Rule(*data)->GetName()) + "|" + Rule(*data)->GetTargetDirectory();
    };
    // The backup directory lies outside home, so the whole home folder is proposed, named "home".
    EXPECT_EQ(std::string(Rule(*data)->GetName()), "home");
    EXPECT_EQ(choose("home/Pictures/"), "Pictures|" + tree.Path("backup/Backup/Pictures/"));
    EXPECT_EQ(choose("home/Music/"), "Music|" + tree.Path("backup/Backup/Music/"));
    // An archive already in that directory: the name gets a number.
    tree.MakeDirectory("backup/Backup/Pictures");
    tree.WriteFile("backup/Backup/Pictures/Velsum.rule", "");
    // backup/Backup/Pictures already holds a Velsum.rule, so the proposed name takes the next
    // number and the directory is named after it.
    EXPECT_EQ(choose("home/Pictures/"), "Pictures 2|" + tree.Path("backup/Backup/Pictures 2/"));
    // A directory the user chose stays; the name still follows.
    data->m_ruleCursor->SetCurrentMember(tree.Path("elsewhere/"),
                                         ArchiveRule::ClassInfo->FindMember("TargetDirectory"), local);
    // The target was typed in, so it no longer matches a proposal and stays. The name still held
    // the proposal, so it follows.
    EXPECT_EQ(choose("home/Music/"), "Music|" + tree.Path("elsewhere/"));
    // A name the user gave stays, and its directory with it.
    data->m_ruleCursor->SetCurrentMember(tree.Path("backup/Backup/Music/"),
                                         ArchiveRule::ClassInfo->FindMember("TargetDirectory"), local);
    data->m_ruleCursor->SetCurrentMember("Songs", ArchiveRule::ClassInfo->FindMember("Name"), local);
    data->FollowArchiveName("Music");
    // "Songs" was given by the user, so it stays when the source changes. The directory holds the
    // proposal for that name, so it stays as backup/Backup/Songs/.
    EXPECT_EQ(choose("home/Pictures/"), "Songs|" + tree.Path("backup/Backup/Songs/"));
    data->UndoChanges();

    // A saved archive keeps its name and directory.
    AddArchive(*data, "Docs");
    // An archive that is already saved is edited. Choosing a new source must leave its name and
    // directory alone.
    data->m_ruleCursor->Edit();
    EXPECT_EQ(choose("home/Music/"), "Docs|" + tree.Path("backup/Docs/"));
    data->UndoChanges();
}

// The directory is renamed behind the controller's back, and only the entry's target is changed.
// On opening, the entry's directory wins over the one in the rule file, and the rule is not marked
// as modified.
TEST_F(ControllerTest, TheEntrysEntryDirectoryWinsWithoutMarkingTheRuleModified) {
    auto data = Build();
    AddArchive(*data, "Docs");
    // Moved by hand: the settings file still names the old place.
    ASSERT_EQ(::rename(tree.Path("backup/Docs").c_str(), tree.Path("backup/Moved").c_str()), 0);
    data->m_ruleProxiesCursor->Edit();
    data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()->SetTargetDirectory(
        tree.Path("backup/Moved/"));
    ASSERT_TRUE(data->SaveChanges());
    data->OpenArchive();
    ASSERT_TRUE(data->m_ruleCursor->HasCurrentObject());
    EXPECT_EQ(std::string(Rule(*data)->GetTargetDirectory()), tree.Path("backup/Moved/"));
    EXPECT_FALSE(data->m_ruleCursor->IsModified());
}

// The entry points at a folder that was never made. Opening then shows one Error box with the path
// and loads no settings.
TEST_F(ControllerTest, AnUnreachableArchiveDirectoryIsReportedAndLeavesNoRule) {
    auto data = Build();
    AddArchive(*data, "Docs");
    data->m_ruleProxiesCursor->Edit();
    data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()->SetTargetDirectory(tree.Path("gone/"));
    ASSERT_TRUE(data->SaveChanges());
    // The boxes from AddArchive are cleared, so only the message from opening is counted.
    view.boxes.clear();
    data->OpenArchive();
    EXPECT_FALSE(data->m_ruleCursor->HasCurrentObject());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Unable to access archive directory (" + tree.Path("gone/") +
                                      ").\nPlease check if the storage device is online.");
    EXPECT_EQ(view.boxes[0].box, VelsumBox::Error);
}

// Root's archive folder lies in a folder that another account (nobody) owns, and that account
// exchanges it with a folder of its own once the window has read the settings: the settings are
// saved (their "~" copy first) in root's folder that was read, nothing in nobody's.
TEST_F(ControllerTest, ArchiveSettingsAreSavedInTheFolderTheyWereReadIn) {
    // Only root can give folders to the other account and act as it.
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    auto data = Build();
    AddArchive(*data, "Docs");
    const std::string saved = tree.Read("backup/Docs/Velsum.rule");
    tree.MakeDirectory("backup/Forged");
    tree.WriteFile("backup/Forged/Velsum.rule", "nobody's settings");
    // The tree root and backup must be searchable by others, so that the other account can reach
    // its folders to exchange them.
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.Path("backup").c_str(), 0755), 0);
    // The other account owns backup, which lets it rename the entries inside it, root's Docs among
    // them.
    GiveToNobody(tree.Path("backup"));
    GiveTreeToNobody(tree.Path("backup/Forged"));
    // The settings are read from root's folder before the exchange. The later save must go back to
    // that same folder.
    data->OpenArchive();
    ASSERT_TRUE(data->m_ruleCursor->HasCurrentObject());

    // The trailing separator is stripped, so both names passed to renameat2 are plain directory
    // paths.
    const std::string docs = FWFileRemoveSeparator(tree.Path("backup/Docs/"));
    const std::string forged = FWFileRemoveSeparator(tree.Path("backup/Forged/"));
    // The exchange runs in a child process; per the skip reason, that side needs root to become
    // the other account. RENAME_EXCHANGE swaps both paths in one step, and the lambda returns the
    // text checked below, or the errno text if the swap fails.
    ASSERT_EQ(RunInChild(true,
                         [&]() -> std::string {
                             return ::renameat2(AT_FDCWD, docs.c_str(), AT_FDCWD, forged.c_str(),
                                                RENAME_EXCHANGE) == 0
                                        ? "exchanged"
                                        : "exchange failed: " + FWGetErrnoText(errno);
                         }),
              "exchanged");
    // The edit and save come after the exchange. Root's folder now stands at the Forged path, so
    // that is where the copy and the new settings must appear.
    data->m_ruleCursor->Edit();
    Rule(*data)->SetPurgeDays(9);
    ASSERT_TRUE(data->SaveChanges()) << view.Texts();

    // nobody's folder now stands at root's path; root's own at nobody's.
    EXPECT_EQ(tree.Read("backup/Docs/Velsum.rule"), "nobody's settings");
    // No copy is taken in the other account's folder, which now stands at the old path.
    EXPECT_FALSE(tree.Exists("backup/Docs/Velsum.rule~"));
    EXPECT_NE(tree.Read("backup/Forged/Velsum.rule"), saved);
    EXPECT_EQ(tree.Read("backup/Forged/Velsum.rule~"), saved);
}

// A profile or preferences file that is there but holds nothing usable: the user is asked, naming
// the file and saying where it is kept; nothing is written unless the user goes on. Then the
// damaged file's bytes are kept beside it under a name that says so (one not taken yet), the "~"
// copy keeps what it held, and the file itself starts over.
TEST_F(ControllerTest, ADamagedSettingsFileIsReportedAndKeptAndNothingIsWrittenUntilTheUserDecides) {
    // The undamaged contents written for whichever of the two files a case does not damage.
    const std::string goodProfile =
        "FileVersion=2.1\n\n[ArchiveProfile]\n\n"
        "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Daily\"\n";
    const std::string goodPreferences = "FileVersion=2.1\n\n[ArchivePreferences]\n\nTipIndex=\"-1\"\n";
    // A valid profile body without the FileVersion line.
    const std::string handEdited =
        "[ArchiveProfile]\n\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Mine\"\n";
    // A task "Daily" and its archive "Docs", written by hand.
    const std::string handTask =
        "FileVersion=2.1\n\n[ArchiveProfile]\n\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\n"
        "Name=\"Daily\"\n\n";
    // Starts with "]" because it closes the section header whose path each variant below writes
    // before it.
    const std::string handArchive = "]\n\nName=\"Docs\"\nTargetDirectory=\"/srv/backup/Docs/\"\n";
    // The archive section's path starts at the task and leaves out ArchiveProfile.
    const std::string handPlaced =
        handTask + "[ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy" + handArchive;
    // The same archive path with a blank after ArchiveProfile.
    const std::string handSpaced =
        handTask + "[ArchiveProfile \\RuleGroups\\ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy" +
        handArchive;
    // The task's section has no profile in its path.
    const std::string handAlone =
        "FileVersion=2.1\n\n[ArchiveProfile]\n\n[ArchiveRuleGroup]\n\nName=\"Daily\"\n\n"
        "[ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy" +
        handArchive;
    // The path names the task "Daily" where the class name belongs.
    const std::string handNamed =
        handTask + "[ArchiveProfile\\RuleGroups\\Daily\\RuleProxies\\ArchiveRuleProxy" + handArchive;
    const struct {
        const char* name;
        const char* file;
        std::string damaged;
        std::string reason;  // part of the message after the file's path
        bool withCopy;       // a "~" copy beside it
        bool damagedBefore;  // a file kept from an earlier damage
    } cases[] = {
        {"empty profile", "Velsum.cf", "", ": no settings in the file", true, false},
        {"profile of the version line only", "Velsum.cf", "FileVersion=2.1\n", ": no settings in the file",
         true, false},
        {"garbage profile", "Velsum.cf", "FileVersion=2.1\n\n[ArchiveProfile]\n\n\x01\x02 garbage\n",
         ": parse operation failed", true, false},
        {"empty preferences", "Velsum.ini", "", ": no settings in the file", true, false},
        {"hand-edited profile without its version line, no copy", "Velsum.cf", handEdited,
         ": parse operation failed (the FileVersion line is missing)", false, false},
        {"garbage profile, no copy", "Velsum.cf",
         "\x7f"
         "ELF\x02\x01 garbage\n",
         ": parse operation failed (the FileVersion line is missing)", false, false},
        {"0-byte profile, no copy", "Velsum.cf", "", ": no settings in the file", false, false},
        {"0-byte preferences, no copy", "Velsum.ini", "", ": no settings in the file", false, false},
        {"a profile damaged before", "Velsum.cf", handEdited, ": parse operation failed", false, true},
        // Hand-written sections that are not where their parent's path puts them: the loader takes
        // them for objects of their own, which a profile cannot hold.
        {"an archive section whose path leaves out the profile", "Velsum.cf", handPlaced,
         ": the section at line 9 holds an archive outside every task", true, false},
        {"an archive section with a blank in its path", "Velsum.cf", handSpaced,
         ": the section at line 9 holds an archive outside every task", false, false},
        {"a task section on its own", "Velsum.cf", handAlone,
         ": the section at line 5 holds a task outside the profile", false, false},
        {"an archive section naming its task", "Velsum.cf", handNamed,
         ": parse operation failed (parse error: [ArchiveProfile\\RuleGroups\\Daily\\RuleProxies\\"
         "ArchiveRuleProxy])",
         false, false},
        {"preferences beside a profile", "Velsum.ini", goodPreferences + goodProfile.substr(16),
         ": the section at line 7 holds a profile, which has a file of its own", false, false},
    };
    // Every case runs twice, first with Cancel and then with Ok, each from a freshly written data
    // folder.
    for (const auto& c : cases) {
        for (const VelsumAnswer answer : {VelsumAnswer::Cancel, VelsumAnswer::Ok}) {
            SCOPED_TRACE(std::string(c.name) + (answer == VelsumAnswer::Ok ? ", OK" : ", Cancel"));
            std::filesystem::remove_all(Data(""));
            tree.MakeDirectory("config/Velsum");
            // Only the named file is damaged. The other one gets its undamaged text, so exactly
            // one box should come.
            const bool profile = std::string(c.file) == "Velsum.cf";
            const std::string file = std::string("config/Velsum/") + c.file;
            tree.WriteFile("config/Velsum/Velsum.cf", profile ? c.damaged : goodProfile);
            tree.WriteFile("config/Velsum/Velsum.ini", profile ? goodPreferences : c.damaged);
            const std::string good = profile ? goodProfile : goodPreferences;
            // withCopy puts the undamaged text in the "~" copy, which must come through both
            // answers unchanged.
            if (c.withCopy) {
                tree.WriteFile(file + "~", good);
            }
            const std::string earlier = "kept from an earlier damage";
            // A file already named .damaged makes the kept name move on to .damaged-2, and the
            // earlier file must stay as it was.
            if (c.damagedBefore) {
                tree.WriteFile(file + ".damaged", earlier);
            }
            const std::string kept = c.damagedBefore ? file + ".damaged-2" : file + ".damaged";
            // The folder listing before the start. After a Cancel it must be the same, since
            // nothing may be written.
            const std::string listed = tree.List("config/Velsum");
            view.boxes.clear();
            // A single answer, for the single question about the damaged file.
            view.answers = {answer};

            std::unique_ptr<VelsumData> data;
            if (answer == VelsumAnswer::Cancel) {
                // Cancel aborts the construction with FWEOperationAborted.
                EXPECT_THROW(data = Build(), FWEOperationAborted);
                // Byte for byte as it was, and nothing else written.
                EXPECT_EQ(tree.Read(file), c.damaged);
                EXPECT_EQ(tree.List("config/Velsum"), listed);
            } else {
                // Ok keeps the damaged bytes under the kept name and writes defaults in place of
                // the file.
                data = Build();
                // Default settings in place of the damaged file, which is kept byte for byte.
                EXPECT_TRUE(tree.Exists(file));
                EXPECT_NE(tree.Read(file), c.damaged);
                ASSERT_TRUE(tree.Exists(kept));
                EXPECT_EQ(tree.Read(kept), c.damaged);
                // A profile that starts over has no tasks, so this is a first run. When only the
                // preferences start over, the undamaged profile keeps its task.
                EXPECT_EQ(data->m_firstRun, profile);
                data.reset();
            }
            if (c.withCopy) {
                EXPECT_EQ(tree.Read(file + "~"), good);
            } else {
                EXPECT_FALSE(tree.Exists(file + "~"));
            }
            if (c.damagedBefore) {
                EXPECT_EQ(tree.Read(file + ".damaged"), earlier);
            }
            // The box names the file and the reason, says where the damaged file is kept and
            // whether a "~" copy stays, and asks for OK or Cancel.
            ASSERT_EQ(view.boxes.size(), 1u);
            const std::string& text = view.boxes[0].text;
            EXPECT_NE(text.find(Data(c.file) + c.reason), std::string::npos) << text;
            const std::string what = profile ? "profile" : "preferences";
            EXPECT_NE(text.find("\n\nPress 'OK' to start over with the default " + what + " (" +
                                Data(c.file) + " is kept as " + tree.Path(kept) +
                                (c.withCopy ? ", its copy " + Data(c.file) + "~ as it is" : "") +
                                "), or 'Cancel' to exit and change no file."),
                      std::string::npos)
                << text;
            EXPECT_EQ(view.boxes[0].box, VelsumBox::OkCancelWarning);
        }
    }
}

// A profile written by hand in the forms a user may give it: the task "Daily" and its archive
// "Docs" are read, a later save writes every one of their settings back, and the "~" copy keeps
// the hand's own text.
TEST_F(ControllerTest, AHandWrittenProfileLosesNothingWhenSavedBack) {
    // task and archive are the section paths of the documented form. Every case must read back as
    // the same task "Daily" and archive "Docs".
    const std::string task = "ArchiveProfile\\RuleGroups\\ArchiveRuleGroup";
    const std::string archive = task + "\\RuleProxies\\ArchiveRuleProxy";
    const std::string documented =
        "FileVersion=2.1\n\n[ArchiveProfile]\n\n[" + task +
        "]\n\nName=\"Daily\"\nScanMode=\"Time-Of-Day\"\nScanTimeOfDay=\"3600\"\n\n[" + archive +
        "]\n\nName=\"Docs\"\nTargetDirectory=\"/srv/backup/Docs/\"\n";
    // Turns each "\n" of the documented text into "\r\n" for the CR LF case.
    std::string crlf;
    for (const char c : documented) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const struct {
        const char* name;
        std::string text;
        bool archiveNamed;
    } cases[] = {
        {"as documented", documented, true},
        {"settings in another order",
         "FileVersion=2.1\n[ArchiveProfile]\n[" + task +
             "]\nScanTimeOfDay=\"3600\"\nScanMode=\"Time-Of-Day\"\nName=\"Daily\"\n[" + archive +
             "]\nTargetDirectory=\"/srv/backup/Docs/\"\nName=\"Docs\"\n",
         true},
        {"the archive's name left out",
         "FileVersion=2.1\n[ArchiveProfile]\n[" + task +
             "]\nName=\"Daily\"\nScanMode=\"Time-Of-Day\"\nScanTimeOfDay=\"3600\"\n[" + archive +
             "]\nTargetDirectory=\"/srv/backup/Docs/\"\n",
         false},
        {"names in other cases",
         "FileVersion=2.1\n[archiveprofile]\n[archiveprofile\\rulegroups\\archiverulegroup]\n"
         "name=\"Daily\"\nscanmode=\"Time-Of-Day\"\nscantimeofday=\"3600\"\n"
         "[ARCHIVEPROFILE\\RULEGROUPS\\ARCHIVERULEGROUP\\RULEPROXIES\\ARCHIVERULEPROXY]\n"
         "NAME=\"Docs\"\nTargetdirectory=\"/srv/backup/Docs/\"\n",
         true},
        {"blanks around headers, names and values, values unquoted",
         "FileVersion=2.1\n  [ ArchiveProfile ]\n [ " + task +
             " ]\n\tName = Daily\n  ScanMode =Time-Of-Day\nScanTimeOfDay= 3600\n [ " + archive +
             " ]\n  Name = Docs \n TargetDirectory = /srv/backup/Docs/\n",
         true},
        {"comments", "; my settings\n" + documented + "# end\n", true},
        {"CR LF line ends", crlf, true},
        {"no line end after the last line", documented.substr(0, documented.size() - 1), true},
    };
    // Each case starts from a data folder that holds only the hand-written profile.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Data(""));
        tree.MakeDirectory("config/Velsum");
        tree.WriteFile("config/Velsum/Velsum.cf", c.text);
        view.boxes.clear();
        auto data = Build();
        // A form that is read without complaint shows no box.
        EXPECT_TRUE(view.boxes.empty()) << view.Texts();
        // Setting Verify makes the profile dirty, so the save below writes the whole file back in
        // the documented form.
        data->m_profileCursor->Edit();
        Profile(*data)->SetVerify(true);
        ASSERT_TRUE(data->SaveChanges()) << view.Texts();
        data.reset();

        // The new setting goes into the [ArchiveProfile] section. find("[" + task) matches the
        // task header, not "[ArchiveProfile]", because the next character there is "\\" rather
        // than "]".
        std::string expected = documented;
        expected.insert(expected.find("[" + task), "Verify=\"true\"\n\n");
        if (!c.archiveNamed) {
            // Erases the 12 characters of Name="Docs" plus its line end. The first match is the
            // archive's name, because the task is named Daily.
            expected.erase(expected.find("Name=\"Docs\"\n"), 12);
        }
        EXPECT_EQ(tree.Read("config/Velsum/Velsum.cf"), expected);
        // The "~" copy holds the user's own text byte for byte, comments and CR LF included.
        EXPECT_EQ(tree.Read("config/Velsum/Velsum.cf~"), c.text);
    }
}

// A damaged file that cannot be kept (here every name for it is taken) is not started over: the
// start ends with the reason, and every file stays as it was.
TEST_F(ControllerTest, ADamagedSettingsFileThatCannotBeKeptIsNotReplaced) {
    // A profile without its FileVersion line, so it is damaged.
    const std::string damaged = "[ArchiveProfile]\n\nName=\"Mine\"\n";
    tree.MakeDirectory("config/Velsum");
    tree.WriteFile("config/Velsum/Velsum.cf", damaged);
    tree.WriteFile("config/Velsum/Velsum.ini", "FileVersion=2.1\n\n[ArchivePreferences]\n\n");
    // .damaged and .damaged-2 up to .damaged-99 are all taken. The message names -99 as the last
    // name that could not be used.
    tree.WriteFile("config/Velsum/Velsum.cf.damaged", "1");
    for (int number = 2; number <= 99; ++number) {
        tree.WriteFile("config/Velsum/Velsum.cf.damaged-" + std::to_string(number), std::to_string(number));
    }
    const std::string listed = tree.List("config/Velsum");
    // Ok asks to start over, which cannot happen when the damaged file cannot be kept.
    view.answers = {VelsumAnswer::Ok};
    std::string raised = "no exception";
    // An abort and any other exception are told apart, so a failure shows which one came.
    try {
        auto data = Build();
    } catch (const FWEOperationAborted&) {
        raised = "aborted";
    } catch (const FWException& error) {
        raised = error.GetText();
    }
    // rfind with position 0 tests for a prefix. The reason after "(" is not checked.
    EXPECT_EQ(raised.rfind("The profile was not started over: " + Data("Velsum.cf") +
                               " could not be kept as " + Data("Velsum.cf.damaged-99") + " (",
                           0),
              0u)
        << raised;
    EXPECT_EQ(tree.Read("config/Velsum/Velsum.cf"), damaged);
    EXPECT_EQ(tree.Read("config/Velsum/Velsum.cf.damaged-99"), "99");
    EXPECT_EQ(tree.List("config/Velsum"), listed);
}

// Damaged archive settings: the error names the rule file and says what is wrong, and the entry
// keeps the name it had.
TEST_F(ControllerTest, ADamagedRuleFileIsReportedByNameAndTheEntryKeepsItsName) {
    // Each case damages the rule file of a saved archive in one way. The "too large" case writes
    // 64 MiB plus one byte, and the expected text checks only the beginning of the size error.
    const struct {
        const char* name;
        std::function<void(const std::string& path)> damage;
        std::string reason;
    } cases[] = {
        {"empty", [](const std::string& path) { WriteBytes(path, ""); }, ": no settings in the file"},
        {"version line only", [](const std::string& path) { WriteBytes(path, "FileVersion=2.0\n"); },
         ": no settings in the file"},
        {"garbage",
         [](const std::string& path) {
             // Binary bytes without the FileVersion line.
             WriteBytes(path,
                        "\x7f"
                        "ELF\x02\x01\x01 garbage\n");
         },
         ": parse operation failed (the FileVersion line is missing)"},
        {"truncated in a section header",
         [](const std::string& path) {
             // Cuts the file ten characters into the "[ArchiveRule]" header, keeping "[ArchiveRu"
             // and adding a line end. That fragment appears in the expected parse error.
             const std::string whole = ReadBytes(path);
             WriteBytes(path, whole.substr(0, whole.find("[ArchiveRule]") + 10) + "\n");
         },
         ": parse operation failed (parse error: [ArchiveRu)"},
        {"a folder",
         [](const std::string& path) {
             // A folder now stands where the file was, so reading it fails with the system's error
             // text.
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         ": read operation failed (Is a directory)"},
        {"too large",
         [](const std::string& path) { WriteBytes(path, std::string(64 * 1024 * 1024 + 1, ';')); },
         "Size exceeded ("},
        {"a filter section whose path leaves out the archive",
         [](const std::string& path) {
             // Appends a filter section whose path leaves out the archive, after the valid
             // settings.
             WriteBytes(path, ReadBytes(path) + "\n[ArchiveFilter]\n\nValue=\"*.doc\"\n");
         },
         " holds a filter outside the archive's settings"},
    };
    // Each case starts with no data folder and no backup folder, then saves an archive "Docs" and
    // damages its rule file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Data(""));
        std::filesystem::remove_all(tree.Path("backup"));
        auto data = Build();
        AddArchive(*data, "Docs");
        const std::string ruleFile = tree.Path("backup/Docs/Velsum.rule");
        c.damage(ruleFile);
        // The controller is rebuilt, so the damaged file is read from disk afresh.
        data.reset();

        data = Build();
        view.boxes.clear();
        // Neither the status update nor the opening may show a box. The error must come as an
        // FWException naming the rule file.
        data->UpdateStatus();
        std::string raised;
        try {
            data->OpenArchive();
        } catch (const FWException& error) {
            raised = error.GetText();
        }
        EXPECT_NE(raised.find(ruleFile), std::string::npos) << raised;
        EXPECT_NE(raised.find(c.reason), std::string::npos) << raised;
        EXPECT_TRUE(view.boxes.empty()) << view.Texts();
        const auto* entry = data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
        // The entry keeps its name, and the profile still holds it. Nothing was saved, so the rule
        // has no "~" copy.
        EXPECT_EQ(entry->GetName(), "Docs");
        data.reset();
        EXPECT_NE(tree.Read("config/Velsum/Velsum.cf").find("Name=\"Docs\""), std::string::npos);
        EXPECT_FALSE(tree.Exists("backup/Docs/Velsum.rule~"));
    }
}

// ConfirmSave, the answer, then: the result, whether a question came, the purge days on disk.
struct AskCase {
    // ConfirmSave in the preferences. answer is the scripted reply; result is what
    // AskSaveChanges(false) returns; asked is whether a box came; savedPurgeDays is the value read
    // back from the rule file.
    bool confirmSave;
    VelsumAnswer answer;
    bool result;
    bool asked;
    int savedPurgeDays;
};

class AskSaveTest : public ControllerTest, public ::testing::WithParamInterface<AskCase> {};

// An archive edit and a task edit are both pending. The case's ConfirmSave and answer decide what
// is written and what stays pending.
TEST_P(AskSaveTest, TheQuestionFollowsConfirmSaveAndTheAnswer) {
    const AskCase& c = GetParam();
    auto data = Build();
    AddArchive(*data, "Docs");
    data->m_preferencesCursor->Edit();
    data->m_preferencesCursor->GetCurrentObject<ArchivePreferences>()->SetConfirmSave(c.confirmSave);
    // Post commits the preference change, so only the archive and task edits are pending when the
    // question comes.
    data->m_preferencesCursor->Post();

    data->m_ruleCursor->Edit();
    Rule(*data)->SetPurgeDays(5);
    // A task edit pending beside it.
    data->m_ruleGroupsCursor->Edit();
    data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->SetName("Renamed");
    view.boxes.clear();
    view.answers = {c.answer};

    EXPECT_EQ(data->AskSaveChanges(false), c.result);
    EXPECT_EQ(!view.boxes.empty(), c.asked);
    if (c.asked) {
        EXPECT_EQ(view.boxes[0].text, "Save archive settings before you continue?");
        EXPECT_EQ(view.boxes[0].box, VelsumBox::YesNoCancel);
    }
    // A separate rule reads the file from disk, so the check sees what was written, not the
    // controller's copy. PurgeDays that was never set reads as 0.
    ArchiveRule stored;
    stored.SetTargetDirectory(tree.Path("backup/Docs/"));
    ASSERT_TRUE(stored.LoadRuleFile());
    EXPECT_EQ(stored.GetPurgeDays().ValueOr(0), c.savedPurgeDays);
    const bool taskSaved = tree.Read("config/Velsum/Velsum.cf").find("Renamed") != std::string::npos;
    // Cancel keeps both edits pending; No drops both; Yes and no question write both.
    if (c.result && c.answer != VelsumAnswer::No) {
        EXPECT_TRUE(taskSaved);
        EXPECT_FALSE(data->m_ruleCursor->IsEditing());
    } else if (c.answer == VelsumAnswer::No) {
        EXPECT_FALSE(taskSaved);
        EXPECT_FALSE(data->m_ruleCursor->IsEditing());
        EXPECT_FALSE(data->m_profileCursor->IsEditing());
    } else {
        EXPECT_FALSE(taskSaved);
        EXPECT_TRUE(data->m_ruleCursor->IsModified());
        EXPECT_TRUE(data->m_profileCursor->IsEditing());
    }
}

// With ConfirmSave off, the queued Cancel is never taken: the save goes through without a
// question.
INSTANTIATE_TEST_SUITE_P(Table, AskSaveTest,
                         ::testing::Values(AskCase{true, VelsumAnswer::Yes, true, true, 5},
                                           AskCase{true, VelsumAnswer::No, true, true, 0},
                                           AskCase{true, VelsumAnswer::Cancel, false, true, 0},
                                           AskCase{false, VelsumAnswer::Cancel, true, false, 5}));

// A task edit alone never raises the question. With the forced flag, an archive edit is also saved
// without one.
TEST_F(ControllerTest, ForcedAskSavesWithoutAQuestionAndATaskEditAloneNeverAsks) {
    auto data = Build();
    AddArchive(*data, "Docs");
    data->m_ruleGroupsCursor->Edit();
    data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->SetName("Renamed");
    view.boxes.clear();
    EXPECT_TRUE(data->AskSaveChanges(false));
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_NE(tree.Read("config/Velsum/Velsum.cf").find("Renamed"), std::string::npos);

    data->m_ruleCursor->Edit();
    Rule(*data)->SetPurgeDays(9);
    EXPECT_TRUE(data->AskSaveChanges(true));
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_FALSE(data->m_ruleCursor->IsEditing());
}

// An empty source fails validation. The box starts with the error header, and the rule stays in
// edit state.
TEST_F(ControllerTest, InvalidArchiveSettingsAreRefusedAndStayPending) {
    auto data = Build();
    AddArchive(*data, "Docs");
    data->m_ruleCursor->Edit();
    Rule(*data)->SetSourceDirectory(std::string());
    view.boxes.clear();
    EXPECT_FALSE(data->SaveChanges());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text.rfind("Unable to save changes. The following errors were detected:\n", 0),
              0u);
    EXPECT_TRUE(data->m_ruleCursor->IsEditing());
}

// A directory where Velsum.cf belongs cannot be replaced by a file, so the save fails whatever the
// permissions.
TEST_F(ControllerTest, AProfileThatCannotBeWrittenIsReportedAndTheEditsStay) {
    auto data = Build();
    // A directory in the file's place cannot be written over, whatever the rights.
    ASSERT_EQ(::unlink(Data("Velsum.cf").c_str()), 0);
    tree.MakeDirectory("config/Velsum/Velsum.cf");
    ASSERT_TRUE(data->NewTask());
    view.boxes.clear();
    EXPECT_FALSE(data->SaveChanges());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text.rfind("Unable to save config file.\n(", 0), 0u);
    EXPECT_TRUE(data->m_profileCursor->IsEditing());
    // An operation that needs the save stops.
    EXPECT_FALSE(data->NewTask());

    // Once the directory is gone, the same pending edit saves, and a new controller reads one task
    // back.
    ASSERT_EQ(::rmdir(Data("Velsum.cf").c_str()), 0);
    EXPECT_TRUE(data->SaveChanges());
    EXPECT_FALSE(data->m_profileCursor->IsEditing());
    EXPECT_EQ(Build()->m_profileCursor->GetCurrentObject<ArchiveProfile>()->GetRuleGroups().size(), 1u);
}

// The same check for the preferences file. A second SavePreferences with nothing pending still
// returns true.
TEST_F(ControllerTest, PreferencesThatCannotBeWrittenAreReportedAndTheEditStays) {
    auto data = Build();
    ASSERT_EQ(::unlink(Data("Velsum.ini").c_str()), 0);
    tree.MakeDirectory("config/Velsum/Velsum.ini");
    data->m_preferencesCursor->Edit();
    data->m_preferencesCursor->GetCurrentObject<ArchivePreferences>()->SetConfirmSave(false);
    EXPECT_FALSE(data->SavePreferences());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text.rfind("Unable to save config file.\n(", 0), 0u);
    EXPECT_TRUE(data->m_preferencesCursor->IsEditing());

    ASSERT_EQ(::rmdir(Data("Velsum.ini").c_str()), 0);
    EXPECT_TRUE(data->SavePreferences());
    EXPECT_FALSE(data->m_preferencesCursor->IsEditing());
    EXPECT_TRUE(data->SavePreferences());
}

// With no tasks there is nothing to ask about when closing.
TEST_F(ControllerTest, ClosingWithoutTasksNeedsNoQuestion) {
    auto data = Build();
    EXPECT_TRUE(data->ConfirmClose());
    EXPECT_TRUE(view.boxes.empty());
}

// The local class changes only HasWindow. After m_treeChanged is cleared, NewTask must leave it
// false without a window.
TEST_F(ControllerTest, WithoutAWindowTheCursorsChangeNoFlags) {
    class Windowless : public ScriptedView {
    public:
        bool HasWindow() const override { return false; }
    } windowless;
    VelsumData data(&windowless);
    data.m_treeChanged = false;
    ASSERT_TRUE(data.NewTask());
    EXPECT_FALSE(data.m_treeChanged);
}

// A plain file named config stands where the data folder's parent must be, so the constructor
// throws.
TEST_F(ControllerTest, ADataFolderThatCannotBeMadeFailsTheConstruction) {
    tree.WriteFile("config", "a file where the folder belongs");
    EXPECT_THROW(Build(), FWException);
}

// One undo cancels both the archive edit and the task rename: both cursors return to Browse, and
// the task keeps its name "Backup".
TEST_F(ControllerTest, UndoCancelsTheArchiveAndTheProfileEdits) {
    auto data = Build();
    AddArchive(*data, "Docs");
    data->m_ruleCursor->Edit();
    Rule(*data)->SetPurgeDays(3);
    data->m_ruleGroupsCursor->Edit();
    data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->SetName("Renamed");
    data->UndoChanges();
    EXPECT_EQ(data->m_ruleCursor->GetState(), FWCursorState::Browse);
    EXPECT_EQ(data->m_profileCursor->GetState(), FWCursorState::Browse);
    EXPECT_EQ(std::string(data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->GetName()),
              "Backup");
}

// A task still in Insert state is dropped without writing the profile and without a box.
TEST_F(ControllerTest, RemovingATaskStillBeingInsertedDropsItWithoutASave) {
    auto data = Build();
    const std::string before = tree.Read("config/Velsum/Velsum.cf");
    ASSERT_TRUE(data->NewTask());
    ASSERT_EQ(data->m_ruleGroupsCursor->GetState(), FWCursorState::Insert);
    EXPECT_TRUE(data->RemoveTask());
    EXPECT_TRUE(Profile(*data)->GetRuleGroups().empty());
    EXPECT_FALSE(data->m_profileCursor->IsEditing());
    EXPECT_EQ(tree.Read("config/Velsum/Velsum.cf"), before);
    EXPECT_TRUE(view.boxes.empty());
}

// Removing takes effect at the next save. A restart sees only Docs, and after the last task is
// removed, a restart sees a first run again. The archive directories and their rule files stay on
// disk.
TEST_F(ControllerTest, RemovingASavedTaskOrArchiveTakesEffectAtTheNextSaveAndKeepsTheFiles) {
    auto data = Build();
    AddArchive(*data, "Docs");
    AddArchive(*data, "Mail");
    EXPECT_TRUE(data->RemoveArchive());
    ASSERT_TRUE(data->SaveChanges());
    auto reread = Build();
    const auto& tasks = Profile(*reread)->GetRuleGroups();
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(tasks.front()->GetRuleProxies().size(), 1u);
    EXPECT_EQ(std::string(tasks.front()->GetRuleProxies().front()->GetName()), "Docs");
    reread.reset();

    EXPECT_TRUE(data->RemoveTask());
    ASSERT_TRUE(data->SaveChanges());
    EXPECT_TRUE(Build()->m_firstRun);
    EXPECT_TRUE(tree.Exists("backup/Docs/Velsum.rule"));
    EXPECT_TRUE(tree.Exists("backup/Mail/Velsum.rule"));
}

// Removing an archive that is still in Insert state ends both edits and leaves only the saved Docs
// in the task.
TEST_F(ControllerTest, RemovingANewArchiveDropsItsEntryAndSettings) {
    auto data = Build();
    AddArchive(*data, "Docs");
    ASSERT_TRUE(data->NewArchive());
    data->OpenArchive();
    ASSERT_EQ(data->m_ruleCursor->GetState(), FWCursorState::Insert);
    EXPECT_TRUE(data->RemoveArchive());
    EXPECT_FALSE(data->m_ruleCursor->IsEditing());
    EXPECT_FALSE(data->m_profileCursor->IsEditing());
    EXPECT_EQ(Profile(*data)->GetRuleGroups().front()->GetRuleProxies().size(), 1u);
}

// A success status and a time stamp are saved first, so the check shows that the copy does not
// carry them over.
TEST_F(ControllerTest, ADuplicateIsANewArchiveBesideTheOldOne) {
    auto data = Build();
    AddArchive(*data, "Docs");
    data->m_ruleCursor->Edit();
    Rule(*data)->SetStatus(ArchiveRuleStatus::Success);
    Rule(*data)->SetTimeStamp(FWDateTime(1700000000));
    ASSERT_TRUE(data->SaveChanges());

    // The duplicate's entry has no target until it is saved. The copy is named "Docs (copy)", gets
    // a directory of that name, keeps the source, and its status and time stamp are reset.
    ASSERT_TRUE(data->DuplicateArchive());
    EXPECT_EQ(
        std::string(data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()->GetTargetDirectory()),
        "");
    data->OpenArchive();
    ASSERT_EQ(data->m_ruleCursor->GetState(), FWCursorState::Insert);
    const ArchiveRule* copy = Rule(*data);
    EXPECT_EQ(std::string(copy->GetName()), "Docs (copy)");
    EXPECT_EQ(std::string(copy->GetTargetDirectory()), tree.Path("backup/Docs (copy)/"));
    EXPECT_EQ(copy->GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Unknown));
    EXPECT_TRUE(copy->GetTimeStamp().IsNull());
    EXPECT_EQ(std::string(copy->GetSourceDirectory()), tree.Path("home/Docs/"));

    // Saving asks to create the new directory, and the old archive's rule file stays where it was.
    view.boxes.clear();
    view.answers = {VelsumAnswer::Ok};
    ASSERT_TRUE(data->SaveChanges());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, tree.Path("backup/Docs (copy)/") + " does not exist. Create?");
    EXPECT_TRUE(tree.Exists("backup/Docs (copy)/Velsum.rule"));
    EXPECT_TRUE(tree.Exists("backup/Docs/Velsum.rule"));
}

// After its entry is removed, the archive is added again from its rule file. It opens in Browse
// state, because its settings already exist.
TEST_F(ControllerTest, AnExistingArchiveIsAddedByItsSettingsFile) {
    auto data = Build();
    AddArchive(*data, "Docs");
    ASSERT_TRUE(data->RemoveArchive());
    ASSERT_TRUE(data->AddExistingArchive(tree.Path("backup/Docs/Velsum.rule")));
    data->OpenArchive();
    ASSERT_TRUE(data->m_ruleCursor->HasCurrentObject());
    EXPECT_EQ(data->m_ruleCursor->GetState(), FWCursorState::Browse);
    EXPECT_EQ(std::string(Rule(*data)->GetName()), "Docs");
    ASSERT_TRUE(data->SaveChanges());
    EXPECT_EQ(std::string(data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()->GetName()),
              "Docs");
}

// With chosenFile empty the dialog counts as cancelled, so nothing is added. The recorded text
// shows the title, the start folder, the default file name and both filters.
TEST_F(ControllerTest, TheFileDialogOffersSettingsFilesAndVersionOneMarkers) {
    auto data = Build();
    AddArchive(*data, "Docs");
    ASSERT_TRUE(data->RemoveArchive());
    view.boxes.clear();
    EXPECT_FALSE(data->AddExistingArchive());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text,
              "Add Existing Archive|" + std::string(ArchiveCurrentPreferences->GetBackupDirectory()) +
                  "|Velsum.rule|Velsum Archive|*.rule|Velsum Version 1 Archive|Velsum_????????_?.vlm");
    EXPECT_TRUE(Profile(*data)->GetRuleGroups().front()->GetRuleProxies().empty());

    // Now the dialog returns the rule file, and the archive is added.
    view.chosenFile = tree.Path("backup/Docs/Velsum.rule");
    EXPECT_TRUE(data->AddExistingArchive());
    data->OpenArchive();
    EXPECT_EQ(std::string(Rule(*data)->GetName()), "Docs");
}

// A version-1 marker file adds an archive named after its folder. Its settings open in Insert
// state, with a box saying they are incomplete.
TEST_F(ControllerTest, AVersionOneArchiveOpensWithItsMessage) {
    auto data = Build();
    ASSERT_TRUE(data->NewTask());
    tree.MakeDirectory("old/Photos");
    tree.WriteFile("old/Photos/Velsum_46616800_1.vlm", "");
    ASSERT_TRUE(data->AddExistingArchive(tree.Path("old/Photos/Velsum_46616800_1.vlm")));
    data->OpenArchive();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Opened a version 1.x archive.\nThe archive settings are incomplete.");
    ASSERT_TRUE(data->m_ruleCursor->HasCurrentObject());
    EXPECT_EQ(data->m_ruleCursor->GetState(), FWCursorState::Insert);
    EXPECT_EQ(std::string(Rule(*data)->GetName()), "Photos");
    EXPECT_EQ(std::string(Rule(*data)->GetTargetDirectory()), tree.Path("old/Photos/"));
}

// A new archive aimed at a directory that already holds settings asks whether to take them. Cancel
// keeps the insert and saves nothing.
TEST_F(ControllerTest, ANewArchiveOnADirectoryWithSettingsOpensThemOnOk) {
    auto data = Build();
    AddArchive(*data, "Docs");
    ASSERT_TRUE(data->RemoveArchive());
    ASSERT_TRUE(data->NewArchive());
    data->OpenArchive();
    Rule(*data)->SetName("Other");
    Rule(*data)->SetSourceDirectory(tree.Path("home/"));
    Rule(*data)->SetTargetDirectory(tree.Path("backup/Docs/"));
    view.boxes.clear();
    view.answers = {VelsumAnswer::Cancel};
    EXPECT_FALSE(data->SaveChanges());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, ArchiveNotifyImportBackupData(tree.Path("backup/Docs/")).GetText());
    EXPECT_EQ(data->m_ruleCursor->GetState(), FWCursorState::Insert);

    // Ok takes the stored settings: the name and source come from the existing rule file, not from
    // the values typed.
    view.answers = {VelsumAnswer::Ok};
    EXPECT_TRUE(data->SaveChanges());
    EXPECT_FALSE(data->m_ruleCursor->IsEditing());
    data->OpenArchive();
    EXPECT_EQ(std::string(Rule(*data)->GetName()), "Docs");
    EXPECT_EQ(std::string(Rule(*data)->GetSourceDirectory()), tree.Path("home/Docs/"));
}

// MoveArchiveDirectory is called directly, so the default backup root is refused by its own check.
TEST_F(ControllerTest, TheDefaultBackupRootIsNoArchiveDirectory) {
    auto data = Build();
    AddArchive(*data, "Docs");
    data->m_ruleCursor->Edit();
    // Asked directly: the root usually holds the source too, which validation refuses first.
    Rule(*data)->SetTargetDirectory(std::string(ArchivePreferences().GetBackupDirectory()));
    view.boxes.clear();
    EXPECT_FALSE(data->MoveArchiveDirectory());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Please choose an archive directory on the backup volume");
    EXPECT_TRUE(tree.Exists("backup/Docs/Velsum.rule"));
}

// The refusal text, shared by MoveTest and AMoveToAnotherFileSystemIsToldByDevice.
const char* const CannotMoveText =
    "Archives cannot be moved across different volumes, or to an existing directory.\n"
    "Tip: If you are sure, you can copy all files in an archive manually to the new location,\n"
    "and then use 'Add Existing...' to add the newly copied archive.";

// A change of the archive directory on one file system, by whether the archive has run, what is
// at the new place already, and the answer.
struct MoveCase {
    // name also names the test instance. hasRun sets a success status; targetExists makes the new
    // folder beforehand; firstBoxBegins is the prefix the first box must have.
    const char* name;
    bool hasRun;
    bool targetExists;
    VelsumAnswer answer;
    bool saved;
    const char* firstBoxBegins;
};

// MoveTest takes each row of the table below as its parameter.
class MoveTest : public ControllerTest, public ::testing::WithParamInterface<MoveCase> {};

// Velsum_old.vlf is an extra file in the archive directory. It shows whether the whole directory
// was renamed or left in place.
TEST_P(MoveTest, TheDirectoryIsRenamedNeverOverAnExistingOne) {
    const MoveCase& c = GetParam();
    auto data = Build();
    AddArchive(*data, "Docs");
    tree.WriteFile("backup/Docs/Velsum_old.vlf", "data");
    // A folder made beforehand at the new place. The move must never replace it, even when it is
    // empty.
    if (c.targetExists) {
        tree.MakeDirectory("backup/deep/Moved");
    }
    const std::string target = tree.Path("backup/deep/Moved/");
    data->m_ruleCursor->Edit();
    Rule(*data)->SetTargetDirectory(target);
    if (c.hasRun) {
        Rule(*data)->SetStatus(ArchiveRuleStatus::Success);
    }
    view.boxes.clear();
    view.answers = {c.answer};
    EXPECT_EQ(data->SaveChanges(), c.saved);
    ASSERT_FALSE(view.boxes.empty());
    // Checks only the beginning of the first box. When the move goes ahead, the file must be under
    // the new path and the entry must name it.
    EXPECT_EQ(view.boxes[0].text.rfind(c.firstBoxBegins, 0), 0u) << view.boxes[0].text;
    if (c.saved) {
        EXPECT_FALSE(tree.Exists("backup/Docs"));
        EXPECT_EQ(tree.Read("backup/deep/Moved/Velsum_old.vlf"), "data");
        EXPECT_TRUE(tree.Exists("backup/deep/Moved/Velsum.rule"));
        EXPECT_EQ(std::string(
                      data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()->GetTargetDirectory()),
                  target);
    } else {
        EXPECT_EQ(tree.Read("backup/Docs/Velsum_old.vlf"), "data");
        EXPECT_TRUE(data->m_ruleCursor->IsModified());
        if (c.targetExists) {
            // The existing folder stays empty, so nothing was moved into it.
            EXPECT_EQ(tree.List("backup/deep/Moved"), "");
        }
    }
}

// The name generator turns each row's name into the test name, which GoogleTest requires to be
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, MoveTest,
    ::testing::Values(
        MoveCase{"renamed", false, false, VelsumAnswer::Ok, true, "Archive directory was changed:\nold: "},
        MoveCase{"run_renamed", true, false, VelsumAnswer::Ok, true, "Archive directory was changed:"},
        MoveCase{"cancelled", false, false, VelsumAnswer::Cancel, false, "Archive directory was changed:"},
        MoveCase{"run_onto_existing", true, true, VelsumAnswer::Ok, false, CannotMoveText},
        // Never replaced, even when empty: the rename fails.
        MoveCase{"onto_existing", false, true, VelsumAnswer::Ok, false, "Archive directory was changed:"}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, AMoveToAnotherFileSystemIsToldByDevice) {
    // /dev/shm is a memory file system on Linux; the test needs it on another device.
    const std::string other = "/dev/shm/";
    struct stat here {};
    struct stat there {};
    // The test runs only when /dev/shm is on another device and writable; otherwise it is skipped.
    if (::stat(tree.Root().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev || ::access(other.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no writable file system on another device at " << other;
    }
    // mkdtemp replaces the XXXXXX in the buffer itself, which is why the string's own data is
    // passed.
    std::string pattern = other + "velsum-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string elsewhere = pattern + "/";
    // The destructor removes the folder even when a fatal assertion ends the test early.
    struct Cleanup {
        std::string path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{elsewhere};

    auto data = Build();
    AddArchive(*data, "Docs");
    // An archive that has run stays where it is.
    data->m_ruleCursor->Edit();
    Rule(*data)->SetTargetDirectory(elsewhere + "Docs/");
    Rule(*data)->SetStatus(ArchiveRuleStatus::Success);
    view.boxes.clear();
    EXPECT_FALSE(data->SaveChanges());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, CannotMoveText);

    // Before its first run only the create question comes; the old directory stays.
    Rule(*data)->SetStatus(ArchiveRuleStatus::Unknown);
    view.boxes.clear();
    view.answers = {VelsumAnswer::Ok};
    EXPECT_TRUE(data->SaveChanges());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, elsewhere + "Docs/ does not exist. Create?");
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "Docs/Velsum.rule"));
    EXPECT_TRUE(tree.Exists("backup/Docs/Velsum.rule"));
}

// Follows a run: the archives whose progress it saw, and a cancel at the first file of the first.
class CancellingProgress : public FWSubscriber {
public:
    // Records the name of each archive that sends notifications, once per run of consecutive
    // notifications from it, and "?" when the sender is no rule. On request, it sets the global
    // cancel flag at the first Progress notification.
    void Notify(const FWNotification& notification, FWPublisher* publisher) override {
        const auto* rule = dynamic_cast<const ArchiveRule*>(publisher);
        const std::string name = rule != nullptr ? std::string(rule->GetName()) : "?";
        if (seen.empty() || seen.back() != name) {
            seen.push_back(name);
        }
        if (cancelAtFirstFile && notification.GetCode() == static_cast<int>(ArchiveProgressCode::Progress)) {
            ArchiveCancelFlag = true;
        }
    }
    bool cancelAtFirstFile = false;
    std::vector<std::string> seen;
};

// Three saved archives, each with two files in its source. After the loop, Music, the last one
// added, is current.
class RunOnceTest : public ControllerTest {
protected:
    void SetUp() override {
        data = Build();
        for (const char* name : {"Docs", "Mail", "Music"}) {
            AddArchive(*data, name);
            tree.WriteFile(std::string("home/") + name + "/a.txt", "a");
            tree.WriteFile(std::string("home/") + name + "/b.txt", "b");
        }
        view.progress = &progress;
        view.boxes.clear();
    }
    // ArchiveCancelFlag is global, so it is cleared after each test; otherwise a later run would
    // start out cancelled.
    void TearDown() override { ArchiveCancelFlag = false; }

    std::string Log() const { return tree.Read("config/Velsum/Velsum.log"); }
    std::string StoredProfile() const { return tree.Read("config/Velsum/Velsum.cf"); }

    std::unique_ptr<VelsumData> data;
    CancellingProgress progress;
};

// Only the current archive runs. Its result goes into the entry, and the next save writes it to
// the profile.
TEST_F(RunOnceTest, TheCurrentArchiveRunsAndItsEntryKeepsTheResult) {
    data->m_statusChanged = false;
    ASSERT_TRUE(data->RunOnce());
    EXPECT_TRUE(data->m_statusChanged);
    EXPECT_EQ(progress.seen, std::vector<std::string>{"Music"});
    EXPECT_NE(Log().find(ArchiveLogLine(" run rule once: Music")), std::string::npos) << Log();
    EXPECT_NE(Log().find("(Music) rule execution successful"), std::string::npos) << Log();
    EXPECT_EQ(data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()->GetStatus(),
              FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    ASSERT_TRUE(data->SaveChanges());
    EXPECT_NE(StoredProfile().find("Success"), std::string::npos);
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(RunOnceTest, ACancelDuringTheFirstArchiveOfATaskStartsNoOther) {
    // No archive selected: the task runs.
    data->m_ruleProxiesCursor->Navigate(data->m_ruleProxiesCursor->GetCount());
    ASSERT_FALSE(data->m_ruleProxiesCursor->HasCurrentObject());
    // The task's own order of entries, so the test does not rely on which archive runs first.
    std::vector<std::string> order;
    for (const auto& entry : Profile(*data)->GetRuleGroups().front()->GetRuleProxies()) {
        order.push_back(entry->GetName());
    }
    ASSERT_EQ(order.size(), 3u);
    // The cancel comes at the first file of the first archive. The log shows it interrupted, no
    // other archive starts, and "User Interrupt" is saved in the profile.
    progress.cancelAtFirstFile = true;
    ASSERT_TRUE(data->RunOnce());
    EXPECT_EQ(progress.seen, std::vector<std::string>{order[0]});
    const std::string log = Log();
    EXPECT_NE(log.find(ArchiveLogLine(" run group once: Backup")), std::string::npos) << log;
    EXPECT_NE(log.find("(" + order[0] + ") rule execution interrupted"), std::string::npos) << log;
    EXPECT_EQ(log.find("(" + order[1] + ") rule execution"), std::string::npos) << log;
    EXPECT_EQ(log.find("(" + order[2] + ") rule execution"), std::string::npos) << log;
    ASSERT_TRUE(data->SaveChanges());
    EXPECT_NE(StoredProfile().find("User Interrupt"), std::string::npos) << StoredProfile();
}

// The pending edit is invalid, so the save fails and RunOnce stops before any run: no progress and
// no log file.
TEST_F(RunOnceTest, NothingRunsWhileTheEditsCannotBeSaved) {
    data->m_ruleCursor->Edit();
    data->m_ruleCursor->GetCurrentObject<ArchiveRule>()->SetSourceDirectory(std::string());
    EXPECT_FALSE(data->RunOnce());
    EXPECT_TRUE(progress.seen.empty());
    EXPECT_FALSE(tree.Exists("config/Velsum/Velsum.log"));
}

TEST_F(RunOnceTest, AScanFillsTheListsAndACancelledOneLeavesThemEmpty) {
    // The scan works on a copy of the current settings. A completed scan lists the two source
    // files; a cancelled one leaves both lists empty and shows no box.
    ArchiveRule rule(*data->m_ruleCursor->GetCurrentObject<ArchiveRule>());
    const std::string name = rule.GetName();
    ASSERT_TRUE(data->ScanRule(2, rule));
    EXPECT_EQ(rule.GetSourceFiles().size(), 2u);
    EXPECT_EQ(progress.seen, std::vector<std::string>{name});

    progress.cancelAtFirstFile = true;
    EXPECT_FALSE(data->ScanRule(2, rule));
    EXPECT_TRUE(rule.GetSourceFiles().empty());
    EXPECT_TRUE(rule.GetTargetFiles().empty());
    EXPECT_TRUE(view.boxes.empty());
}

// Default-constructed settings fail validation. A box explains why, and no progress is sent.
TEST_F(RunOnceTest, AScanOfInvalidSettingsSaysWhyAndShowsNoProgress) {
    ArchiveRule rule;
    EXPECT_FALSE(data->ScanRule(0, rule));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(
        view.boxes[0].text.rfind("Archive settings are invalid. The following errors were detected:\n", 0),
        0u);
    EXPECT_TRUE(progress.seen.empty());
}

}  // namespace
