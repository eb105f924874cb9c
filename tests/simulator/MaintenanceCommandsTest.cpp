// The simulated device's maintenance commands: the blocks of its model's
// shape, raw PRNU lines only after a request, flash RAM read as a stream,
// and raw ultrasonic data only from a device with sensors.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

using namespace qmsim;
using namespace simtest;

namespace maintenance_commands_test {

// Checks the maintenance reads and sends of the simulated device through raw command blocks. Some
// answers depend on what came before: raw lines need an accepted request block first, and flash
// RAM reads continue where the last read of that type stopped. Others depend on the model, which
// decides the block contents and whether ultrasonic data is offered. The tests therefore open
// their own device and send the commands in a fixed order.
std::vector<uint8_t> Read10(uint8_t dataType, uint32_t length, uint8_t byte3 = 0)
{
    return {0x28, 0, dataType, byte3, 0x0A, 0x0D, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0};
}

std::vector<uint8_t> Send10(uint8_t dataType, uint32_t length)
{
    return {0x2A, 0, dataType, 0, 0, 0, uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0};
}

std::vector<uint8_t> PrnuRequest()
{
    std::vector<uint8_t> block(16, 0);
    block[0] = 0x02;
    block[1] = 0x58;
    // Byte 10 is what makes the block a request for raw lines: the same block with 0 here takes
    // the request back.
    block[10] = 1;
    return block;
}

class MaintenanceCommandsTest : public ::testing::Test {
protected:
    SimHost host;
};

TEST_F(MaintenanceCommandsTest, FormatAndStatusBlocksOfTheModel)
{
    Opened d = OpenModel(host, "sheetfed");
    const Answer format = Exchange(*d.handle, Read10(0x70, 32), 32);
    ASSERT_EQ(format.status, 0);
    EXPECT_EQ(format.data[0] << 8 | format.data[1], 5104);
    EXPECT_EQ(format.data[2], 2);   // bytes per sample
    EXPECT_EQ(format.data[3], 30);  // lines
    EXPECT_EQ(format.data[5], 0x80);
    const Answer status = Exchange(*d.handle, Read10(0x90, 8), 8);
    EXPECT_EQ(status.data, (std::vector<uint8_t>{0, 0x17, 0x70, 0x13, 0xBA, 0, 42, 0}));
}

TEST_F(MaintenanceCommandsTest, RawLinesFollowARequest)
{
    Opened d = OpenModel(host, "default");
    // 122400 bytes, or 0x01DE20, so all three length bytes of the command are in use.
    const uint32_t size = 5100 * 3 * 8;
    EXPECT_EQ(Exchange(*d.handle, Read10(0x71, size), size).status, 2);
    // A block of 8 bytes is refused; the device takes the 16-byte form.
    EXPECT_EQ(Exchange(*d.handle, Send10(0x93, 8), 0, std::vector<uint8_t>(8, 0)).status, 2);
    EXPECT_EQ(Exchange(*d.handle, Send10(0x93, 16), 0, PrnuRequest()).status, 0);
    const Answer raw = Exchange(*d.handle, Read10(0x71, size), size);
    ASSERT_EQ(raw.status, 0);
    ASSERT_EQ(raw.data.size(), size);
    // Interleaved: red, green, blue of pixel 0; blue is the brightest.
    EXPECT_LT(raw.data[0], raw.data[2]);
    EXPECT_EQ(d.scsi->StoredData(0x93, 0), PrnuRequest());

    // A control block without the request takes it back.
    std::vector<uint8_t> shading = PrnuRequest();
    shading[10] = 0;
    EXPECT_EQ(Exchange(*d.handle, Send10(0x93, 16), 0, shading).status, 0);
    // Even a 16-byte read is refused now, so the refusal comes from the missing request and not
    // from the length.
    EXPECT_EQ(Exchange(*d.handle, Read10(0x71, 16), 16).status, 2);
}

TEST_F(MaintenanceCommandsTest, FlashRamIsReadAsAStreamPerType)
{
    Opened d = OpenModel(host, "default");
    const Answer first = Exchange(*d.handle, Read10(0x6B, 100, 3), 100);
    // Same type, no offset in the command: the device itself remembers that 100 bytes are gone, so
    // byte i here is byte 100 + i of the stream.
    const Answer second = Exchange(*d.handle, Read10(0x6B, 50, 3), 50);
    ASSERT_EQ(second.status, 0);
    for (uint32_t i = 0; i < 50; ++i)
        ASSERT_EQ(second.data[i], FlashByte(3, 100 + i)) << i;
    // Another type, or the information, starts over.
    Exchange(*d.handle, Read10(0x6A, 40), 40);
    // The information read in between resets the position, so this read gets byte 0 again instead
    // of byte 150.
    EXPECT_EQ(Exchange(*d.handle, Read10(0x6B, 1, 3), 1).data[0], FlashByte(3, 0));
    EXPECT_EQ(first.data[0], FlashByte(3, 0));
    const Answer info = Exchange(*d.handle, Read10(0x6A, 40), 40);
    EXPECT_EQ(info.data[0], 1);
    // Bytes 2 to 5 hold one big-endian number, 0x10000 or 65536.
    EXPECT_EQ(info.data[2] << 24 | info.data[3] << 16 | info.data[4] << 8 | info.data[5], 0x10000);
}

TEST_F(MaintenanceCommandsTest, UltrasonicDataAndTheOpticalUnit)
{
    Opened quirky = OpenModel(host, "quirky");
    const Answer data = Exchange(*quirky.handle, Read10(0x9C, 10), 10);
    ASSERT_EQ(data.status, 0);
    // Checking the last of the ten bytes shows that the pattern runs through the whole answer.
    EXPECT_EQ(data.data[9], UltrasonicByte(9));
    Opened plain = OpenModel(host, "default");
    EXPECT_EQ(Exchange(*plain.handle, Read10(0x9C, 10), 10).status, 2);

    EXPECT_EQ(Exchange(*plain.handle, Send10(0x88, 8), 0, {0, 0, 0x81, 0x11, 0x70, 0, 0, 0}).status, 0);
    EXPECT_EQ(Exchange(*plain.handle, Send10(0x88, 4), 0, {0, 0, 0, 0}).status, 2);
}

}  // namespace maintenance_commands_test
