#include "Engine.h"

#include <sys/stat.h>
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "DocumentExporter.h"
#include "DocumentInfo.h"
#include "ErrorInfo.h"
#include "ImageDocument.h"
#include "Layout.h"
#include "Params.h"
#include "PdfDocumentWriter.h"
#include "Recognizer.h"
#include "RecognizerPool.h"
#include "StringsCollection.h"
#include "WideString.h"

namespace fre {
namespace {

std::mutex engineMutex;
std::string engineFolder;      // as set by SetEngineFolder
Engine* liveEngine = nullptr;  // not counted; cleared by the engine's destructor
// The recognisers of the last engine object, kept for the next one until the
// engine is ended: making them (and their orientation data) costs seconds.
// At most the pool's capacity; ended with DeinitializeEngine (about 46 MB
// each: an application that ends the engine after a job gets them back) or
// when the library is unloaded.
std::shared_ptr<RecognizerPool> keptRecognizers;

// The kept recognisers, made for folder unless they read another folder.
// Under the engine lock.
HRESULT recognizersFor(const std::string& folder, std::shared_ptr<RecognizerPool>* pool) {
  if (!keptRecognizers || keptRecognizers->dataFolder() != folder) {
    std::unique_ptr<RecognizerPool> made;
    const HRESULT hr = RecognizerPool::create(folder, RecognizerPool::defaultCapacity(), &made);
    if (FAILED(hr)) return hr;
    keptRecognizers = std::move(made);
    // Registered after Tesseract made its shared word lists (with the first
    // recogniser), so that the recognisers end before those lists do; run
    // by dlclose too.
    static const bool registered = std::atexit(releaseKeptRecognizers) == 0;
    (void)registered;
  }
  *pool = keptRecognizers;
  return S_OK;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder holding the English data: the engine folder or its "tessdata"
// subfolder; empty for Tesseract's default.
std::string dataFolder() {
  if (engineFolder.empty()) return {};
  for (const std::string& folder : {engineFolder, engineFolder + "/tessdata"}) {
    if (isRegularFile(folder + "/eng.traineddata")) return folder;
  }
  return {};
}

template <class Object, class Interface>
HRESULT makeObject(Interface** out, const char* operation) {
  if (!checkOut(out, operation)) return E_POINTER;
  *out = new (std::nothrow) Object();
  return *out != nullptr ? S_OK : failf(E_OUTOFMEMORY, "%s: out of memory", operation);
}

struct PreparedPages {
  std::vector<std::wstring> files;
  int xres = 0;  // of the first page
  int yres = 0;

  void remove() const {
    for (const std::wstring& file : files) ::unlink(toUtf8(file.c_str()).c_str());
  }
};

// Writes pages first .. last - 1 of source as single-page files into
// folder; on failure none of them is left.
HRESULT preparePages(const std::string& source, const std::string& folder, int first, int last,
                     PreparedPages* prepared) {
  for (int index = first; index < last; ++index) {
    PageImage page;
    std::string file;
    HRESULT hr = readPageImage(source, index, 0, 0, &page);
    if (SUCCEEDED(hr)) hr = writePreparedPage(page, folder, &file);
    if (FAILED(hr)) {
      prepared->remove();
      prepared->files.clear();
      return hr;
    }
    if (prepared->files.empty()) prepared->xres = page.xres, prepared->yres = page.yres;
    prepared->files.push_back(toWide(file));
  }
  return S_OK;
}

// Reads page pageIndex of the file into a new image document; info, when
// given, supplies a resolution the file lacks.
HRESULT openPage(const wchar_t* path, IDocumentInfo* info, int pageIndex, IImageDocument** document) {
  int xres = 0, yres = 0;
  documentResolution(info, &xres, &yres);
  PageImage page;
  const HRESULT hr = readPageImage(toUtf8(path), pageIndex, xres, yres, &page);
  if (FAILED(hr)) return hr;
  *document = new (std::nothrow) ImageDocument(std::move(page));
  return *document != nullptr ? S_OK : fail(E_OUTOFMEMORY, "Out of memory for an image document");
}

}  // namespace

Engine::Engine(std::shared_ptr<RecognizerPool> recognizers) : recognizers_(std::move(recognizers)) {}

// The recognisers stay for the next engine object, but not the pages of
// this one.
Engine::~Engine() { recognizers_->releaseIdlePages(); }

HRESULT Engine::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (iid == IID_IUnknown || iid == IID_IEngine) {
    *object = static_cast<IEngine*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IRecognitionThreads) {
    *object = static_cast<IRecognitionThreads*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t Engine::AddRef() {
  std::lock_guard<std::mutex> lock(engineMutex);
  return ++refs_;
}

uint32_t Engine::Release() {
  uint32_t left;
  {
    std::lock_guard<std::mutex> lock(engineMutex);
    left = refs_ > 0 ? --refs_ : 0;
    if (left == 0 && liveEngine == this) liveEngine = nullptr;
  }
  if (left == 0) delete this;
  return left;
}

HRESULT Engine::CreateStringsCollection(IStringsCollection** list) {
  return makeObject<StringsCollection>(list, "IEngine::CreateStringsCollection");
}
HRESULT Engine::CreateLayout(ILayout** layout) { return makeObject<Layout>(layout, "IEngine::CreateLayout"); }
HRESULT Engine::CreatePageProcessingParams(IPageProcessingParams** params) {
  return makeObject<PageProcessingParams>(params, "IEngine::CreatePageProcessingParams");
}
HRESULT Engine::CreatePageAnalysisParams(IPageAnalysisParams** params) {
  return makeObject<PageAnalysisParams>(params, "IEngine::CreatePageAnalysisParams");
}
HRESULT Engine::CreatePDFExportParams(IPDFExportParams** params) {
  return makeObject<PDFExportParams>(params, "IEngine::CreatePDFExportParams");
}
HRESULT Engine::CreateDocumentExporter(IDocumentExporter** exporter) {
  return makeObject<DocumentExporter>(exporter, "IEngine::CreateDocumentExporter");
}

HRESULT Engine::OpenImage(const wchar_t* path, IDocumentInfo* info, IImageDocument** document) {
  if (!checkOut(document, "IEngine::OpenImage")) return E_POINTER;
  if (path == nullptr || *path == L'\0') return fail(E_INVALIDARG, "IEngine::OpenImage: no file name");
  return openPage(path, info, 0, document);
}

HRESULT Engine::PrepareImage(const wchar_t* path, const wchar_t* folder, int32_t firstPage, int32_t pageCount,
                             int32_t flags, IDocumentInfo** info, IStringsCollection** files) {
  if (!checkOut(info, "IEngine::PrepareImage") || !checkOut(files, "IEngine::PrepareImage")) return E_POINTER;
  if (path == nullptr || *path == L'\0') return fail(E_INVALIDARG, "IEngine::PrepareImage: no file name");
  if (folder == nullptr || *folder == L'\0') return fail(E_INVALIDARG, "IEngine::PrepareImage: no folder");
  if (firstPage < 0 || pageCount < -1 || flags != 0) {
    return failf(E_INVALIDARG, "IEngine::PrepareImage: invalid pages (%d, %d) or flags %d", firstPage, pageCount,
                 flags);
  }
  const std::string source = toUtf8(path);
  FileSummary summary;
  HRESULT hr = inspectImageFile(source, &summary);
  if (FAILED(hr)) return hr;
  const int64_t wanted = pageCount == -1 ? summary.pageCount : int64_t{firstPage} + pageCount;
  const int last = static_cast<int>(std::min<int64_t>(summary.pageCount, wanted));

  PreparedPages prepared;
  hr = preparePages(source, toUtf8(folder), firstPage, last, &prepared);
  if (FAILED(hr)) return hr;
  ComPtr<IStringsCollection> list =
      ComPtr<IStringsCollection>::adopt(new (std::nothrow) StringsCollection(prepared.files));
  ComPtr<IDocumentInfo> summaryInfo = ComPtr<IDocumentInfo>::adopt(
      new (std::nothrow) DocumentInfo(source, summary.pageCount, prepared.xres, prepared.yres));
  if (!list || !summaryInfo) {
    prepared.remove();
    return fail(E_OUTOFMEMORY, "IEngine::PrepareImage: out of memory");
  }
  *files = list.detach();
  *info = summaryInfo.detach();
  return S_OK;
}

HRESULT Engine::PrepareAndOpenImage(const wchar_t* path, IDocumentInfo* info, int32_t pageIndex, int32_t flags,
                                    IImageDocument** document) {
  if (!checkOut(document, "IEngine::PrepareAndOpenImage")) return E_POINTER;
  if (path == nullptr || *path == L'\0') return fail(E_INVALIDARG, "IEngine::PrepareAndOpenImage: no file name");
  if (flags != 0) return failf(E_INVALIDARG, "IEngine::PrepareAndOpenImage: unknown flags %d", flags);
  return openPage(path, info, pageIndex, document);
}

HRESULT Engine::AnalyzeAndRecognizePage(IImageDocument* document, IPageProcessingParams* params, ILayout* layout,
                                        IDocumentInfo* /*info: the document carries its resolution*/) {
  ImageDocument* image = asImageDocument(document, "IEngine::AnalyzeAndRecognizePage");
  if (image == nullptr) return E_INVALIDARG;
  if (layout == nullptr) return fail(E_INVALIDARG, "IEngine::AnalyzeAndRecognizePage: no layout");
  Layout* target = asLayout(layout, "IEngine::AnalyzeAndRecognizePage");
  if (target == nullptr) return E_INVALIDARG;
  RecognitionOptions options;
  HRESULT hr = readRecognitionOptions(params, &options);
  if (FAILED(hr)) return hr;
  RecognizerPool::Lease recognizer;
  hr = recognizers_->lend(&recognizer);
  if (FAILED(hr)) return hr;
  PageLayout result;
  hr = recognizer->recognize(image->page(), image->id(), options, &result);
  if (FAILED(hr)) return hr;
  image->setRecognizer(recognizer.recognizer());
  target->setData(std::move(result));
  return S_OK;
}

HRESULT Engine::ExportPage(int32_t format, const wchar_t* path, IImageDocument* document, ILayout* layout,
                           IPDFExportParams* params) {
  if (format != FEF_PDF) return failf(E_INVALIDARG, "IEngine::ExportPage: unsupported format %d", format);
  if (path == nullptr || *path == L'\0') return fail(E_INVALIDARG, "IEngine::ExportPage: no file name");
  ImageDocument* image = asImageDocument(document, "IEngine::ExportPage");
  if (image == nullptr) return E_INVALIDARG;
  Layout* text = nullptr;
  if (layout != nullptr && (text = asLayout(layout, "IEngine::ExportPage")) == nullptr) return E_INVALIDARG;
  ExportOptions options;
  HRESULT hr = readExportOptions(params, &options);
  if (FAILED(hr)) return hr;
  PdfDocumentWriter writer(options);
  hr = writer.begin(toUtf8(path));
  if (SUCCEEDED(hr)) hr = writer.addPage(image->page(), text != nullptr ? &text->data() : nullptr);
  if (SUCCEEDED(hr)) hr = writer.finish();
  return hr;
}

HRESULT Engine::get_MaxThreads(int32_t* count) {
  return putNumber(static_cast<int32_t>(recognizers_->capacity()), count, "IRecognitionThreads::get_MaxThreads");
}

HRESULT setEngineFolder(const wchar_t* folder) {
  std::lock_guard<std::mutex> lock(engineMutex);
  engineFolder = toUtf8(folder);
  while (engineFolder.size() > 1 && engineFolder.back() == '/') engineFolder.pop_back();
  return S_OK;
}

HRESULT getEngineObject(IEngine** engine) {
  if (!checkOut(engine, "GetEngineObject")) return E_POINTER;
  std::lock_guard<std::mutex> lock(engineMutex);
  if (liveEngine != nullptr) {
    liveEngine->refs_ += 1;  // under the lock already held
    *engine = liveEngine;
    return S_OK;
  }
  std::shared_ptr<RecognizerPool> recognizers;
  const HRESULT hr = recognizersFor(dataFolder(), &recognizers);
  if (FAILED(hr)) return hr;
  liveEngine = new (std::nothrow) Engine(std::move(recognizers));
  if (liveEngine == nullptr) return fail(E_OUTOFMEMORY, "GetEngineObject: out of memory");
  *engine = liveEngine;
  return S_OK;
}

HRESULT deinitializeEngine() {
  std::shared_ptr<RecognizerPool> ending;
  {
    std::lock_guard<std::mutex> lock(engineMutex);
    if (liveEngine != nullptr) {
      return fail(FRE_E_ENGINE_IN_USE, "DeinitializeEngine: the engine object is still in use (not all released)");
    }
    ending = std::move(keptRecognizers);
  }
  // Ended outside the lock (ending Tesseract instances takes a while), then
  // the word lists that no recogniser uses any more.
  ending.reset();
  tesseract::TessBaseAPI::ClearPersistentCache();
  return S_OK;
}

void releaseKeptRecognizers() {
  std::shared_ptr<RecognizerPool> pool;
  {
    std::lock_guard<std::mutex> lock(engineMutex);
    pool = std::move(keptRecognizers);
  }
  // Ended outside the lock: ending Tesseract instances takes a while.
}

}  // namespace fre
