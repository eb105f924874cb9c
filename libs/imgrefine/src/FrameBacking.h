// What the frame shows of the scanner's backing: the ring round the frame
// and the tones it shows, the corners' owners, the backing chosen among
// them and measured under every point of the frame, the light falling off
// across it, and the tone of the sheet's paper.
#ifndef IMGREFINE_FRAMEBACKING_H
#define IMGREFINE_FRAMEBACKING_H

#include "BackingStrip.h"
#include "PageFormat.h"
#include "ReducedLuma.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imgrefine {

class FrameBacking {
public:
    // Light falling off across the frame, as a plane: the level a point
    // shows less `at` it is the level it would show under the light at the
    // frame's top left corner.
    struct LightPlane {
        double perX = 0, perY = 0; // per reduced pixel
        double at(double x, double y) const { return perX * x + perY * y; }
    };

    // `backing` is the caller's setting (below 128 a dark backing, else a
    // light one); `reduced` and `chroma` the page averaged as the sheet is
    // masked, and must outlive this.
    FrameBacking(const uint8_t* image, const PageFormat& page, int backing, const ReducedLuma& reduced,
                 const ReducedLuma& chroma);

    // Learns all of the below from the frame.
    void measureBacking();

    int setting() const { return backing_; }
    // The backing's tone, light() taken out.
    const BackingStrip::Tone& tone() const { return backingTone_; }
    // The frame shows the backing for sure.
    bool sure() const { return backingSure_; }
    // For sure, or of the caller's setting.
    bool known() const { return backingKnown_; }
    // The corners that show the backing are of the paper's tone.
    bool likePaper() const { return backingLikePaper_; }
    // The corners that show the backing are of another colour than the
    // paper's, whatever their brightness: they are not the sheet's.
    bool colourApartFromPaper() const { return backingColourApart_; }
    // Top left, top right, bottom left, bottom right.
    const BackingStrip::Tone& cornerTone(int corner) const { return cornerTones_[corner]; }
    // The corner tells one of the ring's tones (flat, or flat along the
    // frame's edge there): else its tone is a mix, a strip of something
    // narrower than the corner with an edge within it.
    bool cornerTells(int corner) const { return cornerTells_[corner]; }
    double paperTone() const { return paperTone_; }
    // The backing's level expected under each reduced pixel.
    const std::vector<float>& surface() const { return backingSurface_; }
    // The median level of the backing the ring shows.
    double level() const { return backingLevel_; }
    const LightPlane& light() const { return light_; }
    // The least paper-to-backing difference, on the reduced image.
    double contrast() const { return contrast_; }
    // The least colour strength above the backing's that is no backing.
    double chromaContrast() const { return chromaContrast_; }
    // The reduced pixel `i` shows clearly more colour than the backing.
    bool colouredAt(std::size_t i) const;
    // Whether a tone is of the backing the caller sets.
    bool ofSetting(const BackingStrip::Tone& tone) const;
    // The backing's level at a point of the page, its surface between the
    // reduced pixels.
    double levelAt(double x, double y) const;
    // Whether the frame's left or right edge (`side`, 2 or 3) shows `tone`
    // from the corner at `end` (0 top, 1 bottom) as far as `edge` (on the
    // axis down the frame turned by `angle`) and another tone past it.
    bool sideEndsAt(int side, int end, double edge, const BackingStrip::Tone& tone, double angle) const;

private:
    // A point of the frame's outline, on the reduced image, and the way in.
    struct FramePoint {
        long x, y, inX, inY;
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
    // A rectangle of the reduced frame.
    struct Patch {
        uint32_t x0, y0, wide, deep;
    };
    std::vector<int> cornerOwners(const std::vector<RingTone>& tones);
    // A patch's median tone, read once with whether it is flat.
    struct PatchLook {
        BackingStrip::Tone tone;
        bool flat;
    };
    PatchLook patchLook(const Patch& patch) const;
    int ringOwner(const std::vector<RingTone>& tones, const Patch& patch) const;
    // `tone` shows along a quarter or more of the frame's top and of its
    // bottom.
    bool acrossQuarterOfEnds(const RingTone& tone) const;
    // Print lies over `tone` where the ring shows it: the sheet's, not the
    // backing's.
    bool printedOver(const RingTone& tone) const;
    bool onSettingSide(double luma) const;
    void chooseBacking();
    FramePoint ringPoint(std::size_t i) const;
    LightPlane lightOnBacking() const;
    void bridgeCuts(std::vector<double>& side, const std::vector<uint8_t>& cut, const std::vector<double>& opposite,
                    const std::vector<uint8_t>& oppositeCut) const;
    BackingStrip::Tone measurePaperTone() const;

    const uint8_t* image_;
    const PageFormat& page_;
    int backing_;
    const ReducedLuma& reduced_;
    const ReducedLuma& chroma_; // colour pages only
    std::vector<double> ring_, ringLevel_, ringChroma_; // round the frame; ringLevel_ with light_ taken out
    std::vector<uint8_t> ringFlat_; // the ring's level holds a little way inward
    std::vector<uint8_t> backingOnRing_; // where the ring shows the backing
    BackingStrip::Tone backingTone_;     // light_ taken out
    bool backingSure_ = false;           // the frame shows the backing for sure
    bool backingKnown_ = false;          // for sure, or of the caller's setting
    bool backingLikePaper_ = false;      // the corners that show the backing are of the paper's tone
    bool backingColourApart_ = false;    // the corners that show the backing are of another colour than the paper
    BackingStrip::Tone cornerTones_[4];  // top left, top right, bottom left, bottom right
    bool backingCorner_[4] = {};         // the corner shows the backing
    bool cornerTells_[4] = {};           // the corner tells one of the ring's tones
    bool paperWithinRing_[4] = {};       // the corner is flat paper within the ring's depth of the frame's side
    double edgeColumnTone_[4] = {};      // the frame's outermost column beside the corner
    double paperTone_ = 0;
    double paperChroma_ = 0; // NaN where the paper's colour is not known (a gray page)
    std::vector<float> backingSurface_; // expected backing level per reduced pixel
    double backingLevel_ = 0;
    LightPlane light_;       // falling off across the frame
    double contrast_ = 0;    // least paper-to-backing difference, reduced scale
    double backingChroma_ = 0;  // colour strength of the backing, which is neutral
    double chromaContrast_ = 0; // least colour strength above it that is no backing
};

} // namespace imgrefine

#endif
