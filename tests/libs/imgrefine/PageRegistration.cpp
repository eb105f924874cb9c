/*
 * Finds the turn and shift that lay a page on its sheet, passing one Placing from coarse blocks
 * down to single pixels. The coarse look has to come first, because it fills the coarse planes and
 * the canvas origin that the shift search reads. Each finer pass matches patches around where the
 * current Placing puts them and fits a new Placing to the pairs. A pass that fails leaves the
 * Placing as it was, so the next one starts from the last good estimate with a wider margin. Rival
 * starts are compared on single pixels, whatever block size they were refined on.
 */
#include "PageRegistration.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace imgrefine_test {

namespace {

constexpr double kBlockMm = 2;
constexpr double kPatchHalfMm = 2.5;
constexpr double kPatchSpacingMm = 4;
// With 36 regions and two patches in each there could be 72, so this cap can bind before the
// regions are full.
constexpr std::size_t kMostPatches = 48;
// The page in regions each way, and the patches taken in each at the most.
constexpr long kRegions = 6;
constexpr int kPatchesPerRegion = 2;
// Sets the stride through the coarse page: 15000 blocks give a stride of 6 and 2500 samples. As
// the division rounds down, a page can yield up to nearly twice this number.
constexpr std::size_t kMostSamples = 2500;
// Shifts of the coarse look followed down to single pixels, at least this
// many blocks apart: the one whose page differs least from the sheet wins.
constexpr std::size_t kStarts = 3;
constexpr double kStartsApart = 3;
// Turns tried about each candidate on the coarse look, in half degrees.
constexpr int kSweepSteps = 3;
constexpr double kSweepStep = 0.5 * kPi / 180;
// A patch with less variation of tone than this (per pixel, across and
// down, levels squared) holds nothing to find it by.
constexpr double kLeastTexture = 1;
// Mean tone difference, in levels, above which the result is reported as not found.
constexpr double kMostMismatch = 40;
// Another offset whose difference is within this factor of the best's (and
// a floor of levels squared per pixel) makes a patch's match uncertain.
constexpr double kDistinct = 1.5;
// Without this floor a patch that matches almost exactly would have a limit near zero, and a
// second place that fits nearly as well would pass unnoticed.
constexpr double kNoiseFloor = 1;

Point turned(double angle, Point p)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// The weaker of a patch's variations across and down (the structure
// tensor's smaller eigenvalue, per pixel).
double textureOf(const LumaPlane& plane, long cx, long cy, long half)
{
    double sxx = 0, syy = 0, sxy = 0;
    long n = 0;
    for (long y = cy - half; y <= cy + half; ++y)
        for (long x = cx - half; x <= cx + half; ++x) {
            const double gx = (plane.at(x + 1, y) - plane.at(x - 1, y)) / 2;
            const double gy = (plane.at(x, y + 1) - plane.at(x, y - 1)) / 2;
            sxx += gx * gx;
            syy += gy * gy;
            sxy += gx * gy;
            ++n;
        }
    // The smaller eigenvalue is the mean less the spread. Straight upright edges give syy = sxy =
    // 0, so both are sxx / 2 and the texture is 0: such a patch could slide along its edges
    // without a change.
    const double mean = (sxx + syy) / 2, spread = std::hypot((sxx - syy) / 2, sxy);
    return (mean - spread) / double(n);
}

// The vertex of the parabola through three values at -1, 0, 1, within half
// a step; false where they make no valley.
bool vertex(double before, double at, double after, double& offset)
{
    const double curve = before - 2 * at + after;
    if (curve <= 0)
        return false;
    offset = std::clamp((before - after) / (2 * curve), -0.5, 0.5);
    return true;
}

// Takes its own copy because nth_element reorders the values. They must not be empty; refine calls
// it only after a fit, which needs three matches. An even count gives the upper of the two middle
// values.
double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace

// The angle is set only here, so that the stored cosine and sine stay in step with it.
void Placing::turnTo(double angle)
{
    angle_ = angle;
    cosine_ = std::cos(angle);
    sine_ = std::sin(angle);
}

// The page's centre lands exactly on shift, so shift is a place on the sheet and not a distance
// from the page's corner.
Point Placing::apply(Point p) const
{
    const double x = p.x - centre.x, y = p.y - centre.y;
    return {x * cosine_ - y * sine_ + shift.x, x * sine_ + y * cosine_ + shift.y};
}

// The page and the truth are held by reference and must outlive this object.
PageRegistration::PageRegistration(const Image& page, const FrameTruth& truth)
    : page_(page), truth_(truth), canvas_(truth), pageLuma_(page, 1)
{
    // 2 mm at 300 dpi is 23.6 pixels, rounded to 24.
    blocks_ = std::max(1L, std::lround(page.dpi * kBlockMm / kMmPerInch));
}

Registration PageRegistration::run()
{
    // Each start through the first finer look; the one whose page then
    // differs least from the sheet on down to single pixels.
    const double halfDiagonal = std::hypot(page_.width, page_.lines) / 2;
    // A block of 24 pixels is followed by looks at 6 and then 1. Where blocks_ is under 8 this is
    // already 1, and the loop further down has nothing to do.
    const long first = std::max(1L, blocks_ / 4);
    // Room for an error of one coarse block, two pixels to spare, and the drift at the page's
    // corner when the turn is off by half a sweep step. For 2480 by 3508 pixels at 300 dpi that is
    // 4 + 2 + 2 = 8 pixels of the look.
    const long margin =
        (blocks_ + first - 1) / first + 2 + long(std::ceil(std::tan(kSweepStep / 2) * halfDiagonal / double(first)));
    Registration best;
    best.mismatch = std::numeric_limits<double>::max();
    for (const Placing& start : coarse()) {
        Placing placing = start;
        const bool refined = refine(placing, first, margin);
        const double mismatch = mismatchOf(placing);
        if (mismatch < best.mismatch) {
            best.placing = placing;
            best.mismatch = mismatch;
            // lastPatches_ is set only by a refine that succeeds, so after a failure it would
            // still hold another start's count.
            best.patches = refined ? lastPatches_ : 0;
        }
    }
    // If the first look failed, the estimate is still only as good as a coarse block, and the next
    // margin has to span that: 26 pixels at factor 1 instead of 8, with blocks of 24.
    long previous = best.patches > 0 ? first : blocks_;
    for (long factor = first; factor > 1;) {
        factor = std::max(1L, factor / 4);
        if (refine(best.placing, factor, (previous + factor - 1) / factor + 2)) {
            previous = factor;
            best.patches = lastPatches_;
        }
    }
    best.mismatch = mismatchOf(best.placing);
    best.found = best.mismatch <= kMostMismatch;
    return best;
}

PageRegistration::Samples PageRegistration::samplesAt(double angle) const
{
    Samples samples;
    const Point centre{page_.width / 2.0, page_.lines / 2.0};
    const std::size_t all = std::size_t(coarsePage_.width() * coarsePage_.lines());
    const std::size_t stride = std::max<std::size_t>(1, all / kMostSamples);
    // Starting half a stride in centres the samples in the run of blocks.
    for (std::size_t i = stride / 2; i < all; i += stride) {
        const long x = long(i) % coarsePage_.width(), y = long(i) / coarsePage_.width();
        const Point p{(x + 0.5) * double(blocks_), (y + 0.5) * double(blocks_)};
        samples.turned.push_back(turned(angle, {p.x - centre.x, p.y - centre.y}));
        samples.tone.push_back(coarsePage_.at(x, y));
    }
    samples.least = {1e18, 1e18};
    samples.most = {-1e18, -1e18};
    // The corners come from the full page and not from the samples, so the extent does not depend
    // on the stride.
    for (double x : {0.0, double(page_.width)})
        for (double y : {0.0, double(page_.lines)}) {
            const Point t = turned(angle, {x - centre.x, y - centre.y});
            samples.least = {std::min(samples.least.x, t.x), std::min(samples.least.y, t.y)};
            samples.most = {std::max(samples.most.x, t.x), std::max(samples.most.y, t.y)};
        }
    return samples;
}

// Mean absolute tone difference at one shift. Once the sum passes bound times the number of
// samples the loop stops; the partial mean returned is then already above bound, so bestShifts
// drops the shift.
double PageRegistration::coarseScore(const Samples& samples, Point shift, double bound) const
{
    const double limit = bound * double(samples.tone.size());
    const double block = double(blocks_);
    double sum = 0;
    for (std::size_t i = 0; i < samples.tone.size() && sum <= limit; ++i) {
        const long x = long(std::floor((samples.turned[i].x + shift.x - canvasOrigin_.x) / block));
        const long y = long(std::floor((samples.turned[i].y + shift.y - canvasOrigin_.y) / block));
        const float canvas = x < 0 || y < 0 || x >= coarseCanvas_.width() || y >= coarseCanvas_.lines()
                                 ? float(truth_.fill)
                                 : coarseCanvas_.at(x, y);
        sum += std::fabs(samples.tone[i] - canvas);
    }
    return sum / double(samples.tone.size());
}

std::vector<PageRegistration::Scored> PageRegistration::bestShifts(const Samples& samples, Point around,
                                                                   long reach) const
{
    const double block = double(blocks_);
    Point from = {around.x - reach * block, around.y - reach * block};
    Point to = {around.x + reach * block, around.y + reach * block};
    if (reach < 0) {
        // Every shift that keeps the turned page on the canvas; a page larger
        // than the canvas keeps its middle near the canvas's.
        const Point end{canvasOrigin_.x + coarseCanvas_.width() * block,
                        canvasOrigin_.y + coarseCanvas_.lines() * block};
        from = {canvasOrigin_.x - samples.least.x, canvasOrigin_.y - samples.least.y};
        to = {end.x - samples.most.x, end.y - samples.most.y};
        // When the turned page is larger than the canvas the bounds cross, and both fall back to
        // their midpoint before the two blocks of slack are added.
        if (from.x > to.x)
            from.x = to.x = (from.x + to.x) / 2;
        if (from.y > to.y)
            from.y = to.y = (from.y + to.y) / 2;
        from = {from.x - 2 * block, from.y - 2 * block};
        to = {to.x + 2 * block, to.y + 2 * block};
    }
    // The best few shifts, each at least a few blocks from the others.
    std::vector<Scored> best;
    const std::size_t most = reach < 0 ? kStarts : 1;
    for (double y = from.y; y <= to.y; y += block)
        for (double x = from.x; x <= to.x; x += block) {
            // Until the list is full any score is taken; after that a shift has to beat the worst
            // one kept.
            const double bound = best.size() < most ? std::numeric_limits<double>::max() : best.back().score;
            const Scored s{coarseScore(samples, {x, y}, bound), {x, y}};
            if (s.score >= bound)
                continue;
            // The list is sorted by score, so the first neighbour met is the best of the near
            // ones. The new shift has to beat it to take its place.
            const auto near = std::find_if(best.begin(), best.end(), [&](const Scored& b) {
                return std::hypot(b.shift.x - x, b.shift.y - y) < kStartsApart * block;
            });
            if (near != best.end() && near->score <= s.score)
                continue;
            if (near != best.end())
                best.erase(near);
            best.insert(std::upper_bound(best.begin(), best.end(), s,
                                         [](const Scored& a, const Scored& b) { return a.score < b.score; }),
                        s);
            if (best.size() > most)
                best.pop_back();
        }
    return best;
}

std::vector<Placing> PageRegistration::coarse()
{
    // coarsePage_, canvasOrigin_ and coarseCanvas_ must be set before samplesAt and bestShifts are
    // called below.
    coarsePage_ = LumaPlane(page_, blocks_);
    // The canvas: the frame's box on the sheet and a little more.
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const Point& p : truth_.frameOnSheet()) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const double more = 0.05 * std::max(x1 - x0, y1 - y0), block = double(blocks_);
    canvasOrigin_ = {x0 - more, y0 - more};
    coarseCanvas_ =
        LumaPlane(long(std::ceil((x1 - x0 + 2 * more) / block)), long(std::ceil((y1 - y0 + 2 * more) / block)));
    for (long y = 0; y < coarseCanvas_.lines(); ++y)
        for (long x = 0; x < coarseCanvas_.width(); ++x)
            coarseCanvas_.set(
                x, y, canvas_.at({canvasOrigin_.x + (x + 0.5) * block, canvasOrigin_.y + (y + 0.5) * block}, blocks_));

    // Each start turned in half degrees about its shift; the best turn kept.
    std::vector<Placing> starts;
    std::vector<double> candidates = {0};
    // A frame turned by a quarter degree or less is covered by the sweep about 0, so a second
    // candidate would only repeat it.
    if (std::fabs(truth_.angle) > kSweepStep / 2)
        candidates.push_back(-truth_.angle);
    for (double candidate : candidates) {
        std::vector<Samples> sweep;
        for (int k = -kSweepSteps; k <= kSweepSteps; ++k)
            sweep.push_back(samplesAt(candidate + k * kSweepStep));
        // The middle entry of the sweep is the candidate's own angle. The whole canvas is searched
        // at that angle alone; the other six turns are tried only within three blocks of the
        // shifts it yields.
        for (const Scored& shift : bestShifts(sweep[kSweepSteps], {}, -1)) {
            Placing placing;
            placing.centre = {page_.width / 2.0, page_.lines / 2.0};
            placing.turnTo(candidate);
            placing.shift = shift.shift;
            double score = shift.score;
            for (int k = -kSweepSteps; k <= kSweepSteps; ++k) {
                if (k == 0)
                    continue;
                const double angle = candidate + k * kSweepStep;
                const std::vector<Scored> turned = bestShifts(sweep[std::size_t(k + kSweepSteps)], shift.shift, 3);
                if (!turned.empty() && turned.front().score < score) {
                    score = turned.front().score;
                    placing.turnTo(angle);
                    placing.shift = turned.front().shift;
                }
            }
            starts.push_back(placing);
        }
    }
    return starts;
}

// Finds one patch on the sheet by the least sum of squared differences over whole-pixel offsets,
// then refines that to a fraction. Returns false, with match untouched, when the best lies on the
// rim, is not distinct or makes no valley.
bool PageRegistration::matchPatch(const LumaPlane& page, long factor, const Placing& placing, long cx, long cy,
                                  long half, long margin, Match& match)
{
    // The window is the sheet resampled through placing, so it shares the page's axes and only a
    // shift is left to search. With half 5 and margin 8 it is 27 pixels a side, with 17 x 17
    // offsets.
    const long side = 2 * (half + margin) + 1, start = -half - margin;
    std::vector<float> window(std::size_t(side * side));
    for (long j = 0; j < side; ++j)
        for (long i = 0; i < side; ++i) {
            const Point p{(cx + start + i + 0.5) * double(factor), (cy + start + j + 0.5) * double(factor)};
            window[std::size_t(j * side + i)] = canvas_.at(placing.apply(p), factor);
        }
    const long span = 2 * margin + 1;
    std::vector<double> ssd(std::size_t(span * span));
    long bestAt = 0;
    for (long oy = -margin; oy <= margin; ++oy)
        for (long ox = -margin; ox <= margin; ++ox) {
            double sum = 0;
            for (long dy = -half; dy <= half; ++dy) {
                // w points at the patch's middle column, so dx may be negative; at the least ox
                // and dx it reaches column 0 of the window.
                const float* w = window.data() + (dy + half + margin + oy) * side + (half + margin + ox);
                for (long dx = -half; dx <= half; ++dx) {
                    const double d = page.at(cx + dx, cy + dy) - w[dx];
                    sum += d * d;
                }
            }
            const long k = (oy + margin) * span + (ox + margin);
            ssd[std::size_t(k)] = sum;
            if (sum < ssd[std::size_t(bestAt)])
                bestAt = k;
        }
    // Undoes the packing of k: with margin 8 and span 17, 150 gives bx = 14 - 8 = 6 and by = 8 - 8
    // = 0.
    const long bx = bestAt % span - margin, by = bestAt / span - margin;
    // On the rim the true valley may lie outside the search, and the parabola below would lack a
    // neighbour.
    if (std::labs(bx) == margin || std::labs(by) == margin)
        return false;
    // A pattern that repeats within the search matches in more than one
    // place: the best must stand out from any other valley.
    const double pixels = double((2 * half + 1) * (2 * half + 1));
    for (long k = 0; k < span * span; ++k) {
        const long ox = k % span - margin, oy = k / span - margin;
        // Offsets within two pixels of the best count as the same valley. For 121 pixels and a
        // best sum of 200, another offset below 300 + 121 = 421 rejects the patch.
        if (std::max(std::labs(ox - bx), std::labs(oy - by)) > 2 &&
            ssd[std::size_t(k)] < kDistinct * ssd[std::size_t(bestAt)] + pixels * kNoiseFloor)
            return false;
    }
    auto at = [&](long ox, long oy) { return ssd[std::size_t((oy + margin) * span + ox + margin)]; };
    double fx = 0, fy = 0;
    if (!vertex(at(bx - 1, by), at(bx, by), at(bx + 1, by), fx) ||
        !vertex(at(bx, by - 1), at(bx, by), at(bx, by + 1), fy))
        return false;
    match.onPage = {(cx + 0.5) * double(factor), (cy + 0.5) * double(factor)};
    // The offset was measured in the page's axes, so it is added before placing carries the point
    // to the sheet.
    match.onSheet = placing.apply({(cx + bx + fx + 0.5) * double(factor), (cy + by + fy + 0.5) * double(factor)});
    return true;
}

PageRegistration::Look PageRegistration::lookAt(long factor) const
{
    Look look;
    look.page = LumaPlane(page_, factor);
    const LumaPlane& page = look.page;
    const double perMm = page_.dpi / kMmPerInch / double(factor);
    look.half = std::max(4L, std::lround(kPatchHalfMm * perMm));
    const long half = look.half;
    // At least 2 * half + 2 apart, so that neighbouring patches do not overlap.
    const long spacing = std::max(2 * half + 2, std::lround(kPatchSpacingMm * perMm));
    std::vector<Patch> all;
    for (long y = half + 1; y + half + 1 < page.lines(); y += spacing)
        for (long x = half + 1; x + half + 1 < page.width(); x += spacing) {
            const double texture = textureOf(page, x, y, half);
            if (texture >= kLeastTexture)
                all.push_back({texture, x, y});
        }
    std::sort(all.begin(), all.end(), [](const Patch& a, const Patch& b) { return a.texture > b.texture; });
    // The richest patches of each part of the page, so that they spread
    // over all of it.
    std::vector<int> taken(std::size_t(kRegions * kRegions), 0);
    for (const Patch& c : all) {
        // Row of regions times six plus column: on 400 x 600 pixels, a patch at (210, 350) is in
        // row 3, column 3, so index 21. The list is already sorted, so the first two met in a
        // region are its richest.
        int& inRegion = taken[std::size_t(c.y * kRegions / page.lines() * kRegions + c.x * kRegions / page.width())];
        if (inRegion < kPatchesPerRegion && look.patches.size() < kMostPatches) {
            ++inRegion;
            look.patches.push_back(c);
        }
    }
    return look;
}

// Improves placing from the patches of one look. Both placing and lastPatches_ change only on
// success, which run relies on when it carries on after a failure.
bool PageRegistration::refine(Placing& placing, long factor, long margin)
{
    // A look depends only on the page and the factor, so the several starts tried at the first
    // factor share one.
    auto look = looks_.find(factor);
    if (look == looks_.end())
        look = looks_.emplace(factor, lookAt(factor)).first;
    const LumaPlane& page = look->second.page;
    const std::vector<Patch>& candidates = look->second.patches;
    const long half = look->second.half;
    std::vector<Match> matches;
    for (const Patch& c : candidates) {
        Match match;
        if (matchPatch(page, factor, placing, c.x, c.y, half, margin, match))
            matches.push_back(match);
    }
    // Leave out what the first fit misses by far, and fit again.
    Placing fitted = placing;
    if (!fit(matches, fitted))
        return false;
    std::vector<double> misses;
    for (const Match& m : matches) {
        const Point p = fitted.apply(m.onPage);
        misses.push_back(std::hypot(p.x - m.onSheet.x, p.y - m.onSheet.y));
    }
    // The median is little moved by a few wrong matches. The floor of 0.75 pixels of the look
    // keeps good matches when nearly all misses are tiny: at factor 6 and a median of 1, the limit
    // is 4.5.
    const double most = std::max(0.75 * double(factor), 3 * median(misses));
    std::vector<Match> kept;
    for (std::size_t i = 0; i < matches.size(); ++i)
        if (misses[i] <= most)
            kept.push_back(matches[i]);
    if (!fit(kept, fitted))
        return false;
    placing = fitted;
    lastPatches_ = int(kept.size());
    return true;
}

// Least squares in closed form: both sets of points are taken about their means, which leaves the
// turn alone to solve, and the shift then follows from the means.
bool PageRegistration::fit(const std::vector<Match>& matches, Placing& placing)
{
    if (matches.size() < 3)
        return false;
    Point meanPage, meanSheet;
    for (const Match& m : matches) {
        meanPage = {meanPage.x + m.onPage.x - placing.centre.x, meanPage.y + m.onPage.y - placing.centre.y};
        meanSheet = {meanSheet.x + m.onSheet.x, meanSheet.y + m.onSheet.y};
    }
    const double n = double(matches.size());
    meanPage = {meanPage.x / n, meanPage.y / n};
    meanSheet = {meanSheet.x / n, meanSheet.y / n};
    double dot = 0, cross = 0, spread = 0;
    for (const Match& m : matches) {
        const Point a{m.onPage.x - placing.centre.x - meanPage.x, m.onPage.y - placing.centre.y - meanPage.y};
        const Point b{m.onSheet.x - meanSheet.x, m.onSheet.y - meanSheet.y};
        dot += a.x * b.x + a.y * b.y;
        cross += a.x * b.y - a.y * b.x;
        spread += a.x * a.x + a.y * a.y;
    }
    // Patches bunched together tell the shift, not the turn.
    const double diagonal = std::hypot(2 * placing.centre.x, 2 * placing.centre.y);
    // The spread is the root mean square distance from the mean. Below a tenth of the diagonal the
    // angle already in placing is kept. The fitted angle replaces the old one and is not added to
    // it, since onPage holds unturned page points.
    if (std::sqrt(spread / n) >= 0.1 * diagonal)
        placing.turnTo(std::atan2(cross, dot));
    // Uses the angle after any turnTo above; with the former angle the page's mean point would
    // miss the sheet's.
    const Point t = turned(placing.angle(), meanPage);
    placing.shift = {meanSheet.x - t.x, meanSheet.y - t.y};
    return true;
}

double PageRegistration::mismatchOf(const Placing& placing)
{
    // About one sample per millimetre, every 12 pixels at 300 dpi, read from the full-size page so
    // that starts and looks are measured alike.
    const long step = std::max(1L, std::lround(page_.dpi / kMmPerInch));
    double sum = 0;
    long n = 0;
    for (long y = step / 2; y < pageLuma_.lines(); y += step)
        for (long x = step / 2; x < pageLuma_.width(); x += step) {
            sum += std::fabs(pageLuma_.at(x, y) - canvas_.at(placing.apply({x + 0.5, y + 0.5}), 1));
            ++n;
        }
    return n ? sum / double(n) : 0;
}

} // namespace imgrefine_test
