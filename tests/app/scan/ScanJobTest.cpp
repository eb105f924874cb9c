// A scan job over the fake driver: the set-up, the page loop on the scan
// thread and the GUI thread's transfer through the page ring, with short
// pages, a driver that reports too many lines, multi-feeds, page limits,
// the paper wait, cancel and stop.
#include "GatewayFixture.h"
#include "ScanJobRun.h"

#include "abilitybits.h"
#include "dlgscan.h"
#include "scannererror.h"
#include "scanthread.h"
#include "scantransfer.h"

#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace qmtest {
namespace {

// The buffer behind data is filled again two pages later, so head and tail are copied while the
// page is being taken. The tests use data only to compare addresses, never to read pixels
// afterwards.
struct TakenPage {
    int index;
    uint8_t* data;
    uint32_t lines;
    IMAGEINFO info;
    std::vector<uint8_t> head;  // the first bytes of the page
    std::vector<uint8_t> tail;  // the first bytes of its last line
};

// Every test starts from a gray, feeder-only job without a file limit and changes the settings it
// needs. Tests that change fake.ability afterwards call bind() again.
class ScanJobTest : public GatewayTest {
protected:
    void SetUp() override
    {
        GatewayTest::SetUp();
        // A small feeder area keeps the pages small: 96 x 200 gray at 100 dpi.
        fake.ability.ADFMaxWidth = 300;
        // Lengths are in 1/300 inch, so 600 is 2 inches, or 200 lines at 100 dpi. The width of 300
        // would be 100 pixels and is rounded down to 96.
        fake.ability.ADFMaxLength = 600;
        fake.ability.FlatbedMaxWidth = 300;
        fake.ability.FlatbedMaxLength = 300;
        bind();
        UISETTING& s = scan->jobSetting;
        // One bit stands for one output stream: 0x01 front line-art, 0x02 rear line-art, 0x04
        // front gray, 0x08 rear gray, 0x10 front colour. Gray at 8 bits makes a line of 96 bytes.
        s.ImageType = 0x04;
        s.BWRes = s.GrayRes = s.ColorRes = 100;
        s.ScanSource = 1;
        // A count of -1 means no file limit, so the job runs until the stack is empty.
        s.ImageCount = -1;
    }

    void TearDown() override
    {
        // The page buffers are globals and outlive the scan object's job. Freeing them here lets
        // the next test start with none, which the test for a page without bytes relies on when it
        // expects a null buffer.
        freePageBuffers();
        GatewayTest::TearDown();
    }

    // Counts pages, not sheets: in a duplex job four pages are two sheets. All pages share the
    // same behaviour, but their contents still differ, because the fake derives each byte from the
    // page index.
    void loadSheets(int pages, FakePage page = {})
    {
        fake.pages.assign(static_cast<size_t>(pages), page);
    }

    // Runs a job as the main window does; the hooks default to taking
    // every page.
    PageTransferResult runJob(PageTransferHooks hooks = {}, ScanDialog* dialog = nullptr)
    {
        // Only a missing takePage is filled in, so a test can pass just waitForPaper and still
        // find its pages in taken.
        if (!hooks.takePage)
            hooks.takePage = [this](int index, const PageSlot& slot, const IMAGEINFO& info) {
                return take(index, slot, info);
            };
        // taken is not cleared here. A test that runs several jobs must clear it between them, or
        // the pages of the earlier job are counted again.
        const ScanJobRun run = RunScanJob(*scan, hooks, dialog);
        started = run.started;
        threadFailed = run.threadFailed;
        return run.transfer;
    }

    // Returning true asks for the next page; a hook that returns false stops the job, as the file
    // limit test does.
    bool take(int index, const PageSlot& slot, const IMAGEINFO& info)
    {
        TakenPage page{index, slot.data, slot.lines, info, {}, {}};
        if (slot.data && slot.size >= 4)
            page.head.assign(slot.data, slot.data + 4);
        // Offset of the last line: for 200 lines of 96 bytes it is 96 * 199 = 19104. A page of 0
        // lines gives offset 0, because 0 - 1 would wrap round in unsigned arithmetic.
        const size_t lastLine = size_t{info.lineBytes} * (slot.lines > 0 ? slot.lines - 1 : 0);
        // If the last line does not lie within the slot, tail stays empty and a later comparison
        // fails instead of the test reading past the buffer.
        if (slot.data && info.lineBytes >= 4 && lastLine + 4 <= slot.size)
            page.tail.assign(slot.data + lastLine, slot.data + lastLine + 4);
        taken.push_back(page);
        return true;
    }

    // The first bytes of line `line` that page `page` of the stack must hold.
    static std::vector<uint8_t> headOf(int page, uint32_t line = 0)
    {
        // Four bytes that depend on page and line are enough to tell a swapped page or a misplaced
        // line from the right one.
        std::vector<uint8_t> head;
        for (uint32_t b = 0; b < 4; ++b)
            head.push_back(FakeDriver::patternByte(page, line, b));
        return head;
    }

    bool started = false;
    bool threadFailed = false;
    std::vector<TakenPage> taken;
};

TEST_F(ScanJobTest, AFeederJobHandsEveryPageOverInOrderThroughTwoBuffers)
{
    loadSheets(5);
    const PageTransferResult r = runJob();
    ASSERT_TRUE(started);
    EXPECT_FALSE(r.failed);
    ASSERT_EQ(taken.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(taken[i].index, i);
        EXPECT_EQ(taken[i].head, headOf(i)) << i;
        EXPECT_EQ(taken[i].lines, 200u);
        EXPECT_EQ(taken[i].info.height, 200u);
        EXPECT_EQ(taken[i].info.width, 96u);
        // Pages 0, 2 and 4 must share one address and pages 1 and 3 the other. The check after the
        // loop makes sure that the two addresses differ, as a single buffer would pass this one.
        EXPECT_EQ(taken[i].data, taken[i % 2].data) << "page " << i << " lies in buffer " << i % 2;
    }
    EXPECT_NE(taken[0].data, taken[1].data);
    EXPECT_EQ(scan->pagesDone, 5);
    EXPECT_EQ(fake.count("StartScan"), 5);
    // Each page is opened and closed on its own, while the job as a whole is ended once.
    EXPECT_EQ(fake.count("StopScan"), 5);
    EXPECT_EQ(fake.count("EndScanJob"), 1);
    // The parameters go again before every page after the first.
    EXPECT_EQ(fake.count("SetScanParameter"), 5);
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains("[Scan]In  1: doScan"));
    // 96 bytes a line times 200 lines is 19200.
    EXPECT_TRUE(log.contains("[Scan]    1: Total scan size : 19200"));
    // A read buffer holds whole lines: 262080 is 2730 lines of 96 bytes, the most that fit into
    // 262144 bytes.
    EXPECT_TRUE(log.contains("[Scan]    1: Read buffer size : 262080"));
    EXPECT_TRUE(log.contains("[Scan]    5: Received lines : 200"));
    EXPECT_TRUE(log.contains("[Scan]Out 1: doScan"));
}

TEST_F(ScanJobTest, AScannerThatKeepsItsWindowGetsTheParametersOnce)
{
    loadSheets(3);
    // The flag must be set before bind() is called again. With it the parameters go out once for
    // three pages, where the job without it sends them before each page.
    fake.ability.ScannerCapability |= 0x02000000;
    bind();
    runJob();
    EXPECT_EQ(taken.size(), 3u);
    EXPECT_EQ(fake.count("SetScanParameter"), 1);
}

TEST_F(ScanJobTest, AFlatbedJobScansOnePageWithoutAPaperWait)
{
    // The setting and the resolved source are coded differently. In the setting 0 is automatic, 1
    // the feeder and 2 the flatbed; in scan->scanSource 0 is the flatbed, 1 the front side, 2
    // duplex and 3 the rear side.
    scan->jobSetting.ScanSource = 2;
    // A timeout is set on purpose: with 0 the job would not ask for paper in any case, and the
    // check on asked would prove nothing.
    scan->jobSetting.TransportTimeout = 5;
    loadSheets(1);
    bool asked = false;
    PageTransferHooks hooks;
    // The single = is an assignment: the hook notes the call and answers that paper has arrived.
    hooks.waitForPaper = [&] { return asked = true; };
    const PageTransferResult r = runJob(hooks);
    EXPECT_FALSE(r.failed);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].lines, 100u);  // the flatbed is 1 inch long here
    EXPECT_FALSE(asked);
    EXPECT_EQ(fake.count("GetADFStatus"), 0);
    EXPECT_EQ(scan->scanSource, 0);
}

TEST_F(ScanJobTest, AnEmptyFeederStopsTheJobBeforeItsThreadOrTurnsToTheFlatbed)
{
    // The feeder reports that it is empty before the job. The value stays in force for the second
    // run below, which therefore has to turn to the flatbed.
    fake.adfStatusBeforeJob = 0;
    runJob();
    EXPECT_FALSE(started);
    EXPECT_EQ(scan->errorCode, kErrFeederEmpty);
    EXPECT_EQ(fake.count("StartScan"), 0);
    EXPECT_EQ(fake.count("SetScanParameter"), 0);

    // Automatic source on a scanner with feeder and flatbed.
    scan->jobSetting.ScanSource = 0;
    loadSheets(1);
    runJob();
    EXPECT_TRUE(started);
    EXPECT_EQ(scan->scanSource, 0);
    // Only the resolved source changes. The user's setting stays automatic, so a later job can
    // choose the feeder again.
    EXPECT_EQ(scan->jobSetting.ScanSource, 0);
    EXPECT_EQ(taken.size(), 1u);
}

TEST_F(ScanJobTest, AFailedFeederQueryShowsTheDriverError)
{
    // Here the query itself fails, unlike the empty feeder above, so the driver's error has to
    // appear and not kErrFeederEmpty.
    fake.adfStatusResult = 0;
    runJob();
    EXPECT_FALSE(started);
    EXPECT_EQ(scan->errorCode, static_cast<int32_t>(QM_ERR_BUSY));
}

TEST_F(ScanJobTest, OverscanTuningAndGammaTablesFollowTheParameters)
{
    fake.ability.DriverFunctionSupport2 = 0x80;
    fake.ability.ScannerCapability2 = 0x00400000;
    fake.tagValues = {{1, 120}, {3, 0}, {5, 40}, {7, 44}, {19, 60}};
    bind();
    // Paper size 0 selects the whole area. The overscan margins are read only then; with a chosen
    // area there would be nothing to tune.
    scan->jobSetting.PaperSize = 0;
    loadSheets(1);
    // The set-up runs without a scan thread, so the test must end the job itself with endScan().
    ASSERT_TRUE(scan->startScan(false));
    EXPECT_EQ(fake.tunedPortions, (std::vector<uint8_t>{1, 2, 3}));
    // Tags 1, 5 and 7 supply portions 1, 2 and 3 with 120, 40 and 44. Tag 3 is 0 and tag 19 is 60,
    // and neither of them causes a tuning call.
    EXPECT_EQ(fake.tunedLines, (std::vector<uint16_t>{120, 40, 44}));
    ASSERT_EQ(fake.gammaChannels, (std::vector<uint8_t>{1, 2, 3}));
    for (const auto& table : fake.gammaTables) {
        ASSERT_EQ(table.size(), 256u);
        // Entries 0 and 200 map to themselves, as in a table that leaves the gray values
        // unchanged.
        EXPECT_EQ(table[0], 0);
        EXPECT_EQ(table[200], 200);
    }
    scan->endScan();
}

TEST_F(ScanJobTest, TheWorkerWaitsWhenTheGuiIsTwoPagesBehind)
{
    loadSheets(17);
    ASSERT_TRUE(scan->startScan(false));
    clearPageTables();
    CScanThread thread(scan.get());
    thread.start();
    // An ASSERT leaves the test at once. This object is declared after the thread and so destroyed
    // before it, which stops and joins the thread on every way out while scan still exists.
    const struct Ending {
        CScanThread& thread;
        ~Ending()
        {
            thread.stop();
            thread.wait();
        }
    } ending{thread};
    // The GUI takes no page: the worker fills both buffers and waits.
    EXPECT_TRUE(waitUntil([&] { return scan->isWaitingForRoom(); }));
    // With no page taken the worker gets exactly two pages far, one for each buffer, and must not
    // start a third.
    EXPECT_EQ(scan->pagesDone, 2);
    EXPECT_EQ(fake.count("StartScan"), 2);

    // Page by page from here on: page 9 lands in ring entry 0 and buffer 0.
    for (int i = 0; i < 9; ++i) {
        int page = 0, percent = 0, done = 0;
        ASSERT_TRUE(waitUntil([&] {
            // Passing i is what lets the worker go on: nothing else in this loop tells it that
            // earlier pages are finished with.
            scan->getScanStatus(&page, &percent, &done, i);
            return done > i;
        })) << "page " << i;
        // The worker may be at most two pages ahead of the page passed in. One more would
        // overwrite a buffer that the GUI still reads.
        EXPECT_LE(done - i, 2);
        if (i == 8) {
            EXPECT_EQ(scanBuffer[0].data, usedBuffer[0].data);
            // The address alone would also match page 0, so the content has to show that page
            // index 8 has replaced it.
            EXPECT_EQ(scanBuffer[0].data[0], FakeDriver::patternByte(8, 0, 0));
        }
    }
    thread.stop();
    thread.wait();
    // Read only after wait() has returned, when the worker can no longer change the flag.
    EXPECT_FALSE(thread.failed);
    // The last call passed 8, so at most 10 pages can be done, and the limit allows one more
    // start. As 17 pages were loaded, it was stop() and not an empty stack that ended the worker.
    EXPECT_LE(fake.count("StartScan"), 11);
    scan->endScan();
}

TEST_F(ScanJobTest, PageLengthComesFromTheReadsOrFromTheParameters)
{
    const struct {
        const char* name;
        int paperSize;
        uint32_t pageLines;
        uint32_t expected;
    } cases[] = {
        {"extended reads end a short page early", 0, 150, 150},
        {"plain reads take a whole page", 1, 150, 100},
    };
    for (const auto& c : cases) {
        taken.clear();
        scan->jobSetting.PaperSize = static_cast<uint8_t>(c.paperSize);
        scan->jobSetting.Width = 300;
        // 300 is 1 inch, or 100 lines at 100 dpi. With paper size 1 the 150-line page is cut to
        // 100; with paper size 0 this length is ignored, the area is 200 lines long and the page
        // ends at 150.
        scan->jobSetting.Length = 300;
        loadSheets(2, FakePage{.lines = c.pageLines});
        runJob();
        ASSERT_EQ(taken.size(), 2u) << c.name;
        // The second page is checked because lines left over from the first would show up in it,
        // as a wrong length or a wrong head.
        EXPECT_EQ(taken[1].lines, c.expected) << c.name;
        EXPECT_EQ(taken[1].head, headOf(1)) << c.name;
    }
}

TEST_F(ScanJobTest, AFeederPageLongerThanOneReadArrivesWholeThroughTheExtendedRead)
{
    // Colour at 300 dpi over the 1 x 2 inch feeder area: 288 x 600 pixels,
    // 518400 bytes, read in chunks of 303 lines (261792 bytes).
    UISETTING& s = scan->jobSetting;
    // A colour line is 288 * 3 = 864 bytes. The three cases need 303 + 297 lines, 303 + 197 lines,
    // and exactly the 303 of one read, where the page ends on the boundary between two reads.
    s.ImageType = 0x10;
    s.ColorRes = 300;
    s.PaperSize = 0;
    const struct {
        const char* name;
        uint32_t pageLines;
        uint32_t expected;
    } cases[] = {
        {"a page as long as the area", 0, 600},
        {"a page that ends in the second read", 500, 500},
        {"a page that ends with the first read", 303, 303},
    };
    for (const auto& c : cases) {
        taken.clear();
        loadSheets(2, FakePage{.lines = c.pageLines});
        const PageTransferResult r = runJob();
        EXPECT_FALSE(r.failed) << c.name;
        ASSERT_EQ(taken.size(), 2u) << c.name;
        for (int page = 0; page < 2; ++page) {
            EXPECT_EQ(taken[page].info.lineBytes, 864u) << c.name;
            EXPECT_EQ(taken[page].lines, c.expected) << c.name << ", page " << page;
            EXPECT_EQ(taken[page].head, headOf(page)) << c.name << ", page " << page;
            // The last line proves that the second read was stored right behind the first: a read
            // written to the start of the buffer would spoil the head, a gap would spoil the tail.
            EXPECT_EQ(taken[page].tail, headOf(page, c.expected - 1)) << c.name << ", page " << page;
        }
        // Two pages of 600 lines take two reads each, hence at least four.
        EXPECT_GE(fake.count("ReadScanEx"), 4) << c.name;
        EXPECT_EQ(fake.count("ReadScan"), 0) << c.name;
    }
}

TEST_F(ScanJobTest, MissingCalibrationDataIsMadeBeforeTheJobAndStoredDataIsKept)
{
    fake.offersCalibration = true;
    // The flag makes the application ask for stored calibration data. bind() follows so that the
    // changed ability takes effect.
    fake.ability.ScannerCapability2 |= kNeedCheckCalibrationData;
    bind();
    const struct {
        const char* name;
        uint8_t stored;
        int resets;
        int passes;
    } cases[] = {
        {"calibration data stored", 1, 0, 0},
        {"no calibration data", 0, 1, 1},
    };
    for (const auto& c : cases) {
        taken.clear();
        {
            // The record of calls is shared with the driver's callers on other threads, so it is
            // cleared under the fake's own lock. Clearing it gives each case its own counts.
            std::lock_guard<std::recursive_mutex> l(fake.mutex);
            fake.calls.clear();
        }
        fake.calibrationStored = c.stored;
        loadSheets(1);
        runJob();
        EXPECT_TRUE(started) << c.name;
        EXPECT_EQ(taken.size(), 1u) << c.name;
        EXPECT_EQ(fake.count("IsCalibrationDataFileExist"), 1) << c.name;
        EXPECT_EQ(fake.count("ResetCalibrationData"), c.resets) << c.name;
        EXPECT_EQ(fake.count("DoCalibrationData"), c.passes) << c.name;
        // All of it before the job starts on the scanner.
        const std::vector<std::string> calls = fake.callsSnapshot();
        const auto jobStart = std::find(calls.begin(), calls.end(), "StartScanJob");
        // If the job start were missing, the two searches below would begin at the end of the list
        // and succeed without checking anything.
        ASSERT_NE(jobStart, calls.end()) << c.name;
        EXPECT_EQ(std::find(jobStart, calls.end(), "IsCalibrationDataFileExist"), calls.end()) << c.name;
        EXPECT_EQ(std::find(jobStart, calls.end(), "DoCalibrationData"), calls.end()) << c.name;
    }

    // A scanner that does not ask for the check is not asked.
    fake.ability.ScannerCapability2 &= ~kNeedCheckCalibrationData;
    bind();
    loadSheets(1);
    runJob();
    EXPECT_EQ(fake.count("IsCalibrationDataFileExist"), 0);
}

TEST_F(ScanJobTest, MoreLinesThanAskedForAreCutToTheRequest)
{
    // The driver reports 200 + 40 = 240 lines. The page is cut to the 200 requested, the excess is
    // logged and the job goes on.
    loadSheets(3, FakePage{.extraLines = 40});
    const PageTransferResult r = runJob();
    EXPECT_FALSE(r.failed);
    ASSERT_EQ(taken.size(), 3u);
    for (const TakenPage& page : taken)
        EXPECT_EQ(page.lines, 200u);
    EXPECT_TRUE(logLines().contains("[Scan]    1: Driver error: lines above request : 240"));
}

TEST_F(ScanJobTest, AMultifeedRingsOncePerSheetAndTheJobGoesOn)
{
    scan->jobSetting.ImageType = 0x0C;  // duplex
    // All 200 lines arrive together with the error, so the page is complete and can be kept.
    loadSheets(4, FakePage{.failCode = 187, .linesWithFailure = 200});
    const PageTransferResult r = runJob();
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(scan->scanSource, 2);
    EXPECT_EQ(taken.size(), 4u);
    // Four duplex pages are two sheets. Both sides of a sheet report the same multi-feed, but the
    // bell rings once for the two.
    EXPECT_EQ(scan->alarm().ringCount(), 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ScanJobTest, AMultifeedStopsTheJobWhenTheSettingsSaySo)
{
    scan->jobSetting.StopAfterMultefeed = 1;
    // The page is complete here too, yet with the stop setting it is not handed over, and the
    // error is shown in one message.
    loadSheets(3, FakePage{.failCode = 3101, .linesWithFailure = 200});
    const PageTransferResult r = runJob();
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(scan->errorCode, 3101);
    EXPECT_EQ(scan->alarm().ringCount(), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Error code:3101"));
}

TEST_F(ScanJobTest, AReadErrorEndsTheJobWithoutFinishingThePage)
{
    FakePage jam;
    jam.failCode = QM_ERR_PAPER_JAM;
    // The jam is on the second page. The first one is delivered and closed, the third one never
    // reached.
    fake.pages = {FakePage{}, jam, FakePage{}};
    const PageTransferResult r = runJob();
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(taken.size(), 1u);
    // The single StopScan belongs to the first page; the jammed page is left without one.
    EXPECT_EQ(fake.count("StopScan"), 1);
    EXPECT_EQ(scan->errorCode, static_cast<int32_t>(QM_ERR_PAPER_JAM));
}

TEST_F(ScanJobTest, APageLimitStopsTheFeederAtTheFileCount)
{
    const struct {
        const char* name;
        // Each stream of a page makes one file. 0x05 gives two a page, so three files need two
        // pages. 0x0C gives one a side, so three files need three. 0x0D gives 2 + 1 + 2 files on
        // front, rear and front, and reaches four on the third page.
        uint16_t imageType;
        int imageCount;
        int pages;
    } cases[] = {
        {"two front streams, three files", 0x05, 3, 2},
        {"duplex, one stream a side, three files", 0x0C, 3, 3},
        {"duplex, two front streams and one rear, four files", 0x0D, 4, 3},
    };
    for (const auto& c : cases) {
        taken.clear();
        fake.calls.clear();
        scan->jobSetting.ImageType = c.imageType;
        scan->jobSetting.ImageCount = c.imageCount;
        loadSheets(8);
        runJob();
        EXPECT_EQ(static_cast<int>(taken.size()), c.pages) << c.name;
        // The starts are counted as well, so that the worker does not pull in a page beyond the
        // limit that the GUI would then ignore.
        EXPECT_EQ(fake.count("StartScan"), c.pages) << c.name;
    }
}

TEST_F(ScanJobTest, TheEmptyFeederWaitsForTheGuiAnswer)
{
    const struct {
        const char* name;
        int timeout;
        bool answer;
        size_t pages;
        int asked;
    } cases[] = {
        {"no transport timeout", 0, true, 2, 0},
        {"paper arrives", 5, true, 4, 2},
        {"no paper arrives", 5, false, 2, 1},
    };
    for (const auto& c : cases) {
        taken.clear();
        scan->jobSetting.TransportTimeout = static_cast<uint8_t>(c.timeout);
        loadSheets(2);
        int asked = 0;
        PageTransferHooks hooks;
        hooks.waitForPaper = [&] {
            // Two more sheets arrive at the first wait, none later.
            if (++asked > 1 || !c.answer)
                return false;
            std::lock_guard<std::recursive_mutex> l(fake.mutex);
            // Growing the list keeps the two pages already scanned, so the new ones follow as the
            // third and fourth. The lock is needed because the scan job uses the same list.
            fake.pages.resize(4);
            return true;
        };
        const PageTransferResult r = runJob(hooks);
        // An empty feeder is the normal end of a job, even when the wait for paper was in vain.
        EXPECT_FALSE(r.failed) << c.name;
        EXPECT_EQ(taken.size(), c.pages) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

// The job ends at the scan thread's next read; without the driver's cancel,
// once it has read the pages it may run ahead of the GUI.
TEST_F(ScanJobTest, CancelInTheDialogEndsTheJobAtTheNextRead)
{
    for (const bool driverCancels : {true, false}) {
        fake.missing.clear();
        // Driver functions are looked up by name in bind(), so the function has to be made missing
        // before that call.
        if (!driverCancels)
            fake.missing.insert("DoCancel");
        bind();
        messages.clear();
        taken.clear();
        // The stack is large enough that the job cannot end by running out of paper before the
        // cancel.
        loadSheets(50);
        ScanDialog dialog;
        CancelAtPage user;
        const PageTransferResult r = runJob(
            user.hooks(
                dialog, 1,
                [this](int index, const PageSlot& slot, const IMAGEINFO& info) { return take(index, slot, info); },
                [this] { return fake.count("StartScan"); }),
            &dialog);
        EXPECT_TRUE(r.cancelled);
        // The difference counts the pages started after the cancel: one at most if the driver can
        // be told, otherwise as many as there are page buffers.
        EXPECT_LE(fake.count("StartScan") - user.startedAtCancel, driverCancels ? 1 : kPageBufferCount);
        EXPECT_LT(fake.count("StartScan"), 10);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith("Error code:2010")) << messages[0].text.toStdString();
        EXPECT_EQ(fake.count("DoCancel") > 0, driverCancels);
    }
}

TEST_F(ScanJobTest, StoppingAtTheFileLimitEndsTheJobWithoutAnError)
{
    loadSheets(20);
    PageTransferHooks hooks;
    hooks.takePage = [&](int index, const PageSlot& slot, const IMAGEINFO& info) {
        take(index, slot, info);
        // Pages 0 and 1 ask for more and page 2 says stop. The page has been recorded by then,
        // which makes three pages taken.
        return index < 2;
    };
    const PageTransferResult r = runJob(hooks);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(threadFailed);
    EXPECT_EQ(taken.size(), 3u);
    EXPECT_TRUE(messages.empty());
    // The worker may have run a little ahead, but it must stop long before the 20 loaded pages are
    // used up.
    EXPECT_LT(fake.count("StartScan"), 8);
}

TEST_F(ScanJobTest, AJobWithNoBytesToAPageFailsAtOnce)
{
    // doScan() is called directly with a page size set by hand. It must refuse before it allocates
    // a buffer or starts the scanner.
    scan->bytesPerLine = 0;
    scan->linesPerPage = 200;
    EXPECT_FALSE(scan->doScan());
    EXPECT_EQ(scan->errorCode, static_cast<int32_t>(QM_ERR_ILLEGAL_PARAMETER));
    EXPECT_EQ(usedBuffer[0].data, nullptr);
    EXPECT_EQ(fake.count("StartScan"), 0);
}

TEST_F(ScanJobTest, APreviewWritesThePreviewImage)
{
    scan->jobSetting.ScanSource = 2;
    // The preview is called without the job set-up, so the resolved source is set by hand to match
    // the flatbed setting.
    scan->scanSource = 0;
    loadSheets(1);
    ASSERT_TRUE(scan->doPreviewScan());
    const QImage preview(QDir(dir.path()).filePath("qmpre.bmp"));
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.width(), 32);   // 300 / 300 inch at 32 dpi
    EXPECT_EQ(preview.height(), 32);
    EXPECT_EQ(fake.count("ReadScan"), 1);
    EXPECT_EQ(fake.count("EndScanJob"), 1);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace qmtest
