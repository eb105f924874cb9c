/*
 * Finds the whole-pixel shift that lays one image on another, by trying the shifts in a window and
 * keeping the one with the least sum of absolute tone differences. Both images become luma planes
 * that read as the backing tone beyond their edges, so a page may overhang the sheet. The search
 * starts on averaged blocks over the full reach and is repeated on finer blocks around the last
 * winner until a block is one pixel.
 */
#include "PageOnSheet.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace imgrefine_test {

namespace {

// Luma of an image, and `outside` beyond it.
struct Plane {
    std::vector<uint8_t> v;
    long width = 0, lines = 0;
    int outside = 0;
    int at(long x, long y) const
    {
        return x < 0 || y < 0 || x >= width || y >= lines ? outside
                                                          : v[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

Plane lumaOf(const Image& image, int outside)
{
    Plane p;
    p.width = image.width;
    p.lines = image.lines;
    p.outside = outside;
    p.v.resize(std::size_t(image.width) * image.lines);
    for (uint32_t y = 0; y < image.lines; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            p.v[std::size_t(y) * image.width + x] = uint8_t(image.luma(x, y));
    return p;
}

Plane reduced(const Plane& p, long factor)
{
    if (factor == 1)
        return p;
    Plane r;
    // Pixels left over after whole blocks are dropped: a width of 103 at factor 10 gives 10
    // blocks.
    r.width = p.width / factor;
    r.lines = p.lines / factor;
    r.outside = p.outside;
    r.v.resize(std::size_t(r.width * r.lines));
    for (long y = 0; y < r.lines; ++y)
        for (long x = 0; x < r.width; ++x) {
            long sum = 0;
            for (long dy = 0; dy < factor; ++dy)
                for (long dx = 0; dx < factor; ++dx)
                    sum += p.at(x * factor + dx, y * factor + dy);
            r.v[std::size_t(y * r.width + x)] = uint8_t(sum / (factor * factor));
        }
    return r;
}

// The offset within the bounds at which the tones differ least, over
// samples `step` apart.
Offset bestOffset(const Plane& page, const Plane& sheet, Offset from, Offset to, long step)
{
    Offset best = from;
    long bestSum = -1;
    for (long oy = from.y; oy <= to.y; ++oy)
        for (long ox = from.x; ox <= to.x; ++ox) {
            long sum = 0;
            // A shift is given up between rows once its sum reaches the best so far, since adding
            // absolute differences cannot lower it. Ties keep the earlier shift.
            for (long y = step / 2; y < page.lines && (bestSum < 0 || sum < bestSum); y += step)
                for (long x = step / 2; x < page.width; x += step)
                    sum += std::abs(page.at(x, y) - sheet.at(x + ox, y + oy));
            if (bestSum < 0 || sum < bestSum) {
                bestSum = sum;
                best = {ox, oy};
            }
        }
    return best;
}

} // namespace

Offset pageOnSheet(const Image& page, const Image& sheet, int around, long reach)
{
    // On blocks of about 1.3 mm over the whole reach first, then on blocks
    // a quarter that size around the best, down to single pixels.
    const Plane pagePlane = lumaOf(page, around), sheetPlane = lumaOf(sheet, around);
    // At 300 dpi this gives 15; the floor of 1 keeps the divisions below valid at low resolutions.
    long factor = std::max(1L, long(sheet.dpi / 19));
    const Plane smallPage = reduced(pagePlane, factor), smallSheet = reduced(sheetPlane, factor);
    // The extra block makes up for the division rounding down.
    const long r = reach / factor + 1;
    Offset at = bestOffset(smallPage, smallSheet, {-r, -r},
                           {smallSheet.width - smallPage.width + r, smallSheet.lines - smallPage.lines + r}, 2);
    while (factor > 1) {
        // This window is one old block plus one new block each way, counted in new blocks: going
        // from 15 to 3 it is 6.
        const long next = std::max(1L, factor / 4), around = factor / next + 1;
        at = {at.x * factor / next, at.y * factor / next};
        const Plane finerPage = reduced(pagePlane, next), finerSheet = reduced(sheetPlane, next);
        at = bestOffset(finerPage, finerSheet, {at.x - around, at.y - around}, {at.x + around, at.y + around}, 4);
        factor = next;
    }
    return at;
}

} // namespace imgrefine_test
