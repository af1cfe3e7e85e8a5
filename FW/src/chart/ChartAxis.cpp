/*
 * Lays out and labels five kinds of chart axis: linear, logarithmic, linear and logarithmic in
 * 1024-based units, and date-time. Each Layout clamps the value range and takes its pixel count
 * and offered tick spacing from PrepareLength. It derives a raw step as spacing × range ÷ pixels
 * and rounds it with the kind's RoundTickStep, or ChooseStep for dates. It then widens the shown
 * range to whole steps when snapping and recomputes the major tick pixels from the rounded step.
 * FinishLayout then sets scale, origin and first tick through SetMapping, fixes the pixel ends and
 * thins the minor ticks, and GetMajorTicks, TickValue and ValueToPixel read that state afterwards.
 */
#include "ChartAxis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWTime.h"

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
// Natural logarithms of the bases of decades and of binary steps.
constexpr double Ln10 = 2.30258509299404568402;
constexpr double Ln2 = 0.69314718055994530942;
// Minor ticks stand more than this many pixels apart.
constexpr unsigned MinorTickMinPixels = 8;
// AdjustMinorTicks tries dividing the minor count by each of 1 to this many.
constexpr unsigned MinorTickMaxDivisor = 12;
// A logarithmic axis reads ends at or below 0 as this value.
constexpr double LogarithmicFloor = 0.1;
// Candidates of the logarithmic step grow by these factors in turn: 2, 5, 10, 20, 50, 100, ...
constexpr double LogarithmicFactors[] = {2.5, 2.0, 2.0};
// Minor counts matching the candidates in the same turn: a step of 2 or 20 gets 2, 5 or 50 gets 5,
// and 10 or 100 gets 10.
constexpr unsigned LogarithmicMinorCounts[] = {2, 5, 10};
// Bounds the candidate loop of ChartLogarithmicAxis::RoundTickStep.
constexpr int LogarithmicStepLimit = 1000;

constexpr double Kilo = 1024.0;
constexpr double Mega = Kilo * Kilo;
constexpr double Giga = Mega * Kilo;
constexpr double Tera = Giga * Kilo;
// Minor intervals per major step on a 1024-based linear axis.
constexpr unsigned BinaryMinorCount = 8;
// Candidate steps on that axis run from one unit up to this many units, doubling each time.
constexpr double BinaryLargestFactor = 1024.0;
// A step of 512 units and more is labelled in the next unit (512K as 0.5M).
constexpr double BinaryNextUnitFactor = 512.0;
// Linear byte labels are rounded to a quarter of the step before division by the unit.
constexpr int BinaryLabelQuarters = 4;
// Linear labels are rounded to a hundredth of the step, which hides floating-point noise in tick
// values.
constexpr int LinearLabelHundredths = 100;
// Logarithmic labels are rounded to a tenth of the power that starts the value's step.
constexpr double LogarithmicLabelTenths = 10.0;

constexpr double SecondsPerYear = 31557600.0;  // 365.25 days
constexpr double SecondsPerMonth = 2629800.0;  // 30.4375 days
constexpr double SecondsPerWeek = 604800.0;
constexpr double SecondsPerHour = 3600.0;
constexpr double SecondsPerMinute = 60.0;
// A whole day, compared with the step in seconds and used to test whether a tick falls on a day
// boundary.
constexpr uint32_t SecondsPerDay = 86400;

// floor(x + 0.5) as a pixel, clamped; no number at all lands beyond the far end.
int ToPixel(double pixel) {
    if (std::isnan(pixel)) {
        return ChartPixelLimit;
    }
    // Rounds halves upward, so 12.5 gives 13 and -12.5 gives -12. The clamp comes before the cast
    // because converting an out-of-range double to int is undefined behaviour.
    const double rounded = std::floor(pixel + 0.5);
    return static_cast<int>(
        std::clamp(rounded, -static_cast<double>(ChartPixelLimit), static_cast<double>(ChartPixelLimit)));
}

// A pixel distance between ticks: rounded, with negative or NaN values giving 0 and large ones
// capped at ChartPixelLimit.
unsigned ToTickPixels(double pixels) {
    const double rounded = std::floor(pixels + 0.5);
    if (!(rounded >= 0)) {
        return 0;
    }
    return static_cast<unsigned>(std::min(rounded, static_cast<double>(ChartPixelLimit)));
}

// Whole seconds of a date-time value, -1 (which formats as invalid) outside the supported times.
FWTime ToTime(double value) {
    // The negated test also turns NaN into -1. Values inside the range lose their fraction, so
    // 59.9 gives 59.
    if (!(value >= 0 && value <= static_cast<double>(FWTimeMax))) {
        return -1;
    }
    return static_cast<FWTime>(value);
}

// An empty, inverted or unusable range becomes one unit wide; one that floating point cannot
// widen by a unit gets the next representable maximum.
void WidenRange(double& minimum, double& maximum) {
    // A NaN or infinite minimum becomes 0. With 5 to 5, the maximum becomes 6. With 1e17 to 1e17,
    // adding 1 changes nothing because doubles there are 16 apart, so nextafter supplies the next
    // larger double.
    if (!std::isfinite(minimum)) {
        minimum = 0;
    }
    if (!std::isfinite(maximum) || maximum <= minimum) {
        maximum = minimum + 1;
    }
    if (maximum <= minimum) {
        maximum = std::nextafter(minimum, Infinity);
    }
}

// Linear tick values that are rounding noise around zero read as zero.
double SnapToZero(double value, double step) {
    // For example, stepping by 0.1 from a first tick near -0.3 can give about 5.6e-17 instead of
    // 0. That is under half a step, so it reads as 0 and the label shows 0.
    return std::fabs(value) < std::fabs(step) / 2 ? 0 : value;
}

// A count of calendar units for FWTimeAdd: NaN gives 0, and other values are clamped into the
// int32_t range before the cast.
int32_t ToUnitCount(double units) {
    if (std::isnan(units)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(units, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// The step as a whole count of periods, at least 1, so 0.4 gives 1 and 2.5 gives 3.
uint32_t ToPeriodCount(double step) {
    const double rounded = std::floor(step + 0.5);
    if (!(rounded >= 1)) {
        return 1;
    }
    return static_cast<uint32_t>(std::min(rounded, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

}  // namespace

void ChartAxis::AdjustMinorTicks() {
    // A zero count would make the division below divide by zero.
    if (m_minorTickCount == 0) {
        m_minorTickCount = 1;
    }
    // Takes the smallest divisor of the count that leaves intervals wider than 8 pixels. With 10
    // minors over 40 pixels, i = 2 gives 40 / 5 = 8, which is not enough, and i = 5 gives 40 / 2 =
    // 20, leaving 2 minors. If even one interval per major step is not wider, the count stays.
    for (unsigned i = 1; i <= MinorTickMaxDivisor; ++i) {
        if (m_minorTickCount % i == 0 && m_majorTickPixels / (m_minorTickCount / i) > MinorTickMinPixels) {
            m_minorTickCount /= i;
            return;
        }
    }
}

std::vector<ChartTick> ChartAxis::GetMajorTicks(int pixelLimit) const {
    std::vector<ChartTick> ticks;
    for (unsigned i = 0; i < ChartMaxTickCount; ++i) {
        const double value = TickValue(i);
        const int pixel = ValueToPixel(value);
        // Tick index 0 lies at or before pixel 0, and pixels grow with the index on both flipped
        // and unflipped axes, so the first tick past the limit ends the walk.
        if (pixel > pixelLimit) {
            break;
        }
        // Ticks that stop moving on (a step below the values' precision, calendar arithmetic
        // that failed) end the walk: the rest would only repeat them.
        if (!ticks.empty() && (value == ticks.back().value || pixel < ticks.back().pixel)) {
            break;
        }
        ticks.push_back({i, value, pixel});
    }
    return ticks;
}

const FWStringConverter& ChartAxis::GetConverter() const {
    return m_converter != nullptr ? *m_converter : FWStringConverter::Local();
}

int ChartAxis::PrepareLength(int pixelFrom, int& pixelTo) {
    if (pixelTo <= pixelFrom) {
        pixelTo = pixelFrom + 1;
    }
    const int length = pixelTo - pixelFrom;
    const int spacing = std::max(m_tickSpacing, 1);
    // Snapping with fewer pixels than the spacing offers the whole length to one step. For
    // example, 30 pixels with a spacing of 40 offers 30.
    m_majorTickPixels = static_cast<unsigned>(m_snapToTicks && length < spacing ? length : spacing);
    return length;
}

void ChartAxis::FinishLayout(int pixelFrom, int pixelTo) {
    // SetMapping reads m_step for the first tick, so Layout must round the step before calling
    // this.
    SetMapping(m_shownMinimum, m_shownMaximum, pixelFrom, pixelTo);
    const bool flipped = IsFlipped();
    // On a flipped axis the right or bottom end shows the minimum.
    m_pixelEnd = ValueToPixel(flipped ? m_shownMinimum : m_shownMaximum);
    m_pixelStart = ValueToPixel(flipped ? m_shownMaximum : m_shownMinimum);
    // Runs last because it needs the major tick pixels that Layout recomputed from the rounded
    // step.
    AdjustMinorTicks();
}

// Linear

std::unique_ptr<ChartAxis> ChartLinearAxis::Clone() const {
    return std::unique_ptr<ChartAxis>(new ChartLinearAxis(*this));
}

int ChartLinearAxis::ValueToPixel(double value) const {
    return ToPixel((value - m_origin) * m_scale);
}

void ChartLinearAxis::FormatLabel(std::string& text, double value) const {
    const double quantum = m_step / LinearLabelHundredths;
    // With a step of 0.5 the quantum is 0.005, so 0.30000000000000004 is written as 0.3.
    text = GetConverter().FromDouble(std::floor(value / quantum + 0.5) * quantum);
}

int ChartLinearAxis::MinorTickOffset(unsigned index) const {
    if (index >= m_minorTickCount) {
        return 0;
    }
    // Integer division: 3 of 5 minors over 40 major pixels gives 120 / 5 = 24.
    return static_cast<int>(index * m_majorTickPixels / m_minorTickCount);
}

double ChartLinearAxis::TickValue(unsigned index) const {
    const double offset = m_step * index;
    // A flipped axis counts down from the first tick, because its first tick is the largest value
    // at pixel 0.
    return SnapToZero(IsFlipped() ? m_firstTick - offset : m_firstTick + offset, m_step);
}

double ChartLinearAxis::PixelToValue(int pixel) const {
    return pixel / m_scale + m_origin;
}

double ChartLinearAxis::ValuePerPixel() const {
    return 1 / m_scale;
}

double ChartLinearAxis::TickStep() const {
    return m_step;
}

void ChartLinearAxis::Layout(int pixelFrom, int pixelTo) {
    WidenRange(m_minimum, m_maximum);
    const int length = PrepareLength(pixelFrom, pixelTo);
    // For 0 to 100 over 400 pixels with a spacing of 40, the raw step is 40 × 100 / 400 = 10.
    m_step = m_majorTickPixels * (m_maximum - m_minimum) / length;
    RoundTickStep();
    // A range too large or too small for the arithmetic can leave a zero, infinite or NaN step;
    // for example, a raw step of 0 gives a power of 0. One step then spans the whole range.
    if (!(m_step > 0 && std::isfinite(m_step))) {
        m_step = m_maximum - m_minimum;
    }
    if (m_snapToTicks) {
        // For 3 to 97 with a step of 10, the shown range becomes 0 to 100.
        m_shownMinimum = std::floor(m_minimum / m_step) * m_step;
        m_shownMaximum = std::ceil(m_maximum / m_step) * m_step;
    } else {
        m_shownMinimum = m_minimum;
        m_shownMaximum = m_maximum;
    }
    // The rounded step's share of the pixels: a step of 20 over 0 to 100 on 400 pixels gives 80.
    m_majorTickPixels = ToTickPixels(m_step / (m_shownMaximum - m_shownMinimum) * length);
    FinishLayout(pixelFrom, pixelTo);
}

void ChartLinearAxis::SetMapping(double shownMinimum, double shownMaximum, int pixelFrom, int pixelTo) {
    const double span = shownMaximum != shownMinimum ? shownMaximum - shownMinimum : 1.0;
    const double pixels = pixelTo - pixelFrom;
    if (IsFlipped()) {
        m_scale = -pixels / span;
        m_origin = shownMaximum - pixelFrom / m_scale;
        m_firstTick = std::ceil(m_origin / m_step) * m_step;
    } else {
        m_scale = pixels / span;
        // For 0 to 100 over pixels 50 to 450, the scale is 4 and the origin is 0 - 50 / 4 = -12.5.
        // The first tick is floor(-1.25) × 10 = -20, which lies at pixel -30. The flipped branch
        // mirrors this: the origin is 112.5 and the first tick is 120, also at pixel -30.
        m_origin = shownMinimum - pixelFrom / m_scale;
        m_firstTick = std::floor(m_origin / m_step) * m_step;
    }
}

void ChartLinearAxis::RoundTickStep() {
    // Rounds up to 2, 5 or 10 times a power of ten, so ticks are never closer than the wished
    // spacing. A raw step of 13 has a power of 100 and becomes 20 with 2 minors; 0.03 becomes 0.05
    // with 5 minors; 10 stays 10 with 10 minors.
    const double power = std::pow(10.0, std::ceil(std::log10(m_step)));
    if (m_step < power / 5) {
        m_step = power / 5;
        m_minorTickCount = 2;
    } else if (m_step < power / 2) {
        m_step = power / 2;
        m_minorTickCount = 5;
    } else {
        m_step = power;
        m_minorTickCount = 10;
    }
}

// Logarithmic

ChartLogarithmicAxis::ChartLogarithmicAxis() : m_logBase(Ln10) {}

std::unique_ptr<ChartAxis> ChartLogarithmicAxis::Clone() const {
    return std::unique_ptr<ChartAxis>(new ChartLogarithmicAxis(*this));
}

// Decades and powers of two go through their own functions, which are exact on whole powers
// (log10 of 1000 is 3, not 2.9999999999999996, so 1000 snaps to its own decade).
double ChartLogarithmicAxis::Log(double value) const {
    // NaN and values at or below 0 give minus infinity.
    if (!(value > 0)) {
        return -Infinity;
    }
    // Exact comparison works because m_logBase is only ever assigned these same constants or
    // compared with them.
    if (m_logBase == Ln10) {
        return std::log10(value);
    }
    if (m_logBase == Ln2) {
        return std::log2(value);
    }
    return std::log(value) / m_logBase;
}

// The inverse of Log: the base raised to the exponent.
double ChartLogarithmicAxis::Power(double exponent) const {
    if (m_logBase == Ln10) {
        return std::pow(10.0, exponent);
    }
    if (m_logBase == Ln2) {
        return std::exp2(exponent);
    }
    return std::exp(exponent * m_logBase);
}

int ChartLogarithmicAxis::ValueToPixel(double value) const {
    if (!(value > 0)) {
        // Minus infinity in logarithms: beyond the low end, without computing with an infinity.
        return m_scale > 0 ? -ChartPixelLimit : ChartPixelLimit;
    }
    return ToPixel((Log(value) - m_origin) * m_scale);
}

void ChartLogarithmicAxis::FormatLabel(std::string& text, double value) const {
    if (!(value > 0)) {
        text = GetConverter().FromDouble(value);
        return;
    }
    // The start of the step holding the value, in base-logarithm units. In base 10 with a step of
    // 1, 300 falls in step 2, the quantum is 100 / 10 = 10, and the label reads 300.
    const double decade = std::floor(Log(value) / m_step) * m_step;
    const double quantum = Power(decade) / LogarithmicLabelTenths;
    text = GetConverter().FromDouble(std::floor(value / quantum + 0.5) * quantum);
}

int ChartLogarithmicAxis::MinorTickOffset(unsigned index) const {
    const unsigned count = m_minorTickCount;
    if (index >= count) {
        return 0;
    }
    // On an axis with positive scale, the minor index sits at log10(index × 10 / count) of the
    // major distance. With 10 minors over 100 pixels, index 2 sits at 30. With a negative scale
    // the positions are mirrored from the other major tick: index 2 sits at 1 − log10(8), about
    // 0.097 of the distance.
    const double x =
        m_scale > 0 ? std::log10(index * 10.0 / count) : 1 - std::log10((count - index) * 10.0 / count);
    if (x == 1) {
        return 0;
    }
    return static_cast<int>(std::floor(x * m_majorTickPixels + 0.5));
}

double ChartLogarithmicAxis::TickValue(unsigned index) const {
    const double offset = m_step * index;
    // Steps are taken in logarithm units and then raised back: a first tick of 0 and a step of 1
    // give 1, 10, 100 in base 10.
    return Power(IsFlipped() ? m_firstTick - offset : m_firstTick + offset);
}

double ChartLogarithmicAxis::PixelToValue(int pixel) const {
    return Power(pixel / m_scale + m_origin);
}

double ChartLogarithmicAxis::ValuePerPixel() const {
    return 1 / m_scale;
}

double ChartLogarithmicAxis::TickStep() const {
    return m_step;
}

void ChartLogarithmicAxis::Layout(int pixelFrom, int pixelTo) {
    // The ends are moved to 0.1 before widening, because their logarithms would be minus infinity.
    if (!(m_minimum > 0)) {
        m_minimum = LogarithmicFloor;
    }
    if (!(m_maximum > 0)) {
        m_maximum = LogarithmicFloor;
    }
    WidenRange(m_minimum, m_maximum);
    const int length = PrepareLength(pixelFrom, pixelTo);
    const double low = Log(m_minimum);
    const double high = Log(m_maximum);
    // For 1 to 1000 over 300 pixels with a spacing of 40, the raw step is 40 × 3 / 300 = 0.4
    // decades, which rounds to 1. The major tick pixels then become 1 / 3 × 300 = 100.
    m_step = m_majorTickPixels * (high - low) / length;
    RoundTickStep();
    double shownLow = low;
    double shownHigh = high;
    if (m_snapToTicks) {
        shownLow = std::floor(low / m_step) * m_step;
        shownHigh = std::ceil(high / m_step) * m_step;
    }
    if (!(shownHigh > shownLow)) {
        // Ends too close for the logarithms to tell them apart.
        shownHigh = std::nextafter(shownLow, Infinity);
    }
    m_shownMinimum = Power(shownLow);
    m_shownMaximum = Power(shownHigh);
    m_majorTickPixels = ToTickPixels(m_step / (shownHigh - shownLow) * length);
    FinishLayout(pixelFrom, pixelTo);
}

void ChartLogarithmicAxis::SetMapping(double shownMinimum, double shownMaximum, int pixelFrom, int pixelTo) {
    const double low = Log(shownMinimum);
    const double high = Log(shownMaximum);
    // Equal or unusable logarithms of the ends map as a span of one base unit, so the scale stays
    // finite.
    const double span = std::isfinite(high - low) && high != low ? high - low : 1.0;
    const double pixels = pixelTo - pixelFrom;
    if (IsFlipped()) {
        m_scale = -pixels / span;
        m_origin = high - pixelFrom / m_scale;
        m_firstTick = std::ceil(m_origin / m_step) * m_step;
    } else {
        m_scale = pixels / span;
        m_origin = low - pixelFrom / m_scale;
        m_firstTick = std::floor(m_origin / m_step) * m_step;
    }
}

void ChartLogarithmicAxis::RoundTickStep() {
    // Less than one base unit per tick becomes exactly one unit (a decade, or a doubling on a
    // binary axis) with 10 minors. NaN also takes this branch.
    if (!(m_step > 1)) {
        m_step = 1;
        m_minorTickCount = 10;
        return;
    }
    double candidate = 2;
    // Candidates run 2, 5, 10, 20, 50, 100, and so on, and the first at or above the raw step
    // wins: 3.2 gives 5 with 5 minors.
    for (int i = 0; i < LogarithmicStepLimit; ++i) {
        if (candidate >= m_step) {
            m_step = candidate;
            m_minorTickCount = LogarithmicMinorCounts[i % 3];
            return;
        }
        candidate *= LogarithmicFactors[i % 3];
    }
}

// Binary linear

std::unique_ptr<ChartAxis> ChartBinaryLinearAxis::Clone() const {
    return std::unique_ptr<ChartAxis>(new ChartBinaryLinearAxis(*this));
}

void ChartBinaryLinearAxis::FormatLabel(std::string& text, double value) const {
    const double quantum = m_step / BinaryLabelQuarters;
    // The value is rounded to the quarter step, then expressed in the unit chosen by
    // RoundTickStep.
    const double shown = std::floor(value / quantum + 0.5) * quantum / m_unit;
    // The unit holds only the exact constants assigned in RoundTickStep, so equality selects the
    // suffix.
    if (m_unit == Tera) {
        text = FWFormat("%gT", shown);
    } else if (m_unit == Giga) {
        text = FWFormat("%gG", shown);
    } else if (m_unit == Mega) {
        text = FWFormat("%gM", shown);
    } else if (m_unit == Kilo) {
        text = FWFormat("%gK", shown);
    } else {
        text = FWFormat("%g", shown);
    }
}

void ChartBinaryLinearAxis::RoundTickStep() {
    if (m_step >= Tera) {
        m_unit = Tera;
    } else if (m_step >= Giga) {
        m_unit = Giga;
    } else if (m_step >= Mega) {
        m_unit = Mega;
    } else if (m_step >= Kilo) {
        m_unit = Kilo;
    } else {
        m_unit = 1;
    }
    // A raw step of 300000 has the unit K; the first doubling of 1024 at or above it is 524288,
    // which is 512K. Above 1024 T no candidate fits, and the raw step stays as it is.
    for (double candidate = m_unit; candidate <= BinaryLargestFactor * m_unit; candidate *= 2) {
        if (candidate >= m_step) {
            m_step = candidate;
            break;
        }
    }
    m_minorTickCount = BinaryMinorCount;
    // T is the largest unit the labels know.
    if (m_step >= BinaryNextUnitFactor * m_unit && m_unit < Tera) {
        m_unit *= Kilo;
    }
}

// Binary logarithmic

ChartBinaryLogarithmicAxis::ChartBinaryLogarithmicAxis() {
    m_logBase = Ln2;
}

std::unique_ptr<ChartAxis> ChartBinaryLogarithmicAxis::Clone() const {
    return std::unique_ptr<ChartAxis>(new ChartBinaryLogarithmicAxis(*this));
}

void ChartBinaryLogarithmicAxis::FormatLabel(std::string& text, double value) const {
    // Rounds to about a 1024th of the value, but never below 1. The suffix follows the rounded
    // value itself, so 2^20 shows as 1 with M.
    const double quantum = std::max(value / Kilo, 1.0);
    const double rounded = std::floor(value / quantum + 0.5) * quantum;
    if (rounded >= Tera) {
        text = FWFormat("%gT", rounded / Tera);
    } else if (rounded >= Giga) {
        text = FWFormat("%gG", rounded / Giga);
    } else if (rounded >= Mega) {
        text = FWFormat("%gM", rounded / Mega);
    } else if (rounded >= Kilo) {
        text = FWFormat("%gK", rounded / Kilo);
    } else {
        text = FWFormat("%g", rounded);
    }
}

int ChartBinaryLogarithmicAxis::MinorTickOffset(unsigned index) const {
    if (index >= m_minorTickCount) {
        return 0;
    }
    // Even spacing, as on a linear axis: 4 of 8 minors over 64 pixels gives 32.
    return static_cast<int>(index * m_majorTickPixels / m_minorTickCount);
}

// Date-time

std::unique_ptr<ChartAxis> ChartDateTimeAxis::Clone() const {
    return std::unique_ptr<ChartAxis>(new ChartDateTimeAxis(*this));
}

void ChartDateTimeAxis::FormatLabel(std::string& text, double value) const {
    const FWStringConverter& converter = GetConverter();
    const FWTime time = ToTime(value);
    std::string format = m_labelFormat;
    // With steps of a day or less, a tick that FWTimeFloorSeconds leaves unchanged at whole days
    // shows weekday and day. The order of day and month follows the converter's date order.
    if (m_unitSeconds * m_step <= SecondsPerDay && time >= 0 &&
        FWTimeFloorSeconds(time, SecondsPerDay, false) == time) {
        format = converter.GetDateOrder() == "dmy" ? "%a %d %b" : "%a %b %d";
    }
    text = converter.FormatDateTime(time, format, false);
}

double ChartDateTimeAxis::TickValue(unsigned index) const {
    // The origin is the value at pixel 0, rounded to whole seconds; out-of-range values become -1
    // through ToTime.
    const FWTime start = ToTime(std::floor(m_origin + 0.5));
    const FWTimeUnit unit = static_cast<FWTimeUnit>(m_stepUnit);
    const uint32_t periods = ToPeriodCount(m_step);
    // m_step counts calendar units, so tick 3 of a 6-hour step lies 18 hours on from the first.
    const int32_t units = ToUnitCount(index * m_step);
    // Outside the supported times the calendar has no boundaries: every tick reads as invalid.
    if (IsFlipped()) {
        const FWTime first = start < 0 ? -1 : FWTimeCeil(start, unit, periods, false);
        return static_cast<double>(first < 0 ? -1 : FWTimeAdd(first, unit, -units, false));
    }
    const FWTime first = start < 0 ? -1 : FWTimeFloor(start, unit, periods, false);
    return static_cast<double>(first < 0 ? -1 : FWTimeAdd(first, unit, units, false));
}

double ChartDateTimeAxis::TickStep() const {
    return m_unitSeconds * m_step;
}

void ChartDateTimeAxis::Layout(int pixelFrom, int pixelTo) {
    const double last = static_cast<double>(FWTimeMax);
    // The range is forced into 0 to FWTimeMax and kept at least one second wide. For example, -5
    // to -3 becomes 0 to 1, and a minimum at FWTimeMax gets FWTimeMax − 1.
    if (!(m_minimum >= 0)) {
        m_minimum = 0;
    }
    if (!(m_maximum > m_minimum)) {
        m_maximum = m_minimum + 1;
    }
    if (!(m_maximum <= last)) {
        m_maximum = last;
    }
    if (!(m_maximum > m_minimum)) {
        m_minimum = m_maximum - 1;
    }
    const int length = PrepareLength(pixelFrom, pixelTo);
    // One week over 700 pixels with a spacing of 40 gives 34560 seconds. ChooseStep turns that
    // into 9.6 hours, and so a 12-hour step with 12 minors.
    ChooseStep(m_majorTickPixels * (m_maximum - m_minimum) / length);

    m_shownMinimum = m_minimum;
    m_shownMaximum = m_maximum;
    if (m_snapToTicks) {
        const FWTimeUnit unit = static_cast<FWTimeUnit>(m_stepUnit);
        const uint32_t periods = ToPeriodCount(m_step);
        // A boundary the calendar cannot give (before 1970 in the local zone) keeps the end.
        const FWTime low = FWTimeFloor(static_cast<FWTime>(m_minimum), unit, periods, false);
        const FWTime high = FWTimeCeil(static_cast<FWTime>(std::ceil(m_maximum)), unit, periods, false);
        if (low >= 0) {
            m_shownMinimum = static_cast<double>(low);
        }
        // The snapped maximum is taken only if it lies above the shown minimum; otherwise the
        // maximum stays.
        if (high > m_shownMinimum) {
            m_shownMaximum = static_cast<double>(high);
        }
    }
    // Uses the unit's nominal seconds, so on month or year steps the calendar ticks lie only near
    // these pixels: 12 hours over one shown week on 700 pixels gives 50.
    m_majorTickPixels = ToTickPixels(m_unitSeconds * m_step / (m_shownMaximum - m_shownMinimum) * length);
    FinishLayout(pixelFrom, pixelTo);
}

void ChartDateTimeAxis::ChooseStep(double rawSeconds) {
    const auto set = [this](FWTimeUnit unit, double unitSeconds, double step, unsigned minorCount,
                            const char* format) {
        m_stepUnit = static_cast<int>(unit);
        m_unitSeconds = unitSeconds;
        m_step = step;
        // A minor count of 0 keeps the count chosen by the linear rounding.
        if (minorCount != 0) {
            m_minorTickCount = minorCount;
        }
        m_labelFormat = format;
    };
    // The linear rounding of d units, keeping the minor count it chooses.
    const auto rounded = [this](double d) {
        m_step = d;
        // Called without virtual dispatch, so the decimal 2, 5, 10 rounding applies to unit counts
        // on any date-time axis.
        ChartLinearAxis::RoundTickStep();
        return m_step;
    };

    double d = rawSeconds / SecondsPerYear;
    // Two years per tick or more: 3 rounds to 5 years with 5 minors.
    if (d >= 2) {
        set(FWTimeUnit::Year, SecondsPerYear, rounded(d), 0, "%Y");
        return;
    }
    d = rawSeconds / SecondsPerMonth;
    // From three quarters of a month up: steps of 3, 6, 12 or 24 months.
    if (d >= 0.75) {
        if (d > 12) {
            set(FWTimeUnit::Month, SecondsPerMonth, 24, 8, "%Y");
        } else if (d > 6) {
            set(FWTimeUnit::Month, SecondsPerMonth, 12, 4, "%Y");
        } else if (d > 3) {
            set(FWTimeUnit::Month, SecondsPerMonth, 6, 2, "%x");
        } else {
            set(FWTimeUnit::Month, SecondsPerMonth, 3, 3, "%x");
        }
        return;
    }
    d = rawSeconds / SecondsPerWeek;
    // From two days up: steps of 1, 2 or 4 weeks, with one minor per day on a 1-week step.
    if (d >= 2.0 / 7) {
        if (d > 2) {
            set(FWTimeUnit::Week, SecondsPerWeek, 4, 4, "%x");
        } else if (d > 1) {
            set(FWTimeUnit::Week, SecondsPerWeek, 2, 2, "%x");
        } else {
            set(FWTimeUnit::Week, SecondsPerWeek, 1, 7, "%x");
        }
        return;
    }
    d = rawSeconds / SecondsPerHour;
    // From two hours up: steps of 3, 6, 12, 24 or 48 hours.
    if (d >= 2) {
        if (d > 24) {
            set(FWTimeUnit::Hour, SecondsPerHour, 48, 12, "%x");
        } else if (d > 12) {
            set(FWTimeUnit::Hour, SecondsPerHour, 24, 12, "%a");
        } else if (d > 6) {
            set(FWTimeUnit::Hour, SecondsPerHour, 12, 12, "%a %H:%M");
        } else if (d > 3) {
            set(FWTimeUnit::Hour, SecondsPerHour, 6, 6, "%a %H:%M");
        } else {
            set(FWTimeUnit::Hour, SecondsPerHour, 3, 12, "%H:%M");
        }
        return;
    }
    d = rawSeconds / SecondsPerMinute;
    // From two minutes up: 30 or 60 minutes, or up to 15 minutes rounded to 2, 5, 10 or 20.
    if (d >= 2) {
        if (d > 30) {
            set(FWTimeUnit::Minute, SecondsPerMinute, 60, 12, "%H:%M");
        } else if (d > 15) {
            set(FWTimeUnit::Minute, SecondsPerMinute, 30, 6, "%X");
        } else {
            set(FWTimeUnit::Minute, SecondsPerMinute, rounded(d), 0, "%X");
        }
        return;
    }
    d = rawSeconds;
    // Under two minutes: 60 or 30 seconds, a single second at or below 1, and otherwise linear
    // rounding to 2, 5, 10 or 20 seconds.
    if (d > 30) {
        set(FWTimeUnit::Second, 1, 60, 12, "%X");
    } else if (d > 15) {
        set(FWTimeUnit::Second, 1, 30, 6, "%X");
    } else if (d <= 1) {
        set(FWTimeUnit::Second, 1, 1, 0, "%X");
    } else {
        set(FWTimeUnit::Second, 1, rounded(d), 0, "%X");
    }
}
