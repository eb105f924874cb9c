// A page buffer with its description for the image-processing tests. The
// buffer is exactly as large as the page, so that AddressSanitizer catches
// any read or write beyond it.
#pragma once

#include "imageinfo.h"
#include "imageprocessing.h"

#include <cstdint>
#include <functional>
#include <vector>

struct ProcessingPage {
    // Bytes of a row's pixels without padding.
    static uint32_t packedBytes(uint8_t type, uint32_t width)
    {
        return type == kImageTypeLineart ? (width + 7) / 8 : (type == kImageTypeGray ? width : 3 * width);
    }

    IMAGEINFO info = {};
    std::vector<uint8_t> bytes;

    // A page of `type` with rows of `lineBytes` bytes (0: without padding),
    // every byte set by `fill(row, byteInRow)`.
    static ProcessingPage make(uint8_t type, uint32_t width, uint32_t lines, uint32_t dpi = 300,
                               uint32_t lineBytes = 0,
                               const std::function<uint8_t(uint32_t, uint32_t)>& fill = {})
    {
        ProcessingPage page;
        const uint32_t packed = packedBytes(type, width);
        page.info.type = type;
        page.info.bits = type == kImageTypeLineart ? 1 : (type == kImageTypeGray ? 8 : 24);
        page.info.width = width;
        page.info.height = lines;
        page.info.xResolution = dpi;
        page.info.yResolution = dpi;
        page.info.lineBytes = lineBytes != 0 ? lineBytes : packed;
        page.bytes.assign(size_t{page.info.lineBytes} * lines, 0);
        if (fill)
            for (uint32_t r = 0; r < lines; ++r)
                for (uint32_t k = 0; k < page.info.lineBytes; ++k)
                    page.bytes[size_t{r} * page.info.lineBytes + k] = fill(r, k);
        return page;
    }

    // A page holding exactly `rows`, one vector per row.
    static ProcessingPage fromRows(uint8_t type, uint32_t width,
                                   const std::vector<std::vector<uint8_t>>& rows,
                                   uint32_t dpi = 300)
    {
        ProcessingPage page = make(type, width, static_cast<uint32_t>(rows.size()), dpi);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t k = 0; k < rows[r].size(); ++k)
                page.bytes.at(r * page.info.lineBytes + k) = rows[r][k];
        return page;
    }

    void handTo(CImageProcessing& processing)
    {
        processing.takePage(bytes.data(), static_cast<uint32_t>(bytes.size()), info);
    }

    // Row r of the processed page as the description now says.
    static std::vector<uint8_t> row(const CImageProcessing& processing, uint32_t r)
    {
        const IMAGEINFO& info = processing.pageInfo();
        const uint8_t* start = processing.page() + size_t{r} * info.lineBytes;
        return {start, start + packedBytes(info.type, info.width)};
    }

    static std::vector<std::vector<uint8_t>> rows(const CImageProcessing& processing)
    {
        std::vector<std::vector<uint8_t>> all;
        for (uint32_t r = 0; r < processing.pageInfo().height; ++r)
            all.push_back(row(processing, r));
        return all;
    }
};

using Rows = std::vector<std::vector<uint8_t>>;

// Pixel (x, y) of a 1-bit page: 1 for white.
inline int lineartPixel(const uint8_t* data, uint32_t lineBytes, uint32_t x, uint32_t y)
{
    return (data[size_t{y} * lineBytes + x / 8] >> (7 - x % 8)) & 1;
}
