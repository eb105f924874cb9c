// A table of thin figures reads at least as well through the engine as the
// gray page reads through Tesseract itself: thresholding the page must not
// cost a column of figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/EngineFixture.h"

namespace fretest {
namespace {

// Share of the words of the lines (counted as often as they stand) found
// in the text.
double recallOf(const std::vector<std::string>& lines, const std::string& text) {
  std::multiset<std::string> expected;
  for (const std::string& line : lines) expected.merge(wordsOf(line));
  const std::multiset<std::string> found = wordsOf(text);
  size_t hits = 0;
  for (auto it = expected.begin(); it != expected.end(); it = expected.upper_bound(*it)) {
    hits += std::min(expected.count(*it), found.count(*it));
  }
  return expected.empty() ? 0 : static_cast<double>(hits) / static_cast<double>(expected.size());
}

class ThinFiguresTest : public EngineFixture {};

// Figures in a light face, 7 points at 300 dpi, scanned in gray through
// soft optics with sensor noise. Read after the local threshold alone, the
// layout analysis drops the column under "1K"; the gray page keeps it.
TEST_F(ThinFiguresTest, TableReadsAtLeastAsWellAsTheGrayPage) {
  std::vector<std::string> lines;
  const QImage table = renderFigureTablePage(2480, 1600, 300, 7, 12345, &lines);
  ASSERT_FALSE(table.isNull()) << "the table does not fit on its page";
  const std::string tiff = writePage(softGrayScan(table, 28), "table.tif");

  const ToolResult plain = runTool({"tesseract", tiff, "-"}, true);
  ASSERT_EQ(0, plain.exitCode) << "tesseract did not read the page";
  const double grayRecall = recallOf(lines, plain.output);

  Ref<IImageDocument> document = open(tiff);
  ASSERT_TRUE(document);
  Ref<ILayout> layout = recognise(document.get(), true);
  const std::string pdf = temp.file("table.pdf");
  ASSERT_EQ(S_OK, engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(), nullptr))
      << lib.lastError();
  const double engineRecall = recallOf(lines, pdfText(pdf));
  std::printf("thin figures: engine recall %.3f, the gray page through tesseract %.3f\n", engineRecall, grayRecall);
  EXPECT_GE(engineRecall, grayRecall);
  EXPECT_GE(engineRecall, 0.95);
}

}  // namespace
}  // namespace fretest
