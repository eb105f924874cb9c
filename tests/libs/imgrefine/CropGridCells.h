// The crop grid's frames and its verdict: A4 sheets as wide as the scan
// window (or narrower, or turned), whose edges are plain paper, bands,
// letterheads, tints, photographs or coloured bars, on the light backing
// grayer than the paper with and without the sheet's shadow, on a backing
// lighter than the paper, and on the black backing.
//
// A cell is right when the page keeps every row and column of the sheet
// (less a few pixels) and, along each edge where the backing can be told
// from the sheet (the edge throws its shadow, or the sheet's tone at that
// edge steps away from the backing's), keeps no more than a few pixels of
// backing. Where neither tells, the strip of backing may stay.
#ifndef IMGREFINE_TEST_CROPGRIDCELLS_H
#define IMGREFINE_TEST_CROPGRIDCELLS_H

#include "SheetSides.h"
#include "SyntheticPage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace crop_grid {

using imgrefine_test::Border;
using imgrefine_test::Image;
using imgrefine_test::ScanOptions;
using imgrefine_test::Sheet;
using imgrefine_test::SheetOptions;

enum class Frame { NoBacking, Above, Below, Both, NarrowFlushTop, Turned };
enum class Backing { GrayWithShadow, GrayWithoutShadow, Lighter, Black };

const char* nameOf(Frame frame);
const char* nameOf(Backing backing);
double backingGray(Backing backing);

// One kind of sheet edge: what runs along it.
struct Edge {
    const char* name;
    std::function<void(SheetOptions&)> draw;
};
const std::vector<Edge>& allEdges();

struct GridRun {
    uint32_t dpi;
    Frame frame;
    Backing backing;
};
std::vector<GridRun> gridRuns();

// One frame of a run: what it draws, and the backing the caller sets.
struct GridCell {
    std::string name;
    SheetOptions sheet;
    ScanOptions scan;
    int fill = 0;
};
std::vector<GridCell> cellsOf(const GridRun& run);

// The sides of the sheet beside which the frame shows the backing.
std::vector<Border> backingSides(Frame frame);

struct Verdict {
    bool right = true;
    long cut[4] = {};
    long kept[4] = {};
    bool mustGo[4] = {};
    std::string note;
};
Verdict judge(const GridRun& run, const Sheet& sheet, const Image& out);

} // namespace crop_grid

#endif
