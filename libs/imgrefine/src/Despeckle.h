// Removes isolated specks from a one-bit page, in place ("DoDespeckle").
#ifndef IMGREFINE_DESPECKLE_H
#define IMGREFINE_DESPECKLE_H

#include "ImgRefineParams.h"

#include <cstdint>

namespace imgrefine {

// A speck is a black 8-connected component of at most NoiseNumber pixels
// (offset 195). With a NoiseRadius (offset 194) above 0, a small component
// that lies within that many pixels of larger ink is kept: full stops, the
// dots of i and accents sit next to their letters. Nothing happens when the
// enable flag (offset 193) or the number is 0.
void despeckle(uint8_t* image, IRParamBlock& block);

} // namespace imgrefine

#endif
