// Tells a blank page from one with content ("BlankPageDetection").
#ifndef IMGREFINE_BLANKPAGE_H
#define IMGREFINE_BLANKPAGE_H

#include "ImgRefineParams.h"
#include "PageFormat.h"

#include <cstdint>

namespace imgrefine {

struct InkMeasure {
    double inkShare = 0;    // ink pixels per million pixels of the judged area
    uint32_t components = 0; // ink components counted
    uint32_t punchHoles = 0; // round dark blobs near an edge left out
    uint32_t hairs = 0;      // hairs and scratches on the glass left out
};

// Share of ink inside the margins. The page is looked at near 150 dpi (each
// pixel the darkest of its block, so thin strokes survive); ink is what is
// clearly darker than the local paper. Left out: everything touching a 5 mm
// border (edge shadows, backing), components too small to be a character
// part (noise, dust), punch holes (round dark blobs 3.5 to 10 mm across
// within 25 mm of an edge), and hairs and scratches (marks whose darkness,
// spread along their length, is narrower than 0.13 mm of black: thinner
// and lighter than any stroke of print).
InkMeasure measureInk(const uint8_t* image, const PageFormat& page);

// Largest ink share of a blank page for a threshold 0..100 (offset 170):
// higher thresholds call more pages blank.
double blankLimitFor(int threshold);

// Returns kIRStatusBlankPage when the page is blank, else kIROk.
int detectBlankPage(const uint8_t* image, IRParamBlock& block);

} // namespace imgrefine

#endif
