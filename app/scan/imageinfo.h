// Description of one page image, handed from the scan job to the page
// pipeline, which keeps its own copy per page and updates it with every
// conversion. 28 bytes, packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct IMAGEINFO {
    uint8_t type;            // 0 line-art (1 bit per pixel), 1 gray (8 bits), 2 colour (24 bits)
    uint8_t bits;            // bits per pixel: 1, 8 or 24
    uint8_t reserved1[2];    // zero
    uint32_t width;          // pixels per line
    uint32_t height;         // lines
    uint32_t xResolution;    // dots per inch
    uint32_t yResolution;    // dots per inch
    uint32_t lineBytes;      // bytes per line
    uint8_t reserved2[4];    // zero
};
#pragma pack(pop)

static_assert(sizeof(IMAGEINFO) == 28, "IMAGEINFO size");
static_assert(offsetof(IMAGEINFO, width) == 4, "IMAGEINFO layout");
static_assert(offsetof(IMAGEINFO, height) == 8, "IMAGEINFO layout");
static_assert(offsetof(IMAGEINFO, xResolution) == 12, "IMAGEINFO layout");
static_assert(offsetof(IMAGEINFO, yResolution) == 16, "IMAGEINFO layout");
static_assert(offsetof(IMAGEINFO, lineBytes) == 20, "IMAGEINFO layout");

// Values of IMAGEINFO::type.
inline constexpr uint8_t kImageTypeLineart = 0;
inline constexpr uint8_t kImageTypeGray = 1;
inline constexpr uint8_t kImageTypeColor = 2;
