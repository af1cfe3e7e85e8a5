// The Restore wizard over a real archive written by the engine's backup pass in five runs: restores
// at snapshot dates to another directory and to the original location (byte for byte, with an
// older version of one file ticked), the replace question, a restore cancelled at it (under a
// window manager, with real clicks), modified-only, Next without a selection, Cancel on every
// page, no archive to restore from, a second archive chosen after going back, and Enter after an
// archive or a snapshot date is chosen from its list. Then the file tree's ticks as tables, the
// check-box half of a click, Space on the focused row, and the repeated hour of daylight saving.
#include <fcntl.h>
#include <sys/stat.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combo.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/vlbox.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchivePreferences.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWStringConverter.h"
#include "VelsumData.h"
#include "VelsumImages.h"
#include "VelsumProgressTextDialog.h"
#include "VelsumRestoreTree.h"
#include "VelsumRestoreWizard.h"
#include "VelsumWindowView.h"
#include "VelsumYield.h"
#include "fw_temp_tree.h"
#include "gui_recording_view.h"
#include "gui_test_window_manager.h"
#include "name_switch_history.h"
#include "restore_test_files.h"
#include "ui_test_app.h"
#include "wxDirectoryControl.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;
// Runs a day apart, 2023-11-14 22:13:20 UTC onwards; a file changes an hour before the run that
// first sees it (even seconds, on the grid of version names).
constexpr int64_t kFirstRun = 1700000000;
constexpr int kRunCount = 5;
int64_t RunTime(int run) {
    return kFirstRun + run * kDay;
}
int64_t ModifiedFor(int run) {
    return RunTime(run) - kHour;
}

enum Page : size_t { StartPage = 0, SelectRulePage, RestoreDirectoryPage, SelectFilesPage, FinishPage };

void PrepareProgram() {
    static const bool prepared = [] {
        ArchiveRegisterClasses();
        RegisterImages();
        wxGetImageRegistry().AddAlias("velsum96x96", "ProductLogo");
        wxGetImageRegistry().AddAlias("velsum32x32", "ProductSmallLogo");
        return true;
    }();
    (void)prepared;
}

// Every modal message box is recorded and answered from the script; a box beyond the script is a
// failure and is cancelled.
class BoxScript : public wxModalDialogHook {
public:
    explicit BoxScript(std::deque<int> answers = {}) : answers_(std::move(answers)) { Register(); }
    ~BoxScript() override {
        Unregister();
        EXPECT_TRUE(answers_.empty()) << answers_.size() << " boxes did not show";
    }

    std::vector<std::string> messages;

protected:
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        messages.push_back(box != nullptr ? wxStringToStd(box->GetMessage())
                                          : wxStringToStd(dialog->GetTitle()));
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected box: " << messages.back();
            return wxID_CANCEL;
        }
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void Exit(wxDialog*) override {}

private:
    std::deque<int> answers_;
};

// Answers the product's boxes on the screen, as a user does: each new one, once the window manager
// has put it on top, gets a real click (XTest) on the button of its answer. Checks from a timer,
// which also runs inside a box's own loop.
class ScreenBoxClicker : public wxEvtHandler {
public:
    // Where the answer's button lies across the bottom row of No, Cancel and Yes.
    enum class Answer { No, Cancel, Yes };

    explicit ScreenBoxClicker(std::vector<Answer> answers) : answers_(std::move(answers)), timer_(this) {
        Bind(wxEVT_TIMER, &ScreenBoxClicker::OnTimer, this);
        timer_.Start(100);
    }
    ~ScreenBoxClicker() override { timer_.Stop(); }

    size_t Clicked() const { return clicked_.size(); }

private:
    void OnTimer(wxTimerEvent&) {
        wxTestScreenWindow box;
        if (clicked_.size() >= answers_.size() || !wxTestFindScreenWindow("Velsum", box) ||
            clicked_.count(box.id) != 0 || !box.onTop) {
            return;
        }
        // Stacked and drawn a moment after it appeared.
        if (box.id != seen_) {
            seen_ = box.id;
            seenAt_ = std::chrono::steady_clock::now();
            return;
        }
        if (std::chrono::steady_clock::now() - seenAt_ < std::chrono::milliseconds(500)) {
            return;
        }
        const Answer answer = answers_[clicked_.size()];
        const int column = answer == Answer::No ? 1 : answer == Answer::Cancel ? 3 : 5;
        clicked_.insert(box.id);
        wxUIActionSimulator mouse;
        mouse.MouseMove(box.x + box.width * column / 6, box.y + box.height - 20);
        mouse.MouseClick();
    }

    std::vector<Answer> answers_;
    std::set<unsigned long> clicked_;
    unsigned long seen_ = 0;
    std::chrono::steady_clock::time_point seenAt_;
    wxTimer timer_;
};

struct FileState {
    std::string content;
    int64_t modified;
};
// Relative path to content and time.
using SourceState = std::map<std::string, FileState>;

// Every regular file below the directory with its content and modification time, and every
// directory; bounded by the tree's size.
std::map<std::string, std::string> Listing(const std::string& directory) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = std::filesystem::relative(it->path(), directory).string();
        struct stat status {};
        ::lstat(it->path().c_str(), &status);
        if (!S_ISREG(status.st_mode)) {
            files[relative] = S_ISDIR(status.st_mode) ? "<dir>" : "<other>";
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[relative] = content.str() + " @" + std::to_string(status.st_mtime);
    }
    return files;
}

std::map<std::string, std::string> Expected(const SourceState& state, bool withTimes) {
    std::map<std::string, std::string> files;
    for (const auto& [path, file] : state) {
        files[path] = file.content + (withTimes ? " @" + std::to_string(file.modified) : "");
    }
    return files;
}

// The regular files only, content without times.
std::map<std::string, std::string> Contents(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& [path, entry] : Listing(directory)) {
        if (entry != "<dir>" && entry != "<other>") {
            files[path] = entry.substr(0, entry.rfind(" @"));
        }
    }
    return files;
}

std::string ContentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// An archive on disk written by the engine's backup pass.
struct FixtureArchive {
    std::string name;
    std::string source;
    std::string archive;
    SourceState state;
    std::vector<SourceState> states;

    void Write(const std::string& path, const std::string& content, int run) {
        WriteAt(path, content, ModifiedFor(run));
    }
    void WriteAt(const std::string& path, const std::string& content, int64_t modified) {
        std::filesystem::create_directories(std::filesystem::path(source + path).parent_path());
        std::ofstream(source + path, std::ios::binary | std::ios::trunc) << content;
        const struct timespec times[2] = {{static_cast<time_t>(modified), 0},
                                          {static_cast<time_t>(modified), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, (source + path).c_str(), times, 0), 0);
        state[path] = {content, modified};
    }

    void Run(int run, bool last) {
        states.push_back(state);
        ArchiveRule rule;
        rule.SetName(name);
        rule.SetSourceDirectory(source);
        rule.SetTargetDirectory(archive);
        rule.SetTargetTimeType(FWFileTimeType::GMT);
        rule.SetSmart(false);
        rule.SetZipped(run >= 2);
        rule.SetTimeStamp(RunTime(run));
        rule.ScanSource(false);
        rule.ScanArchive(false);
        ASSERT_TRUE(rule.Backup()) << "run " << run;
        if (last) {
            rule.SaveRuleFile(false);
        }
    }

    // A whole run by the archive's rule file (written first where missing) on a clock set to the
    // run's time, the watcher told of its progress; whether it ended in success.
    bool Execute(int run, FWSubscriber* watcher = nullptr) {
        if (!std::filesystem::exists(archive + "Velsum.rule")) {
            ArchiveRule settings;
            settings.SetName(name);
            settings.SetSourceDirectory(source);
            settings.SetTargetDirectory(archive);
            settings.SetTargetTimeType(FWFileTimeType::GMT);
            settings.SetSmart(false);
            settings.SaveRuleFile(false);
        }
        states.push_back(state);
        ArchiveRule rule;
        rule.SetTargetDirectory(archive);
        if (watcher != nullptr) {
            watcher->SubscribeTo(&rule);
        }
        const ArchiveClockFunction clock = ArchiveClock;
        ArchiveClock = [run] { return static_cast<FWTime>(RunTime(run)); };
        const bool success = rule.Execute();
        ArchiveClock = clock;
        ArchiveCancelFlag = false;
        return success;
    }

    // Run 0: a.txt, sub/deep/b.bin and the empty sub/e.txt appear; run 1: c.txt appears; run 2:
    // a.txt changes; run 3: b.bin changes and c.txt is deleted; run 4: a.txt changes, sub/d.txt
    // appears.
    void BuildFiveRuns() {
        for (int run = 0; run < kRunCount; ++run) {
            switch (run) {
                case 0:
                    Write("a.txt", "a as of the first run", run);
                    Write("sub/deep/b.bin", std::string(150000, 'b') + "end", run);
                    Write("sub/e.txt", "", run);
                    break;
                case 1:
                    Write("c.txt", "c, soon deleted", run);
                    break;
                case 2:
                    Write("a.txt", "a as of the third run, longer than before", run);
                    break;
                case 3:
                    Write("sub/deep/b.bin", std::string(120001, 'B'), run);
                    std::filesystem::remove(source + "c.txt");
                    state.erase("c.txt");
                    break;
                default:
                    Write("a.txt", "a as of the last run", run);
                    Write("sub/d.txt", "d, new in the last run", run);
                    break;
            }
            Run(run, run == kRunCount - 1);
        }
    }
};

// Pumps events until the condition holds; false when it did not within a minute (a scan of ten
// thousand files and its page take their time on a busy machine).
bool WaitUntil(const std::function<bool()>& condition) {
    constexpr long kPatienceMilliseconds = 60000;
    const wxStopWatch watch;
    while (!condition() && watch.Time() < kPatienceMilliseconds) {
        wxTestPump(20);
    }
    return condition();
}

class RestoreWizard : public wxGuiTest {
protected:
    void SetUp() override {
        PrepareProgram();
        ArchiveCancelFlag = false;
        tree_.MakeDirectory("config");
        tree_.MakeDirectory("out");
        data_ = std::make_unique<VelsumData>(&view_);
        preferences_.SetBackupDirectory(tree_.Path("backup/"));
        ArchiveCurrentPreferences = &preferences_;
        archive_.name = "Docs";
        archive_.source = tree_.Path("docs/");
        archive_.archive = tree_.Path("backup/Docs/");
        std::filesystem::create_directories(archive_.source);
        std::filesystem::create_directories(archive_.archive);
    }
    void TearDown() override {
        wxGuiTest::TearDown();
        ArchiveCurrentPreferences = nullptr;
        data_.reset();
        ArchiveCancelFlag = false;
        ArchiveYieldCallback = nullptr;
    }

    VelsumRestoreWizard* Open() {
        auto* wizard = new VelsumRestoreWizard(nullptr, wxID_ANY, data_.get());
        wizard->Restart();
        wizard->Show();
        wxTestPump(20);
        return wizard;
    }
    // One task with two archives: Docs, of the five runs, and Albums, whose directory holds no
    // archive; the one selected first, the other after it.
    void AddDocsAndAlbums(bool docsSelected) {
        archive_.BuildFiveRuns();
        ASSERT_TRUE(data_->NewTask());
        ASSERT_TRUE(data_->NewArchive());
        auto* entry = data_->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
        ASSERT_NE(entry, nullptr);
        auto other = std::make_unique<ArchiveRuleProxy>();
        ArchiveRuleProxy& docs = docsSelected ? *entry : *other;
        ArchiveRuleProxy& albums = docsSelected ? *other : *entry;
        docs.SetName("Docs");
        docs.SetTargetDirectory(archive_.archive);
        albums.SetName("Albums");
        albums.SetTargetDirectory(tree_.Path("backup/Albums/"));
        data_->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->GetRuleProxies().push_back(
            std::move(other));
    }
    // Under a window manager: waits (at most half a minute) until the wizard has the keyboard, and
    // a moment for it to settle.
    static bool WaitUntilActive() {
        constexpr long kPatienceMilliseconds = 30000;
        const wxStopWatch watch;
        wxTestScreenWindow shown;
        while (!(wxTestFindScreenWindow("Velsum Restore Wizard", shown) && shown.active) &&
               watch.Time() < kPatienceMilliseconds) {
            wxTestPump(50);
        }
        wxTestPump(300);
        return shown.active;
    }
    void Next(VelsumRestoreWizard* wizard) {
        wxTestClick(wizard->GetForwardButton());
        wxTheApp->ProcessPendingEvents();
    }
    void Back(VelsumRestoreWizard* wizard) { wxTestClick(wizard->GetBackButton()); }
    void ChooseArchive(VelsumRestoreWizard* wizard, const std::string& directory) {
        auto* combo = wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel());
        ASSERT_NE(combo, nullptr);
        combo->SetValue(wxStringFromStd(directory));
    }
    wxTextCtrl* RestoreField(VelsumRestoreWizard* wizard) {
        return wxTestFindChild<wxTextCtrl>(wizard->GetRestoreDirectoryPanel());
    }
    void TickOriginalLocation(VelsumRestoreWizard* wizard, bool tick) {
        wxCheckBox* box = wizard->GetOriginalLocationBox();
        box->SetValue(tick);
        wxCommandEvent click(wxEVT_CHECKBOX, box->GetId());
        click.SetEventObject(box);
        click.SetInt(tick ? 1 : 0);
        box->GetEventHandler()->ProcessEvent(click);
    }
    // Start page to the select files page with the archive and restore directory given (empty:
    // the original location).
    void ToFiles(VelsumRestoreWizard* wizard, const std::string& archive,
                 const std::string& restoreDirectory) {
        Next(wizard);
        ChooseArchive(wizard, archive);
        Next(wizard);
        ASSERT_EQ(wizard->GetCurrentPageIndex(), RestoreDirectoryPage);
        if (restoreDirectory.empty()) {
            TickOriginalLocation(wizard, true);
        } else {
            RestoreField(wizard)->SetValue(wxStringFromStd(restoreDirectory));
        }
        Next(wizard);
        ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectFilesPage) << ::testing::PrintToString(view_.boxes);
    }
    // Under a window manager: the archive of the five runs, and the wizard active on its Select
    // Files page, restoring to out/.
    void OpenActiveOnFiles(VelsumRestoreWizard*& wizard) {
        archive_.BuildFiveRuns();
        wizard = Open();
        ASSERT_TRUE(WaitUntilActive());
        ToFiles(wizard, archive_.archive, tree_.Path("out/"));
    }
    // The same, once the page has given the keyboard to the Snapshot Date field.
    void OpenActiveOnTheDate(VelsumRestoreWizard*& wizard) {
        ASSERT_NO_FATAL_FAILURE(OpenActiveOnFiles(wizard));
        ASSERT_TRUE(WaitUntil([wizard] { return wxWindow::FindFocus() == wizard->GetSnapshotChoice(); }));
    }
    // Under a window manager: start page to the restore directory page, its field set to out/
    // and given the keyboard by a real click.
    void ToRestoreDirectoryField(VelsumRestoreWizard* wizard) {
        Next(wizard);
        ChooseArchive(wizard, archive_.archive);
        Next(wizard);
        ASSERT_EQ(wizard->GetCurrentPageIndex(), RestoreDirectoryPage);
        wxTextCtrl* field = RestoreField(wizard);
        field->SetValue(wxStringFromStd(tree_.Path("out/")));
        const wxRect fieldRect = field->GetScreenRect();
        wxUIActionSimulator input;
        input.MouseMove(fieldRect.GetX() + fieldRect.GetWidth() / 2,
                        fieldRect.GetY() + fieldRect.GetHeight() / 2);
        input.MouseClick();
        ASSERT_TRUE(WaitUntil([field] { return wxWindow::FindFocus() == field; }));
    }
    // Selects the snapshot entry of that time; false when it is not offered.
    bool ChooseSnapshot(VelsumRestoreWizard* wizard, int64_t time) {
        int entry = 1;
        for (auto date = wizard->GetSnapshotDates().rbegin(); date != wizard->GetSnapshotDates().rend();
             ++date, ++entry) {
            if (*date == time) {
                wizard->GetSnapshotChoice()->SetSelection(entry);
                return true;
            }
        }
        return false;
    }
    // Opens every item (the tree makes items when they open), then toggles the key's.
    void Toggle(VelsumRestoreWizard* wizard, const std::string& key) {
        wizard->GetTree()->ExpandAll();
        const auto item = wizard->GetItemsByPath().find(key);
        ASSERT_NE(item, wizard->GetItemsByPath().end()) << key;
        wizard->ToggleItem(item->second);
    }
    ArchiveFile* FileOf(VelsumRestoreWizard* wizard, const std::string& path) {
        for (const auto& file : wizard->GetRule()->GetTargetFiles()) {
            if (file->GetPath() == path) {
                return file.get();
            }
        }
        ADD_FAILURE() << path;
        return nullptr;
    }
    // The version item of the file whose TimeStamp is that time.
    std::string VersionKey(VelsumRestoreWizard* wizard, const std::string& path, int64_t timeStamp) {
        ArchiveFile* file = FileOf(wizard, path);
        if (file != nullptr) {
            for (const auto& version : file->GetFileVersions()) {
                if (version->GetTimeStamp().GetValue() == timeStamp) {
                    return VelsumRestoreVersionKey(path, *version);
                }
            }
        }
        ADD_FAILURE() << path << " has no version of " << timeStamp;
        return std::string();
    }
    void Finish(VelsumRestoreWizard* wizard, bool preserve, bool modifiedOnly, bool prompt) {
        Next(wizard);
        ASSERT_EQ(wizard->GetCurrentPageIndex(), FinishPage);
        wizard->GetPreserveTimeBox()->SetValue(preserve);
        wizard->GetModifiedOnlyBox()->SetValue(modifiedOnly);
        wizard->GetPromptBox()->SetValue(prompt);
        Next(wizard);
        EXPECT_EQ(wizard->GetReturnCode(), wxID_OK);
        EXPECT_FALSE(wizard->IsShown());
    }
    std::string StatusText(VelsumRestoreWizard* wizard) {
        return wxStringToStd(wizard->GetStatusBar()->GetStatusText(0));
    }
    // The picture lies left of the item's text: its first column on the text's line, -1 when
    // there is none.
    static int PictureLeft(VelsumRestoreTreeCtrl* tree, const wxTreeItemId& item, const wxRect& text) {
        const int y = text.GetY() + text.GetHeight() / 2;
        for (int x = 0; x < text.GetX(); ++x) {
            int flags = 0;
            if (tree->HitTest(wxPoint(x, y), flags) == item && (flags & wxTREE_HITTEST_ONITEMICON) != 0) {
                return x;
            }
        }
        return -1;
    }

    TempTree tree_;
    ScopedEnvironment home_{"HOME", tree_.Path("home")};
    ScopedEnvironment config_{"XDG_CONFIG_HOME", tree_.Path("config")};
    RecordingView view_;
    std::unique_ptr<VelsumData> data_;
    ArchivePreferences preferences_;
    FixtureArchive archive_;
};

TEST_F(RestoreWizard, AtASnapshotElsewhereWithAnOlderVersionTickedGivesTheFilesOfThatDate) {
    archive_.BuildFiveRuns();
    struct Case {
        int run;
        bool firstVersionOfA;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("snapshot of run " + std::to_string(c.run) + (c.firstVersionOfA ? ", first a.txt" : ""));
        const std::string out = tree_.Path("out/" + std::to_string(c.run) + (c.firstVersionOfA ? "a/" : "/"));
        VelsumRestoreWizard* wizard = Open();
        ToFiles(wizard, archive_.archive, out);
        EXPECT_EQ(StatusText(wizard), "No files selected");
        ASSERT_TRUE(ChooseSnapshot(wizard, ModifiedFor(c.run)));
        Toggle(wizard, "");
        SourceState expected = archive_.states[c.run];
        if (c.firstVersionOfA) {
            Toggle(wizard, VersionKey(wizard, "a.txt", ModifiedFor(0)));
            expected["a.txt"] = archive_.states[0]["a.txt"];
        }
        EXPECT_EQ(wizard->GetSelectedFiles(), static_cast<int>(expected.size()));
        Finish(wizard, true, false, true);
        std::map<std::string, std::string> files;
        for (const auto& [path, entry] : Listing(out)) {
            if (entry != "<dir>") {
                files[path] = entry;
            }
        }
        EXPECT_EQ(files, Expected(expected, true));
        ASSERT_FALSE(view_.boxes.empty());
        EXPECT_EQ(view_.boxes.back(),
                  "Restored " + std::to_string(expected.size()) + " files to " + out + ".");
        wizard->Destroy();
        wxTestPump(10);
    }
    EXPECT_EQ(view_.boxes.size(), std::size(cases));
}

TEST_F(RestoreWizard, ToTheOriginalLocationReplacesWithoutAskingWhenNotPrompted) {
    archive_.BuildFiveRuns();
    VelsumRestoreWizard* wizard = Open();
    ToFiles(wizard, archive_.archive, std::string());
    EXPECT_EQ(wizard->GetOriginalLocation(), archive_.source);
    EXPECT_EQ(std::string(wizard->GetRule()->GetSourceDirectory()), archive_.source);
    EXPECT_FALSE(wizard->GetRestoreDirectoryPanel()->IsThisEnabled());
    ASSERT_TRUE(ChooseSnapshot(wizard, ModifiedFor(2)));
    Toggle(wizard, "");
    Toggle(wizard, VersionKey(wizard, "sub/deep/b.bin", ModifiedFor(3)));
    Finish(wizard, true, false, false);

    // Nothing is deleted: sub/d.txt of the last run stays.
    SourceState expected = archive_.states[2];
    expected["sub/deep/b.bin"] = archive_.states[3]["sub/deep/b.bin"];
    expected["sub/d.txt"] = archive_.states[4]["sub/d.txt"];
    std::map<std::string, std::string> files;
    for (const auto& [path, entry] : Listing(archive_.source)) {
        if (entry != "<dir>") {
            files[path] = entry;
        }
    }
    EXPECT_EQ(files, Expected(expected, true));
}

TEST_F(RestoreWizard, TheReplaceQuestionAnsweredYesReplacesAndNoKeeps) {
    archive_.BuildFiveRuns();
    struct Case {
        int answer;
        const char* expected;
    };
    const Case cases[] = {{wxID_YES, "a as of the last run"}, {wxID_NO, "mine"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string out = tree_.Path("out/" + std::to_string(c.answer) + "/");
        std::filesystem::create_directories(out);
        std::ofstream(out + "a.txt") << "mine";
        VelsumRestoreWizard* wizard = Open();
        ToFiles(wizard, archive_.archive, out);
        wizard->GetSnapshotChoice()->SetSelection(0);
        Toggle(wizard, "a.txt");
        Toggle(wizard, "c.txt");
        EXPECT_EQ(StatusText(wizard), "0 directories, 2 files");
        {
            BoxScript boxes({c.answer});
            Finish(wizard, false, false, true);
            ASSERT_EQ(boxes.messages.size(), 1u);
            EXPECT_EQ(boxes.messages[0].rfind("File " + out + "a.txt already exists.\n", 0), 0u)
                << boxes.messages[0];
        }
        EXPECT_EQ(Contents(out),
                  (std::map<std::string, std::string>{{"a.txt", c.expected}, {"c.txt", "c, soon deleted"}}));
        wizard->Destroy();
        wxTestPump(10);
    }
}

// Under a window manager, ten files of the restore directory differ from the archive's: the
// first two replace questions are answered Yes and the third Cancel, each by a click on the real
// box. The closing box says that the restore was cancelled and how many files it did not
// restore; those stay as they were, and the log says the same.
TEST_F(RestoreWizard, CancelAtTheThirdReplaceQuestionSaysSoWithTheFilesNotRestored) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    constexpr int kFiles = 10;
    const std::string out = tree_.Path("out/changed/");
    std::filesystem::create_directories(out);
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "file" + std::to_string(i) + ".txt";
        archive_.Write(name, "archived " + name, 0);
        std::ofstream(out + name) << "mine";
    }
    archive_.Run(0, true);
    VelsumRestoreWizard* wizard = Open();
    ToFiles(wizard, archive_.archive, out);
    wizard->GetSnapshotChoice()->SetSelection(0);
    Toggle(wizard, "");
    ASSERT_EQ(wizard->GetSelectedFiles(), kFiles);
    Next(wizard);
    ASSERT_EQ(wizard->GetCurrentPageIndex(), FinishPage);
    wizard->GetPromptBox()->SetValue(true);

    // A box that never takes its click keeps its own loop running: the program then ends as
    // failed after a while.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(60), [&done] { return done; })) {
            std::fprintf(stderr, "The replace questions did not take their clicks.\n");
            std::_Exit(1);
        }
    });
    size_t clicked = 0;
    {
        using Answer = ScreenBoxClicker::Answer;
        ScreenBoxClicker clicker({Answer::Yes, Answer::Yes, Answer::Cancel});
        Next(wizard);
        clicked = clicker.Clicked();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();

    EXPECT_EQ(clicked, 3u);
    const std::string report = "The restore was cancelled: restored 2 of the 10 files chosen to " + out +
                               ", 8 files were not restored.";
    EXPECT_EQ(wizard->GetReport(), report);
    ASSERT_FALSE(view_.boxes.empty());
    EXPECT_EQ(view_.boxes.back(), report);
    int restored = 0;
    int mine = 0;
    for (const auto& [path, content] : Contents(out)) {
        restored += content == "archived " + path ? 1 : 0;
        mine += content == "mine" ? 1 : 0;
    }
    EXPECT_EQ(restored, 2);
    EXPECT_EQ(mine, 8);
    EXPECT_NE(
        ContentOf(tree_.Path("config/Velsum/Velsum.log"))
            .find("restore to " + out + ": 2 restored, 0 left, 0 failed, cancelled with 8 not restored\n"),
        std::string::npos);
}

TEST_F(RestoreWizard, FinishSaysWhatItDidLogsItAndTheNextRestoreStartsInTheSameDirectory) {
    archive_.BuildFiveRuns();
    // The engine reads the controller's preferences, as in the program.
    ArchiveCurrentPreferences = data_->m_preferencesCursor->GetCurrentObject<ArchivePreferences>();
    const std::string out = tree_.Path("out/mine/");
    for (const int round : {0, 1}) {
        SCOPED_TRACE(round);
        VelsumRestoreWizard* wizard = Open();
        if (round == 0) {
            ToFiles(wizard, archive_.archive, out);
        } else {
            // The directory chosen the first time is proposed.
            Next(wizard);
            ChooseArchive(wizard, archive_.archive);
            wxTestSaveScreenshot(wizard, "restore_select_archive");
            Next(wizard);
            ASSERT_EQ(wizard->GetCurrentPageIndex(), RestoreDirectoryPage);
            EXPECT_EQ(std::string(wizard->GetRule()->GetSourceDirectory()), out);
            wxTestSaveScreenshot(wizard, "restore_directory_remembered");
            Next(wizard);
            ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectFilesPage);
        }
        wizard->GetSnapshotChoice()->SetSelection(0);
        Toggle(wizard, "a.txt");
        Toggle(wizard, "sub/d.txt");
        // The second time the files are there already, equal to their versions: nothing is asked.
        BoxScript boxes;
        Finish(wizard, true, false, true);
        EXPECT_EQ(wizard->GetReport(),
                  round == 0 ? "Restored 2 files to " + out + "."
                             : "Restored 0 of the 2 files chosen to " + out +
                                   "; 2 were not restored:\n2 files left as they were (equal to the archived "
                                   "version, or not to be replaced).");
        ASSERT_FALSE(view_.boxes.empty());
        EXPECT_EQ(view_.boxes.back(), wizard->GetReport());
        wizard->Destroy();
        wxTestPump(10);
    }
    EXPECT_NE(ContentOf(tree_.Path("config/Velsum/Velsum.ini")).find("RestoreDirectory=\"" + out + "\""),
              std::string::npos);
    std::ifstream in(tree_.Path("config/Velsum/Velsum.log"));
    std::ostringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("restore to " + out + ": 2 restored, 0 left, 0 failed\n"), std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find("restore to " + out + ": 0 restored, 2 left, 0 failed\n"), std::string::npos);
}

// Names that switch between a file and a folder from run to run: at the date of the run that saw
// the files between two folders, and at the latest version of every file, the wizard restores
// what that run saw; the report tells of the files left out at the latest.
TEST_F(RestoreWizard, OfNamesThatSwitchBetweenFileAndFolderGivesWhatTheRunOfTheDateSaw) {
    using History = NameSwitchHistory;
    const int last = History::kRuns - 1;
    // Plain versions in the first two runs, zipped in the last.
    History::Replay(
        archive_.source,
        [&](const std::string& path, const std::string& content, int64_t modified) {
            archive_.WriteAt(path, content, modified);
        },
        [&](int run) { archive_.Run(run, run == last); });
    ASSERT_EQ(History::RunTime(last), RunTime(last));
    for (const int64_t date : {History::RunTime(1), VelsumRestoreLatest}) {
        const int run = date == VelsumRestoreLatest ? last : History::RunOf(date);
        SCOPED_TRACE("date " + std::to_string(date));
        const std::string out = tree_.Path("out/" + std::to_string(run) + "/");
        VelsumRestoreWizard* wizard = Open();
        ToFiles(wizard, archive_.archive, out);
        if (date == VelsumRestoreLatest) {
            wizard->GetSnapshotChoice()->SetSelection(0);
        } else {
            ASSERT_TRUE(ChooseSnapshot(wizard, date));
        }
        Toggle(wizard, "");
        // Into a new folder: no question, and no failure to show.
        BoxScript boxes;
        Finish(wizard, true, false, true);
        EXPECT_EQ(Contents(out), History::Contents(run));
        ASSERT_FALSE(view_.boxes.empty());
        const std::string restored =
            "Restored " + std::to_string(History::Runs()[run].size()) + " files to " + out + ".";
        if (date == VelsumRestoreLatest) {
            const int chosen = static_cast<int>(History::Runs()[run].size()) + History::kLeftOutAtTheLatest;
            EXPECT_EQ(view_.boxes.back(),
                      "Restored " + std::to_string(History::Runs()[run].size()) + " of the " +
                          std::to_string(chosen) + " files chosen to " + out + "; " +
                          std::to_string(History::kLeftOutAtTheLatest) + " were not restored:\n" +
                          std::to_string(History::kLeftOutAtTheLatest) +
                          " files left out: a file and a folder had one name, and the one "
                          "of the later run was restored (see the log).");
        } else {
            EXPECT_EQ(view_.boxes.back().rfind(restored, 0), 0u) << view_.boxes.back();
        }
        wizard->Destroy();
        wxTestPump(10);
    }
}

// A folder whose file comes back with its old time stamp after a file of its name replaced it,
// then that file the same way; each put back is a copy of its own, found by its run. Where the
// version files record the run before the one that found them, each date gives only what its run
// found, and no note is needed. Without those records (the archive copied without its
// attributes), as of the date the file was made both cover it: the report and the log say the
// file, which a run found soonest after it, was written; as of the run that found the folder
// again, that the run of that date found the folder's file.
TEST_F(RestoreWizard, WhereAFileAndAFolderCameBackTheReportAndTheLogSayTrulyWhichOneWasWritten) {
    const auto putFolder = [&] {
        std::filesystem::remove_all(archive_.source + "d");
        archive_.Write("d/x.txt", "x, in the folder", 0);
    };
    const auto putFile = [&] {
        std::filesystem::remove_all(archive_.source + "d");
        archive_.state.erase("d/x.txt");
        archive_.Write("d", "d, a file", 1);
    };
    const std::function<void()> changes[] = {putFolder, putFile, putFolder, putFile};
    for (int run = 0; run < 4; ++run) {
        changes[run]();
        if (run % 2 == 0) {
            archive_.state.erase("d");
        }
        archive_.Run(run, run == 3);
    }
    const std::map<std::string, std::string> file = {{"d", "d, a file"}};
    const std::map<std::string, std::string> folder = {{"d/x.txt", "x, in the folder"}};
    struct AsOf {
        int64_t date;
        const char* kept;  // null: no note
        const std::map<std::string, std::string>& written;
        const char* firstLeftOut;
    };
    const std::vector<AsOf> recorded = {
        {ModifiedFor(1), nullptr, file, nullptr},
        {RunTime(2), nullptr, folder, nullptr},
    };
    const std::vector<AsOf> unrecorded = {
        {ModifiedFor(1), "the one a run found soonest after that date", file, "d/x.txt"},
        {RunTime(2), "the one the run of that date found", folder, "d"},
    };
    std::vector<AsOf> cases = KeepsUserAttributes(archive_.archive) ? recorded : std::vector<AsOf>();
    cases.push_back({0, nullptr, file, nullptr});  // the records taken away here
    for (const AsOf& c : unrecorded) {
        cases.push_back(c);
    }
    for (const AsOf& c : cases) {
        if (c.date == 0) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(archive_.archive)) {
                ::removexattr(entry.path().c_str(), ArchiveFileVersion::FoundAfterAttribute);
            }
            continue;
        }
        SCOPED_TRACE(c.kept != nullptr ? c.kept : "recorded");
        const std::string out =
            tree_.Path("out/" + std::to_string(c.date) + (c.kept != nullptr ? "-unrecorded" : "") + "/");
        VelsumRestoreWizard* wizard = Open();
        ToFiles(wizard, archive_.archive, out);
        ASSERT_TRUE(ChooseSnapshot(wizard, c.date));
        Toggle(wizard, "");
        BoxScript boxes;
        Finish(wizard, true, false, true);
        EXPECT_EQ(Contents(out), c.written);
        if (c.kept == nullptr) {
            EXPECT_EQ(wizard->GetReport(), "Restored 1 file to " + out + ".");
        } else {
            EXPECT_EQ(wizard->GetReport(), "Restored 1 of the 2 files chosen to " + out +
                                               "; 1 was not restored:\n1 file left out: a file and a folder "
                                               "had one name, and " +
                                               c.kept + " was restored (see the log).");
            EXPECT_NE(
                ContentOf(tree_.Path("config/Velsum/Velsum.log"))
                    .find("1 file left out, as a file and a folder had one name: " + std::string(c.kept) +
                          " was restored (the first left out: " + c.firstLeftOut + ")\n"),
                std::string::npos);
        }
        wizard->Destroy();
        wxTestPump(10);
    }
}

TEST(RestoreReport, NamesTheFailuresAfterTheFirstFew) {
    ArchiveRestoreCounts counts;
    counts.restored = 1;
    counts.failed = 7;
    std::vector<std::string> failures;
    for (int i = 1; i <= 7; ++i) {
        failures.push_back("failure " + std::to_string(i));
    }
    EXPECT_EQ(VelsumRestoreReportText("/r/", counts, 8, failures),
              "Restored 1 of the 8 files chosen to /r/; 7 were not restored:\n7 files could not be "
              "restored:\nfailure 1\nfailure 2\nfailure 3\nfailure 4\nfailure 5\n... (see the log)");
}

// Files restored with only their owner's rights are told once, after the restored ones.
TEST(RestoreReport, TellsOfTheFilesThatKeptOnlyTheirOwnersRights) {
    ArchiveRestoreCounts counts;
    counts.restored = 3;
    counts.ownerOnly = 2;
    EXPECT_EQ(VelsumRestoreReportText("/r/", counts, 3, {}),
              "Restored 3 files to /r/.\n2 files kept only their owner's rights: a folder they were restored "
              "into was not made by the restore and belongs to another account or gives more rights than its "
              "folder in the archive (see the log).");
}

// A cancelled restore says so with the files it did not reach; every count in the singular or
// the plural.
TEST(RestoreReport, SaysWhenCancelledAndCountsInTheSingularOrPlural) {
    struct Case {
        int restored;
        int skipped;
        int notRestored;
        const char* expected;
    };
    const char* const left = " (equal to the archived version, or not to be replaced).";
    const Case cases[] = {
        {1, 0, 0, "Restored 1 file to /r/."},
        {2, 1, 0, "Restored 2 of the 3 files chosen to /r/; 1 was not restored:\n1 file left as it was"},
        {0, 2, 0, "Restored 0 of the 2 files chosen to /r/; 2 were not restored:\n2 files left as they were"},
        {2, 0, 48,
         "The restore was cancelled: restored 2 of the 50 files chosen to /r/, 48 files were not restored."},
        {1, 1, 1,
         "The restore was cancelled: restored 1 of the 3 files chosen to /r/, 1 file was not restored.\n1 "
         "file left as it was"},
        {0, 0, 3,
         "The restore was cancelled: restored 0 of the 3 files chosen to /r/, 3 files were not restored."},
    };
    for (const Case& c : cases) {
        ArchiveRestoreCounts counts;
        counts.restored = c.restored;
        counts.skipped = c.skipped;
        counts.notRestored = c.notRestored;
        EXPECT_EQ(VelsumRestoreReportText("/r/", counts, c.restored + c.skipped + c.notRestored, {}),
                  std::string(c.expected) + (c.skipped > 0 ? left : ""));
    }
}

// Files chosen that no count of the restore holds (gone from the archive before the restore ran)
// are told too: the report never reads as if every chosen file came back.
TEST(RestoreReport, CountsTheChosenFilesThatTheRestoreDidNotFind) {
    ArchiveRestoreCounts counts;
    counts.restored = 4;
    counts.skipped = 1;
    EXPECT_EQ(
        VelsumRestoreReportText("/r/", counts, 8, {}),
        "Restored 4 of the 8 files chosen to /r/; 4 were not restored:\n1 file left as it was (equal to "
        "the archived version, or not to be replaced).\n3 files not found in the archive when the "
        "restore ran (see the log).");
}

// Of a file and a folder of one name, the report says which one it restored: the later run's,
// the one the run of the restore's date found, or, where both covered the date, the one a run
// found soonest after it.
TEST(RestoreReport, SaysWhichOfAFileAndAFolderOfOneNameWasRestored) {
    const std::pair<ArchiveRestoreKept, const char*> cases[] = {
        {ArchiveRestoreKept::LaterRun, "the one of the later run"},
        {ArchiveRestoreKept::RunOfTheDate, "the one the run of that date found"},
        {ArchiveRestoreKept::FoundSoonest, "the one a run found soonest after that date"},
    };
    for (const auto& [kept, words] : cases) {
        ArchiveRestoreCounts counts;
        counts.restored = 1;
        counts.leftOut = 2;
        counts.kept = kept;
        EXPECT_EQ(
            VelsumRestoreReportText("/r/", counts, 3, {}),
            std::string("Restored 1 of the 3 files chosen to /r/; 2 were not restored:\n2 files left out: a "
                        "file and a folder had one name, and ") +
                words + " was restored (see the log).");
    }
}

TEST_F(RestoreWizard, ModifiedOnlySkipsTheFilesEqualToTheirVersion) {
    archive_.BuildFiveRuns();
    // One file changed with another time, one changed at the version's time (counts as equal).
    std::ofstream(archive_.source + "sub/e.txt") << "changed";
    std::ofstream(archive_.source + "a.txt") << "changed, same time";
    const struct timespec times[2] = {{static_cast<time_t>(ModifiedFor(4)), 0},
                                      {static_cast<time_t>(ModifiedFor(4)), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (archive_.source + "a.txt").c_str(), times, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat((archive_.source + "sub/deep/b.bin").c_str(), &before), 0);

    VelsumRestoreWizard* wizard = Open();
    ToFiles(wizard, archive_.archive, std::string());
    // The newest date is offered first.
    EXPECT_EQ(wizard->GetSnapshot(), *wizard->GetSnapshotDates().rbegin());
    Toggle(wizard, "");
    EXPECT_EQ(wizard->GetSelectedFiles(), 4);
    BoxScript boxes({wxID_YES});
    Finish(wizard, true, true, true);

    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].rfind("File " + archive_.source + "sub/e.txt already exists.\n", 0), 0u);
    EXPECT_EQ(ContentOf(archive_.source + "sub/e.txt"), "");
    EXPECT_EQ(ContentOf(archive_.source + "a.txt"), "changed, same time");
    struct stat after {};
    ASSERT_EQ(::stat((archive_.source + "sub/deep/b.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// Cancels the run as it announces the file.
class CancelAt : public FWSubscriber {
public:
    explicit CancelAt(std::string path) : path_(std::move(path)) {}
    void Notify(const FWNotification& notification, FWPublisher*) override {
        ArchiveCancelFlag =
            ArchiveCancelFlag || (notification.GetCode() == static_cast<int>(ArchiveProgressCode::Progress) &&
                                  notification.GetText() == path_);
    }

private:
    std::string path_;
};

// A run that a cancel stopped part way, every file changed before it: the date the wizard
// proposes, that run's, ticks every file the archive knows, and Finish restores each as the last
// run that read it found it.
TEST_F(RestoreWizard, TheDateProposedAfterACancelledRunSelectsEveryFile) {
    const ScopedVariable oneThread("VELSUM_THREADS", "1");
    const std::vector<std::string> paths = {"a.txt", "b.txt", "c.txt", "d.txt"};
    for (const std::string& path : paths) {
        archive_.Write(path, path + " as of the first run", 0);
    }
    ASSERT_TRUE(archive_.Execute(0));
    for (const std::string& path : paths) {
        archive_.Write(path, path + " as of the second run", 1);
    }
    CancelAt cancel("c.txt");
    ASSERT_FALSE(archive_.Execute(1, &cancel));

    VelsumRestoreWizard* wizard = Open();
    ToFiles(wizard, archive_.archive, tree_.Path("out/"));
    EXPECT_EQ(wizard->GetSnapshot(), RunTime(1));
    Toggle(wizard, "");
    EXPECT_EQ(wizard->GetSelectedFiles(), static_cast<int>(paths.size()));
    Finish(wizard, false, false, false);
    EXPECT_EQ(Contents(tree_.Path("out/")),
              (std::map<std::string, std::string>{{"a.txt", "a.txt as of the second run"},
                                                  {"b.txt", "b.txt as of the second run"},
                                                  {"c.txt", "c.txt as of the first run"},
                                                  {"d.txt", "d.txt as of the first run"}}));
}

// A folder moved away for one run and back as it was: its file keeps one version, and the date
// before the gap is offered and ticks it, as the date after it does.
TEST_F(RestoreWizard, AFolderBackAfterARunWithoutItKeepsOneVersionAndEveryDateOfIt) {
    if (!KeepsUserAttributes(tree_.Root())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    archive_.Write("a.txt", "a, always there", 0);
    archive_.Write("dir/b.txt", "b, away for a run", 0);
    ASSERT_TRUE(archive_.Execute(0));
    std::filesystem::rename(archive_.source + "dir", tree_.Path("away"));
    ASSERT_TRUE(archive_.Execute(1));
    std::filesystem::rename(tree_.Path("away"), archive_.source + "dir");
    ASSERT_TRUE(archive_.Execute(2));
    size_t versions = 0;
    for (const auto& [path, entry] : Listing(archive_.archive)) {
        versions += path.rfind("dir/b.txt_", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(versions, 1u);

    const struct {
        int run;
        std::map<std::string, std::string> files;
    } cases[] = {
        {0, {{"a.txt", "a, always there"}, {"dir/b.txt", "b, away for a run"}}},
        {2, {{"a.txt", "a, always there"}, {"dir/b.txt", "b, away for a run"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("as of run " + std::to_string(c.run));
        const std::string out = tree_.Path("out/" + std::to_string(c.run) + "/");
        VelsumRestoreWizard* wizard = Open();
        ToFiles(wizard, archive_.archive, out);
        // The gap's run found nothing a date of its own would give.
        EXPECT_EQ(wizard->GetSnapshotDates().count(RunTime(1)), 0u);
        ASSERT_TRUE(ChooseSnapshot(wizard, RunTime(c.run)));
        Toggle(wizard, "");
        EXPECT_EQ(wizard->GetSelectedFiles(), static_cast<int>(c.files.size()));
        Finish(wizard, true, false, true);
        EXPECT_EQ(Contents(out), c.files);
        wizard->Destroy();
        wxTestPump(10);
    }
}

TEST_F(RestoreWizard, NextWithNothingSelectedShowsTheMessageAndStays) {
    archive_.BuildFiveRuns();
    VelsumRestoreWizard* wizard = Open();
    ToFiles(wizard, tree_.Path("backup/Docs"), tree_.Path("out/x"));
    EXPECT_EQ(StatusText(wizard), "No files selected");
    {
        BoxScript boxes({wxID_OK});
        Next(wizard);
        EXPECT_EQ(boxes.messages, std::vector<std::string>{"Please select files to restore"});
    }
    EXPECT_EQ(wizard->GetCurrentPageIndex(), SelectFilesPage);
    // Ticked and unticked again is nothing selected too.
    Toggle(wizard, "sub/");
    EXPECT_EQ(StatusText(wizard), "2 directories, 3 files");
    Toggle(wizard, "sub/");
    {
        BoxScript boxes({wxID_OK});
        Next(wizard);
    }
    EXPECT_EQ(wizard->GetCurrentPageIndex(), SelectFilesPage);
    EXPECT_EQ(Contents(tree_.Root()).count("out/x/a.txt"), 0u);
}

TEST_F(RestoreWizard, CancelOnAnyPageWritesNothingAnywhere) {
    archive_.BuildFiveRuns();
    const std::map<std::string, std::string> before = Listing(tree_.Root());
    for (size_t page = StartPage; page <= FinishPage; ++page) {
        SCOPED_TRACE(page);
        VelsumRestoreWizard* wizard = Open();
        if (page > StartPage) {
            Next(wizard);
        }
        if (page > SelectRulePage) {
            ChooseArchive(wizard, archive_.archive);
            Next(wizard);
            // Neither the preferences' restore directory nor the original location: the user's
            // own folder, which is not made before the restore.
            EXPECT_EQ(std::string(wizard->GetRule()->GetSourceDirectory()),
                      VelsumRestoreWizard::GetPrivateRestoreDirectory());
        }
        if (page > RestoreDirectoryPage) {
            Next(wizard);
            Toggle(wizard, "");
        }
        if (page > SelectFilesPage) {
            Next(wizard);
        }
        ASSERT_EQ(wizard->GetCurrentPageIndex(), page);
        wxTestClick(wxTestFindChild<wxButton>(
            wizard, [](wxButton* button) { return button->GetId() == wxID_CANCEL; }));
        EXPECT_EQ(wizard->GetReturnCode(), wxID_CANCEL);
        wizard->Destroy();
        wxTestPump(10);
        EXPECT_EQ(Listing(tree_.Root()), before);
    }
}

TEST_F(RestoreWizard, AnotherArchiveChosenAfterBackNeverRestoresIntoTheFirstOnesSource) {
    archive_.BuildFiveRuns();
    struct Case {
        const char* name;
        bool settings;
    };
    const Case cases[] = {{"WithSettings", true}, {"WithoutSettings", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureArchive other;
        other.name = c.name;
        other.source = tree_.Path(std::string("other-") + c.name + "/");
        other.archive = tree_.Path(std::string("backup/") + c.name + "/");
        std::filesystem::create_directories(other.source);
        std::filesystem::create_directories(other.archive);
        other.Write("b-only.txt", "only in the other archive", 0);
        other.Run(0, true);
        std::filesystem::remove(other.source + "b-only.txt");
        if (!c.settings) {
            // Restored from only as the archive of an entry of the profile, under its name.
            std::filesystem::remove(other.archive + "Velsum.rule");
            ASSERT_TRUE(data_->NewTask());
            ASSERT_TRUE(data_->NewArchive());
            auto* entry = data_->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
            ASSERT_NE(entry, nullptr);
            entry->SetName(other.name);
            entry->SetTargetDirectory(other.archive);
        }
        const std::map<std::string, std::string> firstSource = Listing(archive_.source);

        VelsumRestoreWizard* wizard = Open();
        Next(wizard);
        ChooseArchive(wizard, archive_.archive);
        Next(wizard);
        TickOriginalLocation(wizard, true);
        EXPECT_EQ(std::string(wizard->GetRule()->GetSourceDirectory()), archive_.source);
        Back(wizard);
        ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
        ChooseArchive(wizard, other.archive);
        {
            BoxScript boxes(c.settings ? std::deque<int>{} : std::deque<int>{wxID_OK});
            Next(wizard);
            if (!c.settings) {
                EXPECT_EQ(boxes.messages, std::vector<std::string>{"Original location is unknown.\n"
                                                                   "No archive settings found in the archive "
                                                                   "directory."});
            }
        }
        const std::string destination =
            c.settings ? other.source : VelsumRestoreWizard::GetPrivateRestoreDirectory();
        EXPECT_EQ(wizard->GetOriginalLocationBox()->GetValue(), c.settings);
        EXPECT_EQ(wizard->GetRestoreDirectoryPanel()->IsThisEnabled(), !c.settings);
        EXPECT_EQ(std::string(wizard->GetRule()->GetSourceDirectory()), destination);
        EXPECT_EQ(wxStringToStd(RestoreField(wizard)->GetValue()), destination);
        Next(wizard);
        ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectFilesPage) << ::testing::PrintToString(view_.boxes);
        Toggle(wizard, "");
        Finish(wizard, false, false, false);

        EXPECT_EQ(Listing(archive_.source), firstSource);
        EXPECT_EQ(ContentOf(destination + "b-only.txt"), "only in the other archive");
        if (!c.settings) {
            struct stat status {};
            ASSERT_EQ(::stat(destination.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0700u);
        }
        wizard->Destroy();
        wxTestPump(10);
    }
}

TEST_F(RestoreWizard, TheOriginalLocationBoxSwitchesTheRestoreDirectory) {
    archive_.BuildFiveRuns();
    struct Case {
        const char* preferred;
        std::string expected;
    };
    const Case cases[] = {{"", VelsumRestoreWizard::GetPrivateRestoreDirectory()},
                          {"/srv/restored/", "/srv/restored/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        preferences_.SetRestoreDirectory(c.preferred);
        VelsumRestoreWizard* wizard = Open();
        // Without an archive entry nothing is proposed.
        EXPECT_EQ(wxStringToStd(wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel())->GetValue()),
                  "");
        Next(wizard);
        ChooseArchive(wizard, archive_.archive);
        Next(wizard);
        EXPECT_EQ(std::string(wizard->GetRule()->GetSourceDirectory()), c.expected);
        TickOriginalLocation(wizard, true);
        EXPECT_EQ(wxStringToStd(RestoreField(wizard)->GetValue()), archive_.source);
        EXPECT_FALSE(wizard->GetRestoreDirectoryPanel()->IsThisEnabled());
        TickOriginalLocation(wizard, false);
        EXPECT_EQ(wxStringToStd(RestoreField(wizard)->GetValue()), c.expected);
        EXPECT_EQ(std::string(wizard->GetRule()->GetSourceDirectory()), c.expected);
        EXPECT_TRUE(wizard->GetRestoreDirectoryPanel()->IsThisEnabled());
        wizard->Destroy();
        wxTestPump(10);
    }
}

// The restore directory's chooser and tooltip speak of the restore directory, not of the source
// directory whose setting holds it.
TEST_F(RestoreWizard, TheRestoreDirectoryChooserIsNamedForTheRestoreDirectory) {
    VelsumRestoreWizard* wizard = Open();
    struct Case {
        wxWindow* panel;
        const char* title;
        const char* tooltip;
    };
    const Case cases[] = {
        {wizard->GetRestoreDirectoryPanel(), "Restore Directory",
         "Choose the directory where the restored files will be placed."},
        {wizard->GetArchiveDirectoryPanel(), "Archive Directory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto* button = wxTestFindChild<wxEllipsisButton>(c.panel);
        ASSERT_NE(button, nullptr);
        auto* chooser = dynamic_cast<wxDirDialog*>(button->GetBoundDialog());
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->GetMessage(), c.title);
        auto* field =
            wxTestFindChild<wxControl>(c.panel, [button](wxControl* control) { return control != button; });
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetToolTipText(), c.tooltip);
    }
}

TEST_F(RestoreWizard, StartsWithTheArchiveOfTheSelectedEntry) {
    ASSERT_TRUE(data_->NewTask());
    ASSERT_TRUE(data_->NewArchive());
    auto* entry = data_->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
    ASSERT_NE(entry, nullptr);
    entry->SetName("Photos");
    entry->SetTargetDirectory(tree_.Path("backup/Photos/"));
    VelsumRestoreWizard* wizard = Open();
    EXPECT_EQ(std::string(wizard->GetRule()->GetName()), "Photos");
    EXPECT_EQ(wxStringToStd(wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel())->GetValue()),
              tree_.Path("backup/Photos/"));
    EXPECT_EQ(wizard->GetTitle(), "Velsum Restore Wizard");
    EXPECT_EQ(wizard->GetCurrentPageIndex(), StartPage);
}

// Clicks the folder chooser's Open on the screen (XTest) once the window manager has shown it for
// a moment, as a user takes the folder it opened at; a chooser that never takes the click is
// cancelled after ten seconds.
class ChooserOpener : public wxEvtHandler {
public:
    explicit ChooserOpener(const std::string& title) : title_(title), timer_(this) {
        Bind(wxEVT_TIMER, &ChooserOpener::OnTimer, this);
        timer_.Start(100);
    }
    ~ChooserOpener() override { timer_.Stop(); }

    bool clicked = false;

private:
    void OnTimer(wxTimerEvent&) {
        ++ticks_;
        auto* chooser = wxTestFindTopLevel<wxDirDialog>();
        if (ticks_ > 100 && chooser != nullptr && chooser->IsModal()) {
            chooser->EndModal(wxID_CANCEL);
            return;
        }
        wxTestScreenWindow window;
        if (clicked || !wxTestFindScreenWindow(title_, window) || !window.onTop || ++shownTicks_ < 10) {
            return;
        }
        clicked = true;
        // Open: the last button of the chooser's bottom row.
        wxUIActionSimulator mouse;
        mouse.MouseMove(window.x + window.width - 48, window.y + window.height - 29);
        mouse.MouseClick();
    }

    std::string title_;
    wxTimer timer_;
    int ticks_ = 0;
    int shownTicks_ = 0;
};

// Under a window manager, with the second of two archives selected: the wizard opens larger than
// its minimum (within a 1280x800 screen), the archive field shows the path whole and its drop-down
// marks that archive; Enter in the field (a real key) presses Next; the restore directory's
// chooser, for a folder not made yet, opens at its nearest existing folder (taken with a real
// click on Open).
TEST_F(RestoreWizard, OpensLargeWithTheArchiveMarkedEnterPressesNextAndTheChooserOpensAtAnExistingFolder) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    ASSERT_NO_FATAL_FAILURE(AddDocsAndAlbums(true));

    VelsumRestoreWizard* wizard = Open();
    ASSERT_TRUE(WaitUntilActive());
    const wxSize size = wizard->GetSize();
    EXPECT_GT(size.GetWidth(), wizard->GetMinSize().GetWidth());
    EXPECT_GT(size.GetHeight(), wizard->GetMinSize().GetHeight());
    EXPECT_LE(size.GetWidth(), 1280);
    EXPECT_LE(size.GetHeight(), 700);

    Next(wizard);
    ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
    auto* combo = wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(wxStringToStd(combo->GetValue()), archive_.archive);
    EXPECT_EQ(combo->GetCount(), 2u);
    EXPECT_EQ(combo->GetSelection(), combo->FindString(combo->GetValue(), true));
    EXPECT_NE(combo->GetSelection(), wxNOT_FOUND);
    // The text beside the drop-down's arrow, which is about as wide as the field is high.
    const int textWidth = wizard->GetTextExtent(combo->GetValue()).GetWidth();
    EXPECT_LT(textWidth, combo->GetSize().GetWidth() - combo->GetSize().GetHeight())
        << combo->GetSize().GetWidth();
    wxTestSaveScreenshot(wizard, "restore_select_archive");

    const wxRect field = combo->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(field.GetX() + field.GetWidth() / 3, field.GetY() + field.GetHeight() / 2);
    input.MouseClick();
    ASSERT_TRUE(wxTestInputHandled());
    input.Char(WXK_RETURN);
    ASSERT_TRUE(WaitUntil([wizard] { return wizard->GetCurrentPageIndex() == RestoreDirectoryPage; }))
        << wizard->GetCurrentPageIndex();

    // Typed, and taken into the setting as leaving the field does.
    RestoreField(wizard)->SetValue(wxStringFromStd(tree_.Path("out/not/made/yet/")));
    ASSERT_TRUE(wizard->GetRestoreDirectoryPanel()->TransferDataFromWindow());
    auto* button = wxTestFindChild<wxEllipsisButton>(wizard->GetRestoreDirectoryPanel());
    ASSERT_NE(button, nullptr);
    {
        ChooserOpener opener("Restore Directory");
        wxTestClick(button);
        EXPECT_TRUE(opener.clicked);
    }
    EXPECT_EQ(wxStringToStd(RestoreField(wizard)->GetValue()), tree_.Path("out/"));
    wizard->Destroy();
    wxTestPump(10);
}

// Waits (pumping events, at most half a minute: a list of ten thousand dates takes seconds to
// open on a busy machine) until a pop-up shows or, with shown false, none does.
bool WaitForPopup(bool shown, wxTestScreenWindow& popup) {
    constexpr long kPatienceMilliseconds = 30000;
    const wxStopWatch watch;
    while (wxTestFindScreenPopup(popup) != shown && watch.Time() < kPatienceMilliseconds) {
        wxTestPump(50);
    }
    return wxTestFindScreenPopup(popup) == shown;
}

// The list of an open drop-down, whose marked row the keys move before one is taken.
wxVListBox* MarkedList(wxComboCtrl* dropDown) {
    return dynamic_cast<wxVListBox*>(dropDown->GetPopupControl()->GetControl());
}

// With the mouse: a click on the arrow at the drop-down's right end, then on the row of its list.
void ChooseFromList(wxControl* dropDown, int row, int rows) {
    const wxRect field = dropDown->GetScreenRect();
    wxUIActionSimulator input;
    wxTestScreenWindow list;
    input.MouseMove(field.GetRight() - field.GetHeight() / 2, field.GetY() + field.GetHeight() / 2);
    input.MouseClick();
    ASSERT_TRUE(WaitForPopup(true, list));
    wxTestPump(300);
    input.MouseMove(list.x + list.width / 2, list.y + list.height * (2 * row + 1) / (2 * rows));
    input.MouseClick();
}

// Enter (a real key) goes on to the page; a list opened again instead is closed before the
// wizard goes.
void ExpectEnterGoesOnAndDestroy(VelsumRestoreWizard* wizard, size_t page) {
    wxUIActionSimulator input;
    input.Char(WXK_RETURN);
    EXPECT_TRUE(WaitUntil([wizard, page] { return wizard->GetCurrentPageIndex() == page; }))
        << wizard->GetCurrentPageIndex();
    ASSERT_TRUE(wxTestInputHandled());
    wxTestScreenWindow list;
    if (wxTestFindScreenPopup(list)) {
        input.Char(WXK_ESCAPE);
        ASSERT_TRUE(wxTestInputHandled());
    }
    wizard->Destroy();
    wxTestPump(200);
}

// Under a window manager: an archive chosen from the drop-down's list, with the mouse (a click on
// the arrow, then on the archive) and with the keyboard (Tab from the field to the arrow, Enter to
// open the list, the arrow keys and Enter), leaves the keyboard where Enter (a real key) presses
// Next, as in the field.
TEST_F(RestoreWizard, EnterAfterAnArchiveIsChosenFromTheListPressesNext) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    ASSERT_NO_FATAL_FAILURE(AddDocsAndAlbums(false));
    BoxScript boxes;

    // The archive shown is chosen again too: the list closes without a change then.
    const struct {
        const char* way;
        bool mouse;
        bool shown;
    } ways[] = {{"mouse", true, false}, {"keyboard", false, false}, {"mouse_the_archive_shown", true, true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        VelsumRestoreWizard* wizard = Open();
        ASSERT_TRUE(WaitUntilActive());
        Next(wizard);
        ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
        auto* combo = wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel());
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(wxStringToStd(combo->GetValue()), tree_.Path("backup/Albums/"));
        const std::string expected = way.shown ? wxStringToStd(combo->GetValue()) : archive_.archive;
        const int chosen = combo->FindString(wxStringFromStd(expected), true);
        ASSERT_NE(chosen, wxNOT_FOUND);
        const int count = static_cast<int>(combo->GetCount());

        const wxRect field = combo->GetScreenRect();
        const int middle = field.GetY() + field.GetHeight() / 2;
        wxUIActionSimulator input;
        wxTestScreenWindow list;
        if (way.mouse) {
            ASSERT_NO_FATAL_FAILURE(ChooseFromList(combo, chosen, count));
        } else {
            input.MouseMove(field.GetX() + field.GetWidth() / 3, middle);
            input.MouseClick();
            // Away from the field, whose tip would show.
            input.MouseMove(field.GetX(), wizard->GetScreenRect().GetY() + 1);
            ASSERT_TRUE(wxTestInputHandled());
            ASSERT_TRUE(WaitForPopup(false, list));
            input.Char(WXK_TAB);
            ASSERT_TRUE(wxTestInputHandled());
            input.Char(WXK_RETURN);
            ASSERT_TRUE(WaitForPopup(true, list));
            wxTestPump(300);
            // The list opens on the archive shown; the arrow keys go on from there.
            const int shownRow = combo->GetSelection();
            ASSERT_NE(shownRow, wxNOT_FOUND);
            for (int row = shownRow; row < chosen; ++row) {
                input.Char(WXK_DOWN);
            }
            input.Char(WXK_RETURN);
        }
        EXPECT_TRUE(WaitForPopup(false, list));
        ASSERT_TRUE(wxTestInputHandled());
        EXPECT_EQ(wxStringToStd(combo->GetValue()), expected);
        wxTestSaveScreenshot(wizard, std::string("restore_archive_chosen_by_") + way.way);
        ExpectEnterGoesOnAndDestroy(wizard, RestoreDirectoryPage);
    }
}

// Under a window manager: a snapshot date chosen from its list with the mouse (a click on the
// arrow, then on the date), another one or the one shown, and with the keyboard (Shift+Tab from
// the tree to the drop-down, Down to open the list, Down and Enter), leaves the keyboard where
// Enter (a real key) presses Next, as after an archive is chosen.
TEST_F(RestoreWizard, EnterAfterASnapshotDateIsChosenFromTheListPressesNext) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    archive_.BuildFiveRuns();
    BoxScript boxes;

    const struct {
        const char* way;
        bool mouse;
        bool shown;
    } ways[] = {{"another_date", true, false}, {"the_date_shown", true, true}, {"keyboard", false, false}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        VelsumRestoreWizard* wizard = Open();
        ASSERT_TRUE(WaitUntilActive());
        ToFiles(wizard, archive_.archive, tree_.Path("out/"));
        Toggle(wizard, "");
        ASSERT_GT(wizard->GetSelectedFiles(), 0);
        auto* choice = wizard->GetSnapshotChoice();
        const int count = static_cast<int>(choice->GetCount());
        ASSERT_GE(count, 3);
        ASSERT_EQ(choice->GetSelection(), 1);
        const int chosen = way.shown ? 1 : 2;
        wxTestPump(300);

        wxTestScreenWindow list;
        if (way.mouse) {
            ASSERT_NO_FATAL_FAILURE(ChooseFromList(choice, chosen, count));
        } else {
            // A click on the root's text gives the tree the keyboard, and ticks nothing.
            VelsumRestoreTreeCtrl* tree = wizard->GetTree();
            wxRect text;
            ASSERT_TRUE(tree->GetBoundingRect(tree->GetRootItem(), text, true));
            wxUIActionSimulator input;
            input.MouseMove(tree->ClientToScreen(text.GetPosition() + text.GetSize() / 2));
            input.MouseClick();
            ASSERT_TRUE(WaitUntil([tree] { return tree->HasFocus(); }));
            input.Char(WXK_TAB, wxMOD_SHIFT);
            ASSERT_TRUE(WaitUntil([choice] { return wxWindow::FindFocus() == choice; }));
            input.Char(WXK_DOWN);
            ASSERT_TRUE(WaitForPopup(true, list));
            wxTestPump(300);
            input.Char(WXK_DOWN);
            input.Char(WXK_RETURN);
        }
        EXPECT_TRUE(WaitForPopup(false, list));
        ASSERT_TRUE(wxTestInputHandled());
        EXPECT_EQ(choice->GetSelection(), chosen);
        wxTestSaveScreenshot(wizard, std::string("restore_snapshot_chosen_") + way.way);
        ExpectEnterGoesOnAndDestroy(wizard, FinishPage);
    }
}

// Under a window manager, by real keys: one Tab from the Snapshot Date reaches the tree, where Down
// moves in the tree and leaves the date. In the date's field Down, or typing, changes no date
// unseen: Down opens the list, Escape closes it with the date as it was, and only a row taken
// there with Enter changes the date.
TEST_F(RestoreWizard, TabFromTheSnapshotDateReachesTheTreeAndOnlyItsListChangesTheDate) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    VelsumRestoreWizard* wizard = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenActiveOnTheDate(wizard));
    auto* choice = wizard->GetSnapshotChoice();
    VelsumRestoreTreeCtrl* tree = wizard->GetTree();
    ASSERT_EQ(choice->GetSelection(), 1);
    const int64_t date = wizard->GetSnapshot();
    wxUIActionSimulator input;
    wxTestScreenWindow list;

    input.Char(WXK_TAB);
    ASSERT_TRUE(wxTestInputHandled());
    EXPECT_EQ(wxWindow::FindFocus(), tree);
    const wxTreeItemId before = tree->GetFocusedItem();
    for (int key = 0; key < 2; ++key) {
        input.Char(WXK_DOWN);
    }
    ASSERT_TRUE(wxTestInputHandled());
    EXPECT_NE(tree->GetFocusedItem(), before);
    EXPECT_FALSE(wxTestFindScreenPopup(list));
    EXPECT_EQ(wizard->GetSnapshot(), date);

    input.Char(WXK_TAB, wxMOD_SHIFT);
    ASSERT_TRUE(wxTestInputHandled());
    ASSERT_EQ(wxWindow::FindFocus(), choice);
    input.Char('1');
    ASSERT_TRUE(wxTestInputHandled());
    EXPECT_EQ(wizard->GetSnapshot(), date);
    input.Char(WXK_DOWN);
    ASSERT_TRUE(WaitForPopup(true, list));
    wxTestPump(300);
    EXPECT_EQ(wizard->GetSnapshot(), date);
    input.Char(WXK_DOWN);
    input.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitForPopup(false, list));
    ASSERT_TRUE(wxTestInputHandled());
    EXPECT_EQ(wizard->GetSnapshot(), date);
    EXPECT_EQ(wxWindow::FindFocus(), choice);

    input.Char(WXK_DOWN);
    ASSERT_TRUE(WaitForPopup(true, list));
    wxTestPump(300);
    input.Char(WXK_DOWN);
    input.Char(WXK_RETURN);
    EXPECT_TRUE(WaitForPopup(false, list));
    ASSERT_TRUE(wxTestInputHandled());
    EXPECT_EQ(choice->GetSelection(), 2);
    EXPECT_EQ(wizard->GetSnapshot(), *std::next(wizard->GetSnapshotDates().rbegin()));
    EXPECT_EQ(wxWindow::FindFocus(), choice);
    wxTestSaveScreenshot(wizard, "restore_snapshot_by_keys");
    wizard->Destroy();
    wxTestPump(200);
}

// Watches the scan's progress box from a timer, which runs only while the windows are served: notes
// when the box is up with the archive's whole list read, that is after the scan itself, while
// the wizard makes its page of the list; and then, when asked, clicks (a real click) its Cancel.
class CancelAfterTheScan : public wxEvtHandler {
public:
    CancelAfterTheScan(VelsumRestoreWizard* wizard, size_t files, bool click)
        : wizard_(wizard), files_(files), click_(click), timer_(this) {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
        timer_.Start(10);
        current_ = this;
    }
    ~CancelAfterTheScan() override {
        timer_.Stop();
        current_ = nullptr;
    }

    bool Seen() const { return seen_; }
    bool Clicked() const { return clicked_; }
    // The program's yield while it works, looking each time: on a quiet machine the box may be up
    // after the scan for less than a tick of the timer.
    static void YieldAndLook() {
        VelsumYieldToWindows();
        if (current_ != nullptr) {
            current_->Look();
        }
    }

private:
    void Look() {
        auto* box = wxTestFindTopLevel<VelsumProgressTextDialog>();
        if (box == nullptr || !box->IsShown() || wizard_->GetRule()->GetTargetFiles().size() != files_) {
            return;
        }
        seen_ = true;
        wxWindow* cancel = box->FindWindow(wxID_CANCEL);
        if (!click_ || clicked_ || cancel == nullptr) {
            return;
        }
        const wxRect button = cancel->GetScreenRect();
        wxUIActionSimulator mouse;
        mouse.MouseMove(button.GetX() + button.GetWidth() / 2, button.GetY() + button.GetHeight() / 2);
        mouse.MouseClick();
        clicked_ = true;
    }

    VelsumRestoreWizard* wizard_;
    size_t files_;
    bool click_;
    bool seen_ = false;
    bool clicked_ = false;
    wxTimer timer_;
    static inline CancelAfterTheScan* current_ = nullptr;
};

// The program's view, with its progress box and yield; its boxes are recorded and answered OK.
class WindowViewRecordingBoxes : public VelsumWindowView {
public:
    FWSubscriber* BeginRun() override {
        FWSubscriber* progress = VelsumWindowView::BeginRun();
        ArchiveYieldCallback = CancelAfterTheScan::YieldAndLook;
        return progress;
    }
    VelsumAnswer ShowMessage(const std::string& text, VelsumBox) override {
        boxes.push_back(text);
        return VelsumAnswer::Ok;
    }
    std::vector<std::string> boxes;
};

// Under a window manager, over an archive whose files carry many dates (two minutes apart, the
// oldest first, all before the run): the wizard on its Restore Directory page, the scan under the
// program's progress box, whose boxes are recorded.
class RestoreWizardOverManyDates : public RestoreWizard {
protected:
    static constexpr int kFiles = 10000;
    static constexpr int64_t kApart = 120;

    void SetUp() override {
        RestoreWizard::SetUp();
        manager_.emplace();
        ASSERT_TRUE(manager_->IsRunning());
        constexpr int kPerDirectory = 1000;
        for (int file = 0; file < kFiles; ++file) {
            archive_.WriteAt(
                "d" + std::to_string(file / kPerDirectory) + "/f" + std::to_string(file) + ".txt",
                std::to_string(file), RunTime(0) - kApart * (kFiles - file));
        }
        archive_.Run(0, true);
        data_.reset();
        data_ = std::make_unique<VelsumData>(&windowView_);
    }

    // The Restore Directory page, its field given the keyboard by a real click.
    void OpenOnTheRestoreDirectoryPage(VelsumRestoreWizard*& wizard) {
        wizard = Open();
        ASSERT_TRUE(WaitUntilActive());
        ASSERT_NO_FATAL_FAILURE(ToRestoreDirectoryField(wizard));
    }

    // A real click on Next: the Select Files page, the scan's box seen up with the archive's whole
    // list read, while the wizard made the page.
    void NextToSelectFiles(VelsumRestoreWizard* wizard) {
        CancelAfterTheScan watch(wizard, kFiles, false);
        const wxRect next = wizard->GetForwardButton()->GetScreenRect();
        wxUIActionSimulator input;
        input.MouseMove(next.GetX() + next.GetWidth() / 2, next.GetY() + next.GetHeight() / 2);
        input.MouseClick();
        ASSERT_TRUE(WaitUntil([wizard] { return wizard->GetCurrentPageIndex() == SelectFilesPage; }));
        EXPECT_TRUE(watch.Seen());
    }

    // Each file's time stamp and the run that found them all, the run's date shown.
    void ExpectEveryDate(VelsumRestoreWizard* wizard) const {
        EXPECT_EQ(wizard->GetSnapshotDates().size(), static_cast<size_t>(kFiles) + 1);
        auto* choice = wizard->GetSnapshotChoice();
        ASSERT_EQ(choice->GetCount(), static_cast<unsigned>(kFiles) + 2);
        EXPECT_EQ(choice->GetSelection(), 1);
        EXPECT_EQ(wizard->GetSnapshot(), RunTime(0));
        const FWStringConverter& local = FWStringConverter::Local();
        EXPECT_EQ(wxStringToStd(choice->GetString(kFiles + 1)),
                  local.FormatDateTime(RunTime(0) - kApart * kFiles, false));
        EXPECT_EQ(windowView_.boxes, std::vector<std::string>());
    }

    std::optional<wxTestWindowManager> manager_;
    WindowViewRecordingBoxes windowView_;
};

// Enter (a real key) on the Restore Directory page, then the Scanning box's Cancel (a real click)
// once the archive is read: the wizard's work on the list stops with it, and the wizard stays on
// the page with nothing listed. A click on Next then reaches the Select Files page with every date
// in its list, the windows served while the box was up after the scan.
TEST_F(RestoreWizardOverManyDates, TheScanningBoxCancelsAndNextThenReachesThePageWithEveryDate) {
    VelsumRestoreWizard* wizard = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOnTheRestoreDirectoryPage(wizard));
    {
        CancelAfterTheScan cancel(wizard, kFiles, true);
        wxUIActionSimulator().Char(WXK_RETURN);
        EXPECT_TRUE(WaitUntil([&cancel] {
            return cancel.Clicked() && wxTestFindTopLevel<VelsumProgressTextDialog>() == nullptr;
        }));
        EXPECT_TRUE(cancel.Clicked());
    }
    EXPECT_EQ(wizard->GetCurrentPageIndex(), RestoreDirectoryPage);
    EXPECT_TRUE(wizard->GetRule()->GetTargetFiles().empty());
    EXPECT_TRUE(wizard->GetSnapshotDates().empty());
    EXPECT_EQ(windowView_.boxes, std::vector<std::string>());

    ASSERT_NO_FATAL_FAILURE(NextToSelectFiles(wizard));
    ExpectEveryDate(wizard);
    wizard->Destroy();
    wxTestPump(200);
}

// Next from the Restore Directory page reaches the Select Files page with every date, and the list
// of the dates opens at once on the date shown.
TEST_F(RestoreWizardOverManyDates, TheListOfEveryDateOpensOnTheDateShown) {
    VelsumRestoreWizard* wizard = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenOnTheRestoreDirectoryPage(wizard));
    ASSERT_NO_FATAL_FAILURE(NextToSelectFiles(wizard));
    ExpectEveryDate(wizard);
    ASSERT_EQ(wxWindow::FindFocus(), wizard->GetSnapshotChoice());
    wxUIActionSimulator input;
    wxTestScreenWindow list;
    input.Char(WXK_DOWN);
    ASSERT_TRUE(WaitForPopup(true, list));
    wxTestPump(300);
    wxTestSaveScreenshot(wizard, "restore_many_dates_list");
    input.Char(WXK_ESCAPE);
    EXPECT_TRUE(WaitForPopup(false, list));
    wizard->Destroy();
    wxTestPump(200);
}

TEST_F(RestoreWizard, TheRestoreCommandShowsItModallyOnTheFirstPageAndCancelEndsIt) {
    archive_.BuildFiveRuns();
    const std::map<std::string, std::string> before = Listing(tree_.Root());
    size_t page = FinishPage;
    bool modal = false;
    wxTestWhenIdle([&page, &modal] {
        auto* wizard = wxTestFindTopLevel<VelsumRestoreWizard>();
        ASSERT_NE(wizard, nullptr);
        modal = wizard->IsModal();
        page = wizard->GetCurrentPageIndex();
        wxTestClick(wxTestFindChild<wxButton>(
            wizard, [](wxButton* button) { return button->GetId() == wxID_CANCEL; }));
    });
    VelsumRestoreWizard::RunModal(nullptr);
    EXPECT_TRUE(modal);
    EXPECT_EQ(page, StartPage);
    wxTestPump(10);
    EXPECT_EQ(wxTestFindTopLevel<VelsumRestoreWizard>(), nullptr);
    EXPECT_EQ(Listing(tree_.Root()), before);
}

const char* const kChooseArchive =
    "Choose the archive to restore from: pick its directory in the list of Archive Directory, or choose the "
    "directory of an archive made before.";

TEST_F(RestoreWizard, AnEmptyArchiveDirectorySaysToChooseAnArchiveWhenTheProfileHasArchives) {
    archive_.BuildFiveRuns();
    ASSERT_TRUE(data_->NewTask());
    ASSERT_TRUE(data_->NewArchive());
    auto* entry = data_->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>();
    ASSERT_NE(entry, nullptr);
    entry->SetName("Docs");
    entry->SetTargetDirectory(archive_.archive);
    VelsumRestoreWizard* wizard = Open();
    Next(wizard);
    ChooseArchive(wizard, "");
    {
        BoxScript boxes({wxID_OK});
        Next(wizard);
        EXPECT_EQ(boxes.messages, std::vector<std::string>{kChooseArchive});
    }
    EXPECT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
}

// A task selected (no archive): the wizard proposes the task's first archive and goes on with it;
// for a task without archives beside one with, Next says that an archive must be chosen.
TEST_F(RestoreWizard, WithATaskSelectedItProposesTheTasksFirstArchive) {
    archive_.BuildFiveRuns();
    ASSERT_TRUE(data_->NewTask());
    auto* task = data_->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>();
    ASSERT_NE(task, nullptr);
    for (const auto& [name, directory] : {std::pair<std::string, std::string>{"Docs", archive_.archive},
                                          {"Photos", tree_.Path("backup/Photos/")}}) {
        auto entry = std::make_unique<ArchiveRuleProxy>();
        entry->SetName(name);
        entry->SetTargetDirectory(directory);
        task->GetRuleProxies().push_back(std::move(entry));
    }
    // As the tree leaves it when the task's item is selected: no entry is current.
    data_->m_ruleProxiesCursor->Locate<ArchiveRuleProxy>([](ArchiveRuleProxy*) { return false; });
    ASSERT_FALSE(data_->m_ruleProxiesCursor->HasCurrentObject());
    VelsumRestoreWizard* wizard = Open();
    EXPECT_EQ(std::string(wizard->GetRule()->GetName()), "Docs");
    EXPECT_EQ(wxStringToStd(wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel())->GetValue()),
              archive_.archive);
    Next(wizard);
    Next(wizard);
    EXPECT_EQ(wizard->GetCurrentPageIndex(), RestoreDirectoryPage);
    EXPECT_EQ(wizard->GetOriginalLocation(), archive_.source);
    wizard->Destroy();
    wxTestPump(10);

    ASSERT_TRUE(data_->NewTask());
    ASSERT_FALSE(data_->m_ruleProxiesCursor->HasCurrentObject());
    wizard = Open();
    EXPECT_EQ(wxStringToStd(wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel())->GetValue()), "");
    Next(wizard);
    {
        BoxScript boxes({wxID_OK});
        Next(wizard);
        EXPECT_EQ(boxes.messages, std::vector<std::string>{kChooseArchive});
    }
    EXPECT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
}

// The restore directory page asks for the directory in one sentence, without a comma.
TEST_F(RestoreWizard, TheRestoreDirectoryPageAsksWhereTheRestoredFilesGo) {
    VelsumRestoreWizard* wizard = Open();
    const auto oneLine = [](wxStaticText* text) {
        wxString label = text->GetLabel();
        label.Replace("\n", " ");
        return wxStringToStd(label);
    };
    wxStaticText* heading = wxTestFindChild<wxStaticText>(wizard, [&oneLine](wxStaticText* text) {
        return oneLine(text).rfind("Choose the directory", 0) == 0;
    });
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(oneLine(heading), "Choose the directory where the restored files will be placed");
}

// With no archive in the profile (none at all, or a task without archives) the wizard proposes
// no directory (the program's backup directory is then the home folder), says on the page that
// there is no archive to restore from, and says it again at Next: with the field empty, and with
// a directory that holds no archive. It never gets as far as the archive's settings.
TEST_F(RestoreWizard, WithNoArchiveItSaysThereIsNoneToRestoreFromAndProposesNoFolder) {
    const std::string home = tree_.Path("home/");
    std::filesystem::create_directories(home + "Documents");
    std::ofstream(home + "Documents/letter.txt") << "dear";
    preferences_.SetBackupDirectory(home);
    const std::string noArchive =
        "There is no archive to restore from.\nCreate one with 'New Archive' in the Edit menu, or choose the "
        "directory of an archive made before.";
    for (const bool withTask : {false, true}) {
        SCOPED_TRACE(withTask ? "a task without archives" : "no task");
        if (withTask) {
            ASSERT_TRUE(data_->NewTask());
        }
        VelsumRestoreWizard* wizard = Open();
        auto* combo = wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel());
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(wxStringToStd(combo->GetValue()), "");
        EXPECT_EQ(combo->GetCount(), 0u);
        Next(wizard);
        ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
        // The page's texts are wrapped to its width.
        const wxStaticText* note =
            wxTestFindChild<wxStaticText>(wizard->GetCurrentPage(), [](wxStaticText* text) {
                wxString label = text->GetLabel();
                label.Replace("\n", " ");
                return label.Contains("There is no archive to restore from: no task has an archive yet.");
            });
        EXPECT_NE(note, nullptr);
        wxTestSaveScreenshot(wizard, "restore_no_archive");
        {
            BoxScript boxes({wxID_OK});
            Next(wizard);
            EXPECT_EQ(boxes.messages, std::vector<std::string>{noArchive});
        }
        EXPECT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
        ChooseArchive(wizard, home);
        {
            BoxScript boxes({wxID_OK});
            Next(wizard);
            EXPECT_EQ(boxes.messages, std::vector<std::string>{
                                          "There is no archive to restore from in " + home +
                                          ".\nChoose the directory of an archive: it holds the archive's "
                                          "Velsum.rule file."});
        }
        EXPECT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
        EXPECT_EQ(view_.boxes, std::vector<std::string>());
        wizard->Destroy();
        wxTestPump(10);
    }
}

TEST_F(RestoreWizard, AClickOnTheLeftHalfOfThePictureTicksElsewhereItSelects) {
    archive_.BuildFiveRuns();
    VelsumRestoreWizard* wizard = Open();
    ToFiles(wizard, archive_.archive, tree_.Path("out/"));
    VelsumRestoreTreeCtrl* tree = wizard->GetTree();
    const wxTreeItemId item = wizard->GetItemsByPath().at("a.txt");
    tree->EnsureVisible(item);
    wxTestPump(50);
    wxRect text;
    ASSERT_TRUE(tree->GetBoundingRect(item, text, true));
    // The line takes the height of the system font's text: nothing is clipped.
    EXPECT_GE(text.GetHeight(), tree->GetTextExtent("Ag").GetHeight());
    wxTestSaveScreenshot(wizard, "restore_wizard_files");
    const int y = text.GetY() + text.GetHeight() / 2;
    const int left = PictureLeft(tree, item, text);
    ASSERT_GE(left, 0);
    auto click = [&](int x) {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetPosition(wxPoint(x, y));
        down.SetEventObject(tree);
        tree->GetEventHandler()->ProcessEvent(down);
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetPosition(wxPoint(x, y));
        up.SetEventObject(tree);
        tree->GetEventHandler()->ProcessEvent(up);
        wxTheApp->ProcessPendingEvents();
    };
    const int half = tree->GetCheckBoxWidth();
    click(left + half / 2);
    EXPECT_EQ(wizard->GetSelection().count("a.txt"), 1u);
    EXPECT_EQ(tree->GetItemImage(item), VelsumRestoreImageFileTicked);
    // The right half and the text select the item and change nothing.
    click(left + half + half / 2);
    click(text.GetX() + 2);
    EXPECT_EQ(wizard->GetSelection().count("a.txt"), 1u);
    EXPECT_EQ(tree->GetFocusedItem(), item);
    click(left + 1);
    EXPECT_EQ(wizard->GetSelection().count("a.txt"), 0u);
    EXPECT_EQ(StatusText(wizard), "No files selected");
}

// Under a window manager: Space (a real key) on the row a real click focused ticks it as a click on
// its check box does, and unticks it again, for a directory, a file and a version.
TEST_F(RestoreWizard, SpaceOnTheFocusedRowTicksItAsAClickOnItsCheckBox) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    VelsumRestoreWizard* wizard = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenActiveOnFiles(wizard));
    VelsumRestoreTreeCtrl* tree = wizard->GetTree();
    tree->ExpandAll();
    ArchiveFile* a = FileOf(wizard, "a.txt");
    ASSERT_NE(a, nullptr);
    const ArchiveFileVersion* older = a->GetVersionAt(RunTime(2));
    ASSERT_NE(older, nullptr);
    const struct {
        const char* row;
        std::string key;
        int ticked;
        const char* status;
        const ArchiveFileVersion* chosen;  // of a.txt
    } rows[] = {
        {"a file", "a.txt", VelsumRestoreImageFileTicked, "0 directories, 1 file",
         a->GetVersionAt(RunTime(4))},
        {"a version", VelsumRestoreVersionKey("a.txt", *older), VelsumRestoreImageVersionTicked,
         "0 directories, 1 file", older},
        {"a directory", "sub/", VelsumRestoreImageFolderTicked, "2 directories, 3 files", nullptr},
    };
    wxUIActionSimulator input;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const wxTreeItemId item = wizard->GetItemsByPath().at(row.key);
        tree->EnsureVisible(item);
        wxTestPump(200);
        wxRect text;
        ASSERT_TRUE(tree->GetBoundingRect(item, text, true));
        input.MouseMove(tree->ClientToScreen(
            wxPoint(text.GetX() + text.GetWidth() / 2, text.GetY() + text.GetHeight() / 2)));
        wxTestPump(100);
        input.MouseClick();
        for (int wait = 0; wait < 50 && tree->GetFocusedItem() != item; ++wait) {
            wxTestPump(20);
        }
        ASSERT_EQ(tree->GetFocusedItem(), item);
        EXPECT_EQ(StatusText(wizard), "No files selected");

        input.Char(WXK_SPACE);
        for (int wait = 0; wait < 50 && wizard->GetSelectedFiles() == 0; ++wait) {
            wxTestPump(20);
        }
        EXPECT_EQ(tree->GetItemImage(item), row.ticked);
        EXPECT_EQ(StatusText(wizard), row.status);
        const VelsumRestoreSelectionMap selection = wizard->GetSelection();
        EXPECT_EQ(selection.count("a.txt") != 0 ? selection.at("a.txt") : nullptr, row.chosen);

        input.Char(WXK_SPACE);
        for (int wait = 0; wait < 50 && wizard->GetSelectedFiles() != 0; ++wait) {
            wxTestPump(20);
        }
        EXPECT_EQ(tree->GetItemImage(item), row.ticked - 1);
        EXPECT_EQ(StatusText(wizard), "No files selected");
    }
    wizard->Destroy();
    wxTestPump(200);
}

// Under a window manager: the Select Files page reached from the restore directory's field by Enter
// (a real key) or by a click on Next has the keyboard on its first control, the Snapshot Date; Tab
// goes on to the tree, Space ticks its focused row and Enter presses Next, all by real keys.
TEST_F(RestoreWizard, ThePageReachedByEnterOrByAClickOnNextHasTheKeyboardOnItsFirstControl) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    archive_.BuildFiveRuns();

    const struct {
        const char* way;
        bool enter;
    } ways[] = {{"enter", true}, {"click", false}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        VelsumRestoreWizard* wizard = Open();
        ASSERT_TRUE(WaitUntilActive());
        ASSERT_NO_FATAL_FAILURE(ToRestoreDirectoryField(wizard));
        wxUIActionSimulator input;

        if (way.enter) {
            input.Char(WXK_RETURN);
        } else {
            const wxRect next = wizard->GetForwardButton()->GetScreenRect();
            input.MouseMove(next.GetX() + next.GetWidth() / 2, next.GetY() + next.GetHeight() / 2);
            wxTestPump(100);
            input.MouseClick();
        }
        wxTestPump(500);
        ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectFilesPage);
        EXPECT_EQ(wxWindow::FindFocus(), wizard->GetSnapshotChoice());

        VelsumRestoreTreeCtrl* tree = wizard->GetTree();
        for (int tab = 0; tab < 3 && wxWindow::FindFocus() != tree; ++tab) {
            input.Char(WXK_TAB);
            wxTestPump(300);
        }
        ASSERT_EQ(wxWindow::FindFocus(), tree);
        ASSERT_TRUE(tree->GetFocusedItem().IsOk());
        EXPECT_EQ(StatusText(wizard), "No files selected");
        input.Char(WXK_SPACE);
        for (int wait = 0; wait < 50 && wizard->GetSelectedFiles() == 0; ++wait) {
            wxTestPump(20);
        }
        EXPECT_GT(wizard->GetSelectedFiles(), 0);
        EXPECT_NE(StatusText(wizard), "No files selected");
        wxTestSaveScreenshot(wizard, std::string("restore_files_reached_by_") + way.way);
        ExpectEnterGoesOnAndDestroy(wizard, FinishPage);
    }
}

// Three files older than the run and three written in its own two-second slot: the wizard
// proposes the run's date, a real click on the root's check box under a window manager ticks all
// six, and Finish restores all six.
TEST_F(RestoreWizard, AtTheNewestDateTheRootHoldsTheFilesWrittenInTheRunsOwnSlot) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    for (const char* name : {"old1.txt", "old2.txt", "sub/old3.txt"}) {
        archive_.Write(name, std::string(name) + " of an hour before", 0);
    }
    for (const char* name : {"new1.txt", "new2.txt", "sub/new3.txt"}) {
        archive_.WriteAt(name, std::string(name) + " of the run's slot", RunTime(0) + 1);
    }
    archive_.Run(0, true);
    const std::string out = tree_.Path("out/newest/");
    VelsumRestoreWizard* wizard = Open();
    ToFiles(wizard, archive_.archive, out);
    EXPECT_EQ(wizard->GetSnapshotChoice()->GetSelection(), 1);
    EXPECT_EQ(wizard->GetSnapshot(), RunTime(0));
    EXPECT_EQ(wxStringToStd(wizard->GetSnapshotChoice()->GetString(1)),
              FWStringConverter::Local().FormatDateTime(RunTime(0), false));

    VelsumRestoreTreeCtrl* tree = wizard->GetTree();
    const wxTreeItemId root = tree->GetRootItem();
    wxTestPump(300);
    wxRect text;
    ASSERT_TRUE(tree->GetBoundingRect(root, text, true));
    const int y = text.GetY() + text.GetHeight() / 2;
    const int left = PictureLeft(tree, root, text);
    ASSERT_GE(left, 0);
    wxUIActionSimulator mouse;
    mouse.MouseMove(tree->ClientToScreen(wxPoint(left + tree->GetCheckBoxWidth() / 2, y)));
    wxTestPump(100);
    mouse.MouseClick();
    for (int wait = 0; wait < 100 && wizard->GetSelectedFiles() == 0; ++wait) {
        wxTestPump(20);
    }
    EXPECT_EQ(wizard->GetSelectedFiles(), 6);
    EXPECT_EQ(StatusText(wizard), "1 directory, 6 files");
    wxTestSaveScreenshot(wizard, "restore_wizard_newest_date");
    Finish(wizard, false, false, true);
    EXPECT_EQ(Contents(out), Expected(archive_.state, false));
    ASSERT_FALSE(view_.boxes.empty());
    EXPECT_EQ(view_.boxes.back(), "Restored 6 files to " + out + ".");
}

TEST_F(RestoreWizard, TicksOnDirectoriesNeverOpenedRestoreExactlyTheTickedFiles) {
    archive_.BuildFiveRuns();
    const std::string out = tree_.Path("out/closed/");
    VelsumRestoreWizard* wizard = Open();
    ToFiles(wizard, archive_.archive, out);
    VelsumRestoreTreeCtrl* tree = wizard->GetTree();
    auto item = [wizard](const std::string& key) {
        const auto found = wizard->GetItemsByPath().find(key);
        return found != wizard->GetItemsByPath().end() ? found->second : wxTreeItemId();
    };
    // Everything at the latest versions while only the root is open.
    wizard->GetSnapshotChoice()->SetSelection(0);
    wizard->ToggleItem(tree->GetRootItem());
    EXPECT_FALSE(item("sub/deep/").IsOk());
    EXPECT_EQ(StatusText(wizard), "2 directories, 5 files");
    EXPECT_EQ(tree->GetItemImage(item("sub/")), VelsumRestoreImageFolderTicked);
    // Opening a directory shows its items ticked; a directory inside it is unticked while closed.
    tree->Expand(item("sub/"));
    ASSERT_TRUE(item("sub/deep/").IsOk());
    EXPECT_EQ(tree->GetItemImage(item("sub/deep/")), VelsumRestoreImageFolderTicked);
    EXPECT_EQ(tree->GetItemImage(item("sub/d.txt")), VelsumRestoreImageFileTicked);
    EXPECT_FALSE(tree->IsExpanded(item("sub/deep/")));
    wizard->ToggleItem(item("sub/deep/"));
    EXPECT_EQ(tree->GetItemImage(item("sub/deep/")), VelsumRestoreImageFolder);
    EXPECT_EQ(tree->GetItemImage(item("sub/")), VelsumRestoreImageFolderTicked);
    EXPECT_EQ(tree->GetItemImage(tree->GetRootItem()), VelsumRestoreImageFolderTicked);
    EXPECT_EQ(StatusText(wizard), "1 directory, 4 files");
    tree->Expand(item("sub/deep/"));
    EXPECT_EQ(tree->GetItemImage(item("sub/deep/b.bin")), VelsumRestoreImageFile);

    Finish(wizard, true, false, true);
    SourceState expected = archive_.states[kRunCount - 1];
    expected.erase("sub/deep/b.bin");
    // The latest versions include the deleted file.
    expected["c.txt"] = archive_.states[2]["c.txt"];
    std::map<std::string, std::string> files;
    for (const auto& [path, entry] : Listing(out)) {
        if (entry != "<dir>") {
            files[path] = entry;
        }
    }
    EXPECT_EQ(files, Expected(expected, true));
    wizard->Destroy();
    wxTestPump(10);
}

// ---- The tree's ticks on an archive held in memory ----

using Span = RestoreSpan;

// Under a window manager, with the selected entry's archive proposed: a folder typed now (real
// keys) that holds no archive is refused at Enter with the wizard's own text, whatever was
// proposed before, naming it as typed (blanks around it, relative) and leaving the field as typed;
// a field that holds only a stray Space counts as empty. The proposed
// archive typed again goes on with its settings.
TEST_F(RestoreWizard, AFolderTypedNowThatHoldsNoArchiveIsRefusedWhateverWasProposed) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    ASSERT_NO_FATAL_FAILURE(AddDocsAndAlbums(true));
    VelsumRestoreWizard* wizard = Open();
    ASSERT_TRUE(WaitUntilActive());
    Next(wizard);
    ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
    auto* combo = wxTestFindChild<wxComboBox>(wizard->GetArchiveDirectoryPanel());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(wxStringToStd(combo->GetValue()), archive_.archive);
    const wxRect field = combo->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(field.GetX() + field.GetWidth() / 3, field.GetY() + field.GetHeight() / 2);
    input.MouseClick();
    ASSERT_TRUE(WaitUntil([combo] { return wxWindow::FindFocus() == combo; }));

    const std::string noArchive = tree_.Path("out/");
    const struct {
        const char* name;
        std::string typed;
        std::string box;
    } cases[] = {
        {"a folder without an archive", noArchive,
         "There is no archive to restore from in " + noArchive +
             ".\nChoose the directory of an archive: it holds the archive's Velsum.rule file."},
        {"a stray space", " ", kChooseArchive},
        // Refused as they are typed (the path rule would take them below the data folder), and
        // named so in the box; the field keeps them.
        {"a folder with blanks around it", "  " + noArchive + " ",
         "There is no archive to restore from in   " + noArchive +
             " .\nChoose the directory of an archive: it holds the archive's Velsum.rule file."},
        {"a relative folder", "Docs/",
         "There is no archive to restore from in Docs/.\nChoose the directory of an archive: it holds the "
         "archive's Velsum.rule file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxScript boxes({wxID_OK});
        input.Char('a', wxMOD_CONTROL);
        input.Text(c.typed.c_str());
        ASSERT_TRUE(WaitUntil([combo, &c] { return wxStringToStd(combo->GetValue()) == c.typed; }));
        input.Char(WXK_RETURN);
        // The box is asked while Enter is handled: once it was, the page has made its choice.
        EXPECT_TRUE(WaitUntil([&boxes] { return !boxes.messages.empty(); }));
        EXPECT_EQ(boxes.messages, std::vector<std::string>{c.box});
        ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectRulePage);
        EXPECT_EQ(wxStringToStd(combo->GetValue()), c.typed);
    }
    wxTestSaveScreenshot(wizard, "restore_no_archive_typed");

    input.Char('a', wxMOD_CONTROL);
    input.Text(archive_.archive.c_str());
    ASSERT_TRUE(WaitUntil([combo, this] { return wxStringToStd(combo->GetValue()) == archive_.archive; }));
    input.Char(WXK_RETURN);
    ASSERT_TRUE(WaitUntil([wizard] { return wizard->GetCurrentPageIndex() == RestoreDirectoryPage; }));
    EXPECT_EQ(wizard->GetOriginalLocation(), archive_.source);
    EXPECT_EQ(std::string(wizard->GetRule()->GetName()), "Docs");
    wizard->Destroy();
    wxTestPump(200);
}

// Under a window manager, by real keys from the Snapshot Date field with its list closed: the
// page's mnemonics work there as anywhere on the page. Alt+B goes back, Alt+N on, Alt+C cancels;
// the date stays as it was.
TEST_F(RestoreWizard, TheSnapshotDateFieldLetsThePagesMnemonicsThrough) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    VelsumRestoreWizard* wizard = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenActiveOnTheDate(wizard));
    auto* choice = wizard->GetSnapshotChoice();
    const int64_t date = wizard->GetSnapshot();
    wxUIActionSimulator input;

    input.Char('b', wxMOD_ALT);
    ASSERT_TRUE(WaitUntil([wizard] { return wizard->GetCurrentPageIndex() == RestoreDirectoryPage; }));
    Next(wizard);
    ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectFilesPage);
    ASSERT_TRUE(WaitUntil([choice] { return wxWindow::FindFocus() == choice; }));
    Toggle(wizard, "");
    ASSERT_GT(wizard->GetSelectedFiles(), 0);

    input.Char('n', wxMOD_ALT);
    EXPECT_TRUE(WaitUntil([wizard] { return wizard->GetCurrentPageIndex() == FinishPage; }));
    EXPECT_EQ(wizard->GetSnapshot(), date);
    Back(wizard);
    ASSERT_EQ(wizard->GetCurrentPageIndex(), SelectFilesPage);
    ASSERT_TRUE(WaitUntil([choice] { return wxWindow::FindFocus() == choice; }));

    input.Char('c', wxMOD_ALT);
    EXPECT_TRUE(WaitUntil([wizard] { return !wizard->IsShown(); }));
    EXPECT_EQ(wizard->GetReturnCode(), wxID_CANCEL);
    wizard->Destroy();
    wxTestPump(200);
}

// Under a window manager, by real keys in the open date list: typing the start of a row's text (a
// space in it too) moves to that row and changes no date yet; Escape closes the list with the date
// as it was, and only Enter on the row found takes it, as with the arrow keys.
TEST_F(RestoreWizard, TypingInTheOpenDateListChangesTheDateOnlyWhenTheRowIsTaken) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    VelsumRestoreWizard* wizard = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenActiveOnTheDate(wizard));
    auto* choice = wizard->GetSnapshotChoice();
    ASSERT_EQ(choice->GetSelection(), 1);
    const int64_t date = wizard->GetSnapshot();
    // A row below the third whose text up to its first colon begins no row above, while the
    // text before its space begins one: the search goes on over the space and a shifted key.
    int row = wxNOT_FOUND;
    std::string typed;
    const auto begins = [choice](int below, const std::string& prefix) {
        for (int above = 0; above < below; ++above) {
            if (wxStringToStd(choice->GetString(above)).rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    for (int candidate = 3; candidate < static_cast<int>(choice->GetCount()) && row == wxNOT_FOUND;
         ++candidate) {
        const std::string text = wxStringToStd(choice->GetString(candidate));
        const std::string prefix = text.substr(0, text.find(':'));
        if (prefix.find(' ') != std::string::npos && begins(candidate, prefix.substr(0, prefix.find(' '))) &&
            !begins(candidate, prefix + ":")) {
            row = candidate;
            typed = prefix;
        }
    }
    ASSERT_NE(row, wxNOT_FOUND);
    wxUIActionSimulator input;
    wxTestScreenWindow list;

    for (const bool take : {false, true}) {
        SCOPED_TRACE(take ? "Enter" : "Escape");
        input.Char(WXK_DOWN);
        ASSERT_TRUE(WaitForPopup(true, list));
        wxTestPump(300);
        input.Text(typed.c_str());
        input.Char(':', wxMOD_SHIFT);
        // The list marks the row once it has had every key.
        wxVListBox* const marked = MarkedList(choice);
        ASSERT_NE(marked, nullptr);
        EXPECT_TRUE(WaitUntil([marked, row] { return marked->GetSelection() == row; })) << typed;
        EXPECT_EQ(wizard->GetSnapshot(), date) << typed;
        EXPECT_EQ(choice->GetSelection(), 1);
        if (!take) {
            wxTestSaveScreenshot(wizard, "restore_snapshot_typed_in_list");
        }
        input.Char(take ? WXK_RETURN : WXK_ESCAPE);
        EXPECT_TRUE(WaitForPopup(false, list));
        EXPECT_TRUE(WaitUntil([choice] { return wxWindow::FindFocus() == choice; }));
        if (take) {
            EXPECT_EQ(choice->GetSelection(), row);
            EXPECT_EQ(wizard->GetSnapshot(), *std::next(wizard->GetSnapshotDates().rbegin(), row - 1));
        } else {
            EXPECT_EQ(choice->GetSelection(), 1);
            EXPECT_EQ(wizard->GetSnapshot(), date);
        }
    }
    wizard->Destroy();
    wxTestPump(200);
}

// The program's view, whose yield holds a scan (at most ten seconds) until its box's Cancel was
// pressed, as a long scan does; the archive itself scans in a moment.
class WindowViewHoldingTheScan : public VelsumWindowView {
public:
    FWSubscriber* BeginRun() override {
        FWSubscriber* progress = VelsumWindowView::BeginRun();
        ArchiveYieldCallback = HoldUntilCancelled;
        return progress;
    }

private:
    static void HoldUntilCancelled() {
        const wxStopWatch watch;
        while (!ArchiveCancelFlag && watch.Time() < 10000) {
            wxTheApp->Yield(true);
            wxMilliSleep(10);
        }
    }
};

// Clicks (a real click) the Cancel of the Scanning box once it has shown for half a second, and
// again while the click has not reached it (at most five times).
class CancelTheScanningBox : public wxEvtHandler {
public:
    CancelTheScanningBox() : timer_(this) {
        Bind(wxEVT_TIMER, &CancelTheScanningBox::OnTimer, this);
        timer_.Start(100);
    }
    ~CancelTheScanningBox() override { timer_.Stop(); }

    bool clicked = false;

private:
    void OnTimer(wxTimerEvent&) {
        auto* box = wxTestFindTopLevel<VelsumProgressTextDialog>();
        if (box == nullptr || !box->IsShown() || ArchiveCancelFlag || ++ticks_ % 5 != 0 || ticks_ > 25) {
            return;
        }
        const wxRect button = box->GetCancelButton()->GetScreenRect();
        wxUIActionSimulator mouse;
        mouse.MouseMove(button.GetX() + button.GetWidth() / 2, button.GetY() + button.GetHeight() / 2);
        mouse.MouseClick();
        clicked = true;
    }

    wxTimer timer_;
    int ticks_ = 0;
};

// Under a window manager: Enter (a real key) in the restore directory's field starts the scan,
// and a real click on the Scanning box's Cancel ends it; the wizard stays on its page with the
// keyboard back in the field, where a real key types.
TEST_F(RestoreWizard, AfterTheScanningBoxsCancelTheKeyboardIsBackWhereItWas) {
    wxTestWindowManager manager;
    ASSERT_TRUE(manager.IsRunning());
    archive_.BuildFiveRuns();
    WindowViewHoldingTheScan view;
    data_.reset();
    data_ = std::make_unique<VelsumData>(&view);
    // The controller gone asked its thread to end.
    ArchiveCancelFlag = false;
    VelsumRestoreWizard* wizard = Open();
    ASSERT_TRUE(WaitUntilActive());
    ASSERT_NO_FATAL_FAILURE(ToRestoreDirectoryField(wizard));
    wxTextCtrl* field = RestoreField(wizard);
    wxUIActionSimulator input;
    {
        CancelTheScanningBox cancel;
        input.Char(WXK_RETURN);
        WaitUntil([&cancel] {
            return cancel.clicked && ArchiveCancelFlag &&
                   wxTestFindTopLevel<VelsumProgressTextDialog>() == nullptr;
        });
        ASSERT_TRUE(cancel.clicked);
    }
    EXPECT_EQ(wizard->GetCurrentPageIndex(), RestoreDirectoryPage);
    EXPECT_TRUE(WaitUntil([field] { return wxWindow::FindFocus() == field; }));
    input.Char(WXK_END);
    input.Text("x");
    EXPECT_TRUE(WaitUntil([field, this] {
        return wxStringToStd(field->GetValue()) == tree_.Path("out/") + "x";
    })) << wxStringToStd(field->GetValue());
    wxTestSaveScreenshot(wizard, "restore_after_scan_cancel");
    wizard->Destroy();
    wxTestPump(200);
    data_.reset();
}

class RestoreTree : public RestoreWizard {
protected:
    void SetUp() override {
        RestoreWizard::SetUp();
        wizard_ = new VelsumRestoreWizard(nullptr, wxID_ANY, data_.get());
    }

    void Add(const std::string& path, const std::vector<Span>& spans) {
        wizard_->GetRule()->GetTargetFiles().push_back(MakeArchiveFile(path, spans, 2));
    }
    // Three files in two directories and one at the top; b.txt was deleted after the second day.
    void FillExample() {
        wizard_->GetRule()->SetSourceDirectory("/home/user/docs/");
        Add("a.txt", {{kFirstRun, kFirstRun + 2 * kDay}, {kFirstRun + 2 * kDay, kFirstRun + 4 * kDay}});
        Add("b.txt", {{kFirstRun, kFirstRun + 2 * kDay}});
        Add("sub/deep/c.txt", {{kFirstRun + kDay, kFirstRun + 4 * kDay}});
        Add("sub/d.txt", {{kFirstRun, kFirstRun + 3 * kDay}, {kFirstRun + 3 * kDay, kFirstRun + 4 * kDay}});
        wizard_->PrepareFiles();
        wizard_->FillTree();
    }
    // The version of the file that begins at the time.
    const ArchiveFileVersion* Version(const std::string& path, int64_t timeStamp) {
        for (const auto& file : wizard_->GetRule()->GetTargetFiles()) {
            if (file->GetPath() == path) {
                for (const ArchiveFileVersion* version : file->GetFileVersions()) {
                    if (version->GetTimeStamp().GetValue() == timeStamp) {
                        return version;
                    }
                }
            }
        }
        ADD_FAILURE() << path << " " << timeStamp;
        return nullptr;
    }

    // Every picture and both counters follow the selection.
    void ExpectTicksFollowTheSelection() {
        wizard_->GetTree()->ExpandAll();
        const VelsumRestoreSelectionMap& selection = wizard_->GetSelection();
        int directories = 0;
        for (const auto& [key, item] : wizard_->GetItemsByPath()) {
            const int image = wizard_->GetTree()->GetItemImage(item);
            auto* data = static_cast<VelsumRestoreItemData*>(wizard_->GetTree()->GetItemData(item));
            bool ticked = false;
            if (data == nullptr) {
                ticked = VelsumRestoreHasSelectionBelow(selection, key);
                directories += ticked && !key.empty() ? 1 : 0;
            } else if (data->m_file != nullptr) {
                ticked = selection.count(key) != 0;
            } else {
                const std::string path = key.substr(0, key.find('\0'));
                ticked = selection.count(path) != 0 && selection.at(path) == data->m_version;
            }
            EXPECT_EQ(image & 1, ticked ? 1 : 0) << key;
        }
        EXPECT_EQ(wizard_->GetSelectedFiles(), static_cast<int>(selection.size()));
        EXPECT_EQ(wizard_->GetSelectedDirectories(), directories);
        EXPECT_EQ(StatusText(wizard_),
                  VelsumRestoreFormatSelection(directories, static_cast<int>(selection.size())));
    }

    VelsumRestoreWizard* wizard_ = nullptr;
};

TEST_F(RestoreTree, IsFilledWithDirectoriesFilesAndVersionsNewestFirst) {
    FillExample();
    VelsumRestoreTreeCtrl* tree = wizard_->GetTree();
    const wxTreeItemId root = tree->GetRootItem();
    // The open root shows its entries; what lies in closed items is made when they open.
    EXPECT_TRUE(tree->IsExpanded(root));
    EXPECT_EQ(tree->GetChildrenCount(root, false), 3u);
    EXPECT_EQ(wizard_->GetItemsByPath().count("sub/d.txt"), 0u);
    EXPECT_EQ(tree->GetChildrenCount(wizard_->GetItemsByPath().at("a.txt"), false), 0u);
    EXPECT_TRUE(tree->ItemHasChildren(wizard_->GetItemsByPath().at("a.txt")));
    EXPECT_TRUE(tree->ItemHasChildren(wizard_->GetItemsByPath().at("sub/")));
    tree->ExpandAll();
    EXPECT_EQ(wxStringToStd(tree->GetItemText(root)), "/home/user/docs/");
    EXPECT_EQ(wxStringToStd(tree->GetItemText(wizard_->GetItemsByPath().at("sub/deep/"))), "deep/");
    EXPECT_EQ(wizard_->GetItemPath(wizard_->GetItemsByPath().at("sub/deep/")), "sub/deep/");
    EXPECT_EQ(wizard_->GetItemPath(root), "");
    const wxTreeItemId a = wizard_->GetItemsByPath().at("a.txt");
    EXPECT_EQ(wxStringToStd(tree->GetItemText(a)), "a.txt");
    EXPECT_EQ(tree->GetChildrenCount(a, false), 2u);
    wxTreeItemIdValue cookie;
    const wxTreeItemId newest = tree->GetFirstChild(a, cookie);
    const FWStringConverter& local = FWStringConverter::Local();
    EXPECT_EQ(wxStringToStd(tree->GetItemText(newest)),
              local.FormatDateTime(kFirstRun + 2 * kDay, false) + " (2KB, valid until " +
                  local.FormatDateTime(kFirstRun + 4 * kDay, false) + ")");
    // The dates: every time stamp and the last ValidThru, the newest the last run, newest first.
    EXPECT_EQ(wizard_->GetSnapshotDates(),
              (std::set<int64_t>{kFirstRun, kFirstRun + kDay, kFirstRun + 2 * kDay, kFirstRun + 3 * kDay,
                                 kFirstRun + 4 * kDay}));
    auto* choice = wizard_->GetSnapshotChoice();
    ASSERT_EQ(choice->GetCount(), 6u);
    EXPECT_EQ(wxStringToStd(choice->GetString(0)), "latest version available (includes deleted files)");
    EXPECT_EQ(wxStringToStd(choice->GetString(1)), local.FormatDateTime(kFirstRun + 4 * kDay, false));
    EXPECT_EQ(wxStringToStd(choice->GetString(5)), local.FormatDateTime(kFirstRun, false));
    EXPECT_EQ(choice->GetSelection(), 1);
    EXPECT_EQ(wizard_->GetSnapshot(), kFirstRun + 4 * kDay);
    EXPECT_EQ(StatusText(wizard_), "No files selected");
    ExpectTicksFollowTheSelection();
}

TEST_F(RestoreTree, ItemsMadeAfterATickShowIt) {
    FillExample();
    VelsumRestoreTreeCtrl* tree = wizard_->GetTree();
    // Everything at the latest versions, before any directory or file was opened.
    wizard_->GetSnapshotChoice()->SetSelection(0);
    wizard_->ToggleItem(tree->GetRootItem());
    EXPECT_EQ(wizard_->GetSelection().size(), 4u);
    EXPECT_EQ(StatusText(wizard_), "2 directories, 4 files");
    ExpectTicksFollowTheSelection();
    // A file of a closed directory, unticked through its open item.
    wizard_->ToggleItem(wizard_->GetItemsByPath().at("sub/deep/c.txt"));
    ExpectTicksFollowTheSelection();
    EXPECT_EQ(StatusText(wizard_), "1 directory, 3 files");
}

TEST_F(RestoreTree, AnArchiveWithoutDatesOffersTheLatestVersionOnly) {
    wizard_->PrepareFiles();
    wizard_->FillTree();
    EXPECT_FALSE(wizard_->GetTree()->GetRootItem().IsOk());
    EXPECT_EQ(wizard_->GetSnapshotChoice()->GetCount(), 1u);
    EXPECT_EQ(wizard_->GetSnapshotChoice()->GetSelection(), 0);
    EXPECT_EQ(wizard_->GetSnapshot(), VelsumRestoreLatest);
}

TEST_F(RestoreTree, TicksFollowEachStepOfATable) {
    FillExample();
    enum Snapshot : int { Latest = 0, Newest = 1, Day1 = 4, Day0 = 5 };
    struct Step {
        const char* what;
        int snapshotEntry;
        std::string key;                           // a version as "path@time"
        std::map<std::string, int64_t> selection;  // path to its version's time stamp
        const char* status;
    };
    const int64_t d0 = kFirstRun;
    const int64_t d1 = kFirstRun + kDay;
    const int64_t d2 = kFirstRun + 2 * kDay;
    const int64_t d3 = kFirstRun + 3 * kDay;
    const Step steps[] = {
        {"the root at the latest versions takes deleted files too",
         Latest,
         "",
         {{"a.txt", d2}, {"b.txt", d0}, {"sub/deep/c.txt", d1}, {"sub/d.txt", d3}},
         "2 directories, 4 files"},
        {"unticking a directory drops every file below it",
         Latest,
         "sub/",
         {{"a.txt", d2}, {"b.txt", d0}},
         "0 directories, 2 files"},
        {"unticking the root drops the rest", Latest, "", {}, "No files selected"},
        {"a directory before a file's first version leaves that file out",
         Day0,
         "sub/",
         {{"sub/d.txt", d0}},
         "1 directory, 1 file"},
        {"a directory ticked at a later date",
         Day1,
         "sub/deep/",
         {{"sub/d.txt", d0}, {"sub/deep/c.txt", d1}},
         "2 directories, 2 files"},
        {"a version of an unselected file selects the file at that version",
         Newest,
         "a.txt@" + std::to_string(d0),
         {{"sub/d.txt", d0}, {"sub/deep/c.txt", d1}, {"a.txt", d0}},
         "2 directories, 3 files"},
        {"another version moves the tick",
         Newest,
         "a.txt@" + std::to_string(d2),
         {{"sub/d.txt", d0}, {"sub/deep/c.txt", d1}, {"a.txt", d2}},
         "2 directories, 3 files"},
        {"the ticked version unticked drops the file",
         Newest,
         "a.txt@" + std::to_string(d2),
         {{"sub/d.txt", d0}, {"sub/deep/c.txt", d1}},
         "2 directories, 2 files"},
        {"a file without a version at the date stays unticked",
         Newest,
         "b.txt",
         {{"sub/d.txt", d0}, {"sub/deep/c.txt", d1}},
         "2 directories, 2 files"},
        {"unticking a file unticks its directory, not the one above that holds another",
         Newest,
         "sub/deep/c.txt",
         {{"sub/d.txt", d0}},
         "1 directory, 1 file"},
        {"unticking the last file unticks every directory above it",
         Newest,
         "sub/d.txt",
         {},
         "No files selected"},
        {"the root at the newest date leaves out the deleted file",
         Newest,
         "",
         {{"a.txt", d2}, {"sub/deep/c.txt", d1}, {"sub/d.txt", d3}},
         "2 directories, 3 files"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        wizard_->GetSnapshotChoice()->SetSelection(step.snapshotEntry);
        std::string key = step.key;
        if (const size_t at = key.find('@'); at != std::string::npos) {
            const std::string path = key.substr(0, at);
            key = VelsumRestoreVersionKey(path, *Version(path, std::stoll(key.substr(at + 1))));
        }
        Toggle(wizard_, key);
        std::map<std::string, int64_t> selection;
        for (const auto& [path, version] : wizard_->GetSelection()) {
            selection[path] = version->GetTimeStamp().GetValue();
        }
        EXPECT_EQ(selection, step.selection);
        EXPECT_EQ(StatusText(wizard_), step.status);
        ExpectTicksFollowTheSelection();
    }
}

TEST_F(RestoreTree, TheSnapshotInTheRepeatedHourSelectsThatInstant) {
    const ScopedTimeZone zone(TestZoneNewYork);
    // 2023-11-05: 01:30 EDT is 05:30 UTC, 01:30 EST is 06:30 UTC.
    const int64_t day = DaysFromCivil(2023, 11, 5) * kDay;
    const int64_t firstHalfPast = day + 5 * kHour + 1800;
    const int64_t secondHalfPast = day + 6 * kHour + 1800;
    Add("a.txt", {{firstHalfPast, secondHalfPast}, {secondHalfPast, secondHalfPast + kDay}});
    wizard_->PrepareFiles();
    wizard_->FillTree();
    auto* choice = wizard_->GetSnapshotChoice();
    ASSERT_EQ(choice->GetCount(), 4u);
    // Entries 2 and 3 show the same local time, told apart by the zone's name only.
    EXPECT_EQ(choice->GetString(2).BeforeLast(' '), choice->GetString(3).BeforeLast(' '));
    EXPECT_NE(choice->GetString(2), choice->GetString(3));
    struct Case {
        int entry;
        int64_t timeStamp;
    };
    for (const Case& c : {Case{2, secondHalfPast}, Case{3, firstHalfPast}}) {
        SCOPED_TRACE(c.entry);
        choice->SetSelection(c.entry);
        EXPECT_EQ(wizard_->GetSnapshot(), c.timeStamp);
        Toggle(wizard_, "a.txt");
        ASSERT_EQ(wizard_->GetSelection().count("a.txt"), 1u);
        EXPECT_EQ(wizard_->GetSelection().at("a.txt")->GetTimeStamp().GetValue(), c.timeStamp);
        Toggle(wizard_, "a.txt");
    }
}

// Two copies of one time stamp, listed as the archive scan lists them (the longer span first):
// the newer copy stands on top and is the one a tick at the latest state chooses.
TEST_F(RestoreTree, OfTwoCopiesOfOneTimeStampTheNewerStandsOnTopAndIsTicked) {
    const int64_t stamp = SameTimeStampCopies::kTimeStamp;
    const int64_t later = SameTimeStampCopies::kLaterRun;
    Add("f.txt", {{stamp, later}, {stamp, stamp}});
    wizard_->PrepareFiles();
    wizard_->FillTree();
    VelsumRestoreTreeCtrl* tree = wizard_->GetTree();
    tree->ExpandAll();
    const wxTreeItemId file = wizard_->GetItemsByPath().at("f.txt");
    ASSERT_EQ(tree->GetChildrenCount(file, false), 2u);
    wxTreeItemIdValue cookie;
    const wxTreeItemId top = tree->GetFirstChild(file, cookie);
    auto* data = static_cast<VelsumRestoreItemData*>(tree->GetItemData(top));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_version->GetValidThru(), FWDateTime(later));
    wizard_->GetSnapshotChoice()->SetSelection(0);
    Toggle(wizard_, "f.txt");
    ASSERT_EQ(wizard_->GetSelection().count("f.txt"), 1u);
    EXPECT_EQ(wizard_->GetSelection().at("f.txt"), data->m_version);
    EXPECT_EQ(tree->GetItemImage(top), VelsumRestoreImageVersionTicked);
}

}  // namespace
