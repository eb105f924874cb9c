#include "PageThreshold.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace fre {
namespace {

// Half the threshold's window at 300 dpi (the window is about 4 mm wide),
// and how strongly the threshold follows the neighbourhood's contrast. A
// strength of 0.34, common for text, drops pale print.
constexpr int kWindowHalfAt300Dpi = 25;
constexpr float kThresholdStrength = 0.15f;
// The share of the pixels taken as the darkest ink, and the least range of
// tones worth stretching.
constexpr float kInkRank = 0.005f;
constexpr float kPaperRank = 0.5f;
constexpr int kMinToneRange = 8;
// Tiles of the threshold: about this many pixels a side. The result is the
// same whatever the tiles; on an A4 page at 300 dpi one tile took 0.34 s,
// tiles of 1000 pixels 0.13 s and of 700 pixels 0.11 s.
constexpr int kThresholdTile = 700;
// An area about 2 mm across (3 blocks of 8 pixels at 300 dpi) whose
// lightest tone lies below the middle of the stretched tones (0 ink, 255
// paper) is part of a dark area.
constexpr int kDarkAreaTone = 128;
constexpr int kDarkBlockAt300Dpi = 8;
constexpr int kDarkAreaBlocks = 3;
// The tone of the paper that the line recogniser reads as white: the one
// that this share of the paper's samples is darker than. Measured on three
// pages of manuals in colour: with the paper's median as white they read 3
// points of recall fewer.
constexpr float kWhitePaperRank = 0.05f;
// The noise of the scan on the paper is counted in tiles of about 3 mm at
// 300 dpi; a quarter of a page's tiles are plain paper at least.
constexpr int kSpreadTile = 32;
constexpr double kPlainTileRank = 0.25;

struct NumaDeleter {
  void operator()(Numa* numa) const { numaDestroy(&numa); }
};

// Pale print becomes as dark as any: the tones from the darkest ink to the
// paper are stretched to black and white.
PixPtr stretchTones(Pix* gray, const PageTones& tones) {
  if (tones.paper - tones.ink < kMinToneRange) return PixPtr(pixClone(gray));
  return PixPtr(pixGammaTRC(nullptr, gray, 1.0f, tones.ink, tones.paper));
}

// Sets the dark areas of the stretched page in binary as ink. The threshold
// follows each neighbourhood's contrast, so where a neighbourhood has none,
// inside a dark heading bar or band, the noise decides: the bar comes out as
// paper strewn with specks, which the layout analysis takes for a picture
// (with the white print on it) or reads as rows of junk.
void inkDarkAreas(Pix* stretched, int resolution, Pix* binary) {
  const int block = std::max(2, resolution * kDarkBlockAt300Dpi / 300);
  const PixPtr lightest(pixScaleGrayMinMax(stretched, block, block, L_CHOOSE_MAX));
  if (!lightest) return;
  const PixPtr around(pixDilateGray(lightest.get(), kDarkAreaBlocks, kDarkAreaBlocks));
  if (!around) return;
  const PixPtr dark(pixThresholdToBinary(around.get(), kDarkAreaTone));
  if (!dark) return;
  const PixPtr full(pixExpandBinaryReplicate(dark.get(), block, block));
  if (!full) return;
  pixRasterop(binary, 0, 0, pixGetWidth(full.get()), pixGetHeight(full.get()), PIX_SRC | PIX_DST, full.get(), 0, 0);
}

// How far the middle half of the tones of plain paper spread: the spread
// of the tiles (of kSpreadTile pixels a side, every other pixel looked at)
// at the rank kPlainTileRank among all tiles, most of which on a page are
// margins and gaps between lines and columns. A tile's tones are counted
// rather than sorted: an A4 page at 300 dpi has 8 000 tiles, and sorting
// each made recognition half a per cent costlier (instructions counted on
// 12 colour pages of manuals).
int plainSpread(Pix* gray) {
  const int width = pixGetWidth(gray), height = pixGetHeight(gray), wpl = pixGetWpl(gray);
  const l_uint32* data = pixGetData(gray);
  constexpr int kSamples = (kSpreadTile / 2) * (kSpreadTile / 2);
  std::vector<int> spreads;
  std::array<int, 256> counts{};
  for (int top = 0; top + kSpreadTile <= height; top += kSpreadTile) {
    for (int left = 0; left + kSpreadTile <= width; left += kSpreadTile) {
      counts.fill(0);
      int lowest = 255, highest = 0;
      for (int y = top; y < top + kSpreadTile; y += 2) {
        const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        for (int x = left; x < left + kSpreadTile; x += 2) {
          const int tone = static_cast<int>(GET_DATA_BYTE(line, x));
          ++counts[static_cast<size_t>(tone)];
          lowest = std::min(lowest, tone);
          highest = std::max(highest, tone);
        }
      }
      // The tones a quarter and three quarters into the tile's samples in
      // order of tone.
      const auto at = [&counts](int tone) { return counts[static_cast<size_t>(tone)]; };
      int seen = 0, tone = lowest;
      for (; seen + at(tone) <= kSamples / 4; ++tone) seen += at(tone);
      const int low = tone;
      for (; tone < highest && seen + at(tone) <= kSamples * 3 / 4; ++tone) seen += at(tone);
      spreads.push_back(tone - low);
    }
  }
  if (spreads.empty()) return 0;
  const auto plain = spreads.begin() + static_cast<long>(static_cast<double>(spreads.size()) * kPlainTileRank);
  std::nth_element(spreads.begin(), plain, spreads.end());
  return *plain;
}

}  // namespace

PageTones pageTones(Pix* gray) {
  PageTones tones;
  if (gray == nullptr || pixGetDepth(gray) != 8) return tones;
  tones.paperSpread = plainSpread(gray);
  const std::unique_ptr<Numa, NumaDeleter> counts(pixGetGrayHistogram(gray, 2));
  l_float32 ink = 0, paper = 0;
  if (counts && numaHistogramGetValFromRank(counts.get(), kInkRank, &ink) == 0 &&
      numaHistogramGetValFromRank(counts.get(), kPaperRank, &paper) == 0) {
    tones.ink = static_cast<int>(ink);
    tones.paper = static_cast<int>(paper);
  }
  return tones;
}

bool goTogether(Pix* gray, Pix* binary) {
  return gray != nullptr && binary != nullptr && pixGetDepth(gray) == 8 && pixGetDepth(binary) == 1 &&
         pixGetWidth(gray) == pixGetWidth(binary) && pixGetHeight(gray) == pixGetHeight(binary);
}

namespace {

// The tone of the gray page that this share of its paper's samples (where
// the binarised page has no ink) is darker than; false when it cannot be
// counted.
bool paperTone(Pix* gray, Pix* binary, float share, int* tone) {
  const PixPtr paper(pixInvert(nullptr, binary));
  l_float32 value = 0;
  if (!paper || pixGetRankValueMasked(gray, paper.get(), 0, 0, 4, share, &value, nullptr) != 0) return false;
  *tone = static_cast<int>(value);
  return true;
}

}  // namespace

PixPtr whitenedPaper(Pix* gray, Pix* binary, const PageTones& tones) {
  int white = 0;
  if (!goTogether(gray, binary) || !paperTone(gray, binary, kWhitePaperRank, &white) ||
      white - tones.ink < kMinToneRange) {
    return PixPtr(pixClone(gray));
  }
  Pix* whitened = pixGammaTRC(nullptr, gray, 1.0f, tones.ink, white);
  return PixPtr(whitened != nullptr ? whitened : pixClone(gray));
}

PixPtr thresholdLocally(Pix* gray, const PageTones& tones, int resolution) {
  if (pixGetDepth(gray) != 8) return PixPtr(pixClone(gray));
  const PixPtr stretched = stretchTones(gray, tones);
  if (!stretched) return PixPtr(pixClone(gray));
  const int windowHalf = std::max(7, resolution * kWindowHalfAt300Dpi / 300);
  const int width = pixGetWidth(gray), height = pixGetHeight(gray);
  if (width < 2 * windowHalf + 3 || height < 2 * windowHalf + 3) return PixPtr(pixClone(gray));
  const int tilesAcross = std::max(1, width / kThresholdTile);
  const int tilesDown = std::max(1, height / kThresholdTile);
  Pix* binary = nullptr;
  if (pixSauvolaBinarizeTiled(stretched.get(), windowHalf, kThresholdStrength, tilesAcross, tilesDown, nullptr,
                              &binary) != 0 ||
      binary == nullptr) {
    return PixPtr(pixClone(gray));
  }
  inkDarkAreas(stretched.get(), resolution, binary);
  pixCopyResolution(binary, gray);
  return PixPtr(binary);
}

}  // namespace fre
