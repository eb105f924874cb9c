#include "PageTurn.h"

#include <leptonica/allheaders.h>

#include <algorithm>

namespace fre {
namespace {

struct Point {
  int x;
  int y;
};

// A point of the image turned clockwise by quarterTurns, on the image as
// fed (width x height). Points are pixel corners, so a box's exclusive right
// and bottom edges map exactly.
Point turnBack(int quarterTurns, int width, int height, Point p) {
  switch (quarterTurns) {
    case 1:
      return {p.y, height - p.x};
    case 2:
      return {width - p.x, height - p.y};
    case 3:
      return {width - p.y, p.x};
    default:
      return p;
  }
}

// A point of the image as fed (width x height) on the image turned
// clockwise by quarterTurns: the reverse of turnBack.
Point turnForward(int quarterTurns, int width, int height, Point p) {
  switch (quarterTurns) {
    case 1:
      return {height - p.y, p.x};
    case 2:
      return {width - p.x, height - p.y};
    case 3:
      return {p.y, width - p.x};
    default:
      return p;
  }
}

}  // namespace

PageBox turnBoxClockwise(int quarterTurns, int width, int height, const PageBox& box) {
  const Point a = turnForward(quarterTurns, width, height, {box.left, box.top});
  const Point b = turnForward(quarterTurns, width, height, {box.right, box.bottom});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

PixPtr turnClockwise(Pix* pix, int quarterTurns) {
  return PixPtr(quarterTurns == 0 ? pixClone(pix) : pixRotateOrth(pix, quarterTurns));
}

void turnLayoutBack(int quarterTurns, int width, int height, int xres, int yres, PageLayout* layout) {
  layout->width = width;
  layout->height = height;
  layout->xres = xres;
  layout->yres = yres;
  if (quarterTurns == 0) return;
  for (TextLine& line : layout->lines) {
    const Point start = turnBack(quarterTurns, width, height, {line.x1, line.y1});
    const Point end = turnBack(quarterTurns, width, height, {line.x2, line.y2});
    line.x1 = start.x, line.y1 = start.y, line.x2 = end.x, line.y2 = end.y;
    for (WordBox& word : line.words) {
      const Point a = turnBack(quarterTurns, width, height, {word.left, word.top});
      const Point b = turnBack(quarterTurns, width, height, {word.right, word.bottom});
      word.left = std::min(a.x, b.x), word.right = std::max(a.x, b.x);
      word.top = std::min(a.y, b.y), word.bottom = std::max(a.y, b.y);
    }
  }
}

}  // namespace fre
