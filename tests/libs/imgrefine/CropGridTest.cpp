// The crop judged over the whole grid of frames at once (CropGridCells: the
// frames and what makes a cell right). Each cell prints a verdict line
// ("crop cell ...") so that runs can be compared.
#include "CropGridCells.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace imgrefine_test;

// Named apart from the other tests of the program, which may share one
// unit of compilation with these.
namespace crop_grid {

class CropGrid : public testing::TestWithParam<GridRun> {};

TEST_P(CropGrid, KeepsTheSheetAndTakesTheBackingWhereItShows)
{
    const GridRun run = GetParam();
    for (const GridCell& cell : cellsOf(run)) {
        SCOPED_TRACE(cell.name);
        const Sheet sheet = makeSheet(cell.sheet);
        CallResult outcome;
        const Image out = deskewCropPage(scan(sheet, cell.scan), cell.fill, &outcome);
        ASSERT_EQ(outcome.returned, 0);
        const Verdict v = judge(run, sheet, out);
        std::printf("crop cell %-58s %-5s status %d  cut t/b/l/r %ld/%ld/%ld/%ld  kept t/b/l/r %ld/%ld/%ld/%ld  "
                    "backing to go: %s%s%s\n",
                    cell.name.c_str(), v.right ? "right" : "WRONG", outcome.status, v.cut[kTop], v.cut[kBottom],
                    v.cut[kLeft], v.cut[kRight], v.kept[kTop], v.kept[kBottom], v.kept[kLeft], v.kept[kRight],
                    sidesOf(v.mustGo).c_str(), v.note.empty() ? "" : "  ", v.note.c_str());
        std::fflush(stdout);
        EXPECT_TRUE(v.right) << "cut t/b/l/r " << v.cut[kTop] << "/" << v.cut[kBottom] << "/" << v.cut[kLeft] << "/"
                             << v.cut[kRight] << ", kept " << v.kept[kTop] << "/" << v.kept[kBottom] << "/"
                             << v.kept[kLeft] << "/" << v.kept[kRight] << " " << v.note;
    }
}

std::string runName(const testing::TestParamInfo<GridRun>& info)
{
    std::string name = "Dpi" + std::to_string(info.param.dpi) + "_" + nameOf(info.param.frame) + "_" +
                       nameOf(info.param.backing);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Frames, CropGrid, testing::ValuesIn(gridRuns()), runName);

} // namespace crop_grid
