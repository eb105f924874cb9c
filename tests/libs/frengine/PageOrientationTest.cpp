// The rules that decide whether a page is turned, at their edges: how clear
// a detection must be, which proposed turn is checked when the two
// detections disagree, and how much better the turned reading must be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageOrientation.h"

namespace fretest {
namespace {

using fre::Detection;
using fre::PageLayout;

// A reading of words with the given confidences, each word of `letters`
// characters.
PageLayout readingOf(const std::vector<int>& confidences, size_t letters = 5) {
  PageLayout layout;
  layout.lines.emplace_back();
  for (const int confidence : confidences) {
    fre::WordBox word;
    word.text = std::string(letters, 'w');
    word.confidence = confidence;
    layout.lines.back().words.push_back(word);
  }
  return layout;
}

TEST(PageOrientation, TurnedReadingMustBeTenPointsBetter) {
  struct Case {
    const char* name;
    int turned;
    int asFed;
    bool turns;
  } cases[] = {
      {"75 against 70 keeps the page", 75, 70, false},
      {"79 against 70 keeps the page", 79, 70, false},
      {"80 against 70 turns it", 80, 70, true},
      {"90 against 40 turns it", 90, 40, true},
      {"equal readings keep it", 70, 70, false},
      {"a worse turned reading keeps it", 40, 85, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.turns, fre::turnedReadsBetter(readingOf({c.turned}), readingOf({c.asFed})));
  }
}

TEST(PageOrientation, ReadingConfidenceWeighsWordsByTheirCharacters) {
  // One word of 9 characters at 90 and one of 1 at 0: 81, not 45.
  PageLayout layout = readingOf({90}, 9);
  layout.lines.emplace_back();
  fre::WordBox word;
  word.text = "\xC3\xA9";  // one character in two bytes
  word.confidence = 0;
  layout.lines.back().words.push_back(word);
  EXPECT_DOUBLE_EQ(81.0, fre::readingConfidence(layout));
  EXPECT_DOUBLE_EQ(0.0, fre::readingConfidence(PageLayout{}));
  // A turned reading of 81 is not 10 points better than one of 72, but is
  // than one of 71.
  EXPECT_FALSE(fre::turnedReadsBetter(layout, readingOf({72})));
  EXPECT_TRUE(fre::turnedReadsBetter(layout, readingOf({71})));
}

TEST(PageOrientation, ClearDetectionLeadsByFive) {
  EXPECT_FALSE(fre::isClear(fre::detection(true, 180, 4.9f)));
  EXPECT_TRUE(fre::isClear(fre::detection(true, 180, 5.0f)));
  EXPECT_FALSE(fre::isClear(fre::detection(false, 180, 9.0f)));
  // Degrees the page lies turned clockwise, and the turn that brings it up.
  EXPECT_EQ(0, fre::detection(true, 0, 1).turns);
  EXPECT_EQ(3, fre::detection(true, 90, 1).turns);
  EXPECT_EQ(2, fre::detection(true, 180, 1).turns);
  EXPECT_EQ(1, fre::detection(true, 270, 1).turns);
  EXPECT_FALSE(fre::detection(true, 45, 1).found);
  EXPECT_FALSE(fre::detection(true, -90, 1).found);
}

TEST(PageOrientation, TheStrongerLeadsTurnIsCheckedWhenTheDetectionsDisagree) {
  const auto answer = [](int turns, float lead) {
    Detection d;
    d.found = true;
    d.turns = turns;
    d.lead = lead;
    return d;
  };
  struct Case {
    const char* name;
    Detection onThresholded;
    Detection onGray;
    int checked;
  } cases[] = {
      {"thresholded leads more", answer(2, 3.0f), answer(1, 1.0f), 2},
      {"gray leads more", answer(2, 1.0f), answer(1, 3.0f), 1},
      {"gray leads more, thresholded says three", answer(3, 0.4f), answer(2, 0.5f), 2},
      {"equal leads: the thresholded page's", answer(3, 2.0f), answer(1, 2.0f), 3},
      {"only the gray page proposes a turn", answer(0, 4.0f), answer(2, 1.0f), 2},
      {"only the thresholded page proposes one", answer(1, 0.5f), answer(0, 4.5f), 1},
      {"the gray detection found nothing", answer(2, 0.5f), Detection{}, 2},
      {"neither proposes a turn", answer(0, 1.0f), answer(0, 2.0f), 0},
      {"nothing found", Detection{}, Detection{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.checked, fre::turnToCheck(c.onThresholded, c.onGray));
  }
}

}  // namespace
}  // namespace fretest
