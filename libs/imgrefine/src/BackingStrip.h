// What the frame shows beyond one side of a sheet, walked line by line from
// the frame's edge inward: the strip of backing there, when the frame tells
// one, and the sheet's marks that no crop may take.
//
// The crop's rule, side by side: (a) no line it takes away holds marks of
// the sheet (print, a rule, a photograph, a tint's edge); (b) it takes the
// backing away wherever the frame shows it: a strip of lines without marks,
// of the backing's own tone (as the frame shows it where it surely is
// backing), ended by the sheet's shadow or by a step of tone. A strip of
// any other tone is the sheet's; where the frame shows the backing nowhere
// for sure, only the sheet's shadow tells a strip for backing. Where
// nothing tells the strip from the sheet, it stays.
#ifndef IMGREFINE_BACKINGSTRIP_H
#define IMGREFINE_BACKINGSTRIP_H

#include "PageFormat.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace imgrefine {

class BackingStrip {
public:
    // A line's tone: its brightness and, on a colour page, its colour
    // strength (0 on a gray page).
    struct Tone {
        double luma = 0;
        double chroma = 0;
    };

    // One side of a sheet turned by `angle` (radians, as PaperGeometry):
    // `side` 0 top, 1 bottom, 2 left, 3 right. The lines run along the side
    // between `from` and `to` on the turned axes; `frameEdge` is the
    // frame's extent beyond the side on the turned axis across it, and
    // `deepest` how far in from there the walk may go (30 cm at most: an
    // outline deeper than the walk goes is not taken). `paperTone` is the
    // sheet's own paper, which no strip of backing shows.
    BackingStrip(const uint8_t* image, const PageFormat& page, double angle, int side, double from, double to,
                 double frameEdge, double deepest, double paperTone);

    // The side's bound on the turned axis: `found` (the sheet's edge as the
    // outline gives it) where the frame beyond it holds no marks and keeps
    // no strip of backing told; else the end of that strip, or the frame's
    // edge when none is told.
    double settle(double found);
    // Whether a strip of backing runs from the frame's edge to the sheet's
    // shadow, not of the paper's tone, and its tone: backing for sure.
    bool shadowedStrip(Tone& tone);
    // The backing's tone beyond this side, where the frame surely shows
    // backing somewhere; until it is known, only the sheet's shadow tells
    // a strip for backing.
    void knowBacking(const Tone& tone) { backing_ = tone; }

private:
    struct Line {
        bool usable = false;          // enough of it inside the frame
        bool shades = false;          // a photograph along it
        Tone tone;                    // marks and dust left out
        std::size_t inside = 0;       // points inside the frame
        std::vector<int8_t> standOut; // each point: -1 or 1 where it stands out dark or light, else 0
    };

    // Where a line's points lie on the page, and which of them lie inside
    // the frame.
    struct Span {
        double x0 = 0, y0 = 0, dx = 0, dy = 0;
        std::size_t from = 0, to = 0;
    };

    // Lines are `step_` pixels apart, as are the points along them (the
    // pixels of a 150 dpi page at any resolution), but for a few thousand
    // points at most on a line.
    const Line& line(std::size_t k);
    Span spanOf(std::size_t k) const;
    // Measures the next few lines from `first` on.
    void measureFrom(std::size_t first);
    // A line from its points' brightness and colour strength inside the
    // frame (none when too few of them are).
    Line lineOf(const Span& span, const std::vector<double>& values, const std::vector<double>& chroma) const;
    // Print or a photograph along line `k`.
    bool marksAt(std::size_t k);
    double boundAt(double lines) const { return frameEdge_ + inward_ * lines * step_; }
    // The line past a strip of lines from the frame's edge, without marks
    // and of one tone (`tone` where it ends, `atEdge` at the frame's edge),
    // or 0 when none lies there.
    std::size_t stripFromEdge(Tone& tone, Tone& atEdge);
    // The line where the sheet starts past a strip of backing told from it,
    // or 0 when the frame tells none.
    std::size_t toldStrip();
    // Where the strip ending at `end`, of `tone`, gives way to the sheet:
    // the line, or 0 when neither a shadow nor a step tells it, and whether
    // the sheet's shadow tells it.
    struct SheetStart {
        std::size_t line = 0;
        bool shadow = false;
    };
    SheetStart sheetPast(std::size_t end, const Tone& tone);
    // Of the backing's tone, where the frame shows it for sure.
    bool ofBacking(const Tone& tone) const;
    // The tone of the measured lines from `first` to before `last`; false
    // when none is measured.
    bool toneOver(std::size_t first, std::size_t last, Tone& tone);
    bool marksWithin(std::size_t first, std::size_t last);
    // Whether the tone runs on across line `k`, measured on both sides of
    // it.
    bool toneRunsOnAt(std::size_t k);

    const uint8_t* image_;
    const PageFormat& page_;
    double cos_, sin_;
    bool alongX_; // the lines run along the turned x axis (top and bottom sides)
    double step_;
    double along_;      // between the points of a line
    double firstPoint_; // on the turned axis along the side
    std::size_t points_; // along a whole line
    double frameEdge_;
    double inward_; // +1 or -1 along the turned axis across the side
    std::size_t deepest_; // lines
    double paperTone_;
    std::optional<Tone> backing_;
    std::size_t millimetre_; // lines
    std::deque<Line> lines_; // measured as the walk reaches them; a deque keeps them in place
};

} // namespace imgrefine

#endif
