// The scanner gateway over the real driver and the simulated scanner: the
// start, the device services a user reaches (buttons, feeder status, power
// saving) and the set-up of a scan job (empty feeder, warming lamp).
#include "DriverGatewayFixture.h"

#include "DeviceServices.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <array>

namespace qmtest {
namespace {

void setGrayFeederJob(UISETTING& s)
{
    s = UISETTING{};
    s.ImageType = 0x04;
    s.BWRes = s.GrayRes = s.ColorRes = 200;
    s.ScanSource = 1;
    s.ImageCount = -1;
}

TEST_F(DriverGatewayTest, TheBoundDriverReportsTheScannerAndItsNvram)
{
    EXPECT_STREQ(ScannerAbilityEx.ModelName, "PM-6100D");
    EXPECT_EQ(scan->paperCentered, 1);
    EXPECT_EQ(QByteArray(scan->nvmData.FormalName, 8), QByteArray("PM-6100D"));
}

TEST_F(DriverGatewayTest, AScannerButtonPressReachesTheButtonPoll)
{
    EXPECT_TRUE(scan->initializeScannerButton());
    EXPECT_EQ(uint16_t(scan->buttonInfo.ButtonNum), 3);
    EXPECT_EQ(scan->buttonInfo.Ability1 & 3u, 3u);

    host->Devices().front()->PushReport({0x80, 3, 0, 0, 0, 0, 2, 0});
    // The report arrives by the device's interrupt pipe: the poll looks
    // again until it is there, as the button timer does.
    unsigned char function = 0;
    bool read = true;
    EXPECT_TRUE(waitUntil([&] {
        read = read && scan->getButtonState(&function, 9);
        return function != 0 || !read;
    }));
    EXPECT_TRUE(read);
    EXPECT_EQ(function, 2);
    // The report is handed out once.
    EXPECT_TRUE(scan->getButtonState(&function, 9));
    EXPECT_EQ(function, 0);
}

TEST_F(DriverGatewayTest, ThePowerSavingTimeReachesTheScannerAndItsNvram)
{
    ASSERT_TRUE(scan->setPowerSaving(25, true));
    EXPECT_EQ(device->Services().PowerSavingMinutes(), 25);
    NVMDATA record{};
    ASSERT_TRUE(scan->readNVMData(&record));
    EXPECT_EQ(uint16_t(record.PowerSavingTime), 25);
}

TEST_F(DriverGatewayTest, TheFeederReportsItsPaper)
{
    const struct {
        bool paper;
        unsigned char status;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto& c : cases) {
        device->SetPaperInFeeder(c.paper);
        unsigned char status = 0xFF;
        ASSERT_TRUE(scan->getADFStatus(&status));
        EXPECT_EQ(status & 1, c.status);
    }
}

TEST_F(DriverGatewayTest, AnEmptyFeederStopsTheJobWith2015)
{
    device->SetPaperInFeeder(false);
    setGrayFeederJob(scan->jobSetting);
    EXPECT_FALSE(scan->startScan(false));
    EXPECT_EQ(scan->errorCode, 2015);
    scan->endScan();
    scan->showScannerError();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Error code:2015"));
}

TEST_F(DriverGatewayTest, AWarmingLampIsWaitedOutWithOneResend)
{
    device->Services().SetWarmUp(std::chrono::seconds(5));
    device->Services().SetLamp(qmsim::LampState::Off);
    setGrayFeederJob(scan->jobSetting);
    scan->jobSetting.PaperSize = 1;
    scan->jobSetting.Width = 1600;
    scan->jobSetting.Length = 2200;
    scan->scanSource = 1;
    // Each tick of the warm-up timer is a second of the lamp's time.
    QObject::connect(&scan->warmUpTimer, &QTimer::timeout, [this] { tick(); });

    ASSERT_TRUE(scan->setScanParameter(false)) << scan->errorCode;
    EXPECT_GE(scan->warmUpTicks, 5);
    EXPECT_LE(scan->warmUpTicks, 20);
    const QStringList log = [this] {
        QFile file(QDir(appFolder.path()).filePath("scanlog.txt"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split('\n');
    }();
    int sends = 0;
    int failedSends = 0;
    for (const QString& line : log) {
        sends += line.endsWith("In  1: SetScanParameter");
        failedSends += line.endsWith("Out 0: SetScanParameter");
    }
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(failedSends, 1);
    EXPECT_EQ(device->Services().Lamp(), qmsim::LampState::Ready);
}

}  // namespace
}  // namespace qmtest
