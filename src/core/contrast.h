#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// How well a text stands out from its background, measured as the Web Content Accessibility
// Guidelines (WCAG 2.x) do: the relative luminance of each sRGB colour, and their contrast ratio
// (L1 + 0.05) / (L2 + 0.05), from 1 (the same colour) to 21 (black on white). Normal text needs
// kMinTextRatio, large text and the parts of a control kMinLargeTextRatio.
//
// Pure and header-only, with no Qt types, so that the palette's test (and anything else) can use
// it: a QColor goes in as Contrast::Rgb{c.red(), c.green(), c.blue()}.
namespace Contrast {

inline constexpr double kMinTextRatio = 4.5;
inline constexpr double kMinLargeTextRatio = 3.0;

// An sRGB colour, 0..255 a channel.
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;

    // 0xRRGGBB.
    static constexpr Rgb fromHex(std::uint32_t rgb)
    {
        return Rgb{int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff)};
    }
    bool operator==(const Rgb &other) const = default;
};

// A colour with `alpha` (0..1) painted over an opaque `background`: what the eye sees, and what
// a translucent colour of the palette is to be measured as.
inline Rgb over(const Rgb &colour, double alpha, const Rgb &background)
{
    const double a = std::clamp(alpha, 0.0, 1.0);
    auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1.0 - a))); };
    return Rgb{mix(colour.r, background.r), mix(colour.g, background.g), mix(colour.b, background.b)};
}

// One channel, 0..255, as linear light. The threshold is the sRGB standard's 0.04045; the older
// text's 0.03928 gives the same result for every 8-bit value.
inline double linearChannel(int value)
{
    const double c = std::clamp(value, 0, 255) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// 0 for black, 1 for white.
inline double relativeLuminance(const Rgb &c)
{
    return 0.2126 * linearChannel(c.r) + 0.7152 * linearChannel(c.g) + 0.0722 * linearChannel(c.b);
}

// The same whichever of the two is the text.
inline double ratio(const Rgb &a, const Rgb &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace Contrast
