// Halftone: the choice of pattern from the scanner's list, ordered dither
// with the threshold patterns, and error diffusion.
#include "ProcessingPage.h"

#include "appglobals.h"
#include "halftonetable.h"
#include "imageprocessing.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kDiffusion = CImageProcessing::kErrorDiffusion;

// Sets the scanner's halftone list for one test and clears it afterwards.
class HalftoneTest : public ::testing::Test {
protected:
    void TearDown() override { ScannerAbilityEx = {}; }

    static void setScannerPatterns(uint8_t count, std::vector<uint8_t> list)
    {
        ScannerAbilityEx = {};
        ScannerAbilityEx.HalftoneNum = count;
        std::copy(list.begin(), list.end(), ScannerAbilityEx.HalftoneIndex);
    }
};

TEST_F(HalftoneTest, MethodSelectsPatternFromTheScannersList)
{
    struct Case {
        uint8_t method;
        uint8_t count;                 // HalftoneNum
        std::vector<uint8_t> list;     // HalftoneIndex
        int pattern;
    };
    const Case cases[] = {
        {0, 4, {1, 2, 3, 4}, -1},               // not a halftone method
        {1, 4, {1, 2, 3, 4}, -1},
        {2, 4, {1, 2, 3, 4}, 0},                // list numbers count from 1
        {3, 4, {1, 2, 3, 4}, 1},
        {5, 4, {1, 2, 3, 4}, 3},
        {2, 4, {16}, 15},
        {2, 4, {0, 2}, 0},                      // a zero entry selects pattern 0
        {3, 4, {1, 17}, kDiffusion},            // beyond pattern 15
        {7, 8, {1, 2, 3, 4, 5, 6, 7, 8}, kDiffusion},   // 7 always diffuses
        {6, 4, {1, 2, 3, 4}, kDiffusion},       // the entry after 4 patterns
        {2, 0, {}, kDiffusion},                 // the entry after no pattern
        {8, 5, {1, 2, 3, 4, 5}, kDiffusion},
        {9, 12, {1, 2, 3, 4, 5, 6, 7, 8}, 7},   // last entry of the list
        {10, 12, {1, 2, 3, 4, 5, 6, 7, 8}, 0},  // past the list's 8 entries
        {13, 200, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
    };
    for (const auto& c : cases) {
        setScannerPatterns(c.count, c.list);
        EXPECT_EQ(CImageProcessing::halftonePattern(c.method, ScannerAbilityEx), c.pattern)
            << "method " << int(c.method) << " with " << int(c.count) << " patterns";
    }
}

TEST_F(HalftoneTest, IndexPastTheListNeverReadsTheFollowingFields)
{
    // A scanner claiming 20 patterns, with non-zero bytes right after its
    // 8-entry list: read as list entries they would select pattern 3.
    setScannerPatterns(20, {1, 2, 3, 4, 5, 6, 7, 8});
    ScannerAbilityEx.ScannerCapability = 0x04040404;
    ScannerAbilityEx.DriverFunctionSupport = 0x04040404;
    for (uint8_t method = 10; method < 18; ++method)
        EXPECT_EQ(CImageProcessing::halftonePattern(method, ScannerAbilityEx), 0)
            << "method " << int(method);

    // And the page gets pattern 0.
    auto page = ProcessingPage::make(kImageTypeGray, 8, 8, 300, 0,
                                     [](uint32_t r, uint32_t k) { return HTTABLE[8 * r + k]; });
    auto pattern3 = page;
    CImageProcessing processing;
    ASSERT_TRUE(processing.doHalftone(page.bytes.data(), 8, 8, 12));
    EXPECT_EQ(page.bytes, std::vector<uint8_t>(64, 0));   // each pixel at its threshold: black
    setScannerPatterns(1, {4});
    ASSERT_TRUE(processing.doHalftone(pattern3.bytes.data(), 8, 8, 2));
    EXPECT_NE(pattern3.bytes, std::vector<uint8_t>(64, 0));
}

TEST_F(HalftoneTest, PatternTableHoldsTheFixedPatternsAndRepeats)
{
    const uint8_t pattern0[64] = {
        127, 201, 174, 147, 120, 46,  73,  100, 103, 83,  56,  110, 137, 157, 184, 130,
        53,  19,  26,  90,  194, 228, 221, 151, 76,  39,  32,  63,  164, 208, 215, 178,
        117, 46,  70,  97,  124, 201, 171, 144, 140, 161, 188, 134, 107, 86,  59,  113,
        194, 228, 221, 154, 53,  19,  26,  93,  167, 208, 215, 181, 80,  39,  32,  66};
    EXPECT_EQ(0, std::memcmp(HTTABLE, pattern0, 64));
    const uint8_t tile4[16] = {124, 137, 97, 110, 29, 151, 83, 16, 43, 164, 70, 56, 191, 178, 218, 205};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(HTTABLE[64 * 4 + 8 * r + c], tile4[4 * (r % 4) + c % 4]) << r << "," << c;
    // Patterns 5 and 6 repeat a 4 x 4 tile too.
    for (int p : {5, 6})
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ(HTTABLE[64 * p + 8 * r + c], HTTABLE[64 * p + 8 * (r % 4) + c % 4]);
    const std::pair<int, int> repeats[] = {{8, 3}, {9, 4}, {10, 5}, {11, 6}, {12, 0}};
    for (const auto& [copy, original] : repeats)
        EXPECT_EQ(0, std::memcmp(HTTABLE + 64 * copy, HTTABLE + 64 * original, 64)) << copy;
    for (int k = 0; k < kHalftonePatterns * 64; ++k) {
        EXPECT_GE(HTTABLE[k], 2) << k;
        EXPECT_LE(HTTABLE[k], 254) << k;
    }
}

TEST_F(HalftoneTest, OrderedDitherTurnsPixelsAboveTheirThresholdWhite)
{
    // Pattern p through a one-entry list; 13 x 19 pixels, so that both the
    // column and the row repeat and the pattern's rows restart every eighth row.
    const uint32_t width = 13;
    const uint32_t lines = 19;
    for (int p = 0; p < kHalftonePatterns; ++p) {
        setScannerPatterns(1, {static_cast<uint8_t>(p + 1)});
        const uint8_t* pattern = HTTABLE + 64 * p;
        for (const int offset : {0, 1}) {
            auto page = ProcessingPage::make(kImageTypeGray, width, lines, 300, 0,
                                             [&](uint32_t r, uint32_t k) {
                                                 return uint8_t(pattern[8 * (r % 8) + k % 8] + offset);
                                             });
            CImageProcessing processing;
            ASSERT_TRUE(processing.doHalftone(page.bytes.data(), width, lines, 2));
            // Equal to its threshold: black; one above: white.
            EXPECT_EQ(page.bytes, std::vector<uint8_t>(width * lines, offset ? 255 : 0))
                << "pattern " << p << (offset ? ", one above" : ", equal");
        }
    }
}

TEST_F(HalftoneTest, ErrorDiffusionByHand)
{
    struct Case {
        const char* name;
        uint16_t width;
        uint16_t lines;
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        // 128 turns white; -889 / 16 truncates to -55.
        {"flat 100", 3, 3, {100, 100, 100, 100, 100, 100, 100, 100, 100},
         {0, 255, 0, 0, 255, 0, 0, 0, 255}},
        {"mixed", 3, 3, {100, 200, 50, 127, 128, 30, 250, 5, 140},
         {0, 255, 0, 255, 0, 0, 255, 0, 255}},
        {"one row", 3, 1, {100, 100, 100}, {0, 255, 0}},
        {"one column", 1, 3, {100, 100, 100}, {0, 255, 0}},
        // The neighbour is clamped, not wrapped: 250 + 52 stays white, 5 - 54 black.
        {"clamped up", 2, 1, {120, 250}, {0, 255}},
        {"clamped down", 2, 1, {130, 5}, {255, 0}},
    };
    setScannerPatterns(4, {1, 2, 3, 4});
    for (const auto& c : cases) {
        for (const uint8_t method : {7, 6}) {   // 7, and the entry after 4 patterns
            std::vector<uint8_t> page = c.before;
            CImageProcessing processing;
            ASSERT_TRUE(processing.doHalftone(page.data(), c.width, c.lines, method));
            EXPECT_EQ(page, c.after) << c.name << ", method " << int(method);
        }
    }
}

TEST_F(HalftoneTest, RefusesMethodsBelowTwoAndMissingPages)
{
    setScannerPatterns(4, {1, 2, 3, 4});
    std::vector<uint8_t> page(16, 100);
    CImageProcessing processing;
    EXPECT_FALSE(processing.doHalftone(page.data(), 4, 4, 1));
    EXPECT_FALSE(processing.doHalftone(page.data(), 0, 4, 2));
    EXPECT_FALSE(processing.doHalftone(page.data(), 4, 0, 2));
    EXPECT_FALSE(processing.doHalftone(nullptr, 4, 4, 2));
    EXPECT_EQ(page, std::vector<uint8_t>(16, 100));

    // The page buffer itself, smaller than width x lines.
    auto small = ProcessingPage::make(kImageTypeGray, 4, 4);
    small.handTo(processing);
    EXPECT_FALSE(processing.doHalftone(small.bytes.data(), 4, 5, 2));
}

TEST_F(HalftoneTest, LogCarriesThePatternNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CImageProcessing processing;
    processing.services().setAppFolder(dir.path());
    gDebugLevel = 1;
    setScannerPatterns(4, {1, 2, 3, 4});
    std::vector<uint8_t> page(16, 100);
    processing.doHalftone(page.data(), 4, 4, 3);
    processing.doHalftone(page.data(), 4, 4, 7);
    gDebugLevel = 0;

    QFile file(dir.filePath(QStringLiteral("scanlog.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QRegularExpression(QStringLiteral("(?m)^[^=]*==>")));
    EXPECT_EQ(text.toStdString(),
              "In  1: doHalftone : 1\nOut 1: doHalftone\n"
              "In  1: doHalftone : 16\n    1: Error diffusion\nOut 1: doHalftone\n");
}

} // namespace
