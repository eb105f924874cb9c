// The tones of a gray page: how far its plain paper's tones spread.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <functional>

#include "PageImage.h"
#include "PageThreshold.h"

namespace fretest {
namespace page_threshold_test {
namespace {

// A gray page of 32 x 32 tiles (the tiles whose noise is counted), each of
// which gets the tones that toneOf gives its samples (every other pixel of
// every other row, 256 of them) by their index in the tile; the pixels
// between them are paper (245).
fre::PixPtr tiledPage(int tilesAcross, int tilesDown, const std::function<int(int tile, int sample)>& toneOf) {
  fre::PixPtr page(pixCreate(tilesAcross * 32, tilesDown * 32, 8));
  pixSetAllArbitrary(page.get(), 245);
  for (int ty = 0; ty < tilesDown; ++ty) {
    for (int tx = 0; tx < tilesAcross; ++tx) {
      const int tile = ty * tilesAcross + tx;
      for (int sample = 0; sample < 256; ++sample) {
        const int x = tx * 32 + (sample % 16) * 2, y = ty * 32 + (sample / 16) * 2;
        pixSetPixel(page.get(), x, y, static_cast<l_uint32>(toneOf(tile, sample)));
      }
    }
  }
  return page;
}

// The middle half of a tile's tones spreads from the tone a quarter into
// them (in order of tone) to the one three quarters in, and the page's paper
// spreads as the tile a quarter into the tiles in order of spread.
TEST(PageTones, ThePapersSpreadIsThatOfTheTileAQuarterIntoThePlainestTiles) {
  // Sixteen tones from 100 up, sixteen samples each: a quarter in is 104,
  // three quarters in 112.
  const auto narrow = [](int sample) { return 100 + sample % 16; };
  // Every tone from 0 to 255 once: 64 and 192.
  const auto wide = [](int sample) { return sample; };
  const struct {
    const char* name;
    std::function<int(int, int)> toneOf;
    int spread;
  } cases[] = {
      {"flat paper", [](int, int) { return 245; }, 0},
      {"every tile narrow", [&](int, int sample) { return narrow(sample); }, 8},
      {"a third of the tiles wide", [&](int tile, int sample) { return tile % 3 == 0 ? wide(sample) : narrow(sample); },
       8},
      {"four of five tiles wide", [&](int tile, int sample) { return tile % 5 == 0 ? narrow(sample) : wide(sample); },
       128},
      {"tones in reverse order", [&](int, int sample) { return 255 - sample; }, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fre::PixPtr page = tiledPage(10, 6, c.toneOf);
    EXPECT_EQ(c.spread, fre::pageTones(page.get()).paperSpread);
  }
}

}  // namespace
}  // namespace page_threshold_test
}  // namespace fretest
