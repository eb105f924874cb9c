#ifndef FRENGINE_LAYOUT_H
#define FRENGINE_LAYOUT_H

#include "ComObject.h"
#include "LayoutData.h"

namespace fre {

class Layout final : public ComObject<ILayout> {
 public:
  HRESULT get_WordCount(int32_t* count) override;
  HRESULT GetWord(int32_t index, BSTR* text, FRE_WORD_BOX* box) override;
  HRESULT get_Text(BSTR* text) override;
  HRESULT SaveToFile(const wchar_t* path) override;
  HRESULT LoadFromFile(const wchar_t* path) override;

  const PageLayout& data() const { return data_; }
  void setData(PageLayout data) { data_ = std::move(data); }

 private:
  PageLayout data_;
};

// Our object behind an ILayout; null (and the failure recorded) for a layout
// that this library did not make.
Layout* asLayout(ILayout* layout, const char* operation);

}  // namespace fre

#endif  // FRENGINE_LAYOUT_H
