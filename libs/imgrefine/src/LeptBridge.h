// Moves pages between the application's packed rows and Leptonica's pixels.
// Leptonica keeps pixels in 32-bit words (first pixel in the most significant
// byte or bit) and its 1-bit images use 1 for black, where the application
// uses 1 for white; each conversion is one pass over the page.
#ifndef IMGREFINE_LEPTBRIDGE_H
#define IMGREFINE_LEPTBRIDGE_H

#include "PageFormat.h"

#include <leptonica/allheaders.h>

#include <cstdint>
#include <memory>

namespace imgrefine {

struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

struct BoxaDeleter {
    void operator()(BOXA* boxes) const { boxaDestroy(&boxes); }
};
using BoxaPtr = std::unique_ptr<BOXA, BoxaDeleter>;

struct PixaDeleter {
    void operator()(PIXA* pixa) const { pixaDestroy(&pixa); }
};
using PixaPtr = std::unique_ptr<PIXA, PixaDeleter>;

// Wraps a Leptonica result; a null result (out of memory or a refused
// argument) becomes an IrError.
PixPtr checkedPix(PIX* pix);

// 8-bit page rows to an 8 bpp pix and back.
PixPtr grayToPix(const uint8_t* data, const PageFormat& page);
void pixToGray(PIX* pix, uint8_t* data, std::size_t bytesPerLine);

// Application 1-bit rows (1 = white) to a 1 bpp pix (1 = black); the pad
// bits past the width are cleared.
PixPtr bitsToPix(const uint8_t* data, const PageFormat& page);
// Whitens in the application rows every pixel that is black in `mask`.
void whitenFromMask(PIX* mask, uint8_t* data, std::size_t bytesPerLine);

} // namespace imgrefine

#endif
