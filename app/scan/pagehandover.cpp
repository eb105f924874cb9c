/*
 * Keeps a scan thread and a GUI thread in step through atomic counters and flags. A page passes
 * through waitForRoom(), beginPage() and completePage() in that order, while the GUI reports
 * through getScanStatus() what it has taken, which lets waitForRoom() return. An empty feeder adds
 * waitForPaperAnswer(), ended by answerPaperWait() or requestStop().
 */
#include "pagehandover.h"

#include <new>
#include <thread>

void PageHandOver::startJob()
{
    pageProgress = 0;
    currentPage = 1;
    pagesDone = 0;
    pagesTransferred = 0;
    stop = false;
    paperWaitState = kPaperIdle;
    paperWaitHold = 1;
    paperWaitContinue = 0;
}

void PageHandOver::getScanStatus(int* page, int* percent, int* done, int transferred)
{
    *page = currentPage;
    *percent = pageProgress;
    *done = pagesDone;
    pagesTransferred = transferred;
}

bool PageHandOver::answerPaperWait(bool goOn)
{
    int waiting = kPaperWaiting;
    // Only one call can move the state from waiting to answered, so a second answer never
    // overwrites the first.
    if (!paperWaitState.compare_exchange_strong(waiting, kPaperAnswered))
        return false;
    // The answer first: the scan thread reads it once the hold is cleared.
    paperWaitContinue = goOn ? 1 : 0;
    paperWaitHold = 0;
    return true;
}

void PageHandOver::requestStop()
{
    // Cleared before the hold, so a scan thread that wakes before `stop` is set still reads a
    // refusal.
    paperWaitContinue = 0;
    paperWaitHold = 0;
    stop = true;
}

PageSlot PageHandOver::finishedPage(int index)
{
    return scanBuffer[index % kPageRingSize];
}

// Leaves `stop` alone, so a request made since startJob() still ends the loop.
void PageHandOver::startLoop()
{
    pageProgress = 0;
    currentPage = 1;
    pagesDone = 0;
}

bool PageHandOver::waitForRoom(std::chrono::milliseconds step)
{
    std::this_thread::sleep_for(step);
    // With 3 pages done and 1 taken, page 3 must wait: its buffer, 3 % 2 = 1, still holds page 1.
    while (pagesDone - pagesTransferred >= kPageBufferCount && pagesTransferred < pagesDone && !stop) {
        waitingForRoom = true;
        std::this_thread::sleep_for(step);
    }
    waitingForRoom = false;
    return !stop;
}

bool PageHandOver::beginPage(uint32_t pageSize, PageSlot& page)
{
    const int done = pagesDone;
    if (done != 0)
        ++currentPage;
    if (done < kPageBufferCount) {
        PageSlot& owned = usedBuffer[done];
        owned.data = new (std::nothrow) uint8_t[pageSize];
        owned.size = owned.data ? pageSize : 0;
        if (!owned.data)
            return false;
    }
    page = usedBuffer[done % kPageBufferCount];
    page.lines = 0;
    scanBuffer[done % kPageRingSize] = page;
    return true;
}

void PageHandOver::completePage(uint16_t lines)
{
    pageProgress = 100;
    scanBuffer[pagesDone % kPageRingSize].lines = lines;
    ++pagesDone;
}

bool PageHandOver::waitForPaperAnswer(const std::function<void()>& pump, std::chrono::milliseconds poll)
{
    paperWaitState = kPaperWaiting;
    while (paperWaitHold != 0 && !stop) {
        if (pump)
            pump();
        std::this_thread::sleep_for(poll);
    }
    paperWaitState = kPaperIdle;
    paperWaitHold = 1;
    // Taking the answer resets it to 0 for the next wait; a stop overrides a yes.
    return paperWaitContinue.exchange(0) != 0 && !stop;
}
