// Pages whose orientation detection is easily misled, read with detection
// on: the text layer reads upright whichever way the page was fed.
#include <gtest/gtest.h>

#include <QTransform>

#include "support/EngineFixture.h"

namespace fretest {
namespace {

constexpr int kDpi = 300;

// Mathematics in a light face: thin strokes that the noise of a colour scan,
// brightened for display, breaks apart. Detection on such a page answers
// upside down whichever way it lies, with a low lead; the same page in gray
// it reads right with a clear one.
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

class OrientationTest : public EngineFixture {
 protected:
  // The page as a colour scan hands it over, upright; words receives the
  // lines of words it should read as.
  static QImage colourPage(Content content, std::vector<std::string>* words) {
    QImage page;
    words->clear();
    if (content == Content::Mathematics) {
      page = renderMathsPage(kMathematics, 2480, 1240, kDpi);
      for (const std::string& line : kMathematics) words->push_back(proseOf(line));
    } else {
      page = renderBitTablePage(2480, 1240, kDpi, 1, words);
    }
    EXPECT_FALSE(page.isNull()) << "the test text does not fit on its page";
    return brightenedForDisplay(colourScan(page, 1));
  }
};

TEST_F(OrientationTest, TextLayerReadsUprightWhicheverWayThePageWasFed) {
  const OrientationCase cases[] = {
      // Detection answers a turn by 180 degrees with a low lead.
      {"mathematics-upright", Content::Mathematics, 0},
      // Detection on the page as it is answers upright, with a low lead.
      {"mathematics-upside-down", Content::Mathematics, 180},
      {"mathematics-at-90", Content::Mathematics, 90},
      // Digits read alike both ways up: detection on the page thresholded
      // locally answers upright, on the gray page upside down.
      {"bits-upside-down", Content::BitTable, 180},
  };
  for (const OrientationCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    const QImage upright = colourPage(c.content, &lines);
    const QImage fed = upright.transformed(QTransform().rotate(c.degrees));
    Ref<IImageDocument> document = open(writePage(fed, std::string(c.name) + ".tif"));
    ASSERT_TRUE(document);
    Ref<ILayout> layout = recognise(document.get(), true);
    const std::string pdf = temp.file(std::string(c.name) + ".pdf");
    ASSERT_EQ(S_OK, engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(), nullptr))
        << lib.lastError();
    size_t words = 0;
    for (const std::string& line : lines) words += wordsOf(line).size();
    // Read upside down, hardly a word of the page comes back.
    const std::vector<std::string> missing = missingWords(lines, pdfText(pdf));
    EXPECT_LE(missing.size(), words / 10) << ::testing::PrintToString(missing);
  }
}

}  // namespace
}  // namespace fretest
