// The fifth chip type's family through the exports over its simulated
// model: simplex and both duplex forms (block-interlaced, and the whole
// front before the whole rear) give pages equal to what the device scanned,
// continuous scanning splits interlaced sheets too; the read-block size, the
// 2D filter, and the raw-data and shading services with their bytes on the
// wire.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "Z8.h"

namespace qmtest {
namespace {

using qmsim::ModelDescription;
using qmsim::SentSide;

void SeparateSides(ModelDescription& m)
{
    m.inquiry.abilityEx5 = 0;
}
void NoInterlaceLines(ModelDescription& m)
{
    m.inquiry.interlaceLineNumber = 0;
}

struct PageRow {
    const char* name;
    void (*tweak)(ModelDescription&);
    uint8_t mode;
    uint8_t method;
    uint16_t length;       // 1/300 inch
    uint32_t sheetLength;  // 0: as long as the window
    uint32_t readSize;
};

// The model leaves gamma to the driver: the caller's tables are the identity.
void IdentityGamma()
{
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(SetGammaTable(identity, 0, 256), 1);
    ASSERT_EQ(SetGammaTable(identity, 16, 256), 1);
}

class Cz8Pages : public ScanJobTest, public ::testing::WithParamInterface<PageRow> {};

TEST_P(Cz8Pages, BothSidesEqualWhatTheDeviceScanned)
{
    const PageRow& row = GetParam();
    OpenForScans("cz8", row.tweak);
    ASSERT_NE(dynamic_cast<CZ8*>(CScanner::m_pScanner), nullptr);
    device->Pages().LoadFeeder(2);
    device->Pages().SetSheetLength(row.sheetLength);
    Job job;
    job.mode = row.mode;
    job.method = row.method;
    job.resolution = 150;
    job.width = 256;
    job.length = row.length;
    const bool duplex = row.method == 4;
    job.pages = duplex ? 2 : 1;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    std::vector<ReadPage> pages;
    for (int i = 0; i < (duplex ? 2 : 1); ++i) {
        pages.push_back(ScanPage(row.readSize));
        ASSERT_EQ(pages.back().stopResult, 1) << "side " << i << ", code " << pages.back().code;
    }
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), pages.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].side, int(i));
        const std::vector<uint8_t> expected = Expected(sent[i], job.BytesPerLine());
        ASSERT_EQ(pages[i].bytes.size(), expected.size()) << "side " << i;
        size_t first = 0;
        while (first < expected.size() && pages[i].bytes[first] == expected[first])
            ++first;
        EXPECT_EQ(first, expected.size()) << "side " << i << " differs from byte " << first << ": "
                                          << int(pages[i].bytes[first]) << " " << int(expected[first]) << " "
                                          << int(pages[i].bytes[first + 1]) << " " << int(expected[first + 1]);
    }
    EndScanJob();
    EXPECT_FALSE(device->Reserved());
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, Cz8Pages,
    ::testing::Values(PageRow{"simplex gray", nullptr, 2, 1, 300, 0, 65536},
                      PageRow{"simplex colour short sheet", nullptr, 4, 1, 300, 200, 7000},
                      PageRow{"interlaced gray", nullptr, 2, 4, 300, 0, 65536},
                      // 100 lines a side: the last READ is shorter than a block
                      PageRow{"interlaced colour lines not whole blocks", nullptr, 4, 4, 200, 0, 30000},
                      PageRow{"interlaced gray short sheet", nullptr, 2, 4, 300, 170, 65536},
                      PageRow{"interlaced one line per block", NoInterlaceLines, 2, 4, 100, 0, 4096},
                      PageRow{"separate sides gray", SeparateSides, 2, 4, 300, 0, 65536},
                      PageRow{"separate sides colour short sheet", SeparateSides, 4, 4, 300, 150, 10000}),
    RowName());

TEST_F(ScanJobTest, Cz8ContinuousScanSplitsInterlacedSheets)
{
    OpenForScans("cz8");
    device->Pages().LoadFeeder(3);
    Job job;
    job.method = 4;
    job.resolution = 150;
    job.width = 256;
    job.extScanParam = 0x8000 | 0x2000;
    SCANPARAMETER p = job.Record();
    p.EnableBatchScan = 1;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    ASSERT_EQ(StartScan(), 1) << gErrorCode;
    std::vector<ReadPage> pages;
    for (int i = 0; i < 10; ++i) {
        pages.push_back(ReadOpenPage(65536));
        if (!(pages.back().lastStatus & 0x01))
            break;
    }
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(device->CommandsWith(0x1B).size(), 1u);
    ASSERT_GE(pages.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sent[i].side, int(i % 2));
        EXPECT_TRUE(pages[i].bytes == Expected(sent[i], job.BytesPerLine())) << "side " << i;
    }
    StopScan();
    EndScanJob();
}

struct BackgroundRow {
    const char* name;
    uint8_t mode;
    uint8_t method;
    uint8_t bgLines;
};

class Cz8Background : public ScanJobTest, public ::testing::WithParamInterface<BackgroundRow> {
protected:
    const char* LogLevel() const override { return "8"; }  // the background's dump
};

// The family reads its background in one command, front lines then rear
// lines: the caller's rear raster is the second half of what the device sent.
TEST_P(Cz8Background, OneReadOfFrontThenRearLines)
{
    const BackgroundRow& row = GetParam();
    OpenForScans("cz8", [](ModelDescription& m) { m.inquiry.abilityEx6 |= 0x04; });
    device->Pages().LoadFeeder(2);
    Job job;
    job.mode = row.mode;
    job.method = row.method;
    job.width = 256;
    job.pages = row.method == 4 ? 2 : 1;
    SCANPARAMETER p = job.Record();
    p.BGline = row.bgLines;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    const uint32_t sides = row.method == 4 ? 2 : 1;
    const uint32_t lineBytes = job.BytesPerLine();
    std::vector<uint8_t> sent(sides * row.bgLines * lineBytes);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>((i * 7 + i / lineBytes * 50) % 253);
    device->StoreData(0x9B, 0x0A0D, sent);

    std::vector<uint8_t> raster(sent.size(), 0x5A);
    ASSERT_EQ(GetBackgroundRaster(raster.data(), static_cast<uint32_t>(raster.size())), 1) << gErrorCode;
    const std::vector<qmsim::CommandRecord> reads = DataCommands(0x28, 0x9B);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(TransferLength(reads[0]), sent.size());
    EXPECT_EQ(Qualifier(reads[0]), 0x0A0D);
    EXPECT_TRUE(raster == sent);
    // The lines as read are dumped, front then rear.
    char dump[64];
    snprintf(dump, sizeof dump, "private/BGround_%ux%u.raw", unsigned(job.Pixels()), unsigned(sides * row.bgLines));
    const std::string dumped = ReadWholeFile(m_folder / dump);
    EXPECT_TRUE(std::vector<uint8_t>(dumped.begin(), dumped.end()) == sent) << dump;

    // The pad colour of each side is the mean of its first line, an eighth
    // of the line left out at each end.
    const uint32_t pixels = job.Pixels();
    for (uint32_t side = 0; side < sides; ++side) {
        const uint8_t* line = sent.data() + side * (sent.size() / sides);
        uint32_t sum = 0;
        for (uint32_t x = pixels / 8; x < pixels - pixels / 8; ++x)
            sum += line[x];
        EXPECT_EQ(CScanner::m_pScanner->byPadValue[3 * side], sum / (pixels - 2 * (pixels / 8))) << "side " << side;
    }
    const ReadPage page = ScanPage(65536);
    EXPECT_EQ(page.stopResult, 1) << page.code;
    EndScanJob();
}

INSTANTIATE_TEST_SUITE_P(Sides, Cz8Background,
                         ::testing::Values(BackgroundRow{"feeder gray", 2, 1, 3},
                                           BackgroundRow{"duplex gray", 2, 4, 2}),
                         RowName());

TEST_F(ScanJobTest, Cz8FilterLastsOneJob)
{
    OpenForScans("cz8");
    device->Pages().LoadFeeder(2);
    Job job;
    job.method = 1;
    job.width = 256;
    job.length = 100;
    job.pages = 1;
    char coefficients[24] = {3, -2, 0, 7};
    ASSERT_EQ(Send2DConvolutionFilter(1, coefficients), 1);
    for (int run = 0; run < 2; ++run) {
        SCANPARAMETER p = job.Record();
        ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        IdentityGamma();
        const ReadPage page = ScanPage(65536);
        ASSERT_EQ(page.stopResult, 1) << "job " << run << ", code " << page.code;
        EndScanJob();
        EXPECT_EQ(DataCommands(0x2A, 0xC3).size(), 1u) << "after job " << run;
    }
}

// The page set-up on the wire: the window and the calibration (the format,
// the dark and white lines and the tables the model's sensor asks for), then
// the colour matrix of a job whose colour travels as YCbCr, the 2D filter,
// the gamma tables and the background. A filter the device refuses does not
// keep the rest from the device; the page then fails with the device's code
// before the scan starts.
struct SetUpRow {
    const char* name;
    bool filterRefused;
    bool ycbcr = false;  // colour sent as YCbCr 4:2:0
};

class Cz8PageSetUp : public ScanJobTest, public ::testing::WithParamInterface<SetUpRow> {};

TEST_P(Cz8PageSetUp, SendsTheFilterBeforeTheGammaTables)
{
    const SetUpRow& row = GetParam();
    OpenForScans("cz8", [&row](ModelDescription& m) {
        m.inquiry.abilityEx1 |= 0x08;  // gamma tables
        m.inquiry.abilityEx6 |= 0x04;  // background
        if (row.ycbcr) {
            m.inquiry.abilityEx7 |= 0x40;  // colour as YCbCr 4:2:0 when asked
            m.inquiry.yCbCrCapability = 0x08;
        }
    });
    device->Pages().LoadFeeder(1);
    Job job;
    if (row.ycbcr) {
        ASSERT_EQ(SetSpeedMode(0), 1);
        job.mode = 4;
    }
    job.method = 1;
    job.width = 256;
    job.length = 100;
    job.pages = 1;
    SCANPARAMETER p = job.Record();
    p.BGline = 1;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    char coefficients[24] = {3, -2, 0, 7};
    ASSERT_EQ(Send2DConvolutionFilter(1, coefficients), 1);
    device->ClearCommandLog();
    if (row.filterRefused) {
        // The calibration's two tables of a gray page go first.
        for (int table = 0; table < 2; ++table)
            device->ScriptStatus(qmsim::scsi::kSend10, qmsim::scsi::kStatusGood);
        device->ScriptStatus(qmsim::scsi::kSend10, qmsim::scsi::kStatusCheckCondition,
                             qmsim::MakeSense(0x04, 0x44, 0x00));  // internal target failure
    }
    const ReadPage page = ScanPage(65536);

    // The commands of the set-up and the start, a run of one kind as one:
    // the window, the calibration's reads and tables, the filter, the gamma
    // tables, the background, RESERVE UNIT and SCAN.
    std::vector<std::string> wire;
    for (const qmsim::CommandRecord& c : device->CommandLog()) {
        char text[16];
        if (c.cdb[0] == 0x24 || c.cdb[0] == 0x16 || c.cdb[0] == 0x1B)
            snprintf(text, sizeof text, "%02X", c.cdb[0]);
        else if (c.cdb[0] == 0x2A || (c.cdb[0] == 0x28 && c.cdb[2] != 0))
            snprintf(text, sizeof text, "%02X/%02X%s", c.cdb[0], c.cdb[2], c.status ? " failed" : "");
        else
            continue;
        if (wire.empty() || wire.back() != text)
            wire.push_back(text);
    }
    if (row.ycbcr) {
        EXPECT_EQ(wire, (std::vector<std::string>{"24", "28/60", "28/66", "28/62", "2A/82", "2A/83", "2A/C3", "2A/81",
                                                  "28/9B", "16", "1B"}));
        EXPECT_EQ(page.stopResult, 1) << page.code;
    } else if (row.filterRefused) {
        EXPECT_EQ(wire, (std::vector<std::string>{"24", "28/60", "28/66", "28/61", "2A/82", "2A/C3 failed", "2A/81",
                                                  "28/9B"}));
        EXPECT_EQ(page.code, uint32_t(QM_ERR_SCANNER_INTERNAL));
        EXPECT_GE(page.failedReads, 1);
        EXPECT_EQ(page.lastStatus & 0x01, 0) << "no further data";
    } else {
        EXPECT_EQ(wire, (std::vector<std::string>{"24", "28/60", "28/66", "28/61", "2A/82", "2A/C3", "2A/81", "28/9B",
                                                  "16", "1B"}));
        EXPECT_EQ(page.stopResult, 1) << page.code;
        EXPECT_EQ(page.bytes.size(), size_t(job.BytesPerLine()) * job.Lines());
    }
    EndScanJob();
}

INSTANTIATE_TEST_SUITE_P(Filter, Cz8PageSetUp,
                         ::testing::Values(SetUpRow{"sent", false}, SetUpRow{"refused", true},
                                           SetUpRow{"after the colour matrix", false, true}),
                         RowName());

class Cz8Services : public SimulatedScannerTest {
protected:
    void SetUp() override
    {
        SimulatedScannerTest::SetUp();
        Open("cz8");
    }
    CZ8& Scanner() { return *dynamic_cast<CZ8*>(CScanner::m_pScanner); }
};

struct BlockRow {
    const char* name;
    uint8_t mode;
    uint32_t bytesPerLine;
    uint32_t expected;
};

class Cz8BlockSize : public Cz8Services, public ::testing::WithParamInterface<BlockRow> {};

TEST_P(Cz8BlockSize, FollowsTheMode)
{
    const BlockRow& row = GetParam();
    SCANPARAMETER fw{};
    fw.ScanMode = row.mode;
    SCANPARAMETER* kept = Scanner().pFWparam;
    Scanner().pFWparam = &fw;
    Scanner().QuirkBlock[QUIRK_15M_DRIVER_BUFFER] = 0;
    EXPECT_EQ(Scanner().GetOneBlockSize(row.bytesPerLine), row.expected);
    Scanner().pFWparam = kept;
}

INSTANTIATE_TEST_SUITE_P(Modes, Cz8BlockSize,
                         ::testing::Values(BlockRow{"jpeg is the limit", 8, 3000, 0x40000},
                                           BlockRow{"gray whole line pairs", 2, 3000, 258000},
                                           BlockRow{"lineart under the small limit", 0, 3000, 60000}),
                         RowName());

struct FilterRow {
    const char* name;
    std::vector<int> coefficients;  // the first ones; the rest 0
    std::vector<uint8_t> bytes;     // the first filter bytes
};

class Cz8Filter : public Cz8Services, public ::testing::WithParamInterface<FilterRow> {};

TEST_P(Cz8Filter, PacksSignAndMagnitude)
{
    const FilterRow& row = GetParam();
    char coefficients[24] = {};
    for (size_t i = 0; i < row.coefficients.size(); ++i)
        coefficients[i] = static_cast<char>(row.coefficients[i]);
    uint8_t bytes[12];
    CZ8::PackFilter(coefficients, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + row.bytes.size()), row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Coefficients, Cz8Filter,
                         ::testing::Values(FilterRow{"mixed signs", {3, -2, 0, 7}, {0x3A, 0x07}},
                                           FilterRow{"magnitude beyond three bits", {-9, 9}, {0x91}}),
                         RowName());

TEST_F(Cz8Services, FilterGoesWithThePageSetUpWhileOn)
{
    char coefficients[24] = {3, -2, 0, 7};
    ASSERT_EQ(Send2DConvolutionFilter(1, coefficients), 1);
    EXPECT_TRUE(device->CommandsWith(0x2A).empty()) << "nothing is sent before a page";
    ASSERT_TRUE(Scanner().SendPageFilter());
    const std::vector<qmsim::CommandRecord> sent = DataCommands(0x2A, 0xC3);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dataOut, (std::vector<uint8_t>{0x3A, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(Send2DConvolutionFilter(0, coefficients), 1);
    ASSERT_TRUE(Scanner().SendPageFilter());
    EXPECT_EQ(DataCommands(0x2A, 0xC3).size(), 1u) << "off: not sent again";
}

TEST_F(Cz8Services, FlashInformationBeforeAnyShading)
{
    FLASHRAMINFO info;
    memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(ReadFlashRAMInfo(&info), 1);
    EXPECT_EQ(info.BytesPerUnit, 1);
    EXPECT_EQ(info.Ability1, 0x04);
    EXPECT_EQ(+info.FlashRamSize[1], 0xAABBCCu);
    EXPECT_EQ(+info.FlashRamSize[2], 0u);
    EXPECT_TRUE(device->CommandLog().empty()) << "the information asks the device nothing";
}

struct ShadingRow {
    const char* name;
    uint8_t rawDataMode;
    uint32_t lineBytes;
};

class Cz8Shading : public Cz8Services, public ::testing::WithParamInterface<ShadingRow> {};

TEST_P(Cz8Shading, ControlBlockOnTheWireAndLineSizeFromTheFormat)
{
    const ShadingRow& row = GetParam();
    std::vector<uint8_t> format(32, 0);
    format[0] = 5104 >> 8;
    format[1] = 5104 & 0xFF;
    format[2] = 0x00;
    format[3] = 0x07;
    device->StoreData(0x99, 0x0A0D, format);
    SetRawDataControl control{};
    control.resolution = 600;
    control.rExposure = 10;
    control.gExposure = 11;
    control.bExposure = 12;
    control.rGain = 1;
    control.gGain = 2;
    control.bGain = 3;
    control.RawDataMode = row.rawDataMode;
    control.ScanMethod = 5;
    ASSERT_EQ(SendRawDataControl(&control), 1);
    ASSERT_EQ(ShadingCalibration(2), 1) << gErrorCode;
    const std::vector<qmsim::CommandRecord> sent = DataCommands(0x2A, 0x93);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Qualifier(sent[0]), 0x0A0D);
    EXPECT_EQ(sent[0].dataOut,
              (std::vector<uint8_t>{0x02, 0x58, 10, 11, 12, 1, 2, 3, row.rawDataMode, 2, 1, 5, 0, 0, 0, 0}));
    EXPECT_EQ(DataCommands(0x28, 0x99).size(), 1u);
    EXPECT_TRUE(DataCommands(0x2A, 0x88).empty()) << "no optical-unit block";

    FLASHRAMINFO info{};
    ASSERT_EQ(ReadFlashRAMInfo(&info), 1);
    EXPECT_EQ(+info.FlashRamSize[2], row.lineBytes);
}

INSTANTIATE_TEST_SUITE_P(Modes, Cz8Shading,
                         ::testing::Values(ShadingRow{"colour", 4, 15312}, ShadingRow{"one bit", 0, 638},
                                           ShadingRow{"gray", 2, 5104}),
                         RowName());

TEST_F(Cz8Services, FlashDataIsTheRawData)
{
    std::vector<uint8_t> raw(3000);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(i * 7);
    device->StoreData(0x9A, 0x0A0D, raw);
    std::vector<uint8_t> flash(raw.size()), direct(raw.size());
    ASSERT_EQ(ReadFlashRAMData(flash.data(), static_cast<uint32_t>(flash.size()), 3), 1);
    ASSERT_EQ(ReadRawData(direct.data(), static_cast<uint32_t>(direct.size())), 1);
    EXPECT_EQ(flash, raw);
    EXPECT_EQ(direct, raw);
    const std::vector<qmsim::CommandRecord> reads = DataCommands(0x28, 0x9A);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(TransferLength(reads[0]), 3000u);
}

TEST_F(Cz8Services, RawDataBeyondOneReadIsRefused)
{
    uint8_t byte = 0;
    EXPECT_EQ(ReadRawData(&byte, 0x1000000), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_PARAMETER_CHECK);
    EXPECT_TRUE(device->CommandLog().empty());
}

}  // namespace
}  // namespace qmtest
