// Judges the page a deskew and crop returned against the sheet the frame
// was drawn from, by the crop grid's rule:
//
// The page is registered on the upright sheet (PageRegistration: a turn and
// a shift, to a fraction of a pixel), and each of its four edges becomes a
// line on the sheet. The straightening's own tolerance, a turn of 0.1
// degree (what the deskew tests allow), is not the crop's doing: each edge
// is measured as if turned back about its middle toward the sheet's axis
// by up to 0.1 degree, so that a page straightened within it is judged as
// a straight one would be (at 0.1 degree the ends of an A4 side move 3 px
// at 300 dpi). A larger turn counts in full beyond that, at the edge's
// ends, where it cuts the sheet or keeps backing. For each side of the
// sheet:
//
// - Cut: the sheet the frame shows (the sheet within the frame; where the
//   window cut the sheet, what lies beyond the frame is not there to keep)
//   reaching beyond the page's edge, at its deepest. The page is wrong when
//   a side's cut, in whole pixels, exceeds the crop's inset (0.25 mm, at
//   least 1 px) and 3 px.
// - Kept: how far the page's edge reaches beyond the sheet's side, at its
//   farthest. Backing must go where it shows with a shadow or a step of
//   16: the frame shows at least 1 mm of backing beyond the side (beyond
//   the part of it within the frame, where the window cuts the sheet), and
//   either the sheet's shadow is drawn there or the sheet's tone along the
//   side (the median of its outermost millimetre; in a colour scan, of each
//   channel) differs from the backing's by 16 or more (in some channel).
//   There the page is wrong when it keeps more than 3 px, in whole pixels.
//   Elsewhere backing may stay.
//
// A call that fails, or a page that cannot be found on the sheet (its tones
// differ from the frame's by 40 on average where it fits best), is wrong.
#ifndef IMGREFINE_TEST_CROPJUDGE_H
#define IMGREFINE_TEST_CROPJUDGE_H

#include "FrameTruth.h"
#include "PageRegistration.h"

#include <string>

namespace imgrefine_test {

struct SideVerdict {
    double cut = 0;     // pixels of the shown sheet beyond the page's edge
    double kept = 0;    // pixels the page reaches beyond the sheet's side
    double backing = 0; // of backing the frame shows beyond the side, at the most
    bool shadow = false;
    double step = 0; // between the sheet's tone along the side and the backing's
    bool mustGo = false;
    bool cutWrong = false;
    bool keptWrong = false;
};

struct CropVerdict {
    bool right = false;
    std::string why; // what is wrong, or empty
    SideVerdict sides[4];
    int returned = 0;
    int status = 0;
    uint32_t width = 0, lines = 0; // of the page
    Registration registration;
    double turnDegrees = 0; // the page's turn left on the sheet
};

// The sides' facts that do not depend on the page: backing, shadow, step.
void judgeSides(const FrameTruth& truth, SideVerdict (&sides)[4]);

// `returned` and `status` as the call gave them; `page` empty when it failed.
CropVerdict judgeCrop(const FrameTruth& truth, const Image& page, int returned, int status);

// "right  status 0  page 1234x1600  cut t/b/l/r ...  kept ...  turn ...",
// the backing that must go, and what is wrong.
std::string verdictLine(const CropVerdict& verdict);

} // namespace imgrefine_test

#endif
