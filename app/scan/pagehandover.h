// The hand-over of a scan job's pages between the scan thread, which reads
// them from the driver, and the GUI thread, which takes them over: the page
// counters, the pacing that keeps the scan thread at most two pages ahead,
// the page ring (pagering.h), the paper-wait handshake and the stop request.
// Plain C++ with atomics, no Qt, so that it can be checked on its own.
//
// Order that makes the sharing safe: a page's ring entry is complete before
// `pagesDone` counts it, and the GUI takes only pages below `pagesDone`; the
// scan thread starts page k (whose buffer is that of page k - 2) only once the
// GUI has reported page k - 2 as taken in `pagesTransferred`.
//
// Which side calls what: the GUI thread startJob(), getScanStatus(),
// isWaitingForPaper(), isWaitingForRoom(), answerPaperWait(), requestStop()
// and finishedPage(); the scan thread everything else.
#pragma once

#include "pagering.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class PageHandOver {
public:
    // --- GUI thread ---

    // Before the scan thread starts: counters, pacing, stop request and
    // paper-wait handshake start afresh, whatever the last job left.
    void startJob();
    // The page being scanned (from 1), its percent and the pages done;
    // stores the pages the GUI has taken over, which paces the scan thread.
    void getScanStatus(int* page, int* percent, int* done, int transferred);
    // Whether the scan thread waits for the paper-wait answer now (and has
    // not had it yet).
    bool isWaitingForPaper() const { return paperWaitState == kPaperWaiting; }
    // Whether the scan thread is held back now because the GUI is two pages
    // behind.
    bool isWaitingForRoom() const { return waitingForRoom; }
    // Answers the paper wait (true: paper arrived, scan on) through
    // `paperWaitContinue` and `paperWaitHold`. False, and nothing written,
    // when the scan thread does not wait or has had its answer: one wait
    // takes one answer.
    bool answerPaperWait(bool goOn);
    // Asks the scan thread to end at its next step; the paper-wait answer
    // becomes "stop".
    void requestStop();
    // The ring entry of finished page `index` (from 0; below `pagesDone`).
    static PageSlot finishedPage(int index);

    // --- scan thread ---

    // The page loop begins: page 1, nothing done.
    void startLoop();
    bool stopRequested() const { return stop; }
    // Waits one step, then in steps while the GUI is two pages behind.
    // False when a stop is requested.
    bool waitForRoom(std::chrono::milliseconds step);
    // Starts the next page: counts the page number up (from the second page
    // on), gives the first two pages their buffers of `pageSize` bytes (new[];
    // the main window frees them), and publishes the page's entry in the ring
    // with no lines yet. `page` is the buffer to fill (its entry of
    // `usedBuffer`, which the page pipeline may have enlarged). False when a
    // buffer cannot be had.
    bool beginPage(uint32_t pageSize, PageSlot& page);
    // Publishes the page's line count and counts it as done.
    void completePage(uint16_t lines);
    // Waits for the GUI's answer to an empty feeder, running `pump` and
    // sleeping `poll` between looks. True: another page follows.
    bool waitForPaperAnswer(const std::function<void()>& pump, std::chrono::milliseconds poll);

    // Shared counters and the paper-wait handshake (both threads).
    std::atomic<int> pageProgress{0};       // percent of the current page read
    std::atomic<int> currentPage{1};        // the page being scanned, from 1
    std::atomic<int> pagesDone{0};          // pages complete in the ring
    std::atomic<int> pagesTransferred{0};   // pages the GUI has taken over
    std::atomic<uint8_t> paperWaitHold{1};  // the scan thread waits while non-zero
    std::atomic<uint8_t> paperWaitContinue{0};  // the GUI's answer: 1 = go on

private:
    static constexpr int kPaperIdle = 0;
    static constexpr int kPaperWaiting = 1;
    static constexpr int kPaperAnswered = 2;

    std::atomic<bool> stop{false};
    std::atomic<bool> waitingForRoom{false};
    std::atomic<int> paperWaitState{kPaperIdle};
};
