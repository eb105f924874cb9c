// The NVRAM services over the device's record: byte order both ways, the
// factory initialisation, the self-test and its restore, changing one value,
// and the access lock around each command.
#include "FakeScsiScanner.h"
#include "NvmRecord.h"

#include <algorithm>
#include <string>

using namespace qmtest;

namespace {

// Runs the scanner object's NVRAM services against a fake device whose record starts from the
// known values built here. The fixture Nvm pins the date, and OpenWithNvram must come first in a
// test, since it opens the device, stores the record and keeps its bytes in m_original. Tests then
// call a service and compare its answer, gErrorCode, the device's bytes and the commands it
// received. FailOnce makes a chosen command fail, to show what a service leaves behind.
// SetNvramValue runs the same fixture over a table of single-value changes.
qmsim::NvramFields SampleNvram()
{
    qmsim::NvramFields n;
    // Four different bytes, so a missing or partial byte swap changes the number.
    n.padScanCount = 0x01020304;
    n.adfSingleScanCount = 800;
    n.adfDuplexScanCount = 300;
    n.flatbedScanCount = 100;
    // Mixed signs show that the offsets stay signed through the swap. The first is read back as
    // LeadingEdgeFlatbed, the last as SideEdgeADFRearPage.
    n.edgeOffsets = {-12, 34, -56, 78, -90, 11};
    n.bornMonth = 3;
    n.bornDay = 15;
    n.bornYear = 2024;
    n.firstScanMonth = 4;
    n.firstScanDay = 1;
    n.firstScanYear = 2024;
    n.verticalMagnification = 1000;
    n.horizontalMagnification = 1001;
    n.ccdType = 2;
    n.scanSpeed = 3;
    n.serialNumber = "SERIAL-0001";
    n.powerSavingTime = 240;
    n.autoFeed = 1;
    n.rollerCount = 5000;
    n.multifeedCount = 7;
    n.jamCount = 9;
    n.identifyInfo = "IDENT";
    n.formalName = "PM-FORMAL";
    n.functionCode = 4;
    n.preFeed = 1;
    n.preFeedTime = 2;
    n.buttonNumber = 3;
    // Its two bytes differ, so swapping this field, which the driver leaves as it is, would show
    // as 0xEFBE.
    n.powerOffTime = 0xBEEF;
    return n;
}

class Nvm : public FakeScannerTest {
protected:
    void SetUp() override
    {
        FakeScannerTest::SetUp();
        // Fixed as month, day, year, so that the date stamped by the initialisation can be
        // compared exactly.
        SetNvmDateForTesting([] { return NvmDate{7, 21, 2031}; });
    }

    void TearDown() override
    {
        // The hook is not part of the fixture object; left set, it would give later tests this
        // date too.
        SetNvmDateForTesting(nullptr);
        FakeScannerTest::TearDown();
    }

    // A device with the NVRAM record (AbilityEx3 bit 0), holding SampleNvram.
    void OpenWithNvram(uint8_t abilityEx3 = 0x01, uint8_t abilityEx6 = 0x00)
    {
        qmsim::InquiryFields f = PlainInquiry();
        f.abilityEx3 = abilityEx3;
        f.abilityEx6 = abilityEx6;
        OpenWith(f);
        SetNvram(SampleNvram());
        // Kept as raw bytes in the device's order, so later comparisons do not depend on the
        // driver's own conversion.
        m_original = device->nvram;
    }

    // The record's bytes as the device keeps them.
    qmsim::NvramImage DeviceBytes() const { return device->nvram; }

    // Returns a fresh copy of the matching commands at each call, so a result taken earlier does
    // not grow with later writes.
    std::vector<FakeCommand> Writes() const { return device->CommandsOf(kOpSend, kNvmWrite); }

    qmsim::NvramImage m_original{};
};

TEST_F(Nvm, ReadConvertsToHostOrderAndLogsTheRecord)
{
    OpenWithNvram();
    NVMDATA r;
    // The fill pattern makes a field that the read leaves out stand out from zero.
    memset(&r, 0xAA, sizeof r);
    ASSERT_EQ(scanner->Read_NVM_Data(&r), 1);
    // The unary plus makes a plain value of the field. EXPECT_EQ takes its arguments by reference,
    // and fields of this record can lie unaligned, as RollerCount does at offset 73.
    EXPECT_EQ(+r.PadScanCount, 0x01020304u);
    EXPECT_EQ(+r.LeadingEdgeFlatbed, -12);
    EXPECT_EQ(+r.SideEdgeADFRearPage, 11);
    EXPECT_EQ(+r.BornYear, 2024);
    EXPECT_EQ(+r.HorizontalMagnification, 1001);
    EXPECT_EQ(std::string(r.SN), "SERIAL-0001");
    EXPECT_EQ(+r.PowerSavingTime, 240);
    EXPECT_EQ(+r.RollerCount, 5000u);
    EXPECT_EQ(+r.MultifeedCount, 7u);
    EXPECT_EQ(+r.JamCount, 9u);
    EXPECT_EQ(std::string(r.FormalName), "PM-FORMAL");
    EXPECT_EQ(+r.PowerOffTime, 0xBEEF);  // left in the device's order

    const FakeCommand read = device->CommandsOf(kOpRead, kNvmRead).at(0);
    EXPECT_EQ(read.Qualifier(), 0x0A0D);
    EXPECT_EQ(read.cdb[8], 128);

    std::vector<std::string> messages = m_log.Messages();
    auto at = std::find(messages.begin(), messages.end(), "============= Read NVM Data ============");
    ASSERT_NE(at, messages.end());
    // The messages are found by their distance from the title, so their order counts as well as
    // their text. 16909060 is 0x01020304 in decimal.
    EXPECT_EQ(*(at + 1), "PadScanCount           = 16909060");
    EXPECT_EQ(*(at + 5), "LeadingEdgeFlatbed     = -12");
    EXPECT_EQ(*(at + 18), "HorizontalMagnification= 1001");
    EXPECT_EQ(*(at + 21), "SN                     = SERIAL-0001");
    EXPECT_EQ(*(at + 29), "FormalName             = PM-FORMAL");
    EXPECT_EQ(*(at + 30), "Function Code          = 4");
    EXPECT_EQ(*(at + 31), "========================================");
    // The access lock taken for the command has been given back.
    EXPECT_EQ(gCtrlState, CTRL_IDLE);
}

TEST_F(Nvm, AnUnterminatedNameIsLoggedWithinItsField)
{
    OpenWithNvram();
    // Bytes 86 to 117 are the two 16-byte names, IdentifyInfo and FormalName. With no zero in them
    // or in the bytes after them, a log line that looked for a terminator would run past the
    // sixteen N's expected below.
    std::fill(device->nvram.begin() + 86, device->nvram.begin() + 118, 'N');
    std::fill(device->nvram.begin() + 118, device->nvram.end(), 0xFF);
    NVMDATA r;
    ASSERT_EQ(scanner->Read_NVM_Data(&r), 1);
    EXPECT_TRUE(HasMessage(m_log.Messages(), "FormalName             = NNNNNNNNNNNNNNNN"));
}

TEST_F(Nvm, AReadAndWriteBackReachesTheDeviceByteForByte)
{
    OpenWithNvram();
    NVMDATA r;
    ASSERT_EQ(scanner->Read_NVM_Data(&r), 1);
    const NVMDATA hostCopy = r;
    // Cleared so that the comparison can succeed only through bytes that the write brings back.
    device->nvram.fill(0);
    ASSERT_EQ(scanner->Write_NVM_Data(&r, 0), 1);
    EXPECT_EQ(DeviceBytes(), m_original);
    // The swap to the device's order must therefore happen on a copy, or the caller could not use
    // its record again after the write.
    EXPECT_EQ(0, memcmp(&r, &hostCopy, sizeof r));  // the caller's record stays in host order
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0].Qualifier(), 0);
    EXPECT_EQ(Writes()[0].written.size(), 128u);
}

TEST_F(Nvm, WithoutNvramReadsZerosAndSendsNothing)
{
    OpenWithNvram(0x00, 0x00);
    NVMDATA r;
    memset(&r, 0xAA, sizeof r);
    EXPECT_EQ(scanner->Read_NVM_Data(&r), 1);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + 128),
              std::vector<uint8_t>(128, 0));
    EXPECT_EQ(scanner->Write_NVM_Data(&r, 0), 1);
    InitNVMData init{};
    EXPECT_EQ(scanner->Initialize_NVM(&init), 1);
    EXPECT_EQ(scanner->Test_NVM(), 1);
    uint16_t minutes = 30;
    EXPECT_EQ(scanner->Set_NVRAM_Value(&minutes, sizeof minutes, 10), 1);
    // The services above all answer 1, yet no command went out: without the NVRAM bits a call
    // counts as done, not as failed.
    EXPECT_TRUE(device->commands.empty());
}

// The second NVRAM bit serves reading and writing, not the factory services.
TEST_F(Nvm, TheSecondNvramBitServesReadAndWriteOnly)
{
    OpenWithNvram(0x00, 0x02);
    NVMDATA r;
    EXPECT_EQ(scanner->Read_NVM_Data(&r), 1);
    EXPECT_EQ(device->commands.size(), 1u);
    EXPECT_EQ(scanner->Test_NVM(), 1);
    InitNVMData init{};
    EXPECT_EQ(scanner->Initialize_NVM(&init), 1);
    EXPECT_EQ(device->commands.size(), 1u);
}

TEST_F(Nvm, ARefusedLockFailsWithBusyAndIsNotLeft)
{
    OpenWithNvram();
    // Takes the lock under another name, so the services below find it held.
    ASSERT_EQ(scanner->pAccCtrl->DoAccessCtrl("other user", CTRL_COMMAND, 0), 1);
    NVMDATA r{};
    EXPECT_EQ(scanner->Read_NVM_Data(&r), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
    EXPECT_EQ(scanner->Write_NVM_Data(&r, 0), 0);
    EXPECT_TRUE(device->commands.empty());
    // Still the other user's.
    EXPECT_EQ(gCtrlState, CTRL_COMMAND);
    // A third caller is still refused, which shows that the failed calls did not release a lock
    // they never got.
    EXPECT_EQ(scanner->pAccCtrl->DoAccessCtrl("third user", CTRL_COMMAND, 0), 0);
    // Gives the lock back under the name that took it, so it does not stay held after this test.
    scanner->pAccCtrl->DoAccessCtrl("other user", CTRL_IDLE, 1);
}

TEST_F(Nvm, ATransportFailureFailsWithItsCode)
{
    OpenWithNvram();
    device->FailOnce(kOpRead, kNvmRead, QM_ERR_SCANNER_INTERNAL);
    NVMDATA r{};
    EXPECT_EQ(scanner->Read_NVM_Data(&r), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_SCANNER_INTERNAL);
    // The lock is released on the failure path too; otherwise later commands would be refused as
    // busy.
    EXPECT_EQ(gCtrlState, CTRL_IDLE);
}

TEST_F(Nvm, InitialisingKeepsTheEdgeOffsetsAndStampsToday)
{
    OpenWithNvram();
    InitNVMData init{};
    init.DataSize = sizeof init;
    // Exactly 24 characters, so the field is full and has no terminator; the log line checked at
    // the end must still stop after them.
    memcpy(init.SN, "NEW-SERIAL-NUMBER-24CHAR", 24);
    memcpy(init.EN, "ENGINEER", 8);
    init.CCDType = 6;
    init.FunctionCode = 9;
    ASSERT_EQ(scanner->Initialize_NVM(&init), 1);

    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0].Qualifier(), 20);
    // Starts from default fields, not from the sample, because the old counters and names must not
    // survive. Of the old record just the edge offsets are carried over.
    qmsim::NvramFields expected;
    expected.edgeOffsets = SampleNvram().edgeOffsets;
    expected.bornMonth = 7;
    expected.bornDay = 21;
    expected.bornYear = 2031;
    expected.serialNumber = "NEW-SERIAL-NUMBER-24CHAR";
    expected.ccdType = 6;
    // The caller's record gives no such value; the initialisation sets 15 by itself.
    expected.powerSavingTime = 15;
    expected.functionCode = 9;
    expected.formalName = std::string(16, '\0');
    EXPECT_EQ(DeviceBytes(), qmsim::BuildNvramImage(expected));
    EXPECT_TRUE(HasMessage(m_log.Messages(), "pNvmData->SN=NEW-SERIAL-NUMBER-24CHAR"));
}

TEST_F(Nvm, InitialisingReadsOnlyTheValidBytesOfTheCallersRecord)
{
    OpenWithNvram();
    InitNVMData init{};
    init.DataSize = 10;  // the serial number's first six bytes
    memcpy(init.SN, "ABCDEFGHIJ", 10);
    init.CCDType = 6;
    init.FunctionCode = 9;
    ASSERT_EQ(scanner->Initialize_NVM(&init), 1);
    NVMDATA r;
    ASSERT_EQ(scanner->Read_NVM_Data(&r), 1);
    EXPECT_EQ(std::string(r.SN), "ABCDEF");
    // Both values lie beyond the ten valid bytes, so the 6 and the 9 set above must not arrive.
    EXPECT_EQ(r.CCDType, 0);
    EXPECT_EQ(r.FunctionCode, 0);
}

TEST_F(Nvm, AFailedReadInitialisesNothing)
{
    OpenWithNvram();
    // The edge offsets to keep come from this read, so without it a write would lose them.
    device->FailOnce(kOpRead, kNvmRead, QM_ERR_SCANNER_INTERNAL);
    InitNVMData init{};
    init.DataSize = sizeof init;
    EXPECT_EQ(scanner->Initialize_NVM(&init), 0);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(DeviceBytes(), m_original);
}

TEST_F(Nvm, TheSelfTestPassesAndRestoresTheRecord)
{
    OpenWithNvram();
    EXPECT_EQ(scanner->Test_NVM(), 1);
    ASSERT_EQ(Writes().size(), 2u);
    NVMDATA test;
    memcpy(&test, Writes()[0].written.data(), sizeof test);
    // The captured bytes are in the device's order and must be swapped before the fields are
    // compared. The six test dates all differ, so exchanged fields would show.
    SwapNvmFields(&test);
    EXPECT_EQ(+test.BornMonth, 2);
    EXPECT_EQ(+test.BornDay, 1);
    EXPECT_EQ(+test.BornYear, 3);
    EXPECT_EQ(+test.FirstScanMonth, 5);
    EXPECT_EQ(+test.FirstScanDay, 4);
    EXPECT_EQ(+test.FirstScanYear, 6);
    for (const FakeCommand& write : Writes())
        EXPECT_EQ(write.Qualifier(), 20);
    EXPECT_EQ(DeviceBytes(), m_original);
}

TEST_F(Nvm, TheSelfTestFailsWhenTheDatesDoNotComeBackAndStillRestores)
{
    OpenWithNvram();
    // The device accepts the write but keeps its bytes, so the read-back gives the sample's dates
    // and the comparison fails.
    device->nvramIgnoresWrites = true;
    EXPECT_EQ(scanner->Test_NVM(), 0);
    ASSERT_EQ(Writes().size(), 2u);
    // The device's bytes cannot prove the restore here, as they never changed, so the data sent
    // with the second write is compared instead.
    EXPECT_TRUE(std::equal(m_original.begin(), m_original.end(), Writes()[1].written.begin()));
}

TEST_F(Nvm, TheSelfTestRestoresTheRecordWhenTheReadBackFails)
{
    OpenWithNvram();
    // The last argument lets one matching read pass first: the read of the original succeeds and
    // the read-back fails.
    device->FailOnce(kOpRead, kNvmRead, QM_ERR_SCANNER_INTERNAL, 1);  // the read-back
    EXPECT_EQ(scanner->Test_NVM(), 0);
    // The restore that follows succeeds but must not wipe out the code of the failed read.
    EXPECT_EQ(gErrorCode, QM_ERR_SCANNER_INTERNAL);
    EXPECT_EQ(Writes().size(), 2u);
    EXPECT_EQ(DeviceBytes(), m_original);
}

TEST_F(Nvm, AFailedTestWriteEndsTheSelfTest)
{
    OpenWithNvram();
    device->FailOnce(kOpSend, kNvmWrite, QM_ERR_SCANNER_INTERNAL);
    EXPECT_EQ(scanner->Test_NVM(), 0);
    // One read, that of the original: after a failed test write there is nothing to read back.
    EXPECT_EQ(device->CommandsOf(kOpRead).size(), 1u);
    EXPECT_EQ(DeviceBytes(), m_original);
}

TEST_F(Nvm, AFailedRestoreFailsTheSelfTest)
{
    OpenWithNvram();
    // The test write passes and the second write, the restore, fails. The dates did come back, yet
    // the answer must be 0, since the device is left with the test record.
    device->FailOnce(kOpSend, kNvmWrite, QM_ERR_SCANNER_INTERNAL, 1);
    EXPECT_EQ(scanner->Test_NVM(), 0);
    EXPECT_EQ(Writes().size(), 2u);
}

// ---- One value ----

struct ValueCase {
    const char* name;
    uint16_t tag;
    // The bytes as a caller on a little-endian host holds them: 30 minutes are {30, 0}.
    std::vector<uint8_t> value;
    uint16_t qualifier;  // 0: nothing written
    // Expected device bytes: the original with these (offset, bytes) changes.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> changes;
    bool wholeRecordZero = false;
};

// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

// Pads with zeros or cuts to the width: "AB" at 16 gets fourteen zeros, and "TWENTY-CHARACTERS-"
// at 16 loses its last two characters.
std::vector<uint8_t> Text(const std::string& text, size_t width)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(width, 0);
    return bytes;
}

class SetNvramValue : public Nvm, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SetNvramValue, ChangesItsFieldAndWritesWithItsQualifier)
{
    const ValueCase& c = GetParam();
    OpenWithNvram();
    // An empty value comes as a null pointer, as a caller without a buffer gives it.
    std::vector<uint8_t> value = c.value;
    EXPECT_EQ(scanner->Set_NVRAM_Value(value.empty() ? nullptr : value.data(), static_cast<uint32_t>(value.size()),
                                       c.tag),
              1);

    qmsim::NvramImage expected = m_original;
    if (c.wholeRecordZero)
        expected.fill(0);
    // Applied after the optional clearing, so listed changes would survive it. The rest must equal
    // the original, which catches a write that disturbs other fields.
    for (const auto& [offset, bytes] : c.changes)
        std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
    EXPECT_EQ(DeviceBytes(), expected);
    if (c.qualifier) {
        ASSERT_EQ(Writes().size(), 1u);
        EXPECT_EQ(Writes()[0].Qualifier(), c.qualifier);
    } else {
        EXPECT_TRUE(Writes().empty());
        // A tag without a field still answers 1 and reads the record once, but writes nothing
        // back.
        EXPECT_EQ(device->CommandsOf(kOpRead, kNvmRead).size(), 1u);
    }
}

// The values go into the record in host order and are swapped on the way out. With tag 5, {2, 0}
// replaces the first two bytes of 04 03 02 01, giving 02 00 02 01; the device then gets 01 02 00
// 02, so the change appears at offset 2. FirstScanDate is three words at offset 34, its year
// 0x07E8 being 2024.
INSTANTIATE_TEST_SUITE_P(
    ByTag, SetNvramValue,
    ::testing::Values(
        ValueCase{"WholeRecordZero", 0, {}, 20, {}, true},
        ValueCase{"FormalNameCut", 1, Text("TWENTY-CHARACTERS-AB", 20), 19, {{102, Text("TWENTY-CHARACTERS-", 16)}}},
        ValueCase{"FormalNameShort", 1, Text("AB", 2), 19, {{102, Text("AB", 16)}}},
        ValueCase{"FormalNameEmpty", 1, {}, 19, {{102, Text("", 16)}}},
        ValueCase{"IdentifyInfoEmpty", 2, {}, 19, {{86, Text("", 16)}}},
        ValueCase{"LeadingBytesEmpty", 3, {}, 17, {}},
        ValueCase{"LeadingBytesCountersEmpty", 4, {}, 18, {}},
        ValueCase{"LeadingBytesNamesEmpty", 5, {}, 19, {}},
        ValueCase{"LeadingBytesWholeEmpty", 6, {}, 20, {}},
        ValueCase{"IdentifyInfo", 2, Text("ID", 3), 19, {{86, Text("ID", 16)}}},
        ValueCase{"LeadingBytes", 3, {0, 0, 0, 9}, 17, {{0, {9, 0, 0, 0}}}},
        ValueCase{"LeadingBytesCounters", 4, {1, 0, 0, 0}, 18, {{0, {0, 0, 0, 1}}}},
        ValueCase{"LeadingBytesNames", 5, {2, 0}, 19, {{2, {0, 2}}}},
        ValueCase{"LeadingBytesWhole", 6, {3}, 20, {{3, {3}}}},
        ValueCase{"FirstScanDate", 7, {12, 0, 31, 0, 0xE8, 0x07}, 18, {{34, {0, 12, 0, 31, 0x07, 0xE8}}}},
        ValueCase{"PadCount", 8, {1, 2, 3, 4}, 18, {{0, {4, 3, 2, 1}}}},
        ValueCase{"RollerCount", 9, {1, 2, 3, 4}, 18, {{73, {4, 3, 2, 1}}}},
        ValueCase{"PowerSavingTime", 10, {30, 0}, 17, {{70, {0x00, 0x1E}}}},
        ValueCase{"PreFeed", 14, {5}, 19, {{119, {5}}}},
        ValueCase{"PreFeedTime", 15, {6}, 19, {{120, {6}}}},
        ValueCase{"NoField", 12, {1, 2}, 0, {}},
        ValueCase{"AboveTheTags", 16, {1, 2}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A value shorter than the field its tag sets would be read past its end.
TEST_F(Nvm, AValueShorterThanItsFieldIsRefused)
{
    OpenWithNvram();
    // Each length is one byte less than its field needs: the date of tag 7 takes six bytes, the
    // counters of tags 8 and 9 at least four, tag 10 two, and tags 14 and 15 one.
    for (const auto& [tag, length] : std::vector<std::pair<uint16_t, uint32_t>>{{7, 5}, {8, 3}, {9, 2}, {10, 1},
                                                                                  {14, 0}, {15, 0}}) {
        // The buffer really holds eight bytes, so the refusal must come from the length given.
        uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        gErrorCode = 0;
        EXPECT_EQ(scanner->Set_NVRAM_Value(value, length, tag), 0) << "tag " << tag;
        EXPECT_EQ(gErrorCode, QM_ERR_PARAMETER_CHECK);
    }
    // A null pointer that claims four bytes is refused, whereas the table's empty values pass null
    // with length 0 and succeed.
    EXPECT_EQ(scanner->Set_NVRAM_Value(nullptr, 4, 1), 0);
    EXPECT_TRUE(device->commands.empty());
    EXPECT_EQ(DeviceBytes(), m_original);
}

TEST_F(Nvm, TheEndorserMemoryIsNotSupported)
{
    OpenWithNvram();
    // Called on the scanner object itself, the service gives the not-supported code even for a
    // null record.
    EXPECT_EQ(scanner->Read_Endorser_NVM_Data(nullptr), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
}

}  // namespace
