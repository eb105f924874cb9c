// The tagged family's scan parameters and page reader. The offered modes and
// resolutions come from the device-information tags kept at start: a
// resolution the device does not offer is replaced by the nearer offered
// one and the image resized to what the caller asked for. A page is read in
// blocks of whole line pairs; a one-pass duplex sheet arrives line by line,
// a front line then a rear line; the block in which the page ends reports
// the end of the page with its own byte count.
#include "TZ4400.h"

#include "ContinuousReader.h"
#include "DebugUtil_Linux.h"
#include "DeviceReader.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "PageBuffers.h"
#include "ScanParameterFields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using pipeline::CountPageFailure;
using pipeline::IsEndOfPage;
using pipeline::IsMultiFeed;
using pipeline::MutexHold;
using pipeline::SetPageError;
using pipeline::WakeAll;

namespace {

using namespace scanfields;

enum ScanMode : uint8_t { kLineart = 0, kHalftone = 1, kGray = 2, kColor = 3, kColor4 = 4 };

// Device-information tags of a scan.
constexpr uint32_t kTagXResolution = 7;
constexpr uint32_t kTagYResolution = 8;
constexpr uint32_t kTagScanMode = 10;
constexpr uint32_t kTagColorPixelBound = 11;
constexpr uint32_t kTagGrayPixelBound = 12;
constexpr uint32_t kTagLineartPixelBound = 13;
constexpr uint32_t kTagLineBoundary = 14;
// Image modes of the ScanMode list.
constexpr uint64_t kImageLineart = 0;
constexpr uint64_t kImageGray = 4;
constexpr uint64_t kImageColor = 5;
// Capability byte 0.
constexpr int kCapYResolutionOwn = 1;
constexpr int kCapBatch = 7;

constexpr uint16_t kExtValid = 0x8000;
constexpr uint16_t kExtScan4000 = 0x4000;
constexpr uint16_t kExtContinuous = 0x2000;
constexpr uint16_t kExtTransferBoth = 0x0800;
constexpr uint16_t kExtMultiFeedContinue = 0x0400;
constexpr uint16_t kExtHalfHeight = 0x0020;
constexpr uint16_t kDefaultPixelBound = 8;
constexpr uint32_t kLengthUnit = 300;
constexpr uint16_t kImageQualifier = 0x0A0D;
// "Good" image reads in a row without a byte after which the page fails.
constexpr uint32_t kMaxEmptyAnswers = 100;

const char* const kIn = "            ";  // the device reader's log indent

// The bits a pixel of each mode the device scans takes.
bool BitsFitMode(uint8_t mode, uint8_t bits)
{
    switch (mode) {
    case kLineart:
    case kHalftone:
        return bits == 1;
    case kGray:
        return bits == 8;
    case kColor:
    case kColor4:
        return bits == 24;
    default:
        return false;  // the scan window of these devices carries no other mode
    }
}

uint32_t RoundUp(uint64_t value, uint32_t multiple)
{
    const uint64_t rounded = (value + multiple - 1) / multiple * multiple;
    return static_cast<uint32_t>(std::min<uint64_t>(rounded, UINT32_MAX / multiple * multiple));
}

// The rate times 1024, truncated and kept within 32 bits.
uint32_t FixedRate(double rate)
{
    const double scaled = rate * 1024;
    if (!(scaled > 0))
        return 0;
    return scaled >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(scaled);
}

}  // namespace

// ---- Set_Scan_Parameter ----

int32_t CTZ4400::Set_Scan_Parameter(SCANPARAMETER* param)
{
    QmDbg(3, "CTZ4400::Set_Scan_Parameter, pParameter = 0x%08X", QmPtr32(param));
    int32_t answer = 0;
    if (ScanParameterAnsweredEarly(param, "CTZ4400::Set_Scan_Parameter", &answer))
        return answer;
    bADFScan = IsFeeder(param->ScanMethod) ? 1 : 0;
    FreeScaleBuffers();
    if (!CheckParameterRecord(*param))
        return 0;
    if (!CheckLampReady())
        return 0;
    if (!bInAPJobState && !Start_Scan_Job())
        return 0;
    if (!CheckPaperSource(*param))
        return 0;

    bScaleImage = bScaleWidth = bDriverColorDrop = bDriverLineart = bDriverHalftone = 0;
    bYCCOutput = bExtScan4000 = bContinuousScan = bMode7to10 = 0;
    ClearCancelUnlessAsked();
    if (param->YRes == 0) {
        QmDbg(1, "Set_Scan_Parameter. *** YRes = 0 ***, driver set to XRes!");
        param->YRes = param->Xres;
    }
    if (ParametersChanged(*param) || param->BGline > pAPparam->BGline)
        bParamChanged = 1;
    *pAPparam = *param;
    *pFWparam = *param;
    if (pAPparam->Xres < MIN_RES)
        bYCC = 0;
    dwFWLineNum = Lines32(*pFWparam);

    if (!ChooseDeviceMode())
        return 0;
    SCANPARAMETER& fw = *pFWparam;
    const SCANPARAMETER& ap = *pAPparam;
    if ((fw.ExtScanParam & kExtHalfHeight) && fw.Xres == 600 && fw.YRes == 600 &&
        CapabilityBit(0, kCapYResolutionOwn)) {
        fw.YRes = 300;
        bScaleImage = 1;
    }
    if (!ChooseResolution(kTagXResolution, &fw.Xres))
        return 0;
    if (CapabilityBit(0, kCapYResolutionOwn)) {
        const uint16_t asked = fw.YRes;
        if (!ChooseResolution(kTagYResolution, &fw.YRes)) {
            QmDbg(1, " ##### YRes (%d) not supported #### ", asked);
            return 0;
        }
    } else {
        fw.YRes = fw.Xres;
        if (fw.YRes != ap.YRes)
            bScaleImage = 1;
    }
    const uint64_t boundary = DeviceInfoValue(kTagLineBoundary);
    const uint32_t lineMultiple = boundary == 0 || boundary > 0xFFFF ? 1 : static_cast<uint32_t>(boundary);
    if (bScaleImage) {
        ScaleToDeviceResolution(lineMultiple);
        if (!AllocateScaleBuffers())
            return 0;
    } else {
        RaiseToPixelBound(lineMultiple);
    }
    if (fw.PixelNum == 0) {
        // Narrower than one pixel bound at the device's resolution: no line to read.
        QmDbg(1, "CTZ4400::Set_Scan_Parameter. no pixels at %d dpi in bounds of %d", fw.Xres, wPixelBound);
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return 0;
    }
    dwKeptFWLineNum = fw.LineNum;
    dwKeptFWLength = fw.Length;

    SetDevicePageCount();
    if (fw.ScanMethod != kDuplex)
        fw.ExtScanParam &= static_cast<uint16_t>(~kExtTransferBoth);
    if (fw.ExtScanParam & kExtValid)
        bExtScan4000 = (fw.ExtScanParam & kExtScan4000) ? 1 : 0;
    LimitFlatbedLength();
    if (Lines32(fw) == 0) {
        // A flatbed whose device information gives it no length: an empty
        // page would pass for a scanned one.
        QmDbg(1, "CTZ4400::Set_Scan_Parameter. no lines within a flatbed length of %d", fw.Length);
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return 0;
    }
    // These devices send a one-pass duplex sheet line by line, front and
    // rear in turn, whatever their device information says about duplex
    // transfer: the reader and the job read it as one sheet.
    b3passDuplex = 0;
    QmDbg(6, "Set_Scan_Parameter.b3passDuplex = %d", b3passDuplex);
    if (!inq::Bit(InquiryCopy, inq::kAbilityEx3, 7) && fw.ColorFilter == 0 && fw.ScanMode <= kGray) {
        fw.ColorFilter = 2;
        QmDbg(6, "Set_Scan_Parameter.change pFWparam->ColorFilter = 2");
    }
    // Batch scanning stays off, as for every device.
    QmDbg(5, "CTZ4400::Set_Scan_Parameter =TRUE");
    return 1;
}

// What the device could not scan, or the reader could not read, is refused
// before the device is asked anything.
bool CTZ4400::CheckParameterRecord(const SCANPARAMETER& in)
{
    if (bADFScan && (in.ExtScanParam & kExtValid) && (in.ExtScanParam & kExtContinuous)) {
        // These devices are read page by page: a continuous feed would
        // scan sheets that no read takes.
        QmDbg(1, "Set_Scan_Parameter. continuous scanning is not offered by this scanner");
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return false;
    }
    const char* refused = nullptr;
    if (in.Xres == 0 || in.Width == 0 || in.PixelNum == 0 || Length32(in) == 0 || Lines32(in) == 0)
        refused = "a zero resolution, width, length, pixel or line count";
    else if (!BitsFitMode(in.ScanMode, in.BitsPerPixel))
        refused = "BitsPerPixel does not fit the scan mode";
    if (refused) {
        QmDbg(1, "CTZ4400::Set_Scan_Parameter. %s (mode %d, bits %d)", refused, in.ScanMode, in.BitsPerPixel);
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        return false;
    }
    return true;
}

bool CTZ4400::ChooseDeviceMode()
{
    SCANPARAMETER& fw = *pFWparam;
    uint64_t lower = 0, upper = 0;
    if (fw.ScanMode == kLineart || fw.ScanMode == kHalftone) {
        const int offered = IsMatchedDeviceInfo(kTagScanMode, kImageLineart, &lower, &upper);
        if (offered == 0)
            return false;
        // The scan window has no halftone mode: the driver makes halftone of gray.
        if (offered == 1 && fw.ScanMode == kLineart) {
            const uint64_t bound = DeviceInfoValue(kTagLineartPixelBound);
            wPixelBound = static_cast<uint16_t>(bound <= 7 ? 8 : std::min<uint64_t>(bound, 0xFFFF));
            return true;
        }
        fw.ScanMode = kGray;
        bScaleImage = 1;
    }
    if (fw.ScanMode == kGray) {
        const uint64_t channel = fw.ColorFilter != 0 ? fw.ColorFilter : kImageGray;
        if (IsMatchedDeviceInfo(kTagScanMode, channel, &lower, &upper) != 1) {
            QmDbg(1, " #### Device no gray mode! Driver does not support Color To Gray! ###");
            gErrorCode = QM_ERR_NOT_SUPPORTED;
            return false;
        }
        const uint64_t bound = DeviceInfoValue(kTagGrayPixelBound);
        wPixelBound = static_cast<uint16_t>(bound == 0 ? kDefaultPixelBound : std::min<uint64_t>(bound, 0xFFFF));
    } else if (fw.ScanMode == kColor || fw.ScanMode == kColor4) {
        if (IsMatchedDeviceInfo(kTagScanMode, kImageColor, &lower, &upper) != 1) {
            QmDbg(1, " #### Device no COLOR mode! ###");
            gErrorCode = QM_ERR_NOT_SUPPORTED;
            return false;
        }
        const uint64_t bound = DeviceInfoValue(kTagColorPixelBound);
        wPixelBound = static_cast<uint16_t>(bound == 0 ? kDefaultPixelBound : std::min<uint64_t>(bound, 0xFFFF));
    }
    return true;
}

bool CTZ4400::ChooseResolution(uint32_t tag, uint16_t* resolution)
{
    uint64_t lower = 0, upper = ~uint64_t(0);
    const int offered = IsMatchedDeviceInfo(tag, *resolution, &lower, &upper);
    if (offered == 1)
        return true;
    uint64_t chosen = 0;
    if (offered == 2) {
        const QMMFP_TAGHEADER* record = DeviceInfoTag(tag);
        const uint32_t type = record->dwDataType;
        if (IsMFPArrayType(type) || IsMFPRangeType(type)) {
            const uint16_t below = static_cast<uint16_t>(*resolution - lower);
            const uint16_t above = static_cast<uint16_t>(upper - *resolution);
            chosen = below <= above && lower != 0 ? lower : upper;
        } else if (type >= MFP_TYPE_UINT8 && type <= MFP_TYPE_INT64) {
            // A single value: the one resolution the device offers.
            chosen = GetMFPTagValue(record);
        }
        // A list without a member on either side, or a text, offers nothing.
        if (chosen == 0 || chosen > 0xFFFF) {
            gErrorCode = QM_ERR_NOT_SUPPORTED;
            chosen = 0;
        }
    }
    if (chosen == 0)
        return false;
    *resolution = static_cast<uint16_t>(chosen);
    bScaleImage = 1;
    return true;
}

void CTZ4400::ScaleToDeviceResolution(uint32_t lineMultiple)
{
    SCANPARAMETER& fw = *pFWparam;
    const SCANPARAMETER& ap = *pAPparam;
    const uint32_t pixels = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(fw.Width) * fw.Xres / kLengthUnit, 0xFFFF));
    fw.PixelNum = static_cast<uint16_t>(pixels / wPixelBound * wPixelBound);
    SetFWLineCount(RoundUp(uint64_t(Length32(fw)) * fw.YRes / kLengthUnit, lineMultiple));

    bScaleWidth = fw.PixelNum != ap.PixelNum ? 1 : 0;
    if (bScaleWidth && ap.ScanMode < kPixelBoundModes)
        PixelBoundInfo[ap.ScanMode].bAdjusted = 0;
    scaleVar = {};
    scaleVar.dXRate = double(fw.PixelNum) / ap.PixelNum;
    scaleVar.dYRate = scaleVar.dXRate;
    // A Y resolution replaced apart from the X resolution scales the lines
    // by a rate of their own; otherwise the page would come out too short
    // or too long.
    if (uint32_t(fw.YRes) * ap.Xres != uint32_t(fw.Xres) * ap.YRes) {
        scaleVar.dYRate = double(fw.YRes) / ap.YRes;
        bScaleWidth = 1;
    }
    scaleVar.lXRate = FixedRate(scaleVar.dXRate);
    scaleVar.lYRate = FixedRate(scaleVar.dYRate);
    QmDbg(4, "Set_Scan_Parameter.dXRate = %f, lXRate = %d", scaleVar.dXRate, static_cast<int>(scaleVar.lXRate));
    QmDbg(4, "Set_Scan_Parameter.dYRate = %f, lYRate = %d", scaleVar.dYRate, static_cast<int>(scaleVar.lYRate));
    scaleVar.dwChannels = fw.ScanMode > kGray ? 3 : 1;
    scaleVar.dwSrcPix = fw.PixelNum;
    scaleVar.dwSrcLine = Lines32(fw);
    scaleVar.dwDesPix = ap.PixelNum;
    scaleVar.dwDesLine = Lines32(ap);
    if (ap.ScanMode == kLineart || ap.ScanMode == kHalftone) {
        fw.ScanMode = kGray;
        fw.BitsPerPixel = 8;
        wPixelBound = InquiryCopy[inq::kGrayPixelBound] ? InquiryCopy[inq::kGrayPixelBound] : kDefaultPixelBound;
        if (ap.ScanMode == kLineart)
            bDriverLineart = 1;
        else
            bDriverHalftone = 1;
    }
    scaleVar.dwSrcBytesPerLine = static_cast<uint32_t>(uint64_t(fw.PixelNum) * fw.BitsPerPixel / 8);
    scaleVar.dwDesBytesPerLine = static_cast<uint32_t>(uint64_t(ap.PixelNum) * ap.BitsPerPixel / 8);
}

void CTZ4400::RaiseToPixelBound(uint32_t lineMultiple)
{
    SCANPARAMETER& fw = *pFWparam;
    const SCANPARAMETER& ap = *pAPparam;
    if (ap.ScanMode < kPixelBoundModes)
        PixelBoundInfo[ap.ScanMode].bAdjusted = 0;
    if (ap.PixelNum % wPixelBound != 0 && !bMode7to10) {
        if (ap.ScanMode < kPixelBoundModes) {
            PixelBoundInfo[ap.ScanMode].bAdjusted = 1;
            PixelBoundInfo[ap.ScanMode].dwOrgPixelNum = ap.PixelNum;
        }
        // Whole multiples of the bound the device scans with.
        const uint32_t raised = (uint32_t(ap.PixelNum) / wPixelBound + 1) * wPixelBound;
        fw.PixelNum = static_cast<uint16_t>(std::min<uint32_t>(raised, 0xFFFF / wPixelBound * wPixelBound));
        fw.Width = static_cast<uint16_t>(std::min(fw.PixelNum * 300.0 / ap.Xres, 65535.0));
    }
    SetFWLineCount(RoundUp(Lines32(fw), lineMultiple));
}

void CTZ4400::SetDevicePageCount()
{
    SCANPARAMETER& fw = *pFWparam;
    if (bADFScan && fw.byTotalPages == 0 &&
        (HasQuirk(QUIRK_ALWAYS_PAGE_SCAN) || (!HasQuirk(QUIRK_ZENTRABOX) && !fw.EnableBatchScan))) {
        fw.byTotalPages = 1;
        fw.EnableBatchScan = 0;
    }
    if (!CapabilityBit(0, kCapBatch))
        fw.EnableBatchScan = 0;
    // Whole sheets on a duplex scan; 255 pages has no even count above it.
    if ((fw.byTotalPages & 1) && fw.ScanMethod == kDuplex && fw.byTotalPages < UINT8_MAX)
        ++fw.byTotalPages;
}

// ---- ReadFromScanner ----

namespace {

// One page (one one-pass duplex sheet) as this family reads it.
class Tz4400PageRead {
public:
    explicit Tz4400PageRead(CTZ4400& s)
        : s(s),
          fw(*s.pFWparam),
          duplex(fw.ScanMethod == kDuplex),
          bytesPerLine(static_cast<uint32_t>(uint64_t(fw.PixelNum) * fw.BitsPerPixel / 8)),
          lines(Lines32(fw)),
          continueAfterMultiFeed((s.pAPparam->ExtScanParam & kExtMultiFeedContinue) != 0),
          frontIndex(s.dwIOPageIndex),
          rearIndex(duplex ? (frontIndex + 1) % kPageRecordCount : frontIndex)
    {
    }

    int32_t Run();

private:
    IMAGEHEADER& Front() { return s.pImageHeader[frontIndex]; }
    IMAGEHEADER& Rear() { return s.pImageHeader[rearIndex]; }

    void NameDump();
    bool Start();
    void ReadBlocks();
    // Hands `count` bytes of a block to the page buffers (split by line for
    // duplex); false when they could not be kept.
    bool Keep(const uint8_t* data, uint32_t count);
    bool Store(const uint8_t* data, uint32_t count, bool rear);
    void Finish();
    void Fail(const char* text);
    // A step that did not go through fails the page, unless it reported a
    // multi-feed that the caller reads on after; the page's records take
    // its code, unless an earlier step failed the page already: a page
    // fails with its first failure's code.
    void CountFailure(uint32_t code);
    // A failed read's code, in both records as they take it.
    void TakeReadFailure(uint32_t code);

    CTZ4400& s;
    const SCANPARAMETER& fw;
    const bool duplex;
    const uint32_t bytesPerLine;
    const uint32_t lines;
    const bool continueAfterMultiFeed;
    const int32_t frontIndex;
    const int32_t rearIndex;

    uint32_t blockSize = 0;
    std::unique_ptr<uint8_t[]> buffer;
    uint8_t* block = nullptr;
    std::vector<uint8_t> frontHalf, rearHalf;
    bool success = true;
    bool started = false;
    bool hasPaper = false;
    bool needCancel = false;
    char dumpName[64] = {};
};

void Tz4400PageRead::NameDump()
{
    if (!pDebug || !pDebug->IsLevelOn(8))
        return;
    if (fw.byTotalPages != 0)
        snprintf(dumpName, sizeof dumpName, "RawImage%ld_%dx%lu_%ld.raw", long(CScanner::lJobIndex), fw.PixelNum,
                 static_cast<unsigned long>(lines), long(s.dwIOPage));
    else
        snprintf(dumpName, sizeof dumpName, "RawImage_%ux%lu_%ld.raw", fw.PixelNum, static_cast<unsigned long>(lines),
                 long(s.dwIOPage));
    pDebug->InitSaveFile(8, dumpName);
}

void Tz4400PageRead::TakeReadFailure(uint32_t code)
{
    for (IMAGEHEADER* record : {&Front(), &Rear()})
        pipeline::TakeReadFailure(*record, code, continueAfterMultiFeed);
}

void Tz4400PageRead::Fail(const char* text)
{
    const uint32_t code = gErrorCode;
    QmDbg(1, "%s CScanner::CTZ4400::ReadFromScanner.%s error = %d", kIn, text, static_cast<int>(code));
    CountFailure(code);
}

void Tz4400PageRead::CountFailure(uint32_t code)
{
    MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
    success = CountPageFailure(Front(), Rear(), success, code, continueAfterMultiFeed);
}

// The block buffer, the page set-up, RESERVE UNIT and SCAN.
bool Tz4400PageRead::Start()
{
    blockSize = s.GetOneBlockSize(bytesPerLine);
    if (blockSize == 0) {
        // No read could carry whole lines of this page: nothing is scanned.
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        Fail("Allocate pBuffer fail");
        return false;
    }
    const uint32_t bufferSize = (blockSize + 128) / 64 * 64;
    buffer.reset(new (std::nothrow) uint8_t[bufferSize]);
    if (!buffer) {
        gErrorCode = QM_ERR_NO_MEMORY;
        Fail("Allocate pBuffer fail");
        return false;
    }
    block = buffer.get() + (8 - reinterpret_cast<uintptr_t>(buffer.get()) % 8) % 8;
    QmDbg(4, "%s CTZ4400::ReadFromScanner.pBuffer = 0x%08X, dwBufferSize = %d", kIn, QmPtr32(buffer.get()),
          static_cast<int>(bufferSize));
    QmDbg(4, "%s CTZ4400::ReadFromScanner.pBufferPtr = 0x%08x", kIn, QmPtr32(block));
    if (duplex) {
        try {
            frontHalf.resize(blockSize / 2 + bytesPerLine);
            rearHalf.resize(blockSize / 2 + bytesPerLine);
        } catch (const std::bad_alloc&) {
            gErrorCode = QM_ERR_NO_MEMORY;
            Fail("Allocate pBuffer fail");
            return false;
        }
    }
    if (!s.DoDriverJob()) {
        Fail("DoDriverJob");
        return false;
    }
    const char* text = nullptr;
    if (!s.pIoObject->ReserveCmd(0))
        text = "ReserveCommand";
    else if (!s.pIoObject->ScanCmd(s.bExtScan4000))
        text = "Scan Command";
    if (!text) {
        started = true;
        return true;
    }
    const uint32_t code = gErrorCode;
    s.pIoObject->ReleaseCmd(1);
    gErrorCode = code;
    Fail(text);
    return false;
}

bool Tz4400PageRead::Store(const uint8_t* data, uint32_t count, bool rear)
{
    if (count == 0 || s.ReserveImageToCurrentBuffer(const_cast<uint8_t*>(data), count, rear))
        return true;
    // The bytes could not be kept (a spool file that cannot grow, or a
    // cancel while waiting for room): the page is not complete.
    if (!s.bCancel) {
        gErrorCode = QM_ERR_SYSTEM;
        Fail("ReserveImageToCurrentBuffer");
    }
    success = false;
    return false;
}

bool Tz4400PageRead::Keep(const uint8_t* data, uint32_t count)
{
    if (count > 0 && pDebug && pDebug->IsLevelOn(8))
        pDebug->DebugSaveFileBin(8, dumpName, data, count);
    uint32_t half = count;
    if (duplex) {
        // A front line, then a rear line; a short last pair is split evenly.
        const uint32_t pair = 2 * bytesPerLine;
        const uint32_t pairs = count / pair;
        uint32_t at = 0;
        for (uint32_t i = 0; i < pairs; ++i, at += pair) {
            std::copy(data + at, data + at + bytesPerLine, frontHalf.begin() + size_t(i) * bytesPerLine);
            std::copy(data + at + bytesPerLine, data + at + pair, rearHalf.begin() + size_t(i) * bytesPerLine);
        }
        const uint32_t rest = (count - at) / 2;
        std::copy(data + at, data + at + rest, frontHalf.begin() + size_t(pairs) * bytesPerLine);
        std::copy(data + at + rest, data + at + 2 * rest, rearHalf.begin() + size_t(pairs) * bytesPerLine);
        half = pairs * bytesPerLine + rest;
        if (!Store(frontHalf.data(), half, false) || !Store(rearHalf.data(), half, true))
            return false;
    } else if (!Store(data, count, false)) {
        return false;
    }
    QmDbg(4, "%s CTZ4400::ReadFromScanner.Lock ThreadMutex [THREADID_DATAIN]", kIn);
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        const bool counted = Front().bMultifeed == 0;
        for (IMAGEHEADER* record :
             duplex ? std::vector<IMAGEHEADER*>{&Front(), &Rear()} : std::vector<IMAGEHEADER*>{&Front()}) {
            record->dwEffective[THREADID_DATAIN] += half;
            if (counted)
                record->dwB4Multifeed[THREADID_DATAIN] += half;
        }
        QmDbg(4, "%s CTZ4400::ReadFromScanner.pImageHeader [%d].dwEffective[THREADID_DATAIN] = %d, dwB4Multifeed[0]=%d",
              kIn, frontIndex, static_cast<int>(Front().dwEffective[THREADID_DATAIN]),
              static_cast<int>(Front().dwB4Multifeed[THREADID_DATAIN]));
        WakeAll(&s.ThreadDataCond[THREADID_DATAIN]);
    }
    QmDbg(4, "%s CTZ4400::ReadFromScanner.UnLock ThreadMutex [THREADID_DATAIN]", kIn);
    return true;
}

void Tz4400PageRead::ReadBlocks()
{
    uint64_t remaining = uint64_t(lines) * bytesPerLine * (duplex ? 2 : 1);
    // Duplex bytes of a front and rear line pair the device has not finished
    // yet; they wait at the start of the block for the rest of their pair.
    uint32_t carried = 0;
    uint32_t emptyAnswers = 0;  // "good" reads in a row that brought nothing
    bool lastBlock = false;
    while (remaining > 0 && success && !s.bCancel && !lastBlock) {
        const uint32_t transfer = static_cast<uint32_t>(std::min<uint64_t>(blockSize - carried, remaining));
        QmDbg(4, "%s CTZ4400::ReadFromScanner.dwTotalRead = %d", kIn, static_cast<int>(remaining));
        QmDbg(4, "%s CTZ4400::ReadFromScanner.dwTransfer = %d", kIn, static_cast<int>(transfer));
        uint32_t count = 0;
        if (s.pIoObject->SetReadCmd(0, block + carried, transfer, 0, kImageQualifier, 0, 0, bytesPerLine)) {
            // The device may answer with fewer bytes than asked, even none
            // for a while; one that keeps sending nothing is not answering.
            count = std::min(CIoObject::GetEffectiveByte(), transfer);
            emptyAnswers = count == 0 ? emptyAnswers + 1 : 0;
            if (emptyAnswers > kMaxEmptyAnswers) {
                QmDbg(1, "%s CTZ4400::ReadFromScanner.%d reads brought no data", kIn, static_cast<int>(emptyAnswers));
                gErrorCode = QM_ERR_NOT_FOUND;
                MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
                TakeReadFailure(QM_ERR_NOT_FOUND);
                success = false;
            }
        } else {
            const uint32_t code = gErrorCode;
            QmDbg(4, "%s CTZ4400::ReadFromScanner.Error = %d", kIn, static_cast<int>(code));
            {
                MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
                TakeReadFailure(code);
                if (IsMultiFeed(code)) {
                    Front().bMultifeed = 1;
                    if (duplex)
                        Rear().bMultifeed = 1;
                }
            }
            if (IsEndOfPage(code)) {
                count = CIoObject::GetEffectiveByte();
                QmDbg(4, "%s CTZ4400::ReadFromScanner.EOP = %d", kIn, static_cast<int>(count));
                if (count == 0)
                    count = bytesPerLine;
                if (count > transfer)
                    count = transfer;
                lastBlock = true;
            } else if (code == QM_ERR_MULTI_FEED) {
                // The block is kept; reading goes on only when the caller asked for it.
                count = std::min(CIoObject::GetEffectiveByte(), transfer);
                success = continueAfterMultiFeed;
            } else {
                success = false;
            }
        }
        remaining -= count;
        const uint32_t held = carried + count;
        const bool last = lastBlock || remaining == 0 || !success;
        // Whole line pairs go on; the last block of the page is kept as it is.
        const uint32_t kept = duplex && !last ? held - held % (2 * bytesPerLine) : held;
        if (!Keep(block, kept))
            return;
        carried = held - kept;
        memmove(block, block + kept, carried);
    }
}

// RELEASE UNIT and, on the feeder, MEDIA CHECK.
void Tz4400PageRead::Finish()
{
    buffer.reset();
    uint32_t frontCode;
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        frontCode = Front().dwError;
    }
    needCancel = s.bADFScan && (s.bCancel || frontCode == QM_ERR_END_IMAGE || frontCode == QM_ERR_STOP_BUTTON);
    if (!started)
        return;
    QmDbg(3, "%s CTZ4400::ReadFromScanner.ReleaseUnit(%d)", kIn, needCancel ? 1 : 0);
    if (!s.pIoObject->ReleaseCmd(needCancel ? 1 : 0)) {
        const uint32_t code = gErrorCode;
        QmDbg(1, "%s CTZ4400::ReadFromScanner.Release error = %d", kIn, static_cast<int>(code));
        CountFailure(code);
    }
    if (!s.bADFScan)
        return;
    QmDbg(3, "%s CTZ4400::ReadFromScanner.MediaCheck", kIn);
    const uint8_t length = s.HasQuirk(QUIRK_MEDIACHECK_READ_2BYTES) ? 2 : 1;
    uint8_t media[2] = {};
    for (int i = 0; i < (s.bExtScan4000 ? 3 : 1); ++i) {
        if (!s.pIoObject->MediaCheckCmd(media, 0, length)) {
            Fail("Media Check");
            return;
        }
    }
    hasPaper = media[0] != 0;
}

const families::ReaderEndTexts kTz4400PageEnd = {
    "CTZ4400::ReadFromScanner", "CTZ4400::ReadFromScanner", "CTZ4400::ReadFromScanner", "ReadFromScanner", false,
    "CTZ4400::ReadFromScanner.Lock ThreadMutex [THREADID_DATAIN]",
    "CTZ4400::ReadFromScanner.UnLock ThreadMutex [THREADID_DATAIN]", 4, "CTZ4400::ReadFromScanner",
};

int32_t Tz4400PageRead::Run()
{
    QmDbg(3, "%s CTZ4400::ReadFromScanner in, page = %d", kIn, s.dwIOPage.load());
    NameDump();
    if (duplex)
        QmDbg(4, "%s CTZ4400::ReadFromScanner.Duplex, bBlockInterlace = %d, bLineInterlace=%d", kIn, 0, 1);
    QmDbg(4, "%s CTZ4400::ReadFromScanner.Lock ThreadMutex [THREADID_DATAIN]", kIn);
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        Front().bStatus[THREADID_DATAIN] = 1;
        Rear().bStatus[THREADID_DATAIN] = 1;
    }
    QmDbg(4, "%s CTZ4400::ReadFromScanner.bMultiFeedContinueReadImage = %d", kIn, continueAfterMultiFeed ? 1 : 0);
    QmDbg(4, "%s CTZ4400::ReadFromScanner.UnLock ThreadMutex [THREADID_DATAIN]", kIn);
    if (Start())
        ReadBlocks();
    Finish();
    families::EndReaderPage(s, {frontIndex, rearIndex, duplex, success && hasPaper && !needCancel, kTz4400PageEnd});
    return 1;
}

}  // namespace

int32_t CTZ4400::ReadFromScanner()
{
    return Tz4400PageRead(*this).Run();
}
