// Configuring an opened device for its model: which quirks a device gets and
// how they are logged, the inquiry read and its dump, the pixel bounds, the
// gamma geometry and the inquiry corrections.
#include "FakeScsiScanner.h"
#include "InquiryFields.h"

#include <algorithm>
#include <string>

using namespace qmtest;

namespace {

// The test rows with ids share this vendor, so the product id alone picks the row. Product 0x0999
// is in none of the lists and serves as a device without a row of its own.
constexpr uint16_t kVendor = 0x3f2a;

// A small table with a row by ids, a row by name and every list filled.
ModelConfiguration TestConfiguration()
{
    ModelConfiguration c;
    // The order matters, since a device takes the quirks of the first row that fits: product
    // 0x0002 stands in the first and the third row and must not get QUIRK_VNT. A row may match by
    // ids or by model name.
    c.rows = {
        {{{kVendor, 0x0001}, {kVendor, 0x0002}}, {}, {QUIRK_U_SHAPE_ADF, QUIRK_DRIVER_DO_GAMMA}},
        {{}, {"Named Model"}, {QUIRK_ADF_OPTIONAL}},
        {{{kVendor, 0x0002}}, {}, {QUIRK_VNT}},  // never reached: the first match counts
        {{{kVendor, 0x0010}}, {}, {QUIRK_DISABLE_SWITCH_STRIP}},
        {{{kVendor, 0x0011}}, {}, {QUIRK_ZENTRABOX}},
        {{{kVendor, 0x0012}}, {}, {QUIRK_DRIVER_NOT_DO_PIXELBOUND}},
    };
    // This list works beside the rows and not instead of them: 0x0002 gets the quirk on top of
    // those of its row, 0x0003 gets it with no row at all.
    c.contScanEopToNextPage = {{kVendor, 0x0002}, {kVendor, 0x0003}};
    c.modelSeriesIds = {kVendor, 0x0020};
    c.oemModelIds = {kVendor, 0x0021};
    // One product for each kind of correction, from 0x0031 to 0x0035, so that each inquiry change
    // can be seen on its own in InquiryCorrections.
    c.corrections[kCorrectErrorDiffusion] = {{kVendor, 0x0031}};
    c.corrections[kCorrectHalftoneBound] = {{kVendor, 0x0032}};
    c.corrections[kCorrectNoReadBackground] = {{kVendor, 0x0033}};
    c.corrections[kCorrectNoAccessoriesNoButtons] = {{kVendor, 0x0034}};
    c.corrections[kCorrectNoAccessories] = {{kVendor, 0x0035}};
    return c;
}

// Puts the small test table in place of the driver's own one before each test. A test then
// attaches a device, sets up what it answers and calls Configure, in that order, because Configure
// matches the link, ids and name and reads the inquiry from the device.
class MachineConfiguration : public FakeScannerTest {
protected:
    void SetUp() override
    {
        FakeScannerTest::SetUp();
        m_configuration = TestConfiguration();
        SetModelConfigurationForTesting(&m_configuration);
    }

    std::vector<Quirk> QuirksSet() const
    {
        std::vector<Quirk> set;
        // Going through the numbers in rising order gives a sorted list, which the comparison in
        // QuirkMatching relies on.
        for (int q = 0; q < kQuirkCount; ++q)
            if (scanner->HasQuirk(static_cast<Quirk>(q)))
                set.push_back(static_cast<Quirk>(q));
        return set;
    }

    // The quirk text: one message with a line per quirk, ended by the log's
    // own line feed (the only one without a carriage return before it).
    std::string QuirkText()
    {
        std::string log = ReadWholeFile(m_log.Log().szLogFile);
        size_t start = log.find("SetMachineConfiguration:\r\n");
        if (start == std::string::npos)
            return std::string();
        // The search starts at the header and moves from line feed to line feed. One with a
        // carriage return before it belongs to the message, so the loop goes on; a bare one ends
        // it and is left out of the result. If none is found, end is npos and substr takes the
        // rest of the file.
        size_t end = start;
        while ((end = log.find('\n', end + 1)) != std::string::npos && log[end - 1] == '\r') {
        }
        return log.substr(start, end - start);
    }

    ModelConfiguration m_configuration;
};

struct QuirkCase {
    const char* name;
    uint16_t productId;
    int32_t linkType;
    const char* model;
    std::vector<Quirk> expected;  // Force No BatchScan is added to every device
};

void PrintTo(const QuirkCase& c, std::ostream* out) { *out << c.name; }

class QuirkMatching : public MachineConfiguration, public ::testing::WithParamInterface<QuirkCase> {};

TEST_P(QuirkMatching, SetsTheQuirksOfTheFirstMatchingRow)
{
    const QuirkCase& c = GetParam();
    Attach(kVendor, c.productId, c.linkType, c.model);
    SetInquiry(PlainInquiry());
    ASSERT_EQ(Configure(), 1);
    std::vector<Quirk> expected = c.expected;
    expected.push_back(QUIRK_FORCE_NO_BATCH_SCAN);
    // QuirksSet comes back in enum order and vectors compare element by element, so the expected
    // quirks have to be sorted the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(QuirksSet(), expected);
}

// Ids count only on links with USB: product 0x0001 gets its two quirks over QM_LINK_USB and
// QM_LINK_USBSCSI, but over QM_LINK_SCSI it gets none unless the name fits. Names are compared
// without regard to case and in full, so "Named Model 2" does not fit the row "Named Model".
INSTANTIATE_TEST_SUITE_P(
    PerModel, QuirkMatching,
    ::testing::Values(
        QuirkCase{"ById", 0x0001, QM_LINK_USB, "", {QUIRK_U_SHAPE_ADF, QUIRK_DRIVER_DO_GAMMA}},
        QuirkCase{"FirstMatchAndContinuousList", 0x0002, QM_LINK_USB, "",
                  {QUIRK_U_SHAPE_ADF, QUIRK_DRIVER_DO_GAMMA, QUIRK_CONT_SCAN_EOP_TO_NEXTPAGE}},
        QuirkCase{"ContinuousListAlone", 0x0003, QM_LINK_USB, "", {QUIRK_CONT_SCAN_EOP_TO_NEXTPAGE}},
        QuirkCase{"ByNameInAnyCase", 0x0999, QM_LINK_USB, "NAMED model", {QUIRK_ADF_OPTIONAL}},
        QuirkCase{"NameIsNotAPrefix", 0x0999, QM_LINK_USB, "Named Model 2", {}},
        QuirkCase{"ScsiLinkHasNoIds", 0x0001, QM_LINK_SCSI, "Other", {}},
        QuirkCase{"ScsiLinkByName", 0x0001, QM_LINK_SCSI, "Named Model", {QUIRK_ADF_OPTIONAL}},
        QuirkCase{"UsbAndScsiLinkHasIds", 0x0001, QM_LINK_USBSCSI, "", {QUIRK_U_SHAPE_ADF, QUIRK_DRIVER_DO_GAMMA}},
        QuirkCase{"NoRow", 0x0999, QM_LINK_USB, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Product 0x0002 takes two quirks from its row and a third from the continuous list, which comes
// last. The quirk added to every device is not in the text.
TEST_F(MachineConfiguration, LogsTheQuirksOfTheRowInItsOrderAsOneMessage)
{
    Attach(kVendor, 0x0002);
    SetInquiry(PlainInquiry());
    ASSERT_EQ(Configure(), 1);
    EXPECT_EQ(QuirkText(), "SetMachineConfiguration:\r\n"
                           "\t\t\t\tU-Shape ADF scanner,\r\n"
                           "\t\t\t\tDRIVER_DO_GAMMA,\r\n"
                           "\t\t\t\tCONT_SCAN_EOP_TO_NEXTPAGE,\r\n");
}

TEST_F(MachineConfiguration, ADeviceWithoutARowLogsTheHeaderAlone)
{
    Attach(kVendor, 0x0999);
    SetInquiry(PlainInquiry());
    ASSERT_EQ(Configure(), 1);
    EXPECT_EQ(QuirkText(), "SetMachineConfiguration:\r\n");
    EXPECT_TRUE(scanner->HasQuirk(QUIRK_FORCE_NO_BATCH_SCAN));
}

TEST_F(MachineConfiguration, ReadsTheInquiryUnderTheLockAndDumpsIt)
{
    Attach(kVendor, 0x0999);
    qmsim::InquiryFields fields = PlainInquiry();
    // Exactly 16 characters fill the product field of a SCSI inquiry, leaving no blank or zero at
    // its end, so the dump has to stop at the field's length.
    fields.product = "PM-TEST 16 CHARS";
    fields.halftoneIndex = {1, 2, 3, 0, 0, 0, 0, 0, 0, 10};
    fields.adfHardMaxLength = 0x1234;
    fields.adfHardMaxLengthHighByte = 7;
    fields.maxTopAttach1stPage = 300;
    SetInquiry(fields);
    ASSERT_EQ(Configure(), 1);

    std::vector<uint8_t> ops;
    for (const FakeCommand& c : device->commands)
        ops.push_back(c.Opcode());
    EXPECT_EQ(ops, (std::vector<uint8_t>{kOpTestUnitReady, kOpInquiry, kOpInquiry}));
    EXPECT_EQ(inq::Word(scanner->InquiryCopy, inq::kFlatbedMaxWidth), fields.flatbedMaxWidth);
    EXPECT_EQ(inq::Word(scanner->InquiryCopy, inq::kADFHardMaxLength), 0x1234);
    EXPECT_EQ(gCtrlState, CTRL_IDLE);  // left again

    std::vector<std::string> messages = m_log.Messages();
    auto at = std::find(messages.begin(), messages.end(), "============= Inquiry =============");
    ASSERT_NE(at, messages.end());
    EXPECT_EQ(*(at - 1), "");
    const std::vector<std::string> expectedStart = {
        "ProductQualifier  = 0x06",
        "RMB_DType = 0x80",
        "IVersion = 0x02",
        "AENC = 0x42",
        "AddLength                = 155",
        "VendorIdent              = PAGEMOOR",
        "ProductIdent             = PM-TEST 16 CHARS",
        "ProductReversion         = 1.00",
        "Ability                  = 0x20",
    };
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 1 + expectedStart.size()), expectedStart);
    EXPECT_TRUE(HasMessage(messages, "HalftoneIndex            = 1, 2, 3, 0, 0, 0, 0, 0, 0, 10, "));
    auto hard = std::find(at, messages.end(), "ADFHardMaxLength         = 4660");
    ASSERT_NE(hard, messages.end());
    EXPECT_EQ(*(hard + 1), "ADFHardMaxLengthHighByte = 7");
    auto last = std::find(at, messages.end(), "MaximumTopAttachLength1stPage = 300");
    ASSERT_NE(last, messages.end());
    EXPECT_EQ(*(last + 1), "===================================");
    // Counts the lines from the title up to and including the last field, with the closing rule
    // left out: the title and 63 more. A field added to the dump changes this number.
    EXPECT_EQ(std::count_if(at, last + 1, [](const std::string&) { return true; }), 64);
}

// The code from the transport has to reach gErrorCode unchanged, and the lock has to be given back
// on this path too, or the next user would find it taken.
TEST_F(MachineConfiguration, AFailedInquiryFailsWithTheTransportsCode)
{
    Attach(kVendor, 0x0999);
    SetInquiry(PlainInquiry());
    device->FailOnce(kOpInquiry, -1, QM_ERR_SCANNER_BUSY, 1);
    EXPECT_EQ(Configure(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_SCANNER_BUSY);
    EXPECT_TRUE(HasMessage(m_log.Messages(), "SetMachineConf. error = 162"));
    EXPECT_EQ(gCtrlState, CTRL_IDLE);
}

TEST_F(MachineConfiguration, AFailedTestUnitReadySendsNoInquiry)
{
    Attach(kVendor, 0x0999);
    device->FailOnce(kOpTestUnitReady, -1, QM_ERR_POWER_OR_CABLE);
    EXPECT_EQ(Configure(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_POWER_OR_CABLE);
    EXPECT_TRUE(device->CommandsOf(kOpInquiry).empty());
}

TEST_F(MachineConfiguration, ARefusedLockFailsWithBusy)
{
    Attach(kVendor, 0x0999);
    SetInquiry(PlainInquiry());
    ASSERT_EQ(scanner->pAccCtrl->DoAccessCtrl("other user", CTRL_COMMAND, 0), 1);
    EXPECT_EQ(Configure(), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
    EXPECT_TRUE(device->commands.empty());
    // The same user gives the lock back; its state lives outside the scanner object and could
    // otherwise carry over into later tests.
    scanner->pAccCtrl->DoAccessCtrl("other user", CTRL_IDLE, 1);
}

// The model series reads its inquiry even while the lock is refused, and
// leaves the lock to whoever holds it.
TEST_F(MachineConfiguration, TheModelSeriesGoesOnWithoutTheLockItWasRefused)
{
    // The series is recognised in two ways: the first pass by model name with a product that is in
    // no list, the second by the series ids under a name that matches nothing.
    for (const char* model : {"qm480k plus 100", "Other"}) {
        SCOPED_TRACE(model);
        Attach(kVendor, std::string(model) == "Other" ? 0x0020 : 0x0999, QM_LINK_USB, model);
        SetInquiry(PlainInquiry());
        ASSERT_EQ(scanner->pAccCtrl->DoAccessCtrl("other user", CTRL_COMMAND, 0), 1);

        EXPECT_EQ(Configure(), 1);
        EXPECT_EQ(gErrorCode, QM_ERR_NONE);
        EXPECT_EQ(device->CommandsOf(kOpInquiry).size(), 2u);
        // Still held by the other user: a further enter is refused.
        EXPECT_EQ(gCtrlState, CTRL_COMMAND);
        // A further enter that fails shows that Configure did not release a lock it never held.
        EXPECT_EQ(scanner->pAccCtrl->DoAccessCtrl("third user", CTRL_COMMAND, 0), 0);
        scanner->pAccCtrl->DoAccessCtrl("other user", CTRL_IDLE, 1);
        scanner.reset();
    }
}

struct BoundCase {
    const char* name;
    uint8_t lineart, halftone, diffusion, gray, color;
    bool keepDeviceBounds;  // DRIVER_NOT_DO_PIXELBOUND
    // device and offered bound per mode 0..7
    std::array<uint8_t, 8> dev, ap;
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class PixelBounds : public MachineConfiguration, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(PixelBounds, ComeFromTheInquiryAndAreLoweredForTheCaller)
{
    const BoundCase& c = GetParam();
    Attach(kVendor, c.keepDeviceBounds ? 0x0012 : 0x0999);
    qmsim::InquiryFields fields = PlainInquiry();
    fields.lineartPixelBound = c.lineart;
    fields.halftonePixelBound = c.halftone;
    fields.errorDiffusionPixelBound = c.diffusion;
    fields.grayPixelBound = c.gray;
    fields.colorPixelBound = c.color;
    SetInquiry(fields);
    ASSERT_EQ(Configure(), 1);
    for (int mode = 0; mode < kPixelBoundModes; ++mode) {
        EXPECT_EQ(scanner->PixelBoundInfo[mode].byDevBound, c.dev[mode]) << "mode " << mode;
        EXPECT_EQ(scanner->PixelBoundInfo[mode].byAPBound, c.ap[mode]) << "mode " << mode;
    }
}

// Mode 0 takes the lineart bound, mode 1 the larger of halftone and error diffusion (4 and 12 give
// 12), mode 2 gray, and modes 3, 4 and 6 colour; modes 5 and 7 stay 0. A device bound above 8 is
// offered as 8 in modes 0 and 1, as 1 for gray and as 2 for colour, so colour 16 becomes 2. With
// the quirk both columns are the same.
INSTANTIATE_TEST_SUITE_P(
    PerMode, PixelBounds,
    ::testing::Values(
        BoundCase{"Small", 8, 4, 2, 1, 1, false, {8, 4, 1, 1, 1, 0, 1, 0}, {8, 4, 1, 1, 1, 0, 1, 0}},
        BoundCase{"LineartAbove8", 16, 4, 4, 1, 1, false, {16, 4, 1, 1, 1, 0, 1, 0}, {8, 4, 1, 1, 1, 0, 1, 0}},
        BoundCase{"KeptWithTheQuirk", 16, 4, 4, 16, 16, true, {16, 4, 16, 16, 16, 0, 16, 0},
                  {16, 4, 16, 16, 16, 0, 16, 0}},
        BoundCase{"ColorAbove8", 8, 8, 8, 1, 16, false, {8, 8, 1, 16, 16, 0, 16, 0}, {8, 8, 1, 2, 2, 0, 2, 0}},
        BoundCase{"GrayAbove8", 8, 8, 8, 32, 1, false, {8, 8, 32, 1, 1, 0, 1, 0}, {8, 8, 1, 1, 1, 0, 1, 0}},
        BoundCase{"DiffusionAbove8", 8, 4, 12, 1, 1, false, {8, 12, 1, 1, 1, 0, 1, 0}, {8, 8, 1, 1, 1, 0, 1, 0}},
        // A device that gives 0 would make every later pixel count divide by zero.
        BoundCase{"ZeroCountsAsOne", 0, 0, 0, 0, 0, false, {1, 1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 1, 1, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineConfiguration, LoweredBoundsAreLogged)
{
    Attach(kVendor, 0x0999);
    qmsim::InquiryFields fields = PlainInquiry();
    fields.lineartPixelBound = 16;
    fields.colorPixelBound = 16;
    SetInquiry(fields);
    ASSERT_EQ(Configure(), 1);
    std::vector<std::string> messages = m_log.Messages();
    EXPECT_TRUE(HasMessage(messages, "....Lineart PixelBound to AP = 8"));
    EXPECT_TRUE(HasMessage(messages, "....Color PixelBound to AP = 2"));
    EXPECT_FALSE(HasMessage(messages, "....Gray PixelBound to AP = 1"));
}

struct GammaCase {
    uint8_t tableType;
    uint16_t size;
    uint16_t entryBytes;
};

class GammaGeometry : public MachineConfiguration, public ::testing::WithParamInterface<GammaCase> {};

TEST_P(GammaGeometry, GivesAnIdentityTableInEveryChannel)
{
    const GammaCase& c = GetParam();
    Attach(kVendor, 0x0999);
    qmsim::InquiryFields fields = PlainInquiry();
    fields.asicShadingTableType = c.tableType;
    SetInquiry(fields);
    ASSERT_EQ(Configure(), 1);
    // These are ASSERTs because the comparison below reads three times c.size bytes from the
    // table; going on with a wrong size or a null pointer could read outside it.
    ASSERT_EQ(scanner->GammaTableSize, c.size);
    ASSERT_EQ(scanner->GammaEntryBytes, c.entryBytes);
    ASSERT_NE(scanner->pDefaultGamma, nullptr);

    std::vector<uint8_t> channel;
    for (int level = 0; level < 256; ++level) {
        // A two-byte entry has its high byte first, and that byte is zero, so level 200 is 0, 200.
        // One-byte tables repeat each level until the size is reached: 4096 / 256 gives 16 copies,
        // 256 / 256 just one.
        if (c.entryBytes == 2) {
            channel.push_back(0);
            channel.push_back(static_cast<uint8_t>(level));
        } else {
            channel.insert(channel.end(), c.size / 256, static_cast<uint8_t>(level));
        }
    }
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(std::vector<uint8_t>(scanner->pDefaultGamma + ch * c.size, scanner->pDefaultGamma + (ch + 1) * c.size),
                  channel)
            << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(ByShadingTableType, GammaGeometry,
                         ::testing::Values(GammaCase{2, 256, 1}, GammaCase{128, 256, 1}, GammaCase{129, 256, 1},
                                           GammaCase{3, 4096, 1}, GammaCase{6, 512, 2}, GammaCase{7, 512, 2},
                                           GammaCase{8, 512, 2}));

// Configure still returns 1 for an unknown type, so its success does not promise a table; code
// that uses pDefaultGamma has to reckon with null and a size of 0.
TEST_F(MachineConfiguration, AnUnknownShadingTableTypeBuildsNoGammaTable)
{
    Attach(kVendor, 0x0999);
    qmsim::InquiryFields fields = PlainInquiry();
    fields.asicShadingTableType = 5;
    SetInquiry(fields);
    ASSERT_EQ(Configure(), 1);
    EXPECT_EQ(scanner->GammaTableSize, 0);
    EXPECT_EQ(scanner->pDefaultGamma, nullptr);
    EXPECT_TRUE(HasMessage(m_log.Messages(), "*** UNKNOWN gamma size ***"));
}

struct CorrectionCase {
    const char* name;
    uint16_t productId;
    std::vector<std::pair<size_t, uint8_t>> expected;  // inquiry copy bytes afterwards
};

void PrintTo(const CorrectionCase& c, std::ostream* out) { *out << c.name; }

class InquiryCorrections : public MachineConfiguration, public ::testing::WithParamInterface<CorrectionCase> {};

// Every correctable field starts set, so that each kind shows what it changes.
TEST_P(InquiryCorrections, ChangeTheCopyAfterThePixelBounds)
{
    const CorrectionCase& c = GetParam();
    Attach(kVendor, c.productId);
    qmsim::InquiryFields fields = PlainInquiry();
    fields.errorDiffusionNum = 3;
    fields.errorDiffusionPixelBound = 2;
    // The larger of this 4 and the diffusion bound of 2 is what mode 1 must keep. Taken after the
    // corrections, it would be 8 for Kind1 and 16 for Kind2.
    fields.halftonePixelBound = 4;
    fields.lineartPixelBound = 16;
    // This field starts clear, unlike the other abilities, because Kind4 and Kind5 set a bit in
    // it.
    fields.abilityEx1 = 0x00;
    fields.abilityEx4 = 0xFF;
    fields.abilityEx5 = 0xFF;
    fields.abilityEx6 = 0xFF;
    fields.abilityEx7 = 0xFF;
    fields.buttonNumber = 3;
    SetInquiry(fields);
    ASSERT_EQ(Configure(), 1);
    for (const auto& [offset, value] : c.expected)
        EXPECT_EQ(scanner->InquiryCopy[offset], value) << "byte " << offset;
    // The bounds were taken before the corrections.
    EXPECT_EQ(scanner->PixelBoundInfo[1].byDevBound, 4);
}

// A correction changes single bits and must leave the others: 0xFF becomes 0xFD when only 0x02 is
// cleared and 0xF9 when 0x04 goes as well. Kind4 and Kind5 both set 0x04 in kAbilityEx1 and clear
// 0x80 in kAbilityEx4; they differ in the button count, which Kind5 leaves at 3.
INSTANTIATE_TEST_SUITE_P(
    ByQuirkAndModel, InquiryCorrections,
    ::testing::Values(
        CorrectionCase{"None", 0x0999, {{inq::kAbilityEx5, 0xFF}, {inq::kAbilityEx7, 0xFF}, {inq::kErrorDiffusionNum, 3}}},
        CorrectionCase{"DisableSwitchStrip", 0x0010, {{inq::kAbilityEx5, 0xFD}, {inq::kAbilityEx7, 0xFF}}},
        CorrectionCase{"OemBrand", 0x0011, {{inq::kAbilityEx5, 0xF9}, {inq::kAbilityEx7, 0xEF}}},
        CorrectionCase{"Kind1", 0x0031, {{inq::kErrorDiffusionNum, 1}, {inq::kErrorDiffusionPixelBound, 8}}},
        CorrectionCase{"Kind2", 0x0032, {{inq::kHalftonePixelBound, 16}}},
        CorrectionCase{"Kind3", 0x0033, {{inq::kAbilityEx6, 0xFB}}},
        CorrectionCase{"Kind4", 0x0034, {{inq::kAbilityEx1, 0x04}, {inq::kAbilityEx4, 0x7F}, {inq::kButtonNumber, 0}}},
        CorrectionCase{"Kind5", 0x0035, {{inq::kAbilityEx1, 0x04}, {inq::kAbilityEx4, 0x7F}, {inq::kButtonNumber, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver's own table: every quirk is set by some row or list, and the
// supported models it names are in the supported-device table.
TEST(ModelConfigurationTable, CoversEveryQuirkWithModelsOfTheTable)
{
    // Null selects the driver's own table again, whatever table an earlier test set.
    SetModelConfigurationForTesting(nullptr);
    const ModelConfiguration& c = CurrentModelConfiguration();
    // A quirk added to the enum fails this test until a row or the continuous list sets it.
    std::vector<bool> used(kQuirkCount, false);
    auto known = [](const USB_IDS& ids) { return IsSupportedUsbDevice(ids.wVendorID, ids.wProductID); };
    for (const ModelConfigRow& row : c.rows) {
        EXPECT_FALSE(row.ids.empty() && row.modelNames.empty());
        for (const USB_IDS& ids : row.ids)
            EXPECT_TRUE(known(ids)) << std::hex << ids.wVendorID << ":" << ids.wProductID;
        for (Quirk quirk : row.quirks)
            used[quirk] = true;
    }
    // This quirk has a list of its own beside the rows, so the loop above need not have met it.
    if (!c.contScanEopToNextPage.empty())
        used[QUIRK_CONT_SCAN_EOP_TO_NEXTPAGE] = true;
    for (int q = 0; q < kQuirkCount; ++q)
        EXPECT_TRUE(used[q]) << QuirkName(static_cast<Quirk>(q));
    // Each kind of correction acts through its list of models, so an empty list would mean a kind
    // that never applies.
    for (const auto& list : c.corrections) {
        EXPECT_FALSE(list.empty());
        for (const USB_IDS& ids : list)
            EXPECT_TRUE(known(ids));
    }
    EXPECT_TRUE(known(c.modelSeriesIds));
    EXPECT_TRUE(known(c.oemModelIds));
}

}  // namespace
