// Threshold patterns of the ordered-dither halftone.
#pragma once

#include <cstdint>

// 16 patterns of 8 x 8 thresholds, pattern p at byte 64 * p, row r at byte
// 8 * r within it. Every threshold lies in 2..254, so that black stays black
// and white stays white. Patterns 8 to 12 repeat patterns 3, 4, 5, 6 and 0.
inline constexpr int kHalftonePatterns = 16;
extern const uint8_t HTTABLE[kHalftonePatterns * 64];
