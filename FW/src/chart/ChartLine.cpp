/*
 * Turns a discrete line's data points into pixel points through the two axes, and reports the x
 * and y extent of its data.
 */
#include "ChartLine.h"

#include "ChartAxis.h"

std::unique_ptr<ChartLine> ChartDiscreteLine::Clone() const {
    // The protected copy constructor copies the points and pixel points into the clone.
    return std::unique_ptr<ChartLine>(new ChartDiscreteLine(*this));
}

void ChartDiscreteLine::Update(const ChartAxis& xAxis, const ChartAxis& yAxis) {
    // Clearing drops the previous layout's points; reserving avoids regrowth.
    m_pixelPoints.clear();
    m_pixelPoints.reserve(m_points.size());
    const auto add = [&](const ChartDataPoint& point) {
        m_pixelPoints.push_back({xAxis.ValueToPixel(point.x), yAxis.ValueToPixel(point.y)});
    };
    // Pixel points ascend in x also when the x axis runs from right to left.
    if (xAxis.IsFlipped()) {
        for (auto point = m_points.rbegin(); point != m_points.rend(); ++point) {
            add(*point);
        }
    } else {
        for (const ChartDataPoint& point : m_points) {
            add(point);
        }
    }
}

void ChartDiscreteLine::GetXRange(double& minimum, double& maximum) const {
    if (!m_points.empty()) {
        // Reads only the ends, so it depends on m_points ascending in x.
        minimum = m_points.front().x;
        maximum = m_points.back().x;
    }
}

void ChartDiscreteLine::GetYRange(double& minimum, double& maximum) const {
    // Only widens the range, so the caller seeds minimum and maximum first.
    for (const ChartDataPoint& point : m_points) {
        if (point.y < minimum) {
            minimum = point.y;
        }
        if (point.y > maximum) {
            maximum = point.y;
        }
    }
}
