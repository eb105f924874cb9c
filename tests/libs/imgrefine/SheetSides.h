// The four sides of a drawn sheet, and the tone the sheet shows along each:
// what tells a side from the backing beyond it.
#ifndef IMGREFINE_TEST_SHEETSIDES_H
#define IMGREFINE_TEST_SHEETSIDES_H

#include "SyntheticPage.h"

#include <string>

namespace imgrefine_test {

enum Border { kTop, kBottom, kLeft, kRight };
constexpr Border kBorders[] = {kTop, kBottom, kLeft, kRight};

const char* nameOf(Border side);
// "top,left", or "none".
std::string sidesOf(const bool (&flags)[4]);

// What the crop grid's rule allows: the hair a crop takes inside the
// sheet's edge (0.25 mm, at least a pixel), a few pixels more of the sheet
// or of backing, and the step of tone that tells backing from the sheet
// (four times the sensor's noise).
long cropInset(uint32_t dpi);
constexpr long kFewPixels = 3;
constexpr double kLeastStep = 16;

// The sheet's own tone along a side: the median of its outermost
// millimetre, in luma (`channel` -1) or in one channel of a colour sheet.
double toneAlong(const Image& sheet, Border side, int channel = -1);

} // namespace imgrefine_test

#endif
