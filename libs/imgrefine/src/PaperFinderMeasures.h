// The measures the paper finder's stages share: learning the backing,
// outlining the sheet and settling its sides.
#ifndef IMGREFINE_PAPERFINDERMEASURES_H
#define IMGREFINE_PAPERFINDERMEASURES_H

#include <cstdint>

namespace imgrefine {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kRing = 2;           // reduced pixels of the frame that sample the backing
constexpr double kMinPaperShare = 0.05; // of the frame
constexpr double kProfileStep = 0.5;    // pixels between the samples of a profile across an edge
constexpr double kSameLevel = 8;        // levels apart, on the averaged image, that two tones may lie and be one
// The tones of backing a caller sets white or black: a light one no darker,
// a dark one no lighter.
constexpr double kLightestDark = 190;
constexpr double kDarkestLight = 70;

} // namespace imgrefine

#endif
