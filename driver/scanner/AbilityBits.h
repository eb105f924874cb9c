// The bits of the capability and driver-function words of the extended
// ability record, under the names the scanning application shows.
#pragma once

#include <cstdint>

// ScannerCapability
namespace cap {
// A mask belongs to one word only: 0x00000001 is TransCap here, IsPushButtonScanner in cap2 and
// InitializeDriver in dfs. All of them are plain uint32_t, so the compiler accepts a mask tested
// against the wrong word; the namespace prefix is what shows the mistake.
constexpr uint32_t TransCap = 0x00000001;
constexpr uint32_t ExposureTimeCtlCap = 0x00000002;
constexpr uint32_t FlatbedTransLightSwitchCap = 0x00000004;
constexpr uint32_t NeedDoTransCalibration = 0x00000008;
constexpr uint32_t SupportGrayWhite = 0x00000010;
constexpr uint32_t SupportIndexColor = 0x00000020;
constexpr uint32_t SupportAAS = 0x00000040;
constexpr uint32_t SupportGainCtl = 0x00000080;
// Independent of NeedDoCalibrationPerTime in the next bit: a word holding 0x00000300 has both, and
// a test of one mask tells nothing of the other.
constexpr uint32_t NeedPutWhitePaperDoCalibration = 0x00000100;
constexpr uint32_t NeedDoCalibrationPerTime = 0x00000200;
constexpr uint32_t ADFCanScanUnlimitedLength = 0x00000400;
constexpr uint32_t NeedDoPaperFeedPerTime = 0x00000800;
constexpr uint32_t Support3X3ColorTable = 0x00001000;
constexpr uint32_t Support1X3Filter = 0x00002000;
constexpr uint32_t SupportControlPowerSaveTime = 0x00004000;
constexpr uint32_t FWSearchLeadSideEdge = 0x00008000;
constexpr uint32_t CanDoPrescanRoughCalibraiton = 0x00010000;
constexpr uint32_t Scanner10BitCap = 0x00020000;
constexpr uint32_t HWSupportHighShadow = 0x00040000;
constexpr uint32_t HWSupportInvert = 0x00080000;
constexpr uint32_t QualityModeSupport = 0x00100000;
constexpr uint32_t SpeedModeSupport = 0x00200000;
// Named in the negative: the set bit says something is not needed, so an all-zero word does not
// claim it.
constexpr uint32_t NoNeedDLGammaTable = 0x00400000;
constexpr uint32_t SupportPushBotton = 0x00800000;
constexpr uint32_t SupportKeepGammaTable = 0x01000000;
constexpr uint32_t SupportKeepWindowParam = 0x02000000;
constexpr uint32_t SupportXYResDifference = 0x04000000;
// The values step from 0x04000000 to 0x10000000, leaving 0x08000000 without a name. Keep the gap:
// renumbering from here on would make each later mask test a different bit.
constexpr uint32_t SupportLightControl = 0x10000000;
constexpr uint32_t SupportQualitySpeedCalibration = 0x20000000;
constexpr uint32_t TwoModeADFScan = 0x40000000;
// The top bit of the word. As a signed 32-bit value it would be negative, so keep words and masks
// unsigned and test the result against zero, not for being greater than zero.
constexpr uint32_t SupportParameterEx2400Base = 0x80000000;
}  // namespace cap

// ScannerCapability2
namespace cap2 {
constexpr uint32_t IsPushButtonScanner = 0x00000001;
constexpr uint32_t SupportSWCalibration = 0x00000002;
constexpr uint32_t SupportDarkCalibration = 0x00000004;
// Covers the ADF alone; FlatbedNeedMirror is a bit of its own at 0x00001000, so each source needs
// its own test.
constexpr uint32_t ADFNeedMirror = 0x00000008;
constexpr uint32_t SWDoLineColorPack = 0x00000010;
constexpr uint32_t SupportDetectAccessories = 0x00000020;
constexpr uint32_t SupportASICAddressUpdate = 0x00000040;
constexpr uint32_t SupportNVMRecord = 0x00000080;
constexpr uint32_t SupportLightDetect = 0x00000100;
constexpr uint32_t IsQuenmarProduct = 0x00000200;
constexpr uint32_t SupportPRNUTest = 0x00000400;
constexpr uint32_t SupportSWNewCalibration = 0x00000800;
constexpr uint32_t FlatbedNeedMirror = 0x00001000;
constexpr uint32_t SupportDuplex = 0x00002000;
constexpr uint32_t SupportInterlaceDuplex = 0x00004000;
constexpr uint32_t SupportDualModeADF = 0x00008000;
// Another negative name: here a clear bit is the permissive answer, the reverse of the Support
// masks around it.
constexpr uint32_t DontSupportSubstituteGray = 0x00010000;
constexpr uint32_t SupportPaperLength = 0x00020000;
constexpr uint32_t SupportReadBackground = 0x00040000;
constexpr uint32_t SupportBatchScan = 0x00080000;
constexpr uint32_t SupportLeftEdge = 0x00100000;
constexpr uint32_t SupportRightEdge = 0x00200000;
constexpr uint32_t SupportHTuneScanLength = 0x00400000;
constexpr uint32_t SupportYCbCr = 0x00800000;
constexpr uint32_t SupportContinuousScan = 0x01000000;
constexpr uint32_t Is3PassADF = 0x02000000;
constexpr uint32_t HaveUltraSonicSensor = 0x04000000;
constexpr uint32_t CanMultifeedStopAndContinue = 0x08000000;
constexpr uint32_t CanDisablePaperJamSensor = 0x10000000;
constexpr uint32_t CanEjectPaperOppositeDirection = 0x20000000;
// The highest named bit of this word; 0x80000000 has no name here, unlike in cap and dfs.
constexpr uint32_t NeedCheckCalibrationData = 0x40000000;
}  // namespace cap2

// ScannerCapability3
namespace cap3 {
constexpr uint32_t SupportSendUltrasonicArea = 0x00000001;
constexpr uint32_t IntelligentMultiFeed = 0x00000002;
// Negative as well, between positive neighbours, so a combined test such as (word & 0x0000000F)
// mixes both senses.
constexpr uint32_t NotSupportPageScan = 0x00000004;
constexpr uint32_t SupportPreFeed = 0x00000008;
constexpr uint32_t SupportManageIntelligentMultiFeed = 0x00000010;
constexpr uint32_t SupportEjectPaperAfterScan = 0x00000020;
constexpr uint32_t SupportSanProfileList = 0x00000040;
constexpr uint32_t SupportReadWriteNetworkValues = 0x00000080;
constexpr uint32_t HaveFAXBoard = 0x00000100;
constexpr uint32_t SupportAutoPowerOff = 0x00000200;
constexpr uint32_t SupportLearningStatus = 0x00000400;
// Named bits end here, so 0x00000FFF covers the whole set in this word.
constexpr uint32_t SupportSendPowerOffTime = 0x00000800;
}  // namespace cap3

// DriverFunctionSupport: one bit per driver function.
namespace dfs {
constexpr uint32_t InitializeDriver = 0x00000001;
constexpr uint32_t TerminateDriver = 0x00000002;
constexpr uint32_t InitializeScanner = 0x00000004;
constexpr uint32_t GetADFStatus = 0x00000008;
// GetScannerAbilityEx has its own bit, 0x00400000. Neither mask includes the other, so a word can
// announce one form without the other.
constexpr uint32_t GetScannerAbility = 0x00000010;
constexpr uint32_t ResetScanner = 0x00000020;
constexpr uint32_t SetScanParameter = 0x00000040;
constexpr uint32_t StartScan = 0x00000080;
constexpr uint32_t ReadScan = 0x00000100;
constexpr uint32_t StopScan = 0x00000200;
constexpr uint32_t DoPaperFeed = 0x00000400;
constexpr uint32_t SetGammaTable = 0x00000800;
constexpr uint32_t ChooseScanner = 0x00001000;
constexpr uint32_t DoCalibration = 0x00002000;
constexpr uint32_t GetEOPStatus = 0x00004000;
constexpr uint32_t SetSpeedMode = 0x00008000;
constexpr uint32_t GetScannerStatus = 0x00010000;
constexpr uint32_t SlowDownScanSpeed = 0x00020000;
constexpr uint32_t SpeedUpScanSpeed = 0x00040000;
constexpr uint32_t SetPrintPortMode = 0x00080000;
constexpr uint32_t LampOn = 0x00100000;
constexpr uint32_t LampOff = 0x00200000;
constexpr uint32_t GetScannerAbilityEx = 0x00400000;
constexpr uint32_t GetEOPStatusEx = 0x00800000;
constexpr uint32_t FlatbedTransLightSwitch = 0x01000000;
constexpr uint32_t GetScannerStatusEx = 0x02000000;
// The five push button functions run from here to InitialPushButton and together make 0x7C000000.
// To require them all, compare the masked word with that value; a non-zero result only proves that
// one is present.
constexpr uint32_t SearchPushButton = 0x04000000;
constexpr uint32_t ResetPushButton = 0x08000000;
constexpr uint32_t CheckPushButton = 0x10000000;
constexpr uint32_t ReadPushButton = 0x20000000;
constexpr uint32_t InitialPushButton = 0x40000000;
// With this mask all 32 bits of the word are taken, so further functions continue in dfs2.
constexpr uint32_t SetPowerSaveTime = 0x80000000;
}  // namespace dfs

// DriverFunctionSupport2
namespace dfs2 {
constexpr uint32_t SetColorMatrix = 0x00000001;
// Its plain form, ChooseScanner, is a bit of the other word (dfs, 0x00001000), so checking for
// both forms means reading both words.
constexpr uint32_t ChooseScannerEx = 0x00000002;
constexpr uint32_t ReadWriteNVMData = 0x00000004;
constexpr uint32_t DetectOtherAccessories = 0x00000008;
constexpr uint32_t GetRawDataInfo = 0x00000010;
constexpr uint32_t ReadWriteFlashRAMData = 0x00000020;
constexpr uint32_t SendAsicRegister = 0x00000040;
constexpr uint32_t TuneScanLength = 0x00000080;
constexpr uint32_t SwitchStrip = 0x00000100;
// The value 0x00000200 is skipped before this one, so position in the list does not give the bit
// number: this is the tenth name but bit 10, counted from zero.
constexpr uint32_t ReadFlashRamInfo = 0x00000400;
constexpr uint32_t LeadingSideEdge = 0x00000800;
constexpr uint32_t DoNewCalibration = 0x00001000;
constexpr uint32_t GetAccTable = 0x00002000;
constexpr uint32_t DoHousekeeping = 0x00004000;
constexpr uint32_t GeneralOperation = 0x00008000;
}  // namespace dfs2

// Scan-method bits of ScannerType and of the records' ScanMethod.
constexpr uint16_t kScanMethodFeederBits = 0x74;  // any of them: a feeder is present
// Lies inside kScanMethodFeederBits (0x74 = 0x40 + 0x20 + 0x10 + 0x04), so a method of 4 also
// counts as having a feeder. The background code compares ScanMethod with this same value for
// equality to decide on two sides.
constexpr uint16_t kScanMethodFeederDuplex = 0x04;
// Also one of the 0x74 bits: a value of 0x20 passes the feeder test, yet gives zero against
// kScanMethodFlatbed.
constexpr uint16_t kScanMethodFeederAndFlatbed = 0x20;
// Outside 0x74, so 0x80 alone reports no feeder.
constexpr uint16_t kScanMethodFlatbed = 0x80;
