// The caller's scan parameters and the device's own: the checks a call must
// pass, the application copy the caller will receive and the firmware copy
// the scan window is built from, the flags and resize variables between the
// two, and the small conversions that belong to the parameters.
#include "ScannerObject.h"

#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "ScanParameterFields.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>
#include <thread>

namespace {

using namespace scanfields;

using inq::Bit;
using inq::Word;

// Order matters here: values up to kGray are treated as single-channel and larger ones as colour
// by comparisons such as "ScanMode <= kGray". Modes 7 to 11 also occur and are handled by number.
enum ScanMode : uint8_t { kLineart = 0, kHalftone = 1, kGray = 2, kColor = 3, kColor4 = 4, kYCbCrOutput = 6 };

constexpr uint16_t kExtValid = 0x8000;
constexpr uint16_t kExtScan4000 = 0x4000;
constexpr uint16_t kExtContinuous = 0x2000;
constexpr uint16_t kExtTransferBoth = 0x0800;
constexpr uint16_t kAccessoryDataType = 0x64;
constexpr uint16_t kReadQualifier = 0x0A0D;
constexpr uint8_t kYCbCrModesAllowed = 0x08;  // YCbCrCapability bit 3
constexpr uint16_t kDefaultPixelBound = 8;
// Units of the lengths and widths: 1/300 inch.
constexpr uint32_t kLengthUnit = 300;
constexpr auto kFixedResolutionWait = std::chrono::milliseconds(500);

// Both words are written together, because a high word left over from the caller would put a
// clamped length back above its limit.
void SetLength32(SCANPARAMETER* p, uint32_t length)
{
    p->Length = static_cast<uint16_t>(length);
    p->HiWordLength = static_cast<uint16_t>(length >> 16);
}

uint32_t BytesPerLine(uint32_t pixels, uint8_t bitsPerPixel)
{
    // Multiplied in 64 bits, so the product cannot wrap before the division; the quotient is cut
    // to whole bytes. 2544 pixels at 24 bits give 7632.
    return static_cast<uint32_t>(uint64_t(pixels) * bitsPerPixel / 8);
}

// A product of counts, divided by 300 and kept within 32 bits.
uint32_t ScaledBy(uint64_t value, uint32_t resolution)
{
    return static_cast<uint32_t>(std::min<uint64_t>(value * resolution / kLengthUnit, UINT32_MAX));
}

// The rate times 1024, truncated and kept within 32 bits.
uint32_t FixedRate(double rate)
{
    const double scaled = rate * 1024;
    // Written as a negated comparison so that NaN takes this branch too, along with zero and
    // negative rates.
    if (!(scaled > 0))
        return 0;
    // Converting a double outside the range of uint32_t is undefined, so the cap is applied before
    // the cast.
    return scaled >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(scaled);
}

}  // namespace

// ---- Helpers of the object ----

bool CScanner::InModelGroup(int group) const
{
    // Decides by USB ids first. Color150Group alone has a second way in, a model name compared
    // without regard to case, which also serves links that carry no ids.
    const ModelConfiguration& configuration = CurrentModelConfiguration();
    if (group < 0 || group >= kModelGroupCount)
        return false;
    const DeviceInformation& device = m_CurDevInfo.DevInfo;
    // Only USB links carry ids.
    const bool hasIds = device.LinkType == QM_LINK_USB || device.LinkType == QM_LINK_USBSCSI;
    if (hasIds && ListHasIds(configuration.groups[group], device.wVendorID, device.wProductID))
        return true;
    if (group == Color150Group && !configuration.color150ModelName.empty()) {
        // The name may fill its array without a terminator, so its length is bounded by the array.
        const std::string model(device.szModelName, strnlen(device.szModelName, sizeof device.szModelName));
        return strcasecmp(model.c_str(), configuration.color150ModelName.c_str()) == 0;
    }
    return false;
}

// Clearing each pointer after its delete lets this run repeatedly, and lets AllocateScaleBuffers
// stop halfway: whatever it did obtain is released by the next call.
void CScanner::FreeScaleBuffers()
{
    delete[] pHalftoneBuf;
    pHalftoneBuf = nullptr;
    delete[] pResizeBuf;
    pResizeBuf = nullptr;
    delete[] pResizeBufRear;
    pResizeBufRear = nullptr;
}

// ---- Set_Scan_Parameter ----

bool CScanner::ScanParameterAnsweredEarly(const SCANPARAMETER* param, const char* name, int32_t* answer) const
{
    // The two job answers come before the pointer checks, so a call made while the gate holds, or
    // for the rear side, succeeds without reading param, even when it is null.
    if (SetUpGateHolds()) {
        QmDbg(4, "%s -- InJobState, just return, bInDriverJobState=%d, bInAPJobState=%d, return TRUE", name,
              bInDriverJobState.load(), bInAPJobState.load());
        *answer = 1;
        return true;
    }
    if (OnDuplexRearSide()) {
        QmDbg(4, "Set_Scan_Parameter --- duplex, return TRUE");
        *answer = 1;
        return true;
    }
    if (!param || !pAPparam || !pFWparam) {
        gErrorCode = param ? QM_ERR_NOT_FOUND : QM_ERR_ILLEGAL_PARAMETER;
        *answer = 0;
        return true;
    }
    return false;
}

// Runs in a fixed order: early answers, checks that may refuse the call, fresh copies of the
// parameters, choice of the device mode, scaling, and last the rounding and limits on the firmware
// copy. The application copy keeps what the caller asked for, except BitsPerPixel in YCbCr output,
// and the difference between the two copies is what the driver must make up by resizing or
// converting.
int32_t CScanner::Set_Scan_Parameter(SCANPARAMETER* param)
{
    QmDbg(3, "CScanner::Set_Scan_Parameter, pParameter = 0x%08X", QmPtr32(param));
    int32_t answer = 0;
    if (ScanParameterAnsweredEarly(param, "Set_Scan_Parameter", &answer))
        return answer;
    const SCANPARAMETER& in = *param;
    // Set before the checks because CheckPaperSource reads it to choose between the feeder and the
    // transparency test.
    bADFScan = IsFeeder(in.ScanMethod) ? 1 : 0;
    if (bADFScan && (in.ExtScanParam & kExtValid) && (in.ExtScanParam & kExtContinuous) && !ReadsContinuously()) {
        // Its first read would wait for a reader that does not exist.
        QmDbg(1, "Set_Scan_Parameter. continuous scanning is not offered by this scanner");
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return 0;
    }
    FreeScaleBuffers();

    if (!CheckLampReady() || !CheckModeAllowed(in))
        return 0;
    if (!bInAPJobState && !Start_Scan_Job())
        return 0;
    if (!CheckPaperSource(in) || !CheckParameterValues(in))
        return 0;

    bScaleImage = bScaleWidth = bDriverColorDrop = bDriverLineart = bDriverHalftone = 0;
    bYCCOutput = bExtScan4000 = bContinuousScan = bMode7to10 = 0;
    ClearCancelUnlessAsked();
    // Must compare before the copies below are overwritten, since pAPparam still holds the
    // previous call's parameters. The flag is only raised here, so an earlier change is not lost
    // when an identical call follows.
    if (ParametersChanged(in))
        bParamChanged = 1;
    *pAPparam = in;
    *pFWparam = in;
    apScanMethod = in.ScanMethod;
    apExtScanParam = in.ExtScanParam;

    // ChooseFirmwareMode leaves bYCC alone in the plain colour modes, so clearing it here is what
    // keeps a low-resolution colour scan out of the YCbCr path.
    if (pAPparam->Xres < MIN_RES)
        bYCC = 0;
    dwFWLineNum = Lines32(*pFWparam);
    if (pFWparam->ExtScanParam & kExtValid) {
        bExtScan4000 = (pFWparam->ExtScanParam & kExtScan4000) ? 1 : 0;
        bContinuousScan = ((pFWparam->ExtScanParam & kExtContinuous) && bADFScan) ? 1 : 0;
    }
    ChooseFirmwareMode();
    // RaisePixelCount divides by the bound, so it may not be zero when the mode's inquiry field
    // is.
    if (wPixelBound == 0)
        wPixelBound = kDefaultPixelBound;
    const uint8_t apMode = pAPparam->ScanMode;
    if (apMode < kPixelBoundModes)
        PixelBoundInfo[apMode].bAdjusted = 0;

    // Modes above kColor4 skip these rules, so the resizing and the grey substitution below do not
    // apply to them.
    if (apMode <= kColor4) {
        ApplyModelRules();
        // Comes after the model rules and so overrides the resolution they chose; the call
        // recomputes the firmware size from Width and Length.
        if (pAPparam->Xres < MIN_RES)
            ScaleAPparamToFWparam(MIN_RES, MIN_RES);
        // Passes the firmware copy's own resolution, so whatever was settled above stays and only
        // the mode changes to grey.
        if (HasQuirk(QUIRK_DRIVER_DO_GAMMA) && (apMode == kLineart || apMode == kHalftone))
            ScaleAPparamToFWparam(pFWparam->Xres, pFWparam->YRes);
    }
    RaisePixelCount();
    RoundLineCount();
    LimitFeederLength();
    if (!AllocateScaleBuffers())
        return 0;

    // Taken before LimitFlatbedLength, so these two do not reflect its clamp.
    dwKeptFWLineNum = pFWparam->LineNum;
    dwKeptFWLength = pFWparam->Length;
    b3passDuplex = (pFWparam->ScanMethod == kDuplex && Bit(InquiryCopy, inq::kAbilityEx7, 5)) ? 1 : 0;
    QmDbg(6, "Set_Scan_Parameter.b3passDuplex = %d", b3passDuplex);
    SetPageCount();
    if (pFWparam->ScanMethod != kDuplex)
        pFWparam->ExtScanParam &= static_cast<uint16_t>(~kExtTransferBoth);
    LimitFlatbedLength();
    // Has to follow the last scaling call: ScaleAPparamToFWparam takes differing filters in the
    // two copies as a colour drop for the driver, and this substitution would look like one.
    if (!Bit(InquiryCopy, inq::kAbilityEx3, 7) && pFWparam->ColorFilter == 0 && pFWparam->ScanMode <= kGray) {
        pFWparam->ColorFilter = 2;
        QmDbg(6, "Set_Scan_Parameter.change pFWparam->ColorFilter = 2");
    }
    // Batch scanning stays off: every device has the switch that forbids it.
    QmDbg(5, "CScanner::Set_Scan_Parameter = TRUE");
    return 1;
}

// Only status 1 passes. A lamp that is off is switched on, yet the call still fails with the
// warming-up error, so the caller has to try again later.
bool CScanner::CheckLampReady()
{
    uint8_t status = 0;
    if (!Get_Light_Status(&status))
        return false;
    if (status == 1)
        return true;
    if (status == 0)
        Lamp_On(1);
    gErrorCode = QM_ERR_WARMING_UP;
    return false;
}

bool CScanner::CheckModeAllowed(const SCANPARAMETER& in)
{
    // Modes 7 to 11 need the device's capability bit; the other modes pass unchecked, including
    // kYCbCrOutput, which the driver can produce from an RGB scan.
    if (in.ScanMode >= 7 && in.ScanMode <= 11 && !(InquiryCopy[inq::kYCbCrCapability] & kYCbCrModesAllowed)) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return false;
    }
    return true;
}

// Needs bADFScan to be set for this call already. When a device command itself fails, no error
// code is chosen here; the codes below cover only a device that answered and reported something
// missing.
bool CScanner::CheckPaperSource(const SCANPARAMETER& in)
{
    if (!pIoObject) {
        gErrorCode = QM_ERR_NOT_FOUND;
        return false;
    }
    if (bADFScan) {
        if (Bit(InquiryCopy, inq::kAbilityEx4, 7)) {
            uint8_t accessories = 0;
            if (!pIoObject->SetReadCmd(kAccessoryDataType, &accessories, 1, 0, kReadQualifier, 0, 0, 1))
                return false;
            if (!(accessories & 1)) {
                gErrorCode = QM_ERR_NO_ACCESSORY;
                return false;
            }
        }
        uint8_t media[2] = {};
        // The quirk changes how many bytes are requested, but just the first one decides whether
        // paper is present.
        if (!pIoObject->MediaCheckCmd(media, 0, HasQuirk(QUIRK_MEDIACHECK_READ_2BYTES) ? 2 : 1))
            return false;
        if (media[0] != 1) {
            gErrorCode = QM_ERR_NO_PAPER;
            return false;
        }
    } else if (in.ScanMethod == kTransparency) {
        uint8_t accessories[8] = {};
        if (!Detect_Other_Accessories(accessories, sizeof accessories))
            return false;
        if (accessories[1] != 1) {
            gErrorCode = QM_ERR_NO_TRANSPARENCY_UNIT;
            return false;
        }
    }
    return true;
}

bool CScanner::CheckParameterValues(const SCANPARAMETER& in)
{
    if (!in.Xres || !in.YRes || !in.Width || !in.PixelNum || !in.Length || !in.LineNum || !in.BitsPerPixel) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return false;
    }
    // A bound the caller has not been told (no ability record yet) is no bound.
    const SCANNERABILITYEX told = StoredAbilityEx();
    const uint8_t bound = in.ScanMode == kLineart    ? told.LineartPixelBound
                          : in.ScanMode == kHalftone ? told.HalftonePixelBound
                                                     : 0;
    // With a bound of 8, 1000 pixels pass and 1001 are refused. Other modes are not refused here;
    // RaisePixelCount rounds their firmware count instead.
    if (bound && in.PixelNum % bound != 0) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return false;
    }
    return true;
}

// Length and line count are left out, so a page that differs only in length does not count as a
// change.
bool CScanner::ParametersChanged(const SCANPARAMETER& in) const
{
    const SCANPARAMETER& s = *pAPparam;
    return in.BitsPerPixel != s.BitsPerPixel || in.ColorFilter != s.ColorFilter || in.Invert != s.Invert ||
           in.Left != s.Left || in.PixelNum != s.PixelNum || in.ScanMethod != s.ScanMethod ||
           in.ScanMode != s.ScanMode || in.Width != s.Width || in.Xres != s.Xres || in.YRes != s.YRes ||
           in.Contrast != s.Contrast || in.Brightness != s.Brightness || in.Highlight != s.Highlight ||
           in.Shadow != s.Shadow;
}

// Sets the pixel bound for the mode and settles who makes YCbCr. With bYCC the device delivers it;
// with bYCCOutput alone the device scans 24-bit colour and the driver converts. The single-channel
// modes 0 to 2 clear bYCC, while the plain colour modes keep the value it had on entry.
void CScanner::ChooseFirmwareMode()
{
    SCANPARAMETER& fw = *pFWparam;
    const uint8_t* q = InquiryCopy;
    switch (fw.ScanMode) {
    case kLineart:
        bYCC = 0;
        wPixelBound = q[inq::kLineartPixelBound];
        break;
    case kHalftone:
        bYCC = 0;
        // Pattern 0, or a number above the device's pattern count, selects error diffusion, which
        // has its own bound.
        wPixelBound = (fw.HTPatternNo == 0 || fw.HTPatternNo > q[inq::kHalftoneNum])
                          ? q[inq::kErrorDiffusionPixelBound]
                          : q[inq::kHalftonePixelBound];
        break;
    case kGray:
        bYCC = 0;
        wPixelBound = fw.BitsPerPixel == 4 ? q[inq::kGray4BitsPixelBound] : q[inq::kGrayPixelBound];
        break;
    case kColor:
    case kColor4:
        wPixelBound = q[inq::kColorPixelBound];
        fw.ColorFilter = 0;
        break;
    case kYCbCrOutput:
        bYCC = Bit(q, inq::kAbilityEx7, 6) ? 1 : 0;
        wPixelBound = q[inq::kColorPixelBound];
        bYCCOutput = 1;
        fw.ColorFilter = 0;
        break;
    case 7:
    case 8:
    case 9:
    case 10:
        wPixelBound = q[inq::kColorPixelBound];
        bMode7to10 = 1;
        fw.ColorFilter = 0;
        break;
    case 11:
        wPixelBound = q[inq::kGrayPixelBound];
        break;
    default:
        break;  // the bound stays as it was
    }

    // An even line count, counted in 32 bits so that 65535 lines become 65536.
    auto evenLines = [this, &fw]() {
        const uint32_t lines = Lines32(fw);
        // The largest count is odd as well, and adding one to it would wrap to zero lines.
        if ((lines & 1) && lines < UINT32_MAX)
            SetFWLineCount(lines + 1);
    };
    if (bYCC) {
        wPixelBound = q[inq::kColorPixelBound];
        fw.ScanMode = kYCbCrOutput;
        fw.BitsPerPixel = 24;
        // Doubling an odd bound makes every multiple of it even. A bound already doubled here is
        // even, so the same test under bYCCOutput does not double it again.
        if (wPixelBound & 1)
            wPixelBound = static_cast<uint16_t>(wPixelBound * 2);
        evenLines();
    }
    if (bYCCOutput) {
        // At 12 bits two pixels fill three bytes, so a line ends on a whole byte only with an even
        // pixel count.
        pAPparam->BitsPerPixel = 12;
        if (wPixelBound & 1)
            wPixelBound = static_cast<uint16_t>(wPixelBound * 2);
        evenLines();
        if (!bYCC) {
            // The device scans RGB; the driver converts.
            fw.ScanMode = kColor4;
            fw.BitsPerPixel = 24;
        }
    }
    dwFWLineNum = Lines32(fw);
}

// The first matching group wins and later ones are not looked at. Scaling to the caller's own
// resolution is deliberate in several branches: it leaves the size but turns a binary scan into a
// grey one that the driver thresholds or halftones.
void CScanner::ApplyModelRules()
{
    const SCANPARAMETER& ap = *pAPparam;
    SCANPARAMETER& fw = *pFWparam;
    const bool binary = ap.ScanMode == kLineart || ap.ScanMode == kHalftone;

    if (InModelGroup(BinaryAsGrayGroup)) {
        if (binary)
            ScaleAPparamToFWparam(ap.Xres, ap.YRes);
    } else if (InModelGroup(DropoutGrayGroup)) {
        // Clearing the firmware filter makes it differ from any filter the caller set, which is
        // what leads ScaleAPparamToFWparam to scan in colour and drop the colour in the driver.
        fw.ColorFilter = 0;
        if (binary || (ap.ScanMode == kGray && ap.ColorFilter != 0))
            ScaleAPparamToFWparam(fw.Xres, fw.YRes);
    } else if (InModelGroup(HalftoneAsGrayGroup)) {
        if (binary && (ap.ColorFilter != 0 || ap.HTPatternNo > InquiryCopy[inq::kHalftoneNum]))
            ScaleAPparamToFWparam(ap.Xres, ap.YRes);
    } else if (InModelGroup(Color150Group)) {
        if (ap.ScanMode > kGray && ap.Xres >= 151 && ap.Xres <= 200)
            ScaleAPparamToFWparam(150, 150);
    } else if (InModelGroup(FixedResGroup)) {
        if (ap.ScanMode <= kGray) {
            std::this_thread::sleep_for(kFixedResolutionWait);
            // This also makes the filters differ, but ScaleAPparamToFWparam exempts this group
            // from the driver's colour drop.
            fw.ColorFilter = 3;
        }
        uint16_t resolution = 0;
        // Feeder and transparency scans get one resolution per kind of mode. The flatbed rounds up
        // to the next step, so 240 becomes 300, and anything over 300 becomes 600.
        if (ap.ScanMethod != kFlatbed)
            resolution = ap.ScanMode > kGray ? 150 : 300;
        else
            resolution = ap.Xres <= 150 ? 150 : ap.Xres <= 200 ? 200 : ap.Xres <= 300 ? 300 : 600;
        // Binary modes are scaled even at a matching resolution, because the call is also what
        // changes them to grey.
        if (ap.Xres != resolution || binary)
            ScaleAPparamToFWparam(resolution, resolution);
    } else if (InModelGroup(ContinuousResGroup)) {
        if (bContinuousScan) {
            if (ap.Xres <= 199)
                ScaleAPparamToFWparam(200, 200);
            else if (ap.Xres != 200 && ap.Xres != 300)
                ScaleAPparamToFWparam(300, 300);
        }
    } else if (InquiryCopy[inq::kASICShadingTableType] == 8 && binary && ap.Xres <= 100) {
        ScaleAPparamToFWparam(ap.Xres, ap.YRes);
    }
}

void CScanner::RaisePixelCount()
{
    SCANPARAMETER& fw = *pFWparam;
    const SCANPARAMETER& ap = *pAPparam;
    // A scaled scan has already been rounded down to the bound and leaves here, so the code below
    // sees only counts taken straight from the caller.
    if (fw.PixelNum % wPixelBound == 0 || bMode7to10)
        return;
    if (ap.ScanMode < kPixelBoundModes) {
        PixelBoundInfo[ap.ScanMode].bAdjusted = 1;
        PixelBoundInfo[ap.ScanMode].dwOrgPixelNum = ap.PixelNum;
    }
    // Whole multiples of the bound the device scans with: the bound that
    // found the count off, so that the rounding always meets it.
    const uint32_t raised = (uint32_t(ap.PixelNum) / wPixelBound + 1) * wPixelBound;
    // With a bound of 8, 1001 pixels become 1008. Near the top the count stays at the largest
    // multiple that fits 16 bits, 65528 for that bound.
    fw.PixelNum = static_cast<uint16_t>(std::min<uint32_t>(raised, UINT16_MAX / wPixelBound * wPixelBound));
    const uint16_t maximum = Word(InquiryCopy, fw.ScanMethod != kFlatbed ? inq::kADFMaxWidth : inq::kFlatbedMaxWidth);
    const uint32_t width = static_cast<uint32_t>(fw.PixelNum * 300.0 / ap.Xres);
    fw.Width = static_cast<uint16_t>(std::min<uint32_t>(width, UINT16_MAX));
    // The raised line would be wider than the device can scan. With a maximum of 2550 at 300 dpi
    // and a bound of 16, 2545 pixels rise to 2560, are cut to 2550, and the scaling call rounds
    // them down to 2544; the driver then resizes to the 2545 requested.
    if (width > maximum) {
        fw.Width = maximum;
        fw.PixelNum = static_cast<uint16_t>(std::min<uint32_t>(ScaledBy(maximum, fw.Xres), UINT16_MAX));
        ScaleAPparamToFWparam(ap.Xres, ap.YRes);
    }
}

void CScanner::RoundLineCount()
{
    SCANPARAMETER& fw = *pFWparam;
    const uint16_t interlace = Word(InquiryCopy, inq::kInterlaceLineNumber);
    if (interlace) {
        const bool mode7to11 = fw.ScanMode >= 7 && fw.ScanMode <= 11;
        uint64_t lines = Lines32(fw);
        if (fw.ScanMethod == kDuplex && !b3passDuplex && InquiryCopy[inq::kAbilityEx5] != 0 && !mode7to11) {
            // Whole groups of interlaced lines, counted in 32 bits.
            lines = (lines + interlace - 1) / interlace * interlace;
            if (lines == 0)
                lines = interlace;
            // The cap is itself a multiple of the interlace, so limiting the count cannot break a
            // group.
            SetFWLineCount(static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX / interlace * interlace)));
            QmDbg(4, "Line Num for FW = %d", static_cast<int>(dwFWLineNum));
        } else if (InquiryCopy[inq::kASICShadingTableType] == 8) {
            // Rounds up to a multiple of four, 1001 lines to 1004; the cap below is such a
            // multiple too.
            lines = (lines + 3) / 4 * 4;
            SetFWLineCount(static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX - 3)));
        }
        // scaleVar was filled before this rounding, so its source line count has to follow the new
        // firmware count.
        if (bScaleImage)
            scaleVar.dwSrcLine = Lines32(fw);
    }
}

void CScanner::LimitFeederLength()
{
    SCANPARAMETER& fw = *pFWparam;
    const uint8_t asic = InquiryCopy[inq::kASICShadingTableType];
    if ((asic != 128 && asic != 129) || fw.YRes < 600 || fw.ScanMethod == kFlatbed)
        return;
    uint32_t limit = Word(InquiryCopy, inq::kADFMaxLength);
    const uint8_t highByte = InquiryCopy[inq::kADFHardMaxLengthHighByte];
    const uint16_t hardLength = Word(InquiryCopy, inq::kADFHardMaxLength);
    // A nonzero hard limit replaces the 16-bit one. It has 24 bits: high byte 1 with a low word of
    // 0 means 65536 units.
    if (highByte || hardLength)
        limit = uint32_t(highByte) << 16 | hardLength;
    if (Length32(fw) > limit) {
        SetLength32(&fw, limit);
        // The lines are counted for whole inches only: a limit of 4250 is 14 inches, which at 600
        // dpi gives 8400 lines.
        SetFWLineCount((limit / kLengthUnit) * fw.YRes);
    }
}

// The resize buffer holds twice the source lines that one output line needs, rounded up: a rate of
// 1.5 gives four lines. Duplex gets a second buffer for the rear side. The byte count is capped
// before its cast, and a failed allocation reports an error instead of throwing.
bool CScanner::AllocateScaleBuffers()
{
    if (!bScaleImage)
        return true;
    const double resizeBytes = std::ceil(scaleVar.dYRate) * 2 * scaleVar.dwSrcBytesPerLine;
    dwResizeBufSize = resizeBytes >= double(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(resizeBytes);
    pResizeBuf = new (std::nothrow) uint8_t[dwResizeBufSize];
    bool made = pResizeBuf != nullptr;
    if (made && pFWparam->ScanMethod == kDuplex) {
        pResizeBufRear = new (std::nothrow) uint8_t[dwResizeBufSize];
        made = pResizeBufRear != nullptr;
    }
    if (made && bDriverHalftone) {
        pHalftoneBuf = new (std::nothrow) uint8_t[size_t(pAPparam->PixelNum) * 8];
        made = pHalftoneBuf != nullptr;
    }
    if (!made)
        gErrorCode = QM_ERR_NO_MEMORY;
    return made;
}

void CScanner::SetPageCount()
{
    SCANPARAMETER& fw = *pFWparam;
    // A feeder scan without a page count becomes a single page, unless the caller asked for batch
    // scanning and no quirk forces page scans. The duplex rounding below then turns that one page
    // into two.
    if (bADFScan && fw.byTotalPages == 0 &&
        (HasQuirk(QUIRK_ALWAYS_PAGE_SCAN) || (!HasQuirk(QUIRK_ZENTRABOX) && !fw.EnableBatchScan))) {
        fw.byTotalPages = 1;
        fw.EnableBatchScan = 0;
    }
    // Whole sheets on a duplex scan; 255 pages has no even count above it.
    if ((fw.byTotalPages & 1) && fw.ScanMethod == kDuplex && fw.byTotalPages < UINT8_MAX)
        ++fw.byTotalPages;
}

void CScanner::LimitFlatbedLength()
{
    SCANPARAMETER& fw = *pFWparam;
    if (fw.ScanMethod != kFlatbed)
        return;
    // Feeder settings mean nothing on the glass, so the page count set by SetPageCount is dropped
    // here, which requires this to run after it.
    fw.byTotalPages = 0;
    fw.BGline = 0;
    bContinuousScan = 0;
    const uint16_t maximum = Word(InquiryCopy, inq::kFlatbedMaxLength);
    if (Length32(fw) > maximum) {
        SetLength32(&fw, maximum);
        // A maximum of 3500 units at 600 dpi gives 7000 lines.
        SetFWLineCount(ScaledBy(maximum, fw.YRes));
        QmDbg(5, "**Set_Scan_Parameter.Flatbed line oversize,new linenum=%d, len = %d", static_cast<int>(dwFWLineNum),
              fw.Length);
    }
}

// The count lives in two 16-bit words and in dwFWLineNum; changing it through here keeps the three
// equal.
void CScanner::SetFWLineCount(uint32_t lines)
{
    pFWparam->LineNum = static_cast<uint16_t>(lines);
    pFWparam->HiWordLineNum = static_cast<uint16_t>(lines >> 16);
    dwFWLineNum = lines;
}

// ---- ScaleAPparamToFWparam ----

void CScanner::ScaleAPparamToFWparam(uint16_t xres, uint16_t yres)
{
    SCANPARAMETER& fw = *pFWparam;
    const SCANPARAMETER& ap = *pAPparam;
    const uint8_t* q = InquiryCopy;
    bScaleImage = 1;
    fw.Xres = xres;
    fw.YRes = yres;
    // A new resolution derives the size from Width and Length rather than from the caller's
    // counts: 2550 by 3300 units at 150 dpi are 1275 pixels by 1650 lines. At the same resolution
    // the counts already in the firmware copy stand.
    if (fw.Xres != ap.Xres) {
        fw.PixelNum = static_cast<uint16_t>(std::min<uint32_t>(ScaledBy(fw.Width, fw.Xres), UINT16_MAX));
        SetFWLineCount(ScaledBy(Length32(fw), fw.YRes));
    }
    if (ap.ScanMode == kLineart || ap.ScanMode == kHalftone) {
        fw.ScanMode = kGray;
        fw.BitsPerPixel = 8;
        wPixelBound = q[inq::kGrayPixelBound];
        if (ap.ScanMode == kLineart)
            bDriverLineart = 1;
        else
            bDriverHalftone = 1;
    }
    // The filters differ, so the device scans colour and the driver removes it. This follows the
    // binary case on purpose: a lineart scan can need both flags, and colour must replace the grey
    // mode set above.
    if (!InModelGroup(FixedResGroup) && ap.ScanMode <= kGray && ap.ColorFilter != fw.ColorFilter) {
        bDriverColorDrop = 1;
        fw.ScanMode = kColor4;
        fw.BitsPerPixel = 24;
        fw.ColorFilter = 0;
        wPixelBound = q[inq::kColorPixelBound];
    }
    // A device without a bound counts as one of 8, as everywhere else.
    if (wPixelBound == 0)
        wPixelBound = kDefaultPixelBound;
    // Rounds down so the line never exceeds the scan width; the pixels lost are made up by
    // resizing.
    fw.PixelNum = static_cast<uint16_t>(fw.PixelNum / wPixelBound * wPixelBound);

    scaleVar = {};
    if (fw.PixelNum == ap.PixelNum) {
        bScaleWidth = 0;
    } else {
        bScaleWidth = 1;
        // The resize delivers exactly the caller's pixel count, so no adjustment for the bound
        // remains to be undone.
        if (ap.ScanMode < kPixelBoundModes)
            PixelBoundInfo[ap.ScanMode].bAdjusted = 0;
    }
    const double xRate = ap.PixelNum ? double(fw.PixelNum) / ap.PixelNum : 0;
    const double yRate = Lines32(ap) ? double(Lines32(fw)) / Lines32(ap) : 0;
    // Both axes use the smaller rate, which keeps the proportions and never asks for more source
    // than was scanned. For 1700 by 2200 from 2544 by 3300 the rates are 1.4965 and 1.5, so both
    // become 1.4965, or 1532 in fixed point.
    scaleVar.dXRate = scaleVar.dYRate = std::min(xRate, yRate);
    scaleVar.lXRate = FixedRate(scaleVar.dXRate);
    scaleVar.lYRate = FixedRate(scaleVar.dYRate);
    QmDbg(4, "ScaleAPparamToFWparam.dXRate = %f, lXRate = %d", scaleVar.dXRate, static_cast<int>(scaleVar.lXRate));

    scaleVar.dwChannels = fw.ScanMode > kGray ? 3 : 1;
    scaleVar.dwSrcPix = fw.PixelNum;
    scaleVar.dwSrcLine = Lines32(fw);
    scaleVar.dwDesPix = ap.PixelNum;
    // A continuous scan has no known end, so its output line count is left effectively unlimited.
    scaleVar.dwDesLine = bContinuousScan ? 0xFFFFFFFF : Lines32(ap);
    scaleVar.dwSrcBytesPerLine = BytesPerLine(fw.PixelNum, fw.BitsPerPixel);
    scaleVar.dwDesBytesPerLine = BytesPerLine(ap.PixelNum, ap.BitsPerPixel);
    QmDbg(2, "scaleVar.dwDesPix = %d", static_cast<int>(scaleVar.dwDesPix));
    QmDbg(2, "scaleVar.dwDesLine = %d", static_cast<int>(scaleVar.dwDesLine));
    QmDbg(2, "scaleVar.dwSrcPix = %d", static_cast<int>(scaleVar.dwSrcPix));
    QmDbg(2, "scaleVar.dwSrcLine = %d", static_cast<int>(scaleVar.dwSrcLine));
}

// ---- Conversions ----

void CScanner::InitFlipPointer(uint32_t page, int)
{
    if (!pImageHeader || !pAPparam || page >= uint32_t(kPageRecordCount))
        return;
    const SCANPARAMETER& ap = *pAPparam;
    uint64_t line = uint64_t(ap.BitsPerPixel) * ap.PixelNum / 8;
    if (ap.ScanMode < kPixelBoundModes && PixelBoundInfo[ap.ScanMode].bAdjusted)
        line = uint64_t(PixelBoundInfo[ap.ScanMode].dwOrgPixelNum) * ap.BitsPerPixel / 8;
    const uint16_t stage = ThreadParam[THREADID_APREAD].wSrcID;
    if (stage >= kStageCount)
        return;
    const uint64_t bytes = pImageHeader[page].dwEffective[stage];
    BUFFERSTRUCT* list = ThreadParam[stage].pOutBuf;
    if (bytes == 0 || !list || !list->pCurReadPage)
        return;
    // A page shorter than one line is read from its start.
    uint64_t skip = bytes > line ? bytes - line : 0;
    PAGESTRUCT* const first = list->pCurReadPage;
    PAGESTRUCT* node = first;
    while (skip > 0) {
        const uint64_t step = std::min(skip, uint64_t(node->pEnd - node->pCurRead));
        node->pCurRead += step;
        skip -= step;
        if (node->pCurRead == node->pEnd) {
            // The list is a ring: once round it, there is nothing more to skip.
            PAGESTRUCT* next = node->pNext;
            if (!next || next == first)
                break;
            node = next;
            // A node entered during the skip is read from its beginning, whatever position an
            // earlier pass left in it.
            node->pCurRead = node->pOffset;
            list->pCurReadPage = node;
        }
    }
}

// Packs a value as sign and magnitude: bit 12 is the sign, bits 10 and 11 the whole part, the low
// ten bits the fraction in 1/1024. For -1.5 that is 0x1600 before SwapWORD. Magnitudes of 4 or
// more saturate at 0x0FFF.
uint16_t CScanner::Double2Word(double value)
{
    constexpr uint16_t kNegative = 0x1000;
    constexpr uint16_t kLargestMagnitude = 0x0FFF;  // 3 + 1023/1024
    const double magnitude = std::fabs(value);
    const double whole = std::floor(magnitude);
    uint32_t word = static_cast<uint32_t>(std::min(whole, 3.0)) << 10;
    word |= static_cast<uint32_t>((magnitude - whole) * 1024) & 0x3FF;
    if (magnitude >= 4)
        word = kLargestMagnitude;
    if (value < 0)
        word |= kNegative;
    return CIoObject::SwapWORD(static_cast<uint16_t>(word));
}

void CScanner::KeepFixedColourMatrix()
{
    // Only a coefficient that changed is written: the conversion stages and
    // the caller's padding read the copy while the device reader keeps it.
    for (int i = 0; i < 9; ++i) {
        // Fixed point with 1024 as one, truncated toward zero: 0.299 becomes 306.
        const int32_t fixed = static_cast<int32_t>(YCCMatrix[i] * 1024);
        if (YCCMatrixFixed[i] != fixed)
            YCCMatrixFixed[i] = fixed;
    }
}

// Keeps the second byte of each pair, the high one in little-endian samples, and ignores an odd
// last byte. Reads stay ahead of writes, so source and destination may be the same buffer.
void CScanner::Discard_16bit_2_8bit(const uint8_t* source, uint8_t* destination, uint64_t sourceBytes)
{
    for (uint64_t i = 0; i < sourceBytes / 2; ++i)
        destination[i] = source[2 * i + 1];
}
