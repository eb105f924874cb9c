// The qmusbdrv driver interface, shared by the driver library and the
// application that loads it at run time: packed records, driver error codes,
// the exported functions and their function-pointer types.
//
// Every export returns 1 for success and 0 for failure; the reason of a
// failure is read with GetScannerStatusEx. Records cross by pointer and belong
// to the caller, except the list of GetDeviceList (freed by DestroyDeviceList).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qmusbdrv_records.h"

// ---------------------------------------------------------------------------
// Driver error codes. A failure stores its code; success leaves it unchanged.

inline constexpr uint32_t QM_ERR_NONE = 0;

// Parameters and requests.
inline constexpr uint32_t QM_ERR_ILLEGAL_PARAMETER = 116;          // scan parameter
inline constexpr uint32_t QM_ERR_ILLEGAL_IMAGE_MODE = 117;         // scan parameter: image mode
inline constexpr uint32_t QM_ERR_ILLEGAL_SERVICE_PARAMETER = 120;  // service call argument
inline constexpr uint32_t QM_ERR_NOT_SUPPORTED = 123;              // or unspecified
inline constexpr uint32_t QM_ERR_PARAMETER_CHECK = 151;
inline constexpr uint32_t QM_ERR_FLASH_PARAMETER_CHECK = 2005;     // flash information request

// Driver and system.
inline constexpr uint32_t QM_ERR_NOT_FOUND = 129;  // scanner not found or not answering
inline constexpr uint32_t QM_ERR_BUSY = 150;       // driver busy: device access lock refused
inline constexpr uint32_t QM_ERR_NO_MEMORY = 152;
inline constexpr uint32_t QM_ERR_SYSTEM = 250;
inline constexpr uint32_t QM_ERR_SEND_COMMAND = 163;  // sending a command failed

// Paper, feeder and accessories.
inline constexpr uint32_t QM_ERR_PAPER_JAM = 103;
inline constexpr uint32_t QM_ERR_COVER_OPEN = 104;  // feeder cover open
inline constexpr uint32_t QM_ERR_NO_PAPER = 105;    // no paper in the feeder
inline constexpr uint32_t QM_ERR_NO_TRANSPARENCY_UNIT = 107;
inline constexpr uint32_t QM_ERR_END_OF_PAGE = 184;
inline constexpr uint32_t QM_ERR_MULTI_FEED = 187;
inline constexpr uint32_t QM_ERR_NO_ACCESSORY = 188;  // feeder or other accessory missing
inline constexpr uint32_t QM_ERR_END_OF_PAGE_MULTI_FEED = 189;

// Scanner state and hardware.
inline constexpr uint32_t QM_ERR_SENSOR_LOCKED = 10;    // sensor error, scanner locked
inline constexpr uint32_t QM_ERR_POWER_OR_CABLE = 101;  // power off or cable failure
inline constexpr uint32_t QM_ERR_SCANNER_INTERNAL = 154;
inline constexpr uint32_t QM_ERR_END_IMAGE = 158;
inline constexpr uint32_t QM_ERR_STOP_BUTTON = 159;  // stopped by the scanner's stop button
inline constexpr uint32_t QM_ERR_SCANNER_BUSY = 162;
inline constexpr uint32_t QM_ERR_WARMING_UP = 164;
inline constexpr uint32_t QM_ERR_CARRIAGE_HOME = 176;  // carriage home or lock error
inline constexpr uint32_t QM_ERR_LAMP_ON = 178;        // lamp cannot be turned on
inline constexpr uint32_t QM_ERR_SCANNER_LOCK = 179;
inline constexpr uint32_t QM_ERR_FLATBED_HOME_SENSOR = 190;
inline constexpr uint32_t QM_ERR_FEEDER_HOME_SENSOR = 191;
inline constexpr uint32_t QM_ERR_FLATBED_MEMORY = 192;
inline constexpr uint32_t QM_ERR_FEEDER_MEMORY = 193;
inline constexpr uint32_t QM_ERR_FLATBED_LAMP = 194;
inline constexpr uint32_t QM_ERR_FEEDER_LAMP = 195;

// Device conditions without a text of their own.
inline constexpr uint32_t QM_ERR_DEVICE_CONDITION_FIRST = 200;
inline constexpr uint32_t QM_ERR_DEVICE_CONDITION_LAST = 208;
inline constexpr uint32_t QM_ERR_DEVICE_CONDITION_2025 = 2025;
inline constexpr uint32_t QM_ERR_DEVICE_CONDITION_EXT_FIRST = 3201;
inline constexpr uint32_t QM_ERR_DEVICE_CONDITION_EXT_LAST = 3208;
// Tagged devices report status codes of their own from 2000 on, stored unchanged.
inline constexpr uint32_t QM_ERR_TAGGED_DEVICE_FIRST = 2000;

// ---------------------------------------------------------------------------
// Export declarations. The driver build (QMUSBDRV_BUILD) gives them default
// visibility; everything else in the library stays hidden.

#if defined(QMUSBDRV_BUILD)
#define QMDRV_API extern "C" __attribute__((visibility("default")))
#else
#define QMDRV_API extern "C"
#endif

// Device list and selection. The set-up calls (GetDeviceList, SelectDevice,
// InitializeDriver, InitializeScanner, TerminateDriver) may come while other
// threads are inside the driver: a job in progress ends first (the reads and
// StopScan of a page being read fail with 159; on the same scanner, and
// without one after TerminateDriver, so does the next page start), then they
// wait until those calls have left.
QMDRV_API int32_t GetDeviceList(DeviceInformation** ppDevInfo, uint32_t* count, uint32_t dwFlag);
QMDRV_API int32_t DestroyDeviceList(void* list);
QMDRV_API int32_t SelectDevice(char* name);
QMDRV_API int32_t GetOperatingDeviceName(char* dst, uint32_t len);

// Start and stop.
QMDRV_API int32_t InitializeDriver();
QMDRV_API int32_t InitializeScanner();
QMDRV_API int32_t TerminateDriver();

// Status: the first three arguments are ignored.
QMDRV_API int32_t GetScannerStatus(uint8_t* ignored1, uint8_t* ignored2, uint8_t* ignored3,
                                   uint8_t* status);
QMDRV_API int32_t GetScannerStatusEx(uint8_t* ignored1, uint8_t* ignored2, uint8_t* ignored3,
                                     uint32_t* status);

// Abilities.
QMDRV_API int32_t GetLogicalScannerAbility(SCANNERABILITY* ability, uint8_t index);
QMDRV_API int32_t GetLogicalScannerAbilityEx(SCANNERABILITYEX* ability, uint8_t index);
QMDRV_API int32_t GetScannerAbility(SCANNERABILITY* ability);
QMDRV_API int32_t GetScannerAbilityEx(SCANNERABILITYEX* ability);

// Lamp, feeder and device settings.
QMDRV_API int32_t GetLightStatus(uint8_t* status);
QMDRV_API int32_t LampOn();
QMDRV_API int32_t LampOff();
QMDRV_API int32_t DetectOtherAccessories(uint8_t* buffer, uint16_t length);
QMDRV_API int32_t GetADFStatus(uint8_t* status);
QMDRV_API int32_t SetPowerSaveTime(uint16_t minutes);
QMDRV_API int32_t SetSpeedMode(uint8_t mode);
QMDRV_API int32_t SwitchStrip(uint16_t strip);
QMDRV_API int32_t TuneScanLength(uint16_t direction, uint16_t lines, uint8_t portion);

// Multi-feed and ultrasonic sensors.
QMDRV_API int32_t ManageIntelligentMultiFeedData(uint8_t mode, uint32_t size,
                                                 QM_IntelligentMultiFeedData* data);
QMDRV_API int32_t ResetIntelligentMultiFeedData();
QMDRV_API int32_t SendUltraSonicConcernArea(UltraSonicConcernAreaParameter* area);
QMDRV_API int32_t ReadUltraSonicRawData(void* buffer, uint32_t size);

// Scan parameters, gamma and image filters.
QMDRV_API int32_t SetScanParameter(SCANPARAMETER* param);
QMDRV_API int32_t SetGammaTable(uint8_t* table, uint8_t color, uint16_t size);
QMDRV_API int32_t SetBatchScanParameter();
QMDRV_API int32_t Send2DConvolutionFilter(uint8_t enable, char* filter);
QMDRV_API int32_t SetColorMatrix(COLORMATRIX* matrix);
QMDRV_API int32_t SetConvolution(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                                 uint8_t scale);

// Scan job and image reading.
QMDRV_API int32_t StartScanJob();
QMDRV_API int32_t EndScanJob();
QMDRV_API int32_t StartScan();
QMDRV_API int32_t StopScan();
QMDRV_API int32_t DoCancel();
QMDRV_API int32_t ReadScanEx(IO_STATUS* io);
QMDRV_API int32_t ReadScanEx2(IO_STATUS2* io);
QMDRV_API int32_t ReadScan(uint8_t* ignored, uint8_t* buffer, uint32_t request);
QMDRV_API int32_t GetBackgroundRaster(uint8_t* buffer, uint32_t dwLength);

// Calibration and raw data.
QMDRV_API int32_t DoCalibration(uint8_t type, uint8_t mode, uint8_t bits);
QMDRV_API int32_t ShadingCalibration(uint8_t mode);
QMDRV_API int32_t GetRawDataInfo(RAWDATAINFO* info);
QMDRV_API int32_t SendRawDataControl(SetRawDataControl* control);
QMDRV_API int32_t SendControlRawData(ControlRawData* data, QM_RawDataFormat* format);
QMDRV_API int32_t ReadRawData(uint8_t* buffer, uint32_t dwLength);

// Non-volatile memory.
QMDRV_API int32_t ReadNVMData(NVMDATA* data);
QMDRV_API int32_t WriteNVMData(NVMDATA* data);
QMDRV_API int32_t InitializeNVM(InitNVMData* data);
QMDRV_API int32_t TestNVM();
QMDRV_API int32_t SetNVRAMValue(void* value, uint32_t bufSize, uint16_t wTag);
QMDRV_API int32_t ReadEndorserNVMData(EndorserNVMDATA* data);

// Tagged operations.
QMDRV_API int32_t GeneralOperation(uint8_t op, uint16_t tag, uint32_t dataType, uint16_t count,
                                   void* buffer);
QMDRV_API int32_t SetMemberOfStructure(QMDS_TAG structure, QMDSM_TAG member, void* data,
                                       uint32_t length, uint32_t* transferred);

// Buttons, LEDs, panel and LCD.
QMDRV_API int32_t InitialButton(BUTTONINFO* info);
QMDRV_API int32_t ReadPushButton(READBUTTONINDEX* index);
QMDRV_API int32_t ResetPushButton();
QMDRV_API int32_t CheckPushButton(uint16_t* value);
QMDRV_API int32_t ReadLEDNumber(uint8_t* number);
QMDRV_API int32_t SetLEDNumber(uint8_t number);
QMDRV_API int32_t ReadLcdInformation(pannel_info* info);
QMDRV_API int32_t SetLCD_String(char* text, uint8_t length);
QMDRV_API int32_t GetLCD_String(char* text, uint8_t* length);
QMDRV_API int32_t SetControlPanelParm(uint8_t index, uint8_t value);
QMDRV_API int32_t GetControlPanelParm(uint8_t index, uint8_t* value);

// Flash memory, registers and firmware.
QMDRV_API int32_t ReadFlashRAMInfo(FLASHRAMINFO* info);
QMDRV_API int32_t ReadFlashRAMData(uint8_t* buffer, uint32_t dwSize, uint8_t bFRType);
QMDRV_API int32_t WriteFlashRAMData(uint8_t* buffer, uint32_t dwSize, uint8_t bFRType);
QMDRV_API int32_t MFPReadFlashRAMInfo(QMMFP_FlashRAMInformation* info);
QMDRV_API int32_t MFPReadFlashRAMData(uint32_t dwAddress, uint8_t* buffer, uint32_t dwSize);
QMDRV_API int32_t MFPWriteFlashRAMData(uint32_t dwAddress, uint8_t* buffer, uint32_t dwSize);
QMDRV_API int32_t SendAsicRegister(uint16_t address, uint8_t value);
QMDRV_API int32_t WriteAsicRegister(uint16_t address, uint8_t value);
QMDRV_API int32_t ReadAsicRegister(uint16_t address, uint8_t* value);
QMDRV_API int32_t DetectFirmwareStatus(QM_FirmwareStatus* status);
QMDRV_API int32_t GetFirmwareVersion(FIRMWARE_INFO* info);
QMDRV_API int32_t DownLoadFirmware(char* filename);

// Multi-function services: application list, backup data, edges, fax.
QMDRV_API int32_t ReadAppList(uint32_t* checksum);
QMDRV_API int32_t SendAppList(uint32_t checksum);
QMDRV_API int32_t SendApplistAndCheckSum(uint16_t totalsizes, void* list);
QMDRV_API int32_t SendApplistKey();
QMDRV_API int32_t ReadBackupInfo(QMMFP_BackupInfo* info);
QMDRV_API int32_t ReadBackupData(uint8_t* pData, uint32_t dwSize);
QMDRV_API int32_t SendBackupDataFinishedEvent(uint32_t dwData);
QMDRV_API int32_t SendEdgeData(LeadingSizeEdgeData* data, uint8_t ScanMethod);
QMDRV_API int32_t ReadEdgeData(LeadingSizeEdgeData* data, uint8_t ScanMethod);
QMDRV_API int32_t SendFinishCmd();
QMDRV_API int32_t ReadFaxImage(char* filenamepath, char* faxName);

// No-operations kept for callers that expect them.
QMDRV_API int32_t ResetScanner();
QMDRV_API int32_t SetPrintPortMode();

// ---------------------------------------------------------------------------
// The exported names, in declaration order. X(name) is applied to each.

#define QM_DRIVER_EXPORTS(X)                                                              \
  X(GetDeviceList) X(DestroyDeviceList) X(SelectDevice) X(GetOperatingDeviceName)         \
  X(InitializeDriver) X(InitializeScanner) X(TerminateDriver)                             \
  X(GetScannerStatus) X(GetScannerStatusEx)                                               \
  X(GetLogicalScannerAbility) X(GetLogicalScannerAbilityEx) X(GetScannerAbility)          \
  X(GetScannerAbilityEx)                                                                  \
  X(GetLightStatus) X(LampOn) X(LampOff) X(DetectOtherAccessories) X(GetADFStatus)        \
  X(SetPowerSaveTime) X(SetSpeedMode) X(SwitchStrip) X(TuneScanLength)                    \
  X(ManageIntelligentMultiFeedData) X(ResetIntelligentMultiFeedData)                      \
  X(SendUltraSonicConcernArea) X(ReadUltraSonicRawData)                                   \
  X(SetScanParameter) X(SetGammaTable) X(SetBatchScanParameter)                           \
  X(Send2DConvolutionFilter) X(SetColorMatrix) X(SetConvolution)                          \
  X(StartScanJob) X(EndScanJob) X(StartScan) X(StopScan) X(DoCancel) X(ReadScanEx)        \
  X(ReadScanEx2) X(ReadScan) X(GetBackgroundRaster)                                       \
  X(DoCalibration) X(ShadingCalibration) X(GetRawDataInfo) X(SendRawDataControl)          \
  X(SendControlRawData) X(ReadRawData)                                                    \
  X(ReadNVMData) X(WriteNVMData) X(InitializeNVM) X(TestNVM) X(SetNVRAMValue)             \
  X(ReadEndorserNVMData)                                                                  \
  X(GeneralOperation) X(SetMemberOfStructure)                                             \
  X(InitialButton) X(ReadPushButton) X(ResetPushButton) X(CheckPushButton)                \
  X(ReadLEDNumber) X(SetLEDNumber) X(ReadLcdInformation) X(SetLCD_String)                 \
  X(GetLCD_String) X(SetControlPanelParm) X(GetControlPanelParm)                          \
  X(ReadFlashRAMInfo) X(ReadFlashRAMData) X(WriteFlashRAMData) X(MFPReadFlashRAMInfo)     \
  X(MFPReadFlashRAMData) X(MFPWriteFlashRAMData) X(SendAsicRegister)                      \
  X(WriteAsicRegister) X(ReadAsicRegister) X(DetectFirmwareStatus)                        \
  X(GetFirmwareVersion) X(DownLoadFirmware)                                               \
  X(ReadAppList) X(SendAppList) X(SendApplistAndCheckSum) X(SendApplistKey)               \
  X(ReadBackupInfo) X(ReadBackupData) X(SendBackupDataFinishedEvent) X(SendEdgeData)      \
  X(ReadEdgeData) X(SendFinishCmd) X(ReadFaxImage)                                        \
  X(ResetScanner) X(SetPrintPortMode)

// Function-pointer types for binding the exports by name: PFN_<export>.
#define QM_DECLARE_PFN(name) using PFN_##name = decltype(&name);
QM_DRIVER_EXPORTS(QM_DECLARE_PFN)
#undef QM_DECLARE_PFN

#define QM_EXPORT_NAME(name) #name,
inline constexpr const char* QM_DRIVER_EXPORT_NAMES[] = {QM_DRIVER_EXPORTS(QM_EXPORT_NAME)};
#undef QM_EXPORT_NAME

inline constexpr std::size_t QM_DRIVER_EXPORT_COUNT =
    sizeof(QM_DRIVER_EXPORT_NAMES) / sizeof(QM_DRIVER_EXPORT_NAMES[0]);
static_assert(QM_DRIVER_EXPORT_COUNT == 91, "the driver exports exactly 91 functions");

// ---------------------------------------------------------------------------
// Entry points that other driver libraries may offer and the application
// binds when present. This driver does not export them.

using PFN_GetPrepareStatus = int32_t (*)(uint8_t* status);
using PFN_IsCalibrationDataFileExist = int32_t (*)(uint8_t* exists);
using PFN_ResetCalibrationData = int32_t (*)(uint16_t* passes);
using PFN_DoCalibrationData = int32_t (*)();
