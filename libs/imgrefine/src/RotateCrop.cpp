#include "RotateCrop.h"

#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imgrefine {

namespace {

constexpr int kFractionBits = 24; // keeps the stepping error far below a pixel on any row
constexpr int64_t kOne = int64_t(1) << kFractionBits;
// Below this turn (radians) the window is copied without resampling.
constexpr double kStraight = 1e-5;

// Four neighbours weighed by the sample's place between them (in 256ths):
// a (256 - wx)(256 - wy) + b wx (256 - wy) + c (256 - wx) wy + d wx wy,
// rounded, with one product a side.
inline uint8_t blend(int32_t a, int32_t b, int32_t c, int32_t d, int32_t wx, int32_t wy)
{
    const int32_t top = (a << 8) + wx * (b - a), bottom = (c << 8) + wx * (d - c);
    return uint8_t(((top << 8) + wy * (bottom - top) + 32768) >> 16);
}

// Where a sample is taken for output pixel i of a row: page pixels in
// fixed point, stepped exactly from the row's start.
struct RowSteps {
    int64_t fx = 0, fy = 0;
    int64_t stepX = 0, stepY = 0;
};

// Narrows [from, to) to the pixels whose sample `start + i * step` lies in
// [low, high]. Each bound holds on one end of the row, so the pixels that
// keep it are one run; the estimate is corrected on the exact test.
void keepWithin(int64_t start, int64_t step, int64_t low, int64_t high, long& from, long& to)
{
    auto inside = [&](long i) {
        const int64_t at = start + int64_t(i) * step;
        return at >= low && at <= high;
    };
    if (step == 0) {
        if (!inside(0))
            to = from;
        return;
    }
    const double a = double(low - start) / double(step), b = double(high - start) / double(step);
    long first = std::max(from, long(std::floor(std::min(a, b))));
    long last = std::min(to, long(std::ceil(std::max(a, b))) + 1);
    if (first >= last) {
        to = from;
        return;
    }
    while (first < last && !inside(first))
        ++first;
    while (first > from && inside(first - 1))
        --first;
    while (last > first && !inside(last - 1))
        --last;
    while (last < to && inside(last))
        ++last;
    from = first;
    to = first < last ? last : first;
}

// Pixels [from, to) of a row whose samples and their right and lower
// neighbours all lie on the page: no bound to check.
template <int Channels>
void sampleInside(const uint8_t* image, std::size_t bytesPerLine, RowSteps at, long from, long to, uint8_t* dst)
{
    at.fx += at.stepX * from;
    at.fy += at.stepY * from;
    dst += std::size_t(from) * Channels;
    for (long i = from; i < to; ++i, at.fx += at.stepX, at.fy += at.stepY, dst += Channels) {
        const uint32_t x0 = uint32_t(at.fx >> kFractionBits), y0 = uint32_t(at.fy >> kFractionBits);
        const uint32_t wx = uint32_t((at.fx >> (kFractionBits - 8)) & 0xFF);
        const uint32_t wy = uint32_t((at.fy >> (kFractionBits - 8)) & 0xFF);
        const uint8_t* r0 = image + std::size_t(y0) * bytesPerLine + std::size_t(x0) * Channels;
        const uint8_t* r1 = r0 + bytesPerLine;
        for (int ch = 0; ch < Channels; ++ch)
            dst[ch] = blend(r0[ch], r0[Channels + ch], r1[ch], r1[Channels + ch], int32_t(wx), int32_t(wy));
    }
}

#if defined(__SSE2__)
// Eight samples' weights (in 256ths) from their fixed-point places, four
// in each half.
inline __m128i weightsOf(__m128i first, __m128i second)
{
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, kFractionBits - 8), lowByte),
                           _mm_and_si128(_mm_srli_epi32(second, kFractionBits - 8), lowByte));
}

inline __m128i choose(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Eight bytes from p, one to a 16-bit lane.
inline __m128i widen(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// blend on eight samples at once, with the same products and rounding.
inline __m128i blendEight(__m128i a, __m128i b, __m128i c, __m128i d, __m128i wx, __m128i wy)
{
    // Each side's blend lies in [0, 65280]: it is exact in 16 bits.
    const __m128i top = _mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(wx, _mm_sub_epi16(b, a)));
    const __m128i bottom = _mm_add_epi16(_mm_slli_epi16(c, 8), _mm_mullo_epi16(wx, _mm_sub_epi16(d, c)));
    // top (256 - wy) + bottom wy needs 32 bits.
    const __m128i wTop = _mm_sub_epi16(_mm_set1_epi16(256), wy);
    const __m128i topLow = _mm_mullo_epi16(top, wTop), topHigh = _mm_mulhi_epu16(top, wTop);
    const __m128i bottomLow = _mm_mullo_epi16(bottom, wy), bottomHigh = _mm_mulhi_epu16(bottom, wy);
    const __m128i round = _mm_set1_epi32(32768);
    const __m128i sum0 = _mm_add_epi32(
        _mm_add_epi32(_mm_unpacklo_epi16(topLow, topHigh), _mm_unpacklo_epi16(bottomLow, bottomHigh)), round);
    const __m128i sum4 = _mm_add_epi32(
        _mm_add_epi32(_mm_unpackhi_epi16(topLow, topHigh), _mm_unpackhi_epi16(bottomLow, bottomHigh)), round);
    const __m128i value = _mm_packs_epi32(_mm_srli_epi32(sum0, 16), _mm_srli_epi32(sum4, 16));
    return _mm_packus_epi16(value, value);
}

// An output row reads each page row it crosses a few columns at a time, and
// the output rows after it read the page rows just below at the same
// columns: asking for those this far ahead lets memory deliver them while
// the row is weighed, where waiting for them took most of the time.
constexpr int64_t kRowsAhead = 3;

// Gray pixels [from, to) as sampleInside takes them, eight at a time where
// the eight read eight neighbouring columns of two page rows or three: the
// page's bytes come in a few loads, and the eight are weighed at once.
// `lines` is the page's height.
void sampleInsideGray(const uint8_t* image, std::size_t bytesPerLine, uint32_t lines, const RowSteps& at, long from,
                      long to, uint8_t* dst)
{
    long i = from;
    // A step of at most a column across, and of less than a seventh of a
    // row down or up, so that eight samples span at most two rows.
    if (at.stepX > 0 && at.stepX <= kOne && 7 * std::llabs(at.stepY) < kOne) {
        const int32_t sx = int32_t(at.stepX), sy = int32_t(at.stepY);
        const __m128i aheadX0 = _mm_setr_epi32(0, sx, 2 * sx, 3 * sx);
        const __m128i aheadX4 = _mm_setr_epi32(4 * sx, 5 * sx, 6 * sx, 7 * sx);
        const __m128i aheadY0 = _mm_setr_epi32(0, sy, 2 * sy, 3 * sy);
        const __m128i aheadY4 = _mm_setr_epi32(4 * sy, 5 * sy, 6 * sy, 7 * sy);
        for (; i + 8 <= to; i += 8) {
            const int64_t fx = at.fx + at.stepX * i, fy = at.fy + at.stepY * i, fyLast = fy + 7 * at.stepY;
            const int64_t column = fx >> kFractionBits, row = std::min(fy, fyLast) >> kFractionBits;
            // The places past the first column and row: below 2^25 each.
            const int32_t x = int32_t(fx - (column << kFractionBits)), y = int32_t(fy - (row << kFractionBits));
            if (((x + 7 * sx) >> kFractionBits) != 7) { // a column read twice
                sampleInside<1>(image, bytesPerLine, at, i, i + 8, dst);
                continue;
            }
            const uint8_t* r0 = image + std::size_t(row) * bytesPerLine + std::size_t(column);
            const uint8_t* r1 = r0 + bytesPerLine;
            const int64_t rowAhead = std::min(row + kRowsAhead, int64_t(lines) - 1);
            const uint8_t* ahead = image + std::size_t(rowAhead) * bytesPerLine + std::size_t(column);
            _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
            // The third row only where a sample lies on the second.
            const uint8_t* r2 = (std::max(fy, fyLast) >> kFractionBits) > row ? r1 + bytesPerLine : r1;
            const __m128i x0 = _mm_add_epi32(_mm_set1_epi32(x), aheadX0);
            const __m128i x4 = _mm_add_epi32(_mm_set1_epi32(x), aheadX4);
            const __m128i y0 = _mm_add_epi32(_mm_set1_epi32(y), aheadY0);
            const __m128i y4 = _mm_add_epi32(_mm_set1_epi32(y), aheadY4);
            const __m128i second = _mm_cmpeq_epi16(
                _mm_packs_epi32(_mm_srli_epi32(y0, kFractionBits), _mm_srli_epi32(y4, kFractionBits)),
                _mm_set1_epi16(1));
            const __m128i left1 = widen(r1), right1 = widen(r1 + 1);
            const __m128i a = choose(second, left1, widen(r0)), b = choose(second, right1, widen(r0 + 1));
            const __m128i c = choose(second, widen(r2), left1), d = choose(second, widen(r2 + 1), right1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i),
                             blendEight(a, b, c, d, weightsOf(x0, x4), weightsOf(y0, y4)));
        }
    }
    sampleInside<1>(image, bytesPerLine, at, i, to, dst);
}
#endif

// Any pixels of a row, near or past the page's edges.
template <int Channels>
void sampleEdge(const uint8_t* image, const PageFormat& page, RowSteps at, long from, long to, const uint8_t fill[3],
                uint8_t* dst)
{
    // Pixel centres sit at k + 0.5: a point at x reads columns around x - 0.5.
    const int64_t maxX = int64_t(page.width - 1) * kOne, maxY = int64_t(page.lines - 1) * kOne;
    const int64_t half = kOne / 2;
    at.fx += at.stepX * from;
    at.fy += at.stepY * from;
    dst += std::size_t(from) * Channels;
    for (long i = from; i < to; ++i, at.fx += at.stepX, at.fy += at.stepY, dst += Channels) {
        if (at.fx < -half || at.fy < -half || at.fx > maxX + half || at.fy > maxY + half) {
            for (int ch = 0; ch < Channels; ++ch)
                dst[ch] = fill[ch];
            continue;
        }
        const int64_t cx = at.fx < 0 ? 0 : at.fx > maxX ? maxX : at.fx;
        const int64_t cy = at.fy < 0 ? 0 : at.fy > maxY ? maxY : at.fy;
        const uint32_t x0 = uint32_t(cx >> kFractionBits), y0 = uint32_t(cy >> kFractionBits);
        const uint32_t wx = uint32_t((cx >> (kFractionBits - 8)) & 0xFF);
        const uint32_t wy = uint32_t((cy >> (kFractionBits - 8)) & 0xFF);
        const uint32_t x1 = wx ? x0 + 1 : x0, y1 = wy ? y0 + 1 : y0;
        const uint8_t* r0 = image + std::size_t(y0) * page.bytesPerLine;
        const uint8_t* r1 = image + std::size_t(y1) * page.bytesPerLine;
        for (int ch = 0; ch < Channels; ++ch)
            dst[ch] = blend(r0[x0 * Channels + ch], r0[x1 * Channels + ch], r1[x0 * Channels + ch],
                            r1[x1 * Channels + ch], int32_t(wx), int32_t(wy));
    }
}

template <int Channels>
void sampleRows(const uint8_t* image, const PageFormat& page, const TurnedWindow& window, const uint8_t fill[3],
                uint8_t* out, std::size_t firstRow, std::size_t lastRow, [[maybe_unused]] bool vectors)
{
    const double c = std::cos(window.angle), s = std::sin(window.angle);
    const int64_t stepX = std::llround(c * kOne), stepY = std::llround(s * kOne);
    // A sample inside reads its right and lower neighbours on the page too.
    const int64_t lastX = int64_t(page.width - 1) * kOne - 1, lastY = int64_t(page.lines - 1) * kOne - 1;
    const std::size_t outStride = std::size_t(window.width) * Channels;
    const long width = long(window.width);
    for (std::size_t j = firstRow; j < lastRow; ++j) {
        const double u = window.u0 + 0.5, v = window.v0 + double(j) + 0.5;
        RowSteps at;
        at.fx = std::llround((window.originX + u * c - v * s - 0.5) * kOne);
        at.fy = std::llround((window.originY + u * s + v * c - 0.5) * kOne);
        at.stepX = stepX;
        at.stepY = stepY;
        long from = 0, to = width;
        keepWithin(at.fx, stepX, 0, lastX, from, to);
        keepWithin(at.fy, stepY, 0, lastY, from, to);
        uint8_t* dst = out + j * outStride;
        sampleEdge<Channels>(image, page, at, 0, from, fill, dst);
#if defined(__SSE2__)
        if (Channels == 1 && vectors)
            sampleInsideGray(image, page.bytesPerLine, page.lines, at, from, to, dst);
        else
#endif
            sampleInside<Channels>(image, page.bytesPerLine, at, from, to, dst);
        sampleEdge<Channels>(image, page, at, std::max(from, to), width, fill, dst);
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

void turnWindow(const uint8_t* image, const PageFormat& page, const TurnedWindow& window, const uint8_t fill[3],
                uint8_t* out, bool vectors)
{
    const int channels = page.kind == PixelKind::Color ? 3 : 1;
    if (copyStraight(image, page, window, fill, out, channels))
        return;
    parallelRows(window.lines, std::size_t(window.width) * channels * 4, [&](std::size_t first, std::size_t last) {
        if (channels == 3)
            sampleRows<3>(image, page, window, fill, out, first, last, vectors);
        else
            sampleRows<1>(image, page, window, fill, out, first, last, vectors);
    });
}

} // namespace

void rotateCrop(const uint8_t* image, const PageFormat& page, const TurnedWindow& window, const uint8_t fill[3],
                uint8_t* out)
{
    turnWindow(image, page, window, fill, out, true);
}

void rotateCropScalar(const uint8_t* image, const PageFormat& page, const TurnedWindow& window,
                      const uint8_t fill[3], uint8_t* out)
{
    turnWindow(image, page, window, fill, out, false);
}

} // namespace imgrefine
