// The two mouse edits of the preview's scan rectangle as geometry: a drag
// follows the movement and stops at the paper's edges with its size kept;
// a band reaches from the press point to the pointer, cut at the paper.
#include "scanrectedit.h"

#include <gtest/gtest.h>

namespace {

const QRect kPaper(0, 0, 273, 450);   // a 2550 x 4200 scanner's paper

struct DragCase {
    const char* name;
    QRect rect;
    QPointF delta;
    QPointF topLeft;
    QRect moved;
};

TEST(ScanRectEdit, DragFollowsTheMovementAndStopsAtThePaperWithItsSizeKept)
{
    const DragCase cases[] = {
        {"inside, fractions truncated", {50, 50, 100, 100}, {10.7, -5.2}, {60.7, 44.8}, {60, 44, 100, 100}},
        {"past the left edge", {20, 50, 100, 100}, {-80, 0}, {0, 50}, {0, 50, 100, 100}},
        {"past the top edge", {20, 30, 100, 100}, {0, -31}, {20, 0}, {20, 0, 100, 100}},
        {"past the right edge", {150, 50, 100, 100}, {40, 0}, {173, 50}, {173, 50, 100, 100}},
        {"past the bottom edge", {50, 300, 100, 100}, {0, 60}, {50, 350}, {50, 350, 100, 100}},
        {"onto the far edges exactly", {100, 300, 100, 100}, {73, 50}, {173, 350}, {173, 350, 100, 100}},
        // A full-width area rounds one unit wider than the truncated paper
        // on some models: it keeps its left edge on the paper's.
        {"wider than the paper", {0, 0, 274, 100}, {5, 0}, {0, 0}, {0, 0, 274, 100}},
    };
    for (const DragCase& c : cases) {
        const DraggedRect d = draggedRect(c.rect, c.delta, kPaper);
        EXPECT_EQ(d.rect, c.moved) << c.name;
        EXPECT_DOUBLE_EQ(d.topLeft.x(), c.topLeft.x()) << c.name;
        EXPECT_DOUBLE_EQ(d.topLeft.y(), c.topLeft.y()) << c.name;
    }
}

struct BandCase {
    const char* name;
    QPointF press;
    QPointF current;
    QRect band;
};

TEST(ScanRectEdit, BandReachesFromThePressPointToThePointerCutAtThePaper)
{
    const BandCase cases[] = {
        {"down and right", {100, 100}, {150.9, 180.4}, {100, 100, 50, 80}},
        {"up and left", {100, 100}, {60, 70}, {60, 70, 40, 30}},
        {"out on the right and bottom", {100, 100}, {400, 500}, {100, 100, 173, 350}},
        {"out on the left", {100, 100}, {-30, 50}, {0, 50, 100, 50}},
        {"out on the left and top", {50, 40}, {-10, -10}, {0, 0, 50, 40}},
        {"onto the left edge", {100, 100}, {0, 100}, {0, 100, 100, 0}},
        // Started on the paper's left or top edge and drawn inward: the band
        // keeps the size drawn.
        {"from the left edge", {0, 100}, {120, 200}, {0, 100, 120, 100}},
        {"from the top edge", {100, 0}, {180, 90}, {100, 0, 80, 90}},
        {"from the top-left corner", {0, 0}, {100, 80}, {0, 0, 100, 80}},
        {"from a fraction off the left edge", {0.6, 10}, {50.9, 20}, {0, 10, 50, 10}},
        {"no move", {100, 100}, {100, 100}, {100, 100, 0, 0}},
    };
    for (const BandCase& c : cases)
        EXPECT_EQ(bandRect(c.press, c.current, kPaper), c.band) << c.name;
}

} // namespace
