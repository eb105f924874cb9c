#include "UnreadInk.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <memory>

#include "PageImage.h"
#include "PageThreshold.h"

namespace fre {
namespace {

constexpr double kMillimetresPerInch = 25.4;
// The ground of a mark is the ring around its box, half its height wide.
// It is even when the middle half of its tones spans at most this share of
// the page's tones from ink to paper (noise and the edges of the print
// nearby stay within it; the grain of a photograph does not), and the mark
// is print when its own darkest (or lightest) tone lies at least this share
// of them away from the ground. Measured on drawn pages and pages of manuals
// (224 tones from ink to paper): unread print had a spread of 0 to 9 and a
// contrast of 120 and more, the grain of photographs a spread of 10 to 80
// and a contrast of 15 to 80.
constexpr double kEvenGround = 1.0 / 16;
constexpr double kPrintContrast = 1.0 / 3;

int millimetres(double mm, int resolution) {
  return static_cast<int>(mm * resolution / kMillimetresPerInch + 0.5);
}

struct BoxaDeleter {
  void operator()(Boxa* boxa) const { boxaDestroy(&boxa); }
};

// Counts of the gray tones in a part of the page.
class ToneCounts {
 public:
  void add(int tone) {
    ++counts_[static_cast<size_t>(tone)];
    ++total_;
  }
  bool empty() const { return total_ == 0; }
  // The tone that this share of the samples is darker than or equal to.
  int rank(double share) const {
    const double wanted = share * static_cast<double>(total_);
    size_t seen = 0;
    for (size_t tone = 0; tone < counts_.size(); ++tone) {
      seen += counts_[tone];
      if (static_cast<double>(seen) >= wanted && seen > 0) return static_cast<int>(tone);
    }
    return 255;
  }

 private:
  std::array<size_t, 256> counts_{};
  size_t total_ = 0;
};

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

// Whether the mark stands out from an even ground as print does: dark
// print below its ground, light print above it.
bool standsOutAsPrint(Pix* gray, const PageBox& mark, bool light, int toneRange) {
  const int grow = std::max(2, (mark.bottom - mark.top) / 2);
  const PageBox around{mark.left - grow, mark.top - grow, mark.right + grow, mark.bottom + grow};
  const ToneCounts ground = tonesBetween(gray, around, mark);
  const ToneCounts own = tonesBetween(gray, mark, PageBox{});
  if (ground.empty() || own.empty()) return false;
  const int spread = ground.rank(0.75) - ground.rank(0.25);
  const int contrast = light ? own.rank(0.9) - ground.rank(0.5) : ground.rank(0.5) - own.rank(0.1);
  return spread <= kEvenGround * toneRange && contrast >= kPrintContrast * toneRange;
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

// The boxes of the marks of the binarised image (at origin on the page):
// those of print size into marks, and those larger than print (bars, rules,
// frames, pictures) into larger when it is given.
void markBoxes(Pix* binary, int resolution, int originX, int originY, std::vector<PageBox>* marks,
               std::vector<PageBox>* larger) {
  const std::unique_ptr<Boxa, BoxaDeleter> found(pixConnCompBB(binary, 8));
  if (!found) return;
  const int lowest = millimetres(1.2, resolution), highest = millimetres(8, resolution);
  const int widest = millimetres(10, resolution);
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

UnreadMarks unreadMarks(Pix* binary, Pix* gray, const PageTones& tones, const PageLayout& reading, int resolution) {
  UnreadMarks unread;
  if (binary == nullptr || gray == nullptr || pixGetDepth(binary) != 1 || pixGetDepth(gray) != 8 ||
      pixGetWidth(binary) != pixGetWidth(gray) || pixGetHeight(binary) != pixGetHeight(gray)) {
    return unread;
  }
  const int toneRange = std::max(1, tones.paper - tones.ink);
  const PixPtr uncovered(pixCopy(nullptr, binary));
  if (!uncovered) return unread;
  clearWords(uncovered.get(), reading, resolution);
  std::vector<PageBox> dark, larger;
  markBoxes(uncovered.get(), resolution, 0, 0, &dark, &larger);
  for (const PageBox& mark : dark) {
    if (standsOutAsPrint(gray, mark, false, toneRange)) unread.dark.push_back(mark);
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
    markBoxes(holes.get(), resolution, area.left, area.top, &light, nullptr);
  }
  for (const PageBox& mark : light) {
    if (standsOutAsPrint(gray, mark, true, toneRange)) unread.light.push_back(mark);
  }
  return unread;
}

}  // namespace fre
