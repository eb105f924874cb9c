// The model series through the exports over its simulated model: the
// flatbed length limit, the feeder overscan when the page is wider than the
// feeder, and flatbed reads padded to the caller's whole buffer.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "480KPlusG.h"

namespace qmtest {
namespace {

class ModelSeries : public ScanJobTest {
protected:
    void TearDown() override
    {
        C480KPlusG::SetRandomForTesting(nullptr);
        ScanJobTest::TearDown();
    }
    static void FeederTuning(qmsim::ModelDescription& m) { m.inquiry.abilityEx7 |= 0x10; }
    static uint16_t Word(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }
};

TEST_F(ModelSeries, OpensAsItsOwnFamily)
{
    OpenForScans("series");
    EXPECT_NE(dynamic_cast<C480KPlusG*>(CScanner::m_pScanner), nullptr);
    EXPECT_EQ(CScanner::MIN_RES, 75);
}

struct LengthRow {
    const char* name;
    uint8_t method;
    uint16_t length;
    uint16_t resolution;
    uint16_t expectedLength;
    uint32_t expectedLines;
};

class FlatbedLength : public ModelSeries, public ::testing::WithParamInterface<LengthRow> {};

TEST_P(FlatbedLength, LimitsOnlyTheFlatbed)
{
    const LengthRow& row = GetParam();
    OpenForScans("series");
    Job job;
    job.method = row.method;
    job.length = row.length;
    job.resolution = row.resolution;
    SCANPARAMETER p = job.Record();
    const SCANPARAMETER before = p;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    EXPECT_EQ(memcmp(&p, &before, sizeof p), 0) << "the caller's record is not changed";
    const SCANPARAMETER& fw = *CScanner::m_pScanner->pFWparam;
    EXPECT_EQ(fw.Length, row.expectedLength);
    EXPECT_EQ(uint32_t(fw.HiWordLineNum) << 16 | fw.LineNum, row.expectedLines);
    EndScanJob();
}

INSTANTIATE_TEST_SUITE_P(Rows, FlatbedLength,
                         ::testing::Values(LengthRow{"flatbed at the limit", 0, 3484, 300, 3484, 3484},
                                           LengthRow{"flatbed one over at 300", 0, 3485, 300, 3484, 3484},
                                           LengthRow{"flatbed one over at 600", 0, 3485, 600, 3484, 6968},
                                           LengthRow{"feeder is not limited", 1, 4000, 150, 4000, 2000}),
                         RowName());

struct OverscanRow {
    const char* name;
    uint16_t width;
    uint16_t callerLines;  // the caller's own tuning of portion 2 (0: none)
    uint16_t expectedLines;
};

class FeederOverscan : public ModelSeries, public ::testing::WithParamInterface<OverscanRow> {};

TEST_P(FeederOverscan, TuningOnTheWire)
{
    const OverscanRow& row = GetParam();
    OpenForScans("series", FeederTuning);
    device->Pages().LoadFeeder(1);
    Job job;
    job.method = 1;
    job.width = row.width;
    job.resolution = 75;
    job.pages = 1;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    if (row.callerLines) {
        ASSERT_EQ(TuneScanLength(1, row.callerLines, 2), 1);
    }
    const ReadPage page = ScanPage(65536);
    EXPECT_EQ(page.stopResult, 1) << page.code;
    // Both tuning records carry the horizontal count after the vertical one.
    for (uint8_t type : {uint8_t(0x96), uint8_t(0x95)}) {
        const std::vector<qmsim::CommandRecord> sent = DataCommands(0x2A, type);
        ASSERT_EQ(sent.size(), 1u) << int(type);
        ASSERT_EQ(sent[0].dataOut.size(), 4u);
        const uint16_t expected = type == 0x95 && row.callerLines ? 0 : row.expectedLines;
        EXPECT_EQ(Word(sent[0].dataOut, 2), type == 0x96 && row.callerLines ? row.callerLines : expected)
            << int(type);
    }
    EndScanJob();
}

INSTANTIATE_TEST_SUITE_P(Rows, FeederOverscan,
                         ::testing::Values(OverscanRow{"100 over the feeder", 2650, 0, 100},
                                           OverscanRow{"within the feeder", 2550, 0, 0},
                                           OverscanRow{"caller tuned", 2650, 40, 0}),
                         RowName());

TEST_F(ModelSeries, DriverOverscanDoesNotOutliveItsJob)
{
    OpenForScans("series", FeederTuning);
    device->Pages().LoadFeeder(2);
    for (uint16_t width : {uint16_t(2650), uint16_t(2550)}) {
        Job job;
        job.method = 1;
        job.width = width;
        job.resolution = 75;
        job.pages = 1;
        SCANPARAMETER p = job.Record();
        ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        ASSERT_EQ(ScanPage(65536).stopResult, 1);
        EndScanJob();
    }
    const std::vector<qmsim::CommandRecord> sent = DataCommands(0x2A, 0x96);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Word(sent[0].dataOut, 2), 100);
    EXPECT_EQ(Word(sent[1].dataOut, 2), 0) << "the narrow page gets no overscan of the wide one";
}

TEST_F(ModelSeries, FlatbedReadsArePaddedToTheWholeBuffer)
{
    OpenForScans("series");
    Job job;
    job.mode = 4;
    job.resolution = 150;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const uint32_t readSize = 4096;
    const ReadPage page = ScanPage(readSize);
    ASSERT_EQ(page.stopResult, 1) << page.code;
    const std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> expected = Expected(sent[0], job.BytesPerLine());
    ASSERT_EQ(page.bytes.size() % readSize, 0u) << "every read reports a full buffer";
    ASSERT_GT(page.bytes.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), page.bytes.begin()));
    EXPECT_TRUE(std::all_of(page.bytes.begin() + static_cast<std::ptrdiff_t>(expected.size()), page.bytes.end(),
                            [](uint8_t b) { return b == 11; }));
}

struct PadRow {
    const char* name;
    uint8_t mode;
    uint32_t random;  // every value of the generator
    std::vector<uint8_t> expected;
};

class PadFlatbedFill : public ModelSeries, public ::testing::WithParamInterface<PadRow> {};

TEST_P(PadFlatbedFill, FillsByImageMode)
{
    const PadRow& row = GetParam();
    const uint32_t random = row.random;
    C480KPlusG::SetRandomForTesting([random] { return random; });
    std::vector<uint8_t> buffer(row.expected.size(), 0xEE);
    C480KPlusG::PadFlatbed(buffer.data(), static_cast<uint32_t>(buffer.size()), row.mode);
    EXPECT_EQ(buffer, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PadFlatbedFill,
    ::testing::Values(PadRow{"lineart", 0, 0, {0, 0, 0, 0, 0}}, PadRow{"halftone", 1, 0, {0, 0, 0}},
                      PadRow{"gray runs of two", 2, 0, {17, 18, 17, 18, 17}},
                      PadRow{"gray at the generator maximum", 2, 2147483647, {18, 19, 20, 18, 19, 20, 18}},
                      PadRow{"colour", 4, 0, {11, 11, 11, 11}}),
    RowName());

}  // namespace
}  // namespace qmtest
