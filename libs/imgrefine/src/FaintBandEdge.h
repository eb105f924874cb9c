// Where a band along a side of the sheet, of nearly the backing's tone,
// meets the backing beyond it. On a dark backing, or a light one that
// shows no shadow of the sheet, nothing marks the sheet's edge, and a band
// a few levels off the backing passes for more of it: the strip's walk
// ends at the band's inner edge, where the paper steps up from it. A
// person still sees the band: its tone ends in a straight line along the
// whole side, a step of a few levels, and at the sheet's ends (the edges
// of the sides it meets) the band's tone lies inside and the backing's
// tone runs on outside beside it, where beyond the band the two are one.
#ifndef IMGREFINE_FAINTBANDEDGE_H
#define IMGREFINE_FAINTBANDEDGE_H

#include "PageFormat.h"
#include "PaperGeometry.h"
#include "SheetAxes.h"

#include <cstdint>
#include <vector>

namespace imgrefine {

class FaintBandEdge {
public:
    FaintBandEdge(const uint8_t* image, const PageFormat& page, const PaperGeometry& paper);

    // Where the sheet's edge lies beyond `side`'s bound (`bound`, on the
    // turned axis across the side; `edge` the frame's farthest there): the
    // outer edge of a band of one tone between the bound and the backing,
    // which the sheet's ends show inside them and not beside the backing;
    // `bound` where none does.
    double edgeBeyond(int side, double bound, double edge) const;

private:
    // The tones of the lines along the side from `bound` outward, a
    // 150 dpi pixel apart, up to half a millimetre before the frame's edge:
    // each the median of its pieces' means, so that print and dust on part
    // of a line leave it as it is.
    std::vector<double> lineTones(int side, double bound, double outward, double edge) const;
    // The mean tone between `from` and `to` along the side on the line
    // `across`; NaN where part of that lies outside the frame.
    double meanAlong(int side, double across, double from, double to) const;
    // Beside the sheet's end at `end` (`endOutward` the way beyond it along
    // the side), over lines `first` to `last` of those `lineTones` gives
    // from `bound` `outward`: the median over the lines of the tone beyond
    // the end less the tone within it, on the lines where the frame holds
    // both (a turned sheet's end leaves the frame on the lines nearest its
    // edge); false where fewer than `leastHeld` lines do.
    bool besideEnd(int side, double bound, double outward, double end, double endOutward, std::size_t first,
                   std::size_t last, std::size_t leastHeld, double& difference) const;
    // Whether the band's tone (`band`, a `step` off the backing beyond it)
    // is the sheet's own ground, the median of the lines within `bound`
    // (`outward` the way beyond it): the sheet's margin outside a band or a
    // photograph that lies a little within its edge.
    bool ofSheetGround(int side, double bound, double outward, double band, double step) const;
    double lumaAt(int side, double along, double across) const;

    const PageFormat& page_;
    const PaperGeometry& paper_;
    SheetAxes axes_;
    double mm_, apart_;
};

} // namespace imgrefine

#endif
