#include "ShadowAcrossWedge.h"

#include "Median.h"
#include "ReducedLuma.h"

#include <algorithm>
#include <cmath>

namespace imgrefine {

namespace {

constexpr double kPieceMm = 1;           // of lines along the side, whose tones are taken together
constexpr double kBesideMm = 2;          // past the wedge's widest: the shadow and the blur of its edge
constexpr double kPastShadowMm = 1;      // past the shadow, where the tone climbs back to the sheet's
constexpr double kWidestShadowMm = 1.5;  // of the sheet's shadow: a band is wider
constexpr double kLeastDip = 8;          // of the sheet's shadow below the backing
constexpr double kDeepestShadow = 0.55;  // of the backing's level that the shadow takes away at the most
constexpr double kLightestShadowed = 128; // the darkest backing the sheet's shadow shows on
constexpr std::size_t kLeastRun = 5;     // pieces in a row crossing at one depth: a wedge, not a stroke
constexpr double kAgreeingShare = 2.0 / 3; // of the pieces that cross, at the depth of the wedge's
constexpr double kAgreePixels = 1.5;     // from the wedge's depth, at 150 dpi
constexpr double kBlurPixels = 2;        // the sheet's edge may lie past the turn's sweep, at 150 dpi
constexpr double kEndShare = 1.0 / 8;    // of the side, from either end, where a strip's shadow shows

using Profile = std::vector<double>;

// Where the profile, from `from` on (before `end`), first reaches `middle`
// (climbing to it where `rising`, else falling), between its points, as a
// position across the side: point i lies at `first` + i * `step`.
std::optional<double> reaches(const Profile& profile, Profile::const_iterator from, Profile::const_iterator end,
                              double middle, bool rising, double first, double step)
{
    for (auto it = from; it + 1 != end; ++it)
        if (rising ? *(it + 1) >= middle : *(it + 1) <= middle) {
            const double span = *(it + 1) - *it;
            const double frac = span != 0 ? (middle - *it) / span : 0;
            return first + step * (double(it - profile.begin()) + frac);
        }
    return std::nullopt;
}

// The one level the profile holds from a shadow's width (`widest` points)
// past `dip` to its end, every point within `tolerance(level)` of it; none
// where the profile ends within the shadow's width or strays from one level.
template <class Tolerance>
std::optional<double> levelPastShadow(const Profile& profile, Profile::const_iterator dip, long widest,
                                      Tolerance tolerance)
{
    if (profile.end() - dip <= widest + 1)
        return std::nullopt;
    const double level = medianOf(Profile(dip + widest, profile.end()));
    const double flat = tolerance(level);
    if (std::any_of(dip + widest, profile.end(), [&](double d) { return std::fabs(d - level) > flat; }))
        return std::nullopt;
    return level;
}

} // namespace

ShadowAcrossWedge::ShadowAcrossWedge(const uint8_t* image, const PageFormat& page, const PaperGeometry& paper,
                                     double contrast, std::function<double(double, double)> levelAt)
    : image_(image)
    , page_(page)
    , paper_(paper)
    , contrast_(contrast)
    , levelAt_(std::move(levelAt))
    , cos_(std::cos(paper.angle))
    , sin_(std::sin(paper.angle))
{
}

bool ShadowAcrossWedge::belowBacking(int side, double along, double across, double& difference, double& level) const
{
    const double u = side < 2 ? along : across, v = side < 2 ? across : along;
    const double x = u * cos_ - v * sin_, y = u * sin_ + v * cos_;
    if (x < 1 || y < 1 || x > page_.width - 1 || y > page_.lines - 1)
        return false;
    level = levelAt_(x, y);
    difference = lumaAt(image_, page_, x, y) - level;
    return true;
}

std::optional<double> ShadowAcrossWedge::crossingOver(int side, double edge, double from, double to) const
{
    const double mm = page_.xResolution / 25.4;
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    const double step = apart / 2;
    const double inward = side == 0 || side == 2 ? 1 : -1;
    const double reach = widestWedge(side) + kBesideMm * mm;
    // The profile in from the frame's edge, each point the median over the
    // piece's lines of the tone less the backing's level, from the first
    // depth where the frame holds all of the piece.
    std::vector<double> profile;
    double first = 0, level = 0;
    const double still = std::max(contrast_, kLeastDip);
    const std::size_t beyondDip = std::size_t((kWidestShadowMm + kPastShadowMm) * mm / step);
    std::size_t dipAt = 0;
    std::vector<double> differences;
    for (double depth = step / 2; depth < reach; depth += step) {
        const double across = edge + inward * depth;
        differences.clear();
        bool inside = true;
        for (double along = from + apart / 2; along < to && inside; along += apart) {
            double d = 0;
            inside = belowBacking(side, along, across, d, level);
            differences.push_back(d);
        }
        if (!inside) {
            if (!profile.empty())
                break; // the frame ends within the piece's profile
            continue;
        }
        if (profile.empty())
            first = across;
        const auto middle = differences.begin() + long(differences.size() / 2);
        std::nth_element(differences.begin(), middle, differences.end());
        profile.push_back(*middle); // the median, as medianOf takes it
        if (dipAt == 0 && profile.back() <= -kLeastDip)
            dipAt = profile.size();
        else if (dipAt == 0 && std::fabs(profile.back()) > still)
            return std::nullopt; // the sheet or its print before any shadow
        if (dipAt > 0 && profile.size() >= dipAt + beyondDip)
            break; // past the shadow and the climb back from it
    }
    if (level < kLightestShadowed)
        return std::nullopt; // only a light backing shows the sheet's shadow
    // The backing's level from the frame's edge on, then the sheet's shadow:
    // a narrow run darker than the backing, the tone past its darkest
    // climbing back toward the sheet's.
    const auto dip = std::find_if(profile.begin(), profile.end(), [&](double d) { return d <= -kLeastDip; });
    if (dip == profile.begin() || dip == profile.end() || std::fabs(profile.front()) > contrast_ / 2)
        return std::nullopt;
    const auto run = std::find_if(dip, profile.end(), [&](double d) { return d > -kLeastDip / 2; });
    if (run == profile.end() || double(run - dip) * step > kWidestShadowMm * mm) {
        if (const std::optional<double> band = intoDarkBand(profile, dip, first, inward * step, level))
            return band;
        return ontoDarkerSheet(profile, dip, first, inward * step, level);
    }
    const auto darkest = std::min_element(dip, run);
    const auto past = run + std::min<long>(profile.end() - run, long(kPastShadowMm * mm / step));
    const double after = *std::max_element(run, past);
    if (*darkest < -kDeepestShadow * level || after - *darkest < kLeastDip / 2)
        return std::nullopt;
    // The sheet starts where the tone climbs halfway from the shadow.
    return reaches(profile, darkest, past, (*darkest + after) / 2, true, first, inward * step);
}

std::optional<double> ShadowAcrossWedge::intoDarkBand(const std::vector<double>& profile,
                                                      std::vector<double>::const_iterator dip, double first,
                                                      double step, double level) const
{
    // Past the shadow's width the tone holds one level darker than the
    // shadow: a band along the sheet's edge, which the shadow runs into.
    const double mm = page_.xResolution / 25.4;
    const long widest = long(kWidestShadowMm * mm / std::fabs(step));
    auto flatFor = [](double bandLevel) { return std::max(kLeastDip, -bandLevel / 4); };
    const std::optional<double> past = levelPastShadow(profile, dip, widest, flatFor);
    if (!past)
        return std::nullopt;
    const double bandLevel = *past, flat = flatFor(bandLevel);
    // The shadow's shelf before the band, where it shows one: the sheet
    // starts halfway down from it, else halfway down from the backing.
    const auto band = std::find_if(dip, profile.end(), [&](double d) { return std::fabs(d - bandLevel) <= flat; });
    const double shelf = band - dip >= 2 ? medianOf(std::vector<double>(dip, band)) : 0.0;
    const bool shelved = shelf - bandLevel >= 2 * kLeastDip && shelf < 0;
    if (!shelved && bandLevel > -kDeepestShadow * level)
        return std::nullopt; // no darker than a shadow
    const double middle = (shelved ? shelf + bandLevel : bandLevel) / 2;
    return reaches(profile, shelved ? dip : profile.begin(), profile.end(), middle, false, first, step);
}

std::optional<double> ShadowAcrossWedge::ontoDarkerSheet(const std::vector<double>& profile,
                                                         std::vector<double>::const_iterator dip, double first,
                                                         double step, double level) const
{
    // Past the shadow's darkest line the tone climbs to the sheet's own
    // level and holds it there, short of the backing's where the paper is
    // darker than the backing: the sheet starts halfway up that climb.
    const double mm = page_.xResolution / 25.4;
    const long widest = long(kWidestShadowMm * mm / std::fabs(step));
    const std::optional<double> past = levelPastShadow(profile, dip, widest, [](double) { return kLeastDip; });
    if (!past)
        return std::nullopt; // no one level past the shadow
    const double sheetLevel = *past;
    const auto darkest = std::min_element(dip, dip + widest);
    if (sheetLevel - *darkest < kLeastDip || *darkest < -kDeepestShadow * level)
        return std::nullopt; // no shadow darker than the sheet, or a line of print
    return reaches(profile, darkest, profile.end(), (*darkest + sheetLevel) / 2, true, first, step);
}

std::optional<double> ShadowAcrossWedge::sheetEdge(int side, double edge) const
{
    const double mm = page_.xResolution / 25.4;
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    const double low = side < 2 ? paper_.left : paper_.top, high = side < 2 ? paper_.right : paper_.bottom;
    std::vector<std::optional<double>> pieces;
    std::vector<double> crossings;
    for (double from = low; from + kPieceMm * mm <= high; from += kPieceMm * mm) {
        pieces.push_back(crossingOver(side, edge, from, from + kPieceMm * mm));
        if (pieces.back())
            crossings.push_back(*pieces.back());
    }
    if (crossings.size() < kLeastRun)
        return std::nullopt;
    // The sheet's edge is straight on the turned axes, and its shadow runs
    // on along it: the wedge's pieces cross at one depth, one after
    // another, where lines of print cross at a stroke here and there.
    const double depth = medianOf(crossings);
    auto agrees = [&](const std::optional<double>& c) { return c && std::fabs(*c - depth) <= kAgreePixels * apart; };
    std::vector<double> agreeing;
    std::size_t run = 0, longest = 0, firstAgreeing = pieces.size(), lastAgreeing = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        run = agrees(pieces[i]) ? run + 1 : 0;
        longest = std::max(longest, run);
        if (agrees(pieces[i])) {
            agreeing.push_back(*pieces[i]);
            firstAgreeing = std::min(firstAgreeing, i);
            lastAgreeing = i;
        }
    }
    if (longest < kLeastRun || double(agreeing.size()) < kAgreeingShare * double(crossings.size()))
        return std::nullopt;
    // The wedge narrows to nothing where the sheet's edge meets the frame's.
    // A line deeper than the turn sweeps the frame's edge across the side
    // runs beside the frame's edge all along it: a strip of backing, whose
    // shadow runs on to the sheet's corners at both ends of the side, or a
    // line of the sheet's print where the window cuts it, which starts and
    // ends within the sheet's margins.
    const double start = medianOf(std::move(agreeing));
    const double ends = kEndShare * double(pieces.size());
    const bool endToEnd = double(firstAgreeing) <= ends && double(pieces.size() - 1 - lastAgreeing) <= ends;
    if (std::fabs(start - edge) > widestWedge(side) + kBlurPixels * apart && !endToEnd)
        return std::nullopt;
    return start;
}

double ShadowAcrossWedge::widestWedge(int side) const
{
    // A sheet turned by its angle leaves a wedge no wider than that across
    // the side's length.
    const double length = side < 2 ? paper_.right - paper_.left : paper_.bottom - paper_.top;
    return std::fabs(std::tan(paper_.angle)) * length;
}

} // namespace imgrefine
