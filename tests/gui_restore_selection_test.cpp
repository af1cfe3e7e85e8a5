// The restore wizard's decisions without a window: the snapshot dates an archive offers, the
// version a tick selects at a snapshot (also in the hour that daylight saving repeats), the keys
// of the tree's items, the files by directory with the version chosen for each, and the file list
// reduced to the choice.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "FWStringConverter.h"
#include "FWTestTimeZone.h"
#include "FWTime.h"
#include "VelsumRestoreFiles.h"
#include "VelsumRestoreSelection.h"
#include "restore_test_files.h"

namespace {

constexpr int64_t kDay = 86400;
// 2023-11-14 22:13:20 UTC.
constexpr int64_t kBase = 1700000000;

using Span = RestoreSpan;

std::unique_ptr<ArchiveFile> MakeFile(const std::string& path, const std::vector<Span>& spans) {
    return MakeArchiveFile(path, spans);
}

ArchiveFileVersion* VersionOf(const ArchiveFile& file, size_t index) {
    auto version = file.GetFileVersions().begin();
    std::advance(version, index);
    return version->get();
}

struct DatesCase {
    const char* name;
    FWInteger purgeDays;
    FWDateTime lastRun;
    std::vector<std::vector<Span>> files;
    std::set<int64_t> expected;
};

TEST(RestoreSnapshotDates, AreTheTimeStampsAndTheLastValidThruAfterThePurgeLimit) {
    const int64_t lastRun = kBase + 100 * kDay;
    const int64_t limit = lastRun - 30 * kDay;
    const DatesCase cases[] = {
        {"an archive without files offers nothing", FWInteger(), FWDateTime(lastRun), {}, {}},
        {"without PurgeDays every time stamp and the last ValidThru, the greatest a second earlier",
         FWInteger(),
         FWDateTime(lastRun),
         {{{kBase, kBase + kDay}, {kBase + kDay, kBase + 3 * kDay}}, {{kBase + 2 * kDay, kBase + 3 * kDay}}},
         {kBase, kBase + kDay, kBase + 2 * kDay, kBase + 3 * kDay - 1}},
        {"only the last version's ValidThru counts",
         FWInteger(),
         FWDateTime(),
         {{{kBase, kBase + 5 * kDay}, {kBase + 6 * kDay, kBase + 7 * kDay}}},
         {kBase, kBase + 6 * kDay, kBase + 7 * kDay - 1}},
        {"at the purge limit: the limit itself, nothing at or before it",
         FWInteger(30),
         FWDateTime(lastRun),
         {{{limit - kDay, limit}, {limit, lastRun}},
          {{limit - 2 * kDay, limit + kDay}},
          {{limit + 1, lastRun}}},
         {limit, limit + 1, limit + kDay, lastRun - 1}},
        {"a last ValidThru at the limit is left out",
         FWInteger(30),
         FWDateTime(lastRun),
         {{{limit - 3 * kDay, limit}}},
         {limit - 1}},
        {"without the time of the last run there is no limit",
         FWInteger(30),
         FWDateTime(),
         {{{kBase, kBase + kDay}}},
         {kBase, kBase + kDay - 1}},
        {"the newest time stamp can be the greatest date (a file dated ahead of the clock)",
         FWInteger(),
         FWDateTime(),
         {{{kBase + 9 * kDay, kBase + 2 * kDay}}},
         {kBase + 2 * kDay, kBase + 9 * kDay - 1}},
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
        EXPECT_EQ(VelsumRestoreSnapshotDates(rule), c.expected);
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
        EXPECT_EQ(VelsumRestorePurgeLimit(rule), c.expected);
    }
}

TEST(RestoreVersionAt, IsTheVersionWhoseValidityHoldsTheSnapshot) {
    const auto file = MakeFile("a.txt", {{100, 200}, {200, 300}, {300, 400}, {350, 500}});
    // A version without times never matches.
    auto undated = std::make_unique<ArchiveFileVersion>();
    undated->SetTimeStamp(150);
    file->GetFileVersions().insert(std::next(file->GetFileVersions().begin()), std::move(undated));
    const struct {
        int64_t snapshot;
        int expected;  // index in the list, -1 for none
    } cases[] = {
        {VelsumRestoreLatest, 4},
        {99, -1},
        {100, 0},
        {150, 0},
        {199, 0},
        {200, 2},
        {299, 2},
        {300, 3},
        // Two spans hold it: the later one in the list wins.
        {360, 4},
        {499, 4},
        {500, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snapshot);
        ArchiveFileVersion* expected =
            c.expected < 0 ? nullptr : VersionOf(*file, static_cast<size_t>(c.expected));
        EXPECT_EQ(VelsumRestoreVersionAt(*file, c.snapshot), expected);
    }
    EXPECT_EQ(VelsumRestoreVersionAt(ArchiveFile(), VelsumRestoreLatest), nullptr);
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
    const std::set<int64_t> dates = VelsumRestoreSnapshotDates(rule);
    EXPECT_EQ(dates, (std::set<int64_t>{firstHalfPast, secondHalfPast, secondHalfPast + kDay - 1}));

    // Shown in local time the two instants read the same, so their text cannot tell them apart.
    const FWStringConverter& local = FWStringConverter::Local();
    EXPECT_EQ(local.FormatDateTime(firstHalfPast, false), local.FormatDateTime(secondHalfPast, false));
    // The choice tells them apart by the zone's name; other texts stay as the locale writes them.
    const std::vector<std::string> texts = VelsumRestoreSnapshotTexts(dates);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], local.FormatDateTime(secondHalfPast + kDay - 1, false));
    EXPECT_EQ(texts[1], local.FormatDateTime(secondHalfPast, false) + " EST");
    EXPECT_EQ(texts[2], local.FormatDateTime(firstHalfPast, false) + " EDT");
    // Taken as time values, each selects the version of its own instant.
    EXPECT_EQ(VelsumRestoreVersionAt(*file, firstHalfPast), VersionOf(*file, 0));
    EXPECT_EQ(VelsumRestoreVersionAt(*file, secondHalfPast), VersionOf(*file, 1));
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
    ArchiveFileVersion* olderOfA = VersionOf(*files.front(), 0);
    ArchiveFileVersion* newerOfC = VersionOf(*files.back(), 1);
    VelsumRestoreFiles tree;
    tree.Assign(files);
    tree.Choose(0, olderOfA);
    tree.Choose(2, newerOfC);
    tree.ReduceList(files);

    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(std::string(files.front()->GetPath()), "a.txt");
    ASSERT_EQ(files.front()->GetFileVersions().size(), 1u);
    EXPECT_EQ(files.front()->GetFileVersions().front().get(), olderOfA);
    EXPECT_EQ(std::string(files.back()->GetPath()), "sub/c.txt");
    ASSERT_EQ(files.back()->GetFileVersions().size(), 1u);
    EXPECT_EQ(files.back()->GetFileVersions().front().get(), newerOfC);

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
        std::map<std::string, ArchiveFileVersion*> selection;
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
    static const bool registered = (ArchiveRegisterClasses(), true);
    (void)registered;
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
    ArchiveFileVersion* newer = nullptr;
    for (const auto& version : file.GetFileVersions()) {
        if (version->GetValidThru() == FWDateTime(SameTimeStampCopies::kLaterRun)) {
            newer = version.get();
        }
    }
    ASSERT_NE(newer, nullptr);

    // The greatest date stands a second earlier, inside the newer copy's span.
    EXPECT_EQ(VelsumRestoreSnapshotDates(rule),
              (std::set<int64_t>{SameTimeStampCopies::kTimeStamp, SameTimeStampCopies::kLaterRun - 1}));
    for (const int64_t snapshot :
         {VelsumRestoreLatest, SameTimeStampCopies::kTimeStamp, SameTimeStampCopies::kLaterRun - 1}) {
        SCOPED_TRACE(snapshot);
        EXPECT_EQ(VelsumRestoreVersionAt(file, snapshot), newer);
    }

    VelsumRestoreFiles tree;
    tree.Assign(rule.GetTargetFiles());
    tree.ChooseBelow(0, true, VelsumRestoreLatest);
    EXPECT_EQ(tree.GetChoice(0), newer);
    tree.ReduceList(rule.GetTargetFiles());
    EXPECT_TRUE(rule.Restore(out.Root(), false, false, true));
    EXPECT_EQ(out.Read("f.txt"), SameTimeStampCopies::kNewerContent);
}

}  // namespace
