// The chart library's drawing records: a colour, and how areas, lines and text are painted.
// A record whose colour is fully transparent is switched off: nothing of it is drawn.
#pragma once

#include <cstdint>
#include <string>

class ChartColour {
public:
    // 0xRRGGBBAA: alpha 0 is transparent, 255 opaque.
    constexpr ChartColour(uint32_t value = 0) : m_value(value) {}

    constexpr uint32_t GetValue() const { return m_value; }
    constexpr uint8_t Red() const { return static_cast<uint8_t>(m_value >> 24); }
    constexpr uint8_t Green() const { return static_cast<uint8_t>(m_value >> 16); }
    constexpr uint8_t Blue() const { return static_cast<uint8_t>(m_value >> 8); }
    constexpr uint8_t Alpha() const { return static_cast<uint8_t>(m_value); }
    constexpr bool IsOn() const { return Alpha() != 0; }

    // Hue, saturation and lightness each 0..255; hue 255 stands for 360 degrees. SetHSL keeps alpha.
    void SetHSL(uint8_t hue, uint8_t saturation, uint8_t lightness);
    void GetHSL(uint8_t& hue, uint8_t& saturation, uint8_t& lightness) const;
    // Becomes itself drawn over the background, which must be opaque (FWEInternal otherwise).
    void BlendOver(const ChartColour& background);

    bool operator==(const ChartColour& other) const { return m_value == other.m_value; }
    bool operator!=(const ChartColour& other) const { return m_value != other.m_value; }

private:
    void SetRGB(uint8_t red, uint8_t green, uint8_t blue);

    uint32_t m_value;
};

struct ChartFill {
    ChartColour colour;
    ChartColour secondColour;
    // Non-zero: a vertical gradient from colour to secondColour.
    int gradient = 0;

    bool IsOn() const { return colour.IsOn() || (secondColour.IsOn() && gradient != 0); }
    bool IsSolid() const { return colour.IsOn() && gradient == 0; }
};

enum ChartDashStyle : int {
    ChartDashSolid = 0,
    ChartDashDots = 1,
    ChartDashDashes = 2,
    ChartDashLongDashes = 3,
    ChartDashDot = 4,
};

struct ChartPen {
    ChartColour colour = 0x000000ff;
    int dashStyle = ChartDashSolid;
    unsigned int width = 1;

    bool IsOn() const { return colour.IsOn(); }
};

struct ChartFont {
    ChartColour colour = 0x000000ff;
    // Empty: the renderer's default family.
    std::string family;
    int size = 8;    // points
    int slant = 0;   // 1 italic, 2 oblique, else upright
    int weight = 0;  // 1 bold, else normal

    bool IsOn() const { return colour.IsOn(); }
};
