#include "TaggedInquiry.h"

#include "InquiryFields.h"
#include "Utilities.h"

#include <cstring>
#include <strings.h>

namespace {

// What a device-information record does to the inquiry record.
enum class Rule {
    Text,            // up to `length` data bytes into the text field at offsets[0]
    Vendor,          // Text, and the maker's own vendor name marks the record
    XResolution,     // resolution value into MaxColorXRes, MaxGrayXRes and MaxRes
    YResolution,     // resolution value into MaxColorYRes and MaxGrayYRes
    ScanSource,      // source list into the type and ability bits
    ScanMode,        // mode list into the channel and ability bits
    ScalarBytes,     // the scalar's low byte into every byte of offsets
    Size,            // size value into the 16-bit field at offsets[0]
    ScalarWord,      // the scalar's low 16 bits into the 16-bit field at offsets[0]
    ColorSequence,   // value 1: line-sequential colour
    OpticalRes,      // the scalar into OpticalResEx, its hundredth into OpticalRes
    DuplexTransfer,  // duplex data arrives in one transfer
};

struct TagRule {
    uint32_t tag;
    Rule rule;
    size_t offsets[3];
    size_t length;  // of a text field; of the offsets list otherwise
};

// Device-information tags and their effect; any other tag is ignored.
constexpr TagRule kTagRules[] = {
    {1, Rule::Vendor, {inq::kVendorIdent}, inq::kVendorIdentSize},             // VendorName
    {2, Rule::Text, {inq::kProductIdent}, inq::kProductIdentSize},             // ProductName
    {5, Rule::Text, {inq::kProductRevision}, inq::kProductRevisionSize},       // FirmwareVersion
    {7, Rule::XResolution, {}, 0},                                             // XResolution
    {24, Rule::XResolution, {}, 0},                                            // FlatbedXRes
    {32, Rule::XResolution, {}, 0},                                            // ADFXRes
    {8, Rule::YResolution, {}, 0},                                             // YResolution
    {25, Rule::YResolution, {}, 0},                                            // FlatbedYRes
    {33, Rule::YResolution, {}, 0},                                            // ADFYRes
    {9, Rule::ScanSource, {}, 0},                                              // ScanSource
    {10, Rule::ScanMode, {}, 0},                                               // ScanMode
    {11, Rule::ScalarBytes, {inq::kColorPixelBound}, 1},                       // ColorPixelBound
    {12, Rule::ScalarBytes, {inq::kGrayPixelBound, inq::kGray4BitsPixelBound}, 2},  // GrayPixelBound
    {13, Rule::ScalarBytes, {inq::kLineartPixelBound, inq::kHalftonePixelBound, inq::kErrorDiffusionPixelBound},
     3},                                                                       // LineartPixelBound
    {16, Rule::Size, {inq::kFlatbedMaxWidth}, 1},                              // FBWidth
    {17, Rule::Size, {inq::kFlatbedMaxLength}, 1},                             // FBLength
    {18, Rule::Size, {inq::kADFMaxWidth}, 1},                                  // ADFWidth
    {19, Rule::Size, {inq::kADFMaxLength}, 1},                                 // ADFLength
    {20, Rule::ScalarWord, {inq::kMaxSizeReadByDriver}, 1},                    // MaxTransferSize
    {21, Rule::ColorSequence, {}, 0},                                          // ColorSeq
    {22, Rule::OpticalRes, {}, 0},                                             // OpticalXRes
    {34, Rule::DuplexTransfer, {}, 0},                                         // DeviceInfo_DuplexTransferMode
};

// A vendor text that begins with the maker's name (any case).
constexpr char kMakerName[] = "QUENMAR";

// Scan sources of the ScanSource list.
constexpr uint64_t kSourceFlatbed = 0;
constexpr uint64_t kSourceFeederFront = 1;
constexpr uint64_t kSourceFeederRear = 2;
constexpr uint64_t kSourceDuplex = 3;
// Modes of the ScanMode list.
constexpr uint64_t kModeColor = 5;
constexpr uint64_t kModeGray16 = 4;
constexpr uint64_t kLastMonochromeMode = 3;

struct FixedByte {
    size_t offset;
    uint8_t bits;  // OR-ed in (the record starts zeroed)
};

constexpr FixedByte kFixedContents[] = {
    {inq::kProductQualifier, 6},
    {inq::kRMB_DType, 0x80},
    {inq::kIVersion, 2},
    {inq::kAENC, 0x42},
    {inq::kAddLength, 155},
    {inq::kExtendedAbility, 0x20},
    {inq::kAbilityEx1, 0x8E},
    {inq::kAbilityEx3, 0x03},
    {inq::kChannelsPerPixel, 0x80},
    {inq::kBitsPerChannel, 0x90},
    {inq::kASICShadingTableType, 7},
    {inq::kAbilityEx4, 0x26},
    {inq::kAbilityEx5, 0x80},
    {inq::kAbilityEx6, 0x02},
    {inq::kAbilityEx7, 0x04},
};

struct CapabilityBit {
    size_t byte;  // of the capability stream
    uint8_t bit;
    FixedByte sets[3];
    size_t count;
};

constexpr CapabilityBit kCapabilityBits[] = {
    {0, 0x01, {{inq::kAbilityEx5, 0x08}}, 1},
    {0, 0x02, {{inq::kAbilityEx1, 0x01}}, 1},
    {0, 0x04, {{inq::kAbilityEx6, 0x20}}, 1},
    {0, 0x20, {{inq::kAbilityEx7, 0x80}}, 1},
    {0, 0x40, {{inq::kAbilityEx5, 0x02}}, 1},
    {0, 0x80, {{inq::kAbilityEx6, 0x01}}, 1},
    {1, 0x01, {{inq::kAbilityEx1, 0x10}, {inq::kAbilityEx2, 0x40}, {inq::kExtendedAbility, 0x10}}, 3},
    {1, 0x02, {{inq::kAbilityEx4, 0x10}}, 1},
};

void PutWord(uint8_t* record, size_t offset, uint64_t value)
{
    const uint16_t word = static_cast<uint16_t>(value);
    memcpy(record + offset, &word, sizeof word);  // host order, as the other transports hand it over
}

uint16_t GetWord(const uint8_t* record, size_t offset)
{
    return inq::Word(record, offset);
}

// The elements of an array record, in order (none for another type).
template <typename Visit>
void ForEachElement(const QMMFP_TAGHEADER* tag, Visit visit)
{
    uint64_t element = 0;
    for (int index = 0; GetMFPArrayValueToQWORD(MFPTagData(tag), tag->dwDataType, index, tag->dwDataSize, &element);
         ++index)
        visit(element);
}

// The value an array (its last element) or a range (its maximum) holds;
// `current` when there is none or for another type.
uint64_t ListValue(const QMMFP_TAGHEADER* tag, uint64_t current)
{
    uint64_t value = current;
    if (IsMFPArrayType(tag->dwDataType)) {
        ForEachElement(tag, [&value](uint64_t element) { value = element; });
        // A rational array names no value: `current` stays.
    } else if (IsMFPRangeType(tag->dwDataType)) {
        uint64_t maximum = 0;
        if (GetMFPRangeMaxValue(MFPTagData(tag), tag->dwDataType, tag->dwDataSize, &maximum))
            value = maximum;
    }
    return value;
}

void ApplyText(uint8_t* record, const QMMFP_TAGHEADER* tag, size_t offset, size_t length)
{
    const uint32_t dataSize = tag->dwDataSize;
    memcpy(record + offset, MFPTagData(tag), dataSize < length ? dataSize : length);
}

void ApplyResolution(uint8_t* record, const QMMFP_TAGHEADER* tag, size_t colorField, size_t grayField)
{
    const uint16_t value = static_cast<uint16_t>(ListValue(tag, GetWord(record, colorField)));
    PutWord(record, colorField, value);
    PutWord(record, grayField, value);
}

void ApplyScanSources(uint8_t* record, const QMMFP_TAGHEADER* tag)
{
    uint8_t& ability = record[inq::kAbility];
    uint8_t& type = record[inq::kScannerType];
    ForEachElement(tag, [&](uint64_t source) {
        if (source == kSourceFlatbed) {
            type |= 0x80;
        } else if (source == kSourceFeederFront || source == kSourceFeederRear) {
            ability |= 0x80;
            type |= 0x40;
        } else if (source == kSourceDuplex) {
            ability |= 0x80;
            type |= 0x04;
            record[inq::kAbilityEx5] |= 0x20;
            record[inq::kAbilityEx7] |= 0x20;
        }
    });
    if ((type & 0xC0) == 0xC0)
        type |= 0x20;  // flatbed and feeder
}

void ApplyScanModes(uint8_t* record, const QMMFP_TAGHEADER* tag)
{
    ForEachElement(tag, [record](uint64_t mode) {
        if (mode == kModeColor) {
            record[inq::kChannelsPerPixel] |= 0x40;
            record[inq::kAbility] |= 0x20;
        } else if (mode == kModeGray16) {
            record[inq::kAbilityEx3] |= 0x80;
        } else if (mode <= kLastMonochromeMode) {
            record[inq::kAbilityEx4] &= static_cast<uint8_t>(~0x20);
        }
    });
}

void ApplyRule(uint8_t* record, const TagRule& rule, const QMMFP_TAGHEADER* tag)
{
    switch (rule.rule) {
    case Rule::Vendor:
        ApplyText(record, tag, rule.offsets[0], rule.length);
        if (strncasecmp(reinterpret_cast<const char*>(record + inq::kVendorIdent), kMakerName,
                        sizeof kMakerName - 1) == 0)
            record[inq::kExtendedAbility] |= 0x03;
        break;
    case Rule::Text:
        ApplyText(record, tag, rule.offsets[0], rule.length);
        break;
    case Rule::XResolution:
        ApplyResolution(record, tag, inq::kMaxColorXRes, inq::kMaxGrayXRes);
        record[inq::kMaxRes] = static_cast<uint8_t>(GetWord(record, inq::kMaxColorXRes) / 100);
        break;
    case Rule::YResolution:
        ApplyResolution(record, tag, inq::kMaxColorYRes, inq::kMaxGrayYRes);
        break;
    case Rule::ScanSource:
        ApplyScanSources(record, tag);
        break;
    case Rule::ScanMode:
        ApplyScanModes(record, tag);
        break;
    case Rule::ScalarBytes:
        for (size_t i = 0; i < rule.length; ++i)
            record[rule.offsets[i]] = static_cast<uint8_t>(GetMFPTagValue(tag));
        break;
    case Rule::Size: {
        const bool list = IsMFPArrayType(tag->dwDataType) || IsMFPRangeType(tag->dwDataType);
        PutWord(record, rule.offsets[0], list ? ListValue(tag, GetWord(record, rule.offsets[0])) : GetMFPTagValue(tag));
        break;
    }
    case Rule::ScalarWord:
        PutWord(record, rule.offsets[0], GetMFPTagValue(tag));
        break;
    case Rule::ColorSequence:
        if (GetMFPTagValue(tag) == 1)
            record[inq::kAbilityEx5] |= 0x40;
        break;
    case Rule::OpticalRes: {
        const uint16_t optical = static_cast<uint16_t>(GetMFPTagValue(tag));
        PutWord(record, inq::kOpticalResEx, optical);
        record[inq::kOpticalRes] = static_cast<uint8_t>(optical / 100);
        break;
    }
    case Rule::DuplexTransfer:
        if ((record[inq::kAbilityEx5] & 0x20) && (GetMFPTagValue(tag) & 0xFF) != 0) {
            record[inq::kAbilityEx7] &= static_cast<uint8_t>(~0x20);
            record[inq::kAbilityEx5] |= 0x10;
        }
        break;
    }
}

}  // namespace

void SetEmulatedInquiryFixedContents(uint8_t* record)
{
    for (const FixedByte& fixed : kFixedContents)
        record[fixed.offset] |= fixed.bits;
}

void ApplyDeviceInformation(uint8_t* record, uint8_t* stream, uint64_t size)
{
    MFPTagWalker walker(stream, size);
    while (const QMMFP_TAGHEADER* tag = walker.Next()) {
        const uint32_t number = tag->dwTagIndex;
        for (const TagRule& rule : kTagRules)
            if (rule.tag == number)
                ApplyRule(record, rule, tag);
    }
}

void ApplyDeviceCapability(uint8_t* record, const uint8_t* capability, uint64_t size)
{
    for (const CapabilityBit& bit : kCapabilityBits) {
        if (bit.byte >= size || !(capability[bit.byte] & bit.bit))
            continue;
        for (size_t i = 0; i < bit.count; ++i)
            record[bit.sets[i].offset] |= bit.sets[i].bits;
    }
}
