/*
 * Converts a colour page to gray or one-bit rows while pixels of one chosen colour take a fill
 * value. colorDropOut checks the block, builds one DropOutRule from either the one-bit or the gray
 * settings, then asks it about each pixel and falls back to the luma where the rule does not
 * apply. Rows are handled strictly top to bottom, because the target may be the page's own buffer.
 */
#include "ColorDropOut.h"

#include "IrError.h"
#include "PageFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace imgrefine {

namespace {

constexpr int kCustomChannel = 4;

} // namespace

DropOutRule::DropOutRule(int channel, int filterThreshold, int tolerance, uint8_t red, uint8_t green,
                         uint8_t blue)
    : channel_(channel), filterThreshold_(filterThreshold)
{
    // Percent of full scale becomes a distance in levels: tolerance 10 gives 25.5. It is kept
    // squared so that drops() needs no square root.
    const float reach = float(std::clamp(tolerance, 0, 100)) * 2.55f;
    toleranceSquared_ = reach * reach;
    // White is the origin, so a paler print of the colour is a shorter vector in the same
    // direction.
    colour_[0] = float(red) - 255.0f;
    colour_[1] = float(green) - 255.0f;
    colour_[2] = float(blue) - 255.0f;
    colourLength2_ = colour_[0] * colour_[0] + colour_[1] * colour_[1] + colour_[2] * colour_[2];
}

bool DropOutRule::drops(const uint8_t* rgb) const
{
    if (channel_ >= 1 && channel_ <= 3) {
        const int c = channel_ - 1;
        // The stronger of the other two channels decides: for channel 1, pixel (200, 90, 120)
        // stands out by 80, which drops at a filter threshold of 79 but not at 80.
        const int others = std::max(rgb[(c + 1) % 3], rgb[(c + 2) % 3]);
        return rgb[c] - others > filterThreshold_;
    }
    if (channel_ != kCustomChannel)
        return false;
    const float p[3] = {float(rgb[0]) - 255.0f, float(rgb[1]) - 255.0f, float(rgb[2]) - 255.0f};
    float t = 0.0f;
    // t is the nearest place on the line, 0 at white and 1 at the full colour. With custom colour
    // (255, 0, 0), pixel (255, 128, 128) gets t near 0.5 and a distance near 0. The clamp measures
    // darker pixels from the colour itself; a white custom colour has no length, so t stays 0.
    if (colourLength2_ > 0.0f)
        t = std::clamp((p[0] * colour_[0] + p[1] * colour_[1] + p[2] * colour_[2]) / colourLength2_, 0.0f, 1.0f);
    float distance2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = p[i] - t * colour_[i];
        distance2 += d * d;
    }
    return distance2 <= toleranceSquared_;
}

void colorDropOut(const uint8_t* image, uint8_t* target, IRParamBlock& block)
{
    const PageFormat page = readPageFormat(block);
    if (page.kind != PixelKind::Color)
        throw IrError(kIRErrUnsupported, "colour drop-out takes a colour page");
    // Written ahead of the reading, such a result would overwrite pixels
    // before they are read.
    const auto pageStart = reinterpret_cast<std::uintptr_t>(image);
    const auto targetStart = reinterpret_cast<std::uintptr_t>(target);
    if (targetStart > pageStart && targetStart - pageStart < page.bytesPerLine * page.lines)
        throw IrError(kIRErrArgument, "the result buffer begins inside the page");
    const bool oneBit = block.operationMode == kIRModeOneBit;
    if (!oneBit && block.operationMode != kIRModeGray)
        throw IrError(kIRErrParameter, "colour drop-out makes a gray or one-bit page");

    const int channel = oneBit ? block.binChannel : block.grayChannel;
    // Without dropping, the rule gets channel 0 and matches nothing, but a channel above 4 is
    // still refused below.
    const bool dropping = (oneBit ? block.binDropOut : block.grayDropOut) != 0 && channel != 0;
    if (channel > kCustomChannel)
        throw IrError(kIRErrParameter, "unknown drop-out channel");
    const DropOutRule rule = oneBit ? DropOutRule(dropping ? channel : 0, block.binFilterThreshold,
                                                  block.binTolerance, block.binCustomR, block.binCustomG,
                                                  block.binCustomB)
                                    : DropOutRule(dropping ? channel : 0, block.grayFilterThreshold,
                                                  block.grayTolerance, block.grayCustomR, block.grayCustomG,
                                                  block.grayCustomB);

    if (oneBit) {
        const std::size_t outBytes = packedRowBytes(PixelKind::OneBit, page.width);
        if (block.binBytesPerLine != outBytes)
            throw IrError(kIRErrParameter, "result bytes per line do not match the width");
        const bool dropToWhite = block.binFillValue == 255;
        const int threshold = block.binThreshold;
        // The row is built aside: in place, presetting the output bytes would destroy first-row
        // pixels not yet read.
        std::vector<uint8_t> bits(outBytes);
        // Result row y ends before input row y + 1 begins; rows go in order.
        for (uint32_t y = 0; y < page.lines; ++y) {
            const uint8_t* src = image + y * page.bytesPerLine;
            // Starting from all ones leaves the padding bits after the last pixel white.
            std::fill(bits.begin(), bits.end(), uint8_t(0xFF));
            for (uint32_t x = 0; x < page.width; ++x) {
                const uint8_t* px = src + 3 * x;
                // Black clears a bit, leftmost pixel highest: x = 10 clears 0x20 in byte 1.
                const bool black = rule.drops(px) ? !dropToWhite : lumaOf(px) < threshold;
                if (black)
                    bits[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
            }
            std::memcpy(target + y * outBytes, bits.data(), outBytes);
        }
        return;
    }

    const uint8_t fill = block.grayFillValue;
    const int level = block.grayLevel;
    // Pixel x of row y is written at y * width + x, never past the input
    // pixel being read, so the rows can go in order in place.
    for (uint32_t y = 0; y < page.lines; ++y) {
        const uint8_t* src = image + y * page.bytesPerLine;
        uint8_t* dst = target + std::size_t(y) * page.width;
        for (uint32_t x = 0; x < page.width; ++x) {
            const uint8_t* px = src + 3 * x;
            uint8_t v = rule.drops(px) ? fill : lumaOf(px);
            // At level 200, 199 stays and 200 becomes 255; the fill value passes through the same
            // test.
            if (level > 0 && v >= level)
                v = 255;
            dst[x] = v;
        }
    }
}

} // namespace imgrefine
