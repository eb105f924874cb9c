// A page cut out of a frame by hand, as a perfect crop would straighten
// it: to check the judge of a crop on pages whose cut is known.
#ifndef IMGREFINE_TEST_HANDCUT_H
#define IMGREFINE_TEST_HANDCUT_H

#include "FrameTruth.h"

namespace imgrefine_test {

// Part of the sheet (pixels of the sheet, edges at whole numbers), turned
// by `turn` degrees more than the sheet (the straightening's error) about
// its middle; the caller's fill beyond the frame.
struct HandCut {
    double left = 0, top = 0, right = 0, bottom = 0;
    double turn = 0;
};

// The crop's own cut: the sheet less its inset.
HandCut exactCut(const Image& sheet);
// The box of the sheet the frame shows, less the crop's inset.
HandCut perfectCut(const FrameTruth& truth);

Image cutByHand(const FrameTruth& truth, const Image& frame, const HandCut& cut);

} // namespace imgrefine_test

#endif
