#include "UnreadInk.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <memory>

#include "PageImage.h"
#include "PageOrientation.h"
#include "PageThreshold.h"
#include "ReadingMerge.h"
#include "ToneCounts.h"

namespace fre {
namespace {

constexpr double kMillimetresPerInch = 25.4;
// The ground of a mark is the ring around its box, half its height wide.
// It is even when the middle half of its tones spans at most this share of
// the page's tones from ink to paper, or this many times the spread of the
// paper's own tones where that is more (noise and the edges of the print
// nearby stay within it; the grain of a photograph does not), and the mark
// is print when its own darkest (or lightest) tone lies at least this share
// of them away from the ground. Measured on drawn pages and pages of manuals
// (224 tones from ink to paper): unread print had a spread of 0 to 9 and a
// contrast of 120 and more, the grain of photographs a spread of 10 to 80
// and a contrast of 15 to 80.
constexpr double kEvenGround = 1.0 / 16;
constexpr double kPaperNoises = 2;
constexpr double kPrintContrast = 1.0 / 3;
// A word read stands out from its ground as print when its darkest (or
// lightest) tones lie this share of the page's tones away from it. Measured
// on photographs in colour brightened for display: the junk words read from
// even patches of their grain stood out by at most 0.17; on 13 pages of
// manuals in gray and colour the words of pale typewriter paths by 0.29 and
// more (a few signs of formulae by 0.15, kept by the rest of their line).
constexpr double kWordContrast = 1.0 / 5;
// Print on a ground uneven along its row stands this share of the page's
// tones away from the quarter of the ground nearest to its ink: the grain
// of photographs stood out from the middle of the ring around it by 80 of
// 224 tones at most (0.36), and on eight draws of photographs scanned four
// ways (2 880 words of their captions) no junk word comes back.
constexpr double kUnevenRowContrast = 1.0 / 2;

// Print is at least this high (a figure of 5 points); specks of dust and
// of grain are less.
constexpr double kLowestPrintMm = 1.2;
// A word on a tinted cell of a table stands on several grounds at once:
// its cell's tint, the next row's tint and the paper beside the table, and
// where the threshold made the cell a dark bar, the layout's box of the
// word is the bar and some of the rows beside it. The ring around such a
// box is no even ground, but beside the word's ink, along its row, lies
// its cell's tint. The ink is the darkest (or lightest) of the box's
// samples: this share of them.
constexpr double kInkRank = 0.02;

int toneRange(const PageTones& tones) { return std::max(1, tones.paper - tones.ink); }

int millimetres(double mm, int resolution) {
  return static_cast<int>(mm * resolution / kMillimetresPerInch + 0.5);
}

// The tones of the gray page inside outer (within the page) but outside
// inner.
ToneCounts tonesBetween(Pix* gray, const PageBox& outer, const PageBox& inner) {
  ToneCounts tones;
  const int width = pixGetWidth(gray), height = pixGetHeight(gray), wpl = pixGetWpl(gray);
  const l_uint32* data = pixGetData(gray);
  for (int y = std::max(0, outer.top); y < std::min(height, outer.bottom); ++y) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    const bool insideRows = y >= inner.top && y < inner.bottom;
    for (int x = std::max(0, outer.left); x < std::min(width, outer.right); ++x) {
      if (insideRows && x >= inner.left && x < inner.right) continue;
      tones.add(static_cast<int>(GET_DATA_BYTE(line, x)));
    }
  }
  return tones;
}

// The tones of the ground of a box: the ring around it, half its height
// wide.
ToneCounts groundOf(Pix* gray, const PageBox& box) {
  const int grow = std::max(2, (box.bottom - box.top) / 2);
  const PageBox around{box.left - grow, box.top - grow, box.right + grow, box.bottom + grow};
  return tonesBetween(gray, around, box);
}

// How far an even ground's tones may spread. On a scan with coarse noise no
// ground is more even than its paper: there a ground is even when it
// spreads no more than twice as far as the paper.
double evenSpread(const PageTones& tones) {
  return std::max(kEvenGround * toneRange(tones), kPaperNoises * tones.paperSpread);
}

bool even(const ToneCounts& ground, const PageTones& tones) {
  return ground.rank(0.75) - ground.rank(0.25) <= evenSpread(tones);
}

// How far the box's darkest (or, for light print, lightest) tones lie from
// the middle of its ground, and whether that ground is even.
struct Standing {
  bool evenGround = false;
  int contrast = 0;
};

Standing standing(Pix* gray, const PageBox& box, bool light, const PageTones& tones) {
  const ToneCounts ground = groundOf(gray, box);
  const ToneCounts own = tonesBetween(gray, box, PageBox{});
  if (ground.empty() || own.empty()) return {};
  return {even(ground, tones), light ? own.rank(0.9) - ground.rank(0.5) : ground.rank(0.5) - own.rank(0.1)};
}

// Whether the mark stands out from an even ground as print does: dark
// print below its ground, light print above it.
bool standsOutAsPrint(Pix* gray, const PageBox& mark, bool light, const PageTones& tones) {
  const Standing s = standing(gray, mark, light, tones);
  return s.evenGround && s.contrast >= kPrintContrast * toneRange(tones);
}

// Whether a word read stands out from its ground as print does.
bool standsOut(const Standing& word, const PageTones& tones) {
  return word.contrast >= kWordContrast * toneRange(tones);
}

// The ink in one row of samples: how many, and from where to where.
struct InkInRow {
  int count = 0;
  int left = 0, right = 0;
};

// The ink in each row of box (within the page): samples as dark as cut or
// darker (light print: as light or lighter).
std::vector<InkInRow> inkInRows(Pix* gray, const PageBox& box, int cut, bool light) {
  std::vector<InkInRow> rows(static_cast<size_t>(box.bottom - box.top));
  const int wpl = pixGetWpl(gray);
  const l_uint32* data = pixGetData(gray);
  for (int y = box.top; y < box.bottom; ++y) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    InkInRow& row = rows[static_cast<size_t>(y - box.top)];
    for (int x = box.left; x < box.right; ++x) {
      const int tone = static_cast<int>(GET_DATA_BYTE(line, x));
      if (light ? tone < cut : tone > cut) continue;
      if (row.count++ == 0) row.left = x;
      row.right = x + 1;
    }
  }
  return rows;
}

// The ink of a word in its box: of the runs of rows that hold ink, the one
// that holds the most (the box may reach into the rows of print above and
// below), as wide as its ink. Empty when there is none.
PageBox inkOfWord(Pix* gray, const PageBox& box, int cut, bool light) {
  const PageBox within{std::max(0, box.left), std::max(0, box.top), std::min(pixGetWidth(gray), box.right),
                       std::min(pixGetHeight(gray), box.bottom)};
  if (within.right <= within.left || within.bottom <= within.top) return {};
  const std::vector<InkInRow> rows = inkInRows(gray, within, cut, light);
  PageBox ink;
  int most = 0;
  for (size_t start = 0; start < rows.size();) {
    size_t end = start;
    PageBox run{within.right, within.top + static_cast<int>(start), within.left, 0};
    int held = 0;
    for (; end < rows.size() && rows[end].count > 0; ++end) {
      held += rows[end].count;
      run.left = std::min(run.left, rows[end].left);
      run.right = std::max(run.right, rows[end].right);
    }
    run.bottom = within.top + static_cast<int>(end);
    if (held > most) most = held, ink = run;
    start = std::max(end, start + 1);
  }
  return ink;
}

// The ground of a word's ink: the commonest tone (within an even ground's
// spread) of the rows of the box that hold the ink's core, samples lying
// half of print's contrast or less from the ink's tone. A box on a tinted
// cell's row that the threshold made a dark bar reaches into what lies
// beside the row, at a table's end the paper past it: counted over the
// whole box, that paper could outnumber the cell's tint, and the tint,
// taken for ink, made the whole bar the word's ink. -1 when the box holds
// no such core.
int groundAlongInk(Pix* gray, const PageBox& box, int inkTone, bool light, const PageTones& tones) {
  const int core = static_cast<int>(kPrintContrast * toneRange(tones) / 2);
  const PageBox coreRows = inkOfWord(gray, box, light ? inkTone - core : inkTone + core, light);
  if (coreRows.bottom <= coreRows.top) return -1;
  const ToneCounts along = tonesBetween(gray, PageBox{box.left, coreRows.top, box.right, coreRows.bottom}, PageBox{});
  double share = 0;
  return along.commonest(static_cast<int>(evenSpread(tones)) + 1, &share);
}

// Whether the word's ink stands out as print does, dark or light, from the
// ground beside it along its row: left and right of it as far as the ink
// is high, over the rows the ink spans. On a tinted cell of a table that is
// the cell's tint, whatever lies above and below the word (the next row's
// tint, a rule, the paper beside the table, all in the box where the
// threshold made the cell a dark bar); beside a junk word read from the
// grain of a photograph it is that grain.
// On an even ground the ink stands a third of the page's tones away from
// it, or a fifth where dark ink is the page's own ink: black print on a
// dark cell. (Light grain on a strip of a photograph reaches the paper's
// tone as readily as white print does.) Measured on such tables drawn at 200
// and 300 dpi (eight draws of four scans each) and on photographs drawn as
// many times: of the 832 words of the rows read weakly, 826 stood on an
// even ground beside their ink; of the 532 junk words of the grain, those
// whose ink stood out far enough lay on a ground 1.2 times as uneven as an
// even one or more, and those on an even ground stood out by at most 0.28
// of the page's tones, their ink short of the page's ink. A cell whose tint
// the scan's gray made uneven along its row (dark at the row's ends, light
// in its middle) is no even ground: there the ink stands half the page's
// tones away from even the quarter of the ground nearest to it.
bool inkStandsOutAlongItsRow(Pix* gray, const PageBox& box, bool light, const PageTones& tones) {
  const ToneCounts own = tonesBetween(gray, box, PageBox{});
  if (own.empty()) return false;
  const int inkTone = light ? own.rank(1 - kInkRank) : own.rank(kInkRank);
  const int ground = groundAlongInk(gray, box, inkTone, light, tones);
  if (ground < 0) return false;
  const PageBox ink = inkOfWord(gray, box, (ground + inkTone) / 2, light);
  if (ink.right <= ink.left || ink.bottom <= ink.top) return false;
  const int reach = ink.bottom - ink.top;
  const ToneCounts beside = tonesBetween(gray, PageBox{ink.left - reach, ink.top, ink.right + reach, ink.bottom}, ink);
  if (beside.empty()) return false;
  const int range = toneRange(tones);
  if (!even(beside, tones)) {
    const int fromNearest = light ? inkTone - beside.rank(0.75) : beside.rank(0.25) - inkTone;
    return fromNearest >= kUnevenRowContrast * range;
  }
  const int contrast = light ? inkTone - beside.rank(0.5) : beside.rank(0.5) - inkTone;
  const bool pageInk = !light && inkTone <= tones.ink + evenSpread(tones);
  return contrast >= (pageInk ? kWordContrast : kPrintContrast) * range;
}

// Whether a word read is print: of print's height, standing out from an
// even ground around it, dark on light or light on dark, or from one
// beside its ink along its row.
bool isPrint(Pix* gray, const WordBox& word, const PageTones& tones, int resolution) {
  if (word.bottom - word.top < millimetres(kLowestPrintMm, resolution)) return false;
  const PageBox box{word.left, word.top, word.right, word.bottom};
  const Standing dark = standing(gray, box, false, tones);
  if (dark.evenGround && (standsOut(dark, tones) || standsOut(standing(gray, box, true, tones), tones))) return true;
  return inkStandsOutAlongItsRow(gray, box, false, tones) || inkStandsOutAlongItsRow(gray, box, true, tones);
}

// Clears the word boxes of the reading, a little grown (they fit their
// letters closely), from the binarised image, which lies at origin on the
// page. Words beside the image are passed over: the image may be a small
// part of the page.
void clearWords(Pix* binary, const PageLayout& reading, int resolution, int originX = 0, int originY = 0) {
  const int pad = std::max(1, resolution / 100);
  const int width = pixGetWidth(binary), height = pixGetHeight(binary);
  for (const TextLine& line : reading.lines) {
    for (const WordBox& word : line.words) {
      const int left = std::max(0, word.left - pad - originX), top = std::max(0, word.top - pad - originY);
      const int right = std::min(width, word.right + pad - originX);
      const int bottom = std::min(height, word.bottom + pad - originY);
      if (right <= left || bottom <= top) continue;
      Box* box = boxCreate(left, top, right - left, bottom - top);
      if (box == nullptr) continue;
      pixClearInRect(binary, box);
      boxDestroy(&box);
    }
  }
}

// The largest print, high and wide: body text and headings; light print
// (white type on a band or a cover) is set larger too, up to the title of
// a cover.
struct PrintSize {
  double highestMm;
  double widestMm;
};
constexpr PrintSize kDarkPrint{8, 10};
constexpr PrintSize kLightPrint{25, 25};

// The boxes of the marks of the binarised image (at origin on the page):
// those of print size into marks, and those larger than print (bars, rules,
// frames, pictures) into larger when it is given.
void markBoxes(Pix* binary, int resolution, int originX, int originY, const PrintSize& size,
               std::vector<PageBox>* marks, std::vector<PageBox>* larger) {
  const std::unique_ptr<Boxa, BoxaDeleter> found(pixConnCompBB(binary, 8));
  if (!found) return;
  const int lowest = millimetres(kLowestPrintMm, resolution), highest = millimetres(size.highestMm, resolution);
  const int widest = millimetres(size.widestMm, resolution);
  for (int i = 0; i < boxaGetCount(found.get()); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(found.get(), i, &x, &y, &w, &h);
    const PageBox box{originX + x, originY + y, originX + x + w, originY + y + h};
    if (h >= lowest && h <= highest && w >= 2 && w <= widest) {
      marks->push_back(box);
    } else if (larger != nullptr && (h > highest || w > widest)) {
      larger->push_back(box);
    }
  }
}

}  // namespace

void dropPictureGrain(Pix* gray, const PageTones& tones, int resolution, PageLayout* reading) {
  if (gray == nullptr || pixGetDepth(gray) != 8) return;
  for (TextLine& line : reading->lines) {
    // Only a line read weakly can be grain: a line read well (white print
    // on a bar, whose ground is the bar and the paper around it, or pale
    // print) stays whole, and so does a weak line mostly of print.
    if (!weaklyRead(line)) continue;
    std::vector<WordBox> print;
    size_t all = 0, printed = 0;
    for (const WordBox& word : line.words) {
      const size_t characters = characterCount(word.text);
      all += characters;
      if (isPrint(gray, word, tones, resolution)) {
        printed += characters;
        print.push_back(word);
      }
    }
    if (2 * printed < all) line.words = std::move(print);
  }
  reading->lines.erase(std::remove_if(reading->lines.begin(), reading->lines.end(),
                                      [](const TextLine& line) { return line.words.empty(); }),
                       reading->lines.end());
}

UnreadMarks unreadMarks(Pix* binary, Pix* gray, const PageTones& tones, const PageLayout& reading, int resolution) {
  UnreadMarks unread;
  if (!goTogether(gray, binary)) return unread;
  const PixPtr uncovered(pixCopy(nullptr, binary));
  if (!uncovered) return unread;
  clearWords(uncovered.get(), reading, resolution);
  std::vector<PageBox> dark, larger;
  markBoxes(uncovered.get(), resolution, 0, 0, kDarkPrint, &dark, &larger);
  for (const PageBox& mark : dark) {
    if (standsOutAsPrint(gray, mark, false, tones)) unread.dark.push_back(mark);
  }
  // Light marks are holes in black larger than print: white print on a dark
  // bar (and the cells of a table, which stand out from nothing).
  std::vector<PageBox> light;
  for (const PageBox& area : larger) {
    Box* box = boxCreate(area.left, area.top, area.right - area.left, area.bottom - area.top);
    if (box == nullptr) continue;
    const PixPtr part(pixClipRectangle(binary, box, nullptr));
    boxDestroy(&box);
    if (!part) continue;
    const PixPtr holes(pixHolesByFilling(part.get(), 4));
    if (!holes) continue;
    clearWords(holes.get(), reading, resolution, area.left, area.top);
    markBoxes(holes.get(), resolution, area.left, area.top, kLightPrint, &light, nullptr);
  }
  for (const PageBox& mark : light) {
    if (standsOutAsPrint(gray, mark, true, tones)) unread.light.push_back(mark);
  }
  return unread;
}

}  // namespace fre
