// What is printed on the sheets a simulated scanner scans, and the bytes a
// side becomes in the scan window's format.
//
//   SideSource   one side of a sheet: a built-in synthetic document page
//                (numbered) or an image file
//   SideFormat   the window a side is scanned with: pixels, lines, bits per
//                pixel, colour lines interleaved or planar
//   SideImage    a side in that format, read as a stream of lines
//   RenderSide   makes a SideImage; files are read with Leptonica
//
// An image file whose pixel size equals the window is taken pixel for pixel;
// another size is scaled to fit the window (keeping its proportions) on white
// paper, and the sheet is as long as the scaled image. A synthetic page is as
// long as the sheet length asked for, or the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qmsim {

struct SideSource {
    int document = 0;  // number of a synthetic page (from 1)
    int side = 0;      // 0 front, 1 rear: part of the synthetic page's look
    std::string file;  // an image file instead of a synthetic page
};

struct SideFormat {
    uint32_t pixels = 0;        // per line
    uint32_t lines = 0;         // of the window
    uint32_t bytesPerLine = 0;  // as the window states it
    uint8_t bitsPerPixel = 8;   // 1 (1 = black), 4, 8, 24
    bool planar = false;        // 24 bits: each line a red, a green and a blue run
    bool ycc420 = false;        // colour as YCbCr 4:2:0: a line is a row of groups (YCbCrTransfer.h)
    uint16_t xResolution = 300;
    uint16_t yResolution = 300;
};

class SideImage {
public:
    virtual ~SideImage() = default;
    // Lines of the sheet (at most the window's).
    virtual uint32_t Lines() const = 0;
    uint32_t BytesPerLine() const { return m_format.bytesPerLine; }
    uint64_t Bytes() const { return uint64_t(Lines()) * m_format.bytesPerLine; }
    // Copies `length` bytes from byte `offset` of the side (top line first).
    virtual void Read(uint64_t offset, uint8_t* out, size_t length) const = 0;
    // The whole side.
    std::vector<uint8_t> All() const;

protected:
    explicit SideImage(const SideFormat& format) : m_format(format) {}
    SideFormat m_format;
};

// The side in `format`. `sheetLength` is the synthetic sheet's length in
// 1/300 inch (0: as long as the window). A file that cannot be read gives a
// blank white side and `error` (when given) says why.
std::unique_ptr<SideImage> RenderSide(const SideSource& source, const SideFormat& format, uint32_t sheetLength,
                                      std::string* error = nullptr);

// Image files of `folder` in name order (PNG, TIFF, JPEG, PNM, BMP).
std::vector<std::string> ImageFilesIn(const std::string& folder);

}  // namespace qmsim
