// Image files built byte by byte: headers that claim more than their files
// hold, and codings that hold a plain page in next to no bytes.
#ifndef FRENGINE_TEST_CRAFTEDIMAGES_H
#define FRENGINE_TEST_CRAFTEDIMAGES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fretest {

enum class EntropyCoding { Huffman, Arithmetic };

// Tiny files whose headers claim the size given: a 24-bit PNM, an RGB PNG
// without image data, a 24-bit BMP without pixels.
std::string claimingPnm(uint32_t width, uint32_t height);
std::string claimingPng(uint32_t width, uint32_t height);
std::string claimingBmp(int32_t width, int32_t height);

// A GIF of a small screen with the images given (width, height), each with
// a token of image data.
std::string claimingGif(const std::vector<std::pair<uint32_t, uint32_t>>& images);

// A valid lossless WebP of one colour in 28 bytes whatever its size: each of
// its five prefix codes has one symbol, so a pixel takes no bits at all.
std::string oneColourWebp(uint32_t width, uint32_t height);

// A colour JPEG header whose scans hold no data: the decoder makes up the
// whole image. With more than one scan it is progressive: a DC scan, then
// scans of the first component's AC coefficients.
std::string cutJpeg(uint32_t width, uint32_t height, int scans,
                    EntropyCoding coding = EntropyCoding::Huffman);

// An 8-bit gray TIFF whose strips of stripRows rows all point at the same
// bytes, in the given compression.
std::string sharedStripTiff(uint32_t width, uint32_t height, uint16_t compression, uint32_t stripRows,
                            const std::string& strip);

// A zlib stream (deflate) of the bytes.
std::string deflated(const std::string& bytes);

}  // namespace fretest

#endif  // FRENGINE_TEST_CRAFTEDIMAGES_H
