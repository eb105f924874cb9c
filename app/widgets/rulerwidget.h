// A measuring scale beside the preview: a baseline along one edge, a major
// tick every `pixelsPerTick` pixels labelled with the running value, and
// four minor ticks between neighbouring major ticks. The main window gives
// the two rulers their orientation and, whenever the unit changes, a scale
// that matches the preview scene's paper.
//
// What is drawn comes from rulerDrawing (rulerlayout.h); a scale from a
// device that is below one pixel per tick draws the baseline alone.
#pragma once

#include <QWidget>

class RulerWidget : public QWidget {
public:
    explicit RulerWidget(QWidget* parent = nullptr);

    // Exactly Qt::Horizontal draws the horizontal form; any other value the
    // vertical one. Takes effect at the next paint.
    void setOrientation(QFlags<Qt::Orientation> value);
    // Stores the scale; a visible ruler shows it when the call returns.
    void setPixelsPerTick(int pixels, int value, int every);
    void setPixelsPerTick(int pixels, int value) { setPixelsPerTick(pixels, value, 1); }

    QFlags<Qt::Orientation> orientation = Qt::Horizontal;
    int pixelsPerTick = 20;   // pixels between major ticks
    int valuePerTick = 1;     // label growth from one major tick to the next
    int labelEvery = 1;       // horizontal form: every labelEvery-th tick is labelled

protected:
    void paintEvent(QPaintEvent* event) override;
};
