// Colour sent as YCbCr 4:2:0, as a model that offers it does when its
// window asks for it (image composition 5, compression type 1):
//
//   ColourMatrix   the 3x3 matrix the host sent (SEND data type 0x83: nine
//                  16-bit big-endian words, row by row; bit 12 the sign,
//                  bits 10-11 the whole part, bits 0-9 the fraction in
//                  1/1024); rows Y, Cr, Cb, columns R, G, B
//   Ycc420Side     a side's RGB lines with the matrix applied, as rows of
//                  6-byte groups
//
// A group covers two pixels of two lines: Y of the top-left, bottom-left,
// top-right and bottom-right pixel, then Cr and Cb of the four (127 is no
// difference). A row of groups carries two lines in the bytes of one RGB
// line; a side of an odd number of lines ends with the paper below it.
#pragma once

#include "PageSource.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qmsim {

struct InquiryFields;

// A model that sends YCbCr when asked: inquiry AbilityEx7 bit 6 and a
// YCbCr capability.
bool OffersYCbCr(const InquiryFields& inquiry);

// The window asks for YCbCr 4:2:0.
bool AsksForYCbCr(uint8_t imageComposition, uint8_t compressionType);

struct ColourMatrix {
    std::array<int32_t, 9> coefficients{};  // in 1/1024
};

// The matrix of a SEND's data; false when it is not 18 bytes or a word sets
// a bit the format does not have (13 to 15).
bool DecodeColourMatrix(const std::vector<uint8_t>& data, ColourMatrix* matrix);

// `rgb` (interleaved 24-bit lines of `rgbFormat`) as the device sends it in
// YCbCr: `lines` lines (those beyond the image are white paper) in rows of
// `wire.bytesPerLine` bytes. Each RGB line goes through `scanned` (what the
// device does to its lines, such as its gamma) before the matrix. With
// `bottomUp` the lines are taken last first.
std::unique_ptr<SideImage> MakeYcc420Side(std::shared_ptr<const SideImage> rgb, const SideFormat& rgbFormat,
                                          const SideFormat& wire, uint32_t lines, const ColourMatrix& matrix,
                                          std::function<void(uint8_t*, size_t)> scanned, bool bottomUp);

}  // namespace qmsim
