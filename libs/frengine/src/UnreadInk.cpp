#include "UnreadInk.h"

#include <leptonica/allheaders.h>

#include <algorithm>

#include "PageImage.h"

namespace fre {
namespace {

constexpr double kMillimetresPerInch = 25.4;

int millimetres(double mm, int resolution) {
  return static_cast<int>(mm * resolution / kMillimetresPerInch + 0.5);
}

struct BoxaDeleter {
  void operator()(Boxa* boxa) const { boxaDestroy(&boxa); }
};

}  // namespace

std::vector<PageBox> unreadMarks(Pix* binary, const PageLayout& reading, int resolution) {
  std::vector<PageBox> found;
  if (binary == nullptr || pixGetDepth(binary) != 1) return found;
  const PixPtr left(pixCopy(nullptr, binary));
  if (!left) return found;
  // Word boxes fit their letters closely: a little more is cleared.
  const int pad = std::max(1, resolution / 100);
  for (const TextLine& line : reading.lines) {
    for (const WordBox& word : line.words) {
      Box* box = boxCreate(word.left - pad, word.top - pad, word.right - word.left + 2 * pad,
                           word.bottom - word.top + 2 * pad);
      if (box == nullptr) continue;
      pixClearInRect(left.get(), box);
      boxDestroy(&box);
    }
  }
  const std::unique_ptr<Boxa, BoxaDeleter> marks(pixConnCompBB(left.get(), 8));
  if (!marks) return found;
  const int lowest = millimetres(1.2, resolution), highest = millimetres(8, resolution);
  const int widest = millimetres(10, resolution);
  for (int i = 0; i < boxaGetCount(marks.get()); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(marks.get(), i, &x, &y, &w, &h);
    if (h >= lowest && h <= highest && w >= 2 && w <= widest) found.push_back({x, y, x + w, y + h});
  }
  return found;
}

}  // namespace fre
