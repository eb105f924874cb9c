#include "Despeckle.h"

#include "IrError.h"
#include "LeptBridge.h"

namespace imgrefine {

void despeckle(uint8_t* image, IRParamBlock& block)
{
    const PageFormat page = readPageFormat(block);
    if (page.kind != PixelKind::OneBit)
        throw IrError(kIRErrUnsupported, "despeckle takes a one-bit page");
    const int largestSpeck = block.noiseNumber;
    const int radius = block.noiseRadius;
    if (block.despeckleEnable == 0 || largestSpeck == 0)
        return;

    PixPtr ink = bitsToPix(image, page);
    PixPtr small = checkedPix(pixSelectByArea(ink.get(), float(largestSpeck + 1), 8, L_SELECT_IF_LT, nullptr));
    if (radius > 0) {
        // Small components touching the neighbourhood of the larger ink stay.
        PixPtr large = checkedPix(pixSubtract(nullptr, ink.get(), small.get()));
        const int size = 2 * radius + 1;
        PixPtr near = checkedPix(pixDilateCompBrick(nullptr, large.get(), size, size));
        PixPtr seed = checkedPix(pixAnd(nullptr, small.get(), near.get()));
        PixPtr kept = checkedPix(pixSeedfillBinary(nullptr, seed.get(), small.get(), 8));
        if (!pixSubtract(small.get(), small.get(), kept.get()))
            throw IrError(kIRErrInternal, "image library failed");
    }
    whitenFromMask(small.get(), image, page.bytesPerLine);
}

} // namespace imgrefine
