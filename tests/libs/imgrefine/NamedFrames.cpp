// As a sheet feeder scans them: a sheet at its true size centred in the
// 216 mm window, 4 mm of backing above and 10 mm below unless said, the
// sheet's shadow where it meets a light backing; square, in colour, at
// 150 dpi, with a little noise and nothing else, unless the name says
// otherwise. Where the name leaves the backing open it is gray 226 under
// paper of 250, as in the crop grid.
#include "NamedFrames.h"

#include <utility>

namespace imgrefine_test {

namespace {

FrameSpec feederFrame(const char* name, uint32_t dpi)
{
    FrameSpec spec;
    spec.name = name;
    spec.dpi = dpi;
    spec.paper = grayRgb(250);
    spec.backingKind = BackingKind::Gray;
    spec.backing = grayRgb(226);
    spec.shadow = true;
    spec.shadowShare = 0.7;
    spec.shadowWidthMm = 0.3;
    spec.fill = fillFor(spec.backing);
    spec.noise = 3;
    spec.noiseSeed = 7;
    return spec;
}

void onBlack(FrameSpec& spec)
{
    spec.backingKind = BackingKind::Black;
    spec.backing = grayRgb(24);
    spec.shadow = false;
    spec.fill = fillFor(spec.backing);
}

void onNearWhite(FrameSpec& spec, uint8_t backing, uint8_t paper)
{
    spec.backingKind = BackingKind::NearWhite;
    spec.backing = grayRgb(backing);
    spec.paper = grayRgb(paper);
    spec.fill = fillFor(spec.backing);
}

// A flat dark photograph, full-bleed.
EdgeContent darkPhotographEdge(double depthMm, double from, double to)
{
    EdgeContent edge;
    edge.kind = EdgeKind::Photograph;
    edge.rgb = grayRgb(70);
    edge.depthMm = depthMm;
    edge.from = from;
    edge.to = to;
    return edge;
}

EdgeContent blankTint(uint8_t tone, double depthMm)
{
    EdgeContent edge;
    edge.kind = EdgeKind::BlankTint;
    edge.rgb = grayRgb(tone);
    edge.depthMm = depthMm;
    return edge;
}

EdgeContent band(uint8_t tone, double depthMm)
{
    EdgeContent edge = blankTint(tone, depthMm);
    edge.kind = EdgeKind::Band;
    return edge;
}

FrameSpec backingOnlyBelow(FrameSpec spec)
{
    spec.top = {EndKind::Flush, 0};
    return spec;
}

FrameSpec withTop(FrameSpec spec, const EdgeContent& edge)
{
    spec.edges[kTop] = edge;
    return spec;
}

} // namespace

std::vector<FrameSpec> namedFrames()
{
    std::vector<FrameSpec> frames;
    // A dark photograph at the top edge of an A4 sheet, backing only below.
    frames.push_back(backingOnlyBelow(withTop(feederFrame("photo-top-full-width", 150), darkPhotographEdge(26, 0, 1))));
    frames.push_back(
        backingOnlyBelow(withTop(feederFrame("photo-top-half-width", 150), darkPhotographEdge(26, 0.25, 0.75))));
    // Blank tints along the top edge, no backing beyond them.
    for (const auto& [name, tone] :
         {std::pair<const char*, uint8_t>{"tint-200-top", 200}, {"tint-215-top", 215}, {"tint-230-top", 230}})
        frames.push_back(backingOnlyBelow(withTop(feederFrame(name, 150), blankTint(tone, 30))));
    EdgeContent ruled = blankTint(215, 30);
    ruled.kind = EdgeKind::RuleUnderBand;
    ruled.ruleRows = 1;
    ruled.ruleGray = 40;
    frames.push_back(backingOnlyBelow(withTop(feederFrame("tint-215-rule-1px-top", 150), ruled)));
    // Near-white backing under paper of 252, with the sheet's shadow.
    FrameSpec white200 = feederFrame("white-245-under-252-200dpi", 200);
    onNearWhite(white200, 245, 252);
    frames.push_back(white200);
    FrameSpec white300 = feederFrame("white-250-under-252-300dpi", 300);
    onNearWhite(white300, 250, 252);
    frames.push_back(white300);
    // An 80 mm receipt 10 mm from the window's left edge.
    FrameSpec receipt = feederFrame("receipt-80mm-10mm-from-left", 150);
    receipt.sheetName = "receipt";
    receipt.sheetWidthMm = 80;
    receipt.sheetLengthMm = 200;
    receipt.across = Across::Anywhere;
    receipt.acrossShare = 10 / (kWindowMm - receipt.sheetWidthMm);
    frames.push_back(receipt);
    // A blank tint of 215 at the top, 15 mm of backing below the sheet.
    FrameSpec tintAbove = backingOnlyBelow(withTop(feederFrame("tint-215-top-15mm-below", 150), blankTint(215, 30)));
    tintAbove.bottom = {EndKind::Backing, 15};
    frames.push_back(tintAbove);
    // Bands at the top, the black backing below.
    for (const auto& [name, tone] :
         {std::pair<const char*, uint8_t>{"band-100-top-black", 100}, {"band-140-top-black", 140}}) {
        FrameSpec spec = backingOnlyBelow(withTop(feederFrame(name, 150), band(tone, 25)));
        onBlack(spec);
        frames.push_back(spec);
    }
    // A dark full-bleed photograph along the bottom, black backing, gray.
    FrameSpec photoBelow = feederFrame("photo-bottom-black-gray", 150);
    onBlack(photoBelow);
    photoBelow.colour = false;
    photoBelow.edges[kBottom] = darkPhotographEdge(100, 0, 1);
    frames.push_back(photoBelow);
    return frames;
}

} // namespace imgrefine_test
