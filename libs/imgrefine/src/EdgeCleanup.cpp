/*
 * Overwrites the margins of a page in its own buffer, walking it row by row: rows in the top or
 * bottom margin are filled across their whole width, the others only at their two ends.
 */
#include "EdgeCleanup.h"

#include "IrError.h"
#include "PageFormat.h"

#include <algorithm>
#include <cstring>

namespace imgrefine {

namespace {

// Sets pixels [x0, x1) of one row to the fill.
void fillSpan(uint8_t* row, PixelKind kind, uint32_t x0, uint32_t x1, const uint8_t fill[3])
{
    if (x0 >= x1)
        return;
    switch (kind) {
    case PixelKind::Gray:
        std::memset(row + x0, fill[0], x1 - x0);
        return;
    case PixelKind::Color:
        for (uint32_t x = x0; x < x1; ++x) {
            row[3 * x] = fill[0];
            row[3 * x + 1] = fill[1];
            row[3 * x + 2] = fill[2];
        }
        return;
    case PixelKind::OneBit: {
        // Only fill[0] counts here, and any value but 255 gives black.
        const bool white = fill[0] == 255;
        for (uint32_t x = x0; x < x1; ++x) {
            // The leftmost pixel is the byte's highest bit: x = 10 gives byte 1, mask 0x20.
            const uint8_t bit = uint8_t(0x80u >> (x & 7));
            if (white)
                row[x >> 3] |= bit;
            else
                row[x >> 3] &= uint8_t(~bit);
        }
        return;
    }
    }
}

} // namespace

void edgeCleanup(uint8_t* image, IRParamBlock& block)
{
    const PageFormat page = readPageFormat(block);
    // Checked before the first write, so a mismatch leaves the pixels as they were.
    if (block.operationMode != page.typeCode)
        throw IrError(kIRErrParameter, "operation mode does not name the page type");
    uint8_t fill[3] = {block.grayFillValue, block.grayFillValue, block.grayFillValue};
    if (page.kind == PixelKind::OneBit)
        fill[0] = block.binFillValue;
    else if (page.kind == PixelKind::Color) {
        fill[0] = block.fillRed;
        fill[1] = block.fillGreen;
        fill[2] = block.fillBlue;
    }

    const uint32_t left = std::min<uint32_t>(block.edgeLeft, page.width);
    // Cut to what the left margin leaves, so page.width - right can't wrap below zero or the spans
    // overlap: width 100 with margins 70 and 50 gives right = 30, filling [0, 70) and [70, 100).
    const uint32_t right = std::min<uint32_t>(block.edgeRight, page.width - left);
    const uint32_t top = std::min<uint32_t>(block.edgeTop, page.lines);
    const uint32_t bottom = std::min<uint32_t>(block.edgeBottom, page.lines - top);
    for (uint32_t y = 0; y < page.lines; ++y) {
        uint8_t* row = image + y * page.bytesPerLine;
        if (y < top || y >= page.lines - bottom) {
            fillSpan(row, page.kind, 0, page.width, fill);
        } else {
            fillSpan(row, page.kind, 0, left, fill);
            fillSpan(row, page.kind, page.width - right, page.width, fill);
        }
    }
}

} // namespace imgrefine
