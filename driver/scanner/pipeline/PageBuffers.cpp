/*
 * Keeps scan data in rings of page buffers, one for the front and, where needed, one for the rear,
 * and passes it from one stage to the next. A producer calls HandOn, which waits for room, copies
 * a piece and advances the write cursor; the consumer takes bytes by advancing the read cursor
 * with IncrementReadPointer. The unread count on each page links the two: free room is capacity
 * minus those counts. Cursors and counts are shared between threads, so HandOn changes them under
 * the producing stage's mutex. When the job spools to disk, the last stage before the spool writes
 * to a file instead.
 */
#include "PageBuffers.h"

#include "ConversionStages.h"
#include "DebugUtil_Linux.h"
#include "DriverGlobals.h"
#include "Platform.h"
#include "ScannerObject.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <new>
#include <sys/mman.h>

namespace pipeline {

namespace {
// Atomic because waiting threads read it without sharing a mutex with whoever sets it.
std::atomic<bool> fixedPolling{false};
}

void SetFixedPolling(bool on)
{
    fixedPolling = on;
}

bool FixedPolling()
{
    return fixedPolling;
}

// The caller holds the lock on entry and has it again on return. A return only means that time
// passed or a signal came, so the condition must be tested again each time.
void WaitSlice(pthread_cond_t* cond, MutexHold& hold, uint32_t pollMs)
{
    // A zero pollMs goes to the condition wait even under fixed polling, since sleeping for no
    // time would spin.
    if (fixedPolling && pollMs != 0) {
        hold.Unlock();
        // nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500 ms
        // becomes 1 s and 500000000 ns.
        const timespec pause{static_cast<time_t>(pollMs / 1000), static_cast<long>(pollMs % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
        hold.Lock();
        return;
    }
    // The conditions run on the monotonic clock (see CreateThreadAndEvent).
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // A longer poll is cut to one slice, so even a wait that nobody signals returns regularly.
    const uint32_t slice = pollMs == 0 ? kWaitSliceMs : std::min(pollMs, kWaitSliceMs);
    deadline.tv_nsec += static_cast<long>(slice) * 1000000L;
    // Carries whole seconds out of the nanoseconds, as the wait needs a valid time: 980 ms past
    // the second plus a 50 ms slice gives 1030000000 ns, which becomes one more second and
    // 30000000 ns.
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    pthread_cond_timedwait(cond, hold.Mutex(), &deadline);
}

namespace {

// 2 MiB, used as the alignment too, so that a huge page can back the memory from its first byte.
constexpr size_t kHugePage = size_t(2) << 20;

// Page memory of tens of megabytes: in huge pages where the system offers
// them, so that its first use costs a fault per 2 MiB instead of per 4 KiB.
uint8_t* AllocatePageMemory(uint64_t size)
{
    // Sizes and unread counts are kept in 32 bits on the page, so a larger page could not be
    // described.
    if (size > UINT32_MAX)
        return nullptr;
    void* memory = nullptr;
    if (posix_memalign(&memory, kHugePage, static_cast<size_t>(size)) != 0)
        return nullptr;
    // Only advice: if the system declines, the memory works with ordinary pages, so the result is
    // not checked.
    madvise(memory, static_cast<size_t>(size), MADV_HUGEPAGE);
    return static_cast<uint8_t*>(memory);
}

}  // namespace

// Builds a closed ring of count pages, all or nothing. With one page, pNext leads back to itself.
// A count of zero gives null, which CreateBufferList treats as failure; a pageSize of zero gives
// pages without memory.
PAGESTRUCT* CreatePageList(uint64_t pageSize, int32_t count)
{
    PAGESTRUCT* first = nullptr;
    PAGESTRUCT* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        PAGESTRUCT* page = new (std::nothrow) PAGESTRUCT();
        uint8_t* memory = nullptr;
        if (page && pageSize > 0) {
            memory = AllocatePageMemory(pageSize);
            if (!memory) {
                delete page;
                page = nullptr;
            }
        }
        if (!page) {
            // The failed page was never linked in. Closing the ring over the earlier ones gives
            // FreePageList the shape it walks.
            if (last)
                last->pNext = first;
            FreePageList(first);
            return nullptr;
        }
        page->dwPageSize = static_cast<uint32_t>(pageSize);
        page->pOffset = page->pCurRead = page->pCurWrite = memory;
        page->pEnd = memory ? memory + pageSize : nullptr;
        if (last)
            last->pNext = page;
        else
            first = page;
        last = page;
    }
    if (last)
        last->pNext = first;
    return first;
}

void FreePageList(PAGESTRUCT* first)
{
    PAGESTRUCT* page = first;
    while (page) {
        // Read before the page is deleted; coming back to the first page ends the walk.
        PAGESTRUCT* next = page->pNext;
        if (page->dwPageSize != 0)
            free(page->pOffset);
        delete page;
        page = next == first ? nullptr : next;
    }
}

BUFFERSTRUCT* CreateBufferList(uint64_t pageSize, int32_t count, bool rear)
{
    BUFFERSTRUCT* list = new (std::nothrow) BUFFERSTRUCT();
    if (!list)
        return nullptr;
    list->dwPageCount = count;
    list->pPageList = list->pCurReadPage = list->pCurWritePage = CreatePageList(pageSize, count);
    if (rear)
        list->pRearPageList = list->pRearCurReadPage = list->pRearCurWritePage = CreatePageList(pageSize, count);
    // FreeBufferList copes with a half-made list, because a null ring is skipped.
    if (!list->pPageList || (rear && !list->pRearPageList)) {
        FreeBufferList(list);
        return nullptr;
    }
    return list;
}

void FreeBufferList(BUFFERSTRUCT* list)
{
    if (!list)
        return;
    FreePageList(list->pPageList);
    FreePageList(list->pRearPageList);
    delete list;
}

PAGESTRUCT* FirstPage(const BUFFERSTRUCT& list, bool rear)
{
    return rear ? list.pRearPageList : list.pPageList;
}

// Returns a reference to the list's own cursor, so that assigning to the result moves it to
// another page.
PAGESTRUCT*& WritePage(BUFFERSTRUCT& list, bool rear)
{
    return rear ? list.pRearCurWritePage : list.pCurWritePage;
}

PAGESTRUCT*& ReadPage(BUFFERSTRUCT& list, bool rear)
{
    return rear ? list.pRearCurReadPage : list.pCurReadPage;
}

// Empties one side by rewinding positions and counts; the old bytes stay in memory. It takes no
// lock, and pointers obtained from the cursors earlier no longer match them.
void ResetSide(BUFFERSTRUCT* list, bool rear)
{
    if (!list || !FirstPage(*list, rear))
        return;
    PAGESTRUCT* first = FirstPage(*list, rear);
    PAGESTRUCT* page = first;
    do {
        page->pCurRead = page->pCurWrite = page->pOffset;
        page->dwByteLeft = 0;
        page = page->pNext;
    } while (page && page != first);
    WritePage(*list, rear) = first;
    ReadPage(*list, rear) = first;
}

namespace {

// Visits each page of the ring once and does nothing for a side that has no ring, so callers need
// not check for a rear.
template <typename Each>
void ForEachPage(const BUFFERSTRUCT& list, bool rear, Each each)
{
    const PAGESTRUCT* first = FirstPage(list, rear);
    const PAGESTRUCT* page = first;
    while (page) {
        each(*page);
        page = page->pNext == first ? nullptr : page->pNext;
    }
}

}  // namespace

uint64_t Capacity(const BUFFERSTRUCT& list, bool rear)
{
    uint64_t total = 0;
    ForEachPage(list, rear, [&](const PAGESTRUCT& page) { total += static_cast<uint64_t>(page.pEnd - page.pOffset); });
    return total;
}

uint64_t Unread(const BUFFERSTRUCT& list, bool rear)
{
    uint64_t total = 0;
    ForEachPage(list, rear, [&](const PAGESTRUCT& page) { total += page.dwByteLeft; });
    return total;
}

uint64_t FreeRoom(const BUFFERSTRUCT& list, bool rear)
{
    const uint64_t capacity = Capacity(list, rear);
    const uint64_t unread = Unread(list, rear);
    // Guards the unsigned subtraction, which would otherwise wrap to a huge amount of room.
    return capacity > unread ? capacity - unread : 0;
}

// The most that can be written in one copy. With two pages of 1000 bytes, 300 unread and the write
// position at 900, 1700 bytes are free but only 100 are in one piece. Zero means the ring is full
// or the side has none.
uint32_t ContiguousRoom(const BUFFERSTRUCT& list, bool rear)
{
    const PAGESTRUCT* page = rear ? list.pRearCurWritePage : list.pCurWritePage;
    if (!page)
        return 0;
    // The free bytes follow the write position in ring order; those up to the
    // end of its page are in one piece.
    const uint64_t toEnd = static_cast<uint64_t>(page->pEnd - page->pCurWrite);
    return static_cast<uint32_t>(std::min<uint64_t>({FreeRoom(list, rear), toEnd, UINT32_MAX}));
}

// Finds a byte by its offset in the page image, regardless of the read cursor. With two pages of
// 1000 bytes, offset 1500 lands at 500 in the second, and offset 2300 wraps to 300 in the first.
// The run may be shorter than want, so callers continue from where it ends; whether those bytes
// were written yet is not checked here.
const uint8_t* PageBytesAt(const BUFFERSTRUCT& list, bool rear, uint64_t offset, uint32_t want, uint32_t* run)
{
    *run = 0;
    const uint64_t capacity = Capacity(list, rear);
    if (capacity == 0)
        return nullptr;
    // A page that outgrew its memory continues at the start, as its writer did.
    uint64_t at = offset % capacity;
    const PAGESTRUCT* first = FirstPage(list, rear);
    const PAGESTRUCT* page = first;
    while (page) {
        const uint64_t size = static_cast<uint64_t>(page->pEnd - page->pOffset);
        if (at < size) {
            *run = static_cast<uint32_t>(std::min<uint64_t>(want, size - at));
            return page->pOffset + at;
        }
        at -= size;
        page = page->pNext == first ? nullptr : page->pNext;
    }
    return nullptr;
}

bool SpoolsOutput(const CScanner& s, uint16_t id)
{
    return s.bUseDisk && s.ThreadParam[THREADID_APREAD].wSrcID == id;
}

uint16_t ShownStage(const CScanner& s, uint16_t stage)
{
    return stage == THREADID_SPOOL ? s.ThreadParam[THREADID_SPOOL].wSrcID : stage;
}

namespace {

// Holds the test hook, empty unless a test sets it. No lock guards it, so it has to be set before
// stages run.
std::function<void(RoomWaitStep, uint16_t)>& RoomWaitLook()
{
    static std::function<void(RoomWaitStep, uint16_t)> look;
    return look;
}

}  // namespace

void SetRoomWaitLookForTesting(std::function<void(RoomWaitStep step, uint16_t stage)> look)
{
    RoomWaitLook() = std::move(look);
}

// Tells whether a stage waits for room that the caller's present read will not free. A stage
// waiting for front room is held up by a caller reading the rear, but not by one reading the
// front, since that read makes the room. RoomWaitSide is written under the stage's mutex, so look
// at it under the same one.
bool CallerHoldsUpStage(const CScanner& s, uint16_t stage, bool rear, bool wholePage)
{
    const int32_t side = s.RoomWaitSide[stage];
    if (side == kNoRoomWait)
        return false;
    if (RoomWaitLook())
        RoomWaitLook()(RoomWaitStep::CallerLooks, stage);
    // A page read from its last line takes none of its bytes before it is
    // whole: no room comes while the caller waits for it.
    if (wholePage)
        return true;
    // Room the caller made since the stage began to wait: it goes on when
    // it wakes.
    const BUFFERSTRUCT* list = s.ThreadParam[stage].pOutBuf;
    if (list && ContiguousRoom(*list, side == kRearRoom) > 0)
        return false;
    return (side == kRearRoom) != rear;
}

// Gives the page a memory error and frees the stuck stage through the cancel flag: its wait in
// HandOn also ends on bCancel, and with still no room it returns false.
void FailHeldUpPage(CScanner& s, IMAGEHEADER& record)
{
    QmDbg(1, "the page outgrew its buffer before the caller could take it, dwError = %d", QM_ERR_NO_MEMORY);
    SetPageError(record, QM_ERR_NO_MEMORY);
    // The stages see it within a slice of their waits.
    s.bCancel = 1;
}

// Stores size bytes as the output of stage id, blocking while the ring is full. False means a
// failed spool write, no output list, or a cancel with no room left; pieces stored before that
// stay stored and counted. The optional counted callback runs under the stage's mutex, so it must
// not take that mutex itself.
bool HandOn(CScanner& s, uint16_t id, const uint8_t* data, uint32_t size, bool rear,
            const std::function<void(uint32_t)>& counted)
{
    uint8_t* bytes = const_cast<uint8_t*>(data);
    if (SpoolsOutput(s, id)) {
        bool written;
        {
            MutexHold hold(rear ? &s.SpoolMutexRear : &s.SpoolMutexFront);
            written = CPlatform::GetPlatform()->WriteToFile(rear ? s.SpoolFileRear : s.SpoolFileFront, size, bytes);
        }
        // Counting follows the write, so the count never runs ahead of the file. The spool mutex
        // is already released, so the two locks are not held together here.
        if (written && counted) {
            MutexHold own(&s.ThreadMutex[id]);
            counted(size);
            WakeAll(&s.ThreadDataCond[id]);
        }
        return written;
    }
    BUFFERSTRUCT* list = s.ThreadParam[id].pOutBuf;
    if (!list)
        return false;
    uint32_t stored = 0;
    int piece = 0;  // the pieces of data that does not fit the page at once
    while (stored < size) {
        MutexHold hold(&s.ThreadMutex[id]);
        // Never over bytes the consumer has not taken: wait for room.
        if (ContiguousRoom(*list, rear) == 0) {
            // Set under the mutex before waiting, so that CallerHoldsUpStage can recognise a stage
            // stuck on this side.
            s.RoomWaitSide[id] = rear ? kRearRoom : kFrontRoom;
            WaitUntil(
                &s.ThreadDataCond[id], hold, [&] { return ContiguousRoom(*list, rear) > 0 || s.bCancel; }, 50);
            // Lets a test act in the gap where room may have come but the stage is still marked as
            // waiting.
            if (RoomWaitLook()) {
                hold.Unlock();
                RoomWaitLook()(RoomWaitStep::StageWakes, id);
                hold.Lock();
            }
            s.RoomWaitSide[id] = kNoRoomWait;
        }
        // Measured again because the wait may have ended by cancel. A cancel alone does not stop
        // the copy: while there is room, the data is still stored.
        const uint32_t room = ContiguousRoom(*list, rear);
        if (room == 0)
            return false;
        // Keeps a piece within one page, as IncrementWritePointer requires: 300 bytes with 100
        // left on the page go as 100, then 200 on the next if it is free.
        const uint32_t k = std::min(size - stored, room);
        uint8_t* at = WritePage(*list, rear)->pCurWrite;
        // Only this writer touches free room: copy without the lock.
        hold.Unlock();
        memcpy(at, bytes + stored, k);
        MutexHold again(&s.ThreadMutex[id]);
        // Advancing only after the copy means the consumer never sees bytes counted that are not
        // yet there.
        s.IncrementWritePointer(at, k, id, rear);
        if (counted)
            counted(k);
        WakeAll(&s.ThreadDataCond[id]);
        // Fetched after the advance, so when the piece filled its page, the log shows the page
        // that comes next.
        const PAGESTRUCT* page = WritePage(*list, rear);
        const char* indent = Stage(id).indent;
        stored += k;
        if (piece == 0 && stored == size)
            QmDbg(3, "%s ps->pCurWrite=0x%08x, ps->dwByteLeft=%lu", indent, QmPtr32(page->pCurWrite),
                  static_cast<unsigned long>(page->dwByteLeft));
        else if (piece == 0)
            QmDbg(4, "%s ps1->pCurWrite=0x%08x, ps1->dwByteLeft=%lu", indent, QmPtr32(page->pCurWrite),
                  static_cast<unsigned long>(page->dwByteLeft));
        else
            QmDbg(4, "%s ps2->pCurWrite=0x%08x, ps2->dwByteLeft=%lu", indent, QmPtr32(page->pCurWrite),
                  static_cast<unsigned long>(page->dwByteLeft));
        ++piece;
    }
    return true;
}

}  // namespace pipeline

using namespace pipeline;

// ---- The buffer operations of the scanner object ----

int32_t CScanner::AllocateMemory(uint64_t pageSize, uint16_t id)
{
    QmDbg(3, "CScanner::AllocateMemory [%d], blUseBatchScan=%d", id, 0);
    QmDbg(1, "...scanVar.dwMaxPage=%d, OnePageSize=%d", scanVar.dwMaxPage, static_cast<int>(pageSize));
    // Only these jobs get a rear ring; otherwise the rear pointers stay without pages and the
    // second round of the logging loop prints nothing.
    const bool rear = pFWparam->ScanMethod == 4 && !b3passDuplex;
    BUFFERSTRUCT* list = CreateBufferList(pageSize, scanVar.dwMaxPage, rear);
    if (!list) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return 0;
    }
    pBufferList[id] = list;
    for (bool side : {false, true}) {
        int index = 0;
        ForEachPage(*list, side, [&](const PAGESTRUCT& page) {
            const char* name = side ? "pRearPageList" : "pPageList";
            QmDbg(4, "...bs->%s[%d]        =0x%p", name, index, static_cast<const void*>(&page));
            QmDbg(4, "...bs->%s[%d].pOffset=0x%p", name, index, static_cast<const void*>(page.pOffset));
            QmDbg(4, "...bs->%s[%d].pEnd   =0x%p", name, index, static_cast<const void*>(page.pEnd));
            QmDbg(4, "...bs->%s[%d].pNext  =0x%p", name, index, static_cast<const void*>(page.pNext));
            index++;
        });
    }
    QmDbg(3, "CScanner::AllocateMemory out");
    return 1;
}

// Counts n new bytes on the current page and returns the next write position. The n bytes must not
// pass the page's end. Reaching it exactly moves on: at 900 of 1000, n = 100 returns the start of
// the next page. The cursor thus never rests on pEnd.
uint8_t* CScanner::IncrementWritePointer(uint8_t* p, uint32_t n, uint16_t id, int32_t rear)
{
    BUFFERSTRUCT* list = ThreadParam[id].pOutBuf;
    PAGESTRUCT*& page = WritePage(*list, rear != 0);
    page->dwByteLeft += n;
    p += n;
    page->pCurWrite = p;
    if (p >= page->pEnd) {
        page = page->pNext;
        page->pCurWrite = page->pOffset;
        return page->pOffset;
    }
    return p;
}

// Releases size bytes to the writer; p must be the current read position. Unlike the write side it
// may cross pages: at 900 of 1000, a size of 300 takes 100 here and 200 from the next page, and
// returns position 200 there.
uint8_t* CScanner::IncrementReadPointer(uint8_t* p, uint32_t size, uint16_t id, int32_t rear)
{
    BUFFERSTRUCT* list = ThreadParam[id].pInBuf;
    PAGESTRUCT*& page = ReadPage(*list, rear != 0);
    while (size > 0) {
        const uint32_t k = std::min<uint32_t>(size, static_cast<uint32_t>(page->pEnd - page->pCurRead));
        p += k;
        // Clamped so that skipping more than was written leaves zero instead of wrapping the
        // unsigned count.
        page->dwByteLeft -= std::min(k, page->dwByteLeft);
        page->pCurRead = p;
        if (p >= page->pEnd) {
            page = page->pNext;
            page->pCurRead = page->pOffset;
            p = page->pOffset;
        }
        size -= k;
    }
    return p;
}

// Enters data into the pipeline as the output of the THREADID_DATAIN stage, with HandOn's waiting
// and failure rules and no counting callback.
bool CScanner::ReserveImageToCurrentBuffer(uint8_t* data, uint32_t size, bool rear)
{
    return HandOn(*this, THREADID_DATAIN, data, size, rear);
}
