#include "Despeckle.h"

#include "IrError.h"
#include "LeptBridge.h"

namespace imgrefine {

namespace {

void check(l_ok result)
{
    if (result != 0)
        throw IrError(kIRErrInternal, "image library failed");
}

// Of the groups in `clusters` (ink grown by half the radius, so that ink
// closer than the radius joins), marks in `remove` the ink of every group
// holding at most `largest` ink pixels.
void markSmallGroups(PIX* ink, PIX* clusters, int largest, PIX* remove)
{
    // Held so that a failure part way through leaks neither list.
    PIXA* found = nullptr;
    const BoxaPtr boxes(pixConnCompPixa(clusters, &found, 8));
    const PixaPtr groups(found);
    if (!boxes || !groups)
        throw IrError(kIRErrInternal, "image library failed");
    const int n = boxaGetCount(boxes.get());
    for (int i = 0; i < n; ++i) {
        int x, y, w, h;
        boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
        PixPtr group = checkedPix(pixaGetPix(groups.get(), i, L_COPY));
        // The group's own ink: its mask and the page's ink in its box.
        check(pixRasterop(group.get(), 0, 0, w, h, PIX_SRC & PIX_DST, ink, x, y));
        int count = 0;
        check(pixCountPixels(group.get(), &count, nullptr));
        if (count <= largest)
            check(pixRasterop(remove, x, y, w, h, PIX_SRC | PIX_DST, group.get(), 0, 0));
    }
}

} // namespace

void despeckle(uint8_t* image, IRParamBlock& block)
{
    const PageFormat page = readPageFormat(block);
    if (page.kind != PixelKind::OneBit)
        throw IrError(kIRErrUnsupported, "despeckle takes a one-bit page");
    const int largest = block.noiseNumber;
    const int radius = block.noiseRadius;
    if (block.despeckleEnable == 0 || largest == 0)
        return;

    PixPtr ink = bitsToPix(image, page);
    PixPtr small = checkedPix(pixSelectByArea(ink.get(), float(largest + 1), 8, L_SELECT_IF_LT, nullptr));
    if (radius == 0) {
        whitenFromMask(small.get(), image, page.bytesPerLine);
        return;
    }
    // Groups that hold a component above the size limit stay whole; only the
    // groups made of small components alone are weighed.
    PixPtr large = checkedPix(pixSubtract(nullptr, ink.get(), small.get()));
    const int grow = 2 * ((radius + 1) / 2) + 1;
    PixPtr clusters = checkedPix(pixDilateCompBrick(nullptr, ink.get(), grow, grow));
    PixPtr withLarge = checkedPix(pixSeedfillBinary(nullptr, large.get(), clusters.get(), 8));
    check(pixSubtract(clusters.get(), clusters.get(), withLarge.get()) ? 0 : 1);
    PixPtr remove = checkedPix(pixCreateTemplate(ink.get()));
    markSmallGroups(ink.get(), clusters.get(), largest, remove.get());
    whitenFromMask(remove.get(), image, page.bytesPerLine);
}

} // namespace imgrefine
