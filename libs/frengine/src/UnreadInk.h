// Print on a page that a reading left out.
#ifndef FRENGINE_UNREADINK_H
#define FRENGINE_UNREADINK_H

#include <vector>

#include "LayoutData.h"

struct Pix;

namespace fre {

// Marks of the size of printed characters (1.2 to 8 mm high, at most 10 mm
// wide) on the binarised page (1 bit, black is 1) that no word box of the
// reading covers; both on the page as fed. Specks of dust and rules are no
// such marks. None when the page is no binarised page.
std::vector<PageBox> unreadMarks(Pix* binary, const PageLayout& reading, int resolution);

}  // namespace fre

#endif  // FRENGINE_UNREADINK_H
