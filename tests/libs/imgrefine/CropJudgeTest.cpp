// The judge of a crop checked before it is trusted: on the crop grid's own
// frames it gives the grid's verdicts, on pages cut by hand from generated
// frames it tells a right page from one that cut the sheet or kept backing,
// and on turned sheets straightened by a perfect crop it finds the page
// where it lies, forgiving a turn within the straightening's tolerance and
// no more.
#include "CropJudge.h"
#include "CropGridCells.h"
#include "GeneratedFrame.h"
#include "HandCut.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace imgrefine_test;

namespace crop_judge {

CropVerdict judged(const FrameTruth& truth, const Image& page, const std::string& what)
{
    const CropVerdict v = judgeCrop(truth, page, 0, 0);
    std::printf("judge %-52s %s\n", what.c_str(), verdictLine(v).c_str());
    std::fflush(stdout);
    return v;
}

// An A5 sheet on a gray backing with the sheet's shadow, with backing on
// every side, at 150 dpi.
FrameSpec sheetWithBackingAround(double skew)
{
    FrameSpec spec;
    spec.name = "a5-gray-shadow";
    spec.dpi = 150;
    spec.sheetName = "A5";
    spec.sheetWidthMm = 148;
    spec.sheetLengthMm = 210;
    spec.skewDegrees = skew;
    spec.top = {EndKind::Backing, 12};
    spec.bottom = {EndKind::Backing, 12};
    spec.paper = grayRgb(248);
    spec.backing = grayRgb(215);
    spec.edges[kTop].kind = EdgeKind::TextToEdge;
    spec.edges[kTop].depthMm = 15;
    spec.edges[kTop].textGapMm = 0.5;
    return spec;
}

TEST(CropJudge, GivesTheGridsVerdictsOnItsFrames)
{
    // The crop's own pages of cells of four frames of the grid, each on
    // another backing and with another edge; and pages cut by hand from
    // them: 20 rows of the sheet cut at the top, 10 px kept beyond the
    // bottom (backing, or the fill beyond the frame).
    const std::vector<crop_grid::GridRun> runs = crop_grid::gridRuns();
    int agreed = 0, cells = 0;
    for (std::size_t k : {0, 10, 15, 23}) {
        const crop_grid::GridRun& run = runs[k];
        const std::vector<crop_grid::GridCell> all = crop_grid::cellsOf(run);
        const crop_grid::GridCell& cell = all[k % all.size()];
        SCOPED_TRACE(cell.name);
        const Sheet sheet = makeSheet(cell.sheet);
        const Image frame = scan(sheet, cell.scan);
        const FrameTruth truth = truthOf(sheet, cell.scan, cell.fill, frame);
        HandCut cutTop = exactCut(sheet.image), keptBottom = exactCut(sheet.image);
        cutTop.top += 20;
        keptBottom.bottom = sheet.image.lines + 10;
        CallResult outcome;
        const std::vector<std::pair<std::string, Image>> pages = {
            {"crop", deskewCropPage(frame, cell.fill, &outcome)},
            {"20 rows cut at the top", cutByHand(truth, frame, cutTop)},
            {"10 px kept beyond the bottom", cutByHand(truth, frame, keptBottom)}};
        for (const auto& [what, page] : pages) {
            const bool grid = crop_grid::judge(run, sheet, page).right;
            const CropVerdict v = judged(truth, page, cell.name + " " + what);
            EXPECT_EQ(v.right, grid) << what;
            agreed += v.right == grid;
            ++cells;
        }
    }
    std::printf("the grid's verdict and the judge's agree on %d of %d pages\n", agreed, cells);
}

TEST(CropJudge, TellsRightPagesFromWrongOnesCutByHand)
{
    const GeneratedFrame g = drawFrame(sheetWithBackingAround(0));
    const FrameTruth truth = g.truth();
    const Image& sheet = g.sheet.image;
    const HandCut exact = exactCut(sheet);
    HandCut keptLeft = exact, cutTop = exact;
    keptLeft.left = -10;
    cutTop.top = 20;

    const CropVerdict right = judged(truth, cutByHand(truth, g.frame, exact), "the sheet cut exactly");
    EXPECT_TRUE(right.right) << right.why;
    for (Border side : kBorders) {
        EXPECT_NEAR(right.sides[side].cut, exact.left, 0.6) << nameOf(side);
        EXPECT_LE(right.sides[side].kept, 0.6) << nameOf(side);
    }

    const CropVerdict kept = judged(truth, cutByHand(truth, g.frame, keptLeft), "10 px of shadowed backing kept");
    EXPECT_FALSE(kept.right);
    EXPECT_TRUE(kept.sides[kLeft].keptWrong);
    EXPECT_NEAR(kept.sides[kLeft].kept, 10, 0.6);

    const CropVerdict cut = judged(truth, cutByHand(truth, g.frame, cutTop), "20 rows of print cut at the top");
    EXPECT_FALSE(cut.right);
    EXPECT_TRUE(cut.sides[kTop].cutWrong);
    EXPECT_NEAR(cut.sides[kTop].cut, 20, 0.6);
}

TEST(CropJudge, TakesTheWholeFrameWhereNoBackingShows)
{
    // A sheet as wide as the window, flush with both ends: the frame is the
    // sheet, and returned whole it is right.
    FrameSpec spec = sheetWithBackingAround(0);
    spec.sheetWidthMm = kWindowMm;
    spec.top = {EndKind::Flush, 0};
    spec.bottom = {EndKind::Cut, 20};
    const GeneratedFrame g = drawFrame(spec);
    const FrameTruth truth = g.truth();
    const CropVerdict v = judged(truth, g.frame, "the whole frame, no backing in it");
    EXPECT_TRUE(v.right) << v.why;
    for (Border side : kBorders)
        EXPECT_FALSE(v.sides[side].mustGo) << nameOf(side);
}

TEST(CropJudge, FindsStraightenedPagesOfTurnedSheets)
{
    struct Case {
        double skew;
        double turnError;
        bool right;
    };
    // Within the straightening's tolerance of 0.1 degree the page is right;
    // half a degree off, its corners cut the sheet.
    const Case cases[] = {{-9.5, 0, true}, {-0.6, 0.08, true}, {1.4, -0.08, true},
                          {6.8, 0, true},  {2.5, 0.5, false},  {-7, -0.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skew " << c.skew << ", turned " << c.turnError << " more");
        const GeneratedFrame g = drawFrame(sheetWithBackingAround(c.skew));
        const FrameTruth truth = g.truth();
        HandCut cut = exactCut(g.sheet.image);
        cut.turn = c.turnError;
        char what[80];
        std::snprintf(what, sizeof what, "skew %+.1f straightened %+.2f off", c.skew, c.turnError);
        const CropVerdict v = judged(truth, cutByHand(truth, g.frame, cut), what);
        EXPECT_EQ(v.right, c.right) << v.why;
        EXPECT_NEAR(v.turnDegrees, c.turnError, 0.02);
        if (c.turnError == 0) {
            for (Border side : kBorders)
                EXPECT_NEAR(v.sides[side].cut, cut.left, 0.6) << nameOf(side);
        }
    }
}

} // namespace crop_judge
