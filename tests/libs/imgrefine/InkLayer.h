// Ink coverage of a drawn sheet, 8 bits a pixel (0 none, 255 full), and the
// print drawn into it with Leptonica's bitmap fonts.
#ifndef IMGREFINE_TEST_INKLAYER_H
#define IMGREFINE_TEST_INKLAYER_H

#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace imgrefine_test {

struct InkLayer {
    PIX* pix;
    explicit InkLayer(uint32_t w, uint32_t h) : pix(pixCreate(int(w), int(h), 8)) { }
    ~InkLayer() { pixDestroy(&pix); }
    InkLayer(const InkLayer&) = delete;
    InkLayer& operator=(const InkLayer&) = delete;
    int at(uint32_t x, uint32_t y) const
    {
        const l_uint32* line = pixGetData(pix) + std::size_t(y) * std::size_t(pixGetWpl(pix));
        return int(GET_DATA_BYTE(line, x));
    }
};

// A block of text wrapped within `width` pixels, its first baseline at
// `baseline`, in a font of about `points` at the sheet's resolution.
void drawText(InkLayer& layer, uint32_t dpi, const std::string& text, double points, int x, int baseline, int width);
// One line of text from `x` on, cut where the layer ends.
void drawTextLine(InkLayer& layer, uint32_t dpi, const std::string& text, double points, int x, int baseline);
// Height of the capitals of that font, in pixels.
int capitalHeight(uint32_t dpi, double points);
void fillRect(InkLayer& layer, int x0, int y0, int x1, int y1);

} // namespace imgrefine_test

#endif
