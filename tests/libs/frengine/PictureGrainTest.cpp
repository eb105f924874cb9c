// The step that drops the grain of photographs read as words: which words
// of a line read weakly it keeps as print, on pages drawn in code.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "PageImage.h"
#include "PageThreshold.h"
#include "UnreadInk.h"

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

TextLine lineOf(std::vector<WordBox> words) {
  TextLine line;
  line.x1 = words.front().left;
  line.y1 = line.y2 = words.front().bottom;
  line.x2 = words.back().right;
  line.height = words.front().bottom - words.front().top;
  line.words = std::move(words);
  return line;
}

std::string textOf(const PageLayout& layout) {
  std::string text;
  for (const TextLine& line : layout.lines) {
    for (const WordBox& word : line.words) text += (text.empty() ? "" : " ") + word.text;
  }
  return text;
}

// The reading after the step, on the page as drawn.
std::string keptOf(const DrawnPage& page, PageLayout reading) {
  fre::dropPictureGrain(page.gray(), fre::pageTones(page.gray()), page.dpi(), &reading);
  return textOf(reading);
}

// A table as a manual prints one, its rows on cell grounds of green (127 in
// gray), yellow (215) and one of mid gray (160), read weakly row by row.
// Where the threshold made a green row a dark bar, the layout's box of each
// word there is the bar: the row and a sixth of each row beside it; on the
// other rows the boxes fit the letters. Every word is print.
TEST(PictureGrain, WordsOfTableRowsOnTintedCellsAreKept) {
  for (const int dpi : {200, 300}) {
    SCOPED_TRACE(dpi);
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
      for (WordBox& word : words) {
        expected += (expected.empty() ? "" : " ") + word.text;
        if (grounds[r] != green) continue;
        word.top = top + r * row - row / 6;
        word.bottom = top + (r + 1) * row + row / 6;
      }
      reading.lines.push_back(lineOf(std::move(words)));
    }
    page.scan(3, static_cast<uint32_t>(dpi));
    EXPECT_EQ(expected, keptOf(page, reading));
  }
}

}  // namespace
}  // namespace picture_grain_test
}  // namespace fretest
