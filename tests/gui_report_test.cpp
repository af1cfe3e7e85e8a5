// The report view's texts without a window: sizes with units, the statistics summary, the SMART
// report of an archive's disks, and a refresh over the controller's selection.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleGroup.h"
#include "FWFileSystem.h"
#include "FWSmartInfo.h"
#include "FWStatistics.h"
#include "FWStringConverter.h"
#include "VelsumReportText.h"
#include "gui_report_fixture.h"

namespace {

// ---- Sizes ----

TEST(ReportSize, TakesTheLargestUnitTheMagnitudeReaches) {
    struct Case {
        double bytes;
        const char* format;
        const char* text;
    };
    const double kilo = 1024.0;
    // Edge cases: one byte under a mebibyte is 1023.999 KB, which the format rounds to "1024.00
    // KB" without moving up to MB. 5120 TiB stays in TB, the largest unit. A negative size picks
    // its unit by magnitude, so -1023 stays in B and -1024 becomes -1.00 KB.
    const Case cases[] = {
        {0, "%7.2f", "   0.00 B"},
        {1023, "%7.2f", "1023.00 B"},
        {1024, "%7.2f", "   1.00 KB"},
        {1536, "%7.2f", "   1.50 KB"},
        {kilo * kilo - 1, "%7.2f", "1024.00 KB"},
        {kilo * kilo, "%7.2f", "   1.00 MB"},
        {kilo * kilo * kilo, "%7.2f", "   1.00 GB"},
        {2.5 * kilo * kilo * kilo * kilo, "%7.2f", "   2.50 TB"},
        {5120 * kilo * kilo * kilo * kilo, "%7.2f", "5120.00 TB"},
        {0, "%+7.2f", "  +0.00 B"},
        {1048576, "%+7.2f", "  +1.00 MB"},
        {-1572864, "%+7.2f", "  -1.50 MB"},
        {-1023, "%+7.2f", "-1023.00 B"},
        {-1024, "%+7.2f", "  -1.00 KB"},
    };
    // SCOPED_TRACE adds the byte count to any failure, so a wrong entry of the table can be told
    // apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(VelsumFormatSize(c.bytes, c.format), c.text);
    }
}

// ---- Summary ----

class ReportSummary : public ::testing::Test {
protected:
    // A row of the four summary columns, sizes in kilobytes.
    void Row(FWTime time, int64_t sourceCount, int64_t sourceSize, int64_t archiveCount,
             int64_t archiveSize) {
        // The row is added with its time, and each cell is set through the column that GetColumn
        // gives for its key, so the helper does not depend on the order of the columns.
        const int row = table.AddRow(time);
        table.At(row, table.GetColumn(ArchiveKeySourceCount)) = sourceCount;
        table.At(row, table.GetColumn(ArchiveKeySourceSize)) = sourceSize;
        table.At(row, table.GetColumn(ArchiveKeyArchiveCount)) = archiveCount;
        table.At(row, table.GetColumn(ArchiveKeyArchiveSize)) = archiveSize;
    }
    // Every summary of this fixture is made as of kReportNow with the converter built with true,
    // so the expected texts do not follow the machine's clock.
    std::string Summary(const std::optional<std::string>& status = std::nullopt) {
        return VelsumFormatSummary(table, kReportNow, status, neutral);
    }
    // The text after the label of the line that starts with it.
    std::string Line(const std::string& text, const std::string& label) {
        // The label is searched after a newline, so a label on the text's first line is not found
        // unless "\n" is put before the text.
        const size_t at = text.find("\n" + label);
        if (at == std::string::npos) {
            // A marker instead of an exception makes a missing line show up as an ordinary
            // mismatch.
            return "<missing>";
        }
        // When the label's line is the last one, find returns npos, and npos - begin as the length
        // makes substr take the rest of the text.
        const size_t begin = at + 1 + label.size();
        return text.substr(begin, text.find('\n', begin) - begin);
    }

    // The UTC zone is held for the whole test, so dates in the summary come out the same on any
    // machine; a test may set another zone inside it.
    ScopedTimeZone utc{"UTC"};
    FWStringConverter neutral{true};
    FWStatistics table;
};

TEST_F(ReportSummary, AnEmptyTableSaysNoDataAndGainsTheFourColumns) {
    EXPECT_EQ(Summary(), "No data collected yet");
    // Formatting an empty table still leaves it with the four columns named here.
    EXPECT_EQ(table.GetColumnCount(), 4);
    EXPECT_EQ(table.GetColumnName(0), "Source/Count");
    EXPECT_EQ(table.GetColumnName(3), "Archive/Size");
}

TEST_F(ReportSummary, TheFixtureTableGivesEveryLineInOrder) {
    table.Load(kReportFixtureDirectory + "Velsum.stat");
    // One loaded table is compared once with a status and once without; the empty string stands
    // for no status in the expected text.
    EXPECT_EQ(Summary(std::string("Success")), FixtureSummary("Success"));
    EXPECT_EQ(Summary(), FixtureSummary(""));
}

TEST_F(ReportSummary, MissingColumnsReadAsZero) {
    // A row with only a time: every cell reads 0, and with one row each span's growth is that row
    // less itself.
    table.AddRow(kReportNow - 3600);
    const std::string text = Summary();
    EXPECT_EQ(Line(text, "Source Files Total:           "), "   0.00 B in 0 files");
    EXPECT_EQ(Line(text, "Source File Size Average:     "), "   0.00 B") << "no files count as one";
    EXPECT_EQ(Line(text, "Archive Files Total:          "), "   0.00 B in 0 files");
    EXPECT_EQ(Line(text, "    last day                  "), "  +0.00 B");
    EXPECT_EQ(table.GetColumnCount(), 4);
}

TEST_F(ReportSummary, GrowthIsMeasuredFromTheFirstRowOfEachSpanOrElseTheNewest) {
    const FWTime day = 86400;
    const FWTime monthAgo = 1776254400;  // 15 April 2026 12:00:00
    struct Case {
        const char* name;
        std::vector<std::pair<FWTime, int64_t>> archiveSizes;  // time, kilobytes
        const char* lastDay;
        const char* lastWeek;
        const char* lastMonth;
    };
    // Traces: in the second case the day span's first row holds 3072 KB and the newest 4096 KB,
    // giving +1.00 MB; the week and month give 4096 - 2048 and 4096 - 1024. In the third, the
    // month's first row holds 1024 KB against 1536 KB, giving +512 KB, while the empty day and
    // week compare the newest with itself. In the fourth, 2560 - 3072 is -512 KB over the day and
    // 2560 - 4096 is -1.50 MB over the week.
    const Case cases[] = {
        {"all rows older than a month",
         {{monthAgo - 1, 100}, {monthAgo - day, 5000}},
         "  +0.00 B",
         "  +0.00 B",
         "  +0.00 B"},
        {"rows exactly a day, a week and a month back count",
         {{monthAgo - 1, 1},
          {monthAgo, 1024},
          {kReportNow - 7 * day, 2048},
          {kReportNow - day, 3072},
          {kReportNow, 4096}},
         "  +1.00 MB",
         "  +2.00 MB",
         "  +3.00 MB"},
        {"a week without rows falls back to the newest",
         {{monthAgo + day, 1024}, {kReportNow - 10 * day, 1536}},
         "  +0.00 B",
         "  +0.00 B",
         "+512.00 KB"},
        {"a shrinking archive shows a loss",
         {{kReportNow - 2 * day, 4096}, {kReportNow - 3600, 3072}, {kReportNow - 60, 2560}},
         "-512.00 KB",
         "  -1.50 MB",
         "  -1.50 MB"},
        {"rows after now are rows like any other",
         {{kReportNow - 3600, 10}, {kReportNow + 3600, 11}},
         "  +1.00 KB",
         "  +1.00 KB",
         "  +1.00 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the table for each case keeps earlier cases' rows from counting.
        table.Clear();
        for (const auto& [time, size] : c.archiveSizes) {
            // Only the archive size differs between rows; it is in kilobytes, so 1024 reads as
            // 1.00 MB.
            Row(time, 1, 1, 1, size);
        }
        const std::string text = Summary();
        EXPECT_EQ(Line(text, "    last day                  "), c.lastDay);
        EXPECT_EQ(Line(text, "    last week                 "), c.lastWeek);
        EXPECT_EQ(Line(text, "    last month                "), c.lastMonth);
    }
}

TEST_F(ReportSummary, AMonthBackIsTheSameDayOfTheCalendarMonthBefore) {
    // 31 March 2026 12:00 UTC: a month back is "31 February", which the calendar makes 3 March.
    const FWTime now = 1774958400;
    const FWTime third = 1772539200;  // 3 March 2026 12:00
    // The row a second before third lies outside the month. The baseline is therefore the row at
    // third, holding 2 KB; the newest holds 4 KB, so the growth is 4 - 2 = +2.00 KB.
    Row(third - 1, 1, 1, 1, 1);
    Row(third, 1, 1, 1, 2);
    Row(now - 1, 1, 1, 1, 4);
    // The summary is made as of now instead of kReportNow, so the month back is counted from now.
    const std::string text = VelsumFormatSummary(table, now, std::nullopt, neutral);
    EXPECT_EQ(Line(text, "    last month                "), "  +2.00 KB");
}

TEST_F(ReportSummary, TotalsAndAveragesComeFromTheNewestRow) {
    // The older row only gives the first execution time; totals use the newer one. 3 KB in 3 files
    // averages 1.00 KB, and 2048 KB in 4 files is 2.00 MB at 512.00 KB each.
    Row(kReportNow - 100, 1, 1, 1, 1);
    Row(kReportNow - 50, 3, 3, 4, 2048);
    const std::string text = Summary();
    EXPECT_EQ(Line(text, "Source Files Total:           "), "   3.00 KB in 3 files");
    EXPECT_EQ(Line(text, "Source File Size Average:     "), "   1.00 KB");
    EXPECT_EQ(Line(text, "Archive Files Total:          "), "   2.00 MB in 4 files");
    EXPECT_EQ(Line(text, "Archive File Size Average:    "), " 512.00 KB");
    EXPECT_EQ(Line(text, "First execution date/time:    "), "05/15/26 11:58:20");
    EXPECT_EQ(Line(text, "Last execution date/time:     "), "05/15/26 11:59:10");
}

TEST_F(ReportSummary, CellsBeyondThirtyTwoBitsKeepTheirValue) {
    // 5 TiB in 5 billion files: both cells exceed 2^32.
    const int64_t files = 5000000000;
    // Sizes are in kilobytes: 5 << 30 KB is 5 TiB. Over 5000000000 files that is 5368709120 /
    // 5000000000 = 1.0737 KB, printed as 1.07 KB.
    Row(kReportNow - 60, files, int64_t{5} << 30, files, int64_t{5} << 30);
    const std::string text = Summary();
    EXPECT_EQ(Line(text, "Source Files Total:           "), "   5.00 TB in 5000000000 files");
    EXPECT_EQ(Line(text, "Archive Files Total:          "), "   5.00 TB in 5000000000 files");
    EXPECT_EQ(Line(text, "Archive File Size Average:    "), "   1.07 KB");
}

TEST_F(ReportSummary, DatesFollowTheZoneOfTheUser) {
    table.Load(kReportFixtureDirectory + "Velsum.stat");
    // The Berlin zone is set after the load and ends with the test; the loaded times then print at
    // Berlin's offset from UTC.
    ScopedTimeZone berlin(TestZoneBerlin);
    const std::string text = Summary();
    // The summary date is the text's first line, so "\n" goes before the text for Line to find it.
    EXPECT_EQ(Line("\n" + text, "Summary date/time:            "), "05/15/26 14:00:00");
    EXPECT_EQ(Line(text, "First execution date/time:    "), "04/01/26 14:00:00");
}

// ---- SMART report ----

TEST(ReportSmart, AReadableDiskGivesItsReport) {
    // The recorded drive maps the mount point "/data/" to a device and a model; "/data/docs/" lies
    // below it.
    RecordedDrives drives({{"/data/", "/dev/sda", "VELSUM TEST DISK"}});
    EXPECT_EQ(VelsumFormatSmartNote("/data/docs/", drives.Access()), RecordedReport("VELSUM TEST DISK"));
    EXPECT_EQ(drives.openDevices, 0) << "the disk is closed again";
}

TEST(ReportSmart, AnUnreadableDiskGivesTheFailureAndTheAdvice) {
    struct Case {
        const char* name;
        RecordedDrive drive;
        std::string note;
    };
    // An empty model makes the recorded disk unreadable. An empty device leaves the path on no
    // disk, and the note then names the path instead of a device.
    const Case cases[] = {
        {"no rights, virtual or NVMe disk",
         {"/data/", "/dev/vda", ""},
         UnreadableNote("/dev/vda", "the disk cannot be opened (Operation not permitted)")},
        {"no disk under the path",
         {"/data/", "", ""},
         UnreadableNote("/data/docs/", "it lies on no local disk")},
        {"the disk fails in the middle",
         {"/data/", "/dev/sda", "VELSUM TEST DISK", 2},
         UnreadableNote("/dev/sdz", "the disk did not answer (Input/output error)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedDrives drives({c.drive});
        EXPECT_EQ(VelsumFormatSmartNote("/data/docs/", drives.Access()), c.note);
        // Every case, the failing ones included, must leave no device open.
        EXPECT_EQ(drives.openDevices, 0);
    }
}

TEST(ReportSmart, TheArchivesDiskIsReportedOnlyWhenItIsAnother) {
    const std::string source = "/home/user/Docs/";
    const std::string archive = "/media/backup/Docs/";
    const std::string unreadable =
        UnreadableNote("/dev/vda", "the disk cannot be opened (Operation not permitted)");
    const std::string noSourceDisk = UnreadableNote(source, "it lies on no local disk");
    const std::string noDisk = UnreadableNote(archive, "it lies on no local disk");
    struct Case {
        const char* name;
        std::vector<RecordedDrive> drives;
        std::string sourceNote;
        std::string archiveNote;
    };
    // "same" stands for the fixed sentence the loop puts in its place. It is expected wherever
    // both paths lead to one device, and also where neither lies on any disk.
    const Case cases[] = {
        {"two disks",
         {{"/home/", "/dev/sda", "SOURCE DISK"}, {"/media/", "/dev/sdb", "BACKUP DISK"}},
         RecordedReport("SOURCE DISK"),
         RecordedReport("BACKUP DISK")},
        {"one disk", {{"/", "/dev/sda", "SOURCE DISK"}}, RecordedReport("SOURCE DISK"), "same"},
        {"one unreadable disk", {{"/", "/dev/vda", ""}}, unreadable, "same"},
        {"no disk for either", {}, noSourceDisk, "same"},
        {"no disk for the archive",
         {{"/home/", "/dev/sda", "SOURCE DISK"}},
         RecordedReport("SOURCE DISK"),
         noDisk},
        {"a readable archive disk after an unreadable source disk",
         {{"/home/", "/dev/vda", ""}, {"/media/", "/dev/sdb", "BACKUP DISK"}},
         unreadable,
         RecordedReport("BACKUP DISK")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedDrives drives(c.drives);
        const std::string archiveNote =
            c.archiveNote == "same" ? std::string("Same device as source (see above)\n") : c.archiveNote;
        // The expected layout is each directory's heading, a blank line and its note, with two
        // newlines between the source's note and the archive's heading.
        EXPECT_EQ(VelsumFormatDirectories(source, archive, drives.Access()),
                  "Source Directory: /home/user/Docs/\n\n" + c.sourceNote +
                      "\n\nArchive Directory: " + "/media/backup/Docs/\n\n" + archiveNote);
        EXPECT_EQ(drives.openDevices, 0);
    }
}

// What the system's own access gives on this machine: the report where the disk answers, else the
// failure with the advice (no rights, a virtual or an NVMe disk), never an exception.
TEST(ReportSmart, TheSystemsDisksAreReadThroughThePlatformLayer) {
    TempTree tree;
    const VelsumDriveAccess system = VelsumSystemDriveAccess();
    // The system access must map a path to the drive the platform call gives.
    EXPECT_EQ(system.physicalDrive(tree.Root()), FWFileGetPhysicalDrive(tree.Root()));

    const std::string note = VelsumFormatSmartNote(tree.Root(), system);
    EXPECT_EQ(note, SystemSmartNote(tree.Root()));
    // A disk that gives no report is named, with why and from which drives the data is read.
    if (note.rfind("Drive Model:", 0) != 0) {
        const std::string disk = FWFileGetPhysicalDrive(tree.Root());
        EXPECT_EQ(
            note.rfind("No SMART data can be read for " + (disk.empty() ? tree.Root() : disk) + ": ", 0), 0u)
            << note;
        EXPECT_EQ(note.substr(note.size() - kSmartAdvice.size()), kSmartAdvice) << note;
    }
    std::cout << "SMART note of " << tree.Root() << " on this machine:\n" << note;

    // A path on a pseudo file system and a path that does not exist both come back as lying on no
    // local disk, not as an error.
    const std::string noDisk = VelsumFormatSmartNote("/proc/", system);
    EXPECT_EQ(noDisk, UnreadableNote("/proc/", "it lies on no local disk"));
    EXPECT_EQ(VelsumFormatSmartNote(tree.Path("missing/"), system),
              UnreadableNote(tree.Path("missing/"), "it lies on no local disk"));
}

// ---- A refresh over the controller's selection ----

class ReportRefresh : public ::testing::Test {
protected:
    std::optional<std::string> Build(int mode) {
        // Each build gets the profile's data, the mode, the view's table, the fixed time and the
        // recorded drives. The drives are empty here, so no path lies on a local disk.
        return VelsumBuildReport(*profile.data, mode, statistics, kReportNow, drives.Access());
    }

    ScopedTimeZone utc{"UTC"};
    ScopedReportClock clock;
    ReportProfile profile;
    RecordedDrives drives{{}};
    FWStatistics statistics;
};

TEST_F(ReportRefresh, WithoutACurrentArchiveThereIsNothingToShow) {
    ASSERT_FALSE(profile.data->m_ruleCursor->HasCurrentObject());
    // This row shows that a build with nothing to show leaves the view's table as it was.
    statistics.AddRow(1);
    EXPECT_EQ(Build(VelsumReportSummary), std::nullopt);
    EXPECT_EQ(Build(VelsumReportSmart), std::nullopt);
    EXPECT_EQ(statistics.GetRowCount(), 1) << "the view's table stays";
}

// The dates of this test are the user locale's; the texts of FixtureSummary are those of the C
// locale, so the test compares the lines that do not depend on it.
TEST_F(ReportRefresh, TheSummaryIsThatOfTheMostSpecificSelection) {
    // Unlike the archive added with false further down, this one has statistics, so the summary is
    // built from them and not from the no-data text.
    profile.AddArchive("Docs", true);
    const std::string local = FWStringConverter::Local().FormatDateTime(kReportNow, "%c", false);
    // For each of the text's first three colons, withoutDates erases what follows up to the line's
    // end and turns the colon into "=" so the next search finds the next colon. "Summary
    // date/time:    X" becomes "Summary date/time=".
    const auto withoutDates = [](std::string text) {
        for (size_t line = 0; line < 3; ++line) {
            const size_t begin = text.find(':') + 1;
            const size_t end = text.find('\n', begin);
            text.erase(begin, end - begin);
            text.replace(text.find(':'), 1, "=");
        }
        return text;
    };

    std::optional<std::string> text = Build(VelsumReportSummary);
    ASSERT_TRUE(text);
    // Only the first line is compared with the date in the user's locale; the other dated lines
    // are erased before the comparison with the loaded text.
    EXPECT_EQ(text->substr(0, text->find('\n')), "Summary date/time:            " + local);
    EXPECT_EQ(withoutDates(*text), withoutDates(FixtureSummary("Success")));
    EXPECT_EQ(statistics.GetRowCount(), 5);
    EXPECT_EQ(profile.Entry()->GetStatistics().GetRowCount(), 0) << "the entry's own table is cleared";

    // A task selected without an archive still gives the summary of the loaded statistics, without
    // a status line.
    profile.SelectTaskOnly();
    text = Build(VelsumReportSummary);
    ASSERT_TRUE(text);
    EXPECT_EQ(withoutDates(*text), withoutDates(FixtureSummary(""))) << "a task has no status";
    auto* task = profile.data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>();
    EXPECT_EQ(task->GetStatistics().GetRowCount(), 0);

    // With only the profile selected the summary is the same, and the current profile's own table
    // is left empty.
    profile.SelectProfileOnly();
    text = Build(VelsumReportSummary);
    ASSERT_TRUE(text);
    EXPECT_EQ(withoutDates(*text), withoutDates(FixtureSummary("")));
    EXPECT_EQ(ArchiveCurrentProfile->GetStatistics().GetRowCount(), 0);
}

TEST_F(ReportRefresh, AnArchiveWithoutStatisticsHasNoDataYet) {
    profile.AddArchive("Docs", false);
    statistics.AddRow(1);
    EXPECT_EQ(Build(VelsumReportSummary), std::string("No data collected yet"));
    EXPECT_EQ(statistics.GetRowCount(), 0) << "the archive's empty table replaced the view's";
}

TEST_F(ReportRefresh, AStatisticsFileThatCannotBeReadSaysSoAndWhy) {
    profile.AddArchive("Docs", false);
    const std::string path = profile.Archive("Docs") + "Velsum.stat";
    // A directory at the statistics file's path makes the read fail.
    std::filesystem::create_directory(path);
    const std::optional<std::string> text = Build(VelsumReportSummary);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("The statistics file " + path + " could not be read: ", 0), 0u) << *text;
    // A failed read must not be reported as a table with no data.
    EXPECT_EQ(text->find("No data collected yet"), std::string::npos) << *text;
}

TEST_F(ReportRefresh, TheDriveReportNamesTheCurrentArchivesDirectories) {
    profile.AddArchive("Docs", true);
    // The drive report uses the archive's source and archive directories. Neither lies on a
    // recorded disk, so the archive's note is the "same device" sentence.
    const std::optional<std::string> text = Build(VelsumReportSmart);
    ASSERT_TRUE(text);
    const std::string noDisk = UnreadableNote(profile.Source("Docs"), "it lies on no local disk");
    EXPECT_EQ(*text, "Source Directory: " + profile.Source("Docs") + "\n\n" + noDisk +
                         "\n\nArchive Directory: " + profile.Archive("Docs") +
                         "\n\nSame device as source (see above)\n");
    EXPECT_EQ(statistics.GetRowCount(), 0) << "the drive report loads no statistics";
}

}  // namespace
