#include "rulerwidget.h"

#include "rulerlayout.h"

#include <QPainter>

RulerWidget::RulerWidget(QWidget* parent) : QWidget(parent) {}

void RulerWidget::setOrientation(QFlags<Qt::Orientation> value)
{
    orientation = value;
}

void RulerWidget::setPixelsPerTick(int pixels, int value, int every)
{
    pixelsPerTick = pixels;
    valuePerTick = value;
    labelEvery = every;
    if (isVisible())
        repaint();
}

void RulerWidget::paintEvent(QPaintEvent*)
{
    const RulerDrawing drawing =
        rulerDrawing(orientation == Qt::Horizontal, width(), height(),
                     RulerScaleValues{pixelsPerTick, valuePerTick, labelEvery});
    QPainter painter(this);
    painter.drawLine(drawing.baseline);
    for (const QLine& line : drawing.majorTicks)
        painter.drawLine(line);
    for (const RulerLabel& label : drawing.labels)
        painter.drawText(label.rect, label.flags, label.text);
    for (const QLine& line : drawing.minorTicks)
        painter.drawLine(line);
}
