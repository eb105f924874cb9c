// Edge clean-up fills the margins of every page type; gray quality flattens
// a document's background and leaves a photo's tones.
#include "LeptBridge.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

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

// The sheet's paper (238, 236, 230) in gray.
constexpr int kPaperLevel = 236;

constexpr uint8_t ofPaper(int percent)
{
    return uint8_t((kPaperLevel * percent + 50) / 100);
}

// A gray sheet's top band, drawn at `left`, redrawn so that its level runs
// evenly from `left` at its first column to `right` at its last; its white
// title stays as it was.
void rampTopBand(Sheet& sheet, uint32_t bandLines, uint8_t left, uint8_t right)
{
    Image& image = sheet.image;
    for (uint32_t y = 0; y < bandLines; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t* p = image.data.data() + y * image.bytesPerLine() + x * std::size_t(image.channels);
            const double white = double(p[0] - left) / (kPaperLevel - left);
            const double level = left + double(right - left) * x / (image.width - 1);
            std::fill(p, p + image.channels, uint8_t(std::lround(level + (kPaperLevel - level) * white)));
        }
}

// Where a sheet is plain: each of its pixels drawn within 2 of every pixel
// two or fewer away, past the blur of the lens.
std::vector<uint8_t> plainMask(const Image& sheet)
{
    std::vector<uint8_t> drawn(std::size_t(sheet.width) * sheet.lines);
    for (std::size_t i = 0; i < drawn.size(); ++i)
        drawn[i] = sheet.data[i * std::size_t(sheet.channels)];
    imgrefine::PageFormat format;
    format.width = sheet.width;
    format.lines = sheet.lines;
    format.bytesPerLine = sheet.width;
    const imgrefine::PixPtr pix = imgrefine::grayToPix(drawn.data(), format);
    std::vector<uint8_t> least(drawn.size()), most(drawn.size());
    imgrefine::pixToGray(imgrefine::checkedPix(pixErodeGray(pix.get(), 5, 5)).get(), least.data(), sheet.width);
    imgrefine::pixToGray(imgrefine::checkedPix(pixDilateGray(pix.get(), 5, 5)).get(), most.data(), sheet.width);
    std::vector<uint8_t> plain(drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i)
        plain[i] = most[i] <= drawn[i] + 2 && least[i] + 2 >= drawn[i];
    return plain;
}

// The top of a page after the gray document quality, strip by strip of
// its columns: the mean of its plain pixels as drawn and as they came out,
// and of its title.
struct TopStrip {
    double drawn = 0;
    double out = 0;
    double title = 0;
    int titlePixels = 0;
};

std::vector<TopStrip> topStrips(const Sheet& sheet, const std::vector<uint8_t>& plain, const Image& page,
                                uint32_t topLines, uint32_t stripWidth)
{
    std::vector<TopStrip> strips;
    for (uint32_t x0 = 0; x0 + stripWidth <= page.width; x0 += stripWidth) {
        TopStrip strip;
        int plainPixels = 0;
        for (uint32_t y = 0; y < topLines; ++y)
            for (uint32_t x = x0; x < x0 + stripWidth; ++x) {
                const std::size_t i = std::size_t(y) * page.width + x;
                const int drawn = sheet.image.pixel(x, y)[0];
                if (plain[i]) {
                    strip.drawn += drawn;
                    strip.out += page.data[i];
                    ++plainPixels;
                } else if (drawn > 230) {
                    strip.title += page.data[i];
                    ++strip.titlePixels;
                }
            }
        strip.drawn /= plainPixels;
        strip.out /= plainPixels;
        if (strip.titlePixels > 0)
            strip.title /= strip.titlePixels;
        strips.push_back(strip);
    }
    return strips;
}

// How far the strips' levels spread beyond what their drawn levels explain
// by one tone map (a straight line fitted through them): for a band of one
// level, its highest strip less its lowest.
double spreadBeyondOneToneMap(const std::vector<TopStrip>& strips)
{
    double meanDrawn = 0, meanOut = 0;
    for (const TopStrip& s : strips) {
        meanDrawn += s.drawn;
        meanOut += s.out;
    }
    meanDrawn /= double(strips.size());
    meanOut /= double(strips.size());
    double covariance = 0, variance = 0;
    for (const TopStrip& s : strips) {
        covariance += (s.drawn - meanDrawn) * (s.out - meanOut);
        variance += (s.drawn - meanDrawn) * (s.drawn - meanDrawn);
    }
    const double slope = variance > 1 ? covariance / variance : 0;
    double lowest = 255, highest = -255;
    for (const TopStrip& s : strips) {
        const double beyond = s.out - slope * s.drawn;
        lowest = std::min(lowest, beyond);
        highest = std::max(highest, beyond);
    }
    return highest - lowest;
}

// The mean level, after, of the plain paper below the top of the page.
double paperBelow(const Sheet& sheet, const std::vector<uint8_t>& plain, const Image& page, uint32_t topLines)
{
    double sum = 0, count = 0;
    for (uint32_t y = topLines; y < page.lines; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            const std::size_t i = std::size_t(y) * page.width + x;
            if (plain[i] && sheet.image.pixel(x, y)[0] == kPaperLevel) {
                sum += page.data[i];
                ++count;
            }
        }
    return sum / count;
}

// A sheet whose top edge is a full-width gray band with a white title on
// it. Document mode decides the band as a whole, the same along its length,
// strip by strip of the page's columns: a band much darker than the paper
// keeps its tone, evenly, with its title well apart from it; a band near
// the paper's tone, and paper only shaded, are whitened like the rest. A
// band just above the background normalisation's foreground threshold
// (60) is the one it would take for foreground in some tiles and for paper
// in others; a band whose level runs along its length is one piece.
TEST(GrayQuality, DocumentModeKeepsDarkBandsWithTheirTitleAndWhitensLightBandsAndShading)
{
    constexpr double kTopMm = 18;          // the band, or the top of a page without one
    constexpr uint32_t kStrip = 16;        // columns
    constexpr double kMostUneven = 8;      // between the strips' levels, beyond the drawn ones
    constexpr double kLeastTitleStep = 60; // from the band to its title, in every strip
    struct Row {
        const char* name;
        uint8_t left, right; // the band's level at its first and last column; 0: no band
        double topFalloff;   // the light falls off by this share toward the top, over its top 40 mm
        bool kept;           // else whitened
    } rows[] = {
        {"band at 60", 60, 60, 0, true},
        {"band at 66", 66, 66, 0, true},
        {"band at 100", 100, 100, 0, true},
        {"band at 140", 140, 140, 0, true},
        {"band at 65 % of the paper", ofPaper(65), ofPaper(65), 0, true},
        {"band at 75 % of the paper", ofPaper(75), ofPaper(75), 0, false},
        {"band from 60 to 78 % of the paper along its length", ofPaper(60), ofPaper(78), 0, true},
        {"no band, light falling off gently to 55 %", 0, 0, 0.45, false},
    };
    std::printf("  %-52s  top level after (strips)  spread  title step  paper\n", "");
    uint32_t seed = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SheetOptions sheetOptions;
        sheetOptions.dpi = 100;
        sheetOptions.color = false;
        if (row.left > 0) {
            sheetOptions.bandMm = kTopMm;
            std::fill(std::begin(sheetOptions.bandRgb), std::end(sheetOptions.bandRgb), row.left);
        }
        Sheet sheet = makeSheet(sheetOptions);
        ASSERT_EQ(sheet.image.pixel(0, sheet.image.lines - 1)[0], kPaperLevel);
        const uint32_t topLines = uint32_t(std::lround(kTopMm * sheet.image.dpi / 25.4));
        if (row.right != row.left)
            rampTopBand(sheet, topLines, row.left, row.right);
        ScanOptions scanOptions;
        scanOptions.marginMm = 0;
        scanOptions.gray = true;
        scanOptions.blur = true;
        scanOptions.topFalloff = row.topFalloff;
        scanOptions.seed = seed++;
        Image page = scan(sheet, scanOptions);
        IRParamBlock block = blockFor(page);
        block.grayQuality = 0;
        block.grayLevel = 230;
        block.grayFillValue = 255;
        ASSERT_EQ(callImage(GrayQuality, page.data.data(), nullptr, block).returned, 0);
        const std::vector<uint8_t> plain = plainMask(sheet.image);
        const std::vector<TopStrip> strips = topStrips(sheet, plain, page, topLines, kStrip);
        const double paper = paperBelow(sheet, plain, page, topLines);
        const double spread = spreadBeyondOneToneMap(strips);
        double lowest = 255, highest = 0, leastTitleStep = 255, farthestFromPaper = 0;
        bool titled = false;
        for (const TopStrip& s : strips) {
            lowest = std::min(lowest, s.out);
            highest = std::max(highest, s.out);
            farthestFromPaper = std::max(farthestFromPaper, std::fabs(s.out - paper));
            if (s.titlePixels > 20) {
                leastTitleStep = std::min(leastTitleStep, s.title - s.out);
                titled = true;
            }
        }
        std::printf("  %-52s  %9.1f .. %-12.1f  %6.1f  %10s  %5.1f\n", row.name, lowest, highest, spread,
                    titled ? std::to_string(std::lround(leastTitleStep)).c_str() : "-", paper);
        if (row.kept) {
            EXPECT_LE(spread, kMostUneven);
            EXPECT_GE(leastTitleStep, kLeastTitleStep);
        } else {
            EXPECT_LE(farthestFromPaper, kMostUneven) << "not whitened like the paper, evenly";
        }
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
