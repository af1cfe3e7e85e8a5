// Test helpers of the chart pages: the data points of a chart's first line, compared with a
// table of expected points.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ChartLine.h"
#include "ChartPlotter.h"

inline std::vector<ChartDataPoint> FirstLinePoints(const ChartPlotter& plotter) {
    const auto* line = dynamic_cast<const ChartDiscreteLine*>(plotter.GetLine(0));
    return line == nullptr ? std::vector<ChartDataPoint>()
                           : std::vector<ChartDataPoint>(line->m_points.begin(), line->m_points.end());
}

inline void ExpectPoints(const std::vector<ChartDataPoint>& actual,
                         const std::vector<ChartDataPoint>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(actual[i].x, expected[i].x);
        EXPECT_DOUBLE_EQ(actual[i].y, expected[i].y);
    }
}
