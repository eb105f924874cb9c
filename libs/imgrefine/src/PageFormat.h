// The page as the parameter block describes it, checked before any pixel is
// touched: every operation reads exactly bytesPerLine x lines bytes.
#ifndef IMGREFINE_PAGEFORMAT_H
#define IMGREFINE_PAGEFORMAT_H

#include "ImgRefineParams.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace imgrefine {

enum class PixelKind { OneBit, Gray, Color };

struct PageFormat {
    PixelKind kind = PixelKind::Gray;
    uint8_t typeCode = 0;
    uint32_t width = 0;
    uint32_t lines = 0;
    std::size_t bytesPerLine = 0;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;

    // Bytes a row needs for its pixels (without any padding).
    std::size_t rowBytes() const;
};

// Bounds of what a page may claim before it is trusted.
constexpr uint32_t kMaxPageWidth = 60000;
constexpr uint32_t kMaxPageLines = 200000;
constexpr std::size_t kMaxPageBytes = std::size_t(1) << 30;
constexpr uint32_t kMaxResolution = 4800;

// Reads and checks the page description (offsets 29 to 52). Throws IrError
// kIRErrPageFormat when it is inconsistent or out of bounds.
PageFormat readPageFormat(const IRParamBlock& block);

// Row bytes of a packed page of this kind and width.
std::size_t packedRowBytes(PixelKind kind, uint32_t width);

// Gray of a colour pixel with the application's weights (3 R + 6 G + B) / 10.
inline uint8_t lumaOf(const uint8_t* rgb)
{
    return uint8_t(((3u * rgb[0] + 6u * rgb[1] + rgb[2]) * 6554u) >> 16);
}

// Colour strength of a colour pixel: its strongest primary less its weakest.
inline uint8_t chromaOf(const uint8_t* rgb)
{
    return uint8_t(std::max({rgb[0], rgb[1], rgb[2]}) - std::min({rgb[0], rgb[1], rgb[2]}));
}

} // namespace imgrefine

#endif
