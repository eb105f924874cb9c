/*
 * Draws an upright sheet in separate ink layers, merges them into one RGB image with masks of
 * where the inks lie, and then resamples that sheet into a scanner frame. makeSheet() has to run
 * first, since its image and dpi set the scale of all that scan() adds. scan() takes the geometry
 * from placementOf(), pulls rows through CleanFrame, by way of LensBlur when blur is on, and then
 * applies light, noise and marks in that order. bandAreas(), placementOf() and backingLookOf() are
 * the very functions the drawing uses, so positions and tones worked out from them match the
 * pixels. The last functions describe an image as a parameter block and measure a rule's tilt.
 */
#include "SyntheticPage.h"

#include "InkLayer.h"
#include "Random.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

namespace imgrefine_test {

namespace {

// Rounds to the nearest whole pixel: 210 mm at 200 dpi is 1653.54, so 1654. Two lengths rounded
// apart can differ by a pixel from their sum rounded once.
int px(double mm, uint32_t dpi)
{
    return int(std::lround(mm * dpi / kMmPerInch));
}

const char* kParagraph =
    "Invoice 2041. Delivery of printed forms and binding, in six parts. Quantities, prices and "
    "dates in this notice are final; disputes within thirty days. Initial the reply slip, sign it "
    "and return it. Thin lines, fine print, i, j, dots. Minimum order: 50 items. Tax included. "
    "Paid by transfer on receipt. Questions: billing office, extension 7.";

// The band's title, along the band: across the sheet in a header or a
// footer, up the sheet in a sidebar.
void drawBandTitle(InkLayer& layer, uint32_t dpi, const Area& band, int margin)
{
    const char* const kTitle = "MAINTENANCE BULLETIN";
    const int w = pixGetWidth(layer.pix), h = pixGetHeight(layer.pix);
    const int across = int(band.y1 - band.y0), along = int(band.x1 - band.x0);
    // Whichever side of the band is longer decides the title's direction, so no edge has to be
    // passed in.
    if (along > across) {
        drawText(layer, dpi, kTitle, 16, margin, int(band.y0) + across * 2 / 3, w - 2 * margin);
        return;
    }
    // Drawn across a sheet turned a quarter, then turned back.
    InkLayer turned{uint32_t(h), uint32_t(w)};
    // Row w - x0 - along / 3 of the turned layer lands about a third of the band's width in from
    // its left edge once turned back.
    drawText(turned, dpi, kTitle, 16, margin, w - int(band.x0) - along / 3, h - 2 * margin);
    // Turning clockwise swaps the sides again, so `back` has the layer's own size and pixOr() can
    // merge it in place. It is a new Pix owned here and has to be destroyed.
    PIX* back = pixRotate90(turned.pix, 1);
    pixOr(layer.pix, layer.pix, back);
    pixDestroy(&back);
}

void drawRing(InkLayer& layer, double cx, double cy, double radius, double thickness)
{
    const int w = pixGetWidth(layer.pix), h = pixGetHeight(layer.pix);
    // Half the thickness would reach the ring's outer edge; the whole of it leaves room for the
    // fractions that int() drops.
    const int r = int(radius + thickness);
    for (int y = std::max(0, int(cy) - r); y < std::min(h, int(cy) + r); ++y)
        for (int x = std::max(0, int(cx) - r); x < std::min(w, int(cx) + r); ++x) {
            // Distances are taken from pixel centres, hence the 0.5. A pixel is either fully inked
            // or left alone, so the ring has no soft edge.
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (std::fabs(d - radius) <= thickness / 2)
                pixSetPixel(layer.pix, x, y, 255);
        }
}

uint8_t clampByte(double v)
{
    // Rounding and clamping come before the cast, because noise can push a tone out of range:
    // 258.2 must become 255, where a bare cast of 258 would wrap to 2.
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

constexpr double kHairlineGray = 110;

// A hairline (a pixel at 150 dpi) along the middle of a band.
bool onHairline(const Area& band, uint32_t x, uint32_t y, uint32_t dpi)
{
    // Whole pixels by integer division, never none: 1 at 150 and 200 dpi, 2 at 300 dpi.
    const uint32_t thick = std::max(1u, dpi / 150);
    const bool alongX = band.x1 - band.x0 > band.y1 - band.y0;
    const uint32_t from = alongX ? (band.y0 + band.y1) / 2 : (band.x0 + band.x1) / 2;
    const uint32_t at = alongX ? y : x;
    return at >= from && at < from + thick;
}

// The rule along each band's inner edge, as the options place it.
std::vector<Area> bandRuleAreas(const SheetOptions& options)
{
    const BandRule& rule = options.bandRule;
    std::vector<Area> rules;
    if (rule.rows <= 0)
        return rules;
    const std::vector<Area> bands = bandAreas(options);
    for (std::size_t k = 0; k < bands.size(); ++k) {
        // The order of bandAreas() matters here: with a header and a footer, index 1 is the
        // footer.
        const Area& band = bands[k];
        // A header's (or the first band's) inner edge is its bottom, a
        // footer's its top, a sidebar's its right.
        const bool footer = options.bandEdge == BandEdge::Bottom || (options.bandEdge == BandEdge::TopAndBottom && k == 1);
        if (options.bandEdge == BandEdge::Left) {
            // Worked in signed numbers because a negative offset may reach past the sheet's edge;
            // each end is then held at 0 so that the cast cannot wrap to a huge column.
            const long x0 = long(band.x1) + rule.offset;
            rules.push_back({uint32_t(std::max(0L, x0)), band.y0, uint32_t(std::max(0L, x0 + rule.rows)), band.y1});
        } else if (footer) {
            // Mirrored, so that a positive offset still leads toward the middle of the sheet. With
            // the band starting at row 2221, offset -2 and 3 rows, y1 is 2223 and the rule covers
            // rows 2220 to 2222.
            const long y1 = long(band.y0) - rule.offset;
            rules.push_back({band.x0, uint32_t(std::max(0L, y1 - rule.rows)), band.x1, uint32_t(std::max(0L, y1))});
        } else {
            // With the band ending at row 118, offset -2 and 3 rows, the rule covers rows 116 to
            // 118: two inside the band and one past it.
            const long y0 = long(band.y1) + rule.offset;
            rules.push_back({band.x0, uint32_t(std::max(0L, y0)), band.x1, uint32_t(std::max(0L, y0 + rule.rows))});
        }
    }
    return rules;
}

} // namespace

double darkPhotograph(uint32_t x, uint32_t y, uint32_t dpi)
{
    // The pattern is a function of millimetres, not pixels, which is what keeps the picture the
    // same at every dpi.
    const double mx = (x + 0.5) * kMmPerInch / dpi, my = (y + 0.5) * kMmPerInch / dpi;
    const double wave = 0.5 + 0.5 * std::sin(mx * 0.35 + 2.5 * std::cos(my * 0.4));
    // The second factor runs from 0.2 to 1 and `wave` from 0 to 1, so the tone stays within 30 to
    // 110.
    return 30 + 80 * wave * (0.6 + 0.4 * std::sin(my * 0.9 + mx * 0.05));
}

Sheet makeSheet(const SheetOptions& options)
{
    const uint32_t dpi = options.dpi;
    const uint32_t w = uint32_t(px(210, dpi)), h = uint32_t(px(297, dpi));
    // Each ink gets its own layer, so that the masks can later tell which ink covers a pixel and
    // where two of them meet.
    InkLayer text(w, h), stamp(w, h), blue(w, h), title(w, h);
    Sheet sheet;
    const int margin = px(20, dpi);
    const int textWidth = int(w) - 2 * margin;

    switch (options.content) {
    case Content::Full: {
        drawText(text, dpi, "QUARTERLY STATEMENT", 16, margin, px(30, dpi), textWidth);
        drawText(text, dpi, kParagraph, 10, margin, px(45, dpi), textWidth);
        const int thick = std::max(2, int(dpi / 100));
        fillRect(text, margin, px(72, dpi), int(w) - margin, px(72, dpi) + thick);
        // A rule is recorded by its centre line in edge coordinates: at 200 dpi it starts at row
        // 567 and is 2 rows thick, so its y is 568. ruleTiltDegrees() counts rows the same way.
        sheet.rules.push_back({px(72, dpi) + thick / 2.0, double(margin), double(w - margin)});
        drawText(text, dpi, kParagraph, 10, margin, px(85, dpi), px(80, dpi));
        drawText(text, dpi, kParagraph, 10, margin, px(160, dpi), textWidth);
        fillRect(text, margin, px(215, dpi), int(w) - margin, px(215, dpi) + 1);
        sheet.rules.push_back({px(215, dpi) + 0.5, double(margin), double(w - margin)});
        drawText(text, dpi, kParagraph, 10, margin, px(225, dpi), textWidth);
        drawText(blue, dpi, "Signed for the office: J. Quill, 12 May", 12, margin, px(262, dpi), textWidth);
        // The ring spans 155 to 189 mm down the sheet, across the paragraph that starts at 160 mm,
        // so red and black ink can meet; the masks have to allow for that.
        drawRing(stamp, px(60, dpi), px(172, dpi), px(17, dpi), px(1.4, dpi));
        drawText(stamp, dpi, "APPROVED", 14, px(46, dpi), px(175, dpi), px(40, dpi));
        drawText(text, dpi, "- 1 -", 10, int(w) / 2 - px(4, dpi), int(h) - px(12, dpi), px(30, dpi));
        break;
    }
    case Content::PageNumber:
        drawText(text, dpi, "- 12 -", 10, int(w) / 2 - px(5, dpi), int(h) - px(12, dpi), px(30, dpi));
        break;
    case Content::ShortLine:
        drawText(text, dpi, "Notes: see overleaf.", 10, margin, px(140, dpi), textWidth);
        break;
    case Content::Empty:
        break;
    }

    const std::vector<Area> bands = bandAreas(options);
    if (options.bandFill == BandFill::Titled)
        for (const Area& band : bands)
            drawBandTitle(title, dpi, band, margin);
    const bool photo = options.content == Content::Full;
    const int photoX0 = px(110, dpi), photoY0 = px(88, dpi), photoX1 = px(190, dpi), photoY1 = px(140, dpi);
    sheet.image.width = w;
    sheet.image.lines = h;
    sheet.image.channels = 3;
    sheet.image.dpi = dpi;
    sheet.image.data.resize(std::size_t(w) * h * 3);
    sheet.stampMask.assign(std::size_t(w) * h, 0);
    sheet.textMask.assign(std::size_t(w) * h, 0);
    sheet.inkMask.assign(std::size_t(w) * h, 0);
    sheet.blueMask.assign(std::size_t(w) * h, 0);
    // Any paperGray from 0 up replaces all three channels; a negative one keeps the cream default.
    const double paperRgb[3] = {options.paperGray >= 0 ? options.paperGray : 238,
                                options.paperGray >= 0 ? options.paperGray : 236,
                                options.paperGray >= 0 ? options.paperGray : 230};
    const std::vector<Area> rules = bandRuleAreas(options);
    // Each pixel is built from the bottom up: paper, band, band rule, photo, inks. A later opaque
    // layer replaces the earlier ones, so changing the order changes what shows where they
    // overlap.
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            double r = paperRgb[0], g = paperRgb[1], b = paperRgb[2];
            const auto inBand = std::find_if(bands.begin(), bands.end(), [&](const Area& band) {
                return x >= band.x0 && x < band.x1 && y >= band.y0 && y < band.y1;
            });
            if (inBand != bands.end()) {
                const uint8_t* band = options.bandRgb;
                // The title is a share of paper showing through the band rather than an ink: at a
                // share of 0.5, a red of 25 on paper of 238 gives 131.5. It therefore appears in
                // none of the masks.
                const double white = options.bandFill == BandFill::Titled ? title.at(x, y) / 255.0 : 0;
                r = band[0] + (r - band[0]) * white;
                g = band[1] + (g - band[1]) * white;
                b = band[2] + (b - band[2]) * white;
                if (options.bandFill == BandFill::Hairline && onHairline(*inBand, x, y, dpi))
                    r = g = b = kHairlineGray;
                if (options.bandFill == BandFill::Photograph)
                    r = g = b = darkPhotograph(x, y, dpi);
            }
            const bool inRule = std::any_of(rules.begin(), rules.end(), [&](const Area& rule) {
                return x >= rule.x0 && x < rule.x1 && y >= rule.y0 && y < rule.y1;
            });
            if (inRule)
                r = g = b = options.bandRule.gray;
            if (photo && int(x) >= photoX0 && int(x) < photoX1 && int(y) >= photoY0 && int(y) < photoY1) {
                // Positions run from 0 up to just below 1 across the photo, which keeps red within
                // 70 to 230, green within 60 to 180 and blue within 90 to 190, with no clipping.
                const double fx = double(int(x) - photoX0) / (photoX1 - photoX0);
                const double fy = double(int(y) - photoY0) / (photoY1 - photoY0);
                const double wave = 0.5 + 0.5 * std::sin(fx * 19 + std::cos(fy * 7) * 3);
                r = 40 + 160 * fx * wave + 30;
                g = 60 + 120 * fy;
                b = 90 + 100 * (1 - fx) * (1 - wave);
            }
            const double inkBlue = blue.at(x, y) / 255.0, inkRed = stamp.at(x, y) / 255.0,
                         inkBlack = text.at(x, y) / 255.0;
            // Inks multiply the paper: blue, then the red stamp, then black.
            r *= 1 - 0.85 * inkBlue;
            // Multiplying lets the ground show through each ink. Full black leaves 12 % of it, so
            // paper of 238 comes out as 29, and the dark parts of the photo get darker still.
            g *= 1 - 0.75 * inkBlue;
            b *= 1 - 0.2 * inkBlue;
            r *= 1 - 0.1 * inkRed;
            g *= 1 - 0.8 * inkRed;
            b *= 1 - 0.8 * inkRed;
            r = r * (1 - 0.88 * inkBlack);
            g = g * (1 - 0.88 * inkBlack);
            b = b * (1 - 0.88 * inkBlack);
            uint8_t* p = sheet.image.data.data() + (std::size_t(y) * w + x) * 3;
            p[0] = clampByte(r);
            p[1] = clampByte(g);
            p[2] = clampByte(b);
            const std::size_t i = std::size_t(y) * w + x;
            // Softly inked edge pixels count only above half cover, but any trace of another ink
            // rules a pixel out, so the stamp mask holds pure red alone.
            sheet.stampMask[i] = inkRed > 0.5 && inkBlack == 0 && inkBlue == 0;
            // The printed rules lie in the same layer as the text, so they are marked here too.
            sheet.textMask[i] = inkBlack > 0.5 && inkRed == 0;
            sheet.inkMask[i] = inkBlack > 0.5;
            sheet.blueMask[i] = inkBlue > 0.5 && inkBlack == 0 && inkRed == 0;
        }
    }
    // Done after the masks, which come from the layers and are the same for a gray sheet. The
    // weights are those of Image::luma(), and the image keeps three equal channels, which scan()
    // relies on when it reads RGB.
    if (!options.color) {
        for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
            uint8_t* p = sheet.image.data.data() + i * 3;
            p[0] = p[1] = p[2] = uint8_t((3 * p[0] + 6 * p[1] + p[2]) / 10);
        }
    }
    return sheet;
}

std::vector<Area> bandAreas(const SheetOptions& options)
{
    const uint32_t dpi = options.dpi;
    // The sheet's size is worked out exactly as in makeSheet(); the two have to stay in step, or
    // the bands at the bottom would shift.
    const uint32_t w = uint32_t(px(210, dpi)), h = uint32_t(px(297, dpi));
    const uint32_t inset = uint32_t(px(options.bandInsetMm, dpi)), width = uint32_t(px(options.bandMm, dpi));
    // Also the answer for a band thinner than half a pixel, which rounds to nothing.
    if (width == 0)
        return {};
    // The inset and the width together must fit on the sheet, since the subtraction is unsigned.
    // At 200 dpi a 15 mm band inset by 5 mm gives rows 39 to 156 at the top and 2182 to 2299 at
    // the bottom.
    const Area top = {0, inset, w, inset + width}, bottom = {0, h - inset - width, w, h - inset};
    switch (options.bandEdge) {
    case BandEdge::Top: return {top};
    case BandEdge::Bottom: return {bottom};
    case BandEdge::Left: return {{inset, 0, inset + width, h}};
    default: return {top, bottom};
    }
}

double between(const Image& image, double x, double y, int channel)
{
    // The limit of 1.001 below the size keeps x0 + 1 and y0 + 1 on the image: at width 100, fx
    // stops at 98.999, so columns 98 and 99 are read. The image must be at least two pixels each
    // way.
    const double fx = std::clamp(x - 0.5, 0.0, image.width - 1.001), fy = std::clamp(y - 0.5, 0.0, image.lines - 1.001);
    const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
    const double wx = fx - x0, wy = fy - y0;
    return image.pixel(x0, y0)[channel] * (1 - wx) * (1 - wy) + image.pixel(x0 + 1, y0)[channel] * wx * (1 - wy) +
           image.pixel(x0, y0 + 1)[channel] * (1 - wx) * wy + image.pixel(x0 + 1, y0 + 1)[channel] * wx * wy;
}

FramePlacement placementOf(const Sheet& sheet, const ScanOptions& options)
{
    // A given placement wins outright: the margins, the cuts and the window width are then
    // ignored, but the skew still turns the sheet.
    if (options.placement)
        return *options.placement;
    const uint32_t dpi = sheet.image.dpi;
    const double a = options.skewDegrees * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double pw = sheet.image.width, ph = sheet.image.lines;
    // The upright box around the turned sheet. At 1 degree, a sheet of 1654 by 2339 pixels needs
    // about 1694.6 by 2367.5.
    const double boxW = std::fabs(pw * c) + std::fabs(ph * s), boxH = std::fabs(pw * s) + std::fabs(ph * c);
    const int margin = px(options.marginMm, dpi);
    // Zero is a real setting here, meaning no backing at all; only a negative value falls back to
    // the margin.
    const int above = options.backingAboveMm >= 0 ? px(options.backingAboveMm, dpi) : margin;
    const int below = options.backingBelowMm >= 0 ? px(options.backingBelowMm, dpi) : margin;
    const uint32_t fullWidth = uint32_t(std::ceil(boxW)) + 2 * uint32_t(margin);
    const uint32_t fullLines = uint32_t(std::ceil(boxH)) + uint32_t(above + below);
    // The sheet's centre stays where it is in the uncut frame.
    const double fcx = fullWidth / 2.0, fcy = above + std::ceil(boxH) / 2.0;
    // A cut first removes the backing on that side and then goes into the box: with a margin of 94
    // and a cut of 5 mm at 200 dpi, 94 + 39 = 133 columns go. Without a cut the backing stays.
    auto cut = [&](double mm, int shown) { return mm > 0 ? uint32_t(std::max(0, shown + px(mm, dpi))) : 0u; };
    const uint32_t cutLeft = options.windowWide ? uint32_t(margin) : cut(options.cutLeftMm, margin);
    const uint32_t cutRight = options.windowWide ? uint32_t(margin) : cut(options.cutRightMm, margin);
    FramePlacement placement;
    placement.width = fullWidth - cutLeft - cutRight;
    placement.lines = fullLines - cut(options.cutBottomMm, below);
    // Only what goes from the left moves the centre, as frame columns count from there; cuts at
    // the right and the bottom just shorten the frame.
    placement.centreX = fcx - cutLeft;
    placement.centreY = fcy;
    return placement;
}

BackingLook backingLookOf(const ScanOptions& options, uint32_t dpi)
{
    BackingLook look;
    for (std::size_t ch = 0; ch < 3; ++ch) {
        // An explicit colour comes before the dark backing, and that before the light one.
        look.backing[ch] = options.backingRgb    ? (*options.backingRgb)[ch]
                           : options.darkBacking ? (ch == 2 ? 28.0 : 24.0)
                                                 : options.lightBacking;
        look.shadow[ch] = options.shadowShare >= 0 ? look.backing[ch] * options.shadowShare : 165;
    }
    // The shadow depends on darkBacking even when backingRgb sets the colour, so a coloured
    // backing shows one only with darkBacking off. Otherwise the width stays 0, which CleanFrame
    // takes as no shadow.
    if (!options.darkBacking && options.shadow)
        look.shadowWidth = options.shadowWidthPx > 0 ? options.shadowWidthPx : std::max(1.5, dpi / 150.0);
    return look;
}

namespace {

// The frame as the light falls on it before the sensor: the turned sheet
// over the backing, one row at a time (RGB floats).
class CleanFrame {
public:
    // The sheet's image, the options and the placement are held by reference and must outlive this
    // object.
    CleanFrame(const Sheet& sheet, const ScanOptions& options, const FramePlacement& placement)
        : paper_(sheet.image), options_(options), placement_(placement)
    {
        const uint32_t dpi = paper_.dpi;
        const double a = options.skewDegrees * kPi / 180.0;
        c_ = std::cos(a);
        s_ = std::sin(a);
        pw_ = paper_.width;
        ph_ = paper_.lines;
        look_ = backingLookOf(options, dpi);
        // The tear drops by this much for each pixel to the right: at 1 degree, about 29 rows
        // across a sheet of 1654.
        tornSlope_ = std::tan(options.tornTopDegrees * kPi / 180.0);
        stripAbove_ = options.stripAboveMm * dpi / kMmPerInch;
        stripPast_ = 6 * dpi / kMmPerInch;
        holeRadius_ = px(3, dpi);
        holeX_ = px(12, dpi);
        holeY_[0] = ph_ / 2 - px(40, dpi);
        holeY_[1] = ph_ / 2 + px(40, dpi);
    }

    void row(uint32_t y, float* out) const
    {
        for (uint32_t x = 0; x < placement_.width; ++x) {
            double rgb[3];
            at(x, y, rgb);
            for (int ch = 0; ch < 3; ++ch)
                out[std::size_t(x) * 3 + std::size_t(ch)] = float(rgb[ch]);
        }
    }

private:
    void at(uint32_t x, uint32_t y, double (&rgb)[3]) const
    {
        constexpr double kStripGray = 47;
        const double dx = x + 0.5 - placement_.centreX, dy = y + 0.5 - placement_.centreY;
        // Sheet coordinates of this frame point.
        const double u = dx * c_ + dy * s_ + pw_ / 2, v = -dx * s_ + dy * c_ + ph_ / 2;
        // A torn top edge runs from the top left corner down to the
        // right at the tear's angle.
        const double top = v - u * tornSlope_;
        // How far the point lies within the nearest edge, negative outside the sheet. Holes lower
        // it in the same way below, so their rims get the same soft edge and shadow as the outer
        // sides.
        double inside = std::min({u, pw_ - u, top, ph_ - v});
        if (options_.punchHoles)
            for (double hy : holeY_)
                inside = std::min(inside, std::hypot(u - holeX_, v - hy) - holeRadius_);
        // Blends sheet and backing over the one pixel that the edge crosses: 0.25 inside gives 75
        // % sheet, and half a pixel outside gives none.
        const double alpha = std::clamp(inside + 0.5, 0.0, 1.0);
        std::copy(look_.backing.begin(), look_.backing.end(), std::begin(rgb));
        // Needs v < 0, so the strip stays above the sheet's straight top edge, and the part torn
        // away shows plain backing.
        if (inside < 0 && v < 0 && v >= -stripAbove_ && u >= -stripPast_ && u <= pw_ + stripPast_)
            std::fill(std::begin(rgb), std::end(rgb), kStripGray);
        // Comes after the strip, so that the shadow falls on it too, and before the sheet, which
        // is blended over both.
        if (inside < 0 && inside > -look_.shadowWidth)
            std::copy(look_.shadow.begin(), look_.shadow.end(), std::begin(rgb));
        if (alpha > 0)
            for (int ch = 0; ch < 3; ++ch)
                rgb[ch] = between(paper_, u, v, ch) * alpha + rgb[ch] * (1 - alpha);
    }

    const Image& paper_;
    const ScanOptions& options_;
    const FramePlacement& placement_;
    double c_ = 1, s_ = 0, pw_ = 0, ph_ = 0, tornSlope_ = 0;
    BackingLook look_;
    double stripAbove_ = 0, stripPast_ = 0;
    double holeRadius_ = 0, holeX_ = 0, holeY_[2] = {};
};

// The lens blur of a scanner, [1 2 1] / 4 across and down, over rows
// that come one at a time: three rows blurred across are kept.
class LensBlur {
public:
    // Keeps a reference to the clean frame, which has to live as long as the blur does.
    LensBlur(const CleanFrame& clean, uint32_t width, uint32_t lines) : clean_(clean), width_(width), lines_(lines)
    {
        for (auto& r : across_)
            r.resize(std::size_t(width) * 3);
        raw_.resize(std::size_t(width) * 3);
    }

    void row(uint32_t y, float* out)
    {
        // At the first and last rows the row itself stands in for its missing neighbour, so the
        // weights still add up to 4 and the tone does not sink at the frame's edge.
        const uint32_t u = y > 0 ? y - 1 : y, d = y + 1 < lines_ ? y + 1 : y;
        // Neighbouring rows differ modulo 3 and so use different slots; fetching one does not
        // overwrite another while these pointers are in use.
        const float* above = acrossRow(u);
        const float* here = acrossRow(y);
        const float* below = acrossRow(d);
        for (std::size_t i = 0; i < std::size_t(width_) * 3; ++i)
            out[i] = (above[i] + 2 * here[i] + below[i]) / 4;
    }

private:
    const float* acrossRow(uint32_t y)
    {
        std::vector<float>& slot = across_[y % 3];
        // Going down the frame, each clean row is computed once and then reused by the next two.
        // Other orders give the same result, only with more work.
        if (held_[y % 3] == long(y))
            return slot.data();
        clean_.row(y, raw_.data());
        for (uint32_t x = 0; x < width_; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const std::size_t l = x > 0 ? x - 1 : x, r = x + 1 < width_ ? x + 1 : x;
                // A step from 24 to 236 becomes 24, 77, 183, 236.
                slot[x * 3 + ch] = (raw_[l * 3 + ch] + 2 * raw_[std::size_t(x) * 3 + ch] + raw_[r * 3 + ch]) / 4;
            }
        held_[y % 3] = long(y);
        return slot.data();
    }

    const CleanFrame& clean_;
    uint32_t width_, lines_;
    std::vector<float> across_[3];
    // No row has the number -1, so each slot is filled before its first use.
    long held_[3] = {-1, -1, -1};
    std::vector<float> raw_;
};

} // namespace

Image scan(const Sheet& sheet, const ScanOptions& options)
{
    const uint32_t dpi = sheet.image.dpi;
    const FramePlacement placement = placementOf(sheet, options);
    Image frame;
    frame.width = placement.width;
    frame.lines = placement.lines;
    frame.channels = options.gray ? 1 : 3;
    frame.dpi = dpi;
    frame.data.resize(std::size_t(frame.width) * frame.lines * frame.channels);
    // One generator serves noise, dust, hairs and scratches in turn. Adding marks therefore leaves
    // the noise as it was, while a change of frame size or of gray shifts every later draw.
    Random random(options.seed);

    const CleanFrame clean(sheet, options, placement);
    LensBlur blurred(clean, frame.width, frame.lines);
    std::vector<float> row(std::size_t(frame.width) * 3);
    for (uint32_t y = 0; y < frame.lines; ++y) {
        if (options.blur)
            blurred.row(y, row.data());
        else
            clean.row(y, row.data());
        for (uint32_t x = 0; x < frame.width; ++x) {
            const float* rgb = row.data() + std::size_t(x) * 3;
            // Falls from 1 at the first row to 0 at 40 mm down, which is row 315 at 200 dpi, and
            // stays 0 below.
            const double topRamp = std::max(0.0, 1 - y / (40.0 * dpi / kMmPerInch));
            // The falloffs multiply, each taking its share of what the others leave. Noise is
            // added after the light, so it is as strong in the dim parts as in the bright ones.
            const double light = (1 - options.lightFalloff * x / double(frame.width)) *
                                 (1 - options.lightFalloffDown * y / double(frame.lines)) *
                                 (1 - options.topFalloff * topRamp);
            uint8_t* out = frame.data.data() + (std::size_t(y) * frame.width + x) * frame.channels;
            if (options.gray) {
                out[0] = clampByte(((3 * rgb[0] + 6 * rgb[1] + rgb[2]) / 10) * light +
                                   options.noiseSigma * random.normal());
            } else {
                for (int ch = 0; ch < 3; ++ch)
                    out[ch] = clampByte(rgb[ch] * light + options.noiseSigma * random.normal());
            }
        }
    }
    // Dust: small dark dots anywhere on the frame.
    for (int i = 0; i < options.dustSpecks; ++i) {
        const uint32_t cx = uint32_t(random.uniform() * frame.width), cy = uint32_t(random.uniform() * frame.lines);
        // Dust of 0.16 to 0.4 mm across.
        const double radius = std::max(0.5, (0.08 + 0.12 * random.uniform()) * dpi / kMmPerInch);
        const int r = int(std::ceil(radius));
        for (int yy = -r; yy <= r; ++yy)
            for (int xx = -r; xx <= r; ++xx) {
                if (xx * xx + yy * yy > radius * radius)
                    continue;
                // Signed, because a speck near the edge reaches past the frame and is clipped
                // pixel by pixel.
                const long X = long(cx) + xx, Y = long(cy) + yy;
                if (X < 0 || Y < 0 || X >= long(frame.width) || Y >= long(frame.lines))
                    continue;
                uint8_t* out = frame.data.data() + (std::size_t(Y) * frame.width + std::size_t(X)) * frame.channels;
                for (int ch = 0; ch < frame.channels; ++ch)
                    out[ch] = uint8_t(out[ch] / 3);
            }
    }
    // Hairs and scratches: one-pixel lines of one gray, hairs bending as
    // they go, anywhere on the frame.
    auto drawLine = [&](double minMm, double maxMm, double bendPerMm, uint8_t value) {
        double x = random.uniform() * frame.width, y = random.uniform() * frame.lines;
        double direction = random.uniform() * 2 * kPi;
        // A random turn to either side, converted from radians per millimetre to radians per
        // pixel. Scratches pass 0 and stay straight.
        const double bend = (2 * random.uniform() - 1) * bendPerMm * kMmPerInch / dpi; // per pixel
        const double length = (minMm + (maxMm - minMm) * random.uniform()) * dpi / kMmPerInch;
        // Steps of half a pixel leave no gaps at any angle. Pixels met twice just get the same
        // value again, and parts that leave the frame are skipped.
        for (double walked = 0; walked < length; walked += 0.5) {
            const long X = std::lround(x - 0.5), Y = std::lround(y - 0.5);
            if (X >= 0 && Y >= 0 && X < long(frame.width) && Y < long(frame.lines)) {
                uint8_t* out = frame.data.data() + (std::size_t(Y) * frame.width + std::size_t(X)) * frame.channels;
                std::fill(out, out + frame.channels, value);
            }
            x += 0.5 * std::cos(direction);
            y += 0.5 * std::sin(direction);
            direction += 0.5 * bend;
        }
    };
    for (int i = 0; i < options.hairs; ++i)
        drawLine(1.0, 3.5, 0.6, 90);
    for (int i = 0; i < options.scratches; ++i)
        drawLine(10.0, 40.0, 0.0, 150);
    return frame;
}

IRParamBlock blockFor(const Image& image, int scanMethod)
{
    IRParamBlock block;
    // Every field not set below is left at zero.
    std::memset(&block, 0, sizeof block);
    block.scanMethod = uint8_t(scanMethod);
    block.pixelType = image.channels == 1 ? kIRTypeGray : kIRTypeColor;
    // Bits for the whole pixel, not per channel: 8 for gray, 24 for RGB.
    block.bitsPerPixel = uint8_t(image.channels * 8);
    block.channels = uint8_t(image.channels);
    block.width = image.width;
    block.lines = image.lines;
    block.xResolution = uint16_t(image.dpi);
    block.yResolution = uint16_t(image.dpi);
    block.bytesPerLine = uint32_t(image.bytesPerLine());
    return block;
}

IRParamBlock blockForBits(const Bits& bits, uint32_t dpi)
{
    IRParamBlock block;
    std::memset(&block, 0, sizeof block);
    block.pixelType = kIRTypeLineArt;
    block.bitsPerPixel = 1;
    block.channels = 1;
    block.width = bits.width;
    block.lines = bits.lines;
    block.xResolution = uint16_t(dpi);
    block.yResolution = uint16_t(dpi);
    // Rows are padded to whole bytes: a width of 1654 takes 207.
    block.bytesPerLine = uint32_t(bits.bytesPerLine());
    return block;
}

double ruleTiltDegrees(const Image& image, double y, double x0, double x1, double window)
{
    std::vector<double> xs, ys;
    const double span = x1 - x0;
    // Leaves out a twentieth at each end, where a tilted or shifted rule may already have stopped,
    // and samples every fourth column of the rest.
    for (double x = x0 + 0.05 * span; x < x1 - 0.05 * span; x += 4) {
        if (x < 0 || x >= image.width)
            continue;
        const long top = std::max(0L, long(y - window)), bottom = std::min(long(image.lines) - 1, long(y + window));
        // Paper level: the brightest in the window; darkness weighs the rows.
        int paperLevel = 0;
        for (long yy = top; yy <= bottom; ++yy)
            paperLevel = std::max(paperLevel, image.luma(uint32_t(x), uint32_t(yy)));
        double weight = 0, moment = 0;
        for (long yy = top; yy <= bottom; ++yy) {
            // Only what is more than 40 darker than the paper counts, which keeps noise out: on
            // paper of 236, a tone of 200 weighs nothing and one of 28 weighs 168. Other print
            // inside the window would pull the centroid off.
            const double dark = std::max(0, paperLevel - 40 - image.luma(uint32_t(x), uint32_t(yy)));
            weight += dark;
            moment += dark * (yy + 0.5);
        }
        if (weight > 0) {
            xs.push_back(x);
            ys.push_back(moment / weight);
        }
    }
    if (xs.size() < 10)
        return 90;
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i];
        my += ys[i];
    }
    mx /= double(xs.size());
    my /= double(xs.size());
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sxy += (xs[i] - mx) * (ys[i] - my);
        sxx += (xs[i] - mx) * (xs[i] - mx);
    }
    // The slope of the least-squares line through the centroids, positive when the rule falls to
    // the right, the same sign as skewDegrees. Ten rows down over 1000 columns is about 0.57
    // degrees.
    return std::atan(sxy / sxx) * 180.0 / kPi;
}

} // namespace imgrefine_test
