// Page recognition with Tesseract into a layout of word boxes.
#ifndef FRENGINE_RECOGNIZER_H
#define FRENGINE_RECOGNIZER_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FREngine.h"
#include "LayoutData.h"
#include "PageImage.h"
#include "PageOrientation.h"
#include "PageThreshold.h"
#include "Params.h"

namespace tesseract {
class TessBaseAPI;
}

namespace fre {

// Recognisers made and ended in this process so far.
struct RecognizerCounts {
  size_t made = 0;
  size_t ended = 0;
};

// One Tesseract instance: it reads one page at a time (the engine lends
// one to each thread through RecognizerPool).
class Recognizer {
 public:
  // Loads the English data from dataFolder (empty: Tesseract's default).
  static HRESULT create(const std::string& dataFolder, std::shared_ptr<Recognizer>* recognizer);
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Recognises the page; the working data stays held for pageId until the
  // next page or releasePage. With orientation detection a page fed
  // sideways or upside down is read upright; when detection is unsure the
  // page is read both ways and stays as fed unless the turned reading is
  // clearly better. The layout always refers to the page as fed.
  HRESULT recognize(const PageImage& page, uint64_t pageId, const RecognitionOptions& options, PageLayout* layout);
  // Frees the working data when it belongs to pageId.
  void releasePage(uint64_t pageId);
  // Frees the working data of whichever page it holds.
  void releaseHeldPage();
  // For the engine's checks: how many were made and ended.
  static RecognizerCounts counts();

 private:
  explicit Recognizer(std::string dataFolder);
  // Reads image (of the page as fed) turned clockwise by turns into
  // layout, which then lies on the page as fed. With layoutImage (the page
  // binarised) the page's blocks, lines and words are found on it, and the
  // line recogniser reads them from image.
  HRESULT readPage(Pix* image, Pix* layoutImage, int turns, const PageImage& page, PageLayout* layout);
  void readLayout(int width, int height, PageLayout* layout);
  // Where the reading of the thresholded page is weak or leaves print
  // unread, reads the gray page too (turned alike) and keeps, region by
  // region, the better of the two readings. Thin figures that the threshold
  // breaks, and columns of labels or rows of single letters that the layout
  // analysis drops, come back from the gray page; white print that it drops
  // (taking a dark bar for a picture) from the gray page inverted.
  HRESULT mendFromGray(Pix* thresholded, Pix* gray, const PageTones& tones, int turns, const PageImage& page,
                       PageLayout* layout);
  // Reads the regions (on the page as fed) of image (the page as fed)
  // turned clockwise by turns into layout, which then lies on the page as
  // fed.
  HRESULT readRegions(Pix* image, int turns, const std::vector<PageBox>& regions, const PageImage& page,
                      PageLayout* layout);
  // The turn that brings the page as fed upright, and whether it is clear
  // or must be checked by reading the page both ways; from the page
  // thresholded locally and, when that leaves it unclear, the gray page.
  OrientationGuess detectOrientation(Pix* thresholded, Pix* gray, int resolution);
  // One run of orientation detection.
  Detection detect(Pix* image, int resolution);
  bool loadOrientationData();

  const std::string dataFolder_;
  std::mutex mutex_;  // keeps a release from another thread out of a page being read
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  uint64_t heldPage_ = 0;
  // Orientation detection, loaded on first use.
  std::unique_ptr<tesseract::TessBaseAPI> orientation_;
  bool orientationDataMissing_ = false;
};

// Switches the calling thread to the "C" locale for as long as it lives:
// Tesseract reads its data and parameters with the C library's number
// parsing, and the application may run under any locale.
class ClassicLocaleScope {
 public:
  ClassicLocaleScope();
  ~ClassicLocaleScope();
  ClassicLocaleScope(const ClassicLocaleScope&) = delete;
  ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

 private:
  void* classic_;
  void* previous_;
};

}  // namespace fre

#endif  // FRENGINE_RECOGNIZER_H
