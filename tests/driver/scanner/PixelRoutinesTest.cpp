// The pixel routines on small fixtures, each checked against the rule worked
// out independently here (per pixel, over the whole image) rather than the
// routine's own streaming form.
#include "PixelRoutines.h"
#include "ScannerObject.h"
#include "support/ReferenceImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace pixel;
using qmtest::ReferenceResize;

namespace {

using Bytes = std::vector<uint8_t>;

// Patterns are numbered from 1 and stored one after another as 64 bytes, eight rows of eight, and
// row and column wrap so the pattern tiles the page. Pattern 2 at row 9, column 3 reads entry 64 +
// 8 + 3 = 75.
uint8_t Threshold(int pattern, uint32_t row, uint32_t column)
{
    return gHalftoneTbl[(pattern - 1) * 64 + (row % 8) * 8 + column % 8];
}

bool Black(const Bytes& binary, uint32_t w, uint32_t y, uint32_t x)
{
    const uint32_t stride = (w + 7) / 8;
    return (binary[y * stride + x / 8] >> (7 - x % 8)) & 1;
}

// A gray image with some of everything: ramps, a step and noise.
Bytes GrayImage(uint32_t w, uint32_t h, uint32_t seed = 7)
{
    Bytes image(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The unsigned product wraps by definition, so a given seed yields the same image on
            // every run. The noise is taken from the upper bits because the low bits of such a
            // generator repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            image[y * w + x] = static_cast<uint8_t>((x * 255 / w + y * 3 + ((seed >> 16) % 9)) % 256);
        }
    return image;
}

}  // namespace

TEST(HalftoneTable, CopiedPatternsEqualTheirOriginalsAndShortPatternsRepeatTheirRows)
{
    const struct {
        int copy, original;
    } copies[] = {{9, 4}, {10, 5}, {11, 6}, {12, 7}, {13, 1}};
    for (const auto& c : copies)
        for (uint32_t i = 0; i < 64; ++i)
            EXPECT_EQ(Threshold(c.copy, i / 8, i % 8), Threshold(c.original, i / 8, i % 8)) << c.copy;
    // Rows 0 to 3 are compared with rows 4 to 7, so 32 entries cover the pattern. Patterns 10 to
    // 12 repeat in the same way, being equal to 5 to 7.
    for (int p : {5, 6, 7})
        for (uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ(Threshold(p, i / 8, i % 8), Threshold(p, i / 8 + 4, i % 8)) << p;
    // Corners of a few patterns.
    const struct {
        int pattern;
        uint32_t row, column;
        uint8_t value;
    } spots[] = {{1, 0, 0, 127}, {1, 7, 7, 66}, {2, 4, 6, 16}, {3, 7, 0, 137}, {8, 0, 0, 45},
                 {8, 7, 7, 225}, {14, 1, 1, 250}, {15, 7, 1, 254}, {16, 0, 0, 6}, {16, 7, 7, 82}};
    // The spot at pattern 16, row 7, column 7 reads entry 15 * 64 + 63 = 1023, so the table must
    // hold at least 1024 values.
    for (const auto& s : spots)
        EXPECT_EQ(Threshold(s.pattern, s.row, s.column), s.value) << s.pattern << " " << s.row << " " << s.column;
}

// Values below 128 set a bit and 128 itself stays white. In the first case 127, 0, 126 and 10 are
// black at positions 0, 2, 5 and 7, which gives 0x80, 0x20, 0x04 and 0x01.
TEST(Gray2BW, ThresholdIs128AndAShortGroupIsNotWritten)
{
    const struct {
        const char* name;
        Bytes gray;
        Bytes expected;
    } cases[] = {
        {"threshold", {127, 128, 0, 255, 129, 126, 200, 10}, {0x80 | 0x20 | 0x04 | 0x01}},
        {"all white", Bytes(16, 200), {0x00, 0x00}},
        {"all black", Bytes(8, 0), {0xFF}},
        {"seven pixels", Bytes(7, 0), {}},
        {"eight and three", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xFF}},
    };
    for (const auto& c : cases) {
        // One guard byte follows the expected output. For seven pixels nothing is expected, so the
        // guard is the very first byte and a partly filled group written there would show.
        Bytes out(c.expected.size() + 1, 0xAA);
        Gray2BW(c.gray.data(), out.data(), static_cast<uint32_t>(c.gray.size()));
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.expected) << c.name;
        EXPECT_EQ(out.back(), 0xAA) << c.name << ": wrote past its output";
    }
}

TEST(Gray2HT, EveryPixelIsBlackExactlyBelowItsThresholdAndRowsContinueAcrossCalls)
{
    // The width is a multiple of 8, so w / 8 is the exact line size, and 12 lines exceed the 8
    // pattern rows, so the wrap from row 7 back to row 0 is covered too.
    const uint32_t w = 24, h = 12;
    const Bytes image = GrayImage(w, h);
    for (int pattern : {1, 4, 8, 14, 16}) {
        // One call over all lines, then the same lines in calls of 3 and 1.
        Bytes whole((w / 8) * h);
        // The counter is passed by reference and goes up by one per line. It carries the pattern
        // row from one call to the next, so the caller has to keep it for the length of a page.
        int32_t counter = 0;
        Gray2HT(image.data(), whole.data(), w * h, w, pattern, counter);
        EXPECT_EQ(counter, int32_t(h));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(Black(whole, w, y, x), image[y * w + x] < Threshold(pattern, y, x))
                    << "pattern " << pattern << " at " << x << "," << y;
        Bytes pieces((w / 8) * h);
        // The counter stands at 12 after the first run, which would start the second one at
        // pattern row 4, so it goes back to 0 for the new page.
        counter = 0;
        for (uint32_t y = 0; y < h;) {
            const uint32_t n = y % 2 ? 1 : 3;
            Gray2HT(image.data() + y * w, pieces.data() + y * (w / 8), n * w, w, pattern, counter);
            y += n;
        }
        EXPECT_EQ(pieces, whole) << pattern;
    }
}

TEST(Gray2HT, ALineThatIsNotWholeBytesEndsInItsOwnByte)
{
    const uint32_t w = 10, h = 2;
    const Bytes image(w * h, 0);  // all black
    // The filler has bits set in the low six positions, so 0xC0 comes out only if the unused bits
    // of a line's last byte are written as zero.
    Bytes out(4, 0x55);
    int32_t counter = 0;
    Gray2HT(image.data(), out.data(), w * h, w, 1, counter);
    EXPECT_EQ(out, (Bytes{0xFF, 0xC0, 0xFF, 0xC0}));
}

TEST(Gray2ED, SharpEdgesAreThresholdedAndFlatAreasDiffuse)
{
    // A checkerboard of single pixels of 20 and 235: every pixel is at an
    // edge, so nothing diffuses and the plain threshold holds.
    const uint32_t w = 32, h = 16;
    Bytes checker(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            checker[y * w + x] = ((x + y) % 2) ? 235 : 20;
    // The error buffer starts with nonzero values on purpose: the plain threshold has to come out
    // even with these in place at the start of the page.
    std::vector<int16_t> errors(4 * w, 0x55);
    Bytes out(w / 8 * h);
    int32_t counter = 0;
    Gray2ED(checker.data(), out.data(), w * h, w, errors.data(), counter);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(Black(out, w, y, x), checker[y * w + x] <= 127) << x << "," << y;

    // Flat gray: the share of black follows the gray value, and splitting the
    // lines over calls changes nothing (the error rows carry over).
    const struct {
        // The expected share is (255 - gray) / 255, rounded: 64 gives 191 / 255, about 0.75, and
        // 250 gives 5 / 255, about 0.02.
        uint8_t gray;
        double blackShare;
    } flats[] = {{127, 0.5}, {64, 0.75}, {192, 0.25}, {250, 0.02}};
    for (const auto& f : flats) {
        const Bytes flat(w * h, f.gray);
        Bytes whole(w / 8 * h), pieces(w / 8 * h);
        int32_t c1 = 0, c2 = 0;
        // Each run has its own zeroed error rows and its own line counter. Sharing them would let
        // the first run's leftover errors change the second.
        std::vector<int16_t> e1(2 * w + 1), e2(2 * w + 1);
        Gray2ED(flat.data(), whole.data(), w * h, w, e1.data(), c1);
        for (uint32_t y = 0; y < h; y += 4)
            Gray2ED(flat.data() + y * w, pieces.data() + y * (w / 8), 4 * w, w, e2.data(), c2);
        EXPECT_EQ(pieces, whole) << int(f.gray);
        int black = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                black += Black(whole, w, y, x);
        // The area has 512 pixels, so the tolerance of 0.06 allows about 30 pixels either way,
        // room for the errors still undistributed at the borders.
        EXPECT_NEAR(double(black) / (w * h), f.blackShare, 0.06) << int(f.gray);
    }
}

// The length is given in source bytes, so 9 bytes yield 3 gray pixels. A channel number past 2,
// here 7, selects channel 1.
TEST(Color2Gray, KeepsTheChosenChannel)
{
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        uint8_t channel;
        Bytes gray;
    } cases[] = {{0, {1, 4, 7}}, {1, {2, 5, 8}}, {2, {3, 6, 9}}, {7, {2, 5, 8}}};
    for (const auto& c : cases) {
        Bytes out(3);
        Color2Gray(rgb.data(), out.data(), 9, c.channel);
        EXPECT_EQ(out, c.gray) << int(c.channel);
    }
}

TEST(PackBYTE, PlanarLinesBecomeInterleavedInPlaceAndBack)
{
    const uint32_t w = 5, lines = 3;
    Bytes planar(3 * w * lines);
    // Since 7 is odd, the 45 values all differ modulo 256, and a sample moved to a wrong place
    // cannot match by chance.
    for (size_t i = 0; i < planar.size(); ++i)
        planar[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes packed = planar;
    ASSERT_TRUE(PackBYTE(packed.data(), packed.data(), static_cast<uint32_t>(packed.size()), w));
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                ASSERT_EQ(packed[y * 3 * w + 3 * x + c], planar[y * 3 * w + c * w + x]);
    Bytes back(planar.size());
    // The last argument here is the line length in bytes, 3 * w, while PackBYTE takes the width in
    // pixels. UnpackWORD below is given pixels again, so the calls are not interchangeable.
    UnpackBYTE(packed.data(), back.data(), static_cast<uint32_t>(packed.size()), 3 * w);
    EXPECT_EQ(back, planar);

    // A page that ends inside a line: the whole lines are packed, the part
    // passes as it is.
    Bytes tail = planar;
    // That makes 19 bytes: one whole line of 15 and 4 bytes of the next, which must come out
    // unchanged at the end.
    tail.resize(3 * w + 4);
    Bytes out(tail.size());
    ASSERT_TRUE(PackBYTE(tail.data(), out.data(), static_cast<uint32_t>(tail.size()), w));
    EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + 3 * w, out.begin()));
    EXPECT_TRUE(std::equal(tail.end() - 4, tail.end(), out.end() - 4));
}

TEST(PackWORD, SixteenBitSamplesKeepTheirByteOrder)
{
    const uint32_t w = 2;
    // R0 R1 G0 G1 B0 B1, two bytes each.
    const Bytes planar = {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33};
    const Bytes packed = {0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x12, 0x13, 0x22, 0x23, 0x32, 0x33};
    Bytes out(12);
    ASSERT_TRUE(PackWORD(planar.data(), out.data(), 12, w));
    EXPECT_EQ(out, packed);
    UnpackWORD(packed.data(), out.data(), 12, w);
    EXPECT_EQ(out, planar);
}

// Both routines return the number of bytes written. In the first call two lines keep 3 of 4 bytes
// and the part line adds its 2, so 3 + 3 + 2 = 8.
TEST(Discard, KeepsOneSideOfEveryLineAndStopsAtAPartLine)
{
    const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // lines of 4, then a part of 2
    Bytes out(10, 0);
    EXPECT_EQ(DiscardRight(src.data(), out.data(), 10, 4, 3), 8u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{1, 2, 3, 5, 6, 7, 9, 10}));
    out.assign(10, 0);
    EXPECT_EQ(DiscardLeft(src.data(), out.data(), 8, 4, 3), 6u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{2, 3, 4, 6, 7, 8}));
}

// Destination column d takes source column d * source width / destination width, rounded down.
// From 3 to 5 pixels that is 0, 0, 1, 1, 2, and with three channels whole pixels are repeated, not
// single bytes.
TEST(ScaleX, NearestPixelOfEachDestinationColumn)
{
    const Bytes gray = {10, 20, 30, 40, 50, 60};  // 2 lines of 3
    Bytes out(10);
    ScaleX(out.data(), gray.data(), 2, 1, 5, 3);
    EXPECT_EQ(out, (Bytes{10, 10, 20, 20, 30, 40, 40, 50, 50, 60}));
    const Bytes rgb = {1, 2, 3, 4, 5, 6};  // 1 line of 2 pixels
    Bytes wide(9);
    ScaleX(wide.data(), rgb.data(), 1, 3, 3, 2);
    EXPECT_EQ(wide, (Bytes{1, 2, 3, 1, 2, 3, 4, 5, 6}));
}

namespace {

SCALEVAR Rates(uint32_t srcPix, uint32_t desPix, uint32_t desLines, double rate, uint32_t channels)
{
    SCALEVAR v{};
    v.dXRate = v.dYRate = rate;
    // The integer rates have 10 fractional bits: 1.5 becomes 1536 and 0.75 becomes 768. A rate is
    // source pixels per destination pixel, so values above 1 shrink the image.
    v.lXRate = v.lYRate = static_cast<uint32_t>(rate * 1024);
    v.dwSrcPix = srcPix;
    v.dwDesPix = desPix;
    v.dwDesLine = desLines;
    v.dwChannels = channels;
    v.dwSrcBytesPerLine = srcPix * channels;
    v.dwDesBytesPerLine = desPix * channels;
    return v;
}

// The resize of a page fed in chunks of `chunkLines` lines, carrying the
// last lines between calls the way the resize stage does.
Bytes ChunkedResize(const SCALEVAR& v, const Bytes& page, uint32_t srcLines, uint32_t chunkLines)
{
    const uint32_t L = v.dwSrcBytesPerLine;
    // The carry grows with the reduction: 4 lines at 1.5, 6 at 3.0 and 2 at 0.75. It starts as
    // zeros because nothing precedes the first chunk.
    const uint32_t carryLines = 2 * static_cast<uint32_t>(std::ceil(v.dYRate));
    Bytes carry(carryLines * L, 0);
    ResizeSide side{carry.data(), static_cast<uint32_t>(carry.size()), 0, 0};
    Bytes out;
    for (uint32_t y = 0; y < srcLines; y += chunkLines) {
        const uint32_t n = std::min(chunkLines, srcLines - y) * L;
        // Room for two output lines per input line plus 4. The strongest enlargement used, rate
        // 0.75, gives about 1.33 lines per input line, so it fits.
        Bytes dst(v.dwDesBytesPerLine * (n / L * 2 + 4));
        const uint32_t count =
            BilinearResize(v, side, page.data() + uint64_t(y) * L, n, dst.data(), static_cast<uint32_t>(dst.size()));
        out.insert(out.end(), dst.begin(), dst.begin() + count);
        // Both counts advance only after the call, since the resize needs the position at which
        // its chunk begins. The line count comes from the bytes actually returned, which may lag
        // behind the input.
        side.desLine += count / v.dwDesBytesPerLine;
        side.linesConsumed += n / L;
        // Keep the last carry bytes of the stream.
        Bytes stream = carry;
        // Joining the old carry and the chunk before cutting matters when a chunk is shorter than
        // the carry: at rate 3.0 a chunk of 4 lines still needs 2 older lines to fill 6.
        stream.insert(stream.end(), page.begin() + uint64_t(y) * L, page.begin() + uint64_t(y) * L + n);
        carry.assign(stream.end() - carry.size(), stream.end());
        side.carry = carry.data();
    }
    return out;
}

}  // namespace

TEST(BilinearResize, OneToOneAveragesEachPixelWithThePixelsBelowIt)
{
    const uint32_t w = 4, h = 3;
    const Bytes page = {0, 100, 50, 10, 200, 60, 30, 90, 40, 40, 40, 40};
    const SCALEVAR v = Rates(w, w, h, 1.0, 1);
    Bytes out(w * h);
    const ResizeSide side{nullptr, 0, 0, 0};
    const uint32_t count = BilinearResize(v, side, page.data(), w * h, out.data(), w * h);
    // Only two lines are demanded, because the third has no line below it to average with.
    ASSERT_GE(count, w * 2);
    // Pixel 0: the mean of itself, its right, lower and lower-right pixels.
    EXPECT_EQ(out[0], (((0 * 512 + 100 * 512) >> 10) * 512 + ((200 * 512 + 60 * 512) >> 10) * 512) >> 10);
    // The others: the mean of themselves and the pixel below.
    for (uint32_t x = 1; x < w; ++x)
        EXPECT_EQ(out[x], (page[x] + page[w + x]) / 2) << x;
}

TEST(BilinearResize, APageInChunksEqualsTheWholePageResizedAtOnce)
{
    const struct {
        const char* name;
        uint32_t srcPix, desPix, srcLines, channels;
        double rate;
    } cases[] = {
        {"300 to 200 gray", 30, 20, 30, 1, 1.5},
        {"300 to 200 colour", 30, 20, 30, 3, 1.5},
        {"300 to 100 gray", 36, 12, 36, 1, 3.0},
        {"150 to 200 gray", 15, 20, 15, 1, 0.75},
    };
    for (const auto& c : cases) {
        const SCALEVAR v = Rates(c.srcPix, c.desPix, uint32_t(c.srcLines / c.rate), c.rate, c.channels);
        // For colour the image is made three times as wide, so each byte of a pixel has its own
        // value and mixed-up channels would show.
        const Bytes page = GrayImage(c.srcPix * c.channels, c.srcLines, 3);
        const Bytes reference = ReferenceResize(v, page, c.srcLines);
        // The sizes 7 and 4 do not divide the 30 lines, so the last chunk is a short one of 2
        // lines.
        for (uint32_t chunk : {c.srcLines, 7u, 4u}) {
            const Bytes chunked = ChunkedResize(v, page, c.srcLines, chunk);
            // This has to stop the test before the comparison below, which would otherwise read
            // past the end of the reference. The chunked result may lack up to two lines at the
            // bottom, so just its own length is compared.
            ASSERT_LE(chunked.size(), reference.size()) << c.name;
            ASSERT_GE(chunked.size() / v.dwDesBytesPerLine + 2, reference.size() / v.dwDesBytesPerLine) << c.name;
            EXPECT_TRUE(std::equal(chunked.begin(), chunked.end(), reference.begin()))
                << c.name << " in chunks of " << chunk;
        }
    }
}

TEST(YCbCr, GrayGivesNeutralChromaAndYInTheDevicesOrder)
{
    const uint32_t w = 4;
    Bytes rgb(2 * 3 * w);
    const uint8_t grays[] = {0, 60, 128, 255, 17, 200, 99, 1};
    for (uint32_t i = 0; i < 2 * w; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grays[i];
    // Each block of 2 x 2 pixels becomes 6 bytes, four Y and then two chroma values, so two lines
    // of 4 pixels give 12 bytes.
    Bytes ycc(6 * (w / 2));
    RGB24_2_YCC420(rgb.data(), ycc.data(), static_cast<uint32_t>(rgb.size()), w);
    for (uint32_t g = 0; g < w / 2; ++g) {
        EXPECT_NEAR(ycc[6 * g + 4], 127, 1) << g;
        EXPECT_NEAR(ycc[6 * g + 5], 127, 1) << g;
        // Y of top-left, of the pixel below it, of top-right, of bottom-right:
        // the groups the device sends.
        const uint8_t order[] = {grays[2 * g], grays[w + 2 * g], grays[2 * g + 1], grays[w + 2 * g + 1]};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(ycc[6 * g + i], order[i], 1) << g << " " << i;
    }
}

// Images of several widths whose neighbours all differ: the round trip
// through 4:2:0 gives every pixel back where it was (gray keeps its value;
// a colour keeps its luminance and its block's mean colour).
TEST(YCbCr, TheRoundTripKeepsEveryPixelInPlace)
{
    const struct {
        const char* name;
        uint32_t w, h;
        bool colour;
    } cases[] = {
        {"gray 2 x 2", 2, 2, false},
        {"gray 8 x 6", 8, 6, false},
        {"gray 5 x 4, odd width", 5, 4, false},
        {"one colour per block 6 x 4", 6, 4, true},
    };
    for (const auto& c : cases) {
        Bytes rgb(size_t(c.w) * c.h * 3);
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                uint8_t* p = &rgb[(size_t(y) * c.w + x) * 3];
                // Every pixel of a block far from the others: 40 levels apart.
                const uint8_t luma = static_cast<uint8_t>(20 + 40 * ((x % 2) + 2 * (y % 2)) + 7 * (x / 2 + y / 2));
                if (c.colour) {
                    // The block's hue with the pixel's own brightness.
                    const int shift = 10 * int((x / 2 + y / 2) % 3);
                    p[0] = static_cast<uint8_t>(luma + shift);
                    p[1] = luma;
                    p[2] = static_cast<uint8_t>(luma + 20 - shift);
                } else {
                    p[0] = p[1] = p[2] = luma;
                }
            }
        // The halved width rounds down, so 5 x 4 pixels give 2 * 6 * 2 = 24 bytes and the fifth
        // column has no data.
        Bytes ycc(size_t(c.h / 2) * 6 * (c.w / 2));
        RGB24_2_YCC420(rgb.data(), ycc.data(), static_cast<uint32_t>(rgb.size()), c.w);
        Bytes back(rgb.size(), 0);
        YCC420_2_RGB24(ycc.data(), back.data(), static_cast<uint32_t>(ycc.size()), c.w);
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w / 2 * 2; ++x)
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    const size_t at = (size_t(y) * c.w + x) * 3 + ch;
                    EXPECT_NEAR(back[at], rgb[at], 3) << c.name << ": pixel " << x << "," << y << " channel " << ch;
                }
    }
}

// Out-of-range values stick to the nearest end instead of wrapping: a plain cast would turn 256
// into 0 and -5 into 251.
TEST(ClipRGB, ClampsToAByte)
{
    const struct {
        int32_t in;
        uint8_t out;
    } cases[] = {{-5, 0}, {0, 0}, {128, 128}, {255, 255}, {256, 255}, {100000, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(ClipRGB(c.in), c.out) << c.in;
}
