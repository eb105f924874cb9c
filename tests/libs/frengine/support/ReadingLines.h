// Lines of a reading made in code for the recogniser's tests.
#ifndef FRENGINE_TEST_READINGLINES_H
#define FRENGINE_TEST_READINGLINES_H

#include <utility>
#include <vector>

#include "LayoutData.h"

namespace fretest {

// A line of the words as given, upright: its baseline along the foot of
// its first word to the right end of its last, as high as its first word.
inline fre::TextLine lineOf(std::vector<fre::WordBox> words) {
  fre::TextLine line;
  line.x1 = words.front().left;
  line.y1 = line.y2 = words.front().bottom;
  line.x2 = words.back().right;
  line.height = words.front().bottom - words.front().top;
  line.words = std::move(words);
  return line;
}

}  // namespace fretest

#endif  // FRENGINE_TEST_READINGLINES_H
