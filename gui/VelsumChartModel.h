// What the "Sizes", "Disk Usage" and "I/O" pages draw, without any window: the size classes of
// an archive's versions or source files as bars, and the history of the statistics tables as a
// curve of levels or rates over a time range. The panels only choose and refresh.
#pragma once

#include <memory>
#include <vector>

#include "ChartAxis.h"
#include "ChartPlotter.h"
#include "FWStatistics.h"
#include "FWTime.h"
#include "GUIFileInfo.h"

// The x position of each size class bar (1K, 10K, 100K, 1M, 10M, 100M, 1G in binary units), in the
// order of GUIFileInfo::BuildSizeHistogram's rows.
constexpr int VelsumSizeClassCount = 7;
inline constexpr double VelsumSizeClassBytes[VelsumSizeClassCount] = {
    1024.0, 10240.0, 102400.0, 1048576.0, 10485760.0, 104857600.0, 1073741824.0};

// The size chart's byte axis: base-2 logarithmic, with its major ticks on the decimal size steps
// 1K, 10K, 100K, 1M, ... of binary units, where the bars stand.
class VelsumChartPanelXAxis : public ChartBinaryLogarithmicAxis {
public:
    VelsumChartPanelXAxis() = default;

    std::unique_ptr<ChartAxis> Clone() const override;
    double TickValue(unsigned index) const override;
    // About one decimal decade (10/3 binary steps) per major tick, one minor interval.
    void RoundTickStep() override;

    // The tick value for a position u in base-2 units: the size step u falls on, else 2^u.
    static double SizeStepAt(double u);

protected:
    VelsumChartPanelXAxis(const VelsumChartPanelXAxis&) = default;
};

// The size chart's look: byte axis over 256 ... 2^32, one bar series, background and labels.
void VelsumConfigureSizeChart(ChartPlotter& plotter, const ChartFont& labelFont);

// The bars of the size classes of the files' versions: their accumulated size in bytes, or their
// count. Returns the largest bar, at least 1.
std::vector<ChartDataPoint> VelsumSizeChartPoints(const GUIFileInfo::FileList& files, bool accumulatedSize,
                                                  double& largest);

// Replaces the bars of the plotter's first line by the files' size classes and puts a new y axis
// over them (byte labels for sizes, plain numbers for counts); lays the axes out.
void VelsumFillSizeChart(ChartPlotter& plotter, const GUIFileInfo::FileList& files, bool accumulatedSize);

// Kinds of statistics pages.
enum VelsumStatisticsKind : int {
    VelsumStatisticsDiskUsage = 0,
    VelsumStatisticsInputOutput = 1,
};

// Time ranges of the statistics pages, in the order of their choice.
enum VelsumStatisticsRange : int {
    VelsumStatisticsRangeAuto = 0,
    VelsumStatisticsRangeDay = 1,
    VelsumStatisticsRangeWeek = 2,
    VelsumStatisticsRangeMonth = 3,
};

// Series index: kind x 4 + (display value & 1) x 2 + (display type & 1). Series 0 to 3 are levels
// (counts and sizes held), 4 to 7 amounts drawn as rates per second.
int VelsumStatisticsSeries(int kind, int valueSelection, int typeSelection);
bool VelsumStatisticsIsRate(int series);

struct VelsumStatisticsValue {
    FWTime time = 0;
    double value = 0;
};

// The series' value of every row of the table, oldest first; sizes and byte counts in bytes.
// Columns the table lacks are added to it (as zeros); negative cells count as 0.
std::vector<VelsumStatisticsValue> VelsumStatisticsValues(FWStatistics& table, int series);

// The shown time range: "<Auto>" runs from the first to the last row when they differ, otherwise
// the last 24 hours; the others end now.
void VelsumStatisticsTimeRange(int rangeSelection, const FWStatistics& table, FWTime now, FWTime& from,
                               FWTime& to);

// The curve of the values (oldest first) within [from, to]. Levels: one point per row. Rates: each
// interval between two rows a flat segment at its average rate, from just after the earlier row
// to the later one; the first row of the range shows the rate since the row before it, or 0 when
// there is none. Rows at the same time are one row (amounts added, the last level kept).
std::vector<ChartDataPoint> VelsumStatisticsPoints(const std::vector<VelsumStatisticsValue>& values,
                                                   bool rate, FWTime from, FWTime to);

// The statistics chart's look: a date axis over the four days up to now, one curve series with
// a light gradient down to 0, background and labels; no y axis.
void VelsumConfigureStatisticsChart(ChartPlotter& plotter, const ChartFont& labelFont, FWTime now);

// A new y axis: byte labels (K, M, G, T) or plain numbers.
void VelsumSetStatisticsYAxis(ChartPlotter& plotter, bool bytes);

// Replaces the curve by the series of the selections over their time range and lays the axes out
// anew; makes the y axis for the display type when there is none.
void VelsumLoadStatisticsSeries(ChartPlotter& plotter, FWStatistics& table, int kind, int valueSelection,
                                int rangeSelection, int typeSelection, FWTime now);
