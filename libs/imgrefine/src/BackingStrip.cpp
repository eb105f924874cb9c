#include "BackingStrip.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace imgrefine {

namespace {

constexpr double kSigmaPerMad = 1.4826;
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
constexpr double kShadesApartMm = 4;
constexpr double kPointsResolution = 150; // dpi of the lines and their points
constexpr double kMostPoints = 4096;      // along a line: a side of a long page is sampled sparser
constexpr double kDeepestMm = 300;        // that a walk in from the frame's edge goes

// How far two tones lie apart, in brightness or in colour.
double apart(const BackingStrip::Tone& a, const BackingStrip::Tone& b)
{
    return std::max(std::fabs(a.luma - b.luma), std::fabs(a.chroma - b.chroma));
}

// The median of values between 0 and 255, to a quarter of a level, counted
// rather than sorted: a line's worth of them many times over.
class LevelMedian {
public:
    void add(double v) { ++bins_[std::size_t(v * 4)]; } // 0 <= v < 256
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

} // namespace

BackingStrip::BackingStrip(const uint8_t* image, const PageFormat& page, double angle, int side, double from,
                           double to, double frameEdge, double deepest, double paperTone)
    : image_(image), page_(page), cos_(std::cos(angle)), sin_(std::sin(angle)), alongX_(side < 2),
      step_(std::max(1.0, std::floor(page.xResolution / kPointsResolution))),
      along_(std::max(step_, std::ceil((to - from) / kMostPoints))), firstPoint_(std::floor(from) + 0.5),
      points_(to > firstPoint_ ? std::size_t((to - firstPoint_) / along_) + 1 : 0), frameEdge_(frameEdge),
      inward_(side == 0 || side == 2 ? 1.0 : -1.0), deepest_(std::size_t(std::clamp(deepest, 0.0, kDeepestMm * page.xResolution / 25.4) / step_)),
      paperTone_(paperTone),
      millimetre_(std::max<std::size_t>(2, std::size_t(std::lround(page.xResolution / 25.4 / step_))))
{
}

BackingStrip::Span BackingStrip::spanOf(std::size_t k) const
{
    // Point j of line k lies at (x0 + dx j, y0 + dy j), pixel centres at
    // n + 0.5; the line's points inside the frame are those from `from`
    // to before `to`, a pixel short of the frame's far edges so that each
    // point's four pixels lie inside it.
    Span span;
    const double across = boundAt(double(k) + 0.5);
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
        spans.push_back(spanOf(k));
        const Span& span = spans.back();
        const std::size_t inside = span.to - span.from;
        const bool usable = inside >= kLeastPoints && 2 * inside >= points_;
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
    // Lines down the page read a few bytes of each row: the rows a few
    // points on are fetched while these are measured.
    constexpr std::size_t kAhead = 12;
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
    for (std::size_t j = from; j < to; ++j) {
        if (!alongX_) {
            fetch(spans.front(), j + kAhead);
            fetch(spans.back(), j + kAhead);
        }
        for (std::size_t n = 0; n < spans.size(); ++n) {
            const Span& span = spans[n];
            if (values[n].empty() || j < span.from || j >= span.to)
                continue;
            const double fx = span.x0 + span.dx * double(j) - 0.5, fy = span.y0 + span.dy * double(j) - 0.5;
            const uint32_t px = uint32_t(fx), py = uint32_t(fy);
            const double wx = fx - px, wy = fy - py;
            auto blend = [&](double a, double b, double d, double e) {
                return (a + (b - a) * wx) * (1 - wy) + (d + (e - d) * wx) * wy;
            };
            const uint8_t* upper = image_ + std::size_t(py) * rowBytes;
            if (colour) {
                const uint8_t *a = upper + 3 * std::size_t(px), *d = a + rowBytes;
                auto strength = [](const uint8_t* p) {
                    return double(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
                };
                values[n][j - span.from] = blend(lumaOf(a), lumaOf(a + 3), lumaOf(d), lumaOf(d + 3));
                chroma[n][j - span.from] = blend(strength(a), strength(a + 3), strength(d), strength(d + 3));
            } else {
                const uint8_t *a = upper + px, *d = a + rowBytes;
                values[n][j - span.from] = blend(a[0], a[1], d[0], d[1]);
            }
        }
    }
    for (std::size_t n = 0; n < spans.size(); ++n)
        lines_.push_back(lineOf(spans[n], values[n], chroma[n]));
}

BackingStrip::Line BackingStrip::lineOf(const Span& span, const std::vector<double>& values,
                                        const std::vector<double>& chroma) const
{
    Line line;
    line.inside = values.size();
    line.usable = !values.empty();
    if (!line.usable)
        return line;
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

bool BackingStrip::marksAt(std::size_t k)
{
    // Print: points that stand out the same way on this line and the next
    // or the one before (print has height; noise does not repeat), more of
    // them than dust makes.
    const Line& here = line(k);
    const Line& after = line(k + 1);
    if (!here.usable)
        return false;
    if (here.shades)
        return true;
    const Line* before = k > 0 ? &line(k - 1) : nullptr;
    std::size_t count = 0;
    for (std::size_t i = 0; i < points_; ++i) {
        const int8_t mark = here.standOut[i];
        count += mark != 0 && ((before && before->usable && before->standOut[i] == mark) ||
                               (after.usable && after.standOut[i] == mark));
    }
    return count >= 3 && double(count) >= kMarkShare * double(here.inside);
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

std::size_t BackingStrip::stripFromEdge(Tone& tone, Tone& atEdge)
{
    // From the frame's edge (past lines mostly outside it, where the sheet
    // is turned), lines without marks whose tone runs on from one to the
    // next. Light falling off toward the frame's edge moves the tone along
    // the strip: at the frame's edge it is the tone the frame's outline
    // shows there.
    std::size_t k = 0;
    while (k < deepest_ && !line(k).usable)
        ++k;
    const std::size_t first = k;
    for (; k < deepest_; ++k) {
        if (!line(k).usable || marksAt(k) || (k > first && apart(line(k).tone, tone) > kDrift))
            break;
        tone = line(k).tone;
    }
    if (k - first < kLeastStripLines || k >= deepest_)
        return 0; // no strip, or nothing but one
    toneOver(first, std::min(k, first + millimetre_), atEdge);
    return k;
}

bool BackingStrip::shadowedStrip(Tone& tone)
{
    Tone atEdge;
    const std::size_t end = stripFromEdge(tone, atEdge);
    tone = atEdge;
    return end > 0 && std::fabs(tone.luma - paperTone_) >= kLeastStep && sheetPast(end, tone).shadow;
}

std::size_t BackingStrip::toldStrip()
{
    Tone tone, atEdge;
    const std::size_t end = stripFromEdge(tone, atEdge);
    if (end == 0)
        return 0;
    const bool backing = ofBacking(atEdge);
    if (backing_ && !backing)
        return 0; // of another tone than the backing's: the sheet's, whatever lies past it
    const SheetStart start = sheetPast(end, tone);
    if (!backing && !start.shadow)
        return 0; // where no backing is known, only the sheet's shadow tells it
    if (std::fabs(tone.luma - paperTone_) < kLeastStep && !(backing && start.shadow))
        return 0; // a margin of the sheet's own paper, unless it is the backing's that the shadow ends
    return start.line;
}

bool BackingStrip::ofBacking(const Tone& tone) const
{
    return backing_ && apart(tone, *backing_) < kSameTone;
}

BackingStrip::SheetStart BackingStrip::sheetPast(std::size_t end, const Tone& tone)
{
    // The sheet's shadow just past the strip dips below the tones either
    // side of it, which differ: one dark line within one tone is a rule
    // printed in a tint. A step of tone sets the sheet apart by itself.
    const std::size_t reach = millimetre_;
    double dip = 1e300;
    std::size_t dipAt = end;
    for (std::size_t j = end; j <= end + reach && j < deepest_; ++j)
        if (line(j).usable && line(j).tone.luma < dip) {
            dip = line(j).tone.luma;
            dipAt = j;
        }
    Tone sheet;
    if (!toneOver(end + reach + 1, end + 2 * reach + 2, sheet))
        return {};
    const bool step = apart(sheet, tone) >= kLeastStep;
    const bool shadow = tone.luma - dip >= kLeastDip && sheet.luma - dip >= kLeastDip / 2 &&
                        apart(sheet, tone) >= kSidesApart;
    if (!shadow)
        return {step ? end : 0, false};
    std::size_t start = dipAt + 1;
    while (start < end + 2 * reach && line(start).usable && line(start).tone.luma < (dip + sheet.luma) / 2)
        ++start;
    return {start, true};
}

bool BackingStrip::marksWithin(std::size_t first, std::size_t last)
{
    // Print or a photograph along a line, or a line across (a rule, a
    // tint's edge) that steps the tone.
    const Line* before = nullptr;
    for (std::size_t k = first; k < last && k < deepest_; ++k) {
        if (!line(k).usable)
            continue;
        if (marksAt(k) || (before && apart(line(k).tone, before->tone) >= kLeastStep))
            return true;
        before = &line(k);
    }
    return false;
}

bool BackingStrip::toneRunsOnAt(std::size_t k)
{
    // The tone a little way before the line and a little way past it, both
    // measured, the same.
    const std::size_t reach = millimetre_;
    Tone before, after;
    return k >= reach && toneOver(k - reach, k - reach / 2, before) && toneOver(k + reach / 2, k + reach + 1, after) &&
           apart(before, after) < kLeastStep;
}

double BackingStrip::settle(double found)
{
    const double linesFound = inward_ * (found - frameEdge_) / step_;
    const std::size_t told = toldStrip();
    if (linesFound <= double(told) + kSlack) {
        if (told == 0)
            return boundAt(0); // nothing told beyond a hair of the frame: none of it is taken
        return linesFound < double(told) - kSlack ? boundAt(double(told)) : found;
    }
    // The outline lies deeper: it takes what lies between only when that
    // holds no marks of the sheet and the outline does not run through a
    // band whose print starts there, where the tone runs on across it.
    const std::size_t depth = std::size_t(linesFound);
    const std::size_t first = told > 0 ? told + millimetre_ : 0;
    if (depth < first + millimetre_ || depth >= deepest_ || marksWithin(first, depth - millimetre_) ||
        toneRunsOnAt(depth))
        return boundAt(double(told));
    return found;
}

} // namespace imgrefine
