// The device list joined from the transports' lists, and the choice of the
// transport that opens a listed device. The transports are played by fakes.
#include "SupportedDevices.h"
#include "MacPlatform.h"
#include "PlatformTestSupport.h"
#include "Platform.h"
#include "RecordingTransport.h"
#include "TransportTable.h"
#include "USBobject.h"

#include "SimHost.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace qmtest;

// The generic USB transport only has to fill the slots that CIoObject leaves open.
static_assert(!std::is_abstract<CUSBobject>::value, "CUSBobject declares every transport slot");

namespace device_list_test {

// What each fake transport lists, by TransportKind. The fakes are plain functions without an
// object, so their input and their records live in globals, which the fixture clears before each
// test.
std::vector<GetDeviceStruct> gFakeLists[kTransportCount];
// The transports in the order in which their lists were asked for.
std::vector<TransportKind> gAskOrder;
// The transports that were told to open a device, in order.
std::vector<TransportKind> gOpened;
// What each fake returns from its open; null plays a failed one.
CIoObject* gOpenResult[kTransportCount] = {};

// The signature of a list function has no argument for the transport, so the template makes a
// separate function for each kind, which knows its own index.
template <TransportKind Kind>
void FakeList(GetDeviceStruct** list, uint32_t* count)
{
    gAskOrder.push_back(Kind);
    const std::vector<GetDeviceStruct>& entries = gFakeLists[Kind];
    *count = static_cast<uint32_t>(entries.size());
    *list = nullptr;
    // An empty list stays a null pointer with count 0. Otherwise the caller gets an array of its
    // own made with new[], so gFakeLists can change afterwards.
    if (!entries.empty()) {
        *list = new GetDeviceStruct[entries.size()];
        std::copy(entries.begin(), entries.end(), *list);
    }
}

// Ignores the entry: the tests look at which transport was asked, not at what it would do with the
// device.
template <TransportKind Kind>
CIoObject* FakeOpen(GetDeviceStruct*)
{
    gOpened.push_back(Kind);
    return gOpenResult[Kind];
}

// A device as a USB transport lists it. Its name carries the ids as four hexadecimal digits and,
// if there is one, the serial number: usb:0x3f2a:0x0101:SER-B.
GetDeviceStruct UsbDevice(uint16_t vendorId, uint16_t productId, const char* serial = "")
{
    GetDeviceStruct entry {};
    DeviceInformation& d = entry.DevInfo;
    if (*serial)
        snprintf(d.szDeviceName, sizeof d.szDeviceName, "usb:0x%04x:0x%04x:%s", vendorId, productId, serial);
    else
        snprintf(d.szDeviceName, sizeof d.szDeviceName, "usb:0x%04x:0x%04x", vendorId, productId);
    snprintf(d.szVendorName, sizeof d.szVendorName, "PAGEMOOR");
    // Not a name from the device table, so a list that replaced the transport's information by the
    // table's would fail the comparison.
    snprintf(d.szModelName, sizeof d.szModelName, "FROM INQUIRY");
    snprintf(d.szSerialNumber, sizeof d.szSerialNumber, "%s", serial);
    d.wVendorID = vendorId;
    d.wProductID = productId;
    d.LinkType = QM_LINK_USB;
    d.ScannerType = 0xA4;
    entry.ASICtype = 99;  // the table's chip type counts, not the transport's
    return entry;
}

// SCSI devices have no USB ids; those fields stay 0, and the table row has to be found by vendor
// and model name.
GetDeviceStruct ScsiDevice(const char* vendor, const char* model, const char* name)
{
    GetDeviceStruct entry {};
    DeviceInformation& d = entry.DevInfo;
    snprintf(d.szDeviceName, sizeof d.szDeviceName, "%s", name);
    snprintf(d.szVendorName, sizeof d.szVendorName, "%s", vendor);
    snprintf(d.szModelName, sizeof d.szModelName, "%s", model);
    d.LinkType = QM_LINK_SCSI;
    return entry;
}

// The row for a pair of ids, so that the tests needn't know its place in the table. Unknown ids
// fail the test but return 0, which lets it run on with a valid index.
size_t RowOf(uint16_t vendorId, uint16_t productId)
{
    for (size_t i = 0; i < kSupportedModelCount; ++i)
        if (AllDevices[i].wVendorID == vendorId && AllDevices[i].wProductID == productId)
            return i;
    ADD_FAILURE() << "no row for the ids";
    return 0;
}

// Leaves out ASICtype, which the joined list takes from the table and which therefore differs from
// the 99 of the fake device.
bool SameDeviceInformation(const GetDeviceStruct& a, const GetDeviceStruct& b)
{
    return memcmp(&a.DevInfo, &b.DevInfo, sizeof a.DevInfo) == 0;
}

// Lists what is attached and nothing else. The other flags used here are 0, for the default model
// only, and 1, which adds a placeholder for each model without a device.
constexpr uint32_t kEveryDevice = 0xFFFFFFFF;  // the scanner object's -1

class DeviceListTest : public ::testing::Test {
protected:
    // The log is set up in the folder, so the folder must stay declared before it: members are
    // built in the order of their declaration and destroyed in reverse.
    DeviceListTest() : log(folder, "12")
    {
        // The first two entries are the list and the open function. The fourth makes a list
        // afresh; where it is null, as here, the ordinary list function serves for that too.
        SetTransportForTesting(kTransportGenericUsb, {&FakeList<kTransportGenericUsb>, &FakeOpen<kTransportGenericUsb>, nullptr, nullptr, nullptr});
        SetTransportForTesting(kTransportTagged, {&FakeList<kTransportTagged>, &FakeOpen<kTransportTagged>, nullptr, nullptr, nullptr});
        SetTransportForTesting(kTransportTZ2200, {&FakeList<kTransportTZ2200>, &FakeOpen<kTransportTZ2200>, nullptr, nullptr, nullptr});
        SetTransportForTesting(kTransportScsi, {&FakeList<kTransportScsi>, &FakeOpen<kTransportScsi>, nullptr, nullptr, nullptr});
        for (auto& list : gFakeLists)
            list.clear();
        gAskOrder.clear();
        gOpened.clear();
        // Each transport opens an object of its own, so the returned pointer tells which one was
        // used.
        for (int kind = 0; kind < kTransportCount; ++kind)
            gOpenResult[kind] = &transports[kind];
    }
    ~DeviceListTest() override
    {
        // The driver's own transports come back first, so that the release after it reaches them
        // and not the fakes.
        RestoreTransportsForTesting();
        // What the driver's own transports kept must not reach the next test.
        CIoObject::ReleaseTransports();
        // The pointer may still lead to one of `transports`, which are destroyed with this
        // fixture.
        CIoObject::m_pIO = nullptr;
        delete[] list;
        CPlatform::DestroyPlatform();
        // Takes back the host that DriverTransportsNow sets; for the other tests this changes
        // nothing.
        CMacPlatform::SetUsbHostForTesting(nullptr);
    }

    // Frees the list of the call before, so a test can call this as often as it likes; the
    // destructor frees the last one.
    void List(uint32_t flag)
    {
        delete[] list;
        list = nullptr;
        // A value that no list has, so a call that leaves the count alone can't pass for one that
        // sets it.
        count = 12345;
        CIoObject::GetDeviceList(&list, &count, flag);
    }

    TempFolder folder;
    ScopedDriverLog log;
    RecordingTransport transports[kTransportCount];
    GetDeviceStruct* list = nullptr;
    uint32_t count = 0;
};

TEST_F(DeviceListTest, OneDeviceWithPlaceholdersForEveryOtherModel)
{
    // The fake is deliberately not the first row, so the device has to take its place among the
    // placeholders by its ids.
    GetDeviceStruct device = UsbDevice(0x3f2a, 0x0102);
    gFakeLists[kTransportGenericUsb] = {device};
    List(1);
    ASSERT_EQ(count, kSupportedModelCount);
    ASSERT_NE(list, nullptr);
    const size_t deviceRow = RowOf(0x3f2a, 0x0102);
    for (size_t i = 0; i < kSupportedModelCount; ++i) {
        SCOPED_TRACE(AllDevices[i].szModel);
        EXPECT_EQ(list[i].ASICtype, AllDevices[i].ASICtype);
        if (i == deviceRow) {
            EXPECT_TRUE(SameDeviceInformation(list[i], device));
        } else {
            GetDeviceStruct placeholder;
            // The local entry starts uninitialised and is compared as a whole, so this holds only
            // while MakePlaceholderEntry writes every byte of it.
            MakePlaceholderEntry(AllDevices[i], &placeholder);
            EXPECT_EQ(memcmp(&list[i], &placeholder, sizeof placeholder), 0);
        }
    }
    EXPECT_TRUE(HasMessage(log.Messages(), "CIoObject::GetDeviceList in"));
    // The line ends with the number of entries, one for each row of the table. A model added to
    // the table changes this text.
    EXPECT_TRUE(HasMessage(log.Messages(), "CIoObject::GetDeviceList out = 78"));
}

TEST_F(DeviceListTest, PlaceholderBytesInTheList)
{
    // Nothing is attached, so every entry is a placeholder and can be found at the index of its
    // table row.
    List(1);
    ASSERT_EQ(count, kSupportedModelCount);
    const GetDeviceStruct& usb = list[RowOf(0x3f2a, 0x0102)];
    const uint8_t* usbBytes = reinterpret_cast<const uint8_t*>(&usb);
    EXPECT_STREQ(usb.DevInfo.szDeviceName, "usb:0x3f2a:0x0102");
    // Fixes the layout as well as the values: the vendor id lies at offset 512 and the product id
    // behind it, each with its low byte first.
    EXPECT_EQ(Hex(usbBytes + 512, 4), "2A 3F 02 01");
    EXPECT_EQ(usb.DevInfo.LinkType, QM_LINK_USB);

    const GetDeviceStruct& both = list[RowOf(0x3f2a, 0x0110)];
    const char* bothBytes = reinterpret_cast<const char*>(&both);
    EXPECT_STREQ(both.DevInfo.szDeviceName, "usbscsi:0x3f2a:0x0110:PAGEMOOR:PM-9100X");
    // The vendor field has eight bytes and the model name begins right after them at 524, so the
    // text is read by its length and not up to a zero byte.
    EXPECT_EQ(std::string(bothBytes + 516, 8), "PAGEMOOR");
    EXPECT_STREQ(bothBytes + 524, "PM-9100X");
    EXPECT_EQ(both.DevInfo.LinkType, QM_LINK_USBSCSI);
    EXPECT_EQ(both.ASICtype, QM_ASIC_Q3);
    EXPECT_EQ(both.DevInfo.szSerialNumber[0], '\0');
}

TEST_F(DeviceListTest, OneDeviceWithoutPlaceholders)
{
    gFakeLists[kTransportGenericUsb] = {UsbDevice(0x3f2a, 0x0101)};
    List(kEveryDevice);
    ASSERT_EQ(count, 1u);
    // The fake gave 99 as the chip type; this value comes from the table.
    EXPECT_EQ(list[0].ASICtype, QM_ASIC_Q3);
    EXPECT_STREQ(list[0].DevInfo.szDeviceName, "usb:0x3f2a:0x0101");
}

TEST_F(DeviceListTest, DefaultModelOnly)
{
    gFakeLists[kTransportGenericUsb] = {UsbDevice(0x3f2a, 0x0102)};
    List(0);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(list, nullptr);  // made, though empty, since a transport listed a device

    // The default model is 0x0101 and comes second here, so the entry must be chosen by its ids
    // and not by its place in the transport's list.
    gFakeLists[kTransportGenericUsb] = {UsbDevice(0x3f2a, 0x0102), UsbDevice(0x3f2a, 0x0101)};
    List(0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0].DevInfo.wProductID, 0x0101);
}

TEST_F(DeviceListTest, NothingAttached)
{
    GetDeviceStruct untouched {};
    for (uint32_t flag : {0u, 2u, kEveryDevice}) {
        SCOPED_TRACE(flag);
        // Points at a local object, so that a pointer left alone can be told from one set to null.
        // With no device listed the call writes only the count, and callers have to initialise the
        // pointer themselves.
        GetDeviceStruct* result = &untouched;
        uint32_t n = 7;
        CIoObject::GetDeviceList(&result, &n, flag);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(result, &untouched);
    }
    // Placeholders come from the table alone, so this flag gives a full list even with nothing
    // attached.
    List(1);
    EXPECT_EQ(count, kSupportedModelCount);
}

TEST_F(DeviceListTest, TwoDevicesOfOneModelFollowTheTable)
{
    // Listed out of table order on purpose. The result follows the rows of the table, and devices
    // of the same row keep the transport's order: SER-B stays before SER-A, with no sorting by
    // serial number.
    gFakeLists[kTransportGenericUsb] = {UsbDevice(0x3f2b, 0x2001), UsbDevice(0x3f2a, 0x0101, "SER-B"),
                                        UsbDevice(0x3f2a, 0x0103), UsbDevice(0x3f2a, 0x0101, "SER-A")};
    List(kEveryDevice);
    ASSERT_EQ(count, 4u);
    EXPECT_STREQ(list[0].DevInfo.szDeviceName, "usb:0x3f2a:0x0101:SER-B");
    EXPECT_STREQ(list[0].DevInfo.szSerialNumber, "SER-B");
    EXPECT_STREQ(list[1].DevInfo.szDeviceName, "usb:0x3f2a:0x0101:SER-A");
    EXPECT_STREQ(list[2].DevInfo.szDeviceName, "usb:0x3f2a:0x0103");
    EXPECT_STREQ(list[3].DevInfo.szDeviceName, "usb:0x3f2b:0x2001");

    List(1);
    // Four devices fill three rows, and each remaining row adds a placeholder: 4 + (rows - 3) is
    // one more than the rows.
    ASSERT_EQ(count, kSupportedModelCount + 1);
    EXPECT_STREQ(list[0].DevInfo.szDeviceName, "usb:0x3f2a:0x0101:SER-B");
    EXPECT_STREQ(list[1].DevInfo.szDeviceName, "usb:0x3f2a:0x0101:SER-A");
    EXPECT_STREQ(list[2].DevInfo.szDeviceName, "usb:0x3f2a:0x0102");  // placeholder
    EXPECT_STREQ(list[3].DevInfo.szDeviceName, "usb:0x3f2a:0x0103");

    List(0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(list[1].DevInfo.szSerialNumber, "SER-A");
}

TEST_F(DeviceListTest, TransportsAreAskedAndJoinedInTheirOrders)
{
    gFakeLists[kTransportGenericUsb] = {UsbDevice(0x3f2a, 0x0110, "U")};
    gFakeLists[kTransportTagged] = {UsbDevice(0x3f2a, 0x0110, "T")};
    gFakeLists[kTransportTZ2200] = {UsbDevice(0x3f2a, 0x0110, "Z")};
    // Written in lower case, so the names must be matched with the table without regard to case.
    gFakeLists[kTransportScsi] = {ScsiDevice("pagemoor", "pm-9100x", "scsi:S")};
    List(kEveryDevice);
    // Two orders that are easily mixed up: SCSI is asked last, but within a row its devices come
    // second, right after those of the generic USB transport.
    EXPECT_EQ(gAskOrder, (std::vector<TransportKind> {kTransportGenericUsb, kTransportTagged, kTransportTZ2200,
                                                     kTransportScsi}));
    ASSERT_EQ(count, 4u);
    EXPECT_STREQ(list[0].DevInfo.szDeviceName, "usb:0x3f2a:0x0110:U");
    EXPECT_STREQ(list[1].DevInfo.szDeviceName, "scsi:S");
    EXPECT_STREQ(list[2].DevInfo.szDeviceName, "usb:0x3f2a:0x0110:T");
    EXPECT_STREQ(list[3].DevInfo.szDeviceName, "usb:0x3f2a:0x0110:Z");
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(list[i].ASICtype, QM_ASIC_Q3);
}

// A list afresh is joined the same way from each transport's list afresh,
// or from its list when it has none of its own (as the fakes here, but one).
TEST_F(DeviceListTest, AListAfreshJoinsTheTransportsListsAfresh)
{
    // Static, because the lambda below captures nothing and can use only objects that exist for
    // the whole program.
    static const GetDeviceStruct fresh = UsbDevice(0x3f2a, 0x0102, "FRESH");
    SetTransportForTesting(kTransportGenericUsb,
                           {&FakeList<kTransportGenericUsb>, &FakeOpen<kTransportGenericUsb>, nullptr,
                            [](GetDeviceStruct** entries, uint32_t* entryCount, std::vector<USB_DEVICELIST>*) {
                                *entries = new GetDeviceStruct[1]{fresh};
                                *entryCount = 1;
                            },
                            nullptr});
    // Must not appear in the result: this transport has a function for the list afresh, so its
    // ordinary list isn't asked, and it is also absent from gAskOrder.
    gFakeLists[kTransportGenericUsb] = {UsbDevice(0x3f2a, 0x0101, "KEPT")};
    gFakeLists[kTransportTagged] = {UsbDevice(0x3f2a, 0x0120, "T")};

    CIoObject::GetDeviceListAfresh(&list, &count, kEveryDevice);

    EXPECT_EQ(gAskOrder, (std::vector<TransportKind>{kTransportTagged, kTransportTZ2200, kTransportScsi}));
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(list[0].DevInfo.szDeviceName, "usb:0x3f2a:0x0102:FRESH");
    EXPECT_STREQ(list[1].DevInfo.szDeviceName, "usb:0x3f2a:0x0120:T");
    // The chip type again comes from the table row of the ids, 0x0120 here, also for a list made
    // afresh.
    EXPECT_EQ(list[1].ASICtype, QM_ASIC_TZ4400);
}

TEST_F(DeviceListTest, ScsiEntriesBelongOnlyToRowsWithScsi)
{
    // The first model has a table row, but one for USB only. The last name is just the beginning
    // of KV-X910, so a name has to match in full.
    gFakeLists[kTransportScsi] = {ScsiDevice("PAGEMOOR", "PM-6100D", "scsi:usb-only model"),
                                  ScsiDevice("KORVANE", "KV-X910", "scsi:both"),
                                  ScsiDevice("KORVANE", "KV-X91", "scsi:other model")};
    List(kEveryDevice);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(list[0].DevInfo.szDeviceName, "scsi:both");
    // The default selection keeps SCSI entries only without a model name.
    List(0);
    EXPECT_EQ(count, 0u);
}

TEST_F(DeviceListTest, DevicesOutsideTheTableAreLeftOut)
{
    // The ids are those of the default model, but a found device must be linked by USB or SCSI;
    // the combined link type belongs to table rows and placeholders. The other two entries have
    // ids without a row.
    GetDeviceStruct odd = UsbDevice(0x3f2a, 0x0101);
    odd.DevInfo.LinkType = QM_LINK_USBSCSI;
    gFakeLists[kTransportGenericUsb] = {UsbDevice(0x3f2a, 0x0100), UsbDevice(0xFFFF, 0xFFFF), odd};
    List(kEveryDevice);
    EXPECT_EQ(count, 0u);
}

// A link and chip type and the transport that must open such an entry.
struct RouteCase {
    int32_t linkType;
    int32_t chipType;
    TransportKind opener;  // kTransportCount: nothing is opened
};

TEST_F(DeviceListTest, InitializeDeviceChoosesTheTransport)
{
    // The link type decides first. SCSI goes to the SCSI transport whatever the chip; for USB the
    // chip picks the tagged or the TZ2200 transport, and any other chip here, 0 included, the
    // generic one. The remaining links open nothing.
    const RouteCase cases[] = {
        {QM_LINK_USB, QM_ASIC_Q3, kTransportGenericUsb},    {QM_LINK_USB, QM_ASIC_RX61, kTransportGenericUsb},
        {QM_LINK_USB, QM_ASIC_Z8, kTransportGenericUsb},    {QM_LINK_USB, 0, kTransportGenericUsb},
        {QM_LINK_USB, QM_ASIC_TZ4400, kTransportTagged},    {QM_LINK_USB, QM_ASIC_TZ2200, kTransportTZ2200},
        {QM_LINK_SCSI, QM_ASIC_Q3, kTransportScsi},         {QM_LINK_SCSI, QM_ASIC_TZ4400, kTransportScsi},
        {QM_LINK_USBSCSI, QM_ASIC_Q3, kTransportCount},     {QM_LINK_DUALUSB, QM_ASIC_Q3, kTransportCount},
        {QM_LINK_NONE, QM_ASIC_Q3, kTransportCount},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "link " << c.linkType << ", chip " << c.chipType);
        gOpened.clear();
        // A pointer left from an earlier device. InitializeDevice has to replace it or clear it,
        // also where no transport fits.
        CIoObject::m_pIO = &transports[0];
        GetDeviceStruct entry = UsbDevice(0x3f2a, 0x0101);
        entry.DevInfo.LinkType = c.linkType;
        entry.ASICtype = c.chipType;
        CIoObject* opened = CIoObject::InitializeDevice(&entry);
        if (c.opener == kTransportCount) {
            EXPECT_TRUE(gOpened.empty());
            EXPECT_EQ(opened, nullptr);
        } else {
            // Exactly one open, so no other transport was tried before or after the right one.
            EXPECT_EQ(gOpened, std::vector<TransportKind> {c.opener});
            EXPECT_EQ(opened, &transports[c.opener]);
        }
        EXPECT_EQ(CIoObject::m_pIO, opened);
    }
}

TEST_F(DeviceListTest, AFailedOpenLeavesNoTransport)
{
    gOpenResult[kTransportGenericUsb] = nullptr;
    // After a failed open the earlier transport must not stay in use, so the pointer has to end up
    // null.
    CIoObject::m_pIO = &transports[0];
    GetDeviceStruct entry = UsbDevice(0x3f2a, 0x0101);
    EXPECT_EQ(CIoObject::InitializeDevice(&entry), nullptr);
    EXPECT_EQ(CIoObject::m_pIO, nullptr);
}

// With the driver's own transports and no scanner attached (whatever
// QM_SIMULATED_SCANNER says): the generic USB transport finds none, the
// tagged and TZ2200 transports are not part of the driver yet, and SCSI finds
// nothing on this system.
TEST_F(DeviceListTest, DriverTransportsNow)
{
    // A simulated host with no scanner on it takes the place of the machine's USB, so a device
    // that happens to be plugged in can't change the result.
    CMacPlatform::SetUsbHostForTesting(std::make_shared<qmsim::SimHost>());
    RestoreTransportsForTesting();
    List(kEveryDevice);
    EXPECT_EQ(count, 0u);
    // List set the pointer to null before the call, and without devices it is left that way.
    EXPECT_EQ(list, nullptr);
    List(1);
    EXPECT_EQ(count, kSupportedModelCount);

    for (int32_t chip : {QM_ASIC_Q3, QM_ASIC_TZ4400, QM_ASIC_TZ2200}) {
        GetDeviceStruct entry = UsbDevice(0x3f2a, 0x0101);
        entry.ASICtype = chip;
        EXPECT_EQ(CIoObject::InitializeDevice(&entry), nullptr);
    }
    GetDeviceStruct scsi;
    // The placeholder of this row has the combined link type, which opens nothing. It is set to
    // SCSI so that the call gets as far as the SCSI transport.
    MakePlaceholderEntry(AllDevices[RowOf(0x3f2a, 0x0110)], &scsi);
    scsi.DevInfo.LinkType = QM_LINK_SCSI;
    EXPECT_EQ(CIoObject::InitializeDevice(&scsi), nullptr);
    // The null result alone would look the same if no transport had been chosen; the two log lines
    // show that the SCSI one was really called.
    EXPECT_TRUE(HasMessage(log.Messages(), "CSCSIobject::InitializeDevice in"));
    EXPECT_TRUE(HasMessage(log.Messages(), "CSCSIobject::InitializeDevice out"));
}

}  // namespace device_list_test
