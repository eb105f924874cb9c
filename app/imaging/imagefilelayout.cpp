/*
 * Builds the bytes that precede the pixel rows of a TIFF page or a BMP, and computes the offsets
 * they refer to. Nothing here opens a file or keeps state; the pixels are left to the caller. The
 * pixel kind comes from width and row length and then decides depth, palette and record size. The
 * TIFF functions share the size constants below, so record, length and next-IFD search must change
 * together.
 */
#include "imagefilelayout.h"

namespace imagefile {

namespace {

// Low byte first whatever the machine's byte order; bits above 16 are dropped.
void putU16(QByteArray& out, uint32_t value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void putU32(QByteArray& out, uint32_t value)
{
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

enum TiffType : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

// A SHORT value sits in the first two bytes of the value field.
void putTiffEntry(QByteArray& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    putU16(out, tag);
    putU16(out, type);
    putU32(out, count);
    putU32(out, value);
}

// Must equal the number of putTiffEntry calls in tiffPageRecord, where offsets are computed from
// it before anything is written.
constexpr int kTiffEntryCount = 11;
// Entry count, 11 entries of 12 bytes and the next-IFD field: 138 bytes.
constexpr int kIfdSize = 2 + kTiffEntryCount * 12 + 4;
constexpr int kColourBitsSize = 6;
constexpr int kRationalsSize = 16;

} // namespace

// A row of 100 pixels takes 13 bytes as bilevel, 100 as gray and 300 as colour. Gray rows must
// carry no padding: 104 bytes for 100 pixels count as colour, and isValidPage then refuses them as
// shorter than 300.
PixelKind pixelKindOf(int32_t width, int32_t bytesPerLine)
{
    if (width > bytesPerLine)
        return PixelKind::Bilevel;
    if (width == bytesPerLine)
        return PixelKind::Gray;
    return PixelKind::Colour;
}

int bitsPerPixel(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Bilevel:
        return 1;
    case PixelKind::Gray:
        return 8;
    case PixelKind::Colour:
        break;
    }
    return 24;
}

bool isValidPage(const uint8_t* data, int32_t width, int32_t lines, int32_t bytesPerLine)
{
    if (data == nullptr || width <= 0 || lines <= 0 || bytesPerLine <= 0)
        return false;
    switch (pixelKindOf(width, bytesPerLine)) {
    case PixelKind::Bilevel:
        // Widened to 64 bits so that adding 7 cannot overflow.
        return bytesPerLine >= (static_cast<int64_t>(width) + 7) / 8;
    case PixelKind::Gray:
        return true;
    case PixelKind::Colour:
        break;
    }
    return bytesPerLine >= 3 * static_cast<int64_t>(width);
}

QByteArray tiffHeader()
{
    QByteArray out("II", 2);
    putU16(out, 42);
    putU32(out, kTiffHeaderSize);
    return out;
}

int tiffRecordSize(PixelKind kind)
{
    return kIfdSize + (kind == PixelKind::Colour ? kColourBitsSize : 0) + kRationalsSize;
}

// Offsets are absolute file positions. A gray page at position 8 has its resolutions at 146 and
// 154 and its pixels at 162; a colour page puts 6 more bytes at 146, which moves the pixels to
// 168.
QByteArray tiffPageRecord(uint32_t position, PixelKind kind, int32_t width, int32_t lines,
                          int32_t bytesPerLine, int32_t dpi)
{
    const bool colour = kind == PixelKind::Colour;
    const uint32_t colourBitsAt = position + kIfdSize;
    const uint32_t xResolutionAt = colourBitsAt + (colour ? kColourBitsSize : 0);
    const uint32_t yResolutionAt = xResolutionAt + 8;
    const uint32_t pixelsAt = xResolutionAt + kRationalsSize;
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(lines);
    const uint32_t stripBytes = h * static_cast<uint32_t>(bytesPerLine);

    QByteArray out;
    out.reserve(tiffRecordSize(kind));
    putU16(out, kTiffEntryCount);
    // TIFF wants the entries in ascending tag order.
    putTiffEntry(out, 256, w >= 65536 ? kLong : kShort, 1, w);                 // ImageWidth
    putTiffEntry(out, 257, h >= 65536 ? kLong : kShort, 1, h);                 // ImageLength
    // Three 16-bit values exceed the 4-byte value field, so the colour entry holds their offset
    // instead.
    if (colour)
        putTiffEntry(out, 258, kShort, 3, colourBitsAt);                       // BitsPerSample
    else
        putTiffEntry(out, 258, kShort, 1, kind == PixelKind::Bilevel ? 1 : 8);
    putTiffEntry(out, 259, kShort, 1, 1);                                      // no compression
    putTiffEntry(out, 262, kShort, 1, colour ? 2 : 1);                         // RGB / black is zero
    putTiffEntry(out, 273, kLong, 1, pixelsAt);                                // StripOffsets
    putTiffEntry(out, 277, kShort, 1, colour ? 3 : 1);                         // SamplesPerPixel
    putTiffEntry(out, 278, h > 65535 ? kLong : kShort, 1, h);                  // RowsPerStrip
    putTiffEntry(out, 279, kLong, 1, stripBytes);                              // StripByteCounts
    putTiffEntry(out, 282, kRational, 1, xResolutionAt);                       // XResolution
    putTiffEntry(out, 283, kRational, 1, yResolutionAt);                       // YResolution
    putU32(out, 0);                                                            // last page so far
    // The values follow in the order of the offsets computed above.
    if (colour) {
        putU16(out, 8);
        putU16(out, 8);
        putU16(out, 8);
    }
    for (int axis = 0; axis < 2; ++axis) {
        // The rational is dpi over 1; without a unit entry TIFF assumes inches.
        putU32(out, static_cast<uint32_t>(dpi));
        putU32(out, 1);
    }
    return out;
}

// Steps back from the file's end. A first gray page with a 1000-byte strip ends at 1162, and 1162
// - 1000 - 16 - 4 = 142, which is 8 + 2 + 11 x 12. The kind must be that of the page already in
// the file, not of the one to be appended.
int64_t tiffNextIfdPosition(int64_t fileLength, int64_t stripLength, PixelKind lastKind)
{
    return fileLength - stripLength - kRationalsSize - 4
           - (lastKind == PixelKind::Colour ? kColourBitsSize : 0);
}

// Rounds up to whole 4-byte units: 5 colour pixels are 120 bits, (120 + 31) / 32 = 4 units, 16
// bytes.
uint32_t bmpRowLength(PixelKind kind, int32_t width)
{
    const uint64_t bits = static_cast<uint64_t>(bitsPerPixel(kind)) * static_cast<uint32_t>(width);
    return static_cast<uint32_t>((bits + 31) / 32 * 4);
}

// File header, info header and 4 bytes per palette entry: 62, 1078 or 54 bytes.
uint32_t bmpDataOffset(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Bilevel:
        return 14 + 40 + 2 * 4;
    case PixelKind::Gray:
        return 14 + 40 + 256 * 4;
    case PixelKind::Colour:
        break;
    }
    return 14 + 40;
}

int32_t bmpPixelsPerMetre(int32_t dpi)
{
    // The dpi goes through a float first, as the stored files always had it.
    return static_cast<int32_t>(static_cast<double>(static_cast<float>(dpi)) * 39.37 + 0.5);
}

QByteArray bmpHeaders(PixelKind kind, int32_t width, int32_t lines, int32_t dpi)
{
    const uint32_t imageBytes = bmpRowLength(kind, width) * static_cast<uint32_t>(lines);
    const uint32_t dataOffset = bmpDataOffset(kind);
    const auto pixelsPerMetre = static_cast<uint32_t>(bmpPixelsPerMetre(dpi));
    const uint32_t coloursUsed = kind == PixelKind::Bilevel ? 2 : kind == PixelKind::Gray ? 256 : 0;
    const uint32_t coloursImportant = kind == PixelKind::Bilevel ? 2 : 0;

    QByteArray out("BM", 2);
    out.reserve(static_cast<int>(dataOffset));
    putU32(out, dataOffset + imageBytes);
    putU16(out, 0);
    putU16(out, 0);
    putU32(out, dataOffset);

    putU32(out, 40);
    putU32(out, static_cast<uint32_t>(width));
    putU32(out, static_cast<uint32_t>(lines));   // positive: bottom-up rows
    putU16(out, 1);
    putU16(out, static_cast<uint32_t>(bitsPerPixel(kind)));
    putU32(out, 0);
    putU32(out, imageBytes);
    putU32(out, pixelsPerMetre);
    putU32(out, pixelsPerMetre);
    putU32(out, coloursUsed);
    putU32(out, coloursImportant);

    // Palette entries are blue, green, red, 0.
    if (kind == PixelKind::Bilevel) {
        putU32(out, 0x00000000);
        putU32(out, 0x00FFFFFF);
    } else if (kind == PixelKind::Gray) {
        // Gray level 128 becomes 0x00808080, the same value in blue, green and red.
        for (uint32_t i = 0; i < 256; ++i)
            putU32(out, i * 0x010101u);
    }
    return out;
}

} // namespace imagefile
