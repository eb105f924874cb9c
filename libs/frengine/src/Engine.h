// The engine object and the process-wide engine state behind the library's
// entry points.
#ifndef FRENGINE_ENGINE_H
#define FRENGINE_ENGINE_H

#include <memory>
#include <string>

#include "ComObject.h"

namespace fre {

class RecognizerPool;

// Entry points (see FREngine.h).
HRESULT setEngineFolder(const wchar_t* folder);
HRESULT getEngineObject(IEngine** engine);
HRESULT deinitializeEngine();
// Ends the recognisers kept between engine objects (those an engine object
// still holds end with it). Runs when the library is unloaded or the
// process ends.
void releaseKeptRecognizers();

// Counted under the engine lock, so that GetEngineObject never revives an
// engine whose last reference is being released.
class Engine final : public IEngine, public IRecognitionThreads {
 public:
  explicit Engine(std::shared_ptr<RecognizerPool> recognizers);
  virtual ~Engine();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT CreateStringsCollection(IStringsCollection** list) override;
  HRESULT CreateLayout(ILayout** layout) override;
  HRESULT CreatePageProcessingParams(IPageProcessingParams** params) override;
  HRESULT CreatePageAnalysisParams(IPageAnalysisParams** params) override;
  HRESULT CreatePDFExportParams(IPDFExportParams** params) override;
  HRESULT CreateDocumentExporter(IDocumentExporter** exporter) override;
  HRESULT OpenImage(const wchar_t* path, IDocumentInfo* info, IImageDocument** document) override;
  HRESULT PrepareImage(const wchar_t* path, const wchar_t* folder, int32_t firstPage, int32_t pageCount, int32_t flags,
                       IDocumentInfo** info, IStringsCollection** files) override;
  HRESULT PrepareAndOpenImage(const wchar_t* path, IDocumentInfo* info, int32_t pageIndex, int32_t flags,
                              IImageDocument** document) override;
  HRESULT AnalyzeAndRecognizePage(IImageDocument* document, IPageProcessingParams* params, ILayout* layout,
                                  IDocumentInfo* info) override;
  HRESULT ExportPage(int32_t format, const wchar_t* path, IImageDocument* document, ILayout* layout,
                     IPDFExportParams* params) override;

  HRESULT get_MaxThreads(int32_t* count) override;

  const std::shared_ptr<RecognizerPool>& recognizers() const { return recognizers_; }

 private:
  friend HRESULT getEngineObject(IEngine** engine);

  // Pages from several threads are read side by side, each by a recogniser
  // of its own. The recognisers outlive the engine object: the next one
  // made in this process lends them again.
  const std::shared_ptr<RecognizerPool> recognizers_;
  uint32_t refs_ = 1;  // guarded by the engine lock
};

}  // namespace fre

#endif  // FRENGINE_ENGINE_H
