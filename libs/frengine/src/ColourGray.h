// The gray page that a colour page is recognised from.
#ifndef FRENGINE_COLOURGRAY_H
#define FRENGINE_COLOURGRAY_H

#include "PageImage.h"

namespace fre {

// The gray page (8 bits) of a colour page (32 bits) at the resolution: its
// luminance, but where a dark area of the luminance (one the threshold
// makes ink) holds print that the page's brightest channel (the largest of
// red, green and blue) shows far more clearly, that area brought up to the
// tone of its ground in the brightest channel, and its ground to the
// paper's. Black print on a ground of a saturated colour is so: on pure
// blue the luminance has the print at 0 and its ground at 29, the
// brightest channel the ground at 255. Null when out of memory.
PixPtr recognitionGray(Pix* colour, int resolution);

}  // namespace fre

#endif  // FRENGINE_COLOURGRAY_H
