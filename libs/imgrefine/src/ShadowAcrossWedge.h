// Where a turned sheet lies against the frame's edge, the frame shows the
// backing beside a side only as a wedge between the two, narrowing to
// nothing where the sheet's edge meets the frame's or runs off it. The
// sheet's shadow crosses the wedge along the sheet's edge: the sheet
// starts where the tone climbs back from that shadow, which on the turned
// axes lies at one depth across the side wherever the wedge shows it.
#ifndef IMGREFINE_SHADOWACROSSWEDGE_H
#define IMGREFINE_SHADOWACROSSWEDGE_H

#include "PageFormat.h"
#include "PaperGeometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace imgrefine {

class ShadowAcrossWedge {
public:
    // `contrast` is the least step between the sheet and the backing that
    // the frame shows; `levelAt` the backing's level at a point of the page,
    // light falling off included.
    ShadowAcrossWedge(const uint8_t* image, const PageFormat& page, const PaperGeometry& paper, double contrast,
                      std::function<double(double, double)> levelAt);

    // Where the sheet starts beyond `side` (on the turned axis across it),
    // the frame's edge there at `edge` (its farthest): the shadow's crossing
    // where a wedge of backing beside part of the side at least shows it
    // over a few millimetres of lines, every piece of them crossing at one
    // depth. Nothing where no wedge shows the shadow.
    std::optional<double> sheetEdge(int side, double edge) const;

private:
    // One millimetre of lines along the side, from `from` to `to`: where the
    // tone in from the frame's edge climbs back halfway from the sheet's
    // shadow, past the backing's level at the frame's edge.
    std::optional<double> crossingOver(int side, double edge, double from, double to) const;
    // Where the shadow that dips at `dip` runs into a band along the sheet's
    // edge darker than any shadow: halfway down the step to it (`first` the
    // profile's start, `step` its samples apart, signed inward).
    std::optional<double> intoDarkBand(const std::vector<double>& profile, std::vector<double>::const_iterator dip,
                                       double first, double step, double level) const;
    // Where the shadow that dips at `dip` climbs to the sheet's own level,
    // darker than the backing's, and holds it: halfway up that climb.
    std::optional<double> ontoDarkerSheet(const std::vector<double>& profile,
                                          std::vector<double>::const_iterator dip, double first, double step,
                                          double level) const;
    // The widest wedge of backing the sheet's turn leaves beside `side`:
    // how far the frame's edge sweeps across the turned axis along it.
    double widestWedge(int side) const;
    // The tone less the backing's level at a point given on the turned
    // axes; false outside the frame or on its very edge.
    bool belowBacking(int side, double along, double across, double& difference, double& level) const;

    const uint8_t* image_;
    const PageFormat& page_;
    const PaperGeometry& paper_;
    double contrast_;
    std::function<double(double, double)> levelAt_;
    double cos_, sin_;
};

} // namespace imgrefine

#endif
