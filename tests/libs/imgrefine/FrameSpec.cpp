/*
 * Puts a frame's description into one line of text and decides from the backing's luma whether it
 * counts as light. describe() hands the two ends to describeEnd() and the sides to describeEdge(),
 * and leaves out optional parts that are off. The name tables are indexed by an enumerator's
 * value, so a change in an enum's order must be made in its table too.
 */
#include "FrameSpec.h"

#include "Formatted.h"

#include <cinttypes>

namespace imgrefine_test {

namespace {

std::string toneOf(const Rgb& rgb)
{
    if (rgb[0] == rgb[1] && rgb[1] == rgb[2])
        return formatted("%d", rgb[0]);
    return formatted("%d/%d/%d", rgb[0], rgb[1], rgb[2]);
}

const char* nameOf(BandPrint print)
{
    const char* const names[] = {"blank", "title", "dark-text", "hairline"};
    return names[int(print)];
}

const char* nameOf(Across across)
{
    const char* const names[] = {"flush-left", "flush-right", "centred", "anywhere"};
    return names[int(across)];
}

std::string describeEnd(const char* which, const FrameEnd& end)
{
    switch (end.kind) {
    case EndKind::Backing: return formatted("%s backing %.1fmm", which, end.mm);
    case EndKind::Flush: return formatted("%s flush", which);
    default: return formatted("%s cut %.1fmm", which, end.mm);
    }
}

std::string describeEdge(Border side, const EdgeContent& edge)
{
    std::string text = formatted("%s %s", nameOf(side), nameOf(edge.kind));
    if (edge.kind == EdgeKind::Nothing)
        return text;
    // The line gives no tone, inset or stretch for such text, so those fields stay unprinted even
    // if they are set.
    if (edge.kind == EdgeKind::TextToEdge)
        return text + formatted(" %.1fmm gap %.2fmm", edge.depthMm, edge.textGapMm);
    text += formatted(" %s %.1fmm", toneOf(edge.rgb).c_str(), edge.depthMm);
    if (edge.insetMm > 0)
        text += formatted(" inset %.1fmm", edge.insetMm);
    if (edge.kind == EdgeKind::Photograph)
        text += edge.textured ? " textured" : " flat";
    else if (edge.print != BandPrint::None)
        text += std::string(" ") + nameOf(edge.print);
    if (edge.kind == EdgeKind::RuleUnderBand)
        text += formatted(" rule %dpx %d gap %d", edge.ruleRows, edge.ruleGray, edge.ruleGapRows);
    // The full side goes unsaid; a stretch from 0.25 to 0.6 prints as 25-60%.
    if (edge.from > 0 || edge.to < 1)
        text += formatted(" %.0f-%.0f%%", 100 * edge.from, 100 * edge.to);
    return text;
}

} // namespace

double lumaOf(const Rgb& rgb)
{
    // The weights add up to ten, so a gray keeps its tone. Pure red gives 76.5 and counts as dark,
    // yellow (255/255/0) gives 229.5 and counts as light.
    return (3.0 * rgb[0] + 6.0 * rgb[1] + rgb[2]) / 10.0;
}

bool lightBacking(const FrameSpec& spec)
{
    return lumaOf(spec.backing) >= 128;
}

uint8_t fillFor(const Rgb& backing)
{
    // The same limit of 128 as in lightBacking(): the two must move together, or a backing could
    // take a shadow and yet ask for a black fill.
    return lumaOf(backing) >= 128 ? 255 : 0;
}

const char* nameOf(EdgeKind kind)
{
    const char* const names[] = {"nothing",         "text-to-edge", "band",       "blank-tint",
                                 "rule-under-band", "photograph",   "footer-band"};
    return names[int(kind)];
}

const char* nameOf(BackingKind kind)
{
    const char* const names[] = {"black", "gray", "near-white", "coloured"};
    return names[int(kind)];
}

std::string label(const FrameSpec& spec)
{
    return spec.name.empty() ? formatted("seed %" PRIu64, spec.seed) : spec.name;
}

std::string describe(const FrameSpec& spec)
{
    std::string text = formatted("%udpi %s, %s %.0fx%.0fmm paper %s, %s", spec.dpi, spec.colour ? "colour" : "gray",
                                 spec.sheetName.c_str(), spec.sheetWidthMm, spec.sheetLengthMm,
                                 toneOf(spec.paper).c_str(), nameOf(spec.across));
    if (spec.across == Across::Anywhere)
        text += formatted(" %.2f", spec.acrossShare);
    text += formatted(", skew %+.2fdeg, ", spec.skewDegrees);
    text += describeEnd("top", spec.top) + ", " + describeEnd("bottom", spec.bottom);
    text += formatted(", backing %s %s", nameOf(spec.backingKind), toneOf(spec.backing).c_str());
    // drawFrame() drops the shadow on a dark backing, so the line names it only where it is drawn.
    if (spec.shadow && lightBacking(spec))
        text += formatted(" shadow %.2fx%.2fmm", spec.shadowShare, spec.shadowWidthMm);
    text += formatted(" fill %d;", spec.fill);
    for (Border side : kBorders)
        text += " " + describeEdge(side, spec.edges[side]) + ";";
    text += formatted(" noise %.1f dust %d", spec.noise, spec.dust);
    if (spec.jpegQuality > 0)
        text += formatted(" jpeg %d", spec.jpegQuality);
    if (spec.blur)
        text += " blur";
    if (spec.lightFalloff > 0)
        text += formatted(" light falling off %.2f", spec.lightFalloff);
    return text;
}

} // namespace imgrefine_test
