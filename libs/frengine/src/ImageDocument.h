#ifndef FRENGINE_IMAGEDOCUMENT_H
#define FRENGINE_IMAGEDOCUMENT_H

#include <memory>

#include "ComObject.h"
#include "PageImage.h"

namespace fre {

class Recognizer;

class ImageDocument final : public ComObject<IImageDocument> {
 public:
  explicit ImageDocument(PageImage page);

  HRESULT get_Width(int32_t* pixels) override;
  HRESULT get_Height(int32_t* pixels) override;
  HRESULT get_XResolution(int32_t* dpi) override;
  HRESULT get_YResolution(int32_t* dpi) override;
  HRESULT get_BitsPerPixel(int32_t* bits) override;
  HRESULT get_SourceFile(BSTR* path) override;
  HRESULT ReleaseRecognitionData() override;

  const PageImage& page() const { return page_; }
  uint64_t id() const { return id_; }
  // The recogniser that last worked on this page and may still hold its data.
  void setRecognizer(std::weak_ptr<Recognizer> recognizer) { recognizer_ = std::move(recognizer); }

 private:
  PageImage page_;
  uint64_t id_;
  std::weak_ptr<Recognizer> recognizer_;
};

// Our object behind an IImageDocument; null (and the failure recorded) for
// a document that this library did not make.
ImageDocument* asImageDocument(IImageDocument* document, const char* operation);

}  // namespace fre

#endif  // FRENGINE_IMAGEDOCUMENT_H
