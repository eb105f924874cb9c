// The content of a layout: text lines of word boxes on a page, and the
// layout file format.
#ifndef FRENGINE_LAYOUTDATA_H
#define FRENGINE_LAYOUTDATA_H

#include <cstddef>
#include <string>
#include <vector>

#include "FREngine.h"

namespace fre {

// The longest word text a layout file holds, in bytes.
constexpr size_t kMaxWordBytes = 4096;

struct WordBox {
  std::string text;  // UTF-8
  int left = 0;      // page pixels; right and bottom exclusive
  int top = 0;
  int right = 0;
  int bottom = 0;
  int confidence = 0;  // 0 to 100
};

// A rectangle of the page, in pixels; right and bottom exclusive.
struct PageBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct TextLine {
  // Baseline through (x1, y1) and (x2, y2) in page pixels, pointing in the
  // reading direction.
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  int height = 0;  // text height across the baseline, in pixels
  std::vector<WordBox> words;
};

struct PageLayout {
  int width = 0;  // the page the boxes refer to
  int height = 0;
  int xres = 0;
  int yres = 0;
  std::vector<TextLine> lines;

  size_t wordCount() const;
  const WordBox* word(size_t index) const;
  std::string text() const;  // words joined by blanks, lines by line feeds
};

std::string serialiseLayout(const PageLayout& layout);
// Parses the content of a layout file; path is for the error description.
HRESULT parseLayout(const std::string& content, const std::string& path, PageLayout* layout);

}  // namespace fre

#endif  // FRENGINE_LAYOUTDATA_H
