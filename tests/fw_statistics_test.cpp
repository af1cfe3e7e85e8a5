/*
 * Checks with GoogleTest how FWStatistics behaves: a time-indexed table of 64-bit cells whose
 * columns each carry a mode (Level, Amount or Average) that decides how a value over an interval
 * is read. Small helpers build tables row by row through GetColumn, GetRow and At, and read them
 * back through GetValue or GetValues. Dump flattens a table to "time:name=value" lines so whole
 * tables can be compared after Merge, Load or time-frame pruning. File tests write text into a
 * TempTree directory and check Load, Save and Export byte for byte, including CR LF line ends,
 * date formats, size limits and the errors raised on failure. The last tests load rows and cells
 * at the 64-bit limits to check that sums saturate and interpolation stays exact.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "FWException.h"
#include "FWStatistics.h"
#include "fw_temp_tree.h"
#include "source_location.h"

namespace {

// One row to put in a table: the value written into the column at that time.
struct Cell {
    FWTime time;
    int64_t value;
};

// A table of one column with a row per cell.
FWStatistics OneColumn(FWStatisticsMode mode, const std::vector<Cell>& cells, const std::string& name = "C") {
    FWStatistics table;
    // GetColumn creates the column in the given mode before any row exists; a second cell at the
    // same time reaches the same row through GetRow and overwrites its value.
    const int column = table.GetColumn(name, mode);
    for (const Cell& cell : cells) {
        table.At(table.GetRow(cell.time), column) = cell.value;
    }
    return table;
}

// Finds the column by scanning indexes from 0 until the name matches, so the name must exist in
// the table. The row passed is FindRow(to), and from and to go on to GetValue, so the column's
// mode decides how the interval is read.
int64_t ValueOver(const FWStatistics& table, FWTime from, FWTime to, const std::string& name = "C") {
    int column = 0;
    while (table.GetColumnName(column) != name) {
        ++column;
    }
    return table.GetValue(table.FindRow(to), from, to, column);
}

// One case of the value table: OneColumn builds a table from rows in the given mode, which is then
// read over from..to; behaviour names the case in failure messages through SCOPED_TRACE.
struct ValueCase {
    const char* behaviour;
    FWStatisticsMode mode;
    std::vector<Cell> rows;
    FWTime from;
    FWTime to;
    int64_t expected;
};

// TenAndTwenty holds 10 at time 100 and 20 at 200; FlatTen holds 10 over (0, 100]; Rising climbs
// by 20 every 100 seconds.
const std::vector<Cell> TenAndTwenty = {{100, 10}, {200, 20}};
const std::vector<Cell> FlatTen = {{0, 10}, {100, 10}};
const std::vector<Cell> Rising = {{0, 10}, {100, 30}, {200, 50}};
constexpr auto Level = FWStatisticsMode::Level;
constexpr auto Amount = FWStatisticsMode::Amount;
constexpr auto Average = FWStatisticsMode::Average;

// Level at 150 is 10 + (20 − 10)·50/100 = 15. From (0,0)-(3,10) the level at 1 is 10/3, truncated
// to 3; from (0,10)-(3,0) it is 10 − 3 = 7, so the change is truncated, not the result. An amount
// row spreads its value over the span since the row before: 120..180 is 60/100 of 20 = 12. The
// oldest row has no span and counts whole when from is before it. Average weights each row's value
// by the part of its span inside the interval: Rising over 50..150 is (30·50 + 50·50)/100 = 40.
const ValueCase ValueCases[] = {
    {"level between rows is interpolated", Level, TenAndTwenty, 0, 150, 15},
    {"level before the oldest row is the oldest value", Level, TenAndTwenty, 0, 50, 10},
    {"level after the newest row is the newest value", Level, TenAndTwenty, 0, 300, 20},
    {"level at a row is the row's value", Level, TenAndTwenty, 0, 100, 10},
    {"level ignores from", Level, TenAndTwenty, 500, 150, 15},
    {"level interpolation truncates toward zero", Level, {{0, 0}, {3, 10}}, 0, 1, 3},
    {"level of a falling column truncates toward zero", Level, {{0, 10}, {3, 0}}, 0, 1, 7},
    {"level of an empty table is 0", Level, {}, 0, 150, 0},
    {"amount is split in proportion to time", Amount, TenAndTwenty, 150, 250, 10},
    {"amount from before the oldest row counts the oldest row whole", Amount, TenAndTwenty, 0, 200, 30},
    {"amount over a part of one row's span", Amount, TenAndTwenty, 120, 180, 12},
    {"amount over parts of two rows' spans", Amount, TenAndTwenty, 50, 150, 20},
    {"amount over an empty interval is 0", Amount, TenAndTwenty, 200, 200, 0},
    {"amount over a reversed interval is 0", Amount, TenAndTwenty, 250, 150, 0},
    {"amount of an empty table is 0", Amount, {}, 0, 150, 0},
    {"average of a flat level", Average, FlatTen, 50, 100, 10},
    {"average with no row at or after to is 0", Average, FlatTen, 50, 150, 0},
    {"average is weighted by time", Average, Rising, 50, 150, 40},
    {"average over a reversed interval is 0", Average, Rising, 150, 50, 0},
    {"an unknown mode reads as average", static_cast<FWStatisticsMode>(7), Rising, 50, 150, 40},
};

// Each case gets a fresh table, and SCOPED_TRACE puts the behaviour text into any failure so the
// failing entry of ValueCases can be found.
TEST(Statistics, ColumnValueOverTimeFollowsItsMode) {
    for (const ValueCase& c : ValueCases) {
        SCOPED_TRACE(c.behaviour);
        const FWStatistics table = OneColumn(c.mode, c.rows);
        EXPECT_EQ(ValueOver(table, c.from, c.to), c.expected);
    }
}

TEST(Statistics, ValuesBeyond32BitsAreNotCutShort) {
    // Kilobyte totals of archives over 4 TiB, over spans of years.
    const int64_t big = int64_t{5} << 32;
    // big is 5·2^32, so every value, and every product of a value with a span of years, passes 32
    // bits.
    const FWTime year = 365LL * 86400;
    // Level at one year lies halfway from big to 3·big, giving 2·big; the amount 4·big spreads
    // over two years, so the second year holds half of it; a flat average stays big.
    const FWStatistics level = OneColumn(Level, {{0, big}, {2 * year, 3 * big}});
    EXPECT_EQ(ValueOver(level, 0, year), 2 * big);
    const FWStatistics amount = OneColumn(Amount, {{0, big}, {2 * year, 4 * big}});
    EXPECT_EQ(ValueOver(amount, year, 2 * year), 2 * big);
    const FWStatistics average = OneColumn(Average, {{0, big}, {2 * year, big}});
    EXPECT_EQ(ValueOver(average, 0, 2 * year), big);
}

TEST(Statistics, GetValuesGivesEveryColumn) {
    FWStatistics table;
    const int level = table.GetColumn("L");
    const int amount = table.GetColumn("A", Amount);
    for (const Cell& cell : TenAndTwenty) {
        const int row = table.GetRow(cell.time);
        table.At(row, level) = cell.value;
        table.At(row, amount) = cell.value;
    }
    // The vector starts with four stale entries. GetValues returns the column count, 2, and the
    // test expects the vector cut to those two values in column order: level 20 after the newest
    // row, and half of the amount 20 over 150..250.
    std::vector<int64_t> values = {9, 9, 9, 9};
    EXPECT_EQ(table.GetValues(values, 150, 250), 2);
    EXPECT_EQ(values, (std::vector<int64_t>{20, 10}));
}

TEST(Statistics, ColumnsAreNamedByteForByteAndKeepTheirMode) {
    FWStatistics table;
    // Names compare byte for byte, so a change of case makes a new column. GetColumn without a
    // mode makes a Level column, and it returns the existing index when name and mode match.
    EXPECT_EQ(table.GetColumn("Backup/Count"), 0);
    EXPECT_EQ(table.GetColumn("backup/count"), 1);
    EXPECT_EQ(table.GetColumn("Backup/Count", Level), 0);
    EXPECT_EQ(table.GetColumnMode(1), Level);

    // SetColumnMode changes the modes of the listed columns and appends any missing one, here
    // Purge/Size at index 2.
    table.SetColumnMode({"backup/count", "Purge/Size"}, Amount);
    ASSERT_EQ(table.GetColumnCount(), 3);
    EXPECT_EQ(table.GetColumnName(2), "Purge/Size");
    EXPECT_EQ(table.GetColumnMode(1), Amount);
    EXPECT_EQ(table.GetColumnMode(2), Amount);
    EXPECT_EQ(table.GetColumn("Purge/Size", Amount), 2);

    // Asking for an existing column with another mode raises FWEInternal with FWCodeInternal, and
    // its text names the source file that raised it, as IsInternalErrorIn checks.
    try {
        table.GetColumn("Purge/Size", Level);
        FAIL() << "a column of another mode was accepted";
    } catch (const FWEInternal& e) {
        EXPECT_EQ(e.GetCode(), FWCodeInternal);
        EXPECT_TRUE(IsInternalErrorIn(e.GetText(), "FW/src/FWStatistics.cpp"));
    }
    // Index 3 is one past the last column. The table has three columns but no rows yet, and At
    // with slot 0 raises.
    EXPECT_THROW(table.GetColumnName(3), FWEInternal);
    EXPECT_THROW(table.At(0, 0), FWEInternal);
}

TEST(Statistics, NewColumnsAndRowsStartAtZero) {
    FWStatistics table;
    // An empty table reports 0 for both its first and last times.
    EXPECT_EQ(table.GetFirstTime(), 0);
    EXPECT_EQ(table.GetLastTime(), 0);
    const int a = table.GetColumn("A");
    const int first = table.GetRow(300);
    table.At(first, a) = 5;
    // A row older than the existing one sorts before it in time but takes the next slot, while
    // GetRow at a known time returns the existing slot unchanged.
    const int second = table.GetRow(100);
    EXPECT_EQ(table.GetRow(300), first);
    // A column added afterwards gives every existing row a zero cell, and the earlier cell keeps
    // its 5.
    const int b = table.GetColumn("B");
    EXPECT_EQ(table.At(first, a), 5);
    EXPECT_EQ(table.At(first, b), 0);
    EXPECT_EQ(table.At(second, a), 0);
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.GetFirstTime(), 100);
    EXPECT_EQ(table.GetLastTime(), 300);

    // A row added again at its own time is zeroed in its slot.
    EXPECT_EQ(table.AddRow(300), first);
    // AddRow at an existing time resets that row instead of adding a second one, so the count
    // stays 2.
    EXPECT_EQ(table.At(first, a), 0);
    EXPECT_EQ(table.GetRowCount(), 2);
}

TEST(Statistics, TimeFrameDropsOldRowsAndReusesTheirSlots) {
    FWStatistics table;
    const int column = table.GetColumn("C");
    // With a frame of 100, adding the row at 120 puts the cutoff at 20; 0 is the newest row older
    // than that and is kept, so all three rows stay.
    table.SetTimeFrame(100);
    for (const Cell& cell : std::vector<Cell>{{0, 1}, {50, 2}, {120, 3}}) {
        table.At(table.GetRow(cell.time), column) = cell.value;
    }
    // GetRows maps time to slot; at(0) reads the slot of the row at time 0, which the next row
    // will drop.
    const int droppedSlot = table.GetRows().at(0);

    // Setting the time frame drops nothing; the next row does.
    table.SetTimeFrame(100);
    EXPECT_EQ(table.GetRowCount(), 3);
    // Row 200 moves the cutoff to 100. Rows 0 and 50 are older; 50 is the newer of them and stays,
    // while 0 goes and its slot is handed to 200 with its cells zeroed.
    const int slot = table.AddRow(200);

    std::vector<FWTime> times;
    for (const auto& row : table.GetRows()) {
        times.push_back(row.first);
    }
    // 50 is the newest row older than the cutoff 100 and stays.
    EXPECT_EQ(times, (std::vector<FWTime>{50, 120, 200}));
    EXPECT_EQ(slot, droppedSlot);
    EXPECT_EQ(table.At(slot, column), 0);
    // The row at 50 keeps its value 2 through the pruning; slots 0 to 2 are now all in use.
    EXPECT_EQ(table.At(table.GetRow(50), column), 2);

    // No slot is free any more: the next row gets a new one.
    EXPECT_EQ(table.AddRow(210), 3);

    // Rows all older than the cutoff: only the newest of them stays.
    table.AddRow(1000);
    // Row 1000 puts the cutoff at 900, and 210 is the newest row before it, so only 210 and 1000
    // remain.
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.GetFirstTime(), 210);
}

TEST(Statistics, TimeFrameZeroKeepsEveryRow) {
    FWStatistics table;
    // Rows a million seconds apart would be pruned by any small frame; the default frame keeps all
    // ten.
    for (FWTime time = 0; time < 10; ++time) {
        table.AddRow(time * 1000000);
    }
    EXPECT_EQ(table.GetRowCount(), 10);
}

TEST(Statistics, ClearKeepsFormatsAndTimeFrame) {
    FWStatistics table;
    table.SetTimeFrame(60);
    table.SetReadFormat("mdy");
    table.SetWriteFormat("%c");
    // One row and one column give Clear something to drop.
    table.At(table.GetRow(5), table.GetColumn("C")) = 1;
    table.Clear();
    EXPECT_EQ(table.GetColumnCount(), 0);
    EXPECT_EQ(table.GetRowCount(), 0);
    // GetTimeFrame returns an unsigned value, hence 60u.
    EXPECT_EQ(table.GetTimeFrame(), 60u);
    EXPECT_EQ(table.GetReadFormat(), "mdy");
    EXPECT_EQ(table.GetWriteFormat(), "%c");
    // No slot of the cleared rows is reused.
    EXPECT_EQ(table.AddRow(10), 0);
}

TEST(Statistics, CopyIsDeep) {
    FWStatistics original = OneColumn(Amount, TenAndTwenty);
    FWStatistics copy;
    // Assignment is tested, not construction. The copy's changed cell and new column D must leave
    // the original's value 10 and its single column alone, and the copy keeps the Amount mode.
    copy = original;
    copy.At(copy.GetRow(100), 0) = 99;
    copy.GetColumn("D");
    EXPECT_EQ(original.At(original.GetRow(100), 0), 10);
    EXPECT_EQ(original.GetColumnCount(), 1);
    EXPECT_EQ(copy.GetColumnMode(0), Amount);
}

// The table's rows as "time:name=value,..." lines, for comparing whole tables.
std::vector<std::string> Dump(const FWStatistics& table) {
    // Rows come in time order from GetRows, and each line lists every column in index order, zero
    // cells included. Two tables therefore compare equal only with the same rows, column order and
    // values.
    std::vector<std::string> lines;
    for (const auto& [time, slot] : table.GetRows()) {
        std::string line = std::to_string(time) + ":";
        for (int column = 0; column < table.GetColumnCount(); ++column) {
            // The first column gets no leading comma.
            line += (column == 0 ? "" : ",") + table.GetColumnName(column) + "=" +
                    std::to_string(table.At(slot, column));
        }
        lines.push_back(line);
    }
    return lines;
}

FWStatistics LevelAndAmount(const std::vector<std::vector<int64_t>>& rows) {
    // Each row vector is {time, level, amount}; L is index 0 in Level mode and A is index 1 in
    // Amount mode.
    FWStatistics table;
    const int level = table.GetColumn("L", Level);
    const int amount = table.GetColumn("A", Amount);
    for (const std::vector<int64_t>& row : rows) {
        const int slot = table.GetRow(row[0]);
        table.At(slot, level) = row[1];
        table.At(slot, amount) = row[2];
    }
    return table;
}

TEST(Statistics, MergeInterpolatesLevelsAndSplitsAmounts) {
    // The row at 200 keeps the other half of its amount, 10, and its level 20 plus the other
    // table's last level 5 gives 25. The row at 100 lies before the other table's first row and is
    // left unchanged.
    FWStatistics table = LevelAndAmount({{100, 10, 10}, {200, 20, 20}});
    const FWStatistics other = LevelAndAmount({{150, 5, 4}});
    table.Merge(other);
    // The row at 150 takes the interpolated level 15 and half of the amount of 200; then the
    // other table's level 5 is added from 150 on, and its amount (0 for its first row).
    EXPECT_EQ(Dump(table), (std::vector<std::string>{"100:L=10,A=10", "150:L=20,A=10", "200:L=25,A=10"}));
}

TEST(Statistics, MergeAddsMissingColumnsAndRows) {
    FWStatistics table = OneColumn(Level, {{100, 1}}, "Source/Count");
    FWStatistics other;
    const int amount = other.GetColumn("Backup/Count", Amount);
    const int level = other.GetColumn("Source/Count", Level);
    // Each row is {time, Source/Count level, Backup/Count amount}. Backup/Count is the first
    // column of other but comes after Source/Count in the merged table, which already has
    // Source/Count.
    for (const std::vector<int64_t>& row : std::vector<std::vector<int64_t>>{{50, 7, 2}, {300, 9, 3}}) {
        const int slot = other.GetRow(row[0]);
        other.At(slot, level) = row[1];
        other.At(slot, amount) = row[2];
    }
    table.Merge(other);
    // At 100 the other level between 7 at 50 and 9 at 300 is 7 + 2·50/250 = 7.4, truncated to 7,
    // plus the table's 1 gives 8. At 300 the table's last level 1 plus 9 gives 10. Of the amount 3
    // over (50, 300], the part for (50, 100] truncates to 0, and the row at 300 still shows all 3.
    ASSERT_EQ(table.GetColumnCount(), 2);
    EXPECT_EQ(table.GetColumnMode(1), Amount);
    // 50 lies before every row of the table: a row of zeros; 300 after all: the last levels.
    // The amount of the other table's first row falls out of the empty interval (50, 50].
    EXPECT_EQ(Dump(table), (std::vector<std::string>{"50:Source/Count=7,Backup/Count=0",
                                                     "100:Source/Count=8,Backup/Count=0",
                                                     "300:Source/Count=10,Backup/Count=3"}));
}

TEST(Statistics, MergeIntoAnEmptyTableCopiesLevels) {
    FWStatistics table;
    // The other table's first row at 100 brings its level 1, but its amount 2 covers no interval
    // and is dropped; the row at 200 brings level 3 and amount 4.
    table.Merge(LevelAndAmount({{100, 1, 2}, {200, 3, 4}}));
    // Columns come over in name order.
    EXPECT_EQ(Dump(table), (std::vector<std::string>{"100:A=0,L=1", "200:A=4,L=3"}));
}

TEST(Statistics, MergeTakesOnlyRowsWithinTheTimeFrame) {
    FWStatistics table = LevelAndAmount({{1000, 1, 1}});
    table.SetTimeFrame(500);
    // Cutoff 1000 - 500: the row at 400 is the newest older than it and takes part, 100 not.
    table.Merge(LevelAndAmount({{100, 50, 50}, {400, 60, 60}, {800, 70, 70}}));
    // Row 400 gets level 60 and amount 0 as the first row taken, and 800 brings 70 of each. The
    // table's row at 1000 adds the other table's last level 70 to its own 1 and keeps its amount
    // 1, because the other table has no amount after 800.
    EXPECT_EQ(Dump(table), (std::vector<std::string>{"400:L=60,A=0", "800:L=70,A=70", "1000:L=71,A=1"}));
}

TEST(Statistics, MergeOfALevelColumnWithAnAmountColumnFails) {
    FWStatistics table = OneColumn(Level, TenAndTwenty, "Backup/Count");
    FWStatistics other;
    // The other table's columns are handled in name order. Archive/Count matches nothing and is
    // added; then Backup/Count meets the table's Level column in Amount mode and raises.
    other.GetColumn("Archive/Count", Level);
    other.GetColumn("Backup/Count", Amount);
    other.AddRow(150);
    const std::vector<std::string> before = Dump(table);
    EXPECT_THROW(table.Merge(other), FWEInternal);
    // The columns added before the failure stay; no row was touched.
    EXPECT_EQ(table.GetColumnCount(), 2);
    EXPECT_EQ(table.GetRowCount(), 2);
}

TEST(Statistics, MergeWithItselfDoublesTheValues) {
    FWStatistics table = LevelAndAmount({{100, 1, 2}, {200, 3, 4}});
    // Levels double, and amounts double too except at the first row, whose amount 2 covers no
    // interval and adds nothing.
    table.Merge(table);
    EXPECT_EQ(Dump(table), (std::vector<std::string>{"100:L=2,A=2", "200:L=6,A=8"}));
}

TEST(Statistics, ExportWritesNonZeroColumnsInByteOrderWithCrLf) {
    // Only columns with a non-zero cell are written. Archive/Size holds an explicit 0 and
    // Purge/Count nothing, so neither appears, yet the row at 1700003600 is still written with
    // Backup/Count 0. Export replaces the text passed in, and span 0 takes every row.
    FWStatistics table;
    const int archiveSize = table.GetColumn("Archive/Size");
    const int backupCount = table.GetColumn("Backup/Count", Amount);
    table.GetColumn("Purge/Count", Amount);
    table.At(table.GetRow(1700000000), backupCount) = 3;
    table.At(table.GetRow(1700003600), archiveSize) = 0;
    std::string text = "old text";
    table.Export(text, 0);
    EXPECT_EQ(text, "Date;Backup/Count\r\n1700000000;3\r\n1700003600;0\r\n");

    FWStatistics names;
    const int row = names.GetRow(5);
    int value = 0;
    // The values 1 to 6 go to b, B, a two-byte name, a, _ and Z. The header sorts names by byte
    // value: uppercase, then underscore, then lowercase, with the byte 0xC3 last.
    for (const char* name : {"b", "B", "\xC3\xA9", "a", "_", "Z"}) {
        names.At(row, names.GetColumn(name)) = ++value;
    }
    names.Export(text, 0);
    EXPECT_EQ(text, "Date;B;Z;_;a;b;\xC3\xA9\r\n5;2;6;5;4;1;3\r\n");

    FWStatistics empty;
    empty.GetColumn("A");
    // A column with no rows has no non-zero cell, so only the header is written.
    empty.Export(text, 0);
    EXPECT_EQ(text, "Date\r\n");
}

TEST(Statistics, ExportSpanTakesTheNewestRows) {
    FWStatistics table;
    const int old = table.GetColumn("Old");
    const int recent = table.GetColumn("Recent");
    table.At(table.GetRow(100), old) = 1;
    table.At(table.GetRow(200), recent) = 2;
    // A negative value counts as non-zero for choosing columns.
    table.At(table.GetRow(300), recent) = -3;
    // A row is kept when its time is after the newest time minus the span. Span 200 puts the
    // cutoff at 100 and drops the row at 100 itself; span 1 keeps only 300; a span reaching back
    // past 100 keeps all. Old vanishes once its only non-zero row is gone.
    const struct {
        int64_t span;
        const char* text;
    } cases[] = {
        {0, "Date;Old;Recent\r\n100;1;0\r\n200;0;2\r\n300;0;-3\r\n"},
        {300, "Date;Old;Recent\r\n100;1;0\r\n200;0;2\r\n300;0;-3\r\n"},
        {400, "Date;Old;Recent\r\n100;1;0\r\n200;0;2\r\n300;0;-3\r\n"},
        {299, "Date;Old;Recent\r\n100;1;0\r\n200;0;2\r\n300;0;-3\r\n"},
        {200, "Date;Recent\r\n200;2\r\n300;-3\r\n"},
        {199, "Date;Recent\r\n200;2\r\n300;-3\r\n"},
        {150, "Date;Recent\r\n200;2\r\n300;-3\r\n"},
        {1, "Date;Recent\r\n300;-3\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        std::string text;
        table.Export(text, c.span);
        EXPECT_EQ(text, c.text);
    }
}

TEST(Statistics, ExportWritesDatesByTheWriteFormat) {
    // An empty format writes plain seconds, and s writes whole day numbers, so the last second of
    // a day still gives that day's number. Any other text is used as a strftime-style pattern.
    const struct {
        const char* format;
        FWTime time;
        const char* date;
    } cases[] = {
        {"", 1700000000, "1700000000"},
        // After 2038 the full number, not its low 32 bits.
        {"", 3000000000, "3000000000"},
        {"s", 2 * 86400 + 86399, "25571"},
        {"s", 1700000000, "45244"},
        {"%Y-%m-%d %H:%M:%S", 1700000000, "2023-11-14 22:13:20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        FWStatistics table = OneColumn(Level, {{c.time, 1}});
        table.SetWriteFormat(c.format);
        std::string text;
        table.Export(text, 0);
        // Times past 2^31 seconds must appear as the full number.
        EXPECT_EQ(text, std::string("Date;C\r\n") + c.date + ";1\r\n");
    }
}

// Reads the file in binary mode so the CR LF pairs reach the comparison unchanged.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(Statistics, LoadReadsTheTextFormat) {
    // Parsing rules the cases pin down: a line may hold fewer fields than there are columns,
    // leaving zeros; a repeated date replaces the earlier row; a number keeps its leading digits,
    // so 12y reads as 12 and x as 0; an empty line is a row at date 0.
    const struct {
        const char* behaviour;
        const char* text;
        std::vector<std::string> rows;
    } cases[] = {
        {"rows by date", "Date;A;B\r\n100;1;2\r\n200;3;4\r\n", {"100:A=1,B=2", "200:A=3,B=4"}},
        {"text after the last line end is a last line", "Date;A\r\n100;1", {"100:A=1"}},
        {"a later line of the same date wins", "Date;A;B\r\n100;1;2\r\n100;3\r\n", {"100:A=3,B=0"}},
        {"fields beyond the columns are ignored", "Date;A\r\n100;1;2;3\r\n", {"100:A=1"}},
        {"an empty line is a row at time 0", "Date;A\r\n\r\n100;1\r\n", {"0:A=0", "100:A=1"}},
        {"malformed numbers read as 0", "Date;A;B\r\n100;x;12y\r\n", {"100:A=0,B=12"}},
        {"32-bit dates of older files read the same", "Date;A\r\n2147483647;1\r\n", {"2147483647:A=1"}},
        {"64-bit dates and cells",
         "Date;A\r\n4354819199;-1099511627776\r\n",
         {"4354819199:A=-1099511627776"}},
        {"a header alone gives no rows", "Date;A\r\n", {}},
        {"an empty file gives an empty table", "", {}},
    };
    // Each case loads into a table that already has an Amount column Old and two rows. Load
    // replaces all of it, since Old appears in no expected row, and every loaded column is Level.
    TempTree tree;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        tree.WriteFile("Velsum.stat", c.text);
        FWStatistics table = OneColumn(Amount, TenAndTwenty, "Old");
        table.Load(tree.Path("Velsum.stat"));
        EXPECT_EQ(Dump(table), c.rows);
        for (int column = 0; column < table.GetColumnCount(); ++column) {
            EXPECT_EQ(table.GetColumnMode(column), Level);
        }
    }
}

TEST(Statistics, LoadAppliesNoTimeFrame) {
    TempTree tree;
    tree.WriteFile("Velsum.stat", "Date;A\r\n0;1\r\n100;2\r\n200;3\r\n");
    FWStatistics table;
    // Under AddRow's rule a frame of 10 would drop the row at 0; Load keeps all three rows and
    // leaves the frame at 10.
    table.SetTimeFrame(10);
    table.Load(tree.Path("Velsum.stat"));
    EXPECT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetTimeFrame(), 10u);
}

// A valid file of exactly the size: the digits of one cell fill it up.
std::string FileOfSize(size_t size) {
    // The head is 10 bytes; the zeros plus the final 5 fill the rest, and leading zeros still read
    // as 5. size must be at least 11.
    const std::string head = "Date;A\r\n7;";
    return head + std::string(size - head.size() - 1, '0') + "5";
}

TEST(Statistics, LoadRefusesFilesOfTenMillionAndOneBytes) {
    TempTree tree;
    tree.WriteFile("limit.stat", FileOfSize(10000000));
    tree.WriteFile("over.stat", FileOfSize(10000001));
    FWStatistics table;
    // Exactly 10,000,000 bytes still loads. One byte more raises FWESizeExceeded with the path in
    // its text, and the table in place before that failed Load is left as it was.
    table.Load(tree.Path("limit.stat"));
    EXPECT_EQ(Dump(table), (std::vector<std::string>{"7:A=5"}));

    table = OneColumn(Level, TenAndTwenty);
    const std::vector<std::string> before = Dump(table);
    try {
        table.Load(tree.Path("over.stat"));
        FAIL() << "an oversized file was read";
    } catch (const FWESizeExceeded& e) {
        EXPECT_EQ(e.GetText(), "Size exceeded (" + tree.Path("over.stat") + ")");
    }
    EXPECT_EQ(Dump(table), before);
}

// A header of named columns and a line per date 1..rows that gives its date only: every row still
// has a cell per column.
std::string DatesOnly(size_t columns, size_t rows) {
    // Each row line holds only a date, yet Load gives every row a zero cell in each column, so the
    // cell count is columns times rows.
    std::string text = "Date";
    for (size_t column = 0; column < columns; ++column) {
        text += ";C" + std::to_string(column);
    }
    text += "\r\n";
    for (size_t date = 1; date <= rows; ++date) {
        text += std::to_string(date) + "\r\n";
    }
    return text;
}

TEST(Statistics, LoadRefusesTablesBeyondTheColumnAndCellLimitsAndKeepsTheTable) {
    const struct {
        const char* behaviour;
        size_t columns;
        size_t rows;
        bool loads;
    } cases[] = {
        {"the most columns", FWStatisticsMaxColumns, 2, true},
        {"a column more", FWStatisticsMaxColumns + 1, 0, false},
        {"the most cells", 1000, FWStatisticsMaxCells / 1000, true},
        {"a row more than the cells allow", 1000, FWStatisticsMaxCells / 1000 + 1, false},
    };
    TempTree tree;
    const std::string path = tree.Path("Velsum.stat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        tree.WriteFile("Velsum.stat", DatesOnly(c.columns, c.rows));
        FWStatistics table = OneColumn(Level, TenAndTwenty);
        const std::vector<std::string> before = Dump(table);
        if (c.loads) {
            table.Load(path);
            EXPECT_EQ(table.GetColumnCount(), static_cast<int>(c.columns));
            EXPECT_EQ(table.GetRowCount(), static_cast<int>(c.rows));
            continue;
        }
        // A refused load raises FWESizeExceeded and keeps the single-column table built before it.
        try {
            table.Load(path);
            // ADD_FAILURE, unlike FAIL, does not return, so the checks after the try block still
            // run for this case.
            ADD_FAILURE() << "an oversized table was read";
        } catch (const FWESizeExceeded& e) {
            EXPECT_EQ(e.GetText(), "Size exceeded (" + path + ")");
        }
        EXPECT_EQ(Dump(table), before);
        EXPECT_EQ(table.GetColumnCount(), 1);
    }
}

TEST(Statistics, LoadOfAMissingFileRaisesAndKeepsTheTable) {
    TempTree tree;
    FWStatistics table = OneColumn(Level, TenAndTwenty);
    const std::vector<std::string> before = Dump(table);
    try {
        table.Load(tree.Path("missing.stat"));
        FAIL() << "a missing file was read";
    } catch (const FWECantOpen& e) {
        // The message carries the path, the open mode and the system's text for the missing file.
        EXPECT_EQ(e.GetText(),
                  "Cannot open file " + tree.Path("missing.stat") + " mode=read (No such file or directory)");
    }
    EXPECT_EQ(Dump(table), before);
}

TEST(Statistics, DatesAfter2038AndCellsOver32BitsRoundTrip) {
    TempTree tree;
    const std::string path = tree.Path("Velsum.stat");
    tree.WriteFile("Velsum.stat", "previous content");
    FWStatistics table;
    const int a = table.GetColumn("A");
    // A row past 2^31 seconds and cells of 2^33 + 5 and −2^40 need all 64 bits, both in the saved
    // text and on reading back.
    const int b = table.GetColumn("B", Amount);
    const int row = table.GetRow(3000000000);
    table.At(row, a) = (int64_t{1} << 33) + 5;
    table.At(row, b) = -(int64_t{1} << 40);
    table.At(table.GetRow(1700000000), a) = 1;
    table.Save(path);
    EXPECT_EQ(ReadBytes(path), "Date;A;B\r\n1700000000;1;0\r\n3000000000;8589934597;-1099511627776\r\n");
    // No .tmp file is left beside the target after a successful Save.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    FWStatistics loaded;
    loaded.Load(path);
    // Load makes every column Level, which Dump does not show, so only rows and cells are
    // compared.
    EXPECT_EQ(Dump(loaded), Dump(table));
}

TEST(Statistics, SaveWritesTheRowsWithinTheTimeFrame) {
    TempTree tree;
    FWStatistics table = OneColumn(Level, {{0, 1}, {50, 2}, {120, 3}});
    // The frame is set after the rows, so all three are in memory. Save writes only 50 and 120,
    // the rows after the cutoff 120 − 100 = 20.
    table.SetTimeFrame(100);
    table.Save(tree.Path("Velsum.stat"));
    EXPECT_EQ(ReadBytes(tree.Path("Velsum.stat")), "Date;C\r\n50;2\r\n120;3\r\n");
}

TEST(Statistics, DatesRoundTripByTheirFormats) {
    // With s, 1700000000 comes back as 1699920000 = 19675·86400, the start of its day. mdy reads
    // the month-first pattern back to the same second, and dmy reads the day-first one, even past
    // 2^31 seconds.
    const struct {
        const char* writeFormat;
        const char* readFormat;
        FWTime written;
        FWTime read;
    } cases[] = {
        {"", "", 1700000000, 1700000000},
        // Day numbers keep the day only.
        {"s", "s", 1700000000, 1699920000},
        {"%m/%d/%Y %H:%M:%S", "mdy", 1700000000, 1700000000},
        {"%d.%m.%Y %H:%M:%S", "dmy", 3000000000, 3000000000},
    };
    TempTree tree;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writeFormat);
        FWStatistics table = OneColumn(Level, {{c.written, 1}});
        table.SetWriteFormat(c.writeFormat);
        table.Save(tree.Path("Velsum.stat"));
        FWStatistics loaded;
        loaded.SetReadFormat(c.readFormat);
        loaded.Load(tree.Path("Velsum.stat"));
        EXPECT_EQ(Dump(loaded), (std::vector<std::string>{std::to_string(c.read) + ":C=1"}));
    }

    // Fractions of a day round to the nearest second.
    tree.WriteFile("days.stat", "Date;C\r\n45244.92593;1\r\n");
    // The day number is 45244 plus .92593 of a day. That fraction is 80000.35 seconds, which
    // rounds to 80000, and 1699920000 + 80000 = 1700000000.
    FWStatistics days;
    days.SetReadFormat("s");
    days.Load(tree.Path("days.stat"));
    EXPECT_EQ(days.GetFirstTime(), 1700000000);
}

TEST(Statistics, SaveNeverWritesThroughALinkPlantedBesideTheFile) {
    TempTree tree;
    // A link with the file's name plus .tmp points at another file. Save must replace Velsum.stat
    // with the new rows and keep its 0640 permission bits, while the link's target keeps its
    // content.
    tree.WriteFile("victim", "untouched");
    tree.WriteFile("Velsum.stat", "previous", 0640);
    tree.MakeLink(tree.Path("victim"), "Velsum.stat.tmp");
    const FWStatistics table = OneColumn(Level, TenAndTwenty);
    table.Save(tree.Path("Velsum.stat"));
    EXPECT_EQ(ReadBytes(tree.Path("Velsum.stat")), "Date;C\r\n100;10\r\n200;20\r\n");
    EXPECT_EQ(tree.Mode("Velsum.stat"), 0640u);
    // The link itself is still there afterwards, as the listing shows.
    EXPECT_EQ(ReadBytes(tree.Path("victim")), "untouched");
    // Nothing else is left beside the file.
    EXPECT_EQ(tree.List(""), "Velsum.stat,Velsum.stat.tmp,victim");
}

TEST(Statistics, FailedSaveRaisesAndKeepsThePreviousFile) {
    TempTree tree;
    const FWStatistics table = OneColumn(Level, TenAndTwenty);
    // A missing parent directory makes the open fail with FWECantOpen, and Save does not create
    // the directory.
    EXPECT_THROW(table.Save(tree.Path("missing/Velsum.stat")), FWECantOpen);
    EXPECT_FALSE(std::filesystem::exists(tree.Path("missing")));

    // A directory in the file's place cannot be replaced: the rename fails.
    tree.MakeDirectory("Velsum.stat");
    // A file inside the directory shows whether Save disturbed it.
    tree.WriteFile("Velsum.stat/keep", "kept");
    // The failed rename raises FWEOperationFailed, and no .tmp file stays behind.
    EXPECT_THROW(table.Save(tree.Path("Velsum.stat")), FWEOperationFailed);
    EXPECT_EQ(ReadBytes(tree.Path("Velsum.stat/keep")), "kept");
    EXPECT_FALSE(std::filesystem::exists(tree.Path("Velsum.stat.tmp")));
    EXPECT_EQ(tree.List(""), "Velsum.stat");
}

// Statistics files live on the backup disk, which may be shared or damaged: their times and cells
// may be anything that fits 64 bits.
constexpr FWTime LowestTime = std::numeric_limits<int64_t>::min();
constexpr FWTime HighestTime = std::numeric_limits<int64_t>::max();
constexpr int64_t Lowest = std::numeric_limits<int64_t>::min();
constexpr int64_t Highest = std::numeric_limits<int64_t>::max();
// One year of seconds, 31536000, in an unsigned type like the time frame that GetTimeFrame
// returns.
constexpr uint32_t OneYear = 365 * 86400;

// Writes the text to Velsum.stat in the tree and loads it into a fresh table, so every column
// comes back in Level mode.
FWStatistics LoadText(TempTree& tree, const std::string& text) {
    tree.WriteFile("Velsum.stat", text);
    FWStatistics table;
    table.Load(tree.Path("Velsum.stat"));
    return table;
}

// The row times in order, without slots or cells.
std::vector<FWTime> Times(const FWStatistics& table) {
    std::vector<FWTime> times;
    for (const auto& row : table.GetRows()) {
        times.push_back(row.first);
    }
    return times;
}

TEST(Statistics, RowsAtTheLowestTimesMergeIntoATimeFrameWithoutLosingRows) {
    TempTree tree;
    // The first line is empty, so the header names no columns; the three rows carry only times,
    // one of them the lowest int64 value.
    const FWStatistics other = LoadText(tree, "\r\n-9223372036854775808\r\n-9223372036854775803\r\n100\r\n");
    ASSERT_EQ(Times(other), (std::vector<FWTime>{LowestTime, LowestTime + 5, 100}));

    FWStatistics table;
    table.SetTimeFrame(OneYear);
    // Into an empty table, the newest row before 100 minus one year is LowestTime + 5, so
    // LowestTime is left out, as in the earlier time-frame merge.
    table.Merge(other);
    // The cutoff of a row at the lowest times is the lowest time: nothing is older.
    EXPECT_EQ(Times(table), (std::vector<FWTime>{LowestTime + 5, 100}));
    // The second merge brings LowestTime back, and the times near the lowest value do not wrap
    // round to high times.
    table.Merge(other);
    EXPECT_EQ(Times(table), (std::vector<FWTime>{LowestTime, LowestTime + 5, 100}));
    EXPECT_EQ(table.GetColumnCount(), 0);

    // A row within the time frame of the lowest time drops nothing; a later one drops as usual.
    FWStatistics rows;
    rows.SetTimeFrame(OneYear);
    // Each cutoff, a row's time minus one year, would fall below the lowest value, so none of
    // these three rows counts as older and all of them stay.
    rows.AddRow(LowestTime + 1);
    rows.AddRow(LowestTime);
    rows.AddRow(LowestTime + 2);
    EXPECT_EQ(Times(rows), (std::vector<FWTime>{LowestTime, LowestTime + 1, LowestTime + 2}));
    // Row 0 puts the cutoff at −31536000, after all three; LowestTime + 2 is the newest row before
    // it and stays.
    rows.AddRow(0);
    EXPECT_EQ(Times(rows), (std::vector<FWTime>{LowestTime + 2, 0}));
}

TEST(Statistics, MergedSumsStopAtTheLimits) {
    const struct {
        const char* behaviour;
        const char* text;
        std::vector<std::string> once;
        std::vector<std::string> twice;
    } cases[] = {
        {"a sum above the highest value",
         ";\r\n;8888888888888818181",
         {"0:=8888888888888818181"},
         {"0:=9223372036854775807"}},
        {"a sum below the lowest value",
         "Date;A\r\n0;-8888888888888818181\r\n",
         {"0:A=-8888888888888818181"},
         {"0:A=-9223372036854775808"}},
        {"cells at the limits",
         "Date;A;B\r\n7;9223372036854775807;-9223372036854775808\r\n",
         {"7:A=9223372036854775807,B=-9223372036854775808"},
         {"7:A=9223372036854775807,B=-9223372036854775808"}},
    };
    TempTree tree;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const FWStatistics other = LoadText(tree, c.text);
        FWStatistics table;
        table.Merge(other);
        EXPECT_EQ(Dump(table), c.once);
        table.Merge(other);
        EXPECT_EQ(Dump(table), c.twice);
    }

    // Amounts saturate the same way.
    FWStatistics amounts = OneColumn(Amount, {{0, Highest}, {10, Highest}});
    // The row at 0 keeps Highest, as a first row's amount adds nothing, and at 10 Highest plus
    // Highest stops at Highest.
    amounts.Merge(OneColumn(Amount, {{0, Highest}, {10, Highest}}));
    EXPECT_EQ(Dump(amounts), (std::vector<std::string>{"0:C=" + std::to_string(Highest),
                                                       "10:C=" + std::to_string(Highest)}));
}

TEST(Statistics, ValuesOfRowsFarApartAreExact) {
    // Spans here reach 2^64 − 1 seconds and value differences reach as much, so products of a span
    // and a value need more than 64 bits, and the expected results are exact. For example, −1000 +
    // 2000·2^63/(2^63 + 3600) is just under 1000 and truncates to 999.
    const struct {
        const char* behaviour;
        FWStatisticsMode mode;
        const char* text;
        FWTime from;
        FWTime to;
        int64_t expected;
    } cases[] = {
        {"level between the lowest time and an hour", Level,
         "Date;C\r\n-9223372036854775808;-1000\r\n3600;1000\r\n", 0, 0, 999},
        {"level across the whole range", Level,
         "Date;C\r\n-9223372036854775808;-9223372036854775808\r\n9223372036854775807;9223372036854775807\r\n",
         0, 0, 0},
        {"level near the highest time", Level,
         "Date;C\r\n-9223372036854775808;-9223372036854775808\r\n9223372036854775807;9223372036854775807\r\n",
         0, HighestTime - 1, Highest - 1},
        {"falling level across the whole range", Level,
         "Date;C\r\n-9223372036854775808;9223372036854775807\r\n9223372036854775807;-9223372036854775808\r\n",
         0, -1, 0},
        {"amount of a row that began at the lowest time", Amount,
         "Date;C\r\n-9223372036854775808;10\r\n3600;4611686018427387904\r\n", 0, 1800, 900},
        {"amount over the whole range stops at the highest value", Amount,
         "Date;C\r\n-9223372036854775808;9223372036854775807\r\n0;9223372036854775807\r\n"
         "9223372036854775807;9223372036854775807\r\n",
         LowestTime, HighestTime, Highest},
        {"amount over two seconds of rows far apart", Amount,
         "Date;C\r\n-9223372036854775808;9223372036854775807\r\n0;9223372036854775807\r\n"
         "9223372036854775807;9223372036854775807\r\n",
         -1, 1, 2},
        {"amount of the lowest value over nearly the whole range", Amount,
         "Date;C\r\n-9223372036854775808;9223372036854775807\r\n9223372036854775807;-9223372036854775808\r\n",
         LowestTime + 1, HighestTime - 1, Lowest + 1},
        {"average over the whole range", Average,
         "Date;C\r\n-9223372036854775808;1\r\n9223372036854775807;3\r\n", LowestTime, HighestTime, 3},
        {"average from the lowest time", Average, "Date;C\r\n-9223372036854775808;7\r\n3600;7\r\n",
         LowestTime, 3600, 7},
        {"average of the extremes", Average,
         "Date;C\r\n-9223372036854775808;-9223372036854775808\r\n0;9223372036854775807\r\n"
         "9223372036854775807;-9223372036854775808\r\n",
         LowestTime, HighestTime, 0},
        {"average of the highest value over half the range", Average,
         "Date;C\r\n-9223372036854775808;-9223372036854775808\r\n0;9223372036854775807\r\n"
         "9223372036854775807;-9223372036854775808\r\n",
         LowestTime, 0, Highest},
    };
    TempTree tree;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        FWStatistics table = LoadText(tree, c.text);
        // Load makes C a Level column, so each case sets its mode afterwards.
        table.SetColumnMode({"C"}, c.mode);
        EXPECT_EQ(ValueOver(table, c.from, c.to), c.expected);
    }
}

}  // namespace
