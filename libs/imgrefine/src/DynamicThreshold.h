// Gray page to one bit per pixel, in place ("lThreshold").
#ifndef IMGREFINE_DYNAMICTHRESHOLD_H
#define IMGREFINE_DYNAMICTHRESHOLD_H

#include "ImgRefineParams.h"

#include <cstdint>

namespace imgrefine {

// Dynamic mode (offset 69 = 1): a pixel is black when it is darker than a
// share of the local paper brightness; the sensitivity (offset 77, 0..30)
// raises that share. Fixed mode: black below the threshold at offset 76.
// The result rows are offset 73 bytes long (at most the bytes the width
// needs); the result width, 8 times that, goes to offset 157. Columns past
// the page width come out white.
void dynamicThreshold(uint8_t* image, IRParamBlock& block);

// Share of the local background below which a pixel is ink, in 1/256, for a
// sensitivity value.
int inkRatioFor(int sensitivity);

} // namespace imgrefine

#endif
