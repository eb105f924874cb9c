// Records of the tagged multi-function devices' maintenance services: the
// raw-data request the driver keeps and sends, and the raw-data format the
// device answers. Both are little-endian on the wire, as on this host.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
// The 32-byte raw-data request (command 0x0027).
struct QMMFP_RawParameter {
    uint16_t LineNumber;
    uint16_t Resolution;
    uint16_t ScanMode;    // 0, 2, 4 or 5 (colour)
    uint16_t ScanSource;  // 0 flatbed, 1 feeder front, 2 feeder rear, 3 both sides
    uint8_t RExposure;
    uint8_t GExposure;
    uint8_t BExposure;
    uint8_t TrueGrayExp;
    uint8_t RGain;
    uint8_t GGain;
    uint8_t BGain;
    uint8_t TrueGrayGain;
    uint8_t Shading;  // 0 to 3
    uint8_t Flag;
    int32_t CarriageSteps;
    uint8_t Reserved[10];
};

// The 38-byte raw-data format (command 0x1005).
struct QMMFP_RawFormat {
    uint16_t PixelPerLine;
    uint16_t LineCount;
    uint16_t BitsPerPixel;  // all channels of a colour pixel together
    uint16_t FirstEffPixel;
    uint16_t LastEffPixel;
    uint16_t SideEdgePixel;
    uint16_t Ability;
    uint16_t RShading, GShading, BShading, TrueGrayShading;
    uint16_t RDarkShading, GDarkShading, BDarkShading, TrueGrayDarkShading;
    uint16_t RGain, GGain, BGain, TrueGrayGain;
};
#pragma pack(pop)
static_assert(sizeof(QMMFP_RawParameter) == 32, "raw-data request size");
static_assert(sizeof(QMMFP_RawFormat) == 38, "raw-data format size");

// Bits of QMMFP_RawFormat::Ability.
namespace rawability {
constexpr uint16_t kChannelByChannel = 0x01;  // three reads, planar lines
constexpr uint16_t kNoRawData = 0x02;
constexpr uint16_t kEffectivePixels = 0x08;  // FirstEffPixel and LastEffPixel are valid
constexpr uint16_t kSideEdge = 0x10;         // SideEdgePixel is valid
}  // namespace rawability
