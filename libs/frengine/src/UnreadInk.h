// Print on a page that a reading left out, and the grain of photographs
// that it read as print.
#ifndef FRENGINE_UNREADINK_H
#define FRENGINE_UNREADINK_H

#include <cstddef>
#include <vector>

#include "LayoutData.h"
#include "PageThreshold.h"

struct Pix;

namespace fre {

// Marks of the size of printed characters that no word box of a reading
// covers, on the page as fed.
struct UnreadMarks {
  std::vector<PageBox> dark;   // dark print on a light ground
  std::vector<PageBox> light;  // light print on a dark ground (white print on a bar)
  size_t count() const { return dark.size() + light.size(); }
};

// The marks (1.2 to 8 mm high, at most 10 mm wide; light ones up to 25 mm
// either way, a cover's title) of the binarised page (1 bit, black is 1; a
// light mark is a hole in a black area larger than print) that no word box
// of the reading covers, and that stand out from an even ground on the gray
// page (8 bits, the same size, of the tones given) as print does. Specks of dust and rules are no such marks, and neither is
// the grain of a photograph, whose ground is as uneven as its marks. None
// when the pages are not of those kinds.
UnreadMarks unreadMarks(Pix* binary, Pix* gray, const PageTones& tones, const PageLayout& reading, int resolution);

// The reading (of the gray page, 8 bits, of the tones given, at the
// resolution) without the grain of photographs read as words: in a line
// read weakly where most characters are not print (of print's height,
// standing out from an even ground around it, dark on light or light on
// dark, or from one beside its ink along its row, as a tinted cell of a
// table), the words that are not print are dropped. Nothing changes on
// pages of other depths.
void dropPictureGrain(Pix* gray, const PageTones& tones, int resolution, PageLayout* reading);

}  // namespace fre

#endif  // FRENGINE_UNREADINK_H
