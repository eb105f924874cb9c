#include "ApplicationRead.h"

#include "DebugUtil_Linux.h"
#include "DiskSpool.h"
#include "DriverGlobals.h"
#include "PageBuffers.h"
#include "PixelRoutines.h"
#include "ScannerObject.h"
#include "WindowDescriptor.h"

#include <algorithm>
#include <cstring>

using namespace pipeline;
using window::IsJpegMode;

namespace {

constexpr uint8_t kStatusStart = 0x81;
constexpr uint8_t kStatusMore = 0x01;     // further data will come
constexpr uint8_t kStatusPageEnd = 0x02;  // the page ended within this call
constexpr uint16_t kExtValid = 0x8000;
constexpr uint16_t kExtBothSides = 0x0800;
constexpr uint16_t kExtMultiFeedContinue = 0x0400;
constexpr uint8_t kMethodFeeder = 1;
constexpr uint8_t kMethodDuplex = 4;
constexpr uint8_t kMethodRearOnly = 5;
constexpr uint8_t kModeYCbCr = 6;
constexpr uint32_t kAPGammaSide = 768;

// One read of the open page.
class OpenPageRead {
public:
    OpenPageRead(CScanner& s, IO_STATUS2* st, ReadFrom from)
        : s(s),
          st(st),
          from(from),
          stage(s.ThreadParam[THREADID_APREAD].wSrcID),
          shownStage(ShownStage(s, stage)),
          crop(CropOf(s)),
          mutex(&s.ThreadMutex[stage]),
          cond(&s.ThreadDataCond[stage])
    {
        const SCANPARAMETER& fw = *s.pFWparam;
        duplex = fw.ScanMethod == kMethodDuplex && !s.b3passDuplex;
        rear = duplex && (s.dwAPPage % 2) == 1;
        both = duplex && (fw.ExtScanParam & (kExtValid | kExtBothSides)) == (kExtValid | kExtBothSides) &&
               st->pRearBuffer != nullptr;
    }

    int32_t Run();

private:
    // One side of the call: the page record, the list side or spool file it
    // reads, and the buffer it fills.
    struct Side {
        int32_t record;
        bool rearList;
        int transferBuffer;
        uint8_t* out;
        int32_t padSide;
        uint32_t delivered = 0;
        bool ended = false;
    };

    // Up to `want` caller bytes of the side into its buffer; 0 when the page
    // has ended (or ends now) or the job is cancelled. `decides`: this side's
    // end is the page's end for the caller.
    uint32_t Produce(Side& side, uint32_t want, bool decides = true);
    // Exactly `want` rear bytes beside the front's, padded when the rear
    // ends first.
    void ProduceBeside(Side& side, uint32_t want);
    // Copies the side's caller bytes that follow stage byte `taken`, from at
    // most `avail` stage bytes; `*consumed` stage bytes are used up.
    uint32_t CopyOut(Side& side, uint32_t taken, uint32_t avail, uint32_t effective, uint32_t want,
                     uint32_t* consumed);
    bool CopyStageBytes(const Side& side, uint32_t offset, uint32_t effective, uint8_t* out, uint32_t length);
    void DecidePageEnd(IMAGEHEADER& record);
    void Cancelled(const IMAGEHEADER& record);
    // The stage cannot go on before the caller takes bytes this read does
    // not take: the page fails, and with it the job.
    void FailHeldUp(IMAGEHEADER& record);
    // The read fails for the page's `code`, which the caller is told: also
    // where the reader stored it while this read waited, and the read then
    // goes on to the next page, or ends the job, before its call ends.
    void FailFor(uint32_t code)
    {
        result = 0;
        gErrorCode.FailsFor(code);
    }
    // The read's trace lines, in the words of each kind of read.
    void LogPass(uint32_t remaining) const;
    void LogReRead(const Side& side, bool locked) const;
    void LogAvail(const Side& side, uint32_t avail, bool afterWait) const;
    void LogCallerLock(const Side& side, bool locked) const;
    void LogCopy(const Side& side, uint32_t n) const;
    void LogTaken(const Side& side, const IMAGEHEADER& record) const;
    bool RearPart(const Side& side) const { return !from.disk && !from.lastLineFirst && side.rearList; }
    const PAGESTRUCT* Page(const Side& side) const
    {
        return from.disk ? nullptr : ReadPage(*s.ThreadParam[THREADID_APREAD].pInBuf, side.rearList);
    }

    IMAGEHEADER& Record(const Side& side) { return s.pImageHeader[side.record]; }

    CScanner& s;
    IO_STATUS2* st;
    const ReadFrom from;
    const uint16_t stage;
    const uint16_t shownStage;  // the stage the read's lines name
    const LineCrop crop;
    pthread_mutex_t* mutex;
    pthread_cond_t* cond;
    bool duplex = false, rear = false, both = false;
    bool cancelled = false;
    int32_t result = 1;
};

int32_t OpenPageRead::Run()
{
    QmDbg(4, "APReadFromMemory. bRear = %d, bTransferBoth=%d, dwNextPage = %d", rear, both, s.dwAPPage.load());
    const int32_t index = s.dwAPPageIndex;
    Side front{index, rear && !both, 0, st->pFrontBuffer, rear && !both ? 1 : 0};
    Side back{(index + 1) % kPageRecordCount, true, 1, st->pRearBuffer, 1};
    uint32_t remaining = st->dwBufferSize;
    while (remaining > 0 && !s.bPageDone && !cancelled) {
        LogPass(remaining);
        const uint32_t n = Produce(front, remaining);
        if (both && n > 0)
            ProduceBeside(back, n);
        st->dwEffective += n;
        remaining -= n;
        if (n == 0)
            break;
    }
    // What the page did not fill is the paper's colour.
    if (remaining > 0) {
        s.DoPadding(front.out + front.delivered, remaining, front.padSide);
        if (both)
            s.DoPadding(back.out + back.delivered, remaining, 1);
    }
    return result;
}

uint32_t OpenPageRead::Produce(Side& side, uint32_t want, bool decides)
{
    IMAGEHEADER& record = Record(side);
    const bool lastLineFirst = from.lastLineFirst;
    if (RearPart(side))
        QmDbg(4, "APReadFromMemory.***REAR***");
    else if (lastLineFirst && !from.disk)
        QmDbg(4, "APFlipReadFromMemory.***FRONT***");
    for (;;) {
        uint32_t taken, effective;
        bool finished;
        bool heldUp = false;
        LogReRead(side, true);
        {
            MutexHold hold(mutex);
            LogAvail(side, record.dwEffective[stage] - std::min(record.dwEffective[stage], record.dwTotalOut[stage]),
                     false);
            // A page read from its last line needs all of it first.
            WaitUntil(
                cond, hold,
                [&] {
                    const bool busy = record.bStatus[stage] && s.ThreadState[stage] != THREADSTATE_EXIT;
                    const bool some = record.dwEffective[stage] > record.dwTotalOut[stage];
                    const bool ready = !busy || (some && !lastLineFirst) || s.bCancel;
                    heldUp = !ready && CallerHoldsUpStage(s, stage, side.rearList, lastLineFirst);
                    return ready || heldUp;
                },
                50);
            taken = record.dwTotalOut[stage];
            effective = std::max(record.dwEffective[stage], taken);
            finished = !record.bStatus[stage] || s.ThreadState[stage] == THREADSTATE_EXIT;
        }
        LogReRead(side, false);
        if (heldUp) {
            FailHeldUp(record);
            return 0;
        }
        if (s.bCancel) {
            Cancelled(record);
            return 0;
        }
        const uint32_t avail = effective - taken;
        LogAvail(side, avail, true);
        if (avail == 0) {
            if (finished) {
                if (decides)
                    DecidePageEnd(record);
                side.ended = true;
            }
            return 0;
        }
        uint32_t consumed = 0;
        uint32_t copied = 0;
        LogCallerLock(side, true);
        {
            MutexHold apRead(&s.ThreadMutex[THREADID_APREAD]);
            LogCopy(side, std::min(avail, want));
            copied = CopyOut(side, taken, avail, effective, want, &consumed);
            if (copied == 0 && consumed == 0) {
                // The spool file could not give the bytes: the page fails.
                MutexHold hold(mutex);
                record.dwError = QM_ERR_SYSTEM;
                FailFor(QM_ERR_SYSTEM);
                st->byStatus[0] &= static_cast<uint8_t>(~kStatusMore);
                s.bPageDone = 1;
                return 0;
            }
            MutexHold hold(mutex);
            if (!from.disk && !from.lastLineFirst) {
                PAGESTRUCT* page = ReadPage(*s.ThreadParam[THREADID_APREAD].pInBuf, side.rearList);
                s.IncrementReadPointer(page->pCurRead, consumed, THREADID_APREAD, side.rearList);
            }
            record.dwTotalOut[stage] += consumed;
            LogTaken(side, record);
            // The caller has read up to the bytes before a multi-feed.
            if (record.dwTotalOut[stage] >= record.dwB4Multifeed[stage] && record.bMultifeed &&
                record.bMultifeedReported != 1) {
                FailFor(record.dwError);
                record.bMultifeedReported = 1;
            }
            WakeAll(cond);
        }
        LogCallerLock(side, false);
        side.delivered += copied;
        if (copied > 0)
            return copied;
    }
}

void OpenPageRead::ProduceBeside(Side& side, uint32_t want)
{
    uint32_t done = 0;
    // The front decides the page's end; the reader records a failure of
    // either side in both records.
    while (done < want && !side.ended && !cancelled) {
        const uint32_t n = Produce(side, want - done, false);
        if (n == 0)
            break;
        done += n;
    }
    // A rear side that ends before the front leaves its part of the call in
    // its own pad colour.
    if (done < want) {
        s.DoPadding(side.out + side.delivered, want - done, 1);
        side.delivered += want - done;
    }
}

uint32_t OpenPageRead::CopyOut(Side& side, uint32_t taken, uint32_t avail, uint32_t effective, uint32_t want,
                               uint32_t* consumed)
{
    const bool flip = from.lastLineFirst;
    const uint32_t lines = crop.stageLine ? effective / crop.stageLine : 0;
    uint32_t copied = 0;
    *consumed = 0;
    while (copied < want && *consumed < avail) {
        const uint32_t offset = taken + *consumed;
        const uint32_t line = offset / crop.stageLine;
        const uint32_t column = offset % crop.stageLine;
        const uint32_t left = avail - *consumed;
        if (flip && line >= lines) {
            *consumed += left;  // the part of a line after the page's last whole line
            break;
        }
        if (column < crop.skip) {
            *consumed += std::min(crop.skip - column, left);
            continue;
        }
        if (column >= crop.skip + crop.callerLine) {
            *consumed += std::min(crop.stageLine - column, left);
            continue;
        }
        const uint32_t k = std::min({crop.skip + crop.callerLine - column, want - copied, left});
        const uint32_t source = flip ? (lines - 1 - line) * crop.stageLine + column : offset;
        if (!CopyStageBytes(side, source, effective, side.out + side.delivered + copied, k))
            return copied;
        copied += k;
        *consumed += k;
    }
    return copied;
}

bool OpenPageRead::CopyStageBytes(const Side& side, uint32_t offset, uint32_t effective, uint8_t* out,
                                  uint32_t length)
{
    while (length > 0) {
        uint32_t run = 0;
        const uint8_t* at = nullptr;
        if (from.disk)
            at = SpoolBytesAt(s, side.transferBuffer, side.rearList, offset, length, effective, from.lastLineFirst,
                              &run);
        else
            at = PageBytesAt(*s.ThreadParam[THREADID_APREAD].pInBuf, side.rearList, offset, length, &run);
        if (!at || run == 0)
            return false;
        memcpy(out, at, run);
        out += run;
        offset += run;
        length -= run;
    }
    return true;
}

void OpenPageRead::FailHeldUp(IMAGEHEADER& record)
{
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        FailHeldUpPage(s, record);
    }
    FailFor(QM_ERR_NO_MEMORY);
    st->byStatus[0] &= static_cast<uint8_t>(~kStatusMore);
    s.bPageDone = 1;
    cancelled = true;
}

void OpenPageRead::DecidePageEnd(IMAGEHEADER& record)
{
    uint32_t code, effective, taken;
    {
        MutexHold hold(mutex);
        code = record.dwError;
        effective = record.dwEffective[stage];
        taken = record.dwTotalOut[stage];
    }
    QmDbg(4, "APReadFromMemory.bStatus=%d, dwError=%d, dwEffective=%d, dwTotalOut=%d", 0, static_cast<int>(code),
          static_cast<int>(effective), static_cast<int>(taken));
    uint8_t& status = st->byStatus[0];
    if (taken < effective) {
        QmDbg(3, "bStatus=0 but not all data transfered **");
    } else if (IsMultiFeed(code)) {
        if (record.bMultifeedReported != 1) {
            FailFor(code);
            record.bMultifeedReported = 1;
        }
        status |= kStatusPageEnd;
    } else if (code == QM_ERR_END_OF_PAGE) {
        status |= kStatusPageEnd;
    } else if (code != 0) {
        FailFor(code);
        s.bPageDone = 1;
        status &= static_cast<uint8_t>(~kStatusMore);
    } else if (effective != 0 && taken >= effective) {
        status |= kStatusPageEnd;
    }
    if (s.dwAPPage >= s.dwIOPage && s.ThreadState[stage] == THREADSTATE_EXIT) {
        // No further page will come.
        status &= static_cast<uint8_t>(~kStatusMore);
        s.bPageDone = 1;
    }
    if (status & kStatusPageEnd) {
        if (IsJpegMode(s.pAPparam->ScanMode))
            st->dwJPEGResultLength = s.pImageHeader[s.dwAPPageIndex].dwJPEGLine;
        s.bPageDone = 1;
    }
}

void OpenPageRead::LogPass(uint32_t remaining) const
{
    if (from.disk)
        return;
    if (from.lastLineFirst)
        QmDbg(4, "APFlipReadFromMemory.dwTotal = %d", static_cast<int>(remaining));
    else
        QmDbg(6, "APReadFromMemory.dwTotal = %d", static_cast<int>(remaining));
}

// Around the look at the stage's counters under its mutex.
void OpenPageRead::LogReRead(const Side& side, bool locked) const
{
    if (from.disk) {
        if (locked)
            QmDbg(4, "GetImageFromDisk.Lock ThreadMutex [%d]", shownStage);
        else
            QmDbg(4, "GetImageFromDisk.Unlock ThreadMutex [%d]", shownStage);
    } else if (!from.lastLineFirst && !RearPart(side)) {
        if (locked)
            QmDbg(4, "APReadFromMemory.Lock ThreadMutex [%d]", shownStage);
        else
            QmDbg(4, "APReadFromMemory.Unlock ThreadMutex [%d]", shownStage);
    }
}

void OpenPageRead::LogAvail(const Side& side, uint32_t avail, bool afterWait) const
{
    if (RearPart(side)) {
        if (afterWait)
            QmDbg(4, "APReadFromMemory.Rear dwAvail 2= %d", static_cast<int>(avail));
        else
            QmDbg(4, "APReadFromMemory.Rear dwAvail = %d", static_cast<int>(avail));
    } else if (afterWait) {
        if (from.disk)
            QmDbg(4, "APReadFromDisk.dwAvail = %d", static_cast<int>(avail));
        else
            QmDbg(4, "APReadFromMemory.dwAvail = %d", static_cast<int>(avail));
    }
}

// Around the copy to the caller under the caller's own mutex.
void OpenPageRead::LogCallerLock(const Side& side, bool locked) const
{
    if (from.lastLineFirst && !from.disk)
        return;
    if (from.disk) {
        if (locked)
            QmDbg(6, "APReadFromDisk.Lock ThreadMutex [THREADID_APREAD]");
        else
            QmDbg(6, "APReadFromFile.UnLock ThreadMutex [THREADID_APREAD]");
        return;
    }
    const bool rear = RearPart(side);
    if (locked) {
        if (rear)
            QmDbg(4, "APReadFromMemory.Lock ThreadMutex [THREADID_APREAD]");
        else
            QmDbg(6, "APReadFromMemory.Lock ThreadMutex [THREADID_APREAD]");
    } else if (rear) {
        QmDbg(4, "APReadFromMemory.UnLock ThreadMutex [THREADID_APREAD]");
    } else {
        QmDbg(6, "APReadFromMemory.UnLock ThreadMutex [THREADID_APREAD]");
    }
}

void OpenPageRead::LogCopy(const Side& side, uint32_t n) const
{
    const PAGESTRUCT* page = Page(side);
    if (!page)
        return;
    const uint32_t read = QmPtr32(page->pCurRead);
    if (from.lastLineFirst) {
        QmDbg(4, "APFlipReadFromMemory.ps = 0x%08X", QmPtr32(page));
        QmDbg(4, "APFlipReadFromMemory.dwTransfer = %d, pCurRead = 0x%08X", static_cast<int>(n), read);
    } else if (RearPart(side)) {
        QmDbg(4, "APReadFromMemory.Rear dwTransfer = %d, pCurRead = 0x%08X", static_cast<int>(n), read);
    } else {
        QmDbg(6, "APReadFromMemory. ps=0x%08x", QmPtr32(page));
        QmDbg(4, "APReadFromMemory.dwTransfer = %d, pCurRead = 0x%08X", static_cast<int>(n), read);
    }
}

void OpenPageRead::LogTaken(const Side& side, const IMAGEHEADER& record) const
{
    const int total = static_cast<int>(record.dwTotalOut[stage]);
    const PAGESTRUCT* page = Page(side);
    const int left = page ? static_cast<int>(page->dwByteLeft) : 0;
    if (from.disk)
        QmDbg(4, "APReadFromDisk.imhs->dwTotalOut[%d]=%d", shownStage, total);
    else if (from.lastLineFirst)
        QmDbg(4, "APFlipReadFromMemory.ps->dwByteLeft = %d", left);
    else if (RearPart(side))
        QmDbg(4, "APReadFromMemory.psRear->dwByteLeft = %d, imhsRear->dwTotalOut[%d]=%d", left, shownStage, total);
    else
        QmDbg(4, "APReadFromMemory.ps->dwByteLeft = %d, imhs->dwTotalOut[%d]=%d", left, shownStage, total);
}

void OpenPageRead::Cancelled(const IMAGEHEADER& record)
{
    cancelled = true;
    uint32_t code;
    {
        MutexHold hold(mutex);
        code = record.dwError;
    }
    // A job that ended on a failure (the device was never reached, say) says
    // so; a cancel alone pads the call and reports success.
    if (IsPageFailure(code)) {
        FailFor(code);
        s.bPageDone = 1;
        st->byStatus[0] &= static_cast<uint8_t>(~kStatusMore);
    }
}

}  // namespace

namespace pipeline {

LineCrop CropOf(const CScanner& s)
{
    const SCANPARAMETER& ap = *s.pAPparam;
    const SCANPARAMETER& fw = *s.pFWparam;
    const uint32_t apLine = (uint32_t(ap.PixelNum) * ap.BitsPerPixel) / 8;
    LineCrop crop{apLine ? apLine : UINT32_MAX, apLine ? apLine : UINT32_MAX, 0};
    if (ap.ScanMode >= kPixelBoundModes || s.PixelBoundInfo[ap.ScanMode].bAdjusted != 1)
        return crop;
    uint32_t wanted = (s.PixelBoundInfo[ap.ScanMode].dwOrgPixelNum * ap.BitsPerPixel) >> 3;
    uint32_t scanned = (uint32_t(fw.PixelNum) * ap.BitsPerPixel) / 8;
    if (ap.ScanMode == kModeYCbCr) {
        // One line of 4:2:0 data carries two image lines, in whole groups
        // of two pixels: an odd last pixel keeps its group.
        wanted = 6 * ((s.PixelBoundInfo[ap.ScanMode].dwOrgPixelNum + 1) / 2);
        scanned *= 2;
    }
    if (wanted == 0 || scanned < wanted)
        return crop;
    crop.stageLine = scanned;
    crop.callerLine = wanted;
    // U-shaped feeders give a feeder front side mirrored: the caller's
    // pixels are the last of the line.
    if (UShapeFront(s, s.dwAPPage % 2 != 0))
        crop.skip = scanned - wanted;
    return crop;
}

bool UShapeFront(const CScanner& s, bool rearSide)
{
    const uint8_t method = s.pAPparam->ScanMethod;
    return s.HasQuirk(QUIRK_U_SHAPE_ADF) && (method == kMethodFeeder || (method == kMethodDuplex && !rearSide));
}

int32_t ReadOpenPage(CScanner& scanner, IO_STATUS2* st, ReadFrom from)
{
    return OpenPageRead(scanner, st, from).Run();
}

}  // namespace pipeline

// ---- The read operations of the scanner object ----

int32_t CScanner::APReadFromMemory(IO_STATUS2* st)
{
    return ReadOpenPage(*this, st, ReadFrom{false, false});
}

int32_t CScanner::APFlipReadFromMemory(IO_STATUS2* st, uint32_t)
{
    return ReadOpenPage(*this, st, ReadFrom{false, true});
}

int32_t CScanner::Read_Scan_Ex(IO_STATUS* io)
{
    IO_STATUS2 t = {};
    t.dwStructSize = sizeof t;
    t.dwFlag = 0x40000000;
    t.pFrontBuffer = io->pBuffer;
    t.dwBufferSize = io->dwRequest;
    // One side per read: without a rear buffer the read never takes both.
    // (The firmware copy stays as it is: the device reader uses it meanwhile.)
    const int32_t result = Read_Scan_Ex2(&t);
    io->dwEffective = t.dwEffective;
    const uint32_t bytesPerLine = (uint32_t(pAPparam->PixelNum) * pAPparam->BitsPerPixel) / 8;
    io->dwLines = bytesPerLine ? io->dwEffective / bytesPerLine : 0;
    return result;
}

int32_t CScanner::Read_Scan_Ex2(IO_STATUS2* st)
{
    st->dwReturnSize = st->dwBufferSize;
    st->dwReserved1 = 0;
    st->dwEffective = 0;
    st->byStatus[0] = kStatusStart;
    const SCANPARAMETER& ap = *pAPparam;
    const bool transferBoth = ap.ScanMethod == kMethodDuplex && st->pRearBuffer &&
                              (ap.ExtScanParam & (kExtValid | kExtBothSides)) == (kExtValid | kExtBothSides);
    if (bPageCut) {
        // The page was closed (or its job ended) before its end reached the
        // caller: nothing of another page goes on from where it stopped.
        QmDbg(3, "Read_Scan_Ex2. the page was closed before its end, return FALSE");
        MarkPageCancelled();
        st->byStatus[0] &= static_cast<uint8_t>(~kStatusMore);
        return 0;
    }
    if (dwAPPage < 0) {
        QmDbg(3, "Invalid AP page count! Try to Start_Scan...");
        if (!Start_Scan())
            return 0;
    }
    if (!pImageHeader || (!st->pFrontBuffer && st->dwBufferSize > 0)) {
        // No page to read from, or nowhere to put it.
        if (!pImageHeader && gErrorCode == 0)
            gErrorCode = QM_ERR_SYSTEM;
        st->byStatus[0] &= static_cast<uint8_t>(~kStatusMore);
        st->dwReturnSize = 0;
        return 0;
    }

    int32_t result;
    if (bUseDisk)
        result = APReadFromDisk(st);
    else if (b3passDuplex && ap.ScanMethod == kMethodDuplex && dwAPPage % 2 == 1)
        result = APFlipReadFromMemory(st, CropOf(*this).stageLine);
    else
        result = APReadFromMemory(st);
    if (bCancelAsked && bPageOpen) {
        // The caller cancelled the job before the page's end reached it.
        QmDbg(3, "Read_Scan_Ex2. the job was cancelled, return FALSE");
        MarkPageCancelled();
        st->byStatus[0] &= static_cast<uint8_t>(~(kStatusMore | kStatusPageEnd));
        bPageDone = 1;
        result = 0;
    } else if ((st->byStatus[0] & kStatusPageEnd) || !(st->byStatus[0] & kStatusMore)) {
        bPageOpen = 0;
    }

    if (HasQuirk(QUIRK_DRIVER_DO_GAMMA) && ap.ScanMode > 1) {
        const bool rearTables = ap.ScanMethod == kMethodRearOnly || (ap.ScanMethod == kMethodDuplex && dwAPPage % 2 == 1);
        ApplyAPGammaToImage(st->pFrontBuffer, st->dwEffective, rearTables ? 1 : 0);
        if (transferBoth)
            ApplyAPGammaToImage(st->pRearBuffer, st->dwEffective, 1);
    }
    if (pDebug && pDebug->IsLevelOn(9)) {
        pDebug->DebugSaveFileBin(9, szAPDumpFront, st->pFrontBuffer, st->dwReturnSize);
        if (transferBoth)
            pDebug->DebugSaveFileBin(9, szAPDumpRear, st->pRearBuffer, st->dwReturnSize);
    }
    if (bContinuousScan) {
        // The read itself ends a page and opens the next.
        bool goOn = (st->byStatus[0] & kStatusPageEnd) != 0;
        if (!result) {
            const uint32_t code = pImageHeader[dwAPPageIndex].dwError;
            goOn = !(code == QM_ERR_MULTI_FEED && (ap.ExtScanParam & kExtMultiFeedContinue));
        }
        if (goOn && !OpenNextContinuousPage()) {
            st->byStatus[0] &= static_cast<uint8_t>(~kStatusMore);
            if (result && bCancelAsked) {
                // The caller cancelled the job as the read ended its page:
                // the read fails as one the cancel met a moment earlier.
                QmDbg(3, "Read_Scan_Ex2. the job was cancelled, return FALSE");
                MarkPageCancelled();
                result = 0;
            }
        }
    }
    return result;
}

bool CScanner::OpenNextContinuousPage()
{
    if (!Stop_Scan() || !bInAPJobState)
        return false;
    m_readOpensNextPage = true;
    const bool opened = Start_Scan() != 0;
    m_readOpensNextPage = false;
    return opened;
}

void CScanner::DoPadding(uint8_t* buffer, uint32_t size, int32_t rear)
{
    QmDbg(5, "CScanner::DoPadding, dwSize = %d, bRear = %d", static_cast<int>(size), rear);
    const uint8_t* pad = byPadValue + (rear ? 3 : 0);
    const uint8_t mode = pAPparam->ScanMode;
    if (mode == kModeYCbCr) {
        // Groups of four pixels of the front colour, on either side.
        uint8_t group[6];
        pixel::YccGroupOf(byPadValue, group, {YCCMatrixFixed[0], YCCMatrixFixed[1], YCCMatrixFixed[2]});
        for (uint32_t at = 0; at + 6 <= size; at += 6)
            memcpy(buffer + at, group, 6);
        return;
    }
    if (mode == 3 || mode == 4) {
        uint32_t at = 0;
        for (; at + 3 <= size; at += 3)
            memcpy(buffer + at, pad, 3);
        return;
    }
    memset(buffer, pad[0], size);
}

void CScanner::ApplyAPGammaToImage(uint8_t* data, uint32_t size, int32_t rear)
{
    if (!pAPGamma || !data)
        return;
    const uint8_t* tables = pAPGamma + (rear ? kAPGammaSide : 0);
    const uint8_t mode = pAPparam->ScanMode;
    if (mode == 3 || mode == 4) {
        for (uint32_t i = 0; i < size; ++i)
            data[i] = tables[(i % 3) * 256 + data[i]];
        return;
    }
    // The table of the colour filter: 0 and 1 red, 2 green, 3 blue; a filter
    // above 3 (4 is a valid window value) takes red as 0 does.
    const uint8_t filter = pAPparam->ColorFilter;
    const uint32_t table = filter >= 1 && filter <= 3 ? filter - 1u : 0u;
    const uint8_t* lut = tables + table * 256;
    for (uint32_t i = 0; i < size; ++i)
        data[i] = lut[data[i]];
}

void CScanner::ApplyAPGammaToUnpackImage(uint8_t* data, uint32_t size, uint32_t bytesPerLine, int32_t rear)
{
    if (!pAPGamma || !data || bytesPerLine < 3)
        return;
    const uint8_t* tables = pAPGamma + (rear ? kAPGammaSide : 0);
    const uint32_t run = bytesPerLine / 3;
    for (uint32_t line = 0; line + bytesPerLine <= size; line += bytesPerLine)
        for (uint32_t i = 0; i < 3 * run; ++i)
            data[line + i] = tables[(i / run) * 256 + data[line + i]];
}
