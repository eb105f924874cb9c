/*
 * Reads a sheet from the scanner block by block into the page buffers, and carries the family's
 * filter, background and raw-data commands. For each page a short-lived reader object sizes the
 * transfer, starts the scan, loops over one or both sides, releases the unit and closes the page.
 * Page records are shared with other threads: they are changed under the data-in mutex, and
 * waiting threads are woken as data arrives. The filter is only stored when set and goes out
 * later. Shading calibration fetches the raw-data format from which the flash information is then
 * worked out, so it has to run first.
 */
#include "Z8.h"

#include "CommandLock.h"
#include "ContinuousReader.h"
#include "DebugUtil_Linux.h"
#include "DeviceReader.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "PageBuffers.h"
#include "WindowDescriptor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

using pipeline::CountPageFailure;
using pipeline::IsEndOfPage;
using pipeline::IsMultiFeed;
using pipeline::MutexHold;
using pipeline::SetPageError;
using pipeline::TakeReadFailure;
using pipeline::WakeAll;
using window::IsJpegMode;

namespace {

const char* const kIn = "            ";  // the device reader's log indent
constexpr uint16_t kQualifier = 0x0A0D;
constexpr uint16_t kExtMultiFeedContinue = 0x0400;
constexpr uint16_t kRawDataControl = 0x93;
constexpr uint16_t kRawDataFormat = 0x99;
constexpr uint16_t kRawData = 0x9A;
constexpr uint16_t kFilter = 0xC3;
constexpr uint16_t kBackground = 0x9B;
constexpr uint8_t kMethodDuplex = 4;
constexpr uint32_t kFlashMarker = 0xAABBCC;
constexpr uint8_t kFlashFromFormat = 0x04;  // FLASHRAMINFO Ability1
constexpr uint8_t kLinkScsi = 2;

// One page (one duplex sheet) as this family reads it.
class Z8PageRead {
public:
    // A one-pass duplex sheet arrives either block-interlaced or one whole side after the other;
    // JPEG always takes the second way. The rear uses the next record of the ring, so a front in
    // the last record puts the rear in record 0. Otherwise both indexes are equal. A line of 2550
    // pixels at 24 bits is 7650 bytes.
    explicit Z8PageRead(CScanner& s)
        : s(s),
          fw(*s.pFWparam),
          jpeg(IsJpegMode(fw.ScanMode)),
          onePassDuplex(fw.ScanMethod == 4 && !s.b3passDuplex),
          interlaced(onePassDuplex && s.InquiryCopy[inq::kAbilityEx5] != 0 && !jpeg),
          separateSides(onePassDuplex && !interlaced),
          bytesPerLine(uint32_t(fw.PixelNum) * fw.BitsPerPixel / 8),
          continueAfterMultiFeed(s.pAPparam->ExtScanParam & kExtMultiFeedContinue),
          frontIndex(s.dwIOPageIndex),
          rearIndex(onePassDuplex ? (frontIndex + 1) % kPageRecordCount : frontIndex)
    {
    }

    int32_t Run();

private:
    // Without one-pass duplex, Front and Rear are the same record, so code that marks both simply
    // marks it twice.
    IMAGEHEADER& Front() { return s.pImageHeader[frontIndex]; }
    IMAGEHEADER& Rear() { return s.pImageHeader[rearIndex]; }

    bool Start();
    void ReadSide(bool rear);
    bool Store(const uint8_t* data, uint32_t count, bool rear);
    void Count(IMAGEHEADER& record, uint32_t count);
    uint32_t WithinSide(const IMAGEHEADER& record, uint32_t count, bool logCut);
    void Finish();
    void Fail(const char* text);
    // A step that did not go through fails the page, unless it reported a
    // multi-feed that the caller reads on after; the page's records take its
    // code, unless an earlier step failed the page already: a page fails
    // with its first failure's code.
    void CountFailure(uint32_t code);
    void EndPage();

    // Members are initialised in the order they are declared, and later ones are computed from fw,
    // jpeg and onePassDuplex, so this order must be kept.
    CScanner& s;
    const SCANPARAMETER& fw;
    const bool jpeg;
    const bool onePassDuplex;
    const bool interlaced;
    const bool separateSides;
    const uint32_t bytesPerLine;
    const bool continueAfterMultiFeed;
    const int32_t frontIndex;
    const int32_t rearIndex;

    // Bytes to ask for in one ReadSide call: both sides together when interlaced, otherwise one
    // side.
    uint64_t pageBytes = 0;
    // The most bytes kept for one side, whatever the device delivers.
    uint64_t sideLimit = 0;
    uint32_t sideBlock = 0;
    uint32_t oneBlock = 0;
    std::unique_ptr<uint8_t[]> block;
    bool success = true;
    bool hasPaper = false;
    bool needCancel = false;
    // True while Finish still owes the device a release.
    bool started = false;
    const char* failure = nullptr;
};

void Z8PageRead::CountFailure(uint32_t code)
{
    MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
    success = CountPageFailure(Front(), Rear(), success, code, continueAfterMultiFeed);
}

void Z8PageRead::Fail(const char* text)
{
    // The caller must have set gErrorCode already. It is read before anything else runs, so the
    // page gets the code of the step that failed.
    failure = text;
    const uint32_t code = gErrorCode;
    QmDbg(1, "%s CZ8::ReadFromScanner.%s error = %d", kIn, text, static_cast<int>(code));
    CountFailure(code);
}

// Sizes, the block buffer, the page set-up, RESERVE UNIT and SCAN.
bool Z8PageRead::Start()
{
    // The line count comes in two 16-bit halves: high 1 and low 16 give 65552 lines. The 64-bit
    // type keeps the byte count from overflowing.
    const uint64_t lines = uint64_t(fw.HiWordLineNum) << 16 | fw.LineNum;
    pageBytes = lines * bytesPerLine * (interlaced ? 2 : 1);
    sideLimit = uint64_t(s.dwFWLineNum) * bytesPerLine;
    sideBlock = families::InterlaceSideBlock(inq::Word(s.InquiryCopy, inq::kInterlaceLineNumber), bytesPerLine);
    // Outside JPEG a READ spans two side blocks, even for a single side. The size must not be 0:
    // ReadSide counts down by the transfer size and would never finish.
    oneBlock = jpeg ? s.GetOneBlockSize(bytesPerLine) : 2 * sideBlock;
    QmDbg(4, "%s CZ8::ReadFromScanner.dwOneBlock = %d", kIn, static_cast<int>(oneBlock));
    // A block no READ can carry, or no memory for it: the sheet is not fed
    // (it would be scanned and never read).
    if (oneBlock == 0 || bytesPerLine == 0) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        Fail("Allocate pBuffer");
        return false;
    }
    block.reset(new (std::nothrow) uint8_t[oneBlock]);
    if (!block) {
        gErrorCode = QM_ERR_NO_MEMORY;
        Fail("Allocate pBuffer");
        return false;
    }
    if (!s.DoDriverJob()) {
        Fail("DoDriverJob");
        return false;
    }
    // RESERVE and SCAN share one error path, with text naming the step that failed. SCAN is not
    // sent if the reservation fails.
    const char* text = nullptr;
    if (!s.pIoObject->ReserveCmd(0))
        text = "ReserveCommand";
    else if (!s.pIoObject->ScanCmd(s.bExtScan4000))
        text = "Scan Command";
    // Set before the outcome is looked at, so a page that reads on after a multi-feed is still
    // released by Finish.
    started = true;
    if (!text)
        return true;
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        SetPageError(Front(), gErrorCode);
        SetPageError(Rear(), gErrorCode);
    }
    // Only a multi-feed that the caller chose to read past lets the page go on; the records have
    // already taken its code.
    if (gErrorCode == QM_ERR_MULTI_FEED && continueAfterMultiFeed)
        return true;
    QmDbg(4, "%s ReadFromScanner.ReleaseCmd(0) by error", kIn);
    // Saved across the release so that Fail reports why the scan did not start and not a code left
    // by ReleaseCmd.
    const uint32_t code = gErrorCode;
    s.pIoObject->ReleaseCmd(0);
    gErrorCode = code;
    Fail(text);
    // The unit has just been released, so Finish must not release it again or check for media.
    started = false;
    return false;
}

bool Z8PageRead::Store(const uint8_t* data, uint32_t count, bool rear)
{
    if (count == 0)
        return true;
    if (s.ReserveImageToCurrentBuffer(const_cast<uint8_t*>(data), count, rear))
        return true;
    // The bytes could not be kept (a spool file that cannot grow, or a
    // cancel while waiting for room): the page is not complete.
    if (!s.bCancel) {
        gErrorCode = QM_ERR_SYSTEM;
        Fail("ReserveImageToCurrentBuffer");
    }
    // Set on both paths: after a cancel no error is recorded, yet the page must not count as
    // complete.
    success = false;
    return false;
}

// Under the data-in mutex: `record` grows by `count` bytes.
void Z8PageRead::Count(IMAGEHEADER& record, uint32_t count)
{
    // The count before the multi-feed still includes the block that came with it, because the flag
    // is raised after adding. With 64000-byte blocks and a multi-feed on the third, it stops at
    // 192000 while dwEffective goes on growing.
    record.dwEffective[THREADID_DATAIN] += count;
    if (!record.bMultifeed) {
        record.dwB4Multifeed[THREADID_DATAIN] += count;
        if (IsMultiFeed(record.dwError))
            record.bMultifeed = 1;
    }
}

// Bytes of a side kept so far, and what of `count` more the side takes:
// lines the device adds beyond the asked count are not kept.
uint32_t Z8PageRead::WithinSide(const IMAGEHEADER& record, uint32_t count, bool logCut)
{
    uint64_t have;
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        have = record.dwEffective[THREADID_DATAIN];
    }
    // With a limit of 100000 and 90000 bytes kept, a further 20000 is cut to 10000. Once the side
    // is full the answer is 0, and Store accepts that without storing anything.
    if (have + count <= sideLimit)
        return count;
    if (logCut)
        QmDbg(1, "%d. imhs->dwEffective (%d) + dwBufSize(%d) = %d  .... dwMaxSaveSize(%d)", s.dwIOPage.load(),
              static_cast<int>(have), static_cast<int>(count), static_cast<int>(have + count),
              static_cast<int>(sideLimit));
    return static_cast<uint32_t>(sideLimit > have ? sideLimit - have : 0);
}

// The front loop (the whole sheet when block-interlaced), or with `rear` the
// rear side of a separate-sides sheet.
void Z8PageRead::ReadSide(bool rear)
{
    uint64_t remaining = pageBytes;
    bool lastBlock = false;
    // Ends when all bytes have been asked for, a step fails, the job is cancelled or the device
    // reports the end of the page.
    while (remaining > 0 && success && !s.bCancel && !lastBlock) {
        // Only the last READ is shorter: 150000 bytes in blocks of 64000 are asked for as 64000,
        // 64000 and 22000.
        const uint32_t transfer = static_cast<uint32_t>(std::min<uint64_t>(oneBlock, remaining));
        QmDbg(4, rear ? "%s CZ8::ReadFromScanner.nonInterlace dwTransfer = %d" : "%s CZ8::ReadFromScanner.dwTransfer = %d",
              kIn, static_cast<int>(transfer));
        uint32_t count = transfer;
        // A refused READ is not necessarily an error: the end of the page and a multi-feed arrive
        // this way too, so the code decides what happens to the block.
        if (!s.pIoObject->SetReadCmd(0, block.get(), transfer, 0, kQualifier, 0, 0, bytesPerLine)) {
            const uint32_t code = gErrorCode;
            QmDbg(4, rear ? "%s CZ8::ReadFromScanner.nonInterlace Error = %d" : "%s CZ8::ReadFromScanner.Error = %d",
                  kIn, static_cast<int>(code));
            {
                MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
                // A failure in the front loop marks both records. In the rear loop it marks the
                // rear alone, since the front has been declared complete and its reader may
                // already have finished with it.
                for (IMAGEHEADER* record : {&Front(), &Rear()})
                    if (!rear || record == &Rear())
                        TakeReadFailure(*record, code, continueAfterMultiFeed);
            }
            // Assume failure, then take it back for an end of page or a multi-feed that is read
            // past.
            success = false;
            if (IsEndOfPage(code)) {
                count = CIoObject::GetEffectiveByte();
                QmDbg(4, rear ? "%s CZ8::ReadFromScanner.nonInterlace EOP = %d" : "%s CZ8::ReadFromScanner.EOP = %d",
                      kIn, static_cast<int>(count));
                // The stated count may not exceed what was asked for, or Store would be given
                // bytes this READ did not cover.
                if (count > transfer)
                    count = transfer;
                // An end of page that states no bytes is taken as one line.
                if (count == 0)
                    count = bytesPerLine;
                success = true;
                lastBlock = true;
            }
            if (IsMultiFeed(code) && continueAfterMultiFeed)
                success = true;
            // A multi-feed keeps its count, so the block that came with it is stored even when the
            // loop then stops.
            if (!IsEndOfPage(code) && code != QM_ERR_MULTI_FEED)
                count = 0;  // a failed READ: nothing of it is kept, the side ends
        }
        if (interlaced && !rear) {
            // Front lines first, the rear's one side block in; a READ shorter
            // than a block carries its rear half right after its front half
            // (nothing was sent one block in).
            const uint32_t rearAt = transfer >= 2 * sideBlock ? sideBlock : transfer / 2;
            // With a side block of 32000, a full READ of 64000 has its rear half at 32000, and a
            // last READ of 22000 has it at 11000. If the page ends after 20000 bytes of a full
            // READ, each side gets 10000 and the rear is still taken from 32000. Both sides take
            // the same amount, measured against the front.
            const uint32_t half = WithinSide(Front(), count / 2, true);
            // Data is stored before it is counted, so a thread woken by the count finds the bytes
            // in place. Store has already cleared success, so returning here leads straight to the
            // clean-up.
            if (!Store(block.get(), half, false) || !Store(block.get() + rearAt, half, true))
                return;
            QmDbg(6, "%s CZ8::ReadFromScanner.LockMutex ThreadMutex[THREADID_DATAIN]", kIn);
            families::CountInterlacedHalves(s, Front(), Rear(), half);
        } else {
            IMAGEHEADER& record = rear ? Rear() : Front();
            count = WithinSide(record, count, false);
            if (!Store(block.get(), count, rear))
                return;
            QmDbg(6, rear ? "%s ReadFromScanner.LockMutex ThreadMutex[THREADID_DATAIN]"
                          : "%s CZ8::ReadFromScanner.LockMutex ThreadMutex[THREADID_DATAIN]",
                  kIn);
            {
                MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
                Count(record, count);
                WakeAll(&s.ThreadDataCond[THREADID_DATAIN]);
            }
        }
        QmDbg(6, "%s CZ8::ReadFromScanner.UnLockMutex ThreadMutex[THREADID_DATAIN]", kIn);
        // Counts what was asked for, not what was kept, so a trimmed block still moves the loop
        // towards its end.
        remaining -= transfer;
    }
    // The call does not say which side it means, so the figures are fetched right after each
    // side's own loop, before the other side is read.
    if (jpeg) {
        IMAGEHEADER& record = rear ? Rear() : Front();
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        CIoObject::GetJPEGinfo(&record.dwJPEGSize, &record.dwJPEGPixel, &record.dwJPEGLine);
    }
}

// RELEASE UNIT and, on the feeder, MEDIA CHECK.
void Z8PageRead::Finish()
{
    block.reset();
    uint32_t frontCode;
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        frontCode = Front().dwError;
    }
    // Worked out even when the scan never started, because EndPage uses it as well. On the flatbed
    // it stays false.
    needCancel = s.bADFScan && (s.bCancel || frontCode == QM_ERR_STOP_BUTTON || frontCode == QM_ERR_END_IMAGE);
    if (!started)
        return;
    QmDbg(3, "%s CZ8::ReadFromScanner.ReleaseUnit(%d)", kIn, needCancel ? 1 : 0);
    // A failed release is recorded against the page, but the media check still follows.
    if (!s.pIoObject->ReleaseCmd(needCancel ? 1 : 0)) {
        const uint32_t code = gErrorCode;
        QmDbg(1, "%s CZ8::ReadFromScanner.ReleaseUnit error = %d", kIn, static_cast<int>(code));
        CountFailure(code);
    }
    if (!s.bADFScan)
        return;
    QmDbg(3, "%s CZ8::ReadFromScanner.MediaCheck", kIn);
    const uint8_t length = s.HasQuirk(QUIRK_MEDIACHECK_READ_2BYTES) ? 2 : 1;
    uint8_t media[2] = {};
    // With bExtScan4000 the check is sent up to three times and the last answer stands; the first
    // failure ends it. Only the first byte is evaluated, even where the device has to be asked for
    // two.
    for (int i = 0; i < (s.bExtScan4000 ? 3 : 1); ++i) {
        if (!s.pIoObject->MediaCheckCmd(media, 0, length)) {
            Fail("MediaCheck");
            break;
        }
    }
    // The answer comes before a condition the command reports: after a
    // multi-feed read on past, it still tells whether a sheet follows.
    hasPaper = media[0] != 0;
}

const families::ReaderEndTexts kZ8PageEnd = {
    "CZ8::ReadFromScanner", "ReadFromScanner", "ReadFromScanner", "ReadFromScanner", true,
    "ReadFromScanner.LockMutex ThreadMutex[THREADID_DATAIN]",
    "CZ8::ReadFromScanner.UnLockMutex ThreadMutex[THREADID_DATAIN]", 6, "ReadFromScanner",
};

void Z8PageRead::EndPage()
{
    // The combined flag is true only if the page succeeded, paper is waiting and no cancel is due.
    // The flatbed never sets hasPaper, so there it is false.
    families::EndReaderPage(s, {frontIndex, rearIndex, onePassDuplex, success && hasPaper && !needCancel, kZ8PageEnd});
}

// Finish and EndPage run whatever happened before, so the page is closed on every path. The result
// is 1 even for a failed page; the failure is carried by the page records.
int32_t Z8PageRead::Run()
{
    QmDbg(3, "%s CZ8::ReadFromScanner in, page = %d", kIn, s.dwIOPage.load());
    QmDbg(4, "%s CZ8::ReadFromScanner.bMultiFeedContinueReadImage = %d", kIn, continueAfterMultiFeed ? 1 : 0);
    QmDbg(4, "%s CZ8::ReadFromScanner.Lock ThreadMutex [THREADID_DATAIN]", kIn);
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        // Both sides are marked as being read before the device is touched.
        Front().bStatus[THREADID_DATAIN] = 1;
        Rear().bStatus[THREADID_DATAIN] = 1;
    }
    QmDbg(4, "%s CZ8::ReadFromScanner.UnLock ThreadMutex [THREADID_DATAIN]", kIn);
    if (Start()) {
        ReadSide(false);
        // The rear is read only after a good front; an interlaced sheet already delivered both
        // sides in the first loop.
        if (separateSides && success && !failure) {
            {
                // The front is complete: its reader may finish it meanwhile.
                MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
                Front().bStatus[THREADID_DATAIN] = 0;
                WakeAll(&s.ThreadDataCond[THREADID_DATAIN]);
            }
            QmDbg(4, "%s CZ8::ReadFromScanner.nonInterlace TestTest...............", kIn);
            ReadSide(true);
        }
    }
    Finish();
    EndPage();
    return 1;
}

}  // namespace

CZ8::CZ8()
{
    GET_LIGHT_STATUS_INTERVAL = 8;
    MIN_RES = 75;
}

CZ8::~CZ8() = default;

uint32_t CZ8::GetOneBlockSize(uint32_t bytesPerLine)
{
    uint32_t limit = pipeline::kBlockLimit;
    // The checks run from weak to strong: the quirk's limit replaces either of the earlier ones.
    if (pFWparam->ScanMode < 2 || m_CurDevInfo.DevInfo.LinkType == kLinkScsi)
        limit = pipeline::kBinaryBlockLimit;
    if (HasQuirk(QUIRK_15M_DRIVER_BUFFER))
        limit = pipeline::kLargeBlockLimit;
    // Compressed data has no fixed line length, so JPEG takes the full limit and ignores
    // bytesPerLine.
    if (IsJpegMode(pFWparam->ScanMode))
        return limit;
    return pipeline::BlockOfWholeLines(limit, bytesPerLine);
}

int32_t CZ8::ReadFromScanner()
{
    // A new reader for each page, so no count or failure carries over to the next one.
    return Z8PageRead(*this).Run();
}

int32_t CZ8::ReadContinuousFromScanner()
{
    return families::ReadContinuousPage(*this, families::kZ8Continuous);
}

// Packs 24 coefficients into 12 bytes, the first of each pair in the high half. A code is three
// bits of magnitude with 8 added for a negative value: 3 and -2 become 3 and A, giving 0x3A. Only
// -7 to 7 survive, as higher magnitude bits are dropped: 9 would become 1.
void CZ8::PackFilter(const char* coefficients, uint8_t* bytes)
{
    for (int k = 0; k < 12; ++k) {
        uint8_t codes[2];
        for (int i = 0; i < 2; ++i) {
            // Plain char is unsigned on some platforms, where -2 would otherwise be read as 254.
            const int v = static_cast<signed char>(coefficients[2 * k + i]);
            codes[i] = static_cast<uint8_t>(v >= 0 ? (v & 7) : (((-v) & 7) | 8));
        }
        bytes[k] = static_cast<uint8_t>(codes[0] << 4 | codes[1]);
    }
}

// Sends nothing; it keeps the packed filter for SendPageFilter. Any enable value other than 1
// switches the filter off and succeeds. Asking for a filter without coefficients also leaves it
// off, but returns 0.
int32_t CZ8::Send_2DConvolution_Filter(uint8_t enable, char* coefficients)
{
    std::lock_guard<std::mutex> hold(m_filterMutex);
    m_filterOn = enable == 1;
    if (m_filterOn) {
        if (!coefficients) {
            m_filterOn = false;
            gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
            return 0;
        }
        PackFilter(coefficients, m_filter);
    }
    return 1;
}

// Copies the filter under the mutex and sends it after letting go, so a slow command does not hold
// up a caller setting a new one. With the filter off there is nothing to send, and that counts as
// success.
bool CZ8::SendPageFilter()
{
    uint8_t filter[sizeof m_filter];
    {
        std::lock_guard<std::mutex> hold(m_filterMutex);
        if (!m_filterOn)
            return true;
        memcpy(filter, m_filter, sizeof filter);
    }
    QmDbg(3, "DoDriverJob.Send2DConvolutionFilter");
    return pIoObject->SetSendCmd(kFilter, filter, sizeof filter, 0, 0, 0, 0, 1) != 0;
}

void CZ8::ClearJobFilter()
{
    std::lock_guard<std::mutex> hold(m_filterMutex);
    // The packed bytes stay but are no longer sent; switching the filter on again overwrites them.
    m_filterOn = false;
}

// ---- Background ----

int32_t CZ8::GetBackgroundImage()
{
    QmDbg(6, " =>CZ8::GetBackgroundImage");
    const SCANPARAMETER& fw = *pFWparam;
    const bool duplex = fw.ScanMethod == kMethodDuplex;
    const uint32_t pixels = BackgroundPixels();
    // For 16 lines of 2550 pixels at 24 bits, duplex reads 32 lines of 7650 bytes, 244800 in all,
    // and the rear starts at byte 122400.
    const uint32_t lines = duplex ? 2u * fw.BGline : fw.BGline;
    const uint32_t lineBytes = uint32_t(fw.BitsPerPixel) * pixels / 8;
    const uint32_t size = lines * lineBytes;
    // The previous background goes first, so after any failure below there is none and not an
    // outdated one.
    FreeBackground();
    // A size of 0 still gets a buffer, but the READ is then skipped and the call fails.
    pBGBuffer = new (std::nothrow) uint8_t[size ? size : 1];
    if (!pBGBuffer) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    // Front lines then rear lines, in one command.
    const bool read =
        size != 0 && pIoObject->SetReadCmd(kBackground, pBGBuffer, size, 0, kQualifier, 0, 0, lineBytes) != 0;
    if (read) {
        if (pDebug && pDebug->IsLevelOn(8)) {
            char name[64];
            snprintf(name, sizeof name, "BGround_%lux%ld.raw", static_cast<unsigned long>(pixels), long(lines));
            pDebug->DebugSaveFileBin(8, name, pBGBuffer, size);
        }
        const uint32_t sideBytes = duplex ? size / 2 : size;
        if (HasQuirk(QUIRK_DRIVER_DO_GAMMA))
            ApplyAPGammaToImage(pBGBuffer, sideBytes, 0);
        // The size covers both sides while the line count is for one side, so the two do not match
        // directly in duplex.
        dwBGSize = size;
        dwBGLines = fw.BGline;
        // Runs after the gamma step, so the front's pad value comes from the corrected pixels.
        CalculatePadValue(pBGBuffer, static_cast<uint16_t>(pixels), false);
        if (duplex)
            CalculatePadValue(pBGBuffer + sideBytes, static_cast<uint16_t>(pixels), true);
    } else {
        FreeBackground();
    }
    QmDbg(6, " <=CZ8::GetBackgroundImage = %d", read ? 1 : 0);
    return read ? 1 : 0;
}

// ---- Raw data and shading ----

int32_t CZ8::Send_Raw_Data_Control(SetRawDataControl* control)
{
    QmDbg(5, "CZ8::Send_Raw_Data_Control in");
    // The base class does the work and decides the result, for a null pointer as well; the check
    // below only protects the log.
    const int32_t result = CScanner::Send_Raw_Data_Control(control);
    if (control)
        QmDbg(6, "lpRawDataControl->ScanMethod    = %d", control->ScanMethod);
    QmDbg(5, "CZ8::Send_Raw_Data_Control out");
    return result;
}

// Combines the settings held in RawDataControl with the given status. The device's answer goes to
// m_rawDataFormat, from which Read_FlashRAM_Info takes the line width.
int32_t CZ8::Shading_Calibration(uint8_t status)
{
    QmDbg(5, "CScanner::Shading_Calibration in, status=%d", status);
    const SetRawDataControl& c = RawDataControl;
    // Zeroed first, so members not filled in below are sent as 0.
    QM_ControlRawData block{};
    memcpy(block.byResolution, &c.resolution, sizeof block.byResolution);  // host order; turned when sent
    block.rExposure = c.rExposure;
    block.gExposure = c.gExposure;
    block.bExposure = c.bExposure;
    block.rGain = c.rGain;
    block.gGain = c.gGain;
    block.bGain = c.bGain;
    block.RawDataMode = c.RawDataMode;
    block.ShadingStatus = status;
    block.PRNURequest = 1;
    block.ScanMethod = c.ScanMethod;
    const int32_t result = Send_Control_Raw_Data(&block, &m_rawDataFormat);
    QmDbg(5, "CScanner::Shading_Calibration out = %d", result);
    return result;
}

// Sends the control block and then reads back the resulting format; both pointers must be valid.
// The format is usable only when the result is 1, since after a failure its words are not
// converted.
int32_t CZ8::Send_Control_Raw_Data(QM_ControlRawData* control, QM_RawDataFormat* format)
{
    QmDbg(5, "CZ8::Send_Control_Raw_Data in");
    CommandLock lock(pAccCtrl, "Send_Control_Raw_Data");
    if (!lock.Held())
        return 0;
    QM_ControlRawData sent = *control;
    uint16_t resolution;
    // Sent high byte first from a copy, so the caller's block keeps host order: 600 is 0x0258 and
    // goes out as 02 58.
    memcpy(&resolution, sent.byResolution, sizeof resolution);
    sent.byResolution[0] = static_cast<uint8_t>(resolution >> 8);
    sent.byResolution[1] = static_cast<uint8_t>(resolution);
    const char* failed = nullptr;
    if (!pIoObject->SetSendCmd(kRawDataControl, reinterpret_cast<uint8_t*>(&sent), sizeof sent, 0, kQualifier, 0, 0,
                               1))
        failed = "Send 0x93 error";
    else if (!pIoObject->SetReadCmd(kRawDataFormat, reinterpret_cast<uint8_t*>(format), sizeof *format, 0, kQualifier,
                                    0, 0, 1))
        failed = "Read 0x99 error";
    int32_t result = 1;
    if (failed) {
        QmDbg(1, "Send_Control_Raw_Data %s gErrorCode=%d", failed, static_cast<int>(gErrorCode.load()));
        result = 0;
    } else {
        // The five words from big-endian (the record is packed: byte-wise).
        uint8_t* bytes = reinterpret_cast<uint8_t*>(format);
        // Bytes 0 to 9 hold the five words. A line width arriving as 13 EC is turned round and
        // reads as 5100 on a little-endian host.
        for (size_t at = 0; at < 10; at += 2)
            std::swap(bytes[at], bytes[at + 1]);
        QmDbg(6, "Read 0x99 result:");
        QmDbg(6, "pRawDataFormat->wPixelPerLine          = %d", format->wPixelPerLine);
        QmDbg(6, "pRawDataFormat->wDataFormat            = %d", format->wDataFormat);
        QmDbg(6, "pRawDataFormat->w1stEffectivePixelPos  = %d", format->w1stEffectivePixelPos);
        QmDbg(6, "pRawDataFormat->wSideEdgePixelNum      = %d", format->wSideEdgePixelNum);
        QmDbg(6, "pRawDataFormat->wLastEffectivePixelPos = %d", format->wLastEffectivePixelPos);
    }
    lock.Leave();
    QmDbg(5, "CZ8::Send_Control_Raw_Data =%d", result);
    return result;
}

// Asks the device nothing: the answer is worked out from the last raw-data format and the current
// mode. At 5120 pixels a line is 640 bytes in modes 0 and 1, 15360 in modes 3 and 4, and 5120 in
// the others.
int32_t CZ8::Read_FlashRAM_Info(FLASHRAMINFO* info)
{
    QmDbg(5, "CZ8::Read_FlashRAM_Info in");
    if (!info) {
        gErrorCode = QM_ERR_ILLEGAL_SERVICE_PARAMETER;
        return 0;
    }
    memset(info, 0, sizeof *info);
    const uint16_t pixels = m_rawDataFormat.wPixelPerLine;
    uint32_t lineBytes = pixels;  // the byte count of one raw line by its mode
    switch (RawDataControl.RawDataMode) {
    case 0:
    case 1:
        lineBytes = pixels / 8u;
        break;
    case 3:
    case 4:
        lineBytes = pixels * 3u;
        break;
    default:
        break;
    }
    // Slot 1 carries a fixed marker and slot 2 the line length; the other slots keep the zeros
    // from the memset.
    info->FlashRamSize[1] = kFlashMarker;
    info->FlashRamSize[2] = lineBytes;
    info->BytesPerUnit = 1;
    info->Ability1 |= kFlashFromFormat;
    QmDbg(2, "  AP.pFlashRAMInfo->Ability1 = 0x%02x", info->Ability1);
    QmDbg(2, "  AP.pFlashRAMInfo->BytesPerUnit = %u", info->BytesPerUnit);
    for (int i = 0; i < 8; ++i)
        QmDbg(2, "  AP.pFlashRAMInfo->FlashRamSize[%d] = %u", i, static_cast<unsigned>(info->FlashRamSize[i]));
    QmDbg(5, "CZ8::Read_FlashRAM_Info = TRUE");
    return 1;
}

// The last argument is ignored; the data comes through the same command as Read_Raw_Data and under
// the same size limit.
int32_t CZ8::Read_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t)
{
    return Read_Raw_Data(buffer, size);
}

int32_t CZ8::Read_Raw_Data(uint8_t* buffer, uint32_t size)
{
    QmDbg(5, "CZ8::Read_Raw_Data in");
    if (!buffer || size > kMaxTransferLength) {
        // One READ states at most 24 bits of length.
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    CommandLock lock(pAccCtrl, "Read_Raw_Data");
    if (!lock.Held())
        return 0;
    // The bytes are handed over as the device sent them, with no change of byte order.
    const int32_t result = pIoObject->SetReadCmd(kRawData, buffer, size, 0, kQualifier, 0, 0, 1);
    lock.Leave();
    QmDbg(5, "CZ8::Read_Raw_Data = %d", result);
    return result;
}
