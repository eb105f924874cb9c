// What a frame's drawer knows and a judge of its crop needs: the upright
// sheet, where it lies on the frame and how it is turned, the backing and
// the sheet's shadow on it, and the backing the caller sets.
#ifndef IMGREFINE_TEST_FRAMETRUTH_H
#define IMGREFINE_TEST_FRAMETRUTH_H

#include "SheetSides.h"
#include "SyntheticPage.h"

#include <array>
#include <vector>

namespace imgrefine_test {

struct Point {
    double x = 0, y = 0;
};

struct FrameTruth {
    const Image* sheet = nullptr; // upright, at the frame's resolution
    const Image* frame = nullptr; // as scanned
    FramePlacement placement;
    double angle = 0;            // radians, positive turns the sheet clockwise on screen
    double cosine = 1, sine = 0; // of the angle
    BackingLook look;
    bool gray = false; // a gray scan of the sheet
    int fill = 255;

    // Frame point of a sheet point, and the other way (pixel edges at
    // whole numbers on both).
    Point frameOf(Point onSheet) const;
    Point sheetOf(Point onFrame) const;
    bool inFrame(Point onFrame, double tolerance = 0) const;
    // The frame's corners on the sheet, clockwise from its top left.
    std::vector<Point> frameOnSheet() const;
    // The part of the sheet the frame shows: a convex polygon on the sheet.
    std::vector<Point> shownSheet() const;
    // The ends of a side of the sheet, on the sheet.
    std::array<Point, 2> sideEnds(Border side) const;
    // How much backing the frame shows beyond the part of a side within it,
    // at the most (pixels out from the side to the frame's border); 0 where
    // the frame shows none of the side.
    double backingBeyond(Border side) const;
};

// The truth of a frame drawn by scan() (and perhaps stored as JPEG since).
FrameTruth truthOf(const Sheet& sheet, const ScanOptions& options, int fill, const Image& frame);

} // namespace imgrefine_test

#endif
