/*
 * Holds the chart model and turns it into geometry lazily. m_axesChanged makes LayoutAxes lay both
 * axes out and take the plot rectangle from them. LayoutAxes then sets m_linesChanged, so
 * UpdateLines recomputes every line's pixel points. CountPointsInRect runs both steps before
 * counting, and PlaceLegend uses that count to score legend places. Bar width and spacing come
 * from the bar axis's pixel extent, the slot count and the bar factors.
 */
#include "ChartPlotter.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Candidate legend places in trial order: top left, top right, top centre, bottom right, bottom
// left, bottom centre.
ChartPlotter::ChartPlotter()
    : m_legendPositions{{ChartPlaceStart, ChartPlaceStart},  {ChartPlaceEnd, ChartPlaceStart},
                        {ChartPlaceCentre, ChartPlaceStart}, {ChartPlaceEnd, ChartPlaceEnd},
                        {ChartPlaceStart, ChartPlaceEnd},    {ChartPlaceCentre, ChartPlaceEnd}} {}

ChartPlotter::~ChartPlotter() = default;

// Axes and lines are cloned, so the copy shares none of them; the title position starts at (0, 0).
ChartPlotter::ChartPlotter(const ChartPlotter& other)
    : m_antialias(other.m_antialias),
      m_barSlotCount(other.m_barSlotCount),
      m_barSpacingFactor(other.m_barSpacingFactor),
      m_barWidthFactor(other.m_barWidthFactor),
      m_barGapFactor(other.m_barGapFactor),
      m_background(other.m_background),
      m_labelFont(other.m_labelFont),
      m_xAxisVertical(other.m_xAxisVertical),
      m_yAxisVertical(other.m_yAxisVertical),
      m_legendPositions(other.m_legendPositions),
      m_legendOverlapLimit(other.m_legendOverlapLimit),
      m_linesChanged(other.m_linesChanged),
      m_axesChanged(other.m_axesChanged),
      m_chartFrame(other.m_chartFrame),
      m_plotBackground(other.m_plotBackground),
      m_plotFrame(other.m_plotFrame),
      m_plotOrigin(other.m_plotOrigin),
      m_requestedPlotOrigin(other.m_requestedPlotOrigin),
      m_plotSize(other.m_plotSize),
      m_requestedPlotSize(other.m_requestedPlotSize),
      m_chartOrigin(other.m_chartOrigin),
      m_chartSize(other.m_chartSize),
      m_title(other.m_title),
      m_titleAlignment(other.m_titleAlignment),
      m_titlePlacement(other.m_titlePlacement),
      m_titleFont(other.m_titleFont),
      m_titlePosition{0, 0},
      m_lineStyle(other.m_lineStyle),
      m_xAxis(other.m_xAxis ? other.m_xAxis->Clone() : nullptr),
      m_yAxis(other.m_yAxis ? other.m_yAxis->Clone() : nullptr) {
    m_lines.reserve(other.m_lines.size());
    for (const auto& line : other.m_lines) {
        m_lines.push_back(line->Clone());
    }
}

void ChartPlotter::SetXAxis(std::unique_ptr<ChartAxis> axis) {
    m_xAxis = std::move(axis);
    if (m_xAxis) {
        // The new axis takes the plotter's orientation flag for that direction.
        m_xAxis->m_vertical = m_xAxisVertical;
    }
    m_axesChanged = true;
}

void ChartPlotter::SetYAxis(std::unique_ptr<ChartAxis> axis) {
    m_yAxis = std::move(axis);
    if (m_yAxis) {
        m_yAxis->m_vertical = m_yAxisVertical;
    }
    m_axesChanged = true;
}

// A null line is ignored. Adding a line does not mark anything changed, so the owner sets
// m_axesChanged for its pixel points to be computed.
void ChartPlotter::AddLine(std::unique_ptr<ChartLine> line) {
    if (line) {
        m_lines.push_back(std::move(line));
    }
}

void ChartPlotter::SetSize(int width, int height) {
    if (width == m_chartSize.width && height == m_chartSize.height) {
        return;
    }
    // The requested plot size grows by the chart's growth, keeping the right and bottom margins.
    // Example: chart width 400, origin 60 and width 279 leave a right margin of 61; a new width of
    // 500 makes the plot 379 wide, still 61.
    m_requestedPlotSize.width += width - m_chartSize.width;
    m_requestedPlotSize.height += height - m_chartSize.height;
    m_chartSize = {width, height};
    m_axesChanged = true;
}

void ChartPlotter::LayoutAxes(bool force) {
    if (!force && !m_axesChanged) {
        return;
    }
    if (!m_xAxis) {
        SetXAxis(std::make_unique<ChartLinearAxis>());
    }
    m_xAxis->Layout(m_requestedPlotOrigin.x, m_requestedPlotOrigin.x + m_requestedPlotSize.width);
    // The plot rectangle is read back from the pixel range the axis reports after layout, not from
    // the request.
    m_plotOrigin.x = m_xAxis->m_pixelStart;
    m_plotSize.width = m_xAxis->m_pixelEnd - m_xAxis->m_pixelStart;
    if (!m_yAxis) {
        SetYAxis(std::make_unique<ChartLinearAxis>());
    }
    m_yAxis->Layout(m_requestedPlotOrigin.y, m_requestedPlotOrigin.y + m_requestedPlotSize.height);
    m_plotOrigin.y = m_yAxis->m_pixelStart;
    m_plotSize.height = m_yAxis->m_pixelEnd - m_yAxis->m_pixelStart;
    // New axis pixels make the lines' pixel points stale.
    m_linesChanged = true;
    m_axesChanged = false;
}

void ChartPlotter::UpdateLines(bool force) {
    if (!force && !m_linesChanged) {
        return;
    }
    // Without both axes nothing is updated, yet the flag is still cleared.
    if (m_xAxis && m_yAxis) {
        for (const auto& line : m_lines) {
            line->Update(*m_xAxis, *m_yAxis);
        }
    }
    m_linesChanged = false;
}

int ChartPlotter::CountPointsInRect(ChartPoint origin, ChartSize size) {
    // Both calls are no-ops unless something changed, so counting reflects the current layout.
    LayoutAxes(false);
    UpdateLines(false);
    int count = 0;
    for (const auto& line : m_lines) {
        for (const ChartPoint& point : line->m_pixelPoints) {
            // The rectangle is half-open. Origin (10,10) with size 5x5 counts x and y from 10 to
            // 14.
            if (point.x >= origin.x && point.x < origin.x + size.width && point.y >= origin.y &&
                point.y < origin.y + size.height) {
                ++count;
            }
        }
    }
    return count;
}

bool ChartPlotter::PlaceLegend(ChartPoint& position, ChartSize size, int margin) {
    // The legend plus a margin on each side must fit inside the plot.
    if (size.width == 0 || size.height == 0 || m_legendOverlapLimit < 0 || m_legendPositions.empty() ||
        m_plotSize.width < size.width + 2 * margin || m_plotSize.height < size.height + 2 * margin) {
        return false;
    }
    const int right = GetPlotRight();
    const int bottom = GetPlotBottom();
    const auto place = [margin](int place, int start, int end, int extent, int given) {
        switch (place) {
            case ChartPlaceStart:
                return start + margin;
            case ChartPlaceEnd:
                return end - extent - margin;
            case ChartPlaceCentre:
                // Centring ignores the margin. A plot from x 60 to 339 with a legend 100 wide
                // gives 60 + 179/2 = 149.
                return start + (end - extent - start) / 2;
            default:
                // ChartPlaceExplicit and unknown values keep the caller's coordinate.
                return given;
        }
    };
    ChartPoint best = position;
    // The first candidate is always taken, ties keep the earlier place, and a place covering no
    // points ends the search.
    int bestCount = std::numeric_limits<int>::max();
    for (const ChartLegendPosition& candidate : m_legendPositions) {
        const ChartPoint at{place(candidate.horizontal, m_plotOrigin.x, right, size.width, position.x),
                            place(candidate.vertical, m_plotOrigin.y, bottom, size.height, position.y)};
        const int count = CountPointsInRect(at, size);
        if (count < bestCount) {
            best = at;
            bestCount = count;
            if (count == 0) {
                break;
            }
        }
    }
    // Position gets the best place even when the result is false.
    position = best;
    return bestCount <= m_legendOverlapLimit;
}

int ChartPlotter::GetBarWidth(const ChartAxis* axis) const {
    // Counting at least one line keeps the divisor sane for an empty plotter.
    const double lineCount = static_cast<double>(std::max<size_t>(m_lines.size(), 1));
    size_t slots = m_barSlotCount > 0 ? static_cast<size_t>(m_barSlotCount) : 0;
    if (slots == 0 && !m_lines.empty()) {
        slots = m_lines.front()->m_pixelPoints.size();
    }
    if (slots == 0) {
        return 1;
    }
    const double slot = axis != nullptr ? static_cast<double>(axis->m_pixelEnd - axis->m_pixelStart) /
                                              static_cast<double>(slots)
                                        : 1.0;
    // Negative factors count as 0 and the divisor is at least 1. Example: 279 pixels over 10 slots
    // is 27.9; two lines with default factors give 1.1 + 1 + 1 = 3.1, so the width is 9.
    const double divisor = std::max((lineCount - 1) * std::max(m_barSpacingFactor, 0.0) +
                                        std::max(m_barWidthFactor, 0.0) + std::max(m_barGapFactor, 0.0),
                                    1.0);
    const double width = std::floor(slot / divisor + 0.5);
    return width >= 1 ? static_cast<int>(std::min(width, static_cast<double>(ChartPixelLimit))) : 1;
}

int ChartPlotter::GetBarSpacing(const ChartAxis* axis) const {
    // With width 9 and factor 1.1, 9.9 rounds to 10.
    const double spacing = std::floor(std::max(m_barSpacingFactor, 0.0) * GetBarWidth(axis) + 0.5);
    return static_cast<int>(std::clamp(spacing, 0.0, static_cast<double>(ChartPixelLimit)));
}
