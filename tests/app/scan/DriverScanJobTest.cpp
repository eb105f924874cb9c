// Scan jobs of the application over the real driver and the simulated
// scanner: the set-up on the GUI thread, the page loop on the scan thread and
// the hand-over of every page through the page ring, as a user's job runs
// them, with a multi-feed, a slow GUI and a cancel.
#include "DriverGatewayFixture.h"

#include "PageSender.h"
#include "ScanJobRun.h"
#include "UnixPlatform.h"

#include "dlgscan.h"
#include "scanthread.h"
#include "scantransfer.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace qmtest {
namespace {

struct HandedPage {
    std::vector<uint8_t> bytes;
    IMAGEINFO info;
};

class DriverScanJobTest : public DriverGatewayTest {
protected:
    void SetUp() override
    {
        DriverGatewayTest::SetUp();
        // The driver's spool goes to the test's folder; a lost transfer
        // fails within seconds.
        static_cast<CUnixPlatform*>(CPlatform::GetPlatform())->SetTempFolder(driverFolder / "temp", true);
        CMacPlatform::SetBulkTimeoutMs(2000);
        device->Pages().RecordSentSides(true);
        // A small gray page: 2 x 3 inches at 100 dpi.
        UISETTING& s = scan->jobSetting;
        s = UISETTING{};
        s.ImageType = 0x04;
        s.BWRes = s.GrayRes = s.ColorRes = 100;
        s.ScanSource = 1;
        s.PaperSize = 1;
        s.Width = 600;
        s.Length = 900;
        s.ImageCount = -1;
    }
    void TearDown() override
    {
        DriverGatewayTest::TearDown();
        CMacPlatform::SetBulkTimeoutMs(CMacPlatform::kDefaultBulkTimeoutMs);
    }

    // Runs a whole job as the main window does; every page is copied.
    PageTransferResult runJob(PageTransferHooks hooks = {}, ScanDialog* dialog = nullptr)
    {
        if (!hooks.takePage)
            hooks.takePage = [this](int index, const PageSlot& slot, const IMAGEINFO& info) {
                return take(index, slot, info);
            };
        return RunScanJob(*scan, hooks, dialog).transfer;
    }

    bool take(int, const PageSlot& slot, const IMAGEINFO& info)
    {
        const size_t size = size_t(slot.lines) * info.lineBytes;
        pages.push_back({std::vector<uint8_t>(slot.data, slot.data + std::min<size_t>(size, slot.size)), info});
        return true;
    }

    // What the application should hold of a side the device sent: its lines,
    // each cut to the application's bytes per line.
    static std::vector<uint8_t> expectedBytes(const qmsim::SentSide& side, uint32_t lineBytes)
    {
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < side.lines; ++y) {
            const uint8_t* line = side.bytes.data() + uint64_t(y) * side.bytesPerLine;
            out.insert(out.end(), line, line + lineBytes);
        }
        return out;
    }

    int logCount(const QString& line) const
    {
        QFile file(QDir(appFolder.path()).filePath("scanlog.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        for (const QString& l : QString::fromUtf8(file.readAll()).split('\n'))
            count += l.endsWith(line);
        return count;
    }

    std::vector<HandedPage> pages;
};

TEST_F(DriverScanJobTest, AThreeSheetDuplexJobHandsSixPagesInOrder)
{
    scan->jobSetting.ImageType = 0x0C;  // gray, both sides
    device->Pages().LoadFeeder(3);
    const PageTransferResult r = runJob();
    ASSERT_FALSE(r.failed) << scan->errorCode;
    EXPECT_EQ(scan->scanSource, 2);
    ASSERT_EQ(pages.size(), 6u);
    const std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 6u);
    for (size_t i = 0; i < pages.size(); ++i) {
        const qmsim::SentSide& side = sent[i];
        EXPECT_EQ(side.page, int(i / 2 + 1)) << i;
        EXPECT_EQ(side.side, int(i % 2)) << "page " << i << " is the " << (i % 2 ? "rear" : "front");
        EXPECT_EQ(pages[i].info.width, 200u) << i;
        EXPECT_EQ(pages[i].info.height, 300u) << i;
        EXPECT_EQ(pages[i].info.lineBytes, 200u) << i;
        EXPECT_EQ(pages[i].info.type, kImageTypeGray) << i;
        EXPECT_EQ(pages[i].bytes, expectedBytes(side, pages[i].info.lineBytes)) << "page " << i;
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(DriverScanJobTest, AFlatbedJobHandsItsOnePageWithoutAskingForPaper)
{
    scan->jobSetting.ScanSource = 2;
    const PageTransferResult r = runJob();
    ASSERT_FALSE(r.failed) << scan->errorCode;
    EXPECT_EQ(scan->scanSource, 0);
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(pages[0].info.height, 300u);
    EXPECT_EQ(pages[0].bytes, expectedBytes(sent[0], pages[0].info.lineBytes));
    EXPECT_EQ(logCount(": GetADFStatus"), 0) << "a flatbed job asked the feeder";
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(DriverScanJobTest, TheFeederOverItsWholeAreaEndsEachPageWithItsSheet)
{
    scan->jobSetting.PaperSize = 0;  // the whole feeder area, pages cut where the sheet ends
    device->Pages().SetSheetLength(600);  // 2 inches of paper
    device->Pages().LoadFeeder(2);
    const PageTransferResult r = runJob();
    ASSERT_FALSE(r.failed) << scan->errorCode;
    ASSERT_EQ(pages.size(), 2u);
    const std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].info.height, 200u) << i;
        EXPECT_EQ(pages[i].bytes, expectedBytes(sent[i], pages[i].info.lineBytes)) << i;
    }
}

TEST_F(DriverScanJobTest, TheWorkerWaitsWhenTheGuiIsTwoPagesBehind)
{
    device->Pages().LoadFeeder(5);
    ASSERT_TRUE(scan->startScan(false));
    clearPageTables();
    CScanThread thread(scan.get());
    thread.start();
    // The GUI takes no page: the worker fills both buffers and waits.
    EXPECT_TRUE(waitUntil([&] { return scan->isWaitingForRoom(); }));
    EXPECT_EQ(scan->pagesDone, 2);
    EXPECT_EQ(logCount("[Scan]In  1: StartScan"), 2);

    // Taking the pages over lets it go on to the end.
    PageTransferHooks hooks;
    hooks.takePage = [this](int index, const PageSlot& slot, const IMAGEINFO& info) {
        return take(index, slot, info);
    };
    const PageTransferResult r = runPageTransfer(*scan, thread, nullptr, hooks);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(pages.size(), 5u);
    freePageBuffers();
    scan->endScan();
}

TEST_F(DriverScanJobTest, AMultifeedRingsTheAlarmOncePerSheetAndTheJobGoesOn)
{
    scan->jobSetting.ImageType = 0x0C;
    scan->jobSetting.Ultrasonic = 1;
    device->Pages().LoadFeeder(3);
    device->Pages().PlanFault({1, 1, qmsim::PageFaultKind::MultiFeed});
    device->Pages().PlanFault({3, 1, qmsim::PageFaultKind::MultiFeed});
    const PageTransferResult r = runJob();
    EXPECT_FALSE(r.failed) << scan->errorCode;
    EXPECT_EQ(pages.size(), 6u);
    EXPECT_EQ(scan->alarm().ringCount(), 2);
}

TEST_F(DriverScanJobTest, AMultifeedStopsTheJobWhenTheSettingsSaySo)
{
    scan->jobSetting.Ultrasonic = 1;
    scan->jobSetting.StopAfterMultefeed = 1;
    device->Pages().LoadFeeder(3);
    device->Pages().PlanFault({2, 1, qmsim::PageFaultKind::MultiFeed});
    const PageTransferResult r = runJob();
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(scan->alarm().ringCount(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Error code:187")) << messages[0].toStdString();
}

// The job ends at the scan thread's next read.
TEST_F(DriverScanJobTest, CancelFromTheProgressDialogEndsTheJobAtTheNextRead)
{
    device->Pages().LoadFeeder(30);
    ScanDialog dialog;
    CancelAtPage user;
    const auto started = [this] { return logCount("[Scan]In  1: StartScan"); };
    const PageTransferResult r = runJob(
        user.hooks(
            dialog, 1,
            [this](int index, const PageSlot& slot, const IMAGEINFO& info) { return take(index, slot, info); },
            started),
        &dialog);
    EXPECT_LE(started() - user.startedAtCancel, 1);
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(pages.size(), 6u);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Error code:2010"));

    // The driver is free for the next job.
    messages.clear();
    pages.clear();
    device->Pages().LoadFeeder(1);
    EXPECT_FALSE(runJob().failed) << scan->errorCode;
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

}  // namespace
}  // namespace qmtest
