// Conversions of whole pages worked out straight from their rules, pixel by
// pixel, for tests to compare the driver's streaming conversions with.
#pragma once

#include "PixelRoutines.h"
#include "ScannerObject.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qmtest {

// The resize of a whole page at once, written straight from the rule: each
// destination pixel from the four source pixels around its position (the
// pixel right of a line's last is that pixel itself).
inline std::vector<uint8_t> ReferenceResize(const SCALEVAR& v, const std::vector<uint8_t>& page, uint32_t srcLines)
{
    const uint32_t ch = v.dwChannels, L = v.dwSrcBytesPerLine;
    const uint32_t lines = std::min<uint32_t>(v.dwDesLine, uint64_t(srcLines) * 1024 / v.lYRate);
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < lines; ++y) {
        const uint32_t iy = y * v.lYRate >> 10;
        int fy = int(y * v.lYRate - iy * 1024);
        const bool lastRow = iy + 1 >= srcLines;
        for (uint32_t x = 0; x < v.dwDesPix; ++x) {
            const uint32_t ix = std::min(x * v.lXRate >> 10, v.dwSrcPix - 1);
            int fx = int(x * v.lXRate - ix * 1024);
            if (fx == 0 && fy == 0)
                fx = fy = 512;
            if (lastRow)
                fy = 0;
            const uint64_t p00 = uint64_t(iy) * L + ix * ch;
            const bool lastPixel = ix + 1 >= v.dwSrcPix;
            const uint64_t p01 = lastPixel ? p00 : p00 + ch;
            const uint64_t p10 = lastRow ? p00 : p00 + L;
            const uint64_t p11 = lastPixel ? p10 : p10 + ch;
            for (uint32_t c = 0; c < ch; ++c) {
                const int top = (page[p00 + c] * (1024 - fx) + page[p01 + c] * fx) >> 10;
                const int bottom = (page[p10 + c] * (1024 - fx) + page[p11 + c] * fx) >> 10;
                out.push_back(static_cast<uint8_t>(((1024 - fy) * top + fy * bottom) >> 10));
            }
        }
    }
    return out;
}


// Planar colour lines of w pixels to interleaved.
inline std::vector<uint8_t> ReferencePack(const std::vector<uint8_t>& planar, uint32_t w)
{
    std::vector<uint8_t> out(planar.size());
    const uint32_t line = 3 * w;
    for (size_t y = 0; y + line <= planar.size(); y += line)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                out[y + 3 * x + c] = planar[y + c * w + x];
    return out;
}

// One byte per pixel to one bit, 1 where `black(pixel index in line, line)`.
template <typename Black>
std::vector<uint8_t> ReferenceBinary(uint32_t w, uint32_t lines, Black black)
{
    std::vector<uint8_t> out(size_t(lines) * ((w + 7) / 8), 0);
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (black(x, y))
                out[size_t(y) * ((w + 7) / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return out;
}

}  // namespace qmtest
