#include "PaperFinder.h"

#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>

namespace imgrefine {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kMaskResolution = 50; // dpi of the averaged image the sheet is masked on
constexpr uint32_t kRing = 2;            // reduced pixels of the frame that sample the backing
constexpr double kMinPaperShare = 0.05;  // of the frame
constexpr double kFilledFrameShare = 0.9; // of the frame's outline covered by paper
constexpr double kSideOutlierRad = 0.25 * kPi / 180.0;
constexpr double kLeastLevelShare = 0.02; // of the frame, for each of the two levels it shows
constexpr double kProfileStep = 0.5;      // pixels between the samples of a profile across an edge
// The standard deviation of normal noise per unit of its median absolute
// deviation.
constexpr double kSigmaPerMad = 1.4826;

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(mid), values.end());
    return values[mid];
}

// The spread of values around `centre`, as a standard deviation that
// outliers do not move.
double spreadAround(const std::vector<double>& values, double centre)
{
    std::vector<double> deviation;
    deviation.reserve(values.size());
    for (double v : values)
        deviation.push_back(std::fabs(v - centre));
    return kSigmaPerMad * medianOf(deviation);
}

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

// Two levels that values fall into, each holding at least `leastShare` of
// them; `apart` when they are set clearly apart, farther than their spread.
struct TwoLevels {
    double low = 0, high = 0;
    bool apart = false;
};

TwoLevels twoLevelsOf(const std::vector<double>& values, double leastShare)
{
    TwoLevels levels;
    if (values.empty())
        return levels;
    // Two means, started near the ends of the range but past stray specks.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t margin = std::size_t(double(sorted.size()) * leastShare / 2);
    double low = sorted[margin], high = sorted[sorted.size() - 1 - margin];
    std::vector<double> lower, upper;
    for (int round = 0; round < 16; ++round) {
        const double split = (low + high) / 2;
        lower.clear();
        upper.clear();
        for (double v : values)
            (v <= split ? lower : upper).push_back(v);
        if (lower.empty() || upper.empty())
            return levels;
        low = std::accumulate(lower.begin(), lower.end(), 0.0) / double(lower.size());
        high = std::accumulate(upper.begin(), upper.end(), 0.0) / double(upper.size());
    }
    levels.low = medianOf(lower);
    levels.high = medianOf(upper);
    const double share = double(std::min(lower.size(), upper.size())) / double(values.size());
    const double spreads = spreadAround(lower, levels.low) + spreadAround(upper, levels.high);
    levels.apart = share >= leastShare && levels.high - levels.low >= std::max(8.0, 3 * spreads);
    return levels;
}

// The levels that values fall into, lowest first: none when they hold one
// level, else two, or three where one of the two holds two levels apart
// itself. Two means started at the ends of the range take a small level
// at one end (a band of the sheet where the scan window cuts it) for one
// of the two and lump the others together; when that level is too small
// to count, the two are those of the rest.
std::vector<double> levelsOf(const std::vector<double>& values, double leastShare)
{
    const TwoLevels two = twoLevelsOf(values, leastShare);
    const double split = (two.low + two.high) / 2;
    std::vector<double> lower, upper;
    for (double v : values)
        (v <= split ? lower : upper).push_back(v);
    if (lower.empty() || upper.empty())
        return {};
    // Two levels within a group, each with its share of all the values.
    auto within = [&](const std::vector<double>& group) {
        const double share = leastShare * double(values.size()) / double(group.size());
        return share <= 0.5 ? twoLevelsOf(group, share) : TwoLevels{};
    };
    const TwoLevels inLower = within(lower), inUpper = within(upper);
    if (!two.apart) {
        const TwoLevels& rest = lower.size() > upper.size() ? inLower : inUpper;
        if (rest.apart)
            return {rest.low, rest.high};
        return {};
    }
    if (inLower.apart == inUpper.apart)
        return {two.low, two.high};
    if (inLower.apart)
        return {inLower.low, inLower.high, two.high};
    return {two.low, inUpper.low, inUpper.high};
}

std::size_t nearestLevel(const std::vector<double>& levels, double value)
{
    std::size_t nearest = 0;
    for (std::size_t k = 1; k < levels.size(); ++k)
        if (std::fabs(levels[k] - value) < std::fabs(levels[nearest] - value))
            nearest = k;
    return nearest;
}

uint8_t chromaOf(const uint8_t* rgb)
{
    return uint8_t(std::max({rgb[0], rgb[1], rgb[2]}) - std::min({rgb[0], rgb[1], rgb[2]}));
}

// The page's pixel values (`value(row, x)`) averaged over square blocks.
template <class Value>
ReducedLuma reduceBlocks(const PageFormat& page, const uint8_t* image, uint32_t factor, Value value)
{
    ReducedLuma r;
    r.factor = std::max(1u, std::min({factor, page.width, page.lines}));
    r.width = page.width / r.factor;
    r.lines = page.lines / r.factor;
    r.pixels.resize(std::size_t(r.width) * r.lines);
    const uint32_t f = r.factor;
    parallelRows(r.lines, std::size_t(page.width) * f, [&](std::size_t first, std::size_t last) {
        // Each column down the block's rows first, then the block's columns.
        // The bounds are copied: for all the compiler knows, storing a sum
        // could change a captured count, which keeps the loop from being
        // vectorised.
        const uint32_t blocks = r.width, n = blocks * f;
        std::vector<uint32_t> column(n);
        uint32_t* sums = column.data();
        for (std::size_t ry = first; ry < last; ++ry) {
            std::fill(column.begin(), column.end(), 0u);
            for (uint32_t dy = 0; dy < f; ++dy) {
                const uint8_t* row = image + (ry * f + dy) * page.bytesPerLine;
                for (uint32_t x = 0; x < n; ++x)
                    sums[x] += value(row, x);
            }
            uint8_t* reduced = r.pixels.data() + ry * blocks;
            for (uint32_t rx = 0; rx < blocks; ++rx) {
                uint32_t sum = 0;
                for (uint32_t dx = 0; dx < f; ++dx)
                    sum += sums[rx * f + dx];
                reduced[rx] = uint8_t(sum / (f * f));
            }
        }
    });
    return r;
}

// The page's pixel values (`value(row, x)`) interpolated between pixel
// centres (at k + 0.5).
template <class Value>
double sampleAt(const PageFormat& page, const uint8_t* image, double x, double y, Value value)
{
    const double fx = std::clamp(x - 0.5, 0.0, double(page.width - 1));
    const double fy = std::clamp(y - 0.5, 0.0, double(page.lines - 1));
    const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
    const uint32_t x1 = std::min(x0 + 1, page.width - 1), y1 = std::min(y0 + 1, page.lines - 1);
    const double wx = fx - x0, wy = fy - y0;
    auto at = [&](uint32_t px, uint32_t py) -> double { return value(image + py * page.bytesPerLine, px); };
    return (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy) + (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
}

double chromaAt(const uint8_t* image, const PageFormat& page, double x, double y)
{
    return sampleAt(page, image, x, y, [](const uint8_t* row, uint32_t px) { return chromaOf(row + 3 * px); });
}

} // namespace

ReducedLuma reduceLuma(const uint8_t* image, const PageFormat& page, uint32_t factor)
{
    if (page.kind == PixelKind::Color)
        return reduceBlocks(page, image, factor, [](const uint8_t* row, uint32_t x) { return lumaOf(row + 3 * x); });
    return reduceBlocks(page, image, factor, [](const uint8_t* row, uint32_t x) { return row[x]; });
}

ReducedLuma reduceChroma(const uint8_t* image, const PageFormat& page, uint32_t factor)
{
    if (page.kind != PixelKind::Color)
        return {};
    return reduceBlocks(page, image, factor, [](const uint8_t* row, uint32_t x) { return chromaOf(row + 3 * x); });
}

double lumaAt(const uint8_t* image, const PageFormat& page, double x, double y)
{
    const bool colour = page.kind == PixelKind::Color;
    return sampleAt(page, image, x, y,
                    [colour](const uint8_t* row, uint32_t px) { return colour ? lumaOf(row + 3 * px) : row[px]; });
}

PaperFinder::PaperFinder(const uint8_t* image, const PageFormat& page, int backing)
    : image_(image), page_(page), backing_(backing),
      reduced_(reduceLuma(image, page, std::max(1u, page.xResolution / kMaskResolution))),
      chroma_(reduceChroma(image, page, reduced_.factor))
{
}

void PaperFinder::measureBacking()
{
    // Each side of the frame, median-filtered along itself so that dust and
    // short stretches of paper do not count, spans a Coons patch over the
    // frame: the backing's level under every point, uneven light included.
    // The filter spans a few per cent of the side: a longer one flattens
    // light that falls off toward one end over the last few centimetres.
    const uint32_t w = reduced_.width, h = reduced_.lines;
    auto side = [&](bool horizontal, uint32_t fixed, uint32_t length) {
        std::vector<double> raw(length);
        for (uint32_t i = 0; i < length; ++i) {
            double sum = 0;
            for (uint32_t d = 0; d < kRing; ++d) {
                const uint32_t at = fixed == 0 ? d : fixed - d;
                sum += horizontal ? reduced_.at(i, at) : reduced_.at(at, i);
            }
            raw[i] = sum / kRing;
        }
        return raw;
    };
    std::vector<double> sides[4] = {side(true, 0, w), side(true, h - 1, w), side(false, 0, h), side(false, w - 1, h)};
    // Round the frame: top, right, bottom backwards, left upwards.
    std::vector<double> ring(sides[0]);
    ring.insert(ring.end(), sides[3].begin(), sides[3].end());
    ring.insert(ring.end(), sides[1].rbegin(), sides[1].rend());
    ring.insert(ring.end(), sides[2].rbegin(), sides[2].rend());

    // Where the scan window cuts the sheet, the frame shows paper: each side
    // carries the backing on across it.
    const std::vector<uint8_t> paper = paperOnFrame(ring);
    std::vector<double> backing, evenBacking;
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (!paper[i]) {
            const FramePoint p = ringPoint(i);
            backing.push_back(ring[i]);
            evenBacking.push_back(ring[i] - light_.at(double(p.x), double(p.y)));
        }
    backingLevel_ = medianOf(backing);
    const auto topCut = paper.begin(), rightCut = topCut + w, bottomCut = rightCut + h, leftCut = bottomCut + w;
    const std::vector<uint8_t> cuts[4] = {{topCut, rightCut},
                                          {std::make_reverse_iterator(leftCut), std::make_reverse_iterator(bottomCut)},
                                          {paper.rbegin(), std::make_reverse_iterator(leftCut)},
                                          {rightCut, bottomCut}};
    const std::vector<double> shown[4] = {sides[0], sides[1], sides[2], sides[3]};
    for (int k = 0; k < 4; ++k) {
        std::vector<double>& s = sides[k];
        bridgeCuts(s, cuts[k], shown[k ^ 1], cuts[k ^ 1]);
        std::vector<double> filtered(s.size());
        const long length = long(s.size());
        const long half = std::max(4L, length / 48);
        for (long i = 0; i < length; ++i) {
            const long from = std::max(0L, i - half), to = std::min(length, i + half + 1);
            filtered[std::size_t(i)] = medianOf(std::vector<double>(s.begin() + from, s.begin() + to));
        }
        s.swap(filtered);
    }
    const std::vector<double>&top = sides[0], &bottom = sides[1], &left = sides[2], &right = sides[3];
    const double c00 = (top.front() + left.front()) / 2, c10 = (top.back() + right.front()) / 2;
    const double c01 = (bottom.front() + left.back()) / 2, c11 = (bottom.back() + right.back()) / 2;
    backingSurface_.resize(std::size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        const double v = h > 1 ? double(y) / (h - 1) : 0;
        for (uint32_t x = 0; x < w; ++x) {
            const double u = w > 1 ? double(x) / (w - 1) : 0;
            const double corners = (1 - u) * (1 - v) * c00 + u * (1 - v) * c10 + (1 - u) * v * c01 + u * v * c11;
            backingSurface_[std::size_t(y) * w + x] = float((1 - v) * top[x] + v * bottom[x] + (1 - u) * left[y] +
                                                            u * right[y] - corners);
        }
    }

    // The backing's noise, on the frame's inner ring as well, paper left out.
    std::vector<double> residual;
    const double evenBackingLevel = medianOf(evenBacking);
    const double backingReach = std::fabs(evenBackingLevel - paperLevel_) / 2;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if ((x < kRing || y < kRing || x >= w - kRing || y >= h - kRing) &&
                (paperLevel_ < 0 || std::fabs(reduced_.at(x, y) - light_.at(x, y) - evenBackingLevel) < backingReach))
                residual.push_back(std::fabs(reduced_.at(x, y) - backingSurface_[std::size_t(y) * w + x]));
    const double sigma = kSigmaPerMad * medianOf(residual);
    contrast_ = std::max(8.0, 4 * sigma + 4);
    measureBackingChroma();
    if (backing_ < 128) {
        // The value at p95 of the sorted pixels, counted by level.
        std::array<std::size_t, 256> counts{};
        for (uint8_t v : reduced_.pixels)
            ++counts[v];
        const std::size_t p95 = reduced_.pixels.size() * 95 / 100;
        int level = 0;
        for (std::size_t seen = counts[0]; seen <= p95 && level < 255;)
            seen += counts[std::size_t(++level)];
        contrast_ = std::max(contrast_, (level - backingLevel_) / 3);
    }
}

void PaperFinder::measureBackingChroma()
{
    // A backing is neutral: what shows clearly more colour than the frame's
    // ring is of the sheet (a coloured band along its edge, however dark).
    constexpr double kLeastChromaStep = 24;
    if (chroma_.pixels.empty())
        return;
    const uint32_t w = chroma_.width, h = chroma_.lines;
    std::vector<double> ring;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (x < kRing || y < kRing || x >= w - kRing || y >= h - kRing)
                ring.push_back(chroma_.at(x, y));
    backingChroma_ = medianOf(ring);
    chromaContrast_ = std::max(kLeastChromaStep, 4 * spreadAround(ring, backingChroma_) + 4);
}

bool PaperFinder::colouredAt(std::size_t i) const
{
    return !chroma_.pixels.empty() && chroma_.pixels[i] > backingChroma_ + chromaContrast_;
}

PaperFinder::FramePoint PaperFinder::ringPoint(std::size_t i) const
{
    // Round the frame: top, right, bottom backwards, left upwards.
    const std::size_t w = reduced_.width, h = reduced_.lines;
    if (i < w)
        return {long(i), 0, 0, 1};
    if (i < w + h)
        return {long(w) - 1, long(i - w), -1, 0};
    if (i < 2 * w + h)
        return {long(w) - 1 - long(i - w - h), long(h) - 1, 0, -1};
    return {0, long(h) - 1 - long(i - 2 * w - h), 1, 0};
}

PaperFinder::LightPlane PaperFinder::lightAcross(const std::vector<double>& ring) const
{
    // Light falling off across the frame tilts the backing and the paper
    // alike, while the sheet's edges step the level over a few samples.
    // Along each side, the change over a stretch much longer than such a
    // step, taken in the median over all the stretches of both sides that
    // run the same way, is the light's. A plane that changes the level by
    // less than half the least step between backing and paper over the
    // whole frame is taken for even light.
    constexpr long kStretch = 32;
    constexpr long kEnd = 4; // samples either side of a stretch's ends, in the median there
    constexpr double kEvenLight = 4;
    const long w = long(reduced_.width), h = long(reduced_.lines);
    std::vector<double> perX, perY;
    auto slopes = [&](long first, long length, double sign, std::vector<double>& out) {
        auto levelAt = [&](long i) {
            return medianOf(std::vector<double>(ring.begin() + first + i - kEnd, ring.begin() + first + i + kEnd + 1));
        };
        for (long i = kEnd; i + kStretch + kEnd < length; ++i)
            out.push_back(sign * (levelAt(i + kStretch) - levelAt(i)) / double(kStretch));
    };
    slopes(0, w, 1, perX);
    slopes(w, h, 1, perY);
    slopes(w + h, w, -1, perX);
    slopes(2 * w + h, h, -1, perY);
    LightPlane light;
    light.perX = medianOf(perX);
    light.perY = medianOf(perY);
    if (std::fabs(light.perX) * double(w) + std::fabs(light.perY) * double(h) < kEvenLight)
        return {};
    return light;
}

std::vector<uint8_t> PaperFinder::paperOnFrame(const std::vector<double>& ring)
{
    // The frame's values fall into two levels set clearly apart, each with a
    // fair share of the frame; of the two, the paper is the one nearer to
    // the middle of the frame. Uneven light spreads one level out but does
    // not split it; dust is too little to count. Light falling off across
    // the frame would spread the two levels into each other: the light's
    // plane is taken out first. Where the window cuts a band along the
    // sheet's edge (a header as wide as the window), the frame shows the
    // band too, beside the paper: a third level, or one too small to count.
    paperLevel_ = -1;
    std::vector<uint8_t> paper(ring.size(), 0);
    if (ring.empty())
        return paper;
    light_ = lightAcross(ring);
    std::vector<double> level(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const FramePoint p = ringPoint(i);
        level[i] = ring[i] - light_.at(double(p.x), double(p.y));
    }
    const std::vector<double> levels = levelsOf(level, kLeastLevelShare);
    if (levels.empty())
        return paper;

    const uint32_t w = reduced_.width, h = reduced_.lines;
    std::vector<double> middle;
    for (uint32_t y = h / 4; y < h - h / 4; ++y)
        for (uint32_t x = w / 4; x < w - w / 4; ++x)
            middle.push_back(reduced_.at(x, y) - light_.at(x, y));
    const std::size_t paperAt = nearestLevel(levels, medianOf(middle));
    // Of the others, the backing is the level nearest the backing's own
    // tone, white or black. A band of the sheet where the window cuts it
    // may show along more of the frame than the backing does, or alone.
    std::vector<std::vector<double>> shown(levels.size());
    for (double v : level)
        shown[nearestLevel(levels, v)].push_back(v);
    std::size_t backingAt = paperAt == 0 ? 1 : 0;
    for (std::size_t k = 0; k < levels.size(); ++k)
        if (k != paperAt && std::fabs(levels[k] - backing_) < std::fabs(levels[backingAt] - backing_))
            backingAt = k;
    const double backing = levels[backingAt];
    paperLevel_ = levels[paperAt];
    // Where the window cuts the sheet, the level steps from the backing's
    // to the paper's or to the band's.
    double step = 1e300;
    for (std::size_t k = 0; k < levels.size(); ++k)
        if (k != backingAt)
            step = std::min(step, std::fabs(levels[k] - backing) / 2);
    // Backing is what shows the backing's level, within its noise: a band
    // too narrow to count as a level of its own is no backing either.
    const double near = std::min(step, std::max(8.0, 4 * spreadAround(shown[backingAt], backing) + 4));
    for (std::size_t i = 0; i < ring.size(); ++i)
        paper[i] = std::fabs(level[i] - backing) > near;
    // A dark backing stays dark under uneven light: whatever steps off its
    // level where the window cuts the sheet is the sheet (a dark band or
    // photograph along its edge included).
    keepCutsBetweenEdges(level, paper, backing_ < 128 ? near : step);
    return paper;
}

void PaperFinder::keepCutsBetweenEdges(const std::vector<double>& ring, std::vector<uint8_t>& paper, double step)
{
    // Paper runs out of the frame between two of the sheet's edges, where
    // the level steps; uneven light moves it gradually. An edge crossing the
    // frame at a slant takes some way to step: the paper's level is taken a
    // little way in.
    constexpr std::size_t kNear = 8;
    constexpr std::size_t kSlant = 40;
    const std::size_t n = ring.size();
    const std::size_t origin = longestBackingRun(paper);
    if (origin == n)
        return;
    auto at = [&](std::size_t k) { return (origin + k) % n; };
    auto levelOver = [&](std::size_t from, std::size_t count) {
        std::vector<double> values;
        for (std::size_t k = 0; k < count; ++k)
            values.push_back(ring[at(from + k)]);
        return medianOf(values);
    };
    // Print or dust on the paper does not break it up.
    for (std::size_t k = 0; k < n;) {
        if (paper[at(k)]) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < n && !paper[at(end)])
            ++end;
        if (k > 0 && end < n && end - k < kNear)
            for (std::size_t j = k; j < end; ++j)
                paper[at(j)] = 1;
        k = end;
    }
    for (std::size_t k = 0; k < n;) {
        if (!paper[at(k)]) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < n && paper[at(end)])
            ++end;
        const std::size_t inner = std::min(kNear, end - k), slant = std::min(kSlant, (end - k - inner) / 2);
        const bool opens = std::fabs(levelOver(k + slant, inner) - levelOver(k + n - kNear, kNear)) >= step;
        const bool closes = std::fabs(levelOver(end - slant - inner, inner) - levelOver(end, kNear)) >= step;
        const bool cut = alongOneSide(at(k), end - k) || runsIntoSheet(ring, at(k), end - k);
        if (!opens || !closes || !cut)
            for (std::size_t j = k; j < end; ++j)
                paper[at(j)] = 0;
        k = end;
    }
    if (std::find(paper.begin(), paper.end(), 1) == paper.end())
        paperLevel_ = -1;
}

std::size_t PaperFinder::longestBackingRun(const std::vector<uint8_t>& paper)
{
    // Where the longest run of backing along the frame starts (its size when
    // the frame shows no backing or no paper). The frame is counted from
    // there: a speck of dust on the paper is no backing to count from.
    const std::size_t n = paper.size();
    const std::size_t start = std::size_t(std::find(paper.begin(), paper.end(), 1) - paper.begin());
    if (start == n || std::find(paper.begin(), paper.end(), 0) == paper.end())
        return n;
    std::size_t longest = 0, longestAt = n;
    for (std::size_t k = 0; k < n;) {
        if (paper[(start + k) % n]) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < n && !paper[(start + end) % n])
            ++end;
        if (end - k > longest) {
            longest = end - k;
            longestAt = (start + k) % n;
        }
        k = end;
    }
    return longestAt;
}

bool PaperFinder::alongOneSide(std::size_t first, std::size_t count) const
{
    // Where the window cuts the sheet along one side of the frame, with the
    // backing beyond both of the sheet's edges that cross that side, the
    // frame shows the sheet between them, at the level of a band along the
    // cut (a sidebar) when the sheet has one. Backing in less light than
    // the rest darkens a corner of the frame, which spans two sides.
    constexpr std::size_t kLeast = 40; // reduced pixels: 20 mm
    const std::size_t w = reduced_.width, h = reduced_.lines;
    const std::size_t starts[5] = {0, w, w + h, 2 * w + h, 2 * w + 2 * h};
    for (int k = 0; k < 4; ++k)
        if (first >= starts[k] && first + count <= starts[k + 1])
            return count >= kLeast;
    return false;
}

bool PaperFinder::runsIntoSheet(const std::vector<double>& ring, std::size_t first, std::size_t count) const
{
    // Paper that the scan window cuts runs on inward at the level it shows
    // on the frame; backing meets the sheet's edge on the way in, and the
    // level changes. Light falling off toward one end of the frame turns
    // the backing into two levels, the darker at that end: the lighter one
    // is still backing, and this tells it apart. `ring` has the light's
    // plane taken out; so do the levels on the way in.
    constexpr int kWalks = 9;
    const uint32_t w = reduced_.width, h = reduced_.lines;
    const std::size_t n = ring.size();
    const uint32_t deepest = std::min(w, h) / 4, from = std::max(kRing + 1, deepest / 2);
    std::vector<double> shown, inside;
    for (int k = 0; k < kWalks; ++k) {
        const std::size_t i = (first + count * std::size_t(2 * k + 1) / (2 * kWalks)) % n;
        const FramePoint p = ringPoint(i);
        std::vector<double> walk;
        for (uint32_t d = from; d < deepest; ++d) {
            const long x = p.x + p.inX * long(d), y = p.y + p.inY * long(d);
            walk.push_back(reduced_.at(uint32_t(x), uint32_t(y)) - light_.at(double(x), double(y)));
        }
        if (walk.empty())
            return true;
        shown.push_back(ring[i]);
        inside.push_back(medianOf(walk));
    }
    constexpr double kSameLevel = 8; // levels apart, on the averaged image
    return std::fabs(medianOf(inside) - medianOf(shown)) < kSameLevel;
}

void PaperFinder::bridgeCuts(std::vector<double>& side, const std::vector<uint8_t>& cut,
                             const std::vector<double>& opposite, const std::vector<uint8_t>& oppositeCut) const
{
    // Straight across each stretch between the backing on either side of it
    // (a few samples of it, past the sheet's shadow); a side cut over its
    // whole length takes the backing's level. A stretch running to the
    // side's end starts at the backing next to it and follows the backing
    // along the opposite side of the frame, where that shows backing: light
    // that falls off along one side falls off along the other.
    constexpr long kNear = 8;
    const long length = long(side.size());
    const std::vector<double> raw = side;
    auto backingNear = [&](long from, long step) {
        std::vector<double> near;
        for (long i = from; i >= 0 && i < length && long(near.size()) < kNear; i += step)
            if (!cut[std::size_t(i)])
                near.push_back(raw[std::size_t(i)]);
        return near.empty() ? backingLevel_ : medianOf(near);
    };
    // The opposite side's backing around `at`, or a negative value where it
    // shows none.
    auto backingAcross = [&](long at) {
        std::vector<double> near;
        for (long i = std::max(0L, at - kNear); i < std::min(length, at + kNear + 1); ++i)
            if (!oppositeCut[std::size_t(i)])
                near.push_back(opposite[std::size_t(i)]);
        return long(near.size()) > kNear ? medianOf(near) : -1.0;
    };
    for (long i = 0; i < length; ++i) {
        if (!cut[std::size_t(i)])
            continue;
        long after = i;
        while (after < length && cut[std::size_t(after)])
            ++after;
        const bool open = i > 0, close = after < length;
        const double first = open ? backingNear(i - 1, -1) : backingLevel_;
        const double last = close ? backingNear(after, 1) : backingLevel_;
        if (open && close) {
            for (long j = i; j < after; ++j) {
                const double t = double(j - i + 1) / double(after - i + 1);
                side[std::size_t(j)] = first * (1 - t) + last * t;
            }
        } else if (open || close) {
            const double start = open ? first : last;
            const double startAcross = backingAcross(open ? i - 1 : after);
            double follow = 0;
            for (long j = i; j < after; ++j) {
                const long k = open ? j : after - 1 - (j - i); // outward from the backing next to it
                const double across = backingAcross(k);
                if (startAcross >= 0 && across >= 0)
                    follow = across - startAcross;
                side[std::size_t(k)] = start + follow;
            }
        } else {
            std::fill(side.begin(), side.end(), backingLevel_);
        }
        i = after - 1;
    }
}

bool PaperFinder::largestPiece(std::vector<uint8_t>& mask) const
{
    // Backing: reached from the frame without crossing anything that stands
    // out from it. The rest, holes included, may be paper.
    const uint32_t w = reduced_.width, h = reduced_.lines;
    const std::size_t n = std::size_t(w) * h;
    std::vector<uint8_t> standsOut(n);
    for (std::size_t i = 0; i < n; ++i)
        standsOut[i] = std::fabs(reduced_.pixels[i] - backingSurface_[i]) > contrast_ || colouredAt(i);
    std::vector<uint8_t> backing(n, 0);
    std::vector<std::size_t> queue;
    queue.reserve(n);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && !standsOut[std::size_t(y) * w + x]) {
                backing[std::size_t(y) * w + x] = 1;
                queue.push_back(std::size_t(y) * w + x);
            }
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::size_t i = queue[next];
        const uint32_t x = uint32_t(i % w), y = uint32_t(i / w);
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
    if (best == runs.size() || bestArea < kMinPaperShare * double(n))
        return false;
    mask.assign(n, 0);
    for (std::size_t r = 0; r < runs.size(); ++r)
        if (root(r) == best)
            std::fill(mask.begin() + long(std::size_t(runs[r].y) * w + runs[r].x0),
                      mask.begin() + long(std::size_t(runs[r].y) * w + runs[r].x1), uint8_t(1));
    return true;
}

bool PaperFinder::maskPaper(std::vector<uint8_t>& mask)
{
    const uint32_t w = reduced_.width, h = reduced_.lines;
    if (w < 4 * kRing || h < 4 * kRing)
        return false;
    measureBacking();
    const bool dark = backing_ < 128;
    if (dark != (backingLevel_ < 128))
        return false; // the frame shows no backing of the expected kind
    if (!largestPiece(mask))
        return false;
    std::vector<double> paper;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            paper.push_back(reduced_.pixels[i] - backingSurface_[i]);
    // A light backing may still be grayer than the sheet.
    paperBrighter_ = dark || medianOf(paper) > 0;

    // A sheet that covers nearly the whole outline of the frame shows no
    // edges to go by.
    std::size_t outline = 0, covered = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                ++outline;
                covered += mask[std::size_t(y) * w + x];
            }
    return covered < kFilledFrameShare * double(outline);
}

std::vector<PaperFinder::Point> PaperFinder::hullOf(const std::vector<uint8_t>& mask) const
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

bool PaperFinder::onFrameBorder(const Point& a, const Point& b) const
{
    const double w = reduced_.width, h = reduced_.lines;
    return (a.x == 0 && b.x == 0) || (a.y == 0 && b.y == 0) || (a.x == w && b.x == w) || (a.y == h && b.y == h);
}

PaperGeometry PaperFinder::extentAt(const std::vector<Point>& points, double angle)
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

PaperGeometry PaperFinder::minimumRectangle(const std::vector<Point>& hull) const
{
    // Where the scan window cuts the sheet, the outline runs along the frame:
    // that stretch is the window's edge, not the sheet's, and the smallest
    // box may as well lie along it. The longest of the sheet's own edges
    // then gives the angle.
    double longest = 0, alongSheet = 0;
    bool cut = false;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point& a = hull[i];
        const Point& b = hull[(i + 1) % hull.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (onFrameBorder(a, b)) {
            cut = cut || length > 0;
        } else if (length > longest) {
            longest = length;
            alongSheet = std::remainder(std::atan2(b.y - a.y, b.x - a.x), kPi / 2);
        }
    }
    if (cut && longest > 0)
        return extentAt(hull, alongSheet);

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

bool PaperFinder::edgeAlongNormal(double px, double py, double nx, double ny, double reach, Point& edge) const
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

bool PaperFinder::edgeInProfile(const std::vector<double>& profile, double px, double py, double nx, double ny,
                                double reach, Point& edge) const
{
    constexpr int kEnds = 5;
    const int count = int(profile.size());
    const double inside = medianOf(std::vector<double>(profile.begin(), profile.begin() + kEnds));
    const double outside = medianOf(std::vector<double>(profile.end() - kEnds, profile.end()));
    const bool brighter = paperBrighter_;
    const double step = brighter ? inside - outside : outside - inside;
    if (step < std::max(8.0, contrast_ * 0.6))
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

PaperFinder::SideFit PaperFinder::fitSide(const PaperGeometry& rough, int side) const
{
    const double c = std::cos(rough.angle), s = std::sin(rough.angle);
    const bool horizontal = side < 2; // top, bottom
    const double from = horizontal ? rough.left : rough.top;
    const double to = horizontal ? rough.right : rough.bottom;
    const double fixed = side == 0 ? rough.top : side == 1 ? rough.bottom : side == 2 ? rough.left : rough.right;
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

bool PaperFinder::find(PaperGeometry& paper, const TextAngle& textAngle)
{
    std::vector<uint8_t> mask;
    if (!maskPaper(mask))
        return false;
    const std::vector<Point> hull = hullOf(mask);
    if (hull.size() < 3)
        return false;
    PaperGeometry rough = minimumRectangle(hull);
    const double f = reduced_.factor;
    rough.left *= f;
    rough.right *= f;
    rough.top *= f;
    rough.bottom *= f;

    SideFit sides[4];
    for (int side = 0; side < 4; ++side)
        sides[side] = fitSide(rough, side);

    // Angle: the sides' angles weighted by how well each was measured; a side
    // that disagrees with the others (a torn or folded edge) is dropped.
    bool use[4];
    int used = 0;
    for (int side = 0; side < 4; ++side) {
        use[side] = sides[side].valid;
        used += use[side];
    }
    double angle = rough.angle;
    while (used > 0) {
        double sum = 0, weights = 0;
        for (int side = 0; side < 4; ++side)
            if (use[side]) {
                sum += sides[side].angle * sides[side].weight;
                weights += sides[side].weight;
            }
        angle = sum / weights;
        int worst = -1;
        double worstDeviation = kSideOutlierRad;
        for (int side = 0; side < 4; ++side)
            if (use[side] && std::fabs(sides[side].angle - angle) > worstDeviation) {
                worst = side;
                worstDeviation = std::fabs(sides[side].angle - angle);
            }
        if (worst < 0 || used <= 2)
            break;
        use[worst] = false;
        --used;
    }
    // With one edge or none to go by, a crooked or torn edge or the rough
    // outline could pass for the sheet's angle: the text's skew, when the
    // page shows one, has the last word.
    double text = 0;
    if (used < 2 && textAngle && textAngle(text) && std::fabs(text - angle) > kSideOutlierRad)
        angle = text;

    // Bounds from the measured edge points, turned by the final angle; an
    // unmeasured side (one the scan window cuts) takes the outline's extent.
    std::vector<Point> outline = hull;
    for (Point& p : outline) {
        p.x *= f;
        p.y *= f;
    }
    paper = extentAt(outline, angle);
    const double c = std::cos(angle), s = std::sin(angle);
    for (int side = 0; side < 4; ++side) {
        if (!sides[side].valid)
            continue;
        std::vector<double> along;
        for (const Point& p : sides[side].points)
            along.push_back(side < 2 ? -p.x * s + p.y * c : p.x * c + p.y * s);
        const double bound = medianOf(along);
        switch (side) {
        case 0: paper.top = bound; break;
        case 1: paper.bottom = bound; break;
        case 2: paper.left = bound; break;
        default: paper.right = bound; break;
        }
    }
    return settleSides(paper);
}

double PaperFinder::paperTone() const
{
    // The sheet's paper is the ground its print lies on: the tone either
    // side of thin dark marks on an even ground, sampled along rows and
    // columns a few apart. A page with little print takes the tone most of
    // the frame's middle shows.
    constexpr int kLeastInk = 24;   // a mark below its ground
    constexpr int kEvenGround = 12; // between the ground either side
    constexpr std::size_t kLeastMarks = 200;
    const uint32_t spacing = std::max(1u, page_.xResolution / 150);
    const uint32_t reach = 3 * spacing, apart = 16 * spacing;
    const bool colour = page_.kind == PixelKind::Color;
    const std::size_t pixelBytes = colour ? 3 : 1;
    auto luma = [&](const uint8_t* p) -> int { return colour ? lumaOf(p) : *p; };
    std::array<std::size_t, 256> ground{};
    std::mutex groundLock;
    // A point at `at` with its neighbours `apartBytes` before and after it.
    auto lookAt = [&](const uint8_t* at, std::size_t apartBytes, std::array<std::size_t, 256>& found) {
        const int before = luma(at - apartBytes), here = luma(at), after = luma(at + apartBytes);
        if (std::abs(before - after) < kEvenGround && (before + after) / 2 - here > kLeastInk)
            ++found[std::size_t((before + after) / 2)];
    };
    auto keep = [&](const std::array<std::size_t, 256>& found) {
        std::lock_guard<std::mutex> hold(groundLock);
        for (std::size_t v = 0; v < 256; ++v)
            ground[v] += found[v];
    };
    const std::size_t rowBytes = page_.bytesPerLine;
    // Along rows a few apart, and down columns a few apart; the columns are
    // read a row at a time. A point waits for its rows to come from memory
    // far longer than it takes to look at: it weighs as a dozen or more pixels
    // of a pass through the page, so that the passes share the cores.
    constexpr std::size_t kPointWork = 16;
    const std::size_t rows = page_.lines / apart;
    const std::size_t scanned = page_.lines > 2 * reach ? (page_.lines - 2 * reach) / spacing : 0;
    parallelRows(rows, page_.width / spacing * kPointWork, [&](std::size_t first, std::size_t last) {
        std::array<std::size_t, 256> found{};
        for (std::size_t r = first; r < last; ++r)
            for (uint32_t x = reach; x + reach < page_.width; x += spacing)
                lookAt(image_ + r * apart * rowBytes + x * pixelBytes, reach * pixelBytes, found);
        keep(found);
    });
    parallelRows(scanned, page_.width / apart * kPointWork, [&](std::size_t first, std::size_t last) {
        std::array<std::size_t, 256> found{};
        for (std::size_t r = first; r < last; ++r)
            for (uint32_t x = 0; x < page_.width; x += apart)
                lookAt(image_ + (reach + r * spacing) * rowBytes + x * pixelBytes, reach * rowBytes, found);
        keep(found);
    });
    std::size_t marks = 0;
    for (std::size_t count : ground)
        marks += count;
    if (marks >= kLeastMarks) {
        std::size_t seen = 0;
        for (std::size_t v = 0; v < 256; ++v) {
            seen += ground[v];
            if (seen > marks / 2)
                return double(v);
        }
    }
    const uint32_t w = reduced_.width, h = reduced_.lines;
    std::vector<double> middle;
    for (uint32_t y = h / 4; y < h - h / 4; ++y)
        for (uint32_t x = w / 4; x < w - w / 4; ++x)
            middle.push_back(reduced_.at(x, y));
    return medianOf(std::move(middle));
}

PaperFinder::KnownBacking PaperFinder::sureBacking(const PaperGeometry& paper) const
{
    // Beside a narrower sheet (past a turned sheet's corners too), the
    // frame's outer ring shows nothing but backing; above and below the
    // sheet it may show a band of the sheet that runs out of the frame.
    // Where the sheet is as wide as the frame, the backing is the level of
    // the frame's outline nearest the caller's backing, white or black,
    // when the outline shows the paper's level beside it (else it may be
    // all the sheet's).
    constexpr double kClearMm = 1; // past the sheet's edge and its shadow
    constexpr std::size_t kLeastPoints = 8;
    const uint32_t w = reduced_.width, h = reduced_.lines;
    const double f = reduced_.factor;
    const double clear = kClearMm * page_.xResolution / 25.4 + f;
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    std::vector<double> luma[4], chroma[4], even, evenChroma;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool onEdge[4] = {y < kRing, y >= h - kRing, x < kRing, x >= w - kRing};
            if (!onEdge[0] && !onEdge[1] && !onEdge[2] && !onEdge[3])
                continue;
            const double u = (x + 0.5) * f * c + (y + 0.5) * f * s;
            if (u >= paper.left - clear && u <= paper.right + clear)
                continue;
            const double strength = chroma_.pixels.empty() ? 0 : chroma_.at(x, y);
            for (int edge = 0; edge < 4; ++edge)
                if (onEdge[edge]) {
                    luma[edge].push_back(reduced_.at(x, y) - light_.at(x, y));
                    chroma[edge].push_back(strength);
                }
            even.push_back(reduced_.at(x, y) - light_.at(x, y));
            evenChroma.push_back(strength);
        }
    KnownBacking known;
    for (int edge = 0; edge < 4; ++edge)
        if (luma[edge].size() >= kLeastPoints)
            known.alongEdge[edge] = BackingStrip::Tone{medianOf(luma[edge]), medianOf(chroma[edge])};
    if (even.size() >= kLeastPoints)
        known.even = BackingStrip::Tone{medianOf(even), medianOf(evenChroma)};
    else if (paperLevel_ >= 0)
        known.even = BackingStrip::Tone{backingLevel_, backingChroma_};
    return known;
}

BackingStrip::Tone PaperFinder::backingAt(const BackingStrip::Tone& even, double u, double v, double angle) const
{
    // Under the light at a point of the page, on the turned axes.
    const double c = std::cos(angle), s = std::sin(angle), f = reduced_.factor;
    const double x = std::clamp((u * c - v * s) / f, 0.0, double(reduced_.width)),
                 y = std::clamp((u * s + v * c) / f, 0.0, double(reduced_.lines));
    return {even.luma + light_.at(x, y), even.chroma};
}

bool PaperFinder::settleSides(PaperGeometry& paper) const
{
    // Each side keeps what the frame shows beyond it unless that is a strip
    // of backing told from the sheet (BackingStrip). The lines of the left
    // and right sides run between the settled top and bottom. False when
    // every side keeps all of it: the sheet fills the frame.
    constexpr double kEndsShare = 0.1; // of a side, left out at either end
    const double w = page_.width, h = page_.lines;
    const PaperGeometry frame = extentAt({{0, 0}, {w, 0}, {0, h}, {w, h}}, paper.angle);
    const double paperGround = paperTone();
    double* bounds[4] = {&paper.top, &paper.bottom, &paper.left, &paper.right};
    const double found[4] = {paper.top, paper.bottom, paper.left, paper.right}; // sides settle two at once
    const double edges[4] = {frame.top, frame.bottom, frame.left, frame.right};
    auto span = [&](int side, double& low, double& high) {
        const bool alongX = side < 2;
        low = std::max(alongX ? paper.left : paper.top, alongX ? frame.left : frame.top);
        high = std::min(alongX ? paper.right : paper.bottom, alongX ? frame.right : frame.bottom);
    };
    // The backing's tone beyond a side, at the middle of its frame's edge
    // under the light's plane.
    auto backingBeyond = [&](int side, const BackingStrip::Tone& even) {
        double low, high;
        span(side, low, high);
        const double middle = (low + high) / 2;
        return side < 2 ? backingAt(even, middle, edges[side], paper.angle)
                        : backingAt(even, edges[side], middle, paper.angle);
    };
    auto stripAt = [&](int side) {
        double low, high;
        span(side, low, high);
        const double margin = kEndsShare * (high - low);
        // A strip of backing ends before the sheet's far side, however
        // narrow the sheet and far from the frame's edge.
        return std::make_unique<BackingStrip>(image_, page_, paper.angle, side, low + margin, high - margin,
                                              edges[side], std::fabs(found[side ^ 1] - edges[side]), paperGround);
    };
    std::unique_ptr<BackingStrip> strips[4] = {stripAt(0), stripAt(1), nullptr, nullptr};
    KnownBacking known = sureBacking(paper);
    if (!known.even) {
        // A strip that the sheet's shadow closes is backing, whatever the
        // frame shows elsewhere.
        std::vector<double> luma, chroma;
        for (int side = 0; side < 4; ++side) {
            if (!strips[side])
                strips[side] = stripAt(side); // the lines it walks stay for its settling
            BackingStrip::Tone tone;
            if (strips[side]->shadowedStrip(tone)) {
                luma.push_back(tone.luma - backingBeyond(side, {}).luma);
                chroma.push_back(tone.chroma);
            }
        }
        if (!luma.empty())
            known.even = BackingStrip::Tone{medianOf(std::move(luma)), medianOf(std::move(chroma))};
    }
    auto settle = [&](int side) {
        if (!strips[side])
            strips[side] = stripAt(side);
        // Where the frame's own edge beyond the side shows it, the backing
        // there: light falling off across the frame moves the tone least
        // along the edge nearest the side.
        if (known.alongEdge[side])
            strips[side]->knowBacking(backingBeyond(side, *known.alongEdge[side]));
        else if (known.even)
            strips[side]->knowBacking(backingBeyond(side, *known.even));
        *bounds[side] = strips[side]->settle(*bounds[side]);
    };
    // Two sides at once, each on a thread of its own: they share nothing
    // but the page.
    const std::size_t sideWork = std::size_t(w + h) * page_.xResolution;
    parallelRows(2, sideWork, [&](std::size_t first, std::size_t last) {
        for (std::size_t side = first; side < last; ++side)
            settle(int(side));
    });
    parallelRows(2, sideWork, [&](std::size_t first, std::size_t last) {
        for (std::size_t side = first; side < last; ++side)
            settle(int(side) + 2);
    });
    bool cropped = false;
    for (int side = 0; side < 4; ++side)
        cropped = cropped || std::fabs(*bounds[side] - edges[side]) > 1;
    return cropped && paper.right > paper.left && paper.bottom > paper.top;
}

} // namespace imgrefine
