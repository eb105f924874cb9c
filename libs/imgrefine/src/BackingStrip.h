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
//
// Each line is compared piece by piece (pieces of a couple of millimetres
// along it) with the strip as it runs from the frame's edge, so that
// a step along part of the side (a photograph over part of it, the rest
// paper of the backing's tone) ends the strip as a step along all of it
// does; light changing along the line changes the strip's pieces alike.
#ifndef IMGREFINE_BACKINGSTRIP_H
#define IMGREFINE_BACKINGSTRIP_H

#include "PageFormat.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace imgrefine {

class BackingStrip {
public:
    static constexpr double kUnknownLines = std::numeric_limits<double>::quiet_NaN();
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
    // sheet's own paper, which no strip of backing shows (NaN where it is
    // not known).
    BackingStrip(const uint8_t* image, const PageFormat& page, double angle, int side, double from, double to,
                 double frameEdge, double deepest, double paperTone);

    // The side's bound on the turned axis: where the sheet starts past a
    // strip of backing told from it; the frame's edge when no strip is
    // told.
    double settle();
    // Walks the strip from the frame's edge (what the calls below look at).
    void walkStrip() { walk(); }
    // Whether a strip of backing runs from the frame's edge to the sheet's
    // shadow, not of the paper's tone, and its tone: backing for sure.
    bool shadowedStrip(Tone& tone);
    // Whether a strip runs from the frame's edge to the sheet's shadow, the
    // tones either side of it apart, and its tone, whatever the paper's.
    bool shadowApart(Tone& tone);
    // The strip's tone at the frame's edge.
    Tone toneAtEdge() { return walk().atEdge; }
    // Where the walk finds the sheet's edge past the strip, on the turned
    // axis across the side.
    double walkedEdge() { return boundAt(walk().sheetStart); }
    // Whether a strip runs from the frame's edge to a line darker than it
    // that the sheet's shadow may be.
    bool endsInShadow() { return walk().end > walk().first && walk().ending == Ending::Shadow; }
    // Whether a strip runs from the frame's edge to a step of tone.
    bool endsInStep() { return walk().end > walk().first && walk().ending == Ending::Step; }
    // Whether the walk finds a strip at all, however it ends.
    bool walkedStrip() { return walk().end > walk().first; }
    // Whether a strip runs from the frame's edge to a step up to a lighter
    // tone, and its tone.
    bool stepsUp(Tone& tone);
    // How many lines the sheet's shadow spans past the strip, where the walk
    // sees it climb back to the sheet or leave its shelf; NaN where not.
    double shadowLines() { return walk().end > walk().first ? walk().shadowLines : kUnknownLines; }
    // The sheet's extent along the side (its two ends on the turned axis),
    // whatever of it the frame shows.
    void knowEnds(double low, double high) { ends_ = std::make_pair(low, high); }
    // Whether a strip along another side of the sheet ends in a line that
    // the sheet's shadow may be.
    void knowShadowElsewhere(bool seen) { shadowElsewhere_ = seen; }
    // How many lines the sheet's shadow spans along another side (the
    // narrowest seen; NaN where none is).
    void knowShadowLinesElsewhere(double lines) { shadowLinesElsewhere_ = lines; }
    // That the sheet's edge at the strip's end runs across the frame, what
    // lies along the sheet's sides ending there.
    void knowEdgeAcrossFrame() { edgeAcrossFrame_ = true; }
    // The backing's level at a point of the page (light falling off
    // included) and its colour strength, where the frame shows the backing
    // somewhere (`sure`: for sure, not only as the caller's setting has it);
    // until it is known, only the sheet's shadow tells a strip for backing.
    void knowBacking(std::function<double(double x, double y)> levelAt, double chroma, bool sure)
    {
        backingLevelAt_ = std::move(levelAt);
        backingChroma_ = chroma;
        backingSure_ = sure;
    }

private:
    struct Line {
        bool usable = false;          // enough of it inside the frame
        bool shades = false;          // a photograph along it
        Tone tone;                    // marks and dust left out
        std::size_t inside = 0;       // points inside the frame
        std::size_t first = 0;        // the first of them
        std::vector<float> luma;      // of the points inside the frame
        std::vector<float> chroma;    // the same, on a colour page
        std::vector<int8_t> standOut; // each point: -1 or 1 where it stands out dark or light, else 0
        std::vector<uint8_t> standsFar; // each point: 1 where it stands out far beyond that
    };

    // Where a line's points lie on the page, and which of them lie inside
    // the frame.
    struct Span {
        double x0 = 0, y0 = 0, dx = 0, dy = 0;
        std::size_t from = 0, to = 0;
    };

    // How a strip from the frame's edge ends: the sheet's shadow, a step of
    // tone (along all of the side or a stretch of it), print, or not at all.
    enum class Ending { None, Shadow, Step, Marks };
    // The strip from the frame's edge: its lines, its tone at the frame's
    // edge, how it ends and where the sheet starts past it (in lines from
    // the frame's edge, a fraction of a line where the tone crosses).
    struct Walk {
        std::size_t first = 0, end = 0; // no strip: end == first
        Tone atEdge;
        Ending ending = Ending::None;
        double sheetStart = 0;
        bool sidesApart = false; // the tones either side of a shadow differ
        double shadowLines = kUnknownLines; // from the strip's end to the sheet, where a shadow is seen whole
        double shadowDip = 0; // below the strip, of the line that a shadow may be
        bool dipClimbsBack = false; // that line's pieces back at the strip's tone right past it
    };

    // Lines are `step_` pixels apart, as are the points along them (the
    // pixels of a 150 dpi page at any resolution), but for a few thousand
    // points at most on a line.
    const Line& line(std::size_t k);
    Span spanOf(double position) const;
    // Measures the next few lines from `first` on.
    void measureFrom(std::size_t first);
    // The line at `position` (lines from the frame's edge, its middle at
    // k + 0.5 for line k), sampled on its own.
    Line lineAt(double position) const;
    // A line from its points' brightness and colour strength inside the
    // frame (none when too few of them are).
    Line lineOf(const Span& span, std::vector<double>& values, std::vector<double>& chroma) const;
    // Print or a photograph along line `k`; `faintToo`: print that stands
    // out little counts too (just past a strip, where the sheet lies).
    bool marksAt(std::size_t k, bool faintToo = false);
    // Print along line `k` that runs on over the next lines, as a stroke
    // does where a line of specks does not.
    bool printRunsOn(std::size_t k);
    double boundAt(double lines) const { return frameEdge_ + inward_ * lines * step_; }

    // The mean of each piece of a line, where enough of the piece lies
    // inside the frame (else NaN).
    std::vector<double> piecesOf(const Line& l, bool chroma) const;
    const Walk& walk();
    Walk walkFrom(std::size_t start);
    // Brightness at a point given on the turned axes along and across the
    // side; NaN outside the frame.
    double lumaAtTurned(double along, double across) const;
    // The tone a few millimetres each way across an end of the sheet (its
    // position along the side, `outward` the way beyond it), and whether an
    // edge (a step, the shadow) lies there, over lines `fromLine` to
    // `toLine`; not measured where that reaches outside the frame, beyond
    // the end past `leastBeyond` (by default all the reach).
    struct Across {
        bool measured = false, edge = false;
        double outside = 0, inside = 0;
        double backing = 0; // the backing's level beyond the end, where it is known
    };
    Across acrossEnd(double end, double outward, double fromLine, double toLine) const
    {
        return acrossEnd(end, outward, fromLine, toLine, endReach());
    }
    Across acrossEnd(double end, double outward, double fromLine, double toLine, double leastBeyond) const;
    // How far each way of an end the look reads, and the least it reads
    // beyond the end where the frame holds no more.
    double endReach() const;
    double leastBeyondEnd() const;
    bool sheetRunsThrough(const Walk& w) const;
    bool runsPastEnds(double sheetStart) const;
    // Whether the sheet's edge at one of its ends at least shows beside the
    // sheet just past the strip and not beside the strip, and no edge of the
    // sheet (a step, its shadow) runs on through the strip beside either.
    bool endsShowBacking(const Walk& w) const;
    // Whether, at an end of the sheet that lies at the frame's edge, the
    // frame's edge shows the strip's tone beside the strip and another tone
    // (a band or a photograph along that end) just past the line that ends
    // the strip: what runs along the sheet's end stops at its side.
    bool endPrintStopsAtStrip(const Walk& w) const;
    // Whether the sheet's ends beside the strip lie at the frame's edges
    // along a line that spans `low` to `high` across the frame.
    bool endsAtFrameEdges(double low, double high) const;
    // Whether the dark line within one tone that ends the strip `w` runs
    // across the whole frame, the sheet's ends lying at or past the frame's
    // edges, dips no deeper than the sheet's shadow leaves the backing,
    // climbs back to the strip's tone right past it, and parts the strip
    // from paper of about its tone.
    bool shallowLineAcrossFrame(const Walk& w) const;
    // Whether the step that ends the strip is a thin light line with the
    // strip's own tone again past it (a hairline across a band).
    bool lightLineWithinTone(const Walk& w);
    // The along-side extent of the frame on the line at `across`.
    std::pair<double, double> frameAlong(double across) const;
    // The median brightness over lines `fromLine` to `toLine`, along the
    // couple of millimetres just inside the frame's edge beyond `outward`.
    double toneAlongFrameEdge(double fromLine, double toLine, double outward) const;
    void endOf(Walk& w, std::vector<double>& reference, std::vector<double>& referenceChroma, double tolerance,
               double chromaTolerance);
    // Where the pieces `chosen`, off the strip by a little colour alone at
    // line `from`, step off it in brightness too, within a colour block of
    // a JPEG frame on: the line (`edge`) and the stepped `level`; false,
    // both left as they are, where they do not.
    bool brightnessStepPast(const std::vector<uint8_t>& chosen, const std::vector<double>& reference,
                            const std::vector<double>& referenceChroma, std::size_t from, double tolerance,
                            double& edge, double& level);
    // Whether the dark bar past the strip `w` that print on the strip's
    // ground would make (stepping down by `level` from line `from` on) is
    // a band along the sheet's edge: the sheet's ends show it, and no edge
    // beside the strip.
    bool bandAlongEdge(const Walk& w, const std::vector<uint8_t>& chosen, const std::vector<double>& reference,
                       double from, double level) const;
    // Where the walk stopped short of the sheet's shadow on the ringing a
    // JPEG frame leaves about it: the shadow past the ringing ends the
    // strip (`w` set as a shadow ends it); false, `w` left as it is, where
    // no shadow lies past lines of the strip's tone.
    bool shadowPastRinging(Walk& w, const std::vector<double>& reference, const std::vector<double>& referenceChroma,
                           double stripLevel, std::size_t looked);
    // Where a faded colour alone ended the walk (the line that did is off
    // the strip by `lumaOff` and `colourOff`, its pieces set off by colour
    // alone `faded`), the step of brightness within a colour block of a
    // JPEG frame on ends the strip; false, `w` left as it is, where none
    // does.
    bool stepPastFadedColour(Walk& w, double lumaOff, double colourOff, const std::vector<uint8_t>& faded,
                             const std::vector<double>& reference, const std::vector<double>& referenceChroma,
                             double tolerance);
    // Where print ended the walk at line `w.end`: the strip ends in a step
    // up to the sheet (`w` set as a step ends it) where the ground between
    // the print stays brighter than the strip's `stripLevel` past it; false,
    // `w` left as it is, where it does not.
    bool printOnBrighterGround(Walk& w, double stripLevel);
    // Whether the pieces `chosen`, stepped down past the strip, come back
    // to the strip's tone within a few millimetres from line `from`: print
    // on the strip's own ground, which is then the sheet's.
    bool toneResumes(const std::vector<uint8_t>& chosen, const std::vector<double>& reference, std::size_t from,
                     double tolerance);
    // Where a slanted shadow's pieces, read on two lines, climb back to the
    // sheet on the whole.
    double slantedStart(const std::vector<uint8_t>& chosen, const std::vector<uint8_t>& onNext,
                        const std::vector<double>& reference, double level, double at, double nextAt,
                        double reach) const;
    // Where the tone of the pieces `chosen` crosses `level` (against the
    // strip's `reference`) between lines `from` and `to`, in lines from
    // the frame's edge, found on lines a quarter of a line apart.
    double crossing(const std::vector<uint8_t>& chosen, const std::vector<double>& reference, double level,
                    double from, double to, bool rising) const;
    // Whether print runs across the step that ends a dark strip `w`: marks
    // darker than the strip in line with marks darker than the sheet just
    // past the step, at a few places along the side.
    bool printCrossesStep(const Walk& w) const;
    // Whether a band across the sheet's end, the window cutting it or flush
    // with it there, runs on over the strip to the frame's edge.
    bool bandCrossesStrip(const Walk& w) const;
    // Whether the strip is of the backing's tone, where the frame shows it.
    bool stripOfBacking(const Walk& w);
    // Whether the strip, no wider than a colour block of a JPEG frame, owes
    // its colour to the sheet's just past it.
    bool tintedBySheet(const Walk& w);
    bool nearPaper(const Tone& tone) const;
    // Whether line `k` holds ink darker than any shadow on a strip of
    // `stripLevel` over more of its points than dust covers, in both its
    // halves: print along the side.
    bool inkDarkerThanShadow(std::size_t k, double stripLevel);
    // Where the sheet starts past the sheet's shadow that a step down from
    // the strip `w` runs into, the shadow as wide as along another side;
    // `start` where the lines there do not all lie at its depth or below.
    double pastShadowElsewhere(const Walk& w, double start);
    // Where the sheet starts past the strip `w`: no later than the first
    // line of print past the strip.
    double beforePrint(const Walk& w);
    // Where the sheet starts past the sheet's shadow that a step down from
    // the strip `w` passes through; `start` where none shows.
    double pastShadow(const Walk& w, double start);
    // The tone of the measured lines from `first` to before `last`; false
    // when none is measured.
    bool toneOver(std::size_t first, std::size_t last, Tone& tone);

    const uint8_t* image_;
    const PageFormat& page_;
    double cos_, sin_;
    bool alongX_; // the lines run along the turned x axis (top and bottom sides)
    double step_;
    double along_;      // between the points of a line
    double firstPoint_; // on the turned axis along the side
    std::size_t points_; // along a whole line
    std::size_t piece_;  // points in a piece of a line
    double frameEdge_;
    double inward_; // +1 or -1 along the turned axis across the side
    std::size_t deepest_; // lines
    double paperTone_;
    std::function<double(double, double)> backingLevelAt_; // empty until the backing is known
    double backingChroma_ = 0;
    bool backingSure_ = false;
    bool shadowElsewhere_ = false;
    double shadowLinesElsewhere_ = kUnknownLines;
    bool edgeAcrossFrame_ = false;
    std::size_t millimetre_; // lines
    std::deque<Line> lines_; // measured as the walk reaches them; a deque keeps them in place
    std::optional<Walk> walk_;
    std::optional<Walk> pastStrip_; // past a strip on the backing that the first walk steps into
    std::optional<std::pair<double, double>> ends_;
};

} // namespace imgrefine

#endif
