// Runs of an archive over a file's history, in order, with the restores a user makes afterwards:
// a content put back after later ones (its own time stamp set again, as "Preserve original time
// stamp", cp -p or tar x do), an older content the archive never held, and a file made again
// after runs that did not find it. Every run's date restores what that run found, the newest
// restore gives what the source holds now, and no run drops a version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>
#include <iostream>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveGlobals.h"
#include "ArchiveRestoreChoice.h"
#include "ArchiveRule.h"
#include "FWTime.h"
#include "VelsumRestoreFiles.h"
#include "VelsumRestoreSelection.h"
#include "archive_clock_fixture.h"
#include "archive_file_fixture.h"
#include "archive_other_account.h"
#include "archive_rule_fixtures.h"
#include "archive_run_fixture.h"
#include "platform/FWPlatformFile.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// Even seconds, on the grid of version names: 2023-11-14 22:13:20 UTC and on.
constexpr FWTime kBase = 1700000000;
constexpr FWTime kMinute = 60;
const char* const kDoc = "doc.txt";
const char* const kAbsent = "(absent)";

struct HistoryCase {
    const char* name;
    bool zipped;
    bool strict;
};

void PrintTo(const HistoryCase& historyCase, std::ostream* out) {
    *out << historyCase.name;
}

const HistoryCase HistoryCases[] = {
    {"PlainChecked", false, true},
    {"PlainUnchecked", false, false},
    {"ZippedChecked", true, true},
    {"ZippedUnchecked", true, false},
};

// Has the kernel kill this process at its first call of one of the system calls.
bool KillAtCalls(const std::vector<long>& calls) {
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long call : calls) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs body in a child process that dumps no core; whether the child ended by the signal.
template <class Body>
bool EndsBySignal(int signal, Body body) {
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        const struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        body();
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == signal;
}

// Kills its process as the run announces the file.
class KillAtFile : public FWSubscriber {
public:
    explicit KillAtFile(std::string path) : path_(std::move(path)) {}
    void Notify(const FWNotification& notification, FWPublisher*) override {
        if (notification.GetCode() == static_cast<int>(ArchiveProgressCode::Progress) &&
            notification.GetText() == path_) {
            ::kill(::getpid(), SIGKILL);
        }
    }

private:
    std::string path_;
};

// An archive and its source, the runs made of it in order and the restores a user makes.
class ArchiveHistory {
public:
    ArchiveHistory(bool zipped, bool strict, int keep = 0, int days = 0)
        : zipped_(zipped), keep_(keep), days_(days) {
        trees_.profile.SetStrict(strict);
        ArchiveRule rule;
        Settings(rule);
        rule.SaveRuleFile(false);
    }
    ArchiveHistory(const ArchiveHistory&) = delete;
    ArchiveHistory& operator=(const ArchiveHistory&) = delete;
    virtual ~ArchiveHistory() = default;

    void Settings(ArchiveRule& rule) const {
        trees_.Configure(rule);
        rule.SetZipped(zipped_);
        rule.SetSmart(smart_);
        if (keep_ > 0) {
            rule.SetPurgeCount(keep_);
        }
        if (days_ > 0) {
            rule.SetPurgeDays(days_);
        }
    }

    // Writes the file's content dated modified, nanoseconds into that second.
    void Put(const std::string& path, const std::string& content, FWTime modified,
             long nanoseconds = 0) const {
        trees_.source.WriteFile(path, content);
        SetModified(path, {static_cast<time_t>(modified), nanoseconds});
    }
    // Writes the file's content and gives it back its modification time to the nanosecond, as
    // tar x, cp -p of another copy or a build tool that keeps times do.
    void Rewrite(const std::string& path, const std::string& content) const {
        const timespec modified = Modified(path);
        trees_.source.WriteFile(path, content);
        SetModified(path, modified);
    }
    timespec Modified(const std::string& path) const {
        struct stat status {};
        EXPECT_EQ(::lstat(SourcePath(path).c_str(), &status), 0) << path;
        return status.st_mtim;
    }
    void SetModified(const std::string& path, const timespec& modified) const {
        const timespec times[2] = {modified, modified};
        EXPECT_EQ(::utimensat(AT_FDCWD, SourcePath(path).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }

    // A run at runTime as Execute makes it: the backup pass, and the purge after a good one.
    // Returns the backup's result; the versions it purged go to purged_.
    bool Run(FWTime runTime) {
        ArchiveRule rule;
        Settings(rule);
        rule.SetTimeStamp(runTime);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        ArchiveRunCounters.Clear();
        if (!rule.Backup()) {
            return false;
        }
        EXPECT_TRUE(rule.Purge());
        purged_ += ArchiveRunCounters.At(ArchiveKeyPurgeCount);
        runs_.push_back(runTime);
        return true;
    }

    // A run at runTime whose purge goes on in a child process that the kernel kills at its first
    // call of one of the system calls (a rename or a delete of a file): the state that a kill at
    // that step leaves. Whether the child was killed there.
    bool RunKilledInPurge(FWTime runTime, const std::vector<long>& calls) {
        ArchiveRule rule;
        Settings(rule);
        rule.SetTimeStamp(runTime);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        if (!rule.Backup()) {
            return false;
        }
        runs_.push_back(runTime);
        return EndsBySignal(SIGSYS, [&]() {
            if (!KillAtCalls(calls)) {
                ::_exit(2);
            }
            rule.Purge();
        });
    }

    // A whole run of the archive by its rule file, on a clock set to runTime; the watcher, where
    // there is one, told of its progress (one that cancels it, say).
    bool Execute(FWTime runTime, FWSubscriber* watcher = nullptr) {
        ArchiveRule rule;
        rule.SetTargetDirectory(trees_.archive.Root());
        if (watcher != nullptr) {
            watcher->SubscribeTo(&rule);
        }
        const ScopedClock clock(runTime);
        runs_.push_back(runTime);
        const bool success = rule.Execute();
        ArchiveCancelFlag = false;  // as the next run or restore starts
        return success;
    }

    // That run in a child process that is killed (SIGKILL) as the run announces the file at path:
    // what a kill at that moment leaves. Whether the child was killed there.
    bool ExecuteKilledAt(FWTime runTime, const std::string& path) {
        return EndsBySignal(SIGKILL, [&]() {
            KillAtFile kill(path);
            Execute(runTime, &kill);
        });
    }

    // What the wizard restores of every file at the snapshot (VelsumRestoreLatest: its newest
    // date), files it leaves out as kAbsent.
    std::string RestoredAt(int64_t snapshot, const std::string& path = kDoc) const {
        return RestoredAt(snapshot, std::vector<std::string>{path}).front();
    }
    // With notes, the texts of the notes the restore published.
    std::vector<std::string> RestoredAt(int64_t snapshot, const std::vector<std::string>& paths,
                                        std::vector<std::string>* notes = nullptr) const {
        NotificationRecorder recorder;
        TempTree out;
        EXPECT_TRUE(RestoreInto(out.Root(), snapshot, &recorder));
        for (const auto& received : recorder.received) {
            if (notes != nullptr &&
                received.code == static_cast<int>(ArchiveNotificationCode::RestoreLeftOut)) {
                notes->push_back(received.text);
            }
        }
        return Contents(out, paths);
    }

    // Restores every file's newest version into the source with its kept time stamps, as the
    // wizard's "Preserve original time stamp" into the original place does.
    bool RestoreIntoSource() const {
        return RestoreInto(trees_.source.Root(), ArchiveRestoreLatest, nullptr);
    }

    // What the command line's restore of the whole archive writes.
    std::string RestoredWhole(const std::string& path = kDoc) const {
        return RestoredWhole(std::vector<std::string>{path}).front();
    }
    std::vector<std::string> RestoredWhole(const std::vector<std::string>& paths) const {
        ArchiveRule rule;
        rule.SetTargetDirectory(trees_.archive.Root());
        TempTree out;
        EXPECT_TRUE(rule.RestoreArchive(out.Root(), true, false, true));
        return Contents(out, paths);
    }

    // The dates the wizard offers.
    std::set<int64_t> OfferedDates() const {
        ArchiveRule rule;
        Settings(rule);
        rule.ScanArchive(false);
        return ArchiveRestoreDates(rule);
    }
    // The newest date the wizard offers.
    int64_t NewestDate() const {
        const std::set<int64_t> dates = OfferedDates();
        return dates.empty() ? 0 : *dates.rbegin();
    }

    std::string SourcePath(const std::string& path) const { return trees_.source.Path(path); }
    std::string ReadSource(const std::string& path) const { return trees_.source.Read(path); }

    // The names of the version files of the path, sorted.
    std::vector<std::string> VersionNames(const std::string& path = kDoc) const {
        std::vector<std::string> names;
        for (const std::string& file : FilesBelow(trees_.archive.Root())) {
            if (file.rfind(path + "_", 0) == 0) {
                names.push_back(file);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    size_t VersionFiles(const std::string& path = kDoc) const {
        size_t count = 0;
        for (const std::string& file : FilesBelow(trees_.archive.Root())) {
            count += file.rfind(path + "_", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    // Each run's date restores what that run found.
    void ExpectEachRunRestores(const std::vector<std::string>& found) const {
        ASSERT_EQ(found.size(), runs_.size());
        for (size_t run = 0; run < runs_.size(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            EXPECT_EQ(RestoredAt(runs_[run]), found[run]);
        }
    }

    // Takes every version file's record away, as a copy of the archive without its attributes.
    void ForgetRecords() const {
        for (const std::string& file : FilesBelow(trees_.archive.Root())) {
            ::removexattr(trees_.archive.Path(file).c_str(), ArchiveFileVersion::FoundAfterAttribute);
        }
    }

    // From now on the runs thin older versions by their age.
    void ThinByAge() {
        smart_ = true;
        SaveSettings();
    }

protected:
    // The wizard's restore of every file as of the snapshot into the directory, with kept time
    // stamps, told to the recorder.
    bool RestoreInto(const std::string& directory, int64_t snapshot, NotificationRecorder* recorder) const {
        ArchiveRule rule;
        Settings(rule);
        rule.ScanArchive(false);
        VelsumRestoreFiles tree;
        tree.Assign(rule.GetTargetFiles(), rule.GetRunRecord());
        if (!tree.GetDirectories().empty()) {  // an archive that holds no file has no tree
            tree.ChooseBelow(0, true, snapshot);
        }
        tree.ReduceList(rule.GetTargetFiles());
        rule.SetRestoreSnapshot(snapshot);
        if (recorder != nullptr) {
            recorder->SubscribeTo(&rule);
        }
        return rule.Restore(directory, true, false, true);
    }

    void SaveSettings() const {
        ArchiveRule rule;
        Settings(rule);
        rule.SaveRuleFile(false);
    }

    static std::vector<std::string> Contents(const TempTree& out, const std::vector<std::string>& paths) {
        std::vector<std::string> contents;
        for (const std::string& path : paths) {
            const bool file = out.Exists(path) && std::filesystem::is_regular_file(out.Path(path));
            contents.push_back(file ? out.Read(path) : kAbsent);
        }
        return contents;
    }

    RunTrees trees_;
    bool zipped_;
    int keep_;
    int days_;
    bool smart_ = false;
    int64_t purged_ = 0;
    std::vector<FWTime> runs_;
};

// A case of a table under a count limit: the versions to keep, the version files left and what
// each run's date restores.
struct KeptCase {
    int keep;
    size_t files;
    std::vector<std::string> found;
};

class History : public ArchiveHistory, public ::testing::TestWithParam<HistoryCase> {
protected:
    History() : ArchiveHistory(GetParam().zipped, GetParam().strict) {}
    using ArchiveHistory::Run;

    // From now on the runs keep that many versions of a file.
    void KeepVersions(int keep) {
        keep_ = keep;
        SaveSettings();
    }
    // An empty archive of the same settings, for the next case of a table.
    void StartAgain() {
        std::filesystem::remove_all(trees_.archive.Root());
        std::filesystem::create_directories(trees_.archive.Root());
        runs_.clear();
        purged_ = 0;
        SaveSettings();
    }
};

TEST_P(History, AContentPutBackIsTheNewestAndNoVersionGoes) {
    Put(kDoc, "version one", kBase);
    ASSERT_TRUE(Run(kBase + kMinute));
    Put(kDoc, "version two", kBase + 2 * kMinute);
    ASSERT_TRUE(Run(kBase + 3 * kMinute));
    Put(kDoc, "version three", kBase + 4 * kMinute);
    ASSERT_TRUE(Run(kBase + 5 * kMinute));
    // A kept copy of version one put back with its own time stamp.
    Put(kDoc, "version one", kBase);
    ASSERT_TRUE(Run(kBase + 6 * kMinute));

    EXPECT_EQ(purged_, 0);
    EXPECT_EQ(VersionFiles(), 4u);
    EXPECT_EQ(RestoredWhole(), "version one");
    EXPECT_EQ(NewestDate(), kBase + 6 * kMinute);
    EXPECT_EQ(RestoredAt(VelsumRestoreLatest), "version one");
    ExpectEachRunRestores({"version one", "version two", "version three", "version one"});

    // Unchanged in the next run, then changed: the put-back content's span ends at the change.
    ASSERT_TRUE(Run(kBase + 7 * kMinute));
    Put(kDoc, "version four", kBase + 8 * kMinute);
    ASSERT_TRUE(Run(kBase + 9 * kMinute));
    EXPECT_EQ(purged_, 0);
    EXPECT_EQ(RestoredWhole(), "version four");
    ExpectEachRunRestores(
        {"version one", "version two", "version three", "version one", "version one", "version four"});
}

TEST_P(History, TwoContentsPutBackInTurnKeepEveryRunsContent) {
    Put(kDoc, "version one", kBase);
    ASSERT_TRUE(Run(kBase + kMinute));
    Put(kDoc, "version two", kBase + 2 * kMinute);
    ASSERT_TRUE(Run(kBase + 3 * kMinute));
    Put(kDoc, "version one", kBase);
    ASSERT_TRUE(Run(kBase + 4 * kMinute));
    Put(kDoc, "version two", kBase + 2 * kMinute);
    ASSERT_TRUE(Run(kBase + 5 * kMinute));

    EXPECT_EQ(purged_, 0);
    EXPECT_EQ(RestoredWhole(), "version two");
    ExpectEachRunRestores({"version one", "version two", "version one", "version two"});
}

// An older content that no version holds is refused under the check; without it, it becomes the
// newest version and every later one stays.
TEST_P(History, AnOlderContentTheArchiveNeverHeld) {
    Put(kDoc, "version one", kBase + 2 * kMinute);
    ASSERT_TRUE(Run(kBase + 3 * kMinute));
    Put(kDoc, "version two", kBase + 4 * kMinute);
    ASSERT_TRUE(Run(kBase + 5 * kMinute));
    Put(kDoc, "an older other file", kBase);
    if (GetParam().strict) {
        EXPECT_FALSE(Run(kBase + 6 * kMinute));
        EXPECT_EQ(VersionFiles(), 2u);
        EXPECT_EQ(RestoredWhole(), "version two");
        ExpectEachRunRestores({"version one", "version two"});
        return;
    }
    ASSERT_TRUE(Run(kBase + 6 * kMinute));
    EXPECT_EQ(purged_, 0);
    EXPECT_EQ(VersionFiles(), 3u);
    EXPECT_EQ(RestoredWhole(), "an older other file");
    EXPECT_EQ(RestoredAt(VelsumRestoreLatest), "an older other file");
    ExpectEachRunRestores({"version one", "version two", "an older other file"});
}

// A link whose target goes back to an older file: the link's content is the target's.
TEST_P(History, ALinkBackToAnOlderTargetIsTheNewest) {
    Put("one.txt", "target one", kBase);
    Put("two.txt", "target two", kBase + 2 * kMinute);
    trees_.source.MakeLink("one.txt", kDoc);
    ASSERT_TRUE(Run(kBase + 3 * kMinute));
    std::filesystem::remove(trees_.source.Path(kDoc));
    trees_.source.MakeLink("two.txt", kDoc);
    ASSERT_TRUE(Run(kBase + 4 * kMinute));
    std::filesystem::remove(trees_.source.Path(kDoc));
    trees_.source.MakeLink("one.txt", kDoc);
    ASSERT_TRUE(Run(kBase + 5 * kMinute));

    EXPECT_EQ(purged_, 0);
    EXPECT_EQ(RestoredWhole(), "target one");
    ExpectEachRunRestores({"target one", "target two", "target one"});
}

// Runs that did not find a file never restore it: the old version keeps the end the last run
// that found it gave it.
TEST_P(History, AFileMadeAgainAfterAGapIsNotRestoredInTheGap) {
    Put("keep.txt", "always there", kBase);
    Put(kDoc, "first life", kBase);
    ASSERT_TRUE(Run(kBase + kMinute));
    std::filesystem::remove(trees_.source.Path(kDoc));
    ASSERT_TRUE(Run(kBase + 2 * kMinute));
    ASSERT_TRUE(Run(kBase + 3 * kMinute));
    Put(kDoc, "second life", kBase + 4 * kMinute);
    ASSERT_TRUE(Run(kBase + 5 * kMinute));

    const std::vector<std::string> files = FilesBelow(trees_.archive.Root());
    const std::string extension = GetParam().zipped ? ".zip" : ".vlf";
    const auto named = [&](FWTime timeStamp, FWTime validThru) {
        std::string name = VersionName(kDoc, timeStamp, validThru);
        return name.replace(name.size() - extension.size(), extension.size(), extension);
    };
    EXPECT_NE(std::find(files.begin(), files.end(), named(kBase, kBase + kMinute)), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), named(kBase + 4 * kMinute, kBase + 5 * kMinute)),
              files.end());
    EXPECT_EQ(RestoredWhole(), "second life");
    ExpectEachRunRestores({"first life", kAbsent, kAbsent, "second life"});
    EXPECT_EQ(RestoredAt(kBase + 4 * kMinute), "second life");

    // A change with no gap still ends the span before it at the new time stamp.
    Put(kDoc, "second life, changed", kBase + 6 * kMinute);
    ASSERT_TRUE(Run(kBase + 7 * kMinute));
    const std::vector<std::string> after = FilesBelow(trees_.archive.Root());
    EXPECT_NE(std::find(after.begin(), after.end(), named(kBase + 4 * kMinute, kBase + 6 * kMinute)),
              after.end());
    ExpectEachRunRestores({"first life", kAbsent, kAbsent, "second life", "second life, changed"});
}

// Under a count limit a put-back never costs the content it replaced: the copies of one content
// count once, so Keep N contents keeps every copy of them, and every run's date restores what
// that run found.
TEST_P(History, APutBackUnderACountLimitKeepsTheContentItReplaced) {
    struct LimitCase {
        int keep;
        std::vector<const char*> contents;  // one a run; the last puts the first back
    };
    const LimitCase cases[] = {
        {2, {"version one", "version two", "version one"}},
        {3, {"version one", "version two", "version three", "version one"}},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE("keep " + std::to_string(c.keep));
        std::filesystem::remove_all(trees_.archive.Root());
        std::filesystem::create_directories(trees_.archive.Root());
        runs_.clear();
        purged_ = 0;
        KeepVersions(c.keep);
        std::vector<std::string> found;
        for (size_t run = 0; run < c.contents.size(); ++run) {
            // Each content dated when it was first made; the last run's is the first's own date.
            const size_t first = run + 1 == c.contents.size() ? 0 : run;
            Put(kDoc, c.contents[run], kBase + static_cast<FWTime>(2 * first) * kMinute);
            ASSERT_TRUE(Run(kBase + static_cast<FWTime>(2 * run + 1) * kMinute));
            found.push_back(c.contents[run]);
        }
        // One run more that finds the file unchanged.
        ASSERT_TRUE(Run(kBase + static_cast<FWTime>(2 * c.contents.size() + 1) * kMinute));
        found.push_back(found.back());

        // A copy a run, the put-back's own too: as many contents as kept, none goes.
        EXPECT_EQ(VersionFiles(), c.contents.size());
        EXPECT_EQ(purged_, 0);
        EXPECT_EQ(RestoredWhole(), "version one");
        EXPECT_EQ(RestoredAt(VelsumRestoreLatest), "version one");
        ExpectEachRunRestores(found);
    }
}

// A file dated ahead of the clock counts for the runs that found it; once fixed (new content
// dated now), the fix is archived once and is the newest, and the check refuses nothing.
TEST_P(History, AFileDatedAheadOfTheClockGivesWayToItsFix) {
    constexpr FWTime kAhead = kBase + 3000 * 86400;  // eight years on
    Put(kDoc, "dated ahead", kAhead);
    ASSERT_TRUE(Run(kBase + kMinute));
    ASSERT_TRUE(Run(kBase + 2 * kMinute));
    ASSERT_TRUE(Run(kBase + 3 * kMinute));
    Put(kDoc, "fixed", kBase + 4 * kMinute);
    ASSERT_TRUE(Run(kBase + 5 * kMinute));
    ASSERT_TRUE(Run(kBase + 6 * kMinute));
    ASSERT_TRUE(Run(kBase + 7 * kMinute));

    EXPECT_EQ(purged_, 0);
    EXPECT_EQ(VersionFiles(), 2u);
    EXPECT_EQ(RestoredWhole(), "fixed");
    EXPECT_EQ(RestoredAt(VelsumRestoreLatest), "fixed");
    EXPECT_EQ(NewestDate(), kBase + 7 * kMinute);
    ExpectEachRunRestores({"dated ahead", "dated ahead", "dated ahead", "fixed", "fixed", "fixed"});
}

// A fix of a file dated ahead is the newest in whatever second of its run's two-second slot it
// was written; the content dated ahead keeps the runs that found it, and the fix is copied once
// more by the next run only to leave one version.
TEST_P(History, AFixWrittenWithinItsRunsSlotIsTheNewest) {
    constexpr FWTime kAhead = kBase + 3000 * 86400;  // eight years on
    // Seconds after the start of the fix's run that it was written: before, in its slot's first
    // second and in its second one.
    for (const FWTime written : {FWTime(-3), FWTime(0), FWTime(1)}) {
        SCOPED_TRACE("written at " + std::to_string(written));
        StartAgain();
        Put(kDoc, "dated ahead", kAhead);
        ASSERT_TRUE(Run(kBase + kMinute));
        ASSERT_TRUE(Run(kBase + 2 * kMinute));
        Put(kDoc, "fixed", kBase + 3 * kMinute + written);
        ASSERT_TRUE(Run(kBase + 3 * kMinute));

        EXPECT_EQ(RestoredWhole(), "fixed");
        EXPECT_EQ(RestoredAt(VelsumRestoreLatest), "fixed");
        ExpectEachRunRestores({"dated ahead", "dated ahead", "fixed"});

        ASSERT_TRUE(Run(kBase + 4 * kMinute));
        EXPECT_EQ(VersionFiles(), 2u);
        EXPECT_EQ(RestoredWhole(), "fixed");
        ExpectEachRunRestores({"dated ahead", "dated ahead", "fixed", "fixed"});
    }
}

// A file dated a little ahead (a camera's clock, a file system written in another zone) is
// copied once more by the first run after its time stamp; the copy that the runs before keep
// stays, so that their dates still restore it.
TEST_P(History, AFileDatedAheadStaysAtTheRunsThatFoundItAheadOfItsStamp) {
    constexpr FWTime kHour = 3600;
    Put(kDoc, "two hours ahead", kBase + 2 * kHour);
    ASSERT_TRUE(Run(kBase));
    ASSERT_TRUE(Run(kBase + 3 * kHour));
    ASSERT_TRUE(Run(kBase + 4 * kHour));

    EXPECT_EQ(purged_, 0);
    EXPECT_EQ(VersionFiles(), 2u);
    EXPECT_EQ(RestoredWhole(), "two hours ahead");
    ExpectEachRunRestores({"two hours ahead", "two hours ahead", "two hours ahead"});
}

// The check refuses a content older than the newest version, the one the last run found: a
// content dated after the one put back is accepted, although a later content stands between.
TEST_P(History, TheCheckComparesWithTheNewestVersion) {
    Put(kDoc, "one", kBase);
    ASSERT_TRUE(Run(kBase + kMinute));
    Put(kDoc, "two", kBase + 4 * kMinute);
    ASSERT_TRUE(Run(kBase + 5 * kMinute));
    Put(kDoc, "one", kBase);
    ASSERT_TRUE(Run(kBase + 6 * kMinute));
    // Dated between "one" and "two".
    Put(kDoc, "three", kBase + 2 * kMinute);
    ASSERT_TRUE(Run(kBase + 7 * kMinute));

    EXPECT_EQ(purged_, 0);
    EXPECT_EQ(RestoredWhole(), "three");
    ExpectEachRunRestores({"one", "two", "one", "three"});

    // Older than the newest, and never held: refused under the check.
    Put(kDoc, "older than three", kBase + kMinute);
    EXPECT_EQ(Run(kBase + 8 * kMinute), !GetParam().strict);
}

// A count limit counts the copies of a content put back once, also where another content stands
// between them: under Keep 3 the three contents keep every copy, under Keep 2 the content whose
// last copy is oldest goes, and the two copies it stood between become one whose record keeps its
// runs as a gap; the dates of the versions kept restore what their runs found, and the dates of
// the one that went give nothing, also where the content between came with an older time stamp.
TEST_P(History, TheCountLimitKeepsTheRunsOfAContentPutBackTwice) {
    const KeptCase cases[] = {
        {3, 5, {"one", "two", "one", "three", "one", "one"}},
        {2, 3, {"one", kAbsent, "one", "three", "one", "one"}},
    };
    // When "three" is dated: after the run that found "one" again, and before it.
    for (const KeptCase& c : cases) {
        for (const FWTime three : {kBase + 5 * kMinute, kBase + 4 * kMinute - 30}) {
            SCOPED_TRACE("keep " + std::to_string(c.keep) + ", three dated " + std::to_string(three - kBase));
            KeepVersions(c.keep);
            StartAgain();
            Put(kDoc, "one", kBase);
            ASSERT_TRUE(Run(kBase + kMinute));
            Put(kDoc, "two", kBase + 2 * kMinute);
            ASSERT_TRUE(Run(kBase + 3 * kMinute));
            Put(kDoc, "one", kBase);
            ASSERT_TRUE(Run(kBase + 4 * kMinute));
            Put(kDoc, "three", three);
            ASSERT_TRUE(Run(kBase + 6 * kMinute));
            Put(kDoc, "one", kBase);
            ASSERT_TRUE(Run(kBase + 7 * kMinute));
            ASSERT_TRUE(Run(kBase + 8 * kMinute));

            EXPECT_EQ(VersionFiles(), c.files);
            EXPECT_EQ(RestoredWhole(), "one");
            ExpectEachRunRestores(c.found);
        }
    }
}

// The smart thinning walks the versions in the order of the runs that found them: a content put
// back, or one dated ahead between two others, never leaves a kept run's date without its
// content or with another one, and a put-back is thinned as new content is (what is left before
// it is then a copy of its own content, which the next run drops).
TEST_P(History, TheSmartThinningKeepsEveryKeptRunsContent) {
    constexpr FWTime kDay = 86400;
    constexpr FWTime kHour = 3600;
    const auto day = [](int n) { return kBase + n * kDay; };
    struct ThinCase {
        const char* name;
        // Contents a run, each dated an hour before its run unless put back ("one") or dated
        // ahead ("ahead").
        std::vector<const char*> contents;
        int thinnedOnDay;
        // What each run's date restores after the thinning run, which finds the last content.
        std::vector<const char*> restored;
        size_t versionFiles;
    };
    const ThinCase cases[] = {
        {"a content put back", {"one", "two", "one", "three"}, 4, {"one", "two", "one", "three", "three"}, 4},
        {"a content dated ahead between two",
         {"one", "ahead", "two", "four"},
         20,
         {"one", "ahead", "two", "four", "four"},
         4},
        {"a put-back thinned as new content",
         {"one", "two", "three", "one"},
         40,
         {"one", "one", "one", "one", "one"},
         1},
    };
    for (const ThinCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThinByAge();
        StartAgain();
        for (size_t run = 0; run < c.contents.size(); ++run) {
            const std::string content = c.contents[run];
            const FWTime runTime = day(static_cast<int>(run));
            const FWTime dated = content == "one"     ? day(0) - kHour
                                 : content == "ahead" ? runTime + 1000 * kDay
                                                      : runTime - kHour;
            Put(kDoc, content, dated);
            ASSERT_TRUE(Run(runTime));
        }
        ASSERT_TRUE(Run(day(c.thinnedOnDay)));
        // One run more, for what the thinning leaves to the count of copies.
        ASSERT_TRUE(Run(day(c.thinnedOnDay) + kHour));
        runs_.pop_back();

        EXPECT_EQ(VersionFiles(), c.versionFiles);
        EXPECT_EQ(RestoredWhole(), c.contents.back());
        ExpectEachRunRestores(std::vector<std::string>(c.restored.begin(), c.restored.end()));
    }
}

// The thinning never takes a file's newest version, also of a file deleted by mistake: its last
// content is the one most often wanted back. Runs by the rule file on a set clock.
TEST_P(History, TheThinningKeepsTheLastContentOfADeletedFile) {
    constexpr FWTime kDay = 86400;
    constexpr FWTime kHour = 3600;
    const auto day = [](int n) { return kBase + n * kDay; };
    ThinByAge();
    Put(kDoc, "content A", day(0) - kHour);
    ASSERT_TRUE(Execute(day(0)));
    Put(kDoc, "content B", day(3) - kHour);
    ASSERT_TRUE(Execute(day(3)));
    std::filesystem::remove(SourcePath(kDoc));
    ASSERT_TRUE(Execute(day(5)));
    // A and B are in one week of age now.
    ASSERT_TRUE(Execute(day(13)));

    EXPECT_EQ(VersionFiles(), 2u);
    EXPECT_EQ(RestoredWhole(), "content B");
    ExpectEachRunRestores({"content A", "content B", kAbsent, kAbsent});
}

// The thinning never gives the runs of a content it keeps to another content: a copy dated
// ahead whose content a later copy keeps stays, whichever of two contents dated ahead is dated
// the later, and the runs that found it restore it.
TEST_P(History, TheThinningNeverGivesTheRunsOfAKeptContentToAnother) {
    constexpr FWTime kDay = 86400;
    constexpr FWTime kHour = 3600;
    const auto day = [](int n) { return kBase + n * kDay; };
    // The days X and then E are dated (both ahead of the runs that find them first).
    const std::pair<int, int> dated[] = {{20, 18}, {18, 20}};
    for (const auto& [x, e] : dated) {
        SCOPED_TRACE("X dated day " + std::to_string(x) + ", E day " + std::to_string(e));
        ThinByAge();
        StartAgain();
        Put(kDoc, "A", day(0) - kHour);
        ASSERT_TRUE(Run(day(0)));
        Put(kDoc, "X", day(x));
        ASSERT_TRUE(Run(day(1)));
        ASSERT_TRUE(Run(day(2)));
        Put(kDoc, "E", day(e));
        ASSERT_TRUE(Run(day(5)));
        ASSERT_TRUE(Run(day(6)));
        ASSERT_TRUE(Run(day(35)));

        EXPECT_EQ(RestoredWhole(), "E");
        ExpectEachRunRestores({"A", "X", "X", "E", "E", "E"});
    }
}

// A run killed between the thinning's takeover and its delete, at either step, loses nothing:
// the next run leaves the versions and the dates an archive never killed has. The kill comes
// from the kernel at the purge's first rename or first delete, in a child process.
TEST(ThinningKill, AKillAtEitherStepOfATakeoverIsMadeGoodByTheNextRun) {
    constexpr FWTime kDay = 86400;
    constexpr FWTime kHour = 3600;
    const auto day = [](int n) { return kBase + n * kDay; };
    std::vector<long> renames = {SYS_renameat, SYS_renameat2};
    std::vector<long> deletes = {SYS_unlinkat};
#ifdef SYS_rename
    renames.push_back(SYS_rename);
#endif
#ifdef SYS_unlink
    deletes.push_back(SYS_unlink);
#endif
    const struct {
        const char* name;
        std::vector<long> calls;
    } kills[] = {{"killed at the rename", renames}, {"killed at the delete", deletes}};
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.name);
        ArchiveHistory twin(false, true);
        ArchiveHistory killed(false, true);
        // A, then B: the day-20 run thins B (in A's week of age), and A takes over its runs.
        for (ArchiveHistory* history : {&twin, &killed}) {
            history->ThinByAge();
            history->Put(kDoc, "A", day(0) - kHour);
            ASSERT_TRUE(history->Run(day(0)));
            history->Put(kDoc, "B", day(2) - kHour);
            ASSERT_TRUE(history->Run(day(2)));
            history->Put(kDoc, "C", day(20) - kHour);
        }
        ASSERT_TRUE(twin.Run(day(20)));
        ASSERT_TRUE(killed.RunKilledInPurge(day(20), kill.calls)) << "the purge went on past the step";
        const std::vector<int64_t> runs = {day(0), day(2), day(20)};
        if (kill.calls == deletes) {
            // Between the two steps: the dates restore what the thinning gives them already.
            for (const int64_t date : runs) {
                EXPECT_EQ(killed.RestoredAt(date), twin.RestoredAt(date)) << "as of " << date - kBase;
            }
        }

        ASSERT_TRUE(twin.Run(day(20) + kHour));
        ASSERT_TRUE(killed.Run(day(20) + kHour));
        EXPECT_EQ(killed.VersionNames(), twin.VersionNames());
        std::set<int64_t> dates = twin.OfferedDates();
        const std::set<int64_t> offered = killed.OfferedDates();
        dates.insert(offered.begin(), offered.end());
        dates.insert(runs.begin(), runs.end());
        for (const int64_t date : dates) {
            EXPECT_EQ(killed.RestoredAt(date), twin.RestoredAt(date)) << "as of " << date - kBase;
        }
        EXPECT_EQ(twin.RestoredAt(day(2)), "A");
    }
}

// The times of four runs a minute apart.
std::vector<int64_t> FourRuns() {
    return {kBase + kMinute, kBase + 2 * kMinute, kBase + 3 * kMinute, kBase + 4 * kMinute};
}

// After a run that followed a kill: the killed archive has the twin's version files of the path
// and offers the twin's dates, and every one of them and every run's date restores there what it
// restores in the twin.
void ExpectLikeTheTwin(const ArchiveHistory& killed, const ArchiveHistory& twin,
                       const std::vector<int64_t>& runs, const std::string& path = kDoc) {
    EXPECT_EQ(killed.VersionNames(path), twin.VersionNames(path));
    std::set<int64_t> dates = twin.OfferedDates();
    EXPECT_EQ(killed.OfferedDates(), dates);
    dates.insert(runs.begin(), runs.end());
    for (const int64_t date : dates) {
        EXPECT_EQ(killed.RestoredAt(date, path), twin.RestoredAt(date, path)) << "as of " << date - kBase;
    }
}

// The purge joins two copies of one content across a run that did not find the file: a kill
// after the kept copy took the joined record and before the older one was deleted leaves dates
// that give what they gave, and the next run leaves the archive as a twin never killed has it.
TEST(MergeKill, AKillBetweenTheJoinedRecordAndTheDeleteIsMadeGoodByTheNextRun) {
    if (!KeepsUserAttributes(TempTree().Root())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    std::vector<long> deletes = {SYS_unlinkat};
#ifdef SYS_unlink
    deletes.push_back(SYS_unlink);
#endif
    const std::vector<int64_t> runs = FourRuns();
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        ArchiveHistory twin(zipped, true);
        ArchiveHistory killed(zipped, true);
        // A, a run without it, then A written anew with its old stamp: a copy, which the purge
        // of that run joins with the first.
        for (ArchiveHistory* history : {&twin, &killed}) {
            history->Put("keep.txt", "always there", kBase);
            history->Put(kDoc, "A", kBase);
            ASSERT_TRUE(history->Run(runs[0]));
            std::filesystem::remove(history->SourcePath(kDoc));
            ASSERT_TRUE(history->Run(runs[1]));
            history->Put(kDoc, "A", kBase);
        }
        ASSERT_TRUE(twin.Run(runs[2]));
        EXPECT_EQ(twin.VersionFiles(), 1u);
        ASSERT_TRUE(killed.RunKilledInPurge(runs[2], deletes)) << "the purge went on past the record";
        EXPECT_EQ(killed.VersionFiles(), 2u);
        for (const int64_t date : runs) {
            EXPECT_EQ(killed.RestoredAt(date), twin.RestoredAt(date)) << "as of " << date - kBase;
        }

        ASSERT_TRUE(twin.Run(runs[3]));
        ASSERT_TRUE(killed.Run(runs[3]));
        ExpectLikeTheTwin(killed, twin, runs);
        EXPECT_EQ(twin.RestoredAt(runs[0]), "A");
        EXPECT_EQ(twin.RestoredAt(runs[1]), kAbsent);
        EXPECT_EQ(twin.RestoredAt(runs[3]), "A");
    }
}

// A copy put back with its own time stamp stands only after the last run of the version kept
// before it, and only after the run before the one that found it: where a count limit dropped
// what the runs between found, or runs found no file, their dates give nothing, never the content
// put back later; nor does a file moved in under an old stamp give the dates before it was found.
// The check is off, or the put-back of a content the archive no longer holds would be refused.
// Whole runs, as a task makes them: each keeps its time in the rule file.
TEST(PutBackHistory, AKeptCopyGivesNoDateBeforeTheVersionBeforeItEnded) {
    if (!KeepsUserAttributes(TempTree().Root())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    const char* const kAbsentText = kAbsent;
    const char* const kDeleted = nullptr;
    struct PutBackCase {
        const char* name;
        int keep;                           // 0: no limit
        size_t files;                       // version files left under a limit
        std::vector<const char*> contents;  // one a run, kDeleted where the file is not there
        std::vector<FWTime> made;           // when each was made, in minutes after kBase
        std::vector<const char*> restored;  // as of each run
        std::set<std::string> offered;      // what the dates offered restore
    };
    const PutBackCase cases[] = {
        {"A, B, C, D, A back, keep 1",
         1,
         1,
         {"A", "B", "C", "D", "A"},
         {0, 2, 4, 6, 0},
         {kAbsentText, kAbsentText, kAbsentText, kAbsentText, "A"},
         {"A"}},
        {"A, B, A back, B back, A back, C, keep 3",
         3,
         6,
         {"A", "B", "A", "B", "A", "C"},
         {0, 2, 0, 2, 0, 10},
         {"A", "B", "A", "B", "A", "C"},
         {"A", "B", "C"}},
        {"A, B, A back, B back, A back, C, keep 2",
         2,
         4,
         {"A", "B", "A", "B", "A", "C"},
         {0, 2, 0, 2, 0, 10},
         {"A", kAbsentText, "A", kAbsentText, "A", "C"},
         {"A", "C"}},
        {"A, deleted, B, A back, deleted, A back",
         0,
         0,
         {"A", kDeleted, "B", "A", kDeleted, "A"},
         {0, 0, 4, 0, 0, 0},
         {"A", kAbsentText, "B", "A", kAbsentText, "A"},
         {"A", "B"}},
        {"A, deleted, A back", 0, 0, {"A", kDeleted, "A"}, {0, 0, 0}, {"A", kAbsentText, "A"}, {"A"}},
        {"moved in under an old stamp", 0, 0, {kDeleted, "A"}, {0, 0}, {kAbsentText, "A"}, {"A"}},
        {"A, B, C, D, A back, keep 3",
         3,
         3,
         {"A", "B", "C", "D", "A"},
         {0, 2, 4, 6, 0},
         {kAbsentText, kAbsentText, "C", "D", "A"},
         {"C", "D", "A"}},
        {"A, B, C, D, A back, keep 2",
         2,
         2,
         {"A", "B", "C", "D", "A"},
         {0, 2, 4, 6, 0},
         {kAbsentText, kAbsentText, kAbsentText, "D", "A"},
         {"D", "A"}},
        // Three contents under Keep 3: the copies of one content count once, so none goes.
        {"A, B, C, B back, C back, keep 3",
         3,
         5,
         {"A", "B", "C", "B", "C"},
         {0, 2, 4, 2, 4},
         {"A", "B", "C", "B", "C"},
         {"A", "B", "C"}},
        {"A, B, C, A back, B back, keep 3",
         3,
         5,
         {"A", "B", "C", "A", "B"},
         {0, 2, 4, 0, 2},
         {"A", "B", "C", "A", "B"},
         {"A", "B", "C"}},
        // Under Keep 2 the content whose last copy is oldest goes with every copy.
        {"A, B, C, B back, C back, keep 2",
         2,
         4,
         {"A", "B", "C", "B", "C"},
         {0, 2, 4, 2, 4},
         {kAbsentText, "B", "C", "B", "C"},
         {"B", "C"}},
        // Each run's own purge: A goes with the third content, B with A back, C with B back.
        {"A, B, C, A back, B back, keep 2",
         2,
         2,
         {"A", "B", "C", "A", "B"},
         {0, 2, 4, 0, 2},
         {kAbsentText, kAbsentText, kAbsentText, "A", "B"},
         {"A", "B"}},
    };
    for (const bool zipped : {false, true}) {
        for (const PutBackCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (zipped ? ", zipped" : ", plain"));
            ArchiveHistory history(zipped, false, c.keep);
            std::vector<FWTime> runs;
            for (size_t run = 0; run < c.contents.size(); ++run) {
                if (c.contents[run] == kDeleted) {
                    std::filesystem::remove(history.SourcePath(kDoc));
                } else {
                    // Put back as cp -p or mv does: the content with its old stamp.
                    history.Put(kDoc, c.contents[run], kBase + c.made[run] * kMinute);
                }
                runs.push_back(kBase + static_cast<FWTime>(2 * run + 1) * kMinute);
                ASSERT_TRUE(history.Execute(runs.back()));
            }
            if (c.keep > 0) {
                EXPECT_EQ(history.VersionFiles(), c.files);
            }
            EXPECT_EQ(history.RestoredWhole(), c.contents.back());
            for (size_t run = 0; run < runs.size(); ++run) {
                EXPECT_EQ(history.RestoredAt(runs[run]), c.restored[run]) << "as of run " << run + 1;
            }
            std::set<std::string> offered;
            for (const int64_t date : history.OfferedDates()) {
                offered.insert(history.RestoredAt(date));
            }
            offered.erase(kAbsent);
            EXPECT_EQ(offered, c.offered);
        }
    }
}

// A folder moved out of the source for a run and back: its file comes back unchanged, even in its
// change time, yet the run between found no file. The file gets a copy of its own, so that the
// date of that run gives nothing, and the runs that found it give it.
TEST(PutBackHistory, AFileWhoseFolderWasMovedAwayForARunIsNotRestoredAsOfThatRun) {
    if (!KeepsUserAttributes(TempTree().Root())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    const std::string path = "dir/doc.txt";
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        ArchiveHistory history(zipped, true);
        std::filesystem::create_directories(history.SourcePath("dir"));
        history.Put(path, "A", kBase);
        TempTree away;
        std::vector<FWTime> runs;
        for (const bool there : {true, false, true}) {
            if (!there) {
                std::filesystem::rename(history.SourcePath("dir"), away.Path("dir"));
            } else if (!runs.empty()) {
                std::filesystem::rename(away.Path("dir"), history.SourcePath("dir"));
            }
            runs.push_back(kBase + static_cast<FWTime>(2 * runs.size() + 1) * kMinute);
            ASSERT_TRUE(history.Execute(runs.back()));
        }
        EXPECT_EQ(history.RestoredAt(runs[0], path), "A");
        EXPECT_EQ(history.RestoredAt(runs[1], path), kAbsent);
        EXPECT_EQ(history.RestoredAt(runs[2], path), "A");
    }
}

// Where the archive's file system keeps no user attributes, every version is written without its
// record and the older rule holds: a file made again after a run that did not find it is restored
// as of that run's date too. No run fails for it.
TEST(PutBackHistory, WithoutUserAttributesTheVersionsAreWrittenAndTheOlderRuleHolds) {
    struct Refused {
        Refused() { FWPlatformFailUserAttributes(EOPNOTSUPP); }
        ~Refused() { FWPlatformFailUserAttributes(0); }
    } refused;
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        ArchiveHistory history(zipped, false);
        std::vector<FWTime> runs;
        for (const bool there : {true, false, true}) {
            if (there) {
                history.Put(kDoc, "A", kBase);
            } else {
                std::filesystem::remove(history.SourcePath(kDoc));
            }
            runs.push_back(kBase + static_cast<FWTime>(2 * runs.size() + 1) * kMinute);
            ASSERT_TRUE(history.Execute(runs.back()));
        }
        for (size_t run = 0; run < runs.size(); ++run) {
            EXPECT_EQ(history.RestoredAt(runs[run]), "A") << "as of run " << run + 1;
        }
    }
}

// A version written by a run that began within its file's two-second slot, put back after a
// later content: accepted as any content the archive holds, in every run after.
TEST_P(History, APutBackOfAVersionWrittenInItsOwnSlotIsAccepted) {
    Put("keep.txt", "always there", kBase);
    // Modified a second into the slot that the run begins with.
    Put(kDoc, "written in its slot", kBase + 10 * kMinute + 1);
    ASSERT_TRUE(Run(kBase + 10 * kMinute));
    std::filesystem::remove(trees_.source.Path(kDoc));
    ASSERT_TRUE(Run(kBase + 11 * kMinute));
    Put(kDoc, "made again", kBase + 12 * kMinute);
    ASSERT_TRUE(Run(kBase + 13 * kMinute));
    Put(kDoc, "written in its slot", kBase + 10 * kMinute + 1);
    ASSERT_TRUE(Run(kBase + 14 * kMinute));
    ASSERT_TRUE(Run(kBase + 15 * kMinute));

    EXPECT_EQ(purged_, 0);
    EXPECT_EQ(RestoredWhole(), "written in its slot");
    ExpectEachRunRestores(
        {"written in its slot", kAbsent, "made again", "written in its slot", "written in its slot"});
}

// As of each run the item that run found wins against a folder or file of its name that it
// never saw, also where the other one is dated before that run.
TEST_P(History, AsOfARunTheFileOrFolderThatRunSawIsRestored) {
    const std::string page = std::string(kDoc) + "/page";
    struct SwitchCase {
        const char* name;
        bool fileFirst;
    };
    for (const SwitchCase c :
         {SwitchCase{"file, then a folder", true}, SwitchCase{"folder, then a file", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(trees_.archive.Root());
        std::filesystem::create_directories(trees_.archive.Root());
        std::filesystem::remove_all(trees_.source.Path(kDoc));
        runs_.clear();
        KeepVersions(0);
        Put("keep.txt", "always there", kBase);
        // Both dated before the first run, the one the second run finds the later.
        const FWTime fileDate = c.fileFirst ? kBase + kMinute : kBase + 2 * kMinute;
        const FWTime pageDate = c.fileFirst ? kBase + 2 * kMinute : kBase + kMinute;
        const auto putFile = [&] { Put(kDoc, "doc, a file", fileDate); };
        const auto putFolder = [&] {
            trees_.source.MakeDirectory(kDoc);
            Put(page, "page, in a folder", pageDate);
        };
        c.fileFirst ? putFile() : putFolder();
        ASSERT_TRUE(Run(kBase + 3 * kMinute));
        std::filesystem::remove_all(trees_.source.Path(kDoc));
        c.fileFirst ? putFolder() : putFile();
        ASSERT_TRUE(Run(kBase + 4 * kMinute));

        const std::vector<std::string> paths = {kDoc, page};
        const std::vector<std::string> asFile = {"doc, a file", kAbsent};
        const std::vector<std::string> asFolder = {kAbsent, "page, in a folder"};
        EXPECT_EQ(RestoredAt(runs_[0], paths), c.fileFirst ? asFile : asFolder);
        EXPECT_EQ(RestoredAt(runs_[1], paths), c.fileFirst ? asFolder : asFile);
        EXPECT_EQ(RestoredAt(VelsumRestoreLatest, paths), c.fileFirst ? asFolder : asFile);
        EXPECT_EQ(RestoredWhole(paths), c.fileFirst ? asFolder : asFile);
    }
}

// Contents that runs found where the dates of their versions give another one: a content dated
// ahead of the clock between two others, and a folder unpacked with an older date in place of a
// file. As each run's date, a date the wizard offers restores each of them.
TEST_P(History, EachContentARunFoundHasADateOffered) {
    constexpr FWTime kAhead = kBase + 2500 * 86400;  // in 2030
    const std::string page = std::string(kDoc) + "/page";
    const std::vector<std::string> paths = {kDoc, page};
    struct Step {
        bool folder;
        const char* content;
        FWTime modified;
        std::vector<FWTime> runs;  // the runs that find it
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a content dated ahead between two others",
         {{false, "p", kBase, {kBase + kMinute}},
          {false, "x, dated ahead", kAhead, {kBase + 2 * kMinute, kBase + 3 * kMinute}},
          {false, "y", kBase + 4 * kMinute, {kBase + 5 * kMinute}}}},
        {"a folder unpacked with an older date in place of a file",
         {{false, "one", kBase, {kBase + kMinute}},
          {false, "two", kBase + 2 * kMinute, {kBase + 3 * kMinute}},
          {true, "page, unpacked", kBase + kMinute + 20, {kBase + 4 * kMinute}},
          {true, "page, changed", kBase + 5 * kMinute, {kBase + 6 * kMinute}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(trees_.archive.Root());
        std::filesystem::create_directories(trees_.archive.Root());
        runs_.clear();
        KeepVersions(0);
        std::vector<std::vector<std::string>> found;
        std::set<std::string> contents;
        for (const Step& step : c.steps) {
            std::filesystem::remove_all(trees_.source.Path(kDoc));
            if (step.folder) {
                trees_.source.MakeDirectory(kDoc);
            }
            Put(step.folder ? page : kDoc, step.content, step.modified);
            for (const FWTime run : step.runs) {
                ASSERT_TRUE(Run(run));
                found.push_back(step.folder ? std::vector<std::string>{kAbsent, step.content}
                                            : std::vector<std::string>{step.content, kAbsent});
            }
            contents.insert(step.content);
        }
        for (size_t run = 0; run < runs_.size(); ++run) {
            EXPECT_EQ(RestoredAt(runs_[run], paths), found[run]) << "run " << run + 1;
        }
        std::set<std::string> offered;
        for (const int64_t date : OfferedDates()) {
            for (const std::string& content : RestoredAt(date, paths)) {
                if (content != kAbsent) {
                    offered.insert(content);
                }
            }
        }
        EXPECT_EQ(offered, contents);
        EXPECT_EQ(NewestDate(), runs_.back());
    }
}

// A folder whose file comes back with its old time stamp after a file of its name replaced it,
// then that file the same way. Where the versions keep their records, each date gives what its
// run found and nothing else. Without them (an archive copied without its attributes) the next
// run's purge takes each copy made after the gap for the one before, so that both cover the runs
// between through the ones that found them again, and the note of each restore as of a date says
// truly which one it wrote.
TEST_P(History, AsOfADateBothAFileAndAFolderCameBackToTheNoteSaysWhichOneWasWritten) {
    const std::string page = std::string(kDoc) + "/page";
    const auto putFolder = [&] {
        std::filesystem::remove_all(trees_.source.Path(kDoc));
        trees_.source.MakeDirectory(kDoc);
        Put(page, "page, in a folder", kBase);
    };
    const auto putFile = [&] {
        std::filesystem::remove_all(trees_.source.Path(kDoc));
        Put(kDoc, "doc, a file", kBase + kMinute + 10);
    };
    Put("keep.txt", "always there", kBase);
    putFolder();
    ASSERT_TRUE(Run(kBase + kMinute));
    putFile();
    ASSERT_TRUE(Run(kBase + 2 * kMinute));
    putFolder();
    ASSERT_TRUE(Run(kBase + 3 * kMinute));
    putFile();
    ASSERT_TRUE(Run(kBase + 4 * kMinute));

    const std::vector<std::string> paths = {kDoc, page};
    const std::vector<std::string> asFile = {"doc, a file", kAbsent};
    const std::vector<std::string> asFolder = {kAbsent, "page, in a folder"};
    const std::string ofTheDate = "the one the run of that date found was restored";
    const std::string soonest = "the one a run found soonest after that date was restored";
    struct AsOf {
        int64_t date;
        std::vector<std::string> restored;
        std::string note;  // empty: none, as only one was there then
    };
    const std::vector<AsOf> recorded = {
        {kBase + kMinute, asFolder, ""},
        {kBase + 2 * kMinute, asFile, ""},
        {kBase + 3 * kMinute, asFolder, ""},
        {kBase + 4 * kMinute, asFile, ""},
    };
    const std::vector<AsOf> unrecorded = {
        {kBase + kMinute, asFolder, ""},
        // Run 2 found the file, yet the folder's file covers its date as the file does, each
        // through a later run that found it again: the one that run found is not known.
        {kBase + 2 * kMinute, asFolder, soonest},
        {kBase + 3 * kMinute, asFolder, ofTheDate},
        {kBase + 4 * kMinute, asFile, ""},
    };
    const bool keepsRecords = KeepsUserAttributes(trees_.archive.Root());
    for (const std::vector<AsOf>* table : {&recorded, &unrecorded}) {
        if (table == &recorded && !keepsRecords) {
            continue;
        }
        SCOPED_TRACE(table == &recorded ? "with records" : "without records");
        if (table == &unrecorded) {
            ForgetRecords();
            ASSERT_TRUE(Run(kBase + 5 * kMinute));
        }
        for (const AsOf& c : *table) {
            SCOPED_TRACE("as of " + std::to_string(c.date - kBase));
            std::vector<std::string> notes;
            EXPECT_EQ(RestoredAt(c.date, paths, &notes), c.restored);
            const std::vector<std::string> expected = {
                "1 file left out, as a file and a folder had one name: " + c.note +
                " (the first left out: " + kDoc + ")"};
            EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>() : expected);
        }
    }
}

// A run that found the source empty is a run all the same: a file made again after it is not
// restored as of its date.
TEST_P(History, ARunThatFoundTheSourceEmptyIsRemembered) {
    Put(kDoc, "first life", kBase);
    ASSERT_TRUE(Execute(kBase + kMinute));
    std::filesystem::remove(trees_.source.Path(kDoc));
    ASSERT_TRUE(Execute(kBase + 2 * kMinute));
    Put(kDoc, "second life", kBase + 3 * kMinute);
    ASSERT_TRUE(Execute(kBase + 4 * kMinute));

    EXPECT_EQ(RestoredWhole(), "second life");
    ExpectEachRunRestores({"first life", kAbsent, "second life"});
}

// The two uses a run makes of a version's record: a copy made again of the content the run
// before found (the file's mode set again as it was, which moves its change time) keeps that
// version's record, and the purge then takes the older copy for the same content and drops it.
TEST_P(History, ACopyMadeAgainKeepsTheRecordAndThePurgeDropsTheOlderCopy) {
    if (!KeepsUserAttributes(TempTree().Root())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    Put("keep.txt", "always there", kBase);
    const FWTime before = kBase + kMinute;
    ASSERT_TRUE(Execute(before));
    Put(kDoc, "A", kBase + 2 * kMinute);
    ASSERT_TRUE(Execute(kBase + 3 * kMinute));
    ASSERT_EQ(VersionNames().size(), 1u);
    struct stat first {};
    ASSERT_EQ(::stat(trees_.archive.Path(VersionNames().front()).c_str(), &first), 0);
    struct stat status {};
    ASSERT_EQ(::stat(SourcePath(kDoc).c_str(), &status), 0);
    ASSERT_EQ(::chmod(SourcePath(kDoc).c_str(), status.st_mode & 07777), 0);
    ASSERT_TRUE(Execute(kBase + 4 * kMinute));

    const std::vector<std::string> names = VersionNames();
    ASSERT_EQ(names.size(), 1u);
    struct stat copy {};
    ASSERT_EQ(::stat(trees_.archive.Path(names.front()).c_str(), &copy), 0);
    EXPECT_NE(copy.st_ino, first.st_ino) << "no copy was made again";
    char record[ArchiveFileVersion::RecordLength] = {};
    const ssize_t length = ::getxattr(trees_.archive.Path(names.front()).c_str(),
                                      ArchiveFileVersion::FoundAfterAttribute, record, sizeof(record));
    EXPECT_EQ(std::string(record, length > 0 ? static_cast<size_t>(length) : 0), std::to_string(before));
    ExpectEachRunRestores({kAbsent, "A", "A"});
}

// B, then A, then a run that does not find the file, then A back as it was, written anew. The two
// copies of A become one whose record keeps the gap, and count once against Versions To Keep: from
// 2 on B stays, under 1 B goes and A stays whole; the date of the gap still gives nothing.
TEST_P(History, ACountLimitCountsTheCopiesOfAContentBackAfterAGapOnce) {
    const KeptCase cases[] = {
        {1, 1, {kAbsent, "A", kAbsent, "A"}},
        {2, 2, {"B", "A", kAbsent, "A"}},
        {3, 2, {"B", "A", kAbsent, "A"}},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE("keep " + std::to_string(c.keep));
        KeepVersions(c.keep);
        StartAgain();
        Put("keep.txt", "always there", kBase);
        Put(kDoc, "B", kBase);
        ASSERT_TRUE(Execute(kBase + kMinute));
        Put(kDoc, "A", kBase + 2 * kMinute);
        ASSERT_TRUE(Execute(kBase + 3 * kMinute));
        std::filesystem::remove(SourcePath(kDoc));
        ASSERT_TRUE(Execute(kBase + 4 * kMinute));
        Put(kDoc, "A", kBase + 2 * kMinute);
        ASSERT_TRUE(Execute(kBase + 5 * kMinute));

        EXPECT_EQ(VersionFiles(), c.files);
        ExpectEachRunRestores(c.found);
        EXPECT_EQ(RestoredWhole(), "A");
    }
}

// A folder gone for one run and back as it was (a mount point left unmounted, a folder moved away
// and back), after B and then A: its file goes on in the version file it had, whose record keeps
// the gap, so the return costs no copy and under a count limit drops no other content. Every
// run's date gives what that run found, the gap's date nothing, and the date before the gap is
// offered.
TEST_P(History, AFolderBackAfterARunWithoutItCostsNoCopy) {
    if (!KeepsUserAttributes(TempTree().Root())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    const KeptCase cases[] = {
        {0, 2, {"B", "A", kAbsent, "A", "A"}},
        {1, 1, {kAbsent, "A", kAbsent, "A", "A"}},
        {2, 2, {"B", "A", kAbsent, "A", "A"}},
        {3, 2, {"B", "A", kAbsent, "A", "A"}},
    };
    const std::string path = "dir/doc.txt";
    for (const KeptCase& c : cases) {
        SCOPED_TRACE("keep " + std::to_string(c.keep));
        KeepVersions(c.keep);
        StartAgain();
        const TempTree away;
        Put("keep.txt", "always there", kBase);
        std::filesystem::create_directories(SourcePath("dir"));
        Put(path, "B", kBase);
        ASSERT_TRUE(Execute(kBase + kMinute));
        Put(path, "A", kBase + 2 * kMinute);
        ASSERT_TRUE(Execute(kBase + 3 * kMinute));
        const std::vector<std::string> before = VersionNames(path);
        struct stat first {};
        ASSERT_EQ(::stat(trees_.archive.Path(before.back()).c_str(), &first), 0);
        std::filesystem::rename(SourcePath("dir"), away.Path("dir"));
        ASSERT_TRUE(Execute(kBase + 4 * kMinute));
        std::filesystem::rename(away.Path("dir"), SourcePath("dir"));
        ASSERT_TRUE(Execute(kBase + 5 * kMinute));
        ASSERT_TRUE(Execute(kBase + 6 * kMinute));

        const std::vector<std::string> names = VersionNames(path);
        EXPECT_EQ(names.size(), c.files);
        ASSERT_FALSE(names.empty());
        struct stat last {};
        ASSERT_EQ(::stat(trees_.archive.Path(names.back()).c_str(), &last), 0);
        EXPECT_EQ(last.st_ino, first.st_ino) << "the return was copied";
        for (size_t run = 0; run < runs_.size(); ++run) {
            EXPECT_EQ(RestoredAt(runs_[run], path), c.found[run]) << "as of run " << run + 1;
        }
        const std::set<int64_t> dates = OfferedDates();
        EXPECT_EQ(dates.count(kBase + 3 * kMinute), 1u) << "the date before the gap";
        EXPECT_EQ(dates.count(kBase + 4 * kMinute), 0u) << "the date of the gap";
    }
}

// A folder that comes and goes: its file goes on in one version file for as many gaps as a record
// names, and the return after that costs one copy, which the next returns go on in. Every run's
// date gives what that run found.
TEST(PutBackHistory, AReturnBeyondTheGapsARecordNamesCostsOneCopy) {
    if (!KeepsUserAttributes(TempTree().Root())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    const std::string path = "dir/doc.txt";
    ArchiveHistory history(false, true);
    const TempTree away;
    history.Put("keep.txt", "always there", kBase);
    std::filesystem::create_directories(history.SourcePath("dir"));
    history.Put(path, "A", kBase);
    std::vector<std::pair<FWTime, bool>> runs = {{kBase + kMinute, true}};
    ASSERT_TRUE(history.Execute(runs.back().first));
    const size_t returns = ArchiveFileVersion::MostGaps + 2;
    for (size_t back = 1; back <= returns; ++back) {
        std::filesystem::rename(history.SourcePath("dir"), away.Path("dir"));
        runs.emplace_back(runs.back().first + kMinute, false);
        ASSERT_TRUE(history.Execute(runs.back().first));
        std::filesystem::rename(away.Path("dir"), history.SourcePath("dir"));
        runs.emplace_back(runs.back().first + kMinute, true);
        ASSERT_TRUE(history.Execute(runs.back().first));
        EXPECT_EQ(history.VersionFiles(path), back <= ArchiveFileVersion::MostGaps ? 1u : 2u)
            << "after return " << back;
    }
    for (const auto& [date, found] : runs) {
        EXPECT_EQ(history.RestoredAt(date, path), found ? "A" : kAbsent) << "as of " << date - kBase;
    }
}

// A plain account's archive of a read-only file (mode 0444, as git keeps its objects): the file
// back after a run without it goes on in its version file, which keeps its mode, as in root's
// runs, and every run's date gives what that run found.
TEST_P(History, APlainAccountsReadOnlyFileBackAfterAGapCostsNoCopy) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the plain account's side needs root to become it";
    }
    if (!KeepsUserAttributes(TempTree().Root())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    const std::string path = "dir/doc.txt";
    Put("keep.txt", "always there", kBase);
    std::filesystem::create_directories(SourcePath("dir"));
    Put(path, "A", kBase);
    ASSERT_EQ(::chmod(SourcePath(path).c_str(), 0444), 0);
    GiveTreeToNobody(trees_.source.Root());
    GiveTreeToNobody(trees_.archive.Root());
    const TempTree away;
    GiveToNobody(away.Root());
    const std::vector<int64_t> runs = FourRuns();
    const auto runAsNobody = [this](int64_t runTime) {
        return RunInChild(true, [&]() -> std::string { return Execute(runTime) ? "ran" : "failed"; });
    };
    ASSERT_EQ(runAsNobody(runs[0]), "ran");
    struct stat first {};
    ASSERT_EQ(::stat(trees_.archive.Path(VersionNames(path).front()).c_str(), &first), 0);
    std::filesystem::rename(SourcePath("dir"), away.Path("dir"));
    ASSERT_EQ(runAsNobody(runs[1]), "ran");
    std::filesystem::rename(away.Path("dir"), SourcePath("dir"));
    ASSERT_EQ(runAsNobody(runs[2]), "ran");

    const std::vector<std::string> names = VersionNames(path);
    ASSERT_EQ(names.size(), 1u);
    struct stat last {};
    ASSERT_EQ(::stat(trees_.archive.Path(names.front()).c_str(), &last), 0);
    EXPECT_EQ(last.st_ino, first.st_ino) << "the return was copied";
    EXPECT_EQ(last.st_mode & 07777, first.st_mode & 07777);
    EXPECT_EQ(RunInChild(true,
                         [&]() -> std::string {
                             return RestoredAt(runs[0], path) + "|" + RestoredAt(runs[1], path) + "|" +
                                    RestoredAt(runs[2], path);
                         }),
              std::string("A|") + kAbsent + "|A");
}

// A run killed after the file of a content back after a gap took the gap in its record, before
// the file was renamed: the dates give what they gave before that run, and the next run leaves
// the archive as a twin that was never killed has it.
TEST(GapKill, AKillBetweenTheGapsRecordAndTheRenameIsMadeGoodByTheNextRun) {
    if (!KeepsUserAttributes(TempTree().Root())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    const std::string path = "dir/doc.txt";
    const std::vector<int64_t> runs = FourRuns();
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        ArchiveHistory twin(zipped, true);
        ArchiveHistory killed(zipped, true);
        const TempTree away;
        for (ArchiveHistory* history : {&twin, &killed}) {
            history->Put("keep.txt", "always there", kBase);
            std::filesystem::create_directories(history->SourcePath("dir"));
            history->Put(path, "A", kBase);
            ASSERT_TRUE(history->Execute(runs[0]));
            std::filesystem::rename(history->SourcePath("dir"), away.Path("dir"));
            ASSERT_TRUE(history->Execute(runs[1]));
            std::filesystem::rename(away.Path("dir"), history->SourcePath("dir"));
        }
        ASSERT_TRUE(twin.Execute(runs[2]));
        ASSERT_TRUE(EndsBySignal(SIGKILL, [&]() {
            ArchiveGapRecordedHook = [](const std::string&) { ::kill(::getpid(), SIGKILL); };
            killed.Execute(runs[2]);
        })) << "the run went on past the record";
        EXPECT_EQ(killed.RestoredAt(runs[0], path), "A");
        EXPECT_EQ(killed.RestoredAt(runs[1], path), kAbsent);

        ASSERT_TRUE(twin.Execute(runs[3]));
        ASSERT_TRUE(killed.Execute(runs[3]));
        ExpectLikeTheTwin(killed, twin, runs, path);
        EXPECT_EQ(killed.VersionNames(path).size(), 1u);
        EXPECT_EQ(killed.RestoredAt(runs[1], path), kAbsent);
        EXPECT_EQ(killed.RestoredAt(runs[3], path), "A");
    }
}

// A run cancelled part way: as of its date, and of every date offered, a file it did not reach
// restores as the last run that read it found it, before the next complete run and after it; a
// content made before the cancelled run that the next run found then stands for its date, and
// one made after it does not.
TEST_P(History, AsOfACancelledRunEveryFileRestores) {
    const ScopedThreads oneThread("1");
    const std::vector<std::string> paths = {"a.txt", "b.txt", "c.txt", "d.txt"};
    for (const std::string& path : paths) {
        Put(path, path + " one", kBase);
    }
    const FWTime first = kBase + kMinute;
    ASSERT_TRUE(Execute(first));
    // a is reached and b is not, both changed before the cancel; c stays; d changes after it.
    Put("a.txt", "a.txt two", kBase + 2 * kMinute);
    Put("b.txt", "b.txt two", kBase + 2 * kMinute);
    const FWTime cancelled = kBase + 3 * kMinute;
    CancelAtFile cancel("b.txt");
    EXPECT_FALSE(Execute(cancelled, &cancel));
    EXPECT_TRUE(cancel.errors.empty());
    Put("d.txt", "d.txt two", kBase + 4 * kMinute);

    const auto expectEveryDateGivesEveryFile = [&]() {
        for (const int64_t date : OfferedDates()) {
            SCOPED_TRACE("date " + std::to_string(date - kBase));
            for (const std::string& content : RestoredAt(date, paths)) {
                EXPECT_NE(content, kAbsent);
            }
        }
    };
    {
        SCOPED_TRACE("before the next run");
        EXPECT_EQ(NewestDate(), cancelled);
        EXPECT_EQ(RestoredAt(cancelled, paths),
                  (std::vector<std::string>{"a.txt two", "b.txt one", "c.txt one", "d.txt one"}));
        expectEveryDateGivesEveryFile();
    }
    const FWTime last = kBase + 5 * kMinute;
    ASSERT_TRUE(Execute(last));
    {
        SCOPED_TRACE("after the next run");
        EXPECT_EQ(RestoredAt(first, paths),
                  (std::vector<std::string>{"a.txt one", "b.txt one", "c.txt one", "d.txt one"}));
        EXPECT_EQ(RestoredAt(cancelled, paths),
                  (std::vector<std::string>{"a.txt two", "b.txt two", "c.txt one", "d.txt one"}));
        EXPECT_EQ(RestoredAt(last, paths),
                  (std::vector<std::string>{"a.txt two", "b.txt two", "c.txt one", "d.txt two"}));
        expectEveryDateGivesEveryFile();
    }
}

// A run that left a locked file unread, skipped (the run a success) or refused (a failure): as
// of its date the file restores as the run before found it, and after the next run, which found
// the content changed before the locked run, with that content.
TEST_P(History, AsOfARunThatLeftALockedFileUnreadTheFileRestores) {
    for (const bool skipLocked : {true, false}) {
        SCOPED_TRACE(skipLocked ? "skipped" : "refused");
        StartAgain();
        trees_.profile.SetSkipLocked(skipLocked);
        Put("keep.txt", "always there", kBase);
        Put(kDoc, "one", kBase);
        const FWTime first = kBase + kMinute;
        ASSERT_TRUE(Execute(first));
        Put(kDoc, "two", kBase + 2 * kMinute);
        Put("keep.txt", "always there, changed", kBase + 2 * kMinute);
        const FWTime locked = kBase + 3 * kMinute;
        {
            const LockHolder holder(SourcePath(kDoc));
            ASSERT_TRUE(holder.Locked());
            EXPECT_EQ(Execute(locked), skipLocked);
        }
        EXPECT_EQ(NewestDate(), locked);
        EXPECT_EQ(RestoredAt(locked), "one");
        const FWTime last = kBase + 4 * kMinute;
        ASSERT_TRUE(Execute(last));
        ExpectEachRunRestores({"one", "two", "two"});
        EXPECT_EQ(RestoredAt(locked, "keep.txt"), "always there, changed");
    }
}

// Versions To Keep 2: A, then BB; a run killed (SIGKILL) after it moved another file's version on
// and before it reached the file; then the file's mode set again as it was, and a run. The copy
// that run makes again of BB counts as BB, so A stays: every date restores what it restores in a
// twin archive that was never killed, plain and zipped.
TEST(KilledRunHistory, AKilledRunCostsNoContentUnderACountLimit) {
    const ScopedThreads oneThread("1");
    constexpr FWTime kHour = 3600;
    const std::vector<std::string> paths = {"e.txt", "f.txt"};
    const FWTime runs[] = {kBase + kHour, kBase + 2 * kHour, kBase + 3 * kHour, kBase + 4 * kHour};
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        ArchiveHistory killed(zipped, true, 2);
        ArchiveHistory twin(zipped, true, 2);
        for (ArchiveHistory* history : {&killed, &twin}) {
            history->Put("e.txt", "other", kBase);
            history->Put("f.txt", "A", kBase);
            ASSERT_TRUE(history->Execute(runs[0]));
            history->Put("f.txt", "BB", kBase + kHour + kMinute);
            ASSERT_TRUE(history->Execute(runs[1]));
        }
        ASSERT_TRUE(killed.ExecuteKilledAt(runs[2], "f.txt"));
        for (ArchiveHistory* history : {&killed, &twin}) {
            // The mode it has: only its change time moves.
            const std::string path = history->SourcePath("f.txt");
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            ASSERT_EQ(::chmod(path.c_str(), status.st_mode & 07777), 0);
            ASSERT_TRUE(history->Execute(runs[3]));
        }
        EXPECT_EQ(killed.RestoredAt(runs[0], "f.txt"), "A");
        EXPECT_EQ(killed.VersionFiles("f.txt"), twin.VersionFiles("f.txt"));
        for (const FWTime run : runs) {
            SCOPED_TRACE("run at " + std::to_string(run - kBase));
            EXPECT_EQ(killed.RestoredAt(run, paths), twin.RestoredAt(run, paths));
        }
    }
}

// Random histories of one name on a set clock, a run a day: new content, a content put back
// with its own time stamp, the file deleted and made again, a folder of its name (its file new
// or dated before the run before), a date years ahead of the clock, a fix written within its
// run's two-second slot, a new content dated between two earlier ones; plain and zipped, the
// check on and off, no limit, a count limit of 1 to 3, an age limit, and the smart thinning at a
// run weeks later. As of every run's date and every date the wizard offers the restore gives
// nothing or a content the file held then (what the runs at or next to that date found), never
// another one, but where the archive cannot tell: the content the thinning gives the dates of a
// dropped version whose content it no longer keeps and, only where the archive's file system keeps
// no user attributes (each version's record of the run before the one that found it), a content
// that came with a time stamp that does not tell when it came, after runs that did not find the
// name or as the oldest version a limit kept. Without a limit every run's date gives the name. The restore of
// the whole archive gives what the last run that found the name found. Without a limit the check refuses
// exactly a content that no version holds and that is older than the newest version not dated ahead. Each
// history draws from its own seed, and each block of histories is a case of its own.
// The histories after those (no limit or a count limit of 1 to 3, no thinning) date every
// content to the nanosecond and add: a rewrite under the file's time stamp (of another size, of
// the same size), the newest versions restored into place with their time stamps, the name moved
// away for one run and back, and a run cancelled before it reaches the name (a content made
// before it or not). Where the versions keep their records, every date of a run that ended well
// gives exactly what that run found, under a count limit for each run since the oldest version
// the limit keeps (a content the runs found in a row, runs without the name between them or
// not, is one version; a content back after another is one more), and the date of a cancelled run
// gives what the last run that read the name found or what the name held then; a content that
// comes back unchanged (restored into place, back after the run without it) leaves no version
// file more, and a plain restore into place gives each file its time to the nanosecond.
class VersionModel : public ::testing::TestWithParam<int> {
public:
    static constexpr int kPlainHistories = 40;
    static constexpr int kHistories = 120;  // the last 80 thinned
    static constexpr int kChangedHistories = 80;
    static constexpr int kHistoriesPerCase = 10;
};

TEST_P(VersionModel, EveryRunsDateRestoresWhatThatRunFound) {
    constexpr int kRuns = 7;
    constexpr FWTime kDay = 86400;
    constexpr FWTime kHour = 3600;
    constexpr FWTime kThinnedAfter = 40 * kDay;
    constexpr unsigned kSeed = 20231114;
    const std::string page = std::string(kDoc) + "/page";
    const std::vector<std::string> paths = {kDoc, page};
    // Before the name in path order: a run cancelled as it copies this file never reaches the name.
    const std::string companion = "aaa.txt";
    // What a run found at the name: a file's content, or the content of the folder's file.
    struct Found {
        bool folder = false;
        std::string content = kAbsent;
        FWTime modified = 0;
        long nanoseconds = 0;
        std::vector<std::string> Restored() const {
            if (content == kAbsent) {
                return {kAbsent, kAbsent};
            }
            return folder ? std::vector<std::string>{kAbsent, content}
                          : std::vector<std::string>{content, kAbsent};
        }
    };
    // What the archive holds of one path, for the check: the time stamps of its versions, and
    // that of the newest one not dated ahead (-1 for none).
    struct Held {
        std::set<FWTime> timeStamps;
        FWTime newestDated = -1;
    };
    const auto timeStampOf = [](FWTime modified) { return ArchiveFile::SourceTimeStamp(modified); };
    // One thread per pass: a tree of one name gains nothing from more, and the passes start
    // thousands of them here.
    const ScopedThreads threads("1");
    const bool recorded = KeepsUserAttributes(TempTree().Root());
    int failed = 0;
    std::string first;
    for (int h = GetParam() * kHistoriesPerCase; h < (GetParam() + 1) * kHistoriesPerCase; ++h) {
        std::seed_seq seeds{kSeed, static_cast<unsigned>(h)};
        std::mt19937 random(seeds);
        const bool zipped = h % 2 == 1;
        const bool strict = h / 2 % 2 == 1;
        const bool changed = h >= kHistories;
        const bool smart = h >= kPlainHistories && !changed;
        // 0: none, 1 to 3: versions to keep, 4: an age of two days
        const int limit = changed ? (h - kHistories) / 4 % 4 : smart ? 0 : h / 4 % 5;
        ArchiveHistory history(zipped, strict, limit >= 1 && limit <= 3 ? limit : 0, limit == 4 ? 2 : 0);
        Found now;
        std::vector<Found> made;                  // every file content made so far
        std::vector<std::optional<Found>> found;  // per run; none where the run failed
        std::vector<Found> source;                // per run, what the source held
        std::vector<FWTime> runTimes;
        Held held[2];
        std::string story;
        const auto fail = [&](const std::string& what) {
            std::cout << "FAIL h" << h << " limit " << limit << " zipped " << zipped << " changes" << story
                      << ": " << what << "\n";
            if (failed++ == 0) {
                first = "history " + std::to_string(h) + " (zipped " + std::to_string(zipped) + ", check " +
                        std::to_string(strict) + ", limit " + std::to_string(limit) + ", smart " +
                        std::to_string(smart) + ", changes" + story + "): " + what;
            }
        };
        std::vector<bool> cancelled;         // per run
        std::optional<Found> away;           // moved away for a run, back for the next
        std::optional<size_t> awayVersions;  // the version files of its path as it went
        const TempTree aside;
        const int runs = smart ? kRuns + 1 : kRuns;
        for (int run = 0; run < runs; ++run) {
            const bool thinning = run == kRuns;
            const FWTime runTime = thinning ? kBase + kThinnedAfter : kBase + run * kDay;
            int change = run == 0 ? 1 : thinning ? 0 : static_cast<int>(random() % (changed ? 14 : 9));
            const std::string content = "content " + std::to_string(h) + "." + std::to_string(run);
            const long nanoseconds = changed ? static_cast<long>(random() % 999999999) + 1 : 0;
            const std::string path = now.folder ? page : kDoc;
            const bool foundNow =
                !found.empty() && found.back() && found.back()->Restored() == now.Restored();
            bool written = false;  // the source already holds next
            bool cancel = false;
            // Where a content comes back unchanged: the version files of its path before.
            std::optional<size_t> versionsBefore;
            std::string versionsPath = path;
            if (changed && run == 0) {
                history.Put(companion, "companion", runTime - kDay);
            }
            if (away) {
                change = 14;
            }
            Found next = now;
            switch (change) {
                case 1:  // new content
                    next = Found{false, content, runTime - kHour, nanoseconds};
                    break;
                case 2:  // a content put back with its own time stamp
                    if (!made.empty()) {
                        next = made[random() % made.size()];
                    }
                    break;
                case 3:  // deleted
                    next = Found();
                    break;
                case 4:  // a folder whose file is new, or dated before the run before
                    next = Found{true, content, runTime - (random() % 2 == 0 ? kHour : kDay + 2 * kHour),
                                 nanoseconds};
                    break;
                case 5:  // dated years ahead of the clock
                    next = Found{false, content, runTime + 1000 * kDay, nanoseconds};
                    break;
                case 6:  // written within the run's two-second slot
                    next = Found{false, content, runTime + 1, nanoseconds};
                    break;
                case 7:  // new, dated just after a content made before (each at its own time)
                    if (!made.empty()) {
                        next = Found{false, content,
                                     made[random() % made.size()].modified + kHour / 2 + run * 2 * kMinute,
                                     nanoseconds};
                    }
                    break;
                case 9:   // rewritten in place under its time stamp: another size
                case 10:  // the same size
                    if (!now.folder && now.content != kAbsent) {
                        next.content = content + " longer";
                        if (change == 10) {
                            const std::string tag = "~" + std::to_string(run);
                            next.content = now.content;
                            next.content.replace(next.content.size() - tag.size(), tag.size(), tag);
                        }
                        history.Rewrite(kDoc, next.content);
                        made.push_back(next);
                        written = true;
                    }
                    break;
                case 11:  // the newest versions restored into place with their time stamps
                    if (foundNow && now.content != kAbsent) {
                        versionsBefore = history.VersionFiles(path);
                        const timespec before = history.Modified(path);
                        EXPECT_TRUE(history.RestoreIntoSource());
                        const timespec after = history.Modified(path);
                        const std::string restored = history.ReadSource(path);
                        if (restored != now.content) {
                            fail("restored into place as " + restored);
                        }
                        if (!zipped && (after.tv_sec != before.tv_sec || after.tv_nsec != before.tv_nsec)) {
                            fail("restored into place dated " + std::to_string(after.tv_sec - kBase) + "." +
                                 std::to_string(after.tv_nsec) + ", not " +
                                 std::to_string(before.tv_sec - kBase) + "." +
                                 std::to_string(before.tv_nsec));
                        }
                        next.content = restored;
                        next.modified = after.tv_sec;
                        next.nanoseconds = after.tv_nsec;
                        written = true;
                    }
                    break;
                case 12:  // moved away for one run
                    if (now.content != kAbsent) {
                        awayVersions =
                            foundNow ? std::optional<size_t>(history.VersionFiles(path)) : std::nullopt;
                        ASSERT_EQ(::rename(history.SourcePath(kDoc).c_str(), aside.Path("doc").c_str()), 0);
                        away = now;
                        next = Found();
                        written = true;
                    }
                    break;
                case 13:  // a run cancelled before it reaches the name, which changed before it or not
                    cancel = true;
                    history.Put(companion, content, runTime - kHour);
                    if (random() % 2 == 0) {
                        next = Found{false, content, runTime - kHour, nanoseconds};
                    }
                    break;
                case 14:  // back after the run without it
                    ASSERT_EQ(::rename(aside.Path("doc").c_str(), history.SourcePath(kDoc).c_str()), 0);
                    next = *away;
                    away.reset();
                    versionsBefore = awayVersions;
                    versionsPath = next.folder ? page : kDoc;
                    written = true;
                    break;
                default:  // unchanged
                    break;
            }
            if (!written && (next.content != now.content || next.folder != now.folder)) {
                std::filesystem::remove_all(history.SourcePath(kDoc));
                if (next.content != kAbsent) {
                    if (next.folder) {
                        std::filesystem::create_directories(history.SourcePath(kDoc));
                    }
                    history.Put(next.folder ? page : kDoc, next.content, next.modified, next.nanoseconds);
                }
                if (!next.folder && next.content != kAbsent) {
                    made.push_back(next);
                }
            }
            now = next;
            story += " " + std::to_string(change);
            if (thinning) {
                history.ThinByAge();
            }
            CancelAtFile cancelAt(companion);
            const bool ok = history.Execute(runTime, cancel ? &cancelAt : nullptr);
            runTimes.push_back(runTime);
            found.push_back(ok ? std::optional<Found>(now) : std::nullopt);
            source.push_back(now);
            cancelled.push_back(cancel && !ok);
            // A return of a content the archive holds, as the source held it before: a rename and
            // a record, not a copy that stays.
            if (ok && versionsBefore && history.VersionFiles(versionsPath) > *versionsBefore) {
                fail("run " + std::to_string(run + 1) + " left " +
                     std::to_string(history.VersionFiles(versionsPath)) + " version files of " +
                     versionsPath + " where " + std::to_string(*versionsBefore) + " were");
            }
            if (now.content != kAbsent && !cancelled.back()) {
                Held& path = held[now.folder ? 1 : 0];
                const FWTime timeStamp = timeStampOf(now.modified);
                const bool refused = path.timeStamps.count(timeStamp) == 0 && path.newestDated > timeStamp;
                if (strict && limit == 0 && ok == refused && failed++ == 0) {
                    first = "history " + std::to_string(h) + " (changes" + story + "): the check " +
                            (ok ? "accepted" : "refused") + " run " + std::to_string(run + 1);
                }
                if (ok) {
                    path.timeStamps.insert(timeStamp);
                    path.newestDated = timeStamp <= runTime ? timeStamp : path.newestDated;
                }
            }
        }
        // What the wizard restores as of each date, made once: the runs are over.
        std::map<int64_t, std::vector<std::string>> restores;
        const auto restoredAt = [&](int64_t date) -> const std::vector<std::string>& {
            auto at = restores.find(date);
            if (at == restores.end()) {
                at = restores.emplace(date, history.RestoredAt(date, paths)).first;
            }
            return at->second;
        };
        // The whole archive: what the last run that found anything at the name found.
        std::vector<std::string> whole = Found().Restored();
        for (const std::optional<Found>& atRun : found) {
            whole = atRun && atRun->content != kAbsent ? atRun->Restored() : whole;
        }
        // The thinning may give the newest version of a file no longer in the source to one kept
        // before it.
        const std::vector<std::string> restoredWhole = history.RestoredWhole(paths);
        const bool thinnedWhole =
            smart && std::any_of(found.begin(), found.end(), [&](const auto& atRun) {
                return atRun && atRun->content != kAbsent && atRun->Restored() == restoredWhole;
            });
        if (restoredWhole != whole && !thinnedWhole && (limit == 0 || restoredWhole != Found().Restored())) {
            fail("the whole archive restores " + restoredWhole[0] + " | " + restoredWhole[1]);
            continue;
        }
        // The contents the wizard's dates reach: those the archive keeps.
        std::set<std::string> offered;
        const std::set<int64_t> offeredDates = history.OfferedDates();
        for (const int64_t date : offeredDates) {
            const std::vector<std::string> restored = restoredAt(date);
            offered.insert(restored.begin(), restored.end());
        }
        // What the file held at the path (0: the file, 1: the folder's file) about the date: the
        // source changes between two runs, so what the runs at or next to it found.
        const auto heldAbout = [&](int64_t date, size_t path) {
            std::set<std::string> contents;
            int last = -1;
            for (int run = 0; run < runs && runTimes[run] <= date; ++run) {
                last = run;
            }
            if (last >= 0) {
                contents.insert(source[last].Restored()[path]);
            }
            // After a run that did not end well, what the last run that read the name found.
            for (int run = last; run >= 0 && !found[run]; --run) {
                contents.insert(run > 0 && found[run - 1] ? found[run - 1]->Restored()[path] : kAbsent);
            }
            // The next run's content unless it was made after the date, on a clock it tells; past
            // runs cancelled before they reached the name, which tell the archive nothing of it.
            bool open = last < 0 || runTimes[last] != date || cancelled[last];
            for (int next = last + 1; next < runs && open; ++next) {
                const FWTime made = timeStampOf(source[next].modified);
                if (made <= date || made > runTimes[next]) {
                    contents.insert(source[next].Restored()[path]);
                }
                open = cancelled[next];
            }
            return contents;
        };
        // Without the versions' records the names tell neither the runs that did not find a file
        // nor what a limit dropped before the oldest version kept; the thinning gives a dropped
        // version's dates to the one kept before it. Whether one of these gives the content at
        // the path as of the date.
        const auto unrecorded = [&](int64_t date, size_t path, const std::string& content) {
            int next = 0;
            while (next < runs &&
                   (runTimes[next] < date || !found[next] || found[next]->Restored()[path] == kAbsent)) {
                ++next;
            }
            // Came with a time stamp that does not tell when it came: at or before the date, or
            // ahead of the run that found it.
            const auto undated = [&](int run) {
                const FWTime made = found[run] ? timeStampOf(found[run]->modified) : 0;
                return found[run] && found[run]->Restored()[path] == content &&
                       (made <= date || made > runTimes[run]);
            };
            // After runs that did not find the file, the content the next run found.
            if (!recorded && next < runs && undated(next)) {
                return true;
            }
            // The oldest version kept, a copy that came later: no earlier date gives another.
            if (!recorded && limit != 0) {
                bool later = false;
                for (int run = 0; run < runs; ++run) {
                    later = later || (runTimes[run] >= date && undated(run));
                }
                bool oldest = true;
                for (const auto& [earlier, restored] : restores) {
                    oldest =
                        oldest && (earlier >= date || restored[path] == kAbsent || restored[path] == content);
                }
                if (later && oldest) {
                    return true;
                }
            }
            // The thinning: a content an earlier run found, where what the file held then is not
            // kept.
            if (smart) {
                bool before = false;
                for (int run = 0; run < runs && runTimes[run] < date; ++run) {
                    before = before || (found[run] && found[run]->Restored()[path] == content);
                }
                const std::set<std::string> held = heldAbout(date, path);
                return before && std::none_of(held.begin(), held.end(), [&](const std::string& then) {
                           return then != kAbsent && offered.count(then) > 0;
                       });
            }
            return false;
        };
        // As of every run's date and every date offered, never a content the file did not hold
        // then, but for what the names cannot tell.
        std::set<int64_t> dates = offeredDates;
        for (int run = 0; run < runs; ++run) {
            // The age limit's dates begin after the last run less its days.
            if (found[run] && !(limit == 4 && run <= kRuns - 1 - 2)) {
                dates.insert(runTimes[run]);
            }
        }
        for (const int64_t date : dates) {
            restoredAt(date);
        }
        for (const int64_t date : dates) {
            const std::vector<std::string> restored = restoredAt(date);
            bool excused = false;
            bool right = true;
            for (size_t i = 0; i < paths.size(); ++i) {
                if (restored[i] == kAbsent || heldAbout(date, i).count(restored[i]) > 0) {
                    continue;
                }
                const bool unknown = unrecorded(date, i, restored[i]);
                excused = excused || unknown;
                right = right && unknown;
            }
            const auto run = std::find(runTimes.begin(), runTimes.end(), date);
            const bool runDate = run != runTimes.end() && found[run - runTimes.begin()];
            const std::vector<std::string> expected =
                runDate ? found[run - runTimes.begin()]->Restored() : std::vector<std::string>();
            // A name left out of a run's date only where a limit dropped its version, or where
            // a content the names cannot place stands in its place.
            const bool leftOut = runDate && restored != expected && !excused && limit == 0;
            if (!right || leftOut) {
                fail("as of " + std::to_string(date - kBase) + " restores " + restored[0] + " | " +
                     restored[1] +
                     (runDate ? ", found " + expected[0] + " | " + expected[1] : std::string(", offered")));
            }
        }

        // Where the versions keep their records: each date of a run that ended well gives exactly
        // what that run found (under a count limit, each run since the oldest version the limit
        // keeps), and the date of a cancelled run what the last run that read the name found or
        // what the name held then.
        for (size_t i = 0; i < paths.size() && changed && recorded; ++i) {
            // A version a content the runs found in a row, runs without it between them or not.
            int window = 0;
            int versions = 0;
            std::string newer = kAbsent;
            for (int run = runs - 1; run >= 0 && limit > 0 && versions <= limit; --run) {
                const std::string content = found[run] ? found[run]->Restored()[i] : kAbsent;
                if (content != kAbsent && content != newer) {
                    newer = content;
                    window = ++versions > limit ? run + 1 : window;
                }
            }
            std::string lastRead = kAbsent;
            for (int run = 0; run < runs; ++run) {
                const std::string restored = restoredAt(runTimes[run])[i];
                const std::string atRun =
                    "as of run " + std::to_string(run + 1) + " " + paths[i] + " restores " + restored;
                if (found[run]) {
                    lastRead = found[run]->Restored()[i];
                    if (run >= window && restored != lastRead) {
                        fail(atRun + ", found " + lastRead);
                    }
                } else if (cancelled[run] && limit == 0 && heldAbout(runTimes[run], i).count(restored) == 0) {
                    fail(atRun + " (cancelled), last read " + lastRead + ", held " +
                         source[run].Restored()[i]);
                }
            }
        }

        // Each content that a run's date restores, a date the wizard offers restores too.
        for (int run = 0; run < kRuns; ++run) {
            const std::vector<std::string> restored = restoredAt(kBase + run * kDay);
            for (size_t i = 0; i < paths.size() && found[run]; ++i) {
                const std::string content = found[run]->Restored()[i];
                if (restored[i] == content && content != kAbsent && offered.count(content) == 0) {
                    fail("no date offered restores " + content + ", which run " + std::to_string(run + 1) +
                         " found");
                }
            }
        }
    }
    EXPECT_EQ(failed, 0) << "first: " << first;
}

INSTANTIATE_TEST_SUITE_P(Histories, VersionModel,
                         ::testing::Range(0, (VersionModel::kHistories + VersionModel::kChangedHistories) /
                                                 VersionModel::kHistoriesPerCase),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const int from = info.param * VersionModel::kHistoriesPerCase;
                             return std::to_string(from) + "to" +
                                    std::to_string(from + VersionModel::kHistoriesPerCase - 1);
                         });

INSTANTIATE_TEST_SUITE_P(Cases, History, ::testing::ValuesIn(HistoryCases),
                         [](const ::testing::TestParamInfo<HistoryCase>& info) { return info.param.name; });

}  // namespace
