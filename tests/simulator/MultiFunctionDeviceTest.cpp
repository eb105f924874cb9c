// The simulated multi-function scanners on their own, driven through the USB
// host interface: the tagged device's framing, status blocks and streams, and
// the TZ2200 variant of the command set.
#include "SimTestSupport.h"

#include "TagStream.h"
#include "TaggedDevice.h"
#include "Tz2200Device.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qmsim;
using namespace simtest;

namespace {

// Drives simulated multi-function devices over the bulk pipes, without the Exchange helper for the
// tagged ones. Block builds the 64-byte command with its little-endian length, check code, code
// and parameter; the device answers a 32-byte status, then data flows in either direction, and a
// second status closes a command that moved data. Tests must read these parts in that order, since
// they share one pipe. The last test covers the TZ2200, which takes SCSI-style commands and splits
// image data into several transfers.
std::vector<uint8_t> Block(uint16_t code, uint16_t parameter, uint64_t length, uint32_t checkCode)
{
    std::vector<uint8_t> block(64, 0);
    memcpy(block.data(), "#VEXO123", 8);
    PutLittleEndian(&block[8], length, 8);
    PutLittleEndian(&block[16], checkCode, 4);
    PutLittleEndian(&block[20], code, 2);
    PutLittleEndian(&block[22], parameter, 2);
    return block;
}

// The decoded status block. The device echoes the check code of the command, which ties a status
// to the command it answers.
struct Status {
    std::string id;
    uint32_t code = 0;
    uint64_t dataSize = 0;
    uint32_t checkCode = 0;
};

// Takes the identifier from bytes 0 to 3, the code from 4 to 7, the data size from 8 to 15 and the
// check code from 16 to 19, numbers little-endian. It consumes the status from the pipe, so a test
// must call it exactly once for each status due.
Status ReadStatus(qmusb::UsbDeviceHandle& handle)
{
    uint8_t bytes[32] = {};
    size_t done = 0;
    EXPECT_EQ(handle.bulkRead(kBulkIn, bytes, sizeof bytes, &done, kTimeoutMs), qmusb::USB_OK);
    EXPECT_EQ(done, sizeof bytes);
    return {std::string(reinterpret_cast<char*>(bytes), 4), static_cast<uint32_t>(GetLittleEndian(bytes + 4, 4)),
            GetLittleEndian(bytes + 8, 8), static_cast<uint32_t>(GetLittleEndian(bytes + 16, 4))};
}

// ASSERT_EQ leaves only this helper on failure; the calling test runs on and fails at its next
// read.
void Write(qmusb::UsbDeviceHandle& handle, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    ASSERT_EQ(handle.bulkWrite(kBulkOut, bytes.data(), bytes.size(), &done, kTimeoutMs), qmusb::USB_OK);
}

std::vector<uint8_t> Read(qmusb::UsbDeviceHandle& handle, size_t length)
{
    std::vector<uint8_t> bytes(length);
    size_t done = 0;
    EXPECT_EQ(handle.bulkRead(kBulkIn, bytes.data(), length, &done, kTimeoutMs), qmusb::USB_OK);
    // Cuts the buffer to what arrived, so callers can use the size to see a short transfer.
    bytes.resize(done);
    return bytes;
}

class TaggedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opened = OpenModel(host, "tagged");
        tagged = opened.device->FunctionAs<TaggedDevice>();
        // A fatal failure in SetUp keeps the test body from running, which lets the tests use the
        // pointer without checking it.
        ASSERT_TRUE(tagged);
    }

    SimHost host;
    Opened opened;
    std::shared_ptr<TaggedDevice> tagged;
};

TEST_F(TaggedDeviceTest, AStreamedReadAnswersItsSizeThenItsStream)
{
    const std::vector<uint8_t> stream = tagged->DeviceInformation();
    // The block may come in pieces.
    std::vector<uint8_t> block = Block(vexo::kReadDeviceInformation, 1, 8, 0x1111);
    // The cut at byte 20 falls right before the command code, so the device has to collect all 64
    // bytes before it can act.
    Write(*opened.handle, std::vector<uint8_t>(block.begin(), block.begin() + 20));
    Write(*opened.handle, std::vector<uint8_t>(block.begin() + 20, block.end()));
    Status status = ReadStatus(*opened.handle);
    EXPECT_EQ(status.id, "VEXO");
    EXPECT_EQ(status.code, 0u);
    EXPECT_EQ(status.dataSize, 8u);
    EXPECT_EQ(status.checkCode, 0x1111u);
    // Parameter 1 asks for the size of the stream, given as an eight-byte number; parameter 0
    // below fetches the stream itself.
    EXPECT_EQ(GetLittleEndian(Read(*opened.handle, 8).data(), 8), stream.size());
    EXPECT_EQ(ReadStatus(*opened.handle).checkCode, 0x1111u);

    // The host may offer more than there is: the device sends what it has.
    Write(*opened.handle, Block(vexo::kReadDeviceInformation, 0, stream.size() + 100, 0x2222));
    status = ReadStatus(*opened.handle);
    // The first status announces the smaller of what the host offered and what exists: here the
    // stream's size, not 100 bytes more.
    EXPECT_EQ(status.dataSize, stream.size());
    EXPECT_EQ(Read(*opened.handle, stream.size() + 100), stream);
    EXPECT_EQ(ReadStatus(*opened.handle).code, 0u);
}

TEST_F(TaggedDeviceTest, AWriteCommandTakesTheOfferedDataAfterItsStatus)
{
    // A write runs in four steps: the command block, a status that says how many bytes the device
    // will take, those bytes, and a status that ends the command.
    Write(*opened.handle, Block(vexo::kSendGamma, 2, 4, 7));
    Status status = ReadStatus(*opened.handle);
    EXPECT_EQ(status.dataSize, 4u);
    Write(*opened.handle, {9, 8, 7, 6});
    EXPECT_EQ(ReadStatus(*opened.handle).checkCode, 7u);
    EXPECT_EQ(tagged->Stored(vexo::kSendGamma, 2), (std::vector<uint8_t>{9, 8, 7, 6}));

    // The whole NVRAM stream is written back.
    const std::vector<uint8_t> nvram = BuildTagStream({TagText(0x10001, "NEW")});
    Write(*opened.handle, Block(vexo::kWriteNvram, 0, nvram.size(), 8));
    EXPECT_EQ(ReadStatus(*opened.handle).dataSize, nvram.size());
    Write(*opened.handle, nvram);
    ReadStatus(*opened.handle);
    EXPECT_EQ(tagged->Nvram(), nvram);
}

TEST_F(TaggedDeviceTest, UnknownCodesAndBrokenBlocksAreDeviceErrors)
{
    Write(*opened.handle, Block(0x1777, 0, 16, 5));
    Status status = ReadStatus(*opened.handle);
    EXPECT_EQ(status.code, vexo::kStatusUnknownCommand);
    EXPECT_EQ(status.dataSize, 0u);

    std::vector<uint8_t> broken = Block(vexo::kTestUnitReady, 0, 0, 6);
    // Damages the second byte of the signature and leaves the rest valid, so the signature check
    // alone must reject the block.
    broken[1] = 'X';
    Write(*opened.handle, broken);
    EXPECT_EQ(ReadStatus(*opened.handle).code, vexo::kStatusBadBlock);

    // A scripted device error announces data but sends none.
    TaggedScript script;
    script.status = 2033;
    script.announce = 16;
    tagged->Script(vexo::kMediaCheck, script);
    Write(*opened.handle, Block(vexo::kMediaCheck, 0, 16, 9));
    status = ReadStatus(*opened.handle);
    EXPECT_EQ(status.code, 2033u);
    EXPECT_EQ(status.dataSize, 16u);
    uint8_t byte = 0;
    size_t done = 0;
    // Silence is the expected result, so the wait is cut to 50 ms; the full timeout would only
    // slow the test.
    EXPECT_EQ(opened.handle->bulkRead(kBulkIn, &byte, 1, &done, 50), qmusb::USB_ERROR_TIMEOUT);
    std::vector<TaggedCommandRecord> log = tagged->CommandLog();
    // The unknown and the broken block are logged too, which puts the media check at index 2.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].dataInLength, 0u);
}

TEST_F(TaggedDeviceTest, ImageBlocksLongerThanARead)
{
    // Ten bytes read six at a time: the first status says 6 with code 0, the second the remaining
    // 4 with the end-of-page code. The code must come with the last piece, or a host would stop
    // too early.
    tagged->QueueImage(std::vector<uint8_t>(10, 1), vexo::kStatusEndOfPage);
    Write(*opened.handle, Block(vexo::kReadImage, 0, 6, 1));
    Status status = ReadStatus(*opened.handle);
    EXPECT_EQ(status.code, 0u);  // the page goes on
    EXPECT_EQ(Read(*opened.handle, 6).size(), 6u);
    ReadStatus(*opened.handle);
    Write(*opened.handle, Block(vexo::kReadImage, 0, 6, 2));
    status = ReadStatus(*opened.handle);
    EXPECT_EQ(status.code, vexo::kStatusEndOfPage);
    EXPECT_EQ(status.dataSize, 4u);
}

TEST(TaggedModelTest, TheStreamsSayWhatTheModelCanDo)
{
    for (const ModelDescription& model : Models()) {
        if (model.protocol != DeviceProtocol::Tagged)
            continue;
        SCOPED_TRACE(model.name);
        bool flatbed = false, feeder = false, duplex = false;
        for (const TagRecord& record : model.tagged.deviceInformation) {
            if (record.tag != 9)  // ScanSource: a list of bytes
                continue;
            for (uint8_t source : record.data) {
                flatbed = flatbed || source == 0;
                // Sources 1, 2 and 3 need a feeder, and 3 also means duplex, so one entry can set
                // two flags.
                feeder = feeder || source == 1 || source == 2 || source == 3;
                duplex = duplex || source == 3;
            }
        }
        EXPECT_EQ(flatbed, model.abilities.flatbed);
        EXPECT_EQ(feeder, model.abilities.feeder);
        EXPECT_EQ(duplex, model.abilities.duplex);
        bool serial = false;
        const std::vector<uint8_t> nvram = MakeModelDevice(model, 1)->FunctionAs<TaggedDevice>()->Nvram();
        // Walks the records: the tag is in the first four bytes, the data length in the next four,
        // and the data starts at byte 12. A record with 5 data bytes moves the position by 17. The
        // loop ends when no whole header is left.
        for (size_t at = 0; at + 12 <= nvram.size(); at += 12 + GetLittleEndian(&nvram[at + 4], 4))
            serial = serial || GetLittleEndian(&nvram[at], 4) == 0x10001;
        EXPECT_EQ(serial, !model.serialPrefix.empty());
        EXPECT_EQ(model.abilities.buttons, 0);  // tagged devices report no buttons
    }
}

TEST(Tz2200DeviceTest, InquiryWindowAndImageReadsOfTheVariant)
{
    SimHost host;
    Opened opened = OpenModel(host, "tz2200");
    ASSERT_TRUE(opened.scsi);
    // INQUIRY answers 96 bytes at most.
    Answer inquiry = Exchange(*opened.handle, {scsi::kInquiry, 0, 0, 0, 160}, 160);
    // The host allows 160 bytes, but the variant stops at 96.
    EXPECT_EQ(inquiry.data.size(), 96u);
    EXPECT_EQ(Text(inquiry.data, 16, 8), "PM-M2200");

    // A 62-byte window descriptor is taken: 200 dpi, 101 gray lines of 1000 bytes.
    std::vector<uint8_t> window(70, 0);
    // The header's last byte gives the descriptor length: 8 + 62 makes the 70 bytes sent. Offsets
    // below count from the descriptor's start at byte 8, and 0x03E8 is the 1000 bytes per line.
    window[7] = 62;
    window[8 + 3] = 200;
    window[8 + 5] = 200;
    window[8 + 26] = 8;
    window[8 + 45] = 0x03;
    window[8 + 46] = 0xE8;
    window[8 + 48] = 101;
    Answer set = Exchange(*opened.handle, {scsi::kSetWindow, 0, 0, 0, 0, 0, 0, 0, 70}, 0, window);
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(opened.scsi->Window().xResolution, 200);
    EXPECT_EQ(opened.scsi->Window().lineCount, 101u);
    EXPECT_EQ(Exchange(*opened.handle, {scsi::kScan, 0, 0, 0, 1, 0}, 0).status, 0);

    // Image data: a 32-bit length, in transfers of at most 61 440 bytes.
    std::vector<uint8_t> cdb = {scsi::kRead10, 0, 0, 0, 0, 0, 0x00, 0x01, 0x86, 0xA0};  // 100000
    size_t done = 0;
    // Sent by hand so that the size of each incoming transfer can be seen. The window holds 101 x
    // 1000 bytes, enough for the 100000 asked for.
    ASSERT_EQ(opened.handle->bulkWrite(kBulkOut, cdb.data(), cdb.size(), &done, kTimeoutMs), qmusb::USB_OK);
    EXPECT_EQ(Read(*opened.handle, 100000).size(), 61440u);
    // What is left of the read: 100000 - 61440 = 38560. The status byte follows in a transfer of
    // its own.
    EXPECT_EQ(Read(*opened.handle, 100000).size(), 38560u);
    EXPECT_EQ(Read(*opened.handle, 1), std::vector<uint8_t>{0});
}

}  // namespace
