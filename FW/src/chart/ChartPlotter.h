// The chart model: a rectangle with a plot area, two axes, the series drawn in it, a title and a
// legend. Geometry is in device pixels (x to the right, y downwards); values are doubles.
//
// Settings are public fields that the owner reads and writes directly. After changing an axis's
// range or the lines' data the owner sets m_axesChanged (or calls LayoutAxes(true)), so the next
// drawing lays the chart out anew. Drawing and PNG output are the renderer's (cairoChartPlotter).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ChartAxis.h"
#include "ChartColour.h"
#include "ChartLine.h"

// How every line of a plotter is drawn; any other value draws horizontal bars.
enum ChartLineStyle : int {
    ChartStyleHorizontalBars = 0,
    ChartStyleVerticalBars = 1,
    ChartStylePolyline = 2,
    ChartStyleSmooth = 3,
    ChartStyleRounded = 4,
};

// Places of the legend and of the title along one direction; any other value: the explicit position.
enum ChartPlace : int {
    ChartPlaceStart = 0,   // left, or top
    ChartPlaceEnd = 1,     // right, or bottom
    ChartPlaceCentre = 2,  // centre, or middle
    ChartPlaceExplicit = 3,
};

struct ChartLegendPosition {
    int horizontal = ChartPlaceStart;
    int vertical = ChartPlaceStart;
};

class ChartPlotter {
public:
    ChartPlotter();
    virtual ~ChartPlotter();
    ChartPlotter& operator=(const ChartPlotter&) = delete;

    // A copy of the same class: every setting, clones of the axes and lines, title position (0, 0).
    virtual std::unique_ptr<ChartPlotter> Clone() const = 0;
    // The chart as the bytes of a PNG file of the chart size.
    virtual std::string RenderPNG() = 0;
    virtual std::string GetRendererName() const = 0;
    // Writes RenderPNG's bytes to the file ("a.png" for an empty name).
    virtual void WritePNG(const std::string& fileName) = 0;

    // Replace the axis of that direction (the old one is deleted) and mark the axes changed.
    void SetXAxis(std::unique_ptr<ChartAxis> axis);
    void SetYAxis(std::unique_ptr<ChartAxis> axis);
    ChartAxis* GetXAxis() const { return m_xAxis.get(); }
    ChartAxis* GetYAxis() const { return m_yAxis.get(); }
    void AddLine(std::unique_ptr<ChartLine> line);
    const std::vector<std::unique_ptr<ChartLine>>& GetLines() const { return m_lines; }
    ChartLine* GetLine(size_t index) const { return index < m_lines.size() ? m_lines[index].get() : nullptr; }

    // A new chart size keeps the right and bottom margins of the requested plot rectangle.
    void SetSize(int width, int height);
    // Lays both axes out over the requested plot rectangle (making linear ones where missing)
    // when forced or when the axes changed; sets the plot rectangle.
    void LayoutAxes(bool force);
    // Recomputes the lines' pixel points when forced or when the lines changed.
    void UpdateLines(bool force);
    // Pixel points of all lines with origin <= point < origin + size.
    int CountPointsInRect(ChartPoint origin, ChartSize size);
    // Chooses among the legend positions the place covering the fewest points; false when no
    // legend fits or every place covers more points than the overlap limit allows.
    bool PlaceLegend(ChartPoint& position, ChartSize size, int margin);
    // Bar geometry along the bar axis (null: one pixel per slot).
    int GetBarWidth(const ChartAxis* axis) const;
    int GetBarSpacing(const ChartAxis* axis) const;

    int GetPlotRight() const { return m_plotOrigin.x + m_plotSize.width; }
    int GetPlotBottom() const { return m_plotOrigin.y + m_plotSize.height; }

    bool m_antialias = true;
    int m_barSlotCount = 0;           // 0: the point count of the first line
    double m_barSpacingFactor = 1.1;  // distance of the bars of neighbouring lines, in bar widths
    double m_barWidthFactor = 1.0;
    double m_barGapFactor = 1.0;
    ChartFill m_background;
    ChartFont m_labelFont;
    bool m_xAxisVertical = false;
    bool m_yAxisVertical = true;
    std::vector<ChartLegendPosition> m_legendPositions;
    int m_legendOverlapLimit = 0;  // negative: no legend
    bool m_linesChanged = true;
    bool m_axesChanged = true;
    ChartPen m_chartFrame{0, ChartDashSolid, 1};
    ChartFill m_plotBackground;
    ChartPen m_plotFrame{0, ChartDashSolid, 1};
    ChartPoint m_plotOrigin{60, 40};
    ChartPoint m_requestedPlotOrigin{60, 40};
    ChartSize m_plotSize{279, 219};
    ChartSize m_requestedPlotSize{279, 219};
    ChartPoint m_chartOrigin{0, 0};
    ChartSize m_chartSize{400, 300};
    std::string m_title;  // UTF-8; empty: no title
    int m_titleAlignment = ChartPlaceCentre;
    int m_titlePlacement = ChartPlaceStart;  // top margin, bottom margin, middle of the plot
    ChartFont m_titleFont;
    ChartPoint m_titlePosition{0, 0};  // explicit baseline start
    int m_lineStyle = ChartStylePolyline;

protected:
    ChartPlotter(const ChartPlotter& other);

private:
    std::unique_ptr<ChartAxis> m_xAxis;
    std::unique_ptr<ChartAxis> m_yAxis;
    std::vector<std::unique_ptr<ChartLine>> m_lines;
};
