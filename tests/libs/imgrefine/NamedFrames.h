// Frames drawn by hand, each named for what it shows: kinds of frame the
// crop has been seen to get wrong, drawn apart from the crop grid.
#ifndef IMGREFINE_TEST_NAMEDFRAMES_H
#define IMGREFINE_TEST_NAMEDFRAMES_H

#include "FrameSpec.h"

#include <vector>

namespace imgrefine_test {

std::vector<FrameSpec> namedFrames();

} // namespace imgrefine_test

#endif
