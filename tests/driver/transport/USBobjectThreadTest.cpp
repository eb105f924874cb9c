// The generic USB transport used by two threads at once, over the real
// platform and the simulated scanner: commands of two threads, button
// polling while the command thread re-opens the device, and a probe afresh
// while another thread opens or releases a device.
#include "DeviceProbe.h"
#include "DriverGlobals.h"
#include "MacPlatform.h"
#include "Platform.h"
#include "PlatformTestSupport.h"
#include "USBobject.h"
#include "WaitUntil.h"
#include "support/ProbeBeside.h"
#include "support/TwoThreads.h"

#include "ScsiDevice.h"
#include "SimHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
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

// ---- A probe afresh beside opening and releasing ----

// What another thread does while a probe afresh is inside the probe of a
// device that is not in use.
enum class BesideTheProbe { OpensThatDevice, ReleasesTheDeviceInUse };

struct ProbeBesideRow {
    const char* name;
    BesideTheProbe call;
};

void PrintTo(const ProbeBesideRow& row, std::ostream* out) { *out << row.name; }

// Two devices of the default model listed, the first opened.
class FreshProbeBeside : public USBobjectThreadTest, public ::testing::WithParamInterface<ProbeBesideRow> {
protected:
    void SetUp() override
    {
        device = host->AttachModel("default");
        second = host->AttachModel("default");
        GetDeviceStruct* list = nullptr;
        uint32_t count = 0;
        CUSBobject::GetDeviceList(&list, &count);
        ASSERT_EQ(count, 2u);
        entries.assign(list, list + count);
        delete[] list;
        transport = CUSBobject::InitializeDevice(&entries[0]);
        ASSERT_NE(transport, nullptr);
    }
    std::shared_ptr<SimDevice> second;
    std::vector<GetDeviceStruct> entries;
};

// The probe afresh holds the transport's list lock, which opening and
// releasing take too: the other call waits until the probe is over. The
// second device holds the probe's first answer until the other call waits
// for the lock or, when it does not, has returned. An opening that went on
// meanwhile would find the device claimed by the probe and fail.
TEST_P(FreshProbeBeside, TheOtherCallWaitsUntilTheProbeIsOver)
{
    const ProbeBesideRow& row = GetParam();
    std::vector<GetDeviceStruct> fresh;
    bool opened = false;
    CallBesideAHeldProbe(
        *second,
        [&fresh] {
            GetDeviceStruct* list = nullptr;
            uint32_t count = 0;
            CUSBobject::GetDeviceListAfresh(&list, &count);
            fresh.assign(list, list + count);
            delete[] list;
        },
        [&] {
            if (row.call == BesideTheProbe::OpensThatDevice)
                opened = CUSBobject::InitializeDevice(&entries[1]) != nullptr;
            else
                CUSBobject::Release();
        });

    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(memcmp(&fresh[0].DevInfo, &entries[0].DevInfo, sizeof(DeviceInformation)), 0);
    EXPECT_EQ(memcmp(&fresh[1].DevInfo, &entries[1].DevInfo, sizeof(DeviceInformation)), 0);
    if (row.call == BesideTheProbe::OpensThatDevice) {
        ASSERT_TRUE(opened);
        EXPECT_STREQ(CUSBobject::CurrentDevice().DevInfo.szSerialNumber, entries[1].DevInfo.szSerialNumber);
        second->FunctionAs<ScsiDevice>()->ClearCommandLog();
        EXPECT_EQ(transport->TestUnitCmd(0), 1);
        EXPECT_EQ(second->FunctionAs<ScsiDevice>()->CommandLog().size(), 1u);
    } else {
        EXPECT_EQ(CUSBobject::CurrentDevice().hOpenDevice, 0u);
    }
    EXPECT_EQ(device->Counters().opens, device->Counters().closes);
}

const ProbeBesideRow kProbeBesideRows[] = {
    {"opens_that_device", BesideTheProbe::OpensThatDevice},
    {"releases_the_device_in_use", BesideTheProbe::ReleasesTheDeviceInUse},
};

INSTANTIATE_TEST_SUITE_P(AnotherThread, FreshProbeBeside, ::testing::ValuesIn(kProbeBesideRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
