/*
 * Converts scan buffers between pixel forms: gray to one bit per pixel by threshold, halftone
 * pattern or error diffusion, colour to gray, planar to interleaved samples, RGB to 4:2:0 YCC and
 * back, plus cropping and scaling. The routines are free functions that write into the caller's
 * buffer; only BilinearResize is told how much room it has. A page may arrive in bands: Gray2HT
 * and Gray2ED go on from the line counter (and error rows) the caller keeps, BilinearResize from
 * the state in ResizeSide. The pack and unpack calls share Interleave, and both 4:2:0 directions
 * rely on the same six-byte group, so its order has to change in both or in neither.
 */
#include "PixelRoutines.h"

#include "DebugUtil_Linux.h"

#include "ScannerObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace pixel {

namespace {
const char* const kResizeIndent = "      ";  // the resize stage's log indent
}  // namespace

// Thresholds as Gray2HT reads them: pattern p starts at (p - 1) * 64 and holds 8 rows of 8, picked
// by line modulo 8 and column modulo 8. A pixel below its entry turns black, so under the first
// entry, 127, gray 126 is black and 127 is white.
const uint8_t gHalftoneTbl[kHalftonePatterns * 64] = {
    // 1
    127, 201, 174, 147, 120, 46, 73, 100,
    103, 83, 56, 110, 137, 157, 184, 130,
    53, 19, 26, 90, 194, 228, 221, 151,
    76, 39, 32, 63, 164, 208, 215, 178,
    117, 46, 70, 97, 124, 201, 171, 144,
    140, 161, 188, 134, 107, 86, 59, 113,
    194, 228, 221, 154, 53, 19, 26, 93,
    167, 208, 215, 181, 80, 39, 32, 66,
    // 2
    127, 140, 130, 144, 134, 147, 124, 137,
    154, 167, 157, 171, 161, 174, 151, 164,
    181, 194, 184, 198, 188, 201, 178, 191,
    208, 221, 211, 225, 215, 228, 205, 218,
    19, 32, 22, 36, 26, 39, 16, 29,
    46, 59, 49, 63, 53, 66, 43, 56,
    73, 86, 76, 90, 80, 93, 70, 83,
    100, 113, 103, 117, 107, 120, 97, 110,
    // 3
    127, 154, 181, 208, 19, 46, 73, 100,
    140, 167, 194, 221, 32, 59, 86, 113,
    130, 157, 184, 211, 22, 49, 76, 103,
    144, 171, 198, 225, 36, 63, 90, 117,
    134, 161, 188, 215, 26, 53, 80, 107,
    147, 174, 201, 228, 39, 66, 93, 120,
    124, 151, 178, 205, 16, 43, 70, 97,
    137, 164, 191, 218, 29, 56, 83, 110,
    // 4
    127, 46, 154, 26, 134, 53, 161, 19,
    73, 208, 100, 188, 80, 215, 120, 181,
    167, 32, 140, 66, 174, 39, 147, 59,
    113, 194, 86, 228, 120, 201, 93, 221,
    134, 53, 161, 19, 127, 46, 154, 26,
    80, 215, 120, 181, 73, 208, 100, 188,
    174, 39, 147, 59, 167, 32, 140, 66,
    120, 201, 93, 221, 113, 194, 86, 228,
    // 5
    124, 137, 97, 110, 124, 137, 97, 110,
    29, 151, 83, 16, 29, 151, 83, 16,
    43, 164, 70, 56, 43, 164, 70, 56,
    191, 178, 218, 205, 191, 178, 218, 205,
    124, 137, 97, 110, 124, 137, 97, 110,
    29, 151, 83, 16, 29, 151, 83, 16,
    43, 164, 70, 56, 43, 164, 70, 56,
    191, 178, 218, 205, 191, 178, 218, 205,
    // 6
    124, 97, 56, 137, 124, 97, 56, 137,
    83, 43, 178, 110, 83, 43, 178, 110,
    29, 164, 205, 70, 29, 164, 205, 70,
    151, 191, 218, 16, 151, 191, 218, 16,
    124, 97, 56, 137, 124, 97, 56, 137,
    83, 43, 178, 110, 83, 43, 178, 110,
    29, 164, 205, 70, 29, 164, 205, 70,
    151, 191, 218, 16, 151, 191, 218, 16,
    // 7
    191, 70, 124, 178, 191, 70, 124, 178,
    205, 151, 97, 218, 205, 151, 97, 218,
    83, 29, 43, 164, 83, 29, 43, 164,
    137, 16, 56, 110, 137, 16, 56, 110,
    191, 70, 124, 178, 191, 70, 124, 178,
    205, 151, 97, 218, 205, 151, 97, 218,
    83, 29, 43, 164, 83, 29, 43, 164,
    137, 16, 56, 110, 137, 16, 56, 110,
    // 8
    45, 155, 234, 237, 81, 165, 233, 236,
    194, 217, 240, 244, 200, 220, 240, 243,
    229, 235, 111, 175, 231, 235, 135, 185,
    238, 241, 206, 223, 238, 242, 211, 227,
    98, 170, 233, 236, 63, 160, 234, 237,
    203, 221, 239, 243, 197, 218, 240, 245,
    232, 235, 147, 189, 230, 235, 122, 180,
    238, 242, 214, 228, 238, 241, 208, 225,
    // 9 (pattern 4)
    127, 46, 154, 26, 134, 53, 161, 19,
    73, 208, 100, 188, 80, 215, 120, 181,
    167, 32, 140, 66, 174, 39, 147, 59,
    113, 194, 86, 228, 120, 201, 93, 221,
    134, 53, 161, 19, 127, 46, 154, 26,
    80, 215, 120, 181, 73, 208, 100, 188,
    174, 39, 147, 59, 167, 32, 140, 66,
    120, 201, 93, 221, 113, 194, 86, 228,
    // 10 (pattern 5)
    124, 137, 97, 110, 124, 137, 97, 110,
    29, 151, 83, 16, 29, 151, 83, 16,
    43, 164, 70, 56, 43, 164, 70, 56,
    191, 178, 218, 205, 191, 178, 218, 205,
    124, 137, 97, 110, 124, 137, 97, 110,
    29, 151, 83, 16, 29, 151, 83, 16,
    43, 164, 70, 56, 43, 164, 70, 56,
    191, 178, 218, 205, 191, 178, 218, 205,
    // 11 (pattern 6)
    124, 97, 56, 137, 124, 97, 56, 137,
    83, 43, 178, 110, 83, 43, 178, 110,
    29, 164, 205, 70, 29, 164, 205, 70,
    151, 191, 218, 16, 151, 191, 218, 16,
    124, 97, 56, 137, 124, 97, 56, 137,
    83, 43, 178, 110, 83, 43, 178, 110,
    29, 164, 205, 70, 29, 164, 205, 70,
    151, 191, 218, 16, 151, 191, 218, 16,
    // 12 (pattern 7)
    191, 70, 124, 178, 191, 70, 124, 178,
    205, 151, 97, 218, 205, 151, 97, 218,
    83, 29, 43, 164, 83, 29, 43, 164,
    137, 16, 56, 110, 137, 16, 56, 110,
    191, 70, 124, 178, 191, 70, 124, 178,
    205, 151, 97, 218, 205, 151, 97, 218,
    83, 29, 43, 164, 83, 29, 43, 164,
    137, 16, 56, 110, 137, 16, 56, 110,
    // 13 (pattern 1)
    127, 201, 174, 147, 120, 46, 73, 100,
    103, 83, 56, 110, 137, 157, 184, 130,
    53, 19, 26, 90, 194, 228, 221, 151,
    76, 39, 32, 63, 164, 208, 215, 178,
    117, 46, 70, 97, 124, 201, 171, 144,
    140, 161, 188, 134, 107, 86, 59, 113,
    194, 228, 221, 154, 53, 19, 26, 93,
    167, 208, 215, 181, 80, 39, 32, 66,
    // 14
    202, 194, 186, 178, 74, 66, 58, 50,
    210, 250, 242, 170, 82, 10, 2, 42,
    218, 226, 234, 162, 90, 18, 26, 34,
    130, 138, 146, 154, 98, 106, 114, 122,
    78, 70, 62, 54, 206, 198, 190, 182,
    86, 14, 6, 46, 214, 254, 246, 174,
    94, 22, 30, 38, 222, 230, 238, 166,
    102, 110, 118, 126, 134, 142, 150, 158,
    // 15
    82, 178, 98, 50, 90, 186, 106, 58,
    146, 2, 226, 194, 154, 10, 234, 202,
    210, 34, 66, 130, 218, 42, 74, 138,
    114, 242, 162, 18, 122, 250, 170, 26,
    94, 190, 110, 62, 86, 182, 102, 54,
    158, 14, 238, 206, 150, 6, 230, 198,
    222, 46, 78, 142, 214, 38, 70, 134,
    126, 254, 174, 30, 118, 246, 166, 22,
    // 16
    6, 238, 62, 222, 10, 226, 50, 210,
    134, 70, 190, 126, 138, 74, 178, 114,
    38, 198, 22, 254, 42, 202, 26, 242,
    166, 102, 150, 86, 170, 106, 154, 90,
    14, 230, 54, 214, 2, 234, 58, 218,
    142, 78, 182, 118, 130, 66, 186, 122,
    46, 206, 30, 246, 34, 194, 18, 250,
    174, 110, 158, 94, 162, 98, 146, 82,
};

// Saturates instead of wrapping: 256 becomes 255, where a bare cast to a byte would give 0.
uint8_t ClipRGB(int32_t value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Fixed threshold with the leftmost pixel in the top bit and 1 for black, so eight pixels of which
// only the first is below 128 give 0x80. The input is one run without line ends: up to 7 pixels
// left over at the end are dropped, and a width that is no multiple of 8 would let lines share a
// byte.
void Gray2BW(const uint8_t* src, uint8_t* dst, uint32_t pixels)
{
    for (uint32_t i = 0; i + 8 <= pixels; i += 8) {
        uint8_t byte = 0;
        for (uint32_t k = 0; k < 8; ++k)
            if (src[i + k] < 128)
                byte |= static_cast<uint8_t>(0x80 >> k);
        *dst++ = byte;
    }
}

namespace {

// Bytes of binary output for `lines` lines of w pixels.
uint32_t BinaryBytes(uint32_t lines, uint32_t w)
{
    // Each line starts on a new byte: 10 pixels take 2 bytes, so 3 such lines take 6.
    return lines * ((w + 7) / 8);
}

// A part byte at a line end: set bits are white so far; invert like a full
// byte and leave the bits after the line's last pixel white.
uint8_t CloseByte(uint8_t byte, uint32_t used)
{
    // Example with 3 pixels used, dark, light, dark: 0xFF with bits 0x80 and 0x20 toggled is 0x5F,
    // inverted 0xA0, and the mask 0xE0 clears the five unused bits.
    return static_cast<uint8_t>(~byte & (0xFF << (8 - used)));
}

}  // namespace

// Ordered dither of whole lines; pixels beyond the last full line are ignored. An unknown pattern
// or zero width returns with both dst and lineCounter untouched.
void Gray2HT(const uint8_t* src, uint8_t* dst, uint32_t pixels, uint32_t w, int pattern, int32_t& lineCounter)
{
    if (w == 0 || pattern < 1 || pattern > kHalftonePatterns)
        return;
    const uint8_t* table = gHalftoneTbl + (pattern - 1) * 64;
    const uint32_t lines = pixels / w;
    // Pixels clear bits by XOR, so every output byte has to start as 0xFF. This fill runs before
    // any pixel is read, so dst must not overlap src.
    memset(dst, 0xFF, BinaryBytes(lines, w));
    // The pattern row follows the page line, not the line within this call, so bands join without
    // a seam: with 13 lines already done the next one uses row 5.
    uint32_t r = static_cast<uint32_t>(lineCounter) % 8;
    for (uint32_t y = 0; y < lines; ++y) {
        const uint8_t* row = table + r * 8;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = x % 8;
            if (*src++ < row[c])
                *dst ^= static_cast<uint8_t>(0x80 >> c);
            // Until here a set bit means white; the finished byte is inverted so that 1 means
            // black, as in Gray2BW.
            if (c == 7) {
                *dst = static_cast<uint8_t>(~*dst);
                ++dst;
            }
        }
        if (w % 8) {
            *dst = CloseByte(*dst, w % 8);
            ++dst;
        }
        r = (r + 1) % 8;
    }
    lineCounter += static_cast<int32_t>(lines);
}

// Error diffusion with the Floyd-Steinberg weights, switched off at sharp edges. `errors` needs 2
// * w + 1 entries and must be kept together with lineCounter between the bands of a page, because
// the counter's parity tells which half holds the previous line's errors.
void Gray2ED(const uint8_t* src, uint8_t* dst, uint32_t pixels, uint32_t w, int16_t* errors, int32_t& lineCounter)
{
    if (w == 0)
        return;
    const uint32_t lines = pixels / w;
    memset(dst, 0xFF, BinaryBytes(lines, w));
    // A counter of 0 marks the start of a page and clears the errors of the one before; w must
    // then stay the same for the page, as it fixes where the second row begins.
    if (lineCounter == 0)
        std::fill(errors, errors + 2 * w + 1, int16_t(0));
    for (uint32_t y = 0; y < lines; ++y) {
        const bool even = ((uint32_t(lineCounter) + y) % 2) == 0;
        // The two rows swap roles on each line. The error of pixel j is stored at j + 1, so cur[j]
        // is the left neighbour's and prev[j], prev[j + 1], prev[j + 2] are those above left,
        // above and above right. The rows share entry w, which is why one extra entry is enough.
        const int16_t* prev = even ? errors : errors + w;
        int16_t* cur = even ? errors + w : errors;
        const uint8_t* line = src + uint64_t(y) * w;
        // The last line of a call has no line below in the buffer and is compared with itself, so
        // its edge test sees horizontal differences only, and the result there can depend on how
        // the page is cut into bands.
        const uint8_t* below = y + 1 < lines ? line + w : line;
        for (uint32_t j = 0; j < w; ++j) {
            const bool last = j + 1 == w;
            const int g = line[j];
            const int h = last ? g : line[j + 1];
            const int b = below[j];
            const int br = last ? b : below[j + 1];
            const int p1 = last ? prev[j] : prev[j + 1];
            const int p2 = last ? prev[j] : prev[j + 2];
            int d = (prev[j] + 5 * p1 + 3 * p2 + 7 * cur[j]) / 16;
            // Sums the differences around the 2x2 block; above 70 the pixel takes no diffused
            // error, which keeps edges crisp. With 200 and 200 over 160 and 160 the sum is 40 + 0
            // + 0 + 40 = 80, so d is 0.
            if (std::abs(g - b) + std::abs(g - h) + std::abs(br - b) + std::abs(br - h) > 70)
                d = 0;
            const int v = std::min(255, std::max(0, g + d));
            const uint32_t c = j % 8;
            // The error passed on is the value minus what is output: gray 100 with d = 40 gives
            // 140, white, error -115; a v of 100 gives black, error 100.
            if (v > 127) {
                cur[j + 1] = static_cast<int16_t>(v - 255);
            } else {
                *dst ^= static_cast<uint8_t>(0x80 >> c);
                cur[j + 1] = static_cast<int16_t>(v);
            }
            if (c == 7) {
                *dst = static_cast<uint8_t>(~*dst);
                ++dst;
            }
        }
        if (w % 8) {
            *dst = CloseByte(*dst, w % 8);
            ++dst;
        }
    }
    lineCounter += static_cast<int32_t>(lines);
}

// Takes one channel of each interleaved pixel as the gray value, without weighting. The write
// position stays at or behind the read position, so it can run in place.
void Color2Gray(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint8_t ch)
{
    // A channel number beyond 2 falls back to the middle one.
    if (ch > 2)
        ch = 1;
    for (uint32_t i = 0; i + 3 <= bytes; i += 3)
        *dst++ = src[i + ch];
}

namespace {

// Planar lines of `w` samples of `sampleBytes` each, three planes a line, to
// interleaved (pack) or back (unpack), through a copy of the source.
bool Interleave(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w, uint32_t sampleBytes, bool pack)
{
    const uint32_t line = 3 * w * sampleBytes;
    if (line == 0)
        return true;
    // Only whole three-plane lines are rearranged; the rest is handled after the loop.
    const uint32_t whole = bytes / line * line;
    std::vector<uint8_t> copy;
    try {
        // The copy lets src and dst be the same buffer, since samples move both forwards and
        // backwards within a line. If it cannot be allocated, nothing has been written to dst yet.
        copy.assign(src, src + whole);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t at = 0; at < whole; at += line) {
        const uint8_t* in = copy.data() + at;
        uint8_t* out = dst + at;
        if (sampleBytes == 1) {
            // The common case of bytes, without a copy call per sample.
            const uint8_t* r = pack ? in : nullptr;
            if (pack) {
                // With w = 2 the line R0 R1 G0 G1 B0 B1 becomes R0 G0 B0 R1 G1 B1; the plane of
                // each channel begins w samples after the one before.
                for (uint32_t x = 0; x < w; ++x) {
                    out[3 * x] = r[x];
                    out[3 * x + 1] = r[w + x];
                    out[3 * x + 2] = r[2 * w + x];
                }
            } else {
                for (uint32_t x = 0; x < w; ++x) {
                    out[x] = in[3 * x];
                    out[w + x] = in[3 * x + 1];
                    out[2 * w + x] = in[3 * x + 2];
                }
            }
            continue;
        }
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                // Offsets of one sample in both layouts: for w = 2, two-byte samples, c = 1 and x
                // = 1, the planar offset is (2 + 1) * 2 = 6 and the packed one (3 + 1) * 2 = 8.
                const uint32_t planar = (c * w + x) * sampleBytes;
                const uint32_t packed = (x * 3 + c) * sampleBytes;
                memcpy(out + (pack ? packed : planar), in + (pack ? planar : packed), sampleBytes);
            }
    }
    // A part line (a page that ended inside a line) passes as it is.
    if (whole < bytes && src != dst)
        memmove(dst + whole, src + whole, bytes - whole);
    return true;
}

}  // namespace

// Returns false when the working copy cannot be allocated; dst is then unchanged. A zero width
// counts as success and writes nothing.
bool PackBYTE(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w)
{
    return Interleave(src, dst, bytes, w, 1, true);
}

// Takes the line length in bytes of all three channels, where the other three calls take the
// samples per channel.
void UnpackBYTE(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t lineBytes)
{
    Interleave(src, dst, bytes, lineBytes / 3, 1, false);
}

// w counts 16-bit samples, not bytes. Samples move as two-byte units, so their byte order is kept.
bool PackWORD(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w)
{
    return Interleave(src, dst, bytes, w, 2, true);
}

void UnpackWORD(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w)
{
    Interleave(src, dst, bytes, w, 2, false);
}

// Keeps the first dstLine bytes of each source line and closes the gaps, returning the bytes
// written. A dstLine longer than the source line is cut to it, so lines are never padded.
uint32_t DiscardRight(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t srcLine, uint32_t dstLine)
{
    QmDbg(7, "  =>DiscardRight, dwSrcBufSize = %d, dwSrcBytesPerLine=%d, dwDesBytesPerLine=%d", static_cast<int>(bytes),
          static_cast<int>(srcLine), static_cast<int>(dstLine));
    if (srcLine == 0)
        return 0;
    dstLine = std::min(dstLine, srcLine);
    uint32_t written = 0;
    for (uint32_t at = 0; at < bytes; at += srcLine) {
        // A part line at the end still gives what it has: 250 bytes with lines of 100 cut to 80
        // write 80 + 80 + 50 = 210. With 290 bytes the last line has its full 80 and is not
        // reported.
        const uint32_t k = std::min(dstLine, bytes - at);
        memcpy(dst + written, src + at, k);
        written += k;
        if (k < dstLine) {
            QmDbg(5, "  DiscardRight. BUFFER NOT ALIGNED!!");
            break;
        }
    }
    return written;
}

// Counterpart of DiscardRight that keeps the last dstLine bytes of each line: from 100 to 80 it
// copies from offset 20. A part line is dropped, so 250 bytes yield 160.
uint32_t DiscardLeft(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t srcLine, uint32_t dstLine)
{
    QmDbg(7, "  =>DiscardLeft, dwSrcBufSize = %d, dwSrcBytesPerLine=%d, dwDesBytesPerLine=%d", static_cast<int>(bytes),
          static_cast<int>(srcLine), static_cast<int>(dstLine));
    if (srcLine == 0)
        return 0;
    dstLine = std::min(dstLine, srcLine);
    uint32_t written = 0;
    for (uint32_t at = 0; at + srcLine <= bytes; at += srcLine) {
        memcpy(dst + written, src + at + srcLine - dstLine, dstLine);
        written += dstLine;
    }
    // A part line at the end has no right part to keep.
    if (bytes % srcLine != 0)
        QmDbg(5, "  DiscardLeft. BUFFER NOT ALIGNED!!");
    return written;
}

// Crops planar 8-bit data by treating each channel's run of srcPix samples as a line of its own: 2
// lines of 3 channels are 6 runs. Interleaved data would be cut in the wrong places.
void DiscardRightUnpack(const uint8_t* src, uint8_t* dst, uint32_t srcPix, uint32_t dstPix, uint32_t lines,
                        uint32_t channels)
{
    DiscardRight(src, dst, srcPix * lines * channels, srcPix, dstPix);
}

void DiscardLeftUnpack(const uint8_t* src, uint8_t* dst, uint32_t srcPix, uint32_t dstPix, uint32_t lines,
                       uint32_t channels)
{
    DiscardLeft(src, dst, srcPix * lines * channels, srcPix, dstPix);
}

// Nearest-pixel scaling across the line only; the number of lines stays. Going from 300 to 200
// pixels the rate is 1.5, so output pixel 3 comes from source pixel 4. A zero width on either side
// writes nothing.
void ScaleX(uint8_t* dst, const uint8_t* src, uint32_t lines, uint32_t bpp, uint32_t dw, uint32_t sw)
{
    if (dw == 0 || sw == 0)
        return;
    const uint32_t size = bpp > 1 ? 3 : 1;
    const double rate = double(sw) / double(dw);
    for (uint32_t y = 0; y < lines; ++y) {
        const uint8_t* line = src + uint64_t(y) * bpp * sw;
        for (uint32_t x = 0; x < dw; ++x) {
            // The limit keeps the index inside the line whatever the floating-point rounding does.
            const uint32_t sx = std::min(static_cast<uint32_t>(x * rate), sw - 1);
            memcpy(dst, line + uint64_t(sx) * size, size);
            dst += size;
        }
    }
}

// Scales one band and returns the bytes written. Rates are source steps per output step in 1/1024,
// so 2048 halves the size. `side` is only read: its output line, consumed line count and carried
// lines must be moved on before the next band, or lines repeat or go missing.
uint32_t BilinearResize(const SCALEVAR& v, const ResizeSide& side, const uint8_t* src, uint32_t bytes, uint8_t* dst,
                        uint32_t cap)
{
    QmDbg(2, "%s BilinearResize, dwDesBufSize = %d, dwSrcCount = %d", kResizeIndent, static_cast<int>(cap),
          static_cast<int>(bytes));
    const uint32_t lineBytes = v.dwSrcBytesPerLine;
    const uint32_t ch = v.dwChannels ? v.dwChannels : 1;
    const uint32_t desLineBytes = v.dwDesPix * ch;
    if (lineBytes == 0 || v.lYRate == 0 || desLineBytes == 0 || v.dwSrcPix == 0)
        return 0;
    // The work area: the carried lines, then the new bytes.
    std::vector<uint8_t> work(side.carrySize + uint64_t(bytes));
    if (side.carrySize)
        memcpy(work.data(), side.carry, side.carrySize);
    memcpy(work.data() + side.carrySize, src, bytes);
    const uint64_t size = work.size();
    const uint8_t* W = work.data();

    const uint64_t S = side.linesConsumed;
    const uint64_t k = bytes / lineBytes;
    uint64_t Y = ((S + k) * 1024) / v.lYRate;
    Y = std::min<uint64_t>(Y, side.desLine + cap / desLineBytes);
    Y = std::min<uint64_t>(Y, v.dwDesLine);
    const uint64_t carried = side.carrySize / lineBytes;
    const uint64_t lookAhead = (uint64_t(v.lYRate) * 4) >> 10;
    uint32_t count = 0;
    for (uint64_t y = side.desLine; y < Y; ++y) {
        const uint64_t sy = y * v.lYRate;
        const uint64_t iy = sy >> 10;
        int64_t fy = int64_t(sy - iy * 1024);
        // The next call brings the lines this one needs below.
        if (iy + 1 >= S + k && y + lookAhead < v.dwDesLine)
            break;
        uint64_t row;
        if (iy >= S)
            row = (iy - S) * lineBytes + side.carrySize;
        else if (S - iy < carried)
            row = (carried - (S - iy)) * lineBytes;
        else
            row = 0;
        bool belowMissing = false;
        for (uint32_t x = 0; x < v.dwDesPix; ++x) {
            const uint64_t sx = uint64_t(x) * v.lXRate;
            const uint64_t ix = std::min<uint64_t>(sx >> 10, v.dwSrcPix - 1);
            int64_t fx = int64_t(sx) - int64_t(ix * 1024);
            // A point exactly on a source pixel is taken half way to its neighbours, so rate 1024
            // is not a plain copy. fy belongs to the whole line: once set at x = 0 it stays 512
            // for the pixels after it, while fx is worked out anew for each.
            if (fx == 0 && fy == 0)
                fx = fy = 512;
            uint64_t p00 = row + ix * ch;
            if (p00 + ch > size && p00 >= lineBytes)
                p00 -= lineBytes;
            if (p00 + ch > size)
                return count;  // nothing to read: a broken call
            // The right neighbour of a line's last pixel is that pixel
            // itself, not the first of the next line.
            const bool lastPixel = ix + 1 >= v.dwSrcPix;
            uint64_t p01 = lastPixel ? p00 : p00 + ch;
            if (p01 + ch > size)
                p01 = p00;
            uint64_t p10 = p00 + lineBytes;
            // Without a line below, the line stands in for itself and fy = 0 gives it the full
            // weight. The flag holds for the rest of the line, so one output line does not mix
            // both cases.
            if (belowMissing || p10 + ch > size) {
                if (x == 0)
                    QmDbg(4, "%s BilinearResize, ** *des_y=%d** pointC = pointA = %d", kResizeIndent, static_cast<int>(y),
                          static_cast<int>(p00));
                p10 = p00;
                fy = 0;
                belowMissing = true;
            }
            uint64_t p11 = lastPixel ? p10 : p10 + ch;
            if (p11 + ch > size)
                p11 = p01;
            for (uint32_t c = 0; c < ch; ++c) {
                // Linear mix in 1/1024, first across, then down: 100 and 200 with fx = 256 give
                // (100 * 768 + 200 * 256) >> 10 = 125. At the last pixel both samples are the
                // same, so an fx above 1024 does no harm.
                const int64_t top = (W[p00 + c] * (1024 - fx) + W[p01 + c] * fx) >> 10;
                const int64_t bottom = (W[p10 + c] * (1024 - fx) + W[p11 + c] * fx) >> 10;
                dst[count++] = static_cast<uint8_t>(((1024 - fy) * top + fy * bottom) >> 10);
            }
        }
    }
    QmDbg(2, "%s BilinearResize, dwDesCount = %d", kResizeIndent, static_cast<int>(count));
    return count;
}

namespace {

// The weights of ITU-R BT.601 as constants: their divisions become
// multiplications, which the 4:2:0 conversions of whole pages need.
struct Weights601 {
    static constexpr int32_t kr = kKr, kg = kKg, kb = kKb;
};

// Each 2x2 block of RGB, 12 bytes, becomes 6: four brightness values, then the averaged Cr and Cb.
// An odd last column or line has no partner and is left out. K is either the constants or a
// run-time set with the same member names.
template <typename K>
void ToYcc420(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w, const K& k)
{
    const uint32_t pairBytes = 6 * w;  // two RGB lines
    // Twice (1 - weight) in 1/1024, the divisor that brings the colour difference into a byte's
    // range around 127.
    const int32_t crScale = 2048 - 2 * k.kr, cbScale = 2048 - 2 * k.kb;
    for (uint32_t at = 0; at + pairBytes <= bytes; at += pairBytes) {
        const uint8_t* top = src + at;
        const uint8_t* bottom = top + 3 * w;
        for (uint32_t x = 0; x + 1 < w; x += 2) {
            // The device's order, which YCC420_2_RGB24 reads: one layout of
            // 4:2:0 whatever made it.
            const uint8_t* px[4] = {top + 3 * x, bottom + 3 * x, top + 3 * x + 3, bottom + 3 * x + 3};
            int32_t cr = 0, cb = 0;
            for (const uint8_t* p : px) {
                const int32_t y = (k.kr * p[0] + k.kg * p[1] + k.kb * p[2]) >> 10;
                *dst++ = ClipRGB(y);
                cr += ((p[0] - y) * 1024) / crScale;
                cb += ((p[2] - y) * 1024) / cbScale;
            }
            *dst++ = ClipRGB(cr / 4 + 127);
            *dst++ = ClipRGB(cb / 4 + 127);
        }
    }
}

// Reverses ToYcc420, giving the four pixels of a block the same colour differences.
template <typename K>
void FromYcc420(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w, const K& k)
{
    const uint32_t groupsPerPair = w / 2;
    const uint32_t pairBytes = 6 * groupsPerPair;
    for (uint32_t at = 0; at + pairBytes <= bytes; at += pairBytes) {
        // The output advances by full lines of w pixels although only w / 2 groups are read, so
        // with an odd width the last output column is not written.
        uint8_t* top = dst + uint64_t(at / pairBytes) * 6 * w;
        uint8_t* bottom = top + 3 * w;
        for (uint32_t g = 0; g < groupsPerPair; ++g) {
            const uint8_t* in = src + at + 6 * g;
            const int32_t e = ((in[4] - 127) * (2048 - 2 * k.kr)) >> 10;
            const int32_t f = ((in[5] - 127) * (2048 - 2 * k.kb)) >> 10;
            uint8_t* out[4] = {top + 6 * g, bottom + 6 * g, top + 6 * g + 3, bottom + 6 * g + 3};
            for (int i = 0; i < 4; ++i) {
                const int32_t y = in[i];
                const uint8_t r = ClipRGB(y + e);
                const uint8_t b = ClipRGB(y + f);
                out[i][0] = r;
                // Green is what remains of y after red and blue, which must therefore be computed
                // first; their clipped values are used. Chroma bytes of 127 make e and f zero, so
                // red and blue equal y.
                out[i][1] = ClipRGB((y * 1024 - b * k.kb - r * k.kr) / k.kg);
                out[i][2] = b;
            }
        }
    }
}

bool Is601(const YccWeights& k)
{
    return k.kr == kKr && k.kg == kKg && k.kb == kKb;
}

}  // namespace

void RGB24_2_YCC420(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w, const YccWeights& k)
{
    // A red or blue weight of 1024 would make the chroma divisor zero; a width below 2 holds no
    // block.
    if (w < 2 || 2 * k.kr == 2048 || 2 * k.kb == 2048)
        return;
    if (Is601(k))
        ToYcc420(src, dst, bytes, w, Weights601{});
    else
        ToYcc420(src, dst, bytes, w, k);
}

void YCC420_2_RGB24(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w, const YccWeights& k)
{
    // Green is divided by kg, so it must not be zero. A width below 2 would also make the step per
    // line pair zero and the loop endless.
    if (w < 2 || k.kg == 0)
        return;
    if (Is601(k))
        FromYcc420(src, dst, bytes, w, Weights601{});
    else
        FromYcc420(src, dst, bytes, w, k);
}

// Gives the 4:2:0 group of a single colour by converting a 2x2 block filled with it. Weights that
// RGB24_2_YCC420 refuses leave `group` unwritten.
void YccGroupOf(const uint8_t rgb[3], uint8_t group[6], const YccWeights& k)
{
    uint8_t block[12];
    for (int i = 0; i < 4; ++i)
        memcpy(block + 3 * i, rgb, 3);
    RGB24_2_YCC420(block, group, sizeof block, 2, k);
}

}  // namespace pixel
