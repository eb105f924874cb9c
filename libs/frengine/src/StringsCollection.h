#ifndef FRENGINE_STRINGSCOLLECTION_H
#define FRENGINE_STRINGSCOLLECTION_H

#include <string>
#include <vector>

#include "ComObject.h"

namespace fre {

class StringsCollection final : public ComObject<IStringsCollection> {
 public:
  StringsCollection() = default;
  explicit StringsCollection(std::vector<std::wstring> values) : values_(std::move(values)) {}

  HRESULT get_Count(int32_t* count) override;
  HRESULT Item(int32_t index, BSTR* value) override;
  HRESULT Add(const wchar_t* value) override;
  HRESULT Clear() override;

 private:
  std::vector<std::wstring> values_;
};

}  // namespace fre

#endif  // FRENGINE_STRINGSCOLLECTION_H
