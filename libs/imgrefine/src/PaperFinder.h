// Finds the sheet of paper in a scan: its angle to the image axes and its
// bounds, from the contrast between the paper and the scanner's backing.
#ifndef IMGREFINE_PAPERFINDER_H
#define IMGREFINE_PAPERFINDER_H

#include "CornerWedge.h"
#include "FrameBacking.h"
#include "PageFormat.h"
#include "PaperGeometry.h"
#include "PaperOutline.h"
#include "ReducedLuma.h"
#include "SideSettler.h"

#include <cstdint>
#include <functional>

namespace imgrefine {

// Skew of the page's text (radians, as PaperGeometry::angle), or false when
// it cannot be told.
using TextAngle = std::function<bool(double& angle)>;

class PaperFinder {
public:
    // `backing` is the backing's nominal value: below 128 a dark backing,
    // else a light one. Of the levels the frame shows beside the paper's,
    // the one nearest it is the backing's.
    PaperFinder(const uint8_t* image, const PageFormat& page, int backing);

    // False when no sheet stands out from a visible backing, or when the
    // sheet keeps the whole frame (nothing beyond it is told for backing).
    // When fewer than two of the sheet's edges can be measured, `textAngle`
    // (if given) checks the angle.
    bool find(PaperGeometry& paper, const TextAngle& textAngle = nullptr);

private:
    using Point = PaperOutline::Point;
    using SideFit = PaperOutline::SideFit;

    const PageFormat& page_;
    ReducedLuma reduced_;
    ReducedLuma chroma_;   // colour pages only
    FrameBacking backing_; // what the frame shows of the backing
    PaperOutline outline_; // the sheet standing out from it
    SideSettler settler_;  // each side settled against it
    CornerWedge wedge_;    // a sheet as wide or tall as the frame, turned
};

} // namespace imgrefine

#endif
