// Per-pixel conversions between what the device delivers and what the caller
// asked for. Pure functions over caller buffers; the little state some of
// them carry between calls (line counters, error rows, resize progress) is
// passed in by the scanner object that keeps it.
//
// Conventions: samples are 8 bits unless a routine says WORD; colour is
// interleaved (R, G, B per pixel) or planar (a line holds all its R samples,
// then all G, then all B); binary output is 1 bit per pixel, most
// significant bit first, 1 = black.
#pragma once

#include <cstdint>

struct SCALEVAR;

namespace pixel {

constexpr int kHalftonePatterns = 16;
// 16 patterns of 8 x 8 thresholds: pattern p (1..16) at (p - 1) x 64, row r
// at + r x 8. A pixel is black when its gray value is below the threshold.
extern const uint8_t gHalftoneTbl[kHalftonePatterns * 64];

// Fixed-point YCbCr weights (times 1024) of red, green and blue.
constexpr int32_t kKr = 306, kKg = 600, kKb = 117;
// The luma weights the YCbCr routines work with: the first row of the
// scanner's colour matrix, times 1024 and truncated.
struct YccWeights {
    int32_t kr, kg, kb;
};
constexpr YccWeights kYcc601{kKr, kKg, kKb};

uint8_t ClipRGB(int32_t value);

// Gray to binary at the fixed threshold 128. A final group of fewer than 8
// pixels is not written.
void Gray2BW(const uint8_t* src, uint8_t* dst, uint32_t pixels);

// Gray to binary by ordered dither with halftone `pattern` (1..16). The row
// of the pattern continues across calls through `lineCounter`. Writes
// ceil(w / 8) bytes per line of w pixels.
void Gray2HT(const uint8_t* src, uint8_t* dst, uint32_t pixels, uint32_t w, int pattern, int32_t& lineCounter);

// Gray to binary by error diffusion with an edge guard. `errors` holds at
// least 2 x w + 1 values and is cleared when `lineCounter` is 0. Writes
// ceil(w / 8) bytes per line of w pixels.
void Gray2ED(const uint8_t* src, uint8_t* dst, uint32_t pixels, uint32_t w, int16_t* errors, int32_t& lineCounter);

// Keeps channel `ch` (0 R, 1 G, 2 B) of interleaved RGB.
void Color2Gray(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint8_t ch);

// Planar lines of w pixels to interleaved; src and dst may be the same
// buffer. False (nothing done) when memory is short. Only whole lines are
// converted; a part line at the end is copied as it is.
bool PackBYTE(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w);
// Interleaved lines of `lineBytes` bytes to planar (not in place).
void UnpackBYTE(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t lineBytes);
// The same for 16-bit samples: a line is 6 x w bytes.
bool PackWORD(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w);
void UnpackWORD(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w);

// Keep the left (right) `dstLine` bytes of every `srcLine`-byte line.
// Return the bytes written.
uint32_t DiscardRight(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t srcLine, uint32_t dstLine);
uint32_t DiscardLeft(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t srcLine, uint32_t dstLine);
void DiscardRightUnpack(const uint8_t* src, uint8_t* dst, uint32_t srcPix, uint32_t dstPix, uint32_t lines,
                        uint32_t channels);
void DiscardLeftUnpack(const uint8_t* src, uint8_t* dst, uint32_t srcPix, uint32_t dstPix, uint32_t lines,
                       uint32_t channels);

// Horizontal nearest-neighbour scaling of `lines` lines of `sw` pixels to
// `dw` pixels; bpp 1 or 3 bytes per pixel.
void ScaleX(uint8_t* dst, const uint8_t* src, uint32_t lines, uint32_t bpp, uint32_t dw, uint32_t sw);

// One side's progress through a page being resized.
struct ResizeSide {
    const uint8_t* carry;  // the last carrySize bytes of the source before this call
    uint32_t carrySize;
    uint32_t linesConsumed;  // source lines before this call
    uint32_t desLine;        // destination lines produced so far
};

// Bilinear resize of the next `bytes` source bytes of a page in 10-bit fixed
// point; writes at most `cap` bytes to dst and returns how many.
uint32_t BilinearResize(const SCALEVAR& v, const ResizeSide& side, const uint8_t* src, uint32_t bytes, uint8_t* dst,
                        uint32_t cap);

// RGB line pairs of w pixels to YCbCr 4:2:0 groups of 6 bytes and back. A
// group is laid out as the device sends it: Y of the top-left pixel, of the
// pixel below it, of the top-right pixel, of the bottom-right pixel, then Cr
// and Cb of the four. `bytes` counts the source. A row of groups takes
// 6 x (w / 2) bytes; with an odd w the last pixel of each line is left out
// (and left as it is in dst).
void RGB24_2_YCC420(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w,
                    const YccWeights& k = kYcc601);
void YCC420_2_RGB24(const uint8_t* src, uint8_t* dst, uint32_t bytes, uint32_t w,
                    const YccWeights& k = kYcc601);
// The 6-byte 4:2:0 group of four pixels of the colour `rgb`: the pad
// group of YCbCr output.
void YccGroupOf(const uint8_t rgb[3], uint8_t group[6], const YccWeights& k = kYcc601);

}  // namespace pixel
