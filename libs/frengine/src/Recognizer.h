// Page recognition with Tesseract into a layout of word boxes.
#ifndef FRENGINE_RECOGNIZER_H
#define FRENGINE_RECOGNIZER_H

#include <memory>
#include <mutex>
#include <string>

#include "FREngine.h"
#include "LayoutData.h"
#include "PageImage.h"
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
  // sideways or upside down is read upright; the layout always refers to
  // the page as fed.
  HRESULT recognize(const PageImage& page, uint64_t pageId, const RecognitionOptions& options, PageLayout* layout);
  // Frees the working data when it belongs to pageId.
  void releasePage(uint64_t pageId);
  // Frees the working data of whichever page it holds.
  void releaseHeldPage();
  // For the engine's checks: how many were made and ended.
  static RecognizerCounts counts();

 private:
  explicit Recognizer(std::string dataFolder);
  void readLayout(int width, int height, PageLayout* layout);
  // Clockwise quarter turns that bring the page upright; 0 when the page
  // is upright or its orientation is not clear.
  int uprightTurns(Pix* page, int resolution);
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
