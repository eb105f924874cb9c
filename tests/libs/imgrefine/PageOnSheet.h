// Where a cropped page lies on the sheet it was cut from: the offset that
// registers the page's tones on the upright sheet's, so that a test can
// count the sheet's rows and columns the page lost and the backing it kept.
#ifndef IMGREFINE_TEST_PAGEONSHEET_H
#define IMGREFINE_TEST_PAGEONSHEET_H

#include "SyntheticPage.h"

namespace imgrefine_test {

// The page's pixel (x, y) shows the sheet's pixel (x + x, y + y).
struct Offset {
    long x = 0, y = 0;
};

// The page compared with the sheet laid on a backing of tone `around`
// (what a page keeps beyond the sheet), within `reach` pixels of the sheet
// on every side; both upright and at one resolution.
Offset pageOnSheet(const Image& page, const Image& sheet, int around, long reach);

} // namespace imgrefine_test

#endif
