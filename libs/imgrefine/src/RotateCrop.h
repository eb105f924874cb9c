// Samples a turned rectangle of a page into a new upright page.
#ifndef IMGREFINE_ROTATECROP_H
#define IMGREFINE_ROTATECROP_H

#include "PageFormat.h"

#include <cstdint>

namespace imgrefine {

// The output pixel (i, j) shows the page point x = ox + u cos a - v sin a,
// y = oy + u sin a + v cos a with u = u0 + i + 0.5 and v = v0 + j + 0.5,
// interpolated bilinearly; points outside the page take `fill` (one value
// per channel). Output rows are packed (width x channels bytes). Gray and
// colour pages only.
struct TurnedWindow {
    double angle = 0;
    double originX = 0;
    double originY = 0;
    double u0 = 0;
    double v0 = 0;
    uint32_t width = 0;
    uint32_t lines = 0;
};

void rotateCrop(const uint8_t* image, const PageFormat& page, const TurnedWindow& window, const uint8_t fill[3],
                uint8_t* out);

// rotateCrop one pixel at a time, without the vector code that samples gray
// pages eight pixels at once: what that code has to give, byte for byte.
void rotateCropScalar(const uint8_t* image, const PageFormat& page, const TurnedWindow& window,
                      const uint8_t fill[3], uint8_t* out);

} // namespace imgrefine

#endif
