#include "SideSettler.h"

#include "FaintBandEdge.h"
#include "GroundAcrossStrip.h"
#include "Median.h"
#include "PaperFinderMeasures.h"
#include "PaperOutline.h"
#include "Parallel.h"
#include "ShadowAcrossWedge.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imgrefine {

namespace {

constexpr double kEndsShare = 0.1;  // of a side, that its strip's walk leaves out at either end
// Of the width a strip across the sheet's end was walked over, below which
// the sheet's sides, once settled, leave its shadow too few of a line's
// pieces to tell it.
constexpr double kNarrowedShare = 0.8;

bool tonesAlike(const BackingStrip::Tone& a, const BackingStrip::Tone& b)
{
    return std::fabs(a.luma - b.luma) <= kSameLevel / 2 && std::fabs(a.chroma - b.chroma) <= kSameLevel / 2;
}

// Whether tones given by their levels and colour strengths are all one:
// `level` and `chroma` are their medians.
bool allOneTone(const std::vector<double>& levels, const std::vector<double>& strengths, double& level,
                double& chroma)
{
    if (levels.empty())
        return false;
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    const auto [weakest, strongest] = std::minmax_element(strengths.begin(), strengths.end());
    if (*high - *low > kSameLevel / 2 || *strongest - *weakest > kSameLevel / 2)
        return false;
    level = medianOf(levels);
    chroma = medianOf(strengths);
    return true;
}

// The narrowest the sheet's shadow shows along the sides other than
// `side`, in lines: where two of them at least show it whole, and the two
// narrowest agree within a line (a walk that ends past print or a blurred
// climb back reads it wider); NaN where they do not.
double narrowestShadowElsewhere(std::unique_ptr<BackingStrip> (&strips)[4], int side)
{
    std::vector<double> widths;
    for (int other = 0; other < 4; ++other)
        if (const double lines = strips[other]->shadowLines(); other != side && lines > 0)
            widths.push_back(lines);
    std::sort(widths.begin(), widths.end());
    if (widths.size() < 2 || widths[1] - widths[0] > 1)
        return BackingStrip::kUnknownLines;
    return widths[0];
}

} // namespace

SideSettler::SideSettler(const uint8_t* image, const PageFormat& page, const ReducedLuma& reduced,
                         const FrameBacking& backing)
    : image_(image), page_(page), reduced_(reduced), backing_(backing)
{
}

double SideSettler::lightBeyond(int side, const PaperGeometry& paper) const
{
    // The light's plane at the middle of the frame's edge beyond a side.
    const double f = reduced_.factor;
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    const PaperGeometry frame = PaperOutline::frameExtent(page_, paper.angle);
    const double edge = boundOf(frame, side);
    const double middle = side < 2 ? (paper.left + paper.right) / 2 : (paper.top + paper.bottom) / 2;
    const double u = side < 2 ? middle : edge, v = side < 2 ? edge : middle;
    const double x = std::clamp((u * c - v * s) / f, 0.0, double(reduced_.width));
    const double y = std::clamp((u * s + v * c) / f, 0.0, double(reduced_.lines));
    return backing_.light().at(x, y);
}

bool SideSettler::settleSides(PaperGeometry& paper) const
{
    // Each side keeps what the frame shows beyond it unless that is a strip
    // of backing told from the sheet (BackingStrip). The top and bottom
    // settle again once the left and right have. False when every side
    // keeps all of it: the sheet fills the frame.
    const double w = page_.width, h = page_.lines;
    const PaperGeometry frame = PaperOutline::frameExtent(page_, paper.angle);
    const double paperGround = backing_.paperTone();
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
    double chroma = backing_.tone().chroma;
    bool sure = backing_.sure();
    if (backing_.known()) {
        levelAt = [this](double x, double y) { return backing_.levelAt(x, y); };
    } else {
        std::vector<double> even, strength;
        stripTones(strips, paper, &BackingStrip::shadowedStrip, even, strength);
        if (!even.empty()) {
            const double f = reduced_.factor, level = medianOf(std::move(even));
            levelAt = [this, f, level](double x, double y) { return level + backing_.light().at(x / f, y / f); };
            chroma = medianOf(std::move(strength));
            sure = true;
        } else if (double level = 0; darkStepsOfOneTone(strips, paper, level, chroma)) {
            const double f = reduced_.factor;
            levelAt = [this, f, level](double x, double y) { return level + backing_.light().at(x / f, y / f); };
        }
    }
    if (double level = 0, strength = 0; shadowOutweighsCorners(strips, paper, level, strength)) {
        const double f = reduced_.factor;
        levelAt = [this, f, level](double x, double y) { return level + backing_.light().at(x / f, y / f); };
        chroma = strength;
        sure = true;
    }
    // A strip of backing about as narrow as the frame's corners leaves them
    // a mix of it, the sheet's shadow and the sheet: no corner tells the
    // backing, and the ring's tone taken for it may be a band's or a tint's.
    // The sheet's shadow ending a strip whose tone both corners at its ends
    // show tells the backing there for sure. The light's plane was fitted
    // where the ring shows that other tone: the strip's own level holds.
    if (double level = 0, strength = 0; shadowRunsToCorners(strips, level, strength)) {
        levelAt = [level](double, double) { return level; };
        chroma = strength;
        sure = true;
    }
    // The sheet's shadow across the frame's top or bottom, what lies along
    // the sheet's sides ending at it, shows the backing for sure, however
    // near the paper's tone; where the corners show that tone, the ring
    // carries it round the frame better than one level does. Its colour is
    // the strip's: the ring's tone may hold the paper's too, a few levels
    // off in colour where the frame shows it along the sides.
    int shadowedEnd = -1;
    if (double level = 0, strength = 0; shadowedEndOfFrame(strips, paper, shadowedEnd, level, strength)) {
        if (!backing_.known() || std::fabs(level - backing_.tone().luma) > kSameLevel / 2) {
            const double f = reduced_.factor;
            levelAt = [this, f, level](double x, double y) { return level + backing_.light().at(x / f, y / f); };
        }
        chroma = strength;
        sure = true;
    }
    // Strips of one tone along two sides or more, each ended by the sheet's
    // shadow, show the backing for sure where the corners show a band or a
    // tint of the sheet's, or where the paper is of about the backing's tone.
    double shadowLevel = 0, shadowChroma = 0;
    if (shadowsOfOneTone(strips, paper, shadowLevel, shadowChroma)) {
        const double f = reduced_.factor;
        levelAt = [this, f, shadowLevel](double x, double y) {
            return shadowLevel + backing_.light().at(x / f, y / f);
        };
        chroma = shadowChroma;
        // A strip of it that ends in a step may still be the sheet's own
        // margin where the paper is of about that tone.
        sure = sure || !(std::fabs(shadowLevel - backing_.paperTone()) < kSameLevel);
    }
    // A dark line within the backing's tone along one side is the sheet's
    // shadow where the strip along another side ends in one too. Where the
    // backing is of the paper's tone, its corners may be the sheet's own
    // paper: only the sheet's shadow along two sides or more, or strips
    // ending at the sheet along two sides that meet at a corner of it, tell
    // the backing for sure (a frame the sheet fills shows at most a band at
    // each end). Corners of another colour than the paper are not the
    // paper, whatever their brightness.
    bool shadowed[4], ended[4];
    int shadows = 0;
    for (int side = 0; side < 4; ++side) {
        shadowed[side] = strips[side]->endsInShadow();
        ended[side] = shadowed[side] || strips[side]->endsInStep();
        shadows += shadowed[side];
    }
    const bool corner = endsMeetAtCorner(strips, paper, ended, levelAt, chroma);
    if (sure && backing_.likePaper() && !backing_.colourApartFromPaper())
        sure = shadows >= 2 || corner || shadowedEnd >= 0;
    bool backingSure[4] = {};
    for (int side = 0; side < 4 && levelAt; ++side)
        backingSure[side] = sure || shadowShowsTone(strips, paper, side);
    // Read from the first walks, before any strip learns the backing.
    double shadowLinesElsewhere[4];
    for (int side = 0; side < 4; ++side)
        shadowLinesElsewhere[side] = narrowestShadowElsewhere(strips, side);
    // What a strip learns from the others before it is settled.
    auto inform = [&](BackingStrip& strip, int side) {
        strip.knowShadowElsewhere(shadows - shadowed[side] > 0);
        strip.knowShadowLinesElsewhere(shadowLinesElsewhere[side]);
        if (levelAt)
            strip.knowBacking(levelAt, chroma, backingSure[side]);
        if (side == shadowedEnd)
            strip.knowEdgeAcrossFrame();
    };
    // The sheet's width within the frame, as its sides now lie.
    auto widthInFrame = [&]() { return std::min(paper.right, frame.right) - std::max(paper.left, frame.left); };
    const double walkedWidth = widthInFrame();
    for (int side = 0; side < 4; ++side) {
        inform(*strips[side], side);
        *bounds[side] = strips[side]->settle();
    }
    // A sheet much narrower than the frame, its sides settled well within
    // it: the strips across its ends were walked along the whole frame,
    // where the sheet's shadow darkens only the sheet's share of each line,
    // too little of it to tell. Walked again between the sheet's sides, an
    // end that kept the frame's edge shows the shadow where it is there.
    const bool narrowed = walkedWidth > 0 && widthInFrame() <= kNarrowedShare * walkedWidth;
    for (int side = 0; side < 2 && narrowed; ++side) {
        if (std::fabs(*bounds[side] - edges[side]) > 1)
            continue;
        std::unique_ptr<BackingStrip> between = stripAt(side);
        inform(*between, side);
        if (between->endsInShadow())
            strips[side] = std::move(between);
    }
    // The top and bottom again, told where the sheet's sides now lie: what
    // runs past the sheet's ends, or through a strip beside them, is known
    // only once the sides are settled. Their walks are done.
    for (int side = 0; side < 2; ++side) {
        strips[side]->knowEnds(paper.left, paper.right);
        *bounds[side] = strips[side]->settle();
    }
    // A side that kept the frame's edge beside a turned sheet that lies
    // against it: the sheet's shadow, seen along another side, crosses the
    // wedge of backing between them where the sheet starts.
    if (levelAt && sure) {
        const ShadowAcrossWedge wedge(image_, page_, paper, backing_.contrast(), levelAt);
        for (int side = 0; side < 4; ++side)
            if (std::fabs(*bounds[side] - edges[side]) <= 1 && shadows - shadowed[side] > 0)
                if (const std::optional<double> start = wedge.sheetEdge(side, edges[side]))
                    *bounds[side] = *start;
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
    for (int side = 0; side < 4; ++side)
        if (edgesIntoFrameEdge(side, paper, *bounds[side], edges[side]))
            *bounds[side] = edges[side];
    for (int side = 0; side < 4; ++side)
        if (std::fabs(*bounds[side] - edges[side]) > 1 &&
            faintEdgesToFrameEdge(side, paper, *bounds[side], edges[side]))
            *bounds[side] = edges[side];
    for (int side = 0; side < 4; ++side)
        if (std::fabs(*bounds[side] - edges[side]) > 1 && shadowToFrameEdge(side, paper, *bounds[side], edges[side]))
            *bounds[side] = edges[side];
    // A side cut within the sheet where the sheet's ground runs on across
    // the strip beyond it to the frame's edge: the sheet runs off the frame.
    const GroundAcrossStrip ground(image_, page_, paper, backing_.contrast(), backing_.chromaContrast());
    // A side cut within the sheet where a band or the paper along the
    // sheet's ends runs on past it: the sheet goes as far as they do.
    for (int side = 0; side < 4; ++side)
        if (std::fabs(*bounds[side] - edges[side]) > 1)
            *bounds[side] = ground.endsRunOn(side, *bounds[side], edges[side], strips[side]->toneAtEdge());
    for (int side = 0; side < 4; ++side)
        if (std::fabs(*bounds[side] - edges[side]) > 1 &&
            ground.runsAcross(side, *bounds[side], edges[side], strips[side]->toneAtEdge()))
            *bounds[side] = edges[side];
    // Where no shadow marks the sheet's edge (a dark backing, or a light one
    // no side's strip ends in the sheet's shadow), a side cut at the inner
    // edge of a band of nearly the backing's tone goes out to the band's
    // outer edge, where the sheet's ends show it.
    if (backing_.setting() < 128 || shadows == 0) {
        const FaintBandEdge band(image_, page_, paper);
        for (int side = 0; side < 4; ++side)
            if (std::fabs(*bounds[side] - edges[side]) > 1)
                *bounds[side] = band.edgeBeyond(side, *bounds[side], edges[side]);
    }
    bool cropped = false;
    for (int side = 0; side < 4; ++side)
        cropped = cropped || std::fabs(*bounds[side] - edges[side]) > 1;
    return cropped && paper.right > paper.left && paper.bottom > paper.top;
}

void SideSettler::stripTones(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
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

bool SideSettler::stripsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                  bool (BackingStrip::*told)(BackingStrip::Tone&), double& level,
                                  double& chroma) const
{
    std::vector<double> even, strength;
    stripTones(strips, paper, told, even, strength);
    return even.size() >= 2 && allOneTone(even, strength, level, chroma);
}

bool SideSettler::shadowsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                   double& level, double& chroma) const
{
    if (!stripsOfOneTone(strips, paper, &BackingStrip::shadowApart, level, chroma))
        return false;
    // Corners that show the backing for sure hold over strips ended by a
    // dark line that may be a rule on the sheet's margin.
    return !backing_.sure() && (!backing_.known() || std::fabs(level - backing_.tone().luma) > kSameLevel / 2);
}

bool SideSettler::shadowOutweighsCorners(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                         double& level, double& chroma) const
{
    // Corners that tell the backing not for sure, or of the paper's tone,
    // may show a band, a photograph or the paper of the sheet: the sheet's
    // shadow ending a strip of another tone, the tones either side of it
    // apart, shows the backing beyond the sheet there, unless a strip of the
    // corners' tone ends at the sheet too (a step from the paper's own tone
    // may be the sheet's margin before a band).
    if (!backing_.known() || (backing_.sure() && !backing_.likePaper()))
        return false;
    for (int side = 0; side < 4; ++side) {
        const BackingStrip::Tone tone = strips[side]->toneAtEdge();
        const bool ended = strips[side]->endsInShadow() || (strips[side]->endsInStep() && !backing_.likePaper());
        if (ended && std::fabs(tone.luma - lightBeyond(side, paper) - backing_.tone().luma) <= kSameLevel / 2)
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
    return std::fabs(level - backing_.tone().luma) > kSameLevel / 2 && backing_.ofSetting({level, chroma});
}

bool SideSettler::shadowRunsToCorners(std::unique_ptr<BackingStrip> (&strips)[4], double& level,
                                      double& chroma) const
{
    if (!backing_.known())
        return false;
    std::vector<double> levels, strengths;
    for (int side = 0; side < 4; ++side) {
        BackingStrip::Tone tone;
        if (!strips[side]->shadowedStrip(tone))
            continue;
        // The frame's corners at the ends of its edge beyond the side.
        const int first = side < 2 ? 2 * side : side - 2, second = side < 2 ? first + 1 : first + 2;
        bool runs = true;
        for (int corner : {first, second})
            runs = runs && !backing_.cornerTells(corner) && tonesAlike(backing_.cornerTone(corner), tone);
        if (runs) {
            levels.push_back(tone.luma);
            strengths.push_back(tone.chroma);
        }
    }
    return allOneTone(levels, strengths, level, chroma) && !tonesAlike(backing_.tone(), {level, chroma}) &&
           backing_.ofSetting({level, chroma});
}

bool SideSettler::shadowedEndOfFrame(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                     int& shadowed, double& level, double& chroma) const
{
    // Where the backing is of about the paper's tone, the sheet's shadow
    // across the frame's top or bottom still tells it where the strip's
    // tone reaches the frame's corners at both its ends and a band or a
    // photograph along the sheet's side ends at the shadow: the sheet's edge
    // cuts across all it bears. A margin of a sheet that the window cuts
    // runs on past the print that ends the strip, beside the band.
    if (backing_.sure() && !backing_.likePaper())
        return false;
    for (int end = 0; end < 2; ++end) {
        const BackingStrip::Tone tone = strips[end]->toneAtEdge();
        if (!strips[end]->endsInShadow() || !(std::fabs(tone.luma - backing_.paperTone()) < kSameLevel) ||
            !tonesAlike(backing_.cornerTone(2 * end), tone) || !tonesAlike(backing_.cornerTone(2 * end + 1), tone))
            continue;
        const double edge = strips[end]->walkedEdge();
        if (backing_.sideEndsAt(2, end, edge, tone, paper.angle) ||
            backing_.sideEndsAt(3, end, edge, tone, paper.angle)) {
            shadowed = end;
            level = tone.luma - lightBeyond(end, paper);
            chroma = tone.chroma;
            return true;
        }
    }
    return false;
}

bool SideSettler::darkStepsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                     double& level, double& chroma) const
{
    // A dark backing shows no shadow of the sheet: the sheet's edge is a step
    // up from the backing's tone. Where bands of the sheet cover the frame's
    // corners, strips of one such tone stepping up to the sheet along two
    // sides or more show the backing; one alone may be a band of the sheet.
    return backing_.setting() < 128 && stripsOfOneTone(strips, paper, &BackingStrip::stepsUp, level, chroma) &&
           level <= kDarkestLight;
}

bool SideSettler::shadowShowsTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                  int side) const
{
    // Where the backing is of about the paper's tone, a strip of it may be
    // the sheet's own paper where the window cuts the sheet.
    if (!backing_.known() || backing_.sure() || backing_.likePaper())
        return false;
    const BackingStrip::Tone own = strips[side]->toneAtEdge();
    const double ownLevel = own.luma - lightBeyond(side, paper);
    for (int other = 0; other < 4; ++other) {
        BackingStrip::Tone tone;
        if (other == side || !strips[other]->shadowApart(tone))
            continue;
        const double level = tone.luma - lightBeyond(other, paper);
        if (std::fabs(level - ownLevel) <= kSameLevel / 2 && std::fabs(tone.chroma - own.chroma) <= kSameLevel / 2 &&
            std::fabs(level - backing_.tone().luma) <= kSameLevel / 2)
            return true;
    }
    return false;
}

bool SideSettler::endsMeetAtCorner(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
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
        const PaperGeometry frame = PaperOutline::frameExtent(page_, paper.angle);
        const double edge = boundOf(frame, side);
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
            const BackingStrip::Tone at = backing_.cornerTone(corner);
            if (std::fabs(at.luma - own.luma) <= kSameLevel && std::fabs(at.chroma - own.chroma) <= kSameLevel)
                return true;
        }
    return false;
}

bool SideSettler::wedgeOfBacking(int side, const PaperGeometry& paper, double found, double edge,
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
            off += std::fabs(d) > backing_.contrast() && !shadowed;
            if (!shadowed)
                differences.push_back(d);
        }
    // Enough of it beyond the shadow to tell it from a dark band of the sheet.
    if (differences.size() < kLeastPoints || double(off) > kOffShare * double(points))
        return false;
    return std::fabs(medianOf(std::move(differences))) < backing_.contrast() / 2;
}

bool SideSettler::pastSliver(int side, const PaperGeometry& paper, double edge,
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
                                            [&](double d) { return std::fabs(d) <= backing_.contrast(); });
            if (double(even) < kEvenShare * double(differences.size()))
                return false;
            first = across;
        }
        profile.push_back(medianOf(std::move(differences)));
    }
    if (profile.size() < 4 || std::fabs(profile.front()) > backing_.contrast() / 2)
        return false; // no backing at the frame's edge
    const std::size_t within = std::min(profile.size(), std::size_t(kSliverMm * millimetre / kProfileStep));
    // Where the tone first leaves the backing's level: the sheet's shadow
    // or the sheet itself, never paper or print beyond more backing.
    const double still = backing_.contrast() / 2;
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
    if (std::fabs(past) < std::max(backing_.contrast(), kLeastDip) || !oneWay)
        return false;
    return crossing(profile.begin(), past / 2, past > 0);
}

double SideSettler::edgesRunOn(int side, const PaperGeometry& paper, double bound, double edge) const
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
                shown += edgeShown(step[n], dip[n]);
            }
        const bool alike = seen == 2 && step[0] * step[1] > 0 &&
                           std::min(std::fabs(step[0]), std::fabs(step[1])) >= backing_.contrast() / 2;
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

double SideSettler::stepsRunOn(int side, const PaperGeometry& paper, double bound, double edge) const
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
                   std::fabs(within[n]) >= 2 * backing_.contrast();
    if (!shows[0] && !shows[1])
        return bound;
    auto unchanged = [&](int n, double from, double to) {
        double step;
        return shows[n] && edgeAcross(neighbours[n], paper, from, to, step, dip[n]) &&
               std::fabs(step - within[n]) <= kDrift * std::fabs(within[n]);
    };
    // A strip narrower than a window is looked at whole, up to two lines
    // short of the frame's edge (a profile counts only where the frame
    // holds all of its lines).
    if (outward * (edge - bound) < window) {
        const double to = edge - 2 * outward;
        return outward * (to - bound) >= apart && (unchanged(0, bound, to) || unchanged(1, bound, to)) ? edge : bound;
    }
    double reached = bound;
    bool carried[2] = {false, false}; // the neighbours that showed it over the window before
    for (double from = bound; outward * (edge - from) >= window; from += outward * apart) {
        const double to = from + outward * window;
        const bool shown[2] = {unchanged(0, from, to), unchanged(1, from, to)};
        const bool runsOn = shown[0] || shown[1];
        // A neighbour that showed it, over more than a corner's blur, up to
        // where its edge runs out past the frame's edge (a turned sheet's
        // edge leaves the frame short of the farthest edge): the window cuts
        // the sheet there.
        for (int n = 0; n < 2 && !runsOn && outward * (reached - bound) >= window; ++n)
            if (carried[n] && pastFrameEdge(side, neighbours[n], paper, to - outward * apart / 2))
                return edge;
        carried[0] = shown[0];
        carried[1] = shown[1];
        if (!runsOn) // no less than a window: more than a corner's blur
            return outward * (reached - bound) >= window ? reached : bound;
        // The window's middle: its nearer half at least lies beside the sheet.
        reached = from + outward * window / 2;
    }
    // Steps all the way: the window cuts the sheet there.
    return reached == bound ? bound : edge;
}

bool SideSettler::pastFrameEdge(int side, int neighbour, const PaperGeometry& paper, double line) const
{
    const double at = boundOf(paper, neighbour);
    const double u = side < 2 ? at : line, v = side < 2 ? line : at;
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    const double x = u * c - v * s, y = u * s + v * c;
    switch (side) {
    case 0: return y < 1;
    case 1: return y > page_.lines - 1;
    case 2: return x < 1;
    default: return x > page_.width - 1;
    }
}

double SideSettler::frameEdgeAlong(int side, int neighbour, const PaperGeometry& paper, double edge) const
{
    // The neighbour's edge as a line on the frame, `t` the place across
    // `side`: the stretch of `t` within the frame, its end beyond `side`.
    const double at = boundOf(paper, neighbour);
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    const double x0 = side < 2 ? at * c : -at * s, dx = side < 2 ? -s : c;
    const double y0 = side < 2 ? at * s : at * c, dy = side < 2 ? c : s;
    double low = -1e18, high = 1e18;
    auto within = [&](double p0, double dp, double limit) {
        if (std::fabs(dp) < 1e-12)
            return;
        const double t1 = -p0 / dp, t2 = (limit - p0) / dp;
        low = std::max(low, std::min(t1, t2));
        high = std::min(high, std::max(t1, t2));
    };
    within(x0, dx, page_.width);
    within(y0, dy, page_.lines);
    return side == 1 || side == 3 ? std::min(edge, high) : std::max(edge, low);
}

bool SideSettler::edgeShown(double step, double dip) const
{
    return std::fabs(step) >= backing_.contrast() || dip >= backing_.contrast();
}

bool SideSettler::edgesIntoFrameEdge(int side, const PaperGeometry& paper, double bound, double edge) const
{
    // A strip a millimetre to three across, past print: `edgesRunOn` looks
    // past a millimetre clear of the corner's own shadow, over two
    // millimetres of lines. Here its outer half is looked at, up to two
    // lines short of the frame's edge (a profile counts only where the
    // frame holds all of its lines), and both neighbours must show their
    // edge there: beyond a corner of the sheet neither does.
    const double millimetre = page_.xResolution / 25.4;
    const double across = std::fabs(edge - bound), outward = edge > bound ? 1 : -1;
    if (across < millimetre || across >= 3 * millimetre)
        return false;
    const int neighbours[2] = {side < 2 ? 2 : 0, side < 2 ? 3 : 1};
    for (int n = 0; n < 2; ++n) {
        double step = 0, dip = 0;
        if (!edgeAcross(neighbours[n], paper, (bound + edge) / 2, edge - 2 * outward, step, dip) ||
            !edgeShown(step, dip))
            return false;
    }
    return true;
}

bool SideSettler::faintEdgesToFrameEdge(int side, const PaperGeometry& paper, double bound, double edge) const
{
    // Beyond the sheet the backing lies on both sides of the lines its
    // edges run along, and no step shows there. A step of one sign at both
    // neighbours (or at one, where the other lies along the frame's edge),
    // holding over every few millimetres of lines from clear of the
    // corner's shadow up to the frame's edge, is the sheet's own: its sides
    // run off the frame past a tint of about the backing's tone.
    constexpr double kClearMm = 1;     // past the bound, beyond the corner's own shadow
    constexpr double kPieceMm = 4;     // of lines, that each show the step
    constexpr double kLeastStep = 1.5; // levels: a step that lines taken together show past noise
    constexpr double kHold = 1.0 / 3;  // of the whole strip's step, that each piece keeps at the least
    constexpr double kLastMm = 2;      // of lines before the frame's edge, that a lone neighbour shows the step over
    constexpr double kLastHold = 0.5;  // of the whole strip's step, that those lines keep at the least
    const double millimetre = page_.xResolution / 25.4;
    const double outward = edge > bound ? 1 : -1;
    const double from = bound + outward * kClearMm * millimetre;
    const int neighbours[2] = {side < 2 ? 2 : 0, side < 2 ? 3 : 1};
    // Each neighbour up to two lines short of where its own edge leaves the
    // frame (a profile counts only where the frame holds all of its lines):
    // a turned sheet's nearer corner runs off the frame short of the
    // farthest edge. A neighbour flush with the window's side, whose
    // profile the frame does not hold, shows nothing: the other tells alone.
    double to[2] = {}, across[2] = {}, whole[2] = {}, dip = 0;
    bool looked[2] = {false, false};
    for (int n = 0; n < 2; ++n) {
        to[n] = frameEdgeAlong(side, neighbours[n], paper, edge) - 2 * outward;
        across[n] = outward * (to[n] - from);
        looked[n] = across[n] >= 2 * kPieceMm * millimetre &&
                    edgeAcross(neighbours[n], paper, from, to[n], whole[n], dip);
        if ((!looked[n] && !flushWithFrame(neighbours[n], paper)) || (looked[n] && std::fabs(whole[n]) < kLeastStep))
            return false;
    }
    if (!looked[0] && !looked[1])
        return false;
    if (looked[0] && looked[1] && whole[0] * whole[1] <= 0)
        return false;
    for (int n = 0; n < 2; ++n) {
        const int pieces = looked[n] ? int(across[n] / (kPieceMm * millimetre)) : 0;
        for (int k = 0; k < pieces; ++k) {
            double step = 0;
            const double piece = across[n] / pieces, start = from + outward * k * piece;
            if (!edgeAcross(neighbours[n], paper, start, start + outward * piece, step, dip) ||
                step / whole[n] < kHold || step / whole[n] > 1 / kHold)
                return false;
        }
    }
    // A neighbour telling alone shows the step up to the frame's edge: a
    // sliver of backing below the sheet's end leaves its last lines without
    // it, which a piece of four millimetres still passes.
    for (int n = 0; n < 2 && looked[0] != looked[1]; ++n) {
        double step = 0;
        const double last = to[n] - outward * kLastMm * millimetre;
        if (looked[n] && (!edgeAcross(neighbours[n], paper, last, to[n], step, dip) || step / whole[n] < kLastHold))
            return false;
    }
    return true;
}

bool SideSettler::flushWithFrame(int side, const PaperGeometry& paper) const
{
    constexpr double kEdgeMm = 1; // from the frame's edge, where the sheet's edge lies at it
    const PaperGeometry frame = PaperOutline::frameExtent(page_, paper.angle);
    const double inward = side == 0 || side == 2 ? 1 : -1;
    const double gap = inward * (boundOf(paper, side) - boundOf(frame, side));
    return gap <= kEdgeMm * page_.xResolution / 25.4;
}

bool SideSettler::shadowToFrameEdge(int side, const PaperGeometry& paper, double bound, double edge) const
{
    // Beyond the sheet's corner the backing lies along the frame's edge and
    // the sheet's shadow ends there. Where the shadow along a neighbour that
    // lies at the frame's edge runs on, in the same line, over every
    // millimetre from within the sheet to the frame's edge, the sheet does.
    constexpr double kWithinMm = 3; // of lines within the bound, beside the sheet for sure
    constexpr double kClearMm = 1;  // within the bound, beyond the corner's own blur
    constexpr double kPieceMm = 1;  // of lines, that each show the shadow
    const double millimetre = page_.xResolution / 25.4;
    const double apart = std::max(1.0, double(page_.xResolution) / 150);
    const double outward = edge > bound ? 1 : -1;
    const double across = outward * (edge - bound);
    if (across < kPieceMm * millimetre)
        return false;
    const int neighbours[2] = {side < 2 ? 2 : 0, side < 2 ? 3 : 1};
    for (int neighbour : neighbours) {
        double dip = 0;
        int at = 0;
        if (!dipAtFrameEdge(neighbour, paper, bound - outward * kWithinMm * millimetre,
                            bound - outward * kClearMm * millimetre, dip, at) ||
            dip < backing_.contrast())
            continue;
        const int pieces = std::max(1, int(across / (kPieceMm * millimetre)));
        const double piece = across / pieces;
        bool runsOn = true;
        for (int k = 0; k < pieces && runsOn; ++k) {
            const double start = bound + outward * k * piece;
            const double end = k + 1 == pieces ? edge - outward : start + outward * piece;
            int there = 0;
            runsOn = dipAtFrameEdge(neighbour, paper, start, end, dip, there) && dip >= backing_.contrast() &&
                     std::abs(there - at) <= apart;
        }
        if (runsOn)
            return true;
    }
    return false;
}

bool SideSettler::dipAtFrameEdge(int neighbour, const PaperGeometry& paper, double from, double to, double& dip,
                                 int& at) const
{
    constexpr double kEdgeMm = 1;   // from the frame's edge, where the neighbour's bound and its shadow lie
    constexpr double kInnerMm = 2;  // from the frame's edge, the far end of what lies within the shadow
    const double w = page_.width, h = page_.lines;
    const double millimetre = page_.xResolution / 25.4;
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    const PaperGeometry frame = PaperOutline::frameExtent(page_, paper.angle);
    const double frameEdge = boundOf(frame, neighbour);
    const double bound = boundOf(paper, neighbour);
    if (std::fabs(bound - frameEdge) > kEdgeMm * millimetre)
        return false;
    const double inward = neighbour == 0 || neighbour == 2 ? 1 : -1;
    const bool alongX = neighbour >= 2;
    const int edgeLines = std::max(1, int(kEdgeMm * millimetre)), innerLines = int(kInnerMm * millimetre);
    // Each line's median over the lines across the side (a speck of dust is
    // no shadow); a line counts where the frame holds all of it.
    std::vector<double> level(std::size_t(innerLines + 1), -1);
    for (int k = 0; k <= innerLines; ++k) {
        std::vector<double> samples;
        bool whole = true;
        for (double line = std::min(from, to) + 0.5; line < std::max(from, to) && whole; line += 1) {
            const double across = frameEdge + inward * (k + 0.5);
            const double u = alongX ? across : line, v = alongX ? line : across;
            const double x = u * c - v * s, y = u * s + v * c;
            whole = x >= 0 && y >= 0 && x <= w && y <= h;
            if (whole)
                samples.push_back(lumaAt(image_, page_, x, y));
        }
        if (whole && !samples.empty())
            level[std::size_t(k)] = medianOf(std::move(samples));
    }
    std::vector<double> inner;
    for (int k = edgeLines + 1; k <= innerLines; ++k)
        if (level[std::size_t(k)] >= 0)
            inner.push_back(level[std::size_t(k)]);
    at = -1;
    for (int k = 0; k <= edgeLines; ++k)
        if (level[std::size_t(k)] >= 0 && (at < 0 || level[std::size_t(k)] < level[std::size_t(at)]))
            at = k;
    if (at < 0 || inner.size() < 2)
        return false;
    dip = medianOf(std::move(inner)) - level[std::size_t(at)];
    return true;
}

bool SideSettler::edgeAcross(int side, const PaperGeometry& paper, double from, double to, double& step,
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
    const double at = boundOf(paper, side);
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
