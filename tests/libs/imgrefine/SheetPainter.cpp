/*
 * Paints an upright sheet into an RGB image from a frame description. The constructor sizes the
 * image, then paint() lays down the paper, sets the body print and adds what runs along the sides.
 * Solid areas go straight into the pixels through fill, while print is first drawn as coverage on
 * a layer of its area's size and then blended in by lay, so the ground under it has to be there
 * first. Areas are pixel rectangles whose far ends are exclusive.
 */
#include "SheetPainter.h"

#include "Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace imgrefine_test {

namespace {

const Rgb kInk{28, 28, 34};

// paintBody draws an index below 4 and paintBandPrint takes the depth modulo 4; both must follow a
// change in the number of titles.
const char* const kTitles[] = {"QUARTERLY STATEMENT", "Delivery note 5521", "MAINTENANCE BULLETIN",
                               "Customer copy - keep for your records"};
const char* const kLines = "Order 7731, shipped 14 March. Items: binding rings, cover boards, toner, paper A4 80 g. "
                           "Terms: thirty days net. Returns within ten days with this slip. Amounts in euro, tax "
                           "included. Page numbers, dates and totals are final; questions to the office.";
// Paragraphs of the body, each of its own words and length, so that no
// stretch of the page looks like another.
const char* const kParagraphs[] = {
    kLines,
    "Dear customer, your account 40-118-2 shows two open items: invoice 2041 of 3 February "
    "and invoice 2107 of 1 March. Kindly settle both by the end of the month.",
    "Serial XK-5521/B. Service interval: 12 months or 40 000 sheets. Replace the roller kit, "
    "clean the glass and the white strip, then run the calibration page twice.",
    "Total due 1 284.60   Paid 900.00   Balance 384.60",
    "Signed: ____________________      Date: ____ / ____ / ______",
    "Notes: the delivery came in three boxes; box 2 was opened at customs and sealed again. "
    "Nothing was missing. Keep this copy with the goods received book.",
};

// The ends are unsigned, so a reversed area would wrap to a huge width rather than go negative.
uint32_t widthOf(const Area& a)
{
    return a.x1 - a.x0;
}

uint32_t linesOf(const Area& a)
{
    return a.y1 - a.y0;
}

bool empty(const Area& a)
{
    return a.x1 <= a.x0 || a.y1 <= a.y0;
}

} // namespace

// Keeps a reference to the description, which must outlive the painter. Sizes that round to
// nothing still give one pixel.
SheetPainter::SheetPainter(const FrameSpec& spec) : spec_(spec)
{
    image_.width = uint32_t(std::max(1, px(spec.sheetWidthMm)));
    image_.lines = uint32_t(std::max(1, px(spec.sheetLengthMm)));
    image_.channels = 3;
    image_.dpi = spec.dpi;
}

// Rounds to the nearest pixel: 10 mm at 300 dpi is 118. A small length can come out as 0, so
// callers that need something visible take at least 1.
int SheetPainter::px(double mm) const
{
    return int(std::lround(mm * spec_.dpi / kMmPerInch));
}

Sheet SheetPainter::paint()
{
    image_.data.resize(image_.bytesPerLine() * image_.lines);
    fill({0, 0, image_.width, image_.lines}, spec_.paper);
    paintBody();
    // Headers and footers run over the ends of the sidebars.
    for (Border side : {kLeft, kRight, kTop, kBottom})
        paintEdge(side, spec_.edges[side]);
    Sheet sheet;
    sheet.image = std::move(image_);
    return sheet;
}

// The stretch along the side comes from fractions of its length, the depth from pixels counted
// inwards. The depth is clamped to the sheet, and its end to no less than its start, so content
// deeper than the sheet gives an empty strip.
Area SheetPainter::strip(Border side, double from, double to, const EdgeContent& edge) const
{
    const bool across = side == kTop || side == kBottom;
    const double length = across ? image_.width : image_.lines;
    const double extent = across ? image_.lines : image_.width;
    const uint32_t a0 = uint32_t(std::lround(edge.from * length)), a1 = uint32_t(std::lround(edge.to * length));
    const uint32_t d0 = uint32_t(std::clamp(std::lround(from), 0L, long(extent)));
    const uint32_t d1 = uint32_t(std::clamp(std::lround(to), long(d0), long(extent)));
    switch (side) {
    case kTop: return {a0, d0, a1, d1};
    case kBottom: return {a0, image_.lines - d1, a1, image_.lines - d0};
    case kLeft: return {d0, a0, d1, a1};
    default: return {image_.width - d1, a0, image_.width - d0, a1};
    }
}

void SheetPainter::paintEdge(Border side, const EdgeContent& edge)
{
    const double inset = px(edge.insetMm), depth = std::max(1, px(edge.depthMm));
    const Area area = strip(side, inset, inset + depth, edge);
    switch (edge.kind) {
    case EdgeKind::Nothing: return;
    case EdgeKind::TextToEdge: paintTextToEdge(side, edge); return;
    case EdgeKind::Photograph: paintPhotograph(area, edge); return;
    default: break;
    }
    fill(area, edge.rgb);
    paintBandPrint(side, area, edge);
    // The gap and the rule are given in pixel rows, not millimetres. With inset 10, depth 50, gap
    // 4 and 2 rows, the rule lies 64 to 66 pixels in from the side.
    if (edge.kind == EdgeKind::RuleUnderBand) {
        const double start = inset + depth + edge.ruleGapRows;
        fill(strip(side, start, start + edge.ruleRows, edge), grayRgb(edge.ruleGray));
    }
}

void SheetPainter::paintBandPrint(Border side, const Area& band, const EdgeContent& edge)
{
    if (edge.print == BandPrint::None || empty(band))
        return;
    InkLayer layer(widthOf(band), linesOf(band));
    const bool across = side == kTop || side == kBottom;
    const int depth = int(across ? linesOf(band) : widthOf(band));
    if (edge.print == BandPrint::Hairline) {
        // Two pixels thick at 300 dpi, and never less than one.
        const int thick = std::max(1, int(spec_.dpi / 150)), middle = depth / 2;
        if (across)
            fillRect(layer, 0, middle, int(widthOf(band)), middle + thick);
        else
            fillRect(layer, middle, 0, middle + thick, int(linesOf(band)));
        lay(layer, band, grayRgb(110));
        return;
    }
    // Print as high as half the band, between 6 and 16 points, 3 mm in from
    // its ends; none in a band too narrow for a word.
    const double points = std::clamp(edge.depthMm * 1.4, 6.0, 16.0);
    const int cap = capitalHeight(spec_.dpi, points), margin = px(3);
    if (int(widthOf(band)) < 2 * margin + px(15))
        return;
    // The whole millimetres of depth pick the title: a band 10 mm deep takes index 2.
    const std::string text = edge.print == BandPrint::Title ? kTitles[int(edge.depthMm) % 4] : kLines;
    // The baseline centres the capitals in the depth: depth 60 and capitals of 20 put it at 40. It
    // is at least one capital height down, so that a shallow band does not cut the tops off.
    drawText(layer, spec_.dpi, text, points, margin, std::max(cap, (depth + cap) / 2), int(widthOf(band)) - 2 * margin);
    lay(layer, band, edge.print == BandPrint::Title ? spec_.paper : kInk);
}

void SheetPainter::paintTextToEdge(Border side, const EdgeContent& edge)
{
    const double gap = px(edge.textGapMm);
    const Area area = strip(side, gap, gap + std::max(1, px(edge.depthMm)), edge);
    if (empty(area))
        return;
    InkLayer layer(widthOf(area), linesOf(area));
    const double points = 10;
    const int cap = capitalHeight(spec_.dpi, points), pitch = cap * 2;
    const int w = int(widthOf(area)), h = int(linesOf(area));
    // Lines that start at the left edge, run past the right one, or stand
    // against the top or the bottom edge.
    if (side == kBottom) {
        // Lines are set upwards from the edge so that the last one stands right on it. With h 100
        // and capitals of 20 the baselines are 100 and 60; one at 20 would bring the capitals to
        // the layer's top and ends the loop.
        for (int baseline = h; baseline - cap > 0; baseline -= pitch)
            drawTextLine(layer, spec_.dpi, kLines, points, px(4), baseline);
    } else {
        const int x = side == kLeft ? 0 : side == kRight ? std::max(0, w - px(60)) : px(4);
        for (int baseline = cap; baseline < h; baseline += pitch)
            drawTextLine(layer, spec_.dpi, kLines, points, x, baseline);
    }
    lay(layer, area, kInk);
}

void SheetPainter::paintPhotograph(const Area& area, const EdgeContent& edge)
{
    // Grain between half and one and a half times the photograph's tone,
    // with a faint colour wave across; a flat one only shades gently across.
    std::vector<std::array<double, 3>> waves(widthOf(area));
    // The wave depends on the column alone and is worked out once for all rows. The 7 pixel shift
    // between channels makes it a tint instead of a change in brightness only.
    for (uint32_t x = area.x0; x < area.x1; ++x)
        for (int ch = 0; ch < 3; ++ch)
            waves[x - area.x0][std::size_t(ch)] = edge.textured ? 0.1 * std::sin((x + 7.0 * ch) * 40.0 / spec_.dpi)
                                                                : 0.96 + 0.08 * (x - area.x0) / widthOf(area);
    for (uint32_t y = area.y0; y < area.y1; ++y)
        for (uint32_t x = area.x0; x < area.x1; ++x) {
            const double grain = edge.textured ? 0.5 + (darkPhotograph(x, y, spec_.dpi) - 30) / 80 : 0;
            // Nothing is clipped here, unlike in fill, so the area must lie within the sheet.
            uint8_t* p = image_.data.data() + (std::size_t(y) * image_.width + x) * 3;
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = uint8_t(
                    std::min(255.0, edge.rgb[std::size_t(ch)] * (grain + waves[x - area.x0][std::size_t(ch)]) + 0.5));
        }
}

void SheetPainter::paintBody()
{
    // Between the sides' contents, with 6 mm of paper around.
    auto reach = [&](Border side) {
        const EdgeContent& e = spec_.edges[side];
        return e.kind == EdgeKind::Nothing ? px(12) : px(e.insetMm + e.depthMm + 6);
    };
    // Signed, so that side contents that meet or overlap give a negative size, which the check
    // below turns away, rather than a wrapped one.
    const long x0 = reach(kLeft), x1 = long(image_.width) - reach(kRight);
    const long y0 = reach(kTop), y1 = long(image_.lines) - reach(kBottom);
    if (x1 - x0 < px(20) || y1 - y0 < px(15))
        return;
    const Area body{uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)};
    InkLayer layer(widthOf(body), linesOf(body));
    const int w = int(widthOf(body)), h = int(linesOf(body));
    const int cap = capitalHeight(spec_.dpi, 14);
    // A title and a rule under it, then paragraphs of several widths, set
    // in and spaced as the frame's own draw says, down the whole body.
    Random layout(spec_.noiseSeed);
    // The seed fixes the layout. Every draw moves the generator on, so adding, dropping or
    // reordering one changes all that follows on the page.
    drawText(layer, spec_.dpi, kTitles[layout.below(4)], 14, 0, cap, w);
    const int rule = cap * 2;
    fillRect(layer, 0, rule, int(w * layout.uniform(0.4, 1.0)), rule + std::max(1, px(0.3)));
    for (int top = rule + cap * 3; top + cap < h; top += px(layout.uniform(6, 22))) {
        const int indent = int(w * (layout.chance(0.3) ? layout.uniform(0.05, 0.45) : 0));
        const int width = std::max(px(15), int((w - indent) * layout.uniform(0.5, 1.0)));
        const char* text = kParagraphs[layout.below(6)];
        drawText(layer, spec_.dpi, text, layout.chance(0.8) ? 10 : 12, indent, top, width);
        // Estimates the lines the text took, counting a character as wide as a 10 point capital is
        // high, plus one line to spare. For 150 characters, capitals of 28 and a width of 1000
        // that is 4 + 1 lines, each two title capitals high. The loop then adds the gap between
        // paragraphs.
        top += cap * 2 * (1 + int(std::string(text).size() * capitalHeight(spec_.dpi, 10) / std::max(1, width)));
    }
    lay(layer, body, kInk);
}

void SheetPainter::fill(const Area& area, const Rgb& rgb)
{
    // Only the far ends are cut to the sheet; an area starting beyond them paints nothing.
    const uint32_t x1 = std::min(area.x1, image_.width), y1 = std::min(area.y1, image_.lines);
    if (x1 <= area.x0)
        return;
    std::vector<uint8_t> row;
    for (uint32_t x = area.x0; x < x1; ++x)
        row.insert(row.end(), rgb.begin(), rgb.end());
    for (uint32_t y = area.y0; y < y1; ++y)
        std::copy(row.begin(), row.end(), image_.data.begin() + long((std::size_t(y) * image_.width + area.x0) * 3));
}

// Blends by coverage, 0 leaving the pixel and 255 giving the full ink: paper 240 under ink 28 at
// coverage 128 becomes 134. The layer must be at least as large as the area, which itself must lie
// on the sheet.
void SheetPainter::lay(const InkLayer& layer, const Area& area, const Rgb& ink)
{
    const int wpl = pixGetWpl(layer.pix);
    for (uint32_t y = area.y0; y < area.y1; ++y) {
        const l_uint32* line = pixGetData(layer.pix) + std::size_t(y - area.y0) * std::size_t(wpl);
        for (uint32_t x = area.x0; x < area.x1; ++x) {
            // Leptonica packs bytes into 32-bit words in an order that depends on the machine, so
            // they are read through its macro, not a byte pointer.
            const int cover = int(GET_DATA_BYTE(line, x - area.x0));
            if (cover == 0)
                continue;
            uint8_t* p = image_.data.data() + (std::size_t(y) * image_.width + x) * 3;
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = uint8_t(p[ch] + (ink[std::size_t(ch)] - p[ch]) * cover / 255);
        }
    }
}

} // namespace imgrefine_test
