// Colour page to gray or one bit, leaving out one colour ("AdvColorDrop").
#ifndef IMGREFINE_COLORDROPOUT_H
#define IMGREFINE_COLORDROPOUT_H

#include "ImgRefineParams.h"

#include <cstdint>

namespace imgrefine {

// Which pixels carry the dropped colour.
class DropOutRule {
public:
    // channel 1..3: the channel stands out from both others by more than
    // `filterThreshold`; channel 4: the pixel lies within `tolerance` percent
    // of full scale of the line from the custom colour to white (the colour
    // as printed at any density on white paper). Channel 0 drops nothing.
    DropOutRule(int channel, int filterThreshold, int tolerance, uint8_t red, uint8_t green, uint8_t blue);
    bool drops(const uint8_t* rgb) const;

private:
    int channel_;
    int filterThreshold_;
    float toleranceSquared_;
    float colour_[3];     // custom colour minus white
    float colourLength2_; // its squared length
};

// Operation mode 2 (gray result, rows of width bytes): dropped pixels take
// the fill (offset 102); other pixels their gray, raised to white when at or
// above the background level (offset 101, 0 = no raising). Mode 1 (one-bit
// result, rows of offset 73 bytes = (width + 7) / 8): dropped pixels take the
// fill (offset 75, 255 white), other pixels are black below the threshold at
// offset 76. Channel, filter threshold and custom colour come from offsets
// 99, 100, 110..113 (gray) or 71, 72, 90..93 (one bit); the drop flag (98 or
// 70) at 0 turns the page to gray or one bit without dropping.
// The result goes to `target`, which may be `image` itself (rows are
// written behind the reading) or a separate buffer of the result's size.
void colorDropOut(const uint8_t* image, uint8_t* target, IRParamBlock& block);

} // namespace imgrefine

#endif
