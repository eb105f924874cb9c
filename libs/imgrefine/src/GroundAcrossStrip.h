// Whether the sheet's own ground runs on across what a side's strip walk
// took for backing: a band, a tint or the paper itself that lies within the
// sheet and carries on, of one tone all the way, over the strip to the
// frame's edge. The backing lies under the sheet, of its own tone beside
// all of a side; nothing of the sheet's crosses it. Where the sheet's
// ground does, the sheet runs off the frame there, and the strip (a tint or
// a band along the side of about the backing's tone) is the sheet's own.
#ifndef IMGREFINE_GROUNDACROSSSTRIP_H
#define IMGREFINE_GROUNDACROSSSTRIP_H

#include "BackingStrip.h"
#include "PageFormat.h"
#include "PaperFinder.h"
#include "SheetAxes.h"

#include <cstdint>
#include <vector>

namespace imgrefine {

class GroundAcrossStrip {
public:
    // `contrast` is the least step between the sheet and the backing that
    // the frame shows, `chromaContrast` the same in colour strength.
    GroundAcrossStrip(const uint8_t* image, const PageFormat& page, const PaperGeometry& paper, double contrast,
                      double chromaContrast);

    // Whether the sheet's ground runs from within the sheet past `side`'s
    // bound (`bound`, on the turned axis across the side) on to the frame's
    // edge (`edge`, its farthest), unlike the strip's tone at the frame's
    // edge (`strip`), over two millimetres of lines in a row at least. On
    // lines where the frame's edge falls short of its farthest the ground
    // may be a turned sheet's corner past the frame, with backing beside
    // the rest of the side: they tell nothing.
    bool runsAcross(int side, double bound, double edge, const BackingStrip::Tone& strip) const;
    // How far past `side`'s bound (`bound`) what lies along the sheet's
    // ends runs on: a band or the paper along a neighbouring side, unlike
    // the strip's tone at the frame's edge (`strip`), carries on across the
    // strip as far as the sheet does, where the strip's walk, which leaves
    // the ends out, saw only its middle. `edge` where it runs off the frame,
    // `bound` where it runs on less than two millimetres.
    double endsRunOn(int side, double bound, double edge, const BackingStrip::Tone& strip) const;

private:
    // How far past the bound the tone of a lane along the ends (the lines
    // `from` to `to` along the side) that holds just within it runs on,
    // where it is unlike `strip`; `offFrame` where it runs to the frame's
    // edge. False where the lane is not unlike the strip there.
    bool laneRunsOn(int side, double bound, double edge, double from, double to, const BackingStrip::Tone& strip,
                    double& reached, bool& offFrame) const;
    // Where the lane's tone (`within`) changes to what lies past it, in or
    // just before the window of `count` points from `nearSide` outward that
    // left it: the first line whose tone is nearer what lies past than
    // `within`; `held` where no line shows it.
    double toneChange(int side, const std::vector<double>& lines, double nearSide, double outward, int count,
                      double within, double withinChroma, double held) const;
    // The lane's tone over `count` points across from `nearSide` outward:
    // the median over its lines of each line's mean; false where the frame
    // holds them on fewer than half its lines.
    bool laneTone(int side, const std::vector<double>& lines, double nearSide, double outward, int count,
                  double& luma, double& chroma) const;
    // The tone across the strip over the lines `from` to `to` along the
    // side, half a millimetre at a time from within the sheet outward, up
    // to half a millimetre before the frame's edge; false where it does not
    // hold one tone that far, or is not unlike `strip`.
    bool groundAcross(int side, double bound, double edge, double from, double to,
                      const BackingStrip::Tone& strip) const;

    const PageFormat& page_;
    const PaperGeometry& paper_;
    double contrast_, chromaContrast_;
    SheetAxes axes_;
    // The lane's lines' tones, kept from one look to the next.
    mutable std::vector<double> lumas_, chromas_;
};

} // namespace imgrefine

#endif
