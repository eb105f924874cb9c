#include "PageOrientation.h"

#include <algorithm>

namespace fre {
namespace {

// Lead from which detection's answer is taken as it is. Measured on 38
// pages of manuals (prose, code, tables, mathematics) in colour brightened
// for display, with noise and JPEG, each in the four orientations: on the
// page thresholded locally every answer was right and 150 of 152 led by
// more than 5 (the least by 4.3). On the plain luminance 12 answers were
// wrong, leading by up to 2.3, and a damaged image can mislead detection by
// a lead of 8. A page of one short line leads by 0.8 to 2.6.
constexpr float kClearOrientationLead = 5.0f;
// How much better the turned reading must be, in points of word
// confidence. Pages read the right way up scored 70 to 90, the same pages
// read upside down 30 to 42.
constexpr double kMinReadingGain = 10.0;

}  // namespace

size_t characterCount(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Detection detection(bool found, int degrees, float lead) {
  if (!found || degrees < 0 || degrees % 90 != 0) return {};
  Detection answer;
  answer.found = true;
  answer.turns = (4 - (degrees / 90) % 4) % 4;
  answer.lead = lead;
  return answer;
}

bool isClear(const Detection& answer) { return answer.found && answer.lead >= kClearOrientationLead; }

int turnToCheck(const Detection& onThresholded, const Detection& onGray) {
  const bool thresholdedTurns = onThresholded.found && onThresholded.turns != 0;
  const bool grayTurns = onGray.found && onGray.turns != 0;
  if (thresholdedTurns && grayTurns) return onThresholded.lead >= onGray.lead ? onThresholded.turns : onGray.turns;
  return thresholdedTurns ? onThresholded.turns : grayTurns ? onGray.turns : 0;
}

double readingConfidence(const PageLayout& layout) {
  double weighed = 0;
  size_t total = 0;
  for (const TextLine& line : layout.lines) {
    for (const WordBox& word : line.words) {
      const size_t n = characterCount(word.text);
      weighed += static_cast<double>(word.confidence) * static_cast<double>(n);
      total += n;
    }
  }
  return total == 0 ? 0.0 : weighed / static_cast<double>(total);
}

bool turnedReadsBetter(const PageLayout& turned, const PageLayout& asFed) {
  return readingConfidence(turned) >= readingConfidence(asFed) + kMinReadingGain;
}

}  // namespace fre
