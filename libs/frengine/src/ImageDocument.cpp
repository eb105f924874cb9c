/*
 * Exposes a loaded page's properties to callers and ties the page to the recogniser that last
 * worked on it. The id, given once at construction, is what the recogniser is told when its data
 * for the page is to be released.
 */
#include "ImageDocument.h"

#include <atomic>

#include "ErrorInfo.h"
#include "Recognizer.h"
#include "WideString.h"

namespace fre {
namespace {

// Atomic, so that documents made on different threads get different ids.
std::atomic<uint64_t> nextDocumentId{1};

}  // namespace

ImageDocument::ImageDocument(PageImage page) : page_(std::move(page)), id_(nextDocumentId++) {}

HRESULT ImageDocument::get_Width(int32_t* pixels) {
  return putNumber(page_.width(), pixels, "IImageDocument::get_Width");
}
HRESULT ImageDocument::get_Height(int32_t* pixels) {
  return putNumber(page_.height(), pixels, "IImageDocument::get_Height");
}
HRESULT ImageDocument::get_XResolution(int32_t* dpi) {
  return putNumber(page_.xres, dpi, "IImageDocument::get_XResolution");
}
HRESULT ImageDocument::get_YResolution(int32_t* dpi) {
  return putNumber(page_.yres, dpi, "IImageDocument::get_YResolution");
}
HRESULT ImageDocument::get_BitsPerPixel(int32_t* bits) {
  return putNumber(page_.bitsPerPixel, bits, "IImageDocument::get_BitsPerPixel");
}

HRESULT ImageDocument::get_SourceFile(BSTR* path) {
  if (!checkOut(path, "IImageDocument::get_SourceFile")) return E_POINTER;
  return handOutString(page_.sourcePath, path);
}

HRESULT ImageDocument::ReleaseRecognitionData() {
  // The weak pointer does not keep the recogniser alive; if it is already gone, there is nothing
  // to release.
  if (auto recognizer = recognizer_.lock()) recognizer->releasePage(id_);
  recognizer_.reset();
  return S_OK;
}

ImageDocument* asImageDocument(IImageDocument* document, const char* operation) {
  auto* ours = dynamic_cast<ImageDocument*>(document);
  // The cast gives null both for a null pointer and for a foreign object, so the description is
  // chosen by a second test.
  if (ours == nullptr) {
    if (document == nullptr) {
      failf(E_INVALIDARG, "%s: no image document", operation);
    } else {
      failf(E_INVALIDARG, "%s: the image document was not made by this engine", operation);
    }
  }
  return ours;
}

}  // namespace fre
