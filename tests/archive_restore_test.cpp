// Restores of an archive with several versions per file, written by the engine's own backup pass
// at chosen run times: at snapshot dates, to the source and to another directory, with the
// replace question answered by a subscriber, and the entry points of the command line.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWTime.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"
#include "restore_test_files.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

constexpr int kReplaceQuestion = 1008;
constexpr int kRestoreStarted = 3004;
constexpr int kProgress = 3005;

// Runs a day apart; every file is modified an hour before the run that first sees it. Even
// seconds, on the grid of version names. 2023-11-14 22:13:20 UTC.
constexpr FWTime kFirstRun = 1700000000;
constexpr int kRunCount = 5;
FWTime RunTime(int run) {
    return kFirstRun + run * OneDay;
}
FWTime ModifiedFor(int run) {
    return RunTime(run) - OneHour;
}
// The moment just before a run, which the run's versions still cover: a version is valid from
// its TimeStamp up to, not including, its ValidThru.
FWTime SnapshotOf(int run) {
    return RunTime(run) - 1;
}

struct SourceFile {
    std::string content;
    FWTime modified;
};
// Relative path to content and time, as the source stood at a run.
using SourceState = std::map<std::string, SourceFile>;

// A content as a failure message shows it: long contents by their size and a hash.
std::string Shown(const std::string& content) {
    constexpr size_t kShownLength = 64;
    if (content.size() <= kShownLength) {
        return content;
    }
    return std::to_string(content.size()) + " bytes #" + std::to_string(std::hash<std::string>()(content));
}

// Every regular file below a directory with its content; directories and links left out.
std::map<std::string, std::string> FileContents(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& [path, content] : Snapshot(directory)) {
        if (content != "<dir>") {
            files[path] = Shown(content);
        }
    }
    return files;
}

std::map<std::string, std::string> ContentsOf(const SourceState& state) {
    std::map<std::string, std::string> files;
    for (const auto& [path, file] : state) {
        files[path] = Shown(file.content);
    }
    return files;
}

int64_t ModificationTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
}

// Keeps of each file the version that the restore wizard picks at the snapshot: the one whose
// validity holds the moment. Files without such a version leave the list.
void SelectSnapshot(ArchiveRule& rule, FWTime snapshot) {
    ArchiveRule::FileList& files = rule.GetTargetFiles();
    for (auto file = files.begin(); file != files.end();) {
        const ArchiveFileVersion* chosen = nullptr;
        for (const ArchiveFileVersion* version : (*file)->GetFileVersions()) {
            if (version->GetTimeStamp().GetValue() <= snapshot &&
                snapshot < version->GetValidThru().GetValue()) {
                chosen = version;
            }
        }
        if (chosen != nullptr) {
            (*file)->KeepOnly(*chosen);
            ++file;
        } else {
            file = files.erase(file);
        }
    }
}

// Records what a restore publishes and answers the replace question as it is told. It ends a
// restore that goes on for too long by throwing, so that a loop shows as a failure.
class RestoreSubscriber : public NotificationRecorder {
public:
    enum class Answer { Nothing, YesToTheQuestion, YesToEverythingElse, YesToEverything };

    explicit RestoreSubscriber(Answer answer = Answer::Nothing) : answer_(answer) {}

    void Notify(const FWNotification& notification, FWPublisher* publisher) override {
        NotificationRecorder::Notify(notification, publisher);
        if (received.size() > kNotificationLimit) {
            throw std::runtime_error("the restore does not end");
        }
        const bool question = notification.GetCode() == kReplaceQuestion;
        const bool yes = answer_ == Answer::YesToEverything ||
                         (answer_ == Answer::YesToTheQuestion && question) ||
                         (answer_ == Answer::YesToEverythingElse && !question);
        if (yes) {
            dynamic_cast<ArchiveRule&>(*publisher).SetReplaceConfirmed(true);
        }
        if (cancelAtProgress && notification.GetCode() == kProgress) {
            ArchiveCancelFlag = true;
        }
    }

    int Count(int code) const {
        int count = 0;
        for (const Received& item : received) {
            count += item.code == code ? 1 : 0;
        }
        return count;
    }
    // The texts of the notifications other than progress, in order.
    std::vector<std::string> Errors() const {
        std::vector<std::string> texts;
        for (const Received& item : received) {
            if (item.code != kProgress && item.code != kRestoreStarted) {
                texts.push_back(std::to_string(item.code) + " " + item.text);
            }
        }
        return texts;
    }

    bool cancelAtProgress = false;

private:
    static constexpr size_t kNotificationLimit = 10000;
    Answer answer_;
};

// How the archive's versions are stored.
enum class Forms { Plain, Zipped, ZippedFromTheThirdRun };

struct FormCase {
    const char* name;
    Forms forms;
};

void PrintTo(const FormCase& formCase, std::ostream* out) {
    *out << formCase.name;
}

const FormCase FormCases[] = {
    {"Plain", Forms::Plain},
    {"Zipped", Forms::Zipped},
    {"Mixed", Forms::ZippedFromTheThirdRun},
};

// An archive written by five backup passes over a changing source:
//   run 0: a.txt, sub/deep/b.bin (three chunks of data), sub/e.txt (empty) appear;
//   run 1: c.txt appears; run 2: a.txt changes; run 3: b.bin changes, c.txt is deleted;
//   run 4: a.txt changes, sub/d.txt appears.
class ArchiveRestore : public ::testing::Test {
protected:
    void SetUp() override {
        ArchiveYieldCallback = nullptr;
        ArchiveRunCounters.Clear();
    }
    void TearDown() override { ArchiveCancelFlag = false; }

    void Build(Forms forms) {
        for (int run = 0; run < kRunCount; ++run) {
            switch (run) {
                case 0:
                    WriteSource("a.txt", "a as of the first run", run);
                    WriteSource("sub/deep/b.bin", Pattern(250000, 1), run);
                    WriteSource("sub/e.txt", "", run);
                    break;
                case 1:
                    WriteSource("c.txt", "c, soon deleted", run);
                    break;
                case 2:
                    WriteSource("a.txt", "a as of the third run, longer than before", run);
                    break;
                case 3:
                    WriteSource("sub/deep/b.bin", Pattern(230001, 2), run);
                    std::filesystem::remove(trees_.source.Path("c.txt"));
                    state_.erase("c.txt");
                    break;
                default:
                    WriteSource("a.txt", "a as of the last run", run);
                    WriteSource("sub/d.txt", "d, new in the last run", run);
                    break;
            }
            states_.push_back(state_);
            const bool zipped = forms == Forms::Zipped || (forms == Forms::ZippedFromTheThirdRun && run >= 2);
            ArchiveRule rule;
            trees_.Configure(rule);
            rule.SetZipped(zipped);
            rule.SetTimeStamp(RunTime(run));
            rule.ScanSource(false);
            rule.ScanArchive(false);
            ASSERT_TRUE(rule.Backup()) << "run " << run;
            if (run == kRunCount - 1) {
                rule.SaveRuleFile(false);
            }
        }
        ArchiveRunCounters.Clear();
    }

    void WriteSource(const std::string& path, const std::string& content, int run) {
        std::filesystem::create_directories(std::filesystem::path(trees_.source.Path(path)).parent_path());
        trees_.source.WriteFile(path, content);
        trees_.source.SetTimes(path, ModifiedFor(run), ModifiedFor(run));
        state_[path] = {content, ModifiedFor(run)};
    }

    // The archive as the restore wizard sees it after its scan.
    void Scan(ArchiveRule& rule) const {
        rule.SetTargetDirectory(trees_.archive.Root());
        ASSERT_TRUE(rule.LoadRuleFile());
        rule.ScanArchive(false);
    }

    // Restores the archive at the snapshot into the directory.
    bool RestoreAt(FWTime snapshot, const std::string& directory, RestoreSubscriber& subscriber, bool replace,
                   bool skipEqual = false, bool keepTimeStamps = true,
                   ArchiveRestoreCounts* counts = nullptr) {
        ArchiveRule rule;
        Scan(rule);
        SelectSnapshot(rule, snapshot);
        subscriber.SubscribeTo(&rule);
        const bool result = rule.Restore(directory, replace, skipEqual, keepTimeStamps);
        if (counts != nullptr) {
            *counts = rule.GetRestoreCounts();
        }
        return result;
    }

    // Restores the last run's snapshot into the directory once more without replacing, the
    // question answered no: it is asked that many times, and every file is left as it is.
    void ExpectEveryFileSkippedAgain(const std::string& directory, bool keepTimeStamps, int questions) {
        ArchiveRule rule;
        Scan(rule);
        SelectSnapshot(rule, SnapshotOf(kRunCount - 1));
        RestoreSubscriber again(RestoreSubscriber::Answer::Nothing);
        again.SubscribeTo(&rule);
        EXPECT_TRUE(rule.Restore(directory, false, false, keepTimeStamps));
        EXPECT_EQ(again.Count(kReplaceQuestion), questions);
        EXPECT_EQ(rule.GetRestoreCounts().restored, 0);
        EXPECT_EQ(rule.GetRestoreCounts().skipped, static_cast<int>(states_[kRunCount - 1].size()));
        EXPECT_EQ(rule.GetRestoreCounts().failed, 0);
    }

    // Files of the user's own where the restore would put a.txt and sub/e.txt.
    void PlaceOwnFiles() const {
        out_.WriteFile("a.txt", "mine");
        out_.MakeDirectory("sub");
        out_.WriteFile("sub/e.txt", "mine too");
    }

    void ExpectState(const std::string& directory, const SourceState& state) const {
        EXPECT_EQ(FileContents(directory), ContentsOf(state));
        for (const auto& [path, file] : state) {
            EXPECT_EQ(ModificationTime(directory + path), file.modified) << path;
        }
    }

    RunTrees trees_;
    TempTree out_;
    SourceState state_;
    std::vector<SourceState> states_;
};

class RestoreForms : public ArchiveRestore, public ::testing::WithParamInterface<FormCase> {};

TEST_P(RestoreForms, AtEachSnapshotToAnotherDirectoryGivesTheFilesOfThatDate) {
    Build(GetParam().forms);
    for (const int run : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("snapshot of run " + std::to_string(run));
        const std::string directory = out_.Path("run" + std::to_string(run) + "/");
        RestoreSubscriber subscriber;
        EXPECT_TRUE(RestoreAt(SnapshotOf(run), directory, subscriber, false));
        ExpectState(directory, states_[run]);
        EXPECT_EQ(subscriber.Errors(), std::vector<std::string>());
        EXPECT_EQ(subscriber.Count(kRestoreStarted), 1);
        EXPECT_EQ(subscriber.Count(kProgress), static_cast<int>(states_[run].size()));
    }
}

TEST_P(RestoreForms, AtEachSnapshotToTheSourceReplacesWhatChangedAndKeepsNewerFiles) {
    Build(GetParam().forms);
    // A restore deletes nothing: what the snapshot does not know stays as it was.
    SourceState expected = states_[kRunCount - 1];
    for (const int run : {0, 2, 4}) {
        SCOPED_TRACE("snapshot of run " + std::to_string(run));
        RestoreSubscriber subscriber;
        EXPECT_TRUE(RestoreAt(SnapshotOf(run), trees_.source.Root(), subscriber, true));
        EXPECT_EQ(subscriber.Count(kReplaceQuestion), 0);
        EXPECT_EQ(subscriber.Errors(), std::vector<std::string>());
        for (const auto& [path, file] : states_[run]) {
            expected[path] = file;
        }
        ExpectState(trees_.source.Root(), expected);
    }
}

TEST_P(RestoreForms, WithoutKeepingTimeStampsEveryFileIsDatedAtTheRestore) {
    Build(GetParam().forms);
    RestoreSubscriber subscriber;
    const FWTime before = FWTimeNowMs() / 1000;
    EXPECT_TRUE(RestoreAt(SnapshotOf(2), out_.Root(), subscriber, false, false, false));
    const FWTime after = FWTimeNowMs() / 1000;
    EXPECT_EQ(FileContents(out_.Root()), ContentsOf(states_[2]));
    for (const auto& [path, file] : states_[2]) {
        EXPECT_GE(ModificationTime(out_.Path(path)), before) << path;
        EXPECT_LE(ModificationTime(out_.Path(path)), after) << path;
    }
}

TEST_P(RestoreForms, FilesThatHoldTheVersionAlreadyAreCountedAndNotAskedAbout) {
    Build(GetParam().forms);
    const std::string directory = out_.Path("again/");
    RestoreSubscriber first;
    ASSERT_TRUE(RestoreAt(SnapshotOf(4), directory, first, false));
    // Same time, another size: that file is asked about; the others are left as they are.
    out_.WriteFile("again/a.txt", "same time, other size");
    out_.SetTimes("again/a.txt", states_[4]["a.txt"].modified, states_[4]["a.txt"].modified);

    ExpectEveryFileSkippedAgain(directory, true, 1);
    EXPECT_EQ(out_.Read("again/a.txt"), "same time, other size");
}

// As the window restores by default, the files are dated at the restore: a second restore
// finds them with other times, yet asks only about those whose bytes differ.
TEST_P(RestoreForms, FilesThatHoldTheVersionsBytesAreLeftAloneWhateverTheirTime) {
    Build(GetParam().forms);
    const std::string directory = out_.Path("again/");
    RestoreSubscriber first;
    ASSERT_TRUE(RestoreAt(SnapshotOf(4), directory, first, false, false, false));
    // Same size, other bytes; and another size.
    std::string otherBytes = states_[4]["a.txt"].content;
    otherBytes[0] = 'A';
    out_.WriteFile("again/a.txt", otherBytes);
    out_.WriteFile("again/sub/d.txt", states_[4]["sub/d.txt"].content + " and more");
    const ino_t inode = out_.Stat("again/sub/deep/b.bin").st_ino;

    ExpectEveryFileSkippedAgain(directory, false, 2);
    EXPECT_EQ(out_.Read("again/a.txt"), otherBytes);
    EXPECT_EQ(out_.Stat("again/sub/deep/b.bin").st_ino, inode);
}

INSTANTIATE_TEST_SUITE_P(Forms, RestoreForms, ::testing::ValuesIn(FormCases),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST_F(ArchiveRestore, TheReplaceQuestionAnsweredNoLeavesEveryExistingFile) {
    Build(Forms::ZippedFromTheThirdRun);
    PlaceOwnFiles();
    RestoreSubscriber subscriber(RestoreSubscriber::Answer::Nothing);
    // Existing files that are not replaced are no failure.
    EXPECT_TRUE(RestoreAt(SnapshotOf(4), out_.Root(), subscriber, false));

    EXPECT_EQ(out_.Read("a.txt"), "mine");
    EXPECT_EQ(out_.Read("sub/e.txt"), "mine too");
    EXPECT_TRUE(out_.Read("sub/deep/b.bin") == states_[4]["sub/deep/b.bin"].content);
    EXPECT_EQ(out_.Read("sub/d.txt"), states_[4]["sub/d.txt"].content);
    EXPECT_EQ(subscriber.Count(kReplaceQuestion), 2);
    // In path order: the contents of a directory before its own files.
    const std::vector<int> expected = {kRestoreStarted,  kProgress, kProgress,       kProgress,
                                       kReplaceQuestion, kProgress, kReplaceQuestion};
    EXPECT_EQ(subscriber.Codes(), expected);
    EXPECT_EQ(subscriber.received[4].text.rfind("File " + out_.Path("sub/e.txt") + " already exists.\n", 0),
              0u);
    EXPECT_EQ(subscriber.received[6].text.rfind("File " + out_.Path("a.txt") + " already exists.\n", 0), 0u);
}

TEST_F(ArchiveRestore, TheReplaceQuestionAnsweredYesReplacesEachFileAfterOneQuestion) {
    Build(Forms::ZippedFromTheThirdRun);
    PlaceOwnFiles();
    RestoreSubscriber subscriber(RestoreSubscriber::Answer::YesToTheQuestion);
    EXPECT_TRUE(RestoreAt(SnapshotOf(4), out_.Root(), subscriber, false));

    ExpectState(out_.Root(), states_[4]);
    EXPECT_EQ(subscriber.Count(kReplaceQuestion), 2);
    EXPECT_EQ(subscriber.Errors().size(), 2u);
}

TEST_F(ArchiveRestore, AConfirmationGivenToAnotherNotificationReplacesNothing) {
    Build(Forms::Plain);
    out_.WriteFile("a.txt", "mine");
    RestoreSubscriber subscriber(RestoreSubscriber::Answer::YesToEverythingElse);
    EXPECT_TRUE(RestoreAt(SnapshotOf(4), out_.Root(), subscriber, false));
    EXPECT_EQ(out_.Read("a.txt"), "mine");
    EXPECT_EQ(subscriber.Count(kReplaceQuestion), 1);
}

TEST_F(ArchiveRestore, AConfirmationOfAFailingFileDoesNotRepeatIt) {
    Build(Forms::Plain);
    ArchiveRule rule;
    Scan(rule);
    SelectSnapshot(rule, SnapshotOf(4));
    // The version of a.txt vanishes after the scan.
    const ArchiveFile& first = *rule.GetTargetFiles().front();
    ASSERT_EQ(first.GetPath(), "sub/deep/b.bin");
    for (const auto& file : rule.GetTargetFiles()) {
        if (file->GetPath() == "a.txt") {
            std::filesystem::remove(
                file->GetVersionPath(trees_.archive.Root(), *file->GetNewestVersion(), true));
        }
    }
    out_.WriteFile("a.txt", "mine");
    RestoreSubscriber subscriber(RestoreSubscriber::Answer::YesToEverything);
    subscriber.SubscribeTo(&rule);
    EXPECT_FALSE(rule.Restore(out_.Root(), false, false, true));

    // Asked once, answered, tried once more with replacing, failed once.
    const std::vector<std::string> errors = subscriber.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].substr(0, 4), "1008");
    EXPECT_EQ(errors[1],
              "1009 Cannot restore " + out_.Path("a.txt") + " (" + FWGetWindowsErrorText(ENOENT) + ")");
    EXPECT_EQ(out_.Read("a.txt"), "mine");
    // The other files are restored all the same.
    EXPECT_EQ(out_.Read("sub/d.txt"), states_[4]["sub/d.txt"].content);
    EXPECT_EQ(rule.GetRestoreCounts().failed, 1);
    EXPECT_EQ(rule.GetRestoreCounts().restored, static_cast<int>(states_[4].size()) - 1);
    EXPECT_EQ(rule.GetRestoreCounts().skipped, 0);
}

TEST_F(ArchiveRestore, SkipEqualLeavesATargetOfTheVersionsTimeUntouched) {
    Build(Forms::Zipped);
    // The source stands as the last run left it; one file is changed without a new time.
    trees_.source.WriteFile("a.txt", "changed, same time");
    trees_.source.SetTimes("a.txt", ModifiedFor(4), ModifiedFor(4));
    trees_.source.WriteFile("sub/e.txt", "changed, other time");
    const ino_t inode = trees_.source.Stat("sub/deep/b.bin").st_ino;
    RestoreSubscriber subscriber;
    EXPECT_TRUE(RestoreAt(SnapshotOf(4), trees_.source.Root(), subscriber, false, true));

    EXPECT_EQ(trees_.source.Read("a.txt"), "changed, same time");
    EXPECT_EQ(trees_.source.Stat("sub/deep/b.bin").st_ino, inode);
    // Only the file of another time is asked about.
    EXPECT_EQ(subscriber.Count(kReplaceQuestion), 1);
    ASSERT_EQ(subscriber.Errors().size(), 1u);
    EXPECT_EQ(
        subscriber.Errors()[0].rfind("1008 File " + trees_.source.Path("sub/e.txt") + " already exists.", 0),
        0u);
    EXPECT_EQ(ArchiveRunCounters.At(ArchiveKeyRestoreCount), 0);

    // With replace, only that file is written.
    RestoreSubscriber replacing;
    EXPECT_TRUE(RestoreAt(SnapshotOf(4), trees_.source.Root(), replacing, true, true));
    EXPECT_EQ(trees_.source.Read("a.txt"), "changed, same time");
    EXPECT_EQ(trees_.source.Read("sub/e.txt"), "");
    EXPECT_EQ(ArchiveRunCounters.At(ArchiveKeyRestoreCount), 1);
}

TEST_F(ArchiveRestore, AnEmptyRestoreDirectoryRaisesBeforeAnythingIsPublished) {
    Build(Forms::Plain);
    ArchiveRule rule;
    Scan(rule);
    RestoreSubscriber subscriber;
    subscriber.SubscribeTo(&rule);
    try {
        rule.Restore("", true, false, true);
        FAIL() << "no exception";
    } catch (const FWEValueRequired& e) {
        EXPECT_EQ(e.GetText(), "restore directory must not be empty");
    }
    EXPECT_TRUE(subscriber.received.empty());
}

// A cancel is an end asked for: the file it came at is not restored, and no error is told of it.
TEST_F(ArchiveRestore, ACancelAsAFileIsAnnouncedEndsThePassWithoutAFailure) {
    Build(Forms::Plain);
    RestoreSubscriber subscriber;
    subscriber.cancelAtProgress = true;
    ArchiveRestoreCounts counts;
    EXPECT_TRUE(RestoreAt(SnapshotOf(4), out_.Root(), subscriber, false, false, true, &counts));
    EXPECT_EQ(subscriber.Count(kProgress), 1);
    EXPECT_EQ(counts.restored + counts.skipped + counts.failed, 0);
    EXPECT_EQ(counts.notRestored, static_cast<int>(states_[4].size()));
    EXPECT_TRUE(subscriber.Errors().empty());
    EXPECT_EQ(FileContents(out_.Root()), (std::map<std::string, std::string>()));
}

// The progress dialog's Cancel answers the question and stops the run.
class CancelAtTheQuestion : public RestoreSubscriber {
public:
    void Notify(const FWNotification& notification, FWPublisher* publisher) override {
        RestoreSubscriber::Notify(notification, publisher);
        if (notification.GetCode() == kReplaceQuestion) {
            ArchiveCancelFlag = true;
        }
    }
};

TEST_F(ArchiveRestore, ACancelAtTheQuestionStopsBeforeTheNextFile) {
    Build(Forms::Plain);
    out_.MakeDirectory("sub/deep");
    out_.WriteFile("sub/deep/b.bin", "mine");
    CancelAtTheQuestion subscriber;
    ArchiveRestoreCounts counts;
    EXPECT_TRUE(RestoreAt(SnapshotOf(4), out_.Root(), subscriber, false, false, true, &counts));
    EXPECT_EQ(subscriber.Codes(), (std::vector<int>{kRestoreStarted, kProgress, kReplaceQuestion}));
    // The file whose question was cancelled counts as not restored, not as left alone.
    EXPECT_EQ(counts.restored + counts.skipped + counts.failed, 0);
    EXPECT_EQ(counts.notRestored, static_cast<int>(states_[4].size()));
    EXPECT_EQ(FileContents(out_.Root()), (std::map<std::string, std::string>{{"sub/deep/b.bin", "mine"}}));
}

TEST_F(ArchiveRestore, AnEntryWithoutVersionsRestoresAndReportsNothing) {
    Build(Forms::Plain);
    ArchiveRule rule;
    Scan(rule);
    for (auto& file : rule.GetTargetFiles()) {
        if (file->GetPath() != "c.txt") {
            file->Clear();
        }
    }
    RestoreSubscriber subscriber;
    subscriber.SubscribeTo(&rule);
    EXPECT_TRUE(rule.Restore(out_.Root(), false, false, true));
    EXPECT_EQ(FileContents(out_.Root()), (std::map<std::string, std::string>{{"c.txt", "c, soon deleted"}}));
    EXPECT_EQ(subscriber.Errors(), std::vector<std::string>());
}

// At a date before every version the window hands over the entries without versions: not even
// their folders are made.
TEST_F(ArchiveRestore, AtADateBeforeEveryVersionMakesNothing) {
    Build(Forms::Plain);
    ArchiveRule rule;
    Scan(rule);
    for (auto& file : rule.GetTargetFiles()) {
        file->Clear();
    }
    RestoreSubscriber subscriber;
    subscriber.SubscribeTo(&rule);
    EXPECT_TRUE(rule.Restore(out_.Path("new/"), false, false, true));
    EXPECT_EQ(out_.List(""), "");
    EXPECT_EQ(subscriber.Errors(), std::vector<std::string>());
    EXPECT_EQ(rule.GetRestoreCounts().restored, 0);
    EXPECT_EQ(rule.GetRestoreCounts().failed, 0);
}

// Each folder a restore makes takes the mode of its folder in the archive, whatever the umask;
// a folder that exists keeps its own.
TEST_F(ArchiveRestore, FoldersItMakesTakeTheModesOfTheArchivesFolders) {
    Build(Forms::Plain);
    ASSERT_EQ(::chmod(trees_.archive.Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(trees_.archive.Path("sub/deep").c_str(), 0700), 0);
    for (const mode_t umask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(umask);
        const std::string name = "u" + std::to_string(umask);
        RestoreSubscriber subscriber;
        const mode_t previous = ::umask(umask);
        EXPECT_TRUE(RestoreAt(SnapshotOf(4), out_.Path(name + "/"), subscriber, false));
        ::umask(previous);
        EXPECT_EQ(out_.Mode(name + "/sub"), 0755u);
        EXPECT_EQ(out_.Mode(name + "/sub/deep"), 0700u);
    }
    out_.MakeDirectory("existing/sub");
    ASSERT_EQ(::chmod(out_.Path("existing/sub").c_str(), 0777), 0);
    RestoreSubscriber subscriber;
    EXPECT_TRUE(RestoreAt(SnapshotOf(4), out_.Path("existing/"), subscriber, false));
    EXPECT_EQ(out_.Mode("existing/sub"), 0777u);
    EXPECT_EQ(out_.Mode("existing/sub/deep"), 0700u);
}

TEST_F(ArchiveRestore, OfTheWholeArchiveGivesEveryFileAtItsNewestVersion) {
    Build(Forms::ZippedFromTheThirdRun);
    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    RestoreSubscriber subscriber;
    subscriber.SubscribeTo(&rule);
    EXPECT_TRUE(rule.RestoreArchive(out_.Root(), false, false, true));

    // Deleted files come back at their last version.
    SourceState expected = states_[4];
    expected["c.txt"] = states_[2]["c.txt"];
    ExpectState(out_.Root(), expected);
    EXPECT_EQ(subscriber.Codes().front(), 3001);
    EXPECT_EQ(subscriber.Errors(), std::vector<std::string>{"3001 "});
}

TEST_F(ArchiveRestore, OfTheWholeArchiveWithoutARuleFilePublishesAndFails) {
    Build(Forms::Plain);
    std::filesystem::remove(trees_.archive.Path("Velsum.rule"));
    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    RestoreSubscriber subscriber;
    subscriber.SubscribeTo(&rule);
    EXPECT_FALSE(rule.RestoreArchive(out_.Root(), false, false, true));
    ASSERT_EQ(subscriber.received.size(), 1u);
    EXPECT_EQ(subscriber.received[0].code, 10012);
    EXPECT_EQ(out_.List(""), "");
}

TEST_F(ArchiveRestore, OfTheWholeArchiveWithADirectoryItCannotListFails) {
    Build(Forms::Plain);
    ASSERT_EQ(::chmod(trees_.archive.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(trees_.archive.Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(out_.Root().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(trees_.archive.Path("sub/deep").c_str(), 0000), 0);
    const std::string archive = trees_.archive.Root();
    const std::string out = out_.Root();
    const std::string result = RunInChild(true, [&archive, &out]() {
        ArchiveRule rule;
        rule.SetTargetDirectory(archive);
        RestoreSubscriber subscriber;
        subscriber.SubscribeTo(&rule);
        std::string lines = rule.RestoreArchive(out, false, false, true) ? "true\n" : "false\n";
        for (const std::string& error : subscriber.Errors()) {
            lines += error + "\n";
        }
        return lines;
    });
    ::chmod(trees_.archive.Path("sub/deep").c_str(), 0755);
    if (result == kChildCannotDrop) {
        GTEST_SKIP() << "the permission case needs a user without rights on the directories";
    }
    EXPECT_EQ(result, "false\n3001 \n1014 Can't access '" + archive + "sub/deep/' (Permission denied)\n");
    EXPECT_EQ(FileContents(out), (std::map<std::string, std::string>{{"a.txt", "a as of the last run"},
                                                                     {"c.txt", "c, soon deleted"},
                                                                     {"sub/d.txt", "d, new in the last run"},
                                                                     {"sub/e.txt", ""}}));
}

// A run (or another restore) holds the archive's lock: every entry point of a restore is
// refused with a clear text and writes nothing.
TEST_F(ArchiveRestore, WhileTheArchiveIsLockedEveryEntryPointIsRefusedAndWritesNothing) {
    Build(Forms::Plain);
    // As a run makes it: root's alone (one that others may open would be replaced).
    trees_.archive.WriteFile("Velsum.lock", "", 0600);
    LockHolder run(trees_.archive.Path("Velsum.lock"));
    ASSERT_TRUE(run.Locked());
    const std::string refusal = "restore of archive " + trees_.archive.Root() +
                                " denied (a run or another restore of this archive is in progress)";
    const std::string versionPath = FilesBelow(trees_.archive.Root()).front();
    const std::vector<std::function<bool(ArchiveRule&)>> entries = {
        [&](ArchiveRule& rule) {
            rule.SetTargetDirectory(trees_.archive.Root());
            return rule.RestoreArchive(out_.Root(), true, false, true);
        },
        [&](ArchiveRule& rule) {
            Scan(rule);
            return rule.Restore(out_.Root(), true, false, true);
        },
        [&](ArchiveRule& rule) {
            rule.SetTargetDirectory(trees_.archive.Root());
            return rule.RestoreVersionFile(out_.Root(), versionPath, true, false, true);
        },
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        ArchiveRule rule;
        RestoreSubscriber subscriber;
        subscriber.SubscribeTo(&rule);
        EXPECT_FALSE(entries[i](rule)) << i;
        // The wizard's own scan came first; the restore published only its refusal.
        ASSERT_FALSE(subscriber.received.empty()) << i;
        EXPECT_EQ(subscriber.received.back().text, refusal) << i;
        EXPECT_EQ(subscriber.received.back().code, FWMessageOperationDenied("", "").GetCode()) << i;
        EXPECT_EQ(subscriber.Count(kRestoreStarted), 0) << i;
        EXPECT_EQ(out_.List(""), "") << i;
    }
}

// A run of the archive started while a restore writes: the run is refused and touches nothing,
// the restore gives every file.
ArchiveRule* runDuringRestore = nullptr;
bool runDuringRestoreResult = true;

void StartTheRunOnce() {
    ArchiveRule* rule = runDuringRestore;
    runDuringRestore = nullptr;
    if (rule != nullptr) {
        runDuringRestoreResult = rule->Execute();
    }
}

TEST_F(ArchiveRestore, ARunStartedDuringARestoreIsRefusedAndTheRestoreIsComplete) {
    Build(Forms::Zipped);
    // The run would have something to do: a changed file, an older version past its days.
    trees_.source.WriteFile("a.txt", "changed after the last run");
    const std::vector<std::string> archiveBefore = FilesBelow(trees_.archive.Root());
    ArchiveRule run;
    run.SetTargetDirectory(trees_.archive.Root());
    run.SetName("Docs");
    runDuringRestore = &run;
    ArchiveYieldCallback = StartTheRunOnce;
    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    RestoreSubscriber subscriber;
    subscriber.SubscribeTo(&rule);
    EXPECT_TRUE(rule.RestoreArchive(out_.Root(), false, false, true));
    ArchiveYieldCallback = nullptr;

    EXPECT_EQ(runDuringRestore, nullptr);
    EXPECT_FALSE(runDuringRestoreResult);
    EXPECT_EQ(run.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    std::vector<std::string> archiveAfter = FilesBelow(trees_.archive.Root());
    archiveAfter.erase(std::remove(archiveAfter.begin(), archiveAfter.end(), "Velsum.lock"),
                       archiveAfter.end());
    EXPECT_EQ(archiveAfter, archiveBefore);
    SourceState expected = states_[4];
    expected["c.txt"] = states_[2]["c.txt"];
    ExpectState(out_.Root(), expected);
}

// The command line names a version file: its archive is found above it, and the rest of its
// path is the version path.
TEST_F(ArchiveRestore, OfOneVersionFileFoundFromItsFullPath) {
    Build(Forms::ZippedFromTheThirdRun);
    ArchiveRule scanned;
    Scan(scanned);
    std::string oldest;
    for (const auto& file : scanned.GetTargetFiles()) {
        if (file->GetPath() == "sub/deep/b.bin") {
            oldest = file->GetVersionPath(trees_.archive.Root(), *file->GetFileVersions().front(), true);
        }
    }
    ASSERT_FALSE(oldest.empty());

    ArchiveRule rule;
    ASSERT_TRUE(rule.FindArchiveRoot(oldest));
    EXPECT_EQ(rule.GetTargetDirectory(), trees_.archive.Root());
    const std::string versionPath = oldest.substr(rule.GetTargetDirectory().size());
    RestoreSubscriber subscriber;
    subscriber.SubscribeTo(&rule);
    EXPECT_TRUE(rule.RestoreVersionFile(out_.Root(), versionPath, false, false, true));

    // That version, not the newest one.
    EXPECT_EQ(FileContents(out_.Root()),
              (std::map<std::string, std::string>{
                  {"sub/deep/b.bin", Shown(states_[0]["sub/deep/b.bin"].content)}}));
    EXPECT_EQ(out_.ModificationTime("sub/deep/b.bin"), ModifiedFor(0));
    EXPECT_EQ(subscriber.Codes(), (std::vector<int>{kRestoreStarted, kProgress}));
}

TEST_F(ArchiveRestore, OfOneVersionFileWithAnotherNameRestoresAndPublishesNothing) {
    Build(Forms::Plain);
    trees_.archive.WriteFile("a.txt.bak", "no version");
    trees_.archive.MakeLink(trees_.source.Path("a.txt"), "a.txt_5553AEC6_5553AEC6.vlf");
    const std::vector<std::string> versionPaths = {"a.txt.bak", "missing_5553AEC6_5553AEC6.vlf",
                                                   "a.txt_5553aec6_5553AEC6.vlf",
                                                   "a.txt_5553AEC6_5553AEC6.vlf", "sub/"};
    for (const std::string& versionPath : versionPaths) {
        SCOPED_TRACE(versionPath);
        ArchiveRule rule;
        rule.SetTargetDirectory(trees_.archive.Root());
        RestoreSubscriber subscriber;
        subscriber.SubscribeTo(&rule);
        EXPECT_FALSE(rule.RestoreVersionFile(out_.Root(), versionPath, true, false, true));
        EXPECT_TRUE(subscriber.received.empty());
    }
    EXPECT_EQ(out_.List(""), "");
}

TEST_F(ArchiveRestore, OfOneVersionFileWithInvalidSettingsPublishesTheFirstProblem) {
    Build(Forms::Plain);
    ArchiveRule settings;
    settings.SetTargetDirectory(trees_.archive.Root());
    ASSERT_TRUE(settings.LoadRuleFile());
    settings.SetSourceDirectory(FWString());
    settings.SaveRuleFile(false);

    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    RestoreSubscriber subscriber;
    subscriber.SubscribeTo(&rule);
    EXPECT_FALSE(rule.RestoreVersionFile(out_.Root(), "sub/e.txt_5553AEC6_5553AEC6.vlf", true, false, true));
    EXPECT_EQ(subscriber.Errors(), std::vector<std::string>{"10021 Source Directory must not be empty"});
}

// Every file below a directory with its content, mode bits and modification time to the
// nanosecond.
std::map<std::string, std::string> FilesWithModesAndTimes(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& [path, content] : Snapshot(directory)) {
        struct stat st {};
        EXPECT_EQ(::lstat((directory + path).c_str(), &st), 0) << path;
        files[path] = Shown(content) + " mode " + std::to_string(st.st_mode);
        // A directory is dated when the restore makes it.
        if (!S_ISDIR(st.st_mode)) {
            files[path] +=
                " at " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        }
    }
    return files;
}

// Enough files for two batches in several directories, some large, some read-only, some
// zipped: the pooled restore leaves what the single-threaded one leaves, byte for byte.
TEST_F(ArchiveRestore, APooledRestoreEqualsTheSingleThreadedOne) {
    constexpr int kFiles = 1100;
    constexpr int kDirectories = 5;
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = "d" + std::to_string(i % kDirectories) + "/f" + std::to_string(i) + ".txt";
        WriteSource(path, i % 400 == 0 ? Pattern(300000 + i, i) : "file " + std::to_string(i), 0);
        if (i % 3 == 0) {
            ::chmod(trees_.source.Path(path).c_str(), i % 2 == 0 ? 0444 : 0600);
        }
    }
    for (const bool zipped : {false, true}) {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetZipped(zipped);
        rule.SetTimeStamp(RunTime(zipped ? 1 : 0));
        rule.ScanSource(false);
        rule.ScanArchive(false);
        ASSERT_TRUE(rule.Backup());
        rule.SaveRuleFile(false);
        // The second run's versions are zipped: the restore gives their content back.
        for (int i = 0; i < kFiles; i += 2) {
            const std::string path =
                "d" + std::to_string(i % kDirectories) + "/f" + std::to_string(i) + ".txt";
            if (i % 3 != 0) {
                WriteSource(path, "changed " + std::to_string(i), 1);
            }
        }
    }
    TempTree single;
    TempTree pooled;
    for (const auto& [threads, out] : {std::pair<const char*, TempTree*>{"1", &single}, {"4", &pooled}}) {
        SCOPED_TRACE(threads);
        ScopedThreads setting(threads);
        ArchiveRule rule;
        rule.SetTargetDirectory(trees_.archive.Root());
        RestoreSubscriber subscriber;
        subscriber.SubscribeTo(&rule);
        ASSERT_TRUE(rule.RestoreArchive(out->Root(), false, false, true));
        // The scan announces its directories, the restore every file.
        EXPECT_EQ(subscriber.Count(kProgress), kFiles + kDirectories + 1);
        EXPECT_EQ(subscriber.Errors(), std::vector<std::string>{"3001 "});
    }
    const std::map<std::string, std::string> expected = FilesWithModesAndTimes(single.Root());
    EXPECT_EQ(expected.size(), static_cast<size_t>(kFiles + kDirectories));
    EXPECT_EQ(FilesWithModesAndTimes(pooled.Root()), expected);
}

// Of a file and a folder of its name, the one seen later is written, judged as of the snapshot:
// at the latest by the end of the spans, at a date by the newer of the two seen then. What was
// written is the one the run of the date found, unless both cover the date without ending there.
TEST(RestoreLeftOut, IsTheFileOrFolderThatAnotherOfItsNameSeenLaterReplaced) {
    constexpr int64_t kLatest = ArchiveRestoreLatest;
    constexpr ArchiveRestoreKept kLaterRun = ArchiveRestoreKept::LaterRun;
    constexpr ArchiveRestoreKept kOfTheDate = ArchiveRestoreKept::RunOfTheDate;
    constexpr ArchiveRestoreKept kFoundSoonest = ArchiveRestoreKept::FoundSoonest;
    struct File {
        const char* path;
        std::vector<RestoreSpan> spans;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        int64_t snapshot;
        std::vector<std::string> written;
        std::string firstLeftOut;
        ArchiveRestoreKept kept;
    };
    const Case cases[] = {
        {"a folder replaced by a file",
         {{"doc/page.txt", {{10, 20}}}, {"doc", {{30, 40}}}, {"other.txt", {{10, 40}}}},
         kLatest,
         {"doc", "other.txt"},
         "doc/page.txt",
         kLaterRun},
        {"a file replaced by a folder",
         {{"doc/page.txt", {{30, 40}}}, {"doc", {{10, 20}}}},
         kLatest,
         {"doc/page.txt"},
         "doc",
         kLaterRun},
        {"the newest of a file's versions counts",
         {{"doc/page.txt", {{30, 40}}}, {"doc", {{10, 20}, {50, 60}}}},
         kLatest,
         {"doc"},
         "doc/page.txt",
         kLaterRun},
        {"a folder's later file keeps the earlier ones beside it",
         {{"doc/old.txt", {{10, 20}}}, {"doc", {{30, 40}}}, {"doc/new.txt", {{50, 60}}}},
         kLatest,
         {"doc/old.txt", "doc/new.txt"},
         "doc",
         kLaterRun},
        {"a file wins against every file below a folder of its name",
         {{"a/b/c/d", {{10, 20}}}, {"a/b/e", {{10, 30}}}, {"a/b", {{40, 50}}}},
         kLatest,
         {"a/b"},
         "a/b/c/d",
         kLaterRun},
        {"a chain of files each replaced by a folder",
         {{"a", {{10, 20}}}, {"a/b", {{30, 40}}}, {"a/b/c/d", {{50, 60}}}},
         kLatest,
         {"a/b/c/d"},
         "a",
         kLaterRun},
        {"a file above takes a deeper folder's winner along",
         {{"a/b/c", {{30, 40}}}, {"a/b", {{10, 20}}}, {"a", {{50, 60}}}},
         kLatest,
         {"a"},
         "a/b/c",
         kLaterRun},
        {"a put-back folder seen by the last run, at the latest",
         {{"a/x", {{10, 100}}}, {"a", {{30, 50}}}},
         kLatest,
         {"a/x"},
         "a",
         kLaterRun},
        // Both cover the date, the file only through the run at 50 that found it: which one a
        // run at 40 found the versions do not tell.
        {"a put-back folder seen by the last run, at a date of the file between",
         {{"a/x", {{10, 100}}}, {"a", {{30, 50}}}},
         40,
         {"a"},
         "a/x",
         kFoundSoonest},
        {"a put-back file seen by the last run, at a date of the folder between",
         {{"d/x", {{0, 180}}}, {"d", {{70, 240}}}},
         120,
         {"d/x"},
         "d",
         kFoundSoonest},
        {"a file made after the date is not there then",
         {{"d/x", {{0, 180}}}, {"d", {{150, 240}}}},
         120,
         {"d/x"},
         "d",
         kOfTheDate},
        {"a file seen again after a folder, at the folder's date",
         {{"a", {{10, 100}}}, {"a/x", {{30, 50}}}},
         50,
         {"a/x"},
         "a",
         kOfTheDate},
        {"a version dated ahead counts as of the run that found it",
         {{"doc/page.txt", {{20, 10}}}, {"doc", {{12, 15}}}},
         kLatest,
         {"doc"},
         "doc/page.txt",
         kLaterRun},
        {"as of a run, what it found wins against one dated before it and found later",
         {{"doc", {{20, 30}}}, {"doc/page.txt", {{25, 40}}}},
         30,
         {"doc"},
         "doc/page.txt",
         kOfTheDate},
        {"equal spans keep the folder",
         {{"doc", {{10, 20}}}, {"doc/page.txt", {{10, 20}}}},
         kLatest,
         {"doc/page.txt"},
         "doc",
         kLaterRun},
        {"names that only begin alike share nothing",
         {{"a", {{30, 40}}},
          {"ab/c", {{10, 20}}},
          {"a.txt/c", {{10, 20}}},
          {"x/a", {{30, 40}}},
          {"x/ab/c", {{10, 20}}}},
         kLatest,
         {"a", "ab/c", "a.txt/c", "x/a", "x/ab/c"},
         "",
         kLaterRun},
        {"a file without versions is no file to write",
         {{"doc", {}}, {"doc/page.txt", {{10, 20}}}},
         kLatest,
         {"doc", "doc/page.txt"},
         "",
         kLaterRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<ArchiveFile>> owned;
        std::vector<ArchiveFile*> files;
        for (const File& file : c.files) {
            owned.push_back(MakeArchiveFile(file.path, file.spans));
            files.push_back(owned.back().get());
        }
        const ArchiveRestoreLeftOut leftOut = ArchiveRestoreLeaveOutReplaced(files, c.snapshot);
        std::vector<std::string> written;
        for (const ArchiveFile* file : files) {
            written.push_back(file->GetPath());
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(leftOut.count, static_cast<int>(c.files.size() - c.written.size()));
        EXPECT_EQ(leftOut.first, c.firstLeftOut);
        EXPECT_STREQ(ArchiveRestoreKeptText(leftOut.kept), ArchiveRestoreKeptText(c.kept));
    }
}

TEST(ArchiveRoot, IsFoundAboveAPathInsideTheArchive) {
    TempTree tree;
    tree.MakeDirectory("disk/Docs/sub/deep");
    tree.WriteFile("disk/Docs/Velsum.rule", "FileVersion=2.0\n");
    const std::string archive = tree.Path("disk/Docs/");
    const std::string version = "sub/deep/b.bin_5553AEC6_5553AEC6.vlf";

    struct Case {
        std::string path;
        bool found;
        std::string directory;
    };
    const Case cases[] = {
        {archive + version, true, archive},    {archive + "sub/deep/", true, archive},
        {archive + "sub/deep", true, archive}, {archive, true, archive},
        {tree.Path("disk/Docs"), false, "/"},  {tree.Path("disk/other/x.vlf"), false, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ArchiveRule rule;
        EXPECT_EQ(rule.FindArchiveRoot(c.path), c.found);
        EXPECT_EQ(rule.GetTargetDirectory(), c.directory);
    }
    ArchiveRule rule;
    rule.SetTargetDirectory("/untouched/");
    EXPECT_FALSE(rule.FindArchiveRoot(""));
    EXPECT_EQ(rule.GetTargetDirectory(), "/untouched/");
}

}  // namespace
