#include "DecodeBudget.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <limits>

#include "ErrorInfo.h"

namespace fre {
namespace {

// Any file may decode to this much, whatever its size: a small page in a
// plain colour, a lossless WebP of a blank page. Decoding it takes a fraction
// of a second.
constexpr double kFreeSampleBytes = 16.0 * 1024 * 1024;

// The most bytes of samples one byte of the file can hold in its coding.
// Scanned pages compress best when nearly white; each figure is at or above
// the most the coding can reach, so that such a page of any size still opens,
// or, for codings without a limit, well above what a white A4 page at 600 dpi
// reaches (lossy WebP 1700; G4 4000, but fax codings are 1-bit).
double maxSampleBytesPerByte(const ClaimedSize& claimed) {
  switch (claimed.format) {
    case IFF_BMP:  // Leptonica reads only uncompressed BMP files
    case IFF_PNM:
      return 1;
    case IFF_TIFF_PACKBITS:  // a run of 128 bytes in 2
      return 64;
    case IFF_PNG:  // deflate: 258 bytes in 2 bits at most
    case IFF_TIFF_ZIP:
      return 1032;
    case IFF_JFIF_JPEG:  // Huffman coding: a bit at least for each 8 x 8 block in the scan of its first
    case IFF_TIFF_JPEG:  // values, and the widest subsampling makes 32 x 32 colour pixels of 18 blocks
      // Arithmetic coding writes no byte at all for a run of the likely
      // decision (the code register stays 0, and the zero bytes it would
      // end with are left out): a white page of any size is its headers
      // alone. No limit; the page's size and scan count bound it still.
      if (claimed.arithmeticCoded) return std::numeric_limits<double>::max();
      return 1400;
    case IFF_TIFF_LZW:  // each code a byte longer than the last, 9 to 12 bits: some 1630
      return 1700;
    case IFF_GIF:  // codes may stay at 12 bits once the table is full: 4096 pixels in 1.5 bytes
      return 2800;
    case IFF_TIFF_RLE:  // fax codings: a white row in a bit or two, but of a 1-bit page, which the
    case IFF_TIFF_G3:   // claimed-size bounds hold to 19 MB
    case IFF_TIFF_G4:
      if (claimed.bitsPerPixel == 1) return std::numeric_limits<double>::max();  // no limit
      [[fallthrough]];
    default:  // WebP, JPEG 2000, TIFF uncompressed or in a coding Leptonica does not name
      return 4096;
  }
}

// Bytes of samples in rows of the claimed bits per pixel (at least one);
// for a GIF file, of all its images.
double claimedSampleBytes(const ClaimedSize& claimed) {
  const uint64_t bits = static_cast<uint64_t>(std::max(claimed.bitsPerPixel, 1));
  if (claimed.format == IFF_GIF) return static_cast<double>(claimed.totalPixels * ((bits + 7) / 8));
  const uint64_t rowBytes = (static_cast<uint64_t>(std::max(claimed.width, 0)) * bits + 7) / 8;
  return static_cast<double>(rowBytes) * std::max(claimed.height, 0);
}

}  // namespace

HRESULT checkDecodeBudget(const std::string& path, const ClaimedSize& claimed, uint64_t fileBytes) {
  const double budget = kFreeSampleBytes + maxSampleBytesPerByte(claimed) * static_cast<double>(fileBytes);
  if (claimedSampleBytes(claimed) > budget) {
    return failf(FRE_E_IMAGE_TOO_LARGE, "The image in \"%s\" claims more pixels (%d x %d) than its %llu bytes can hold",
                 path.c_str(), claimed.width, claimed.height, static_cast<unsigned long long>(fileBytes));
  }
  if (claimed.scans > kMaxJpegScans) {
    return failf(FRE_E_IMAGE_TOO_LARGE, "The JPEG file \"%s\" has more than %d scans", path.c_str(), kMaxJpegScans);
  }
  return S_OK;
}

}  // namespace fre
