// The crop judged over the whole grid of frames at once: A4 sheets as wide
// as the scan window (or narrower, or turned), whose edges are plain paper,
// bands, letterheads, tints, photographs or coloured bars, on the light
// backing grayer than the paper with and without the sheet's shadow, on a
// backing lighter than the paper, and on the black backing.
//
// A cell is right when the page keeps every row and column of the sheet
// (less a few pixels) and, along each edge where the backing can be told
// from the sheet (the edge throws its shadow, or the sheet's tone at that
// edge steps away from the backing's), keeps no more than a few pixels of
// backing. Where neither tells, the strip of backing may stay. Each cell
// prints a verdict line ("crop cell ...") so that runs can be compared.
#include "PageOnSheet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace imgrefine_test;

// Named apart from the other tests of the program, which may share one
// unit of compilation with these.
namespace crop_grid {

enum class Frame { NoBacking, Above, Below, Both, NarrowFlushTop, Turned };
enum class Backing { GrayWithShadow, GrayWithoutShadow, Lighter, Black };
enum Border { kTop, kBottom, kLeft, kRight };

constexpr double kFrameBackingMm = 17; // above and below the sheet
constexpr double kSideBackingMm = 12;  // beside a sheet narrower than the window
constexpr double kTurnDegrees = 3;
constexpr double kBandMm = 25;
constexpr int kFewPixels = 3;
// A step of tone between the backing and the sheet's edge that tells them
// apart: four times the sensor's noise.
constexpr double kLeastStep = 16;

const char* nameOf(Frame frame)
{
    const char* const names[] = {"no-backing", "backing-above", "backing-below", "backing-both", "narrow-flush-top",
                                 "turned-3"};
    return names[int(frame)];
}

const char* nameOf(Backing backing)
{
    const char* const names[] = {"gray-226-shadow", "gray-226-no-shadow", "lighter-252", "black"};
    return names[int(backing)];
}

double backingGray(Backing backing)
{
    switch (backing) {
    case Backing::GrayWithShadow:
    case Backing::GrayWithoutShadow: return 226;
    case Backing::Lighter: return 252;
    default: return 24;
    }
}

// One kind of sheet edge: what runs along it.
struct Edge {
    const char* name;
    std::function<void(SheetOptions&)> draw;
};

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

const std::vector<Edge>& allEdges()
{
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

// The letterheads and the darker bands, for the rows at 300 dpi.
std::vector<Edge> edgesAt300Dpi()
{
    std::vector<Edge> edges;
    for (const Edge& edge : allEdges()) {
        const std::string name = edge.name;
        if (name.rfind("letterhead", 0) == 0 || name == "band-60" || name == "band-100" || name == "band-140")
            edges.push_back(edge);
    }
    return edges;
}

struct GridRun {
    uint32_t dpi;
    Frame frame;
    Backing backing;
};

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
    o.backingAboveMm = 0;
    o.backingBelowMm = 0;
    switch (run.frame) {
    case Frame::NoBacking: break;
    case Frame::Above: o.backingAboveMm = kFrameBackingMm; break;
    case Frame::Below: o.backingBelowMm = kFrameBackingMm; break;
    case Frame::Both: o.backingAboveMm = o.backingBelowMm = kFrameBackingMm; break;
    case Frame::NarrowFlushTop:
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
    o.bandEdge = run.frame == Frame::Below ? BandEdge::Bottom
                 : run.frame == Frame::Both ? BandEdge::TopAndBottom
                                            : BandEdge::Top;
    edge.draw(o);
    return o;
}

// The sides of the sheet beside which the frame shows the backing.
std::vector<Border> backingSides(Frame frame)
{
    switch (frame) {
    case Frame::NoBacking: return {};
    case Frame::Above: return {kTop};
    case Frame::Below: return {kBottom};
    case Frame::Both: return {kTop, kBottom};
    case Frame::NarrowFlushTop: return {kBottom, kLeft, kRight};
    default: return {kTop, kBottom, kLeft, kRight};
    }
}

// The sheet's own tone along a side: the median of its outermost millimetre.
double toneAlong(const Image& sheet, Border side)
{
    const uint32_t strip = std::max(1u, uint32_t(std::lround(sheet.dpi / 25.4)));
    const bool across = side == kTop || side == kBottom;
    const uint32_t length = across ? sheet.width : sheet.lines;
    const uint32_t first = side == kTop || side == kLeft ? 0 : (across ? sheet.lines : sheet.width) - strip;
    std::vector<int> values;
    for (uint32_t d = first; d < first + strip; ++d)
        for (uint32_t i = 0; i < length; ++i)
            values.push_back(across ? sheet.luma(i, d) : sheet.luma(d, i));
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct Verdict {
    bool right = true;
    long cut[4] = {};
    long kept[4] = {};
    bool mustGo[4] = {};
    std::string note;
};

Verdict judge(const GridRun& run, const Sheet& sheet, const Image& out)
{
    Verdict verdict;
    const std::vector<Border> shown = backingSides(run.frame);
    const bool shadow = run.backing == Backing::GrayWithShadow || run.backing == Backing::Lighter;
    for (Border side : shown)
        verdict.mustGo[side] =
            shadow || std::fabs(toneAlong(sheet.image, side) - backingGray(run.backing)) >= kLeastStep;

    // The page against the upright sheet, with the backing's tone around it.
    const long reach = long(std::lround(30 * run.dpi / 25.4));
    if (out.width > sheet.image.width + 2 * reach || out.lines > sheet.image.lines + 2 * reach) {
        verdict.right = false;
        verdict.note = "page " + std::to_string(out.width) + "x" + std::to_string(out.lines) + " larger than the frame";
        return verdict;
    }
    const Offset at = pageOnSheet(out, sheet.image, int(backingGray(run.backing)), reach);
    // The sheet's bounds on the page.
    const long top = -at.y, bottom = long(sheet.image.lines) - at.y;
    const long left = -at.x, right = long(sheet.image.width) - at.x;
    verdict.kept[kTop] = std::max(0L, top);
    verdict.cut[kTop] = std::max(0L, -top);
    verdict.kept[kBottom] = std::max(0L, long(out.lines) - bottom);
    verdict.cut[kBottom] = std::max(0L, bottom - long(out.lines));
    verdict.kept[kLeft] = std::max(0L, left);
    verdict.cut[kLeft] = std::max(0L, -left);
    verdict.kept[kRight] = std::max(0L, long(out.width) - right);
    verdict.cut[kRight] = std::max(0L, right - long(out.width));
    const long inset = std::max(1L, long(std::lround(run.dpi * 0.25 / 25.4))); // the hair the crop takes
    for (int side = 0; side < 4; ++side) {
        if (verdict.cut[side] > inset + kFewPixels)
            verdict.right = false;
        if (verdict.mustGo[side] && verdict.kept[side] > kFewPixels)
            verdict.right = false;
    }
    return verdict;
}

std::string sidesOf(const bool (&flags)[4])
{
    const char* const names[] = {"top", "bottom", "left", "right"};
    std::string text;
    for (int side = 0; side < 4; ++side)
        if (flags[side])
            text += std::string(text.empty() ? "" : ",") + names[side];
    return text.empty() ? "none" : text;
}

class CropGrid : public testing::TestWithParam<GridRun> {};

TEST_P(CropGrid, KeepsTheSheetAndTakesTheBackingWhereItShows)
{
    const GridRun run = GetParam();
    const std::vector<Edge> edges = run.dpi == 150 ? allEdges() : edgesAt300Dpi();
    const int fill = run.backing == Backing::Black ? 0 : 255;
    int index = 0;
    for (const Edge& edge : edges) {
        const std::string cell = std::to_string(run.dpi) + "dpi/" + nameOf(run.frame) + "/" + nameOf(run.backing) + "/" +
                                 edge.name;
        SCOPED_TRACE(cell);
        const Sheet sheet = makeSheet(sheetOptionsFor(run, edge));
        ScanOptions scanOptions = scanOptionsFor(run);
        scanOptions.seed = uint32_t(2000 + 97 * int(run.frame) + 13 * int(run.backing) + index++);
        CallResult outcome;
        const Image out = deskewCropPage(scan(sheet, scanOptions), fill, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        const Verdict v = judge(run, sheet, out);
        std::printf("crop cell %-58s %-5s status %d  cut t/b/l/r %ld/%ld/%ld/%ld  kept t/b/l/r %ld/%ld/%ld/%ld  "
                    "backing to go: %s%s%s\n",
                    cell.c_str(), v.right ? "right" : "WRONG", outcome.status, v.cut[kTop], v.cut[kBottom],
                    v.cut[kLeft], v.cut[kRight], v.kept[kTop], v.kept[kBottom], v.kept[kLeft], v.kept[kRight],
                    sidesOf(v.mustGo).c_str(), v.note.empty() ? "" : "  ", v.note.c_str());
        std::fflush(stdout);
        EXPECT_TRUE(v.right) << "cut t/b/l/r " << v.cut[kTop] << "/" << v.cut[kBottom] << "/" << v.cut[kLeft] << "/"
                             << v.cut[kRight] << ", kept " << v.kept[kTop] << "/" << v.kept[kBottom] << "/"
                             << v.kept[kLeft] << "/" << v.kept[kRight] << " " << v.note;
    }
}

std::vector<GridRun> gridRuns()
{
    std::vector<GridRun> runs;
    for (Frame frame : {Frame::NoBacking, Frame::Above, Frame::Below, Frame::Both, Frame::NarrowFlushTop, Frame::Turned})
        for (Backing backing : {Backing::GrayWithShadow, Backing::GrayWithoutShadow, Backing::Lighter, Backing::Black})
            runs.push_back({150, frame, backing});
    for (Frame frame : {Frame::NoBacking, Frame::Above, Frame::Below})
        for (Backing backing : {Backing::GrayWithShadow, Backing::Black})
            runs.push_back({300, frame, backing});
    return runs;
}

std::string runName(const testing::TestParamInfo<GridRun>& info)
{
    std::string name = "Dpi" + std::to_string(info.param.dpi) + "_" + nameOf(info.param.frame) + "_" +
                       nameOf(info.param.backing);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Frames, CropGrid, testing::ValuesIn(gridRuns()), runName);

} // namespace crop_grid
