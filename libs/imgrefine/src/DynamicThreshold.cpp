#include "DynamicThreshold.h"

#include "BackgroundMap.h"
#include "IrError.h"
#include "PageFormat.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace imgrefine {

namespace {

constexpr int kMaxSensitivity = 30;
// Ink must also be this much darker than its background, so that flat dark
// regions and sensor noise do not turn into speckle.
constexpr int kMinInkContrast = 16;

} // namespace

int inkRatioFor(int sensitivity)
{
    const int s = std::clamp(sensitivity, 0, kMaxSensitivity);
    return 128 + s * 16 / 5; // 0.50 at 0, 0.75 at 20, 0.875 at 30
}

void dynamicThreshold(uint8_t* image, IRParamBlock& block)
{
    const PageFormat page = readPageFormat(block);
    if (page.kind != PixelKind::Gray)
        throw IrError(kIRErrUnsupported, "dynamic threshold takes a gray page");
    if (block.operationMode != kIRModeOneBit)
        throw IrError(kIRErrParameter, "dynamic threshold makes a one-bit page");
    const std::size_t outBytes = block.binBytesPerLine;
    if (outBytes == 0 || outBytes > packedRowBytes(PixelKind::OneBit, page.width))
        throw IrError(kIRErrParameter, "result bytes per line do not fit the width");

    const bool dynamic = block.binDynamic != 0;
    const int ratio = inkRatioFor(block.binSensitivity);
    const int fixedThreshold = block.binThreshold;
    const uint32_t usedWidth = std::min<uint32_t>(page.width, uint32_t(outBytes * 8));

    std::vector<uint16_t> background(dynamic ? page.width : 0);
    std::vector<uint8_t> bits(outBytes);
    std::optional<BackgroundMap> map;
    if (dynamic)
        map.emplace(image, page.width, page.lines, page.bytesPerLine, backgroundTileFor(page.xResolution));
    // Row y of the result ends before input row y + 1 begins, so rows are
    // done in order through a one-row buffer.
    for (uint32_t y = 0; y < page.lines; ++y) {
        const uint8_t* src = image + y * page.bytesPerLine;
        std::fill(bits.begin(), bits.end(), uint8_t(0xFF));
        if (dynamic)
            map->row(y, background.data());
        for (uint32_t x = 0; x < usedWidth; ++x) {
            const int v = src[x];
            bool ink;
            if (dynamic) {
                const int bg = background[x];
                ink = v * 256 < bg * ratio && bg - v >= kMinInkContrast;
            } else {
                ink = v < fixedThreshold;
            }
            if (ink)
                bits[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
        }
        std::memcpy(image + y * outBytes, bits.data(), outBytes);
    }
    block.resultWidth = uint32_t(outBytes * 8);
}

} // namespace imgrefine
