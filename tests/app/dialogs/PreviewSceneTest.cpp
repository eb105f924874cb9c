// The preview scene driven by scene mouse events, with a stand-in for the
// main window that records every call back: what it draws, how a press
// picks drag or band, where editing is refused, and the cursor.
#include "SceneMouse.h"
#include "previewviewscene.h"
#include "scanareaeditor.h"

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Drives PreviewViewScene with mouse events and compares the scan area it keeps, the items it
// draws and the calls it makes to its window. The fixture's make() builds a scene for a largest
// scan area and ties the window and the mouse helper to it, so it has to run before any press or
// move. A move that edits the area calls updateScanAreaValue, which records the rectangle and may
// change the scene again from inside that call. Tests that build several scenes delete each one
// before making the next.
class RecordingWindow : public QObject, public ScanAreaEditor {
public:
    void updateScanAreaValue() override
    {
        // Recorded before the answer runs, so the list holds the area as the scene set it, not as
        // the window changed it.
        rects.push_back(scene->getScanRect());
        if (answer)
            answer();
    }
    PreviewViewScene* scene = nullptr;
    std::vector<QRect> rects;
    std::function<void()> answer;   // what the window does in reply
};

class PreviewSceneTest : public ::testing::Test {
protected:
    void make(uint32_t maxWidth, uint32_t maxLength)
    {
        // The window must know the scene before the first move, since its callback reads the area
        // through that pointer. The mouse helper is replaced as well, because the old one still
        // refers to the previous scene.
        scene = new PreviewViewScene(&view, maxWidth, maxLength, &window);
        window.scene = scene;
        mouse.emplace(scene);
    }

    void press(QPointF p) { mouse->press(p); }
    void moveTo(QPointF p) { mouse->moveTo(p); }
    void release() { mouse->release(); }

    std::vector<QGraphicsRectItem*> rectItems() const
    {
        std::vector<QGraphicsRectItem*> out;
        // Ascending order lists the items from the bottom of the stack up, so the paper comes
        // before whatever is drawn over it.
        const QList<QGraphicsItem*> all = scene->items(Qt::AscendingOrder);
        for (QGraphicsItem* item : all)
            if (auto* r = qgraphicsitem_cast<QGraphicsRectItem*>(item))
                out.push_back(r);
        return out;
    }
    QRect redRect() const
    {
        // The scan area is told from the paper by its pure red pen; the paper's outline is black.
        for (QGraphicsRectItem* r : rectItems())
            if (r->pen().color() == QColor(255, 0, 0))
                return r->rect().toRect();
        // No expected area has these values, so a missing red rectangle fails the comparison.
        return QRect(-1, -1, -1, -1);
    }

    // Members are destroyed in reverse order: the window goes first and takes the scene with it,
    // while the view that the scene was given still exists.
    QGraphicsView view;
    RecordingWindow window;   // the scene's parent: deletes it
    PreviewViewScene* scene = nullptr;
    std::optional<SceneMouse> mouse;
};

TEST_F(PreviewSceneTest, NewSceneShowsWhitePaperOnGreyWithoutAScanArea)
{
    make(2550, 4200);
    EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 320, 450));
    EXPECT_EQ(scene->getValidRect(), QRect(0, 0, 273, 450));
    EXPECT_EQ(scene->backgroundBrush().color(), QColor(192, 192, 192));
    const auto rects = rectItems();
    // The paper is the only rectangle, so no scan area has been drawn yet.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0]->rect(), QRectF(0, 0, 273, 450));
    EXPECT_EQ(rects[0]->brush().color(), QColor(255, 255, 255));
    EXPECT_EQ(rects[0]->pen().color(), QColor(0, 0, 0));
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_EQ(pScanMain, &window);
    EXPECT_FALSE(scene->isMouseClicked());
}

TEST_F(PreviewSceneTest, PaperWidthFollowsTheLargestAreasShape)
{
    struct Case {
        uint32_t maxWidth, maxLength;
        int paperWidth;
    };
    // Wider than the scene is kept; a zero length from a device gives no paper.
    const Case cases[] = {{2550, 4200, 273}, {2550, 3508, 327}, {4200, 2550, 741}, {2550, 0, 0}, {0, 0, 0}};
    // The paper is 450 high and its width is maxWidth * 450 / maxLength, cut to a whole number:
    // 2550 * 450 / 4200 = 273.2 gives 273, and 4200 * 450 / 2550 = 741.2 gives 741.
    for (const Case& c : cases) {
        PreviewViewScene s(nullptr, c.maxWidth, c.maxLength, nullptr);
        EXPECT_EQ(s.getValidRect(), QRect(0, 0, c.paperWidth, 450)) << c.maxWidth << "x" << c.maxLength;
    }
}

TEST_F(PreviewSceneTest, SetScanRectTruncatesAndDrawsOnlyOnUpdate)
{
    make(2550, 4200);
    // Rounding would give 11 for the left edge; truncation gives 10.
    scene->setScanRect(10.9, 20.2, 100, 50);
    EXPECT_EQ(scene->getScanRect(), QRect(10, 20, 100, 50));
    // Still just the paper: setting the area changes the stored value, and the red rectangle
    // appears after updatePreviewView.
    EXPECT_EQ(rectItems().size(), 1u);
    scene->updatePreviewView();
    EXPECT_EQ(redRect(), QRect(10, 20, 100, 50));
}

TEST_F(PreviewSceneTest, PreviewImageLiesUnderThePaperOutlineAndTheScanArea)
{
    make(2550, 4200);
    QPixmap image(273, 450);
    image.fill(Qt::darkGreen);
    scene->previewPixmap = image;
    scene->setScanRect(5, 5, 50, 50);
    scene->updatePreviewView();
    const QList<QGraphicsItem*> items = scene->items(Qt::AscendingOrder);
    ASSERT_EQ(items.size(), 3);
    EXPECT_NE(qgraphicsitem_cast<QGraphicsPixmapItem*>(items[0]), nullptr);
    EXPECT_EQ(items[0]->pos(), QPointF(0, 0));
    auto* outline = qgraphicsitem_cast<QGraphicsRectItem*>(items[1]);
    ASSERT_NE(outline, nullptr);
    // A filled outline would hide the image, which lies below it.
    EXPECT_EQ(outline->brush().style(), Qt::NoBrush);
    EXPECT_EQ(redRect(), QRect(5, 5, 50, 50));
}

struct EditCase {
    const char* name;
    QRect start;
    QPointF pressAt;
    std::vector<QPointF> moves;
    QRect result;
};

TEST_F(PreviewSceneTest, DragAndBandEditTheAreaAndCallTheWindowAfterEveryMove)
{
    // A press inside the area drags it, and one elsewhere on the paper starts a new band. A drag
    // keeps the size and stops at the edge: 150 + 240 = 390 is held to 273 - 100 = 173. A band is
    // cut at the paper: from 100 to 400 gives a width of 273 - 100 = 173, and from 100 to 500 a
    // height of 450 - 100 = 350.
    const EditCase cases[] = {
        // Each step moves the truncated rectangle: 50 + 10.5 gives 60, 60 + 9.5 gives 69.
        {"drag inside", {50, 50, 100, 100}, {60, 60}, {{70.5, 65}, {80, 40}}, {69, 30, 100, 100}},
        {"drag past the left", {20, 50, 100, 100}, {30, 60}, {{-100, 60}}, {0, 50, 100, 100}},
        {"drag past the right", {150, 50, 100, 100}, {160, 60}, {{400, 60}}, {173, 50, 100, 100}},
        {"band out right and bottom", {10, 10, 20, 20}, {100, 100}, {{400, 500}}, {100, 100, 173, 350}},
        {"band out left", {10, 10, 20, 20}, {100, 100}, {{-30, 50}}, {0, 50, 100, 50}},
        {"band from the left edge", {200, 10, 20, 20}, {0, 100}, {{60, 150}, {120, 200}}, {0, 100, 120, 100}},
        {"band from the top-left corner", {200, 200, 20, 20}, {0, 0}, {{100, 80}}, {0, 0, 100, 80}},
    };
    for (const EditCase& c : cases) {
        make(2550, 4200);
        scene->setEnableEdit(true);
        scene->setScanRect(c.start.x(), c.start.y(), c.start.width(), c.start.height());
        // Forgets the calls of earlier cases, so the count below covers this case alone.
        window.rects.clear();
        press(c.pressAt);
        EXPECT_TRUE(scene->isMouseClicked());
        for (QPointF p : c.moves)
            moveTo(p);
        // Checked before the release, so the result has to come from the moves themselves.
        EXPECT_EQ(scene->getScanRect(), c.result) << c.name;
        EXPECT_EQ(redRect(), c.result) << c.name;
        // One call for each move also means that the press made none.
        EXPECT_EQ(window.rects.size(), c.moves.size()) << c.name;
        release();
        EXPECT_FALSE(scene->isMouseClicked());
        delete scene;
    }
}

TEST_F(PreviewSceneTest, WindowsAnswerReEntersTheSceneWithinTheMove)
{
    make(2550, 4200);
    scene->setEnableEdit(true);
    scene->setScanRect(50, 50, 100, 100);
    // The window rounds the area to its fields and redraws the scene from them.
    window.answer = [this] {
        // The move takes the left edge from 50 to 60, and the answer puts it at 59. The scene must
        // not write its own 60 back once the call returns.
        const QRect r = scene->getScanRect();
        scene->setScanRect(r.x() - 1, r.y(), r.width(), r.height());
        scene->updatePreviewView();
    };
    press({60, 60});
    moveTo({70, 60});
    EXPECT_EQ(scene->getScanRect(), QRect(59, 50, 100, 100));
    EXPECT_EQ(redRect(), QRect(59, 50, 100, 100));
    // Paper and one scan area: the redraw nested in the move must not leave a second red rectangle
    // behind.
    EXPECT_EQ(rectItems().size(), 2u);
}

TEST_F(PreviewSceneTest, NoEditWithoutEditingOutsideThePaperOrWithoutAMove)
{
    struct Case {
        const char* name;
        bool enable;
        uint32_t maxLength;
        QPointF pressAt;
        std::vector<QPointF> moves;
    };
    // The paper covers 273 by 450, so x = 300 and y = 460 are off it, and moving onto the paper
    // afterwards starts no edit. With a largest length of 0 the paper has no width, so even a
    // press at (0, 0) misses it.
    const Case cases[] = {
        {"editing off", false, 4200, {60, 60}, {{90, 90}}},
        {"press on the grey outside the paper", true, 4200, {300, 100}, {{200, 100}, {100, 100}}},
        {"press below the paper", true, 4200, {100, 460}, {{100, 300}}},
        {"a device without a largest area", true, 0, {0, 0}, {{10, 10}}},
        {"press and release", true, 4200, {60, 60}, {}},
    };
    for (const Case& c : cases) {
        make(2550, c.maxLength);
        scene->setEnableEdit(c.enable);
        scene->setScanRect(50, 50, 100, 100);
        window.rects.clear();
        press(c.pressAt);
        for (QPointF p : c.moves)
            moveTo(p);
        release();
        EXPECT_EQ(scene->getScanRect(), QRect(50, 50, 100, 100)) << c.name;
        EXPECT_TRUE(window.rects.empty()) << c.name;
        EXPECT_FALSE(scene->isMouseClicked()) << c.name;
        delete scene;
    }
}

TEST_F(PreviewSceneTest, CursorShowsTheHandOverTheAreaEvenWithEditingOff)
{
    make(2550, 4200);
    // Editing is never enabled here, so the hand follows the pointer while the drag below leaves
    // the area where it was.
    scene->setScanRect(50, 50, 100, 100);
    moveTo({10, 10});
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    moveTo({60, 60});
    EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
    press({60, 60});
    // The closed hand appears on the move after the press, with the button still down.
    moveTo({61, 61});
    EXPECT_EQ(view.cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_EQ(scene->getScanRect(), QRect(50, 50, 100, 100));
}

TEST_F(PreviewSceneTest, DestroyedSceneLeavesNoWindowToCallBack)
{
    make(2550, 4200);
    EXPECT_EQ(pScanMain, &window);
    // The destructor has to clear the global pointer that the constructor set, or later code could
    // call through it for a scene that is gone.
    delete scene;
    EXPECT_EQ(pScanMain, nullptr);
}

} // namespace
