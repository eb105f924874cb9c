// Dynamic threshold: thin strokes survive a strong illumination gradient
// and the dimly lit paper stays white.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imgrefine_test;

namespace {

// Shares from 0 to 1, filled by judge() from one thresholded page. The first two should be near 1,
// the last near 0.
struct Figures {
    double thinRuleKept = 0;  // columns of the 1-pixel rule still black
    double textKept = 0;      // text pixels black
    double paperBlackened = 0; // clear paper pixels turned black
};

// Paper that has no ink within two pixels and lies outside the photo.
std::vector<uint8_t> clearPaper(const Sheet& sheet)
{
    const uint32_t w = sheet.image.width, h = sheet.image.lines;
    std::vector<uint8_t> clear(std::size_t(w) * h, 1);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = sheet.image.pixel(x, y);
            // One channel under 200 is enough to count as ink, so coloured print is excluded as
            // well as black.
            const bool inked = p[0] < 200 || p[1] < 200 || p[2] < 200;
            if (!inked)
                continue;
            // Clears the 5 by 5 square around the inked pixel, so that edges softened by the lens
            // blur are not counted as blackened paper.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    // Signed arithmetic, because x - 2 would wrap around in the first two columns
                    // if it stayed unsigned.
                    const long X = long(x) + dx, Y = long(y) + dy;
                    if (X >= 0 && Y >= 0 && X < long(w) && Y < long(h))
                        clear[std::size_t(Y) * w + std::size_t(X)] = 0;
                }
        }
    return clear;
}

// The sheet, the clear mask and the bits share one coordinate system, so the page must be scanned
// without margin or turn. A sheet with no text or no clear paper gives 0/0, a NaN that fails the
// expectations.
Figures judge(const Sheet& sheet, const std::vector<uint8_t>& clear, const Bits& bits)
{
    Figures f;
    // The 1-pixel rule has to be the last in the sheet's list, and not on row 0, since the row
    // above it is read too.
    const Rule& thin = sheet.rules.back();
    std::size_t columns = 0, kept = 0;
    // Leaves out two columns at each end of the rule: from x0 = 10 to x1 = 20, columns 12 to 17
    // are counted.
    for (uint32_t x = uint32_t(thin.x0) + 2; x + 2 < uint32_t(thin.x1) && x < bits.width; ++x) {
        ++columns;
        const uint32_t y = uint32_t(thin.y);
        // A column counts once if the rule's row or either neighbour is black, which tolerates a
        // shift of one row.
        kept += bits.black(x, y - 1) || bits.black(x, y) || bits.black(x, y + 1);
    }
    f.thinRuleKept = double(kept) / double(columns);
    std::size_t text = 0, textBlack = 0, paper = 0, paperBlack = 0;
    for (uint32_t y = 0; y < bits.lines; ++y)
        for (uint32_t x = 0; x < bits.width; ++x) {
            // The masks keep the sheet's full width while the bits may be up to 7 columns
            // narrower, so the row step must come from the sheet.
            const std::size_t i = std::size_t(y) * sheet.image.width + x;
            if (sheet.textMask[i]) {
                ++text;
                textBlack += bits.black(x, y);
            } else if (clear[i]) {
                ++paper;
                paperBlack += bits.black(x, y);
            }
        }
    f.textKept = double(textBlack) / double(text);
    f.paperBlackened = double(paperBlack) / double(paper);
    return f;
}

Bits thresholded(const Image& page, bool dynamic, int sensitivity, int* returned)
{
    // The call writes its result over its input, so it gets a copy and the caller can threshold
    // the same page again.
    Image work = page;
    IRParamBlock block = blockFor(work);
    block.operationMode = kIRModeOneBit;
    block.binDynamic = dynamic ? 1 : 0;
    // Whole bytes only: a width of 1654 gives 206 bytes, hence 1648 columns, and the last 6 are
    // dropped.
    block.binBytesPerLine = uint16_t((work.width & 0xFFFF) >> 3);
    block.binSensitivity = uint8_t(sensitivity);
    block.binChannel = 0;
    block.binThreshold = 128;
    uint8_t* result = nullptr;
    const CallResult r = callImage(lThreshold, work.data.data(), &result, block);
    *returned = r.returned;
    Bits bits;
    // After a refusal the bits are empty, so callers check the returned code before judging them.
    if (r.returned != 0)
        return bits;
    EXPECT_EQ(result, work.data.data());
    bits.width = block.resultWidth;
    bits.lines = work.lines;
    // The packed rows fill only the front of the buffer, which was sized for the input page.
    bits.data.assign(work.data.begin(), work.data.begin() + long(bits.bytesPerLine() * bits.lines));
    return bits;
}

TEST(DynamicThreshold, KeepsThinStrokesUnderAStrongIlluminationGradient)
{
    SheetOptions sheetOptions;
    sheetOptions.dpi = 200;
    const Sheet sheet = makeSheet(sheetOptions);
    const std::vector<uint8_t> clear = clearPaper(sheet);
    std::printf("200 dpi gray page, lens blur, noise 5; light falls off across the width\n");
    std::printf("  %-26s %8s %15s %11s %15s\n", "method", "falloff", "thin rule kept", "text kept", "paper blackened");
    for (double falloff : {0.0, 0.4, 0.7}) {
        ScanOptions scanOptions;
        scanOptions.marginMm = 0;
        scanOptions.gray = true;
        scanOptions.noiseSigma = 5;
        scanOptions.blur = true;
        scanOptions.lightFalloff = falloff;
        const Image page = scan(sheet, scanOptions);
        int returned = -1;
        const Bits dynamic = thresholded(page, true, 20, &returned);
        ASSERT_EQ(returned, 0);
        ASSERT_EQ(dynamic.width, page.width / 8 * 8);
        const Figures ours = judge(sheet, clear, dynamic);
        // The fixed threshold is judged and printed for comparison only; no expectation rests on
        // its figures.
        const Bits fixed = thresholded(page, false, 0, &returned);
        ASSERT_EQ(returned, 0);
        const Figures global = judge(sheet, clear, fixed);
        std::printf("  %-26s %8.1f %14.2f%% %10.2f%% %14.3f%%\n", "dynamic, sensitivity 20", falloff,
                    100 * ours.thinRuleKept, 100 * ours.textKept, 100 * ours.paperBlackened);
        std::printf("  %-26s %8.1f %14.2f%% %10.2f%% %14.3f%%\n", "fixed threshold 128", falloff,
                    100 * global.thinRuleKept, 100 * global.textKept, 100 * global.paperBlackened);
        EXPECT_GE(ours.thinRuleKept, 0.99) << "falloff " << falloff;
        EXPECT_GE(ours.textKept, 0.97) << "falloff " << falloff;
        EXPECT_LE(ours.paperBlackened, 0.001) << "falloff " << falloff;
    }
}

TEST(DynamicThreshold, ResultRowsFollowTheRequestedBytesPerLine)
{
    Image page;
    page.width = 21;
    page.lines = 3;
    page.data.assign(std::size_t(page.width) * page.lines, 250);
    // Index 21 + 4 = 25, as the gray input has one byte per pixel and no row padding.
    page.data[page.width + 4] = 10; // one dark pixel on row 1, column 4
    struct Case {
        uint16_t bytesPerLine;
        int returned;
        // For 21 columns, 2 bytes crop the row to 16 and 3 bytes pad it to 24; 0 and 4 are
        // refused.
        uint32_t width;
    } cases[] = {{2, 0, 16}, {3, 0, 24}, {0, kIRErrParameter, 0}, {4, kIRErrParameter, 0}};
    for (const Case& c : cases) {
        Image work = page;
        IRParamBlock block = blockFor(work);
        block.operationMode = kIRModeOneBit;
        block.binBytesPerLine = c.bytesPerLine;
        block.binThreshold = 128;
        uint8_t* result = nullptr;
        const CallResult r = callImage(lThreshold, work.data.data(), &result, block);
        ASSERT_EQ(r.returned, c.returned) << c.bytesPerLine;
        EXPECT_EQ(r.status, c.returned);
        if (c.returned != 0) {
            EXPECT_EQ(work.data, page.data) << "a refused call leaves the page alone";
            continue;
        }
        const uint32_t resultWidth = block.resultWidth; // a packed field binds no reference
        EXPECT_EQ(resultWidth, c.width);
        uint8_t raw[4];
        // Reads the field by its byte position, so a change in the block's layout fails here even
        // if the named member still works.
        std::memcpy(raw, reinterpret_cast<uint8_t*>(&block) + 157, 4);
        EXPECT_EQ(raw[0], c.width) << "result width at offset 157, little-endian";
        // Row 1 starts at bytesPerLine; column 4 is black, the padding white.
        EXPECT_EQ(work.data[c.bytesPerLine], 0xF7);
        EXPECT_EQ(work.data[0], 0xFF);
        EXPECT_EQ(work.data[std::size_t(2) * c.bytesPerLine + c.bytesPerLine - 1], 0xFF);
    }
}

} // namespace
