// Where the sheet of paper lies in a scan: its angle to the image axes and
// its bounds along the turned axes.
#ifndef IMGREFINE_PAPERGEOMETRY_H
#define IMGREFINE_PAPERGEOMETRY_H

namespace imgrefine {

// A rectangle turned by `angle` (radians; positive turns the x axis toward
// +y, which is clockwise on screen). Its bounds are given along the turned
// axes u = x cos a + y sin a and v = -x sin a + y cos a, in pixels.
struct PaperGeometry {
    double angle = 0;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// The crop stays this far inside the sheet's found edge, so that no
// backing line or edge shadow is left on the page.
constexpr double kCropInsetMm = 0.25;

// The bound along a side: 0 top, 1 bottom, 2 left, 3 right.
inline double boundOf(const PaperGeometry& g, int side)
{
    return side == 0 ? g.top : side == 1 ? g.bottom : side == 2 ? g.left : g.right;
}

} // namespace imgrefine

#endif
