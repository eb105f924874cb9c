// Deskew and crop on synthetic scans: the rules of the sheet must come out
// level within 0.1 degree for skews up to 10 degrees, and the page must be
// cut to the sheet.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace imgrefine_test;

namespace {

constexpr double kMaxResidualDegrees = 0.1;

const Sheet& sheetAt(uint32_t dpi)
{
    static std::map<uint32_t, Sheet> sheets;
    auto it = sheets.find(dpi);
    if (it == sheets.end()) {
        SheetOptions options;
        options.dpi = dpi;
        it = sheets.emplace(dpi, makeSheet(options)).first;
    }
    return it->second;
}

struct Measured {
    double residual = 90;
    long widthError = 0;
    long linesError = 0;
    double backingOnBorder = 1;
};

// Measures the straightened page against the sheet it was made from.
Measured measure(const Sheet& sheet, const Image& out, bool darkBacking)
{
    Measured m;
    const double inset = std::max(1.0, std::round(sheet.image.dpi * 0.25 / 25.4));
    for (const Rule& rule : sheet.rules) {
        const double tilt = ruleTiltDegrees(out, rule.y - inset, rule.x0 - inset, rule.x1 - inset, 25);
        m.residual = std::max(m.residual == 90 ? 0.0 : m.residual, std::fabs(tilt));
    }
    m.widthError = long(out.width) - long(std::lround(sheet.image.width - 2 * inset));
    m.linesError = long(out.lines) - long(std::lround(sheet.image.lines - 2 * inset));
    std::size_t border = 0, backing = 0;
    for (uint32_t y = 0; y < out.lines; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            if (x != 0 && y != 0 && x != out.width - 1 && y != out.lines - 1)
                continue;
            ++border;
            const int v = out.luma(x, y);
            backing += darkBacking ? v < 120 : false;
        }
    m.backingOnBorder = double(backing) / double(std::max<std::size_t>(border, 1));
    return m;
}

struct Setting {
    bool darkBacking;
    bool gray;
};

class DeskewCropSkews : public testing::TestWithParam<Setting> {};

TEST_P(DeskewCropSkews, StraightensWithinATenthOfADegreeAndCropsToTheSheet)
{
    const Setting setting = GetParam();
    const Sheet& sheet = sheetAt(150);
    const double skews[] = {0.0, 0.4, -1.2, 2.5, -4.0, 6.0, -8.0, 10.0, -10.0};
    std::printf("backing %s, %s, 150 dpi, sheet %ux%u\n", setting.darkBacking ? "dark" : "light",
                setting.gray ? "gray" : "colour", sheet.image.width, sheet.image.lines);
    std::printf("  skew(deg)  residual(deg)  width err(px)  lines err(px)  backing on border\n");
    for (double skew : skews) {
        ScanOptions scanOptions;
        scanOptions.skewDegrees = skew;
        scanOptions.darkBacking = setting.darkBacking;
        scanOptions.gray = setting.gray;
        scanOptions.noiseSigma = 5;
        scanOptions.lightFalloff = 0.08;
        scanOptions.dustSpecks = 200;
        scanOptions.seed = uint32_t(100 + skew * 10);
        const Image frame = scan(sheet, scanOptions);
        CallResult outcome;
        const Image out = deskewCropPage(frame, setting.darkBacking ? 0 : 255, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        ASSERT_EQ(outcome.status, 0) << "the sheet's edges were not found at skew " << skew;
        const Measured m = measure(sheet, out, setting.darkBacking);
        std::printf("  %8.1f  %13.3f  %13ld  %13ld  %16.4f\n", skew, m.residual, m.widthError, m.linesError,
                    m.backingOnBorder);
        EXPECT_LE(m.residual, kMaxResidualDegrees) << "skew " << skew;
        // Within half a millimetre of the sheet (less the hair cut off).
        EXPECT_LE(std::labs(m.widthError), 3) << "skew " << skew;
        EXPECT_LE(std::labs(m.linesError), 3) << "skew " << skew;
        EXPECT_LE(m.backingOnBorder, 0.01) << "skew " << skew;
    }
}

INSTANTIATE_TEST_SUITE_P(Backings, DeskewCropSkews,
                         testing::Values(Setting{true, false}, Setting{false, false}, Setting{true, true},
                                         Setting{false, true}),
                         [](const testing::TestParamInfo<Setting>& info) {
                             return std::string(info.param.darkBacking ? "Dark" : "Light") +
                                    (info.param.gray ? "Gray" : "Colour");
                         });

TEST(DeskewCrop, A4At300DpiWithPunchHoles)
{
    const Sheet& sheet = sheetAt(300);
    ScanOptions scanOptions;
    scanOptions.skewDegrees = -3.3;
    scanOptions.gray = true;
    scanOptions.punchHoles = true;
    scanOptions.noiseSigma = 6;
    const Image frame = scan(sheet, scanOptions);
    CallResult outcome;
    const Image out = deskewCropPage(frame, 0, &outcome);
    ASSERT_EQ(outcome.returned, 0);
    ASSERT_EQ(outcome.status, 0);
    const Measured m = measure(sheet, out, true);
    std::printf("300 dpi gray, skew -3.3, punch holes: residual %.3f deg, size error %ld x %ld px\n", m.residual,
                m.widthError, m.linesError);
    EXPECT_LE(m.residual, kMaxResidualDegrees);
    EXPECT_LE(std::labs(m.widthError), 4);
    EXPECT_LE(std::labs(m.linesError), 4);
}

TEST(DeskewCrop, SheetFillingTheFrameIsStraightenedByItsText)
{
    const Sheet& sheet = sheetAt(150);
    ScanOptions scanOptions;
    scanOptions.skewDegrees = 2.0;
    scanOptions.marginMm = -12; // the frame shows paper only
    scanOptions.gray = true;
    const Image frame = scan(sheet, scanOptions);
    CallResult outcome;
    const Image out = deskewCropPage(frame, 0, &outcome);
    ASSERT_EQ(outcome.returned, 0);
    EXPECT_EQ(outcome.status, kIRStatusContentDeskewed);
    ASSERT_EQ(out.width, frame.width);
    ASSERT_EQ(out.lines, frame.lines);
    // The thick rule, now level, runs through the middle of the frame at
    // the sheet's offset.
    const double dy = (frame.lines - double(sheet.image.lines)) / 2;
    const double dx = (frame.width - double(sheet.image.width)) / 2;
    const Rule& rule = sheet.rules.front();
    const double tilt = ruleTiltDegrees(out, rule.y + dy, rule.x0 + dx + 40, rule.x1 + dx - 40, 30);
    std::printf("paper-only frame, skew 2.0: residual from the text %.3f deg\n", std::fabs(tilt));
    EXPECT_LE(std::fabs(tilt), kMaxResidualDegrees);
}

TEST(DeskewCrop, DeskewOnlyKeepsTheFrameAndCropOnlyCutsTheUprightBox)
{
    const Sheet& sheet = sheetAt(150);
    ScanOptions scanOptions;
    scanOptions.skewDegrees = 5;
    scanOptions.gray = true;
    const Image frame = scan(sheet, scanOptions);
    const double a = 5 * 3.14159265358979323846 / 180;
    const double boxWidth = sheet.image.width * std::cos(a) + sheet.image.lines * std::sin(a);
    const double boxLines = sheet.image.width * std::sin(a) + sheet.image.lines * std::cos(a);
    for (int deskew : {0, 1}) {
        IRParamBlock block = blockFor(frame);
        block.operationMode = block.pixelType;
        block.deskewEnable = uint8_t(deskew);
        block.cropEnable = uint8_t(1 - deskew);
        Image work = frame;
        ResultBuffer result;
        const CallResult r = callImage(DeskewCrop, work.data.data(), &result.data, block);
        ASSERT_EQ(r.returned, 0);
        EXPECT_EQ(r.status, 0);
        const uint32_t width = block.resultWidth, lines = block.resultLines;
        if (deskew) {
            EXPECT_EQ(width, frame.width);
            EXPECT_EQ(lines, frame.lines);
        } else {
            EXPECT_NEAR(width, boxWidth, 6);
            EXPECT_NEAR(lines, boxLines, 6);
        }
    }
}

// Without a sheet to find, the frame comes back as it was: a small scrap or
// blob on the backing is no sheet to crop to.
TEST(DeskewCrop, FrameWithoutASheetComesBackUnchanged)
{
    struct Case {
        const char* name;
        int blobSize; // pixels square, 0 for none
        uint8_t blobValue;
    } cases[] = {
        {"pure backing", 0, 0},
        {"backing with a small light blob", 24, 220},
        {"backing with a small blob of paper grey", 12, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image frame;
        frame.width = 400;
        frame.lines = 300;
        frame.dpi = 100;
        frame.data.assign(std::size_t(frame.width) * frame.lines, 30);
        for (int y = 0; y < c.blobSize; ++y)
            for (int x = 0; x < c.blobSize; ++x)
                frame.data[std::size_t(140 + y) * frame.width + 230 + std::size_t(x)] = c.blobValue;
        CallResult outcome;
        const Image out = deskewCropPage(frame, 0, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        EXPECT_EQ(outcome.status, kIRStatusUnchanged);
        EXPECT_EQ(out.width, frame.width);
        EXPECT_EQ(out.lines, frame.lines);
        EXPECT_EQ(out.data, frame.data);
    }
}

} // namespace
