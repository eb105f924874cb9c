/*
 * Copies pixels between a tightly packed image and a Leptonica picture, whose lines are padded to
 * whole 32-bit words: five gray pixels take two words.
 */
#include "ImagePix.h"

namespace imgrefine_test {

PIX* pixOf(const Image& image)
{
    // The caller owns the picture and must release it with pixDestroy().
    PIX* pix = pixCreate(int(image.width), int(image.lines), image.channels == 1 ? 8 : 32);
    const int wpl = pixGetWpl(pix);
    for (uint32_t y = 0; y < image.lines; ++y) {
        l_uint32* line = pixGetData(pix) + std::size_t(y) * std::size_t(wpl);
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixel(x, y);
            if (image.channels == 1)
                SET_DATA_BYTE(line, x, p[0]);
            else
                composeRGBPixel(p[0], p[1], p[2], line + x);
        }
    }
    return pix;
}

void copyPix(PIX* pix, Image& image)
{
    // The loops run over the image's size, so its buffer must already be allocated and the picture
    // must be at least as large, with 8 bits for one channel and 32 otherwise.
    const int wpl = pixGetWpl(pix);
    for (uint32_t y = 0; y < image.lines; ++y) {
        const l_uint32* line = pixGetData(pix) + std::size_t(y) * std::size_t(wpl);
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t* p = image.data.data() + (std::size_t(y) * image.width + x) * image.channels;
            if (image.channels == 1) {
                p[0] = uint8_t(GET_DATA_BYTE(line, x));
            } else {
                l_int32 r = 0, g = 0, b = 0;
                extractRGBValues(line[x], &r, &g, &b);
                p[0] = uint8_t(r);
                p[1] = uint8_t(g);
                p[2] = uint8_t(b);
            }
        }
    }
}

} // namespace imgrefine_test
