/*
 * Makes a scanned frame from its description. drawFrame() paints the sheet first, because
 * placementFor() needs its size in pixels, then turns the description into scan options, scans,
 * and sends the result through JPEG if a quality is set. The options stay with the frame, since
 * its truth is worked out from them.
 */
#include "GeneratedFrame.h"

#include "ImagePix.h"
#include "SheetPainter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace imgrefine_test {

namespace {

double pixels(double mm, uint32_t dpi)
{
    return std::round(mm * dpi / kMmPerInch);
}

// What the frame shows beyond an end of the sheet's box, in pixels:
// backing (positive), or the sheet cut (negative).
double beyond(const FrameEnd& end, uint32_t dpi)
{
    switch (end.kind) {
    case EndKind::Backing: return pixels(end.mm, dpi);
    case EndKind::Flush: return 0;
    default: return -pixels(end.mm, dpi);
    }
}

// The frame stored as JPEG and read back.
void throughJpeg(Image& frame, int quality)
{
    PIX* pix = pixOf(frame);
    l_uint8* bytes = nullptr;
    size_t size = 0;
    const bool written = pixWriteMemJpeg(&bytes, &size, pix, quality, 0) == 0;
    pixDestroy(&pix);
    PIX* back = written ? pixReadMemJpeg(bytes, size, 0, 1, nullptr, 0) : nullptr;
    // Freed only after the decoder has read them, and before the check so that a failure doesn't
    // leak them.
    lept_free(bytes);
    if (!back)
        throw std::runtime_error("JPEG round trip failed");
    copyPix(back, frame);
    pixDestroy(&back);
}

// Where the window puts a sheet of `width` x `lines` pixels.
FramePlacement placementFor(const FrameSpec& spec, double width, double lines)
{
    const double a = spec.skewDegrees * kPi / 180;
    const double boxW = std::fabs(width * std::cos(a)) + std::fabs(lines * std::sin(a));
    const double boxH = std::fabs(width * std::sin(a)) + std::fabs(lines * std::cos(a));
    // A negative free width means the turned box is wider than the window; centred, it then loses
    // the same on both sides.
    const double window = pixels(kWindowMm, spec.dpi), free = window - boxW;
    double left = 0;
    switch (spec.across) {
    case Across::FlushLeft: left = 0; break;
    case Across::FlushRight: left = free; break;
    case Across::Centred: left = free / 2; break;
    case Across::Anywhere: left = spec.acrossShare * free; break;
    }
    const double top = beyond(spec.top, spec.dpi);
    FramePlacement placement;
    placement.width = uint32_t(window);
    // Backing of 31 and 79 around a box of 2339 makes 2449 lines; cuts larger than the box still
    // leave one.
    placement.lines = uint32_t(std::max(1.0, std::round(top + boxH + beyond(spec.bottom, spec.dpi))));
    // The sheet's middle stays in the window.
    placement.centreX = std::clamp(left + boxW / 2, 0.0, window);
    placement.centreY = std::clamp(top + boxH / 2, 0.0, double(placement.lines));
    return placement;
}

} // namespace

GeneratedFrame drawFrame(const FrameSpec& spec)
{
    GeneratedFrame g;
    g.spec = spec;
    g.sheet = SheetPainter(spec).paint();
    ScanOptions& o = g.scan;
    o.skewDegrees = spec.skewDegrees;
    o.placement = placementFor(spec, g.sheet.image.width, g.sheet.image.lines);
    o.backingRgb = std::array<double, 3>{double(spec.backing[0]), double(spec.backing[1]), double(spec.backing[2])};
    o.darkBacking = !lightBacking(spec);
    o.shadow = spec.shadow && lightBacking(spec);
    o.shadowShare = spec.shadowShare;
    // 0.3 mm is 2.4 pixels at 200 dpi but 0.9 at 75, which is raised to one.
    o.shadowWidthPx = std::max(1.0, spec.shadowWidthMm * spec.dpi / kMmPerInch);
    o.noiseSigma = spec.noise;
    o.dustSpecks = spec.dust;
    o.blur = spec.blur;
    o.lightFalloff = spec.lightFalloff;
    o.gray = !spec.colour;
    // Folds both halves into 32 bits, so seeds that differ only in the upper half still differ
    // here: 0x100000002 gives 3.
    o.seed = uint32_t(spec.noiseSeed ^ (spec.noiseSeed >> 32));
    g.frame = scan(g.sheet, o);
    if (spec.jpegQuality > 0)
        throughJpeg(g.frame, spec.jpegQuality);
    return g;
}

} // namespace imgrefine_test
