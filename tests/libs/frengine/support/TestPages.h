// Pages of known text drawn with Qt, and TIFF files laid out the way the
// application writes its pages (uncompressed, one strip, little-endian,
// 11 directory entries; 1-bit black-is-zero, 8-bit gray, 24-bit RGB).
#ifndef FRENGINE_TEST_TESTPAGES_H
#define FRENGINE_TEST_TESTPAGES_H

#include <QColor>
#include <QImage>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fretest {

enum class PageKind { Bilevel, Gray, Colour };

// White page of width x height pixels at dpi with the lines of text drawn in
// an 11 point sans-serif face, one line every 1.8 line heights from the top
// left margin. The result is in the pixel format of kind; a null image when
// the text does not fit on the page.
QImage renderTextPage(const std::vector<std::string>& lines, int width, int height, int dpi, PageKind kind);
QImage blankPage(int width, int height, int dpi, PageKind kind);

// White page of width x height pixels at dpi (RGB) with the lines of text in
// a light 10 point sans-serif face, one line every 1.8 line heights, every
// other line in the pale colour instead of black. A null image when the
// text does not fit on the page.
QImage renderPaleLinesPage(const std::vector<std::string>& lines, int width, int height, int dpi, const QColor& pale);

// A page of mathematics in a light serif face, black on white (RGB), width
// x height pixels at dpi: one line of markup below the other, text between
// $ signs in italics, ^{...} and _{...} raised and lowered in a smaller
// size. A null image when the text does not fit on the page.
QImage renderMathsPage(const std::vector<std::string>& markup, int width, int height, int dpi);
// The text of a line of markup outside its formulae.
std::string proseOf(const std::string& markup);
// The text of a line of markup as printed, formulae included (a raised or
// lowered run runs on from the text before it).
std::string printedOf(const std::string& markup);

// A table of bits under a heading, black on white (RGB), width x height
// pixels at dpi: rows of a two-digit number, four bytes in binary and a
// three-digit number, in a serif face. lines receives the rows as printed.
QImage renderBitTablePage(int width, int height, int dpi, uint32_t seed, std::vector<std::string>* lines);

// A table of figures in a thin face under headings, black on white (RGB),
// width x height pixels at dpi: a title, a row of column headings (input
// sizes) and rows of a label and eight figures such as "2.07", drawn with
// the strokes thinned to those of a light face. lines receives the rows as
// printed.
QImage renderFigureTablePage(int width, int height, int dpi, double points, uint32_t seed,
                             std::vector<std::string>* lines);

// A table of figures in a light typewriter face, black on white (RGB),
// width x height pixels at dpi, as a listing of a model's coefficients: a
// sparse column of names, a column of short capital labels (FE, CU, MN)
// beside the figures, and a second label and figure column on some rows.
// lines receives the rows as printed.
QImage renderLabelTablePage(int width, int height, int dpi, uint32_t seed, std::vector<std::string>* lines);

// Lines of a manual's examples in a light typewriter face, black on white
// (RGB), width x height pixels at dpi. A null image when a line does not
// fit.
QImage renderTypewriterPage(const std::vector<std::string>& lines, int width, int height, int dpi);

// Tables under dark heading bars, as on a form (RGB), width x height pixels
// at dpi, as many as fit: each of eight headings printed in white on a bar
// (from black to mid gray, a little higher than the text to twice its
// size) over rows of words and figures in black. lines receives the
// headings and rows as printed.
QImage renderDarkHeadingPage(int width, int height, int dpi, int rows, uint32_t seed, std::vector<std::string>* lines);
// The same tables under bars of the colours given, each of the height given
// (in text sizes), in turn.
struct HeadingBar {
  QColor colour;
  double height;
};
QImage renderHeadingBarPage(int width, int height, int dpi, int rows, uint32_t seed,
                            const std::vector<HeadingBar>& bars, std::vector<std::string>* lines);

// A table of symbols as a font's manual prints them (RGB), width x height
// pixels at dpi: in each of two columns between rules, rows of a command
// name in a typewriter face, its symbol (a figure of a small old-style face,
// or a sign) and its code number, as close as a table's rows stand. lines
// receives the rows as printed, the signs left out.
QImage renderSymbolTablePage(int width, int height, int dpi, uint32_t seed, std::vector<std::string>* lines);

// Two tables side by side as a manual prints them (RGB), width x height
// pixels at dpi, under a few lines of prose: rows of "test" and "row" with
// the row's number in a serif face, black on cell grounds that fill each
// row from rule to rule: white, then green and yellow in turn, one row on a
// mid gray. lines receives the prose and the rows (both tables' cells of a
// row on one line) as printed; a null image when they do not fit.
QImage renderTintedTablePage(const std::vector<std::string>& prose, int width, int height, int dpi,
                             std::vector<std::string>* lines);
// The same tables with their rows on the grounds given, one a row.
QImage renderRowGroundTablePage(const std::vector<std::string>& prose, int width, int height, int dpi,
                                const std::vector<QColor>& grounds, std::vector<std::string>* lines);

// Lines of text in black over a dark panel (RGB, width x height pixels at
// dpi) with more lines in white on it, as on a leaflet: the panel of the
// tone (0 black), panelLines lines of white text high, from side to side.
// lines receives the lines as printed; a null image when they do not fit.
QImage renderDarkPanelPage(const std::vector<std::string>& text, int width, int height, int dpi, int tone,
                           size_t panelLines, std::vector<std::string>* lines);

// Two photographs side by side over lines of text, black on white (RGB),
// width x height pixels at dpi: gray textures drawn from smooth noise of
// grains from 8 mm down to half a millimetre, which a threshold of each
// neighbourhood turns into marks of the size of letters. A null image when
// the text does not fit.
QImage renderPhotoPage(const std::vector<std::string>& lines, int width, int height, int dpi, uint32_t seed);

// The sheet laid turned clockwise by degrees on ground, as a scanner sees
// it (RGB): a frame of the sheet's size (at the nearest quarter turn) with
// margin pixels to spare on each side, so that the corners of a sheet
// turned further run out of it.
QImage laidTurned(const QImage& sheet, double degrees, const QColor& ground, int margin);

// The scan of a sheet laid turned by degrees (clockwise) straightened again
// as the program straightens it, on white, at the scan's size.
QImage straightened(const QImage& scan, double degrees);

// The page through JPEG at quality 75, as many scan jobs store it.
QImage throughJpeg(const QImage& page);

// A gray scan of the page through slightly soft optics: every sample with a
// little sensor noise (up to 3 levels either way), then each the mean of
// its 3 x 3 neighbourhood. The same on every run.
QImage softGrayScan(const QImage& page, uint32_t seed);

// A gray scan of the page through soft optics by a grainier sensor, as a
// cheap feeder scans: each sample the mean of its 3 x 3 neighbourhood, its
// tones from black to white brought to those of ink (20) and of paper
// (235), then noise up to noise levels either way. The same on every run.
QImage grainyGrayScan(const QImage& page, uint32_t seed, int noise);

// A colour scan of the page (RGB): on paper of a light cream, every sample
// with a little sensor noise. The same on every run.
QImage colourScan(const QImage& page, uint32_t seed);
// The scan brightened by the display tone curve (gamma 2.2) that the
// application gives colour pages, which turns the noise inside the strokes
// into pale specks.
QImage brightenedForDisplay(const QImage& scan);

// The page as the application's TIFF page record; append adds a page to an
// existing file of this writer (multi-page TIFF).
bool writeApplicationTiff(const QImage& page, int dpi, const std::string& path, bool append = false);

// Mean absolute difference of the colour samples of two equally sized
// images, and the share of samples that differ by more than 64 levels.
// (Poppler draws an image at 1:1 with its edges slightly softened: a few
// tenths of a per cent of the samples, at the edges of dark strokes, differ
// that much.)
struct ImageDifference {
  double meanAbsolute = 255;
  double farShare = 1;
};
ImageDifference compareImages(const QImage& a, const QImage& b);

// Lower-case words of a text, without punctuation.
std::multiset<std::string> wordsOf(const std::string& text);

}  // namespace fretest

#endif  // FRENGINE_TEST_TESTPAGES_H
