// The background raster through the exports: a uniform raster when the
// device has no background, else the device's background lines fitted to the
// caller's lines and width, fetched by the raster call itself when it is the
// first call of a job, and fetched anew when only the scan method changed.
#include "ScanJobFixture.h"

namespace qmtest {
namespace {

using qmsim::ModelDescription;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kBackgroundType = 0x9B;
constexpr uint16_t kBackgroundQualifier = 0x0A0D;

void WithBackground(ModelDescription& m)
{
    m.inquiry.abilityEx6 |= 0x04;
}

// Stored background lines: pixel x of line y is (x * 5 + y * 40) % 251.
Bytes BackgroundLines(uint32_t pixels, uint32_t lines, uint32_t bytesPerPixel)
{
    Bytes b;
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < pixels; ++x)
            for (uint32_t c = 0; c < bytesPerPixel; ++c)
                b.push_back(static_cast<uint8_t>((x * 5 + y * 40 + c * 60) % 251));
    return b;
}

struct Case {
    const char* name;
    const char* model;
    void (*tweak)(ModelDescription&);
    uint8_t mode, method, bgLines;
    uint32_t extraPixels;  // the caller's lines are this much wider than the scan
    bool deviceBackground;
    bool flatbedJobBefore = false;  // the same parameters on the flatbed ran a job before
};

const Case kCases[] = {
    {"flatbed gray is white", "flatbed", WithBackground, 2, 0, 2, 0, false},
    {"feeder without a background is white", "default", nullptr, 2, 1, 2, 0, false},
    {"feeder gray at the scan width", "default", WithBackground, 2, 1, 3, 0, true},
    {"feeder colour at the scan width", "default", WithBackground, 4, 1, 2, 0, true},
    {"feeder gray wider than the scan", "default", WithBackground, 2, 1, 2, 10, true},
    {"duplex gray, front then rear", "default", WithBackground, 2, 4, 2, 0, true},
    // Only the scan method changed since the last job: the background is read anew.
    {"feeder gray after the same job on the flatbed", "default", WithBackground, 2, 1, 2, 0, true, true},
};

class BackgroundRaster : public ScanJobTest, public ::testing::WithParamInterface<Case> {};

TEST_P(BackgroundRaster, TheRasterIsTheDevicesLinesInTheCallersGeometryOrUniform)
{
    const Case& c = GetParam();
    ASSERT_TRUE(OpenForScans(c.model, c.tweak));
    device->Pages().LoadFeeder(2);
    Job job;
    job.mode = c.mode;
    job.method = c.method;
    job.pages = c.method == 4 ? 2 : 1;
    if (c.flatbedJobBefore) {
        Job flatbed = job;
        flatbed.method = 0;
        flatbed.pages = 0;
        SCANPARAMETER before = flatbed.Record();
        before.BGline = c.bgLines;
        ASSERT_EQ(SetScanParameter(&before), 1) << gErrorCode;
        ASSERT_EQ(ScanPage(65536).stopResult, 1);
        ASSERT_EQ(EndScanJob(), 1);
    }
    SCANPARAMETER p = job.Record();
    p.BGline = c.bgLines;
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const uint32_t bpp = c.mode > 2 ? 3 : 1;
    const uint32_t pixels = ScannerInst->pFWparam->PixelNum;
    const Bytes stored = BackgroundLines(pixels, c.bgLines, bpp);
    device->StoreData(kBackgroundType, kBackgroundQualifier, stored);

    const uint32_t sides = c.method == 4 ? 2 : 1;
    const uint32_t callerPixels = pixels + c.extraPixels;
    Bytes raster(sides * c.bgLines * callerPixels * bpp, 0x5A);
    // The raster is the job's first call: it starts the reader and waits for it.
    ASSERT_EQ(GetBackgroundRaster(raster.data(), static_cast<uint32_t>(raster.size())), 1);

    Bytes expected;
    for (uint32_t side = 0; side < sides; ++side)
        for (uint32_t y = 0; y < c.bgLines; ++y)
            for (uint32_t x = 0; x < callerPixels; ++x)
                for (uint32_t ch = 0; ch < bpp; ++ch) {
                    const uint32_t from = std::min(x, pixels - 1);  // the last pixel repeats
                    expected.push_back(c.deviceBackground ? stored[(size_t(y) * pixels + from) * bpp + ch] : 255);
                }
    if (c.mode == 4) {
        // A colour raster goes to the caller planar, line by line.
        Bytes planar(expected.size());
        for (size_t at = 0; at < expected.size(); at += 3 * callerPixels)
            for (uint32_t x = 0; x < callerPixels; ++x)
                for (uint32_t ch = 0; ch < 3; ++ch)
                    planar[at + ch * callerPixels + x] = expected[at + 3 * x + ch];
        expected = planar;
    }
    EXPECT_EQ(raster, expected);

    // The job goes on with its pages after the raster.
    const ReadPage page = ScanPage(65536);
    EXPECT_EQ(page.stopResult, 1) << page.code;
    EXPECT_EQ(page.bytes.size(), size_t(job.BytesPerLine()) * job.Lines());
    EndScanJob();
}

INSTANTIATE_TEST_SUITE_P(Cases, BackgroundRaster, ::testing::ValuesIn(kCases), RowName());

}  // namespace
}  // namespace qmtest
