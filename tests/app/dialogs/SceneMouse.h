// Mouse input for a graphics scene as the view delivers it: a press, moves
// that carry the previous position, and a release, each with the left
// button.
#pragma once

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>

class SceneMouse {
public:
    explicit SceneMouse(QGraphicsScene* scene) : scene(scene) {}

    void press(QPointF p)
    {
        send(QEvent::GraphicsSceneMousePress, p);
        last = p;
    }
    void moveTo(QPointF p)
    {
        send(QEvent::GraphicsSceneMouseMove, p);
        last = p;
    }
    void release() { send(QEvent::GraphicsSceneMouseRelease, last); }
    // A press at `from`, moves through `path` and the release at its end.
    void drag(QPointF from, std::initializer_list<QPointF> path)
    {
        press(from);
        for (QPointF p : path)
            moveTo(p);
        release();
    }
    QPointF last;

private:
    void send(QEvent::Type type, QPointF pos)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(pos);
        event.setLastScenePos(last);
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(scene, &event);
    }

    QGraphicsScene* scene;
};
