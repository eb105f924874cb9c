// The simulated device's accessory block and the checks on NVRAM writes.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

using namespace qmsim;
using namespace simtest;

namespace {

// Drives the simulated scanner with raw command blocks and checks its accessory bytes and its
// handling of NVRAM writes. The device tests open a catalogue model through SimHost and use
// Exchange, which gives back the data and a status, 0 for accepted and 2 for refused. The
// catalogue test needs no device: it compares each model's accessory bytes with its abilities and
// inquiry image.
const std::vector<uint8_t> kReadAccessories8 = {0x28, 0, 0x64, 0, 0x0A, 0x0D, 0, 0, 8, 0};

class AccessoryAndNvramTest : public ::testing::Test {
protected:
    SimHost host;
};

TEST_F(AccessoryAndNvramTest, TheAccessoryBlockSaysWhatIsAttached)
{
    Opened d = OpenModel(host, "default");
    Answer a = Exchange(*d.handle, kReadAccessories8, 8);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.data, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

    Opened sheetfed = OpenModel(host, "sheetfed");
    EXPECT_EQ(Exchange(*sheetfed.handle, kReadAccessories8, 8).data, (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0}));

    // A one-byte read gets byte 0; a detached feeder clears it.
    d.scsi->SetAccessories(BuildAccessoryImage(false, false));
    Answer one = Exchange(*d.handle, {0x28, 0, 0x64, 0, 0x0A, 0x0D, 0, 0, 1, 0}, 1);
    EXPECT_EQ(one.data, std::vector<uint8_t>{0});
    EXPECT_EQ(one.status, 0);
}

TEST_F(AccessoryAndNvramTest, NvramWritesNeedAWholeRecordAndAKnownQualifier)
{
    Opened d = OpenModel(host, "default");
    const NvramImage before = d.scsi->Nvram();
    std::vector<uint8_t> record(before.begin(), before.end());
    record[0] = 0x55;
    for (uint8_t qualifier : {1, 16, 21}) {
        // Byte 5 carries the qualifier and byte 8 the length, 0x80 or 128 bytes, so the qualifier
        // is what differs from the accepted writes below.
        Answer refused = Exchange(*d.handle, {0x2A, 0, 0x85, 0, 0, qualifier, 0, 0, 0x80, 0}, 0, record);
        EXPECT_EQ(refused.status, 2) << int(qualifier);
    }
    std::vector<uint8_t> shortRecord(record.begin(), record.begin() + 64);
    // Qualifier 0x11 is 17, accepted below, and the announced 0x40 equals the 64 bytes sent, so
    // the short length alone causes the refusal.
    EXPECT_EQ(Exchange(*d.handle, {0x2A, 0, 0x85, 0, 0, 0x11, 0, 0, 0x40, 0}, 0, shortRecord).status, 2);
    EXPECT_EQ(d.scsi->Nvram(), before);

    for (uint8_t qualifier : {0, 17, 18, 19, 20}) {
        // Marking the record with its own qualifier proves that this very write was stored and not
        // an earlier one.
        record[1] = qualifier;
        EXPECT_EQ(Exchange(*d.handle, {0x2A, 0, 0x85, 0, 0, qualifier, 0, 0, 0x80, 0}, 0, record).status, 0);
        EXPECT_EQ(d.scsi->Nvram()[1], qualifier);
    }
}

TEST(ModelCatalogAccessories, TheBlockAgreesWithTheModel)
{
    for (const ModelDescription& model : Models()) {
        SCOPED_TRACE(model.name);
        EXPECT_EQ(model.accessories[0] & 1, model.abilities.feeder ? 1 : 0);
        const InquiryImage inquiry = BuildInquiryImage(model.inquiry);
        const bool transparency = (inquiry[39] & 0x80) != 0;
        EXPECT_EQ(model.accessories[1] & 1, transparency ? 1 : 0);
    }
}

}  // namespace
