/*
 * Runs the device side of a scan job on its own thread. MultiThreadProc claims the device, then
 * handles one page per turn: ReadFromScanner builds a PageRead, which sets the device up through
 * DoDriverJob, starts the scan, reads blocks and publishes them to the next stage.
 * ThreadMutex[THREADID_DATAIN] guards the page records and the output list, ThreadStateMutex
 * guards the reader's state; where both are held, the data mutex is taken first. After a page the
 * reader's state becomes either WAIT, until another thread moves it on, or EXIT. FinishReader
 * closes the job's records and wakes the waiters.
 */
#include "DeviceReader.h"

#include "AccessCtrl.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "PageBuffers.h"
#include "ScanParameterFields.h"
#include "ScanParameterLog.h"
#include "ScannerObject.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>

using namespace pipeline;

namespace pipeline {

uint32_t BlockOfWholeLines(uint32_t limit, uint32_t bytesPerLine)
{
    // A width of zero would divide by zero below. The 0 goes back to Start, which fails the page
    // as an illegal parameter.
    if (bytesPerLine == 0)
        return 0;
    // Blocks hold an even number of lines. With a limit of 1000 and lines of 300 bytes, one pair
    // fits and the block is 600 bytes, although three lines would fit.
    const uint32_t pairs = limit / (2 * bytesPerLine);
    // Not even one pair fits, so the block is a single line, even if that exceeds `limit`; only
    // kLargeBlockLimit still caps it.
    if (pairs == 0)
        return std::min(bytesPerLine, kLargeBlockLimit);
    return pairs * 2 * bytesPerLine;
}

}  // namespace pipeline

namespace {

const char* const kIn = "            ";  // the device reader's log indent

// Inquiry bits the reader looks at.
constexpr uint8_t kEx1PerPageWindowOff = 0x02;  // AbilityEx1: window on the first page only
// With this bit set the gamma tables go out on the first page only.
constexpr uint8_t kEx1GammaEveryPageOff = 0x04;
constexpr uint8_t kEx1Gamma = 0x08;
constexpr uint8_t kEx1Calibration = 0x10;
constexpr uint8_t kEx5Strip = 0x02;
constexpr uint8_t kEx5LengthTuning = 0x04;
constexpr uint8_t kEx7ReserveJob = 0x04;
constexpr uint8_t kEx8UltrasonicArea = 0x04;
// This bit and the next are tested in the job's ExtScanParam, not in an inquiry byte.
constexpr uint16_t kExtUltrasonic = 0x10;
constexpr uint16_t kExtMultiFeedContinue = 0x0400;
constexpr uint16_t kImageQualifier = 0x0A0D;
constexpr uint16_t kJpegTables = 0x8B;
constexpr uint16_t kColourMatrix = 0x83;
constexpr uint8_t kSendOwnJpegTables = 0x80;
constexpr uint8_t kLinkScsi = 2;
constexpr uint8_t kChipTZ2200 = 4;

// One page (one sheet in one-pass duplex) as the reader reads it.
class PageRead {
public:
    // Captures the page's geometry and record indexes once, so Front() and Rear() still mean this
    // page after EndPage has moved dwIOPageIndex on. 24 bits by 2550 pixels gives 7650 bytes a
    // line; a bit count that is no multiple of 8 rounds down. Outside one-pass duplex rearIndex
    // equals frontIndex, so code that names both records works on the same one twice.
    explicit PageRead(CScanner& s)
        : s(s),
          fw(*s.pFWparam),
          bytesPerLine((uint32_t(fw.BitsPerPixel) * fw.PixelNum) >> 3),
          lines(scanfields::Lines32(fw)),
          onePassDuplex(fw.ScanMethod == 4 && !s.b3passDuplex),
          separateRear(onePassDuplex && s.InquiryCopy[inq::kAbilityEx5] != 0),
          continueAfterMultiFeed(s.pAPparam->ExtScanParam & kExtMultiFeedContinue),
          frontIndex(s.dwIOPageIndex),
          rearIndex(onePassDuplex ? (frontIndex + 1) % kPageRecordCount : frontIndex)
    {
    }

    int32_t Run();

private:
    IMAGEHEADER& Front() { return s.pImageHeader[frontIndex]; }
    IMAGEHEADER& Rear() { return s.pImageHeader[rearIndex]; }

    void NameDumps();
    bool Start();
    bool ReadBlocks();
    // One READ of `transfer` bytes of a side into the side's page buffer;
    // false ends the page.
    bool ReadSide(bool rear, uint32_t transfer);
    void Publish(bool rear, uint8_t* at, bool direct, uint32_t count);
    void Finish(bool read);
    void Fail(const char* text);
    // A multi-feed after which the caller asked to read on.
    bool ReadsOnAfter(uint32_t code) const { return IsMultiFeed(code) && continueAfterMultiFeed; }
    // A step that did not go through fails the page, unless it reported a
    // multi-feed that the caller reads on after. The page's records take its
    // code unless an earlier step failed the page: a page fails with its
    // first failure's code. Takes the data-in mutex.
    void CountFailure(uint32_t code);
    void EndPage(bool failed, bool hasPaper, bool needCancel);
    void SetBothErrors(uint32_t code);
    // A failed READ's code, in both records as they take it.
    void TakeReadFailure(uint32_t code);

    // The constant members below are initialised in this order, and later ones use earlier ones
    // (separateRear needs onePassDuplex, rearIndex needs frontIndex), so keep the order.
    CScanner& s;
    const SCANPARAMETER& fw;
    const uint32_t bytesPerLine;
    const uint32_t lines;
    const bool onePassDuplex;
    const bool separateRear;
    const bool continueAfterMultiFeed;
    const int32_t frontIndex;
    const int32_t rearIndex;

    // The largest transfer of one READ; the last READ of a page may ask for less.
    uint32_t blockSize = 0;
    std::unique_ptr<uint8_t[]> block;
    // Set when a READ met the end of the page. The pass in progress still reads the rear side,
    // then the block loop stops.
    bool lastBlock = false;
    // The front's READ met the end of the page. frontEndCount then holds its byte count, which a
    // failing rear READ of the same pass takes over.
    bool frontEnded = false;
    uint32_t frontEndCount = 0;
    // Text of the step that failed, or null. Once set, ReadSide returns false and Finish sends
    // neither RELEASE UNIT nor MEDIA CHECK. A failed READ leaves it null.
    const char* failure = nullptr;
    bool pageFailed = false;  // the job ends with the page
    char frontDump[64] = {};
    char rearDump[64] = {};
};

// Names the raw dump files at debug level 8; below that the names stay empty and Publish writes no
// dump. The rear file carries the next page number, and the job index is part of the name only
// when a page total is set.
void PageRead::NameDumps()
{
    if (!pDebug || !pDebug->IsLevelOn(8))
        return;
    const long page = s.dwIOPage;
    if (fw.byTotalPages == 0) {
        snprintf(frontDump, sizeof frontDump, "RawImage_%dx%ld_%ld.raw", fw.PixelNum, long(lines), page);
        snprintf(rearDump, sizeof rearDump, "RawImage_%ux%lu_%ld.raw", fw.PixelNum, (unsigned long)lines, page + 1);
    } else {
        snprintf(frontDump, sizeof frontDump, "RawImage%ld_%dx%ld_%ld.raw", long(CScanner::lJobIndex), fw.PixelNum,
                 long(lines), page);
        snprintf(rearDump, sizeof rearDump, "RawImage%ld_%ux%lu_%ld.raw", long(CScanner::lJobIndex), fw.PixelNum,
                 (unsigned long)lines, page + 1);
    }
    pDebug->InitSaveFile(8, frontDump);
    if (separateRear)
        pDebug->InitSaveFile(8, rearDump);
}

// The caller holds the data-in mutex.
void PageRead::SetBothErrors(uint32_t code)
{
    for (IMAGEHEADER* record : {&Front(), &Rear()})
        SetPageError(*record, code);
}

void PageRead::TakeReadFailure(uint32_t code)
{
    for (IMAGEHEADER* record : {&Front(), &Rear()})
        pipeline::TakeReadFailure(*record, code, continueAfterMultiFeed);
}

void PageRead::CountFailure(uint32_t code)
{
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        // Tested before pageFailed is raised below, so the first failure's code stays in the
        // records.
        if (!pageFailed)
            SetBothErrors(code);
    }
    // A multi-feed that is read on past leaves pageFailed as it was, although the records have
    // taken its code.
    pageFailed = pageFailed || !ReadsOnAfter(code);
}

// The failing step must have set gErrorCode before this is called; the code is copied once so that
// the log and the records agree.
void PageRead::Fail(const char* text)
{
    failure = text;
    const uint32_t code = gErrorCode;
    QmDbg(1, "%s CScanner::ReadFromScanner.%s error = %d", kIn, text, static_cast<int>(code));
    CountFailure(code);
}

// Set-up, RESERVE UNIT and SCAN.
bool PageRead::Start()
{
    // Zero only when a line has no bytes.
    blockSize = s.GetOneBlockSize(bytesPerLine);
    if (blockSize == 0) {
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        Fail("Allocate pBuffer fail");
        return false;
    }
    // The block buffer takes a READ whose room in the page buffer is not in
    // one piece. (A spooled job's reader hands on through a ring too: a
    // stage after it writes the spool.)
    const uint32_t bufferSize = ((blockSize + 0x80) / 64) * 64;
    // The rounding leaves 65 to 128 bytes beyond a block: 15300 becomes 15424. The nothrow form
    // turns a shortage into a failed page instead of an exception that would end the thread.
    block.reset(new (std::nothrow) uint8_t[bufferSize]);
    if (!block) {
        gErrorCode = QM_ERR_NO_MEMORY;
        Fail("Allocate pBuffer fail");
        return false;
    }
    QmDbg(4, "%s ReadFromScanner.pBuffer = 0x%08X, dwBufferSize = %d", kIn, QmPtr32(block.get()),
          static_cast<int>(bufferSize));
    QmDbg(4, "%s ReadFromScanner.pBufferPtr = 0x%08x", kIn, QmPtr32(block.get()));
    if (!s.DoDriverJob()) {
        Fail("DoDriverJob");
        return false;
    }
    const char* text = nullptr;
    // The unit is reserved before SCAN, and `text` keeps which of the two failed.
    if (!s.pIoObject->ReserveCmd(0))
        text = "ReserveCommand";
    else if (!s.pIoObject->ScanCmd(s.bExtScan4000))
        text = "Scan Command";
    if (!text)
        return true;
    {
        // The records take the code before the multi-feed test, so the caller learns of a
        // multi-feed even when the page is read on.
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        SetBothErrors(gErrorCode);
    }
    // The unit stays reserved here; Finish releases it after the blocks are read.
    if (gErrorCode == QM_ERR_MULTI_FEED && continueAfterMultiFeed)
        return true;
    QmDbg(4, "%s ReadFromScanner.ReleaseCmd(0) by error", kIn);
    // Released here because Fail sets `failure`, and Finish then skips its own RELEASE UNIT.
    s.pIoObject->ReleaseCmd(0);
    Fail(text);
    return false;
}

// Makes a block visible to the next stage. A direct block already lies in the page buffer and only
// needs the write pointer moved; any other is copied in from the block buffer. The byte counter
// rises after the bytes are in place, so whoever sees the new count under the mutex can read them.
void PageRead::Publish(bool rear, uint8_t* at, bool direct, uint32_t count)
{
    IMAGEHEADER& record = rear ? Rear() : Front();
    if (count > 0 && pDebug && pDebug->IsLevelOn(8))
        pDebug->DebugSaveFileBin(8, rear ? rearDump : frontDump, at, count);
    // Called without the data-in mutex held, since it may wait for room.
    if (!direct && count > 0 && !s.ReserveImageToCurrentBuffer(at, count, rear)) {
        // The bytes could not be kept (a spool file that cannot grow, or a
        // cancel while waiting for room): the page is not complete.
        if (!s.bCancel) {
            // Reached only without a cancel. A cancel is not recorded as a failure; the block loop
            // ends on bCancel by itself.
            gErrorCode = QM_ERR_SYSTEM;
            Fail("ReserveImageToCurrentBuffer");
        }
        return;
    }
    QmDbg(6, "%s ReadFromScanner.LockMutex ThreadMutex[THREADID_DATAIN]", kIn);
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        // The pointer and the counter below move under one lock, so no other holder of the mutex
        // sees one without the other.
        if (direct && count > 0)
            s.IncrementWritePointer(at, count, THREADID_DATAIN, rear);
        record.dwEffective[THREADID_DATAIN] += count;
        // Counts the bytes that came before a multi-feed. ReadSide sets bMultifeed before
        // publishing, so the block that reported it is left out: with blocks of 15300 and a
        // multi-feed on the front's third, this stays at 30600 while dwEffective reaches 45900.
        // The rear gets the front's figure, so both sides stop at the same place.
        if (!rear && !Front().bMultifeed) {
            Front().dwB4Multifeed[THREADID_DATAIN] += count;
            if (separateRear)
                Rear().dwB4Multifeed[THREADID_DATAIN] += count;
        }
        QmDbg(4, "%s ReadFromScanner.pImageHeader [%d].dwEffective[THREADID_DATAIN] = %d, dwB4Multifeed[0]=%d", kIn,
              rear ? rearIndex : frontIndex, static_cast<int>(record.dwEffective[THREADID_DATAIN]),
              static_cast<int>(record.dwB4Multifeed[THREADID_DATAIN]));
        // Sent even when count is 0, so that waiters look at the records again after a failed
        // READ.
        WakeAll(&s.ThreadDataCond[THREADID_DATAIN]);
    }
    QmDbg(6, "%s ReadFromScanner.UnLockMutex ThreadMutex[THREADID_DATAIN]", kIn);
}

// Reads one block and sorts the outcome: a full block, a shorter last block, a multi-feed whose
// block is kept, or a failure that yields no bytes. Whatever the outcome, the block goes through
// Publish.
bool PageRead::ReadSide(bool rear, uint32_t transfer)
{
    // Straight into the page buffer when its room is in one piece.
    uint8_t* at = block.get();
    bool direct = false;
    if (!SpoolsOutput(s, THREADID_DATAIN)) {
        // The mutex is released before the READ, so other threads can go on using the list during
        // the transfer. The write pointer does not move until Publish.
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        BUFFERSTRUCT& list = *s.ThreadParam[THREADID_DATAIN].pOutBuf;
        if (ContiguousRoom(list, rear) >= transfer) {
            at = WritePage(list, rear)->pCurWrite;
            direct = true;
        }
    }
    if (rear)
        QmDbg(4, "%s ReadFromScanner.rear dwTransfer = %d", kIn, static_cast<int>(transfer));
    bool ok = s.pIoObject->SetReadCmd(0, at, transfer, 0, kImageQualifier, 0, 0, bytesPerLine) != 0;
    uint32_t count = transfer;
    if (!ok) {
        // Copied at once, because later calls may set gErrorCode again.
        const uint32_t code = gErrorCode;
        QmDbg(3, rear ? "%s ReadFromScanner.rear Error = %d" : "%s ReadFromScanner.Error = %d", kIn,
              static_cast<int>(code));
        {
            MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
            TakeReadFailure(code);
            if (IsMultiFeed(code)) {
                Front().bMultifeed = 1;
                if (separateRear)
                    Rear().bMultifeed = 1;
            }
        }
        // Once the front has ended, an error on the rear's READ counts as the end of the page too,
        // whatever its code.
        if (IsEndOfPage(code) || (rear && frontEnded)) {
            if (!rear) {
                count = CIoObject::GetEffectiveByte();
                QmDbg(4, "%s ReadFromScanner.EOP = %d", kIn, static_cast<int>(count));
                // The reported count is held between one line and the block. For a transfer of
                // 15300 and lines of 7650, a report of 20000 gives 15300 and a report of 0 gives
                // 7650.
                if (count > transfer)
                    count = transfer;
                if (count == 0)
                    count = bytesPerLine;
                frontEnded = true;
                frontEndCount = count;
            } else if (!frontEnded) {
                QmDbg(3, "%s ReadFromScanner. *** FRONT DOESNT HAVE EOP !!! ***, rear EOP = %d", kIn,
                      static_cast<int>(CIoObject::GetEffectiveByte()));
                // The rear ended first. The front's record is marked as ended too, and the rear
                // keeps the full transfer as its count.
                MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
                SetPageError(Front(), QM_ERR_END_OF_PAGE);
            } else {
                // The rear takes the front's count, so both sides end after the same number of
                // bytes.
                count = frontEndCount;
            }
            // The end of a page is a normal outcome: `ok` lets the rear still be read in this
            // pass, and lastBlock ends the loop after it.
            ok = true;
            lastBlock = true;
        } else if (code == QM_ERR_MULTI_FEED) {
            // Without the option to continue, the false result skips the rear's READ and ends the
            // block loop, after this block has been published.
            ok = continueAfterMultiFeed;  // the block is kept either way
        } else {
            count = 0;
        }
    }
    Publish(rear, at, direct, count);
    // Publish may have failed after a good READ, and `failure` is how that shows here.
    return ok && !failure;
}

bool PageRead::ReadBlocks()
{
    // Worked out in 64 bits, since 600000 lines of 7650 bytes pass the 32-bit range. A page of
    // 3300 such lines is 25245000 bytes, or 12622500 as YCbCr.
    uint64_t remaining = uint64_t(lines) * bytesPerLine;
    // YCbCr 4:2:0 carries a pair of lines in the bytes of one.
    if (s.bYCC)
        remaining /= 2;
    bool ok = true;
    // `remaining` counts one side, since the rear is read with the same transfer. A page of no
    // lines issues no READ and counts as read.
    while (remaining > 0 && ok && !s.bCancel && !lastBlock) {
        const uint32_t transfer = static_cast<uint32_t>(std::min<uint64_t>(blockSize, remaining));
        QmDbg(4, "%s ReadFromScanner.dwTotalRead = %d", kIn, static_cast<int>(remaining));
        QmDbg(4, "%s ReadFromScanner.dwTransfer = %d", kIn, static_cast<int>(transfer));
        ok = ReadSide(false, transfer);
        if (ok && separateRear)
            ok = ReadSide(true, transfer);
        // Takes off what was asked for, not what arrived; a short block ends the loop through
        // lastBlock instead.
        remaining -= transfer;
    }
    return ok;
}

// RELEASE UNIT, MEDIA CHECK and the page's outcome; `read` tells whether
// the page's reading ended well.
void PageRead::Finish(bool read)
{
    // A failure with a text has counted itself; a failed READ has none.
    if (!read && !failure)
        pageFailed = true;
    uint32_t frontCode;
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        frontCode = Front().dwError;
    }
    // Whether RELEASE UNIT also cancels the feed. On this one chip only the caller's cancel
    // counts. Elsewhere it takes a feeder job, and then an end-of-image or stop-button code in the
    // front's record has the same effect as a cancel.
    const bool needCancel = CScanner::m_CurDevInfo.ASICtype == kChipTZ2200
                                ? s.bCancel != 0
                                : s.bADFScan && (s.bCancel || frontCode == QM_ERR_END_IMAGE ||
                                                 frontCode == QM_ERR_STOP_BUTTON);
    // Stays false without a feeder, so EndPage then ends the job after this page.
    bool hasPaper = false;
    if (!failure) {
        QmDbg(3, "%s ReadFromScanner.ReleaseUnit(%d)", kIn, needCancel ? 1 : 0);
        if (!s.pIoObject->ReleaseCmd(needCancel ? 1 : 0)) {
            QmDbg(3, "%s ReadFromScanner.Release error = %d", kIn, static_cast<int>(gErrorCode.load()));
            // If a READ has already failed the page, its code stays in the records and this one is
            // only logged.
            CountFailure(gErrorCode);
        }
        if (s.bADFScan) {
            QmDbg(3, "%s ReadFromScanner.MediaCheck", kIn);
            // Some devices need two bytes asked for, but only the first is looked at.
            const uint8_t length = s.HasQuirk(QUIRK_MEDIACHECK_READ_2BYTES) ? 2 : 1;
            uint8_t media[2] = {};
            // When the command is repeated, the last answer counts. Fail sets `failure` even for a
            // multi-feed that is read on past, which ends the loop without failing the page.
            for (int i = 0; i < (s.bExtScan4000 ? 3 : 1) && !failure; ++i)
                if (!s.pIoObject->MediaCheckCmd(media, 0, length))
                    Fail("Media Check");
            // The answer comes before a condition the command reports: after
            // a multi-feed read on past, it still tells whether a sheet follows.
            hasPaper = media[0] != 0;
            QmDbg(4, "%s ReadFromScanner.haspaper = %d", kIn, hasPaper ? 1 : 0);
        }
    }
    EndPage(pageFailed, hasPaper, needCancel);
}

// Advances the job to the next record and decides whether another page follows. All of it happens
// under the data-in mutex, so a waiter that sees this page's status drop to 0 also finds the new
// page number and reader state.
void PageRead::EndPage(bool failed, bool hasPaper, bool needCancel)
{
    MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
    QmDbg(3, "%s ReadFromScanner. pImageHeader[%d].dwError=%d", kIn, frontIndex, static_cast<int>(Front().dwError));
    if (onePassDuplex)
        QmDbg(3, "%s ReadFromScanner. pImageHeader[%d].dwError=%d", kIn, rearIndex, static_cast<int>(Rear().dwError));
    // A sheet read in one pass uses up two page numbers and two records.
    const int32_t step = onePassDuplex ? 2 : 1;
    s.dwIOPage += step;
    int32_t index = s.dwIOPageIndex + step;
    // A step past the last record starts again at 0, so the records are used as a ring.
    if (index > kPageRecordCount - 1)
        index = 0;
    s.dwIOPageIndex = index;
    QmDbg(3, "%s ReadFromScanner. dwIOPage=%d, dwIOPageIndex=%d", kIn, s.dwIOPage.load(), s.dwIOPageIndex.load());

    bool exit = failed || !hasPaper || needCancel || s.bCancel;
    QmDbg(3, "%s ret=%d, haspaper =%d, bNeedCancel=%d, bExitIO1 = %d", kIn, failed ? 0 : 1, hasPaper ? 1 : 0,
          needCancel ? 1 : 0, exit ? 1 : 0);
    if (!exit) {
        // A total of 0 sets no limit. Sides are counted, so a total of 4 in one-pass duplex ends
        // the job after the second sheet. A bExtScan4000 job otherwise ends after each page,
        // except that three-pass duplex goes on after an odd count, when the second side is still
        // due.
        if (fw.byTotalPages != 0 && s.dwIOPage >= fw.byTotalPages)
            exit = true;
        else if (s.bExtScan4000)
            exit = !(s.b3passDuplex && fw.ScanMethod == 4 && (s.dwIOPage % 2) == 1);
        QmDbg(3, "%s pFWparam->byTotalpages=%d, IOPage=%d", kIn, fw.byTotalPages, s.dwIOPage.load());
    }
    QmDbg(3, "%s ReadFromScanner.bExitIO = %d", kIn, exit ? 1 : 0);
    // Takes ThreadStateMutex while the data-in mutex is held, the same order as in FinishReader.
    SetReaderStateAfterPage(s, exit);
    Front().bStatus[THREADID_DATAIN] = 0;
    Rear().bStatus[THREADID_DATAIN] = 0;
    WakeAll(&s.ThreadDataCond[THREADID_DATAIN]);
    QmDbg(3, "%s ReadFromScanner out, ThreadState [THREADID_DATAIN] = %d, bInDriverJobState = %d", kIn,
          s.ThreadState[THREADID_DATAIN].load(), s.bInDriverJobState.load());
}

// Returns 1 even for a failed page: the outcome is in the page records and the reader's state,
// from which MultiThreadProc decides whether to go on.
int32_t PageRead::Run()
{
    QmDbg(3, "%s ReadFromScanner in, page = %d", kIn, s.dwIOPage.load());
    NameDumps();
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        // Marked as running before the first command, so a stage can tell a page still to come
        // from one that ended without bytes.
        Front().bStatus[THREADID_DATAIN] = 1;
        Rear().bStatus[THREADID_DATAIN] = 1;
        QmDbg(4, "%s ReadFromScanner.bMultiFeedContinueReadImage = %d", kIn, continueAfterMultiFeed ? 1 : 0);
    }
    // A failed Start skips the reading, but Finish still runs, because it clears the status and
    // wakes the waiters.
    const bool read = Start() && ReadBlocks();
    block.reset();
    Finish(read);
    return 1;
}

}  // namespace

namespace pipeline {

// `reader` and `lockLines` affect the log only. The caller holds the data-in mutex in EndPage, so
// this must not take it.
void SetReaderStateAfterPage(CScanner& s, bool exit, const char* reader, bool lockLines)
{
    if (lockLines)
        QmDbg(6, "%s %s.Lock ThreadStateMutex [THREADID_DATAIN]", kIn, reader);
    {
        MutexHold state(&s.ThreadStateMutex[THREADID_DATAIN]);
        if (exit) {
            s.bInDriverJobState = 0;
            s.ThreadState[THREADID_DATAIN] = THREADSTATE_EXIT;
            QmDbg(6, "%s %s.MySignalCond ThreadStateCondVar [THREADID_DATAIN] = THREADSTATE_EXIT", kIn, reader);
        } else if (s.ThreadState[THREADID_DATAIN] == THREADSTATE_AVAIL) {
            // Only AVAIL turns into WAIT. A state that another thread has set meanwhile, such as
            // EXIT, is left alone, so a request to end is not lost.
            s.ThreadState[THREADID_DATAIN] = THREADSTATE_WAIT;
            QmDbg(6, "%s %s.MySignalCond ThreadStateCondVar [THREADID_DATAIN] = THREADSTATE_WAIT", kIn, reader);
        }
        pthread_cond_broadcast(&s.ThreadStateCondVar[THREADID_DATAIN]);
    }
    if (lockLines)
        QmDbg(6, "%s %s.UnLock ThreadStateMutex [THREADID_DATAIN]", kIn, reader);
}

}  // namespace pipeline

// ---- The operations of the scanner object ----

uint32_t CScanner::GetOneBlockSize(uint32_t bytesPerLine)
{
    // The limits override one another in order: scan modes below 2 and SCSI links get the binary
    // limit, and the driver-buffer quirk comes last and wins over both.
    uint32_t limit = kBlockLimit;
    if (pFWparam->ScanMode < 2 || m_CurDevInfo.DevInfo.LinkType == kLinkScsi)
        limit = kBinaryBlockLimit;
    if (HasQuirk(QUIRK_15M_DRIVER_BUFFER))
        limit = kLargeBlockLimit;
    return BlockOfWholeLines(limit, bytesPerLine);
}

int32_t CScanner::ReadFromScanner()
{
    // A new PageRead for each page, because its constructor captures the page's indexes and its
    // flags must start clear.
    return PageRead(*this).Run();
}

namespace {

// The reader's one way out: whatever ended it, the job's records say so and
// nobody waits for it any longer.
void FinishReader(CScanner& s, uint32_t code)
{
    // A failing step sets the driver's code, which outlives the job.
    if (code != 0)
        gErrorCode = code;
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        const int32_t index = s.dwIOPageIndex;
        // The next record is included because it may be the rear of a one-pass sheet. A record
        // takes the code only if its page is still running and has no error of its own.
        for (int32_t i : {index, (index + 1) % kPageRecordCount}) {
            IMAGEHEADER& record = s.pImageHeader[i];
            if (code != 0 && record.bStatus[THREADID_DATAIN] && record.dwError == 0)
                SetPageError(record, code);
            record.bStatus[THREADID_DATAIN] = 0;
        }
        {
            MutexHold state(&s.ThreadStateMutex[THREADID_DATAIN]);
            s.ThreadState[THREADID_DATAIN] = THREADSTATE_EXIT;
            pthread_cond_broadcast(&s.ThreadStateCondVar[THREADID_DATAIN]);
        }
        WakeAll(&s.ThreadDataCond[THREADID_DATAIN]);
    }
    // A job that ends before DoDriverJob has run would otherwise leave a thread waiting on BGCond.
    MutexHold bg(&s.BGMutex);
    s.bBGReady = 1;
    pthread_cond_broadcast(&s.BGCond);
}

}  // namespace

namespace {

std::mutex gReaderStartMutex;

std::function<void()>& ReaderStart()
{
    static std::function<void()> starting;  // guarded by gReaderStartMutex
    return starting;
}

void TellReaderStart()
{
    // Copied under the lock and called outside it, so the function may itself call
    // SetReaderStartForTesting without blocking on the mutex.
    std::function<void()> starting;
    {
        std::lock_guard<std::mutex> lock(gReaderStartMutex);
        starting = ReaderStart();
    }
    if (starting)
        starting();
}

}  // namespace

void pipeline::SetReaderStartForTesting(std::function<void()> starting)
{
    std::lock_guard<std::mutex> lock(gReaderStartMutex);
    ReaderStart() = std::move(starting);
}

// The reader thread's procedure. It claims the device, runs pages until the state is EXIT, a
// cancel comes or a step fails, then hands the device back. Both ways out go through FinishReader,
// so waiters are woken in either case.
int32_t CScanner::MultiThreadProc()
{
    QmDbg(3, "%s CScanner::MultiThreadProc in", kIn);
    TellReaderStart();
    if (!pAccCtrl || !pAccCtrl->DoAccessCtrl("MultiThreadProc", CTRL_JOB, 0)) {
        // No device for the job: the first page fails with the refusal.
        const uint32_t code = pAccCtrl ? gErrorCode.load() : QM_ERR_NOT_FOUND;
        {
            MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
            SetPageError(pImageHeader[dwIOPageIndex], code);
        }
        // Set before FinishReader wakes the waiters, so they find the job cancelled rather than
        // wait for pages.
        bCancel = 1;
        FinishReader(*this, code);
        return 1;
    }
    bInDriverJobState = 1;
    QmDbg(4, "DoDriverJob.bInDriverJobState = %d", 1);
    const bool reserveJob = InquiryCopy[inq::kAbilityEx7] & kEx7ReserveJob;
    if (!bCancel && reserveJob)
        pIoObject->ReserveCmd(2);

    uint32_t endCode = 0;
    bool continuousStarted = false;
    // In a continuous job a single set-up, RESERVE UNIT and SCAN serve all pages; otherwise
    // PageRead repeats them for each page.
    if (bContinuousScan) {
        {
            MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
            // FinishReader writes a code only into records whose status is set, so the record is
            // marked before a step can fail.
            pImageHeader[0].bStatus[THREADID_DATAIN] = 1;
        }
        const bool reserved = DoDriverJob() && pIoObject->ReserveCmd(0);
        if (reserved && pIoObject->ScanCmd(bExtScan4000)) {
            continuousStarted = true;
        } else {
            // Saved before ReleaseCmd, which may set gErrorCode itself. A code other than 0 also
            // skips the page loop.
            endCode = gErrorCode;
            // A SCAN refused (no paper, say) leaves the unit free for the
            // next job, as a page's does.
            if (reserved)
                pIoObject->ReleaseCmd(0);
        }
    }
    while (endCode == 0) {
        {
            MutexHold state(&ThreadStateMutex[THREADID_DATAIN]);
            if (ThreadState[THREADID_DATAIN] == THREADSTATE_WAIT)
                QmDbg(4, "%s MultiThreadProc.WaitCond ThreadStateCondVar [THREADID_DATAIN]", kIn);
            // Between pages the reader sleeps here until another thread changes the state from
            // WAIT or a cancel is set.
            WaitUntil(
                &ThreadStateCondVar[THREADID_DATAIN], state,
                [&] { return ThreadState[THREADID_DATAIN] != THREADSTATE_WAIT || bCancel; }, 0);
        }
        if (FixedPolling()) {
            // The first design paused after every wake-up.
            const timespec pause{0, 20 * 1000000L};
            nanosleep(&pause, nullptr);
        }
        // A cancel ends the job before another sheet is scanned.
        if (ThreadState[THREADID_DATAIN] == THREADSTATE_EXIT || bCancel) {
            QmDbg(1, "%s MultiThreadProc.ThreadState [THREADID_DATAIN] = THREADSTATE_EXIT", kIn);
            break;
        }
        QmDbg(3, "%s MultiThreadProc.wThreadState [THREADID_DATAIN] = THREADSTATE_AVAIL", kIn);
        const int32_t read = bContinuousScan ? ReadContinuousFromScanner() : ReadFromScanner();
        // ReadFromScanner returns 1 whatever happened to the page, so a zero can come only from
        // the continuous reader.
        if (!read) {
            // A family without a continuous reader cannot run the job.
            endCode = bContinuousScan ? QM_ERR_NOT_SUPPORTED : QM_ERR_SYSTEM;
            break;
        }
    }
    // Pairs with the one RESERVE UNIT of a continuous job; page-by-page jobs have released the
    // unit in Finish or Start.
    if (continuousStarted && !pIoObject->ReleaseCmd(bCancel ? 1 : 0)) {
        MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
        SetPageError(pImageHeader[dwIOPageIndex], gErrorCode);
    }
    if (reserveJob)
        pIoObject->ReleaseCmd(2);
    {
        MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
        IMAGEHEADER& record = pImageHeader[dwIOPageIndex];
        // The buffer is freed and its pointer and count cleared together, so the next use of the
        // record starts with nothing carried over.
        delete[] record.pCarryBuffer;
        record.pCarryBuffer = nullptr;
        record.dwCarryCount = 0;
    }
    bInDriverJobState = 0;
    // The device is given back before FinishReader announces the end, so a waiter that wakes finds
    // it idle.
    pAccCtrl->DoAccessCtrl("MultiThreadProc", CTRL_IDLE, 1);
    FinishReader(*this, endCode);
    QmDbg(3, "%s CScanner::MultiThreadProc out, bInDriverJobState = FALSE", kIn);
    return 1;
}

// The device turns its colour into YCbCr with our matrix; the driver's
// own conversions work with the same coefficients in their fixed point.
bool CScanner::SendColourMatrix()
{
    // Nine coefficients of two bytes each, 18 bytes in all.
    uint8_t wire[2 * 9];
    for (int i = 0; i < 9; ++i) {
        const uint16_t word = Double2Word(YCCMatrix[i]);  // already in the device's byte order
        memcpy(wire + 2 * i, &word, sizeof word);
    }
    KeepFixedColourMatrix();
    return pIoObject->SetSendCmd(kColourMatrix, wire, sizeof wire, 0, kImageQualifier, 0, 0, 1) != 0;
}

// Sends the page's settings to the device in a fixed order. `failed` names the first step that did
// not go through, and the later steps test it, so nothing more is sent after it. Returns 1 only
// when no step failed, with the code left in gErrorCode for the caller.
int32_t CScanner::DoDriverJob()
{
    QmDbg(5, "CScanner::DoDriverJob");
    bInDriverJobState = 1;
    QmDbg(4, "DoDriverJob.bInDriverJobState = %d", 1);
    const bool firstPage = dwIOPage == 0;
    const uint8_t ex1 = InquiryCopy[inq::kAbilityEx1];
    const uint8_t ex5 = InquiryCopy[inq::kAbilityEx5];
    const char* failed = nullptr;

    if (bADFScan && (ex5 & kEx5Strip)) {
        QmDbg(3, "DoDriverJob.SwitchStrip");
        uint8_t zero = 0;
        if (!pIoObject->SetSendCmd(0x97, &zero, 1, 0, wStripColor, 0, 0, 1))
            failed = "SwitchStrip";
    }
    if (!failed && bADFScan && (ex5 & kEx5LengthTuning)) {
        for (SCANLENGTHTUNE& tune : ScanLengthTune) {
            QmDbg(3, "DoDriverJob.TuneScanLength, dataType=%d, DTQ=%d, Lines=%d, HLines=%d", tune.dataType, tune.DTQ,
                  CIoObject::SwapWORD(tune.Lines), CIoObject::SwapWORD(tune.HLines));
            // The line count and the high line count, as stored (big-endian).
            uint8_t* lines = reinterpret_cast<uint8_t*>(&tune) + offsetof(SCANLENGTHTUNE, Lines);
            // The four bytes are Lines followed by HLines, so those two fields must stay next to
            // each other in the struct.
            if (!pIoObject->SetSendCmd(tune.dataType, lines, 4, 0, tune.DTQ, 0, 0, 1)) {
                failed = "TuneScanLength";
                break;
            }
        }
    }
    // The first page gets its window in any case; later pages get it unless the device keeps the
    // first one.
    if (!failed && (firstPage || !(ex1 & kEx1PerPageWindowOff))) {
        QmDbg(3, "DoDriverJob.SetWin");
        if (firstPage)
            LogScanParameterFields(4, *pFWparam, ParameterCopy::Firmware);
        if (!pIoObject->SetWindowCmd(pFWparam, false))
            failed = "SetWin";
    }
    if (!failed && (ex1 & kEx1Calibration) && !CalibrateForPage())
        failed = "DoCalibration";
    if (!failed && bYCC && !SendColourMatrix())
        failed = "Send 3x3 matrix";

    // The family's filter and the JPEG tables do not end the set-up: a
    // failure of either is its result, and the device still gets the rest.
    uint32_t deviceCode = 0;
    // Keeps the first failure's code. QM_ERR_SYSTEM stands in when the step set none, so that a
    // failure cannot pass as success.
    auto keep = [&deviceCode](bool done) {
        if (!done && deviceCode == 0)
            deviceCode = gErrorCode ? gErrorCode.load() : QM_ERR_SYSTEM;
    };
    if (!failed)
        keep(SendPageFilter());
    if (!failed && firstPage && pFWparam->ScanMode >= 7 && pFWparam->ScanMode <= 11) {
        // Our quantisation tables to the device, or the device's to us.
        uint8_t* tables = reinterpret_cast<uint8_t*>(&JPEGTables);
        if (pFWparam->CompressionArg == kSendOwnJpegTables)
            keep(pIoObject->SetSendCmd(kJpegTables, tables, sizeof JPEGTables, 0, kImageQualifier, 0, 0, 1));
        else
            keep(pIoObject->SetReadCmd(kJpegTables, tables, sizeof JPEGTables, 0, kImageQualifier, 0, 0, 1));
    }
    if (!failed && (ex1 & kEx1Gamma) && (firstPage || !(ex1 & kEx1GammaEveryPageOff)) && pDefaultGamma &&
        GammaTableSize != 0) {
        QmDbg(3, "DoDriverJob.SetGamma");
        // Channels are 0 (all three) to 3; a gray filter above that (4 is a
        // valid window value) sends all three tables.
        const uint16_t channel = pFWparam->ColorFilter <= 3 ? pFWparam->ColorFilter : 0;
        std::vector<uint8_t> tables = DeviceGammaCopy();
        if (!pIoObject->SendGamma(tables.data(), GammaTableSize, channel))
            failed = "SendGamma";
    }
    if (!failed && (InquiryCopy[inq::kAbilityEx8] & kEx8UltrasonicArea) && (pFWparam->ExtScanParam & kExtUltrasonic) &&
        pConcernArea) {
        // Eight bytes go out per sensor: three sensors send from offsets 0, 8 and 16. pConcernArea
        // must therefore hold 8 bytes for each sensor the device reports.
        const uint8_t sensors = InquiryCopy[inq::kUltrasonicSensorCount];
        for (uint8_t i = 0; i < sensors && !failed; ++i)
            if (!pIoObject->SetSendCmd(0x8C, pConcernArea + 8 * i, 8, 0, 0, 0, 0, 1))
                failed = "Send Ultrasonic Area";
    }
    if (!failed && scanVar.bBackground && firstPage) {
        QmDbg(3, "DoDriverJob.ReadBG");
        if (!ReadBackgroundForPage())
            failed = "ReadBackground";
    }
    if (failed) {
        // The index is negative while the caller has no page yet; the error then goes to the first
        // record.
        const int32_t index = dwAPPageIndex < 0 ? 0 : dwAPPageIndex.load();
        MutexHold m0(&ThreadMutex[THREADID_DATAIN]);
        SetPageError(pImageHeader[index], gErrorCode);
        QmDbg(5, "DoDriverJob.%s pImageHeader[%d].dwError = %d", failed, index, static_cast<int>(gErrorCode.load()));
    }
    {
        // Set on failure as well, so that a thread waiting for the background is not left waiting.
        MutexHold bg(&BGMutex);
        bBGReady = 1;
        pthread_cond_broadcast(&BGCond);
    }
    // The page fails with the code of the command that did not go through.
    if (!failed && deviceCode != 0)
        gErrorCode = deviceCode;
    const int32_t result = failed || deviceCode != 0 ? 0 : 1;
    QmDbg(5, "CScanner::DoDriverJob, ret = %d", result);
    return result;
}
