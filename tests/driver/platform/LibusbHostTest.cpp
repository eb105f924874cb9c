#include "LibusbHost.h"
#include "DriverAssembly.h"

#include <gtest/gtest.h>

using namespace qmusb;

// Whatever is plugged into this machine (often nothing): listing works and
// every device has a key and a place of its own.
TEST(LibusbHostTest, EnumeratesThisMachinesDevices)
{
    std::shared_ptr<UsbHost> host = MakeLibusbHost();
    ASSERT_NE(host, nullptr);
    std::vector<UsbDeviceInfo> devices;
    ASSERT_EQ(host->enumerate(&devices), USB_OK);
    for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(devices[i].path);
        EXPECT_FALSE(devices[i].name.empty());
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(devices[i].key, devices[j].key);
    }
    host->handleEvents(0);
    std::unique_ptr<UsbDeviceHandle> handle;
    EXPECT_EQ(host->open(0, &handle), USB_ERROR_NO_DEVICE);
}

TEST(UsbHostChoiceTest, ModelNamesChooseTheSimulatedScanner)
{
    std::shared_ptr<UsbHost> simulated = MakeUsbHost("default,flatbed");
    ASSERT_NE(simulated, nullptr);
    std::vector<UsbDeviceInfo> devices;
    ASSERT_EQ(simulated->enumerate(&devices), USB_OK);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].vendorId, 0x3f2a);

    // Unset or empty: libusb, which lists no simulated device.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        std::shared_ptr<UsbHost> real = MakeUsbHost(value);
        ASSERT_NE(real, nullptr);
        ASSERT_EQ(real->enumerate(&devices), USB_OK);
        for (const UsbDeviceInfo& info : devices)
            EXPECT_NE(info.vendorId, 0x3f2a);
    }
}

TEST(UsbStatusTextTest, NamesEveryStatus)
{
    EXPECT_STREQ(UsbStatusText(USB_OK), "success");
    EXPECT_STREQ(UsbStatusText(USB_ERROR_TIMEOUT), "operation timed out");
    EXPECT_STREQ(UsbStatusText(USB_ERROR_CANCELLED), "transfer cancelled");
    EXPECT_STREQ(UsbStatusText(-1234), "unknown error");
}
