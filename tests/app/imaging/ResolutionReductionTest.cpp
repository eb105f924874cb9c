// Resolution reduction: the step table, the vertical and horizontal passes
// in fixed point, in place, and the pages it refuses.
#include "ProcessingPage.h"

#include "imageprocessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The 7-line gray page of rows 10 i + k, 10 pixels wide.
ProcessingPage sevenLines(uint8_t type = kImageTypeGray)
{
    // The largest value is 10 x 6 + 9 = 69, so nothing wraps in a byte.
    return ProcessingPage::make(type, 10, 7, 300, 0,
                                [](uint32_t r, uint32_t k) { return uint8_t(10 * r + k); });
}

TEST(ResolutionReductionTest, StepTableOfSevenLinesHalved)
{
    auto page = sevenLines();
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_EQ(processing.OpenScale(150), 0);
    const std::vector<int32_t> expected = {1000000, 333333, 666666, 999999, 1333332, 666665,
                                           1000000, 1000000, 1000000, 1000000, 1000000,
                                           1000000, 1000000, 1000000, 1000000, 1000000, 1000000};
    EXPECT_EQ(processing.stepTable(), expected);   // one entry per line and ten spare
    processing.CloseScale();
    EXPECT_TRUE(processing.stepTable().empty());
}

TEST(ResolutionReductionTest, VerticalPassBlendsWhereStepsPassAWholeLine)
{
    // Lines 0, then line 4 x 666668 + line 3 x 333332, then line 6.
    auto page = sevenLines();
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_EQ(processing.OpenScale(150), 0);
    // The filler 238 lies above all the expected values, so a byte left unwritten shows up in the
    // comparison.
    std::vector<uint8_t> out(page.bytes.size(), 0xEE);
    EXPECT_EQ(processing.DeleteYLines(page.bytes.data(), out.data()), 3);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 30),
              (std::vector<uint8_t>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                    36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
                                    60, 61, 62, 63, 64, 65, 66, 67, 68, 69}));

    // A 1-bit page takes the nearer line instead of a blend.
    auto lineart = ProcessingPage::make(kImageTypeLineart, 10, 7, 300, 0,
                                        [](uint32_t r, uint32_t k) { return uint8_t(16 * r + k); });
    // The same object takes a second page. OpenScale has to follow again, as the table belongs to
    // the page's line count and resolution.
    lineart.handTo(processing);
    ASSERT_EQ(processing.OpenScale(150), 0);
    EXPECT_EQ(processing.DeleteYLines(lineart.bytes.data(), lineart.bytes.data()), 3);
    EXPECT_EQ(std::vector<uint8_t>(lineart.bytes.begin(), lineart.bytes.begin() + 6),
              (std::vector<uint8_t>{0, 1, 64, 65, 96, 97}));
}

// The first pixel is copied; after that the step s, new width over old in millionths, is added for
// each source pixel until a million is reached, and the excess weighs the pixel before. For 7 of
// 10, s is 700000: pixel 2 brings 1400000, giving 16, and pixel 3 brings 400000 + 700000 =
// 1100000, giving 20 x 0.1 + 30 x 0.9 = 29. Colour does the same for each channel. For 20 halved
// 1-bit pixels the ten kept bits are 11010100 10, and six white padding bits make the second byte
// 0xBF.
TEST(ResolutionReductionTest, HorizontalPassGrayColourAndLineart)
{
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t width;
        int32_t target;
        std::vector<uint8_t> row;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"gray halved", kImageTypeGray, 10, 150, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90},
         {0, 20, 40, 60, 80}},
        // s = 700000: pixel 1 = 10 x 0.4 + 20 x 0.6.
        {"gray to 7 of 10", kImageTypeGray, 10, 210, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90},
         {0, 16, 29, 45, 58, 74, 87}},
        {"colour halved", kImageTypeColor, 10, 150,
         {0, 100, 250, 10, 105, 230, 20, 110, 210, 30, 115, 190, 40, 120, 170,
          50, 125, 150, 60, 130, 130, 70, 135, 110, 80, 140, 90, 90, 145, 70},
         {0, 100, 250, 20, 110, 210, 40, 120, 170, 60, 130, 130, 80, 140, 90}},
        {"colour to 7 of 10", kImageTypeColor, 10, 210,
         {0, 100, 250, 10, 105, 230, 20, 110, 210, 30, 115, 190, 40, 120, 170,
          50, 125, 150, 60, 130, 130, 70, 135, 110, 80, 140, 90, 90, 145, 70},
         {0, 100, 250, 16, 108, 218, 29, 114, 192, 45, 122, 160, 58, 129, 134, 74, 137, 102,
          87, 143, 76}},
        // Every second pixel, packed from the top bit, padding white.
        {"lineart halved", kImageTypeLineart, 20, 150, {0xB2, 0x71, 0x90}, {0xD4, 0xBF}},
        {"lineart to 8 of 16", kImageTypeLineart, 16, 150, {0xAA, 0x0F}, {0xF3}},
    };
    for (const auto& c : cases) {
        // Two equal rows, so that the second shows where the pass puts its output: directly after
        // the first shortened row, not at the old row distance.
        auto page = ProcessingPage::fromRows(c.type, c.width, {c.row, c.row});
        CImageProcessing processing;
        page.handTo(processing);
        // The pass works from the page description and needs no step table, so OpenScale is not
        // called.
        ASSERT_TRUE(processing.DeleteXPoints(page.bytes.data(), page.bytes.data(), c.target, 2))
            << c.name;
        const size_t n = c.expected.size();
        EXPECT_EQ(std::vector<uint8_t>(page.bytes.begin(), page.bytes.begin() + n), c.expected)
            << c.name << ", row 0";
        EXPECT_EQ(std::vector<uint8_t>(page.bytes.begin() + n, page.bytes.begin() + 2 * n), c.expected)
            << c.name << ", row 1 packed right after row 0";
    }
}

TEST(ResolutionReductionTest, WholeReductionInPlace)
{
    CImageProcessing processing;
    auto gray = sevenLines();
    gray.handTo(processing);
    EXPECT_EQ(processing.DeleteXYPixel(gray.bytes.data(), gray.bytes.data(), 150), 3);
    EXPECT_EQ(std::vector<uint8_t>(gray.bytes.begin(), gray.bytes.begin() + 15),
              (std::vector<uint8_t>{0, 2, 4, 6, 8, 36, 38, 40, 42, 44, 60, 62, 64, 66, 68}));
    EXPECT_TRUE(processing.stepTable().empty());   // released after every reduction

    // 1-bit, 20 pixels: lines 0, 4 and 6, every second pixel.
    auto lineart = ProcessingPage::make(kImageTypeLineart, 20, 7, 300, 0, [](uint32_t r, uint32_t k) {
        const uint8_t first[7] = {0xB2, 0, 0, 0, 0xFF, 0, 0x80};
        return uint8_t(k == 0 ? first[r] : (k == 1 ? 0x71 : 0x90));
    });
    lineart.handTo(processing);
    EXPECT_EQ(processing.DeleteXYPixel(lineart.bytes.data(), lineart.bytes.data(), 150), 3);
    EXPECT_EQ(std::vector<uint8_t>(lineart.bytes.begin(), lineart.bytes.begin() + 6),
              (std::vector<uint8_t>{0xD4, 0xBF, 0xF4, 0xBF, 0x84, 0xBF}));
}

TEST(ResolutionReductionTest, InPlaceEqualsSeparateBuffers)
{
    // The fixed seed repeats the same pages on each run.
    std::mt19937 random(3);
    for (const uint8_t type : {kImageTypeGray, kImageTypeColor, kImageTypeLineart}) {
        auto page = ProcessingPage::make(type, 123, 301, 300, 0,
                                         [&](uint32_t, uint32_t) { return uint8_t(random()); });
        CImageProcessing processing;
        page.handTo(processing);
        ASSERT_EQ(processing.OpenScale(200), 0);
        std::vector<uint8_t> separate(page.bytes.size(), 0);
        // The two passes are run by hand into a second buffer first. They must come before the
        // in-place call below, which overwrites the source they read.
        const int32_t lines = processing.DeleteYLines(page.bytes.data(), separate.data());
        // 200 x 301 / 300 = 200.67, cut down to 200 lines.
        ASSERT_EQ(lines, 200);
        ASSERT_TRUE(processing.DeleteXPoints(separate.data(), separate.data(), 200, lines));

        EXPECT_EQ(processing.DeleteXYPixel(page.bytes.data(), page.bytes.data(), 200), 200);
        // 123 pixels become 82: 11 bytes with padding as 1-bit, 82 as gray and 246 as colour. Only
        // this packed part is compared, since what lies behind it in the buffers is left over.
        const size_t rowBytes = type == kImageTypeLineart ? 11 : (type == kImageTypeGray ? 82 : 246);
        const size_t reduced = rowBytes * 200;
        EXPECT_EQ(std::vector<uint8_t>(page.bytes.begin(), page.bytes.begin() + reduced),
                  std::vector<uint8_t>(separate.begin(), separate.begin() + reduced))
            << "type " << int(type);
    }
}

// The horizontal gray pass as written: the source pixel p reached for the
// last output pixel.
uint32_t lastSourcePixel(uint32_t width, uint32_t newWidth)
{
    // The cut to an integer makes each step slightly too small, and the error adds up along the
    // row.
    const auto s = static_cast<int32_t>(static_cast<float>(newWidth) * 1000000.0f /
                                        static_cast<float>(width));
    int32_t acc = s;
    uint32_t p = 1;
    for (uint32_t j = 1; j < newWidth; ++j) {
        while (acc < 1000000) {
            acc += s;
            ++p;
        }
        // The excess is carried into the next output pixel instead of being dropped.
        acc -= 1000000;
    }
    return p;
}

TEST(ResolutionReductionTest, HorizontalPassNeverReadsPastTheRow)
{
    // 225 to 224 dpi on a row of 4936 pixels: the truncated step lets the
    // last output pixel reach pixel 4936, one past the row; on the page's
    // last row that is past the buffer (AddressSanitizer reports it).
    const uint32_t width = 4936;
    // 224 x 4936 / 225 gives 4914 pixels and a step of 995542. The last output pixel needs a sum
    // of 4913 million, but 4935 steps give 4912999770, which is 230 short, so a 4936th is taken.
    const uint32_t newWidth = 224 * width / 225;
    // Guards the choice of sizes: with others the pass might stay inside the row and the test
    // would prove nothing.
    ASSERT_EQ(lastSourcePixel(width, newWidth), width);

    for (const uint8_t type : {kImageTypeGray, kImageTypeColor}) {
        const uint32_t pixelBytes = type == kImageTypeColor ? 3 : 1;
        auto page = ProcessingPage::make(type, width, 2, 225, 0,
                                         [](uint32_t, uint32_t k) { return uint8_t(k % 251); });
        // Copied before the pass, which overwrites the buffer in place.
        const std::vector<uint8_t> lastPixel(page.bytes.end() - pixelBytes, page.bytes.end());
        CImageProcessing processing;
        page.handTo(processing);
        ASSERT_TRUE(processing.DeleteXPoints(page.bytes.data(), page.bytes.data(), 224, 2));
        // The last pixel stands in for the one beyond it.
        const size_t end = size_t{2} * newWidth * pixelBytes;
        EXPECT_EQ(std::vector<uint8_t>(page.bytes.begin() + end - pixelBytes, page.bytes.begin() + end),
                  lastPixel)
            << "type " << int(type);
    }
}

// With the step pattern of the table test, 4093 / 4103 in millionths is cut to 997562. Over the
// 4102 lines before the last this sums to 4091999324, 676 short of the 4092nd passage. So 4091
// passages, the first line and the last line make 4093.
TEST(ResolutionReductionTest, ShortVerticalPassIsFilledToTheWantedLines)
{
    // 415 to 414 dpi on 4104 lines: 4094 lines wanted, the truncated step
    // gives one line fewer. The last line (source line 4103) is repeated.
    const uint32_t lines = 4104;
    // Each line has a single value, so the horizontal pass cannot change it, and neighbouring
    // lines differ, so a repeat of the wrong line is noticed.
    auto value = [](uint32_t r) { return uint8_t(r * 7 % 251); };
    auto page = ProcessingPage::make(kImageTypeGray, 100, lines, 415, 0,
                                     [&](uint32_t r, uint32_t) { return value(r); });
    CImageProcessing processing;
    page.handTo(processing);
    ASSERT_EQ(processing.OpenScale(414), 0);
    std::vector<uint8_t> scratch(page.bytes.size());
    // The vertical pass alone reports the shortfall; filling up to 4094 lines is left to
    // DeleteXYPixel. The scratch buffer keeps the page intact for that call.
    EXPECT_EQ(processing.DeleteYLines(page.bytes.data(), scratch.data()), 4093);

    ASSERT_EQ(processing.DeleteXYPixel(page.bytes.data(), page.bytes.data(), 414), 4094);
    const size_t newWidth = 414 * 100 / 415;
    for (size_t r : {size_t{4092}, size_t{4093}})
        for (size_t k = 0; k < newWidth; ++k)
            ASSERT_EQ(page.bytes[r * newWidth + k], value(lines - 1)) << "line " << r << ", pixel " << k;
}

TEST(ResolutionReductionTest, RandomPagesStayInsideTheirBuffers)
{
    // Exact-size buffers under AddressSanitizer; each row a rising ramp,
    // which a correct blend keeps rising.
    std::mt19937 random(5);
    const uint32_t resolutions[] = {75, 100, 150, 200, 240, 300, 400, 600};
    for (int n = 0; n < 300; ++n) {
        const uint8_t type = static_cast<uint8_t>(random() % 3);
        const uint32_t width = 1 + random() % 700;
        const uint32_t lines = 2 + random() % 200;
        const uint32_t res = resolutions[random() % 8];
        // From 1 to one below the resolution, so a refusal can only come from a size that shrinks
        // to nothing.
        const int32_t target = static_cast<int32_t>(1 + random() % (res - 1));
        auto page = ProcessingPage::make(type, width, lines, res, 0, [&](uint32_t, uint32_t k) {
            // The three bytes of a colour pixel get the same value, and the divisor falls back to
            // 1 for a page one pixel wide.
            return uint8_t(type == kImageTypeColor ? k / 3 * 255 / (width - 1 ? width - 1 : 1)
                                                   : k * 255 / (width - 1 ? width - 1 : 1));
        });
        CImageProcessing processing;
        page.handTo(processing);
        // Computed in 64 bits and cut down: 75 of 100 dpi on 2 lines wants 1 line, while 49 of 100
        // dpi wants none and must be refused.
        const int64_t wantedLines = int64_t{target} * lines / res;
        const int64_t newWidth = int64_t{target} * width / res;
        const int32_t produced = processing.DeleteXYPixel(page.bytes.data(), page.bytes.data(), target);
        if (wantedLines < 1 || newWidth < 1) {
            EXPECT_EQ(produced, -1);
            continue;
        }
        // More lines than wanted are accepted here, fewer are not.
        ASSERT_GE(produced, wantedLines) << width << "x" << lines << " " << res << "->" << target;
        // Bytes of packed 1-bit pixels do not form a ramp, so for these pages the run only checks
        // the buffer limits and the line count.
        if (type == kImageTypeLineart || wantedLines < 2)
            continue;
        const size_t pixelBytes = type == kImageTypeColor ? 3 : 1;
        for (int64_t r = 0; r < wantedLines; ++r) {
            const uint8_t* row = page.bytes.data() + r * newWidth * pixelBytes;
            // Compares the first byte of each pixel with that of its left neighbour. Equal values
            // are allowed, as wide ramps repeat values and blends are cut down.
            for (int64_t j = 1; j < newWidth; ++j)
                ASSERT_LE(row[(j - 1) * pixelBytes], row[j * pixelBytes])
                    << width << "x" << lines << " " << res << "->" << target << " row " << r;
        }
    }
}

TEST(ResolutionReductionTest, RefusesWhatItCannotReduce)
{
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t lines;
        uint32_t xRes;
        uint32_t yRes;
        int32_t target;
        // Passes null to the reduction only; the page handed over keeps its buffer.
        bool nullBuffer;
    };
    // Each row breaks one condition. The last two sizes vanish by truncation: 100 x 2 / 300 is 0,
    // for lines as well as for pixels.
    const Case cases[] = {
        {"target equal to the resolution", 10, 7, 300, 300, 300, false},
        {"target above the resolution", 10, 7, 300, 300, 600, false},
        {"target above the Y resolution", 10, 7, 300, 150, 200, false},
        {"zero target", 10, 7, 300, 300, 0, false},
        {"negative target", 10, 7, 300, 300, -150, false},
        {"one line", 10, 1, 300, 300, 150, false},
        {"no line left", 10, 2, 300, 300, 100, false},
        {"no pixel left", 2, 7, 300, 300, 100, false},
        {"no buffer", 10, 7, 300, 300, 150, true},
    };
    for (const uint8_t type : {kImageTypeGray, kImageTypeColor, kImageTypeLineart}) {
        for (const auto& c : cases) {
            auto page = ProcessingPage::make(type, c.width, c.lines, c.xRes, 0,
                                             [](uint32_t r, uint32_t k) { return uint8_t(r + k); });
            // Set after make, which uses one resolution for both axes, and before handTo, which
            // passes the description on.
            page.info.yResolution = c.yRes;
            const auto before = page.bytes;
            CImageProcessing processing;
            page.handTo(processing);
            uint8_t* buffer = c.nullBuffer ? nullptr : page.bytes.data();
            EXPECT_EQ(processing.DeleteXYPixel(buffer, buffer, c.target), -1) << c.name;
            // The step table depends on the description alone, so the case without a buffer still
            // opens it, while the others are refused here too.
            EXPECT_EQ(processing.OpenScale(c.target), c.nullBuffer ? 0 : -1) << c.name;
            // A refusal must come before the first write, since the reduction works in place and
            // the page could not be restored.
            EXPECT_EQ(page.bytes, before) << c.name;
        }
    }
    // A page without a usable description.
    CImageProcessing processing;
    auto page = sevenLines();
    // Ten gray pixels need ten bytes, so a row of nine cannot hold them.
    page.info.lineBytes = 9;
    page.handTo(processing);
    EXPECT_EQ(processing.DeleteXYPixel(page.bytes.data(), page.bytes.data(), 150), -1);
    EXPECT_FALSE(processing.DeleteXPoints(page.bytes.data(), page.bytes.data(), 150, 7));
    EXPECT_EQ(processing.DeleteYLines(page.bytes.data(), page.bytes.data()), 0);   // no table
}

} // namespace
