// Sending the parameter record through the fake driver: the log block, the
// wait for a warming lamp or a preparing scanner with exactly one resend,
// and the same call on the scan thread, which waits for nothing.
#include "GatewayFixture.h"

#include "dlgscan.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <thread>

namespace qmtest {
namespace {

// Drives setScanParameter against a fake driver whose answers are queued beforehand, then checks
// the recorded driver calls, the log and the state left in scan. A send refused for the lamp or
// for a preparing scanner leads to ticks of warmUpTimer, status polls and one resend, and the call
// returns only after that. From another thread the resend follows without a tick. An answer queue
// that has run out lets the send succeed.
class ParameterSendTest : public GatewayTest {
protected:
    void SetUp() override
    {
        GatewayTest::SetUp();
        bind();
        // 0x04 gives a gray record of 8 bits per pixel, which takes its resolution from GrayRes;
        // that is why clearing GrayRes alone is enough to make the settings invalid.
        scan->jobSetting.ImageType = 0x04;
        scan->jobSetting.GrayRes = 200;
        scan->jobSetting.ImageCount = -1;
        scan->scanSource = 1;
        scan->calibrationTitle = "Calibrating";
    }

    // Drops whatever was recorded before the first send and keeps the send itself. Without any
    // send the result is empty, because the search then ends at the end of the list.
    std::vector<std::string> callsAfterFirstSend()
    {
        std::vector<std::string> calls = fake.callsSnapshot();
        calls.erase(calls.begin(), std::find(calls.begin(), calls.end(), "SetScanParameter"));
        return calls;
    }
};

TEST_F(ParameterSendTest, TheRecordIsLoggedAndSentOnce)
{
    EXPECT_TRUE(scan->setScanParameter(false));
    EXPECT_EQ(fake.count("SetScanParameter"), 1);
    // At 200 dpi the logged width of 2544 gives 2544 * 200 / 300 = 1696 pixels of one byte each,
    // and the length 4200 * 200 / 300 = 2800 lines.
    EXPECT_EQ(scan->bytesPerLine, 1696);
    EXPECT_EQ(scan->linesPerPage, 2800);
    EXPECT_EQ(scanImageInfo.type, kImageTypeGray);
    EXPECT_EQ(scanImageInfo.height, 2800u);
    const QStringList log = logLines();
    const QStringList expected = {
        "    1: --------------- Scan Parameters ---------------",
        "    1: ScanMethod : 1",     "    1: ScanMode : 2",      "    1: BitsPerPixel : 8",
        "    1: XRes : 200",         "    1: YRes : 200",        "    1: Left : 0",
        "    1: Top : 0",            "    1: Width : 2544",      "    1: Length : 4200",
        "    1: PixelNum : 1696",    "    1: LineNum : 2800",    "    1: PaperLength : 0",
        "    1: ColorFilter : 0",    "    1: EnableBatchScan : 1", "    1: byTotalpages : 0",
        "    1: ExtScanParam : 36864", "    1: PixeBound : 8",   "    1: Overscan Head1st : 0",
        "    1: Overscan Head : 0",  "    1: Overscan Tail : 0", "    1: Overscan Left : 0",
        "    1: Overscan Right : 0",
        "    1: --------------- Scan Parameters ---------------",
        "In  1: SetScanParameter",   "Out 1: SetScanParameter",
    };
    // The opening and closing banners are the same text, so the search must take the first one.
    // Comparing one unbroken slice also proves the order, and that nothing is logged in between.
    const int start = log.indexOf(expected.first());
    ASSERT_GE(start, 0);
    EXPECT_EQ(log.mid(start, expected.size()), expected);
}

TEST_F(ParameterSendTest, OtherFailuresAreNotWaitedFor)
{
    fake.setScanParameterAnswers = {{0, QM_ERR_NO_ACCESSORY}};
    EXPECT_FALSE(scan->setScanParameter(false));
    EXPECT_EQ(fake.count("SetScanParameter"), 1);
    EXPECT_EQ(scan->errorCode, static_cast<int32_t>(QM_ERR_NO_ACCESSORY));
    EXPECT_EQ(fake.count("GetLightStatus"), 0);
}

TEST_F(ParameterSendTest, SettingsWithoutAResolutionNeverReachTheDriver)
{
    scan->jobSetting.GrayRes = 0;
    EXPECT_FALSE(scan->setScanParameter(false));
    EXPECT_EQ(fake.count("SetScanParameter"), 0);
    // The driver was never called, so this code comes from the check of the settings themselves.
    EXPECT_EQ(scan->errorCode, static_cast<int32_t>(QM_ERR_ILLEGAL_PARAMETER));
}

TEST_F(ParameterSendTest, AWarmingLampIsSwitchedOnAndWaitedOutWithOneResend)
{
    ScanDialog dialog;
    scan->scanDialog = &dialog;
    fake.setScanParameterAnswers = {{0, 164}};
    // The 0 is read before the wait and causes LampOn. The ticks then read 2, 2 and 1, and the 1
    // ends the wait: three ticks, four polls.
    fake.lightStatuses = {0, 2, 2, 1};
    bool cancelDisabledDuringWait = false;
    QObject::connect(&scan->warmUpTimer, &QTimer::timeout, [&] {
        // Overwritten on every tick, so the value checked below is that of the last one.
        cancelDisabledDuringWait = !dialog.buttonCancel->isEnabled();
    });
    EXPECT_TRUE(scan->setScanParameter(false));
    const std::vector<std::string> expected = {
        "SetScanParameter", "GetScannerStatusEx", "GetLightStatus", "LampOn", "GetLightStatus",
        "GetLightStatus",   "GetLightStatus",     "SetScanParameter"};
    EXPECT_EQ(callsAfterFirstSend(), expected);
    EXPECT_EQ(scan->warmUpTicks, 3);
    EXPECT_TRUE(cancelDisabledDuringWait);
    EXPECT_TRUE(dialog.buttonCancel->isEnabled());
    EXPECT_FALSE(scan->warmUpTimer.isActive());
    // The dialog lives on this stack frame while scan belongs to the fixture, so the pointer is
    // cleared before the dialog is destroyed.
    scan->scanDialog = nullptr;
}

TEST_F(ParameterSendTest, ALampThatNeverGetsReadyIsAskedAtMost121TimesThenResentOnce)
{
    // Three refusals are queued though only two may be used; a second resend would show up in the
    // count.
    fake.setScanParameterAnswers = {{0, 164}, {0, 164}, {0, 164}};
    fake.lightStatuses = std::deque<uint8_t>(300, 2);
    EXPECT_FALSE(scan->setScanParameter(false));
    EXPECT_EQ(fake.count("SetScanParameter"), 2);
    EXPECT_EQ(scan->warmUpTicks, 121);
    // One poll before the wait plus one for each of the 121 ticks. That first poll already reads
    // 2, not 0, so LampOn is not called.
    EXPECT_EQ(fake.count("GetLightStatus"), 122);
    EXPECT_EQ(fake.count("LampOn"), 0);
    EXPECT_EQ(scan->errorCode, 164);
}

TEST_F(ParameterSendTest, ASecondWaitPollsOncePerTick)
{
    fake.setScanParameterAnswers = {{0, 164}, {1, 0}, {0, 2009}};
    // The first call uses 0, 2, 1: one poll before the wait and two ticks. The second uses 2, 2,
    // 2, 1: one poll and three ticks. The tick count therefore starts afresh, and a timer slot
    // connected twice would use up the answers too fast.
    fake.lightStatuses = {0, 2, 1, 2, 2, 2, 1};
    EXPECT_TRUE(scan->setScanParameter(false));
    EXPECT_EQ(scan->warmUpTicks, 2);
    EXPECT_TRUE(scan->setScanParameter(false));
    EXPECT_EQ(scan->warmUpTicks, 3);
    EXPECT_EQ(fake.count("GetLightStatus"), 7);
    EXPECT_EQ(fake.count("SetScanParameter"), 4);
}

TEST_F(ParameterSendTest, APreparingScannerBlinksTheTitleForItsFullWaitWithoutAPrepareCall)
{
    fake.missing = {"GetPrepareStatus"};
    // Binds again so that the missing function takes effect; SetUp had already bound the full set.
    bind();
    fake.setScanParameterAnswers = {{0, 2031}};
    scan->warmUpTitle = "Warming up";
    scan->warmUpText = "Wait";
    QStringList titles;
    bool cursorShown = false;
    // Queued: looks at the dialog after the tick's own slot has run.
    QObject::connect(
        &scan->warmUpTimer, &QTimer::timeout, scan.get(),
        [&] {
            ScanDialog* dialog = scan->scanDialog;
            // The first four titles are enough to show the alternation, and the pointer is tested
            // because the dialog exists only during the wait.
            if (dialog && titles.size() < 4)
                titles << dialog->windowTitle();
            cursorShown = cursorShown || QApplication::overrideCursor() != nullptr;
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(scan->setScanParameter(true));
    EXPECT_EQ(scan->warmUpTicks, 181);
    EXPECT_EQ(titles, (QStringList{"Calibrating", "", "Calibrating", ""}));
    EXPECT_TRUE(cursorShown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(fake.count("SetScanParameter"), 2);
    // The preview's own dialog is gone.
    EXPECT_EQ(scan->scanDialog.load(), nullptr);
}

TEST_F(ParameterSendTest, APrepareStatusIsAskedEveryThirdTick)
{
    fake.setScanParameterAnswers = {{0, 2031}};
    // The 0 keeps the wait going and the 1 ends it. Asked on the first tick and again three ticks
    // later, that makes two questions in four ticks.
    fake.prepareStatuses = {0, 1};
    EXPECT_TRUE(scan->setScanParameter(false));
    EXPECT_EQ(fake.count("GetPrepareStatus"), 2);
    EXPECT_EQ(scan->warmUpTicks, 4);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ParameterSendTest, OnTheScanThreadTheLampIsSwitchedOnAndTheRecordResentAtOnce)
{
    ASSERT_TRUE(scan->setScanParameter(false));
    // Taken after a successful send from the main thread, so it holds the gray job's values, which
    // the color record sent by the worker must not replace.
    const IMAGEINFO before = scanImageInfo;
    scan->jobSetting.ImageType = 0x10;  // the thread's record differs from the job's
    scan->jobSetting.ColorRes = 200;
    fake.setScanParameterAnswers = {{0, 164}};
    fake.lightStatuses = {0};
    std::thread worker([&] { scan->setScanParameter(false); });
    worker.join();
    // One send from the main thread, then the worker's refused send and its resend.
    EXPECT_EQ(fake.count("SetScanParameter"), 3);
    EXPECT_EQ(fake.count("LampOn"), 1);
    EXPECT_EQ(fake.count("GetLightStatus"), 1);
    EXPECT_EQ(scan->warmUpTicks, 0);
    EXPECT_EQ(memcmp(&before, &scanImageInfo, sizeof before), 0);
    EXPECT_EQ(scan->bytesPerLine, 1696);
    EXPECT_TRUE(logLines().contains("[Scan]In  1: SetScanParameter"));
}

}  // namespace
}  // namespace qmtest
