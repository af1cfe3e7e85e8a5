/*
 * Sets up and fills two charts on a ChartPlotter: a size histogram over a logarithmic byte axis,
 * and a statistics curve over time. Each chart has a configure function that gives the plotter its
 * x axis, one discrete line and its style, and a fill or load function that replaces that line's
 * points and resets the axis ranges; the second kind needs the first, because it fetches the line
 * with FirstLine and checks it. For statistics, data flows from the selections to a series index,
 * then to summed and scaled table columns, then to a time range, then to points that are either
 * levels or rates, and finally to the axis ranges.
 */
#include "VelsumChartModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "ArchiveGlobals.h"
#include "FWException.h"

namespace {

// The line colour of both charts; the statistics chart also derives its two fill colours from it
// by changing only its lightness.
constexpr ChartColour SeriesColour = 0x8dc321ff;
const ChartFill ChartBackground{0xfffff4ff, 0xffffffff, 1};
// Turns values counted in 1024-byte units (histogram sizes and the statistics size columns) into
// bytes for the axes.
constexpr double BytesPerKilobyte = 1024.0;

// The size chart's byte axis.
constexpr double SizeAxisBase = 1.0;
// The size chart's x axis runs from 256 bytes up to 2^32 bytes.
constexpr double SizeAxisMinimum = 256.0;
constexpr double SizeAxisMaximum = 4294967296.0;  // 2^32
// In exponent units, 10/3 is about 3.33, and 2^3.33 is about 10, so neighbouring ticks are about
// ten times apart.
constexpr double SizeTickStep = 10.0 / 3.0;       // base-2 units, about one decade

// Upper ends (exclusive, in base-2 units) of the positions that fall on each size step; below
// the first and from the last on a tick shows 2^u.
constexpr double SizeStepFloor = 8.3;
// One row of the tick label table: positions u below below (and at or above the previous row's
// below) are labelled value.
struct SizeStep {
    double below;
    double value;
};
// Ticks about 3.33 apart land in successive rows, so labels read 1024, 10240, 102400 and so on;
// for example u = 11.33 gives 1024 and u = 14.67 gives 10240.
constexpr SizeStep SizeSteps[] = {
    {11.6, 1024.0},         {15.0, 10240.0},         {18.3, 102400.0},     {21.6, 1048576.0},
    {25.0, 10485760.0},     {28.3, 104857600.0},     {31.6, 1073741824.0}, {35.0, 10737418240.0},
    {38.3, 107374182400.0}, {41.6, 1099511627776.0},
};

// The statistics chart.
constexpr int TimeTickSpacing = 70;
// The x span shown before any data is loaded.
constexpr FWTime InitialSpanSeconds = 345600;  // four days
constexpr int64_t DaySeconds = 86400;
constexpr int64_t WeekSeconds = 604800;
constexpr unsigned CurvePenWidth = 2;
constexpr uint8_t CurveFillLightness = 242;
constexpr uint8_t CurveSecondLightness = 229;
// Every kind has four series, one for each combination of the value bit and the type bit.
constexpr int StatisticsSeriesPerKind = 4;

// The series colour with another lightness.
ChartColour WithLightness(ChartColour colour, uint8_t lightness) {
    // Only the lightness changes; hue and saturation are kept, so the fills stay the same shade as
    // the pen.
    uint8_t hue = 0;
    uint8_t saturation = 0;
    uint8_t ignored = 0;
    colour.GetHSL(hue, saturation, ignored);
    colour.SetHSL(hue, saturation, lightness);
    return colour;
}

ChartDiscreteLine* FirstLine(const ChartPlotter& plotter) {
    return dynamic_cast<ChartDiscreteLine*>(plotter.GetLine(0));
}

// Starts at 1 so that empty or all-zero data still gives the y axis a nonzero range; for example,
// points with y of 0 and 0 give 1.
double LargestY(const std::vector<ChartDataPoint>& points) {
    double largest = 1;
    for (const ChartDataPoint& point : points) {
        largest = std::max(largest, point.y);
    }
    return largest;
}

// Sets the range of a fresh y axis from 0 to the largest value and puts it on the plotter.
void SetYRange(ChartPlotter& plotter, std::unique_ptr<ChartAxis> axis, double largest) {
    axis->SetMaximum(largest);
    axis->SetMinimum(0);
    plotter.SetYAxis(std::move(axis));
}

// The keys whose cells add up to each series' value, and the factor to bytes.
struct SeriesColumns {
    const char* keys[3];
    double factor;
};
// Indexed by kind*4 + value*2 + type. Rows 0 to 3 (kind 0) are levels; rows 4 to 7 (kind 1) sum
// the backup, restore and verify columns. Odd rows are byte series and are scaled by 1024; for
// example, series 7 is BackupRead + RestoreWrite + VerifySource, times 1024.
const SeriesColumns StatisticsSeriesColumns[] = {
    {{ArchiveKeyArchiveCount, nullptr, nullptr}, 1},
    {{ArchiveKeyArchiveSize, nullptr, nullptr}, BytesPerKilobyte},
    {{ArchiveKeySourceCount, nullptr, nullptr}, 1},
    {{ArchiveKeySourceSize, nullptr, nullptr}, BytesPerKilobyte},
    {{ArchiveKeyBackupCount, ArchiveKeyRestoreCount, ArchiveKeyVerifyCount}, 1},
    {{ArchiveKeyBackupWrite, ArchiveKeyRestoreRead, ArchiveKeyVerifyTarget}, BytesPerKilobyte},
    {{ArchiveKeyBackupCount, ArchiveKeyRestoreCount, ArchiveKeyVerifyCount}, 1},
    {{ArchiveKeyBackupRead, ArchiveKeyRestoreWrite, ArchiveKeyVerifySource}, BytesPerKilobyte},
};

}  // namespace

// Size chart

std::unique_ptr<ChartAxis> VelsumChartPanelXAxis::Clone() const {
    // The copy carries the tick state (m_step, m_firstTick) along with the rest of the axis.
    return std::unique_ptr<ChartAxis>(new VelsumChartPanelXAxis(*this));
}

// Outside [8.3, 41.6) the label is 2^u: u = 8 gives 256, and u = 45 gives 2^45; inside, the first
// row whose below exceeds u decides, so u = 10 gives 1024.
double VelsumChartPanelXAxis::SizeStepAt(double u) {
    if (u >= SizeStepFloor) {
        for (const SizeStep& step : SizeSteps) {
            if (u < step.below) {
                return step.value;
            }
        }
    }
    return std::exp2(u);
}

// Ticks step along the exponent, downward when the axis is flipped; for example, m_firstTick 8 and
// index 2 give u = 14.67, which is labelled 10240.
double VelsumChartPanelXAxis::TickValue(unsigned index) const {
    const double offset = m_step * index;
    return SizeStepAt(IsFlipped() ? m_firstTick - offset : m_firstTick + offset);
}

// Replaces the computed step with the fixed step of about one decade and one minor tick.
void VelsumChartPanelXAxis::RoundTickStep() {
    m_step = SizeTickStep;
    m_minorTickCount = 1;
}

void VelsumConfigureSizeChart(ChartPlotter& plotter, const ChartFont& labelFont) {
    auto xAxis = std::make_unique<VelsumChartPanelXAxis>();
    xAxis->m_baseValue = SizeAxisBase;
    // With snapping off, the axis keeps exactly 256 to 2^32 instead of widening to the nearest
    // ticks.
    xAxis->SetSnapToTicks(false);
    xAxis->SetMinimum(SizeAxisMinimum);
    xAxis->SetMaximum(SizeAxisMaximum);
    xAxis->m_gridPen = ChartPen{0, ChartDashSolid, 1};
    xAxis->m_secondaryLine = false;
    xAxis->m_secondaryLabels = false;
    plotter.SetXAxis(std::move(xAxis));

    auto line = std::make_unique<ChartDiscreteLine>();
    line->m_fill = ChartFill{SeriesColour, 0, 0};
    line->m_pen = ChartPen{SeriesColour, ChartDashSolid, 1};
    plotter.AddLine(std::move(line));

    plotter.m_background = ChartBackground;
    plotter.m_labelFont = labelFont;
    plotter.m_lineStyle = ChartStyleVerticalBars;
}

// Takes one point per histogram row, as long as rows remain and VelsumSizeClassBytes has an entry
// for it, so extra rows are dropped. x is the class's byte value; y is either the summed size in
// bytes or the file count, and a missing value counts as 0.
std::vector<ChartDataPoint> VelsumSizeChartPoints(const GUIFileInfo::FileList& files, bool accumulatedSize,
                                                  double& largest) {
    GUIFileInfo::InfoList rows;
    GUIFileInfo::BuildSizeHistogram(rows, files);
    std::vector<ChartDataPoint> points;
    size_t index = 0;
    for (const auto& row : rows) {
        if (index >= std::size(VelsumSizeClassBytes)) {
            break;
        }
        const double y = accumulatedSize ? row->GetSumSize().ValueOr(0) * BytesPerKilobyte
                                         : static_cast<double>(row->GetSumCount().ValueOr(0));
        points.emplace_back(VelsumSizeClassBytes[index], y);
        ++index;
    }
    largest = LargestY(points);
    return points;
}

void VelsumFillSizeChart(ChartPlotter& plotter, const GUIFileInfo::FileList& files, bool accumulatedSize) {
    ChartDiscreteLine* line = FirstLine(plotter);
    FW_CHECK(line != nullptr);
    double largest = 1;
    const std::vector<ChartDataPoint> points = VelsumSizeChartPoints(files, accumulatedSize, largest);
    // Replaces every point of the line, so nothing from an earlier fill remains.
    line->m_points.assign(points.begin(), points.end());
    std::unique_ptr<ChartAxis> yAxis;
    // Each fill builds a new y axis, so switching between size and count also switches between a
    // byte axis and a plain linear axis.
    if (accumulatedSize) {
        yAxis = std::make_unique<ChartBinaryLinearAxis>();
    } else {
        yAxis = std::make_unique<ChartLinearAxis>();
    }
    SetYRange(plotter, std::move(yAxis), largest);
    plotter.LayoutAxes(false);
}

// Statistics charts

int VelsumStatisticsSeries(int kind, int valueSelection, int typeSelection) {
    // Only the lowest bit of each selection counts; for example, kind 1, value 0 and type 1 give 4
    // + 0 + 1 = 5.
    return kind * StatisticsSeriesPerKind + (valueSelection & 1) * 2 + (typeSelection & 1);
}

// Series of kind 1 and above (index 4 to 7) are amounts per interval and are drawn as rates; the
// others are levels.
bool VelsumStatisticsIsRate(int series) {
    return series >= StatisticsSeriesPerKind;
}

std::vector<VelsumStatisticsValue> VelsumStatisticsValues(FWStatistics& table, int series) {
    // The series must index one of the eight table rows.
    FW_CHECK(series >= 0 && series < static_cast<int>(std::size(StatisticsSeriesColumns)));
    const SeriesColumns& columns = StatisticsSeriesColumns[series];
    std::vector<int> numbers;
    for (const char* key : columns.keys) {
        if (key != nullptr) {
            numbers.push_back(table.GetColumn(key));
        }
    }
    std::vector<VelsumStatisticsValue> values;
    values.reserve(static_cast<size_t>(table.GetRowCount()));
    for (const auto& [time, slot] : table.GetRows()) {
        double sum = 0;
        for (int column : numbers) {
            // Negative cells count as zero in the sum.
            sum += static_cast<double>(std::max<int64_t>(table.At(slot, column), 0));
        }
        values.push_back({time, sum * columns.factor});
    }
    return values;
}

void VelsumStatisticsTimeRange(int rangeSelection, const FWStatistics& table, FWTime now, FWTime& from,
                               FWTime& to) {
    to = now;
    switch (rangeSelection) {
        case VelsumStatisticsRangeAuto:
            // Auto uses the table's own span when that span has width; with one row, or none,
            // first equals last, and the last 24 hours are shown instead.
            if (table.GetRowCount() > 0 && table.GetFirstTime() != table.GetLastTime()) {
                from = table.GetFirstTime();
                to = table.GetLastTime();
                return;
            }
            from = FWTimeAddSeconds(now, -DaySeconds, true);
            return;
        case VelsumStatisticsRangeWeek:
            from = FWTimeAddSeconds(now, -WeekSeconds, true);
            return;
        case VelsumStatisticsRangeMonth:
            // Goes back one calendar month rather than a fixed number of seconds.
            from = FWTimeAddMonths(now, -1, true);
            return;
        // Any other selection shows the last day.
        default:
            from = FWTimeAddSeconds(now, -DaySeconds, true);
            return;
    }
}

std::vector<ChartDataPoint> VelsumStatisticsPoints(const std::vector<VelsumStatisticsValue>& values,
                                                   bool rate, FWTime from, FWTime to) {
    std::vector<VelsumStatisticsValue> sorted = values;
    // A stable sort keeps rows that share a time in their input order, so for a level, the last
    // such row is the last one read.
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const VelsumStatisticsValue& a, const VelsumStatisticsValue& b) { return a.time < b.time; });
    // Rows at one time become one, so no interval is empty: two amounts of the same moment add
    // up, a level is the last.
    std::vector<VelsumStatisticsValue> rows;
    rows.reserve(sorted.size());
    for (const VelsumStatisticsValue& value : sorted) {
        if (!rows.empty() && rows.back().time == value.time) {
            rows.back().value = rate ? rows.back().value + value.value : value.value;
        } else {
            rows.push_back(value);
        }
    }

    std::vector<ChartDataPoint> points;
    const VelsumStatisticsValue* previous = nullptr;
    bool first = true;
    for (const VelsumStatisticsValue& row : rows) {
        // Only rows inside from to to become points, but previous follows every row, so the first
        // rate inside the range is measured from the row just before it.
        if (row.time >= from && row.time <= to) {
            const double t = static_cast<double>(row.time);
            if (!rate) {
                points.emplace_back(t, row.value);
            } else if (previous == nullptr) {
                // Nothing before it: no interval, so no rate to show.
                points.emplace_back(t, 0.0);
            } else {
                const double p = static_cast<double>(previous->time);
                // Because rows at one time were merged, t is always greater than p. For example,
                // previous at 100 and a row at 160 with an amount of 600 give r = 10, drawn as a
                // flat step from 101 to 160; the first point in the range gets only its end point.
                const double r = row.value / (t - p);
                if (!first) {
                    points.emplace_back(p + 1, r);
                }
                points.emplace_back(t, r);
            }
            first = false;
        }
        previous = &row;
    }
    return points;
}

void VelsumConfigureStatisticsChart(ChartPlotter& plotter, const ChartFont& labelFont, FWTime now) {
    auto xAxis = std::make_unique<ChartDateTimeAxis>();
    xAxis->SetTickSpacing(TimeTickSpacing);
    // The initial x range covers the four days up to now and is replaced by the first load.
    xAxis->SetMinimum(static_cast<double>(now - InitialSpanSeconds));
    xAxis->SetMaximum(static_cast<double>(now));
    plotter.SetXAxis(std::move(xAxis));

    auto line = std::make_unique<ChartDiscreteLine>();
    line->m_pen = ChartPen{SeriesColour, ChartDashSolid, CurvePenWidth};
    // Two lighter versions of the series colour fill the area under the curve.
    line->m_fill = ChartFill{WithLightness(SeriesColour, CurveFillLightness),
                             WithLightness(SeriesColour, CurveSecondLightness), 1};
    plotter.AddLine(std::move(line));

    plotter.m_background = ChartBackground;
    plotter.m_labelFont = labelFont;
    plotter.m_lineStyle = ChartStylePolyline;
}

// A byte series gets the binary linear axis; a count series gets the plain linear one.
void VelsumSetStatisticsYAxis(ChartPlotter& plotter, bool bytes) {
    if (bytes) {
        plotter.SetYAxis(std::make_unique<ChartBinaryLinearAxis>());
    } else {
        plotter.SetYAxis(std::make_unique<ChartLinearAxis>());
    }
}

void VelsumLoadStatisticsSeries(ChartPlotter& plotter, FWStatistics& table, int kind, int valueSelection,
                                int rangeSelection, int typeSelection, FWTime now) {
    ChartDiscreteLine* line = FirstLine(plotter);
    // The chart must have been configured first, so that its line and x axis exist.
    FW_CHECK(line != nullptr && plotter.GetXAxis() != nullptr);
    line->m_points.clear();
    const int series = VelsumStatisticsSeries(kind, valueSelection, typeSelection);
    const std::vector<VelsumStatisticsValue> values = VelsumStatisticsValues(table, series);
    FWTime from = 0;
    FWTime to = 0;
    VelsumStatisticsTimeRange(rangeSelection, table, now, from, to);
    const std::vector<ChartDataPoint> points =
        VelsumStatisticsPoints(values, VelsumStatisticsIsRate(series), from, to);
    line->m_points.assign(points.begin(), points.end());

    ChartAxis* xAxis = plotter.GetXAxis();
    xAxis->SetSnapToTicks(false);
    // The maximum is set before the minimum, as in SetYRange.
    xAxis->SetMaximum(static_cast<double>(to));
    xAxis->SetMinimum(static_cast<double>(from));
    // A y axis is created only when the plotter has none, so later loads keep the existing axis
    // kind unless VelsumSetStatisticsYAxis replaces it.
    if (plotter.GetYAxis() == nullptr) {
        VelsumSetStatisticsYAxis(plotter, (typeSelection & 1) != 0);
    }
    ChartAxis* yAxis = plotter.GetYAxis();
    // The y range runs from 0 to the largest plotted value, and is at least 1.
    yAxis->SetMaximum(LargestY(points));
    yAxis->SetMinimum(0);
    plotter.LayoutAxes(true);
}
