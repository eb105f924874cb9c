// The two mouse edits of the preview scene's scan rectangle as plain
// geometry in scene units: dragging the rectangle by the movement since the
// previous mouse event, and drawing a band from the press point to the
// pointer. Both keep the rectangle on the paper (left 0, top 0).
//
// Rectangles are Qt's integer QRect; every fraction is truncated toward
// zero.
#pragma once

#include <QPointF>
#include <QRect>

struct DraggedRect {
    QPointF topLeft;   // the new top-left corner before truncation
    QRect rect;
};

// `rect` moved by `delta`, its size kept: a side pushed past the paper's
// edge stops there. A rectangle wider (or longer) than the paper keeps its
// left (top) edge on the paper's.
DraggedRect draggedRect(const QRect& rect, QPointF delta, const QRect& paper);

// The band between the fixed corner `press` and the moving corner
// `current`. A band that leaves the paper on the left or at the top reaches
// from the paper's edge to the press point; one that leaves it on the right
// or at the bottom reaches from the press point to the paper's edge. A band
// started on the paper's left or top edge and drawn inward keeps the size
// drawn.
QRect bandRect(QPointF press, QPointF current, const QRect& paper);
