// The frame as drawn, seen on the upright sheet's own axes, as a
// straightened page shows it: each sheet point reads the frame where the
// frame was drawn to show it (its noise, dust and JPEG with it), and the
// caller's fill beyond the frame. Read at several coarser looks, each the
// frame's luma averaged over blocks.
#ifndef IMGREFINE_TEST_SHEETCANVAS_H
#define IMGREFINE_TEST_SHEETCANVAS_H

#include "FrameTruth.h"
#include "LumaPlane.h"

#include <map>

namespace imgrefine_test {

class SheetCanvas {
public:
    explicit SheetCanvas(const FrameTruth& truth);

    // The luma at a sheet point (pixels of the sheet, beyond it too), the
    // frame averaged over blocks of `factor` pixels.
    float at(Point onSheet, long factor);

private:
    const LumaPlane& frameAt(long factor);

    const FrameTruth& truth_;
    std::map<long, LumaPlane> frames_;
    float fill_ = 0;
};

} // namespace imgrefine_test

#endif
