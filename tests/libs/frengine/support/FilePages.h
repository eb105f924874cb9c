// The page collection the exporter calls back, over image files and saved
// layouts (optional), opened when the exporter asks for them.
#ifndef FRENGINE_TEST_FILEPAGES_H
#define FRENGINE_TEST_FILEPAGES_H

#include <string>
#include <vector>

#include "FREngine.h"

namespace fretest {

class FilePages final : public IRecognizedPages {
 public:
  FilePages(IEngine* engine, std::vector<std::string> images, std::vector<std::string> layouts);
  // Lives on its creator's stack: the counts are not kept.
  HRESULT QueryInterface(REFIID, void** object) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT get_Count(int32_t* count) override;
  HRESULT get_Layout(int32_t index, ILayout** layout) override;
  HRESULT get_ImageDocument(int32_t index, IImageDocument** document) override;
  HRESULT ReleasePage(int32_t) override { return S_OK; }

 private:
  IEngine* engine_;
  std::vector<std::string> images_;
  std::vector<std::string> layouts_;
};

}  // namespace fretest

#endif  // FRENGINE_TEST_FILEPAGES_H
