// The tagged family's NVRAM, services, flash memory, raw data, backup data,
// panel and application list through the exports, over the simulated tagged
// scanner: what reaches the device (codes, parameters and bytes of every
// command), what comes back to the caller, and streams, counts and formats
// from a device that does not hold to its protocol.
#include "../scanner/DriverInterfaceFixture.h"

#include "AccessCtrl.h"
#include "MacPlatform.h"
#include "NvmRecord.h"
#include "TZ4400.h"

#include "ModelCatalog.h"
#include "SimHost.h"
#include "TagStream.h"
#include "TaggedDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qmsim;

namespace qmtest {
namespace {

// A command as the test expects it on the wire.
struct Wire {
    // The device command code and its parameter, the two values that tell one request from another
    // in these tests; payload bytes are checked separately through the device's command log.
    uint16_t code;
    uint16_t parameter;
    bool operator==(const Wire& o) const { return code == o.code && parameter == o.parameter; }
};
// Found by argument-dependent lookup when a comparison fails, so the message shows 0x1050/1 and
// not the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Wire& w)
{
    char text[32];
    // The longest text, such as 0xFFFF/65535, takes 12 characters and the terminator, so 32 bytes
    // hold it.
    snprintf(text, sizeof text, "0x%04X/%u", w.code, w.parameter);
    return out << text;
}

// Reads a fixed-size character field that may fill its whole width without a terminator; strnlen
// stops at the first zero or at the field's end, whichever comes first.
std::string Text(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The records of a stream (headers and data), walked without the driver.
std::vector<TagRecord> Records(const std::vector<uint8_t>& stream)
{
    std::vector<TagRecord> records;
    // Each record is a 12-byte header (tag, data size, type, four bytes each, little-endian)
    // followed by its data. A tail shorter than a header ends the walk without becoming a record.
    for (size_t at = 0; at + 12 <= stream.size();) {
        TagRecord r;
        r.tag = static_cast<uint32_t>(GetLittleEndian(&stream[at], 4));
        const auto size = static_cast<size_t>(GetLittleEndian(&stream[at + 4], 4));
        r.type = static_cast<uint32_t>(GetLittleEndian(&stream[at + 8], 4));
        // A declared size that reaches past the stream ends the walk and drops that record. With
        // 16 bytes left and a size of 4000, 12 + 4000 exceeds what is there, so nothing beyond the
        // stream is copied.
        if (at + 12 + size > stream.size())
            break;
        r.data.assign(stream.begin() + at + 12, stream.begin() + at + 12 + size);
        records.push_back(r);
        at += 12 + size;
    }
    return records;
}

// Returns the first record with the tag, or null. The pointer goes into the vector passed in, so
// that vector must outlive every use of the result.
const TagRecord* Find(const std::vector<TagRecord>& records, uint32_t tag)
{
    for (const TagRecord& r : records)
        if (r.tag == tag)
            return &r;
    return nullptr;
}

// Reads the record's whole data as one unsigned little-endian number, whatever its width, so a
// 16-bit -16 comes back as 0xFFF0. A missing tag gives all ones, which keeps an expected zero from
// passing when the record has vanished.
uint64_t Value(const std::vector<TagRecord>& records, uint32_t tag)
{
    const TagRecord* r = Find(records, tag);
    return r ? GetLittleEndian(r->data.data(), static_cast<int>(r->data.size())) : ~0ull;
}

// Reads one element of an array record at byte index * width. The index is not checked against the
// record's size, so the caller must keep it inside the array.
uint64_t Element(const std::vector<TagRecord>& records, uint32_t tag, size_t index, int width = 2)
{
    const TagRecord* r = Find(records, tag);
    return r ? GetLittleEndian(r->data.data() + index * width, width) : ~0ull;
}

// Gives each test its own simulated host and, once Open has run, an initialised driver on the
// tagged model with an empty command log. Tests call the exports, then compare the log, the
// device's stored bytes and gErrorCode.
class TZ4400ServicesTest : public DriverInterfaceTest {
protected:
    void SetUp() override
    {
        DriverInterfaceTest::SetUp();
        // Some tests search the driver's log with LogHas, so logging is turned on here, into the
        // fixture's folder, which is why the base set-up runs first.
        CDebugOptions options = LogOptionsIn(m_folder, {{"DEBUGLEVEL", "6"}});
        SetDriverLogOptionsForTesting(&options);
        host = std::make_shared<SimHost>();
        // The simulated host must be in place before Open selects a device, because the driver
        // looks for its USB devices there.
        CMacPlatform::SetUsbHostForTesting(host);
    }
    // The base class cleans up first, while the simulated host is still installed. The date
    // override is dropped here and not in the test that sets it, so it goes away even when an
    // assertion ends that test early.
    void TearDown() override
    {
        DriverInterfaceTest::TearDown();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        SetNvmDateForTesting(nullptr);
    }

    // Attaches the tagged model (with `nvram` as its NVRAM stream when given)
    // and opens it the way the application does.
    void Open(const std::vector<TagRecord>* nvram = nullptr)
    {
        tagged = host->AttachModel("tagged")->FunctionAs<TaggedDevice>();
        // A failing ASSERT leaves this helper by a plain return, which is why it must stay void;
        // it does not end the test that called it.
        ASSERT_NE(tagged, nullptr);
        if (nvram)
            tagged->SetNvram(BuildTagStream(*nvram));
        char name[] = "usb:0x3f2a:0x0120";
        ASSERT_EQ(SelectDevice(name), 1);
        ASSERT_EQ(InitializeDriver(), 1);
        // Confirms that the selected name led to the tagged family's driver, as the expected
        // command sequences below hold for that class.
        ASSERT_NE(dynamic_cast<CTZ4400*>(ScannerInst), nullptr);
        // Opening sends commands of its own. Clearing the log and the error code lets each test
        // see just what its own calls cause.
        tagged->ClearCommandLog();
        gErrorCode = 0;
    }

    // Copies code and parameter of every logged command in order, so the result stays valid after
    // the log is cleared.
    std::vector<Wire> Sent() const
    {
        std::vector<Wire> wire;
        for (const TaggedCommandRecord& c : tagged->CommandLog())
            wire.push_back({c.code, c.parameter});
        return wire;
    }

    // Holds the device access lock the way a running scan job does.
    void HoldLockAsJob(bool hold)
    {
        // The lock belongs to the scanner object the exports work on, so this works after Open and
        // not before it.
        CAccessCtrl* lock = CScanner::m_pScanner->pAccCtrl;
        // Taking the lock is asserted because a test that believed it held the lock would
        // otherwise prove nothing about refused calls.
        if (hold)
            ASSERT_EQ(lock->DoAccessCtrl("test job", CTRL_JOB, 0), 1);
        else
            lock->DoAccessCtrl("test job", CTRL_IDLE, 1);
    }

    // Matches any part of a message, so timestamps or prefixes around the searched text do not
    // matter.
    bool LogHas(const std::string& text) const
    {
        for (const std::string& m : Messages())
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<SimHost> host;
    // Empty until Open has run, and replaced by each further Open; a test that swaps the host must
    // open again before using it.
    std::shared_ptr<TaggedDevice> tagged;
};

// ---- NVRAM ----

TEST(TZ4400NvramTagNames, EveryGroupHasItsNames)
{
    struct Row {
        unsigned long tag;
        const char* name;
    };
    // The rows take tags at the edges of the groups. A density group has twelve consecutive tags:
    // densities, samples and _STD samples, each in the order R, G, B, Gray, so the flatbed's run
    // from 0x10018 to 0x10023. The last three rows lie just below the range, just above it and far
    // outside it.
    const Row rows[] = {
        {0x10001, "SerialNumber"},
        {0x10011, "PowerSavingTime"},
        {0x10017, "FirstScanDay"},
        {0x10018, "FlatbedDensitiesR"},
        {0x10023, "FlatbedPregammaSampleGray_STD"},
        {0x10024, "VendorName"},
        {0x1002C, "VendorNameLCMKorean"},
        {0x1002D, "ADFupDensitiesR"},
        {0x10039, "ADFdownDensitiesR"},
        {0x10045, "DUPLEXupDensitiesR"},
        {0x1005C, "DUPLEXdownPregammaSampleGray_STD"},
        {0x10000, "Unknown NVRAM TAG"},
        {0x1005D, "Unknown NVRAM TAG"},
        {0x2, "Unknown NVRAM TAG"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(CTZ4400::GetNvramTagString(row.tag), row.name) << std::hex << row.tag;
}

// A stream of every kind of record the driver meets: texts longer and
// shorter than its fields, counters of several widths, edges, dates, records
// it does not know, calibration values.
std::vector<TagRecord> RichNvram()
{
    using namespace tagtype;
    // Several fields have no record here on purpose, among them the pad scan count, the CCD type
    // and the button number, so the read test can see what the driver puts in them. Tags are
    // unique, which the lookups and the write test's set helper rely on.
    return {
        TagText(0x10001, "SERIAL-0123456789ABCDEFGHIJ-TAIL"),  // 32 bytes: 24 are the field's
        TagText(0x10002, "PM-M4400"),                          // 8 bytes
        TagBytes(0x10003, kText, std::vector<uint8_t>(20, 'I')),
        TagScalar(0x10004, kUint32, 120),
        TagScalar(0x10005, kUint64, 0x100000155),  // wider than the field: its low 32 bits
        TagScalar(0x10006, kUint16, 56),
        TagScalar(0x1000A, kUint8, 9),
        TagScalar(0x1000B, kInt16, 0xFFF0),  // -16
        TagScalar(0x1000E, kInt32, 25),
        TagScalar(0x10011, kUint16, 900),
        TagScalar(0x10012, kUint16, 2023),
        TagScalar(0x10013, kUint8, 7),
        TagScalar(0x10014, kUint8, 14),
        TagScalar(0x10017, kUint16, 3),
        TagText(0x10024, "Quenmar"),
        TagBytes(0x20000, 77, {1, 2, 3, 4, 5}),  // a record of the device's own
        TagArray(0x1001C, kArray + kUint16, {1, 2, 3, 4}),
    };
}

// One read of a stream that mixes widths, over-long texts and unknown tags must fill every field
// checked here, and tags without a field must be passed over without stopping the walk.
TEST_F(TZ4400ServicesTest, ReadMapsEveryTagOntoItsField)
{
    const std::vector<TagRecord> nvram = RichNvram();
    Open(&nvram);
    NVMDATA nvm;
    // The 0xCC fill makes an untouched field visible: a zero found later was written by the driver
    // and is not left over from the test.
    memset(&nvm, 0xCC, sizeof nvm);
    ASSERT_EQ(ReadNVMData(&nvm), 1) << gErrorCode;
    // The 24 characters fill the field with no terminator, so the string is built from the field's
    // size; reading up to a zero would run into the next field.
    EXPECT_EQ(std::string(nvm.SN, sizeof nvm.SN), "SERIAL-0123456789ABCDEFG");
    EXPECT_EQ(Text(nvm.FormalName, sizeof nvm.FormalName), "PM-M4400");
    EXPECT_EQ(std::string(nvm.IdentifyInfo, sizeof nvm.IdentifyInfo), std::string(16, 'I'));
    EXPECT_EQ(+nvm.FlatbedScanCount, 120u);
    // The record holds 0x100000155 in eight bytes. The field keeps the low 32 bits, 0x155.
    EXPECT_EQ(+nvm.ADFSingleModeScanCount, 0x155u);
    EXPECT_EQ(+nvm.ADFDuplexModeScanCount, 56u);
    EXPECT_EQ(+nvm.JamCount, 9u);
    EXPECT_EQ(+nvm.PadScanCount, 0u);  // no record
    // The two record bytes hold 0xFFF0, which must be sign-extended from 16 bits to give -16; read
    // as unsigned it would be 65520.
    EXPECT_EQ(+nvm.LeadingEdgeFlatbed, -16);
    EXPECT_EQ(+nvm.SideEdgeADFFrontPage, 25);
    EXPECT_EQ(+nvm.PowerSavingTime, 15);  // 900 seconds
    EXPECT_EQ(+nvm.BornYear, 2023);
    EXPECT_EQ(+nvm.BornMonth, 7);
    EXPECT_EQ(+nvm.BornDay, 14);
    EXPECT_EQ(+nvm.FirstScanDay, 3);
    EXPECT_EQ(+nvm.CCDType, 0);
    EXPECT_EQ(+nvm.ButtonNumber, 0);
    // The first request, parameter 1, fetches the stream's byte count, and the second, parameter
    // 0, fetches that many bytes of stream.
    EXPECT_EQ(Sent(), (std::vector<Wire>{{0x1050, 1}, {0x1050, 0}}));
    EXPECT_TRUE(LogHas("    pTagHeader->dwTagIndex=0x1001c (FlatbedPregammaSampleR)"));
    EXPECT_TRUE(LogHas("    pTagHeader->dwTagIndex=0x20000 (Unknown NVRAM TAG)"));
}

// The device takes the NVRAM as one whole stream, so changing a single value means sending
// everything back. This checks that records the driver has no field for, and fields it must not
// write, return unchanged.
TEST_F(TZ4400ServicesTest, WriteChangesOnlyTheMappedRecordsOfTheWholeStream)
{
    const std::vector<TagRecord> nvram = RichNvram();
    Open(&nvram);
    NVMDATA nvm;
    // The structure starts from the device's own values, so the fields not changed below write
    // back what was already there.
    ASSERT_EQ(ReadNVMData(&nvm), 1);
    memcpy(nvm.SN, "NEW-SERIAL-NUMBER-XYZ-24", 24);
    // The field takes all 16 characters, but the record has room for 8, so the device must end up
    // with RENAMED- and a record of unchanged length.
    memcpy(nvm.FormalName, "RENAMED-MODEL-16", 16);
    nvm.FlatbedScanCount = 121;
    // Its record is eight bytes wide and held 0x100000155; writing 7 must also clear the upper
    // half, not just replace the low 32 bits.
    nvm.ADFSingleModeScanCount = 7;
    // 300 is 0x12C, so the one-byte record ends up with 0x2C, or 44.
    nvm.JamCount = 300;  // wider than its 8-bit record: the record keeps its low byte
    nvm.PowerSavingTime = 20;
    nvm.LeadingEdgeFlatbed = 99;  // edges are not written here
    nvm.SideEdgeADFFrontPage = 98;
    nvm.BornYear = 2024;
    tagged->ClearCommandLog();
    ASSERT_EQ(WriteNVMData(&nvm), 1) << gErrorCode;
    // The write first reads count and stream again, then sends the changed stream with 0x0050. It
    // works on what the device holds now and not on an earlier copy.
    EXPECT_EQ(Sent(), (std::vector<Wire>{{0x1050, 1}, {0x1050, 0}, {0x0050, 0}}));

    std::vector<TagRecord> expected = nvram;
    // Replaces the data of one record in the expected list. The bytes are moved out at the first
    // match, so a tag that occurred twice would leave its second record empty.
    auto set = [&](uint32_t tag, std::vector<uint8_t> data) {
        for (TagRecord& r : expected)
            if (r.tag == tag)
                r.data = std::move(data);
    };
    // Builds a value in exactly n little-endian bytes, so the expected record keeps the width it
    // had in the stream.
    auto le = [](uint64_t v, size_t n) {
        std::vector<uint8_t> b(n);
        PutLittleEndian(b.data(), v, static_cast<int>(n));
        return b;
    };
    // 24 bytes written, the record's last 8 kept.
    std::vector<uint8_t> serialBytes(nvram[0].data);
    memcpy(serialBytes.data(), "NEW-SERIAL-NUMBER-XYZ-24", 24);
    set(0x10001, serialBytes);
    set(0x10002, std::vector<uint8_t>({'R', 'E', 'N', 'A', 'M', 'E', 'D', '-'}));  // 8 of 16
    set(0x10004, le(121, 4));
    set(0x10005, le(7, 8));
    set(0x10006, le(56, 2));
    set(0x1000A, le(300 & 0xFF, 1));
    set(0x10011, le(1200, 2));
    set(0x10012, le(2024, 2));
    set(0x10017, le(3, 2));
    // Comparing the whole stream also covers what was not listed above: edges, the device's own
    // record, the calibration array, all headers and the order of the records.
    EXPECT_EQ(tagged->Nvram(), BuildTagStream(expected));
}

// A single value set by the application goes through the same stream, with minutes in the caller's
// buffer and seconds in the record.
TEST_F(TZ4400ServicesTest, PowerSavingTimeOfTheApplicationGoesInSeconds)
{
    Open();
    uint16_t minutes = 20;
    ASSERT_EQ(SetNVRAMValue(&minutes, sizeof minutes, 10), 1) << gErrorCode;
    // 20 minutes times 60 gives 1200.
    EXPECT_EQ(Value(Records(tagged->Nvram()), 0x10011), 1200u);
    // Everything else the model keeps is as it was.
    const std::vector<TagRecord> after = Records(tagged->Nvram());
    EXPECT_EQ(Value(after, 0x10004), 120u);
    // The model's serial number is 11 characters long, so Text is given exactly that many bytes of
    // the record.
    EXPECT_EQ(Text(reinterpret_cast<const char*>(Find(after, 0x10001)->data.data()), 11), "PMM44000001");
}

TEST_F(TZ4400ServicesTest, ShortTextRecordsTakeOnlyTheirOwnBytes)
{
    // The second record follows the ten serial bytes directly. Copying all 24 bytes of the field
    // would overwrite its header, which the comparison at the end would show.
    const std::vector<TagRecord> nvram = {TagText(0x10001, "0123456789"), TagText(0x10099, "after")};
    Open(&nvram);
    NVMDATA nvm;
    ASSERT_EQ(ReadNVMData(&nvm), 1);
    // The structure was not cleared beforehand, so finding the text's end after ten characters
    // shows that the driver fills the rest of the field itself.
    EXPECT_EQ(Text(nvm.SN, sizeof nvm.SN), "0123456789");
    memcpy(nvm.SN, "ABCDEFGHIJKLMNOPQRSTUVWX", 24);
    ASSERT_EQ(WriteNVMData(&nvm), 1);
    EXPECT_EQ(tagged->Nvram(), BuildTagStream({TagText(0x10001, "ABCDEFGHIJ"), TagText(0x10099, "after")}));
}

TEST_F(TZ4400ServicesTest, AnEmptyNvramIsWrittenAsNothing)
{
    const std::vector<TagRecord> none;
    // A pointer to an empty vector gives the device an empty stream, while calling Open without an
    // argument leaves the model's own NVRAM in place.
    Open(&none);
    NVMDATA nvm{};
    ASSERT_EQ(WriteNVMData(&nvm), 1);
    // A count of zero ends the write: no stream is fetched, and no empty stream is sent that could
    // replace the device's contents.
    EXPECT_EQ(Sent(), (std::vector<Wire>{{0x1050, 1}}));
    // The lock is free again.
    ASSERT_EQ(ReadNVMData(&nvm), 1);
}

// Initialisation rewrites the records of a new device, clears counters and keeps edges and
// calibration. The records start with filler values so that a field left alone cannot pass for one
// that was set.
TEST_F(TZ4400ServicesTest, InitializationSetsTheProductionRecords)
{
    using namespace tagtype;
    const std::vector<TagRecord> nvram = {
        TagText(0x10001, std::string(24, 'x')),
        TagBytes(0x10002, kText, std::vector<uint8_t>(12, 'y')),
        TagScalar(0x10004, kUint32, 500),
        TagScalar(0x1000B, kInt16, 33),  // an edge: kept
        TagScalar(0x10011, kUint32, 60),
        TagScalar(0x10012, kUint16, 1),
        TagScalar(0x10013, kUint8, 1),
        TagScalar(0x10014, kUint8, 1),
        TagScalar(0x10015, kUint16, 2020),
        TagBytes(0x10024, kText, std::vector<uint8_t>(10, 'v')),
        TagBytes(0x10025, kArray + kUint8, std::vector<uint8_t>(6, 0xEE)),
        TagBytes(0x10026, kText, std::vector<uint8_t>(20, 'h')),
        TagArray(0x10018, kArray + kUint16, {7, 7}),  // calibration: kept
    };
    // DataSize tells the driver how much of the caller's structure is valid; the other members are
    // what the device must hold afterwards.
    struct Row {
        const char* name;
        uint32_t dataSize;
        std::string hostName;
        std::vector<uint8_t> mac;
    };
    // The host name is PM-M4400 followed by the last three address bytes in lower-case hex, so AA
    // BB CC gives aabbcc. With 30 valid bytes the address lies outside the valid part, and both
    // the address record and the name must use zeros even though the structure holds real bytes
    // there.
    const Row rows[] = {
        {"whole record", 55, "PM-M4400aabbcc", {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}},
        {"first 30 bytes only", 30, "PM-M4400000000", {0, 0, 0, 0, 0, 0}},
    };
    Open(&nvram);
    // Month 2, day 29 and year 2028 are three different numbers, so values swapped between the
    // three date records would be noticed. A fixed date also makes the result independent of the
    // day the test runs.
    SetNvmDateForTesting([] { return NvmDate{2, 29, 2028}; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's initialisation has changed the stream, so each row starts again from
        // the filler values.
        tagged->SetNvram(BuildTagStream(nvram));
        InitNVMData init{};
        init.DataSize = row.dataSize;
        memcpy(init.SN, "SN-NEW", 6);
        const uint8_t mac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
        memcpy(init.MacAddress, mac, 6);
        ASSERT_EQ(InitializeNVM(&init), 1) << gErrorCode;
        const std::vector<TagRecord> r = Records(tagged->Nvram());
        // All 24 bytes are compared: the six characters of the new number and then zeros, with
        // none of the old filler left behind.
        EXPECT_EQ(Find(r, 0x10001)->data, std::vector<uint8_t>({'S', 'N', '-', 'N', 'E', 'W', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0, 0, 0, 0, 0}));
        // The record is 12 bytes and the name 8, so the last four must be zero and the record
        // keeps its size.
        EXPECT_EQ(std::string(Find(r, 0x10002)->data.begin(), Find(r, 0x10002)->data.end()),
                  std::string("PM-M4400") + std::string(4, '\0'));
        EXPECT_EQ(Value(r, 0x10004), 0u);
        EXPECT_EQ(Value(r, 0x1000B), 33u);
        // The default is 900 seconds, 15 minutes, written over the 60 that the 32-bit record held.
        EXPECT_EQ(Value(r, 0x10011), 900u);
        EXPECT_EQ(Value(r, 0x10012), 2028u);
        EXPECT_EQ(Value(r, 0x10013), 2u);
        EXPECT_EQ(Value(r, 0x10014), 29u);
        EXPECT_EQ(Value(r, 0x10015), 0u);
        // The seven letters of the name leave three bytes of the ten-byte record, which must be
        // zeroed.
        EXPECT_EQ(std::string(Find(r, 0x10024)->data.begin(), Find(r, 0x10024)->data.end()),
                  std::string("Quenmar") + std::string(3, '\0'));
        EXPECT_EQ(Find(r, 0x10025)->data, row.mac);
        EXPECT_EQ(Text(reinterpret_cast<const char*>(Find(r, 0x10026)->data.data()), 20), row.hostName);
        EXPECT_EQ(Element(r, 0x10018, 1), 7u);
    }
}

// Streams from a device that does not hold to its protocol: each is refused
// or read only within what it holds, without touching memory beyond it.
TEST_F(TZ4400ServicesTest, HostileNvramStreamsAreRefusedOrReadWithinTheirBytes)
{
    using namespace tagtype;
    struct Row {
        const char* name;
        std::function<void(TaggedDevice&)> set;
        int readResult;
        uint32_t code;
    };
    // These scripts are captured by reference in the table below, so they must live as long as the
    // rows do.
    TaggedScript huge;
    huge.streamSize = 1ull << 40;
    TaggedScript beyondBound;
    // The driver accepts streams of up to 16 MiB, 16777216 bytes; this asks for one byte more, to
    // check the edge of the bound and not just an absurd size.
    beyondBound.streamSize = (16u << 20) + 1;
    const Row rows[] = {
        {"a count of a terabyte", [&](TaggedDevice& t) { t.Script(0x1050, huge); }, 0, QM_ERR_NO_MEMORY},
        {"a count just above the bound", [&](TaggedDevice& t) { t.Script(0x1050, beyondBound); }, 0,
         QM_ERR_NO_MEMORY},
        {"narrow scalars at the end",
         [](TaggedDevice& t) {
             // The type promises eight bytes and the record has two; the next promises four and
             // has none. The driver must go by the size in the header, since reading by type would
             // run past the end of the stream.
             t.SetNvram(BuildTagStream({TagText(0x10001, "S"), TagBytes(0x10004, kUint64, {1, 2}),
                                        TagBytes(0x10011, kUint32, {})}));
         },
         1, 0},
        {"a record reaching past the end",
         [](TaggedDevice& t) {
             // The header declares 4000 bytes while four are there, and it is the last record, so
             // trusting it would read far beyond the stream.
             TagRecord liar = TagScalar(0x10004, kUint32, 5);
             liar.declaredSize = 4000;
             t.SetNvram(BuildTagStream({TagScalar(0x10006, kUint32, 6), liar}));
         },
         1, 0},
        {"a header cut short",
         [](TaggedDevice& t) {
             // Three bytes after a whole record look like the start of a header, too few to hold a
             // size that could be read.
             std::vector<uint8_t> s = BuildTagStream({TagScalar(0x10006, kUint32, 6)});
             s.insert(s.end(), {0x04, 0x00, 0x01});
             t.SetNvram(s);
         },
         1, 0},
        {"a stream shorter than its count",
         [](TaggedDevice& t) {
             // The device announces 4096 bytes and sends the two small records, so the driver must
             // walk what arrived and not what was announced.
             t.SetNvram(BuildTagStream({TagScalar(0x10006, kUint32, 6), TagText(0x10099, "x")}));
             TaggedScript longer;
             longer.streamSize = 4096;
             t.Script(0x1050, longer);
         },
         1, 0},
        {"the stream refused", [](TaggedDevice& t) { TaggedScript s; s.status = 2001; t.Script(0x1050, s); }, 0, 2001},
    };
    Open();
    const std::vector<uint8_t> original = tagged->Nvram();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Restoring the model's own stream first keeps the damage of one row from reaching the
        // next.
        tagged->SetNvram(original);
        row.set(*tagged);
        // Taken after the row has set its damaged stream, since that is the state a write must
        // preserve.
        const std::vector<uint8_t> before = tagged->Nvram();
        gErrorCode = 0;
        NVMDATA nvm;
        memset(&nvm, 0xCC, sizeof nvm);
        EXPECT_EQ(ReadNVMData(&nvm), row.readResult);
        // The device's own status, 2001, reaches the caller unchanged, while an oversized count is
        // reported as a lack of memory.
        EXPECT_EQ(gErrorCode, row.code);
        if (row.readResult) {
            EXPECT_EQ(+nvm.FlatbedScanCount, 0u);  // narrow or outside: read as nothing
            EXPECT_EQ(+nvm.PowerSavingTime, 0);
            // Writing back changes no byte of the unusable records.
            nvm.FlatbedScanCount = 0x01010101;
            nvm.PowerSavingTime = 1000;
            // The fields now hold non-zero values with no usable record to go to. The write must
            // still succeed, and neither the stream's length nor the number of whole records may
            // change.
            EXPECT_EQ(WriteNVMData(&nvm), 1);
            EXPECT_EQ(tagged->Nvram().size(), before.size());
            EXPECT_EQ(Records(tagged->Nvram()).size(), Records(before).size());
            const std::vector<TagRecord> after = Records(tagged->Nvram());
            // Of all rows, just the one with narrow scalars has a whole record with this tag:
            // Records drops the one that declares 4000 bytes.
            if (const TagRecord* narrow = Find(after, 0x10004)) {
                EXPECT_NE(narrow->data, std::vector<uint8_t>({1, 1, 1, 1}));
            }
        }
    }
}

// ---- Services: every one's command sequence and result ----

struct ServiceRow {
    const char* name;
    // Runs one export. The lambdas capture nothing and use the test's static buffers, so a row can
    // be called twice, once with the lock free and once with it held.
    std::function<int32_t()> call;
    int32_t result;
    // The complete expected traffic in order. An empty list means that the call must succeed
    // without reaching the device.
    std::vector<Wire> wire;
    bool takesLock;  // refused with 150 while a job holds the device
};

TEST_F(TZ4400ServicesTest, EveryServiceSendsItsCommandsInOrder)
{
    static uint8_t buffer[4096];
    static LeadingSizeEdgeData edges{};
    // A four-byte header and twelve sample bytes: the count of 3 in the second byte covers three
    // samples for the sample tag and three for the _STD tag, two bytes each, 4 + 2 * 3 * 2 = 16.
    static uint8_t gammaIndex[4 + 4 * 3] = {0x01 | (2 << 3) | (1 << 5), 3};
    static QMMFP_FlashRAMInformation flashInfo{};
    static FLASHRAMINFO rawInfo{};
    static RAWDATAINFO prnu{};
    static QMMFP_BackupInfo backupInfo{};
    static pannel_info panel{};
    static SetRawDataControl control{};
    static uint8_t list[10] = {1, 2, 3};
    static uint32_t transferred = 0;
    flashInfo.Type = 2;
    static NVMDATA nvm{};
    static InitNVMData init{};
    init.DataSize = 55;
    // Every NVRAM change uses this sequence: count, stream, then the changed stream sent back.
    const std::vector<Wire> readModifyWrite = {{0x1050, 1}, {0x1050, 0}, {0x0050, 0}};
    // The order of the rows matters for the first two: the read fills nvm, and the write then
    // sends those values back. In the flash write, 0x0030 reserves the device after the address is
    // accepted and 0x0031 releases it after the data. The fax row ends after the capability
    // request, as the model has no board.
    const ServiceRow rows[] = {
        // While a job holds the device, the record read last answers.
        {"NVRAM read", [] { return ReadNVMData(&nvm); }, 1, {{0x1050, 1}, {0x1050, 0}}, false},
        {"NVRAM write", [] { return WriteNVMData(&nvm); }, 1, readModifyWrite, true},
        {"NVRAM initialisation", [] { return InitializeNVM(&init); }, 1, readModifyWrite, true},
        {"finish", [] { return SendFinishCmd(); }, 1, {{0x002A, 0}}, true},
        {"edges of the flatbed", [] { return SendEdgeData(&edges, 0); }, 1, {{0x1050, 1}, {0x1050, 0}, {0x0050, 0}},
         true},
        {"pre-gamma samples",
         [] { return SetMemberOfStructure(QMDS_TAG(2), QMDSM_TAG(2), gammaIndex, sizeof gammaIndex, &transferred); }, 1,
         {{0x1050, 1}, {0x1050, 0}, {0x0050, 0}}, true},
        {"another structure", [] { return SetMemberOfStructure(QMDS_TAG(1), QMDSM_TAG(2), gammaIndex, 4, &transferred); },
         1, {}, false},
        {"another member", [] { return SetMemberOfStructure(QMDS_TAG(2), QMDSM_TAG(3), gammaIndex, 4, &transferred); }, 1,
         {}, false},
        {"flash information", [] { return MFPReadFlashRAMInfo(&flashInfo); }, 1,
         {{0x0000, 0}, {0x1007, 0}, {0x1007, 1}}, true},
        {"flash read", [] { return MFPReadFlashRAMData(0x100, buffer, 64); }, 1,
         {{0x0000, 0}, {0x0029, 0}, {0x1051, 0}}, true},
        {"flash write", [] { return MFPWriteFlashRAMData(0x100, buffer, 64); }, 1,
         {{0x0000, 0}, {0x0029, 0}, {0x0030, 0}, {0x0051, 0}, {0x0031, 0}}, true},
        {"raw-data control", [] { return SendRawDataControl(&control); }, 1, {}, false},
        {"shading status", [] { return ShadingCalibration(3); }, 1, {}, true},
        {"raw-data information", [] { return ReadFlashRAMInfo(&rawInfo); }, 1, {{0x0027, 0}, {0x1005, 0}}, true},
        {"raw-data write", [] { return WriteFlashRAMData(buffer, 16, 2); }, 1, {{0x0028, 0}}, true},
        {"PRNU", [] { return GetRawDataInfo(&prnu); }, 1, {{0x0027, 0}, {0x1005, 0}, {0x1006, 0}}, true},
        {"backup information", [] { return ReadBackupInfo(&backupInfo); }, 1, {{0x1044, 0}}, true},
        {"backup data", [] { return ReadBackupData(buffer, 256); }, 1, {{0x1044, 1}}, true},
        {"backup finished", [] { return SendBackupDataFinishedEvent(1); }, 1, {{0x0044, 0}}, true},
        {"panel", [] { return ReadLcdInformation(&panel); }, 1, {{0x0000, 0}, {0x1040, 0}}, true},
        {"application list", [] { return SendApplistAndCheckSum(sizeof list, list); }, 1, {{0x0040, 0}}, true},
        {"application-list key", [] { return SendApplistKey(); }, 1, {{0x0000, 0}, {0x0040, 1}}, true},
        {"fax board data without the board", [] { return SendFaxBoardData(3, 4, buffer); }, 1, {{0x1002, 1}, {0x1002, 0}},
         true},
    };
    Open();
    for (const ServiceRow& row : rows) {
        SCOPED_TRACE(row.name);
        tagged->ClearCommandLog();
        gErrorCode = 0;
        // First pass, with the lock free: result and traffic must both match the row.
        EXPECT_EQ(row.call(), row.result) << gErrorCode;
        EXPECT_EQ(Sent(), row.wire);

        // While a scan job holds the device, nothing reaches it.
        HoldLockAsJob(true);
        // Cleared with the lock already held, so anything logged from here on was sent in spite of
        // the job.
        tagged->ClearCommandLog();
        gErrorCode = 0;
        if (row.takesLock) {
            EXPECT_EQ(row.call(), 0);
            EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
        } else {
            // Calls that take no lock still report success: they keep data, do nothing for that
            // request, or answer from what was read before.
            EXPECT_EQ(row.call(), 1);
        }
        EXPECT_TRUE(Sent().empty());
        // Released before the next row, whose first pass needs a free lock.
        HoldLockAsJob(false);
    }
    // Checked after all rows, so a flash write that left its reservation behind shows up here.
    EXPECT_FALSE(tagged->MfpReserved());
}

TEST_F(TZ4400ServicesTest, SmallRecordsGoOutAndComeInByteForByte)
{
    Open();
    ASSERT_EQ(SendBackupDataFinishedEvent(1), 1);
    // The event value 1 is sent as a four-byte little-endian number.
    EXPECT_EQ(tagged->Stored(0x0044, 0), (std::vector<uint8_t>{1, 0, 0, 0}));

    // The device sends wide words and the structure has narrower fields: 0x1FF must arrive as 0xFF
    // in a byte and 0x12345 as 0x2345 in a 16-bit field, without spilling into the next one.
    tagged->SetPanelWords({0x1FF, 2, 0x12345, 4, 5, 6, 7, 8, 9, 10});
    pannel_info panel{};
    ASSERT_EQ(ReadLcdInformation(&panel), 1);
    EXPECT_EQ(+panel.byValue0, 0xFF);
    EXPECT_EQ(+panel.byValue1, 2);
    EXPECT_EQ(+panel.wValue2, 0x2345);
    EXPECT_EQ(+panel.wValue3, 4);
    EXPECT_EQ(+panel.byValue4, 5);
    EXPECT_EQ(+panel.byValue5, 6);

    std::vector<uint8_t> job(300);
    // Steps of 13 modulo 256 give neighbouring bytes different values and repeat after 256 bytes,
    // so a shifted or reordered transfer does not match.
    for (size_t i = 0; i < job.size(); ++i)
        job[i] = static_cast<uint8_t>(i * 13);
    tagged->SetBackup(7, job);
    QMMFP_BackupInfo info{};
    ASSERT_EQ(ReadBackupInfo(&info), 1);  // an undefined type is still read
    EXPECT_EQ(+info.BDfileSize, 300u);
    EXPECT_EQ(+info.BDfileType, 7u);
    EXPECT_TRUE(LogHas("pBackupInfo->BDfileType=7 (**undefined**)"));
    std::vector<uint8_t> data(300);
    ASSERT_EQ(ReadBackupData(data.data(), 300), 1);
    EXPECT_EQ(data, job);

    uint8_t list[] = {9, 8, 7, 6, 5};
    ASSERT_EQ(SendApplistAndCheckSum(sizeof list, list), 1);
    EXPECT_EQ(tagged->Stored(0x0040, 0), std::vector<uint8_t>(list, list + sizeof list));
    tagged->ClearCommandLog();
    // A list of length zero is still sent as a command, with no data phase, so the device learns
    // that the list is empty.
    ASSERT_EQ(SendApplistAndCheckSum(0, list), 1);
    ASSERT_EQ(tagged->CommandLog().size(), 1u);
    EXPECT_EQ(tagged->CommandLog()[0].dataLength, 0u);
    EXPECT_TRUE(tagged->CommandLog()[0].dataOut.empty());

    ASSERT_EQ(SendApplistKey(), 1);
    // The key goes out as exactly four characters without a terminator.
    EXPECT_EQ(tagged->Stored(0x0040, 1), (std::vector<uint8_t>{'Q', 'M', 'A', 'L'}));
}

// Each row refuses one command of a sequence and checks that nothing after it is sent, except a
// release that is already owed.
TEST_F(TZ4400ServicesTest, AFailedStepEndsTheSequence)
{
    struct Row {
        const char* name;
        // The code of the command that the device refuses; the list of expected commands shows how
        // far the sequence gets.
        uint16_t failing;
        std::function<int32_t()> call;
        std::vector<Wire> wire;
    };
    static uint8_t buffer[64];
    static pannel_info panel{};
    const Row rows[] = {
        {"key after a failed test unit ready", 0x0000, [] { return SendApplistKey(); }, {{0x0000, 0}}},
        {"panel after a failed test unit ready", 0x0000, [] { return ReadLcdInformation(&panel); }, {{0x0000, 0}}},
        {"flash write with its address refused", 0x0029, [] { return MFPWriteFlashRAMData(0, buffer, 64); },
         {{0x0000, 0}, {0x0029, 0}}},
        // The device is released even so: left reserved it would refuse everyone.
        {"flash write with its data refused", 0x0051, [] { return MFPWriteFlashRAMData(0, buffer, 64); },
         {{0x0000, 0}, {0x0029, 0}, {0x0030, 0}, {0x0051, 0}, {0x0031, 0}}},
        {"flash read with its address refused", 0x0029, [] { return MFPReadFlashRAMData(0, buffer, 64); },
         {{0x0000, 0}, {0x0029, 0}}},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TaggedScript refuse;
        // The device's status must reach gErrorCode as it is, not translated into one of the
        // driver's own codes.
        refuse.status = 2006;
        tagged->Script(row.failing, refuse);
        tagged->ClearCommandLog();
        gErrorCode = 0;
        // A recognisable fill, renewed for each row, makes any write to the panel structure
        // visible after the failed call.
        memset(&panel, 0x5A, sizeof panel);
        EXPECT_EQ(row.call(), 0);
        EXPECT_EQ(gErrorCode, 2006u);
        EXPECT_EQ(Sent(), row.wire);
        // Holds on both paths: with the address refused the reservation was never made, and with
        // the data refused it was given back.
        EXPECT_FALSE(tagged->MfpReserved());
        EXPECT_EQ(+panel.byValue0, 0x5A);  // a failed panel read leaves the record alone
    }
}

// ---- Pre-gamma samples and edges in the NVRAM ----

std::vector<uint8_t> GammaIndex(unsigned ccd, unsigned channel, unsigned mode, unsigned n,
                                const std::vector<uint16_t>& samples)
{
    std::vector<uint8_t> record(4 + samples.size() * 2);
    // The first byte packs the source in bits 0 to 2, the channel from bit 3, the colour mode in
    // bit 5 and a set bit 6. Source 1, channel 2, mode 1 gives 1 + 16 + 32 + 64 = 113, or 0x71.
    record[0] = static_cast<uint8_t>(ccd | channel << 3 | mode << 5 | 1 << 6);
    // The sample count sits in the low four bits, so 15 is the largest; the 3 above it is the same
    // in every record built here.
    record[1] = static_cast<uint8_t>(n | 3 << 4);
    // The number of samples is independent of n, which lets a test build a record that announces
    // more than it carries. A full record has 2 * n samples: n for the sample tag, then n for the
    // _STD tag.
    for (size_t i = 0; i < samples.size(); ++i)
        PutLittleEndian(&record[4 + 2 * i], samples[i], 2);
    return record;
}

TEST_F(TZ4400ServicesTest, PregammaSamplesGoToTheTagsOfTheirSourceAndChannel)
{
    using namespace tagtype;
    // The filler 0xAAAA differs from every sample sent, so elements left unwritten can be told
    // from written ones.
    std::vector<uint16_t> ten(10, 0xAAAA);
    std::vector<uint64_t> tenValues(ten.begin(), ten.end());
    // The tags follow the group layout. For the flatbed, green is 0x10018 + 1 for the density, + 5
    // for the samples and + 9 for the _STD samples; for the feeder front, gray is 0x1002D + 3, + 7
    // and + 11. Each array has a size that differs from the count sent, so both short and long
    // transfers are covered.
    const std::vector<TagRecord> nvram = {
        TagScalar(0x10019, kUint16, 50),                                  // FlatbedDensitiesG
        TagArray(0x1001D, kArray + kUint16, {9, 9, 9, 9, 9}),             // FlatbedPregammaSampleG
        TagArray(0x10021, kArray + kUint16, {8, 8, 8, 8, 8}),             // FlatbedPregammaSampleG_STD
        TagScalar(0x10030, kUint16, 4),                                   // ADFupDensitiesGray
        TagArray(0x10034, kArray + kUint16, tenValues),                   // ADFupPregammaSampleGray
        TagArray(0x10038, kArray + kUint16, tenValues),                   // ADFupPregammaSampleGray_STD
        TagScalar(0x10039, kUint16, 5),                                   // ADFdownDensitiesR
        TagScalar(0x1003B, kUint32, 6),                                   // ADFdownDensitiesB
        TagScalar(0x1003D, kUint16, 7),                                   // ADFdownPregammaSampleR
        TagArray(0x10041, kArray + kUint16, {3, 3}),                      // ADFdownPregammaSampleR_STD
        TagScalar(0x1003C, kUint16, 8),                                   // ADFdownDensitiesGray: not a colour
    };
    // Holds 30 values, 100 to 129: fifteen for the sample tag, 100 to 114, and fifteen for the
    // _STD tag, 115 to 129.
    std::vector<uint16_t> fifteen;
    for (uint16_t i = 0; i < 30; ++i)
        fifteen.push_back(static_cast<uint16_t>(100 + i));
    struct Row {
        const char* name;
        std::vector<uint8_t> record;
        std::function<void(const std::vector<TagRecord>&)> check;
    };
    const Row rows[] = {
        {"flatbed, colour, green, 3 samples", GammaIndex(1, 2, 1, 3, {11, 12, 13, 21, 22, 23}),
         [](const std::vector<TagRecord>& r) {
             // The density record receives the number of samples, not a sample.
             EXPECT_EQ(Value(r, 0x10019), 3u);
             // Three samples replace the first three elements, and the last two keep their old
             // value, so the array keeps its length.
             EXPECT_EQ(Find(r, 0x1001D)->data, TagArray(0, kArray + kUint16, {11, 12, 13, 9, 9}).data);
             EXPECT_EQ(Find(r, 0x10021)->data, TagArray(0, kArray + kUint16, {21, 22, 23, 8, 8}).data);
         }},
        {"feeder front, gray, 15 samples into 10 elements", GammaIndex(2, 0, 0, 15, fifteen),
         [](const std::vector<TagRecord>& r) {
             EXPECT_EQ(Value(r, 0x10030), 15u);
             EXPECT_EQ(Element(r, 0x10034, 0), 100u);
             EXPECT_EQ(Element(r, 0x10034, 9), 109u);
             EXPECT_EQ(Find(r, 0x10034)->data.size(), 20u);
             // The second set starts at sample 15, value 115, although the array before it took
             // just ten. The offset follows the count in the record and not the number of elements
             // stored.
             EXPECT_EQ(Element(r, 0x10038, 0), 115u);
             EXPECT_EQ(Element(r, 0x10038, 9), 124u);
             EXPECT_EQ(Value(r, 0x10039), 5u);  // the next records are untouched
         }},
        {"feeder rear, colour, no samples: clears single values", GammaIndex(3, 1, 1, 0, {}),
         [](const std::vector<TagRecord>& r) {
             // With a count of zero and a colour mode, scalar records in this source's colour tags
             // become zero: the red and blue densities and the red sample tag, which is a scalar
             // here.
             EXPECT_EQ(Value(r, 0x10039), 0u);
             EXPECT_EQ(Value(r, 0x1003B), 0u);
             EXPECT_EQ(Value(r, 0x1003D), 0u);
             EXPECT_EQ(Find(r, 0x10041)->data, TagArray(0, kArray + kUint16, {3, 3}).data);  // an array stays
             EXPECT_EQ(Value(r, 0x1003C), 8u);
         }},
        {"colour without a channel changes nothing", GammaIndex(1, 0, 1, 3, {1, 2, 3, 4, 5, 6}),
         [](const std::vector<TagRecord>& r) { EXPECT_EQ(Value(r, 0x10019), 50u); }},
        {"a source beyond the five changes nothing", GammaIndex(7, 2, 1, 3, {1, 2, 3, 4, 5, 6}),
         [](const std::vector<TagRecord>& r) { EXPECT_EQ(Value(r, 0x10019), 50u); }},
    };
    Open(&nvram);
    uint32_t transferred = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the same stream, as the previous one may have changed densities and
        // arrays.
        tagged->SetNvram(BuildTagStream(nvram));
        std::vector<uint8_t> record = row.record;
        ASSERT_EQ(SetMemberOfStructure(QMDS_TAG(2), QMDSM_TAG(2), record.data(), static_cast<uint32_t>(record.size()),
                                       &transferred),
                  1)
            << gErrorCode;
        const std::vector<TagRecord> r = Records(tagged->Nvram());
        EXPECT_EQ(r.size(), nvram.size());
        row.check(r);
    }

    // A record shorter than its header or its samples is refused before the
    // device is asked, and nothing past its length is read.
    const struct {
        const char* name;
        std::vector<uint8_t> record;
    } shortRecords[] = {
        {"samples missing", GammaIndex(1, 2, 1, 3, {1, 2})},
        {"one byte", {0x51}},
        {"header without its last byte", {0x51, 0x33, 0x00}},
    };
    // A count of 3 needs 4 + 2 * 3 * 2 = 16 bytes. The first record has 8, and the other two end
    // inside the four-byte header, so their lengths must be checked before the fields are used.
    for (const auto& c : shortRecords) {
        SCOPED_TRACE(c.name);
        // A buffer of exactly the record's bytes, so that a read past them is seen.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.record.size()]);
        std::copy(c.record.begin(), c.record.end(), exact.get());
        tagged->ClearCommandLog();
        gErrorCode = 0;
        EXPECT_EQ(SetMemberOfStructure(QMDS_TAG(2), QMDSM_TAG(2), exact.get(), static_cast<uint32_t>(c.record.size()),
                                       &transferred),
                  0);
        EXPECT_EQ(gErrorCode, QM_ERR_PARAMETER_CHECK);
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_F(TZ4400ServicesTest, EdgeOffsetsAreStoredSignExtendedInTheirRecordsWidth)
{
    using namespace tagtype;
    // The records are 16, 32 and 64 bits wide on purpose: the driver's offsets are 16-bit values
    // and must be extended to the width found in the stream.
    const std::vector<TagRecord> nvram = {
        TagScalar(0x1000B, kInt16, 1), TagScalar(0x1000C, kInt16, 2),  TagScalar(0x1000D, kInt16, 3),
        TagScalar(0x1000E, kInt16, 4), TagScalar(0x1000F, kInt32, 5),  TagScalar(0x10010, kInt64, 6),
    };
    struct Row {
        const char* name;
        uint8_t source;
        uint32_t leadingTag, sideTag;
        // Expected as raw unsigned contents of the record, because Value does not interpret signs.
        uint64_t leading, side;
    };
    // -16 in two bytes is 0xFFF0. The rear leading edge, -14, fills four bytes as 0xFFFFFFF2, and
    // -1 fills eight bytes with ones; zero-extension would leave 0xFFF2 and 0xFFFF there.
    const Row rows[] = {
        {"flatbed", 0, 0x1000B, 0x1000C, 0xFFF0, 0x0007},
        {"feeder front", 1, 0x1000D, 0x1000E, 0xFFF1, 0x0008},
        {"feeder rear", 5, 0x1000F, 0x10010, 0xFFFFFFF2, 0xFFFFFFFFFFFFFFFF},
    };
    LeadingSizeEdgeData edges{};
    edges.FBLeading = -16;
    edges.FBLeftSide = 7;
    edges.ADF_Leading = -15;
    edges.ADF_Side = 8;
    edges.ADF_ReverseLeading = static_cast<int16_t>(0xFFF2);
    edges.ADF_ReverseSide = -1;
    Open(&nvram);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tagged->SetNvram(BuildTagStream(nvram));
        ASSERT_EQ(SendEdgeData(&edges, row.source), 1) << gErrorCode;
        const std::vector<TagRecord> r = Records(tagged->Nvram());
        EXPECT_EQ(Value(r, row.leadingTag), row.leading);
        EXPECT_EQ(Value(r, row.sideTag), row.side);
        // Counts the records that differ from the start. Exactly two may change, so an edge
        // written to another source's tag is caught even when the right ones are set as well.
        size_t changed = 0;
        for (size_t i = 0; i < nvram.size(); ++i)
            changed += r[i].data != nvram[i].data;
        EXPECT_EQ(changed, 2u);
    }
    // A source without edge tags is refused, and the NVRAM is not rewritten.
    tagged->ClearCommandLog();
    // Source 4 is turned away before the stream is read, so the refusal costs no command at all.
    EXPECT_EQ(SendEdgeData(&edges, 4), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TZ4400ServicesTest, FaxBoardDataGoesOnlyToADeviceWithTheBoard)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> capability;
        bool sent;
    };
    // The first and third rows differ in bit 0x04 of the second capability byte, which decides
    // whether the data is sent. The middle row has that bit in its first byte and no second byte,
    // and must count as a device without the board.
    const Row rows[] = {
        {"no fax board", {0x43, 0x01}, false},
        {"one capability byte", {0x47}, false},
        {"fax board", {0x43, 0x05}, true},
    };
    Open();
    uint8_t data[] = {1, 2, 3, 4, 5};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tagged->SetCapability(row.capability);
        tagged->ClearCommandLog();
        // The call reports success whether or not the data was sent, so the command log is the way
        // to tell the cases apart.
        EXPECT_EQ(SendFaxBoardData(0x0102, sizeof data, data), 1);
        const std::vector<TaggedCommandRecord> sent = tagged->CommandsWith(0x0052);
        ASSERT_EQ(sent.size(), row.sent ? 1u : 0u);
        if (row.sent) {
            // The first argument travels as the command's parameter, and the payload is the
            // caller's buffer alone.
            EXPECT_EQ(sent[0].parameter, 0x0102);
            EXPECT_EQ(sent[0].dataOut, std::vector<uint8_t>(data, data + sizeof data));
        }
    }
}

// ---- Flash memory ----

TEST_F(TZ4400ServicesTest, FlashInformationIsTheFirstRecordOfTheType)
{
    struct Row {
        const char* name;
        std::vector<TaggedFlashArea> areas;
        // The number of records the device claims to have, when it should differ from the number
        // it really lists.
        std::optional<uint32_t> reported;
        uint32_t type;
        int32_t result;
        uint32_t code;
        uint32_t address;
        std::vector<Wire> wire;
        bool shortAnswer = false;  // the records come short of the count
    };
    const std::vector<Wire> both = {{0x0000, 0}, {0x1007, 0}, {0x1007, 1}};
    const std::vector<Wire> countOnly = {{0x0000, 0}, {0x1007, 0}};
    // The driver asks for the count, then for that many records, and takes the first match, so of
    // two records of type 3 the address 0x30 wins. A count of zero or one too large to allocate
    // ends the call before the second request.
    const Row rows[] = {
        {"listed", {{1, 0x10, 100, 10, 1}, {2, 0x20, 200, 20, 2}}, {}, 2, 1, 0, 0x20, both},
        {"two of one type", {{3, 0x30, 1, 1, 0}, {3, 0x40, 2, 2, 0}}, {}, 3, 1, 0, 0x30, both},
        {"not listed", {{1, 0x10, 100, 10, 1}}, {}, 9, 0, QM_ERR_FLASH_PARAMETER_CHECK, 0, both},
        {"no types", {}, {}, 1, 0, QM_ERR_FLASH_PARAMETER_CHECK, 0, countOnly},
        // The device claims more records than it sends: the rest reads as zeros.
        {"fewer records than counted", {{1, 0x10, 100, 10, 1}}, 3, 5, 0, QM_ERR_FLASH_PARAMETER_CHECK, 0, both,
         true},
        {"a count of four thousand million", {{1, 0x10, 100, 10, 1}}, 0xFFFFFFFF, 1, 0, QM_ERR_NO_MEMORY, 0,
         countOnly},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tagged->SetFlashAreas(row.areas, row.reported);
        if (row.shortAnswer) {
            // The count request and the record request share one code, so two scripts are queued:
            // the first leaves the count as it is, and the second cuts the answer to 32 bytes, a
            // single record of the three claimed.
            TaggedScript asIs, oneRecord;
            oneRecord.announce = 32;
            tagged->Script(0x1007, asIs);
            tagged->Script(0x1007, oneRecord);
        }
        tagged->ClearCommandLog();
        gErrorCode = 0;
        QMMFP_FlashRAMInformation info;
        // With this fill, the zeros expected after a failure must have been written by the driver.
        memset(&info, 0xCC, sizeof info);
        info.Type = row.type;
        EXPECT_EQ(MFPReadFlashRAMInfo(&info), row.result);
        EXPECT_EQ(gErrorCode, row.code);
        EXPECT_EQ(Sent(), row.wire);
        // The type is the caller's input and survives a failure, while the fields around it are
        // cleared.
        EXPECT_EQ(+info.Type, row.type);
        EXPECT_EQ(+info.Address, row.address);
        if (row.result) {
            EXPECT_EQ(+info.Reserved1[0], 0xA5);  // copied as the device sent it
        } else {
            EXPECT_EQ(+info.Reserved1[0], 0);
            EXPECT_EQ(+info.Flag, 0);
            EXPECT_EQ(+info.TotalSize, 0u);
        }
    }
}

TEST_F(TZ4400ServicesTest, FlashBytesAreReadAndWrittenAtTheirAddress)
{
    Open();
    const std::vector<uint8_t> flash = tagged->Flash();
    std::vector<uint8_t> read(100, 0x77);
    ASSERT_EQ(MFPReadFlashRAMData(0x1234, read.data(), 100), 1);
    EXPECT_EQ(read, std::vector<uint8_t>(flash.begin() + 0x1234, flash.begin() + 0x1234 + 100));
    // The address travels in a block of 64 bytes: its first four hold 0x1234 in little-endian
    // order and the rest must be zero. Using at() makes a missing command a reported exception and
    // not an invalid access.
    const std::vector<uint8_t> operation = tagged->CommandsWith(0x0029).at(0).dataOut;
    ASSERT_EQ(operation.size(), 64u);
    EXPECT_EQ(GetLittleEndian(operation.data(), 4), 0x1234u);
    EXPECT_EQ(std::vector<uint8_t>(operation.begin() + 4, operation.end()), std::vector<uint8_t>(60, 0));

    // The values run from 200 to 249, so none of them wraps around.
    std::vector<uint8_t> write(50);
    for (size_t i = 0; i < write.size(); ++i)
        write[i] = static_cast<uint8_t>(200 + i);
    ASSERT_EQ(MFPWriteFlashRAMData(0x4000, write.data(), 50), 1);
    std::vector<uint8_t> expected = flash;
    std::copy(write.begin(), write.end(), expected.begin() + 0x4000);
    // The whole memory is compared, so a write that started elsewhere or ran past its 50 bytes
    // would be found.
    EXPECT_EQ(tagged->Flash(), expected);
    EXPECT_FALSE(tagged->MfpReserved());

    // An address the device does not have: the caller's buffer is cleared.
    std::fill(read.begin(), read.end(), 0x77);
    EXPECT_EQ(MFPReadFlashRAMData(0x7FF0, read.data(), 100), 0);
    EXPECT_EQ(gErrorCode, qmsim::vexo::kStatusBadAddress);
    // All 100 bytes are zero and not the earlier 0x77: a failed flash read clears the caller's
    // buffer, unlike a failed panel read, which leaves it alone.
    EXPECT_EQ(read, std::vector<uint8_t>(100, 0));
}

// ---- Raw data ----

TEST_F(TZ4400ServicesTest, TheKeptRawRequestReachesTheDeviceWithTheInformation)
{
    Open();
    SetRawDataControl control{};
    control.resolution = 300;
    control.rExposure = 1;
    control.gExposure = 2;
    control.bExposure = 3;  // 300: held at the byte's top
    control.rGain = 11;
    control.gGain = 12;
    control.bGain = 13;
    control.carriageSteps = -40;
    control.RawDataMode = 7;
    ASSERT_EQ(SendRawDataControl(&control), 1);
    ASSERT_EQ(ShadingCalibration(7), 1);  // beyond 3: 2
    // Both calls just keep their values in the driver. They reach the device with the next
    // information request, so they must be made before it.
    EXPECT_TRUE(Sent().empty());
    tagged->SetRawFormat({5100, 3, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    FLASHRAMINFO info;
    memset(&info, 0xCC, sizeof info);
    // Sends the kept request, then reads the format the device answers with; sizes in the result
    // come from that format.
    ASSERT_EQ(ReadFlashRAMInfo(&info), 1);
    const std::vector<uint8_t> request = tagged->Stored(0x0027, 0);
    const std::vector<uint8_t> expected = {10, 0,  44, 1, 5, 0, 0,   0,    100, 200, 255, 100, 11, 12, 13, 100,
                                           2,  0,  0xD8, 0xFF, 0xFF, 0xFF, 0, 0, 0,   0,   0,   0,   0,  0,  0,  0};
    // Resolution 300 is stored as 44, 1. Each exposure is multiplied by 100, giving 100, 200 and
    // 300, the last cut to 255, while the gains pass unchanged. Mode 7 is sent as 5, the shading
    // value 7 as 2, and -40 steps as the four bytes D8 FF FF FF.
    EXPECT_EQ(request, expected);
    EXPECT_EQ(+info.BytesPerUnit, 1);
    EXPECT_EQ(+info.Ability1, 4);
    // 5100 pixels times 3 channels times 3 lines is 45900 bytes.
    EXPECT_EQ(+info.FlashRamSize[2], 45900u);
    EXPECT_EQ(+info.FlashRamSize[0], 0u);
    EXPECT_EQ(+info.Reserved[0], 0);

    // Gray-white asks mode 4 only from a device that offers it (this one does not).
    control.RawDataMode = 2;
    ASSERT_EQ(SendRawDataControl(&control), 1);
    ASSERT_EQ(ShadingCalibration(3), 1);
    ASSERT_EQ(ReadFlashRAMInfo(&info), 1);
    EXPECT_EQ(tagged->Stored(0x0027, 0)[4], 2);
    EXPECT_EQ(tagged->Stored(0x0027, 0)[16], 3);
    // Gray takes one sample per pixel, so the same format gives 5100 * 3 = 15300, a third of the
    // colour size.
    EXPECT_EQ(+info.FlashRamSize[2], 15300u);
}

// What Read_FlashRAM_Data must give for the device's raw bytes: 8-bit
// samples (the high byte of 16-bit ones), planar lines made interleaved.
std::vector<uint8_t> ExpectedRaw(const std::vector<uint8_t>& device, bool sixteen, bool planar, uint32_t pixels)
{
    std::vector<uint8_t> bytes;
    // 16-bit samples arrive low byte first, so the high bytes are at the odd positions.
    if (sixteen)
        for (size_t i = 1; i < device.size(); i += 2)
            bytes.push_back(device[i]);
    else
        bytes = device;
    if (!planar)
        return bytes;
    std::vector<uint8_t> out(bytes.size());
    // The line length is counted after the reduction to eight bits: three samples per pixel, with
    // the channels one after another. With 2 pixels, the green sample of pixel 1 moves from
    // position 1 * 2 + 1 = 3 to 3 * 1 + 1 = 4.
    const size_t line = 3 * pixels;
    for (size_t l = 0; l + line <= bytes.size(); l += line)
        for (size_t p = 0; p < pixels; ++p)
            for (size_t c = 0; c < 3; ++c)
                out[l + 3 * p + c] = bytes[l + c * pixels + p];
    return out;
}

TEST_F(TZ4400ServicesTest, RawDataIsReadInWholeLinesAndMadeEightBitInterleaved)
{
    struct Row {
        const char* name;
        uint16_t pixels, lines, bits, ability;
        uint8_t mode;  // RawDataMode: 7 colour, 0 gray
        // The exact byte count of each read, which shows where the driver splits a transfer.
        std::vector<uint64_t> pieces;  // per parameter read, in order
        uint16_t firstParameter;
    };
    // In the first row a line is 5100 * 3 = 15300 bytes. The 20 lines go as 17 lines, 260100
    // bytes, and then the remaining 3 lines, 45900, so no line is split between two reads. The
    // other rows are small enough to need no such split.
    const Row rows[] = {
        {"colour, 8-bit, all channels", 5100, 20, 24, 0, 7, {260100, 45900}, 0},
        {"colour, 16-bit, all channels", 100, 4, 48, 0, 7, {2400}, 0},
        {"colour, 8-bit, channel by channel", 100, 2, 24, 1, 7, {200, 200, 200}, 1},
        {"colour, 16-bit, channel by channel", 100, 2, 48, 1, 7, {400, 400, 400}, 1},
        {"gray, 16-bit", 64, 3, 16, 0, 0, {384}, 0},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetRawDataControl control{};
        control.RawDataMode = row.mode;
        ASSERT_EQ(SendRawDataControl(&control), 1);
        tagged->SetRawFormat({row.pixels, row.lines, row.bits, 0, 0, 0, row.ability, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        FLASHRAMINFO info{};
        ASSERT_EQ(ReadFlashRAMInfo(&info), 1);
        // The size counts 8-bit samples, as the caller receives them. For 100 pixels, 4 lines and
        // 48 bits it is 1200, while the device sends 2400 bytes.
        const uint32_t size = info.FlashRamSize[2];
        tagged->ClearCommandLog();
        std::vector<uint8_t> buffer(size);
        ASSERT_EQ(ReadFlashRAMData(buffer.data(), size, 2), 1) << gErrorCode;

        std::vector<uint64_t> pieces;
        std::vector<uint8_t> device;
        // One running offset per parameter, 0 to 3. A second read with the same parameter
        // continues where the first one ended, so the expected pattern has to continue as well.
        std::vector<uint64_t> position(4);
        for (const TaggedCommandRecord& c : tagged->CommandLog()) {
            ASSERT_EQ(c.code, 0x1006);
            pieces.push_back(c.dataLength);
            for (uint64_t i = 0; i < c.dataLength; ++i)
                device.push_back(TaggedDevice::RawPattern(c.parameter, position[c.parameter] + i));
            position[c.parameter] += c.dataLength;
        }
        // Parameter 0 asks for all channels together; when the device offers single channels, the
        // reads begin with parameter 1.
        EXPECT_EQ(tagged->CommandLog().front().parameter, row.firstParameter);
        EXPECT_EQ(pieces, row.pieces);
        const bool planar = (row.ability & 1) != 0;
        EXPECT_EQ(buffer, ExpectedRaw(device, row.bits == 48 || row.bits == 16, planar, row.pixels));
    }
}

TEST_F(TZ4400ServicesTest, RawDataWithoutAUsableFormatFailsWithoutReading)
{
    struct Row {
        const char* name;
        bool readInfo;  // the format is read first
        // Values not listed in a row are zero, so the short rows below are complete formats.
        std::array<uint16_t, 19> format;
        uint32_t code;
    };
    // Each format is accepted when it is read and refused when data is asked for. The last row has
    // 60000 * 6 = 360000 bytes to a line; as lines are not split, one that does not fit into a
    // single read cannot be fetched.
    const Row rows[] = {
        {"before any format (all zero)", false, {}, QM_ERR_ILLEGAL_SERVICE_PARAMETER},
        {"a format of zero pixels", true, {0, 3, 24}, QM_ERR_ILLEGAL_SERVICE_PARAMETER},
        {"no raw data", true, {100, 3, 24, 0, 0, 0, 0x02}, QM_ERR_ILLEGAL_SERVICE_PARAMETER},
        {"32 bits per pixel", true, {100, 3, 32}, QM_ERR_ILLEGAL_SERVICE_PARAMETER},
        {"a line longer than one read", true, {60000, 1, 48}, QM_ERR_ILLEGAL_SERVICE_PARAMETER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row opens a fresh driver, so a format read in an earlier row cannot stand in for
        // the one being tested.
        Open();
        SetRawDataControl control{};
        control.RawDataMode = 7;
        ASSERT_EQ(SendRawDataControl(&control), 1);
        tagged->SetRawFormat(row.format);
        FLASHRAMINFO info{};
        if (row.readInfo) {
            // Success is required here: an unusable format is not an error of the information
            // call, so the refusal must come from the data call.
            ASSERT_EQ(ReadFlashRAMInfo(&info), 1);
        }
        tagged->ClearCommandLog();
        gErrorCode = 0;
        std::vector<uint8_t> buffer(9000);
        EXPECT_EQ(ReadFlashRAMData(buffer.data(), static_cast<uint32_t>(buffer.size()), 2), 0);
        EXPECT_EQ(gErrorCode, row.code);
        EXPECT_TRUE(tagged->CommandsWith(0x1006).empty());
        // The lock is free again.
        EXPECT_EQ(ShadingCalibration(1), 1);
        // The driver is closed while its host still exists. The new host then gives the next Open
        // a clean place to attach the model.
        TerminateDriver();
        host = std::make_shared<SimHost>();
        CMacPlatform::SetUsbHostForTesting(host);
    }
}

TEST_F(TZ4400ServicesTest, PrnuTakesTheExtremesOfTheEffectivePixels)
{
    constexpr uint16_t kPixels = 400;
    // Red rises with the pixel, green falls, blue is flat at 90.
    std::vector<uint8_t> interleaved(3 * kPixels);
    // Over 400 pixels red climbs from 0 to 199 and green falls from 250 to 51, so neither wraps
    // and the place of each extreme follows from the range's ends.
    for (uint16_t p = 0; p < kPixels; ++p) {
        interleaved[3 * p] = static_cast<uint8_t>(p / 2);
        interleaved[3 * p + 1] = static_cast<uint8_t>(250 - p / 2);
        interleaved[3 * p + 2] = 90;
    }
    // The same picture with each channel's 400 samples in one block, for the row in which the
    // device delivers channels separately.
    std::vector<uint8_t> planar(3 * kPixels);
    for (uint16_t p = 0; p < kPixels; ++p)
        for (int c = 0; c < 3; ++c)
            planar[c * kPixels + p] = interleaved[3 * p + c];
    struct Row {
        const char* name;
        uint16_t ability, first, last, side;
        uint8_t method;
        uint16_t source;  // of the request
        // The first and last pixel that the search must cover; every expected value and index is
        // calculated from these two.
        uint16_t start, end;
    };
    // Bit 0x10 of the ability makes the search start at the side edge, and bit 0x08 makes it use
    // the first and last effective pixel, which win when both are set. A last pixel of 5000 is
    // held at 399, the end of the line. The source column shows how the method is translated: 1 to
    // 1, 5 to 2, 4 to 3.
    const Row rows[] = {
        {"whole line", 0x00, 0, 0, 0, 0, 0, 0, 399},
        {"side edge", 0x10, 0, 0, 50, 1, 1, 50, 399},
        {"effective pixels win over the side edge", 0x18, 20, 300, 50, 5, 2, 20, 300},
        {"a last pixel beyond the line", 0x08, 20, 5000, 0, 4, 3, 20, 399},
        {"channel by channel", 0x01, 0, 0, 0, 0, 0, 0, 399},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tagged->SetRawFormat({kPixels, 1, 24, row.first, row.last, row.side, row.ability, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0});
        // With bit 0x01 the driver reads the channels with parameters 1 to 3, so each one gets its
        // own data; otherwise all of it comes through parameter 0.
        if (row.ability & 1) {
            for (uint16_t c = 0; c < 3; ++c)
                tagged->SetRawData(c + 1, std::vector<uint8_t>(planar.begin() + c * kPixels,
                                                               planar.begin() + (c + 1) * kPixels));
        } else {
            tagged->SetRawData(0, interleaved);
        }
        RAWDATAINFO info{};
        info.PRNUMethod = row.method;
        ASSERT_EQ(GetRawDataInfo(&info), 1) << gErrorCode;
        const std::vector<uint8_t> request = tagged->Stored(0x0027, 0);
        EXPECT_EQ(GetLittleEndian(&request[6], 2), row.source);
        // The measurement asks for a resolution of 600 by itself, without a control record from
        // the caller.
        EXPECT_EQ(GetLittleEndian(&request[2], 2), 600u);
        EXPECT_EQ(request[16], 2);
        EXPECT_EQ(request[17], 1);
        EXPECT_EQ(+info.Ability1, 3u);
        EXPECT_EQ(+info.max[0], row.end / 2);
        // Two neighbouring pixels share each red value. For an end of 399 the top value 199 is
        // first met at 398, while for 300 the value 150 is first met at 300 itself.
        EXPECT_EQ(+info.maxIndex[0], row.end - (row.end % 2));  // the first pixel of the top value
        // Red is lowest at the start of the range: a start of 50 gives 25, which shows that the
        // pixels before it were left out.
        EXPECT_EQ(+info.min[0], row.start / 2);
        EXPECT_EQ(+info.minIndex[0], row.start);
        EXPECT_EQ(+info.max[1], 250 - row.start / 2);
        // Green falls along the line, so its maximum is at the start, the opposite of red; this
        // tells a mixed-up channel from a correct one.
        EXPECT_EQ(+info.maxIndex[1], row.start);
        EXPECT_EQ(+info.max[2], 90);
        EXPECT_EQ(+info.min[2], 90);
        EXPECT_EQ(+info.maxIndex[2], row.start);  // every sample the same: the start pixel
        EXPECT_EQ(+info.minIndex[2], row.start);
    }
    // A device without raw data.
    tagged->SetRawFormat({kPixels, 1, 24, 0, 0, 0, 0x02});
    RAWDATAINFO info{};
    EXPECT_EQ(GetRawDataInfo(&info), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_SERVICE_PARAMETER);
    // The structure was all zero before the call, so 0xFFFF is the minimum's starting value, set
    // by the driver before it found that there is no raw data.
    EXPECT_EQ(+info.min[0], 0xFFFF);
}

}  // namespace
}  // namespace qmtest
