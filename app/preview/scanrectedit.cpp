#include "scanrectedit.h"

#include <cmath>

namespace {

int truncated(double value)
{
    return static_cast<int>(std::trunc(value));
}

// One axis of a drag: the new near edge of an extent `size` at `start` moved
// by `delta` on a paper `paperSize` long.
double draggedEdge(int start, double delta, int size, int paperSize)
{
    const double moved = start + delta;
    double edge = moved;
    if (moved < 0)
        edge = 0;
    else if (moved + size > paperSize)
        edge = paperSize - size;
    // A rectangle longer than the paper would get a negative edge here.
    return edge < 0 ? 0 : edge;
}

struct Span {
    int start;
    int size;
};

// One axis of a band from `press` to `current` on a paper `paperSize` long.
Span bandSpan(double press, double current, int paperSize)
{
    int start = truncated(current > press ? press : current);
    if (start < 0)
        start = 0;
    int size = 0;
    if (start == 0 && current <= press)
        size = truncated(std::fabs(press));   // drawn toward the paper's edge
    else
        size = truncated(std::fabs(current - press));
    if (current > paperSize)
        size = truncated(paperSize - press);
    return {start, size};
}

} // namespace

DraggedRect draggedRect(const QRect& rect, QPointF delta, const QRect& paper)
{
    const double left = draggedEdge(rect.left(), delta.x(), rect.width(), paper.width());
    const double top = draggedEdge(rect.top(), delta.y(), rect.height(), paper.height());
    return {QPointF(left, top), QRect(truncated(left), truncated(top), rect.width(), rect.height())};
}

QRect bandRect(QPointF press, QPointF current, const QRect& paper)
{
    const Span x = bandSpan(press.x(), current.x(), paper.width());
    const Span y = bandSpan(press.y(), current.y(), paper.height());
    return QRect(x.start, y.start, x.size, y.size);
}
