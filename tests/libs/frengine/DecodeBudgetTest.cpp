// The decode budget of each coding at its edge: what a file of a given size
// may claim before the engine refuses to decode it, and pages that their
// coding holds in far fewer bytes than any figure per byte allows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <cmath>
#include <vector>

#include "support/CraftedImages.h"
#include "support/EngineFixture.h"

namespace fretest {
namespace {

// What any file may decode to, and what one byte may hold in each coding:
// the figures the budget is built from, stated here on their own.
constexpr double kFreeSampleBytes = 16.0 * 1024 * 1024;
constexpr double kDeflatePerByte = 1032;
constexpr double kGifPerByte = 2800;
constexpr double kBmpPerByte = 1;

// The fewest file bytes whose budget holds `samples` bytes of samples.
size_t leastBytesFor(double samples, double perByte) {
  return static_cast<size_t>(std::ceil((samples - kFreeSampleBytes) / perByte));
}

std::string paddedTo(std::string content, size_t bytes) {
  content.resize(bytes, '\0');
  return content;
}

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

// Each edge lies thousands of bytes into its file, so that a figure per byte
// off by one moves it by more than the claim's distance from it.
TEST_F(DecodeBudgetTest, EachBudgetRefusesOneByteShortAndLetsItsEdgeThrough) {
  struct Case {
    const char* name;
    std::string content;  // before padding
    double samples;       // bytes of samples the file claims
    double perByte;
    HRESULT atTheEdge;  // past the budget: what decoding gives
  };
  const Case cases[] = {
      // The PNG holds no image data, which the decoder then refuses.
      {"rgb.png", claimingPng(4000, 3000), 4000.0 * 3000 * 3, kDeflatePerByte, FRE_E_BAD_IMAGE},
      // Every strip shares the same deflated 16 white rows: a page that opens.
      {"zip.tif", sharedStripTiff(8192, 4096, 8, 16, deflated(std::string(16 * 8192, '\xff'))), 8192.0 * 4096,
       kDeflatePerByte, S_OK},
      // Each image alone is well within the budget; the decoder holds both.
      {"two-images.gif", claimingGif({{4000, 3200}, {4000, 3200}}), 2 * 4000.0 * 3200, kGifPerByte,
       FRE_E_BAD_IMAGE},
      // 280 x 19973 pixels of 3 bytes: 104 bytes of samples past the free part.
      {"24-bit.bmp", claimingBmp(280, 19973), 280.0 * 19973 * 3, kBmpPerByte, FRE_E_BAD_IMAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t edge = leastBytesFor(c.samples, c.perByte);
    ASSERT_LT(c.content.size(), edge);
    EXPECT_EQ(FRE_E_IMAGE_TOO_LARGE, openResult(c.name, paddedTo(c.content, edge - 1))) << lib.lastError();
    EXPECT_EQ(c.atTheEdge, openResult(c.name, paddedTo(c.content, edge))) << lib.lastError();
  }
}

TEST_F(DecodeBudgetTest, SmallFilesClaimingMoreThanTheirCodingHoldsAreRefused) {
  const struct {
    const char* name;
    std::string content;
    HRESULT expected;
  } cases[] = {
      // 48 MB of samples, 16 million pixels: counted in bytes, not pixels.
      {"4000x4000-24-bit-in-100-bytes.bmp", paddedTo(claimingBmp(4000, 4000), 100), FRE_E_IMAGE_TOO_LARGE},
      // The images of a GIF count together: each of these alone gets through.
      {"two-9-megapixel-images.gif", paddedTo(claimingGif({{3000, 3000}, {3000, 3000}}), 400),
       FRE_E_IMAGE_TOO_LARGE},
      {"one-9-megapixel-image.gif", paddedTo(claimingGif({{3000, 3000}}), 400), FRE_E_BAD_IMAGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, openResult(c.name, c.content)) << lib.lastError();
  }
}

TEST_F(DecodeBudgetTest, BilevelFaxPageOpensWithFarMoreSamplesThanAnyFigurePerByte) {
  // A white strip of 150 million 1-bit pixels: the engine's own G4 page of it
  // takes a bit a row, a few hundred bytes for 18.75 MB of samples.
  const std::string source = temp.file("strip.pbm");
  writeFile(source, "P4\n100000 1500\n" + std::string(100000 / 8 * 1500, '\0'));
  TempFolder prepared;
  const std::string page = preparePage(source, prepared.path());
  ASSERT_FALSE(page.empty());
  // Beyond what the widest figure of any other coding (4096) would allow,
  // or the case shows nothing.
  const double samples = 100000.0 * 1500 / 8;
  ASSERT_GT(samples, kFreeSampleBytes + 4096 * static_cast<double>(readFile(page).size()));

  int32_t width = 0, height = 0;
  EXPECT_EQ(S_OK, openResult("g4.tif", readFile(page), &width, &height)) << lib.lastError();
  EXPECT_EQ(100000, width);
  EXPECT_EQ(1500, height);
}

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
