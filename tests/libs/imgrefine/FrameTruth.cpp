/*
 * Relates the upright sheet to the scanned frame by one turn about the sheet's middle, and
 * measures from it what the frame shows. truthOf() comes first: the mappings read the placement,
 * cosine and sine it stores. shownSheet() carries the frame's corners onto the sheet and clips
 * there, while backingBeyond() carries points of a side onto the frame and measures there.
 */
#include "FrameTruth.h"

#include <algorithm>
#include <cmath>

namespace imgrefine_test {

namespace {

// With y pointing down, positive when b lies clockwise of the ray from o to a: o (0,0), a (10,0),
// b (5,3) give 30, so a point below a rightward edge is inside.
double cross(Point o, Point a, Point b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The part of a convex polygon on the inner side of the edge a-b of a
// clockwise (on screen) polygon.
std::vector<Point> clippedBy(const std::vector<Point>& polygon, Point a, Point b)
{
    std::vector<Point> out;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point p = polygon[i], q = polygon[(i + 1) % polygon.size()];
        const double sp = cross(a, b, p), sq = cross(a, b, q);
        if (sp >= 0)
            out.push_back(p);
        // The edge p-q crosses the line. Values on opposite sides keep the divisor from being
        // zero; 30 and -10 give t = 0.75, three quarters of the way to q.
        if ((sp >= 0) != (sq >= 0)) {
            const double t = sp / (sp - sq);
            out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
        }
    }
    return out;
}

// Distance from a point inside the frame along a direction to the frame's
// border.
double toBorder(Point p, Point direction, double width, double lines)
{
    // The nearest border the ray meets decides. A component within 1e-12 of zero counts as
    // parallel to its borders, which avoids dividing by it.
    double reach = 1e18;
    if (direction.x > 1e-12)
        reach = std::min(reach, (width - p.x) / direction.x);
    if (direction.x < -1e-12)
        reach = std::min(reach, -p.x / direction.x);
    if (direction.y > 1e-12)
        reach = std::min(reach, (lines - p.y) / direction.y);
    if (direction.y < -1e-12)
        reach = std::min(reach, -p.y / direction.y);
    return std::max(0.0, reach);
}

} // namespace

Point FrameTruth::frameOf(Point s) const
{
    const double c = cosine, n = sine;
    const double u = s.x - sheet->width / 2.0, v = s.y - sheet->lines / 2.0;
    return {placement.centreX + u * c - v * n, placement.centreY + u * n + v * c};
}

Point FrameTruth::sheetOf(Point f) const
{
    // Undoes frameOf(): the shift comes off first, then the transposed matrix turns back.
    const double c = cosine, n = sine;
    const double dx = f.x - placement.centreX, dy = f.y - placement.centreY;
    return {dx * c + dy * n + sheet->width / 2.0, -dx * n + dy * c + sheet->lines / 2.0};
}

bool FrameTruth::inFrame(Point f, double tolerance) const
{
    return f.x >= -tolerance && f.y >= -tolerance && f.x <= placement.width + tolerance &&
           f.y <= placement.lines + tolerance;
}

std::vector<Point> FrameTruth::frameOnSheet() const
{
    const double w = placement.width, h = placement.lines;
    return {sheetOf({0, 0}), sheetOf({w, 0}), sheetOf({w, h}), sheetOf({0, h})};
}

std::vector<Point> FrameTruth::shownSheet() const
{
    const double w = sheet->width, h = sheet->lines;
    std::vector<Point> shown = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const std::vector<Point> frame = frameOnSheet();
    // Each pass keeps what lies inside one side of the frame; a sheet wholly outside ends as an
    // empty polygon.
    for (std::size_t i = 0; i < frame.size() && !shown.empty(); ++i)
        shown = clippedBy(shown, frame[i], frame[(i + 1) % frame.size()]);
    return shown;
}

std::array<Point, 2> FrameTruth::sideEnds(Border side) const
{
    const double w = sheet->width, h = sheet->lines;
    switch (side) {
    case kTop: return {Point{0, 0}, Point{w, 0}};
    case kBottom: return {Point{0, h}, Point{w, h}};
    case kLeft: return {Point{0, 0}, Point{0, h}};
    default: return {Point{w, 0}, Point{w, h}};
    }
}

double FrameTruth::backingBeyond(Border side) const
{
    const std::array<Point, 2> ends = sideEnds(side);
    const Point outward = side == kTop      ? Point{0, -1}
                          : side == kBottom ? Point{0, 1}
                          : side == kLeft   ? Point{-1, 0}
                                            : Point{1, 0};
    const double c = cosine, n = sine;
    // A direction takes the turn but not the shift of frameOf().
    const Point direction{outward.x * c - outward.y * n, outward.x * n + outward.y * c};
    // Along the part of the side the frame shows.
    double most = 0;
    constexpr int kSteps = 64;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = double(i) / kSteps;
        const Point p = frameOf({ends[0].x + t * (ends[1].x - ends[0].x), ends[0].y + t * (ends[1].y - ends[0].y)});
        if (inFrame(p, 0.5))
            most = std::max(most, toBorder({std::clamp(p.x, 0.0, double(placement.width)),
                                            std::clamp(p.y, 0.0, double(placement.lines))},
                                           direction, placement.width, placement.lines));
    }
    return most;
}

FrameTruth truthOf(const Sheet& sheet, const ScanOptions& options, int fill, const Image& frame)
{
    FrameTruth truth;
    // Only addresses are kept, so the sheet and the frame must outlive the truth.
    truth.sheet = &sheet.image;
    truth.frame = &frame;
    truth.placement = placementOf(sheet, options);
    truth.angle = options.skewDegrees * kPi / 180.0;
    truth.cosine = std::cos(truth.angle);
    truth.sine = std::sin(truth.angle);
    truth.look = backingLookOf(options, sheet.image.dpi);
    truth.gray = options.gray;
    truth.fill = fill;
    return truth;
}

} // namespace imgrefine_test
