// As a sheet feeder scans them: a sheet at its true size centred in the
// 216 mm window, 4 mm of backing above and 10 mm below unless said, the
// sheet's shadow where it meets a light backing; square, in colour, at
// 150 dpi, with a little noise and nothing else, unless the name says
// otherwise. Where the name leaves the backing open it is gray 226 under
// paper of 250, as in the crop grid.
#include "NamedFrames.h"

#include <tuple>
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

// Lines of print `depthMm` deep whose ink lies `gapMm` from the edge.
EdgeContent textToEdge(double depthMm, double gapMm)
{
    EdgeContent edge;
    edge.kind = EdgeKind::TextToEdge;
    edge.depthMm = depthMm;
    edge.textGapMm = gapMm;
    return edge;
}

EdgeContent band(uint8_t tone, double depthMm)
{
    EdgeContent edge = blankTint(tone, depthMm);
    edge.kind = EdgeKind::Band;
    return edge;
}

// A band of `rgb` with a title in the paper's colour, `insetMm` of paper
// between it and the sheet's edge.
EdgeContent footerBand(const Rgb& rgb, double depthMm, double insetMm)
{
    EdgeContent edge = band(0, depthMm);
    edge.kind = EdgeKind::FooterBand;
    edge.rgb = rgb;
    edge.insetMm = insetMm;
    edge.print = BandPrint::Title;
    return edge;
}

// A band of `rgb` with a title in the paper's colour and a rule of
// `ruleRows` rows of `ruleGray` along its inner edge, `ruleGapRows` of
// paper between them.
EdgeContent titledBandOverRule(const Rgb& rgb, double depthMm, int ruleRows, uint8_t ruleGray, int ruleGapRows)
{
    EdgeContent edge = band(0, depthMm);
    edge.kind = EdgeKind::RuleUnderBand;
    edge.rgb = rgb;
    edge.print = BandPrint::Title;
    edge.ruleRows = ruleRows;
    edge.ruleGray = ruleGray;
    edge.ruleGapRows = ruleGapRows;
    return edge;
}

EdgeContent titledBandOverRule(uint8_t tone, double depthMm, int ruleRows, uint8_t ruleGray, int ruleGapRows)
{
    return titledBandOverRule(grayRgb(tone), depthMm, ruleRows, ruleGray, ruleGapRows);
}

void sizedAs(FrameSpec& spec, const char* sheetName, double widthMm, double lengthMm)
{
    spec.sheetName = sheetName;
    spec.sheetWidthMm = widthMm;
    spec.sheetLengthMm = lengthMm;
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

// A sheet 200 mm long as wide as the window, which cuts it 10 mm into it
// above and below: the frame shows no backing anywhere.
FrameSpec windowWideCut(const char* name, uint32_t dpi)
{
    FrameSpec spec = feederFrame(name, dpi);
    spec.sheetName = "window-wide";
    spec.sheetWidthMm = kWindowMm;
    spec.sheetLengthMm = 200;
    spec.top = {EndKind::Cut, 10};
    spec.bottom = {EndKind::Cut, 10};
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
    // Small items whose top is the frame's top: a receipt with a dark band
    // along its top on black backing; an ID card of paper 235 on gray 227
    // with its shadow, at 300 dpi.
    FrameSpec receiptTop =
        backingOnlyBelow(withTop(feederFrame("receipt-80mm-band-top-flush-black", 150), band(60, 8)));
    onBlack(receiptTop);
    receiptTop.sheetName = "receipt";
    receiptTop.sheetWidthMm = 80;
    receiptTop.sheetLengthMm = 160;
    frames.push_back(receiptTop);
    FrameSpec card = backingOnlyBelow(feederFrame("id-card-top-flush-gray-227-300dpi", 300));
    card.sheetName = "card";
    card.sheetWidthMm = 85.6;
    card.sheetLengthMm = 54;
    card.paper = grayRgb(235);
    card.backing = grayRgb(227);
    frames.push_back(card);
    // An A4 sheet with a dark full-bleed photograph over its top 120 mm, on
    // black backing, turned a degree, in gray.
    FrameSpec photoTop = withTop(feederFrame("photo-top-120mm-black-1deg-gray", 150), darkPhotographEdge(120, 0, 1));
    onBlack(photoTop);
    photoTop.colour = false;
    photoTop.skewDegrees = 1;
    frames.push_back(photoTop);
    // A letter form on black backing of 46 under a lamp whose light falls
    // off by 10 levels across the window, 3 mm of backing above it and none
    // below, at 200 dpi.
    FrameSpec lamp = feederFrame("letter-black-46-lamp-falling-off", 200);
    onBlack(lamp);
    lamp.colour = false;
    lamp.backing = grayRgb(46);
    lamp.sheetName = "letter";
    lamp.sheetWidthMm = 215.9;
    lamp.sheetLengthMm = 279.4;
    lamp.top = {EndKind::Backing, 3};
    lamp.bottom = {EndKind::Flush, 0};
    lamp.lightFalloff = 10.0 / 46;
    frames.push_back(lamp);
    // A dark blue-gray backing with the caller's setting white.
    FrameSpec blueGray = feederFrame("blue-gray-backing-white-setting", 150);
    blueGray.backingKind = BackingKind::Coloured;
    blueGray.backing = {70, 80, 100};
    blueGray.shadow = false;
    blueGray.fill = 255;
    frames.push_back(blueGray);
    // A sheet as wide as the window and cut by it above and below, a tinted
    // band along its left edge: no backing anywhere, the band stays.
    FrameSpec wide = windowWideCut("window-wide-band-left-no-backing", 150);
    wide.edges[kLeft] = band(200, 15);
    frames.push_back(wide);
    // The same sheet with no fine print, so that its paper's tone is not
    // known: a dark band with a light title along its top and a bar of
    // print 30 mm above the window's bottom edge. The paper below the bar
    // is the sheet's, though its tone ties the band's at the frame's
    // corners; blank bands of the paper's own tone along the left and
    // right leave no room for the body's text.
    for (const auto& [name, tone] : {std::pair<const char*, uint8_t>{"window-wide-band-140-top-bar-no-fine-print", 140},
                                     {"window-wide-band-210-top-bar-no-fine-print", 210}}) {
        FrameSpec bare = windowWideCut(name, 100);
        bare.paper = grayRgb(236);
        bare.edges[kTop] = band(tone, 18);
        bare.edges[kTop].print = BandPrint::Title;
        bare.edges[kLeft] = blankTint(236, 95);
        bare.edges[kRight] = blankTint(236, 95);
        EdgeContent bar = band(40, 2.5);
        bar.kind = EdgeKind::FooterBand;
        bar.insetMm = 40;
        bar.from = 0.1;
        bar.to = 0.9;
        bare.edges[kBottom] = bar;
        frames.push_back(bare);
    }
    // Near-white backing of 245 under paper of 252 with the sheet's
    // shadow, the lamp's light falling off by a twentieth (12 levels)
    // across the window: the backing's level where each side's strip lies
    // is not the level at the frame's middle.
    FrameSpec whiteLamp = feederFrame("white-245-under-252-lamp-falling-off", 150);
    onNearWhite(whiteLamp, 245, 252);
    whiteLamp.lightFalloff = 0.05;
    frames.push_back(whiteLamp);
    // A sheet as wide as the window and cut by it above and below, in gray,
    // a band of 84 along its right edge and print to its left edge, with
    // the caller's setting light: the band is the only tone the frame's
    // flat corners show, and it is dark. No backing anywhere: the band
    // stays.
    FrameSpec darkBand = windowWideCut("window-wide-band-84-right-light-setting-gray", 150);
    darkBand.colour = false;
    darkBand.edges[kRight] = band(84, 30);
    darkBand.edges[kLeft].kind = EdgeKind::TextToEdge;
    darkBand.edges[kLeft].depthMm = 16;
    darkBand.edges[kLeft].textGapMm = 1;
    frames.push_back(darkBand);
    // A legal sheet flush left, turned 5.75 degrees on near-white backing
    // of 250 under paper of 253, in gray: the window cuts it at the right
    // but for a wedge of backing beside its top right corner, wholly within
    // that corner's stretch of the right side.
    FrameSpec wedge = feederFrame("legal-flush-left-turned-white-250-wedge-right-gray", 150);
    onNearWhite(wedge, 250, 253);
    wedge.colour = false;
    wedge.sheetName = "legal";
    wedge.sheetWidthMm = 215.9;
    wedge.sheetLengthMm = 355.6;
    wedge.across = Across::FlushLeft;
    wedge.skewDegrees = -5.75;
    wedge.top = {EndKind::Backing, 24};
    frames.push_back(wedge);
    // An A4 sheet turned 8 degrees on near-white backing of 243 under paper
    // of 252, its top corner at the window's top edge and cut by the window
    // below, a blank tint of 206 along its left edge over the frame's
    // bottom left corner, in gray: the corner shows the tint's tone, not
    // the backing's, and only the sheet's shadow beyond the strips of
    // backing along its top, left and right tells the backing.
    FrameSpec tinted = feederFrame("a4-turned-8deg-white-243-tint-206-left-gray", 150);
    onNearWhite(tinted, 243, 252);
    tinted.colour = false;
    tinted.skewDegrees = 7.9;
    tinted.shadowShare = 0.62;
    tinted.shadowWidthMm = 0.42;
    tinted.top = {EndKind::Flush, 0};
    tinted.bottom = {EndKind::Cut, 43};
    tinted.edges[kLeft] = blankTint(206, 39);
    tinted.across = Across::Anywhere;
    tinted.acrossShare = 0.7;
    tinted.noise = 6;
    tinted.blur = true;
    frames.push_back(tinted);
    // A sheet 172 mm wide with an orange band along its left, 37 mm of
    // black backing beside it, through JPEG: the band's colour spreads into
    // the backing up to a colour block before the sheet's edge.
    FrameSpec orange = feederFrame("band-orange-left-black-jpeg", 150);
    onBlack(orange);
    orange.sheetName = "free";
    orange.sheetWidthMm = 172;
    orange.sheetLengthMm = 250;
    orange.across = Across::Anywhere;
    orange.acrossShare = 37.6 / (kWindowMm - orange.sheetWidthMm);
    orange.edges[kLeft] = band(0, 35);
    orange.edges[kLeft].rgb = {246, 127, 25};
    orange.jpegQuality = 76;
    frames.push_back(orange);
    // Text run to within half a millimetre or less of the left edge of an
    // A4 sheet turned a third of a degree on gray backing of about its
    // paper's tone, with no shadow, in gray: paper of 204 on 211 and of 216
    // on 209. The first strokes of the print, a line or two past the
    // paper's edge, dip below the tones either side as the sheet's shadow
    // would.
    for (const auto& [name, backing, paper, gapMm] :
         {std::tuple<const char*, uint8_t, uint8_t, double>{"text-to-left-edge-paper-204-on-gray-211", 211, 204, 0.45},
          {"text-to-left-edge-paper-216-on-gray-209", 209, 216, 0.4}}) {
        FrameSpec close = feederFrame(name, 150);
        close.colour = false;
        close.backing = grayRgb(backing);
        close.paper = grayRgb(paper);
        close.shadow = false;
        close.noise = 1.6;
        close.skewDegrees = -0.34;
        close.edges[kLeft].kind = EdgeKind::TextToEdge;
        close.edges[kLeft].depthMm = 12;
        close.edges[kLeft].textGapMm = gapMm;
        frames.push_back(close);
    }
    // An 80 mm receipt on gray backing of 213, turned a degree and a half,
    // in gray: a blank tint of 215 along its left edge beside the backing,
    // the sheet's shadow between them; a dark band along its top and a band
    // along its right, the window cutting it below, so that the shadow
    // shows along no other side.
    FrameSpec tintedReceipt = feederFrame("receipt-tint-215-left-gray-213", 150);
    tintedReceipt.colour = false;
    tintedReceipt.sheetName = "receipt";
    tintedReceipt.sheetWidthMm = 80;
    tintedReceipt.sheetLengthMm = 254;
    tintedReceipt.paper = grayRgb(220);
    tintedReceipt.backing = grayRgb(213);
    tintedReceipt.across = Across::Anywhere;
    tintedReceipt.acrossShare = 0.68;
    tintedReceipt.skewDegrees = -1.56;
    tintedReceipt.top = {EndKind::Backing, 3.6};
    tintedReceipt.bottom = {EndKind::Cut, 17};
    tintedReceipt.edges[kTop] = band(80, 37);
    tintedReceipt.edges[kLeft] = blankTint(215, 27);
    tintedReceipt.edges[kRight] = band(150, 24);
    frames.push_back(tintedReceipt);
    // A narrow sheet on near-white backing of 241 under paper of 255,
    // through blurring optics with strong noise (5 levels) and JPEG of
    // quality 46, in gray: the blur spreads the noise over neighbouring
    // lines.
    FrameSpec blurred = feederFrame("narrow-white-241-noisy-blurred-150dpi-gray", 150);
    onNearWhite(blurred, 241, 255);
    blurred.colour = false;
    blurred.sheetName = "free";
    blurred.sheetWidthMm = 95;
    blurred.sheetLengthMm = 335;
    blurred.across = Across::Anywhere;
    blurred.acrossShare = 0.09;
    blurred.top = {EndKind::Backing, 23.9};
    blurred.bottom = {EndKind::Backing, 10.8};
    blurred.noise = 5.1;
    blurred.blur = true;
    blurred.jpegQuality = 46;
    frames.push_back(blurred);
    // A sheet as wide as the window on near-white backing of 247 under
    // paper of 250, with the sheet's shadow, in gray: 22 mm of backing
    // above it, a dark band of 48 along its top and a band of 96 along its
    // right, the window cutting it below. The right band's tone shows at
    // one corner of the frame, the backing's, of about the paper's tone,
    // at the others.
    FrameSpec bandTop = windowWideCut("window-wide-band-48-top-band-96-right-white-247-gray", 150);
    onNearWhite(bandTop, 247, 250);
    bandTop.colour = false;
    bandTop.sheetLengthMm = 300;
    bandTop.top = {EndKind::Backing, 22};
    bandTop.edges[kTop] = band(48, 24);
    bandTop.edges[kRight] = band(96, 5);
    frames.push_back(bandTop);
    // An A4 sheet turned 0.78 degrees flush left on gray backing of 210
    // under paper of 211, its shadow beside it, a dark band along its top, a
    // photograph of 96 inset 8.9 mm along its right, and the window cutting
    // it 40 mm below, with noise of 5.2, in gray: the paper below the last
    // print is of the backing's tone, but the sheet's shadow along its left
    // and right and the photograph run on to the frame's bottom edge.
    FrameSpec ofBacking = feederFrame("a4-paper-211-on-gray-210-photo-right-cut-below-gray", 150);
    ofBacking.colour = false;
    ofBacking.paper = grayRgb(211);
    ofBacking.backing = grayRgb(210);
    ofBacking.shadowShare = 0.63;
    ofBacking.shadowWidthMm = 0.17;
    ofBacking.across = Across::FlushLeft;
    ofBacking.skewDegrees = 0.78;
    ofBacking.top = {EndKind::Flush, 0};
    ofBacking.bottom = {EndKind::Cut, 40};
    ofBacking.edges[kTop] = band(85, 10);
    ofBacking.edges[kRight] = darkPhotographEdge(49.9, 0, 1);
    ofBacking.edges[kRight].rgb = grayRgb(96);
    ofBacking.edges[kRight].insetMm = 8.9;
    ofBacking.noise = 5.2;
    frames.push_back(ofBacking);
    // A B5 sheet with a light blue band along its right, 20 mm of black
    // backing of 38 (faintly blue) beside it, through blurring optics and
    // JPEG of quality 50: the band's colour spreads, faded, over the
    // backing's last lines, up to a colour block before the sheet's edge,
    // where alone the brightness steps.
    FrameSpec lightBlue = feederFrame("band-light-blue-right-black-jpeg", 150);
    onBlack(lightBlue);
    lightBlue.backing = {38, 38, 40};
    lightBlue.sheetName = "B5";
    lightBlue.sheetWidthMm = 176;
    lightBlue.sheetLengthMm = 250;
    lightBlue.edges[kRight] = band(0, 32);
    lightBlue.edges[kRight].rgb = {161, 212, 225};
    lightBlue.jpegQuality = 50;
    lightBlue.noise = 2;
    lightBlue.blur = true;
    frames.push_back(lightBlue);
    // An A4 sheet 1.9 mm from the window's left edge on black backing, in
    // gray with noise of 5.3 levels: the strip of backing beside it is a
    // dozen lines wide.
    FrameSpec narrowStrip = feederFrame("a4-1.9mm-from-left-black-noisy-gray", 150);
    onBlack(narrowStrip);
    narrowStrip.colour = false;
    narrowStrip.across = Across::Anywhere;
    narrowStrip.acrossShare = 1.9 / (kWindowMm - narrowStrip.sheetWidthMm);
    narrowStrip.top = {EndKind::Backing, 7.2};
    narrowStrip.bottom = {EndKind::Flush, 0};
    narrowStrip.edges[kTop] = band(81, 14);
    narrowStrip.noise = 5.3;
    narrowStrip.noiseSeed = 3;
    narrowStrip.jpegQuality = 92;
    frames.push_back(narrowStrip);
    // A letter sheet turned 5.4 degrees on black backing of 10/10/12, cut
    // by the window 47 mm into it above, a green photograph over its top
    // 36 mm and a violet band along its bottom, through blurring optics,
    // noise of 5 levels and JPEG of quality 66.
    FrameSpec greenTop = feederFrame("letter-green-photo-top-black-10-jpeg", 150);
    onBlack(greenTop);
    greenTop.backing = {10, 10, 12};
    greenTop.sheetName = "letter";
    greenTop.sheetWidthMm = 215.9;
    greenTop.sheetLengthMm = 279.4;
    greenTop.skewDegrees = 5.42;
    greenTop.top = {EndKind::Cut, 47};
    greenTop.bottom = {EndKind::Flush, 0};
    greenTop.edges[kTop] = darkPhotographEdge(35.8, 0.42, 1);
    greenTop.edges[kTop].rgb = {4, 230, 6};
    greenTop.edges[kBottom] = band(0, 13.9);
    greenTop.edges[kBottom].rgb = {125, 84, 205};
    greenTop.paper = grayRgb(239);
    greenTop.noise = 5;
    greenTop.noiseSeed = 1;
    greenTop.blur = true;
    greenTop.jpegQuality = 66;
    frames.push_back(greenTop);
    // An 80 mm receipt on gray backing of 213 under paper of 231, a blue
    // band along its bottom 1.3 mm above the window's bottom edge, through
    // JPEG of quality 62: the band's colour spreads into the narrow strip
    // of backing below it.
    FrameSpec blueBand = feederFrame("receipt-band-blue-bottom-1mm-backing-jpeg", 150);
    blueBand.sheetName = "receipt";
    blueBand.sheetWidthMm = 80;
    blueBand.sheetLengthMm = 164;
    blueBand.paper = grayRgb(231);
    blueBand.backing = grayRgb(213);
    blueBand.bottom = {EndKind::Backing, 1.3};
    blueBand.edges[kBottom] = band(0, 10.5);
    blueBand.edges[kBottom].rgb = {56, 74, 172};
    blueBand.jpegQuality = 62;
    frames.push_back(blueBand);
    // An ID card on near-white backing of 241 under paper of 252 at
    // 600 dpi, in gray, a flat photograph of 110 along its left edge: the
    // step down from the backing to the photograph passes through the
    // sheet's shadow, a shelf of 149 0.45 mm across beyond the sheet's edge.
    FrameSpec shelf = feederFrame("card-white-241-photo-110-left-600dpi-gray", 600);
    onNearWhite(shelf, 241, 252);
    shelf.colour = false;
    shelf.sheetName = "card";
    shelf.sheetWidthMm = 85.6;
    shelf.sheetLengthMm = 54;
    shelf.shadowShare = 0.62;
    shelf.shadowWidthMm = 0.45;
    shelf.edges[kLeft] = darkPhotographEdge(20, 0, 1);
    shelf.edges[kLeft].rgb = grayRgb(110);
    frames.push_back(shelf);
    // An A4 sheet on near-white backing of 245 under paper of 253/252/249,
    // 2.5 mm of backing above it and none below, print reaching its top
    // edge, a band of 118 along its left and one of 63 along its right, a
    // blank tint of 172 along its bottom, with dust and the optics' blur:
    // the corners show the backing's tone only as the caller's setting has
    // it, and only the sheet's shadow above tells it for sure; the strips
    // at the left and right, of that tone, end in a step down into the
    // bands.
    FrameSpec banded = feederFrame("a4-white-245-bands-left-right-shadow-above", 150);
    onNearWhite(banded, 245, 252);
    banded.shadowShare = 0.57;
    banded.shadowWidthMm = 0.44;
    banded.top = {EndKind::Backing, 2.5};
    banded.bottom = {EndKind::Flush, 0};
    banded.edges[kLeft] = band(118, 25);
    banded.edges[kRight] = band(63, 13);
    banded.edges[kBottom] = blankTint(172, 30);
    banded.edges[kLeft].print = BandPrint::Hairline;
    banded.edges[kRight].print = BandPrint::DarkText;
    banded.edges[kTop].kind = EdgeKind::TextToEdge;
    banded.edges[kTop].depthMm = 12.4;
    banded.edges[kTop].textGapMm = 1.35;
    banded.paper = {253, 252, 249};
    banded.dust = 37;
    banded.blur = true;
    frames.push_back(banded);
    // A narrow sheet on gray backing of 217, 1.1 mm of it below the sheet,
    // a dark photograph of 61 along its bottom edge, in gray with dust and
    // the optics' blur: the backing below is a line or so across before
    // the sheet's shadow, too narrow for a strip's walk to tell.
    FrameSpec sliver = feederFrame("narrow-1.1mm-backing-below-photo-61-gray", 150);
    sliver.colour = false;
    sliver.sheetName = "free";
    sliver.sheetWidthMm = 106;
    sliver.sheetLengthMm = 309;
    sliver.paper = {255, 251, 248};
    sliver.backing = grayRgb(217);
    sliver.fill = fillFor(sliver.backing);
    sliver.shadowShare = 0.65;
    sliver.shadowWidthMm = 0.44;
    sliver.top = {EndKind::Flush, 0};
    sliver.bottom = {EndKind::Backing, 1.1};
    sliver.edges[kBottom] = darkPhotographEdge(66.3, 0, 1);
    sliver.edges[kBottom].rgb = grayRgb(61);
    sliver.edges[kBottom].textured = true;
    sliver.noise = 1.5;
    sliver.dust = 15;
    sliver.blur = true;
    frames.push_back(sliver);
    // An A5 sheet of paper 222 on gray backing of 224, turned 2 degrees,
    // without a shadow, in gray: text 1.4 mm from its right edge, a blank
    // tint of 190 along its bottom. The paper beside the text is of the
    // backing's tone, and only the tint's edge with the backing shows where
    // the sheet's right side lies.
    FrameSpec textRight = feederFrame("a5-text-1.4mm-from-right-paper-222-on-gray-224-tint-below-gray", 150);
    textRight.colour = false;
    textRight.sheetName = "A5";
    textRight.sheetWidthMm = 148;
    textRight.sheetLengthMm = 210;
    textRight.backing = grayRgb(224);
    textRight.paper = grayRgb(222);
    textRight.shadow = false;
    textRight.skewDegrees = -2;
    textRight.edges[kBottom] = blankTint(190, 30);
    textRight.edges[kRight].kind = EdgeKind::TextToEdge;
    textRight.edges[kRight].depthMm = 19;
    textRight.edges[kRight].textGapMm = 1.4;
    frames.push_back(textRight);
    // A letter sheet as wide as the window, turned 0.04 degrees, on gray
    // backing of 221 under paper of 238, flush with the window above and
    // cut by it below, a blank tint of 176 along its right and a band of
    // 118 along its top, 4.8 mm below its top edge, that runs over the
    // tint: the tint runs along the right side's whole length, a step from
    // the paper beside it, where the band crosses it on to the frame's
    // edge.
    FrameSpec crossed = feederFrame("letter-gray-221-tint-176-right-band-across-it", 150);
    crossed.sheetName = "letter";
    crossed.sheetWidthMm = 215.9;
    crossed.sheetLengthMm = 279.4;
    crossed.backing = grayRgb(221);
    crossed.paper = grayRgb(238);
    crossed.top = {EndKind::Flush, 0};
    crossed.bottom = {EndKind::Cut, 73};
    crossed.edges[kTop] = band(118, 6.6);
    crossed.edges[kTop].kind = EdgeKind::FooterBand;
    crossed.edges[kTop].insetMm = 4.8;
    crossed.edges[kTop].print = BandPrint::Title;
    crossed.edges[kRight] = blankTint(176, 24.2);
    crossed.noise = 3.4;
    crossed.dust = 12;
    crossed.blur = true;
    crossed.jpegQuality = 42;
    crossed.skewDegrees = 0.04;
    crossed.noiseSeed = 1;
    frames.push_back(crossed);
    // A legal sheet turned 0.51 degrees on black backing of 44/44/47 under
    // paper of 224, flush with the window above and below, a yellow band
    // along its top, a band of 164 along its bottom and a green one along
    // its left, through JPEG of quality 66, in gray: the bands cover the
    // frame's corners, and only the narrow strips of backing along the
    // sheet's sides show it, each ending in the step up to the sheet.
    FrameSpec cornersBanded = feederFrame("legal-black-44-bands-over-corners-gray", 150);
    onBlack(cornersBanded);
    cornersBanded.backing = {44, 44, 47};
    cornersBanded.paper = grayRgb(224);
    cornersBanded.colour = false;
    cornersBanded.sheetName = "legal";
    cornersBanded.sheetWidthMm = 215.9;
    cornersBanded.sheetLengthMm = 355.6;
    cornersBanded.skewDegrees = -0.51;
    cornersBanded.top = {EndKind::Flush, 0};
    cornersBanded.bottom = {EndKind::Flush, 0};
    cornersBanded.edges[kTop] = band(0, 20.1);
    cornersBanded.edges[kTop].rgb = {241, 253, 132};
    cornersBanded.edges[kBottom] = band(164, 9.7);
    cornersBanded.edges[kBottom].print = BandPrint::Title;
    cornersBanded.edges[kLeft] = band(0, 11.3);
    cornersBanded.edges[kLeft].rgb = {104, 147, 29};
    cornersBanded.edges[kLeft].print = BandPrint::DarkText;
    cornersBanded.noise = 3.8;
    cornersBanded.dust = 24;
    cornersBanded.jpegQuality = 66;
    frames.push_back(cornersBanded);
    // A B5 sheet of paper 217 on gray backing of 221, centred, without a
    // shadow, a band of 43 and 4.5 mm along its left and a dark photograph
    // along its right, in gray: past the band the paper is of the
    // backing's tone, as it is past a bar of print on the sheet's margin,
    // but the band runs to the sheet's ends and the backing shows beyond
    // them.
    FrameSpec leftBand = feederFrame("b5-paper-217-on-gray-221-band-43-left-gray", 150);
    leftBand.colour = false;
    leftBand.sheetName = "B5";
    leftBand.sheetWidthMm = 176;
    leftBand.sheetLengthMm = 250;
    leftBand.backing = grayRgb(221);
    leftBand.paper = grayRgb(217);
    leftBand.shadow = false;
    leftBand.edges[kTop] = band(168, 7.8);
    leftBand.edges[kBottom] = band(100, 28.2);
    leftBand.edges[kLeft] = band(43, 4.5);
    leftBand.edges[kRight] = darkPhotographEdge(27.6, 0, 1);
    frames.push_back(leftBand);
    // An A4 sheet of paper 246 on gray backing of 239 without a shadow, in
    // gray through JPEG of quality 71: lines of print cut by its bottom
    // edge, 0.38 mm of paper between them and the edge. The cut line dips
    // below the backing as a whole, as the sheet's shadow would, and the
    // paper past it is as dark with print; but its strokes are ink, darker
    // than any shadow.
    FrameSpec textCut = feederFrame("a4-text-cut-by-bottom-edge-paper-246-on-gray-239", 150);
    textCut.colour = false;
    textCut.backing = grayRgb(239);
    textCut.paper = grayRgb(246);
    textCut.shadow = false;
    textCut.bottom = {EndKind::Backing, 20};
    textCut.edges[kBottom].kind = EdgeKind::TextToEdge;
    textCut.edges[kBottom].depthMm = 22.3;
    textCut.edges[kBottom].textGapMm = 0.38;
    textCut.noise = 1.8;
    textCut.jpegQuality = 71;
    frames.push_back(textCut);
    // A letter sheet of paper 212 as wide as the window on gray backing of
    // 219, 6.8 mm of it above the sheet and the sheet flush with the window
    // below, a band of 251 along its bottom over the frame's lower corners
    // and ruled bands along its left and right over its upper ones, through
    // JPEG of quality 67: the corners show no backing, the band below
    // passes for it, and only the sheet's shadow ends the strip of backing
    // above the sheet, before a pink tint.
    FrameSpec bandBelow = feederFrame("letter-gray-219-band-251-over-lower-corners", 150);
    bandBelow.sheetName = "letter";
    bandBelow.sheetWidthMm = 215.9;
    bandBelow.sheetLengthMm = 279.4;
    bandBelow.backing = grayRgb(219);
    bandBelow.paper = grayRgb(212);
    bandBelow.shadowShare = 0.68;
    bandBelow.shadowWidthMm = 0.21;
    bandBelow.top = {EndKind::Backing, 6.8};
    bandBelow.bottom = {EndKind::Flush, 0};
    bandBelow.edges[kTop] = blankTint(0, 11);
    bandBelow.edges[kTop].rgb = {248, 183, 178};
    bandBelow.edges[kBottom] = band(251, 29.8);
    bandBelow.edges[kBottom].print = BandPrint::Hairline;
    bandBelow.edges[kLeft] = band(43, 37.7);
    bandBelow.edges[kLeft].kind = EdgeKind::RuleUnderBand;
    bandBelow.edges[kLeft].ruleRows = 2;
    bandBelow.edges[kLeft].ruleGray = 59;
    bandBelow.edges[kLeft].ruleGapRows = 3;
    bandBelow.edges[kRight] = band(0, 23.3);
    bandBelow.edges[kRight].rgb = {149, 211, 131};
    bandBelow.edges[kRight].kind = EdgeKind::RuleUnderBand;
    bandBelow.edges[kRight].print = BandPrint::DarkText;
    bandBelow.edges[kRight].ruleRows = 1;
    bandBelow.edges[kRight].ruleGray = 72;
    bandBelow.noise = 4.3;
    bandBelow.dust = 16;
    bandBelow.jpegQuality = 67;
    frames.push_back(bandBelow);
    // A letter sheet flush with the window's left and as wide as it, cut
    // by it above and below, on gray backing of 204 that shows nowhere:
    // paper of 231, a yellow tint of the paper's brightness along its
    // right, a blue footer band across its bottom with a strip of the paper
    // below it, and a green photograph along its left. The strip of paper
    // below the band ends at the band as a strip of backing ends at the
    // sheet, and the tint along the right ends at the paper beside it; but
    // the tint runs on past the strip's end to the frame's corner.
    FrameSpec filled = feederFrame("letter-filling-window-blue-footer-yellow-tint-right", 150);
    filled.sheetName = "letter";
    filled.sheetWidthMm = 215.9;
    filled.sheetLengthMm = 279.4;
    filled.across = Across::FlushLeft;
    filled.backing = grayRgb(204);
    filled.paper = grayRgb(231);
    filled.top = {EndKind::Cut, 4.3};
    filled.bottom = {EndKind::Cut, 5.9};
    filled.edges[kTop].kind = EdgeKind::TextToEdge;
    filled.edges[kTop].depthMm = 5.9;
    filled.edges[kTop].textGapMm = 1.16;
    filled.edges[kBottom] = band(0, 7.4);
    filled.edges[kBottom].kind = EdgeKind::FooterBand;
    filled.edges[kBottom].rgb = {7, 135, 242};
    filled.edges[kBottom].insetMm = 9.5;
    filled.edges[kBottom].print = BandPrint::Title;
    filled.edges[kLeft] = darkPhotographEdge(62.6, 0.29, 0.91);
    filled.edges[kLeft].rgb = {146, 204, 1};
    filled.edges[kLeft].textured = true;
    filled.edges[kRight] = blankTint(0, 38.9);
    filled.edges[kRight].rgb = {230, 242, 183};
    filled.noise = 2.4;
    filled.dust = 5;
    frames.push_back(filled);
    // An 80 mm receipt of paper 230/225/229 on gray backing of 229, flush
    // with the window above, a green footer band along its bottom and a
    // tint along its left, in gray through JPEG of quality 41: the JPEG
    // rings about the sheet's shadow below it and along its right over the
    // block the shadow lies in, lines swinging a few levels either way
    // about the backing's tone before it.
    FrameSpec ringing = feederFrame("receipt-gray-229-shadow-past-jpeg-ringing-right", 150);
    ringing.colour = false;
    ringing.sheetName = "receipt";
    ringing.sheetWidthMm = 80;
    ringing.sheetLengthMm = 153;
    ringing.paper = {230, 225, 229};
    ringing.backing = grayRgb(229);
    ringing.shadowShare = 0.65;
    ringing.shadowWidthMm = 0.24;
    ringing.top = {EndKind::Flush, 0};
    ringing.bottom = {EndKind::Backing, 8.9};
    ringing.edges[kBottom] = band(0, 5.6);
    ringing.edges[kBottom].kind = EdgeKind::FooterBand;
    ringing.edges[kBottom].rgb = {46, 168, 85};
    ringing.edges[kBottom].insetMm = 3.5;
    ringing.edges[kBottom].print = BandPrint::Title;
    ringing.edges[kLeft] = blankTint(0, 39);
    ringing.edges[kLeft].rgb = {213, 243, 202};
    ringing.noise = 5.1;
    ringing.dust = 1;
    ringing.jpegQuality = 41;
    frames.push_back(ringing);
    // A B5 sheet of paper 207 on gray 239 at 300 dpi, straight, cut by the
    // window above and flush with it below, a textured photograph of 101
    // over the bottom 80 mm: the outline's turn is off a sixth of a degree,
    // so that the line of the shadow along its left runs into the
    // photograph at its lower end, dark as ink. That is no line of text the
    // sheet's edge cuts, and the sheet's shadow there is no part of it.
    FrameSpec photoInShadowLine = feederFrame("b5-gray-239-photograph-into-shadow-line-300dpi", 300);
    photoInShadowLine.sheetName = "B5";
    photoInShadowLine.sheetWidthMm = 176;
    photoInShadowLine.sheetLengthMm = 250;
    photoInShadowLine.paper = grayRgb(207);
    photoInShadowLine.across = Across::Anywhere;
    photoInShadowLine.acrossShare = 0.95;
    photoInShadowLine.top = {EndKind::Cut, 37.3};
    photoInShadowLine.bottom = {EndKind::Flush, 0};
    photoInShadowLine.backing = grayRgb(239);
    photoInShadowLine.shadowShare = 0.77;
    photoInShadowLine.shadowWidthMm = 0.42;
    photoInShadowLine.edges[kTop] = band(122, 7.8);
    photoInShadowLine.edges[kTop].kind = EdgeKind::FooterBand;
    photoInShadowLine.edges[kTop].insetMm = 10.5;
    photoInShadowLine.edges[kTop].print = BandPrint::Title;
    photoInShadowLine.edges[kBottom].kind = EdgeKind::Photograph;
    photoInShadowLine.edges[kBottom].rgb = grayRgb(101);
    photoInShadowLine.edges[kBottom].depthMm = 79.7;
    photoInShadowLine.edges[kBottom].textured = true;
    photoInShadowLine.edges[kRight] = blankTint(0, 29.5);
    photoInShadowLine.edges[kRight].rgb = {174, 188, 243};
    photoInShadowLine.noise = 1.0;
    photoInShadowLine.dust = 18;
    photoInShadowLine.jpegQuality = 92;
    frames.push_back(photoInShadowLine);
    // An A4 sheet of paper 211 on gray backing of 215 without a shadow, in
    // gray with the optics' blur, 15.8 mm of backing above it: a ruled band
    // of 141 along its left, a photograph of 104 along its right from 4 %
    // down the side and a ruled blue band across its bottom. The strip of
    // paper above the body's title is of about the backing's tone, so that
    // the strip's walk from the frame's top ends at the title; but the band
    // along the left runs on past the title up to the sheet's top edge,
    // where the backing shows. The body's lines as the layout seed sets them.
    FrameSpec bandRunsOn = feederFrame("a4-gray-215-band-left-runs-on-past-top-text", 150);
    bandRunsOn.colour = false;
    bandRunsOn.across = Across::Anywhere;
    bandRunsOn.acrossShare = 0.1303;
    bandRunsOn.skewDegrees = -0.022;
    bandRunsOn.paper = grayRgb(211);
    bandRunsOn.backing = grayRgb(215);
    bandRunsOn.shadow = false;
    bandRunsOn.top = {EndKind::Backing, 15.84};
    bandRunsOn.bottom = {EndKind::Backing, 3.87};
    bandRunsOn.edges[kBottom] = band(0, 12.17);
    bandRunsOn.edges[kBottom].rgb = {17, 150, 174};
    bandRunsOn.edges[kBottom].kind = EdgeKind::RuleUnderBand;
    bandRunsOn.edges[kBottom].print = BandPrint::Title;
    bandRunsOn.edges[kBottom].ruleRows = 3;
    bandRunsOn.edges[kBottom].ruleGray = 76;
    bandRunsOn.edges[kBottom].ruleGapRows = -2;
    bandRunsOn.edges[kLeft] = band(141, 28.19);
    bandRunsOn.edges[kLeft].kind = EdgeKind::RuleUnderBand;
    bandRunsOn.edges[kLeft].ruleRows = 1;
    bandRunsOn.edges[kLeft].ruleGray = 15;
    bandRunsOn.edges[kRight] = darkPhotographEdge(43.54, 0.039, 0.797);
    bandRunsOn.edges[kRight].rgb = grayRgb(104);
    bandRunsOn.noise = 4.79;
    bandRunsOn.blur = true;
    bandRunsOn.noiseSeed = 18102312058318397883u;
    frames.push_back(bandRunsOn);
    // A B5 sheet of paper 253 on gray backing of 218, flush with the
    // window's right, turned a degree, cut by the window below, with no
    // shadow, in gray: text run to within 0.15 mm of its left edge, so that
    // the strokes of its first line darken the very lines where the paper
    // steps up from the backing. The paper between them is 35 levels
    // brighter than the strip of backing beside the sheet.
    FrameSpec textAtEdge = feederFrame("b5-text-0.15mm-from-left-paper-253-on-gray-218-200dpi", 200);
    textAtEdge.colour = false;
    textAtEdge.sheetName = "B5";
    textAtEdge.sheetWidthMm = 176;
    textAtEdge.sheetLengthMm = 250;
    textAtEdge.across = Across::FlushRight;
    textAtEdge.skewDegrees = -0.95;
    textAtEdge.top = {EndKind::Backing, 4.3};
    textAtEdge.bottom = {EndKind::Cut, 28.9};
    textAtEdge.backing = grayRgb(218);
    textAtEdge.paper = grayRgb(253);
    textAtEdge.shadow = false;
    textAtEdge.edges[kLeft].kind = EdgeKind::TextToEdge;
    textAtEdge.edges[kLeft].depthMm = 18.8;
    textAtEdge.edges[kLeft].textGapMm = 0.14;
    textAtEdge.noise = 3.5;
    textAtEdge.dust = 14;
    textAtEdge.jpegQuality = 49;
    textAtEdge.blur = true;
    frames.push_back(textAtEdge);
    // An 80 mm receipt of paper 227 on gray backing of 228, near the
    // window's right, cut by the window below a millimetre past a line of
    // print, in gray through JPEG of quality 62: the strip of paper below
    // the print is of the backing's tone, too narrow for the look along
    // the sheet's sides past it, and both sides' shadows run on into the
    // frame's edge.
    FrameSpec cutBelowPrint = feederFrame("receipt-gray-228-cut-by-window-below-print", 150);
    cutBelowPrint.colour = false;
    cutBelowPrint.sheetName = "receipt";
    cutBelowPrint.sheetWidthMm = 80;
    cutBelowPrint.sheetLengthMm = 176;
    cutBelowPrint.paper = grayRgb(227);
    cutBelowPrint.backing = grayRgb(228);
    cutBelowPrint.across = Across::Anywhere;
    cutBelowPrint.acrossShare = 0.96;
    cutBelowPrint.shadowShare = 0.78;
    cutBelowPrint.shadowWidthMm = 0.24;
    cutBelowPrint.top = {EndKind::Backing, 5.6};
    cutBelowPrint.bottom = {EndKind::Cut, 44.2};
    cutBelowPrint.edges[kBottom].kind = EdgeKind::TextToEdge;
    cutBelowPrint.edges[kBottom].depthMm = 8.4;
    cutBelowPrint.edges[kBottom].textGapMm = 0.05;
    cutBelowPrint.edges[kRight].kind = EdgeKind::TextToEdge;
    cutBelowPrint.edges[kRight].depthMm = 14.8;
    cutBelowPrint.edges[kRight].textGapMm = 0.34;
    cutBelowPrint.noise = 1.6;
    cutBelowPrint.jpegQuality = 62;
    cutBelowPrint.blur = true;
    frames.push_back(cutBelowPrint);
    // An A4 sheet of paper 200 on black backing of 43, in gray, a band of
    // 41 across its bottom 15 mm deep, a band of 155 along its left and a
    // blank tint along its right: no shadow shows on black, and the band
    // is two levels off the backing beside it, whose tone runs on beyond
    // the sheet's sides as far down as the band goes and beyond it.
    FrameSpec faintBand = feederFrame("a4-black-43-band-41-bottom-gray", 150);
    onBlack(faintBand);
    faintBand.colour = false;
    faintBand.backing = {43, 43, 45};
    faintBand.paper = grayRgb(200);
    faintBand.top = {EndKind::Backing, 23};
    faintBand.bottom = {EndKind::Backing, 29};
    faintBand.edges[kTop] = blankTint(0, 10.4);
    faintBand.edges[kTop].rgb = {195, 186, 236};
    faintBand.edges[kBottom] = band(41, 15.4);
    faintBand.edges[kLeft] = band(155, 15.1);
    faintBand.edges[kRight] = blankTint(216, 16.3);
    faintBand.noise = 3.3;
    faintBand.dust = 31;
    faintBand.blur = true;
    frames.push_back(faintBand);
    // A letter sheet as wide as the window, paper of 224 on gray backing of
    // 223, 13.8 mm of it above the sheet with the sheet's shadow between
    // them, the window cutting the sheet 38 mm below; a band of 198 along
    // its left and one of 76 along its right, which show at the frame's
    // lower corners, in gray. The backing's tone, the paper's, shows only
    // above the sheet, where the bands end at the sheet's shadow.
    FrameSpec acrossTop = feederFrame("letter-window-wide-paper-224-on-gray-223-bands-end-at-shadow-gray", 150);
    acrossTop.colour = false;
    acrossTop.sheetName = "letter";
    acrossTop.sheetWidthMm = 215.9;
    acrossTop.sheetLengthMm = 279.4;
    acrossTop.paper = grayRgb(224);
    acrossTop.backing = grayRgb(223);
    acrossTop.shadowShare = 0.85;
    acrossTop.shadowWidthMm = 0.42;
    acrossTop.top = {EndKind::Backing, 13.8};
    acrossTop.bottom = {EndKind::Cut, 38.3};
    acrossTop.edges[kLeft] = band(198, 35.4);
    acrossTop.edges[kRight] = band(76, 10.1);
    acrossTop.noise = 5.3;
    frames.push_back(acrossTop);
    // A sheet 174 mm wide of paper 218, centred on gray backing of 230
    // without a shadow, flush with the window below and cut by it above,
    // a blank tint of 226 across its bottom 20 mm deep over a photograph
    // along its left and a green band along its right, in gray. Past the
    // photograph's and the band's ends the sheet's sides still show beside
    // the tint, four levels off the backing, down to the frame's edge.
    FrameSpec faintTint = feederFrame("free-174-gray-230-tint-226-bottom-flush-gray", 150);
    faintTint.colour = false;
    faintTint.sheetName = "free";
    faintTint.sheetWidthMm = 174;
    faintTint.sheetLengthMm = 101;
    faintTint.paper = grayRgb(218);
    faintTint.backing = grayRgb(230);
    faintTint.shadow = false;
    faintTint.top = {EndKind::Cut, 26.5};
    faintTint.bottom = {EndKind::Flush, 0};
    faintTint.edges[kBottom] = blankTint(226, 20.3);
    faintTint.edges[kLeft] = darkPhotographEdge(36.7, 0.18, 0.8);
    faintTint.edges[kLeft].rgb = grayRgb(106);
    faintTint.edges[kRight] = band(0, 22.8);
    faintTint.edges[kRight].rgb = {84, 159, 95};
    faintTint.noise = 5.8;
    faintTint.blur = true;
    frames.push_back(faintTint);
    // An A4 sheet of paper 204 on gray backing of 204, 3.4 mm from the
    // window's left, its shadow along its left the only line there: a
    // textured photograph 6.4 mm in from that edge, a photograph across
    // its top, ruled bands across its bottom and along its right, each
    // flush with the sheet's edge, through JPEG with the optics' blur. The
    // strip of backing at the left is too narrow to hold two millimetres
    // of lines clear of the frame's edge and the shadow, and the sheet's
    // ends beside it show the backing only just past the strip.
    FrameSpec narrowLeft = feederFrame("a4-paper-204-on-gray-204-3.4mm-of-backing-left-shadow", 150);
    narrowLeft.paper = grayRgb(204);
    narrowLeft.backing = grayRgb(204);
    narrowLeft.across = Across::Anywhere;
    narrowLeft.acrossShare = 0.57;
    narrowLeft.skewDegrees = 0.02;
    narrowLeft.shadowShare = 0.79;
    narrowLeft.shadowWidthMm = 0.21;
    narrowLeft.top = {EndKind::Backing, 13.8};
    narrowLeft.bottom = {EndKind::Backing, 24.9};
    narrowLeft.edges[kTop] = darkPhotographEdge(64.9, 0, 1);
    narrowLeft.edges[kTop].rgb = {131, 113, 142};
    narrowLeft.edges[kBottom] = band(0, 15.2);
    narrowLeft.edges[kBottom].rgb = {82, 15, 110};
    narrowLeft.edges[kBottom].kind = EdgeKind::RuleUnderBand;
    narrowLeft.edges[kBottom].ruleRows = 2;
    narrowLeft.edges[kBottom].ruleGray = 114;
    narrowLeft.edges[kBottom].ruleGapRows = -1;
    narrowLeft.edges[kLeft] = darkPhotographEdge(11.2, 0, 1);
    narrowLeft.edges[kLeft].rgb = grayRgb(100);
    narrowLeft.edges[kLeft].insetMm = 6.4;
    narrowLeft.edges[kLeft].textured = true;
    narrowLeft.edges[kRight] = band(19, 23.3);
    narrowLeft.edges[kRight].kind = EdgeKind::RuleUnderBand;
    narrowLeft.edges[kRight].print = BandPrint::DarkText;
    narrowLeft.edges[kRight].ruleRows = 1;
    narrowLeft.edges[kRight].ruleGray = 97;
    narrowLeft.noise = 5.7;
    narrowLeft.jpegQuality = 77;
    narrowLeft.blur = true;
    frames.push_back(narrowLeft);
    // A legal sheet of paper 219 on gray backing of 215, centred in the
    // window and turned 0.75 degrees, cut by it below: the sheet runs off
    // the frame's left edge over most of its length, and only a wedge of
    // backing narrowing upward from the frame's lower corner shows beside
    // it, crossed by the sheet's shadow. Text runs to within 0.62 mm of its
    // top, and a band of 189 lies along its bottom.
    FrameSpec leftWedge = feederFrame("legal-turned-against-left-edge-wedge-of-gray-215", 150);
    leftWedge.sheetName = "legal";
    leftWedge.sheetWidthMm = 215.9;
    leftWedge.sheetLengthMm = 355.6;
    leftWedge.paper = grayRgb(219);
    leftWedge.backing = grayRgb(215);
    leftWedge.skewDegrees = -0.75;
    leftWedge.shadowShare = 0.61;
    leftWedge.shadowWidthMm = 0.38;
    leftWedge.top = {EndKind::Backing, 7.1};
    leftWedge.bottom = {EndKind::Cut, 88.9};
    leftWedge.edges[kTop].kind = EdgeKind::TextToEdge;
    leftWedge.edges[kTop].depthMm = 16.3;
    leftWedge.edges[kTop].textGapMm = 0.62;
    leftWedge.edges[kBottom] = band(189, 9.4);
    leftWedge.edges[kBottom].print = BandPrint::Title;
    leftWedge.noise = 2.6;
    leftWedge.blur = true;
    frames.push_back(leftWedge);
    // An A4 sheet of paper 239 on gray backing of 228, flush with the
    // window's right and turned 0.08 degrees, cut by the window below: a
    // line of its text runs 3 to 5 px above the frame's lower edge over the
    // middle of the side, a dark line within paper of about the backing's
    // tone, as the sheet's shadow across a wedge would be. The turn sweeps
    // the frame's edge across less than 2 px, and the line starts and ends
    // within the sheet's margins: no wedge and no shadow, nothing to cut.
    FrameSpec textNotWedge = feederFrame("a4-text-line-above-frame-bottom-not-a-wedge-239-on-gray-228", 150);
    textNotWedge.colour = false;
    textNotWedge.across = Across::FlushRight;
    textNotWedge.skewDegrees = -0.075;
    textNotWedge.paper = grayRgb(239);
    textNotWedge.backing = grayRgb(228);
    textNotWedge.shadowShare = 0.7;
    textNotWedge.shadowWidthMm = 0.17;
    textNotWedge.top = {EndKind::Backing, 22.86};
    textNotWedge.bottom = {EndKind::Cut, 51.11};
    textNotWedge.edges[kLeft].kind = EdgeKind::TextToEdge;
    textNotWedge.edges[kLeft].depthMm = 12.95;
    textNotWedge.edges[kLeft].textGapMm = 1.23;
    textNotWedge.noise = 2.88;
    textNotWedge.blur = true;
    textNotWedge.noiseSeed = 16552642668688815585u;
    frames.push_back(textNotWedge);
    // A legal sheet as wide as the window, turned 0.17 degrees, paper of
    // 208/214/215 on gray backing of 207 without a shadow, flush with the
    // window below, in gray at 600 dpi with blur: a band of 120/162/183
    // across its bottom runs off the frame's left above the sheet's lower
    // left corner and shows the backing beside it below, and a dark
    // photograph along its top hides the paper's left end there. The band
    // ends at the sheet's edge, a few pixels short of where its last whole
    // look along the side has its middle.
    FrameSpec bandToEdge = feederFrame("legal-window-wide-band-bottom-turned-gray-207-600dpi", 600);
    bandToEdge.colour = false;
    bandToEdge.sheetName = "legal";
    bandToEdge.sheetWidthMm = 215.9;
    bandToEdge.sheetLengthMm = 355.6;
    bandToEdge.paper = {208, 214, 215};
    bandToEdge.backing = grayRgb(207);
    bandToEdge.shadow = false;
    bandToEdge.skewDegrees = -0.167;
    bandToEdge.top = {EndKind::Backing, 3.18};
    bandToEdge.bottom = {EndKind::Flush, 0};
    bandToEdge.edges[kTop] = darkPhotographEdge(79.34, 0.1287, 0.5792);
    bandToEdge.edges[kTop].rgb = grayRgb(72);
    bandToEdge.edges[kBottom] = band(0, 25.69);
    bandToEdge.edges[kBottom].rgb = {120, 162, 183};
    bandToEdge.noise = 2.49;
    bandToEdge.dust = 6;
    bandToEdge.blur = true;
    bandToEdge.noiseSeed = 11625886549338151367u;
    frames.push_back(bandToEdge);
    // An A5 sheet of paper 214/213/210 on gray backing of 217, turned 0.62
    // degrees, cut by the window 16.6 mm below, at 300 dpi: a blank tint of
    // 222/162/207 along its left steps clearly from the backing beside it
    // down to where the frame's bottom cuts that side, a corner's width
    // short of the frame's lowest line; the paper along its right is of
    // about the backing's tone, and a blue photograph lies across its
    // bottom.
    FrameSpec tintToCut = feederFrame("a5-turned-cut-below-tint-left-gray-217-300dpi", 300);
    tintToCut.sheetName = "A5";
    tintToCut.sheetWidthMm = 148;
    tintToCut.sheetLengthMm = 210;
    tintToCut.paper = {214, 213, 210};
    tintToCut.backing = grayRgb(217);
    tintToCut.across = Across::Anywhere;
    tintToCut.acrossShare = 0.835;
    tintToCut.skewDegrees = 0.6157;
    tintToCut.shadowShare = 0.8385;
    tintToCut.shadowWidthMm = 0.188;
    tintToCut.top = {EndKind::Backing, 16.57};
    tintToCut.bottom = {EndKind::Cut, 16.6};
    tintToCut.edges[kTop] = blankTint(217, 13.05);
    tintToCut.edges[kBottom] = darkPhotographEdge(76.7, 0.3334, 0.8674);
    tintToCut.edges[kBottom].rgb = {5, 85, 161};
    tintToCut.edges[kLeft] = blankTint(0, 17.49);
    tintToCut.edges[kLeft].rgb = {222, 162, 207};
    tintToCut.edges[kRight] = band(48, 14.19);
    tintToCut.edges[kRight].kind = EdgeKind::RuleUnderBand;
    tintToCut.edges[kRight].print = BandPrint::DarkText;
    tintToCut.edges[kRight].ruleRows = 2;
    tintToCut.edges[kRight].ruleGray = 25;
    tintToCut.edges[kRight].ruleGapRows = 3;
    tintToCut.noise = 2.19;
    tintToCut.noiseSeed = 2171212021438595712u;
    frames.push_back(tintToCut);
    // An 80 mm receipt of paper 233/222/223 on gray backing of 221, cut by
    // the window 37.5 mm above, at 300 dpi: a dark photograph along its
    // left and a textured magenta one along its right reach the frame's
    // top. The photograph's grain ends the walk of the strip at the top,
    // of the paper's tone, half a millimetre down, a window too narrow
    // for the look along the photographs' edges.
    FrameSpec photosToCut = feederFrame("receipt-cut-above-photographs-both-sides-gray-221-300dpi", 300);
    photosToCut.sheetName = "receipt";
    photosToCut.sheetWidthMm = 80;
    photosToCut.sheetLengthMm = 135.24;
    photosToCut.paper = {233, 222, 223};
    photosToCut.backing = grayRgb(221);
    photosToCut.shadowShare = 0.7172;
    photosToCut.shadowWidthMm = 0.1905;
    photosToCut.skewDegrees = -0.0005;
    photosToCut.top = {EndKind::Cut, 37.52};
    photosToCut.bottom = {EndKind::Backing, 4.2};
    photosToCut.edges[kTop].kind = EdgeKind::FooterBand;
    photosToCut.edges[kTop].rgb = grayRgb(46);
    photosToCut.edges[kTop].depthMm = 9.78;
    photosToCut.edges[kTop].insetMm = 3.1;
    photosToCut.edges[kTop].print = BandPrint::Title;
    photosToCut.edges[kBottom].kind = EdgeKind::FooterBand;
    photosToCut.edges[kBottom].rgb = {85, 35, 38};
    photosToCut.edges[kBottom].depthMm = 10.16;
    photosToCut.edges[kBottom].insetMm = 3.62;
    photosToCut.edges[kBottom].print = BandPrint::Title;
    photosToCut.edges[kLeft] = darkPhotographEdge(25.2, 0, 1);
    photosToCut.edges[kLeft].rgb = grayRgb(30);
    photosToCut.edges[kRight] = darkPhotographEdge(17.96, 0.1587, 0.7489);
    photosToCut.edges[kRight].rgb = {230, 9, 238};
    photosToCut.edges[kRight].textured = true;
    photosToCut.noise = 5.8;
    photosToCut.dust = 26;
    photosToCut.noiseSeed = 2645810594975046960u;
    frames.push_back(photosToCut);
    // A letter sheet as wide as the window, paper of 239 on black backing
    // of 53, turned 0.6 degrees, the window cutting it above and below, in
    // gray through JPEG: tints along its left and right run off the frame,
    // and the backing shows only in thin wedges at two corners of the
    // frame, where the sheet's sides leave its left and right edges.
    FrameSpec wedges = feederFrame("letter-window-wide-turned-0.6-cut-above-below-black-53-gray", 150);
    onBlack(wedges);
    wedges.colour = false;
    wedges.sheetName = "letter";
    wedges.sheetWidthMm = 215.9;
    wedges.sheetLengthMm = 279.4;
    wedges.paper = grayRgb(239);
    wedges.backing = {53, 53, 55};
    wedges.across = Across::Anywhere;
    wedges.acrossShare = 0.69;
    wedges.skewDegrees = -0.59;
    wedges.top = {EndKind::Cut, 34.4};
    wedges.bottom = {EndKind::Cut, 55.8};
    wedges.edges[kLeft] = blankTint(0, 4.4);
    wedges.edges[kLeft].rgb = {170, 169, 182};
    wedges.edges[kRight] = blankTint(167, 30.7);
    wedges.noise = 4.7;
    wedges.jpegQuality = 87;
    frames.push_back(wedges);
    // A letter sheet of paper 204 on gray backing of 240, centred in the
    // window and turned 0.93 degrees, cut by it below: the sheet runs off
    // the frame's left edge over most of its length, and a wedge of backing
    // widening downward shows beside it, crossed by the sheet's shadow. Past
    // the shadow the tone climbs only to the paper's, 36 levels below the
    // backing's, and holds it.
    FrameSpec darkerWedge = feederFrame("letter-204-turned-against-left-edge-wedge-of-gray-240", 150);
    darkerWedge.sheetName = "letter";
    darkerWedge.sheetWidthMm = 215.9;
    darkerWedge.sheetLengthMm = 279.4;
    darkerWedge.paper = grayRgb(204);
    darkerWedge.backing = grayRgb(240);
    darkerWedge.skewDegrees = -0.93;
    darkerWedge.shadowShare = 0.58;
    darkerWedge.shadowWidthMm = 0.43;
    darkerWedge.top = {EndKind::Backing, 24.7};
    darkerWedge.bottom = {EndKind::Cut, 76.7};
    darkerWedge.edges[kBottom].kind = EdgeKind::TextToEdge;
    darkerWedge.edges[kBottom].depthMm = 20.2;
    darkerWedge.edges[kBottom].textGapMm = 0.15;
    darkerWedge.noise = 5.3;
    frames.push_back(darkerWedge);
    // A letter sheet as wide as the window, paper of 234 on gray backing of
    // 212, flush with the window above and cut by it below, a yellow band
    // with dark text along its left, through JPEG: a band of 215 across its
    // top, a hairline along the band's middle, is of about the backing's
    // tone, and the sheet's shadow along its right runs on up through the
    // band to the frame's top.
    FrameSpec shadowIntoBand = feederFrame("letter-window-wide-flush-above-band-215-hairline-gray-212", 150);
    shadowIntoBand.sheetName = "letter";
    shadowIntoBand.sheetWidthMm = 215.9;
    shadowIntoBand.sheetLengthMm = 279.4;
    shadowIntoBand.paper = grayRgb(234);
    shadowIntoBand.backing = grayRgb(212);
    shadowIntoBand.shadowShare = 0.71;
    shadowIntoBand.shadowWidthMm = 0.18;
    shadowIntoBand.across = Across::Anywhere;
    shadowIntoBand.acrossShare = 0.35;
    shadowIntoBand.top = {EndKind::Flush, 0};
    shadowIntoBand.bottom = {EndKind::Cut, 35.9};
    shadowIntoBand.edges[kTop] = band(215, 19.6);
    shadowIntoBand.edges[kTop].print = BandPrint::Hairline;
    shadowIntoBand.edges[kLeft] = band(0, 33);
    shadowIntoBand.edges[kLeft].rgb = {224, 233, 58};
    shadowIntoBand.edges[kLeft].print = BandPrint::DarkText;
    shadowIntoBand.noise = 4;
    shadowIntoBand.jpegQuality = 63;
    frames.push_back(shadowIntoBand);
    // An A5 sheet of paper 245 flush with the window's left, on gray
    // backing of 229 without a shadow, in gray through JPEG of quality 41:
    // the blocks' noise over the backing at its right stands out in a few
    // places along one line, as print would, but runs on into none of the
    // lines past it.
    FrameSpec specks = feederFrame("a5-flush-left-gray-229-no-shadow-jpeg-41-gray", 150);
    specks.colour = false;
    specks.sheetName = "A5";
    specks.sheetWidthMm = 148;
    specks.sheetLengthMm = 210;
    specks.paper = grayRgb(245);
    specks.across = Across::FlushLeft;
    specks.backing = grayRgb(229);
    specks.shadow = false;
    specks.top = {EndKind::Backing, 11.75};
    specks.bottom = {EndKind::Backing, 10.99};
    specks.edges[kTop] = darkPhotographEdge(23.37, 0, 1);
    specks.edges[kTop].rgb = grayRgb(61);
    specks.edges[kTop].insetMm = 5.65;
    specks.edges[kBottom] = band(126, 9.76);
    specks.edges[kBottom].kind = EdgeKind::RuleUnderBand;
    specks.edges[kBottom].print = BandPrint::Title;
    specks.edges[kBottom].ruleRows = 4;
    specks.edges[kBottom].ruleGray = 24;
    specks.edges[kLeft] = band(243, 28.57);
    specks.edges[kLeft].kind = EdgeKind::RuleUnderBand;
    specks.edges[kLeft].print = BandPrint::Title;
    specks.edges[kLeft].ruleRows = 4;
    specks.edges[kLeft].ruleGray = 105;
    specks.edges[kLeft].ruleGapRows = -1;
    specks.noise = 5.93;
    specks.jpegQuality = 41;
    specks.noiseSeed = 4069949150033996310u;
    frames.push_back(specks);
    // An A4 sheet of paper 229 on gray backing of 225, turned 0.4 degrees,
    // cut by the window 63.9 mm above, with the optics' blur: a textured
    // blue photograph along its right runs off the frame's top. The turn
    // brings the paper and the photograph into the few lines at the frame's
    // top corner where the walk from the turned frame's top starts: a strip
    // whose median is of about the backing's tone, the photograph's grain
    // stepping within it as the sheet's edge would.
    FrameSpec photoInCorner = feederFrame("a4-turned-0.4-cut-above-photograph-right-gray-225", 150);
    photoInCorner.paper = grayRgb(229);
    photoInCorner.backing = grayRgb(225);
    photoInCorner.across = Across::Anywhere;
    photoInCorner.acrossShare = 0.8103;
    photoInCorner.skewDegrees = 0.4033;
    photoInCorner.shadowShare = 0.6378;
    photoInCorner.shadowWidthMm = 0.3251;
    photoInCorner.top = {EndKind::Cut, 63.9};
    photoInCorner.bottom = {EndKind::Backing, 12.78};
    photoInCorner.edges[kBottom] = band(0, 3.728);
    photoInCorner.edges[kBottom].rgb = {100, 61, 185};
    photoInCorner.edges[kBottom].kind = EdgeKind::RuleUnderBand;
    photoInCorner.edges[kBottom].ruleRows = 3;
    photoInCorner.edges[kBottom].ruleGray = 118;
    photoInCorner.edges[kBottom].ruleGapRows = 3;
    photoInCorner.edges[kLeft] = band(209, 19.04);
    photoInCorner.edges[kRight] = darkPhotographEdge(30.04, 0.04797, 0.7309);
    photoInCorner.edges[kRight].rgb = {37, 160, 221};
    photoInCorner.edges[kRight].insetMm = 9.935;
    photoInCorner.edges[kRight].textured = true;
    photoInCorner.noise = 5.414;
    photoInCorner.dust = 40;
    photoInCorner.blur = true;
    photoInCorner.noiseSeed = 15093914995376618214u;
    frames.push_back(photoInCorner);
    // A letter sheet of paper 200 as wide as the window on gray backing of
    // 201, cut by the window above, 9.6 mm of backing below, through JPEG: a
    // band of 126 with dark text across its bottom is darker than the
    // sheet's shadow, a shelf of 168 three lines across between the band
    // and the strip of backing, so that the tone climbs back past the
    // shadow nowhere.
    FrameSpec darkerPastShadow = feederFrame("letter-window-wide-200-band-below-darker-than-shadow-gray-201", 150);
    darkerPastShadow.sheetName = "letter";
    darkerPastShadow.sheetWidthMm = 215.9;
    darkerPastShadow.sheetLengthMm = 279.4;
    darkerPastShadow.paper = grayRgb(200);
    darkerPastShadow.backing = grayRgb(201);
    darkerPastShadow.shadowShare = 0.84;
    darkerPastShadow.shadowWidthMm = 0.45;
    darkerPastShadow.top = {EndKind::Cut, 42.6};
    darkerPastShadow.bottom = {EndKind::Backing, 9.6};
    darkerPastShadow.edges[kTop] = darkPhotographEdge(45.9, 0, 1);
    darkerPastShadow.edges[kTop].rgb = grayRgb(46);
    darkerPastShadow.edges[kTop].insetMm = 8.3;
    darkerPastShadow.edges[kBottom] = band(0, 7.4);
    darkerPastShadow.edges[kBottom].rgb = {21, 167, 192};
    darkerPastShadow.edges[kBottom].print = BandPrint::DarkText;
    darkerPastShadow.edges[kLeft] = darkPhotographEdge(30.1, 0, 1);
    darkerPastShadow.edges[kLeft].rgb = {253, 181, 134};
    darkerPastShadow.edges[kLeft].textured = true;
    darkerPastShadow.edges[kRight] = band(54, 23.9);
    darkerPastShadow.edges[kRight].kind = EdgeKind::RuleUnderBand;
    darkerPastShadow.edges[kRight].print = BandPrint::DarkText;
    darkerPastShadow.edges[kRight].ruleRows = 4;
    darkerPastShadow.edges[kRight].ruleGray = 96;
    darkerPastShadow.edges[kRight].ruleGapRows = 2;
    darkerPastShadow.noise = 3.9;
    darkerPastShadow.jpegQuality = 91;
    frames.push_back(darkerPastShadow);
    // A legal sheet as wide as the window, paper of 217/212/209 on gray
    // backing of 211, 5.2 mm of backing above it and cut by the window
    // below, a blue band along its left, in colour through JPEG with the
    // optics' blur: the frame's ring shows the paper round most of the
    // frame, a few levels off the gray strip above it in colour, and the
    // strip across the frame's top, ended by the sheet's shadow, is the
    // backing's own.
    FrameSpec grayAbovePaper = feederFrame("legal-window-wide-217-212-209-gray-211-above-blur", 200);
    grayAbovePaper.sheetName = "legal";
    grayAbovePaper.sheetWidthMm = 215.9;
    grayAbovePaper.sheetLengthMm = 355.6;
    grayAbovePaper.paper = {217, 212, 209};
    grayAbovePaper.across = Across::FlushRight;
    grayAbovePaper.backing = grayRgb(211);
    grayAbovePaper.shadowShare = 0.79;
    grayAbovePaper.shadowWidthMm = 0.3;
    grayAbovePaper.top = {EndKind::Backing, 5.2};
    grayAbovePaper.bottom = {EndKind::Cut, 57.6};
    grayAbovePaper.edges[kBottom] = darkPhotographEdge(65.2, 0.35, 1);
    grayAbovePaper.edges[kBottom].rgb = grayRgb(90);
    grayAbovePaper.edges[kLeft] = band(0, 27);
    grayAbovePaper.edges[kLeft].rgb = {55, 86, 197};
    grayAbovePaper.edges[kLeft].print = BandPrint::Title;
    grayAbovePaper.noise = 1.1;
    grayAbovePaper.jpegQuality = 51;
    grayAbovePaper.blur = true;
    frames.push_back(grayAbovePaper);
    // A receipt of paper 252 flush with the window's left on gray backing
    // of 227, in gray at 600 dpi: a dark band and a rule along its right,
    // a photograph across its top. The backing to its right ends in the
    // sheet's shadow, a shelf of 175 two lines across, and the band past
    // it; no other side ends in the shadow alone.
    FrameSpec shelfRight = feederFrame("receipt-flush-left-band-right-shadow-shelf-gray-227-600dpi-gray", 600);
    shelfRight.colour = false;
    shelfRight.sheetName = "receipt";
    shelfRight.sheetWidthMm = 80;
    shelfRight.sheetLengthMm = 109.36;
    shelfRight.paper = grayRgb(252);
    shelfRight.across = Across::FlushLeft;
    shelfRight.skewDegrees = 0.18;
    shelfRight.top = {EndKind::Backing, 17.07};
    shelfRight.bottom = {EndKind::Flush, 0};
    shelfRight.backing = grayRgb(227);
    shelfRight.shadowShare = 0.77;
    shelfRight.shadowWidthMm = 0.38;
    shelfRight.edges[kTop] = darkPhotographEdge(64.3, 0, 1);
    shelfRight.edges[kTop].rgb = {91, 68, 76};
    shelfRight.edges[kTop].textured = true;
    shelfRight.edges[kBottom] = darkPhotographEdge(10.51, 0.395, 0.89);
    shelfRight.edges[kBottom].rgb = {38, 51, 135};
    shelfRight.edges[kBottom].textured = true;
    shelfRight.edges[kLeft] = band(251, 27.2);
    shelfRight.edges[kLeft].print = BandPrint::Hairline;
    shelfRight.edges[kRight] = band(0, 3.01);
    shelfRight.edges[kRight].rgb = {36, 44, 65};
    shelfRight.edges[kRight].kind = EdgeKind::RuleUnderBand;
    shelfRight.edges[kRight].print = BandPrint::Title;
    shelfRight.edges[kRight].ruleRows = 1;
    shelfRight.edges[kRight].ruleGray = 53;
    shelfRight.noise = 4.11;
    shelfRight.blur = true;
    shelfRight.noiseSeed = 4200949732116156880u;
    frames.push_back(shelfRight);
    // An A4 sheet of paper 204 on gray backing of 218, in gray through
    // JPEG of quality 54, dark bands along three sides: below it the
    // blocks ring over the backing's last lines, the walk stops on the
    // ringing, and the sheet's shadow and the band lie past it.
    FrameSpec ringOver = feederFrame("a4-204-bands-gray-218-shadow-past-ringing-jpeg-54-gray", 150);
    ringOver.colour = false;
    ringOver.paper = {204, 196, 209};
    ringOver.across = Across::Centred;
    ringOver.top = {EndKind::Backing, 17.31};
    ringOver.bottom = {EndKind::Backing, 16.84};
    ringOver.backing = grayRgb(218);
    ringOver.shadowShare = 0.65;
    ringOver.shadowWidthMm = 0.33;
    ringOver.edges[kTop] = band(0, 28.61);
    ringOver.edges[kTop].rgb = {163, 252, 120};
    ringOver.edges[kBottom] = band(0, 20.86);
    ringOver.edges[kBottom].rgb = {8, 128, 10};
    ringOver.edges[kBottom].print = BandPrint::Hairline;
    ringOver.edges[kLeft] = band(0, 38.35);
    ringOver.edges[kLeft].rgb = {133, 22, 166};
    ringOver.edges[kLeft].print = BandPrint::DarkText;
    ringOver.noise = 3.91;
    ringOver.jpegQuality = 54;
    ringOver.noiseSeed = 11157368975685158536u;
    frames.push_back(ringOver);
    // A B5 sheet of paper 203/196/202 on gray backing of 229, turned 2.33
    // degrees, in gray with the optics' blur: a blank tint of 171 along its
    // right lies past the sheet's shadow, darker than the backing, and the
    // shadow's blurred outer rim, between the backing's tone and the
    // tint's, stands out along the side as a line of print would.
    FrameSpec rimRight = feederFrame("b5-turned-2.33-tint-171-right-shadow-rim-gray-229", 150);
    rimRight.colour = false;
    rimRight.sheetName = "B5";
    rimRight.sheetWidthMm = 176;
    rimRight.sheetLengthMm = 250;
    rimRight.paper = {203, 196, 202};
    rimRight.skewDegrees = 2.3278;
    rimRight.top = {EndKind::Backing, 2.9295};
    rimRight.bottom = {EndKind::Cut, 59.264};
    rimRight.backing = grayRgb(229);
    rimRight.shadowShare = 0.5854;
    rimRight.shadowWidthMm = 0.4439;
    rimRight.edges[kTop] = band(0, 8.779);
    rimRight.edges[kTop].rgb = {174, 9, 146};
    rimRight.edges[kTop].kind = EdgeKind::FooterBand;
    rimRight.edges[kTop].insetMm = 5.1997;
    rimRight.edges[kTop].print = BandPrint::Title;
    rimRight.edges[kBottom].kind = EdgeKind::TextToEdge;
    rimRight.edges[kBottom].depthMm = 24.746;
    rimRight.edges[kBottom].textGapMm = 0.5594;
    rimRight.edges[kLeft] = band(0, 7.9416);
    rimRight.edges[kLeft].rgb = {216, 82, 0};
    rimRight.edges[kLeft].kind = EdgeKind::FooterBand;
    rimRight.edges[kLeft].insetMm = 9.301;
    rimRight.edges[kLeft].print = BandPrint::Title;
    rimRight.edges[kRight] = blankTint(171, 34.034);
    rimRight.noise = 5.5024;
    rimRight.dust = 11;
    rimRight.blur = true;
    rimRight.noiseSeed = 4612616913458903413u;
    frames.push_back(rimRight);
    // An A4 sheet of paper 211/217/220 on gray backing of 216, cut by the
    // window above and below, in colour at 150 dpi through JPEG with the
    // optics' blur: the paper is of the backing's brightness and only its
    // faint tint sets it apart, so that the sheet's shadow along its right
    // is one dark line within one brightness, as a rule would be, and the
    // dark band along its left hides the shadow there.
    FrameSpec tintApart = feederFrame("a4-paper-211-217-220-gray-216-shadow-right-tint-apart", 150);
    tintApart.paper = {211, 217, 220};
    tintApart.across = Across::Centred;
    tintApart.skewDegrees = 0.2494;
    tintApart.top = {EndKind::Cut, 34.388};
    tintApart.bottom = {EndKind::Cut, 66.983};
    tintApart.backing = grayRgb(216);
    tintApart.shadowShare = 0.6567;
    tintApart.shadowWidthMm = 0.2531;
    tintApart.edges[kTop] = band(38, 14.211);
    tintApart.edges[kTop].print = BandPrint::DarkText;
    tintApart.edges[kBottom] = band(0, 27.293);
    tintApart.edges[kBottom].rgb = {6, 53, 132};
    tintApart.edges[kBottom].print = BandPrint::DarkText;
    tintApart.edges[kLeft] = band(0, 23.8);
    tintApart.edges[kLeft].rgb = {2, 53, 42};
    tintApart.edges[kLeft].kind = EdgeKind::RuleUnderBand;
    tintApart.edges[kLeft].print = BandPrint::Title;
    tintApart.edges[kLeft].ruleRows = 3;
    tintApart.edges[kLeft].ruleGray = 68;
    tintApart.edges[kLeft].ruleGapRows = 2;
    tintApart.edges[kRight] = band(0, 4.6747);
    tintApart.edges[kRight].rgb = {40, 211, 112};
    tintApart.edges[kRight].kind = EdgeKind::FooterBand;
    tintApart.edges[kRight].insetMm = 13.731;
    tintApart.edges[kRight].print = BandPrint::DarkText;
    tintApart.noise = 2.0613;
    tintApart.dust = 4;
    tintApart.jpegQuality = 61;
    tintApart.blur = true;
    tintApart.noiseSeed = 14796789543183583899u;
    frames.push_back(tintApart);
    // A letter sheet of paper 213/216/213 on gray backing of 221, turned
    // 0.66 degrees and flush with the window's top and bottom, in gray: a
    // dark band and a rule across its top, a blank tint of about the
    // backing's tone along its left and a darker one along its right. The
    // backing shows only as thin strips along the frame's top at the left
    // and its bottom at the right, and as thin wedges beside the sheet's
    // sides: no corner of the frame is backing all over, the sheet's shadow
    // and the band lying within each.
    FrameSpec thinEnds = feederFrame("letter-turned-0.66-flush-thin-backing-ends-band-top-gray-221-gray", 150);
    thinEnds.colour = false;
    thinEnds.sheetName = "letter";
    thinEnds.sheetWidthMm = 215.9;
    thinEnds.sheetLengthMm = 279.4;
    thinEnds.paper = {213, 216, 213};
    thinEnds.across = Across::Anywhere;
    thinEnds.acrossShare = 0.6337;
    thinEnds.skewDegrees = -0.65839;
    thinEnds.top = {EndKind::Flush, 0};
    thinEnds.bottom = {EndKind::Flush, 0};
    thinEnds.backing = grayRgb(221);
    thinEnds.shadowShare = 0.5966;
    thinEnds.shadowWidthMm = 0.4235;
    thinEnds.edges[kTop] = band(12, 15.888);
    thinEnds.edges[kTop].kind = EdgeKind::RuleUnderBand;
    thinEnds.edges[kTop].print = BandPrint::Title;
    thinEnds.edges[kTop].ruleRows = 2;
    thinEnds.edges[kTop].ruleGray = 40;
    thinEnds.edges[kTop].ruleGapRows = -1;
    thinEnds.edges[kLeft] = blankTint(217, 17.99);
    thinEnds.edges[kRight] = blankTint(163, 30.88);
    thinEnds.noise = 3.86;
    thinEnds.dust = 9;
    thinEnds.noiseSeed = 2113165159969022406u;
    frames.push_back(thinEnds);
    // A sheet of paper 253 flush with the window's right on gray backing of
    // 239, its top cut by the window, in gray with the optics' blur and
    // dust: a band of 114 with large dark text along its right. The print
    // on the band lies on 114, the sheet's own print on 253, and half the
    // marks' grounds lie below the backing's tone: the paper's tone is the
    // one most of them lie on, not the backing's.
    FrameSpec bandGrounds = feederFrame("free-flush-right-band-114-right-dark-text-gray-239-dust-gray", 200);
    bandGrounds.colour = false;
    sizedAs(bandGrounds, "free", 132.28, 169.27);
    bandGrounds.paper = grayRgb(253);
    bandGrounds.across = Across::FlushRight;
    bandGrounds.skewDegrees = 0.1745;
    bandGrounds.top = {EndKind::Cut, 2.545};
    bandGrounds.bottom = {EndKind::Backing, 9.945};
    bandGrounds.backing = grayRgb(239);
    bandGrounds.shadowShare = 0.6449;
    bandGrounds.shadowWidthMm = 0.416;
    bandGrounds.edges[kTop] = blankTint(0, 14.031);
    bandGrounds.edges[kTop].rgb = {219, 225, 222};
    bandGrounds.edges[kLeft] = band(0, 12.133);
    bandGrounds.edges[kLeft].rgb = {106, 218, 55};
    bandGrounds.edges[kLeft].kind = EdgeKind::RuleUnderBand;
    bandGrounds.edges[kLeft].print = BandPrint::Title;
    bandGrounds.edges[kLeft].ruleRows = 2;
    bandGrounds.edges[kLeft].ruleGray = 39;
    bandGrounds.edges[kLeft].ruleGapRows = 6;
    bandGrounds.edges[kRight] = band(114, 34.48);
    bandGrounds.edges[kRight].print = BandPrint::DarkText;
    bandGrounds.noise = 3.422;
    bandGrounds.dust = 17;
    bandGrounds.blur = true;
    bandGrounds.noiseSeed = 11710261054278314235u;
    frames.push_back(bandGrounds);
    // An A5 sheet of paper 228 flush with the window's left on black
    // backing of 46, the window cutting it above and below, in gray: the
    // black shows at the frame's two right corners and the paper at its
    // two left ones, as a sheet filling the frame with a dark band along
    // its right would show them; but the black spans a third of the
    // frame's top and bottom, wider than a band.
    FrameSpec besideBlack = feederFrame("a5-flush-left-cut-both-ends-black-46-tint-231-right-gray", 200);
    onBlack(besideBlack);
    besideBlack.colour = false;
    sizedAs(besideBlack, "A5", 148, 210);
    besideBlack.paper = grayRgb(228);
    besideBlack.across = Across::FlushLeft;
    besideBlack.top = {EndKind::Cut, 35.733};
    besideBlack.bottom = {EndKind::Cut, 27.388};
    besideBlack.backing = {46, 46, 49};
    besideBlack.edges[kTop].kind = EdgeKind::TextToEdge;
    besideBlack.edges[kTop].depthMm = 12.878;
    besideBlack.edges[kTop].textGapMm = 0.0578;
    besideBlack.edges[kBottom] = footerBand({237, 19, 54}, 4.0134, 10.068);
    besideBlack.edges[kLeft] = footerBand({251, 51, 194}, 4.3746, 5.9299);
    besideBlack.edges[kRight] = blankTint(231, 21.635);
    besideBlack.noise = 5.2414;
    besideBlack.dust = 3;
    besideBlack.noiseSeed = 16113755535464024414u;
    frames.push_back(besideBlack);
    // A letter sheet as wide as the window, paper of 246/253/246 on black
    // backing of 34/34/36, cut by the window 83 mm above and below, a dark
    // green band of 4/63/28, 3.8 mm wide, along its right and a dark
    // photograph along its bottom: the frame shows the backing nowhere but
    // in a hair at its left, which leaves the left corners uneven, and the
    // band alone holds the right ones.
    FrameSpec greenRight = feederFrame("letter-window-cut-both-ends-green-band-right-black-34", 150);
    greenRight.sheetName = "letter";
    greenRight.sheetWidthMm = 215.9;
    greenRight.sheetLengthMm = 279.4;
    greenRight.paper = {246, 253, 246};
    greenRight.skewDegrees = -0.0000428;
    greenRight.top = {EndKind::Cut, 83.021};
    greenRight.bottom = {EndKind::Cut, 82.921};
    onBlack(greenRight);
    greenRight.backing = {34, 34, 36};
    greenRight.edges[kBottom] = darkPhotographEdge(61.04, 0, 1);
    greenRight.edges[kBottom].rgb = grayRgb(24);
    greenRight.edges[kRight] = band(0, 3.7836);
    greenRight.edges[kRight].rgb = {4, 63, 28};
    greenRight.noise = 3.81;
    greenRight.dust = 5;
    greenRight.blur = true;
    greenRight.noiseSeed = 10407611069829399626u;
    frames.push_back(greenRight);
    // A B5 sheet of paper 206 on gray backing of 208, no shadow, a lilac
    // tint of 212/195/234 down its whole left and a dark photograph set in
    // 4.7 mm from its top: nothing but the tint's colour shows where the
    // sheet starts above the photograph.
    FrameSpec lilacLeft = feederFrame("b5-paper-206-gray-208-lilac-tint-left-photo-inset-top", 150);
    sizedAs(lilacLeft, "B5", 176, 250);
    lilacLeft.paper = grayRgb(206);
    lilacLeft.across = Across::Anywhere;
    lilacLeft.acrossShare = 0.18462;
    lilacLeft.skewDegrees = 0.062732;
    lilacLeft.top = {EndKind::Backing, 2.9791};
    lilacLeft.bottom = {EndKind::Backing, 18.093};
    lilacLeft.backing = grayRgb(208);
    lilacLeft.shadow = false;
    lilacLeft.fill = fillFor(lilacLeft.backing);
    lilacLeft.edges[kTop] = darkPhotographEdge(27.158, 0.10502, 0.76987);
    lilacLeft.edges[kTop].rgb = grayRgb(20);
    lilacLeft.edges[kTop].insetMm = 4.7267;
    lilacLeft.edges[kBottom] = band(137, 24.385);
    lilacLeft.edges[kBottom].print = BandPrint::DarkText;
    lilacLeft.edges[kLeft] = blankTint(0, 17.350);
    lilacLeft.edges[kLeft].rgb = {212, 195, 234};
    lilacLeft.edges[kRight] = darkPhotographEdge(34.955, 0.024660, 0.65809);
    lilacLeft.edges[kRight].rgb = grayRgb(67);
    lilacLeft.edges[kRight].insetMm = 3.2451;
    lilacLeft.edges[kRight].textured = true;
    lilacLeft.noise = 2.2839;
    lilacLeft.dust = 6;
    lilacLeft.jpegQuality = 88;
    lilacLeft.blur = true;
    lilacLeft.noiseSeed = 11896613309942053114u;
    frames.push_back(lilacLeft);
    // A letter sheet of paper 215 as wide as the window, flush with its
    // top, on black backing of 28/28/31, in gray at 150 dpi with the
    // optics' blur: a band of 130 with a title and a rule across its top,
    // text to within 1.2 mm of its bottom. The backing shows only as a
    // strip 2.2 mm deep along the frame's bottom, less than twice the
    // ring deep: the level just inward of the ring there is the sheet's
    // blurred edge.
    FrameSpec thinStrip = feederFrame("letter-window-wide-flush-above-black-28-thin-strip-below-gray", 150);
    onBlack(thinStrip);
    thinStrip.colour = false;
    sizedAs(thinStrip, "letter", 215.9, 279.4);
    thinStrip.paper = grayRgb(215);
    thinStrip.across = Across::FlushRight;
    thinStrip.skewDegrees = -0.016083;
    thinStrip.top = {EndKind::Flush, 0};
    thinStrip.bottom = {EndKind::Backing, 2.1756};
    thinStrip.backing = {28, 28, 31};
    thinStrip.edges[kTop] = titledBandOverRule(130, 4.989, 4, 13, 5);
    thinStrip.edges[kBottom] = textToEdge(13.189, 1.188);
    thinStrip.noise = 2.351;
    thinStrip.dust = 21;
    thinStrip.blur = true;
    thinStrip.noiseSeed = 6890488887104986735u;
    frames.push_back(thinStrip);
    // A receipt of paper 223/225/224 on gray backing of 220 with the
    // sheet's shadow, 2.5 mm of backing above it and the window cutting it
    // below, a dark photograph across its top, a yellow band of the
    // backing's brightness along its left and a dark band along its right:
    // the shadow at the left is a dark line within one tone, and the top
    // end, which tells it for the sheet's edge, lies nearer the frame's
    // edge than the 3 mm the look reads beyond an end.
    FrameSpec receiptNearTop = feederFrame("receipt-2.5mm-above-window-cut-below-yellow-band-left-gray-220", 150);
    sizedAs(receiptNearTop, "receipt", 80, 126.7205);
    receiptNearTop.colour = false;
    receiptNearTop.paper = {223, 225, 224};
    receiptNearTop.across = Across::Anywhere;
    receiptNearTop.acrossShare = 0.68973;
    receiptNearTop.top = {EndKind::Backing, 2.45232};
    receiptNearTop.bottom = {EndKind::Cut, 10.59381};
    receiptNearTop.backing = grayRgb(220);
    receiptNearTop.shadowShare = 0.62837;
    receiptNearTop.shadowWidthMm = 0.32673;
    receiptNearTop.edges[kTop] = darkPhotographEdge(41.3248, 0, 1);
    receiptNearTop.edges[kTop].rgb = grayRgb(35);
    receiptNearTop.edges[kLeft] = band(0, 33.123);
    receiptNearTop.edges[kLeft].rgb = {226, 253, 27};
    receiptNearTop.edges[kLeft].print = BandPrint::Title;
    receiptNearTop.edges[kRight] = band(0, 17.9839);
    receiptNearTop.edges[kRight].rgb = {37, 61, 81};
    receiptNearTop.noise = 4.1953;
    receiptNearTop.dust = 6;
    receiptNearTop.noiseSeed = 11000746061187419625u;
    frames.push_back(receiptNearTop);
    // A sheet of paper 200, 214 by 223 mm, flush with the window's top,
    // bottom and right, on black backing of 18/18/19, in gray (drawn at
    // 150 dpi): a dark band with a title and a rule across its top, a light
    // tint across its bottom, a band of 173 with a title along its left and
    // one of 102 along its right. The backing shows only as a strip 2.4 mm
    // wide along the frame's left, too narrow for the frame's corners to be
    // flat, the bands ending it at both.
    FrameSpec leftStrip = feederFrame("free-flush-right-black-18-thin-strip-left-band-173-gray", 150);
    onBlack(leftStrip);
    leftStrip.colour = false;
    sizedAs(leftStrip, "free", 213.5726, 222.9764);
    leftStrip.paper = grayRgb(200);
    leftStrip.across = Across::FlushRight;
    leftStrip.skewDegrees = 0.025425;
    leftStrip.top = {EndKind::Flush, 0};
    leftStrip.bottom = {EndKind::Flush, 0};
    leftStrip.backing = {18, 18, 19};
    leftStrip.edges[kTop] = titledBandOverRule(92, 25.6463, 1, 43, 0);
    leftStrip.edges[kBottom] = blankTint(0, 27.2964);
    leftStrip.edges[kBottom].rgb = {249, 236, 248};
    leftStrip.edges[kLeft] = band(173, 9.1663);
    leftStrip.edges[kLeft].print = BandPrint::Title;
    leftStrip.edges[kRight] = band(102, 6.8154);
    leftStrip.edges[kRight].print = BandPrint::DarkText;
    leftStrip.noise = 1.7951;
    leftStrip.dust = 29;
    leftStrip.noiseSeed = 14269530064557263185u;
    frames.push_back(leftStrip);
    // A B5 sheet of paper 213 turned 1.5 degrees on black backing of 36,
    // the window cutting it 38.3 mm below, a flat photograph of 31 across
    // its bottom: the photograph's own edges against the backing, a few
    // levels darker, run on from the sheet's sides to the frame's bottom,
    // its nearer corner leaving the frame well short of the farther.
    FrameSpec photoPastTurn = feederFrame("b5-turned-1.5-black-36-photo-31-across-cut-bottom", 150);
    sizedAs(photoPastTurn, "B5", 176, 250);
    photoPastTurn.colour = false;
    photoPastTurn.paper = grayRgb(213);
    photoPastTurn.across = Across::Centred;
    photoPastTurn.skewDegrees = -1.50259;
    photoPastTurn.top = {EndKind::Backing, 23.6318};
    photoPastTurn.bottom = {EndKind::Cut, 38.3398};
    onBlack(photoPastTurn);
    photoPastTurn.backing = grayRgb(36);
    photoPastTurn.edges[kTop] = blankTint(205, 27.3202);
    photoPastTurn.edges[kBottom] = darkPhotographEdge(74.6538, 0, 1);
    photoPastTurn.edges[kBottom].rgb = grayRgb(31);
    photoPastTurn.edges[kLeft] = band(157, 28.8453);
    photoPastTurn.edges[kLeft].print = BandPrint::Hairline;
    photoPastTurn.edges[kRight] = blankTint(229, 37.9440);
    photoPastTurn.noise = 1.93287;
    photoPastTurn.dust = 12;
    photoPastTurn.noiseSeed = 1967361301022904364u;
    frames.push_back(photoPastTurn);
    // An A5 sheet of paper 212 flush with the window's right and its top,
    // cut by it below, on gray backing of 210 with the sheet's shadow, in
    // colour at 300 dpi through JPEG with the optics' blur: a green band
    // with a title and a rule across its top, text to within 1.5 mm of its
    // left. The shadow along the left is a dark line within one tone, the
    // only one: the band along the sheet's top stops at it, and the
    // backing's tone runs on beside it to the frame's top.
    FrameSpec bandStopsAtShadow = feederFrame("A5-flush-right-above-window-cut-below-band-stops-at-shadow-gray-210", 300);
    sizedAs(bandStopsAtShadow, "A5", 148, 210);
    bandStopsAtShadow.paper = grayRgb(212);
    bandStopsAtShadow.across = Across::FlushRight;
    bandStopsAtShadow.top = {EndKind::Flush, 0};
    bandStopsAtShadow.bottom = {EndKind::Cut, 31.484406};
    bandStopsAtShadow.backing = grayRgb(210);
    bandStopsAtShadow.shadowShare = 0.73941;
    bandStopsAtShadow.shadowWidthMm = 0.44687;
    bandStopsAtShadow.edges[kTop] = titledBandOverRule({104, 145, 129}, 7.5998, 2, 20, 5);
    bandStopsAtShadow.edges[kLeft] = textToEdge(13.3448, 1.4983);
    bandStopsAtShadow.noise = 3.8992;
    bandStopsAtShadow.jpegQuality = 82;
    bandStopsAtShadow.blur = true;
    bandStopsAtShadow.noiseSeed = 13829431295948430634u;
    frames.push_back(bandStopsAtShadow);
    // A B5 sheet of paper 229 turned 1.8 degrees on gray backing of 212, no
    // shadow, the window cutting it above and its bottom flush with the
    // window's end, a blank tint of 209 across its bottom: the tint is three
    // levels off the backing, whose tone runs on beside the sheet's sides
    // as far down as the tint goes.
    FrameSpec faintTintBelow = feederFrame("b5-turned-1.8-gray-212-tint-209-bottom-flush-no-shadow", 150);
    sizedAs(faintTintBelow, "B5", 176, 250);
    faintTintBelow.paper = grayRgb(229);
    faintTintBelow.skewDegrees = 1.83509;
    faintTintBelow.top = {EndKind::Cut, 24.6306};
    faintTintBelow.bottom = {EndKind::Flush, 0};
    faintTintBelow.backing = grayRgb(212);
    faintTintBelow.shadow = false;
    faintTintBelow.fill = fillFor(faintTintBelow.backing);
    faintTintBelow.edges[kTop] = band(11, 11.1749);
    faintTintBelow.edges[kBottom] = blankTint(209, 17.7801);
    faintTintBelow.edges[kLeft] = band(115, 13.7912);
    faintTintBelow.edges[kLeft].print = BandPrint::Title;
    faintTintBelow.edges[kRight] = band(0, 6.56920);
    faintTintBelow.edges[kRight].rgb = {33, 53, 25};
    faintTintBelow.edges[kRight].print = BandPrint::Title;
    faintTintBelow.noise = 4.87868;
    faintTintBelow.dust = 20;
    faintTintBelow.blur = true;
    faintTintBelow.noiseSeed = 6685059988342779461u;
    frames.push_back(faintTintBelow);
    // A B5 sheet of pinkish paper 212/203/205 on neutral gray backing of
    // 202, the window cutting it above and below: the backing is of the
    // paper's brightness but not of its colour. A band with a rule along
    // its left ends the strip of backing there; the sheet's shadow ends
    // the one at its right, beside a photograph set in from the edge.
    FrameSpec pinkOnGray = feederFrame("b5-pink-212-203-205-gray-202-band-left-cut-both-ends", 150);
    sizedAs(pinkOnGray, "B5", 176, 250);
    pinkOnGray.paper = {212, 203, 205};
    pinkOnGray.across = Across::Anywhere;
    pinkOnGray.acrossShare = 0.515006;
    pinkOnGray.skewDegrees = 0.322458;
    pinkOnGray.top = {EndKind::Cut, 60.6677};
    pinkOnGray.bottom = {EndKind::Cut, 48.9546};
    pinkOnGray.backing = grayRgb(202);
    pinkOnGray.shadowShare = 0.748909;
    pinkOnGray.shadowWidthMm = 0.202282;
    pinkOnGray.fill = fillFor(pinkOnGray.backing);
    pinkOnGray.edges[kTop] = blankTint(0, 9.72165);
    pinkOnGray.edges[kTop].rgb = {229, 248, 176};
    pinkOnGray.edges[kLeft] = titledBandOverRule(Rgb{207, 113, 136}, 28.589, 1, 89, -1);
    pinkOnGray.edges[kLeft].print = BandPrint::None;
    pinkOnGray.edges[kRight] = darkPhotographEdge(40.6443, 0.474736, 1);
    pinkOnGray.edges[kRight].rgb = {191, 145, 12};
    pinkOnGray.edges[kRight].insetMm = 9.37839;
    pinkOnGray.noise = 1.64683;
    pinkOnGray.dust = 31;
    pinkOnGray.blur = true;
    pinkOnGray.noiseSeed = 11571525728707167438u;
    frames.push_back(pinkOnGray);
    // A sheet 134 mm wide of paper 230/237/233 on gray backing of 237, no
    // shadow, in gray, its bottom flush with the window's end: bands inset
    // 11.2 mm from its left and 13.6 mm from its right, and its paper
    // outside them two or three levels below the backing's tone, a straight
    // faint step along each side where the sheet ends.
    FrameSpec marginOutsideBands = feederFrame("free-134-gray-237-paper-235-bands-inset-no-shadow", 150);
    sizedAs(marginOutsideBands, "free", 133.924, 298.402);
    marginOutsideBands.colour = false;
    marginOutsideBands.paper = {230, 237, 233};
    marginOutsideBands.skewDegrees = -0.580872;
    marginOutsideBands.top = {EndKind::Backing, 17.5613};
    marginOutsideBands.bottom = {EndKind::Flush, 0};
    marginOutsideBands.backing = grayRgb(237);
    marginOutsideBands.shadow = false;
    marginOutsideBands.fill = fillFor(marginOutsideBands.backing);
    marginOutsideBands.edges[kLeft] = footerBand({56, 125, 37}, 4.22404, 11.1951);
    marginOutsideBands.edges[kRight] = footerBand(grayRgb(220), 6.26333, 13.5524);
    marginOutsideBands.edges[kRight].print = BandPrint::DarkText;
    marginOutsideBands.noise = 4.46862;
    marginOutsideBands.blur = true;
    marginOutsideBands.noiseSeed = 3181396562221066392u;
    frames.push_back(marginOutsideBands);
    // An A4 sheet of paper 217 turned 0.68 degrees on black backing of
    // 48/48/51, flush with the window's end below, in colour at 200 dpi
    // with the optics' blur: a band of 44 12 mm deep across its bottom, a
    // rule of 105 along its inner edge and a light hairline along its
    // middle. Past the hairline the band's tone comes back, not a lighter
    // sheet: the band runs on to the frame's edge.
    FrameSpec hairlineBand = feederFrame("A4-turned-0.68-black-48-band-44-hairline-bottom-flush", 200);
    hairlineBand.paper = grayRgb(217);
    hairlineBand.across = Across::Anywhere;
    hairlineBand.acrossShare = 0.636566;
    hairlineBand.skewDegrees = -0.676905;
    hairlineBand.top = {EndKind::Backing, 22.246922};
    hairlineBand.bottom = {EndKind::Flush, 0};
    onBlack(hairlineBand);
    hairlineBand.backing = {48, 48, 51};
    hairlineBand.edges[kBottom] = titledBandOverRule(44, 11.950458, 4, 105, 0);
    hairlineBand.edges[kBottom].print = BandPrint::Hairline;
    hairlineBand.noise = 5.54008;
    hairlineBand.blur = true;
    hairlineBand.noiseSeed = 107332434099055274u;
    frames.push_back(hairlineBand);
    // A legal sheet of paper 252 on gray backing of 221, no shadow, in
    // colour at 150 dpi through JPEG: text runs to within 0.7 mm of its top
    // and a dark photograph of 104 along its whole right side. Across the
    // top the strip of backing steps up to the paper over most of the
    // sheet's width and down to the photograph over the rest, both at the
    // sheet's edge.
    FrameSpec stepsBothWays = feederFrame("legal-gray-221-text-to-top-photograph-104-right-no-shadow", 150);
    sizedAs(stepsBothWays, "legal", 215.9, 355.6);
    stepsBothWays.paper = grayRgb(252);
    stepsBothWays.skewDegrees = 0.0220737765;
    stepsBothWays.top = {EndKind::Backing, 7.24169771};
    stepsBothWays.bottom = {EndKind::Backing, 18.1630277};
    stepsBothWays.backing = grayRgb(221);
    stepsBothWays.shadow = false;
    stepsBothWays.fill = fillFor(stepsBothWays.backing);
    stepsBothWays.edges[kTop] = textToEdge(5.45367267, 0.695139848);
    stepsBothWays.edges[kBottom] = textToEdge(18.4777913, 1.33641164);
    stepsBothWays.edges[kRight] = darkPhotographEdge(62.2809474, 0, 1);
    stepsBothWays.edges[kRight].rgb = grayRgb(104);
    stepsBothWays.noise = 3.76459107;
    stepsBothWays.jpegQuality = 63;
    stepsBothWays.noiseSeed = 6430404793818335299u;
    frames.push_back(stepsBothWays);
    // A letter sheet of paper 240 as wide as the window on neutral gray
    // backing of 203, no shadow, 15.9 mm of backing above it and the
    // window cutting it below, a yellow-green band of 198/252/21 down its
    // left, of about the backing's brightness: the gray strip above the
    // sheet is the backing, the band beside it the sheet's.
    FrameSpec yellowBandBesideGray = feederFrame("letter-gray-203-no-shadow-yellow-band-left-cut-below", 150);
    sizedAs(yellowBandBesideGray, "letter", 215.9, 279.4);
    yellowBandBesideGray.paper = grayRgb(240);
    yellowBandBesideGray.across = Across::Anywhere;
    yellowBandBesideGray.acrossShare = 0.415911;
    yellowBandBesideGray.skewDegrees = 0.150535;
    yellowBandBesideGray.top = {EndKind::Backing, 15.8901};
    yellowBandBesideGray.bottom = {EndKind::Cut, 23.483648};
    yellowBandBesideGray.backing = grayRgb(203);
    yellowBandBesideGray.shadow = false;
    yellowBandBesideGray.fill = fillFor(yellowBandBesideGray.backing);
    yellowBandBesideGray.edges[kLeft] = titledBandOverRule({198, 252, 21}, 33.194249, 4, 69, 0);
    yellowBandBesideGray.edges[kLeft].print = BandPrint::DarkText;
    yellowBandBesideGray.noise = 3.180846;
    yellowBandBesideGray.jpegQuality = 88;
    yellowBandBesideGray.blur = true;
    yellowBandBesideGray.noiseSeed = 391873949036339400u;
    frames.push_back(yellowBandBesideGray);
    // An A4 sheet of paper 244/242/241 flush with the window's top and
    // bottom on gray backing of 214 with the sheet's shadow, in colour at
    // 200 dpi with the optics' blur: a photograph over the right half of its
    // top, a blank tint of 228 across its bottom, a footer band along its
    // left and a dark band along its right. The 3 mm strips of backing
    // either side leave every corner of the frame a mix of backing, shadow
    // and sheet, and the ring's lighter tint passes for the backing; the
    // shadow along the left ends a strip of the corners' own tone.
    FrameSpec narrowStrips = feederFrame("A4-flush-top-bottom-gray-214-3mm-strips-tint-228-below", 200);
    narrowStrips.paper = {244, 242, 241};
    narrowStrips.top = {EndKind::Flush, 0};
    narrowStrips.bottom = {EndKind::Flush, 0};
    narrowStrips.backing = grayRgb(214);
    narrowStrips.shadowShare = 0.843980;
    narrowStrips.shadowWidthMm = 0.273688;
    narrowStrips.edges[kTop] = darkPhotographEdge(56.049, 0.485129, 0.992151);
    narrowStrips.edges[kTop].rgb = {63, 246, 191};
    narrowStrips.edges[kBottom] = blankTint(228, 28.291083);
    narrowStrips.edges[kLeft] = footerBand(grayRgb(115), 11.257527, 6.196792);
    narrowStrips.edges[kRight] = band(68, 28.753349);
    narrowStrips.edges[kRight].print = BandPrint::Title;
    narrowStrips.noise = 5.428373;
    narrowStrips.blur = true;
    narrowStrips.noiseSeed = 3252299554352821560u;
    frames.push_back(narrowStrips);
    // A receipt of paper 193/206/207 on gray backing of 228, no shadow,
    // flush with the window's right and with both its ends, in colour at
    // 200 dpi through JPEG: a blank tint of 225 26 mm deep across its top.
    // Its left side runs on up to the frame's top beside the tint, three
    // levels darker than the backing beyond it; its right side lies along
    // the frame's edge and shows nothing.
    FrameSpec tintFlushRight = feederFrame("receipt-gray-228-tint-225-top-flush-right-no-shadow", 200);
    sizedAs(tintFlushRight, "receipt", 80, 126.741835);
    tintFlushRight.paper = {193, 206, 207};
    tintFlushRight.across = Across::FlushRight;
    tintFlushRight.skewDegrees = 0.022431;
    tintFlushRight.top = {EndKind::Flush, 0};
    tintFlushRight.bottom = {EndKind::Flush, 0};
    tintFlushRight.backing = grayRgb(228);
    tintFlushRight.shadow = false;
    tintFlushRight.fill = fillFor(tintFlushRight.backing);
    tintFlushRight.edges[kTop] = blankTint(225, 26.077449);
    tintFlushRight.edges[kBottom] = footerBand({117, 20, 169}, 11.867787, 3.935129);
    tintFlushRight.edges[kRight] = footerBand(grayRgb(198), 11.531220, 10.007706);
    tintFlushRight.edges[kRight].print = BandPrint::DarkText;
    tintFlushRight.noise = 1.756679;
    tintFlushRight.jpegQuality = 62;
    tintFlushRight.noiseSeed = 6527259823654428816u;
    frames.push_back(tintFlushRight);
    // A legal sheet of paper 209 on black backing of 38/38/41, flush with
    // the window above, 12.2 mm of backing below, in colour with the
    // optics' blur: a band of 15 21.9 mm deep with a title in the paper's
    // colour across its top, a flat photograph of 91 along its left and
    // the window's right edge at the sheet's. The band and the backing
    // each hold two corners; the band is the darker, but its title shows
    // it the sheet's.
    FrameSpec titledBandFlush = feederFrame("legal-black-38-titled-band-15-top-flush", 150);
    sizedAs(titledBandFlush, "legal", 215.9, 355.6);
    titledBandFlush.paper = grayRgb(209);
    titledBandFlush.across = Across::Anywhere;
    titledBandFlush.acrossShare = 0.85536770791926608;
    titledBandFlush.top = {EndKind::Flush, 0};
    titledBandFlush.bottom = {EndKind::Backing, 12.182602174514955};
    onBlack(titledBandFlush);
    titledBandFlush.backing = {38, 38, 41};
    titledBandFlush.edges[kTop] = band(15, 21.875056339690286);
    titledBandFlush.edges[kTop].print = BandPrint::Title;
    titledBandFlush.edges[kLeft] = darkPhotographEdge(72.964839409930875, 0, 1);
    titledBandFlush.edges[kLeft].rgb = grayRgb(91);
    titledBandFlush.noise = 4.9858684807308347;
    titledBandFlush.blur = true;
    titledBandFlush.noiseSeed = 6900178735230491507u;
    frames.push_back(titledBandFlush);
    // A receipt of paper 210 on gray backing of 203 with the sheet's
    // shadow, centred in the window and turned 1.14 degrees, 16 mm of
    // backing above, the window cutting it below, in colour at 200 dpi
    // through JPEG: a dark band with a title across its bottom and a footer
    // band along its right. The paper stands too little apart from the
    // backing to outline it; across the frame's top the sheet's shadow
    // darkens only the receipt's share of the frame's width.
    FrameSpec narrowShadowed = feederFrame("receipt-gray-203-paper-210-centred-shadow-above", 200);
    sizedAs(narrowShadowed, "receipt", 80, 248.197365841);
    narrowShadowed.paper = grayRgb(210);
    narrowShadowed.across = Across::Centred;
    narrowShadowed.skewDegrees = 1.13829475;
    narrowShadowed.top = {EndKind::Backing, 16.047432718};
    narrowShadowed.bottom = {EndKind::Cut, 35.850715821};
    narrowShadowed.backing = grayRgb(203);
    narrowShadowed.shadowShare = 0.597731731;
    narrowShadowed.shadowWidthMm = 0.171796167;
    narrowShadowed.edges[kBottom] = band(50, 21.693950760);
    narrowShadowed.edges[kBottom].print = BandPrint::Title;
    narrowShadowed.edges[kRight] = footerBand({25, 59, 123}, 8.978150257, 2.019011291);
    narrowShadowed.noise = 5.727552751;
    narrowShadowed.dust = 15;
    narrowShadowed.jpegQuality = 53;
    narrowShadowed.noiseSeed = 14258311011489331978u;
    frames.push_back(narrowShadowed);
    // A letter sheet of paper 212 flush with the window's left and bottom
    // on black backing of 56/56/57, 9.9 mm of backing above, in colour at
    // 200 dpi through JPEG of quality 47 with the optics' blur: a yellow
    // photograph 6.5 mm in from its left and a green band along its right,
    // both up to its top, and text to within 0.2 mm of its bottom. JPEG
    // spreads the photograph's and the band's colour a block up into the
    // backing above them; the paper between keeps the backing's colour.
    FrameSpec colourIntoBlack = feederFrame("letter-black-56-yellow-photo-green-band-jpeg-47-backing-above", 200);
    sizedAs(colourIntoBlack, "letter", 215.9, 279.4);
    colourIntoBlack.paper = grayRgb(212);
    colourIntoBlack.across = Across::FlushLeft;
    colourIntoBlack.top = {EndKind::Backing, 9.9055060540992095};
    colourIntoBlack.bottom = {EndKind::Flush, 0};
    onBlack(colourIntoBlack);
    colourIntoBlack.backing = {56, 56, 57};
    colourIntoBlack.edges[kBottom] = textToEdge(15.368144947060626, 0.22849301852569548);
    colourIntoBlack.edges[kLeft] = darkPhotographEdge(59.126420213310517, 0, 1);
    colourIntoBlack.edges[kLeft].rgb = {234, 209, 52};
    colourIntoBlack.edges[kLeft].insetMm = 6.459457517340387;
    colourIntoBlack.edges[kRight] = band(0, 24.028172056059809);
    colourIntoBlack.edges[kRight].rgb = {6, 123, 91};
    colourIntoBlack.noise = 2.4655160232562601;
    colourIntoBlack.dust = 15;
    colourIntoBlack.jpegQuality = 47;
    colourIntoBlack.blur = true;
    colourIntoBlack.noiseSeed = 10152668076887394391u;
    frames.push_back(colourIntoBlack);
    // A sheet 200 mm wide of paper 228 turned 1.52 degrees, flush with the
    // window's left, on gray backing of 220 with no shadow, the window
    // cutting it 80.4 mm above and 16.0 mm below, in gray at 200 dpi
    // through JPEG of quality 43 with the optics' blur: a footer band of
    // 120 along its left and a textured photograph along the lower half
    // of its right. Nothing tells the backing beside it from a margin, and
    // the turned sheet runs off the frame's top and bottom.
    FrameSpec turnedCut = feederFrame("free-200mm-gray-220-under-228-turned-1.52-cut-above-below", 200);
    sizedAs(turnedCut, "free", 200.14281478764448, 347.26203370299692);
    turnedCut.colour = false;
    turnedCut.paper = grayRgb(228);
    turnedCut.across = Across::FlushLeft;
    turnedCut.acrossShare = 0.25337292729941996;
    turnedCut.skewDegrees = 1.5198336847820393;
    turnedCut.top = {EndKind::Cut, 80.369712128264837};
    turnedCut.bottom = {EndKind::Cut, 16.037496789437981};
    turnedCut.backing = grayRgb(220);
    turnedCut.shadow = false;
    turnedCut.shadowShare = 0.79234261929165895;
    turnedCut.shadowWidthMm = 0.22185499428499408;
    turnedCut.edges[kLeft] = footerBand(grayRgb(120), 9.8803476906564267, 11.14835244578439);
    turnedCut.edges[kRight] = darkPhotographEdge(25.386985740790234, 0.49902685441195788, 1);
    turnedCut.edges[kRight].rgb = {160, 213, 106};
    turnedCut.edges[kRight].textured = true;
    turnedCut.noise = 2.2006057656817202;
    turnedCut.jpegQuality = 43;
    turnedCut.blur = true;
    turnedCut.noiseSeed = 10699118077835802525u;
    frames.push_back(turnedCut);
    // A letter sheet of paper 245/241/252 flush with the window's left on
    // black backing of 27/27/28, the window cutting it 68 mm above and its
    // bottom flush with the window's end, in colour at 300 dpi through JPEG
    // with the optics' blur: a band of 52 7.7 mm deep along its right, a
    // band of 11 across its top, and lines of text across its bottom that
    // run on from the paper into the band. The print runs across the band's
    // edge: the band is the sheet's.
    FrameSpec textIntoBand = feederFrame("letter-black-27-band-52-right-text-runs-into-it", 300);
    sizedAs(textIntoBand, "letter", 215.9, 279.4);
    textIntoBand.paper = {245, 241, 252};
    textIntoBand.across = Across::FlushLeft;
    textIntoBand.acrossShare = 0.979832;
    textIntoBand.skewDegrees = -0.178716;
    textIntoBand.top = {EndKind::Cut, 68.018909};
    textIntoBand.bottom = {EndKind::Flush, 0};
    onBlack(textIntoBand);
    textIntoBand.backing = {27, 27, 28};
    textIntoBand.edges[kTop] = band(11, 12.598219);
    textIntoBand.edges[kBottom] = textToEdge(11.204733, 1.267508);
    textIntoBand.edges[kRight] = band(52, 7.745707);
    textIntoBand.noise = 5.555549;
    textIntoBand.jpegQuality = 73;
    textIntoBand.blur = true;
    textIntoBand.noiseSeed = 9613450715963480917u;
    frames.push_back(textIntoBand);
    // A B5 sheet of paper 212 on black backing of 58/58/60, 20.2 mm of
    // backing above and 8.7 mm below, in colour at 150 dpi through JPEG
    // with the optics' blur: a blank tint of 186 32.8 mm deep along its
    // right, a tint of 206 across its top, a textured photograph of
    // 11/64/84 along the lower half of its left and lines of text across
    // its bottom. The tint's colour smears back over the JPEG block the
    // sheet's edge lies in, onto the backing beside it.
    FrameSpec tintBesideBlack = feederFrame("B5-black-58-tint-186-right-jpeg", 150);
    sizedAs(tintBesideBlack, "B5", 176, 250);
    tintBesideBlack.paper = grayRgb(212);
    tintBesideBlack.top = {EndKind::Backing, 20.241791390779099};
    tintBesideBlack.bottom = {EndKind::Backing, 8.7475677194040511};
    onBlack(tintBesideBlack);
    tintBesideBlack.backing = {58, 58, 60};
    tintBesideBlack.edges[kTop] = blankTint(206, 14.932415126731666);
    tintBesideBlack.edges[kBottom] = textToEdge(17.202627541800403, 0.27147478516004292);
    tintBesideBlack.edges[kLeft] = darkPhotographEdge(53.834389097239459, 0.48829160012931833, 1);
    tintBesideBlack.edges[kLeft].rgb = {11, 64, 84};
    tintBesideBlack.edges[kLeft].insetMm = 5.8100383115701861;
    tintBesideBlack.edges[kLeft].textured = true;
    tintBesideBlack.edges[kRight] = blankTint(186, 32.808203055118128);
    tintBesideBlack.noise = 4.2445280083461565;
    tintBesideBlack.jpegQuality = 62;
    tintBesideBlack.blur = true;
    tintBesideBlack.noiseSeed = 5742907797885203098u;
    frames.push_back(tintBesideBlack);
    // A sheet 116 mm wide of paper 213/221/220 turned -1.40 degrees, flush
    // with the window's left and top on black backing of 34/34/36, the
    // window cutting it below, in gray at 200 dpi through JPEG with the
    // optics' blur: a flat photograph of 21/13/214 47.3 mm deep along its
    // left, of about the backing's gray, and a band of 132/123/209 with
    // dark text across its top that runs on over the photograph to the
    // frame's edge.
    FrameSpec bandOverDark = feederFrame("free-116-black-34-photograph-left-band-across-top", 200);
    sizedAs(bandOverDark, "free", 116.12462956109692, 255.05058528357193);
    bandOverDark.colour = false;
    bandOverDark.paper = {213, 221, 220};
    bandOverDark.across = Across::FlushLeft;
    bandOverDark.skewDegrees = -1.4023579268795201;
    bandOverDark.top = {EndKind::Flush, 0};
    bandOverDark.bottom = {EndKind::Cut, 25.178971087231986};
    onBlack(bandOverDark);
    bandOverDark.backing = {34, 34, 36};
    bandOverDark.edges[kTop] = footerBand({132, 123, 209}, 5.7178466800408421, 4.2795315973849695);
    bandOverDark.edges[kTop].print = BandPrint::DarkText;
    bandOverDark.edges[kBottom] = band(0, 10.899936047408275);
    bandOverDark.edges[kBottom].rgb = {48, 101, 135};
    bandOverDark.edges[kBottom].print = BandPrint::Title;
    bandOverDark.edges[kLeft] = darkPhotographEdge(47.333024238853575, 0, 1);
    bandOverDark.edges[kLeft].rgb = {21, 13, 214};
    bandOverDark.edges[kRight] = darkPhotographEdge(11.148792650458695, 0, 1);
    bandOverDark.edges[kRight].rgb = grayRgb(25);
    bandOverDark.edges[kRight].textured = true;
    bandOverDark.noise = 1.9757473635193181;
    bandOverDark.dust = 16;
    bandOverDark.jpegQuality = 77;
    bandOverDark.blur = true;
    bandOverDark.noiseSeed = 18186047021945277617u;
    frames.push_back(bandOverDark);
    // A letter sheet as wide as the window, paper of 248/246/246 on gray
    // backing of 235, the window cutting it 65.8 mm above and 27.3 mm
    // below, in gray through JPEG with the optics' blur: a blank tint of
    // 178/151/152 27.3 mm wide along its right runs off the frame, a
    // textured photograph along part of its left. The tint holds both
    // corners along the frame's right, dark for a light backing, the
    // paper lies flat in the top left one and no other tone holds two: no
    // backing anywhere, the tint stays.
    FrameSpec tintRight = feederFrame("letter-window-wide-tint-178-151-152-right-gray-235-gray", 150);
    sizedAs(tintRight, "letter", 215.9, 279.4);
    tintRight.colour = false;
    tintRight.paper = {248, 246, 246};
    tintRight.across = Across::Anywhere;
    tintRight.acrossShare = 0.37783103650004457;
    tintRight.skewDegrees = -0.077781503352532866;
    tintRight.top = {EndKind::Cut, 65.806398448612271};
    tintRight.bottom = {EndKind::Cut, 27.325208146973175};
    tintRight.backing = grayRgb(235);
    tintRight.shadowShare = 0.62846870645436193;
    tintRight.shadowWidthMm = 0.34472071331017462;
    tintRight.edges[kTop] = band(45, 21.722479138601585);
    tintRight.edges[kTop].print = BandPrint::Hairline;
    tintRight.edges[kBottom] = textToEdge(8.5738165587885469, 1.1873197886065465);
    tintRight.edges[kLeft] = darkPhotographEdge(23.541702057309102, 0.31293817240425825, 0.81801685059685225);
    tintRight.edges[kLeft].rgb = {10, 29, 15};
    tintRight.edges[kLeft].textured = true;
    tintRight.edges[kRight] = blankTint(0, 27.321870100914868);
    tintRight.edges[kRight].rgb = {178, 151, 152};
    tintRight.noise = 5.5575107066560525;
    tintRight.dust = 26;
    tintRight.jpegQuality = 75;
    tintRight.blur = true;
    tintRight.noiseSeed = 18249674703797582629u;
    frames.push_back(tintRight);
    // An A4 sheet of paper 205/213/216 turned 1.01 degrees on gray backing
    // of 237, in colour at 600 dpi with the optics' blur, through JPEG of
    // quality 92: a titled band of 175/106/77 along its left, darker than
    // the sheet's shadow, 0.44 mm (ten pixels) of it beyond the sheet's
    // edge. The step down from the strip into the band passes through the
    // shadow, blurred to hardly two lines of its own shade; along the right,
    // where a lighter band follows it, the shadow shows whole.
    FrameSpec shadowBeforeBand = feederFrame("a4-gray-237-shadow-into-band-175-left-600dpi", 600);
    shadowBeforeBand.paper = {205, 213, 216};
    shadowBeforeBand.skewDegrees = 1.0134876409682665;
    shadowBeforeBand.top = {EndKind::Backing, 24.263981953221055};
    shadowBeforeBand.bottom = {EndKind::Backing, 4.3201532939617495};
    shadowBeforeBand.backing = grayRgb(237);
    shadowBeforeBand.shadowShare = 0.74525009340589765;
    shadowBeforeBand.shadowWidthMm = 0.43718347272193003;
    shadowBeforeBand.edges[kTop] = darkPhotographEdge(32.077585976023798, 0.13265458733011198, 0.60648079253663145);
    shadowBeforeBand.edges[kTop].rgb = {76, 36, 198};
    shadowBeforeBand.edges[kTop].textured = true;
    shadowBeforeBand.edges[kBottom] = band(0, 37.380092570962461);
    shadowBeforeBand.edges[kBottom].rgb = {47, 108, 147};
    shadowBeforeBand.edges[kLeft] = band(0, 16.898527438651982);
    shadowBeforeBand.edges[kLeft].rgb = {175, 106, 77};
    shadowBeforeBand.edges[kLeft].print = BandPrint::Title;
    shadowBeforeBand.edges[kRight] = band(0, 20.002160492266285);
    shadowBeforeBand.edges[kRight].rgb = {220, 208, 120};
    shadowBeforeBand.noise = 1.0900548141209601;
    shadowBeforeBand.jpegQuality = 92;
    shadowBeforeBand.blur = true;
    shadowBeforeBand.noiseSeed = 15346803117766931087u;
    frames.push_back(shadowBeforeBand);
    // An 80 mm receipt of paper 233 flush with the window's right on black
    // backing of 14, turned -0.19 degrees, in colour at 200 dpi through
    // JPEG of quality 68: a band of 12, the backing's own tone, 24.3 mm
    // wide with dark text along its left, a band of 84 with a hairline
    // across its top and textured photographs along its right and bottom.
    // The sheet's outline misses the dark band; its hull spans the band with
    // a long stretch slanting from the top band's left end to the paper's
    // bottom left, and that stretch is no edge of the sheet.
    FrameSpec slantedHull = feederFrame("receipt-band-12-left-black-14-flush-right-200dpi", 200);
    onBlack(slantedHull);
    sizedAs(slantedHull, "receipt", 80, 173.79390540147932);
    slantedHull.paper = grayRgb(233);
    slantedHull.backing = grayRgb(14);
    slantedHull.across = Across::FlushRight;
    slantedHull.acrossShare = 0.5085980115362001;
    slantedHull.skewDegrees = -0.18848795611416735;
    slantedHull.top = {EndKind::Backing, 1.3467752346252508};
    slantedHull.bottom = {EndKind::Backing, 25.718065690600834};
    slantedHull.shadowShare = 0.74814283884055111;
    slantedHull.shadowWidthMm = 0.15042365155774698;
    slantedHull.edges[kTop] = band(84, 11.659328386837579);
    slantedHull.edges[kTop].print = BandPrint::Hairline;
    slantedHull.edges[kBottom] = darkPhotographEdge(50.247658594191428, 0.34582010108020983, 0.7799370395422911);
    slantedHull.edges[kBottom].rgb = {245, 108, 98};
    slantedHull.edges[kBottom].insetMm = 4.9762549405809642;
    slantedHull.edges[kBottom].textured = true;
    slantedHull.edges[kLeft] = band(12, 24.294968539310698);
    slantedHull.edges[kLeft].print = BandPrint::DarkText;
    slantedHull.edges[kRight] = darkPhotographEdge(31.705031460689302, 0.019432438541676755, 0.73745510735662811);
    slantedHull.edges[kRight].rgb = {156, 35, 36};
    slantedHull.edges[kRight].textured = true;
    slantedHull.noise = 2.1064204050945126;
    slantedHull.dust = 17;
    slantedHull.jpegQuality = 68;
    slantedHull.noiseSeed = 3884057505513197089u;
    frames.push_back(slantedHull);
    // A legal sheet of paper 248 as wide as the window, turned -0.88
    // degrees on black backing of 28 and cut by the window above and below,
    // in gray with the optics' blur: light bands with rules along its left
    // and right, a hairlined band across its top, a green photograph along
    // part of its bottom. The backing shows only as wedges a dozen pixels
    // deep at the bottom left and top right corners, too thin to outline
    // the sheet by; the light bands hold the frame's corners.
    FrameSpec legalWedges = feederFrame("legal-window-wide-turned-wedges-black-28-gray", 150);
    onBlack(legalWedges);
    sizedAs(legalWedges, "legal", 215.9, 355.6);
    legalWedges.colour = false;
    legalWedges.paper = grayRgb(248);
    legalWedges.across = Across::Anywhere;
    legalWedges.acrossShare = 0.32264843244694497;
    legalWedges.skewDegrees = -0.88366723345053666;
    legalWedges.top = {EndKind::Cut, 9.3030901418888909};
    legalWedges.bottom = {EndKind::Cut, 76.239780724385852};
    legalWedges.backing = grayRgb(28);
    legalWedges.edges[kTop] = band(238, 11.578955578961724);
    legalWedges.edges[kTop].print = BandPrint::Hairline;
    legalWedges.edges[kBottom] = darkPhotographEdge(39.407325290610643, 0.38550497039585763, 0.96092851061010698);
    legalWedges.edges[kBottom].rgb = {32, 213, 57};
    legalWedges.edges[kBottom].textured = true;
    legalWedges.edges[kLeft] = titledBandOverRule(206, 37.976737416466044, 2, 104, 5);
    legalWedges.edges[kLeft].print = BandPrint::None;
    legalWedges.edges[kRight] = titledBandOverRule(220, 11.658369998055399, 4, 17, -1);
    legalWedges.edges[kRight].print = BandPrint::None;
    legalWedges.noise = 1.3674412032629619;
    legalWedges.dust = 37;
    legalWedges.blur = true;
    legalWedges.noiseSeed = 7869756008862398790u;
    frames.push_back(legalWedges);
    // An A5 sheet of paper 251/251/249 flush with the window's left on gray
    // backing of 201 with no shadow, 21.7 mm of backing above and 19.2 mm
    // below, in gray: a blank tint of 184/221/156 7.3 mm wide along its
    // left, of the backing's very gray, and lines of text across its top
    // that run from the paper over the tint to the frame's edge. The text
    // tells the tint the sheet's: it stays.
    FrameSpec textOverTint = feederFrame("A5-flush-left-text-over-tint-184-221-156-left-gray-201-gray", 150);
    sizedAs(textOverTint, "A5", 148, 210);
    textOverTint.colour = false;
    textOverTint.paper = {251, 251, 249};
    textOverTint.across = Across::FlushLeft;
    textOverTint.skewDegrees = -0.00092059436898413714;
    textOverTint.top = {EndKind::Backing, 21.715628522938825};
    textOverTint.bottom = {EndKind::Backing, 19.215423310435256};
    textOverTint.backing = grayRgb(201);
    textOverTint.shadow = false;
    textOverTint.edges[kTop] = textToEdge(17.836114175798343, 1.4949021819684996);
    textOverTint.edges[kLeft] = blankTint(0, 7.3085918579013542);
    textOverTint.edges[kLeft].rgb = {184, 221, 156};
    textOverTint.noise = 5.3144250358223779;
    textOverTint.dust = 25;
    textOverTint.noiseSeed = 8147653539003126242u;
    frames.push_back(textOverTint);
    // A receipt 80 mm by 278 mm of paper 229/229/233 flush with the
    // window's left on gray backing of 225, turned -0.16 degrees, the
    // window cutting it 81 mm above and 16.7 mm of backing below, in colour
    // through JPEG: a green band with dark text along its left, a footer
    // band of 208 with dark text along its right and one of 103/91/102
    // across its bottom. The paper stands too little apart from the
    // backing for its sides to be measured; the strip's lines, square to
    // the frame, cross its shadow along the right over two of them.
    FrameSpec slantedShadow = feederFrame("receipt-flush-left-gray-225-paper-229-shadow-slanted-right", 150);
    sizedAs(slantedShadow, "receipt", 80, 278.167949961);
    slantedShadow.paper = {229, 229, 233};
    slantedShadow.across = Across::FlushLeft;
    slantedShadow.skewDegrees = -0.156148357;
    slantedShadow.top = {EndKind::Cut, 80.991991857};
    slantedShadow.bottom = {EndKind::Backing, 16.677985392};
    slantedShadow.backing = grayRgb(225);
    slantedShadow.shadowShare = 0.779821620;
    slantedShadow.shadowWidthMm = 0.274886820;
    slantedShadow.fill = 255;
    slantedShadow.edges[kTop] = textToEdge(15.900468512, 0.873049713);
    slantedShadow.edges[kBottom] = footerBand({103, 91, 102}, 10.008463549, 8.426963167);
    slantedShadow.edges[kLeft] = band(0, 16.422142301);
    slantedShadow.edges[kLeft].rgb = {48, 222, 0};
    slantedShadow.edges[kLeft].print = BandPrint::DarkText;
    slantedShadow.edges[kRight] = footerBand(grayRgb(208), 9.172600742, 5.213936638);
    slantedShadow.edges[kRight].print = BandPrint::DarkText;
    slantedShadow.noise = 4.467293154;
    slantedShadow.dust = 21;
    slantedShadow.jpegQuality = 81;
    slantedShadow.noiseSeed = 17027959829656130298u;
    frames.push_back(slantedShadow);
    // A legal sheet of paper 231 on gray backing of its tone, no shadow,
    // turned 2.11 degrees, the window cutting it 98 mm below, in gray
    // through JPEG: lines of text whose ink lies 0.84 mm from its left, a
    // flat photograph of 162/73/177 across part of its bottom and a footer
    // band of 187 with dark text along its right. The text's lines, square
    // to the sheet and slanted against the strip's lines, dip over two of
    // them as a shadow would, but stay darker past the dip.
    FrameSpec textSlantedLeft = feederFrame("legal-gray-231-paper-231-text-0.84mm-from-left-turned", 200);
    sizedAs(textSlantedLeft, "legal", 215.9, 355.6);
    textSlantedLeft.colour = false;
    textSlantedLeft.paper = grayRgb(231);
    textSlantedLeft.across = Across::Anywhere;
    textSlantedLeft.acrossShare = 0.430752780;
    textSlantedLeft.skewDegrees = 2.105617546;
    textSlantedLeft.top = {EndKind::Backing, 11.777845730};
    textSlantedLeft.bottom = {EndKind::Cut, 98.443350606};
    textSlantedLeft.backing = grayRgb(231);
    textSlantedLeft.shadow = false;
    textSlantedLeft.shadowShare = 0.681319953;
    textSlantedLeft.shadowWidthMm = 0.427304363;
    textSlantedLeft.fill = 255;
    textSlantedLeft.edges[kBottom] = darkPhotographEdge(54.758003957, 0.189306570, 0.657739877);
    textSlantedLeft.edges[kBottom].rgb = {162, 73, 177};
    textSlantedLeft.edges[kLeft] = textToEdge(11.467822979, 0.838121529);
    textSlantedLeft.edges[kRight] = footerBand(grayRgb(187), 6.804502249, 14.357184494);
    textSlantedLeft.edges[kRight].print = BandPrint::DarkText;
    textSlantedLeft.noise = 1.794708298;
    textSlantedLeft.jpegQuality = 81;
    textSlantedLeft.noiseSeed = 1675162931927434987u;
    frames.push_back(textSlantedLeft);
    // A legal sheet of paper 234/231/238 as wide as the window on gray
    // backing of 233, in gray with the optics' blur: 24.1 mm of backing
    // above it, cut by the window below, text about half a millimetre from
    // its top and bottom, a titled footer band of 145/65/76 along its
    // right. Only the sheet's shadow, a soft line across the whole frame,
    // parts the strip of backing above from the paper of its tone, and the
    // frame shows neither of the sheet's top corners beside it.
    FrameSpec shadowAcrossTop = feederFrame("legal-window-wide-gray-233-paper-234-shadow-across-top", 150);
    shadowAcrossTop.colour = false;
    sizedAs(shadowAcrossTop, "legal", 215.9, 355.6);
    shadowAcrossTop.paper = {234, 231, 238};
    shadowAcrossTop.top = {EndKind::Backing, 24.114104787431252};
    shadowAcrossTop.bottom = {EndKind::Cut, 104.3908021319607};
    shadowAcrossTop.backing = grayRgb(233);
    shadowAcrossTop.shadowShare = 0.77212848701176617;
    shadowAcrossTop.shadowWidthMm = 0.3050413142952042;
    shadowAcrossTop.edges[kTop] = textToEdge(14.505283375697584, 0.48249855640875861);
    shadowAcrossTop.edges[kBottom] = textToEdge(15.651576138811656, 0.54383800577565156);
    shadowAcrossTop.edges[kRight] = footerBand({145, 65, 76}, 9.8665990314717291, 9.3356305938565676);
    shadowAcrossTop.noise = 1.3115760845048006;
    shadowAcrossTop.dust = 14;
    shadowAcrossTop.blur = true;
    shadowAcrossTop.noiseSeed = 18381255430948726962u;
    frames.push_back(shadowAcrossTop);
    // A legal sheet of paper 249/254/254 that fills the window on
    // near-white backing of 246, flush with its top and cut below, in gray
    // at 200 dpi with the optics' blur: a band of 237/164/120 27.1 mm deep
    // across its top with a hairline in it, bands along its other sides.
    // The hairline runs across the whole frame, a soft line within the
    // band's tone; the band is no backing, far darker than the paper, and
    // the whole frame is the sheet.
    FrameSpec hairlineAcrossTop = feederFrame("legal-filling-window-near-white-246-band-hairline-across-top", 200);
    hairlineAcrossTop.colour = false;
    sizedAs(hairlineAcrossTop, "legal", 215.9, 355.6);
    onNearWhite(hairlineAcrossTop, 246, 249);
    hairlineAcrossTop.paper = {249, 254, 254};
    hairlineAcrossTop.skewDegrees = 0.00024179484552687075;
    hairlineAcrossTop.top = {EndKind::Flush, 0};
    hairlineAcrossTop.bottom = {EndKind::Cut, 78.651147251175288};
    hairlineAcrossTop.shadowShare = 0.67106297544370186;
    hairlineAcrossTop.shadowWidthMm = 0.2041670326985994;
    hairlineAcrossTop.edges[kTop] = band(0, 27.104460533092645);
    hairlineAcrossTop.edges[kTop].rgb = {237, 164, 120};
    hairlineAcrossTop.edges[kTop].print = BandPrint::Hairline;
    hairlineAcrossTop.edges[kBottom] = band(224, 21.35447087508139);
    hairlineAcrossTop.edges[kBottom].print = BandPrint::Title;
    hairlineAcrossTop.edges[kLeft] = band(0, 31.331637137284421);
    hairlineAcrossTop.edges[kLeft].rgb = {128, 58, 27};
    hairlineAcrossTop.edges[kRight] = band(0, 34.889365972580265);
    hairlineAcrossTop.edges[kRight].rgb = {146, 24, 183};
    hairlineAcrossTop.noise = 4.1854211928132319;
    hairlineAcrossTop.dust = 27;
    hairlineAcrossTop.blur = true;
    hairlineAcrossTop.noiseSeed = 4349625192850473416u;
    frames.push_back(hairlineAcrossTop);
    return frames;
}

} // namespace imgrefine_test
