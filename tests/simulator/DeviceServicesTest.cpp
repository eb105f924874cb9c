// The simulated device's services: the lamp and its warm-up, the LED number,
// power saving and multi-feed data; and the shape checks on the tables a
// host sends before a scan.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

using namespace qmsim;
using namespace simtest;

namespace device_services_test {

// Sends service commands and tables to simulated devices and checks the status, the data read back
// and the state kept inside the device. Read10 and Send10 build the ten-byte command blocks, with
// a two-byte qualifier and a three-byte length, highest byte first. The lamp test replaces the
// device's clock to step through the warm-up, and the parameterized SentTable test runs one send
// per table shape on a freshly opened model.
std::vector<uint8_t> Read10(uint8_t dataType, uint16_t qualifier, uint32_t length)
{
    return {0x28, 0, dataType, 0, uint8_t(qualifier >> 8), uint8_t(qualifier), uint8_t(length >> 16),
            uint8_t(length >> 8), uint8_t(length), 0};
}

std::vector<uint8_t> Send10(uint8_t dataType, uint16_t qualifier, uint32_t length)
{
    std::vector<uint8_t> cdb = Read10(dataType, qualifier, length);
    // Both commands share one layout, so only the operation code changes from read to send.
    cdb[0] = 0x2A;
    return cdb;
}

class DeviceServicesTest : public ::testing::Test {
protected:
    // The at(0) throws when the device returned no data, so a refused read fails the test instead
    // of yielding a stray value.
    uint8_t LampStatus(Opened& d) { return Exchange(*d.handle, Read10(0xA0, 0x0A0D, 1), 1).data.at(0); }

    SimHost host;
};

TEST_F(DeviceServicesTest, TheLampWarmsUpForTheModelsTimeAfterSwitchingOn)
{
    Opened d = OpenModel(host, "default");
    auto now = std::chrono::steady_clock::now();
    // The device asks this lambda for the time. It captures now by reference, so moving the
    // variable forward passes the warm-up without waiting.
    d.scsi->Services().SetClock([&now] { return now; });
    EXPECT_EQ(LampStatus(d), 1);  // ready at power-on

    EXPECT_EQ(Exchange(*d.handle, Send10(0xA0, 0, 1), 0, {0}).status, 0);
    EXPECT_EQ(LampStatus(d), 0);
    EXPECT_EQ(Exchange(*d.handle, Send10(0xA0, 0, 1), 0, {1}).status, 0);
    EXPECT_EQ(LampStatus(d), 2);
    // One millisecond short of the model's warm-up the status must still be 2; the next
    // millisecond turns it to 1. This pins the limit exactly.
    now += FindModel("default")->lampWarmUp - std::chrono::milliseconds(1);
    EXPECT_EQ(LampStatus(d), 2);
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(LampStatus(d), 1);
    // Switching on a lit lamp does not start another warm-up.
    EXPECT_EQ(Exchange(*d.handle, Send10(0xA0, 0, 1), 0, {1}).status, 0);
    EXPECT_EQ(LampStatus(d), 1);
    // Anything but 0 or 1 is refused.
    EXPECT_EQ(Exchange(*d.handle, Send10(0xA0, 0, 1), 0, {2}).status, 2);
}

TEST_F(DeviceServicesTest, LedNumberPowerSavingAndMultiFeedData)
{
    Opened d = OpenModel(host, "sheetfed");
    EXPECT_EQ(Exchange(*d.handle, Send10(0xA4, 0, 8), 0, {5, 0, 0, 0, 0, 0, 0, 0}).status, 0);
    const Answer led = Exchange(*d.handle, Read10(0xA1, 0, 16), 16);
    // The number sent in byte 0 of the eight-byte block comes back in byte 6 of the sixteen-byte
    // answer.
    EXPECT_EQ(led.data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Exchange(*d.handle, Send10(0xA4, 0, 4), 0, {5, 0, 0, 0}).status, 2);

    // The minutes are one big-endian word: 0x012C is 300.
    EXPECT_EQ(Exchange(*d.handle, Send10(0xA2, 0, 2), 0, {0x01, 0x2C}).status, 0);
    EXPECT_EQ(d.scsi->Services().PowerSavingMinutes(), 300);

    const std::vector<uint8_t> data = {9, 8, 7, 6, 5};
    EXPECT_EQ(Exchange(*d.handle, Send10(0x8D, 0x0A0D, 5), 0, data).status, 0);
    // Asks for one byte more than was stored; the rest of the answer is filled with zero.
    EXPECT_EQ(Exchange(*d.handle, Read10(0x8D, 0x0A0D, 6), 6).data, (std::vector<uint8_t>{9, 8, 7, 6, 5, 0}));
    EXPECT_EQ(Exchange(*d.handle, Send10(0xA5, 0x0A0D, 8), 0, std::vector<uint8_t>(8, 0)).status, 0);
    // After the 0xA5 send the stored 9, 8 no longer come back, so that command cleared the
    // multi-feed data.
    EXPECT_EQ(Exchange(*d.handle, Read10(0x8D, 0x0A0D, 2), 2).data, (std::vector<uint8_t>{0, 0}));

    // A model without the multi-feed data refuses it.
    Opened plain = OpenModel(host, "default");
    EXPECT_EQ(Exchange(*plain.handle, Read10(0x8D, 0x0A0D, 4), 4).status, 2);
}

struct TableCase {
    const char* name;
    const char* model;
    uint8_t dataType;
    uint16_t qualifier;
    size_t length;
    bool accepted;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of TableCase. Without it a failure would show the case as raw bytes.
void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class SentTable : public DeviceServicesTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(SentTable, IsKeptWhenItHasTheModelsShape)
{
    const TableCase& c = GetParam();
    Opened d = OpenModel(host, c.model);
    std::vector<uint8_t> table(c.length);
    // The changing pattern (byte 85 is 255, byte 86 wraps to 2) lets the comparison below notice
    // shifted or reordered bytes, which a constant fill would hide.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i * 3);
    const Answer a = Exchange(*d.handle, Send10(c.dataType, c.qualifier, uint32_t(c.length)), 0, table);
    EXPECT_EQ(a.status, c.accepted ? 0 : 2);
    // A refused table must leave nothing behind: StoredData is then expected to be empty for that
    // type and qualifier.
    EXPECT_EQ(d.scsi->StoredData(c.dataType, c.qualifier), c.accepted ? table : std::vector<uint8_t>());
}

// The right length depends on the model: 256 gamma bytes for default, 512 for flatbed and 4096,
// sixteen times 256, for quirky. Concern areas need 16 bytes on sheetfed, and default refuses
// them. The lambda turns the name field into the test name, so it must be unique and hold only
// characters valid in an identifier.
INSTANTIATE_TEST_SUITE_P(
    ByDataType, SentTable,
    ::testing::Values(TableCase{"GammaOfTheDefaultChip", "default", 0x81, 2, 256, true},
                      TableCase{"GammaWithTheWrongLength", "default", 0x81, 0, 512, false},
                      TableCase{"GammaOfAFourthChannel", "default", 0x81, 3, 256, false},
                      TableCase{"GammaOfTheSixteenCopyChip", "quirky", 0x81, 1, 4096, true},
                      TableCase{"GammaOfTheWordChip", "flatbed", 0x81, 0, 512, true},
                      TableCase{"ConcernAreasOfTwoSensors", "sheetfed", 0x8C, 0, 16, true},
                      TableCase{"ConcernAreasOfOneSensorTooFew", "sheetfed", 0x8C, 0, 8, false},
                      TableCase{"ConcernAreasWithoutSensors", "default", 0x8C, 0, 8, false},
                      TableCase{"LeadingTuning", "sheetfed", 0x96, 1, 4, true},
                      TableCase{"TrailingTuning", "sheetfed", 0x95, 2, 4, true},
                      TableCase{"TuningOfTheWrongLength", "sheetfed", 0x95, 0, 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace device_services_test
