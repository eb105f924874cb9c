#include "GrayQuality.h"

#include "IrError.h"
#include "LeptBridge.h"

#include <algorithm>

namespace imgrefine {

namespace {

constexpr int kDocument = 0;
constexpr int kPhoto = 1;
// Leptonica's background normalisation brings the paper to this level.
constexpr int kNormalisedBackground = 200;
constexpr int kDarkestKept = 70;

// Background normalisation needs a few of its tiles across the page.
constexpr int kSmallestNormalised = 128;

PixPtr cleanDocument(PIX* gray, int documentThreshold)
{
    const int threshold = std::max(1, documentThreshold);
    if (pixGetWidth(gray) < kSmallestNormalised || pixGetHeight(gray) < kSmallestNormalised) {
        // Too small to estimate a background: only the tone stretch.
        return checkedPix(pixGammaTRC(nullptr, gray, 1.0f, std::min(kDarkestKept, threshold / 2), threshold));
    }
    // Threshold 255 keeps every tone; lower thresholds whiten more of the
    // paper. Mapped onto the normalised scale, where paper sits at 200.
    const int white = std::max(1, threshold * kNormalisedBackground / 255);
    const int black = std::min(kDarkestKept, white / 2);
    return checkedPix(pixCleanBackgroundToWhite(gray, nullptr, nullptr, 1.0f, black, white));
}

PixPtr sharpenPhoto(PIX* gray, uint32_t resolution)
{
    // The fast unsharp mask takes half-widths 1 and 2 only.
    const int halfWidth = resolution >= 250 ? 2 : 1;
    return checkedPix(pixUnsharpMaskingGrayFast(gray, halfWidth, 0.3f, L_BOTH_DIRECTIONS));
}

} // namespace

void grayQuality(uint8_t* image, IRParamBlock& block)
{
    const PageFormat page = readPageFormat(block);
    if (page.kind != PixelKind::Gray)
        throw IrError(kIRErrUnsupported, "gray quality takes a gray page");
    const int quality = block.grayQuality;
    if (quality != kDocument && quality != kPhoto)
        throw IrError(kIRErrParameter, "unknown gray quality");

    PixPtr gray = grayToPix(image, page);
    PixPtr result = quality == kDocument ? cleanDocument(gray.get(), block.grayLevel)
                                         : sharpenPhoto(gray.get(), page.xResolution);
    pixToGray(result.get(), image, page.bytesPerLine);
}

} // namespace imgrefine
