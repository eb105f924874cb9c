#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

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
