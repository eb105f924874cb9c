// The decode budget: pages that their coding holds in far fewer bytes than
// any figure per byte allows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <vector>

#include "support/CraftedImages.h"
#include "support/EngineFixture.h"

namespace fretest {
namespace {

// A white page as libjpeg writes it with arithmetic coding (4:2:0 in colour).
std::string whiteArithmeticJpeg(int width, int height, int components, int dpi) {
  jpeg_compress_struct jpeg{};
  jpeg_error_mgr errors{};
  jpeg.err = jpeg_std_error(&errors);
  jpeg_create_compress(&jpeg);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&jpeg, &bytes, &size);
  jpeg.image_width = static_cast<JDIMENSION>(width);
  jpeg.image_height = static_cast<JDIMENSION>(height);
  jpeg.input_components = components;
  jpeg.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&jpeg);
  jpeg.arith_code = TRUE;
  jpeg.density_unit = 1;  // dots per inch
  jpeg.X_density = jpeg.Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(&jpeg, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * components, 255);
  while (jpeg.next_scanline < jpeg.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&jpeg, rows, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  std::string file(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  return file;
}

class DecodeBudgetTest : public EngineFixture {
 protected:
  HRESULT openResult(const std::string& name, const std::string& content, int32_t* width = nullptr,
                     int32_t* height = nullptr) {
    const std::string path = temp.file(name);
    writeFile(path, content);
    Ref<IImageDocument> document;
    const HRESULT hr = engine->OpenImage(wide(path).c_str(), nullptr, document.out());
    if (SUCCEEDED(hr) && width != nullptr) document->get_Width(width);
    if (SUCCEEDED(hr) && height != nullptr) document->get_Height(height);
    return hr;
  }
};

TEST_F(DecodeBudgetTest, ArithmeticCodedWhitePagesOpen) {
  // Arithmetic coding writes no byte for a white page: its file is its
  // headers, some 200 bytes for an A4 page at 600 dpi.
  const struct {
    const char* name;
    int components;
  } cases[] = {{"colour-a4-600-dpi.jpg", 3}, {"gray-a4-600-dpi.jpg", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = whiteArithmeticJpeg(4961, 7016, c.components, 600);
    ASSERT_LT(jpeg.size(), 300u);
    int32_t width = 0, height = 0;
    EXPECT_EQ(S_OK, openResult(c.name, jpeg, &width, &height)) << lib.lastError();
    EXPECT_EQ(4961, width);
    EXPECT_EQ(7016, height);
  }
}

TEST_F(DecodeBudgetTest, ArithmeticCodedFilesStayWithinThePageAndScanBounds) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"151-megapixels-arithmetic.jpg", cutJpeg(12300, 12300, 1, EntropyCoding::Arithmetic)},
      {"101-scans-arithmetic.jpg", cutJpeg(2000, 2000, 101, EntropyCoding::Arithmetic)},
      // The same white page's header under Huffman coding holds its bound.
      {"a4-600-dpi-huffman-header.jpg", cutJpeg(4961, 7016, 1, EntropyCoding::Huffman)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FRE_E_IMAGE_TOO_LARGE, openResult(c.name, c.content)) << lib.lastError();
  }
}

}  // namespace
}  // namespace fretest
