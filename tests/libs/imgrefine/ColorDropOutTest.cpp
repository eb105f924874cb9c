// Colour drop-out: the chosen channel's ink or the custom colour leaves the
// page; black text and other colours stay.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace imgrefine_test;

namespace {

// Built on the first call and kept for the rest of the run. The masks that belong to the sheet
// (stampMask, blueMask, textMask) mark which pixels carry which ink, and the tests read them
// through the same reference, so page and masks come from one sheet.
const Sheet& colourSheet()
{
    static const Sheet sheet = [] {
        SheetOptions options;
        options.dpi = 200;
        return makeSheet(options);
    }();
    return sheet;
}

// The scan's pixels are later looked up in the sheet's masks by plain index, so pixel i of the
// scan has to be pixel i of the sheet. That is why there is no margin: a frame wider than the
// sheet would shift every row against the masks.
Image colourScan()
{
    ScanOptions options;
    options.marginMm = 0;
    options.noiseSigma = 4;
    options.blur = true;
    return scan(colourSheet(), options);
}

// When returned is not 0, gray stays empty, so a caller checks returned before it measures
// anything.
struct Outcome {
    int returned = 0;
    std::vector<uint8_t> gray;  // gray result, or the one-bit result as 0/255
};

// Runs one drop-out on a copy of the page and brings either result to one byte per pixel, so that
// lightShare and keptShare work on both modes alike. Channel 4 takes the custom colour r, g, b;
// channel 0 serves the test as the run without drop-out.
Outcome dropOut(const Image& page, bool oneBit, int channel, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0)
{
    // The call writes its result over the pixels it is given, and the caller uses the same page
    // for further runs.
    Image work = page;
    IRParamBlock block = blockFor(work);
    // Each mode has its own set of fields. The filter threshold, fill value and tolerance are the
    // same in both sets, so the gray and the one-bit cases ask for the same drop-out.
    if (oneBit) {
        block.operationMode = kIRModeOneBit;
        block.binDynamic = 0;
        block.binBytesPerLine = uint16_t((work.width + 7) / 8);
        block.binDropOut = 1;
        block.binFilterThreshold = 20;
        block.binThreshold = 128;
        block.binChannel = uint8_t(channel);
        block.binFillValue = 255;
        block.binCustomR = r;
        block.binCustomG = g;
        block.binCustomB = b;
        block.binTolerance = 10;
    } else {
        block.operationMode = kIRModeGray;
        block.grayQuality = channel == 4 ? 0 : 2;
        block.grayDropOut = 1;
        block.grayFilterThreshold = 20;
        block.grayLevel = 247;
        block.grayChannel = uint8_t(channel);
        block.grayFillValue = 255;
        block.grayCustomR = r;
        block.grayCustomG = g;
        block.grayCustomB = b;
        block.grayTolerance = 10;
    }
    uint8_t* result = nullptr;
    Outcome out;
    out.returned = callImage(AdvColorDrop, work.data.data(), &result, block).returned;
    if (out.returned != 0)
        return out;
    // A null result pointer asks for the result in place: the call sets it to the page's own
    // buffer, which is why the loop below reads from work.data.
    EXPECT_EQ(result, work.data.data());
    out.gray.resize(std::size_t(work.width) * work.lines);
    // One-bit rows start on a whole byte, leftmost pixel in the highest bit: at a width of 11 a
    // row takes 2 bytes, and pixel 10 is byte 1 under the mask 0x20. A set bit is white and
    // becomes 255.
    const std::size_t bitRow = (work.width + 7) / 8;
    for (uint32_t y = 0; y < work.lines; ++y)
        for (uint32_t x = 0; x < work.width; ++x)
            out.gray[std::size_t(y) * work.width + x] =
                oneBit ? ((work.data[y * bitRow + (x >> 3)] & (0x80u >> (x & 7))) ? 255 : 0)
                       : work.data[std::size_t(y) * work.width + x];
    return out;
}

// Share of the masked pixels that came out light (>= 200).
double lightShare(const std::vector<uint8_t>& gray, const std::vector<uint8_t>& mask)
{
    std::size_t n = 0, hit = 0;
    for (std::size_t i = 0; i < gray.size(); ++i)
        if (mask[i]) {
            ++n;
            hit += gray[i] >= 200;
        }
    // An empty mask gives 0 / 0, which is not a number and fails every EXPECT_GE, so a sheet that
    // lacks the ink cannot pass unnoticed.
    return double(hit) / double(n);
}

// Share of the masked pixels that came out as without any drop-out (within
// a few levels for gray).
double keptShare(const std::vector<uint8_t>& gray, const std::vector<uint8_t>& plain, const std::vector<uint8_t>& mask)
{
    std::size_t n = 0, hit = 0;
    for (std::size_t i = 0; i < gray.size(); ++i)
        if (mask[i]) {
            ++n;
            // One-bit results hold just 0 and 255, so for them a difference of at most 8 means the
            // same bit.
            hit += std::abs(int(gray[i]) - int(plain[i])) <= 8;
        }
    return double(hit) / double(n);
}

TEST(ColorDropOut, RemovesTheChosenInkAndKeepsTheRest)
{
    const Sheet& sheet = colourSheet();
    const Image page = colourScan();
    // The blue ink as printed on this paper.
    const uint8_t blue[3] = {36, 59, 184};
    struct Case {
        const char* name;
        bool oneBit;
        int channel;
        const std::vector<uint8_t>* dropped;
        const std::vector<uint8_t>* other;
    } cases[] = {
        {"red channel, gray result", false, 1, &sheet.stampMask, &sheet.blueMask},
        {"red channel, one-bit result", true, 1, &sheet.stampMask, &sheet.blueMask},
        {"custom blue, gray result", false, 4, &sheet.blueMask, &sheet.stampMask},
        {"custom blue, one-bit result", true, 4, &sheet.blueMask, &sheet.stampMask},
    };
    std::printf("200 dpi colour page with a red stamp over black text and a blue signature, lens blur, noise 4\n");
    std::printf("  %-30s %14s %11s %18s   (kept: as without drop-out)\n", "drop-out", "ink removed", "text kept",
                "other colour kept");
    for (const Case& c : cases) {
        const Outcome out = dropOut(page, c.oneBit, c.channel, blue[0], blue[1], blue[2]);
        // The reference is made in the same mode as the case, since keptShare compares the two
        // results pixel by pixel.
        const Outcome plain = dropOut(page, c.oneBit, 0);
        ASSERT_EQ(out.returned, 0) << c.name;
        // Both runs must have succeeded before the shares are taken: keptShare indexes plain by
        // the size of gray, and a failed run leaves its vector empty.
        ASSERT_EQ(plain.returned, 0) << c.name;
        const double removed = lightShare(out.gray, *c.dropped);
        const double text = keptShare(out.gray, plain.gray, sheet.textMask);
        const double other = keptShare(out.gray, plain.gray, *c.other);
        std::printf("  %-30s %13.2f%% %10.2f%% %17.2f%%\n", c.name, 100 * removed, 100 * text, 100 * other);
        // Of 1000 masked pixels, 20 of the dropped ink may stay dark, 30 of the text and 50 of the
        // other colour may differ from the plain run.
        EXPECT_GE(removed, 0.98) << c.name;
        EXPECT_GE(text, 0.97) << c.name;
        EXPECT_GE(other, 0.95) << c.name;
    }
}

TEST(ColorDropOut, WithoutTheDropFlagTheResultIsPlainGray)
{
    Image page;
    page.width = 3;
    page.lines = 1;
    page.channels = 3;
    page.data = {255, 0, 0, 0, 255, 0, 10, 20, 30};
    IRParamBlock block = blockFor(page);
    block.operationMode = kIRModeGray;
    // A channel is chosen although no drop-out is asked for; it must not change the weights 3, 6
    // and 1 of red, green and blue.
    block.grayChannel = 1;
    Image work = page;
    ASSERT_EQ(callImage(AdvColorDrop, work.data.data(), nullptr, block).returned, 0);
    // The division drops the fraction: 765 / 10 gives 76, not 77.
    EXPECT_EQ(work.data[0], 76);  // (3 x 255) / 10
    EXPECT_EQ(work.data[1], 153); // (6 x 255) / 10
    EXPECT_EQ(work.data[2], 18);  // (30 + 120 + 30) / 10
}

// A caller that passes a buffer of its own, as the application's drop-out
// into a separate buffer does, finds the result there and its page intact.
TEST(ColorDropOut, ASeparateResultBufferGetsTheResultAndThePageStaysAsItWas)
{
    Image page;
    page.width = 11; // not a multiple of 8: one-bit rows end in pad bits
    page.lines = 3;
    page.channels = 3;
    // The colours cycle along the whole page, and as 11 is not a multiple of 3 each row starts
    // with another one: red, then paper (11 % 3 = 2), then ink (22 % 3 = 1).
    for (uint32_t i = 0; i < page.width * page.lines; ++i) {
        const uint8_t red[3] = {220, 40, 30}, ink[3] = {20, 20, 25}, paper[3] = {240, 238, 230};
        const uint8_t* px = i % 3 == 0 ? red : i % 3 == 1 ? ink : paper;
        page.data.insert(page.data.end(), px, px + 3);
    }
    for (const bool oneBit : {false, true}) {
        SCOPED_TRACE(oneBit ? "one-bit result" : "gray result");
        IRParamBlock block = blockFor(page);
        block.operationMode = oneBit ? kIRModeOneBit : kIRModeGray;
        block.binBytesPerLine = uint16_t((page.width + 7) / 8);
        block.grayDropOut = block.binDropOut = 1;
        block.grayChannel = block.binChannel = 1;
        block.grayFilterThreshold = block.binFilterThreshold = 20;
        block.grayFillValue = block.binFillValue = 255;
        block.binThreshold = 128;
        // 2 x 3 = 6 bytes for the one-bit result, 11 x 3 = 33 for the gray one.
        const std::size_t resultBytes =
            (oneBit ? std::size_t(block.binBytesPerLine) : std::size_t(page.width)) * page.lines;

        Image inPlace = page;
        IRParamBlock inPlaceBlock = block;
        ASSERT_EQ(callImage(AdvColorDrop, inPlace.data.data(), nullptr, inPlaceBlock).returned, 0);

        Image work = page;
        std::vector<uint8_t> out(resultBytes + 4, 0xA5); // the bytes past the result stay
        uint8_t* result = out.data();
        ASSERT_EQ(callImage(AdvColorDrop, work.data.data(), &result, block).returned, 0);
        // A pointer that is not null is kept as given, unlike the null one in dropOut.
        EXPECT_EQ(result, out.data());
        EXPECT_EQ(work.data, page.data);
        // The in-place run supplies the expected bytes. Its buffer is still the 99 bytes of the
        // colour page, so only the leading part that holds the result is compared.
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(resultBytes)),
                  std::vector<uint8_t>(inPlace.data.begin(), inPlace.data.begin() + long(resultBytes)));
        EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()), std::vector<uint8_t>(4, 0xA5));

        // A result that would begin inside the page overwrites pixels before
        // they are read: refused, the page left alone.
        work = page;
        // Three bytes in is the second pixel: the gray value of the first would land on the red
        // sample of the second before that is read.
        result = work.data.data() + 3;
        const CallResult refused = callImage(AdvColorDrop, work.data.data(), &result, block);
        EXPECT_EQ(refused.returned, kIRErrArgument);
        EXPECT_EQ(work.data, page.data);
    }
}

TEST(ColorDropOut, RefusesWhatItCannotDo)
{
    Image colour;
    colour.width = 9;
    colour.lines = 2;
    colour.channels = 3;
    colour.data.assign(54, 200);
    Image gray;
    gray.width = 9;
    gray.lines = 2;
    gray.data.assign(18, 200);
    struct Case {
        const char* name;
        const Image* page;
        uint16_t mode;
        int channel;
        // Nine pixels need (9 + 7) / 8 = 2 bytes a row, so the 1 in the last case is too small.
        uint16_t bytesPerLine;
        int expected;
    } cases[] = {
        {"gray page", &gray, kIRModeGray, 1, 0, kIRErrUnsupported},
        {"unknown mode", &colour, 3, 1, 0, kIRErrParameter},
        {"unknown channel", &colour, kIRModeGray, 5, 0, kIRErrParameter},
        {"one-bit rows of the wrong size", &colour, kIRModeOneBit, 1, 1, kIRErrParameter},
    };
    for (const Case& c : cases) {
        Image work = *c.page;
        IRParamBlock block = blockFor(work);
        block.operationMode = c.mode;
        // Gray and one-bit fields get the same values, so the case's channel counts whichever mode
        // it names.
        block.grayChannel = block.binChannel = uint8_t(c.channel);
        block.grayDropOut = block.binDropOut = 1;
        block.binBytesPerLine = c.bytesPerLine;
        const CallResult r = callImage(AdvColorDrop, work.data.data(), nullptr, block);
        EXPECT_EQ(r.returned, c.expected) << c.name;
        EXPECT_EQ(r.status, c.expected) << c.name;
        EXPECT_EQ(work.data, c.page->data) << c.name << ": a refused call leaves the page alone";
    }
}

} // namespace
