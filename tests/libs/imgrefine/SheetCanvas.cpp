/*
 * Reads the frame's luma at sheet points, building the averaged plane for each block size on first
 * request and keeping it.
 */
#include "SheetCanvas.h"

namespace imgrefine_test {

SheetCanvas::SheetCanvas(const FrameTruth& truth) : truth_(truth), fill_(float(truth.fill)) { }

const LumaPlane& SheetCanvas::frameAt(long factor)
{
    auto it = frames_.find(factor);
    if (it == frames_.end())
        it = frames_.emplace(factor, LumaPlane(*truth_.frame, factor)).first;
    return it->second;
}

float SheetCanvas::at(Point s, long factor)
{
    const Point f = truth_.frameOf(s);
    if (!truth_.inFrame(f))
        return fill_;
    // The plane counts in blocks: frame pixel 10 at factor 4 is 2.5.
    return frameAt(factor).between(f.x / double(factor), f.y / double(factor));
}

} // namespace imgrefine_test
