// The application's pixel operations: lookup table, format conversions,
// rotation, mirroring, width cut, invert, and the refusal of unusable pages.
#include "ProcessingPage.h"

#include "appglobals.h"
#include "imageprocessing.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <utility>

namespace {

// --- Lookup table ---

struct GammaCase {
    // Printed when an entry differs, so that a failure names its row of the table rather than only
    // an index.
    const char* name;
    // Percentages that the expected values show as a shift: 50 adds 63 and 100 adds 127, while
    // 1000 gives the same result as 100.
    int brightness;
    int contrast;
    uint8_t high;
    uint8_t low;
    // In hundredths: 100 leaves the values as they are and 220 raises them by the power 1 / 2.2,
    // so 128 becomes 255 * (128 / 255)^(1 / 2.2), about 186. With 0 the invert flag has no effect
    // either.
    uint16_t gamma;
    uint8_t invert;
    // A sample of the 256 entries, chosen at the ends and on both sides of each clamping point;
    // the other entries are not compared.
    std::vector<std::pair<int, int>> entries;   // index, value
};

TEST(GammaTableTest, EntriesFollowBrightnessContrastRangeAndGamma)
{
    // Brightness 50 turns 100 into 163, and 192 + 63 reaches 255 and stays there. The range
    // 50..200 is stretched over 0..255: 125 gives (125 - 50) * 255 / 150 = 127.5, cut to 127, and
    // anything below 50 is 0. Inverting comes last, as 255 minus the result: entry 1 goes from 21
    // to 234.
    const GammaCase cases[] = {
        {"gamma 220", 0, 0, 255, 0, 220, 0,
         {{0, 0}, {1, 21}, {16, 72}, {32, 99}, {64, 136}, {128, 186}, {192, 224}, {255, 255}}},
        {"gamma 220 inverted", 0, 0, 255, 0, 220, 1,
         {{0, 255}, {1, 234}, {16, 183}, {32, 156}, {64, 119}, {128, 69}, {192, 31}, {255, 0}}},
        {"brightness 50", 50, 0, 255, 0, 100, 0,
         {{0, 63}, {100, 163}, {191, 254}, {192, 255}, {255, 255}}},
        {"contrast 50", 0, 50, 255, 0, 100, 0,
         {{0, 0}, {63, 0}, {64, 1}, {128, 128}, {191, 253}, {192, 255}, {255, 255}}},
        {"contrast -50", 0, -50, 255, 0, 100, 0, {{0, 63}, {128, 127}, {255, 192}}},
        {"gamma 0 ignores invert", 0, 0, 255, 0, 0, 1, {{0, 0}, {77, 77}, {254, 254}, {255, 255}}},
        {"range 50..200", 0, 0, 200, 50, 0, 0,
         {{0, 0}, {49, 0}, {50, 0}, {125, 127}, {199, 253}, {200, 255}}},
        {"brightness -100 clamps at 0", -100, 0, 255, 0, 0, 0, {{100, 0}, {127, 0}, {200, 73}}},
        {"brightness beyond 100 is 100", 1000, 0, 255, 0, 0, 0, {{0, 127}, {128, 255}}},
        {"full contrast", 0, 100, 255, 0, 0, 0, {{126, 0}, {127, 0}, {128, 255}}},
    };
    CImageProcessing processing;
    for (const auto& c : cases) {
        uint8_t table[256];
        // The table starts uninitialised, so a refusal has to end the test here; the comparisons
        // below would otherwise read indeterminate bytes.
        ASSERT_TRUE(processing.buildGammaTable(table, c.brightness, c.contrast, c.high, c.low,
                                               c.gamma, c.invert));
        for (const auto& [index, value] : c.entries)
            EXPECT_EQ(table[index], value) << c.name << ", entry " << index;
    }
}

TEST(GammaTableTest, WithoutATableNothingIsWritten)
{
    CImageProcessing processing;
    // The result is the only thing to look at here. A write through the null table would be
    // undefined behaviour and most likely end the whole test program.
    EXPECT_FALSE(processing.buildGammaTable(nullptr, 0, 0, 255, 0, 220, 0));
}

// --- Colour to gray, gray to 1 bit and back ---

TEST(ColorToGrayTest, ChannelsAndWeightedMix)
{
    struct Case {
        uint8_t channel;
        std::vector<uint8_t> rgb;
        std::vector<uint8_t> gray;
    };
    const std::vector<uint8_t> pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 10, 20, 30};
    // Channels 1, 2 and 3 pick red, green or blue unchanged, while 0 and 4 both mix them as 0.3,
    // 0.6 and 0.1. The last pixel gives 3 + 12 + 3 = 18, and pure blue gives 25.5, cut to 25.
    const Case cases[] = {
        {0, pixels, {76, 153, 25, 255, 18}},
        {4, pixels, {76, 153, 25, 255, 18}},
        {1, pixels, {255, 0, 0, 255, 10}},
        {2, pixels, {0, 255, 0, 255, 20}},
        {3, pixels, {0, 0, 255, 255, 30}},
    };
    for (const auto& c : cases) {
        auto page = ProcessingPage::fromRows(kImageTypeColor, 5, {c.rgb});
        CImageProcessing processing;
        // The operations work in the page's own buffer, as the tests that look at page.bytes
        // afterwards rely on, so the page has to outlive its use by the processing object.
        page.handTo(processing);
        ASSERT_TRUE(processing.Color2Gray(c.channel));
        EXPECT_EQ(ProcessingPage::row(processing, 0), c.gray) << "channel " << int(c.channel);
        EXPECT_EQ(processing.pageInfo().type, kImageTypeGray);
        EXPECT_EQ(processing.pageInfo().bits, 8);
        EXPECT_EQ(processing.pageInfo().lineBytes, 5u);
    }
}

TEST(ColorToGrayTest, PaddedRowsArePackedInPlace)
{
    // 3 pixels of 3 bytes and 2 padding bytes per row.
    auto page = ProcessingPage::make(kImageTypeColor, 3, 4, 300, 11, [](uint32_t r, uint32_t k) {
        // The three bytes of a pixel are equal, so any channel gives the same gray and only the
        // addressing is tested. Row 1 is read from byte 11 but written to byte 3; reading it from
        // byte 9 would bring the 0xEE padding into the result.
        return static_cast<uint8_t>(k < 9 ? 10 * r + k / 3 : 0xEE);
    });
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_TRUE(processing.Color2Gray(2));
    EXPECT_EQ(ProcessingPage::rows(processing),
              (Rows{{0, 1, 2}, {10, 11, 12}, {20, 21, 22}, {30, 31, 32}}));
    EXPECT_EQ(processing.pageInfo().lineBytes, 3u);
}

TEST(GrayToLineartTest, ThresholdBitOrderAndWhitePadding)
{
    // 13 pixels, 3 bytes of padding per row.
    auto page = ProcessingPage::make(kImageTypeGray, 13, 2, 300, 16);
    // At threshold 128 the first eight pixels give 10101010, which is 0xAA, with the leftmost
    // pixel in the highest bit. The other five give 01101, and three white padding bits make that
    // 01101111, or 0x6F.
    const std::vector<uint8_t> row0 = {128, 127, 255, 0, 200, 100, 128, 127, 0, 255, 129, 126, 128};
    std::copy(row0.begin(), row0.end(), page.bytes.begin());
    // The second row starts at byte 16, the padded row length, not at 13. All its pixels are one
    // below the threshold, so any bit set among them would show a wrong comparison or a wrong row
    // start.
    std::fill(page.bytes.begin() + 16, page.bytes.begin() + 29, 127);
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_TRUE(processing.Gray2Lineart(128));
    // 128 is white, 127 black; the last byte's three padding bits are white.
    EXPECT_EQ(ProcessingPage::rows(processing), (Rows{{0xAA, 0x6F}, {0x00, 0x07}}));
    EXPECT_EQ(processing.pageInfo().type, kImageTypeLineart);
    EXPECT_EQ(processing.pageInfo().bits, 1);
    EXPECT_EQ(processing.pageInfo().lineBytes, 2u);

    auto dark = ProcessingPage::make(kImageTypeGray, 9, 1);
    dark.handTo(processing);
    // The comparison includes the threshold itself, so with 0 even a black pixel turns white. The
    // ninth pixel and seven padding bits fill the second byte.
    ASSERT_TRUE(processing.Gray2Lineart(0));   // every pixel reaches 0
    EXPECT_EQ(ProcessingPage::row(processing, 0), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST(LineartToGrayTest, ExactlyWidthBytesPerRowFromACopyOrInPlace)
{
    // The first argument receives the gray page and the second holds the 1-bit rows. In place both
    // are the same pointer, and the growing output must not overwrite bits that are still to be
    // read.
    for (const bool inPlace : {false, true}) {
        // A 1-bit page 13 wide in a buffer that once held it as gray.
        ProcessingPage page = ProcessingPage::make(kImageTypeLineart, 13, 2);
        page.bytes = {0xAA, 0x6F, 0x00, 0x07};
        // Gray needs 13 * 2 = 26 bytes where the 1-bit page has 4. Growing the vector may move its
        // storage, so this has to come before the page is handed over. The filler 0x5A must not
        // survive in either row.
        page.bytes.resize(13 * 2, 0x5A);
        std::vector<uint8_t> copy(page.bytes.begin(), page.bytes.begin() + 4);
        CImageProcessing processing;
        page.handTo(processing);
        ASSERT_TRUE(processing.Lineart2Gray(page.bytes.data(), inPlace ? page.bytes.data()
                                                                        : copy.data()));
        EXPECT_EQ(ProcessingPage::rows(processing),
                  (Rows{{255, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255},
                        std::vector<uint8_t>(13, 0)}))
            << (inPlace ? "in place" : "from a copy");
        EXPECT_EQ(processing.pageInfo().type, kImageTypeGray);
        EXPECT_EQ(processing.pageInfo().bits, 8);
        EXPECT_EQ(processing.pageInfo().lineBytes, 13u);
    }
}

TEST(LineartToGrayTest, RowsPaddedBeyondTheirGrayLengthConvertInPlace)
{
    // 8 pixels in rows of 12 bytes: gray row r lies over 1-bit rows read later.
    auto page = ProcessingPage::make(kImageTypeLineart, 8, 5, 300, 12, [](uint32_t r, uint32_t k) {
        // Row r has only pixel r white, so a row read from the wrong place is recognised at once.
        // Gray row r starts at byte 8 * r and 1-bit row r at 12 * r: gray row 4 covers bytes 32 to
        // 39 and with them row 3's bits at byte 36. Converting from the last row backwards would
        // destroy those before they are read.
        return static_cast<uint8_t>(k == 0 ? 0x80 >> r : 0x5A);
    });
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_TRUE(processing.Lineart2Gray(page.bytes.data(), page.bytes.data()));
    Rows expected;
    for (uint32_t r = 0; r < 5; ++r) {
        std::vector<uint8_t> row(8, 0);
        row[r] = 255;
        expected.push_back(row);
    }
    EXPECT_EQ(ProcessingPage::rows(processing), expected);
    EXPECT_EQ(processing.pageInfo().lineBytes, 8u);
}

TEST(LineartToGrayTest, RefusesABufferTooSmallForTheGrayPage)
{
    auto page = ProcessingPage::make(kImageTypeLineart, 13, 2);   // 4 bytes
    std::vector<uint8_t> copy = page.bytes;
    CImageProcessing processing;
    page.handTo(processing);
    // The gray page would take 26 bytes and the buffer has 4. The refusal has to come before the
    // page description changes, which the type check below confirms.
    EXPECT_FALSE(processing.Lineart2Gray(page.bytes.data(), copy.data()));
    EXPECT_EQ(processing.pageInfo().type, kImageTypeLineart);
}

// --- Rotation, flip, mirror ---

TEST(RotationTest, GrayAndColourQuarterTurns)
{
    CImageProcessing processing;
    auto gray = ProcessingPage::fromRows(kImageTypeGray, 3, {{1, 2, 3}, {4, 5, 6}});
    gray.handTo(processing);
    ASSERT_TRUE(processing.rotateCW90Image());
    // Each new row is an old column read from the bottom up: the first column holds 1 over 4 and
    // becomes 4, 1.
    EXPECT_EQ(ProcessingPage::rows(processing), (Rows{{4, 1}, {5, 2}, {6, 3}}));
    EXPECT_EQ(processing.pageInfo().width, 2u);
    EXPECT_EQ(processing.pageInfo().height, 3u);
    EXPECT_EQ(processing.pageInfo().lineBytes, 2u);

    gray = ProcessingPage::fromRows(kImageTypeGray, 3, {{1, 2, 3}, {4, 5, 6}});
    gray.handTo(processing);
    ASSERT_TRUE(processing.rotateCCW90Image());
    EXPECT_EQ(ProcessingPage::rows(processing), (Rows{{3, 6}, {2, 5}, {1, 4}}));

    // Colour pixels move as whole triples.
    auto colour = ProcessingPage::fromRows(kImageTypeColor, 2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    colour.handTo(processing);
    ASSERT_TRUE(processing.rotateCW90Image());
    EXPECT_EQ(ProcessingPage::rows(processing), (Rows{{7, 8, 9, 1, 2, 3}, {10, 11, 12, 4, 5, 6}}));
    EXPECT_EQ(processing.pageInfo().lineBytes, 6u);
}

TEST(RotationTest, ClockwiseThenCounterClockwiseRestoresThePage)
{
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const uint8_t type : {kImageTypeGray, kImageTypeColor, kImageTypeLineart}) {
        // A 1-bit page keeps every pixel only when both sides are whole bytes.
        const uint32_t width = type == kImageTypeLineart ? 40 : 37;
        const uint32_t lines = 48;
        auto page = ProcessingPage::make(type, width, lines, 300, 0,
                                         [&](uint32_t, uint32_t) { return uint8_t(random()); });
        // The rotation overwrites the buffer that was handed over, so the comparison needs a copy
        // taken beforehand.
        const auto original = page.bytes;
        CImageProcessing processing;
        page.handTo(processing);
        ASSERT_TRUE(processing.rotateCW90Image());
        ASSERT_TRUE(processing.rotateCCW90Image());
        EXPECT_EQ(processing.pageInfo().width, width);
        EXPECT_EQ(processing.pageInfo().height, lines);
        EXPECT_EQ(processing.pageInfo().lineBytes, page.info.lineBytes);
        EXPECT_EQ(page.bytes, original) << "type " << int(type);
    }
}

// Pixel (x, y) of the 1-bit page after a quarter turn, worked out one pixel
// at a time from the source page.
int turnedPixel(const ProcessingPage& source, bool clockwise, uint32_t x, uint32_t y)
{
    const uint32_t newWidth = source.info.height / 8 * 8;
    // Clockwise (i, j) goes to (row j, column newWidth - 1 - i);
    // counter-clockwise to (row width - 1 - j, column i).
    const uint32_t i = clockwise ? newWidth - 1 - x : x;
    // For a page 13 wide and 17 high, the top left pixel after a clockwise turn comes from column
    // 0 of row 15, the last row kept. After a counter-clockwise turn it comes from column 12 of
    // row 0.
    const uint32_t j = clockwise ? y : source.info.width - 1 - y;
    return lineartPixel(source.bytes.data(), source.info.lineBytes, j, i);
}

TEST(RotationTest, LineartTurnsPixelByPixelAndDropsRowsBeyondWholeBytes)
{
    std::mt19937 random(11);
    // The sizes mix widths and line counts that do and do not divide by 8. Only surplus lines are
    // lost, since the width becomes the number of rows: 9 x 16 keeps all nine columns, while 64 x
    // 9 loses one line.
    const std::pair<uint32_t, uint32_t> sizes[] = {{13, 17}, {8, 8}, {9, 16}, {1, 8}, {20, 10}, {64, 9}};
    for (const bool clockwise : {true, false}) {
        for (const auto& [width, lines] : sizes) {
            auto page = ProcessingPage::make(kImageTypeLineart, width, lines, 300, 0,
                                             [&](uint32_t, uint32_t) { return uint8_t(random()); });
            const ProcessingPage source = page;
            CImageProcessing processing;
            page.handTo(processing);
            ASSERT_TRUE(clockwise ? processing.rotateCW90Image() : processing.rotateCCW90Image());
            const IMAGEINFO& info = processing.pageInfo();
            // The size is asserted before the loops because they take their limits and the row
            // length from it; a wrong size would make them read the wrong pixels or leave the
            // page.
            ASSERT_EQ(info.width, lines / 8 * 8);
            ASSERT_EQ(info.height, width);
            ASSERT_EQ(info.lineBytes, info.width / 8);
            for (uint32_t y = 0; y < info.height; ++y)
                for (uint32_t x = 0; x < info.width; ++x)
                    ASSERT_EQ(lineartPixel(processing.page(), info.lineBytes, x, y),
                              turnedPixel(source, clockwise, x, y))
                        << (clockwise ? "CW " : "CCW ") << width << "x" << lines << " at " << x
                        << "," << y;
        }
    }
}

TEST(RotationTest, LineartTenLinesBecomeEightPixelsWide)
{
    // Rows 8 and 9 are black, all others white: both are lost.
    auto page = ProcessingPage::make(kImageTypeLineart, 3, 10, 300, 0,
                                     [](uint32_t r, uint32_t) { return uint8_t(r >= 8 ? 0x00 : 0xFF); });
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_TRUE(processing.rotateCW90Image());
    EXPECT_EQ(processing.pageInfo().width, 8u);
    // Clockwise, the last lines land on the left. Taking eight pixels from the unshortened ten
    // would start with the two black ones and give 0x3F instead of 0xFF.
    EXPECT_EQ(ProcessingPage::rows(processing), (Rows{{0xFF}, {0xFF}, {0xFF}}));

    // Fewer than 8 lines leave nothing to turn: refused, page unchanged.
    auto shortPage = ProcessingPage::make(kImageTypeLineart, 3, 7, 300, 0,
                                          [](uint32_t, uint32_t) { return uint8_t(0xA0); });
    shortPage.handTo(processing);
    // 7 / 8 * 8 is 0, so the new page would have no width.
    EXPECT_FALSE(processing.rotateCCW90Image());
    EXPECT_EQ(processing.pageInfo().width, 3u);
    EXPECT_EQ(processing.pageInfo().height, 7u);
    EXPECT_EQ(shortPage.bytes, std::vector<uint8_t>(7, 0xA0));
}

TEST(FlipMirrorTest, FlipExchangesRowsAndKeepsTheMiddleOne)
{
    auto page = ProcessingPage::fromRows(kImageTypeGray, 2, {{1, 2}, {3, 4}, {5, 6}});
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_TRUE(processing.flipImage());
    EXPECT_EQ(ProcessingPage::rows(processing), (Rows{{5, 6}, {3, 4}, {1, 2}}));
}

TEST(FlipMirrorTest, MirrorReversesPixelsOfEachFormat)
{
    CImageProcessing processing;
    // Odd colour width: the middle pixel stays, every pixel keeps R, G, B.
    auto colour = ProcessingPage::fromRows(kImageTypeColor, 3, {{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    colour.handTo(processing);
    ASSERT_TRUE(processing.mirrorImage());
    EXPECT_EQ(ProcessingPage::row(processing, 0), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));

    auto gray = ProcessingPage::fromRows(kImageTypeGray, 5, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
    gray.handTo(processing);
    ASSERT_TRUE(processing.mirrorImage());
    EXPECT_EQ(ProcessingPage::rows(processing), (Rows{{5, 4, 3, 2, 1}, {10, 9, 8, 7, 6}}));

    // 1-bit: bytes reversed and the bits inside each byte too.
    auto lineart = ProcessingPage::fromRows(kImageTypeLineart, 16, {{0xC0, 0x05}});
    lineart.handTo(processing);
    ASSERT_TRUE(processing.mirrorImage());
    // 0x05 is 00000101 and reads 10100000, or 0xA0, from the other end; it also moves to the
    // front. 0xC0 becomes 0x03 in the same way.
    EXPECT_EQ(ProcessingPage::row(processing, 0), (std::vector<uint8_t>{0xA0, 0x03}));
}

TEST(FlipMirrorTest, MirroredLineartIsCutToWholeBytes)
{
    // 13 pixels wide: the rightmost 5 columns go, rows move together.
    auto page = ProcessingPage::fromRows(kImageTypeLineart, 13, {{0xB3, 0xA8}, {0x01, 0xFF}});
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_TRUE(processing.mirrorImage());
    EXPECT_EQ(processing.pageInfo().width, 8u);
    EXPECT_EQ(processing.pageInfo().lineBytes, 1u);
    // Columns are cut before mirroring, so 0xA8 and 0xFF are gone and 0xB3, 10110011, becomes
    // 11001101, or 0xCD. The second row moves from byte 2 to byte 1, following the new row length.
    EXPECT_EQ(ProcessingPage::rows(processing), (Rows{{0xCD}, {0x80}}));
}

TEST(FlipMirrorTest, HalfTurnIsFlipAndMirror)
{
    auto page = ProcessingPage::fromRows(kImageTypeGray, 3, {{1, 2, 3}, {4, 5, 6}});
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_TRUE(processing.rotate180Image());
    EXPECT_EQ(ProcessingPage::rows(processing), (Rows{{6, 5, 4}, {3, 2, 1}}));

    // A 1-bit page narrower than a byte cannot be mirrored: not flipped either.
    auto narrow = ProcessingPage::fromRows(kImageTypeLineart, 5, {{0x80}, {0x08}});
    narrow.handTo(processing);
    // The flip comes before the mirroring, so the width has to be checked ahead of both; otherwise
    // a refused half turn would leave the rows exchanged.
    EXPECT_FALSE(processing.rotate180Image());
    EXPECT_EQ(narrow.bytes, (std::vector<uint8_t>{0x80, 0x08}));
    EXPECT_EQ(processing.pageInfo().width, 5u);
}

// --- Width cut and invert ---

TEST(PixelBoundaryTest, CutsWidthAndMovesRows)
{
    CImageProcessing processing;
    auto gray = ProcessingPage::make(kImageTypeGray, 13, 3, 300, 0,
                                     [](uint32_t r, uint32_t k) { return uint8_t(20 * r + k); });
    gray.handTo(processing);
    // The width is rounded down to a multiple of the argument, 13 / 8 * 8 = 8. Shorter rows have
    // to close up as well: row 1 moves from byte 13 to byte 8.
    ASSERT_TRUE(processing.doPixelBoundary(8));
    EXPECT_EQ(processing.pageInfo().width, 8u);
    EXPECT_EQ(processing.pageInfo().lineBytes, 8u);
    EXPECT_EQ(ProcessingPage::rows(processing),
              (Rows{{0, 1, 2, 3, 4, 5, 6, 7}, {20, 21, 22, 23, 24, 25, 26, 27},
                    {40, 41, 42, 43, 44, 45, 46, 47}}));

    auto colour = ProcessingPage::make(kImageTypeColor, 5, 2, 300, 0,
                                       [](uint32_t r, uint32_t k) { return uint8_t(20 * r + k); });
    colour.handTo(processing);
    ASSERT_TRUE(processing.doPixelBoundary(4));
    EXPECT_EQ(processing.pageInfo().lineBytes, 12u);
    EXPECT_EQ(ProcessingPage::row(processing, 1),
              (std::vector<uint8_t>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));

    EXPECT_FALSE(processing.doPixelBoundary(0));
    EXPECT_FALSE(processing.doPixelBoundary(-8));
    // The page is only 4 pixels wide since the cut above, so 4 / 5 * 5 is 0.
    EXPECT_FALSE(processing.doPixelBoundary(5));   // wider than the page: nothing would be left
}

TEST(InvertTest, EveryByteIncludingPadding)
{
    auto page = ProcessingPage::fromRows(kImageTypeLineart, 13, {{0xAA, 0x6F}});
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_TRUE(processing.doInvert());
    // The three white padding bits in 0x6F turn black along with the pixels: 01101111 becomes
    // 10010000, or 0x90.
    EXPECT_EQ(page.bytes, (std::vector<uint8_t>{0x55, 0x90}));

    auto colour = ProcessingPage::fromRows(kImageTypeColor, 1, {{0, 1, 255}});
    colour.handTo(processing);
    ASSERT_TRUE(processing.doInvert());
    EXPECT_EQ(colour.bytes, (std::vector<uint8_t>{255, 254, 0}));
}

// --- Log lines ---

class PixelOpsLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        processing.services().setAppFolder(dir.path());
        // The level is a global that switches the log on, so it is set for each test and put back
        // to 0 in TearDown, which GoogleTest also runs after a failed test; later tests would
        // otherwise write logs.
        gDebugLevel = 1;
    }
    void TearDown() override { gDebugLevel = 0; }

    // The lines of the log without their time stamps.
    QStringList lines() const
    {
        QFile file(dir.filePath(QStringLiteral("scanlog.txt")));
        // A log that was never created counts as empty, which is how a test can show that nothing
        // was logged.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList result;
        // Removes everything up to and including the first arrow; the indentation that follows
        // stays, since it is part of the expected text.
        static const QRegularExpression stamp(QStringLiteral("^[^=]*==>"));
        for (QString line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            result << line.remove(stamp);
        return result;
    }

    // Declared before the processing object, so it is destroyed after it and the log folder exists
    // for as long as something could write there.
    QTemporaryDir dir;
    CImageProcessing processing;
};

TEST_F(PixelOpsLogTest, WidthCutLogsOnlyWhenItCuts)
{
    auto page = ProcessingPage::make(kImageTypeLineart, 16, 2);
    page.handTo(processing);
    ASSERT_TRUE(processing.doPixelBoundary(8));
    EXPECT_EQ(processing.pageInfo().width, 16u);
    // 16 is already a multiple of 8, so the call succeeds without an entry. That also leaves the
    // log empty for the second page, whose two lines are compared with the whole file.
    EXPECT_TRUE(lines().isEmpty());

    auto odd = ProcessingPage::make(kImageTypeGray, 13, 2);
    odd.handTo(processing);
    ASSERT_TRUE(processing.doPixelBoundary(8));
    EXPECT_EQ(lines(), (QStringList{"In  1: doPixelBoundary : 8", "Out 1: doPixelBoundary"}));
}

TEST_F(PixelOpsLogTest, OperationsLogEntryExitAndRefusal)
{
    auto page = ProcessingPage::make(kImageTypeGray, 4, 2);
    page.handTo(processing);
    ASSERT_TRUE(processing.doInvert());
    ASSERT_FALSE(processing.Color2Gray(0));   // gray page: refused
    ASSERT_TRUE(processing.rotate180Image());
    // A refused call still logs its exit, with the reason in between. The half turn has no lines
    // of its own and shows up as flipImage followed by mirrorImage.
    EXPECT_EQ(lines(), (QStringList{"In  1: doInvert", "Out 1: doInvert", "In  1: Color2Gray",
                                    "    1: Invalid image data", "Out 1: Color2Gray",
                                    "In  1: flipImage", "Out 1: flipImage", "In  1: mirrorImage",
                                    "Out 1: mirrorImage"}));
}

// --- Unusable pages ---

struct BadPage {
    const char* name;
    std::function<void(ProcessingPage&)> spoil;
    // This and the next field change only what takePage is told, not the page itself, so the
    // buffer stays whole for the comparison afterwards.
    bool nullData = false;
    int bufferShortBy = 0;
};

TEST(UnusablePageTest, EveryOperationRefusesAndChangesNothing)
{
    const BadPage badPages[] = {
        {"no buffer", [](ProcessingPage&) {}, true},
        {"zero width", [](ProcessingPage& p) { p.info.width = 0; }},
        {"zero lines", [](ProcessingPage& p) { p.info.height = 0; }},
        {"unknown type", [](ProcessingPage& p) { p.info.type = 3; }},
        {"rows shorter than their pixels", [](ProcessingPage& p) { p.info.lineBytes -= 1; }},
        {"buffer smaller than the page", [](ProcessingPage&) {}, false, 1},
    };
    struct Operation {
        const char* name;
        uint8_t type;
        std::function<bool(CImageProcessing&)> run;
    };
    // Each operation is paired with a format it accepts, so that the format alone is no reason to
    // refuse.
    const Operation operations[] = {
        {"Gray2Lineart", kImageTypeGray, [](CImageProcessing& p) { return p.Gray2Lineart(128); }},
        {"Color2Gray", kImageTypeColor, [](CImageProcessing& p) { return p.Color2Gray(0); }},
        {"Lineart2Gray", kImageTypeLineart,
         [](CImageProcessing& p) {
             std::vector<uint8_t> copy(64, 0);
             // Without a page buffer the copy stands in as the output, so a null argument is not
             // what causes the refusal.
             return p.Lineart2Gray(p.page() ? p.page() : copy.data(), copy.data());
         }},
        {"rotateCW90Image", kImageTypeGray, [](CImageProcessing& p) { return p.rotateCW90Image(); }},
        {"rotateCCW90Image", kImageTypeLineart, [](CImageProcessing& p) { return p.rotateCCW90Image(); }},
        {"flipImage", kImageTypeColor, [](CImageProcessing& p) { return p.flipImage(); }},
        {"mirrorImage", kImageTypeLineart, [](CImageProcessing& p) { return p.mirrorImage(); }},
        {"rotate180Image", kImageTypeGray, [](CImageProcessing& p) { return p.rotate180Image(); }},
        {"doPixelBoundary", kImageTypeColor, [](CImageProcessing& p) { return p.doPixelBoundary(4); }},
        {"doInvert", kImageTypeGray, [](CImageProcessing& p) { return p.doInvert(); }},
    };
    for (const auto& operation : operations) {
        for (const auto& bad : badPages) {
            // 13 x 9 leaves something to cut, turn and mirror on a good page.
            auto page = ProcessingPage::make(operation.type, 13, 9, 300, 0,
                                             [](uint32_t r, uint32_t k) { return uint8_t(r * 31 + k); });
            bad.spoil(page);
            const auto bytesBefore = page.bytes;
            CImageProcessing processing;
            // The page is passed by hand here so that a null pointer or a size one byte short can
            // be given. The vector still holds the full page, so a write that ignored the stated
            // size would show up in the comparison below.
            processing.takePage(bad.nullData ? nullptr : page.bytes.data(),
                                static_cast<uint32_t>(page.bytes.size() - bad.bufferShortBy), page.info);
            EXPECT_FALSE(operation.run(processing)) << operation.name << " with " << bad.name;
            EXPECT_EQ(page.bytes, bytesBefore) << operation.name << " with " << bad.name;
            // Compares the whole description at once: a refused operation must not leave a new
            // width, type or row length behind with the old pixels.
            EXPECT_EQ(0, std::memcmp(&processing.pageInfo(), &page.info, sizeof page.info))
                << operation.name << " with " << bad.name;
        }
    }
}

} // namespace
