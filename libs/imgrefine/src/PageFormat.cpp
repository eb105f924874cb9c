/*
 * Turns a caller's parameter block into a page description, or throws the page format error at the
 * first check that fails. The pixel kind is settled first, since the bytes a row needs depend on
 * it, and the stated row length is then held against that need.
 */
#include "PageFormat.h"

#include "IrError.h"

namespace imgrefine {

std::size_t packedRowBytes(PixelKind kind, uint32_t width)
{
    switch (kind) {
    case PixelKind::OneBit:
        // Rounds up to whole bytes: 10 pixels take 17 / 8 = 2.
        return (std::size_t(width) + 7) / 8;
    case PixelKind::Gray:
        return width;
    case PixelKind::Color:
        return std::size_t(width) * 3;
    }
    return 0;
}

std::size_t PageFormat::rowBytes() const
{
    return packedRowBytes(kind, width);
}

namespace {

[[noreturn]] void badFormat(const char* why)
{
    throw IrError(kIRErrPageFormat, why);
}

PixelKind kindOf(const IRParamBlock& block)
{
    const uint8_t bits = block.bitsPerPixel;
    const uint8_t type = block.pixelType;
    const uint8_t channels = block.channels;
    if (bits == 1 && type == kIRTypeLineArt && channels == 1)
        return PixelKind::OneBit;
    if (bits == 8 && type == kIRTypeGray && channels == 1)
        return PixelKind::Gray;
    if (bits == 24 && type == kIRTypeColor && channels == 3)
        return PixelKind::Color;
    // This call never returns, so a combination outside the three above yields no kind.
    badFormat("pixel type, bits per pixel and channels do not agree");
}

} // namespace

PageFormat readPageFormat(const IRParamBlock& block)
{
    PageFormat page;
    page.kind = kindOf(block);
    page.typeCode = block.pixelType;
    page.width = block.width;
    page.lines = block.lines;
    page.bytesPerLine = block.bytesPerLine;
    page.xResolution = block.xResolution;
    page.yResolution = block.yResolution;

    // Has to come before the size check, which divides by the line count.
    if (page.width == 0 || page.lines == 0)
        badFormat("empty page");
    if (page.width > kMaxPageWidth || page.lines > kMaxPageLines)
        badFormat("page dimensions out of bounds");
    if (page.bytesPerLine < page.rowBytes())
        badFormat("bytes per line too small for the width");
    // Dividing the limit keeps the product from overflowing: at 200000 lines a row may have at
    // most 5368 bytes.
    if (page.bytesPerLine > kMaxPageBytes / page.lines)
        badFormat("page larger than the library accepts");
    if (page.xResolution == 0 || page.yResolution == 0 || page.xResolution > kMaxResolution ||
        page.yResolution > kMaxResolution)
        badFormat("resolution out of bounds");
    return page;
}

} // namespace imgrefine
