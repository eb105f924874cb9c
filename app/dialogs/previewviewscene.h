// The preview scene beside the tabs: the scanner's largest area as white
// paper on gray, the preview image over it and the red scan rectangle.
//
// This is the window's working base of the scene: drawing and the rectangle
// the window sets. Moving or drawing the rectangle with the mouse (which
// then calls ScanMain::updateScanAreaValue) is not here yet; until it is,
// isMouseClicked() stays false.
#pragma once

#include <QGraphicsScene>
#include <QPixmap>
#include <QRect>

class QGraphicsView;

class PreviewViewScene : public QGraphicsScene {
public:
    PreviewViewScene(QGraphicsView* view, unsigned long maxWidth, unsigned long maxLength,
                     QObject* parent);

    // (trunc x, trunc y, w, h) in scene units; no redraw.
    void setScanRect(double x, double y, int w, int h);
    QRect getScanRect() const { return scanRect; }
    // The paper: 450 units high, as wide as the largest area's shape gives.
    QRect getValidRect() const { return paperRect; }
    bool isMouseClicked() const { return mousePressed; }
    void setEnableEdit(bool on) { enableEdit = on; }
    bool editEnabled() const { return enableEdit; }
    // Clears the scene and draws the preview image (or the white paper),
    // the paper's outline and the red scan rectangle.
    void updatePreviewView();

    QPixmap previewPixmap;

private:
    bool enableEdit = false;
    bool mousePressed = false;
    QGraphicsView* view;
    QRect scanRect;
    QRect paperRect;
};
