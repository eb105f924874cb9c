// Packed records of the qmusbdrv driver interface, shared by the driver and
// the application. Included by qmusbdrv.h; not meant to be included alone.
//
// Every record is byte-packed and little-endian in memory. Fields that the
// original 32-bit interface held as "long" are fixed 32-bit integers here, so
// the layouts stay the same on x86-64. Records holding a pointer keep a native
// pointer and therefore grow by the pointer's extra bytes; their checks are
// written in terms of sizeof(void*).
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the driver interface records are little-endian in memory");

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Device list: one entry per scanner found (or per supported model).

struct DeviceInformation {
  char szDeviceName[256];
  char szVendorName[64];
  char szModelName[64];
  char szSerialNumber[128];
  uint16_t wVendorID;
  uint16_t wProductID;
  // Zero, except in placeholder entries, which keep vendor and model text here.
  uint8_t Reserved1[124];
  int32_t LinkType;
  uint8_t ScannerType;
  uint8_t Reserved2[379];
};
static_assert(sizeof(DeviceInformation) == 1024, "DeviceInformation size");
static_assert(offsetof(DeviceInformation, szVendorName) == 256, "DeviceInformation layout");
static_assert(offsetof(DeviceInformation, szModelName) == 320, "DeviceInformation layout");
static_assert(offsetof(DeviceInformation, szSerialNumber) == 384, "DeviceInformation layout");
static_assert(offsetof(DeviceInformation, wVendorID) == 512, "DeviceInformation layout");
static_assert(offsetof(DeviceInformation, wProductID) == 514, "DeviceInformation layout");
static_assert(offsetof(DeviceInformation, Reserved1) == 516, "DeviceInformation layout");
static_assert(offsetof(DeviceInformation, LinkType) == 640, "DeviceInformation layout");
static_assert(offsetof(DeviceInformation, ScannerType) == 644, "DeviceInformation layout");

// The driver's own list entry: the public record plus the chip type.
struct GetDeviceStruct {
  DeviceInformation DevInfo;
  int32_t ASICtype;
};
static_assert(sizeof(GetDeviceStruct) == 1028, "GetDeviceStruct size");
static_assert(offsetof(GetDeviceStruct, ASICtype) == 1024, "GetDeviceStruct layout");

// ---------------------------------------------------------------------------
// Abilities: what the scanner can do (basic and extended form).

struct SCANNERABILITY {
  char Model[8];
  char FWversion[4];
  uint16_t OpticalRes;
  uint16_t MaxXRes;
  uint16_t MaxYRes;
  uint8_t DataWidth;
  uint8_t HasExtendAbility;
  uint8_t ImageType;
  uint8_t ScanMethod;
  uint16_t FlatbedMaxWidth;
  uint16_t FlatbedMaxLength;
  uint16_t ADFMaxWidth;
  uint16_t ADFMaxLength;
  uint8_t Reserved1;
  uint8_t HalftoneNum;
  uint8_t HighShadow;
  uint8_t Invert;
  uint16_t TransparencyMaxWidth;
  uint16_t TransparencyMaxLength;
  uint8_t ButtonNumber;
  uint8_t Reserved2[5];
};
static_assert(sizeof(SCANNERABILITY) == 44, "SCANNERABILITY size");
static_assert(offsetof(SCANNERABILITY, FWversion) == 8, "SCANNERABILITY layout");
static_assert(offsetof(SCANNERABILITY, OpticalRes) == 12, "SCANNERABILITY layout");
static_assert(offsetof(SCANNERABILITY, DataWidth) == 18, "SCANNERABILITY layout");
static_assert(offsetof(SCANNERABILITY, ScanMethod) == 21, "SCANNERABILITY layout");
static_assert(offsetof(SCANNERABILITY, FlatbedMaxWidth) == 22, "SCANNERABILITY layout");
static_assert(offsetof(SCANNERABILITY, HalftoneNum) == 31, "SCANNERABILITY layout");
static_assert(offsetof(SCANNERABILITY, TransparencyMaxWidth) == 34, "SCANNERABILITY layout");
static_assert(offsetof(SCANNERABILITY, ButtonNumber) == 38, "SCANNERABILITY layout");

struct SCANNERABILITYEX {
  char VendorName[12];
  char ModelName[20];
  char FirmwareVersion[8];
  char PortType[12];
  char PortAddress[8];
  uint8_t HalftoneIndex[8];
  uint32_t ScannerCapability;
  uint32_t DriverFunctionSupport;
  uint32_t ReserveA;
  uint16_t FlatbedMaxWidth;
  uint16_t FlatbedMaxLength;
  uint16_t ADFMaxWidth;
  uint16_t ADFMaxLength;
  uint16_t OpticalRes;
  uint16_t MaxGrayXRes;
  uint16_t MaxGrayYRes;
  uint16_t MaxColorXRes;
  uint16_t MaxColorYRes;
  uint16_t ImageType;
  uint16_t ScanMethod;
  uint16_t ReserveB;
  uint8_t ChannelsPerPixel;
  uint8_t BitsPerChannel;
  uint8_t HalftoneNum;
  uint8_t ErrorDiffusionNum;
  uint8_t LineartPixelBound;
  uint8_t GrayPixelBound;
  uint8_t ColorPixelBound;
  uint8_t HalftonePixelBound;
  uint8_t ErrorDiffusionPixelBound;
  uint8_t Gray4bitsPixelBound;
  uint32_t ScannerCapability2;
  uint32_t DriverFunctionSupport2;
  uint16_t TransparencyMaxWidth;
  uint16_t TransparencyMaxLength;
  uint16_t MaxShadingTarget;
  uint8_t ButtonNumber;
  uint16_t ExtIndex;
  uint8_t YCbCrCapability;
  uint8_t UltraSonicSensorCount;
  uint32_t ScannerCapability3;
  // Bytes 137-141 are zero from this driver; the application reads the
  // backing colour of drivers that report one from byte 138.
  uint8_t Reserve1;
  uint8_t bBackgroundColor;
  uint8_t Reserve2[3];
};
static_assert(sizeof(SCANNERABILITYEX) == 142, "SCANNERABILITYEX size");
static_assert(offsetof(SCANNERABILITYEX, ModelName) == 12, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, FirmwareVersion) == 32, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, PortType) == 40, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, PortAddress) == 52, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, HalftoneIndex) == 60, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, ScannerCapability) == 68, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, FlatbedMaxWidth) == 80, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, OpticalRes) == 88, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, ImageType) == 98, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, ScanMethod) == 100, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, ChannelsPerPixel) == 104, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, LineartPixelBound) == 108, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, Gray4bitsPixelBound) == 113, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, ScannerCapability2) == 114, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, DriverFunctionSupport2) == 118, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, TransparencyMaxWidth) == 122, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, ButtonNumber) == 128, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, ExtIndex) == 129, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, YCbCrCapability) == 131, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, UltraSonicSensorCount) == 132, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, ScannerCapability3) == 133, "SCANNERABILITYEX layout");
static_assert(offsetof(SCANNERABILITYEX, bBackgroundColor) == 138, "SCANNERABILITYEX layout");

// ---------------------------------------------------------------------------
// Scan parameters of the next page, as the application asks for them.

struct SCANPARAMETER {
  uint16_t Left;
  uint16_t Top;
  uint16_t Width;
  uint16_t Length;
  uint16_t PixelNum;
  uint16_t LineNum;
  uint8_t ScanMode;
  uint8_t ScanMethod;
  uint8_t BitsPerPixel;
  uint8_t ScanSpeed;
  uint8_t Contrast;
  uint8_t Brightness;
  uint8_t HTPatternNo;
  uint8_t Highlight;
  uint8_t Shadow;
  uint8_t ColorFilter;
  uint8_t Invert;
  uint8_t IntelligentMultiFeedStyle;
  uint16_t ExtScanParam;
  uint16_t RExp;
  uint16_t GExp;
  uint16_t BExp;
  uint16_t Xres;
  uint16_t YRes;
  uint16_t RGain;
  uint16_t GGain;
  uint16_t BGain;
  int16_t lensPosition;
  uint8_t BGline;
  uint8_t byTotalPages;
  uint8_t CompressionArg;
  uint16_t HiWordLength;
  uint16_t HiWordLineNum;
  uint8_t UltraSonicIntension;
  // Not logged; bit 7 of the fourth byte adds to the intelligent multi-feed style.
  uint8_t Reserved[10];
  uint8_t EnableBatchScan;
  uint16_t wPaperLength;
  uint16_t ExtIndex;
  uint16_t ExtSize;
};
static_assert(sizeof(SCANPARAMETER) == 69, "SCANPARAMETER size");
static_assert(offsetof(SCANPARAMETER, PixelNum) == 8, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, ScanMode) == 12, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, ColorFilter) == 21, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, ExtScanParam) == 24, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, Xres) == 32, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, YRes) == 34, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, lensPosition) == 42, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, byTotalPages) == 45, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, HiWordLength) == 47, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, HiWordLineNum) == 49, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, UltraSonicIntension) == 51, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, Reserved) == 52, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, EnableBatchScan) == 62, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, wPaperLength) == 63, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, ExtIndex) == 65, "SCANPARAMETER layout");
static_assert(offsetof(SCANPARAMETER, ExtSize) == 67, "SCANPARAMETER layout");

// ---------------------------------------------------------------------------
// Image reads: request and result of one read of the open page.

struct IO_STATUS {
  uint8_t* pBuffer;
  uint32_t dwRequest;
  uint32_t dwLines;
  uint32_t dwEffective;
  uint32_t dwReserved[4];
};
static_assert(sizeof(IO_STATUS) == sizeof(void*) + 28, "IO_STATUS size");
static_assert(offsetof(IO_STATUS, dwRequest) == sizeof(void*), "IO_STATUS layout");
static_assert(offsetof(IO_STATUS, dwLines) == sizeof(void*) + 4, "IO_STATUS layout");
static_assert(offsetof(IO_STATUS, dwEffective) == sizeof(void*) + 8, "IO_STATUS layout");
static_assert(offsetof(IO_STATUS, dwReserved) == sizeof(void*) + 12, "IO_STATUS layout");

// Front and rear buffers, per-call status byte and JPEG result.
struct IO_STATUS2 {
  uint32_t dwStructSize;
  uint32_t dwFlag;
  uint8_t* pFrontBuffer;
  uint8_t* pRearBuffer;
  uint32_t dwBufferSize;
  uint32_t dwReturnSize;
  uint32_t dwEffective;
  uint32_t dwReserved1;
  uint32_t dwReserved2;
  uint8_t byStatus[4];
  uint32_t dwJPEGResultLength;
  uint8_t Reserved[24];
};
static_assert(sizeof(IO_STATUS2) == 2 * sizeof(void*) + 60, "IO_STATUS2 size");
static_assert(offsetof(IO_STATUS2, pFrontBuffer) == 8, "IO_STATUS2 layout");
static_assert(offsetof(IO_STATUS2, pRearBuffer) == 8 + sizeof(void*), "IO_STATUS2 layout");
static_assert(offsetof(IO_STATUS2, dwBufferSize) == 8 + 2 * sizeof(void*), "IO_STATUS2 layout");
static_assert(offsetof(IO_STATUS2, dwReturnSize) == 12 + 2 * sizeof(void*), "IO_STATUS2 layout");
static_assert(offsetof(IO_STATUS2, dwEffective) == 16 + 2 * sizeof(void*), "IO_STATUS2 layout");
static_assert(offsetof(IO_STATUS2, byStatus) == 28 + 2 * sizeof(void*), "IO_STATUS2 layout");
static_assert(offsetof(IO_STATUS2, dwJPEGResultLength) == 32 + 2 * sizeof(void*),
              "IO_STATUS2 layout");

// The value callers put in IO_STATUS2::dwStructSize.
inline constexpr uint32_t QM_IO_STATUS2_SIZE = sizeof(IO_STATUS2);

// ---------------------------------------------------------------------------
// Non-volatile memory: counters, factory offsets, dates and names.

struct NVMDATA {
  uint32_t PadScanCount;
  uint32_t ADFSingleModeScanCount;
  uint32_t ADFDuplexModeScanCount;
  uint32_t FlatbedScanCount;
  int16_t LeadingEdgeFlatbed;
  int16_t SideEdgeFlatbed;
  int16_t LeadingEdgeADFFrontPage;
  int16_t SideEdgeADFFrontPage;
  int16_t LeadingEdgeADFRearPage;
  int16_t SideEdgeADFRearPage;
  uint16_t BornMonth;
  uint16_t BornDay;
  uint16_t BornYear;
  uint16_t FirstScanMonth;
  uint16_t FirstScanDay;
  uint16_t FirstScanYear;
  uint16_t VerticalMagnification;
  uint16_t HorizontalMagnification;
  uint8_t CCDType;
  uint8_t ScanSpeed;
  char SN[24];
  uint16_t PowerSavingTime;
  uint8_t AutoFeed;
  uint32_t RollerCount;
  uint32_t MultifeedCount;
  uint32_t JamCount;
  uint8_t Reserved1;
  char IdentifyInfo[16];
  char FormalName[16];
  uint8_t FunctionCode;
  uint8_t PreFeed;
  uint8_t PreFeedTime;
  uint8_t ButtonNumber;
  uint16_t PowerOffTime;  // kept in the device's byte order
  uint8_t Unused[4];
};
static_assert(sizeof(NVMDATA) == 128, "NVMDATA size");
static_assert(offsetof(NVMDATA, LeadingEdgeFlatbed) == 16, "NVMDATA layout");
static_assert(offsetof(NVMDATA, BornMonth) == 28, "NVMDATA layout");
static_assert(offsetof(NVMDATA, HorizontalMagnification) == 42, "NVMDATA layout");
static_assert(offsetof(NVMDATA, CCDType) == 44, "NVMDATA layout");
static_assert(offsetof(NVMDATA, SN) == 46, "NVMDATA layout");
static_assert(offsetof(NVMDATA, PowerSavingTime) == 70, "NVMDATA layout");
static_assert(offsetof(NVMDATA, AutoFeed) == 72, "NVMDATA layout");
static_assert(offsetof(NVMDATA, RollerCount) == 73, "NVMDATA layout");
static_assert(offsetof(NVMDATA, MultifeedCount) == 77, "NVMDATA layout");
static_assert(offsetof(NVMDATA, JamCount) == 81, "NVMDATA layout");
static_assert(offsetof(NVMDATA, IdentifyInfo) == 86, "NVMDATA layout");
static_assert(offsetof(NVMDATA, FormalName) == 102, "NVMDATA layout");
static_assert(offsetof(NVMDATA, FunctionCode) == 118, "NVMDATA layout");
static_assert(offsetof(NVMDATA, ButtonNumber) == 121, "NVMDATA layout");
static_assert(offsetof(NVMDATA, PowerOffTime) == 122, "NVMDATA layout");

// Factory initialisation of the non-volatile memory. DataSize says how many
// bytes of the record are valid; the driver reads at most these 55.
struct InitNVMData {
  uint32_t DataSize;
  char SN[24];
  char EN[16];
  uint8_t CSIC_Code;
  uint8_t RegionCode;
  uint8_t CountryCode;
  uint8_t CCDType;
  uint8_t MacAddress[6];
  uint8_t FunctionCode;
};
static_assert(sizeof(InitNVMData) == 55, "InitNVMData size");
static_assert(offsetof(InitNVMData, SN) == 4, "InitNVMData layout");
static_assert(offsetof(InitNVMData, EN) == 28, "InitNVMData layout");
static_assert(offsetof(InitNVMData, CSIC_Code) == 44, "InitNVMData layout");
static_assert(offsetof(InitNVMData, CCDType) == 47, "InitNVMData layout");
static_assert(offsetof(InitNVMData, MacAddress) == 48, "InitNVMData layout");
static_assert(offsetof(InitNVMData, FunctionCode) == 54, "InitNVMData layout");

// Endorser memory: no layout is defined; passed through by pointer only.
struct EndorserNVMDATA;

// ---------------------------------------------------------------------------
// Buttons: button set-up and the last button report.

struct BUTTONINFO {
  uint32_t Ability1;
  uint16_t ButtonNum;
  uint16_t MapIndex;
  uint8_t Reserved[16];
};
static_assert(sizeof(BUTTONINFO) == 24, "BUTTONINFO size");
static_assert(offsetof(BUTTONINFO, ButtonNum) == 4, "BUTTONINFO layout");
static_assert(offsetof(BUTTONINFO, MapIndex) == 6, "BUTTONINFO layout");

// Bytes 0-7: the device's 8-byte button report (byte 0 bit 7 pressed,
// byte 1 event, byte 6 function number).
struct READBUTTONINDEX {
  uint8_t Report[8];
  uint8_t Reserved[8];
};
static_assert(sizeof(READBUTTONINDEX) == 16, "READBUTTONINDEX size");
static_assert(offsetof(READBUTTONINDEX, Reserved) == 8, "READBUTTONINDEX layout");

// ---------------------------------------------------------------------------
// Multi-feed detection: ultrasonic concern area and intelligent multi-feed data.

struct UltraSonicConcernAreaParameter {
  uint16_t index;
  uint16_t itemCount;
  uint8_t AreaData[4];  // stored and sent to the device unchanged
};
static_assert(sizeof(UltraSonicConcernAreaParameter) == 8, "UltraSonicConcernAreaParameter size");
static_assert(offsetof(UltraSonicConcernAreaParameter, itemCount) == 2,
              "UltraSonicConcernAreaParameter layout");
static_assert(offsetof(UltraSonicConcernAreaParameter, AreaData) == 4,
              "UltraSonicConcernAreaParameter layout");

// Device-defined block, passed through unchanged; its first 32-bit word is its size.
struct QM_IntelligentMultiFeedData;

// ---------------------------------------------------------------------------
// Image processing in the device: colour matrix.

// Nine coefficients row by row, in units of 1/10000 (10000 = 1.0).
struct COLORMATRIX {
  uint16_t wMatrixSize;  // must be 3
  int32_t Coefficient[9];
};
static_assert(sizeof(COLORMATRIX) == 38, "COLORMATRIX size");
static_assert(offsetof(COLORMATRIX, Coefficient) == 2, "COLORMATRIX layout");

// ---------------------------------------------------------------------------
// Maintenance: raw optical data, calibration control, flash memory, edges.

// PRNU measurement result; PRNUMethod is an input (0 flatbed, 1 feeder front,
// 2 feeder rear).
struct RAWDATAINFO {
  uint32_t Ability1;
  uint16_t max[3];
  uint16_t min[3];
  uint16_t ave[3];
  uint16_t maxIndex[3];
  uint16_t minIndex[3];
  uint8_t PRNUMethod;
};
static_assert(sizeof(RAWDATAINFO) == 35, "RAWDATAINFO size");
static_assert(offsetof(RAWDATAINFO, max) == 4, "RAWDATAINFO layout");
static_assert(offsetof(RAWDATAINFO, min) == 10, "RAWDATAINFO layout");
static_assert(offsetof(RAWDATAINFO, ave) == 16, "RAWDATAINFO layout");
static_assert(offsetof(RAWDATAINFO, maxIndex) == 22, "RAWDATAINFO layout");
static_assert(offsetof(RAWDATAINFO, minIndex) == 28, "RAWDATAINFO layout");
static_assert(offsetof(RAWDATAINFO, PRNUMethod) == 34, "RAWDATAINFO layout");

// Settings for raw and shading scans; the driver keeps the whole record.
struct SetRawDataControl {
  uint16_t resolution;
  uint8_t rExposure;
  uint8_t gExposure;
  uint8_t bExposure;
  uint8_t rGain;
  uint8_t gGain;
  uint8_t bGain;
  int32_t carriageSteps;
  int32_t lenseSteps;
  uint8_t RawDataMode;
  uint8_t ScanMethod;
  uint8_t Reserved[14];
};
static_assert(sizeof(SetRawDataControl) == 32, "SetRawDataControl size");
static_assert(offsetof(SetRawDataControl, carriageSteps) == 8, "SetRawDataControl layout");
static_assert(offsetof(SetRawDataControl, lenseSteps) == 12, "SetRawDataControl layout");
static_assert(offsetof(SetRawDataControl, RawDataMode) == 16, "SetRawDataControl layout");
static_assert(offsetof(SetRawDataControl, ScanMethod) == 17, "SetRawDataControl layout");

// Raw-data control block as sent to the device (device byte order).
struct QM_ControlRawData {
  uint8_t byResolution[2];  // big-endian
  uint8_t rExposure;
  uint8_t gExposure;
  uint8_t bExposure;
  uint8_t rGain;
  uint8_t gGain;
  uint8_t bGain;
  uint8_t RawDataMode;
  uint8_t ShadingStatus;
  uint8_t PRNURequest;
  uint8_t ScanMethod;  // 0 flatbed, 1 feeder front, 5 feeder rear
  uint8_t Reserved[4];
};
static_assert(sizeof(QM_ControlRawData) == 16, "QM_ControlRawData size");
static_assert(offsetof(QM_ControlRawData, RawDataMode) == 8, "QM_ControlRawData layout");
static_assert(offsetof(QM_ControlRawData, ScanMethod) == 11, "QM_ControlRawData layout");

// Argument of SendControlRawData: no layout is defined.
struct ControlRawData;

// Format of the device's raw data, words in host order once read.
struct QM_RawDataFormat {
  uint16_t wPixelPerLine;
  uint16_t wDataFormat;
  uint16_t w1stEffectivePixelPos;
  uint16_t wSideEdgePixelNum;
  uint16_t wLastEffectivePixelPos;
  uint8_t Reserved[22];
};
static_assert(sizeof(QM_RawDataFormat) == 32, "QM_RawDataFormat size");
static_assert(offsetof(QM_RawDataFormat, wLastEffectivePixelPos) == 8, "QM_RawDataFormat layout");

// Size of each flash memory type, in units of BytesPerUnit.
struct FLASHRAMINFO {
  uint8_t BytesPerUnit;
  uint8_t Ability1;
  uint32_t FlashRamSize[8];
  uint8_t Reserved[6];
};
static_assert(sizeof(FLASHRAMINFO) == 40, "FLASHRAMINFO size");
static_assert(offsetof(FLASHRAMINFO, FlashRamSize) == 2, "FLASHRAMINFO layout");
static_assert(offsetof(FLASHRAMINFO, Reserved) == 34, "FLASHRAMINFO layout");

// One flash memory of a multi-function device; Type is also the input.
struct QMMFP_FlashRAMInformation {
  uint32_t Type;
  uint32_t Address;
  uint32_t TotalSize;
  uint32_t UsedSize;
  uint8_t Reserved1[8];
  uint8_t Flag;
  uint8_t Reserved2[7];
};
static_assert(sizeof(QMMFP_FlashRAMInformation) == 32, "QMMFP_FlashRAMInformation size");
static_assert(offsetof(QMMFP_FlashRAMInformation, UsedSize) == 12,
              "QMMFP_FlashRAMInformation layout");
static_assert(offsetof(QMMFP_FlashRAMInformation, Flag) == 24, "QMMFP_FlashRAMInformation layout");

// Leading and side edge offsets of the scan sources, and shading targets.
struct LeadingSizeEdgeData {
  int16_t FBLeading;
  int16_t FBLeftSide;
  int16_t ADF_Leading;
  int16_t ADF_ReverseLeading;
  int16_t ADF_Side;
  int16_t ADF_ReverseSide;
  uint8_t bySensorIndex;
  uint16_t wShadingTarget[3];
};
static_assert(sizeof(LeadingSizeEdgeData) == 19, "LeadingSizeEdgeData size");
static_assert(offsetof(LeadingSizeEdgeData, ADF_ReverseSide) == 10, "LeadingSizeEdgeData layout");
static_assert(offsetof(LeadingSizeEdgeData, bySensorIndex) == 12, "LeadingSizeEdgeData layout");
static_assert(offsetof(LeadingSizeEdgeData, wShadingTarget) == 13, "LeadingSizeEdgeData layout");

// ---------------------------------------------------------------------------
// Multi-function devices: panel, backup data, firmware.

// Panel information; the meaning of each field is the device's.
struct pannel_info {
  uint8_t byValue0;
  uint8_t byValue1;
  uint16_t wValue2;
  uint16_t wValue3;
  uint8_t byValue4;
  uint8_t byValue5;
};
static_assert(sizeof(pannel_info) == 8, "pannel_info size");
static_assert(offsetof(pannel_info, wValue2) == 2, "pannel_info layout");
static_assert(offsetof(pannel_info, wValue3) == 4, "pannel_info layout");
static_assert(offsetof(pannel_info, byValue4) == 6, "pannel_info layout");

// Backup data waiting in the device (BDfileType 0 copy job, 1 print job).
struct QMMFP_BackupInfo {
  uint32_t BDfileSize;
  uint32_t BDfileType;
  uint8_t Reserved[12];
};
static_assert(sizeof(QMMFP_BackupInfo) == 20, "QMMFP_BackupInfo size");
static_assert(offsetof(QMMFP_BackupInfo, BDfileType) == 4, "QMMFP_BackupInfo layout");

// The device's firmware status bytes.
struct QM_FirmwareStatus {
  uint8_t Status[8];
};
static_assert(sizeof(QM_FirmwareStatus) == 8, "QM_FirmwareStatus size");

// Four firmware version texts. The driver writes them by byte offset: a text
// may run over the start of the next field, and the fourth takes 63 characters.
struct FIRMWARE_INFO {
  uint8_t Reserved1[32];
  char szVersion1[32];
  char szVersion2[32];
  char szVersion3[32];
  char szVersion4[64];
  uint8_t Reserved2[320];
};
static_assert(sizeof(FIRMWARE_INFO) == 512, "FIRMWARE_INFO size");
static_assert(offsetof(FIRMWARE_INFO, szVersion1) == 32, "FIRMWARE_INFO layout");
static_assert(offsetof(FIRMWARE_INFO, szVersion2) == 64, "FIRMWARE_INFO layout");
static_assert(offsetof(FIRMWARE_INFO, szVersion3) == 96, "FIRMWARE_INFO layout");
static_assert(offsetof(FIRMWARE_INFO, szVersion4) == 128, "FIRMWARE_INFO layout");

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Structure and member tags of SetMemberOfStructure (32-bit, any value may be
// passed; only the gamma-index record does anything).

enum QMDS_TAG : int32_t { QMDS_GAMMA_INDEX_STRUCTURE = 2 };
enum QMDSM_TAG : int32_t { QMDSM_GAMMA_INDEX = 2 };
