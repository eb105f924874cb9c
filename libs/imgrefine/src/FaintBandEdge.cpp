#include "FaintBandEdge.h"

#include "Median.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace imgrefine {

namespace {

constexpr double kPieceMm = 2;      // of a line, averaged together
constexpr double kClearMm = 1;      // at either end of the side: clear of the corners' blur
constexpr double kBlurMm = 0.5;     // each way of a step, that the optics' blur spreads it over
constexpr double kLeastMm = 1;      // of the band, and of the backing beyond it
constexpr double kNearEndMm = 1;    // each way of a sheet's end, left out: its blur
constexpr double kBesideEndMm = 3;  // each way of a sheet's end, looked at
constexpr double kLeastStep = 1.5;  // levels between band and backing: less is one tone
constexpr double kStepSigmas = 4;   // of the lines' spread about their tone, that a step stands out by
constexpr double kStrayShare = 0.1; // of the band's or the backing's lines off their tone: print, dust
constexpr double kGroundMm = 30;    // within the bound, whose lines' median is the sheet's ground

} // namespace

FaintBandEdge::FaintBandEdge(const uint8_t* image, const PageFormat& page, const PaperGeometry& paper)
    : page_(page)
    , paper_(paper)
    , axes_(image, page, paper.angle)
    , mm_(page.xResolution / 25.4)
    , apart_(std::max(1.0, double(page.xResolution) / 150))
{
}

double FaintBandEdge::lumaAt(int side, double along, double across) const
{
    double luma;
    return axes_.lumaAt(side, along, across, luma) ? luma : std::numeric_limits<double>::quiet_NaN();
}

double FaintBandEdge::meanAlong(int side, double across, double from, double to) const
{
    if (from > to)
        std::swap(from, to);
    double sum = 0;
    int count = 0;
    for (double along = from + apart_ / 2; along < to; along += apart_) {
        const double v = lumaAt(side, along, across);
        if (std::isnan(v))
            return v;
        sum += v;
        ++count;
    }
    return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}

std::vector<double> FaintBandEdge::lineTones(int side, double bound, double outward, double edge) const
{
    const double low = (side < 2 ? paper_.left : paper_.top) + kClearMm * mm_;
    const double high = (side < 2 ? paper_.right : paper_.bottom) - kClearMm * mm_;
    const double piece = kPieceMm * mm_;
    std::vector<double> tones, pieces;
    for (double across = bound + outward * apart_ / 2; outward * (edge - across) > kBlurMm * mm_;
         across += outward * apart_) {
        pieces.clear();
        for (double from = low; from + piece <= high; from += piece) {
            const double mean = meanAlong(side, across, from, from + piece);
            if (!std::isnan(mean))
                pieces.push_back(mean);
        }
        if (pieces.empty())
            break;
        tones.push_back(medianOf(pieces));
    }
    return tones;
}

bool FaintBandEdge::besideEnd(int side, double bound, double outward, double end, double endOutward,
                              std::size_t first, std::size_t last, std::size_t leastHeld,
                              double& difference) const
{
    std::vector<double> differences;
    for (std::size_t i = first; i < last; ++i) {
        const double across = bound + outward * (double(i) + 0.5) * apart_;
        const double near = endOutward * kNearEndMm * mm_, far = endOutward * kBesideEndMm * mm_;
        const double within = meanAlong(side, across, end - far, end - near);
        const double beyond = meanAlong(side, across, end + near, end + far);
        if (!std::isnan(within) && !std::isnan(beyond))
            differences.push_back(beyond - within);
    }
    if (differences.size() < leastHeld)
        return false;
    difference = medianOf(differences);
    return true;
}

bool FaintBandEdge::ofSheetGround(int side, double bound, double outward, double band, double step) const
{
    const double extent = side < 2 ? paper_.bottom - paper_.top : paper_.right - paper_.left;
    const double depth = std::min(kGroundMm * mm_, extent / 2);
    std::vector<double> ground = lineTones(side, bound, -outward, bound - outward * (depth + kBlurMm * mm_));
    if (ground.size() < 2)
        return false;
    return std::fabs(band - medianOf(std::move(ground))) < std::fabs(step) / 2;
}

double FaintBandEdge::edgeBeyond(int side, double bound, double edge) const
{
    const double outward = edge > bound ? 1 : -1;
    const std::vector<double> tones = lineTones(side, bound, outward, edge);
    const std::size_t n = tones.size();
    const std::size_t blur = std::size_t(std::ceil(kBlurMm * mm_ / apart_));
    const std::size_t least = std::size_t(std::ceil(kLeastMm * mm_ / apart_));
    if (n < 2 * (blur + least) + 1)
        return bound;
    // The line where the tone steps most between the millimetre before it
    // and the millimetre after it, past the blur either way.
    auto meanOver = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += tones[i];
        return sum / double(to - from);
    };
    std::size_t at = 0;
    double most = 0;
    for (std::size_t e = 2 * blur + least; e + blur + least <= n; ++e) {
        const double step = meanOver(e + blur, e + blur + least) - meanOver(e - blur - least, e - blur);
        if (std::fabs(step) > std::fabs(most)) {
            most = step;
            at = e;
        }
    }
    if (at == 0)
        return bound;
    const std::vector<double> bandLines(tones.begin() + long(blur), tones.begin() + long(at - blur));
    const std::vector<double> backingLines(tones.begin() + long(at + blur), tones.end());
    const double band = medianOf(bandLines), backing = medianOf(backingLines);
    const double step = backing - band;
    std::vector<double> spread;
    for (double t : bandLines)
        spread.push_back(std::fabs(t - band));
    for (double t : backingLines)
        spread.push_back(std::fabs(t - backing));
    const double sigma = kSigmaPerMad * medianOf(spread);
    if (std::fabs(step) < kLeastStep || std::fabs(step) < kStepSigmas * sigma)
        return bound;
    // Each of one tone: few of its lines off it by half the step.
    auto oneTone = [&](const std::vector<double>& lines, double tone) {
        std::size_t off = 0;
        for (double t : lines)
            off += std::fabs(t - tone) >= std::fabs(step) / 2;
        return double(off) <= kStrayShare * double(lines.size());
    };
    if (!oneTone(bandLines, band) || !oneTone(backingLines, backing))
        return bound;
    // The sheet's ends: the backing's tone beyond them beside the band,
    // the band's within; beside the backing, one tone across them.
    const double low = side < 2 ? paper_.left : paper_.top, high = side < 2 ? paper_.right : paper_.bottom;
    int shown = 0;
    for (double endOutward : {-1.0, 1.0}) {
        const double end = endOutward < 0 ? low : high;
        double besideBand = 0, besideBacking = 0;
        if (!besideEnd(side, bound, outward, end, endOutward, blur, at - blur, least, besideBand) ||
            !besideEnd(side, bound, outward, end, endOutward, at + blur, n, least, besideBacking))
            continue;
        if (besideBand * step <= 0 || std::fabs(besideBand) < std::fabs(step) / 2 ||
            std::fabs(besideBacking) >= std::fabs(step) / 2)
            return bound;
        ++shown;
    }
    // Where the frame shows neither end, the band is the sheet's own margin
    // only where its tone is the sheet's ground within the bound: paper
    // beyond a band or a photograph inset from the edge, the backing past it.
    if (shown == 0 && !ofSheetGround(side, bound, outward, band, step))
        return bound;
    // The edge where the tone crosses the middle between the two.
    const double middle = (band + backing) / 2;
    double position = double(at);
    for (std::size_t i = at - blur; i < at + blur && i + 1 < n; ++i)
        if ((tones[i] - middle) * step < 0 && (tones[i + 1] - middle) * step >= 0) {
            position = double(i) + 0.5 + (middle - tones[i]) / (tones[i + 1] - tones[i]);
            break;
        }
    return bound + outward * position * apart_;
}

} // namespace imgrefine
