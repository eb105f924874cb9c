#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>

using namespace qmsim;
using namespace simtest;

namespace {

const std::vector<uint8_t> kTestUnitReady = {0x00, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kReadNvram = {0x28, 0x00, 0x69, 0x00, 0x0A, 0x0D, 0x00, 0x00, 0x80, 0x00};
const std::vector<uint8_t> kRequestSense = {0x03, 0, 0, 0, 0x20, 0};

std::vector<uint8_t> InquiryCdb(uint8_t length)
{
    return {0x12, 0, 0, 0, length, 0};
}

class ScsiDeviceTest : public ::testing::Test {
protected:
    SimHost host;
};

TEST_F(ScsiDeviceTest, InquiryInTwoStepsGivesTheWholeRecordWithBigEndianFields)
{
    Opened d = OpenModel(host, "default");
    Answer first = Exchange(*d.handle, InquiryCdb(5), 5);
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(first.data.size(), 5u);
    EXPECT_EQ(first.data[4], 155);

    Answer full = Exchange(*d.handle, InquiryCdb(static_cast<uint8_t>(5 + first.data[4])), 160);
    ASSERT_EQ(full.status, 0);
    ASSERT_EQ(full.data.size(), 160u);
    EXPECT_EQ(Text(full.data, 8, 8), "PAGEMOOR");
    EXPECT_EQ(Text(full.data, 16, 16), "PM-6100D        ");
    EXPECT_EQ(full.data[44], 0x02);  // MaxColorXRes 600, high byte first
    EXPECT_EQ(full.data[45], 0x58);
    EXPECT_EQ(full.data[62], 0xA4);  // flatbed, feeder, duplex
    EXPECT_EQ(full.data[92], 3);     // buttons

    std::vector<CommandRecord> log = d.scsi->CommandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].cdb[4], 5);
    EXPECT_EQ(log[1].cdb[4], 160);
    EXPECT_EQ(log[1].dataInLength, 160u);
    EXPECT_LE(log[0].time, log[1].time);
}

TEST_F(ScsiDeviceTest, InquiryLongerThanTheRecordIsCutToTheRecord)
{
    Opened d = OpenModel(host, "quirky");
    Answer first = Exchange(*d.handle, InquiryCdb(5), 5);
    ASSERT_EQ(first.data.size(), 5u);
    EXPECT_EQ(first.data[4], 200);
    Answer full = Exchange(*d.handle, InquiryCdb(205), 205);
    EXPECT_EQ(full.status, 0);
    ASSERT_EQ(full.data.size(), 160u);
    EXPECT_EQ(Text(full.data, 8, 7), "ZENTRAB");
    EXPECT_EQ(full.data[130], 0x01);  // feeder hard length, unaligned 16-bit field after its high byte
    EXPECT_EQ(full.data[131], 0x23);
    EXPECT_EQ(full.data[132], 0x45);
}

TEST_F(ScsiDeviceTest, NvramHoldsTheSerialNumberOfEachDevice)
{
    Opened first = OpenModel(host, "default");
    Opened second = OpenModel(host, "default");
    Answer a = Exchange(*first.handle, kReadNvram, 128);
    Answer b = Exchange(*second.handle, kReadNvram, 128);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(a.data.size(), 128u);
    ASSERT_EQ(b.data.size(), 128u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&a.data[46]), "PMD61000001");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b.data[46]), "PMD61000002");
    EXPECT_EQ(a.data[70], 0);  // power-saving time 15, big-endian
    EXPECT_EQ(a.data[71], 15);

    Opened quirky = OpenModel(host, "quirky");
    Answer q = Exchange(*quirky.handle, kReadNvram, 128);
    ASSERT_EQ(q.data.size(), 128u);
    EXPECT_EQ(q.data[46], 0);  // no serial number
}

TEST_F(ScsiDeviceTest, CheckConditionLeavesSenseForRequestSenseOnce)
{
    Opened d = OpenModel(host, "default");
    d.scsi->ScriptStatus(scsi::kTestUnitReady, scsi::kStatusCheckCondition, MakeSense(0x02, 0x80, 0x03, 0x1234));
    EXPECT_EQ(Exchange(*d.handle, kTestUnitReady, 0).status, 2);

    Answer sense = Exchange(*d.handle, kRequestSense, 32);
    ASSERT_EQ(sense.status, 0);
    ASSERT_EQ(sense.data.size(), 32u);
    EXPECT_EQ(sense.data[0], 0x70);
    EXPECT_EQ(sense.data[2], 0x02);
    EXPECT_EQ(sense.data[5], 0x12);
    EXPECT_EQ(sense.data[6], 0x34);
    EXPECT_EQ(sense.data[12], 0x80);
    EXPECT_EQ(sense.data[13], 0x03);

    // The sense is handed out once; the next command succeeds again.
    EXPECT_EQ(Exchange(*d.handle, kRequestSense, 32).data[12], 0);
    EXPECT_EQ(Exchange(*d.handle, kTestUnitReady, 0).status, 0);
}

TEST_F(ScsiDeviceTest, RefusedReadStillSendsItsDataPhase)
{
    // The flatbed model has no NVRAM: the read is refused with "invalid field".
    Opened d = OpenModel(host, "flatbed");
    Answer nvram = Exchange(*d.handle, kReadNvram, 128);
    EXPECT_EQ(nvram.status, 2);
    EXPECT_EQ(nvram.data, std::vector<uint8_t>(128, 0));
    Answer sense = Exchange(*d.handle, kRequestSense, 32);
    EXPECT_EQ(sense.data[2], 0x05);
    EXPECT_EQ(sense.data[12], 0x24);

    EXPECT_EQ(Exchange(*d.handle, {0xEE}, 0).status, 2);  // unknown operation code
    EXPECT_EQ(Exchange(*d.handle, kRequestSense, 32).data[12], 0x20);
}

TEST_F(ScsiDeviceTest, TestUnitReadyRecordsItsControlByte)
{
    Opened d = OpenModel(host, "default");
    EXPECT_EQ(d.scsi->LastTestUnitReadyControl(), -1);
    EXPECT_EQ(Exchange(*d.handle, {0x00, 0, 0, 0, 0, 0x01}, 0).status, 0);
    EXPECT_EQ(d.scsi->LastTestUnitReadyControl(), 1);
    EXPECT_EQ(d.scsi->CommandLog().back().cdb[5], 0x01);
}

TEST_F(ScsiDeviceTest, OtherStatusBytesAreSentAsScripted)
{
    Opened d = OpenModel(host, "default");
    d.scsi->ScriptStatus(scsi::kInquiry, 0x08);
    Answer answer = Exchange(*d.handle, InquiryCdb(5), 5);
    EXPECT_EQ(answer.status, 0x08);
    EXPECT_EQ(answer.data.size(), 5u);  // with its data
}

TEST_F(ScsiDeviceTest, SendWritesTheNvramFromADataPhaseInPieces)
{
    Opened d = OpenModel(host, "default");
    std::vector<uint8_t> record(128, 0);
    memcpy(&record[46], "NEWSERIAL", 9);
    std::vector<uint8_t> cdb = {0x2A, 0, 0x85, 0, 0, 0x14, 0, 0, 0x80, 0};
    size_t done = 0;
    ASSERT_EQ(d.handle->bulkWrite(kBulkOut, cdb.data(), 10, &done, kTimeoutMs), qmusb::USB_OK);
    ASSERT_EQ(d.handle->bulkWrite(kBulkOut, record.data(), 100, &done, kTimeoutMs), qmusb::USB_OK);
    ASSERT_EQ(d.handle->bulkWrite(kBulkOut, record.data() + 100, 28, &done, kTimeoutMs), qmusb::USB_OK);
    uint8_t status = 0xFF;
    ASSERT_EQ(d.handle->bulkRead(kBulkIn, &status, 1, &done, kTimeoutMs), qmusb::USB_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d.scsi->CommandLog().back().dataOut, record);
    EXPECT_STREQ(reinterpret_cast<const char*>(&d.scsi->Nvram()[46]), "NEWSERIAL");
}

TEST_F(ScsiDeviceTest, ResetDropsAHalfWrittenCommand)
{
    Opened d = OpenModel(host, "default");
    size_t done = 0;
    uint8_t half[5] = {0x12, 0, 0, 0, 5};
    ASSERT_EQ(d.handle->bulkWrite(kBulkOut, half, 5, &done, kTimeoutMs), qmusb::USB_OK);
    ASSERT_EQ(d.handle->reset(), qmusb::USB_OK);
    EXPECT_EQ(Exchange(*d.handle, kTestUnitReady, 0).status, 0);
    EXPECT_EQ(d.scsi->CommandLog().size(), 1u);
    EXPECT_EQ(d.device->Counters().resets, 1);
}

// SET WINDOW data: the 8-byte header with the descriptor length, then the
// descriptor with a value in every field the device reads.
std::vector<uint8_t> WindowData(uint16_t descriptorLength = 71)
{
    std::vector<uint8_t> data(8 + 71, 0);
    data[6] = static_cast<uint8_t>(descriptorLength >> 8);
    data[7] = static_cast<uint8_t>(descriptorLength);
    uint8_t* d = data.data() + 8;
    d[2] = 0x01, d[3] = 0x2C;                       // XRes 300
    d[4] = 0x02, d[5] = 0x58;                       // YRes 600
    d[9] = 0x10;                                    // XStart 16
    d[13] = 0x20;                                   // YStart 32
    d[16] = 0x27, d[17] = 0xD8;                     // Width 10200
    d[20] = 0x36, d[21] = 0xD8;                     // Length 14040
    d[22] = 0x90, d[23] = 0x80, d[24] = 0x70;       // brightness, threshold, contrast
    d[25] = 5, d[26] = 8;                           // colour, 8 bits
    d[29] = 0x03;                                   // RIF
    d[32] = 2, d[33] = 3;                           // JPEG, argument 3
    d[42] = 0xE0;                                   // feeder flags
    d[45] = 0x1A, d[46] = 0xB8, d[59] = 0x01;       // line width 0x011AB8
    d[47] = 0x0F, d[48] = 0xA0, d[60] = 0x00;       // 4000 lines
    d[51] = 0, d[52] = 100;                         // red exposure
    d[57] = 0x10, d[62] = 2, d[63] = 0x48, d[65] = 80, d[70] = 0x05;
    return data;
}

const std::vector<uint8_t> kSetWindow = {0x24, 0, 0, 0, 0, 0, 0x00, 0x00, 0x4F, 0};

std::vector<uint8_t> Read10(uint8_t dataType, uint16_t qualifier, uint32_t length)
{
    return {0x28, 0, dataType, 0, static_cast<uint8_t>(qualifier >> 8), static_cast<uint8_t>(qualifier),
            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0};
}

std::vector<uint8_t> Send10(uint8_t dataType, uint16_t qualifier, uint32_t length)
{
    std::vector<uint8_t> cdb = Read10(dataType, qualifier, length);
    cdb[0] = 0x2A;
    return cdb;
}

TEST_F(ScsiDeviceTest, SetWindowKeepsTheDataAndItsFields)
{
    Opened d = OpenModel(host, "default");
    EXPECT_TRUE(d.scsi->Window().data.empty());
    std::vector<uint8_t> data = WindowData();
    ASSERT_EQ(Exchange(*d.handle, kSetWindow, 0, data).status, 0);

    ScanWindow w = d.scsi->Window();
    EXPECT_EQ(w.data, data);
    EXPECT_EQ(w.descriptorLength, 71);
    EXPECT_EQ(w.xResolution, 300);
    EXPECT_EQ(w.yResolution, 600);
    EXPECT_EQ(w.xStart, 16u);
    EXPECT_EQ(w.yStart, 32u);
    EXPECT_EQ(w.width, 10200u);
    EXPECT_EQ(w.length, 14040u);
    EXPECT_EQ(w.brightness, 0x90);
    EXPECT_EQ(w.threshold, 0x80);
    EXPECT_EQ(w.contrast, 0x70);
    EXPECT_EQ(w.imageComposition, 5);
    EXPECT_EQ(w.bitsPerPixel, 8);
    EXPECT_EQ(w.rif, 0x03);
    EXPECT_EQ(w.compressionType, 2);
    EXPECT_EQ(w.compressionArgument, 3);
    EXPECT_EQ(w.adf, 0xE0);
    EXPECT_EQ(w.lineWidthBytes, 0x011AB8u);  // high byte from byte 59
    EXPECT_EQ(w.lineCount, 4000u);
    EXPECT_EQ(w.redExposure, 100);
    EXPECT_EQ(w.setCapEx1, 0x10);
    EXPECT_EQ(w.pagesPerJob, 2);
    EXPECT_EQ(w.setCapEx2, 0x48);
    EXPECT_EQ(w.jpegQuality, 80);
    EXPECT_EQ(w.multiFeedStyle, 0x05);
    EXPECT_EQ(w.DescriptorByte(70), 0x05);
    EXPECT_EQ(w.DescriptorByte(71), 0);  // beyond the descriptor
    EXPECT_EQ(d.scsi->CommandsWith(scsi::kSetWindow).back().dataOut, data);
}

TEST_F(ScsiDeviceTest, SetWindowWithAShortDescriptorIsRefusedAndTheOldWindowStays)
{
    Opened d = OpenModel(host, "default");
    ASSERT_EQ(Exchange(*d.handle, kSetWindow, 0, WindowData()).status, 0);

    EXPECT_EQ(Exchange(*d.handle, kSetWindow, 0, WindowData(70)).status, 2);
    EXPECT_EQ(Exchange(*d.handle, kRequestSense, 32).data[12], 0x26);
    // A header that promises more than was sent.
    EXPECT_EQ(Exchange(*d.handle, kSetWindow, 0, WindowData(72)).status, 2);
    EXPECT_EQ(d.scsi->Window().data, WindowData());
}

TEST_F(ScsiDeviceTest, SendAndReadOfADataTypeWithoutARowGoThroughAStorePerTypeAndQualifier)
{
    Opened d = OpenModel(host, "default");
    const std::vector<uint8_t> area = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(Exchange(*d.handle, Send10(0x8E, 0x0001, 10), 0, area).status, 0);
    EXPECT_EQ(d.scsi->StoredData(0x8E, 0x0001), area);

    // The length of the read comes from its block: zeros past what was sent.
    Answer longer = Exchange(*d.handle, Read10(0x8E, 0x0001, 16), 16);
    ASSERT_EQ(longer.status, 0);
    std::vector<uint8_t> expected = area;
    expected.resize(16, 0);
    EXPECT_EQ(longer.data, expected);
    EXPECT_EQ(Exchange(*d.handle, Read10(0x8E, 0x0001, 4), 4).data, std::vector<uint8_t>(area.begin(), area.begin() + 4));
    // Another qualifier, or a type never sent, reads zeros.
    EXPECT_EQ(Exchange(*d.handle, Read10(0x8E, 0x0002, 3), 3).data, std::vector<uint8_t>(3, 0));
    EXPECT_EQ(Exchange(*d.handle, Read10(0xA3, 0, 16), 16).data, std::vector<uint8_t>(16, 0));

    // Tests put answers in place the same way.
    d.scsi->StoreData(0xA3, 0, {0, 0, 0, 0, 0, 0, 0x21});
    EXPECT_EQ(Exchange(*d.handle, Read10(0xA3, 0, 16), 16).data[6], 0x21);

    // A longer data phase arrives in pieces and is kept whole.
    std::vector<uint8_t> table(3 * 4096);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(Exchange(*d.handle, Send10(0xB0, 2, static_cast<uint32_t>(table.size())), 0, table).status, 0);
    EXPECT_EQ(d.scsi->StoredData(0xB0, 2), table);
}

TEST_F(ScsiDeviceTest, MediaCheckReportsPaperInTheFeeder)
{
    Opened d = OpenModel(host, "default");
    EXPECT_EQ(Exchange(*d.handle, {0x08, 0, 0, 0, 2, 0}, 2).data, (std::vector<uint8_t>{1, 0}));
    d.scsi->SetPaperInFeeder(false);
    Answer empty = Exchange(*d.handle, {0x08, 0, 0, 0, 1, 0}, 1);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.data, std::vector<uint8_t>{0});

    Opened flatbed = OpenModel(host, "flatbed");
    EXPECT_EQ(Exchange(*flatbed.handle, {0x08, 0, 0, 0, 1, 0}, 1).data, std::vector<uint8_t>{0});
}

TEST_F(ScsiDeviceTest, ReserveScanAndReleaseAreAcceptedAndRecorded)
{
    Opened d = OpenModel(host, "default");
    EXPECT_FALSE(d.scsi->Reserved());
    EXPECT_EQ(Exchange(*d.handle, {0x16, 0, 0, 0, 0, 0}, 0).status, 0);
    EXPECT_TRUE(d.scsi->Reserved());
    EXPECT_EQ(Exchange(*d.handle, {0x1B, 0, 0, 0, 0, 0x40}, 0).status, 0);
    EXPECT_EQ(Exchange(*d.handle, {0x17, 0, 0, 0, 0, 0x01}, 0).status, 0);
    EXPECT_FALSE(d.scsi->Reserved());

    std::vector<CommandRecord> scans = d.scsi->CommandsWith(scsi::kScan);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].cdb[5], 0x40);
    EXPECT_EQ(d.scsi->CommandsWith(scsi::kReleaseUnit).back().cdb[5], 0x01);
    EXPECT_EQ(d.scsi->CommandLog().size(), 3u);
}

TEST_F(ScsiDeviceTest, ScriptedStatusesAndSenseReachEveryCommandOnce)
{
    Opened d = OpenModel(host, "default");
    d.scsi->ScriptStatus(scsi::kScan, scsi::kStatusBusy);
    SenseFields fields;
    fields.keyByte = 0x45;
    fields.asc = 0x80;
    fields.ascq = 0x04;
    fields.information = 0x00012345;
    fields.jpegPixels = 0x0009F6;
    fields.jpegLines = 0x000DB4;
    fields.jpegSize = 0x00ABCDEF;
    d.scsi->ScriptStatus(scsi::kSetWindow, scsi::kStatusCheckCondition, MakeSense(fields));

    EXPECT_EQ(Exchange(*d.handle, {0x1B, 0, 0, 0, 0, 0x80}, 0).status, 0x08);
    EXPECT_EQ(Exchange(*d.handle, {0x1B, 0, 0, 0, 0, 0x80}, 0).status, 0);

    // The scripted check condition takes the data phase but keeps no window.
    EXPECT_EQ(Exchange(*d.handle, kSetWindow, 0, WindowData()).status, 2);
    EXPECT_TRUE(d.scsi->Window().data.empty());
    Answer sense = Exchange(*d.handle, kRequestSense, 32);
    ASSERT_EQ(sense.data.size(), 32u);
    const std::vector<uint8_t> expected = {0x70, 0,    0x45, 0x00, 0x01, 0x23, 0x45, 24,   0,    0,    0,
                                           0,    0x80, 0x04, 0,    0,    0,    0,    0,    0,    0,    0,
                                           0x00, 0x09, 0xF6, 0x00, 0x0D, 0xB4, 0x00, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(sense.data, expected);
    EXPECT_EQ(Exchange(*d.handle, kSetWindow, 0, WindowData()).status, 0);
    EXPECT_FALSE(d.scsi->Window().data.empty());

    fields.responseCode = 0x71;
    EXPECT_EQ(MakeSense(fields)[0], 0x71);
}

// A held answer keeps the host's transfer waiting until the test lets it
// go, and then comes as scripted: a MEDIA CHECK's data phase with the
// condition after it, a RELEASE UNIT's status. Only the chosen command of
// its operation code waits: here the second RELEASE UNIT.
TEST_F(ScsiDeviceTest, AHeldAnswerComesAsScriptedOnceLetGo)
{
    const auto bound = std::chrono::minutes(2);
    Opened d = OpenModel(host, "default");
    const std::vector<uint8_t> mediaCheck = {0x08, 0, 0, 0, 1, 0};
    const std::vector<uint8_t> release = {0x17, 0, 0, 0, 0, 0};
    d.scsi->ScriptConditionAfterAnswer(scsi::kMediaCheck, MakeSense(0x00, 0x80, 0x05));
    d.scsi->HoldAnswer(scsi::kMediaCheck);
    d.scsi->HoldAnswer(scsi::kReleaseUnit, 2);
    EXPECT_EQ(Exchange(*d.handle, release, 0).status, scsi::kStatusGood);
    EXPECT_FALSE(d.device->Holding());

    std::future<Answer> media = std::async(std::launch::async, [&] { return Exchange(*d.handle, mediaCheck, 1); });
    ASSERT_TRUE(d.device->WaitUntilHolding(bound));
    EXPECT_EQ(media.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the answer came unheld";
    d.device->LetGo();
    const Answer held = media.get();
    EXPECT_EQ(held.data, std::vector<uint8_t>{1});
    EXPECT_EQ(held.status, scsi::kStatusCheckCondition);

    std::future<Answer> released = std::async(std::launch::async, [&] { return Exchange(*d.handle, release, 0); });
    ASSERT_TRUE(d.device->WaitUntilHolding(bound));
    EXPECT_EQ(released.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the status came unheld";
    d.device->LetGo();
    EXPECT_EQ(released.get().status, scsi::kStatusGood);

    EXPECT_EQ(Exchange(*d.handle, mediaCheck, 1).status, scsi::kStatusGood);
    EXPECT_FALSE(d.device->Holding());
}

// A lost answer: the chosen command is carried out, but the transfer that
// would take its answer fails, a MEDIA CHECK's data phase or a RELEASE
// UNIT's status; the commands before and after it answer as usual.
TEST_F(ScsiDeviceTest, ALostAnswerFailsOnlyTheChosenCommandsTransfer)
{
    Opened d = OpenModel(host, "default");
    const std::vector<uint8_t> mediaCheck = {0x08, 0, 0, 0, 1, 0};
    const std::vector<uint8_t> release = {0x17, 0, 0, 0, 0, 0};
    d.scsi->FailAnswer(scsi::kMediaCheck, qmsim::TransferFault::Error);
    d.scsi->FailAnswer(scsi::kReleaseUnit, qmsim::TransferFault::Error, 2);

    EXPECT_EQ(Exchange(*d.handle, mediaCheck, 1).status, -1) << "the MEDIA CHECK's data came";
    EXPECT_EQ(Exchange(*d.handle, mediaCheck, 1).status, scsi::kStatusGood);

    EXPECT_EQ(Exchange(*d.handle, release, 0).status, scsi::kStatusGood);
    EXPECT_EQ(Exchange(*d.handle, release, 0).status, -1) << "the second RELEASE UNIT's status came";
    EXPECT_EQ(Exchange(*d.handle, release, 0).status, scsi::kStatusGood);
    EXPECT_EQ(d.scsi->CommandsWith(scsi::kReleaseUnit).size(), 3u);
}

TEST_F(ScsiDeviceTest, AnAnswerLeftHalfReadDoesNotShortenTheNextCommandsAnswer)
{
    Opened d = OpenModel(host, "default");
    size_t done = 0;
    std::vector<uint8_t> cdb = InquiryCdb(5);
    cdb.resize(10, 0);
    ASSERT_EQ(d.handle->bulkWrite(kBulkOut, cdb.data(), 10, &done, kTimeoutMs), qmusb::USB_OK);
    uint8_t first = 0;
    ASSERT_EQ(d.handle->bulkRead(kBulkIn, &first, 1, &done, kTimeoutMs), qmusb::USB_OK);

    Answer next = Exchange(*d.handle, InquiryCdb(5), 5);
    EXPECT_EQ(next.data.size(), 5u);
    EXPECT_EQ(next.status, 0);
}

TEST(ModelCatalogTest, ModelsSayWhatTheyCanDoInTheirInquiry)
{
    const std::vector<ModelDescription>& models = Models();
    ASSERT_GE(models.size(), 3u);
    EXPECT_EQ(models.front().name, "default");
    ASSERT_TRUE(FindModel("flatbed"));
    ASSERT_TRUE(FindModel("quirky"));
    EXPECT_FALSE(FindModel("nonesuch"));
    EXPECT_EQ(FindModel("default")->productId, kDefaultModelProductId);
    for (const ModelDescription& model : models) {
        SCOPED_TRACE(model.name);
        EXPECT_EQ(model.vendorId, kSimVendorId);
        for (const ModelDescription& other : models) {
            if (&other != &model) {
                EXPECT_NE(other.productId, model.productId);
            }
        }
        // A tagged model says it in its streams instead (MultiFunctionDeviceTest).
        if (model.protocol == DeviceProtocol::Tagged)
            continue;
        InquiryImage inquiry = BuildInquiryImage(model.inquiry);
        EXPECT_EQ((inquiry[62] & 0x80) != 0, model.abilities.flatbed);
        EXPECT_EQ((inquiry[62] & 0x74) != 0, model.abilities.feeder);
        EXPECT_EQ((inquiry[62] & 0x04) != 0, model.abilities.duplex);
        EXPECT_EQ((inquiry[52] & 0x01) != 0, model.abilities.nvram);
        EXPECT_EQ(inquiry[92], model.abilities.buttons);
        EXPECT_EQ((inquiry[50] & 0x40) != 0, model.abilities.buttons > 0);
    }
}

}  // namespace
