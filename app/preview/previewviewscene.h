// The graphics scene of the main window's preview view: on a grey
// background the largest area the scanner can scan as the paper (a white
// sheet, or the last preview image), and over it the scan area as a red
// rectangle. With the mouse the user moves the red rectangle (press inside
// it and drag) or draws a new one (press elsewhere on the paper and drag);
// after every such move the scene calls the main window back
// (ScanAreaEditor::updateScanAreaValue) so that the area fields follow.
//
// The scene works in scene units, pixels of the view, which shows it
// untransformed: 320 x 450, the scanner's maximum length mapped to the full
// height. It knows nothing of settings or units; the window converts, says
// when editing is allowed and supplies the preview image.
//
// A maximum of 0 from the device gives a paper of width 0, which no press
// hits, so nothing divides by it and nothing can be edited.
#pragma once

#include <QGraphicsScene>
#include <QPixmap>
#include <QPointF>
#include <QRect>

#include <cstdint>

class QGraphicsView;
class ScanAreaEditor;

class PreviewViewScene : public QGraphicsScene {
    Q_OBJECT
public:
    // `maxWidth` and `maxLength`: the scanner's largest area in 1/300 inch.
    // `parent` (the main window) becomes the scene's parent and, when it is
    // a ScanAreaEditor, the one called back.
    PreviewViewScene(QGraphicsView* view, uint32_t maxWidth, uint32_t maxLength, QObject* parent);
    // An empty scene without parent, view, scene rectangle or paper.
    PreviewViewScene();
    ~PreviewViewScene() override;

    // The scan area becomes (trunc x, trunc y, w, h) in scene units; nothing
    // is redrawn.
    void setScanRect(double x, double y, int w, int h);
    // Rebuilds the scene: background, the paper (white, or the preview image
    // under its outline), the red scan rectangle.
    void updatePreviewView();
    // Whether the mouse may move or draw the rectangle; read at every move.
    void setEnableEdit(bool enable);

    QRect getScanRect() const { return scanRect; }
    QRect getValidRect() const { return paperRect; }
    // A mouse button is held in the scene.
    bool isMouseClicked() const { return mousePressed; }

    // The preview image; null until the main window assigns one.
    QPixmap previewPixmap;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // Background, then the white paper or the preview image with the paper's
    // outline.
    void drawPaper();
    void drawScanRect();
    void updateCursor(QPointF scenePos);

    bool enableEdit = false;
    bool pressedInScanRect = false;
    bool pressedInPaper = false;
    bool mousePressed = false;
    QGraphicsView* view = nullptr;   // not owned
    // Scene position of the last press; during a drag the rectangle's new
    // top-left corner.
    QPointF pressPos;
    QPointF currentPos;
    QRect scanRect;
    QRect paperRect;
    uint32_t maxWidth = 0;
    uint32_t maxLength = 0;
    ScanAreaEditor* editor = nullptr;   // what this scene set pScanMain to
};
