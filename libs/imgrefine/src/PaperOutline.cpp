#include "PaperOutline.h"

#include "Median.h"
#include "PaperFinderMeasures.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace imgrefine {

namespace {

constexpr std::size_t kLeastPiece = 4;   // reduced pixels of a mark that is more than dust
constexpr double kFilledFrameShare = 0.9; // of the frame's outline covered by paper

// On a light backing the sheet's edge throws a thin shadow. On a backing
// brighter than the sheet, when the profile dips well under the paper right
// after the crossing at `index`, the edge is where it climbs back up to the
// paper, not where it left the backing.
double pastShadow(const std::vector<double>& profile, int index, double inside, double outside, double crossing,
                  double reach)
{
    constexpr int kShadowSamples = 8;
    int lowest = index;
    for (int i = index; i >= 0 && i > index - kShadowSamples; --i)
        if (profile[std::size_t(i)] < profile[std::size_t(lowest)])
            lowest = i;
    const double dip = profile[std::size_t(lowest)];
    if (inside - dip < (outside - inside))
        return crossing;
    const double level = (dip + inside) / 2;
    for (int i = lowest - 1; i >= 0; --i) {
        if (profile[std::size_t(i)] < level)
            continue;
        const double a = profile[std::size_t(i)], b = profile[std::size_t(i) + 1];
        const double frac = (level - b) / (a - b);
        return -reach + (i + 1) * kProfileStep - frac * kProfileStep;
    }
    return crossing;
}

} // namespace

PaperOutline::PaperOutline(const uint8_t* image, const PageFormat& page, const ReducedLuma& reduced,
                           const ReducedLuma& chroma, const FrameBacking& backing)
    : image_(image), page_(page), reduced_(reduced), chroma_(chroma), backing_(backing)
{
}

bool PaperOutline::largestPiece(std::vector<uint8_t>& mask) const
{
    // Backing: reached from the frame without crossing anything that stands
    // out from it. The rest, holes included, may be paper.
    const uint32_t w = reduced_.width, h = reduced_.lines;
    const std::size_t n = std::size_t(w) * h;
    std::vector<uint8_t> standsOut(n);
    for (std::size_t i = 0; i < n; ++i)
        standsOut[i] =
            std::fabs(reduced_.pixels[i] - backing_.surface()[i]) > backing_.contrast() || backing_.colouredAt(i);
    std::vector<uint8_t> backing(n, 0);
    std::vector<std::size_t> queue;
    queue.reserve(n);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; x += y == 0 || y == h - 1 || x == w - 1 ? 1 : w - 1) // the frame's outline alone
            if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && !standsOut[std::size_t(y) * w + x]) {
                backing[std::size_t(y) * w + x] = 1;
                queue.push_back(std::size_t(y) * w + x);
            }
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::size_t i = queue[next];
        const uint32_t at = uint32_t(i), x = at % w, y = at / w; // a 32-bit division: far cheaper
        const std::size_t around[4] = {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i,
                                       y + 1 < h ? i + w : i};
        for (std::size_t j : around)
            if (!backing[j] && !standsOut[j]) {
                backing[j] = 1;
                queue.push_back(j);
            }
    }

    // The largest 8-connected piece of non-backing is the sheet: runs of it
    // along the rows, joined where they touch a run of the row above, the
    // diagonal included.
    struct Run {
        uint32_t y, x0, x1; // columns [x0, x1)
    };
    std::vector<Run> runs;
    std::vector<std::size_t> rowStart(std::size_t(h) + 1, 0);
    for (uint32_t y = 0; y < h; ++y) {
        rowStart[y] = runs.size();
        const uint8_t* row = backing.data() + std::size_t(y) * w;
        for (uint32_t x = 0; x < w;) {
            if (row[x]) {
                ++x;
                continue;
            }
            const uint32_t x0 = x;
            while (x < w && !row[x])
                ++x;
            runs.push_back({y, x0, x});
        }
    }
    rowStart[h] = runs.size();
    std::vector<std::size_t> parent(runs.size());
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    auto root = [&](std::size_t r) {
        while (parent[r] != r)
            r = parent[r] = parent[parent[r]];
        return r;
    };
    for (uint32_t y = 1; y < h; ++y) {
        std::size_t above = rowStart[y - 1];
        for (std::size_t r = rowStart[y]; r < rowStart[y + 1]; ++r) {
            while (above < rowStart[y] && runs[above].x1 < runs[r].x0) // ends before the diagonal
                ++above;
            for (std::size_t a = above; a < rowStart[y] && runs[a].x0 <= runs[r].x1; ++a)
                parent[root(r)] = root(a);
        }
    }
    std::vector<std::size_t> area(runs.size(), 0);
    std::size_t best = runs.size(), bestArea = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t top = root(r);
        area[top] += runs[r].x1 - runs[r].x0;
        if (area[top] > bestArea) {
            bestArea = area[top];
            best = top;
        }
    }
    if (best == runs.size())
        return false;
    // Where the paper is of the backing's tone, the backing reaches into
    // the sheet's margins and around its print: all of what stands out (but
    // dust) outlines the sheet's content, which lies within the sheet.
    const bool paperAsBacking = backing_.likePaper();
    mask.assign(n, 0);
    uint32_t x0 = w, x1 = 0, y0 = h, y1 = 0;
    for (std::size_t r = 0; r < runs.size(); ++r)
        if (paperAsBacking ? area[root(r)] >= kLeastPiece : root(r) == best) {
            std::fill(mask.begin() + long(std::size_t(runs[r].y) * w + runs[r].x0),
                      mask.begin() + long(std::size_t(runs[r].y) * w + runs[r].x1), uint8_t(1));
            x0 = std::min(x0, runs[r].x0);
            x1 = std::max(x1, runs[r].x1);
            y0 = std::min(y0, runs[r].y);
            y1 = std::max(y1, runs[r].y + 1);
        }
    const double extent = paperAsBacking ? double(x1 - x0) * double(y1 - y0) : double(bestArea);
    return x1 > x0 && extent >= kMinPaperShare * double(n);
}

bool PaperOutline::maskPaper(std::vector<uint8_t>& mask)
{
    const uint32_t w = reduced_.width, h = reduced_.lines;
    const bool dark = backing_.level() < 128;
    if (!largestPiece(mask))
        return false;
    // A light backing may still be grayer than the sheet: the median of the
    // sheet's tone less the backing's (the upper of the two middle ones)
    // lies above zero where no more than half of them are zero or less;
    // counted rather than sorted, and only on a light backing.
    std::size_t paper = 0, notAbove = 0;
    for (std::size_t i = 0; i < mask.size() && !dark; ++i)
        if (mask[i]) {
            ++paper;
            notAbove += reduced_.pixels[i] - backing_.surface()[i] <= 0;
        }
    paperBrighter_ = dark || (paper > 0 && notAbove <= paper / 2);

    // A sheet that covers nearly the whole outline of the frame shows no
    // edges to go by.
    std::size_t outline = 0, covered = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; x += y == 0 || y == h - 1 || x == w - 1 ? 1 : w - 1) // the outline alone
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                ++outline;
                covered += mask[std::size_t(y) * w + x];
            }
    return covered < kFilledFrameShare * double(outline);
}

std::vector<PaperOutline::Point> PaperOutline::hullOf(const std::vector<uint8_t>& mask) const
{
    const uint32_t w = reduced_.width, h = reduced_.lines;
    std::vector<Point> points;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = mask.data() + std::size_t(y) * w;
        int first = -1, last = -1;
        for (uint32_t x = 0; x < w; ++x)
            if (row[x]) {
                if (first < 0)
                    first = int(x);
                last = int(x);
            }
        if (first < 0)
            continue;
        points.push_back({double(first), double(y)});
        points.push_back({double(first), double(y + 1)});
        points.push_back({double(last + 1), double(y)});
        points.push_back({double(last + 1), double(y + 1)});
    }
    std::sort(points.begin(), points.end(),
              [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](const Point& o, const Point& a, const Point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point> hull(2 * points.size());
    std::size_t k = 0;
    for (const Point& p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        const Point& p = points[i];
        while (k >= lower && cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

bool PaperOutline::onFrameBorder(const Point& a, const Point& b) const
{
    const double w = reduced_.width, h = reduced_.lines;
    return (a.x == 0 && b.x == 0) || (a.y == 0 && b.y == 0) || (a.x == w && b.x == w) || (a.y == h && b.y == h);
}

PaperGeometry PaperOutline::frameExtent(const PageFormat& page, double angle)
{
    const double w = page.width, h = page.lines;
    return extentAt({{0, 0}, {w, 0}, {0, h}, {w, h}}, angle);
}

PaperGeometry PaperOutline::extentAt(const std::vector<Point>& points, double angle)
{
    PaperGeometry box;
    box.angle = angle;
    box.left = box.top = 1e300;
    box.right = box.bottom = -1e300;
    const double c = std::cos(angle), s = std::sin(angle);
    for (const Point& p : points) {
        const double u = p.x * c + p.y * s, v = -p.x * s + p.y * c;
        box.left = std::min(box.left, u);
        box.right = std::max(box.right, u);
        box.top = std::min(box.top, v);
        box.bottom = std::max(box.bottom, v);
    }
    return box;
}

std::vector<double> PaperOutline::ownStretchAngles(const std::vector<Point>& hull) const
{
    std::vector<std::pair<double, double>> stretches; // length, angle
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point& a = hull[i];
        const Point& b = hull[(i + 1) % hull.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length > 0 && !onFrameBorder(a, b))
            stretches.emplace_back(length, std::remainder(std::atan2(b.y - a.y, b.x - a.x), kPi / 2));
    }
    std::stable_sort(stretches.begin(), stretches.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<double> angles;
    for (const auto& stretch : stretches)
        angles.push_back(stretch.second);
    return angles;
}

PaperGeometry PaperOutline::minimumRectangle(const std::vector<Point>& hull) const
{
    // Where the scan window cuts the sheet, the outline runs along the frame:
    // that stretch is the window's edge, not the sheet's, and the smallest
    // box may as well lie along it. The longest of the sheet's own edges
    // then gives the angle.
    bool cut = false;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point& a = hull[i];
        const Point& b = hull[(i + 1) % hull.size()];
        cut = cut || (onFrameBorder(a, b) && (a.x != b.x || a.y != b.y));
    }
    if (const std::vector<double> own = ownStretchAngles(hull); cut && !own.empty())
        return extentAt(hull, own.front());

    PaperGeometry best;
    double bestArea = -1;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point& a = hull[i];
        const Point& b = hull[(i + 1) % hull.size()];
        if (a.x == b.x && a.y == b.y)
            continue;
        const double angle = std::remainder(std::atan2(b.y - a.y, b.x - a.x), kPi / 2); // within 45 degrees
        const PaperGeometry box = extentAt(hull, angle);
        const double area = (box.right - box.left) * (box.bottom - box.top);
        if (bestArea < 0 || area < bestArea) {
            bestArea = area;
            best = box;
        }
    }
    return best;
}

bool PaperOutline::edgeAlongNormal(double px, double py, double nx, double ny, double reach, Point& edge) const
{
    const int count = int(2 * reach / kProfileStep) + 1;
    std::vector<double> profile(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double s = -reach + i * kProfileStep;
        const double x = px + nx * s, y = py + ny * s;
        if (x < 0.5 || y < 0.5 || x > page_.width - 0.5 || y > page_.lines - 0.5)
            return false; // the backing side lies outside the frame
        profile[std::size_t(i)] = lumaAt(image_, page_, x, y);
    }
    if (edgeInProfile(profile, px, py, nx, ny, reach, edge))
        return true;
    // A coloured band along the sheet's edge may be as dark as a dark
    // backing: its colour sets it apart.
    if (chroma_.pixels.empty() || !paperBrighter_)
        return false;
    for (int i = 0; i < count; ++i) {
        const double s = -reach + i * kProfileStep;
        profile[std::size_t(i)] += chromaAt(image_, page_, px + nx * s, py + ny * s);
    }
    return edgeInProfile(profile, px, py, nx, ny, reach, edge);
}

bool PaperOutline::edgeInProfile(const std::vector<double>& profile, double px, double py, double nx, double ny,
                                 double reach, Point& edge) const
{
    constexpr int kEnds = 5;
    const int count = int(profile.size());
    const double inside = medianOf(std::vector<double>(profile.begin(), profile.begin() + kEnds));
    const double outside = medianOf(std::vector<double>(profile.end() - kEnds, profile.end()));
    const bool brighter = paperBrighter_;
    const double step = brighter ? inside - outside : outside - inside;
    if (step < std::max(8.0, backing_.contrast() * 0.6))
        return false;
    const double level = (inside + outside) / 2;
    auto paperSide = [&](double v) { return brighter ? v > level : v < level; };
    if (paperSide(profile.back()))
        return false;
    for (int i = count - 2; i >= 0; --i) {
        if (!paperSide(profile[std::size_t(i)]))
            continue;
        const double a = profile[std::size_t(i)], b = profile[std::size_t(i) + 1];
        const double frac = (level - b) / (a - b); // from sample i + 1 toward i
        double s = -reach + (i + 1) * kProfileStep - frac * kProfileStep;
        if (!brighter)
            s = pastShadow(profile, i, inside, outside, s, reach);
        edge = {px + nx * s, py + ny * s};
        return true;
    }
    return false;
}

PaperOutline::SideFit PaperOutline::fitSide(const PaperGeometry& rough, int side) const
{
    const double c = std::cos(rough.angle), s = std::sin(rough.angle);
    const bool horizontal = side < 2; // top, bottom
    const double from = horizontal ? rough.left : rough.top;
    const double to = horizontal ? rough.right : rough.bottom;
    const double fixed = boundOf(rough, side);
    // Outward normal: -v, +v, -u, +u.
    double nx, ny;
    switch (side) {
    case 0: nx = s; ny = -c; break;
    case 1: nx = -s; ny = c; break;
    case 2: nx = -c; ny = -s; break;
    default: nx = c; ny = s; break;
    }
    const double reach = 2.0 * reduced_.factor + 8;
    const int samples = std::clamp(int((to - from) / 6), 16, 400);
    SideFit fit;
    fit.outX = nx;
    fit.outY = ny;
    for (int k = 0; k < samples; ++k) {
        const double t = from + (to - from) * (0.1 + 0.8 * (k + 0.5) / samples);
        const double u = horizontal ? t : fixed, v = horizontal ? fixed : t;
        Point edge;
        if (edgeAlongNormal(u * c - v * s, u * s + v * c, nx, ny, reach, edge))
            fit.points.push_back(edge);
    }

    // Straight line by total least squares, twice, dropping stray points.
    const std::size_t wanted = std::max<std::size_t>(8, std::size_t(samples) * 3 / 10);
    double dirX = 0, dirY = 0, variance = 0, span = 0;
    for (int pass = 0; pass < 3; ++pass) {
        if (fit.points.size() < wanted)
            return fit;
        double mx = 0, my = 0;
        for (const Point& p : fit.points) {
            mx += p.x;
            my += p.y;
        }
        mx /= double(fit.points.size());
        my /= double(fit.points.size());
        double sxx = 0, sxy = 0, syy = 0;
        for (const Point& p : fit.points) {
            sxx += (p.x - mx) * (p.x - mx);
            sxy += (p.x - mx) * (p.y - my);
            syy += (p.y - my) * (p.y - my);
        }
        const double theta = 0.5 * std::atan2(2 * sxy, sxx - syy);
        dirX = std::cos(theta);
        dirY = std::sin(theta);
        std::vector<double> residuals;
        double lo = 1e300, hi = -1e300;
        for (const Point& p : fit.points) {
            residuals.push_back(std::fabs(-(p.x - mx) * dirY + (p.y - my) * dirX));
            const double along = (p.x - mx) * dirX + (p.y - my) * dirY;
            lo = std::min(lo, along);
            hi = std::max(hi, along);
        }
        span = hi - lo;
        variance = 0;
        for (double r : residuals)
            variance += r * r;
        variance /= double(residuals.size());
        if (pass == 2)
            break;
        const double limit = std::max(1.0, 3 * kSigmaPerMad * medianOf(residuals));
        std::vector<Point> kept;
        for (std::size_t i = 0; i < fit.points.size(); ++i)
            if (residuals[i] <= limit)
                kept.push_back(fit.points[i]);
        fit.points.swap(kept);
    }
    if (fit.points.size() < wanted)
        return fit;
    if (horizontal) {
        if (dirX * c + dirY * s < 0) {
            dirX = -dirX;
            dirY = -dirY;
        }
        fit.angle = std::atan2(dirY, dirX);
    } else {
        if (-dirX * s + dirY * c < 0) {
            dirX = -dirX;
            dirY = -dirY;
        }
        fit.angle = std::atan2(-dirX, dirY);
    }
    fit.weight = double(fit.points.size()) * span * span / (variance + 0.05);
    fit.valid = true;
    return fit;
}

} // namespace imgrefine
