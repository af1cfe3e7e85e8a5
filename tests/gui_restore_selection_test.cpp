// The restore wizard's decisions without a window: the snapshot dates an archive offers, the
// version a tick selects at a snapshot (also in the hour that daylight saving repeats), the keys
// of the tree's items, the files by directory with the version chosen for each, the file list
// reduced to the choice, and the restore of a choice where names switched between file and folder.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveReflection.h"
#include "ArchiveRestoreChoice.h"
#include "ArchiveRule.h"
#include "FWStringConverter.h"
#include "FWTestTimeZone.h"
#include "FWTime.h"
#include "VelsumRestoreFiles.h"
#include "VelsumRestoreSelection.h"
#include "archive_run_fixture.h"
#include "name_switch_history.h"
#include "restore_test_files.h"

namespace {

constexpr int64_t kDay = 86400;
// 2023-11-14 22:13:20 UTC.
constexpr int64_t kBase = 1700000000;

using Span = RestoreSpan;

std::unique_ptr<ArchiveFile> MakeFile(const std::string& path, const std::vector<Span>& spans) {
    return MakeArchiveFile(path, spans);
}

const ArchiveFileVersion* VersionOf(const ArchiveFile& file, size_t index) {
    auto version = file.GetFileVersions().begin();
    for (size_t step = 0; step < index; ++step) {
        ++version;
    }
    return *version;
}

// The registration raises when made twice.
void RegisterClassesOnce() {
    static const bool registered = (ArchiveRegisterClasses(), true);
    (void)registered;
}

struct DatesCase {
    const char* name;
    FWInteger purgeDays;
    FWDateTime lastRun;
    std::vector<std::vector<Span>> files;
    std::set<int64_t> expected;
};

TEST(RestoreSnapshotDates, ReachEveryVersionAfterThePurgeLimitUpToTheLastRun) {
    const int64_t lastRun = kBase + 100 * kDay;
    const int64_t limit = lastRun - 30 * kDay;
    const DatesCase cases[] = {
        {"an archive without files offers nothing", FWInteger(), FWDateTime(lastRun), {}, {}},
        {"without PurgeDays every time stamp and the last ValidThru, the greatest the last run itself",
         FWInteger(),
         FWDateTime(lastRun),
         {{{kBase, kBase + kDay}, {kBase + kDay, kBase + 3 * kDay}}, {{kBase + 2 * kDay, kBase + 3 * kDay}}},
         {kBase, kBase + kDay, kBase + 2 * kDay, kBase + 3 * kDay}},
        {"a version's ValidThru where it restores that version: the last run that found a file "
         "deleted and made again",
         FWInteger(),
         FWDateTime(),
         {{{kBase, kBase + 5 * kDay}, {kBase + 6 * kDay, kBase + 7 * kDay}}},
         {kBase, kBase + 5 * kDay, kBase + 6 * kDay, kBase + 7 * kDay}},
        {"at the purge limit: the limit itself, nothing at or before it",
         FWInteger(30),
         FWDateTime(lastRun),
         {{{limit - kDay, limit}, {limit, lastRun}},
          {{limit - 2 * kDay, limit + kDay}},
          {{limit + 1, lastRun}}},
         {limit, limit + 1, limit + kDay, lastRun}},
        {"a last ValidThru at the limit is left out",
         FWInteger(30),
         FWDateTime(lastRun),
         {{{limit - 3 * kDay, limit}}},
         {limit}},
        {"a file deleted before the last run adds the last run that found it",
         FWInteger(),
         FWDateTime(lastRun),
         {{{kBase, lastRun}}, {{kBase + kDay, kBase + 2 * kDay}}},
         {kBase, kBase + kDay, kBase + 2 * kDay, lastRun}},
        {"files written in the last run's two-second slot: their time stamp is the run's",
         FWInteger(),
         FWDateTime(lastRun),
         {{{kBase, lastRun}}, {{lastRun, lastRun}}},
         {kBase, lastRun}},
        {"without the time of the last run there is no limit",
         FWInteger(30),
         FWDateTime(),
         {{{kBase, kBase + kDay}}},
         {kBase, kBase + kDay}},
        {"no date after the last run: a time stamp later than the run (a file written while the run "
         "went on, or dated ahead of the clock) is held by the run's date",
         FWInteger(),
         FWDateTime(),
         {{{kBase + 9 * kDay, kBase + 2 * kDay}},
          {{kBase, kBase + 2 * kDay}},
          {{kBase + 2 * kDay + 4, kBase + 2 * kDay}}},
         {kBase, kBase + 2 * kDay}},
        {"a version dated ahead whose span ends where the next one was made: the last second before",
         FWInteger(),
         FWDateTime(),
         {{{kBase, kBase + kDay},
           {kBase + 3000 * kDay, kBase + 3 * kDay},
           {kBase + 3 * kDay, kBase + 4 * kDay}}},
         {kBase, kBase + kDay, kBase + 3 * kDay - 1, kBase + 3 * kDay, kBase + 4 * kDay}},
    };
    for (const DatesCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveRule rule;
        rule.SetPurgeDays(c.purgeDays);
        rule.SetTimeStamp(c.lastRun);
        int index = 0;
        for (const auto& spans : c.files) {
            rule.GetTargetFiles().push_back(MakeFile("f" + std::to_string(index++), spans));
        }
        EXPECT_EQ(ArchiveRestoreDates(rule), c.expected);
    }
}

TEST(RestorePurgeLimit, IsTheLastRunLessThePurgeDays) {
    const struct {
        FWInteger days;
        FWDateTime lastRun;
        int64_t expected;
    } cases[] = {
        {FWInteger(30), FWDateTime(kBase), kBase - 30 * kDay},
        // 64-bit arithmetic: a large day count does not wrap.
        {FWInteger(100000), FWDateTime(kBase), kBase - 100000 * kDay},
        {FWInteger(), FWDateTime(kBase), 0},
        {FWInteger(30), FWDateTime(), 0},
    };
    for (const auto& c : cases) {
        ArchiveRule rule;
        rule.SetPurgeDays(c.days);
        rule.SetTimeStamp(c.lastRun);
        EXPECT_EQ(ArchiveRestorePurgeLimit(rule), c.expected);
    }
}

TEST(RestoreVersionAt, IsTheVersionWhoseValidityHoldsTheSnapshot) {
    const auto file = MakeFile("a.txt", {{100, 200}, {200, 300}, {300, 400}, {350, 500}});
    // A version without a ValidThru, the oldest, never matches.
    auto undated = std::make_unique<ArchiveFileVersion>();
    undated->SetTimeStamp(150);
    file->AddVersion(std::move(undated));
    const struct {
        int64_t snapshot;
        int expected;  // index in the list, -1 for none
    } cases[] = {
        {VelsumRestoreLatest, 4},
        {99, -1},
        {100, 1},
        {150, 1},
        {199, 1},
        // The run at a ValidThru found the version: both ends hold it, the newer version wins.
        {200, 2},
        {299, 2},
        {300, 3},
        // Two spans hold it: the one that ends first. The other's content came back after it,
        // under an older time stamp than the end of the first.
        {360, 3},
        {499, 4},
        {500, 4},
        {501, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snapshot);
        const ArchiveFileVersion* expected =
            c.expected < 0 ? nullptr : VersionOf(*file, static_cast<size_t>(c.expected));
        EXPECT_EQ(file->GetVersionAt(c.snapshot), expected);
    }
    EXPECT_EQ(ArchiveFile().GetVersionAt(VelsumRestoreLatest), nullptr);

    // Written after the run at 240 began, stamped 260 when the run reached it: dated ahead, it
    // counts for the run that found it and from the version before it on, not after that run.
    const auto during = MakeFile("b.txt", {{100, 200}, {260, 240}});
    const std::pair<int64_t, int> duringCases[] = {{200, 0},  {230, 1},  {240, 1},
                                                   {250, -1}, {260, -1}, {261, -1}};
    for (const auto& [snapshot, index] : duringCases) {
        SCOPED_TRACE(snapshot);
        EXPECT_EQ(during->GetVersionAt(snapshot),
                  index < 0 ? nullptr : VersionOf(*during, static_cast<size_t>(index)));
    }
}

TEST(RestoreSnapshotDates, KeepBothInstantsOfTheRepeatedHourApart) {
    const ScopedTimeZone zone(TestZoneNewYork);
    // 2023-11-05: 01:30 EDT is 05:30 UTC, 01:30 EST is 06:30 UTC.
    const int64_t day = DaysFromCivil(2023, 11, 5) * kDay;
    const int64_t firstHalfPast = day + 5 * 3600 + 1800;
    const int64_t secondHalfPast = day + 6 * 3600 + 1800;
    const auto file =
        MakeFile("a.txt", {{firstHalfPast, secondHalfPast}, {secondHalfPast, secondHalfPast + kDay}});
    ArchiveRule rule;
    rule.GetTargetFiles().push_back(
        MakeFile("a.txt", {{firstHalfPast, secondHalfPast}, {secondHalfPast, secondHalfPast + kDay}}));
    const std::set<int64_t> dates = ArchiveRestoreDates(rule);
    EXPECT_EQ(dates, (std::set<int64_t>{firstHalfPast, secondHalfPast, secondHalfPast + kDay}));

    // Shown in local time the two instants read the same, so their text cannot tell them apart.
    const FWStringConverter& local = FWStringConverter::Local();
    EXPECT_EQ(local.FormatDateTime(firstHalfPast, false), local.FormatDateTime(secondHalfPast, false));
    // The choice tells them apart by the zone's name; other texts stay as the locale writes them.
    const std::vector<std::string> texts = VelsumRestoreSnapshotTexts(dates);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], local.FormatDateTime(secondHalfPast + kDay, false));
    EXPECT_EQ(texts[1], local.FormatDateTime(secondHalfPast, false) + " EST");
    EXPECT_EQ(texts[2], local.FormatDateTime(firstHalfPast, false) + " EDT");
    // Taken as time values, each selects the version of its own instant.
    EXPECT_EQ(file->GetVersionAt(firstHalfPast), VersionOf(*file, 0));
    EXPECT_EQ(file->GetVersionAt(secondHalfPast), VersionOf(*file, 1));
}

TEST(RestoreItemKeys, NameTheDirectoryThatHoldsAPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", ""}, {"sub/deep/b.bin", "sub/deep/"}, {"sub/deep/", "sub/"}, {"sub/", ""},
        {"", ""},      {"sub/e.txt", "sub/"},           {"na\\me:*?.txt", ""},
    };
    for (const auto& [path, directory] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VelsumRestoreDirectoryKey(path), directory);
    }
}

TEST(RestoreItemKeys, OfAVersionNeverEqualsTheKeyOfAFile) {
    const auto file = MakeFile("a.txt", {{kBase, kBase + kDay}});
    const ArchiveFileVersion& version = *file->GetFileVersions().front();
    const std::string suffix = version.GetFileNameSuffix(true);
    ASSERT_EQ(suffix.size(), ArchiveFileVersion::FileNameSuffixLength);
    // A file whose name is the version's file name.
    EXPECT_NE(VelsumRestoreVersionKey("a.txt", version), "a.txt" + suffix);
    EXPECT_EQ(VelsumRestoreVersionKey("a.txt", version), std::string("a.txt") + '\0' + suffix);
}

TEST(RestoreSelectionBelow, IsTrueWhenASelectedFileLiesInTheDirectory) {
    ArchiveFileVersion version;
    const VelsumRestoreSelectionMap selection = {
        {"a.txt", &version}, {"sub.txt", &version}, {"sub/deep/b.bin", &version}, {"sub0/x", &version}};
    const std::pair<const char*, bool> cases[] = {
        {"", true},        {"sub/", true},  {"sub/deep/", true}, {"sub/other/", false},
        {"other/", false}, {"sub0/", true}, {"deep/", false},
    };
    for (const auto& [directory, expected] : cases) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(VelsumRestoreHasSelectionBelow(selection, directory), expected);
    }
    EXPECT_FALSE(VelsumRestoreHasSelectionBelow(VelsumRestoreSelectionMap(), ""));
    EXPECT_FALSE(VelsumRestoreHasSelectionBelow({{"sub.txt", &version}, {"sub0/x", &version}}, "sub/"));
}

TEST(RestoreFilesReduceList, LeavesTheChosenFilesWithTheirChosenVersionOnly) {
    ArchiveRule::FileList files;
    files.push_back(MakeFile("a.txt", {{100, 200}, {200, 300}, {300, 400}}));
    files.push_back(MakeFile("b.txt", {{100, 400}}));
    files.push_back(MakeFile("sub/c.txt", {{100, 200}, {200, 400}}));
    const ArchiveFileVersion* olderOfA = VersionOf(*files.front(), 0);
    const ArchiveFileVersion* newerOfC = VersionOf(*files.back(), 1);
    VelsumRestoreFiles tree;
    tree.Assign(files);
    tree.Choose(0, olderOfA);
    tree.Choose(2, newerOfC);
    tree.ReduceList(files);

    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(std::string(files.front()->GetPath()), "a.txt");
    ASSERT_EQ(files.front()->GetFileVersions().size(), 1u);
    EXPECT_EQ(files.front()->GetFileVersions().front(), olderOfA);
    EXPECT_EQ(std::string(files.back()->GetPath()), "sub/c.txt");
    ASSERT_EQ(files.back()->GetFileVersions().size(), 1u);
    EXPECT_EQ(files.back()->GetFileVersions().front(), newerOfC);

    tree.Assign(files);
    tree.ReduceList(files);
    EXPECT_TRUE(files.empty());
}

// Files of one directory that stand apart in the list, a directory holding only a directory,
// and one file at the top.
ArchiveRule::FileList ScatteredFiles() {
    ArchiveRule::FileList files;
    files.push_back(MakeFile("a/x.txt", {{100, 200}}));
    files.push_back(MakeFile("b/c/y.txt", {{100, 200}, {200, 300}}));
    files.push_back(MakeFile("a/z.txt", {{250, 300}}));
    files.push_back(MakeFile("top.txt", {{100, 300}}));
    return files;
}

TEST(RestoreFiles, GroupsTheFilesByDirectoryWhereverTheyStandInTheList) {
    const ArchiveRule::FileList files = ScatteredFiles();
    VelsumRestoreFiles tree;
    tree.Assign(files);
    const auto& directories = tree.GetDirectories();
    ASSERT_EQ(directories.size(), 4u);
    EXPECT_EQ(tree.FindDirectory(""), 0u);
    EXPECT_EQ(tree.FindDirectory("b"), VelsumRestoreFiles::None);
    EXPECT_EQ(tree.FindDirectory("c/"), VelsumRestoreFiles::None);
    // A directory's entries: its files by their place in the list, its directories by node.
    auto names = [&](const std::string& key) {
        std::vector<std::string> entries;
        for (const VelsumRestoreFiles::Entry& entry : directories.at(tree.FindDirectory(key)).entries) {
            entries.push_back(entry.file != nullptr
                                  ? std::string(entry.file->GetPath()) + "@" + std::to_string(entry.index)
                                  : directories.at(entry.index).key);
        }
        return entries;
    };
    EXPECT_EQ(names(""), (std::vector<std::string>{"a/", "b/", "top.txt@3"}));
    EXPECT_EQ(names("a/"), (std::vector<std::string>{"a/x.txt@0", "a/z.txt@2"}));
    EXPECT_EQ(names("b/"), (std::vector<std::string>{"b/c/"}));
    EXPECT_EQ(names("b/c/"), (std::vector<std::string>{"b/c/y.txt@1"}));
    EXPECT_EQ(directories.at(tree.FindDirectory("b/c/")).parent, tree.FindDirectory("b/"));
    EXPECT_EQ(directories.at(0).parent, VelsumRestoreFiles::None);

    tree.Assign(ArchiveRule::FileList());
    EXPECT_TRUE(tree.GetDirectories().empty());
    EXPECT_EQ(tree.FindDirectory(""), VelsumRestoreFiles::None);
    EXPECT_EQ(tree.GetChosenFiles(), 0u);
    EXPECT_TRUE(tree.GetSelection().empty());
}

TEST(RestoreFiles, CountsTheChosenFilesBelowEachDirectoryThroughEachStep) {
    const ArchiveRule::FileList files = ScatteredFiles();
    VelsumRestoreFiles tree;
    tree.Assign(files);
    auto version = [&](size_t file, size_t index) {
        auto it = files.begin();
        std::advance(it, file);
        return VersionOf(**it, index);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::map<std::string, const ArchiveFileVersion*> selection;
        std::set<std::string> tickedDirectories;  // the root included
    };
    const Step steps[] = {
        {"the root at the latest versions",
         [&] { tree.ChooseBelow(0, true, VelsumRestoreLatest); },
         {{"a/x.txt", version(0, 0)},
          {"b/c/y.txt", version(1, 1)},
          {"a/z.txt", version(2, 0)},
          {"top.txt", version(3, 0)}},
         {"", "a/", "b/", "b/c/"}},
        {"unticking a directory drops its scattered files only",
         [&] { tree.ChooseBelow(tree.FindDirectory("a/"), false, VelsumRestoreLatest); },
         {{"b/c/y.txt", version(1, 1)}, {"top.txt", version(3, 0)}},
         {"", "b/", "b/c/"}},
        {"a directory at a snapshot: a file without a version then is left out",
         [&] { tree.ChooseBelow(tree.FindDirectory("a/"), true, 150); },
         {{"a/x.txt", version(0, 0)}, {"b/c/y.txt", version(1, 1)}, {"top.txt", version(3, 0)}},
         {"", "a/", "b/", "b/c/"}},
        {"ticking again at another snapshot moves the choice and keeps a file without a version",
         [&] { tree.ChooseBelow(0, true, 250); },
         {{"a/x.txt", version(0, 0)},
          {"b/c/y.txt", version(1, 1)},
          {"a/z.txt", version(2, 0)},
          {"top.txt", version(3, 0)}},
         {"", "a/", "b/", "b/c/"}},
        {"an older version of one file",
         [&] { tree.Choose(1, version(1, 0)); },
         {{"a/x.txt", version(0, 0)},
          {"b/c/y.txt", version(1, 0)},
          {"a/z.txt", version(2, 0)},
          {"top.txt", version(3, 0)}},
         {"", "a/", "b/", "b/c/"}},
        {"the only file of a deep directory unchosen unticks it and the one above",
         [&] { tree.Choose(1, nullptr); },
         {{"a/x.txt", version(0, 0)}, {"a/z.txt", version(2, 0)}, {"top.txt", version(3, 0)}},
         {"", "a/"}},
        {"unchoosing an unchosen file changes nothing",
         [&] { tree.Choose(1, nullptr); },
         {{"a/x.txt", version(0, 0)}, {"a/z.txt", version(2, 0)}, {"top.txt", version(3, 0)}},
         {"", "a/"}},
        {"unticking the root", [&] { tree.ChooseBelow(0, false, VelsumRestoreLatest); }, {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(tree.GetSelection(), step.selection);
        EXPECT_EQ(tree.GetChosenFiles(), step.selection.size());
        std::set<std::string> ticked;
        for (const auto& directory : tree.GetDirectories()) {
            // The count agrees with the selection by paths.
            EXPECT_EQ(tree.HasChoiceBelow(tree.FindDirectory(directory.key)),
                      VelsumRestoreHasSelectionBelow(step.selection, directory.key))
                << directory.key;
            if (tree.HasChoiceBelow(tree.FindDirectory(directory.key))) {
                ticked.insert(directory.key);
            }
        }
        EXPECT_EQ(ticked, step.tickedDirectories);
        EXPECT_EQ(tree.GetChosenDirectories(), static_cast<int>(ticked.size() - ticked.count("")));
    }
}

TEST(RestoreSelectionSummary, ReadsAsTheStatusBarShowsIt) {
    const struct {
        int directories;
        int files;
        const char* expected;
    } cases[] = {
        {0, 0, "No files selected"},        {0, 1, "0 directories, 1 file"},
        {1, 1, "1 directory, 1 file"},      {1, 2, "1 directory, 2 files"},
        {2, 1, "2 directories, 1 file"},    {2, 15, "2 directories, 15 files"},
        {3, 42, "3 directories, 42 files"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VelsumRestoreFormatSelection(c.directories, c.files), c.expected);
    }
}

// Two copies of one time stamp in a real archive, as the archive scan lists them: the wizard
// offers the newer copy's end among the dates, chooses the newer copy at the latest state and at
// the time stamp, and the restore of that choice writes the newer content.
TEST(RestoreOfTwoCopiesOfOneTimeStamp, ChoosesAndWritesTheNewerCopy) {
    // The scan checks the rule against its registered description.
    RegisterClassesOnce();
    TempTree source;
    TempTree archive;
    TempTree out;
    const SameTimeStampCopies copies = WriteSameTimeStampCopies(archive, "f.txt");
    ArchiveRule rule;
    rule.SetName("Docs");
    rule.SetSourceDirectory(source.Root());
    rule.SetTargetDirectory(archive.Root());
    rule.SetTargetTimeType(FWFileTimeType::GMT);
    rule.ScanArchive(false);
    ASSERT_EQ(rule.GetTargetFiles().size(), 1u);
    const ArchiveFile& file = *rule.GetTargetFiles().front();
    ASSERT_EQ(file.GetFileVersions().size(), 2u);
    const ArchiveFileVersion* newer = nullptr;
    for (const ArchiveFileVersion* version : file.GetFileVersions()) {
        if (version->GetValidThru() == FWDateTime(SameTimeStampCopies::kLaterRun)) {
            newer = version;
        }
    }
    ASSERT_NE(newer, nullptr);

    // The greatest date is the later run, the end of the newer copy's span.
    EXPECT_EQ(ArchiveRestoreDates(rule),
              (std::set<int64_t>{SameTimeStampCopies::kTimeStamp, SameTimeStampCopies::kLaterRun}));
    for (const int64_t snapshot :
         {VelsumRestoreLatest, SameTimeStampCopies::kTimeStamp, SameTimeStampCopies::kLaterRun}) {
        SCOPED_TRACE(snapshot);
        EXPECT_EQ(file.GetVersionAt(snapshot), newer);
    }

    VelsumRestoreFiles tree;
    tree.Assign(rule.GetTargetFiles());
    tree.ChooseBelow(0, true, VelsumRestoreLatest);
    EXPECT_EQ(tree.GetChoice(0), newer);
    tree.ReduceList(rule.GetTargetFiles());
    EXPECT_TRUE(rule.Restore(out.Root(), false, false, true));
    EXPECT_EQ(out.Read("f.txt"), SameTimeStampCopies::kNewerContent);
}

// What the last run of a real archive found: ticking the root at the newest date offered chooses
// every file of the source, each at the version whose span ends with that run, and the restore
// of that choice writes them all.
void ExpectTheNewestDateGivesWhatTheRunFound(const RunTrees& trees, FWTime runTime,
                                             const std::map<std::string, std::string>& source) {
    ArchiveRule rule;
    rule.SetTargetDirectory(trees.archive.Root());
    ASSERT_TRUE(rule.LoadRuleFile());
    rule.ScanArchive(false);
    const std::set<int64_t> dates = ArchiveRestoreDates(rule);
    ASSERT_FALSE(dates.empty());
    EXPECT_EQ(*dates.rbegin(), runTime);

    VelsumRestoreFiles tree;
    tree.Assign(rule.GetTargetFiles());
    tree.ChooseBelow(0, true, *dates.rbegin());
    EXPECT_EQ(tree.GetChosenFiles(), source.size());
    std::map<std::string, int64_t> chosenRuns;
    for (const auto& [path, version] : tree.GetSelection()) {
        chosenRuns[path] = version->GetValidThru().ValueOr(0);
    }
    std::map<std::string, int64_t> expectedRuns;
    for (const auto& [path, content] : source) {
        expectedRuns[path] = runTime;
    }
    EXPECT_EQ(chosenRuns, expectedRuns);

    TempTree out;
    tree.ReduceList(rule.GetTargetFiles());
    EXPECT_TRUE(rule.Restore(out.Root(), false, false, true));
    std::map<std::string, std::string> restored;
    for (const std::string& path : FilesBelow(out.Root())) {
        restored[path] = out.Read(path);
    }
    EXPECT_EQ(restored, source);
}

// Files written an hour before the run, in the run's own two-second slot, and during the run in
// a later slot before the run reached them, as the backup pass of a run at that time finds them.
TEST(RestoreAtTheNewestDate, ChoosesEveryFileTheRunFoundAlsoThoseOfItsOwnSlot) {
    RegisterClassesOnce();
    // Even: the first second of a slot.
    constexpr FWTime kRun = kBase + 2 * kDay;
    const struct {
        const char* name;
        int older;
        int inSlot;
        int during;
    } cases[] = {
        {"three old files and three written in the run's slot", 3, 3, 0},
        {"every file written in the run's slot", 0, 3, 0},
        {"every file older than the run", 3, 0, 0},
        {"files written while the run went on, in a later slot", 2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunTrees trees;
        std::map<std::string, std::string> source;
        const auto write = [&](const std::string& kind, int count, FWTime modified) {
            for (int i = 0; i < count; ++i) {
                const std::string path = kind + std::to_string(i) + ".txt";
                source[path] = path + " as the run found it";
                trees.source.WriteFile(path, source[path]);
                trees.source.SetTimes(path, modified, modified);
            }
        };
        write("old", c.older, kRun - 3600);
        write("slot", c.inSlot, kRun + 1);
        write("during", c.during, kRun + 5);
        ArchiveRule rule;
        ASSERT_TRUE(trees.BackupPass(rule, kRun));
        rule.SaveRuleFile(false);
        ExpectTheNewestDateGivesWhatTheRunFound(trees, kRun, source);
    }
}

// A whole run on the clock, right after three of its six files were written: the run begins in
// the slot of their time stamp. (A slot can pass between the writes and the start: then the
// attempt is made again, at most three times.)
TEST(RestoreAtTheNewestDate, AfterAWholeRunRightAfterItsFilesWereWrittenHoldsThemAll) {
    RegisterClassesOnce();
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        RunTrees trees;
        {
            ArchiveRule settings;
            trees.Configure(settings);
            settings.SaveRuleFile(false);
        }
        std::map<std::string, std::string> source;
        for (const char* path : {"a.txt", "b.txt", "sub/c.txt"}) {
            std::filesystem::create_directories(std::filesystem::path(trees.source.Path(path)).parent_path());
            source[path] = std::string(path) + ", written long before the run";
            trees.source.WriteFile(path, source[path]);
            const FWTime anHourAgo = FWTimeNowMs() / 1000 - 3600;
            trees.source.SetTimes(path, anHourAgo, anHourAgo);
        }
        // Early in a slot, so that the writes and the run's start share it.
        for (int wait = 0; wait < 300 && (FWTimeNowMs() % 2000 < 100 || FWTimeNowMs() % 2000 > 400); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (const char* path : {"d.txt", "e.txt", "sub/f.txt"}) {
            source[path] = std::string(path) + ", written in the run's slot";
            trees.source.WriteFile(path, source[path]);
        }
        FreshRun run(trees);
        ASSERT_TRUE(run.rule.Execute());
        const FWTime runTime = run.rule.GetTimeStamp().GetValue();
        FWFileStat written;
        FWNotification status;
        ASSERT_TRUE(FWFileGetStat(status, trees.source.Path("d.txt"), written, FWFileTimeType::GMT));
        if (ArchiveFile::SourceTimeStamp(written.modificationTime) != runTime && attempt < kAttempts) {
            continue;
        }
        ASSERT_EQ(ArchiveFile::SourceTimeStamp(written.modificationTime), runTime);
        ExpectTheNewestDateGivesWhatTheRunFound(trees, runTime, source);
        return;
    }
}

// The regular files below a directory with their contents.
std::map<std::string, std::string> RestoredContents(const TempTree& out, const std::string& directory) {
    std::map<std::string, std::string> restored;
    for (const std::string& path : FilesBelow(out.Path(directory))) {
        restored[path] = out.Read(directory + path);
    }
    return restored;
}

// The notifications of a scan and a restore other than their progress.
std::vector<std::string> NotesAndFailures(const NotificationRecorder& recorder) {
    std::vector<std::string> texts;
    for (const auto& item : recorder.received) {
        if (item.code < static_cast<int>(ArchiveProgressCode::SourceScanStarted) ||
            item.code > static_cast<int>(ArchiveProgressCode::Progress)) {
            texts.push_back(std::to_string(item.code) + " " + item.text);
        }
    }
    return texts;
}

// Names that switch between a file and a folder from run to run: at every date the wizard offers,
// ticking the root and restoring gives what the run of that date saw; the newest version of every
// file, through the wizard and as the command line restores the whole archive, gives the last
// run's files, each replaced file or folder left out and said so once.
TEST(RestoreOfNamesThatSwitchBetweenFileAndFolder,
     GivesAtEachDateWhatItsRunSawAndTheCurrentFilesAtTheLatest) {
    RegisterClassesOnce();
    using History = NameSwitchHistory;
    const int last = History::kRuns - 1;
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        RunTrees trees;
        const auto write = [&trees](const std::string& path, const std::string& content, FWTime modified) {
            std::filesystem::create_directories(std::filesystem::path(trees.source.Path(path)).parent_path());
            trees.source.WriteFile(path, content);
            trees.source.SetTimes(path, modified, modified);
        };
        History::Replay(trees.source.Root(), write, [&](int run) {
            ArchiveRule rule;
            rule.SetZipped(zipped);
            ASSERT_TRUE(trees.BackupPass(rule, History::RunTime(run))) << "run " << run;
            if (run == last) {
                rule.SaveRuleFile(false);
            }
        });
        TempTree out;

        std::set<int64_t> dates;
        {
            ArchiveRule rule;
            rule.SetTargetDirectory(trees.archive.Root());
            ASSERT_TRUE(rule.LoadRuleFile());
            rule.ScanArchive(false);
            dates = ArchiveRestoreDates(rule);
        }
        std::set<int64_t> expectedDates;
        for (int run = 0; run < History::kRuns; ++run) {
            expectedDates.insert({History::ModifiedFor(run), History::RunTime(run)});
        }
        EXPECT_EQ(dates, expectedDates);
        dates.insert(VelsumRestoreLatest);
        for (const int64_t date : dates) {
            SCOPED_TRACE("date " + std::to_string(date));
            const int run = date == VelsumRestoreLatest ? last : History::RunOf(date);
            ArchiveRule rule;
            rule.SetTargetDirectory(trees.archive.Root());
            ASSERT_TRUE(rule.LoadRuleFile());
            rule.ScanArchive(false);
            VelsumRestoreFiles tree;
            tree.Assign(rule.GetTargetFiles());
            tree.ChooseBelow(0, true, date);
            tree.ReduceList(rule.GetTargetFiles());
            rule.SetRestoreSnapshot(date);
            NotificationRecorder recorder;
            recorder.SubscribeTo(&rule);
            const std::string directory = "at" + std::to_string(date) + "/";
            EXPECT_TRUE(rule.Restore(out.Path(directory), false, false, true));
            EXPECT_EQ(RestoredContents(out, directory), History::Contents(run));
            const ArchiveRestoreCounts counts = rule.GetRestoreCounts();
            EXPECT_EQ(counts.restored, static_cast<int>(History::Runs()[run].size()));
            EXPECT_EQ(counts.failed, 0);
            const std::vector<std::string> notes = NotesAndFailures(recorder);
            ASSERT_EQ(notes.size(), counts.leftOut > 0 ? 1u : 0u) << ::testing::PrintToString(notes);
            if (!notes.empty()) {
                EXPECT_EQ(notes[0].rfind("1023 ", 0), 0u) << notes[0];
                // At a time stamp before a run, a folder put back as it was covers the date as
                // the file that the run found does: which one was there then is not known.
                const char* const restored = date == VelsumRestoreLatest
                                                 ? "the one of the later run was restored"
                                             : date == History::RunTime(run)
                                                 ? "the one the run of that date found was restored"
                                                 : "the one a run found soonest after that date was restored";
                EXPECT_NE(notes[0].find(restored), std::string::npos) << notes[0];
            }
            if (date == VelsumRestoreLatest) {
                EXPECT_EQ(counts.leftOut, History::kLeftOutAtTheLatest);
            }
        }

        ArchiveRule rule;
        rule.SetTargetDirectory(trees.archive.Root());
        NotificationRecorder recorder;
        recorder.SubscribeTo(&rule);
        EXPECT_TRUE(rule.RestoreArchive(out.Path("whole/"), true, false, false));
        EXPECT_EQ(RestoredContents(out, "whole/"), History::Contents(last));
        EXPECT_EQ(rule.GetRestoreCounts().leftOut, History::kLeftOutAtTheLatest);
        EXPECT_EQ(
            NotesAndFailures(recorder),
            std::vector<std::string>{"1023 9 files left out, as a file and a folder had one name: the one "
                                     "of the later run was restored (the first left out: chain/a/b)"});
    }
}

}  // namespace
