/*
 * Works out the turn's cosine and sine once, ahead of the per-pixel reads.
 */
#include "SheetAxes.h"

#include <cmath>

namespace imgrefine {

// `colour_` is fixed here: a later change to `page.kind` goes unseen.
SheetAxes::SheetAxes(const uint8_t* image, const PageFormat& page, double angle)
    : image_(image), page_(page), colour_(page.kind == PixelKind::Color), cos_(std::cos(angle)), sin_(std::sin(angle))
{
}

} // namespace imgrefine
