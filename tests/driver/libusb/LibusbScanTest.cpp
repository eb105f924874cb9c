// The driver's exports through libusb, as a user with a real scanner runs
// them: the device list names the plugged scanners as the simulated host
// names them, the driver opens one, and flatbed pages and duplex feeder jobs
// of a SCSI-style and a tagged model come out as the device sent them.
#include "LibusbScanFixture.h"

#include "SimHost.h"

namespace qmtest {
namespace {

std::vector<std::string> Names(const std::vector<DeviceInformation>& records)
{
    std::vector<std::string> names;
    for (const DeviceInformation& record : records)
        names.push_back(std::string(record.szDeviceName) + " | " + record.szVendorName + " | " +
                        record.szModelName + " | " + record.szSerialNumber);
    return names;
}

TEST_F(LibusbScanTest, DeviceListNamesThePluggedScannersAsTheSimulatedHostDoes)
{
    Plug("default");
    Plug("tagged");
    const std::vector<DeviceInformation> overLibusb = ListedDevices();
    TerminateDriver();

    auto simulatedHost = std::make_shared<qmsim::SimHost>();
    simulatedHost->AttachModel("default");
    simulatedHost->AttachModel("tagged");
    CMacPlatform::SetUsbHostForTesting(simulatedHost);
    const std::vector<DeviceInformation> overSimulatedHost = ListedDevices();
    TerminateDriver();
    CMacPlatform::SetUsbHostForTesting(nullptr);

    ASSERT_EQ(overLibusb.size(), 2u);
    EXPECT_EQ(Names(overLibusb), Names(overSimulatedHost));
    EXPECT_STREQ(overLibusb[0].szDeviceName, "usb:0x3f2a:0x0101:PMD61000001");
}

struct PageCase {
    const char* name;
    const char* model;
    uint8_t method;  // 0 flatbed, 4 duplex feeder
    int sheets;
};

class LibusbPages : public LibusbScanTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(LibusbPages, EqualWhatTheDeviceSent)
{
    const PageCase& c = GetParam();
    Plug(c.model);
    ASSERT_EQ(Start(), 1) << gErrorCode;
    LoadFeeder(c.sheets);
    Job job;
    SetGrayJob(c.method, c.sheets, &job);
    const int sides = c.method == 4 ? 2 * c.sheets : 1;
    std::vector<ReadPage> pages;
    for (int i = 0; i < sides; ++i) {
        pages.push_back(ScanPage(16384));
        ASSERT_EQ(pages.back().stopResult, 1) << "side " << i << ", code " << pages.back().code;
    }
    EXPECT_EQ(EndScanJob(), 1);
    const std::vector<qmsim::SentSide> sent = SentSides();
    ASSERT_EQ(sent.size(), pages.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].side, c.method == 4 ? int(i % 2) : 0);
        const std::vector<uint8_t> expected = Expected(sent[i], job.BytesPerLine());
        EXPECT_EQ(pages[i].bytes.size(), job.BytesPerLine() * job.Lines()) << "side " << i;
        EXPECT_TRUE(pages[i].bytes == expected) << "side " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, LibusbPages,
                         ::testing::Values(PageCase{"scsi flatbed", "default", 0, 0},
                                           PageCase{"scsi duplex three sheets", "default", 4, 3},
                                           PageCase{"tagged flatbed", "tagged", 0, 0},
                                           PageCase{"tagged duplex three sheets", "tagged", 4, 3}),
                         RowName());

}  // namespace
}  // namespace qmtest
