// The luma of an image: the image itself, or its means over square blocks
// for a coarser look; read at whole pixels or between them.
#ifndef IMGREFINE_TEST_LUMAPLANE_H
#define IMGREFINE_TEST_LUMAPLANE_H

#include "SyntheticPage.h"

#include <vector>

namespace imgrefine_test {

class LumaPlane {
public:
    LumaPlane() = default;
    // Blocks of `factor` pixels each way (a part block at the far sides
    // counts what it holds); the image itself, unchanged, for 1.
    LumaPlane(const Image& image, long factor);
    // A plane of one value, to be filled.
    LumaPlane(long width, long lines, float value = 0);

    long width() const { return width_; }
    long lines() const { return lines_; }
    float at(long x, long y) const
    {
        return image_ ? float(image_->luma(uint32_t(x), uint32_t(y))) : v_[std::size_t(y * width_ + x)];
    }
    void set(long x, long y, float value) { v_[std::size_t(y * width_ + x)] = value; }
    // Between pixel centres (centres at k + 0.5), the nearest pixel's value
    // beyond the plane's edge.
    float between(double x, double y) const;

private:
    const Image* image_ = nullptr;
    long width_ = 0, lines_ = 0;
    std::vector<float> v_;
};

} // namespace imgrefine_test

#endif
