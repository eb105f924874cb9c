// The scan area's arithmetic: paper lists and areas, units and their round
// trip, the clamps, the preview scene, rulers, additional length and the
// orientation swap, with the device values that may be 0 or out of range.
#include "scanarea.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// What a two-decimal spin box keeps of a shown value.
double twoDecimals(double value)
{
    return std::round(value * 100.0) / 100.0;
}

TEST(ScanAreaTest, PaperListsHoldTheSizesThatFitThenMaximumAndCustom)
{
    EXPECT_EQ(paperListIds(2550, 4200),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 18, 255}));
    // A device reporting no area still gets automatic, maximum and custom.
    EXPECT_EQ(paperListIds(0, 0), (std::vector<int32_t>{0, 18, 255}));
    EXPECT_EQ(paperListIds(65535, 65535).size(), 20u);
}

TEST(ScanAreaTest, StoredPaperChoiceIsAnIdThatMapsToItsRow)
{
    const std::vector<int32_t> ids = paperListIds(2550, 4200);
    EXPECT_EQ(paperRowOfId(ids, 0), 0);
    EXPECT_EQ(paperRowOfId(ids, 6), 5);
    EXPECT_EQ(paperRowOfId(ids, 18), 15);
    // A3 is not offered here, and no stored byte reads past the list.
    EXPECT_EQ(paperRowOfId(ids, 5), 16);
    EXPECT_EQ(paperRowOfId(ids, 200), 16);
    EXPECT_EQ(paperIdOfRow(ids, 5), 6);
    EXPECT_EQ(paperIdOfRow(ids, -1), 255);
    EXPECT_EQ(paperIdOfRow(ids, 17), 255);
    EXPECT_STREQ(paperNameKey(6), "PAPERSIZE6");
    EXPECT_STREQ(paperNameKey(255), "Custom");
    EXPECT_EQ(paperNameKey(40), nullptr);
}

TEST(ScanAreaTest, PaperAreaByChoice)
{
    struct Case {
        int32_t id;
        uint32_t maxWidth, maxLength;
        bool flatbed, centred;
        bool known;
        ScanArea area;
    };
    const Case cases[] = {
        {6, 2550, 4200, false, true, true, {35, 0, 2480, 3508}},    // A4 centred on the feeder
        {6, 2550, 4200, true, true, true, {0, 0, 2480, 3508}},      // the flatbed does not centre
        {6, 2550, 4200, false, false, true, {0, 0, 2480, 3508}},
        {0, 2550, 4200, false, true, true, {0, 0, 2550, 4200}},     // automatic: the largest area
        {18, 2550, 3508, false, true, true, {0, 0, 2550, 3508}},
        {5, 2550, 4200, false, true, true, {0, 0, 3508, 4961}},     // wider than the feeder: no underflow
        {0, 70000, 70000, false, true, true, {0, 0, 65535, 65535}}, // clamped before narrowing
        {255, 2550, 4200, false, true, false, {}},
        {19, 2550, 4200, false, true, false, {}},
    };
    for (const Case& c : cases) {
        ScanArea area;
        EXPECT_EQ(paperArea(c.id, c.maxWidth, c.maxLength, c.flatbed, c.centred, &area), c.known)
            << c.id;
        if (c.known) {
            EXPECT_TRUE(area == c.area) << c.id << ": " << area.x << "," << area.y << ","
                                        << area.width << "," << area.length;
        }
    }
}

TEST(ScanAreaTest, TypedValuesAreStoredTruncatedAndClamped)
{
    struct Case {
        double shown;
        int unit;
        int resolution;
        uint16_t stored;
    };
    const Case cases[] = {
        {210.0, kUnitMillimetre, 0, 2480},
        {0.3, kUnitInch, 0, 90},
        {8.5, kUnitInch, 0, 2550},
        {400.0, kUnitPixel, 200, 600},
        {400.0, kUnitPixel, 0, 600},       // no resolution: 200 dpi
        {220.0, kUnitInch, 0, 65535},      // 66000 does not wrap to a small length
        {-3.0, kUnitInch, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), kUnitMillimetre, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storedArea(c.shown, c.unit, c.resolution), c.stored) << c.shown << " unit " << c.unit;
}

TEST(ScanAreaTest, ShowingAFieldNeverChangesIt)
{
    // Without keeping, A4 in millimetres would come back as 2479 x 3507.
    EXPECT_EQ(storedArea(twoDecimals(shownArea(2480, kUnitMillimetre, 0)), kUnitMillimetre, 0), 2479);
    for (uint16_t value : {0, 35, 150, 2480, 3508, 4200, 65535}) {
        for (int unit : {kUnitInch, kUnitMillimetre, kUnitPixel}) {
            for (int resolution : {0, 75, 200, 300, 600}) {
                const double shown = twoDecimals(shownArea(value, unit, resolution));
                EXPECT_EQ(storedAreaKeeping(shown, unit, resolution, value), value)
                    << value << " unit " << unit << " at " << resolution;
            }
            EXPECT_EQ(storedAreaKeeping(wholePixels(value, 200), kUnitPixel, 200, value), value);
        }
    }
    // A value the user typed is taken as typed.
    EXPECT_EQ(storedAreaKeeping(210.0, kUnitMillimetre, 0, 35), 2480);
}

TEST(ScanAreaTest, ExtentsAreAtLeastHalfAnInchAndEndWithinTheMaximum)
{
    struct Case {
        uint32_t offset, extent, maximum;
        ExtentFix fix;
    };
    const Case cases[] = {
        {0, 90, 4200, {0, 150, false, true}},
        {4100, 90, 4200, {4050, 150, true, true}},   // no room: the offset comes back
        {0, 5000, 4200, {0, 4200, false, true}},
        {300, 4000, 4200, {300, 3900, false, true}},
        {300, 3000, 4200, {300, 3000, false, false}},
        {0, 10, 100, {0, 100, true, true}},          // a maximum below half an inch
        {5000, 200, 4200, {5000, 0, false, true}},   // an offset beyond the maximum: no underflow
    };
    for (const Case& c : cases) {
        const ExtentFix fix = clampExtent(c.offset, c.extent, c.maximum);
        EXPECT_EQ(fix.offset, c.fix.offset) << c.offset << "+" << c.extent << " in " << c.maximum;
        EXPECT_EQ(fix.extent, c.fix.extent) << c.offset << "+" << c.extent << " in " << c.maximum;
        EXPECT_EQ(fix.offsetChanged, c.fix.offsetChanged) << c.offset << "+" << c.extent;
        EXPECT_EQ(fix.extentChanged, c.fix.extentChanged) << c.offset << "+" << c.extent;
    }
}

TEST(ScanAreaTest, OffsetLimitAndFarEdge)
{
    EXPECT_EQ(offsetLimit(300, 3000), 3150u);
    EXPECT_EQ(offsetLimit(0, 100), 0u);            // no room at all
    EXPECT_EQ(extentKeepingFarEdge(300, 3000, 600), 2700);
    EXPECT_EQ(extentKeepingFarEdge(300, 3000, 3400), 0);
    EXPECT_TRUE(landscapeFits(3508, 0, 2480));
    EXPECT_FALSE(landscapeFits(2550, 0, 3508));
    EXPECT_FALSE(landscapeFits(2550, 100, 2500));
}

TEST(ScanAreaTest, PreviewSceneMappingWithoutDividingByZero)
{
    EXPECT_EQ(paperRectWidth(2550, 4200), 273);
    EXPECT_EQ(paperRectWidth(2550, 0), 0);
    EXPECT_EQ(sceneFromArea(2550, 450, 4200), 273);
    EXPECT_EQ(sceneFromArea(35, 450, 4200), 4);      // 3.75 rounds up
    EXPECT_EQ(sceneFromArea(2550, 450, 0), 0);
    EXPECT_NEAR(shownFromScene(273, 4200, 450, kUnitInch, 0), 8.4933, 1e-4);
    EXPECT_NEAR(shownFromScene(273, 4200, 450, kUnitMillimetre, 0), 215.73, 1e-2);
    EXPECT_EQ(shownFromScene(273, 4200, 450, kUnitPixel, 200), 1698.0);
    EXPECT_EQ(shownFromScene(273, 4200, 0, kUnitInch, 0), 0.0);
    EXPECT_EQ(shownFromScene(-5, 4200, 450, kUnitInch, 0), 0.0);
}

TEST(ScanAreaTest, RulerScaleByUnit)
{
    struct Case {
        int unit;
        const char* resolution;
        uint32_t maxWidth, maxLength;
        RulerScale scale;
    };
    const Case cases[] = {
        {kUnitInch, "200", 2550, 4200, {32, 1, 1}},
        {kUnitMillimetre, "200", 2550, 4200, {25, 20, 2}},
        {kUnitPixel, "300", 2550, 4200, {32, 300, 2}},
        {kUnitPixel, "Custom", 2550, 4200, {32, 0, 2}},
        {7, "200", 2550, 4200, {32, 1, 1}},            // any other unit: inches
        {kUnitInch, "200", 0, 4200, {32, 1, 1}},       // a zero width does not count
        {kUnitInch, "200", 0, 0, {1, 1, 1}},           // nothing to scale: never below 1
        {kUnitInch, "200", 65535, 65535, {1, 1, 1}},
        {kUnitMillimetre, "200", 60000, 300000, {1, 20, 2}},
    };
    for (const Case& c : cases) {
        const RulerScale scale =
            rulerScale(c.unit, QString::fromLatin1(c.resolution), c.maxWidth, c.maxLength);
        EXPECT_TRUE(scale == c.scale) << "unit " << c.unit << " " << c.maxWidth << "x" << c.maxLength
                                      << ": " << scale.pixelsPerTick << "/" << scale.valuePerTick
                                      << "/" << scale.labelEvery;
    }
}

TEST(ScanAreaTest, AdditionalLengthSpinByUnit)
{
    const AdditionalLengthSpin mm = additionalLengthSpin(kUnitMillimetre, 200, 4800, 4200, 900);
    EXPECT_EQ(mm.decimals, 1);
    EXPECT_NEAR(mm.maximum, 50.8, 1e-9);
    EXPECT_DOUBLE_EQ(mm.singleStep, 0.1);
    EXPECT_EQ(mm.storedValue, 600);
    EXPECT_NEAR(mm.value, 50.8, 1e-9);

    const AdditionalLengthSpin longer = additionalLengthSpin(kUnitInch, 200, 3508, 4200, 900);
    EXPECT_EQ(longer.storedValue, 0);
    EXPECT_EQ(longer.maximum, 0.0);
    EXPECT_EQ(longer.decimals, 2);

    const AdditionalLengthSpin pixels = additionalLengthSpin(kUnitPixel, 0, 4800, 4200, 300);
    EXPECT_EQ(pixels.decimals, 0);
    EXPECT_EQ(pixels.maximum, 400.0);   // 600 at 200 dpi
    EXPECT_EQ(pixels.value, 200.0);

    uint16_t value = 7;
    EXPECT_FALSE(storedAdditionalLength(1.0, 3, 200, &value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(storedAdditionalLength(50.8, kUnitMillimetre, 200, &value));
    EXPECT_EQ(value, 600);
}

TEST(ScanAreaTest, TurningTheAreaCentresTheNewWidth)
{
    const ScanArea a4{35, 100, 2480, 3508};
    const ScanArea onWide = turnedArea(a4, 3508, false, true);
    EXPECT_TRUE(onWide == (ScanArea{0, 100, 3508, 2480}));
    const ScanArea onNarrow = turnedArea(a4, 2550, false, true);
    EXPECT_EQ(onNarrow.x, 0);   // wider than the feeder: no underflow
    const ScanArea photo = turnedArea(ScanArea{375, 0, 1800, 1200}, 2550, false, true);
    EXPECT_TRUE(photo == (ScanArea{675, 0, 1200, 1800}));
    EXPECT_EQ(turnedArea(ScanArea{375, 0, 1800, 1200}, 2550, true, true).x, 0);
}

} // namespace
