// The tagged properties through GeneralOperation over the simulated scanner:
// every tag group read from the stored inquiry, with canary bytes behind
// buffers shorter than an answer; the quantisation tables read, replaced and
// restored by a job start; the byte swap of the caller's elements.
#include "support/SimulatedScannerTest.h"

using namespace qmsim;

namespace qmtest {
namespace general_operation_test {

constexpr uint8_t kRead = 1;
constexpr uint8_t kSend = 2;
constexpr uint8_t kCanary = 0xA5;

// The size of expected also sets the size of the caller's buffer, so it has to be count times the
// element size: one element of type 7 needs two bytes, one of type 15 needs eight.
struct TagCase {
    const char* name;
    const char* model;
    std::function<void(ModelDescription&)> tweak;
    uint16_t tag;
    uint32_t dataType;
    uint16_t count;
    std::vector<uint8_t> expected;  // the caller's count x element size bytes
    const char* logLine;            // null: no line for this tag
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the bytes of the struct.
void PrintTo(const TagCase& c, std::ostream* out) { *out << c.name; }

class TaggedRead : public SimulatedScannerTest, public ::testing::WithParamInterface<TagCase> {};

// Each row is read twice, through the exported function and then directly through the scanner
// object, and both ways must give the same bytes and the same log line.
TEST_P(TaggedRead, AnswersWithinTheCallersElements)
{
    const TagCase& c = GetParam();
    ASSERT_TRUE(Open(c.model, c.tweak));
    // The two quantisation table rows expect the default tables, which a job start puts in place.
    ASSERT_EQ(StartScanJob(), 1);
    for (bool throughExport : {true, false}) {
        // The 0x77 filling makes an element that was never written differ from an expected zero.
        // The extra last byte takes the canary, so a write past the caller's count shows up.
        std::vector<uint8_t> buffer(c.expected.size() + 1, 0x77);
        buffer.back() = kCanary;
        // Only messages after this mark count, so the second pass cannot be satisfied by the line
        // the first pass logged.
        const size_t mark = MessageCount();
        const int32_t result = throughExport
                                   ? GeneralOperation(kRead, c.tag, c.dataType, c.count, buffer.data())
                                   : ScannerInst->General_Operation(kRead, c.tag, c.dataType, c.count, buffer.data());
        EXPECT_EQ(result, 1);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end() - 1), c.expected);
        EXPECT_EQ(buffer.back(), kCanary);
        bool logged = false;
        // With a log line given, one message must equal it exactly. Without one the search turns
        // round: a message naming the operation and a tag sets the flag, and the check below then
        // fails.
        for (const std::string& line : MessagesSince(mark))
            logged = logged || (c.logLine && line == c.logLine) ||
                     (!c.logLine && line.find("General_Operation, Tag") != std::string::npos);
        EXPECT_EQ(logged, c.logLine != nullptr);
    }
    // Both reads are answered from what the driver already holds, so no command may have reached
    // the device.
    EXPECT_TRUE(device->CommandLog().empty());
}

void Overscan(ModelDescription& m)
{
    // The bits are added with OR so that the model's other abilities stay. The head and left
    // limits are not touched, and the rows with this tweak expect 120 and 40 for them.
    m.inquiry.abilityEx5 |= 0x04;
    m.inquiry.abilityEx7 |= 0x10;
    m.inquiry.maxBottomAttach = 300;
    // 0x1234 does not fit a one-byte element: the caller then gets the low byte 0x34, while the
    // log still shows the whole value, 4660.
    m.inquiry.maxRightAttach = 0x1234;
}

void HardLength(ModelDescription& m)
{
    // The high byte sits above the 16-bit length: 1 * 65536 + 0x0203 gives 0x010203, or 66051. A
    // four-byte element receives 03 02 01 00, a two-byte element only the low half, 03 02.
    m.inquiry.adfHardMaxLengthHighByte = 1;
    m.inquiry.adfHardMaxLength = 0x0203;
}

// Names become part of the test names, so they must be unique and hold only letters, digits and
// underscores. PM-6100D shows the cut to the count: eight bytes hold seven characters and the
// closing zero, so the D is lost, while twenty bytes hold the whole name and are filled up with
// zeros.
INSTANTIATE_TEST_SUITE_P(
    EveryTagGroup, TaggedRead,
    ::testing::Values(
        TagCase{"HeadAttachDefault", "default", Overscan, 1, 3, 1, {120, 0},
                "CScanner::General_Operation, Tag=TAG_OVERSCAN_MAX_HEAD_ATTACH, Datatype=QM_SHORT, return value = 120, "
                "out = 1"},
        TagCase{"TailTruncate", "default", Overscan, 4, 7, 1, {0x2C, 0x01},
                "CScanner::General_Operation, Tag=TAG_OVERSCAN_MAX_TAIL_TRUNCATE, Datatype=QM_WORD, return value = 300, "
                "out = 1"},
        TagCase{"HeadAttachWithoutTheAbility", "default", nullptr, 2, 7, 1, {0, 0},
                "CScanner::General_Operation, Tag=TAG_OVERSCAN_MAX_HEAD_TRUNCATE, Datatype=QM_WORD, return value = 0, "
                "out = 1"},
        TagCase{"LeftAttachDefault", "default", Overscan, 5, 7, 1, {40, 0},
                "CScanner::General_Operation, Tag = TAG_OVERSCAN_MAX_LEFT_ATTACH, Datatype=QM_WORD, return value = 40, "
                "out = 1"},
        TagCase{"RightAttachInAOneByteElement", "default", Overscan, 7, 1, 1, {0x34},
                "CScanner::General_Operation, Tag = TAG_OVERSCAN_MAX_RIGHT_ATTACH, Datatype=1 Byte type, return value "
                "= 4660, out = 1"},
        TagCase{"LeftTruncateWithoutTheAbility", "default", nullptr, 6, 7, 1, {0, 0},
                "CScanner::General_Operation, Tag = TAG_OVERSCAN_MAX_LEFT_TRUNCATE, Datatype=QM_WORD, return value = 0, "
                "out = 1"},
        TagCase{"InternalNameCutToTheCount", "default", nullptr, 10, 1, 8, {'P', 'M', '-', '6', '1', '0', '0', 0},
                "CScanner::General_Operation, Tag = TAG_DEVICE_INTERNEL_NAME, Datatype=1 Byte type, return value = "
                "PM-6100, out = 1"},
        TagCase{"InternalNameWithoutItsBlanks", "default", nullptr, 10, 1, 20,
                {'P', 'M', '-', '6', '1', '0', '0', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                "CScanner::General_Operation, Tag = TAG_DEVICE_INTERNEL_NAME, Datatype=1 Byte type, return value = "
                "PM-6100D, out = 1"},
        TagCase{"HardLength", "default", HardLength, 11, 8, 1, {0x03, 0x02, 0x01, 0x00},
                "CScanner::General_Operation, Tag = TAG_ADF_HARD_MAXIMUM_LENGTH, Datatype=QM_DWORD, return value = "
                "66051, out = 1"},
        TagCase{"HardLengthInATwoByteBuffer", "default", HardLength, 11, 7, 1, {0x03, 0x02},
                "CScanner::General_Operation, Tag = TAG_ADF_HARD_MAXIMUM_LENGTH, Datatype=QM_WORD, return value = "
                "66051, out = 1"},
        TagCase{"HardLengthOfAnUnlimitedFeeder", "quirky", nullptr, 11, 8, 1, {0, 0, 0, 0},
                "CScanner::General_Operation, Tag = TAG_ADF_HARD_MAXIMUM_LENGTH, Datatype=QM_DWORD, return value = 0, "
                "out = 1"},
        TagCase{"HardLengthBelowTheFeederLength", "default",
                [](ModelDescription& m) { m.inquiry.adfHardMaxLength = 4000; }, 11, 4, 1, {0, 0, 0, 0},
                "CScanner::General_Operation, Tag = TAG_ADF_HARD_MAXIMUM_LENGTH, Datatype=QM_LONG, return value = 0, "
                "out = 1"},
        TagCase{"MicrStatus", "default", nullptr, 12, 1, 2, {0, 0},
                "CScanner::General_Operation, Tag = TAG_MICR_STATUS, Datatype=1 Byte type, return value = 0, out = 1"},
        TagCase{"EndOfPageToGap", "default", [](ModelDescription& m) { m.inquiry.eopToGapLength = 515; }, 13, 3, 1,
                {0x03, 0x02},
                "CScanner::General_Operation, Tag = TAG_ADF_EOP_TO_GAP_LENGTH, Datatype=QM_SHORT, return value = 515, "
                "out = 1"},
        TagCase{"SizeOptimisationStyle", "default",
                [](ModelDescription& m) { m.inquiry.originalSizeOptimizationStyle = 3; }, 14, 1, 1, {3},
                "CScanner::General_Operation, Tag = TAG_ORIGINAL_SIZE_OPTIMIZATIION_STYLE, Datatype=1 Byte type, return "
                "value = 3, out = 1"},
        TagCase{"EndorserStatusIsSilent", "default", nullptr, 15, 1, 4, {0, 0, 0, 0}, nullptr},
        TagCase{"HeadAttachOfTheFirstPage", "quirky", nullptr, 19, 7, 1, {0x2C, 0x01},
                "CScanner::General_Operation, Tag = TAG_OVERSCAN_MAX_HEAD_ATTACH_1ST_PAGE, Datatype=QM_WORD, return "
                "value = 300, out = 1"},
        TagCase{"AvailableTrays", "default", nullptr, 20, 8, 1, {0, 0, 0, 0},
                "CScanner::General_Operation, Tag = TAG_AVAILABLE_ADF_TRAYS, Datatype=QM_DWORD, return value = 0, out "
                "= 1"},
        TagCase{"PaperAlignment", "default", nullptr, 21, 6, 1, {0},
                "CScanner::General_Operation, Tag = TAG_ADF_PAPER_ALIGNMENT, Datatype=1 Byte type, return value = 0, "
                "out = 1"},
        TagCase{"LumaTableInOneByte", "default", nullptr, 0x4001, 1, 1, {16},
                "CScanner::General_Operation, Tag = TAG_JPEG_QT_Y (LumaTable), Datatype=1 Byte type, op=READ, out = 1"},
        TagCase{"ChromaTableStart", "default", nullptr, 0x4002, 1, 8, {17, 18, 24, 47, 99, 99, 99, 99},
                "CScanner::General_Operation, Tag = TAG_JPEG_QT_C (ChromaTable), Datatype=1 Byte type, op=READ, out = "
                "1"},
        TagCase{"UnknownTag", "default", nullptr, 9, 15, 1, {0, 0, 0, 0, 0, 0, 0, 0},
                "CScanner::General_Operation, Tag = other, Datatype=QM_DOUBLE, return value = 0, out = 1"}),
    [](const auto& info) { return std::string(info.param.name); });

class TaggedProperties : public SimulatedScannerTest {};

// Each step relies on the table left by the one before: the short send is checked against the
// values 1 to 64, and the new job has to remove those same values.
TEST_F(TaggedProperties, QuantisationTablesAreReplacedAndRestoredByTheNextJob)
{
    ASSERT_TRUE(Open("default"));
    ASSERT_EQ(StartScanJob(), 1);
    uint8_t luma[64] = {};
    ASSERT_EQ(GeneralOperation(kRead, 0x4001, 1, 64, luma), 1);
    // The bytes run down the columns of the standard JPEG luminance table; read along its first
    // row they would start 16, 11, 10.
    const uint8_t firstColumn[8] = {16, 12, 14, 14, 18, 24, 49, 72};
    EXPECT_EQ(memcmp(luma, firstColumn, sizeof firstColumn), 0);
    EXPECT_EQ(luma[63], 99);
    EXPECT_TRUE(LogHas("    0x10  0x0c  0x0e  0x0e  0x12  0x18  0x31  0x48"));

    uint8_t chroma[64];
    // Sixty-four different values, so a shifted or reordered copy would fail the comparison below.
    for (int i = 0; i < 64; ++i)
        chroma[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(GeneralOperation(kSend, 0x4002, 1, 64, chroma), 1);
    uint8_t back[64] = {};
    ASSERT_EQ(GeneralOperation(kRead, 0x4002, 1, 64, back), 1);
    EXPECT_EQ(memcmp(back, chroma, sizeof back), 0);
    EXPECT_TRUE(LogHas("CScanner::General_Operation, Tag = TAG_JPEG_QT_C (ChromaTable), Datatype=1 Byte type, op=SEND, "
                       "out = 1"));

    // A table shorter than 64 bytes replaces nothing.
    uint8_t shortTable[10] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The call still returns 1 for the ignored table, so only reading the table back tells whether
    // it was taken: the first entry would then be 0xEE.
    ASSERT_EQ(GeneralOperation(kSend, 0x4002, 1, 10, shortTable), 1);
    ASSERT_EQ(GeneralOperation(kRead, 0x4002, 1, 64, back), 1);
    EXPECT_EQ(back[0], 1);

    // A new job starts from the defaults.
    ScannerInst->bInAPJobState = 0;
    // With bInAPJobState cleared this call begins a new job, which puts the default 17 back over
    // the 1 that was sent.
    ASSERT_EQ(StartScanJob(), 1);
    ASSERT_EQ(GeneralOperation(kRead, 0x4002, 1, 64, back), 1);
    EXPECT_EQ(back[0], 17);
}

// The return value is 1 here too, so a caller cannot tell from it that a send had no effect. Tags
// 1 and 0x8001 lie below and above the writable ones used in these tests.
TEST_F(TaggedProperties, SendsOutsideTheWritableTagsChangeNothing)
{
    ASSERT_TRUE(Open("default", Overscan));
    uint8_t words[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(GeneralOperation(kSend, 1, 7, 2, words), 1);
    EXPECT_EQ(words[0], 0x12);  // not even swapped
    uint16_t value = 0;
    ASSERT_EQ(GeneralOperation(kRead, 1, 7, 1, &value), 1);
    EXPECT_EQ(value, 120);
    EXPECT_EQ(GeneralOperation(kSend, 0x8001, 7, 2, words), 1);
    EXPECT_EQ(words[0], 0x12);
}

// The element size decides the swap: pairs for type 7, four bytes for type 8, eight for type 15,
// nothing for single bytes. It happens in the caller's own buffer, which is therefore changed
// after a send.
TEST_F(TaggedProperties, ASendToAnUnknownWritableTagSwapsTheCallersElements)
{
    ASSERT_TRUE(Open("default"));
    const struct {
        uint32_t dataType;
        uint16_t count;
        std::vector<uint8_t> before, after;
    } cases[] = {
        {7, 2, {1, 2, 3, 4}, {2, 1, 4, 3}},
        {8, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {15, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {1, 3, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer = c.before;
        EXPECT_EQ(GeneralOperation(kSend, 0x4003, c.dataType, c.count, buffer.data()), 1);
        EXPECT_EQ(buffer, c.after) << c.dataType;
    }
    // Count 0 leaves the buffer alone; another operation only swaps.
    std::vector<uint8_t> buffer = {1, 2};
    EXPECT_EQ(GeneralOperation(kRead, 1, 7, 0, buffer.data()), 1);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2}));
    // Tag 1 is outside the writable tags, yet operation 3 swaps the pair; a send to the same tag
    // leaves it as it was.
    EXPECT_EQ(GeneralOperation(3, 1, 7, 1, buffer.data()), 1);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{2, 1}));
}

}  // namespace general_operation_test
}  // namespace qmtest
