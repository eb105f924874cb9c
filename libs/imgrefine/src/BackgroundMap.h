// Estimate of the paper brightness under every pixel of a gray image, for
// thresholds that follow uneven illumination. The image is cut into square
// tiles; each tile's background is a high percentile of its pixels (the
// paper between the ink). Tiles covered by dark areas larger than a tile
// take the background of their neighbours. Values between tile centres are
// interpolated.
#ifndef IMGREFINE_BACKGROUNDMAP_H
#define IMGREFINE_BACKGROUNDMAP_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imgrefine {

// Tile side for a page of this resolution: 32 pixels at 300 dpi, at least 8.
inline uint32_t backgroundTileFor(uint32_t resolution)
{
    return std::max(8u, resolution * 32 / 300);
}

class BackgroundMap {
public:
    BackgroundMap(const uint8_t* data, uint32_t width, uint32_t lines, std::size_t stride, uint32_t tile);

    // Background of each pixel of row y (width values).
    void row(uint32_t y, uint16_t* out) const;

private:
    void measureTiles(const uint8_t* data, std::size_t stride);
    void replaceDarkTiles();
    void smooth();

    uint32_t width_;
    uint32_t lines_;
    uint32_t tile_;
    uint32_t tilesX_;
    uint32_t tilesY_;
    std::vector<uint8_t> map_;
};

} // namespace imgrefine

#endif
