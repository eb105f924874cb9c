// The page read at points given on the sheet's turned axes: along and
// across one of its sides (0 top, 1 bottom, 2 left, 3 right), as the looks
// beyond a settled side measure it.
#ifndef IMGREFINE_SHEETAXES_H
#define IMGREFINE_SHEETAXES_H

#include "PageFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace imgrefine {

class SheetAxes {
public:
    // `angle` is the sheet's turn (radians); `image` and `page` must outlive this.
    SheetAxes(const uint8_t* image, const PageFormat& page, double angle);

    // Brightness of the pixel at a point; false outside the frame. Inline,
    // as the looks read every point of a strip through it.
    bool lumaAt(int side, double along, double across, double& luma) const
    {
        const uint8_t* p = pixelAt(side, along, across);
        if (!p)
            return false;
        luma = colour_ ? double(lumaOf(p)) : double(*p);
        return true;
    }
    // Brightness and colour strength (the largest channel less the
    // smallest; 0 on a gray page) of the pixel at a point; false outside
    // the frame.
    bool toneAt(int side, double along, double across, double& luma, double& chroma) const
    {
        const uint8_t* p = pixelAt(side, along, across);
        if (!p)
            return false;
        if (colour_) {
            luma = lumaOf(p);
            chroma = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        } else {
            luma = *p;
            chroma = 0;
        }
        return true;
    }

private:
    // The pixel at a point, or null outside the frame.
    const uint8_t* pixelAt(int side, double along, double across) const
    {
        const double u = side < 2 ? along : across, v = side < 2 ? across : along;
        const double x = u * cos_ - v * sin_, y = u * sin_ + v * cos_;
        if (x < 0 || y < 0 || x >= page_.width || y >= page_.lines)
            return nullptr;
        return image_ + std::size_t(y) * page_.bytesPerLine + (colour_ ? 3 : 1) * std::size_t(x);
    }

    const uint8_t* image_;
    const PageFormat& page_;
    bool colour_;
    double cos_, sin_;
};

} // namespace imgrefine

#endif
