// Pages whose orientation detection is easily misled, read with detection
// on: the text layer reads upright whichever way the page was fed.
#include <gtest/gtest.h>

#include <QTransform>
#include <map>

#include "support/EngineFixture.h"

namespace fretest {
namespace {

constexpr int kDpi = 300;

// Mathematics in a light face: thin strokes that the noise of a colour scan,
// brightened for display, breaks apart. Detection on such a page as it is
// answers a wrong turn whichever way it lies, with a low lead.
const std::vector<std::string> kMathematics = {
    "3.2  Division of polynomials",
    "Let $P(x)$ be the generator and $W$ its degree. Then",
    "      $R(x)$ = $x$^{W}$M(x)$ mod $P(x)$",
    "      = ($Q(x)$ − $u(x)$) · $x$^{W−D} + $q(x)$",
    "where each coefficient $a$_{i} ∈ {0, 1} and the sum is taken",
    "      $C$_{n} = $C$_{n−1} ⊕ $T$[($C$_{n−1} ≫ 24) ⊕ $b$_{n}]",
    "Theorem 2. For every message the remainder is unique.",
};

enum class Content { Mathematics, BitTable };

struct OrientationCase {
  const char* name;
  Content content;
  int degrees;  // clockwise, as the page was fed
};

// A page as a colour scan hands it over, upright.
struct ColourPage {
  QImage image;
  std::vector<std::string> lines;  // as it should read
};

ColourPage colourPage(Content content) {
  ColourPage page;
  if (content == Content::Mathematics) {
    page.image = renderMathsPage(kMathematics, 2480, 950, kDpi);
    for (const std::string& line : kMathematics) page.lines.push_back(proseOf(line));
  } else {
    page.image = renderBitTablePage(2480, 800, kDpi, 1, &page.lines);
  }
  EXPECT_FALSE(page.image.isNull()) << "the test text does not fit on its page";
  page.image = brightenedForDisplay(colourScan(page.image, 1));
  return page;
}

class OrientationTest : public EngineFixture {};

TEST_F(OrientationTest, TextLayerReadsUprightWhicheverWayThePageWasFed) {
  const OrientationCase cases[] = {
      // Detection on the gray page answers a turn by 180 degrees with a low
      // lead.
      {"mathematics-upright", Content::Mathematics, 0},
      {"mathematics-upside-down", Content::Mathematics, 180},
      {"mathematics-at-90", Content::Mathematics, 90},
      // Digits read alike both ways up, so detection is unsure of tables
      // of them. Upright, detection on the page thresholded locally answers
      // upside down; upside down, it answers upright and only detection on
      // the gray page sees the turn.
      {"bits-upright", Content::BitTable, 0},
      {"bits-upside-down", Content::BitTable, 180},
  };
  // Drawn once for all the cases: the noise costs most of a second under
  // the sanitizers.
  const std::map<Content, ColourPage> pages = {{Content::Mathematics, colourPage(Content::Mathematics)},
                                               {Content::BitTable, colourPage(Content::BitTable)}};
  for (const OrientationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ColourPage& page = pages.at(c.content);
    const QImage fed = page.image.transformed(QTransform().rotate(c.degrees));
    Ref<IImageDocument> document = open(writePage(fed, std::string(c.name) + ".tif"));
    ASSERT_TRUE(document);
    Ref<ILayout> layout = recognise(document.get(), true);
    const std::string pdf = temp.file(std::string(c.name) + ".pdf");
    ASSERT_EQ(S_OK, engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(), nullptr))
        << lib.lastError();
    size_t words = 0;
    for (const std::string& line : page.lines) words += wordsOf(line).size();
    // Read upside down, hardly a word of the page comes back.
    const std::vector<std::string> missing = missingWords(page.lines, pdfText(pdf));
    EXPECT_LE(missing.size(), words / 10) << ::testing::PrintToString(missing);
  }
}

}  // namespace
}  // namespace fretest
