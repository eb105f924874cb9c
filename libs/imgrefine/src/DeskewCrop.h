// Straightens a scanned sheet and cuts it out of the backing ("DeskewCrop").
#ifndef IMGREFINE_DESKEWCROP_H
#define IMGREFINE_DESKEWCROP_H

#include "ImgRefineParams.h"
#include "PageFormat.h"

#include <cstdint>

namespace imgrefine {

// Gray or colour pages. The sheet is found against the backing (offset 102:
// below 128 a dark backing, else a light one), turned upright (offset 155)
// and cut to its edges less a hair (offset 156). When no sheet edge shows,
// the page is turned by the skew of its text lines and keeps its size
// (status kIRStatusContentDeskewed), or comes back as it was
// (kIRStatusUnchanged). The result is a new[] buffer of packed rows; its
// width and lines go to offsets 157 and 161. Areas outside the scan take the
// backing value (offset 102 gray, 127..129 colour).
// Returns the status.
int deskewCrop(const uint8_t* image, uint8_t** result, IRParamBlock& block);

// Skew of the text lines in radians (the turn that the text shows; positive
// turns the x axis toward +y), or false when the page shows too little text
// to tell.
bool textSkew(const uint8_t* image, const PageFormat& page, double& angle);

} // namespace imgrefine

#endif
