// Removes isolated specks from a one-bit page, in place ("DoDespeckle").
#ifndef IMGREFINE_DESPECKLE_H
#define IMGREFINE_DESPECKLE_H

#include "ImgRefineParams.h"

#include <cstdint>

namespace imgrefine {

// A speck is a group of black pixels of at most NoiseNumber pixels (offset
// 195) with no other ink within NoiseRadius pixels (offset 194); with radius
// 0 every 8-connected component of at most NoiseNumber pixels is one. Full
// stops, the dots of i and accents sit within a few pixels of their letters,
// so their group is large and stays. Nothing happens when the enable flag
// (offset 193) or the number is 0.
void despeckle(uint8_t* image, IRParamBlock& block);

} // namespace imgrefine

#endif
