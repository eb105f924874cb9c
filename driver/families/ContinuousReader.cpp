#include "ContinuousReader.h"

#include "DebugUtil_Linux.h"
#include "DeviceReader.h"
#include "DriverGlobals.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "PageBuffers.h"
#include "WindowDescriptor.h"
#include "ScannerObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

using pipeline::HandOn;
using pipeline::IsEndOfPage;
using pipeline::IsMultiFeed;
using pipeline::MutexHold;
using pipeline::SetPageError;
using pipeline::SetReaderStateAfterPage;
using pipeline::WakeAll;
using window::IsJpegMode;

namespace families {

const ContinuousStyle kQ3Continuous = {
    true,
    "ReadContFromScanner",
    "ReadContFromScanner",
    "ReadFromScanner",
    "CQ3::ReadContFromScanner",
    "CQ3::ReadContFromScanner",
    0,
    {"ReadContFromScanner", "ReadContFromScanner", "ReadContFromScanner", "ReadFromScanner", true,
     "CQ3::ReadContFromScanner.LockMutex ThreadMutex[THREADID_DATAIN]",
     "CQ3::ReadContFromScanner.UnLockMutex ThreadMutex[THREADID_DATAIN]", 6, "ReadContFromScanner"},
};

const ContinuousStyle kZ8Continuous = {
    false,
    "CZ8::ReadContFromScanner",
    "CZ8::ReadFromScanner",
    "CZ8::ReadFromScanner",
    "CZ8::ReadContFromScanner",
    "CZ8::ReadFromScanner",
    1,
    {"CZ8::ReadContFromScanner", "CZ8::ReadContFromScanner", "ReadFromScanner", "ReadContFromScanner", true,
     "ReadContFromScanner.LockMutex ThreadMutex[THREADID_DATAIN]",
     "CZ8::ReadContFromScanner.UnLockMutex ThreadMutex[THREADID_DATAIN]", 6, "ReadContFromScanner"},
};

namespace {

const char* const kIn = "            ";  // the device reader's log indent
constexpr uint16_t kImageQualifier = 0x0A0D;
constexpr uint16_t kExtMultiFeedContinue = 0x0400;

class ContinuousPage {
public:
    ContinuousPage(CScanner& s, const ContinuousStyle& style)
        : s(s),
          style(style),
          fw(*s.pFWparam),
          jpeg(IsJpegMode(fw.ScanMode)),
          onePassDuplex(fw.ScanMethod == 4 && !s.b3passDuplex),
          interlaced(onePassDuplex && s.InquiryCopy[inq::kAbilityEx5] != 0 && !jpeg),
          separateSides(onePassDuplex && !interlaced),
          bytesPerLine(uint32_t(fw.PixelNum) * fw.BitsPerPixel / 8),
          continueAfterMultiFeed(s.pAPparam->ExtScanParam & kExtMultiFeedContinue),
          step(onePassDuplex ? 2 : 1),
          frontIndex(s.dwIOPageIndex),
          rearIndex(onePassDuplex ? (frontIndex + 1) % kPageRecordCount : frontIndex)
    {
    }

    int32_t Run();

private:
    IMAGEHEADER& Front() { return s.pImageHeader[frontIndex]; }
    IMAGEHEADER& Rear() { return s.pImageHeader[rearIndex]; }

    uint32_t BlockSize() const;
    void NameDump();
    void StoreCarry();
    bool Store(const uint8_t* data, uint32_t count, bool rear);
    void Count(uint32_t count, bool rear);
    void StoreBlock(const uint8_t* block, uint32_t count, bool rear);
    void Carry(const uint8_t* block, uint32_t count, uint32_t transfer, bool rear);
    // Reads one side (`rear`: the rear of a sheet whose sides come one
    // after the other), or a whole sheet of interlaced sides, to its end.
    void ReadLoop(uint8_t* block, uint32_t blockSize, bool rear);
    void ReadSides(uint8_t* block, uint32_t blockSize);
    void TakeJpegInfo(bool rear);
    void StartRear();
    void MediaCheck();
    // The page fails with the driver's code: both sides, or the rear alone
    // while it is read after the front's end.
    void Fail(const char* text);
    void EndPage();

    CScanner& s;
    const ContinuousStyle style;
    const SCANPARAMETER& fw;
    const bool jpeg;
    const bool onePassDuplex;
    const bool interlaced;
    const bool separateSides;
    const uint32_t bytesPerLine;
    const bool continueAfterMultiFeed;
    const int32_t step;
    const int32_t frontIndex;
    const int32_t rearIndex;

    bool success = true;
    bool hasPaper = true;
    bool rearAlone = false;  // the rear of a sheet whose front has ended is read
    uint32_t sideBlock = 0;  // interlaced: one side's bytes in a block
    const char* failure = nullptr;
    char dump[64] = {};
};

uint32_t ContinuousPage::BlockSize() const
{
    if (jpeg)
        return s.GetOneBlockSize(bytesPerLine);
    if (interlaced) {
        const uint32_t side = InterlaceSideBlock(inq::Word(s.InquiryCopy, inq::kInterlaceLineNumber), bytesPerLine);
        return 2 * side;
    }
    const uint32_t block = s.GetOneBlockSize(bytesPerLine);
    return bytesPerLine == 0 ? 0 : block / bytesPerLine * bytesPerLine;
}

void ContinuousPage::NameDump()
{
    if (!pDebug || !pDebug->IsLevelOn(8))
        return;
    const unsigned height = interlaced ? 2u * fw.LineNum : fw.LineNum;
    snprintf(dump, sizeof dump, "RawImage%ld_%ux%u.raw", long(s.dwIOPage.load()), unsigned(fw.PixelNum), height);
    pDebug->InitSaveFile(8, dump);
    if (separateSides) {
        char rear[64];
        snprintf(rear, sizeof rear, "RawImage%ld_%ux%u.raw", long(s.dwIOPage.load() + 1), unsigned(fw.PixelNum),
                 height);
        pDebug->InitSaveFile(8, rear);
    }
}

// The record's counts grow by bytes that are in its stream.
void ContinuousPage::Count(uint32_t count, bool rear)
{
    IMAGEHEADER& record = rear ? Rear() : Front();
    record.dwEffective[THREADID_DATAIN] += count;
    if (!record.bMultifeed) {
        record.dwB4Multifeed[THREADID_DATAIN] += count;
        if (IsMultiFeed(record.dwError))
            record.bMultifeed = 1;
    }
}

bool ContinuousPage::Store(const uint8_t* data, uint32_t count, bool rear)
{
    if (count == 0)
        return true;
    // Counted piece by piece: a block may be larger than the page buffer
    // (there is no page length to fit it to), and the consumer must be able
    // to take some of it before the rest has room.
    if (HandOn(s, THREADID_DATAIN, data, count, rear, [this, rear](uint32_t k) { Count(k, rear); }))
        return true;
    // The bytes could not be kept (a spool file that cannot grow, or a
    // cancel while waiting for room): the page is not complete.
    if (!s.bCancel) {
        gErrorCode = QM_ERR_SYSTEM;
        Fail("ReserveImageToCurrentBuffer");
    }
    return false;
}

// Bytes the previous call read past its page's end open this page.
void ContinuousPage::StoreCarry()
{
    std::unique_ptr<uint8_t[]> carry;
    uint32_t count = 0;
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        carry.reset(Front().pCarryBuffer);
        count = Front().dwCarryCount;
        Front().pCarryBuffer = nullptr;
        Front().dwCarryCount = 0;
    }
    if (count != 0 && carry)
        Store(carry.get(), count, false);
}

void ContinuousPage::StoreBlock(const uint8_t* block, uint32_t count, bool rear)
{
    QmDbg(6, "%s %s.LockMutex ThreadMutex[THREADID_DATAIN]", kIn, style.blockMutex);
    if (!interlaced) {
        Store(block, count, rear);
    } else {
        // Each block holds the front's lines, then the rear's one side
        // block in. Both records hold the sheet's outcome, so each side
        // counts its half as the front counts it.
        const uint32_t half = count / 2;
        if (Store(block, half, false))
            Store(block + sideBlock, half, true);
    }
    QmDbg(6, "%s %s.UnLockMutex ThreadMutex[THREADID_DATAIN]", kIn, style.blockMutex);
}

// The rest of a block that ended a page goes to the record of the next
// call's page (the next sheet's front in duplex).
void ContinuousPage::Carry(const uint8_t* block, uint32_t count, uint32_t transfer, bool rear)
{
    MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
    if (!IsEndOfPage((rear ? Rear() : Front()).dwError))
        return;
    IMAGEHEADER& next = s.pImageHeader[(frontIndex + step) % kPageRecordCount];
    delete[] next.pCarryBuffer;
    next.pCarryBuffer = nullptr;
    next.dwCarryCount = 0;
    const uint32_t rest = transfer - count;
    if (rest == 0)
        return;
    next.pCarryBuffer = new (std::nothrow) uint8_t[rest];
    if (!next.pCarryBuffer)
        return;  // the next page starts without them
    memcpy(next.pCarryBuffer, block + count, rest);
    next.dwCarryCount = rest;
}

void ContinuousPage::ReadLoop(uint8_t* block, uint32_t blockSize, bool rear)
{
    // A rear read on its own leaves the front, which has ended, as it is.
    IMAGEHEADER* const records[] = {&Rear(), rear ? &Rear() : &Front()};
    // The bytes after a page's end belong to the next call's page only
    // after the sheet's last side.
    const bool carry = style.carryPastPageEnd && s.HasQuirk(QUIRK_CONT_SCAN_EOP_TO_NEXTPAGE) &&
                       (rear || !separateSides);
    uint32_t remaining = 0xFFFFFFFF;  // the device says where the page ends
    while (remaining != 0 && success && !s.bCancel) {
        const uint32_t transfer = std::min(blockSize, remaining);
        QmDbg(4, "%s %s.dwTransfer = %d", kIn, style.transfer, static_cast<int>(transfer));
        uint32_t count = transfer;
        if (!s.pIoObject->SetReadCmd(0, block, transfer, 0, kImageQualifier, 0, 0, bytesPerLine)) {
            const uint32_t code = gErrorCode;
            QmDbg(4, "%s CZ8::ReadContFromScanner.Error = %d", kIn, static_cast<int>(code));
            {
                MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
                for (IMAGEHEADER* record : records)
                    if (record->dwError == 0 || record->dwError == QM_ERR_END_OF_PAGE)
                        SetPageError(*record, code);
            }
            success = false;
            if (IsEndOfPage(code)) {
                uint32_t effective = CIoObject::GetEffectiveByte();
                QmDbg(4, "%s CZ8::ReadContFromScanner.EOP = %d", kIn, static_cast<int>(effective));
                if (effective > transfer)
                    effective = transfer;
                if (effective == 0)
                    effective = bytesPerLine;
                count = effective;
                success = true;
                remaining = transfer;
            }
            if (IsMultiFeed(code) && continueAfterMultiFeed)
                success = true;
            if (!IsEndOfPage(code) && code != QM_ERR_MULTI_FEED) {
                Fail("Read Image");
                return;
            }
        }
        StoreBlock(block, count, rear);
        if (failure)
            return;
        if (carry)
            Carry(block, count, transfer, rear);
        if (dump[0])
            pDebug->DebugSaveFileBin(8, dump, block, transfer);
        remaining -= transfer;
    }
}

void ContinuousPage::TakeJpegInfo(bool rear)
{
    if (!jpeg)
        return;
    IMAGEHEADER& record = rear ? Rear() : Front();
    MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
    CIoObject::GetJPEGinfo(&record.dwJPEGSize, &record.dwJPEGPixel, &record.dwJPEGLine);
}

// The rear of a sheet whose front came first: a multi-feed that the front's
// end reported came before the rear's first byte. (Both sides stay the
// reader's until the sheet's end, as those of an interlaced sheet do.)
void ContinuousPage::StartRear()
{
    MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
    if (IsMultiFeed(Rear().dwError))
        Rear().bMultifeed = 1;
}

void ContinuousPage::ReadSides(uint8_t* block, uint32_t blockSize)
{
    ReadLoop(block, blockSize, false);
    TakeJpegInfo(false);
    if (!separateSides || !success || failure || s.bCancel)
        return;
    StartRear();
    rearAlone = true;
    ReadLoop(block, blockSize, true);
    rearAlone = false;
    TakeJpegInfo(true);
}

void ContinuousPage::MediaCheck()
{
    QmDbg(3, "%s %s.MediaCheck", kIn, style.reader);
    uint8_t media[2] = {};
    const uint8_t length = s.HasQuirk(QUIRK_MEDIACHECK_READ_2BYTES) ? 2 : 1;
    // An earlier failure keeps its own code in the records.
    if (!s.pIoObject->MediaCheckCmd(media, 0, length) && !failure)
        Fail("MediaCheck");
    // The answer comes before a condition the command reports: after a
    // multi-feed read on past, it still tells whether a sheet follows.
    hasPaper = media[0] != 0;
}

void ContinuousPage::Fail(const char* text)
{
    failure = text;
    const uint32_t code = gErrorCode;
    if (style.failureLevel == 0)
        QmDbg(0, "%s %s.%s error = %d", kIn, style.reader, text, static_cast<int>(code));
    else
        QmDbg(1, "%s %s.%s error = %d", kIn, style.reader, text, static_cast<int>(code));
    MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
    if (!rearAlone)
        SetPageError(Front(), code);
    SetPageError(Rear(), code);
    success = false;
    if (code == QM_ERR_END_IMAGE || code == QM_ERR_STOP_BUTTON)
        s.bCancel = 1;
    if (IsMultiFeed(code) && continueAfterMultiFeed)
        success = true;
}

void ContinuousPage::EndPage()
{
    EndReaderPage(s, {frontIndex, rearIndex, onePassDuplex, success && hasPaper && !s.bCancel, style.end});
}

int32_t ContinuousPage::Run()
{
    QmDbg(3, "%s %s in, page = %d", kIn, style.reader, s.dwIOPage.load());
    QmDbg(4, "%s %s.Lock ThreadMutex [THREADID_DATAIN]", kIn, style.setUpLock);
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        Front().bStatus[THREADID_DATAIN] = 1;
        Rear().bStatus[THREADID_DATAIN] = 1;
    }
    QmDbg(4, "%s %s.bMultiFeedContinueReadImage = %d", kIn, style.reader, continueAfterMultiFeed ? 1 : 0);
    sideBlock = interlaced ? InterlaceSideBlock(inq::Word(s.InquiryCopy, inq::kInterlaceLineNumber), bytesPerLine) : 0;
    const uint32_t blockSize = BlockSize();
    QmDbg(4, "%s %s.dwOneBlock = %d", kIn, style.reader, static_cast<int>(blockSize));
    QmDbg(4, "%s %s.UnLock ThreadMutex [THREADID_DATAIN]", kIn, style.setUpUnlock);
    NameDump();
    if (style.carryPastPageEnd)
        StoreCarry();

    std::unique_ptr<uint8_t[]> block;
    if (blockSize == 0) {
        // No READ can carry a block of this page: nothing is read.
        gErrorCode = QM_ERR_ILLEGAL_PARAMETER;
        Fail("Read Image");
    } else {
        block.reset(new (std::nothrow) uint8_t[blockSize]);
        if (!block) {
            gErrorCode = QM_ERR_NO_MEMORY;
            s.bCancel = 1;
            Fail("Allocate pBuffer");
        }
    }
    if (block && !failure)
        ReadSides(block.get(), blockSize);
    else
        TakeJpegInfo(false);
    block.reset();
    // Also after a failure: the feeder's state decides whether the job goes on.
    MediaCheck();
    EndPage();
    return 1;
}

}  // namespace

void CountInterlacedHalves(CScanner& s, IMAGEHEADER& front, IMAGEHEADER& rear, uint32_t half)
{
    MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
    const bool counted = front.bMultifeed != 0;
    front.dwEffective[THREADID_DATAIN] += half;
    rear.dwEffective[THREADID_DATAIN] += half;
    if (!counted) {
        front.dwB4Multifeed[THREADID_DATAIN] += half;
        rear.dwB4Multifeed[THREADID_DATAIN] += half;
        if (IsMultiFeed(front.dwError))
            front.bMultifeed = rear.bMultifeed = 1;
    }
    WakeAll(&s.ThreadDataCond[THREADID_DATAIN]);
}

uint32_t InterlaceSideBlock(uint16_t interlaceLines, uint32_t bytesPerLine)
{
    const uint64_t side = uint64_t(interlaceLines == 0 ? 1 : interlaceLines) * bytesPerLine;
    return 2 * side > pipeline::kLargeBlockLimit ? 0 : static_cast<uint32_t>(side);
}

namespace {
// Under the data-in mutex: the counters, the exit decision and the state.
void EndPageHeld(CScanner& s, const PageEnd& end, IMAGEHEADER& front, IMAGEHEADER& rear);
}  // namespace

void EndReaderPage(CScanner& s, const PageEnd& end)
{
    const ReaderEndTexts& texts = end.texts;
    IMAGEHEADER& front = s.pImageHeader[end.frontIndex];
    IMAGEHEADER& rear = s.pImageHeader[end.rearIndex];
    if (texts.mutexLevel == 4)
        QmDbg(4, "%s %s", kIn, texts.lockLine);
    else
        QmDbg(6, "%s %s", kIn, texts.lockLine);
    {
        MutexHold m0(&s.ThreadMutex[THREADID_DATAIN]);
        EndPageHeld(s, end, front, rear);
    }
    if (texts.mutexLevel == 4)
        QmDbg(4, "%s %s", kIn, texts.unlockLine);
    else
        QmDbg(6, "%s %s", kIn, texts.unlockLine);
    QmDbg(3, "%s %s out, ThreadState [THREADID_DATAIN] = %d, bInDriverJobState = %d", kIn, texts.out,
          s.ThreadState[THREADID_DATAIN].load(), s.bInDriverJobState.load());
}

namespace {

void EndPageHeld(CScanner& s, const PageEnd& end, IMAGEHEADER& front, IMAGEHEADER& rear)
{
    const SCANPARAMETER& fw = *s.pFWparam;
    const ReaderEndTexts& texts = end.texts;
    QmDbg(4, "%s %s. pImageHeader[%d].dwError=%d", kIn, texts.pageError, end.frontIndex, static_cast<int>(front.dwError));
    if (end.onePassDuplex)
        QmDbg(4, "%s %s. pImageHeader[%d].dwError=%d", kIn, texts.pageError, end.rearIndex,
              static_cast<int>(rear.dwError));
    const int32_t step = end.onePassDuplex ? 2 : 1;
    s.dwIOPage += step;
    int32_t index = s.dwIOPageIndex + step;
    if (index > kPageRecordCount - 1)
        index = 0;
    s.dwIOPageIndex = index;
    QmDbg(4, "%s %s. dwIOPage=%d, dwIOPageIndex=%d", kIn, texts.pageCount, s.dwIOPage.load(), s.dwIOPageIndex.load());

    bool exit = !end.goOn;
    if (!exit) {
        if (fw.byTotalPages != 0 && s.dwIOPage >= fw.byTotalPages)
            exit = true;
        else if (s.bExtScan4000)
            exit = !s.b3passDuplex || (fw.ScanMethod == 4 && s.dwIOPage % 2 == 0);
    }
    QmDbg(3, "%s %s.bExitIO = %d", kIn, texts.exitDecision, exit ? 1 : 0);
    SetReaderStateAfterPage(s, exit, texts.state, texts.stateLockLines);
    // Both records are done: a record left busy would keep its reader
    // waiting for bytes that never come.
    front.bStatus[THREADID_DATAIN] = 0;
    rear.bStatus[THREADID_DATAIN] = 0;
    WakeAll(&s.ThreadDataCond[THREADID_DATAIN]);
}

}  // namespace

int32_t ReadContinuousPage(CScanner& s, const ContinuousStyle& style)
{
    return ContinuousPage(s, style).Run();
}

}  // namespace families
