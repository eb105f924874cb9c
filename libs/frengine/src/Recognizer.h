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

class Recognizer {
 public:
  // Loads the English data from dataFolder (empty: Tesseract's default).
  static HRESULT create(const std::string& dataFolder, std::shared_ptr<Recognizer>* recognizer);
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Recognises the page; the working data stays held for pageId until the
  // next page or releasePage.
  HRESULT recognize(const PageImage& page, uint64_t pageId, const RecognitionOptions& options, PageLayout* layout);
  // Frees the working data when it belongs to pageId.
  void releasePage(uint64_t pageId);

 private:
  Recognizer();
  void readLayout(const PageImage& page, PageLayout* layout);

  std::mutex mutex_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  uint64_t heldPage_ = 0;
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
