// Device services through the exports over the simulated scanner: lamp and
// its warm-up answer, power saving, accessories and feeder status with
// canary bytes behind short buffers, speed mode, concern areas, strip,
// scan-length tuning, LED number, multi-feed data and buttons.
#include "support/SimulatedScannerTest.h"

using namespace qmsim;

namespace qmtest {
namespace {

constexpr uint8_t kCanary = 0xA5;

class DeviceServices : public SimulatedScannerTest {
protected:
    // Several tests expect 0 here directly after Open, so the count covers what was sent since the
    // scanner was opened. That is how they show that a service answered without asking the device.
    size_t CommandCount() const { return device->CommandLog().size(); }
    std::vector<CommandRecord> MediaChecks() const { return device->CommandsWith(scsi::kMediaCheck); }
};

// ---- Lamp ----

TEST_F(DeviceServices, AWarmingLampIsAskedAtMostOncePerInterval)
{
    ASSERT_TRUE(Open("default"));
    // An hour of warm-up keeps the lamp from becoming ready through elapsed time while the test
    // runs. The change to Ready is made by hand further down.
    device->Services().SetWarmUp(std::chrono::hours(1));
    device->Services().SetLamp(LampState::Warming);
    uint8_t status = 0;
    auto lampReads = [this] { return DataCommands(scsi::kRead10, scsi::kDataTypeLamp).size(); };

    EXPECT_EQ(GetLightStatus(&status), 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(lampReads(), 1u);
    EXPECT_EQ(Qualifier(DataCommands(scsi::kRead10, scsi::kDataTypeLamp)[0]), 0x0A0D);
    // The test moves the driver's clock itself. One second short of the interval the earlier
    // answer 2 is repeated without a command; the next second completes the interval, and the
    // device is asked again and answers 1. The limit itself therefore already counts as expired.
    seconds += CScanner::GET_LIGHT_STATUS_INTERVAL - 1;
    EXPECT_EQ(GetLightStatus(&status), 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(lampReads(), 1u);
    seconds += 1;
    device->Services().SetLamp(LampState::Ready);
    EXPECT_EQ(GetLightStatus(&status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lampReads(), 2u);
    EXPECT_TRUE(LogHas("CScanner::Get_Light_Status out, status=1"));
}

TEST_F(DeviceServices, LampSwitchingAndPowerSavingOnTheWire)
{
    ASSERT_TRUE(Open("default"));
    // Off is sent before on, so the two recorded commands must carry 0 and then 1. The order of
    // the log is part of what is checked.
    EXPECT_EQ(LampOff(), 1);
    EXPECT_EQ(device->Services().Lamp(), LampState::Off);
    EXPECT_EQ(LampOn(), 1);
    const std::vector<CommandRecord> sends = DataCommands(scsi::kSend10, scsi::kDataTypeLamp);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].dataOut, std::vector<uint8_t>{0});
    EXPECT_EQ(sends[1].dataOut, std::vector<uint8_t>{1});
    EXPECT_EQ(Qualifier(sends[1]), 0);

    EXPECT_EQ(SetPowerSaveTime(300), 1);
    // The time travels as two bytes, high byte first: 300 is 0x012C, which gives 0x01 and 0x2C. A
    // value above 255 is needed to see the byte order at all.
    EXPECT_EQ(DataCommands(scsi::kSend10, scsi::kDataTypePowerSaving).at(0).dataOut,
              (std::vector<uint8_t>{0x01, 0x2C}));
    EXPECT_EQ(device->Services().PowerSavingMinutes(), 300);
}

// ---- Accessories and feeder ----

struct AccessoryCase {
    const char* name;
    const char* model;
    uint16_t size;
    std::vector<uint8_t> expected;  // the caller's bytes; a canary follows them
    // False means the answer must be produced without any accessory read, because the model lacks
    // the ability.
    bool asksTheDevice;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const AccessoryCase& c, std::ostream* out) { *out << c.name; }

class AccessoryAnswer : public DeviceServices, public ::testing::WithParamInterface<AccessoryCase> {};

TEST_P(AccessoryAnswer, OnlyTheAttachedBitsWithinTheCallersSize)
{
    const AccessoryCase& c = GetParam();
    ASSERT_TRUE(Open(c.model, [](ModelDescription& m) {
        // Both attached, and other bits the caller must not see.
        m.accessories = {0xF1, 0xE1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    }));
    // The export and the scanner object's method are both called directly, so the size limit has
    // to hold on either path and not just behind the export.
    for (bool throughExport : {true, false}) {
        // The fill value 0x77 appears in no expected answer, so a byte the call forgot to write is
        // noticed. One extra byte behind the stated size holds the canary.
        std::vector<uint8_t> buffer(c.size + 1, 0x77);
        buffer[c.size] = kCanary;
        const int32_t result = throughExport ? DetectOtherAccessories(buffer.data(), c.size)
                                             : ScannerInst->Detect_Other_Accessories(buffer.data(), c.size);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.size), c.expected);
        EXPECT_EQ(buffer[c.size], kCanary);
    }
    // The loop above makes two calls, and each one reads the accessories anew: two commands with
    // the ability, none without it.
    EXPECT_EQ(DataCommands(scsi::kRead10, scsi::kDataTypeAccessories).size(), c.asksTheDevice ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    BySize, AccessoryAnswer,
    ::testing::Values(AccessoryCase{"WholeBlock", "default", 8, {1, 1, 0, 0, 0, 0, 0, 0}, true},
                      AccessoryCase{"TwoBytes", "default", 2, {1, 1}, true},
                      AccessoryCase{"OneByte", "default", 1, {1}, true},
                      AccessoryCase{"LongerThanTheBlock", "default", 12, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
                      AccessoryCase{"WithoutTheAccessoryAbility", "flatbed", 8, {0, 0, 0, 0, 0, 0, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceServices, FeederStatusOfAFlatbedIsNoPaperWithoutACommand)
{
    ASSERT_TRUE(Open("flatbed"));
    // 9 is not a valid answer in these tests, so a status of 0 proves that the call wrote it.
    uint8_t status = 9;
    EXPECT_EQ(GetADFStatus(&status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(CommandCount(), 0u);
}

TEST_F(DeviceServices, FeederStatusReadsTheAccessoriesThenThePaper)
{
    ASSERT_TRUE(Open("default"));
    uint8_t status = 9;
    EXPECT_EQ(GetADFStatus(&status), 1);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(MediaChecks().size(), 1u);
    // Byte 4 of the command is the answer length asked for. It is 1 for this model and 2 for the
    // one with the two-byte MEDIA CHECK.
    EXPECT_EQ(MediaChecks()[0].cdb[4], 1);

    device->SetPaperInFeeder(false);
    EXPECT_EQ(GetADFStatus(&status), 1);
    EXPECT_EQ(status, 0);

    // With no accessory attached the call must fail before it gets to the paper check. The log is
    // cleared first, because the earlier calls of this test have left MEDIA CHECK commands in it.
    device->SetAccessories(BuildAccessoryImage(false, false));
    device->ClearCommandLog();
    EXPECT_EQ(GetADFStatus(&status), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NO_ACCESSORY);
    EXPECT_TRUE(MediaChecks().empty());
}

TEST_F(DeviceServices, AFailedAccessoryReadFailsTheFeederStatus)
{
    ASSERT_TRUE(Open("default"));
    // The scripted failure hits one read only, so the second GetADFStatus below succeeds. A lock
    // still held after the failed call would make that second call fail.
    device->ScriptStatus(scsi::kRead10, scsi::kStatusCheckCondition, MakeSense(0x05, 0x24, 0));
    uint8_t status = 9;
    EXPECT_EQ(GetADFStatus(&status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(MediaChecks().empty());
    EXPECT_EQ(GetADFStatus(&status), 1);  // the lock was left
    EXPECT_EQ(status, 1);
}

TEST_F(DeviceServices, ATwoByteMediaCheckFillsOnlyTheCallersByte)
{
    // The partner brand's model: two-byte MEDIA CHECK, optional feeder.
    ASSERT_TRUE(Open("quirky"));
    // The device answers two bytes but the caller supplies one. The second element is the canary
    // that shows whether the extra byte was passed on.
    uint8_t status[2] = {9, kCanary};
    EXPECT_EQ(ScannerInst->Get_ADF_Status(status), 1);
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(status[1], kCanary);
    ASSERT_EQ(MediaChecks().size(), 1u);
    EXPECT_EQ(MediaChecks()[0].cdb[4], 2);
}

TEST_F(DeviceServices, AnOptionalFeederThatIsDetachedIsNoPaper)
{
    ASSERT_TRUE(Open("quirky", [](ModelDescription& m) {
        m.inquiry.abilityEx4 |= 0x80;
        m.accessories = BuildAccessoryImage(false, false);
    }));
    uint8_t status = 9;
    // A detached feeder counts as a successful answer of no paper here, unlike the default model,
    // where the same state fails with QM_ERR_NO_ACCESSORY.
    EXPECT_EQ(GetADFStatus(&status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(MediaChecks().empty());
}

// ---- Values kept for the next page set-up ----

TEST_F(DeviceServices, SpeedModeAsksForYCbCrOnlyWhereTheDeviceOffersIt)
{
    ASSERT_TRUE(Open("series"));
    EXPECT_EQ(SetSpeedMode(0), 1);
    EXPECT_EQ(ScannerInst->bYCC, 1);
    EXPECT_EQ(SetSpeedMode(1), 1);
    EXPECT_EQ(ScannerInst->bYCC, 0);
    // The driver is stopped so that the second model starts with a fresh scanner object and bYCC
    // is not carried over from the first one.
    TerminateDriver();

    ASSERT_TRUE(Open("default"));
    EXPECT_EQ(SetSpeedMode(0), 1);
    EXPECT_EQ(ScannerInst->bYCC, 0);
    EXPECT_EQ(CommandCount(), 0u);
}

TEST_F(DeviceServices, ConcernAreasAreKeptPerSensor)
{
    ASSERT_TRUE(Open("sheetfed"));  // two sensors
    // The first member is the sensor index and each record takes 8 bytes, so sensor 0 owns bytes 0
    // to 7 of pConcernArea and sensor 1 bytes 8 to 15.
    UltraSonicConcernAreaParameter area{0, 2, {1, 2, 3, 4}};
    EXPECT_EQ(SendUltraSonicConcernArea(&area), 1);
    EXPECT_EQ(memcmp(ScannerInst->pConcernArea, &area, sizeof area), 0);
    UltraSonicConcernAreaParameter beyond{2, 1, {9, 9, 9, 9}};
    // Two sensors allow the indexes 0 and 1. Index 2 is logged and dropped, yet the call still
    // returns 1, so a caller cannot tell from the result that nothing was stored. The loop below
    // shows that sensor 1's bytes were not touched either.
    EXPECT_EQ(SendUltraSonicConcernArea(&beyond), 1);
    EXPECT_TRUE(LogHas("**** INVALID ultrasonic sensor index (2) !!! *****, just return"));
    for (size_t i = 8; i < 16; ++i)
        EXPECT_EQ(ScannerInst->pConcernArea[i], 0) << i;
    EXPECT_EQ(CommandCount(), 0u);
}

TEST_F(DeviceServices, TheStripColourIsKeptWhenTheDeviceCanSwitchIt)
{
    ASSERT_TRUE(Open("flatbed", [](ModelDescription& m) { m.inquiry.abilityEx5 |= 0x02; }));
    EXPECT_EQ(SwitchStrip(1), 1);
    EXPECT_EQ(ScannerInst->wStripColor, 1);
    TerminateDriver();
    // The U-shaped feeder's strip switch is hidden by its model configuration.
    ASSERT_TRUE(Open("sheetfed"));
    // The call reports success although the colour is not kept; only wStripColor shows the
    // difference.
    EXPECT_EQ(SwitchStrip(1), 1);
    EXPECT_EQ(ScannerInst->wStripColor, 0);
}

struct TuneCase {
    const char* name;
    uint8_t method;
    uint16_t lines;
    uint8_t portion;
    int record;  // -1: nothing stored
    bool horizontal;
};

void PrintTo(const TuneCase& c, std::ostream* out) { *out << c.name; }

class ScanLengthTuning : public DeviceServices, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(ScanLengthTuning, GoesToTheRecordOfItsPortion)
{
    const TuneCase& c = GetParam();
    ASSERT_TRUE(Open("sheetfed"));  // both tuning abilities
    SCANPARAMETER p{};
    p.Width = p.PixelNum = 1600;
    p.Length = p.LineNum = 300;
    p.ScanMode = 2;
    p.ScanMethod = c.method;
    p.BitsPerPixel = 8;
    p.Xres = p.YRes = 300;
    // The scan parameters have to be set before TuneScanLength, which depends on the scan method:
    // with method 0, the FlatbedScan case, no record takes the values.
    ASSERT_EQ(SetScanParameter(&p), 1);
    EXPECT_EQ(TuneScanLength(7, c.lines, c.portion), 1);
    // Both records are checked for every case, so a value that lands in the wrong record is caught
    // as well as one that is missing. The data types 0x96 and 0x95 are fixed per record and are
    // there even when nothing was stored.
    for (int record = 0; record < 2; ++record) {
        const SCANLENGTHTUNE& r = ScannerInst->ScanLengthTune[record];
        EXPECT_EQ(r.dataType, record == 0 ? 0x96 : 0x95);
        const bool stored = record == c.record;
        // The unary plus makes a promoted copy, so the comparison does not bind a reference to the
        // field inside the record.
        EXPECT_EQ(+r.DTQ, stored ? 7 : 0) << record;
        EXPECT_EQ(+r.Lines, stored && !c.horizontal ? CIoObject::SwapWORD(c.lines) : 0) << record;
        EXPECT_EQ(+r.HLines, stored && c.horizontal ? CIoObject::SwapWORD(c.lines) : 0) << record;
    }
}

// Portions 0 and 1 store into Lines of records 1 and 0, portions 2 and 3 into HLines of records 0
// and 1, so the record order is reversed between the two pairs. The last three cases store
// nothing: an unknown portion, a line count of 0 and scan method 0.
INSTANTIATE_TEST_SUITE_P(
    ByPortion, ScanLengthTuning,
    ::testing::Values(TuneCase{"Portion0", 1, 120, 0, 1, false}, TuneCase{"Portion1", 1, 120, 1, 0, false},
                      TuneCase{"Portion2", 4, 300, 2, 0, true}, TuneCase{"Portion3", 4, 300, 3, 1, true},
                      TuneCase{"UnknownPortion", 1, 120, 4, -1, false}, TuneCase{"NoLines", 1, 0, 0, -1, false},
                      TuneCase{"FlatbedScan", 0, 120, 0, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- LED, multi-feed data, buttons ----

TEST_F(DeviceServices, LedNumberBothWays)
{
    ASSERT_TRUE(Open("default"));
    EXPECT_EQ(SetLEDNumber(3), 1);
    EXPECT_EQ(DataCommands(scsi::kSend10, scsi::kDataTypeLedSend).at(0).dataOut,
              (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));
    uint8_t number = 0;
    EXPECT_EQ(ReadLEDNumber(&number), 1);
    EXPECT_EQ(number, 3);
    EXPECT_TRUE(LogHas("CScanner::Get_LED_Number out=1, *pbyLEDnumber=3"));
}

TEST_F(DeviceServices, MultiFeedDataIsSentReadAndReset)
{
    ASSERT_TRUE(Open("sheetfed"));
    // The first four bytes hold 12 in little-endian order, the length of the whole block including
    // these four bytes.
    std::vector<uint8_t> data = {12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    auto* block = reinterpret_cast<QM_IntelligentMultiFeedData*>(data.data());
    // Mode 1 sends the block to the device and mode 0 reads it back, which the comparison of back
    // with data relies on.
    EXPECT_EQ(ManageIntelligentMultiFeedData(1, uint32_t(data.size()), block), 1);
    std::vector<uint8_t> back(12, 0);
    EXPECT_EQ(ManageIntelligentMultiFeedData(0, 12, reinterpret_cast<QM_IntelligentMultiFeedData*>(back.data())), 1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(ResetIntelligentMultiFeedData(), 1);
    EXPECT_TRUE(device->Services().MultiFeedData().empty());

    // More than a command can state is refused before the device is asked.
    const size_t before = CommandCount();
    // 0x1000000 is one more than three bytes can hold. The block behind the pointer has just 12
    // bytes, so the refusal must also come before the buffer is used.
    EXPECT_EQ(ManageIntelligentMultiFeedData(0, 0x1000000, block), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(CommandCount(), before);
}

TEST_F(DeviceServices, MultiFeedDataWithoutTheAbilityIsANoOperation)
{
    ASSERT_TRUE(Open("default"));
    std::vector<uint8_t> data(8, 1);
    EXPECT_EQ(ManageIntelligentMultiFeedData(0, 8, reinterpret_cast<QM_IntelligentMultiFeedData*>(data.data())), 1);
    EXPECT_EQ(ResetIntelligentMultiFeedData(), 1);
    EXPECT_EQ(CommandCount(), 0u);
    EXPECT_EQ(data, std::vector<uint8_t>(8, 1));
}

TEST_F(DeviceServices, ButtonsReportOnceAndNotDuringAJob)
{
    ASSERT_TRUE(Open("default"));
    BUTTONINFO info;
    // The structure is filled with 0xFF so that a field the call leaves alone cannot be mistaken
    // for a zero answer.
    memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(InitialButton(&info), 1);
    EXPECT_EQ(+info.Ability1, 3u);
    EXPECT_EQ(+info.ButtonNum, 3);
    EXPECT_EQ(+info.MapIndex, 0);

    simulated->PushReport({0x80, 0x02, 0, 0, 0, 0, 0x05, 0});
    READBUTTONINDEX index;
    memset(&index, 0xFF, sizeof index);
    EXPECT_EQ(ReadPushButton(&index), 1);
    EXPECT_EQ(index.Report[0], 0x80);
    EXPECT_EQ(index.Report[6], 0x05);
    for (uint8_t byte : index.Reserved)
        EXPECT_EQ(byte, 0);
    EXPECT_TRUE(LogHas("CScanner::Read_Push_Button has pushed button"));
    // The report was consumed by the first read. The second read still succeeds and signals no
    // button through a zero first byte, so callers must look at the report and not at the result.
    EXPECT_EQ(ReadPushButton(&index), 1);
    EXPECT_EQ(index.Report[0], 0);

    simulated->PushReport({0x80, 0x02, 0, 0, 0, 0, 0x05, 0});
    // A report is waiting, but during a driver job the call answers as if no button had been
    // pressed. The flag is put back before the teardown stops the driver.
    ScannerInst->bInDriverJobState = 1;
    EXPECT_EQ(ReadPushButton(&index), 1);
    EXPECT_EQ(index.Report[0], 0);
    ScannerInst->bInDriverJobState = 0;
}

TEST_F(DeviceServices, AScannerWithoutButtonsHasNothingToArm)
{
    ASSERT_TRUE(Open("sheetfed"));
    BUTTONINFO info;
    memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(InitialButton(&info), 1);
    EXPECT_EQ(+info.Ability1, 0u);
    EXPECT_EQ(+info.ButtonNum, 0);
    READBUTTONINDEX index;
    memset(&index, 0xFF, sizeof index);
    EXPECT_EQ(ReadPushButton(&index), 1);
    EXPECT_EQ(index.Report[0], 0);
}

// ---- The device is busy ----

TEST_F(DeviceServices, AHeldLockRefusesEveryCommandService)
{
    ASSERT_TRUE(Open("sheetfed"));
    // The test takes the access lock itself, as another call in progress would. Each service must
    // then fail at the lock and send nothing.
    ASSERT_EQ(ScannerInst->pAccCtrl->DoAccessCtrl("test", CTRL_COMMAND, 0), 1);
    uint8_t byte = 0;
    std::vector<uint8_t> block(8, 0);
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"GetLightStatus", [&] { return GetLightStatus(&byte); }},
        {"LampOn", [] { return LampOn(); }},
        {"SetPowerSaveTime", [] { return SetPowerSaveTime(5); }},
        {"ReadLEDNumber", [&] { return ReadLEDNumber(&byte); }},
        {"SetLEDNumber", [] { return SetLEDNumber(1); }},
        {"GetADFStatus", [&] { return GetADFStatus(&byte); }},
        {"ResetIntelligentMultiFeedData", [] { return ResetIntelligentMultiFeedData(); }},
    };
    for (const auto& [name, call] : calls) {
        // The code is cleared for each call; otherwise QM_ERR_BUSY left by the previous one would
        // satisfy the check.
        gErrorCode = 0;
        EXPECT_EQ(call(), 0) << name;
        EXPECT_EQ(gErrorCode, QM_ERR_BUSY) << name;
    }
    EXPECT_EQ(CommandCount(), 0u);
    // The lock is given back so that stopping the driver in the teardown does not meet a busy
    // device.
    ScannerInst->pAccCtrl->DoAccessCtrl("test", CTRL_IDLE, 1);
}

}  // namespace
}  // namespace qmtest
