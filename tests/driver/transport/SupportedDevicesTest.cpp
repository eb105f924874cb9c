// The supported-device table, and the placeholder entries made from its rows.
#include "SupportedDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>


namespace supported_devices_test {

// Counts the rows in front of the first terminating one. The loop has no bound of its own, so it
// ends only because the table holds such a row.
size_t RowCount()
{
    size_t count = 0;
    while (!IsTerminatingRow(AllDevices[count]))
        ++count;
    return count;
}

// strnlen gives back size when no zero byte is found, so a text that fills its whole field counts
// as unterminated. With a size of 16, 15 letters pass (15 < 16) and 16 do not.
bool IsTerminated(const char* text, size_t size)
{
    return strnlen(text, size) < size;
}

TEST(SupportedDevicesTest, SeventyEightModelsAndTheTerminatingRow)
{
    // This stops the test on a mismatch, because the next line uses the constant as an index. The
    // other tests loop up to the same constant without counting again.
    ASSERT_EQ(RowCount(), kSupportedModelCount);
    const SUPPORTED_DEVICE& end = AllDevices[kSupportedModelCount];
    EXPECT_EQ(end.LinkType, 0);
    EXPECT_EQ(end.ASICtype, 0);
    EXPECT_EQ(end.wVendorID, 0xFFFF);
    EXPECT_EQ(end.wProductID, 0xFFFF);
}

TEST(SupportedDevicesTest, RowsAreWellFormedAndUnique)
{
    std::set<std::pair<uint16_t, uint16_t>> ids;
    std::map<int32_t, int> chipTypes;
    for (size_t i = 0; i < kSupportedModelCount; ++i) {
        const SUPPORTED_DEVICE& row = AllDevices[i];
        SCOPED_TRACE(row.szModel);
        EXPECT_TRUE(row.LinkType == QM_LINK_USB || row.LinkType == QM_LINK_USBSCSI);
        EXPECT_GE(row.ASICtype, 1);
        EXPECT_LE(row.ASICtype, 5);
        ++chipTypes[row.ASICtype];
        // insert reports false in second when the pair is already in the set. The key is vendor
        // and product together, so models of one vendor may share its id.
        EXPECT_TRUE(ids.insert({row.wVendorID, row.wProductID}).second) << "ids occur twice";
        EXPECT_TRUE(IsTerminated(row.szVendor, sizeof row.szVendor));
        EXPECT_TRUE(IsTerminated(row.szModel, sizeof row.szModel));
        EXPECT_NE(row.szVendor[0], '\0');
        EXPECT_NE(row.szModel[0], '\0');
        for (uint8_t b : row.Reserved)
            ASSERT_EQ(b, 0);
    }
    // The loop has limited the types to 1 to 5, so five keys mean that each type occurs. The size
    // has to be read before the lookups below, since operator[] adds a key that is not there yet.
    EXPECT_EQ(chipTypes.size(), 5u);
    // The tagged and TZ2200 transports get rows of their own to serve.
    EXPECT_GE(chipTypes[QM_ASIC_TZ4400], 2);
    EXPECT_GE(chipTypes[QM_ASIC_TZ2200], 2);
}

TEST(SupportedDevicesTest, TheSimulatedModelsAndTheDefault)
{
    EXPECT_EQ(DefaultDeviceIds.wVendorID, 0x3f2a);
    EXPECT_EQ(DefaultDeviceIds.wProductID, 0x0101);
    for (uint16_t productId : {0x0101, 0x0102, 0x0103}) {
        SCOPED_TRACE(productId);
        // A null pointer after the loop means that no row has the id pair. The assertion has to
        // come before the two reads through the pointer.
        const SUPPORTED_DEVICE* found = nullptr;
        for (size_t i = 0; i < kSupportedModelCount; ++i)
            if (AllDevices[i].wVendorID == 0x3f2a && AllDevices[i].wProductID == productId)
                found = &AllDevices[i];
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->LinkType, QM_LINK_USB);
        EXPECT_EQ(found->ASICtype, QM_ASIC_Q3);
    }
}

// The vendor ids must stay unassigned, so that no real device is taken for a
// model of this table.
TEST(SupportedDevicesTest, VendorIdsAreNotInThePublicList)
{
    std::ifstream list("/usr/share/misc/usb.ids");
    if (!list)
        list.open("/var/lib/usbutils/usb.ids");
    // The list belongs to the machine and not to the project, so its absence skips the test
    // instead of failing it.
    if (!list)
        GTEST_SKIP() << "no usb.ids on this machine";
    std::set<uint16_t> vendors;
    for (size_t i = 0; i < kSupportedModelCount; ++i)
        vendors.insert(AllDevices[i].wVendorID);
    std::string line;
    // The length is tested before line[4] is read. Device lines start with a tab and do not pass
    // the test of four hex digits, so product ids are never compared with vendor ids.
    while (std::getline(list, line)) {
        // Vendor lines: four hex digits at the start, then two blanks.
        if (line.size() < 6 || line[4] != ' ' ||
            !std::all_of(line.begin(), line.begin() + 4, [](unsigned char c) { return isxdigit(c) != 0; }))
            continue;
        // Four checked hex digits always convert and give at most 0xFFFF, so stoul does not throw
        // here and the cast loses nothing.
        uint16_t vendor = static_cast<uint16_t>(std::stoul(line.substr(0, 4), nullptr, 16));
        EXPECT_EQ(vendors.count(vendor), 0u) << line;
    }
}

// The udev rule that opens the devices to the user names exactly the table's
// models, so a model added to one and not the other is caught.
TEST(SupportedDevicesTest, TheUdevRuleNamesEveryModel)
{
    std::ifstream rules(QM_UDEV_RULES);
    // Unlike the public id list, the rules file is required: if it cannot be opened, the test
    // fails.
    ASSERT_TRUE(rules) << QM_UDEV_RULES;
    std::set<std::pair<uint16_t, uint16_t>> inRules;
    std::string line;
    while (std::getline(rules, line)) {
        unsigned vendor = 0, product = 0;
        char tag[16] = {};
        // A line counts only if all three conversions succeed, so comments and other rules are
        // passed over. ATTR{idVendor}=="3f2a", ATTR{idProduct}=="0101", TAG+="uaccess" yields
        // 0x3f2a, 0x0101 and "uaccess". The width of 15 leaves room for the terminator in tag.
        if (sscanf(line.c_str(), "ATTR{idVendor}==\"%4x\", ATTR{idProduct}==\"%4x\", TAG+=\"%15[a-z]\"", &vendor,
                   &product, tag) == 3) {
            EXPECT_STREQ(tag, "uaccess") << line;
            EXPECT_TRUE(inRules.emplace(vendor, product).second) << "twice: " << line;
        }
    }
    std::set<std::pair<uint16_t, uint16_t>> inTable;
    for (size_t i = 0; i < kSupportedModelCount; ++i)
        inTable.emplace(AllDevices[i].wVendorID, AllDevices[i].wProductID);
    // Comparing whole sets catches both directions: a model without a rule and a rule without a
    // model.
    EXPECT_EQ(inRules, inTable);
}

TEST(SupportedDevicesTest, SupportedUsbDevices)
{
    for (size_t i = 0; i < kSupportedModelCount; ++i)
        EXPECT_TRUE(IsSupportedUsbDevice(AllDevices[i].wVendorID, AllDevices[i].wProductID));
    // Both halves of the pair must match one row. The first call has a listed vendor with another
    // product, the second a listed product number under another vendor.
    EXPECT_FALSE(IsSupportedUsbDevice(0x3f2a, 0x0100));
    EXPECT_FALSE(IsSupportedUsbDevice(0x3f2b, 0x0101));
    EXPECT_FALSE(IsSupportedUsbDevice(0x0000, 0x0000));
    // The terminating row is no model.
    EXPECT_FALSE(IsSupportedUsbDevice(0xFFFF, 0xFFFF));
}

// ---- Placeholders ----

SUPPORTED_DEVICE MakeRow(int32_t link, const char* vendor, const char* model)
{
    // Zero initialisation clears whatever is not set below, the ends of the text fields included,
    // so non-zero bytes in a placeholder can be traced to the values given here.
    SUPPORTED_DEVICE row {};
    row.LinkType = link;
    row.ASICtype = QM_ASIC_Z8;
    row.wVendorID = 0x3f2c;
    row.wProductID = 0x0a0b;
    snprintf(row.szVendor, sizeof row.szVendor, "%s", vendor);
    snprintf(row.szModel, sizeof row.szModel, "%s", model);
    return row;
}

// Views the entry as raw bytes so that tests can check fixed offsets. There is no range check, so
// the offset must lie inside the structure.
const uint8_t* Bytes(const GetDeviceStruct& entry, size_t offset)
{
    return reinterpret_cast<const uint8_t*>(&entry) + offset;
}

// Reads a text that need not be terminated: it ends at the first zero byte or after size bytes,
// whichever comes first.
std::string TextAt(const GetDeviceStruct& entry, size_t offset, size_t size)
{
    const char* text = reinterpret_cast<const char*>(Bytes(entry, offset));
    return std::string(text, strnlen(text, size));
}

// Every byte outside the listed ranges is zero.
void ExpectZeroOutside(const GetDeviceStruct& entry, const std::vector<std::pair<size_t, size_t>>& used)
{
    // Ranges are given as start and size, so {512, 4} covers 512 to 515. A failing ASSERT leaves
    // only this helper, and the calling test goes on.
    for (size_t offset = 0; offset < 1024; ++offset) {
        bool inside = false;
        for (const auto& [start, size] : used)
            inside = inside || (offset >= start && offset < start + size);
        if (!inside) {
            ASSERT_EQ(*Bytes(entry, offset), 0) << "offset " << offset;
        }
    }
}

TEST(PlaceholderTest, Usb)
{
    GetDeviceStruct entry;
    // With this fill, a byte that the builder does not write shows up as 0xEE in the zero check at
    // the end.
    memset(&entry, 0xEE, sizeof entry);
    MakePlaceholderEntry(MakeRow(QM_LINK_USB, "KORVANE", "KV-S510"), &entry);
    EXPECT_STREQ(entry.DevInfo.szDeviceName, "usb:0x3f2c:0x0a0b");
    EXPECT_STREQ(entry.DevInfo.szVendorName, "KORVANE");
    EXPECT_STREQ(entry.DevInfo.szModelName, "KV-S510");
    EXPECT_EQ(entry.DevInfo.szSerialNumber[0], '\0');
    EXPECT_EQ(entry.DevInfo.wVendorID, 0x3f2c);
    EXPECT_EQ(entry.DevInfo.wProductID, 0x0a0b);
    EXPECT_EQ(entry.DevInfo.LinkType, QM_LINK_USB);
    EXPECT_EQ(entry.ASICtype, QM_ASIC_Z8);
    ExpectZeroOutside(entry, {{0, 64}, {256, 64}, {320, 64}, {512, 4}, {640, 4}});
}

TEST(PlaceholderTest, Scsi)
{
    GetDeviceStruct entry;
    MakePlaceholderEntry(MakeRow(QM_LINK_SCSI, "KORVANE", "KV-X910"), &entry);
    EXPECT_STREQ(entry.DevInfo.szDeviceName, "scsi:KORVANE:KV-X910");
    // A SCSI entry has the vendor text at 512, where the USB entries have four bytes in use.
    // KORVANE has seven letters, so the eighth byte of its field is zero.
    EXPECT_EQ(TextAt(entry, 512, 8), "KORVANE");
    EXPECT_EQ(TextAt(entry, 520, 120), "KV-X910");
    EXPECT_EQ(entry.DevInfo.LinkType, QM_LINK_SCSI);
    ExpectZeroOutside(entry, {{0, 64}, {256, 64}, {320, 64}, {512, 8}, {520, 8}, {640, 4}});
}

TEST(PlaceholderTest, UsbAndScsi)
{
    GetDeviceStruct entry;
    MakePlaceholderEntry(MakeRow(QM_LINK_USBSCSI, "PAGEMOOR", "PM-9100X"), &entry);
    EXPECT_STREQ(entry.DevInfo.szDeviceName, "usbscsi:0x3f2c:0x0a0b:PAGEMOOR:PM-9100X");
    EXPECT_EQ(entry.DevInfo.wVendorID, 0x3f2c);
    EXPECT_EQ(entry.DevInfo.wProductID, 0x0a0b);
    // An 8-letter vendor fills its field; the model follows at 524.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bytes(entry, 516)), 8), "PAGEMOOR");
    EXPECT_EQ(TextAt(entry, 524, 116), "PM-9100X");
    EXPECT_EQ(entry.DevInfo.LinkType, QM_LINK_USBSCSI);
    // PM-9100X takes the eight bytes from 524, and everything from 532 up to 640 has to be zero.
    ExpectZeroOutside(entry, {{0, 64}, {256, 64}, {320, 64}, {512, 4}, {516, 8}, {524, 8}, {640, 4}});
}

TEST(PlaceholderTest, LongTextsStayInTheirFields)
{
    GetDeviceStruct entry;
    MakePlaceholderEntry(MakeRow(QM_LINK_USBSCSI, "FIFTEEN-LETTERS", "A MODEL NAME OF 31 CHARACTERS.."), &entry);
    EXPECT_STREQ(entry.DevInfo.szVendorName, "FIFTEEN-LETTERS");
    // The vendor is cut to eight letters without a terminator, because the model starts right
    // behind it at 524. The full 15 letters remain in szVendorName.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bytes(entry, 516)), 8), "FIFTEEN-");
    EXPECT_EQ(TextAt(entry, 524, 116), "A MODEL NAME OF 31 CHARACTERS..");
    // The name uses the uncut vendor. It has 8 + 7 + 7 + 16 + 31 = 69 characters, more than the 64
    // bytes that the other tests allow for it, which is why no zero check follows here.
    EXPECT_STREQ(entry.DevInfo.szDeviceName,
                 "usbscsi:0x3f2c:0x0a0b:FIFTEEN-LETTERS:A MODEL NAME OF 31 CHARACTERS..");
    EXPECT_EQ(entry.DevInfo.LinkType, QM_LINK_USBSCSI);
}

TEST(PlaceholderTest, DualUsb)
{
    GetDeviceStruct entry;
    MakePlaceholderEntry(MakeRow(QM_LINK_DUALUSB, "TELMARA", "TD-610"), &entry);
    // A row has only one id pair, so the placeholder name states the same pair for both halves of
    // the device.
    EXPECT_STREQ(entry.DevInfo.szDeviceName, "dualusb:0x3f2c:0x0a0b:0x3f2c:0x0a0b");
    EXPECT_EQ(entry.DevInfo.wVendorID, 0x3f2c);
    EXPECT_EQ(entry.DevInfo.LinkType, QM_LINK_DUALUSB);
    ExpectZeroOutside(entry, {{0, 64}, {256, 64}, {320, 64}, {512, 4}, {640, 4}});
}

}  // namespace supported_devices_test
