// The object that turns the pages of a scan job into output files. It holds
// the page being processed (its buffer and description) and converts it in
// place, keeping the description in step with the data.
//
// Page formats shared by all image code: 1 bit per pixel with the leftmost
// pixel in the most significant bit and 1 for white, each row padded to a
// whole byte; 8-bit gray with 255 for white; 24-bit colour as R, G, B bytes.
// The description's bytes per line may exceed a row's pixel bytes; every
// operation that repacks the page writes rows without padding.
#pragma once

#include "commonfun.h"
#include "imageinfo.h"
#include "qmusbdrv.h"

#include <QString>

#include <cstdint>
#include <vector>

class CImageProcessing {
public:
    CImageProcessing();
    ~CImageProcessing();
    CImageProcessing(const CImageProcessing&) = delete;
    CImageProcessing& operator=(const CImageProcessing&) = delete;

    // Takes the page over for processing: its buffer (not owned), the
    // buffer's size in bytes and its description.
    void takePage(uint8_t* data, uint32_t size, const IMAGEINFO& info);
    uint8_t* page() const { return pageData; }
    const IMAGEINFO& pageInfo() const { return imageInfo; }

    // Log line (prefix, label, value) in `file`; `value` carries a 32-bit
    // number (-1: none) or, with valueIsText 1, a UTF-8 text.
    void saveDebugLog(QString file, QString label, QString prefix, int number, void* value,
                      int valueIsText);
    CCommonFun& services() { return commonFun; }

    // --- Pixel operations ---
    // Each returns false, leaving page and description as they were, when the
    // page is unusable for it: no buffer, zero width or lines, a wrong pixel
    // type, rows shorter than their pixels or a buffer smaller than the page.

    // Halftone of the 8-bit page at `data` (rows `width` bytes long) by the
    // B&W method (2 or more) of the settings: an ordered-dither pattern of the
    // scanner's list, or error diffusion.
    bool doHalftone(uint8_t* data, uint16_t width, uint16_t lines, uint8_t method);
    // Pattern number that `method` selects with the scanner's abilities:
    // 0..15, kErrorDiffusion, or -1 for a method below 2.
    static int halftonePattern(uint8_t method, const SCANNERABILITYEX& ability);
    static constexpr int kErrorDiffusion = 16;

    // 8-bit page to 1 bit: a pixel at or above `threshold` becomes white.
    bool Gray2Lineart(uint8_t threshold);
    // 1-bit page read from `in` (a copy of the page, or the page itself) to
    // 8-bit rows at `out` (the page buffer).
    bool Lineart2Gray(uint8_t* out, uint8_t* in);
    // Colour page to gray: channel 1, 2, 3 takes R, G, B; any other value
    // the weighted mix (3 R + 6 G + B) / 10.
    bool Color2Gray(uint8_t channel);

    bool rotateCW90Image();
    bool rotateCCW90Image();
    bool flipImage();
    bool mirrorImage();
    bool rotate180Image();
    // Cuts the width down to a multiple of n.
    bool doPixelBoundary(int n);
    bool doInvert();

    // Fills the 256-entry table for brightness and contrast (-100..100; values
    // outside are taken as the nearer limit), the input range low..high, the
    // gamma in hundredths (0: neither gamma nor invert) and invert. False
    // without a table.
    bool buildGammaTable(uint8_t* table, int brightness, int contrast, uint8_t high, uint8_t low,
                         uint16_t gamma, uint8_t invert);

    // --- Resolution reduction ---
    // Reduces the page in place to `targetRes` (out and in are both the page
    // buffer). Returns the number of lines the vertical pass produced, or -1
    // when the reduction is impossible (nothing changed). The description is
    // left to the caller: lines = target x lines / Y resolution, width =
    // target x width / X resolution.
    int32_t DeleteXYPixel(uint8_t* out, uint8_t* in, int32_t targetRes);
    // Creates the line buffers and the step table; 0, or -1 when the page
    // cannot be reduced to targetRes (target not below the X resolution,
    // above the Y resolution, fewer than 2 lines, nothing left of a line or
    // of the page).
    int32_t OpenScale(int32_t targetRes);
    // Vertical pass; returns the number of output lines (0 without a table).
    int32_t DeleteYLines(uint8_t* in, uint8_t* out);
    // Horizontal pass over `lines` rows.
    bool DeleteXPoints(uint8_t* in, uint8_t* out, int32_t targetRes, int32_t lines);
    void CloseScale();
    // The step table of the last OpenScale (as the vertical pass left it).
    const std::vector<int32_t>& stepTable() const { return scaleTable; }

private:
    class OperationLog;

    // Row length without padding for a pixel type and width.
    static uint64_t packedRowBytes(uint8_t type, uint32_t width);
    // The page can be read and written as described, with the given type
    // (-1: any type).
    bool pageIsValid(int type = -1) const;
    void logLine(const QString& prefix, const QString& label, int32_t value = -1);

    bool rotate90(bool clockwise, const char* name);
    bool mirrorRows();
    bool canReduceTo(int32_t targetRes) const;

    CCommonFun commonFun;
    IMAGEINFO imageInfo = {};
    uint32_t pageBufferSize = 0;
    // Step table of the resolution reduction and the entry of the source
    // line being read.
    std::vector<int32_t> scaleTable;
    size_t scaleCursor = 0;
    uint8_t* pageData = nullptr;
    // Current and previous source line of the vertical pass.
    std::vector<uint8_t> lineBuffer;
    std::vector<uint8_t> prevLineBuffer;
};
