// Colour TIFF pages of the plain layout the application writes (8-bit RGB
// samples side by side, rows from the top), read row by row. Leptonica reads
// every colour TIFF through libtiff's general RGBA reader, which spent over
// half a second on an A4 page at 300 dpi.
#ifndef FRENGINE_RGBTIFFREADER_H
#define FRENGINE_RGBTIFFREADER_H

#include <string>

#include "PageImage.h"

namespace fre {

// Page pageIndex as a 32-bit image with the file's resolution (0 when it has
// none); null when the page is not of that layout or cannot be read, for
// Leptonica to read or refuse.
PixPtr readPlainRgbTiffPage(const std::string& path, int pageIndex);

}  // namespace fre

#endif  // FRENGINE_RGBTIFFREADER_H
