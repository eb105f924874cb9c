#include "BackingStrip.h"

#include "Median.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace imgrefine {

namespace {

constexpr std::size_t kLeastPoints = 16; // of a line inside the frame
constexpr std::size_t kLeastStripLines = 2;
constexpr double kDrift = 2.5;      // tone change from one line of backing to the next that light may make
constexpr double kLeastStep = 8;    // between two tones that tells them apart
// Between the backing's tone where the frame surely shows it and a strip of
// the same backing: each a median of hundreds of points, apart by what the
// light's plane leaves over the frame and what JPEG moves a flat area.
constexpr double kSameTone = 4;
constexpr double kLeastDip = 8;     // of a shadow below the backing
constexpr double kSidesApart = 2.5; // tones either side of a shadow: one dark line within one tone is print
constexpr double kSlack = 2;        // lines between two bounds that agree
constexpr std::size_t kAcross = 3;  // points either side that a mark of print stands out from
constexpr double kLeastMark = 8;
constexpr double kMarkSigmas = 2.5;
constexpr double kMarkShare = 0.03; // of a line's points: more than dust
constexpr double kColourBlock = 16; // pixels: JPEG carries colour in blocks this wide
// Times the least contrast of a mark that print stands out by in a few
// places along its line; noise that blur spreads over neighbouring lines
// does not.
constexpr double kFarMark = 2;
constexpr std::size_t kLeastMarkPoints = 6; // a millimetre of them: more than a speck of dust
constexpr std::size_t kLeastMarkPlaces = 3; // along a line: print, not a speck or two of dust
constexpr double kShadesApartMm = 4;
constexpr double kPointsResolution = 150; // dpi of the lines and their points
constexpr double kMostPoints = 4096;      // along a line: a side of a long page is sampled sparser
constexpr double kDeepestMm = 300;        // that a walk in from the frame's edge goes
constexpr double kPieceMm = 2;            // of a line, compared with the strip on its own
constexpr double kLeastPieceStep = 6;     // between a piece and the strip that no noise makes
constexpr double kPieceSigmas = 3.5;      // of the noise of a piece's mean
constexpr double kStrayShare = 0.05;      // of a line's pieces off the strip's tone: dust, not the sheet
constexpr std::size_t kLeastStray = 3;    // pieces off the strip's tone that a speck of dust does not make
constexpr double kLeastChromaStep = 6;    // of a whole line's colour strength: a band told by its colour alone
constexpr double kStepShare = 0.1;        // of a line's pieces that step off it for good: the sheet
constexpr double kShadowShare = 0.8;      // of a line's pieces that the sheet's shadow darkens
constexpr double kDeepestShadow = 0.55;   // of the backing's tone that a shadow takes away at the most
constexpr double kShallowShadow = 0.4;    // of the backing's tone: a line darker still within one tone is ink
constexpr double kLightestShadowed = 128; // the darkest backing the sheet's shadow shows on
constexpr std::size_t kShadowLines = 3;   // across the sheet's shadow, blurred, at the most
constexpr double kPrintMm = 5;            // across a bar of print, past which its ground shows again
constexpr double kInkShare = 0.25;        // of a place's points on a strip that print darkens
constexpr std::size_t kLeastCrossings = 2; // marks of print across a step: more than a speck beside print
constexpr double kGroundShare = 0.8;      // of a bar's pieces back at the ground's tone past it
constexpr double kBandReachMm = 40;       // from the frame's edge, within which a band across a sheet's end lies

// The median of values between 0 and 255, to a quarter of a level, counted
// rather than sorted: a line's worth of them many times over.
class LevelMedian {
public:
    void add(double v) { ++bins_[unsigned(int(v * 4))]; } // 0 <= v < 256
    double median(std::size_t count) const
    {
        std::size_t seen = 0;
        for (std::size_t i = 0; i < bins_.size(); ++i) {
            seen += bins_[i];
            if (seen > count / 2)
                return (double(i) + 0.5) / 4;
        }
        return 0;
    }

private:
    std::array<uint32_t, 1024> bins_{}; // a line down a long page may hold 200 000 points
};

// A photograph: shades that change all along the line, from points to the
// points a few millimetres on, far beyond the noise. Light changing along
// the line, in a ramp or a step, moves few such pairs. Every fourth pair
// tells as much.
bool holdsShades(const std::vector<double>& values, double noise, std::size_t apart)
{
    constexpr std::size_t kEvery = 4;
    if (values.size() <= 4 * apart)
        return false;
    LevelMedian change;
    std::size_t count = 0;
    for (std::size_t i = apart; i < values.size(); i += kEvery, ++count)
        change.add(std::fabs(values[i] - values[i - apart]));
    const double spread = kSigmaPerMad * change.median(count);
    return spread > std::max(3 * std::sqrt(2.0) * noise, std::sqrt(2.0) * noise + 8);
}

// The span of a line's points a + b j (j = 0 ...) that lies within
// [low, high], narrowed into `first` and `last`.
void narrowTo(double a, double b, double low, double high, double& first, double& last)
{
    if (std::fabs(b) < 1e-12) {
        if (a < low || a > high)
            last = first - 1;
        return;
    }
    double from = (low - a) / b, to = (high - a) / b;
    if (from > to)
        std::swap(from, to);
    first = std::max(first, from);
    last = std::min(last, to);
}

// The points on one side of a step at each place along it, as many at
// each place, in one block: a side holds a few thousand places.
struct Places {
    std::size_t perPlace = 0;
    std::vector<double> points;
    std::size_t size() const { return perPlace == 0 ? 0 : points.size() / perPlace; }
    const double* at(std::size_t i) const { return points.data() + i * perPlace; }
};

// The median of the points inside the frame (NaN: none is).
double toneOfPlaces(const Places& places)
{
    std::vector<double> all;
    all.reserve(places.points.size());
    for (double v : places.points)
        if (!std::isnan(v))
            all.push_back(v);
    return all.empty() ? std::numeric_limits<double>::quiet_NaN() : medianOf(std::move(all));
}

// Whether place `i` holds ink below `below` over a stroke's width at least
// (two points) and over `share` of its points inside the frame, where noise
// darkens a few.
bool inked(const Places& places, std::size_t i, double below, double share)
{
    const double* first = places.at(i);
    const double* last = first + places.perPlace;
    const auto known = std::count_if(first, last, [](double v) { return !std::isnan(v); });
    const auto dark = std::count_if(first, last, [&](double v) { return v < below; });
    return dark >= 2 && double(dark) >= share * double(known);
}

std::size_t marksAcross(const Places& strip, const Places& sheet, double stripInk, double sheetInk,
                        std::size_t joined, std::size_t tallest)
{
    std::size_t marks = 0, first = 0, last = 0;
    bool open = false;
    auto close = [&]() {
        marks += open && first > 0 && last + 1 < strip.size() && last - first < tallest;
        open = false;
    };
    for (std::size_t i = 0; i < strip.size(); ++i) {
        if (!(inked(sheet, i, sheetInk, 0) && inked(strip, i, stripInk, kInkShare)))
            continue;
        if (open && i - last > joined)
            close();
        if (!open)
            first = i;
        open = true;
        last = i;
    }
    close();
    return marks;
}

} // namespace

BackingStrip::BackingStrip(const uint8_t* image, const PageFormat& page, double angle, int side, double from,
                           double to, double frameEdge, double deepest, double paperTone)
    : image_(image), page_(page), cos_(std::cos(angle)), sin_(std::sin(angle)), alongX_(side < 2),
      step_(std::max(1.0, std::floor(page.xResolution / kPointsResolution))),
      along_(std::max(step_, std::ceil((to - from) / kMostPoints))), firstPoint_(std::floor(from) + 0.5),
      points_(to > firstPoint_ ? std::size_t((to - firstPoint_) / along_) + 1 : 0),
      piece_(std::max<std::size_t>(4, std::size_t(std::lround(kPieceMm * page.xResolution / 25.4 / along_)))),
      frameEdge_(frameEdge),
      inward_(side == 0 || side == 2 ? 1.0 : -1.0), deepest_(std::size_t(std::clamp(deepest, 0.0, kDeepestMm * page.xResolution / 25.4) / step_)),
      paperTone_(paperTone),
      millimetre_(std::max<std::size_t>(2, std::size_t(std::lround(page.xResolution / 25.4 / step_))))
{
}

BackingStrip::Span BackingStrip::spanOf(double position) const
{
    // Point j of the line lies at (x0 + dx j, y0 + dy j), pixel centres at
    // n + 0.5; the line's points inside the frame are those from `from`
    // to before `to`, a pixel short of the frame's far edges so that each
    // point's four pixels lie inside it.
    Span span;
    const double across = boundAt(position);
    const double c = cos_, s = sin_, st = along_, t0 = firstPoint_;
    span.x0 = alongX_ ? t0 * c - across * s : across * c - t0 * s;
    span.y0 = alongX_ ? t0 * s + across * c : across * s + t0 * c;
    span.dx = alongX_ ? st * c : -st * s;
    span.dy = alongX_ ? st * s : st * c;
    double first = 0, last = double(points_) - 1;
    narrowTo(span.x0, span.dx, 0.5, page_.width - 1.5, first, last);
    narrowTo(span.y0, span.dy, 0.5, page_.lines - 1.5, first, last);
    if (last >= first) {
        span.from = std::size_t(std::ceil(first));
        span.to = std::max(span.from, std::size_t(std::floor(last)) + 1);
    }
    return span;
}

void BackingStrip::measureFrom(std::size_t first)
{
    // A few lines side by side, point by point across them: lines down
    // the page run across its rows, and this reads each row's bytes once.
    constexpr std::size_t kSideBySide = 8;
    std::vector<Span> spans;
    std::vector<std::vector<double>> values, chroma;
    const bool colour = page_.kind == PixelKind::Color;
    std::size_t from = points_, to = 0;
    for (std::size_t k = first; k < first + kSideBySide; ++k) {
        spans.push_back(spanOf(double(k) + 0.5));
        const Span& span = spans.back();
        const std::size_t inside = span.to - span.from;
        const bool usable = inside >= kLeastPoints && inside >= 2 * piece_;
        values.emplace_back(usable ? inside : 0);
        chroma.emplace_back(usable && colour ? inside : 0);
        if (usable) {
            from = std::min(from, span.from);
            to = std::max(to, span.to);
        }
    }
    const std::size_t rowBytes = page_.bytesPerLine;
    const std::size_t pixelBytes = colour ? 3 : 1;
    const std::size_t pageBytes = rowBytes * page_.lines;
    // Lines down the page read a few bytes of each row: the rows of the
    // next block of points (below) are fetched while these are measured.
    constexpr std::size_t kAhead = 32;
    auto fetch = [&](const Span& span, std::size_t j) {
        if (j >= span.to)
            return;
        const double fx = span.x0 + span.dx * double(j), fy = span.y0 + span.dy * double(j);
        if (fx < 0 || fy < 0)
            return;
        const std::size_t at = std::size_t(fy) * rowBytes + std::size_t(fx) * pixelBytes;
        if (at + rowBytes < pageBytes) {
            __builtin_prefetch(image_ + at);
            __builtin_prefetch(image_ + at + rowBytes);
        }
    };
    // The points of one line from `lo` to before `hi`.
    auto sample = [&](const Span& span, std::size_t lo, std::size_t hi, double* luma, double* strength) {
        for (std::size_t j = lo; j < hi; ++j) {
            const double fx = span.x0 + span.dx * double(j) - 0.5, fy = span.y0 + span.dy * double(j) - 0.5;
            const uint32_t px = uint32_t(fx), py = uint32_t(fy);
            const double wx = fx - px, wy = fy - py;
            auto blend = [&](double a, double b, double d, double e) {
                return (a + (b - a) * wx) * (1 - wy) + (d + (e - d) * wx) * wy;
            };
            const uint8_t* upper = image_ + std::size_t(py) * rowBytes;
            if (colour) {
                const uint8_t *a = upper + 3 * std::size_t(px), *d = a + rowBytes;
                auto strengthOf = [](const uint8_t* p) {
                    return double(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
                };
                luma[j - span.from] = blend(lumaOf(a), lumaOf(a + 3), lumaOf(d), lumaOf(d + 3));
                strength[j - span.from] = blend(strengthOf(a), strengthOf(a + 3), strengthOf(d), strengthOf(d + 3));
            } else {
                const uint8_t *a = upper + px, *d = a + rowBytes;
                luma[j - span.from] = blend(a[0], a[1], d[0], d[1]);
            }
        }
    };
    // A block of points of each line in turn: the rows the block reads stay
    // in the cache from one line to the next, and each line's points are
    // taken in a loop of their own.
    constexpr std::size_t kBlock = 32;
    for (std::size_t j0 = from; j0 < to; j0 += kBlock) {
        const std::size_t j1 = std::min(to, j0 + kBlock);
        if (!alongX_)
            for (std::size_t j = j0; j < j1; ++j) {
                fetch(spans.front(), j + kAhead);
                fetch(spans.back(), j + kAhead);
            }
        for (std::size_t n = 0; n < spans.size(); ++n) {
            const Span& span = spans[n];
            if (values[n].empty())
                continue;
            sample(span, std::max(j0, span.from), std::min(j1, span.to), values[n].data(),
                   colour ? chroma[n].data() : nullptr);
        }
    }
    for (std::size_t n = 0; n < spans.size(); ++n)
        lines_.push_back(lineOf(spans[n], values[n], chroma[n]));
}

BackingStrip::Line BackingStrip::lineAt(double position) const
{
    const Span span = spanOf(position);
    const bool colour = page_.kind == PixelKind::Color;
    const std::size_t inside = span.to - span.from;
    if (inside < kLeastPoints || inside < 2 * piece_)
        return Line();
    std::vector<double> values(inside), chroma(colour ? inside : 0);
    for (std::size_t j = span.from; j < span.to; ++j) {
        const double x = span.x0 + span.dx * double(j), y = span.y0 + span.dy * double(j);
        const double fx = x - 0.5, fy = y - 0.5;
        const uint32_t px = uint32_t(fx), py = uint32_t(fy);
        const double wx = fx - px, wy = fy - py;
        auto blend = [&](double a, double b, double d, double e) {
            return (a + (b - a) * wx) * (1 - wy) + (d + (e - d) * wx) * wy;
        };
        const uint8_t* upper = image_ + std::size_t(py) * page_.bytesPerLine;
        if (colour) {
            const uint8_t *a = upper + 3 * std::size_t(px), *d = a + page_.bytesPerLine;
            auto strength = [](const uint8_t* p) {
                return double(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
            };
            values[j - span.from] = blend(lumaOf(a), lumaOf(a + 3), lumaOf(d), lumaOf(d + 3));
            chroma[j - span.from] = blend(strength(a), strength(a + 3), strength(d), strength(d + 3));
        } else {
            const uint8_t *a = upper + px, *d = a + page_.bytesPerLine;
            values[j - span.from] = blend(a[0], a[1], d[0], d[1]);
        }
    }
    return lineOf(span, values, chroma);
}

BackingStrip::Line BackingStrip::lineOf(const Span& span, std::vector<double>& values,
                                        std::vector<double>& chroma) const
{
    Line line;
    line.inside = values.size();
    line.usable = !values.empty();
    if (!line.usable)
        return line;
    line.first = span.from;
    line.luma.assign(values.begin(), values.end());
    line.chroma.assign(chroma.begin(), chroma.end());
    LevelMedian luma;
    for (double v : values)
        luma.add(v);
    line.tone.luma = luma.median(values.size());
    if (!chroma.empty()) {
        LevelMedian strength;
        for (double v : chroma)
            strength.add(v);
        line.tone.chroma = strength.median(chroma.size());
    }

    // How far each point stands out from the points a little way either
    // side (print does; light changing along the line does not), against
    // the noise of that measure along the line.
    std::vector<double> standOut(values.size(), 0);
    LevelMedian size;
    for (std::size_t i = kAcross; i + kAcross < values.size(); ++i) {
        standOut[i] = values[i] - (values[i - kAcross] + values[i + kAcross]) / 2;
        size.add(std::fabs(standOut[i]));
    }
    const double spread = kSigmaPerMad * size.median(values.size() - 2 * kAcross);
    const double contrast = std::max(kLeastMark, kMarkSigmas * spread);
    line.standOut.assign(points_, 0);
    for (std::size_t i = 0; i < standOut.size(); ++i)
        if (std::fabs(standOut[i]) > contrast)
            line.standOut[span.from + i] = standOut[i] > 0 ? 1 : -1;
    // Far out: beyond twice the least contrast, or beyond the line's own
    // where its noise sets that higher (noise that repeats from line to line
    // passes the least contrast only where blur has smoothed it below that).
    line.standsFar.assign(points_, 0);
    const double far = std::max(contrast, kFarMark * kLeastMark);
    for (std::size_t i = 0; i < standOut.size(); ++i)
        line.standsFar[span.from + i] = std::fabs(standOut[i]) > far;
    // The points either side stand for half of it each: a point's own noise
    // is the spread over the root of 1.5.
    const std::size_t shadesApart = std::size_t(std::lround(kShadesApartMm * page_.xResolution / 25.4 / along_));
    line.shades = holdsShades(values, spread / std::sqrt(1.5), shadesApart);
    return line;
}

const BackingStrip::Line& BackingStrip::line(std::size_t k)
{
    while (lines_.size() <= k)
        measureFrom(lines_.size());
    return lines_[k];
}

bool BackingStrip::marksAt(std::size_t k, bool faintToo)
{
    // Print: points that stand out the same way on this line and the next
    // or the one before (print has height; noise does not repeat), more of
    // them than dust makes, in a few places along the line (a speck of dust
    // is one), far out in a few of them (a blurred scan's noise repeats from
    // line to line, but stands out little).
    constexpr std::size_t kJoined = 3; // points apart that belong to one mark
    const Line& here = line(k);
    const Line& after = line(k + 1);
    if (!here.usable)
        return false;
    if (here.shades)
        return true;
    const Line* before = k > 0 ? &line(k - 1) : nullptr;
    std::size_t count = 0, places = 0, last = 0, far = 0, farPlaces = 0, lastFar = 0;
    for (std::size_t i = 0; i < points_; ++i) {
        const int8_t mark = here.standOut[i];
        if (mark != 0 && ((before && before->usable && before->standOut[i] == mark) ||
                          (after.usable && after.standOut[i] == mark))) {
            places += count == 0 || i > last + kJoined;
            last = i;
            ++count;
            if (here.standsFar[i]) {
                farPlaces += far == 0 || i > lastFar + kJoined;
                lastFar = i;
                ++far;
            }
        }
    }
    return places >= kLeastMarkPlaces && (faintToo || farPlaces >= kLeastMarkPlaces) && count >= kLeastMarkPoints &&
           double(count) >= kMarkShare * double(here.inside);
}

bool BackingStrip::printRunsOn(std::size_t k)
{
    // A stroke of print crosses more than a line: marks on a line that the
    // next lines do not carry on are JPEG noise or specks scattered along it.
    constexpr std::size_t kStrokeLines = 2;
    if (!marksAt(k))
        return false;
    for (std::size_t j = k + 1; j <= k + kStrokeLines && j < deepest_; ++j)
        if (marksAt(j))
            return true;
    return false;
}

bool BackingStrip::toneOver(std::size_t first, std::size_t last, Tone& tone)
{
    LevelMedian luma, chroma;
    std::size_t count = 0;
    for (std::size_t j = first; j < last && j < deepest_; ++j)
        if (line(j).usable) {
            luma.add(line(j).tone.luma);
            chroma.add(line(j).tone.chroma);
            ++count;
        }
    tone = {luma.median(count), chroma.median(count)};
    return count > 0;
}

std::vector<double> BackingStrip::piecesOf(const Line& l, bool chroma) const
{
    const std::size_t pieces = (points_ + piece_ - 1) / piece_;
    const std::vector<float>& values = chroma ? l.chroma : l.luma;
    std::vector<double> means(pieces, std::numeric_limits<double>::quiet_NaN());
    // The line's points inside the frame, a piece's run of them at a time.
    for (std::size_t i = 0; i < values.size();) {
        const std::size_t p = (l.first + i) / piece_;
        const std::size_t end = std::min(values.size(), (p + 1) * piece_ - l.first);
        const double count = double(end - i);
        double sum = 0;
        for (; i < end; ++i)
            sum += values[i];
        if (2 * count >= double(piece_))
            means[p] = sum / count;
    }
    return means;
}

namespace {

// The differences between a line's pieces and the strip's, where both are
// measured.
struct PieceDifferences {
    std::vector<double> luma, chroma; // NaN where not measured
    double median = 0;                // of the luma differences
    double chromaMedian = 0;          // of the colour strength differences
    std::size_t measured = 0;
};

PieceDifferences differences(const std::vector<double>& pieces, const std::vector<double>& chroma,
                             const std::vector<double>& reference, const std::vector<double>& referenceChroma)
{
    PieceDifferences d;
    d.luma.assign(pieces.size(), std::numeric_limits<double>::quiet_NaN());
    d.chroma.assign(pieces.size(), 0.0);
    std::vector<double> measured;
    for (std::size_t p = 0; p < pieces.size(); ++p)
        if (!std::isnan(pieces[p]) && !std::isnan(reference[p])) {
            d.luma[p] = pieces[p] - reference[p];
            if (!chroma.empty())
                d.chroma[p] = chroma[p] - referenceChroma[p];
            measured.push_back(d.luma[p]);
        }
    d.measured = measured.size();
    if (!measured.empty()) {
        std::nth_element(measured.begin(), measured.begin() + long(measured.size() / 2), measured.end());
        d.median = measured[measured.size() / 2];
        if (!chroma.empty()) {
            std::vector<double> strength;
            for (std::size_t p = 0; p < pieces.size(); ++p)
                if (!std::isnan(d.luma[p]))
                    strength.push_back(d.chroma[p]);
            std::nth_element(strength.begin(), strength.begin() + long(strength.size() / 2), strength.end());
            d.chromaMedian = strength[strength.size() / 2];
        }
    }
    return d;
}

bool off(const PieceDifferences& d, std::size_t p, double tolerance, double chromaTolerance)
{
    return !std::isnan(d.luma[p]) && (std::fabs(d.luma[p]) > tolerance || std::fabs(d.chroma[p]) > chromaTolerance);
}

// A step along part of a side up to the paper and along the rest down to
// a band or a photograph darker than the backing: averaged together the
// two cancel out, and the edge would be sought at a level neither reaches.
// The pieces stepping the way most of them do tell the edge; those that
// step the other way are dropped.
void keepOneDirection(const PieceDifferences& stay, double tolerance, std::vector<uint8_t>& chosen,
                      std::size_t& stepping, double& level)
{
    std::size_t up = 0, down = 0;
    for (std::size_t p = 0; p < chosen.size(); ++p)
        if (chosen[p] && std::fabs(stay.luma[p]) > tolerance)
            ++(stay.luma[p] > 0 ? up : down);
    if (up == 0 || down == 0)
        return;
    const bool dropUp = down > up;
    for (std::size_t p = 0; p < chosen.size(); ++p)
        if (chosen[p] && std::fabs(stay.luma[p]) > tolerance && (stay.luma[p] > 0) == dropUp) {
            chosen[p] = 0;
            --stepping;
            level -= stay.luma[p];
        }
}

// The line of `past[from, to)` whose median lies lowest, the first of
// equal ones.
std::size_t darkestLine(const std::vector<PieceDifferences>& past, std::size_t from, std::size_t to)
{
    std::size_t darkest = from;
    for (std::size_t j = from + 1; j < to; ++j)
        if (past[j].median < past[darkest].median)
            darkest = j;
    return darkest;
}

// The highest median of the lines past line `from`: the tone a dip there
// climbs back to.
double highestPast(const std::vector<PieceDifferences>& past, std::size_t from)
{
    double highest = -1e300;
    for (std::size_t j = from + 1; j < past.size(); ++j)
        highest = std::max(highest, past[j].median);
    return highest;
}

// Whether the tone that a dip at line `darkest` climbs back to is another
// than the strip's: its brightness apart, or on a colour page its colour
// strength over the last two lines looked at (a JPEG frame spreads the
// sheet's colour over a block, so that it shows in full only there); paper
// of the backing's brightness may differ from it by its tint alone. One
// dark line within one tone, brightness and colour, is print.
bool sidesApart(const std::vector<PieceDifferences>& past, std::size_t darkest)
{
    if (std::fabs(highestPast(past, darkest)) >= kSidesApart)
        return true;
    const std::size_t n = past.size();
    if (n < darkest + 3)
        return false;
    const double last = past[n - 1].chromaMedian, before = past[n - 2].chromaMedian;
    return std::fabs(last) >= kLeastChromaStep && std::fabs(before) >= kLeastChromaStep && (last > 0) == (before > 0);
}

// Chooses the measured pieces of line `d` whose difference `dips` says
// lies below the strip, and counts them.
template <typename Dips>
std::size_t choosePieces(const PieceDifferences& d, std::vector<uint8_t>& chosen, Dips dips)
{
    std::size_t dipping = 0;
    for (std::size_t p = 0; p < chosen.size(); ++p) {
        chosen[p] = !std::isnan(d.luma[p]) && dips(d.luma[p]);
        dipping += chosen[p];
    }
    return dipping;
}

// A sheet turned a little against the strip's lines crosses from one of
// them to the next at one place along the side: its shadow dips on one
// line's pieces up to there and on the next line's past it, too few of
// either line's alone to tell. Chooses, of lines `first` and `next`, the
// pieces that dip on each side of the place where the most of them do so,
// at least `leastEach` on each line, marking in `onNext` those read on
// `next`, and counts them (none where no such place is).
template <typename Dips>
std::size_t chooseSlanted(const PieceDifferences& first, const PieceDifferences& next, std::vector<uint8_t>& chosen,
                          std::vector<uint8_t>& onNext, double leastEach, Dips dips)
{
    const std::size_t n = chosen.size();
    auto dipsOn = [&](const PieceDifferences& d, std::size_t p) { return !std::isnan(d.luma[p]) && dips(d.luma[p]); };
    // Pieces up to `k` read on one line, the rest on the other, either way.
    std::vector<std::size_t> firstBefore(n + 1, 0), nextBefore(n + 1, 0);
    for (std::size_t p = 0; p < n; ++p) {
        firstBefore[p + 1] = firstBefore[p] + dipsOn(first, p);
        nextBefore[p + 1] = nextBefore[p] + dipsOn(next, p);
    }
    std::size_t best = 0, at = 0;
    bool firstLeads = true;
    for (std::size_t k = 0; k <= n; ++k) {
        const double firstLeading = double(firstBefore[k]), nextTrailing = double(nextBefore[n] - nextBefore[k]);
        const double nextLeading = double(nextBefore[k]), firstTrailing = double(firstBefore[n] - firstBefore[k]);
        if (firstLeading >= leastEach && nextTrailing >= leastEach && firstLeading + nextTrailing > double(best))
            best = std::size_t(firstLeading + nextTrailing), at = k, firstLeads = true;
        if (nextLeading >= leastEach && firstTrailing >= leastEach && nextLeading + firstTrailing > double(best))
            best = std::size_t(nextLeading + firstTrailing), at = k, firstLeads = false;
    }
    if (best == 0)
        return 0;
    for (std::size_t p = 0; p < n; ++p) {
        onNext[p] = (p < at) != firstLeads;
        chosen[p] = dipsOn(onNext[p] ? next : first, p);
    }
    return best;
}

// Only a sheet of about the backing's tone leaves its slanted shadow to be
// read: every piece it was read on climbs back, on some line past its own
// (`first` or, marked in `onNext`, `next`), to the strip's tone. Print near
// the edge stays darker past its dip, and a band's edge never climbs back.
bool climbsBackToStrip(const std::vector<PieceDifferences>& past, const std::vector<uint8_t>& chosen,
                       const std::vector<uint8_t>& onNext, std::size_t first, std::size_t next, double tolerance)
{
    for (std::size_t p = 0; p < chosen.size(); ++p) {
        if (!chosen[p])
            continue;
        bool back = false;
        for (std::size_t j = (onNext[p] ? next : first) + 1; j < past.size() && !back; ++j)
            back = !std::isnan(past[j].luma[p]) && past[j].luma[p] >= -tolerance;
        if (!back)
            return false;
    }
    return true;
}

// Whether the pieces `chosen` that dip at line `darkest` of `past` climb
// back to within `tolerance` of the strip over the lines right past it, as
// they do past the sheet's shadow or a line across the side; print running
// on past the line (a column of text) keeps many of them down.
bool piecesClimbBack(const std::vector<PieceDifferences>& past, std::size_t darkest,
                     const std::vector<uint8_t>& chosen, double tolerance)
{
    std::size_t dipping = 0, back = 0;
    for (std::size_t p = 0; p < chosen.size(); ++p) {
        if (!chosen[p])
            continue;
        ++dipping;
        for (std::size_t j = darkest + 1; j < std::min(past.size(), darkest + 1 + kShadowLines); ++j)
            if (past[j].luma[p] >= -tolerance) { // NaN: not measured, not back
                ++back;
                break;
            }
    }
    return dipping > 0 && double(back) >= kShadowShare * double(dipping);
}

// The sheet's shadow as a shelf just past a strip: lines that dip below the
// strip at one level all along the side, by no more than `deepest`, the
// sheet past them darker still by a step.
struct Shelf {
    std::size_t first = 0, last = 0; // of `past`
    double level = 0, beyond = 0;    // below the strip: the shelf's, and the sheet's past it
};

// The first shelf of two lines or more and `widest` at the most that starts
// within a blurred shadow's lines of the strip's end; none where the lines
// past it show none.
std::optional<Shelf> shelfBeforeDarker(const std::vector<PieceDifferences>& past, double deepest, std::size_t widest)
{
    auto shades = [&](const PieceDifferences& d) {
        std::size_t dipping = 0;
        for (double v : d.luma)
            dipping += !std::isnan(v) && v <= -kLeastDip && v >= -deepest;
        return d.measured > 0 && double(dipping) >= kShadowShare * double(d.measured);
    };
    for (std::size_t first = 0; first < kShadowLines && first < past.size(); ++first) {
        if (!shades(past[first]))
            continue;
        std::size_t last = first;
        while (last + 1 < past.size() && shades(past[last + 1]) &&
               std::fabs(past[last + 1].median - past[first].median) <= kLeastStep / 2)
            ++last;
        if (last == first || last - first + 1 > widest || last + 2 >= past.size())
            return std::nullopt;
        Shelf shelf{first, last, (past[first].median + past[last].median) / 2, past[last + 2].median};
        if (past[last + 1].median > shelf.level - kLeastStep || shelf.beyond > shelf.level - kLeastStep)
            return std::nullopt;
        return shelf;
    }
    return std::nullopt;
}

} // namespace

const BackingStrip::Walk& BackingStrip::walk()
{
    if (walk_)
        return *walk_;
    walk_ = walkFrom(0);
    return *walk_;
}

BackingStrip::Walk BackingStrip::walkFrom(std::size_t start)
{
    // From line `start`, lines whose pieces keep to the strip's tone as it
    // runs (light may drift it slowly), without print, until a line leaves
    // it: there a shadow, a step or print ends the strip.
    Walk walk;
    Walk& w = walk;
    std::size_t k = start;
    while (k < deepest_ && !line(k).usable)
        ++k;
    w.first = w.end = k;
    if (k + 1 >= deepest_)
        return walk;
    const bool colour = page_.kind == PixelKind::Color;
    std::vector<double> reference = piecesOf(line(k), false), referenceChroma;
    if (colour)
        referenceChroma = piecesOf(line(k), true);
    // The noise of a piece's mean, from the changes between the first few
    // lines.
    double tolerance = kLeastPieceStep, chromaTolerance = 2 * kLeastPieceStep;
    {
        constexpr std::size_t kNoiseLines = 4;
        std::vector<double> spread, chromaSpread;
        std::vector<double> before = reference, beforeChroma = referenceChroma;
        for (std::size_t j = k + 1; j <= k + kNoiseLines && j < deepest_ && line(j).usable; ++j) {
            const std::vector<double> pieces = piecesOf(line(j), false);
            const std::vector<double> chroma = colour ? piecesOf(line(j), true) : std::vector<double>();
            const PieceDifferences d = differences(pieces, chroma, before, beforeChroma);
            for (std::size_t p = 0; p < d.luma.size(); ++p)
                if (!std::isnan(d.luma[p])) {
                    spread.push_back(std::fabs(d.luma[p] - d.median));
                    chromaSpread.push_back(std::fabs(d.chroma[p]));
                }
            before = pieces;
            beforeChroma = chroma;
        }
        auto sigmaOf = [](std::vector<double>& v) {
            if (v.empty())
                return 0.0;
            std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
            return kSigmaPerMad * v[v.size() / 2] / std::sqrt(2.0);
        };
        tolerance = std::max(kLeastPieceStep, kPieceSigmas * sigmaOf(spread));
        chromaTolerance = std::max(2 * kLeastPieceStep, kPieceSigmas * sigmaOf(chromaSpread));
    }
    std::vector<int8_t> wasOff(reference.size(), 0);
    std::vector<uint8_t> excluded(reference.size(), 0);
    auto medianOver = [](const std::vector<double>& values) {
        std::vector<double> v;
        for (double x : values)
            if (!std::isnan(x))
                v.push_back(x);
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    for (; k < deepest_; ++k) {
        const Line& l = line(k);
        if (!l.usable)
            break;
        const std::vector<double> pieces = piecesOf(l, false);
        const std::vector<double> chroma = colour ? piecesOf(l, true) : std::vector<double>();
        const PieceDifferences d = differences(pieces, chroma, reference, referenceChroma);
        // The strip's tone, before this line moves it, only where a piece
        // comes into the frame on this line.
        bool entering = false;
        for (std::size_t p = 0; p < pieces.size() && !entering; ++p)
            entering = !std::isnan(pieces[p]) && !excluded[p] && std::isnan(reference[p]);
        const double strip = entering ? medianOver(reference) : 0.0;
        const double stripChroma = entering && colour ? medianOver(referenceChroma) : 0.0;
        // A piece off the strip on this line and the one before, the same
        // way: noise does not stay.
        std::size_t stray = 0;
        for (std::size_t p = 0; p < d.luma.size(); ++p) {
            const int8_t now = off(d, p, tolerance, chromaTolerance) ? (d.luma[p] < 0 ? -1 : 1) : 0;
            stray += now != 0 && now == wasOff[p];
            wasOff[p] = now;
        }
        // The median of a few pieces, where the line comes into the frame,
        // carries their noise.
        const double drift = kDrift + tolerance / std::sqrt(double(std::max<std::size_t>(d.measured, 1)));
        const double chromaDrift =
            std::max(kDrift, kLeastChromaStep / 2) + chromaTolerance / std::sqrt(double(std::max<std::size_t>(d.measured, 1)));
        if (d.measured == 0 || std::fabs(d.median) > drift || std::fabs(d.chromaMedian) > chromaDrift ||
            (stray >= kLeastStray && double(stray) > kStrayShare * double(d.measured)) || printRunsOn(k))
            break;
        // The strip's tone follows light drifting along the walk; dust
        // leaves it as it was.
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            if (std::isnan(pieces[p]) || excluded[p])
                continue;
            if (std::isnan(reference[p])) {
                // A piece that comes into the frame as the walk goes on: of
                // the strip where it has the strip's tone, else the sheet
                // that the scan window cuts, which no strip ends.
                if (std::fabs(pieces[p] - strip - d.median) <= tolerance &&
                    (!colour || std::fabs(chroma[p] - stripChroma) <= chromaTolerance)) {
                    reference[p] = pieces[p];
                    if (colour)
                        referenceChroma[p] = chroma[p];
                } else {
                    excluded[p] = 1;
                }
            } else if (!off(d, p, tolerance, chromaTolerance)) {
                reference[p] += (pieces[p] - reference[p]) / 2;
                if (colour)
                    referenceChroma[p] += (chroma[p] - referenceChroma[p]) / 2;
            }
        }
    }
    w.end = k;
    if (w.end - w.first < kLeastStripLines || w.end >= deepest_) {
        w.end = w.first; // no strip, or nothing but one
        return walk;
    }
    toneOver(w.first, std::min(w.end, w.first + millimetre_), w.atEdge);
    endOf(w, reference, referenceChroma, tolerance, chromaTolerance);
    return walk;
}

double BackingStrip::lumaAtTurned(double along, double across) const
{
    const double c = cos_, s = sin_;
    const double x = alongX_ ? along * c - across * s : across * c - along * s;
    const double y = alongX_ ? along * s + across * c : across * s + along * c;
    const double fx = x - 0.5, fy = y - 0.5;
    if (fx < 0 || fy < 0 || fx >= page_.width - 1 || fy >= page_.lines - 1)
        return std::numeric_limits<double>::quiet_NaN();
    const uint32_t px = uint32_t(fx), py = uint32_t(fy);
    const double wx = fx - px, wy = fy - py;
    const bool colour = page_.kind == PixelKind::Color;
    const uint8_t* a = image_ + std::size_t(py) * page_.bytesPerLine + (colour ? 3 : 1) * std::size_t(px);
    const uint8_t* d = a + page_.bytesPerLine;
    auto value = [&](const uint8_t* p) { return colour ? double(lumaOf(p)) : double(*p); };
    const std::size_t next = colour ? 3 : 1;
    return (value(a) * (1 - wx) + value(a + next) * wx) * (1 - wy) + (value(d) * (1 - wx) + value(d + next) * wx) * wy;
}

double BackingStrip::endReach() const
{
    return 3 * page_.xResolution / 25.4;
}

double BackingStrip::leastBeyondEnd() const
{
    // Past the millimetre the edge's blur and the sheet's shadow take, a
    // few columns of backing, each the median of its lines.
    constexpr double kLeastColumns = 3;
    return page_.xResolution / 25.4 + kLeastColumns;
}

BackingStrip::Across BackingStrip::acrossEnd(double end, double outward, double fromLine, double toLine,
                                             double leastBeyond) const
{
    // Along a few millimetres across the sheet's end, the tone each way of
    // it and at it, over the lines from `fromLine` to `toLine`. Beyond the
    // end it reads as far as the frame holds, down to `leastBeyond`.
    constexpr std::size_t kMostLines = 48;
    const double reach = endReach(), near = page_.xResolution / 25.4;
    Across result;
    if (toLine <= fromLine)
        return result;
    const std::size_t count = std::min<std::size_t>(kMostLines, std::size_t(toLine - fromLine) + 1);
    std::vector<double> acrossAt;
    for (std::size_t n = 0; n < count; ++n)
        acrossAt.push_back(boundAt(fromLine + (toLine - fromLine) * (double(n) + 0.5) / double(count)));
    double beyond = reach;
    auto heldAt = [&](double offset) {
        for (double across : acrossAt)
            if (std::isnan(lumaAtTurned(end + outward * offset, across)))
                return false;
        return true;
    };
    while (!heldAt(beyond)) {
        if (beyond <= leastBeyond)
            return result; // the end, or what lies beyond it, is not all inside the frame
        beyond = std::max(beyond - 1, leastBeyond);
    }
    std::vector<std::vector<double>> columns; // per offset, over the lines
    std::vector<double> offsets;
    for (double o = -reach; o <= beyond; o += 1)
        offsets.push_back(o);
    columns.resize(offsets.size());
    for (double across : acrossAt) {
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const double v = lumaAtTurned(end + outward * offsets[i], across);
            if (std::isnan(v))
                return result; // the end, or what lies beyond it, is not all inside the frame
            columns[i].push_back(v);
        }
    }
    std::vector<double> profile, outside, inside;
    for (auto& column : columns) {
        std::nth_element(column.begin(), column.begin() + long(column.size() / 2), column.end());
        profile.push_back(column[column.size() / 2]);
    }
    double lowest = 1e300;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] >= near)
            outside.push_back(profile[i]);
        else if (offsets[i] <= -near)
            inside.push_back(profile[i]);
        else
            lowest = std::min(lowest, profile[i]);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    result.measured = true;
    if (backingLevelAt_) {
        const double across = boundAt((fromLine + toLine) / 2), along = end + outward * 2 * near;
        const double c = cos_, s = sin_;
        result.backing = alongX_ ? backingLevelAt_(along * c - across * s, along * s + across * c)
                                 : backingLevelAt_(across * c - along * s, across * s + along * c);
    }
    result.outside = median(outside);
    result.inside = median(inside);
    result.edge = std::fabs(result.inside - result.outside) >= kLeastStep ||
                  lowest <= std::min(result.inside, result.outside) - kLeastDip;
    return result;
}

bool BackingStrip::sheetRunsThrough(const Walk& w) const
{
    // The sheet's sides beside the strip, where the frame shows backing
    // beyond them: where either side's edge runs on through the strip to
    // the frame's edge, the strip is the sheet's (a tint of about the
    // backing's tone along the edge of a sheet the window cuts or that lies
    // flush with it).
    double fromLine = double(w.first) + double(millimetre_) / 2, toLine = w.sheetStart - double(millimetre_);
    // Told over a millimetre of the strip's lines: on a line or two, noise
    // alone dips below the backing as the sheet's shadow does. A narrower
    // strip is looked at over all its lines but the first and the two that
    // the step's blur reaches, where those are a millimetre.
    constexpr double kBlurLines = 2;
    if (toLine - fromLine < double(millimetre_)) {
        fromLine = double(w.first) + 1;
        toLine = w.sheetStart - kBlurLines;
    }
    if (!ends_ || toLine - fromLine < double(millimetre_))
        return false;
    for (double outward : {-1.0, 1.0}) {
        const Across across = acrossEnd(outward < 0 ? ends_->first : ends_->second, outward, fromLine, toLine);
        if (across.measured && across.edge)
            return true;
    }
    return false;
}

bool BackingStrip::endsShowBacking(const Walk& w) const
{
    // Each end is looked at over the lines that hold it and a few
    // millimetres each way of it inside the frame (a sheet turned against
    // the frame leaves the first lines of an end beyond the frame's edge;
    // an edge that runs through the strip runs through all of its lines).
    // An end tells only where the sheet's edge there shows just past the
    // strip, beside the sheet: no edge beside the strip is then no sheet.
    if (!ends_)
        return false;
    // An end close to the frame's edge (a sheet fed close to the window's
    // end) is read over what backing the frame holds beyond it, a few
    // columns at least past the blur of the edge and its shadow.
    const double reach = endReach(), beyond = leastBeyondEnd(), mm = double(millimetre_);
    bool told = false;
    for (double outward : {-1.0, 1.0}) {
        const double end = outward < 0 ? ends_->first : ends_->second;
        auto held = [&](double position) {
            const double across = boundAt(position);
            return !std::isnan(lumaAtTurned(end - outward * reach, across)) &&
                   !std::isnan(lumaAtTurned(end + outward * beyond, across));
        };
        // The lines from `from` to `to` that hold the end, when `least` of
        // them do.
        auto across = [&](double from, double to, double least) {
            while (from < to && !held(from))
                from += 1;
            while (to > from && !held(to))
                to -= 1;
            return to - from < least ? Across() : acrossEnd(end, outward, from, to, beyond);
        };
        // A strip of backing only a few millimetres across (a sheet fed
        // close to the window's side) still holds a millimetre of lines
        // clear of the frame's edge and of the shadow: enough to show
        // whether an edge of the sheet runs on through it.
        const Across strip = across(double(w.first) + mm / 2, w.sheetStart - mm, mm);
        if (strip.measured && strip.edge)
            return false;
        const Across sheet = across(w.sheetStart + mm / 2, w.sheetStart + 3 * mm, 2 * mm);
        told = told || (strip.measured && sheet.measured && sheet.edge);
    }
    return told;
}

bool BackingStrip::runsPastEnds(double sheetStart) const
{
    // Just past the step, the tone beyond each of the sheet's ends is the
    // stepped tone, not the backing's.
    if (!ends_ || !backingLevelAt_)
        return false;
    const double fromLine = sheetStart + double(millimetre_) / 2, toLine = sheetStart + double(millimetre_) * 3 / 2;
    for (double outward : {-1.0, 1.0}) {
        const Across across = acrossEnd(outward < 0 ? ends_->first : ends_->second, outward, fromLine, toLine);
        if (!across.measured || std::fabs(across.outside - across.backing) < kLeastStep ||
            std::fabs(across.outside - across.inside) >= kLeastStep)
            return false;
    }
    return true;
}

void BackingStrip::endOf(Walk& w, std::vector<double>& reference, std::vector<double>& referenceChroma,
                         double tolerance, double chromaTolerance)
{
    // Over the lines just past the strip: the sheet's shadow dips below the
    // strip and climbs back to the sheet within a millimetre or so; a step
    // leaves the strip's tone for good, along all the side or a stretch of
    // it; print alone tells neither.
    const bool colour = page_.kind == PixelKind::Color;
    const std::size_t reach = millimetre_ + 2;
    const std::size_t last = std::min(deepest_, w.end + reach + 1);
    std::vector<PieceDifferences> past;
    for (std::size_t j = w.end; j < last; ++j) {
        const Line& l = line(j);
        if (!l.usable)
            break;
        past.push_back(differences(piecesOf(l, false), colour ? piecesOf(l, true) : std::vector<double>(), reference,
                                   referenceChroma));
    }
    if (past.size() < 3)
        return;
    // The darkest line just past the strip, and the level past it.
    const std::size_t darkest = darkestLine(past, 0, std::min<std::size_t>(past.size(), reach / 2 + 2));
    const double dip = past[darkest].median;
    const double after = highestPast(past, darkest);
    // A shadow runs along all of the side, and no shadow is black: a line
    // darker than half the strip's tone is print (a rule). Only a light
    // backing shows the sheet's shadow.
    std::vector<uint8_t> chosen(reference.size(), 0);
    std::size_t dipping = choosePieces(past[darkest], chosen, [&](double d) { return d < -tolerance; });
    std::vector<double> strip;
    for (double r : reference)
        if (!std::isnan(r))
            strip.push_back(r);
    std::nth_element(strip.begin(), strip.begin() + long(strip.size() / 2), strip.end());
    const double stripLevel = strip.empty() ? 0 : strip[strip.size() / 2];
    const bool shadowLike = stripLevel >= kLightestShadowed && dip <= -kLeastDip && after - dip >= kLeastDip / 2 &&
                            dip >= -kDeepestShadow * stripLevel;
    auto shadowShare = [&](std::size_t count) {
        return double(count) >= kShadowShare * double(past[darkest].measured);
    };
    // Too few pieces dip on the darkest line alone: the shadow may run
    // slanted across it and a line next to it.
    std::vector<uint8_t> onNext;
    std::size_t next = darkest;
    if (shadowLike && !shadowShare(dipping))
        for (std::size_t other : {darkest - 1, darkest + 1}) {
            if (other >= past.size() || past[other].measured != past[darkest].measured)
                continue;
            std::vector<uint8_t> slantChosen(reference.size(), 0), slantOnNext(reference.size(), 0);
            // Each line holds the shadow along a good stretch of the side.
            const double leastEach = (1 - kShadowShare) * double(past[darkest].measured);
            const std::size_t slanted = chooseSlanted(past[darkest], past[other], slantChosen, slantOnNext,
                                                      leastEach, [&](double d) { return d < -tolerance; });
            if (shadowShare(slanted) && slanted > dipping &&
                climbsBackToStrip(past, slantChosen, slantOnNext, darkest, other, tolerance)) {
                dipping = slanted, next = other;
                chosen.swap(slantChosen);
                onNext.swap(slantOnNext);
            }
        }
    if (shadowLike && shadowShare(dipping)) {
        const double at = double(w.end + darkest) + 0.5;
        w.ending = Ending::Shadow;
        w.sidesApart = sidesApart(past, darkest);
        w.shadowDip = dip;
        w.dipClimbsBack = piecesClimbBack(past, darkest, chosen, tolerance);
        w.sheetStart = next == darkest ? crossing(chosen, reference, (dip + after) / 2, at, at + double(reach), true)
                                       : slantedStart(chosen, onNext, reference, (dip + after) / 2, at,
                                                      double(w.end + next) + 0.5, double(reach));
        // A line of print that the sheet's edge cuts dips as its shadow
        // would: the sheet starts where the strip's tone ends, before it.
        if (inkDarkerThanShadow(w.end + darkest, stripLevel))
            w.sheetStart = double(w.end);
        else if (w.sidesApart) // one dark line within one tone may be a rule
            w.shadowLines = w.sheetStart - double(w.end);
        return;
    }
    if (stripLevel >= kLightestShadowed && shadowPastRinging(w, reference, referenceChroma, stripLevel, reach / 2 + 2))
        return;
    // Where the sheet past its shadow is darker than the shadow (a band, a
    // tint or a photograph along its edge), the shadow climbs back nowhere:
    // it shows as a shelf of one shade all along the side, between the
    // strip and the sheet, that the sheet's own edge never makes. The sheet
    // starts where the tone leaves the shelf. A shelf of the paper's tone is
    // the sheet's margin before print or a band, on paper darker than the
    // backing.
    const std::optional<Shelf> shelf = stripLevel >= kLightestShadowed
                                           ? shelfBeforeDarker(past, kDeepestShadow * stripLevel, millimetre_)
                                           : std::nullopt;
    if (shelf && !nearPaper({stripLevel + shelf->level, 0})) {
        choosePieces(past[shelf->last + 1], chosen, [](double) { return true; });
        const double at = double(w.end + shelf->last) + 0.5;
        w.ending = Ending::Shadow;
        w.sidesApart = true;
        w.sheetStart = crossing(chosen, reference, (shelf->level + shelf->beyond) / 2, at, at + 2, false);
        w.shadowLines = w.sheetStart - double(w.end);
        return;
    }
    chosen.assign(reference.size(), 0);
    // A step: pieces that leave the strip's tone on a line just past its
    // end (the optics' blur and a slant spread a step over a line or two,
    // and noise may end the walk a line or two early) and stay off it the
    // same way two lines on.
    if (past.size() < 3)
        return;
    std::size_t stepping = 0, at = 0;
    double level = 0;
    auto stepAmong = [&]() {
        for (std::size_t j = 0; j + 2 < past.size() && stepping == 0; ++j) {
            const PieceDifferences& leave = past[j];
            const PieceDifferences& stay = past[j + 2];
            std::size_t count = 0;
            for (std::size_t p = 0; p < chosen.size(); ++p)
                count += off(leave, p, tolerance, chromaTolerance) && off(stay, p, tolerance, chromaTolerance) &&
                         (leave.luma[p] > 0) == (stay.luma[p] > 0);
            if (count < 2 || double(count) < kStepShare * double(leave.measured))
                continue;
            at = j;
            for (std::size_t p = 0; p < chosen.size(); ++p)
                if (off(leave, p, tolerance, chromaTolerance) && off(stay, p, tolerance, chromaTolerance) &&
                    (leave.luma[p] > 0) == (stay.luma[p] > 0)) {
                    chosen[p] = 1;
                    ++stepping;
                    level += stay.luma[p];
                }
        }
    };
    stepAmong();
    // A JPEG frame carries colour in blocks: a step's colour smears back
    // over the block it lies in, onto a dark backing that shows no shadow,
    // and the walk stops there on the colour alone, the brightness still
    // the strip's. The step is looked for a block further on.
    if (stepping == 0 && colour && stripLevel < kLightestShadowed && std::fabs(past.front().median) < kLeastStep &&
        std::fabs(past.front().chromaMedian) >= kLeastChromaStep / 2) {
        const std::size_t shown = past.size();
        const std::size_t further = std::min(deepest_, last + std::size_t(std::ceil(kColourBlock / step_)));
        for (std::size_t j = w.end + shown; j < further && line(j).usable; ++j)
            past.push_back(differences(piecesOf(line(j), false), piecesOf(line(j), true), reference, referenceChroma));
        stepAmong();
        if (stepping == 0)
            past.resize(shown);
    }
    // A band of the backing's brightness that its colour alone sets apart
    // steps the whole line's colour strength.
    for (std::size_t j = 0; j + 2 < past.size() && stepping == 0; ++j)
        if (std::fabs(past[j].chromaMedian) >= kLeastChromaStep &&
            std::fabs(past[j + 2].chromaMedian) >= kLeastChromaStep) {
            std::fill(chosen.begin(), chosen.end(), uint8_t(1));
            stepping = past[j].measured;
            at = j;
            level = 0; // no step of brightness to find the edge by: it lies where the line's colour steps
        }
    // Print past the strip that leaves the line's tone as it was: text on a
    // ground of the strip's tone, which tells no edge (a step's own edge may
    // stand out along a slanted line: the print is looked for past it).
    const std::size_t settled = w.end + std::min(at + 2, past.size() - 1);
    const bool marks =
        std::fabs(past[std::min(at + 2, past.size() - 1)].median) < kLeastStep && marksAt(settled) && !line(settled).shades;
    if (marks && printOnBrighterGround(w, stripLevel))
        return;
    // A bar of print darker than any shadow, the strip's tone back past it:
    // the strip is the ground the print lies on, the sheet's paper.
    const bool print = stepping > 0 && stripLevel >= kLightestShadowed &&
                       level / double(stepping) < -kDeepestShadow * stripLevel;
    if (print && !marks && toneResumes(chosen, reference, w.end + at + 2, tolerance) &&
        !bandAlongEdge(w, chosen, reference, double(w.end + at) + 0.5, level / double(stepping))) {
        w.ending = Ending::Marks;
        return;
    }
    if (stepping > 0 && !marks) {
        const double from = double(w.end + at) + 0.5;
        w.ending = Ending::Step;
        if (level != 0) // not the step of colour alone, which has no brightness to go by
            keepOneDirection(past[at + 2], tolerance, chosen, stepping, level);
        level /= double(stepping);
        double edge = from;
        if (colour && std::fabs(level) <= tolerance)
            brightnessStepPast(chosen, reference, referenceChroma, w.end + at, tolerance, edge, level);
        w.sheetStart = std::fabs(level) >= 1 ? crossing(chosen, reference, level / 2, edge - 1.5, edge + 2, level > 0)
                                             : edge;
        return;
    }
    if (!marks && colour) {
        // The pieces the sheet's colour alone sets off the strip, its
        // brightness still the strip's, just past its end.
        const PieceDifferences& first = past.front();
        std::vector<uint8_t> faded(reference.size(), 0);
        for (std::size_t p = 0; p < faded.size(); ++p)
            faded[p] = !std::isnan(first.luma[p]) && std::fabs(first.luma[p]) <= tolerance &&
                       std::fabs(first.chroma[p]) > chromaTolerance;
        if (stepPastFadedColour(w, first.median, first.chromaMedian, faded, reference, referenceChroma, tolerance))
            return;
    }
    w.ending = marks ? Ending::Marks : Ending::None;
}

bool BackingStrip::bandAlongEdge(const Walk& w, const std::vector<uint8_t>& chosen, const std::vector<double>& reference,
                                 double from, double level) const
{
    // Print on the sheet's margin stops short of the sheet's ends; a band
    // along the sheet's edge runs to them. Where the frame shows the sheet's
    // edge at its ends beside the bar and none beside the strip, the strip
    // is backing and the bar the band at the sheet's edge.
    Walk band = w;
    band.sheetStart = crossing(chosen, reference, level / 2, from - 1.5, from + 2, false);
    return endsShowBacking(band);
}

std::pair<double, double> BackingStrip::frameAlong(double across) const
{
    // The turned point (along, across) maps to the frame linearly in
    // `along`; each of its axes bounds the range that lies inside.
    const double c = cos_, s = sin_;
    const double x0 = alongX_ ? -across * s : across * c, dx = alongX_ ? c : -s;
    const double y0 = alongX_ ? across * c : across * s, dy = alongX_ ? s : c;
    double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
    auto bound = [&](double start, double slope, double extent) {
        // Points at 0.5 to extent - 0.5 hold a whole pixel's neighbourhood.
        if (std::fabs(slope) < 1e-12) {
            if (start < 0.5 || start >= extent - 0.5)
                high = low - 1;
            return;
        }
        double a = (0.5 - start) / slope, b = (extent - 0.5 - start) / slope;
        if (a > b)
            std::swap(a, b);
        low = std::max(low, a);
        high = std::min(high, b);
    };
    bound(x0, dx, double(page_.width));
    bound(y0, dy, double(page_.lines));
    return {low, high};
}

double BackingStrip::toneAlongFrameEdge(double fromLine, double toLine, double outward) const
{
    // Half a millimetre clear of the frame's edge, then two millimetres in.
    constexpr std::size_t kMostLines = 24;
    const double mm = page_.xResolution / 25.4;
    const std::size_t count = std::min<std::size_t>(kMostLines, std::size_t(std::max(0.0, toLine - fromLine)) + 1);
    std::vector<double> values;
    for (std::size_t n = 0; n < count; ++n) {
        const double across = boundAt(fromLine + (toLine - fromLine) * (double(n) + 0.5) / double(count));
        const auto [low, high] = frameAlong(across);
        if (!(high - low > 4 * mm))
            continue;
        const double edge = outward < 0 ? low : high;
        for (double t = mm / 2; t <= 2.5 * mm; t += 1)
            if (const double v = lumaAtTurned(edge - outward * t, across); !std::isnan(v))
                values.push_back(v);
    }
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

bool BackingStrip::endsAtFrameEdges(double low, double high) const
{
    // Within a millimetre of the frame's edge, or past it: the window cuts
    // the sheet there or lies flush with it, and no backing shows beyond.
    const double mm = page_.xResolution / 25.4;
    return ends_ && ends_->first <= low + mm && ends_->second >= high - mm;
}

bool BackingStrip::shallowLineAcrossFrame(const Walk& w) const
{
    // A sheet that runs to the frame's edges past both ends of a side (as
    // wide as the window, for its top or bottom) shows neither end beside
    // the strip there, and nothing but the line tells paper of the
    // backing's tone from it. A rule is ink, darker than any
    // shadow leaves a light backing; the sheet's shadow, as the optics
    // blur it, takes away a little of the strip's light. Past the shadow
    // the paper lies nearer the strip's tone than the line dips below it
    // (a hairline in a band lies in a tone far from the paper's), and the
    // line's pieces climb back to the strip's tone right past it (a column
    // of print goes on past it).
    const auto [low, high] = frameAlong(boundAt(w.sheetStart));
    return endsAtFrameEdges(low, high) && w.shadowDip >= -kShallowShadow * w.atEdge.luma && w.dipClimbsBack &&
           std::fabs(paperTone_ - w.atEdge.luma) < -w.shadowDip;
}

bool BackingStrip::endPrintStopsAtStrip(const Walk& w) const
{
    // A dark line within one tone may be a rule of the sheet's; but where
    // the sheet's end lies at the frame's edge (flush with the window or cut
    // by it) and a band or a photograph along that end stops at the line,
    // the strip's tone running on beside it to the frame's edge, the line
    // is the sheet's side: its corner shows there.
    if (!ends_)
        return false;
    const double mm = double(millimetre_), pixelsMm = page_.xResolution / 25.4;
    const double fromStrip = double(w.first) + mm / 2, toStrip = w.sheetStart - mm;
    const double fromSheet = w.sheetStart + mm / 2, toSheet = w.sheetStart + 2.5 * mm;
    if (toStrip - fromStrip < mm)
        return false;
    const auto [low, high] = frameAlong(boundAt(w.sheetStart));
    for (double outward : {-1.0, 1.0}) {
        const double end = outward < 0 ? ends_->first : ends_->second;
        const double edge = outward < 0 ? low : high;
        if (outward * (end - edge) < -pixelsMm)
            continue; // the end lies within the frame: its own look tells
        const double strip = toneAlongFrameEdge(fromStrip, toStrip, outward);
        const double sheet = toneAlongFrameEdge(fromSheet, toSheet, outward);
        if (std::fabs(strip - w.atEdge.luma) < kLeastStep && std::fabs(sheet - strip) >= kLeastStep)
            return true;
    }
    return false;
}

bool BackingStrip::shadowPastRinging(Walk& w, const std::vector<double>& reference,
                                     const std::vector<double>& referenceChroma, double stripLevel,
                                     std::size_t looked)
{
    // A JPEG frame rings about the sheet's shadow over the colour block it
    // lies in, so that the walk may stop up to a block short of it, the
    // lines between swinging either way about the strip's tone, without
    // print (print on a ground of the strip's tone is the sheet's). The
    // shadow is then the first line past them that dips below the strip
    // all along the side; those within `looked` lines of the walk's end
    // were looked at already.
    const bool colour = page_.kind == PixelKind::Color;
    const std::size_t block = std::size_t(std::ceil(kColourBlock / step_));
    const std::size_t last = std::min(deepest_, w.end + block + millimetre_ + 1);
    std::vector<PieceDifferences> past;
    for (std::size_t j = w.end; j < last && line(j).usable; ++j)
        past.push_back(differences(piecesOf(line(j), false), colour ? piecesOf(line(j), true) : std::vector<double>(),
                                   reference, referenceChroma));
    std::size_t lead = 0;
    double swing = 0;
    while (lead < past.size() && lead <= block && std::fabs(past[lead].median) < kLeastDip &&
           !marksAt(w.end + lead, true))
        swing += past[lead++].median;
    if (lead < looked || lead > block || lead + kShadowLines >= past.size() ||
        std::fabs(swing / double(lead)) > kDrift)
        return false;
    const std::size_t darkest = darkestLine(past, lead, lead + kShadowLines);
    const double dip = past[darkest].median;
    const double after = highestPast(past, darkest);
    std::vector<uint8_t> chosen(reference.size(), 0);
    const std::size_t dipping = choosePieces(past[darkest], chosen, [](double d) { return d <= -kLeastDip; });
    if (!(dip <= -kLeastDip && after - dip >= kLeastDip / 2 && dip >= -kDeepestShadow * stripLevel &&
          double(dipping) >= kShadowShare * double(past[darkest].measured)))
        return false;
    const double at = double(w.end + darkest) + 0.5;
    w.ending = Ending::Shadow;
    w.sidesApart = sidesApart(past, darkest);
    w.shadowDip = dip;
    w.dipClimbsBack = piecesClimbBack(past, darkest, chosen, kLeastDip);
    w.sheetStart = crossing(chosen, reference, (dip + after) / 2, at, at + double(millimetre_), true);
    return true;
}

bool BackingStrip::stepPastFadedColour(Walk& w, double lumaOff, double colourOff, const std::vector<uint8_t>& faded,
                                       const std::vector<double>& reference, const std::vector<double>& referenceChroma,
                                       double tolerance)
{
    // A JPEG frame spreads the sheet's colour, faded, over the strip's last
    // lines up to a colour block before the sheet's edge: a walk that such
    // a colour alone ends, its brightness still the strip's, stops short of
    // the sheet, which starts where the brightness steps a block on at the
    // most.
    // Where the colour spreads from a band or a photograph along part of
    // the side only, the line's median keeps the strip's colour: the
    // pieces it sets off tell the step.
    if (std::fabs(lumaOff) > kDrift)
        return false;
    const bool whole = std::fabs(colourOff) > kDrift;
    const std::size_t fadedCount = std::size_t(std::count(faded.begin(), faded.end(), uint8_t(1)));
    if (!whole && fadedCount < kLeastStray)
        return false;
    const std::vector<uint8_t> chosen = whole ? std::vector<uint8_t>(reference.size(), 1) : faded;
    double edge = double(w.end) + 0.5, level = 0;
    if (!brightnessStepPast(chosen, reference, referenceChroma, w.end, tolerance, edge, level))
        return false;
    w.ending = Ending::Step;
    w.sheetStart = crossing(chosen, reference, level / 2, edge - 1.5, edge + 2, level > 0);
    return true;
}

bool BackingStrip::printOnBrighterGround(Walk& w, double stripLevel)
{
    // Text run to within a hair of the sheet's edge ends the walk at the
    // edge itself, and its strokes hide the step there from the pieces; the
    // paper between them, each line's own ground, shows it. A ground that
    // stays brighter than the strip by a step over a millimetre past the
    // optics' blur is the sheet's paper, not the strip's with print on it.
    // The lines' ground tells only where the strip spans them: where the
    // sheet fills most of a line (the strip a wedge beside a turned sheet
    // that the window cuts) it is the sheet's all along.
    constexpr std::size_t kBlurLines = 2;
    const std::size_t from = w.end + kBlurLines, to = from + millimetre_;
    Tone strip;
    if (to >= deepest_ || !toneOver(std::max(w.first, w.end - std::min(w.end, millimetre_)), w.end, strip) ||
        std::fabs(strip.luma - stripLevel) >= kLeastStep)
        return false;
    for (std::size_t j = from; j < to; ++j)
        if (!line(j).usable || line(j).tone.luma - stripLevel < kLeastStep)
            return false;
    // The sheet starts where the lines' ground crosses halfway up the step.
    Tone paper;
    toneOver(from, to, paper);
    const double half = (stripLevel + paper.luma) / 2;
    double before = line(w.end - 1).tone.luma;
    for (std::size_t j = w.end; j < from; ++j) {
        const double level = line(j).tone.luma;
        if (level >= half) {
            const double t = level > before ? std::clamp((half - before) / (level - before), 0.0, 1.0) : 0.0;
            w.sheetStart = double(j) - 0.5 + t;
            w.ending = Ending::Step;
            return true;
        }
        before = level;
    }
    w.sheetStart = double(from) - 0.5;
    w.ending = Ending::Step;
    return true;
}

bool BackingStrip::brightnessStepPast(const std::vector<uint8_t>& chosen, const std::vector<double>& reference,
                                      const std::vector<double>& referenceChroma, std::size_t from, double tolerance,
                                      double& edge, double& level)
{
    // A JPEG frame carries colour in blocks of 16 pixels: a sheet's colour
    // spreads into the strip up to a block before the sheet's edge, faded,
    // while the brightness, carried pixel by pixel, steps at the edge. The
    // pieces that leave the strip by a little of the sheet's colour step in
    // brightness within a block on, and stay off the same way two lines on,
    // where the sheet starts; a colour that leaves the strip whole is the
    // sheet's edge itself (a photograph whose shades wander about the
    // strip's brightness).
    const std::size_t last = std::min(deepest_, from + std::size_t(std::ceil(kColourBlock / step_)) + 3);
    std::vector<double> mean, colour;
    for (std::size_t k = from; k < last; ++k) {
        const Line& l = line(k);
        if (!l.usable)
            break;
        const std::vector<double> pieces = piecesOf(l, false), strength = piecesOf(l, true);
        double sum = 0, chroma = 0, count = 0;
        for (std::size_t p = 0; p < pieces.size(); ++p)
            if (chosen[p] && !std::isnan(pieces[p]) && !std::isnan(reference[p])) {
                sum += pieces[p] - reference[p];
                chroma += strength[p] - referenceChroma[p];
                count += 1;
            }
        if (count == 0)
            break;
        mean.push_back(sum / count);
        colour.push_back(chroma / count);
    }
    for (std::size_t j = 0; j + 2 < mean.size(); ++j)
        if (std::fabs(mean[j]) > tolerance && std::fabs(mean[j + 2]) > tolerance &&
            (mean[j] > 0) == (mean[j + 2] > 0)) {
            for (std::size_t i = 0; i < std::max<std::size_t>(j, 1); ++i)
                if (std::fabs(colour[i]) >= std::fabs(colour[j + 2]) / 2)
                    return false;
            edge = double(from + j) + 0.5;
            level = mean[j + 2];
            return true;
        }
    return false;
}

bool BackingStrip::toneResumes(const std::vector<uint8_t>& chosen, const std::vector<double>& reference,
                               std::size_t from, double tolerance)
{
    // Print on the strip's ground (a bar of text, a heavy rule) ends within
    // a few millimetres and gives the ground back; the sheet's edge does
    // not.
    const std::size_t last = std::min(deepest_, from + std::size_t(kPrintMm * double(millimetre_)));
    std::size_t held = 0;
    for (std::size_t k = from; k < last; ++k) {
        const Line& l = line(k);
        if (!l.usable)
            return false;
        const std::vector<double> pieces = piecesOf(l, false);
        std::size_t measured = 0, back = 0;
        for (std::size_t p = 0; p < pieces.size(); ++p)
            if (chosen[p] && !std::isnan(pieces[p]) && !std::isnan(reference[p])) {
                ++measured;
                back += std::fabs(pieces[p] - reference[p]) <= tolerance;
            }
        // Two lines in a row: noise and grain do not hold it.
        held = measured > 0 && double(back) >= kGroundShare * double(measured) ? held + 1 : 0;
        if (held >= 2)
            return true;
    }
    return false;
}

double BackingStrip::crossing(const std::vector<uint8_t>& chosen, const std::vector<double>& reference, double level,
                              double from, double to, bool rising) const
{
    constexpr double kQuarter = 0.25;
    double before = std::numeric_limits<double>::quiet_NaN();
    for (double position = from; position <= to + 1e-9; position += kQuarter) {
        const Line l = lineAt(position);
        if (!l.usable)
            continue;
        const std::vector<double> pieces = piecesOf(l, false);
        double sum = 0, count = 0;
        for (std::size_t p = 0; p < pieces.size(); ++p)
            if (chosen[p] && !std::isnan(pieces[p]) && !std::isnan(reference[p])) {
                sum += pieces[p] - reference[p];
                count += 1;
            }
        if (count == 0)
            continue;
        const double value = sum / count;
        const bool past = rising ? value >= level : value <= level;
        if (past) {
            if (std::isnan(before) || position == from)
                return position;
            const double t = (level - before) / (value - before);
            return position - kQuarter + kQuarter * std::clamp(t, 0.0, 1.0);
        }
        before = value;
    }
    return from;
}

double BackingStrip::slantedStart(const std::vector<uint8_t>& chosen, const std::vector<uint8_t>& onNext,
                                  const std::vector<double>& reference, double level, double at, double nextAt,
                                  double reach) const
{
    // Each line's pieces climb back to the sheet from their own line; the
    // sheet starts, along the side, as far in as they do on the whole.
    std::vector<uint8_t> own(chosen.size(), 0), others(chosen.size(), 0);
    double ownCount = 0, otherCount = 0;
    for (std::size_t p = 0; p < chosen.size(); ++p) {
        own[p] = chosen[p] && !onNext[p];
        others[p] = chosen[p] && onNext[p];
        ownCount += own[p];
        otherCount += others[p];
    }
    const double ownStart = crossing(own, reference, level, at, at + reach, true);
    const double otherStart = crossing(others, reference, level, nextAt, nextAt + reach, true);
    return (ownStart * ownCount + otherStart * otherCount) / (ownCount + otherCount);
}

bool BackingStrip::stripOfBacking(const Walk& w)
{
    // Piece by piece over the strip's first millimetre, against the
    // backing's level the frame's ring carries there (light falling off
    // along the side moves both alike).
    if (!backingLevelAt_)
        return false;
    std::vector<double> differences;
    // Pieces off their line's own tone by a step, more of them than dust
    // makes, are the sheet's (a photograph, a band or print that a turned
    // sheet's corner brings into the strip's lines): the backing lies beside
    // all of the side. The sheet's shadow or light falling off moves a
    // whole line alike.
    std::size_t stepped = 0;
    for (std::size_t k = w.first; k < std::min(w.end, w.first + millimetre_); ++k) {
        const Line& l = line(k);
        if (!l.usable)
            continue;
        const Span span = spanOf(double(k) + 0.5);
        const std::vector<double> pieces = piecesOf(l, false);
        const std::size_t before = differences.size();
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            if (std::isnan(pieces[p]))
                continue;
            const double j = double(p * piece_) + double(piece_) / 2;
            differences.push_back(pieces[p] - backingLevelAt_(span.x0 + span.dx * j, span.y0 + span.dy * j));
        }
        const double own = medianOf(std::vector<double>(differences.begin() + long(before), differences.end()));
        if (k + 1 < w.end)
            stepped += std::size_t(std::count_if(differences.begin() + long(before), differences.end(),
                                                 [&](double d) { return std::fabs(d - own) >= kLeastStep; }));
    }
    if (differences.empty() || (stepped >= 2 && double(stepped) > kStepShare * double(differences.size())))
        return false;
    std::nth_element(differences.begin(), differences.begin() + long(differences.size() / 2), differences.end());
    // Its colour strength apart only as far as a band told by its colour
    // alone steps: on a dark backing a flat colour strength moves a few
    // levels from place to place (the noise clipped at black, JPEG's colour
    // blocks).
    return std::fabs(differences[differences.size() / 2]) < kSameTone &&
           (std::fabs(w.atEdge.chroma - backingChroma_) < kLeastChromaStep || tintedBySheet(w));
}

bool BackingStrip::lightLineWithinTone(const Walk& w)
{
    // The sheet past its edge holds a lighter tone than the backing for
    // more than a line's width; a hairline or a title across a band of
    // about the backing's tone has the band's tone again within a
    // millimetre. Only a backing too dark for the sheet's shadow leaves the
    // line to tell it: on a lighter one the shadow shows the sheet's edge.
    const std::size_t line = std::size_t(std::ceil(w.sheetStart));
    const std::size_t past = line + millimetre_ / 2;
    if (line < w.first + millimetre_ + millimetre_ / 2 || past + millimetre_ > deepest_)
        return false;
    const std::size_t before = line - millimetre_ / 2;
    Tone strip, within, beyond;
    return toneOver(before - millimetre_, before, strip) && strip.luma < kLightestShadowed &&
           toneOver(line, line + 2, within) &&
           within.luma - strip.luma >= kLeastStep && toneOver(past, past + millimetre_, beyond) &&
           std::fabs(beyond.luma - strip.luma) < kLeastStep / 2 &&
           std::fabs(beyond.chroma - strip.chroma) < kLeastChromaStep;
}

bool BackingStrip::printCrossesStep(const Walk& w) const
{
    // The sheet's edge ends its print: nothing of it lies on the backing
    // beyond. A band or a tint of about the backing's tone along the
    // sheet's side carries the lines of text that run into it, and a
    // person reads them on across its edge. A backing too dark for the
    // sheet's shadow leaves this alone to tell the band; on a lighter one
    // the shadow shows the sheet's edge where it falls, but a sheet may
    // cast none, and a tint of the backing's gray then ends in a step.
    if (!ends_)
        return false;
    const bool light = w.atEdge.luma >= kLightestShadowed;
    const double mm = page_.xResolution / 25.4, edge = boundAt(w.sheetStart);
    const auto [frameLow, frameHigh] = frameAlong(edge);
    // On a dark backing, only where the sheet's ends beside the strip lie
    // at the frame's edges (the window cuts the sheet there or lies flush
    // with it): no backing shows past them, and nothing else in the frame
    // tells a band running the whole of the side from the backing. Where
    // the frame shows what lies past an end, the look is left out, as on
    // the common frame with backing all round, where it would read every
    // side. On a light backing the look is made between the sheet's ends
    // wherever they lie: a strip there ends in a step only where no shadow
    // shows along it, and on the common frame it ends in the shadow.
    if (!light && !endsAtFrameEdges(frameLow, frameHigh))
        return false;
    const double low = std::max(frameLow, ends_->first), high = std::min(frameHigh, ends_->second);
    if (!(high - low > 4 * mm))
        return false;
    // A tint takes the strip to the frame's edge only where the sheet lies
    // square to the window: the side of a turned sheet leaves a wedge of
    // backing beside its tint, whatever the text across the tint tells.
    if (light && std::fabs(sin_) * (high - low) > mm)
        return false;
    // Each place along the step: its points clear of the step's blur on
    // the sheet's side, and on the strip's past the reach of a JPEG frame's
    // ringing about print at the sheet's edge; places and points as far
    // apart as the lines are.
    std::vector<double> intoSheet, intoStrip;
    for (double d = 0.25 * mm; d <= 1.25 * mm; d += step_)
        intoSheet.push_back(edge + inward_ * d);
    for (double d = std::max(0.5 * mm, kColourBlock / 2); d <= 2 * mm; d += step_)
        intoStrip.push_back(edge - inward_ * d);
    Places strip{intoStrip.size(), {}}, sheet{intoSheet.size(), {}};
    const std::size_t places = std::size_t((high - low) / step_) + 1;
    strip.points.reserve(places * strip.perPlace);
    sheet.points.reserve(places * sheet.perPlace);
    for (double along = low; along <= high; along += step_) {
        for (double across : intoSheet)
            sheet.points.push_back(lumaAtTurned(along, across));
        for (double across : intoStrip)
            strip.points.push_back(lumaAtTurned(along, across));
    }
    const double stripTone = toneOfPlaces(strip), sheetTone = toneOfPlaces(sheet);
    if (std::isnan(stripTone) || std::isnan(sheetTone) || sheetTone - stripTone < kLeastStep)
        return false;
    // Ink darker than the strip by more than noise, in line with ink
    // darker than midway from the strip to the sheet.
    return marksAcross(strip, sheet, stripTone - 2 * kLeastStep, (stripTone + sheetTone) / 2,
                       std::size_t(std::ceil(mm / 2 / step_)), std::size_t(kPrintMm * mm / step_)) >= kLeastCrossings;
}

bool BackingStrip::bandCrossesStrip(const Walk& w) const
{
    // A band across the sheet's end, where the window cuts the sheet or
    // lies flush with it, runs on from the sheet over a strip of its own to
    // the frame's edge: a person reads its title across the step. The
    // backing beside the sheet carries nothing of it. Read row by row in
    // from the frame's edge: the strip's tone, then the band's on both
    // sides of the step alike, then the strip's again (a turned sheet's
    // corner brings the sheet into the strip's rows from the frame's edge
    // on, and never between two stretches of the strip's tone).
    if (w.atEdge.luma >= kLightestShadowed || !ends_)
        return false;
    const double mm = page_.xResolution / 25.4, lines = double(millimetre_);
    const double fromStrip = double(w.first) + lines / 2, toStrip = w.sheetStart - lines;
    if (toStrip - fromStrip < lines)
        return false;
    auto spread = [&](double from, double to, std::size_t most) {
        std::vector<double> acrossAt;
        const std::size_t count = std::min<std::size_t>(most, std::size_t(to - from) + 1);
        for (std::size_t n = 0; n < count; ++n)
            acrossAt.push_back(boundAt(from + (to - from) * (double(n) + 0.5) / double(count)));
        return acrossAt;
    };
    constexpr std::size_t kStripLines = 16, kSheetLines = 8;
    const std::vector<double> strip = spread(fromStrip, toStrip, kStripLines);
    const std::vector<double> sheet = spread(w.sheetStart + lines / 2, w.sheetStart + 2.5 * lines, kSheetLines);
    std::vector<double> values;
    auto toneAt = [&](double along, const std::vector<double>& acrossAt) {
        values.clear();
        for (double across : acrossAt)
            if (const double v = lumaAtTurned(along, across); !std::isnan(v))
                values.push_back(v);
        if (2 * values.size() <= acrossAt.size())
            return std::numeric_limits<double>::quiet_NaN();
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    enum Row : int8_t { Strip, Off, Other };
    struct Run {
        Row row;
        std::size_t rows = 0, alike = 0; // rows of it, and of those the sheet's tone alike
    };
    const auto [low, high] = frameAlong(boundAt(w.sheetStart));
    const std::size_t leastRows = std::size_t(std::ceil(mm / step_)), blurRows = 3;
    for (double outward : {-1.0, 1.0}) {
        const double end = outward < 0 ? ends_->first : ends_->second;
        const double edge = outward < 0 ? low : high;
        // Past an end the frame shows more than a sliver beyond, the
        // backing runs on beside the strip: no band crosses it there.
        if (outward * (end - edge) < -endReach())
            continue;
        // Runs of rows of one kind, in from the frame's edge: of the strip's
        // tone, off it by two steps, or between (the blur of an edge).
        std::vector<Run> runs;
        for (double t = mm / 2; t <= kBandReachMm * mm && t < high - low; t += step_) {
            const double along = edge - outward * t;
            const double onStrip = toneAt(along, strip), onSheet = toneAt(along, sheet);
            const double off = std::fabs(onStrip - w.atEdge.luma);
            const Row row = off < kLeastStep ? Strip : off >= 2 * kLeastStep ? Off : Other;
            if (runs.empty() || runs.back().row != row)
                runs.push_back({row});
            ++runs.back().rows;
            runs.back().alike += row == Off && std::fabs(onStrip - onSheet) < kLeastStep;
        }
        // Between rows of the strip's tone, a millimetre of them at least
        // each side, the band: off the strip's tone two millimetres at
        // least, of the sheet's tone alike over half of them (its title
        // falls on the two sides differently), a blurred row or so apart.
        for (std::size_t first = 0; first + 2 < runs.size(); ++first) {
            if (!(runs[first].row == Strip && runs[first].rows >= leastRows))
                continue;
            std::size_t i = first + 1, offRows = 0, alike = 0;
            for (; i < runs.size() && runs[i].row != Strip; ++i) {
                if (runs[i].row == Other && runs[i].rows > blurRows)
                    break;
                offRows += runs[i].row == Off ? runs[i].rows : 0;
                alike += runs[i].alike;
            }
            if (i < runs.size() && runs[i].row == Strip && runs[i].rows >= leastRows && offRows >= 2 * leastRows &&
                2 * alike >= offRows)
                return true;
        }
    }
    return false;
}

bool BackingStrip::tintedBySheet(const Walk& w)
{
    // A JPEG frame carries colour in blocks of 16 pixels, and blur spreads
    // it too: a strip no wider than a block beside a coloured sheet shows a
    // faint trace of the sheet's colour, not a colour of its own.
    if (page_.kind != PixelKind::Color || double(w.end - w.first) * step_ > kColourBlock)
        return false;
    const std::size_t past = std::size_t(std::ceil(std::max(w.sheetStart, double(w.end)))) + 1;
    Tone sheet;
    if (!toneOver(past, past + millimetre_, sheet))
        return false;
    return w.atEdge.chroma - backingChroma_ < (sheet.chroma - backingChroma_) / 2;
}

bool BackingStrip::nearPaper(const Tone& tone) const
{
    return std::fabs(tone.luma - paperTone_) < kLeastStep; // false where the paper's tone is not known
}

bool BackingStrip::inkDarkerThanShadow(std::size_t k, double stripLevel)
{
    // A line of text that the sheet's edge cuts, just past a strip, dips
    // below it as a whole as the sheet's shadow does; but its strokes are
    // ink, darker than any shadow leaves the backing, where a shadow's
    // points all keep that much of the backing's light (dust aside). Text
    // runs along the side, into both halves of the line; a photograph that
    // a turned sheet's corner brings into one end of the shadow's line
    // does not.
    const Line& l = line(k);
    const double deepest = (1 - kDeepestShadow) * stripLevel;
    auto isInk = [&](float v) { return v < deepest; };
    const auto half = l.luma.begin() + long(l.luma.size() / 2);
    const auto inky = std::count_if(l.luma.begin(), l.luma.end(), isInk);
    return l.usable && double(inky) > kMarkShare * double(l.luma.size()) &&
           std::any_of(l.luma.begin(), half, isInk) && std::any_of(half, l.luma.end(), isInk);
}

bool BackingStrip::shadowedStrip(Tone& tone)
{
    const Walk& w = walk();
    tone = w.atEdge;
    return w.end > w.first && w.ending == Ending::Shadow && w.sidesApart &&
           !nearPaper(tone);
}

bool BackingStrip::shadowApart(Tone& tone)
{
    const Walk& w = walk();
    tone = w.atEdge;
    return w.end > w.first && w.ending == Ending::Shadow && w.sidesApart;
}

bool BackingStrip::stepsUp(Tone& tone)
{
    const Walk& w = walk();
    tone = w.atEdge;
    if (!endsInStep())
        return false;
    const std::size_t past = std::size_t(std::ceil(w.sheetStart)) + 1;
    Tone sheet;
    return toneOver(past, past + millimetre_, sheet) && sheet.luma - tone.luma >= kLeastStep;
}

double BackingStrip::settle()
{
    const Walk& w = walk();
    const double keep = boundAt(0); // nothing told beyond a hair of the frame: none of it is taken
    if (w.end == w.first)
        return keep;
    bool told = false;
    if (!backingLevelAt_) {
        // Where no backing is known, only the sheet's shadow tells it.
        told = w.ending == Ending::Shadow && w.sidesApart && !nearPaper(w.atEdge);
    } else if (stripOfBacking(w)) {
        // A strip of the backing's tone near the paper's goes at a step only
        // where the backing is known for sure (its shadow shows): else it
        // may be a margin of the sheet before a band.
        told = w.ending == Ending::Shadow || (w.ending == Ending::Step && (!nearPaper(w.atEdge) || backingSure_));
        // A dark line within one tone is print (a rule, a hairline in a
        // tint), unless the sheet's shadow shows along another side too, or
        // the frame shows the strip's tone beyond the sheet's ends with no
        // edge of the sheet running through it (a tint along a side of the
        // sheet runs through to the frame's edge with the sheet), where the
        // backing is known for sure.
        if (w.ending == Ending::Shadow && !w.sidesApart &&
            !(backingSure_ &&
              (shadowElsewhere_ || edgeAcrossFrame_ || endsShowBacking(w) || shallowLineAcrossFrame(w))) &&
            !endPrintStopsAtStrip(w))
            told = false;
    } // else of another tone than the backing's: the sheet's, whatever lies past it
    if (told && sheetRunsThrough(w))
        told = false;
    if (told && w.ending == Ending::Step && lightLineWithinTone(w))
        told = false;
    if (told && w.ending == Ending::Step && printCrossesStep(w))
        told = false;
    if (told && w.ending == Ending::Step && bandCrossesStrip(w))
        told = false;
    if (!told)
        return keep;
    // A step into a strip that runs on past both of the sheet's ends lies on
    // the backing (the feeder's own strip along the sheet's edge): the sheet
    // starts where that strip ends.
    if (w.ending == Ending::Step && runsPastEnds(w.sheetStart)) {
        if (!pastStrip_)
            pastStrip_ = walkFrom(std::size_t(std::ceil(w.sheetStart)) + 2);
        const Walk& past = *pastStrip_;
        if (past.end > past.first && (past.ending == Ending::Step || past.ending == Ending::Shadow))
            return boundAt(past.sheetStart);
    }
    return boundAt(pastShadowElsewhere(w, pastShadow(w, beforePrint(w))));
}

double BackingStrip::pastShadowElsewhere(const Walk& w, double start)
{
    // At a high resolution the sheet's shadow spans a few lines, and the
    // optics' blur leaves it hardly a line of its own shade: a step down
    // from a light strip into a band or a photograph about as dark as the
    // shadow or darker shows no shelf, and the step's middle lies at the
    // shadow's outer edge. The shadow is as wide along every side of the
    // sheet; where it shows whole along another, the sheet starts that far
    // past the strip's end here, every line between a dip below the strip
    // (no paper between) and the first at the shadow's depth.
    if (w.ending != Ending::Step || !(shadowLinesElsewhere_ <= double(millimetre_)) || start != w.sheetStart ||
        w.atEdge.luma < kLightestShadowed)
        return start;
    const double edge = double(w.end) + shadowLinesElsewhere_;
    if (edge <= start)
        return start;
    const double deepest = -kDeepestShadow * w.atEdge.luma;
    const double first = line(w.end).tone.luma - w.atEdge.luma;
    if (!line(w.end).usable || first > -kLeastDip || first < deepest)
        return start;
    for (std::size_t k = w.end + 1; double(k) + 0.5 < edge; ++k)
        if (k >= deepest_ || !line(k).usable || line(k).tone.luma - w.atEdge.luma > -kLeastDip)
            return start;
    return edge;
}

double BackingStrip::pastShadow(const Walk& w, double start)
{
    // The sheet's shadow is a narrow shelf of one shade, less than a
    // millimetre across, just beyond the sheet's edge. A step down from a
    // light strip into a band or a photograph darker still passes through
    // it, and the step's middle then lies within the shadow: where the
    // shadow shows along another side, the sheet starts where the tone
    // leaves the shelf (on its own, the foot of a line of print a few lines
    // past the sheet's edge makes such a shelf too).
    if (w.ending != Ending::Step || !shadowElsewhere_ || start != w.sheetStart || w.atEdge.luma < kLightestShadowed)
        return start;
    const double deepest = -kDeepestShadow * w.atEdge.luma;
    // A JPEG frame rings about the shadow over the colour block it lies in:
    // the walk may stop up to a block short of the shelf.
    const std::size_t block = std::size_t(std::ceil(kColourBlock / step_));
    const std::size_t last = std::min(deepest_, w.end + block + millimetre_ + 4);
    std::vector<double> below; // each line's tone below the strip's, from its end on
    for (std::size_t k = w.end; k < last && line(k).usable; ++k)
        below.push_back(line(k).tone.luma - w.atEdge.luma);
    auto shadowDeep = [&](double v) { return v <= -kLeastDip && v >= deepest; };
    for (std::size_t a = 0; a + 3 < below.size(); ++a) {
        if (!shadowDeep(below[a]))
            continue;
        std::size_t b = a;
        while (b + 1 < below.size() && shadowDeep(below[b + 1]) && std::fabs(below[b + 1] - below[a]) < kLeastStep)
            ++b;
        if (b == a)
            continue; // the blurred rim of the shadow, or of the step
        if (b - a + 1 > millimetre_ || b + 2 >= below.size())
            return start;
        // The tone past the shelf lower by two steps on the two lines after
        // it; or, where the optics' blur leaves the first of them a mixed
        // line a step below, far lower on the second.
        const double shelf = (below[a] + below[b]) / 2, past = below[b + 2];
        const bool sharp = below[b + 1] < shelf - 2 * kLeastStep;
        const bool blurred = below[b + 1] < shelf - kLeastStep && past < shelf - 4 * kLeastStep;
        if (!(sharp || blurred) || past >= shelf - 2 * kLeastStep)
            return start;
        // Past a shadow the content stays darker; the tone coming back to
        // the shelf's for two lines is print on its ground, the sheet's paper.
        for (std::size_t k = b + 3; k < below.size(); ++k)
            if (std::fabs(below[k] - shelf) < kLeastStep && std::fabs(below[k - 1] - shelf) < kLeastStep)
                return start;
        const double middle = (shelf + past) / 2;
        const std::size_t i = below[b + 1] > middle ? b + 1 : b;
        const double t = std::clamp((middle - below[i]) / (below[i + 1] - below[i]), 0.0, 1.0);
        const double edge = double(w.end + i) + 0.5 + t;
        // No further in than a millimetre past the step's middle, unless the
        // lines before the shelf (its rim aside) keep the strip's tone: the
        // walk stopped on the ringing short of it.
        bool ringing = a <= block;
        for (std::size_t k = 0; k + 1 < a && ringing; ++k)
            ringing = std::fabs(below[k]) < kLeastDip;
        return edge > start && (edge <= start + double(millimetre_) || ringing) ? edge : start;
    }
    return start;
}

double BackingStrip::beforePrint(const Walk& w)
{
    // No line the crop takes holds the sheet's print. Where the edge found
    // past the strip lies beyond a line of print (text run to within a
    // millimetre of a sheet whose paper is of about the backing's tone:
    // its first strokes pass for the sheet's shadow or for the step's far
    // side), the sheet starts where the strip's tone ends.
    const std::size_t past = std::size_t(std::ceil(w.sheetStart)) + 1;
    if (past >= deepest_ || !line(past).usable)
        return w.sheetStart;
    // A line darker as a whole than the tones either side is the sheet's
    // shadow, whose ragged or blocky edge may stand out along it as print
    // does, not print on the paper.
    const double ground = std::min(w.atEdge.luma, line(past).tone.luma) - kLeastDip;
    // Where the walk ended in the shadow and the sheet past it is darker
    // than the backing, the shadow's blurred outer rim, a dip or more
    // below the strip and above the sheet, is the shadow fading, not print.
    const bool endedInShadow = w.ending == Ending::Shadow;
    const double rimTop = w.atEdge.luma - kLeastDip, rimFoot = line(past).tone.luma + kLeastDip;
    auto shadowRim = [&](double tone) { return endedInShadow && tone <= rimTop && tone >= rimFoot; };
    for (std::size_t k = w.end + 1; double(k) + 0.5 < w.sheetStart && k < deepest_; ++k)
        if (line(k).usable && !line(k).shades && line(k).tone.luma >= ground && !shadowRim(line(k).tone.luma) &&
            marksAt(k, true))
            return double(w.end);
    return w.sheetStart;
}

} // namespace imgrefine
