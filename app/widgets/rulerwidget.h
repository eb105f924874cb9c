// A measuring scale beside the preview: a baseline, major ticks every
// `pixelsPerTick` pixels labelled with the running value, and minor ticks
// between them. The main window sets the orientation and the scale.
#pragma once

#include <QWidget>

class RulerWidget : public QWidget {
public:
    explicit RulerWidget(QWidget* parent = nullptr);

    void setOrientation(QFlags<Qt::Orientation> value);
    // Stores the scale and repaints a visible ruler at once.
    void setPixelsPerTick(int pixels, int value, int every);
    void setPixelsPerTick(int pixels, int value) { setPixelsPerTick(pixels, value, 1); }

    QFlags<Qt::Orientation> orientation = Qt::Horizontal;
    int pixelsPerTick = 20;
    int valuePerTick = 1;
    int labelEvery = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
};
