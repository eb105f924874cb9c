// The caller's read in detail: the end of a feeder page and its padding
// (each duplex side in its own colour), reads after the end, cropping of pixels the device scanned in excess for
// reads of every size (nothing written past the caller's buffer), and the
// line count of ReadScan.
#include "ScanJobFixture.h"

#include "AccessCtrl.h"
#include "MainAPI.h"

namespace qmtest {
namespace {

using qmsim::ModelDescription;
using qmsim::SentSide;

constexpr uint8_t kGuard = 0xA5;

// One read into a buffer of `size` bytes followed by guard bytes.
struct GuardedRead {
    int32_t result = 0;
    IO_STATUS2 io{};
    std::vector<uint8_t> data;
    bool guardIntact = true;
};

GuardedRead ReadGuarded(uint32_t size)
{
    GuardedRead r;
    std::vector<uint8_t> buffer(size + 64, kGuard);
    r.io.dwStructSize = sizeof r.io;
    r.io.pFrontBuffer = buffer.data();
    r.io.dwBufferSize = size;
    r.result = ReadScanEx2(&r.io);
    r.data.assign(buffer.begin(), buffer.begin() + size);
    r.guardIntact = std::all_of(buffer.begin() + size, buffer.end(), [](uint8_t b) { return b == kGuard; });
    return r;
}

class ApplicationRead : public ScanJobTest {};

TEST_F(ApplicationRead, AFeederPageEndingEarlyIsPaddedAndEndsWithItsCode)
{
    OpenForScans("oem");
    device->Pages().LoadFeeder(2);
    device->Pages().SetSheetLength(250);  // the window is 300
    Job job;
    job.method = 1;
    job.pages = 2;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(StartScan(), 1);
    const uint32_t sheetBytes = job.BytesPerLine() * (250u * job.resolution / 300);
    const uint32_t windowBytes = job.BytesPerLine() * job.Lines();

    GuardedRead whole = ReadGuarded(windowBytes);
    EXPECT_EQ(whole.result, 1);
    EXPECT_EQ(whole.io.byStatus[0], 0x83);
    EXPECT_EQ(whole.io.dwEffective, sheetBytes);
    EXPECT_EQ(whole.io.dwReturnSize, windowBytes);
    EXPECT_TRUE(whole.guardIntact);
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::equal(sent[0].bytes.begin(), sent[0].bytes.end(), whole.data.begin()));
    const uint8_t pad = CScanner::m_pScanner->byPadValue[0];
    EXPECT_TRUE(std::all_of(whole.data.begin() + sheetBytes, whole.data.end(), [&](uint8_t b) { return b == pad; }));
    uint32_t code = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, QM_ERR_END_OF_PAGE);

    // Reads after the end bring padding only.
    GuardedRead after = ReadGuarded(1000);
    EXPECT_EQ(after.result, 1);
    EXPECT_EQ(after.io.dwEffective, 0u);
    EXPECT_TRUE(std::all_of(after.data.begin(), after.data.end(), [&](uint8_t b) { return b == pad; }));
    EXPECT_EQ(StopScan(), 1);
    EXPECT_EQ(EndScanJob(), 1);
}

// A duplex sheet shorter than the window, with other pad colours behind the
// rear than behind the front: each side's missing lines take its own colour,
// whether the sides are read one after the other or both in one read.
struct PadCase {
    const char* name;
    bool bothSidesPerRead;
};

class DuplexPadding : public ScanJobTest, public ::testing::WithParamInterface<PadCase> {};

TEST_P(DuplexPadding, EachSideOfAShortSheetIsPaddedWithItsOwnColour)
{
    const PadCase& c = GetParam();
    OpenForScans("oem");
    device->Pages().LoadFeeder(1);
    device->Pages().SetSheetLength(250);  // the window is 300
    Job job;
    job.method = 4;
    job.pages = 2;
    job.extScanParam = c.bothSidesPerRead ? 0x8800 : 0;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    // The pad colour is a curve's level 220: 0x30 in front, 0xC0 behind.
    constexpr uint8_t kFrontPad = 0x30, kRearPad = 0xC0;
    uint8_t curve[256];
    for (int i = 0; i < 256; ++i)
        curve[i] = static_cast<uint8_t>(i);
    curve[220] = kFrontPad;
    ASSERT_EQ(SetGammaTable(curve, 1, 256), 1);
    curve[220] = kRearPad;
    ASSERT_EQ(SetGammaTable(curve, 17, 256), 1);

    const uint32_t sheetBytes = job.BytesPerLine() * (250u * job.resolution / 300);
    const uint32_t windowBytes = job.BytesPerLine() * job.Lines();
    std::vector<uint8_t> front(windowBytes), rear(windowBytes);
    auto readSide = [&](std::vector<uint8_t>& buffer, std::vector<uint8_t>* beside) {
        ASSERT_EQ(StartScan(), 1);
        IO_STATUS2 io{};
        io.dwStructSize = sizeof io;
        io.pFrontBuffer = buffer.data();
        io.pRearBuffer = beside ? beside->data() : nullptr;
        io.dwBufferSize = windowBytes;
        EXPECT_EQ(ReadScanEx2(&io), 1);
        EXPECT_EQ(io.dwEffective, sheetBytes);
        EXPECT_EQ(StopScan(), 1);
    };
    if (c.bothSidesPerRead) {
        readSide(front, &rear);
    } else {
        readSide(front, nullptr);
        readSide(rear, nullptr);
    }
    EXPECT_TRUE(std::all_of(front.begin() + sheetBytes, front.end(), [](uint8_t b) { return b == kFrontPad; }));
    EXPECT_TRUE(std::all_of(rear.begin() + sheetBytes, rear.end(), [](uint8_t b) { return b == kRearPad; }))
        << "rear padded with " << int(rear.back());
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Reads, DuplexPadding,
                         ::testing::Values(PadCase{"side by side", false}, PadCase{"both sides per read", true}),
                         RowName());

TEST_F(ApplicationRead, ReadScanCountsTheWholeLinesItDelivered)
{
    OpenForScans("flatbed");
    Job job;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    ASSERT_EQ(StartScan(), 1);
    std::vector<uint8_t> buffer(job.BytesPerLine() * 3 + 7);
    IO_STATUS io{};
    io.pBuffer = buffer.data();
    io.dwRequest = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(ReadScanEx(&io), 1);
    EXPECT_EQ(io.dwEffective, buffer.size());
    EXPECT_EQ(io.dwLines, 3u);
    EXPECT_EQ(EndScanJob(), 1);
}

// Devices whose gray and colour pixel counts are multiples of 8: a page of
// 150 pixels is scanned 152 wide and cut back for the caller.
void BoundOfEight(ModelDescription& m)
{
    m.inquiry.grayPixelBound = 8;
    m.inquiry.colorPixelBound = 8;
}

void BoundOfEightThreePass(ModelDescription& m)
{
    BoundOfEight(m);
    m.inquiry.abilityEx7 |= 0x20;
}

struct CropCase {
    const char* name;
    uint8_t mode;
    uint8_t method;
    bool uShape;      // the feeder mirrors its front: the caller's pixels end the line
    void (*tweak)(ModelDescription&);
};

const CropCase kCropCases[] = {
    {"flatbed gray", 2, 0, false, BoundOfEight},
    {"flatbed colour", 4, 0, false, BoundOfEight},
    {"u-shaped feeder front", 4, 1, true, BoundOfEight},
    {"u-shaped feeder duplex", 2, 4, true, BoundOfEight},
    {"three-pass duplex", 4, 4, false, BoundOfEightThreePass},
};

class Cropping : public ScanJobTest, public ::testing::WithParamInterface<std::tuple<CropCase, uint32_t>> {};

TEST_P(Cropping, ReadsOfEverySizeGetTheCallersPixelsAndNothingBeyondTheirBuffer)
{
    const CropCase& c = std::get<0>(GetParam());
    const uint32_t pixels = 150;  // 1 inch at 150 dpi
    const uint32_t callerLine = c.mode == 4 ? 3 * pixels : pixels;
    const uint32_t stageLine = c.mode == 4 ? 3 * 152 : 152;
    // Sizes in whole caller lines and a few bytes.
    const uint32_t kind = std::get<1>(GetParam());
    const uint32_t size = kind == 1 ? callerLine - 1 : kind == 2 ? callerLine + 1 : kind == 3 ? 3 * callerLine + 5 : kind;
    if (c.uShape) {
        configuration = CurrentModelConfiguration();
        configuration.rows.insert(configuration.rows.begin(),
                                  ModelConfigRow{{{qmsim::kSimVendorId, qmsim::kDefaultModelProductId}},
                                                 {},
                                                 {QUIRK_U_SHAPE_ADF}});
        SetModelConfigurationForTesting(&configuration);
    }
    OpenForScans("default", c.tweak);
    device->Pages().LoadFeeder(1);
    Job job;
    job.mode = c.mode;
    job.method = c.method;
    job.pages = c.method == 4 ? 2 : c.method == 1 ? 1 : 0;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;

    const int sides = c.method == 4 ? 2 : 1;
    std::vector<std::vector<uint8_t>> got(sides);
    for (int side = 0; side < sides; ++side) {
        ASSERT_EQ(StartScan(), 1);
        for (int i = 0; i < 100000; ++i) {
            GuardedRead r = ReadGuarded(size);
            ASSERT_TRUE(r.guardIntact) << "read " << i;
            got[side].insert(got[side].end(), r.data.begin(), r.data.begin() + r.io.dwEffective);
            if (r.io.byStatus[0] & 0x02)
                break;
        }
        ASSERT_EQ(StopScan(), 1);
    }
    const std::vector<SentSide> sent = device->Pages().SentSides();
    ASSERT_EQ(sent.size(), size_t(sides));
    for (int side = 0; side < sides; ++side) {
        ASSERT_EQ(sent[side].bytesPerLine, stageLine);
        // A U-shaped feeder's front side keeps the end of each line.
        const bool mirrored = c.uShape && side == 0;
        EXPECT_TRUE(got[side] == Expected(sent[side], callerLine, mirrored ? stageLine - callerLine : 0))
            << "side " << side;
    }
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Cropping,
                         ::testing::Combine(::testing::ValuesIn(kCropCases),
                                            // 1 line less a byte, 2 a line and a byte, 3 three lines and 5
                                            ::testing::Values(7u, 1u, 2u, 3u, 65536u)),
                         [](const ::testing::TestParamInfo<std::tuple<CropCase, uint32_t>>& info) {
                             std::string name = std::get<0>(info.param).name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace qmtest
