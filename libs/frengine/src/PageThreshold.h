// The page as Tesseract reads it best.
#ifndef FRENGINE_PAGETHRESHOLD_H
#define FRENGINE_PAGETHRESHOLD_H

#include "PageImage.h"

namespace fre {

// The tones of a gray page's darkest ink (the darkest half-percent of its
// samples lie below it) and of its paper (its median: most of a page is
// paper; but where its lightest half-percent lies well above the median,
// as white type on a coloured cover does, that lightest tone), and how far
// the middle half of the paper's tones spread: the noise of the scan on
// it.
struct PageTones {
  int ink = 0;
  int paper = 255;
  int paperSpread = 0;
};
// The tones of a gray page (8 bits); the whole range of tones (and no
// spread) when they cannot be counted.
PageTones pageTones(Pix* gray);
// Dark areas, as the threshold below makes them ink: areas about 2 mm
// across (3 blocks of darkAreaBlock pixels a side) whose lightest tone lies
// below darkAreaCut, the middle of the tones from the page's ink to its
// paper. darkAreaBlocks gives them as a mask (1 bit) of such blocks of a
// gray page (8 bits), a pixel for each block of the page: set where the
// block and the blocks around it are all darker than cut.
int darkAreaBlock(int resolution);
int darkAreaCut(const PageTones& tones);
PixPtr darkAreaBlocks(Pix* gray, int cut, int block);
// Whether a gray page (8 bits) and a binarised page (1 bit) of the same
// size go together, as a page and its threshold do.
bool goTogether(Pix* gray, Pix* binary);

// A gray page (8 bits) binarised with a threshold of its own for each
// neighbourhood, after its tones are stretched from its darkest ink to its
// paper (tones, as pageTones counts them). Tesseract thresholds the whole
// page at one level otherwise, which breaks thin strokes wherever noise
// lies in them (colour pages brightened for display are full of such
// strokes) and loses pale print. Dark areas (bars and bands, with white
// print on them) come out as ink, and so does a ground of a middle tone
// that holds light print (a coloured band or cover), the print as paper. Other depths, pages too small for the
// threshold's window, and pages Leptonica cannot threshold, come back as
// they are.
PixPtr thresholdLocally(Pix* gray, const PageTones& tones, int resolution);

// The gray page (8 bits) for the line recogniser: its tones stretched from
// its darkest ink to its paper as the binarised page (1 bit, black is ink,
// the same size) tells the paper, so that the paper comes out white. Read
// with the noise of the scan on its paper, a page loses words (a colour
// page's luminance as it is, a third of them). The gray page as it is when
// the pages do not go together.
PixPtr whitenedPaper(Pix* gray, Pix* binary, const PageTones& tones);

}  // namespace fre

#endif  // FRENGINE_PAGETHRESHOLD_H
