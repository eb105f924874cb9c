/*
 * Lays out the fixed-size records of a simulated scanner from fields in host order. Each builder
 * starts from an all-zero array and stores every field at a fixed offset, so bytes without a field
 * read as 0. Numbers wider than a byte go through the big-endian helpers and text through PutText,
 * with one NVRAM field copied raw. Nothing is kept between calls.
 */
#include "DeviceImages.h"

#include <algorithm>
#include <cstring>

namespace qmsim {

// Stores single bytes, so neither the host's byte order nor an odd address matters: 0x1234 becomes
// 0x12, 0x34.
void PutBigEndian16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void PutBigEndian32(uint8_t* at, uint32_t value)
{
    // The shifts run 24, 16, 8, 0, which puts the highest byte first.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Reads up to 4 bytes; with more, the earliest would be shifted out of the result. The bytes 0x01,
// 0x02 give 0x0102, and a count of 0 gives 0.
uint32_t GetBigEndian(const uint8_t* at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

namespace {

// Copies `text` into a field of `width` bytes, filling the rest with `fill`.
void PutText(uint8_t* at, size_t width, const std::string& text, uint8_t fill)
{
    // Filling the whole field first leaves the padding behind a shorter text: "AB" in 4 blanks is
    // "AB  ". Longer text is cut at the width, and a text that fills the field has no terminator.
    memset(at, fill, width);
    memcpy(at, text.data(), std::min(width, text.size()));
}

}  // namespace

InquiryImage BuildInquiryImage(const InquiryFields& f)
{
    // Bytes 5 to 7, 97 to 127 and 153 to 159 are not assigned below and stay 0.
    InquiryImage image{};
    uint8_t* b = image.data();
    b[0] = f.peripheral;
    b[1] = f.rmbType;
    b[2] = f.version;
    b[3] = f.responseFormat;
    b[4] = f.additionalLength;
    PutText(b + 8, 8, f.vendor, ' ');
    PutText(b + 16, 16, f.product, ' ');
    PutText(b + 32, 4, f.revision, ' ');
    b[36] = f.ability;
    b[37] = f.opticalRes;
    b[38] = f.maxRes;
    b[39] = f.extendedAbility;
    PutBigEndian16(b + 40, f.maxGrayXRes);
    PutBigEndian16(b + 42, f.maxGrayYRes);
    PutBigEndian16(b + 44, f.maxColorXRes);
    PutBigEndian16(b + 46, f.maxColorYRes);
    PutBigEndian16(b + 48, f.maxSizeReadByDriver);
    b[50] = f.abilityEx1;
    b[51] = f.abilityEx2;
    b[52] = f.abilityEx3;
    b[53] = f.lineDif;
    b[54] = f.colorPixelBound;
    b[55] = f.grayPixelBound;
    b[56] = f.gray4BitsPixelBound;
    b[57] = f.lineartPixelBound;
    b[58] = f.halftonePixelBound;
    b[59] = f.errorDiffusionPixelBound;
    b[60] = f.channelsPerPixel;
    b[61] = f.bitsPerChannel;
    b[62] = f.scannerType;
    b[63] = f.halftoneNum;
    b[64] = f.errorDiffusionNum;
    // The ten entries fill bytes 65 to 74, so the next field starts at the odd offset 75. Changing
    // the array's size would overwrite or shift away from that field.
    memcpy(b + 65, f.halftoneIndex.data(), f.halftoneIndex.size());
    PutBigEndian16(b + 75, f.maxShadingTarget);
    PutBigEndian16(b + 77, f.transparencyMaxWidth);
    PutBigEndian16(b + 79, f.transparencyMaxLength);
    PutBigEndian16(b + 81, f.flatbedMaxWidth);
    PutBigEndian16(b + 83, f.flatbedMaxLength);
    PutBigEndian16(b + 85, f.adfMaxWidth);
    PutBigEndian16(b + 87, f.adfMaxLength);
    PutBigEndian16(b + 89, f.opticalResEx);
    b[91] = f.asicShadingTableType;
    b[92] = f.buttonNumber;
    b[93] = f.abilityEx4;
    b[94] = f.abilityEx5;
    b[95] = f.abilityEx6;
    b[96] = f.edgeBits;
    b[128] = f.abilityEx7;
    b[129] = f.yCbCrCapability;
    b[130] = f.adfHardMaxLengthHighByte;
    PutBigEndian16(b + 131, f.adfHardMaxLength);
    b[133] = f.abilityEx8;
    PutBigEndian16(b + 134, f.maxBottomAttach);
    PutBigEndian16(b + 136, f.maxRightAttach);
    PutBigEndian16(b + 138, f.maxTopAttach);
    PutBigEndian16(b + 140, f.maxLeftAttach);
    PutBigEndian16(b + 142, f.interlaceLineNumber);
    PutBigEndian16(b + 144, f.eopToGapLength);
    b[146] = f.originalSizeOptimizationStyle;
    b[147] = f.ultrasonicSensorCount;
    b[148] = f.paperHandlingMode;
    b[149] = f.abilityEx9;
    b[150] = f.transferImageLineFactor;
    PutBigEndian16(b + 151, f.maxTopAttach1stPage);
    return image;
}

NvramImage BuildNvramImage(const NvramFields& f)
{
    // Byte 85 and bytes 124 to 127 are not assigned below and stay 0.
    NvramImage image{};
    uint8_t* b = image.data();
    PutBigEndian32(b + 0, f.padScanCount);
    PutBigEndian32(b + 4, f.adfSingleScanCount);
    PutBigEndian32(b + 8, f.adfDuplexScanCount);
    PutBigEndian32(b + 12, f.flatbedScanCount);
    // Six signed offsets fill bytes 16 to 27. The cast keeps the two's complement bits, so -3 is
    // stored as 0xFF, 0xFD.
    for (size_t i = 0; i < f.edgeOffsets.size(); ++i)
        PutBigEndian16(b + 16 + 2 * i, static_cast<uint16_t>(f.edgeOffsets[i]));
    PutBigEndian16(b + 28, f.bornMonth);
    PutBigEndian16(b + 30, f.bornDay);
    PutBigEndian16(b + 32, f.bornYear);
    PutBigEndian16(b + 34, f.firstScanMonth);
    PutBigEndian16(b + 36, f.firstScanDay);
    PutBigEndian16(b + 38, f.firstScanYear);
    PutBigEndian16(b + 40, f.verticalMagnification);
    PutBigEndian16(b + 42, f.horizontalMagnification);
    b[44] = f.ccdType;
    b[45] = f.scanSpeed;
    PutText(b + 46, 24, f.serialNumber, 0);
    PutBigEndian16(b + 70, f.powerSavingTime);
    b[72] = f.autoFeed;
    PutBigEndian32(b + 73, f.rollerCount);
    PutBigEndian32(b + 77, f.multifeedCount);
    PutBigEndian32(b + 81, f.jamCount);
    PutText(b + 86, 16, f.identifyInfo, 0);
    // PutText would turn an empty name into 16 zero bytes, so the unset pattern needs its own
    // branch.
    if (f.formalName.empty())
        memset(b + 102, 0xFF, 16);
    else
        PutText(b + 102, 16, f.formalName, 0);
    b[118] = f.functionCode;
    b[119] = f.preFeed;
    b[120] = f.preFeedTime;
    b[121] = f.buttonNumber;
    // Copied in memory order, unlike the other 16-bit fields: on a little-endian host 0x1234 is
    // stored as 0x34, 0x12.
    memcpy(b + 122, &f.powerOffTime, 2);
    return image;
}

// Only bit 0 of the first two bytes is ever set; the other six bytes stay 0.
AccessoryImage BuildAccessoryImage(bool feederAttached, bool transparencyUnitAttached)
{
    AccessoryImage image{};
    image[0] = feederAttached ? 0x01 : 0x00;
    image[1] = transparencyUnitAttached ? 0x01 : 0x00;
    return image;
}

}  // namespace qmsim
