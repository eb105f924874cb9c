#include "PaperFinder.h"

#include "GroundAcrossStrip.h"
#include "Median.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <tuple>

namespace imgrefine {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kMaskResolution = 50; // dpi of the averaged image the sheet is masked on
constexpr uint32_t kRing = 2;            // reduced pixels of the frame that sample the backing
constexpr double kMinPaperShare = 0.05;  // of the frame
constexpr std::size_t kLeastPiece = 4;   // reduced pixels of a mark that is more than dust
constexpr double kFilledFrameShare = 0.9; // of the frame's outline covered by paper
constexpr double kSideOutlierRad = 0.25 * kPi / 180.0;
constexpr double kLeastLevelShare = 0.02; // of the frame's ring, for a tone it shows
constexpr double kProfileStep = 0.5;      // pixels between the samples of a profile across an edge
constexpr double kSameLevel = 8;  // levels apart, on the averaged image, that two tones may lie and be one
constexpr double kRingDrift = 4;  // from one point of the ring to the next, that light falling off may make
constexpr double kMostDrift = 96; // from a tone's own level, that light falling off along the ring may make
constexpr std::size_t kLeastSeed = 8; // points of the ring in a row at a tone's level that it grows from
constexpr double kCornerMm = 3;   // each way, of the frame's corners that show the backing's tone
constexpr double kFlatSpread = 8; // between the 10th and 90th percentiles of a flat corner
constexpr double kEndsShare = 0.1;  // of a side, that its strip's walk leaves out at either end
// The tones of backing a caller sets white or black: a light one no darker,
// a dark one no lighter.
constexpr double kLightestDark = 190;
constexpr double kDarkestLight = 70;
// The standard deviation of normal noise per unit of its median absolute
// deviation.
constexpr double kSigmaPerMad = 1.4826;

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

void PaperFinder::measureRing()
{
    // Each side of the frame, kRing reduced pixels deep, and the ring round
    // the frame: top, right, bottom backwards, left upwards.
    const uint32_t w = reduced_.width, h = reduced_.lines;
    // `from` reduced pixels in from the frame's edge, kRing deep.
    auto side = [&](const ReducedLuma& plane, bool horizontal, uint32_t fixed, uint32_t length, uint32_t from) {
        std::vector<double> raw(length, 0.0);
        if (plane.pixels.empty())
            return raw;
        for (uint32_t i = 0; i < length; ++i) {
            double sum = 0;
            for (uint32_t d = from; d < from + kRing; ++d) {
                const uint32_t at = fixed == 0 ? d : fixed - d;
                sum += horizontal ? plane.at(i, at) : plane.at(at, i);
            }
            raw[i] = sum / kRing;
        }
        return raw;
    };
    auto round = [&](const ReducedLuma& plane, uint32_t from) {
        const std::vector<double> top = side(plane, true, 0, w, from), bottom = side(plane, true, h - 1, w, from);
        const std::vector<double> left = side(plane, false, 0, h, from), right = side(plane, false, w - 1, h, from);
        std::vector<double> ring(top);
        ring.insert(ring.end(), right.begin(), right.end());
        ring.insert(ring.end(), bottom.rbegin(), bottom.rend());
        ring.insert(ring.end(), left.rbegin(), left.rend());
        return ring;
    };
    ring_ = round(reduced_, 0);
    ringChroma_ = round(chroma_, 0);
    // Backing keeps its level a little way in from the frame's edge; where
    // a sheet's edge crosses the ring at a slant, the ring's level passes
    // gradually from the backing's to the sheet's, but not the level just
    // inward of it, which leads.
    const std::vector<double> inward = round(reduced_, kRing);
    ringFlat_.resize(ring_.size());
    for (std::size_t i = 0; i < ring_.size(); ++i)
        ringFlat_[i] = std::fabs(inward[i] - ring_[i]) <= 2 * kRingDrift;
}

std::vector<PaperFinder::RingTone> PaperFinder::ringTones(const std::vector<double>& ring) const
{
    // The tones the frame's ring shows, most of it first: each the densest
    // level left, with the stretches of the ring that carry it on as light
    // drifts along the frame (a sheet's edge steps the level at once).
    constexpr int kMostTones = 4;
    const std::size_t n = ring.size();
    std::vector<uint8_t> taken(n, 0);
    std::vector<RingTone> tones;
    // The drift is followed on the ring median-filtered over a few points,
    // which leaves a sheet's edge a step and noise no step.
    constexpr std::size_t kSmooth = 2;
    std::vector<double> smooth(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> near;
        for (std::size_t d = 0; d <= 2 * kSmooth; ++d)
            near.push_back(ring[(i + n + d - kSmooth) % n]);
        smooth[i] = medianOf(near);
    }
    for (int t = 0; t < 2 * kMostTones && int(tones.size()) < kMostTones; ++t) {
        std::array<std::size_t, 256> counts{};
        for (std::size_t i = 0; i < n; ++i)
            if (!taken[i] && ringFlat_[i])
                ++counts[std::size_t(std::clamp(std::lround(smooth[i]), 0L, 255L))];
        const int half = int(kSameLevel / 2);
        std::size_t best = 0;
        int bestAt = 0;
        for (int v = 0; v < 256; ++v) {
            std::size_t inside = 0;
            for (int d = -half; d <= half; ++d)
                if (v + d >= 0 && v + d < 256)
                    inside += counts[std::size_t(v + d)];
            if (inside > best) {
                best = inside;
                bestAt = v;
            }
        }
        if (double(best) < kLeastLevelShare * double(n))
            break;
        std::vector<double> near;
        for (std::size_t i = 0; i < n; ++i)
            if (!taken[i] && ringFlat_[i] && std::fabs(smooth[i] - bestAt) <= half)
                near.push_back(ring[i]);
        RingTone tone;
        tone.luma = medianOf(near);
        tone.onRing.assign(n, 0);
        // The tone grows from runs of points at its level long enough that
        // no print or photograph lingers at that level by chance.
        std::vector<std::size_t> grow;
        auto atLevel = [&](std::size_t i) {
            return !taken[i] && ringFlat_[i] && std::fabs(smooth[i] - tone.luma) <= half;
        };
        for (std::size_t i = 0; i < n;) {
            if (!atLevel(i)) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < n && atLevel(end))
                ++end;
            if (end - i >= kLeastSeed || end - i == n)
                for (std::size_t j = i; j < end; ++j) {
                    tone.onRing[j] = 1;
                    grow.push_back(j);
                }
            i = end;
        }
        for (std::size_t next = 0; next < grow.size(); ++next) {
            const std::size_t i = grow[next];
            for (std::size_t j : {(i + 1) % n, (i + n - 1) % n})
                if (!taken[j] && !tone.onRing[j] && ringFlat_[j] && std::fabs(smooth[j] - smooth[i]) <= kRingDrift &&
                    std::fabs(ring[j] - tone.luma) <= kMostDrift) {
                    tone.onRing[j] = 1;
                    grow.push_back(j);
                }
        }
        keepApartFromSteps(tone.onRing, smooth);
        std::vector<double> chroma;
        std::size_t shown = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (tone.onRing[i]) {
                taken[i] = 1;
                chroma.push_back(ringChroma_[i]);
                ++shown;
            }
        if (shown == 0) {
            // Too short to grow from, or a stretch another tone's steps
            // leave alone: its points are no tone of their own.
            for (std::size_t i = 0; i < n; ++i)
                if (!taken[i] && ringFlat_[i] && std::fabs(smooth[i] - bestAt) <= half)
                    taken[i] = 1;
            continue;
        }
        tone.chroma = medianOf(chroma);
        tone.share = double(shown) / double(n);
        tones.push_back(std::move(tone));
    }
    return tones;
}

void PaperFinder::keepApartFromSteps(std::vector<uint8_t>& onRing, const std::vector<double>& smooth)
{
    // Two stretches of one tone that meet across a step (at once, or with a
    // few points of another level between them: the sheet's shadow), of
    // levels set apart either side of it, are no single tone: one is the
    // sheet that light falling off carries through the other's level. The
    // shorter one is left to another tone.
    constexpr std::size_t kStep = 4; // points of the ring between two stretches across a step
    const std::size_t n = onRing.size();
    auto joined = [&](std::size_t i) { // points i and i + 1 lie on one stretch
        const std::size_t j = (i + 1) % n;
        return onRing[i] && onRing[j] && std::fabs(smooth[j] - smooth[i]) <= kRingDrift;
    };
    std::size_t start = n;
    for (std::size_t i = 0; i < n && start == n; ++i)
        if (!joined(i))
            start = (i + 1) % n;
    if (start == n)
        return; // the whole ring, one stretch
    struct Stretch {
        std::size_t first, length;
    };
    std::vector<Stretch> stretches;
    for (std::size_t k = 0; k < n;) {
        const std::size_t i = (start + k) % n;
        if (!onRing[i]) {
            ++k;
            continue;
        }
        std::size_t end = k + 1;
        while (end < n && joined((start + end - 1) % n))
            ++end;
        stretches.push_back({i, end - k});
        k = end;
    }
    std::vector<uint8_t> drop(stretches.size(), 0);
    for (std::size_t a = 0; a < stretches.size() && stretches.size() > 1; ++a) {
        const Stretch& here = stretches[a];
        const Stretch& next = stretches[(a + 1) % stretches.size()];
        const std::size_t end = (here.first + here.length + n - 1) % n;
        const std::size_t gap = (next.first + n - end - 1) % n;
        if (gap > kStep || std::fabs(smooth[next.first] - smooth[end]) <= kRingDrift)
            continue; // far apart, or of one level either side of what lies between: the sheet between backing
        drop[here.length < next.length ? a : (a + 1) % stretches.size()] = 1;
    }
    for (std::size_t a = 0; a < stretches.size(); ++a)
        if (drop[a])
            for (std::size_t i = 0; i < stretches[a].length; ++i)
                onRing[(stretches[a].first + i) % n] = 0;
}

std::vector<int> PaperFinder::cornerOwners(const std::vector<RingTone>& tones)
{
    // The frame's four corners, where flat: backing unless the sheet covers
    // the corner. Each tells the ring's tone that holds most of the ring's
    // points there (-1 where the corner is not flat, or holds none).
    const uint32_t w = reduced_.width, h = reduced_.lines;
    const double perMm = double(page_.xResolution) / reduced_.factor / 25.4;
    const uint32_t size = std::clamp(uint32_t(std::lround(kCornerMm * perMm)), 2u, std::min(w, h) / 4);
    std::vector<int> owners;
    for (int corner = 0; corner < 4; ++corner) {
        const uint32_t x0 = corner & 1 ? w - size : 0, y0 = corner & 2 ? h - size : 0;
        std::vector<double> luma, chroma;
        for (uint32_t y = y0; y < y0 + size; ++y)
            for (uint32_t x = x0; x < x0 + size; ++x) {
                luma.push_back(reduced_.at(x, y));
                chroma.push_back(chroma_.pixels.empty() ? 0.0 : chroma_.at(x, y));
            }
        auto spread = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() * 9 / 10] - values[values.size() / 10];
        };
        int owner = -1;
        cornerTones_[corner] = BackingStrip::Tone{medianOf(luma), medianOf(chroma)};
        if (spread(luma) <= kFlatSpread && spread(chroma) <= 2 * kFlatSpread) {
            std::vector<std::size_t> held(tones.size(), 0);
            std::size_t points = 0;
            for (std::size_t i = 0; i < ring_.size(); ++i) {
                const FramePoint p = ringPoint(i);
                if (uint32_t(p.x) < x0 || uint32_t(p.x) >= x0 + size || uint32_t(p.y) < y0 || uint32_t(p.y) >= y0 + size)
                    continue;
                ++points;
                for (std::size_t k = 0; k < tones.size(); ++k)
                    held[k] += tones[k].onRing[i];
            }
            for (std::size_t k = 0; k < tones.size(); ++k)
                if (2 * held[k] > points)
                    owner = int(k);
        }
        owners.push_back(owner);
    }
    return owners;
}

bool PaperFinder::ofSetting(const BackingStrip::Tone& tone) const
{
    // Of the backing the caller sets: light or dark as the frame shows it
    // beside paper.
    return backing_ < 128 ? tone.luma <= kDarkestLight : tone.luma >= kLightestDark;
}

bool PaperFinder::onSettingSide(double luma) const
{
    // Dark or light as the caller's setting, whatever its colour.
    return backing_ < 128 ? luma < 128 : luma >= 128;
}

void PaperFinder::chooseBacking()
{
    // The backing's tone is the one the frame's flat corners show, each
    // backing unless the sheet covers it; a tone of the sheet's own paper
    // counts only where no other tone shows at a corner. Three corners or
    // more tell it for sure; so do more corners than any other tone shows
    // where the tone is dark or light as the caller's setting: one or two
    // corners of the other kind may be a band or a tint along the edge of
    // a sheet that fills the frame. Where tones tie,
    // the one of the caller's setting (light or dark) that is not the
    // paper's, nearest the setting's white or black, masks the sheet and is
    // taken for the backing's.
    // Light falling off across the frame may carry the sheet's paper where
    // the window cuts it through the backing's level along the ring: the
    // tones are told apart again once the light's plane, fitted to the
    // backing the first look finds, is taken out.
    backingSure_ = false;
    backingKnown_ = false;
    light_ = {};
    std::vector<double> levelled = ring_;
    for (int look = 0; look < 2; ++look) {
        const std::vector<RingTone> tones = ringTones(levelled);
        if (tones.empty())
            return;
        std::vector<int> votes(tones.size(), 0);
        const std::vector<int> owners = cornerOwners(tones);
        for (int owner : owners)
            if (owner >= 0)
                ++votes[std::size_t(owner)];
        auto paperLike = [&](std::size_t k) { return std::fabs(tones[k].luma - paperTone_) <= kSameLevel / 2; };
        auto inSetting = [&](std::size_t k) { return ofSetting({tones[k].luma, tones[k].chroma}); };
        // Of tones that tie, the one nearest the caller's white or black.
        const double nominal = backing_ < 128 ? 0 : 255;
        auto rank = [&](std::size_t k) {
            return std::make_tuple(votes[k] > 0 && !paperLike(k), votes[k], inSetting(k) && !paperLike(k),
                                   -std::fabs(tones[k].luma - nominal));
        };
        std::size_t chosen = 0;
        for (std::size_t k = 1; k < tones.size(); ++k)
            if (rank(k) > rank(chosen))
                chosen = k;
        // A tone unlike the setting's at fewer corners than a tone of the
        // setting's and the paper's is a band or a photograph over a corner
        // of the sheet: the backing shows at the other corners, of about
        // the paper's tone.
        if (!inSetting(chosen))
            for (std::size_t k = 0; k < tones.size(); ++k)
                if (paperLike(k) && inSetting(k) && votes[k] > votes[chosen])
                    chosen = k;
        int rivals = 0;
        for (std::size_t k = 0; k < tones.size(); ++k)
            rivals += k != chosen && votes[k] >= votes[chosen];
        // Where the tone holds only the corners along the frame's left or
        // right and the paper's tone the others, the frame may be all sheet
        // with a band along that side (the window cuts the sheet's ends):
        // the setting alone tells no backing then. Backing along a whole
        // end of the frame is the feeder's own gap before or after a sheet.
        const bool alongSide =
            votes[chosen] == 2 && (owners[0] == owners[2] || owners[1] == owners[3]) && owners[0] != owners[1];
        bool paperTies = false;
        for (std::size_t k = 0; k < tones.size(); ++k)
            paperTies = paperTies || (alongSide && k != chosen && paperLike(k) && votes[k] >= votes[chosen]);
        backingSure_ = votes[chosen] >= 3 || (votes[chosen] > 0 && rivals == 0 && onSettingSide(tones[chosen].luma));
        backingTone_ = {tones[chosen].luma, tones[chosen].chroma};
        backingKnown_ = backingSure_ || (inSetting(chosen) && !paperLike(chosen) && !paperTies);
        backingOnRing_ = tones[chosen].onRing;
        for (int corner = 0; corner < 4; ++corner)
            backingCorner_[corner] = owners[std::size_t(corner)] == int(chosen);
        light_ = lightOnBacking();
        for (std::size_t i = 0; i < ring_.size(); ++i) {
            const FramePoint p = ringPoint(i);
            levelled[i] = ring_[i] - light_.at(double(p.x), double(p.y));
        }
    }
    ringLevel_ = levelled;
    // The backing is like the sheet's paper where the corners that show it
    // are of the paper's tone: they may be the paper itself.
    std::vector<double> corners;
    for (int corner = 0; corner < 4; ++corner)
        if (backingCorner_[corner])
            corners.push_back(cornerTones_[corner].luma);
    const double cornerTone =
        corners.empty() ? backingTone_.luma
                        : std::accumulate(corners.begin(), corners.end(), 0.0) / double(corners.size());
    backingLikePaper_ = std::fabs(cornerTone - paperTone_) < kSameLevel / 2;
    std::vector<double> level;
    for (std::size_t i = 0; i < ring_.size(); ++i)
        if (backingOnRing_[i])
            level.push_back(ringLevel_[i]);
    backingTone_.luma = medianOf(level);
}

void PaperFinder::measureBacking()
{
    // Each side of the frame, median-filtered along itself so that dust and
    // short stretches of paper do not count, spans a Coons patch over the
    // frame: the backing's level under every point, uneven light included.
    // The filter spans a few per cent of the side: a longer one flattens
    // light that falls off toward one end over the last few centimetres.
    const uint32_t w = reduced_.width, h = reduced_.lines;
    measureRing();
    paperTone_ = paperTone();
    chooseBacking();
    const std::size_t n = ring_.size();
    std::vector<uint8_t> cut(n, 1);
    std::vector<double> backing, chroma;
    for (std::size_t i = 0; i < n; ++i)
        if (!backingOnRing_.empty() && backingOnRing_[i]) {
            cut[i] = 0;
            backing.push_back(ring_[i]);
            chroma.push_back(ringChroma_[i]);
        }
    backingLevel_ = backing.empty() ? backing_ : medianOf(backing);
    // Where the scan window cuts the sheet, the frame shows the sheet: each
    // side carries the backing on across it.
    std::vector<double> sides[4];
    std::vector<uint8_t> cuts[4];
    for (int k = 0; k < 4; ++k)
        for (std::size_t i = 0; i < (k < 2 ? w : h); ++i) {
            const std::size_t r = k == 0 ? i : k == 1 ? 2 * w + h - 1 - i : k == 2 ? n - 1 - i : w + i;
            sides[k].push_back(ring_[r]);
            cuts[k].push_back(cut[r]);
        }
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
    std::vector<double> across(w); // each column's place, worked out once
    for (uint32_t x = 0; x < w; ++x)
        across[x] = w > 1 ? double(x) / (w - 1) : 0;
    for (uint32_t y = 0; y < h; ++y) {
        const double v = h > 1 ? double(y) / (h - 1) : 0;
        for (uint32_t x = 0; x < w; ++x) {
            const double u = across[x];
            const double corners = (1 - u) * (1 - v) * c00 + u * (1 - v) * c10 + (1 - u) * v * c01 + u * v * c11;
            backingSurface_[std::size_t(y) * w + x] = float((1 - v) * top[x] + v * bottom[x] + (1 - u) * left[y] +
                                                            u * right[y] - corners);
        }
    }

    // The backing's noise, where the ring shows it.
    std::vector<double> residual;
    for (std::size_t i = 0; i < n; ++i)
        if (!cut[i]) {
            const FramePoint p = ringPoint(i);
            residual.push_back(std::fabs(ring_[i] - backingSurface_[std::size_t(p.y) * w + std::size_t(p.x)]));
        }
    const double sigma = kSigmaPerMad * medianOf(residual);
    contrast_ = std::max(8.0, 4 * sigma + 4);
    // A backing is neutral or of one colour: what shows clearly more colour
    // than the backing is of the sheet (a coloured band along its edge,
    // however dark).
    constexpr double kLeastChromaStep = 24;
    backingChroma_ = chroma.empty() ? 0 : medianOf(chroma);
    chromaContrast_ = std::max(kLeastChromaStep, 4 * spreadAround(chroma, backingChroma_) + 4);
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

PaperFinder::LightPlane PaperFinder::lightOnBacking() const
{
    // Light falling off across the frame tilts the backing: a plane fitted
    // to the backing the ring shows, by least squares twice, leaving out
    // what the first fit misses by far (dust, the sheet's shadow). Along an
    // axis the backing does not span a good part of, the plane stays flat;
    // a plane that changes the level by less than a few levels over the
    // whole frame is taken for even light.
    constexpr double kEvenLight = 4;
    const double w = reduced_.width, h = reduced_.lines;
    std::vector<std::array<double, 3>> points; // x, y, level
    for (std::size_t i = 0; i < ring_.size(); ++i)
        if (backingOnRing_[i]) {
            const FramePoint p = ringPoint(i);
            points.push_back({double(p.x), double(p.y), ring_[i]});
        }
    if (points.size() < 16)
        return {};
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const auto& p : points) {
        x0 = std::min(x0, p[0]);
        x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]);
        y1 = std::max(y1, p[1]);
    }
    const bool alongX = x1 - x0 >= w / 4, alongY = y1 - y0 >= h / 4;
    LightPlane light;
    std::vector<uint8_t> kept(points.size(), 1);
    for (int pass = 0; pass < 2; ++pass) {
        // Normal equations of level = a + b x + c y over the kept points.
        double n = 0, sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (kept[i]) {
                const double x = points[i][0], y = points[i][1], z = points[i][2];
                n += 1;
                sx += x;
                sy += y;
                sz += z;
                sxx += x * x;
                syy += y * y;
                sxy += x * y;
                sxz += x * z;
                syz += y * z;
            }
        if (n < 16)
            return {};
        const double mx = sx / n, my = sy / n, mz = sz / n;
        const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
        const double cxz = sxz / n - mx * mz, cyz = syz / n - my * mz;
        light = {};
        if (alongX && alongY) {
            const double det = cxx * cyy - cxy * cxy;
            if (std::fabs(det) < 1e-9)
                return {};
            light.perX = (cxz * cyy - cyz * cxy) / det;
            light.perY = (cyz * cxx - cxz * cxy) / det;
        } else if (alongX && cxx > 1e-9) {
            light.perX = cxz / cxx;
        } else if (alongY && cyy > 1e-9) {
            light.perY = cyz / cyy;
        }
        const double a = mz - light.perX * mx - light.perY * my;
        std::vector<double> misses;
        for (std::size_t i = 0; i < points.size(); ++i)
            misses.push_back(std::fabs(points[i][2] - a - light.at(points[i][0], points[i][1])));
        const double limit = std::max(2.0, 3 * kSigmaPerMad * medianOf(misses));
        for (std::size_t i = 0; i < points.size(); ++i)
            kept[i] = misses[i] <= limit;
    }
    if (std::fabs(light.perX) * w + std::fabs(light.perY) * h < kEvenLight)
        return {};
    return light;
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
    const bool paperAsBacking = backingLikePaper_;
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

bool PaperFinder::maskPaper(std::vector<uint8_t>& mask)
{
    const uint32_t w = reduced_.width, h = reduced_.lines;
    if (w < 4 * kRing || h < 4 * kRing)
        return false;
    measureBacking();
    const bool dark = backingLevel_ < 128;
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
            notAbove += reduced_.pixels[i] - backingSurface_[i] <= 0;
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
    const bool masked = maskPaper(mask);
    const std::vector<Point> hull = masked ? hullOf(mask) : std::vector<Point>();
    if (hull.size() < 3) {
        // The sheet stands out too little from the backing to outline it
        // (paper of about the backing's tone), or fills the frame's outline:
        // where the backing's tone is known, each side of the frame is
        // walked for it, square to the text's skew.
        if (reduced_.width < 4 * kRing || reduced_.lines < 4 * kRing || !backingKnown_)
            return false;
        double angle = 0;
        if (!textAngle || !textAngle(angle))
            angle = 0;
        const double w = page_.width, h = page_.lines;
        paper = extentAt({{0, 0}, {w, 0}, {0, h}, {w, h}}, angle);
        // What the walks leave must be a sheet, not a speck on the backing.
        return settleSides(paper) && (paper.right - paper.left) * (paper.bottom - paper.top) >= kMinPaperShare * w * h;
    }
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
    // columns a few apart. On a page with little print it is not known
    // (NaN): no tone is then taken for the paper's.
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
    return std::numeric_limits<double>::quiet_NaN();
}

double PaperFinder::backingLevelAt(double x, double y) const
{
    // The backing surface between the reduced pixels' centres.
    const double f = reduced_.factor;
    const double fx = std::clamp(x / f - 0.5, 0.0, double(reduced_.width - 1));
    const double fy = std::clamp(y / f - 0.5, 0.0, double(reduced_.lines - 1));
    const std::size_t x0 = std::size_t(fx), y0 = std::size_t(fy);
    const std::size_t x1 = std::min<std::size_t>(x0 + 1, reduced_.width - 1),
                      y1 = std::min<std::size_t>(y0 + 1, reduced_.lines - 1);
    const double wx = fx - double(x0), wy = fy - double(y0);
    auto at = [&](std::size_t px, std::size_t py) { return double(backingSurface_[py * reduced_.width + px]); };
    return (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy) + (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
}

double PaperFinder::lightBeyond(int side, const PaperGeometry& paper) const
{
    // The light's plane at the middle of the frame's edge beyond a side.
    const double w = page_.width, h = page_.lines, f = reduced_.factor;
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    const PaperGeometry frame = extentAt({{0, 0}, {w, 0}, {0, h}, {w, h}}, paper.angle);
    const double edge = side == 0 ? frame.top : side == 1 ? frame.bottom : side == 2 ? frame.left : frame.right;
    const double middle = side < 2 ? (paper.left + paper.right) / 2 : (paper.top + paper.bottom) / 2;
    const double u = side < 2 ? middle : edge, v = side < 2 ? edge : middle;
    const double x = std::clamp((u * c - v * s) / f, 0.0, double(reduced_.width));
    const double y = std::clamp((u * s + v * c) / f, 0.0, double(reduced_.lines));
    return light_.at(x, y);
}

bool PaperFinder::settleSides(PaperGeometry& paper) const
{
    // Each side keeps what the frame shows beyond it unless that is a strip
    // of backing told from the sheet (BackingStrip). The top and bottom
    // settle again once the left and right have. False when every side
    // keeps all of it: the sheet fills the frame.
    const double w = page_.width, h = page_.lines;
    const PaperGeometry frame = extentAt({{0, 0}, {w, 0}, {0, h}, {w, h}}, paper.angle);
    const double paperGround = paperTone_;
    double* bounds[4] = {&paper.top, &paper.bottom, &paper.left, &paper.right};
    const double found[4] = {paper.top, paper.bottom, paper.left, paper.right}; // as the outline gives them
    const double edges[4] = {frame.top, frame.bottom, frame.left, frame.right};
    auto span = [&](int side, double& low, double& high) {
        const bool alongX = side < 2;
        low = std::max(alongX ? paper.left : paper.top, alongX ? frame.left : frame.top);
        high = std::min(alongX ? paper.right : paper.bottom, alongX ? frame.right : frame.bottom);
    };
    auto stripAt = [&](int side) {
        double low, high;
        span(side, low, high);
        const double margin = kEndsShare * (high - low);
        // A strip of backing ends before the sheet's far side, however
        // narrow the sheet and far from the frame's edge.
        auto strip = std::make_unique<BackingStrip>(image_, page_, paper.angle, side, low + margin, high - margin,
                                                    edges[side], std::fabs(found[side ^ 1] - edges[side]), paperGround);
        strip->knowEnds(side < 2 ? paper.left : paper.top, side < 2 ? paper.right : paper.bottom);
        return strip;
    };
    // Each side's strip walked on a thread of its own: they share nothing
    // but the page.
    std::unique_ptr<BackingStrip> strips[4];
    for (int side = 0; side < 4; ++side)
        strips[side] = stripAt(side);
    const std::size_t sideWork = std::size_t(w + h) * page_.xResolution;
    parallelRows(4, sideWork, [&](std::size_t first, std::size_t last) {
        for (std::size_t side = first; side < last; ++side)
            strips[side]->walkStrip();
    });
    // The backing's level at each point of the frame: as its ring carries it
    // where the backing's tone is known; else a strip that the sheet's shadow
    // closes is backing, whatever the frame shows elsewhere.
    std::function<double(double, double)> levelAt;
    double chroma = backingTone_.chroma;
    bool sure = backingSure_;
    if (backingKnown_) {
        levelAt = [this](double x, double y) { return backingLevelAt(x, y); };
    } else {
        std::vector<double> even, strength;
        stripTones(strips, paper, &BackingStrip::shadowedStrip, even, strength);
        if (!even.empty()) {
            const double f = reduced_.factor, level = medianOf(std::move(even));
            levelAt = [this, f, level](double x, double y) { return level + light_.at(x / f, y / f); };
            chroma = medianOf(std::move(strength));
            sure = true;
        } else if (double level = 0; darkStepsOfOneTone(strips, paper, level, chroma)) {
            const double f = reduced_.factor;
            levelAt = [this, f, level](double x, double y) { return level + light_.at(x / f, y / f); };
        }
    }
    if (double level = 0, strength = 0; shadowOutweighsCorners(strips, paper, level, strength)) {
        const double f = reduced_.factor;
        levelAt = [this, f, level](double x, double y) { return level + light_.at(x / f, y / f); };
        chroma = strength;
        sure = true;
    }
    // Strips of one tone along two sides or more, each ended by the sheet's
    // shadow, show the backing for sure where the corners show a band or a
    // tint of the sheet's, or where the paper is of about the backing's tone.
    double shadowLevel = 0, shadowChroma = 0;
    if (shadowsOfOneTone(strips, paper, shadowLevel, shadowChroma)) {
        const double f = reduced_.factor;
        levelAt = [this, f, shadowLevel](double x, double y) { return shadowLevel + light_.at(x / f, y / f); };
        chroma = shadowChroma;
        // A strip of it that ends in a step may still be the sheet's own
        // margin where the paper is of about that tone.
        sure = sure || !(std::fabs(shadowLevel - paperTone_) < kSameLevel);
    }
    // A dark line within the backing's tone along one side is the sheet's
    // shadow where the strip along another side ends in one too. Where the
    // backing is of the paper's tone, its corners may be the sheet's own
    // paper: only the sheet's shadow along two sides or more, or strips
    // ending at the sheet along two sides that meet at a corner of it, tell
    // the backing for sure (a frame the sheet fills shows at most a band at
    // each end).
    bool shadowed[4], ended[4];
    int shadows = 0;
    for (int side = 0; side < 4; ++side) {
        shadowed[side] = strips[side]->endsInShadow();
        ended[side] = shadowed[side] || strips[side]->endsInStep();
        shadows += shadowed[side];
    }
    for (int side = 0; side < 4; ++side)
        strips[side]->knowShadowElsewhere(shadows - shadowed[side] > 0);
    const bool corner = endsMeetAtCorner(strips, paper, ended, levelAt, chroma);
    if (sure && backingLikePaper_)
        sure = shadows >= 2 || corner;
    if (levelAt)
        for (int side = 0; side < 4; ++side)
            strips[side]->knowBacking(levelAt, chroma, sure || shadowShowsTone(strips, paper, side));
    for (int side = 0; side < 4; ++side)
        *bounds[side] = strips[side]->settle();
    // The top and bottom again, told where the sheet's sides now lie: what
    // runs past the sheet's ends, or through a strip beside them, is known
    // only once the sides are settled. Their walks are done.
    for (int side = 0; side < 2; ++side) {
        strips[side]->knowEnds(paper.left, paper.right);
        *bounds[side] = strips[side]->settle();
    }
    // A left or right side that kept the frame's edge where the outline
    // finds the sheet's edge a little within it: a turned sheet flush
    // against the window's side leaves a wedge of backing wholly in a corner
    // of the strip, which the walk leaves out. The wedge goes where it is
    // all of the backing's level. At the top and bottom the window may cut
    // the sheet, and what lies beyond its found end is the sheet's own.
    if (levelAt)
        for (int side = 2; side < 4; ++side)
            if (std::fabs(*bounds[side] - edges[side]) <= 1 && std::fabs(found[side] - edges[side]) > 1 &&
                wedgeOfBacking(side, paper, found[side], edges[side], levelAt))
                *bounds[side] = found[side];
    // A side that kept the frame's edge, the walk telling no strip: a
    // sliver of backing a line or so across before the sheet's shadow is
    // too narrow for the walk to tell its tone from the sheet's, and the
    // outline, on the averaged image, places the sheet's edge a few pixels
    // off. The sheet starts past the shadow, the backing known for sure.
    if (levelAt && sure)
        for (int side = 0; side < 4; ++side) {
            double bound = 0;
            if (!strips[side]->walkedStrip() && pastSliver(side, paper, edges[side], levelAt, bound) &&
                (side == 0 || side == 2 ? bound > *bounds[side] : bound < *bounds[side]))
                *bounds[side] = bound;
        }
    // A side cut within the sheet where its neighbours' edges run on past
    // it: a band or a photograph of the backing's tone along it hides the
    // sheet's own edge there, but not the edges it meets at its corners.
    for (int side = 0; side < 4; ++side)
        if (std::fabs(*bounds[side] - edges[side]) > 1)
            *bounds[side] = stepsRunOn(side, paper, edgesRunOn(side, paper, *bounds[side], edges[side]), edges[side]);
    // A side cut within the sheet where the sheet's ground runs on across
    // the strip beyond it to the frame's edge: the sheet runs off the frame.
    const GroundAcrossStrip ground(image_, page_, paper, contrast_, chromaContrast_);
    for (int side = 0; side < 4; ++side)
        if (std::fabs(*bounds[side] - edges[side]) > 1 &&
            ground.runsAcross(side, *bounds[side], edges[side], strips[side]->toneAtEdge()))
            *bounds[side] = edges[side];
    bool cropped = false;
    for (int side = 0; side < 4; ++side)
        cropped = cropped || std::fabs(*bounds[side] - edges[side]) > 1;
    return cropped && paper.right > paper.left && paper.bottom > paper.top;
}

void PaperFinder::stripTones(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                             bool (BackingStrip::*told)(BackingStrip::Tone&), std::vector<double>& even,
                             std::vector<double>& strength) const
{
    for (int side = 0; side < 4; ++side) {
        BackingStrip::Tone tone;
        if ((strips[side].get()->*told)(tone)) {
            even.push_back(tone.luma - lightBeyond(side, paper));
            strength.push_back(tone.chroma);
        }
    }
}

bool PaperFinder::stripsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                  bool (BackingStrip::*told)(BackingStrip::Tone&), double& level,
                                  double& chroma) const
{
    std::vector<double> even, strength;
    stripTones(strips, paper, told, even, strength);
    if (even.size() < 2)
        return false;
    const auto [low, high] = std::minmax_element(even.begin(), even.end());
    const auto [weakest, strongest] = std::minmax_element(strength.begin(), strength.end());
    if (*high - *low > kSameLevel / 2 || *strongest - *weakest > kSameLevel / 2)
        return false;
    level = medianOf(even);
    chroma = medianOf(strength);
    return true;
}

bool PaperFinder::shadowsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                   double& level, double& chroma) const
{
    if (!stripsOfOneTone(strips, paper, &BackingStrip::shadowApart, level, chroma))
        return false;
    // Corners that show the backing for sure hold over strips ended by a
    // dark line that may be a rule on the sheet's margin.
    return !backingSure_ && (!backingKnown_ || std::fabs(level - backingTone_.luma) > kSameLevel / 2);
}

bool PaperFinder::shadowOutweighsCorners(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                         double& level, double& chroma) const
{
    // Corners that tell the backing not for sure, or of the paper's tone,
    // may show a band, a photograph or the paper of the sheet: the sheet's
    // shadow ending a strip of another tone, the tones either side of it
    // apart, shows the backing beyond the sheet there, unless a strip of the
    // corners' tone ends at the sheet too (a step from the paper's own tone
    // may be the sheet's margin before a band).
    if (!backingKnown_ || (backingSure_ && !backingLikePaper_))
        return false;
    for (int side = 0; side < 4; ++side) {
        const BackingStrip::Tone tone = strips[side]->toneAtEdge();
        const bool ended = strips[side]->endsInShadow() || (strips[side]->endsInStep() && !backingLikePaper_);
        if (ended && std::fabs(tone.luma - lightBeyond(side, paper) - backingTone_.luma) <= kSameLevel / 2)
            return false;
    }
    std::vector<double> even, strength;
    stripTones(strips, paper, &BackingStrip::shadowedStrip, even, strength);
    if (even.size() == 1) {
        level = even.front();
        chroma = strength.front();
    } else if (!stripsOfOneTone(strips, paper, &BackingStrip::shadowedStrip, level, chroma)) {
        return false;
    }
    return std::fabs(level - backingTone_.luma) > kSameLevel / 2 && ofSetting({level, chroma});
}

bool PaperFinder::darkStepsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                     double& level, double& chroma) const
{
    // A dark backing shows no shadow of the sheet: the sheet's edge is a step
    // up from the backing's tone. Where bands of the sheet cover the frame's
    // corners, strips of one such tone stepping up to the sheet along two
    // sides or more show the backing; one alone may be a band of the sheet.
    return backing_ < 128 && stripsOfOneTone(strips, paper, &BackingStrip::stepsUp, level, chroma) &&
           level <= kDarkestLight;
}

bool PaperFinder::shadowShowsTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                  int side) const
{
    // Where the backing is of about the paper's tone, a strip of it may be
    // the sheet's own paper where the window cuts the sheet.
    if (!backingKnown_ || backingSure_ || backingLikePaper_)
        return false;
    const BackingStrip::Tone own = strips[side]->toneAtEdge();
    const double ownLevel = own.luma - lightBeyond(side, paper);
    for (int other = 0; other < 4; ++other) {
        BackingStrip::Tone tone;
        if (other == side || !strips[other]->shadowApart(tone))
            continue;
        const double level = tone.luma - lightBeyond(other, paper);
        if (std::fabs(level - ownLevel) <= kSameLevel / 2 && std::fabs(tone.chroma - own.chroma) <= kSameLevel / 2 &&
            std::fabs(level - backingTone_.luma) <= kSameLevel / 2)
            return true;
    }
    return false;
}

bool PaperFinder::endsMeetAtCorner(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                   const bool (&ended)[4], const std::function<double(double, double)>& levelAt,
                                   double chroma) const
{
    // A strip's tone at the frame's edge, taken along the middle of the
    // side, against the backing's there.
    auto ofBacking = [&](int side) {
        if (!levelAt)
            return true;
        const double w = page_.width, h = page_.lines;
        const double c = std::cos(paper.angle), s = std::sin(paper.angle);
        const PaperGeometry frame = extentAt({{0, 0}, {w, 0}, {0, h}, {w, h}}, paper.angle);
        const double edge = side == 0 ? frame.top : side == 1 ? frame.bottom : side == 2 ? frame.left : frame.right;
        const double middle = side < 2 ? (paper.left + paper.right) / 2 : (paper.top + paper.bottom) / 2;
        const double u = side < 2 ? middle : edge, v = side < 2 ? edge : middle;
        const double x = std::clamp(u * c - v * s, 0.0, w - 1), y = std::clamp(u * s + v * c, 0.0, h - 1);
        const BackingStrip::Tone own = strips[side]->toneAtEdge();
        return std::fabs(own.luma - levelAt(x, y)) <= kSameLevel && std::fabs(own.chroma - chroma) <= kSameLevel;
    };
    // A strip of the backing's tone and a band or a tint of another beside
    // it meet at the sheet's corner only where the backing runs on past the
    // band's end to the frame's corner, as it lies beside the whole of a
    // side: a band or a tint of the sheet that runs off the frame there
    // ends a strip of the sheet's paper beside it as the sheet would.
    for (int end = 0; end < 2; ++end)
        for (int side = 2; side < 4; ++side) {
            const int corner = 2 * end + (side - 2); // top left, top right, bottom left, bottom right
            if (!ended[end] || !ended[side])
                continue;
            if (ofBacking(end) == ofBacking(side))
                return true;
            const BackingStrip::Tone own = strips[ofBacking(end) ? end : side]->toneAtEdge();
            const BackingStrip::Tone at = cornerTones_[corner];
            if (std::fabs(at.luma - own.luma) <= kSameLevel && std::fabs(at.chroma - own.chroma) <= kSameLevel)
                return true;
        }
    return false;
}

bool PaperFinder::wedgeOfBacking(int side, const PaperGeometry& paper, double found, double edge,
                                 const std::function<double(double, double)>& levelAt) const
{
    constexpr std::size_t kLeastPoints = 8;   // beyond the shadow: a wedge, not a speck
    constexpr std::size_t kWalkedPoints = 16; // within the walked stretch: the walk has told the strip
    constexpr double kShadowMm = 1;           // beside the sheet, that its shadow darkens
    constexpr double kDeepestShadow = 0.55;   // of the backing's level that the shadow takes away at the most
    constexpr double kOffShare = 0.05;        // of the points off the backing's level: dust, not the sheet
    const double w = page_.width, h = page_.lines;
    const double step = std::max(1.0, double(page_.xResolution) / 150);
    const double shadow = kShadowMm * page_.xResolution / 25.4;
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    const bool alongX = side < 2;
    const double low = alongX ? paper.left : paper.top, high = alongX ? paper.right : paper.bottom;
    const double margin = kEndsShare * (high - low);
    const double outward = edge > found ? 1 : -1;
    std::size_t points = 0, walked = 0, off = 0;
    std::vector<double> differences;
    for (double across = found + outward * step / 2; outward * (edge - across) > 0; across += outward * step)
        for (double along = low + step / 2; along < high; along += step) {
            const double u = alongX ? along : across, v = alongX ? across : along;
            const double x = u * c - v * s, y = u * s + v * c;
            if (x < 1 || y < 1 || x > w - 1 || y > h - 1)
                continue; // outside the frame, or on its very edge
            ++points;
            walked += along > low + margin && along < high - margin;
            if (walked >= kWalkedPoints)
                return false;
            const double level = levelAt(x, y), d = lumaAt(image_, page_, x, y) - level;
            const bool shadowed = d < 0 && -d < kDeepestShadow * level && outward * (across - found) < shadow;
            off += std::fabs(d) > contrast_ && !shadowed;
            if (!shadowed)
                differences.push_back(d);
        }
    // Enough of it beyond the shadow to tell it from a dark band of the sheet.
    if (differences.size() < kLeastPoints || double(off) > kOffShare * double(points))
        return false;
    return std::fabs(medianOf(std::move(differences))) < contrast_ / 2;
}

bool PaperFinder::pastSliver(int side, const PaperGeometry& paper, double edge,
                             const std::function<double(double, double)>& levelAt, double& bound) const
{
    constexpr double kSliverMm = 2;        // of backing, that a strip's walk may not tell
    constexpr double kSheetMm = 1;         // past the shadow, where the sheet shows
    constexpr double kLeastDip = 8;        // of the sheet's shadow below the backing
    constexpr double kDeepestShadow = 0.55; // of the backing's level that the shadow takes away at the most
    constexpr std::size_t kLeastLines = 8;  // that a point of the profile is the median of
    constexpr double kEvenShare = 0.8;      // of the points at the frame's edge, at the backing's level
    const double w = page_.width, h = page_.lines;
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    const double millimetre = page_.xResolution / 25.4;
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    const bool alongX = side < 2;
    const double low = alongX ? paper.left : paper.top, high = alongX ? paper.right : paper.bottom;
    const double margin = kEndsShare * (high - low);
    const double inward = side == 0 || side == 2 ? 1 : -1;
    // The profile in from the frame's edge, each point the median over the
    // side's lines of the tone less the backing's level there (a speck of
    // dust on one line is no shadow), where the frame shows most of them.
    std::vector<double> profile;
    double level = 0, first = 0; // the backing's level, and where the profile starts
    for (double depth = kProfileStep / 2; depth < (kSliverMm + kSheetMm) * millimetre; depth += kProfileStep) {
        const double across = edge + inward * depth;
        std::vector<double> differences;
        std::size_t lines = 0;
        for (double along = low + margin + apart / 2; along < high - margin; along += apart, ++lines) {
            const double u = alongX ? along : across, v = alongX ? across : along;
            const double x = u * c - v * s, y = u * s + v * c;
            if (x < 1 || y < 1 || x > w - 1 || y > h - 1)
                continue;
            const double backing = levelAt(x, y);
            differences.push_back(lumaAt(image_, page_, x, y) - backing);
            level = backing;
        }
        if (10 * differences.size() < lines || differences.size() < kLeastLines) {
            if (!profile.empty())
                return false; // the frame ends within the profile
            continue;
        }
        if (profile.empty()) {
            // The frame's edge shows the backing's level along all of the
            // side, not paper or print of the sheet flush with it.
            const auto even = std::count_if(differences.begin(), differences.end(),
                                            [&](double d) { return std::fabs(d) <= contrast_; });
            if (double(even) < kEvenShare * double(differences.size()))
                return false;
            first = across;
        }
        profile.push_back(medianOf(std::move(differences)));
    }
    if (profile.size() < 4 || std::fabs(profile.front()) > contrast_ / 2)
        return false; // no backing at the frame's edge
    const std::size_t within = std::min(profile.size(), std::size_t(kSliverMm * millimetre / kProfileStep));
    // Where the tone first leaves the backing's level: the sheet's shadow
    // or the sheet itself, never paper or print beyond more backing.
    const double still = contrast_ / 2;
    const auto leave = std::find_if(profile.begin(), profile.begin() + long(within),
                                    [&](double d) { return std::fabs(d) > still; });
    if (leave == profile.begin() + long(within))
        return false;
    // Where the tone crosses `middle` from the point `from` on, rising or
    // falling, within the sliver.
    auto crossing = [&](std::vector<double>::const_iterator from, double middle, bool rising) {
        for (auto it = from; it + 1 != profile.end() && it - profile.begin() < long(within); ++it)
            if (rising ? *(it + 1) >= middle : *(it + 1) <= middle) {
                const double span = *(it + 1) - *it;
                const double frac = span != 0 ? (middle - *it) / span : 0;
                bound = first + inward * kProfileStep * (double(it - profile.begin()) + frac);
                return true;
            }
        return false;
    };
    // The sheet's shadow: a run darker than the backing from there on, the
    // tone past its darkest climbing back toward the sheet's. The sheet
    // starts where it climbs halfway.
    const auto run = std::find_if(leave, profile.end(), [&](double d) { return d >= -still; });
    const auto darkest = std::min_element(leave, run);
    if (*leave < 0 && darkest - profile.begin() < long(within)) {
        const double dip = *darkest;
        const double after = *std::max_element(darkest, profile.end());
        if (dip <= -kLeastDip && dip >= -kDeepestShadow * level && after - dip >= kLeastDip / 2)
            return crossing(darkest, (dip + after) / 2, true);
    }
    // Else a step to what lies past the sheet's edge (a band, a photograph,
    // paper unlike the backing), the tone off the backing's the same way
    // from there on: the sheet starts halfway across it.
    const double past = profile.back();
    const bool oneWay = std::all_of(leave, profile.end(),
                                    [&](double d) { return std::fabs(d) > still && (d > 0) == (past > 0); });
    if (std::fabs(past) < std::max(contrast_, kLeastDip) || !oneWay)
        return false;
    return crossing(profile.begin(), past / 2, past > 0);
}

double PaperFinder::edgesRunOn(int side, const PaperGeometry& paper, double bound, double edge) const
{
    constexpr double kPieceMm = 1;  // of lines, whose profiles across a neighbour's edge are taken together
    constexpr double kClearMm = 1;  // past the bound, beyond the corner's own shadow
    constexpr int kLeastPieces = 2; // in a row: an edge, not a speck of dust
    const double piece = kPieceMm * page_.xResolution / 25.4;
    const double outward = edge > bound ? 1 : -1;
    const int neighbours[2] = {side < 2 ? 2 : 0, side < 2 ? 3 : 1};
    double reached = bound;
    int pieces = 0;
    for (double from = bound + outward * kClearMm * page_.xResolution / 25.4; outward * (edge - from) > 0;
         from += outward * piece) {
        const double to = outward > 0 ? std::min(from + piece, edge) : std::max(from - piece, edge);
        // Each neighbour whose edge the frame shows both sides of must show
        // it, and one at least; past a run of them, edges that leave the
        // frame run on to its edge as far as it tells. A step half as clear
        // shows where both neighbours show it the same way.
        double step[2], dip[2];
        int seen = 0, shown = 0;
        for (int n = 0; n < 2; ++n)
            if (edgeAcross(neighbours[n], paper, from, to, step[n], dip[n])) {
                ++seen;
                shown += std::fabs(step[n]) >= contrast_ || dip[n] >= contrast_;
            }
        const bool alike = seen == 2 && step[0] * step[1] > 0 &&
                           std::min(std::fabs(step[0]), std::fabs(step[1])) >= contrast_ / 2;
        if ((shown < seen && !alike) || (seen == 0 && pieces < kLeastPieces))
            break;
        reached = to;
        ++pieces;
    }
    // A run of pieces, or all of them up to the frame's edge where that lies
    // close: the window cuts the sheet there.
    const bool toEdge = reached == edge; // the last piece ends at it
    if (pieces < kLeastPieces && !(pieces > 0 && toEdge))
        return bound;
    return toEdge ? edge : reached;
}

double PaperFinder::stepsRunOn(int side, const PaperGeometry& paper, double bound, double edge) const
{
    // The step a neighbour's edge shows clearly just within the bound,
    // between the sheet's content along it and the backing, shown unchanged
    // past the bound: beyond a corner no step shows, or a different one
    // where a shadow falls across the profile. One neighbour that shows it is
    // enough, as paper of the backing's tone shows none. Half a millimetre
    // of lines shows the step where more than half of them lie beside the
    // sheet, and a speck of dust on one line does not.
    constexpr double kWindowMm = 0.5;
    constexpr double kDrift = 0.25; // of the step, that it may change by along the edge
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    const double window = kWindowMm * page_.xResolution / 25.4;
    const double outward = edge > bound ? 1 : -1;
    const int neighbours[2] = {side < 2 ? 2 : 0, side < 2 ? 3 : 1};
    double within[2], dip[2];
    bool shows[2];
    for (int n = 0; n < 2; ++n)
        shows[n] = edgeAcross(neighbours[n], paper, bound - outward * 2 * window, bound, within[n], dip[n]) &&
                   std::fabs(within[n]) >= 2 * contrast_;
    if (!shows[0] && !shows[1])
        return bound;
    double reached = bound;
    for (double from = bound; outward * (edge - from) >= window; from += outward * apart) {
        const double to = from + outward * window;
        bool runsOn = false;
        for (int n = 0; n < 2; ++n) {
            double step;
            runsOn = runsOn || (shows[n] && edgeAcross(neighbours[n], paper, from, to, step, dip[n]) &&
                                std::fabs(step - within[n]) <= kDrift * std::fabs(within[n]));
        }
        if (!runsOn) // no less than a window: more than a corner's blur
            return outward * (reached - bound) >= window ? reached : bound;
        // The window's middle: its nearer half at least lies beside the sheet.
        reached = from + outward * window / 2;
    }
    // Steps all the way: the window cuts the sheet there.
    return reached == bound ? bound : edge;
}

bool PaperFinder::edgeAcross(int side, const PaperGeometry& paper, double from, double to, double& step,
                             double& dip) const
{
    constexpr double kReachMm = 1.5; // each way of the edge, that the profile across it spans
    constexpr double kCoreMm = 0.5;  // each way of the edge, where it or its shadow lies
    const double w = page_.width, h = page_.lines;
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    const int reach = int(kReachMm * page_.xResolution / 25.4 / apart);
    const int core = std::max(1, int(kCoreMm * page_.xResolution / 25.4 / apart));
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    const bool alongX = side >= 2; // the edge runs along the turned v axis
    const double at = side == 0 ? paper.top : side == 1 ? paper.bottom : side == 2 ? paper.left : paper.right;
    const double inward = side == 0 || side == 2 ? 1 : -1;
    // The profile across the edge, its median over the lines (a speck of
    // dust on one line is no shadow); a point of it counts where every line
    // shows it within the frame.
    std::vector<std::vector<double>> levels(std::size_t(2 * reach + 1));
    int lines = 0;
    for (double line = std::min(from, to) + apart / 2; line < std::max(from, to); line += apart, ++lines)
        for (int k = -reach; k <= reach; ++k) {
            const double across = at + inward * k * apart;
            const double u = alongX ? across : line, v = alongX ? line : across;
            const double x = u * c - v * s, y = u * s + v * c;
            if (x >= 1 && y >= 1 && x <= w - 1 && y <= h - 1)
                levels[std::size_t(k + reach)].push_back(lumaAt(image_, page_, x, y));
        }
    double inside = 0, outside = 0, darkest = 255;
    int ins = 0, outs = 0;
    for (int k = -reach; k <= reach; ++k) {
        std::vector<double>& samples = levels[std::size_t(k + reach)];
        if (lines == 0 || int(samples.size()) < lines) {
            if (std::abs(k) <= core)
                return false; // the edge itself lies beyond the frame
            continue;
        }
        const double level = medianOf(std::move(samples));
        if (k > core) {
            inside += level;
            ++ins;
        } else if (k < -core) {
            outside += level;
            ++outs;
        } else {
            darkest = std::min(darkest, level);
        }
    }
    // A third of each flank at least: the frame shows both sides of the edge.
    const int least = std::max(1, (reach - core) / 3);
    if (ins < least || outs < least)
        return false;
    inside /= ins;
    outside /= outs;
    // A step between the sheet and the backing, or the sheet's shadow darker
    // than both.
    step = inside - outside;
    dip = std::min(inside, outside) - darkest;
    return true;
}

} // namespace imgrefine
