// Two readings of one page made into one: region by region, the reading
// that read more characters with confidence.
// Tesseract's layout analysis now and then drops a whole column or row of
// a sparse table, and which column it drops changes with the slightest
// difference between two images of the page; the gray page and the page
// thresholded locally rarely drop the same one.
#ifndef FRENGINE_READINGMERGE_H
#define FRENGINE_READINGMERGE_H

#include <cstddef>
#include <vector>

#include "LayoutData.h"

namespace fre {

// Whether the line was read with little confidence.
bool weaklyRead(const TextLine& line);
// Characters of the reading that lie on lines read with little confidence:
// where another reading of the page may do better.
size_t weaklyReadCharacters(const PageLayout& reading);
// The boxes of the lines read with little confidence.
std::vector<PageBox> weakLines(const PageLayout& reading);

// The boxes grown by margin on every side, within the page (width x
// height), and those that then overlap joined into one: the regions of the
// page to read again.
std::vector<PageBox> joinedRegions(std::vector<PageBox> boxes, int margin, int width, int height);

// The first reading, with each region where the second read clearly more
// characters with confidence taken from the second. A region is a group of
// words whose boxes overlap across the two readings; words only the first
// reading found are regions of their own, and those only the second found
// are one region with the others of their line that only it found. Words
// taken from the second reading join the first reading's line they overlap,
// or come with a line of their own.
PageLayout mergeReadings(const PageLayout& first, const PageLayout& second);

}  // namespace fre

#endif  // FRENGINE_READINGMERGE_H
