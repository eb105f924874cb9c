// A frame drawn from its description: the sheet painted upright, laid on
// the backing in the 216 mm window as the description places it (scan()),
// and stored through JPEG when it says so. Its truth is what the judge of
// a crop needs.
#ifndef IMGREFINE_TEST_GENERATEDFRAME_H
#define IMGREFINE_TEST_GENERATEDFRAME_H

#include "FrameSpec.h"
#include "FrameTruth.h"
#include "SyntheticPage.h"

namespace imgrefine_test {

struct GeneratedFrame {
    FrameSpec spec;
    Sheet sheet;
    ScanOptions scan; // as the sheet was laid on the scanner
    Image frame;
    FrameTruth truth() const { return truthOf(sheet, scan, spec.fill, frame); }
};

GeneratedFrame drawFrame(const FrameSpec& spec);

} // namespace imgrefine_test

#endif
