// Lossless storage of gray and colour page images in a PDF file: PNG "Up"
// prediction and the fastest deflate level, which a /FlateDecode filter with
// /Predictor 12 decodes. Leptonica's Flate encoding (no prediction, a higher
// compression level) spent seconds on a scanned colour page, whose sensor
// noise leaves the deflate little to find.
#ifndef FRENGINE_FLATEIMAGE_H
#define FRENGINE_FLATEIMAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct Pix;

namespace fre {

// The image dictionary's entries (without /Length) of an 8-bit gray or a
// 32-bit colour image; empty for another depth.
std::string flateImageDictionary(Pix* pix);

// Encodes the image, handing the compressed bytes to sink piece by piece as
// they come (the page is never held compressed in memory); false when zlib
// fails.
using ByteSink = std::function<void(const uint8_t* data, size_t size)>;
bool encodeFlateImage(Pix* pix, const ByteSink& sink);

}  // namespace fre

#endif  // FRENGINE_FLATEIMAGE_H
