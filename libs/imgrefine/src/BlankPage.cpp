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
// A hair or a scratch on the glass: its darkness, spread along its length,
// is as wide as this much black at most. A hair is some 0.05 to 0.1 mm
// across and not fully opaque; the strokes of print are 0.2 mm and more of
// near black, and even thin small type comes to 0.15 mm.
constexpr double kMaxHairWidthMm = 0.13;
// A thin mark on a dark area is part of a picture, not a hair on paper.
constexpr int kMinPaperLevel = 128;
// Pixels around a mark that its blur may darken, and the ring beyond them
// where the paper under it is read.
constexpr int kMarkReach = 1;
constexpr int kPaperRing = 3;
constexpr double kDiagonalStep = 1.4142135623730951;

struct SmallGray {
    std::vector<uint8_t> pixels; // darkest of each block: thin strokes survive
    std::vector<uint8_t> mean;   // mean of each block: the amount of darkness
    uint32_t width = 0;
    uint32_t lines = 0;
    uint32_t resolution = 0;

    uint8_t meanAt(int x, int y) const { return mean[std::size_t(y) * width + std::size_t(x)]; }
};

uint8_t pixelValue(const uint8_t* row, PixelKind kind, uint32_t x)
{
    switch (kind) {
    case PixelKind::Gray:
        return row[x];
    case PixelKind::Color:
        return std::min({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    default:
        return (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
    }
}

SmallGray lookAt(const uint8_t* image, const PageFormat& page)
{
    const uint32_t step = std::max(1u, page.xResolution / kLookResolution);
    SmallGray small;
    small.width = (page.width + step - 1) / step;
    small.lines = (page.lines + step - 1) / step;
    small.resolution = page.xResolution / step;
    small.pixels.resize(std::size_t(small.width) * small.lines);
    small.mean.resize(small.pixels.size());
    for (uint32_t y = 0; y < small.lines; ++y) {
        const uint32_t y0 = y * step, y1 = std::min(page.lines, y0 + step);
        for (uint32_t x = 0; x < small.width; ++x) {
            const uint32_t x0 = x * step, x1 = std::min(page.width, x0 + step);
            uint8_t darkest = 255;
            uint32_t sum = 0;
            for (uint32_t yy = y0; yy < y1; ++yy) {
                const uint8_t* row = image + yy * page.bytesPerLine;
                for (uint32_t xx = x0; xx < x1; ++xx) {
                    const uint8_t v = pixelValue(row, page.kind, xx);
                    darkest = std::min(darkest, v);
                    sum += v;
                }
            }
            const std::size_t i = std::size_t(y) * small.width + x;
            small.pixels[i] = darkest;
            small.mean[i] = uint8_t(sum / ((x1 - x0) * (y1 - y0)));
        }
    }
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

// Length of a one-pixel-wide skeleton: steps across and down count 1,
// diagonal steps the square root of 2 (a corner that a straight step also
// joins is not counted twice).
double skeletonLength(PIX* skeleton)
{
    const int w = pixGetWidth(skeleton), h = pixGetHeight(skeleton);
    const int wpl = pixGetWpl(skeleton);
    const l_uint32* data = pixGetData(skeleton);
    auto set = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && GET_DATA_BIT(data + std::size_t(y) * wpl, x);
    };
    double length = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!set(x, y))
                continue;
            const bool right = set(x + 1, y), down = set(x, y + 1);
            length += right + down;
            if (set(x + 1, y + 1) && !right && !down)
                length += kDiagonalStep;
            if (set(x - 1, y + 1) && !set(x - 1, y) && !down)
                length += kDiagonalStep;
        }
    return std::max(1.0, length);
}

// Block means on and next to a mark (where its blur reaches), and on the
// paper in a ring around it (other ink left out).
struct MarkSamples {
    std::vector<int> onMark;
    std::vector<int> paper;
};

MarkSamples sampleAround(const SmallGray& small, PIX* allInk, PIX* mark, BOX* box)
{
    int bx, by, bw, bh;
    boxGetGeometry(box, &bx, &by, &bw, &bh);
    constexpr int border = kMarkReach + kPaperRing;
    PixPtr framed = checkedPix(pixAddBorder(mark, border, 0));
    PixPtr near = checkedPix(pixDilateBrick(nullptr, framed.get(), 2 * kMarkReach + 1, 2 * kMarkReach + 1));
    PixPtr around = checkedPix(pixDilateBrick(nullptr, framed.get(), 2 * border + 1, 2 * border + 1));
    MarkSamples samples;
    for (int fy = 0; fy < pixGetHeight(framed.get()); ++fy) {
        const int y = by - border + fy;
        if (y < 0 || y >= int(small.lines))
            continue;
        const l_uint32* nearRow = pixGetData(near.get()) + std::size_t(fy) * pixGetWpl(near.get());
        const l_uint32* aroundRow = pixGetData(around.get()) + std::size_t(fy) * pixGetWpl(around.get());
        const l_uint32* inkRow = pixGetData(allInk) + std::size_t(y) * pixGetWpl(allInk);
        for (int fx = 0; fx < pixGetWidth(framed.get()); ++fx) {
            const int x = bx - border + fx;
            if (x < 0 || x >= int(small.width))
                continue;
            if (GET_DATA_BIT(nearRow, fx))
                samples.onMark.push_back(small.meanAt(x, y));
            else if (GET_DATA_BIT(aroundRow, fx) && !GET_DATA_BIT(inkRow, x))
                samples.paper.push_back(small.meanAt(x, y));
        }
    }
    return samples;
}

// A hair or a scratch on the glass: a mark whose darkness, summed across it
// and spread along its skeleton, is thinner than any stroke of print. The
// darkness is read on the block means (blur and the block size keep the
// sum) against the paper around the mark.
bool looksLikeHair(const SmallGray& small, PIX* allInk, PIX* mark, BOX* box)
{
    MarkSamples samples = sampleAround(small, allInk, mark, box);
    if (samples.paper.empty())
        return false;
    const auto middle = samples.paper.begin() + long(samples.paper.size() / 2);
    std::nth_element(samples.paper.begin(), middle, samples.paper.end());
    const int paperLevel = *middle;
    if (paperLevel < kMinPaperLevel)
        return false;
    double darkness = 0; // in pixels of full black
    for (int v : samples.onMark)
        darkness += double(paperLevel - v) / paperLevel;
    PixPtr skeleton = checkedPix(pixThinConnected(mark, L_THIN_FG, 8, 0));
    const double widthPixels = std::max(0.0, darkness) / skeletonLength(skeleton.get());
    return widthPixels * kMillimetresPerInch / small.resolution <= kMaxHairWidthMm;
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
    PIXA* marks = nullptr;
    BoxaPtr boxes(pixConnComp(counted.get(), &marks, 8));
    PixaPtr markPixes(marks);
    if (!boxes || !markPixes)
        throw IrError(kIRErrInternal, "image library failed");
    const int n = boxaGetCount(boxes.get());
    for (int i = 0; i < n; ++i) {
        BOX* box = boxaGetBox(boxes.get(), i, L_CLONE);
        PixPtr mark(pixaGetPix(markPixes.get(), i, L_CLONE));
        if (looksLikePunchHole(counted.get(), box, small.resolution, int(small.width), int(small.lines))) {
            pixClearInRect(counted.get(), box);
            ++measure.punchHoles;
        } else if (mark && looksLikeHair(small, ink.get(), mark.get(), box)) {
            // Only this mark's own pixels go: another mark may share its box.
            int bx, by, bw, bh;
            boxGetGeometry(box, &bx, &by, &bw, &bh);
            pixRasterop(counted.get(), bx, by, bw, bh, PIX_DST & PIX_NOT(PIX_SRC), mark.get(), 0, 0);
            ++measure.hairs;
        } else {
            ++measure.components;
        }
        boxDestroy(&box);
    }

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
