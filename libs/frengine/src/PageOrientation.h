// Whether a page lies turned: the rules that keep an upright page from being
// turned on weak evidence.
// Turning an upright page spoils its whole text layer; leaving a turned
// page as it lies costs no more than detection never having run.
#ifndef FRENGINE_PAGEORIENTATION_H
#define FRENGINE_PAGEORIENTATION_H

#include "LayoutData.h"

namespace fre {

// One answer of orientation detection.
struct Detection {
  bool found = false;
  int turns = 0;   // clockwise quarter turns that bring the page upright
  float lead = 0;  // of the best orientation over the next
};

// The answer as detection gives it: found, degrees (how far the page is
// turned clockwise) and lead.
Detection detection(bool found, int degrees, float lead);

// Whether the answer is taken as it is: found with a lead well above what
// wrong answers reach.
bool isClear(const Detection& answer);

// The turn to check by reading the page both ways when detection on the
// page thresholded locally gave no clear answer: the turn either answer
// proposes (the one with the higher lead when both propose one), 0 when
// neither does. Detection on the gray page often answers where the locally
// thresholded one leaves it unsure (tables of digits), and the other way
// round.
int turnToCheck(const Detection& onThresholded, const Detection& onGray);

// The turn that brings a page upright, as detection found it.
struct OrientationGuess {
  int turns = 0;       // clockwise quarter turns, 0 to 3
  bool clear = false;  // taken without reading the page both ways
};

// Characters of a UTF-8 text.
size_t characterCount(const std::string& text);

// Mean confidence of the words read, each weighed by its characters; 0
// without words.
double readingConfidence(const PageLayout& layout);

// Whether the page read turned is clearly better than the page read as fed.
bool turnedReadsBetter(const PageLayout& turned, const PageLayout& asFed);

}  // namespace fre

#endif  // FRENGINE_PAGEORIENTATION_H
