#include "ReadingMerge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <vector>

#include "PageOrientation.h"

namespace fre {
namespace {

// A line read with less confidence than this (characters weighed) is weak.
// Lines of ordinary print read at 85 to 97.
constexpr double kWeakLineConfidence = 80.0;
// A word counts toward its reading only above this confidence: noise read
// as letters scores 20 to 50.
constexpr double kLeastCountedConfidence = 50.0;
// Two words are one region when their boxes share this much of the smaller.
constexpr double kSharedArea = 0.25;
// The second reading replaces the first in a region only when it read a
// fifth more confident characters, and half a character more: the first
// reading is the better one on most pages, and ties and near ties keep it.
constexpr double kSecondShare = 1.2;
constexpr double kSecondExtra = 0.5;
// Two lines run alike when their baselines point within about 25 degrees
// of each other.
constexpr double kAlikeCosine = 0.9;

struct WordAt {
  size_t line;
  size_t word;
};

std::vector<WordAt> wordsOf(const PageLayout& layout) {
  std::vector<WordAt> words;
  for (size_t l = 0; l < layout.lines.size(); ++l) {
    for (size_t w = 0; w < layout.lines[l].words.size(); ++w) words.push_back({l, w});
  }
  return words;
}

const WordBox& at(const PageLayout& layout, const WordAt& place) {
  return layout.lines[place.line].words[place.word];
}

int64_t area(const WordBox& w) {
  return static_cast<int64_t>(std::max(0, w.right - w.left)) * std::max(0, w.bottom - w.top);
}

int64_t sharedArea(const WordBox& a, const WordBox& b) {
  const int64_t across = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int64_t down = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return across > 0 && down > 0 ? across * down : 0;
}

bool sameRegion(const WordBox& a, const WordBox& b) {
  const int64_t smaller = std::min(area(a), area(b));
  return smaller > 0 && static_cast<double>(sharedArea(a, b)) >= kSharedArea * static_cast<double>(smaller);
}

// Characters read with confidence, each counted by how far its word's
// confidence lies above what noise scores.
double credit(const WordBox& word) {
  const double above = std::max(0.0, word.confidence - kLeastCountedConfidence);
  return static_cast<double>(characterCount(word.text)) * above / (100.0 - kLeastCountedConfidence);
}

class Regions {
 public:
  explicit Regions(size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), size_t{0}); }
  size_t find(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void join(size_t a, size_t b) { parent_[find(a)] = find(b); }

 private:
  std::vector<size_t> parent_;
};

// Orders the line's words along its baseline.
void orderWords(TextLine& line) {
  const double dx = line.x2 - line.x1, dy = line.y2 - line.y1;
  const auto along = [&](const WordBox& w) { return (w.left + w.right) * dx + (w.top + w.bottom) * dy; };
  std::stable_sort(line.words.begin(), line.words.end(),
                   [&](const WordBox& a, const WordBox& b) { return along(a) < along(b); });
}

// Whether the two lines run the same way across the page. The layout
// analysis now and then takes a column of a table (a symbol or a figure
// on each row) for one line of text set sideways; the words of a row read
// again elsewhere must not join it, or the rows come out as one sideways
// line. A line without a direction runs with any.
bool runAlike(const TextLine& a, const TextLine& b) {
  const double ax = a.x2 - a.x1, ay = a.y2 - a.y1, bx = b.x2 - b.x1, by = b.y2 - b.y1;
  const double lengths = std::hypot(ax, ay) * std::hypot(bx, by);
  return lengths == 0 || (ax * bx + ay * by) >= kAlikeCosine * lengths;
}

}  // namespace

bool weaklyRead(const TextLine& line) {
  PageLayout one;
  one.lines.push_back(line);
  return readingConfidence(one) < kWeakLineConfidence;
}

size_t weaklyReadCharacters(const PageLayout& reading) {
  size_t count = 0;
  for (const TextLine& line : reading.lines) {
    if (!weaklyRead(line)) continue;
    for (const WordBox& word : line.words) count += characterCount(word.text);
  }
  return count;
}

std::vector<PageBox> weakLines(const PageLayout& reading) {
  std::vector<PageBox> boxes;
  for (const TextLine& line : reading.lines) {
    if (line.words.empty() || !weaklyRead(line)) continue;
    PageBox box{line.words.front().left, line.words.front().top, line.words.front().right,
                line.words.front().bottom};
    for (const WordBox& word : line.words) {
      box.left = std::min(box.left, word.left), box.top = std::min(box.top, word.top);
      box.right = std::max(box.right, word.right), box.bottom = std::max(box.bottom, word.bottom);
    }
    boxes.push_back(box);
  }
  return boxes;
}

std::vector<PageBox> joinedRegions(std::vector<PageBox> boxes, int margin, int width, int height) {
  for (PageBox& box : boxes) {
    box.left = std::max(0, box.left - margin), box.top = std::max(0, box.top - margin);
    box.right = std::min(width, box.right + margin), box.bottom = std::min(height, box.bottom + margin);
  }
  const auto overlap = [](const PageBox& a, const PageBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < boxes.size() && !joined; ++i) {
      for (size_t j = i + 1; j < boxes.size() && !joined; ++j) {
        if (!overlap(boxes[i], boxes[j])) continue;
        boxes[i] = {std::min(boxes[i].left, boxes[j].left), std::min(boxes[i].top, boxes[j].top),
                    std::max(boxes[i].right, boxes[j].right), std::max(boxes[i].bottom, boxes[j].bottom)};
        boxes.erase(boxes.begin() + static_cast<long>(j));
        joined = true;
      }
    }
  }
  boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                             [](const PageBox& b) { return b.right <= b.left || b.bottom <= b.top; }),
              boxes.end());
  return boxes;
}

PageLayout mergeReadings(const PageLayout& first, const PageLayout& second) {
  const std::vector<WordAt> a = wordsOf(first), b = wordsOf(second);
  Regions regions(a.size() + b.size());
  std::vector<bool> alone(b.size(), true);  // the second reading's words that share no region with the first's
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) {
      if (!sameRegion(at(first, a[i]), at(second, b[j]))) continue;
      regions.join(i, a.size() + j);
      alone[j] = false;
    }
  }
  // Such words are weighed with the others of their line: in a row the first
  // reading dropped, a single letter read with little confidence beside
  // words read well is print, where a line of such letters alone is noise.
  std::map<size_t, size_t> firstAlone;  // line of the second reading -> its first word alone
  for (size_t j = 0; j < b.size(); ++j) {
    if (!alone[j]) continue;
    const auto known = firstAlone.emplace(b[j].line, j).first;
    regions.join(a.size() + j, a.size() + known->second);
  }
  std::map<size_t, double> firstCredit, secondCredit;
  for (size_t i = 0; i < a.size(); ++i) firstCredit[regions.find(i)] += credit(at(first, a[i]));
  for (size_t j = 0; j < b.size(); ++j) secondCredit[regions.find(a.size() + j)] += credit(at(second, b[j]));
  const auto secondWins = [&](size_t region) {
    return secondCredit[region] > kSecondShare * firstCredit[region] + kSecondExtra;
  };

  PageLayout merged = first;
  for (TextLine& line : merged.lines) line.words.clear();
  for (size_t i = 0; i < a.size(); ++i) {
    if (!secondWins(regions.find(i))) merged.lines[a[i].line].words.push_back(at(first, a[i]));
  }
  // A word of the second reading joins the line of the first reading's word
  // in its region that it shares most with, where the two lines run alike.
  // A word in a region of its reading alone joins the line that the rest of
  // its line went to, or brings its line along.
  const auto alike = [&](size_t i, size_t j) {
    return runAlike(first.lines[a[i].line], second.lines[b[j].line]);
  };
  std::map<size_t, size_t> lineFor;  // line of the second reading -> line of the merged
  for (size_t j = 0; j < b.size(); ++j) {
    for (size_t i = 0; i < a.size() && lineFor.count(b[j].line) == 0; ++i) {
      if (regions.find(i) == regions.find(a.size() + j) && alike(i, j)) lineFor[b[j].line] = a[i].line;
    }
  }
  for (size_t j = 0; j < b.size(); ++j) {
    const size_t region = regions.find(a.size() + j);
    if (!secondWins(region)) continue;
    const WordBox& word = at(second, b[j]);
    int64_t most = -1;
    size_t target = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (regions.find(i) != region || !alike(i, j)) continue;
      const int64_t shared = sharedArea(word, at(first, a[i]));
      if (shared > most) most = shared, target = a[i].line;
    }
    if (most < 0) {
      const auto known = lineFor.find(b[j].line);
      if (known != lineFor.end()) {
        target = known->second;
      } else {
        target = merged.lines.size();
        lineFor[b[j].line] = target;
        merged.lines.push_back(second.lines[b[j].line]);
        merged.lines.back().words.clear();
      }
    }
    merged.lines[target].words.push_back(word);
  }
  merged.lines.erase(std::remove_if(merged.lines.begin(), merged.lines.end(),
                                    [](const TextLine& line) { return line.words.empty(); }),
                     merged.lines.end());
  for (TextLine& line : merged.lines) orderWords(line);
  return merged;
}

}  // namespace fre
