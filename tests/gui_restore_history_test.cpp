// Runs of an archive over a file's history, in order, with the restores a user makes afterwards:
// a content put back after later ones (its own time stamp set again, as "Preserve original time
// stamp", cp -p or tar x do), an older content the archive never held, and a file made again
// after runs that did not find it. Every run's date restores what that run found, the newest
// restore gives what the source holds now, and no run drops a version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWTime.h"
#include "VelsumRestoreFiles.h"
#include "VelsumRestoreSelection.h"
#include "archive_run_fixture.h"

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

class History : public ::testing::TestWithParam<HistoryCase> {
protected:
    History() {
        trees_.profile.SetStrict(GetParam().strict);
        ArchiveRule rule;
        Settings(rule);
        rule.SaveRuleFile(false);
    }

    void Settings(ArchiveRule& rule) const {
        trees_.Configure(rule);
        rule.SetZipped(GetParam().zipped);
    }

    // Writes the file's content dated modified.
    void Put(const std::string& path, const std::string& content, FWTime modified) const {
        trees_.source.WriteFile(path, content);
        trees_.source.SetTimes(path, modified, modified);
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

    // What the wizard restores of every file at the snapshot (VelsumRestoreLatest: its newest
    // date), files it leaves out as kAbsent.
    std::string RestoredAt(int64_t snapshot, const std::string& path = kDoc) const {
        ArchiveRule rule;
        Settings(rule);
        rule.ScanArchive(false);
        VelsumRestoreFiles tree;
        tree.Assign(rule.GetTargetFiles());
        tree.ChooseBelow(0, true, snapshot);
        tree.ReduceList(rule.GetTargetFiles());
        TempTree out;
        EXPECT_TRUE(rule.Restore(out.Root(), true, false, true));
        return out.Exists(path) ? out.Read(path) : kAbsent;
    }

    // What the command line's restore of the whole archive writes.
    std::string RestoredWhole(const std::string& path = kDoc) const {
        ArchiveRule rule;
        rule.SetTargetDirectory(trees_.archive.Root());
        TempTree out;
        EXPECT_TRUE(rule.RestoreArchive(out.Root(), true, false, true));
        return out.Exists(path) ? out.Read(path) : kAbsent;
    }

    // The newest date the wizard offers.
    int64_t NewestDate() const {
        ArchiveRule rule;
        Settings(rule);
        rule.ScanArchive(false);
        const std::set<int64_t> dates = VelsumRestoreSnapshotDates(rule);
        return dates.empty() ? 0 : *dates.rbegin();
    }

    size_t VersionFiles() const {
        size_t count = 0;
        for (const std::string& file : FilesBelow(trees_.archive.Root())) {
            count += file.rfind(kDoc, 0) == 0 ? 1 : 0;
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

    RunTrees trees_;
    int64_t purged_ = 0;
    std::vector<FWTime> runs_;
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

INSTANTIATE_TEST_SUITE_P(Cases, History, ::testing::ValuesIn(HistoryCases),
                         [](const ::testing::TestParamInfo<HistoryCase>& info) { return info.param.name; });

}  // namespace
