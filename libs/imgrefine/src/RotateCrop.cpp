#include "RotateCrop.h"

#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imgrefine {

namespace {

constexpr int kFractionBits = 24; // keeps the stepping error far below a pixel on any row
constexpr int64_t kOne = int64_t(1) << kFractionBits;
// Below this turn (radians) the window is copied without resampling.
constexpr double kStraight = 1e-5;

template <int Channels>
void sampleRows(const uint8_t* image, const PageFormat& page, const TurnedWindow& window, const uint8_t fill[3],
                uint8_t* out, std::size_t firstRow, std::size_t lastRow)
{
    const double c = std::cos(window.angle), s = std::sin(window.angle);
    const int64_t stepX = std::llround(c * kOne), stepY = std::llround(s * kOne);
    // Pixel centres sit at k + 0.5: a point at x reads columns around x - 0.5.
    const int64_t maxX = int64_t(page.width - 1) * kOne, maxY = int64_t(page.lines - 1) * kOne;
    const int64_t half = kOne / 2;
    const std::size_t outStride = std::size_t(window.width) * Channels;
    for (std::size_t j = firstRow; j < lastRow; ++j) {
        const double u = window.u0 + 0.5, v = window.v0 + double(j) + 0.5;
        int64_t fx = std::llround((window.originX + u * c - v * s - 0.5) * kOne);
        int64_t fy = std::llround((window.originY + u * s + v * c - 0.5) * kOne);
        uint8_t* dst = out + j * outStride;
        for (uint32_t i = 0; i < window.width; ++i, fx += stepX, fy += stepY, dst += Channels) {
            if (fx < -half || fy < -half || fx > maxX + half || fy > maxY + half) {
                for (int ch = 0; ch < Channels; ++ch)
                    dst[ch] = fill[ch];
                continue;
            }
            const int64_t cx = fx < 0 ? 0 : fx > maxX ? maxX : fx;
            const int64_t cy = fy < 0 ? 0 : fy > maxY ? maxY : fy;
            const uint32_t x0 = uint32_t(cx >> kFractionBits), y0 = uint32_t(cy >> kFractionBits);
            const uint32_t wx = uint32_t((cx >> (kFractionBits - 8)) & 0xFF);
            const uint32_t wy = uint32_t((cy >> (kFractionBits - 8)) & 0xFF);
            const uint32_t x1 = wx ? x0 + 1 : x0, y1 = wy ? y0 + 1 : y0;
            const uint8_t* r0 = image + std::size_t(y0) * page.bytesPerLine;
            const uint8_t* r1 = image + std::size_t(y1) * page.bytesPerLine;
            const uint32_t w00 = (256 - wx) * (256 - wy), w10 = wx * (256 - wy), w01 = (256 - wx) * wy, w11 = wx * wy;
            for (int ch = 0; ch < Channels; ++ch) {
                const uint32_t value = r0[x0 * Channels + ch] * w00 + r0[x1 * Channels + ch] * w10 +
                                       r1[x0 * Channels + ch] * w01 + r1[x1 * Channels + ch] * w11;
                dst[ch] = uint8_t((value + 32768) >> 16);
            }
        }
    }
}

// An unturned window on whole pixels: rows are copied.
bool copyStraight(const uint8_t* image, const PageFormat& page, const TurnedWindow& window, const uint8_t fill[3],
                  uint8_t* out, int channels)
{
    if (std::fabs(window.angle) > kStraight)
        return false;
    const double left = window.originX + window.u0, top = window.originY + window.v0;
    if (std::fabs(left - std::round(left)) > 1e-3 || std::fabs(top - std::round(top)) > 1e-3)
        return false;
    const long x0 = std::lround(left), y0 = std::lround(top);
    const std::size_t outStride = std::size_t(window.width) * channels;
    for (uint32_t j = 0; j < window.lines; ++j) {
        uint8_t* dst = out + j * outStride;
        const long y = y0 + long(j);
        // Columns [from, to) of the window lie on the page.
        const long from = std::clamp(-x0, 0L, long(window.width));
        const long to = std::clamp(long(page.width) - x0, from, long(window.width));
        const bool rowInside = y >= 0 && y < long(page.lines);
        for (uint32_t i = 0; i < window.width; ++i) {
            if (rowInside && long(i) >= from && long(i) < to)
                continue;
            for (int ch = 0; ch < channels; ++ch)
                dst[std::size_t(i) * channels + ch] = fill[ch];
        }
        if (rowInside && to > from)
            std::memcpy(dst + std::size_t(from) * channels,
                        image + std::size_t(y) * page.bytesPerLine + std::size_t(x0 + from) * channels,
                        std::size_t(to - from) * channels);
    }
    return true;
}

} // namespace

void rotateCrop(const uint8_t* image, const PageFormat& page, const TurnedWindow& window, const uint8_t fill[3],
                uint8_t* out)
{
    const int channels = page.kind == PixelKind::Color ? 3 : 1;
    if (copyStraight(image, page, window, fill, out, channels))
        return;
    parallelRows(window.lines, std::size_t(window.width) * channels * 4, [&](std::size_t first, std::size_t last) {
        if (channels == 3)
            sampleRows<3>(image, page, window, fill, out, first, last);
        else
            sampleRows<1>(image, page, window, fill, out, first, last);
    });
}

} // namespace imgrefine
