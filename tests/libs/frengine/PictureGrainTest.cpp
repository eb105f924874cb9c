// The step that drops the grain of photographs read as words: which words
// of a line read weakly it keeps as print, on pages drawn in code.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "PageImage.h"
#include "PageThreshold.h"
#include "UnreadInk.h"
#include "support/ReadingLines.h"

namespace fretest {
namespace picture_grain_test {
namespace {

using fre::PageLayout;
using fre::TextLine;
using fre::WordBox;

// Lines read weakly: noise read as letters scores 20 to 50.
constexpr int kWeakConfidence = 40;

// A gray page drawn in code (8 bits) at a resolution, paper at 245.
class DrawnPage {
 public:
  DrawnPage(int width, int height, int dpi) : pix_(pixCreate(width, height, 8)), dpi_(dpi) {
    pixSetAllArbitrary(pix_.get(), 245);
  }
  int dpi() const { return dpi_; }
  int points(double pt) const { return static_cast<int>(pt * dpi_ / 72.0 + 0.5); }
  Pix* gray() const { return pix_.get(); }

  void fill(int x, int y, int w, int h, int tone) {
    Box* box = boxCreate(x, y, w, h);
    pixSetInRectArbitrary(pix_.get(), box, static_cast<l_uint32>(tone));
    boxDestroy(&box);
  }
  // A word of letters drawn as strokes (two stems and a bar, as an "n"),
  // its letters height high from top, in the tone; the box of its ink.
  WordBox word(const std::string& text, int left, int top, int height, int tone) {
    const int width = height * 3 / 5, stroke = std::max(1, height / 7), gap = std::max(1, height / 5);
    int x = left;
    for (size_t i = 0; i < text.size(); ++i, x += width + gap) {
      fill(x, top, stroke, height, tone);
      fill(x + width - stroke, top, stroke, height, tone);
      fill(x, top, width, stroke, tone);
    }
    WordBox box;
    box.text = text;
    box.left = left;
    box.top = top;
    box.right = x - gap;
    box.bottom = top + height;
    box.confidence = kWeakConfidence;
    return box;
  }
  // The soft optics of a scanner at a low resolution: each sample the
  // mean of the square of side 2 * radius + 1 around it.
  void soften(int radius) {
    fre::PixPtr soft(pixBlockconvGray(pix_.get(), nullptr, radius, radius));
    ASSERT_TRUE(soft);
    pix_ = std::move(soft);
  }
  // Noise of the scan, up to noise levels either way, the same on every
  // run; then through JPEG at quality 75, as many scan jobs store a page.
  void scan(int noise, uint32_t seed) {
    const int wpl = pixGetWpl(pix_.get());
    l_uint32* data = pixGetData(pix_.get());
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < pixGetHeight(pix_.get()); ++y) {
      l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
      for (int x = 0; x < pixGetWidth(pix_.get()); ++x) {
        state = state * 1664525u + 1013904223u;
        const int grain = static_cast<int>((state >> 24) % static_cast<uint32_t>(2 * noise + 1)) - noise;
        SET_DATA_BYTE(line, x, std::clamp(static_cast<int>(GET_DATA_BYTE(line, x)) + grain, 0, 255));
      }
    }
    l_uint8* bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(0, pixWriteMemJpeg(&bytes, &size, pix_.get(), 75, 0));
    fre::PixPtr decoded(pixReadMemJpeg(bytes, size, 0, 1, nullptr, 0));
    lept_free(bytes);
    ASSERT_TRUE(decoded);
    pix_ = std::move(decoded);
  }

 private:
  fre::PixPtr pix_;
  int dpi_;
};

std::string textOf(const PageLayout& layout) {
  std::string text;
  for (const TextLine& line : layout.lines) {
    for (const WordBox& word : line.words) text += (text.empty() ? "" : " ") + word.text;
  }
  return text;
}

// Lines of print, read well, below the first 550 rows of a page 1500 x 900
// at 300 dpi: the page's ink (20) and paper (245).
void printBelow(DrawnPage& page) {
  for (int y = 550; y < 850; y += 70) {
    for (int x = 100; x < 1300; x += 300) page.word("print", x, y, page.points(7), 20);
  }
}

// The reading after the step, on the page as drawn.
std::string keptOf(const DrawnPage& page, PageLayout reading) {
  fre::dropPictureGrain(page.gray(), fre::pageTones(page.gray()), page.dpi(), &reading);
  return textOf(reading);
}

// A table as a manual prints one, its rows on cell grounds of green (127 in
// gray), yellow (215) and one of mid gray (160), read weakly row by row.
// Where the threshold made a row a dark bar, the layout's box of each word
// there is the bar and some of the rows beside it: a sixth of each row
// beside a green one; at 200 dpi through a scanner's soft optics, where the
// gray row is a bar too, a sixth of the row above and a third of the row
// below, whose letters reach into the box. On the other rows the boxes fit
// the letters. Every word is print.
TEST(PictureGrain, WordsOfTableRowsOnTintedCellsAreKept) {
  struct Case {
    int dpi;
    int softness;  // the radius of the optics' blur, 0 for none
    bool grayRowABar;
    int sixthsAbove, sixthsBelow;
  };
  for (const Case& c : {Case{200, 0, false, 1, 1}, Case{300, 0, false, 1, 1}, Case{200, 1, true, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, softness " << c.softness << ", boxes reaching "
                                    << c.sixthsAbove << "/6 above and " << c.sixthsBelow << "/6 below");
    const int dpi = c.dpi;
    DrawnPage page(dpi * 5, dpi * 4, dpi);
    const int white = 245, green = 127, yellow = 215, gray = 160;
    const int grounds[] = {white, white, green, yellow, green, yellow, gray,
                           yellow, white, white, green, yellow, green};
    const int row = page.points(12), letters = page.points(7), pad = page.points(6);
    const int left = dpi / 2, top = dpi / 3, width = page.points(72);
    const int rows = static_cast<int>(sizeof grounds / sizeof grounds[0]);
    for (int r = 0; r < rows; ++r) page.fill(left, top + r * row, width, row, grounds[r]);
    PageLayout reading;
    std::string expected;
    for (int r = 0; r < rows; ++r) {
      const int letterTop = top + (r + 1) * row - page.points(3.5) - letters;
      std::vector<WordBox> words = {page.word("test", left + pad, letterTop, letters, 20),
                                    page.word("row", left + width / 2, letterTop, letters, 20),
                                    page.word(std::to_string(r + 1), left + width * 3 / 4, letterTop, letters, 20)};
      const bool bar = grounds[r] == green || (c.grayRowABar && grounds[r] == gray);
      for (WordBox& word : words) {
        expected += (expected.empty() ? "" : " ") + word.text;
        if (!bar) continue;
        word.top = top + r * row - row * c.sixthsAbove / 6;
        word.bottom = top + (r + 1) * row + row * c.sixthsBelow / 6;
      }
      reading.lines.push_back(lineOf(std::move(words)));
    }
    if (c.softness > 0) page.soften(c.softness);
    page.scan(3, static_cast<uint32_t>(dpi));
    EXPECT_EQ(expected, keptOf(page, reading));
  }
}

// Tones of a table's cell grounds in gray.
constexpr int kGreenCell = 127, kYellowCell = 215;

// Two tables side by side as a manual prints them, their rows on yellow and
// green cells between black rules, the last row green: each row of both
// tables read weakly as one line. The threshold made the green rows dark
// bars, and the layout read each bar's first cell and the word after it as
// one word, its box the bar from a little before its left end (the bar's
// soft edge) and a sixth of the row above (the rule over it, and the
// yellow beyond), the number after it boxed alike; the last row's boxes
// reach as far into the paper past the table's end, below, as
// lastRowSixths says. Every word is print: the yellow row beside the last
// one, the rules and the paper past the table are not its ground, nor the
// bar its ink.
TEST(PictureGrain, TheLastRowOfATableOnTintedCellsKeepsItsWords) {
  for (const int lastRowSixths : {1, 5, 6}) {
    SCOPED_TRACE(testing::Message() << "the last row's boxes reaching " << lastRowSixths << "/6 of a row below");
    const int dpi = 300;
    DrawnPage page(dpi * 4, dpi * 2, dpi);
    const std::vector<int> grounds = {kYellowCell, kGreenCell, kYellowCell, kGreenCell};
    const int rows = static_cast<int>(grounds.size());
    const int row = page.points(12), letters = page.points(7), pad = page.points(6), space = page.points(3);
    const int rule = page.points(0.4), top = dpi / 3;
    // As wide as its words ("test", "row" and a number of two figures) and
    // the cells' padding.
    const int width = 4 * pad + space + letters * 33 / 5;
    const int tableLefts[] = {dpi / 2, dpi * 2};
    for (const int left : tableLefts) {
      for (int r = 0; r < rows; ++r) page.fill(left, top + r * row, width, row, grounds[static_cast<size_t>(r)]);
      for (int r = 0; r <= rows; ++r) page.fill(left, top + r * row - rule / 2, width, rule, 20);
    }
    PageLayout reading;
    std::string expected;
    for (int r = 0; r < rows; ++r) {
      const bool bar = grounds[static_cast<size_t>(r)] == kGreenCell;
      const int letterTop = top + (r + 1) * row - page.points(3.5) - letters;
      std::vector<WordBox> words;
      for (const int left : tableLefts) {
        WordBox first = page.word("test", left + pad, letterTop, letters, 20);
        const WordBox second = page.word("row", first.right + 2 * pad, letterTop, letters, 20);
        const WordBox number = page.word(std::to_string(r + 10), second.right + space, letterTop, letters, 20);
        if (!bar) {
          words.insert(words.end(), {first, second, number});
          continue;
        }
        first.text = "test_row";
        first.left = left - pad / 2;
        first.right = second.right;
        words.insert(words.end(), {first, number});
      }
      for (WordBox& word : words) {
        expected += (expected.empty() ? "" : " ") + word.text;
        if (!bar) continue;
        word.top = top + r * row - row / 6;
        word.bottom = top + (r + 1) * row + row * (r + 1 == rows ? lastRowSixths : 1) / 6;
      }
      reading.lines.push_back(lineOf(std::move(words)));
    }
    page.scan(3, static_cast<uint32_t>(lastRowSixths));
    EXPECT_EQ(expected, keptOf(page, reading));
  }
}

// A word on the last row of a table, on a green cell (127 in gray) beside a
// dark one (60), the row above it yellow (215): the threshold made the row
// a bar, and the layout's box of the word is the bar from a little inside
// the green cell's left end to well past the table's end into the paper,
// and a third of the row above and below. Along the rows of the word's ink
// the cell's tint outnumbers that paper by less than the rows just above
// and below them add (yellow and paper): counted over those rows too, the
// paper is the ground, the green bar the ink, and beside it the dark cell
// and the paper. The word is print.
TEST(PictureGrain, AWordOnTheLastRowBesideADarkCellKeepsItsWord) {
  DrawnPage page(1000, 400, 300);
  const int letters = page.points(7), top = 150, darkLeft = 150, greenLeft = 250, greenWidth = 260;
  page.fill(darkLeft, top - letters, greenLeft + greenWidth - darkLeft, letters, kYellowCell);
  page.fill(darkLeft, top, greenLeft - darkLeft, letters, 60);
  page.fill(greenLeft, top, greenWidth, letters, kGreenCell);
  WordBox bar = page.word("test", greenLeft + letters + 8, top, letters, 20);
  bar.left = greenLeft + 4;
  bar.right = greenLeft + greenWidth + 204;
  bar.top = top - letters / 3;
  bar.bottom = top + letters + letters / 3;
  PageLayout reading;
  reading.lines.push_back(lineOf({bar}));
  page.scan(3, 7);
  EXPECT_EQ("test", keptOf(page, reading));
}

// A word of a real page's reading: its text, box and confidence.
struct ReadWord {
  const char* text;
  int left, top, right, bottom, confidence;
};

TextLine readLine(std::initializer_list<ReadWord> words) {
  std::vector<WordBox> boxes;
  for (const ReadWord& w : words) boxes.push_back(WordBox{w.text, w.left, w.top, w.right, w.bottom, w.confidence});
  return lineOf(std::move(boxes));
}

// Rows 11 to 13 of the two tables of a manual's page on coloured rows
// (colortbl.pdf page 5 at 300 dpi, its sheet turned -1.2 degrees, through
// JPEG, straightened, cut out and turned gray by the program), the code of
// the example beside them: the left table's rows 11 and 13 on green, which
// the program's gray made light in the middle of the row and dark at its
// ends, the right table's on dark gray (80) that the print stands on, black.
// The lines as the engine read them, weakly: every word is print.
TEST(PictureGrain, RowsOfARealTableOnColouredCellsKeepTheirWords) {
  const std::string fixture = std::string(FRENGINE_FIXTURES) + "/tinted-table-rows-gray.png";
  const fre::PixPtr gray(pixRead(fixture.c_str()));
  ASSERT_TRUE(gray) << fixture;
  PageLayout reading;
  reading.lines.push_back(readLine({{"test", 396, 35, 617, 71, 0}, {"row", 506, 13, 560, 85, 0},
                                    {"11)", 578, 13, 620, 85, 71}}));
  reading.lines.push_back(readLine({{"srownum\\\\", 0, 68, 140, 109, 75}, {"test", 408, 81, 459, 102, 82},
                                    {"row", 505, 86, 558, 103, 79}, {"12", 574, 79, 604, 102, 97},
                                    {"test", 739, 77, 793, 100, 89}, {"row", 837, 83, 891, 100, 91},
                                    {"12", 906, 75, 936, 99, 96}}));
  reading.lines.push_back(readLine({{"srownum\\\\", 0, 104, 140, 148, 33}, {"\u201ctest", 391, 122, 474, 154, 70},
                                    {"row", 504, 129, 558, 146, 75}, {"13\u00b0", 573, 118, 618, 146, 53},
                                    {"\u201ctest", 713, 107, 799, 164, 24}, {"\u201crow", 812, 107, 884, 164, 48},
                                    {"13\u201d", 903, 107, 960, 164, 29}}));
  const std::string expected = textOf(reading);
  fre::dropPictureGrain(gray.get(), fre::pageTones(gray.get()), 300, &reading);
  EXPECT_EQ(expected, textOf(reading));
}

// The grain of a photograph along a strip of even tone (a wall's course
// between a light sky and a dark field, say) that the threshold made
// marks of the size of letters, read weakly as a line of junk words: along
// its row the ground beside the marks is even, around them it is not. Marks
// standing out from the strip by a fifth to a third of the page's tones,
// dark or light, are grain, not print: no word is kept.
TEST(PictureGrain, GrainAlongAnEvenStripGivesNoWord) {
  struct Case {
    int hundredths;  // of the page's tones, the marks from the strip
    bool light;
  };
  for (const Case& c : {Case{22, false}, Case{28, false}, Case{28, true}}) {
    SCOPED_TRACE(testing::Message() << (c.light ? "light" : "dark") << " marks standing out by " << c.hundredths
                                    << "/100 of the page's tones");
    DrawnPage page(1500, 900, 300);
    printBelow(page);
    const int strip = 165, marks = page.points(5), stripTop = 300;
    page.fill(200, stripTop - 60, 1100, 60, 215);
    page.fill(200, stripTop, 1100, marks + 4, strip);
    page.fill(200, stripTop + marks + 4, 1100, 60, 110);
    const int standing = c.hundredths * (245 - 20) / 100;
    const int tone = c.light ? strip + standing : strip - standing;
    std::vector<WordBox> junk;
    for (int w = 0; w < 5; ++w) {
      const int left = 260 + w * 200;
      // Marks of uneven widths and gaps, as grain falls.
      const int widths[] = {5 + w, 8, 4 + w};
      int right = left - 12 - w;
      for (const int width : widths) {
        const int x = right + 12 + w;
        page.fill(x, stripTop + 2, width, marks, tone);
        right = x + width;
      }
      junk.push_back(
          WordBox{std::string(3, "aeiou"[w]), left, stripTop + 2, right, stripTop + 2 + marks, kWeakConfidence});
    }
    PageLayout reading;
    reading.lines.push_back(lineOf(std::move(junk)));
    page.scan(3, 5);
    EXPECT_EQ("", keptOf(page, reading));
  }
}

// A line read weakly keeps its print and loses what is not print, each row
// a page of 300 dpi drawn in code: the words of the reading are those drawn.
TEST(PictureGrain, AWeakLineKeepsItsPrintAndLosesWhatIsNot) {
  struct Row {
    const char* name;
    int noise;  // of the scan, levels either way
    std::function<TextLine(DrawnPage&)> draw;
    std::string kept;
  } rows[] = {
      // A faint word among dark ones (a sign of a formula, a pale mark) is
      // not print by itself; a line mostly of print keeps it.
      {"a dark line with one faint word", 3,
       [](DrawnPage& page) {
         const int h = page.points(7);
         return lineOf({page.word("alpha", 300, 300, h, 20), page.word("beta", 500, 300, h, 20),
                        page.word("gamma", 700, 300, h, 20), page.word("xx", 900, 300, h, 215),
                        page.word("delta", 1000, 300, h, 20)});
       },
       "alpha beta gamma xx delta"},
      // Paper with coarse noise is no less even a ground than the paper of
      // the page.
      {"dark words on paper with coarse noise", 24,
       [](DrawnPage& page) {
         const int h = page.points(7);
         return lineOf({page.word("north", 300, 300, h, 20), page.word("garden", 600, 300, h, 20),
                        page.word("wall", 900, 300, h, 20)});
       },
       "north garden wall"},
      // White print on a dark bar stands out light from its ground.
      {"white words on a dark bar", 3,
       [](DrawnPage& page) {
         const int h = page.points(7);
         page.fill(250, 240, 1000, h + 120, 40);
         return lineOf({page.word("Item", 300, 300, h, 235), page.word("Supplier", 500, 300, h, 235),
                        page.word("Batch", 900, 300, h, 235)});
       },
       "Item Supplier Batch"},
      // Specks lower than print, however dark, are no words.
      {"a line of small contrasty specks", 3,
       [](DrawnPage& page) {
         const int h = page.points(2.2);  // 0.8 mm
         std::vector<WordBox> specks;
         for (const char* text : {"ii", "oo", "il", "o"}) {
           const int left = 300 + static_cast<int>(specks.size()) * 100;
           page.fill(left, 300, h, h, 20);
           page.fill(left + 2 * h, 300, h, h, 20);
           specks.push_back(WordBox{text, left, 300, left + 3 * h, 300 + h, kWeakConfidence});
         }
         return lineOf(std::move(specks));
       },
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DrawnPage page(1500, 900, 300);
    printBelow(page);
    PageLayout reading;
    reading.lines.push_back(row.draw(page));
    page.scan(row.noise, 1);
    EXPECT_EQ(row.kept, keptOf(page, reading));
  }
}

}  // namespace
}  // namespace picture_grain_test
}  // namespace fretest
