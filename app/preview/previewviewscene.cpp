/*
 * Shows the previewed page with the scan area on it and lets the mouse move that area or draw a
 * new one. A press fixes which of the two a drag does; each move then computes a new scanRect,
 * repaints, and notifies the ScanAreaEditor through pScanMain. Repainting rebuilds the scene from
 * paperRect, previewPixmap and scanRect, so those members are the state and the graphics items are
 * throwaway.
 */
#include "previewviewscene.h"

#include "scanarea.h"
#include "scanareaeditor.h"
#include "scanrectedit.h"

#include <QBrush>
#include <QGraphicsPixmapItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPen>

#include <cmath>

// One pointer shared by all scenes: the scene last built with the four-argument constructor
// decides it, and a drag in any scene reports there.
ScanAreaEditor* pScanMain = nullptr;

namespace {

const QColor kBackground(192, 192, 192, 255);
const QColor kPaper(255, 255, 255, 255);
const QColor kOutline(0, 0, 0, 255);
const QColor kScanArea(255, 0, 0, 255);

// A one-pixel line at any scale (Qt's cosmetic pen of width 0).
QPen thinPen(const QColor& color)
{
    QPen pen(color);
    pen.setWidth(0);
    return pen;
}

QPoint truncatedPoint(QPointF p)
{
    // Truncation goes towards zero: 12.9 becomes 12, and -0.5 becomes 0, which still counts as the
    // first column of the paper.
    return QPoint(static_cast<int>(std::trunc(p.x())), static_cast<int>(std::trunc(p.y())));
}

} // namespace

PreviewViewScene::PreviewViewScene(QGraphicsView* view, uint32_t maxWidth, uint32_t maxLength,
                                   QObject* parent)
    : QGraphicsScene(parent), view(view), maxWidth(maxWidth), maxLength(maxLength)
{
    setSceneRect(0, 0, kSceneWidth, kSceneHeight);
    paperRect = QRect(0, 0, paperRectWidth(maxWidth, maxLength), kSceneHeight);
    addRect(QRectF(paperRect), thinPen(kOutline), QBrush(kPaper));
    setBackgroundBrush(kBackground);
    if (view)
        view->setMouseTracking(true);
    // Null when the parent is missing or is no ScanAreaEditor; drags then change the rectangle
    // without reporting it.
    editor = dynamic_cast<ScanAreaEditor*>(parent);
    pScanMain = editor;
}

PreviewViewScene::PreviewViewScene() = default;

PreviewViewScene::~PreviewViewScene()
{
    // The window this scene called back may go before another scene does.
    if (editor && pScanMain == editor)
        pScanMain = nullptr;
}

void PreviewViewScene::setScanRect(double x, double y, int w, int h)
{
    // Changes the stored rectangle only; the view shows it after updatePreviewView().
    scanRect = QRect(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)), w, h);
}

void PreviewViewScene::setEnableEdit(bool enable)
{
    enableEdit = enable;
}

void PreviewViewScene::drawPaper()
{
    // Deletes every item, the scan area's outline included, so drawScanRect() has to follow. It
    // also has to come second for the outline to lie on top of the page.
    clear();
    setBackgroundBrush(kBackground);
    if (previewPixmap.isNull()) {
        addRect(QRectF(paperRect), thinPen(kOutline), QBrush(kPaper));
    } else {
        addPixmap(previewPixmap)->setPos(0, 0);
        // The empty brush keeps the outline from covering the pixmap beneath it.
        addRect(QRectF(paperRect), thinPen(kOutline), QBrush());
    }
}

void PreviewViewScene::drawScanRect()
{
    addRect(QRectF(scanRect), thinPen(kScanArea), QBrush());
}

void PreviewViewScene::updatePreviewView()
{
    drawPaper();
    drawScanRect();
}

void PreviewViewScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    pressPos = event->scenePos();
    const QPoint p = truncatedPoint(pressPos);
    // Both answers are kept for the whole drag, so a move goes on as a move even when the pointer
    // leaves the rectangle.
    pressedInScanRect = scanRect.contains(p);
    pressedInPaper = paperRect.contains(p);
    mousePressed = true;
}

void PreviewViewScene::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    mousePressed = false;
}

void PreviewViewScene::updateCursor(QPointF scenePos)
{
    if (!view)
        return;
    if (!scanRect.contains(truncatedPoint(scenePos)))
        view->setCursor(Qt::ArrowCursor);
    else
        view->setCursor(mousePressed ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

void PreviewViewScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Press and release do not set the cursor themselves, so the hand closes or opens at the next
    // move.
    updateCursor(event->scenePos());
    if (!enableEdit || !pressedInPaper || !mousePressed)
        return;
    drawPaper();
    currentPos = event->scenePos();
    if (pressedInScanRect) {
        // A move shifts the current rectangle by the step since the last event, whereas a new area
        // is rebuilt each time from the fixed press point to the pointer.
        const DraggedRect dragged =
            draggedRect(scanRect, event->scenePos() - event->lastScenePos(), paperRect);
        pressPos = dragged.topLeft;
        scanRect = dragged.rect;
    } else {
        scanRect = bandRect(pressPos, currentPos, paperRect);
    }
    drawScanRect();
    // Last: the window's answer re-enters setScanRect and updatePreviewView.
    if (pScanMain)
        pScanMain->updateScanAreaValue();
}
