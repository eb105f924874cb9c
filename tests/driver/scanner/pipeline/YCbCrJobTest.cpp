// Colour jobs whose colour travels as YCbCr 4:2:0, through the exports over
// the simulated scanner: the caller asks for the fast transfer
// (SetSpeedMode(0)) on a model that offers it, or for YCbCr output (scan
// mode 6). Every page is what 4:2:0 keeps of the RGB page the device scanned
// (each pixel's luminance, and the colour of its 2 x 2 block), worked out
// here in real numbers; YCbCr output is read back with YCC420_2_RGB24. Also
// the colour matrix on the wire, the padding of a short YCbCr page, and a
// cancel and a transfer fault inside a YCbCr job. Pages over the memory
// budget go through the disk spool with every stage running, and no other:
// the trace shows the job's stages, of which the last is the spool's one
// writer.
#include "ScanJobFixture.h"

#include "PixelRoutines.h"
#include "ScannerObject.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <thread>

namespace qmtest {
namespace ycbcr_job_test {

using qmsim::SentSide;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kBothSides = 0x8800;
constexpr uint8_t kColourMatrix = 0x83;
constexpr uint8_t kSend = 0x2A;
constexpr uint8_t kRead = 0x28;

// How the caller gets its colour.
enum class Output {
    Rgb,             // colour (mode 4) from YCbCr the device sent
    YccSent,         // mode 6: the device's 4:2:0 as it came
    YccConverted,    // mode 6 made by the driver from RGB the device sent
};

// What the last line of a page of an odd number of lines is paired with.
enum class Below { Paper, Repeat };

struct Case {
    const char* name;
    const char* model;
    uint8_t method;  // 0 flatbed, 1 feeder, 4 duplex
    uint16_t resolution;
    Output output;
    uint16_t width = 160;  // 1/300 inch
    uint16_t length = 300;  // a margin, the heading and a row of words
    int sheets = 1;
    uint32_t readSize = 5000;
    uint16_t sheetLength = 0;  // a feeder sheet shorter than the window (1/300 inch)
    bool files = false;        // the pages are image files, not synthetic pages
    bool bothSides = false;    // front and rear in one read
    bool spool = false;        // the pages go through the disk spool
    // Of a spooled job: the stages whose threads its trace shows, in the
    // data's way; the last is the one writer of the spool.
    std::vector<uint16_t> stageThreads = {};
};

const Case kCases[] = {
    {"flatbed 150", "ycbcr", 0, 150, Output::Rgb},
    {"flatbed 600 whole page", "ycbcr", 0, 600, Output::Rgb, 96, 240, 1, 1 << 20},
    {"flatbed 200 raised pixel count", "ycbcr", 0, 200, Output::Rgb},
    {"flatbed 150 odd line count", "ycbcr", 0, 150, Output::Rgb, 160, 202, 1, 999},
    {"feeder 300", "ycbcr", 1, 300, Output::Rgb, 160, 300, 2, 7001},
    {"feeder 150 sheet of an odd line count", "ycbcr", 1, 150, Output::Rgb, 160, 300, 1, 5000, 202},
    {"feeder 200 image files", "ycbcr", 1, 200, Output::Rgb, 160, 300, 2, 5000, 0, true},
    {"duplex 150", "ycbcr", 4, 150, Output::Rgb, 160, 300, 2},
    {"duplex 300 both sides per read", "ycbcr", 4, 300, Output::Rgb, 160, 300, 1, 6000, 0, false, true},
    {"duplex 600", "ycbcr", 4, 600, Output::Rgb, 96, 240, 1, 65536},
    {"quirky flatbed 300", "quirky", 0, 300, Output::Rgb},
    {"quirky feeder 150", "quirky", 1, 150, Output::Rgb, 160, 300, 2},
    {"series feeder 300", "series", 1, 300, Output::Rgb, 160, 300, 2},
    {"mode 6 flatbed 150 sent", "ycbcr", 0, 150, Output::YccSent, 160, 300, 1, 1000},
    {"mode 6 flatbed 150 odd pixel count", "ycbcr", 0, 150, Output::YccSent, 202, 202},
    {"mode 6 duplex 300 sent", "ycbcr", 4, 300, Output::YccSent, 160, 300, 1},
    {"mode 6 feeder 200 image files sent", "ycbcr", 1, 200, Output::YccSent, 160, 300, 1, 5000, 0, true},
    {"mode 6 flatbed 300 converted", "default", 0, 300, Output::YccConverted},
    {"mode 6 feeder 150 converted odd sheet", "default", 1, 150, Output::YccConverted, 160, 300, 1, 777, 202},
    {"mode 6 duplex 150 converted", "default", 4, 150, Output::YccConverted, 160, 300, 2},
    // Pages over the memory budget: the stages hand on through rings.
    {"spooled flatbed 150", "ycbcr", 0, 150, Output::Rgb, 160, 300, 1, 5000, 0, false, false, true,
     {THREADID_DATAIN, THREADID_YCC}},
    {"spooled duplex 300", "ycbcr", 4, 300, Output::Rgb, 160, 300, 2, 7001, 0, false, false, true,
     {THREADID_DATAIN, THREADID_YCC}},
    {"spooled feeder 150 sheet of an odd line count", "ycbcr", 1, 150, Output::Rgb, 160, 300, 1, 5000, 202, false,
     false, true, {THREADID_DATAIN, THREADID_YCC}},
    {"spooled duplex 200 raised pixel count", "ycbcr", 4, 200, Output::Rgb, 160, 300, 1, 5000, 0, false, false, true,
     {THREADID_DATAIN, THREADID_YCC}},
    {"spooled mode 6 flatbed 150 sent", "ycbcr", 0, 150, Output::YccSent, 160, 300, 1, 5000, 0, false, false, true,
     {THREADID_DATAIN, THREADID_SPOOL}},
    // The only conversion writes the spool: no pass-through writer beside it.
    {"spooled mode 6 duplex 150 converted", "default", 4, 150, Output::YccConverted, 160, 300, 2, 777, 0, false, false,
     true, {THREADID_DATAIN, THREADID_RGB_2_YCC}},
};

struct Rgb {
    double r, g, b;
};

double Luma(const Rgb& c)
{
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

uint8_t ClipLevel(int v)
{
    return static_cast<uint8_t>(std::min(255, std::max(0, v)));
}

double Clip(double v)
{
    return std::min(255.0, std::max(0.0, v));
}

// The RGB page the device scanned, and what 4:2:0 keeps of it: each pixel
// its own luminance and the mean colour difference of its 2 x 2 block
// (ITU-R BT.601 in real numbers), clipped to 0..255.
class Reference {
public:
    Reference(const SentSide& sent, Below below) : sent(sent), below(below) {}

    Rgb Scanned(uint32_t x, uint32_t y) const
    {
        if (y >= sent.lines) {
            if (below == Below::Paper || sent.lines == 0)
                return {255, 255, 255};
            y = sent.lines - 1;
        }
        const uint8_t* p = sent.bytes.data() + uint64_t(y) * sent.bytesPerLine + 3 * x;
        return {double(p[0]), double(p[1]), double(p[2])};
    }

    Rgb Kept(uint32_t x, uint32_t y) const
    {
        double cr = 0, cb = 0;
        for (uint32_t dy = 0; dy < 2; ++dy) {
            for (uint32_t dx = 0; dx < 2; ++dx) {
                const Rgb c = Scanned(x / 2 * 2 + dx, y / 2 * 2 + dy);
                cr += 0.713 * (c.r - Luma(c)) / 4;
                cb += 0.564 * (c.b - Luma(c)) / 4;
            }
        }
        const double luma = Luma(Scanned(x, y));
        const double r = Clip(luma + 1.402 * cr);
        const double b = Clip(luma + 1.772 * cb);
        return {r, Clip((luma - 0.299 * r - 0.114 * b) / 0.587), b};
    }

private:
    const SentSide& sent;
    Below below;
};

// The fixed point of the device's matrix and of the driver's routines.
constexpr double kLumaTolerance = 2.0;
constexpr double kColourTolerance = 4.0;

// The largest differences of any pixel from what 4:2:0 keeps of it. Its
// luminance is the scanned pixel's, but where its block's colour would take
// it out of 0..255.
struct Difference {
    double luma = 0;
    double colour = 0;  // of any channel
};

// Compares `pixels` x `lines` of an interleaved RGB page (lines of
// `lineBytes`) with the reference, from column `firstColumn` on.
Difference Compare(const Bytes& page, uint32_t lineBytes, uint32_t pixels, uint32_t lines, const Reference& reference,
                   uint32_t firstColumn)
{
    Difference d;
    for (uint32_t y = 0; y < lines; ++y) {
        for (uint32_t x = firstColumn; x < pixels; ++x) {
            const uint8_t* p = page.data() + uint64_t(y) * lineBytes + 3 * x;
            const Rgb got{double(p[0]), double(p[1]), double(p[2])};
            const Rgb kept = reference.Kept(x, y);
            d.luma = std::max(d.luma, std::fabs(Luma(got) - Luma(kept)));
            d.colour = std::max({d.colour, std::fabs(got.r - kept.r), std::fabs(got.g - kept.g), std::fabs(got.b - kept.b)});
        }
    }
    return d;
}

// 4:2:0 rows of the caller (groups of `w` / 2 per row) as RGB lines, read
// with YCC420_2_RGB24: mode 6 has the device's layout whoever made it.
Bytes Decode(const Bytes& ycc, uint32_t w)
{
    const uint32_t rowBytes = 6 * (w / 2);
    Bytes rgb(ycc.size() / rowBytes * 6 * w);
    pixel::YCC420_2_RGB24(ycc.data(), rgb.data(), static_cast<uint32_t>(ycc.size()), w);
    return rgb;
}

// Image files of exactly the window's size: colour fields, a gradient, a
// band of saturated stripes and dark text-like bars on white.
void DrawPage(const std::string& path, uint32_t w, uint32_t h, int seed)
{
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t c[3] = {255, 255, 255};
            if (y < h / 4) {
                c[0] = static_cast<uint8_t>(40 + 50 * seed);
                c[1] = static_cast<uint8_t>(160 - 30 * seed);
                c[2] = 220;
            } else if (y < h / 2) {
                c[0] = static_cast<uint8_t>(x * 255 / w);
                c[1] = static_cast<uint8_t>(y * 255 / h);
                c[2] = static_cast<uint8_t>(255 - x * 255 / w);
            } else if (y < 3 * h / 4) {
                const uint8_t stripes[3][3] = {{230, 20, 20}, {20, 200, 40}, {30, 30, 210}};
                memcpy(c, stripes[(x / 3 + seed) % 3], 3);
            } else if ((x / 5) % 3 != 0 && (y / 4) % 2 == 0) {
                c[0] = c[1] = c[2] = 25;
            }
            file.write(reinterpret_cast<const char*>(c), 3);
        }
    }
}

// Gamma tables that change nothing, as the application sends them (a model
// whose gamma the driver applies has no others).
void IdentityGamma()
{
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(SetGammaTable(table, 0, 256), 1);
    EXPECT_EQ(SetGammaTable(table, 16, 256), 1);
}

class YCbCrJobs : public ScanJobTest, public ::testing::WithParamInterface<Case> {
protected:
    // A spooled job's trace shows its stages' threads.
    const char* LogLevel() const override { return GetParam().spool ? "3" : "0"; }

    // The stages whose threads the trace shows starting, in the data's way.
    std::vector<uint16_t> StageThreads() const
    {
        std::vector<uint16_t> started;
        for (uint16_t stage : kWorkerStages) {
            const std::string line = "**[ThreadID = " + std::to_string(stage) + "]** MajorThreadFunction in";
            if (LogHas(line))
                started.push_back(stage);
        }
        return started;
    }
};

TEST_P(YCbCrJobs, EveryPageIsWhat420KeepsOfTheScannedPage)
{
    const Case& c = GetParam();
    OpenForScans(c.model);
    const bool duplex = c.method == 4;
    const int sides = duplex ? 2 * c.sheets : c.sheets;
    device->Pages().LoadFeeder(c.sheets);
    if (c.spool)
        CMacPlatform::SetTotalMemoryOverride(1000);  // a budget of 200 bytes
    if (c.sheetLength)
        device->Pages().SetSheetLength(c.sheetLength);
    Job job;
    job.mode = c.output == Output::Rgb ? 4 : 6;
    job.method = c.method;
    job.resolution = c.resolution;
    job.width = c.width;
    job.length = c.length;
    job.extScanParam = c.bothSides ? kBothSides : 0;
    job.pages = c.method == 0 ? 0 : static_cast<uint8_t>(sides);
    const bool deviceSendsYcc = c.output != Output::YccConverted;
    ASSERT_EQ(SetSpeedMode(deviceSendsYcc ? 0 : 1), 1);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    if (c.files) {
        // Pages of the device's window, sent pixel for pixel.
        ASSERT_TRUE(ScannerInst);
        const SCANPARAMETER& fw = *ScannerInst->pFWparam;
        const std::filesystem::path folder = m_folder / "pages";
        std::filesystem::create_directories(folder);
        for (int i = 0; i < sides; ++i)
            DrawPage(folder / ("page" + std::to_string(i) + ".ppm"), fw.PixelNum, fw.LineNum, i);
        device->Pages().SetPageFolder(folder);
    }

    const int calls = c.bothSides ? c.sheets : sides;
    std::vector<ReadPage> pages;
    for (int i = 0; i < calls; ++i) {
        pages.push_back(ScanPage(c.readSize, c.bothSides));
        ASSERT_EQ(pages.back().stopResult, 1) << "page " << i << ", code " << pages.back().code;
        ASSERT_EQ(pages.back().failedReads, 0) << "page " << i;
    }
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), size_t(sides));

    // The caller's pixels and lines of each side.
    const uint32_t pixels = job.Pixels();
    for (int i = 0; i < sides; ++i) {
        const SentSide& side = sent[size_t(i)];
        EXPECT_EQ(side.ycc420, deviceSendsYcc) << "side " << i;
        const Bytes& got = c.bothSides && i % 2 == 1 ? pages[size_t(i / 2)].rear : pages[size_t(c.bothSides ? i / 2 : i)].bytes;
        // A flatbed page has the caller's lines; a feeder page ends with its
        // sheet, whose last odd line comes in a pair of its own.
        const uint32_t pageLines = c.method == 0 ? job.Lines() : side.lines;
        Bytes rgb = got;
        uint32_t lineBytes = 3 * pixels, lines = 0;
        if (c.output == Output::Rgb) {
            // Never more than the caller asked for.
            lines = std::min((pageLines + 1) / 2 * 2, job.Lines());
            ASSERT_EQ(got.size(), uint64_t(lines) * lineBytes) << "side " << i;
        } else {
            // Rows of whole groups, each two lines.
            const uint32_t groupPixels = (pixels + 1) / 2 * 2;
            const uint32_t rows = (pageLines + 1) / 2;
            ASSERT_EQ(got.size(), uint64_t(rows) * 3 * groupPixels) << "side " << i;
            rgb = Decode(got, groupPixels);
            lineBytes = 3 * groupPixels;
            lines = 2 * rows;
        }
        // The first pixels of a synthetic line carry its number (a stamp, no
        // image): their colour is not compared.
        const uint32_t firstColumn = c.files ? 0 : 2;
        const Reference reference(side, c.output == Output::YccConverted ? Below::Repeat : Below::Paper);
        const Difference d = Compare(rgb, lineBytes, pixels, lines, reference, firstColumn);

        EXPECT_LE(d.luma, kLumaTolerance) << "side " << i;
        EXPECT_LE(d.colour, kColourTolerance) << "side " << i;
    }

    // The link carried 4:2:0: half the bytes of the RGB lines.
    uint64_t imageBytes = 0;
    for (const qmsim::CommandRecord& read : DataCommands(kRead, 0))
        imageBytes += TransferLength(read);
    const uint64_t rgbBytes = uint64_t(sides) * sent[0].bytesPerLine * sent[0].windowLines;
    if (deviceSendsYcc) {
        EXPECT_LE(imageBytes, rgbBytes / 2 + sent[0].bytesPerLine);
    }
    EXPECT_EQ(!DataCommands(kSend, kColourMatrix).empty(), deviceSendsYcc);
    EXPECT_EQ(ScannerInst->bUseDisk, c.spool ? 1 : 0);
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_FALSE(device->Reserved());
    if (c.spool) {
        EXPECT_EQ(StageThreads(), c.stageThreads) << "the stages, the last the one writer of the spool";
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, YCbCrJobs, ::testing::ValuesIn(kCases), RowName());

class YCbCrJob : public ScanJobTest {
protected:
    Job ColourJob(uint8_t method, uint8_t mode = 4)
    {
        Job job;
        job.mode = mode;
        job.method = method;
        job.resolution = 150;
        job.width = 160;
        job.length = 200;
        job.pages = method == 0 ? 0 : 4;
        return job;
    }
};

TEST_F(YCbCrJob, TheColourMatrixGoesToTheDeviceBeforeEachPageInItsFixedPoint)
{
    OpenForScans("ycbcr");
    device->Pages().LoadFeeder(2);
    ASSERT_EQ(SetSpeedMode(0), 1);
    Job job = ColourJob(1);
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(ScanPage(65536).stopResult, 1);
    EXPECT_EQ(EndScanJob(), 1);

    // Rows Y, Cr, Cb of ITU-R BT.601: bit 12 the sign, bits 10-11 the whole
    // part, bits 0-9 the fraction in 1/1024, big-endian.
    const Bytes wire = {0x01, 0x32, 0x02, 0x58, 0x00, 0x75, 0x02, 0x00, 0x11, 0xAC,
                        0x10, 0x53, 0x10, 0xAC, 0x11, 0x53, 0x02, 0x00};
    const std::vector<qmsim::CommandRecord> sends = DataCommands(kSend, kColourMatrix);
    ASSERT_EQ(sends.size(), 2u) << "one before each page";
    for (const qmsim::CommandRecord& send : sends) {
        EXPECT_EQ(Qualifier(send), 0x0A0D);
        EXPECT_EQ(send.dataOut, wire);
    }
    // After the window, before the scan.
    const std::vector<qmsim::CommandRecord> log = device->CommandLog();
    size_t window = log.size(), matrix = log.size(), scan = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].cdb[0] == 0x24 && window == log.size())
            window = i;
        if (log[i].cdb[0] == kSend && log[i].cdb[2] == kColourMatrix && matrix == log.size())
            matrix = i;
        if (log[i].cdb[0] == 0x1B && scan == log.size())
            scan = i;
    }
    EXPECT_LT(window, matrix);
    EXPECT_LT(matrix, scan);
    const int32_t fixed[9] = {306, 600, 117, 512, -428, -83, -172, -339, 512};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ScannerInst ? ScannerInst->YCCMatrixFixed[i] : 0, fixed[i]) << i;

    // Without the fast transfer, or in gray, no matrix goes.
    device->ClearCommandLog();
    device->Pages().LoadFeeder(2);
    ASSERT_EQ(SetSpeedMode(1), 1);
    p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(ScanPage(65536).stopResult, 1);
    EXPECT_EQ(EndScanJob(), 1);
    ASSERT_EQ(SetSpeedMode(0), 1);
    job.mode = 2;
    p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(ScanPage(65536).stopResult, 1);
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_TRUE(DataCommands(kSend, kColourMatrix).empty());
}

TEST_F(YCbCrJob, ACancelInsideAPageEndsTheJobAndTheNextJobRuns)
{
    // The page's second block is held back until the cancel has come: the
    // cancel lands inside the page.
    OpenForScans("ycbcr");
    device->Pages().LoadFeeder(3);
    ASSERT_EQ(SetSpeedMode(0), 1);
    Job job = ColourJob(4);
    job.resolution = 300;
    job.width = 900;
    job.length = 600;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    device->Pages().PlanFault({1, 2, qmsim::PageFaultKind::HeldAnswer});
    ASSERT_EQ(StartScan(), 1);
    Bytes buffer(30000);
    IO_STATUS io{};
    io.pBuffer = buffer.data();
    io.dwRequest = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(ReadScanEx(&io), 1);
    std::thread canceller([&] {
        EXPECT_TRUE(simulated->WaitUntilHolding(std::chrono::minutes(2)));
        DoCancel();
        simulated->LetGo();
    });
    // The rest of the page: the read waits for the held block when the cancel comes.
    const uint64_t pageBytes = uint64_t(job.Lines()) * job.BytesPerLine();
    Bytes page(pageBytes);
    io.pBuffer = page.data();
    io.dwRequest = static_cast<uint32_t>(page.size());
    ReadScanEx(&io);
    canceller.join();
    EXPECT_LT(buffer.size() + io.dwEffective, pageBytes) << "the rest of the page was not read";
    StopScan();
    EXPECT_EQ(EndScanJob(), 1);
    EXPECT_EQ(DataCommands(kRead, 0).size(), 2u) << "no block is read after the cancel";
    EXPECT_FALSE(device->Reserved());
    EXPECT_EQ(device->Pages().PagesStarted(), 1);

    job = ColourJob(1);
    job.pages = 1;
    p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const ReadPage next = ScanPage(65536);
    EXPECT_EQ(next.stopResult, 1);
    EXPECT_EQ(next.bytes.size(), uint64_t(job.Lines()) * job.BytesPerLine());
    EXPECT_EQ(EndScanJob(), 1);
}

// Four levels at the four places of every 2 x 2 block, in colour bands
// across the page: a Y byte of a group in the wrong place shows at once.
void DrawBlockPlaces(const std::string& path, uint32_t w, uint32_t h)
{
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << w << " " << h << "\n255\n";
    const uint8_t levels[4] = {30, 100, 170, 240};  // top-left, top-right, bottom-left, bottom-right
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const int level = levels[(x % 2) + 2 * (y % 2)];
            const int tint = static_cast<int>((x / 16) % 3) * 12 - 12;
            const uint8_t c[3] = {ClipLevel(level + tint), static_cast<uint8_t>(level), ClipLevel(level - tint)};
            file.write(reinterpret_cast<const char*>(c), 3);
        }
    }
}

// Mode 6 has one layout whoever makes the 4:2:0: the same page, scanned by
// the model that sends YCbCr and by a plain model whose RGB the driver turns
// into 4:2:0, comes to the caller as the same groups within the rounding of
// the two fixed points.
TEST_F(YCbCrJob, ModeSixHasTheDevicesLayoutOnEveryModel)
{
    const char* const models[] = {"ycbcr", "default"};
    Bytes pages[2];
    for (int m = 0; m < 2; ++m) {
        OpenForScans(models[m]);
        device->Pages().LoadFeeder(1);
        ASSERT_EQ(SetSpeedMode(m == 0 ? 0 : 1), 1);
        Job job = ColourJob(1, 6);
        job.resolution = 200;
        job.width = 240;   // 160 pixels
        job.length = 210;  // 140 lines
        job.pages = 1;
        SCANPARAMETER p = job.Record();
        ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
        IdentityGamma();
        ASSERT_TRUE(ScannerInst);
        const SCANPARAMETER& fw = *ScannerInst->pFWparam;
        const std::filesystem::path folder = m_folder / ("pages-" + std::string(models[m]));
        std::filesystem::create_directories(folder);
        DrawBlockPlaces(folder / "page.ppm", fw.PixelNum, fw.LineNum);
        device->Pages().SetPageFolder(folder);
        const ReadPage page = ScanPage(65536);
        ASSERT_EQ(page.stopResult, 1) << models[m] << ", code " << page.code;
        ASSERT_EQ(page.bytes.size(), size_t(job.Lines() / 2) * 6 * (job.Pixels() / 2)) << models[m];
        pages[m] = page.bytes;
        EXPECT_EQ(EndScanJob(), 1);
        TerminateDriver();
        host->Detach(simulated);
    }
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < pages[0].size(); ++i) {
        const int d = std::abs(int(pages[0][i]) - int(pages[1][i]));
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    EXPECT_LE(worst, 2) << "group " << at / 6 << ", byte " << at % 6 << ": " << int(pages[0][at]) << " from the device, "
                        << int(pages[1][at]) << " from the driver";
}

// A YCbCr page whose end comes part-way through a row of groups (the
// device counts half a line less than the sheet's rows): the groups it
// counted are converted, and the rest of that row's two lines is the paper's
// colour.
TEST_F(YCbCrJob, APageEndingInsideARowOfGroupsEndsTheRowInThePadColour)
{
    OpenForScans("ycbcr");
    device->Pages().LoadFeeder(1);
    device->Pages().SetSheetLength(100);  // half the window
    device->Pages().PlanFault({1, 1, qmsim::PageFaultKind::EndCountMidLine});
    ASSERT_EQ(SetSpeedMode(0), 1);
    Job job = ColourJob(1);
    job.pages = 1;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    ASSERT_TRUE(ScannerInst);
    const uint32_t pixels = job.Pixels();
    ASSERT_EQ(ScannerInst->pFWparam->PixelNum, pixels);
    uint8_t pad[3];
    memcpy(pad, ScannerInst->byPadValue, sizeof pad);
    const ReadPage page = ScanPage(5000);
    ASSERT_EQ(page.stopResult, 1) << page.code;
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 1u);
    const uint32_t lineBytes = 3 * pixels;
    const uint32_t lines = (sent[0].lines + 1) / 2 * 2;
    ASSERT_EQ(page.bytes.size(), uint64_t(lines) * lineBytes) << "the last row's two lines too";

    // Half a row of groups less: the left half of the last two lines came.
    const uint32_t counted = pixels / 2;
    const Reference reference(sent[0], Below::Paper);
    const Difference whole = Compare(page.bytes, lineBytes, pixels, lines - 2, reference, 2);
    EXPECT_LE(whole.luma, kLumaTolerance);
    EXPECT_LE(whole.colour, kColourTolerance);
    const Difference left = Compare(page.bytes, lineBytes, counted, lines, reference, 2);
    EXPECT_LE(left.luma, kLumaTolerance);
    EXPECT_LE(left.colour, kColourTolerance);
    for (uint32_t y = lines - 2; y < lines; ++y)
        for (uint32_t x = counted; x < pixels; ++x)
            for (uint32_t ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(page.bytes[uint64_t(y) * lineBytes + 3 * x + ch], pad[ch], 3)
                    << "line " << y << " pixel " << x << " channel " << ch;
    EXPECT_EQ(EndScanJob(), 1);
}

// Which stage makes the 4:2:0 of a job: the device (the YCbCr stage turns
// it into RGB for a colour job) or the driver (for YCbCr output from RGB).
struct Path {
    const char* name;
    const char* model;
    uint8_t mode;  // 4 colour, 6 YCbCr output
};

const Path kPaths[] = {
    {"4:2:0 from the device to RGB", "ycbcr", 4},
    {"4:2:0 from the device as it came", "ycbcr", 6},
    {"4:2:0 made by the driver", "default", 6},
};

class YCbCrPaths : public YCbCrJob, public ::testing::WithParamInterface<Path> {
protected:
    void SetUp() override
    {
        YCbCrJob::SetUp();
        OpenForScans(GetParam().model);
        ASSERT_EQ(SetSpeedMode(0), 1);
    }
};

TEST_P(YCbCrPaths, AShortPageIsPaddedInThePadColourOfItsOutput)
{
    const uint8_t mode = GetParam().mode;
    device->Pages().LoadFeeder(1);
    device->Pages().SetSheetLength(100);  // half the window
    Job job = ColourJob(4, mode);
    job.pages = 2;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_TRUE(ScannerInst);
    // Mode 6 pads both sides in the front colour.
    const uint8_t pads[6] = {200, 120, 40, 10, 250, 10};
    for (int side = 0; side < 2; ++side) {
        ASSERT_EQ(StartScan(), 1);
        memcpy(ScannerInst->byPadValue, pads, sizeof pads);
        const uint8_t* pad = mode == 6 || side == 0 ? pads : pads + 3;
        const uint32_t lineBytes = mode == 6 ? 3 * job.Pixels() / 2 : 3 * job.Pixels();
        const uint32_t pageBytes = lineBytes * job.Lines();
        // The front's read is more than the page and not whole groups (or
        // pixels); the rear's is the page exactly, so that its padded part
        // ends with a whole group (or pixel).
        Bytes buffer(side == 0 ? pageBytes + 1 : pageBytes, 0x5A);
        IO_STATUS2 io{};
        io.dwStructSize = sizeof io;
        io.pFrontBuffer = buffer.data();
        io.dwBufferSize = static_cast<uint32_t>(buffer.size());
        ASSERT_EQ(ReadScanEx2(&io), 1);
        EXPECT_EQ(io.byStatus[0] & 0x02, 0x02) << "the page ended";
        const uint32_t image = io.dwEffective;
        EXPECT_EQ(image, pageBytes / 2) << "the sheet's half of the window";
        const uint32_t unit = mode == 6 ? 6 : 3;
        const uint32_t units = (io.dwBufferSize - image) / unit;
        const Bytes first(buffer.begin() + image, buffer.begin() + image + unit);
        for (uint32_t u = 0; u < units; ++u)
            EXPECT_TRUE(std::equal(first.begin(), first.end(), buffer.begin() + image + unit * u)) << u;
        const Bytes rgb = mode == 6 ? Decode(first, 2) : first;
        for (size_t px = 0; px < rgb.size() / 3; ++px)
            for (size_t ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(rgb[3 * px + ch], pad[ch], 3) << "side " << side << " pixel " << px << " channel " << ch;
        EXPECT_EQ(image + unit * units + (side == 0 ? 1 : 0), buffer.size()) << "the padding runs to the last whole unit";
        // A tail of less than a group or a pixel stays as it was.
        for (size_t at = image + unit * units; at < buffer.size(); ++at)
            EXPECT_EQ(buffer[at], 0x5A);
        EXPECT_EQ(StopScan(), 1);
    }
    EXPECT_EQ(EndScanJob(), 1);
}

TEST_P(YCbCrPaths, ATransferFaultFailsThePageAndTheNextJobRuns)
{
    device->Pages().LoadFeeder(2);
    // The first sheet's first rear READ fails on the link, after the front
    // block it goes with.
    device->Pages().PlanFault({1, 2, qmsim::PageFaultKind::TransferError});
    Job job = ColourJob(4, GetParam().mode);
    job.resolution = 300;
    job.width = 900;
    job.length = 600;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const ReadPage failed = ScanPage(5000);
    EXPECT_GE(failed.failedReads, 1);
    EXPECT_EQ(failed.lastStatus & 0x01, 0) << "no more data will come";
    EXPECT_NE(failed.code, 0u);
    EXPECT_NE(failed.code, uint32_t(QM_ERR_END_OF_PAGE));
    EndScanJob();
    EXPECT_FALSE(device->Reserved());

    job.length = 200;
    p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const ReadPage next = ScanPage(5000);
    EXPECT_EQ(next.stopResult, 1) << next.code;
    EXPECT_EQ(next.failedReads, 0);
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, YCbCrPaths, ::testing::ValuesIn(kPaths), RowName());

}  // namespace ycbcr_job_test
}  // namespace qmtest
