/*
 * Serves pages to the exporter from lists of file paths, creating a layout or opening an image on
 * each request.
 */
#include "FilePages.h"

#include "EngineLibrary.h"

namespace fretest {

FilePages::FilePages(IEngine* engine, std::vector<std::string> images, std::vector<std::string> layouts)
    : engine_(engine), images_(std::move(images)), layouts_(std::move(layouts)) {}

HRESULT FilePages::QueryInterface(REFIID, void** object) {
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FilePages::get_Count(int32_t* count) {
  *count = static_cast<int32_t>(images_.size());
  return S_OK;
}

HRESULT FilePages::get_Layout(int32_t index, ILayout** layout) {
  // A negative index becomes a huge unsigned one and fails the bound, like a page without a saved
  // layout. In both cases the caller's pointer is left untouched and the answer is still S_OK.
  if (static_cast<size_t>(index) < layouts_.size() && SUCCEEDED(engine_->CreateLayout(layout))) {
    (*layout)->LoadFromFile(wide(layouts_[static_cast<size_t>(index)]).c_str());
  }
  return S_OK;
}

HRESULT FilePages::get_ImageDocument(int32_t index, IImageDocument** document) {
  engine_->OpenImage(wide(images_[static_cast<size_t>(index)]).c_str(), nullptr, document);
  return S_OK;
}

}  // namespace fretest
