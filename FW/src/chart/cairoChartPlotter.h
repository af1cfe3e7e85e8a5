// Draws a chart with cairo: background, plot area, series, grid, frames, title, axes and legend,
// in that order, into any cairo context; and renders a chart into PNG bytes or a PNG file.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "ChartPlotter.h"

// Text alignment of cairoChartPlotter::DrawText.
enum ChartTextAlign : int {
    ChartAlignStart = 0,  // text right of the point, or below it
    ChartAlignEnd = 1,    // left of the point, or above it
    ChartAlignCentre = 2,
};

class cairoChartPlotter : public ChartPlotter {
public:
    cairoChartPlotter() = default;

    std::unique_ptr<ChartPlotter> Clone() const override;
    // Raises FWEOperationFailed when cairo cannot make the image or encode it.
    std::string RenderPNG() override;
    std::string GetRendererName() const override;
    // Writes the file whole or not at all (see FWFileWriteAtomically); every failure raises.
    void WritePNG(const std::string& fileName) override;

    // Draws the whole chart clipped to the rectangle (an update rectangle of a window, or the
    // whole chart). Leaves the context's clip and other state as it found them.
    void Render(cairo_t* cr, ChartPoint origin, ChartSize size);

    // The drawing steps, each on a laid-out chart. DrawGrid and DrawAxes raise FWEInternal
    // without both axes.
    virtual void DrawAxes(cairo_t* cr);
    virtual void DrawBackground(cairo_t* cr);
    virtual void DrawGrid(cairo_t* cr);
    // Writes the text in the selected font at the point, aligned horizontally and vertically.
    virtual void DrawText(cairo_t* cr, ChartPoint point, const std::string& text, int horizontal,
                          int vertical);
    virtual void DrawLegend(cairo_t* cr);
    // Draws only the points within the area (plus one on each side).
    virtual void DrawLines(cairo_t* cr, ChartPoint origin, ChartSize size);
    virtual void DrawPlotBackground(cairo_t* cr);
    virtual void DrawPlotFrame(cairo_t* cr);
    virtual void DrawTitle(cairo_t* cr);

    // Offset that puts a line of the pen's width on pixel centres: 0.5 for odd widths, 0 for even.
    static double CrispOffset(const ChartPen& pen);
    // Selects the label font; the legend's rectangle for it and the named lines, placed among the
    // legend positions. False when there is no legend.
    bool GetLegendRect(cairo_t* cr, ChartPoint& position, ChartSize& size);

protected:
    cairoChartPlotter(const cairoChartPlotter&) = default;

private:
    void SetFill(cairo_t* cr, const ChartFill& fill) const;
};
