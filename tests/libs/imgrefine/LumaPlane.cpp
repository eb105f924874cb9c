/*
 * Reduces an image's luma to block means, or borrows the image unreduced, and interpolates
 * bilinearly through at(), which hides where the values are held.
 */
#include "LumaPlane.h"

#include <algorithm>
#include <cmath>

namespace imgrefine_test {

LumaPlane::LumaPlane(const Image& image, long factor)
    : width_((long(image.width) + factor - 1) / factor), lines_((long(image.lines) + factor - 1) / factor)
{
    if (factor <= 1) {
        // Only the pointer is kept and v_ stays empty, so the image must outlive this plane.
        image_ = &image;
        return;
    }
    v_.resize(std::size_t(width_ * lines_));
    std::vector<double> sums(std::size_t(width_), 0.0);
    for (long by = 0; by < lines_; ++by) {
        std::fill(sums.begin(), sums.end(), 0.0);
        const long y0 = by * factor, y1 = std::min(long(image.lines), y0 + factor);
        for (long y = y0; y < y1; ++y)
            for (long bx = 0; bx < width_; ++bx) {
                const long x1 = std::min(long(image.width), (bx + 1) * factor);
                for (long x = bx * factor; x < x1; ++x)
                    sums[std::size_t(bx)] += image.luma(uint32_t(x), uint32_t(y));
            }
        for (long bx = 0; bx < width_; ++bx) {
            // A part block divides by the pixels it holds: width 10 at factor 4 gives three
            // blocks, the last 10 - 8 = 2 across.
            const long across = std::min(long(image.width), (bx + 1) * factor) - bx * factor;
            v_[std::size_t(by * width_ + bx)] = float(sums[std::size_t(bx)] / double(across * (y1 - y0)));
        }
    }
}

LumaPlane::LumaPlane(long width, long lines, float value)
    : width_(width), lines_(lines), v_(std::size_t(width * lines), value)
{
}

float LumaPlane::between(double x, double y) const
{
    // Clamping keeps both coordinates non-negative, so the casts below round down. At width 3, x =
    // 2.0 gives fx = 1.5, columns 1 and 2 weighted equally; x = 3.0 gives column 2 alone.
    const double fx = std::clamp(x - 0.5, 0.0, double(width_ - 1)), fy = std::clamp(y - 0.5, 0.0, double(lines_ - 1));
    const long x0 = long(fx), y0 = long(fy);
    const long x1 = std::min(x0 + 1, width_ - 1), y1 = std::min(y0 + 1, lines_ - 1);
    const double wx = fx - x0, wy = fy - y0;
    return float(at(x0, y0) * (1 - wx) * (1 - wy) + at(x1, y0) * wx * (1 - wy) + at(x0, y1) * (1 - wx) * wy +
                 at(x1, y1) * wx * wy);
}

} // namespace imgrefine_test
