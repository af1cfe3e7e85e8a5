// Series of a chart: what a line looks like, and its points in pixels for the current layout.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ChartColour.h"

class ChartAxis;

struct ChartPoint {
    int x = 0;
    int y = 0;

    bool operator==(const ChartPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const ChartPoint& other) const { return !(*this == other); }
};

struct ChartSize {
    int width = 0;
    int height = 0;

    bool operator==(const ChartSize& other) const { return width == other.width && height == other.height; }
    bool operator!=(const ChartSize& other) const { return !(*this == other); }
};

struct ChartDataPoint {
    double x = 0;
    double y = 0;

    ChartDataPoint() = default;
    ChartDataPoint(double xValue, double yValue) : x(xValue), y(yValue) {}
};

class ChartLine {
public:
    ChartLine() = default;
    virtual ~ChartLine() = default;

    virtual std::unique_ptr<ChartLine> Clone() const = 0;
    // Recomputes the pixel points from the axes' current layout.
    virtual void Update(const ChartAxis& xAxis, const ChartAxis& yAxis) = 0;

    ChartFill m_fill;    // bars, or the area between the curve and the y axis's base value
    std::string m_name;  // legend text; a line without a name has no legend entry
    ChartPen m_pen{0x000000ff, ChartDashSolid, 1};
    // Ascending in x for horizontal, not reversed x axes; rebuilt by Update.
    std::vector<ChartPoint> m_pixelPoints;

protected:
    ChartLine(const ChartLine&) = default;
    ChartLine& operator=(const ChartLine&) = default;
};

class ChartDiscreteLine : public ChartLine {
public:
    ChartDiscreteLine() = default;

    std::unique_ptr<ChartLine> Clone() const override;
    void Update(const ChartAxis& xAxis, const ChartAxis& yAxis) override;
    // The x of the first and of the last data point; both stay unchanged without points.
    virtual void GetXRange(double& minimum, double& maximum) const;
    // Lowers the minimum and raises the maximum to every data point's y.
    virtual void GetYRange(double& minimum, double& maximum) const;

    // In the order the owner appends them (by increasing x).
    std::deque<ChartDataPoint> m_points;

protected:
    ChartDiscreteLine(const ChartDiscreteLine&) = default;
};
