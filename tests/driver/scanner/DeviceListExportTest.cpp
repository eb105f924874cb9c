// The device-list export over the driver's real transports and the simulated
// scanner: what each flag lists, the placeholders, names with serial numbers,
// and a new probe after the driver was stopped.
#include "DriverInterfaceFixture.h"

#include "MacPlatform.h"
#include "SupportedDevices.h"

#include "ModelCatalog.h"
#include "SimHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qmsim;

namespace qmtest {
namespace {

constexpr uint32_t kEveryDevice = 0xFFFFFFFF;  // the scanner object's -1
constexpr uint32_t kDefaultOnly = 0;
constexpr uint32_t kWithPlaceholders = 1;

// Each test gets its own SimHost, so devices attached in one test are not seen by the next. Tests
// attach their models first and then ask for a list, because the devices are probed from within
// the export call.
class DeviceListExportTest : public DriverInterfaceTest {
protected:
    void SetUp() override
    {
        DriverInterfaceTest::SetUp();
        host = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
    }
    void TearDown() override
    {
        // The base class stops the driver here, and that has to come before the host is taken
        // away: the driver still holds devices it opened on this host.
        DriverInterfaceTest::TearDown();
        CMacPlatform::SetUsbHostForTesting(nullptr);
    }

    // The export's records, copied; the export's array is given back.
    std::vector<DeviceInformation> Exported(uint32_t flag)
    {
        // Both outputs start with values an export should not leave behind, so a call that sets
        // neither cannot pass for an empty list. When the count comes back as 0, the pointer must
        // have been set to null as well.
        DeviceInformation* list = reinterpret_cast<DeviceInformation*>(0x1234);
        uint32_t count = 99;
        EXPECT_EQ(GetDeviceList(&list, &count, flag), 1);
        std::vector<DeviceInformation> records;
        if (count == 0) {
            EXPECT_EQ(list, nullptr);
        } else {
            // The records are copied before DestroyDeviceList, since the array must not be read
            // after it. The same call also takes the null pointer of an empty list.
            records.assign(list, list + count);
        }
        DestroyDeviceList(list);
        return records;
    }

    std::shared_ptr<SimHost> host;
};

std::string Text(const char* field, size_t size)
{
    // A text field may be filled to its full width without a terminating zero, so the length is
    // bounded by the field size instead of being searched with strlen.
    return std::string(field, strnlen(field, size));
}

std::string NameOf(const DeviceInformation& d)
{
    return Text(d.szDeviceName, sizeof d.szDeviceName);
}

const uint8_t* BytesOf(const DeviceInformation& d)
{
    return reinterpret_cast<const uint8_t*>(&d);
}

bool AllZero(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// A placeholder of `row` as the export hands it out, byte by byte.
void ExpectPlaceholder(const DeviceInformation& d, const SUPPORTED_DEVICE& row)
{
    SCOPED_TRACE(Text(row.szModel, sizeof row.szModel));
    const uint8_t* bytes = BytesOf(d);
    const std::string vendor = Text(row.szVendor, sizeof row.szVendor);
    const std::string model = Text(row.szModel, sizeof row.szModel);
    char name[256];
    // The name format depends on the link type. A USB-SCSI row puts vendor and model text behind
    // the two ids, while a plain USB row ends after the ids, as in usb:0x3f2a:0x0102, because a
    // placeholder has no serial number to append.
    if (row.LinkType == QM_LINK_USBSCSI)
        snprintf(name, sizeof name, "usbscsi:0x%04x:0x%04x:%s:%s", row.wVendorID, row.wProductID, vendor.c_str(),
                 model.c_str());
    else
        snprintf(name, sizeof name, "usb:0x%04x:0x%04x", row.wVendorID, row.wProductID);
    EXPECT_EQ(NameOf(d), name);
    EXPECT_EQ(Text(d.szVendorName, sizeof d.szVendorName), vendor);
    EXPECT_EQ(Text(d.szModelName, sizeof d.szModelName), model);
    // The name, vendor and model fields take 256 + 64 + 64 = 384 bytes, so the 128 bytes from 384
    // are the whole serial number field. Checking them all also catches leftovers behind a first
    // zero byte.
    EXPECT_TRUE(AllZero(bytes + 384, 128));  // no serial number
    EXPECT_EQ(d.wVendorID, row.wVendorID);
    EXPECT_EQ(d.wProductID, row.wProductID);
    EXPECT_EQ(d.LinkType, row.LinkType);
    EXPECT_EQ(d.ScannerType, 0);
    if (row.LinkType == QM_LINK_USBSCSI) {
        // Vendor text in the 8 bytes at 516, model text from 524.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 516), strnlen(row.szVendor, 8)),
                  vendor.substr(0, 8));
        // This reads up to the first zero byte, so the model text has to be terminated inside the
        // record. The vendor text before it need not be: with 8 or more characters it fills 516 to
        // 523, which is why that comparison is cut to 8.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 524)), model);
    } else {
        EXPECT_TRUE(AllZero(bytes + 516, 124));
    }
    // 645 + 379 = 1024, the end of the record. The link type and scanner type lie between the two
    // zero ranges and are compared by name above.
    EXPECT_TRUE(AllZero(bytes + 645, 379));
}

TEST_F(DeviceListExportTest, OneDeviceWithPlaceholdersForEveryOtherModelInTableOrder)
{
    host->AttachModel("default");
    std::vector<DeviceInformation> records = Exported(kWithPlaceholders);
    ASSERT_EQ(records.size(), kSupportedModelCount);

    const DeviceInformation& device = records[0];  // the default model's row comes first
    EXPECT_EQ(NameOf(device), "usb:0x3f2a:0x0101:PMD61000001");
    EXPECT_STREQ(device.szVendorName, "Pagemoor");
    EXPECT_STREQ(device.szModelName, "PM-6100D");
    EXPECT_STREQ(device.szSerialNumber, "PMD61000001");
    EXPECT_EQ(device.LinkType, QM_LINK_USB);
    EXPECT_EQ(device.ScannerType, 0xA4);
    EXPECT_TRUE(AllZero(BytesOf(device) + 516, 124));
    EXPECT_TRUE(AllZero(BytesOf(device) + 645, 379));

    int usbScsiRows = 0;
    for (size_t i = 1; i < kSupportedModelCount; ++i) {
        // Record i pairs with table row i because the single attached device takes exactly the
        // place of row 0. A second device of one model would shift the rest by one.
        ExpectPlaceholder(records[i], AllDevices[i]);
        usbScsiRows += AllDevices[i].LinkType == QM_LINK_USBSCSI;
    }
    // This makes sure the table really led ExpectPlaceholder through its USB-SCSI branch; without
    // such a row those checks would pass by never running.
    EXPECT_GT(usbScsiRows, 0);
}

TEST_F(DeviceListExportTest, EveryDeviceFlagListsTheFoundDevicesOnly)
{
    host->AttachModel("default");
    std::vector<DeviceInformation> records = Exported(kEveryDevice);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(NameOf(records[0]), "usb:0x3f2a:0x0101:PMD61000001");
    EXPECT_EQ(Exported(kDefaultOnly).size(), 1u);
}

TEST_F(DeviceListExportTest, TwoModelsAreListedInTableOrderAndTheDefaultFlagKeepsTheDefaultModel)
{
    host->AttachModel("flatbed");  // enumerated first, listed second
    host->AttachModel("default");

    std::vector<DeviceInformation> every = Exported(kEveryDevice);
    ASSERT_EQ(every.size(), 2u);
    EXPECT_EQ(every[0].wProductID, kDefaultModelProductId);
    EXPECT_EQ(NameOf(every[1]), "usb:0x3f2a:0x0102");  // no NVRAM, no serial number
    EXPECT_STREQ(every[1].szModelName, "PM-2400F");

    std::vector<DeviceInformation> defaults = Exported(kDefaultOnly);
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].wProductID, kDefaultModelProductId);

    std::vector<DeviceInformation> all = Exported(kWithPlaceholders);
    ASSERT_EQ(all.size(), kSupportedModelCount);
    EXPECT_STREQ(all[0].szSerialNumber, "PMD61000001");
    EXPECT_EQ(all[1].ScannerType, 0x80);  // probed, not a placeholder
    ExpectPlaceholder(all[2], AllDevices[2]);
}

TEST_F(DeviceListExportTest, TheDefaultFlagWithOnlyAnotherModelListsNothing)
{
    host->AttachModel("flatbed");
    EXPECT_TRUE(Exported(kDefaultOnly).empty());
    EXPECT_EQ(Exported(kEveryDevice).size(), 1u);
}

TEST_F(DeviceListExportTest, TwoScannersOfOneModelAreNamedWithTheirSerialNumbers)
{
    host->AttachModel("default");
    host->AttachModel("default");

    std::vector<DeviceInformation> every = Exported(kEveryDevice);
    ASSERT_EQ(every.size(), 2u);
    EXPECT_EQ(NameOf(every[0]), "usb:0x3f2a:0x0101:PMD61000001");
    EXPECT_EQ(NameOf(every[1]), "usb:0x3f2a:0x0101:PMD61000002");
    EXPECT_EQ(Exported(kDefaultOnly).size(), 2u);

    // Both in the default model's place, then the other 77 models.
    std::vector<DeviceInformation> all = Exported(kWithPlaceholders);
    // Two records stand for row 0, so each later row sits one place further on: all[2] is row 1,
    // and the last record is still the last row.
    ASSERT_EQ(all.size(), kSupportedModelCount + 1);
    EXPECT_EQ(NameOf(all[1]), "usb:0x3f2a:0x0101:PMD61000002");
    ExpectPlaceholder(all[2], AllDevices[1]);
    ExpectPlaceholder(all.back(), AllDevices[kSupportedModelCount - 1]);
}

TEST_F(DeviceListExportTest, AfterTheDriverIsStoppedTheDevicesAreProbedAgain)
{
    std::shared_ptr<SimDevice> first = host->AttachModel("default");
    ASSERT_EQ(Exported(kEveryDevice).size(), 1u);
    // The count is taken after the first list, so opens made by that first probe do not matter. A
    // list from the kept result leaves it unchanged, and the probe after TerminateDriver adds
    // exactly one.
    const int opens = first->Counters().opens;
    // Listed again from the probe's list, without touching the device.
    ASSERT_EQ(Exported(kEveryDevice).size(), 1u);
    EXPECT_EQ(first->Counters().opens, opens);

    EXPECT_EQ(TerminateDriver(), 1);
    host->AttachModel("flatbed");
    std::vector<DeviceInformation> records = Exported(kEveryDevice);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].wProductID, kFlatbedModelProductId);
    EXPECT_EQ(first->Counters().opens, opens + 1);
}

}  // namespace
}  // namespace qmtest
