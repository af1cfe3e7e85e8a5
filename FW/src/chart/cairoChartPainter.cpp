/*
 * Routes a window's erase and paint events to the chart. Each paint event sizes the chart to the
 * client area, and OnPaint renders every rectangle of the update region into the window's cairo
 * context. PaintTo renders the whole chart into an ARGB32 image, with the background fills
 * temporarily blended over the window colour, and copies the image onto the window. Both first
 * require the plotter to be a cairoChartPlotter.
 */
#include "cairoChartPainter.h"

#include <cairo.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/region.h>
#include <wx/window.h>

#include "FWException.h"
#include "cairoChartPlotter.h"

namespace {

ChartColour FromWxColour(const wxColour& colour) {
    // Packs the wx colour into the 0xRRGGBBAA layout ChartColour uses.
    return ChartColour((static_cast<uint32_t>(colour.Red()) << 24) |
                       (static_cast<uint32_t>(colour.Green()) << 16) |
                       (static_cast<uint32_t>(colour.Blue()) << 8) | colour.Alpha());
}

cairoChartPlotter& CairoPlotter(ChartPlotter* plotter) {
    // FW_CHECK fails unless the painter's plotter is a cairoChartPlotter.
    auto* cairoPlotter = dynamic_cast<cairoChartPlotter*>(plotter);
    FW_CHECK(cairoPlotter != nullptr);
    return *cairoPlotter;
}

// A GTK 3 device context already draws with cairo, clipped to its window.
cairo_t* ContextOf(wxDC& dc) {
    // May be null, and callers then draw nothing.
    return static_cast<cairo_t*>(dc.GetImpl()->GetCairoContext());
}

// Puts the plotter's background fill back however the rendering ends.
class BackgroundRestorer {
public:
    explicit BackgroundRestorer(ChartPlotter& plotter) : m_plotter(plotter), m_saved(plotter.m_background) {}
    // Runs during unwinding too, so a throwing Render still gets its fill back.
    ~BackgroundRestorer() { m_plotter.m_background = m_saved; }
    BackgroundRestorer(const BackgroundRestorer&) = delete;
    BackgroundRestorer& operator=(const BackgroundRestorer&) = delete;

private:
    ChartPlotter& m_plotter;
    ChartFill m_saved;
};

}  // namespace

wxChartPainterBase::wxChartPainterBase(std::unique_ptr<ChartPlotter> plotter)
    : m_plotter(std::move(plotter)) {}

wxChartPainterBase::~wxChartPainterBase() = default;

bool wxChartPainterBase::ProcessEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    wxWindow* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (type == wxEVT_ERASE_BACKGROUND) {
        // With its own background fill the chart paints every pixel, so erasing would only
        // flicker.
        const bool ownBackground = m_plotter->m_background.IsOn();
        if (window != nullptr) {
            const wxSize client = window->GetClientSize();
            const ChartSize& chart = m_plotter->m_chartSize;
            if (client.GetWidth() != chart.width || client.GetHeight() != chart.height) {
                // A resized window is painted anew as a whole, once.
                const wxRect whole(0, 0, chart.width, chart.height);
                // The paint event sets the chart size to the client size, so the next erase
                // matches and this refresh does not repeat. The window erases as part of the
                // refresh only when the chart has no background of its own.
                window->RefreshRect(whole, !ownBackground);
            }
        }
        if (ownBackground) {
            // Returning true consumes the erase event, so the window does not erase.
            return true;
        }
    } else if (type == wxEVT_PAINT && window != nullptr) {
        const wxSize client = window->GetClientSize();
        // Resizing must precede painting so SetSize adjusts the requested plot rectangle before
        // rendering.
        m_plotter->SetSize(client.GetWidth(), client.GetHeight());
        OnPaint(window);
        return true;
    }
    return wxEvtHandler::ProcessEvent(event);
}

cairoChartPainter::cairoChartPainter() : wxChartPainterBase(std::make_unique<cairoChartPlotter>()) {}

void cairoChartPainter::OnPaint(wxWindow* window) {
    cairoChartPlotter& plotter = CairoPlotter(GetPlotter());
    // A wxPaintDC is valid only inside the paint event handler, where OnPaint runs.
    wxPaintDC dc(window);
    cairo_t* cr = ContextOf(dc);
    if (cr == nullptr) {
        return;
    }
    for (wxRegionIterator rect(window->GetUpdateRegion()); rect; ++rect) {
        // Each update rectangle is rendered separately, with its own origin and size.
        plotter.Render(cr, {rect.GetX(), rect.GetY()}, {rect.GetWidth(), rect.GetHeight()});
    }
}

void cairoChartPainter::PaintTo(wxWindow* window) {
    cairoChartPlotter& plotter = CairoPlotter(GetPlotter());
    const ChartSize size = plotter.m_chartSize;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height), &cairo_surface_destroy);
    {
        // BlendOver overwrites the fills; the restorer puts them back when this block ends. A
        // fully transparent fill blends to exactly the window colour.
        BackgroundRestorer restorer(plotter);
        const ChartColour windowBackground = FromWxColour(window->GetBackgroundColour());
        // FW_CHECK inside BlendOver fails if the window background is not opaque.
        plotter.m_background.colour.BlendOver(windowBackground);
        plotter.m_background.secondColour.BlendOver(windowBackground);
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> imageContext(cairo_create(image.get()),
                                                                        &cairo_destroy);
        plotter.Render(imageContext.get(), {0, 0}, size);
    }
    // The image context was destroyed with the block; flushing completes pending drawing before
    // the image becomes a source.
    cairo_surface_flush(image.get());
    wxClientDC dc(window);
    cairo_t* cr = ContextOf(dc);
    if (cr == nullptr) {
        return;
    }
    // Save and restore leave the window context's source as it was.
    cairo_save(cr);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}
