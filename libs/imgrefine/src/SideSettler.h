// Settles each side of the sheet the outline finds: the strip the frame
// shows beyond it is walked (BackingStrip), told for backing or for the
// sheet by its tone, its ends and the sheet's shadow, and the side kept or
// moved to the frame's edge, past a sliver or a wedge of backing, or on
// where the sheet's edges run on.
#ifndef IMGREFINE_SIDESETTLER_H
#define IMGREFINE_SIDESETTLER_H

#include "BackingStrip.h"
#include "FrameBacking.h"
#include "PageFormat.h"
#include "PaperGeometry.h"
#include "ReducedLuma.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace imgrefine {

class SideSettler {
public:
    // `reduced` and `backing` must outlive this; the backing is measured
    // before a side is settled.
    SideSettler(const uint8_t* image, const PageFormat& page, const ReducedLuma& reduced,
                const FrameBacking& backing);

    // Each side keeps what the frame shows beyond it unless that is a strip
    // of backing told from the sheet. False when every side keeps all of
    // it: the sheet fills the frame.
    bool settleSides(PaperGeometry& paper) const;

private:
    // The light's plane at the middle of the frame's edge beyond a side.
    double lightBeyond(int side, const PaperGeometry& paper) const;
    // The tones of the strips that `told` takes, the light's plane taken out
    // (`even`), and their colour strengths.
    void stripTones(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                    bool (BackingStrip::*told)(BackingStrip::Tone&), std::vector<double>& even,
                    std::vector<double>& strength) const;
    // Whether the strips that `told` takes along two sides or more are all
    // of one tone: `level` is that tone with the light's plane taken out.
    bool stripsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                         bool (BackingStrip::*told)(BackingStrip::Tone&), double& level, double& chroma) const;
    // Whether the strips along two sides or more end in the sheet's shadow,
    // the tones either side of it apart, all of one tone that the corners
    // show for the backing's neither for sure nor at all: `level` is that
    // tone with the light's plane taken out.
    bool shadowsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper, double& level,
                          double& chroma) const;
    // Whether the sheet's shadow ends strips of one tone, the tones either
    // side of it apart, not of the paper's tone and of the caller's setting,
    // where the corners tell another tone for the backing but not for sure
    // (or of the paper's tone) and no strip of theirs ends at the sheet:
    // `level` is that tone with the light's plane taken out.
    bool shadowOutweighsCorners(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                double& level, double& chroma) const;
    // Whether the strips that end in the sheet's shadow, not of the paper's
    // tone, the tones either side of it apart, run to the frame's corners at
    // both their ends, all of one tone that those corners show though they
    // tell none of the ring's tones, and the backing's tone is another:
    // `level` is that tone as the strips show it.
    bool shadowRunsToCorners(std::unique_ptr<BackingStrip> (&strips)[4], double& level, double& chroma) const;
    // Whether the strip along the frame's top or bottom (`end`), of about
    // the paper's tone, runs from the frame's edge to the sheet's shadow and
    // on to the frame's corners past what lies along the sheet's sides
    // there: `level` is its tone with the light's plane taken out.
    bool shadowedEndOfFrame(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper, int& end,
                            double& level, double& chroma) const;
    // Whether the strips along two sides or more, all of one dark tone of
    // the caller's dark setting, each run from the frame's edge to a step up
    // to the sheet: `level` is that tone with the light's plane taken out.
    bool darkStepsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper, double& level,
                            double& chroma) const;
    // Whether the backing that only the caller's setting tells is shown
    // for sure along `side` by the sheet's shadow along another side, the
    // tones either side of it apart, beyond it a strip of the backing's tone
    // that is the tone of the strip along `side` too.
    bool shadowShowsTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper, int side) const;
    // Whether the strips along two sides that meet at a corner of the
    // sheet both end at it (`ended`, by side): where one holds the
    // backing's tone (its level `levelAt`, its colour strength `chroma`)
    // and the other does not, the frame's corner between them shows the
    // backing's strip's tone.
    bool endsMeetAtCorner(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                          const bool (&ended)[4], const std::function<double(double, double)>& levelAt,
                          double chroma) const;
    // Whether what the frame shows between a side as the outline finds it
    // (`found`, on the turned axis across the side) and the frame's edge
    // beyond it is all of the backing's level at its own points, but for
    // the sheet's shadow beside the side.
    bool wedgeOfBacking(int side, const PaperGeometry& paper, double found, double edge,
                        const std::function<double(double, double)>& levelAt) const;
    // Where the sheet starts past a sliver of backing along `side` too
    // narrow for a strip's walk: the frame shows the backing's level at its
    // edge (`edge`, on the turned axis across the side), then the sheet's
    // shadow and the sheet past it, within a couple of millimetres. False
    // where it does not.
    bool pastSliver(int side, const PaperGeometry& paper, double edge,
                    const std::function<double(double, double)>& levelAt, double& bound) const;
    // How far past a side's settled bound (`bound`, toward the frame's edge
    // at `edge`, on the turned axis across the side) the sheet's edges
    // along its two neighbouring sides run on: where the frame shows them
    // there, the sheet does too. `bound` when they do not.
    double edgesRunOn(int side, const PaperGeometry& paper, double bound, double edge) const;
    // How far past a side's bound (`bound`, toward the frame's edge at
    // `edge`) the sheet's edge along a neighbouring side runs on, showing
    // the step between the sheet and the backing it shows just within the
    // bound: print a millimetre or so within a sheet of about the backing's
    // tone ends a strip short of the run `edgesRunOn` asks for. `bound`
    // when it runs on less than half a millimetre.
    double stepsRunOn(int side, const PaperGeometry& paper, double bound, double edge) const;
    // Whether both of the sheet's edges along the neighbouring sides run on
    // into the frame's edge past a side's bound (`bound`, toward the
    // frame's edge at `edge`) closer to it than `edgesRunOn` looks: the
    // window cuts the sheet a millimetre or two past print there.
    bool edgesIntoFrameEdge(int side, const PaperGeometry& paper, double bound, double edge) const;
    // Whether the sheet's edges along both neighbours of `side` run on from
    // past `bound` all the way to the frame's edge (`edge`) as one faint
    // step each, the same along the whole strip: a tint or a band along the
    // side, a few levels off the backing, that the window cuts or that lies
    // flush with it, still shows the sheet's sides beside it (one side alone
    // where the other lies along the frame's edge).
    bool faintEdgesToFrameEdge(int side, const PaperGeometry& paper, double bound, double edge) const;
    // Whether the sheet's edge along `side` lies at the frame's edge, within
    // a millimetre of it: the frame shows no backing beside it.
    bool flushWithFrame(int side, const PaperGeometry& paper) const;
    // Whether the sheet's shadow along a neighbour of `side` that lies at
    // the frame's edge runs on from within the sheet past `bound` all the
    // way to the frame's edge (`edge`): a band or a tint along the side,
    // flush with the window or cut by it, is the sheet's, whatever its tone.
    bool shadowToFrameEdge(int side, const PaperGeometry& paper, double bound, double edge) const;
    // How far a line along the frame's edge beside `neighbour` dips below
    // what lies a millimetre or two within it, over the lines `from` to
    // `to` across the side being walked, and where it lies (`at`, lines in
    // from the frame's edge). False where the frame does not hold it.
    bool dipAtFrameEdge(int neighbour, const PaperGeometry& paper, double from, double to, double& dip,
                        int& at) const;
    // The profile across the sheet's edge along `side`, over the lines
    // `from` to `to` across the side being walked: the step from what lies
    // beyond the edge to the sheet, and how far a line along the edge (the
    // sheet's shadow) dips below both. False where the frame does not show
    // both sides of it.
    bool edgeAcross(int side, const PaperGeometry& paper, double from, double to, double& step, double& dip) const;
    // Whether the sheet's edge along `neighbour` lies past the frame's edge
    // beyond `side` on the line `line` across `side`.
    bool pastFrameEdge(int side, int neighbour, const PaperGeometry& paper, double line) const;
    // The line across `side` where the sheet's edge along `neighbour` leaves
    // the frame beyond `side`, no farther than `edge`: short of the farthest
    // edge where the sheet is turned.
    double frameEdgeAlong(int side, int neighbour, const PaperGeometry& paper, double edge) const;
    // Whether a profile across a sheet's edge (its `step` and `dip`, as
    // `edgeAcross` gives them) shows the edge: either as clear as the least
    // step between sheet and backing.
    bool edgeShown(double step, double dip) const;

    const uint8_t* image_;
    const PageFormat& page_;
    const ReducedLuma& reduced_;
    const FrameBacking& backing_;
};

} // namespace imgrefine

#endif
