// Improves a gray page for its kind of content, in place ("GrayQuality").
#ifndef IMGREFINE_GRAYQUALITY_H
#define IMGREFINE_GRAYQUALITY_H

#include "ImgRefineParams.h"

#include <cstdint>

namespace imgrefine {

// Quality 0 (document, offset 97): the uneven paper background is flattened
// and every pixel at or above the document threshold (offset 101, 1..255)
// becomes white, with the tones below stretched to the full range. Areas
// much darker than the paper around them (a title band, a picture) are
// flattened against that paper: they keep their tone, evenly, and what is
// printed on them.
// Quality 1 (photo): tones kept, edges sharpened lightly (unsharp mask).
void grayQuality(uint8_t* image, IRParamBlock& block);

} // namespace imgrefine

#endif
