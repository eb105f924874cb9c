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

} // namespace imgrefine

#endif
