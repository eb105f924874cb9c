#include "BlankPage.h"

#include "BackgroundMap.h"
#include "DynamicThreshold.h"
#include "IrError.h"
#include "LeptBridge.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imgrefine {

namespace {

constexpr uint32_t kLookResolution = 150;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kBorderMm = 5.0;
constexpr double kHoleStripMm = 25.0;
constexpr double kHoleMinMm = 3.5;
constexpr double kHoleMaxMm = 10.0;
constexpr double kHoleMinFill = 0.55; // a filled disk covers 0.785 of its box
constexpr int kInkSensitivity = 20;
constexpr int kMinInkContrast = 24;
// Smallest component counted, in square millimetres. Dust and sensor specks
// stay under it; a digit of 8 pt text is about 0.5 (full stops, at 0.1, never
// stand alone on a page).
constexpr double kMinComponentMm2 = 0.3;

struct SmallGray {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t lines = 0;
    uint32_t resolution = 0;
};

uint8_t darkestOfBlock(const uint8_t* image, const PageFormat& page, uint32_t x0, uint32_t y0, uint32_t step)
{
    const uint32_t x1 = std::min(page.width, x0 + step);
    const uint32_t y1 = std::min(page.lines, y0 + step);
    uint8_t darkest = 255;
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* row = image + y * page.bytesPerLine;
        for (uint32_t x = x0; x < x1; ++x) {
            uint8_t v;
            switch (page.kind) {
            case PixelKind::Gray:
                v = row[x];
                break;
            case PixelKind::Color:
                v = std::min({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
                break;
            default:
                v = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
                break;
            }
            darkest = std::min(darkest, v);
        }
    }
    return darkest;
}

SmallGray lookAt(const uint8_t* image, const PageFormat& page)
{
    const uint32_t step = std::max(1u, page.xResolution / kLookResolution);
    SmallGray small;
    small.width = (page.width + step - 1) / step;
    small.lines = (page.lines + step - 1) / step;
    small.resolution = page.xResolution / step;
    small.pixels.resize(std::size_t(small.width) * small.lines);
    for (uint32_t y = 0; y < small.lines; ++y)
        for (uint32_t x = 0; x < small.width; ++x)
            small.pixels[std::size_t(y) * small.width + x] = darkestOfBlock(image, page, x * step, y * step, step);
    return small;
}

PixPtr inkOf(const SmallGray& small)
{
    const BackgroundMap map(small.pixels.data(), small.width, small.lines, small.width,
                            backgroundTileFor(small.resolution));
    PixPtr ink = checkedPix(pixCreate(int(small.width), int(small.lines), 1));
    const int ratio = inkRatioFor(kInkSensitivity);
    std::vector<uint16_t> background(small.width);
    for (uint32_t y = 0; y < small.lines; ++y) {
        map.row(y, background.data());
        const uint8_t* row = small.pixels.data() + std::size_t(y) * small.width;
        uint32_t* line = pixGetData(ink.get()) + std::size_t(y) * pixGetWpl(ink.get());
        for (uint32_t x = 0; x < small.width; ++x) {
            const int bg = background[x];
            if (row[x] * 256 < bg * ratio && bg - row[x] >= kMinInkContrast)
                SET_DATA_BIT(line, x);
        }
    }
    return ink;
}

int pixelsFor(double mm, uint32_t resolution)
{
    return int(std::lround(mm * resolution / kMillimetresPerInch));
}

// Clears the ink components that touch the outer border.
void dropEdgeComponents(PIX* ink, int border)
{
    PixPtr seed = checkedPix(pixCopy(nullptr, ink));
    const int w = pixGetWidth(ink), h = pixGetHeight(ink);
    if (w > 2 * border && h > 2 * border) {
        BOX* inner = boxCreate(border, border, w - 2 * border, h - 2 * border);
        pixClearInRect(seed.get(), inner);
        boxDestroy(&inner);
    }
    PixPtr edge = checkedPix(pixSeedfillBinary(nullptr, seed.get(), ink, 8));
    pixSubtract(ink, ink, edge.get());
}

bool looksLikePunchHole(PIX* ink, BOX* box, uint32_t resolution, int width, int height)
{
    int x, y, w, h;
    boxGetGeometry(box, &x, &y, &w, &h);
    const int lo = pixelsFor(kHoleMinMm, resolution), hi = pixelsFor(kHoleMaxMm, resolution);
    if (w < lo || h < lo || w > hi || h > hi || w * 10 > h * 14 || h * 10 > w * 14)
        return false;
    const int strip = pixelsFor(kHoleStripMm, resolution);
    const bool nearEdge = x < strip || y < strip || x + w > width - strip || y + h > height - strip;
    if (!nearEdge)
        return false;
    int count = 0;
    pixCountPixelsInRect(ink, box, &count, nullptr);
    return count >= kHoleMinFill * w * h;
}

} // namespace

InkMeasure measureInk(const uint8_t* image, const PageFormat& page)
{
    const SmallGray small = lookAt(image, page);
    PixPtr ink = inkOf(small);
    const int border = pixelsFor(kBorderMm, small.resolution);
    dropEdgeComponents(ink.get(), border);

    const double pixelMm = kMillimetresPerInch / small.resolution;
    const int minArea = std::max(2, int(std::lround(kMinComponentMm2 / (pixelMm * pixelMm))));
    PixPtr counted = checkedPix(pixSelectByArea(ink.get(), float(minArea), 8, L_SELECT_IF_GTE, nullptr));

    InkMeasure measure;
    BOXA* boxes = pixConnCompBB(counted.get(), 8);
    if (!boxes)
        throw IrError(kIRErrInternal, "image library failed");
    const int n = boxaGetCount(boxes);
    for (int i = 0; i < n; ++i) {
        BOX* box = boxaGetBox(boxes, i, L_CLONE);
        if (looksLikePunchHole(counted.get(), box, small.resolution, int(small.width), int(small.lines))) {
            pixClearInRect(counted.get(), box);
            ++measure.punchHoles;
        } else {
            ++measure.components;
        }
        boxDestroy(&box);
    }
    boxaDestroy(&boxes);

    int inkPixels = 0;
    pixCountPixels(counted.get(), &inkPixels, nullptr);
    const double judged = double(std::max(1, int(small.width) - 2 * border)) *
                          double(std::max(1, int(small.lines) - 2 * border));
    measure.inkShare = 1e6 * inkPixels / judged;
    return measure;
}

double blankLimitFor(int threshold)
{
    return std::clamp(threshold, 0, 100) * 0.2;
}

int detectBlankPage(const uint8_t* image, IRParamBlock& block)
{
    const PageFormat page = readPageFormat(block);
    if (block.blankThreshold > 100)
        throw IrError(kIRErrParameter, "blank-page threshold above 100");
    const InkMeasure measure = measureInk(image, page);
    return measure.inkShare <= blankLimitFor(block.blankThreshold) ? kIRStatusBlankPage : kIROk;
}

} // namespace imgrefine
