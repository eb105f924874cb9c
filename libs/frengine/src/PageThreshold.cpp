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
// A page whose lightest half-percent lies more than this share of the
// tones from its ink above its median has a ground darker than its light
// print (white type on a coloured cover): its paper is that lightest tone,
// not the ground, which stretched to white took the print with it. On
// plain paper the lightest samples are the paper's noise, a few levels
// above its median.
constexpr float kLightRank = 0.995f;
constexpr float kLightAboveGround = 0.25f;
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
// Light print stands at least this far (of the stretched tones) above a
// ground that lies as far below the paper, with nothing as far below the
// ground nearby. The threshold of each neighbourhood, which follows the
// neighbourhood's mean, cuts such a ground of a middle tone (a coloured
// band, a cover) through its noise: the ground comes out as paper, each
// letter ringed with ink. There the cut lies halfway between the ground
// and the print instead.
constexpr int kLightPrintContrast = 51;
// The ground of light print is judged over blocks of kDarkBlockAt300Dpi
// about 3.4 mm across: the strokes of a cover's title are 2 to 3 mm wide.
constexpr int kLightGroundBlocks = 5;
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

// The darkest, lightest and mean tone of each block of the page (8 bits),
// blocks of block pixels a side; a block at the page's right or bottom edge
// holds what is left there.
struct BlockTones {
  int across = 0, down = 0;
  std::vector<uint8_t> darkest, lightest, mean;
  size_t at(int bx, int by) const { return static_cast<size_t>(by) * static_cast<size_t>(across) + bx; }
};

BlockTones blockTones(Pix* gray, int block) {
  const int width = pixGetWidth(gray), height = pixGetHeight(gray), wpl = pixGetWpl(gray);
  BlockTones tones;
  tones.across = (width + block - 1) / block;
  tones.down = (height + block - 1) / block;
  const size_t blocks = static_cast<size_t>(tones.across) * static_cast<size_t>(tones.down);
  tones.darkest.assign(blocks, 255);
  tones.lightest.assign(blocks, 0);
  tones.mean.assign(blocks, 0);
  const l_uint32* data = pixGetData(gray);
  for (int by = 0; by < tones.down; ++by) {
    const int bottom = std::min(height, (by + 1) * block);
    for (int bx = 0; bx < tones.across; ++bx) {
      const int right = std::min(width, (bx + 1) * block);
      int darkest = 255, lightest = 0, sum = 0;
      for (int y = by * block; y < bottom; ++y) {
        const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        for (int x = bx * block; x < right; ++x) {
          const int tone = static_cast<int>(GET_DATA_BYTE(line, x));
          darkest = std::min(darkest, tone);
          lightest = std::max(lightest, tone);
          sum += tone;
        }
      }
      const size_t at = tones.at(bx, by);
      tones.darkest[at] = static_cast<uint8_t>(darkest);
      tones.lightest[at] = static_cast<uint8_t>(lightest);
      tones.mean[at] = static_cast<uint8_t>(sum / ((bottom - by * block) * (right - bx * block)));
    }
  }
  return tones;
}

// Around each block (kLightGroundBlocks a side): the darkest and lightest
// tones, and the ground, the mean of the block a quarter into them in order
// of their means (blocks that light print crosses are lighter than the
// ground, and more than half of them may be).
struct Surroundings {
  int darkest = 255, lightest = 0, ground = 255;
  int lighter = 255;  // the mean of the block three quarters into them
};

Surroundings surroundings(const BlockTones& tones, int bx, int by) {
  constexpr int kReach = kLightGroundBlocks / 2;
  Surroundings around;
  std::array<uint8_t, kLightGroundBlocks * kLightGroundBlocks> means{};
  size_t count = 0;
  for (int y = std::max(0, by - kReach); y <= std::min(tones.down - 1, by + kReach); ++y) {
    for (int x = std::max(0, bx - kReach); x <= std::min(tones.across - 1, bx + kReach); ++x) {
      const size_t at = tones.at(x, y);
      around.darkest = std::min<int>(around.darkest, tones.darkest[at]);
      around.lightest = std::max<int>(around.lightest, tones.lightest[at]);
      means[count++] = tones.mean[at];
    }
  }
  const auto end = means.begin() + static_cast<long>(count);
  std::nth_element(means.begin(), means.begin() + static_cast<long>(count / 4), end);
  around.ground = means[count / 4];
  std::nth_element(means.begin(), means.begin() + static_cast<long>(count * 3 / 4), end);
  around.lighter = means[count * 3 / 4];
  return around;
}

// Light print on a ground darker than the paper: the ground stands
// kLightPrintContrast below the paper and the print as far above it, no
// print darker than the ground lies nearby, and the light is marks on the
// ground, not an area beside it: three quarters of the blocks are nearer
// the ground than the print (beside a gray row of a table, the white rows
// above and below fill whole blocks).
bool lightPrintOnGround(const Surroundings& around) {
  const int cut = (around.ground + around.lightest) / 2;
  return around.ground <= 255 - kLightPrintContrast && around.lightest - around.ground >= kLightPrintContrast &&
         around.ground - around.darkest < kLightPrintContrast && around.lighter < cut;
}

// An even ground as far below the paper, with no print on it nearby.
bool bareGround(const Surroundings& around) {
  return around.ground <= 255 - kLightPrintContrast && around.lightest - around.darkest < kLightPrintContrast;
}

// The blocks of bare ground that reach light print over bare ground or
// ground with light print (8 neighbours): the rest of a band or cover that
// holds white type.
std::vector<bool> groundOfLightPrint(const BlockTones& tones, const std::vector<bool>& light,
                                     const std::vector<bool>& bare) {
  std::vector<bool> reached(light.size(), false);
  std::vector<size_t> next;
  for (size_t i = 0; i < light.size(); ++i) {
    if (light[i]) next.push_back(i);
  }
  while (!next.empty()) {
    const size_t at = next.back();
    next.pop_back();
    const int bx = static_cast<int>(at % static_cast<size_t>(tones.across));
    const int by = static_cast<int>(at / static_cast<size_t>(tones.across));
    for (int y = std::max(0, by - 1); y <= std::min(tones.down - 1, by + 1); ++y) {
      for (int x = std::max(0, bx - 1); x <= std::min(tones.across - 1, bx + 1); ++x) {
        const size_t near = tones.at(x, y);
        if (!bare[near] || reached[near]) continue;
        reached[near] = true;
        next.push_back(near);
      }
    }
  }
  return reached;
}

// Where the stretched page holds light print on a darker ground, binary
// takes the cut halfway between the two, and the bare ground that reaches
// such print is ink: the ground comes out as ink and the print as paper
// (as white print on a dark bar does).
void cutLightPrintFromGround(Pix* stretched, int resolution, Pix* binary) {
  const int block = darkAreaBlock(resolution);
  const BlockTones tones = blockTones(stretched, block);
  const size_t blocks = tones.mean.size();
  std::vector<bool> light(blocks), bare(blocks);
  std::vector<uint8_t> cuts(blocks);
  bool any = false;
  for (int by = 0; by < tones.down; ++by) {
    for (int bx = 0; bx < tones.across; ++bx) {
      const size_t at = tones.at(bx, by);
      // A block with nothing in it as dark as a ground (paper, the inside
      // of light print) keeps the threshold of its neighbourhood.
      if (tones.darkest[at] > 255 - kLightPrintContrast) continue;
      const Surroundings around = surroundings(tones, bx, by);
      light[at] = lightPrintOnGround(around);
      bare[at] = !light[at] && bareGround(around);
      cuts[at] = static_cast<uint8_t>((around.ground + around.lightest) / 2);
      any = any || light[at];
    }
  }
  if (!any) return;
  const std::vector<bool> ground = groundOfLightPrint(tones, light, bare);
  const int width = pixGetWidth(stretched), height = pixGetHeight(stretched);
  const int wpl = pixGetWpl(stretched), binaryWpl = pixGetWpl(binary);
  const l_uint32* data = pixGetData(stretched);
  l_uint32* bits = pixGetData(binary);
  for (int by = 0; by < tones.down; ++by) {
    for (int bx = 0; bx < tones.across; ++bx) {
      const size_t at = tones.at(bx, by);
      if (!ground[at] && !light[at]) continue;
      for (int y = by * block; y < std::min(height, (by + 1) * block); ++y) {
        const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        l_uint32* out = bits + static_cast<ptrdiff_t>(y) * binaryWpl;
        for (int x = bx * block; x < std::min(width, (bx + 1) * block); ++x) {
          if (ground[at] || static_cast<int>(GET_DATA_BYTE(line, x)) < cuts[at]) {
            SET_DATA_BIT(out, x);
          } else {
            CLEAR_DATA_BIT(out, x);
          }
        }
      }
    }
  }
}

// Sets the dark areas of the stretched page in binary as ink. The threshold
// follows each neighbourhood's contrast, so where a neighbourhood has none,
// inside a dark heading bar or band, the noise decides: the bar comes out as
// paper strewn with specks, which the layout analysis takes for a picture
// (with the white print on it) or reads as rows of junk.
void inkDarkAreas(Pix* stretched, int resolution, Pix* binary) {
  const int block = darkAreaBlock(resolution);
  const PixPtr dark = darkAreaBlocks(stretched, kDarkAreaTone, block);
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
  l_float32 light = 0;
  if (counts && numaHistogramGetValFromRank(counts.get(), kInkRank, &ink) == 0 &&
      numaHistogramGetValFromRank(counts.get(), kPaperRank, &paper) == 0 &&
      numaHistogramGetValFromRank(counts.get(), kLightRank, &light) == 0) {
    tones.ink = static_cast<int>(ink);
    tones.paper = static_cast<int>(paper);
    if (light - paper > kLightAboveGround * (light - ink)) tones.paper = static_cast<int>(light);
  }
  return tones;
}

int darkAreaBlock(int resolution) { return std::max(2, resolution * kDarkBlockAt300Dpi / 300); }

int darkAreaCut(const PageTones& tones) {
  if (tones.paper - tones.ink < kMinToneRange) return kDarkAreaTone;
  return tones.ink + (tones.paper - tones.ink) * kDarkAreaTone / 255;
}

PixPtr darkAreaBlocks(Pix* gray, int cut, int block) {
  const PixPtr lightest(pixScaleGrayMinMax(gray, block, block, L_CHOOSE_MAX));
  if (!lightest) return nullptr;
  const PixPtr around(pixDilateGray(lightest.get(), kDarkAreaBlocks, kDarkAreaBlocks));
  if (!around) return nullptr;
  return PixPtr(pixThresholdToBinary(around.get(), cut));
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
  cutLightPrintFromGround(stretched.get(), resolution, binary);
  inkDarkAreas(stretched.get(), resolution, binary);
  pixCopyResolution(binary, gray);
  return PixPtr(binary);
}

}  // namespace fre
