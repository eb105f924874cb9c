// Lossless storage of gray and colour page images in a PDF file: PNG "Up"
// prediction and a fast deflate, which a /FlateDecode filter with
// /Predictor 12 decodes. Leptonica's Flate encoding (no prediction, a higher
// compression level) spent seconds on a scanned colour page, whose sensor
// noise leaves the deflate little to find.
#ifndef FRENGINE_FLATEIMAGE_H
#define FRENGINE_FLATEIMAGE_H

#include <cstdint>
#include <string>
#include <vector>

struct Pix;

namespace fre {

struct FlateImage {
  int width = 0;
  int height = 0;
  int colours = 0;  // 1 (gray) or 3 (RGB), 8 bits each
  std::vector<uint8_t> data;

  // The image dictionary's entries (without /Length).
  std::string dictionary() const;
};

// Encodes an 8-bit gray or a 32-bit colour image; false for another depth
// or when zlib fails.
bool encodeFlateImage(Pix* pix, FlateImage* image);

}  // namespace fre

#endif  // FRENGINE_FLATEIMAGE_H
