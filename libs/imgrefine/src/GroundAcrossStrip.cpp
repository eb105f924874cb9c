#include "GroundAcrossStrip.h"

#include "Median.h"

#include <algorithm>
#include <cmath>

namespace imgrefine {

namespace {

constexpr double kPieceMm = 1;   // of lines along the side, looked at together
constexpr int kLeastPieces = 2;  // in a row: a band or a tint, not a speck
constexpr double kInsideMm = 1;  // within the sheet, where the ground is looked at from
constexpr double kChunkMm = 0.5; // across the strip, of points averaged together
constexpr double kEdgeMm = 0.5;  // at the frame's edge, left out as the strip's walk leaves it out
constexpr double kClearMm = 1;   // at either end of the side: clear of the corners' shadows
constexpr double kBeyondMm = 2;  // past the bound: wider than the sheet's shadow, whose chunks blur it
constexpr double kEndsShare = 0.1; // of a side, at either end, that its strip's walk leaves out
constexpr double kLaneMm = 1;      // of lines along the side, whose tone is followed together
constexpr double kStretchMm = 1;   // along the sheet, between the looks at a lane's tone within it

} // namespace

GroundAcrossStrip::GroundAcrossStrip(const uint8_t* image, const PageFormat& page, const PaperGeometry& paper,
                                     double contrast, double chromaContrast)
    : page_(page)
    , paper_(paper)
    , contrast_(contrast)
    , chromaContrast_(chromaContrast)
    , axes_(image, page, paper.angle)
{
}

bool GroundAcrossStrip::groundAcross(int side, double bound, double edge, double from, double to,
                                     const BackingStrip::Tone& strip) const
{
    const double mm = page_.xResolution / 25.4;
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    const double outward = edge > bound ? 1 : -1;
    const double start = bound - outward * kInsideMm * mm;
    const int chunk = std::max(1, int(kChunkMm * mm / apart));
    std::vector<double> lines;
    for (double along = from + apart / 2; along < to; along += apart)
        lines.push_back(along);
    double lowest = 1e9, highest = -1e9, lowestChroma = 1e9, highestChroma = -1e9;
    double sum = 0, sumChroma = 0;
    const int inside = int(std::ceil(kInsideMm / kChunkMm));
    auto nearSideOf = [&](int c) { return start + outward * c * chunk * apart; };
    auto pastFrame = [&](int c) { return outward * (edge - (nearSideOf(c) + outward * chunk * apart)) < kEdgeMm * mm; };
    // The chunks up to the frame's edge: the first past it, from an
    // estimate held to the test itself (it holds from some chunk on).
    int chunks = std::max(0, int((outward * (edge - start) - kEdgeMm * mm) / (chunk * apart)));
    while (chunks > 0 && pastFrame(chunks - 1))
        --chunks;
    while (!pastFrame(chunks))
        ++chunks;
    // Chunk `c`'s tone: the median over the lines of each line's mean;
    // false where the frame's edge falls short of the farthest on half the
    // lines or more (a turned sheet's corner).
    auto chunkTone = [&](int c, double& luma, double& chroma) {
        return laneTone(side, lines, nearSideOf(c), outward, chunk, luma, chroma);
    };
    // The chunks at either end first: the sheet's edge between them, as on
    // most pieces, tells at once.
    if (chunks > 0) {
        double firstLuma, firstChroma, lastLuma, lastChroma;
        if (!chunkTone(0, firstLuma, firstChroma) || !chunkTone(chunks - 1, lastLuma, lastChroma) ||
            std::fabs(firstLuma - lastLuma) >= contrast_ || std::fabs(firstChroma - lastChroma) >= chromaContrast_)
            return false;
    }
    int beyond = 0; // chunks past the bound
    for (int c = 0; c < chunks; ++c) {
        double luma, chroma;
        if (!chunkTone(c, luma, chroma))
            return false;
        lowest = std::min(lowest, luma);
        highest = std::max(highest, luma);
        lowestChroma = std::min(lowestChroma, chroma);
        highestChroma = std::max(highestChroma, chroma);
        if (highest - lowest >= contrast_ || highestChroma - lowestChroma >= chromaContrast_)
            return false; // a step or a line across it: the sheet's edge, or print
        if (c >= inside) {
            sum += luma;
            sumChroma += chroma;
            ++beyond;
        }
    }
    // Past the bound by more than the sheet's shadow spans, and of another
    // tone than the strip's there.
    if (beyond * kChunkMm < kBeyondMm)
        return false;
    const double luma = sum / beyond, chroma = sumChroma / beyond;
    return std::fabs(luma - strip.luma) >= contrast_ || std::fabs(chroma - strip.chroma) >= chromaContrast_;
}

bool GroundAcrossStrip::runsAcross(int side, double bound, double edge, const BackingStrip::Tone& strip) const
{
    const double mm = page_.xResolution / 25.4;
    const double low = (side < 2 ? paper_.left : paper_.top) + kClearMm * mm;
    const double high = (side < 2 ? paper_.right : paper_.bottom) - kClearMm * mm;
    const double piece = kPieceMm * mm;
    int inRow = 0;
    for (double from = low; from + piece <= high; from += piece) {
        inRow = groundAcross(side, bound, edge, from, from + piece, strip) ? inRow + 1 : 0;
        if (inRow >= kLeastPieces)
            return true;
    }
    return false;
}

bool GroundAcrossStrip::laneTone(int side, const std::vector<double>& lines, double nearSide, double outward,
                                 int count, double& luma, double& chroma) const
{
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    lumas_.clear();
    chromas_.clear();
    for (double along : lines) {
        double l = 0, ch = 0;
        int in = 0;
        for (int j = 0; j < count; ++j) {
            double pl, pc;
            if (axes_.toneAt(side, along, nearSide + outward * (j + 0.5) * apart, pl, pc)) {
                l += pl;
                ch += pc;
                ++in;
            }
        }
        if (in == count) {
            lumas_.push_back(l / in);
            chromas_.push_back(ch / in);
        }
    }
    if (lumas_.empty() || 2 * lumas_.size() < lines.size())
        return false;
    luma = medianOf(lumas_);
    chroma = medianOf(chromas_);
    return true;
}

bool GroundAcrossStrip::laneRunsOn(int side, double bound, double edge, double from, double to,
                                   const BackingStrip::Tone& strip, double& reached, bool& offFrame) const
{
    const double mm = page_.xResolution / 25.4;
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    const double outward = edge > bound ? 1 : -1;
    const int chunk = std::max(1, int(kChunkMm * mm / apart));
    std::vector<double> lines;
    for (double along = from + apart / 2; along < to; along += apart)
        lines.push_back(along);
    // First, cheaply: what holds the lane's tone over two millimetres past
    // the bound is unlike the strip's at both ends of them.
    const double probe = std::ceil((kBeyondMm * mm - chunk * apart / 2) / apart) * apart;
    double nearLuma, nearChroma, farLuma, farChroma;
    auto unlikeStrip = [&](double luma, double chroma) {
        return std::fabs(luma - strip.luma) > contrast_ || std::fabs(chroma - strip.chroma) > chromaContrast_;
    };
    if (!laneTone(side, lines, bound, outward, chunk, nearLuma, nearChroma) ||
        !laneTone(side, lines, bound + outward * probe, outward, chunk, farLuma, farChroma) ||
        !unlikeStrip(nearLuma, nearChroma) || !unlikeStrip(farLuma, farChroma) ||
        std::fabs(nearLuma - farLuma) >= 2 * contrast_ || std::fabs(nearChroma - farChroma) >= 2 * chromaContrast_)
        return false;
    // The lane's tone along the sheet, a millimetre at a time from within
    // the bound back to the sheet's far side: held over most of it (a band
    // or the paper along the sheet's end, whatever lies over a stretch of
    // it), and unlike the strip's.
    const double far = boundOf(paper_, side ^ 1);
    std::vector<double> lumas, chromas;
    for (double at = bound - outward * kInsideMm * mm; outward * (at - far) > 0; at -= outward * kStretchMm * mm) {
        double luma, chroma;
        if (laneTone(side, lines, at, outward, chunk, luma, chroma)) {
            lumas.push_back(luma);
            chromas.push_back(chroma);
        }
    }
    if (lumas.empty())
        return false;
    const double within = medianOf(lumas), withinChroma = medianOf(chromas);
    std::size_t held = 0;
    for (std::size_t i = 0; i < lumas.size(); ++i)
        held += std::fabs(lumas[i] - within) < contrast_ && std::fabs(chromas[i] - withinChroma) < chromaContrast_;
    // Clear of the strip's tone: twice the least step apart, or more colour
    // than the strip by the backing's own least step, which the outline
    // already takes for no backing (a shadow or the lamp's falloff shifts a
    // gray backing's tone, never its colour).
    const bool unlike = std::fabs(within - strip.luma) >= 2 * contrast_ ||
                        std::fabs(withinChroma - strip.chroma) >= 2 * chromaContrast_ ||
                        withinChroma - strip.chroma >= chromaContrast_;
    if (2 * held < lumas.size() || !unlike)
        return false;
    // Followed past the bound half a millimetre at a time, moved a line at a
    // time, as long as it holds that tone.
    reached = bound;
    offFrame = false;
    for (double nearSide = bound; outward * (edge - nearSide) > 0; nearSide += outward * apart) {
        double luma, chroma;
        if (!laneTone(side, lines, nearSide, outward, chunk, luma, chroma)) {
            offFrame = true;
            break;
        }
        if (std::fabs(luma - within) >= contrast_ || std::fabs(chroma - withinChroma) >= chromaContrast_) {
            reached = toneChange(side, lines, nearSide, outward, chunk, within, withinChroma, reached);
            break;
        }
        // The window's middle: its nearer half at least holds the tone.
        reached = nearSide + outward * chunk * apart / 2;
    }
    return true;
}

double GroundAcrossStrip::toneChange(int side, const std::vector<double>& lines, double nearSide, double outward,
                                     int count, double within, double withinChroma, double held) const
{
    // What lies past the change: the window beyond the one that left the
    // tone, or that one where the frame ends there.
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    double pastLuma, pastChroma;
    if (!laneTone(side, lines, nearSide + outward * count * apart, outward, count, pastLuma, pastChroma) &&
        !laneTone(side, lines, nearSide, outward, count, pastLuma, pastChroma))
        return held;
    auto apartFrom = [&](double luma, double chroma, double l, double c) {
        const double inColour = chromaContrast_ > 0 ? std::fabs(chroma - c) / chromaContrast_ : 0;
        return std::max(std::fabs(luma - l) / contrast_, inColour);
    };
    // A line at a time from the window before, which held the tone, through
    // the one that left it: the first line nearer what lies past.
    for (double at = nearSide - outward * apart; outward * (nearSide + outward * count * apart - at) > 0;
         at += outward) {
        double luma, chroma;
        if (!laneTone(side, lines, at - outward * apart / 2, outward, 1, luma, chroma))
            return held;
        if (apartFrom(luma, chroma, pastLuma, pastChroma) < apartFrom(luma, chroma, within, withinChroma))
            return at - outward / 2;
    }
    return held;
}

double GroundAcrossStrip::endsRunOn(int side, double bound, double edge, const BackingStrip::Tone& strip) const
{
    const double mm = page_.xResolution / 25.4;
    const double low = side < 2 ? paper_.left : paper_.top, high = side < 2 ? paper_.right : paper_.bottom;
    const double end = kEndsShare * (high - low), lane = kLaneMm * mm;
    const double outward = edge > bound ? 1 : -1;
    double farthest = bound;
    // Two lanes side by side: a band, not a rule or a speck of dust. From a
    // millimetre within the sheet's corner, clear of its shadow.
    for (const double start : {low + kClearMm * mm, high - end}) {
        double lastReached = bound;
        bool lastShown = false, lastOff = false;
        for (double from = start; from + lane <= start + end - kClearMm * mm + lane / 2; from += lane) {
            double reached = bound;
            bool offFrame = false;
            const bool shown = laneRunsOn(side, bound, edge, from, from + lane, strip, reached, offFrame);
            if (shown && lastShown) {
                const double run = std::min(outward * (reached - bound), outward * (lastReached - bound));
                const double to = offFrame && lastOff ? edge : bound + outward * run;
                if (run >= kBeyondMm * mm && outward * (to - farthest) > 0)
                    farthest = to;
            }
            lastShown = shown;
            lastReached = reached;
            lastOff = offFrame;
        }
    }
    return farthest;
}

} // namespace imgrefine
