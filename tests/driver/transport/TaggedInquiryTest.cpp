// The emulated INQUIRY record of the tagged scanners, built by the driver from
// the simulated device's device-information records and capability bytes: the
// record of the tagged model field by field, each tag and capability rule on
// its own, and the failures of the streams it is built from.
#include "support/UsbTransportFixture.h"

#include "TagStream.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qmtest;
using namespace qmsim;
using namespace qmsim::tagtype;

namespace tagged_inquiry_test {

using Record = std::array<uint8_t, 160>;

// The fixed bytes of every emulated record.
Record FixedRecord()
{
    // All other bytes start at zero. Tests change a copy of this record, so a value set here is
    // also the base to which tag and capability rules add their bits.
    Record r{};
    r[0] = 6;
    r[1] = 0x80;
    r[2] = 2;
    r[3] = 0x42;
    // The additional length counts the bytes behind this one: 160 - 5 = 155.
    r[4] = 155;
    r[39] = 0x20;
    r[50] = 0x8E;
    r[52] = 0x03;
    r[60] = 0x80;
    r[61] = 0x90;
    r[91] = 7;
    r[93] = 0x26;
    r[94] = 0x80;
    r[95] = 0x02;
    r[128] = 0x04;
    return r;
}

// Copies the letters without the terminating zero, so a text can fill its field to the last byte.
// The caller must see that offset plus length stays within the record.
void PutText(Record& r, size_t offset, const char* text)
{
    memcpy(r.data() + offset, text, strlen(text));
}

// Writes the low byte first: 600 is 0x0258 and becomes 0x58, 0x02.
void PutWord(Record& r, size_t offset, uint16_t value)
{
    r[offset] = static_cast<uint8_t>(value);  // host order
    r[offset + 1] = static_cast<uint8_t>(value >> 8);
}

class TaggedInquiryTest : public TaggedTransportTest {
protected:
    void SetUp() override
    {
        // The device must be attached before OpenListed, which finds it by listing. Opening
        // exchanges commands with the device, so the log is cleared last and holds only what a
        // test causes.
        device = Attach();
        tagged = Tagged(device);
        transport = OpenListed();
        ASSERT_NE(transport, nullptr);
        tagged->ClearCommandLog();
    }

    // The record the transport builds now, from a full 160-byte request.
    Record Build(int* result = nullptr)
    {
        Record record;
        // The fill tells bytes the transport wrote as zero from bytes it left alone. The failure
        // test relies on it to see that the caller's buffer stayed untouched.
        record.fill(0xEE);
        const int r = transport->InquiryCmd(record.data(), 160, 0);
        if (result)
            *result = r;
        return record;
    }

    std::shared_ptr<SimDevice> device;
    std::shared_ptr<TaggedDevice> tagged;
    // Set by OpenListed in SetUp; this class does not delete it.
    CUSB_TZ4400* transport = nullptr;
};

struct Field {
    const char* name;
    size_t offset;
    size_t size;
};

// Every field the emulation can set, by the names of the inquiry dump.
constexpr Field kFields[] = {
    {"ProductQualifier", 0, 1}, {"RMB_DType", 1, 1}, {"IVersion", 2, 1}, {"AENC", 3, 1}, {"AddLength", 4, 1},
    {"VendorIdent", 8, 8}, {"ProductIdent", 16, 16}, {"ProductReversion", 32, 4}, {"Ability", 36, 1},
    {"OpticalRes", 37, 1}, {"MaxRes", 38, 1}, {"ExtendedAbility", 39, 1}, {"MaxGrayXRes", 40, 2},
    {"MaxGrayYRes", 42, 2}, {"MaxColorXRes", 44, 2}, {"MaxColorYRes", 46, 2}, {"MaxSizeReadByDriver", 48, 2},
    {"AbilityEx1", 50, 1}, {"AbilityEx2", 51, 1}, {"AbilityEx3", 52, 1}, {"ColorPixelBound", 54, 1},
    {"GrayPixelBound", 55, 1}, {"Gray4BitsPixelBound", 56, 1}, {"LineartPixelBound", 57, 1},
    {"HalftonePixelBound", 58, 1}, {"ErrorDiffusionPixelBound", 59, 1}, {"ChannelsPerPixel", 60, 1},
    {"BitsPerChannel", 61, 1}, {"ScannerType", 62, 1}, {"FlatbedMaxWidth", 81, 2}, {"FlatbedMaxLength", 83, 2},
    {"ADFMaxWidth", 85, 2}, {"ADFMaxLength", 87, 2}, {"OpticalResEx", 89, 2}, {"ASICShadingTableType", 91, 1},
    {"ButtonNumber", 92, 1}, {"AbilityEx4", 93, 1}, {"AbilityEx5", 94, 1}, {"AbilityEx6", 95, 1},
    {"AbilityEx7", 128, 1},
};

// Compares twice. The pass over kFields reports a difference under the field's name, and the pass
// over the bytes also covers those outside every field, such as 53 and 63 to 80. A wrong field is
// therefore reported in both passes.
void ExpectSameRecord(const Record& actual, const Record& expected)
{
    for (const Field& field : kFields) {
        EXPECT_EQ(std::vector<uint8_t>(actual.begin() + field.offset, actual.begin() + field.offset + field.size),
                  std::vector<uint8_t>(expected.begin() + field.offset, expected.begin() + field.offset + field.size))
            << field.name;
    }
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "byte " << i;
}

TEST_F(TaggedInquiryTest, TheTaggedModelsRecordFieldByField)
{
    // Needs no setup of its own: the expected values come from the device's default information
    // stream and capability bytes. The single rules behind them are tested one by one below.
    Record expected = FixedRecord();
    PutText(expected, 8, "PAGEMOOR");
    PutText(expected, 16, "PM-M4400");
    PutText(expected, 32, "1.05");
    expected[36] = 0xA0;            // feeder, colour
    expected[37] = 6;               // optical 600 dpi
    expected[38] = 6;               // 600 dpi
    expected[39] = 0x20 | 0x10;     // capability byte 1 bit 0
    PutWord(expected, 40, 600);
    PutWord(expected, 42, 600);     // the maximum of the Y range
    PutWord(expected, 44, 600);     // the last X resolution
    PutWord(expected, 46, 600);
    PutWord(expected, 48, 0x8000);
    // The 0x01 comes from bit 0x02 of the first capability byte and the 0x10 from bit 0 of the
    // second, which also sets the 0x40 in byte 51.
    expected[50] = 0x8E | 0x01 | 0x10;
    expected[51] = 0x40;
    expected[54] = 1;
    expected[55] = expected[56] = 1;
    expected[57] = expected[58] = expected[59] = 8;
    expected[60] = 0x80 | 0x40;     // colour
    // Flatbed and feeder together give 0xE0, and duplex adds 0x04.
    expected[62] = 0xE4;            // flatbed, feeder, both, duplex
    PutWord(expected, 81, 2550);
    PutWord(expected, 83, 3508);
    PutWord(expected, 85, 2550);
    PutWord(expected, 87, 4200);    // the maximum of the feeder's range
    PutWord(expected, 89, 600);
    // The monochrome mode takes 0x20 out of the fixed 0x26, so this rule clears a bit where most
    // others add one.
    expected[93] = 0x06;            // monochrome modes
    // The duplex source adds 0x20 and the transfer mode 0x10. The 0x08 and 0x02 come from the
    // first capability byte, the latter from its bit 0x40.
    expected[94] = 0x80 | 0x20 | 0x10 | 0x08 | 0x02;  // duplex in one transfer, capability bits
    // A duplex source alone would make this 0x24. The transfer mode takes the 0x20 away again,
    // which leaves the fixed value.
    expected[128] = 0x04;           // the duplex bit cleared again by the transfer mode
    int result = 0;
    ExpectSameRecord(Build(&result), expected);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Logged("CUSB_TZ4400::InquiryCmd in"));
    EXPECT_TRUE(Logged("CUSB_TZ4400::InquiryCmd out = 1"));
}

// The value replaces the whole byte and is not combined with the fixed one, so a case has to
// include the fixed bits: {94, 0xA0} is the fixed 0x80 with 0x20 added.
struct Change {
    size_t offset;
    uint8_t value;
};

struct TagRuleCase {
    const char* name;
    std::vector<TagRecord> records;
    std::vector<Change> changes;  // against the fixed record, besides the texts
};

// Each case sends a stream of its own with the capability left empty, so a difference from the
// fixed record can come only from the tags of that case.
TEST_F(TaggedInquiryTest, EachDeviceInformationTagSetsItsFields)
{
    // A list gives its last value, a range its maximum, and wide values keep their low 16 bits:
    // 70000 is 0x11170 and is stored as 0x1170. Bytes 37 and 38 hold a resolution divided by 100,
    // so 1200 becomes 12. Records are applied in stream order, so a later one overwrites an
    // earlier one, and the duplex transfer mode counts only if the duplex source came before it.
    const TagRuleCase cases[] = {
        {"vendor", {TagText(1, "PAGEMOOR-EXTRA")}, {}},
        {"the maker's own vendor, any case", {TagText(1, "quenmar scanners")}, {{39, 0x23}}},
        {"six letters of the maker's name", {TagText(1, "QUENMA")}, {}},
        {"product", {TagText(2, "PM-M4400 PLUS EXTRA")}, {}},
        {"firmware", {TagText(5, "1.05b")}, {}},
        {"X resolutions as a list", {TagArray(7, kArray + kUint16, {150, 300, 600})},
         {{40, 0x58}, {41, 0x02}, {44, 0x58}, {45, 0x02}, {38, 6}}},
        {"X resolutions as a range", {TagRange(7, kRange + kUint16, 100, 1200, 100)},
         {{40, 0xB0}, {41, 0x04}, {44, 0xB0}, {45, 0x04}, {38, 12}}},
        {"flatbed X resolutions of 32 bits", {TagArray(24, kArray + kUint32, {75, 2400})},
         {{40, 0x60}, {41, 0x09}, {44, 0x60}, {45, 0x09}, {38, 24}}},
        {"feeder X resolution as a scalar keeps the field", {TagScalar(32, kUint16, 600)}, {}},
        {"an empty list keeps the field", {TagArray(7, kArray + kUint16, {})}, {}},
        {"Y resolutions", {TagArray(8, kArray + kUint16, {300, 1200})}, {{42, 0xB0}, {43, 0x04}, {46, 0xB0}, {47, 0x04}}},
        {"Y range of 64 bits, narrowed", {TagRange(33, kRange + kUint64, 50, 70000, 50)},
         {{42, 0x70}, {43, 0x11}, {46, 0x70}, {47, 0x11}}},
        {"a later record wins", {TagArray(7, kArray + kUint16, {600}), TagArray(32, kArray + kUint16, {300})},
         {{40, 0x2C}, {41, 0x01}, {44, 0x2C}, {45, 0x01}, {38, 3}}},
        {"flatbed and feeder", {TagArray(9, kArray + kUint8, {0, 1})}, {{62, 0xE0}, {36, 0x80}}},
        {"duplex", {TagArray(9, kArray + kUint8, {3})}, {{36, 0x80}, {62, 0x04}, {94, 0xA0}, {128, 0x24}}},
        {"rear and an unknown source", {TagArray(9, kArray + kUint8, {2, 7})}, {{36, 0x80}, {62, 0x40}}},
        {"sources as a scalar: none", {TagScalar(9, kUint8, 0)}, {}},
        {"colour", {TagArray(10, kArray + kUint8, {5})}, {{60, 0xC0}, {36, 0x20}}},
        {"16-bit gray", {TagArray(10, kArray + kUint8, {4})}, {{52, 0x83}}},
        {"lineart", {TagArray(10, kArray + kUint8, {0})}, {{93, 0x06}}},
        {"an unknown mode", {TagArray(10, kArray + kUint8, {6})}, {}},
        {"pixel bounds", {TagScalar(11, kUint8, 3), TagScalar(12, kUint16, 0x0102), TagScalar(13, kUint32, 0x10)},
         {{54, 3}, {55, 2}, {56, 2}, {57, 0x10}, {58, 0x10}, {59, 0x10}}},
        {"sizes of every kind",
         {TagScalar(16, kUint16, 2550), TagArray(17, kArray + kUint16, {1000, 3508}),
          TagRange(18, kRange + kUint16, 100, 2550, 1), TagScalar(19, kInt32, 0x1FFFF)},
         {{81, 0xF6}, {82, 0x09}, {83, 0xB4}, {84, 0x0D}, {85, 0xF6}, {86, 0x09}, {87, 0xFF}, {88, 0xFF}}},
        {"a size as text reads 0", {TagScalar(16, kUint16, 2550), TagText(16, "wide")}, {}},
        {"transfer size", {TagScalar(20, kUint32, 0x12345)}, {{48, 0x45}, {49, 0x23}}},
        {"line-sequential colour", {TagScalar(21, kUint8, 1)}, {{94, 0xC0}}},
        {"another colour sequence", {TagScalar(21, kUint8, 2)}, {}},
        {"optical resolution", {TagScalar(22, kUint16, 1200)}, {{89, 0xB0}, {90, 0x04}, {37, 12}}},
        {"duplex transfer without a duplex source", {TagScalar(34, kUint8, 1)}, {}},
        {"duplex transfer after the duplex source", {TagArray(9, kArray + kUint8, {3}), TagScalar(34, kUint16, 0x101)},
         {{36, 0x80}, {62, 0x04}, {94, 0xB0}, {128, 0x04}}},
        {"duplex transfer of low byte 0", {TagArray(9, kArray + kUint8, {3}), TagScalar(34, kUint16, 0x100)},
         {{36, 0x80}, {62, 0x04}, {94, 0xA0}, {128, 0x24}}},
        {"duplex transfer before the duplex source", {TagScalar(34, kUint8, 1), TagArray(9, kArray + kUint8, {3})},
         {{36, 0x80}, {62, 0x04}, {94, 0xA0}, {128, 0x24}}},
        {"tags named only in the log", {TagText(3, "F"), TagText(4, "P"), TagText(6, "A"), TagScalar(14, kUint8, 4),
                                        TagScalar(15, kUint8, 1), TagScalar(23, kUint16, 600), TagScalar(99, kUint8, 1)},
         {}},
    };
    tagged->SetCapability({});
    for (const TagRuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The transport reads the stream anew for every full request, so replacing it between two
        // builds is enough and the device need not be opened again.
        tagged->SetDeviceInformation(BuildTagStream(c.records));
        Record expected = FixedRecord();
        for (const Change& change : c.changes)
            expected[change.offset] = change.value;
        // Texts fill their whole field, as far as they reach.
        for (const TagRecord& r : c.records) {
            // Zero stands for a tag without a text field, which works because no text is stored at
            // offset 0 of the record.
            const size_t field = r.tag == 1 ? 8 : r.tag == 2 ? 16 : r.tag == 5 ? 32 : 0;
            // The smaller of field size and text length is copied: "PAGEMOOR-EXTRA" is cut to
            // eight letters and "1.05b" to "1.05", while "QUENMA" leaves the last two bytes of its
            // field zero.
            const size_t size = r.tag == 1 ? 8 : r.tag == 2 ? 16 : 4;
            if (field)
                std::copy_n(r.data.begin(), std::min(size, r.data.size()), expected.begin() + field);
        }
        int result = 0;
        ExpectSameRecord(Build(&result), expected);
        EXPECT_EQ(result, 1);
    }
}

struct CapabilityCase {
    std::vector<uint8_t> bytes;
    std::vector<Change> changes;
};

// The counterpart of the tag test: the information stream stays neutral and only the capability
// bytes change from case to case.
TEST_F(TaggedInquiryTest, EachCapabilityBitSetsItsAbilityBits)
{
    // The first case combines the others. 0x81 gives bytes 94 and 95, and 0xFF in the second byte
    // gives no more than its bits 0x01 and 0x02 do alone: byte 93 is 0x26 with 0x10 added, which
    // makes 0x36. The rows of one byte show that the second byte is optional.
    const CapabilityCase cases[] = {
        {{0x81, 0xFF}, {{94, 0x88}, {95, 0x03}, {50, 0x9E}, {51, 0x40}, {39, 0x30}, {93, 0x36}}},
        {{0x81}, {{94, 0x88}, {95, 0x03}}},  // one byte: the second byte's rules do not apply
        {{0x02}, {{50, 0x8F}}},
        {{0x04}, {{95, 0x22}}},
        {{0x08}, {}},  // the black background is the family's business
        {{0x20}, {{128, 0x84}}},
        {{0x40}, {{94, 0x82}}},
        {{0x00, 0x01}, {{50, 0x9E}, {51, 0x40}, {39, 0x30}}},
        {{0x00, 0x02}, {{93, 0x36}}},
        {{}, {}},
    };
    // An empty stream would make the inquiry fail, so one record is needed. Tag 99 is used because
    // it sets no field.
    tagged->SetDeviceInformation(BuildTagStream({TagScalar(99, kUint8, 1)}));
    for (const CapabilityCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        tagged->SetCapability(c.bytes);
        Record expected = FixedRecord();
        for (const Change& change : c.changes)
            expected[change.offset] = change.value;
        int result = 0;
        ExpectSameRecord(Build(&result), expected);
        EXPECT_EQ(result, 1);
    }
}

TEST_F(TaggedInquiryTest, FiveBytesOrFewerAreZeroAndNeedNoCapability)
{
    // The sixth byte is a guard: a request for five bytes must leave its 9 in place.
    unsigned char record[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(transport->InquiryCmd(record, 5, 0), 1);
    EXPECT_EQ(std::vector<uint8_t>(record, record + 6), (std::vector<uint8_t>{0, 0, 0, 0, 0, 9}));
    std::vector<uint16_t> codes;
    for (const TaggedCommandRecord& c : tagged->CommandLog())
        codes.push_back(c.code);
    // The same code appears twice, first to learn the size of the device information and then to
    // read it. A capability read would add further entries.
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x1001, 0x1001}));
}

struct FailureCase {
    const char* name;
    // Applied after the loop has put a valid information stream in place, so it needs to spoil
    // only the one thing the case is about.
    std::function<void(TaggedDevice&, SimDevice&)> set;
    uint32_t error;
    bool recordBuilt;  // the device-information part reaches the caller
    // Null when the case has no log line to check.
    const char* logLine;
};

TEST_F(TaggedInquiryTest, FailuresOfTheStreams)
{
    // Builds a setter that scripts one command's status and, if given, its stream size. The inner
    // lambda copies the arguments because it is called after this one has returned.
    auto script = [](uint16_t code, uint32_t status, std::optional<uint64_t> size = std::nullopt) {
        return [=](TaggedDevice& t, SimDevice&) {
            TaggedScript s;
            s.status = status;
            s.streamSize = size;
            t.Script(code, s);
        };
    };
    // The numbers count bulk-in transfers. Each exchange takes three of them, status, data and
    // data status: 1 to 3 bring the count, 4 to 6 the information, 7 to 9 the capability count,
    // and 10 opens the capability itself. An error status from the device, such as 2001, is passed
    // on unchanged, while a lost transfer gets a code of the driver's own.
    const FailureCase cases[] = {
        {"no device information", [](TaggedDevice& t, SimDevice&) { t.SetDeviceInformation({}); },
         QM_ERR_NOT_SUPPORTED, false, "CUSB_TZ4400::InquiryCmd. ### DeviceInformation Length = 0 ### error = 123"},
        {"the device refuses the count", script(vexo::kReadDeviceInformation, 2001), 2001, false,
         "CUSB_TZ4400::InquiryCmd. Get Scanner Error error = 2001"},
        {"the count is lost", [](TaggedDevice&, SimDevice& d) { d.FailTransfer(1, TransferFault::Error, Direction::In); },
         QM_ERR_NOT_SUPPORTED, false, "CUSB_TZ4400::InquiryCmd. ### DeviceInformation Length = 0 ### error = 123"},
        {"a count no buffer is made for", script(vexo::kReadDeviceInformation, 0, 0xFFFFFFFFFFFFFFFFull),
         QM_ERR_NO_MEMORY, false, "CUSB_TZ4400::InquiryCmd. Allocate DeviceInformation buffer fail error = 152"},
        {"the stream is lost",
         [](TaggedDevice&, SimDevice& d) {
             // In: count status, count, its data status; then the stream's status.
             d.FailTransfer(4, TransferFault::Error, Direction::In);
         },
         QM_ERR_NOT_FOUND, false, "CUSB_TZ4400::InquiryCmd. Read DeviceInformation fail error = 129"},
        {"the device refuses the capability count", script(vexo::kReadCapability, 2002), 2002, true,
         "CUSB_TZ4400::InquiryCmd. read DeviceCapability size error error = 2002"},
        {"a capability count no buffer is made for", script(vexo::kReadCapability, 0, 1ull << 33), QM_ERR_NO_MEMORY,
         true, "CUSB_TZ4400::InquiryCmd. Allocate DeviceCapability buffer fail error = 152"},
        {"the capability is lost",
         [](TaggedDevice&, SimDevice& d) { d.FailTransfer(10, TransferFault::Error, Direction::In); },
         QM_ERR_NOT_FOUND, true, "CUSB_TZ4400::InquiryCmd. Read DeviceCapability fail error = 129"},
        {"the capability count is lost",
         [](TaggedDevice&, SimDevice& d) { d.FailTransfer(7, TransferFault::Error, Direction::In); },
         QM_ERR_NOT_FOUND, true, nullptr},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CUSB_TZ4400::Reset();
        tagged->SetDeviceInformation(BuildTagStream({TagText(1, "PAGEMOOR")}));
        // This must follow SetDeviceInformation, because the first case replaces the stream that
        // was set there.
        c.set(*tagged, *device);
        // Cleared so that a code left by the case before cannot pass for the one expected now. In
        // the same way result starts at 1, so the 0 has to come from the call.
        gErrorCode = 0;
        int result = 1;
        Record record = Build(&result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(gErrorCode, c.error);
        // A failure in the capability part still returns 0, but by then the part built from the
        // device information has been copied to the caller. A failure before that leaves the
        // buffer as it was.
        if (c.recordBuilt) {
            EXPECT_EQ(record[0], 6);
            EXPECT_EQ(memcmp(&record[8], "PAGEMOOR", 8), 0);
        } else {
            EXPECT_EQ(record[0], 0xEE);  // the caller's bytes stay
        }
        if (c.logLine) {
            EXPECT_TRUE(Logged(c.logLine)) << c.logLine;
        }
    }
}

}  // namespace tagged_inquiry_test
