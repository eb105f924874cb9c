/*
 * Straightens a gray or colour page, crops it to its sheet, or both, into a newly allocated
 * buffer. deskewCrop first asks PaperFinder for the sheet and, failing that, may turn the page by
 * the skew of its text. Either way the outcome is a TurnedWindow, which rotateCrop renders once
 * its size has passed the limits. The text skew is measured at most once per call and shared
 * between the finder and the fallback.
 */
#include "DeskewCrop.h"

#include "BackgroundMap.h"
#include "DynamicThreshold.h"
#include "IrError.h"
#include "LeptBridge.h"
#include "PaperFinder.h"
#include "RotateCrop.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <utility>

namespace imgrefine {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMillimetresPerInch = 25.4;
constexpr uint32_t kTextLookResolution = 150;
constexpr float kSkewSweepDegrees = 12.0f;
constexpr float kSkewMinConfidence = 3.0f;
// A text angle under 0.005 degrees counts as straight, which spares the page a pointless
// resampling.
constexpr double kSmallestTurn = 0.005 * kPi / 180.0;

TurnedWindow wholePage(const PageFormat& page)
{
    TurnedWindow window;
    window.width = page.width;
    window.lines = page.lines;
    return window;
}

// The whole page turned about its centre.
TurnedWindow turnedPage(const PageFormat& page, double angle)
{
    TurnedWindow window = wholePage(page);
    window.angle = angle;
    window.originX = page.width / 2.0;
    window.originY = page.lines / 2.0;
    // Starting half the page back from the centre keeps the centre in place. The window keeps the
    // page's size, so corners turned beyond it are cut off.
    window.u0 = -(page.width / 2.0);
    window.v0 = -(page.lines / 2.0);
    return window;
}

// Rounds to the nearest whole pixel but never below 1, so a sheet narrower than both insets still
// gives a valid size: 99.5 gives 100, -3 gives 1.
uint32_t lengthOf(double extent)
{
    return uint32_t(std::max(1.0, std::floor(extent + 0.5)));
}

TurnedWindow paperWindow(const PageFormat& page, const PaperGeometry& paper, bool deskew)
{
    const double inset = std::max(1.0, std::round(page.xResolution * kCropInsetMm / kMillimetresPerInch));
    TurnedWindow window;
    // With deskew the window lies on the sheet's own turned axes, so its sides move in directly;
    // the inset comes off both ends of each length.
    if (deskew) {
        window.angle = paper.angle;
        window.u0 = paper.left + inset;
        window.v0 = paper.top + inset;
        window.width = lengthOf(paper.right - paper.left - 2 * inset);
        window.lines = lengthOf(paper.bottom - paper.top - 2 * inset);
        return window;
    }
    // Crop only: the upright box around the turned sheet, within the page.
    const double c = std::cos(paper.angle), s = std::sin(paper.angle);
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (double u : {paper.left, paper.right})
        for (double v : {paper.top, paper.bottom}) {
            // Turns each corner from sheet axes to page axes. All four are needed, since the sign
            // of the angle decides which corner is outermost.
            minX = std::min(minX, u * c - v * s);
            maxX = std::max(maxX, u * c - v * s);
            minY = std::min(minY, u * s + v * c);
            maxY = std::max(maxY, u * s + v * c);
        }
    // Left stops at width - 1 and right starts at left + 1, so the box keeps at least one pixel
    // and the later clamps have valid bounds. A minX of -3.2 with inset 2 floors to -2 and becomes
    // 0.
    const double left = std::clamp(std::floor(minX + inset), 0.0, double(page.width - 1));
    const double top = std::clamp(std::floor(minY + inset), 0.0, double(page.lines - 1));
    const double right = std::clamp(std::ceil(maxX - inset), left + 1, double(page.width));
    const double bottom = std::clamp(std::ceil(maxY - inset), top + 1, double(page.lines));
    window.u0 = left;
    window.v0 = top;
    window.width = uint32_t(right - left);
    window.lines = uint32_t(bottom - top);
    return window;
}

} // namespace

bool textSkew(const uint8_t* image, const PageFormat& page, double& angle)
{
    // A 600 dpi page is reduced by 4; below 150 dpi the division gives 0, so the factor is held at
    // 1.
    const ReducedLuma small = reduceLuma(image, page, std::max(1u, page.xResolution / kTextLookResolution));
    if (small.width < 64 || small.lines < 64)
        return false;
    const uint32_t resolution = page.xResolution / small.factor;
    const BackgroundMap map(small.pixels.data(), small.width, small.lines, small.width,
                            backgroundTileFor(resolution));
    PixPtr ink = checkedPix(pixCreate(int(small.width), int(small.lines), 1));
    const int ratio = inkRatioFor(20);
    std::vector<uint16_t> background(small.width);
    for (uint32_t y = 0; y < small.lines; ++y) {
        map.row(y, background.data());
        uint32_t* line = pixGetData(ink.get()) + std::size_t(y) * pixGetWpl(ink.get());
        // A pixel is ink when darker than ratio/256 of its local background, compared by
        // multiplying to stay in integers. pixCreate clears the image, so only ink bits need
        // setting.
        for (uint32_t x = 0; x < small.width; ++x)
            if (small.at(x, y) * 256 < background[x] * ratio)
                SET_DATA_BIT(line, x);
    }
    float degrees = 0, confidence = 0;
    // Sweeps 12 degrees either way in 1 degree steps at half size, then refines at full size down
    // to 0.01 degree. A nonzero return means failure.
    if (pixFindSkewSweepAndSearch(ink.get(), &degrees, &confidence, 2, 1, kSkewSweepDegrees, 1.0f, 0.01f) != 0)
        return false;
    // angle is written only when the result is trusted enough to return true.
    if (confidence < kSkewMinConfidence)
        return false;
    // Leptonica gives the turn that straightens the page; the text shows
    // the opposite turn.
    angle = -double(degrees) * kPi / 180.0;
    return true;
}

// On success the caller owns *result, an array from new[].
int deskewCrop(const uint8_t* image, uint8_t** result, IRParamBlock& block)
{
    const PageFormat page = readPageFormat(block);
    if (page.kind == PixelKind::OneBit)
        throw IrError(kIRErrUnsupported, "deskew and crop take gray or colour pages");
    if (block.operationMode != page.typeCode)
        throw IrError(kIRErrParameter, "operation mode does not name the page type");
    const int backing = block.grayFillValue;
    uint8_t fill[3] = {block.grayFillValue, block.grayFillValue, block.grayFillValue};
    if (page.kind == PixelKind::Color) {
        fill[0] = block.fillRed;
        fill[1] = block.fillGreen;
        fill[2] = block.fillBlue;
    }
    const bool deskew = block.deskewEnable != 0;
    const bool crop = block.cropEnable != 0;

    int status = kIROk;
    TurnedWindow window = wholePage(page);
    PaperGeometry paper;
    // The text's skew is looked for once, whichever stage asks first.
    std::optional<std::pair<bool, double>> textSeen;
    // A failed search is remembered too, so it is not repeated.
    const TextAngle textAngle = [&](double& angle) {
        if (!textSeen) {
            double seen = 0;
            const bool told = textSkew(image, page, seen);
            textSeen = std::make_pair(told, seen);
        }
        angle = textSeen->second;
        return textSeen->first;
    };
    // With both deskew and crop off the finder is not run, and the page passes through whole as
    // unchanged.
    if ((deskew || crop) && PaperFinder(image, page, backing).find(paper, textAngle)) {
        window = crop ? paperWindow(page, paper, deskew) : turnedPage(page, paper.angle);
    } else {
        double angle = 0;
        // The fallback only turns: with crop alone and no sheet found, the page stays as it is.
        if (deskew && textAngle(angle) && std::fabs(angle) >= kSmallestTurn) {
            window = turnedPage(page, angle);
            status = kIRStatusContentDeskewed;
        } else {
            status = kIRStatusUnchanged;
        }
    }

    const std::size_t channels = page.kind == PixelKind::Color ? 3 : 1;
    const std::size_t rowBytes = std::size_t(window.width) * channels;
    // Dividing the limit by the line count avoids overflow in the product that is allocated next.
    if (window.width > kMaxPageWidth || window.lines > kMaxPageLines || rowBytes > kMaxPageBytes / window.lines)
        throw IrError(kIRErrInternal, "result page out of bounds");
    uint8_t* out = new (std::nothrow) uint8_t[rowBytes * window.lines];
    if (!out)
        throw IrError(kIRErrNoMemory, "no memory for the result page");
    // The buffer is a raw pointer, so it must be freed here before the error travels on.
    try {
        rotateCrop(image, page, window, fill, out);
    } catch (...) {
        delete[] out;
        throw;
    }
    // The result size and pointer are set only after rendering has succeeded, so a throw hands the
    // caller no buffer.
    block.resultWidth = window.width;
    block.resultLines = window.lines;
    *result = out;
    return status;
}

} // namespace imgrefine
