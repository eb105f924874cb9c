// A loaded engine with default data, a private folder, and the poppler
// checks the searchable-PDF tests share.
#ifndef FRENGINE_TEST_ENGINEFIXTURE_H
#define FRENGINE_TEST_ENGINEFIXTURE_H

#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <string>
#include <vector>

#include "EngineLibrary.h"
#include "TestFiles.h"
#include "TestPages.h"

namespace fretest {

struct PdfPageSize {
  double width = 0;  // points
  double height = 0;
};

struct PdfWord {
  std::string text;
  double xMin, yMin, xMax, yMax;  // points, from the top left
};

struct PdfInfo {
  int pages = 0;
  std::string producer;
  std::vector<PdfPageSize> sizes;
};

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens an image file through PrepareAndOpenImage; fails the test if it
  // cannot.
  Ref<IImageDocument> open(const std::string& path);
  // Prepares the first page of an image file into folder and gives the
  // prepared page's path; fails the test and gives "" if it cannot.
  std::string preparePage(const std::string& source, const std::string& folder);
  Ref<ILayout> recognise(IImageDocument* document, bool detectOrientation = false);
  Ref<IPDFExportParams> exportParams(int32_t mode = PDF_EXPORT_IMAGE_ON_TEXT, const wchar_t* producer = L"Pagemoor");

  // Writes the page as the application's TIFF in the private folder.
  std::string writePage(const QImage& page, const std::string& name, int dpi = 300);

  static PdfInfo pdfInfo(const std::string& pdf);
  // Text of one page (from 1), or of the whole file for page 0.
  static std::string pdfText(const std::string& pdf, int page = 0);
  // The words of one page (from 1) with their boxes, as poppler finds them.
  static std::vector<PdfWord> pdfWords(const std::string& pdf, int page);
  // The page rendered at dpi, in gray (or RGB when colour is set).
  QImage renderPdfPage(const std::string& pdf, int page, int dpi, bool colour = false);

  EngineLibrary& lib = EngineLibrary::instance();
  Ref<IEngine> engine;
  TempFolder temp;
};

// Words of expected that are missing from found.
std::vector<std::string> missingWords(const std::vector<std::string>& expectedLines, const std::string& found);

}  // namespace fretest

#endif  // FRENGINE_TEST_ENGINEFIXTURE_H
