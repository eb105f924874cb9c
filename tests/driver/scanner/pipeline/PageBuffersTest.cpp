// The page buffers and queues on their own: room and wrap of a stage's
// output ring, appends that cross a page's end, a writer that never
// overwrites what its consumer has not read (two threads), the READ block
// sizes and the memory budget.
#include "DeviceReader.h"
#include "JobControl.h"
#include "PageBuffers.h"
#include "ScannerObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace pipeline;

namespace {

TEST(PageRing, RoomFollowsWhatTheConsumerHasTaken)
{
    BUFFERSTRUCT* list = CreateBufferList(100, 1, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Capacity(*list, false), 100u);
    EXPECT_EQ(ContiguousRoom(*list, false), 100u);

    PAGESTRUCT* page = list->pCurWritePage;
    page->dwByteLeft = 70;  // written, not read
    page->pCurWrite = page->pOffset + 70;
    EXPECT_EQ(FreeRoom(*list, false), 30u);
    EXPECT_EQ(ContiguousRoom(*list, false), 30u);

    // The consumer took 50: the writer may go on to the end and then wrap
    // up to the consumer's position.
    page->dwByteLeft = 20;
    page->pCurRead = page->pOffset + 50;
    EXPECT_EQ(FreeRoom(*list, false), 80u);
    EXPECT_EQ(ContiguousRoom(*list, false), 30u);
    page->pCurWrite = page->pOffset;  // wrapped
    page->dwByteLeft = 50;
    EXPECT_EQ(ContiguousRoom(*list, false), 50u);

    ResetSide(list, false);
    EXPECT_EQ(ContiguousRoom(*list, false), 100u);
    EXPECT_EQ(list->pCurReadPage, list->pPageList);
    FreeBufferList(list);
}

TEST(PageRing, BytesOfAPageAreFoundByTheirOffsetAcrossPages)
{
    BUFFERSTRUCT* list = CreateBufferList(10, 3, true);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->pRearPageList, nullptr);
    struct Case {
        uint64_t offset;
        uint32_t want;
        int page;
        uint32_t at;
        uint32_t run;
    } cases[] = {
        {0, 4, 0, 0, 4}, {8, 5, 0, 8, 2}, {10, 5, 1, 0, 5}, {29, 9, 2, 9, 1}, {30, 3, 0, 0, 3},  // a wrapped page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        PAGESTRUCT* page = list->pRearPageList;
        for (int i = 0; i < c.page; ++i)
            page = page->pNext;
        uint32_t run = 0;
        EXPECT_EQ(PageBytesAt(*list, true, c.offset, c.want, &run), page->pOffset + c.at);
        EXPECT_EQ(run, c.run);
    }
    FreeBufferList(list);
}

// A scanner object whose DATAIN output is `list`, with the stage's lock and
// condition made the way a job makes them.
struct Stage {
    explicit Stage(BUFFERSTRUCT* list)
    {
        scanner.ThreadParam[THREADID_DATAIN].pOutBuf = list;
        scanner.ThreadParam[THREADID_APREAD].pInBuf = list;
        pthread_mutex_init(&scanner.ThreadMutex[THREADID_DATAIN], nullptr);
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&scanner.ThreadDataCond[THREADID_DATAIN], &attr);
        pthread_condattr_destroy(&attr);
    }
    ~Stage()
    {
        pthread_cond_destroy(&scanner.ThreadDataCond[THREADID_DATAIN]);
        pthread_mutex_destroy(&scanner.ThreadMutex[THREADID_DATAIN]);
    }
    CScanner scanner;
};

TEST(PageRing, AnAppendCrossingAPageEndGoesOnAtTheNextPageAndCountsOnBoth)
{
    BUFFERSTRUCT* list = CreateBufferList(8, 2, false);
    ASSERT_NE(list, nullptr);
    Stage stage(list);
    uint8_t data[12];
    for (uint8_t i = 0; i < sizeof data; ++i)
        data[i] = i;
    ASSERT_TRUE(stage.scanner.ReserveImageToCurrentBuffer(data, 5, false));
    ASSERT_TRUE(stage.scanner.ReserveImageToCurrentBuffer(data + 5, 7, false));
    PAGESTRUCT* first = list->pPageList;
    PAGESTRUCT* second = first->pNext;
    EXPECT_EQ(first->dwByteLeft, 8u);
    EXPECT_EQ(second->dwByteLeft, 4u);
    EXPECT_EQ(list->pCurWritePage, second);
    EXPECT_EQ(second->pCurWrite, second->pOffset + 4);
    EXPECT_EQ(0, memcmp(first->pOffset, data, 8));
    EXPECT_EQ(0, memcmp(second->pOffset, data + 8, 4));
    FreeBufferList(list);
}

TEST(PageRing, AWriterWaitsForItsConsumerAndNeverOverwritesUnreadBytes)
{
    BUFFERSTRUCT* list = CreateBufferList(1000, 1, false);
    ASSERT_NE(list, nullptr);
    Stage stage(list);
    CScanner& s = stage.scanner;
    std::vector<uint8_t> sent(20000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7 + i / 251);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        // Blocks of 400 into a ring of 1000: appends wrap and wait for room.
        for (size_t at = 0; at < sent.size(); at += 400)
            ASSERT_TRUE(s.ReserveImageToCurrentBuffer(sent.data() + at, 400, false));
        written = true;
    });
    std::vector<uint8_t> got;
    while (got.size() < sent.size()) {
        MutexHold hold(&s.ThreadMutex[THREADID_DATAIN]);
        WaitUntil(&s.ThreadDataCond[THREADID_DATAIN], hold, [&] { return Unread(*list, false) > 0; });
        uint32_t run = 0;
        const uint8_t* at = PageBytesAt(*list, false, got.size(), 137, &run);
        const uint32_t take = std::min<uint32_t>(run, list->pCurReadPage->dwByteLeft);
        ASSERT_NE(at, nullptr);
        got.insert(got.end(), at, at + take);
        s.IncrementReadPointer(list->pCurReadPage->pCurRead, take, THREADID_APREAD, 0);
        WakeAll(&s.ThreadDataCond[THREADID_DATAIN]);
    }
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(got == sent);
    FreeBufferList(list);
}

TEST(PageRing, ACancelReleasesAWriterWaitingForRoom)
{
    BUFFERSTRUCT* list = CreateBufferList(100, 1, false);
    ASSERT_NE(list, nullptr);
    Stage stage(list);
    std::vector<uint8_t> data(250, 1);
    std::atomic<int> result{-1};
    std::thread writer([&] { result = stage.scanner.ReserveImageToCurrentBuffer(data.data(), 250, false); });
    // Once the room is full the writer has nothing to do but wait for more.
    auto filled = [&] {
        MutexHold hold(&stage.scanner.ThreadMutex[THREADID_DATAIN]);
        return list->pPageList->dwByteLeft == 100;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!filled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(filled());
    EXPECT_EQ(result, -1) << "the writer waits for room";
    stage.scanner.Do_Cancel();
    writer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(list->pPageList->dwByteLeft, 100u) << "it filled the room and stopped";
    FreeBufferList(list);
}

TEST(BlockSize, WholeEvenLineCountsWithinTheLimitOfTheMode)
{
    struct Case {
        uint8_t mode;
        uint8_t linkType;
        bool largeBuffer;
        uint32_t bytesPerLine;
        uint32_t block;
    } cases[] = {
        {2, QM_LINK_USB, false, 1000, 262000},   // 131 pairs within 256 KiB
        {0, QM_LINK_USB, false, 1000, 64000},    // lineart: within 65535
        {2, QM_LINK_SCSI, false, 1000, 64000},   // a SCSI link likewise
        {2, QM_LINK_USB, true, 1000, 16776000},  // the large buffer, within a READ's 24 bits
        {0, QM_LINK_USB, true, 4096, 16769024},
        {4, QM_LINK_USB, false, 200000, 200000},  // a line wider than half the limit: one line
    };
    CScanner scanner;
    SCANPARAMETER fw{};
    scanner.pFWparam = &fw;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesPerLine);
        fw.ScanMode = c.mode;
        CScanner::m_CurDevInfo.DevInfo.LinkType = c.linkType;
        scanner.QuirkBlock[QUIRK_15M_DRIVER_BUFFER] = c.largeBuffer;
        EXPECT_EQ(scanner.GetOneBlockSize(c.bytesPerLine), c.block);
        EXPECT_LE(c.block, kLargeBlockLimit);
    }
    scanner.pFWparam = nullptr;
    CScanner::m_CurDevInfo = {};
}

TEST(MemoryBudget, AFifthOfThePlatformsFigureAndNeverMoreThan128MiB)
{
    EXPECT_EQ(PipelineBudget(0), 0u);
    EXPECT_EQ(PipelineBudget(1000), 200u);
    EXPECT_EQ(PipelineBudget(uint64_t(600) << 20), (uint64_t(600) << 20) / 100 * 20);
    EXPECT_EQ(PipelineBudget(uint64_t(1) << 30), 0x8000000u);
}

}  // namespace
