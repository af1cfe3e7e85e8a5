// The chart library without a display: colours, the model's layout, tick computation of every
// axis kind, and the cairo renderer checked pixel by pixel on the PNGs it writes.
#include <gtest/gtest.h>

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChartAxis.h"
#include "ChartColour.h"
#include "ChartLine.h"
#include "ChartPlotter.h"
#include "FWException.h"
#include "FWStringConverter.h"
#include "FWTestLocale.h"
#include "FWTestTimeZone.h"
#include "cairoChartPlotter.h"
#include "fw_temp_tree.h"

namespace {

// Seconds in a day and in an hour. At builds UTC timestamps from them, and the expected local
// midnights below are written as At(...) shifted by whole hours of a zone's offset.
constexpr int64_t Day = 86400;
constexpr int64_t Hour = 3600;
// Binary unit factors matching the K and M labels. Kilo is 1024 and Mega is 1048576, so Kilo *
// Mega is the G unit and Kilo * Kilo * Mega is the T unit.
constexpr double Kilo = 1024.0;
constexpr double Mega = Kilo * Kilo;

// A calendar date-time read as UTC.
int64_t At(int year, int month, int day, int hour = 0) {
    // The day count from DaysFromCivil times 86400, plus the hours. No time zone enters here, so
    // At(2024, 5, 6, 9) is 09:00 UTC on that day whatever zone a test has set.
    return DaysFromCivil(year, month, day) * Day + hour * Hour;
}

// The clone test compares this address with the converter pointer a copied axis holds, so it
// relies on every call returning the same object.
const FWStringConverter& Neutral() {
    return FWStringConverter::Neutral();
}

// Major ticks between the axis's pixel start and end.
std::vector<ChartTick> VisibleTicks(const ChartAxis& axis) {
    std::vector<ChartTick> visible;
    // Ticks are requested up to the axis's end pixel, but the walk may begin before the start: a
    // vertical linear axis puts its first tick at or above pixel 0. Anything left of m_pixelStart
    // is therefore dropped.
    for (const ChartTick& tick : axis.GetMajorTicks(axis.m_pixelEnd)) {
        if (tick.pixel >= axis.m_pixelStart) {
            visible.push_back(tick);
        }
    }
    return visible;
}

std::vector<std::string> VisibleLabels(const ChartAxis& axis) {
    // Each visible tick goes through the axis's own FormatLabel. The strings therefore depend on
    // the axis's converter and step and, for date-time axes, on the current time zone.
    std::vector<std::string> labels;
    for (const ChartTick& tick : VisibleTicks(axis)) {
        std::string text;
        axis.FormatLabel(text, tick.value);
        labels.push_back(text);
    }
    return labels;
}

// A decoded PNG, read with libpng (independently of cairo) as straight RGBA.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    // 0xRRGGBBAA.
    uint32_t At(int x, int y) const {
        // Rows are stored one after another with four bytes per pixel and no padding, matching the
        // zero row stride given to png_image_finish_read. Pixel (2, 1) of a 400-wide image starts
        // at byte (400 + 2) * 4 = 1608.
        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
        // Red ends up in the top byte and alpha in the lowest, so constants such as Red =
        // 0xff0000ff compare directly with the result.
        return (static_cast<uint32_t>(rgba[i]) << 24) | (static_cast<uint32_t>(rgba[i + 1]) << 16) |
               (static_cast<uint32_t>(rgba[i + 2]) << 8) | rgba[i + 3];
    }
};

Image DecodePNG(const std::string& bytes) {
    Image image;
    // The simplified libpng API needs a zeroed control structure with only its version set before
    // reading begins.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // On a decoding failure the test is marked failed but goes on with an empty 0 x 0 image.
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "not a PNG: " << png.message;
        return image;
    }
    // The format is chosen after the header has been read, so finish_read converts whatever the
    // PNG holds into straight, non-premultiplied RGBA.
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // PNG_IMAGE_SIZE depends on the format just set, which here gives width * height * 4 bytes.
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        ADD_FAILURE() << "PNG read failed: " << png.message;
    }
    return image;
}

// The smallest rectangle holding every pixel the test accepts; empty when none does.
struct Box {
    int left = 0;
    int top = 0;
    int right = -1;  // inclusive
    int bottom = -1;
    bool Empty() const { return right < left; }
};

template <class Test>
Box FindPixels(const Image& image, Test test) {
    // Left and top start past the image, and right and bottom start at -1, so the first matching
    // pixel sets all four edges at once.
    Box box{image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (test(image.At(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    // When nothing matches, right stays at -1. The default Box then has right -1 below left 0,
    // which Empty reports as empty.
    return box.right < 0 ? Box{} : box;
}

// The loose thresholds accept the antialiased inside of red text but refuse grey, white and
// transparent pixels. 0xff000000 (red at alpha 0) fails the alpha test, which
// NoTitleWhenEmptyOrSwitchedOff relies on.
bool IsStrongRed(uint32_t pixel) {
    return (pixel >> 24) > 200 && ((pixel >> 16) & 0xff) < 80 && ((pixel >> 8) & 0xff) < 80 &&
           (pixel & 0xff) > 200;
}

// These constants are in Image::At's 0xRRGGBBAA order, not cairo's native ARGB.
constexpr uint32_t Transparent = 0x00000000;
constexpr uint32_t Black = 0x000000ff;
constexpr uint32_t White = 0xffffffff;
constexpr uint32_t Red = 0xff0000ff;
constexpr uint32_t Green = 0x00ff00ff;
constexpr uint32_t Blue = 0x0000ffff;

// An empty name gives the line no legend row, as the legend test shows. Pen and fill default to
// whatever ChartPen and ChartFill construct to.
std::unique_ptr<ChartDiscreteLine> NewLine(const std::vector<ChartDataPoint>& points, ChartPen pen = {},
                                           ChartFill fill = {}, const std::string& name = "") {
    auto line = std::make_unique<ChartDiscreteLine>();
    // The points are copied, so the caller's vector may go away after the call.
    line->m_points.assign(points.begin(), points.end());
    line->m_pen = pen;
    line->m_fill = fill;
    line->m_name = name;
    return line;
}

// A plotter whose axes write their labels in the C locale.
std::unique_ptr<cairoChartPlotter> NewPlotter() {
    // A bare cairoChartPlotter has no axes until its first LayoutAxes. Both are set here so tests
    // can reach the axes before any layout.
    auto plotter = std::make_unique<cairoChartPlotter>();
    auto xAxis = std::make_unique<ChartLinearAxis>();
    // The axis keeps only a pointer, which is why Neutral must return a lasting object.
    xAxis->m_converter = &Neutral();
    plotter->SetXAxis(std::move(xAxis));
    auto yAxis = std::make_unique<ChartLinearAxis>();
    yAxis->m_converter = &Neutral();
    plotter->SetYAxis(std::move(yAxis));
    return plotter;
}

// ---------------------------------------------------------------------------------------------
// Colours

TEST(ChartColour, ReadsItsChannelsFromTheTopByteDown) {
    // The channels are read from the top byte down: 0x8d red, 0xc3 green, 0x21 blue and 0x80
    // alpha.
    const ChartColour colour(0x8dc32180);
    EXPECT_EQ(colour.Red(), 0x8d);
    EXPECT_EQ(colour.Green(), 0xc3);
    EXPECT_EQ(colour.Blue(), 0x21);
    EXPECT_EQ(colour.Alpha(), 0x80);
    EXPECT_TRUE(colour.IsOn());
    // Only alpha decides IsOn, so white with alpha 0 is off.
    EXPECT_FALSE(ChartColour(0xffffff00).IsOn());
}

TEST(ChartColour, GivesHueSaturationAndLightnessOnByteScales) {
    struct Case {
        uint32_t colour;
        int hue, saturation, lightness;
    };
    // Hue maps degrees onto 0..255 as degrees * 255 / 360, truncated: 120 gives 85, 60 gives 42
    // (from 42.5) and 300 gives 212. Lightness is (max + min) / 2, so pure red gives 127 and grey
    // 0x80 gives 128.
    const Case cases[] = {
        {0xff0000ff, 0, 255, 127},    // 127.5 truncated
        {0x00ff00ff, 85, 255, 127},   // 120 degrees
        {0x0000ffff, 170, 255, 127},  // 240 degrees
        {0xffff00ff, 42, 255, 127},   // red and green tie: red wins, 60 degrees
        {0x808080ff, 0, 0, 128},      // grey: no hue, no saturation
        {0xffffffff, 0, 0, 255},     {0x000000ff, 0, 0, 0}, {0xff00ffff, 212, 255, 127},  // 300 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        // The outputs start at 1 so that the test sees GetHSL write every one of them, including
        // the zeros of grey.
        uint8_t h = 1;
        uint8_t s = 1;
        uint8_t l = 1;
        ChartColour(c.colour).GetHSL(h, s, l);
        EXPECT_EQ(h, c.hue);
        EXPECT_EQ(s, c.saturation);
        EXPECT_EQ(l, c.lightness);
    }
}

TEST(ChartColour, SetsRedGreenAndBlueFromHSLAndKeepsAlpha) {
    struct Case {
        uint8_t hue, saturation, lightness;
        uint32_t expected;
    };
    // Hue 21 is 21 * 360 / 255, about 29.6 degrees. Green then rises 29.6 / 60 of the way to 255,
    // about 126 or 0x7e, as the case expects.
    const Case cases[] = {
        {0, 0, 128, 0x80808042},                                // grey of the lightness
        {0, 0, 255, 0xffffff42},    {0, 255, 128, 0xff000042},  // Q = 1, P = 1/255 (0.99999 x 255 truncated)
        {85, 255, 128, 0x00ff0042}, {170, 255, 128, 0x0000ff42},
        {21, 255, 128, 0xff7e0042},  // 29.6 degrees: green almost halfway up
        {0, 255, 0, 0x00000042},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.hue) << "/" << int(c.saturation) << "/" << int(c.lightness));
        // SetHSL replaces the starting RGB, but its alpha 0x42 must come through in every expected
        // value.
        ChartColour colour(0x12345642);
        colour.SetHSL(c.hue, c.saturation, c.lightness);
        EXPECT_EQ(colour.GetValue(), c.expected);
    }
}

TEST(ChartColour, ChangingOnlyTheLightnessKeepsTheHue) {
    // The statistics view's light fills: the series colour at lightness 242 and 229.
    const ChartColour series(0x8dc321ff);
    uint8_t hue = 0;
    uint8_t saturation = 0;
    uint8_t lightness = 0;
    series.GetHSL(hue, saturation, lightness);
    for (const uint8_t wanted : {uint8_t(242), uint8_t(229)}) {
        ChartColour light = series;
        light.SetHSL(hue, saturation, wanted);
        uint8_t h = 0;
        uint8_t s = 0;
        uint8_t l = 0;
        light.GetHSL(h, s, l);
        // One step of tolerance is allowed because each conversion rounds to a byte, so a round
        // trip may drift by one.
        EXPECT_NEAR(h, hue, 1);
        EXPECT_NEAR(l, wanted, 1);
        EXPECT_EQ(light.Alpha(), 0xff);
        // The light shades of 0x8dc321 keep its channel order (green over red over blue), which
        // shows the hue survived.
        EXPECT_GT(light.Green(), light.Red());
        EXPECT_GT(light.Red(), light.Blue());
    }
}

TEST(ChartColour, BlendsOverAnOpaqueBackground) {
    struct Case {
        uint32_t colour, background, expected;
    };
    // Each channel becomes (colour * alpha + background * (255 - alpha)) / 255, with an opaque
    // result. For 0xff000040 over blue, red is 255 * 64 / 255 = 64 and blue is 255 * 191 / 255 =
    // 191.
    const Case cases[] = {
        {0x12345600, 0xfffff4ff, 0xfffff4ff},  // transparent: the background
        {0x123456ff, 0xfffff4ff, 0x123456ff},  // opaque: itself
        {0x00000080, 0xffffffff, 0x7f7f7fff},  // (0 x 128 + 255 x 127) / 255
        {0xff000040, 0x0000ffff, 0x4000bfff},
    };
    for (const Case& c : cases) {
        ChartColour colour(c.colour);
        colour.BlendOver(ChartColour(c.background));
        EXPECT_EQ(colour.GetValue(), c.expected) << std::hex << c.colour;
    }
}

TEST(ChartColour, RefusesToBlendOverATranslucentBackground) {
    // The throw comes before any change, so the colour must still read 0x123456ff afterwards.
    ChartColour colour(0x123456ff);
    EXPECT_THROW(colour.BlendOver(ChartColour(0xffffff80)), FWEInternal);
    EXPECT_EQ(colour.GetValue(), 0x123456ffu);
}

TEST(ChartFill, PaintsOnlyWithAVisibleColour) {
    struct Case {
        ChartFill fill;
        bool on, solid;
    };
    // A fill is on when its first colour is visible or its gradient flag is set. It is solid only
    // when the first colour is visible and there is no gradient; a second colour alone switches
    // nothing on.
    const Case cases[] = {
        {{0, 0, 0}, false, false},
        {{0, 0xffffffff, 0}, false, false},  // second colour without gradient
        {{0x000000ff, 0, 0}, true, true},
        {{0x000000ff, 0xffffffff, 1}, true, false},
        {{0, 0xffffffff, 1}, true, false},  // gradient from transparent
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fill.IsOn(), c.on);
        EXPECT_EQ(c.fill.IsSolid(), c.solid);
    }
}

// ---------------------------------------------------------------------------------------------
// Model

TEST(ChartPlotter, NewPlotterGetsLinearAxesAndTheDefaultPlotRectangle) {
    cairoChartPlotter plotter;
    // Both change flags start set, so the first LayoutAxes and UpdateLines run even when they are
    // not forced.
    EXPECT_TRUE(plotter.m_axesChanged);
    EXPECT_TRUE(plotter.m_linesChanged);
    EXPECT_EQ(plotter.GetXAxis(), nullptr);
    // Laying out creates the missing linear axes and clears only the axes flag. The line flag
    // stays set until UpdateLines runs.
    plotter.LayoutAxes(false);
    ASSERT_NE(dynamic_cast<ChartLinearAxis*>(plotter.GetXAxis()), nullptr);
    ASSERT_NE(dynamic_cast<ChartLinearAxis*>(plotter.GetYAxis()), nullptr);
    EXPECT_FALSE(plotter.GetXAxis()->m_vertical);
    EXPECT_TRUE(plotter.GetYAxis()->m_vertical);
    EXPECT_EQ(plotter.GetXAxis()->m_shownMinimum, 0);
    EXPECT_EQ(plotter.GetXAxis()->m_shownMaximum, 1);
    // The default 400 x 300 chart leaves margins of 60 on the left, 40 on top, 400 - 60 - 279 = 61
    // on the right and 300 - 40 - 219 = 41 at the bottom.
    EXPECT_EQ(plotter.m_plotOrigin, (ChartPoint{60, 40}));
    EXPECT_EQ(plotter.m_plotSize, (ChartSize{279, 219}));
    EXPECT_FALSE(plotter.m_axesChanged);
    EXPECT_TRUE(plotter.m_linesChanged);
    EXPECT_EQ(plotter.GetRendererName(), "cairo");
}

TEST(ChartPlotter, ResizingKeepsTheRightAndBottomMargins) {
    cairoChartPlotter plotter;
    plotter.LayoutAxes(false);
    // The chart already measures 400 x 300, so setting that size again marks no change.
    plotter.SetSize(400, 300);
    EXPECT_FALSE(plotter.m_axesChanged);
    EXPECT_EQ(plotter.m_requestedPlotSize, (ChartSize{279, 219}));

    plotter.SetSize(500, 350);
    EXPECT_TRUE(plotter.m_axesChanged);
    EXPECT_EQ(plotter.m_chartSize, (ChartSize{500, 350}));
    // The plot grows by exactly the chart's growth (100 wide, 50 high), keeping the right margin
    // of 61 and the bottom margin of 41: 279 + 100 = 379 and 219 + 50 = 269.
    EXPECT_EQ(plotter.m_requestedPlotSize, (ChartSize{379, 269}));
    plotter.LayoutAxes(false);
    EXPECT_EQ(plotter.m_plotOrigin, (ChartPoint{60, 40}));
    EXPECT_EQ(plotter.m_plotSize, (ChartSize{379, 269}));
    // The plot's right and bottom are the origin plus the size: 60 + 379 = 439 and 40 + 269 = 309.
    EXPECT_EQ(plotter.GetPlotRight(), 439);
    EXPECT_EQ(plotter.GetPlotBottom(), 309);
}

TEST(ChartPlotter, LaysOutOnlyWhenForcedOrChanged) {
    auto plotter = NewPlotter();
    plotter->LayoutAxes(false);
    ChartAxis& xAxis = *plotter->GetXAxis();
    // Changing an axis through its own setter does not mark the plotter, so the unforced layout
    // that follows still shows the old maximum of 1.
    xAxis.SetMaximum(100);
    plotter->LayoutAxes(false);  // the owner did not mark the change
    EXPECT_EQ(xAxis.m_shownMaximum, 1);
    plotter->LayoutAxes(true);
    EXPECT_EQ(xAxis.m_shownMaximum, 100);
    xAxis.SetMaximum(1000);
    // Setting the flag directly has the same effect as forcing the layout.
    plotter->m_axesChanged = true;
    plotter->LayoutAxes(false);
    EXPECT_EQ(xAxis.m_shownMaximum, 1000);
}

TEST(ChartPlotter, SettingAnAxisCopiesTheDirectionAndReplacesTheOldOne) {
    cairoChartPlotter plotter;
    plotter.LayoutAxes(false);
    auto vertical = std::make_unique<ChartLogarithmicAxis>();
    vertical->m_vertical = true;
    // SetXAxis overrides the axis's own direction, so the result is a horizontal x axis even from
    // one made vertical.
    plotter.SetXAxis(std::move(vertical));
    EXPECT_FALSE(plotter.GetXAxis()->m_vertical);
    EXPECT_TRUE(plotter.m_axesChanged);
    plotter.SetYAxis(std::make_unique<ChartDateTimeAxis>());
    EXPECT_TRUE(plotter.GetYAxis()->m_vertical);
    EXPECT_NE(dynamic_cast<ChartDateTimeAxis*>(plotter.GetYAxis()), nullptr);
}

TEST(ChartPlotter, UpdatesLinePixelsAfterTheLayout) {
    auto plotter = NewPlotter();
    plotter->AddLine(NewLine({{0, 0}, {0.5, 0.5}, {1, 1}}));
    plotter->LayoutAxes(false);
    plotter->UpdateLines(false);
    // The x axis maps 0..1 onto pixels 60..339 and the y axis maps it onto 259..40, with pixel y
    // growing downwards. The middle point lands on (200, 150).
    const std::vector<ChartPoint> expected = {{60, 259}, {200, 150}, {339, 40}};
    EXPECT_EQ(plotter->GetLine(0)->m_pixelPoints, expected);
    EXPECT_FALSE(plotter->m_linesChanged);

    auto& line = static_cast<ChartDiscreteLine&>(*plotter->GetLine(0));
    line.m_points.clear();
    // With the line flag cleared, the stale pixels survive; only a forced update reads the emptied
    // points.
    plotter->UpdateLines(false);  // not marked: the pixels stay
    EXPECT_EQ(line.m_pixelPoints.size(), 3u);
    plotter->UpdateLines(true);
    EXPECT_TRUE(line.m_pixelPoints.empty());
}

TEST(ChartDiscreteLine, PixelPointsAscendAlsoOnAReversedAxis) {
    auto plotter = NewPlotter();
    plotter->GetXAxis()->m_reversed = true;
    plotter->AddLine(NewLine({{0, 0}, {0.5, 0.5}, {1, 1}}));
    plotter->LayoutAxes(false);
    plotter->UpdateLines(false);
    // On the reversed axis the value 1 lands at pixel 60, yet the pixel points still come out in
    // ascending x: (60, 40) is the point (1, 1).
    const std::vector<ChartPoint> expected = {{60, 40}, {200, 150}, {339, 259}};
    EXPECT_EQ(plotter->GetLine(0)->m_pixelPoints, expected);
}

TEST(ChartDiscreteLine, GivesTheRangesOfItsPoints) {
    ChartDiscreteLine line;
    double low = -5;
    double high = 7;
    // A line without points leaves the caller's bounds untouched.
    line.GetXRange(low, high);
    EXPECT_EQ(low, -5);
    EXPECT_EQ(high, 7);
    line.GetYRange(low, high);
    EXPECT_EQ(low, -5);
    EXPECT_EQ(high, 7);

    line.m_points = {{2, 3}, {4, -9}, {3, 11}};
    line.GetXRange(low, high);
    // The x range comes from the first and last points only. The y range below scans all of them,
    // giving -9 and 11.
    EXPECT_EQ(low, 2);  // first and last point, not the extremes
    EXPECT_EQ(high, 3);
    low = 0;
    high = 1;
    line.GetYRange(low, high);
    EXPECT_EQ(low, -9);
    EXPECT_EQ(high, 11);
}

TEST(ChartPlotter, CountsPointsInAHalfOpenRectangle) {
    auto plotter = NewPlotter();
    plotter->AddLine(NewLine({{0, 0}, {0.5, 0.5}, {1, 1}}));
    plotter->AddLine(NewLine({{0.5, 0.5}}));
    struct Case {
        ChartPoint origin;
        ChartSize size;
        int count;
    };
    // The rectangle includes its origin and excludes origin + size. The four pixel points are (60,
    // 259), (339, 40) and (200, 150) twice. (199, 149) with size 1 covers none of them, and (61,
    // 40) with size 278 x 219 reaches only x 338 and y 258, so it holds just the two middle
    // points.
    const Case cases[] = {
        {{200, 150}, {1, 1}, 2},   {{199, 149}, {1, 1}, 0},   {{0, 0}, {400, 300}, 4},
        {{60, 40}, {280, 220}, 4}, {{61, 40}, {278, 219}, 2}, {{60, 259}, {1, 1}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plotter->CountPointsInRect(c.origin, c.size), c.count) << c.origin.x << "," << c.origin.y;
    }
}

TEST(ChartPlotter, PlacesTheLegendWhereItCoversFewestPoints) {
    struct Case {
        const char* what;
        std::vector<ChartDataPoint> points;
        int overlapLimit;
        ChartSize size;
        bool placed;
        ChartPoint position;
    };
    // Plot rectangle (60, 40) 279 x 219; margin 8; legend 100 x 50.
    const Case cases[] = {
        {"empty plot: top left", {}, 0, {100, 50}, true, {68, 48}},
        {"top left covered: top right", {{0.1, 0.9}}, 0, {100, 50}, true, {231, 48}},
        {"top row covered: bottom right",
         {{0.1, 0.9}, {0.9, 0.9}, {0.5, 0.9}},
         0,
         {100, 50},
         true,
         {231, 201}},
        {"everything covered, limit 0",
         {{0.1, 0.9}, {0.9, 0.9}, {0.5, 0.9}, {0.1, 0.1}, {0.9, 0.1}, {0.5, 0.1}},
         0,
         {100, 50},
         false,
         {68, 48}},
        {"everything covered, limit 1",
         {{0.1, 0.9}, {0.9, 0.9}, {0.5, 0.9}, {0.1, 0.1}, {0.9, 0.1}, {0.5, 0.1}},
         1,
         {100, 50},
         true,
         {68, 48}},
        {"negative limit: no legend", {}, -1, {100, 50}, false, {0, 0}},
        {"wider than the plot less two margins", {}, 0, {264, 50}, false, {0, 0}},
        {"just fits", {}, 0, {263, 203}, true, {68, 48}},
        {"zero size", {}, 0, {0, 50}, false, {0, 0}},
    };
    // The candidates here are top left at (60 + 8, 40 + 8) = (68, 48), the right position at x =
    // 60 + 279 - 8 - 100 = 231 and the bottom position at y = 40 + 219 - 8 - 50 = 201. The legend
    // must fit within the plot less two margins, so a width of 279 - 16 = 263 passes and 264 does
    // not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plotter = NewPlotter();
        // A negative limit refuses any legend without touching the position. With limit 0, a
        // legend that would cover a point is refused but still receives the least covered place.
        plotter->m_legendOverlapLimit = c.overlapLimit;
        plotter->AddLine(NewLine(c.points));
        plotter->LayoutAxes(false);
        ChartPoint position{0, 0};
        EXPECT_EQ(plotter->PlaceLegend(position, c.size, 8), c.placed);
        // A legend that cannot fit leaves the position alone; one covering too much gets the best place.
        EXPECT_EQ(position, c.position);
    }
}

TEST(ChartPlotter, EarlierLegendPositionWinsOnEqualCounts) {
    auto plotter = NewPlotter();
    // One point in each top corner: both top candidates cover one, the centre one covers none.
    plotter->AddLine(NewLine({{0.1, 0.9}, {0.9, 0.9}}));
    // Both top corners cover one point each, so the tie goes to the first candidate in the list.
    plotter->m_legendPositions = {{ChartPlaceStart, ChartPlaceStart}, {ChartPlaceEnd, ChartPlaceStart}};
    plotter->m_legendOverlapLimit = 5;
    plotter->LayoutAxes(false);
    ChartPoint position;
    EXPECT_TRUE(plotter->PlaceLegend(position, {100, 50}, 8));
    EXPECT_EQ(position, (ChartPoint{68, 48}));

    // Explicit places take the position passed in; centre has no margin.
    plotter->m_legendPositions = {{ChartPlaceExplicit, ChartPlaceCentre}};
    position = {123, 45};
    EXPECT_TRUE(plotter->PlaceLegend(position, {100, 50}, 8));
    // The explicit x keeps the 123 passed in. The centred y is 40 + (259 - 50 - 40) / 2 = 124 with
    // integer division and no margin.
    EXPECT_EQ(position, (ChartPoint{123, 40 + (259 - 50 - 40) / 2}));
    plotter->m_legendPositions.clear();
    // With no candidate positions, no legend is placed.
    EXPECT_FALSE(plotter->PlaceLegend(position, {100, 50}, 8));
}

TEST(ChartPlotter, BarWidthFollowsSlotsLinesAndFactors) {
    struct Case {
        const char* what;
        int lines;
        int pointsInFirst;
        int slotCount;
        double spacing, width, gap;
        bool withAxis;
        int barWidth, barSpacing;
    };
    // The x axis runs over 280 pixels (60 ... 340).
    const Case cases[] = {
        {"one line, 10 slots", 1, 0, 10, 1.1, 1.0, 1.0, true, 14, 15},
        {"slots from the first line's points", 1, 7, 0, 1.1, 1.0, 1.0, true, 20, 22},
        {"two lines", 2, 7, 0, 1.1, 1.0, 1.0, true, 13, 14},
        {"no axis: one pixel per slot", 1, 7, 0, 1.1, 1.0, 1.0, false, 1, 1},
        {"first line without points", 1, 0, 0, 1.1, 1.0, 1.0, true, 1, 1},
        {"negative factors count as 0", 1, 7, 0, -3, -1, 0.5, true, 40, 0},
        {"divisor at least 1", 1, 4, 0, 0, 0.2, 0.2, true, 70, 0},
    };
    // The expected widths fit the slot pixels divided by a divisor of at least 1. Over 280 pixels,
    // 10 slots give 28 pixels each and a width of 14 with spacing 15. Seven points give 40 per
    // slot, width 20 and spacing 22, the spacing being about 1.1 times the width.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cairoChartPlotter plotter;
        auto xAxis = std::make_unique<ChartLinearAxis>();
        // With snapping off, the x axis keeps its 0..1 range, so the slots are measured over
        // exactly the 280 requested pixels.
        xAxis->SetSnapToTicks(false);
        plotter.SetXAxis(std::move(xAxis));
        plotter.m_requestedPlotSize.width = 280;
        plotter.m_barSlotCount = c.slotCount;
        plotter.m_barSpacingFactor = c.spacing;
        plotter.m_barWidthFactor = c.width;
        plotter.m_barGapFactor = c.gap;
        for (int k = 0; k < c.lines; ++k) {
            std::vector<ChartDataPoint> points;
            // Only the first line gets points. When no slot count is set, it comes from that
            // line's point count.
            for (int i = 0; k == 0 && i < c.pointsInFirst; ++i) {
                points.emplace_back(i / 10.0, 0.5);
            }
            plotter.AddLine(NewLine(points));
        }
        plotter.LayoutAxes(false);
        plotter.UpdateLines(false);
        // A null axis gives the one-pixel width and spacing of the "no axis" case.
        const ChartAxis* axis = c.withAxis ? plotter.GetXAxis() : nullptr;
        EXPECT_EQ(plotter.GetBarWidth(axis), c.barWidth);
        EXPECT_EQ(plotter.GetBarSpacing(axis), c.barSpacing);
    }
}

TEST(ChartPlotter, CloneCopiesSettingsAxesAndLines) {
    auto plotter = NewPlotter();
    plotter->m_title = "History";
    plotter->m_titlePosition = {12, 34};
    plotter->m_lineStyle = ChartStyleSmooth;
    plotter->m_background = {0xfffff4ff, 0xffffffff, 1};
    plotter->GetXAxis()->SetMaximum(50);
    plotter->AddLine(NewLine({{1, 2}}, {0x8dc321ff, ChartDashSolid, 2}, {}, "Size"));
    plotter->SetSize(500, 320);

    const std::unique_ptr<ChartPlotter> copy = plotter->Clone();
    ASSERT_NE(dynamic_cast<cairoChartPlotter*>(copy.get()), nullptr);
    EXPECT_EQ(copy->m_title, "History");
    // The title position is the one setting not carried over: the copy has (0, 0) although (12,
    // 34) was set.
    EXPECT_EQ(copy->m_titlePosition, (ChartPoint{0, 0}));
    EXPECT_EQ(copy->m_lineStyle, ChartStyleSmooth);
    EXPECT_EQ(copy->m_background.secondColour, ChartColour(0xffffffff));
    EXPECT_EQ(copy->m_chartSize, (ChartSize{500, 320}));
    EXPECT_EQ(copy->m_requestedPlotSize, plotter->m_requestedPlotSize);
    // The copy's axes and lines are new objects, while the converter pointer is shared with the
    // original.
    ASSERT_NE(copy->GetXAxis(), plotter->GetXAxis());
    EXPECT_EQ(copy->GetXAxis()->m_maximum, 50);
    EXPECT_EQ(copy->GetXAxis()->m_converter, &Neutral());
    ASSERT_EQ(copy->GetLines().size(), 1u);
    ASSERT_NE(copy->GetLine(0), plotter->GetLine(0));
    EXPECT_EQ(copy->GetLine(0)->m_name, "Size");
    EXPECT_EQ(copy->GetLine(0)->m_pen.width, 2u);
    const auto* copiedLine = dynamic_cast<ChartDiscreteLine*>(copy->GetLine(0));
    ASSERT_NE(copiedLine, nullptr);
    ASSERT_EQ(copiedLine->m_points.size(), 1u);
    EXPECT_EQ(copiedLine->m_points[0].y, 2);
    // An index past the last line gives null instead of failing.
    EXPECT_EQ(copy->GetLine(3), nullptr);
}

TEST(ChartAxis, CloneKeepsClassAndFields) {
    std::vector<std::unique_ptr<ChartAxis>> axes;
    axes.push_back(std::make_unique<ChartLinearAxis>());
    axes.push_back(std::make_unique<ChartLogarithmicAxis>());
    axes.push_back(std::make_unique<ChartBinaryLinearAxis>());
    axes.push_back(std::make_unique<ChartBinaryLogarithmicAxis>());
    axes.push_back(std::make_unique<ChartDateTimeAxis>());
    for (const auto& axis : axes) {
        axis->SetMinimum(3);
        axis->SetMaximum(300);
        axis->m_tickSpacing = 55;
        axis->Layout(10, 410);
        const std::unique_ptr<ChartAxis> copy = axis->Clone();
        // Clone must keep the dynamic type as well as the laid-out fields, so TickStep and
        // TickValue agree between original and copy.
        EXPECT_EQ(typeid(*copy), typeid(*axis));
        EXPECT_EQ(copy->m_tickSpacing, 55);
        EXPECT_EQ(copy->m_pixelStart, axis->m_pixelStart);
        EXPECT_EQ(copy->m_pixelEnd, axis->m_pixelEnd);
        EXPECT_EQ(copy->TickStep(), axis->TickStep());
        EXPECT_EQ(copy->TickValue(2), axis->TickValue(2));
    }
}

// ---------------------------------------------------------------------------------------------
// Axes: linear

TEST(ChartLinearAxis, RoundsTheStepToOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        double raw, step;
        unsigned minor;
    };
    // The table expects the step rounded up to 1, 2, 5 or 10 times a power of ten, with 10, 2 or 5
    // minor ticks for the mantissas 1, 2 and 5. For example, 0.143 becomes 0.2 with 2 minors and
    // 1234 becomes 2000. Exact 2 and 5 still move up (0.2 becomes 0.5, 5 becomes 10), while an
    // exact 1 stays 1.
    const Case cases[] = {
        {0.143, 0.2, 2}, {0.3, 0.5, 5}, {0.7, 1, 10}, {2, 5, 5},       {20, 50, 5},     {0.2, 0.5, 5},
        {5, 10, 10},     {1, 1, 10},    {1.01, 2, 2}, {0.05, 0.1, 10}, {999, 1000, 10}, {1234, 2000, 2},
    };
    for (const Case& c : cases) {
        ChartLinearAxis axis;
        axis.m_step = c.raw;
        axis.RoundTickStep();
        EXPECT_DOUBLE_EQ(axis.m_step, c.step) << c.raw;
        EXPECT_EQ(axis.m_minorTickCount, c.minor) << c.raw;
    }
}

TEST(ChartAxis, ThinsMinorTicksUntilTheyStandMoreThanEightPixelsApart) {
    struct Case {
        unsigned majorPixels, count, expected;
    };
    // With 40 pixels and 10 minors, a count of 5 would space them only 8 apart, which is not more
    // than 8, so 2 minors 20 pixels apart are kept. 60 with 12 gives 6 minors ten pixels apart. 30
    // with 7 falls to 1, since 7 has no divisor in between. A count of 0 becomes 1.
    const Case cases[] = {
        {40, 10, 2}, {56, 2, 2}, {100, 10, 10}, {9, 10, 1}, {8, 10, 10}, {60, 12, 6}, {40, 0, 1}, {30, 7, 1},
    };
    for (const Case& c : cases) {
        ChartLinearAxis axis;
        axis.m_majorTickPixels = c.majorPixels;
        axis.m_minorTickCount = c.count;
        axis.AdjustMinorTicks();
        EXPECT_EQ(axis.m_minorTickCount, c.expected) << c.majorPixels << "/" << c.count;
    }
}

// What the axis is given, and what its layout gives.
struct LinearLayoutInput {
    double minimum, maximum;
    int from, to;
    bool vertical, snap;
};
// The output is the step, the minor count, the pixels between majors, the shown range after
// snapping or widening, and the final pixel span.
struct LinearLayoutResult {
    double step;
    unsigned minor, majorPixels;
    double shownMinimum, shownMaximum;
    int pixelStart, pixelEnd;
};
struct LinearLayoutCase {
    const char* what;
    LinearLayoutInput in;
    LinearLayoutResult out;
    std::vector<std::string> labels;
};

TEST(ChartLinearAxis, LaysOutRangesAsTable) {
    // Ticks are wished every 40 pixels.
    const LinearLayoutCase cases[] = {
        {"new axis",
         {0, 1, 60, 340, false, true},
         {0.2, 2, 56, 0, 1, 60, 340},
         {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
        {"0 ... 100 on 200 pixels",
         {0, 100, 0, 200, false, true},
         {50, 5, 100, 0, 100, 0, 200},
         {"0", "50", "100"}},
        {"vertical 0 ... 10",
         {0, 10, 40, 260, true, true},
         {2, 2, 44, 0, 10, 40, 260},
         {"10", "8", "6", "4", "2", "0"}},
        {"snapped outwards",
         {3, 97, 0, 200, false, true},
         {20, 2, 40, 0, 100, 0, 200},
         {"0", "20", "40", "60", "80", "100"}},
        {"not snapped", {3, 97, 0, 200, false, false}, {20, 2, 43, 3, 97, 0, 200}, {"20", "40", "60", "80"}},
        {"negative range",
         {-1.5, -0.2, 0, 130, false, true},
         {0.5, 1, 43, -1.5, 0, 0, 130},
         {"-1.5", "-1", "-0.5", "0"}},
        {"shorter than the spacing", {0, 1, 0, 20, false, true}, {1, 2, 20, 0, 1, 0, 20}, {"0", "1"}},
        {"empty range is widened",
         {5, 5, 0, 100, false, true},
         {0.5, 5, 50, 5, 6, 0, 100},
         {"5", "5.5", "6"}},
        {"inverted range is widened",
         {5, 2, 0, 100, false, true},
         {0.5, 5, 50, 5, 6, 0, 100},
         {"5", "5.5", "6"}},
        {"empty pixel range is one pixel", {0, 1, 50, 50, false, true}, {1, 10, 1, 0, 1, 50, 51}, {"0", "1"}},
    };
    // In the "new axis" case, a range of 1 over 280 pixels at 40 per tick gives a raw step of
    // 0.143, rounded to 0.2. That step spans 56 pixels, so 2 minors of 28 stay. Unsnapped 3..97
    // gives a raw step of 94 * 40 / 200 = 18.8, rounded to 20, which spans 20 * 200 / 94, about 43
    // pixels; its labels stay inside the range, 20 to 80.
    for (const LinearLayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        ChartLinearAxis axis;
        axis.m_converter = &Neutral();
        axis.m_vertical = c.in.vertical;
        axis.SetMinimum(c.in.minimum);
        axis.SetMaximum(c.in.maximum);
        axis.SetSnapToTicks(c.in.snap);
        // In the negative case, 1.3 * 40 / 130 = 0.4 rounds to 0.5 with 5 minors. Snapping shows
        // -1.5..0, so a step spans 0.5 / 1.5 * 130, about 43 pixels, and 43 / 5 = 8 in integers is
        // not above 8, leaving 1 minor.
        axis.SetTickSpacing(40);
        // Empty or inverted value ranges come out as minimum..minimum + 1, and an empty pixel span
        // becomes one pixel, 50..51.
        axis.Layout(c.in.from, c.in.to);
        EXPECT_DOUBLE_EQ(axis.TickStep(), c.out.step);
        EXPECT_EQ(axis.m_minorTickCount, c.out.minor);
        EXPECT_EQ(axis.m_majorTickPixels, c.out.majorPixels);
        EXPECT_DOUBLE_EQ(axis.m_shownMinimum, c.out.shownMinimum);
        EXPECT_DOUBLE_EQ(axis.m_shownMaximum, c.out.shownMaximum);
        EXPECT_EQ(axis.m_pixelStart, c.out.pixelStart);
        EXPECT_EQ(axis.m_pixelEnd, c.out.pixelEnd);
        // Vertical axes list their labels from the top, so 10 comes first.
        EXPECT_EQ(VisibleLabels(axis), c.labels);
    }
}

TEST(ChartLinearAxis, MapsValuesAndPixelsBothWays) {
    ChartLinearAxis axis;
    axis.m_vertical = true;
    axis.SetMaximum(10);
    axis.Layout(40, 260);
    // 220 pixels carry 10 units, so the value 5 sits 110 pixels up from 260, at 150. The value per
    // pixel is negative because pixels grow downwards.
    EXPECT_EQ(axis.ValueToPixel(10), 40);
    EXPECT_EQ(axis.ValueToPixel(0), 260);
    EXPECT_EQ(axis.ValueToPixel(5), 150);
    EXPECT_DOUBLE_EQ(axis.PixelToValue(150), 5);
    EXPECT_DOUBLE_EQ(axis.ValuePerPixel(), -10.0 / 220);
    // The first tick lies at or above pixel 0; ticks walk downwards.
    EXPECT_LE(axis.ValueToPixel(axis.TickValue(0)), 0);
    EXPECT_GT(axis.ValueToPixel(axis.TickValue(1)), axis.ValueToPixel(axis.TickValue(0)));
}

TEST(ChartLinearAxis, ZeroTickIsExactlyZero) {
    ChartLinearAxis axis;
    axis.m_converter = &Neutral();
    axis.m_firstTick = -0.3;
    axis.m_step = 0.1;
    // -0.3 + 0.1 * 3 leaves a tiny nonzero remainder in binary floating point. TickValue must
    // return exact zero so the label reads "0" rather than a number in scientific notation.
    ASSERT_NE(-0.3 + 0.1 * 3, 0.0);  // the arithmetic alone leaves noise
    EXPECT_EQ(axis.TickValue(3), 0.0);
    std::string label;
    axis.FormatLabel(label, axis.TickValue(3));
    EXPECT_EQ(label, "0");
    EXPECT_DOUBLE_EQ(axis.TickValue(4), 0.1);
}

TEST(ChartLinearAxis, LabelsRoundToHundredthsOfTheStep) {
    struct Case {
        double step, value;
        const char* label;
    };
    // Labels round to a hundredth of the step. With step 0.001 the resolution is 0.00001, turning
    // 0.0004999 into 0.0005; with step 1e6 it is 10000, dropping the 0.4 of 2000000.4.
    const Case cases[] = {
        {0.2, 0.6000000000000001, "0.6"}, {50, 149.99999, "150"}, {1e6, 2000000.4, "2000000"},
        {0.001, 0.0004999, "0.0005"},     {5, -10.01, "-10"},
    };
    for (const Case& c : cases) {
        ChartLinearAxis axis;
        axis.m_converter = &Neutral();
        axis.m_step = c.step;
        std::string label;
        axis.FormatLabel(label, c.value);
        EXPECT_EQ(label, c.label);
    }
}

TEST(ChartLinearAxis, LabelsUseTheLocalesDecimalPoint) {
    ASSERT_TEST_LOCALE(german, "de_DE");
    const FWStringConverter converter(false, german);
    ChartLinearAxis axis;
    axis.m_converter = &converter;
    // The default 0..1 range on 280 pixels gives the same ticks as the "new axis" case; only the
    // decimal separator changes.
    axis.Layout(60, 340);
    EXPECT_EQ(VisibleLabels(axis), (std::vector<std::string>{"0", "0,2", "0,4", "0,6", "0,8", "1"}));
}

TEST(ChartLinearAxis, MinorTicksDivideTheMajorDistance) {
    ChartLinearAxis axis;
    axis.m_majorTickPixels = 56;
    axis.m_minorTickCount = 5;
    // The offsets are i * 56 / 5 in integers, so 11.2 gives 11 and 44.8 gives 44. Index 5 and
    // above, past the minor count, give 0.
    const int expected[] = {0, 11, 22, 33, 44, 0, 0};
    for (unsigned i = 0; i < 7; ++i) {
        EXPECT_EQ(axis.MinorTickOffset(i), expected[i]) << i;
    }
}

TEST(ChartLinearAxis, DegenerateRangesStillLayOutFinitely) {
    struct Case {
        double minimum, maximum;
    };
    // The cases are huge equal bounds, a range narrower than the spacing of doubles at its values,
    // NaN and infinity. Each must still produce an ordered range, a finite positive step and a
    // bounded tick count.
    const Case cases[] = {
        {1e17, 1e17}, {1e300, 1e300}, {-1e17, -1e17}, {0, 1e-300}, {NAN, 5}, {2, INFINITY}, {NAN, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << " ... " << c.maximum);
        ChartLinearAxis axis;
        axis.SetMinimum(c.minimum);
        axis.SetMaximum(c.maximum);
        axis.Layout(60, 340);
        // m_minimum and m_maximum are checked after Layout, so it is the layout that repairs the
        // range stored by the setters.
        EXPECT_LT(axis.m_minimum, axis.m_maximum);
        EXPECT_TRUE(std::isfinite(axis.TickStep()));
        EXPECT_GT(axis.TickStep(), 0);
        // Huge values lose the pixels' precision, never their bounds.
        EXPECT_GE(axis.m_pixelStart, 0);
        EXPECT_LE(axis.m_pixelStart, 60);
        EXPECT_GE(axis.m_pixelEnd, axis.m_pixelStart);
        EXPECT_LE(axis.m_pixelEnd, ChartPixelLimit);
        const std::vector<ChartTick> ticks = axis.GetMajorTicks(axis.m_pixelEnd);
        EXPECT_LE(ticks.size(), ChartMaxTickCount);
    }
}

TEST(ChartAxis, TickWalkEndsWhenTicksDoNotAdvance) {
    // A step the arithmetic cannot add: every tick would stay on the first one.
    ChartLinearAxis axis;
    axis.Layout(60, 340);
    // With a step of 0 every tick value equals the first, so the walk stops after one tick instead
    // of looping.
    axis.m_step = 0;
    EXPECT_EQ(axis.GetMajorTicks(axis.m_pixelEnd).size(), 1u);

    // A step far below the values' precision.
    axis.m_firstTick = 1e17;
    // At 1e17, adjacent doubles lie 16 apart, so adding 0.001 leaves the value unchanged. The walk
    // again gives one tick, even with the pixel limit as its end.
    axis.m_step = 1e-3;
    axis.m_origin = 1e17;
    EXPECT_EQ(axis.GetMajorTicks(ChartPixelLimit).size(), 1u);

    // Ticks whose values come out of order.
    struct Backwards : ChartLinearAxis {
        // This override gives the values 0 and 0.25, then 0.1 for every later index, so the walk
        // stops once a value falls back.
        double TickValue(unsigned index) const override { return index < 2 ? index * 0.25 : 0.1; }
    } backwards;
    backwards.Layout(0, 100);
    EXPECT_EQ(backwards.GetMajorTicks(100).size(), 2u);  // 0 and 0.25; the walk stops at 0.1

    // Values beyond the pixel range clamp instead of overflowing an int.
    EXPECT_EQ(axis.ValueToPixel(1e300), ChartPixelLimit);
    EXPECT_EQ(axis.ValueToPixel(-1e300), -ChartPixelLimit);
    EXPECT_EQ(axis.ValueToPixel(NAN), ChartPixelLimit);
}

TEST(ChartAxis, TickWalkStopsAtTheCap) {
    // Ticks that advance by less than a pixel each.
    struct Crowded : ChartLinearAxis {
        // Each tick lies 1e-9 further along a 0..1 axis of 100 pixels. All of them round to pixel
        // 0, so only ChartMaxTickCount ends the walk.
        double TickValue(unsigned index) const override { return index * 1e-9; }
    } crowded;
    crowded.Layout(0, 100);
    const std::vector<ChartTick> ticks = crowded.GetMajorTicks(100);
    EXPECT_EQ(ticks.size(), ChartMaxTickCount);
    EXPECT_EQ(ticks.back().pixel, 0);
}

// ---------------------------------------------------------------------------------------------
// Axes: binary linear

TEST(ChartBinaryLinearAxis, RoundsToPowersOfTwoOfAUnit) {
    struct Case {
        double raw, step, unit;
    };
    // The table expects a power of two no smaller than the raw step, labelled in a unit of 1, K,
    // M, G or T. For example, 5000 becomes 8192 shown in K, and 428571 becomes 524288 (512K) shown
    // in M. Beyond 1024T the step stays as given.
    const Case cases[] = {
        {0.3, 1, 1},
        {100, 128, 1},
        {1000, 1024, Kilo},  // 1024 steps of bytes are labelled in K
        {1024, 1024, Kilo},
        {5000, 8192, Kilo},
        {428571, 524288, Mega},  // 512K: labelled as 0.5M
        {3e6, 4 * Mega, Mega},
        {3e9, 4 * Kilo * Mega, Kilo * Mega},
        // T is the largest unit the labels know.
        {600.0 * Kilo * Kilo * Mega, 1024.0 * Kilo * Kilo * Mega, Kilo * Kilo * Mega},
        {5000.0 * Kilo * Kilo * Mega, 5000.0 * Kilo * Kilo * Mega, Kilo * Kilo * Mega},  // beyond 1024T
    };
    for (const Case& c : cases) {
        ChartBinaryLinearAxis axis;
        axis.m_step = c.raw;
        axis.RoundTickStep();
        EXPECT_DOUBLE_EQ(axis.m_step, c.step) << c.raw;
        EXPECT_DOUBLE_EQ(axis.m_unit, c.unit) << c.raw;
        // Every case of the table expects eight minors.
        EXPECT_EQ(axis.m_minorTickCount, 8u);
    }
}

TEST(ChartBinaryLinearAxis, LabelsBytesInBinaryUnits) {
    ChartBinaryLinearAxis axis;
    // 3,000,000 bytes on 280 pixels give a raw step of 3e6 * 40 / 280, about 428571, which rounds
    // to 524288. Snapping then shows 6 * 524288 = 3145728, labelled 3M.
    axis.SetMaximum(3000000);
    axis.Layout(0, 280);
    EXPECT_DOUBLE_EQ(axis.TickStep(), 524288);
    EXPECT_DOUBLE_EQ(axis.m_unit, Mega);
    EXPECT_DOUBLE_EQ(axis.m_shownMaximum, 3145728);
    EXPECT_EQ(VisibleLabels(axis),
              (std::vector<std::string>{"0M", "0.5M", "1M", "1.5M", "2M", "2.5M", "3M"}));

    struct Case {
        double maximum;
        std::vector<std::string> labels;
    };
    // For 100 bytes, a raw step of about 14.3 rounds to 16, and snapping reaches 7 * 16 = 112. For
    // 20000, a raw step of about 2857 rounds to 4096, labelled 4K, and 5 steps reach 20K.
    const Case cases[] = {
        {100, {"0", "16", "32", "48", "64", "80", "96", "112"}},
        {20000, {"0K", "4K", "8K", "12K", "16K", "20K"}},
        {3.5 * Kilo * Mega, {"0G", "0.5G", "1G", "1.5G", "2G", "2.5G", "3G", "3.5G"}},
    };
    for (const Case& c : cases) {
        ChartBinaryLinearAxis sized;
        sized.SetMaximum(c.maximum);
        sized.Layout(0, 280);
        EXPECT_EQ(VisibleLabels(sized), c.labels) << c.maximum;
    }
}

// ---------------------------------------------------------------------------------------------
// Axes: logarithmic

TEST(ChartLogarithmicAxis, RoundsTheStepInBaseLogarithmUnits) {
    struct Case {
        double raw, step;
        unsigned minor;
    };
    // Steps count decades. Any raw step up to one decade becomes one decade with 10 minors; larger
    // ones round like linear steps, so 3 becomes 5, 11 becomes 20 and 60 becomes 100.
    const Case cases[] = {
        {0.01, 1, 10}, {0.5, 1, 10}, {1, 1, 10},    {1.5, 2, 2},   {2, 2, 2},     {3, 5, 5},
        {7, 10, 10},   {11, 20, 2},  {20.5, 50, 5}, {60, 100, 10}, {150, 200, 2},
    };
    for (const Case& c : cases) {
        ChartLogarithmicAxis axis;
        axis.m_step = c.raw;
        axis.RoundTickStep();
        EXPECT_DOUBLE_EQ(axis.m_step, c.step) << c.raw;
        EXPECT_EQ(axis.m_minorTickCount, c.minor) << c.raw;
    }
}

TEST(ChartLogarithmicAxis, LaysOutDecades) {
    struct Case {
        const char* what;
        double minimum, maximum;
        int from, to;
        bool vertical;
        double shownMinimum, shownMaximum;
        std::vector<std::string> labels;
    };
    // Five decades on 250 pixels leave 50 pixels per decade, so every decade gets a tick. Ten
    // decades on 100 pixels give a raw step of 10 * 40 / 100 = 4 decades, rounded to 5, hence the
    // ticks 1, 100000 and 1e+10. A minimum of 0 reads as 0.1, and a range entirely below zero
    // becomes 0.1..10.
    const Case cases[] = {
        {"five decades", 1, 100000, 0, 250, false, 1, 100000, {"1", "10", "100", "1000", "10000", "100000"}},
        {"snapped outwards", 3, 700, 0, 200, false, 1, 1000, {"1", "10", "100", "1000"}},
        {"minimum 0 reads as 0.1", 0, 10, 0, 100, false, 0.1, 10, {"0.1", "1", "10"}},
        {"both ends negative", -5, -1, 0, 100, false, 0.1, 10, {"0.1", "1", "10"}},
        {"vertical", 1, 1000, 40, 160, true, 1, 1000, {"1000", "100", "10", "1"}},
        {"ten decades on 100 pixels: steps of 5", 1, 1e10, 0, 100, false, 1, 1e10, {"1", "100000", "1e+10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartLogarithmicAxis axis;
        axis.m_converter = &Neutral();
        axis.m_vertical = c.vertical;
        axis.SetMinimum(c.minimum);
        axis.SetMaximum(c.maximum);
        axis.Layout(c.from, c.to);
        // The ends are compared by ratio because powers of ten in floating point may differ in
        // their last bits.
        EXPECT_NEAR(axis.m_shownMinimum / c.shownMinimum, 1, 1e-12);
        EXPECT_NEAR(axis.m_shownMaximum / c.shownMaximum, 1, 1e-12);
        EXPECT_EQ(axis.m_pixelStart, c.from);
        EXPECT_EQ(axis.m_pixelEnd, c.to);
        EXPECT_EQ(VisibleLabels(axis), c.labels);
    }
}

TEST(ChartLogarithmicAxis, NeverTurnsAValueAtOrBelowZeroIntoAPixelThroughAnInfinity) {
    ChartLogarithmicAxis horizontal;
    horizontal.Layout(0, 300);
    // The logarithm of 0, of a negative value or of NaN would give an infinity or NaN. The
    // horizontal axis sends all of them to the negative pixel limit instead.
    EXPECT_EQ(horizontal.ValueToPixel(0), -ChartPixelLimit);
    EXPECT_EQ(horizontal.ValueToPixel(-3), -ChartPixelLimit);
    EXPECT_EQ(horizontal.ValueToPixel(NAN), -ChartPixelLimit);
    EXPECT_LT(horizontal.ValueToPixel(1e-300), -80000);  // far below, but a number
    // The default layout starts at 0.1, so 0.1 maps to the first pixel.
    EXPECT_EQ(horizontal.ValueToPixel(0.1), 0);

    ChartLogarithmicAxis vertical;
    vertical.m_vertical = true;
    vertical.Layout(40, 260);
    // On a vertical axis low values lie downwards, so the same values go to the positive limit
    // there.
    EXPECT_EQ(vertical.ValueToPixel(0), ChartPixelLimit);  // below the bottom
    EXPECT_EQ(vertical.ValueToPixel(0.1), 260);

    std::string label;
    horizontal.m_converter = &Neutral();
    horizontal.FormatLabel(label, 0);
    EXPECT_EQ(label, "0");
}

TEST(ChartLogarithmicAxis, MinorTicksFallOnMultiplesOfTheDecade) {
    ChartLogarithmicAxis axis;
    axis.SetMinimum(1);
    axis.SetMaximum(1000);
    axis.Layout(0, 300);
    // 1..1000 on 300 pixels gives three decades of 100 pixels, each with 10 minors.
    ASSERT_EQ(axis.m_majorTickPixels, 100u);
    ASSERT_EQ(axis.m_minorTickCount, 10u);
    for (unsigned j = 1; j < 10; ++j) {
        // Minor tick j lies on j times its major tick's value.
        EXPECT_EQ(axis.MinorTickOffset(j), axis.ValueToPixel(j * 10.0) - axis.ValueToPixel(10)) << j;
    }
    EXPECT_EQ(axis.MinorTickOffset(10), 0);

    ChartLogarithmicAxis vertical;
    vertical.m_vertical = true;
    vertical.SetMinimum(1);
    vertical.SetMaximum(1000);
    vertical.Layout(0, 300);
    for (unsigned j = 1; j < 10; ++j) {
        // Walking down from 100: 90, 80, ... 10.
        EXPECT_EQ(vertical.MinorTickOffset(j) % 100,
                  (vertical.ValueToPixel((10 - j) * 10.0) - vertical.ValueToPixel(100)) % 100)
            << j;
    }
}

TEST(ChartBinaryLogarithmicAxis, LabelsValuesInBinaryUnits) {
    struct Case {
        double value;
        const char* label;
    };
    // 1536 is 1.5K, and 1023.4 rounds to 1023, still below the K unit; 0.5 is labelled 1.
    const Case cases[] = {
        {512, "512"},    {1024, "1K"},      {1536, "1.5K"},     {10240, "10K"},          {102400, "100K"},
        {1048576, "1M"}, {10485760, "10M"}, {1073741824, "1G"}, {1099511627776.0, "1T"}, {0.5, "1"},
        {3, "3"},        {1023.4, "1023"},
    };
    ChartBinaryLogarithmicAxis axis;
    for (const Case& c : cases) {
        std::string label;
        axis.FormatLabel(label, c.value);
        EXPECT_EQ(label, c.label) << c.value;
    }
}

TEST(ChartBinaryLogarithmicAxis, SpansPowersOfTwoWithEvenMinorTicks) {
    ChartBinaryLogarithmicAxis axis;
    axis.SetMinimum(256);
    axis.SetMaximum(4294967296.0);
    axis.SetSnapToTicks(false);
    axis.m_baseValue = 1.0;
    axis.Layout(60, 340);
    EXPECT_EQ(axis.m_pixelStart, 60);
    EXPECT_EQ(axis.m_pixelEnd, 340);
    // 2^8..2^32 spans 24 powers of two over 280 pixels. 12 powers in is 12 / 24 of 280 = 140
    // pixels after 60.
    EXPECT_EQ(axis.ValueToPixel(1048576), 200);  // 2^20 halfway between 2^8 and 2^32
    EXPECT_DOUBLE_EQ(axis.TickStep(), 5);        // 40 / 280 of 24 powers of two, rounded up
    // With a step of 5 powers, the ticks fall on exponents divisible by 5 within the range: 2^10,
    // 2^15, 2^20, 2^25 and 2^30.
    EXPECT_EQ(VisibleLabels(axis), (std::vector<std::string>{"1K", "32K", "1M", "32M", "1G"}));
    for (unsigned j = 0; j < axis.m_minorTickCount; ++j) {
        EXPECT_EQ(axis.MinorTickOffset(j),
                  static_cast<int>(j * axis.m_majorTickPixels / axis.m_minorTickCount));
    }
}

// ---------------------------------------------------------------------------------------------
// Axes: date-time

TEST(ChartDateTimeAxis, ChoosesCalendarStepsByTheRawStep) {
    struct Case {
        double rawSeconds;
        FWTimeUnit unit;
        double step;
        const char* format;
    };
    // The axis runs over 400 pixels with ticks wished every 40: the raw step is a tenth of the range.
    const Case cases[] = {
        {1, FWTimeUnit::Second, 1, "%X"},
        {4, FWTimeUnit::Second, 5, "%X"},
        {20, FWTimeUnit::Second, 30, "%X"},
        {45, FWTimeUnit::Second, 60, "%X"},
        {600, FWTimeUnit::Minute, 10, "%X"},
        {1200, FWTimeUnit::Minute, 30, "%X"},
        {3600, FWTimeUnit::Minute, 60, "%H:%M"},
        {2.5 * 3600, FWTimeUnit::Hour, 3, "%H:%M"},
        {4 * 3600, FWTimeUnit::Hour, 6, "%a %H:%M"},
        {8 * 3600, FWTimeUnit::Hour, 12, "%a %H:%M"},
        {13 * 3600, FWTimeUnit::Hour, 24, "%a"},
        {30 * 3600, FWTimeUnit::Hour, 48, "%x"},
        {3 * Day, FWTimeUnit::Week, 1, "%x"},
        {10 * Day, FWTimeUnit::Week, 2, "%x"},
        {20 * Day, FWTimeUnit::Week, 4, "%x"},
        {30 * Day, FWTimeUnit::Month, 3, "%x"},
        {150 * Day, FWTimeUnit::Month, 6, "%x"},
        {270 * Day, FWTimeUnit::Month, 12, "%Y"},
        {450 * Day, FWTimeUnit::Month, 24, "%Y"},
        {3 * 365.25 * Day, FWTimeUnit::Year, 5, "%Y"},
    };
    // Each case spans ten times its raw step over 400 pixels at 40 per tick, so the raw step is
    // exactly rawSeconds. Second steps run 1, 5, 30 and 60; minutes 10, 30 and 60; hours 3, 6, 12,
    // 24 and 48; weeks 1, 2 and 4; months 3, 6, 12 and 24; years 5.
    ScopedTimeZone zone("UTC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rawSeconds);
        ChartDateTimeAxis axis;
        const double start = static_cast<double>(At(2000, 1, 1));
        axis.SetMinimum(start);
        axis.SetMaximum(start + 10 * c.rawSeconds);
        axis.SetSnapToTicks(false);
        axis.Layout(0, 400);
        EXPECT_EQ(axis.m_stepUnit, static_cast<int>(c.unit));
        EXPECT_DOUBLE_EQ(axis.m_step, c.step);
        // The formats are strftime conversions: %X is the locale's time, %x its date, %a the
        // weekday name and %Y the year. The format gets coarser as steps grow past an hour and
        // past a day.
        EXPECT_EQ(axis.m_labelFormat, c.format);
    }
}

TEST(ChartDateTimeAxis, FourDaysGetDailyTicks) {
    ScopedTimeZone zone("UTC");
    ChartDateTimeAxis axis;
    // Four days over 280 pixels at a wished 70 give a raw step of 4 days * 70 / 280 = one day,
    // chosen as 24 hours.
    axis.SetTickSpacing(70);
    axis.SetMinimum(static_cast<double>(At(2024, 5, 6, 9)));
    axis.SetMaximum(static_cast<double>(At(2024, 5, 10, 9)));
    axis.Layout(60, 340);
    EXPECT_EQ(axis.m_stepUnit, static_cast<int>(FWTimeUnit::Hour));
    EXPECT_DOUBLE_EQ(axis.m_step, 24);
    EXPECT_EQ(axis.m_labelFormat, "%a");
    EXPECT_DOUBLE_EQ(axis.TickStep(), 86400);
    // Snapping widens 09:00 on 6 May and on 10 May outwards to the midnights of 6 May and 11 May.
    EXPECT_DOUBLE_EQ(axis.m_shownMinimum, static_cast<double>(At(2024, 5, 6)));
    EXPECT_DOUBLE_EQ(axis.m_shownMaximum, static_cast<double>(At(2024, 5, 11)));
}

TEST(ChartDateTimeAxis, TenSecondsGetOneSecondTicks) {
    ScopedTimeZone zone("UTC");
    ChartDateTimeAxis axis;
    axis.SetMinimum(1000);
    axis.SetMaximum(1010);
    axis.Layout(0, 400);
    EXPECT_EQ(axis.m_stepUnit, static_cast<int>(FWTimeUnit::Second));
    EXPECT_DOUBLE_EQ(axis.m_step, 1);
    // 10 seconds on 400 pixels give a raw step of 1 second, 40 pixels each, and 11 ticks from 1000
    // to 1010.
    EXPECT_EQ(axis.m_majorTickPixels, 40u);
    EXPECT_EQ(VisibleTicks(axis).size(), 11u);
}

struct MidnightCase {
    const char* zone;
    const char* what;
    int pixels;
    std::vector<int64_t> expected;  // local midnights in UTC
    // These expect labels from a converter with day-month order and one with month-day order.
    std::vector<std::string> british;
    std::vector<std::string> american;
};

TEST(ChartDateTimeAxis, DailyTicksFallOnLocalMidnightsAcrossDaylightSavingChanges) {
    // Berlin runs at UTC+1 before its spring change and UTC+2 after, so a local midnight is
    // At(...) minus 1 or 2 hours. New York runs at UTC-5 and UTC-4, so hours are added. The pixel
    // widths give about 70 pixels a day, which keeps the step at 24 hours.
    const MidnightCase cases[] = {
        {TestZoneBerlin,
         "clocks forward on Sunday 31 March: a 23-hour day",
         280,
         {At(2024, 3, 29) - Hour, At(2024, 3, 30) - Hour, At(2024, 3, 31) - Hour, At(2024, 4, 1) - 2 * Hour,
          At(2024, 4, 2) - 2 * Hour},
         {"Fri 29 Mar", "Sat 30 Mar", "Sun 31 Mar", "Mon 01 Apr", "Tue 02 Apr"},
         {"Fri Mar 29", "Sat Mar 30", "Sun Mar 31", "Mon Apr 01", "Tue Apr 02"}},
        {TestZoneBerlin,
         "clocks back on Sunday 27 October: a 25-hour day",
         220,
         {At(2024, 10, 26) - 2 * Hour, At(2024, 10, 27) - 2 * Hour, At(2024, 10, 28) - Hour,
          At(2024, 10, 29) - Hour},
         {"Sat 26 Oct", "Sun 27 Oct", "Mon 28 Oct", "Tue 29 Oct"},
         {"Sat Oct 26", "Sun Oct 27", "Mon Oct 28", "Tue Oct 29"}},
        {TestZoneNewYork,
         "clocks back on Sunday 3 November",
         300,
         {At(2024, 11, 1) + 4 * Hour, At(2024, 11, 2) + 4 * Hour, At(2024, 11, 3) + 4 * Hour,
          At(2024, 11, 4) + 5 * Hour, At(2024, 11, 5) + 5 * Hour},
         {"Fri 01 Nov", "Sat 02 Nov", "Sun 03 Nov", "Mon 04 Nov", "Tue 05 Nov"},
         {"Fri Nov 01", "Sat Nov 02", "Sun Nov 03", "Mon Nov 04", "Tue Nov 05"}},
        {TestZoneNewYork,
         "clocks forward on Sunday 10 March",
         210,
         {At(2024, 3, 9) + 5 * Hour, At(2024, 3, 10) + 5 * Hour, At(2024, 3, 11) + 4 * Hour,
          At(2024, 3, 12) + 4 * Hour},
         {"Sat 09 Mar", "Sun 10 Mar", "Mon 11 Mar", "Tue 12 Mar"},
         {"Sat Mar 09", "Sun Mar 10", "Mon Mar 11", "Tue Mar 12"}},
    };
    ASSERT_TEST_LOCALE(britishLocale, "en_GB");
    ASSERT_TEST_LOCALE(americanLocale, "en_US");
    const FWStringConverter british(false, britishLocale);
    const FWStringConverter american(false, americanLocale);
    // The order of day and month in the labels comes from the converter, so both locales are first
    // checked for the order they report.
    ASSERT_EQ(british.GetDateOrder(), "dmy");
    ASSERT_EQ(american.GetDateOrder(), "mdy");
    for (const MidnightCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << ": " << c.what);
        ScopedTimeZone zone(c.zone);
        ChartDateTimeAxis axis;
        axis.SetTickSpacing(70);
        axis.SetMinimum(static_cast<double>(c.expected.front()));
        axis.SetMaximum(static_cast<double>(c.expected.back()));
        axis.Layout(0, c.pixels);
        ASSERT_EQ(axis.m_stepUnit, static_cast<int>(FWTimeUnit::Hour));
        // Each day gets one tick even when it lasts 23 or 25 hours, because the ticks follow the
        // local calendar rather than a fixed 86400 seconds.
        ASSERT_DOUBLE_EQ(axis.m_step, 24);
        std::vector<int64_t> values;
        for (const ChartTick& tick : VisibleTicks(axis)) {
            values.push_back(static_cast<int64_t>(tick.value));
        }
        EXPECT_EQ(values, c.expected);
        axis.m_converter = &british;
        EXPECT_EQ(VisibleLabels(axis), c.british);
        axis.m_converter = &american;
        EXPECT_EQ(VisibleLabels(axis), c.american);

        // A vertical axis walks the same midnights downwards, from the latest.
        axis.m_vertical = true;
        // Laid out again as vertical, the ticks walk from the top down, so the latest midnight
        // comes first.
        axis.Layout(0, c.pixels);
        values.clear();
        for (const ChartTick& tick : VisibleTicks(axis)) {
            values.push_back(static_cast<int64_t>(tick.value));
        }
        EXPECT_EQ(values, std::vector<int64_t>(c.expected.rbegin(), c.expected.rend()));
    }
}

TEST(ChartDateTimeAxis, WeeksStartOnSundayAndMonthsOnTheFirstInTheLocalZone) {
    ScopedTimeZone zone(TestZoneNewYork);
    ChartDateTimeAxis weeks;
    weeks.SetMinimum(static_cast<double>(At(2024, 3, 1, 12)));
    weeks.SetMaximum(static_cast<double>(At(2024, 3, 29, 12)));
    weeks.Layout(0, 200);
    // 28 days on 200 pixels give a raw step of 28 days * 40 / 200 = 5.6 days, rounded to one week.
    ASSERT_EQ(weeks.m_stepUnit, static_cast<int>(FWTimeUnit::Week));
    ASSERT_DOUBLE_EQ(weeks.m_step, 1);
    // 1 March 2024 is a Friday, so the first Sunday at or before it is 25 February. The clocks
    // change at 02:00 on 10 March, so that day's midnight is still at UTC-5.
    std::vector<int64_t> values;
    for (const ChartTick& tick : VisibleTicks(weeks)) {
        values.push_back(static_cast<int64_t>(tick.value));
    }
    // Sundays 25 February to 31 March; daylight saving time starts on 10 March.
    const std::vector<int64_t> sundays = {At(2024, 2, 25) + 5 * Hour, At(2024, 3, 3) + 5 * Hour,
                                          At(2024, 3, 10) + 5 * Hour, At(2024, 3, 17) + 4 * Hour,
                                          At(2024, 3, 24) + 4 * Hour, At(2024, 3, 31) + 4 * Hour};
    EXPECT_EQ(values, sundays);

    ChartDateTimeAxis months;
    months.SetMinimum(static_cast<double>(At(2024, 1, 15)));
    months.SetMaximum(static_cast<double>(At(2024, 12, 15)));
    // Eleven months on 400 pixels give a raw step of about 33.5 days, which becomes a 3-month
    // step. The ticks fall on the first days of January, April, July and October in New York time.
    months.Layout(0, 400);
    ASSERT_EQ(months.m_stepUnit, static_cast<int>(FWTimeUnit::Month));
    ASSERT_DOUBLE_EQ(months.m_step, 3);
    values.clear();
    for (const ChartTick& tick : VisibleTicks(months)) {
        values.push_back(static_cast<int64_t>(tick.value));
    }
    const std::vector<int64_t> quarters = {At(2024, 1, 1) + 5 * Hour, At(2024, 4, 1) + 4 * Hour,
                                           At(2024, 7, 1) + 4 * Hour, At(2024, 10, 1) + 4 * Hour,
                                           At(2025, 1, 1) + 5 * Hour};
    EXPECT_EQ(values, quarters);
}

TEST(ChartDateTimeAxis, LabelsUseTheStepsFormatExceptAtMidnight) {
    ScopedTimeZone zone(TestZoneBerlin);
    ASSERT_TEST_LOCALE(britishLocale, "en_GB");
    const FWStringConverter british(false, britishLocale);
    ChartDateTimeAxis axis;
    axis.m_converter = &british;
    // Twelve-hour steps: midnights get the day, noons the step's own form.
    axis.SetMinimum(static_cast<double>(At(2024, 7, 1) - 2 * Hour));
    axis.SetMaximum(static_cast<double>(At(2024, 7, 3) - 2 * Hour));
    axis.Layout(0, 200);
    ASSERT_DOUBLE_EQ(axis.m_step, 12);
    EXPECT_EQ(VisibleLabels(axis),
              (std::vector<std::string>{"Mon 01 Jul", "Mon 12:00", "Tue 02 Jul", "Tue 12:00", "Wed 03 Jul"}));

    // Steps longer than a day keep their format also at midnight.
    ChartDateTimeAxis weeks;
    weeks.m_converter = &british;
    weeks.SetMinimum(static_cast<double>(At(2024, 6, 30) - 2 * Hour));
    weeks.SetMaximum(static_cast<double>(At(2024, 7, 14) - 2 * Hour));
    weeks.Layout(0, 100);
    ASSERT_EQ(weeks.m_stepUnit, static_cast<int>(FWTimeUnit::Week));
    // The week step keeps "%x", which the en_GB converter writes day first with a two-digit year,
    // also for ticks at midnight.
    EXPECT_EQ(VisibleLabels(weeks), (std::vector<std::string>{"30/06/24", "07/07/24", "14/07/24"}));

    std::string label;
    // A negative time gives the invalid-time text instead of a date.
    axis.FormatLabel(label, -5);
    EXPECT_EQ(label, FWInvalidDateTimeText);
}

TEST(ChartDateTimeAxis, ClampsToTheSupportedTimes) {
    ScopedTimeZone zone("UTC");
    ChartDateTimeAxis axis;
    axis.SetMinimum(-100);
    axis.SetMaximum(-50);
    axis.Layout(0, 400);
    // Times before 0 clamp to 0, and the resulting empty range is widened to one second.
    EXPECT_EQ(axis.m_minimum, 0);
    EXPECT_EQ(axis.m_maximum, 1);

    axis.SetMinimum(1e15);
    axis.SetMaximum(2e15);
    axis.Layout(0, 400);
    EXPECT_EQ(axis.m_maximum, static_cast<double>(FWTimeMax));
    // Times that are too late clamp to FWTimeMax, with the minimum one second below it.
    EXPECT_EQ(axis.m_minimum, static_cast<double>(FWTimeMax) - 1);
}

TEST(ChartDateTimeAxis, TickWalkEndsWhereTheCalendarHasNoBoundaries) {
    // West of UTC the local calendar starts after the first seconds of 1970: ticks before it cannot
    // be found, and the walk still ends.
    ScopedTimeZone zone(TestZoneNewYork);
    ChartDateTimeAxis axis;
    axis.SetMinimum(0);
    axis.SetMaximum(3 * Day);
    axis.Layout(60, 340);
    const std::vector<ChartTick> ticks = axis.GetMajorTicks(axis.m_pixelEnd);
    // Only termination and the tick cap are checked here, not the tick values.
    EXPECT_LE(ticks.size(), ChartMaxTickCount);

    auto plotter = std::make_unique<cairoChartPlotter>();
    // The clone goes into a plotter so that the rendering path must also come to an end with this
    // axis.
    plotter->SetXAxis(axis.Clone());
    EXPECT_FALSE(plotter->RenderPNG().empty());
}

// ---------------------------------------------------------------------------------------------
// Renderer

Image Render(ChartPlotter& plotter) {
    // The chart goes through the PNG encoder and an independent decoder, so tests check the same
    // bytes RenderPNG hands out.
    return DecodePNG(plotter.RenderPNG());
}

TEST(cairoChartPlotter, RendersTheDefaultSizeAsPNG) {
    cairoChartPlotter plotter;
    const std::string png = plotter.RenderPNG();
    ASSERT_GT(png.size(), 8u);
    // Every PNG starts with this eight-byte signature.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const Image image = DecodePNG(png);
    EXPECT_EQ(image.width, 400);
    EXPECT_EQ(image.height, 300);
}

TEST(cairoChartPlotter, DrawsAxisLinesOnTheirExactPixels) {
    auto plotter = NewPlotter();
    const Image image = Render(*plotter);
    ASSERT_EQ(image.width, 400);
    // Background off: transparent outside the drawing.
    EXPECT_EQ(image.At(5, 5), Transparent);
    EXPECT_EQ(image.At(200, 150) & 0xff, 0u);
    // The y axis's primary line is column 60, its secondary line column 339 (plot right);
    // the x axis's lines are rows 259 and 40. Rows 140 and 190 hold no tick.
    for (const int y : {140, 190}) {
        // A one-pixel line lands on exactly one column or row and leaves its neighbours untouched,
        // consistent with the half-pixel offset CrispOffset gives odd widths.
        EXPECT_EQ(image.At(60, y), Black) << y;
        EXPECT_EQ(image.At(59, y), Transparent) << y;
        EXPECT_EQ(image.At(61, y), Transparent) << y;
        EXPECT_EQ(image.At(339, y), Black) << y;
        EXPECT_EQ(image.At(340, y), Transparent) << y;
    }
    for (const int x : {100, 300}) {
        EXPECT_EQ(image.At(x, 259), Black) << x;
        EXPECT_EQ(image.At(x, 258), Transparent) << x;
        EXPECT_EQ(image.At(x, 260), Transparent) << x;
        EXPECT_EQ(image.At(x, 40), Black) << x;
        EXPECT_EQ(image.At(x, 39), Transparent) << x;
    }
    // Major ticks reach 4 pixels outwards from the line's centre (259.5 to 263.5) at x = 116 (0.2),
    // minor ones 2 pixels at x = 88 (0.1); none reach inwards.
    const int tickX = plotter->GetXAxis()->ValueToPixel(0.2);
    // 0.2 of 279 pixels after 60 is 115.8, rounded to 116. The minor tick at 0.1 gives 87.9,
    // rounded to 88.
    ASSERT_EQ(tickX, 116);
    for (int y = 260; y <= 262; ++y) {
        EXPECT_EQ(image.At(tickX, y), Black) << y;
    }
    // The tick ends at y = 263.5, so row 263 is half covered and gets an alpha of about 128.
    EXPECT_NEAR(static_cast<int>(image.At(tickX, 263) & 0xff), 128, 2);
    EXPECT_EQ(image.At(tickX, 264), Transparent);
    const int minorX = plotter->GetXAxis()->ValueToPixel(0.1);
    ASSERT_EQ(minorX, 88);
    EXPECT_EQ(image.At(minorX, 260), Black);
    EXPECT_EQ(image.At(minorX, 262), Transparent);
    EXPECT_EQ(image.At(minorX, 258), Transparent);
    // The grid: dotted grey at the major ticks, over the plot only.
    int grey = 0;
    for (int y = 41; y < 259; ++y) {
        // A dotted line covers only part of the 218 rows between the axis lines. A count of 40 to
        // 80 grey pixels tells dots apart from both a solid line and no line.
        grey += image.At(tickX, y) == 0x808080ff ? 1 : 0;
    }
    EXPECT_GT(grey, 40);
    EXPECT_LT(grey, 80);
}

TEST(cairoChartPlotter, SwitchedOffPensDrawNothing) {
    auto plotter = NewPlotter();
    for (ChartAxis* axis : {plotter->GetXAxis(), plotter->GetYAxis()}) {
        axis->m_axisPen.colour = 0;
        axis->m_gridPen.colour = 0;
    }
    plotter->m_labelFont.colour = 0;
    const Image image = Render(*plotter);
    // Colour 0 has alpha 0, so with pens, labels and background all off, every pixel of the image
    // must keep alpha 0.
    const Box drawn = FindPixels(image, [](uint32_t pixel) { return (pixel & 0xff) != 0; });
    EXPECT_TRUE(drawn.Empty());
}

TEST(cairoChartPlotter, FillsTheBackgroundAndThePlot) {
    auto plotter = NewPlotter();
    plotter->m_background = {0x336699ff, 0, 0};
    plotter->m_plotBackground = {White, 0, 0};
    plotter->m_chartFrame = {Red, ChartDashSolid, 1};
    const Image image = Render(*plotter);
    EXPECT_EQ(image.At(30, 150), 0x336699ffu);
    // The one-pixel frame lies on the outermost pixels: columns 0 and 399 and row 299.
    EXPECT_EQ(image.At(399, 299), Red);  // the frame's last row and column
    EXPECT_EQ(image.At(0, 150), Red);
    EXPECT_EQ(image.At(1, 150), 0x336699ffu);
    // The plot background covers only the plot rectangle, and x = 350 lies right of its edge at
    // 339.
    EXPECT_EQ(image.At(150, 100), White);
    EXPECT_EQ(image.At(350, 100), 0x336699ffu);  // right of the plot
}

TEST(cairoChartPlotter, GradientSpansThePlotRectangle) {
    auto plotter = NewPlotter();
    plotter->m_background = {0x000000ff, White, 1};
    const Image image = Render(*plotter);
    // Above the plot the first colour (cairo's default extend pads), below it the second.
    EXPECT_EQ(image.At(30, 10), Black);
    EXPECT_EQ(image.At(30, 280), White);
    const uint32_t middle = image.At(30, 150);
    // Row 150 lies about halfway between the plot's top at 40 and bottom at 259, so red is near
    // half of 255.
    EXPECT_NEAR(static_cast<int>(middle >> 24), 128, 3);
}

TEST(cairoChartPlotter, DrawsADataPointOfACurve) {
    auto plotter = NewPlotter();
    plotter->AddLine(NewLine({{0, 0.5}, {0.5, 0.5}, {1, 0.5}}, {Red, ChartDashSolid, 1}));
    plotter->GetXAxis()->m_gridPen.colour = 0;
    plotter->GetYAxis()->m_gridPen.colour = 0;
    const Image image = Render(*plotter);
    const int y = plotter->GetYAxis()->ValueToPixel(0.5);
    const int x = plotter->GetXAxis()->ValueToPixel(0.5);
    ASSERT_EQ(y, 150);
    // A one-pixel curve at y = 150 colours exactly that row.
    EXPECT_EQ(image.At(x, y), Red);
    EXPECT_EQ(image.At(x, y - 1), Transparent);
    EXPECT_EQ(image.At(x, y + 1), Transparent);
}

TEST(cairoChartPlotter, PensOfEvenWidthDrawOnWholePixels) {
    // Odd widths need a half-pixel shift to fill whole pixels; even widths and width 0 need none.
    EXPECT_EQ(cairoChartPlotter::CrispOffset({Black, 0, 1}), 0.5);
    EXPECT_EQ(cairoChartPlotter::CrispOffset({Black, 0, 2}), 0.0);
    EXPECT_EQ(cairoChartPlotter::CrispOffset({Black, 0, 3}), 0.5);
    EXPECT_EQ(cairoChartPlotter::CrispOffset({Black, 0, 0}), 0.0);

    auto plotter = NewPlotter();
    plotter->AddLine(NewLine({{0, 0.5}, {1, 0.5}}, {Blue, ChartDashSolid, 2}));
    const Image image = Render(*plotter);
    // A two-pixel line centred on the pixel edge at 150.0 fully covers rows 149 and 150.
    EXPECT_EQ(image.At(250, 149), Blue);
    EXPECT_EQ(image.At(250, 150), Blue);
    EXPECT_EQ(image.At(250, 148), Transparent);
    EXPECT_EQ(image.At(250, 151), Transparent);
}

TEST(cairoChartPlotter, FillsTheAreaUnderACurveDownToTheBaseValue) {
    auto plotter = NewPlotter();
    plotter->GetYAxis()->SetMinimum(-1);
    plotter->GetYAxis()->m_baseValue = 0;
    plotter->GetXAxis()->m_gridPen.colour = 0;
    plotter->GetYAxis()->m_gridPen.colour = 0;
    // Pen colour 0 draws no outline, so only the green fill shows. The points span x = 0.2..0.8,
    // so x = 0.1 stays empty.
    plotter->AddLine(NewLine({{0.2, 0.5}, {0.8, 0.5}}, {0, ChartDashSolid, 1}, {Green, 0, 0}));
    const Image image = Render(*plotter);
    const int base = plotter->GetYAxis()->ValueToPixel(0);
    const int top = plotter->GetYAxis()->ValueToPixel(0.5);
    const int x = plotter->GetXAxis()->ValueToPixel(0.5);
    // The fill reaches from the curve down to the base value 0, not to the bottom of the plot
    // where -1 lies.
    EXPECT_EQ(image.At(x, top + 2), Green);
    EXPECT_EQ(image.At(x, base - 2), Green);
    EXPECT_EQ(image.At(x, base + 2), Transparent);
    EXPECT_EQ(image.At(x, top - 2), Transparent);
    EXPECT_EQ(image.At(plotter->GetXAxis()->ValueToPixel(0.1), (top + base) / 2), Transparent);
}

TEST(cairoChartPlotter, VerticalBarsStandCentredOnTheirPoints) {
    auto plotter = NewPlotter();
    plotter->m_lineStyle = ChartStyleVerticalBars;
    auto xAxis = std::make_unique<ChartLinearAxis>();
    xAxis->SetMinimum(0.5);
    xAxis->SetMaximum(7.5);
    xAxis->SetSnapToTicks(false);
    xAxis->m_gridPen.colour = 0;
    plotter->SetXAxis(std::move(xAxis));
    plotter->GetYAxis()->m_gridPen.colour = 0;
    plotter->m_requestedPlotSize.width = 280;
    plotter->AddLine(NewLine({{1, 0.5}, {2, 1}, {3, 0}, {4, 0.25}, {5, 0.5}, {6, 0.75}, {7, 1}},
                             {Blue, ChartDashSolid, 1}, {Green, 0, 0}));
    plotter->LayoutAxes(false);
    plotter->UpdateLines(false);
    // Seven points over 280 pixels give 40 pixels per slot, matching the single-line bar case:
    // width 20 and spacing 22.
    ASSERT_EQ(plotter->GetBarWidth(plotter->GetXAxis()), 20);
    ASSERT_EQ(plotter->GetBarSpacing(plotter->GetXAxis()), 22);
    const Image image = Render(*plotter);
    const ChartPoint point = plotter->GetLine(0)->m_pixelPoints[0];  // (1, 0.5)
    const int base = plotter->GetYAxis()->ValueToPixel(0);
    const int middle = (point.y + base) / 2;
    // 10 pixels left of the point, 19 wide plus the stroke: outline on the first and last column.
    EXPECT_EQ(image.At(point.x - 11, middle), Transparent);
    EXPECT_EQ(image.At(point.x - 10, middle), Blue);
    EXPECT_EQ(image.At(point.x - 9, middle), Green);
    EXPECT_EQ(image.At(point.x + 8, middle), Green);
    EXPECT_EQ(image.At(point.x + 9, middle), Blue);
    EXPECT_EQ(image.At(point.x + 10, middle), Transparent);
    EXPECT_EQ(image.At(point.x, point.y - 1), Blue);  // the top edge...
    EXPECT_EQ(image.At(point.x, point.y - 2), Transparent);
    // A point on the base value draws no bar.
    const ChartPoint flat = plotter->GetLine(0)->m_pixelPoints[2];
    ASSERT_EQ(flat.y, base);
    // A point on the base value has zero height, so neither fill nor outline appears above the
    // base.
    EXPECT_EQ(image.At(flat.x, base - 3), Transparent);
}

TEST(cairoChartPlotter, BarsOfSeveralLinesStandSideBySide) {
    auto plotter = NewPlotter();
    plotter->m_lineStyle = ChartStyleVerticalBars;
    plotter->GetXAxis()->SetMaximum(4);
    plotter->GetXAxis()->m_gridPen.colour = 0;
    plotter->GetYAxis()->m_gridPen.colour = 0;
    plotter->AddLine(NewLine({{1, 1}, {3, 1}}, {0, 0, 1}, {Green, 0, 0}));
    plotter->AddLine(NewLine({{1, 1}, {3, 1}}, {0, 0, 1}, {Blue, 0, 0}));
    plotter->LayoutAxes(false);
    plotter->UpdateLines(false);
    const int width = plotter->GetBarWidth(plotter->GetXAxis());
    const int spacing = plotter->GetBarSpacing(plotter->GetXAxis());
    // The bars at one point are centred as a group: the first starts (spacing + width) / 2 left of
    // the point and the next one lies a spacing to its right.
    const int shift = -(spacing + width) / 2;
    const Image image = Render(*plotter);
    const ChartPoint point = plotter->GetLine(0)->m_pixelPoints[0];
    EXPECT_EQ(image.At(point.x + shift + width / 2, 200), Green);
    EXPECT_EQ(image.At(point.x + shift + spacing + width / 2, 200), Blue);
}

TEST(cairoChartPlotter, HorizontalBarsGrowFromTheXAxisBase) {
    auto plotter = NewPlotter();
    plotter->m_lineStyle = ChartStyleHorizontalBars;
    plotter->GetXAxis()->m_gridPen.colour = 0;
    plotter->GetYAxis()->m_gridPen.colour = 0;
    plotter->AddLine(NewLine({{0.5, 0.5}}, {0, 0, 1}, {Green, 0, 0}));
    const Image image = Render(*plotter);
    const int y = plotter->GetYAxis()->ValueToPixel(0.5);
    // The bar grows rightwards to the point's pixel, about 200 for 0.5, so 195 is inside and 210
    // is past its end.
    EXPECT_EQ(image.At(100, y), Green);
    EXPECT_EQ(image.At(195, y), Green);
    EXPECT_EQ(image.At(210, y), Transparent);
}

TEST(cairoChartPlotter, TwoPointCurvesOfEveryStyleAreStraight) {
    for (const int style : {ChartStylePolyline, ChartStyleSmooth, ChartStyleRounded}) {
        auto plotter = NewPlotter();
        plotter->m_lineStyle = style;
        plotter->GetXAxis()->m_gridPen.colour = 0;
        plotter->GetYAxis()->m_gridPen.colour = 0;
        plotter->AddLine(NewLine({{0, 0.25}, {1, 0.25}}, {Red, ChartDashSolid, 1}));
        const Image image = Render(*plotter);
        const int y = plotter->GetYAxis()->ValueToPixel(0.25);
        for (const int x : {80, 200, 320}) {
            // Smoothing styles need more than two points to bend; with two points they must draw
            // the same straight line as a polyline.
            EXPECT_EQ(image.At(x, y), Red) << style << " at " << x;
        }
    }
}

TEST(cairoChartPlotter, CurvesPassThroughEveryPoint) {
    for (const int style : {ChartStylePolyline, ChartStyleSmooth}) {
        auto plotter = NewPlotter();
        plotter->m_lineStyle = style;
        plotter->GetXAxis()->SetMaximum(4);
        plotter->GetXAxis()->m_gridPen.colour = 0;
        plotter->GetYAxis()->m_gridPen.colour = 0;
        plotter->AddLine(
            NewLine({{0, 0.2}, {1, 0.8}, {2, 0.3}, {3, 0.9}, {4, 0.1}}, {Red, ChartDashSolid, 3}));
        const Image image = Render(*plotter);
        // The inner points: the ends lie under the y axis's lines.
        const std::vector<ChartPoint>& points = plotter->GetLine(0)->m_pixelPoints;
        // The first and last points lie on columns 60 and 339, under the black axis lines, so only
        // the inner points are checked.
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            EXPECT_EQ(image.At(points[i].x, points[i].y), Red) << style << " at " << points[i].x;
        }
    }
}

TEST(cairoChartPlotter, UpdateRectanglesPaintTheSameAsTheWholeChart) {
    auto plotter = NewPlotter();
    plotter->m_background = {0xfffff4ff, 0xffffffff, 1};
    plotter->m_title = "Title";
    plotter->GetXAxis()->SetMaximum(4);
    plotter->AddLine(NewLine({{0, 0.2}, {1, 0.8}, {2, 0.3}, {3, 0.9}, {4, 0.1}}, {Red, ChartDashSolid, 2},
                             {0x8dc32180, 0, 0}, "Series"));
    plotter->m_legendOverlapLimit = 10;
    const Image whole = Render(*plotter);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300);
    cairo_t* cr = cairo_create(surface);
    // Tiles of an update region. cairo leaves out the join of a corner that lies on a tile's edge,
    // so the edges keep clear of the points (x 60, 130, 200, 269, 339).
    const int columns[] = {0, 95, 165, 235, 305, 400};
    const int rows[] = {0, 75, 150, 225, 300};
    for (size_t row = 0; row + 1 < std::size(rows); ++row) {
        for (size_t column = 0; column + 1 < std::size(columns); ++column) {
            plotter->Render(cr, {columns[column], rows[row]},
                            {columns[column + 1] - columns[column] - 1, rows[row + 1] - rows[row] - 1});
        }
    }
    cairo_surface_flush(surface);
    std::string tiled;
    // The PNG is written through a callback that appends each chunk to the string passed as
    // closure.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &tiled);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const Image pieces = DecodePNG(tiled);
    ASSERT_EQ(pieces.rgba.size(), whole.rgba.size());
    // Edges of antialiased curves may differ by a few levels.
    int different = 0;
    for (size_t i = 0; i < whole.rgba.size(); ++i) {
        // Channel differences of up to 8 levels are tolerated; anything larger counts as a
        // difference.
        different += std::abs(int(whole.rgba[i]) - int(pieces.rgba[i])) > 8 ? 1 : 0;
    }
    EXPECT_EQ(different, 0);
}

TEST(cairoChartPlotter, RenderingKeepsTheCallersClip) {
    auto plotter = NewPlotter();
    plotter->m_background = {Green, 0, 0};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, 0, 0, 200, 300);
    // The caller's clip covers only the left half of the surface.
    cairo_clip(cr);
    plotter->Render(cr, {0, 0}, {400, 300});
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // After Render the clip must still end at x = 200: rendering may neither widen nor drop the
    // caller's clip.
    EXPECT_EQ(x2, 200);
    EXPECT_EQ(y2, 300);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto pixel = [&](int x, int y) {
        return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    };
    // cairo stores ARGB32 as native 32-bit words with alpha on top, so opaque green reads
    // 0xff00ff00 on any byte order.
    EXPECT_EQ(pixel(10, 10), 0xff00ff00u);  // cairo's native ARGB
    EXPECT_EQ(pixel(250, 10), 0u);          // the neighbour's side stays untouched
    EXPECT_EQ(pixel(399, 299), 0u);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(cairoChartPlotter, PlacesTheTitle) {
    struct Case {
        const char* what;
        int alignment, placement;
        ChartPoint explicitPosition;
        // Checks on the red ink's box.
        std::function<void(const Box&)> check;
    };
    const Case cases[] = {
        {"centred in the top margin",
         ChartPlaceCentre,
         ChartPlaceStart,
         {},
         [](const Box& box) {
             // The ink's centre should lie over the plot's middle, 60 + 139 = 199. The top margin
             // spans 0..40, so the text straddles row 20.
             EXPECT_NEAR((box.left + box.right) / 2.0, 60 + 279 / 2, 2);
             EXPECT_LT(box.top, 20);
             EXPECT_GT(box.bottom, 20);
             EXPECT_LT(box.bottom, 40);
         }},
        {"left in the bottom margin",
         ChartPlaceStart,
         ChartPlaceEnd,
         {},
         [](const Box& box) {
             EXPECT_NEAR(box.left, 60, 1);
             // The bottom margin spans rows 259..300.
             EXPECT_LT(box.top, 280);  // the bottom margin's middle
             EXPECT_GT(box.bottom, 280);
         }},
        {"right in the middle of the plot",
         ChartPlaceEnd,
         ChartPlaceCentre,
         {},
         [](const Box& box) {
             // The right-aligned title's ink ends within a pixel of 338, next to the plot's last
             // column.
             EXPECT_NEAR(box.right, 338, 1);
             EXPECT_LT(box.top, 40 + 219 / 2);
             EXPECT_GT(box.bottom, 40 + 219 / 2);
         }},
        {"explicit baseline start",
         ChartPlaceExplicit,
         ChartPlaceExplicit,
         {100, 200},
         [](const Box& box) {
             EXPECT_NEAR(box.left, 100, 2);
             // The explicit position is the text's baseline start, so the ink ends just above y =
             // 200.
             EXPECT_NEAR(box.bottom, 199, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plotter = NewPlotter();
        plotter->m_title = "Title";
        plotter->m_titleFont.colour = Red;
        plotter->m_titleFont.size = 12;
        plotter->m_titleAlignment = c.alignment;
        plotter->m_titlePlacement = c.placement;
        plotter->m_titlePosition = c.explicitPosition;
        const Box box = FindPixels(Render(*plotter), IsStrongRed);
        ASSERT_FALSE(box.Empty());
        c.check(box);
    }
}

TEST(cairoChartPlotter, NoTitleWhenEmptyOrSwitchedOff) {
    auto plotter = NewPlotter();
    plotter->m_titleFont.colour = Red;
    EXPECT_TRUE(FindPixels(Render(*plotter), IsStrongRed).Empty());
    plotter->m_title = "Title";
    // Red at alpha 0 counts as switched off, so no title ink appears.
    plotter->m_titleFont.colour = 0xff000000;
    EXPECT_TRUE(FindPixels(Render(*plotter), IsStrongRed).Empty());
}

TEST(cairoChartPlotter, LegendBoxHoldsExactlyTheNamedLines) {
    struct Case {
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"Backup"}},
        {{"Backup", "Restore"}},
        {{"", "Backup", ""}},  // unnamed lines get no row and no room
        {{"A rather longer name", "", "Verify", ""}},
        {{"", ""}},  // nothing named: no legend
    };
    const uint32_t colours[] = {Red, Green, Blue, 0xff00ffff};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.names.size() << " lines, first \"" << c.names[0] << "\"");
        auto plotter = NewPlotter();
        plotter->GetXAxis()->m_gridPen.colour = 0;
        plotter->GetYAxis()->m_gridPen.colour = 0;
        for (size_t i = 0; i < c.names.size(); ++i) {
            // Lines without points: their colours show only in the legend.
            plotter->AddLine(NewLine({}, {colours[i], ChartDashSolid, 1}, {}, c.names[i]));
        }
        plotter->LayoutAxes(false);

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
        cairo_t* cr = cairo_create(surface);
        ChartPoint position;
        ChartSize size;
        // The legend rectangle is asked for on a small scratch context. The measurements below use
        // that same context, so they see whatever font state GetLegendRect left there.
        const bool shown = plotter->GetLegendRect(cr, position, size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, "X", &extents);
        // d is the height of "X", rounded to the nearest pixel; the legend's size is expressed in
        // it.
        const int d = static_cast<int>(std::floor(extents.height + 0.5));
        int named = 0;
        double widest = 0;
        for (const std::string& name : c.names) {
            if (!name.empty()) {
                ++named;
                cairo_text_extents(cr, name.c_str(), &extents);
                widest = std::max(widest, extents.width);
            }
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);

        const Image image = Render(*plotter);
        // The frame is found as the box of exact 0x808080ff pixels; the grids are off, so none of
        // those pixels come from them.
        const Box frame = FindPixels(image, [](uint32_t pixel) { return pixel == 0x808080ff; });
        if (named == 0) {
            EXPECT_FALSE(shown);
            EXPECT_TRUE(frame.Empty());
            continue;
        }
        ASSERT_TRUE(shown);
        // The height is d of padding plus 2d per named line, so two named lines give 5d.
        EXPECT_EQ(size.height, d + 2 * d * named);
        // The width is 3.5d for padding and the colour square plus the widest name, truncated to
        // an int.
        EXPECT_EQ(size.width, static_cast<int>(3.5 * d + widest));
        // On an empty plot the legend takes the top-left candidate, 8 pixels inside (60, 40).
        EXPECT_EQ(position, (ChartPoint{68, 48}));
        ASSERT_FALSE(frame.Empty());
        EXPECT_EQ(frame.left, position.x);
        EXPECT_EQ(frame.top, position.y);
        EXPECT_EQ(frame.right, position.x + size.width - 1);
        EXPECT_EQ(frame.bottom, position.y + size.height - 1);
        // The inside of the frame is filled white.
        EXPECT_EQ(image.At(frame.left + 1, frame.bottom - 1), White);
        for (size_t i = 0; i < c.names.size(); ++i) {
            const uint32_t colour = colours[i];
            const Box square = FindPixels(image, [colour](uint32_t pixel) { return pixel == colour; });
            if (c.names[i].empty()) {
                EXPECT_TRUE(square.Empty()) << i;
                continue;
            }
            ASSERT_FALSE(square.Empty()) << i;
            EXPECT_GT(square.left, frame.left);
            EXPECT_LT(square.right, frame.right);
            EXPECT_GT(square.top, frame.top);
            EXPECT_LT(square.bottom, frame.bottom);
            // Each named line's colour appears as a square d pixels wide inside the frame; an
            // unnamed line's colour appears nowhere.
            EXPECT_EQ(square.right - square.left + 1, d);
        }
    }
}

TEST(cairoChartPlotter, DrawingStepsNeedBothAxes) {
    cairoChartPlotter plotter;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(surface);
    // A fresh plotter has no axes until LayoutAxes, so drawing the grid or the axes directly
    // throws.
    EXPECT_THROW(plotter.DrawGrid(cr), FWEInternal);
    EXPECT_THROW(plotter.DrawAxes(cr), FWEInternal);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(cairoChartPlotter, RendersEveryAxisKind) {
    std::vector<std::unique_ptr<ChartAxis>> axes;
    axes.push_back(std::make_unique<ChartLogarithmicAxis>());
    axes.push_back(std::make_unique<ChartBinaryLinearAxis>());
    axes.push_back(std::make_unique<ChartBinaryLogarithmicAxis>());
    axes.push_back(std::make_unique<ChartDateTimeAxis>());
    for (auto& axis : axes) {
        auto plotter = NewPlotter();
        // Every kind gets the same 0..5e6 range on both axes.
        axis->SetMinimum(0);  // a logarithmic axis reads it as 0.1
        axis->SetMaximum(5e6);
        // The clone is taken before the move empties the unique_ptr.
        plotter->SetYAxis(axis->Clone());
        plotter->SetXAxis(std::move(axis));
        plotter->AddLine(NewLine({{0, 0}, {1, 1}, {100, 100}, {5e6, 5e6}}, {Red, ChartDashSolid, 1}));
        const Image image = Render(*plotter);
        EXPECT_EQ(image.width, 400);
        // Column 60 stays the y axis line whatever the axis kind.
        EXPECT_EQ(image.At(60, 150), Black);  // the y axis line
    }
}

TEST(cairoChartPlotter, UnusableStepsStillRenderInBoundedTime) {
    auto plotter = NewPlotter();
    plotter->LayoutAxes(false);
    // The zero step is set after layout and the flag is cleared, so rendering does not lay out
    // again and must draw with the unusable step.
    static_cast<ChartLinearAxis*>(plotter->GetXAxis())->m_step = 0;
    plotter->m_axesChanged = false;
    const Image image = Render(*plotter);
    EXPECT_EQ(image.width, 400);
}

TEST(cairoChartPlotter, WritesPNGFilesWhole) {
    TempTree tree;
    auto plotter = NewPlotter();
    const std::string path = tree.Path("chart.png");
    plotter->WritePNG(path);
    const Image image = DecodePNG(tree.Read("chart.png"));
    EXPECT_EQ(image.width, 400);
    EXPECT_EQ(image.height, 300);
    // Only the PNG is left in the directory; no temporary file survives.
    EXPECT_EQ(tree.List(""), "chart.png");

    // An empty name writes a.png into the current directory.
    {
        ScopedCurrentDirectory here(tree.Root());
        // The empty name resolves against the current directory, which is set to the tree's root
        // for this scope.
        plotter->WritePNG("");
    }
    EXPECT_EQ(DecodePNG(tree.Read("a.png")).width, 400);
}

TEST(cairoChartPlotter, AFailedWriteRaisesAndLeavesNoPartialFile) {
    TempTree tree;
    auto plotter = NewPlotter();
    // A write into a missing directory throws and creates nothing.
    EXPECT_THROW(plotter->WritePNG(tree.Path("missing/chart.png")), FWException);
    EXPECT_EQ(tree.List(""), "");

    // A directory in the way: the old entry stays, no temporary file is left.
    tree.MakeDirectory("taken.png");
    EXPECT_THROW(plotter->WritePNG(tree.Path("taken.png")), FWException);
    // The directory in the way stays, and nothing else appears.
    EXPECT_EQ(tree.List(""), "taken.png");

    // An image cairo cannot make or encode is an error, not an empty file.
    plotter->SetSize(-5, 10);
    // A negative width leaves cairo unable to create or encode the image, so RenderPNG throws
    // FWEOperationFailed instead of returning empty bytes.
    EXPECT_THROW(plotter->RenderPNG(), FWEOperationFailed);
    EXPECT_THROW(plotter->WritePNG(tree.Path("bad.png")), FWEOperationFailed);
    // WritePNG fails the same way without leaving a file behind.
    EXPECT_FALSE(tree.Exists("bad.png"));
}

}  // namespace
