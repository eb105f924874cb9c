/*
 * Draws synthetic document pages, turns them into imitation scans, and stores or compares the
 * results. A renderer paints on a white RGB canvas, ends its painter, stamps the resolution and
 * converts the format; several return a null image when the text would not fit. The table
 * renderers take their cells from a seed and hand the printed text back through lines, so the
 * caller knows what the page shows. The turning, JPEG and scan helpers take a finished page and
 * return a new one. whiteCanvas starts the Qt application, so it has to run before a renderer
 * makes its first font.
 */
#include "TestPages.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fretest {
namespace {

// The same cells and figures for the same seed on every run.
struct SeededDraws {
  uint32_t state;
  // Advances the state and returns a number from 0 to n - 1; n must not be zero. The lowest bits
  // of such a generator repeat after short cycles (the very lowest just flips at each step), so
  // the bottom eight are dropped before the remainder is taken. Each call moves the state on, so
  // adding, removing or reordering a draw changes the content that follows it.
  uint32_t below(uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

// Fonts and text painting need a QGuiApplication. One that exists already is kept; otherwise the
// first call creates it and later calls return at once.
void ensureGuiApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  // This must come before the constructor below, which picks the platform plugin. A platform named
  // in the environment is left as it is; without one the tests need no display.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Static because Qt holds on to argc and argv for as long as the application object lives.
  static int argc = 1;
  static char name[] = "frengine_tests";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);  // lives for the process
}

// A white canvas of width x height pixels to draw a page on.
QImage whiteCanvas(int width, int height) {
  // The renderers build their fonts right after asking for a canvas, so this call is what
  // guarantees an application by then.
  ensureGuiApplication();
  QImage canvas(width, height, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  return canvas;
}

// QImage keeps its resolution as whole dots per metre, so the value is rounded: 300 dpi is
// 11811.02 and is stored as 11811.
void setResolution(QImage& image, int dpi) {
  const int perMetre = static_cast<int>(std::lround(dpi / 0.0254));
  image.setDotsPerMeterX(perMetre);
  image.setDotsPerMeterY(perMetre);
}

// Converts the drawn canvas to the pixel format of the wanted kind and stamps the resolution on
// the converted image, which is the one returned.
QImage toKind(const QImage& rgb, PageKind kind, int dpi) {
  QImage out;
  switch (kind) {
    case PageKind::Bilevel:
      // A plain threshold makes each pixel black or white by its own tone. Qt's default would
      // diffuse the error and scatter dots around smoothed or coloured areas.
      out = rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
      break;
    case PageKind::Gray:
      out = rgb.convertToFormat(QImage::Format_Grayscale8);
      break;
    case PageKind::Colour:
      out = rgb.convertToFormat(QImage::Format_RGB888);
      break;
  }
  setResolution(out, dpi);
  return out;
}

// Appends the low 16 bits with the low byte first, matching the \"II\" byte order mark that
// writeApplicationTiff puts in the header. Higher bits are dropped.
void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Appends one 12-byte TIFF directory entry: tag, field type, number of values, then four bytes
// that hold the value itself or, when the values need more room, their offset in the file. Types
// used here are 3 (SHORT), 4 (LONG) and 5 (RATIONAL).
void entry(std::string& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  put16(out, tag);
  put16(out, type);
  put32(out, count);
  put32(out, value);  // a SHORT sits in the low two bytes
}

// Row bytes as the application stores them: 1-bit with 1 = white, 8-bit
// gray, or RGB.
std::string pixelRows(const QImage& page, int* bits) {
  // Packs the pixels row after row without the padding of QImage and reports the bits per pixel
  // through bits, which writeApplicationTiff uses to choose the layout of its directory.
  std::string data;
  const int w = page.width(), h = page.height();
  if (page.format() == QImage::Format_Mono || page.format() == QImage::Format_MonoLSB) {
    *bits = 1;
    // Rows start on a byte boundary: 10 pixels take (10 + 7) / 8 = 2 bytes, with the last six bits
    // left at zero.
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
      std::string row(static_cast<size_t>(rowBytes), '\0');
      for (int x = 0; x < w; ++x) {
        // The leftmost pixel is the highest bit, so x = 10 sets 0x20 in byte 1. Reading through
        // pixel() applies the colour table, so it does not matter which index of the image stands
        // for white.
        if (qGray(page.pixel(x, y)) > 127) row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      }
      data += row;
    }
  } else if (page.format() == QImage::Format_Grayscale8) {
    *bits = 8;
    // Scan lines are padded to a multiple of four bytes, so only the first w are taken: a row 10
    // pixels wide gives 10 bytes, not 12.
    for (int y = 0; y < h; ++y)
      data.append(reinterpret_cast<const char*>(page.constScanLine(y)), static_cast<size_t>(w));
  } else {
    *bits = 24;
    // Whatever is neither 1-bit nor 8-bit gray ends up as three bytes per pixel, so a 32-bit
    // canvas can be passed as well.
    const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
      data.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), static_cast<size_t>(w) * 3);
  }
  return data;
}

}  // namespace

// Sets the lines in 11 point type, one below the other, and returns a null image when a line is
// too wide or the lines are too many. Both checks come before the first stroke is drawn.
QImage renderTextPage(const std::vector<std::string>& lines, int width, int height, int dpi, PageKind kind) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  QFont font("DejaVu Sans");
  // A point is 1/72 inch, so 11 points at 300 dpi are 45.83 pixels, rounded to 46.
  const int pixelSize = static_cast<int>(std::lround(11.0 * dpi / 72.0));
  font.setPixelSize(pixelSize);
  painter.setFont(font);
  const int margin = dpi / 3;
  const QFontMetrics metrics(font);
  for (const std::string& line : lines) {
    // A page whose text would run off the edge is a mistake of the test.
    if (metrics.horizontalAdvance(QString::fromStdString(line)) > width - 2 * margin) return QImage();
  }
  // Allows one line step more than there are lines. Multiplying before dividing keeps the
  // fraction: ten lines at 46 pixels need 11 * 46 * 9 / 5 = 910 pixels below the margin.
  if (margin + static_cast<int>(lines.size() + 1) * pixelSize * 9 / 5 > height) return QImage();
  painter.setPen(kind == PageKind::Colour ? QColor(20, 40, 120) : QColor(Qt::black));
  int baseline = margin + pixelSize;
  for (const std::string& line : lines) {
    painter.drawText(margin, baseline, QString::fromStdString(line));
    baseline += pixelSize * 9 / 5;
  }
  if (kind == PageKind::Colour) {  // some colour that is not text
    painter.fillRect(width - margin - 120, height - margin - 80, 120, 80, QColor(200, 60, 40));
  }
  // The painter has to be finished with the canvas before the canvas is read for conversion. On
  // the early returns its destructor does this, since it is declared after the canvas and so goes
  // first.
  painter.end();
  return toKind(canvas, kind, dpi);
}

// An empty page takes the same way through toKind as a printed one, so it has the same format and
// resolution as a text page of its kind.
QImage blankPage(int width, int height, int dpi, PageKind kind) {
  QImage canvas = whiteCanvas(width, height);
  return toKind(canvas, kind, dpi);
}

namespace {

// Draws text with its glyphs' outlines traced in white over them, which
// makes the strokes those of a light face: thinner by thinning of the
// font's size, thin enough for a little noise to break them.
void drawLightText(QPainter& painter, const QFont& font, const QPointF& at, const QString& text, double thinning) {
  QPainterPath glyphs;
  glyphs.addText(at, font, text);
  painter.fillPath(glyphs, Qt::black);
  // The pen is centred on the outline, so half its width eats into the glyph from each side: at 50
  // pixels and a thinning of 0.036 a stroke loses 1.8 pixels in all. A thinning of 0 gives Qt's
  // cosmetic pen, one pixel wide. The white only disappears on a white ground.
  painter.strokePath(glyphs, QPen(Qt::white, font.pixelSize() * thinning));
}

}  // namespace

// Alternates black and pale lines, starting with black, in 10 point type with slightly thinned
// strokes. The glyphs are filled here and not by drawLightText because that one fills in black
// only. Too many lines or a line too wide gives a null image.
QImage renderPaleLinesPage(const std::vector<std::string>& lines, int width, int height, int dpi, const QColor& pale) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font("DejaVu Sans");
  font.setPixelSize(static_cast<int>(std::lround(10.0 * dpi / 72.0)));
  const QFontMetrics metrics(font);
  const int margin = dpi / 3;
  if (margin + static_cast<int>(lines.size() + 1) * font.pixelSize() * 9 / 5 > height) return QImage();
  int baseline = margin + font.pixelSize();
  for (size_t i = 0; i < lines.size(); ++i) {
    const QString text = QString::fromStdString(lines[i]);
    if (metrics.horizontalAdvance(text) > width - 2 * margin) return QImage();
    QPainterPath glyphs;
    glyphs.addText(QPointF(margin, baseline), font, text);
    painter.fillPath(glyphs, i % 2 == 0 ? QColor(Qt::black) : pale);
    // At 300 dpi the type is 42 pixels high and this pen 1.26 pixels wide. It has to follow the
    // fill, which would otherwise cover it.
    painter.strokePath(glyphs, QPen(Qt::white, font.pixelSize() * 0.03));
    baseline += font.pixelSize() * 9 / 5;
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

namespace {

// One run of markup text in one style.
struct MathsRun {
  std::string text;
  bool italic = false;
  int shift = 0;  // -1 lowered, 1 raised
};

// Splits a line into runs of one style. A dollar sign switches italics on or off, and ^{...} or
// _{...} makes a raised or lowered run. For example \"a$x^{2}$b\" gives \"a\" upright, \"x\"
// italic, \"2\" italic and raised, an empty italic run, and \"b\" upright.
std::vector<MathsRun> parseMarkup(const std::string& markup) {
  // Starts with one empty upright run, so runs.back() is valid for the first plain character.
  std::vector<MathsRun> runs(1);
  bool italic = false;
  for (size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    if (c == '$') {
      italic = !italic;
      // A new run is opened even if it stays empty, as between two markers in a row. Empty runs
      // add no ink, no width and no text, so the callers need not filter them.
      runs.push_back({"", italic, 0});
    } else if ((c == '^' || c == '_') && i + 1 < markup.size() && markup[i + 1] == '{') {
      // The group ends at the first closing brace, so groups do not nest, and a dollar sign inside
      // one is kept as text.
      const size_t end = markup.find('}', i);
      runs.push_back({markup.substr(i + 2, end - i - 2), italic, c == '^' ? 1 : -1});
      // Text after the group goes back to the line in the current slant, not into the raised or
      // lowered run.
      runs.push_back({"", italic, 0});
      i = end;
    } else {
      runs.back().text += c;
    }
  }
  return runs;
}

}  // namespace

// Sets each markup line run by run, moving x on by the width of each run in its own font. The
// result is null when a line runs past the right margin or the lines go below the bottom margin.
QImage renderMathsPage(const std::vector<std::string>& markup, int width, int height, int dpi) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  const int pixelSize = static_cast<int>(std::lround(12.0 * dpi / 72.0));
  QFont roman("DejaVu Serif");
  roman.setPixelSize(pixelSize);
  const int margin = dpi / 3;
  int baseline = margin + pixelSize;
  for (const std::string& line : markup) {
    if (baseline > height - margin) return QImage();
    double x = margin;
    for (const MathsRun& run : parseMarkup(line)) {
      QFont font = roman;
      font.setItalic(run.italic);
      // Raised and lowered runs are set at seven tenths of the size: 35 pixels for a text of 50.
      if (run.shift != 0) font.setPixelSize(pixelSize * 7 / 10);
      const QString text = QString::fromStdString(run.text);
      // The y axis points down, so a raised run (shift 1) gets a smaller y. At 50 pixels the
      // offset is 20 pixels either way.
      drawLightText(painter, font, QPointF(x, baseline - run.shift * pixelSize * 2 / 5), text, 0.036);
      x += QFontMetricsF(font).horizontalAdvance(text);
    }
    // The width of a line is known only after its runs have been measured one by one, so this
    // check follows the drawing and throws the canvas away if it fails.
    if (x > width - margin) return QImage();
    // Twice the type size between baselines leaves room for lowered text above raised text on the
    // next line.
    baseline += pixelSize * 2;
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

// Keeps only the upright text on the line. The spaces around a dropped formula both stay, so \"let
// $x$ be\" gives \"let  be\" with two spaces; wordsOf does not mind them.
std::string proseOf(const std::string& markup) {
  std::string prose;
  for (const MathsRun& run : parseMarkup(markup)) {
    if (!run.italic && run.shift == 0) prose += run.text;
  }
  return prose;
}

// Joins the text of all runs in reading order without the markup, so \"x^{2}\" becomes \"x2\".
std::string printedOf(const std::string& markup) {
  std::string printed;
  for (const MathsRun& run : parseMarkup(markup)) printed += run.text;
  return printed;
}

// Fills the page below two heading lines with rows of random digits and bits, as many as its
// height allows, and records each line as drawn, inner runs of spaces included. The former content
// of lines is discarded.
QImage renderBitTablePage(int width, int height, int dpi, uint32_t seed, std::vector<std::string>* lines) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  QFont font("DejaVu Serif");
  const int pixelSize = static_cast<int>(std::lround(9.0 * dpi / 72.0));
  font.setPixelSize(pixelSize);
  painter.setFont(font);
  const int margin = dpi / 3;
  int baseline = margin + pixelSize;
  // The multiplication wraps modulo 2^32 and spreads neighbouring seeds far apart, so seeds 1 and
  // 2 do not begin with nearly equal states.
  uint32_t state = seed * 2654435761u + 7;
  const auto digits = [&state](const char* alphabet, int count) {
    std::string cell;
    for (int i = 0; i < count; ++i) {
      state = state * 1664525u + 1013904223u;
      // Picks by the top eight bits of the state, so an alphabet may have at most 256 characters
      // for all of them to be reachable.
      cell += alphabet[(state >> 24) % std::char_traits<char>::length(alphabet)];
    }
    return cell;
  };
  lines->clear();
  const std::vector<std::string> heading = {"Table 4. Check bytes of the test messages",
                                            "message     data bits     generator     remainder     check     weight"};
  for (const std::string& line : heading) {
    painter.drawText(margin, baseline, QString::fromStdString(line));
    lines->push_back(line);
    baseline += pixelSize * 2;
  }
  while (baseline < height - margin) {
    std::string row = digits("0123456789", 2);
    // Four bytes of eight bits stand under the data, generator, remainder and check headings. The
    // statements draw from left to right, which ties each cell to its place in the sequence.
    for (int byte = 0; byte < 4; ++byte) row += "     " + digits("01", 8);
    row += "     " + digits("0123456789", 3);
    painter.drawText(margin, baseline, QString::fromStdString(row));
    lines->push_back(row);
    baseline += pixelSize * 2;
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

// Prints a title, a heading row and ten rows of figures in thin type of the given size. A table
// too tall for the page gives a null image, and lines then holds just the part drawn so far.
QImage renderFigureTablePage(int width, int height, int dpi, double points, uint32_t seed,
                             std::vector<std::string>* lines) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font("DejaVu Sans");
  font.setPixelSize(static_cast<int>(std::lround(points * dpi / 72.0)));
  const auto draw = [&](const std::string& text, double x, double baseline) {
    drawLightText(painter, font, QPointF(x, baseline), QString::fromStdString(text), 0.035);
  };
  SeededDraws draws{seed};
  const auto below = [&draws](uint32_t n) { return draws.below(n); };
  static const char* const labels[] = {"CRC-32",    "CRC-64", "CRC-128", "Slicing", "Multiword",
                                       "Reference", "Table",  "Lookup",  "Folding", "Carryless"};
  std::vector<std::vector<std::string>> rows = {{"Method", "64", "256", "1K", "4K", "16K", "64K", "256K", "1M"}};
  for (const char* label : labels) {
    rows.push_back({label});
    for (int k = 0; k < 8; ++k) {
      char figure[16];
      // Gives figures from 1.00 to 4.99; the two-digit field keeps the leading zero, so a draw of
      // 7 prints as \"07\".
      std::snprintf(figure, sizeof figure, "%u.%02u", 1 + below(4), below(100));
      rows.back().push_back(figure);
    }
  }
  const int margin = dpi / 3;
  // The label column is one and a half columns wide and eight figure columns follow, 9.5 in all. A
  // page 2480 pixels wide with margins of 100 gets columns of 240 pixels and a label column of
  // 360.
  const double column = (width - 2 * margin) / 9.5;
  int baseline = margin + font.pixelSize();
  lines->clear();
  lines->push_back("Table 3. Cycles per byte by input size and platform");
  draw(lines->back(), margin, baseline);
  baseline += font.pixelSize() * 2;
  for (const std::vector<std::string>& row : rows) {
    if (baseline > height - margin) return QImage();
    std::string printed;
    double x = margin;
    for (size_t k = 0; k < row.size(); ++k) {
      draw(row[k], x, baseline);
      // The recorded line separates cells by a single space, whatever the gap on the page.
      printed += (k == 0 ? "" : " ") + row[k];
      x += k == 0 ? 1.5 * column : column;
    }
    lines->push_back(printed);
    baseline += font.pixelSize() * 18 / 10;
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

// Imitates a printout on a fixed character grid: each cell is placed by its column number times
// the width of one character. Some cells are missing on purpose, so rows differ in length, and
// lines records only the cells present.
QImage renderLabelTablePage(int width, int height, int dpi, uint32_t seed, std::vector<std::string>* lines) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font("DejaVu Sans Mono");
  font.setPixelSize(static_cast<int>(std::lround(9.0 * dpi / 72.0)));
  const QFontMetricsF metrics(font);
  // In a monospaced font any character would do; the width of a zero is the unit of the grid.
  const double cell = metrics.horizontalAdvance(QLatin1Char('0'));
  SeededDraws draws{seed};
  const auto below = [&draws](uint32_t n) { return draws.below(n); };
  static const char* const labels[] = {"FE", "CU", "MN", "MG", "AL", "SI", "VALUE", "YIELD"};
  const int margin = dpi / 3;
  // The last column starts at character 49 and is 7 wide, so the grid needs 56 characters between
  // the margins.
  if (margin + 56 * cell > width - margin) return QImage();
  double baseline = margin + font.pixelSize();
  lines->clear();
  for (int row = 0; baseline < height - margin; ++row, baseline += font.pixelSize() * 1.5) {
    // Columns at characters 4, 14, 24, 39 and 49, as in a fixed-format file.
    std::vector<std::pair<int, std::string>> cells;
    // Each fourth row opens a new group: row 0 prints \"BIN1\", row 4 \"BIN2\". The other rows
    // leave this column empty.
    if (row % 4 == 0) cells.push_back({4, "BIN" + std::to_string(row / 4 + 1)});
    // The bound passed to below has to match the number of labels; a larger one would read past
    // the array.
    cells.push_back({14, labels[below(8)]});
    char figure[16];
    std::snprintf(figure, sizeof figure, ".%02u000", below(100));
    // Sets the figure flush right in a field six wide. A draw of 7 gives \".07000\", which is six
    // characters long and so starts right at column 24.
    cells.push_back({24 + 6 - static_cast<int>(std::strlen(figure)), figure});
    // About two rows in three have the second pair of cells. A skipped pair also skips its draws,
    // so the choice shifts all later content.
    if (below(3) != 0) {
      cells.push_back({39, labels[below(8)]});
      std::snprintf(figure, sizeof figure, "%u.%02u000", below(3), below(100));
      cells.push_back({49 + 7 - static_cast<int>(std::strlen(figure)), figure});
    }
    std::string printed;
    for (const auto& [column, text] : cells) {
      drawLightText(painter, font, QPointF(margin + column * cell, baseline), QString::fromStdString(text), 0.03);
      printed += (printed.empty() ? "" : " ") + text;
    }
    lines->push_back(printed);
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

// Sets the lines in 10 point monospaced type. Both edges are checked line by line, and a line that
// does not fit gives a null image even if earlier ones were drawn.
QImage renderTypewriterPage(const std::vector<std::string>& lines, int width, int height, int dpi) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font("DejaVu Sans Mono");
  font.setPixelSize(static_cast<int>(std::lround(10.0 * dpi / 72.0)));
  const QFontMetricsF metrics(font);
  const int margin = dpi / 3;
  double baseline = margin + font.pixelSize();
  for (const std::string& line : lines) {
    const QString text = QString::fromStdString(line);
    if (baseline > height - margin || metrics.horizontalAdvance(text) > width - 2 * margin) return QImage();
    // A hairline traced in white around the glyphs: the light strokes of a
    // typewriter's face.
    drawLightText(painter, font, QPointF(margin, baseline), text, 0);
    baseline += font.pixelSize() * 1.6;
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

// The four bars are used in turn, so a fifth table on the page would have the first bar again.
QImage renderDarkHeadingPage(int width, int height, int dpi, int rows, uint32_t seed, std::vector<std::string>* lines) {
  // Bars from black to mid gray, from a little higher than the text to
  // twice its size.
  const std::vector<HeadingBar> bars = {
      {QColor(30, 30, 30), 1.7}, {QColor(70, 70, 70), 1.3}, {QColor(50, 50, 50), 1.5}, {QColor(90, 90, 90), 2.0}};
  return renderHeadingBarPage(width, height, dpi, rows, seed, bars, lines);
}

// Stacks tables, each a dark bar with white headings over the given number of rows, until the next
// whole table would not fit. The list of bars must not be empty, since the table number is taken
// modulo its size. If not even one table fits, the page stays white and lines stays empty.
QImage renderHeadingBarPage(int width, int height, int dpi, int rows, uint32_t seed,
                            const std::vector<HeadingBar>& bars, std::vector<std::string>* lines) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font("DejaVu Sans");
  font.setPixelSize(static_cast<int>(std::lround(9.0 * dpi / 72.0)));
  painter.setFont(font);
  static const char* const headings[] = {"Item", "Supplier", "Batch", "Weight", "Grade", "Price", "Stock", "Status"};
  static const char* const words[] = {"valve", "north", "copper", "held", "ready", "spring", "tube", "open",
                                      "plate", "west",  "brass", "sent", "frame", "steel", "late", "shelf"};
  SeededDraws draws{seed};
  const auto below = [&draws](uint32_t n) { return draws.below(n); };
  const int margin = dpi / 3;
  const double column = (width - 2.0 * margin) / 8;
  const double rowStep = font.pixelSize() * 1.8;
  lines->clear();
  double top = margin;
  for (size_t table = 0;; ++table) {
    const HeadingBar& heading = bars[table % bars.size()];
    // The bar height is a multiple of the type size: 9 points at 300 dpi are 38 pixels, and a
    // factor of 1.7 gives a bar of 65.
    const int bar = static_cast<int>(std::lround(font.pixelSize() * heading.height));
    // Tested before anything of the table is drawn, so the page holds no cut-off table. The extra
    // row step leaves space below the last baseline.
    if (top + bar + (rows + 1) * rowStep > height - margin) break;
    // The bar reaches half a margin beyond the text columns on both sides.
    painter.fillRect(QRectF(margin / 2.0, top, width - margin, bar), heading.colour);
    std::string printed;
    painter.setPen(Qt::white);
    for (int k = 0; k < 8; ++k) {
      // On the bar's middle: capitals stand about 0.7 of the text's size.
      painter.drawText(QPointF(margin + k * column + font.pixelSize() / 4.0, top + (bar + font.pixelSize() * 0.7) / 2),
                       headings[(k + table) % 8]);
      printed += (k == 0 ? "" : " ") + std::string(headings[(k + table) % 8]);
    }
    lines->push_back(printed);
    painter.setPen(Qt::black);
    for (int row = 1; row <= rows; ++row) {
      printed.clear();
      for (int k = 0; k < 8; ++k) {
        // The third and sixth columns hold numbers from 10 to 899, the others one of the sixteen
        // words.
        const std::string cell = k % 3 == 2 ? std::to_string(10 + below(890)) : words[below(16)];
        painter.drawText(QPointF(margin + k * column + font.pixelSize() / 4.0, top + bar + row * rowStep),
                         QString::fromStdString(cell));
        printed += (k == 0 ? "" : " ") + cell;
      }
      lines->push_back(printed);
    }
    // Half a row step more than the fit check counted separates this table from the next bar.
    top += bar + (rows + 1.5) * rowStep;
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

// Prints two columns of entries, each with a command name in monospaced type, its symbol or
// old-style figure, and a number. The row count follows from the page height. For a sign, lines
// records only name and number; for a figure, the digit as well.
QImage renderSymbolTablePage(int width, int height, int dpi, uint32_t seed, std::vector<std::string>* lines) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont serif("DejaVu Serif");
  serif.setPixelSize(static_cast<int>(std::lround(10.0 * dpi / 72.0)));
  QFont small(serif);
  small.setPixelSize(serif.pixelSize() * 72 / 100);
  QFont mono("DejaVu Sans Mono");
  mono.setPixelSize(serif.pixelSize() * 9 / 10);
  static const char* const figures[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  static const struct {
    const char* name;
    const char* sign;
  } signs[] = {{"leftarrow", "\u2190"}, {"rightarrow", "\u2192"}, {"emdash", "\u2014"}, {"asteriskcentered", "*"},
               {"fractionsolidus", "/"}, {"dollar", "$"},           {"quoteleft", "\u2018"}, {"dagger", "\u2020"},
               {"section", "\u00a7"},   {"pilcrow", "\u00b6"},    {"pm", "\u00b1"},         {"copyright", "\u00a9"}};
  SeededDraws draws{seed};
  const auto below = [&draws](uint32_t n) { return draws.below(n); };
  const int margin = dpi / 3;
  const double column = (width - 2.0 * margin) / 2;
  const double rowStep = serif.pixelSize() * 1.2;
  // The symbols stand a little right of the longest name ("\\textasteriskcentered").
  const double symbolAt = QFontMetricsF(mono).horizontalAdvance(QLatin1Char('x')) * 21 + serif.pixelSize();
  const double numberAt = symbolAt + serif.pixelSize() * 2.5;
  // Takes off both margins and the first line's type height, then rounds down, so the last
  // baseline stays above the bottom margin.
  const int rows = static_cast<int>((height - 2.0 * margin - serif.pixelSize()) / rowStep);
  lines->clear();
  for (int c = 0; c < 2; ++c) {
    const double left = margin + c * column;
    // Starts 10 pixels left of the names and is 40 pixels shorter than the column, which leaves a
    // gap of 40 pixels between the rules of the two columns.
    painter.fillRect(QRectF(left - 10, margin, column - 40, 2), Qt::black);
    painter.fillRect(QRectF(left - 10, margin + (rows + 0.5) * rowStep, column - 40, 2), Qt::black);
  }
  for (int row = 0; row < rows; ++row) {
    const double baseline = margin + serif.pixelSize() + row * rowStep;
    std::string printed;
    for (int c = 0; c < 2; ++c) {
      const double left = margin + c * column;
      const bool figure = below(3) == 0;
      // The bounds are the lengths of the two arrays, ten figures and twelve signs, and have to
      // change with them.
      const uint32_t which = figure ? below(10) : below(12);
      const std::string name =
          "\\text" + std::string(figure ? figures[which] : signs[which].name) + (figure ? "oldstyle" : "");
      // The left column counts from 20 and the right one from 80, so the first row shows 20 and
      // 80.
      const std::string number = std::to_string(20 + row + 60 * c);
      painter.setFont(mono);
      painter.drawText(QPointF(left, baseline), QString::fromStdString(name));
      if (figure) {
        // Old-style figures: the size of small letters, some below the line.
        const bool descends = which == 3 || which == 4 || which == 5 || which == 7 || which == 9;
        painter.setFont(small);
        painter.drawText(QPointF(left + symbolAt, baseline + (descends ? serif.pixelSize() * 0.2 : 0)),
                         QString::number(which));
      } else {
        painter.setFont(serif);
        painter.drawText(QPointF(left + symbolAt, baseline), QString::fromUtf8(signs[which].sign));
      }
      painter.setFont(serif);
      painter.drawText(QPointF(left + numberAt, baseline), QString::fromStdString(number));
      printed += (printed.empty() ? "" : " ") + name + (figure ? " " + std::to_string(which) : "") + " " + number;
    }
    lines->push_back(printed);
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

// Thirteen rows with plain, green, yellow and gray grounds, so tinted rows meet both white ones
// and rows of another tint.
QImage renderTintedTablePage(const std::vector<std::string>& prose, int width, int height, int dpi,
                             std::vector<std::string>* lines) {
  const QColor white(Qt::white), green(0, 255, 0), yellow(255, 255, 0), gray(160, 160, 160);
  return renderRowGroundTablePage(prose, width, height, dpi,
                                  {white, white, green, yellow, green, yellow, gray, yellow, white, white, green,
                                   yellow, green},
                                  lines);
}

// Sets the prose, then two equal tables side by side with one row for each ground colour. Since
// both tables show the same row number, each recorded line reads like \"test row 1 test row 1\".
QImage renderRowGroundTablePage(const std::vector<std::string>& prose, int width, int height, int dpi,
                                const std::vector<QColor>& grounds, std::vector<std::string>* lines) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font("DejaVu Serif");
  font.setPixelSize(static_cast<int>(std::lround(10.0 * dpi / 72.0)));
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  const double point = dpi / 72.0;
  const int margin = dpi / 3;
  lines->clear();
  double baseline = margin + font.pixelSize();
  for (const std::string& line : prose) {
    const QString text = QString::fromStdString(line);
    if (metrics.horizontalAdvance(text) > width - 2 * margin) return QImage();
    painter.drawText(QPointF(margin, baseline), text);
    lines->push_back(line);
    baseline += 12 * point;
  }
  // A row is 12 points high, its baseline 3.5 points above its foot; each
  // cell has 6 points to spare on either side.
  const int rows = static_cast<int>(grounds.size());
  const double rowHeight = 12 * point, pad = 6 * point;
  const double first = pad + metrics.horizontalAdvance("test") + pad;
  // The second column is measured by a two-digit row number, so shorter numbers leave some space
  // at its right.
  const double tableWidth = first + pad + metrics.horizontalAdvance("row 13") + pad;
  const double top = baseline + 6 * point;
  if (top + rows * rowHeight > height - margin || margin + 3.5 * tableWidth > width - margin) return QImage();
  for (int row = 0; row < rows; ++row) {
    const double rowTop = top + row * rowHeight;
    const std::string number = "row " + std::to_string(row + 1);
    for (int table = 0; table < 2; ++table) {
      // The tables start 1.5 and 3.5 table widths from the margin, which leaves a gap of one table
      // width between them.
      const double left = margin + 1.5 * tableWidth + table * 2 * tableWidth;
      painter.fillRect(QRectF(left, rowTop, tableWidth, rowHeight), grounds[static_cast<size_t>(row)]);
      painter.drawText(QPointF(left + pad, rowTop + rowHeight - 3.5 * point), "test");
      painter.drawText(QPointF(left + first + pad, rowTop + rowHeight - 3.5 * point), QString::fromStdString(number));
    }
    lines->push_back("test " + number + " test " + number);
  }
  // Rules above and below each table and under its first row.
  for (int table = 0; table < 2; ++table) {
    const double left = margin + 1.5 * tableWidth + table * 2 * tableWidth;
    for (const int under : {0, 1, rows}) {
      // The rules are 0.4 points thick and centred on the row edge. They are drawn after all the
      // rows, because the ground of the row below would paint over their lower half.
      painter.fillRect(QRectF(left, top + under * rowHeight - 0.2 * point, tableWidth, 0.4 * point), Qt::black);
    }
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

// Prints the last panelLines lines in white on a gray panel across the full page width and the
// lines before them in black on white. A null image means that the panel or a line did not fit.
QImage renderDarkPanelPage(const std::vector<std::string>& text, int width, int height, int dpi, int tone,
                           size_t panelLines, std::vector<std::string>* lines) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font("DejaVu Sans");
  font.setPixelSize(static_cast<int>(std::lround(11.0 * dpi / 72.0)));
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const int margin = dpi / 3, step = font.pixelSize() * 9 / 5;
  // Ten lines with a panel of three leave seven above it. A text no longer than the panel goes
  // onto it entirely; the test also keeps the unsigned subtraction from wrapping.
  const size_t above = text.size() > panelLines ? text.size() - panelLines : 0;
  const int panelTop = margin + static_cast<int>(above + 1) * step;
  const int panelHeight = static_cast<int>(panelLines + 1) * step;
  if (panelTop + panelHeight > height - margin) return QImage();
  // Painted before the text, which would otherwise vanish under the panel.
  painter.fillRect(0, panelTop, width, panelHeight, QColor(tone, tone, tone));
  lines->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const QString line = QString::fromStdString(text[i]);
    if (metrics.horizontalAdvance(line) > width - 2 * margin) return QImage();
    const bool onPanel = i >= above;
    painter.setPen(onPanel ? Qt::white : Qt::black);
    // On the panel the lines count from its top. With type of 46 pixels the step is 82, so the
    // first baseline is 61 + 23 = 84 pixels down, which centres the lines in a panel one step
    // taller than they need.
    const int baseline = onPanel ? panelTop + static_cast<int>(i - above) * step + step * 3 / 4 + font.pixelSize() / 2
                                 : margin + font.pixelSize() + static_cast<int>(i) * step;
    painter.drawText(margin, baseline, line);
    lines->push_back(text[i]);
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

namespace {

// Smooth noise of width x height samples from 0 to 1: random values on a
// grid of cells of cell samples, blended between them.
std::vector<double> smoothNoise(int width, int height, int cell, uint32_t* state) {
  // Each sample reads the grid point to its right and below, so the grid needs one more than the
  // cells begun. For 100 samples in cells of 30 the last cell is 3 and reads point 4; 100 / 30 + 2
  // = 5 points cover it.
  const int across = width / cell + 2, down = height / cell + 2;
  std::vector<double> grid(static_cast<size_t>(across) * down);
  for (double& value : grid) {
    *state = *state * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^24 give a value from 0 to just below 1. The state belongs to
    // the caller, so the next field continues the sequence and differs from this one.
    value = (*state >> 8) / 16777216.0;
  }
  // The curve is flat at both ends, so neighbouring cells join without a visible crease; a quarter
  // of the way across it gives 0.156 instead of 0.25.
  const auto ease = [](double t) { return t * t * (3 - 2 * t); };
  std::vector<double> field(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int gy = y / cell;
    const double fy = ease(static_cast<double>(y % cell) / cell);
    for (int x = 0; x < width; ++x) {
      const int gx = x / cell;
      const double fx = ease(static_cast<double>(x % cell) / cell);
      const auto at = [&](int i, int j) { return grid[static_cast<size_t>(j) * across + i]; };
      // Blends along the upper and lower edge of the cell first, then between the two results.
      const double top = at(gx, gy) + (at(gx + 1, gy) - at(gx, gy)) * fx;
      const double bottom = at(gx, gy + 1) + (at(gx + 1, gy + 1) - at(gx, gy + 1)) * fx;
      field[static_cast<size_t>(y) * width + x] = top + (bottom - top) * fy;
    }
  }
  return field;
}

// A gray photograph of width x height samples at dpi: smooth noise of
// several grains from 8 mm down to half a millimetre, from dark to light.
QImage photoTexture(int width, int height, int dpi, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 3;
  std::vector<double> sum(static_cast<size_t>(width) * height, 0.0);
  const struct {
    double mm;
    double weight;
  } grains[] = {{8, 1.0}, {3, 0.8}, {1.2, 0.6}, {0.5, 0.3}};
  double total = 0;
  for (const auto& grain : grains) {
    // Grain sizes are in millimetres so that the texture looks alike at any resolution: at 300 dpi
    // 8 mm are 94 samples and 0.5 mm are 6. The minimum of 2 keeps the finest grain smooth at low
    // resolutions.
    const int cell = std::max(2, static_cast<int>(std::lround(grain.mm * dpi / 25.4)));
    const std::vector<double> field = smoothNoise(width, height, cell, &state);
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += grain.weight * field[i];
    total += grain.weight;
  }
  QImage photo(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = photo.scanLine(y);
    for (int x = 0; x < width; ++x) {
      // Stretched about the middle: the sums of several fields crowd there.
      const double v = (sum[static_cast<size_t>(y) * width + x] / total - 0.5) * 2.2 + 0.5;
      // Dividing by the total weight brings the sum back to 0 to 1. A mean of 0.7 is stretched to
      // 0.94 and gives 213; a mean of 0.9 would give 299 and is cut to 225. The photograph thus
      // has neither pure black nor paper white.
      row[x] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(30 + 195 * v)), 30, 225));
    }
  }
  return photo;
}

}  // namespace

// Places two photographs side by side at the top and the text below them. The pictures are 4:3 and
// share the width with three margins: a page 2480 pixels wide at 300 dpi gives two of 1090 by 817.
// Text that does not fit gives a null image.
QImage renderPhotoPage(const std::vector<std::string>& lines, int width, int height, int dpi, uint32_t seed) {
  QImage canvas = whiteCanvas(width, height);
  QPainter painter(&canvas);
  QFont font("DejaVu Sans");
  font.setPixelSize(static_cast<int>(std::lround(11.0 * dpi / 72.0)));
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const int margin = dpi / 3;
  const int photoWidth = (width - 3 * margin) / 2;
  const int photoHeight = photoWidth * 3 / 4;
  for (int k = 0; k < 2; ++k) {
    // Doubling the seed gives each page its own pair: seed 5 uses 10 and 11, seed 6 uses 12 and
    // 13.
    painter.drawImage(margin + k * (photoWidth + margin), margin,
                      photoTexture(photoWidth, photoHeight, dpi, seed * 2 + static_cast<uint32_t>(k)));
  }
  int baseline = 2 * margin + photoHeight + font.pixelSize();
  for (const std::string& line : lines) {
    const QString text = QString::fromStdString(line);
    if (baseline > height - margin || metrics.horizontalAdvance(text) > width - 2 * margin) return QImage();
    painter.drawText(margin, baseline, text);
    baseline += font.pixelSize() * 9 / 5;
  }
  painter.end();
  setResolution(canvas, dpi);
  return canvas.convertToFormat(QImage::Format_RGB888);
}

// Lays the sheet on a ground of the given colour, turned about its centre; positive degrees turn
// clockwise. The frame is sized for the nearest quarter turn plus the margin, so a slight skew
// does not enlarge it, and corners that swing out beyond the margin are cut off.
QImage laidTurned(const QImage& sheet, double degrees, const QColor& ground, int margin) {
  // 3 degrees round to 0 and keep the sheet's shape; 88 degrees round to 90 and swap width and
  // height.
  const QRectF frameOfSheet = QTransform().rotate(std::round(degrees / 90) * 90).mapRect(QRectF(sheet.rect()));
  QImage frame(static_cast<int>(std::lround(frameOfSheet.width())) + 2 * margin,
               static_cast<int>(std::lround(frameOfSheet.height())) + 2 * margin, QImage::Format_RGB888);
  frame.fill(ground);
  QPainter painter(&frame);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The order matters: the origin moves to the middle of the frame, the axes turn there, and the
  // sheet is drawn centred on that origin.
  painter.translate(frame.width() / 2.0, frame.height() / 2.0);
  painter.rotate(degrees);
  painter.drawImage(QPointF(-sheet.width() / 2.0, -sheet.height() / 2.0), sheet);
  painter.end();
  frame.setDotsPerMeterX(sheet.dotsPerMeterX());
  frame.setDotsPerMeterY(sheet.dotsPerMeterY());
  return frame;
}

QImage straightened(const QImage& scan, double degrees) {
  // Turns back by the same angle without a margin, so the result has the size of the scan, or its
  // sides swapped for a quarter turn. Corners that open up are filled with white. The detour over
  // RGB lets the turn interpolate even for a 1-bit scan.
  const QImage upright = laidTurned(scan.convertToFormat(QImage::Format_RGB888), -degrees, Qt::white, 0);
  return upright.convertToFormat(scan.format());
}

// Encodes and decodes the page in memory at quality 75 to give it compression marks. Format and
// resolution are set again from the page afterwards, so only the pixel values differ.
QImage throughJpeg(const QImage& page) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  page.save(&buffer, "JPEG", 75);
  QImage decoded = QImage::fromData(bytes, "JPEG").convertToFormat(page.format());
  decoded.setDotsPerMeterX(page.dotsPerMeterX());
  decoded.setDotsPerMeterY(page.dotsPerMeterY());
  return decoded;
}

// Adds noise of -3 to 3 to each pixel and then averages over 3 x 3 pixels. As the blur comes
// second it also smooths the noise; grainyGrayScan does it the other way round.
QImage softGrayScan(const QImage& page, uint32_t seed) {
  QImage noisy = page.convertToFormat(QImage::Format_Grayscale8);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < noisy.height(); ++y) {
    uint8_t* row = noisy.scanLine(y);
    for (int x = 0; x < noisy.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = static_cast<uint8_t>(std::clamp(row[x] + static_cast<int>((state >> 24) % 7) - 3, 0, 255));
    }
  }
  // The mean is read from noisy and written to a separate copy. Working in place would mix pixels
  // already averaged into their neighbours.
  QImage soft = noisy.copy();
  for (int y = 0; y < soft.height(); ++y) {
    uint8_t* out = soft.scanLine(y);
    for (int x = 0; x < soft.width(); ++x) {
      int sum = 0, count = 0;
      // The window is cut at the edges, so a corner averages 4 pixels, a side 6 and the inside 9.
      for (int yy = std::max(0, y - 1); yy <= std::min(soft.height() - 1, y + 1); ++yy) {
        const uint8_t* in = noisy.constScanLine(yy);
        for (int xx = std::max(0, x - 1); xx <= std::min(soft.width() - 1, x + 1); ++xx, ++count) sum += in[xx];
      }
      // Adding half the count rounds to the nearest value: a sum of 1004 over 9 pixels gives 112,
      // where plain division would give 111.
      out[x] = static_cast<uint8_t>((sum + count / 2) / count);
    }
  }
  return soft;
}

// Blurs the page first and adds the noise afterwards, so the grain stays sharp from pixel to
// pixel. A noise of 0 leaves just the blurred page with its narrowed tones.
QImage grainyGrayScan(const QImage& page, uint32_t seed, int noise) {
  constexpr int kScanInk = 20, kScanPaper = 235;
  const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
  QImage scan = gray.copy();
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < scan.height(); ++y) {
    uint8_t* out = scan.scanLine(y);
    for (int x = 0; x < scan.width(); ++x) {
      int sum = 0, count = 0;
      for (int yy = std::max(0, y - 1); yy <= std::min(scan.height() - 1, y + 1); ++yy) {
        const uint8_t* in = gray.constScanLine(yy);
        for (int xx = std::max(0, x - 1); xx <= std::min(scan.width() - 1, x + 1); ++xx, ++count) sum += in[xx];
      }
      state = state * 1664525u + 1013904223u;
      // The remainder runs from 0 to 2 * noise, so the grain lies between -noise and noise; with
      // noise 10 there are 21 possible values.
      const int grain = static_cast<int>((state >> 24) % static_cast<uint32_t>(2 * noise + 1)) - noise;
      // Maps 0 to 255 onto 20 to 235, so black becomes a dark gray and white a light one. A middle
      // tone of 128 gives 20 + 107 = 127.
      const int tone = kScanInk + ((sum + count / 2) / count) * (kScanPaper - kScanInk) / 255;
      out[x] = static_cast<uint8_t>(std::clamp(tone + grain, 0, 255));
    }
  }
  return scan;
}

// Tints the page like cream paper and adds noise separately to each colour channel.
QImage colourScan(const QImage& page, uint32_t seed) {
  QImage scan = page.convertToFormat(QImage::Format_RGB888);
  const int paper[3] = {247, 242, 230};
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < scan.height(); ++y) {
    uint8_t* row = scan.scanLine(y);
    for (int i = 0; i < scan.width() * 3; ++i) {
      state = state * 1664525u + 1013904223u;
      // Scaling by the paper colour works like ink on paper: white becomes 247, 242, 230 and black
      // stays 0. The noise of -8 to 8 can push dark samples below zero, hence the clamp.
      const int noisy = row[i] * paper[i % 3] / 255 + static_cast<int>((state >> 24) % 17) - 8;
      row[i] = static_cast<uint8_t>(std::clamp(noisy, 0, 255));
    }
  }
  return scan;
}

// Applies a gamma curve of 1/2.2 through a table with one entry for each byte value. The ends stay
// put while dark tones rise most: 64 becomes 136.
QImage brightenedForDisplay(const QImage& scan) {
  QImage out = scan.convertToFormat(QImage::Format_RGB888);
  uint8_t tone[256];
  for (int v = 0; v < 256; ++v) tone[v] = static_cast<uint8_t>(std::lround(255.0 * std::pow(v / 255.0, 1 / 2.2)));
  for (int y = 0; y < out.height(); ++y) {
    uint8_t* row = out.scanLine(y);
    for (int i = 0; i < out.width() * 3; ++i) row[i] = tone[row[i]];
  }
  return out;
}

// Writes the page as an uncompressed TIFF record in a single strip, or adds it to an existing file
// as a further page. The whole file is put together in memory and written anew, so in append mode
// it is read before being truncated. The append walk expects the first directory at offset 8,
// where this function puts it.
bool writeApplicationTiff(const QImage& page, int dpi, const std::string& path, bool append) {
  int bits = 0;
  const std::string pixels = pixelRows(page, &bits);
  const uint32_t w = static_cast<uint32_t>(page.width()), h = static_cast<uint32_t>(page.height());
  std::string file;
  if (append) {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    file = "II";
    put16(file, 42);
    put32(file, 8);
  }
  // The new directory begins at the present end of the file: at 8, right after the header, for a
  // new one. The patch below replaces four bytes by four, so this offset stays true.
  const uint32_t start = static_cast<uint32_t>(file.size());
  if (append) {
    // Chain the new record from the last one: walk the directory list.
    uint32_t ifd = 8;
    for (;;) {
      const auto at = [&](uint32_t o) { return static_cast<uint8_t>(file[o]); };
      const uint32_t count = at(ifd) | (at(ifd + 1) << 8);
      // The link to the next directory follows the entries. In a file with one page written here
      // the directory is at 8 with 11 entries, so the link is at 8 + 2 + 132 = 142.
      const uint32_t nextField = ifd + 2 + count * 12;
      // The top byte is widened to unsigned before the shift, as a value of 128 or more moved up
      // by 24 bits would not fit an int.
      const uint32_t next = at(nextField) | (at(nextField + 1) << 8) | (at(nextField + 2) << 16) |
                            (static_cast<uint32_t>(at(nextField + 3)) << 24);
      if (next == 0) {
        std::string patch;
        put32(patch, start);
        file.replace(nextField, 4, patch);
        break;
      }
      ifd = next;
    }
  }
  const bool colour = bits == 24;
  const uint32_t extra = colour ? 6 : 0;
  // A directory of 11 entries takes 2 + 11 * 12 + 4 = 138 bytes. Then come three SHORTs for a
  // colour page, two 8-byte resolutions and the pixels. For a new gray page these start at 146 and
  // 162, for a colour page at 152 and 168. Another entry means changing 138 and the count
  // together.
  const uint32_t xresAt = start + 138 + extra;
  const uint32_t dataAt = xresAt + 16;
  const uint32_t rowBytes = bits == 1 ? (w + 7) / 8 : w * static_cast<uint32_t>(bits / 8);
  put16(file, 11);
  // TIFF wants the entries in ascending order of tag. Width and height use a SHORT while they fit
  // in 16 bits and a LONG beyond that.
  entry(file, 256, w >= 65536 ? 4 : 3, 1, w);
  entry(file, 257, h >= 65536 ? 4 : 3, 1, h);
  // One depth value fits in the entry itself. The three of a colour page need six bytes, so the
  // entry points to where they are written after the directory.
  entry(file, 258, 3, colour ? 3 : 1, colour ? start + 138 : static_cast<uint32_t>(bits));
  entry(file, 259, 3, 1, 1);
  // 2 stands for RGB and 1 for gray with zero as black, which agrees with pixelRows setting a bit
  // for white.
  entry(file, 262, 3, 1, colour ? 2 : 1);
  entry(file, 273, 4, 1, dataAt);
  entry(file, 277, 3, 1, colour ? 3 : 1);
  entry(file, 278, h > 65535 ? 4 : 3, 1, h);
  entry(file, 279, 4, 1, h * rowBytes);
  // No unit entry is written, and TIFF then takes the resolution as dots per inch, which is how
  // dpi is stored below.
  entry(file, 282, 5, 1, xresAt);
  entry(file, 283, 5, 1, xresAt + 8);
  // A zero link marks this as the last page; a later append looks for it and puts its own offset
  // there.
  put32(file, 0);
  if (colour) {
    put16(file, 8);
    put16(file, 8);
    put16(file, 8);
  }
  // Horizontal and vertical resolution, each a fraction of dpi over 1.
  for (int i = 0; i < 2; ++i) {
    put32(file, static_cast<uint32_t>(dpi));
    put32(file, 1);
  }
  file += pixels;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << file;
  return static_cast<bool>(out);
}

// Compares channel by channel after bringing both images to RGB, so a gray page can be held
// against a colour one. Images of different size, or null ones, return the result as it was
// constructed.
ImageDifference compareImages(const QImage& a, const QImage& b) {
  ImageDifference result;
  // Past this line there is at least one pixel, so the divisions by samples below cannot be by
  // zero.
  if (a.size() != b.size() || a.isNull()) return result;
  const QImage ra = a.convertToFormat(QImage::Format_RGB888), rb = b.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  size_t far = 0, samples = 0;
  for (int y = 0; y < ra.height(); ++y) {
    const uint8_t* pa = ra.constScanLine(y);
    const uint8_t* pb = rb.constScanLine(y);
    for (int i = 0; i < ra.width() * 3; ++i, ++samples) {
      const int d = std::abs(static_cast<int>(pa[i]) - static_cast<int>(pb[i]));
      sum += d;
      // Counts samples that differ by more than 64 levels. This separates a few strong errors from
      // slight noise all over, which the mean alone cannot tell apart: 3 such samples in 300 give
      // a share of 0.01.
      if (d > 64) ++far;
    }
  }
  result.meanAbsolute = sum / static_cast<double>(samples);
  result.farShare = static_cast<double>(far) / static_cast<double>(samples);
  return result;
}

// Splits the text at whatever is not a letter or digit and lowers the case, so \"CRC-32, crc\"
// gives \"32\" once and \"crc\" twice. The multiset keeps repeats, so a word lost once among
// several still shows.
std::multiset<std::string> wordsOf(const std::string& text) {
  std::multiset<std::string> words;
  std::string word;
  // The added space ends a word that stands at the very end of the text; without it that word
  // would not be inserted.
  for (const char c : text + " ") {
    // The cast is needed because a plain char may be negative for bytes above 127, and isalnum is
    // undefined for such values.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.insert(word);
      word.clear();
    }
  }
  return words;
}

}  // namespace fretest
