// The two ability records: what the opened scanner can do, derived from its
// stored inquiry data, its quirks, its NVRAM model name and its accessories.
#include "ScannerObject.h"

#include "AbilityBits.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "NvmRecord.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

using inq::Bit;
using inq::Word;

constexpr uint16_t kAccessoryDataType = 0x64;
constexpr uint16_t kReadQualifier = 0x0A0D;
constexpr uint32_t kAccessoryBlockSize = 8;
// An inquiry value compared with the feeder's maximum length; a match means the length has no
// limit.
constexpr uint16_t kUnlimitedLength = 0xFFFF;

// Driver functions every device offers.
constexpr uint32_t kAlwaysSupported = dfs::InitializeDriver | dfs::TerminateDriver | dfs::InitializeScanner |
                                      dfs::GetScannerAbility | dfs::ResetScanner | dfs::SetScanParameter |
                                      dfs::StartScan | dfs::ReadScan | dfs::StopScan | dfs::SetGammaTable |
                                      dfs::SetSpeedMode | dfs::GetScannerStatus | dfs::GetScannerAbilityEx |
                                      dfs::GetScannerStatusEx | dfs::SetPowerSaveTime;
// Pins the combined value, so a changed or dropped function bit stops the build instead of
// silently altering what callers are told.
static_assert(kAlwaysSupported == 0x82418BF7, "driver functions every device offers");

// Builds the image type from a base of 0x80 plus bits for colour and YCbCr. Colour code 0x50
// together with the YCbCr bit gives 0x80 + 0x20 + 0x10 = 0xB0. No bit above the low byte is set,
// which lets the short record store the result in 8 bits.
uint16_t ImageTypeOf(const uint8_t* q)
{
    uint16_t type = 0x80;
    // The three bits form one code and are compared as a whole: 0x50 contains the 0x10 bit but
    // does not get the 0x40 type.
    const uint8_t colours = q[inq::kAbility] & 0x70;
    if (colours == 0x20 || colours == 0x50)
        type |= 0x20;
    if (colours == 0x10)
        type |= 0x40;
    if (Bit(q, inq::kAbilityEx7, 6))
        type |= 0x10;
    return type;
}

struct MaxResolutions {
    uint16_t grayX, grayY, colorX, colorY;
};

// The 16-bit resolutions when the device gives them, else its maximum in hundreds.
MaxResolutions MaxResolutionsOf(const uint8_t* q)
{
    if (Bit(q, inq::kExtendedAbility, 5))
        return {Word(q, inq::kMaxGrayXRes), Word(q, inq::kMaxGrayYRes), Word(q, inq::kMaxColorXRes),
                Word(q, inq::kMaxColorYRes)};
    // A byte of 6 becomes 600. The largest possible product, 25500, still fits 16 bits.
    const uint16_t res = static_cast<uint16_t>(q[inq::kMaxRes] * 100);
    return {res, res, res, res};
}

bool FeederIn(uint16_t scanMethod)
{
    return (scanMethod & kScanMethodFeederBits) != 0;
}

// A scan method without the feeder: feeder-and-flatbed becomes flatbed.
uint16_t WithoutFeeder(uint16_t scanMethod)
{
    // The combined bit is examined before the mask is applied, so a device with both sources keeps
    // its flatbed.
    if (scanMethod & kScanMethodFeederAndFlatbed)
        scanMethod |= kScanMethodFlatbed;
    // Bits 0, 1, 3 and 7 survive; the other low bits and the whole high byte go. The result
    // therefore fits the 8-bit field of the short record.
    return scanMethod & 0x8B;
}

// Copies `size` bytes of a device text and cuts trailing blanks (and, with
// `cutNul`, NULs) from its end.
void CopyTrimmed(char* field, const uint8_t* text, size_t size, bool cutNul)
{
    // The field must hold `size` bytes. No terminator is added, so a text that fills the field has
    // no NUL after it and has to be read with a length limit.
    memcpy(field, text, size);
    for (size_t i = size; i > 0; --i) {
        const char c = field[i - 1];
        // Trimming stops at the first character from the end that is not to be cut, so blanks
        // inside the text stay. The four bytes "AB", blank, NUL become "AB" with `cutNul`; without
        // it the final NUL ends the loop at once and the blank remains.
        if (c != ' ' && !(cutNul && c == '\0'))
            break;
        field[i - 1] = '\0';
    }
}

// Up to `size` characters of `text` (stopping at its end), zeros after them.
void CopyChars(char* field, const char* text, size_t size)
{
    const size_t length = strnlen(text, size);
    memcpy(field, text, length);
    // Clearing the rest matters because this also replaces names already in the field: a shorter
    // name would otherwise keep the tail of the longer one. A text of `size` or more characters
    // leaves no room for a NUL.
    memset(field + length, 0, size - length);
}

// Capability rows: a set (or, with whenClear, a clear) bit of one inquiry
// byte, with or without a feeder, adds bits to the record's words.
enum class Needs { Nothing, Feeder, FeederAndSensors };

// One rule of the table below. A row that applies ORs its words into the record and cannot remove
// anything, so several rows may grant the same ability.
struct CapabilityRow {
    size_t byte;
    uint8_t mask;  // any of these bits
    bool whenClear;
    Needs needs;
    uint32_t cap, cap2, cap3, dfs, dfs2;
    uint16_t scanMethod;
};

// The scan method bits come last and default to 0, since few rows add any.
constexpr CapabilityRow Row(size_t byte, uint8_t mask, Needs needs, uint32_t cap, uint32_t cap2, uint32_t cap3,
                            uint32_t dfs, uint32_t dfs2, uint16_t scanMethod = 0)
{
    return {byte, mask, false, needs, cap, cap2, cap3, dfs, dfs2, scanMethod};
}

// For bits whose absence grants the ability. Such rows have no feeder condition and can add to the
// first two capability words alone.
constexpr CapabilityRow RowWhenClear(size_t byte, uint8_t mask, uint32_t cap, uint32_t cap2)
{
    return {byte, mask, true, Needs::Nothing, cap, cap2, 0, 0, 0, 0};
}

constexpr Needs N = Needs::Nothing;
constexpr Needs F = Needs::Feeder;
constexpr Needs FS = Needs::FeederAndSensors;
constexpr uint32_t kPushButtons =
    dfs::ResetPushButton | dfs::CheckPushButton | dfs::ReadPushButton | dfs::InitialPushButton;

// Inquiry bits mapped to abilities. Because rows only add bits, their order has no effect, and an
// ability listed twice, such as SupportSWCalibration, needs just one of its bits. With kAbilityEx5
// equal to 0x20 and a feeder present, the clear 0x80 bit gives SWDoLineColorPack, while the 0x20
// row gives SupportDuplex and adds the duplex scan method.
const CapabilityRow kCapabilityRows[] = {
    Row(inq::kExtendedAbility, 0x40, N, cap::QualityModeSupport, 0, 0, 0, 0),
    Row(inq::kExtendedAbility, 0x10, N, 0, cap2::SupportSWCalibration, 0, 0, 0),
    Row(inq::kExtendedAbility, 0x03, N, 0, cap2::IsQuenmarProduct, 0, 0, 0),
    Row(inq::kAbilityEx1, 0x80, N, cap::SupportLightControl, 0, 0, dfs::LampOn | dfs::LampOff, 0),
    Row(inq::kAbilityEx1, 0x10, N, 0, cap2::SupportSWCalibration, 0, dfs::DoCalibration, 0),
    RowWhenClear(inq::kAbilityEx1, 0x08, cap::HWSupportHighShadow | cap::HWSupportInvert | cap::NoNeedDLGammaTable,
                 0),
    Row(inq::kAbilityEx1, 0x01, N, cap::SupportXYResDifference, 0, 0, 0, 0),
    Row(inq::kAbilityEx2, 0x80, N, cap::ExposureTimeCtlCap, 0, 0, 0, 0),
    Row(inq::kAbilityEx2, 0x40, N, cap::NeedDoCalibrationPerTime, 0, 0, 0, 0),
    Row(inq::kAbilityEx2, 0x20, N, cap::NeedPutWhitePaperDoCalibration, 0, 0, 0, 0),
    Row(inq::kAbilityEx2, 0x10, N, cap::SupportQualitySpeedCalibration, 0, 0, 0, 0),
    Row(inq::kAbilityEx2, 0x08, N, cap::TransCap | cap::NeedDoTransCalibration, 0, 0, 0, 0),
    Row(inq::kAbilityEx2, 0x02, N, 0, cap2::SupportSWNewCalibration, 0, 0, dfs2::DoNewCalibration),
    Row(inq::kAbilityEx2, 0x01, F, 0, cap2::ADFNeedMirror, 0, 0, 0),
    Row(inq::kAbilityEx3, 0x80, N, cap::SupportGrayWhite, 0, 0, 0, 0),
    Row(inq::kAbilityEx3, 0x40, N, cap::SupportGainCtl, 0, 0, 0, 0),
    Row(inq::kAbilityEx3, 0x10, N, cap::Support3X3ColorTable, 0, 0, 0, dfs2::SetColorMatrix),
    Row(inq::kAbilityEx3, 0x08, N, cap::Support1X3Filter, 0, 0, 0, 0),
    Row(inq::kAbilityEx3, 0x04, N, cap::SupportIndexColor, 0, 0, 0, 0),
    Row(inq::kAbilityEx3, 0x02, N, cap::SupportControlPowerSaveTime, 0, 0, dfs::SetPowerSaveTime, 0),
    Row(inq::kAbilityEx3, 0x01, N, 0, cap2::SupportNVMRecord, 0, 0, dfs2::ReadWriteNVMData),
    Row(inq::kAbilityEx4, 0x80, N, 0, cap2::SupportDetectAccessories, 0, 0, dfs2::DetectOtherAccessories),
    Row(inq::kAbilityEx4, 0x20, N, cap::SupportGrayWhite, 0, 0, 0, 0),
    Row(inq::kAbilityEx4, 0x10, N, 0, 0, 0, 0, dfs2::ReadFlashRamInfo),
    Row(inq::kAbilityEx4, 0x08, N, 0, cap2::SupportASICAddressUpdate, 0, 0, 0),
    Row(inq::kAbilityEx4, 0x04, N, 0, cap2::SupportLightDetect, 0, 0, 0),
    Row(inq::kAbilityEx4, 0x02, N, 0, cap2::SupportPRNUTest, 0, 0, 0),
    Row(inq::kAbilityEx4, 0x01, N, 0, cap2::FlatbedNeedMirror, 0, 0, 0),
    RowWhenClear(inq::kAbilityEx5, 0x80, 0, cap2::SWDoLineColorPack),
    Row(inq::kAbilityEx5, 0x20, F, 0, cap2::SupportDuplex, 0, 0, 0, kScanMethodFeederDuplex),
    Row(inq::kAbilityEx5, 0x10, F, 0, cap2::SupportInterlaceDuplex, 0, 0, 0, kScanMethodFeederDuplex),
    Row(inq::kAbilityEx5, 0x08, F, cap::TwoModeADFScan, cap2::SupportDualModeADF, 0, 0, 0),
    Row(inq::kAbilityEx5, 0x04, F, 0, 0, 0, 0, dfs2::TuneScanLength),
    Row(inq::kAbilityEx5, 0x02, F, 0, 0, 0, 0, dfs2::SwitchStrip),
    Row(inq::kAbilityEx5, 0x01, N, cap::FWSearchLeadSideEdge, 0, 0, 0, dfs2::LeadingSideEdge),
    Row(inq::kAbilityEx6, 0x40, N, 0, 0, 0, 0, dfs2::DoHousekeeping),
    Row(inq::kAbilityEx6, 0x20, F, 0, cap2::SupportPaperLength, 0, 0, 0),
    Row(inq::kAbilityEx6, 0x08, N, cap::NeedDoPaperFeedPerTime, 0, 0, 0, 0),
    Row(inq::kAbilityEx6, 0x04, F, 0, cap2::SupportReadBackground, 0, 0, 0),
    Row(inq::kAbilityEx6, 0x02, N, 0, 0, 0, 0, dfs2::ReadWriteNVMData),
    Row(inq::kAbilityEx7, 0x80, F, 0, cap2::SupportContinuousScan, 0, 0, 0),
    Row(inq::kAbilityEx7, 0x20, F, 0, cap2::Is3PassADF, 0, 0, 0),
    Row(inq::kAbilityEx7, 0x10, F, 0, cap2::SupportHTuneScanLength, 0, 0, 0),
    Row(inq::kAbilityEx7, 0x02, F, cap::ADFCanScanUnlimitedLength, 0, 0, 0, 0),
    Row(inq::kAbilityEx7, 0x01, F, 0, cap2::HaveUltraSonicSensor, 0, 0, 0),
    Row(inq::kAbilityEx8, 0x80, F, 0, cap2::CanMultifeedStopAndContinue, 0, 0, 0),
    Row(inq::kAbilityEx8, 0x40, F, 0, cap2::CanDisablePaperJamSensor, 0, 0, 0),
    Row(inq::kAbilityEx8, 0x20, F, 0, cap2::CanEjectPaperOppositeDirection, 0, 0, 0),
    Row(inq::kAbilityEx8, 0x04, FS, 0, 0, cap3::SupportSendUltrasonicArea, 0, 0),
    Row(inq::kAbilityEx8, 0x02, FS, 0, 0, cap3::IntelligentMultiFeed, 0, 0),
    Row(inq::kAbilityEx8, 0x01, F, 0, 0, cap3::SupportPreFeed, 0, 0),
    Row(inq::kPaperHandlingMode, 0x80, F, 0, 0, cap3::NotSupportPageScan, 0, 0),
    Row(inq::kAbilityEx9, 0x80, F, 0, 0, cap3::SupportManageIntelligentMultiFeed, 0, 0),
    Row(inq::kAbilityEx7, 0x40, N, 0, cap2::SupportYCbCr, 0, 0, dfs2::SetColorMatrix),
    Row(inq::kEdgeSupport, 0x01, N, 0, cap2::SupportLeftEdge, 0, 0, 0),
    Row(inq::kEdgeSupport, 0x02, N, 0, cap2::SupportRightEdge, 0, 0, 0),
};

// Adds to ScanMethod and ChannelsPerPixel as well as to the capability words, so the caller must
// have assigned those fields first; a later plain assignment would lose the added bits. `feeder`
// is the caller's final verdict after the accessory check, not the raw inquiry bit.
void ApplyCapabilityRows(SCANNERABILITYEX* r, const uint8_t* q, bool feeder)
{
    // A feeder with a sensor count of 0 gets no abilities from the rows that need sensors.
    const bool sensors = q[inq::kUltrasonicSensorCount] != 0;
    for (const CapabilityRow& row : kCapabilityRows) {
        const bool bitSet = (q[row.byte] & row.mask) != 0;
        // An ordinary row is skipped when its bits are all clear, a when-clear row when any of
        // them is set. With mask 0x03, either bit is enough to count as set.
        if (bitSet == row.whenClear)
            continue;
        // Feeder rows are dropped for a device whose feeder is not mounted, even when its inquiry
        // bytes announce the ability.
        if ((row.needs != Needs::Nothing && !feeder) || (row.needs == Needs::FeederAndSensors && !sensors))
            continue;
        r->ScannerCapability |= row.cap;
        r->ScannerCapability2 |= row.cap2;
        r->ScannerCapability3 |= row.cap3;
        r->DriverFunctionSupport |= row.dfs;
        r->DriverFunctionSupport2 |= row.dfs2;
        r->ScanMethod |= row.scanMethod;
    }
    // The rows whose condition is more than one bit.
    if (Bit(q, inq::kExtendedAbility, 7) && Word(q, inq::kTransparencyMaxLength) &&
        Word(q, inq::kTransparencyMaxWidth)) {
        // Reached when the extended ability bit is set and both transparency dimensions are
        // nonzero; a zero in either one withholds the light switch.
        r->ScannerCapability |= cap::TransCap | cap::FlatbedTransLightSwitchCap;
        r->DriverFunctionSupport |= dfs::FlatbedTransLightSwitch;
    }
    // Either sign of buttons is enough: the ability bit or a nonzero button count.
    if (Bit(q, inq::kAbilityEx1, 6) || q[inq::kButtonNumber]) {
        r->ScannerCapability |= cap::SupportPushBotton;
        r->ScannerCapability2 |= cap2::IsPushButtonScanner;
        r->DriverFunctionSupport |= kPushButtons;
    }
    if (feeder) {
        r->ScannerCapability2 |= cap2::SupportBatchScan;
        // Without a feeder the count stays at the 0 the record was cleared to.
        r->UltraSonicSensorCount = q[inq::kUltrasonicSensorCount];
    }
    // The same inquiry bit adds 0x10 to ImageType and SupportYCbCr to the capabilities, so the
    // three places agree about YCbCr output.
    if (Bit(q, inq::kAbilityEx7, 6))
        r->ChannelsPerPixel |= 0x10;
}

// What the partner brand's devices do not offer through this driver.
void RemoveOemBrandAbilities(SCANNERABILITYEX* r)
{
    // Has to run after the capability rows and the fixed function sets, as it takes away bits that
    // they add. Called earlier, its work would be undone by the ORs.
    r->TransparencyMaxWidth = 0;
    r->TransparencyMaxLength = 0;
    r->DriverFunctionSupport &= ~(dfs::ResetScanner | dfs::SetSpeedMode);
    r->ScannerCapability2 &= ~(cap2::SupportSWCalibration | cap2::SWDoLineColorPack |
                               cap2::SupportDetectAccessories | cap2::IsQuenmarProduct | cap2::SupportPRNUTest);
    r->DriverFunctionSupport2 &= ~(dfs2::DetectOtherAccessories | dfs2::GeneralOperation);
}

void SetVendorName(SCANNERABILITYEX* r, const uint8_t* q)
{
    // NULs at the end are kept here, and they end the trimming, so blanks in front of a final NUL
    // stay in the name.
    CopyTrimmed(r->VendorName, q + inq::kVendorIdent, inq::kVendorIdentSize, false);
    // Seven letters are compared without regard to case, so different spellings and longer forms
    // of a brand collapse into one fixed name. Other vendors keep the trimmed inquiry text.
    constexpr size_t kBrandLetters = 7;
    if (strncasecmp(r->VendorName, "Zentrabox", kBrandLetters) == 0)
        CopyChars(r->VendorName, "ZENTRABOX", sizeof r->VendorName);
    else if (strncasecmp(r->VendorName, "Pagemoor", kBrandLetters) == 0)
        CopyChars(r->VendorName, "Pagemoor", sizeof r->VendorName);
}

// A product name of the configured series with a digit in its ninth place is
// shown after the configured prefix word.
void RewriteSeriesModelName(SCANNERABILITYEX* r)
{
    // Works on the model name already in the record, so it must follow the copy from the inquiry
    // data.
    const ModelConfiguration& configuration = CurrentModelConfiguration();
    constexpr size_t kSeriesLetters = 7;
    // Counted from zero: index 8 is the ninth character.
    constexpr size_t kDigitPlace = 8;
    // One byte is held back so that the lengthened name still ends in a NUL.
    constexpr size_t kLongestName = sizeof r->ModelName - 1;
    // An empty series word switches the rewriting off. The digit test leaves alone those names
    // that merely begin like the series.
    if (configuration.seriesWord.empty() ||
        strncasecmp(r->ModelName, configuration.seriesWord.c_str(), kSeriesLetters) != 0 ||
        !isdigit(static_cast<unsigned char>(r->ModelName[kDigitPlace])))
        return;
    // The new name is built in a separate string, since the old name is both part of the source
    // and the field being overwritten.
    std::string name = configuration.prefixWord + " " + r->ModelName;
    name.resize(std::min(name.size(), kLongestName));
    CopyChars(r->ModelName, name.c_str(), sizeof r->ModelName);
}

void LogAbility(const SCANNERABILITY& r)
{
    QmDbg(6, "===========ScannerAbility===========");
    // The length limit is needed because a model name that fills its field has no NUL after it.
    QmDbg(6, "Model = %.*s", static_cast<int>(sizeof r.Model), r.Model);
    QmDbg(6, "FWversion = %c%c%c%c", r.FWversion[0], r.FWversion[1], r.FWversion[2], r.FWversion[3]);
    QmDbg(6, "OpticalRes = %d", r.OpticalRes);
    QmDbg(6, "MaxXRes = %d", r.MaxXRes);
    QmDbg(6, "MaxYRes = %d", r.MaxYRes);
    QmDbg(6, "DataWidth = 0x%02X", r.DataWidth);
    QmDbg(6, "HasExtendAbility = %d", r.HasExtendAbility);
    QmDbg(6, "ImageType = 0x%02X", r.ImageType);
    QmDbg(6, "ScanMethod = 0x%2X", r.ScanMethod);
    QmDbg(6, "FlatbedMaxWidth = %d", r.FlatbedMaxWidth);
    QmDbg(6, "FlatbedMaxLength = %d", r.FlatbedMaxLength);
    QmDbg(6, "HalftoneNum = %d", r.HalftoneNum);
    QmDbg(6, "HighShadow = %d", r.HighShadow);
    QmDbg(6, "Invert = %d", r.Invert);
    QmDbg(6, "TransparencyMaxWidth = %d", r.TransparencyMaxWidth);
    QmDbg(6, "TransparencyMaxLength = %d", r.TransparencyMaxLength);
    QmDbg(6, "ButtonNumber = %d", r.ButtonNumber);
    QmDbg(6, "====================================");
}

void LogAbilityEx(const SCANNERABILITYEX& r)
{
    // Leaves before the copies and the many log calls when their level is off, and also when there
    // is no debug object to ask.
    if (!pDebug || !pDebug->IsLevelOn(6))
        return;
    // Copies: the packed record's fields are not aligned.
    const uint32_t capability = r.ScannerCapability, capability2 = r.ScannerCapability2;
    const uint32_t capability3 = r.ScannerCapability3;
    const uint32_t functions = r.DriverFunctionSupport, functions2 = r.DriverFunctionSupport2;
    // The reserve bytes are logged by index from this address, so Reserve1 must be followed
    // directly by four more bytes in the record.
    const uint8_t* reserve = &r.Reserve1;
    QmDbg(6, "%s", "");
    QmDbg(6, "===========ScannerAbilityEx===========");
    QmDbg(6, "VendorName = %.*s", static_cast<int>(sizeof r.VendorName), r.VendorName);
    QmDbg(6, "ModelName = %.*s", static_cast<int>(sizeof r.ModelName), r.ModelName);
    QmDbg(6, "FirmwareVersion = %.*s", static_cast<int>(sizeof r.FirmwareVersion), r.FirmwareVersion);
    QmDbg(6, "PortType = %.*s", static_cast<int>(sizeof r.PortType), r.PortType);
    QmDbg(6, "PortAddress = %.*s", static_cast<int>(sizeof r.PortAddress), r.PortAddress);
    const uint8_t* h = r.HalftoneIndex;
    QmDbg(6, "HalftoneIndex = %d,%d,%d,%d,%d,%d,%d,%d", h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]);
    QmDbg(6, "ScannerCapability = 0x%08X", capability);
    QmDbg(6, "DriverFunctionSupport = 0x%08X", functions);
    QmDbg(6, "ReserveA = %d", static_cast<int>(r.ReserveA));
    QmDbg(6, "FlatbedMaxWidth = %d", r.FlatbedMaxWidth);
    QmDbg(6, "FlatbedMaxLength = %d", r.FlatbedMaxLength);
    QmDbg(6, "ADFMaxWidth = %d", r.ADFMaxWidth);
    QmDbg(6, "ADFMaxLength = %d", r.ADFMaxLength);
    QmDbg(6, "OpticalRes = %d", r.OpticalRes);
    QmDbg(6, "MaxGrayXRes = %d", r.MaxGrayXRes);
    QmDbg(6, "MaxGrayYRes = %d", r.MaxGrayYRes);
    QmDbg(6, "MaxColorXRes = %d", r.MaxColorXRes);
    QmDbg(6, "MaxColorYRes = %d", r.MaxColorYRes);
    QmDbg(6, "ImageType = 0x%04X", r.ImageType);
    QmDbg(6, "ScanMethod = 0x%04X", r.ScanMethod);
    QmDbg(6, "ReserveB = %d", r.ReserveB);
    QmDbg(6, "ChannelsPerPixel = 0x%02X", r.ChannelsPerPixel);
    QmDbg(6, "BitsPerChannel = 0x%02X", r.BitsPerChannel);
    QmDbg(6, "HalftoneNum = %d", r.HalftoneNum);
    QmDbg(6, "ErrorDiffusionNum = %d", r.ErrorDiffusionNum);
    QmDbg(6, "LineartPixelBound = %d", r.LineartPixelBound);
    QmDbg(6, "GrayPixelBound = %d", r.GrayPixelBound);
    QmDbg(6, "ColorPixelBound = %d", r.ColorPixelBound);
    QmDbg(6, "HalftonePixelBound = %d", r.HalftonePixelBound);
    QmDbg(6, "ErrorDiffusionPixelBound = %d", r.ErrorDiffusionPixelBound);
    QmDbg(6, "Gray4bitsPixelBound = %d", r.Gray4bitsPixelBound);
    QmDbg(6, "ScannerCapability2 = 0x%08X", capability2);
    QmDbg(6, "DriverFunctionSupport2 = 0x%08X", functions2);
    QmDbg(6, "TransparencyMaxWidth = %d", r.TransparencyMaxWidth);
    QmDbg(6, "TransparencyMaxLength = %d", r.TransparencyMaxLength);
    QmDbg(6, "ButtonNumber = %d", r.ButtonNumber);
    QmDbg(6, "ExtIndex = %d", r.ExtIndex);
    QmDbg(6, "YCbCrCapability = %d", r.YCbCrCapability);
    QmDbg(6, "UltraSonicSensorCount = %d", r.UltraSonicSensorCount);
    QmDbg(6, "ScannerCapability3 = 0x%08x", capability3);
    for (int i = 0; i < 5; ++i)
        QmDbg(6, "Reserve[%d] = %d", i, reserve[i]);
    QmDbg(6, "======================================");
    QmDbg(6, "%s", "");
}

}  // namespace

// ---- The short record ----

int32_t CScanner::Get_Scanner_Ability(SCANNERABILITY* ability, uint8_t index)
{
    QmDbg(5, "CScanner::Get_Scanner_Ability, pAbility = 0x%08X, index = %d", QmPtr32(ability), index);
    if (!pIoObject) {
        // Without a device object no command can set an error, so the code is set here.
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    // Logs the error code as the failed step left it and returns 0, so each failing check can end
    // the function in one statement.
    auto fail = [](const char* what) {
        QmDbg(1, "CScanner::Get_Scanner_Ability, %s, gErrorCode=%d", what, static_cast<int>(gErrorCode.load()));
        return 0;
    };
    // The device must answer before anything else is asked of it; the steps below may read its
    // NVRAM and its accessories.
    if (!pIoObject->TestUnitCmd(0))
        return fail("Test unit ready error");
    // Clears and fills the whole record, which is why the feeder correction below can rely on
    // ScanMethod holding the inquiry's value.
    if (!InquiryToAbility(ability, InquiryCopy))
        return fail("InquirytoAbility error");

    // The device is asked when it reports that it can detect accessories, or when a quirk says to
    // ask regardless.
    const bool askAccessories =
        InquiryCopy[inq::kAbilityEx4] & 0x80 || HasQuirk(QUIRK_FORCE_READ_ACCESSORIES);
    if (!HasQuirk(QUIRK_ZENTRABOX) && FeederIn(ability->ScanMethod) && askAccessories) {
        uint8_t block[kAccessoryBlockSize] = {};
        // A failed read fails the whole call here, though the record has been filled. The extended
        // record reports 0 in this case too, but first completes its remaining fields.
        if (!ReadAccessories(block))
            return fail("Read accessories error");
        // Bit 0 of the first byte tells that the feeder is present. When it is clear, the feeder
        // is taken out of the scan method even though the inquiry data named it.
        if (!(block[0] & 0x01))
            ability->ScanMethod = static_cast<uint8_t>(WithoutFeeder(ability->ScanMethod));
    }
    QmDbg(5, "CScanner::Get_Scanner_Ability, out=%d", 1);
    return 1;
}

int32_t CScanner::InquiryToAbility(SCANNERABILITY* r, const uint8_t* q)
{
    // Fields that are not assigned below must read as zero, and the log relies on no stale bytes
    // being left.
    memset(r, 0, sizeof *r);
    CopyTrimmed(r->Model, q + inq::kProductIdent, sizeof r->Model, true);

    // Three quirks keep the inquiry's product name and avoid the NVRAM read altogether.
    if (!HasQuirk(QUIRK_ZENTRABOX) && !HasQuirk(QUIRK_VNT) && !HasQuirk(QUIRK_NO_READ_MODELNAME_FROM_NVRAM)) {
        NVMDATA nvm;
        // Unlike in the extended record, an unreadable NVRAM ends the conversion here, with just
        // the model name filled in and nothing stored.
        if (!Read_NVM_Data(&nvm)) {
            QmDbg(1, "InquiryToAbility.Read_NVM_Data fail");
            return 0;
        }
        // The inquiry's name stays when the stored name is empty or unset. This path does not
        // write to the device; the repair is left to the extended record.
        if (nvm.FormalName[0] != '\0' && !FormalNameIsUnset(nvm))
            CopyChars(r->Model, nvm.FormalName, sizeof r->Model);
    }

    CopyTrimmed(r->FWversion, q + inq::kProductRevision, sizeof r->FWversion, true);
    const MaxResolutions res = MaxResolutionsOf(q);
    r->OpticalRes = Word(q, inq::kOpticalResEx);
    // The short record has a single pair of maxima, and the colour values are used for it; the
    // gray ones appear in the extended record alone.
    r->MaxXRes = res.colorX;
    r->MaxYRes = res.colorY;
    r->DataWidth = Bit(q, inq::kChannelsPerPixel, 6) ? 0x89 : 0x88;
    r->HasExtendAbility = 1;
    r->ImageType = static_cast<uint8_t>(ImageTypeOf(q));
    r->ScanMethod = q[inq::kScannerType];
    r->FlatbedMaxWidth = Word(q, inq::kFlatbedMaxWidth);
    r->FlatbedMaxLength = Word(q, inq::kFlatbedMaxLength);
    r->ADFMaxWidth = Word(q, inq::kADFMaxWidth);
    r->ADFMaxLength = Word(q, inq::kADFMaxLength);
    // Error diffusion modes count as halftones here: 16 patterns and 1 diffusion mode give 17. The
    // extended record lists the two numbers separately.
    r->HalftoneNum = static_cast<uint8_t>(q[inq::kHalftoneNum] + q[inq::kErrorDiffusionNum]);
    // The inquiry bit has the opposite sense: set means the hardware lacks highlight and shadow.
    // The when-clear row for kAbilityEx1 reads the same bit, and Invert follows it in both
    // records.
    r->HighShadow = Bit(q, inq::kAbilityEx1, 3) ? 0 : 1;
    r->Invert = r->HighShadow;
    r->TransparencyMaxWidth = Word(q, inq::kTransparencyMaxWidth);
    r->TransparencyMaxLength = Word(q, inq::kTransparencyMaxLength);

    LogAbility(*r);
    // Stored once every field derived from the inquiry data is in place.
    StoreAbility(*r);
    return 1;
}

// ---- The extended record ----

int32_t CScanner::Get_Scanner_AbilityEx(SCANNERABILITYEX* ability, uint8_t index)
{
    QmDbg(5, "CScanner::Get_Scanner_AbilityEx, pAbilityEx = 0x%08X, index = %d", QmPtr32(ability), index);
    if (!pIoObject) {
        // The device object is checked before the kept record, so a missing device is an error
        // even while a job runs.
        gErrorCode = QM_ERR_NOT_FOUND;
        return 0;
    }
    // The job has the device; the abilities have not changed since they
    // were last asked for.
    if (JobRuns() && KeptAbilityEx(ability)) {
        QmDbg(4, "Get_Scanner_AbilityEx --- bInDriverJobState=%d, bInAPJobState=%d, the record kept",
              bInDriverJobState.load(), bInAPJobState.load());
        return 1;
    }
    if (!pIoObject->TestUnitCmd(0)) {
        QmDbg(1, "CScanner::Get_Scanner_AbilityEx, %s, gErrorCode=%d", "Test unit ready error",
              static_cast<int>(gErrorCode.load()));
        return 0;
    }
    // A 0 here can come with a completely filled record, namely when the accessories could not be
    // read.
    const int32_t result = InquiryToAbilityEx(ability, InquiryCopy);
    QmDbg(5, "CScanner::Get_Scanner_AbilityEx, out=%d", result);
    return result;
}

int32_t CScanner::InquiryToAbilityEx(SCANNERABILITYEX* r, const uint8_t* q)
{
    int32_t result = 1;
    // The capability and function words are built up with ORs from here on, so they have to start
    // at zero.
    memset(r, 0, sizeof *r);
    SetVendorName(r, q);
    CopyTrimmed(r->ModelName, q + inq::kProductIdent, inq::kProductIdentSize, false);
    // Done before the NVRAM is read, so a formal name stored there replaces the prefixed name and
    // does not get the prefix itself.
    RewriteSeriesModelName(r);

    if (!HasQuirk(QUIRK_ZENTRABOX) && !HasQuirk(QUIRK_VNT) && !HasQuirk(QUIRK_NO_READ_MODELNAME_FROM_NVRAM)) {
        NVMDATA nvm;
        // A failed read is tolerated: the name from the inquiry data stays and the result remains
        // 1.
        if (Read_NVM_Data(&nvm)) {
            if (FormalNameIsUnset(nvm)) {
                // The unset name is repaired on the device, once.
                memset(nvm.FormalName, 0, sizeof nvm.FormalName);
                // The cleared name is also what the next test sees, so the record keeps the
                // inquiry's name after a repair. The write's outcome is not looked at, because
                // nothing in this record depends on it.
                Write_NVM_Data(&nvm, 0);
            }
            if (nvm.FormalName[0] != '\0')
                CopyChars(r->ModelName, nvm.FormalName, sizeof r->ModelName);
        }
    }

    CopyTrimmed(r->FirmwareVersion, q + inq::kProductRevision, inq::kProductRevisionSize, false);
    // Without a device object both port fields come out as zeros, so the conversion itself can
    // work from inquiry data alone.
    CopyChars(r->PortType, pIoObject ? pIoObject->GetPortName() : "", sizeof r->PortType);
    CopyChars(r->PortAddress, pIoObject ? pIoObject->GetPortAddress() : "", sizeof r->PortAddress);
    memcpy(r->HalftoneIndex, q + inq::kHalftoneIndex, sizeof r->HalftoneIndex);
    r->FlatbedMaxWidth = Word(q, inq::kFlatbedMaxWidth);
    r->FlatbedMaxLength = Word(q, inq::kFlatbedMaxLength);
    r->ADFMaxWidth = Word(q, inq::kADFMaxWidth);
    r->ADFMaxLength = Word(q, inq::kADFMaxLength);
    r->OpticalRes = Word(q, inq::kOpticalResEx);
    // A second source for this ability, beside the kAbilityEx7 row of the table.
    if (Word(q, inq::kADFMaxLength) == kUnlimitedLength)
        r->ScannerCapability |= cap::ADFCanScanUnlimitedLength;

    const MaxResolutions res = MaxResolutionsOf(q);
    r->MaxGrayXRes = res.grayX;
    r->MaxGrayYRes = res.grayY;
    r->MaxColorXRes = res.colorX;
    r->MaxColorYRes = res.colorY;
    r->ImageType = ImageTypeOf(q);

    uint16_t scanMethod = q[inq::kScannerType];
    // Starts as the inquiry's claim and may be withdrawn by the accessory check below. Everything
    // that depends on the feeder afterwards uses this flag, not the inquiry byte.
    bool feeder = FeederIn(scanMethod);
    const bool askAccessories = q[inq::kAbilityEx4] & 0x80 || HasQuirk(QUIRK_FORCE_READ_ACCESSORIES);
    if (feeder && !HasQuirk(QUIRK_ZENTRABOX) && askAccessories) {
        uint8_t block[kAccessoryBlockSize] = {};
        if (!ReadAccessories(block)) {
            // The inquiry's word stands: the feeder counts as present.
            QmDbg(5, "Get_ADF_Status.Read accessories error = %d", static_cast<int>(gErrorCode.load()));
            // The call will report failure, yet the work goes on, so the caller still gets a full
            // record and it is still stored.
            result = 0;
        } else if (!(block[0] & 0x01)) {
            // The flag and the scan method change together; otherwise the record could offer
            // feeder functions without a feeder scan method.
            feeder = false;
            scanMethod = WithoutFeeder(scanMethod);
        }
    }
    // Assigned before the capability rows are applied, since these OR the duplex method into it.
    r->ScanMethod = scanMethod;
    if (feeder)
        r->DriverFunctionSupport |= dfs::GetADFStatus;

    r->ChannelsPerPixel = q[inq::kChannelsPerPixel];
    r->BitsPerChannel = q[inq::kBitsPerChannel];
    r->HalftoneNum = q[inq::kHalftoneNum];
    r->ErrorDiffusionNum = q[inq::kErrorDiffusionNum];
    // The bound offered for a mode where the driver offers another than the device's.
    auto bound = [this](int mode, uint8_t inquiryBound) {
        // Two equal bounds in the table mean that the driver makes no change, and the inquiry's
        // value is passed on. With 8 offered and 4 on the device the record says 8; with 4 and 4
        // it says whatever the inquiry byte says.
        const PIXELBOUNDINFO& info = PixelBoundInfo[mode];
        return info.byAPBound != info.byDevBound ? info.byAPBound : inquiryBound;
    };
    // The first argument is the mode's index in PixelBoundInfo: 0 for line art, 1 for both
    // halftone and error diffusion, 2 for gray and 4 for colour.
    r->LineartPixelBound = bound(0, q[inq::kLineartPixelBound]);
    r->GrayPixelBound = bound(2, q[inq::kGrayPixelBound]);
    r->ColorPixelBound = bound(4, q[inq::kColorPixelBound]);
    // An odd bound would allow an odd width, which cannot be split into pairs. Doubling makes it
    // even while keeping it a multiple of the device's bound: 1 becomes 2, 3 becomes 6, and 4 is
    // left alone.
    if ((r->ColorPixelBound & 1) && Bit(q, inq::kAbilityEx7, 6))
        r->ColorPixelBound = static_cast<uint8_t>(r->ColorPixelBound * 2);  // pairs of YCbCr pixels
    // Halftone and error diffusion share one driver entry but fall back to their own inquiry
    // bytes.
    r->HalftonePixelBound = bound(1, q[inq::kHalftonePixelBound]);
    r->ErrorDiffusionPixelBound = bound(1, q[inq::kErrorDiffusionPixelBound]);
    // Taken directly from the inquiry data, with no driver bound to override it.
    r->Gray4bitsPixelBound = q[inq::kGray4BitsPixelBound];
    r->TransparencyMaxWidth = Word(q, inq::kTransparencyMaxWidth);
    r->TransparencyMaxLength = Word(q, inq::kTransparencyMaxLength);
    r->MaxShadingTarget = Word(q, inq::kMaxShadingTarget);
    r->ButtonNumber = q[inq::kButtonNumber];
    r->YCbCrCapability = q[inq::kYCbCrCapability];

    // Added with OR, as the unlimited length bit may already be set.
    r->ScannerCapability |= cap::CanDoPrescanRoughCalibraiton | cap::SpeedModeSupport | cap::SupportKeepGammaTable |
                            cap::SupportKeepWindowParam;
    r->DriverFunctionSupport |= kAlwaysSupported;
    r->DriverFunctionSupport2 |= dfs2::GeneralOperation;
    // Comes after ScanMethod, ChannelsPerPixel and the feeder flag have their values, because it
    // reads the flag and adds to the two fields.
    ApplyCapabilityRows(r, q, feeder);
    if (HasQuirk(QUIRK_ZENTRABOX))
        RemoveOemBrandAbilities(r);

    // Stored after the brand's removals, so that the record kept for use during a job matches the
    // one returned here.
    StoreAbilityEx(*r);
    LogAbilityEx(*r);
    return result;
}

// ---- Shared ----

bool CScanner::ReadAccessories(uint8_t* block)
{
    // `block` must have room for 8 bytes; both callers pass a zeroed array and look at bit 0 of
    // its first byte. A missing device object gives false without sending a command, which the
    // callers treat like a failed read.
    return pIoObject &&
           pIoObject->SetReadCmd(kAccessoryDataType, block, kAccessoryBlockSize, 0, kReadQualifier, 0, 0, 1);
}
