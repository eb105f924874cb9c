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

// The NVRAM's calibration tags: five groups of twelve, one per scan source
// (the source word begins each tag's name). In each group: Densities R, G,
// B, Gray, then PregammaSample R, G, B, Gray, then the same with _STD.
namespace nvramcalibration {
struct SourceGroup {
    const char* word;
    uint32_t firstTag;
};
inline constexpr SourceGroup kGroups[] = {
    {"Flatbed", 0x10018}, {"ADFup", 0x1002D}, {"ADFdown", 0x10039}, {"DUPLEXup", 0x10045}, {"DUPLEXdown", 0x10051},
};
inline constexpr uint32_t kTagsPerGroup = 12;
inline constexpr uint32_t kDensities = 0;    // + colour (0 R, 1 G, 2 B, 3 Gray)
inline constexpr uint32_t kPregamma = 4;
inline constexpr uint32_t kPregammaStd = 8;
inline constexpr uint32_t kGray = 3;
}  // namespace nvramcalibration

// Bits of QMMFP_RawFormat::Ability.
namespace rawability {
constexpr uint16_t kChannelByChannel = 0x01;  // three reads, planar lines
constexpr uint16_t kNoRawData = 0x02;
constexpr uint16_t kEffectivePixels = 0x08;  // FirstEffPixel and LastEffPixel are valid
constexpr uint16_t kSideEdge = 0x10;         // SideEdgePixel is valid
}  // namespace rawability
