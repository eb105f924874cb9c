/*
 * Gives callers access to a page's words and text, and moves them to and from layout files. The
 * content lives in data_; the file format is left to serialiseLayout and parseLayout, the disk
 * access to FileIo.
 */
#include "Layout.h"

#include "ErrorInfo.h"
#include "FileIo.h"
#include "WideString.h"

namespace fre {
namespace {
// 64 MiB, or 67108864 bytes.
constexpr size_t kMaxLayoutFileBytes = 64u << 20;
}

HRESULT Layout::get_WordCount(int32_t* count) {
  return putNumber(static_cast<int32_t>(data_.wordCount()), count, "ILayout::get_WordCount");
}

// Both outputs are optional. On a bad index text is already null, while box keeps its old content.
HRESULT Layout::GetWord(int32_t index, BSTR* text, FRE_WORD_BOX* box) {
  if (text != nullptr) *text = nullptr;
  const WordBox* word = index >= 0 ? data_.word(static_cast<size_t>(index)) : nullptr;
  if (word == nullptr) {
    return failf(E_INVALIDARG, "ILayout::GetWord: index %d is outside the %zu words", index, data_.wordCount());
  }
  if (box != nullptr) *box = FRE_WORD_BOX{word->left, word->top, word->right, word->bottom, word->confidence};
  return text != nullptr ? handOutString(word->text, text) : S_OK;
}

HRESULT Layout::get_Text(BSTR* text) {
  if (!checkOut(text, "ILayout::get_Text")) return E_POINTER;
  return handOutString(data_.text(), text);
}

HRESULT Layout::SaveToFile(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return fail(E_INVALIDARG, "ILayout::SaveToFile: no file name");
  return writePrivateFile(toUtf8(path), serialiseLayout(data_), "layout file");
}

HRESULT Layout::LoadFromFile(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return fail(E_INVALIDARG, "ILayout::LoadFromFile: no file name");
  const std::string name = toUtf8(path);
  std::string content;
  HRESULT hr = readSmallFile(name, kMaxLayoutFileBytes, "layout file", &content);
  if (FAILED(hr)) return hr;
  // Parsed into a separate value, so that a damaged file leaves the present layout unchanged.
  PageLayout loaded;
  hr = parseLayout(content, name, &loaded);
  if (FAILED(hr)) return hr;
  data_ = std::move(loaded);
  return S_OK;
}

Layout* asLayout(ILayout* layout, const char* operation) {
  auto* ours = dynamic_cast<Layout*>(layout);
  // Null passes without a recorded failure, unlike in asImageDocument, so callers must tell a
  // missing layout from a foreign one themselves.
  if (ours == nullptr && layout != nullptr) {
    failf(E_INVALIDARG, "%s: the layout was not made by this engine", operation);
  }
  return ours;
}

}  // namespace fre
