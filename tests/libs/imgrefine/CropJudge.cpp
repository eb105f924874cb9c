/*
 * Measures in fractions of a pixel how much of the sheet a cropped page lost and how much backing
 * it kept, side by side. judgeSides first settles from the frame alone where backing must go.
 * judgeCrop then registers the page on the sheet, lays its edges there as lines through edgeOf,
 * and compares them with the sheet through cutBeyond and keptBeyond. verdictLine puts the finished
 * verdict into text.
 */
#include "CropJudge.h"

#include "Formatted.h"

#include <algorithm>
#include <cmath>

namespace imgrefine_test {

namespace {

constexpr double kForgivenTurn = 0.1 * kPi / 180;
constexpr double kLeastBackingMm = 1;

double luma(const std::array<double, 3>& rgb)
{
    // The weights add up to 10, so a gray keeps its value: 215 in all three channels gives 215.
    return (3 * rgb[0] + 6 * rgb[1] + rgb[2]) / 10;
}

// Between the sheet's tone along a side and the backing's: in luma for a
// gray scan, the largest of the channels' for a colour one.
double stepAt(const FrameTruth& truth, Border side)
{
    if (truth.gray)
        return std::fabs(toneAlong(*truth.sheet, side) - luma(truth.look.backing));
    // The largest channel is taken because two colours can be equally light and still be told
    // apart by one channel.
    double most = 0;
    for (int ch = 0; ch < 3; ++ch)
        most = std::max(most, std::fabs(toneAlong(*truth.sheet, side, ch) - truth.look.backing[std::size_t(ch)]));
    return most;
}

// Rows count downward, so outward at the top is negative y.
Point outwardOf(Border side)
{
    switch (side) {
    case kTop: return {0, -1};
    case kBottom: return {0, 1};
    case kLeft: return {-1, 0};
    default: return {1, 0};
    }
}

// An edge of the page on the sheet: its middle, its half length, and its
// turn (the page's, less what is forgiven).
struct EdgeLine {
    Point middle;
    double half = 0;
    double angle = 0;
    // Turns a direction by the edge's angle, clockwise as seen on the page, since y points down.
    Point turned(Point p) const
    {
        const double c = std::cos(angle), s = std::sin(angle);
        return {p.x * c - p.y * s, p.x * s + p.y * c};
    }
    Point along(Border side) const { return turned(side == kTop || side == kBottom ? Point{1, 0} : Point{0, 1}); }
    Point outward(Border side) const { return turned(outwardOf(side)); }
};

EdgeLine edgeOf(const Image& page, const Placing& placing, Border side)
{
    const double w = page.width, h = page.lines;
    // Indexed by side, so the entries must keep the order top, bottom, left, right of Border's
    // values.
    const Point middles[] = {{w / 2, 0}, {w / 2, h}, {0, h / 2}, {w, h / 2}};
    EdgeLine line;
    line.middle = placing.apply(middles[side]);
    line.half = (side == kTop || side == kBottom ? w : h) / 2;
    // Brings the angle to within half a turn either way, so that 359.9 degrees counts as -0.1 and
    // not as nearly a full turn.
    const double turn = std::remainder(placing.angle(), 2 * kPi);
    // Takes the forgiven part off the size and puts the sign back: 0.5 degrees leaves 0.4, -0.5
    // leaves -0.4, and 0.08 leaves none.
    line.angle = std::copysign(std::max(0.0, std::fabs(turn) - kForgivenTurn), turn);
    return line;
}

// How far the page reaches beyond the sheet's side, at the edge's ends.
double keptBeyond(const FrameTruth& truth, const EdgeLine& line, Border side)
{
    double most = 0;
    // On a straight edge the farthest point is one of its ends, so two points are enough. With 0.4
    // degrees left and a half length of 600 px, an end moves 600 * sin(0.4), about 4.2 px,
    // although the middle lies on the sheet's side.
    for (double sign : {-1.0, 1.0}) {
        const Point a = line.along(side);
        const Point end{line.middle.x + sign * line.half * a.x, line.middle.y + sign * line.half * a.y};
        const double beyond = side == kTop      ? -end.y
                              : side == kBottom ? end.y - truth.sheet->lines
                              : side == kLeft   ? -end.x
                                                : end.x - truth.sheet->width;
        most = std::max(most, beyond);
    }
    return most;
}

// How deep the shown sheet reaches beyond the page's edge.
double cutBeyond(const std::vector<Point>& shown, const EdgeLine& line, Border side)
{
    const Point n = line.outward(side);
    double most = 0;
    // The product with the outward direction is a point's distance beyond the edge, negative
    // inside the page. Starting from 0 drops those, and no points at all give no cut.
    for (const Point& p : shown)
        most = std::max(most, (p.x - line.middle.x) * n.x + (p.y - line.middle.y) * n.y);
    return most;
}

} // namespace

void judgeSides(const FrameTruth& truth, SideVerdict (&sides)[4])
{
    const double leastBacking = kLeastBackingMm * truth.sheet->dpi / kMmPerInch;
    for (Border side : kBorders) {
        SideVerdict& s = sides[side];
        s.backing = truth.backingBeyond(side);
        s.shadow = truth.look.shadowWidth > 0;
        s.step = stepAt(truth, side);
        // At 150 dpi the least backing is 5.9 px. A thinner strip may stay whatever its shadow or
        // step.
        s.mustGo = s.backing >= leastBacking && (s.shadow || s.step >= kLeastStep);
    }
}

CropVerdict judgeCrop(const FrameTruth& truth, const Image& page, int returned, int status)
{
    CropVerdict verdict;
    verdict.returned = returned;
    verdict.status = status;
    verdict.width = page.width;
    verdict.lines = page.lines;
    // Done before the call's result is looked at, so that a failed call still reports the backing
    // that had to go.
    judgeSides(truth, verdict.sides);
    if (returned != 0 || page.data.empty()) {
        verdict.why += formatted("the call failed (%d)", returned);
        return verdict;
    }
    verdict.registration = PageRegistration(page, truth).run();
    // The whole turn, for the report; the edges are judged with the forgiven part taken off in
    // edgeOf.
    verdict.turnDegrees = std::remainder(verdict.registration.placing.angle(), 2 * kPi) * 180 / kPi;
    if (!verdict.registration.found) {
        verdict.why +=
            formatted("the page is not found on the sheet (tones differ by %.0f)", verdict.registration.mismatch);
        return verdict;
    }
    const long inset = cropInset(truth.sheet->dpi);
    const std::vector<Point> shown = truth.shownSheet();
    // The verdict starts as wrong and turns right only here, so both early returns leave it wrong.
    verdict.right = true;
    for (Border side : kBorders) {
        SideVerdict& s = verdict.sides[side];
        const EdgeLine line = edgeOf(page, verdict.registration.placing, side);
        s.cut = cutBeyond(shown, line, side);
        s.kept = std::max(0.0, keptBeyond(truth, line, side));
        // Rounded before comparing, so with 3 px allowed a kept strip of 3.4 px passes and one of
        // 3.5 px fails.
        s.cutWrong = std::lround(s.cut) > inset + kFewPixels;
        s.keptWrong = s.mustGo && std::lround(s.kept) > kFewPixels;
        if (s.cutWrong)
            verdict.why += formatted("%scut %s %.0f px", verdict.why.empty() ? "" : "; ", nameOf(side), s.cut);
        if (s.keptWrong)
            verdict.why += formatted("%skept %.0f px of backing (%s) at the %s", verdict.why.empty() ? "" : "; ",
                                     s.kept, s.shadow ? "shadow" : "step", nameOf(side));
        // The loop goes on after a wrong side, so that all sides get their figures and the reasons
        // add up in why.
        verdict.right = verdict.right && !s.cutWrong && !s.keptWrong;
    }
    return verdict;
}

std::string verdictLine(const CropVerdict& v)
{
    std::string text;
    text += formatted("%-5s status %d  page %ux%u", v.right ? "right" : "WRONG", v.status, v.width, v.lines);
    // Without a registration cut and kept were never measured, and their zeros would read like a
    // perfect crop.
    if (v.returned == 0 && v.registration.found) {
        const SideVerdict* s = v.sides;
        text += formatted("  cut t/b/l/r %.0f/%.0f/%.0f/%.0f  kept t/b/l/r %.0f/%.0f/%.0f/%.0f  turn %+.2f",
                          s[kTop].cut, s[kBottom].cut, s[kLeft].cut, s[kRight].cut, s[kTop].kept, s[kBottom].kept,
                          s[kLeft].kept, s[kRight].kept, v.turnDegrees);
    }
    bool mustGo[4];
    for (Border side : kBorders)
        mustGo[side] = v.sides[side].mustGo;
    text += "  backing to go: " + sidesOf(mustGo);
    if (!v.why.empty())
        text += "  (" + v.why + ")";
    return text;
}

} // namespace imgrefine_test
