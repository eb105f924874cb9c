// Where a page that a crop returned lies on the upright sheet it was cut
// from: the turn and shift that carry the page's points onto the sheet's,
// to a fraction of a pixel. The page is a straightened cut of the frame,
// so it is found on the frame itself as the sheet's axes see it
// (SheetCanvas): its noise and dust hold it in place where the sheet has
// nothing to tell one place from another.
//
// First on blocks of 2 mm: the page laid straight (a straightened page) or
// turned as the frame is (a page left unturned), at every shift that keeps
// it on the frame, then turned up to 1.5 degrees either way in half degrees
// about each of the best few shifts. From each, on a look of a quarter of
// that: small patches of the page with a tone that varies across and down
// (the richest of each part of the page) are each found around where the
// estimate puts them, unless a pattern makes more than one place fit, to a
// fraction of a pixel (a parabola through the best offset's neighbours);
// one turn and shift is fitted to them all by least squares, leaving out
// the patches that the fit misses by far. The start whose page then
// differs least from the frame goes on in the same way down to single
// pixels.
#ifndef IMGREFINE_TEST_PAGEREGISTRATION_H
#define IMGREFINE_TEST_PAGEREGISTRATION_H

#include "FrameTruth.h"
#include "LumaPlane.h"
#include "SheetCanvas.h"

#include <map>
#include <vector>

namespace imgrefine_test {

// A page point p goes to the sheet point R(angle) (p - centre) + shift.
struct Placing {
    Point centre;
    Point shift;
    double angle() const { return angle_; }
    void turnTo(double angle);
    Point apply(Point p) const;

private:
    double angle_ = 0, cosine_ = 1, sine_ = 0;
};

struct Registration {
    bool found = false;
    Placing placing;
    int patches = 0;     // of the finest look that the fit kept
    double mismatch = 0; // mean difference of tone between the placed page and the sheet
};

class PageRegistration {
public:
    PageRegistration(const Image& page, const FrameTruth& truth);
    Registration run();

private:
    struct Match {
        Point onPage, onSheet;
    };
    struct Scored {
        double score;
        Point shift;
    };
    // The coarse page's points turned about the page's centre, and tones.
    struct Samples {
        std::vector<Point> turned;
        std::vector<float> tone;
        Point least, most; // of the page's corners turned
    };

    // Where the page may lie, best first.
    std::vector<Placing> coarse();
    Samples samplesAt(double angle) const;
    double coarseScore(const Samples& samples, Point shift, double bound) const;
    // The best shift within `reach` blocks of `around`; or, over the whole
    // canvas (reach < 0), the best few apart from each other.
    std::vector<Scored> bestShifts(const Samples& samples, Point around, long reach) const;
    // The page at a finer look, and the patches with print in it.
    struct Patch {
        double texture;
        long x, y;
    };
    struct Look {
        LumaPlane page;
        long half = 0; // of a patch, pixels of the look
        std::vector<Patch> patches;
    };
    Look lookAt(long factor) const;
    bool refine(Placing& placing, long factor, long margin);
    bool matchPatch(const LumaPlane& page, long factor, const Placing& placing, long cx, long cy, long half,
                    long margin, Match& match);
    static bool fit(const std::vector<Match>& matches, Placing& placing);
    double mismatchOf(const Placing& placing);

    const Image& page_;
    const FrameTruth& truth_;
    SheetCanvas canvas_;
    LumaPlane pageLuma_;
    long blocks_ = 1; // pixels in a block of the coarse look
    LumaPlane coarsePage_, coarseCanvas_;
    Point canvasOrigin_; // the coarse canvas's top left, on the sheet
    std::map<long, Look> looks_;
    int lastPatches_ = 0;
};

} // namespace imgrefine_test

#endif
