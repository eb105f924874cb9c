/*
 * Keeps what was learned of a source file when its pages were prepared. The values are set at
 * construction and have no setters.
 */
#ifndef FRENGINE_DOCUMENTINFO_H
#define FRENGINE_DOCUMENTINFO_H

#include <string>

#include "ComObject.h"

namespace fre {

class DocumentInfo final : public ComObject<IDocumentInfo> {
 public:
  DocumentInfo(std::string sourceFile, int pageCount, int xres, int yres)
      : sourceFile_(std::move(sourceFile)), pageCount_(pageCount), xres_(xres), yres_(yres) {}

  HRESULT get_PageCount(int32_t* count) override;
  HRESULT get_XResolution(int32_t* dpi) override;
  HRESULT get_YResolution(int32_t* dpi) override;
  HRESULT get_SourceFile(BSTR* path) override;

 private:
  std::string sourceFile_;
  int pageCount_;
  // PrepareImage passes the resolution of the first page it prepared, or 0 when the range held no
  // page.
  int xres_;
  int yres_;
};

// The resolution an IDocumentInfo gives, or 0 and 0 when there is none.
void documentResolution(IDocumentInfo* info, int* xres, int* yres);

}  // namespace fre

#endif  // FRENGINE_DOCUMENTINFO_H
