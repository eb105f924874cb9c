/*
 * Answers queries about a source file from values stored in the object, and reads the resolution
 * back out of any IDocumentInfo through its interface alone, so other implementations serve as
 * well.
 */
#include "DocumentInfo.h"

#include "ErrorInfo.h"
#include "WideString.h"

namespace fre {

HRESULT DocumentInfo::get_PageCount(int32_t* count) {
  return putNumber(pageCount_, count, "IDocumentInfo::get_PageCount");
}

HRESULT DocumentInfo::get_XResolution(int32_t* dpi) {
  return putNumber(xres_, dpi, "IDocumentInfo::get_XResolution");
}

HRESULT DocumentInfo::get_YResolution(int32_t* dpi) {
  return putNumber(yres_, dpi, "IDocumentInfo::get_YResolution");
}

HRESULT DocumentInfo::get_SourceFile(BSTR* path) {
  if (!checkOut(path, "IDocumentInfo::get_SourceFile")) return E_POINTER;
  return handOutString(sourceFile_, path);
}

void documentResolution(IDocumentInfo* info, int* xres, int* yres) {
  *xres = 0;
  *yres = 0;
  if (info == nullptr) return;
  int32_t x = 0, y = 0;
  // Both values or neither: if x gives 300 but y fails, the result stays 0 and 0.
  if (SUCCEEDED(info->get_XResolution(&x)) && SUCCEEDED(info->get_YResolution(&y))) {
    *xres = x;
    *yres = y;
  }
}

}  // namespace fre
