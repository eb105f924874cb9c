#include "LibusbHost.h"
#include "DriverAssembly.h"

#include <gtest/gtest.h>

#include <vector>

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

// ---- The bulk loop ----

// One part as the device answers it: the bytes it moves and the status.
struct PartAnswer {
    int moved;
    int status = USB_OK;
};

struct BulkCase {
    const char* name;
    size_t length;
    size_t maxPart;
    std::vector<PartAnswer> answers;  // one per part the loop asks for
    int status;
    size_t done;
    std::vector<int> asked;  // the length of each part asked for
};

TEST(LibusbBulkTest, PartsEndAtAShortPacketOrAFailure)
{
    const BulkCase cases[] = {
        {"whole in one part", 512, 1 << 30, {{512}}, USB_OK, 512, {512}},
        {"short packet ends the read", 512, 1 << 30, {{100}}, USB_OK, 100, {512}},
        {"zero-length packet ends the read", 512, 1 << 30, {{0}}, USB_OK, 0, {512}},
        {"long transfer in parts", 1000, 400, {{400}, {400}, {200}}, USB_OK, 1000, {400, 400, 200}},
        {"short packet in the second part", 1000, 400, {{400}, {150}}, USB_OK, 550, {400, 400}},
        {"timeout keeps the bytes moved", 1000, 400, {{400}, {64, USB_ERROR_TIMEOUT}}, USB_ERROR_TIMEOUT, 464,
         {400, 400}},
        {"stall", 512, 1 << 30, {{0, USB_ERROR_PIPE}}, USB_ERROR_PIPE, 0, {512}},
    };
    for (const BulkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer(c.length);
        std::vector<int> asked;
        size_t movedSoFar = 0;
        size_t done = 99;
        int status = BulkInParts(buffer.data(), c.length, &done, c.maxPart, [&](uint8_t* at, int length, int* moved) {
            EXPECT_EQ(at, buffer.data() + movedSoFar) << "each part goes on where the last ended";
            asked.push_back(length);
            // A loop that goes on after the device's last answer would wait
            // for the timeout here.
            if (asked.size() > c.answers.size())
                return static_cast<int>(USB_ERROR_TIMEOUT);
            const PartAnswer& answer = c.answers[asked.size() - 1];
            *moved = answer.moved;
            movedSoFar += static_cast<size_t>(answer.moved);
            return answer.status;
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(asked, c.asked);
    }
}
