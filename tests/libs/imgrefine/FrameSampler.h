// Draws one frame's whole description from a 64-bit seed, each part on its
// own and spread over the whole space a sheet feeder scans (the weights are
// in FrameSampler.cpp). Seeds next to each other give unrelated frames.
#ifndef IMGREFINE_TEST_FRAMESAMPLER_H
#define IMGREFINE_TEST_FRAMESAMPLER_H

#include "FrameSpec.h"

#include <cstdint>

namespace imgrefine_test {

// `maxDpi` lowers a frame drawn at a higher resolution to the highest one
// allowed (a quick sample); everything else stays as drawn.
FrameSpec frameFromSeed(uint64_t seed, uint32_t maxDpi = 600);

} // namespace imgrefine_test

#endif
