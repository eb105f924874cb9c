// Small helpers shared by the image-library tests.
#ifndef IMGREFINE_TEST_SUPPORT_H
#define IMGREFINE_TEST_SUPPORT_H

#include "ImgRefine.h"
#include "SyntheticPage.h"

#include <cstdint>

namespace imgrefine_test {

struct CallResult {
    int returned = 0;
    int status = 0;
};

// Calls an image function the way the application does: status 0 before,
// the fourth argument 0.
inline CallResult callImage(IRImageFunction fn, uint8_t* image, uint8_t** result, IRParamBlock& block)
{
    CallResult r;
    r.returned = fn(image, result, reinterpret_cast<unsigned char*>(&block), 0, &r.status);
    return r;
}

// Owner of a DeskewCrop result (made with new[]).
struct ResultBuffer {
    uint8_t* data = nullptr;
    ~ResultBuffer() { delete[] data; }
};

// Runs DeskewCrop (or the one of a library loaded apart) and returns the
// result page.
inline Image deskewCropPage(const Image& page, int backing, CallResult* outcome = nullptr,
                            IRImageFunction crop = DeskewCrop)
{
    IRParamBlock block = blockFor(page);
    block.operationMode = block.pixelType;
    block.grayFillValue = block.fillRed = block.fillGreen = block.fillBlue = uint8_t(backing);
    block.deskewEnable = 1;
    block.cropEnable = 1;
    ResultBuffer result;
    Image copy = page;
    const CallResult r = callImage(crop, copy.data.data(), &result.data, block);
    if (outcome)
        *outcome = r;
    Image out;
    if (r.returned != 0 || !result.data)
        return out;
    out.width = block.resultWidth;
    out.lines = block.resultLines;
    out.channels = page.channels;
    out.dpi = page.dpi;
    out.data.assign(result.data, result.data + out.bytesPerLine() * out.lines);
    return out;
}

} // namespace imgrefine_test

#endif
