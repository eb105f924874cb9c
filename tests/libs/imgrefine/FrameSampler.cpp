// The space and its weights (in per cent). Where the space is open, a
// frame shows what a real document scan shows:
// - resolution 150, 200, 300 or 600 dpi (40/30/22/8: a sample of thousands
//   runs in reasonable time); gray or colour, half each;
// - the sheet at its true size: a receipt 80 mm wide and 100-300 mm long
//   (12), A5 (10), A5 across (5), B5 (8), letter (15), A4 (25), legal
//   (10), or any width from 80 mm to the window's 216 mm and length from
//   100 to 356 mm (15);
// - across the 216 mm window: flush left (15), flush right (15), centred
//   as the feeder's guides put it (35) or anywhere (35); turned 0 (15) or
//   up to 10 degrees either way, most turns small (10 u^3 degrees); the
//   sheet's middle always in the window, which cuts what the turn carries
//   beyond it;
// - above the sheet 1-25 mm of backing (65), none (15), or the window
//   starting 2 mm to 30 % of the sheet into it (20); below it 1-30 mm of
//   backing (60), none (15), or the window ending as far inside it (25);
// - backing black 10-60 (30), gray 200-240 (30), near-white 241-250 (25;
//   the paper then 250-255, else 200-255, neutral or on 40 faintly
//   tinted), or coloured, any hue, light or dark (15); a light backing
//   (luma 128 or more) takes the sheet's shadow on 70, at 55-85 % of its
//   tone, 0.15-0.45 mm wide;
// - the caller's fill follows the backing as the application sets it:
//   black for a dark backing (a dark coloured one too), else white;
// - each side on its own: nothing (22), text to the edge (10), a band of
//   any gray or colour, 3-40 mm, blank, titled, with dark text or a
//   hairline (20), a blank tint of 150-250 (12), a band with a rule of 1-4
//   rows under it (9), a photograph, flat or textured, dark or of any
//   colour, 10-80 mm, over all or part of the side, full-bleed or set in
//   (17), or a footer band set in 2-15 mm (10); the contents of two
//   opposite sides take at most 70 % of the sheet between them;
// - noise of 1-6 levels, dust on 70, JPEG at quality 40-95 on 50, the
//   optics' softness on 50.
#include "FrameSampler.h"

#include "Random.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace imgrefine_test {

namespace {

uint64_t mixed(uint64_t seed)
{
    uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Index of the choice drawn, the weights in per cent.
int pick(Random& random, std::initializer_list<int> weights)
{
    int total = 0;
    for (int w : weights)
        total += w;
    int at = int(random.uniform() * total), index = 0;
    for (int w : weights) {
        if (at < w)
            return index;
        at -= w;
        ++index;
    }
    return index - 1;
}

uint8_t toneBetween(Random& random, int low, int high)
{
    return uint8_t(std::clamp(low + int(random.uniform() * (high - low + 1)), low, high));
}

Rgb anyColour(Random& random, int low, int high)
{
    return {toneBetween(random, low, high), toneBetween(random, low, high), toneBetween(random, low, high)};
}

// A colour of a hue, its strength (0 gray, 1 pure) and its brightest channel.
Rgb colourOf(double hue, double strength, double value)
{
    Rgb rgb;
    for (int ch = 0; ch < 3; ++ch) {
        const double k = std::fmod(5 - 2 * ch + hue * 6, 6.0);
        const double pure = std::clamp(std::min(k, 4 - k), 0.0, 1.0);
        rgb[std::size_t(ch)] = uint8_t(std::lround(255 * value * (1 - strength * pure)));
    }
    return rgb;
}

void drawSheet(Random& random, FrameSpec& spec)
{
    struct Size {
        const char* name;
        double width, length;
    };
    static const Size sizes[] = {
        {"receipt", 80, 0},       {"A5", 148, 210}, {"A5-landscape", 210, 148}, {"B5", 176, 250},
        {"letter", 215.9, 279.4}, {"A4", 210, 297}, {"legal", 215.9, 355.6},    {"free", 0, 0}};
    const Size& size = sizes[pick(random, {12, 10, 5, 8, 15, 25, 10, 15})];
    spec.sheetName = size.name;
    spec.sheetWidthMm = size.width;
    spec.sheetLengthMm = size.length;
    if (spec.sheetName == "receipt")
        spec.sheetLengthMm = random.uniform(100, 300);
    if (spec.sheetName == "free") {
        spec.sheetWidthMm = random.uniform(80, kWindowMm);
        spec.sheetLengthMm = random.uniform(100, 356);
    }
    spec.across = Across(pick(random, {15, 15, 35, 35}));
    spec.acrossShare = random.uniform();
    spec.skewDegrees = random.chance(0.15) ? 0 : (random.chance(0.5) ? -10 : 10) * std::pow(random.uniform(), 3);
}

FrameEnd drawEnd(Random& random, std::initializer_list<int> weights, double mostBacking, double sheetMm)
{
    FrameEnd end;
    end.kind = EndKind(pick(random, weights));
    if (end.kind == EndKind::Backing)
        end.mm = random.uniform(1, mostBacking);
    if (end.kind == EndKind::Cut)
        end.mm = random.uniform(2, 0.3 * sheetMm);
    return end;
}

void drawBacking(Random& random, FrameSpec& spec)
{
    spec.backingKind = BackingKind(pick(random, {30, 30, 25, 15}));
    switch (spec.backingKind) {
    case BackingKind::Black: {
        const int tone = toneBetween(random, 10, 60);
        spec.backing = {uint8_t(tone), uint8_t(tone), uint8_t(std::min(255, tone + int(random.uniform() * 4)))};
        break;
    }
    case BackingKind::Gray: spec.backing = grayRgb(toneBetween(random, 200, 240)); break;
    case BackingKind::NearWhite: spec.backing = grayRgb(toneBetween(random, 241, 250)); break;
    case BackingKind::Coloured:
        spec.backing = colourOf(random.uniform(), random.uniform(0.3, 0.8), random.uniform(0.3, 0.95));
        break;
    }
    const uint8_t paper =
        spec.backingKind == BackingKind::NearWhite ? toneBetween(random, 250, 255) : toneBetween(random, 200, 255);
    spec.paper = grayRgb(paper);
    if (random.chance(0.4))
        for (uint8_t& ch : spec.paper)
            ch = uint8_t(std::clamp(int(ch) + int(random.uniform(-8, 8)), 0, 255));
    spec.shadow = lightBacking(spec) && random.chance(0.7);
    spec.shadowShare = random.uniform(0.55, 0.85);
    spec.shadowWidthMm = random.uniform(0.15, 0.45);
    spec.fill = fillFor(spec.backing);
}

Rgb bandColour(Random& random)
{
    return random.chance(0.5) ? grayRgb(toneBetween(random, 0, 255)) : anyColour(random, 0, 255);
}

EdgeContent drawEdge(Random& random)
{
    EdgeContent edge;
    edge.kind = EdgeKind(pick(random, {22, 10, 20, 12, 9, 17, 10}));
    switch (edge.kind) {
    case EdgeKind::Nothing: break;
    case EdgeKind::TextToEdge:
        edge.depthMm = random.uniform(5, 25);
        edge.textGapMm = random.uniform(0, 1.5);
        break;
    case EdgeKind::Band:
    case EdgeKind::RuleUnderBand:
        edge.rgb = bandColour(random);
        edge.depthMm = random.uniform(3, 40);
        edge.print = BandPrint(pick(random, {30, 35, 20, 15}));
        if (edge.kind == EdgeKind::RuleUnderBand) {
            edge.ruleRows = 1 + random.below(4);
            edge.ruleGray = toneBetween(random, 0, 120);
            edge.ruleGapRows = random.chance(0.5) ? 0 : random.chance(0.4) ? -1 - random.below(2) : 1 + random.below(6);
        }
        break;
    case EdgeKind::BlankTint:
        edge.rgb = random.chance(0.6) ? grayRgb(toneBetween(random, 150, 250)) : anyColour(random, 150, 250);
        edge.depthMm = random.uniform(3, 40);
        break;
    case EdgeKind::Photograph:
        edge.textured = random.chance(0.6);
        edge.rgb = random.chance(0.4) ? grayRgb(toneBetween(random, 20, 110)) : anyColour(random, 0, 255);
        edge.depthMm = random.uniform(10, 80);
        if (random.chance(0.5)) {
            edge.from = random.uniform(0, 0.5);
            edge.to = std::min(1.0, edge.from + random.uniform(0.3, 0.9));
        }
        if (random.chance(0.3))
            edge.insetMm = random.uniform(2, 10);
        break;
    case EdgeKind::FooterBand:
        edge.rgb = bandColour(random);
        edge.insetMm = random.uniform(2, 15);
        edge.depthMm = random.uniform(4, 12);
        edge.print = lumaOf(edge.rgb) < 128 ? BandPrint::Title : BandPrint::DarkText;
        break;
    }
    return edge;
}

// Bands of two opposite sides share at most 70 % of the sheet between them.
void fitOpposite(EdgeContent& a, EdgeContent& b, double extentMm)
{
    const double taken = a.insetMm + a.depthMm + b.insetMm + b.depthMm, most = 0.7 * extentMm;
    if (taken <= most)
        return;
    const double share = most / taken;
    for (EdgeContent* edge : {&a, &b}) {
        edge->insetMm *= share;
        edge->depthMm *= share;
    }
}

uint32_t lowered(uint32_t dpi, uint32_t maxDpi)
{
    uint32_t best = 150;
    for (uint32_t allowed : {150u, 200u, 300u, 600u})
        if (allowed <= maxDpi && allowed <= dpi)
            best = allowed;
    return best;
}

} // namespace

FrameSpec frameFromSeed(uint64_t seed, uint32_t maxDpi)
{
    Random random(mixed(seed));
    FrameSpec spec;
    spec.seed = seed;
    const uint32_t resolutions[] = {150, 200, 300, 600};
    spec.dpi = lowered(resolutions[pick(random, {40, 30, 22, 8})], maxDpi);
    spec.colour = random.chance(0.5);
    drawSheet(random, spec);
    spec.top = drawEnd(random, {65, 15, 20}, 25, spec.sheetLengthMm);
    spec.bottom = drawEnd(random, {60, 15, 25}, 30, spec.sheetLengthMm);
    drawBacking(random, spec);
    for (EdgeContent& edge : spec.edges)
        edge = drawEdge(random);
    fitOpposite(spec.edges[kTop], spec.edges[kBottom], spec.sheetLengthMm);
    fitOpposite(spec.edges[kLeft], spec.edges[kRight], spec.sheetWidthMm);
    spec.noise = random.uniform(1, 6);
    spec.dust = random.chance(0.3) ? 0 : 1 + random.below(40);
    spec.jpegQuality = random.chance(0.5) ? 0 : 40 + random.below(56);
    spec.blur = random.chance(0.5);
    spec.noiseSeed = random.next();
    return spec;
}

} // namespace imgrefine_test
