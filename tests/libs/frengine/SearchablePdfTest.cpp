// Pages of known text through the engine to searchable PDF, checked with
// poppler: the words come back, the pages have the image's size and look
// like the images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTransform>
#include <cmath>

#include "support/EngineFixture.h"

namespace fretest {
namespace searchable_pdf_test {

// Page sizes below are pixels at this resolution, while a PDF measures in points of 1/72 inch. One
// pixel is therefore 72 / 300 = 0.24 points, and a page 1650 pixels wide must come out 396 points
// wide.
constexpr int kDpi = 300;

// Width and height are in pixels at kDpi. The lines serve twice: they are drawn on the page, and
// later they are the words looked for in the PDF's text layer.
struct TestPage {
  PageKind kind;
  int width;
  int height;
  std::vector<std::string> lines;
};

// One page of each kind, with a different size for each, so that pages exported in the wrong order
// or with their sides swapped fail the size checks. Tests refer to them by index (0 bilevel, 1
// gray, 2 colour), so the order matters. The list is built once and stays, so references into it
// remain valid.
const std::vector<TestPage>& threePages() {
  static const std::vector<TestPage> pages = {
      {PageKind::Bilevel,
       1650,
       2100,
       {"Pagemoor turns paper into searchable files", "The quick brown fox jumps over the lazy dog",
        "Invoice 4711 was paid on Monday"}},
      {PageKind::Gray,
       2100,
       1650,
       {"Second page of the document", "Scanned with the feeder at three hundred dots",
        "Every word should come back from the text layer"}},
      {PageKind::Colour,
       1800,
       1800,
       {"Third page printed in blue ink", "Meeting notes for the planning committee",
        "Delivery expected within twelve working days"}},
  };
  return pages;
}

// Draws the page afresh at each call. The tests render once to make the scan and again to compare
// with the PDF, so the drawing has to give the same pixels for the same page. A page that does not
// fit is reported, but the null image is still returned.
QImage render(const TestPage& page) {
  const QImage image = renderTextPage(page.lines, page.width, page.height, kDpi, page.kind);
  EXPECT_FALSE(image.isNull()) << "the test text does not fit on its page";
  return image;
}

// The page collection as the application keeps it: prepared image files and
// saved layout files, opened again when the exporter asks.
class PageCollection final : public IRecognizedPages {
 public:
  // The engine is borrowed without taking a reference, so it has to outlive the collection.
  explicit PageCollection(IEngine* engine) : engine_(engine) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_INVALIDARG;
    if (iid == IID_IRecognizedPages || iid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1 for the test itself, and Release never deletes. An exporter that gives
  // back what it took therefore leaves exactly 1, which a test can check afterwards.
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }  // lives on the test's stack

  HRESULT get_Count(int32_t* count) override {
    calls += "C";
    *count = static_cast<int32_t>(images.size());
    return S_OK;
  }
  // Answers S_OK even when there is no layout to give, so a page without one does not look like a
  // failed call. With a bad index or an empty path, *layout is left as the caller set it. When the
  // file cannot be loaded, the newly created layout is still handed out and the failure is counted
  // in failedLoads.
  HRESULT get_Layout(int32_t index, ILayout** layout) override {
    calls += "L" + std::to_string(index);
    // The sign is tested before the cast, because a negative index would turn into a huge size_t.
    // The range test in turn has to come before layouts[index] is read.
    if (index < 0 || static_cast<size_t>(index) >= layouts.size() || layouts[index].empty()) return S_OK;
    if (FAILED(engine_->CreateLayout(layout))) return S_OK;
    if (FAILED((*layout)->LoadFromFile(wide(layouts[index]).c_str()))) ++failedLoads;
    return S_OK;
  }
  // A missing image is also answered with S_OK. The exporter has to notice the null document
  // itself and leave the page out.
  HRESULT get_ImageDocument(int32_t index, IImageDocument** document) override {
    calls += "I" + std::to_string(index);
    if (index < 0 || static_cast<size_t>(index) >= images.size()) return S_OK;
    engine_->OpenImage(wide(images[index]).c_str(), nullptr, document);  // a failure leaves it null
    return S_OK;
  }
  // Nothing is kept open per page here, so there is nothing to free; the call is recorded to show
  // when the exporter is done with a page.
  HRESULT ReleasePage(int32_t index) override {
    calls += "R" + std::to_string(index);
    return S_OK;
  }

  // images and layouts run in parallel: the same index in both is the same page. An empty layout
  // path stands for a page that has none.
  std::vector<std::string> images;
  std::vector<std::string> layouts;
  std::string calls;
  int failedLoads = 0;
  uint32_t refs_ = 1;

 private:
  IEngine* engine_;
};

class SearchablePdfTest : public EngineFixture {
 protected:
  // Recognises a page the way the one-file job does: prepare into the
  // private folder, open each prepared file, recognise, save the layout.
  void addToCollection(const std::string& tiff, PageCollection& pages) {
    Ref<IDocumentInfo> info;
    Ref<IStringsCollection> files;
    // The numbers 0 and -1 ask for the pages from the first to the last; the multi-page test gets
    // three files with them, and one file with 1 and 1.
    ASSERT_EQ(S_OK,
              engine->PrepareImage(wide(tiff).c_str(), wide(temp.path()).c_str(), 0, -1, 0, info.out(), files.out()))
        << lib.lastError();
    int32_t count = 0;
    ASSERT_EQ(S_OK, files->get_Count(&count));
    ASSERT_EQ(1, count);
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, files->Item(0, &name));
    const std::string prepared = lib.take(name);
    Ref<IImageDocument> document;
    // The document information filled in by PrepareImage is handed on to OpenImage, as part of the
    // same job.
    ASSERT_EQ(S_OK, engine->OpenImage(wide(prepared).c_str(), info.get(), document.out())) << lib.lastError();
    Ref<ILayout> layout = recognise(document.get());
    // The recognition data goes before the layout is saved, so the layout has to hold its words by
    // itself.
    document->ReleaseRecognitionData();
    const std::string saved = prepared + ".layout";
    ASSERT_EQ(S_OK, layout->SaveToFile(wide(saved).c_str())) << lib.lastError();
    // Both paths are added last and together. If an assertion above returns early, the two lists
    // still have the same length.
    pages.images.push_back(prepared);
    pages.layouts.push_back(saved);
  }

  // Every recognised word is in the text layer where it stands on the page.
  // Words are paired by text and place: poppler lists the words of turned
  // text in an order of its own.
  void expectWordsOnTheirBoxes(const std::string& pdf, int pageNumber, ILayout* layout, bool vertical = false) {
    // A list of its own, from which matched words are taken out below.
    std::vector<PdfWord> found = pdfWords(pdf, pageNumber);
    int32_t count = 0;
    ASSERT_EQ(S_OK, layout->get_WordCount(&count));
    ASSERT_GT(count, 0);
    // With equal counts, and each match removed once used, the pairing is one to one: a word too
    // many or written twice in the layer cannot go unnoticed.
    ASSERT_EQ(static_cast<size_t>(count), found.size());
    // From image pixels to PDF points: 72 / 300 = 0.24, so a box edge at pixel 500 is expected at
    // 120 points.
    const double scale = 72.0 / kDpi;
    for (int32_t i = 0; i < count; ++i) {
      BSTR text = nullptr;
      FRE_WORD_BOX box{};
      ASSERT_EQ(S_OK, layout->GetWord(i, &text, &box));
      const std::string expected = lib.take(text);
      SCOPED_TRACE(expected);
      const double left = box.left * scale, right = box.right * scale;
      const double top = box.top * scale, bottom = box.bottom * scale;
      // The distance between the two centres. For a word from 72 to 120 and a box from 74 to 122,
      // the horizontal part is (72 + 120 - 74 - 122) / 2 = -2 points.
      const auto distance = [&](const PdfWord& w) {
        return std::hypot((w.xMin + w.xMax - left - right) / 2, (w.yMin + w.yMax - top - bottom) / 2);
      };
      auto nearest = found.end();
      // Words with other text are passed over, so a misplaced word is still found by its text and
      // then fails the box checks. Where the same word stands several times on a page, the closest
      // one is taken.
      for (auto it = found.begin(); it != found.end(); ++it) {
        if (it->text == expected && (nearest == found.end() || distance(*it) < distance(*nearest))) nearest = it;
      }
      ASSERT_NE(found.end(), nearest) << "not in the text layer";
      // Copied before the erase, which makes the iterator invalid.
      const PdfWord word = *nearest;
      found.erase(nearest);
      // Along the text the layer spans the word exactly; across it, it
      // covers the glyphs with the height of the line's 11 point text.
      if (vertical) {
        // Turned text runs up or down the page, so its length is on the y axis and its line height
        // on the x axis. The checks are those of the other branch with the axes exchanged.
        EXPECT_NEAR(top, word.yMin, 1.0);
        EXPECT_NEAR(bottom, word.yMax, 1.0);
        EXPECT_LE(word.xMin, left + 1.0);
        EXPECT_GE(word.xMax, right - 1.0);
        EXPECT_LT(word.xMax - word.xMin, 16.0);
      } else {
        EXPECT_NEAR(left, word.xMin, 1.0);
        EXPECT_NEAR(right, word.xMax, 1.0);
        EXPECT_LE(word.yMin, top + 1.0);
        EXPECT_GE(word.yMax, bottom - 1.0);
        // The upper limit keeps the two checks above from passing with an oversized box: 16 points
        // is about 67 pixels at 300 dpi, enough for one line but not for a whole block.
        EXPECT_LT(word.yMax - word.yMin, 16.0);
      }
    }
  }

  void expectPageMatches(const std::string& pdf, int pageNumber, const TestPage& page) {
    SCOPED_TRACE("page " + std::to_string(pageNumber));
    EXPECT_EQ(std::vector<std::string>{}, missingWords(page.lines, pdfText(pdf, pageNumber)));
    const QImage shown = renderPdfPage(pdf, pageNumber, kDpi, page.kind == PageKind::Colour);
    // Rendered at the resolution of the scan, the PDF page must have the scan's pixel size again:
    // 396 points at 300 dpi are 1650 pixels. A wrong size ends the check here, before the images
    // are compared.
    ASSERT_EQ(QSize(page.width, page.height), shown.size());
    const ImageDifference difference = compareImages(shown, render(page));
    EXPECT_LT(difference.meanAbsolute, 1.0);
    EXPECT_LT(difference.farShare, 0.005);
  }
};

TEST_F(SearchablePdfTest, EachPageKindBecomesAOnePageSearchablePdf) {
  int number = 0;
  for (const TestPage& page : threePages()) {
    SCOPED_TRACE("page kind " + std::to_string(number));
    const std::string tiff = writePage(render(page), "page" + std::to_string(number) + ".tif");
    const std::string pdf = temp.file("page" + std::to_string(number) + ".pdf");
    Ref<IImageDocument> document = open(tiff);
    ASSERT_TRUE(document);
    Ref<ILayout> layout = recognise(document.get());
    ASSERT_EQ(S_OK, engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(), exportParams().get()))
        << lib.lastError();

    const PdfInfo info = pdfInfo(pdf);
    EXPECT_EQ(1, info.pages);
    EXPECT_EQ("Pagemoor", info.producer);
    ASSERT_EQ(1u, info.sizes.size());
    // For the first page, 1650 * 72 / 300 = 396 by 2100 * 72 / 300 = 504 points.
    EXPECT_NEAR(page.width * 72.0 / kDpi, info.sizes[0].width, 0.01);
    EXPECT_NEAR(page.height * 72.0 / kDpi, info.sizes[0].height, 0.01);
    expectPageMatches(pdf, 1, page);
    expectWordsOnTheirBoxes(pdf, 1, layout.get());
    ++number;
  }
}

TEST_F(SearchablePdfTest, ThreeRecognisedPagesBecomeOneDocumentThroughTheCollection) {
  PageCollection pages(engine.get());
  for (size_t i = 0; i < threePages().size(); ++i) {
    // The order of adding is the page order that the PDF is checked against below.
    addToCollection(writePage(render(threePages()[i]), "scan" + std::to_string(i) + ".tif"), pages);
  }
  Ref<IDocumentExporter> exporter;
  ASSERT_EQ(S_OK, engine->CreateDocumentExporter(exporter.out()));
  const std::string pdf = temp.file("document.pdf");
  Ref<IExportResult> result;
  ASSERT_EQ(S_OK, exporter->Export(FEF_PDF, wide(pdf).c_str(), 0, &pages, exportParams().get(), result.out()))
      << lib.lastError();
  // skipped starts at -1 because 0 is the expected answer; a getter that wrote nothing would
  // otherwise pass.
  int32_t written = 0, skipped = -1;
  EXPECT_EQ(S_OK, result->get_PageCount(&written));
  EXPECT_EQ(S_OK, result->get_SkippedPageCount(&skipped));
  EXPECT_EQ(3, written);
  EXPECT_EQ(0, skipped);
  // The count is asked once. Then each page is fetched, image before layout, and released before
  // the next is asked for, so the exporter does not hold the whole document open at a time.
  EXPECT_EQ("CI0L0R0I1L1R1I2L2R2", pages.calls);
  EXPECT_EQ(0, pages.failedLoads);
  EXPECT_EQ(1u, pages.refs_);  // every reference the exporter took was given back

  const PdfInfo info = pdfInfo(pdf);
  EXPECT_EQ(3, info.pages);
  EXPECT_EQ("Pagemoor", info.producer);
  ASSERT_EQ(3u, info.sizes.size());
  for (int i = 0; i < 3; ++i) {
    const TestPage& page = threePages()[static_cast<size_t>(i)];
    EXPECT_NEAR(page.width * 72.0 / kDpi, info.sizes[static_cast<size_t>(i)].width, 0.01);
    EXPECT_NEAR(page.height * 72.0 / kDpi, info.sizes[static_cast<size_t>(i)].height, 0.01);
    expectPageMatches(pdf, i + 1, page);
  }
}

// readable says whether the words are expected back, which depends on the turn and on whether
// detection is on.
struct TurnCase {
  PageKind kind;
  int degrees;  // clockwise, as the page was fed
  bool detectOrientation;
  bool readable;
};

TEST_F(SearchablePdfTest, TurnedPagesAreReadOnlyWithOrientationDetection) {
  // A page of one line: too little text for the recogniser to turn it by
  // itself, so that without detection the upside-down page reads as
  // nonsense.
  const std::vector<std::string> line = {"Pagemoor turns paper into searchable files"};
  // The first two cases feed the same upside-down page and differ only in detection, so the change
  // in the result comes from that switch. The sideways cases cover both directions, and the last
  // one checks that detection leaves an upright page alone.
  const TurnCase cases[] = {
      {PageKind::Bilevel, 180, false, false}, {PageKind::Bilevel, 180, true, true}, {PageKind::Gray, 270, true, true},
      {PageKind::Colour, 90, true, true},     {PageKind::Gray, 0, true, true},
  };
  for (const TurnCase& c : cases) {
    // The cases share one folder, so angle, detection and kind all go into the file name; the
    // angle and kind alone would give the first two cases the same files.
    const std::string name = "turned" + std::to_string(c.degrees) + (c.detectOrientation ? "-detected" : "-as-fed") +
                             "-kind" + std::to_string(static_cast<int>(c.kind));
    SCOPED_TRACE(name);
    const QImage upright = renderTextPage(line, 1650, 450, kDpi, c.kind);
    ASSERT_FALSE(upright.isNull());
    // A quarter turn also swaps the sides: the 1650 by 450 page becomes 450 by 1650.
    const QImage turned = upright.transformed(QTransform().rotate(c.degrees));
    Ref<IImageDocument> document = open(writePage(turned, name + ".tif"));
    ASSERT_TRUE(document);
    Ref<ILayout> layout = recognise(document.get(), c.detectOrientation);
    const std::string pdf = temp.file(name + ".pdf");
    ASSERT_EQ(S_OK, engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(), nullptr))
        << lib.lastError();
    // The page image goes into the PDF as it was fed (poppler softens the
    // edges of a 1-bit page's strokes, which weigh on a page this small).
    EXPECT_LT(compareImages(renderPdfPage(pdf, 1, kDpi, true), turned).meanAbsolute, 2.0);
    const std::vector<std::string> missing = missingWords(line, pdfText(pdf));
    if (c.readable) {
      EXPECT_EQ(std::vector<std::string>{}, missing);
      // The remainder is 90 for 90 and 270 degrees, where the text runs vertically, and 0 for 0
      // and 180, where it stays horizontal.
      expectWordsOnTheirBoxes(pdf, 1, layout.get(), c.degrees % 180 != 0);
    } else {
      // Some words may come out right by chance, so the test asks for more than half to be
      // missing: with six words on the line, at least four.
      EXPECT_GT(missing.size(), wordsOf(line[0]).size() / 2);
    }
  }
}

TEST_F(SearchablePdfTest, BlankPageGivesAnEmptyLayoutAndAPageWithoutText) {
  const QImage page = blankPage(1275, 1650, kDpi, PageKind::Bilevel);
  Ref<IImageDocument> document = open(writePage(page, "blank.tif"));
  ASSERT_TRUE(document);
  Ref<ILayout> layout = recognise(document.get());
  // Starts at -1 so that the expected 0 has to come from the call.
  int32_t words = -1;
  EXPECT_EQ(S_OK, layout->get_WordCount(&words));
  EXPECT_EQ(0, words);
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, layout->get_Text(&text));
  EXPECT_EQ("", lib.take(text));

  const std::string pdf = temp.file("blank.pdf");
  ASSERT_EQ(S_OK, engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(), exportParams().get()))
      << lib.lastError();
  EXPECT_EQ(1, pdfInfo(pdf).pages);
  EXPECT_TRUE(wordsOf(pdfText(pdf)).empty());
  // Far stricter than for pages with text, since a blank page has no glyph edges that rendering
  // could soften.
  EXPECT_LT(compareImages(renderPdfPage(pdf, 1, kDpi), page).meanAbsolute, 0.01);
}

TEST_F(SearchablePdfTest, MultiPageTiffIsPreparedIntoOnePrivateFilePerPage) {
  const std::string tiff = temp.file("job.tif");
  for (size_t i = 0; i < threePages().size(); ++i) {
    // The last argument is false for the first page, which starts the file, and true for the
    // others, which are appended to it.
    ASSERT_TRUE(writeApplicationTiff(render(threePages()[i]), kDpi, tiff, i > 0));
  }
  TempFolder prepared;
  Ref<IDocumentInfo> info;
  Ref<IStringsCollection> files;
  ASSERT_EQ(S_OK,
            engine->PrepareImage(wide(tiff).c_str(), wide(prepared.path()).c_str(), 0, -1, 0, info.out(), files.out()))
      << lib.lastError();
  int32_t pages = 0, xres = 0, yres = 0, count = 0;
  EXPECT_EQ(S_OK, info->get_PageCount(&pages));
  EXPECT_EQ(S_OK, info->get_XResolution(&xres));
  EXPECT_EQ(S_OK, info->get_YResolution(&yres));
  EXPECT_EQ(3, pages);
  EXPECT_EQ(kDpi, xres);
  EXPECT_EQ(kDpi, yres);
  ASSERT_EQ(S_OK, files->get_Count(&count));
  ASSERT_EQ(3, count);
  // The prepared files have a folder to themselves, away from job.tif, so the count also shows
  // that nothing else was left there.
  EXPECT_EQ(3u, prepared.entries().size());
  for (int32_t i = 0; i < count; ++i) {
    const TestPage& page = threePages()[static_cast<size_t>(i)];
    BSTR name = nullptr;
    ASSERT_EQ(S_OK, files->Item(i, &name));
    const std::string path = lib.take(name);
    struct stat mode {};
    ASSERT_EQ(0, ::stat(path.c_str(), &mode));
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group or others.
    EXPECT_EQ(0600u, mode.st_mode & 0777u) << path;
    Ref<IImageDocument> document;
    ASSERT_EQ(S_OK, engine->OpenImage(wide(path).c_str(), nullptr, document.out())) << lib.lastError();
    int32_t width = 0, height = 0, bits = 0;
    document->get_Width(&width);
    document->get_Height(&height);
    document->get_BitsPerPixel(&bits);
    EXPECT_EQ(page.width, width);
    EXPECT_EQ(page.height, height);
    // Preparing must keep the depth of each page: 1 bit for bilevel, 8 for gray, 24 for colour.
    EXPECT_EQ(page.kind == PageKind::Bilevel ? 1 : page.kind == PageKind::Gray ? 8 : 24, bits);
  }

  // Only the second page.
  TempFolder single;
  ASSERT_EQ(S_OK,
            engine->PrepareImage(wide(tiff).c_str(), wide(single.path()).c_str(), 1, 1, 0, info.out(), files.out()));
  ASSERT_EQ(S_OK, files->get_Count(&count));
  ASSERT_EQ(1, count);
  BSTR name = nullptr;
  ASSERT_EQ(S_OK, files->Item(0, &name));
  Ref<IImageDocument> second;
  ASSERT_EQ(S_OK, engine->OpenImage(wide(lib.take(name)).c_str(), nullptr, second.out()));
  int32_t width = 0;
  second->get_Width(&width);
  // The three pages have different widths (1650, 2100 and 1800), so 2100 proves that the page at
  // index 1 was taken and not its neighbours.
  EXPECT_EQ(threePages()[1].width, width);
}

// tolerance counts only where image is true; the text-only case leaves it at 0.
struct ModeCase {
  int32_t mode;
  bool text;         // the words come back
  bool image;        // the page looks like the image
  double tolerance;  // mean difference allowed for the image
};

// The page is recognised once and the same document and layout are exported in each mode, so an
// export must leave both usable for the next.
TEST_F(SearchablePdfTest, ExportModesChooseImageAndText) {
  const TestPage& page = threePages()[1];
  const QImage image = render(page);
  Ref<IImageDocument> document = open(writePage(image, "modes.tif"));
  ASSERT_TRUE(document);
  Ref<ILayout> layout = recognise(document.get());
  const ModeCase cases[] = {
      {PDF_EXPORT_IMAGE_ONLY, false, true, 1.0},
      {PDF_EXPORT_TEXT_ONLY, true, false, 0},
      {PDF_EXPORT_IMAGE_ON_TEXT, true, true, 1.0},
      {PDF_EXPORT_IMAGE_ON_TEXT_COMPACT, true, true, 3.0},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    const std::string pdf = temp.file("mode" + std::to_string(c.mode) + ".pdf");
    ASSERT_EQ(S_OK,
              engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(), exportParams(c.mode).get()))
        << lib.lastError();
    const std::vector<std::string> missing = missingWords(page.lines, pdfText(pdf));
    if (c.text) {
      EXPECT_EQ(std::vector<std::string>{}, missing);
    } else {
      // Stricter than counting missing words: an image-only page may hold no words at all, not
      // even misread ones.
      EXPECT_TRUE(wordsOf(pdfText(pdf)).empty());
    }
    const QImage shown = renderPdfPage(pdf, 1, kDpi);
    ASSERT_EQ(image.size(), shown.size());
    const double difference = compareImages(shown, image).meanAbsolute;
    if (c.image) {
      EXPECT_LT(difference, c.tolerance);
    } else {
      EXPECT_GT(difference, 1.0);  // Courier text instead of the page
    }
  }
}

TEST_F(SearchablePdfTest, CollectionWithoutPagesWritesNothingAndKeepsTheOldFile) {
  const std::string pdf = temp.file("previous.pdf");
  // Known content at the target path, so that an export which truncates or replaces the file
  // before it has a page to write is caught at the end.
  writeFile(pdf, "the previous job's document");
  PageCollection empty(engine.get());
  Ref<IDocumentExporter> exporter;
  ASSERT_EQ(S_OK, engine->CreateDocumentExporter(exporter.out()));
  Ref<IExportResult> result;
  EXPECT_EQ(FRE_E_NOTHING_TO_EXPORT,
            exporter->Export(FEF_PDF, wide(pdf).c_str(), 0, &empty, exportParams().get(), result.out()));
  EXPECT_FALSE(result);
  EXPECT_NE("", lib.lastError());

  // Pages whose images are all gone are nothing to export either.
  PageCollection gone(engine.get());
  // Paths in the test folder at which no file is ever made, so OpenImage fails for both pages.
  gone.images = {temp.file("missing1.tif"), temp.file("missing2.tif")};
  gone.layouts = {"", ""};
  EXPECT_EQ(FRE_E_NOTHING_TO_EXPORT,
            exporter->Export(FEF_PDF, wide(pdf).c_str(), 0, &gone, exportParams().get(), result.out()));
  // Even with its image missing, a page is still asked for its layout and released, and the
  // exporter goes on to the next one.
  EXPECT_EQ("CI0L0R0I1L1R1", gone.calls);
  EXPECT_EQ("the previous job's document", readFile(pdf));
  EXPECT_EQ(std::vector<std::string>{"previous.pdf"}, temp.entries());  // no partial file left
}

TEST_F(SearchablePdfTest, PageWithoutImageIsLeftOutAndPageWithoutLayoutHasNoText) {
  PageCollection pages(engine.get());
  addToCollection(writePage(render(threePages()[0]), "one.tif"), pages);
  addToCollection(writePage(render(threePages()[1]), "two.tif"), pages);
  addToCollection(writePage(render(threePages()[2]), "three.tif"), pages);
  // The files are taken away after preparing and recognising, so the collection still counts three
  // pages and the exporter finds out while it runs.
  ASSERT_EQ(0, ::unlink(pages.images[1].c_str()));  // the second page's image is gone
  pages.layouts[2] = temp.file("no-such-layout");   // the third page's layout cannot be read

  Ref<IDocumentExporter> exporter;
  ASSERT_EQ(S_OK, engine->CreateDocumentExporter(exporter.out()));
  const std::string pdf = temp.file("partial.pdf");
  Ref<IExportResult> result;
  ASSERT_EQ(S_OK, exporter->Export(FEF_PDF, wide(pdf).c_str(), 0, &pages, exportParams().get(), result.out()))
      << lib.lastError();
  int32_t written = 0, skipped = 0;
  result->get_PageCount(&written);
  result->get_SkippedPageCount(&skipped);
  // Of three pages, the one without an image is skipped and the one without a readable layout is
  // still written: 2 written, 1 skipped, 1 failed load.
  EXPECT_EQ(2, written);
  EXPECT_EQ(1, skipped);
  EXPECT_EQ(1, pages.failedLoads);
  EXPECT_EQ(2, pdfInfo(pdf).pages);
  EXPECT_EQ(std::vector<std::string>{}, missingWords(threePages()[0].lines, pdfText(pdf, 1)));
  // The skipped page leaves no gap: page 2 of the PDF is the third of the collection, with its
  // image but no words.
  EXPECT_TRUE(wordsOf(pdfText(pdf, 2)).empty());
  EXPECT_LT(compareImages(renderPdfPage(pdf, 2, kDpi, true), render(threePages()[2])).meanAbsolute, 1.0);
}

TEST_F(SearchablePdfTest, PathsWithNonAsciiLettersAndProducerWork) {
  TempFolder scans;
  // UTF-8 letters of two and three bytes, plus spaces, so a path cut or converted byte by byte
  // would not lead to this folder.
  const std::string folder = scans.file("Scans \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x96\x87\xE6\x9B\xB8");
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
  const TestPage& page = threePages()[0];
  const std::string tiff = folder + "/Seite \xC3\xBC.tif";
  ASSERT_TRUE(writeApplicationTiff(render(page), kDpi, tiff));
  Ref<IImageDocument> document = open(tiff);
  ASSERT_TRUE(document);
  Ref<ILayout> layout = recognise(document.get());
  const std::string saved = folder + "/Layout \xC3\xA9";
  ASSERT_EQ(S_OK, layout->SaveToFile(wide(saved).c_str())) << lib.lastError();
  // Loaded back into the same layout, so the words exported below are those that went through the
  // file.
  ASSERT_EQ(S_OK, layout->LoadFromFile(wide(saved).c_str())) << lib.lastError();
  const std::string pdf = folder + "/Dokument \xC3\xA4.pdf";
  ASSERT_EQ(S_OK, engine->ExportPage(FEF_PDF, wide(pdf).c_str(), document.get(), layout.get(),
                                     exportParams(PDF_EXPORT_IMAGE_ON_TEXT, L"Pagemoor \u00e9dition").get()))
      << lib.lastError();
  // The literal is in two parts because a hex escape takes in as many hex digits as follow, and
  // the d of "dition" is one.
  EXPECT_EQ(
      "Pagemoor \xC3\xA9"
      "dition",
      pdfInfo(pdf).producer);
  EXPECT_EQ(std::vector<std::string>{}, missingWords(page.lines, pdfText(pdf)));
}

}  // namespace searchable_pdf_test
}  // namespace fretest
