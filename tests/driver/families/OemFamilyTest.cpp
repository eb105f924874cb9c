// The OEM model through the exports over its simulated model: its NVRAM
// record in the OEM layout read and written byte for byte, initialised with
// the date and the caller's data, and edge offsets written to their address.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "NvmRecord.h"
#include "VNT.h"

#include <algorithm>

namespace qmtest {
namespace {

// Runs the OEM model's NVRAM exports against a simulated device and compares bytes on both sides.
// The fixture builds a big-endian image, loads it into the device and keeps it as the expected
// value; the tests then read, write or initialise through the exports and check the caller's
// record in host byte order or the device's NVRAM. The edge tests change four bytes of a copy of
// that image, so a write landing elsewhere fails the comparison.
void PutBig(qmsim::NvramImage& image, size_t at, uint32_t value, size_t width)
{
    // The highest byte goes first: 0x1234 with width 2 is shifted by 8, then by 0, and stores
    // 0x12, 0x34.
    for (size_t i = 0; i < width; ++i)
        image[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// Reads a field by byte offset in host order; memcpy keeps this valid for offsets that are not
// aligned for T.
template <typename T>
T At(const NVMDATA& record, size_t offset)
{
    T value;
    memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof value);
    return value;
}

class OemFamily : public SimulatedScannerTest {
protected:
    void SetUp() override
    {
        SimulatedScannerTest::SetUp();
        // The device must be open before SetNvram below can reach it.
        Open("oem");
        // An OEM record: every field its own value, the serial filling its
        // whole field without a terminator, the uninterpreted tail a pattern.
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(0xA0 + i);
        // The fields overwrite the pattern, so they have to come after the loop, and SetNvram
        // after them all.
        PutBig(image, 0, 0x01020304, 4);
        PutBig(image, 16, 0x0011, 2);
        PutBig(image, 70, 30, 2);
        image[73] = 7;
        image[74] = 9;
        PutBig(image, 76, 0x1234, 2);
        PutBig(image, 84, 123456, 4);
        PutBig(image, 90, 6000, 2);
        std::fill(image.begin() + 46, image.begin() + 70, 'S');
        device->SetNvram(image);
    }
    void TearDown() override
    {
        // The date source outlives the test object, so a fixed date left in place would reach
        // later tests.
        SetNvmDateForTesting(nullptr);
        SimulatedScannerTest::TearDown();
    }

    qmsim::NvramImage image{};
};

TEST_F(OemFamily, ReadsTheOemLayoutAndWritesItBackUnchanged)
{
    EXPECT_NE(dynamic_cast<CVNT*>(CScanner::m_pScanner), nullptr);
    NVMDATA record{};
    ASSERT_EQ(ReadNVMData(&record), 1) << gErrorCode;
    EXPECT_EQ(At<uint32_t>(record, 0), 0x01020304u);
    EXPECT_EQ(At<uint16_t>(record, 16), 0x0011);
    EXPECT_EQ(At<uint16_t>(record, 70), 30);
    EXPECT_EQ(At<uint8_t>(record, 73), 7);
    EXPECT_EQ(At<uint16_t>(record, 76), 0x1234);
    EXPECT_EQ(At<uint32_t>(record, 84), 123456u);
    EXPECT_EQ(At<uint16_t>(record, 90), 6000);
    EXPECT_EQ(At<uint8_t>(record, 100), uint8_t(0xA0 + 100)) << "the tail passes through";
    EXPECT_TRUE(LogHas("SN                     = SSSSSSSSSSSSSSSSSSSSSSSS")) << "printed within its 24 bytes";

    // Blanking the NVRAM first means the final comparison can pass only if the write restored
    // every byte.
    device->SetNvram(qmsim::NvramImage{});
    ASSERT_EQ(WriteNVMData(&record), 1) << gErrorCode;
    EXPECT_EQ(device->Nvram(), image);
}

TEST_F(OemFamily, InitialisationStampsTheDateAndKeepsTheCalibration)
{
    SetNvmDateForTesting([] { return NvmDate{2, 29, 2028}; });
    InitNVMData init{};
    init.DataSize = 30;  // the serial, but not the region and country
    // Exactly 24 characters, so the copy fills the field and leaves out the literal's terminator.
    memcpy(init.SN, "NEWSERIAL-0000000000000X", 24);
    init.RegionCode = 5;
    init.CountryCode = 6;
    ASSERT_EQ(InitializeNVM(&init), 1) << gErrorCode;
    const std::vector<qmsim::CommandRecord> writes = DataCommands(0x2A, 0x85);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Qualifier(writes[0]), 0x14);

    NVMDATA record{};
    ASSERT_EQ(ReadNVMData(&record), 1);
    EXPECT_EQ(At<uint32_t>(record, 0), 0u) << "counters start again";
    EXPECT_EQ(At<uint32_t>(record, 84), 0u);
    EXPECT_EQ(At<uint16_t>(record, 16), 0x0011) << "edges are kept";
    EXPECT_EQ(At<uint16_t>(record, 76), 0x1234) << "shipment edges are kept";
    // Month, day and year differ from one another, so swapped fields would show.
    EXPECT_EQ(At<uint16_t>(record, 28), 2);
    EXPECT_EQ(At<uint16_t>(record, 30), 29);
    EXPECT_EQ(At<uint16_t>(record, 32), 2028);
    EXPECT_EQ(memcmp(reinterpret_cast<const uint8_t*>(&record) + 46, init.SN, 24), 0);
    EXPECT_EQ(At<uint16_t>(record, 70), 15);
    EXPECT_EQ(At<uint8_t>(record, 72), 1);
    // Neither the 7 and 9 loaded by SetUp nor the 5 and 6 passed in may appear at 73 and 74, since
    // DataSize ends before those two codes.
    EXPECT_EQ(At<uint8_t>(record, 73), 0);
    EXPECT_EQ(At<uint8_t>(record, 74), 0);
    EXPECT_EQ(At<uint8_t>(record, 88), 1);
    EXPECT_EQ(At<uint16_t>(record, 90), 6515);
    EXPECT_EQ(At<uint8_t>(record, 100), 0);
}

struct EdgeRow {
    const char* name;
    // Passed to SendEdgeData to choose which pair of edges is written.
    uint8_t method;
    // Byte offset in the NVRAM where the pair's four bytes start.
    uint8_t address;
};

class OemEdges : public OemFamily, public ::testing::WithParamInterface<EdgeRow> {};

TEST_P(OemEdges, TwoWordsAtTheMethodsAddressOnly)
{
    const EdgeRow& row = GetParam();
    LeadingSizeEdgeData edge{};
    edge.FBLeading = 0x0102;
    edge.FBLeftSide = 0x0304;
    edge.ADF_Leading = 0x0506;
    edge.ADF_Side = 0x0708;
    edge.ADF_ReverseLeading = 0x090A;
    // A negative edge shows the sign survives: -2 is stored as 0xFF, 0xFE.
    edge.ADF_ReverseSide = -2;
    ASSERT_EQ(SendEdgeData(&edge, row.method), 1) << gErrorCode;
    const std::vector<qmsim::CommandRecord> address = DataCommands(0x2A, 0xD0);
    ASSERT_EQ(address.size(), 1u);
    EXPECT_EQ(address[0].dataOut, (std::vector<uint8_t>{0, row.address}));
    qmsim::NvramImage expected = image;
    const uint8_t values[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 0xFF, 0xFE}};
    // Addresses 16, 20 and 24 give rows 0, 1 and 2; feeder rear, for example, is (24 - 16) / 4 =
    // 2.
    const uint8_t* written = values[(row.address - 16) / 4];
    std::copy(written, written + 4, expected.begin() + row.address);
    EXPECT_EQ(device->Nvram(), expected);
}

INSTANTIATE_TEST_SUITE_P(Methods, OemEdges,
                         ::testing::Values(EdgeRow{"flatbed", 0, 16}, EdgeRow{"feeder front", 1, 20},
                                           EdgeRow{"feeder rear", 5, 24}),
                         RowName());

TEST_F(OemFamily, EdgesOfADuplexScanAreRefused)
{
    LeadingSizeEdgeData edge{};
    EXPECT_EQ(SendEdgeData(&edge, 4), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_PARAMETER_CHECK);
    // The refusal has to come before any write command, not only leave the NVRAM equal.
    EXPECT_TRUE(device->CommandsWith(0x2A).empty());
    EXPECT_EQ(device->Nvram(), image);
}

}  // namespace
}  // namespace qmtest
