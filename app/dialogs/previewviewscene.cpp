/*
 * Keeps a paper rectangle and a scan rectangle and redraws the whole scene from them on request. A
 * change to either the scan rectangle or the pixmap shows only after updatePreviewView.
 */
#include "previewviewscene.h"

#include "scanarea.h"

#include <QBrush>
#include <QGraphicsView>
#include <QPen>

PreviewViewScene::PreviewViewScene(QGraphicsView* view, unsigned long maxWidth,
                                   unsigned long maxLength, QObject* parent)
    : QGraphicsScene(parent), view(view)
{
    setSceneRect(0, 0, kSceneWidth, kSceneHeight);
    setBackgroundBrush(QColor(192, 192, 192));
    paperRect = QRect(0, 0,
                      paperRectWidth(static_cast<uint32_t>(maxWidth), static_cast<uint32_t>(maxLength)),
                      kSceneHeight);
    if (view)
        view->setMouseTracking(true);
}

void PreviewViewScene::setScanRect(double x, double y, int w, int h)
{
    scanRect = QRect(static_cast<int>(x), static_cast<int>(y), w, h);
}

void PreviewViewScene::updatePreviewView()
{
    // Deletes the old items too, so no pointer to one may be kept across a redraw.
    clear();
    QPen outline(Qt::black);
    // A cosmetic pen keeps its width on screen however the view is scaled.
    outline.setCosmetic(true);
    if (previewPixmap.isNull()) {
        addRect(paperRect, outline, QBrush(Qt::white));
    } else {
        addPixmap(previewPixmap);
        addRect(paperRect, outline);
    }
    QPen red(Qt::red);
    red.setCosmetic(true);
    addRect(scanRect, red);
}
