/*
 * Works out a cut in sheet pixels and resamples the frame along it into a page. Both cut functions
 * take off the same cropInset(), one from the whole sheet and one from the part shown. cutByHand()
 * goes backwards, from each page pixel to the sheet and through frameOf() to the frame, so that no
 * pixel of the page is left unset.
 */
#include "HandCut.h"

#include "SheetSides.h"

#include <algorithm>
#include <cmath>

namespace imgrefine_test {

HandCut exactCut(const Image& sheet)
{
    const double inset = double(cropInset(sheet.dpi));
    return {inset, inset, sheet.width - inset, sheet.lines - inset, 0};
}

HandCut perfectCut(const FrameTruth& truth)
{
    // Inverted limits let the first point set all four; the frame must show some of the sheet, or
    // they stay inverted.
    HandCut cut{1e18, 1e18, -1e18, -1e18, 0};
    for (const Point& p : truth.shownSheet()) {
        cut.left = std::min(cut.left, p.x);
        cut.top = std::min(cut.top, p.y);
        cut.right = std::max(cut.right, p.x);
        cut.bottom = std::max(cut.bottom, p.y);
    }
    const double inset = double(cropInset(truth.sheet->dpi));
    return {cut.left + inset, cut.top + inset, cut.right - inset, cut.bottom - inset, 0};
}

Image cutByHand(const FrameTruth& truth, const Image& frame, const HandCut& cut)
{
    Image page;
    page.width = uint32_t(std::lround(cut.right - cut.left));
    page.lines = uint32_t(std::lround(cut.bottom - cut.top));
    page.channels = frame.channels;
    page.dpi = frame.dpi;
    page.data.resize(page.bytesPerLine() * page.lines);
    const double c = std::cos(cut.turn * kPi / 180), s = std::sin(cut.turn * kPi / 180);
    const Point middle{(cut.left + cut.right) / 2, (cut.top + cut.bottom) / 2};
    for (uint32_t y = 0; y < page.lines; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            // Measured from pixel centres about the page's middle, so rounding the page's size
            // doesn't shift the cut.
            const double dx = x + 0.5 - page.width / 2.0, dy = y + 0.5 - page.lines / 2.0;
            const Point f = truth.frameOf({middle.x + dx * c - dy * s, middle.y + dx * s + dy * c});
            uint8_t* out = page.data.data() + (std::size_t(y) * page.width + x) * page.channels;
            if (!truth.inFrame(f)) {
                std::fill(out, out + page.channels, uint8_t(truth.fill));
                continue;
            }
            for (int ch = 0; ch < page.channels; ++ch)
                out[ch] = uint8_t(std::lround(between(frame, f.x, f.y, ch)));
        }
    return page;
}

} // namespace imgrefine_test
