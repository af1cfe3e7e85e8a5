// The archive's record of its runs that did not end well: its text, what it tells of a date, and
// the file a run keeps in the archive folder; and the versions' own records, which a run's archive
// scan leaves unread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ArchiveRule.h"
#include "ArchiveRunRecord.h"
#include "archive_clock_fixture.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

constexpr FWTime kT = 1700000000;
const char* const kRunsFile = "Velsum.runs";

TEST(RunRecord, ItsTextReadsBackAndADamagedOneTellsNothing) {
    ArchiveRunRecord record;
    record.Begin(kT, 0);
    record.End(kT, true, true);
    record.Begin(kT + 10, ArchiveRunRecord::Unknown);
    record.End(kT + 10, false, true);
    record.Begin(kT + 20, ArchiveRunRecord::Unknown);
    EXPECT_EQ(record.Text(), "1700000000\n1700000010 1700000000 1\n1700000020 1700000000 0\n");
    ArchiveRunRecord read;
    ASSERT_TRUE(read.Parse(record.Text()));
    EXPECT_EQ(read.Text(), record.Text());

    const struct {
        const char* name;
        std::string text;
        bool read;
    } cases[] = {
        {"none ended well yet", "0\n", true},
        {"not known", "-\n1700000010 - 1\n", true},
        {"empty", "", false},
        {"cut short", "1700000000\n1700000010 17000", false},
        {"a sign", "-1700000000\n", false},
        {"a letter", "1700000000\n17000000x0 1700000000 0\n", false},
        {"no separator", "1700000000\n1700000010\n", false},
        {"no listing", "1700000000\n1700000010 1700000000\n", false},
        {"a listing of 2", "1700000000\n1700000010 1700000000 2\n", false},
        {"out of order", "0\n1700000020 0 0\n1700000010 0 0\n", false},
        {"too many digits", "1234567890123456789\n", false},
        {"a run not known", "0\n- 0 0\n", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ArchiveRunRecord parsed = record;
        EXPECT_EQ(parsed.Parse(entry.text), entry.read);
        EXPECT_EQ(parsed.Text(), entry.read ? entry.text : "-\n");
    }
}

TEST(RunRecord, ADateReachesBackOnlyOverRunsThatDidNotEndWell) {
    // Well at 100, not at 200 (which listed the source) and 300, well at 400, not at 500 (still
    // going).
    ArchiveRunRecord record;
    for (const auto& run : std::vector<std::pair<FWTime, bool>>{
             {100, true}, {200, false}, {300, false}, {400, true}, {500, false}}) {
        record.Begin(kT + run.first, 0);
        if (run.second || run.first != 500) {
            record.End(kT + run.first, run.second, run.first == 200);
        }
    }
    const struct {
        FWTime moment;
        FWTime reach;
    } moments[] = {{50, 50},   {100, 100}, {150, 100}, {200, 100}, {250, 100}, {300, 100},
                   {350, 350}, {400, 400}, {450, 400}, {500, 400}, {600, 600}};
    for (const auto& entry : moments) {
        SCOPED_TRACE(entry.moment);
        EXPECT_EQ(record.ReachBack(kT + entry.moment), kT + entry.reach);
    }
    // Only the last run that ended well is kept, and those after it that did not.
    EXPECT_EQ(record.LastWellAt(kT + 100), ArchiveRunRecord::Unknown);
    EXPECT_EQ(record.LastWellAt(kT + 300), kT + 100);
    EXPECT_EQ(record.LastWellAt(kT + 400), kT + 400);
    EXPECT_EQ(record.LastWellAt(kT + 500), kT + 400);
    EXPECT_EQ(record.LastWellAt(kT + 450), ArchiveRunRecord::Unknown);
    // Of them, 200 listed the whole source.
    EXPECT_EQ(record.LastListedAt(kT + 200), kT + 200);
    EXPECT_EQ(record.LastListedAt(kT + 300), kT + 200);
    EXPECT_EQ(record.LastListedAt(kT + 400), kT + 400);
    EXPECT_EQ(record.LastListedAt(kT + 500), kT + 400);
    EXPECT_EQ(record.LastListedAt(kT + 450), ArchiveRunRecord::Unknown);
    // Without a record no run is known.
    EXPECT_EQ(ArchiveRunRecord().ReachBack(kT), kT);
    EXPECT_EQ(ArchiveRunRecord().LastWellAt(kT), ArchiveRunRecord::Unknown);
}

// A run lists itself as it starts and leaves the list when it ends well; the file is one of the
// archive's own, written whole, and as root one that another account could have written is not
// taken.
TEST(RunRecord, ARunKeepsTheFileInTheArchiveFolder) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    ArchiveRule settings;
    trees.Configure(settings);
    settings.SaveRuleFile(false);
    {
        const ScopedClock clock(kT);
        FreshRun run(trees);
        ASSERT_TRUE(run.rule.Execute());
    }
    EXPECT_EQ(trees.archive.Read(kRunsFile), std::to_string(kT) + "\n");
    struct stat status {};
    ASSERT_EQ(::stat(trees.archive.Path(kRunsFile).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & (S_IWGRP | S_IWOTH), 0u);
    {
        const ScopedClock clock(kT + 60);
        FreshRun run(trees);
        ArchiveCancelFlag = true;
        EXPECT_FALSE(run.rule.Execute());
        ArchiveCancelFlag = false;
    }
    // A run cancelled before it starts reads and writes nothing of the record.
    EXPECT_EQ(trees.archive.Read(kRunsFile), std::to_string(kT) + "\n");
    {
        const ScopedClock clock(kT + 120);
        FreshRun run(trees);
        CancelAtFile cancel("a.txt");
        cancel.SubscribeTo(&run.rule);
        trees.source.WriteFile("a.txt", "alpha, changed");
        trees.source.SetTimes("a.txt", kT + 100, kT + 100);
        EXPECT_FALSE(run.rule.Execute());
        ArchiveCancelFlag = false;
    }
    EXPECT_EQ(trees.archive.Read(kRunsFile),
              std::to_string(kT) + "\n" + std::to_string(kT + 120) + " " + std::to_string(kT) + " 1\n");
    ArchiveRule reader;
    trees.Configure(reader);
    reader.ScanArchive(false);
    EXPECT_EQ(reader.GetRunRecord().ReachBack(kT + 120), kT);

    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(trees.archive.Path(kRunsFile).c_str(), 0666), 0);
        ArchiveRule distrusting;
        trees.Configure(distrusting);
        distrusting.ScanArchive(false);
        EXPECT_EQ(distrusting.GetRunRecord().ReachBack(kT + 120), kT + 120);
        ASSERT_EQ(::chmod(trees.archive.Path(kRunsFile).c_str(), 0644), 0);
    }
    // A damaged file tells nothing and is written whole by the next run.
    trees.archive.WriteFile(kRunsFile, "damaged");
    {
        const ScopedClock clock(kT + 180);
        FreshRun run(trees);
        ASSERT_TRUE(run.rule.Execute());
    }
    EXPECT_EQ(trees.archive.Read(kRunsFile), std::to_string(kT + 180) + "\n");
}

// A run's archive scan reads no version's record, and a date asked of a version without it is
// refused, not guessed; a restore's scan reads them.
TEST(RunRecord, ARunsArchiveScanLeavesTheVersionsRecordsUnread) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "alpha");
    trees.source.SetTimes("a.txt", kT - 600, kT - 600);
    ArchiveRule settings;
    trees.Configure(settings);
    settings.SaveRuleFile(false);
    for (const FWTime run : {kT, kT + 60}) {
        const ScopedClock clock(run);
        FreshRun fresh(trees);
        ASSERT_TRUE(fresh.rule.Execute());
    }
    // The version's file holds the record of the run before the one that found it: none here.
    for (const bool records : {false, true}) {
        SCOPED_TRACE(records ? "restore" : "run");
        ArchiveRule rule;
        trees.Configure(rule);
        rule.ScanArchive(false, records);
        const ArchiveFile* file = TargetFileAt(rule, "a.txt");
        ASSERT_NE(file, nullptr);
        const ArchiveFileVersion* version = file->GetNewestVersion();
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->IsRecordRead(), records);
        if (records) {
            EXPECT_EQ(version->GetFoundAfter(), 0);
            EXPECT_TRUE(version->Covers(kT));
        } else {
            EXPECT_THROW(version->Covers(kT), FWEInternal);
        }
    }
}

}  // namespace
