/*
 * Copies page rows into Leptonica images and back, four bytes at a time, each group held as one
 * word whose high byte is the leftmost. The two inward conversions create their image through the
 * null check and share one row routine, differing in whether the bits are inverted. The outward
 * ones write into the caller's buffer: gray pixels are overwritten, while a 1-bit mask is merged
 * into what is there. Image and buffer have strides of their own, so each row's start is computed
 * separately on either side.
 */
#include "LeptBridge.h"

#include "IrError.h"

#include <cstring>

namespace imgrefine {

// Takes ownership of the image, which is destroyed along with the returned pointer.
PixPtr checkedPix(PIX* pix)
{
    if (!pix)
        throw IrError(kIRErrInternal, "image library failed (memory or a refused image)");
    return PixPtr(pix);
}

namespace {

// Reads up to 4 bytes of a row as one big-endian word (first byte high).
inline uint32_t packWord(const uint8_t* p, std::size_t available)
{
    if (available >= 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return __builtin_bswap32(w);
    }
    // At a row's end the missing bytes count as zero: with AB CD left the word is ABCD0000, and
    // nothing past the row is read.
    uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i)
        w = (w << 8) | (i < available ? p[i] : 0u);
    return w;
}

inline void unpackWord(uint32_t w, uint8_t* p, std::size_t available)
{
    if (available >= 4) {
        w = __builtin_bswap32(w);
        std::memcpy(p, &w, 4);
        return;
    }
    for (std::size_t i = 0; i < available; ++i)
        p[i] = uint8_t(w >> (24 - 8 * i));
}

// Copies one row of bytes into pix words, optionally inverting the bits.
void rowToWords(const uint8_t* src, std::size_t bytes, uint32_t* dst, int wpl, bool invert)
{
    // Words wholly past the row's bytes are written too, as zero or, when inverting, as all ones.
    const uint32_t flip = invert ? 0xFFFFFFFFu : 0u;
    for (int i = 0; i < wpl; ++i) {
        const std::size_t offset = std::size_t(i) * 4;
        const std::size_t available = offset < bytes ? bytes - offset : 0;
        dst[i] = packWord(src + offset, available) ^ flip;
    }
}

} // namespace

PixPtr grayToPix(const uint8_t* data, const PageFormat& page)
{
    PixPtr pix = checkedPix(pixCreateNoInit(int(page.width), int(page.lines), 8));
    const int wpl = pixGetWpl(pix.get());
    uint32_t* words = pixGetData(pix.get());
    for (uint32_t y = 0; y < page.lines; ++y)
        rowToWords(data + y * page.bytesPerLine, page.width, words + std::size_t(y) * wpl, wpl, false);
    return pix;
}

void pixToGray(PIX* pix, uint8_t* data, std::size_t bytesPerLine)
{
    const int wpl = pixGetWpl(pix);
    const std::size_t width = pixGetWidth(pix);
    const uint32_t* words = pixGetData(pix);
    for (int y = 0; y < pixGetHeight(pix); ++y) {
        uint8_t* row = data + std::size_t(y) * bytesPerLine;
        const uint32_t* src = words + std::size_t(y) * wpl;
        for (std::size_t offset = 0, i = 0; offset < width; offset += 4, ++i)
            unpackWord(src[i], row + offset, width - offset);
    }
}

PixPtr bitsToPix(const uint8_t* data, const PageFormat& page)
{
    PixPtr pix = checkedPix(pixCreateNoInit(int(page.width), int(page.lines), 1));
    const int wpl = pixGetWpl(pix.get());
    uint32_t* words = pixGetData(pix.get());
    const std::size_t rowBytes = page.rowBytes();
    for (uint32_t y = 0; y < page.lines; ++y)
        rowToWords(data + y * page.bytesPerLine, rowBytes, words + std::size_t(y) * wpl, wpl, true);
    // Inverting turned the zero fill into ones, which are black here: a row 10 pixels wide has 2
    // bytes, so the word's other 16 bits would be black.
    pixSetPadBits(pix.get(), 0);
    return pix;
}

void whitenFromMask(PIX* mask, uint8_t* data, std::size_t bytesPerLine)
{
    const int wpl = pixGetWpl(mask);
    const std::size_t rowBytes = (std::size_t(pixGetWidth(mask)) + 7) / 8;
    const uint32_t* words = pixGetData(mask);
    for (int y = 0; y < pixGetHeight(mask); ++y) {
        uint8_t* row = data + std::size_t(y) * bytesPerLine;
        const uint32_t* src = words + std::size_t(y) * wpl;
        for (std::size_t offset = 0, i = 0; offset < rowBytes; offset += 4, ++i) {
            if (src[i] == 0)
                continue;
            const std::size_t available = rowBytes - offset < 4 ? rowBytes - offset : 4;
            // The OR can only set bits, so white pixels stay white and black ones outside the mask
            // are kept.
            for (std::size_t b = 0; b < available; ++b)
                row[offset + b] |= uint8_t(src[i] >> (24 - 8 * b));
        }
    }
}

} // namespace imgrefine
