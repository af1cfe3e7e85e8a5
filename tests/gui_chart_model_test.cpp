// What the size chart and the statistics charts draw, without a display: the size classes and
// the byte axis's ticks, the series, rates and time ranges of the statistics tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "ArchiveGlobals.h"
#include "FWTestTimeZone.h"
#include "VelsumChartModel.h"
#include "cairoChartPlotter.h"
#include "gui_chart_test_points.h"

namespace {

// Stored sizes and statistics cells are in kilobytes while the charts show bytes, so expectations
// multiply by KB.
constexpr double KB = 1024.0;
// Pixel size of every test chart; the tick filtering in VisibleTicks works on this plot area.
constexpr int ChartWidth = 640;
constexpr int ChartHeight = 360;

// One file per entry, each with one version of that many kilobytes.
GUIFileInfo::FileList FilesOfSizes(const std::vector<int>& kilobytes) {
    // Each version's size is given in kilobytes; the class tests expect the charted sizes to be
    // these numbers times KB.
    GUIFileInfo::FileList files;
    for (size_t i = 0; i < kilobytes.size(); ++i) {
        auto file = std::make_unique<ArchiveFile>();
        file->SetPath("file" + std::to_string(i));
        auto version = std::make_unique<ArchiveFileVersion>();
        version->SetSize(kilobytes[i]);
        file->AddVersion(std::move(version));
        files.push_back(std::move(file));
    }
    return files;
}

std::unique_ptr<cairoChartPlotter> SizeChart() {
    // A fresh, unfilled size chart at the fixed test size with a default font.
    auto plotter = std::make_unique<cairoChartPlotter>();
    plotter->SetSize(ChartWidth, ChartHeight);
    VelsumConfigureSizeChart(*plotter, ChartFont{});
    return plotter;
}

struct Tick {
    double value;
    std::string label;
};

// The major ticks inside the plot, with their labels.
std::vector<Tick> VisibleTicks(const ChartPlotter& plotter, const ChartAxis& axis, bool horizontal) {
    // A horizontal axis runs from the origin's x to the plot's right edge, a vertical one from the
    // origin's y to its bottom; GetMajorTicks gets the far edge and ticks before the near edge are
    // dropped, so only ticks inside the plot remain.
    const int start = horizontal ? plotter.m_plotOrigin.x : plotter.m_plotOrigin.y;
    const int end = horizontal ? plotter.GetPlotRight() : plotter.GetPlotBottom();
    std::vector<Tick> ticks;
    for (const ChartTick& tick : axis.GetMajorTicks(end)) {
        if (tick.pixel >= start) {
            std::string label;
            // FormatLabel writes the text the axis would draw at that value.
            axis.FormatLabel(label, tick.value);
            ticks.push_back({tick.value, label});
        }
    }
    return ticks;
}

// Size chart

TEST(SizeChartAxis, TicksFallOnTheDecimalSizeStepsOfBinaryUnits) {
    // The x axis spans 256 bytes (2^8) to 2^32 bytes in base-2 exponent units. A major tick every
    // 10/3 units, close to log2(10), with one minor tick lands on 1K, 10K and so on up to 1G:
    // seven visible ticks, one under each size class.
    auto plotter = SizeChart();
    GUIFileInfo::FileList none;
    VelsumFillSizeChart(*plotter, none, true);
    const ChartAxis* axis = plotter->GetXAxis();
    ASSERT_NE(dynamic_cast<const VelsumChartPanelXAxis*>(axis), nullptr);
    EXPECT_DOUBLE_EQ(axis->TickStep(), 10.0 / 3.0);
    EXPECT_EQ(axis->m_minorTickCount, 1u);
    EXPECT_DOUBLE_EQ(axis->m_shownMinimum, 256);
    EXPECT_DOUBLE_EQ(axis->m_shownMaximum, 4294967296.0);

    const std::vector<Tick> expected = {{1024, "1K"},      {10240, "10K"},    {102400, "100K"},
                                        {1048576, "1M"},   {10485760, "10M"}, {104857600, "100M"},
                                        {1073741824, "1G"}};
    const std::vector<Tick> ticks = VisibleTicks(*plotter, *axis, true);
    ASSERT_EQ(ticks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(ticks[i].value, expected[i].value);
        EXPECT_EQ(ticks[i].label, expected[i].label);
        // Each bar stands on its tick.
        EXPECT_DOUBLE_EQ(VelsumSizeClassBytes[i], expected[i].value);
    }
}

TEST(SizeChartAxis, APositionMapsToTheSizeStepItFallsOn) {
    struct Case {
        double u;
        double value;
    };
    // From 8.3 up to just below 41.6 a position snaps to 1024 times a power of ten, each step
    // about 10/3 wide (10 and 11.59 give 1K, 11.6 gives 10K, 38.3 to 41.59 give 1T); outside that
    // band the value is 2 to the position, so 3 gives 8 and 8.29 gives 2^8.29.
    const Case cases[] = {
        {8.29, std::exp2(8.29)},
        {8.3, 1024},
        {10, 1024},
        {11.59, 1024},
        {11.6, 10240},
        {14.99, 10240},
        {15, 102400},
        {18.3, 1048576},
        {21.6, 10485760},
        {25, 104857600},
        {28.3, 1073741824},
        {31.6, 10737418240.0},
        {35, 107374182400.0},
        {38.3, 1099511627776.0},
        {41.59, 1099511627776.0},
        {41.6, std::exp2(41.6)},
        {3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        EXPECT_DOUBLE_EQ(VelsumChartPanelXAxis::SizeStepAt(c.u), c.value);
    }
}

TEST(SizeChartAxis, TheStepIsOneDecadeWhateverTheRawStep) {
    // For each of these raw steps RoundTickStep sets one decade, 10/3 as a double, and one minor
    // tick, dropping the computed step and the minor count of 10.
    for (double raw : {0.01, 1.0, 3.0, 50.0}) {
        VelsumChartPanelXAxis axis;
        axis.m_step = raw;
        axis.m_minorTickCount = 10;
        axis.RoundTickStep();
        EXPECT_DOUBLE_EQ(axis.m_step, 3.3333333333333335);
        EXPECT_EQ(axis.m_minorTickCount, 1u);
    }
    // A copy keeps the ticks on the size steps.
    auto plotter = SizeChart();
    const std::unique_ptr<ChartPlotter> copy = plotter->Clone();
    EXPECT_NE(dynamic_cast<const VelsumChartPanelXAxis*>(copy->GetXAxis()), nullptr);
}

TEST(SizeChartClasses, EachVersionCountsIntoTheClassOfItsSize) {
    // Kilobytes at and just beyond each class limit.
    const GUIFileInfo::FileList files =
        FilesOfSizes({1, 3, 4, 30, 31, 300, 301, 3072, 3073, 30720, 30721, 307200, 307201, 2000000});
    struct Class {
        double count;
        double kilobytes;
    };
    // Class limits are 3, 30, 300, 3072, 30720 and 307200 KB with the last class open, so each
    // pair lands in one class: 1 and 3 KB sum to 4, 4 and 30 to 34, up to 307201 and 2000000 to
    // 2307201 KB in the 1G class.
    const Class classes[] = {{2, 4}, {2, 34}, {2, 331}, {2, 3373}, {2, 33793}, {2, 337921}, {2, 2307201}};
    double largestCount = 0;
    double largestSize = 0;
    // The bool chooses kilobyte sums in bytes (true) or version counts (false); the out parameter
    // receives the tallest class, here 2 versions or 2307201 KB.
    const std::vector<ChartDataPoint> counts = VelsumSizeChartPoints(files, false, largestCount);
    const std::vector<ChartDataPoint> sizes = VelsumSizeChartPoints(files, true, largestSize);
    ASSERT_EQ(counts.size(), 7u);
    ASSERT_EQ(sizes.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(counts[i].x, VelsumSizeClassBytes[i]);
        EXPECT_DOUBLE_EQ(counts[i].y, classes[i].count);
        EXPECT_DOUBLE_EQ(sizes[i].x, VelsumSizeClassBytes[i]);
        EXPECT_DOUBLE_EQ(sizes[i].y, classes[i].kilobytes * KB);
    }
    EXPECT_DOUBLE_EQ(largestCount, 2);
    EXPECT_DOUBLE_EQ(largestSize, 2307201 * KB);
}

TEST(SizeChartClasses, NoFilesGiveSevenEmptyClassesOnAnAxisUpToOne) {
    // With nothing to count, both kinds still give one zero point per class and a y axis of 0 to 1
    // instead of a zero-height range.
    for (bool size : {false, true}) {
        SCOPED_TRACE(size);
        auto plotter = SizeChart();
        GUIFileInfo::FileList none;
        VelsumFillSizeChart(*plotter, none, size);
        const std::vector<ChartDataPoint> points = FirstLinePoints(*plotter);
        ASSERT_EQ(points.size(), 7u);
        for (const ChartDataPoint& point : points) {
            EXPECT_EQ(point.y, 0);
        }
        EXPECT_DOUBLE_EQ(plotter->GetYAxis()->m_maximum, 1);
        EXPECT_DOUBLE_EQ(plotter->GetYAxis()->m_minimum, 0);
    }
}

TEST(SizeChartClasses, SizesGetByteLabelsAndCountsPlainNumbers) {
    // 1024 files of 1 KB: 1 MB in the first class.
    const GUIFileInfo::FileList files = FilesOfSizes(std::vector<int>(1024, 1));
    auto plotter = SizeChart();

    // Sizes get a binary axis up to 1 MB whose visible labels, such as 512K, all carry a K suffix.
    VelsumFillSizeChart(*plotter, files, true);
    ASSERT_NE(dynamic_cast<const ChartBinaryLinearAxis*>(plotter->GetYAxis()), nullptr);
    EXPECT_DOUBLE_EQ(plotter->GetYAxis()->m_maximum, 1024 * KB);
    std::vector<std::string> labels;
    for (const Tick& tick : VisibleTicks(*plotter, *plotter->GetYAxis(), false)) {
        labels.push_back(tick.label);
    }
    EXPECT_NE(std::find(labels.begin(), labels.end(), "512K"), labels.end())
        << ::testing::PrintToString(labels);
    for (const std::string& label : labels) {
        EXPECT_EQ(label.back(), 'K') << label;
    }

    // The same files as counts: only the y axis and the heights change.
    VelsumFillSizeChart(*plotter, files, false);
    const ChartAxis* counts = plotter->GetYAxis();
    EXPECT_EQ(dynamic_cast<const ChartBinaryLinearAxis*>(counts), nullptr);
    ASSERT_NE(dynamic_cast<const ChartLinearAxis*>(counts), nullptr);
    EXPECT_DOUBLE_EQ(counts->m_maximum, 1024);
    for (const Tick& tick : VisibleTicks(*plotter, *counts, false)) {
        EXPECT_EQ(tick.label.find_first_not_of("0123456789"), std::string::npos) << tick.label;
    }
    // All 1024 one-kilobyte versions fall into the first class, whose limit is 3 KB.
    ExpectPoints(FirstLinePoints(*plotter), {{1024, 1024},
                                             {10240, 0},
                                             {102400, 0},
                                             {1048576, 0},
                                             {10485760, 0},
                                             {104857600, 0},
                                             {1073741824, 0}});
}

// Statistics charts

TEST(StatisticsSeries, KindValueAndTypeSelectTheSeries) {
    struct Case {
        int kind;
        int value;
        int type;
        int series;
        bool rate;
    };
    // The series is kind times 4, plus the lowest bit of value times 2, plus the lowest bit of
    // type; series 4 to 7 are rates. Kind 1, value 3, type 2 gives 4 + 2 + 0 = 6.
    const Case cases[] = {
        {0, 0, 0, 0, false},
        {0, 0, 1, 1, false},
        {0, 1, 0, 2, false},
        {0, 1, 1, 3, false},
        {1, 0, 0, 4, true},
        {1, 0, 1, 5, true},
        {1, 1, 0, 6, true},
        {1, 1, 1, 7, true},
        // Only the lowest bit of a selection counts.
        {0, 2, 3, 1, false},
        {1, 3, 2, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.value << "/" << c.type);
        const int series = VelsumStatisticsSeries(c.kind, c.value, c.type);
        EXPECT_EQ(series, c.series);
        EXPECT_EQ(VelsumStatisticsIsRate(series), c.rate);
    }
}

// A table with one row at 1000 holding each key's position (1 to 15) as its value, and a row at
// 2000 with twice those values.
FWStatistics NumberedTable() {
    FWStatistics table;
    const int first = table.AddRow(1000);
    for (int i = 0; i < ArchiveStatisticsKeyCount; ++i) {
        table.At(first, table.GetColumn(ArchiveStatisticsKeys[i])) = i + 1;
    }
    const int second = table.AddRow(2000);
    for (int i = 0; i < ArchiveStatisticsKeyCount; ++i) {
        table.At(second, table.GetColumn(ArchiveStatisticsKeys[i])) = 2 * (i + 1);
    }
    return table;
}

TEST(StatisticsSeries, EachSeriesReadsItsColumnsInBytes) {
    // Key positions: Backup/Count 1, Backup/Read 2, Backup/Write 3, Purge/Count 4, Purge/Size 5,
    // Restore/Count 6, Restore/Read 7, Restore/Write 8, Source/Count 9, Source/Size 10,
    // Archive/Count 11, Archive/Size 12, Verify/Count 13, Verify/Source 14, Verify/Target 15.
    const double expected[8] = {11,         12 * KB,           9,          10 * KB,
                                1 + 6 + 13, (3 + 7 + 15) * KB, 1 + 6 + 13, (2 + 8 + 14) * KB};
    FWStatistics table = NumberedTable();
    for (int series = 0; series < 8; ++series) {
        SCOPED_TRACE(series);
        const std::vector<VelsumStatisticsValue> values = VelsumStatisticsValues(table, series);
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0].time, 1000);
        EXPECT_DOUBLE_EQ(values[0].value, expected[series]);
        EXPECT_EQ(values[1].time, 2000);
        EXPECT_DOUBLE_EQ(values[1].value, 2 * expected[series]);
    }
}

TEST(StatisticsSeries, MissingColumnsReadAsZeroAndNegativeCellsAsNothing) {
    FWStatistics table;
    const int row = table.AddRow(500);
    // The -7 adds nothing, so series 4 sums only the Verify count of 4, with the absent Restore
    // count read as 0.
    table.At(row, table.GetColumn(ArchiveKeyBackupCount)) = -7;
    table.At(row, table.GetColumn(ArchiveKeyVerifyCount)) = 4;
    const std::vector<VelsumStatisticsValue> values = VelsumStatisticsValues(table, 4);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_DOUBLE_EQ(values[0].value, 4);
    // The view's table gained the column it lacked.
    EXPECT_EQ(table.GetColumnCount(), 3);
    EXPECT_TRUE(VelsumStatisticsValues(table, 1).front().value == 0);
}

TEST(StatisticsRange, EachChoiceGivesItsTimeRange) {
    // Monday 14 December 2026, 12:00 UTC.
    const FWTime now = DaysFromCivil(2026, 12, 14) * 86400 + 12 * 3600;
    const FWTime monthBefore = DaysFromCivil(2026, 11, 14) * 86400 + 12 * 3600;
    FWStatistics empty;
    FWStatistics one;
    one.AddRow(now - 10 * 86400);
    FWStatistics two;
    two.AddRow(now - 10 * 86400);
    two.AddRow(now - 3 * 86400);
    struct Case {
        const char* name;
        int range;
        const FWStatistics* table;
        FWTime from;
        FWTime to;
    };
    // Auto needs two rows to span from the first to the last and falls back to the last 24 hours
    // with fewer. Day and week count back 86400 and 604800 seconds, while a month steps back one
    // calendar month to the same day and hour.
    const Case cases[] = {
        {"auto, no rows", VelsumStatisticsRangeAuto, &empty, now - 86400, now},
        {"auto, one row", VelsumStatisticsRangeAuto, &one, now - 86400, now},
        {"auto, two rows", VelsumStatisticsRangeAuto, &two, now - 10 * 86400, now - 3 * 86400},
        {"24 hours", VelsumStatisticsRangeDay, &two, now - 86400, now},
        {"week", VelsumStatisticsRangeWeek, &two, now - 604800, now},
        {"month", VelsumStatisticsRangeMonth, &two, monthBefore, now},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both start at -1 so that a choice leaving either unset fails the check.
        FWTime from = -1;
        FWTime to = -1;
        VelsumStatisticsTimeRange(c.range, *c.table, now, from, to);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
    }
}

TEST(StatisticsRange, AMonthBackFromTheEndOfMarchOverflowsAsTheCalendarDoes) {
    // 31 March minus a month is "31 February", which is 3 March.
    const FWTime now = DaysFromCivil(2026, 3, 31) * 86400;
    FWStatistics table;
    FWTime from = 0;
    FWTime to = 0;
    VelsumStatisticsTimeRange(VelsumStatisticsRangeMonth, table, now, from, to);
    // 2026 is no leap year, so "31 February" lies three days past 28 February.
    EXPECT_EQ(from, DaysFromCivil(2026, 3, 3) * 86400);
    EXPECT_EQ(to, now);
}

TEST(StatisticsPoints, LevelsAndRatesAsTheCurveShowsThem) {
    struct Case {
        const char* name;
        std::vector<VelsumStatisticsValue> rows;
        bool rate;
        FWTime from;
        FWTime to;
        std::vector<ChartDataPoint> points;
    };
    // Levels plot as given. A rate row's amount is divided by the seconds since the row before and
    // drawn flat from one second after that row to its own time: 300 over 100 seconds gives 3 at
    // 101 and 200, 40 over 400 gives 0.1. The first row plots 0. Rows at one time keep the last
    // level or add their amounts (20 + 80 over 100 seconds gives 1). A row before the range still
    // sets the first rate: 50 over 100 seconds gives 0.5 at 200.
    const Case cases[] = {
        {"levels", {{100, 5}, {200, 7}, {400, 3}}, false, 0, 1000, {{100, 5}, {200, 7}, {400, 3}}},
        {"rates: first row, then each interval flat",
         {{100, 50}, {200, 300}},
         true,
         0,
         1000,
         {{100, 0}, {101, 3}, {200, 3}}},
        {"rates over three rows",
         {{100, 50}, {200, 300}, {600, 40}},
         true,
         0,
         1000,
         {{100, 0}, {101, 3}, {200, 3}, {201, 0.1}, {600, 0.1}}},
        {"level rows at one time keep the last",
         {{100, 5}, {100, 9}, {200, 7}},
         false,
         0,
         1000,
         {{100, 9}, {200, 7}}},
        {"amounts at one time add up",
         {{100, 10}, {200, 20}, {200, 80}},
         true,
         0,
         1000,
         {{100, 0}, {101, 1}, {200, 1}}},
        {"rows at time 0 divide by nothing", {{0, 10}, {0, 20}}, true, 0, 1000, {{0, 0}}},
        {"the range cuts off rows on both sides",
         {{100, 1}, {200, 2}, {300, 3}, {400, 4}},
         false,
         200,
         300,
         {{200, 2}, {300, 3}}},
        {"the first row of the range shows the rate since the row before it",
         {{100, 10}, {200, 50}, {300, 100}},
         true,
         150,
         1000,
         {{200, 0.5}, {201, 1}, {300, 1}}},
        {"rows older than the range give nothing", {{100, 1}, {200, 2}}, true, 500, 1000, {}},
        {"rows out of order are taken in time order",
         {{200, 7}, {100, 5}},
         false,
         0,
         1000,
         {{100, 5}, {200, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPoints(VelsumStatisticsPoints(c.rows, c.rate, c.from, c.to), c.points);
    }
}

std::unique_ptr<cairoChartPlotter> StatisticsChart(FWTime now) {
    auto plotter = std::make_unique<cairoChartPlotter>();
    plotter->SetSize(ChartWidth, ChartHeight);
    VelsumConfigureStatisticsChart(*plotter, ChartFont{}, now);
    return plotter;
}

TEST(StatisticsChart, StartsWithFourDaysUpToNowAndALightCurve) {
    // 345600 seconds is four days; the chart starts without a y axis, which loading a series
    // supplies.
    const FWTime now = 1800000000;
    auto plotter = StatisticsChart(now);
    const auto* xAxis = dynamic_cast<const ChartDateTimeAxis*>(plotter->GetXAxis());
    ASSERT_NE(xAxis, nullptr);
    EXPECT_EQ(xAxis->m_tickSpacing, 70);
    EXPECT_DOUBLE_EQ(xAxis->m_minimum, now - 345600.0);
    EXPECT_DOUBLE_EQ(xAxis->m_maximum, now);
    EXPECT_EQ(plotter->GetYAxis(), nullptr);
    const ChartLine* line = plotter->GetLine(0);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->m_name.empty());
    EXPECT_EQ(line->m_pen.colour.GetValue(), 0x8dc321ffu);
    EXPECT_EQ(line->m_pen.width, 2u);
    // The series colour in the lightness 242, then 229, of hue and saturation kept.
    uint8_t hue = 0;
    uint8_t saturation = 0;
    uint8_t lightness = 0;
    ChartColour(0x8dc321ff).GetHSL(hue, saturation, lightness);
    ChartColour light(0x8dc321ff);
    light.SetHSL(hue, saturation, 242);
    ChartColour second(0x8dc321ff);
    second.SetHSL(hue, saturation, 229);
    EXPECT_EQ(line->m_fill.colour.GetValue(), light.GetValue());
    EXPECT_EQ(line->m_fill.secondColour.GetValue(), second.GetValue());
    EXPECT_EQ(line->m_fill.colour.Alpha(), 0xff);
    EXPECT_NE(line->m_fill.gradient, 0);
    EXPECT_EQ(plotter->m_lineStyle, ChartStylePolyline);
}

TEST(StatisticsChart, ASeriesSetsTheRangeAndTheHeightOfTheAxes) {
    const FWTime now = 1800000000;
    FWStatistics table;
    for (FWTime t : {now - 7200, now - 3600, now}) {
        const int row = table.AddRow(t);
        // Archive counts of 20, 10 and 0 at two hours, one hour and zero before now: (now - t) /
        // 360.
        table.At(row, table.GetColumn(ArchiveKeyArchiveCount)) = (now - t) / 360;
    }
    auto plotter = StatisticsChart(now);
    // Chooses the y axis before loading: false for the plain counts here, true for the binary size
    // axis of the second load.
    VelsumSetStatisticsYAxis(*plotter, false);
    VelsumLoadStatisticsSeries(*plotter, table, VelsumStatisticsDiskUsage, 0, VelsumStatisticsRangeAuto, 0,
                               now);
    ExpectPoints(FirstLinePoints(*plotter), {{now - 7200.0, 20}, {now - 3600.0, 10}, {now * 1.0, 0}});
    const ChartAxis* xAxis = plotter->GetXAxis();
    // With Auto and two or more rows the x axis spans exactly the first to the last row, not
    // widened to ticks.
    EXPECT_FALSE(xAxis->m_snapToTicks);
    EXPECT_DOUBLE_EQ(xAxis->m_shownMinimum, now - 7200.0);
    EXPECT_DOUBLE_EQ(xAxis->m_shownMaximum, now);
    EXPECT_DOUBLE_EQ(plotter->GetYAxis()->m_maximum, 20);
    EXPECT_DOUBLE_EQ(plotter->GetYAxis()->m_minimum, 0);

    // Sizes are all 0: the axis stays 0 ... 1.
    VelsumSetStatisticsYAxis(*plotter, true);
    // Type 1 shows sizes, and this table holds only counts, so every size is 0 and the binary axis
    // stays at 0 to 1.
    VelsumLoadStatisticsSeries(*plotter, table, VelsumStatisticsDiskUsage, 0, VelsumStatisticsRangeAuto, 1,
                               now);
    ASSERT_NE(dynamic_cast<const ChartBinaryLinearAxis*>(plotter->GetYAxis()), nullptr);
    EXPECT_DOUBLE_EQ(plotter->GetYAxis()->m_maximum, 1);

    // "Week" with rows older than a week only: no curve, the last week on the axis.
    FWStatistics old;
    // Rows 8 and 9 days old lie outside the week, so no points are drawn, yet the axis still shows
    // the week up to now.
    old.AddRow(now - 9 * 86400);
    old.AddRow(now - 8 * 86400);
    VelsumLoadStatisticsSeries(*plotter, old, VelsumStatisticsInputOutput, 0, VelsumStatisticsRangeWeek, 1,
                               now);
    EXPECT_TRUE(FirstLinePoints(*plotter).empty());
    EXPECT_DOUBLE_EQ(plotter->GetXAxis()->m_shownMinimum, now - 604800.0);
    EXPECT_DOUBLE_EQ(plotter->GetXAxis()->m_shownMaximum, now);
}

TEST(StatisticsChart, WithoutAYAxisTheDisplayTypeMakesOne) {
    const FWTime now = 1800000000;
    FWStatistics table;
    // Without VelsumSetStatisticsYAxis, loading creates a y axis from the display type, binary for
    // 1 and plain for 0, and even an empty table renders a non-empty PNG.
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        auto plotter = StatisticsChart(now);
        VelsumLoadStatisticsSeries(*plotter, table, VelsumStatisticsInputOutput, 0, VelsumStatisticsRangeAuto,
                                   type, now);
        ASSERT_NE(plotter->GetYAxis(), nullptr);
        EXPECT_EQ(dynamic_cast<const ChartBinaryLinearAxis*>(plotter->GetYAxis()) != nullptr, type == 1);
        EXPECT_FALSE(plotter->RenderPNG().empty());
    }
}

}  // namespace
