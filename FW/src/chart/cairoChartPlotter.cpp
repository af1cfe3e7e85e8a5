/*
 * Draws a laid-out chart onto a cairo context in fixed layers and encodes it as PNG. Render first
 * calls LayoutAxes and UpdateLines. It then draws three layers: the chart background clipped to
 * the chart, then the plot background, series, grid and plot frame clipped to the plot rectangle,
 * then the title, axes and legend clipped to the chart again. Each layer sits inside a
 * save/restore guard, so clips, sources and dash settings never leak into the next layer or back
 * to the caller. RenderPNG renders into an ARGB image surface the size of the chart and streams
 * the PNG into a string, which WritePNG stores. The anonymous-namespace helpers turn chart
 * colours, pens and fonts into cairo state.
 */
#include "cairoChartPlotter.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "FWException.h"
#include "FWFileSystem.h"

namespace {

const char* const RendererName = "cairo";
const char* const DefaultPNGName = "a.png";
const char* const PNGOperation = "PNG";
// Points to pixels at the chart's nominal resolution.
constexpr double PixelsPerPoint = 1.33;
// Divisor that maps colour channels onto cairo's 0.0 to 1.0 range, so a channel of 255 becomes
// 1.0.
constexpr double ByteScale = 255.0;
// The legend: rows of a d x d colour square and the name, d being the height of "X".
const char* const LegendMeasureText = "X";
// The legend's width besides the widest name: d of left margin, d for the colour square, half a d
// of gap before the name and d after it.
constexpr double LegendWidthInRows = 3.5;
// Grey level used for all three channels of the legend's one-pixel frame.
constexpr double LegendFrameGrey = 0.5;

// Restores the context's state (clip, source, line settings) when the scope ends.
class CairoStateGuard {
public:
    // Saves at construction, so the destructor's restore still runs when a drawing step throws.
    explicit CairoStateGuard(cairo_t* cr) : m_cr(cr) { cairo_save(m_cr); }
    ~CairoStateGuard() { cairo_restore(m_cr); }
    CairoStateGuard(const CairoStateGuard&) = delete;
    CairoStateGuard& operator=(const CairoStateGuard&) = delete;

private:
    cairo_t* m_cr;
};

// The deleters let unique_ptr release cairo objects on every exit, including when CheckStatus
// throws between creation and use.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct PathDeleter {
    void operator()(cairo_path_t* path) const { cairo_path_destroy(path); }
};

// Double-precision point for curve geometry, so half-pixel crisp offsets and fractional control
// points are kept.
struct Vector {
    double x = 0;
    double y = 0;
};

Vector operator+(Vector a, Vector b) {
    return {a.x + b.x, a.y + b.y};
}
Vector operator-(Vector a, Vector b) {
    return {a.x - b.x, a.y - b.y};
}
// Scales a vector, used for chord-based control points and for positions part of the way along a
// segment.
Vector operator*(double factor, Vector a) {
    return {factor * a.x, factor * a.y};
}

// Makes the colour the context's solid source, alpha included, so later fills, strokes and text
// use it until another source is set.
void SetColour(cairo_t* cr, const ChartColour& colour) {
    cairo_set_source_rgba(cr, colour.Red() / ByteScale, colour.Green() / ByteScale, colour.Blue() / ByteScale,
                          colour.Alpha() / ByteScale);
}

// Sets colour, butt caps, dash pattern and width from the pen. Dash lengths scale with the width,
// so a 2-pixel ChartDashDashes pen gets 8 on and 8 off. Butt caps keep each dash exactly as long
// as the pattern says.
void SetPen(cairo_t* cr, const ChartPen& pen) {
    SetColour(cr, pen.colour);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    const double w = pen.width;
    const double dots[] = {2 * w, 2 * w};
    const double dashes[] = {4 * w, 4 * w};
    const double longDashes[] = {8 * w, 8 * w};
    // One width of dot, 3.5 widths of gap, 8 widths of dash, then another 3.5-width gap.
    const double dashDot[] = {w, 3.5 * w, 8 * w, 3.5 * w};
    switch (pen.dashStyle) {
        case ChartDashDots:
            cairo_set_dash(cr, dots, 2, 0);
            break;
        case ChartDashDashes:
            cairo_set_dash(cr, dashes, 2, 0);
            break;
        case ChartDashLongDashes:
            cairo_set_dash(cr, longDashes, 2, 0);
            break;
        case ChartDashDot:
            cairo_set_dash(cr, dashDot, 4, 0);
            break;
        default:
            // Solid and any unknown style clear the dash, so a dashed pen set earlier does not
            // carry over to this one.
            cairo_set_dash(cr, nullptr, 0, 0);
            break;
    }
    cairo_set_line_width(cr, w);
}

// Slant code 1 is italic, 2 is oblique and anything else is normal; weight 1 is bold and anything
// else normal. Point sizes become pixels, so size 10 gives 13.3.
void SelectFont(cairo_t* cr, const ChartFont& font) {
    SetColour(cr, font.colour);
    const cairo_font_slant_t slant = font.slant == 1   ? CAIRO_FONT_SLANT_ITALIC
                                     : font.slant == 2 ? CAIRO_FONT_SLANT_OBLIQUE
                                                       : CAIRO_FONT_SLANT_NORMAL;
    const cairo_font_weight_t weight = font.weight == 1 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
    cairo_select_font_face(cr, font.family.c_str(), slant, weight);
    cairo_set_font_size(cr, font.size * PixelsPerPoint);
}

// Intersects the current clip with the rectangle, so two calls in a row leave their overlap. The
// path is cleared first so no earlier path joins the clip.
void ClipTo(cairo_t* cr, double x, double y, double width, double height) {
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
}

// The update rectangle and the chart rectangle.
void ClipToChart(cairo_t* cr, const ChartPlotter& plotter, ChartPoint origin, ChartSize size) {
    // The update rectangle is widened by one pixel in each dimension (a 100x50 area clips to
    // 101x51); the chart rectangle is used exactly.
    ClipTo(cr, origin.x, origin.y, size.width + 1, size.height + 1);
    ClipTo(cr, plotter.m_chartOrigin.x, plotter.m_chartOrigin.y, plotter.m_chartSize.width,
           plotter.m_chartSize.height);
}

// cairo's PNG write callback: closure is the std::string handed to
// cairo_surface_write_to_png_stream, and chunks are appended in the order cairo emits them.
// Allocation failure becomes a cairo status instead of an exception thrown through cairo's C code.
cairo_status_t AppendChunk(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

// Any non-success status raises FWEOperationFailed with cairo's own text for the status.
void CheckStatus(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS) {
        FW_THROW(FWEOperationFailed, PNGOperation, cairo_status_to_string(status));
    }
}

// The path of a polyline, a smooth curve or a polyline with rounded corners through the points.
void AddCurvePath(cairo_t* cr, const std::vector<Vector>& points, int style) {
    // Needs at least one point, because points[0] is read unconditionally. With fewer than three
    // points the smooth and rounded styles fall through to a plain polyline.
    const size_t n = points.size();
    cairo_move_to(cr, points[0].x, points[0].y);
    if (style == ChartStyleSmooth && n >= 3) {
        // Tangents run parallel to the chord between a point's neighbours.
        const auto control = [](Vector point, Vector before, Vector after, double dx) {
            // Moves from the point along its neighbours' chord until the x offset is dx/2. For
            // point (10,0), before (0,0), after (20,10) and dx 10, the factor is 0.5*10/20 = 0.25
            // and the control is (15,2.5). A vertical chord leaves the control on the point
            // itself.
            const double chord = after.x - before.x;
            return chord == 0 ? point : point + (0.5 * dx / chord) * (after - before);
        };
        for (size_t i = 0; i + 1 < n; ++i) {
            const Vector p = points[i];
            const Vector q = points[i + 1];
            const double dx = q.x - p.x;
            // At the ends the missing neighbour is the point itself, so the chord is one-sided.
            // The second control gets -dx so it lies behind q.
            const Vector first = control(p, i > 0 ? points[i - 1] : p, q, dx);
            const Vector second = control(q, p, i + 2 < n ? points[i + 2] : q, -dx);
            cairo_curve_to(cr, first.x, first.y, second.x, second.y, q.x, q.y);
        }
        return;
    }
    if (style == ChartStyleRounded && n >= 3) {
        for (size_t i = 1; i + 1 < n; ++i) {
            const Vector a = points[i - 1];
            const Vector b = points[i];
            const Vector c = points[i + 1];
            // r is half the shorter of the two x gaps, so the corner starts r before b on ab and
            // ends r after b on bc, measured in x. For a.x 0, b.x 10, c.x 30: r is 5, in 0.5 and
            // out 0.25. Equal x values give in 1 and out 0, which makes a sharp corner.
            const double r = std::min(b.x - a.x, c.x - b.x) / 2;
            const double in = b.x != a.x ? (b.x - r - a.x) / (b.x - a.x) : 1.0;
            const double out = c.x != b.x ? r / (c.x - b.x) : 0.0;
            const Vector enter = a + in * (b - a);
            const Vector leave = b + out * (c - b);
            cairo_line_to(cr, enter.x, enter.y);
            // Both control points sit at b, so the curve starts along ab, ends along bc and bends
            // towards the corner.
            cairo_curve_to(cr, b.x, b.y, b.x, b.y, leave.x, leave.y);
        }
        cairo_line_to(cr, points[n - 1].x, points[n - 1].y);
        return;
    }
    for (size_t i = 1; i < n; ++i) {
        cairo_line_to(cr, points[i].x, points[i].y);
    }
}

// A straight piece of an axis: its line or a tick.
struct Segment {
    // Endpoints in pixels before the pen's crisp offset is added.
    double x1, y1, x2, y2;
};

// A label waiting to be drawn after the axis strokes; horizontal and vertical take ChartTextAlign
// values for DrawText.
struct Label {
    ChartPoint point;
    std::string text;
    int horizontal;
    int vertical;
};

}  // namespace

std::unique_ptr<ChartPlotter> cairoChartPlotter::Clone() const {
    return std::unique_ptr<ChartPlotter>(new cairoChartPlotter(*this));
}

std::string cairoChartPlotter::GetRendererName() const {
    return RendererName;
}

// The context is destroyed in the inner scope before the flush and the encoding, so all drawing
// has reached the surface by then.
std::string cairoChartPlotter::RenderPNG() {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_chartSize.width, m_chartSize.height));
    // cairo returns an error object instead of null when creation fails, so this status check is
    // what detects the failure.
    CheckStatus(cairo_surface_status(surface.get()));
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        CheckStatus(cairo_status(cr.get()));
        Render(cr.get(), {0, 0}, m_chartSize);
        // cairo keeps the first drawing error in the context's status, so one check after Render
        // covers every call it made.
        CheckStatus(cairo_status(cr.get()));
    }
    cairo_surface_flush(surface.get());
    std::string bytes;
    CheckStatus(cairo_surface_write_to_png_stream(surface.get(), AppendChunk, &bytes));
    return bytes;
}

void cairoChartPlotter::WritePNG(const std::string& fileName) {
    const std::string bytes = RenderPNG();
    // An empty name falls back to the default file name.
    FWFileWriteAtomically(fileName.empty() ? DefaultPNGName : fileName, bytes);
}

void cairoChartPlotter::Render(cairo_t* cr, ChartPoint origin, ChartSize size) {
    // Never a reset of the clip: on a window the caller's clip keeps the chart off its neighbours.
    CairoStateGuard outer(cr);
    // With m_antialias off, edges are drawn without smoothing and crisp offsets decide which
    // pixels are hit.
    cairo_set_antialias(cr, m_antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // Runs before any drawing, because the steps below read the plot rectangle, the axes and each
    // line's pixel points.
    LayoutAxes(false);
    UpdateLines(false);
    {
        CairoStateGuard chart(cr);
        ClipToChart(cr, *this, origin, size);
        DrawBackground(cr);
    }
    {
        CairoStateGuard plot(cr);
        // The plot layer requires up-to-date axes; the check fails if m_axesChanged is still set
        // after layout.
        FW_CHECK(!m_axesChanged);
        ClipTo(cr, origin.x, origin.y, size.width + 1, size.height + 1);
        // Both clips are one pixel larger than their rectangles. DrawPlotFrame strokes the plot
        // rectangle at its full width and height, so its right and bottom edges fall in that extra
        // pixel.
        ClipTo(cr, m_plotOrigin.x, m_plotOrigin.y, m_plotSize.width + 1, m_plotSize.height + 1);
        DrawPlotBackground(cr);
        DrawLines(cr, origin, size);
        DrawGrid(cr);
        DrawPlotFrame(cr);
    }
    // This guard is destroyed before outer, so the final layer's clip is dropped first and then
    // the caller's state comes back.
    CairoStateGuard chart(cr);
    ClipToChart(cr, *this, origin, size);
    DrawTitle(cr);
    DrawAxes(cr);
    DrawLegend(cr);
}

// Rounds the width to whole pixels, halves it and keeps the fraction. Width 1 gives 0.5, width 2
// gives 0, width 3 gives 0.5 (half is 1.5), and 1.4 rounds to 1 and gives 0.5.
double cairoChartPlotter::CrispOffset(const ChartPen& pen) {
    const double half = std::floor(pen.width + 0.5) * 0.5;
    return half - std::floor(half);
}

// Even-odd filling applies to every fill that follows. A non-solid fill becomes a vertical
// gradient with colour at the plot's top and secondColour at its bottom.
void cairoChartPlotter::SetFill(cairo_t* cr, const ChartFill& fill) const {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    if (fill.IsSolid()) {
        SetColour(cr, fill.colour);
        return;
    }
    // The gradient always spans the plot rectangle.
    cairo_pattern_t* gradient =
        cairo_pattern_create_linear(m_plotOrigin.x, m_plotOrigin.y, m_plotOrigin.x, GetPlotBottom());
    const auto stop = [gradient](double offset, const ChartColour& colour) {
        cairo_pattern_add_color_stop_rgba(gradient, offset, colour.Red() / ByteScale,
                                          colour.Green() / ByteScale, colour.Blue() / ByteScale,
                                          colour.Alpha() / ByteScale);
    };
    stop(0.0, fill.colour);
    stop(1.0, fill.secondColour);
    cairo_set_source(cr, gradient);
    // The context keeps its own reference to the pattern after cairo_set_source, so releasing this
    // one is enough.
    cairo_pattern_destroy(gradient);
}

void cairoChartPlotter::DrawBackground(cairo_t* cr) {
    if (m_background.IsOn()) {
        SetFill(cr, m_background);
        cairo_new_path(cr);
        cairo_rectangle(cr, m_chartOrigin.x, m_chartOrigin.y, m_chartSize.width, m_chartSize.height);
        cairo_fill(cr);
    }
    // The frame needs a non-zero size because its rectangle is one pixel smaller. With a 640-wide
    // chart and offset 0.5 it runs from 0.5 to 639.5, so a 1-pixel frame covers columns 0 and 639.
    if (m_chartFrame.IsOn() && m_chartSize.width != 0 && m_chartSize.height != 0) {
        const double o = CrispOffset(m_chartFrame);
        SetPen(cr, m_chartFrame);
        cairo_new_path(cr);
        cairo_rectangle(cr, m_chartOrigin.x + o, m_chartOrigin.y + o, m_chartSize.width - 1,
                        m_chartSize.height - 1);
        cairo_stroke(cr);
    }
}

void cairoChartPlotter::DrawPlotBackground(cairo_t* cr) {
    if (!m_plotBackground.IsOn()) {
        return;
    }
    SetFill(cr, m_plotBackground);
    cairo_new_path(cr);
    cairo_rectangle(cr, m_plotOrigin.x, m_plotOrigin.y, m_plotSize.width, m_plotSize.height);
    cairo_fill(cr);
}

void cairoChartPlotter::DrawPlotFrame(cairo_t* cr) {
    if (!m_plotFrame.IsOn() || m_plotSize.width == -1 || m_plotSize.height == -1) {
        return;
    }
    const double o = CrispOffset(m_plotFrame);
    SetPen(cr, m_plotFrame);
    cairo_new_path(cr);
    // The frame uses the full plot size, so its right and bottom lines land one pixel past the
    // plot, inside the widened plot clip.
    cairo_rectangle(cr, m_plotOrigin.x + o, m_plotOrigin.y + o, m_plotSize.width, m_plotSize.height);
    cairo_stroke(cr);
}

// For each line, picks the pixel points in the area's x range and draws them as grouped bars or as
// a curve with an optional fill down to the y axis's base value. The binary searches require each
// line's m_pixelPoints to be sorted by x.
void cairoChartPlotter::DrawLines(cairo_t* cr, ChartPoint origin, ChartSize size) {
    const ChartAxis* xAxis = GetXAxis();
    const ChartAxis* yAxis = GetYAxis();
    FW_CHECK(xAxis != nullptr && yAxis != nullptr);
    const auto& lines = GetLines();
    const int lineCount = static_cast<int>(lines.size());
    for (int k = 0; k < lineCount; ++k) {
        const ChartLine& line = *lines[k];
        const std::vector<ChartPoint>& points = line.m_pixelPoints;
        if (points.empty()) {
            continue;
        }
        const bool fillOn = line.m_fill.IsOn();
        const bool penOn = line.m_pen.IsOn();
        // The pen's offset also shifts the bars and the curve's fill, so fill and outline line up.
        const double o = CrispOffset(line.m_pen);

        // The points within the area, one more on each side where there is one.
        auto first = std::lower_bound(points.begin(), points.end(), origin.x,
                                      [](const ChartPoint& point, int x) { return point.x < x; });
        auto last = std::upper_bound(points.begin(), points.end(), origin.x + size.width,
                                     [](int x, const ChartPoint& point) { return x < point.x; });
        // One point beyond each edge is kept, so segments entering or leaving the area are still
        // drawn up to the clip.
        if (first != points.begin()) {
            --first;
        }
        if (last != points.end()) {
            ++last;
        }
        const std::vector<ChartPoint> run(first, last);
        if (run.empty()) {
            continue;
        }

        cairo_new_path(cr);
        // Any style outside polyline..rounded draws bars, vertical only for ChartStyleVerticalBars
        // and horizontal otherwise.
        if (m_lineStyle < ChartStylePolyline || m_lineStyle > ChartStyleRounded) {
            const bool vertical = m_lineStyle == ChartStyleVerticalBars;
            const ChartAxis* barAxis = vertical ? xAxis : yAxis;
            const ChartAxis* valueAxis = vertical ? yAxis : xAxis;
            const int base = valueAxis->ValueToPixel(valueAxis->m_baseValue);
            const int spacing = GetBarSpacing(barAxis);
            const int width = GetBarWidth(barAxis);
            // Centres the group of bars on the point. With 2 lines, spacing 10 and width 8 the
            // shift is -9 for the first line and 1 for the second, so the bars start at x-9 and
            // x+1.
            const int shift = spacing * k - ((lineCount - 1) * spacing + width) / 2;
            for (const ChartPoint& point : run) {
                // Signed length, so values on either side of the base value extend the bar up or
                // down from the base; zero width or length draws nothing.
                const int length = vertical ? point.y - base : point.x - base;
                if (width == 0 || length == 0) {
                    continue;
                }
                if (vertical) {
                    cairo_rectangle(cr, point.x + shift + o, base + o, width - 1, length - 1);
                } else {
                    cairo_rectangle(cr, base + o, point.y + shift + o, length - 1, width - 1);
                }
                if (fillOn) {
                    SetFill(cr, line.m_fill);
                    // Keeps the rectangle for the stroke that follows.
                    cairo_fill_preserve(cr);
                }
                if (penOn) {
                    SetPen(cr, line.m_pen);
                    cairo_stroke(cr);
                } else {
                    // Without a stroke the path must be cleared here, or every later bar's fill
                    // would also refill the bars before it.
                    cairo_new_path(cr);
                }
            }
            continue;
        }

        std::vector<Vector> shifted;
        shifted.reserve(run.size());
        for (const ChartPoint& point : run) {
            // Shifting by the crisp offset puts odd-width lines on pixel centres.
            shifted.push_back({point.x + o, point.y + o});
        }
        AddCurvePath(cr, shifted, m_lineStyle);
        // The copy is taken before the path is closed down to the baseline, so the stroke follows
        // only the curve and not the fill's bottom and side edges.
        std::unique_ptr<cairo_path_t, PathDeleter> curve(cairo_copy_path(cr));
        if (fillOn) {
            const double base = yAxis->ValueToPixel(yAxis->m_baseValue);
            // The fill closes at the pixel of the y axis's base value, using the unshifted x of
            // the first and last points.
            cairo_line_to(cr, run.back().x, base);
            cairo_line_to(cr, run.front().x, base);
            cairo_close_path(cr);
            SetFill(cr, line.m_fill);
            cairo_fill(cr);
        }
        cairo_new_path(cr);
        if (penOn) {
            cairo_append_path(cr, curve.get());
            SetPen(cr, line.m_pen);
            cairo_stroke(cr);
        }
    }
}

// Draws vertical lines at the x axis's major ticks and horizontal lines at the y axis's, skipping
// ticks before the plot's left or top edge. All lines of one axis share one path and one stroke,
// so a dash pattern runs evenly and overlaps are not darkened twice.
void cairoChartPlotter::DrawGrid(cairo_t* cr) {
    const ChartAxis* xAxis = GetXAxis();
    const ChartAxis* yAxis = GetYAxis();
    FW_CHECK(xAxis != nullptr && yAxis != nullptr);
    const int left = m_plotOrigin.x;
    const int top = m_plotOrigin.y;
    const int right = GetPlotRight();
    const int bottom = GetPlotBottom();
    if (xAxis->m_gridPen.IsOn()) {
        const double o = CrispOffset(xAxis->m_gridPen);
        cairo_new_path(cr);
        for (const ChartTick& tick : xAxis->GetMajorTicks(right)) {
            if (tick.pixel >= left) {
                cairo_move_to(cr, tick.pixel + o, top + o);
                cairo_line_to(cr, tick.pixel + o, bottom + o);
            }
        }
        SetPen(cr, xAxis->m_gridPen);
        cairo_stroke(cr);
    }
    if (yAxis->m_gridPen.IsOn()) {
        const double o = CrispOffset(yAxis->m_gridPen);
        cairo_new_path(cr);
        for (const ChartTick& tick : yAxis->GetMajorTicks(bottom)) {
            if (tick.pixel >= top) {
                cairo_move_to(cr, left + o, tick.pixel + o);
                cairo_line_to(cr, right + o, tick.pixel + o);
            }
        }
        SetPen(cr, yAxis->m_gridPen);
        cairo_stroke(cr);
    }
}

// For each axis, collects the axis lines on both sides of the plot, its major ticks and its minor
// ticks into segments, strokes them all at once with the axis pen, then draws the labels on top.
// Line and label offsets are taken from the perpendicular axis.
void cairoChartPlotter::DrawAxes(cairo_t* cr) {
    const ChartAxis* xAxis = GetXAxis();
    const ChartAxis* yAxis = GetYAxis();
    FW_CHECK(xAxis != nullptr && yAxis != nullptr);
    SelectFont(cr, m_labelFont);
    const int left = m_plotOrigin.x;
    const int top = m_plotOrigin.y;
    const int right = GetPlotRight();
    const int bottom = GetPlotBottom();

    for (const bool horizontal : {true, false}) {
        const ChartAxis& axis = horizontal ? *xAxis : *yAxis;
        const ChartAxis& other = horizontal ? *yAxis : *xAxis;
        const int lineOffset = other.m_lineOffset;
        const int labelOffset = other.m_labelOffset;
        // The axis lines across the axis direction: (coordinate, outward sign, drawn).
        struct AxisLine {
            int at;
            int outward;
            bool drawn;
        };
        // For the x axis with bottom 300 and offset 4, the primary line lies at y 304 and points
        // outward with +1 (down); the secondary line lies at top-4 and points outward with -1
        // (up).
        const AxisLine lines[] = {
            {horizontal ? bottom + lineOffset : left - lineOffset, horizontal ? 1 : -1, axis.m_primaryLine},
            {horizontal ? top - lineOffset : right + lineOffset, horizontal ? -1 : 1, axis.m_secondaryLine},
        };
        const int low = horizontal ? left : top;
        const int high = horizontal ? right : bottom;

        std::vector<Segment> segments;
        const auto along = [&](int at, int from, int to) {
            if (horizontal) {
                segments.push_back({static_cast<double>(from), static_cast<double>(at),
                                    static_cast<double>(to), static_cast<double>(at)});
            } else {
                segments.push_back({static_cast<double>(at), static_cast<double>(from),
                                    static_cast<double>(at), static_cast<double>(to)});
            }
        };
        const auto tick = [&](int position, int length) {
            for (const AxisLine& line : lines) {
                const int inner = axis.m_ticksInside ? length : 0;
                const int outer = axis.m_ticksOutside ? length : 0;
                if (line.drawn && inner + outer != 0) {
                    // Inside length goes against the outward sign and outside length along it: at
                    // 304 pointing outward +1, inside 5 and outside 3 give a tick from 299 to 307.
                    const int from = line.at - line.outward * inner;
                    const int to = line.at + line.outward * outer;
                    if (horizontal) {
                        segments.push_back({static_cast<double>(position), static_cast<double>(from),
                                            static_cast<double>(position), static_cast<double>(to)});
                    } else {
                        segments.push_back({static_cast<double>(from), static_cast<double>(position),
                                            static_cast<double>(to), static_cast<double>(position)});
                    }
                }
            }
        };

        for (const AxisLine& line : lines) {
            if (line.drawn) {
                along(line.at, low, high);
            }
        }
        std::vector<Label> labels;
        const std::vector<ChartTick> ticks = axis.GetMajorTicks(high);
        for (const ChartTick& major : ticks) {
            // Ticks before the axis's start are skipped, both for their tick mark and for their
            // label.
            if (major.pixel < low) {
                continue;
            }
            tick(major.pixel, axis.m_majorTickLength);
            if (!axis.m_primaryLabels && !axis.m_secondaryLabels) {
                continue;
            }
            std::string text;
            axis.FormatLabel(text, major.value);
            if (axis.m_primaryLabels) {
                // Primary labels sit centred below the x axis or right-aligned left of the y axis,
                // each labelOffset from the plot edge; secondary labels mirror them on the top and
                // right.
                labels.push_back(
                    horizontal
                        ? Label{{major.pixel, bottom + labelOffset}, text, ChartAlignCentre, ChartAlignStart}
                        : Label{{left - labelOffset, major.pixel}, text, ChartAlignEnd, ChartAlignCentre});
            }
            if (axis.m_secondaryLabels) {
                labels.push_back(
                    horizontal
                        ? Label{{major.pixel, top - labelOffset}, text, ChartAlignCentre, ChartAlignEnd}
                        : Label{{right + labelOffset, major.pixel}, text, ChartAlignStart, ChartAlignCentre});
            }
        }
        for (const ChartTick& major : ticks) {
            // Minor ticks are j = 1 .. m_minorTickCount-1 offsets from each major tick, so a count
            // of 0 or 1 gives none. Only those within the axis's range are drawn.
            for (unsigned j = 1; j < axis.m_minorTickCount; ++j) {
                const int minor = major.pixel + axis.MinorTickOffset(j);
                if (minor >= low && minor <= high) {
                    tick(minor, axis.m_minorTickLength);
                }
            }
        }

        if (axis.m_axisPen.IsOn()) {
            const double o = CrispOffset(axis.m_axisPen);
            cairo_new_path(cr);
            for (const Segment& segment : segments) {
                cairo_move_to(cr, segment.x1 + o, segment.y1 + o);
                cairo_line_to(cr, segment.x2 + o, segment.y2 + o);
            }
            SetPen(cr, axis.m_axisPen);
            cairo_stroke(cr);
        }
        // Labels come after the stroke so text lies on top of ticks; DrawText sets the label
        // colour again itself.
        for (const Label& label : labels) {
            DrawText(cr, label.point, label.text, label.horizontal, label.vertical);
        }
    }
}

// Uses whichever font is selected on the context; DrawAxes selects the label font before calling
// it. Nothing is drawn while the label font is off.
void cairoChartPlotter::DrawText(cairo_t* cr, ChartPoint point, const std::string& text, int horizontal,
                                 int vertical) {
    if (!m_labelFont.IsOn()) {
        return;
    }
    cairo_text_extents_t textExtents;
    cairo_font_extents_t fontExtents;
    cairo_text_extents(cr, text.c_str(), &textExtents);
    cairo_font_extents(cr, &fontExtents);
    // Removing the x bearing puts the ink's left edge, not the origin, at the point.
    double x = point.x - textExtents.x_bearing;
    if (horizontal == ChartAlignEnd) {
        x -= textExtents.width;
    } else if (horizontal == ChartAlignCentre) {
        x -= textExtents.width / 2;
    }
    double y = point.y;
    if (vertical == ChartAlignStart) {
        y += fontExtents.ascent;
    } else if (vertical == ChartAlignCentre) {
        // Puts the baseline so the middle of the ascent-plus-descent band is at the point. With
        // ascent 10 and descent 3 the baseline is 3.5 below the point.
        y += (fontExtents.ascent + fontExtents.descent) / 2 - fontExtents.descent;
    } else {
        y -= fontExtents.descent;
    }
    // The axis pen may have been the last source.
    SetColour(cr, m_labelFont.colour);
    cairo_new_path(cr);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    // Clears the current point left by the text, so the next path does not start from it.
    cairo_new_path(cr);
}

void cairoChartPlotter::DrawTitle(cairo_t* cr) {
    if (!m_titleFont.IsOn() || m_title.empty()) {
        return;
    }
    // SelectFont also makes the title colour the source.
    SelectFont(cr, m_titleFont);
    cairo_text_extents_t textExtents;
    cairo_font_extents_t fontExtents;
    cairo_text_extents(cr, m_title.c_str(), &textExtents);
    cairo_font_extents(cr, &fontExtents);
    const int left = m_plotOrigin.x;
    const int top = m_plotOrigin.y;
    // Alignments other than the three places keep the stored position.
    double x = m_titlePosition.x;
    switch (m_titleAlignment) {
        case ChartPlaceStart:
            x = -textExtents.x_bearing + left;
            break;
        case ChartPlaceEnd:
            x = -textExtents.x_bearing + GetPlotRight() - textExtents.width;
            break;
        case ChartPlaceCentre:
            x = -textExtents.x_bearing + left + m_plotSize.width / 2 - textExtents.width / 2;
            break;
        default:
            break;
    }
    const double centre = (fontExtents.ascent + fontExtents.descent) / 2 - fontExtents.descent;
    // Space below the requested plot rectangle within the chart, used to centre an end-placed
    // title in it.
    const int bottomMargin =
        m_chartOrigin.y + m_chartSize.height - m_requestedPlotOrigin.y - m_requestedPlotSize.height - 1;
    double y = m_titlePosition.y;
    switch (m_titlePlacement) {
        case ChartPlaceStart:
            // Integer halves: a chart top of 0 and a plot top of 40 put the text's vertical middle
            // at 20.
            y = (m_chartOrigin.y + top) / 2 + centre;
            break;
        case ChartPlaceEnd:
            y = bottomMargin / 2 + top + m_plotSize.height + centre;
            break;
        case ChartPlaceCentre:
            y = top + m_plotSize.height / 2 + centre;
            break;
        default:
            break;
    }
    cairo_new_path(cr);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, m_title.c_str());
    cairo_new_path(cr);
}

// Measures with the label font, which it leaves selected for DrawLegend. d is the rounded height
// of "X", and the margin is the largest label offset among the existing axes. Each named line adds
// a row of 2d, so two names with d 8 give a height of 8 + 32 = 40: square, gap, square, bottom
// gap. With no named line the result is false; otherwise PlaceLegend places the box and its result
// is returned.
bool cairoChartPlotter::GetLegendRect(cairo_t* cr, ChartPoint& position, ChartSize& size) {
    SelectFont(cr, m_labelFont);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, LegendMeasureText, &extents);
    const int d = static_cast<int>(std::floor(extents.height + 0.5));
    int margin = 0;
    for (const ChartAxis* axis : {GetXAxis(), GetYAxis()}) {
        if (axis != nullptr) {
            margin = std::max(margin, axis->m_labelOffset);
        }
    }
    // Only named lines have a row: the box is sized for exactly the rows drawn.
    int width = 0;
    int height = d;
    for (const auto& line : GetLines()) {
        if (line->m_name.empty()) {
            continue;
        }
        cairo_text_extents(cr, line->m_name.c_str(), &extents);
        width = std::max(width, static_cast<int>(LegendWidthInRows * d + extents.width));
        height += 2 * d;
    }
    if (width == 0) {
        return false;
    }
    size = {width, height};
    position = {0, 0};
    return PlaceLegend(position, size, margin);
}

// Paints a white box with a grey 1-pixel frame on half-pixel coordinates, then one row per named
// line. d is measured the same way as in GetLegendRect so the rows fit the box it sized.
void cairoChartPlotter::DrawLegend(cairo_t* cr) {
    if (!m_labelFont.IsOn()) {
        return;
    }
    ChartPoint at;
    ChartSize size;
    if (!GetLegendRect(cr, at, size)) {
        return;
    }
    cairo_new_path(cr);
    cairo_rectangle(cr, at.x, at.y, size.width, size.height);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    cairo_rectangle(cr, at.x + 0.5, at.y + 0.5, size.width - 1, size.height - 1);
    cairo_set_source_rgba(cr, LegendFrameGrey, LegendFrameGrey, LegendFrameGrey, 1);
    cairo_set_line_width(cr, 1);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke(cr);

    cairo_text_extents_t extents;
    cairo_text_extents(cr, LegendMeasureText, &extents);
    const int d = static_cast<int>(std::floor(extents.height + 0.5));
    int row = d;
    for (const auto& line : GetLines()) {
        if (line->m_name.empty()) {
            continue;
        }
        if (line->m_pen.IsOn()) {
            // The square appears only when the line's pen is on, but the name row is always kept
            // so rows stay in step with the box height.
            cairo_rectangle(cr, at.x + d, at.y + row, d, d);
            SetColour(cr, line->m_pen.colour);
            cairo_fill(cr);
        }
        SetColour(cr, m_labelFont.colour);
        // The baseline sits at the square's bottom edge, so the name lines up with its square.
        cairo_move_to(cr, at.x + 2 * d + d / 2, at.y + row + d);
        cairo_show_text(cr, line->m_name.c_str());
        cairo_new_path(cr);
        row += 2 * d;
    }
}
