// Fills the page margins with one value, in place ("EdgeCleanup").
#ifndef IMGREFINE_EDGECLEANUP_H
#define IMGREFINE_EDGECLEANUP_H

#include "ImgRefineParams.h"

#include <cstdint>

namespace imgrefine {

// Margins in pixels at offsets 177 (left), 179 (top), 181 (right) and 183
// (bottom); margins past the page are cut to it. The fill is offset 75 for a
// one-bit page (255 white, else black), 102 for gray, 127 to 129 (red, green,
// blue) for colour. The operation mode (offset 64) must name the page's type.
void edgeCleanup(uint8_t* image, IRParamBlock& block);

} // namespace imgrefine

#endif
