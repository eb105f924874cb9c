// What GIF and BMP files claim about their size, read from their headers.
// Leptonica decodes these two formats completely to tell their size, so a
// tiny file claiming a huge image would cost its whole decoding before it
// could be refused.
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
};

// False when the file is not a GIF or BMP file that can be read this far.
bool readGifSize(const std::string& path, ClaimedSize* size);
bool readBmpSize(const std::string& path, ClaimedSize* size);

}  // namespace fre

#endif  // FRENGINE_IMAGEHEADERS_H
