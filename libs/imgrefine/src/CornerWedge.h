// Where a turned sheet as wide or as tall as the frame meets the backing:
// its side leaves the frame's edge at a point, and beyond it the frame
// shows a thin wedge of backing in the corner, narrowing to nothing at that
// point. The sheet's side lies where the wedge's tone ends, on the sheet's
// own angle.
#ifndef IMGREFINE_CORNERWEDGE_H
#define IMGREFINE_CORNERWEDGE_H

#include "FrameBacking.h"
#include "PageFormat.h"
#include "PaperGeometry.h"

#include <cstdint>
#include <vector>

namespace imgrefine {

class CornerWedge {
public:
    // `image`, `page` and `backing` must outlive this.
    CornerWedge(const uint8_t* image, const PageFormat& page, const FrameBacking& backing);

    // The sheet turned by `frame.angle`, whose extent on its axes is
    // `frame` (the frame's): moves each side to where a wedge of backing
    // beyond it ends. False where fewer than `leastSides` sides (one at
    // the least) show one.
    bool sidesInWedges(PaperGeometry& frame, int leastSides = 1) const;

private:
    // The mean tone (per channel) of the frame's points at each whole
    // distance in from the frame's extent beyond `side`, up to `depth`;
    // `counts` is how many points each holds.
    void profile(const PaperGeometry& frame, int side, int depth, std::vector<double> (&tones)[3],
                 std::vector<double>& counts) const;
    // How far in from the frame's extent beyond `side` the wedge ends, and
    // its tone; false where the frame shows none there.
    bool wedgeEnd(const PaperGeometry& frame, int side, double& depthIn, BackingStrip::Tone& tone) const;

    const uint8_t* image_;
    const PageFormat& page_;
    const FrameBacking& backing_;
};

} // namespace imgrefine

#endif
