// USB device access of the platform over the simulated scanner: listing,
// opening, bulk transfers, button reports and closing.
#include "MacPlatform.h"
#include "Platform.h"
#include "PlatformTestSupport.h"
#include "DriverGlobals.h"
#include "UsbDeviceList.h"
#include "qmusbdrv.h"

#include "ModelCatalog.h"
#include "ScsiDevice.h"
#include "SimHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

using namespace qmtest;
using namespace qmsim;
using namespace qmusb;

namespace {

// Byte 4 holds the number of bytes asked for, here 5, and has to match the `dataIn` given to
// Command. The larger inquiry further down sends 160 in the same place and reads 160 bytes.
const std::vector<uint8_t> kInquiry5 = {0x12, 0, 0, 0, 5, 0, 0, 0, 0, 0};
// Bytes 7 and 8 hold the length, high byte first: 0x00 0x80 is 128, the count the tests pass to
// Command with this block.
const std::vector<uint8_t> kReadNvram = {0x28, 0x00, 0x69, 0x00, 0x0A, 0x0D, 0x00, 0x00, 0x80, 0x00};

using Report = std::array<uint8_t, 8>;

// Gives each test a private log folder, a fresh simulated host and a platform that talks to that
// host. A test attaches devices to `host`, lists and opens them through `platform`, then checks
// the result from three sides: the returned record, the counters the simulated device keeps, and
// the messages in the driver's log. The host, the bulk timeout and gErrorCode live outside the
// fixture object, so they are set or put back around each test.
class MacPlatformUsbTest : public ::testing::Test {
protected:
    // gErrorCode is a global that an earlier test may have left set, as the closed-record button
    // test does with 250, so it starts from 0 here.
    MacPlatformUsbTest() : log(folder, "16"), host(std::make_shared<SimHost>())
    {
        CMacPlatform::SetUsbHostForTesting(host);
        platform = CPlatform::GetPlatform();
        gErrorCode = 0;
    }
    // The platform goes first, because destroying it closes devices that are still open, and they
    // belong to the host that is taken away next. The timeout is static and would otherwise carry
    // the 50 ms of one test into the next.
    ~MacPlatformUsbTest() override
    {
        CPlatform::DestroyPlatform();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        CMacPlatform::SetBulkTimeoutMs(CMacPlatform::kDefaultBulkTimeoutMs);
    }

    std::vector<USB_DEVICELIST> List()
    {
        // Both outputs start with values a correct call must overwrite. If an empty listing left
        // them alone, the 99 or the pointer value 1 would show up instead of 0 and null.
        USB_DEVICELIST* list = reinterpret_cast<USB_DEVICELIST*>(1);
        uint32_t count = 99;
        platform->GetUSBDeviceList(&list, &count);
        std::vector<USB_DEVICELIST> records(list, list + count);
        if (count == 0) {
            EXPECT_EQ(list, nullptr);
        }
        // The caller owns the array and frees it with delete[]. The records were copied into the
        // vector before this, and deleting the null of an empty list does nothing.
        delete[] list;
        return records;
    }

    // Lists the attached devices and opens the first.
    USB_DEVICELIST OpenFirst()
    {
        std::vector<USB_DEVICELIST> records = List();
        // ASSERT macros return without a value and so cannot be used in a function that returns a
        // record. The check is an EXPECT followed by an early return of a zeroed record.
        EXPECT_FALSE(records.empty());
        if (records.empty())
            return USB_DEVICELIST{};
        USB_DEVICELIST record = records[0];
        EXPECT_TRUE(platform->InitializeDevice(&record));
        return record;
    }

    // One command of the SCSI-style protocol through the platform: the
    // block, `dataIn` bytes, the status byte (-1 when a step failed).
    int Command(USB_DEVICELIST* record, std::vector<uint8_t> cdb, std::vector<uint8_t>* data, size_t dataIn)
    {
        // Blocks go out as exactly 10 bytes, so a shorter one is filled up with zeros: the 6-byte
        // inquiry {0x12, 0, 0, 0, 160, 0} gets four more.
        cdb.resize(10, 0);
        if (!platform->USBbulkWrite(record, cdb.data(), 10))
            return -1;
        data->assign(dataIn, 0);
        if (dataIn > 0 && !platform->USBbulkRead(record, data->data(), static_cast<uint32_t>(dataIn)))
            return -1;
        // The status is read as a separate one-byte transfer after the data. A real status lies in
        // 0 to 255, so -1 cannot be mistaken for one.
        uint8_t status = 0xFF;
        if (!platform->USBbulkRead(record, &status, 1))
            return -1;
        return status;
    }

    std::vector<uint8_t> Buttons(USB_DEVICELIST* record, uint32_t length = 8, bool* ok = nullptr)
    {
        // The 0xEE filling makes bytes that GetButtonState leaves untouched visible. Tests that
        // expect zeros therefore prove that the whole buffer was written, also when the call
        // fails.
        std::vector<uint8_t> buffer(length, 0xEE);
        bool result = platform->GetButtonState(record, buffer.data(), length);
        if (ok)
            *ok = result;
        return buffer;
    }

    bool Logged(const std::string& message) { return HasMessage(log.Messages(), message); }
    int CountLogged(const std::string& message)
    {
        int count = 0;
        for (const std::string& m : log.Messages())
            count += m == message;
        return count;
    }

    // Attaches a device with free choice of ids and endpoints, for cases the catalogue models do
    // not cover, such as ids the driver must not list.
    std::shared_ptr<SimDevice> AttachDevice(uint16_t vendorId, uint16_t productId,
                                            std::vector<UsbConfiguration> configurations)
    {
        DeviceDescriptor descriptor;
        descriptor.vendorId = vendorId;
        descriptor.productId = productId;
        descriptor.configurations = std::move(configurations);
        return host->Attach(std::make_shared<SimDevice>(descriptor));
    }

    // The order of these members matters: `log` is built from `folder`, so the folder has to be
    // declared first, and it is then also destroyed after the log.
    TempFolder folder;
    ScopedDriverLog log;
    std::shared_ptr<SimHost> host;
    // Not owned here. CPlatform creates and destroys the object, so after DestroyPlatform this
    // pointer must be fetched again before it is used.
    CPlatform* platform = nullptr;
};

// ---- Listing ----

TEST_F(MacPlatformUsbTest, NoDeviceGivesAnEmptyList)
{
    EXPECT_TRUE(List().empty());
    EXPECT_TRUE(Logged("CMacPlatform::GetUSBDeviceList in"));
    EXPECT_TRUE(Logged("CMacPlatform::GetDeviceList out, pdwCount = 0"));
}

// Eleven devices are attached: three supported ones, a known vendor with an unknown product, three
// supported, a foreign vendor, three supported. The list must hold the nine in the order they were
// attached, with no gaps where the two others stood.
TEST_F(MacPlatformUsbTest, NineSupportedDevicesAmongOthersAreListedInOrder)
{
    const char* models[] = {"default", "flatbed", "quirky"};
    std::vector<std::shared_ptr<SimDevice>> supported;
    for (int i = 0; i < 9; ++i) {
        supported.push_back(host->AttachModel(models[i % 3]));
        if (i == 2)
            AttachDevice(0x3f2a, 0x7777, DeviceDescriptor::OneConfiguration(DeviceDescriptor::ScannerEndpoints()));
        if (i == 5)
            AttachDevice(0x1234, 0x5678, DeviceDescriptor::OneConfiguration(DeviceDescriptor::ScannerEndpoints()));
    }
    std::vector<USB_DEVICELIST> records = List();
    ASSERT_EQ(records.size(), 9u);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const DeviceDescriptor descriptor = supported[i]->Descriptor();
        EXPECT_EQ(records[i].DevInfo.LinkType, 1);
        EXPECT_EQ(records[i].DevInfo.wVendorID, descriptor.vendorId);
        EXPECT_EQ(records[i].DevInfo.wProductID, descriptor.productId);
        char name[32];
        snprintf(name, sizeof name, "usb:0x%04x:0x%04x", descriptor.vendorId, descriptor.productId);
        EXPECT_STREQ(records[i].DevInfo.szDeviceName, name);
        EXPECT_STREQ(records[i].DevInfo.szSerialNumber, "");
        // The key ties a record to one particular device. Name and ids cannot do that, since each
        // model occurs three times here.
        EXPECT_EQ(records[i].EnumerationKey, supported[i]->Key());
        EXPECT_EQ(records[i].hOpenDevice, 0u);
        EXPECT_EQ(supported[i]->Counters().opens, 0);  // listing opens nothing
    }
    EXPECT_TRUE(Logged("    Location ID: 0x1100000, GetDeviceSpeed = 3, GetDeviceVendor = 0x3f2a, "
                       "GetDeviceProduct = 0x0101"));
    // A device left out of the list is still logged. It was attached eighth, which gives location
    // 0x1800000, as the first one has 0x1100000.
    EXPECT_TRUE(Logged("    Location ID: 0x1800000, GetDeviceSpeed = 3, GetDeviceVendor = 0x1234, "
                       "GetDeviceProduct = 0x5678"));
    EXPECT_TRUE(Logged("CMacPlatform::GetDeviceList out, pdwCount = 9"));
}

// Two failures with different reach: a descriptor that cannot be read costs the list that one
// device, while a failed enumeration gives an empty list. The log shows the negative error code as
// 32 unsigned bits, so -11 appears as 0xfffffff5.
TEST_F(MacPlatformUsbTest, ListingSkipsAnUnreadableDeviceAndReportsAFailedSearch)
{
    std::shared_ptr<SimDevice> broken = host->AttachModel("default");
    host->AttachModel("flatbed");
    broken->FailStep(Step::DescriptorRead, USB_ERROR_IO);
    std::vector<USB_DEVICELIST> records = List();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].DevInfo.wProductID, kFlatbedModelProductId);
    EXPECT_TRUE(Logged("IOCreatePlugInInterfaceForService returned 0xffffffff."));

    host->FailEnumeration(USB_ERROR_NO_MEM);
    EXPECT_TRUE(List().empty());
    EXPECT_TRUE(Logged("    IOServiceGetMatchingServices returned 0xfffffff5"));
}

// ---- Opening ----

struct LayoutCase {
    const char* name;
    std::vector<UsbConfiguration> configurations;
    bool opens;
    // Pipe addresses expected in the record after the attempt. 0 stands for none, and a layout
    // that fails to open must leave all three at 0.
    uint8_t bulkIn, bulkOut, interruptIn;
    // Null for layouts that open; the test uses this to choose between looking for the failure
    // message and closing the device.
    const char* failedStep;  // text of "CMacPlatform::ReadPerDevice. %s"
    bool claimed;            // the interface was claimed before the failure
};

// Bit 7 of the address is the direction and the low bits are the number: 0x81 is logged as
// direction=1, number=1, and 0x02 is an out pipe with number 2.
UsbEndpoint Bulk(uint8_t address)
{
    return {address, USB_TRANSFER_BULK, 512, 0};
}
UsbEndpoint Interrupt(uint8_t address)
{
    return {address, USB_TRANSFER_INTERRUPT, 8, 10};
}
std::vector<UsbConfiguration> Interface0(std::vector<UsbEndpoint> endpoints)
{
    return DeviceDescriptor::OneConfiguration(std::move(endpoints));
}

// Opening needs one bulk pipe in each direction, while interrupt-in is optional. When a kind
// occurs twice the later one is taken, so 0x83 replaces 0x81. The second layout opens with
// interrupt-in 0, because 0x03 is an out pipe and 0x84 is isochronous there.
TEST_F(MacPlatformUsbTest, EndpointLayouts)
{
    // A configuration that exists but has no interface fails later than a device with no
    // configuration, though both fail before anything is claimed.
    UsbConfiguration noInterface;
    noInterface.interfaceCount = 0;
    const LayoutCase cases[] = {
        {"last of each kind wins", Interface0({Bulk(0x81), Bulk(0x02), Bulk(0x83), Interrupt(0x84)}), true, 0x83,
         0x02, 0x84, nullptr, true},
        {"interrupt out and isochronous ignored",
         Interface0({Bulk(0x01), Bulk(0x82), Interrupt(0x03), {0x84, USB_TRANSFER_ISOCHRONOUS, 1024, 1}}), true, 0x82,
         0x01, 0x00, nullptr, true},
        {"no bulk-out", Interface0({Bulk(0x81), Interrupt(0x83)}), false, 0, 0, 0, "cannot find valid endpoint",
         true},
        {"no bulk-in", Interface0({Bulk(0x01), Interrupt(0x83)}), false, 0, 0, 0, "cannot find valid endpoint", true},
        {"zero endpoints", Interface0({}), false, 0, 0, 0, "numPipes = 0 !!", true},
        {"no interface", {noInterface}, false, 0, 0, 0, "IOIteratorNext return NULL", false},
        {"no configuration", {}, false, 0, 0, 0, "GetNumberOfConfigurations fail", false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each layout leaves one device in the list, so records[0] is the device
        // under test and its counters start at zero.
        auto sharedHost = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(sharedHost);
        DeviceDescriptor descriptor;
        descriptor.vendorId = kSimVendorId;
        descriptor.productId = kDefaultModelProductId;
        descriptor.configurations = c.configurations;
        std::shared_ptr<SimDevice> device = sharedHost->Attach(std::make_shared<SimDevice>(descriptor));
        std::vector<USB_DEVICELIST> records = List();
        ASSERT_EQ(records.size(), 1u);
        USB_DEVICELIST record = records[0];

        EXPECT_EQ(platform->InitializeDevice(&record), c.opens);
        // USBopen reports whether the record is open and does not open it: the device counts a
        // single open after both calls, and a closed record gets false.
        EXPECT_EQ(platform->USBopen(&record), c.opens);
        EXPECT_EQ(record.byBulkInPipe, c.bulkIn);
        EXPECT_EQ(record.byBulkOutPipe, c.bulkOut);
        EXPECT_EQ(record.byInterruptInPipe, c.interruptIn);
        if (c.failedStep) {
            EXPECT_TRUE(Logged(std::string("CMacPlatform::ReadPerDevice. ") + c.failedStep));
            EXPECT_EQ(record.hOpenDevice, 0u);
        } else {
            // Needed just for layouts that opened. After a failed InitializeDevice the device is
            // already closed again, which the counters below confirm without a call to
            // TerminateDevice.
            platform->TerminateDevice(&record);
        }
        // Opened or not, nothing stays open or claimed, and only our own
        // claim brings a reset.
        DeviceCounters counters = device->Counters();
        EXPECT_EQ(counters.opens, 1);
        EXPECT_EQ(counters.closes, 1);
        EXPECT_EQ(counters.claims, c.claimed ? 1 : 0);
        EXPECT_EQ(counters.releases, counters.claims);
        EXPECT_EQ(counters.resets, c.claimed ? 1 : 0);
        EXPECT_FALSE(platform->USBopen(&record));
    }
    // These messages come from different layouts in the loop; the log keeps them all. The last
    // line is the interrupt-out pipe 0x03, which is logged although it is not used.
    EXPECT_TRUE(Logged("    numConf = 1"));
    EXPECT_TRUE(Logged("    numPipes = 4"));
    EXPECT_TRUE(Logged("1. direction=1, number=1, transferType=2, maxPacketSize=512, interval=0"));
    EXPECT_TRUE(Logged("4. direction=1, number=4, transferType=3, maxPacketSize=8, interval=10"));
    EXPECT_TRUE(Logged("3. direction=0, number=3, transferType=3, maxPacketSize=8, interval=10"));
}

struct StepCase {
    Step step;
    const char* failedStep;
    int configuredAs;  // the device's active configuration before opening
};

// Makes one opening step after another fail and checks that the log names it and that the device
// is not left open. SetConfiguration starts from configuration 0, because the call is skipped when
// the wanted configuration is already active and the fault would never be met.
TEST_F(MacPlatformUsbTest, EachFailingOpeningStepIsNamedAndCleansUp)
{
    const StepCase cases[] = {
        {Step::Open, "USBDeviceOpen", 1},
        {Step::ConfigurationCount, "GetNumberOfConfigurations fail", 1},
        {Step::ConfigurationDescriptor, "GetConfigurationDescriptorPtr fail", 1},
        {Step::SetConfiguration, "SetConfiguration", 0},
        {Step::ClaimInterface, "USBInterfaceOpen", 1},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.failedStep);
        auto sharedHost = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(sharedHost);
        std::shared_ptr<SimDevice> device = sharedHost->AttachModel("default");
        DeviceDescriptor descriptor = device->Descriptor();
        descriptor.activeConfiguration = c.configuredAs;
        device->SetDescriptor(descriptor);
        // Set before the listing, yet still waiting when InitializeDevice runs, because listing
        // does not go through these opening steps.
        device->FailStep(c.step, USB_ERROR_IO);
        std::vector<USB_DEVICELIST> records = List();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_FALSE(platform->InitializeDevice(&records[0]));
        EXPECT_TRUE(Logged(std::string("CMacPlatform::ReadPerDevice. ") + c.failedStep));
        DeviceCounters counters = device->Counters();
        // Compared with each other and not with 1, since one of the cases fails in the open
        // itself.
        EXPECT_EQ(counters.opens, counters.closes);
        EXPECT_EQ(counters.claims, 0);
        EXPECT_EQ(counters.resets, 0);
        // The step fails once: the next open goes through.
        EXPECT_TRUE(platform->InitializeDevice(&records[0]));
        platform->TerminateDevice(&records[0]);
    }
}

// One device starts in configuration 1 and the other in 0. Only the second gets a
// SetConfiguration, after which it reports 1 as active.
TEST_F(MacPlatformUsbTest, ConfigurationIsSetOnlyWhenItDiffers)
{
    std::shared_ptr<SimDevice> configured = host->AttachModel("default");
    std::shared_ptr<SimDevice> unconfigured = host->AttachModel("default");
    DeviceDescriptor descriptor = unconfigured->Descriptor();
    descriptor.activeConfiguration = 0;
    unconfigured->SetDescriptor(descriptor);
    std::vector<USB_DEVICELIST> records = List();
    ASSERT_EQ(records.size(), 2u);
    for (USB_DEVICELIST& record : records) {
        ASSERT_TRUE(platform->InitializeDevice(&record));
        platform->TerminateDevice(&record);
    }
    EXPECT_EQ(configured->Counters().setConfigurations, 0);
    EXPECT_EQ(unconfigured->Counters().setConfigurations, 1);
    EXPECT_EQ(unconfigured->Descriptor().activeConfiguration, 1);
}

// With equal names and ids the key decides which device is opened. The serial text at offset 46 of
// the NVRAM block, ending in 2 or 1, shows which device really answered.
TEST_F(MacPlatformUsbTest, TwoIdenticalDevicesStayApartByTheirKeys)
{
    std::shared_ptr<SimDevice> first = host->AttachModel("default");
    std::shared_ptr<SimDevice> second = host->AttachModel("default");
    std::vector<USB_DEVICELIST> records = List();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[0].DevInfo.szDeviceName, records[1].DevInfo.szDeviceName);

    USB_DEVICELIST record = records[1];
    ASSERT_TRUE(platform->InitializeDevice(&record));
    EXPECT_EQ(first->Counters().opens, 0);
    EXPECT_EQ(second->Counters().opens, 1);
    std::vector<uint8_t> nvram;
    ASSERT_EQ(Command(&record, kReadNvram, &nvram, 128), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&nvram[46]), "PMD61000002");
    platform->TerminateDevice(&record);

    // The second is unplugged: its record falls back to the first with its ids.
    host->Detach(second);
    ASSERT_TRUE(platform->InitializeDevice(&record));
    EXPECT_EQ(first->Counters().opens, 1);
    // Falling back to another device rewrites the key in the caller's record, so later calls with
    // it refer to the first device.
    EXPECT_EQ(record.EnumerationKey, first->Key());
    ASSERT_EQ(Command(&record, kReadNvram, &nvram, 128), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&nvram[46]), "PMD61000001");
    platform->TerminateDevice(&record);

    host->Detach(first);
    EXPECT_FALSE(platform->InitializeDevice(&record));
}

// Both ids are written as four lower-case hex digits, so 0x00AB becomes 00ab. The underscore stays
// even when the serial number is empty.
TEST_F(MacPlatformUsbTest, FriendlyNameJoinsIdsAndSerialNumber)
{
    USB_DEVICELIST record;
    memset(&record, 0, sizeof record);
    record.DevInfo.wVendorID = 0x1234;
    record.DevInfo.wProductID = 0x00AB;
    strcpy(record.DevInfo.szSerialNumber, "X1");
    char name[256];
    platform->GetDeviceFriendlyName(&record, name);
    EXPECT_STREQ(name, "Mac123400ab_X1");
    EXPECT_TRUE(Logged("MacIO friendly name = Mac123400ab_X1"));

    record.DevInfo.szSerialNumber[0] = '\0';
    platform->GetDeviceFriendlyName(&record, name);
    EXPECT_STREQ(name, "Mac123400ab_");
}

// ---- Bulk transfers ----

TEST_F(MacPlatformUsbTest, BulkReadIsAssembledFromOneBytePieces)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("quirky");  // bulk-in is the later pipe 0x83
    USB_DEVICELIST record = OpenFirst();
    EXPECT_EQ(record.byBulkInPipe, 0x83);
    // Each bulk read now brings one byte, so USBbulkRead has to go on reading until it has the
    // requested length.
    device->SetBulkInChunkSize(1);
    std::vector<uint8_t> data;
    ASSERT_EQ(Command(&record, kInquiry5, &data, 5), 0);
    ASSERT_EQ(data[4], 200);
    int readsBefore = device->Counters().bulkReads;
    ASSERT_EQ(Command(&record, {0x12, 0, 0, 0, 160, 0}, &data, 160), 0);
    EXPECT_EQ(device->Counters().bulkReads - readsBefore, 161);  // 160 data pieces and the status
    EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 25), "ZX-9000 Q");
    InquiryImage inquiry = device->FunctionAs<ScsiDevice>()->Inquiry();
    EXPECT_EQ(data, std::vector<uint8_t>(inquiry.begin(), inquiry.end()));
    platform->TerminateDevice(&record);
}

// An empty answer is repeated up to a limit. One fewer than kMaxZeroLengthReads still leads to the
// data; with 1000 queued, the call fails after exactly kMaxZeroLengthReads reads. The transfers
// are made one by one instead of through Command, so that the count covers the data read alone.
TEST_F(MacPlatformUsbTest, ZeroLengthReadsAreBounded)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    USB_DEVICELIST record = OpenFirst();
    uint8_t cdb[10];
    std::copy(kInquiry5.begin(), kInquiry5.end(), cdb);
    uint8_t data[5];

    // A few empty answers are waited out.
    ASSERT_TRUE(platform->USBbulkWrite(&record, cdb, 10));
    device->QueueZeroLengthReads(CMacPlatform::kMaxZeroLengthReads - 1);
    EXPECT_TRUE(platform->USBbulkRead(&record, data, 5));
    EXPECT_EQ(data[4], 155);

    // A device that answers nothing for ever is given up.
    ASSERT_TRUE(platform->USBbulkWrite(&record, cdb, 10));
    device->QueueZeroLengthReads(1000);
    int readsBefore = device->Counters().bulkReads;
    EXPECT_FALSE(platform->USBbulkRead(&record, data, 5));
    EXPECT_EQ(device->Counters().bulkReads - readsBefore, CMacPlatform::kMaxZeroLengthReads);
    platform->TerminateDevice(&record);
}

TEST_F(MacPlatformUsbTest, BulkTransfersHaveATimeLimitAndATimeoutFails)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    USB_DEVICELIST record = OpenFirst();
    std::vector<uint8_t> data;
    ASSERT_EQ(Command(&record, kInquiry5, &data, 5), 0);
    EXPECT_EQ(device->Counters().lastBulkTimeoutMs, 60000u);

    // Short enough to keep the test quick. The 10-second bound below lies far under the default of
    // 60 seconds, so a read that ignored the new limit would be noticed.
    CMacPlatform::SetBulkTimeoutMs(50);
    uint8_t status = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform->USBbulkRead(&record, &status, 1));  // nothing was asked: no answer comes
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(device->Counters().lastBulkTimeoutMs, 50u);
    // The logged code is the error with its sign removed: 0xfffffff9 is -7 and gives 0x7, and the
    // stall below is -9 and gives 0x9.
    EXPECT_TRUE(Logged("*** CMacPlatform::USBbulkRead err=0xfffffff9, code=0x7"));

    device->FailTransfer(1, TransferFault::Timeout, Direction::Out);
    uint8_t cdb[10] = {};
    EXPECT_FALSE(platform->USBbulkWrite(&record, cdb, 10));

    // The fault is limited to the in direction, so the command block still goes out and one of
    // Command's reads fails, which gives the -1.
    device->FailTransfer(2, TransferFault::Stall, Direction::In);
    EXPECT_EQ(Command(&record, kInquiry5, &data, 5), -1);
    EXPECT_TRUE(Logged("*** CMacPlatform::USBbulkRead err=0xfffffff7, code=0x9"));
    platform->TerminateDevice(&record);
}

TEST_F(MacPlatformUsbTest, BulkCallsOnAClosedRecordFail)
{
    host->AttachModel("default");
    std::vector<USB_DEVICELIST> records = List();
    ASSERT_EQ(records.size(), 1u);
    USB_DEVICELIST record = records[0];
    uint8_t bytes[10] = {};
    EXPECT_FALSE(platform->USBopen(&record));
    EXPECT_FALSE(platform->USBbulkWrite(&record, bytes, 10));
    EXPECT_FALSE(platform->USBbulkRead(&record, bytes, 1));
    // Closing a record that was never opened counts as success, unlike the calls before it.
    EXPECT_TRUE(platform->USBclose(&record));

    ASSERT_TRUE(platform->InitializeDevice(&record));
    // Copies share one open device: the copy works without an open of its own, and closing through
    // the original closes it for the copy too, although the copy's fields have not changed.
    USB_DEVICELIST copy = record;  // the transports copy records by value
    EXPECT_TRUE(platform->USBopen(&copy));
    platform->TerminateDevice(&record);
    EXPECT_FALSE(platform->USBopen(&copy));
    EXPECT_FALSE(platform->USBbulkWrite(&copy, bytes, 10));
    EXPECT_FALSE(platform->USBbulkRead(&copy, bytes, 1));
    platform->TerminateDevice(&copy);  // closing twice is harmless
    platform->TerminateDevice(&record);

    // Unplugged while open.
    ASSERT_TRUE(platform->InitializeDevice(&record));
    host->Detach(host->Devices()[0]);
    EXPECT_FALSE(platform->USBbulkWrite(&record, bytes, 10));
    platform->TerminateDevice(&record);
}

// ---- Button reports ----

TEST_F(MacPlatformUsbTest, ButtonReportIsHandedOutOnceThenZeros)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    USB_DEVICELIST record = OpenFirst();
    device->PushReport({1, 2, 3, 4, 5, 6, 7, 8});

    bool ok = false;
    // The request is longer than the 8-byte report, so the remaining 8 bytes come back as zeros.
    std::vector<uint8_t> first = Buttons(&record, 16, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(first, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Buttons(&record, 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(Buttons(&record, 4), std::vector<uint8_t>(4, 0));

    device->PushReport({0, 0x40, 0, 0, 0, 0, 0, 0});
    // A short request still uses up the whole report. The six bytes that did not fit are dropped,
    // and the next poll gives zeros.
    EXPECT_EQ(Buttons(&record, 2), (std::vector<uint8_t>{0, 0x40}));
    EXPECT_EQ(Buttons(&record, 8), std::vector<uint8_t>(8, 0));

    // The test does not call InitButton itself, so this message shows that the driver starts the
    // interrupt read on its own.
    EXPECT_TRUE(Logged("CMacPlatform::InitButton in"));
    EXPECT_TRUE(Logged("01 02 03 04 05 06 07 08"));
    EXPECT_TRUE(Logged("CMacPlatform::MacButtonAsyncCallBack.numBytesRead = 8"));
    EXPECT_TRUE(Logged("CMacPlatform::GetButtonState out, kr = 0x0"));
    platform->TerminateDevice(&record);
}

TEST_F(MacPlatformUsbTest, OneReadStaysPendingWhateverTheNumberOfPolls)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    USB_DEVICELIST record = OpenFirst();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(platform->InitButton(&record));  // arming again changes nothing
    // Reports come at i = 0, 10, 20, 30 and 40. The other 45 polls find nothing new and must not
    // submit another read.
    for (int i = 0; i < 50; ++i) {
        if (i % 10 == 0)
            device->PushReport({static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, 0});
        Buttons(&record);
    }
    DeviceCounters counters = device->Counters();
    EXPECT_EQ(counters.maxPendingInterruptReads, 1);
    EXPECT_EQ(counters.pendingInterruptReads, 1);
    // One read to start with, then one after each of the five reports.
    EXPECT_EQ(counters.interruptSubmits, 6);
    EXPECT_EQ(CountLogged("CMacPlatform::InitButton out"), 3);
    platform->TerminateDevice(&record);
}

// A failed read is not resubmitted by its callback, so none is pending until the next poll starts
// one. That makes three submits: the first poll, the second poll, and the new read after the
// report arrived.
TEST_F(MacPlatformUsbTest, FailedButtonReadIsStartedAgainByTheNextPoll)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    USB_DEVICELIST record = OpenFirst();
    device->PushInterruptError(USB_ERROR_PIPE);
    EXPECT_EQ(Buttons(&record), std::vector<uint8_t>(8, 0));
    EXPECT_TRUE(Logged("*** CMacPlatform::MacButtonAsyncCallBack result err=0xfffffff7, code=0x9"));
    EXPECT_EQ(device->Counters().pendingInterruptReads, 0);
    device->PushReport({7, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Buttons(&record)[0], 7);
    EXPECT_EQ(device->Counters().interruptSubmits, 3);
    platform->TerminateDevice(&record);
}

// The record is listed but not opened. The call fails, yet it still clears the buffer, so a caller
// that ignores the result sees no pressed button.
TEST_F(MacPlatformUsbTest, ButtonsOfAClosedRecordFailWithError250)
{
    host->AttachModel("default");
    std::vector<USB_DEVICELIST> records = List();
    bool ok = true;
    EXPECT_EQ(Buttons(&records[0], 8, &ok), std::vector<uint8_t>(8, 0));
    EXPECT_FALSE(ok);
    EXPECT_EQ(gErrorCode.load(), 250u);
}

// By the time TerminateDevice returns, the pending read has been cancelled once and none is left.
// The interface is then released and the device closed, in the order the log shows.
TEST_F(MacPlatformUsbTest, ClosingCancelsThePendingReadAndWaitsForIt)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    USB_DEVICELIST record = OpenFirst();
    Buttons(&record);
    ASSERT_EQ(device->Counters().pendingInterruptReads, 1);
    platform->TerminateDevice(&record);
    DeviceCounters counters = device->Counters();
    EXPECT_EQ(counters.pendingInterruptReads, 0);
    EXPECT_EQ(counters.interruptCancels, 1);
    EXPECT_EQ(counters.closes, 1);
    EXPECT_EQ(counters.releases, 1);
    EXPECT_EQ(counters.resets, 1);
    std::vector<std::string> messages = log.Messages();
    // Gives the position of a message, or the number of messages when it is missing. As each
    // position must be smaller than the next and the last smaller than that number, the
    // comparisons also prove that none is missing.
    auto at = [&](const std::string& m) { return std::find(messages.begin(), messages.end(), m) - messages.begin(); };
    EXPECT_LT(at("CMacPlatform::TerminateDevice in (usb:0x3f2a:0x0101)"), at("CFRunLoopRemoveSource"));
    EXPECT_LT(at("CFRunLoopRemoveSource"), at("Close InterfaceInterface"));
    EXPECT_LT(at("Close InterfaceInterface"), at("Close DeviceInterface"));
    EXPECT_LT(at("Close DeviceInterface"), at("CMacPlatform::TerminateDevice out"));
    EXPECT_LT(at("CMacPlatform::TerminateDevice out"), static_cast<long>(messages.size()));

    // Opened again, the record reads buttons again.
    ASSERT_TRUE(platform->InitializeDevice(&record));
    device->PushReport({5, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Buttons(&record)[0], 5);
    platform->TerminateDevice(&record);
}

TEST_F(MacPlatformUsbTest, DestroyingThePlatformClosesOpenDevices)
{
    std::shared_ptr<SimDevice> device = host->AttachModel("default");
    USB_DEVICELIST record = OpenFirst();
    Buttons(&record);
    // The record is deliberately not closed first. The new platform does not know the handle left
    // in it, so USBopen gives false.
    CPlatform::DestroyPlatform();
    DeviceCounters counters = device->Counters();
    EXPECT_EQ(counters.closes, 1);
    EXPECT_EQ(counters.pendingInterruptReads, 0);
    platform = CPlatform::GetPlatform();
    EXPECT_FALSE(platform->USBopen(&record));
}

// ---- Back-end choice ----

TEST_F(MacPlatformUsbTest, EnvironmentChoosesTheSimulatedModels)
{
    // The fixture's host and platform are removed first, so the two models listed below can only
    // come from the variable, which has to be set before the new platform is made.
    CMacPlatform::SetUsbHostForTesting(nullptr);
    CPlatform::DestroyPlatform();
    setenv("QM_SIMULATED_SCANNER", "default,quirky", 1);
    platform = CPlatform::GetPlatform();
    std::vector<USB_DEVICELIST> records = List();
    // Cleared after the listing and before the first ASSERT, which may leave the test early and
    // would otherwise pass the variable on to later tests.
    unsetenv("QM_SIMULATED_SCANNER");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].DevInfo.wProductID, kDefaultModelProductId);
    EXPECT_EQ(records[1].DevInfo.wProductID, kQuirkyModelProductId);
    ASSERT_TRUE(platform->InitializeDevice(&records[1]));
    std::vector<uint8_t> data;
    EXPECT_EQ(Command(&records[1], kInquiry5, &data, 5), 0);
    platform->TerminateDevice(&records[1]);
}

}  // namespace
