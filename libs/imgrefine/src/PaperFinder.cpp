#include "PaperFinder.h"

#include "Median.h"
#include "PaperFinderMeasures.h"

#include <algorithm>
#include <cmath>

namespace imgrefine {

namespace {

constexpr uint32_t kMaskResolution = 50; // dpi of the averaged image the sheet is masked on
constexpr double kSideOutlierRad = 0.25 * kPi / 180.0;

} // namespace

PaperFinder::PaperFinder(const uint8_t* image, const PageFormat& page, int backing)
    : page_(page), reduced_(reduceLuma(image, page, std::max(1u, page.xResolution / kMaskResolution))),
      chroma_(reduceChroma(image, page, reduced_.factor)), backing_(image, page, backing, reduced_, chroma_),
      outline_(image, page, reduced_, chroma_, backing_), settler_(image, page, reduced_, backing_),
      wedge_(image, page, backing_)
{
}

bool PaperFinder::find(PaperGeometry& paper, const TextAngle& textAngle)
{
    // The backing first, as the frame's ring shows it; then the sheet that
    // stands out from it; then each side settled against both. A frame too
    // small for its ring shows neither.
    const bool ringed = reduced_.width >= 4 * kRing && reduced_.lines >= 4 * kRing;
    if (ringed)
        backing_.measureBacking();
    std::vector<uint8_t> mask;
    const bool masked = ringed && outline_.maskPaper(mask);
    const std::vector<Point> hull = masked ? outline_.hullOf(mask) : std::vector<Point>();
    if (hull.size() < 3) {
        // The sheet stands out too little from the backing to outline it
        // (paper of about the backing's tone), or fills the frame's outline:
        // where the backing's tone is known, each side of the frame is
        // walked for it, square to the text's skew.
        if (!ringed || !backing_.known())
            return false;
        double angle = 0;
        if (!textAngle || !textAngle(angle))
            angle = 0;
        paper = PaperOutline::frameExtent(page_, angle);
        // What the walks leave must be a sheet, not a speck on the backing.
        return settler_.settleSides(paper) &&
               (paper.right - paper.left) * (paper.bottom - paper.top) >= kMinPaperShare * double(page_.width) * double(page_.lines);
    }
    PaperGeometry rough = onFrame(outline_.minimumRectangle(hull));
    SideFit sides[4];
    if (fitSides(rough, sides) == 0)
        refitAlongOtherStretches(hull, rough, sides);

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
    const bool textTurned = used < 2 && textAngle && textAngle(text);
    if (textTurned && std::fabs(text - angle) > kSideOutlierRad)
        angle = text;

    // Bounds from the measured edge points, turned by the final angle; an
    // unmeasured side (one the scan window cuts) takes the outline's extent.
    const double f = reduced_.factor;
    std::vector<Point> outline = hull;
    for (Point& p : outline) {
        p.x *= f;
        p.y *= f;
    }
    paper = PaperOutline::extentAt(outline, angle);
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
    if (settler_.settleSides(paper))
        return true;
    // Every side kept the frame's edge, the sheet's angle measured: a sheet
    // as wide or as tall as the frame, turned, leaves the backing only in
    // thin wedges at the frame's corners, too thin for a strip's walk. The
    // sheet's side is where such a wedge ends; elsewhere the window cuts the
    // sheet, and the turned frame's extent keeps all the frame shows of it.
    // Where no side of the outline gave the angle (the wedges too thin for
    // the outline, bands of other tones along the sheet's sides), the text's
    // skew gives it: the outline of a sheet that fills the frame is the
    // frame's own, and tells no turn. The text tells nothing of the sheet's
    // sides, so the wedges must then show beside two of them, of one tone:
    // a lone one may be a corner of a band or of the sheet's own tint.
    const bool angleMeasured = used > 0 || textTurned;
    if (PaperGeometry frame = PaperOutline::frameExtent(page_, used > 0 ? angle : text);
        angleMeasured && wedge_.sidesInWedges(frame, used > 0 ? 1 : 2)) {
        paper = frame;
        return true;
    }
    return reachesFrameEdge(hull) && turnedLikeText(paper, angle, textAngle);
}

PaperGeometry PaperFinder::onFrame(PaperGeometry reducedBox) const
{
    const double f = reduced_.factor;
    reducedBox.left *= f;
    reducedBox.right *= f;
    reducedBox.top *= f;
    reducedBox.bottom *= f;
    return reducedBox;
}

int PaperFinder::fitSides(const PaperGeometry& rough, SideFit (&sides)[4]) const
{
    int fitted = 0;
    for (int side = 0; side < 4; ++side) {
        sides[side] = outline_.fitSide(rough, side);
        fitted += sides[side].valid;
    }
    return fitted;
}

void PaperFinder::refitAlongOtherStretches(const std::vector<Point>& hull, PaperGeometry& rough,
                                           SideFit (&sides)[4]) const
{
    // No side shows an edge square to the rough box: its angle came from no
    // edge of the sheet. Where a tint or band of the backing's tone runs
    // along a side, the mask misses it, and the hull spans the gap with a
    // long slanting stretch from one end of that side to the other. The
    // outline's other stretches are tried, longest first, one per angle; the
    // first that shows the most sides holds.
    std::vector<double> tried = {rough.angle};
    int best = 0;
    for (const double angle : outline_.ownStretchAngles(hull)) {
        const bool seen = std::any_of(tried.begin(), tried.end(), [&](double other) {
            return std::fabs(std::remainder(angle - other, kPi / 2)) <= kSideOutlierRad;
        });
        if (seen)
            continue;
        tried.push_back(angle);
        const PaperGeometry box = onFrame(PaperOutline::extentAt(hull, angle));
        SideFit fits[4];
        const int fitted = fitSides(box, fits);
        if (fitted > best) {
            best = fitted;
            rough = box;
            std::copy(std::begin(fits), std::end(fits), std::begin(sides));
        }
    }
}

bool PaperFinder::reachesFrameEdge(const std::vector<Point>& hull) const
{
    // Within a reduced pixel of the frame's edge: the window cuts the sheet
    // there, or it lies flush with it.
    const double right = double(reduced_.width) - 1, bottom = double(reduced_.lines) - 1;
    return std::any_of(hull.begin(), hull.end(), [&](const Point& p) {
        return p.x <= 1 || p.y <= 1 || p.x >= right - 1 || p.y >= bottom - 1;
    });
}

bool PaperFinder::turnedLikeText(PaperGeometry& paper, double angle, const TextAngle& textAngle) const
{
    // The frame turned within its own size loses its corners, and the sheet
    // there where the window cuts it (the outline runs to the frame's edge;
    // an outline within the frame all round is of print on a sheet that
    // fills it); the turned frame's extent keeps all of it. The text's skew
    // turns it, as it would the frame. A turn that moves the frame's corners
    // less than the crop's inset loses no more than the crop would.
    double text = 0;
    if (!textAngle || !textAngle(text) || std::fabs(text - angle) > kSideOutlierRad)
        return false;
    const double inset = page_.xResolution * kCropInsetMm / 25.4;
    if (std::max(page_.width, page_.lines) / 2.0 * std::fabs(std::sin(text)) <= inset)
        return false;
    paper = PaperOutline::frameExtent(page_, text);
    return true;
}

} // namespace imgrefine
