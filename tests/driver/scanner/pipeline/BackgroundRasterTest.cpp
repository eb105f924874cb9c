// The background raster through the exports: a uniform raster when the
// device has no background, else the device's background lines fitted to the
// caller's lines and width, fetched by the raster call itself when it is the
// first call of a job, and fetched anew when only the scan method changed.
#include "ScanJobFixture.h"

#include <algorithm>
#include <map>

namespace qmtest {
namespace background_raster_test {

using qmsim::ModelDescription;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kBackgroundType = 0x9B;
constexpr uint16_t kBackgroundQualifier = 0x0A0D;

void WithBackground(ModelDescription& m)
{
    m.inquiry.abilityEx6 |= 0x04;
}

// A feeder that sends its plate's lines and scans gray and colour in
// multiples of 8 pixels: a page of 150 pixels is scanned 152 wide.
void PlateAndBoundOfEight(ModelDescription& m)
{
    WithBackground(m);
    m.inquiry.grayPixelBound = m.inquiry.colorPixelBound = 8;
    m.backgroundPlate = true;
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
    uint16_t width;         // of the scan, 1/300 inch at 150 dpi
    uint32_t callerPixels;  // of the raster's lines; 0: the scan's
    bool deviceBackground;
    bool plate;             // the device sends its own plate lines (else the test stores lines)
    bool rightEnd;          // the front raster is the right end of the device's lines
    bool flatbedJobBefore = false;  // the same parameters on the flatbed ran a job before
};

const Case kCases[] = {
    {"flatbed gray is white", "flatbed", WithBackground, 2, 0, 2, 300, 0, false, false, false},
    {"feeder without a background is white", "default", nullptr, 2, 1, 2, 300, 0, false, false, false},
    {"feeder gray at the scan width", "default", WithBackground, 2, 1, 3, 300, 0, true, false, false},
    {"feeder colour at the scan width", "default", WithBackground, 4, 1, 2, 300, 0, true, false, false},
    {"feeder gray wider than the scan", "default", WithBackground, 2, 1, 2, 300, 160, true, false, false},
    {"duplex gray, front then rear", "default", WithBackground, 2, 4, 2, 300, 0, true, false, false},
    // Only the scan method changed since the last job: the background is read anew.
    {"feeder gray after the same job on the flatbed", "default", WithBackground, 2, 1, 2, 300, 0, true, false, false,
     true},
    // The pixels scanned beyond the caller's width: a U-shaped feeder has
    // them at the left of its front lines, any other device at the right.
    {"padded feeder keeps the left end", "default", PlateAndBoundOfEight, 2, 1, 2, 300, 0, true, true, false},
    {"u-shaped front gray keeps the right end", "ushape", nullptr, 2, 1, 2, 300, 0, true, true, true},
    {"u-shaped front colour keeps the right end", "ushape", nullptr, 4, 1, 2, 300, 0, true, true, true},
    {"u-shaped duplex, rear keeps the left end", "ushape", nullptr, 2, 4, 3, 300, 0, true, true, true},
    {"u-shaped front, narrower caller", "ushape", nullptr, 2, 1, 2, 300, 140, true, true, true},
    {"u-shaped front, caller wider than the page", "ushape", nullptr, 2, 1, 2, 300, 151, true, true, true},
    {"u-shaped front without padding is whole", "ushape", nullptr, 2, 1, 2, 304, 0, true, true, false},
};

// A feeder job whose background the test asks for, and what the device sent.
class BackgroundJobTest : public ScanJobTest {
protected:
    // Sets the scan's parameters; the stored lines when the test gives them.
    void SetUpJob(const Case& c)
    {
        ASSERT_TRUE(OpenForScans(c.model, c.tweak));
        device->Pages().LoadFeeder(2);
        job.mode = c.mode;
        job.method = c.method;
        job.width = c.width;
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
        bytesPerPixel = c.mode > 2 ? 3 : 1;
        scanned = ScannerInst->pFWparam->PixelNum;
        if (!c.plate)
            stored = BackgroundLines(scanned, c.bgLines, bytesPerPixel);
        if (!stored.empty())
            device->StoreData(kBackgroundType, kBackgroundQualifier, stored);
    }

    // Byte `ch` of pixel `x` of background line `y` of a side as the device sent it.
    uint8_t DeviceByte(int side, uint32_t y, uint32_t x, uint32_t ch) const
    {
        if (!stored.empty())
            return stored[(size_t(y) * scanned + x) * bytesPerPixel + ch];
        const bool fromRight = device->Model().uShapeFeeder && side == 0;
        return qmsim::BackgroundPlateByte(fromRight ? scanned - 1 - x : x, y, ch, side);
    }

    // The raster the caller should get: each line's part of the device's
    // line (its last pixel repeated for a wider caller), gray or planar colour.
    Bytes Expected(const Case& c, uint32_t callerPixels) const
    {
        const uint32_t sides = c.method == 4 ? 2 : 1;
        Bytes expected;
        for (uint32_t side = 0; side < sides; ++side) {
            const bool right = c.rightEnd && side == 0;
            const uint32_t first = right ? scanned - job.Pixels() : 0;
            const uint32_t available = right ? job.Pixels() : scanned;
            for (uint32_t y = 0; y < c.bgLines; ++y)
                for (uint32_t x = 0; x < callerPixels; ++x)
                    for (uint32_t ch = 0; ch < bytesPerPixel; ++ch)
                        expected.push_back(c.deviceBackground
                                               ? DeviceByte(int(side), y, first + std::min(x, available - 1), ch)
                                               : 255);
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
        return expected;
    }

    Job job;
    uint32_t bytesPerPixel = 1;
    uint32_t scanned = 0;  // pixels per line on the wire
    Bytes stored;
};

class BackgroundRaster : public BackgroundJobTest, public ::testing::WithParamInterface<Case> {};

TEST_P(BackgroundRaster, TheRasterIsTheDevicesLinesInTheCallersGeometryOrUniform)
{
    const Case& c = GetParam();
    SetUpJob(c);
    if (HasFatalFailure())
        return;
    const uint32_t sides = c.method == 4 ? 2 : 1;
    const uint32_t callerPixels = c.callerPixels ? c.callerPixels : job.Pixels();
    Bytes raster(sides * c.bgLines * callerPixels * bytesPerPixel, 0x5A);
    // The raster is the job's first call: it starts the reader and waits for it.
    ASSERT_EQ(GetBackgroundRaster(raster.data(), static_cast<uint32_t>(raster.size())), 1);
    EXPECT_EQ(raster, Expected(c, callerPixels));

    // The job goes on with its pages after the raster.
    const ReadPage page = ScanPage(65536);
    EXPECT_EQ(page.stopResult, 1) << page.code;
    EXPECT_EQ(page.bytes.size(), size_t(job.BytesPerLine()) * job.Lines());
    EndScanJob();
}

INSTANTIATE_TEST_SUITE_P(Cases, BackgroundRaster, ::testing::ValuesIn(kCases), RowName());

// The background's dumps in the log folder: the lines as read, a U-shaped
// front's kept right ends, and the caller's raster, each from its level on.
struct DumpCase {
    const char* name;
    const char* level;
    std::vector<std::string> written;
};

const DumpCase kDumpCases[] = {
    {"level 7 writes none", "7", {}},
    {"level 8 writes the lines read and the kept ends", "8", {"RawBGround_152x4.raw", "BGroundDiscardLeft_150x2.raw"}},
    {"level 9 writes the raster too", "9",
     {"RawBGround_152x4.raw", "BGroundDiscardLeft_150x2.raw", "BackgroundAP_150x4.raw"}},
};

class BackgroundDumps : public BackgroundJobTest, public ::testing::WithParamInterface<DumpCase> {
protected:
    const char* LogLevel() const override { return GetParam().level; }
};

TEST_P(BackgroundDumps, HoldTheBytesOfEachStep)
{
    const DumpCase& d = GetParam();
    const Case c{"u-shaped duplex", "ushape", nullptr, 2, 4, 2, 300, 0, true, true, true};
    SetUpJob(c);
    if (HasFatalFailure())
        return;
    Bytes raster(2 * c.bgLines * job.Pixels());
    ASSERT_EQ(GetBackgroundRaster(raster.data(), static_cast<uint32_t>(raster.size())), 1);
    EndScanJob();
    const Bytes expected = Expected(c, job.Pixels());
    EXPECT_EQ(raster, expected);

    Bytes read;  // front lines, then rear lines
    for (int side = 0; side < 2; ++side)
        for (uint32_t y = 0; y < c.bgLines; ++y)
            for (uint32_t x = 0; x < scanned; ++x)
                read.push_back(DeviceByte(side, y, x, 0));
    const std::map<std::string, Bytes> contents = {
        {"RawBGround_152x4.raw", read},
        {"BGroundDiscardLeft_150x2.raw", Bytes(expected.begin(), expected.begin() + expected.size() / 2)},
        {"BackgroundAP_150x4.raw", expected},
    };
    for (const auto& [name, bytes] : contents) {
        const std::string path = m_folder / ("private/" + name);
        const bool wanted = std::find(d.written.begin(), d.written.end(), name) != d.written.end();
        ASSERT_EQ(Exists(path), wanted) << name;
        if (wanted) {
            const std::string file = ReadWholeFile(path);
            EXPECT_TRUE(Bytes(file.begin(), file.end()) == bytes) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BackgroundDumps, ::testing::ValuesIn(kDumpCases), RowName());

}  // namespace background_raster_test
}  // namespace qmtest
