// The fourth chip type's family through the exports over its simulated
// model: opening and abilities, a feeder page equal to what the device
// scanned, the byte-addressed NVRAM and the multi-function services with
// their commands on the wire, flash memory and raw data, and the received
// fax saved as a BMP that an independent reader (Leptonica) decodes to the
// device's image; planted links, unwritable folders and hostile sizes give
// an error and write nothing.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "AbilityBits.h"
#include "NvmRecord.h"
#include "TZ2200.h"

#include "Tz2200Device.h"

#include <leptonica/allheaders.h>

#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace qmtest {
namespace tz2200_family_test {

using qmsim::CommandRecord;
using qmsim::FaxImage;
using qmsim::Tz2200Device;

// The two SCSI opcodes that the tests compare. DataLog keeps records whose first command byte is
// one of them, so any other command the driver sends does not count in ExpectWire.
constexpr uint8_t kRead = 0x28;
constexpr uint8_t kSend = 0x2A;

// One READ(10) or SEND(10) as the device should see it.
struct Wire {
    uint8_t opcode;
    uint8_t dataType;
    uint16_t qualifier;
    uint8_t reserved;              // byte 3: the flash area of a READ 0x6B
    std::vector<uint8_t> dataOut;  // SEND: the bytes
    uint32_t length;               // READ: the length asked for
};

// The length stays 0 because ExpectWire compares a SEND by its data bytes and does not look at
// this field.
Wire Send(uint8_t type, uint16_t q, std::vector<uint8_t> bytes)
{
    return {kSend, type, q, 0, std::move(bytes), 0};
}
// The data vector stays empty for a READ, which ExpectWire compares by its transfer length. The
// last argument lands in byte 3 of the command, so reads that leave it out expect a 0 there.
Wire Read(uint8_t type, uint16_t q, uint32_t length, uint8_t reserved = 0)
{
    return {kRead, type, q, reserved, {}, length};
}
// An NVRAM write at an address: SEND 0xD0 then SEND 0x85.
std::vector<Wire> NvramWrite(uint16_t address, std::vector<uint8_t> bytes)
{
    // The address goes out high byte first in a SEND of its own, and the data follows with
    // qualifier 2. Address 751 is 0x02EF, so its first command carries 0x02, 0xEF. One NVRAM write
    // therefore counts as two commands in an expected list.
    return {Send(0xD0, 0, {uint8_t(address >> 8), uint8_t(address)}), Send(0x85, 2, std::move(bytes))};
}
// Appends the parts in the order given, which is the order ExpectWire demands of the device's log.
std::vector<Wire> Joined(std::initializer_list<std::vector<Wire>> parts)
{
    std::vector<Wire> all;
    for (const std::vector<Wire>& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class Tz2200Test : public ScanJobTest {
protected:
    // The self-test with a wrong read-back searches the driver's messages for the failing round,
    // so the level chosen here has to let that message through.
    const char* LogLevel() const override { return "6"; }

    // Opens the simulated model, changed by the tweak if there is one, and then checks both ends
    // of the connection: the device must be the simulated Tz2200Device and the driver must have
    // chosen CTZ2200 for it. Tests call this before they use tz or Scanner().
    void OpenModel(const std::function<void(qmsim::ModelDescription&)>& tweak = nullptr)
    {
        OpenForScans("tz2200", tweak);
        // tz shares ownership of the same object as device. The base pointer serves the common
        // logs and pages, and this one reaches the NVRAM and flash memory of this model.
        tz = std::dynamic_pointer_cast<Tz2200Device>(device);
        ASSERT_NE(tz, nullptr);
        ASSERT_NE(dynamic_cast<CTZ2200*>(CScanner::m_pScanner), nullptr);
    }
    // Dereferences the cast without a test, so it may be used only after OpenModel has confirmed
    // the scanner's type.
    CTZ2200& Scanner() { return *dynamic_cast<CTZ2200*>(CScanner::m_pScanner); }

    // The READ(10) and SEND(10) commands the device saw.
    std::vector<CommandRecord> DataLog() const
    {
        std::vector<CommandRecord> found;
        for (const CommandRecord& c : device->CommandLog())
            if (c.cdb[0] == kRead || c.cdb[0] == kSend)
                found.push_back(c);
        return found;
    }

    // Compares the whole sequence, order included. An extra or a missing command fails as surely
    // as a wrong one, so a test that wants to look at a single call clears the device's log first.
    void ExpectWire(const std::vector<Wire>& expected) const
    {
        const std::vector<CommandRecord> seen = DataLog();
        // This must stop the function when the counts differ, because the loop below indexes
        // expected by the position in the seen list.
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            const Wire& w = expected[i];
            const CommandRecord& c = seen[i];
            EXPECT_EQ(c.cdb[0], w.opcode) << "command " << i;
            EXPECT_EQ(c.cdb[2], w.dataType) << "command " << i;
            EXPECT_EQ(Qualifier(c), w.qualifier) << "command " << i;
            EXPECT_EQ(c.cdb[3], w.reserved) << "command " << i;
            // A SEND is judged by the bytes it carried and a READ by the length it asked for,
            // which are the fields that Send and Read fill in.
            if (w.opcode == kSend)
                EXPECT_EQ(c.dataOut, w.dataOut) << "command " << i;
            else
                EXPECT_EQ(TransferLength(c), w.length) << "command " << i;
        }
    }

    // Puts the model in the series whose edge and point table writes are bracketed by the flag at
    // NVRAM 751, or takes it out. It works after opening too: one service row calls it from its
    // preparation and then expects no flag writes. The configuration is not a local, so the
    // pointer handed over stays valid after the return.
    void InEdgeFlagSeries(bool inside)
    {
        configuration = CurrentModelConfiguration();
        configuration.edgeFlagSeries = inside ? std::vector<uint16_t>{qmsim::kTz2200ModelProductId}
                                              : std::vector<uint16_t>{};
        SetModelConfigurationForTesting(&configuration);
    }

    // Null until OpenModel has run.
    std::shared_ptr<Tz2200Device> tz;
};

// ---- Opening, abilities, a page ----

TEST_F(Tz2200Test, OpensWithItsAbilitiesAndNeverAsksForAccessories)
{
    OpenModel();
    EXPECT_EQ(CScanner::MIN_RES, 50);
    EXPECT_EQ(CScanner::GET_LIGHT_STATUS_INTERVAL, 1);
    EXPECT_EQ(ability.DriverFunctionSupport & dfs::SearchPushButton, dfs::SearchPushButton);
    EXPECT_EQ(ability.DriverFunctionSupport & dfs::SetSpeedMode, 0u);
    // Comparing the mask with 0 demands that both bits are clear. The check of the four bits
    // further down compares with the mask itself, because there each bit must be set.
    EXPECT_EQ(ability.ScannerCapability2 & (cap2::SWDoLineColorPack | cap2::ADFNeedMirror), 0u);
    const uint32_t set = dfs2::TuneScanLength | dfs2::ReadWriteFlashRAMData | dfs2::GetRawDataInfo |
                         dfs2::DetectOtherAccessories;
    EXPECT_EQ(ability.DriverFunctionSupport2 & set, set);
    EXPECT_EQ(ability.DriverFunctionSupport2 & (dfs2::GeneralOperation | dfs2::ReadFlashRamInfo), 0u);
    EXPECT_EQ(ability.ModelName[19], 0);

    SCANNERABILITY a{};
    ASSERT_EQ(GetScannerAbility(&a), 1);
    // The unary plus hands the macro a promoted copy of the field instead of a reference to it,
    // which also works for the fields of a packed record.
    EXPECT_EQ(+a.FlatbedMaxWidth, 2550);
    EXPECT_EQ(+a.ADFMaxWidth, 2550);
    // The text fields are cut with strnlen, so a text that fills its field without a terminator is
    // not read past its end.
    EXPECT_EQ(std::string(a.Model, strnlen(a.Model, sizeof a.Model)), "PM-M220");
    EXPECT_EQ(std::string(a.FWversion, strnlen(a.FWversion, sizeof a.FWversion)), "2.0");
    EXPECT_TRUE(DataCommands(kRead, 0x64).empty()) << "no accessory read";
    // A block is 50 lines: 50 times 5100 bytes is 255000. The page test below holds the image
    // READs to the same limit.
    EXPECT_EQ(Scanner().GetOneBlockSize(5100), 255000u);
}

struct PageRow {
    const char* name;
    uint8_t mode;
    uint16_t length;
    // How many bytes the caller asks for at a time. It is independent of the blocks the driver
    // reads from the device, so the two rows cut the same kind of stream at different places.
    uint32_t readSize;
};

class Tz2200Pages : public Tz2200Test, public ::testing::WithParamInterface<PageRow> {};

TEST_P(Tz2200Pages, AFeederPageEqualsWhatTheDeviceScanned)
{
    const PageRow& row = GetParam();
    OpenModel();
    device->Pages().LoadFeeder(1);
    Job job;
    job.mode = row.mode;
    job.method = 1;
    job.resolution = 150;
    job.width = 256;
    job.length = row.length;
    job.pages = 1;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    // A table that maps each value to itself keeps gamma from changing the samples, so the page
    // can be compared byte for byte with what the device sent.
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(SetGammaTable(identity, 0, 256), 1);
    const ReadPage page = ScanPage(row.readSize);
    ASSERT_EQ(page.stopResult, 1) << page.code;
    const std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 1u);
    // The caller's lines of what the device sent (the device may send more).
    std::vector<uint8_t> expected = Expected(sent[0], job.BytesPerLine());
    // Checked before the resize, which would otherwise pad a short transmission with zeros and
    // hide that lines are missing.
    ASSERT_GE(expected.size(), size_t(job.Lines()) * job.BytesPerLine());
    expected.resize(size_t(job.Lines()) * job.BytesPerLine());
    ASSERT_EQ(page.bytes.size(), expected.size());
    // Finds the first differing byte by hand so that a failure reports one position and two values
    // instead of two whole pages.
    size_t first = 0;
    while (first < expected.size() && page.bytes[first] == expected[first])
        ++first;
    // The streamed values are evaluated only when the check fails, and then first lies inside both
    // vectors. When the pages are equal, first is the size and neither vector is indexed with it.
    EXPECT_EQ(first, expected.size()) << int(page.bytes[first]) << " " << int(expected[first]);
    // Image data came in blocks of 50 lines at most.
    for (const CommandRecord& c : DataCommands(kRead, 0x00)) {
        // The length is taken from four command bytes, 6 to 9, high byte first, so bytes 0, 1, 0,
        // 0 mean 65536.
        const uint32_t length = uint32_t(c.cdb[6]) << 24 | uint32_t(c.cdb[7]) << 16 | uint32_t(c.cdb[8]) << 8 | c.cdb[9];
        EXPECT_LE(length, 50 * sent[0].bytesPerLine);
    }
    EndScanJob();
}

INSTANTIATE_TEST_SUITE_P(Modes, Tz2200Pages,
                         ::testing::Values(PageRow{"gray", 2, 300, 65536}, PageRow{"colour", 4, 200, 10000}),
                         RowName());

// ---- NVRAM ----

struct NvramImageRow {
    const char* name;
    const char* product;  // inquiry product text
    // Set through the configuration before the model opens, unlike the product text, which the
    // simulated device reports in its inquiry.
    bool preset;          // the device is in the preset series
};

class Tz2200NvramImage : public Tz2200Test, public ::testing::WithParamInterface<NvramImageRow> {};

// Builds the expected 2048 bytes here, independently of the driver, and checks them twice: as the
// exact commands on the wire and as the memory the device ends up with.
TEST_P(Tz2200NvramImage, InitialisationWritesTheWholeImageThenDateAndSerial)
{
    const NvramImageRow& row = GetParam();
    if (row.preset) {
        configuration = CurrentModelConfiguration();
        configuration.nvramPresetSeries = {qmsim::kTz2200ModelProductId};
        SetModelConfigurationForTesting(&configuration);
    }
    OpenModel([&](qmsim::ModelDescription& m) { m.inquiry.product = row.product; });
    // A fixed leap day makes the date bytes predictable and gives a year that needs two bytes:
    // 2024 is 0x07E8.
    SetNvmDateForTesting([] { return NvmDate{2, 29, 2024}; });
    InitNVMData init{};
    init.DataSize = 3;  // only the serial number is read, whatever the size says
    // The text has exactly 24 characters, so the copy fills the serial number and leaves the
    // string's terminator out.
    memcpy(init.SN, "SN-0123456789ABCDEFGHIJK", 24);
    const int32_t result = InitializeNVM(&init);
    // The real date comes back before the result is asserted, since a failed assertion leaves the
    // test at once and later tests would inherit the fixed date.
    SetNvmDateForTesting(nullptr);
    ASSERT_EQ(result, 1) << gErrorCode;

    std::vector<uint8_t> image(2048, 0);
    image[71] = 0x0F;
    image[575] = 0x01;
    // The 252 bytes from 1792 to 2043 are filled with 0xFF, and the four marker bytes after them
    // end the image at 2047.
    std::fill(image.begin() + 1792, image.begin() + 2044, 0xFF);
    image[2044] = 0xDE, image[2045] = 0xAD, image[2046] = 0xBE, image[2047] = 0xEF;
    // Only the first letter of the product text decides in this expectation, in either case. The
    // lower-case row therefore gets the 16 extra bytes at 1036 to 1051, and the two rows starting
    // with P do not.
    if (row.product[0] == 't' || row.product[0] == 'T') {
        const uint8_t extras[] = {0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0x0A, 0x01, 0x14, 0xCA, 0xFF, 0xFF, 0xFF, 0x00};
        std::copy(std::begin(extras), std::end(extras), image.begin() + 1036);
    }
    if (row.preset) {
        // The order of these three writes matters, as each overwrites part of the one before: 0xFF
        // from 1193 to 1257, zeros from 1195 to 1200 inside that, and at last 0xA0 at 1197.
        std::fill(image.begin() + 1193, image.begin() + 1258, 0xFF);
        std::fill(image.begin() + 1195, image.begin() + 1201, 0x00);
        image[1197] = 0xA0;
    }
    std::vector<Wire> wire;
    // The image goes out in 16 pieces of 128 bytes, each an address and a data command, which
    // makes 32 commands. Date and serial number add two each, hence the 36 checked below.
    for (uint16_t a = 0; a < 2048; a += 128) {
        const std::vector<Wire> piece =
            NvramWrite(a, std::vector<uint8_t>(image.begin() + a, image.begin() + a + 128));
        wire.insert(wire.end(), piece.begin(), piece.end());
    }
    const std::vector<uint8_t> date = {0, 2, 0, 29, 0x07, 0xE8};
    const std::vector<uint8_t> serial(init.SN, init.SN + 24);
    // Date and serial number must follow the image, because the image holds zeros at 28 to 33 and
    // at 46 to 69 and would wipe them if it came later. The serial number ends at 69, just short
    // of the 0x0F at 71.
    wire = Joined({wire, NvramWrite(28, date), NvramWrite(46, serial)});
    ExpectWire(wire);
    EXPECT_EQ(wire.size(), 36u);
    std::copy(date.begin(), date.end(), image.begin() + 28);
    std::copy(serial.begin(), serial.end(), image.begin() + 46);
    EXPECT_TRUE(tz->NvramMemory() == image);
}

INSTANTIATE_TEST_SUITE_P(Models, Tz2200NvramImage,
                         ::testing::Values(NvramImageRow{"plain", "PM-M2200", false},
                                           NvramImageRow{"tz2420 prefix in lower case", "tz2420 FAX", false},
                                           NvramImageRow{"preset series", "PM-M2200", true}),
                         RowName());

TEST_F(Tz2200Test, NvramSelfTestPassesAndLeavesTheBytesAsTheyWere)
{
    OpenModel();
    std::vector<uint8_t> memory(2048);
    // Neighbouring bytes differ, so a restore to a shifted address or with swapped bytes would
    // change the memory and show.
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<uint8_t>(i * 3);
    tz->SetNvramMemory(memory);
    ASSERT_EQ(TestNVM(), 1) << gErrorCode;
    EXPECT_TRUE(tz->NvramMemory() == memory);
    // The failing round traced in the next test sends the address command four times: to save, to
    // write, to read back and to restore. Twelve is what three such rounds need.
    EXPECT_EQ(DataCommands(kSend, 0xD0).size(), 12u);
}

TEST_F(Tz2200Test, NvramSelfTestWithAWrongReadBackRestoresAndStops)
{
    OpenModel();
    std::vector<uint8_t> memory(2048, 0x5A);
    tz->SetNvramMemory(memory);
    // Read 0 is the one that saves the old bytes, so index 1 is the read-back. The driver wrote
    // 0x0A, 0x00 and gets 0x0A, 0x01, so the second byte alone is wrong.
    tz->ScriptNvramRead(1, {0x0A, 0x01});  // round 1's read-back
    EXPECT_EQ(TestNVM(), 0);
    EXPECT_TRUE(tz->NvramMemory() == memory) << "the saved bytes went back";
    // The whole log of the failed test: save two bytes at 16, write the pattern, read it back,
    // then put the saved 0x5A, 0x5A back. No later round may follow, because the number of
    // commands is compared too.
    ExpectWire(Joined({{Send(0xD0, 0, {0, 16}), Read(0x69, 0x0A0D, 2)}, NvramWrite(16, {0x0A, 0x00}),
                       {Send(0xD0, 0, {0, 16}), Read(0x69, 0x0A0D, 2)}, NvramWrite(16, {0x5A, 0x5A})}));
    bool logged = false;
    for (const std::string& line : Messages())
        logged = logged || line.find("CTZ2200::TestNVM.check 1 fail gErrorCode=") != std::string::npos;
    EXPECT_TRUE(logged);
}

// ---- The services over one table ----

struct ServiceRow {
    const char* name;
    // Runs after the model is open and before the log is cleared, so whatever it does to the
    // device stays out of the compared commands.
    std::function<void(Tz2200Test&, Tz2200Device&)> prepare;  // may be null
    std::function<int32_t()> call;
    std::vector<Wire> wire;
    int32_t result;
    // Compared only when the expected result is 0, which is why the rows that succeed carry a 0
    // here.
    uint32_t code;  // after a failure
    std::function<void()> check;  // what the call gave back; may be null
};

// The rows' lambdas are not members of the fixture, so the protected InEdgeFlagSeries is made
// public here for the one that calls it. Its downcast from Tz2200Test holds because the table is
// run by this class alone.
class Tz2200Services : public Tz2200Test, public ::testing::WithParamInterface<ServiceRow> {
public:
    using Tz2200Test::InEdgeFlagSeries;
};

TEST_P(Tz2200Services, CommandsOnTheWireAndResults)
{
    const ServiceRow& row = GetParam();
    InEdgeFlagSeries(true);
    OpenModel();
    if (row.prepare)
        row.prepare(*this, *tz);
    // Opening and preparation may have talked to the device, so the log starts afresh here. The
    // error code is reset for the same reason: a refusal has to set it during the call itself.
    device->ClearCommandLog();
    gErrorCode = 0;
    EXPECT_EQ(row.call(), row.result);
    if (!row.result) {
        EXPECT_EQ(gErrorCode, row.code);
    }
    ExpectWire(row.wire);
    if (row.check)
        row.check();
}

// Values the rows' calls hand back, checked by the rows.
pannel_info gPanel;
// A row's call and its check are separate lambdas without captures, so results pass between them
// through these variables. They keep their values from row to row, and a row that depends on
// earlier contents fills or clears them itself.
uint32_t gWord;
QM_FirmwareStatus gStatus;
FIRMWARE_INFO gFirmware;
LeadingSizeEdgeData gEdge;
uint8_t gByte;
// The text read is not assumed to be terminated: the check takes as many characters as gTextLength
// says.
char gText[256];
uint8_t gTextLength;
COLORMATRIX gMatrix;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// SEND 0x86 of an LCD text: 0x00, 0xFF, 0xFF, its length, the text.
std::vector<uint8_t> LcdBlock(const std::string& text)
{
    // The length must fit the one byte it gets. "AB" becomes 0x00, 0xFF, 0xFF, 0x02, 0x41, 0x42.
    std::vector<uint8_t> block = {0x00, 0xFF, 0xFF, static_cast<uint8_t>(text.size())};
    block.insert(block.end(), text.begin(), text.end());
    return block;
}

// Lets the device report s0 and s1 as the first two flash sizes and gives area 2 its content.
// Nothing ties the two together, so a row can report sizes that no content matches. The driver
// reads s0 + s1 bytes, and the text begins at offset s0.
void PanelArea(Tz2200Test&, Tz2200Device& d, uint32_t s0, uint32_t s1, std::vector<uint8_t> area)
{
    // Starts from the present shape so that only the sizes change.
    qmsim::MaintenanceShape shape = d.Maintenance().Shape();
    shape.flashSizes = {{s0, s1, 0, 0, 0, 0, 0, 0}};
    d.Maintenance().SetShape(shape);
    d.SetFlashArea(2, std::move(area));
}

// Packs the control word of a point table record: the number of points from bit 8 up, the channel
// table flag in bit 5 and the channel from bit 3. Two points for channel 2 give 0x200 + 0x20 +
// 0x10 = 0x230.
uint32_t PointControl(uint32_t n, bool channelTable, uint32_t channel)
{
    return n << 8 | (channelTable ? 0x20u : 0u) | channel << 3;
}

// The writes that bracket a change for models in the flag series. They must stand before the
// table, since its rows copy them while the file's variables are initialised in order.
const std::vector<Wire> kFlagOn = NvramWrite(751, {0x01});
const std::vector<Wire> kFlagOff = NvramWrite(751, {0x00});

// An empty command list in a refused row means that the call was turned down before anything
// reached the device. The checksum row shows 0x12345 cut to its low 16 bits and sent high byte
// first: 0x23, 0x45, then two zeros.
const ServiceRow kServiceRows[] = {
    {"finish command", nullptr, [] { return SendFinishCmd(); }, {Send(0xC2, 0, std::vector<uint8_t>(10, 0))}, 1, 0,
     nullptr},
    {"application list checksum", nullptr, [] { return SendAppList(0x12345); },
     {Send(0xC1, 0, {0x23, 0x45, 0, 0})}, 1, 0, nullptr},
    {"application list key", nullptr, [] { return SendApplistKey(); }, {Send(0xC1, 2, Bytes("qmal"))}, 1, 0,
     nullptr},
    {"application list with checksum", nullptr,
     [] {
         uint8_t list[3] = {1, 2, 3};
         return SendApplistAndCheckSum(3, list);
     },
     {Send(0xC1, 1, {1, 2, 3})}, 1, 0, nullptr},
    {"application list read", [](Tz2200Test&, Tz2200Device& d) { d.StoreData(0xC1, 0, {1, 2, 3, 4}); },
     [] { return ReadAppList(&gWord); }, {Read(0xC1, 0, 4)}, 1, 0,
     [] {
         // Compared as memory, not as a number, because the four bytes are handed over in the
         // order the device sent them.
         const uint8_t expected[4] = {1, 2, 3, 4};
         EXPECT_EQ(memcmp(&gWord, expected, 4), 0);
     }},
    {"panel information",
     [](Tz2200Test&, Tz2200Device& d) { d.StoreData(0xC1, 0x0A0D, {9, 8, 0x12, 0x34, 0x56, 0x78, 7, 6}); },
     [] { return ReadLcdInformation(&gPanel); }, {Read(0xC1, 0x0A0D, 32, 1)}, 1, 0,
     [] {
         // The single bytes come through as they are, while the two words arrive high byte first:
         // 0x12, 0x34 is the value 0x1234.
         EXPECT_EQ(gPanel.byValue0, 9);
         EXPECT_EQ(gPanel.byValue1, 8);
         EXPECT_EQ(+gPanel.wValue2, 0x1234);
         EXPECT_EQ(+gPanel.wValue3, 0x5678);
         EXPECT_EQ(gPanel.byValue4, 7);
         EXPECT_EQ(gPanel.byValue5, 6);
     }},
    {"LCD text", nullptr,
     [] {
         char text[] = "AB";
         return SetLCD_String(text, 2);
     },
     {Send(0x86, 0, LcdBlock("AB"))}, 1, 0, nullptr},
    {"LCD text of 80 characters", nullptr,
     [] {
         std::string text(80, 'x');
         return SetLCD_String(&text[0], 80);
     },
     {Send(0x86, 0, LcdBlock(std::string(80, 'x')))},
     1, 0, nullptr},
    {"LCD text of 81 characters refused", nullptr,
     [] {
         std::string text(81, 'x');
         return SetLCD_String(&text[0], 81);
     },
     {}, 0, QM_ERR_PARAMETER_CHECK, nullptr},
    {"LCD text read",
     [](Tz2200Test& t, Tz2200Device& d) { PanelArea(t, d, 3, 5, {1, 2, 3, 'H', 'E', 'L', 'L', 'O'}); },
     [] {
         // The length goes both ways: the room in the buffer on the way in, the length of the text
         // on the way out. The sizes 3 and 5 make one READ of 8 bytes, and the five after the
         // first three are the text.
         gTextLength = 10;
         return GetLCD_String(gText, &gTextLength);
     },
     {Read(0x6A, 0x0A0D, 40), Read(0x6B, 0x0A0D, 8, 2)}, 1, 0,
     [] {
         EXPECT_EQ(gTextLength, 5);
         EXPECT_EQ(std::string(gText, 5), "HELLO");
     }},
    {"LCD text longer than the caller's buffer",
     [](Tz2200Test& t, Tz2200Device& d) { PanelArea(t, d, 3, 5, {1, 2, 3, 'H', 'E', 'L', 'L', 'O'}); },
     [] {
         // Five characters do not fit into four, and the size table alone tells that, so the area
         // itself is not read.
         gTextLength = 4;
         return GetLCD_String(gText, &gTextLength);
     },
     {Read(0x6A, 0x0A0D, 40)}, 0, QM_ERR_NOT_SUPPORTED, nullptr},
    {"panel sizes that wrap around refused",
     [](Tz2200Test& t, Tz2200Device& d) { PanelArea(t, d, 0xFFFFFFFE, 5, {}); },
     [] {
         // In 32 bits 0xFFFFFFFE + 5 wraps around to 3, which would pass for a small area. The
         // refusal therefore has to hold for the sizes themselves and not only for their sum.
         gTextLength = 10;
         return GetLCD_String(gText, &gTextLength);
     },
     {Read(0x6A, 0x0A0D, 40)}, 0, QM_ERR_NOT_SUPPORTED, nullptr},
    {"control panel index 2", nullptr, [] { return SetControlPanelParm(2, 7); }, {Send(0x86, 0, {7, 0, 0})}, 1, 0,
     nullptr},
    {"control panel index 0", nullptr, [] { return SetControlPanelParm(0, 7); }, {Send(0x86, 0, {0xFF, 0, 7})}, 1,
     0, nullptr},
    {"control panel index 3", nullptr, [] { return SetControlPanelParm(3, 7); }, {Send(0x86, 0, {0xFF, 0, 0})}, 1,
     0, nullptr},
    {"control panel read",
     [](Tz2200Test& t, Tz2200Device& d) { PanelArea(t, d, 3, 2, {0x11, 0x22, 0x33, 'O', 'K'}); },
     [] { return GetControlPanelParm(0, &gByte); }, {Read(0x6A, 0x0A0D, 40), Read(0x6B, 0, 5, 2)}, 1, 0,
     [] { EXPECT_EQ(gByte, 0x33); }},
    {"control panel read of an area too short",
     [](Tz2200Test& t, Tz2200Device& d) { PanelArea(t, d, 1, 1, {0x11, 'O'}); },
     [] { return GetControlPanelParm(0, &gByte); }, {Read(0x6A, 0x0A0D, 40), Read(0x6B, 0, 2, 2)}, 0,
     QM_ERR_NOT_SUPPORTED, nullptr},
    {"ASIC register write and read", nullptr,
     [] { return SendAsicRegister(0x1234, 0x56) && ReadAsicRegister(0x1234, &gByte) ? 1 : 0; },
     {Send(0xB0, 0, {0x12, 0x34, 0x56}), Read(0xB0, 0x1234, 1)}, 1, 0, [] { EXPECT_EQ(gByte, 0x56); }},
    {"firmware status", [](Tz2200Test&, Tz2200Device& d) { d.StoreData(0x90, 0x0A0D, {1, 2, 3, 4, 5, 6, 7, 8}); },
     [] { return DetectFirmwareStatus(&gStatus); }, {Read(0x90, 0x0A0D, 8)}, 1, 0,
     [] {
         // Bytes 0 and 6 change places on the way to the caller, so 1 and 7 are swapped, and the
         // other six stay where they were.
         const uint8_t expected[8] = {7, 2, 3, 4, 5, 6, 1, 8};
         EXPECT_EQ(memcmp(gStatus.Status, expected, 8), 0);
     }},
    {"firmware version",
     [](Tz2200Test&, Tz2200Device& d) {
         // The device's answer holds four texts of 64 bytes each. The third is given 40 characters
         // on purpose, more than the 32 bytes between the fields of the caller's record.
         std::vector<uint8_t> texts(256, 0);
         const std::string t[4] = {"1.05", "boot 2", std::string(40, 'L'), "engine"};
         for (int i = 0; i < 4; ++i)
             std::copy(t[i].begin(), t[i].end(), texts.begin() + 64 * i);
         d.StoreData(0x52, 0x0A0D, texts);
     },
     [] {
         // The filler is not zero, so the terminators found by the checks must have been written
         // by the call.
         memset(&gFirmware, 0xCC, sizeof gFirmware);
         return GetFirmwareVersion(&gFirmware);
     },
     {Read(0x52, 0x0A0D, 256)}, 1, 0,
     [] {
         const char* r = reinterpret_cast<const char*>(&gFirmware);
         EXPECT_STREQ(r + 32, "1.05");
         EXPECT_STREQ(r + 64, "boot 2");
         EXPECT_EQ(std::string(r + 96), std::string(40, 'L')) << "runs over the fourth field's start";
         // The third text starts at 96 and is 40 characters long, so it covers 96 to 135. Its last
         // eight characters lie where the fourth field begins, and that is what is read here
         // instead of "engine".
         EXPECT_STREQ(r + 128, "LLLLLLLL");
         EXPECT_EQ(r[511], 0);
     }},
    {"colour matrix", nullptr,
     [] {
         gMatrix = {};
         gMatrix.wMatrixSize = 3;
         // Coefficients are in ten-thousandths and go out with 10 fraction bits and a separate
         // sign bit, 0x1000. So 10000 becomes 0x0400, -5000 becomes 0x0200 with the sign, 0x1200,
         // and 15000 becomes 0x0600.
         gMatrix.Coefficient[0] = 10000;
         gMatrix.Coefficient[1] = -5000;
         gMatrix.Coefficient[8] = 15000;
         return SetColorMatrix(&gMatrix);
     },
     {Send(0x83, 0, {0x04, 0x00, 0x12, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x00})}, 1, 0,
     [] {
         // The call leaves the magnitude in the caller's record: -5000 went in and 5000 is there
         // afterwards. The copy into a local avoids binding a reference to the field.
         const int32_t second = gMatrix.Coefficient[1];
         EXPECT_EQ(second, 5000);
     }},
    {"colour matrix of another size refused", nullptr,
     [] {
         gMatrix = {};
         gMatrix.wMatrixSize = 2;
         return SetColorMatrix(&gMatrix);
     },
     {}, 0, QM_ERR_PARAMETER_CHECK, nullptr},
    {"colour matrix coefficient of 4.0 refused", nullptr,
     [] {
         gMatrix = {};
         gMatrix.wMatrixSize = 3;
         gMatrix.Coefficient[0] = -20000;
         // This would become 4096, or 0x1000, which is the sign bit. The negative coefficient
         // before it shows that the whole matrix is checked before any sign is taken off.
         gMatrix.Coefficient[4] = 40000;
         return SetColorMatrix(&gMatrix);
     },
     {}, 0, QM_ERR_PARAMETER_CHECK, [] {
         const int32_t first = gMatrix.Coefficient[0];
         EXPECT_EQ(first, -20000) << "record untouched";
     }},
    {"convolution", nullptr, [] { return SetConvolution(1, 255, 128, 0, 126, 9); },
     {Send(0x89, 0, {126, 0x00, 0x80, 0x81, 0x01, 9})}, 1, 0, nullptr},
    {"edge data of the flatbed", nullptr,
     [] {
         gEdge = {};
         // Both values go out as 16 bits, high byte first, in two's complement: 0x0102 as 0x01,
         // 0x02 and -2 as 0xFF, 0xFE. The flatbed's pair is stored at address 16.
         gEdge.FBLeading = 0x0102;
         gEdge.FBLeftSide = -2;
         return SendEdgeData(&gEdge, 0);
     },
     Joined({kFlagOn, NvramWrite(16, {0x01, 0x02, 0xFF, 0xFE}), kFlagOff}), 1, 0, nullptr},
    {"edge data of the feeder rear outside the flag series",
     [](Tz2200Test& t, Tz2200Device&) { static_cast<Tz2200Services&>(t).InEdgeFlagSeries(false); },
     [] {
         gEdge = {};
         // The rear pair has its own address, 24. Outside the flag series the write stands alone,
         // without the two writes at 751.
         gEdge.ADF_ReverseLeading = 3;
         gEdge.ADF_ReverseSide = 4;
         return SendEdgeData(&gEdge, 5);
     },
     NvramWrite(24, {0, 3, 0, 4}), 1, 0, nullptr},
    {"edge data of an unknown method", nullptr, [] { return SendEdgeData(&gEdge, 2); }, kFlagOn, 0,
     QM_ERR_NOT_SUPPORTED, nullptr},
    {"edge data read",
     [](Tz2200Test&, Tz2200Device& d) {
         std::vector<uint8_t> memory(2048, 0);
         // The feeder's pair at address 20, high byte first and signed: 0x0110 is 272, and 0xFFF0
         // is -16.
         memory[20] = 0x01, memory[21] = 0x10, memory[22] = 0xFF, memory[23] = 0xF0;
         d.SetNvramMemory(memory);
     },
     [] {
         gEdge = {};
         return ReadEdgeData(&gEdge, 1);
     },
     {Send(0xD0, 0, {0, 20}), Read(0x69, 0x0A0D, 4)}, 1, 0,
     [] {
         EXPECT_EQ(gEdge.ADF_Leading, 0x0110);
         EXPECT_EQ(gEdge.ADF_Side, -16);
     }},
    {"point table reset", nullptr,
     [] {
         // No points and no channel table, so the record is the control word alone. Such a record
         // resets the table: eight fixed bytes go to address 72 and bNoColorFilter becomes 1.
         uint32_t record = PointControl(0, false, 0);
         uint32_t moved = 0;
         return SetMemberOfStructure(QMDS_GAMMA_INDEX_STRUCTURE, QMDSM_GAMMA_INDEX, &record, 4, &moved);
     },
     Joined({kFlagOn, NvramWrite(72, {0, 0, 0, 0xFF, 0, 1, 0, 1}), kFlagOff}), 1, 0,
     [] { EXPECT_EQ(dynamic_cast<CTZ2200*>(CScanner::m_pScanner)->bNoColorFilter, 1u); }},
    {"point table of channel 2", nullptr,
     [] {
         uint8_t record[12];
         // Two points take four 16-bit values, so the record has 4 + 2 * 4 = 12 bytes. The first
         // two values go to address 96 and the last two to 144, each high byte first, and
         // bNoColorFilter ends as 0.
         const uint32_t control = PointControl(2, true, 2);
         const uint16_t values[4] = {0x0102, 0x0304, 0x0506, 0x0708};
         memcpy(record, &control, 4);
         memcpy(record + 4, values, 8);
         uint32_t moved = 0;
         const int32_t r = SetMemberOfStructure(QMDS_GAMMA_INDEX_STRUCTURE, QMDSM_GAMMA_INDEX, record, 12, &moved);
         uint16_t after[4];
         memcpy(after, record + 4, 8);
         EXPECT_EQ(after[0], 0x0102) << "the caller's record stays in host order";
         return r;
     },
     Joined({kFlagOn, NvramWrite(96, {1, 2, 3, 4}), NvramWrite(144, {5, 6, 7, 8}), NvramWrite(78, {2, 1}),
             kFlagOff}),
     1, 0, [] { EXPECT_EQ(dynamic_cast<CTZ2200*>(CScanner::m_pScanner)->bNoColorFilter, 0u); }},
    {"point table longer than the record the caller gives refused", nullptr,
     [] {
         uint8_t record[12] = {};
         // Two points need 12 bytes, but the call names only 8. The stated length has to decide,
         // as the driver cannot know that the array behind it is larger.
         const uint32_t control = PointControl(2, false, 0);
         memcpy(record, &control, 4);
         uint32_t moved = 0;
         return SetMemberOfStructure(QMDS_GAMMA_INDEX_STRUCTURE, QMDSM_GAMMA_INDEX, record, 8, &moved);
     },
     {}, 0, QM_ERR_PARAMETER_CHECK, nullptr},
    {"point table record shorter than its control word refused", nullptr,
     [] {
         uint32_t record = PointControl(0, false, 0);
         uint32_t moved = 0;
         // With two bytes not even the control word is complete, so the number of points must not
         // be read from it.
         return SetMemberOfStructure(QMDS_GAMMA_INDEX_STRUCTURE, QMDSM_GAMMA_INDEX, &record, 2, &moved);
     },
     {}, 0, QM_ERR_PARAMETER_CHECK, nullptr},
    {"point table of channel 0", nullptr,
     [] {
         uint8_t record[8] = {};
         // One point makes 4 + 4 = 8 bytes, exactly the length given, so this refusal comes from
         // channel 0 and not from the size.
         const uint32_t control = PointControl(1, true, 0);
         memcpy(record, &control, 4);
         uint32_t moved = 0;
         return SetMemberOfStructure(QMDS_GAMMA_INDEX_STRUCTURE, QMDSM_GAMMA_INDEX, record, 8, &moved);
     },
     kFlagOn, 0, QM_ERR_NOT_SUPPORTED, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, Tz2200Services, ::testing::ValuesIn(kServiceRows), RowName());

// Follows the reset's effect into the next job: the caller asks for colour filter 2, and the
// driver's own copy of the parameters holds 0.
TEST_F(Tz2200Test, ResetPointTableSendsNoColourFilterWithTheNextParameters)
{
    OpenModel();
    uint32_t record = PointControl(0, false, 0);
    uint32_t moved = 0;
    ASSERT_EQ(SetMemberOfStructure(QMDS_GAMMA_INDEX_STRUCTURE, QMDSM_GAMMA_INDEX, &record, 4, &moved), 1);
    Job job;
    job.mode = 2;
    job.method = 1;
    SCANPARAMETER p = job.Record();
    p.ColorFilter = 2;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    EXPECT_EQ(CScanner::m_pScanner->pAPparam->ColorFilter, 0);
    EXPECT_EQ(p.ColorFilter, 2) << "the caller's record is not changed";
}

TEST_F(Tz2200Test, AsicRegisterWriteRefusedWhenTheInquirySaysSo)
{
    // The driver has to learn this from the inquiry data, so the bit is set before the model
    // opens. The log is not cleared afterwards, and so must hold no READ or SEND from opening
    // either.
    OpenModel([](qmsim::ModelDescription& m) { m.inquiry.abilityEx4 |= 0x08; });
    EXPECT_EQ(SendAsicRegister(1, 2), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_SEND_COMMAND);
    EXPECT_TRUE(DataLog().empty());
}

TEST_F(Tz2200Test, ServicesAreRefusedWhileAScanJobHoldsTheDevice)
{
    OpenModel();
    // A scan job's device reader holds the device (the state word is one
    // per process, whichever lock object set it).
    CAccessCtrl job;
    ASSERT_EQ(job.InitialAccessCtrl("job"), 1);
    ASSERT_EQ(job.DoAccessCtrl("ReadFromScanner", CTRL_JOB, 0), 1);
    // Left whatever the checks below find: the state word outlives the test.
    struct Release {
        CAccessCtrl& lock;
        // Local objects are destroyed in reverse order, so this runs while the lock object it
        // refers to still exists.
        ~Release() { lock.DoAccessCtrl("ReadFromScanner", CTRL_IDLE, 1); }
    } release{job};
    COLORMATRIX matrix{};
    matrix.wMatrixSize = 3;
    InitNVMData init{};
    std::string path = m_folder / "fax.bmp";
    char name[40] = {};
    LeadingSizeEdgeData edge{};
    // Each call must meet the busy check before it does any work. The LCD row passes a null text
    // and still expects the busy code, not a parameter error.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"colour matrix", [&] { return SetColorMatrix(&matrix); }},
        {"NVRAM initialisation", [&] { return InitializeNVM(&init); }},
        {"NVRAM test", [] { return TestNVM(); }},
        {"edge data", [&] { return SendEdgeData(&edge, 0); }},
        {"LCD text", [] { return SetLCD_String(nullptr, 0); }},
        {"fax image", [&] { return ReadFaxImage(&path[0], name); }},
    };
    for (const auto& call : calls) {
        // Reset for each call, so that a busy code left by the one before cannot make this one
        // pass.
        gErrorCode = 0;
        EXPECT_EQ(call.second(), 0) << call.first;
        EXPECT_EQ(gErrorCode, QM_ERR_BUSY) << call.first;
    }
    EXPECT_TRUE(DataLog().empty());
    EXPECT_FALSE(Exists(path));
}

// ---- Flash memory and raw data ----

TEST_F(Tz2200Test, CarriageMovesAreRelativeAndKeptOnlyWhenSent)
{
    OpenModel();
    SetRawDataControl control{};
    control.carriageSteps = 1000;
    ASSERT_EQ(SendRawDataControl(&control), 1);
    // From 1000 to 400 is 600 steps back. The distance goes out as 0x0258 with the top bit of its
    // three bytes set for the direction: 0x80, 0x02, 0x58.
    control.carriageSteps = 400;
    ASSERT_EQ(SendRawDataControl(&control), 1);
    // Makes the third SEND fail with the sense of an illegal request. The position must then stay
    // at 400, so the repeated call sends the same 1600 steps, 0x0640, and not a distance of 0.
    device->ScriptStatus(kSend, 2, qmsim::MakeSense(5, 0x24, 0));
    control.carriageSteps = 2000;
    EXPECT_EQ(SendRawDataControl(&control), 0);
    control.carriageSteps = 2000;
    ASSERT_EQ(SendRawDataControl(&control), 1);
    // The distance from 2000 is exactly 0x800000. The largest that fits beside the direction bit
    // is 0x7FFFFF, so the call is refused and no fifth command is sent.
    control.carriageSteps = 2000 + 0x800000;
    EXPECT_EQ(SendRawDataControl(&control), 0) << "beyond 23 bits";
    EXPECT_EQ(gErrorCode, QM_ERR_PARAMETER_CHECK);
    const std::vector<CommandRecord> moves = DataCommands(kSend, 0x88);
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[0].dataOut, (std::vector<uint8_t>{0, 0, 0x00, 0x03, 0xE8, 0, 0, 0}));
    EXPECT_EQ(moves[1].dataOut, (std::vector<uint8_t>{0, 0, 0x80, 0x02, 0x58, 0, 0, 0}));
    EXPECT_EQ(moves[2].dataOut, (std::vector<uint8_t>{0, 0, 0x00, 0x06, 0x40, 0, 0, 0}));
    EXPECT_EQ(moves[3].dataOut, moves[2].dataOut) << "the failed move is sent again";
}

TEST_F(Tz2200Test, ShadingControlBlockOnTheWire)
{
    OpenModel();
    SetRawDataControl control{};
    control.resolution = 600;
    control.rExposure = 10, control.gExposure = 11, control.bExposure = 12;
    control.rGain = 1, control.gGain = 2, control.bGain = 3;
    control.RawDataMode = 2;
    ASSERT_EQ(SendRawDataControl(&control), 1);
    ASSERT_EQ(ShadingCalibration(7), 1);
    const std::vector<CommandRecord> sent = DataCommands(kSend, 0x93);
    ASSERT_EQ(sent.size(), 1u);
    // The values given to SendRawDataControl are kept for the calibration: 600 as 0x02, 0x58, the
    // exposures, the gains and the mode. The argument 7 of ShadingCalibration follows in byte 9,
    // and zeros fill the block to 16 bytes.
    EXPECT_EQ(sent[0].dataOut, (std::vector<uint8_t>{0x02, 0x58, 10, 11, 12, 1, 2, 3, 2, 7, 0, 0, 0, 0, 0, 0}));
}

struct FlashRow {
    const char* name;
    uint8_t area;
    uint32_t size;
    // The expected READ lengths in order. Their sum may be less than the size asked for, as in the
    // phone book row, which reads one piece of 32768 and still succeeds.
    std::vector<uint32_t> pieces;
};

class Tz2200Flash : public Tz2200Test, public ::testing::WithParamInterface<FlashRow> {};

TEST_P(Tz2200Flash, ReadsInPiecesOfTheArea)
{
    const FlashRow& row = GetParam();
    OpenModel();
    std::vector<uint8_t> content(row.size);
    // Without the second term the pattern would repeat every 256 bytes, and a piece of 32768
    // stored twice or in the wrong place would look right.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 11 + i / 256);
    tz->SetFlashArea(row.area, content);
    std::vector<uint8_t> buffer(row.size, 0xEE);
    ASSERT_EQ(ReadFlashRAMData(buffer.data(), row.size, row.area), 1) << gErrorCode;
    const std::vector<CommandRecord> reads = DataCommands(kRead, 0x6B);
    ASSERT_EQ(reads.size(), row.pieces.size());
    uint32_t read = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(TransferLength(reads[i]), row.pieces[i]);
        EXPECT_EQ(reads[i].cdb[3], row.area);
        read += row.pieces[i];
    }
    // Exactly the bytes that were read may change. In area 5 that is 32768 + 32768 + 4464 = 70000,
    // the whole buffer; after the phone book's single piece the filler must still stand.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + read, content.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + read, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
}

INSTANTIATE_TEST_SUITE_P(Areas, Tz2200Flash,
                         ::testing::Values(FlashRow{"area 5", 5, 70000, {32768, 32768, 4464}},
                                           FlashRow{"phone book one piece", 1, 70000, {32768}}),
                         RowName());

TEST_F(Tz2200Test, PhoneBookWriteGoesInSixteenPieces)
{
    OpenModel();
    std::vector<uint8_t> data(524288);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    // 524288 bytes make 16 pieces of 32768. The number of pieces, their sizes and the joined
    // content are checked separately, so a piece sent twice or out of order is noticed.
    ASSERT_EQ(WriteFlashRAMData(data.data(), static_cast<uint32_t>(data.size()), 2), 1);
    const std::vector<CommandRecord> sends = DataCommands(kSend, 0x86);
    ASSERT_EQ(sends.size(), 16u);
    for (const CommandRecord& c : sends) {
        EXPECT_EQ(Qualifier(c), 2);
        EXPECT_EQ(c.dataOut.size(), 32768u);
    }
    EXPECT_TRUE(tz->FlashWritten(2) == data);
}

struct RawLineRow {
    const char* name;
    uint8_t rawDataMode;
    uint32_t size;  // of the caller's buffer
};

class Tz2200RawLine : public Tz2200Test, public ::testing::WithParamInterface<RawLineRow> {};

TEST_P(Tz2200RawLine, InformationThenTheLine)
{
    const RawLineRow& row = GetParam();
    OpenModel();
    qmsim::MaintenanceShape shape = tz->Maintenance().Shape();
    // The third size is the device's raw line in bytes. The caller is told another figure, 5100
    // pixels * 3 channels * 1 byte = 15300, while the driver keeps the 30 for the READ of the
    // line.
    shape.flashSizes = {{0x100, 0x200, 30, 0, 0, 0, 0, 0}};
    shape.pixelPerLine = 5100;
    shape.bytesPerChannel = 1;
    tz->Maintenance().SetShape(shape);
    FLASHRAMINFO info{};
    ASSERT_EQ(ReadFlashRAMInfo(&info), 1) << gErrorCode;
    EXPECT_EQ(+info.FlashRamSize[0], 0x100u);
    EXPECT_EQ(+info.FlashRamSize[2], 15300u) << "a colour line of the calibration format";
    EXPECT_EQ(info.Ability1 & 0x04, 0x04);
    EXPECT_EQ(Scanner().dwRawDataSize, 30u);

    SetRawDataControl control{};
    control.RawDataMode = row.rawDataMode;
    ASSERT_EQ(SendRawDataControl(&control), 1);
    std::vector<uint8_t> buffer(row.size, 0xEE);
    ASSERT_EQ(ReadFlashRAMData(buffer.data(), row.size, 3), 1) << gErrorCode;
    const std::vector<CommandRecord> reads = DataCommands(kRead, 0x71);
    ASSERT_EQ(reads.size(), 1u);
    // The READ has the length of the device's line in each row, whether the caller's buffer holds
    // 40, 30 or 10 bytes.
    EXPECT_EQ(TransferLength(reads[0]), 30u);
    for (uint32_t i = 0; i < row.size; ++i) {
        // Mode 4 copies the line as sent. In the other rows each gray byte is written three times,
        // so a buffer of 10 gets bytes 0, 0, 0, 1, 1, 1, 2, 2, 2, 3 and ends inside a group. Bytes
        // from 30 on keep the filler.
        const uint8_t expected = i >= 30                ? 0xEE
                                 : row.rawDataMode == 4 ? Tz2200Device::RawLineByte(i)
                                                        : Tz2200Device::RawLineByte(i / 3);
        EXPECT_EQ(buffer[i], expected) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Tz2200RawLine,
                         ::testing::Values(RawLineRow{"as sent", 4, 40}, RawLineRow{"gray expanded", 0, 30},
                                           RawLineRow{"gray into a short buffer", 2, 10}),
                         RowName());

TEST_F(Tz2200Test, ARawLineSizeBeyondAnySensorIsRefused)
{
    OpenModel();
    qmsim::MaintenanceShape shape = tz->Maintenance().Shape();
    // Reading the information still succeeds with this size. The refusal comes when the line is
    // asked for, before the READ of it is sent.
    shape.flashSizes = {{0, 0, 0xFFFFFFF0u, 0, 0, 0, 0, 0}};
    tz->Maintenance().SetShape(shape);
    FLASHRAMINFO info{};
    ASSERT_EQ(ReadFlashRAMInfo(&info), 1) << gErrorCode;
    uint8_t buffer[16] = {};
    EXPECT_EQ(ReadFlashRAMData(buffer, sizeof buffer, 3), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(DataCommands(kRead, 0x71).empty());
}

// ---- Fax images ----

// The BMP at `path` decoded by Leptonica equals `image`.
void ExpectDecodesTo(const std::string& path, const FaxImage& image)
{
    PIX* pix = pixRead(path.c_str());
    ASSERT_NE(pix, nullptr) << path;
    // Converting to 32 bits gives one way to read pixels at each depth. The result is an image of
    // its own, so the first can be freed at once.
    PIX* rgb = pixConvertTo32(pix);
    pixDestroy(&pix);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(pixGetWidth(rgb), static_cast<l_int32>(image.width));
    ASSERT_EQ(pixGetHeight(rgb), static_cast<l_int32>(image.lines));
    int differences = 0;
    for (uint32_t y = 0; y < image.lines; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            l_int32 r, g, b;
            pixGetRGBPixel(rgb, static_cast<l_int32>(x), static_cast<l_int32>(y), &r, &g, &b);
            const uint32_t v = image.Pixel(x, y);
            uint32_t expected;
            switch (image.bits) {
            case 1:
                // A set bit is black in the fax, while the palette has white first.
                expected = v ? 0 : 0xFFFFFF;  // palette: white, then black
                break;
            case 4: {
                // Sixteen grays in steps of 16, except the last, which is full white: 14 gives 224
                // and 15 gives 255 instead of 240.
                const uint32_t gray = v == 15 ? 255 : 16 * v;
                expected = gray << 16 | gray << 8 | gray;
                break;
            }
            case 8:
                expected = v << 16 | v << 8 | v;
                break;
            default:
                expected = v;
                break;
            }
            const uint32_t got = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
            // All differences are counted, but only the first four are reported, so a wholly wrong
            // picture does not flood the output.
            if (got != expected && ++differences < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    }
    pixDestroy(&rgb);
    EXPECT_EQ(differences, 0);
}

// Hidden names are listed too, so a temporary file left behind cannot go unseen. The names are
// sorted because readdir promises no order. A folder that cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct FaxRow {
    const char* name;
    uint32_t bits;
    uint32_t width;
    uint32_t lines;
};

class Tz2200Fax : public Tz2200Test, public ::testing::WithParamInterface<FaxRow> {};

TEST_P(Tz2200Fax, SavedAsABmpThatDecodesToTheDevicesImage)
{
    const FaxRow& row = GetParam();
    OpenModel();
    const FaxImage image = qmsim::MakeFaxImage(row.bits, row.width, row.lines, 200, 100);
    const std::vector<uint8_t> block = qmsim::FaxImageBlock(image);
    tz->SetFlashArea(7, qmsim::FaxFlashArea("From 0123", block, static_cast<uint32_t>(block.size())));
    const std::string folder = m_folder / "faxes";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string path = folder + "/fax.bmp";
    char name[40];
    // With no zero bytes in the buffer, the name can compare equal only if the call wrote its
    // terminator.
    memset(name, 'Z', sizeof name);
    ASSERT_EQ(ReadFaxImage(&path[0], name), 1) << gErrorCode;
    EXPECT_STREQ(name, "From 0123");
    ExpectDecodesTo(path, image);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"fax.bmp"}) << "no temporary file stays";
    // BMP rows are padded to a multiple of four bytes: 101 colour pixels are 303 bytes and take
    // 304. The file is 54 bytes of headers, a palette of four bytes per colour, so 8, 64 or 1024,
    // and the rows.
    const uint32_t rowBytes = (row.bits * row.width + 31) / 32 * 4;
    const uint32_t palette = row.bits == 24 ? 0 : 4u << row.bits;
    EXPECT_EQ(st.st_size, 54 + palette + rowBytes * row.lines);
    for (const CommandRecord& c : DataCommands(kRead, 0x6B))
        EXPECT_LE(TransferLength(c), 32768u);
}

INSTANTIATE_TEST_SUITE_P(Depths, Tz2200Fax,
                         ::testing::Values(FaxRow{"one bit fax width", 1, 1728, 40}, FaxRow{"four bits", 4, 37, 9},
                                           FaxRow{"eight bits", 8, 51, 12}, FaxRow{"colour 100", 24, 100, 7},
                                           FaxRow{"colour 101 padded rows", 24, 101, 300}),
                         RowName());

// These helpers are static and need no open device, so the test leaves OpenModel out.
TEST_F(Tz2200Test, BmpHeadersOfAOneBitFax)
{
    std::vector<uint8_t> h;
    ASSERT_TRUE(CTZ2200::MakeBMPHeaders(1, 200, 100, 1728, 10, &h));
    ASSERT_EQ(h.size(), 62u);
    auto le32 = [&h](size_t at) { return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24; };
    EXPECT_EQ(le32(10), 62u);
    // 1728 pixels of one bit are 216 bytes, already a multiple of four, so ten rows after the 62
    // header bytes give 2222.
    EXPECT_EQ(le32(2), 62u + 216u * 10);
    // The resolution is stored in pixels per metre: 200 per inch divided by 0.0254 is 7874, and
    // 100 per inch is 3937.
    EXPECT_EQ(le32(38), 7874u);
    EXPECT_EQ(le32(42), 3937u);
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 54, h.end()), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0}));
    EXPECT_EQ(CTZ2200::GetBMPBytesPerLine(24, 100), 300);
    EXPECT_EQ(CTZ2200::GetBMPBytesPerLine(24, 101), 304);
    // 30000 colour pixels are 90000 bytes, more than 65535, and 0 reports that no row length can
    // be given.
    EXPECT_EQ(CTZ2200::GetBMPBytesPerLine(24, 30000), 0) << "beyond 16 bits";
    EXPECT_FALSE(CTZ2200::MakeBMPHeaders(16, 200, 200, 10, 10, &h));
    EXPECT_EQ(CTZ2200::FWVersionToInt("1.23"), 123);
    // The accepted text has one digit, a point and two digits. With the point elsewhere the result
    // is 0.
    EXPECT_EQ(CTZ2200::FWVersionToInt("12.3"), 0);
}

// A fax of size 0 counts as success, so a caller cannot tell from the result that a file exists.
// Neither the name nor the path may be touched.
TEST_F(Tz2200Test, AnEmptyFaxWritesNothingAndLeavesTheName)
{
    OpenModel();
    tz->SetFlashArea(7, qmsim::FaxFlashArea("ignored", {}, 0));
    std::string path = m_folder / "fax.bmp";
    char name[40] = "untouched";
    EXPECT_EQ(ReadFaxImage(&path[0], name), 1);
    EXPECT_STREQ(name, "untouched");
    EXPECT_FALSE(Exists(path));
}

struct UnsafeFaxRow {
    const char* name;
    // Makes the target in `folder`; returns the path to give.
    std::function<std::string(const std::string& folder)> target;
    std::function<std::vector<uint8_t>()> area;  // null: a good 8-bit fax
    // The code separates the causes: a link at the target is a wrong parameter, a folder that
    // cannot be used is a system error, and a block that contradicts itself is not supported.
    uint32_t code;
};

std::vector<uint8_t> GoodFax()
{
    const std::vector<uint8_t> block = qmsim::FaxImageBlock(qmsim::MakeFaxImage(8, 16, 4));
    return qmsim::FaxFlashArea("fax", block, static_cast<uint32_t>(block.size()));
}

// A fax whose header field at `offset` says `value`.
std::function<std::vector<uint8_t>()> HostileHeader(size_t offset, uint32_t value, int32_t sizeChange = 0)
{
    // Captures by value, because the function is called long after HostileHeader has returned. The
    // offsets used are 0 for the bits, 4 for the bytes per line, 8 for the width and 12 for the
    // lines. The row one byte short writes the true bit count, 8, so only the size is wrong there.
    return [=] {
        std::vector<uint8_t> block = qmsim::FaxImageBlock(qmsim::MakeFaxImage(8, 16, 4));
        memcpy(block.data() + offset, &value, 4);
        return qmsim::FaxFlashArea("fax", block, static_cast<uint32_t>(int64_t(block.size()) + sizeChange));
    };
}

std::string PlainTarget(const std::string& folder)
{
    return folder + "/fax.bmp";
}

const UnsafeFaxRow kUnsafeFaxRows[] = {
    {"planted link to another file",
     [](const std::string& folder) {
         WriteWholeFile(folder + "/victim", "keep");
         // The link's target exists and has known content, so following the link would show as a
         // changed victim.
         EXPECT_EQ(symlink((folder + "/victim").c_str(), (folder + "/fax.bmp").c_str()), 0);
         return folder + "/fax.bmp";
     },
     nullptr, QM_ERR_PARAMETER_CHECK},
    {"dangling planted link",
     [](const std::string& folder) {
         // The target does not exist here, so following the link would create it, and the folder
         // listing would show a new name.
         EXPECT_EQ(symlink((folder + "/elsewhere").c_str(), (folder + "/fax.bmp").c_str()), 0);
         return folder + "/fax.bmp";
     },
     nullptr, QM_ERR_PARAMETER_CHECK},
    {"folder that does not exist", [](const std::string& folder) { return folder + "/missing/fax.bmp"; }, nullptr,
     QM_ERR_SYSTEM},
    {"folder that is a file",
     [](const std::string& folder) {
         WriteWholeFile(folder + "/plain", "x");
         return folder + "/plain/fax.bmp";
     },
     nullptr, QM_ERR_SYSTEM},
    {"block shorter than its header", PlainTarget,
     [] {
         std::vector<uint8_t> block(20, 1);
         return qmsim::FaxFlashArea("fax", block, 20);
     },
     QM_ERR_NOT_SUPPORTED},
    {"block size beyond any fax", PlainTarget, [] { return qmsim::FaxFlashArea("fax", {}, 0xFFFFFFF0u); },
     QM_ERR_NOT_SUPPORTED},
    {"lines beyond the block", PlainTarget, HostileHeader(12, 0xFFFF), QM_ERR_NOT_SUPPORTED},
    {"bytes per line beyond the block", PlainTarget, HostileHeader(4, 0x7FFFFFFF), QM_ERR_NOT_SUPPORTED},
    {"block one byte short of its rows", PlainTarget, HostileHeader(0, 8, -1), QM_ERR_NOT_SUPPORTED},
    {"unsupported bit count", PlainTarget, HostileHeader(0, 16), QM_ERR_NOT_SUPPORTED},
    {"no width", PlainTarget, HostileHeader(8, 0), QM_ERR_NOT_SUPPORTED},
    {"rows of no bytes", PlainTarget, HostileHeader(4, 0), QM_ERR_NOT_SUPPORTED},
    {"rows shorter than the width", PlainTarget, HostileHeader(4, 15), QM_ERR_NOT_SUPPORTED},
    {"colour row beyond 16 bits", PlainTarget,
     [] {
         std::vector<uint8_t> block = qmsim::FaxImageBlock(qmsim::MakeFaxImage(24, 16, 4));
         // The rows in the block stay those of 16 pixels and only the width field grows. At 30000
         // pixels a colour row would need 90000 bytes, which GetBMPBytesPerLine answers with 0.
         const uint32_t width = 30000;
         memcpy(block.data() + 8, &width, 4);
         return qmsim::FaxFlashArea("fax", block, static_cast<uint32_t>(block.size()));
     },
     QM_ERR_NOT_SUPPORTED},
};

class Tz2200UnsafeFax : public Tz2200Test, public ::testing::WithParamInterface<UnsafeFaxRow> {};

TEST_P(Tz2200UnsafeFax, GivesAnErrorAndWritesNothing)
{
    const UnsafeFaxRow& row = GetParam();
    OpenModel();
    tz->SetFlashArea(7, row.area ? row.area() : GoodFax());
    const std::string folder = m_folder / "faxes";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string path = row.target(folder);
    // Taken after the target is prepared, so planted links and files belong to the state that must
    // stay the same.
    const std::vector<std::string> before = FolderEntries(folder);
    char name[40] = {};
    gErrorCode = 0;
    EXPECT_EQ(ReadFaxImage(&path[0], name), 0);
    EXPECT_EQ(gErrorCode, row.code);
    EXPECT_EQ(FolderEntries(folder), before);
    if (Exists(folder + "/victim")) {
        EXPECT_EQ(ReadWholeFile(folder + "/victim"), "keep");
    }
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. In the rows without a link
    // nothing exists at this path, and the check is passed over.
    if (lstat((folder + "/fax.bmp").c_str(), &st) == 0) {
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Tz2200UnsafeFax, ::testing::ValuesIn(kUnsafeFaxRows), RowName());

TEST_F(Tz2200Test, AnUnterminatedFaxNameIsCutToItsField)
{
    OpenModel();
    const std::vector<uint8_t> block = qmsim::FaxImageBlock(qmsim::MakeFaxImage(1, 8, 1));
    // 36 characters fill the name's field to the last byte and leave no room for a terminator. The
    // caller gets 35 and a terminator, so one character is lost rather than the buffer's old
    // contents being read on.
    tz->SetFlashArea(7, qmsim::FaxFlashArea(std::string(36, 'N'), block, static_cast<uint32_t>(block.size())));
    std::string path = m_folder / "fax.bmp";
    char name[40];
    memset(name, 'Z', sizeof name);
    ASSERT_EQ(ReadFaxImage(&path[0], name), 1) << gErrorCode;
    EXPECT_EQ(std::string(name), std::string(35, 'N'));
}

TEST_F(Tz2200Test, AFolderThatCannotBeWrittenGetsNoFax)
{
    // The superuser may write in spite of the folder's mode, and the expected failure would not
    // happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for the superuser";
    OpenModel();
    tz->SetFlashArea(7, GoodFax());
    const std::string folder = m_folder / "locked";
    // Reading and searching stay allowed and only writing is refused, so the listing at the end
    // can still open the folder and its empty result means something.
    ASSERT_EQ(mkdir(folder.c_str(), 0500), 0);
    std::string path = folder + "/fax.bmp";
    char name[40] = {};
    EXPECT_EQ(ReadFaxImage(&path[0], name), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_SYSTEM);
    EXPECT_TRUE(FolderEntries(folder).empty());
}

}  // namespace tz2200_family_test
}  // namespace qmtest
