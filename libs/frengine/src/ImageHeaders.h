// What image files claim, read from their headers where Leptonica cannot
// tell it without decoding. Leptonica decodes GIF and BMP files completely to
// tell their size, so a tiny file claiming a huge image would cost its whole
// decoding before it could be refused; nor does it count a JPEG file's scans.
#ifndef FRENGINE_IMAGEHEADERS_H
#define FRENGINE_IMAGEHEADERS_H

#include <cstdint>
#include <string>

namespace fre {

struct ClaimedSize {
  int width = 0;  // of the first image
  int height = 0;
  // Of every image in the file: the GIF reader holds them all at once.
  uint64_t totalPixels = 0;
  int bitsPerPixel = 0;  // as stored: samples times bits per sample
  int format = 0;        // Leptonica's IFF_*; for a TIFF page, its compression
  int scans = 1;         // of a JPEG file
  bool arithmeticCoded = false;  // a JPEG file's coding: arithmetic, else Huffman
};

// False when the file is not a GIF or BMP file that can be read this far.
bool readGifSize(const std::string& path, ClaimedSize* size);
bool readBmpSize(const std::string& path, ClaimedSize* size);

// The scans of a JPEG file (the markers that start one), counted up to
// limit + 1 (a progressive decoder may pass over the whole image in each),
// and whether its frame, the first one, is arithmetic-coded.
struct JpegCoding {
  int scans = 0;
  bool arithmetic = false;
};
JpegCoding readJpegCoding(const std::string& path, int limit);

}  // namespace fre

#endif  // FRENGINE_IMAGEHEADERS_H
