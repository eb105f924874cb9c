// Shading calibration before each page of a job, through the exports over a
// simulated sensor with known dark levels and column gains: the tables the
// driver sends make a flat white line flat at the format's targets, in the
// order and with the qualifiers the format asks for (a column already whiter
// than its target keeps a gain of one), whether a test loads the sensor or
// a model calibrates with its own; formats that cannot be read are refused
// or skipped without harm; at debug level 8 every read and table is dumped
// behind its header, as read and as sent, in a plain job of the default
// model too.
#include "ScanJobFixture.h"

#include "ShadingCalibration.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace qmtest {
namespace calibration_test {

using qmsim::ModelDescription;
using qmsim::ShadingSensor;

constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kSend10 = 0x2A;

struct Case {
    const char* name;
    ShadingSensor sensor;
    uint8_t mode;  // of the job: 2 gray, 4 colour
    bool trueGray;  // inquiry AbilityEx3 bit 7
    std::vector<uint16_t> darkQualifiers;  // of the dark SENDs, in order
    std::vector<uint16_t> gainQualifiers;
    uint16_t grayTarget = 0;
    bool unityGains = false;  // every column is brighter than its target
    // A model that calibrates with its own sensor, scanned as it is (none:
    // the flatbed made to calibrate, with `sensor` loaded).
    const char* model = nullptr;
    uint16_t side = 300;  // width and length of the job, 1/300 inch: whole multiples of the model's bounds
};

ShadingSensor Sensor(uint8_t ability1, bool colour, uint8_t bytesPerChannel = 1)
{
    ShadingSensor s;
    s.ability1 = ability1;
    s.colour = colour;
    s.bytesPerChannel = bytesPerChannel;
    return s;
}

// The sensor `model` calibrates with, its lines read in colour or gray.
ShadingSensor SensorOf(const char* model, bool colour)
{
    ShadingSensor s = *qmsim::FindModel(model)->shadingSensor;
    s.colour = colour;
    return s;
}

// Colour reads of samples of `bytesPerChannel` whose line count is `lines`: a
// count that is no multiple of three leaves a part of a line beyond the whole
// ones.
ShadingSensor ColourLines(uint8_t lines, uint8_t bytesPerChannel)
{
    ShadingSensor s = Sensor(0x04, true, bytesPerChannel);
    s.lineCount = lines;
    return s;
}

ShadingSensor TrueGrayTarget(uint16_t target)
{
    ShadingSensor s = Sensor(0x04, false);
    s.trueGrayTarget = target;
    return s;
}

// Targets below every column's white (the sensor's white is at least 100
// above its dark level).
ShadingSensor DimTargets(bool colour)
{
    ShadingSensor s = Sensor(0x04, colour);
    s.targets = {60, 60, 60};
    return s;
}

const Case kCases[] = {
    {"colour tables per channel", Sensor(0x04, true), 4, false, {3, 4, 5}, {0, 1, 2}},
    {"colour planar data as whole interleaved tables", Sensor(0x04 | 0x40 | 0x10, true), 4, false, {5}, {0x12}},
    {"colour interleaved data as whole tables", Sensor(0x04 | 0x10, true), 4, false, {5}, {0x12}},
    {"colour per channel even with whole tables", Sensor(0x04 | 0x10 | 0x01, true), 4, false, {3, 4, 5}, {0, 1, 2}},
    {"colour without dark calibration", Sensor(0x00, true), 4, false, {}, {0, 1, 2}},
    {"colour sixteen-bit samples", Sensor(0x04, true, 2), 4, false, {3, 4, 5}, {0, 1, 2}},  // 24 lines
    {"colour eight-bit samples of 25 lines", ColourLines(25, 1), 4, false, {3, 4, 5}, {0, 1, 2}},
    {"colour sixteen-bit samples of 25 lines", ColourLines(25, 2), 4, false, {3, 4, 5}, {0, 1, 2}},
    {"colour sixteen-bit samples of 26 lines", ColourLines(26, 2), 4, false, {3, 4, 5}, {0, 1, 2}},
    {"gray takes the green target", Sensor(0x04, false), 2, false, {5}, {2}, 220},
    {"gray whole table", Sensor(0x04 | 0x10, false), 2, false, {5}, {0x11}, 220},
    {"gray always in colour", Sensor(0x04 | 0x08, true), 2, false, {3, 4, 5}, {0, 1, 2}},
    {"true gray target", TrueGrayTarget(200), 2, true, {5}, {2}, 200},
    {"true gray target above a byte becomes 240", TrueGrayTarget(300), 2, true, {5}, {2}, 240},
    {"colour whiter than the targets keeps unity gains", DimTargets(true), 4, false, {3, 4, 5}, {0, 1, 2}, 0, true},
    {"gray whiter than the target keeps unity gains", DimTargets(false), 2, false, {5}, {2}, 60, true},
    {"the default model's own sensor in colour", SensorOf("default", true), 4, false, {3, 4, 5}, {0, 1, 2}, 0, false,
     "default"},
    {"the default model's own sensor in gray", SensorOf("default", false), 2, false, {5}, {2}, 220, false, "default"},
    {"the sheetfed model's own sensor in colour", SensorOf("sheetfed", true), 4, false, {5}, {0x12}, 0, false,
     "sheetfed", 320},
    {"the sheetfed model's own sensor in true gray", SensorOf("sheetfed", false), 2, true, {5}, {0x11}, 240, false,
     "sheetfed", 320},
};

class CalibrationJob : public ScanJobTest {
protected:
    std::shared_ptr<qmsim::ScsiDevice> OpenCalibrating(bool trueGray, const char* model = "flatbed")
    {
        return OpenForScans(model, [&](ModelDescription& m) {
            m.inquiry.abilityEx1 |= 0x10;  // calibrate before every page
            if (trueGray)
                m.inquiry.abilityEx3 |= 0x80;
        });
    }

    void LoadSensor(const ShadingSensor& sensor)
    {
        const auto format = qmsim::ShadingFormatBlock(sensor);
        device->StoreData(qmsim::kDataTypeShadingFormat, qmsim::kShadingReadQualifier,
                          std::vector<uint8_t>(format.begin(), format.end()));
        device->StoreData(qmsim::kDataTypeDarkLines, qmsim::kShadingReadQualifier, qmsim::ShadingLines(sensor, false));
        const uint8_t white = sensor.colour ? qmsim::kDataTypeColourWhiteLines : qmsim::kDataTypeGrayWhiteLines;
        device->StoreData(white, qmsim::kShadingReadQualifier, qmsim::ShadingLines(sensor, true));
    }

    std::vector<uint16_t> SentQualifiers() const
    {
        std::vector<uint16_t> qualifiers;
        for (const auto& c : DataCommands(kSend10, qmsim::kDataTypeShadingTables))
            qualifiers.push_back(Qualifier(c));
        return qualifiers;
    }

    // The table the device holds for one channel (or the whole table).
    std::vector<uint8_t> Table(const std::vector<uint16_t>& qualifiers, uint16_t perChannelFirst) const
    {
        if (qualifiers.size() == 1)
            return device->StoredData(qmsim::kDataTypeShadingTables, qualifiers[0]);
        std::vector<uint8_t> whole;
        for (uint16_t q = perChannelFirst; q < perChannelFirst + 3; ++q) {
            const std::vector<uint8_t> part = device->StoredData(qmsim::kDataTypeShadingTables, q);
            whole.insert(whole.end(), part.begin(), part.end());
        }
        return whole;
    }
};

class Calibration : public CalibrationJob, public ::testing::WithParamInterface<Case> {};

TEST_P(Calibration, TheSentTablesMakeAFlatWhiteLineFlatAtTheTargets)
{
    const Case& c = GetParam();
    if (c.model) {
        ASSERT_TRUE(OpenForScans(c.model));
    } else {
        ASSERT_TRUE(OpenCalibrating(c.trueGray));
        LoadSensor(c.sensor);
    }
    Job job;
    job.mode = c.mode;
    job.width = job.length = c.side;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const ReadPage page = ScanPage(65536);
    ASSERT_EQ(page.stopResult, 1) << page.code;
    EXPECT_EQ(page.bytes.size(), size_t(job.BytesPerLine()) * job.Lines());

    std::vector<uint16_t> expected = c.darkQualifiers;
    expected.insert(expected.end(), c.gainQualifiers.begin(), c.gainQualifiers.end());
    EXPECT_EQ(SentQualifiers(), expected);
    EXPECT_EQ(DataCommands(kRead10, qmsim::kDataTypeDarkLines).size(), c.darkQualifiers.empty() ? 0u : 1u);

    const std::vector<uint8_t> dark = c.darkQualifiers.empty() ? std::vector<uint8_t>() : Table(c.darkQualifiers, 3);
    const std::vector<uint8_t> gains = Table(c.gainQualifiers, 0);
    const uint32_t channels = c.sensor.colour ? 3 : 1;
    ASSERT_EQ(gains.size(), 2u * channels * c.sensor.pixelPerLine);
    for (uint32_t ch = 0; ch < channels; ++ch)
        for (uint32_t x = 0; x < c.sensor.pixelPerLine; ++x) {
            const uint32_t target = c.sensor.colour ? c.sensor.targets[ch] : c.grayTarget;
            const uint32_t corrected = qmsim::CorrectedWhite(c.sensor, dark, gains, ch, x);
            if (c.unityGains) {
                // A gain never darkens a column: one whiter than its target stays as it is.
                ASSERT_EQ(qmsim::ShadingTableValue(c.sensor, gains, ch, x), 0x4000)
                    << "channel " << ch << " pixel " << x;
            } else {
                ASSERT_LE(corrected, target) << "channel " << ch << " pixel " << x;
                ASSERT_GE(corrected + 3, target) << "channel " << ch << " pixel " << x;
            }
            if (dark.empty())
                continue;
            // The dark level less the format's offset (at most 5 for gray).
            const uint16_t offset = c.sensor.colour ? c.sensor.darkOffsets[ch]
                                                    : std::min<uint16_t>(c.trueGray ? c.sensor.trueGrayDark
                                                                                    : c.sensor.darkOffsets[1], 5);
            ASSERT_EQ(qmsim::ShadingTableValue(c.sensor, dark, ch, x), qmsim::SensorDark(ch, x) - offset)
                << "channel " << ch << " pixel " << x;
        }
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, Calibration, ::testing::ValuesIn(kCases), RowName());

struct FormatCase {
    const char* name;
    ShadingSensor sensor;
    bool pageFails;
};

ShadingSensor Broken(uint16_t pixels, uint8_t lines, uint8_t bytes, uint8_t flag = 0)
{
    ShadingSensor s;
    s.pixelPerLine = pixels;
    s.lineCount = lines;
    s.bytesPerChannel = bytes;
    s.flag = flag;
    return s;
}

const FormatCase kFormats[] = {
    {"flag 3 no calibration", Broken(64, 24, 1, 3), false},
    {"colour format of fewer than three lines", Broken(64, 2, 1), false},
    {"no pixels", Broken(0, 24, 1), false},
    {"three bytes a sample", Broken(64, 24, 3), true},
    {"a read beyond the READ length", Broken(60000, 255, 2), true},
};

class CalibrationFormats : public CalibrationJob, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CalibrationFormats, OnlyTheFormatIsReadAndThePageRunsOrFailsWith123)
{
    const FormatCase& c = GetParam();
    ASSERT_TRUE(OpenCalibrating(false));
    const auto format = qmsim::ShadingFormatBlock(c.sensor);
    device->StoreData(qmsim::kDataTypeShadingFormat, qmsim::kShadingReadQualifier,
                      std::vector<uint8_t>(format.begin(), format.end()));
    Job job;
    job.mode = 4;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const ReadPage page = ScanPage(65536);
    size_t commands = 0;
    for (uint8_t type : {qmsim::kDataTypeDarkLines, qmsim::kDataTypeColourWhiteLines})
        commands += DataCommands(kRead10, type).size();
    commands += DataCommands(kSend10, qmsim::kDataTypeShadingTables).size();
    EXPECT_EQ(DataCommands(kRead10, qmsim::kDataTypeShadingFormat).size(), 1u);
    EXPECT_EQ(commands, 0u);
    if (c.pageFails) {
        EXPECT_NE(page.stopResult, 1);
        EXPECT_EQ(page.code, QM_ERR_NOT_SUPPORTED);
    } else {
        EXPECT_EQ(page.stopResult, 1) << page.code;
        EXPECT_EQ(page.bytes.size(), size_t(job.BytesPerLine()) * job.Lines());
    }
    EndScanJob();
}

INSTANTIATE_TEST_SUITE_P(Formats, CalibrationFormats, ::testing::ValuesIn(kFormats), RowName());

// ---- The debug dumps of a calibration ----

struct DumpCase {
    const char* name;
    ShadingSensor sensor;
    uint8_t mode;    // of the job: 2 gray, 4 colour
    uint8_t method;  // 0 flatbed, 1 feeder (two sheets: each page calibrates again)
    bool modelsOwn = false;  // the default model's own sensor, the model as it is
};

ShadingSensor WideGray()
{
    ShadingSensor s = Sensor(0x04, false);
    s.pixelPerLine = 22000;  // three times that needs the high half of a value count
    s.lineCount = 8;
    return s;
}

const DumpCase kDumpCases[] = {
    {"gray flatbed", Sensor(0x04, false), 2, 0},
    {"colour feeder", Sensor(0x04, true), 4, 1},
    {"colour feeder sixteen-bit samples", Sensor(0x04, true, 2), 4, 1},
    {"gray flatbed sixteen-bit samples", Sensor(0x04, false, 2), 2, 0},
    {"colour planar data as whole interleaved tables", Sensor(0x04 | 0x40 | 0x10, true), 4, 1},
    {"gray without dark calibration", Sensor(0x00, false), 2, 0},
    {"gray wider than a 16-bit value count", WideGray(), 2, 0},
    {"gray flatbed of the model's own sensor", SensorOf("default", false), 2, 0, true},
    {"colour feeder of the model's own sensor", SensorOf("default", true), 4, 1, true},
};

// A dump read back: its 44-byte header and what follows.
struct Dump {
    bool found = false;
    std::vector<uint8_t> header, data;

    uint32_t Field(size_t at, size_t bytes) const
    {
        uint32_t value = 0;
        for (size_t i = 0; i < bytes; ++i)
            value |= uint32_t(header[at + i]) << (8 * i);
        return value;
    }
};

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& bytes, int copies)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < copies; ++i)
        out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

class CalibrationDumps : public CalibrationJob, public ::testing::WithParamInterface<DumpCase> {
protected:
    const char* LogLevel() const override { return "8"; }

    Dump ReadDump(const std::string& name) const
    {
        Dump dump;
        std::ifstream file(m_folder / ("private/" + name), std::ios::binary);
        if (!file)
            return dump;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        dump.found = true;
        const size_t header = std::min<size_t>(44, bytes.size());
        dump.header.assign(bytes.begin(), bytes.begin() + header);
        dump.data.assign(bytes.begin() + header, bytes.end());
        return dump;
    }

    // The header fields the dump of `name` must carry, and its data.
    void ExpectDump(const std::string& name, uint16_t bits, uint32_t lines, uint32_t values, uint32_t channelLineBytes,
                    uint32_t flags, const std::vector<uint8_t>& data) const
    {
        SCOPED_TRACE(name);
        const Dump dump = ReadDump(name);
        ASSERT_TRUE(dump.found);
        ASSERT_EQ(dump.header.size(), 44u);
        const uint32_t pixels = GetParam().sensor.pixelPerLine;
        EXPECT_EQ(std::string(dump.header.begin(), dump.header.begin() + 4), "CALI");
        EXPECT_EQ(dump.Field(4, 2), 3u) << "channels";
        EXPECT_EQ(dump.Field(6, 2), bits) << "bits";
        EXPECT_EQ(dump.Field(8, 2), lines) << "lines";
        EXPECT_EQ(dump.Field(10, 2), pixels & 0xFFFF) << "pixels";
        EXPECT_EQ(dump.Field(12, 2), values & 0xFFFF) << "values";
        EXPECT_EQ(dump.Field(14, 2), channelLineBytes & 0xFFFF) << "bytes per line of a channel";
        EXPECT_EQ(dump.Field(16, 4), data.size()) << "data length";
        EXPECT_EQ(dump.Field(20, 4), flags) << "flags";
        EXPECT_EQ(dump.Field(31, 2), pixels >> 16) << "pixels, high half";
        EXPECT_EQ(dump.Field(33, 2), values >> 16) << "values, high half";
        for (size_t at : {24, 25, 26, 27, 28, 29, 30, 35, 36, 37, 38, 39, 40, 41, 42, 43})
            EXPECT_EQ(dump.header[at], 0) << "header byte " << at;
        EXPECT_TRUE(dump.data == data) << dump.data.size() << " bytes, " << data.size() << " expected";
    }
};

TEST_P(CalibrationDumps, AtLevel8EachReadAndTableIsDumpedBehindItsHeader)
{
    const DumpCase& c = GetParam();
    if (c.modelsOwn) {
        ASSERT_TRUE(OpenForScans("default"));
    } else {
        ASSERT_TRUE(OpenCalibrating(false, "default"));
        LoadSensor(c.sensor);
    }
    const int sheets = c.method == 0 ? 1 : 2;
    device->Pages().LoadFeeder(sheets);
    Job job;
    job.mode = c.mode;
    job.method = c.method;
    job.pages = c.method == 0 ? 0 : static_cast<uint8_t>(sheets);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    for (int i = 0; i < sheets; ++i)
        ASSERT_EQ(ScanPage(65536).stopResult, 1) << "page " << i;
    EXPECT_EQ(EndScanJob(), 1);

    const ShadingSensor& sensor = c.sensor;
    const bool colour = sensor.colour;
    const bool dark = sensor.ability1 & 0x04;
    const int copies = colour ? 1 : 3;  // a gray calibration dumps its samples once per channel
    const uint32_t pixels = sensor.pixelPerLine;
    const uint16_t bits = sensor.bytesPerChannel == 2 ? 16 : 8;
    const uint32_t lines = colour ? sensor.lineCount / 3u : sensor.lineCount;
    const uint32_t flags = colour ? sensor.ability1 : 0;
    const std::string size = std::to_string(pixels) + "x" + std::to_string(sensor.lineCount);

    // The reads as the device sent them (each page's calibration starts its dumps again).
    if (dark)
        ExpectDump("DarkCalibRaw_" + size + ".raw", bits, lines, 3 * pixels, pixels * bits / 8, flags,
                   Repeated(qmsim::ShadingLines(sensor, false), copies));
    else
        EXPECT_FALSE(ReadDump("DarkCalibRaw_" + size + ".raw").found);
    ExpectDump("CalibRaw_" + size + ".raw", bits, lines, 3 * pixels, pixels * bits / 8, flags,
               Repeated(qmsim::ShadingLines(sensor, true), copies));

    // The tables as the device received them.
    auto stored = [&](std::initializer_list<uint16_t> qualifiers) {
        std::vector<uint8_t> table;
        for (const auto& send : DataCommands(kSend10, qmsim::kDataTypeShadingTables))
            for (uint16_t q : qualifiers)
                if (Qualifier(send) == q && table.size() < 2u * 3 * pixels / copies)
                    table.insert(table.end(), send.dataOut.begin(), send.dataOut.end());
        return Repeated(table, copies);
    };
    const std::string darkTable = colour ? "DarkShading.raw" : "DarkGrayShading.raw";
    const std::string gainTable = colour ? "WhiteShading.raw" : "GrayShading.raw";
    if (dark)
        ExpectDump(darkTable, 16, 1, 6 * pixels, 2 * pixels, colour ? 1 : 0, stored({3, 4, 5}));
    else
        EXPECT_FALSE(ReadDump(darkTable).found);
    ExpectDump(gainTable, 16, 1, 6 * pixels, 2 * pixels, colour ? 1 : 0, stored({0, 1, 2, 0x11, 0x12}));
    // Nothing of the other kind of calibration.
    const char* const others[2][2] = {{"DarkShading.raw", "WhiteShading.raw"},
                                      {"DarkGrayShading.raw", "GrayShading.raw"}};
    for (const char* other : others[colour ? 1 : 0])
        EXPECT_FALSE(ReadDump(other).found) << other;
}

INSTANTIATE_TEST_SUITE_P(Formats, CalibrationDumps, ::testing::ValuesIn(kDumpCases), RowName());

TEST(BubbleSort, TheMeanOfTheMiddleSamplesAfterSorting)
{
    const struct {
        std::vector<uint8_t> samples;
        uint8_t mean;
    } cases[] = {
        {{}, 0},
        {{7}, 7},
        {{9, 1, 5, 3, 7, 2, 8}, 5},                        // n / 8 = 0: all of them (35 / 7)
        {{200, 0, 10, 10, 10, 10, 10, 10}, 10},            // the lowest and highest left out
        {{255, 255, 1, 2, 3, 4, 5, 6, 0, 0, 100, 7}, 38},  // 12 samples: 1 off each end
        {{5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6}, 5},  // ties; (5 x 6 + 6 x 6) / 12 truncated
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> samples = c.samples;
        EXPECT_EQ(CScanner::BubbleSort(samples.data(), static_cast<uint32_t>(samples.size())), c.mean);
        EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
    }
}

}  // namespace calibration_test
}  // namespace qmtest
