// The application's own pixel operations: halftone, conversions between the
// pixel formats, rotation and mirroring, invert and the lookup table. All
// work in place on the page, except where a temporary page is needed.
#include "imageprocessing.h"

#include "appglobals.h"
#include "halftonetable.h"
#include "imageprocessing_log.h"
#include "logmarks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Rewrites the scanned page in memory, with each page operation reading its size and format from
// imageInfo and its bytes from pageData. The operations first test pageIsValid, where they work on
// the page, and refuse through an OperationLog, then change the bytes. Those that alter the format
// or size update imageInfo last, so that the next operation finds buffer and description in step.
// The helpers at the top hold no page state and get the bytes passed in. In 1-bit data a set bit
// is white and the highest bit of a byte is the leftmost pixel.
inline uint8_t clampByte(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The eight gray bytes of each 1-bit byte value, most significant bit first.
const std::array<std::array<uint8_t, 8>, 256>& bitExpansion()
{
    // Built on the first call and shared from then on. The entry for 0xA0 is 255, 0, 255, 0, 0, 0,
    // 0, 0.
    static const auto table = [] {
        std::array<std::array<uint8_t, 8>, 256> t{};
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k)
                t[v][k] = (v & (0x80 >> k)) ? 255 : 0;
        return t;
    }();
    return table;
}

// Each byte with its bit order reversed.
const std::array<uint8_t, 256>& bitReversal()
{
    // Bit k moves to bit 7 - k, so 0x16 becomes 0x68.
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int k = 0; k < 8; ++k)
                if (v & (1 << k))
                    r |= 0x80 >> k;
            t[v] = static_cast<uint8_t>(r);
        }
        return t;
    }();
    return table;
}

// Transposes an 8 x 8 bit block: bit (7 - m) of out[k] is bit (7 - k) of in[m].
void transposeBits(const uint8_t in[8], uint8_t out[8])
{
    // Packs the block into one word with in[0] in the top byte, so that a whole set of swaps takes
    // a few operations. For example, in[0] = 0x01 alone ends as out[7] = 0x80.
    uint64_t x = 0;
    for (int m = 0; m < 8; ++m)
        x = (x << 8) | in[m];
    // Swap 1 x 1, 2 x 2 and 4 x 4 sub-blocks across the diagonal.
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    for (int k = 7; k >= 0; --k) {
        out[k] = static_cast<uint8_t>(x);
        x >>= 8;
    }
}

void orderedDither(uint8_t* data, uint32_t width, uint32_t lines, int pattern)
{
    const uint8_t* thresholds = HTTABLE + 64 * pattern;
    for (uint32_t i = 0; i < lines; ++i) {
        uint8_t* row = data + size_t{i} * width;
        const uint8_t* t = thresholds + 8 * (i & 7);
        for (uint32_t j = 0; j < width; ++j)
            row[j] = row[j] > t[j & 7] ? 255 : 0;
    }
}

// Floyd-Steinberg, each share truncated toward zero and each neighbour
// clamped on its own.
void errorDiffusion(uint8_t* data, uint32_t width, uint32_t lines)
{
    for (uint32_t i = 0; i < lines; ++i) {
        uint8_t* row = data + size_t{i} * width;
        // The last line has nothing below it, so its downward shares are dropped rather than
        // written past the data.
        uint8_t* below = i + 1 < lines ? row + width : nullptr;
        for (uint32_t j = 0; j < width; ++j) {
            const int v = row[j];
            const int out = v >= 128 ? 255 : 0;
            // The error lies in -127 .. 127. For v = 100 the output is 0 and e = 100, which adds
            // 43 to the right, then 18, 31 and 6 to the line below. The neighbours are changed in
            // place before the loop reaches them, so pixels must be visited left to right and top
            // to bottom.
            const int e = v - out;
            if (e != 0) {
                const bool notLast = j + 1 < width;
                if (notLast)
                    row[j + 1] = clampByte(row[j + 1] + e * 7 / 16);
                if (below) {
                    if (j > 0)
                        below[j - 1] = clampByte(below[j - 1] + e * 3 / 16);
                    below[j] = clampByte(below[j] + e * 5 / 16);
                    if (notLast)
                        below[j + 1] = clampByte(below[j + 1] + e * 1 / 16);
                }
            }
            // Stored after the neighbours have been served. The row now holds only 0 and 255 up to
            // this pixel.
            row[j] = static_cast<uint8_t>(out);
        }
    }
}

} // namespace

// --- Halftone ---

int CImageProcessing::halftonePattern(uint8_t method, const SCANNERABILITYEX& ability)
{
    // Returns -1 for no halftone, kErrorDiffusion, or a pattern number in 0 .. 15 for
    // orderedDither. With HalftoneNum = 4, methods 2 to 5 select from the scanner's list and 6
    // upward means diffusion.
    if (method < 2)
        return -1;
    // 7 has always meant diffusion; the settings store it after the
    // scanner's own patterns, whatever their number.
    if (method == 7 || method >= 2 + ability.HalftoneNum)
        return kErrorDiffusion;
    // The scanner may claim more patterns than its list holds.
    const unsigned index = method - 2u;
    if (index >= sizeof ability.HalftoneIndex)
        return 0;
    const int n = ability.HalftoneIndex[index];
    // The list counts patterns from 1 and the table from 0; an entry of 0 is treated like 1.
    // Results above 15 go to diffusion, which keeps the offset 64 * pattern at 960 or less.
    const int pattern = n == 0 ? 0 : n - 1;
    return pattern > 15 ? kErrorDiffusion : pattern;
}

// The result stays at one byte per pixel, 0 or 255, and imageInfo is not touched; Gray2Lineart can
// pack such a page to 1 bit, with the same result for any threshold from 1 to 255.
bool CImageProcessing::doHalftone(uint8_t* data, uint16_t width, uint16_t lines, uint8_t method)
{
    const int pattern = halftonePattern(method, ScannerAbilityEx);
    OperationLog log(*this, "doHalftone", pattern);
    if (pattern < 0 || data == nullptr || width == 0 || lines == 0)
        return log.refuse();
    // Only the page's own buffer has a known size here; for other data the caller must supply
    // width * lines bytes. The product is formed in 64 bits because two 16-bit factors can exceed
    // an int.
    if (data == pageData && uint64_t{width} * lines > pageBufferSize)
        return log.refuse();
    if (pattern == kErrorDiffusion) {
        logLine(logmarks::kBlank, QStringLiteral("Error diffusion"));
        errorDiffusion(data, width, lines);
    } else {
        orderedDither(data, width, lines, pattern);
    }
    return true;
}

// --- Conversions between the pixel formats ---

bool CImageProcessing::Gray2Lineart(uint8_t threshold)
{
    OperationLog log(*this, "Gray2Lineart");
    if (!pageIsValid(kImageTypeGray))
        return log.refuse();
    const uint32_t width = imageInfo.width;
    const size_t inStride = imageInfo.lineBytes;
    const size_t outStride = (size_t{width} + 7) / 8;
    const uint32_t fullBytes = width / 8;
    const uint32_t rest = width % 8;
    // Each output byte lies at or before the pixels it is made from.
    for (uint32_t i = 0; i < imageInfo.height; ++i) {
        const uint8_t* src = pageData + i * inStride;
        uint8_t* dst = pageData + i * outStride;
        // All eight pixels are read before the byte is stored, which matters at the start of the
        // page, where dst[0] and src[0] are the same byte.
        for (uint32_t q = 0; q < fullBytes; ++q, src += 8) {
            dst[q] = static_cast<uint8_t>(
                (src[0] >= threshold) << 7 | (src[1] >= threshold) << 6 |
                (src[2] >= threshold) << 5 | (src[3] >= threshold) << 4 |
                (src[4] >= threshold) << 3 | (src[5] >= threshold) << 2 |
                (src[6] >= threshold) << 1 | (src[7] >= threshold));
        }
        if (rest != 0) {
            // Padding bits are white, like the writers' padding.
            int bits = 0xFF >> rest;
            for (uint32_t k = 0; k < rest; ++k)
                bits |= (src[k] >= threshold) << (7 - k);
            dst[fullBytes] = static_cast<uint8_t>(bits);
        }
    }
    imageInfo.type = kImageTypeLineart;
    imageInfo.bits = 1;
    imageInfo.lineBytes = static_cast<uint32_t>(outStride);
    return true;
}

// Takes the size and source stride from imageInfo, which afterwards describes the gray rows
// written to out. Gray needs up to eight times the space, hence the check against pageBufferSize
// before anything is written.
bool CImageProcessing::Lineart2Gray(uint8_t* out, uint8_t* in)
{
    OperationLog log(*this, "Lineart2Gray");
    if (!pageIsValid(kImageTypeLineart) || out == nullptr || in == nullptr)
        return log.refuse();
    const uint32_t width = imageInfo.width;
    if (uint64_t{width} * imageInfo.height > pageBufferSize)
        return log.refuse();
    const auto& expand = bitExpansion();
    const size_t inStride = imageInfo.lineBytes;
    const uint32_t lines = imageInfo.height;
    const uint32_t fullBytes = width / 8;
    const uint32_t rest = width % 8;
    // `in` may be the page itself. Each source row is taken out before its
    // gray row is written, and the rows go in the order in which no gray row
    // covers a source row still to be read: from the end while gray rows are
    // at least as long as source rows, else from the start.
    std::vector<uint8_t> source((size_t{width} + 7) / 8);
    // With width 16 and 2-byte source rows, gray row 0 fills bytes 0 to 15, which also hold source
    // rows 1 to 7. Going from the end, those rows have been read by then.
    const bool fromEnd = width >= inStride;
    for (uint32_t n = 0; n < lines; ++n) {
        const uint32_t i = fromEnd ? lines - 1 - n : n;
        std::memcpy(source.data(), in + i * inStride, source.size());
        uint8_t* dst = out + size_t{i} * width;
        for (uint32_t q = 0; q < fullBytes; ++q)
            std::memcpy(dst + 8 * size_t{q}, expand[source[q]].data(), 8);
        // Copies only the remaining pixels of the last byte, so padding bits do not spill into the
        // next gray row.
        if (rest != 0)
            std::memcpy(dst + 8 * size_t{fullBytes}, expand[source[fullBytes]].data(), rest);
    }
    imageInfo.type = kImageTypeGray;
    imageInfo.bits = 8;
    imageInfo.lineBytes = width;
    return true;
}

bool CImageProcessing::Color2Gray(uint8_t channel)
{
    OperationLog log(*this, "Color2Gray");
    if (!pageIsValid(kImageTypeColor))
        return log.refuse();
    const uint32_t width = imageInfo.width;
    const size_t inStride = imageInfo.lineBytes;
    for (uint32_t i = 0; i < imageInfo.height; ++i) {
        const uint8_t* src = pageData + i * inStride;
        uint8_t* dst = pageData + size_t{i} * width;
        // Channels 1 to 3 copy that byte of each pixel; any other value gives the weighted mean.
        // The weights add up to 10, so the result stays within 255: 200, 100, 50 gives 1250 / 10 =
        // 125. Output never runs ahead of the input, so going forward in place works.
        if (channel >= 1 && channel <= 3) {
            src += channel - 1;
            for (uint32_t k = 0; k < width; ++k)
                dst[k] = src[3 * size_t{k}];
        } else {
            for (uint32_t k = 0; k < width; ++k, src += 3)
                dst[k] = static_cast<uint8_t>((3 * src[0] + 6 * src[1] + src[2]) / 10);
        }
    }
    imageInfo.type = kImageTypeGray;
    imageInfo.bits = 8;
    imageInfo.lineBytes = width;
    return true;
}

// --- Rotation and mirroring ---

bool CImageProcessing::rotateCW90Image()
{
    return rotate90(true, "rotateCW90Image");
}

bool CImageProcessing::rotateCCW90Image()
{
    return rotate90(false, "rotateCCW90Image");
}

// Builds the turned page in a temporary buffer and copies it back at the end, so a refusal for too
// few rows or failed allocation leaves the page unchanged. A 1-bit page with fewer than 8 rows is
// refused, because no whole byte would remain per new row.
bool CImageProcessing::rotate90(bool clockwise, const char* name)
{
    OperationLog log(*this, name);
    if (!pageIsValid())
        return log.refuse();
    const uint32_t width = imageInfo.width;
    const uint32_t lines = imageInfo.height;
    const size_t inStride = imageInfo.lineBytes;
    const bool lineart = imageInfo.type == kImageTypeLineart;
    // A 1-bit page keeps whole bytes per new row: the source rows beyond the
    // last multiple of 8 are dropped.
    const uint32_t newWidth = lineart ? lines / 8 * 8 : lines;
    if (newWidth == 0)
        return log.refuse();
    const size_t outStride = packedRowBytes(imageInfo.type, newWidth);
    const size_t outSize = outStride * width;
    std::unique_ptr<uint8_t[]> rotated(new (std::nothrow) uint8_t[outSize]);
    if (!rotated)
        return log.refuse();
    uint8_t* dst = rotated.get();

    if (lineart) {
        // 8 x 8 pixel blocks: 8 source rows by one source byte.
        const uint32_t srcBytes = (width + 7) / 8;
        for (uint32_t i0 = 0; i0 < newWidth; i0 += 8) {
            for (uint32_t b = 0; b < srcBytes; ++b) {
                uint8_t block[8];
                uint8_t columns[8];
                for (int m = 0; m < 8; ++m) {
                    // Clockwise the last source row of the block lands leftmost.
                    const uint32_t row = clockwise ? i0 + 7 - m : i0 + m;
                    block[m] = pageData[row * inStride + b];
                }
                // Afterwards columns[k] holds eight pixels of source column 8 * b + k, already in
                // their left-to-right order for the new row.
                transposeBits(block, columns);
                // Skips padding in the last source byte: with width 20, byte 2 yields only columns
                // 16 to 19. Without the limit, the padding would be written as rows outside the
                // new page.
                const uint32_t count = std::min<uint32_t>(8, width - 8 * b);
                for (uint32_t k = 0; k < count; ++k) {
                    const uint32_t column = 8 * b + k;
                    const size_t outRow = clockwise ? column : width - 1 - column;
                    // With newWidth = 16, clockwise source rows 0 to 7 go to output byte 1 and
                    // rows 8 to 15 to byte 0; counterclockwise it is the other way round.
                    const size_t outByte = clockwise ? (newWidth - 8 - i0) / 8 : i0 / 8;
                    dst[outRow * outStride + outByte] = columns[k];
                }
            }
        }
    } else {
        const size_t pixelBytes = imageInfo.type == kImageTypeColor ? 3 : 1;
        // Bands of source rows keep the scattered writes within few cache lines.
        constexpr uint32_t kBand = 32;
        for (uint32_t i0 = 0; i0 < lines; i0 += kBand) {
            const uint32_t i1 = std::min(lines, i0 + kBand);
            for (uint32_t j = 0; j < width; ++j) {
                for (uint32_t i = i0; i < i1; ++i) {
                    const uint8_t* src = pageData + i * inStride + j * pixelBytes;
                    // Clockwise, source row i, column j goes to row j, column lines - 1 - i;
                    // counterclockwise it goes to row width - 1 - j, column i. On a page of 4 rows
                    // the top left pixel thus moves to column 3 of row 0, or to column 0 of the
                    // last row.
                    const size_t outRow = clockwise ? j : width - 1 - j;
                    const size_t outColumn = clockwise ? newWidth - 1 - i : i;
                    uint8_t* out = dst + outRow * outStride + outColumn * pixelBytes;
                    for (size_t c = 0; c < pixelBytes; ++c)
                        out[c] = src[c];
                }
            }
        }
    }
    // The new stride is packed, so imageInfo must take over lineBytes along with the exchanged
    // width and height.
    std::memcpy(pageData, dst, outSize);
    imageInfo.width = newWidth;
    imageInfo.height = width;
    imageInfo.lineBytes = static_cast<uint32_t>(outStride);
    return true;
}

bool CImageProcessing::flipImage()
{
    OperationLog log(*this, "flipImage");
    if (!pageIsValid())
        return log.refuse();
    const size_t stride = imageInfo.lineBytes;
    const uint32_t lines = imageInfo.height;
    // Swaps whole rows from the outside in, padding included; with an odd number of lines the
    // middle one stays where it is.
    for (uint32_t i = 0; i < lines / 2; ++i) {
        uint8_t* top = pageData + i * stride;
        uint8_t* bottom = pageData + (lines - 1 - i) * stride;
        std::swap_ranges(top, top + stride, bottom);
    }
    return true;
}

// A 1-bit page whose width is not a multiple of 8 loses its rightmost pixels for good: 20 pixels
// become 16. Below 8 pixels it is refused.
bool CImageProcessing::mirrorImage()
{
    OperationLog log(*this, "mirrorImage");
    if (!pageIsValid())
        return log.refuse();
    // Mirrored 1-bit rows must start on a pixel, not on padding.
    if (imageInfo.type == kImageTypeLineart && !doPixelBoundary(8))
        return log.refuse();
    return mirrorRows();
}

// Expects a valid page and, for 1-bit data, a width that is a multiple of 8, which mirrorImage
// arranges through doPixelBoundary.
bool CImageProcessing::mirrorRows()
{
    const size_t stride = imageInfo.lineBytes;
    const uint32_t width = imageInfo.width;
    const auto& reversed = bitReversal();
    for (uint32_t i = 0; i < imageInfo.height; ++i) {
        uint8_t* row = pageData + i * stride;
        switch (imageInfo.type) {
        case kImageTypeLineart: {
            uint8_t* end = row + width / 8;
            // Reversing the bytes and then the bits within each byte mirrors the row: 0xC0 0x00
            // becomes 0x00 0x03.
            std::reverse(row, end);
            for (uint8_t* p = row; p != end; ++p)
                *p = reversed[*p];
            break;
        }
        case kImageTypeGray:
            std::reverse(row, row + width);
            break;
        default:
            // Pixels are swapped as units of three bytes, so the order of the channels within a
            // pixel is kept.
            for (uint8_t *left = row, *right = row + 3 * size_t{width - 1}; left < right;
                 left += 3, right -= 3)
                std::swap_ranges(left, left + 3, right);
            break;
        }
    }
    return true;
}

// A half turn is a top-to-bottom flip followed by a left-to-right mirror, so it needs no second
// page buffer. The width cut of mirrorImage applies here too.
bool CImageProcessing::rotate180Image()
{
    // Check first what mirrorImage would refuse, so that a refused page is
    // not left flipped.
    if (!pageIsValid() || (imageInfo.type == kImageTypeLineart && imageInfo.width < 8))
        return mirrorImage();
    return flipImage() && mirrorImage();
}

// Cuts the width down to a multiple of n by dropping pixels at the right edge. A width that
// already fits returns early, without a log entry and with the row stride left as it is.
bool CImageProcessing::doPixelBoundary(int n)
{
    if (n > 0 && pageIsValid() && imageInfo.width % static_cast<uint32_t>(n) == 0)
        return true;
    OperationLog log(*this, "doPixelBoundary", n);
    if (n <= 0 || !pageIsValid() || imageInfo.width < static_cast<uint32_t>(n))
        return log.refuse();
    const uint32_t newWidth = imageInfo.width / n * n;
    const size_t oldStride = imageInfo.lineBytes;
    const size_t newStride = packedRowBytes(imageInfo.type, newWidth);
    // Row 0 is already in place. The other rows move toward the start in rising order, so no row
    // is overwritten before it has moved; memmove is needed because a row's old and new places can
    // overlap.
    for (uint32_t i = 1; i < imageInfo.height; ++i)
        std::memmove(pageData + i * newStride, pageData + i * oldStride, newStride);
    imageInfo.width = newWidth;
    imageInfo.lineBytes = static_cast<uint32_t>(newStride);
    return true;
}

bool CImageProcessing::doInvert()
{
    OperationLog log(*this, "doInvert");
    if (!pageIsValid())
        return log.refuse();
    const size_t size = size_t{imageInfo.height} * imageInfo.lineBytes;
    // The complement of a byte is 255 minus its value, so one loop serves 1-bit, gray and colour
    // pages alike.
    for (size_t k = 0; k < size; ++k)
        pageData[k] = static_cast<uint8_t>(~pageData[k]);
    return true;
}

// --- Lookup table ---

bool CImageProcessing::buildGammaTable(uint8_t* table, int brightness, int contrast,
                                       uint8_t high, uint8_t low, uint16_t gamma, uint8_t invert)
{
    OperationLog log(*this, "buildGammaTable");
    if (table == nullptr)
        return log.refuse();
    brightness = std::clamp(brightness, -100, 100);
    contrast = std::clamp(contrast, -100, 100);
    // Maps percent to -127 .. 127, truncated toward zero: 50 becomes 63.
    const int bright = brightness * 127 / 100;
    const int contr = contrast * 127 / 100;

    int entry[256];
    if (contr >= 0) {
        // Positive contrast narrows the input range from both ends. With low 0, high 255 and
        // contrast 50, lo is 63 and hi is 192, so input 100 gives 37 * 255 / 129 = 73. As contr is
        // at most 127, d stays below half the range and hi - lo cannot reach 0 in the division;
        // with high at or below low the table becomes a plain step.
        const int d = (high - low) * contr / 255;
        const int lo = low + d;
        const int hi = high - d;
        for (int i = 0; i < 256; ++i)
            entry[i] = i < lo ? 0 : (i < hi ? (i - lo) * 255 / (hi - lo) : 255);
    } else {
        for (int i = 0; i < 256; ++i) {
            const int v = i < low ? 0 : (i < high ? (i - low) * 255 / (high - low) : 255);
            // Squeezes the output into -contr .. 255 + contr.
            entry[i] = v * (255 + 2 * contr) / 255 - contr;
        }
    }
    // The clamp must come before the gamma step, since std::pow of a negative base with a
    // fractional exponent is not a number.
    if (bright != 0)
        for (int& v : entry)
            v = clampByte(v + bright);
    if (gamma != 0) {
        // gamma is in hundredths, so 100 leaves the curve unchanged. With 200 the exponent is 0.5
        // and entry 64 becomes 128. A gamma of 0 skips this block, including the inversion in it.
        const float power = 100.0f / static_cast<float>(gamma);
        for (int& v : entry) {
            const float x = static_cast<float>(v) / 255.0f;
            const int corrected =
                static_cast<int>(std::pow(static_cast<double>(x), static_cast<double>(power)) *
                                     255.0 + 0.5);
            v = invert ? 255 - corrected : corrected;
        }
    }
    for (int i = 0; i < 256; ++i)
        table[i] = clampByte(entry[i]);
    return true;
}
