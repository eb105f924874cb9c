#include "CornerWedge.h"

#include "PaperFinderMeasures.h"

#include <algorithm>
#include <cmath>

namespace imgrefine {

namespace {

constexpr double kInTone = 0.9;   // share of the wedge's points that must hold its tone
constexpr double kFewPoints = 8;  // a distance in holding fewer points tells no tone

} // namespace

CornerWedge::CornerWedge(const uint8_t* image, const PageFormat& page, const FrameBacking& backing)
    : image_(image), page_(page), backing_(backing)
{
}

bool CornerWedge::sidesInWedges(PaperGeometry& frame, int leastSides) const
{
    double depths[4];
    BackingStrip::Tone tones[4];
    bool found[4];
    for (int side = 0; side < 4; ++side)
        found[side] = wedgeEnd(frame, side, depths[side], tones[side]);
    // The backing beyond one side is the backing beyond another: where the
    // frame shows wedges of two tones, those of no other's tone are the
    // sheet's (a band along its end that the window cuts across).
    bool kept[4];
    int shown = 0;
    for (int side = 0; side < 4; ++side) {
        int others = 0, alike = 0;
        for (int other = 0; other < 4; ++other)
            if (other != side && found[other]) {
                ++others;
                alike += std::fabs(tones[other].luma - tones[side].luma) < kSameLevel &&
                         std::fabs(tones[other].chroma - tones[side].chroma) < backing_.chromaContrast();
            }
        kept[side] = found[side] && (others == 0 || alike > 0);
        shown += kept[side];
    }
    if (shown < std::max(1, leastSides))
        return false;
    if (kept[0])
        frame.top += depths[0];
    if (kept[1])
        frame.bottom -= depths[1];
    if (kept[2])
        frame.left += depths[2];
    if (kept[3])
        frame.right -= depths[3];
    return frame.right > frame.left && frame.bottom > frame.top;
}

void CornerWedge::profile(const PaperGeometry& frame, int side, int depth, std::vector<double> (&tones)[3],
                          std::vector<double>& counts) const
{
    const int channels = page_.kind == PixelKind::Color ? 3 : 1;
    for (auto& t : tones)
        t.assign(std::size_t(depth), 0);
    counts.assign(std::size_t(depth), 0);
    const double c = std::cos(frame.angle), s = std::sin(frame.angle);
    const long w = page_.width, h = page_.lines;
    // The distance in from the extent beyond the side at a point.
    auto inward = [&](double x, double y) {
        const double across = side < 2 ? -x * s + y * c : x * c + y * s;
        return side == 0 ? across - frame.top
               : side == 1 ? frame.bottom - across
               : side == 2 ? across - frame.left
                           : frame.right - across;
    };
    auto add = [&](long x, long y) {
        const double d = inward(x + 0.5, y + 0.5);
        if (d < 0 || d >= depth)
            return;
        const uint8_t* p = image_ + std::size_t(y) * page_.bytesPerLine + std::size_t(channels) * std::size_t(x);
        const std::size_t bin = std::size_t(d);
        for (int ch = 0; ch < channels; ++ch)
            tones[ch][bin] += p[ch];
        counts[bin] += 1;
    };
    // Only the points within `depth` of the frame's edge beyond the side
    // are read: the wedge lies along that edge.
    const long reach = long(std::ceil(depth / std::max(c, 0.5))) + 2;
    if (side >= 2) {
        for (long y = 0; y < h; ++y)
            for (long x = side == 2 ? 0 : std::max(0L, w - reach); x < (side == 2 ? std::min(w, reach) : w); ++x)
                add(x, y);
    } else {
        for (long y = side == 0 ? 0 : std::max(0L, h - reach); y < (side == 0 ? std::min(h, reach) : h); ++y)
            for (long x = 0; x < w; ++x)
                add(x, y);
    }
    for (int ch = 0; ch < channels; ++ch)
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (counts[i] > 0)
                tones[ch][i] /= counts[i];
}

bool CornerWedge::wedgeEnd(const PaperGeometry& frame, int side, double& depthIn, BackingStrip::Tone& tone) const
{
    // The wedge narrows from the frame's corner to the point where the
    // sheet's side leaves the frame's edge: it is at most as deep as the
    // frame's edge is turned across the side.
    const double edgeLength = side < 2 ? page_.width : page_.lines;
    const double widest = edgeLength * std::fabs(std::sin(frame.angle));
    const double dpi = page_.xResolution;
    const int blur = std::max(2, int(std::lround(dpi / 75)));
    const int inside = std::max(3, int(std::lround(dpi / 50)));
    if (widest < 2 * blur + 4)
        return false;
    const int depth = int(widest) + blur + inside;
    std::vector<double> tones[3], counts;
    profile(frame, side, depth, tones, counts);
    const int channels = page_.kind == PixelKind::Color ? 3 : 1;
    auto meanOver = [&](int ch, int from, int to) {
        double sum = 0, n = 0;
        for (int i = std::max(0, from); i < std::min(depth, to); ++i) {
            sum += tones[ch][std::size_t(i)] * counts[std::size_t(i)];
            n += counts[std::size_t(i)];
        }
        return n > 0 ? sum / n : 0.0;
    };
    // The wedge's end: where the tone of all the frame shows beyond it
    // steps most to the tone just past the blur.
    int best = -1;
    double bestStep = 0;
    for (int end = blur + 2; end <= int(widest) - 2; ++end) {
        double step = 0;
        for (int ch = 0; ch < channels; ++ch)
            step = std::max(step, std::fabs(meanOver(ch, end + blur, end + blur + inside) - meanOver(ch, 0, end - blur)));
        if (step > bestStep) {
            bestStep = step;
            best = end;
        }
    }
    if (best < 0 || bestStep < kSameLevel)
        return false;
    // The wedge holds one tone: all but a few of its points within half the
    // step of its mean.
    double out[3] = {0, 0, 0}, held = 0, all = 0;
    for (int ch = 0; ch < channels; ++ch)
        out[ch] = meanOver(ch, 0, best - blur);
    for (int i = 0; i < best - blur; ++i) {
        if (counts[std::size_t(i)] < kFewPoints)
            continue;
        bool inTone = true;
        for (int ch = 0; ch < channels; ++ch)
            inTone = inTone && std::fabs(tones[ch][std::size_t(i)] - out[ch]) <= bestStep / 2;
        held += inTone ? counts[std::size_t(i)] : 0;
        all += counts[std::size_t(i)];
    }
    if (all <= 0 || held < kInTone * all)
        return false;
    // And that tone is the backing's, not the paper's.
    tone = {};
    if (channels == 3) {
        tone.luma = (3 * out[0] + 6 * out[1] + out[2]) / 10;
        tone.chroma = std::max({out[0], out[1], out[2]}) - std::min({out[0], out[1], out[2]});
    } else {
        tone.luma = out[0];
    }
    if (!backing_.ofSetting(tone) || std::fabs(tone.luma - backing_.paperTone()) < kSameLevel)
        return false;
    depthIn = best;
    return true;
}

} // namespace imgrefine
