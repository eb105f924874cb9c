/*
 * Draws test pages from a pattern function and reads single pixels back as RGB. makePage() packs
 * the colours into the row format of the page kind, and pixel() undoes that packing, so a test can
 * compare a decoded file with what the page holds.
 */
#include "TestPages.h"

using imagefile::PixelKind;

Rgb TestPage::pixel(int x, int y) const
{
    const uint8_t* row = bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine);
    switch (kind) {
    case PixelKind::Bilevel: {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        const uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        return {v, v, v};
    }
    case PixelKind::Gray:
        return {row[x], row[x], row[x]};
    case PixelKind::Colour:
        break;
    }
    return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

TestPage makePage(PixelKind kind, int32_t width, int32_t lines, int32_t dpi, const Pattern& pattern)
{
    TestPage page;
    page.kind = kind;
    page.width = width;
    page.lines = lines;
    page.dpi = dpi;
    page.bytesPerLine = kind == PixelKind::Bilevel ? (width + 7) / 8
                        : kind == PixelKind::Gray  ? width
                                                   : 3 * width;
    // Bilevel drawing only sets bits, so the buffer has to start at zero, which is black.
    page.bytes.assign(static_cast<size_t>(page.stripBytes()), 0);
    for (int y = 0; y < lines; ++y) {
        uint8_t* row = page.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(page.bytesPerLine);
        for (int x = 0; x < width; ++x) {
            const Rgb c = pattern(x, y);
            if (kind == PixelKind::Bilevel) {
                if (c[0] > 127)
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else if (kind == PixelKind::Gray) {
                row[x] = c[0];
            } else {
                row[3 * x] = c[0];
                row[3 * x + 1] = c[1];
                row[3 * x + 2] = c[2];
            }
        }
    }
    return page;
}

Rgb busyPattern(int x, int y)
{
    // Red grows by 37 per column and 11 per row modulo 256, so direct neighbours differ even on a
    // gray page.
    return {static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>((x ^ y) * 23 + 5),
            static_cast<uint8_t>(x * y + 3 * y + 101)};
}

Rgb noisePattern(int x, int y)
{
    // Unsigned arithmetic wraps, so a position gives the same colour on each call and expected
    // values can be recomputed.
    uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

Rgb blockPattern(int x, int y)
{
    const int bx = x / 16;
    const int by = y / 16;
    static const Rgb colours[] = {{255, 255, 255}, {0, 0, 0},     {220, 40, 40},
                                  {30, 160, 60},   {40, 60, 200}, {128, 128, 128},
                                  {250, 220, 30}};
    // One block right moves 3 colours on and one block down 5, modulo 7, so adjacent blocks never
    // share a colour.
    return colours[(bx * 3 + by * 5) % 7];
}
