// Byte layouts of the two file formats the application writes itself: an
// uncompressed single-strip TIFF (one page record per page, pages appended one
// after another) and a BMP with palettes and padded rows.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace imagefile {

// The writers get no format flag: the pixel kind follows from comparing the
// width with the bytes per line.
enum class PixelKind { Bilevel, Gray, Colour };

PixelKind pixelKindOf(int32_t width, int32_t bytesPerLine);
int bitsPerPixel(PixelKind kind);

// A page buffer whose rows hold every pixel of its kind: positive sizes and
// rows long enough (bilevel ceil(width / 8) bytes, gray width, colour
// 3 x width). Anything else would make a writer read past a row.
bool isValidPage(const uint8_t* data, int32_t width, int32_t lines, int32_t bytesPerLine);

// TIFF, little-endian.
constexpr int kTiffHeaderSize = 8;

// The 8-byte file header pointing at the first page record at offset 8.
QByteArray tiffHeader();

// Length of a page record up to its pixel data: IFD, next-IFD field, the
// colour page's BitsPerSample values and the two resolution rationals.
int tiffRecordSize(PixelKind kind);

// The page record that starts at `position` in the file, without the pixel
// data that follows it (lines x bytes per line bytes, one strip).
QByteArray tiffPageRecord(uint32_t position, PixelKind kind, int32_t width, int32_t lines,
                          int32_t bytesPerLine, int32_t dpi);

// Where the next-IFD field of the last page lies in a file of `fileLength`
// bytes that ends with that page's strip of `stripLength` bytes.
int64_t tiffNextIfdPosition(int64_t fileLength, int64_t stripLength, PixelKind lastKind);

// BMP, little-endian, rows stored bottom-up.
uint32_t bmpRowLength(PixelKind kind, int32_t width);
uint32_t bmpDataOffset(PixelKind kind);
int32_t bmpPixelsPerMetre(int32_t dpi);

// File header, info header and palette: everything before the pixel rows.
QByteArray bmpHeaders(PixelKind kind, int32_t width, int32_t lines, int32_t dpi);

} // namespace imagefile
