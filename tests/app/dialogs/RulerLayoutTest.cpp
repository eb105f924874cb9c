// What the rulers draw, worked out without a painter: where the major and
// minor ticks stand, which ticks carry which label in which box, and scales
// from a device that could never end drawing.
#include "rulerlayout.h"
#include "rulerwidget.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> majorPositions(const RulerDrawing& d, bool horizontal)
{
    std::vector<int> out;
    for (const QLine& l : d.majorTicks)
        out.push_back(horizontal ? l.x1() : l.y1());
    return out;
}

QStringList labelTexts(const RulerDrawing& d)
{
    QStringList out;
    for (const RulerLabel& l : d.labels)
        out << l.text;
    return out;
}

TEST(RulerLayout, NewHorizontalRulerOfTheFormTicksEveryTwentyPixelsAndLabelsOneToSixteen)
{
    const RulerDrawing d = rulerDrawing(true, 322, 30, RulerScaleValues{});
    EXPECT_EQ(d.baseline, QLine(0, 29, 322, 29));
    std::vector<int> expected;
    for (int x = 0; x <= 320; x += 20)
        expected.push_back(x);
    EXPECT_EQ(majorPositions(d, true), expected);
    EXPECT_EQ(d.majorTicks.front(), QLine(0, 20, 0, 29));
    // Four minor ticks 4, 8, 12 and 16 pixels after each major tick, rows 24 to 29.
    ASSERT_EQ(d.minorTicks.size(), 4 * expected.size());
    EXPECT_EQ(d.minorTicks[0], QLine(4, 24, 4, 29));
    EXPECT_EQ(d.minorTicks[3], QLine(16, 24, 16, 29));
    QStringList numbers;
    for (int i = 1; i <= 16; ++i)
        numbers << QString::number(i);
    EXPECT_EQ(labelTexts(d), numbers);
    // The label of the tick at 20 is centred on it, above the ticks.
    EXPECT_EQ(d.labels.front().rect, QRect(11, 0, 20, 18));
    EXPECT_EQ(d.labels.front().flags, int(Qt::AlignCenter | Qt::AlignBottom));
}

TEST(RulerLayout, MinorTicksStandAtFifthsTruncated)
{
    const RulerDrawing d = rulerDrawing(true, 10, 30, RulerScaleValues{7, 1, 1});
    std::vector<int> firstFour;
    for (int i = 0; i < 4; ++i)
        firstFour.push_back(d.minorTicks[i].x1());
    EXPECT_EQ(firstFour, (std::vector<int>{1, 2, 4, 5}));
}

struct LabelCase {
    const char* name;
    bool horizontal;
    RulerScaleValues scale;
    QStringList labels;
};

TEST(RulerLayout, LabelsInInchMillimetreAndPixelScales)
{
    // The window's scales: an inch per tick; 20 mm per tick, every second
    // tick labelled across; 200 pixels (an inch at 200 dpi) per tick.
    const LabelCase cases[] = {
        {"inch across", true, {40, 1, 1}, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"inch down", false, {40, 1, 1}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
        {"millimetre across", true, {30, 20, 2}, {"40", "80", "120", "160", "200"}},
        {"millimetre down", false, {60, 20, 2}, {"20", "40", "60", "80", "100", "120", "140"}},
        {"pixel across", true, {40, 200, 2}, {"400", "800", "1200", "1600"}},
        {"no value step", true, {20, 0, 1}, {}},
    };
    for (const LabelCase& c : cases) {
        const int w = c.horizontal ? 322 : 50;
        const int h = c.horizontal ? 30 : 452;
        EXPECT_EQ(labelTexts(rulerDrawing(c.horizontal, w, h, c.scale)), c.labels) << c.name;
    }
}

TEST(RulerLayout, LabelEveryWidensTheBoxAcrossButNotDown)
{
    const RulerDrawing across = rulerDrawing(true, 322, 30, RulerScaleValues{20, 1, 2});
    ASSERT_FALSE(across.labels.empty());
    EXPECT_EQ(across.labels.front().text, QStringLiteral("2"));
    EXPECT_EQ(across.labels.front().rect, QRect(40 - 20 + 1, 0, 40, 18));
    const RulerDrawing down = rulerDrawing(false, 50, 452, RulerScaleValues{20, 1, 2});
    EXPECT_EQ(down.labels.front().text, QStringLiteral("1"));
    EXPECT_EQ(down.labels.front().rect, QRect(0, 10, 38, 20));
    EXPECT_EQ(down.labels.front().flags, int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(down.baseline, QLine(49, 0, 49, 451));
    EXPECT_EQ(down.majorTicks[1], QLine(49, 20, 39, 20));
    EXPECT_EQ(down.minorTicks[0], QLine(49, 4, 43, 4));
}

TEST(RulerLayout, TickOnTheFarEdgeIsDrawn)
{
    EXPECT_EQ(majorPositions(rulerDrawing(true, 40, 30, RulerScaleValues{20, 1, 1}), true),
              (std::vector<int>{0, 20, 40}));
    EXPECT_EQ(majorPositions(rulerDrawing(false, 50, 40, RulerScaleValues{20, 1, 1}), false),
              (std::vector<int>{0, 20, 40}));
}

TEST(RulerLayout, ScalesFromADeviceEndAndStayInRange)
{
    // Below one pixel per tick: the baseline alone (a loop would never end).
    for (int pixels : {0, -1, -20}) {
        const RulerDrawing d = rulerDrawing(true, 322, 30, RulerScaleValues{pixels, 1, 1});
        EXPECT_TRUE(d.majorTicks.empty()) << pixels;
        EXPECT_TRUE(d.labels.empty()) << pixels;
        EXPECT_EQ(d.baseline, QLine(0, 29, 322, 29));
    }
    // A label step below 1 labels every tick instead of dividing by it.
    for (int every : {0, -3})
        EXPECT_EQ(rulerDrawing(true, 322, 30, RulerScaleValues{20, 1, every}).labels.size(), 16u)
            << every;
    // Steps near the int range neither overflow nor loop.
    const RulerDrawing huge = rulerDrawing(true, 322, 30, RulerScaleValues{INT_MAX, INT_MAX, INT_MAX});
    EXPECT_EQ(huge.majorTicks.size(), 1u);
    const RulerDrawing many = rulerDrawing(false, 50, 452, RulerScaleValues{1, INT_MAX, 1});
    EXPECT_EQ(many.majorTicks.size(), 453u);
}

TEST(RulerWidget, PaintsWhatTheLayoutSaysInBothOrientations)
{
    struct Case {
        QFlags<Qt::Orientation> orientation;
        QSize size;
        QPoint inkedTick;   // on a major tick, clear of the minor ones
    };
    const Case cases[] = {
        {Qt::Horizontal, {322, 30}, {20, 21}},
        {Qt::Vertical, {50, 452}, {40, 20}},
        {QFlags<Qt::Orientation>(), {50, 452}, {40, 20}},                     // 0: vertical
        {Qt::Horizontal | Qt::Vertical, {50, 452}, {40, 20}},                 // both: vertical
    };
    for (const Case& c : cases) {
        RulerWidget ruler;
        ruler.setOrientation(c.orientation);
        ruler.resize(c.size);
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::white);
        ruler.render(&image);
        EXPECT_LT(qGray(image.pixel(c.inkedTick)), 128) << int(c.orientation);
    }
}

TEST(RulerWidget, SetPixelsPerTickStoresTheScaleAndTheShortFormLabelsEveryTick)
{
    RulerWidget ruler;
    ruler.setPixelsPerTick(32, 20, 2);
    EXPECT_EQ(ruler.pixelsPerTick, 32);
    EXPECT_EQ(ruler.valuePerTick, 20);
    EXPECT_EQ(ruler.labelEvery, 2);
    ruler.setPixelsPerTick(40, 1);
    EXPECT_EQ(ruler.labelEvery, 1);
}

} // namespace
