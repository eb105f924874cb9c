// The page averaged over square blocks, and sampled between its pixels.
#ifndef IMGREFINE_REDUCEDLUMA_H
#define IMGREFINE_REDUCEDLUMA_H

#include "PageFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imgrefine {

// Luminance of the page averaged over square blocks.
struct ReducedLuma {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t lines = 0;
    uint32_t factor = 1; // page pixels per reduced pixel, each way
    uint8_t at(uint32_t x, uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};
ReducedLuma reduceLuma(const uint8_t* image, const PageFormat& page, uint32_t factor);
// Colour strength (the largest channel less the smallest) of a colour page
// averaged over the same blocks; empty for a gray page.
ReducedLuma reduceChroma(const uint8_t* image, const PageFormat& page, uint32_t factor);

// Bilinear luminance of the page at a point (pixel centres at k + 0.5).
double lumaAt(const uint8_t* image, const PageFormat& page, double x, double y);
// Bilinear colour strength of a colour page at a point, as lumaAt.
double chromaAt(const uint8_t* image, const PageFormat& page, double x, double y);

} // namespace imgrefine

#endif
