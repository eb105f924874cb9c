// The two ability records derived from the stored inquiry: each capability
// bit from its inquiry bit, the feeder and its accessory query, the names
// and their NVRAM source, and the quirks that change them.
#include "AbilityBits.h"
#include "FakeScsiScanner.h"
#include "InquiryFields.h"

#include <algorithm>
#include <string>

using namespace qmtest;

namespace {

// Base of the ability tests. Its two helpers expect the call to succeed and return the record by
// value, so a test that expects a failure calls the scanner directly with a zeroed record instead.
class Abilities : public FakeScannerTest {
protected:
    SCANNERABILITYEX AbilityEx()
    {
        SCANNERABILITYEX record;
        // Filled with a non-zero pattern first, so a field the driver leaves unwritten reads as
        // 0xCC bytes and fails the comparisons, including those that expect a reserved field to be
        // 0.
        memset(&record, 0xCC, sizeof record);
        EXPECT_EQ(scanner->Get_Scanner_AbilityEx(&record, 0), 1);
        return record;
    }

    SCANNERABILITY Ability()
    {
        SCANNERABILITY record;
        memset(&record, 0xCC, sizeof record);
        EXPECT_EQ(scanner->Get_Scanner_Ability(&record, 0), 1);
        return record;
    }
};

// Inquiry with every capability byte clear and no feeder.
qmsim::InquiryFields BareInquiry()
{
    // The starting point for tests that add one capability at a time. Two bytes are not zero
    // because their bits work the other way round: bit 3 of abilityEx1 and bit 7 of abilityEx5 add
    // capabilities when they are clear. Scanner type 0x80 yields scan method 0x80, the flatbed,
    // with no feeder bit.
    qmsim::InquiryFields q = PlainInquiry();
    q.abilityEx1 = 0x08;  // no high/shadow in hardware: keeps those bits off
    q.abilityEx3 = 0;
    q.abilityEx5 = 0x80;  // no line colour pack by the driver
    q.scannerType = 0x80;
    q.extendedAbility = 0;
    return q;
}

// The expected change in the words of the extended record. Members default to 0, so a word that a
// case does not mention is required to stay the same.
struct WordBits {
    uint32_t cap = 0, cap2 = 0, cap3 = 0, dfs = 0, dfs2 = 0;
    uint16_t scanMethod = 0;
};

struct BitCase {
    const char* name;
    size_t byte;
    // Because it is XORed, a value can also clear a bit. For Ex1Bit7 the bare 0x08 becomes 0x08 ^
    // 0x80 = 0x88; for Ex1Bit3Clear it becomes 0x08 ^ 0x08 = 0, which is what brings in the
    // hardware high/shadow bits.
    uint8_t value;  // the byte's value in the inquiry (XORed into the bare one)
    // Set for bits that count when the scanner has a feeder; the test then runs the same byte
    // again without one.
    bool feeder;
    WordBits expected;  // the record's words gain exactly these bits
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure message instead of a dump of the struct's bytes.
void PrintTo(const BitCase& c, std::ostream* out) { *out << c.name; }

WordBits Cap(uint32_t v) { WordBits w; w.cap = v; return w; }
WordBits Cap2(uint32_t v) { WordBits w; w.cap2 = v; return w; }
WordBits Cap3(uint32_t v) { WordBits w; w.cap3 = v; return w; }
WordBits Dfs(uint32_t v) { WordBits w; w.dfs = v; return w; }
WordBits Dfs2(uint32_t v) { WordBits w; w.dfs2 = v; return w; }
// Joins expectations by OR, not by addition, so a bit named on both sides stays set rather than
// carrying into the next one. The left operand is taken by value and serves as the result.
WordBits operator+(WordBits a, const WordBits& b)
{
    a.cap |= b.cap;
    a.cap2 |= b.cap2;
    a.cap3 |= b.cap3;
    a.dfs |= b.dfs;
    a.dfs2 |= b.dfs2;
    a.scanMethod |= b.scanMethod;
    return a;
}

class CapabilityBit : public Abilities, public ::testing::WithParamInterface<BitCase> {
protected:
    // Opens a device whose inquiry differs from the bare one in a single byte and returns its
    // extended record. A flip of 0 gives the baseline. The scanner is dropped before returning, so
    // the next call starts from a new attach and two results can be compared.
    SCANNERABILITYEX WithByte(size_t byte, uint8_t flip, bool feeder)
    {
        qmsim::InquiryFields fields = BareInquiry();
        if (feeder)
            fields.scannerType = 0xA0;
        // The ultrasonic area and multi-feed bits add nothing while the sensor count is 0, so the
        // baseline and the changed device both report two sensors.
        fields.ultrasonicSensorCount = 2;
        Attach(0x3f2a, 0x0f00);
        SetInquiry(fields);
        // Changes the raw byte after the fields have been laid out and before Configure, so the
        // scanner is configured with the altered inquiry. Working on the byte lets one table reach
        // any position without a field name.
        device->inquiry[byte] ^= flip;
        EXPECT_EQ(Configure(), 1);
        SCANNERABILITYEX record = AbilityEx();
        scanner.reset();
        return record;
    }
};

TEST_P(CapabilityBit, AddsExactlyItsBits)
{
    const BitCase& c = GetParam();
    // Both records come from the same setup with the same feeder setting, so the flipped byte is
    // the one difference between them.
    const SCANNERABILITYEX base = WithByte(c.byte, 0, c.feeder);
    const SCANNERABILITYEX with = WithByte(c.byte, c.value, c.feeder);
    // XOR shows bits that disappear as well as bits that appear. A case therefore fails if its
    // byte turns off something the baseline had, not just if an expected bit is absent.
    EXPECT_EQ(with.ScannerCapability ^ base.ScannerCapability, c.expected.cap);
    EXPECT_EQ(with.ScannerCapability2 ^ base.ScannerCapability2, c.expected.cap2);
    EXPECT_EQ(with.ScannerCapability3 ^ base.ScannerCapability3, c.expected.cap3);
    EXPECT_EQ(with.DriverFunctionSupport ^ base.DriverFunctionSupport, c.expected.dfs);
    EXPECT_EQ(with.DriverFunctionSupport2 ^ base.DriverFunctionSupport2, c.expected.dfs2);
    EXPECT_EQ(with.ScanMethod ^ base.ScanMethod, c.expected.scanMethod);

    if (c.feeder) {
        // Without a feeder the bit adds nothing.
        const SCANNERABILITYEX flatBase = WithByte(c.byte, 0, false);
        const SCANNERABILITYEX flatWith = WithByte(c.byte, c.value, false);
        // Unary plus hands the macro a promoted copy instead of a reference to the record's
        // member. It also makes a uint8_t print as a number rather than as a character; the same
        // form is used throughout these tests.
        EXPECT_EQ(+flatWith.ScannerCapability2, +flatBase.ScannerCapability2);
        EXPECT_EQ(+flatWith.ScannerCapability3, +flatBase.ScannerCapability3);
        EXPECT_EQ(+flatWith.DriverFunctionSupport2, +flatBase.DriverFunctionSupport2);
    }
}

// Shorthand for the scan method word. The two duplex cases use it for 0x04, which appears next to
// their capability bit.
WordBits Method(uint16_t bits)
{
    WordBits w;
    w.scanMethod = bits;
    return w;
}

// Several inquiry bits lead to the same result and are listed separately: ExtAbility1 and
// ExtAbility0, Ex3Bit7 and Ex4Bit5, Ex1Bit6 and a non-zero button number. The last argument turns
// the case name into the test name, so a new entry needs a unique name made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Inquiry, CapabilityBit,
    ::testing::Values(
        BitCase{"ExtAbility6", inq::kExtendedAbility, 0x40, false, Cap(cap::QualityModeSupport)},
        BitCase{"ExtAbility4", inq::kExtendedAbility, 0x10, false, Cap2(cap2::SupportSWCalibration)},
        BitCase{"ExtAbility1", inq::kExtendedAbility, 0x02, false, Cap2(cap2::IsQuenmarProduct)},
        BitCase{"ExtAbility0", inq::kExtendedAbility, 0x01, false, Cap2(cap2::IsQuenmarProduct)},
        BitCase{"Ex1Bit7", inq::kAbilityEx1, 0x80, false,
                Cap(cap::SupportLightControl) + Dfs(dfs::LampOn | dfs::LampOff)},
        BitCase{"Ex1Bit6", inq::kAbilityEx1, 0x40, false,
                Cap(cap::SupportPushBotton) + Cap2(cap2::IsPushButtonScanner) +
                    Dfs(dfs::ResetPushButton | dfs::CheckPushButton | dfs::ReadPushButton | dfs::InitialPushButton)},
        BitCase{"Buttons", inq::kButtonNumber, 0x02, false,
                Cap(cap::SupportPushBotton) + Cap2(cap2::IsPushButtonScanner) +
                    Dfs(dfs::ResetPushButton | dfs::CheckPushButton | dfs::ReadPushButton | dfs::InitialPushButton)},
        BitCase{"Ex1Bit4", inq::kAbilityEx1, 0x10, false,
                Dfs(dfs::DoCalibration) + Cap2(cap2::SupportSWCalibration)},
        BitCase{"Ex1Bit3Clear", inq::kAbilityEx1, 0x08, false,
                Cap(cap::HWSupportHighShadow | cap::HWSupportInvert | cap::NoNeedDLGammaTable)},
        BitCase{"Ex1Bit0", inq::kAbilityEx1, 0x01, false, Cap(cap::SupportXYResDifference)},
        BitCase{"Ex2Bit7", inq::kAbilityEx2, 0x80, false, Cap(cap::ExposureTimeCtlCap)},
        BitCase{"Ex2Bit6", inq::kAbilityEx2, 0x40, false, Cap(cap::NeedDoCalibrationPerTime)},
        BitCase{"Ex2Bit5", inq::kAbilityEx2, 0x20, false, Cap(cap::NeedPutWhitePaperDoCalibration)},
        BitCase{"Ex2Bit4", inq::kAbilityEx2, 0x10, false, Cap(cap::SupportQualitySpeedCalibration)},
        BitCase{"Ex2Bit3", inq::kAbilityEx2, 0x08, false, Cap(cap::TransCap | cap::NeedDoTransCalibration)},
        BitCase{"Ex2Bit1", inq::kAbilityEx2, 0x02, false,
                Cap2(cap2::SupportSWNewCalibration) + Dfs2(dfs2::DoNewCalibration)},
        BitCase{"Ex2Bit0", inq::kAbilityEx2, 0x01, true, Cap2(cap2::ADFNeedMirror)},
        BitCase{"Ex3Bit7", inq::kAbilityEx3, 0x80, false, Cap(cap::SupportGrayWhite)},
        BitCase{"Ex3Bit6", inq::kAbilityEx3, 0x40, false, Cap(cap::SupportGainCtl)},
        BitCase{"Ex3Bit4", inq::kAbilityEx3, 0x10, false,
                Cap(cap::Support3X3ColorTable) + Dfs2(dfs2::SetColorMatrix)},
        BitCase{"Ex3Bit3", inq::kAbilityEx3, 0x08, false, Cap(cap::Support1X3Filter)},
        BitCase{"Ex3Bit2", inq::kAbilityEx3, 0x04, false, Cap(cap::SupportIndexColor)},
        // SetPowerSaveTime is among the functions every device offers.
        BitCase{"Ex3Bit1", inq::kAbilityEx3, 0x02, false, Cap(cap::SupportControlPowerSaveTime)},
        BitCase{"Ex3Bit0", inq::kAbilityEx3, 0x01, false,
                Cap2(cap2::SupportNVMRecord) + Dfs2(dfs2::ReadWriteNVMData)},
        BitCase{"Ex4Bit7", inq::kAbilityEx4, 0x80, false,
                Cap2(cap2::SupportDetectAccessories) + Dfs2(dfs2::DetectOtherAccessories)},
        BitCase{"Ex4Bit5", inq::kAbilityEx4, 0x20, false, Cap(cap::SupportGrayWhite)},
        BitCase{"Ex4Bit4", inq::kAbilityEx4, 0x10, false, Dfs2(dfs2::ReadFlashRamInfo)},
        BitCase{"Ex4Bit3", inq::kAbilityEx4, 0x08, false, Cap2(cap2::SupportASICAddressUpdate)},
        BitCase{"Ex4Bit2", inq::kAbilityEx4, 0x04, false, Cap2(cap2::SupportLightDetect)},
        BitCase{"Ex4Bit1", inq::kAbilityEx4, 0x02, false, Cap2(cap2::SupportPRNUTest)},
        BitCase{"Ex4Bit0", inq::kAbilityEx4, 0x01, false, Cap2(cap2::FlatbedNeedMirror)},
        BitCase{"Ex5Bit7Clear", inq::kAbilityEx5, 0x80, false, Cap2(cap2::SWDoLineColorPack)},
        BitCase{"Ex5Bit5", inq::kAbilityEx5, 0x20, true, Cap2(cap2::SupportDuplex) + Method(0x04)},
        BitCase{"Ex5Bit4", inq::kAbilityEx5, 0x10, true, Cap2(cap2::SupportInterlaceDuplex) + Method(0x04)},
        BitCase{"Ex5Bit3", inq::kAbilityEx5, 0x08, true, Cap(cap::TwoModeADFScan) + Cap2(cap2::SupportDualModeADF)},
        BitCase{"Ex5Bit2", inq::kAbilityEx5, 0x04, true, Dfs2(dfs2::TuneScanLength)},
        BitCase{"Ex5Bit1", inq::kAbilityEx5, 0x02, true, Dfs2(dfs2::SwitchStrip)},
        BitCase{"Ex5Bit0", inq::kAbilityEx5, 0x01, false,
                Cap(cap::FWSearchLeadSideEdge) + Dfs2(dfs2::LeadingSideEdge)},
        BitCase{"Ex6Bit6", inq::kAbilityEx6, 0x40, false, Dfs2(dfs2::DoHousekeeping)},
        BitCase{"Ex6Bit5", inq::kAbilityEx6, 0x20, true, Cap2(cap2::SupportPaperLength)},
        BitCase{"Ex6Bit3", inq::kAbilityEx6, 0x08, false, Cap(cap::NeedDoPaperFeedPerTime)},
        BitCase{"Ex6Bit2", inq::kAbilityEx6, 0x04, true, Cap2(cap2::SupportReadBackground)},
        BitCase{"Ex6Bit1", inq::kAbilityEx6, 0x02, false, Dfs2(dfs2::ReadWriteNVMData)},
        BitCase{"Ex7Bit7", inq::kAbilityEx7, 0x80, true, Cap2(cap2::SupportContinuousScan)},
        BitCase{"Ex7Bit5", inq::kAbilityEx7, 0x20, true, Cap2(cap2::Is3PassADF)},
        BitCase{"Ex7Bit4", inq::kAbilityEx7, 0x10, true, Cap2(cap2::SupportHTuneScanLength)},
        BitCase{"Ex7Bit1", inq::kAbilityEx7, 0x02, true, Cap(cap::ADFCanScanUnlimitedLength)},
        BitCase{"Ex7Bit0", inq::kAbilityEx7, 0x01, true, Cap2(cap2::HaveUltraSonicSensor)},
        BitCase{"Ex7Bit6", inq::kAbilityEx7, 0x40, false, Cap2(cap2::SupportYCbCr) + Dfs2(dfs2::SetColorMatrix)},
        BitCase{"Ex8Bit7", inq::kAbilityEx8, 0x80, true, Cap2(cap2::CanMultifeedStopAndContinue)},
        BitCase{"Ex8Bit6", inq::kAbilityEx8, 0x40, true, Cap2(cap2::CanDisablePaperJamSensor)},
        BitCase{"Ex8Bit5", inq::kAbilityEx8, 0x20, true, Cap2(cap2::CanEjectPaperOppositeDirection)},
        BitCase{"Ex8Bit2", inq::kAbilityEx8, 0x04, true, Cap3(cap3::SupportSendUltrasonicArea)},
        BitCase{"Ex8Bit1", inq::kAbilityEx8, 0x02, true, Cap3(cap3::IntelligentMultiFeed)},
        BitCase{"Ex8Bit0", inq::kAbilityEx8, 0x01, true, Cap3(cap3::SupportPreFeed)},
        BitCase{"PaperHandlingBit7", inq::kPaperHandlingMode, 0x80, true, Cap3(cap3::NotSupportPageScan)},
        BitCase{"Ex9Bit7", inq::kAbilityEx9, 0x80, true, Cap3(cap3::SupportManageIntelligentMultiFeed)},
        BitCase{"LeftEdge", inq::kEdgeSupport, 0x01, false, Cap2(cap2::SupportLeftEdge)},
        BitCase{"RightEdge", inq::kEdgeSupport, 0x02, false, Cap2(cap2::SupportRightEdge)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Abilities, EveryDeviceOffersTheBaseFunctions)
{
    OpenWith(BareInquiry());
    const SCANNERABILITYEX r = AbilityEx();
    // The functions present with no optional bit set. With scanner type 0xA0 the log test below
    // expects 0x82418BFF instead; the one bit of difference, 0x08, is the feeder status function.
    EXPECT_EQ(+r.DriverFunctionSupport, 0x82418BF7u);
    EXPECT_EQ(+r.DriverFunctionSupport2, dfs2::GeneralOperation);
    EXPECT_EQ(+r.ScannerCapability, cap::CanDoPrescanRoughCalibraiton | cap::SpeedModeSupport |
                                       cap::SupportKeepGammaTable | cap::SupportKeepWindowParam);
    EXPECT_EQ(+r.ScannerCapability2, 0u);
    EXPECT_EQ(+r.ScannerCapability3, 0u);
}

TEST_F(Abilities, ATransparencyUnitNeedsItsBitAndBothSizes)
{
    // The length stays at 3000, so the width alone decides: 0 leaves the transparency capabilities
    // and the light switch function off although the inquiry bit is set, and 2400 turns them on.
    for (uint16_t width : {0, 2400}) {
        qmsim::InquiryFields fields = BareInquiry();
        fields.extendedAbility = 0x80;
        fields.transparencyMaxWidth = width;
        fields.transparencyMaxLength = 3000;
        OpenWith(fields);
        const SCANNERABILITYEX r = AbilityEx();
        const bool expected = width != 0;
        EXPECT_EQ((r.ScannerCapability & (cap::TransCap | cap::FlatbedTransLightSwitchCap)) != 0, expected);
        EXPECT_EQ((r.DriverFunctionSupport & dfs::FlatbedTransLightSwitch) != 0, expected);
        scanner.reset();
    }
}

TEST_F(Abilities, UltrasonicAreaAndMultiFeedNeedSensors)
{
    qmsim::InquiryFields fields = BareInquiry();
    fields.scannerType = 0x20;
    // 0x06 is 0x04 for the ultrasonic area plus 0x02 for multi-feed. With a feeder but no sensor
    // the whole third word stays 0; a single sensor is enough to bring both bits in.
    fields.abilityEx8 = 0x06;
    OpenWith(fields);
    EXPECT_EQ(+AbilityEx().ScannerCapability3, 0u);
    scanner.reset();
    fields.ultrasonicSensorCount = 1;
    OpenWith(fields);
    EXPECT_EQ(+AbilityEx().ScannerCapability3, cap3::SupportSendUltrasonicArea | cap3::IntelligentMultiFeed);
}

TEST_F(Abilities, AFeederAddsBatchScanTheSensorCountAndTheFeederStatus)
{
    qmsim::InquiryFields fields = BareInquiry();
    // The inquiry names three sensors from the start, yet the record reports 0 until there is a
    // feeder. Changing nothing but the scanner type to 0x20 then makes the count 3 and adds the
    // two feeder bits.
    fields.ultrasonicSensorCount = 3;
    OpenWith(fields);
    SCANNERABILITYEX r = AbilityEx();
    EXPECT_EQ(+r.UltraSonicSensorCount, 0);
    EXPECT_EQ(r.ScannerCapability2 & cap2::SupportBatchScan, 0u);
    EXPECT_EQ(r.DriverFunctionSupport & dfs::GetADFStatus, 0u);
    scanner.reset();

    fields.scannerType = 0x20;
    OpenWith(fields);
    r = AbilityEx();
    EXPECT_EQ(+r.UltraSonicSensorCount, 3);
    EXPECT_NE(r.ScannerCapability2 & cap2::SupportBatchScan, 0u);
    EXPECT_NE(r.DriverFunctionSupport & dfs::GetADFStatus, 0u);
}

// The fields copied from the inquiry, field by field.
TEST_F(Abilities, RecordsCarryTheInquiryFields)
{
    // The numbers differ from one another where possible, so that two fields swapped in the copy
    // would show up. Grey and colour resolutions, for instance, are four different values.
    qmsim::InquiryFields f = PlainInquiry();
    f.vendor = "pagemoor";
    f.product = "PM-TEST";
    // The trailing blank is there to be trimmed: four characters in the inquiry become "2.1" in
    // both records.
    f.revision = "2.1 ";
    f.ability = 0x10;
    // With extendedAbility at 0 the resolutions come from maxRes in hundreds, as a later test
    // shows; with 0x20 the four resolution words set below are the ones reported.
    f.extendedAbility = 0x20;
    f.maxGrayXRes = 1200;
    f.maxGrayYRes = 2400;
    f.maxColorXRes = 600;
    f.maxColorYRes = 1800;
    f.channelsPerPixel = 0x43;
    f.bitsPerChannel = 0x10;
    f.halftoneNum = 4;
    f.errorDiffusionNum = 2;
    // Ten entries go in but the record's index is compared over eight places. The ninth entry, 1,
    // must not spill into ReserveA, which is expected to be 0.
    f.halftoneIndex = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    f.maxShadingTarget = 777;
    f.transparencyMaxWidth = 1000;
    f.transparencyMaxLength = 1100;
    f.flatbedMaxWidth = 2550;
    f.flatbedMaxLength = 3507;
    f.adfMaxWidth = 2560;
    f.adfMaxLength = 4200;
    f.opticalResEx = 1200;
    f.buttonNumber = 4;
    f.yCbCrCapability = 0x08;
    f.colorPixelBound = 2;
    f.grayPixelBound = 4;
    f.gray4BitsPixelBound = 6;
    f.lineartPixelBound = 8;
    f.halftonePixelBound = 4;
    f.errorDiffusionPixelBound = 2;
    // Bit 3 is clear, which stands for high/shadow and invert in hardware. The short record below
    // accordingly shows 1 in both HighShadow and Invert.
    f.abilityEx1 = 0x00;
    f.abilityEx4 = 0x00;  // no accessory query
    OpenWith(f);

    const SCANNERABILITYEX x = AbilityEx();
    EXPECT_STREQ(x.VendorName, "Pagemoor");
    EXPECT_STREQ(x.ModelName, "PM-TEST");
    EXPECT_STREQ(x.FirmwareVersion, "2.1");
    EXPECT_STREQ(x.PortType, "USB");
    EXPECT_STREQ(x.PortAddress, "USB");
    EXPECT_EQ(std::vector<uint8_t>(x.HalftoneIndex, x.HalftoneIndex + 8),
              (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(+x.ReserveA, 0u);
    EXPECT_EQ(+x.FlatbedMaxWidth, 2550);
    EXPECT_EQ(+x.FlatbedMaxLength, 3507);
    EXPECT_EQ(+x.ADFMaxWidth, 2560);
    EXPECT_EQ(+x.ADFMaxLength, 4200);
    EXPECT_EQ(+x.OpticalRes, 1200);
    EXPECT_EQ(+x.MaxGrayXRes, 1200);
    EXPECT_EQ(+x.MaxGrayYRes, 2400);
    EXPECT_EQ(+x.MaxColorXRes, 600);
    EXPECT_EQ(+x.MaxColorYRes, 1800);
    EXPECT_EQ(+x.ImageType, 0xC0);
    EXPECT_EQ(+x.ScanMethod, 0xA0);
    EXPECT_EQ(+x.ReserveB, 0);
    EXPECT_EQ(+x.ChannelsPerPixel, 0x43);
    EXPECT_EQ(+x.BitsPerChannel, 0x10);
    EXPECT_EQ(+x.HalftoneNum, 4);
    EXPECT_EQ(+x.ErrorDiffusionNum, 2);
    EXPECT_EQ(+x.LineartPixelBound, 8);
    EXPECT_EQ(+x.GrayPixelBound, 4);
    EXPECT_EQ(+x.ColorPixelBound, 2);
    EXPECT_EQ(+x.HalftonePixelBound, 4);
    EXPECT_EQ(+x.ErrorDiffusionPixelBound, 2);
    EXPECT_EQ(+x.Gray4bitsPixelBound, 6);
    EXPECT_EQ(+x.TransparencyMaxWidth, 1000);
    EXPECT_EQ(+x.TransparencyMaxLength, 1100);
    EXPECT_EQ(+x.MaxShadingTarget, 777);
    EXPECT_EQ(+x.ButtonNumber, 4);
    EXPECT_EQ(+x.ExtIndex, 0);
    EXPECT_EQ(+x.YCbCrCapability, 8);
    // Reserved bytes must be written as 0. The 0xCC pattern from the helper makes this a real
    // check rather than one that passes on memory that happened to be zero.
    for (uint8_t byte : {x.Reserve1, x.bBackgroundColor, x.Reserve2[0], x.Reserve2[1], x.Reserve2[2]})
        EXPECT_EQ(byte, 0);
    const SCANNERABILITYEX stored = scanner->StoredAbilityEx();
    // The scanner's stored copy must match what the caller received byte for byte, which also
    // covers anything not named in the checks above.
    EXPECT_EQ(0, memcmp(&stored, &x, sizeof x));

    const SCANNERABILITY a = Ability();
    // Model is a fixed field of eight characters that need not end in a null, so it is compared by
    // length. "PM-TEST" has seven characters, and the eighth byte must be the null.
    EXPECT_EQ(std::string(a.Model, 8), std::string("PM-TEST\0", 8));
    EXPECT_EQ(std::string(a.FWversion, 4), std::string("2.1\0", 4));
    EXPECT_EQ(+a.OpticalRes, 1200);
    // The short record has a single pair of resolutions and takes the colour pair, 600 by 1800,
    // not the grey pair of 1200 by 2400.
    EXPECT_EQ(+a.MaxXRes, 600);
    EXPECT_EQ(+a.MaxYRes, 1800);
    EXPECT_EQ(+a.DataWidth, 0x89);
    EXPECT_EQ(+a.HasExtendAbility, 1);
    EXPECT_EQ(+a.ImageType, 0xC0);
    EXPECT_EQ(+a.ScanMethod, 0xA0);
    EXPECT_EQ(+a.FlatbedMaxWidth, 2550);
    EXPECT_EQ(+a.FlatbedMaxLength, 3507);
    EXPECT_EQ(+a.ADFMaxWidth, 2560);
    EXPECT_EQ(+a.ADFMaxLength, 4200);
    EXPECT_EQ(+a.Reserved1, 0);
    // One count serves both kinds here: 4 halftones and 2 error diffusions give 6.
    EXPECT_EQ(+a.HalftoneNum, 6);
    EXPECT_EQ(+a.HighShadow, 1);
    EXPECT_EQ(+a.Invert, 1);
    EXPECT_EQ(+a.TransparencyMaxWidth, 1000);
    EXPECT_EQ(+a.TransparencyMaxLength, 1100);
    // The short record reports no buttons even though the inquiry gives 4 and the extended record
    // passes that on.
    EXPECT_EQ(+a.ButtonNumber, 0);
    EXPECT_EQ(std::vector<uint8_t>(a.Reserved2, a.Reserved2 + 5), std::vector<uint8_t>(5, 0));
}

TEST_F(Abilities, ResolutionsInHundredsWhenTheDeviceGivesNoWords)
{
    qmsim::InquiryFields f = PlainInquiry();
    f.extendedAbility = 0x00;
    // The unit is a hundred: 6 becomes 600, and that one value fills both directions for grey and
    // for colour.
    f.maxRes = 6;
    OpenWith(f);
    const SCANNERABILITYEX x = AbilityEx();
    for (uint16_t res : {x.MaxGrayXRes, x.MaxGrayYRes, x.MaxColorXRes, x.MaxColorYRes})
        EXPECT_EQ(res, 600);
    const SCANNERABILITY a = Ability();
    EXPECT_EQ(+a.MaxXRes, 600);
    EXPECT_EQ(+a.MaxYRes, 600);
}

struct ImageTypeCase {
    uint8_t ability;
    uint8_t abilityEx7;
    uint16_t imageType;
};

class ImageType : public Abilities, public ::testing::WithParamInterface<ImageTypeCase> {};

// Both records must give the same image type, so a change to the mapping in one of them alone
// fails here.
TEST_P(ImageType, FollowsTheAbilityBits)
{
    qmsim::InquiryFields f = BareInquiry();
    f.ability = GetParam().ability;
    f.abilityEx7 = GetParam().abilityEx7;
    OpenWith(f);
    EXPECT_EQ(+AbilityEx().ImageType, +GetParam().imageType);
    EXPECT_EQ(+Ability().ImageType, +GetParam().imageType);
}

// The ability bits are not mapped one by one: 0x10 gives 0xC0 and 0x20 gives 0xA0, but 0x70 gives
// the plain 0x80. Bit 6 of abilityEx7 adds 0x10. The last case shows that the low half of the
// ability has no effect: 0x2F counts like 0x20, so 0xA0 with 0x10 added gives 0xB0.
INSTANTIATE_TEST_SUITE_P(Inquiry, ImageType,
                         ::testing::Values(ImageTypeCase{0x00, 0, 0x80}, ImageTypeCase{0x20, 0, 0xA0},
                                           ImageTypeCase{0x50, 0, 0xA0}, ImageTypeCase{0x70, 0, 0x80},
                                           ImageTypeCase{0x10, 0, 0xC0}, ImageTypeCase{0x30, 0x40, 0x90},
                                           ImageTypeCase{0x2F, 0x40, 0xB0}));

TEST_F(Abilities, AnOddColourBoundIsDoubledForYCbCr)
{
    qmsim::InquiryFields f = BareInquiry();
    // An odd bound of 3 becomes 6 when the device offers YCbCr, which abilityEx7 bit 6 announces.
    // The channels byte gains 0x10 at the same time, going from 0x03 to 0x13.
    f.colorPixelBound = 3;
    f.abilityEx7 = 0x40;
    f.channelsPerPixel = 0x03;
    OpenWith(f);
    const SCANNERABILITYEX x = AbilityEx();
    EXPECT_EQ(+x.ColorPixelBound, 6);
    EXPECT_EQ(+x.ChannelsPerPixel, 0x13);
}

TEST_F(Abilities, BoundsOfferedToTheCallerReplaceTheDevicesOnes)
{
    qmsim::InquiryFields f = BareInquiry();
    // These bounds are replaced rather than copied: 16, 4 and 12 all become 8, grey goes from 32
    // to 1 and colour from 16 to 2. The choice does not rest on one bound by itself, since a
    // halftone bound of 4 stays 4 in RecordsCarryTheInquiryFields but becomes 8 with this inquiry.
    f.lineartPixelBound = 16;
    f.halftonePixelBound = 4;
    f.errorDiffusionPixelBound = 12;
    f.grayPixelBound = 32;
    f.colorPixelBound = 16;
    OpenWith(f);
    const SCANNERABILITYEX x = AbilityEx();
    EXPECT_EQ(+x.LineartPixelBound, 8);
    EXPECT_EQ(+x.HalftonePixelBound, 8);
    EXPECT_EQ(+x.ErrorDiffusionPixelBound, 8);
    EXPECT_EQ(+x.GrayPixelBound, 1);
    EXPECT_EQ(+x.ColorPixelBound, 2);
}

struct FeederCase {
    const char* name;
    uint8_t scannerType;
    uint8_t abilityEx4;
    // Becomes bit 0 of the first accessory byte, the device's answer when it is asked whether the
    // feeder is there.
    bool feederAttached;
    // Whether the driver is expected to ask at all. A device can have a detached feeder and still
    // be taken at its inquiry's word if it is not asked.
    bool queried;
    uint16_t scanMethod;   // of the extended record (duplex adds 0x04)
    uint8_t shortMethod;   // of the short record
};

void PrintTo(const FeederCase& c, std::ostream* out) { *out << c.name; }

class Accessories : public Abilities, public ::testing::WithParamInterface<FeederCase> {};

TEST_P(Accessories, DecideWhetherTheFeederCounts)
{
    const FeederCase& c = GetParam();
    qmsim::InquiryFields f = BareInquiry();
    f.scannerType = c.scannerType;
    f.abilityEx4 = c.abilityEx4;
    f.abilityEx5 = 0xA0;  // duplex, no line colour pack
    OpenWith(f);
    // Set after the device is opened, because the query belongs to the ability calls and not to
    // the configuration.
    device->accessories[0] = c.feederAttached ? 0x01 : 0x00;

    const SCANNERABILITYEX x = AbilityEx();
    // Counted before the short record is requested, since Get_Scanner_Ability makes an accessory
    // query of its own.
    EXPECT_EQ(device->CommandsOf(kOpRead, kAccessories).size(), c.queried ? 1u : 0u);
    EXPECT_EQ(+x.ScanMethod, +c.scanMethod);
    // The scan method itself tells whether a feeder was accepted: 0xA4 & 0x74 is 0x24, while 0x80
    // & 0x74 is 0. The status function and the duplex capability must agree with it, so a feeder
    // found to be missing takes its dependent bits with it.
    const bool feeder = (c.scanMethod & 0x74) != 0;
    EXPECT_EQ((x.DriverFunctionSupport & dfs::GetADFStatus) != 0, feeder);
    EXPECT_EQ((x.ScannerCapability2 & cap2::SupportDuplex) != 0, feeder);

    EXPECT_EQ(+Ability().ScanMethod, +c.shortMethod);
    if (c.queried) {
        // The latest query is the one made for the short record. It is checked only where a query
        // is expected, because back() on an empty list is undefined.
        const FakeCommand read = device->CommandsOf(kOpRead, kAccessories).back();
        EXPECT_EQ(read.Qualifier(), 0x0A0D);
        EXPECT_EQ(read.cdb[8], 8);
    }
}

// With the feeder attached, 0xA0 gains 0x04 for duplex and becomes 0xA4 in the extended record,
// while the short record keeps 0xA0. When the feeder is missing, 0x34 falls back to 0x80, but
// 0x14, which lacks the 0x20 bit, falls to 0 and leaves no scan method. The last case has the
// query bit set but no feeder to ask about.
INSTANTIATE_TEST_SUITE_P(
    AbilityEx4, Accessories,
    ::testing::Values(FeederCase{"Attached", 0xA0, 0x80, true, true, 0xA4, 0xA0},
                      // Feeder and flatbed without the feeder: flatbed.
                      FeederCase{"DetachedFeederAndFlatbed", 0x34, 0x80, false, true, 0x80, 0x80},
                      FeederCase{"DetachedFeederOnly", 0x14, 0x80, false, true, 0x00, 0x00},
                      FeederCase{"NotAsked", 0x20, 0x00, false, false, 0x24, 0x20},
                      FeederCase{"FlatbedIsNotAsked", 0x80, 0x80, false, false, 0x80, 0x80}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Abilities, AFailedAccessoryQueryKeepsTheExtendedRecordButFails)
{
    qmsim::InquiryFields f = BareInquiry();
    f.scannerType = 0x20;
    f.abilityEx4 = 0x80;
    f.abilityEx5 = 0xA0;
    OpenWith(f);
    device->FailOnce(kOpRead, kAccessories, QM_ERR_SCANNER_INTERNAL);
    // The helper cannot be used because it expects success. Here the call returns 0 and still
    // fills the record, so a caller must look at the result and not at whether the fields have
    // content.
    SCANNERABILITYEX x{};
    EXPECT_EQ(scanner->Get_Scanner_AbilityEx(&x, 0), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_SCANNER_INTERNAL);
    // 0x20 from the scanner type plus 0x04 for duplex.
    EXPECT_EQ(+x.ScanMethod, 0x24);  // the feeder stands as the inquiry says
    const SCANNERABILITYEX stored = scanner->StoredAbilityEx();
    EXPECT_EQ(0, memcmp(&stored, &x, sizeof x));
    EXPECT_TRUE(HasMessage(m_log.Messages(), "Get_ADF_Status.Read accessories error = 154"));

    // The first failure was used up by the extended record, so it is armed again for the short
    // one.
    device->FailOnce(kOpRead, kAccessories, QM_ERR_SCANNER_INTERNAL);
    SCANNERABILITY a{};
    EXPECT_EQ(scanner->Get_Scanner_Ability(&a, 0), 0);
    EXPECT_TRUE(HasMessage(m_log.Messages(), "CScanner::Get_Scanner_Ability, Read accessories error, gErrorCode=154"));
}

TEST_F(Abilities, ATestUnitReadyFailureFailsBothRecords)
{
    OpenWith(PlainInquiry());
    device->FailOnce(kOpTestUnitReady, -1, QM_ERR_POWER_OR_CABLE);
    SCANNERABILITYEX x{};
    EXPECT_EQ(scanner->Get_Scanner_AbilityEx(&x, 0), 0);
    // Armed once per call, because one failure serves one command. Both calls must stop at the
    // ready check and leave its error in gErrorCode.
    device->FailOnce(kOpTestUnitReady, -1, QM_ERR_POWER_OR_CABLE);
    SCANNERABILITY a{};
    EXPECT_EQ(scanner->Get_Scanner_Ability(&a, 0), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_POWER_OR_CABLE);
    std::vector<std::string> messages = m_log.Messages();
    EXPECT_TRUE(HasMessage(messages, "CScanner::Get_Scanner_AbilityEx, Test unit ready error, gErrorCode=101"));
    EXPECT_TRUE(HasMessage(messages, "CScanner::Get_Scanner_Ability, Test unit ready error, gErrorCode=101"));
}

TEST_F(Abilities, WithoutATransportBothFailWithNotFound)
{
    CScanner plain;
    SCANNERABILITYEX x{};
    SCANNERABILITY a{};
    EXPECT_EQ(plain.Get_Scanner_AbilityEx(&x, 0), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
    // Cleared between the calls; otherwise the second check would pass on the error left by the
    // first.
    gErrorCode = 0;
    EXPECT_EQ(plain.Get_Scanner_Ability(&a, 0), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_NOT_FOUND);
}

TEST_F(Abilities, TheIndexSelectsNothing)
{
    OpenWith(PlainInquiry());
    SCANNERABILITYEX first{}, second{};
    // ASSERT rather than EXPECT: if either call failed, comparing the two zero-initialised records
    // would prove nothing.
    ASSERT_EQ(scanner->Get_Scanner_AbilityEx(&first, 0), 1);
    ASSERT_EQ(scanner->Get_Scanner_AbilityEx(&second, 1), 1);
    EXPECT_EQ(0, memcmp(&first, &second, sizeof first));
}

// ---- Names ----

struct VendorCase {
    const char* inquiry;
    const char* shown;
};

class VendorName : public Abilities, public ::testing::WithParamInterface<VendorCase> {};

TEST_P(VendorName, IsTrimmedAndTheBrandsAreNormalised)
{
    qmsim::InquiryFields f = PlainInquiry();
    f.vendor = GetParam().inquiry;
    OpenWith(f);
    EXPECT_STREQ(AbilityEx().VendorName, GetParam().shown);
}

// Case is ignored and the match is on the beginning of the name. "zentraBX" and "ZENTRAB" both
// become ZENTRABOX, and "PAGEMOOX" becomes Pagemoor despite its last letter. "ZENTRA", one letter
// shorter, is too little to match and stays as it is, like a vendor that is not in the list.
INSTANTIATE_TEST_SUITE_P(Inquiry, VendorName,
                         ::testing::Values(VendorCase{"zentraBX", "ZENTRABOX"}, VendorCase{"ZENTRAB", "ZENTRABOX"},
                                           VendorCase{"PAGEMOOX", "Pagemoor"}, VendorCase{"KORVANE", "KORVANE"},
                                           VendorCase{"ZENTRA", "ZENTRA"}));

TEST_F(Abilities, TheNvramNameReplacesTheInquiryName)
{
    qmsim::InquiryFields f = PlainInquiry();
    f.product = "PM-TEST";
    qmsim::NvramFields n;
    n.formalName = "FORMAL NAME 16CH";  // 16 characters, no terminator in the record
    // The steps are written out because the NVRAM image has to be in place before Configure runs.
    Attach(0x3f2a, 0x0f00);
    SetInquiry(f);
    SetNvram(n);
    ASSERT_EQ(Configure(), 1);

    EXPECT_STREQ(AbilityEx().ModelName, "FORMAL NAME 16CH");
    // The short record holds eight characters, so the 16-character name is cut there without a
    // terminator.
    EXPECT_EQ(std::string(Ability().Model, 8), "FORMAL N");
}

TEST_F(Abilities, AnUnsetNvramNameIsRepairedOnceByTheExtendedRecordOnly)
{
    qmsim::NvramFields n;
    n.formalName = "";  // 16 x 0xFF
    // A serial number and a power-off time are set so that the comparison below would notice if
    // the repair damaged the rest of the image.
    n.serialNumber = "SN-1";
    n.powerOffTime = 0x1234;
    Attach(0x3f2a, 0x0f00);
    SetInquiry(PlainInquiry());
    SetNvram(n);
    ASSERT_EQ(Configure(), 1);
    const qmsim::NvramImage before = device->nvram;

    // The short record goes first: it falls back to the inquiry name but must not write anything,
    // which the empty list of sends proves before the extended record makes its repair.
    EXPECT_EQ(std::string(Ability().Model, 8), std::string("PM-TEST\0", 8));
    EXPECT_TRUE(device->CommandsOf(kOpSend).empty());

    EXPECT_STREQ(AbilityEx().ModelName, "PM-TEST");
    const std::vector<FakeCommand> sends = device->CommandsOf(kOpSend, kNvmWrite);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].Qualifier(), 0);
    // The length is asserted first because the std::equal below reads as many bytes from the
    // written data as the expected image holds.
    ASSERT_EQ(sends[0].written.size(), 128u);
    qmsim::NvramImage expected = before;
    // The name takes 16 bytes, offsets 102 to 117. The repair turns them from 0xFF to 0 and writes
    // the whole image of 128 bytes back, so the remaining bytes must come out as they were read.
    std::fill(expected.begin() + 102, expected.begin() + 118, 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sends[0].written.begin()));

    AbilityEx();
    EXPECT_EQ(device->CommandsOf(kOpSend).size(), 1u);  // repaired already
}

TEST_F(Abilities, AFailedNvramReadFailsTheShortRecordOnly)
{
    OpenWith(PlainInquiry());
    // The same failed read has two outcomes. The extended record falls back to the inquiry's
    // product name and succeeds, while the short record reports the error, so the failure is armed
    // again before the second call.
    device->FailOnce(kOpRead, kNvmRead, QM_ERR_SCANNER_INTERNAL);
    SCANNERABILITYEX x{};
    EXPECT_EQ(scanner->Get_Scanner_AbilityEx(&x, 0), 1);
    EXPECT_STREQ(x.ModelName, "PM-TEST");

    device->FailOnce(kOpRead, kNvmRead, QM_ERR_SCANNER_INTERNAL);
    SCANNERABILITY a{};
    EXPECT_EQ(scanner->Get_Scanner_Ability(&a, 0), 0);
    std::vector<std::string> messages = m_log.Messages();
    EXPECT_TRUE(HasMessage(messages, "InquiryToAbility.Read_NVM_Data fail"));
    EXPECT_TRUE(HasMessage(messages, "CScanner::Get_Scanner_Ability, InquirytoAbility error, gErrorCode=154"));
}

// The configured series word and prefix word of the model-name rewrite.
TEST_F(Abilities, ASeriesNameWithADigitInItsNinthPlaceGetsThePrefix)
{
    ModelConfiguration configuration;
    configuration.seriesWord = "PM-5100";
    configuration.prefixWord = "Pagemoor";
    SetModelConfigurationForTesting(&configuration);
    // The prefix needs the series word at the start, in either case, and a digit in the ninth
    // place. "PM-5100 2G" has its 2 there, but "PM-5100 G2" has a G, and "PM-510" is too short to
    // match. In the second case 8 letters, a blank and the first 10 characters make the 19 that
    // are kept, in the device's own spelling.
    for (const auto& [product, shown] : std::vector<std::pair<std::string, std::string>>{
             {"PM-5100 2G", "Pagemoor PM-5100 2G"},
             {"pm-5100x9ABCDEFG", "Pagemoor pm-5100x9A"},  // cut to 19 characters
             {"PM-5100 G2", "PM-5100 G2"},
             {"PM-510", "PM-510"}}) {
        qmsim::InquiryFields f = PlainInquiry();
        f.product = product;
        f.abilityEx3 = 0;  // no NVRAM name
        OpenWith(f);
        EXPECT_STREQ(AbilityEx().ModelName, shown.c_str()) << product;
        scanner.reset();
    }
}

// ---- The quirks of the abilities ----

class AbilityQuirks : public Abilities {
protected:
    // Ties one quirk to the test device's two identifiers and installs the table before opening,
    // so that the quirk is known when the scanner is configured.
    void OpenWithQuirk(Quirk quirk, const qmsim::InquiryFields& fields)
    {
        m_configuration.rows = {{{{0x3f2a, 0x0f00}}, {}, {quirk}}};
        SetModelConfigurationForTesting(&m_configuration);
        OpenWith(fields);
    }
    // A member rather than a local of OpenWithQuirk, because its address is handed over and must
    // remain valid for the calls that the test makes afterwards.
    ModelConfiguration m_configuration;
};

TEST_F(AbilityQuirks, TheOemBrandLosesTransparencyAndSomeFunctions)
{
    qmsim::InquiryFields f = PlainInquiry();
    // The inquiry offers what the quirk must take away, or the checks would pass without it. 0xB3
    // holds 0x80 for transparency, 0x10 for software calibration and 0x03 for the product bits;
    // 0x82 in abilityEx4 asks for the accessory query and the PRNU test; abilityEx5 at 0 would add
    // line colour packing.
    f.extendedAbility = 0xB3;
    f.transparencyMaxWidth = 2000;
    f.transparencyMaxLength = 2000;
    f.abilityEx4 = 0x82;
    f.abilityEx5 = 0x00;
    f.abilityEx1 = 0x10;
    f.scannerType = 0x20;
    OpenWithQuirk(QUIRK_ZENTRABOX, f);
    const SCANNERABILITYEX x = AbilityEx();
    EXPECT_EQ(+x.TransparencyMaxWidth, 0);
    EXPECT_EQ(+x.TransparencyMaxLength, 0);
    EXPECT_EQ(x.DriverFunctionSupport & (dfs::ResetScanner | dfs::SetSpeedMode), 0u);
    EXPECT_EQ(x.ScannerCapability2 & (cap2::SupportSWCalibration | cap2::SWDoLineColorPack |
                                      cap2::SupportDetectAccessories | cap2::IsQuenmarProduct |
                                      cap2::SupportPRNUTest),
              0u);
    EXPECT_EQ(x.DriverFunctionSupport2 & (dfs2::DetectOtherAccessories | dfs2::GeneralOperation), 0u);
    // Neither the accessory query nor the NVRAM name.
    EXPECT_TRUE(device->CommandsOf(kOpRead).empty());
    // The feeder stands as the inquiry gives it, since no accessory query is made that could
    // remove it.
    EXPECT_EQ(+x.ScanMethod, 0x20);
    Ability();
    EXPECT_TRUE(device->CommandsOf(kOpRead).empty());
}

TEST_F(AbilityQuirks, ModelNameQuirksKeepTheNvramUnread)
{
    for (Quirk quirk : {QUIRK_VNT, QUIRK_NO_READ_MODELNAME_FROM_NVRAM}) {
        qmsim::InquiryFields f = PlainInquiry();
        // Leaves the accessory query out, so the name is the one thing either record could want to
        // read from the device here.
        f.abilityEx4 = 0;
        OpenWithQuirk(quirk, f);
        AbilityEx();
        Ability();
        EXPECT_TRUE(device->CommandsOf(kOpRead, kNvmRead).empty()) << QuirkName(quirk);
        scanner.reset();
    }
}

TEST_F(AbilityQuirks, ForcedAccessoryQueryWithoutTheInquiryBit)
{
    qmsim::InquiryFields f = BareInquiry();
    f.scannerType = 0x20;
    f.abilityEx4 = 0x00;
    OpenWithQuirk(QUIRK_FORCE_READ_ACCESSORIES, f);
    // No feeder is attached, so the forced query has a visible effect: 0x20 turns into 0x80 in
    // both records. Without the quirk, abilityEx4 at 0 would leave the feeder unquestioned, as in
    // the NotAsked case. Each record makes its own query, hence two reads.
    device->accessories[0] = 0;
    EXPECT_EQ(+AbilityEx().ScanMethod, 0x80);
    EXPECT_EQ(+Ability().ScanMethod, 0x80);
    EXPECT_EQ(device->CommandsOf(kOpRead, kAccessories).size(), 2u);
}

TEST_F(AbilityQuirks, DisabledStripSwitchingHidesTheFunction)
{
    qmsim::InquiryFields f = BareInquiry();
    // Strip switching needs a feeder and bit 1 of abilityEx5. Both are given here, 0x82 being that
    // bit plus 0x80 for no line colour pack, so the missing function can be put down to the quirk.
    f.scannerType = 0x20;
    f.abilityEx5 = 0x82;
    OpenWithQuirk(QUIRK_DISABLE_SWITCH_STRIP, f);
    EXPECT_EQ(AbilityEx().DriverFunctionSupport2 & dfs2::SwitchStrip, 0u);
}

TEST_F(Abilities, TheUnlimitedLengthNeedsNoFeeder)
{
    qmsim::InquiryFields f = BareInquiry();
    // A second way to the unlimited length: the value 0xFFFF in the maximum length sets the
    // capability on a flatbed-only device, whereas bit 1 of abilityEx7 is tested with a feeder
    // present.
    f.adfMaxLength = 0xFFFF;
    OpenWith(f);
    EXPECT_NE(AbilityEx().ScannerCapability & cap::ADFCanScanUnlimitedLength, 0u);
}

TEST_F(Abilities, TheRecordsAreLogged)
{
    qmsim::InquiryFields fields = BareInquiry();
    // Flatbed and feeder together, so the logged values include the feeder status bit: 0x82418BF7
    // with 0x08 added is 0x82418BFF.
    fields.scannerType = 0xA0;
    OpenWith(fields);
    AbilityEx();
    Ability();
    std::vector<std::string> messages = m_log.Messages();
    EXPECT_TRUE(HasMessage(messages, "===========ScannerAbilityEx==========="));
    EXPECT_TRUE(HasMessage(messages, "VendorName = Pagemoor"));
    EXPECT_TRUE(HasMessage(messages, "DriverFunctionSupport = 0x82418BFF"));
    EXPECT_TRUE(HasMessage(messages, "Reserve[4] = 0"));
    EXPECT_TRUE(HasMessage(messages, "===========ScannerAbility==========="));
    EXPECT_TRUE(HasMessage(messages, "Model = PM-TEST"));
    EXPECT_TRUE(HasMessage(messages, "ScanMethod = 0xA0"));
}

}  // namespace
