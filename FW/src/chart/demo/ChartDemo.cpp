// Writes example charts as PNG files for a human look: curves over dates, a bar chart, a chart on
// a logarithmic axis and the line styles. Usage: velsum_chart_demo [folder] (default
// "screenshots"); the folder is created when missing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "FWException.h"
#include "FWFileSystem.h"
#include "FWTime.h"
#include "cairoChartPlotter.h"

namespace {

constexpr ChartColour SeriesColour = 0x8dc321ff;
constexpr ChartColour SecondColour = 0x2a6fb0ff;
constexpr ChartColour ThirdColour = 0xc0392bff;
const ChartFill ChartBackground{0xfffff4ff, 0xffffffff, 1};
constexpr int DemoWidth = 640;
constexpr int DemoHeight = 360;
constexpr int TitleRoom = 20;
constexpr FWTime SecondsPerDay = 86400;

// Shared setup for every demo chart at the same size and background, with a bold 10-point title.
std::unique_ptr<cairoChartPlotter> NewPlotter(const std::string& title) {
    auto plotter = std::make_unique<cairoChartPlotter>();
    plotter->SetSize(DemoWidth, DemoHeight);
    // Room for the title above the upper labels.
    plotter->m_requestedPlotOrigin.y += TitleRoom;
    plotter->m_requestedPlotSize.height -= TitleRoom;
    plotter->m_background = ChartBackground;
    plotter->m_labelFont.family = "Tahoma";
    plotter->m_title = title;
    plotter->m_titleFont.size = 10;
    plotter->m_titleFont.weight = 1;
    return plotter;
}

// Solid pen of the given colour and width. An empty name keeps the line out of the legend, since
// the legend only has rows for named lines.
std::unique_ptr<ChartDiscreteLine> NewLine(const std::string& name, ChartColour colour, unsigned width) {
    auto line = std::make_unique<ChartDiscreteLine>();
    line->m_name = name;
    line->m_pen = {colour, ChartDashSolid, width};
    return line;
}

// Three weeks of daily archive sizes over a change of daylight saving time in March, drawn as the
// statistics view draws them: a curve with a light gradient down to zero, byte labels.
void WriteDateChart(const std::string& folder) {
    auto plotter = NewPlotter("Disk Usage (Archive)");
    struct tm start = {};
    start.tm_year = 2024 - 1900;
    start.tm_mon = 2;
    start.tm_mday = 18;
    const FWTime first = FWTimeFromTm(start, false);
    // The loop below gives 22 points, days 0 through 21 inclusive, matching this range.
    const FWTime last = FWTimeAddDays(first, 21, false);

    auto xAxis = std::make_unique<ChartDateTimeAxis>();
    xAxis->m_tickSpacing = 70;
    xAxis->SetMinimum(static_cast<double>(first));
    xAxis->SetMaximum(static_cast<double>(last));
    plotter->SetXAxis(std::move(xAxis));

    auto line = NewLine("", SeriesColour, 2);
    uint8_t hue = 0;
    uint8_t saturation = 0;
    uint8_t lightness = 0;
    // Keeps the series' hue and saturation, so both gradient stops are lighter versions of the
    // line colour: lightness 242 at the plot's top and 229 at its bottom.
    SeriesColour.GetHSL(hue, saturation, lightness);
    line->m_fill.colour = SeriesColour;
    line->m_fill.colour.SetHSL(hue, saturation, 242);
    line->m_fill.secondColour = SeriesColour;
    line->m_fill.secondColour.SetHSL(hue, saturation, 229);
    line->m_fill.gradient = 1;
    // The largest value becomes the y axis maximum, so the curve's peak reaches the axis end.
    double largest = 1;
    for (int day = 0; day <= 21; ++day) {
        // Day 0 gives 300 MiB; the day term adds a steady rise and the sine adds waves.
        const double bytes = (300 + 12.0 * day + 40 * std::sin(day / 2.0)) * 1024 * 1024;
        line->m_points.emplace_back(static_cast<double>(FWTimeAddDays(first, day, false)), bytes);
        largest = std::max(largest, bytes);
    }
    plotter->AddLine(std::move(line));

    auto yAxis = std::make_unique<ChartBinaryLinearAxis>();
    yAxis->SetMaximum(largest);
    plotter->SetYAxis(std::move(yAxis));
    plotter->WritePNG(folder + "chart-dates.png");
}

// Four days of transfer rates as the I/O view shows them: each interval between two runs is a flat
// segment at its average rate; ticks at local midnights.
void WriteDayChart(const std::string& folder) {
    auto plotter = NewPlotter("I/O (Byte/second)");
    struct tm start = {};
    start.tm_year = 2024 - 1900;
    start.tm_mon = 9;
    start.tm_mday = 25;
    start.tm_hour = 6;
    const FWTime first = FWTimeFromTm(start, false);
    auto xAxis = std::make_unique<ChartDateTimeAxis>();
    xAxis->m_tickSpacing = 70;
    // Without snapping, the axis covers exactly the four days from the start time.
    xAxis->SetSnapToTicks(false);
    xAxis->SetMinimum(static_cast<double>(first));
    xAxis->SetMaximum(static_cast<double>(first + 4 * SecondsPerDay));
    plotter->SetXAxis(std::move(xAxis));

    auto line = NewLine("", SeriesColour, 2);
    line->m_fill = {0xdff0c0ff, 0xc8e59aff, 1};
    double largest = 1;
    FWTime previous = first;
    for (int run = 1; run <= 16; ++run) {
        // Runs are six hours apart, so 16 runs cover the four days.
        const FWTime time = first + run * 6 * 3600;
        // Run 1 gives (2 + 1 + 1.5) MiB, that is 4.5 MiB per second.
        const double rate = (2 + run % 5 + (run % 3) * 1.5) * 1024 * 1024;
        // Each interval adds two points at one rate, from one second after the previous run to
        // this run. The extra second keeps x strictly increasing, as the sorted lookup in
        // DrawLines needs, and still draws the change as a near-vertical edge.
        line->m_points.emplace_back(static_cast<double>(previous + 1), rate);
        line->m_points.emplace_back(static_cast<double>(time), rate);
        largest = std::max(largest, rate);
        previous = time;
    }
    plotter->AddLine(std::move(line));
    auto yAxis = std::make_unique<ChartBinaryLinearAxis>();
    yAxis->SetMaximum(largest);
    plotter->SetYAxis(std::move(yAxis));
    plotter->WritePNG(folder + "chart-days.png");
}

// Two series of bars side by side with a legend.
void WriteBarChart(const std::string& folder) {
    auto plotter = NewPlotter("Files per Weekday");
    // Vertical bars put both series side by side at each day, shifted by the bar spacing.
    plotter->m_lineStyle = ChartStyleVerticalBars;
    plotter->m_legendOverlapLimit = 2;
    auto xAxis = std::make_unique<ChartLinearAxis>();
    // Half a unit beyond days 1 and 7 leaves room for the bars grouped around them.
    xAxis->SetMinimum(0.5);
    xAxis->SetMaximum(7.5);
    xAxis->SetSnapToTicks(false);
    xAxis->m_gridPen.colour = 0;
    plotter->SetXAxis(std::move(xAxis));
    const double backups[] = {120, 95, 140, 160, 80, 30, 25};
    const double restores[] = {10, 4, 22, 8, 15, 2, 0};
    auto first = NewLine("Backup", SeriesColour, 1);
    first->m_fill.colour = 0x8dc321c0;
    auto second = NewLine("Restore", SecondColour, 1);
    second->m_fill.colour = 0x2a6fb0c0;
    for (int day = 0; day < 7; ++day) {
        // Both series share the same x values, so their bars form one group per day.
        first->m_points.emplace_back(day + 1, backups[day]);
        second->m_points.emplace_back(day + 1, restores[day]);
    }
    plotter->AddLine(std::move(first));
    plotter->AddLine(std::move(second));
    auto yAxis = std::make_unique<ChartLinearAxis>();
    // The y maximum is the largest backup count.
    yAxis->SetMaximum(160);
    plotter->SetYAxis(std::move(yAxis));
    plotter->WritePNG(folder + "chart-bars.png");
}

// Growth over five decades on a logarithmic y axis.
void WriteLogarithmicChart(const std::string& folder) {
    auto plotter = NewPlotter("Logarithmic Axis");
    plotter->m_plotFrame = {0x000000ff, ChartDashSolid, 1};
    plotter->m_legendOverlapLimit = 0;
    auto yAxis = std::make_unique<ChartLogarithmicAxis>();
    yAxis->SetMinimum(1);
    yAxis->SetMaximum(100000);
    plotter->SetYAxis(std::move(yAxis));
    auto xAxis = std::make_unique<ChartLinearAxis>();
    xAxis->SetMaximum(50);
    plotter->SetXAxis(std::move(xAxis));
    // The names become the legend's rows; the second line is dashed so the two are told apart
    // without colour.
    auto fast = NewLine("10^(x/10)", ThirdColour, 2);
    auto slow = NewLine("x^2", SecondColour, 1);
    slow->m_pen.dashStyle = ChartDashDashes;
    for (int x = 0; x <= 50; ++x) {
        fast->m_points.emplace_back(x, std::pow(10.0, x / 10.0));
        slow->m_points.emplace_back(x, static_cast<double>(x) * x);
    }
    plotter->AddLine(std::move(fast));
    plotter->AddLine(std::move(slow));
    plotter->WritePNG(folder + "chart-logarithmic.png");
}

// The same few points as a polyline, a smooth curve and one with rounded corners, one chart each.
void WriteStyleCharts(const std::string& folder) {
    // Each style is written as its own chart and file.
    const struct {
        int style;
        const char* name;
    } styles[] = {
        {ChartStylePolyline, "polyline"}, {ChartStyleSmooth, "smooth"}, {ChartStyleRounded, "rounded"}};
    for (const auto& style : styles) {
        auto plotter = NewPlotter(std::string("Line style: ") + style.name);
        plotter->m_lineStyle = style.style;
        plotter->m_plotBackground = {0xffffffff, 0, 0};
        auto xAxis = std::make_unique<ChartLinearAxis>();
        xAxis->SetMaximum(10);
        plotter->SetXAxis(std::move(xAxis));
        auto yAxis = std::make_unique<ChartLinearAxis>();
        yAxis->SetMaximum(10);
        plotter->SetYAxis(std::move(yAxis));
        auto line = NewLine(style.name, ThirdColour, 2);
        // Eleven values, one for each x from 0 to 10.
        const double values[] = {1, 4, 2, 8, 7, 9, 3, 3, 6, 5, 8};
        for (int x = 0; x <= 10; ++x) {
            line->m_points.emplace_back(x, values[x]);
        }
        plotter->AddLine(std::move(line));
        plotter->WritePNG(folder + "chart-style-" + style.name + ".png");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The folder is used as a prefix for the file names, so a trailing slash is added when
    // missing.
    std::string folder = argc > 1 ? argv[1] : "screenshots";
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    try {
        FWNotification status;
        // Failure to create the folder is raised, so no chart is attempted.
        if (!FWFileMakeDirectory(status, folder, true)) {
            FW_RAISE(status);
        }
        WriteDateChart(folder);
        WriteDayChart(folder);
        WriteBarChart(folder);
        WriteLogarithmicChart(folder);
        WriteStyleCharts(folder);
    } catch (const FWException& e) {
        std::fprintf(stderr, "%s\n", e.GetText().c_str());
        return 1;
    }
    std::printf("Charts written to %s\n", folder.c_str());
    return 0;
}
