/*
 * Turns the page into small averaged images and reads interpolated values from it at full
 * resolution. One block averager and one bilinear sampler do the work, each handed a function that
 * yields a pixel's luminance or colour strength. The averaged images serve for searching the whole
 * frame, while the point samples let an edge be placed between pixels. Nothing is kept between
 * calls.
 */
#include "ReducedLuma.h"

#include "Parallel.h"

#include <algorithm>

namespace imgrefine {

namespace {

// The page's pixel values (`value(row, x)`) averaged over square blocks.
template <class Value>
ReducedLuma reduceBlocks(const PageFormat& page, const uint8_t* image, uint32_t factor, Value value)
{
    ReducedLuma r;
    // A factor of 0 becomes 1, and one larger than the page shrinks to its shorter side, so a page
    // with pixels yields at least one block.
    r.factor = std::max(1u, std::min({factor, page.width, page.lines}));
    // Columns and rows short of a full block are dropped: 1003 columns at factor 4 give 250
    // blocks, and the last 3 columns go unread.
    r.width = page.width / r.factor;
    r.lines = page.lines / r.factor;
    // Sized before the bands start, so each can write its own rows without the storage moving.
    r.pixels.resize(std::size_t(r.width) * r.lines);
    const uint32_t f = r.factor;
    parallelRows(r.lines, std::size_t(page.width) * f, [&](std::size_t first, std::size_t last) {
        // Each column down the block's rows first, then the block's columns.
        // The bounds are copied: for all the compiler knows, storing a sum
        // could change a captured count, which keeps the loop from being
        // vectorised.
        const uint32_t blocks = r.width, n = blocks * f;
        std::vector<uint32_t> column(n);
        uint32_t* sums = column.data();
        for (std::size_t ry = first; ry < last; ++ry) {
            std::fill(column.begin(), column.end(), 0u);
            for (uint32_t dy = 0; dy < f; ++dy) {
                const uint8_t* row = image + (ry * f + dy) * page.bytesPerLine;
                for (uint32_t x = 0; x < n; ++x)
                    sums[x] += value(row, x);
            }
            uint8_t* reduced = r.pixels.data() + ry * blocks;
            for (uint32_t rx = 0; rx < blocks; ++rx) {
                uint32_t sum = 0;
                for (uint32_t dx = 0; dx < f; ++dx)
                    sum += sums[rx * f + dx];
                // Rounds down. The 32-bit sum holds 255 * f * f for f up to 4104.
                reduced[rx] = uint8_t(sum / (f * f));
            }
        }
    });
    return r;
}

// The page's pixel values (`value(row, x)`) interpolated between pixel
// centres (at k + 0.5).
template <class Value>
double sampleAt(const PageFormat& page, const uint8_t* image, double x, double y, Value value)
{
    // At x = 2.75 this gives 2.25: pixel 2 weighs 0.75 and pixel 3 weighs 0.25. Points beyond the
    // outer centres take the border pixel's value. The page must not be empty, as width - 1 would
    // wrap.
    const double fx = std::clamp(x - 0.5, 0.0, double(page.width - 1));
    const double fy = std::clamp(y - 0.5, 0.0, double(page.lines - 1));
    const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
    const uint32_t x1 = std::min(x0 + 1, page.width - 1), y1 = std::min(y0 + 1, page.lines - 1);
    const double wx = fx - x0, wy = fy - y0;
    auto at = [&](uint32_t px, uint32_t py) -> double { return value(image + py * page.bytesPerLine, px); };
    return (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy) + (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
}

} // namespace

double chromaAt(const uint8_t* image, const PageFormat& page, double x, double y)
{
    // Reads three bytes per pixel without checking the page's kind, so callers must rule out gray
    // pages first.
    return sampleAt(page, image, x, y, [](const uint8_t* row, uint32_t px) { return chromaOf(row + 3 * px); });
}

ReducedLuma reduceLuma(const uint8_t* image, const PageFormat& page, uint32_t factor)
{
    if (page.kind == PixelKind::Color)
        return reduceBlocks(page, image, factor, [](const uint8_t* row, uint32_t x) { return lumaOf(row + 3 * x); });
    return reduceBlocks(page, image, factor, [](const uint8_t* row, uint32_t x) { return row[x]; });
}

ReducedLuma reduceChroma(const uint8_t* image, const PageFormat& page, uint32_t factor)
{
    if (page.kind != PixelKind::Color)
        return {};
    // Strength is taken per pixel before averaging, so red beside cyan stays strong instead of
    // blending to gray.
    return reduceBlocks(page, image, factor, [](const uint8_t* row, uint32_t x) { return chromaOf(row + 3 * x); });
}

double lumaAt(const uint8_t* image, const PageFormat& page, double x, double y)
{
    const bool colour = page.kind == PixelKind::Color;
    return sampleAt(page, image, x, y,
                    [colour](const uint8_t* row, uint32_t px) { return colour ? lumaOf(row + 3 * px) : row[px]; });
}

} // namespace imgrefine
