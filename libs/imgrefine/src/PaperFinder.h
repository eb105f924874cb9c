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
#include <vector>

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
    // sheet keeps the whole frame (nothing beyond it is told for backing)
    // and is not turned as the text is, by more than the crop's inset at
    // the frame's corners.
    // When fewer than two of the sheet's edges can be measured, `textAngle`
    // (if given) checks the angle.
    bool find(PaperGeometry& paper, const TextAngle& textAngle = nullptr);

private:
    // Where every side kept the frame's edge about a sheet the outline finds
    // turned by `angle`, as the text is: `paper` is the frame's extent on
    // the text's axes. False where the text tells no turn, or another.
    bool turnedLikeText(PaperGeometry& paper, double angle, const TextAngle& textAngle) const;

    using Point = PaperOutline::Point;
    using SideFit = PaperOutline::SideFit;

    // A box on the reduced frame, on the full one.
    PaperGeometry onFrame(PaperGeometry reducedBox) const;
    // Each side's edge fitted square to `rough`; how many fit.
    int fitSides(const PaperGeometry& rough, SideFit (&sides)[4]) const;
    // Where no side fits square to `rough`, another angle of the outline's
    // own stretches that shows the sheet's edges, if any, with its fits.
    void refitAlongOtherStretches(const std::vector<Point>& hull, PaperGeometry& rough, SideFit (&sides)[4]) const;

    // Whether the sheet's outline (on the reduced frame) runs to the frame's
    // edge.
    bool reachesFrameEdge(const std::vector<Point>& hull) const;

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
