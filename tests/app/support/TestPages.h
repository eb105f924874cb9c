// Page buffers for the writer tests, in the application's pixel formats:
// bilevel rows of ceil(width / 8) bytes (most significant bit first, 1 =
// white), gray rows of width bytes, colour rows of R, G, B bytes.
#pragma once

#include "imagefilelayout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

using Rgb = std::array<uint8_t, 3>;

struct TestPage {
    imagefile::PixelKind kind = imagefile::PixelKind::Gray;
    int32_t width = 0;
    int32_t lines = 0;
    int32_t bytesPerLine = 0;
    int32_t dpi = 300;
    std::vector<uint8_t> bytes;

    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    int64_t stripBytes() const { return static_cast<int64_t>(lines) * bytesPerLine; }
    // The colour a reader should see at (x, y).
    Rgb pixel(int x, int y) const;
};

using Pattern = std::function<Rgb(int x, int y)>;

// A page of the given kind drawn from `pattern` (gray takes the red value,
// bilevel turns white above 127).
TestPage makePage(imagefile::PixelKind kind, int32_t width, int32_t lines, int32_t dpi,
                  const Pattern& pattern);

// Every pixel different from its neighbours: catches shifted rows, swapped
// channels and wrong bit order.
Rgb busyPattern(int x, int y);
// Pseudo-random values: nothing for a compressor to gain.
Rgb noisePattern(int x, int y);
// Flat 16 x 16 blocks: survives lossy compression inside a PDF or JPEG.
Rgb blockPattern(int x, int y);
