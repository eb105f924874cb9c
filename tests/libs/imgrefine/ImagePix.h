// A drawn image as a Leptonica picture (8 bits gray, or 32 bits RGB) and
// back, to store it as JPEG or PNG.
#ifndef IMGREFINE_TEST_IMAGEPIX_H
#define IMGREFINE_TEST_IMAGEPIX_H

#include "SyntheticPage.h"

#include <leptonica/allheaders.h>

namespace imgrefine_test {

PIX* pixOf(const Image& image);
// The picture's pixels into an image of its size and channels.
void copyPix(PIX* pix, Image& image);

} // namespace imgrefine_test

#endif
