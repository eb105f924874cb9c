#include "RgbTiffReader.h"

#include <leptonica/allheaders.h>
#include <sys/mman.h>
#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <memory>
#include <vector>

namespace fre {
namespace {

// libtiff's messages stay out of standard error; a page it cannot read
// falls back to Leptonica, whose failure is reported.
int quietly(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr openQuietly(const std::string& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quietly, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quietly, nullptr);
  TiffPtr tiff(TIFFOpenExt(path.c_str(), "r", options));
  TIFFOpenOptionsFree(options);
  return tiff;
}

template <class T>
T field(TIFF* tiff, uint32_t tag) {
  T value{};
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

bool isPlainRgb(TIFF* tiff) {
  return !TIFFIsTiled(tiff) && field<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL) == 3 &&
         field<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE) == 8 &&
         field<uint16_t>(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_CONTIG &&
         field<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_RGB &&
         field<uint16_t>(tiff, TIFFTAG_ORIENTATION) == ORIENTATION_TOPLEFT;
}

// Pixels per inch as Leptonica reads them; 0 when the page has none.
void readResolution(TIFF* tiff, Pix* pix) {
  float xres = 0, yres = 0;
  const bool hasX = TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres) != 0;
  const bool hasY = TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yres) != 0;
  if (!hasX) xres = yres;
  if (!hasY) yres = xres;
  if (!std::isfinite(xres) || !std::isfinite(yres) || xres < 0 || yres < 0 || xres > 1e6f || yres > 1e6f) return;
  const float perInch = field<uint16_t>(tiff, TIFFTAG_RESOLUTIONUNIT) == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
  pixSetResolution(pix, static_cast<l_int32>(perInch * xres + 0.5f), static_cast<l_int32>(perInch * yres + 0.5f));
}

// A colour page at 300 dpi takes 35 MB. Where the system offers huge pages
// on request, first touching the image costs some twenty page faults
// instead of nine thousand (measured: 0.25 s less an A4 page on a virtual
// machine). Only a hint: nothing changes where it is not taken.
void preferHugePages(Pix* pix) {
  const size_t page = 4096;
  const auto start = reinterpret_cast<uintptr_t>(pixGetData(pix));
  const uintptr_t end = start + static_cast<size_t>(pixGetWpl(pix)) * 4 * static_cast<size_t>(pixGetHeight(pix));
  const uintptr_t first = (start + page - 1) & ~(page - 1);
  const uintptr_t last = end & ~(page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

PixPtr readPlainRgbTiffPage(const std::string& path, int pageIndex) {
  const TiffPtr tiff = openQuietly(path);
  if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(pageIndex)) == 0 || !isPlainRgb(tiff.get())) {
    return nullptr;
  }
  const auto width = field<uint32_t>(tiff.get(), TIFFTAG_IMAGEWIDTH);
  const auto height = field<uint32_t>(tiff.get(), TIFFTAG_IMAGELENGTH);
  const tmsize_t rowBytes = TIFFScanlineSize(tiff.get());
  if (width == 0 || height == 0 || rowBytes < static_cast<tmsize_t>(width) * 3) return nullptr;
  PixPtr pix(pixCreateNoInit(static_cast<l_int32>(width), static_cast<l_int32>(height), 32));
  if (!pix) return nullptr;
  preferHugePages(pix.get());
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  const l_int32 wpl = pixGetWpl(pix.get());
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff.get(), row.data(), y, 0) < 0) return nullptr;
    l_uint32* line = pixGetData(pix.get()) + static_cast<size_t>(y) * wpl;
    const uint8_t* sample = row.data();
    for (uint32_t x = 0; x < width; ++x, sample += 3) {
      line[x] = (l_uint32{sample[0]} << L_RED_SHIFT) | (l_uint32{sample[1]} << L_GREEN_SHIFT) |
                (l_uint32{sample[2]} << L_BLUE_SHIFT);
    }
  }
  pixSetSpp(pix.get(), 3);
  readResolution(tiff.get(), pix.get());
  return pix;
}

}  // namespace fre
