// Where the fields of the 160-byte inquiry record lie. The transports hand it
// over with its 16-bit fields in host order (they swap the device's answer,
// or build the record so); several of them are not aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inq {

constexpr size_t kProductQualifier = 0;
constexpr size_t kRMB_DType = 1;
constexpr size_t kIVersion = 2;
constexpr size_t kAENC = 3;
constexpr size_t kAddLength = 4;
constexpr size_t kVendorIdent = 8;  // 8 characters
constexpr size_t kVendorIdentSize = 8;
constexpr size_t kProductIdent = 16;  // 16 characters
constexpr size_t kProductIdentSize = 16;
constexpr size_t kProductRevision = 32;  // 4 characters
constexpr size_t kProductRevisionSize = 4;
constexpr size_t kAbility = 36;
constexpr size_t kOpticalRes = 37;
constexpr size_t kMaxRes = 38;  // hundreds of dpi
constexpr size_t kExtendedAbility = 39;
constexpr size_t kMaxGrayXRes = 40;
constexpr size_t kMaxGrayYRes = 42;
constexpr size_t kMaxColorXRes = 44;
constexpr size_t kMaxColorYRes = 46;
constexpr size_t kMaxSizeReadByDriver = 48;
constexpr size_t kAbilityEx1 = 50;
constexpr size_t kAbilityEx2 = 51;
constexpr size_t kAbilityEx3 = 52;
constexpr size_t kLineDif = 53;
constexpr size_t kColorPixelBound = 54;
constexpr size_t kGrayPixelBound = 55;
constexpr size_t kGray4BitsPixelBound = 56;
constexpr size_t kLineartPixelBound = 57;
constexpr size_t kHalftonePixelBound = 58;
constexpr size_t kErrorDiffusionPixelBound = 59;
constexpr size_t kChannelsPerPixel = 60;
constexpr size_t kBitsPerChannel = 61;
constexpr size_t kScannerType = 62;
constexpr size_t kHalftoneNum = 63;
constexpr size_t kErrorDiffusionNum = 64;
constexpr size_t kHalftoneIndex = 65;  // 10 bytes
constexpr size_t kHalftoneIndexSize = 10;
constexpr size_t kMaxShadingTarget = 75;
constexpr size_t kTransparencyMaxWidth = 77;
constexpr size_t kTransparencyMaxLength = 79;
constexpr size_t kFlatbedMaxWidth = 81;
constexpr size_t kFlatbedMaxLength = 83;
constexpr size_t kADFMaxWidth = 85;
constexpr size_t kADFMaxLength = 87;
constexpr size_t kOpticalResEx = 89;
constexpr size_t kASICShadingTableType = 91;
constexpr size_t kButtonNumber = 92;
constexpr size_t kAbilityEx4 = 93;
constexpr size_t kAbilityEx5 = 94;
constexpr size_t kAbilityEx6 = 95;
constexpr size_t kEdgeSupport = 96;  // bit 0 left edge, bit 1 right edge
constexpr size_t kAbilityEx7 = 128;
constexpr size_t kYCbCrCapability = 129;
constexpr size_t kADFHardMaxLengthHighByte = 130;
constexpr size_t kADFHardMaxLength = 131;
constexpr size_t kAbilityEx8 = 133;
constexpr size_t kMaximumBottomAttachLength = 134;
constexpr size_t kMaximumRightAttachLength = 136;
constexpr size_t kMaximumTopAttachLength = 138;
constexpr size_t kMaximumLeftAttachLength = 140;
constexpr size_t kInterlaceLineNumber = 142;
constexpr size_t kEOPtoGapLength = 144;
constexpr size_t kOriginalSizeOptimizationStyle = 146;
constexpr size_t kUltrasonicSensorCount = 147;
constexpr size_t kPaperHandlingMode = 148;
constexpr size_t kAbilityEx9 = 149;
constexpr size_t kTransferImageLineFactor = 150;
constexpr size_t kMaximumTopAttachLength1stPage = 151;

// A 16-bit field of the copy (host order, possibly unaligned).
inline uint16_t Word(const uint8_t* inquiry, size_t offset)
{
    uint16_t value;
    memcpy(&value, inquiry + offset, sizeof value);
    return value;
}

inline bool Bit(const uint8_t* inquiry, size_t offset, int bit)
{
    return (inquiry[offset] >> bit) & 1;
}

}  // namespace inq
