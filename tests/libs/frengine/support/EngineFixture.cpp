/*
 * Brings the engine up and down around each test and wraps the steps the tests share: opening,
 * preparing and recognising pages, then checking exported PDFs with the poppler command-line
 * tools. The library object is shared by the whole process, while the engine reference and the
 * private folder belong to one test. Engine helpers report failures without stopping the test and
 * still return, so callers must check a reference before using it. The PDF readers parse the
 * tools' printed output and mostly answer a failed run with empty results.
 */
#include "EngineFixture.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace fretest {

void EngineFixture::SetUp() {
  // Checked first because the entry points called below may be null when loading failed.
  ASSERT_TRUE(lib.loadError.empty()) << lib.loadError;
  ASSERT_EQ(S_OK, lib.setEngineFolder(L""));
  ASSERT_EQ(S_OK, lib.getEngineObject(engine.out())) << lib.lastError();
  ASSERT_TRUE(engine);
}

void EngineFixture::TearDown() {
  // googletest destroys the fixture's members only after TearDown, so the reference is given back
  // here. Left to its destructor, it would be released after the engine was shut down.
  engine.reset();
  EXPECT_EQ(S_OK, lib.deinitializeEngine()) << lib.lastError();
}

Ref<IImageDocument> EngineFixture::open(const std::string& path) {
  Ref<IImageDocument> document;
  const HRESULT hr = engine->PrepareAndOpenImage(wide(path).c_str(), nullptr, 0, 0, document.out());
  EXPECT_EQ(S_OK, hr) << lib.lastError();
  return document;
}

std::string EngineFixture::preparePage(const std::string& source, const std::string& folder) {
  Ref<IDocumentInfo> info;
  Ref<IStringsCollection> files;
  const HRESULT hr =
      engine->PrepareImage(wide(source).c_str(), wide(folder).c_str(), 0, -1, 0, info.out(), files.out());
  EXPECT_EQ(S_OK, hr) << lib.lastError();
  BSTR item = nullptr;
  // The result is tested before files is used, so a failed call never reaches through an empty
  // reference.
  if (hr != S_OK || files->Item(0, &item) != S_OK) {
    ADD_FAILURE() << "no prepared page";
    return {};
  }
  return lib.take(item);
}

Ref<ILayout> EngineFixture::recognise(IImageDocument* document, bool detectOrientation) {
  Ref<ILayout> layout;
  EXPECT_EQ(S_OK, engine->CreateLayout(layout.out()));
  Ref<IPageProcessingParams> params;
  Ref<IPageAnalysisParams> analysis;
  EXPECT_EQ(S_OK, engine->CreatePageProcessingParams(params.out()));
  EXPECT_EQ(S_OK, engine->CreatePageAnalysisParams(analysis.out()));
  // The flag is set before the analysis parameters are handed to the page parameters, so it counts
  // whether they are copied or kept by pointer.
  EXPECT_EQ(S_OK, analysis->put_DetectOrientation(detectOrientation ? VARIANT_TRUE : VARIANT_FALSE));
  EXPECT_EQ(S_OK, params->put_PageAnalysisParams(analysis.get()));
  EXPECT_EQ(S_OK, engine->AnalyzeAndRecognizePage(document, params.get(), layout.get(), nullptr)) << lib.lastError();
  return layout;
}

Ref<IPDFExportParams> EngineFixture::exportParams(int32_t mode, const wchar_t* producer) {
  Ref<IPDFExportParams> params;
  EXPECT_EQ(S_OK, engine->CreatePDFExportParams(params.out()));
  EXPECT_EQ(S_OK, params->put_ExportMode(mode));
  EXPECT_EQ(S_OK, params->put_Producer(producer));
  return params;
}

std::string EngineFixture::writePage(const QImage& page, const std::string& name, int dpi) {
  const std::string path = temp.file(name);
  EXPECT_TRUE(writeApplicationTiff(page, dpi, path));
  return path;
}

PdfInfo EngineFixture::pdfInfo(const std::string& pdf) {
  PdfInfo info;
  // Given a page range, pdfinfo prints a numbered size line for each page instead of a single one
  // for the file. Pages past 9999 would get no entry in sizes, though the page count would still
  // include them.
  const ToolResult result = runTool({"pdfinfo", "-f", "1", "-l", "9999", pdf});
  if (result.exitCode != 0) return info;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Pages:", 0) == 0) info.pages = std::atoi(line.c_str() + 6);
    if (line.rfind("Producer:", 0) == 0) {
      info.producer = line.substr(line.find_first_not_of(' ', 9));
    }
    // The space after "Page" keeps the "Pages:" line out. A line such as "Page 1 size: 595 x 842
    // pts" is cut after " size: " (seven characters), and the lone "x" is read into a throwaway
    // string to reach the height.
    if (line.rfind("Page ", 0) == 0 && line.find(" size: ") != std::string::npos) {
      PdfPageSize size;
      std::istringstream fields(line.substr(line.find(" size: ") + 7));
      std::string x;
      fields >> size.width >> x >> size.height;
      info.sizes.push_back(size);
    }
  }
  return info;
}

// The tool's exit code is not looked at, so a PDF that cannot be read shows up as missing text
// rather than as an error.
std::string EngineFixture::pdfText(const std::string& pdf, int page) {
  std::vector<std::string> arguments = {"pdftotext", "-q"};
  if (page > 0) {
    for (const char* flag : {"-f", "-l"}) {
      arguments.push_back(flag);
      arguments.push_back(std::to_string(page));
    }
  }
  arguments.push_back(pdf);
  arguments.push_back("-");
  return runTool(arguments).output;
}

std::vector<PdfWord> EngineFixture::pdfWords(const std::string& pdf, int page) {
  const ToolResult result =
      runTool({"pdftotext", "-q", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
  std::vector<PdfWord> words;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Each word is expected on a line of its own, and lines without both its tags or without four
    // readable coordinates are skipped. The text between the tags is kept as printed, so an
    // ampersand stays in its escaped form.
    PdfWord word{};
    const size_t open = line.find("<word ");
    const size_t close = line.find("</word>");
    if (open == std::string::npos || close == std::string::npos) continue;
    if (std::sscanf(line.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &word.xMin,
                    &word.yMin, &word.xMax, &word.yMax) != 4) {
      continue;
    }
    const size_t start = line.find('>', open) + 1;
    word.text = line.substr(start, close - start);
    words.push_back(word);
  }
  return words;
}

QImage EngineFixture::renderPdfPage(const std::string& pdf, int page, int dpi, bool colour) {
  // The name depends on the page alone, so rendering the same page again in the same colour mode
  // overwrites the earlier file.
  const std::string prefix = temp.file("render-" + std::to_string(page));
  // With -singlefile the tool adds no page number to the prefix, which lets the file name below be
  // built from the prefix and the extension.
  const ToolResult result = runTool({"pdftoppm", "-q", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                                     std::to_string(page), "-singlefile", colour ? "-png" : "-gray", pdf, prefix});
  if (result.exitCode != 0) return QImage();
  QImage image(QString::fromStdString(prefix + (colour ? ".png" : ".pgm")));
  return image;
}

std::vector<std::string> missingWords(const std::vector<std::string>& expectedLines, const std::string& found) {
  const std::multiset<std::string> have = wordsOf(found);
  std::vector<std::string> missing;
  for (const std::string& line : expectedLines) {
    for (const std::string& word : wordsOf(line)) {
      // Only presence counts: a word expected three times and found once is not reported, while
      // one that is absent is listed as often as it is expected.
      if (have.count(word) == 0) missing.push_back(word);
    }
  }
  return missing;
}

}  // namespace fretest
