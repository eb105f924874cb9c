/*
 * Keeps the settings that callers put on parameter objects and turns them into plain option
 * structs for recognition and export. The setters convert or check what they are given. The two
 * read functions begin with the defaults, take a null object to mean just those, and stop at the
 * first getter that fails.
 */
#include "Params.h"

#include "ErrorInfo.h"
#include "WideString.h"

namespace fre {

HRESULT PageAnalysisParams::get_DetectOrientation(VARIANT_BOOL* value) {
  return putNumber(detectOrientation_ ? VARIANT_TRUE : VARIANT_FALSE, value,
                   "IPageAnalysisParams::get_DetectOrientation");
}

HRESULT PageAnalysisParams::put_DetectOrientation(VARIANT_BOOL value) {
  // Any nonzero value counts as true, and the getter gives it back as VARIANT_TRUE.
  detectOrientation_ = value != VARIANT_FALSE;
  return S_OK;
}

// The caller receives a reference of its own, as detach gives up the temporary copy without
// releasing it. With nothing set, null comes back with S_OK, a case readRecognitionOptions allows
// for.
HRESULT PageProcessingParams::get_PageAnalysisParams(IPageAnalysisParams** params) {
  if (!checkOut(params, "IPageProcessingParams::get_PageAnalysisParams")) return E_POINTER;
  *params = ComPtr<IPageAnalysisParams>(analysis_).detach();
  return S_OK;
}

HRESULT PageProcessingParams::put_PageAnalysisParams(IPageAnalysisParams* params) {
  analysis_ = ComPtr<IPageAnalysisParams>::share(params);
  return S_OK;
}

bool isValidExportMode(int32_t mode) {
  return mode == PDF_EXPORT_IMAGE_ONLY || mode == PDF_EXPORT_TEXT_ONLY || mode == PDF_EXPORT_IMAGE_ON_TEXT ||
         mode == PDF_EXPORT_IMAGE_ON_TEXT_COMPACT;
}

HRESULT PDFExportParams::get_ExportMode(int32_t* mode) {
  return putNumber(mode_, mode, "IPDFExportParams::get_ExportMode");
}

HRESULT PDFExportParams::put_ExportMode(int32_t mode) {
  // A refused mode leaves the earlier one in place.
  if (!isValidExportMode(mode)) return failf(E_INVALIDARG, "IPDFExportParams::put_ExportMode: unknown mode %d", mode);
  mode_ = mode;
  return S_OK;
}

HRESULT PDFExportParams::get_Producer(BSTR* producer) {
  if (!checkOut(producer, "IPDFExportParams::get_Producer")) return E_POINTER;
  return handOutString(producer_, producer);
}

HRESULT PDFExportParams::put_Producer(const wchar_t* producer) {
  if (producer == nullptr) return fail(E_INVALIDARG, "IPDFExportParams::put_Producer: the text is null");
  producer_ = toUtf8(producer);
  return S_OK;
}

HRESULT readRecognitionOptions(IPageProcessingParams* params, RecognitionOptions* options) {
  *options = RecognitionOptions{};
  if (params == nullptr) return S_OK;
  ComPtr<IPageAnalysisParams> analysis;
  HRESULT hr = params->get_PageAnalysisParams(analysis.receive());
  if (FAILED(hr)) return hr;
  if (!analysis) return S_OK;
  VARIANT_BOOL detect = VARIANT_FALSE;
  hr = analysis->get_DetectOrientation(&detect);
  if (FAILED(hr)) return hr;
  options->detectOrientation = detect != VARIANT_FALSE;
  return S_OK;
}

HRESULT readExportOptions(IPDFExportParams* params, ExportOptions* options) {
  *options = ExportOptions{};
  if (params == nullptr) return S_OK;
  HRESULT hr = params->get_ExportMode(&options->mode);
  if (FAILED(hr)) return hr;
  // The getter may belong to another class with no check in its setter, so the mode is tested
  // again. It already stands in options by then, so options count only on success.
  if (!isValidExportMode(options->mode)) {
    return failf(E_INVALIDARG, "PDF export: unknown export mode %d", options->mode);
  }
  BSTR producer = nullptr;
  hr = params->get_Producer(&producer);
  if (FAILED(hr)) return hr;
  // The string handed out belongs to this function, so it is freed once its UTF-8 copy is made.
  options->producer = toUtf8(producer);
  freeString(producer);
  return S_OK;
}

}  // namespace fre
