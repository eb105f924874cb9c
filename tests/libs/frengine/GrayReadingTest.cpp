// Pages that Tesseract's layout analysis reads badly once they are
// thresholded read through the engine at least about as well as the gray
// page reads through Tesseract itself: thresholding the page must not cost
// a column of figures, a column of short labels, the single letters of
// formulae, the 1 and @ of identifiers or the white headings on a dark bar,
// nor turn the grain of a photograph into words.
#include <gtest/gtest.h>

#include <QTransform>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "support/EngineFixture.h"

namespace fretest {
namespace gray_reading_test {
namespace {

constexpr int kDpi = 300;

// How well a text reads the lines of a page: the share of the lines' words
// (counted as often as they stand) found in the text, and the share of the
// text's words that stand in the lines.
struct Reading {
  double recall = 0;
  double precision = 0;
};

Reading readingOf(const std::vector<std::string>& lines, const std::string& text) {
  std::multiset<std::string> expected;
  for (const std::string& line : lines) expected.merge(wordsOf(line));
  const std::multiset<std::string> found = wordsOf(text);
  size_t hits = 0;
  for (auto it = expected.begin(); it != expected.end(); it = expected.upper_bound(*it)) {
    hits += std::min(expected.count(*it), found.count(*it));
  }
  Reading reading;
  if (!expected.empty()) reading.recall = static_cast<double>(hits) / static_cast<double>(expected.size());
  if (!found.empty()) reading.precision = static_cast<double>(hits) / static_cast<double>(found.size());
  return reading;
}

// Formulae with one-letter indices and subscripts, and a printout of the
// indices' values.
const std::vector<std::string> kIndexedSums = {
    "where the dummy indices $i$, $j$, $k$, $l$ are assigned components of the sets $A$, $B$, $C$,",
    "and the printout of the current values of the dummy indices would look like follows:",
    "$i = 4$        $j = 1$        $k = Jan$        $l = a$",
    "$i = 4$        $j = 1$        $k = Jan$        $l = b$",
    "$i = 4$        $j = 2$        $k = Feb$        $l = c$",
    "$i = 7$        $j = 2$        $k = Mar$        $l = a$",
    "$i = 9$        $j = 3$        $k = Jun$        $l = b$",
    "$i = 9$        $j = 3$        $k = Jun$        $l = c$",
    "the sum of $p_{i}$ over $i$ in $A$ and of $q_{j}$ over $j$ in $B$, where $x_{k}$ and $y_{l}$ are given,",
    "and $a_{i} + b_{j} = c_{k}$ for all $i$, $j$ and $k$ with $d_{l}$ in $C$ for each $l$ in the set,",
    "so that $s_{i} = t_{j}$ and $u_{k} = v_{l}$ hold for every $i$ in $A$ and every $k$ in $C$."};

// A manual's examples: function names, commands, file names and addresses
// in which 1, l, I and @ stand among letters.
const std::vector<std::string> kIdentifiers = {
    "int asn1_der_decoding (asn1_node * element, const void * ider, int ider_len,",
    "    char * errorDescription)",
    "int asn1_create_element (asn1_node_const definitions, const char * source_name,",
    "    asn1_node * element)",
    "Report bugs to: help-libtasn1@gnu.org",
    "GNU Libtasn1 home page: <https://www.gnu.org/software/libtasn1/>",
    "$ asn1Coding pkix.asn assign.asn1",
    "$ asn1Decoding pkix.asn assign.out PKIX1.Dss-Sig-Value",
    "$ asn1Parser -c pkix.asn -o pkix_asn1_tab.c",
    "elt PKIX1Implicit88.GeneralName",
    "other.y.y1 15     other.x 66     z (NULL)",
    "dp MYPKIX1.Dss-Sig-Value",
    "libtasn1 1.1 installs asn1Parser in /usr/lib/libtasn1.so.6",
    "if (l1 != I1) return ASN1_ELEMENT_NOT_FOUND; /* list 11, item 1l */",
    "ASN1_ETYPE_INTEGER = 3, ASN1_ETYPE_BOOLEAN = 4, ASN1_ETYPE_SEQUENCE = 5",
    "mail: bug-libtasn1@gnu.org, info@lists.gnu.org, 1@l1.example"};

// Lines of prose under photographs.
const std::vector<std::string> kCaption = {
    "The photographs above show the north garden in early spring, before the old",
    "stone wall was taken down and the beds were laid out again along the path",
    "that leads from the house to the orchard. Most of the plants were moved in",
    "the autumn of the same year, and the roses went to the south border, where",
    "they flower well in the warm corner by the gate. The gravel of the paths came",
    "from the river bed below the mill, as it did for the yard of the farm."};

// Prose above a table whose rows stand on coloured cell grounds.
const std::vector<std::string> kTableProse = {
    "At the present time the row counter is only incremented in tables whose rows",
    "are coloured in turn: the first two rows stay white, and each row after them",
    "takes the odd or the even colour, unless a row is given a colour of its own."};

enum class Content {
  ThinFigures,
  LabelColumn,
  Subscripts,
  Identifiers,
  DarkHeadings,
  Photographs,
  SymbolTable,
  PaleBlueLines,
  DarkPanel,
  TintedTable,
  SaturatedGroundTable,
  ColouredHeadings,
  WhiteTypeCover
};

struct Page {
  QImage image;  // before the scan
  std::vector<std::string> lines;
};

// Bands of a table's headings in colours of a middle tone and darker, as
// forms and reports print them (white headings on them).
const std::vector<HeadingBar> kColouredBands = {{QColor(128, 128, 0), 1.7},
                                                {QColor(0, 128, 128), 1.3},
                                                {QColor(70, 130, 180), 1.5},
                                                {QColor(150, 150, 150), 2.0}};

// Rows of a table on saturated grounds as dark as black print in the gray
// of the colours (pure blue is 29 of 255, pure red 76) between white rows.
const std::vector<QColor> kSaturatedGrounds = {
    Qt::white, Qt::white,         QColor(0, 0, 255), Qt::white, QColor(255, 0, 0),
    Qt::white, QColor(0, 128, 0), Qt::white,         QColor(128, 0, 128), Qt::white};

// The cover of a manual (luatex.pdf of TeX Live, at 300 dpi, in eight
// colours): white serif type on olive around discs of navy and white and a
// dashed white ring. The TeX logo's lowered E reads as no word.
Page whiteTypeCover() {
  Page page;
  page.image = QImage(QString::fromUtf8(FRENGINE_FIXTURES "/white-type-cover.png")).convertToFormat(QImage::Format_RGB888);
  const int perMetre = static_cast<int>(std::lround(kDpi / 0.0254));
  page.image.setDotsPerMeterX(perMetre);
  page.image.setDotsPerMeterY(perMetre);
  page.lines = {"LuaTeX", "Reference", "Manual", "stable", "January 2023", "Version 1.16"};
  return page;
}

// The page at dpi; seed draws the symbol table's rows.
Page drawn(Content content, int dpi, uint32_t seed) {
  const int width = dpi * 827 / 100;  // A4
  Page page;
  switch (content) {
    case Content::ThinFigures:
      page.image = renderFigureTablePage(2480, 1600, kDpi, 7, 12345, &page.lines);
      break;
    case Content::LabelColumn:
      page.image = renderLabelTablePage(2480, 1500, kDpi, 1, &page.lines);
      break;
    case Content::Subscripts:
      page.image = renderMathsPage(kIndexedSums, 2480, 1800, kDpi);
      for (const std::string& line : kIndexedSums) page.lines.push_back(printedOf(line));
      break;
    case Content::Identifiers:
      page.image = renderTypewriterPage(kIdentifiers, 2480, 1500, kDpi);
      page.lines = kIdentifiers;
      break;
    case Content::DarkHeadings:
      page.image = renderDarkHeadingPage(2480, 1400, kDpi, 2, 2, &page.lines);
      break;
    case Content::Photographs:
      page.image = renderPhotoPage(kCaption, 2480, 2200, kDpi, 1);
      page.lines = kCaption;
      break;
    case Content::SymbolTable:
      page.image = renderSymbolTablePage(width, dpi * 9, dpi, seed, &page.lines);
      break;
    case Content::PaleBlueLines:
      page.image = renderPaleLinesPage(kCaption, width, dpi * 4, dpi, QColor(120, 170, 230));
      page.lines = kCaption;
      break;
    case Content::DarkPanel:
      page.image = renderDarkPanelPage(kCaption, width, dpi * 4, dpi, 80, 3, &page.lines);
      break;
    case Content::TintedTable:
      page.image = renderTintedTablePage(kTableProse, width, dpi * 4, dpi, &page.lines);
      break;
    case Content::SaturatedGroundTable:
      page.image = renderRowGroundTablePage(kTableProse, width, dpi * 4, dpi, kSaturatedGrounds, &page.lines);
      break;
    case Content::ColouredHeadings:
      page.image = renderHeadingBarPage(2480, 1400, kDpi, 2, 3, kColouredBands, &page.lines);
      break;
    case Content::WhiteTypeCover:
      page = whiteTypeCover();
      break;
  }
  return page;
}

// How the sheet is scanned: in gray through soft optics with sensor noise
// (and straightened again by the program and stored through JPEG), in gray
// by a grainier sensor (or one whose noise is coarse, up to 40 levels either
// way) and stored through JPEG, or in colour brightened for display (and
// straightened, or as the scanner gave it and straightened) and stored
// through JPEG.
enum class Scan {
  Soft,
  SoftStraightenedAsJpeg,
  GrainyAsJpeg,
  CoarseGrainAsJpeg,
  ColourAsJpeg,
  ColourStraightenedAsJpeg,
  ColourRawStraightenedAsJpeg
};

// A page scanned at dpi as scan says, its sheet turned by degrees as a
// feeder turns it; fed upright or turned by fedTurn (clockwise degrees, a
// quarter turn or two). noise seeds the scan's noise (and the symbol
// table's rows).
struct Case {
  const char* name;
  Content content;
  double degrees;
  uint32_t noise;
  double below;  // how far the engine's recall may lie below the gray page's
  double least;  // recall the engine reaches at least
  // How far the share of the engine's words that stand on the page may lie
  // below the gray page's; 1 when it is not looked at.
  double precisionBelow = 1;
  Scan scan = Scan::Soft;
  int fedTurn = 0;
  int dpi = kDpi;
  // The engine's reading is its PDF's text layer even on a sheet turned a
  // little, where poppler's extraction of the text is what a search finds.
  bool textLayer = false;
  // Every word of the page that the gray page's reading finds, the engine
  // finds too (as often).
  bool keepsGrayWords = false;
  // The engine finds every word of the page (as often), and no other.
  bool readsThePage = false;
};

// The words of the text, a run of letters and a run of figures counted
// apart: a line recogniser now and then runs a row's number into the word
// before it ("row4"), and both words are there all the same.
std::multiset<std::string> runsOf(const std::string& text) {
  std::multiset<std::string> runs;
  for (const std::string& word : wordsOf(text)) {
    size_t start = 0;
    for (size_t i = 1; i <= word.size(); ++i) {
      if (i == word.size() || std::isdigit(static_cast<unsigned char>(word[i])) !=
                                  std::isdigit(static_cast<unsigned char>(word[i - 1]))) {
        runs.insert(word.substr(start, i - start));
        start = i;
      }
    }
  }
  return runs;
}

// The words of the lines that the reading lacks, and those it holds that
// the lines do not (each as often as it is missing or more).
std::string wordsAmiss(const std::vector<std::string>& lines, const std::string& read) {
  std::multiset<std::string> expected;
  for (const std::string& line : lines) expected.merge(runsOf(line));
  const std::multiset<std::string> found = runsOf(read);
  std::string amiss;
  const auto differ = [&amiss](const std::multiset<std::string>& these, const std::multiset<std::string>& those,
                               const char* mark) {
    for (auto it = these.begin(); it != these.end(); it = these.upper_bound(*it)) {
      for (size_t k = those.count(*it); k < these.count(*it); ++k) amiss += std::string(" ") + mark + *it;
    }
  };
  differ(expected, found, "-");
  differ(found, expected, "+");
  return amiss;
}

// The words of the lines (as often as they stand) that the gray reading
// found more often than the engine's reading.
std::vector<std::string> wordsOnlyGrayFound(const std::vector<std::string>& lines, const std::string& gray,
                                            const std::string& engine) {
  std::multiset<std::string> expected;
  for (const std::string& line : lines) expected.merge(runsOf(line));
  const std::multiset<std::string> inGray = runsOf(gray), inEngine = runsOf(engine);
  std::vector<std::string> missing;
  for (auto it = expected.begin(); it != expected.end(); it = expected.upper_bound(*it)) {
    const size_t printed = expected.count(*it);
    const size_t grayHits = std::min(printed, inGray.count(*it)), engineHits = std::min(printed, inEngine.count(*it));
    for (size_t k = engineHits; k < grayHits; ++k) missing.push_back(*it);
  }
  return missing;
}

QImage scanned(const Case& c, const QImage& sheet) {
  switch (c.scan) {
    case Scan::Soft:
      return softGrayScan(sheet, c.noise);
    case Scan::SoftStraightenedAsJpeg:
      return throughJpeg(straightened(softGrayScan(sheet, c.noise), c.degrees));
    case Scan::GrainyAsJpeg:
      return throughJpeg(grainyGrayScan(sheet, c.noise, 8));
    case Scan::CoarseGrainAsJpeg:
      return throughJpeg(grainyGrayScan(sheet, c.noise, 40));
    case Scan::ColourAsJpeg:
      return throughJpeg(brightenedForDisplay(colourScan(sheet, c.noise)));
    case Scan::ColourStraightenedAsJpeg:
      return throughJpeg(straightened(brightenedForDisplay(colourScan(sheet, c.noise)), c.degrees));
    case Scan::ColourRawStraightenedAsJpeg:
      return throughJpeg(straightened(colourScan(sheet, c.noise), c.degrees));
  }
  return sheet;
}

class GrayReadingTest : public EngineFixture {
 protected:
  // The page read by the engine (orientation detection on) and by
  // Tesseract alone, upright. The engine's reading is the text layer of its
  // PDF page, or, where the sheet lay turned or was fed turned, the text it
  // recognised: poppler's text extraction cuts words of lines that run
  // aslant into pieces, which says nothing of the recognition.
  void readsAboutAsWellAsTheGrayPage(const Case& c) {
    SCOPED_TRACE(c.name);
    const Page page = drawn(c.content, c.dpi, c.noise);
    ASSERT_FALSE(page.image.isNull()) << "the page's text does not fit on it";
    const QImage scan = scanned(c, laidTurned(page.image, c.degrees, Qt::white, 0));
    const std::string upright = writePage(scan, std::string(c.name) + ".tif", c.dpi);
    const std::string fed = c.fedTurn == 0 ? upright
                                           : writePage(scan.transformed(QTransform().rotate(c.fedTurn)),
                                                       std::string(c.name) + "-fed.tif", c.dpi);

    // On one OpenMP thread: its threads spin while they wait for each
    // other, and several such readings at once (the cases run side by side)
    // crawl on a few processors. The reading is the same.
    const ToolResult plain = runTool({"env", "OMP_THREAD_LIMIT=1", "tesseract", upright, "-"}, true);
    ASSERT_EQ(0, plain.exitCode) << "tesseract did not read the page";
    const Reading gray = readingOf(page.lines, plain.output);

    Ref<IImageDocument> document = open(fed);
    ASSERT_TRUE(document);
    Ref<ILayout> layout = recognise(document.get(), true);
    std::string read;
    if ((c.degrees == 0 || c.textLayer) && c.fedTurn == 0) {
      const std::string pdf = temp.file(std::string(c.name) + ".pdf");
      ASSERT_EQ(S_OK, engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(), nullptr))
          << lib.lastError();
      read = pdfText(pdf);
    } else {
      BSTR text = nullptr;
      ASSERT_EQ(S_OK, layout->get_Text(&text)) << lib.lastError();
      read = lib.take(text);
    }
    const Reading engineReading = readingOf(page.lines, read);
    std::printf("%s: engine recall %.3f precision %.3f, the gray page through tesseract %.3f and %.3f\n", c.name,
                engineReading.recall, engineReading.precision, gray.recall, gray.precision);
    EXPECT_GE(engineReading.recall, gray.recall - c.below);
    EXPECT_GE(engineReading.recall, c.least);
    EXPECT_GE(engineReading.precision, gray.precision - c.precisionBelow);
    if (c.readsThePage) {
      const std::string amiss = wordsAmiss(page.lines, read);
      EXPECT_TRUE(amiss.empty()) << "words the engine's reading lacks (-) and adds (+):" << amiss;
    }
    if (c.keepsGrayWords) {
      const std::vector<std::string> missing = wordsOnlyGrayFound(page.lines, plain.output, read);
      std::string named;
      for (const std::string& word : missing) named += " " + word;
      EXPECT_TRUE(missing.empty()) << "words the gray page's reading has and the engine's lacks:" << named;
    }
  }
};

// Read after the local threshold alone, the layout analysis drops the
// column under "1K" of the thin figures, the column of labels beside the
// figures (FE, CU, MN) and the rows of single letters of the formulae; the
// gray page keeps them.
TEST_F(GrayReadingTest, PagesReadAtLeastAboutAsWellAsTheGrayPage) {
  const Case cases[] = {
      {"thin figures", Content::ThinFigures, 0, 28, 0, 0.95},
      {"short labels beside figures", Content::LabelColumn, 0.8, 1, 0.02, 0.85},
      {"one-letter indices and subscripts", Content::Subscripts, 3.2, 1, 0.02, 0},
  };
  for (const Case& c : cases) readsAboutAsWellAsTheGrayPage(c);
}

// Read from the thresholded page, whose strokes are heavier than the
// print, the 1 after letters comes out as l or i and @ as Q.
TEST_F(GrayReadingTest, IdentifiersReadAboutAsWellAsOnTheGrayPage) {
  readsAboutAsWellAsTheGrayPage(
      {"identifiers in a typewriter face", Content::Identifiers, 6, 1, 0.02, 0.8, 1, Scan::SoftStraightenedAsJpeg});
}

// On a scan whose noise is coarse, lines of print are read weakly and no
// ground is more even than the paper: print there is still print, and the
// step that drops the grain of photographs keeps its words.
TEST_F(GrayReadingTest, PrintOnPaperWithCoarseNoiseKeepsItsWords) {
  readsAboutAsWellAsTheGrayPage(
      {"identifiers with coarse noise", Content::Identifiers, 0, 1, 0.02, 0.5, 1, Scan::CoarseGrainAsJpeg});
}

// The threshold of a neighbourhood without contrast turns the inside of a
// dark bar into paper strewn with specks: the layout analysis takes the bar
// with its headings for a picture, or reads the specks as rows of junk.
TEST_F(GrayReadingTest, WhiteHeadingsOnDarkBarsReadWithoutJunk) {
  readsAboutAsWellAsTheGrayPage({"white headings on dark bars", Content::DarkHeadings, 0.5, 2, 0.02, 0.9, 0.02});
}

// The grain of a photograph thresholds into marks of the size of letters,
// which read as a block of text are junk words: a search of the PDF would
// find words that are not on the page.
TEST_F(GrayReadingTest, PhotographsAddNoWordsToTheText) {
  readsAboutAsWellAsTheGrayPage({"photographs beside text", Content::Photographs, 0.5, 1, 0.02, 0.9, 0});
}

// A table of symbols as a font's manual prints them: beside each name a
// symbol (an old-style figure or a sign) and its code number, the rows as
// close as a table's. The layout analysis takes the column of symbols for a
// line set sideways. Read from the gray page, that line loses the numbers
// beside it, and a reading of the regions around it brings them back as
// rows; put into the sideways line, they came out of the PDF as one line of
// pairs run together ("54 553 452 351"), or, where a layout analysis of
// the gray page's own read those regions, were lost with half the page.
// The last round's engine, which read the lines from the thresholded page,
// read 0.814 and 0.811 of these pages; reading them from the thresholded
// page now reads the upright one at 0.819.
TEST_F(GrayReadingTest, ColumnsOfFiguresInATableKeepTheirRows) {
  const Case cases[] = {
      {"symbol table", Content::SymbolTable, 0, 3, 0.02, 0.85, 1, Scan::GrainyAsJpeg, 0, 200},
      {"symbol table turned", Content::SymbolTable, 0.4, 4, 0.02, 0.85, 1, Scan::GrainyAsJpeg, 0, 200, true},
  };
  for (const Case& c : cases) readsAboutAsWellAsTheGrayPage(c);
}

// In colour brightened for display the grain of photographs thresholds into
// lines of junk words that the layout analysis reads as text.
TEST_F(GrayReadingTest, PhotographsInColourAddNoWordsToTheText) {
  readsAboutAsWellAsTheGrayPage(
      {"photographs in colour", Content::Photographs, 0.5, 1, 0.02, 0.9, 0, Scan::ColourAsJpeg});
}

// A table whose rows stand on green and yellow cell grounds (and one on a
// mid gray), in gray, its sheet turned 1.2 degrees and straightened: the
// threshold makes the green rows dark bars, and the lines read across them
// are weak. Around each word lie several grounds (its cell's tint, the next
// row's, the paper beside the table), and the box of a word on a bar is the
// bar: no even ring. Print on a tinted cell ground is print, and every word
// that the gray page's own reading finds stays (the step that drops the
// grain of photographs dropped four to six of them in each draw).
TEST_F(GrayReadingTest, TableRowsOnTintedCellsKeepTheirWords) {
  Case cases[] = {
      {"tinted table rows", Content::TintedTable, -1.2, 1, 0, 0, 1, Scan::SoftStraightenedAsJpeg},
      {"tinted table rows, another draw", Content::TintedTable, -1.2, 2, 0, 0, 1, Scan::SoftStraightenedAsJpeg},
  };
  for (Case& c : cases) {
    c.keepsGrayWords = true;
    readsAboutAsWellAsTheGrayPage(c);
  }
}

// Black print on rows of saturated colours, pure blue and red, dark green
// and purple, in colour, the sheet turned 1.2 degrees and straightened: in
// the gray of the colours such a row is dark, its print and its ground
// alike, and all four rows were lost. Scanned as the program shows a scan,
// every word is read; as the scanner gives it, where the rows are darker
// still, nearly all.
TEST_F(GrayReadingTest, BlackPrintOnSaturatedGroundsIsRead) {
  Case cases[] = {
      {"rows on saturated grounds", Content::SaturatedGroundTable, -1.2, 1, 1, 1, 0, Scan::ColourStraightenedAsJpeg},
      {"rows on saturated grounds, without the display tone curve", Content::SaturatedGroundTable, -1.2, 2, 1, 0.9,
       0.05, Scan::ColourRawStraightenedAsJpeg},
  };
  cases[0].readsThePage = true;
  for (const Case& c : cases) readsAboutAsWellAsTheGrayPage(c);
}

// White type on grounds of a middle tone, darker than the paper but not
// dark: the threshold of each neighbourhood cut such a ground through its
// noise, so that it came out as paper with each letter ringed in ink, and
// a fifth to a third of the words of tables under headings on bands of
// olive, teal, steel blue and mid gray were lost in colour; the whole
// cover of a manual, white type on olive, was read as no word at all, in
// gray (its olive taken for the page's paper) as in colour.
TEST_F(GrayReadingTest, WhiteTypeOnAColouredGroundIsRead) {
  const Case cases[] = {
      {"white headings on coloured bands", Content::ColouredHeadings, 0.5, 2, 0.1, 0.9, 0.02, Scan::ColourAsJpeg},
      {"white headings on coloured bands in gray", Content::ColouredHeadings, 0.5, 2, 0.02, 0.9, 0.02,
       Scan::SoftStraightenedAsJpeg},
      {"white type on a coloured cover", Content::WhiteTypeCover, -0.8, 1, 0, 0.85, 1, Scan::ColourAsJpeg},
      {"white type on a coloured cover in gray", Content::WhiteTypeCover, -0.8, 2, 0, 0.85, 1,
       Scan::SoftStraightenedAsJpeg},
  };
  for (const Case& c : cases) readsAboutAsWellAsTheGrayPage(c);
}

// Pale blue lines between black ones: the layout of a gray page of its own
// (Tesseract's one threshold for the whole page) drops them, the local
// threshold keeps them.
TEST_F(GrayReadingTest, PaleColouredLinesAreFoundOnTheThresholdedPage) {
  readsAboutAsWellAsTheGrayPage(
      {"pale blue lines", Content::PaleBlueLines, 0, 2, 0.02, 0.95, 0.02, Scan::ColourAsJpeg});
}

// White lines on a dark panel of a grainy scan: neither the layout analysis
// nor a reading of the gray page finds all of them, the gray page read
// inverted does.
TEST_F(GrayReadingTest, WhiteLinesOnADarkPanelReadInverted) {
  readsAboutAsWellAsTheGrayPage(
      {"white lines on a dark panel", Content::DarkPanel, 0.5, 1, 0.02, 0.95, 0.02, Scan::GrainyAsJpeg});
}

// A page fed upside down or sideways is read again in regions on the gray
// page turned upright: each region where it lies on the upright page (else
// the column of labels stays lost), and its words brought back onto the
// page as fed (else they stand beside the words read there, twice).
TEST_F(GrayReadingTest, PagesFedTurnedReadAtLeastAsWellAsTheGrayPage) {
  const Case cases[] = {
      {"short labels fed upside down", Content::LabelColumn, 0.8, 1, 0, 0.85, 0.05, Scan::Soft, 180},
      {"short labels fed sideways", Content::LabelColumn, 0.8, 1, 0, 0.85, 0.05, Scan::Soft, 270},
  };
  for (const Case& c : cases) readsAboutAsWellAsTheGrayPage(c);
}

}  // namespace
}  // namespace gray_reading_test
}  // namespace fretest
