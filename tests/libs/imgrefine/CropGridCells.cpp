/*
 * Lays out a grid of synthetic scans and judges the page cropped from one of them. gridRuns pairs
 * frames with backings, and cellsOf joins a run with the sheet edges, giving the options for
 * drawing the sheet and for scanning it. The caller draws, scans and crops, then hands judge the
 * same run and the sheet it drew. Scan and verdict share backingGray, and backingSides has to
 * agree with the margins set in scanOptionsFor, or judge would look for backing on the wrong
 * sides.
 */
#include "CropGridCells.h"

#include "PageOnSheet.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace crop_grid {

using namespace imgrefine_test;

namespace {

constexpr double kFrameBackingMm = 17; // above and below the sheet
constexpr double kSideBackingMm = 12;  // beside a sheet narrower than the window
constexpr double kTurnDegrees = 3;
constexpr double kBandMm = 25;

} // namespace

const char* nameOf(Frame frame)
{
    // The enum's value is the index, so the names must stand in the order of Frame's enumerators,
    // and a new enumerator needs its name at the same place.
    const char* const names[] = {"no-backing",   "backing-above",    "backing-below",
                                 "backing-both", "narrow-flush-top", "turned-3"};
    return names[int(frame)];
}

const char* nameOf(Backing backing)
{
    const char* const names[] = {"gray-226-shadow", "gray-226-no-shadow", "lighter-252", "black"};
    return names[int(backing)];
}

// The scan is drawn with this tone and judge compares the sheet's edges with it, so a change here
// moves both. Black takes the default, 24.
double backingGray(Backing backing)
{
    switch (backing) {
    case Backing::GrayWithShadow:
    case Backing::GrayWithoutShadow: return 226;
    case Backing::Lighter: return 252;
    default: return 24;
    }
}

namespace {

// Sets only the depth and an even gray; an edge that also wants a rule or another fill sets it
// after this call.
void band(SheetOptions& options, uint8_t gray)
{
    options.bandMm = kBandMm;
    std::fill(std::begin(options.bandRgb), std::end(options.bandRgb), gray);
}

void colouredBand(SheetOptions& options, uint8_t r, uint8_t g, uint8_t b)
{
    options.bandMm = kBandMm;
    options.bandRgb[0] = r;
    options.bandRgb[1] = g;
    options.bandRgb[2] = b;
}

} // namespace

const std::vector<Edge>& allEdges()
{
    // Built on the first call and then shared by reference. The order counts, since cellsOf adds
    // an edge's place to the scan's seed, and so do the names, by which edgesAt300Dpi picks.
    static const std::vector<Edge> edges = {
        {"plain", [](SheetOptions&) {}},
        {"band-60", [](SheetOptions& o) { band(o, 60); }},
        {"band-100", [](SheetOptions& o) { band(o, 100); }},
        {"band-140", [](SheetOptions& o) { band(o, 140); }},
        {"band-190", [](SheetOptions& o) { band(o, 190); }},
        {"band-220", [](SheetOptions& o) { band(o, 220); }},
        // Letterheads: a rule touching the band's lower edge.
        {"letterhead-180-black-rule",
         [](SheetOptions& o) {
             band(o, 180);
             o.bandRule = {3, 20, 0};
         }},
        {"letterhead-150-last-rows-60",
         [](SheetOptions& o) {
             band(o, 150);
             o.bandRule = {2, 60, -2};
         }},
        {"letterhead-tint-215-rule-90",
         [](SheetOptions& o) {
             band(o, 215);
             o.bandRule = {1, 90, 0};
         }},
        {"tint-200-hairline",
         [](SheetOptions& o) {
             band(o, 200);
             o.bandFill = BandFill::Hairline;
         }},
        {"tint-230-hairline",
         [](SheetOptions& o) {
             band(o, 230);
             o.bandFill = BandFill::Hairline;
         }},
        {"photograph",
         [](SheetOptions& o) {
             o.bandMm = kBandMm;
             o.bandFill = BandFill::Photograph;
         }},
        {"bar-steel-blue", [](SheetOptions& o) { colouredBand(o, 173, 216, 230); }},
        {"bar-mustard", [](SheetOptions& o) { colouredBand(o, 225, 173, 60); }},
    };
    return edges;
}

namespace {

// The letterheads and the darker bands, for the rows at 300 dpi.
std::vector<Edge> edgesAt300Dpi()
{
    std::vector<Edge> edges;
    for (const Edge& edge : allEdges()) {
        const std::string name = edge.name;
        // rfind from position 0 can match only at the start, so it tests for the prefix. Three
        // letterheads and three bands pass, 6 of the 14 edges.
        if (name.rfind("letterhead", 0) == 0 || name == "band-60" || name == "band-100" || name == "band-140")
            edges.push_back(edge);
    }
    return edges;
}

ScanOptions scanOptionsFor(const GridRun& run)
{
    ScanOptions o;
    o.gray = true;
    o.darkBacking = run.backing == Backing::Black;
    o.lightBacking = backingGray(run.backing);
    o.shadow = run.backing != Backing::GrayWithoutShadow;
    o.noiseSigma = 4;
    o.dustSpecks = 20;
    o.windowWide = true;
    // Both ends are cleared before the switch, so a frame below names only the backing it shows
    // and NoBacking needs nothing more.
    o.backingAboveMm = 0;
    o.backingBelowMm = 0;
    switch (run.frame) {
    case Frame::NoBacking: break;
    case Frame::Above: o.backingAboveMm = kFrameBackingMm; break;
    case Frame::Below: o.backingBelowMm = kFrameBackingMm; break;
    case Frame::Both: o.backingAboveMm = o.backingBelowMm = kFrameBackingMm; break;
    case Frame::NarrowFlushTop:
        // A side margin goes with a sheet narrower than the window, so the two are set together.
        // The top stays at 0, flush with the frame.
        o.windowWide = false;
        o.marginMm = kSideBackingMm;
        o.backingBelowMm = kFrameBackingMm;
        break;
    case Frame::Turned:
        o.windowWide = false;
        o.marginMm = kSideBackingMm;
        o.backingAboveMm = o.backingBelowMm = kFrameBackingMm;
        o.skewDegrees = kTurnDegrees;
        break;
    }
    return o;
}

SheetOptions sheetOptionsFor(const GridRun& run, const Edge& edge)
{
    SheetOptions o;
    o.dpi = run.dpi;
    o.color = true; // drawn in colour, scanned in gray
    // White paper on the gray backings; the cream default elsewhere.
    if (run.backing == Backing::GrayWithShadow || run.backing == Backing::GrayWithoutShadow)
        o.paperGray = 255;
    // The band runs along the edges where the frame shows the backing.
    o.bandEdge = run.frame == Frame::Below  ? BandEdge::Bottom
                 : run.frame == Frame::Both ? BandEdge::TopAndBottom
                                            : BandEdge::Top;
    // Runs last, on options that already hold the resolution, the paper and the side of the band,
    // so an edge adds only what is its own. The plain edge leaves them as they are.
    edge.draw(o);
    return o;
}

} // namespace

// The sides of the sheet beside which the frame shows the backing.
std::vector<Border> backingSides(Frame frame)
{
    // Must follow the margins in scanOptionsFor: a side missing here is never required to lose its
    // backing. Turned takes the default, all four sides.
    switch (frame) {
    case Frame::NoBacking: return {};
    case Frame::Above: return {kTop};
    case Frame::Below: return {kBottom};
    case Frame::Both: return {kTop, kBottom};
    case Frame::NarrowFlushTop: return {kBottom, kLeft, kRight};
    default: return {kTop, kBottom, kLeft, kRight};
    }
}

// Works in whole pixels and places the page by a shift alone. The sheet must be the one drawn for
// this run, since its edge tones decide which backing has to go.
Verdict judge(const GridRun& run, const Sheet& sheet, const Image& out)
{
    Verdict verdict;
    const std::vector<Border> shown = backingSides(run.frame);
    // Black is left out although scanOptionsFor turns its shadow on too, so on black the step in
    // tone alone decides.
    const bool shadow = run.backing == Backing::GrayWithShadow || run.backing == Backing::Lighter;
    // Sides that show no backing keep mustGo false. Without a shadow, an edge of tone 220 on the
    // 226 backing is only 6 away, under the least step, and its backing may stay; white at 255 is
    // 29 away, and it must go.
    for (Border side : shown)
        verdict.mustGo[side] =
            shadow || std::fabs(toneAlong(sheet.image, side) - backingGray(run.backing)) >= kLeastStep;

    // The page against the upright sheet, with the backing's tone around it.
    const long reach = long(std::lround(30 * run.dpi / 25.4));
    // The reach is 30 mm in pixels, 177 at 150 dpi. A page larger than the sheet by more than
    // twice that is wrong without being placed, and its cut and kept stay 0.
    if (out.width > sheet.image.width + 2 * reach || out.lines > sheet.image.lines + 2 * reach) {
        verdict.right = false;
        verdict.note = "page " + std::to_string(out.width) + "x" + std::to_string(out.lines) + " larger than the frame";
        return verdict;
    }
    const Offset at = pageOnSheet(out, sheet.image, int(backingGray(run.backing)), reach);
    // The sheet's bounds on the page.
    const long top = -at.y, bottom = long(sheet.image.lines) - at.y;
    const long left = -at.x, right = long(sheet.image.width) - at.x;
    // Of cut and kept at a side at most one is above 0. With at.y = 5, a sheet of 1000 lines and a
    // page of 990, top is -5 and bottom 995: 5 rows are cut at either end. With at.y = -10, top is
    // 10 and 10 rows are kept above the sheet.
    verdict.kept[kTop] = std::max(0L, top);
    verdict.cut[kTop] = std::max(0L, -top);
    verdict.kept[kBottom] = std::max(0L, long(out.lines) - bottom);
    verdict.cut[kBottom] = std::max(0L, bottom - long(out.lines));
    verdict.kept[kLeft] = std::max(0L, left);
    verdict.cut[kLeft] = std::max(0L, -left);
    verdict.kept[kRight] = std::max(0L, long(out.width) - right);
    verdict.cut[kRight] = std::max(0L, right - long(out.width));
    const long inset = cropInset(run.dpi);
    for (int side = 0; side < 4; ++side) {
        // A cut counts on all four sides, with the crop's own inset allowed on top of the few
        // pixels; kept backing gets no inset and counts only where it must go.
        if (verdict.cut[side] > inset + kFewPixels)
            verdict.right = false;
        if (verdict.mustGo[side] && verdict.kept[side] > kFewPixels)
            verdict.right = false;
    }
    return verdict;
}

std::vector<GridRun> gridRuns()
{
    // The 6 frames on 4 backings come first, 24 runs at 150 dpi, then 6 runs at 300. CropJudgeTest
    // picks runs by index, so the order matters: 10 = 2 * 4 + 2 is Below on Lighter.
    std::vector<GridRun> runs;
    for (Frame frame :
         {Frame::NoBacking, Frame::Above, Frame::Below, Frame::Both, Frame::NarrowFlushTop, Frame::Turned})
        for (Backing backing : {Backing::GrayWithShadow, Backing::GrayWithoutShadow, Backing::Lighter, Backing::Black})
            runs.push_back({150, frame, backing});
    for (Frame frame : {Frame::NoBacking, Frame::Above, Frame::Below})
        for (Backing backing : {Backing::GrayWithShadow, Backing::Black})
            runs.push_back({300, frame, backing});
    return runs;
}

std::vector<GridCell> cellsOf(const GridRun& run)
{
    const std::vector<Edge> edges = run.dpi == 150 ? allEdges() : edgesAt300Dpi();
    std::vector<GridCell> cells;
    int index = 0;
    for (const Edge& edge : edges) {
        GridCell cell;
        cell.name = std::to_string(run.dpi) + "dpi/" + nameOf(run.frame) + "/" + nameOf(run.backing) + "/" + edge.name;
        cell.sheet = sheetOptionsFor(run, edge);
        cell.scan = scanOptionsFor(run);
        // Computed from the run and the edge's place, so the same cell gets the same seed on every
        // run of the tests. The first cell of Below on Lighter has 2000 + 97 * 2 + 13 * 2 = 2220,
        // the next 2221. Reordering the edges or the enumerators changes the seeds.
        cell.scan.seed = uint32_t(2000 + 97 * int(run.frame) + 13 * int(run.backing) + index++);
        cell.fill = run.backing == Backing::Black ? 0 : 255;
        cells.push_back(cell);
    }
    return cells;
}

} // namespace crop_grid
