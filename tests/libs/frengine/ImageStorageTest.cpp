// How page images of each kind and file format end up in the PDF: at their
// own size and resolution, losslessly unless the compact mode is chosen.
#include <gtest/gtest.h>

#include <QImage>
#include <sstream>

#include "support/EngineFixture.h"

namespace fretest {
namespace image_storage_test {

// Draws one gray text page, converts it to the source format of each case, writes it to a file,
// and has the engine open that file and export it as a PDF. Poppler's pdfimages then reports how
// the first image was stored and decodes it again, so the checks rest on a reader other than the
// engine. A StoredImage holds one row of that report and also serves as the expected value in a
// case. Lossless cases must give back every sample of the source, while JPEG cases are checked by
// their listed properties alone.
struct StoredImage {
  int width = 0;
  int height = 0;
  std::string colour;  // "gray", "rgb"
  int bits = 0;
  std::string encoding;  // "ccitt", "image" (Flate), "jpeg"
  int xppi = 0;
  int yppi = 0;
};

// The first image of the PDF as pdfimages lists it.
StoredImage storedImage(const std::string& pdf) {
  // The exit code is not looked at: if the tool fails or lists no image, the two header rows or
  // the row after them are missing and the zeros of a default StoredImage come back, which match
  // no case.
  const ToolResult result = runTool({"pdfimages", "-list", pdf});
  std::istringstream lines(result.output);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  StoredImage image;
  if (!std::getline(lines, line)) return image;
  std::istringstream fields(line);
  std::string page, number, type, components, interpolate, object, generation;
  // Columns are split at white space, so their order here must follow pdfimages. The object ID
  // column holds two numbers, which is why object and generation are read apart before the
  // resolutions.
  fields >> page >> number >> type >> image.width >> image.height >> image.colour >> components >> image.bits >>
      image.encoding >> interpolate >> object >> generation >> image.xppi >> image.yppi;
  return image;
}

// The first image of the PDF, decoded by poppler.
QImage decodedImage(const std::string& pdf, const std::string& prefix) {
  // pdfimages numbers its output from 000 after the prefix. A failure gives a null image of size 0
  // by 0, which the caller's size check catches.
  if (runTool({"pdfimages", "-png", "-f", "1", "-l", "1", pdf, prefix}).exitCode != 0) return QImage();
  return QImage(QString::fromStdString(prefix + "-000.png"));
}

// A scanned page's sensor noise on every sample of its top rows: nothing
// repeats there, so each row's prediction matters; the clean rows below are
// stored another way (FlateImage).
QImage noisy(const QImage& page, int noisyRows) {
  QImage out = page.convertToFormat(QImage::Format_RGB888);
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  uint32_t state = 12345;
  for (int y = 0; y < noisyRows; ++y) {
    uint8_t* row = out.scanLine(y);
    // Counts samples, three to a pixel, and stops before the row's padding: 637 pixels are 1911
    // bytes, which QImage pads to 1912.
    for (int i = 0; i < out.width() * 3; ++i) {
      state = state * 1664525u + 1013904223u;
      // The top three bits of the state give 0 to 7, so only the low three bits of a sample
      // change: 200 becomes at most 207 and the text stays visible.
      row[i] = static_cast<uint8_t>(row[i] ^ (state >> 29));
    }
  }
  return out;
}

// One page to store and what pdfimages should list for it. The name is more than a label: the
// words "noisy" and "half" in it switch the noise on.
struct Case {
  const char* name;
  QImage::Format format;   // of the source file
  const char* fileFormat;  // for QImage::save; "TIFF" = the application's own TIFF
  int dpi;
  int32_t mode;
  StoredImage expected;
};

class ImageStorageTest : public EngineFixture {};

TEST_F(ImageStorageTest, EachKindOfPageIsStoredAtItsSizeAndResolution) {
  // The stored form can differ from the source's: 16-bit gray comes out with 8 bits, and a palette
  // image of this gray page is listed as gray. Compact mode turns the colour page into JPEG but
  // leaves the bilevel one in CCITT, and a JPEG source stays JPEG even without compact mode.
  const Case cases[] = {
      {"bilevel TIFF",
       QImage::Format_Mono,
       "TIFF",
       300,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {640, 480, "gray", 1, "ccitt", 300, 300}},
      {"gray TIFF",
       QImage::Format_Grayscale8,
       "TIFF",
       200,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {640, 480, "gray", 8, "image", 200, 200}},
      {"colour TIFF",
       QImage::Format_RGB888,
       "TIFF",
       600,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {640, 480, "rgb", 8, "image", 600, 600}},
      {"colour TIFF, compact",
       QImage::Format_RGB888,
       "TIFF",
       300,
       PDF_EXPORT_IMAGE_ON_TEXT_COMPACT,
       {640, 480, "rgb", 8, "jpeg", 300, 300}},
      {"bilevel TIFF, compact",
       QImage::Format_Mono,
       "TIFF",
       300,
       PDF_EXPORT_IMAGE_ON_TEXT_COMPACT,
       {640, 480, "gray", 1, "ccitt", 300, 300}},
      {"JPEG, kept as it is",
       QImage::Format_RGB888,
       "JPG",
       150,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {640, 480, "rgb", 8, "jpeg", 150, 150}},
      {"PNG with alpha",
       QImage::Format_ARGB32,
       "PNG",
       300,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {640, 480, "rgb", 8, "image", 300, 300}},
      {"PNG gray 16-bit",
       QImage::Format_Grayscale16,
       "PNG",
       300,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {640, 480, "gray", 8, "image", 300, 300}},
      {"noisy colour TIFF of odd width",
       QImage::Format_RGB888,
       "TIFF",
       300,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {637, 479, "rgb", 8, "image", 300, 300}},
      {"half noisy colour TIFF",
       QImage::Format_RGB888,
       "TIFF",
       300,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {640, 480, "rgb", 8, "image", 300, 300}},
      {"noisy gray TIFF of odd width",
       QImage::Format_Grayscale8,
       "TIFF",
       300,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {637, 479, "gray", 8, "image", 300, 300}},
      {"PNG with palette",
       QImage::Format_Indexed8,
       "PNG",
       300,
       PDF_EXPORT_IMAGE_ON_TEXT,
       {640, 480, "gray", 8, "image", 300, 300}},
  };
  const QImage page = renderTextPage({"Stored"}, 640, 480, 300, PageKind::Gray);
  ASSERT_FALSE(page.isNull());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const bool scanned = name.find("noisy") != std::string::npos;
    // Half noisy means the top 240 of 480 rows, so one image has both noisy and clean rows.
    const int noisyRows = name.find("half") != std::string::npos ? c.expected.height / 2 : c.expected.height;
    // Noisy pages are first cropped to the expected size, which is how 637 by 479 comes from a 640
    // by 480 page. For the others, threshold dithering turns each pixel black or white by its own
    // value when the format is bilevel.
    QImage source =
        scanned ? noisy(page.copy(0, 0, c.expected.width, c.expected.height), noisyRows).convertToFormat(c.format)
                : page.convertToFormat(c.format, Qt::ThresholdDither);
    // QImage keeps resolution in whole dots per metre, so the value is rounded: 300 dpi gives
    // 11811.02, stored as 11811.
    const int perMetre = static_cast<int>(c.dpi / 0.0254 + 0.5);
    source.setDotsPerMeterX(perMetre);
    source.setDotsPerMeterY(perMetre);
    const std::string path = temp.file(std::string("page.") + c.fileFormat);
    if (std::string(c.fileFormat) == "TIFF") {
      ASSERT_TRUE(writeApplicationTiff(source, c.dpi, path));
    } else {
      ASSERT_TRUE(source.save(QString::fromStdString(path), c.fileFormat));
    }
    Ref<IImageDocument> document = open(path);
    ASSERT_TRUE(document);
    const std::string pdf = temp.file("page.pdf");
    // No layout is passed, so the page is exported without being recognised first.
    ASSERT_EQ(S_OK, engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), nullptr, exportParams(c.mode).get()))
        << lib.lastError();
    const StoredImage stored = storedImage(pdf);
    EXPECT_EQ(c.expected.width, stored.width);
    EXPECT_EQ(c.expected.height, stored.height);
    EXPECT_EQ(c.expected.colour, stored.colour);
    EXPECT_EQ(c.expected.bits, stored.bits);
    EXPECT_EQ(c.expected.encoding, stored.encoding);
    EXPECT_EQ(c.expected.xppi, stored.xppi);
    EXPECT_EQ(c.expected.yppi, stored.yppi);
    // Lossless storage shows the page unchanged (poppler renders pages of
    // whole points only), and keeps every sample.
    if (c.expected.encoding != "jpeg" && c.format != QImage::Format_Mono && !scanned) {
      // A small mean difference is allowed for the rendered page; exact equality is asked of the
      // decoded image below.
      EXPECT_LT(
          compareImages(renderPdfPage(pdf, 1, c.dpi, true), source.convertToFormat(QImage::Format_RGB888)).meanAbsolute,
          1.0);
    }
    // JPEG is left out because the source is the image before lossy coding. Converting both sides
    // to RGB888 lets bilevel, gray and palette images be compared pixel by pixel.
    if (c.expected.encoding != "jpeg") {
      const QImage decoded = decodedImage(pdf, temp.file("decoded"));
      ASSERT_EQ(source.size(), decoded.size());
      EXPECT_TRUE(decoded.convertToFormat(QImage::Format_RGB888) == source.convertToFormat(QImage::Format_RGB888));
    }
  }
}

}  // namespace image_storage_test
}  // namespace fretest
