/*
 * Writes a collection of recognised pages into one PDF file, a page at a time. Arguments and
 * options are checked before the writer begins on the target, then each page is fetched, added and
 * given back to the collection before the next is asked for. The counts of written and left-out
 * pages go into an optional result object once the writer has finished.
 */
#include "DocumentExporter.h"

#include <new>

#include "ErrorInfo.h"
#include "ImageDocument.h"
#include "Layout.h"
#include "Params.h"
#include "PdfDocumentWriter.h"
#include "WideString.h"

namespace fre {

HRESULT ExportResult::get_PageCount(int32_t* count) {
  return putNumber(pages_, count, "IExportResult::get_PageCount");
}

HRESULT ExportResult::get_SkippedPageCount(int32_t* count) {
  return putNumber(skipped_, count, "IExportResult::get_SkippedPageCount");
}

HRESULT DocumentExporter::Export(int32_t format, const wchar_t* path, int32_t flags, IRecognizedPages* pages,
                                 IPDFExportParams* params, IExportResult** result) {
  // Cleared before any check, so a caller that passes an address finds null there after every
  // failure; the result itself is optional.
  if (result != nullptr) *result = nullptr;
  if (format != FEF_PDF) return failf(E_INVALIDARG, "IDocumentExporter::Export: unsupported format %d", format);
  if (flags != 0) return failf(E_INVALIDARG, "IDocumentExporter::Export: unknown flags %d", flags);
  if (path == nullptr || *path == L'\0') return fail(E_INVALIDARG, "IDocumentExporter::Export: no file name");
  if (pages == nullptr) return fail(E_INVALIDARG, "IDocumentExporter::Export: no page collection");
  ExportOptions options;
  HRESULT hr = readExportOptions(params, &options);
  if (FAILED(hr)) return hr;
  int32_t count = 0;
  hr = pages->get_Count(&count);
  if (FAILED(hr)) return failf(hr, "IDocumentExporter::Export: the page collection gives no page count");
  if (count <= 0) return fail(FRE_E_NOTHING_TO_EXPORT, "IDocumentExporter::Export: the page collection is empty");

  PdfDocumentWriter writer(options);
  const std::string target = toUtf8(path);
  hr = writer.begin(target);
  if (FAILED(hr)) return hr;
  int32_t skipped = 0;
  for (int32_t index = 0; index < count; ++index) {
    // The collection may fail to give either part; a page without an image
    // cannot be drawn and is left out, one without a layout gets no text.
    ComPtr<IImageDocument> document;
    ComPtr<ILayout> layout;
    pages->get_ImageDocument(index, document.receive());
    pages->get_Layout(index, layout.receive());
    // The return values of the two fetches above are not looked at: a part that was not given
    // leaves its pointer null, and that alone decides here.
    ImageDocument* image = document ? asImageDocument(document.get(), "IDocumentExporter::Export") : nullptr;
    Layout* text = layout ? asLayout(layout.get(), "IDocumentExporter::Export") : nullptr;
    if (image == nullptr) {
      ++skipped;
    } else {
      hr = writer.addPage(image->page(), text != nullptr ? &text->data() : nullptr);
    }
    // Our own references go before ReleasePage, so that this loop no longer holds the page's
    // objects when the collection is told to let go of them.
    document.reset();
    layout.reset();
    pages->ReleasePage(index);
    // Tested only after the release, so that a page that failed to be written is given back too. A
    // skipped page leaves hr at its earlier success.
    if (FAILED(hr)) return hr;
  }
  // With 3 pages of which one has no image, the export goes on and reports 1 skipped; with none
  // usable it ends here, before finish.
  if (writer.pageCount() == 0) {
    return failf(FRE_E_NOTHING_TO_EXPORT, "IDocumentExporter::Export: none of the %d pages has an image", count);
  }
  hr = writer.finish();
  if (FAILED(hr)) return hr;
  if (result != nullptr) {
    *result = new (std::nothrow) ExportResult(writer.pageCount(), skipped);
    if (*result == nullptr) return fail(E_OUTOFMEMORY, "IDocumentExporter::Export: out of memory for the result");
  }
  return S_OK;
}

}  // namespace fre
