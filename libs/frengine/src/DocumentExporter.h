/*
 * Declares the exporter object and the result it hands out. Both are reference counted through
 * ComObject and start with one reference, which belongs to their creator.
 */
#ifndef FRENGINE_DOCUMENTEXPORTER_H
#define FRENGINE_DOCUMENTEXPORTER_H

#include "ComObject.h"

namespace fre {

class ExportResult final : public ComObject<IExportResult> {
 public:
  ExportResult(int32_t pages, int32_t skipped) : pages_(pages), skipped_(skipped) {}
  HRESULT get_PageCount(int32_t* count) override;
  HRESULT get_SkippedPageCount(int32_t* count) override;

 private:
  // Set once at construction, so the result stays valid after the exporter is released.
  int32_t pages_;
  int32_t skipped_;
};

class DocumentExporter final : public ComObject<IDocumentExporter> {
 public:
  HRESULT Export(int32_t format, const wchar_t* path, int32_t flags, IRecognizedPages* pages, IPDFExportParams* params,
                 IExportResult** result) override;
};

}  // namespace fre

#endif  // FRENGINE_DOCUMENTEXPORTER_H
