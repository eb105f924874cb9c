// Page images read from files: bounded, normalised to 1-bit, 8-bit gray or
// 24-bit colour (held as 32 bits per pixel), with a resolution.
#ifndef FRENGINE_PAGEIMAGE_H
#define FRENGINE_PAGEIMAGE_H

#include <cstdint>
#include <memory>
#include <string>

#include "FREngine.h"

struct Boxa;
struct Pix;

namespace fre {

struct PixDeleter {
  void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct BoxaDeleter {
  void operator()(Boxa* boxa) const;
};

constexpr int kDefaultResolution = 300;  // for files that carry none

struct PageImage {
  PixPtr pix;
  int xres = kDefaultResolution;
  int yres = kDefaultResolution;
  int bitsPerPixel = 0;  // 1, 8 or 24
  std::string sourcePath;
  int pageIndex = 0;
  int fileFormat = 0;      // Leptonica's IFF_* of the source file
  bool unchanged = false;  // pixels exactly as stored in the file

  int width() const;
  int height() const;
};

struct FileSummary {
  int pageCount = 0;
  int fileFormat = 0;  // Leptonica's IFF_*
  uint64_t fileBytes = 0;
  // The whole of a file too short for Leptonica to tell its format; empty
  // for any other.
  std::string shortContent;
};

// Checks that path is a readable image file and counts its pages.
HRESULT inspectImageFile(const std::string& path, FileSummary* summary);

// Reads page pageIndex of an image file. fallbackXres/Yres (0 = none) stand in
// for a resolution the file lacks.
HRESULT readPageImage(const std::string& path, int pageIndex, int fallbackXres, int fallbackYres, PageImage* page);

// Writes the page as a new TIFF file (mode 0600) in folder; the path is
// returned in writtenPath.
HRESULT writePreparedPage(const PageImage& page, const std::string& folder, std::string* writtenPath);

// Runs a Leptonica call without its messages on standard error (failures
// are reported through the engine's own error descriptions). Leptonica's
// message level is process-wide: while any thread is inside such a scope it
// stays off, and the last scope to end puts back the level from before the
// first one began.
class QuietLeptonica {
 public:
  QuietLeptonica();
  ~QuietLeptonica();
  QuietLeptonica(const QuietLeptonica&) = delete;
  QuietLeptonica& operator=(const QuietLeptonica&) = delete;
};

}  // namespace fre

#endif  // FRENGINE_PAGEIMAGE_H
