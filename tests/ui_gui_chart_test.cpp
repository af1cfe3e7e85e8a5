// The chart painter on a real window: the chart fills the window it was pushed onto and nothing
// around it.
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "ChartAxis.h"
#include "ChartLine.h"
#include "cairoChartPainter.h"
#include "ui_test_app.h"
#include "ui_test_screen.h"

namespace {

// A colour no theme paints: the chart's own background.
constexpr unsigned char kRed = 0xf4;
constexpr unsigned char kGreen = 0xd0;
constexpr unsigned char kBlue = 0x3c;
// The first three bytes of this packed colour equal kRed, kGreen and kBlue, so IsChartBackground
// recognises it on screen.
constexpr ChartColour kChartBackground = 0xf4d03cff;
// Sizer border around the panel, leaving frame area outside the chart to check.
constexpr int kMargin = 40;

// Each channel may differ from the chart colour by up to 2.
bool IsChartBackground(const unsigned char* pixel) {
    return std::abs(pixel[0] - kRed) <= 2 && std::abs(pixel[1] - kGreen) <= 2 &&
           std::abs(pixel[2] - kBlue) <= 2;
}

bool IsDark(const unsigned char* pixel) {
    return pixel[0] < 80 && pixel[1] < 80 && pixel[2] < 80;
}

class ChartPainter : public wxGuiTest {};

TEST_F(ChartPainter, ALineChartFillsItsPanelAndNothingAroundIt) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "chart", wxPoint(0, 0), wxSize(400, 300));
    auto* panel = new wxPanel(frame, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The panel takes all the frame's space except a kMargin border on every side.
    sizer->Add(panel, 1, wxEXPAND | wxALL, kMargin);
    frame->SetSizer(sizer);

    auto* painter = new cairoChartPainter;
    ChartPlotter* plotter = painter->GetPlotter();
    // Both fill colours are the same chart background colour.
    plotter->m_background = ChartFill{kChartBackground, kChartBackground, 0};
    auto xAxis = std::make_unique<ChartLinearAxis>();
    xAxis->SetMinimum(0);
    xAxis->SetMaximum(10);
    plotter->SetXAxis(std::move(xAxis));
    auto yAxis = std::make_unique<ChartLinearAxis>();
    yAxis->SetMinimum(0);
    yAxis->SetMaximum(100);
    plotter->SetYAxis(std::move(yAxis));
    auto line = std::make_unique<ChartDiscreteLine>();
    line->m_pen = {0x2a6fb0ff, ChartDashSolid, 2};
    for (int x = 0; x <= 10; ++x) {
        // y = 10x - (x % 3)·5, e.g. x = 4 gives 35 and x = 10 gives 95, so the line zigzags within
        // the 0–100 axis.
        line->m_points.emplace_back(x, 10.0 * x - (x % 3) * 5.0);
    }
    plotter->AddLine(std::move(line));
    // The painter handles the panel's events until it is popped with true at the end, which
    // deletes it.
    panel->PushEventHandler(painter);

    frame->Show();
    frame->Layout();
    frame->Raise();
    panel->Refresh();
    panel->Update();
    // Lets the frame appear and paint before the screen is read.
    wxTestPump(150);

    const wxRect frameArea = frame->GetScreenRect();
    const wxRect panelArea = panel->GetScreenRect();
    ASSERT_GT(panelArea.GetWidth(), 100);
    std::vector<unsigned char> pixels;
    ASSERT_TRUE(wxTestReadScreen(frameArea.GetX(), frameArea.GetY(), frameArea.GetWidth(),
                                 frameArea.GetHeight(), pixels));
    int inside = 0;
    int insideChart = 0;
    int dark = 0;
    int outside = 0;
    int outsideChart = 0;
    for (int y = 0; y < frameArea.GetHeight(); ++y) {
        for (int x = 0; x < frameArea.GetWidth(); ++x) {
            // Three bytes per pixel, row by row. For example, x = 2, y = 1 in a 400-pixel-wide
            // area starts at 3·402 = 1206.
            const unsigned char* pixel = &pixels[3 * (y * frameArea.GetWidth() + x)];
            // panelArea is in screen coordinates, so the frame-relative pixel is shifted by the
            // frame's origin.
            if (panelArea.Contains(wxPoint(frameArea.GetX() + x, frameArea.GetY() + y))) {
                ++inside;
                insideChart += IsChartBackground(pixel) ? 1 : 0;
                dark += IsDark(pixel) ? 1 : 0;
            } else {
                ++outside;
                outsideChart += IsChartBackground(pixel) ? 1 : 0;
            }
        }
    }
    // Mostly background, with the axes and labels drawn dark on it.
    EXPECT_GT(insideChart, inside / 2);
    EXPECT_GT(dark, panelArea.GetWidth() / 2);
    EXPECT_GT(outside, 0);
    // Not one pixel of the chart colour outside the panel: the chart stays within its own window.
    EXPECT_EQ(outsideChart, 0);
    EXPECT_FALSE(wxTestSaveScreenshot(frame, "chart_painter").empty());

    panel->PopEventHandler(true);
    frame->Destroy();
    wxTestPump(20);
}

}  // namespace
