// Connects a chart to a window: pushed onto the window as an event handler, a painter sizes the
// chart to the window's client area, paints it on every paint event and keeps the window from
// erasing a background that the chart paints itself.
//
// Use: create a child window, push a cairoChartPainter onto it (window->PushEventHandler),
// configure the chart through GetPlotter and refresh the window after each change; on
// destruction pop the handler and delete it, which deletes the plotter.
#pragma once

#include <wx/event.h>

#include <memory>

#include "ChartPlotter.h"

class wxWindow;

class wxChartPainterBase : public wxEvtHandler {
public:
    explicit wxChartPainterBase(std::unique_ptr<ChartPlotter> plotter);
    ~wxChartPainterBase() override;

    ChartPlotter* GetPlotter() const { return m_plotter.get(); }

    bool ProcessEvent(wxEvent& event) override;
    // Renders the whole chart off-screen with its background blended over the window's and copies
    // it onto the window.
    virtual void PaintTo(wxWindow* window) = 0;
    // Paints the window's update region inside its paint event.
    virtual void OnPaint(wxWindow* window) = 0;

private:
    std::unique_ptr<ChartPlotter> m_plotter;
};

class cairoChartPainter : public wxChartPainterBase {
public:
    // Owns a new cairoChartPlotter.
    cairoChartPainter();

    // Both raise FWEInternal when the plotter is not a cairoChartPlotter; PaintTo also when the
    // window's background colour is not opaque.
    void PaintTo(wxWindow* window) override;
    void OnPaint(wxWindow* window) override;
};
