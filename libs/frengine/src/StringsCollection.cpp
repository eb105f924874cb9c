/*
 * Keeps a growing list of strings behind an interface that reports failures as HRESULT codes, with
 * indexes counted from 0.
 */
#include "StringsCollection.h"

#include <limits>

#include "ErrorInfo.h"
#include "WideString.h"

namespace fre {

HRESULT StringsCollection::get_Count(int32_t* count) {
  return putNumber(static_cast<int32_t>(values_.size()), count, "IStringsCollection::get_Count");
}

HRESULT StringsCollection::Item(int32_t index, BSTR* value) {
  if (!checkOut(value, "IStringsCollection::Item")) return E_POINTER;
  // The sign is tested first because a negative index would turn into a huge size_t. With 3
  // strings, 0 to 2 pass and 3 is refused.
  if (index < 0 || static_cast<size_t>(index) >= values_.size()) {
    return failf(E_INVALIDARG, "IStringsCollection::Item: index %d is outside the list of %zu strings", index,
                 values_.size());
  }
  *value = allocString(values_[static_cast<size_t>(index)]);
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringsCollection::Add(const wchar_t* value) {
  if (value == nullptr) return fail(E_INVALIDARG, "IStringsCollection::Add: the string is null");
  // Stopping at 2147483647 strings keeps the int32_t cast in get_Count from overflowing.
  if (values_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return fail(E_OUTOFMEMORY, "IStringsCollection::Add: the list is full");
  }
  values_.emplace_back(value);
  return S_OK;
}

HRESULT StringsCollection::Clear() {
  values_.clear();
  return S_OK;
}

}  // namespace fre
