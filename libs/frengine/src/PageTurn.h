// Pages fed sideways or upside down: the page image turned by quarter turns,
// and a layout read on the turned image brought back onto the page as fed.
#ifndef FRENGINE_PAGETURN_H
#define FRENGINE_PAGETURN_H

#include "LayoutData.h"
#include "PageImage.h"

namespace fre {

// The image turned clockwise by quarterTurns (0 to 3); null when Leptonica
// cannot make it.
PixPtr turnClockwise(Pix* pix, int quarterTurns);

// A box on the page as fed (width x height) on the page turned clockwise by
// quarterTurns.
PageBox turnBoxClockwise(int quarterTurns, int width, int height, const PageBox& box);

// layout was read on the page turned clockwise by quarterTurns; afterwards
// its lines and words lie on the page as fed, of width x height pixels at
// xres x yres. Baselines keep pointing in the reading direction.
void turnLayoutBack(int quarterTurns, int width, int height, int xres, int yres, PageLayout* layout);

}  // namespace fre

#endif  // FRENGINE_PAGETURN_H
