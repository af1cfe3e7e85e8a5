// Source files dated where version names cannot tell dates apart (before 1980, after 2107): the
// names clamp every such date to one value, yet a change of such a file is archived, an
// unchanged one is not copied again, and a file dated after 2107 names its version with the
// last date the names hold, later than any version dated within them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWTime.h"
#include "archive_file_fixture.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// Even seconds, on the grid of version names. 2023-11-14 22:13:20 UTC.
constexpr FWTime kRun = 1700000000;
constexpr FWTime k1960 = -315619200;
constexpr FWTime k1965 = -157766400;
constexpr FWTime k1975 = 157766400;
constexpr FWTime k1978 = 252460800;
constexpr FWTime k2020 = 1577836800;
constexpr FWTime k2200 = 7258118400;
constexpr FWTime k2300 = 10413792000;
// 2107-12-31 23:59:58, the last time stamp the names hold.
constexpr FWTime kLastStamp = FWTimeMax - 1;

struct DateCase {
    const char* name;
    FWTime before;
    FWTime after;
    bool zipped;
};

void PrintTo(const DateCase& dateCase, std::ostream* out) {
    *out << dateCase.name;
}

const DateCase DateCases[] = {
    {"From1975To1978Plain", k1975, k1978, false}, {"From1975To1978Zipped", k1975, k1978, true},
    {"From1960To1965Plain", k1960, k1965, false}, {"From2200To2300Plain", k2200, k2300, false},
    {"From2200To2300Zipped", k2200, k2300, true}, {"From2020To2300Plain", k2020, k2300, false},
    {"From1978To2020Zipped", k1978, k2020, true},
};

class OutOfRangeDate : public ::testing::TestWithParam<DateCase> {
protected:
    // One backup pass and a purge at runTime; the pass's rule stays for inspection.
    bool Pass(ArchiveRule& rule, FWTime runTime, bool purge) {
        trees_.Configure(rule);
        rule.SetZipped(GetParam().zipped);
        rule.SetTimeStamp(runTime);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        const bool backedUp = rule.Backup();
        return purge ? rule.Purge() && backedUp : backedUp;
    }

    // What a restore of the file's newest version writes.
    std::string RestoredNewest(const ArchiveRule& rule) {
        const ArchiveFile* record = TargetFileAt(rule, "a.txt");
        if (record == nullptr) {
            return "(no record)";
        }
        TempTree out;
        ArchiveFile copy(*record);
        copy.Restore(out.Root(), trees_.archive.Root(), 0, FWFileTimeType::GMT, true, true, false, false);
        return out.Read("a.txt");
    }

    RunTrees trees_;
};

// The content keeps its size, so that only the date tells the change.
TEST_P(OutOfRangeDate, AChangedFileIsArchivedAndAnUnchangedOneOnlyRenamed) {
    trees_.source.WriteFile("a.txt", "first!");
    trees_.source.SetTimes("a.txt", GetParam().before, GetParam().before);
    {
        ArchiveRule rule;
        ASSERT_TRUE(Pass(rule, kRun, true));
    }
    ASSERT_EQ(FilesBelow(trees_.archive.Root()).size(), 1u);

    trees_.source.WriteFile("a.txt", "second");
    trees_.source.SetTimes("a.txt", GetParam().after, GetParam().after);
    {
        ArchiveRule rule;
        EXPECT_TRUE(Pass(rule, kRun + 10, true));
        EXPECT_EQ(rule.GetErrorCount(), 0);
        EXPECT_EQ(RestoredNewest(rule), "second");
    }
    const std::vector<std::string> files = FilesBelow(trees_.archive.Root());
    ASSERT_FALSE(files.empty());

    // At rest: the next pass copies nothing and only moves the newest version's ValidThru.
    ArchiveRule rule;
    EXPECT_TRUE(Pass(rule, kRun + 20, false));
    EXPECT_EQ(FilesBelow(trees_.archive.Root()).size(), files.size());
    EXPECT_EQ(RestoredNewest(rule), "second");
}

INSTANTIATE_TEST_SUITE_P(Cases, OutOfRangeDate, ::testing::ValuesIn(DateCases),
                         [](const ::testing::TestParamInfo<DateCase>& info) { return info.param.name; });

TEST(DateAfterTheNames, NamesTheVersionWithTheLastTimeStampTheNamesHold) {
    RunTrees trees;
    trees.source.WriteFile("a.txt", "far ahead");
    trees.source.SetTimes("a.txt", k2300, k2300);
    ArchiveRule rule;
    ASSERT_TRUE(trees.BackupPass(rule, kRun));
    EXPECT_EQ(FilesBelow(trees.archive.Root()),
              std::vector<std::string>{VersionName("a.txt", kLastStamp, kRun)});
}

TEST(TimeMark, TellsApartOnlyTimesTheNamesCannotHold) {
    EXPECT_EQ(ArchiveFileVersion::TimeMark(k2020), 0u);
    EXPECT_EQ(ArchiveFileVersion::TimeMark(315532800), 0u);  // 1980-01-01 00:00:00
    EXPECT_EQ(ArchiveFileVersion::TimeMark(FWTimeMax), 0u);
    const FWTime outside[] = {k1960, k1965, k1975, k1978, 315532799, FWTimeMax + 1, k2200, k2300, 0, -1};
    std::vector<uint32_t> marks;
    for (const FWTime time : outside) {
        const uint32_t mark = ArchiveFileVersion::TimeMark(time);
        EXPECT_NE(mark, 0u) << time;
        for (const uint32_t other : marks) {
            EXPECT_NE(mark, other) << time;
        }
        marks.push_back(mark);
    }
}

}  // namespace
