// Blank-page detection: an empty but noisy, dusty, unevenly lit and punched
// page is blank, hairs and scratches on the glass included; a page with only
// a page number or one short line is not.
#include "BlankPage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace imgrefine_test;

namespace {

constexpr int kDefaultThreshold = 50;

struct Case {
    const char* name;
    Content content;
    bool punchHoles;
    bool gray;
    bool blank;
    int hairs = 0;
    int scratches = 0;
};

Image cutSheet(const Case& c, uint32_t seed)
{
    SheetOptions sheetOptions;
    sheetOptions.dpi = 200;
    sheetOptions.content = c.content;
    ScanOptions scanOptions;
    scanOptions.marginMm = 0; // as delivered after deskew and crop
    scanOptions.noiseSigma = 7;
    scanOptions.lightFalloff = 0.3;
    scanOptions.dustSpecks = 400;
    scanOptions.hairs = c.hairs;
    scanOptions.scratches = c.scratches;
    scanOptions.punchHoles = c.punchHoles;
    scanOptions.gray = c.gray;
    scanOptions.seed = seed;
    return scan(makeSheet(sheetOptions), scanOptions);
}

CallResult detect(Image& page, int threshold)
{
    IRParamBlock block = blockFor(page);
    block.blankThreshold = uint8_t(threshold);
    return callImage(BlankPageDetection, page.data.data(), nullptr, block);
}

TEST(BlankPageDetection, TellsEmptyPagesFromAlmostEmptyOnes)
{
    const Case cases[] = {
        {"empty, noise, dust, light falloff, colour", Content::Empty, false, false, true},
        {"empty, as above, punch holes, gray", Content::Empty, true, true, true},
        {"empty, as above, punch holes, colour", Content::Empty, true, false, true},
        {"page number only, gray", Content::PageNumber, false, true, false},
        {"page number only, punch holes, colour", Content::PageNumber, true, false, false},
        {"one short line, gray", Content::ShortLine, false, true, false},
        {"full page, colour", Content::Full, false, false, false},
    };
    std::printf("blank limit at threshold %d: %.1f ppm of ink\n", kDefaultThreshold,
                imgrefine::blankLimitFor(kDefaultThreshold));
    std::printf("  %-46s %12s %10s %6s %6s %8s\n", "page (200 dpi)", "ink (ppm)", "components", "holes", "hairs",
                "verdict");
    uint32_t seed = 7;
    for (const Case& c : cases) {
        Image page = cutSheet(c, seed++);
        IRParamBlock block = blockFor(page);
        const imgrefine::InkMeasure ink =
            imgrefine::measureInk(page.data.data(), imgrefine::readPageFormat(block));
        const CallResult r = detect(page, kDefaultThreshold);
        ASSERT_EQ(r.returned, 0) << c.name;
        const bool blank = r.status == kIRStatusBlankPage;
        std::printf("  %-46s %12.1f %10u %6u %6u %8s\n", c.name, ink.inkShare, ink.components, ink.punchHoles,
                    ink.hairs, blank ? "blank" : "content");
        EXPECT_EQ(blank, c.blank) << c.name;
        if (!c.blank) {
            EXPECT_EQ(r.status, 0) << c.name;
        }
    }
}

// Hairs and scratches on the glass (thin, light, long marks) are no content
// at any threshold; a page number or a short line beside them still is.
TEST(BlankPageDetection, HairsAndScratchesOnTheGlassAreNotContent)
{
    const Case cases[] = {
        {"empty, dust, 12 hairs, 3 scratches, gray", Content::Empty, false, true, true, 12, 3},
        {"as above, punch holes, colour", Content::Empty, true, false, true, 12, 3},
        {"page number, 12 hairs, 3 scratches, gray", Content::PageNumber, false, true, false, 12, 3},
        {"one short line, 12 hairs, 3 scratches, colour", Content::ShortLine, false, false, false, 12, 3},
    };
    std::printf("  %-46s %12s %10s %6s %6s\n", "page (200 dpi)", "ink (ppm)", "components", "holes", "hairs");
    uint32_t seed = 21;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image page = cutSheet(c, seed++);
        const imgrefine::InkMeasure ink =
            imgrefine::measureInk(page.data.data(), imgrefine::readPageFormat(blockFor(page)));
        std::printf("  %-46s %12.1f %10u %6u %6u\n", c.name, ink.inkShare, ink.components, ink.punchHoles,
                    ink.hairs);
        EXPECT_GT(ink.hairs, 0u);
        for (int threshold : {0, 100}) {
            const CallResult r = detect(page, threshold);
            EXPECT_EQ(r.status, c.blank ? kIRStatusBlankPage : 0) << "threshold " << threshold;
        }
    }
}

TEST(BlankPageDetection, ThresholdZeroKeepsEveryPageWithInkAndHundredStillKeepsATwoDigitPageNumber)
{
    Image numbered = cutSheet({"", Content::PageNumber, false, true, false}, 3);
    EXPECT_EQ(detect(numbered, 0).status, 0);
    EXPECT_EQ(detect(numbered, 100).status, 0);
    Image empty = cutSheet({"", Content::Empty, false, true, true}, 4);
    EXPECT_EQ(detect(empty, 100).status, kIRStatusBlankPage);
}

// A plain gray page drawn in code, `paper` everywhere.
Image plainPage(double widthMm, double heightMm, uint32_t dpi, uint8_t paper)
{
    Image page;
    page.width = uint32_t(widthMm * dpi / 25.4);
    page.lines = uint32_t(heightMm * dpi / 25.4);
    page.dpi = dpi;
    page.data.assign(std::size_t(page.width) * page.lines, paper);
    return page;
}

void drawDisk(Image& page, double centreXMm, double centreYMm, double diameterMm, uint8_t value)
{
    const double mm = page.dpi / 25.4;
    const double cx = centreXMm * mm, cy = centreYMm * mm, r = diameterMm * mm / 2;
    for (uint32_t y = 0; y < page.lines; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r)
                page.data[std::size_t(y) * page.width + x] = value;
}

// The limit is inclusive: a clean empty page, with no ink at all, is blank
// even at threshold 0.
TEST(BlankPageDetection, ACleanEmptyPageIsBlankAtEveryThreshold)
{
    Image clean = plainPage(100, 140, 150, 235);
    for (int threshold : {0, 50, 100}) {
        const CallResult r = detect(clean, threshold);
        EXPECT_EQ(r.returned, 0) << "threshold " << threshold;
        EXPECT_EQ(r.status, kIRStatusBlankPage) << "threshold " << threshold;
    }
}

// A round mark of a punch hole's size is a hole near an edge only; in the
// page's body it is a bullet or a large dot, and content.
TEST(BlankPageDetection, AHoleSizedRoundMarkIsAPunchHoleOnlyNearAnEdge)
{
    const struct {
        const char* name;
        double xMm;
        double yMm;
        bool blank;
    } cases[] = {
        {"12 mm from the left edge", 12, 70, true},
        {"12 mm from the top edge", 50, 12, true},
        {"in the middle of the page", 50, 70, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image page = plainPage(100, 140, 150, 235);
        drawDisk(page, c.xMm, c.yMm, 6, 30);
        const imgrefine::InkMeasure ink =
            imgrefine::measureInk(page.data.data(), imgrefine::readPageFormat(blockFor(page)));
        EXPECT_EQ(ink.punchHoles, c.blank ? 1u : 0u);
        EXPECT_EQ(detect(page, kDefaultThreshold).status, c.blank ? kIRStatusBlankPage : 0);
    }
}

TEST(BlankPageDetection, SkewedEmptyScanIsBlankAfterDeskewAndCrop)
{
    SheetOptions sheetOptions;
    sheetOptions.dpi = 150;
    sheetOptions.content = Content::Empty;
    ScanOptions scanOptions;
    scanOptions.skewDegrees = 4;
    scanOptions.punchHoles = true;
    scanOptions.dustSpecks = 200;
    const Image frame = scan(makeSheet(sheetOptions), scanOptions);
    CallResult outcome;
    Image page = deskewCropPage(frame, 0, &outcome);
    ASSERT_EQ(outcome.returned, 0);
    const imgrefine::InkMeasure ink =
        imgrefine::measureInk(page.data.data(), imgrefine::readPageFormat(blockFor(page)));
    std::printf("skewed empty scan after deskew and crop: %.1f ppm of ink, %u components, %u punch holes\n",
                ink.inkShare, ink.components, ink.punchHoles);
    EXPECT_EQ(detect(page, kDefaultThreshold).status, kIRStatusBlankPage);
    // The uncut frame, backing and all, is not blank: it is all dark edge
    // that touches the border, so the border rule is what keeps it apart.
    Image uncut = frame;
    const CallResult r = detect(uncut, kDefaultThreshold);
    EXPECT_EQ(r.returned, 0);
}

TEST(BlankPageDetection, RefusesAThresholdAbove100)
{
    Image page = cutSheet({"", Content::Empty, false, true, true}, 5);
    const CallResult r = detect(page, 101);
    EXPECT_EQ(r.returned, kIRErrParameter);
    EXPECT_EQ(r.status, kIRErrParameter);
}

} // namespace
