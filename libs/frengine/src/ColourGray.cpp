// The luminance of a colour page, but where it hides print that the
// brightest channel shows: the dark areas of the luminance (those the
// threshold makes ink) are looked at one by one, and each whose print the
// brightest channel shows far more clearly is brought to that channel's
// ground, and its ground to the paper's tone.
#include "ColourGray.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "PageImage.h"
#include "PageThreshold.h"
#include "ToneCounts.h"

namespace fre {
namespace {

// Print stands at least this share of the page's tones (from its ink to
// its paper) below its ground, as unread print does on paper, and the
// brightest channel shows it at least this many times as far below its
// ground as the luminance does. On a gray ground (a dark gray cell) both
// show it alike, and the area stays as it is.
constexpr double kPrintContrast = 1.0 / 3;
constexpr double kClearerThanLuminance = 1.5;
// The ink of an area: the tone that this share of its samples is darker
// than or equal to; its ground the middle of them.
constexpr double kInkRank = 0.02;
constexpr double kGroundRank = 0.5;
// Tones of the area this share of the print's contrast below its ground
// or nearer to it are ground, and become paper. The luminance of a
// saturated colour is low, and brought up to the ground of its brightest
// channel its noise grows as much (fourfold on pure blue). Measured on
// tables with rows on pure blue, pure red, dark green and purple, 12 draws
// of their colour scans: with 0.2 or 0.25 specks read as strokes or
// figures misread on 3 to 5 draws, with 0.3 on none (on 1 of 24), with a
// third on 1.
constexpr double kGroundShare = 0.3;
// An area taken from the colour reaches this many blocks past
// its dark blocks: a block is dark only with the blocks around it, so the
// dark blocks stop short of a bar's edge by a block, and the grid of blocks
// cuts the edge.
constexpr int kReachBlocks = 3;

struct PixaDeleter {
  void operator()(Pixa* pixa) const { pixaDestroy(&pixa); }
};

// The blocks of one dark area: a mask (1 bit, a pixel for each block of
// the page) whose top left pixel is the page's block (left, top).
struct AreaBlocks {
  PixPtr mask;
  int left = 0;
  int top = 0;
};

// Calls visit(x, y) for every pixel of the page (width x height) that lies
// in a set block of the area, blocks of block pixels a side.
template <class Visit>
void forEachPixel(const AreaBlocks& area, int block, int width, int height, Visit visit) {
  const int across = pixGetWidth(area.mask.get()), down = pixGetHeight(area.mask.get());
  const int wpl = pixGetWpl(area.mask.get());
  const l_uint32* bits = pixGetData(area.mask.get());
  for (int by = 0; by < down; ++by) {
    const l_uint32* line = bits + static_cast<ptrdiff_t>(by) * wpl;
    const int top = (area.top + by) * block;
    for (int bx = 0; bx < across; ++bx) {
      if (GET_DATA_BIT(line, bx) == 0) continue;
      const int left = (area.left + bx) * block;
      for (int y = std::max(0, top); y < std::min(height, top + block); ++y) {
        for (int x = std::max(0, left); x < std::min(width, left + block); ++x) visit(x, y);
      }
    }
  }
}

int toneAt(Pix* gray, int x, int y) {
  return static_cast<int>(GET_DATA_BYTE(pixGetData(gray) + static_cast<ptrdiff_t>(y) * pixGetWpl(gray), x));
}

// How far the ink of an area lies below its ground.
int contrastOf(const ToneCounts& tones) { return tones.rank(kGroundRank) - tones.rank(kInkRank); }

// An area taken from the colour: where (its blocks grown by kReachBlocks),
// the tone each tone of the luminance becomes there, and how far the
// brightest channel of the area's ground lies above its luminance.
//
// The luminance is scaled so that the area's ground comes to its brightest
// channel's tone: where black print and the ground mix, that is the tone
// of their brightest channel, at the sharpness of the luminance. (The
// brightest channel itself is softer: a scan's colour is coarser than its
// brightness, JPEG keeps it at half the resolution, and thin strokes of
// black print take up their ground's colour in it.) Its tones from the
// page's ink to the ground are then stretched onto those from the page's
// ink to its paper. A sample takes that tone as far as it has the ground's
// colour; one of no colour (the paper beside the area, black print of the
// rows beside it) keeps its luminance.
struct Replacement {
  AreaBlocks area;
  std::array<uint8_t, 256> tone{};
  int groundColour = 1;
};

// The luminance's tones in the area: scaled by the ratio of the ground's
// brightest channel to its luminance, and stretched from the page's ink to
// that ground (less kGroundShare of the print's contrast) onto the page's
// ink to its paper.
std::array<uint8_t, 256> areaTones(const ToneCounts& lum, const ToneCounts& bright, const PageTones& tones) {
  const int lumGround = std::max(1, lum.rank(kGroundRank));
  const int ground = bright.rank(kGroundRank) - static_cast<int>(kGroundShare * contrastOf(bright));
  const int from = std::max(1, ground - tones.ink), to = tones.paper - tones.ink;
  std::array<uint8_t, 256> table{};
  for (int t = 0; t < 256; ++t) {
    const int scaled = std::min(255, t * bright.rank(kGroundRank) / lumGround);
    table[static_cast<size_t>(t)] =
        static_cast<uint8_t>(std::clamp(tones.ink + (scaled - tones.ink) * to / from, 0, 255));
  }
  return table;
}

// The area's blocks grown by kReachBlocks on every side.
AreaBlocks grown(const AreaBlocks& area) {
  const int w = pixGetWidth(area.mask.get()), h = pixGetHeight(area.mask.get());
  AreaBlocks out;
  out.left = area.left - kReachBlocks;
  out.top = area.top - kReachBlocks;
  const PixPtr padded(pixCreate(w + 2 * kReachBlocks, h + 2 * kReachBlocks, 1));
  if (!padded) return out;
  pixRasterop(padded.get(), kReachBlocks, kReachBlocks, w, h, PIX_SRC, area.mask.get(), 0, 0);
  out.mask.reset(pixDilateBrick(nullptr, padded.get(), 2 * kReachBlocks + 1, 2 * kReachBlocks + 1));
  return out;
}

// How the dark area is taken from the colour; false when its brightest
// channel shows no print far more clearly than its luminance.
bool replacementFor(Pix* luminance, Pix* brightest, const PageTones& tones, int block, const AreaBlocks& area,
                    Replacement* replacement) {
  const int width = pixGetWidth(luminance), height = pixGetHeight(luminance);
  ToneCounts lum, bright;
  forEachPixel(area, block, width, height, [&](int x, int y) {
    lum.add(toneAt(luminance, x, y));
    bright.add(toneAt(brightest, x, y));
  });
  if (lum.empty()) return false;
  const int range = std::max(1, tones.paper - tones.ink);
  const int shown = contrastOf(bright);
  if (shown < kPrintContrast * range || shown < kClearerThanLuminance * std::max(1, contrastOf(lum))) return false;
  replacement->area = grown(area);
  if (!replacement->area.mask) return false;
  replacement->tone = areaTones(lum, bright, tones);
  replacement->groundColour = std::max(1, bright.rank(kGroundRank) - lum.rank(kGroundRank));
  return true;
}

// The tone of a sample of luminance lum and brightest channel bright in
// the area: the area's tone as far as the sample has half the ground's
// colour or more, else between that and its luminance.
int toneIn(const Replacement& r, int lum, int bright) {
  const int colour = std::clamp(2 * (bright - lum), 0, r.groundColour);
  return lum + (r.tone[static_cast<size_t>(lum)] - lum) * colour / r.groundColour;
}

// The dark areas of the luminance, each as its blocks.
std::vector<AreaBlocks> darkAreas(Pix* luminance, const PageTones& tones, int block) {
  std::vector<AreaBlocks> areas;
  const PixPtr dark = darkAreaBlocks(luminance, darkAreaCut(tones), block);
  l_int32 empty = 1;
  if (!dark || pixZero(dark.get(), &empty) != 0 || empty != 0) return areas;
  Pixa* parts = nullptr;
  const std::unique_ptr<Boxa, BoxaDeleter> boxes(pixConnComp(dark.get(), &parts, 8));
  const std::unique_ptr<Pixa, PixaDeleter> owned(parts);
  if (!boxes || !owned) return areas;
  for (int i = 0; i < boxaGetCount(boxes.get()); ++i) {
    AreaBlocks area;
    l_int32 w = 0, h = 0;
    boxaGetBoxGeometry(boxes.get(), i, &area.left, &area.top, &w, &h);
    area.mask.reset(pixaGetPix(owned.get(), i, L_CLONE));
    if (area.mask) areas.push_back(std::move(area));
  }
  return areas;
}

}  // namespace

PixPtr recognitionGray(Pix* colour, int resolution) {
  PixPtr luminance(pixConvertRGBToLuminance(colour));
  if (!luminance) return nullptr;
  const PageTones tones = pageTones(luminance.get());
  const int block = darkAreaBlock(resolution);
  const std::vector<AreaBlocks> areas = darkAreas(luminance.get(), tones, block);
  if (areas.empty()) return luminance;
  const PixPtr brightest(pixConvertRGBToGrayMinMax(colour, L_CHOOSE_MAX));
  if (!brightest) return nullptr;
  // Every area is judged on the luminance as it came, before any is
  // taken from the brightest channel.
  std::vector<Replacement> replacements;
  for (const AreaBlocks& area : areas) {
    Replacement replacement;
    if (replacementFor(luminance.get(), brightest.get(), tones, block, area, &replacement)) {
      replacements.push_back(std::move(replacement));
    }
  }
  const int width = pixGetWidth(luminance.get()), height = pixGetHeight(luminance.get());
  const int wpl = pixGetWpl(luminance.get());
  l_uint32* data = pixGetData(luminance.get());
  for (const Replacement& r : replacements) {
    forEachPixel(r.area, block, width, height, [&](int x, int y) {
      l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
      SET_DATA_BYTE(line, x, toneIn(r, static_cast<int>(GET_DATA_BYTE(line, x)), toneAt(brightest.get(), x, y)));
    });
  }
  return luminance;
}

}  // namespace fre
