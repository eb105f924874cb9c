// The byte images a simulated scanner answers with: the 160-byte inquiry
// record and the 128-byte NVRAM record, both in device (big-endian) order.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qmsim {

using InquiryImage = std::array<uint8_t, 160>;
using NvramImage = std::array<uint8_t, 128>;
// The accessory block (READ data type 0x64): byte 0 bit 0 the feeder is
// attached, byte 1 bit 0 the transparency unit is.
using AccessoryImage = std::array<uint8_t, 8>;

// The inquiry fields by name, in host order; BuildInquiryImage places them.
struct InquiryFields {
    uint8_t peripheral = 0x06;  // scanner device
    uint8_t rmbType = 0x80;
    uint8_t version = 0x02;
    uint8_t responseFormat = 0x42;
    uint8_t additionalLength = 155;  // 5 + 155 = the whole record
    std::string vendor;              // 8 characters, blank-padded
    std::string product;             // 16 characters, blank-padded
    std::string revision;            // 4 characters
    uint8_t ability = 0;
    uint8_t opticalRes = 0;  // hundreds of dpi
    uint8_t maxRes = 0;
    uint8_t extendedAbility = 0;
    uint16_t maxGrayXRes = 0, maxGrayYRes = 0, maxColorXRes = 0, maxColorYRes = 0;
    uint16_t maxSizeReadByDriver = 0;
    uint8_t abilityEx1 = 0, abilityEx2 = 0, abilityEx3 = 0;
    uint8_t lineDif = 0;
    uint8_t colorPixelBound = 1, grayPixelBound = 1, gray4BitsPixelBound = 1;
    uint8_t lineartPixelBound = 8, halftonePixelBound = 8, errorDiffusionPixelBound = 8;
    uint8_t channelsPerPixel = 0, bitsPerChannel = 0;
    uint8_t scannerType = 0;  // 0x80 flatbed, 0x04 feeder duplex, 0x20 feeder and flatbed
    uint8_t halftoneNum = 0, errorDiffusionNum = 0;
    std::array<uint8_t, 10> halftoneIndex{};
    uint16_t maxShadingTarget = 0;
    uint16_t transparencyMaxWidth = 0, transparencyMaxLength = 0;
    uint16_t flatbedMaxWidth = 0, flatbedMaxLength = 0;
    uint16_t adfMaxWidth = 0, adfMaxLength = 0;
    uint16_t opticalResEx = 0;
    uint8_t asicShadingTableType = 0;
    uint8_t buttonNumber = 0;
    uint8_t abilityEx4 = 0, abilityEx5 = 0, abilityEx6 = 0;
    uint8_t edgeBits = 0;  // byte 96
    uint8_t abilityEx7 = 0;
    uint8_t yCbCrCapability = 0;
    uint8_t adfHardMaxLengthHighByte = 0;
    uint16_t adfHardMaxLength = 0;
    uint8_t abilityEx8 = 0;
    uint16_t maxBottomAttach = 0, maxRightAttach = 0, maxTopAttach = 0, maxLeftAttach = 0;
    uint16_t interlaceLineNumber = 0;
    uint16_t eopToGapLength = 0;
    uint8_t originalSizeOptimizationStyle = 0;
    uint8_t ultrasonicSensorCount = 0;
    uint8_t paperHandlingMode = 0;
    uint8_t abilityEx9 = 0;
    uint8_t transferImageLineFactor = 0;
    uint16_t maxTopAttach1stPage = 0;
};

// The NVRAM fields by name, in host order; BuildNvramImage places them.
struct NvramFields {
    uint32_t padScanCount = 0, adfSingleScanCount = 0, adfDuplexScanCount = 0, flatbedScanCount = 0;
    std::array<int16_t, 6> edgeOffsets{};  // lead/side flatbed, feeder front, feeder rear
    uint16_t bornMonth = 0, bornDay = 0, bornYear = 0;
    uint16_t firstScanMonth = 0, firstScanDay = 0, firstScanYear = 0;
    uint16_t verticalMagnification = 0, horizontalMagnification = 0;
    uint8_t ccdType = 0, scanSpeed = 0;
    std::string serialNumber;  // up to 24 characters
    uint16_t powerSavingTime = 15;
    uint8_t autoFeed = 0;
    uint32_t rollerCount = 0, multifeedCount = 0, jamCount = 0;
    std::string identifyInfo;  // up to 16 characters
    std::string formalName;    // up to 16 characters; empty: 16 bytes of 0xFF (unset)
    uint8_t functionCode = 0, preFeed = 0, preFeedTime = 0, buttonNumber = 0;
    uint16_t powerOffTime = 0;  // kept as the device stores it
};

InquiryImage BuildInquiryImage(const InquiryFields& fields);
NvramImage BuildNvramImage(const NvramFields& fields);
AccessoryImage BuildAccessoryImage(bool feederAttached, bool transparencyUnitAttached);

// Big-endian helpers shared by the device models.
void PutBigEndian16(uint8_t* at, uint16_t value);
void PutBigEndian32(uint8_t* at, uint32_t value);
uint32_t GetBigEndian(const uint8_t* at, int bytes);

}  // namespace qmsim
