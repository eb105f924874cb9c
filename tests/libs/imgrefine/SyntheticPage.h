// Synthetic scanned pages for the image-library tests: a sheet with text
// blocks, rules, a photo area and a colour stamp, turned and laid on a dark
// or light backing, with sensor noise, dust, hairs, scratches and uneven
// light.
#ifndef IMGREFINE_TEST_SYNTHETICPAGE_H
#define IMGREFINE_TEST_SYNTHETICPAGE_H

#include "ImgRefineParams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace imgrefine_test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMmPerInch = 25.4;

// A page in the application's layout: packed rows, gray (1 channel) or RGB.
struct Image {
    std::vector<uint8_t> data;
    uint32_t width = 0;
    uint32_t lines = 0;
    int channels = 1;
    uint32_t dpi = 200;

    std::size_t bytesPerLine() const { return std::size_t(width) * channels; }
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return data.data() + y * bytesPerLine() + x * channels; }
    int luma(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = pixel(x, y);
        return channels == 1 ? p[0] : (3 * p[0] + 6 * p[1] + p[2]) / 10;
    }
};

enum class Content { Full, Empty, PageNumber, ShortLine };

// The edges of the sheet a band runs along: a header, a footer, a sidebar,
// or a header and a footer.
enum class BandEdge { Top, Bottom, Left, TopAndBottom };

// A channel of an image between pixel centres (at k + 0.5), bilinear;
// the outermost pixels' beyond them.
double between(const Image& image, double x, double y, int channel);

// A rectangle of an image: columns [x0, x1), rows [y0, y1).
struct Area {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A horizontal rule in sheet coordinates (pixels).
struct Rule {
    double y = 0;
    double x0 = 0;
    double x1 = 0;
};

// What fills a band: its colour with a title in the paper's colour, its
// colour with a dark hairline across its middle (a tint with print in it),
// or a dark photograph running across the whole band.
enum class BandFill { Titled, Hairline, Photograph };

// A rule along the band's inner edge (the one toward the middle of the
// sheet), across the band's whole length: `rows` rows of `gray`, starting
// `offset` rows past that edge (negative: within the band's last rows).
struct BandRule {
    int rows = 0;
    uint8_t gray = 0;
    int offset = 0;
};

struct SheetOptions {
    uint32_t dpi = 200;
    Content content = Content::Full;
    bool color = true;
    double paperGray = -1; // neutral paper of this gray instead of the cream default (about 236)
    double bandMm = 0; // a band along the sheet's edges `bandEdge`, their whole length, with a white title in it
    double bandInsetMm = 0; // paper between the edge and the band
    BandEdge bandEdge = BandEdge::Top;
    uint8_t bandRgb[3] = {25, 45, 125}; // the band's colour: dark blue
    BandFill bandFill = BandFill::Titled;
    BandRule bandRule;
};

// The sheet itself, upright, RGB.
struct Sheet {
    Image image;
    std::vector<Rule> rules;
    std::vector<uint8_t> stampMask; // 1 where the red stamp alone was drawn
    std::vector<uint8_t> textMask;  // 1 where black text was drawn (not under the stamp)
    std::vector<uint8_t> inkMask;   // 1 where black text or rules were drawn
    std::vector<uint8_t> blueMask;  // 1 where blue ink was drawn
};
Sheet makeSheet(const SheetOptions& options);

// Where the sheet drawn with `options` has its band: one rectangle, two
// for a header and a footer, none without a band.
std::vector<Area> bandAreas(const SheetOptions& options);

// Where a frame puts the sheet: the frame's size, and the point of the
// frame (pixels from its top left corner) where the sheet's centre falls.
struct FramePlacement {
    uint32_t width = 0;
    uint32_t lines = 0;
    double centreX = 0;
    double centreY = 0;
};

struct ScanOptions {
    double skewDegrees = 0;   // positive turns the sheet clockwise on screen
    bool darkBacking = true;
    double lightBacking = 252; // gray of the light backing
    double marginMm = 12;     // backing shown around the sheet's box
    double backingAboveMm = -1; // backing shown above the sheet's box instead (-1: marginMm)
    double backingBelowMm = -1; // and below it
    double cutLeftMm = 0;     // the scan window ends this far inside the sheet's box
    double cutRightMm = 0;
    double cutBottomMm = 0;
    bool windowWide = false;  // the scan window as wide as the sheet's box: no backing beside it
    double noiseSigma = 4;
    double lightFalloff = 0;  // 0.5: the far side gets half the light
    double lightFalloffDown = 0; // 0.2: the bottom of the frame gets a fifth less light than its top
    double topFalloff = 0;    // 0.3: light falls off by 30 % toward the top of the frame, over its top 40 mm
    double tornTopDegrees = 0; // the sheet's top edge torn along a line this far off the sheet's own axes
    double stripAboveMm = 0;  // a strip of gray 47 on the backing along the sheet's top edge, 6 mm past its ends
    int dustSpecks = 0;
    int hairs = 0;            // on the glass: curved, 1 px wide, 1 to 3.5 mm long, gray 90
    int scratches = 0;        // on the glass: straight, 1 px wide, 10 to 40 mm long, gray 150
    bool punchHoles = false;
    bool blur = false;        // optics: [1 2 1] / 4 each way before the noise
    bool gray = false;
    bool shadow = true;       // the sheet's edge throws a thin shadow on a light backing
    double shadowShare = -1;  // the shadow at this share of the backing's colour (-1: gray 165)
    double shadowWidthPx = -1; // the shadow this wide (-1: 1.5 px, or a pixel at 150 dpi)
    std::optional<std::array<double, 3>> backingRgb; // a backing of this colour instead
    std::optional<FramePlacement> placement; // the frame and the sheet on it, instead of the margins and cuts
    uint32_t seed = 1;
};

// Lays the sheet on the scanner: the result is the scanned frame.
Image scan(const Sheet& sheet, const ScanOptions& options);
// The frame that scan() makes of the sheet, and where the sheet lies on it.
FramePlacement placementOf(const Sheet& sheet, const ScanOptions& options);

// The backing's colour and the sheet's shadow on it as scan() draws them:
// the shadow's colour, and how far it reaches from the sheet (0: none).
struct BackingLook {
    std::array<double, 3> backing{};
    std::array<double, 3> shadow{};
    double shadowWidth = 0;
};
BackingLook backingLookOf(const ScanOptions& options, uint32_t dpi);

// A dark photograph's tone at a sheet pixel: soft shapes between grays 30
// and 110, the same picture at any resolution.
double darkPhotograph(uint32_t x, uint32_t y, uint32_t dpi);


// Builds a parameter block describing a page, as the application's
// initIRData does.
IRParamBlock blockFor(const Image& image, int scanMethod = 0);

// A one-bit page of the application (1 = white) from a gray image.
struct Bits {
    std::vector<uint8_t> data;
    uint32_t width = 0;
    uint32_t lines = 0;
    std::size_t bytesPerLine() const { return (std::size_t(width) + 7) / 8; }
    bool black(uint32_t x, uint32_t y) const
    {
        return !(data[y * bytesPerLine() + (x >> 3)] & (0x80u >> (x & 7)));
    }
};
IRParamBlock blockForBits(const Bits& bits, uint32_t dpi);

// Tilt (degrees) of a dark horizontal rule near row `y` between columns x0
// and x1 of the image, from the centroid of its darkness in each column.
double ruleTiltDegrees(const Image& image, double y, double x0, double x1, double window);

} // namespace imgrefine_test

#endif
