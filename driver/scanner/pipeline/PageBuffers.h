// The page buffers and queues the stages of a scan job share.
//
// A stage writes into its output list (`BUFFERSTRUCT`: a circular list of
// pages, and a second one for the rear side of one-pass duplex) and counts
// what it produced per page in the ring of page records (`IMAGEHEADER`); its
// consumer takes bytes in order and counts what it took. Every page of a job
// starts at the start of its list (the lists are reset between pages), so a
// byte of a page can also be found by its offset.
//
// Guarded by ThreadMutex[t] of the producing stage t: the write positions of
// t's lists, every page's `dwByteLeft`, and the fields of t in every page
// record (`dwEffective`, `dwTotalOut`, `dwB4Multifeed`, `bStatus`). The
// device reader's page outcome (`dwError`, the multi-feed and JPEG fields)
// is written under ThreadMutex[THREADID_DATAIN]. Read positions belong to
// the consumer alone.
//
// Waits: a consumer waits on ThreadDataCond[t] for bytes or the page's end, a
// producer on the same condition for room. Every wait re-checks its
// condition at least every kWaitSliceMs, so that a flag set without a signal
// (a cancel from another thread) is seen. A caller's wait that the output
// stage's wait for room holds up, and that would hold it up in turn, ends
// the job (CallerHoldsUpStage).
#pragma once

#include "ScanPipeline.h"
#include "qmusbdrv.h"

#include <cstdint>
#include <functional>
#include <pthread.h>

class CScanner;

namespace pipeline {

// ---- Page outcomes (a record's `dwError`) ----

inline bool IsEndOfPage(uint32_t code)
{
    return code == QM_ERR_END_OF_PAGE || code == QM_ERR_END_OF_PAGE_MULTI_FEED;
}

inline bool IsMultiFeed(uint32_t code)
{
    return code == QM_ERR_MULTI_FEED || code == QM_ERR_END_OF_PAGE_MULTI_FEED;
}

// A code that is neither a page end nor a multi-feed: the page failed.
inline bool IsPageFailure(uint32_t code)
{
    return code != 0 && code != QM_ERR_END_OF_PAGE && !IsMultiFeed(code);
}

// The code of a page the caller cancelled, or closed before its end
// reached it: scanning stopped.
constexpr uint32_t kCancelledPage = QM_ERR_STOP_BUTTON;

constexpr uint32_t kWaitSliceMs = 20;

// Holds a mutex for the scope (or until Unlock).
class MutexHold {
public:
    explicit MutexHold(pthread_mutex_t* mutex) : m_mutex(mutex) { pthread_mutex_lock(m_mutex); }
    ~MutexHold() { Unlock(); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

    pthread_mutex_t* Mutex() const { return m_mutex; }
    void Unlock()
    {
        if (m_held)
            pthread_mutex_unlock(m_mutex);
        m_held = false;
    }
    void Lock()
    {
        if (!m_held)
            pthread_mutex_lock(m_mutex);
        m_held = true;
    }

private:
    pthread_mutex_t* m_mutex;
    bool m_held = true;
};

// The job's waits wake on their conditions. The design first written for
// them polled at fixed intervals instead (`pollMs` at each wait); a
// benchmark switches that back on to compare the two.
void SetFixedPolling(bool on);
bool FixedPolling();

// One bounded wait on `cond` with the held mutex; with fixed polling a sleep
// of `pollMs` without the mutex (0: a wait that wakes on its condition in
// either design).
void WaitSlice(pthread_cond_t* cond, MutexHold& hold, uint32_t pollMs = kWaitSliceMs);

// Waits until `ready()` holds, testing it under the held mutex.
template <typename Ready>
void WaitUntil(pthread_cond_t* cond, MutexHold& hold, Ready ready, uint32_t pollMs = kWaitSliceMs)
{
    while (!ready())
        WaitSlice(cond, hold, pollMs);
}

// The caller's thread reads a page's code (GetScannerStatusEx) while a
// worker writes it: one word, written and read atomically.
inline void SetPageError(IMAGEHEADER& record, uint32_t code)
{
    __atomic_store_n(&record.dwError, code, __ATOMIC_RELAXED);
}

// A failed READ's `code` goes into `record` while the record holds no
// outcome but a page end. A multi-feed the caller reads on after is no
// failure of the page either: a READ that fails the page later takes its
// place.
inline void TakeReadFailure(IMAGEHEADER& record, uint32_t code, bool readsOnAfterMultiFeed)
{
    const uint32_t held = record.dwError;
    if (held == 0 || held == QM_ERR_END_OF_PAGE || (readsOnAfterMultiFeed && IsMultiFeed(held) && IsPageFailure(code)))
        SetPageError(record, code);
}

// A command of a page that still counts as read (`pageRead`) failed with
// `code`: the page's records take it, and the page counts as read no
// longer, unless the code is a multi-feed the caller reads on after. A page
// that failed already keeps its records: it fails with its first failure's
// code. Returns whether the page still counts as read.
inline bool CountPageFailure(IMAGEHEADER& front, IMAGEHEADER& rear, bool pageRead, uint32_t code,
                             bool readsOnAfterMultiFeed)
{
    if (pageRead) {
        SetPageError(front, code);
        SetPageError(rear, code);
    }
    return pageRead && IsMultiFeed(code) && readsOnAfterMultiFeed;
}

// Wakes every waiter of `cond`; call with its mutex held.
inline void WakeAll(pthread_cond_t* cond)
{
    pthread_cond_broadcast(cond);
}

// ---- Lists ----

// A circular list of `count` pages of `pageSize` bytes (0: pages without
// memory of their own). Null when memory is short.
PAGESTRUCT* CreatePageList(uint64_t pageSize, int32_t count);
void FreePageList(PAGESTRUCT* first);
// A stage's output: a front list and, with `rear`, a rear list alike.
BUFFERSTRUCT* CreateBufferList(uint64_t pageSize, int32_t count, bool rear);
void FreeBufferList(BUFFERSTRUCT* list);

// Both positions of a side back to the list's first page, nothing unread.
void ResetSide(BUFFERSTRUCT* list, bool rear);

PAGESTRUCT* FirstPage(const BUFFERSTRUCT& list, bool rear);
PAGESTRUCT*& WritePage(BUFFERSTRUCT& list, bool rear);
PAGESTRUCT*& ReadPage(BUFFERSTRUCT& list, bool rear);

// Bytes of memory of one side's pages.
uint64_t Capacity(const BUFFERSTRUCT& list, bool rear);
// Bytes written and not yet read on one side.
uint64_t Unread(const BUFFERSTRUCT& list, bool rear);
// Bytes a producer may write at its write position without touching unread
// bytes, and of those the ones in one piece.
uint64_t FreeRoom(const BUFFERSTRUCT& list, bool rear);
uint32_t ContiguousRoom(const BUFFERSTRUCT& list, bool rear);

// Where byte `offset` of the side's current page lies, and how many bytes
// from there are in one piece (at most `want`). Null beyond the memory.
const uint8_t* PageBytesAt(const BUFFERSTRUCT& list, bool rear, uint64_t offset, uint32_t want, uint32_t* run);

// ---- Handing bytes on ----

// Whether stage `id` writes its output to the spool files: in a job that
// spools, the stage whose output the caller reads does.
bool SpoolsOutput(const CScanner& scanner, uint16_t id);

// The stage whose bytes the caller's read takes, as the log names it: the
// spool's own writer hands on the reader's bytes as they are, so a spooled
// page of a job that converts nothing is the reader's, as when the reader
// wrote the spool itself.
uint16_t ShownStage(const CScanner& scanner, uint16_t stage);

// What a stage waits for room on while it hands bytes on (RoomWaitSide).
enum RoomWait : int32_t { kNoRoomWait = 0, kFrontRoom = 1, kRearRoom = 2 };

// Whether the caller's wait for bytes of one side (`rear`) of stage
// `stage`'s output, or for its whole page (`wholePage`: a page read from
// its last line), can never end: the stage waits for room that only the
// caller's reads make, on a side the caller does not take before its wait
// ends. Neither would move until a cancel. Call with ThreadMutex[stage]
// held, unless the caller waits for the whole page.
bool CallerHoldsUpStage(const CScanner& scanner, uint16_t stage, bool rear, bool wholePage);

// Test seam: `look` is told, on the thread concerned, when a stage's wait
// for room ends (StageWakes, holding no lock, before the stage goes on: the
// look may hold it there) and when a caller's wait looks whether it holds
// up a stage that waits for room (CallerLooks, with the stage's mutex held:
// the look must not wait) (null: none). Set it while no job runs.
enum class RoomWaitStep { StageWakes, CallerLooks };
void SetRoomWaitLookForTesting(std::function<void(RoomWaitStep step, uint16_t stage)> look);

// Ends such a job: the page of `record` fails, as it outgrew the memory the
// job holds for it (152), and the job's waits end as a cancel ends them.
// Call with ThreadMutex[THREADID_DATAIN] held.
void FailHeldUpPage(CScanner& scanner, IMAGEHEADER& record);

// Appends `size` bytes of one side to stage `id`'s output: its list, waiting
// for room while its consumer has not taken enough (a cancel ends the wait),
// or its spool file. Each stored piece is passed to `counted` at once, with
// ThreadMutex[id] held, so that the consumer can take it and make room for
// the rest; without `counted` the whole append must fit the list. False
// when the bytes could not all be kept.
bool HandOn(CScanner& scanner, uint16_t id, const uint8_t* data, uint32_t size, bool rear,
            const std::function<void(uint32_t)>& counted = nullptr);

}  // namespace pipeline
