/*
 * Draws text and filled rectangles at full coverage into an 8-bit layer. Each text call makes its
 * own font from the resolution and point size through fontFor(), so capitalHeight() measures the
 * very size that the drawing uses.
 */
#include "InkLayer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace imgrefine_test {

namespace {

int fontSizeFor(uint32_t dpi, double points)
{
    // Leptonica's bitmap font size n is about n points at 300 dpi.
    const int sizes[] = {4, 6, 8, 10, 12, 14, 16, 18, 20};
    // 10 points at 200 dpi want 6.7 and get 6; 12 points at 600 dpi want 24 and get the largest,
    // 20. A tie keeps the smaller size.
    const double wanted = points * dpi / 300.0;
    int best = 4;
    for (int s : sizes)
        if (std::fabs(s - wanted) < std::fabs(best - wanted))
            best = s;
    return best;
}

using Font = std::unique_ptr<L_BMF, void (*)(L_BMF*)>;

Font fontFor(uint32_t dpi, double points)
{
    // bmfDestroy() takes the pointer's address, hence the lambda; it isn't run for a null font.
    Font font(bmfCreate(nullptr, fontSizeFor(dpi, points)), [](L_BMF* f) { bmfDestroy(&f); });
    if (!font)
        throw std::runtime_error("no bitmap font");
    return font;
}

} // namespace

void drawText(InkLayer& layer, uint32_t dpi, const std::string& text, double points, int x, int baseline, int width)
{
    const Font font = fontFor(dpi, points);
    // The glyphs are painted through their masks: full ink where they are,
    // the layer unchanged elsewhere.
    int overflow = 0;
    pixSetTextblock(layer.pix, font.get(), text.c_str(), 255, x, baseline, width, 0, &overflow);
}

void drawTextLine(InkLayer& layer, uint32_t dpi, const std::string& text, double points, int x, int baseline)
{
    const Font font = fontFor(dpi, points);
    int width = 0, overflow = 0;
    pixSetTextline(layer.pix, font.get(), text.c_str(), 255, x, baseline, &width, &overflow);
}

int capitalHeight(uint32_t dpi, double points)
{
    const Font font = fontFor(dpi, points);
    int above = 0;
    bmfGetBaseline(font.get(), 'H', &above);
    return above;
}

void fillRect(InkLayer& layer, int x0, int y0, int x1, int y1)
{
    // The end coordinates are exclusive, and an empty span still draws one pixel.
    BOX* box = boxCreate(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
    pixSetInRectArbitrary(layer.pix, box, 255);
    boxDestroy(&box);
}

} // namespace imgrefine_test
