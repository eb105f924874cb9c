// Searchable PDF: each page is the page image at its resolution, with the
// recognised words as an invisible text layer placed on them (or the other
// export modes).
#ifndef FRENGINE_PDFDOCUMENTWRITER_H
#define FRENGINE_PDFDOCUMENTWRITER_H

#include <set>
#include <string>
#include <vector>

#include "LayoutData.h"
#include "PageImage.h"
#include "Params.h"
#include "PdfFonts.h"
#include "PdfObjectWriter.h"

namespace fre {

class PdfDocumentWriter {
 public:
  explicit PdfDocumentWriter(ExportOptions options) : options_(std::move(options)) {}

  HRESULT begin(const std::string& path);
  // layout may be null (no text).
  HRESULT addPage(const PageImage& image, const PageLayout* layout);
  // Completes the file and puts it in place; an error without pages.
  HRESULT finish();
  int pageCount() const { return static_cast<int>(pages_.size()); }

 private:
  HRESULT writeImage(const PageImage& image, int object);
  std::string textLayer(const PageImage& image, const PageLayout& layout, std::set<int>* fontsUsed);

  ExportOptions options_;
  PdfObjectWriter writer_;
  int pagesObject_ = 0;
  std::vector<int> pages_;
  InvisibleFontSet fonts_;
  int courierObject_ = 0;
};

}  // namespace fre

#endif  // FRENGINE_PDFDOCUMENTWRITER_H
