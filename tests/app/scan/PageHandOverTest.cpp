// The page hand-over alone, with a scan thread and a GUI thread of the
// test's own: every page arrives intact and in order while the scan thread
// stays at most two pages ahead, a stop releases every wait, and each paper
// wait takes exactly one answer. The GUI side acts once it has seen the scan
// thread in the wait it tests, whatever the speed of either. Run under
// ThreadSanitizer too.
#include "pagehandover.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kStep = 1ms;
using qmtest::kPatience;

class PageHandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearPageTables();
        handOver.startJob();
    }
    void TearDown() override { freePageBuffers(); }

    // Blocks until `check` holds, or fails the test after a while.
    template <typename Check>
    void waitUntil(Check check)
    {
        ASSERT_TRUE(qmtest::waitUntil(check));
    }

    PageHandOver handOver;
};

// Declared after a test's scan thread: a failed assertion that leaves the
// test stops the hand-over, so that the thread ends before its future waits.
struct StopOnExit {
    PageHandOver& handOver;
    ~StopOnExit() { handOver.requestStop(); }
};

// What the scan thread saw of one page it started.
struct StartedPage {
    uint8_t* buffer = nullptr;
    int aheadOfGui = 0;  // pages done but not yet taken when it started
};

TEST_F(PageHandOverTest, EveryPageReachesTheGuiIntactWhileTheScanThreadStaysTwoPagesAhead)
{
    constexpr int kPages = 12;
    constexpr uint32_t kPageSize = 4096;
    std::vector<StartedPage> started(kPages);

    // The scan thread: each page is filled with its own number and has as
    // many lines as its number plus one.
    auto scanThread = std::async(std::launch::async, [&] {
        handOver.startLoop();
        for (int k = 0; k < kPages; ++k) {
            if (!handOver.waitForRoom(kStep))
                return false;
            PageSlot page{};
            started[k].aheadOfGui = handOver.pagesDone - handOver.pagesTransferred;
            if (!handOver.beginPage(kPageSize, page) || page.size < kPageSize)
                return false;
            started[k].buffer = page.data;
            for (uint32_t offset = 0; offset < kPageSize; offset += 512) {
                std::fill(page.data + offset, page.data + offset + 512, static_cast<uint8_t>(k));
                handOver.pageProgress = static_cast<int>(offset * 100 / kPageSize);
            }
            handOver.completePage(static_cast<uint16_t>(k + 1));
        }
        return true;
    });
    const StopOnExit stopOnExit{handOver};

    // The GUI thread takes nothing until the scan thread is held back with
    // both buffers full, then takes every page as it comes.
    waitUntil([&] { return handOver.isWaitingForRoom(); });
    EXPECT_EQ(handOver.pagesDone, kPageBufferCount);
    int taken = 0;
    int maxAhead = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (taken < kPages && std::chrono::steady_clock::now() < deadline) {
        int page = 0, percent = 0, done = 0;
        handOver.getScanStatus(&page, &percent, &done, taken);
        maxAhead = std::max(maxAhead, done - taken);
        while (taken < done) {
            const PageSlot slot = PageHandOver::finishedPage(taken);
            ASSERT_EQ(slot.lines, taken + 1) << "page " << taken;
            ASSERT_GE(slot.size, kPageSize);
            for (uint32_t i = 0; i < kPageSize; ++i)
                ASSERT_EQ(slot.data[i], static_cast<uint8_t>(taken)) << "page " << taken << " byte " << i;
            ++taken;
        }
        std::this_thread::sleep_for(kStep);
    }
    int page = 0, percent = 0, done = 0;
    handOver.getScanStatus(&page, &percent, &done, taken);
    ASSERT_EQ(scanThread.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(scanThread.get());
    EXPECT_EQ(taken, kPages);
    EXPECT_EQ(done, kPages);
    EXPECT_EQ(page, kPages);
    EXPECT_EQ(percent, 100);
    EXPECT_LE(maxAhead, kPageBufferCount);

    // Two buffers for the whole job, page k in the buffer of page k - 2, and
    // no page started before the GUI had taken the one whose buffer it reuses.
    for (int k = 0; k < kPages; ++k) {
        EXPECT_LT(started[k].aheadOfGui, kPageBufferCount) << "page " << k;
        if (k >= kPageBufferCount) {
            EXPECT_EQ(started[k].buffer, started[k - kPageBufferCount].buffer) << "page " << k;
        }
    }
    EXPECT_NE(started[0].buffer, started[1].buffer);
}

TEST_F(PageHandOverTest, AStopReleasesTheScanThreadFromEachOfItsWaits)
{
    const struct {
        const char* name;
        // Brings the scan thread into its wait; returns what the wait gave.
        bool (*wait)(PageHandOver&);
        // Whether the GUI side sees the scan thread in that wait.
        bool (*waiting)(const PageHandOver&);
    } cases[] = {
        {"waiting for the GUI to take a page",
         [](PageHandOver& h) {
             PageSlot page{};
             for (int k = 0; k < kPageBufferCount; ++k) {
                 h.beginPage(16, page);
                 h.completePage(1);
             }
             return h.waitForRoom(kStep);
         },
         [](const PageHandOver& h) { return h.isWaitingForRoom(); }},
        {"waiting for the paper-wait answer",
         [](PageHandOver& h) { return h.waitForPaperAnswer(nullptr, kStep); },
         [](const PageHandOver& h) { return h.isWaitingForPaper(); }},
    };
    for (const auto& c : cases) {
        freePageBuffers();
        handOver.startJob();
        handOver.startLoop();
        auto scanThread = std::async(std::launch::async, c.wait, std::ref(handOver));
        const StopOnExit stopOnExit{handOver};
        waitUntil([&] { return c.waiting(handOver); });
        EXPECT_EQ(scanThread.wait_for(0s), std::future_status::timeout) << c.name << ": no wait";
        handOver.requestStop();
        ASSERT_EQ(scanThread.wait_for(kPatience), std::future_status::ready) << c.name;
        EXPECT_FALSE(scanThread.get()) << c.name;
        EXPECT_TRUE(handOver.stopRequested()) << c.name;

        // The next job starts without the stop.
        handOver.startJob();
        EXPECT_FALSE(handOver.stopRequested()) << c.name;
        int page = 0, percent = 0, done = 0;
        handOver.getScanStatus(&page, &percent, &done, 0);
        EXPECT_EQ(page, 1) << c.name;
        EXPECT_EQ(done, 0) << c.name;
    }
}

TEST_F(PageHandOverTest, EachPaperWaitTakesExactlyOneAnswer)
{
    for (const bool goOn : {true, false}) {
        handOver.startJob();
        EXPECT_FALSE(handOver.answerPaperWait(true)) << "an answer without a wait is taken";

        // The scan thread's events run while it waits: the answer comes
        // once they have.
        std::atomic<int> pumped{0};
        auto scanThread = std::async(std::launch::async, [&] {
            return handOver.waitForPaperAnswer([&] { ++pumped; }, kStep);
        });
        const StopOnExit stopOnExit{handOver};
        waitUntil([&] { return handOver.isWaitingForPaper() && pumped > 0; });
        EXPECT_TRUE(handOver.answerPaperWait(goOn)) << goOn;
        // A second look of the GUI before the wait has ended changes nothing.
        EXPECT_FALSE(handOver.answerPaperWait(!goOn)) << goOn;
        ASSERT_EQ(scanThread.wait_for(kPatience), std::future_status::ready) << goOn;
        EXPECT_EQ(scanThread.get(), goOn);
        EXPECT_FALSE(handOver.isWaitingForPaper());

        // The next wait waits again for its own answer: it is still waiting
        // when the GUI sees it, and gives the answer the GUI gives it then.
        auto nextWait =
            std::async(std::launch::async, [&] { return handOver.waitForPaperAnswer(nullptr, kStep); });
        const StopOnExit stopNextWait{handOver};
        waitUntil([&] { return handOver.isWaitingForPaper(); });
        EXPECT_EQ(nextWait.wait_for(0s), std::future_status::timeout) << "the last answer was kept";
        EXPECT_TRUE(handOver.answerPaperWait(true));
        ASSERT_EQ(nextWait.wait_for(kPatience), std::future_status::ready);
        EXPECT_TRUE(nextWait.get());
    }
}

}  // namespace
