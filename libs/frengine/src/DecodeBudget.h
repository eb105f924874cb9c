// How much decoding an image file may cost. The size a page claims is
// bounded on its own, but a file of a few dozen bytes can still claim a page
// of that size: decoders fill in what a cut file lacks (a cut JPEG, PPM or
// TIFF decodes whole), and some codings need next to no bytes for a plain
// page (lossless WebP: no bits at all a pixel). So the page's samples are
// bounded by what the file's bytes can hold in its format, too, before any
// decoding.
#ifndef FRENGINE_DECODEBUDGET_H
#define FRENGINE_DECODEBUDGET_H

#include <cstdint>
#include <string>

#include "FREngine.h"
#include "ImageHeaders.h"

namespace fre {

// Scans a JPEG file may have: the usual progressive scripts use ten or so,
// and each scan may pass over the whole image.
constexpr int kMaxJpegScans = 100;

// FRE_E_IMAGE_TOO_LARGE (described for path) when the page claims more
// samples than its file can hold, or a JPEG file has too many scans.
HRESULT checkDecodeBudget(const std::string& path, const ClaimedSize& claimed, uint64_t fileBytes);

}  // namespace fre

#endif  // FRENGINE_DECODEBUDGET_H
