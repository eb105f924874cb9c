/*
 * Draws a ruler from its stored orientation and scale: baseline along the bottom edge when the
 * orientation is exactly Qt::Horizontal, along the right edge for any other value. paintEvent
 * works everything out again on each call, walking from pixel 0 to the far end while position,
 * tick number and label value advance together.
 */
#include "rulerwidget.h"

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
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const bool horizontal = orientation == Qt::Horizontal;
    if (horizontal)
        painter.drawLine(0, h - 1, w, h - 1);
    else
        painter.drawLine(w - 1, 0, w - 1, h - 1);
    // A scale below one pixel per tick would never reach the end.
    if (pixelsPerTick < 1)
        return;
    // The step is a divisor in the label test below, so 0 must not reach it.
    const int every = labelEvery < 1 ? 1 : labelEvery;
    const int end = horizontal ? w : h;
    int value = 0;
    for (int pos = 0, tick = 0; pos <= end; pos += pixelsPerTick, ++tick, value += valuePerTick) {
        const QString label = QString::number(value);
        if (horizontal) {
            painter.drawLine(pos, h - 10, pos, h - 1);
            if (value != 0 && tick % every == 0)
                painter.drawText(QRect(pos - pixelsPerTick * every / 2 + 1, 0, pixelsPerTick * every, h - 12),
                                 Qt::AlignCenter | Qt::AlignBottom, label);
            // Multiplying before dividing spreads the rounding: at 7 pixels per tick the minor
            // ticks fall 1, 2, 4 and 5 pixels on, where 7 / 5 taken first would give 1, 2, 3 and
            // 4.
            for (int i = 1; i <= 4; ++i)
                painter.drawLine(pos + pixelsPerTick * i / 5, h - 6, pos + pixelsPerTick * i / 5, h - 1);
        } else {
            painter.drawLine(w - 1, pos, w - 11, pos);
            if (value != 0)
                painter.drawText(QRect(0, pos - pixelsPerTick / 2, w - 12, pixelsPerTick),
                                 Qt::AlignRight | Qt::AlignVCenter, label);
            for (int i = 1; i <= 4; ++i)
                painter.drawLine(w - 1, pos + pixelsPerTick * i / 5, w - 7, pos + pixelsPerTick * i / 5);
        }
    }
}
