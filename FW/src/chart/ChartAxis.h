// Chart axes: map values to pixels along one direction of a chart, choose a readable distance of
// major ticks for the pixels they get (about one per tick spacing), widen their range to whole
// ticks when asked, place minor ticks and write tick labels.
//
// Settings are public fields; after changing one the owner makes the plotter lay the axes out
// again. The layout fields (pixel start and end, major tick pixels, shown range, mapping, step,
// minor tick count) hold from one Layout to the next change.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ChartColour.h"

class FWStringConverter;

// Pixels are clamped to +-ChartPixelLimit, so a value far outside the range (or no number at all)
// still maps to a pixel well off any window.
constexpr int ChartPixelLimit = 1 << 22;
// Most major ticks one walk over an axis visits, so a range too small for its step, or calendar
// arithmetic that fails, cannot keep a drawing loop going.
constexpr unsigned ChartMaxTickCount = 10000;

struct ChartTick {
    unsigned index = 0;
    double value = 0;
    int pixel = 0;
};

class ChartAxis {
public:
    ChartAxis() = default;
    virtual ~ChartAxis() = default;

    virtual std::unique_ptr<ChartAxis> Clone() const = 0;
    virtual int ValueToPixel(double value) const = 0;
    // The tick label as UTF-8.
    virtual void FormatLabel(std::string& text, double value) const = 0;
    // Pixel offset of minor tick index from its major tick; 0 from the minor tick count on.
    virtual int MinorTickOffset(unsigned index) const = 0;
    // Value of the major tick with that index, counted from the first at or before pixel 0.
    virtual double TickValue(unsigned index) const = 0;
    virtual double PixelToValue(int pixel) const = 0;
    virtual double ValuePerPixel() const = 0;
    virtual double TickStep() const = 0;
    // Lays the axis out over the pixels; pixel start and end hold the result.
    virtual void Layout(int pixelFrom, int pixelTo) = 0;
    virtual void SetTickSpacing(int pixels) { m_tickSpacing = pixels; }
    virtual void SetMaximum(double value) { m_maximum = value; }
    virtual void SetMinimum(double value) { m_minimum = value; }
    virtual void SetSnapToTicks(bool snap) { m_snapToTicks = snap; }
    // Thins the minor ticks until they stand more than 8 pixels apart.
    virtual void AdjustMinorTicks();
    virtual void SetMapping(double shownMinimum, double shownMaximum, int pixelFrom, int pixelTo) = 0;
    virtual void RoundTickStep() = 0;

    // Vertical XOR reversed: true when values grow towards smaller pixels.
    bool IsFlipped() const { return m_vertical != m_reversed; }
    // The major ticks from index 0 to the last one at or before the pixel limit. The walk ends
    // early where ticks stop advancing, and after ChartMaxTickCount ticks at the latest.
    std::vector<ChartTick> GetMajorTicks(int pixelLimit) const;
    // The converter of the labels: the one set, else the user's locale.
    const FWStringConverter& GetConverter() const;

    double m_baseValue = 0;       // bars start here; curve areas are filled down to it
    int m_pixelEnd = 0;           // right or bottom end
    int m_pixelStart = 0;         // left or top end
    bool m_primaryLine = true;    // below the plot, or left of it
    int m_lineOffset = 0;         // distance of the other axis's lines from the plot edges
    bool m_secondaryLine = true;  // above the plot, or right of it
    bool m_reversed = false;
    ChartPen m_gridPen{0x808080ff, ChartDashDots, 1};
    int m_tickSpacing = 40;  // wished pixels between major ticks
    double m_maximum = 1.0;
    double m_minimum = 0;
    bool m_vertical = false;
    bool m_primaryLabels = true;
    int m_labelOffset = 8;  // distance of the other axis's labels from the plot edges
    bool m_secondaryLabels = true;
    ChartPen m_axisPen{0x000000ff, ChartDashSolid, 1};
    bool m_snapToTicks = true;
    unsigned int m_minorTickCount = 10;  // minor intervals per major step
    int m_minorTickLength = 2;
    bool m_ticksInside = false;
    int m_majorTickLength = 4;
    bool m_ticksOutside = true;
    unsigned int m_majorTickPixels = 40;
    double m_shownMaximum = 0;
    double m_shownMinimum = 0;
    // Labels are written with this converter; null: FWStringConverter::Local(). Not owned.
    const FWStringConverter* m_converter = nullptr;

protected:
    ChartAxis(const ChartAxis&) = default;
    ChartAxis& operator=(const ChartAxis&) = default;

    // Pixels to lay out over (at least one) and the major tick pixels offered to the step.
    int PrepareLength(int pixelFrom, int& pixelTo);
    // The pixel ends of the shown range, then the minor ticks.
    void FinishLayout(int pixelFrom, int pixelTo);
};

class ChartLinearAxis : public ChartAxis {
public:
    ChartLinearAxis() = default;

    std::unique_ptr<ChartAxis> Clone() const override;
    int ValueToPixel(double value) const override;
    void FormatLabel(std::string& text, double value) const override;
    int MinorTickOffset(unsigned index) const override;
    double TickValue(unsigned index) const override;
    double PixelToValue(int pixel) const override;
    double ValuePerPixel() const override;
    double TickStep() const override;
    void Layout(int pixelFrom, int pixelTo) override;
    void SetMapping(double shownMinimum, double shownMaximum, int pixelFrom, int pixelTo) override;
    void RoundTickStep() override;

    double m_origin = 0;     // value at pixel 0
    double m_scale = 1.0;    // pixels per value unit; negative when values grow upwards
    double m_firstTick = 0;  // the first major tick at or before pixel 0
    double m_step = 1.0;     // value distance of two major ticks

protected:
    ChartLinearAxis(const ChartLinearAxis&) = default;
};

class ChartLogarithmicAxis : public ChartAxis {
public:
    ChartLogarithmicAxis();

    std::unique_ptr<ChartAxis> Clone() const override;
    int ValueToPixel(double value) const override;
    void FormatLabel(std::string& text, double value) const override;
    int MinorTickOffset(unsigned index) const override;
    double TickValue(unsigned index) const override;
    double PixelToValue(int pixel) const override;
    double ValuePerPixel() const override;
    double TickStep() const override;
    void Layout(int pixelFrom, int pixelTo) override;
    void SetMapping(double shownMinimum, double shownMaximum, int pixelFrom, int pixelTo) override;
    void RoundTickStep() override;

    // The value's logarithm to the axis's base; minus infinity for values at or below 0.
    double Log(double value) const;
    double Power(double exponent) const;

    double m_logBase;        // natural logarithm of the base
    double m_origin = 0;     // base-logarithm at pixel 0
    double m_scale = 1.0;    // pixels per base-logarithm unit
    double m_firstTick = 0;  // in base-logarithm units
    double m_step = 1.0;     // in base-logarithm units

protected:
    ChartLogarithmicAxis(const ChartLogarithmicAxis&) = default;
};

// Byte sizes: labels in K, M, G and T of 1024.
class ChartBinaryLinearAxis : public ChartLinearAxis {
public:
    ChartBinaryLinearAxis() = default;

    std::unique_ptr<ChartAxis> Clone() const override;
    void FormatLabel(std::string& text, double value) const override;
    void RoundTickStep() override;

    double m_unit = 1.0;  // 1, 1024, 2^20, 2^30 or 2^40, as the labels show it

protected:
    ChartBinaryLinearAxis(const ChartBinaryLinearAxis&) = default;
};

class ChartBinaryLogarithmicAxis : public ChartLogarithmicAxis {
public:
    ChartBinaryLogarithmicAxis();

    std::unique_ptr<ChartAxis> Clone() const override;
    void FormatLabel(std::string& text, double value) const override;
    // Minor ticks divide the major distance evenly.
    int MinorTickOffset(unsigned index) const override;

protected:
    ChartBinaryLogarithmicAxis(const ChartBinaryLogarithmicAxis&) = default;
};

// Values are seconds since 1970 UTC; ticks fall on calendar boundaries of the system's time zone
// (month starts, Sundays, local midnights, whole hours), while the pixel mapping stays linear.
class ChartDateTimeAxis : public ChartLinearAxis {
public:
    ChartDateTimeAxis() = default;

    std::unique_ptr<ChartAxis> Clone() const override;
    void FormatLabel(std::string& text, double value) const override;
    double TickValue(unsigned index) const override;
    double TickStep() const override;
    void Layout(int pixelFrom, int pixelTo) override;

    std::string m_labelFormat;   // strftime form of the labels
    int m_stepUnit = 6;          // an FWTimeUnit; m_step counts these
    double m_unitSeconds = 1.0;  // nominal seconds of one step unit

protected:
    ChartDateTimeAxis(const ChartDateTimeAxis&) = default;

private:
    // Step unit, step, minor tick count and label format for a raw step in seconds.
    void ChooseStep(double rawSeconds);
};
