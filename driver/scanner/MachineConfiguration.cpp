// Configuring an opened device for its model: the quirks, the inquiry data,
// the pixel bounds, the gamma geometry and the inquiry corrections.
#include "ScannerObject.h"

#include "CommandLock.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

// The quirk text is written as one message of at most this many characters.
constexpr size_t kQuirkTextLimit = 511;
// A bound offered to the caller above which the driver scans with the
// device's bound and cuts the lines back.
constexpr uint8_t kLargestOfferedBound = 8;

// Indexes into PixelBoundInfo. The value 5 has no name, and SetPixelBounds leaves that record
// untouched.
enum ScanModeIndex { kModeLineart = 0, kModeHalftone = 1, kModeGray = 2, kModeColor = 3, kModeColor4 = 4, kModeColor6 = 6 };

// What the inquiry dump writes for one field.
enum class FieldKind { Hex8, Dec8, Dec16, Text, HalftoneList };

// One row of the dump. The offset counts from the start of InquiryCopy and is not checked against
// its size, so a new row has to lie wholly inside the copy.
struct InquiryLogLine {
    const char* label;  // the line up to its value
    size_t offset;
    FieldKind kind;
    // For a HalftoneList it is the number of one-byte entries. The numeric kinds leave it 0, since
    // their kind already fixes how much is read.
    size_t length = 0;  // characters of a text field
};

// The dump in its order; ADFHardMaxLength comes before its high byte.
const InquiryLogLine kInquiryLog[] = {
    {"ProductQualifier  = ", inq::kProductQualifier, FieldKind::Hex8},
    {"RMB_DType = ", inq::kRMB_DType, FieldKind::Hex8},
    {"IVersion = ", inq::kIVersion, FieldKind::Hex8},
    {"AENC = ", inq::kAENC, FieldKind::Hex8},
    {"AddLength                = ", inq::kAddLength, FieldKind::Dec8},
    {"VendorIdent              = ", inq::kVendorIdent, FieldKind::Text, inq::kVendorIdentSize},
    {"ProductIdent             = ", inq::kProductIdent, FieldKind::Text, inq::kProductIdentSize},
    {"ProductReversion         = ", inq::kProductRevision, FieldKind::Text, inq::kProductRevisionSize},
    {"Ability                  = ", inq::kAbility, FieldKind::Hex8},
    {"OpticalRes               = ", inq::kOpticalRes, FieldKind::Dec8},
    {"MaxRes                   = ", inq::kMaxRes, FieldKind::Dec8},
    {"ExtendedAbility          = ", inq::kExtendedAbility, FieldKind::Hex8},
    {"MaxGrayXRes              = ", inq::kMaxGrayXRes, FieldKind::Dec16},
    {"MaxGrayYRes              = ", inq::kMaxGrayYRes, FieldKind::Dec16},
    {"MaxColorXRes             = ", inq::kMaxColorXRes, FieldKind::Dec16},
    {"MaxColorYRes             = ", inq::kMaxColorYRes, FieldKind::Dec16},
    {"MaxSizeReadByDriver      = ", inq::kMaxSizeReadByDriver, FieldKind::Dec16},
    {"AbilityEx1               = ", inq::kAbilityEx1, FieldKind::Hex8},
    {"AbilityEx2               = ", inq::kAbilityEx2, FieldKind::Hex8},
    {"AbilityEx3               = ", inq::kAbilityEx3, FieldKind::Hex8},
    {"LineDif                  = ", inq::kLineDif, FieldKind::Dec8},
    {"ColorPixelBound          = ", inq::kColorPixelBound, FieldKind::Dec8},
    {"GrayPixelBound           = ", inq::kGrayPixelBound, FieldKind::Dec8},
    {"Gray4BitsPixelBound      = ", inq::kGray4BitsPixelBound, FieldKind::Dec8},
    {"LineartPixelBound        = ", inq::kLineartPixelBound, FieldKind::Dec8},
    {"HalftonePixelBound       = ", inq::kHalftonePixelBound, FieldKind::Dec8},
    {"ErrorDiffusionPixelBound = ", inq::kErrorDiffusionPixelBound, FieldKind::Dec8},
    {"ChannelsPerPixel         = ", inq::kChannelsPerPixel, FieldKind::Hex8},
    {"BitsPerChannel           = ", inq::kBitsPerChannel, FieldKind::Hex8},
    {"ScannerType              = ", inq::kScannerType, FieldKind::Hex8},
    {"HalftoneNum              = ", inq::kHalftoneNum, FieldKind::Dec8},
    {"ErrorDiffusionNum        = ", inq::kErrorDiffusionNum, FieldKind::Dec8},
    {"HalftoneIndex            = ", inq::kHalftoneIndex, FieldKind::HalftoneList, inq::kHalftoneIndexSize},
    {"MaxShadingTarget         = ", inq::kMaxShadingTarget, FieldKind::Dec16},
    {"TransparencyMaxWidth     = ", inq::kTransparencyMaxWidth, FieldKind::Dec16},
    {"TransparencyMaxLength    = ", inq::kTransparencyMaxLength, FieldKind::Dec16},
    {"FlatbedMaxWidth          = ", inq::kFlatbedMaxWidth, FieldKind::Dec16},
    {"FlatbedMaxLength         = ", inq::kFlatbedMaxLength, FieldKind::Dec16},
    {"ADFMaxWidth              = ", inq::kADFMaxWidth, FieldKind::Dec16},
    {"ADFMaxLength             = ", inq::kADFMaxLength, FieldKind::Dec16},
    {"OpticalResEx             = ", inq::kOpticalResEx, FieldKind::Dec16},
    {"ASICShadingTableType     = ", inq::kASICShadingTableType, FieldKind::Dec8},
    {"ButtonNumber             = ", inq::kButtonNumber, FieldKind::Dec8},
    {"AbilityEx4               = ", inq::kAbilityEx4, FieldKind::Hex8},
    {"AbilityEx5               = ", inq::kAbilityEx5, FieldKind::Hex8},
    {"AbilityEx6               = ", inq::kAbilityEx6, FieldKind::Hex8},
    {"AbilityEx7               = ", inq::kAbilityEx7, FieldKind::Hex8},
    {"YCbCrCapability          = ", inq::kYCbCrCapability, FieldKind::Dec8},
    {"ADFHardMaxLength         = ", inq::kADFHardMaxLength, FieldKind::Dec16},
    {"ADFHardMaxLengthHighByte = ", inq::kADFHardMaxLengthHighByte, FieldKind::Dec8},
    {"AbilityEx8               = ", inq::kAbilityEx8, FieldKind::Hex8},
    {"MaximumBottomAttachLength= ", inq::kMaximumBottomAttachLength, FieldKind::Dec16},
    {"MaximumRightAttachLength = ", inq::kMaximumRightAttachLength, FieldKind::Dec16},
    {"MaximumTopAttachLength   = ", inq::kMaximumTopAttachLength, FieldKind::Dec16},
    {"MaximumLeftAttachLength  = ", inq::kMaximumLeftAttachLength, FieldKind::Dec16},
    {"InterlaceLineNumber      = ", inq::kInterlaceLineNumber, FieldKind::Dec16},
    {"EOPtoGapLength           = ", inq::kEOPtoGapLength, FieldKind::Dec16},
    {"OriginalSizeOptimizationStyle = ", inq::kOriginalSizeOptimizationStyle, FieldKind::Dec8},
    {"UltrasonicSensorCount    = ", inq::kUltrasonicSensorCount, FieldKind::Dec8},
    {"PaperHandlingMode        = ", inq::kPaperHandlingMode, FieldKind::Dec8},
    {"AbilityEx9               = ", inq::kAbilityEx9, FieldKind::Dec8},
    {"TransferImageLineFactor  = ", inq::kTransferImageLineFactor, FieldKind::Dec8},
    {"MaximumTopAttachLength1stPage = ", inq::kMaximumTopAttachLength1stPage, FieldKind::Dec16},
};

// Writes one row as one log message, reading the value in place from the inquiry bytes.
void LogInquiryLine(const InquiryLogLine& line, const uint8_t* inquiry)
{
    const uint8_t* field = inquiry + line.offset;
    switch (line.kind) {
    case FieldKind::Hex8:
        QmDbg(6, "%s0x%02X", line.label, field[0]);
        break;
    case FieldKind::Dec8:
        QmDbg(6, "%s%d", line.label, field[0]);
        break;
    case FieldKind::Dec16:
        QmDbg(6, "%s%d", line.label, inq::Word(inquiry, line.offset));
        break;
    case FieldKind::Text:
        // The precision stops the print at the field's size, because a text that fills its field
        // has no terminating zero.
        QmDbg(6, "%s%.*s", line.label, static_cast<int>(line.length), reinterpret_cast<const char*>(field));
        break;
    case FieldKind::HalftoneList: {
        // Collected first so that the list goes out as a single message. The separator follows the
        // last entry too: entries 1 and 2 give "1, 2, ".
        std::string text = line.label;
        for (size_t i = 0; i < line.length; ++i)
            text += std::to_string(field[i]) + ", ";
        QmDbg(6, "%s", text.c_str());
        break;
    }
    }
}

// The bound the device supplies; a bound of 0 would make every pixel count a
// division by zero further on, so it counts as no bound at all (1).
uint8_t DeviceBound(uint8_t bound)
{
    return bound ? bound : 1;
}

}  // namespace

// The order matters: the quirks come first because SetPixelBounds and CorrectInquiry ask for them,
// and the log and the bounds use the inquiry as the device sent it, before CorrectInquiry edits
// the copy. Returns 0 when the inquiry cannot be read or the gamma table gets no memory; the
// quirks set so far then stay in QuirkBlock.
int32_t CScanner::SetMachineConfiguration()
{
    std::string quirkText = "SetMachineConfiguration:\r\n";
    // A repeated configuration must not inherit the quirks of the device configured before.
    memset(QuirkBlock, 0, sizeof QuirkBlock);
    ApplyModelQuirks(&quirkText);
    // Cuts the log text alone; the flags in QuirkBlock are complete by now.
    if (quirkText.size() > kQuirkTextLimit)
        quirkText.resize(kQuirkTextLimit);
    QmDbg(3, "%s", quirkText.c_str());

    if (!ReadInquiry()) {
        QmDbg(2, "SetMachineConf. error = %d", static_cast<int>(gErrorCode.load()));
        return 0;
    }
    LogInquiry();
    SetPixelBounds();
    // Fails for lack of memory, not for an unknown gamma type, which lets the configuration go on.
    if (!SetGammaGeometry())
        return 0;
    CorrectInquiry();
    // Batch scanning is never switched on, whatever the rows say.
    QuirkBlock[QUIRK_FORCE_NO_BATCH_SCAN] = 1;
    return 1;
}

// Sets the flags of the first row that fits the device and then adds the one quirk that has an id
// list of its own. Rows after the first match are not looked at, so a narrow row must stand before
// a broader one that would also match.
void CScanner::ApplyModelQuirks(std::string* quirkText)
{
    const ModelConfiguration& configuration = CurrentModelConfiguration();
    const DeviceInformation& device = m_CurDevInfo.DevInfo;
    // Only USB links carry ids; other devices are found by model name alone.
    const bool hasIds = device.LinkType == QM_LINK_USB || device.LinkType == QM_LINK_USBSCSI;
    // Links without ids pass 0 for both, so whatever the record holds in these fields cannot match
    // a row by accident.
    const uint16_t vendorId = hasIds ? device.wVendorID : 0;
    const uint16_t productId = hasIds ? device.wProductID : 0;
    // The length is bounded by the field, since a name that fills it has no terminating zero.
    const std::string modelName(device.szModelName, strnlen(device.szModelName, sizeof device.szModelName));

    // Raises the flag and notes its name for the log. Setting a quirk twice leaves the flag at 1
    // but lists the name twice.
    auto set = [&](Quirk quirk) {
        QuirkBlock[quirk] = 1;
        *quirkText += std::string("\t\t\t\t") + QuirkName(quirk) + ",\r\n";
    };
    for (const ModelConfigRow& row : configuration.rows) {
        // Either the ids or one of the model names is enough, and names are compared without
        // regard to case.
        bool matches = ListHasIds(row.ids, vendorId, productId);
        for (const std::string& name : row.modelNames)
            matches = matches || strcasecmp(name.c_str(), modelName.c_str()) == 0;
        if (!matches)
            continue;
        for (Quirk quirk : row.quirks)
            set(quirk);
        // A device that fits the second and the fifth row gets the quirks of the second alone.
        break;
    }
    // Independent of the rows: it applies even when no row matched.
    if (ListHasIds(configuration.contScanEopToNextPage, vendorId, productId))
        set(QUIRK_CONT_SCAN_EOP_TO_NEXTPAGE);
}

// Fills InquiryCopy from the device under the command lock. A false result means that the contents
// of InquiryCopy must not be relied on, which is why SetMachineConfiguration stops there.
bool CScanner::ReadInquiry()
{
    CommandLock lock(pAccCtrl, "SetMachineConfiguration");
    if (!lock.Held()) {
        // The model series goes on without the lock: its device is read even
        // while the lock is refused. The lock is not left: it is not ours.
        if (!pAccCtrl || !IsModelSeriesDevice(CurrentModelConfiguration(), m_CurDevInfo.DevInfo))
            return false;
        // The refused lock no longer counts as a failure here, so a code it left must not be
        // reported as the reason for a later one.
        gErrorCode = QM_ERR_NONE;
    }
    if (!pIoObject) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return false;
    }
    // The inquiry is sent only after the unit test succeeds; a failed test ends the read at once.
    return pIoObject->TestUnitCmd(0) && pIoObject->InquiryCmd(InquiryCopy, kInquiryCopySize, 0);
}

void CScanner::LogInquiry() const
{
    // The log is optional, so pDebug may be null. Asking for the level once here also spares
    // formatting the whole table for nothing.
    if (!pDebug || !pDebug->IsLevelOn(6))
        return;
    QmDbg(6, "%s", "");
    QmDbg(6, "============= Inquiry =============");
    for (const InquiryLogLine& line : kInquiryLog)
        LogInquiryLine(line, InquiryCopy);
    QmDbg(6, "===================================");
}

// Fills two bounds per mode: byDevBound is what the device needs, byAPBound what the caller is
// told to keep to. They start equal and differ only where the device's bound is above 8. A lineart
// bound of 32 gives 32 for the device and 8 for the caller; a gray bound of 4 gives 4 for both.
void CScanner::SetPixelBounds()
{
    const uint8_t lineart = InquiryCopy[inq::kLineartPixelBound];
    const uint8_t halftone = InquiryCopy[inq::kHalftonePixelBound];
    const uint8_t diffusion = InquiryCopy[inq::kErrorDiffusionPixelBound];
    const uint8_t gray = InquiryCopy[inq::kGrayPixelBound];
    const uint8_t color = InquiryCopy[inq::kColorPixelBound];

    // Both values pass through DeviceBound, so a reported 0 is stored as 1 in either field.
    auto setBoth = [this](int mode, uint8_t bound) {
        PixelBoundInfo[mode].byDevBound = DeviceBound(bound);
        PixelBoundInfo[mode].byAPBound = DeviceBound(bound);
    };
    setBoth(kModeLineart, lineart);
    // The larger one is taken so that the shared record is not below either need: halftone 4 with
    // diffusion 16 stores 16.
    setBoth(kModeHalftone, std::max(halftone, diffusion));  // one record serves both
    setBoth(kModeGray, gray);
    for (int mode : {kModeColor, kModeColor4, kModeColor6})
        setBoth(mode, color);
    // With this quirk the caller is offered the device's own bounds, however large, and none is
    // lowered below.
    if (HasQuirk(QUIRK_DRIVER_NOT_DO_PIXELBOUND))
        return;

    // The comparison is strict: a bound of 8 is offered unchanged, one of 16 is offered as 8.
    if (lineart > kLargestOfferedBound) {
        PixelBoundInfo[kModeLineart].byAPBound = kLargestOfferedBound;
        QmDbg(6, "....Lineart PixelBound to AP = %d", PixelBoundInfo[kModeLineart].byAPBound);
    }
    // Either value above 8 lowers the shared record, matching the maximum stored above: halftone 4
    // with diffusion 32 leaves 32 for the device and 8 for the caller.
    if (halftone > kLargestOfferedBound || diffusion > kLargestOfferedBound) {
        PixelBoundInfo[kModeHalftone].byAPBound = kLargestOfferedBound;
        QmDbg(6, "....Halftone PixelBound to AP = %d", PixelBoundInfo[kModeHalftone].byAPBound);
    }
    // Gray drops to 1 instead of 8, so the caller may ask for any pixel count. A device bound of 8
    // still stays 8, while 16 becomes 1.
    if (gray > kLargestOfferedBound) {
        PixelBoundInfo[kModeGray].byAPBound = 1;
        QmDbg(6, "....Gray PixelBound to AP = %d", PixelBoundInfo[kModeGray].byAPBound);
    }
    // The colour modes drop to 2, an even pixel count. All three records get the same value, so
    // logging one of them is enough.
    if (color > kLargestOfferedBound) {
        for (int mode : {kModeColor, kModeColor4, kModeColor6})
            PixelBoundInfo[mode].byAPBound = 2;
        QmDbg(6, "....Color PixelBound to AP = %d", PixelBoundInfo[kModeColor].byAPBound);
    }
}

// Picks the size of one gamma channel in bytes and the bytes per entry from the inquiry's table
// type, then builds a default table of three equal channels, one behind the other. Returns 0 only
// when there is no memory; GammaTableSize and GammaEntryBytes are then already the new ones and
// pDefaultGamma is null.
int32_t CScanner::SetGammaGeometry()
{
    switch (InquiryCopy[inq::kASICShadingTableType]) {
    case 2:
    case 128:
    case 129:
        GammaTableSize = 256;
        GammaEntryBytes = 1;
        break;
    case 3:
        GammaTableSize = 4096;
        GammaEntryBytes = 1;
        break;
    case 6:
    case 7:
    case 8:
        // The size counts bytes, not entries: 512 bytes are 256 entries of 2 bytes.
        GammaTableSize = 512;
        GammaEntryBytes = 2;
        break;
    // An unknown type is not an error: the size, the entry width and the table stay as they were
    // before the call.
    default:
        QmDbg(5, "*** UNKNOWN gamma size ***");
        return 1;
    }
    // The table of an earlier configuration goes first, as its size may differ from the new one.
    delete[] pDefaultGamma;
    // Without nothrow a shortage would leave as an exception instead of the error code and the 0
    // that the caller checks. A 4096-byte channel makes 12288 bytes in all.
    pDefaultGamma = new (std::nothrow) uint8_t[3 * size_t(GammaTableSize)];
    if (!pDefaultGamma) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    // The identity table: every input level once, as wide as the device wants it.
    constexpr int kLevels = 256;
    uint8_t* channel = pDefaultGamma;
    if (GammaEntryBytes == 1) {
        // Spreads the 256 levels evenly over the channel. With 256 bytes each level takes one
        // byte; with 4096 it takes 16, so level 1 fills bytes 16 to 31 and level 255 fills 4080 to
        // 4095.
        const size_t repeat = GammaTableSize / kLevels;
        for (int level = 0; level < kLevels; ++level)
            memset(channel + level * repeat, level, repeat);
    } else {
        // Each level takes two bytes, so level 200 puts 0 at byte 400 and 200 at byte 401. This
        // exactly fills the 512 bytes of a channel.
        for (int level = 0; level < kLevels; ++level) {
            channel[2 * level] = 0;  // big-endian: high byte first
            channel[2 * level + 1] = static_cast<uint8_t>(level);
        }
    }
    // The other two channels are copies of the first, at one and two channel sizes: bytes 512 and
    // 1024 for a 512-byte channel.
    memcpy(pDefaultGamma + GammaTableSize, channel, GammaTableSize);
    memcpy(pDefaultGamma + 2 * size_t(GammaTableSize), channel, GammaTableSize);
    return 1;
}

// Edits the driver's copy of the inquiry, not the device, so that later readers of InquiryCopy see
// the corrected abilities. The log written earlier still shows what the device reported.
void CScanner::CorrectInquiry()
{
    constexpr uint8_t kSwitchStrip = 0x02;     // AbilityEx5 bit 1
    constexpr uint8_t kTuneScanLength = 0x04;  // AbilityEx5 bit 2
    constexpr uint8_t kHTuneScanLength = 0x10; // AbilityEx7 bit 4
    constexpr uint8_t kReadBackground = 0x04;  // AbilityEx6 bit 2
    constexpr uint8_t kCapEx1Bit2 = 0x04;      // AbilityEx1 bit 2
    constexpr uint8_t kAccessories = 0x80;     // AbilityEx4 bit 7

    uint8_t* q = InquiryCopy;
    if (HasQuirk(QUIRK_DISABLE_SWITCH_STRIP))
        q[inq::kAbilityEx5] &= ~kSwitchStrip;
    // Clears two bits of AbilityEx5 and one of AbilityEx7 and leaves the rest: an AbilityEx5 of
    // 0xFF becomes 0xF9.
    if (HasQuirk(QUIRK_ZENTRABOX)) {
        q[inq::kAbilityEx5] &= ~(kSwitchStrip | kTuneScanLength);
        q[inq::kAbilityEx7] &= ~kHTuneScanLength;
    }

    const ModelConfiguration& configuration = CurrentModelConfiguration();
    const DeviceInformation& device = m_CurDevInfo.DevInfo;
    const bool hasIds = device.LinkType == QM_LINK_USB || device.LinkType == QM_LINK_USBSCSI;
    // A link without ids gets none of the list corrections; the quirk corrections above do not
    // depend on the link here.
    auto listed = [&](InquiryCorrection kind) {
        return hasIds && ListHasIds(configuration.corrections[kind], device.wVendorID, device.wProductID);
    };
    if (listed(kCorrectErrorDiffusion)) {
        q[inq::kErrorDiffusionNum] = 1;
        q[inq::kErrorDiffusionPixelBound] = 8;
    }
    // Changes the inquiry field alone; PixelBoundInfo was already filled from the value the device
    // sent.
    if (listed(kCorrectHalftoneBound))
        q[inq::kHalftonePixelBound] = q[inq::kLineartPixelBound];
    if (listed(kCorrectNoReadBackground))
        q[inq::kAbilityEx6] &= ~kReadBackground;
    // Differs from the last correction only in also setting the button count to 0. A device on
    // both lists ends the same as one on this list alone, since repeating the bit changes has no
    // effect.
    if (listed(kCorrectNoAccessoriesNoButtons)) {
        q[inq::kAbilityEx1] |= kCapEx1Bit2;
        q[inq::kAbilityEx4] &= ~kAccessories;
        q[inq::kButtonNumber] = 0;
    }
    if (listed(kCorrectNoAccessories)) {
        q[inq::kAbilityEx1] |= kCapEx1Bit2;
        q[inq::kAbilityEx4] &= ~kAccessories;
    }
}
