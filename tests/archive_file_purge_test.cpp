// Purges of archived files: by count, by age, of repeated copies, and the smart thinning.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "FWErrorText.h"
#include "archive_file_fixture.h"

namespace {

using Span = std::pair<FWTime, FWTime>;  // TimeStamp, ValidThru

class PurgeTest : public ArchiveFileTest {
protected:
    // MakeVersions after the versions and files of an earlier case are gone.
    void MakeVersionsAnew(const std::vector<Span>& spans) {
        record_.Clear();
        std::filesystem::remove_all(Archive());
        std::filesystem::create_directories(Archive());
        MakeVersions(spans);
    }

    // A file "a.txt" with one version file of 3 kilobytes per span.
    void MakeVersions(const std::vector<Span>& spans) {
        record_.SetPath("a.txt");
        for (const Span& span : spans) {
            std::unique_ptr<ArchiveFileVersion> version = MakeVersion(span.first, span.second, false, 3);
            std::ofstream(VersionPath(record_, *version)) << "v";
            record_.AddVersion(std::move(version));
        }
    }

    // The versions listed, as their spans, in the order OnDisk gives them.
    std::vector<Span> Left() const {
        std::vector<Span> spans;
        for (const auto& version : record_.GetFileVersions()) {
            spans.emplace_back(version->GetTimeStamp().GetValue(), version->GetValidThru().GetValue());
        }
        return Sorted(spans);
    }

    static std::vector<Span> Sorted(std::vector<Span> spans) {
        std::sort(spans.begin(), spans.end());
        return spans;
    }

    // The version files on disk, as the spans their names give.
    std::vector<Span> OnDisk() const {
        std::vector<Span> spans;
        for (const auto& entry : std::filesystem::directory_iterator(Archive())) {
            const std::string name = entry.path().filename().string();
            ArchiveFileVersion parsed;
            EXPECT_TRUE(parsed.ParseFileNameSuffix(name.substr(name.size() - 22), true)) << name;
            spans.emplace_back(parsed.GetTimeStamp().GetValue(), parsed.GetValidThru().GetValue());
        }
        std::sort(spans.begin(), spans.end());
        return spans;
    }

    ArchiveFile record_;
};

// The inode number of the file at path.
ino_t FileIdentity(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

FWTime Day(int n) {
    return March1Noon + n * OneDay;
}

// Five versions that follow one another without overlap.
const std::vector<Span> FiveInARow = {
    {Day(0), Day(1)}, {Day(1), Day(2)}, {Day(2), Day(3)}, {Day(3), Day(4)}, {Day(4), Day(5)}};

TEST_F(PurgeTest, KeepsTheNewestVersionsToKeepAndDeletesTheOldestFiles) {
    MakeVersions(FiveInARow);
    CountBookings();
    EXPECT_EQ(record_.Purge(Archive(), -1, true, 3), 2);

    const std::vector<Span> expected = {{Day(2), Day(3)}, {Day(3), Day(4)}, {Day(4), Day(5)}};
    EXPECT_EQ(Left(), Sorted(expected));
    EXPECT_EQ(OnDisk(), expected);
    EXPECT_EQ(Booked(), 2 * 512);
    EXPECT_EQ(Counter("Purge/Count"), 2);
    EXPECT_EQ(Counter("Purge/Size"), 6);
    EXPECT_EQ(Counter("Archive/Count"), -2);
    EXPECT_EQ(Counter("Archive/Size"), -6);
}

struct CutoffCase {
    const char* name;
    FWTime cutoff;
    int keep;
    int dropped;
};

void PrintTo(const CutoffCase& cutoffCase, std::ostream* out) {
    *out << cutoffCase.name;
}

const CutoffCase CutoffCases[] = {
    {"NoCutoffNoLimit", -1, 0, 0},
    {"CutoffAtAValidThruDropsThatVersionToo", Day(2), 0, 2},
    {"CutoffBetweenValidThrusStopsAtTheFirstLater", Day(2) + OneHour, 0, 2},
    {"CountFirstThenCutoff", Day(2), 4, 2},
    {"CountBeyondTheCutoff", Day(1), 2, 3},
    {"KeepingMoreThanThereAre", -1, 9, 0},
    {"CutoffNowDropsEveryEndedVersion", Day(5), 0, 5},
};

class PurgeCutoff : public PurgeTest, public ::testing::WithParamInterface<CutoffCase> {};

TEST_P(PurgeCutoff, DropsFromTheOldestWhileTheRuleAllows) {
    MakeVersions(FiveInARow);
    EXPECT_EQ(record_.Purge(Archive(), GetParam().cutoff, true, GetParam().keep), GetParam().dropped);
    const std::vector<Span> expected(FiveInARow.begin() + GetParam().dropped, FiveInARow.end());
    EXPECT_EQ(Left(), Sorted(expected));
    EXPECT_EQ(OnDisk(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PurgeCutoff, ::testing::ValuesIn(CutoffCases),
                         [](const ::testing::TestParamInfo<CutoffCase>& info) { return info.param.name; });

// A span within what versions of other content cover holds what the runs in between found: the
// covering content came back later under its old time stamp.
TEST_F(PurgeTest, KeepsVersionsWhoseSpanVersionsOfOtherContentCover) {
    // The second lies within the first; the fourth within the first and third together.
    const std::vector<Span> spans = {
        {Day(0), Day(4)}, {Day(1), Day(2)}, {Day(3), Day(6)}, {Day(4), Day(5)}, {Day(7), Day(8)}};
    MakeVersions(spans);
    EXPECT_EQ(record_.Purge(Archive(), -1, true, 0), 0);
    EXPECT_EQ(Left(), Sorted(spans));
    EXPECT_EQ(OnDisk(), spans);
}

// The redundancy step alone (no count, no cutoff). The run's time is Day(10); "source" is the
// time stamp of the file's content in the source as the backup pass leaves it (0: the file is
// not in the source).
struct RedundancyCase {
    const char* name;
    std::vector<Span> versions;
    FWTime source;
    std::vector<Span> kept;
};

void PrintTo(const RedundancyCase& redundancyCase, std::ostream* out) {
    *out << redundancyCase.name;
}

const FWTime RunTime = Day(10);
const FWTime Ahead = RunTime + 3 * OneDay;

const RedundancyCase RedundancyCases[] = {
    {"OrdinarySuccession",
     {{Day(0), Day(1)}, {Day(1), Day(2)}, {Day(2), RunTime}},
     Day(2),
     {{Day(0), Day(1)}, {Day(1), Day(2)}, {Day(2), RunTime}}},
    {"EqualTimeStampsKeepTheLongerSpan",
     {{Day(0), Day(3)}, {Day(0), Day(2)}, {Day(3), RunTime}},
     Day(3),
     {{Day(0), Day(3)}, {Day(3), RunTime}}},
    {"ANewestThatRepeatsATimeStampIsDropped",
     {{Day(0), Day(1)}, {Day(1), RunTime}, {Day(1), Day(5)}},
     Day(1),
     {{Day(0), Day(1)}, {Day(1), RunTime}}},
    {"ASpanInsideAnotherStays",
     {{Day(0), Day(5)}, {Day(1), Day(2)}, {Day(5), RunTime}},
     Day(5),
     {{Day(0), Day(5)}, {Day(1), Day(2)}, {Day(5), RunTime}}},
    // A content put back after a later one: its copy of this run and its first one stay apart.
    {"CopiesOfOneContentWithAnotherBetweenStay",
     {{Day(0), RunTime}, {Day(0), Day(2)}, {Day(2), Day(5)}},
     Day(0),
     {{Day(0), RunTime}, {Day(0), Day(2)}, {Day(2), Day(5)}}},
    {"ANewVersionInTheRunsOwnSlot",
     {{Day(0), RunTime}, {RunTime, RunTime}},
     RunTime,
     {{Day(0), RunTime}, {RunTime, RunTime}}},
    {"ANewVersionInTheRunsOwnSlotOfAFileSinceGone",
     {{Day(0), RunTime}, {RunTime, RunTime}},
     0,
     {{Day(0), RunTime}, {RunTime, RunTime}}},
    {"ANewestVersionStampedInTheFuture",
     {{Day(0), Ahead}, {Ahead, RunTime}},
     Ahead,
     {{Day(0), Ahead}, {Ahead, RunTime}}},
    {"TheSameAfterALaterChangeFurtherAhead",
     {{Day(0), Ahead}, {Ahead, Ahead + OneDay}, {Ahead + OneDay, RunTime}},
     Ahead + OneDay,
     {{Day(0), Ahead}, {Ahead, Ahead + OneDay}, {Ahead + OneDay, RunTime}}},
    {"TheSameAfterALaterChangeBeforeTheFutureStamp",
     {{Day(0), Day(9)}, {Day(9), RunTime}, {Ahead, Day(8)}},
     Day(9),
     {{Day(0), Day(9)}, {Day(9), RunTime}, {Ahead, Day(8)}}},
    {"AnUnchangedFileWithTheClockBehindTheArchive",
     {{Day(0), Day(12)}, {Day(12), RunTime}},
     Day(12),
     {{Day(0), Day(12)}, {Day(12), RunTime}}},
    {"TheSameInAPurgeOutsideARun",
     {{Day(0), Day(12)}, {Day(12), RunTime}},
     0,
     {{Day(0), Day(12)}, {Day(12), RunTime}}},
    {"ARestoredOlderContentKeepsEveryVersion",
     {{Day(0), RunTime}, {Day(2), Day(3)}, {Day(4), Day(6)}},
     Day(0),
     {{Day(0), RunTime}, {Day(2), Day(3)}, {Day(4), Day(6)}}},
};

class PurgeRedundancy : public PurgeTest, public ::testing::WithParamInterface<RedundancyCase> {};

TEST_P(PurgeRedundancy, DropsOnlyVersionsThatRepeatAnotherSpan) {
    const RedundancyCase& c = GetParam();
    MakeVersions(c.versions);
    if (c.source != 0) {
        record_.SetSourceTimeStamp(c.source);
    }
    EXPECT_EQ(record_.Purge(Archive(), -1, true, 0), static_cast<int>(c.versions.size() - c.kept.size()));
    EXPECT_EQ(Left(), Sorted(c.kept));
    std::vector<Span> sorted = c.kept;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(OnDisk(), sorted);
}

INSTANTIATE_TEST_SUITE_P(Cases, PurgeRedundancy, ::testing::ValuesIn(RedundancyCases),
                         [](const ::testing::TestParamInfo<RedundancyCase>& info) {
                             return info.param.name;
                         });

// A file still in the source whose last copy failed (a locked file under "Skip Locked") keeps the
// ValidThru of the last run that saw it: the cutoff and the thinning leave its newest version,
// while they still drop what it superseded and everything of a file that left the source.
TEST_F(PurgeTest, TheNewestVersionOfAFileInTheSourceOutlivesTheCutoff) {
    for (const bool inSource : {true, false}) {
        SCOPED_TRACE(inSource);
        MakeVersionsAnew({{Day(0), Day(1)}, {Day(1), Day(2)}});
        record_.SetSourceTimeStamp(inSource ? FWDateTime(Day(3)) : FWDateTime());
        EXPECT_EQ(record_.Purge(Archive(), Day(5), true, 0), inSource ? 1 : 2);
        const std::vector<Span> expected =
            inSource ? std::vector<Span>{{Day(1), Day(2)}} : std::vector<Span>{};
        EXPECT_EQ(Left(), Sorted(expected));
        EXPECT_EQ(OnDisk(), expected);
    }
}

// The thinning keeps a file's newest version, also of a file that left the source: its last
// content is the one most often wanted back. The older ones thin as ever.
TEST_F(PurgeTest, TheNewestVersionOutlivesTheThinningInTheSourceOrNot) {
    const FWTime now = Day(20);
    for (const bool inSource : {true, false}) {
        SCOPED_TRACE(inSource);
        // Eleven, ten and nine days old: one week of age.
        MakeVersionsAnew({{Day(9), Day(10)}, {Day(10), Day(11)}, {Day(11), Day(12)}});
        record_.SetSourceTimeStamp(inSource ? FWDateTime(Day(11)) : FWDateTime());
        EXPECT_EQ(record_.PurgeSmart(Archive(), now, true), 1);
        const std::vector<Span> expected = {{Day(9), Day(11)}, {Day(11), Day(12)}};
        EXPECT_EQ(Left(), Sorted(expected));
        EXPECT_EQ(OnDisk(), expected);
    }
}

// The version of the source's content (here an older content restored into the source) is never
// counted off: the oldest others go instead, oldest by where their spans end, and the cutoff
// stops at it.
TEST_F(PurgeTest, TheSourcesVersionIsNeverCountedOff) {
    const struct {
        int keep;
        FWTime cutoff;
        std::vector<Span> kept;
    } cases[] = {
        {1, -1, {{Day(0), RunTime}}},
        {2, Day(6) + OneHour, {{Day(0), RunTime}, {Day(6), Day(7)}}},
        {3, Day(8), {{Day(0), RunTime}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        MakeVersionsAnew({{Day(0), RunTime}, {Day(4), Day(6)}, {Day(6), Day(7)}});
        record_.SetSourceTimeStamp(Day(0));
        EXPECT_EQ(record_.Purge(Archive(), c.cutoff, true, c.keep), static_cast<int>(3 - c.kept.size()));
        EXPECT_EQ(Left(), Sorted(c.kept));
        std::vector<Span> sorted = c.kept;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(OnDisk(), sorted);
    }
}

TEST_F(PurgeTest, VersionWhoseFileIsAlreadyGoneIsStillDropped) {
    MakeVersions(FiveInARow);
    std::filesystem::remove(VersionPath(record_, *record_.GetFileVersions().front()));
    EXPECT_EQ(record_.Purge(Archive(), -1, true, 4), 1);
    EXPECT_EQ(Left().size(), 4u);
}

TEST_F(PurgeTest, FileThatCannotBeDeletedRaisesAndStaysOutOfTheList) {
    MakeVersions(FiveInARow);
    const std::string first = VersionPath(record_, *record_.GetFileVersions().front());
    std::filesystem::remove(first);
    std::filesystem::create_directories(first + "/inside");
    try {
        record_.Purge(Archive(), -1, true, 3);
        FAIL() << "no exception";
    } catch (const FWECantPurgeBackup& e) {
        EXPECT_EQ(e.GetCode(), 1005);
        EXPECT_EQ(e.GetText(), "Cannot purge backup file " + first + " (delete operation failed (" +
                                   FWGetErrnoText(EISDIR) + "))");
    }
    EXPECT_EQ(Left().size(), 3u);
}

// Ages before now, oldest first; each version is valid until the next one begins.
TEST_F(PurgeTest, SmartKeepsOnePerDayWeekMonthAndYearOfAge) {
    // 2016-06-15 12:00:00 UTC.
    const FWTime now = 1465992000;
    const std::vector<FWTime> ages = {400 * OneDay, 390 * OneDay, 100 * OneDay, 95 * OneDay,
                                      20 * OneDay,  16 * OneDay,  10 * OneDay,  3 * OneDay,
                                      60 * OneHour, 50 * OneHour, 12 * OneHour, 1 * OneHour};
    std::vector<Span> spans;
    for (size_t i = 0; i < ages.size(); ++i) {
        const FWTime validThru = i + 1 < ages.size() ? now - ages[i + 1] : now;
        spans.emplace_back(now - ages[i], validThru);
    }
    MakeVersions(spans);
    CountBookings();

    EXPECT_EQ(record_.PurgeSmart(Archive(), now, true), 4);

    // 390 days shares its year with 400, 95 days its month with 100, 16 days its week with
    // 20, and 50 hours its day with 60 hours; the kept version before each takes over its span.
    const std::vector<FWTime> kept = {400 * OneDay, 100 * OneDay, 20 * OneDay,  10 * OneDay,
                                      3 * OneDay,   60 * OneHour, 12 * OneHour, 1 * OneHour};
    std::vector<Span> expected;
    for (size_t i = 0; i < kept.size(); ++i) {
        expected.emplace_back(now - kept[i], i + 1 < kept.size() ? now - kept[i + 1] : now);
    }
    EXPECT_EQ(Left(), Sorted(expected));
    EXPECT_EQ(OnDisk(), expected);
    EXPECT_EQ(Counter("Purge/Count"), 4);
    // A delete and a rename for each.
    EXPECT_EQ(Booked(), 4 * 2 * 512);
}

TEST_F(PurgeTest, SmartNeverDropsTheFirstNorADayOldVersion) {
    const FWTime now = Day(0) + 20 * OneHour;
    MakeVersions({{Day(0), Day(0) + 10 * OneHour},
                  {Day(0) + 10 * OneHour, Day(0) + 19 * OneHour},
                  {Day(0) + 19 * OneHour, now}});
    EXPECT_EQ(record_.PurgeSmart(Archive(), now, true), 0);
    EXPECT_EQ(Left().size(), 3u);
}

// A version dated a little ahead of the runs that found it never takes over a later one's span
// past its own time stamp: its runs' dates would then restore nothing. The later version stays.
TEST_F(PurgeTest, SmartNeverTakesAVersionDatedAheadPastItsTimeStamp) {
    const FWTime now = Day(10);
    // Found at Day(0) while dated two hours ahead; then a content of the same day of age.
    MakeVersions({{Day(0) + 2 * OneHour, Day(0)}, {Day(0) + 5 * OneHour, Day(1)}, {Day(4), Day(5)}});

    EXPECT_EQ(record_.PurgeSmart(Archive(), now, true), 0);
    EXPECT_EQ(Left().size(), 3u);
    ASSERT_NE(record_.GetVersionAt(Day(0)), nullptr);
    EXPECT_EQ(record_.GetVersionAt(Day(0))->GetTimeStamp(), FWDateTime(Day(0) + 2 * OneHour));
}

// A copy of the same content that takes over a dropped copy's end takes its very name: the
// rename replaces the dropped file, and the copy kept is not deleted after it.
TEST_F(PurgeTest, SmartTakeoverOfACopyUnderTheDroppedOnesNameKeepsTheFile) {
    const FWTime now = Day(10);
    // A content, then the same content again after another one, in one week of age.
    MakeVersions({{Day(0), Day(1)}, {Day(1), Day(2)}, {Day(0), Day(3)}, {Day(4), now}});
    // The two copies hold the same bytes; the kept one is told by its file's identity.
    const std::string first = VersionPath(record_, **record_.GetFileVersions().begin());
    std::ofstream(first) << "kept";
    std::ofstream(VersionPath(record_, **std::next(record_.GetFileVersions().begin(), 2))) << "kept";
    const ino_t inode = FileIdentity(first);

    EXPECT_EQ(record_.PurgeSmart(Archive(), now, true), 2);

    const std::vector<Span> expected = {{Day(0), Day(3)}, {Day(4), now}};
    EXPECT_EQ(Left(), expected);
    EXPECT_EQ(OnDisk(), expected);
    const ArchiveFileVersion& kept = **record_.GetFileVersions().begin();
    EXPECT_EQ(FileIdentity(VersionPath(record_, kept)), inode);
    std::ifstream file(VersionPath(record_, kept));
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "kept");
}

}  // namespace
