#include "GrayQuality.h"

#include "IrError.h"
#include "LeptBridge.h"
#include "PaperFinder.h"

#include <algorithm>

namespace imgrefine {

namespace {

constexpr int kDocument = 0;
constexpr int kPhoto = 1;
// Leptonica's background normalisation brings the paper to this level.
constexpr int kNormalisedBackground = 200;
constexpr int kDarkestKept = 70;

// Background normalisation needs a few of its tiles across the page.
constexpr int kSmallestNormalised = 128;

// Leptonica's defaults for its background normalisation
// (pixBackgroundNormSimple): tile size, foreground threshold, least count
// of background pixels in a tile, and smoothing of the map.
constexpr int kTileWidth = 10;
constexpr int kTileHeight = 15;
constexpr int kForeground = 60;
constexpr int kLeastCount = 40;
constexpr int kSmoothX = 2;
constexpr int kSmoothY = 1;

// Dark areas are looked for on the page averaged down to about this
// resolution (dpi). The background map itself will not do: where an
// area's level lies near the foreground threshold, its tiles there are
// filled in from the paper around.
constexpr uint32_t kAreaResolution = 25;
// Wider than a stroke of print, narrower than an area (mm).
constexpr double kPrintMm = 5;
// An area is darker than this share of the paper beside it, across an
// edge of at most kEdgeMm: shading, however deep, falls off more gently.
// All that joins it darker than the second share of the paper within
// kPaperReachMm is of the same area, so that a band is decided as a whole,
// the same along its length.
constexpr double kEdgeMm = 3;
constexpr int kDarkPercent = 70;
constexpr double kPaperReachMm = 80;
constexpr int kJoinedPercent = 80;

uint32_t* rowOf(PIX* pix, uint32_t y)
{
    return pixGetData(pix) + std::size_t(y) * pixGetWpl(pix);
}

// The areas of a page much darker than the paper around them and larger
// than print: a title band, a dark picture. The normalisation would take
// their level for paper and whiten them with all that is printed on them,
// and where their level lies near its foreground threshold it decides tile
// by tile and stripes them.
class DarkAreas {
public:
    DarkAreas(const uint8_t* image, const PageFormat& page);

    bool any() const { return mask_ != nullptr; }
    bool covers(uint32_t x, uint32_t y) const;

private:
    PixPtr filtered(PIX* from, double mm, PIX* (*filter)(PIX*, l_int32, l_int32)) const;
    void mark(PIX* areas, PIX* beside, PIX* paper);

    uint32_t factor_ = 1;    // page pixels per averaged pixel, each way
    double pixelsPerMm_ = 1; // on the averaged page
    PixPtr mask_;            // on the averaged page; null when there is no dark area
};

DarkAreas::DarkAreas(const uint8_t* image, const PageFormat& page)
{
    const ReducedLuma reduced = reduceLuma(image, page, std::max(1u, page.xResolution / kAreaResolution));
    factor_ = reduced.factor;
    pixelsPerMm_ = page.xResolution / 25.4 / factor_;
    PageFormat small;
    small.width = reduced.width;
    small.lines = reduced.lines;
    small.bytesPerLine = reduced.width;
    PixPtr averaged = grayToPix(reduced.pixels.data(), small);
    // Dark print closed over, then light print on dark areas (a white
    // title) opened over: the areas alone remain.
    PixPtr closed = filtered(averaged.get(), kPrintMm, pixCloseGray);
    PixPtr areas = filtered(closed.get(), kPrintMm, pixOpenGray);
    mark(areas.get(), filtered(areas.get(), 2 * kEdgeMm, pixDilateGray).get(),
         filtered(areas.get(), kPaperReachMm, pixDilateGray).get());
}

// A gray morphological filter over a square of about `mm`.
PixPtr DarkAreas::filtered(PIX* from, double mm, PIX* (*filter)(PIX*, l_int32, l_int32)) const
{
    const int size = 2 * std::max(1, int(mm * pixelsPerMm_ / 2)) + 1; // odd
    return checkedPix(filter(from, size, size));
}

void DarkAreas::mark(PIX* areas, PIX* beside, PIX* paper)
{
    const uint32_t width = uint32_t(pixGetWidth(areas)), lines = uint32_t(pixGetHeight(areas));
    PixPtr seeds = checkedPix(pixCreate(int(width), int(lines), 1));
    PixPtr joined = checkedPix(pixCreate(int(width), int(lines), 1));
    bool seeded = false;
    for (uint32_t y = 0; y < lines; ++y) {
        const uint32_t *areaRow = rowOf(areas, y), *besideRow = rowOf(beside, y), *paperRow = rowOf(paper, y);
        uint32_t *seedRow = rowOf(seeds.get(), y), *joinedRow = rowOf(joined.get(), y);
        for (uint32_t x = 0; x < width; ++x) {
            const int level = int(GET_DATA_BYTE(areaRow, x)) * 100;
            if (level < int(GET_DATA_BYTE(besideRow, x)) * kDarkPercent) {
                SET_DATA_BIT(seedRow, x);
                seeded = true;
            }
            if (level < int(GET_DATA_BYTE(paperRow, x)) * kJoinedPercent)
                SET_DATA_BIT(joinedRow, x);
        }
    }
    if (seeded)
        mask_ = checkedPix(pixSeedfillBinary(nullptr, seeds.get(), joined.get(), 8));
}

bool DarkAreas::covers(uint32_t x, uint32_t y) const
{
    // The page's last columns and lines past the whole blocks go with the
    // last block.
    const uint32_t ax = std::min(x / factor_, uint32_t(pixGetWidth(mask_.get())) - 1);
    const uint32_t ay = std::min(y / factor_, uint32_t(pixGetHeight(mask_.get())) - 1);
    return GET_DATA_BIT(rowOf(mask_.get(), ay), ax);
}

// Tiles of the background map whose centre lies in a dark area take their
// background from the tiles around them. False when none is left to take
// it from.
bool fillDarkTiles(PIX* map, const DarkAreas& dark)
{
    const int nx = pixGetWidth(map), ny = pixGetHeight(map);
    for (int ty = 0; ty < ny; ++ty) {
        uint32_t* mapRow = rowOf(map, uint32_t(ty));
        for (int tx = 0; tx < nx; ++tx)
            if (dark.covers(uint32_t(tx * kTileWidth + kTileWidth / 2), uint32_t(ty * kTileHeight + kTileHeight / 2)))
                SET_DATA_BYTE(mapRow, tx, 0); // a hole, for Leptonica to fill
    }
    return pixFillMapHoles(map, nx, ny, L_FILL_BLACK) == 0;
}

// Leptonica's background normalisation as pixBackgroundNormSimple runs it,
// except that the tiles of dark areas are normalised by the paper around
// them: they keep their tone, evenly, and what is printed on them stays
// apart from them.
PixPtr normaliseBackground(PIX* gray, const uint8_t* image, const PageFormat& page)
{
    // Where Leptonica has no map to go by, it leaves the page as it is.
    PIX* measured = nullptr;
    const bool mapped =
        pixGetBackgroundGrayMap(gray, nullptr, kTileWidth, kTileHeight, kForeground, kLeastCount, &measured) == 0;
    PixPtr map(measured);
    if (!mapped || !map)
        return checkedPix(pixCopy(nullptr, gray));
    const DarkAreas dark(image, page);
    if (dark.any()) {
        PixPtr filled = checkedPix(pixCopy(nullptr, map.get()));
        if (fillDarkTiles(filled.get(), dark))
            map = std::move(filled); // else dark all over: no paper to take
    }
    const PixPtr inverse(pixGetInvBackgroundMap(map.get(), kNormalisedBackground, kSmoothX, kSmoothY));
    if (!inverse)
        return checkedPix(pixCopy(nullptr, gray));
    return checkedPix(pixApplyInvBackgroundGrayMap(gray, inverse.get(), kTileWidth, kTileHeight));
}

PixPtr cleanDocument(PIX* gray, const uint8_t* image, const PageFormat& page, int documentThreshold)
{
    const int threshold = std::max(1, documentThreshold);
    if (pixGetWidth(gray) < kSmallestNormalised || pixGetHeight(gray) < kSmallestNormalised) {
        // Too small to estimate a background: only the tone stretch.
        return checkedPix(pixGammaTRC(nullptr, gray, 1.0f, std::min(kDarkestKept, threshold / 2), threshold));
    }
    // Threshold 255 keeps every tone; lower thresholds whiten more of the
    // paper. Mapped onto the normalised scale, where paper sits at 200.
    const int white = std::max(1, threshold * kNormalisedBackground / 255);
    const int black = std::min(kDarkestKept, white / 2);
    PixPtr normalised = normaliseBackground(gray, image, page);
    if (!pixGammaTRC(normalised.get(), normalised.get(), 1.0f, black, white)) // in place
        throw IrError(kIRErrInternal, "image library failed to stretch the tones");
    return normalised;
}

PixPtr sharpenPhoto(PIX* gray, uint32_t resolution)
{
    // The fast unsharp mask takes half-widths 1 and 2 only.
    const int halfWidth = resolution >= 250 ? 2 : 1;
    return checkedPix(pixUnsharpMaskingGrayFast(gray, halfWidth, 0.3f, L_BOTH_DIRECTIONS));
}

} // namespace

void grayQuality(uint8_t* image, IRParamBlock& block)
{
    const PageFormat page = readPageFormat(block);
    if (page.kind != PixelKind::Gray)
        throw IrError(kIRErrUnsupported, "gray quality takes a gray page");
    const int quality = block.grayQuality;
    if (quality != kDocument && quality != kPhoto)
        throw IrError(kIRErrParameter, "unknown gray quality");

    PixPtr gray = grayToPix(image, page);
    PixPtr result = quality == kDocument ? cleanDocument(gray.get(), image, page, block.grayLevel)
                                         : sharpenPhoto(gray.get(), page.xResolution);
    pixToGray(result.get(), image, page.bytesPerLine);
}

} // namespace imgrefine
