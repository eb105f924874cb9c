/*
 * Reduces a gray image to one background level per tile, then turns that small grid back into a
 * value for each pixel on request. The constructor does all the measuring in a fixed order:
 * percentiles first, then dark tiles filled from lighter neighbours, then a 3 by 3 average, each
 * step rewriting map_ for the next. After that row() only reads map_, so the image itself is no
 * longer needed.
 */
#include "BackgroundMap.h"

#include "Parallel.h"

#include <algorithm>
#include <array>

namespace imgrefine {

namespace {

// Share of a tile that may be ink before its percentile stops meeting paper.
constexpr uint32_t kInkShareDivisor = 10;
// A tile whose background is darker than this share of its neighbourhood's
// brightest is taken to lie inside a dark area.
constexpr int kDarkTilePercent = 60;
// In tiles each way, so the neighbourhood is up to 5 by 5 and includes the tile itself.
constexpr int kNeighbourhood = 2;

} // namespace

// Tile counts round up, so a partial tile covers the right and lower remainder: width 100 with
// tile 32 gives 4 columns, the last 4 pixels wide. The initialisers rely on tile_ being declared
// before the counts, and those before map_.
BackgroundMap::BackgroundMap(const uint8_t* data, uint32_t width, uint32_t lines, std::size_t stride,
                             uint32_t tile)
    : width_(width), lines_(lines), tile_(std::max(tile, 4u)),
      tilesX_((width + tile_ - 1) / tile_), tilesY_((lines + tile_ - 1) / tile_),
      map_(std::size_t(tilesX_) * tilesY_)
{
    measureTiles(data, stride);
    replaceDarkTiles();
    smooth();
}

void BackgroundMap::measureTiles(const uint8_t* data, std::size_t stride)
{
    // Each tile row writes only its own stretch of map_, and the histograms belong to one range of
    // rows, so ranges share no written data.
    parallelRows(tilesY_, std::size_t(width_) * tile_, [&](std::size_t first, std::size_t last) {
        std::vector<std::array<uint32_t, 256>> histograms(tilesX_);
        for (std::size_t ty = first; ty < last; ++ty) {
            for (auto& h : histograms)
                h.fill(0);
            const uint32_t y0 = uint32_t(ty) * tile_;
            const uint32_t y1 = std::min(lines_, y0 + tile_);
            for (uint32_t y = y0; y < y1; ++y) {
                const uint8_t* row = data + y * stride;
                for (uint32_t x = 0; x < width_; ++x)
                    ++histograms[x / tile_][row[x]];
            }
            for (uint32_t tx = 0; tx < tilesX_; ++tx) {
                const uint32_t columns = std::min(width_, (tx + 1) * tile_) - tx * tile_;
                // A full 32 by 32 tile wants its 102 brightest pixels; the floor of 1 keeps a
                // sliver of under 10 pixels from stopping at 255 unseen.
                const uint32_t wanted = std::max(1u, columns * (y1 - y0) / kInkShareDivisor);
                uint32_t seen = 0;
                int v = 255;
                for (; v > 0; --v) {
                    seen += histograms[tx][v];
                    if (seen >= wanted)
                        break;
                }
                map_[ty * tilesX_ + tx] = uint8_t(v);
            }
        }
    });
}

void BackgroundMap::replaceDarkTiles()
{
    const int nx = int(tilesX_);
    const int ny = int(tilesY_);
    std::vector<uint8_t> valid(map_.size(), 1);
    bool anyValid = false;
    for (int ty = 0; ty < ny; ++ty) {
        for (int tx = 0; tx < nx; ++tx) {
            int brightest = 0;
            for (int dy = -kNeighbourhood; dy <= kNeighbourhood; ++dy)
                for (int dx = -kNeighbourhood; dx <= kNeighbourhood; ++dx) {
                    const int x = tx + dx, y = ty + dy;
                    if (x >= 0 && y >= 0 && x < nx && y < ny)
                        brightest = std::max<int>(brightest, map_[std::size_t(y) * nx + x]);
                }
            // With a brightest neighbour of 200, a tile of 120 stays and one of 119 is replaced.
            const bool ok = map_[std::size_t(ty) * nx + tx] * 100 >= brightest * kDarkTilePercent;
            valid[std::size_t(ty) * nx + tx] = ok;
            anyValid = anyValid || ok;
        }
    }
    // The brightest tile of the map passes its own test, so only an empty map returns here.
    if (!anyValid)
        return;
    // Grow the valid tiles into the dark ones, one ring per pass.
    bool changed = true;
    while (changed) {
        changed = false;
        // Tiles filled in this pass count as valid only from the next, so the result does not
        // depend on scan order.
        std::vector<uint8_t> nextValid = valid;
        for (int ty = 0; ty < ny; ++ty) {
            for (int tx = 0; tx < nx; ++tx) {
                if (valid[std::size_t(ty) * nx + tx])
                    continue;
                int sum = 0, count = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = tx + dx, y = ty + dy;
                        if (x >= 0 && y >= 0 && x < nx && y < ny && valid[std::size_t(y) * nx + x]) {
                            sum += map_[std::size_t(y) * nx + x];
                            ++count;
                        }
                    }
                if (count > 0) {
                    map_[std::size_t(ty) * nx + tx] = uint8_t(sum / count);
                    nextValid[std::size_t(ty) * nx + tx] = 1;
                    changed = true;
                }
            }
        }
        valid.swap(nextValid);
    }
}

void BackgroundMap::smooth()
{
    const int nx = int(tilesX_);
    const int ny = int(tilesY_);
    // A separate buffer keeps every average on unsmoothed neighbours.
    std::vector<uint8_t> out(map_.size());
    for (int ty = 0; ty < ny; ++ty)
        for (int tx = 0; tx < nx; ++tx) {
            int sum = 0, count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = tx + dx, y = ty + dy;
                    if (x >= 0 && y >= 0 && x < nx && y < ny) {
                        sum += map_[std::size_t(y) * nx + x];
                        ++count;
                    }
                }
            out[std::size_t(ty) * nx + tx] = uint8_t((sum + count / 2) / count);
        }
    map_.swap(out);
}

void BackgroundMap::row(uint32_t y, uint16_t* out) const
{
    // Positions are measured from tile centres; outside the outer centres
    // the edge tiles hold.
    const int half = int(tile_ / 2);
    // With tile 32, row 40 gives fy 24: tile rows 0 and 1 weigh 8 and 24.
    const int fy = std::clamp(int(y) - half, 0, int(tile_ * (tilesY_ - 1)));
    const uint32_t ty0 = uint32_t(fy) / tile_;
    // At the last centre wy is 0, but the index must still stay inside the map.
    const uint32_t ty1 = std::min(ty0 + 1, tilesY_ - 1);
    const int wy = fy - int(ty0 * tile_); // 0..tile-1
    std::vector<int> column(tilesX_);
    for (uint32_t tx = 0; tx < tilesX_; ++tx)
        column[tx] = map_[std::size_t(ty0) * tilesX_ + tx] * int(tile_ - wy) +
                     map_[std::size_t(ty1) * tilesX_ + tx] * wy; // scaled by tile
    const int scale = int(tile_ * tile_);
    for (uint32_t x = 0; x < width_; ++x) {
        const int fx = std::clamp(int(x) - half, 0, int(tile_ * (tilesX_ - 1)));
        const uint32_t tx0 = uint32_t(fx) / tile_;
        const uint32_t tx1 = std::min(tx0 + 1, tilesX_ - 1);
        const int wx = fx - int(tx0 * tile_);
        // Both weight pairs sum to tile_, hence the division by its square; half of that rounds to
        // nearest.
        out[x] = uint16_t((column[tx0] * (int(tile_) - wx) + column[tx1] * wx + scale / 2) / scale);
    }
}

} // namespace imgrefine
