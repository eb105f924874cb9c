// Counts of the gray tones (8 bits) in a part of a page, and the tones at
// ranks of them.
#ifndef FRENGINE_TONECOUNTS_H
#define FRENGINE_TONECOUNTS_H

#include <algorithm>
#include <array>
#include <cstddef>

namespace fre {

class ToneCounts {
 public:
  void add(int tone) {
    ++counts_[static_cast<size_t>(tone)];
    ++total_;
  }
  bool empty() const { return total_ == 0; }
  // The middle of the run of width tones that holds the most samples, and
  // the share of the samples it holds.
  int commonest(int width, double* share) const {
    width = std::max(1, std::min(width, static_cast<int>(counts_.size())));
    size_t held = 0, most = 0, start = 0;
    for (size_t tone = 0; tone < counts_.size(); ++tone) {
      held += counts_[tone];
      if (tone >= static_cast<size_t>(width)) held -= counts_[tone - static_cast<size_t>(width)];
      if (tone + 1 >= static_cast<size_t>(width) && held > most) {
        most = held;
        start = tone + 1 - static_cast<size_t>(width);
      }
    }
    *share = total_ == 0 ? 0 : static_cast<double>(most) / static_cast<double>(total_);
    return static_cast<int>(start) + width / 2;
  }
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

}  // namespace fre

#endif  // FRENGINE_TONECOUNTS_H
