// The SET WINDOW descriptor of the SCSI-style command set: the field rules
// that the generic descriptor (CIoObject) and the TZ2200 transport's own
// descriptor share, and the log of a built descriptor. Multi-byte fields are
// big-endian; `inquiry` is the transport's 160-byte inquiry copy.
#pragma once

#include "qmusbdrv.h"

#include <cstddef>
#include <cstdint>

namespace window {

// Size of the descriptor (bytes 62-70 stay inside the driver for some devices).
constexpr size_t kDescriptorSize = 71;

// INQUIRY bytes the descriptors read.
constexpr size_t kInqExposureByte = 51;        // bit 7: exposures are sent for scan method 3
constexpr size_t kInqColorFilterByte = 52;     // bit 7: filter bits 0x30 for ColorFilter 0
constexpr size_t kInqHalftoneMaxByte = 63;     // highest halftone pattern number
constexpr size_t kInqDuplexByte = 128;         // bit 5: duplex lines not doubled
constexpr size_t kInqMultiFeedStopByte = 133;  // bit 7: stop and continue after a multi-feed

// ExtScanParam bits.
constexpr uint16_t kExtValid = 0x8000;
constexpr uint16_t kExtUseTransOption = 0x4000;
constexpr uint16_t kExtCapEx1Bit2 = 0x2000;
constexpr uint16_t kExtMultiFeedContinue = 0x0400;
constexpr uint16_t kExtDuplexFlagA = 0x0100;
constexpr uint16_t kExtDuplexFlagB = 0x0080;
constexpr uint16_t kExtCapEx2Bit5 = 0x0020;
constexpr uint16_t kExtUltraSonic = 0x0010;
constexpr uint16_t kMultiFeedStopContNextPage = 0x0008;
constexpr uint16_t kExtCapEx2Bit2 = 0x0004;
constexpr uint16_t kExtCapEx2Bit1 = 0x0002;
constexpr uint16_t kExtCompressionPlus = 0x0001;

// Scan methods.
constexpr uint8_t kMethodFlatbed = 0;
constexpr uint8_t kMethodTransparency = 2;
constexpr uint8_t kMethodExposure = 3;
constexpr uint8_t kMethodDuplex = 4;
constexpr uint8_t kMethodRearOnly = 5;

struct ScanModeCoding {
    uint8_t imageComp;
    uint8_t compressType;
    uint8_t compressArg;
};

// Image composition and compression of a ScanMode; null for 5 and above 12.
const ScanModeCoding* CodingOf(uint8_t scanMode);
bool IsJpegMode(uint8_t scanMode);

// Byte of the brightness and contrast fields: a signed byte around 128.
uint8_t CenteredByte(uint8_t value);
// 24 bits go as 8, 48 and 16 as 12; ScanMode 6 always as 8.
uint8_t DescriptorBitsPerPixel(const SCANPARAMETER& p);
// Composition 1: HTPatternNo - 1 for a pattern the device has, else its last
// pattern; other compositions `otherwise`.
uint16_t HalftoneNumber(const SCANPARAMETER& p, const unsigned char* inquiry, uint8_t imageComp, uint16_t otherwise);
// The colour-filter bits of the ADF byte for ColorFilter 0 to 4.
uint8_t ColorFilterBits(const SCANPARAMETER& p, const unsigned char* inquiry);
// A feeder scan (not flatbed, transparency or exposure).
bool IsFeederScan(const SCANPARAMETER& p);
// The validated ExtScanParam bits count (bit 0x8000, a method other than flatbed).
bool ExtendedOptionsApply(const SCANPARAMETER& p);
uint8_t SetCapEx1Byte(const SCANPARAMETER& p, const unsigned char* inquiry);
uint8_t UseTransByte(const SCANPARAMETER& p);
uint16_t ExposureValue(const SCANPARAMETER& p, const unsigned char* inquiry, uint16_t requested);

// One "WindowDesc." line per field; the position, size and line fields at
// `mainLevel`, the others at `detailLevel`.
void LogDescriptor(const unsigned char* d, uint32_t mainLevel, uint32_t detailLevel);

}  // namespace window
