// The multi-function scanners through the driver's exports, over the real
// transports and the simulated scanner: a tagged and a TZ2200 device listed
// beside a SCSI-style one, each opened with its family class, and both
// ability records of each.
#include "DriverInterfaceFixture.h"

#include "MacPlatform.h"
#include "TZ2200.h"
#include "TZ4400.h"

#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimHost.h"
#include "TaggedDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

using namespace qmsim;

namespace qmtest {
namespace multi_function_export_test {

// Replaces the USB host under the real transports, so that listing, probing and opening run as in
// the driver while the devices behind them are simulated. A test attaches its models first and
// then uses only the exports.
class MultiFunctionExportTest : public DriverInterfaceTest {
protected:
    void SetUp() override
    {
        DriverInterfaceTest::SetUp();
        host = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base fixture is torn down while the simulated host is still in
        // place, which matters when a failed assertion left a test before its TerminateDriver.
        DriverInterfaceTest::TearDown();
        CMacPlatform::SetUsbHostForTesting(nullptr);
    }

    // The list belongs to the driver and has to be given back through DestroyDeviceList, so the
    // records are copied out first. If the call fails and leaves the list null and the count zero,
    // the result is empty.
    std::vector<DeviceInformation> Exported()
    {
        DeviceInformation* list = nullptr;
        uint32_t count = 0;
        EXPECT_EQ(GetDeviceList(&list, &count, 0xFFFFFFFF), 1);
        std::vector<DeviceInformation> records(list, list + count);
        DestroyDeviceList(list);
        return records;
    }

    void Open(const char* name)
    {
        // The export takes a writable string, so the name is copied together with its terminating
        // zero.
        std::vector<char> selected(name, name + strlen(name) + 1);
        // A failed ASSERT in this helper ends only the helper, not the calling test; the callers
        // therefore check ScannerInst before they dereference it.
        ASSERT_EQ(SelectDevice(selected.data()), 1);
        ASSERT_EQ(InitializeDriver(), 1);
        ASSERT_EQ(InitializeScanner(), 1);
    }

    std::shared_ptr<SimHost> host;
};

std::string Field(const char* text, size_t size)
{
    // Bounded by the size of the field, because a text that fills it completely has no terminating
    // zero.
    return std::string(text, strnlen(text, size));
}

TEST_F(MultiFunctionExportTest, ListsBothKindsBesideTheOthers)
{
    // Attached in a different order from the one expected below, so the result cannot simply be
    // the order of attachment.
    host->AttachModel("tz2200");
    host->AttachModel("tagged");
    host->AttachModel("default");
    std::vector<DeviceInformation> records = Exported();
    ASSERT_EQ(records.size(), 3u);
    // In the order of the supported-device table.
    EXPECT_EQ(Field(records[0].szDeviceName, 256), "usb:0x3f2a:0x0101:PMD61000001");
    EXPECT_EQ(Field(records[1].szDeviceName, 256), "usb:0x3f2a:0x0120:PMM44000001");
    EXPECT_EQ(Field(records[1].szModelName, 64), "PM-M4400");
    EXPECT_EQ(Field(records[1].szVendorName, 64), "Pagemoor");
    EXPECT_EQ(records[1].ScannerType, 0xE4);
    EXPECT_EQ(Field(records[2].szDeviceName, 256), "usb:0x3f2a:0x0130:PMM22000001");
    EXPECT_EQ(Field(records[2].szModelName, 64), "PM-M2200");
    EXPECT_EQ(records[2].ScannerType, 0xA0);
    for (const DeviceInformation& record : records)
        EXPECT_EQ(record.LinkType, 1);
}

TEST_F(MultiFunctionExportTest, ATaggedDeviceOpensWithItsFamilyAndEmulatedAbilities)
{
    // A second device is attached first, so that picking the first one found would open the wrong
    // family.
    host->AttachModel("default");
    std::shared_ptr<TaggedDevice> device = host->AttachModel("tagged")->FunctionAs<TaggedDevice>();
    // The name leaves out the serial number that the listed names end with; vendor and product are
    // enough to select the device.
    Open("usb:0x3f2a:0x0120");
    ASSERT_NE(ScannerInst, nullptr);
    // typeid of the dereferenced pointer gives the class of the object itself, so a base or a
    // derived class would not pass.
    EXPECT_EQ(typeid(*ScannerInst), typeid(CTZ4400));

    SCANNERABILITYEX x;
    // Filled with 0xCC so that a zero such as ButtonNumber must have been written by the driver.
    memset(&x, 0xCC, sizeof x);
    ASSERT_EQ(GetScannerAbilityEx(&x), 1);
    EXPECT_EQ(Field(x.ModelName, sizeof x.ModelName), "PM-M4400");
    EXPECT_EQ(Field(x.FirmwareVersion, sizeof x.FirmwareVersion), "1.05");
    EXPECT_EQ(+x.MaxColorXRes, 600);
    EXPECT_EQ(+x.MaxColorYRes, 600);
    EXPECT_EQ(+x.OpticalRes, 600);
    EXPECT_EQ(+x.FlatbedMaxWidth, 2550);
    EXPECT_EQ(+x.FlatbedMaxLength, 3508);
    EXPECT_EQ(+x.ADFMaxWidth, 2550);
    EXPECT_EQ(+x.ADFMaxLength, 4200);
    EXPECT_EQ(x.ButtonNumber, 0);  // tagged devices report no buttons
    EXPECT_EQ(x.LineartPixelBound, 8);

    SCANNERABILITY a;
    memset(&a, 0xCC, sizeof a);
    ASSERT_EQ(GetScannerAbility(&a), 1);
    // The short record keeps all eight characters for this family, unlike the TZ2200 below, which
    // cuts them.
    EXPECT_EQ(Field(a.Model, sizeof a.Model), "PM-M4400");
    EXPECT_EQ(Field(a.FWversion, sizeof a.FWversion), "1.05");
    EXPECT_EQ(+a.MaxXRes, 600);
    EXPECT_EQ(+a.FlatbedMaxWidth, 2550);
    EXPECT_EQ(+a.ADFMaxLength, 4200);
    EXPECT_EQ(a.HasExtendAbility, 1);

    // Everything went over the tagged protocol: streams, no SCSI-style blocks.
    EXPECT_FALSE(device->CommandsWith(0x1001).empty());
    EXPECT_EQ(TerminateDriver(), 1);
}

TEST_F(MultiFunctionExportTest, ATZ2200DeviceOpensWithItsFamilyAndItsInquiry)
{
    host->AttachModel("tagged");
    // The device is kept under its own type so that the test can look at the SCSI-style commands
    // it received.
    std::shared_ptr<ScsiDevice> device = host->AttachModel("tz2200")->FunctionAs<ScsiDevice>();
    Open("usb:0x3f2a:0x0130");
    ASSERT_NE(ScannerInst, nullptr);
    EXPECT_EQ(typeid(*ScannerInst), typeid(CTZ2200));
    // Every INQUIRY of the probe and the start asked for 96 bytes at once.
    for (const CommandRecord& c : device->CommandsWith(scsi::kInquiry))
        EXPECT_EQ(c.cdb[4], 96);

    SCANNERABILITYEX x;
    memset(&x, 0xCC, sizeof x);
    ASSERT_EQ(GetScannerAbilityEx(&x), 1);
    EXPECT_EQ(Field(x.VendorName, sizeof x.VendorName), "Pagemoor");
    // The long record carries the texts in full; only the short one is cut.
    EXPECT_EQ(Field(x.ModelName, sizeof x.ModelName), "PM-M2200");
    EXPECT_EQ(Field(x.FirmwareVersion, sizeof x.FirmwareVersion), "2.00");
    EXPECT_EQ(+x.MaxColorXRes, 600);
    EXPECT_EQ(+x.FlatbedMaxLength, 3508);
    EXPECT_EQ(+x.ADFMaxLength, 4200);
    EXPECT_EQ(x.HalftoneNum, 4);

    SCANNERABILITY a;
    memset(&a, 0xCC, sizeof a);
    ASSERT_EQ(GetScannerAbility(&a), 1);
    // The family cuts the short record's texts to 7 and 3 characters.
    EXPECT_EQ(Field(a.Model, sizeof a.Model), "PM-M220");
    // "2.00" loses its last character here, just as "PM-M2200" becomes "PM-M220" in the model
    // field.
    EXPECT_EQ(Field(a.FWversion, sizeof a.FWversion), "2.0");
    EXPECT_EQ(+a.FlatbedMaxWidth, 2550);

    NVMDATA nvm;
    ASSERT_EQ(ReadNVMData(&nvm), 1);
    // The same serial number that ends the name of this device in the exported list.
    EXPECT_EQ(Field(nvm.SN, sizeof nvm.SN), "PMM22000001");
    EXPECT_EQ(TerminateDriver(), 1);
}

}  // namespace multi_function_export_test
}  // namespace qmtest
