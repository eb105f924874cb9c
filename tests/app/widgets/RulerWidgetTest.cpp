// The rulers beside the preview, rendered into an image and probed: ticks
// where the scale puts them, and scales that could never end drawing only
// the baseline.
#include "rulerwidget.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage render(RulerWidget& ruler)
{
    QImage image(ruler.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    ruler.render(&image);
    return image;
}

bool dark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

TEST(RulerWidgetTest, HorizontalTicksFollowTheScale)
{
    RulerWidget ruler;
    ruler.resize(322, 30);
    ruler.setPixelsPerTick(20, 1, 2);
    const QImage image = render(ruler);
    const int majorRow = 30 - 8;   // only major ticks reach this high
    for (int x = 0; x <= 320; x += 20)
        EXPECT_TRUE(dark(image, x, majorRow)) << x;
    EXPECT_FALSE(dark(image, 10, majorRow));
    EXPECT_TRUE(dark(image, 4, 30 - 3));   // the first minor tick, a fifth on
    EXPECT_TRUE(dark(image, 161, 29));     // baseline
}

TEST(RulerWidgetTest, VerticalRulerDrawsAlongItsRightEdge)
{
    RulerWidget ruler;
    ruler.setOrientation(Qt::Vertical);
    ruler.resize(50, 452);
    ruler.setPixelsPerTick(32, 1);
    const QImage image = render(ruler);
    EXPECT_TRUE(dark(image, 49, 200));        // baseline
    EXPECT_TRUE(dark(image, 40, 32));         // a major tick, 11 pixels long
    EXPECT_FALSE(dark(image, 40, 40));
}

TEST(RulerWidgetTest, ScalesBelowOnePixelDrawOnlyTheBaseline)
{
    for (int pixels : {0, -5}) {
        RulerWidget ruler;
        ruler.resize(322, 30);
        ruler.setPixelsPerTick(pixels, 1, 0);   // would never reach the end
        const QImage image = render(ruler);
        EXPECT_TRUE(dark(image, 100, 29)) << pixels;
        EXPECT_FALSE(dark(image, 0, 30 - 8)) << pixels;
    }
    RulerWidget ruler;
    ruler.resize(322, 30);
    ruler.setPixelsPerTick(20, 1, 0);   // no label spacing: every tick
    EXPECT_TRUE(dark(render(ruler), 20, 30 - 8));
}

} // namespace
