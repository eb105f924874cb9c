// Draws the upright sheet a frame description names, at its true size: the
// paper, a body of print in the middle, and what runs along each side.
#ifndef IMGREFINE_TEST_SHEETPAINTER_H
#define IMGREFINE_TEST_SHEETPAINTER_H

#include "FrameSpec.h"
#include "InkLayer.h"
#include "SyntheticPage.h"

namespace imgrefine_test {

class SheetPainter {
public:
    explicit SheetPainter(const FrameSpec& spec);
    Sheet paint();

private:
    // The part of the sheet a side's content covers: `from` to `to` pixels
    // in from the side, over the stretch of its length it names.
    Area strip(Border side, double from, double to, const EdgeContent& edge) const;
    void paintEdge(Border side, const EdgeContent& edge);
    void paintBandPrint(Border side, const Area& band, const EdgeContent& edge);
    void paintTextToEdge(Border side, const EdgeContent& edge);
    void paintPhotograph(const Area& area, const EdgeContent& edge);
    void paintBody();
    void fill(const Area& area, const Rgb& rgb);
    // Lays the ink of a layer as large as `area` over it in `ink`.
    void lay(const InkLayer& layer, const Area& area, const Rgb& ink);
    int px(double mm) const;

    const FrameSpec& spec_;
    Image image_;
};

} // namespace imgrefine_test

#endif
