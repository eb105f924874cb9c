// The page as Tesseract reads it best.
#ifndef FRENGINE_PAGETHRESHOLD_H
#define FRENGINE_PAGETHRESHOLD_H

#include "PageImage.h"

namespace fre {

// A gray page (8 bits) binarised with a threshold of its own for each
// neighbourhood, after its tones are stretched from its darkest ink to its
// paper. Tesseract thresholds the whole page at one level otherwise, which
// breaks thin strokes wherever noise lies in them (colour pages brightened
// for display are full of such strokes) and loses pale print. Other depths,
// pages too small for the threshold's window, and pages Leptonica cannot
// threshold, come back as they are.
PixPtr thresholdLocally(Pix* gray, int resolution);

}  // namespace fre

#endif  // FRENGINE_PAGETHRESHOLD_H
