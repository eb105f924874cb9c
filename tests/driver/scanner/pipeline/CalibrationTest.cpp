// Shading calibration before each page of a job, through the exports over a
// simulated sensor with known dark levels and column gains: the tables the
// driver sends make a flat white line flat at the format's targets, in the
// order and with the qualifiers the format asks for (a column already whiter
// than its target keeps a gain of one); formats that cannot be read are
// refused or skipped without harm.
#include "ScanJobFixture.h"

#include "ShadingCalibration.h"

#include <algorithm>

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
};

ShadingSensor Sensor(uint8_t ability1, bool colour, uint8_t bytesPerChannel = 1)
{
    ShadingSensor s;
    s.ability1 = ability1;
    s.colour = colour;
    s.bytesPerChannel = bytesPerChannel;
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
    {"colour sixteen-bit samples", Sensor(0x04, true, 2), 4, false, {3, 4, 5}, {0, 1, 2}},
    {"gray takes the green target", Sensor(0x04, false), 2, false, {5}, {2}, 220},
    {"gray whole table", Sensor(0x04 | 0x10, false), 2, false, {5}, {0x11}, 220},
    {"gray always in colour", Sensor(0x04 | 0x08, true), 2, false, {3, 4, 5}, {0, 1, 2}},
    {"true gray target", TrueGrayTarget(200), 2, true, {5}, {2}, 200},
    {"true gray target above a byte becomes 240", TrueGrayTarget(300), 2, true, {5}, {2}, 240},
    {"colour whiter than the targets keeps unity gains", DimTargets(true), 4, false, {3, 4, 5}, {0, 1, 2}, 0, true},
    {"gray whiter than the target keeps unity gains", DimTargets(false), 2, false, {5}, {2}, 60, true},
};

class CalibrationJob : public ScanJobTest {
protected:
    std::shared_ptr<qmsim::ScsiDevice> OpenCalibrating(bool trueGray)
    {
        return OpenForScans("flatbed", [&](ModelDescription& m) {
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
    ASSERT_TRUE(OpenCalibrating(c.trueGray));
    LoadSensor(c.sensor);
    Job job;
    job.mode = c.mode;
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
