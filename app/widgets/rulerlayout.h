// What a ruler beside the preview draws, worked out without a painter: the
// baseline, the major ticks with their labels and the four minor ticks
// between neighbouring major ticks. RulerWidget paints exactly this list.
//
// Every number may come from a device (the scale follows the scanner's
// largest area): a scale below one pixel per tick draws the baseline alone,
// a label step below 1 counts as 1, and products are taken in 64 bits and
// kept in the widget's coordinate range, so no input loops or overflows.
#pragma once

#include <QLine>
#include <QRect>
#include <QString>

#include <vector>

struct RulerLabel {
    QRect rect;
    int flags;   // Qt::Alignment of the text in rect
    QString text;
};

struct RulerDrawing {
    QLine baseline;
    std::vector<QLine> majorTicks;
    std::vector<QLine> minorTicks;
    std::vector<RulerLabel> labels;
};

struct RulerScaleValues {
    int pixelsPerTick = 20;
    int valuePerTick = 1;
    int labelEvery = 1;   // horizontal form only
};

// The drawing of a ruler `width` x `height` pixels. `horizontal` is the form
// with the baseline along the bottom edge; the other form has it along the
// right edge and labels every major tick but the first.
RulerDrawing rulerDrawing(bool horizontal, int width, int height, const RulerScaleValues& scale);
