// The generic USB transport used by two threads at once, over the real
// platform and the simulated scanner: commands of two threads, and button
// polling while the command thread re-opens the device.
#include "DriverGlobals.h"
#include "MacPlatform.h"
#include "Platform.h"
#include "PlatformTestSupport.h"
#include "USBobject.h"
#include "support/TwoThreads.h"

#include "ScsiDevice.h"
#include "SimHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace qmtest;
using namespace qmsim;

namespace {

// A command that loses its answer to another thread's command fails after
// this time instead of a minute.
constexpr unsigned kShortBulkTimeoutMs = 2000;
constexpr int kRounds = 100;

class USBobjectThreadTest : public ::testing::Test {
protected:
    USBobjectThreadTest() : log(folder, "0"), host(std::make_shared<SimHost>())
    {
        CMacPlatform::SetUsbHostForTesting(host);
        CMacPlatform::SetBulkTimeoutMs(kShortBulkTimeoutMs);
        gErrorCode = 0;
    }
    ~USBobjectThreadTest() override
    {
        CUSBobject::Release();
        CIoObject::m_pIO = nullptr;
        CPlatform::DestroyPlatform();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        CMacPlatform::SetBulkTimeoutMs(CMacPlatform::kDefaultBulkTimeoutMs);
    }

    void SetUp() override
    {
        device = host->AttachModel("default");
        scsi = device->FunctionAs<ScsiDevice>();
        GetDeviceStruct* list = nullptr;
        uint32_t count = 0;
        CUSBobject::GetDeviceList(&list, &count);
        ASSERT_EQ(count, 1u);
        transport = CUSBobject::InitializeDevice(&list[0]);
        delete[] list;
        ASSERT_NE(transport, nullptr);
    }

    TempFolder folder;
    ScopedDriverLog log;
    std::shared_ptr<SimHost> host;
    std::shared_ptr<SimDevice> device;
    std::shared_ptr<ScsiDevice> scsi;
    CUSBobject* transport = nullptr;
};

// Each command's block, data and status stay together on the one pipe pair,
// so each thread gets its own command's answer.
TEST_F(USBobjectThreadTest, CommandsOfTwoThreadsKeepTheirOwnAnswers)
{
    const NvramImage nvram = scsi->Nvram();
    const InquiryImage inquiry = scsi->Inquiry();
    auto readNvram = [&] {
        unsigned char data[128] = {};
        return transport->SetReadCmd(0x69, data, sizeof data, 0, 0x0A0D, 0, 0, 1) == 1 &&
               std::equal(nvram.begin(), nvram.end(), data);
    };
    auto readInquiry = [&] {
        unsigned char data[160] = {};
        // The command set turns the 16-bit fields to host order: compare the texts.
        return transport->InquiryCmd(data, 160, 0) == 1 && std::equal(inquiry.begin() + 8, inquiry.begin() + 32, data + 8);
    };
    auto testUnitReady = [&] { return transport->TestUnitCmd(0) == 1; };

    EXPECT_EQ(RunTogether(kRounds, readNvram, readInquiry), std::make_pair(0, 0));
    EXPECT_EQ(RunTogether(kRounds, testUnitReady, readNvram), std::make_pair(0, 0));
    EXPECT_EQ(gErrorCode, 0u);
}

// Every command's block write fails once, so the command thread closes and
// re-opens the device (replacing the transport's record) while the other
// thread polls the buttons through that record.
TEST_F(USBobjectThreadTest, ButtonPollingWhileCommandsReopenTheDevice)
{
    const int resetsBefore = device->Counters().resets;
    auto reopeningCommand = [&] {
        device->FailTransfer(1, TransferFault::Error, Direction::Out);
        return transport->TestUnitCmd(0) == 1;
    };
    std::atomic<bool> commandsDone{false};
    std::thread poller([&] {
        bool reportTaken = true;
        while (!commandsDone) {
            // One report at a time, so that few wait in the device.
            if (reportTaken)
                device->PushReport({1, 0, 0, 0, 0, 0, 0, 0});
            unsigned char report[8] = {};
            // A poll between the close and the re-open finds no open device.
            transport->GetButtonState(report, sizeof report);
            reportTaken = report[0] == 1;
        }
    });
    int failedCommands = 0;
    for (int round = 0; round < kRounds; ++round)
        failedCommands += reopeningCommand() ? 0 : 1;
    commandsDone = true;
    poller.join();
    EXPECT_EQ(failedCommands, 0);

    DeviceCounters counters = device->Counters();
    EXPECT_EQ(counters.resets - resetsBefore, kRounds);
    EXPECT_LE(counters.maxPendingInterruptReads, 1);
    // The re-opened device reports buttons again (after the one report that
    // may still wait in the device).
    device->PushReport({0, 0x40, 0, 0, 0, 0, 0, 0});
    unsigned char report[8] = {};
    bool seen = false;
    for (int poll = 0; poll < 4 && !seen; ++poll) {
        ASSERT_EQ(transport->GetButtonState(report, sizeof report), 1);
        seen = report[1] == 0x40;
    }
    EXPECT_TRUE(seen);
}

}  // namespace
