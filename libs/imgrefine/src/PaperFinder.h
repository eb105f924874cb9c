// Finds the sheet of paper in a scan: its angle to the image axes and its
// bounds, from the contrast between the paper and the scanner's backing.
#ifndef IMGREFINE_PAPERFINDER_H
#define IMGREFINE_PAPERFINDER_H

#include "BackingStrip.h"
#include "PageFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace imgrefine {

// A rectangle turned by `angle` (radians; positive turns the x axis toward
// +y, which is clockwise on screen). Its bounds are given along the turned
// axes u = x cos a + y sin a and v = -x sin a + y cos a, in pixels.
struct PaperGeometry {
    double angle = 0;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// Luminance of the page averaged over square blocks.
struct ReducedLuma {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t lines = 0;
    uint32_t factor = 1; // page pixels per reduced pixel, each way
    uint8_t at(uint32_t x, uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};
ReducedLuma reduceLuma(const uint8_t* image, const PageFormat& page, uint32_t factor);
// Colour strength (the largest channel less the smallest) of a colour page
// averaged over the same blocks; empty for a gray page.
ReducedLuma reduceChroma(const uint8_t* image, const PageFormat& page, uint32_t factor);

// Bilinear luminance of the page at a point (pixel centres at k + 0.5).
double lumaAt(const uint8_t* image, const PageFormat& page, double x, double y);

// Skew of the page's text (radians, as PaperGeometry::angle), or false when
// it cannot be told.
using TextAngle = std::function<bool(double& angle)>;

class PaperFinder {
public:
    // `backing` is the backing's nominal value: below 128 a dark backing,
    // else a light one. Of the levels the frame shows beside the paper's,
    // the one nearest it is the backing's.
    PaperFinder(const uint8_t* image, const PageFormat& page, int backing);

    // False when no sheet stands out from a visible backing, or when the
    // sheet keeps the whole frame (nothing beyond it is told for backing).
    // When fewer than two of the sheet's edges can be measured, `textAngle`
    // (if given) checks the angle.
    bool find(PaperGeometry& paper, const TextAngle& textAngle = nullptr);

private:
    struct Point {
        double x, y;
    };
    struct SideFit {
        bool valid = false;
        double angle = 0;
        double weight = 0;
        double outX = 0, outY = 0; // the side's outward normal
        std::vector<Point> points;
    };

    // A point of the frame's outline, on the reduced image, and the way in.
    struct FramePoint {
        long x, y, inX, inY;
    };
    // Light falling off across the frame, as a plane: the level a point
    // shows less `at` it is the level it would show under the light at the
    // frame's top left corner.
    struct LightPlane {
        double perX = 0, perY = 0; // per reduced pixel
        double at(double x, double y) const { return perX * x + perY * y; }
    };

    // A tone the frame's ring shows: its level (light's plane taken out)
    // and colour strength, where on the ring it shows, and its share of it.
    struct RingTone {
        double luma = 0, chroma = 0;
        std::vector<uint8_t> onRing;
        double share = 0;
    };
    void measureRing();
    std::vector<RingTone> ringTones(const std::vector<double>& ring) const;
    static void keepApartFromSteps(std::vector<uint8_t>& onRing, const std::vector<double>& smooth);
    std::vector<int> cornerOwners(const std::vector<RingTone>& tones);
    bool ofSetting(const BackingStrip::Tone& tone) const;
    bool onSettingSide(double luma) const;
    void chooseBacking();
    void measureBacking();
    FramePoint ringPoint(std::size_t i) const;
    LightPlane lightOnBacking() const;
    void bridgeCuts(std::vector<double>& side, const std::vector<uint8_t>& cut, const std::vector<double>& opposite,
                    const std::vector<uint8_t>& oppositeCut) const;
    bool largestPiece(std::vector<uint8_t>& mask) const;
    bool maskPaper(std::vector<uint8_t>& mask);
    std::vector<Point> hullOf(const std::vector<uint8_t>& mask) const;
    static PaperGeometry extentAt(const std::vector<Point>& points, double angle);
    PaperGeometry minimumRectangle(const std::vector<Point>& hull) const;
    bool onFrameBorder(const Point& a, const Point& b) const;
    SideFit fitSide(const PaperGeometry& rough, int side) const;
    bool edgeAlongNormal(double px, double py, double nx, double ny, double reach, Point& edge) const;
    bool edgeInProfile(const std::vector<double>& profile, double px, double py, double nx, double ny, double reach,
                       Point& edge) const;
    bool colouredAt(std::size_t i) const;
    double paperTone() const;
    // The backing's level at a point of the page, its surface between the
    // reduced pixels.
    double backingLevelAt(double x, double y) const;
    // The light's plane at the middle of the frame's edge beyond a side.
    double lightBeyond(int side, const PaperGeometry& paper) const;
    bool settleSides(PaperGeometry& paper) const;
    // The tones of the strips that `told` takes, the light's plane taken out
    // (`even`), and their colour strengths.
    void stripTones(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                    bool (BackingStrip::*told)(BackingStrip::Tone&), std::vector<double>& even,
                    std::vector<double>& strength) const;
    // Whether the strips that `told` takes along two sides or more are all
    // of one tone: `level` is that tone with the light's plane taken out.
    bool stripsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                         bool (BackingStrip::*told)(BackingStrip::Tone&), double& level, double& chroma) const;
    // Whether the strips along two sides or more end in the sheet's shadow,
    // the tones either side of it apart, all of one tone that the corners
    // show for the backing's neither for sure nor at all: `level` is that
    // tone with the light's plane taken out.
    bool shadowsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper, double& level,
                          double& chroma) const;
    // Whether the sheet's shadow ends strips of one tone, the tones either
    // side of it apart, not of the paper's tone and of the caller's setting,
    // where the corners tell another tone for the backing but not for sure
    // (or of the paper's tone) and no strip of theirs ends at the sheet:
    // `level` is that tone with the light's plane taken out.
    bool shadowOutweighsCorners(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                                double& level, double& chroma) const;
    // Whether the strips along two sides or more, all of one dark tone of
    // the caller's dark setting, each run from the frame's edge to a step up
    // to the sheet: `level` is that tone with the light's plane taken out.
    bool darkStepsOfOneTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper, double& level,
                            double& chroma) const;
    // Whether the backing that only the caller's setting tells is shown
    // for sure along `side` by the sheet's shadow along another side, the
    // tones either side of it apart, beyond it a strip of the backing's tone
    // that is the tone of the strip along `side` too.
    bool shadowShowsTone(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper, int side) const;
    // Whether the strips along two sides that meet at a corner of the
    // sheet both end at it (`ended`, by side): where one holds the
    // backing's tone (its level `levelAt`, its colour strength `chroma`)
    // and the other does not, the frame's corner between them shows the
    // backing's strip's tone.
    bool endsMeetAtCorner(std::unique_ptr<BackingStrip> (&strips)[4], const PaperGeometry& paper,
                          const bool (&ended)[4], const std::function<double(double, double)>& levelAt,
                          double chroma) const;
    // Whether what the frame shows between a side as the outline finds it
    // (`found`, on the turned axis across the side) and the frame's edge
    // beyond it is all of the backing's level at its own points, but for
    // the sheet's shadow beside the side.
    bool wedgeOfBacking(int side, const PaperGeometry& paper, double found, double edge,
                        const std::function<double(double, double)>& levelAt) const;
    // Where the sheet starts past a sliver of backing along `side` too
    // narrow for a strip's walk: the frame shows the backing's level at its
    // edge (`edge`, on the turned axis across the side), then the sheet's
    // shadow and the sheet past it, within a couple of millimetres. False
    // where it does not.
    bool pastSliver(int side, const PaperGeometry& paper, double edge,
                    const std::function<double(double, double)>& levelAt, double& bound) const;
    // How far past a side's settled bound (`bound`, toward the frame's edge
    // at `edge`, on the turned axis across the side) the sheet's edges
    // along its two neighbouring sides run on: where the frame shows them
    // there, the sheet does too. `bound` when they do not.
    double edgesRunOn(int side, const PaperGeometry& paper, double bound, double edge) const;
    // How far past a side's bound (`bound`, toward the frame's edge at
    // `edge`) the sheet's edge along a neighbouring side runs on, showing
    // the step between the sheet and the backing it shows just within the
    // bound: print a millimetre or so within a sheet of about the backing's
    // tone ends a strip short of the run `edgesRunOn` asks for. `bound`
    // when it runs on less than half a millimetre.
    double stepsRunOn(int side, const PaperGeometry& paper, double bound, double edge) const;
    // The profile across the sheet's edge along `side`, over the lines
    // `from` to `to` across the side being walked: the step from what lies
    // beyond the edge to the sheet, and how far a line along the edge (the
    // sheet's shadow) dips below both. False where the frame does not show
    // both sides of it.
    bool edgeAcross(int side, const PaperGeometry& paper, double from, double to, double& step, double& dip) const;

    const uint8_t* image_;
    const PageFormat& page_;
    int backing_;
    ReducedLuma reduced_;
    ReducedLuma chroma_; // colour pages only
    std::vector<double> ring_, ringLevel_, ringChroma_; // round the frame; ringLevel_ with light_ taken out
    std::vector<uint8_t> ringFlat_; // the ring's level holds a little way inward
    std::vector<uint8_t> backingOnRing_; // where the ring shows the backing
    BackingStrip::Tone backingTone_;     // light_ taken out
    bool backingSure_ = false;           // the frame shows the backing for sure
    bool backingKnown_ = false;          // for sure, or of the caller's setting
    bool backingLikePaper_ = false;      // the corners that show the backing are of the paper's tone
    BackingStrip::Tone cornerTones_[4];  // top left, top right, bottom left, bottom right
    bool backingCorner_[4] = {};         // the corner shows the backing
    double paperTone_ = 0;
    std::vector<float> backingSurface_; // expected backing level per reduced pixel
    double backingLevel_ = 0;
    LightPlane light_;       // falling off across the frame
    double contrast_ = 0;    // least paper-to-backing difference, reduced scale
    bool paperBrighter_ = true; // than the backing: a dark one, or a light one grayer than the sheet
    double backingChroma_ = 0;  // colour strength of the backing, which is neutral
    double chromaContrast_ = 0; // least colour strength above it that is no backing
};

} // namespace imgrefine

#endif
