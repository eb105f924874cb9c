// Parameter objects: page analysis, page processing and PDF export.
#ifndef FRENGINE_PARAMS_H
#define FRENGINE_PARAMS_H

#include <string>

#include "ComObject.h"

namespace fre {

class PageAnalysisParams final : public ComObject<IPageAnalysisParams> {
 public:
  HRESULT get_DetectOrientation(VARIANT_BOOL* value) override;
  HRESULT put_DetectOrientation(VARIANT_BOOL value) override;

  bool detectOrientation() const { return detectOrientation_; }

 private:
  bool detectOrientation_ = false;
};

class PageProcessingParams final : public ComObject<IPageProcessingParams> {
 public:
  HRESULT get_PageAnalysisParams(IPageAnalysisParams** params) override;
  HRESULT put_PageAnalysisParams(IPageAnalysisParams* params) override;

 private:
  ComPtr<IPageAnalysisParams> analysis_;
};

class PDFExportParams final : public ComObject<IPDFExportParams> {
 public:
  HRESULT get_ExportMode(int32_t* mode) override;
  HRESULT put_ExportMode(int32_t mode) override;
  HRESULT get_Producer(BSTR* producer) override;
  HRESULT put_Producer(const wchar_t* producer) override;

 private:
  int32_t mode_ = PDF_EXPORT_IMAGE_ON_TEXT;
  std::string producer_;
};

// What recognition and export read from the caller's parameter objects,
// through the interfaces only (the objects may be the caller's own).
struct RecognitionOptions {
  bool detectOrientation = false;
};
HRESULT readRecognitionOptions(IPageProcessingParams* params, RecognitionOptions* options);

struct ExportOptions {
  int32_t mode = PDF_EXPORT_IMAGE_ON_TEXT;
  std::string producer;
};
HRESULT readExportOptions(IPDFExportParams* params, ExportOptions* options);

bool isValidExportMode(int32_t mode);

}  // namespace fre

#endif  // FRENGINE_PARAMS_H
