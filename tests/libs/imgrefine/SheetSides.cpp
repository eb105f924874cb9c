/*
 * Gives tests the printable names of a sheet's sides, an inset in pixels, and the typical tone
 * along a side.
 */
#include "SheetSides.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imgrefine_test {

// The names stand in the order of Border's values.
const char* nameOf(Border side)
{
    const char* const names[] = {"top", "bottom", "left", "right"};
    return names[int(side)];
}

std::string sidesOf(const bool (&flags)[4])
{
    std::string text;
    for (Border side : kBorders)
        if (flags[side])
            text += std::string(text.empty() ? "" : ",") + nameOf(side);
    return text.empty() ? "none" : text;
}

long cropInset(uint32_t dpi)
{
    // A quarter of a millimetre, at least one pixel: 3 at 300 dpi.
    return std::max(1L, std::lround(dpi * 0.25 / 25.4));
}

// Takes the median over a strip 1 mm deep, so sparse print hardly moves it. A negative channel
// means luma. The sheet must be at least as deep as the strip, or `first` wraps.
double toneAlong(const Image& sheet, Border side, int channel)
{
    const uint32_t strip = std::max(1u, uint32_t(std::lround(sheet.dpi / 25.4)));
    const bool across = side == kTop || side == kBottom;
    const uint32_t length = across ? sheet.width : sheet.lines;
    const uint32_t first = side == kTop || side == kLeft ? 0 : (across ? sheet.lines : sheet.width) - strip;
    auto tone = [&](uint32_t x, uint32_t y) {
        return channel < 0 ? sheet.luma(x, y) : int(sheet.pixel(x, y)[channel]);
    };
    std::vector<int> values;
    for (uint32_t d = first; d < first + strip; ++d)
        for (uint32_t i = 0; i < length; ++i)
            values.push_back(across ? tone(i, d) : tone(d, i));
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace imgrefine_test
