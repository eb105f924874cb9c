// The bits of the scanner's ability record that the application acts on.
#pragma once

#include <cstdint>

// ScannerCapability
inline constexpr uint32_t kSupportGrayWhite = 0x00000010;
inline constexpr uint32_t kSupportKeepWindowParam = 0x02000000;

// ScannerCapability2
inline constexpr uint32_t kSupportPaperLength = 0x00020000;
inline constexpr uint32_t kSupportHTuneScanLength = 0x00400000;
inline constexpr uint32_t kHaveUltraSonicSensor = 0x04000000;
inline constexpr uint32_t kCanMultifeedStopAndContinue = 0x08000000;
inline constexpr uint32_t kCanEjectPaperOppositeDirection = 0x20000000;
inline constexpr uint32_t kNeedCheckCalibrationData = 0x40000000;

// DriverFunctionSupport2
inline constexpr uint32_t kTuneScanLengthFunction = 0x00000080;

// ImageType: colour scans use scan mode 4 instead of 3.
inline constexpr uint16_t kImageTypeColorMode4 = 0x0020;

// ScanMethod: the scan sources.
inline constexpr uint16_t kScanMethodBothSides = 0x0004;
inline constexpr uint16_t kScanMethodFeederAndFlatbed = 0x0020;
inline constexpr uint16_t kScanMethodFlatbed = 0x0080;
