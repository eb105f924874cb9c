// Edge clean-up fills the margins of every page type; gray quality flattens
// a document's background and leaves a photo's tones.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace imgrefine_test;

namespace {

TEST(EdgeCleanup, FillsTheMarginsOfEachPageType)
{
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t width;
        uint16_t left, top, right, bottom;
        uint8_t fill;
    } cases[] = {
        {"gray, white", kIRTypeGray, 20, 3, 2, 4, 1, 255},
        {"colour, black", kIRTypeColor, 20, 1, 1, 1, 1, 0},
        {"one bit, white", kIRTypeLineArt, 21, 5, 0, 3, 2, 255},
        {"one bit, black", kIRTypeLineArt, 21, 9, 3, 0, 0, 0},
        {"margins past the page", kIRTypeGray, 20, 15, 7, 15, 7, 255},
    };
    const uint32_t lines = 10;
    for (const Case& c : cases) {
        const int bits = c.type == kIRTypeLineArt ? 1 : c.type == kIRTypeGray ? 8 : 24;
        const std::size_t bytesPerLine = bits == 1 ? (c.width + 7) / 8 : c.width * std::size_t(bits / 8);
        const uint8_t inner = bits == 1 ? 0x5A : 77;
        std::vector<uint8_t> page(bytesPerLine * lines, inner);
        IRParamBlock block{};
        block.pixelType = c.type;
        block.bitsPerPixel = uint8_t(bits);
        block.channels = bits == 24 ? 3 : 1;
        block.width = c.width;
        block.lines = lines;
        block.bytesPerLine = uint32_t(bytesPerLine);
        block.xResolution = block.yResolution = 200;
        block.operationMode = c.type;
        block.edgeLeft = c.left;
        block.edgeTop = c.top;
        block.edgeRight = c.right;
        block.edgeBottom = c.bottom;
        block.binFillValue = block.grayFillValue = block.fillRed = block.fillGreen = block.fillBlue = c.fill;
        uint8_t* result = nullptr;
        ASSERT_EQ(callImage(EdgeCleanup, page.data(), &result, block).returned, 0) << c.name;
        EXPECT_EQ(result, page.data());
        for (uint32_t y = 0; y < lines; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const bool margin = x < c.left || y < c.top || x + c.right >= c.width || y + c.bottom >= lines;
                if (bits == 1) {
                    const bool white = page[y * bytesPerLine + x / 8] & (0x80u >> (x % 8));
                    const bool innerWhite = inner & (0x80u >> (x % 8));
                    EXPECT_EQ(white, margin ? c.fill == 255 : innerWhite) << c.name << " at " << x << "," << y;
                } else {
                    for (int ch = 0; ch < bits / 8; ++ch)
                        EXPECT_EQ(page[y * bytesPerLine + x * std::size_t(bits / 8) + std::size_t(ch)],
                                  margin ? c.fill : inner)
                            << c.name << " at " << x << "," << y;
                }
            }
    }
}

TEST(EdgeCleanup, ModeMustNameThePageType)
{
    std::vector<uint8_t> page(100, 9);
    IRParamBlock block{};
    block.pixelType = kIRTypeGray;
    block.bitsPerPixel = 8;
    block.channels = 1;
    block.width = 10;
    block.lines = 10;
    block.bytesPerLine = 10;
    block.xResolution = block.yResolution = 100;
    block.operationMode = kIRTypeColor;
    block.edgeLeft = 2;
    EXPECT_EQ(callImage(EdgeCleanup, page.data(), nullptr, block).returned, kIRErrParameter);
    EXPECT_EQ(page, std::vector<uint8_t>(100, 9));
}

double meanOf(const std::vector<uint8_t>& v, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += v[i];
    return sum / double(to - from);
}

TEST(GrayQuality, DocumentModeWhitensAnUnevenBackgroundAndKeepsTheText)
{
    SheetOptions sheetOptions;
    sheetOptions.dpi = 150;
    const Sheet sheet = makeSheet(sheetOptions);
    ScanOptions scanOptions;
    scanOptions.marginMm = 0;
    scanOptions.gray = true;
    scanOptions.lightFalloff = 0.35;
    Image page = scan(sheet, scanOptions);
    IRParamBlock block = blockFor(page);
    block.grayQuality = 0;
    block.grayLevel = 230;
    block.grayFillValue = 255;
    const std::vector<uint8_t> before = page.data;
    ASSERT_EQ(callImage(GrayQuality, page.data.data(), nullptr, block).returned, 0);
    // Clear paper near the left and right edges, and text.
    std::size_t paper = 0, paperWhite = 0, text = 0, textDark = 0;
    for (uint32_t y = 0; y < page.lines; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            const std::size_t i = std::size_t(y) * page.width + x;
            if (sheet.textMask[i]) {
                ++text;
                textDark += page.data[i] < 100;
            } else if (sheet.image.pixel(x, y)[0] > 220 && sheet.image.pixel(x, y)[2] > 220) {
                ++paper;
                paperWhite += page.data[i] >= 245;
            }
        }
    std::printf("gray quality, document mode, light falloff 0.35: paper at 245 or above %.2f%%, text under 100 "
                "%.2f%%\n",
                100.0 * double(paperWhite) / double(paper), 100.0 * double(textDark) / double(text));
    EXPECT_GE(double(paperWhite) / double(paper), 0.97);
    EXPECT_GE(double(textDark) / double(text), 0.95);
    EXPECT_NE(page.data, before);
}

// A sheet whose top edge is a full-width gray band with a white title on
// it. However dark the band, document mode treats it the same all along
// its length, strip by strip of the page's columns, and the title stays
// well apart from it. A band just above the background normalisation's
// foreground threshold (60) is the one it would take for foreground in
// some tiles and for paper in others.
TEST(GrayQuality, DocumentModeTreatsADarkBandAlikeAlongItsLengthAndKeepsItsTitle)
{
    constexpr double kBandMm = 18;
    constexpr uint32_t kStrip = 16;         // columns
    constexpr double kMostUneven = 8;       // between the strips' band levels
    constexpr double kLeastTitleStep = 60;  // from the band to its title, in every strip
    std::printf("  band  band level after (strips)  title above band (least)\n");
    for (const uint8_t level : {60, 66, 100, 140}) {
        SCOPED_TRACE(testing::Message() << "band at " << int(level));
        SheetOptions sheetOptions;
        sheetOptions.dpi = 100;
        sheetOptions.color = false;
        sheetOptions.topBandMm = kBandMm;
        std::fill(std::begin(sheetOptions.topBandRgb), std::end(sheetOptions.topBandRgb), level);
        const Sheet sheet = makeSheet(sheetOptions);
        ScanOptions scanOptions;
        scanOptions.marginMm = 0;
        scanOptions.gray = true;
        scanOptions.blur = true;
        scanOptions.seed = level;
        Image page = scan(sheet, scanOptions);
        IRParamBlock block = blockFor(page);
        block.grayQuality = 0;
        block.grayLevel = 230;
        block.grayFillValue = 255;
        ASSERT_EQ(callImage(GrayQuality, page.data.data(), nullptr, block).returned, 0);

        const uint32_t bandLines = uint32_t(std::lround(kBandMm * sheet.image.dpi / 25.4));
        // The band's own pixels: drawn at its level, two pixels or more
        // away from the title, past the blur of the lens.
        auto plainBand = [&](uint32_t x, uint32_t y) {
            for (uint32_t v = y > 2 ? y - 2 : 0; v <= std::min(y + 2, bandLines - 1); ++v)
                for (uint32_t u = x > 2 ? x - 2 : 0; u <= std::min(x + 2, page.width - 1); ++u)
                    if (sheet.image.pixel(u, v)[0] > level + 2)
                        return false;
            return true;
        };
        double lowest = 255, highest = 0, leastStep = 255;
        for (uint32_t x0 = 0; x0 + kStrip <= page.width; x0 += kStrip) {
            double band = 0, bandCount = 0, title = 0, titleCount = 0;
            for (uint32_t y = 0; y < bandLines; ++y)
                for (uint32_t x = x0; x < x0 + kStrip; ++x) {
                    const int drawn = sheet.image.pixel(x, y)[0];
                    const uint8_t out = page.data[std::size_t(y) * page.width + x];
                    if (plainBand(x, y)) {
                        band += out;
                        ++bandCount;
                    } else if (drawn > 230) {
                        title += out;
                        ++titleCount;
                    }
                }
            band /= bandCount;
            lowest = std::min(lowest, band);
            highest = std::max(highest, band);
            if (titleCount > 20)
                leastStep = std::min(leastStep, title / titleCount - band);
        }
        std::printf("  %4d  %9.1f .. %-14.1f  %22.1f\n", level, lowest, highest, leastStep);
        EXPECT_LE(highest - lowest, kMostUneven);
        EXPECT_GE(leastStep, kLeastTitleStep);
    }
}

TEST(GrayQuality, PhotoModeKeepsTheTones)
{
    Image page;
    page.width = 300;
    page.lines = 200;
    page.dpi = 300;
    page.data.resize(std::size_t(page.width) * page.lines);
    for (uint32_t y = 0; y < page.lines; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            page.data[std::size_t(y) * page.width + x] = uint8_t(40 + 170 * x / page.width);
    IRParamBlock block = blockFor(page);
    block.grayQuality = 1;
    block.grayLevel = 1;
    const std::vector<uint8_t> before = page.data;
    ASSERT_EQ(callImage(GrayQuality, page.data.data(), nullptr, block).returned, 0);
    EXPECT_NEAR(meanOf(page.data, 0, page.data.size()), meanOf(before, 0, before.size()), 1.0);
}

TEST(GrayQuality, RefusesAnUnknownQuality)
{
    Image page;
    page.width = 10;
    page.lines = 10;
    page.data.assign(100, 100);
    IRParamBlock block = blockFor(page);
    block.grayQuality = 2;
    EXPECT_EQ(callImage(GrayQuality, page.data.data(), nullptr, block).returned, kIRErrParameter);
}

} // namespace
