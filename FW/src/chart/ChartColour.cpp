/*
 * Converts between the packed 0xRRGGBBAA value and HSL, with each HSL component scaled to a byte,
 * and composites a translucent colour over an opaque one. Every colour change goes through SetRGB,
 * which replaces the three colour bytes and keeps alpha.
 */
#include "ChartColour.h"

#include <algorithm>

#include "FWException.h"

namespace {

constexpr double ByteScale = 255.0;
constexpr double FullCircle = 360.0;
constexpr double Third = 120.0;
constexpr double Sixth = 60.0;
constexpr double HalfCircle = 180.0;
constexpr double TwoThirds = 240.0;

// One channel of an HSL colour; t is the channel's hue angle in degrees.
double HueChannel(double p, double q, double t) {
    // Ramps from p to q over 0..60 degrees, holds q up to 180, falls back to p by 240 and stays at
    // p after that. One wrap brings SetHSL's shifted angles, up to 600, into range. With p 0 and q
    // 1, t 30 gives 0.5.
    if (t > FullCircle) {
        t -= FullCircle;
    }
    if (t < Sixth) {
        return p + (q - p) * t / Sixth;
    }
    if (t < HalfCircle) {
        return q;
    }
    if (t < TwoThirds) {
        return p + (q - p) * (TwoThirds - t) / Sixth;
    }
    return p;
}

uint8_t ToByte(double unit) {
    // Truncates rather than rounds, so 0.5 gives 127, not 128.
    return static_cast<uint8_t>(unit * ByteScale);
}

}  // namespace

void ChartColour::SetRGB(uint8_t red, uint8_t green, uint8_t blue) {
    // Alpha() reads the current low byte, so the old alpha survives.
    m_value = (static_cast<uint32_t>(red) << 24) | (static_cast<uint32_t>(green) << 16) |
              (static_cast<uint32_t>(blue) << 8) | Alpha();
}

void ChartColour::SetHSL(uint8_t hue, uint8_t saturation, uint8_t lightness) {
    const double s = saturation / ByteScale;
    const double l = lightness / ByteScale;
    // Zero saturation is grey, with every channel equal to the lightness.
    if (s == 0) {
        SetRGB(ToByte(l), ToByte(l), ToByte(l));
        return;
    }
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    const double h = hue / ByteScale * FullCircle;
    // Red samples 120 degrees ahead of the hue and blue 240 ahead. Hue 0 at full saturation puts
    // red at q and green and blue at p.
    SetRGB(ToByte(HueChannel(p, q, h + Third)), ToByte(HueChannel(p, q, h)),
           ToByte(HueChannel(p, q, h + TwoThirds)));
}

void ChartColour::GetHSL(uint8_t& hue, uint8_t& saturation, uint8_t& lightness) const {
    const double r = Red() / ByteScale;
    const double g = Green() / ByteScale;
    const double b = Blue() / ByteScale;
    const double max = std::max(r, std::max(g, b));
    const double min = std::min(r, std::min(g, b));
    // Example: 255,0,0 gives max 1, min 0, l 0.5, d 1, s 1 and h 0. That yields hue 0, saturation
    // 255 and lightness 127.
    const double l = (max + min) / 2;
    double h = 0;
    double s = 0;
    if (max != min) {
        const double d = max - min;
        s = l <= 0.5 ? d / (max + min) : d / (2 - max - min);
        if (r == max) {
            h = (g - b) * Sixth / d;
            if (h < 0) {
                h += FullCircle;
            }
        } else if (g == max) {
            h = (b - r) * Sixth / d + Third;
        } else {
            h = (r - g) * Sixth / d + TwoThirds;
        }
    }
    hue = static_cast<uint8_t>(h * ByteScale / FullCircle);
    saturation = ToByte(s);
    lightness = ToByte(l);
}

void ChartColour::BlendOver(const ChartColour& background) {
    FW_CHECK(background.Alpha() == 255);
    const uint32_t a = Alpha();
    const auto blend = [a](uint32_t channel, uint32_t under) {
        return static_cast<uint8_t>((channel * a + under * (255 - a)) / 255);
    };
    const uint8_t red = blend(Red(), background.Red());
    const uint8_t green = blend(Green(), background.Green());
    const uint8_t blue = blend(Blue(), background.Blue());
    // Alpha becomes 255 first, so SetRGB, which keeps alpha, leaves the blended colour opaque.
    m_value = 0xff;
    SetRGB(red, green, blue);
}
