// The whole description of one scanned frame as a sheet feeder makes it: the
// sheet (its size, paper, what runs along each of its sides), where it lies
// in the scan window and how it is turned, the backing around it, and the
// scan (resolution, gray or colour, noise, dust, JPEG). A frame drawn from a
// seed or by hand prints as one line that names it.
#ifndef IMGREFINE_TEST_FRAMESPEC_H
#define IMGREFINE_TEST_FRAMESPEC_H

#include "SheetSides.h"

#include <array>
#include <cstdint>
#include <string>

namespace imgrefine_test {

// The scan window of a sheet feeder: 216 mm across.
constexpr double kWindowMm = 216;

using Rgb = std::array<uint8_t, 3>;

// What runs along a side of the sheet.
enum class EdgeKind {
    Nothing,       // paper to the edge
    TextToEdge,    // lines of print whose ink reaches the edge
    Band,          // a band of one tone or colour, with or without print in it
    BlankTint,     // a light band with no print in it
    RuleUnderBand, // a band and a rule along its inner edge
    Photograph,    // flat or textured, over part or all of the side's length
    FooterBand,    // a band with a line of print, paper between it and the edge
};
// Print in a band: none, a title in the paper's colour, dark lines of
// text, or a hairline along its middle.
enum class BandPrint { None, Title, DarkText, Hairline };

struct EdgeContent {
    EdgeKind kind = EdgeKind::Nothing;
    Rgb rgb{};          // of the band, tint or photograph
    double depthMm = 0; // how far it reaches in from where it starts
    double insetMm = 0; // paper between the edge and it
    BandPrint print = BandPrint::None;
    int ruleRows = 0;      // the rule under a band: its rows, its tone, and
    uint8_t ruleGray = 0;  // rows of paper between it and the band (negative:
    int ruleGapRows = 0;   // it lies within the band's last rows)
    bool textured = false; // a photograph's grain, else flat
    double from = 0;       // the stretch of the side's length it covers,
    double to = 1;         // as shares of that length
    double textGapMm = 0;  // text to the edge: its ink this far from it
};

// What the frame shows beyond an end of the sheet (above its top, below
// its bottom): backing, nothing (the sheet flush with the window), or the
// window ends inside the sheet. `mm` is the backing shown, or the sheet cut.
enum class EndKind { Backing, Flush, Cut };
struct FrameEnd {
    EndKind kind = EndKind::Backing;
    double mm = 0;
};

enum class BackingKind { Black, Gray, NearWhite, Coloured };
// Where the sheet lies across the window.
enum class Across { FlushLeft, FlushRight, Centred, Anywhere };

struct FrameSpec {
    uint64_t seed = 0; // the seed that drew it, or 0 for a frame drawn by hand
    std::string name;  // of a frame drawn by hand
    uint32_t dpi = 200;
    bool colour = true;
    std::string sheetName = "A4";
    double sheetWidthMm = 210;
    double sheetLengthMm = 297;
    Rgb paper{250, 250, 250};
    Across across = Across::Centred;
    double acrossShare = 0.5; // anywhere: the box's left in the free width, 0 left to 1 right
    double skewDegrees = 0;   // positive turns the sheet clockwise on screen
    FrameEnd top{EndKind::Backing, 4};
    FrameEnd bottom{EndKind::Backing, 10};
    BackingKind backingKind = BackingKind::Gray;
    Rgb backing{226, 226, 226};
    bool shadow = true;       // along the sides that meet a light backing
    double shadowShare = 0.7; // of the backing's colour
    double shadowWidthMm = 0.3;
    uint8_t fill = 255;                 // the backing the caller sets
    std::array<EdgeContent, 4> edges{}; // by Border
    double noise = 3;                   // sigma of the sensor's noise, levels
    int dust = 0;                       // specks
    int jpegQuality = 0;                // 0: no JPEG
    bool blur = false;                  // the optics' [1 2 1] softness
    double lightFalloff = 0;            // a lamp's fall-off across the window: 0.2, a fifth less light at the right
    uint64_t noiseSeed = 1;
};

inline Rgb grayRgb(uint8_t tone)
{
    return {tone, tone, tone};
}
// Luma of a colour, as the scan's gray.
double lumaOf(const Rgb& rgb);
// The backing is light: it takes the sheet's shadow, and the caller sets white.
bool lightBacking(const FrameSpec& spec);
// The backing the application sets for it: black for a dark backing, else
// white.
uint8_t fillFor(const Rgb& backing);

const char* nameOf(EdgeKind kind);
const char* nameOf(BackingKind kind);
// Its parameters in words: "200dpi colour, A4 210x297mm paper 250, ...".
std::string describe(const FrameSpec& spec);
// "seed 17", or the name of a frame drawn by hand.
std::string label(const FrameSpec& spec);

} // namespace imgrefine_test

#endif
