#include "FrameBacking.h"

#include "Median.h"
#include "PaperFinderMeasures.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <tuple>
#include <utility>

namespace imgrefine {

namespace {

constexpr double kLeastLevelShare = 0.02; // of the frame's ring, for a tone it shows
constexpr double kRingDrift = 4;  // from one point of the ring to the next, that light falling off may make
constexpr double kMostDrift = 96; // from a tone's own level, that light falling off along the ring may make
constexpr std::size_t kLeastSeed = 8; // points of the ring in a row at a tone's level that it grows from
constexpr double kCornerMm = 3;   // each way, of the frame's corners that show the backing's tone
constexpr double kFlatSpread = 8; // between the 10th and 90th percentiles of a flat corner
constexpr double kLeastChromaStep = 24; // of colour strength, between a tone and one of another colour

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

// A count of points at each level.
using LevelCounts = std::array<std::size_t, 256>;

// The sum of `values` over the levels within kSameLevel / 2 of `level`.
template <typename Value>
Value sumAround(const std::array<Value, 256>& values, int level)
{
    const int half = int(kSameLevel / 2);
    Value inside = 0;
    for (int v = std::max(0, level - half); v <= std::min(255, level + half); ++v)
        inside += values[std::size_t(v)];
    return inside;
}

// The middle of the span of levels kSameLevel wide that holds the most
// points, the lowest of spans that tie, and the points it holds.
std::pair<int, std::size_t> densestLevel(const LevelCounts& counts)
{
    std::size_t best = 0;
    int bestAt = 0;
    for (int v = 0; v < 256; ++v) {
        const std::size_t inside = sumAround(counts, v);
        if (inside > best) {
            best = inside;
            bestAt = v;
        }
    }
    return {bestAt, best};
}

} // namespace

FrameBacking::FrameBacking(const uint8_t* image, const PageFormat& page, int backing, const ReducedLuma& reduced,
                           const ReducedLuma& chroma)
    : image_(image), page_(page), backing_(backing), reduced_(reduced), chroma_(chroma)
{
}

void FrameBacking::measureRing()
{
    // Each side of the frame, kRing reduced pixels deep, and the ring round
    // the frame: top, right, bottom backwards, left upwards.
    const uint32_t w = reduced_.width, h = reduced_.lines;
    // `from` reduced pixels in from the frame's edge, `deep` deep.
    auto side = [&](const ReducedLuma& plane, bool horizontal, uint32_t fixed, uint32_t length, uint32_t from,
                    uint32_t deep) {
        std::vector<double> raw(length, 0.0);
        if (plane.pixels.empty())
            return raw;
        for (uint32_t i = 0; i < length; ++i) {
            double sum = 0;
            for (uint32_t d = from; d < from + deep; ++d) {
                const uint32_t at = fixed == 0 ? d : fixed - d;
                sum += horizontal ? plane.at(i, at) : plane.at(at, i);
            }
            raw[i] = sum / deep;
        }
        return raw;
    };
    auto round = [&](const ReducedLuma& plane, uint32_t from, uint32_t deep = kRing) {
        const std::vector<double> top = side(plane, true, 0, w, from, deep),
                                  bottom = side(plane, true, h - 1, w, from, deep);
        const std::vector<double> left = side(plane, false, 0, h, from, deep),
                                  right = side(plane, false, w - 1, h, from, deep);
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
    // inward of it, which leads. A strip of dark backing less than twice
    // the ring deep (a thin gap before or after the sheet) leaves the level
    // inward of the ring the sheet's: the ring is flat there where its
    // outermost and innermost lines are of one level and the level inward
    // runs on even (print leaves it uneven). Along a slanted edge those
    // lines part as soon as the ring's level leaves the dark backing's; a
    // light backing may lie within a few levels of the paper, and a blend
    // of the two holds the lines at one level.
    const std::vector<double> inward = round(reduced_, kRing);
    const std::vector<double> outermost = round(reduced_, 0, 1), innermost = round(reduced_, kRing - 1, 1);
    ringFlat_.resize(ring_.size());
    const std::size_t n = ring_.size();
    auto inwardEven = [&](std::size_t i) {
        return std::fabs(inward[(i + 1) % n] - inward[i]) <= kRingDrift &&
               std::fabs(inward[(i + n - 1) % n] - inward[i]) <= kRingDrift;
    };
    for (std::size_t i = 0; i < n; ++i)
        ringFlat_[i] = std::fabs(inward[i] - ring_[i]) <= 2 * kRingDrift ||
                       (backing_ < 128 && std::fabs(innermost[i] - outermost[i]) <= 2 * kRingDrift &&
                        inwardEven(i));
}

std::vector<FrameBacking::RingTone> FrameBacking::ringTones(const std::vector<double>& ring) const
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
        LevelCounts counts{};
        for (std::size_t i = 0; i < n; ++i)
            if (!taken[i] && ringFlat_[i])
                ++counts[std::size_t(std::clamp(std::lround(smooth[i]), 0L, 255L))];
        const int half = int(kSameLevel / 2);
        const std::pair<int, std::size_t> densest = densestLevel(counts);
        const int bestAt = densest.first;
        const std::size_t best = densest.second;
        if (double(best) < kLeastLevelShare * double(n))
            break;
        std::vector<double> near, nearChroma;
        for (std::size_t i = 0; i < n; ++i)
            if (!taken[i] && ringFlat_[i] && std::fabs(smooth[i] - bestAt) <= half) {
                near.push_back(ring[i]);
                nearChroma.push_back(ringChroma_[i]);
            }
        RingTone tone;
        tone.luma = medianOf(near);
        tone.onRing.assign(n, 0);
        // A band or a tint of the level's brightness but another colour
        // (a neutral backing beside a yellow band along the sheet's side)
        // is a tone of its own: the points of the level's most common
        // colour make this one, the others are left for the next.
        const double colour = medianOf(std::move(nearChroma));
        auto ofColour = [&](std::size_t i) { return std::fabs(ringChroma_[i] - colour) < kLeastChromaStep; };
        // The tone grows from runs of points at its level long enough that
        // no print or photograph lingers at that level by chance.
        std::vector<std::size_t> grow;
        auto atLevel = [&](std::size_t i) {
            return !taken[i] && ringFlat_[i] && std::fabs(smooth[i] - tone.luma) <= half && ofColour(i);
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
                    std::fabs(ring[j] - tone.luma) <= kMostDrift && ofColour(j)) {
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
                if (!taken[i] && ringFlat_[i] && std::fabs(smooth[i] - bestAt) <= half && ofColour(i))
                    taken[i] = 1;
            continue;
        }
        tone.chroma = medianOf(chroma);
        tone.share = double(shown) / double(n);
        tones.push_back(std::move(tone));
    }
    return tones;
}

void FrameBacking::keepApartFromSteps(std::vector<uint8_t>& onRing, const std::vector<double>& smooth)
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

std::vector<int> FrameBacking::cornerOwners(const std::vector<RingTone>& tones)
{
    // The frame's four corners, where flat: backing unless the sheet covers
    // the corner. Each tells the ring's tone that holds most of the ring's
    // points there (-1 where the corner is not flat, or holds none). A
    // corner that is not flat may still be flat along the frame's top or
    // bottom over the ring's depth, and of another tone at its far side: a
    // thin strip of backing along that end (the gap before or after a
    // turned sheet), the sheet's edge crossing the corner past it. It tells
    // the tone of the ring's points along that end, as the ring reads the
    // backing there. So may the frame's left or right over the corner's
    // depth: a strip of backing narrower than the corner beside a sheet
    // that fills the frame's height, the bands along the sheet's ends
    // crossing the corner past it. Print on a tint or on paper that runs
    // off the frame leaves the far side of the corner of the strip's tone.
    const uint32_t w = reduced_.width, h = reduced_.lines;
    const double perMm = double(page_.xResolution) / reduced_.factor / 25.4;
    const uint32_t size = std::clamp(uint32_t(std::lround(kCornerMm * perMm)), 2u, std::min(w, h) / 4);
    std::vector<int> owners;
    for (int corner = 0; corner < 4; ++corner) {
        const bool below = corner & 2;
        const uint32_t x0 = corner & 1 ? w - size : 0, y0 = below ? h - size : 0;
        const Patch square{x0, y0, size, size}, end{x0, below ? h - kRing : 0, size, kRing},
            far{x0, below ? y0 : size - kRing, size, kRing}, side{corner & 1 ? w - kRing : 0, y0, kRing, size},
            farSide{corner & 1 ? x0 : size - kRing, y0, kRing, size};
        // The square but for the ring's depth along the frame's left or
        // right edge.
        const Patch within{corner & 1 ? x0 : x0 + kRing, y0, size - kRing, size};
        paperWithinRing_[corner] = false;
        if (size > kRing) {
            const PatchLook inner = patchLook(within);
            paperWithinRing_[corner] = inner.flat && std::fabs(inner.tone.luma - paperTone_) <= kSameLevel / 2;
        }
        // The frame's outermost column beside the corner, on the page.
        std::vector<double> edgeColumn;
        const double x = corner & 1 ? page_.width - 0.5 : 0.5;
        for (uint32_t y = y0 * reduced_.factor; y < (y0 + size) * reduced_.factor && y < page_.lines; ++y)
            edgeColumn.push_back(lumaAt(image_, page_, x, y + 0.5));
        edgeColumnTone_[corner] = medianOf(edgeColumn);
        const PatchLook whole = patchLook(square);
        cornerTones_[corner] = whole.tone;
        int owner = -1;
        if (whole.flat) {
            owner = ringOwner(tones, square);
        } else {
            for (const auto& [strip, beyond] : {std::pair(end, far), std::pair(side, farSide)}) {
                const PatchLook along = patchLook(strip);
                if (along.flat && std::fabs(patchLook(beyond).tone.luma - along.tone.luma) > kSameLevel) {
                    cornerTones_[corner] = along.tone;
                    owner = ringOwner(tones, strip);
                    break;
                }
            }
        }
        owners.push_back(owner);
    }
    return owners;
}

FrameBacking::PatchLook FrameBacking::patchLook(const Patch& patch) const
{
    std::vector<double> luma, chroma;
    for (uint32_t y = patch.y0; y < patch.y0 + patch.deep; ++y)
        for (uint32_t x = patch.x0; x < patch.x0 + patch.wide; ++x) {
            luma.push_back(reduced_.at(x, y));
            chroma.push_back(chroma_.pixels.empty() ? 0.0 : chroma_.at(x, y));
        }
    // Flat: its levels and colour strengths spread little between the 10th
    // and 90th percentiles.
    auto spread = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() * 9 / 10] - values[values.size() / 10];
    };
    const bool flat = spread(luma) <= kFlatSpread && spread(chroma) <= 2 * kFlatSpread;
    return {BackingStrip::Tone{medianOf(std::move(luma)), medianOf(std::move(chroma))}, flat};
}

int FrameBacking::ringOwner(const std::vector<RingTone>& tones, const Patch& patch) const
{
    // The ring's tone that holds most of the ring's points within the patch,
    // or -1.
    std::vector<std::size_t> held(tones.size(), 0);
    std::size_t points = 0;
    for (std::size_t i = 0; i < ring_.size(); ++i) {
        const FramePoint p = ringPoint(i);
        if (uint32_t(p.x) < patch.x0 || uint32_t(p.x) >= patch.x0 + patch.wide || uint32_t(p.y) < patch.y0 ||
            uint32_t(p.y) >= patch.y0 + patch.deep)
            continue;
        ++points;
        for (std::size_t k = 0; k < tones.size(); ++k)
            held[k] += tones[k].onRing[i];
    }
    int owner = -1;
    for (std::size_t k = 0; k < tones.size(); ++k)
        if (2 * held[k] > points)
            owner = int(k);
    return owner;
}

bool FrameBacking::acrossQuarterOfEnds(const RingTone& tone) const
{
    const std::size_t w = reduced_.width, h = reduced_.lines;
    const auto shownAlong = [&](std::size_t first) {
        return std::size_t(std::count(tone.onRing.begin() + long(first), tone.onRing.begin() + long(first + w), 1));
    };
    return 4 * shownAlong(0) >= w && 4 * shownAlong(w + h) >= w;
}

bool FrameBacking::printedOver(const RingTone& tone) const
{
    // Walked in from the frame's edge where the ring shows the tone, a line
    // leaves its level and comes back to it within a couple of millimetres:
    // a mark over the tone. Across several millimetres of the frame's edge
    // (more than dust) that is print: the tone is the sheet's. The backing
    // ends in a step to the sheet that stays.
    constexpr double kDeepestMm = 40, kMarkMm = 2, kLeastPrintMm = 8;
    const double perMm = double(page_.xResolution) / reduced_.factor / 25.4;
    const long deepest = std::lround(kDeepestMm * perMm), mark = std::max(1L, std::lround(kMarkMm * perMm));
    const long w = long(reduced_.width), h = long(reduced_.lines);
    std::size_t marked = 0;
    for (std::size_t i = 0; i < ring_.size(); ++i) {
        if (!tone.onRing[i])
            continue;
        const FramePoint p = ringPoint(i);
        auto levelAt = [&](long d) { return reduced_.at(uint32_t(p.x + d * p.inX), uint32_t(p.y + d * p.inY)); };
        auto inside = [&](long d) {
            const long x = p.x + d * p.inX, y = p.y + d * p.inY;
            return x >= 0 && y >= 0 && x < w && y < h;
        };
        long d = 0;
        while (d < deepest && inside(d) && std::fabs(levelAt(d) - ring_[i]) <= kSameLevel)
            ++d;
        if (d >= deepest || !inside(d))
            continue;
        for (long back = d + 1; back <= d + mark && inside(back); ++back)
            if (std::fabs(levelAt(back) - ring_[i]) <= kSameLevel / 2) {
                ++marked;
                break;
            }
    }
    return double(marked) >= kLeastPrintMm * perMm;
}

bool FrameBacking::ofSetting(const BackingStrip::Tone& tone) const
{
    // Of the backing the caller sets: light or dark as the frame shows it
    // beside paper.
    return backing_ < 128 ? tone.luma <= kDarkestLight : tone.luma >= kLightestDark;
}

bool FrameBacking::onSettingSide(double luma) const
{
    // Dark or light as the caller's setting, whatever its colour.
    return backing_ < 128 ? luma < 128 : luma >= 128;
}

void FrameBacking::chooseBacking()
{
    // The backing's tone is the one the frame's flat corners show, each
    // backing unless the sheet covers it; a tone of the sheet's own paper
    // counts only where no other tone shows at a corner. Three corners or
    // more tell it for sure; so do more corners than any other tone shows
    // where the tone is dark or light as the caller's setting: one or two
    // corners of the other kind may be a band or a tint along the edge of
    // a sheet that fills the frame. Where tones tie,
    // the one of the caller's setting (light or dark) that is not the
    // paper's, with no print over it, nearest the setting's white or black,
    // masks the sheet and is taken for the backing's.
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
        // Of tones that tie, one with no print over it (the sheet's band
        // along an end flush with the window carries its title; the backing
        // is never printed on), then the one nearest the caller's white or
        // black. Print is looked for only over dark tones at two corners.
        const double nominal = backing_ < 128 ? 0 : 255;
        std::vector<int8_t> printed(tones.size(), -1);
        auto unprinted = [&](std::size_t k) {
            if (backing_ >= 128 || votes[k] < 2)
                return true;
            if (printed[k] < 0)
                printed[k] = printedOver(tones[k]) ? 1 : 0;
            return printed[k] == 0;
        };
        auto rank = [&](std::size_t k) {
            return std::make_tuple(votes[k] > 0 && !paperLike(k), votes[k], inSetting(k) && !paperLike(k),
                                   unprinted(k), -std::fabs(tones[k].luma - nominal));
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
        // the setting alone tells no backing then. On a dark backing, which
        // shows no shadow of the sheet to tell a strip by, neither does the
        // tone for want of a rival where the others are the paper's but for
        // the ring's own lines and the frame's outermost column there is not
        // of the tone: the sheet's edge within less than a pixel of the
        // frame's other side leaves the ring there uneven (a sheet as wide
        // as the window). A wider hair of the tone shows the backing beside
        // both sides. Backing along a whole end of the frame is the
        // feeder's own gap before or after a sheet. A tone across a quarter
        // or more of both ends is wider than such a band: the sheet lies
        // beside it, flush with the frame's other side.
        const bool alongSide = votes[chosen] == 2 && (owners[0] == owners[2] || owners[1] == owners[3]) &&
                               owners[0] != owners[1] && !acrossQuarterOfEnds(tones[chosen]);
        const int across = owners[0] == int(chosen) ? 1 : 0; // the top corner on the frame's other side
        auto edgeWithinHair = [&](int corner) {
            return owners[std::size_t(corner)] < 0 && paperWithinRing_[corner] &&
                   std::fabs(edgeColumnTone_[corner] - tones[chosen].luma) > kSameLevel;
        };
        bool sheetOpposite = alongSide && backing_ < 128 && edgeWithinHair(across) && edgeWithinHair(across + 2);
        for (std::size_t k = 0; k < tones.size(); ++k)
            sheetOpposite = sheetOpposite || (alongSide && k != chosen && paperLike(k) && votes[k] >= votes[chosen]);
        // With the setting light, a neutral tone of that side of middle
        // gray but darker than a light backing, along one side alone, may
        // as well be a band or a tint along a sheet as wide as the window
        // where another tone lies flat to a corner across the frame: it
        // tells no backing for sure. A gray backing is lighter, a coloured
        // one shows its colour; a strip of backing there still ends in the
        // sheet's shadow, which tells it. Where no corner across is flat,
        // the sheet's edge crosses them, backing beside it.
        const bool bandAlongSide = alongSide && backing_ >= 128 && !inSetting(chosen) &&
                                   tones[chosen].chroma < kLeastChromaStep &&
                                   (owners[std::size_t(across)] >= 0 || owners[std::size_t(across) + 2] >= 0);
        backingSure_ = votes[chosen] >= 3 || (votes[chosen] > 0 && rivals == 0 && !sheetOpposite && !bandAlongSide &&
                                              onSettingSide(tones[chosen].luma));
        backingTone_ = {tones[chosen].luma, tones[chosen].chroma};
        backingKnown_ = backingSure_ || (inSetting(chosen) && !paperLike(chosen) && !sheetOpposite);
        backingOnRing_ = tones[chosen].onRing;
        for (int corner = 0; corner < 4; ++corner) {
            backingCorner_[corner] = owners[std::size_t(corner)] == int(chosen);
            cornerTells_[corner] = owners[std::size_t(corner)] >= 0;
        }
        light_ = lightOnBacking();
        for (std::size_t i = 0; i < ring_.size(); ++i) {
            const FramePoint p = ringPoint(i);
            levelled[i] = ring_[i] - light_.at(double(p.x), double(p.y));
        }
    }
    ringLevel_ = levelled;
    // The backing is like the sheet's paper where the corners that show it
    // are of the paper's tone: they may be the paper itself.
    std::vector<double> corners, cornerColours;
    for (int corner = 0; corner < 4; ++corner)
        if (backingCorner_[corner]) {
            corners.push_back(cornerTones_[corner].luma);
            cornerColours.push_back(cornerTones_[corner].chroma);
        }
    const double cornerTone =
        corners.empty() ? backingTone_.luma
                        : std::accumulate(corners.begin(), corners.end(), 0.0) / double(corners.size());
    const double cornerColour =
        corners.empty() ? backingTone_.chroma
                        : std::accumulate(cornerColours.begin(), cornerColours.end(), 0.0) / double(corners.size());
    backingLikePaper_ = std::fabs(cornerTone - paperTone_) < kSameLevel / 2;
    backingColourApart_ = std::fabs(cornerColour - paperChroma_) > kSameLevel / 2;
    std::vector<double> level;
    for (std::size_t i = 0; i < ring_.size(); ++i)
        if (backingOnRing_[i])
            level.push_back(ringLevel_[i]);
    backingTone_.luma = medianOf(level);
}

void FrameBacking::measureBacking()
{
    // Each side of the frame, median-filtered along itself so that dust and
    // short stretches of paper do not count, spans a Coons patch over the
    // frame: the backing's level under every point, uneven light included.
    // The filter spans a few per cent of the side: a longer one flattens
    // light that falls off toward one end over the last few centimetres.
    const uint32_t w = reduced_.width, h = reduced_.lines;
    measureRing();
    const BackingStrip::Tone paper = measurePaperTone();
    paperTone_ = paper.luma;
    paperChroma_ = paper.chroma;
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
    backingChroma_ = chroma.empty() ? 0 : medianOf(chroma);
    chromaContrast_ = std::max(kLeastChromaStep, 4 * spreadAround(chroma, backingChroma_) + 4);
}

bool FrameBacking::colouredAt(std::size_t i) const
{
    return !chroma_.pixels.empty() && chroma_.pixels[i] > backingChroma_ + chromaContrast_;
}

FrameBacking::FramePoint FrameBacking::ringPoint(std::size_t i) const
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

FrameBacking::LightPlane FrameBacking::lightOnBacking() const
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

void FrameBacking::bridgeCuts(std::vector<double>& side, const std::vector<uint8_t>& cut,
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

BackingStrip::Tone FrameBacking::measurePaperTone() const
{
    // The sheet's paper is the ground its print lies on: the tone either
    // side of thin dark marks on an even ground, sampled along rows and
    // columns a few apart, and on a colour page its colour strength there,
    // the mean of the grounds of about that tone. On a page with little
    // print neither is known (NaN): no tone is then taken for the paper's.
    constexpr int kLeastInk = 24;   // a mark below its ground
    constexpr int kEvenGround = 12; // between the ground either side
    constexpr std::size_t kLeastMarks = 200;
    const uint32_t spacing = std::max(1u, page_.xResolution / 150);
    const uint32_t reach = 3 * spacing, apart = 16 * spacing;
    const bool colourPage = page_.kind == PixelKind::Color;
    const std::size_t pixelBytes = colourPage ? 3 : 1;
    auto luma = [&](const uint8_t* p) -> int { return colourPage ? lumaOf(p) : *p; };
    using ColourSums = std::array<double, 256>; // the grounds' colour strengths, summed by their level
    LevelCounts ground{};
    ColourSums groundColour{};
    std::mutex groundLock;
    // A point at `at` with its neighbours `apartBytes` before and after it.
    auto lookAt = [&](const uint8_t* at, std::size_t apartBytes, LevelCounts& found, ColourSums& colour) {
        const int before = luma(at - apartBytes), here = luma(at), after = luma(at + apartBytes);
        if (std::abs(before - after) < kEvenGround && (before + after) / 2 - here > kLeastInk) {
            const std::size_t level = std::size_t((before + after) / 2);
            ++found[level];
            if (colourPage)
                colour[level] += (chromaOf(at - apartBytes) + chromaOf(at + apartBytes)) / 2.0;
        }
    };
    auto keep = [&](const LevelCounts& found, const ColourSums& colour) {
        std::lock_guard<std::mutex> hold(groundLock);
        for (std::size_t v = 0; v < 256; ++v) {
            ground[v] += found[v];
            groundColour[v] += colour[v];
        }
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
        LevelCounts found{};
        ColourSums colour{};
        for (std::size_t r = first; r < last; ++r)
            for (uint32_t x = reach; x + reach < page_.width; x += spacing)
                lookAt(image_ + r * apart * rowBytes + x * pixelBytes, reach * pixelBytes, found, colour);
        keep(found, colour);
    });
    parallelRows(scanned, page_.width / apart * kPointWork, [&](std::size_t first, std::size_t last) {
        LevelCounts found{};
        ColourSums colour{};
        for (std::size_t r = first; r < last; ++r)
            for (uint32_t x = 0; x < page_.width; x += apart)
                lookAt(image_ + (reach + r * spacing) * rowBytes + x * pixelBytes, reach * rowBytes, found, colour);
        keep(found, colour);
    });
    std::size_t marks = 0;
    for (std::size_t count : ground)
        marks += count;
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    if (marks < kLeastMarks)
        return {unknown, unknown};
    const int half = int(kSameLevel / 2);
    // The paper's tone at `level`: the mean colour strength of the grounds
    // within half a tone's tolerance of it.
    auto paperAt = [&](int level) -> BackingStrip::Tone {
        if (!colourPage)
            return {double(level), unknown};
        const std::size_t points = sumAround(ground, level);
        return {double(level), points > 0 ? sumAround(groundColour, level) / double(points) : unknown};
    };
    std::size_t seen = 0;
    int median = 0;
    while (seen + ground[std::size_t(median)] <= marks / 2)
        seen += ground[std::size_t(median++)];
    // Print on a band along the sheet's edge lies on the band's ground: the
    // median of both grounds may fall between them, on neither (on a
    // backing of that tone). Where few marks lie at the median's level, the
    // paper is the level most of them lie on.
    const std::pair<int, std::size_t> densest = densestLevel(ground);
    if (2 * sumAround(ground, median) >= densest.second)
        return paperAt(median);
    seen = 0;
    for (int v = std::max(0, densest.first - half);; ++v) {
        seen += ground[std::size_t(v)];
        if (2 * seen > densest.second)
            return paperAt(v);
    }
}

double FrameBacking::levelAt(double x, double y) const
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

bool FrameBacking::sideEndsAt(int side, int end, double edge, const BackingStrip::Tone& tone, double angle) const
{
    // The frame's edge from the corner inward: the strip's tone as far as
    // the sheet's edge, another tone for a few millimetres past it.
    const double f = reduced_.factor, mm = page_.yResolution / 25.4;
    const double c = std::cos(angle), s = std::sin(angle);
    const std::size_t w = reduced_.width, h = reduced_.lines;
    const std::size_t first = side == 3 ? w : 2 * w + h;
    std::size_t within = 0, held = 0, past = 0, other = 0;
    for (std::size_t i = first; i < first + h; ++i) {
        const FramePoint p = ringPoint(i);
        const double x = (double(p.x) + 0.5) * f, y = (double(p.y) + 0.5) * f;
        const double inward = end == 0 ? (-x * s + y * c) - edge : edge - (-x * s + y * c);
        const bool same =
            std::fabs(ring_[i] - tone.luma) <= kSameLevel && std::fabs(ringChroma_[i] - tone.chroma) <= kSameLevel;
        if (inward < -2 * mm) {
            ++within;
            held += same;
        } else if (inward > 2 * mm && inward < 6 * mm) {
            ++past;
            other += !same;
        }
    }
    return 2 * held >= within && past > 0 && other == past;
}

} // namespace imgrefine
