// The second chip type's family through the exports over its simulated
// model: its PRNU measurement asks for no raw data, reads the calibration
// format, the firmware status and the raw lines in that order, and evaluates
// the pixels between the firmware's start (in steps of three) and end, 600
// pixels in from both.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "RX61.h"

namespace qmtest {
namespace {

constexpr uint16_t kPixels = 2000;

struct PrnuRow {
    const char* name;
    uint8_t ability1;    // 0x50: colour line after colour line
    uint16_t startWord;  // firmware status
    uint16_t endWord;
    uint16_t maxRed, maxRedIndex, minGreen, minGreenIndex;
};

class Crx61Prnu : public SimulatedScannerTest, public ::testing::WithParamInterface<PrnuRow> {
protected:
    // One raw line per colour, colour after colour: red peaks at 899
    // (outside) and 900, green dips at 1399 and 1400 (outside).
    static std::vector<uint8_t> RawLines()
    {
        std::vector<uint8_t> data(3 * kPixels);
        for (uint32_t c = 0; c < 3; ++c) {
            for (uint32_t j = 0; j < kPixels; ++j) {
                uint8_t v = static_cast<uint8_t>(100 + j % 50);
                if (c == 0 && j == 899)
                    v = 255;
                if (c == 0 && j == 900)
                    v = 250;
                if (c == 1 && j == 1399)
                    v = 5;
                if (c == 1 && j == 1400)
                    v = 1;
                data[c * kPixels + j] = v;
            }
        }
        return data;
    }
};

TEST_P(Crx61Prnu, EvaluatesTheTrimmedRange)
{
    const PrnuRow& row = GetParam();
    Open("crx61", [&](qmsim::ModelDescription& m) {
        m.maintenance.pixelPerLine = kPixels;
        m.maintenance.lineCount = 3;
        m.maintenance.bytesPerChannel = 1;
        m.maintenance.ability1 = row.ability1;
        m.maintenance.firstPixel = row.startWord;
        m.maintenance.lastPixel = row.endWord;
    });
    ASSERT_NE(dynamic_cast<CRX61*>(CScanner::m_pScanner), nullptr);
    EXPECT_EQ(CScanner::MIN_RES, 50);
    EXPECT_EQ(CScanner::GET_LIGHT_STATUS_INTERVAL, 1);
    device->Maintenance().SetPrnuData(RawLines());

    RAWDATAINFO info{};
    ASSERT_EQ(GetRawDataInfo(&info), 1) << gErrorCode;
    EXPECT_EQ(info.max[0], row.maxRed);
    EXPECT_EQ(info.maxIndex[0], row.maxRedIndex);
    EXPECT_EQ(info.min[1], row.minGreen);
    EXPECT_EQ(info.minIndex[1], row.minGreenIndex);

    std::vector<uint8_t> types;
    for (const qmsim::CommandRecord& c : device->CommandLog())
        types.push_back(c.cdb[2]);
    EXPECT_EQ(types, (std::vector<uint8_t>{0x70, 0x90, 0x71})) << "no raw-data request goes first";
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, Crx61Prnu,
    ::testing::Values(
        // start 100 x 3 + 600 = 900, end 2000 - 600 = 1400
        PrnuRow{"line sequential", 0x50, 100, 2000, 250, 900, 5, 1399},
        // the same bytes taken as interleaved samples (3j + c): red of pixel j
        // is sample 3j, so other values and pixels
        PrnuRow{"taken as interleaved", 0x80, 100, 2000, 149, 933, 1, 1133},
        // a start beyond the line falls back to 200, then 800
        PrnuRow{"start beyond the line", 0x50, 700, 2000, 255, 899, 5, 1399},
        // end 1000 - 600 = 400 lies before the start: nothing evaluated
        PrnuRow{"end before start", 0x50, 100, 1000, 0, 0, 0xFFFF, 0},
        // an end within the trim does not wrap past the line
        PrnuRow{"end within the trim", 0x50, 100, 500, 0, 0, 0xFFFF, 0}),
    RowName());

}  // namespace
}  // namespace qmtest
