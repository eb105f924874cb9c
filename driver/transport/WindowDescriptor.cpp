#include "WindowDescriptor.h"

#include "DebugUtil_Linux.h"

namespace window {

namespace {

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

uint32_t Word(const unsigned char* d, size_t offset)
{
    return uint32_t(d[offset]) << 8 | d[offset + 1];
}

uint32_t Dword(const unsigned char* d, size_t offset)
{
    return Word(d, offset) << 16 | Word(d, offset + 2);
}

void LogField(uint32_t level, const char* name, uint32_t value)
{
    QmDbg(level, "WindowDesc.%-19s = %u", name, value);
}

}  // namespace

const ScanModeCoding* CodingOf(uint8_t scanMode)
{
    if (scanMode >= sizeof kScanModes / sizeof kScanModes[0] || !kScanModes[scanMode].valid)
        return nullptr;
    return &kScanModes[scanMode].coding;
}

bool IsJpegMode(uint8_t scanMode)
{
    return scanMode >= 7 && scanMode <= 11;
}

uint8_t CenteredByte(uint8_t value)
{
    return static_cast<uint8_t>(static_cast<int8_t>(value) + 128);
}

uint8_t DescriptorBitsPerPixel(const SCANPARAMETER& p)
{
    if (p.ScanMode == 6)
        return 8;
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
    const uint8_t highest = inquiry[kInqHalftoneMaxByte];
    return (p.HTPatternNo >= 1 && p.HTPatternNo <= highest) ? p.HTPatternNo - 1 : highest;
}

uint8_t ColorFilterBits(const SCANPARAMETER& p, const unsigned char* inquiry)
{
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
    return p.ScanMethod != kMethodFlatbed && p.ScanMethod != kMethodTransparency && p.ScanMethod != kMethodExposure;
}

bool ExtendedOptionsApply(const SCANPARAMETER& p)
{
    return (p.ExtScanParam & kExtValid) && p.ScanMethod != kMethodFlatbed;
}

uint8_t SetCapEx1Byte(const SCANPARAMETER& p, const unsigned char* inquiry)
{
    uint8_t value = 0;
    if (p.ScanMethod == kMethodRearOnly)
        value = 0x08;
    else if (p.ScanMethod == kMethodDuplex)
        value = 0x10;
    if (!ExtendedOptionsApply(p))
        return value;
    if (p.ExtScanParam & kExtCapEx1Bit2)
        value |= 0x04;
    if (p.ExtScanParam & kExtMultiFeedContinue)
        value |= 0x40;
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
    if ((p.ExtScanParam & kExtValid) && (p.ExtScanParam & kExtUseTransOption))
        useTrans |= 0x08;
    return useTrans;
}

uint16_t ExposureValue(const SCANPARAMETER& p, const unsigned char* inquiry, uint16_t requested)
{
    if ((inquiry[kInqExposureByte] & 0x80) && p.ScanMethod == kMethodExposure)
        return requested;
    return 100;
}

void LogDescriptor(const unsigned char* d, uint32_t mainLevel, uint32_t detailLevel)
{
    LogField(mainLevel, "XRes", Word(d, 2));
    LogField(mainLevel, "YRes", Word(d, 4));
    LogField(mainLevel, "XStart", Dword(d, 6));
    LogField(mainLevel, "YStart", Dword(d, 10));
    LogField(mainLevel, "Width", Dword(d, 14));
    LogField(mainLevel, "Length", Dword(d, 18));
    LogField(detailLevel, "Brightness", d[22]);
    LogField(detailLevel, "Threshold", d[23]);
    LogField(detailLevel, "Contrast", d[24]);
    LogField(detailLevel, "ImageComp", d[25]);
    LogField(mainLevel, "BitsPerPixel", d[26]);
    LogField(detailLevel, "HalftoneNume", Word(d, 27));
    LogField(detailLevel, "RIF", d[29]);
    LogField(detailLevel, "BitOrder", Word(d, 30));
    LogField(detailLevel, "CompressType", d[32]);
    LogField(detailLevel, "CompressArg", d[33]);
    LogField(detailLevel, "wPaperLength", Word(d, 34));
    LogField(detailLevel, "VendorSP", d[40]);
    LogField(detailLevel, "VSPLength", d[41]);
    LogField(detailLevel, "ADF", d[42]);
    LogField(detailLevel, "Highlight", d[43]);
    LogField(detailLevel, "Shadow", d[44]);
    LogField(mainLevel, "PixelNum", Word(d, 45));
    LogField(mainLevel, "LineNum", Word(d, 47));
    LogField(detailLevel, "UseTrans", d[49]);
    LogField(detailLevel, "RExp", Word(d, 51));
    LogField(detailLevel, "GExp", Word(d, 53));
    LogField(detailLevel, "BExp", Word(d, 55));
    LogField(detailLevel, "SetCapEx1", d[57]);
    LogField(detailLevel, "AutoFocus", d[58]);
    LogField(mainLevel, "HiByteLineWidth", d[59]);
    LogField(mainLevel, "HiByteLineCount", d[60]);
    LogField(mainLevel, "byBGLine", d[61]);
    LogField(mainLevel, "PagesPerJob", d[62]);
    QmDbg(detailLevel, "WindowDesc.%-19s = 0x%02x", "SetCapEx2", d[63]);
    LogField(detailLevel, "UltraSonicIntension", d[64]);
    LogField(detailLevel, "JPEGQuality", d[65]);
}

}  // namespace window
