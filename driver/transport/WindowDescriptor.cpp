/*
 * Works out single values of a scan window descriptor from the scan parameters and the scanner's
 * inquiry data, and writes a finished descriptor to the log. The value functions keep no state and
 * do not touch the descriptor: the caller places their results. Fixed tables drive the rest, one
 * giving the coding of each scan mode and two giving name, offset and size of the logged fields.
 * Inquiry data is read at fixed offsets without a null or length check, so the caller must pass a
 * complete block.
 */
#include "WindowDescriptor.h"

#include "DebugUtil_Linux.h"

namespace window {

namespace {

// The flag is needed because zeros are a real coding: mode 0 and the unused mode 5 hold the same
// three numbers.
struct ScanModeRow {
    bool valid;
    ScanModeCoding coding;
};

// Image composition and compression by ScanMode (5 and above 12 are not modes).
constexpr ScanModeRow kScanModes[] = {
    {true, {0, 0, 0}},  // 0
    {true, {1, 0, 0}},  // 1
    {true, {2, 0, 0}},  // 2
    {true, {2, 0, 0}},  // 3
    {true, {5, 0, 0}},  // 4
    {false, {0, 0, 0}}, // 5
    {true, {5, 1, 0}},  // 6
    {true, {5, 2, 1}},  // 7
    {true, {5, 2, 2}},  // 8
    {true, {5, 2, 3}},  // 9
    {true, {5, 2, 4}},  // 10
    {true, {2, 2, 4}},  // 11
    {true, {5, 4, 1}},  // 12
};

// One logged field of the descriptor: "WindowDesc." and the name padded
// with blanks to the width of its part of the descriptor, then "=" and the
// value.
struct LoggedField {
    const char* name;
    size_t offset;
    uint8_t bytes;  // 1, 2 or 4, big-endian
    bool main;      // at the main level, else at the detail level
};

// Fields are logged in table order, which follows the offsets; a wrong offset or size here makes
// the log misreport the descriptor without changing it.
constexpr LoggedField kLoggedFields[] = {
    {"XRes", 2, 2, true},         {"YRes", 4, 2, true},          {"XStart", 6, 4, true},
    {"YStart", 10, 4, true},      {"Width", 14, 4, true},        {"Length", 18, 4, true},
    {"Brightness", 22, 1, false}, {"Threshold", 23, 1, false},   {"Contrast", 24, 1, false},
    {"ImageComp", 25, 1, false},  {"BitsPerPixel", 26, 1, true}, {"HalftoneNume", 27, 2, false},
    {"RIF", 29, 1, false},        {"BitOrder", 30, 2, false},    {"CompressType", 32, 1, false},
    {"CompressArg", 33, 1, false}, {"wPaperLength", 34, 2, false}, {"VendorSP", 40, 1, false},
    {"VSPLength", 41, 1, false},  {"ADF", 42, 1, false},         {"Highlight", 43, 1, false},
    {"Shadow", 44, 1, false},     {"PixelNum", 45, 2, true},     {"LineNum", 47, 2, true},
    {"UseTrans", 49, 1, false},   {"RExp", 51, 2, false},        {"GExp", 53, 2, false},
    {"BExp", 55, 2, false},       {"SetCapEx1", 57, 1, false},   {"AutoFocus", 58, 1, false},
    {"HiByteLineWidth", 59, 1, true}, {"HiByteLineCount", 60, 1, true}, {"byBGLine", 61, 1, true},
    {"PagesPerJob", 62, 1, true},
};
// Logged after the fields above: SetCapEx2 in hexadecimal, then these.
constexpr LoggedField kLoggedTail[] = {
    {"UltraSonicIntension", 64, 1, false},
    {"JPEGQuality", 65, 1, false},
};
constexpr size_t kSetCapEx2 = 63;
constexpr size_t kVendorPart = 40;   // the vendor bytes start here
// The widths fit names such as BitsPerPixel (12 letters) and HiByteLineWidth (15). A longer name
// is printed in full and only shifts its equals sign.
constexpr int kStandardNameWidth = 12;
constexpr int kVendorNameWidth = 15;
constexpr size_t kJpegQuality = 65;  // written signed

int NameWidth(size_t offset)
{
    return offset < kVendorPart ? kStandardNameWidth : kVendorNameWidth;
}

uint32_t BigEndian(const unsigned char* at, uint8_t bytes)
{
    // The first byte ends up highest: 0x01 0x2C gives 0x012C, which is 300. Four bytes just fill
    // the result.
    uint32_t value = 0;
    for (uint8_t i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

void LogFields(const unsigned char* d, const LoggedField* fields, size_t count, uint32_t mainLevel,
               uint32_t detailLevel)
{
    for (size_t i = 0; i < count; ++i) {
        const LoggedField& f = fields[i];
        const uint32_t level = f.main ? mainLevel : detailLevel;
        const uint32_t value = BigEndian(d + f.offset, f.bytes);
        if (f.offset == kJpegQuality)
            QmDbg(level, "WindowDesc.%-*s=%d", NameWidth(f.offset), f.name, static_cast<int>(value));
        else
            QmDbg(level, "WindowDesc.%-*s=%u", NameWidth(f.offset), f.name, value);
    }
}

}  // namespace

const ScanModeCoding* CodingOf(uint8_t scanMode)
{
    // The range test must come first, as it protects the index: 13 and above return null without
    // reading the table. The pointer returned refers to constant data and is not to be freed.
    if (scanMode >= sizeof kScanModes / sizeof kScanModes[0] || !kScanModes[scanMode].valid)
        return nullptr;
    return &kScanModes[scanMode].coding;
}

bool IsJpegMode(uint8_t scanMode)
{
    // These are the modes whose table row has 2 as its second number, so a change to the table has
    // to be matched here.
    return scanMode >= 7 && scanMode <= 11;
}

uint8_t CenteredByte(uint8_t value)
{
    // The byte is read as signed and moved up by 128: -128 becomes 0, 0 becomes 128 and 127
    // becomes 255.
    return static_cast<uint8_t>(static_cast<int8_t>(value) + 128);
}

uint8_t DescriptorBitsPerPixel(const SCANPARAMETER& p)
{
    // Mode 6 is reported as 8 whatever depth was requested, so it is tested before the switch.
    if (p.ScanMode == 6)
        return 8;
    // Color depths become the depth of one sample: 24 gives 8. Both 48 and 16 are reported as 12,
    // and other depths, such as 1 or 8, pass unchanged.
    switch (p.BitsPerPixel) {
    case 24:
        return 8;
    case 48:
    case 16:
        return 12;
    default:
        return p.BitsPerPixel;
    }
}

uint16_t HalftoneNumber(const SCANPARAMETER& p, const unsigned char* inquiry, uint8_t imageComp, uint16_t otherwise)
{
    if (imageComp == 0)
        return 0;
    if (imageComp != 1)
        return otherwise;
    // Patterns count from 1 in the parameters and from 0 in the descriptor. With a highest value
    // of 4, pattern 1 gives 0 and pattern 4 gives 3, while 0 or 5 falls back to 4.
    const uint8_t highest = inquiry[kInqHalftoneMaxByte];
    return (p.HTPatternNo >= 1 && p.HTPatternNo <= highest) ? p.HTPatternNo - 1 : highest;
}

uint8_t ColorFilterBits(const SCANPARAMETER& p, const unsigned char* inquiry)
{
    // The results lie in bits 3 to 5. Only filter 0 depends on the inquiry data; without its top
    // bit it gives the same value as filter 2.
    switch (p.ColorFilter) {
    case 0:
        return (inquiry[kInqColorFilterByte] & 0x80) ? 0x30 : 0x10;
    case 1:
        return 0x08;
    case 2:
        return 0x10;
    case 3:
        return 0x18;
    case 4:
        return 0x38;
    default:
        return 0;
    }
}

bool IsFeederScan(const SCANPARAMETER& p)
{
    // Decided by exclusion, so a method value unknown here counts as a feeder scan.
    return p.ScanMethod != kMethodFlatbed && p.ScanMethod != kMethodTransparency && p.ScanMethod != kMethodExposure;
}

bool ExtendedOptionsApply(const SCANPARAMETER& p)
{
    // Without kExtValid the other option bits are ignored, and on the flatbed they are ignored
    // even with it.
    return (p.ExtScanParam & kExtValid) && p.ScanMethod != kMethodFlatbed;
}

uint8_t SetCapEx1Byte(const SCANPARAMETER& p, const unsigned char* inquiry)
{
    uint8_t value = 0;
    if (p.ScanMethod == kMethodRearOnly)
        value = 0x08;
    else if (p.ScanMethod == kMethodDuplex)
        value = 0x10;
    // The side bits set above stay even when no extended option applies.
    if (!ExtendedOptionsApply(p))
        return value;
    if (p.ExtScanParam & kExtCapEx1Bit2)
        value |= 0x04;
    if (p.ExtScanParam & kExtMultiFeedContinue)
        value |= 0x40;
    // The two duplex flags also need the scanner's inquiry bit. A duplex scan with that bit,
    // kExtMultiFeedContinue and flag A gives 0x10 + 0x40 + 0x02 = 0x52.
    if (p.ScanMethod == kMethodDuplex && (inquiry[kInqDuplexByte] & 0x20)) {
        if (p.ExtScanParam & kExtDuplexFlagA)
            value |= 0x02;
        if (p.ExtScanParam & kExtDuplexFlagB)
            value |= 0x01;
    }
    return value;
}

uint8_t UseTransByte(const SCANPARAMETER& p)
{
    uint8_t useTrans = p.ScanMethod == kMethodTransparency ? 0x80 : 0;
    // Tests kExtValid directly instead of calling ExtendedOptionsApply, so this option also takes
    // effect on the flatbed.
    if ((p.ExtScanParam & kExtValid) && (p.ExtScanParam & kExtUseTransOption))
        useTrans |= 0x08;
    return useTrans;
}

uint16_t ExposureValue(const SCANPARAMETER& p, const unsigned char* inquiry, uint16_t requested)
{
    // Both the scanner's inquiry bit and the exposure method are needed; otherwise the requested
    // value is dropped for 100.
    if ((inquiry[kInqExposureByte] & 0x80) && p.ScanMethod == kMethodExposure)
        return requested;
    return 100;
}

void LogDescriptor(const unsigned char* d, uint32_t mainLevel, uint32_t detailLevel)
{
    // Logged in three steps to keep offset order around the hexadecimal byte at 63. The descriptor
    // must hold at least 66 bytes, as the last field is read at offset 65.
    LogFields(d, kLoggedFields, sizeof kLoggedFields / sizeof kLoggedFields[0], mainLevel, detailLevel);
    QmDbg(detailLevel, "WindowDesc.%-*s=0x%02x", NameWidth(kSetCapEx2), "SetCapEx2", d[kSetCapEx2]);
    LogFields(d, kLoggedTail, sizeof kLoggedTail / sizeof kLoggedTail[0], mainLevel, detailLevel);
}

}  // namespace window
