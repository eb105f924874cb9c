// Button polling on one thread while another thread closes the device, over
// the simulated scanner: the poller and the closer use one device record, as
// a transport's command thread and its button poller do.
#include "DriverGlobals.h"
#include "MacPlatform.h"
#include "Platform.h"
#include "PlatformTestSupport.h"
#include "UsbDeviceList.h"

#include "SimHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qmtest;
using namespace qmsim;

namespace {

// Puts a simulated USB host under the platform for one test. The constructor installs the host
// before it asks for the platform, and the destructor goes in reverse, so the platform is gone
// before its host is taken away.
class UsbPollingThreadTest : public ::testing::Test {
protected:
    UsbPollingThreadTest() : log(folder, "16"), host(std::make_shared<SimHost>())
    {
        CMacPlatform::SetUsbHostForTesting(host);
        platform = CPlatform::GetPlatform();
        gErrorCode = 0;
    }
    ~UsbPollingThreadTest() override
    {
        CPlatform::DestroyPlatform();
        CMacPlatform::SetUsbHostForTesting(nullptr);
    }

    // Lists the attached devices and opens the first.
    USB_DEVICELIST OpenFirst()
    {
        USB_DEVICELIST* list = nullptr;
        uint32_t count = 0;
        platform->GetUSBDeviceList(&list, &count);
        USB_DEVICELIST record{};
        if (count > 0)
            record = list[0];
        // The list is the caller's to free, so the first record is copied out beforehand. With no
        // device the record stays zeroed and the count check below reports it.
        delete[] list;
        EXPECT_GT(count, 0u);
        EXPECT_TRUE(platform->InitializeDevice(&record));
        return record;
    }

    TempFolder folder;
    ScopedDriverLog log;
    std::shared_ptr<SimHost> host;
    CPlatform* platform = nullptr;
};

TEST_F(UsbPollingThreadTest, ClosingFromAnotherThreadWhilePolling)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    USB_DEVICELIST record = OpenFirst();
    std::atomic<int> polls{0};
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) {
            device->PushReport({1, 0, 0, 0, 0, 0, 0, 0});
            uint8_t buffer[8];
            platform->GetButtonState(&record, buffer, sizeof buffer);
            polls++;
        }
    });
    // Twenty finished polls show that the poller is already running when the close comes.
    while (polls < 20)
        std::this_thread::yield();
    platform->TerminateDevice(&record);
    int afterClose = polls;
    // Twenty more polls must return with the device closed; a poll that hung would keep this loop
    // spinning.
    while (polls < afterClose + 20)
        std::this_thread::yield();
    stop = true;
    // The counters are read after the join, when no poll can be in flight, so a pending read would
    // be one left behind.
    poller.join();

    DeviceCounters counters = device->Counters();
    EXPECT_EQ(counters.pendingInterruptReads, 0);
    EXPECT_EQ(counters.maxPendingInterruptReads, 1);
    EXPECT_EQ(counters.closes, 1);
    uint8_t buffer[8];
    EXPECT_FALSE(platform->GetButtonState(&record, buffer, sizeof buffer));
}

}  // namespace
