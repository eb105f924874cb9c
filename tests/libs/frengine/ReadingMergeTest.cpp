// Two readings of a page made into one, what sends a page to a second
// reading (weak lines and print that no word covers), and where the regions
// read again lie on a page fed turned.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <string>
#include <vector>

#include "PageImage.h"
#include "PageTurn.h"
#include "ReadingMerge.h"
#include "UnreadInk.h"
#include "support/ReadingLines.h"

namespace fretest {
namespace {

using fre::PageLayout;
using fre::TextLine;
using fre::WordBox;

WordBox word(const std::string& text, int left, int top, int confidence, int width = 80, int height = 30) {
  WordBox w;
  w.text = text;
  w.left = left;
  w.top = top;
  w.right = left + width;
  w.bottom = top + height;
  w.confidence = confidence;
  return w;
}

// A line set sideways, read upwards: the layout analysis takes a column
// of a table (a symbol on each row) for one.
TextLine sidewaysLineOf(std::vector<WordBox> words) {
  TextLine line = lineOf(std::move(words));
  line.x1 = line.x2 = line.words.front().right;
  line.y1 = line.words.front().bottom;
  line.y2 = line.words.back().top;
  return line;
}

// A line set upside down, read from right to left across the page: a label
// printed the other way up.
TextLine upsideDownLineOf(std::vector<WordBox> words) {
  TextLine line = lineOf(std::move(words));
  line.x1 = line.words.back().right;
  line.x2 = line.words.front().left;
  line.y1 = line.y2 = line.words.front().top;
  return line;
}

PageLayout layoutOf(std::vector<TextLine> lines) {
  PageLayout layout;
  layout.width = 2000;
  layout.height = 1000;
  layout.lines = std::move(lines);
  return layout;
}

// The words of the layout line by line, "|" between lines.
std::string textOf(const PageLayout& layout) {
  std::string text;
  for (const TextLine& line : layout.lines) {
    if (!text.empty()) text += " | ";
    for (size_t i = 0; i < line.words.size(); ++i) text += (i == 0 ? "" : " ") + line.words[i].text;
  }
  return text;
}

TEST(ReadingMerge, EachRegionComesFromTheReadingWithMoreConfidentCharacters) {
  struct Case {
    const char* name;
    PageLayout first;
    PageLayout second;
    std::string merged;
  } cases[] = {
      {"a column the first reading dropped comes from the second",
       layoutOf({lineOf({word("CRC-32", 100, 100, 92), word("2.08", 500, 100, 93)}),
                 lineOf({word("CRC-64", 100, 200, 91), word("2.09", 500, 200, 92)})}),
       layoutOf({lineOf({word("CRC-32", 100, 100, 90), word("1.16", 300, 100, 91), word("2.08", 500, 100, 90)}),
                 lineOf({word("CRC-64", 100, 200, 90), word("1.18", 300, 200, 92), word("2.09", 500, 200, 91)})}),
       "CRC-32 1.16 2.08 | CRC-64 1.18 2.09"},
      {"a whole row the first reading dropped comes with its line",
       layoutOf({lineOf({word("Method", 100, 100, 95)})}),
       layoutOf({lineOf({word("Method", 100, 100, 94)}), lineOf({word("Slicing", 100, 200, 90)})}),
       "Method | Slicing"},
      {"a garbled word of the first reading is read again",
       layoutOf({lineOf({word("Input", 100, 100, 95), word("s1ze", 300, 100, 41)})}),
       layoutOf({lineOf({word("Input", 100, 100, 93), word("size", 300, 100, 90)})}),
       "Input size"},
      {"where the first reads better it stays",
       layoutOf({lineOf({word("Input", 100, 100, 95), word("size", 300, 100, 92)})}),
       layoutOf({lineOf({word("lnput", 100, 100, 60), word("sizc", 300, 100, 55)})}),
       "Input size"},
      {"a second reading only a little better keeps the first",
       layoutOf({lineOf({word("Input", 100, 100, 90)})}),
       layoutOf({lineOf({word("lnput", 100, 100, 99)})}),
       "Input"},
      {"equal readings keep the first",
       layoutOf({lineOf({word("first", 100, 100, 90)})}),
       layoutOf({lineOf({word("other", 100, 100, 90)})}),
       "first"},
      {"a word split in two is one region with the word",
       layoutOf({lineOf({word("1.49", 100, 100, 40, 120)})}),
       layoutOf({lineOf({word("1.", 100, 100, 88, 50), word("49", 170, 100, 90, 50)})}),
       "1. 49"},
      {"noise only one reading saw is left out",
       layoutOf({lineOf({word("Table", 100, 100, 96)})}),
       layoutOf({lineOf({word("Table", 100, 100, 96)}), lineOf({word("~'", 900, 700, 35)})}),
       "Table"},
      {"a line of weakly read letters only one reading saw is left out",
       layoutOf({lineOf({word("Table", 100, 100, 96)})}),
       layoutOf({lineOf({word("Table", 100, 100, 96)}), lineOf({word("i;", 900, 700, 40), word("~'", 1000, 700, 35)})}),
       "Table"},
      {"a row the first reading dropped comes whole, its weakly read letters too",
       layoutOf({lineOf({word("Let", 100, 100, 95)})}),
       layoutOf({lineOf({word("Let", 100, 100, 94)}),
                 lineOf({word("i=4", 100, 200, 31), word("k=Jan", 300, 200, 85), word("l=a", 500, 200, 92)})}),
       "Let | i=4 k=Jan l=a"},
      {"words join their line in order along it",
       layoutOf({lineOf({word("64", 100, 100, 95), word("4K", 700, 100, 95)})}),
       layoutOf({lineOf({word("64", 100, 100, 94), word("256", 300, 100, 94), word("1K", 500, 100, 93),
                         word("4K", 700, 100, 92)})}),
       "64 256 1K 4K"},
      {"a line whose left part the first reading read well and whose right part only the second found is both",
       layoutOf({lineOf({word("Input", 100, 100, 95), word("size", 300, 100, 93)})}),
       layoutOf({lineOf({word("lnput", 100, 100, 70), word("sizc", 300, 100, 70), word("2.08", 500, 100, 92),
                         word("1.16", 700, 100, 92), word("4.12", 900, 100, 92)})}),
       "Input size 2.08 1.16 4.12"},
      {"rows read beside a column the first reading took for a sideways line keep their rows",
       layoutOf({sidewaysLineOf({word("Ee", 100, 200, 30, 20, 30), word("qo", 100, 150, 35, 20, 30),
                                 word("oO", 100, 100, 32, 20, 30)})}),
       layoutOf({lineOf({word("1", 100, 100, 90, 20), word("49", 200, 100, 94, 40)}),
                 lineOf({word("2", 100, 150, 91, 20), word("50", 200, 150, 95, 40)}),
                 lineOf({word("3", 100, 200, 90, 20), word("51", 200, 200, 93, 40)})}),
       "1 49 | 2 50 | 3 51"},
      {"words read again upright on an upside-down label keep their own line, in their order",
       layoutOf({lineOf({word("Input", 100, 100, 95), word("size", 300, 100, 93)}),
                 upsideDownLineOf({word("pl0", 300, 300, 30), word("l1eq", 500, 300, 35)})}),
       layoutOf({lineOf({word("old", 300, 300, 92), word("label", 500, 300, 94)})}),
       "Input size | old label"},
      {"words read on a line of their own bring it along",
       layoutOf({lineOf({word("64", 100, 100, 95), word("4K", 700, 100, 95)})}),
       layoutOf({lineOf({word("256", 300, 100, 94), word("1K", 500, 100, 93)})}),
       "64 4K | 256 1K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageLayout merged = fre::mergeReadings(c.first, c.second);
    EXPECT_EQ(c.merged, textOf(merged));
    EXPECT_EQ(c.first.width, merged.width);
    EXPECT_EQ(c.first.height, merged.height);
  }
}

TEST(ReadingMerge, WeakLinesAreThoseReadBelowEighty) {
  // Characters weigh the line's confidence: 5 characters at 95 and 5 at 64
  // make 79.5, weak; at 65 they make 80, not.
  const PageLayout weak = layoutOf({lineOf({word("Input", 100, 100, 95), word("sizes", 300, 100, 64)}),
                                    lineOf({word("strong", 100, 200, 96)})});
  const PageLayout strong = layoutOf({lineOf({word("Input", 100, 100, 95), word("sizes", 300, 100, 65)})});
  EXPECT_EQ(10u, fre::weaklyReadCharacters(weak));
  EXPECT_EQ(0u, fre::weaklyReadCharacters(strong));
  EXPECT_EQ(0u, fre::weaklyReadCharacters(PageLayout{}));
}

TEST(ReadingMerge, RegionsToReadAgainAreTheWeakLinesAndMarksWithAMargin) {
  const PageLayout reading = layoutOf({lineOf({word("Input", 100, 100, 95), word("sizes", 300, 100, 40)}),
                                       lineOf({word("strong", 100, 200, 96)})});
  const std::vector<fre::PageBox> weak = fre::weakLines(reading);
  ASSERT_EQ(1u, weak.size());
  EXPECT_EQ(100, weak[0].left);
  EXPECT_EQ(380, weak[0].right);
  EXPECT_EQ(130, weak[0].bottom);
  // Marks a row apart join into one region, one far off stays its own; the
  // margin stops at the page's edges.
  const std::vector<fre::PageBox> regions =
      fre::joinedRegions({{100, 100, 120, 130}, {100, 150, 120, 180}, {900, 700, 920, 730}, {0, 0, 10, 10}}, 20, 1000,
                         740);
  ASSERT_EQ(3u, regions.size());
  EXPECT_EQ(80, regions[0].left);
  EXPECT_EQ(80, regions[0].top);
  EXPECT_EQ(140, regions[0].right);
  EXPECT_EQ(200, regions[0].bottom);
  EXPECT_EQ(940, regions[1].right);
  EXPECT_EQ(740, regions[1].bottom);
  EXPECT_EQ(0, regions[2].left);
  EXPECT_EQ(0, regions[2].top);
}

TEST(ReadingMerge, ARegionOfAPageFedTurnedIsReadWhereItLiesOnTheUprightPage) {
  // A page fed 1000 x 600; a region near its top left corner.
  const fre::PageBox region{100, 50, 300, 90};
  const struct {
    int turns;
    fre::PageBox upright;
  } cases[] = {{0, {100, 50, 300, 90}}, {1, {510, 100, 550, 300}}, {2, {700, 510, 900, 550}}, {3, {50, 700, 90, 900}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turns);
    const fre::PageBox upright = fre::turnBoxClockwise(c.turns, 1000, 600, region);
    EXPECT_EQ(c.upright.left, upright.left);
    EXPECT_EQ(c.upright.top, upright.top);
    EXPECT_EQ(c.upright.right, upright.right);
    EXPECT_EQ(c.upright.bottom, upright.bottom);
    // A word read there on the upright page comes back onto the region.
    PageLayout reading = layoutOf({lineOf({word("word", upright.left, upright.top, 90,
                                                upright.right - upright.left, upright.bottom - upright.top)})});
    fre::turnLayoutBack(c.turns, 1000, 600, 300, 300, &reading);
    const WordBox& back = reading.lines[0].words[0];
    EXPECT_EQ(region.left, back.left);
    EXPECT_EQ(region.top, back.top);
    EXPECT_EQ(region.right, back.right);
    EXPECT_EQ(region.bottom, back.bottom);
  }
}

// A 300 dpi page scanned in gray (paper at 235) and its threshold (1 bit),
// with marks drawn on both.
struct Marks {
  fre::PixPtr binary{pixCreate(1200, 600, 1)};
  fre::PixPtr gray{pixCreate(1200, 600, 8)};
  Marks() { pixSetAllArbitrary(gray.get(), 235); }
  // A box of the tone, ink in the threshold when it is below the middle
  // or the threshold takes it for ink anyway.
  void draw(int x, int y, int w, int h, int tone = 20, bool ink = false) {
    Box* box = boxCreate(x, y, w, h);
    pixSetInRectArbitrary(gray.get(), box, static_cast<l_uint32>(tone));
    if (tone < 128 || ink) {
      pixSetInRect(binary.get(), box);
    } else {
      pixClearInRect(binary.get(), box);
    }
    boxDestroy(&box);
  }
};

TEST(ReadingMerge, UnreadMarksAreCharactersThatNoWordCovers) {
  Marks page;
  // Characters 30 px (2.5 mm) high: five under a word box, four beside it.
  for (int i = 0; i < 9; ++i) page.draw(100 + i * 30, 100, 20, 30);
  // Dust (0.3 mm), a rule (0.3 mm high) and a bar 12 mm high: no characters.
  page.draw(700, 400, 4, 4);
  page.draw(100, 300, 1000, 4);
  page.draw(900, 50, 40, 142);
  PageLayout reading = layoutOf({lineOf({word("words", 98, 98, 90, 145, 34)})});
  const fre::PageTones tones = fre::pageTones(page.gray.get());
  fre::UnreadMarks unread = fre::unreadMarks(page.binary.get(), page.gray.get(), tones, reading, 300);
  EXPECT_EQ(4u, unread.dark.size());
  EXPECT_EQ(0u, unread.light.size());
  reading.lines[0].words[0].right = 400;  // now the box covers all nine
  EXPECT_EQ(0u, fre::unreadMarks(page.binary.get(), page.gray.get(), tones, reading, 300).count());
  // The same marks at 150 dpi are twice as tall: 5 mm, still characters.
  EXPECT_EQ(0u, fre::unreadMarks(page.binary.get(), page.gray.get(), tones, reading, 150).count());
  EXPECT_EQ(9u, fre::unreadMarks(page.binary.get(), page.gray.get(), tones, PageLayout{}, 300).count());
  // Without a binarised page, or with a gray page of another size: nothing
  // to count.
  EXPECT_EQ(0u, fre::unreadMarks(page.gray.get(), page.gray.get(), tones, PageLayout{}, 300).count());
  const fre::PixPtr smaller(pixCreate(100, 100, 8));
  EXPECT_EQ(0u, fre::unreadMarks(page.binary.get(), smaller.get(), tones, PageLayout{}, 300).count());
}

// Leptonica's messages while a test counts them: the engine's steps
// print none.
int leptonicaMessages = 0;
void countLeptonicaMessage(const char*) { ++leptonicaMessages; }

TEST(ReadingMerge, WhitePrintOnADarkBarIsUnreadPrintAndTheGrainOfAPictureIsNot) {
  Marks page;
  // A dark bar (ink in the threshold) with three white letters on it.
  page.draw(100, 100, 400, 60, 40);
  for (int i = 0; i < 3; ++i) page.draw(120 + i * 40, 115, 20, 30, 230);
  // A picture: marks of the size of letters on a ground of uneven mid
  // tones, and marks that the threshold found in a light and even part of
  // it, hardly darker than their ground.
  for (int y = 300; y < 500; y += 10) page.draw(600, y, 300, 10, y % 20 == 0 ? 110 : 190);
  for (int i = 0; i < 5; ++i) page.draw(620 + i * 50, 380, 20, 30, 20);
  for (int i = 0; i < 5; ++i) page.draw(100 + i * 50, 400, 20, 30, 200, true);
  // A word read above and left of the bar, beside the part of the page
  // looked at for white print.
  const PageLayout reading = layoutOf({lineOf({word("Title", 10, 10, 95)})});
  leptonicaMessages = 0;
  leptSetStderrHandler(countLeptonicaMessage);
  const fre::UnreadMarks unread =
      fre::unreadMarks(page.binary.get(), page.gray.get(), fre::pageTones(page.gray.get()), reading, 300);
  leptSetStderrHandler(nullptr);
  EXPECT_EQ(0, leptonicaMessages);
  ASSERT_EQ(3u, unread.light.size());
  EXPECT_EQ(120, unread.light[0].left);
  EXPECT_EQ(115, unread.light[0].top);
  EXPECT_EQ(0u, unread.dark.size());
}

// Marks of print size and contrast on an uneven ground (stripes of mid
// and light tones, which the threshold leaves as paper) are the grain of a
// picture, however dark they are.
TEST(ReadingMerge, DarkGrainOnAnUnevenGroundIsNoUnreadPrint) {
  Marks page;
  for (int y = 300; y < 500; y += 10) page.draw(600, y, 300, 10, y % 20 == 0 ? 140 : 225);
  for (int i = 0; i < 5; ++i) page.draw(620 + i * 50, 380, 20, 30, 20);
  const fre::UnreadMarks unread =
      fre::unreadMarks(page.binary.get(), page.gray.get(), fre::pageTones(page.gray.get()), PageLayout{}, 300);
  EXPECT_EQ(0u, unread.count());
}

// White print on a dark bar that the reading read is no unread print.
TEST(ReadingMerge, WhitePrintAlreadyReadOnADarkBarIsNoUnreadPrint) {
  Marks page;
  page.draw(100, 100, 400, 60, 40);
  for (int i = 0; i < 3; ++i) page.draw(120 + i * 40, 115, 20, 30, 230);
  const PageLayout reading = layoutOf({lineOf({word("ABC", 118, 113, 95, 104, 34)})});
  const fre::UnreadMarks unread =
      fre::unreadMarks(page.binary.get(), page.gray.get(), fre::pageTones(page.gray.get()), reading, 300);
  EXPECT_EQ(0u, unread.light.size());
}

}  // namespace
}  // namespace fretest
