// Deskew and crop on synthetic scans: the rules of the sheet must come out
// level within 0.1 degree for skews up to 10 degrees, and the page must be
// cut to the sheet.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

using namespace imgrefine_test;

namespace {

constexpr double kMaxResidualDegrees = 0.1;
constexpr double kPaperLuma = 236; // of the synthetic sheet
enum Side { kLeft, kTop, kRight, kBottom };

const Sheet& sheetAt(uint32_t dpi)
{
    static std::map<uint32_t, Sheet> sheets;
    auto it = sheets.find(dpi);
    if (it == sheets.end()) {
        SheetOptions options;
        options.dpi = dpi;
        it = sheets.emplace(dpi, makeSheet(options)).first;
    }
    return it->second;
}

struct Measured {
    double residual = 90;
    long widthError = 0;
    long linesError = 0;
    double backingOnBorder = 1;
};

// The steepest tilt of the sheet's rules on the straightened page, where
// they sit `inset` pixels higher and `shift` pixels further left than on
// the sheet.
double steepestRuleTilt(const Sheet& sheet, const Image& out, double inset, double shift)
{
    double steepest = 0;
    for (const Rule& rule : sheet.rules)
        steepest = std::max(steepest,
                            std::fabs(ruleTiltDegrees(out, rule.y - inset, rule.x0 - shift, rule.x1 - shift, 25)));
    return steepest;
}

// Measures the straightened page against the sheet it was made from.
Measured measure(const Sheet& sheet, const Image& out, bool darkBacking)
{
    Measured m;
    const double inset = std::max(1.0, std::round(sheet.image.dpi * 0.25 / 25.4));
    if (!sheet.rules.empty())
        m.residual = steepestRuleTilt(sheet, out, inset, inset);
    m.widthError = long(out.width) - long(std::lround(sheet.image.width - 2 * inset));
    m.linesError = long(out.lines) - long(std::lround(sheet.image.lines - 2 * inset));
    std::size_t border = 0, backing = 0;
    for (uint32_t y = 0; y < out.lines; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            if (x != 0 && y != 0 && x != out.width - 1 && y != out.lines - 1)
                continue;
            ++border;
            const int v = out.luma(x, y);
            backing += darkBacking ? v < 120 : false;
        }
    m.backingOnBorder = double(backing) / double(std::max<std::size_t>(border, 1));
    return m;
}

struct Setting {
    bool darkBacking;
    bool gray;
};

class DeskewCropSkews : public testing::TestWithParam<Setting> {};

TEST_P(DeskewCropSkews, StraightensWithinATenthOfADegreeAndCropsToTheSheet)
{
    const Setting setting = GetParam();
    const Sheet& sheet = sheetAt(150);
    const double skews[] = {0.0, 0.4, -1.2, 2.5, -4.0, 6.0, -8.0, 10.0, -10.0};
    std::printf("backing %s, %s, 150 dpi, sheet %ux%u\n", setting.darkBacking ? "dark" : "light",
                setting.gray ? "gray" : "colour", sheet.image.width, sheet.image.lines);
    std::printf("  skew(deg)  residual(deg)  width err(px)  lines err(px)  backing on border\n");
    for (double skew : skews) {
        ScanOptions scanOptions;
        scanOptions.skewDegrees = skew;
        scanOptions.darkBacking = setting.darkBacking;
        scanOptions.gray = setting.gray;
        scanOptions.noiseSigma = 5;
        scanOptions.lightFalloff = 0.08;
        scanOptions.dustSpecks = 200;
        scanOptions.seed = uint32_t(100 + skew * 10);
        const Image frame = scan(sheet, scanOptions);
        CallResult outcome;
        const Image out = deskewCropPage(frame, setting.darkBacking ? 0 : 255, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        ASSERT_EQ(outcome.status, 0) << "the sheet's edges were not found at skew " << skew;
        const Measured m = measure(sheet, out, setting.darkBacking);
        std::printf("  %8.1f  %13.3f  %13ld  %13ld  %16.4f\n", skew, m.residual, m.widthError, m.linesError,
                    m.backingOnBorder);
        EXPECT_LE(m.residual, kMaxResidualDegrees) << "skew " << skew;
        // Within half a millimetre of the sheet (less the hair cut off).
        EXPECT_LE(std::labs(m.widthError), 3) << "skew " << skew;
        EXPECT_LE(std::labs(m.linesError), 3) << "skew " << skew;
        EXPECT_LE(m.backingOnBorder, 0.01) << "skew " << skew;
    }
}

INSTANTIATE_TEST_SUITE_P(Backings, DeskewCropSkews,
                         testing::Values(Setting{true, false}, Setting{false, false}, Setting{true, true},
                                         Setting{false, true}),
                         [](const testing::TestParamInfo<Setting>& info) {
                             return std::string(info.param.darkBacking ? "Dark" : "Light") +
                                    (info.param.gray ? "Gray" : "Colour");
                         });

// Share of a border of the page that shows light backing or the sheet's
// shadow: runs of 8 pixels along the outermost two rows or columns, each
// darker on average than halfway between backing and paper (ink stays well
// away from the sheet's edges).
double lightBackingOn(const Image& out, int side, double backing)
{
    constexpr uint32_t kRun = 8;
    const double level = (backing + kPaperLuma) / 2;
    const bool across = side == kTop || side == kBottom;
    const uint32_t length = across ? out.width : out.lines;
    const uint32_t last = across ? out.lines - 1 : out.width - 1;
    const uint32_t fixed[2] = {side == kTop || side == kLeft ? 0u : last, side == kTop || side == kLeft ? 1u : last - 1};
    std::size_t runs = 0, dark = 0;
    for (uint32_t start = 0; start + kRun <= length; start += kRun) {
        double sum = 0;
        for (uint32_t i = start; i < start + kRun; ++i)
            for (uint32_t f : fixed)
                sum += across ? out.luma(i, f) : out.luma(f, i);
        ++runs;
        dark += sum / (2 * kRun) < level;
    }
    return double(dark) / double(std::max<std::size_t>(runs, 1));
}

// Sheets on a light backing, grayer than the paper, that run out of the scan
// window on one side or more: the window's own straight edge is no edge of
// the sheet, so the sheet must come out as straight as a whole one, with no
// backing on the sides where its edge shows. The last sheet is wider than
// the window and longer: its leading edge alone shows.
TEST(DeskewCrop, SheetCutByTheWindowOnALightBacking)
{
    struct Case {
        double skew;
        double backing;
        double cutLeftMm, cutRightMm, cutBottomMm;
        bool gray;
    } cases[] = {
        {0.3, 215, 0, 0, 10, true},    {-0.5, 200, 0, 0, 25, false}, {3.0, 225, 0, 8, 0, true},
        {-0.3, 225, 0, 6, 12, false},  {0.5, 215, 0, 15, 8, true},   {-3.0, 200, 0, 10, 30, true},
        {0.4, 215, 10, 10, 20, false},
    };
    const Sheet& sheet = sheetAt(150);
    const double inset = std::max(1.0, std::round(sheet.image.dpi * 0.25 / 25.4));
    std::printf("  skew(deg)  backing  cut left/right/bottom(mm)  residual(deg)  backing on seen sides\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skew " << c.skew << ", backing " << c.backing << ", cut " << c.cutLeftMm
                                        << "/" << c.cutRightMm << "/" << c.cutBottomMm << " mm");
        ScanOptions scanOptions;
        scanOptions.skewDegrees = c.skew;
        scanOptions.darkBacking = false;
        scanOptions.lightBacking = c.backing;
        scanOptions.cutLeftMm = c.cutLeftMm;
        scanOptions.cutRightMm = c.cutRightMm;
        scanOptions.cutBottomMm = c.cutBottomMm;
        scanOptions.gray = c.gray;
        scanOptions.noiseSigma = 4;
        scanOptions.dustSpecks = 100;
        scanOptions.seed = uint32_t(300 + c.backing + c.skew * 10);
        const Image frame = scan(sheet, scanOptions);
        CallResult outcome;
        const Image out = deskewCropPage(frame, 255, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        ASSERT_EQ(outcome.status, 0) << "the sheet's edges were not found";
        // A cut on the left moves the rules left by about as much.
        const double shift = c.cutLeftMm * sheet.image.dpi / 25.4 + inset;
        const double residual = steepestRuleTilt(sheet, out, inset, shift);
        const bool seen[4] = {c.cutLeftMm == 0, true, c.cutRightMm == 0, c.cutBottomMm == 0};
        double backingSeen = 0;
        for (int side : {kLeft, kTop, kRight, kBottom})
            if (seen[side])
                backingSeen = std::max(backingSeen, lightBackingOn(out, side, c.backing));
        std::printf("  %9.1f  %7.0f  %8.0f / %3.0f / %-8.0f  %13.3f  %21.4f\n", c.skew, c.backing, c.cutLeftMm,
                    c.cutRightMm, c.cutBottomMm, residual, backingSeen);
        EXPECT_LE(residual, kMaxResidualDegrees);
        EXPECT_LE(backingSeen, 0.01);
        if (seen[kLeft] && seen[kRight]) {
            EXPECT_LE(std::labs(long(out.width) - long(std::lround(sheet.image.width - 2 * inset))), 3);
        }
        if (seen[kBottom]) {
            EXPECT_LE(std::labs(long(out.lines) - long(std::lround(sheet.image.lines - 2 * inset))), 3);
        }
    }
}

// A sheet with a full-width band of `band` along its top edge, `belowMm`
// below the edge, holding a white title.
Sheet sheetWithABand(uint32_t dpi, const std::array<uint8_t, 3>& band, double bandMm, double belowMm,
                     Content content)
{
    SheetOptions options;
    options.dpi = dpi;
    options.bandMm = bandMm;
    options.bandInsetMm = belowMm;
    options.content = content;
    std::copy(band.begin(), band.end(), options.bandRgb);
    return makeSheet(options);
}

// A sheet whose top edge is a full-width band (a title bar), laid on the
// dark backing. The default band, dark blue, is nearly as dark as the
// backing, but in colour it is coloured and the backing is not, and in
// gray it lies within the sheet's straight outline at a level of its own.
// Either way it stays on the page. A coloured band as dark as the backing
// is told apart by its colour alone, however faint: measured along whole
// lines, a colour of 20 stands out from the backing's noise. In gray, a
// band of any width with its title stays, the crop starting where the
// backing ends. A gray strip on the backing that runs along the sheet's
// edge and past both its ends, with nothing printed on it, is no band of
// the sheet. On a sheet as wide as the scan window no backing shows beside
// the band: nothing there tells against it, and it stays, also below a
// strip of white paper.
TEST(DeskewCrop, SheetWithADarkBandAtItsTopEdge)
{
    struct Case {
        double skew;
        bool gray;
        double bandMm = 18;
        std::array<uint8_t, 3> band = {25, 45, 125}; // dark blue
        bool kept = true;                            // the band stays on the page
        double stripMm = 0;                          // a gray strip along the sheet's top edge, no band
        Content content = Content::Full;             // a wide band clear of the sheet's print
        bool windowWide = false;                     // the sheet as wide as the scan window
        double belowMm = 0;                          // white paper above the band
    };
    const std::array<uint8_t, 3> backingBlue = {10, 22, 76}; // as bright as the backing, colour 66
    const std::array<uint8_t, 3> tintedBlue = {12, 24, 54};  // as bright as the backing, colour 42
    const std::array<uint8_t, 3> paleBlue = {14, 24, 40};    // as bright as the backing, colour 26
    const std::array<uint8_t, 3> faintBlue = {16, 24, 36};   // as bright as the backing, colour 20
    const std::array<uint8_t, 3> darkGray = {47, 47, 47};
    const Case cases[] = {
        {0.0, false},
        {0.4, false},
        {-2.0, false},
        {5.0, false},
        {0.0, true},
        {0.4, true},
        {-2.0, true},
        {5.0, true},
        {1.5, false, 18, backingBlue},
        {0.0, false, 18, tintedBlue},
        {0.0, false, 18, faintBlue},
        {0.4, false, 18, paleBlue},
        {-1.0, true, 30, darkGray, true, 0, Content::ShortLine},
        {0.4, true, 45, darkGray, true, 0, Content::ShortLine},
        {2.0, true, 0, darkGray, false, 8},
        {0.0, true, 18, darkGray, true, 0, Content::Full, true},
        {0.0, true, 10, darkGray, true, 0, Content::Full, true},
        {0.0, false, 18, {25, 45, 125}, true, 0, Content::Full, true},
        {0.0, true, 18, darkGray, true, 0, Content::Full, true, 2.5},
    };
    std::printf("  skew(deg)  kind    band(mm)  strip(mm)  residual(deg)  lines err(px)  top rows: blue over red / gray\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skew " << c.skew << (c.gray ? ", gray" : ", colour") << ", band " << c.bandMm
                                        << " mm of " << int(c.band[0]) << "/" << int(c.band[1]) << "/"
                                        << int(c.band[2]) << ", strip " << c.stripMm << " mm"
                                        << (c.windowWide ? ", as wide as the window" : "") << ", " << c.belowMm
                                        << " mm below the edge");
        const Sheet sheet = sheetWithABand(150, c.band, c.bandMm, c.belowMm, c.content);
        const double inset = std::max(1.0, std::round(sheet.image.dpi * 0.25 / 25.4));
        ScanOptions scanOptions;
        scanOptions.windowWide = c.windowWide;
        scanOptions.skewDegrees = c.skew;
        scanOptions.gray = c.gray;
        scanOptions.noiseSigma = 5;
        scanOptions.lightFalloff = 0.08;
        scanOptions.dustSpecks = 100;
        scanOptions.stripAboveMm = c.stripMm;
        scanOptions.seed = uint32_t(500 + c.skew * 10);
        const Image frame = scan(sheet, scanOptions);
        CallResult outcome;
        const Image out = deskewCropPage(frame, 0, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        ASSERT_EQ(outcome.status, 0) << "the sheet's edges were not found";
        // Without its band, the page starts below it, a little way in.
        const double bandLines = c.kept ? 0 : std::round(c.bandMm * sheet.image.dpi / 25.4);
        const double residual = steepestRuleTilt(sheet, out, inset + bandLines, inset);
        const long linesError = long(out.lines) - long(std::lround(sheet.image.lines - 2 * inset - bandLines));
        // The top two rows, away from the corners: blue over red, or gray.
        double blueOverRed = 0, gray = 0;
        std::size_t samples = 0;
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = out.width / 10; x < out.width * 9 / 10; ++x, ++samples) {
                gray += out.luma(x, y);
                if (!c.gray)
                    blueOverRed += double(out.pixel(x, y)[2]) - out.pixel(x, y)[0];
            }
        blueOverRed /= double(std::max<std::size_t>(samples, 1));
        gray /= double(std::max<std::size_t>(samples, 1));
        std::printf("  %9.1f  %-6s  %8.0f  %9.0f  %13.3f  %13ld  %11.1f / %5.1f\n", c.skew, c.gray ? "gray" : "colour",
                    c.bandMm, c.stripMm, residual, linesError, blueOverRed, gray);
        EXPECT_LE(residual, kMaxResidualDegrees);
        EXPECT_LE(std::labs(linesError), 3);
        EXPECT_LE(std::labs(long(out.width) - long(std::lround(sheet.image.width - 2 * inset))), 3);
        if (c.kept) {
            // The band, not the backing (24 in gray, blue over red 4): the
            // default band is about 47 in gray and 100 blue over red.
            const double bandGray = (3.0 * c.band[0] + 6.0 * c.band[1] + c.band[2]) / 10;
            EXPECT_GE(gray, bandGray - 9);
            if (!c.gray) {
                EXPECT_GE(blueOverRed, 0.6 * (c.band[2] - c.band[0]));
            }
        } else {
            EXPECT_GE(gray, kPaperLuma - 40); // the paper below the band
        }
    }
}

// Rows [top, bottom) of a page, all across.
Area rowsOf(const Image& page, uint32_t top, uint32_t bottom)
{
    return {0, top, page.width, bottom};
}

// Median of a page's values over an area: channel `channel`, or the luma
// with -1.
double medianIn(const Image& page, const Area& area, int channel)
{
    std::vector<int> values;
    for (uint32_t y = area.y0; y < area.y1 && y < page.lines; ++y)
        for (uint32_t x = area.x0; x < area.x1 && x < page.width; ++x)
            values.push_back(channel < 0 ? page.luma(x, y) : page.pixel(x, y)[channel]);
    if (values.empty())
        return -1;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Pixels of an area lighter than `level`.
std::size_t lighterIn(const Image& page, const Area& area, double level)
{
    std::size_t count = 0;
    for (uint32_t y = area.y0; y < area.y1 && y < page.lines; ++y)
        for (uint32_t x = area.x0; x < area.x1 && x < page.width; ++x)
            count += page.luma(x, y) > level;
    return count;
}

// A sheet as wide as the scan window, on the white backing, with a header
// band along its top edge that holds a white title (a letterhead, a form).
// The frame shows no backing beside the sheet: along its sides it shows
// the band above the paper, a level that is neither the paper's nor the
// backing's. The band is the sheet's: the page keeps the sheet's height,
// the band's rows with their tone and the title lighter than the band,
// for dark and light gray bands, coloured bars, bands of 10 to 45 mm and
// a band below a strip of white paper at the sheet's edge. So it is where
// the sheet fills the frame, with no backing above or below it, and where
// the backing shows below it only.
TEST(DeskewCrop, WindowWideSheetKeepsTheHeaderBandAtItsTopEdge)
{
    struct Case {
        std::array<uint8_t, 3> band;
        bool gray;
        double bandMm = 18;
        double belowMm = 0; // white paper above the band
        Content content = Content::Full; // a wide band clear of the sheet's print
        double backingAboveMm = 12, backingBelowMm = 12;
        uint32_t dpi = 100;
    };
    auto level = [](uint8_t v) { return std::array<uint8_t, 3>{v, v, v}; };
    const std::array<uint8_t, 3> lightBlue = {173, 216, 230}, mustard = {225, 173, 60};
    std::vector<Case> cases;
    for (const bool gray : {true, false})
        for (const std::array<uint8_t, 3>& band : {level(60), level(100), level(140), level(170), level(190),
                                                   lightBlue, mustard})
            cases.push_back({band, gray});
    cases.push_back({level(140), true, 10});
    cases.push_back({level(170), false, 30, 0, Content::ShortLine});
    cases.push_back({level(190), true, 45, 0, Content::ShortLine});
    cases.push_back({level(170), true, 18, 2.5});
    cases.push_back({mustard, false, 18, 2.5});
    cases.push_back({level(140), true, 10, 0, Content::Full, 0, 0});
    cases.push_back({level(190), true, 45, 0, Content::ShortLine, 0, 0});
    cases.push_back({level(170), true, 18, 2.5, Content::Full, 0, 0});
    // The sheet's heading runs across the band's lower edge.
    cases.push_back({level(170), true, 26, 0, Content::Full, 0, 0});
    cases.push_back({level(170), true, 30.5, 0, Content::Full, 0, 0, 150});
    cases.push_back({level(170), false, 30, 0, Content::ShortLine, 0, 5});
    std::printf("  kind    band (rgb)   band(mm)  below(mm)  backing above/below(mm)  lines err(px)  band's level  title"
                " pixels kept\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.gray ? "gray" : "colour") << ", band "
                                        << int(c.band[0]) << "/" << int(c.band[1]) << "/" << int(c.band[2]) << " of "
                                        << c.bandMm << " mm, " << c.belowMm << " mm below the edge, backing "
                                        << c.backingAboveMm << " mm above and " << c.backingBelowMm << " mm below, "
                                        << c.dpi << " dpi");
        const Sheet sheet = sheetWithABand(c.dpi, c.band, c.bandMm, c.belowMm, c.content);
        ScanOptions scanOptions;
        scanOptions.darkBacking = false;
        scanOptions.windowWide = true;
        scanOptions.backingAboveMm = c.backingAboveMm;
        scanOptions.backingBelowMm = c.backingBelowMm;
        scanOptions.gray = c.gray;
        scanOptions.noiseSigma = 4;
        scanOptions.dustSpecks = 50;
        scanOptions.seed = uint32_t(900 + c.band[0] + c.bandMm);
        const Image frame = scan(sheet, scanOptions);
        CallResult outcome;
        const Image out = deskewCropPage(frame, 255, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        if (c.backingAboveMm > 0 || c.backingBelowMm > 0) {
            ASSERT_EQ(outcome.status, 0) << "the sheet's edges were not found";
        }
        const double inset = std::max(1.0, std::round(sheet.image.dpi * 0.25 / 25.4));
        const long linesError = long(out.lines) - long(std::lround(sheet.image.lines - 2 * inset));
        // The band's rows on the sheet, a little way in, and on the page.
        const double mm = sheet.image.dpi / 25.4, in = 2 * inset;
        const uint32_t bandTop = uint32_t(std::lround(c.belowMm * mm + in));
        const uint32_t bandBottom = uint32_t(std::lround((c.belowMm + c.bandMm) * mm - in));
        const uint32_t pageTop = bandTop - uint32_t(inset), pageBottom = bandBottom - uint32_t(inset);
        const double bandGray = (3.0 * c.band[0] + 6.0 * c.band[1] + c.band[2]) / 10;
        const double bandLevel = medianIn(out, rowsOf(out, pageTop, pageBottom), -1);
        const double titleLevel = (bandGray + kPaperLuma) / 2;
        const std::size_t titleOnSheet = lighterIn(sheet.image, rowsOf(sheet.image, bandTop, bandBottom), titleLevel);
        const std::size_t titleOnPage = lighterIn(out, rowsOf(out, pageTop, pageBottom), titleLevel);
        std::printf("  %-6s  %3d/%3d/%3d  %8.1f  %9.1f  %11.0f / %-11.0f  %13ld  %5.0f / %-5.0f  %8zu of %zu\n",
                    c.gray ? "gray" : "colour", c.band[0], c.band[1], c.band[2], c.bandMm, c.belowMm, c.backingAboveMm,
                    c.backingBelowMm, linesError, bandLevel, bandGray, titleOnPage, titleOnSheet);
        EXPECT_LE(std::labs(linesError), 3);
        EXPECT_LE(std::labs(long(out.width) - long(std::lround(sheet.image.width - 2 * inset))), 3);
        EXPECT_LE(std::fabs(bandLevel - bandGray), 10);
        if (!c.gray) {
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_LE(std::fabs(medianIn(out, rowsOf(out, pageTop, pageBottom), channel) - c.band[channel]), 12)
                    << "channel " << channel;
            }
        }
        EXPECT_GT(titleOnSheet, 0u);
        EXPECT_GE(double(titleOnPage), 0.7 * double(titleOnSheet));
    }
}

// Where the frame shows the backing around a sheet as wide as the scan
// window.
enum class BackingShown { None, Below, Above, Both };

const char* nameOf(BackingShown shown)
{
    const char* const names[] = {"no backing", "backing below", "backing above", "backing at both ends"};
    return names[int(shown)];
}

const char* nameOf(BandEdge edge)
{
    const char* const names[] = {"header", "footer", "sidebar", "header and footer"};
    return names[int(edge)];
}

// A sheet as wide as the scan window, on the white backing, with a band
// along an edge that holds a white title: a header, a footer, a
// full-height sidebar, or a header and a footer; dark to light gray or a
// coloured bar, scanned in gray. The frame shows the backing nowhere (the
// sheet fills it, as the simulated scanner's pages do), only below the
// sheet (a feeder that starts at the leading edge), only above it, or at
// both ends; less of it than of the band. Where no backing shows, nothing
// is backing; where it shows, it goes. Each band stays with its rows, its
// tone and its title, and no backing is left: the page is the sheet less
// a hair at each edge.
class SheetAsWideAsTheWindow : public testing::TestWithParam<BandEdge> {};

TEST_P(SheetAsWideAsTheWindow, KeepsItsBandWhereverTheBackingShows)
{
    constexpr double kBandMm = 18, kBackingMm = 10;
    const BandEdge edge = GetParam();
    using Rgb = std::array<uint8_t, 3>;
    auto level = [](uint8_t v) { return Rgb{v, v, v}; };
    const Rgb steelBlue = {173, 216, 230}, mustard = {225, 173, 60};
    // Every band as a header; at the other edges a dark band, a middle
    // one, a light one, the lightest and a coloured bar.
    const std::vector<Rgb> bands =
        edge == BandEdge::Top
            ? std::vector<Rgb>{level(60), level(100), level(140), level(170), level(190), level(220), steelBlue, mustard}
            : std::vector<Rgb>{level(100), level(140), level(190), level(220), mustard};
    std::printf("  band               backing               band (rgb)   width/lines err(px)  band's level  title pixels"
                " kept\n");
    for (const Rgb& band : bands) {
        SheetOptions options;
        options.dpi = 100;
        options.bandMm = kBandMm;
        options.bandEdge = edge;
        std::copy(band.begin(), band.end(), options.bandRgb);
        const Sheet sheet = makeSheet(options);
        const double inset = std::max(1.0, std::round(sheet.image.dpi * 0.25 / 25.4));
        const double bandGray = (3.0 * band[0] + 6.0 * band[1] + band[2]) / 10;
        const double titleLevel = (bandGray + kPaperLuma) / 2;
        // Each band a little way in, on the sheet and on the page, where the
        // sheet starts a hair in.
        const uint32_t in = uint32_t(2 * inset + 3);
        auto onPage = [&](uint32_t v) { return v > inset ? v - uint32_t(inset) : 0; };
        std::vector<Area> bandsOnPage;
        std::vector<std::size_t> titleOnSheet;
        for (const Area& area : bandAreas(options)) {
            const Area within = {area.x0 + in, area.y0 + in, area.x1 - in, area.y1 - in};
            bandsOnPage.push_back({onPage(within.x0), onPage(within.y0), onPage(within.x1), onPage(within.y1)});
            titleOnSheet.push_back(lighterIn(sheet.image, within, titleLevel));
            ASSERT_GT(titleOnSheet.back(), 0u);
        }
        for (const BackingShown shown :
             {BackingShown::None, BackingShown::Below, BackingShown::Above, BackingShown::Both}) {
            SCOPED_TRACE(testing::Message() << nameOf(edge) << " of " << int(band[0]) << "/" << int(band[1]) << "/"
                                            << int(band[2]) << ", " << nameOf(shown));
            ScanOptions scanOptions;
            scanOptions.darkBacking = false;
            scanOptions.windowWide = true;
            const bool above = shown == BackingShown::Above || shown == BackingShown::Both;
            const bool below = shown == BackingShown::Below || shown == BackingShown::Both;
            scanOptions.backingAboveMm = above ? kBackingMm : 0;
            scanOptions.backingBelowMm = below ? kBackingMm : 0;
            scanOptions.gray = true;
            scanOptions.noiseSigma = 4;
            scanOptions.dustSpecks = 20;
            scanOptions.seed = uint32_t(1000 + band[0] + 7 * int(shown) + 31 * int(edge));
            CallResult outcome;
            const Image out = deskewCropPage(scan(sheet, scanOptions), 255, &outcome);
            ASSERT_EQ(outcome.returned, 0);
            const long widthError = long(out.width) - long(std::lround(sheet.image.width - 2 * inset));
            const long linesError = long(out.lines) - long(std::lround(sheet.image.lines - 2 * inset));
            EXPECT_LE(std::labs(widthError), 3);
            EXPECT_LE(std::labs(linesError), 3);
            for (std::size_t k = 0; k < bandsOnPage.size(); ++k) {
                const double bandLevel = medianIn(out, bandsOnPage[k], -1);
                const std::size_t titleOnPage = lighterIn(out, bandsOnPage[k], titleLevel);
                std::printf("  %-17s  %-20s  %3d/%3d/%3d  %9ld / %-7ld  %5.0f / %-5.0f  %8zu of %zu\n", nameOf(edge),
                            nameOf(shown), band[0], band[1], band[2], widthError, linesError, bandLevel, bandGray,
                            titleOnPage, titleOnSheet[k]);
                EXPECT_LE(std::fabs(bandLevel - bandGray), 10) << "band " << k;
                EXPECT_GE(double(titleOnPage), 0.7 * double(titleOnSheet[k])) << "band " << k;
            }
        }
    }
}

std::string testNameOf(const testing::TestParamInfo<BandEdge>& info)
{
    const char* const names[] = {"Header", "Footer", "Sidebar", "HeaderAndFooter"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Edges, SheetAsWideAsTheWindow,
                         testing::Values(BandEdge::Top, BandEdge::Bottom, BandEdge::Left, BandEdge::TopAndBottom),
                         testNameOf);

// A sheet as wide as the scan window that fills the frame, turned about a
// degree: the backing shows only in the thin wedges at its corners, where
// its edges throw their shadow, and the window cuts the sheet's top, where
// a header band runs. The band's lower edge is no edge of the sheet: the
// page keeps the band with its title and reaches the frame's top.
TEST(DeskewCrop, FrameFillingSheetTurnedADegreeKeepsTheBandAtItsCutEdge)
{
    constexpr double kBandMm = 18;
    std::printf("  skew(deg)  band  lines err(px)  band's level  title pixels kept\n");
    for (const double skew : {1.0, -1.0})
        for (const uint8_t gray : {uint8_t(100), uint8_t(170)}) {
            SCOPED_TRACE(testing::Message() << "skew " << skew << ", band " << int(gray));
            const Sheet sheet = sheetWithABand(150, {gray, gray, gray}, kBandMm, 0, Content::Full);
            ScanOptions scanOptions;
            scanOptions.darkBacking = false;
            scanOptions.windowWide = true;
            scanOptions.backingAboveMm = 0;
            scanOptions.backingBelowMm = 0;
            scanOptions.skewDegrees = skew;
            scanOptions.gray = true;
            scanOptions.noiseSigma = 4;
            scanOptions.seed = uint32_t(1200 + gray + skew * 10);
            const Image frame = scan(sheet, scanOptions);
            CallResult outcome;
            const Image out = deskewCropPage(frame, 255, &outcome);
            ASSERT_EQ(outcome.returned, 0);
            const double inset = std::max(1.0, std::round(sheet.image.dpi * 0.25 / 25.4));
            // The window cuts the turned sheet's top corners off: the page
            // may lose up to the turn's rise across the sheet there.
            const double rise = sheet.image.width * std::tan(std::fabs(skew) * 3.14159265358979323846 / 180);
            const long linesError = long(out.lines) - long(std::lround(sheet.image.lines - 2 * inset));
            const double mm = sheet.image.dpi / 25.4;
            const uint32_t bandBottom = uint32_t(std::lround(kBandMm * mm - rise - 2 * inset));
            const Area band = {out.width / 5, uint32_t(rise + 2 * inset), out.width * 4 / 5, bandBottom};
            const double bandLevel = medianIn(out, band, -1);
            const double titleLevel = (gray + kPaperLuma) / 2;
            const Area onSheet = {band.x0, uint32_t(2 * rise + 2 * inset), band.x1, uint32_t(kBandMm * mm - 2 * rise)};
            const std::size_t titleOnSheet = lighterIn(sheet.image, onSheet, titleLevel);
            const std::size_t titleOnPage = lighterIn(out, band, titleLevel);
            std::printf("  %9.1f  %4d  %13ld  %5.0f  %8zu of %zu\n", skew, gray, linesError, bandLevel, titleOnPage,
                        titleOnSheet);
            EXPECT_GE(double(linesError), -rise - 3);
            EXPECT_LE(std::fabs(bandLevel - gray), 12);
            EXPECT_GE(double(titleOnPage), 0.7 * double(titleOnSheet));
        }
}

// A card (90 x 60 mm, lines of print) laid on a light backing grayer than
// the paper, far from the frame's sides, under light from one side that
// lifts the left half of the frame to the paper's level. The edge of that
// light is sharp along one of the frame's ends and spreads into an 80 mm
// ramp along the other.
Image cardUnderSideLight(bool sharpAtTop)
{
    constexpr double kBacking = 200, kCard = 236, kPrint = 40, kLift = 0.15;
    Image frame;
    frame.dpi = 100;
    const double mm = frame.dpi / 25.4;
    frame.width = uint32_t(216 * mm);
    frame.lines = uint32_t(297 * mm);
    frame.data.resize(std::size_t(frame.width) * frame.lines);
    const double cardWidth = 90 * mm, cardLines = 60 * mm;
    const double left = (frame.width - cardWidth) / 2, top = (frame.lines - cardLines) / 2;
    const double lightEdge = frame.width / 2.0, ramp = 80 * mm;
    uint64_t state = 7;
    auto noise = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (double((state >> 33) % 1000) / 1000.0 - 0.5) * 8;
    };
    for (uint32_t y = 0; y < frame.lines; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const double cx = x + 0.5 - left, cy = y + 0.5 - top;
            const bool card = cx >= 0 && cx < cardWidth && cy >= 0 && cy < cardLines;
            const bool print = card && int(cy) % 30 == 15 && cx > 30 && cx < cardWidth - 30;
            const double sharp = x + 0.5 < lightEdge ? 1 : 0;
            const double soft = std::clamp(0.5 - (x + 0.5 - lightEdge) / ramp, 0.0, 1.0);
            const double down = double(y) / (frame.lines - 1);
            const double lit = sharpAtTop ? (1 - down) * sharp + down * soft : (1 - down) * soft + down * sharp;
            const double value = (print ? kPrint : card ? kCard : kBacking) * (1 + kLift * lit);
            frame.data[std::size_t(y) * frame.width + x] = uint8_t(std::clamp(value + noise(), 0.0, 255.0));
        }
    return frame;
}

// Where the scan window cuts the sheet, the frame shows the paper's level
// between two of the sheet's edges, stepping at both ends. The lit backing
// above also shows the paper's level along the frame, and the level runs
// on inward, but it steps at one end only: it is no window cut, and the
// card is cropped as under even light.
TEST(DeskewCrop, BackingLitToThePapersLevelIsNoWindowCut)
{
    for (const bool sharpAtTop : {true, false}) {
        SCOPED_TRACE(sharpAtTop ? "light's edge sharp at the top" : "light's edge sharp at the bottom");
        const Image frame = cardUnderSideLight(sharpAtTop);
        CallResult outcome;
        const Image out = deskewCropPage(frame, 255, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        EXPECT_EQ(outcome.status, 0);
        const double inset = std::max(1.0, std::round(frame.dpi * 0.25 / 25.4));
        const double mm = frame.dpi / 25.4;
        std::printf("  card under side light, sharp at the %s: %u x %u (card %.0f x %.0f)\n",
                    sharpAtTop ? "top" : "bottom", out.width, out.lines, 90 * mm, 60 * mm);
        EXPECT_LE(std::fabs(out.width - (90 * mm - 2 * inset)), 3);
        EXPECT_LE(std::fabs(out.lines - (60 * mm - 2 * inset)), 3);
    }
}

// Cut by the scan window on three sides, a sheet shows one edge of its
// own; torn off crooked, that edge runs off the sheet's print. The text's
// skew then has the last word: the print comes out level.
TEST(DeskewCrop, SheetCutOnThreeSidesWithATornEdgeFollowsItsText)
{
    struct Case {
        double skew;
        double tear;
        bool darkBacking;
        bool gray;
    } cases[] = {
        {2.0, 1.0, true, true},
        {-1.5, -0.8, false, false},
        {0.5, 1.2, true, false},
        {-3.0, 0.6, false, true},
    };
    const Sheet& sheet = sheetAt(150);
    const double inset = std::max(1.0, std::round(sheet.image.dpi * 0.25 / 25.4));
    std::printf("  skew(deg)  tear(deg)  backing  residual(deg)\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skew " << c.skew << ", tear " << c.tear
                                        << (c.darkBacking ? ", dark backing" : ", light backing"));
        ScanOptions scanOptions;
        scanOptions.skewDegrees = c.skew;
        scanOptions.tornTopDegrees = c.tear;
        scanOptions.darkBacking = c.darkBacking;
        scanOptions.lightBacking = 215;
        scanOptions.cutLeftMm = 10;
        scanOptions.cutRightMm = 10;
        scanOptions.cutBottomMm = 20;
        scanOptions.gray = c.gray;
        scanOptions.noiseSigma = 4;
        scanOptions.dustSpecks = 100;
        scanOptions.seed = uint32_t(700 + c.skew * 10);
        const Image frame = scan(sheet, scanOptions);
        CallResult outcome;
        const Image out = deskewCropPage(frame, c.darkBacking ? 0 : 255, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        ASSERT_EQ(outcome.status, 0) << "the sheet's edge was not found";
        const double shift = scanOptions.cutLeftMm * sheet.image.dpi / 25.4 + inset;
        const double residual = steepestRuleTilt(sheet, out, inset, shift);
        std::printf("  %9.1f  %9.1f  %7s  %13.3f\n", c.skew, c.tear, c.darkBacking ? "dark" : "light", residual);
        EXPECT_LE(residual, kMaxResidualDegrees);
    }
}

// Uneven light moves none of the sheet's bounds: the page is cropped as it
// is under even light and comes out as level. Light falling off toward the
// frame at one end only (the top 40 mm get up to 30 % less) darkens the
// backing there and the sheet's top with it. Light falling off across the whole frame, left to
// right or top to bottom, spreads the backing's level and the paper's into
// each other; with the sheet cut by the scan window on the right and at
// the bottom, the backing along a cut side falls off along it or across it.
TEST(DeskewCrop, LightFallingOffCropsAsEvenLight)
{
    struct Case {
        double skew;
        bool gray;
        double topFalloff, acrossFalloff, downFalloff;
        double cutRightMm, cutBottomMm;
    } cases[] = {
        {0.4, true, 0.3, 0, 0, 0, 0},        {-2.5, true, 0.3, 0, 0, 0, 0},
        {0.4, false, 0.3, 0, 0, 0, 0},       {-2.5, false, 0.3, 0, 0, 0, 0},
        {0.4, true, 0, 0.12, 0, 10, 15},     {0.4, false, 0, 0.12, 0, 10, 15},
        {0.4, true, 0, 0, 0.12, 10, 15},     {-2.5, false, 0, 0.3, 0, 15, 15},
        {-2.5, true, 0, 0, 0.3, 15, 15},     {2.0, false, 0, 0.15, 0.15, 15, 15},
        {0.4, true, 0, 0.05, 0, 0, 25},
    };
    const Sheet& sheet = sheetAt(150);
    const double inset = std::max(1.0, std::round(sheet.image.dpi * 0.25 / 25.4));
    std::printf("  kind    skew(deg)  falloff top/across/down  cut right/bottom(mm)  size even light  size falling off"
                "  residual(deg)\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skew " << c.skew << (c.gray ? ", gray" : ", colour") << ", falloff "
                                        << c.topFalloff << "/" << c.acrossFalloff << "/" << c.downFalloff << ", cut "
                                        << c.cutRightMm << "/" << c.cutBottomMm << " mm");
        ScanOptions scanOptions;
        scanOptions.skewDegrees = c.skew;
        scanOptions.darkBacking = false;
        scanOptions.lightBacking = 215;
        scanOptions.gray = c.gray;
        scanOptions.noiseSigma = 4;
        scanOptions.cutRightMm = c.cutRightMm;
        scanOptions.cutBottomMm = c.cutBottomMm;
        scanOptions.seed = uint32_t(800 + c.skew * 10);
        CallResult even, falling;
        const Image evenOut = deskewCropPage(scan(sheet, scanOptions), 255, &even);
        scanOptions.topFalloff = c.topFalloff;
        scanOptions.lightFalloff = c.acrossFalloff;
        scanOptions.lightFalloffDown = c.downFalloff;
        const Image out = deskewCropPage(scan(sheet, scanOptions), 255, &falling);
        ASSERT_EQ(even.status, 0);
        ASSERT_EQ(falling.returned, 0);
        ASSERT_EQ(falling.status, 0) << "the sheet's edges were not found";
        const double residual = steepestRuleTilt(sheet, out, inset, inset);
        std::printf("  %-6s  %9.1f  %8.2f / %4.2f / %4.2f  %13.0f / %-6.0f  %7u x %-5u  %8u x %-5u  %13.3f\n",
                    c.gray ? "gray" : "colour", c.skew, c.topFalloff, c.acrossFalloff, c.downFalloff, c.cutRightMm,
                    c.cutBottomMm, evenOut.width, evenOut.lines, out.width, out.lines, residual);
        EXPECT_LE(std::labs(long(out.width) - long(evenOut.width)), 2);
        EXPECT_LE(std::labs(long(out.lines) - long(evenOut.lines)), 2);
        EXPECT_LE(residual, kMaxResidualDegrees);
    }
}

TEST(DeskewCrop, A4At300DpiWithPunchHoles)
{
    const Sheet& sheet = sheetAt(300);
    ScanOptions scanOptions;
    scanOptions.skewDegrees = -3.3;
    scanOptions.gray = true;
    scanOptions.punchHoles = true;
    scanOptions.noiseSigma = 6;
    const Image frame = scan(sheet, scanOptions);
    CallResult outcome;
    const Image out = deskewCropPage(frame, 0, &outcome);
    ASSERT_EQ(outcome.returned, 0);
    ASSERT_EQ(outcome.status, 0);
    const Measured m = measure(sheet, out, true);
    std::printf("300 dpi gray, skew -3.3, punch holes: residual %.3f deg, size error %ld x %ld px\n", m.residual,
                m.widthError, m.linesError);
    EXPECT_LE(m.residual, kMaxResidualDegrees);
    EXPECT_LE(std::labs(m.widthError), 4);
    EXPECT_LE(std::labs(m.linesError), 4);
}

TEST(DeskewCrop, SheetFillingTheFrameIsStraightenedByItsText)
{
    const Sheet& sheet = sheetAt(150);
    ScanOptions scanOptions;
    scanOptions.skewDegrees = 2.0;
    scanOptions.marginMm = -12; // the frame shows paper only
    scanOptions.gray = true;
    const Image frame = scan(sheet, scanOptions);
    CallResult outcome;
    const Image out = deskewCropPage(frame, 0, &outcome);
    ASSERT_EQ(outcome.returned, 0);
    EXPECT_EQ(outcome.status, kIRStatusContentDeskewed);
    ASSERT_EQ(out.width, frame.width);
    ASSERT_EQ(out.lines, frame.lines);
    // The thick rule, now level, runs through the middle of the frame at
    // the sheet's offset.
    const double dy = (frame.lines - double(sheet.image.lines)) / 2;
    const double dx = (frame.width - double(sheet.image.width)) / 2;
    const Rule& rule = sheet.rules.front();
    const double tilt = ruleTiltDegrees(out, rule.y + dy, rule.x0 + dx + 40, rule.x1 + dx - 40, 30);
    std::printf("paper-only frame, skew 2.0: residual from the text %.3f deg\n", std::fabs(tilt));
    EXPECT_LE(std::fabs(tilt), kMaxResidualDegrees);
}

TEST(DeskewCrop, DeskewOnlyKeepsTheFrameAndCropOnlyCutsTheUprightBox)
{
    const Sheet& sheet = sheetAt(150);
    ScanOptions scanOptions;
    scanOptions.skewDegrees = 5;
    scanOptions.gray = true;
    const Image frame = scan(sheet, scanOptions);
    const double a = 5 * 3.14159265358979323846 / 180;
    const double boxWidth = sheet.image.width * std::cos(a) + sheet.image.lines * std::sin(a);
    const double boxLines = sheet.image.width * std::sin(a) + sheet.image.lines * std::cos(a);
    for (int deskew : {0, 1}) {
        IRParamBlock block = blockFor(frame);
        block.operationMode = block.pixelType;
        block.deskewEnable = uint8_t(deskew);
        block.cropEnable = uint8_t(1 - deskew);
        Image work = frame;
        ResultBuffer result;
        const CallResult r = callImage(DeskewCrop, work.data.data(), &result.data, block);
        ASSERT_EQ(r.returned, 0);
        EXPECT_EQ(r.status, 0);
        const uint32_t width = block.resultWidth, lines = block.resultLines;
        if (deskew) {
            EXPECT_EQ(width, frame.width);
            EXPECT_EQ(lines, frame.lines);
        } else {
            EXPECT_NEAR(width, boxWidth, 6);
            EXPECT_NEAR(lines, boxLines, 6);
        }
    }
}

// Without a sheet to find, the frame comes back as it was: a small scrap or
// blob on the backing is no sheet to crop to.
TEST(DeskewCrop, FrameWithoutASheetComesBackUnchanged)
{
    struct Case {
        const char* name;
        int blobSize; // pixels square, 0 for none
        uint8_t blobValue;
    } cases[] = {
        {"pure backing", 0, 0},
        {"backing with a small light blob", 24, 220},
        {"backing with a small blob of paper grey", 12, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image frame;
        frame.width = 400;
        frame.lines = 300;
        frame.dpi = 100;
        frame.data.assign(std::size_t(frame.width) * frame.lines, 30);
        for (int y = 0; y < c.blobSize; ++y)
            for (int x = 0; x < c.blobSize; ++x)
                frame.data[std::size_t(140 + y) * frame.width + 230 + std::size_t(x)] = c.blobValue;
        CallResult outcome;
        const Image out = deskewCropPage(frame, 0, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        EXPECT_EQ(outcome.status, kIRStatusUnchanged);
        EXPECT_EQ(out.width, frame.width);
        EXPECT_EQ(out.lines, frame.lines);
        EXPECT_EQ(out.data, frame.data);
    }
}

// A sheet 3.4 m long on a backing that clips to black or to white: the lines
// along its sides hold thousands of points of one tone. The sheet
// is cut out whole, as a short one is.
TEST(DeskewCrop, LongSheetOnABackingOfOneToneIsCutOutWhole)
{
    const uint32_t width = 700, lines = 20000, margin = 50;
    for (const uint8_t backing : {uint8_t(0), uint8_t(255)}) {
        SCOPED_TRACE(backing == 0 ? "black backing" : "white backing");
        Image frame;
        frame.width = width;
        frame.lines = lines;
        frame.dpi = 150;
        frame.data.assign(std::size_t(width) * lines, backing);
        uint32_t state = 7;
        const auto noise = [&state] { // -4 .. 3
            state = state * 1664525u + 1013904223u;
            return int(state >> 29) - 4;
        };
        for (uint32_t y = margin; y < lines - margin; ++y)
            for (uint32_t x = margin; x < width - margin; ++x) {
                // Lines of text every 40 rows, words 30 px long with 10 px gaps.
                const bool print = (y - margin) % 40 >= 20 && (y - margin) % 40 < 28 && x >= margin + 40 &&
                                   x < width - margin - 40 && (x - margin) % 40 < 30;
                frame.data[std::size_t(y) * width + x] = uint8_t((print ? 40 : 220) + noise());
            }
        CallResult outcome;
        const Image out = deskewCropPage(frame, backing, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        const double inset = std::max(1.0, std::round(frame.dpi * 0.25 / 25.4));
        std::printf("  long sheet on %d: %u x %u (sheet %u x %u)\n", backing, out.width, out.lines,
                    width - 2 * margin, lines - 2 * margin);
        EXPECT_LE(std::fabs(out.width - (width - 2 * margin - 2 * inset)), 3);
        EXPECT_LE(std::fabs(out.lines - (lines - 2 * margin - 2 * inset)), 3);
    }
}

} // namespace
