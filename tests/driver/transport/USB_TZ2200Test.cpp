// The TZ2200 transport over the real platform and the simulated TZ2200
// scanner: image reads in 61 440-byte transfers, the READ and SCAN layouts,
// 22-byte sense, the one-step INQUIRY with its masked bit, the window
// descriptor of these devices, re-opening, and the listing and probe.
#include "support/UsbTransportFixture.h"

#include "AccessCtrl.h"
#include "SupportedDevices.h"
#include "Tz2200Device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace qmtest;
using namespace qmsim;

namespace usb_tz2200_test {

// Opens the listed device for each test and keeps both sides at hand: the transport that sends
// commands, and the simulated device whose logs and counters show what arrived.
class TZ2200CommandTest : public TZ2200TransportTest {
protected:
    void SetUp() override
    {
        device = Attach();
        scsi = Scsi(device);
        transport = OpenListed();
        ASSERT_NE(transport, nullptr);
        // Listing and opening have already sent commands. Without this, the tests that count log
        // entries would count those too.
        scsi->ClearCommandLog();
    }

    // Bulk-in transfers the host asked for since `from`.
    std::vector<size_t> InRequestsSince(size_t from) const
    {
        // The device keeps one growing list of requests, so a test notes its size before a command
        // and gets only the later entries here. The noted size must come from the same device.
        std::vector<size_t> all = device->BulkInRequests();
        return std::vector<size_t>(all.begin() + static_cast<long>(from), all.end());
    }

    std::shared_ptr<SimDevice> device;
    std::shared_ptr<ScsiDevice> scsi;
    CUSB_TZ2200* transport = nullptr;
};

struct ChunkCase {
    uint8_t dataType;
    uint32_t length;
    std::vector<size_t> requests;  // bulk-in transfers asked for, the status byte last
};

TEST_F(TZ2200CommandTest, ImageDataComesInTransfersOf61440Bytes)
{
    // 150000 bytes are read as 61440 + 61440 + 27120, and one byte of status follows. For type
    // 0x8E the host asks for all 70000 at once, gets 61440, and then asks for the remaining 8560.
    const ChunkCase cases[] = {
        {0x00, 61440, {61440, 1}},
        {0x00, 61441, {61440, 1, 1}},
        {0x00, 150000, {61440, 61440, 27120, 1}},
        {0x00, 100, {100, 1}},
        // Other data is one read of the whole length (the device still
        // answers in its own transfers).
        {0x8E, 70000, {70000, 8560, 1}},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.dataType) << "/" << c.length);
        std::vector<uint8_t> page(c.length);
        // The i / 251 term makes blocks 61440 bytes apart differ. With i * 7 alone the pattern
        // would repeat every 256 bytes, and a block stored in the wrong place could go unnoticed.
        for (size_t i = 0; i < page.size(); ++i)
            page[i] = static_cast<uint8_t>(i * 7 + i / 251);
        if (c.dataType == 0)
            page = StartImagePage(*scsi, c.length);
        else
            scsi->StoreData(c.dataType, 3, page);
        // The image page may be longer than the request. It must not be shorter, since the
        // comparison below reads c.length bytes of it.
        ASSERT_GE(page.size(), c.length);
        std::vector<unsigned char> buffer(c.length, 0xEE);
        const size_t before = device->BulkInRequests().size();
        ASSERT_EQ(transport->SetReadCmd(c.dataType, buffer.data(), c.length, 0, 3, 0, 0, 1), 1);
        EXPECT_EQ(InRequestsSince(before), c.requests);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), page.begin()));  // filled contiguously
    }
}

struct ReadBlockCase {
    uint8_t dataType;
    uint32_t length;
    int result;
    std::vector<uint8_t> cdb;  // empty: nothing is sent
};

TEST_F(TZ2200CommandTest, ReadBlocksStateImageLengthsIn32Bits)
{
    static unsigned char buffer[0x30000];
    // For image data the length fills the last four bytes: 0x249F0 becomes 00 02 49 F0. For other
    // types it takes three bytes, 00 00 80 for 128, and the last byte is zero. The other arguments
    // land at fixed places: 5 in byte 1, 7 in byte 3 and 0x0A0D high byte first in bytes 4 and 5.
    // The 0x33 does not appear in the block.
    const ReadBlockCase cases[] = {
        {0x00, 0x249F0, 1, {0x28, 0x05, 0x00, 0x07, 0x0A, 0x0D, 0x00, 0x02, 0x49, 0xF0}},
        {0x69, 128, 1, {0x28, 0x05, 0x69, 0x07, 0x0A, 0x0D, 0x00, 0x00, 0x80, 0x00}},
        // The block cannot state more than 24 bits for other data.
        {0x8E, 0x1000000, 0, {}},
    };
    for (const ReadBlockCase& c : cases) {
        SCOPED_TRACE(int(c.dataType));
        scsi->ClearCommandLog();
        if (c.dataType == 0)
            StartImagePage(*scsi, c.length);
        std::vector<unsigned char> big;
        unsigned char* target = buffer;
        // The refused length is larger than the shared buffer, so it gets memory of its full size
        // and the call has a valid target in any case.
        if (c.length > sizeof buffer) {
            big.resize(c.length);
            target = big.data();
        }
        gErrorCode = 0;
        EXPECT_EQ(transport->SetReadCmd(c.dataType, target, c.length, 0x07, 0x0A0D, 0x33, 0x05, 1), c.result);
        // Inside the loop this name hides the fixture's log, whose messages are searched further
        // down.
        std::vector<CommandRecord> log = scsi->CommandLog();
        // A refused read must fail before anything goes out, so both the empty command log and the
        // error code are checked.
        if (c.cdb.empty()) {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_PARAMETER);
            continue;
        }
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(log[0].cdb.begin(), log[0].cdb.end()), c.cdb);
    }
    // The log line names every argument (the buffer's address between them).
    bool logged = false;
    // rfind with position 0 tests only the start of the line. The buffer's address varies, so the
    // text before and after it is matched in two parts: type 0x69 appears as 105 and 0x33 as 51.
    for (const std::string& line : log.Messages())
        logged = logged || (line.rfind("SetReadCmd in, dataType=105, pBuffer=", 0) == 0 &&
                            line.find("dataLen=128,Reserved=7,dtq=0xa0d, CtrlLink=51, Lun=5, ByteAlign=1") !=
                                std::string::npos);
    EXPECT_TRUE(logged);
}

TEST_F(TZ2200CommandTest, ScanAndTheCommandSetsOwnForms)
{
    ASSERT_EQ(transport->ScanCmd(0), 1);
    ASSERT_EQ(transport->ScanCmd(9), 1);
    ASSERT_EQ(transport->TestUnitCmd(0), 1);
    unsigned char media[1] = {};
    ASSERT_EQ(transport->MediaCheckCmd(media, 0, 1), 1);
    ASSERT_EQ(transport->ReserveCmd(0), 1);
    std::vector<CommandRecord> log = scsi->CommandLog();
    // The five entries are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].cdb, (Cdb{0x1B, 0, 0, 0, 1, 0x00, 0, 0, 0, 0}));
    // The argument 9 changes only byte 5, to 0x40; the rest of the block is the same as for 0.
    EXPECT_EQ(log[1].cdb, (Cdb{0x1B, 0, 0, 0, 1, 0x40, 0, 0, 0, 0}));
    EXPECT_EQ(log[2].cdb, (Cdb{0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[3].cdb, (Cdb{0x08, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[4].cdb, (Cdb{0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(media[0], 1);
}

struct SenseCase {
    const char* name;
    SenseFields sense;
    // The value put into gErrorCode before the command. It matters when the sense data names no
    // error, because an earlier code is then kept.
    uint32_t before;
    uint32_t after;
};

TEST_F(TZ2200CommandTest, ACheckConditionReads22BytesOfSense)
{
    SenseFields noPaper;
    noPaper.asc = 0x80;
    noPaper.ascq = 0x03;
    const SenseCase cases[] = {
        {"no paper", noPaper, 0, QM_ERR_NO_PAPER},
        {"no sense keeps an earlier code", SenseFields(), QM_ERR_NO_PAPER, QM_ERR_NO_PAPER},
        {"no sense and no earlier code", SenseFields(), 0, QM_ERR_SYSTEM},
    };
    for (const SenseCase& c : cases) {
        SCOPED_TRACE(c.name);
        scsi->ClearCommandLog();
        // Scripted anew for every case, so that the next unit test ends in a check condition with
        // this case's sense data.
        scsi->ScriptStatus(scsi::kTestUnitReady, scsi::kStatusCheckCondition, MakeSense(c.sense));
        gErrorCode = c.before;
        const size_t before = device->BulkInRequests().size();
        EXPECT_EQ(transport->TestUnitCmd(0), 0);
        EXPECT_EQ(gErrorCode, c.after);
        std::vector<CommandRecord> log = scsi->CommandLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].cdb, (Cdb{0x03, 0, 0, 0, 22, 0, 0, 0, 0, 0}));
        // One status byte for the failed command, then the 22 bytes of sense and the status of the
        // sense request itself.
        EXPECT_EQ(InRequestsSince(before), (std::vector<size_t>{1, 22, 1}));
    }
}

TEST_F(TZ2200CommandTest, InquiryIs96BytesInOneStepWithItsCapabilityBitMasked)
{
    // The checks of the masked bit would prove nothing if the device did not set it.
    ASSERT_NE(scsi->Inquiry()[50] & 0x10, 0);  // the device sets it
    unsigned char record[160];
    memset(record, 0xEE, sizeof record);
    ASSERT_EQ(transport->InquiryCmd(record, 160, 0), 1);
    std::vector<CommandRecord> log = scsi->CommandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cdb, (Cdb{0x12, 0, 0, 0, 96, 0, 0, 0, 0, 0}));
    EXPECT_EQ(record[50] & 0x10, 0);
    // The bit has to be gone from the transport's stored copy as well as from the caller's,
    // because later code reads the stored one.
    EXPECT_EQ(transport->GetInquiryData()[50] & 0x10, 0);
    EXPECT_EQ(memcmp(&record[16], "PM-M2200", 8), 0);
    // The shift binds more tightly than the or, so byte 45 is the high byte.
    EXPECT_EQ(record[44] | record[45] << 8, 600);  // host order
    EXPECT_EQ(record[48] | record[49] << 8, 0xF000);
    // The device sends 96 bytes. The rest of a longer request is set to zero and does not keep the
    // 0xEE of the fill.
    for (size_t i = 96; i < 160; ++i)
        EXPECT_EQ(record[i], 0) << i;

    // A shorter buffer gets only its own bytes.
    unsigned char shortRecord[64 + 4];
    // The four bytes beyond the requested 64 are guards, and the first of them is checked for an
    // overrun.
    memset(shortRecord, 0xEE, sizeof shortRecord);
    ASSERT_EQ(transport->InquiryCmd(shortRecord, 64, 1), 1);
    EXPECT_EQ(memcmp(shortRecord, record, 64), 0);
    EXPECT_EQ(shortRecord[64], 0xEE);
    // The third argument is passed through in byte 1 of the block.
    EXPECT_EQ(scsi->CommandLog().back().cdb[1], 1);
}

// ---- Window descriptor ----

SCANPARAMETER WindowParameters()
{
    // A valid gray scan that the descriptor tests start from. The two resolutions differ, so a
    // mix-up of X and Y shows in the results.
    SCANPARAMETER p{};
    p.Xres = 300;
    p.YRes = 200;
    p.Left = 10;
    p.Top = 20;
    p.Width = 2550;
    p.Length = 3294;
    p.PixelNum = 2550;
    p.LineNum = 2200;
    p.ScanMode = 2;
    p.BitsPerPixel = 8;
    p.ScanSpeed = 2;
    p.Brightness = 0x10;
    p.Contrast = 0xF0;
    p.Highlight = 250;
    p.Shadow = 5;
    p.RExp = p.GExp = p.BExp = 300;
    p.wPaperLength = 0x1234;
    p.byTotalPages = 9;
    p.BGline = 3;
    return p;
}

TEST_F(TZ2200CommandTest, TheWindowGoesAs62DescriptorBytes)
{
    unsigned char inquiry[160];
    ASSERT_EQ(transport->InquiryCmd(inquiry, 160, 0), 1);  // the descriptor reads the device's abilities
    // Removes the inquiry from the log, so that the window command is its only entry.
    scsi->ClearCommandLog();
    SCANPARAMETER p = WindowParameters();
    ASSERT_EQ(transport->SetWindowCmd(&p, false), 1);
    std::vector<CommandRecord> log = scsi->CommandLog();
    ASSERT_EQ(log.size(), 1u);
    // 70 is the parameter length: a header of 8 bytes and the descriptor of 62.
    EXPECT_EQ(log[0].cdb, (Cdb{0x24, 0, 0, 0, 0, 0, 0, 0, 70, 0}));
    std::vector<uint8_t> expected(70, 0);
    expected[7] = 62;
    // From here on d[n] is descriptor byte n, the same numbering that the table of the next test
    // uses.
    uint8_t* d = expected.data() + 8;
    PutBigEndian16(d + 2, 300);  // XRes
    PutBigEndian16(d + 4, 200);  // YRes
    d[9] = 40;    // XStart 10 x 4
    d[13] = 80;   // YStart 20 x 4
    PutBigEndian32(d + 14, (2550 * 300 / 300) * 4);
    // Six is added to the length before it is scaled: (3294 + 6) x 4 = 13200.
    PutBigEndian32(d + 18, (3294 + 6) * 4);
    // Brightness and contrast are sent with an offset of 128, so that signed values fit an
    // unsigned byte: 0x10 becomes 0x90, and 0xF0, read as -16, becomes 0x70.
    d[22] = 0x90;  // 16 + 128
    d[23] = 128;
    d[24] = 0x70;  // -16 + 128
    d[25] = 2;     // gray
    d[26] = 8;
    d[27] = d[28] = 0xFF;  // no halftone in gray
    d[29] = 0x03;
    d[34] = 0x12;
    d[35] = 0x34;
    d[40] = 0xFF;
    d[41] = 20;
    d[42] = 0x40 | 2 | 0x10;  // speed, gray without a filter
    d[43] = 250;
    d[44] = 5;
    // Bytes per line: 2550 pixels of 8 bits.
    PutBigEndian16(d + 45, 2550);
    PutBigEndian16(d + 47, 2200);  // (3294 + 6) x 200 / 300
    PutBigEndian16(d + 51, 100);
    PutBigEndian16(d + 53, 100);
    PutBigEndian16(d + 55, 100);
    d[61] = 3;
    // All 70 bytes are compared, so those not set above are also required to be zero.
    EXPECT_EQ(log[0].dataOut, expected);
    EXPECT_TRUE(Logged(" =>CWinTZ2200MFP::ParamToWindowDescription, IsBackgroundScan = 0"));
    EXPECT_TRUE(Logged("WindowDesc.PixelNum       =2550"));
    EXPECT_TRUE(Logged(" <=CIoObject::ParamToWindowDescription"));
}

struct DescriptorCase {
    const char* name;
    std::function<void(SCANPARAMETER&)> set;
    int result;
    uint32_t error;
    // Only the listed bytes are compared; the others may differ from the base window without
    // failing the case.
    std::vector<std::pair<size_t, uint8_t>> bytes;  // descriptor bytes expected
};

TEST_F(TZ2200CommandTest, DescriptorFieldsByScanModeMethodAndOptions)
{
    // Bytes 45 and 46 hold the line size in bytes, 2550 x 48 / 8 = 15300 or 0x3BC4, and 47 and 48
    // the line count, which duplex doubles from 2200 to 4400 or 0x1130. Larger values carry over
    // into bytes 59 and 60: 30000 x 24 / 8 = 90000 is 0x15F90, so 59 is 1 and 0x5F90 stays in
    // place. In the same case (65000 + 6) x 600 / 300 = 130012 is 0x1FBDC.
    const DescriptorCase cases[] = {
        {"mode 5 is not a mode", [](SCANPARAMETER& p) { p.ScanMode = 5; }, 0, QM_ERR_ILLEGAL_IMAGE_MODE, {}},
        {"mode 12 is not one here", [](SCANPARAMETER& p) { p.ScanMode = 12; }, 0, QM_ERR_ILLEGAL_IMAGE_MODE, {}},
        {"no X resolution", [](SCANPARAMETER& p) { p.Xres = 0; }, 0, QM_ERR_ILLEGAL_PARAMETER, {}},
        {"mode 11", [](SCANPARAMETER& p) { p.ScanMode = 11; p.ExtScanParam = 0x0001; }, 1, 0,
         {{25, 2}, {32, 2}, {33, 4}, {42, 0x52}}},
        {"mode 6: 8 bits, colour ADF", [](SCANPARAMETER& p) { p.ScanMode = 6; p.BitsPerPixel = 24; }, 1, 0,
         {{25, 5}, {26, 8}, {32, 1}, {42, 0x62}}},
        {"halftone, pattern 0: the last pattern", [](SCANPARAMETER& p) { p.ScanMode = 1; p.HTPatternNo = 0; }, 1, 0,
         {{25, 1}, {27, 0}, {28, 4}}},
        {"halftone, pattern 4", [](SCANPARAMETER& p) { p.ScanMode = 1; p.HTPatternNo = 4; }, 1, 0,
         {{27, 0}, {28, 3}}},
        {"halftone, pattern 5 beyond the device", [](SCANPARAMETER& p) { p.ScanMode = 1; p.HTPatternNo = 5; }, 1, 0,
         {{27, 0}, {28, 4}}},
        {"lineart: no halftone number", [](SCANPARAMETER& p) { p.ScanMode = 0; p.HTPatternNo = 3; }, 1, 0,
         {{27, 0}, {28, 0}}},
        {"colour, 48 bits as 12", [](SCANPARAMETER& p) { p.ScanMode = 4; p.BitsPerPixel = 48; }, 1, 0,
         {{26, 12}, {42, 0x62}, {45, 0x3B}, {46, 0xC4}, {59, 0}}},
        {"duplex doubles the lines", [](SCANPARAMETER& p) { p.ScanMethod = 4; }, 1, 0,
         {{47, 0x11}, {48, 0x30}, {57, 0x10}, {42, 0xD2}, {62, 9}}},
        {"rear side", [](SCANPARAMETER& p) { p.ScanMethod = 5; }, 1, 0, {{57, 0x08}, {42, 0xD2}}},
        {"transparency", [](SCANPARAMETER& p) { p.ScanMethod = 2; p.ExtScanParam = 0xC000; }, 1, 0,
         {{49, 0x88}, {42, 0x52}}},
        {"filters", [](SCANPARAMETER& p) { p.ColorFilter = 3; }, 1, 0, {{42, 0x5A}}},
        {"inverted", [](SCANPARAMETER& p) { p.Invert = 1; }, 1, 0, {{29, 0x83}}},
        {"feeder options", [](SCANPARAMETER& p) { p.ScanMethod = 1; p.ExtScanParam = 0xA430; p.UltraSonicIntension = 7; },
         1, 0, {{57, 0x44}, {63, 0x30}, {64, 7}}},
        {"multi-feed stop beyond what the device reports",
         [](SCANPARAMETER& p) { p.ScanMethod = 1; p.ExtScanParam = 0x8008; }, 1, 0, {{63, 0x00}}},
        {"a long line", [](SCANPARAMETER& p) { p.PixelNum = 30000; p.BitsPerPixel = 24; p.Length = 65000; p.YRes = 600; },
         1, 0, {{45, 0x5F}, {46, 0x90}, {59, 0x01}, {47, 0xFB}, {48, 0xDC}, {60, 0x01}}},
    };
    unsigned char inquiry[160];
    ASSERT_EQ(transport->InquiryCmd(inquiry, 160, 0), 1);  // four halftone patterns
    // Checks the number of halftone patterns that the pattern cases depend on. The inquiry must
    // come before the descriptors, which are built from the abilities it reports.
    ASSERT_EQ(inquiry[63], 4);
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.name);
        SCANPARAMETER p = WindowParameters();
        // Each case changes a fresh copy of the base window, so no setting carries over from one
        // case to the next.
        c.set(p);
        // Larger than the 62 bytes sent in a window command, because the descriptor is also
        // written beyond them: the cases check bytes 62 to 64.
        unsigned char descriptor[71];
        memset(descriptor, 0xEE, sizeof descriptor);
        gErrorCode = 0;
        EXPECT_EQ(transport->ParamToWindowDescription(&p, descriptor, false), c.result);
        EXPECT_EQ(gErrorCode, c.error);
        for (const auto& [offset, value] : c.bytes)
            EXPECT_EQ(descriptor[offset], value) << "byte " << offset;
    }
    // A background scan marks byte 63; bytes 62 on never reach the device.
    SCANPARAMETER p = WindowParameters();
    unsigned char descriptor[71];
    ASSERT_EQ(transport->ParamToWindowDescription(&p, descriptor, true), 1);
    EXPECT_EQ(descriptor[63], 0x40);
    scsi->ClearCommandLog();
    // A mode that cannot be described must stop the window command before anything is sent, hence
    // the empty log afterwards.
    p.ScanMode = 5;
    EXPECT_EQ(transport->SetWindowCmd(&p, false), 0);
    EXPECT_TRUE(scsi->CommandLog().empty());
}

// ---- Re-opening ----

TEST_F(TZ2200CommandTest, AFailedBlockIsSentAgainOnceAfterReopening)
{
    // Counted before the fault, because opening the device may already have reset it.
    const int resets = device->Counters().resets;
    device->FailTransfer(1, TransferFault::Error, Direction::Out);
    EXPECT_EQ(transport->TestUnitCmd(0), 1);
    EXPECT_EQ(device->Counters().resets, resets + 1);
    // The failed block never reached the device, so only the repeated one is logged.
    EXPECT_EQ(scsi->CommandLog().size(), 1u);

    // The block fails again after the re-open: no data or status is asked
    // of a device that never got the command.
    scsi->ClearCommandLog();
    device->FailTransfer(1, TransferFault::Error, Direction::Out);
    // Transfer 1 is the first attempt and transfer 2 the repeat after the re-open. With both
    // failing the command has to be given up.
    device->FailTransfer(2, TransferFault::Error, Direction::Out);
    const size_t reads = device->BulkInRequests().size();
    unsigned char nvram[128];
    EXPECT_EQ(transport->SetReadCmd(0x69, nvram, sizeof nvram, 0, 0x0A0D, 0, 0, 1), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    EXPECT_EQ(device->BulkInRequests().size(), reads);
    EXPECT_TRUE(Logged("send command, pPlatform->USBbulkWrite"));

    // A lost piece of image data fails the read.
    scsi->StoreData(0, 0, std::vector<uint8_t>(100000, 1));
    // 100000 bytes arrive as 61440 and 38560, so this loses the second and last piece of the
    // image.
    device->FailTransfer(2, TransferFault::Error, Direction::In);
    std::vector<unsigned char> page(100000);
    EXPECT_EQ(transport->SetReadCmd(0, page.data(), 100000, 0, 0, 0, 0, 1), 0);
    EXPECT_TRUE(Logged("Read data2"));
}

// Whatever broke an exchange half-way, the device is reset so that the next
// command is not taken for the rest of the broken one.
TEST_F(TZ2200CommandTest, AFailedExchangeLeavesTheDeviceInStepForTheNext)
{
    struct Row {
        const char* name;
        TransferFault fault;
        // Out transfer 1 is the command block and 2 its data. For a READ, In transfer 1 is the
        // data and 2 the status.
        int nth;
        Direction direction;
        bool sendsData;  // the failing command is a SEND (else a READ of the NVRAM)
    };
    const Row rows[] = {
        {"data write fails", TransferFault::Error, 2, Direction::Out, true},
        {"data written short", TransferFault::ShortWrite, 2, Direction::Out, true},
        {"data write stalls", TransferFault::Stall, 2, Direction::Out, true},
        {"data write not taken", TransferFault::Timeout, 2, Direction::Out, true},
        {"data read short", TransferFault::ShortRead, 1, Direction::In, false},
        {"status lost", TransferFault::Error, 2, Direction::In, false},
        {"status not answered", TransferFault::Timeout, 2, Direction::In, false},
    };
    // The two Timeout rows wait until the bulk timeout runs out, so a short one keeps the test
    // quick.
    CMacPlatform::SetBulkTimeoutMs(100);
    unsigned char nvram[128] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        device->FailTransfer(row.nth, row.fault, row.direction, 4);
        const int resets = device->Counters().resets;
        const int result = row.sendsData ? transport->SetSendCmd(0x85, nvram, sizeof nvram, 0, 0, 0, 0, 1)
                                         : transport->SetReadCmd(0x69, nvram, sizeof nvram, 0, 0x0A0D, 0, 0, 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
        // At least one reset is required; the exact number is left open because the faults are of
        // different kinds.
        EXPECT_GT(device->Counters().resets, resets);
        scsi->ClearCommandLog();
        EXPECT_EQ(transport->TestUnitCmd(0), 1) << gErrorCode;
        // The unit test must arrive as a command of its own. A device still waiting for the rest
        // of the broken exchange would take the block as data and log nothing.
        ASSERT_EQ(scsi->CommandLog().size(), 1u);
        EXPECT_EQ(scsi->CommandLog()[0].cdb[0], 0x00);
    }
}

// ---- Listing, probing, opening ----

class TZ2200ListTest : public TZ2200TransportTest {};

TEST_F(TZ2200ListTest, ProbedDevicesTakeTheirNamesFromA96ByteInquiry)
{
    std::shared_ptr<SimDevice> device = Attach();
    // The device is present but must not be listed, so exactly one entry is expected below.
    host->AttachModel("tagged");  // another chip type
    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 1u);
    const DeviceInformation& d = entries[0].DevInfo;
    EXPECT_EQ(Name(d), "usb:0x3f2a:0x0130:PMM22000001");
    // The table spells this vendor PAGEMOOR, so the mixed case shows that the name came from the
    // inquiry.
    EXPECT_STREQ(d.szVendorName, "Pagemoor");
    EXPECT_STREQ(d.szModelName, "PM-M2200");
    EXPECT_STREQ(d.szSerialNumber, "PMM22000001");
    EXPECT_EQ(d.ScannerType, 0xA0);
    std::vector<CommandRecord> log = Scsi(device)->CommandLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].cdb, (Cdb{0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[1].cdb, (Cdb{0x12, 0, 0, 0, 96, 0, 0, 0, 0, 0}));
    // The third command reads 128 bytes of type 0x69, which supply the serial number used as the
    // suffix of the device name.
    EXPECT_EQ(log[2].cdb, (Cdb{0x28, 0, 0x69, 0, 0x0A, 0x0D, 0, 0, 0x80, 0}));
    EXPECT_TRUE(Logged("CUSB_TZ2200::GetDeviceList out, pdwCount = 1"));
    // The probe opens the device only for its own exchange and has to close it again.
    EXPECT_EQ(device->Counters().opens, device->Counters().closes);
}

TEST_F(TZ2200ListTest, ACheckConditionKeepsTheDeviceUnderItsTableNames)
{
    std::shared_ptr<SimDevice> device = Attach();
    Scsi(device)->ScriptStatus(scsi::kTestUnitReady, scsi::kStatusCheckCondition, MakeSense(0x02, 0x04, 0x01));
    std::vector<GetDeviceStruct> entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Name(entries[0].DevInfo), "usb:0x3f2a:0x0130");
    EXPECT_STREQ(entries[0].DevInfo.szVendorName, "PAGEMOOR");
    EXPECT_STREQ(entries[0].DevInfo.szSerialNumber, "");
    // Requesting sense is the last command, so no inquiry and no NVRAM read follow a check
    // condition. That is why the table names stay.
    EXPECT_EQ(Scsi(device)->CommandLog().back().cdb, (Cdb{0x03, 0, 0, 0, 22, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Logged("USBobject::CheckPerDevice. sense ASC & ASCQ = 0x04 01"));

    // No serial number in the NVRAM: no suffix.
    NewHost();
    // With an empty prefix the NVRAM yields no serial number, and the name ends after the product
    // id.
    device = Attach([](ModelDescription& m) { m.serialPrefix.clear(); });
    entries = List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Name(entries[0].DevInfo), "usb:0x3f2a:0x0130");
}

struct TransferStep {
    Direction direction;
    int nth;
    const char* text;
};

TEST_F(TZ2200ListTest, ATransferFailureAtAnyStepDropsTheDevice)
{
    // The steps follow the order of the probe. The unit test has no data, so In transfer 1 is its
    // status; the inquiry then takes 2 and 3 and the NVRAM read 4 and 5, each with data before
    // status.
    const TransferStep steps[] = {
        {Direction::Out, 1, "Write TestUnitReady command"}, {Direction::In, 1, "Read TestUnitReady status"},
        {Direction::Out, 2, "Write Inquiry1 command"},      {Direction::In, 2, "Read Inquiry1 data"},
        {Direction::In, 3, "Read Inquiry1 status"},         {Direction::Out, 3, "Write readNVRAM command"},
        {Direction::In, 4, "Read readNVRAM data"},          {Direction::In, 5, "Read readNVRAM status"},
    };
    for (const TransferStep& step : steps) {
        SCOPED_TRACE(step.text);
        // A new host for every step leaves only the device attached next, so the fault of one step
        // cannot disturb another.
        NewHost();
        std::shared_ptr<SimDevice> device = Attach();
        device->FailTransfer(step.nth, TransferFault::Error, step.direction);
        EXPECT_TRUE(List().empty());
        EXPECT_TRUE(Logged(std::string("**** CheckPerDevice.") + step.text + " error ****"));
        EXPECT_EQ(device->Counters().opens, device->Counters().closes);
    }
    gCtrlState = CTRL_JOB;  // a running job turns the probe away
    NewHost();
    Attach();
    EXPECT_TRUE(List().empty());
    // The state is a global, so it has to go back to idle. The same device is then listed, which
    // shows that the state alone had kept it out.
    gCtrlState = CTRL_IDLE;
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(TZ2200ListTest, TheJoinedListOpensTheTZ2200TransportAndDestroyReleasesIt)
{
    std::shared_ptr<SimDevice> first = Attach();
    // Two devices of the same model make sure that the chosen list entry decides which one is
    // opened, not just the ids.
    std::shared_ptr<SimDevice> second = Attach();
    GetDeviceStruct* list = nullptr;
    uint32_t count = 0;
    CIoObject::GetDeviceList(&list, &count, 0xFFFFFFFF);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[1].ASICtype, QM_ASIC_TZ2200);
    CIoObject* transport = CIoObject::InitializeDevice(&list[1]);
    // The list is an array that the caller has to delete. The transport goes on working
    // afterwards, so it does not depend on the list.
    delete[] list;
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport, CUSB_TZ2200::m_p2200USB_Instance);
    EXPECT_STREQ(CIoObject::chCurrentIOString, "Mac3f2a0130_PMM22000002");
    // Drops the commands of the probe. If the log is still empty after the unit test, the command
    // went to the second device.
    Scsi(first)->ClearCommandLog();
    EXPECT_EQ(transport->TestUnitCmd(0), 1);
    EXPECT_TRUE(Scsi(first)->CommandLog().empty());

    second->PushReport({0, 0x20, 0, 0, 0, 0, 0, 0});
    unsigned char report[8] = {};
    EXPECT_EQ(transport->GetButtonState(report, sizeof report), 1);
    EXPECT_EQ(report[1], 0x20);

    second->FailStep(Step::Open, qmusb::USB_ERROR_ACCESS);
    // Opens the device again from the entry the transport keeps. The failure set above applies to
    // that open, and the result has to be null.
    GetDeviceStruct again{};
    again.DevInfo = CUSB_TZ2200::m_2200CurrentDevice.DevInfo;
    EXPECT_EQ(CUSB_TZ2200::InitializeDevice(&again), nullptr);

    // Releases the instance and clears the static pointers to it, so the local transport pointer
    // must not be used after this call.
    transport->DestroyIOobject();
    EXPECT_EQ(CIoObject::m_pIO, nullptr);
    EXPECT_EQ(CUSB_TZ2200::m_p2200USB_Instance, nullptr);
    EXPECT_EQ(CUSB_TZ2200::m_2200DeviceCount, 0u);
    EXPECT_EQ(second->Counters().opens, second->Counters().closes);
}

}  // namespace usb_tz2200_test
