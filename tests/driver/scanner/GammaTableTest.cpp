// Gamma tables through SetGammaTable over the simulated scanner: the device
// tables in each chip's format as the device receives them, the application
// store with its rear copies, the pad values, the inversion for binary scans,
// the curves of the drop-out models, refused sizes, the 16-bit tables, and
// the curve maker on its own.
#include "support/SimulatedScannerTest.h"

#include <array>

using namespace qmsim;

namespace qmtest {
namespace {

using Curve = std::array<uint8_t, 256>;

Curve Descending()
{
    Curve c;
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<uint8_t>(255 - i);
    return c;
}

Curve Identity()
{
    Curve c;
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<uint8_t>(i);
    return c;
}

SCANPARAMETER Flatbed(uint8_t mode, uint8_t bitsPerPixel, uint8_t colorFilter = 0)
{
    SCANPARAMETER p{};
    p.Width = 2400;
    p.Length = 300;
    p.PixelNum = 2400;
    p.LineNum = 300;
    p.ScanMode = mode;
    p.BitsPerPixel = bitsPerPixel;
    p.Xres = p.YRes = 300;
    p.ColorFilter = colorFilter;
    return p;
}

class GammaTables : public SimulatedScannerTest {
protected:
    // Opens `model`, sets gray parameters and the curve for all front tables.
    void OpenAndSet(const char* model, const std::function<void(ModelDescription&)>& tweak, const Curve& curve)
    {
        ASSERT_TRUE(Open(model, tweak));
        SCANPARAMETER p = Flatbed(2, 8);
        ASSERT_EQ(SetScanParameter(&p), 1);
        Curve table = curve;
        ASSERT_EQ(SetGammaTable(table.data(), 0, 256), 1);
    }

    // The device tables as the device reader sends them at page set-up.
    std::vector<std::vector<uint8_t>> SentTables()
    {
        EXPECT_EQ(ScannerInst->pIoObject->SendGamma(ScannerInst->pDefaultGamma, ScannerInst->GammaTableSize, 0), 1);
        std::vector<std::vector<uint8_t>> tables;
        for (uint16_t channel = 0; channel < 3; ++channel)
            tables.push_back(device->StoredData(scsi::kDataTypeGamma, channel));
        return tables;
    }

    const uint8_t* Stored(size_t index) const { return ScannerInst->pAPGamma + index * 256; }
};

// ---- The device's table formats ----

struct FormatCase {
    const char* name;
    const char* model;
    std::function<void(ModelDescription&)> tweak;
    bool identity;  // the device keeps identity tables whatever the curve
    size_t tableBytes;
    size_t entryBytes;  // 1: each level repeated to fill the table
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class GammaFormat : public GammaTables, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(GammaFormat, TheDeviceReceivesTheCurveInItsFormat)
{
    const FormatCase& c = GetParam();
    const Curve curve = Descending();
    OpenAndSet(c.model, c.tweak, curve);
    const Curve expected = c.identity ? Identity() : curve;
    for (const std::vector<uint8_t>& table : SentTables()) {
        ASSERT_EQ(table.size(), c.tableBytes);
        for (size_t level = 0; level < 256; ++level) {
            if (c.entryBytes == 1) {
                const size_t repeat = c.tableBytes / 256;
                for (size_t copy = 0; copy < repeat; ++copy)
                    ASSERT_EQ(table[level * repeat + copy], expected[level]) << level;
            } else {
                ASSERT_EQ(table[2 * level], 0) << level;
                ASSERT_EQ(table[2 * level + 1], expected[level]) << level;
            }
        }
    }
    // Front tables are kept for the driver-side gamma, with their rear copies.
    for (size_t index = 0; index < 6; ++index)
        EXPECT_EQ(memcmp(Stored(index), curve.data(), 256), 0) << index;
}

void Chip(ModelDescription& m, uint8_t asic)
{
    m.inquiry.asicShadingTableType = asic;
}

INSTANTIATE_TEST_SUITE_P(
    EachChip, GammaFormat,
    ::testing::Values(
        FormatCase{"OneByteEntries", "default", nullptr, false, 256, 1},
        FormatCase{"OneByteEntriesOfTheSeries", "default", [](ModelDescription& m) { Chip(m, 128); }, false, 256, 1},
        FormatCase{"SixteenCopiesOfEachLevel", "default", [](ModelDescription& m) { Chip(m, 3); }, false, 4096, 1},
        FormatCase{"BigEndianWords", "flatbed", nullptr, false, 512, 2},
        FormatCase{"BigEndianWordsOfTheChip8", "default", [](ModelDescription& m) { Chip(m, 8); }, false, 512, 2},
        FormatCase{"IdentityWhenTheDriverDoesGamma", "quirky", nullptr, true, 4096, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Application store, pad values, inversion ----

TEST_F(GammaTables, LineartOnAnInvertingChipComplementsTheTablesAndPadsBlack)
{
    ASSERT_TRUE(Open("flatbed", [](ModelDescription& m) { m.inquiry.abilityEx5 |= 0x02; }));  // strip switch
    SCANPARAMETER lineart = Flatbed(0, 1);
    ASSERT_EQ(SetScanParameter(&lineart), 1);
    Curve curve = Descending();
    curve[0] = 0x80;
    curve[220] = 0x40;
    ASSERT_EQ(SetGammaTable(curve.data(), 1, 256), 1);
    for (size_t level = 0; level < 256; ++level)
        ASSERT_EQ(Stored(0)[level], uint8_t(~curve[level])) << level;
    const std::vector<uint8_t> red = SentTables()[0];
    EXPECT_EQ(red[1], 0x7F);
    EXPECT_EQ(red[2 * 220 + 1], 0xBF);
    // Lineart pads with the colour of the curve's darkest input; the green
    // and blue pads are their curves' level 220.
    EXPECT_EQ(ScannerInst->byPadValue[0], 0xFF);
    EXPECT_EQ(ScannerInst->byPadValue[3], 0xFF);
    ASSERT_EQ(SetGammaTable(curve.data(), 2, 256), 1);
    EXPECT_EQ(ScannerInst->byPadValue[1], 0x40);
    EXPECT_EQ(ScannerInst->byPadValue[4], 0x40);

    // Behind a dark strip the binary pad turns over.
    ASSERT_EQ(SwitchStrip(1), 1);
    ASSERT_EQ(SetGammaTable(curve.data(), 1, 256), 1);
    EXPECT_EQ(ScannerInst->byPadValue[0], 0x00);
    EXPECT_EQ(ScannerInst->byPadValue[3], 0x00);
}

TEST_F(GammaTables, BackingQuirksDecideEveryPad)
{
    Curve curve = Descending();
    OpenAndSet("default", nullptr, curve);  // white backing
    for (uint8_t pad : ScannerInst->byPadValue)
        EXPECT_EQ(pad, 0xFF);
    TerminateDriver();

    OpenAndSet("quirky", nullptr, curve);  // black backing
    for (uint8_t pad : ScannerInst->byPadValue)
        EXPECT_EQ(pad, 0x00);
}

TEST_F(GammaTables, OnlyAChangedTableMarksTheParametersChanged)
{
    Curve curve = Descending();
    OpenAndSet("flatbed", nullptr, curve);
    ScannerInst->bParamChanged = 0;  // as the end of a page leaves it
    ASSERT_EQ(SetGammaTable(curve.data(), 0, 256), 1);
    EXPECT_EQ(ScannerInst->bParamChanged, 0);
    curve[17] ^= 1;
    ASSERT_EQ(SetGammaTable(curve.data(), 3, 256), 1);
    EXPECT_EQ(ScannerInst->bParamChanged, 1);
}

TEST_F(GammaTables, RearTablesStayInTheApplicationStore)
{
    const Curve front = Descending();
    OpenAndSet("flatbed", nullptr, front);
    Curve rear = Identity();
    rear[5] = 99;
    ASSERT_EQ(SetGammaTable(rear.data(), 16, 256), 1);
    for (size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(memcmp(Stored(index), front.data(), 256), 0) << index;
        EXPECT_EQ(memcmp(Stored(index + 3), rear.data(), 256), 0) << index;
    }
    EXPECT_EQ(SentTables()[0][2 * 5 + 1], front[5]);
}

TEST_F(GammaTables, ATableShorterThan256IsRefusedBeforeAnythingIsStored)
{
    ASSERT_TRUE(Open("flatbed"));
    std::vector<uint8_t> shortTable(100, 0x55);
    EXPECT_EQ(SetGammaTable(shortTable.data(), 0, 100), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_PARAMETER);
    EXPECT_EQ(ScannerInst->bInAPJobState, 0);
    for (size_t i = 0; i < 6 * 256; ++i)
        ASSERT_EQ(ScannerInst->pAPGamma[i], 0) << i;

    // A longer table: its first 256 levels.
    SCANPARAMETER gray = Flatbed(2, 8);
    ASSERT_EQ(SetScanParameter(&gray), 1);
    std::vector<uint8_t> longTable(4096, 0x33);
    EXPECT_EQ(SetGammaTable(longTable.data(), 1, 4096), 1);
    EXPECT_EQ(Stored(0)[255], 0x33);
    EXPECT_TRUE(LogHas("*** Set_Gamma_Table.Size != 256 ***"));
}

TEST_F(GammaTables, DropoutModelsGetTheirOwnCurveOnEveryColour)
{
    ASSERT_TRUE(Open("default"));
    PutDeviceInGroup(DropoutGrayGroup, 0x3f2a, 0x0101);
    SCANPARAMETER green = Flatbed(2, 8, 2);
    ASSERT_EQ(SetScanParameter(&green), 1);
    ASSERT_EQ(+ScannerInst->pFWparam->ColorFilter, 0);
    Curve identity = Identity();
    ASSERT_EQ(SetGammaTable(identity.data(), 2, 256), 1);

    // Gamma 1.8, offset 5, highlight 56: levels from 56 on are white.
    const struct {
        size_t level;
        uint8_t value;
    } golden[] = {{0, 29}, {28, 177}, {54, 252}, {56, 255}, {255, 255}};
    for (size_t index : {0, 1, 2, 4}) {
        for (const auto& g : golden)
            EXPECT_EQ(Stored(index)[g.level], g.value) << index << " " << g.level;
    }
    // The driver keeps the green channel of a colour scan: all three device
    // tables carry the curve.
    for (const std::vector<uint8_t>& table : SentTables())
        for (const auto& g : golden)
            EXPECT_EQ(table[g.level], g.value) << g.level;
}

TEST_F(GammaTables, SixteenBitTablesGoStraightToTheDevice)
{
    ASSERT_TRUE(Open("flatbed"));
    std::array<uint16_t, 256> table;
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint16_t>(0x1000 + i);
    ASSERT_EQ(ScannerInst->Set_Gamma_16Bit_Table(table.data(), 0, 256), 1);
    for (const std::vector<uint8_t>& sent : SentTables()) {
        EXPECT_EQ(sent[0], 0x10);
        EXPECT_EQ(sent[511], 0xFF);
    }
    // The count bounds what is read from the caller's table.
    std::array<uint16_t, 2> two = {0xABCD, 0x1234};
    ASSERT_EQ(ScannerInst->Set_Gamma_16Bit_Table(two.data(), 2, 2), 1);
    const std::vector<uint8_t> green = SentTables()[1];
    EXPECT_EQ((std::vector<uint8_t>(green.begin(), green.begin() + 6)),
              (std::vector<uint8_t>{0xAB, 0xCD, 0x12, 0x34, 0x10, 0x02}));
    gErrorCode = 0;
    EXPECT_EQ(ScannerInst->Set_Gamma_16Bit_Table(table.data(), 4, 256), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_ILLEGAL_PARAMETER);
}

// ---- The curve maker ----

TEST(MakeSpecialGamma, CurvesOfTheirArguments)
{
    const Curve source = Descending();
    const struct {
        const char* name;
        double gamma;
        int offset, contrast, highlight, shadow;
        std::vector<std::pair<size_t, uint8_t>> curve;  // level -> source level taken
    } cases[] = {
        {"neutral", 1.0, 0, 0, 255, 0, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        {"highlight 220", 1.0, 0, 0, 220, 0, {{0, 0}, {110, 127}, {219, 253}, {220, 255}, {255, 255}}},
        {"offset 60", 1.0, 60, 0, 220, 0, {{0, 60}, {150, 233}, {200, 255}}},
        {"contrast 5", 1.1, 0, 5, 168, 0, {{4, 0}, {5, 0}, {166, 253}, {167, 255}}},
        {"shadow 20", 1.0, 0, 0, 255, 20, {{19, 0}, {20, 0}, {21, 1}, {255, 255}}},
    };
    for (const auto& c : cases) {
        Curve out{};
        CScanner::MakeSpecialGamma(source.data(), out.data(), c.gamma, c.offset, c.contrast, c.highlight, c.shadow);
        for (const auto& [level, taken] : c.curve)
            EXPECT_EQ(out[level], source[taken]) << c.name << " level " << level;
    }
    // In place: the destination may be the source.
    Curve same = Descending();
    CScanner::MakeSpecialGamma(same.data(), same.data(), 1.0, 0, 0, 220, 0);
    EXPECT_EQ(same[219], source[253]);
}

}  // namespace
}  // namespace qmtest
