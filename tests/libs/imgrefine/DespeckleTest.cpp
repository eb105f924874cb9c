// Despeckle: isolated specks go, full stops and the dots of i stay.
#include "TestSupport.h"

#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

using namespace imgrefine_test;

namespace {

// The sheet's black text and rules at 300 dpi as a clean one-bit page.
Bits cleanTextPage()
{
    // The page starts all white and ink is then cut into it: a set bit is white and a cleared bit
    // is black, with the leftmost pixel of each byte in the high bit. Pixel x = 10 lies in byte 1
    // with mask 0x80 >> 2 = 0x20, so it is blackened by an AND with 0xDF.
    SheetOptions sheetOptions;
    sheetOptions.dpi = 300;
    const Sheet sheet = makeSheet(sheetOptions);
    Bits bits;
    bits.width = sheet.image.width;
    bits.lines = sheet.image.lines;
    bits.data.assign(bits.bytesPerLine() * bits.lines, 0xFF);
    for (uint32_t y = 0; y < bits.lines; ++y)
        for (uint32_t x = 0; x < bits.width; ++x)
            if (sheet.inkMask[std::size_t(y) * bits.width + x])
                bits.data[y * bits.bytesPerLine() + (x >> 3)] &= uint8_t(~(0x80u >> (x & 7)));
    return bits;
}

// Nothing checks the range here, so callers must pass x and y inside the page.
void setBlack(Bits& bits, uint32_t x, uint32_t y)
{
    bits.data[y * bits.bytesPerLine() + (x >> 3)] &= uint8_t(~(0x80u >> (x & 7)));
}

// Looks at the whole square of side 2 * clearance + 1 around (x, y). A square reaching over the
// page edge counts as not clear, which also keeps every scattered pixel inside the page.
bool clearAround(const Bits& bits, long x, long y, int clearance)
{
    for (long dy = -clearance; dy <= clearance; ++dy)
        for (long dx = -clearance; dx <= clearance; ++dx) {
            const long X = x + dx, Y = y + dy;
            if (X < 0 || Y < 0 || X >= long(bits.width) || Y >= long(bits.lines) ||
                bits.black(uint32_t(X), uint32_t(Y)))
                return false;
        }
    return true;
}

// Remembers where a speck was drawn, so the test can check after filtering that all its pixels
// went white.
struct Speck {
    std::vector<std::pair<uint32_t, uint32_t>> pixels;
};

// Scatters specks of 1..largest pixels, each `clearance` pixels away from
// any other ink.
std::vector<Speck> scatterSpecks(Bits& bits, int count, int largest, int clearance, uint32_t seed)
{
    std::vector<Speck> specks;
    // A fixed seed gives the same specks on every run, so a failure can be repeated. The generator
    // returns the upper 31 bits of its 64-bit state.
    uint64_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    // A crowded page may not have room for all specks. The limit of 50 tries per wanted speck ends
    // the search, so callers must use the size of the returned list and not count.
    for (int attempt = 0; int(specks.size()) < count && attempt < count * 50; ++attempt) {
        const long x = long(next() % bits.width), y = long(next() % bits.lines);
        // largest is the divisor here and must be at least 1.
        const int size = 1 + int(next() % uint32_t(largest));
        // Speck pixels stay within 2 of the centre, so the extra 4 covers that spread with room to
        // spare. For clearance 4 the nearest other ink is at least 9 from the centre and so at
        // least 7 from any speck pixel.
        if (!clearAround(bits, x, y, clearance + 4))
            continue;
        Speck speck;
        long px = x, py = y;
        // A random walk grows the speck. It may step back onto its own pixels, so after size * 4
        // steps the speck can be smaller than asked, but the first step always adds the centre.
        // Each step moves at most one pixel each way, which keeps the speck in one 8-connected
        // piece.
        for (int i = 0; i < size * 4 && int(speck.pixels.size()) < size; ++i) {
            bool seen = false;
            for (auto& p : speck.pixels)
                seen = seen || (long(p.first) == px && long(p.second) == py);
            if (!seen)
                speck.pixels.emplace_back(uint32_t(px), uint32_t(py));
            px = std::clamp(px + long(next() % 3) - 1, x - 2, x + 2);
            py = std::clamp(py + long(next() % 3) - 1, y - 2, y + 2);
        }
        // Drawn at once, so that clearAround sees this speck when the next one is placed.
        for (auto& p : speck.pixels)
            setBlack(bits, p.first, p.second);
        specks.push_back(speck);
    }
    return specks;
}

std::size_t blackCount(const Bits& bits)
{
    std::size_t n = 0;
    for (uint32_t y = 0; y < bits.lines; ++y)
        for (uint32_t x = 0; x < bits.width; ++x)
            n += bits.black(x, y);
    return n;
}

// Components of the clean page no larger than `area` (the dots), and the
// size of the smallest.
std::size_t dotCount(const Bits& bits, int area, int* smallest = nullptr)
{
    // Leptonica takes 1 as black in a one-bit image, the reverse of Bits, so black pixels are set
    // one by one instead of copying the bytes.
    PIX* pix = pixCreate(int(bits.width), int(bits.lines), 1);
    for (uint32_t y = 0; y < bits.lines; ++y)
        for (uint32_t x = 0; x < bits.width; ++x)
            if (bits.black(x, y))
                pixSetPixel(pix, int(x), int(y), 1);
    // The comparison is strictly less, hence area + 1: for area 60, components of 60 pixels stay
    // and those of 61 go.
    PIX* small = pixSelectByArea(pix, float(area + 1), 8, L_SELECT_IF_LT, nullptr);
    BOXA* boxes = pixConnCompBB(small, 8);
    const std::size_t n = std::size_t(boxaGetCount(boxes));
    // With no small component at all, the result stays at area + 1.
    if (smallest) {
        *smallest = area + 1;
        for (int i = 0; i < int(n); ++i) {
            BOX* box = boxaGetBox(boxes, i, L_CLONE);
            int count = 0;
            pixCountPixelsInRect(pix, box, &count, nullptr);
            *smallest = std::min(*smallest, count);
            boxDestroy(&box);
        }
    }
    boxaDestroy(&boxes);
    pixDestroy(&small);
    pixDestroy(&pix);
    return n;
}

// The small components of the clean page that sit within `gap` pixels of
// other ink: the dots of i and j and the full stops and commas next to
// their letters. Each is listed by one of its pixels.
std::vector<std::pair<uint32_t, uint32_t>> dotsBesideLetters(const Bits& bits, int area, int gap)
{
    PIX* pix = pixCreate(int(bits.width), int(bits.lines), 1);
    for (uint32_t y = 0; y < bits.lines; ++y)
        for (uint32_t x = 0; x < bits.width; ++x)
            if (bits.black(x, y))
                pixSetPixel(pix, int(x), int(y), 1);
    PIXA* parts = nullptr;
    // The boxes and the part images share their index, and each part holds only its own component,
    // with coordinates counted from the corner of its box.
    BOXA* boxes = pixConnCompPixa(pix, &parts, 8);
    std::vector<std::pair<uint32_t, uint32_t>> dots;
    for (int i = 0; i < boxaGetCount(boxes); ++i) {
        int bx, by, bw, bh;
        boxaGetBoxGeometry(boxes, i, &bx, &by, &bw, &bh);
        PIX* part = pixaGetPix(parts, i, L_CLONE);
        int count = 0;
        pixCountPixels(part, &count, nullptr);
        bool beside = false;
        std::pair<uint32_t, uint32_t> anyPixel{0, 0};
        // The gap is measured from the bounding box, not from the component's outline. Components
        // above area skip the scan altogether.
        for (int y = by - gap; y < by + bh + gap && count <= area; ++y)
            for (int x = bx - gap; x < bx + bw + gap; ++x) {
                if (x < 0 || y < 0 || x >= int(bits.width) || y >= int(bits.lines) || !bits.black(uint32_t(x), uint32_t(y)))
                    continue;
                l_uint32 own = 0;
                // The part image covers the box only. Black outside the box must belong to another
                // component, while black inside it may belong to either, so the part is asked.
                const bool inBox = x >= bx && y >= by && x < bx + bw && y < by + bh;
                if (inBox)
                    pixGetPixel(part, x - bx, y - by, &own);
                if (own)
                    anyPixel = {uint32_t(x), uint32_t(y)};
                else
                    beside = true;
            }
        if (count <= area && beside)
            dots.push_back(anyPixel);
        pixDestroy(&part);
    }
    boxaDestroy(&boxes);
    pixaDestroy(&parts);
    pixDestroy(&pix);
    return dots;
}

// Adds specks to the clean page, runs DoDespeckle and compares the result with the clean page,
// once for each pair of number and radius.
TEST(Despeckle, RemovesIsolatedSpecksAndKeepsDots)
{
    const Bits clean = cleanTextPage();
    int smallestDot = 0;
    const std::size_t dots = dotCount(clean, 60, &smallestDot);
    // Without a fair number of dots, the check that they survive would prove little.
    ASSERT_GT(dots, 50u);
    constexpr int kBeside = 4;
    const auto dotsBeside = dotsBesideLetters(clean, 60, kBeside);
    // Radius 0 judges by size alone: numbers under the smallest dot keep
    // every dot. With a radius, the dots next to their letters stay whatever
    // the number; smaller parts standing further off (the upper dot of a
    // semicolon, a lone hyphen) are specks by that setting.
    struct Case {
        // Passed on as noiseNumber, which holds eight bits, and also limits the size of the specks
        // drawn.
        int number;
        int radius;
    } cases[] = {{smallestDot - 1, 0}, {4, 2}, {30, kBeside}, {60, 6}};
    std::printf("300 dpi text page, %zu black pixels, %zu components of up to 60 pixels (full stops, dots), "
                "the smallest %d pixels\n",
                blackCount(clean), dots, smallestDot);
    std::printf("%zu of them within %d pixels of their letter (i-dots, full stops)\n", dotsBeside.size(), kBeside);
    std::printf("  %7s %7s %8s %15s %17s %10s\n", "number", "radius", "specks", "specks removed", "text pixels lost",
                "dots kept");
    for (const Case& c : cases) {
        // Each case needs a fresh copy, because the filter writes into the page's own buffer.
        Bits page = clean;
        // Specks have at most number pixels, and never more than 12, and stand clear of other ink
        // by more than the radius, so every one of them must be removed. Number 4 gives specks of
        // 1 to 4 pixels, number 30 gives 1 to 12.
        const std::vector<Speck> specks =
            scatterSpecks(page, 600, std::min(c.number, 12), c.radius, uint32_t(c.number + c.radius));
        IRParamBlock block = blockForBits(page, 300);
        block.despeckleEnable = 1;
        block.noiseRadius = uint8_t(c.radius);
        block.noiseNumber = uint8_t(c.number);
        uint8_t* result = nullptr;
        const CallResult r = callImage(DoDespeckle, page.data.data(), &result, block);
        ASSERT_EQ(r.returned, 0);
        // The result must be the input buffer itself; the checks below rely on this when they read
        // page.
        ASSERT_EQ(result, page.data.data());
        std::size_t removed = 0;
        for (const Speck& speck : specks) {
            // One pixel left black is enough for the speck to count as not removed.
            bool gone = true;
            for (auto& p : speck.pixels)
                gone = gone && !page.black(p.first, p.second);
            removed += gone;
        }
        std::size_t lost = 0;
        // Only ink of the clean page counts as lost, so removed specks don't add to it.
        for (uint32_t y = 0; y < clean.lines; ++y)
            for (uint32_t x = 0; x < clean.width; ++x)
                lost += clean.black(x, y) && !page.black(x, y);
        std::size_t dotsKept = 0;
        for (const auto& dot : dotsBeside)
            dotsKept += page.black(dot.first, dot.second);
        std::printf("  %7d %7d %8zu %14.1f%% %17zu %5zu/%zu\n", c.number, c.radius, specks.size(),
                    100.0 * double(removed) / double(specks.size()), lost, dotsKept, dotsBeside.size());
        EXPECT_EQ(removed, specks.size()) << "number " << c.number << " radius " << c.radius;
        EXPECT_EQ(dotsKept, dotsBeside.size()) << "number " << c.number << " radius " << c.radius;
        // From radius 4 on, small parts standing alone may go, so a loss of text pixels is only
        // ruled out for the smaller radii.
        if (c.radius < kBeside) {
            EXPECT_EQ(lost, 0u) << "number " << c.number << " radius " << c.radius;
        }
    }
}

TEST(Despeckle, OffWhenDisabledOrNumberZero)
{
    Bits page;
    page.width = 40;
    page.lines = 10;
    page.data.assign(page.bytesPerLine() * page.lines, 0xFF);
    setBlack(page, 20, 5);
    // The first pass has the switch off with number 5, the second has it on with number 0. Either
    // must leave the lone black pixel in place and still return 0.
    for (int enable : {0, 1}) {
        IRParamBlock block = blockForBits(page, 300);
        block.despeckleEnable = uint8_t(enable);
        block.noiseNumber = uint8_t(enable ? 0 : 5);
        Bits work = page;
        EXPECT_EQ(callImage(DoDespeckle, work.data.data(), nullptr, block).returned, 0);
        EXPECT_TRUE(work.black(20, 5));
    }
}

TEST(Despeckle, TakesOneBitPagesOnly)
{
    Image gray;
    gray.width = 16;
    gray.lines = 4;
    gray.data.assign(64, 255);
    IRParamBlock block = blockFor(gray);
    // Despeckling is switched on with a number above zero, so the call can't pass as a request to
    // do nothing, and the 8-bit page has to be refused.
    block.despeckleEnable = 1;
    block.noiseNumber = 3;
    const CallResult r = callImage(DoDespeckle, gray.data.data(), nullptr, block);
    EXPECT_EQ(r.returned, kIRErrUnsupported);
}

} // namespace
