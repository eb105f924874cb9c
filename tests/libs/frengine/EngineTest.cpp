// The engine's objects and entry points: reference counting, result codes
// and error descriptions, and clean failures on bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QImageWriter>
#include <algorithm>
#include <functional>

#include "support/CraftedImages.h"
#include "support/EngineFixture.h"

namespace fretest {
namespace {

// Drives the engine through its public interfaces with files crafted on the spot and compares the
// result codes, the out pointers and the error text that come back. The fixture supplies the
// shared state: the loaded library, one engine reference and a folder for test files. Fetching the
// last error also clears it, so a check for text after a call speaks of that call alone. Two tests
// give the engine up and shut it down, and both take a new one before they end. The string test at
// the bottom needs no engine and goes to the library directly.
class EngineTest : public EngineFixture {};

// A layout that the engine did not make.
class ForeignLayout final : public ILayout {
 public:
  // Answers no interface at all, not even its own, so the engine cannot learn through a query that
  // this is one of its layouts.
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the stack of the test that passes it, so the counts are constants and
  // Release must not delete anything.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  // No method here gives data: an engine that took this layout for its own and read it would get
  // E_NOTIMPL and the out arguments unset.
  HRESULT get_WordCount(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetWord(int32_t, BSTR*, FRE_WORD_BOX*) override { return E_NOTIMPL; }
  HRESULT get_Text(BSTR*) override { return E_NOTIMPL; }
  HRESULT SaveToFile(const wchar_t*) override { return E_NOTIMPL; }
  HRESULT LoadFromFile(const wchar_t*) override { return E_NOTIMPL; }
};

TEST_F(EngineTest, MissingAndUnreadableImagesGiveResultCodesAndDescriptions) {
  // A valid page is the raw material of the cut and altered TIFF cases, so each of those differs
  // from a good file in just one way.
  const std::string page = writePage(renderTextPage({"Short"}, 600, 400, 300, PageKind::Gray), "good.tif");
  const std::string whole = readFile(page);
  struct Case {
    const char* name;
    // Empty content writes no file, for the missing file and the folder; a single "-" writes a
    // file of no bytes; anything else is written as it stands.
    std::string content;  // empty name content: see below
    HRESULT expected;
  };
  // A TIFF whose directory claims a width far beyond any page.
  std::string huge = whole;
  // Counts on the writer putting the directory right behind the 8-byte header with ImageWidth
  // first: 2 bytes of entry count at 8, the tag at 10, the type at 12, the value at 18. The four
  // bytes are little-endian, so 40 0D 03 00 reads as 0x00030D40, which is 200000. A writer that
  // lays out the file otherwise would have other fields overwritten here.
  huge[18] = 0x40, huge[19] = 0x0D, huge[20] = 0x03, huge[21] = 0x00;  // ImageWidth LONG 200000
  huge[12] = 4;                                                        // type LONG
  // Sizes are claimed in headers and hardly any pixels are there, so a refusal has to come from
  // the claim. The ten GIF images have 16 megapixels each and only their sum of 160 is too much;
  // the top-down BMP has a negative height, whose magnitude must count. Nine 1-bit pixels take two
  // bytes a row, and the cut PBM holds one.
  const Case cases[] = {
      {"missing.tif", "", FRE_E_FILE_NOT_FOUND},
      {"empty.tif", "-", FRE_E_BAD_IMAGE},
      {"garbage.tif", "this is not an image at all, only some text", FRE_E_BAD_IMAGE},
      {"cut.tif", whole.substr(0, 400), FRE_E_BAD_IMAGE},
      {"header-only.tif", whole.substr(0, 8), FRE_E_BAD_IMAGE},
      {"huge.tif", huge, FRE_E_IMAGE_TOO_LARGE},
      {"264-megapixels.pnm", claimingPnm(16137, 16377), FRE_E_IMAGE_TOO_LARGE},
      {"151-megapixels.png", claimingPng(12300, 12300), FRE_E_IMAGE_TOO_LARGE},
      {"151-megapixels.gif", claimingGif({{12300, 12300}}), FRE_E_IMAGE_TOO_LARGE},
      {"ten-16-megapixel-images.gif", claimingGif(std::vector<std::pair<uint32_t, uint32_t>>(10, {4000, 4000})),
       FRE_E_IMAGE_TOO_LARGE},
      {"151-megapixels.bmp", claimingBmp(12300, 12300), FRE_E_IMAGE_TOO_LARGE},
      {"151-megapixels-top-down.bmp", claimingBmp(12300, -12300), FRE_E_IMAGE_TOO_LARGE},
      // Within those bounds, but far more than their few bytes can hold.
      {"144-megapixels-in-28-bytes.webp", oneColourWebp(12000, 12000), FRE_E_IMAGE_TOO_LARGE},
      {"144-megapixels-cut.jpg", cutJpeg(12000, 12000, 1), FRE_E_IMAGE_TOO_LARGE},
      {"144-megapixels-cut.png", claimingPng(12000, 12000), FRE_E_IMAGE_TOO_LARGE},
      {"100-megapixels-cut.pnm", claimingPnm(10000, 10000), FRE_E_IMAGE_TOO_LARGE},
      {"144-megapixels-cut-lzw.tif", sharedStripTiff(12000, 12000, 5, 12000, std::string(4, '\x80')),
       FRE_E_IMAGE_TOO_LARGE},
      {"144-megapixels-in-one-shared-strip.tif",
       sharedStripTiff(12000, 12000, 8, 16, deflated(std::string(16 * 12000, '\xff'))), FRE_E_IMAGE_TOO_LARGE},
      {"101-scans.jpg", cutJpeg(2000, 2000, 101), FRE_E_IMAGE_TOO_LARGE},
      {"9-pixels-cut.pbm", "P4\n9 1\n\x80", FRE_E_BAD_IMAGE},
      {"folder.tif", "", FRE_E_BAD_IMAGE},
  };
  // All cases prepare into this one folder, so the check after the loop shows that no failed
  // preparation left a file behind.
  TempFolder prepared;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp.file(c.name);
    if (std::string(c.name) == "folder.tif") {
      // A folder under an image's name exists but cannot be read as a file, and so must give
      // FRE_E_BAD_IMAGE rather than FRE_E_FILE_NOT_FOUND.
      ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
    } else if (c.content == "-") {
      writeFile(path, "");
    } else if (!c.content.empty()) {
      writeFile(path, c.content);
    }
    // Held in a variable because the pointer from c_str() is used by three calls; a temporary
    // would be gone after the first.
    const std::wstring name = wide(path);

    // The pointer starts as a non-null value that is never followed, so finding null afterwards
    // proves that the failing call itself cleared it.
    IImageDocument* document = reinterpret_cast<IImageDocument*>(0x1);
    EXPECT_EQ(c.expected, engine->OpenImage(name.c_str(), nullptr, &document));
    EXPECT_EQ(nullptr, document);
    EXPECT_NE(std::string::npos, lib.lastError().find(path));

    // The call before left null here, so the marker is set again for this entry point.
    document = reinterpret_cast<IImageDocument*>(0x1);
    EXPECT_EQ(c.expected, engine->PrepareAndOpenImage(name.c_str(), nullptr, 0, 0, &document));
    EXPECT_EQ(nullptr, document);
    // The description of the first call was used up by the check above, so text found here was set
    // by this second call.
    EXPECT_NE("", lib.lastError());

    IDocumentInfo* info = nullptr;
    IStringsCollection* files = nullptr;
    EXPECT_EQ(c.expected, engine->PrepareImage(name.c_str(), wide(prepared.path()).c_str(), 0, -1, 0, &info, &files));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(nullptr, files);
    EXPECT_NE("", lib.lastError());
  }
  // Checked once for all cases: a source that is refused must not leave a partial page in the
  // target folder.
  EXPECT_TRUE(prepared.entries().empty());
}

TEST_F(EngineTest, GifBmpAndTinyPnmPagesOpenAtTheirSize) {
  // One pixel in two frames: the size comes from the first.
  const std::string pixelGif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19) +
                               std::string(",\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15) +
                               std::string(",\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15) + ";";
  // The pieces above are built with explicit lengths, 19 for the header, screen and two-colour
  // palette and 15 for each frame, because a plain literal would end at its first zero byte.
  writeFile(temp.file("pixel.gif"), pixelGif);
  // One pixel in 8 bytes: shorter than the 12 bytes Leptonica reads to tell
  // a file's format.
  writeFile(temp.file("pixel.pbm"), "P4\n1 1\n\x80");
  // The same single pixel in the text form of PBM, which is 8 bytes long too.
  writeFile(temp.file("pixel-as-text.pbm"), "P1\n1 1\n1");
  const QImage page = renderTextPage({"Bitmap"}, 640, 300, 300, PageKind::Colour);
  ASSERT_TRUE(page.save(QString::fromStdString(temp.file("page.bmp")), "BMP"));
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
  };
  for (const Case& c : {Case{"pixel.gif", 1, 1}, Case{"page.bmp", 640, 300}, Case{"pixel.pbm", 1, 1},
                        Case{"pixel-as-text.pbm", 1, 1}}) {
    SCOPED_TRACE(c.name);
    Ref<IImageDocument> document = open(temp.file(c.name));
    ASSERT_TRUE(document);
    // Zero is no valid size, so a getter that returns S_OK without writing its result fails the
    // comparison.
    int32_t width = 0, height = 0;
    EXPECT_EQ(S_OK, document->get_Width(&width));
    EXPECT_EQ(S_OK, document->get_Height(&height));
    EXPECT_EQ(c.width, width);
    EXPECT_EQ(c.height, height);
  }
}

// A white A4 page at dpi with a dark bar where a line of text would be,
// made without a painter (which takes seconds on pages of this size).
QImage nearlyWhitePage(QImage::Format format, int dpi) {
  // A4 is 8.27 by 11.69 inches. Multiplying before dividing keeps the integer result exact: 600
  // dpi gives 4962 x 7014 pixels, 1200 dpi 9924 x 14028.
  QImage page(dpi * 827 / 100, dpi * 1169 / 100, format);
  const bool bilevel = format == QImage::Format_Mono;
  // Index 0 is made white and 1 black, so in the 1-bit format a fill with 0 gives white paper and
  // a byte of 0xFF eight dark pixels, the reverse of the gray values.
  if (bilevel) page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  page.fill(bilevel ? 0 : 255);
  // Counts the bytes that hold pixels and leaves out the padding QImage adds to a row. Whole bytes
  // are enough, as the bar ends well before the right edge.
  const int rowBytes = page.width() * page.depth() / 8;
  // The bar starts an inch down and is a tenth of an inch high: rows 600 to 659 at 600 dpi. It
  // begins an eighth of the way across and covers half the row, so it stays within it.
  for (int y = dpi; y < dpi + dpi / 10; ++y) {
    std::fill_n(page.scanLine(y) + rowBytes / 8, rowBytes / 2, bilevel ? 0xFF : 0);
  }
  // QImage stores resolution per metre; adding 0.5 rounds to the nearest whole number, so 600 dpi
  // becomes 23622.
  const int perMetre = static_cast<int>(dpi / 0.0254 + 0.5);
  page.setDotsPerMeterX(perMetre);
  page.setDotsPerMeterY(perMetre);
  return page;
}

TEST_F(EngineTest, NearlyWhitePagesOpenHoweverWellTheirFilesCompressThem) {
  // Nearly white A4 pages hold more samples than a file may decode to
  // whatever its size, and their files compress them about as well as the
  // coding can: PNG at 700 to 1000 to one (its limit is 1032), the engine's
  // own prepared pages in LZW (gray, some 1200) and G4 (1-bit, 8000).
  struct Case {
    const char* name;
    QImage page;
  };
  TempFolder prepared;
  // The 1-bit page needs the higher resolution: at 1200 dpi it holds some 17.4 MB of samples, at
  // 600 dpi only a quarter of that, which would no longer be a large page. The gray page reaches
  // 34.8 MB at 600 dpi already.
  for (const Case& c : {Case{"gray-600-dpi.png", nearlyWhitePage(QImage::Format_Grayscale8, 600)},
                        Case{"bilevel-1200-dpi.png", nearlyWhitePage(QImage::Format_Mono, 1200)}}) {
    SCOPED_TRACE(c.name);
    const std::string source = temp.file(c.name);
    QImageWriter png(QString::fromStdString(source), "png");
    png.setQuality(0);  // the most compression
    ASSERT_TRUE(png.write(c.page)) << png.errorString().toStdString();
    // Preparing reads the PNG file and writes the page in LZW or G4.
    const std::string page = preparePage(source, prepared.path());
    ASSERT_FALSE(page.empty());
    Ref<IImageDocument> document;
    ASSERT_EQ(S_OK, engine->OpenImage(wide(page).c_str(), nullptr, document.out())) << lib.lastError();
    int32_t width = 0, height = 0;
    EXPECT_EQ(S_OK, document->get_Width(&width));
    EXPECT_EQ(S_OK, document->get_Height(&height));
    EXPECT_EQ(c.page.width(), width);
    EXPECT_EQ(c.page.height(), height);
    // As compressed as the comment above says, or the case shows nothing.
    const double samples = static_cast<double>(c.page.sizeInBytes());
    // For the gray page, 34.8 MB at more than 700 to one means a PNG file of less than about 50
    // KB. Should an encoder compress less well, this fails rather than letting the case pass
    // without testing anything.
    EXPECT_GT(samples / static_cast<double>(readFile(source).size()), 700);
    EXPECT_GT(samples / static_cast<double>(readFile(page).size()), 1000);
  }
}

TEST_F(EngineTest, PageBeyondTheFileAndPreparingIntoAMissingFolderFail) {
  const std::string page = writePage(renderTextPage({"Short"}, 600, 400, 300, PageKind::Bilevel), "one.tif");
  Ref<IImageDocument> document;
  // Page numbers start at 0, so 1 asks for the second page of a one-page file. Opening a single
  // page that is not there is an error, while preparing a range past the end, below, succeeds with
  // nothing in it.
  EXPECT_EQ(E_INVALIDARG, engine->PrepareAndOpenImage(wide(page).c_str(), nullptr, 1, 0, document.out()));
  Ref<IDocumentInfo> info;
  Ref<IStringsCollection> files;
  EXPECT_EQ(FRE_E_WRITE, engine->PrepareImage(wide(page).c_str(), wide(temp.file("no/such/folder")).c_str(), 0, -1, 0,
                                              info.out(), files.out()));
  // The description must name the folder that could not be written to, not the source, which is
  // fine.
  EXPECT_NE(std::string::npos, lib.lastError().find("no/such/folder"));
  // Pages past the end give an empty list.
  ASSERT_EQ(S_OK,
            engine->PrepareImage(wide(page).c_str(), wide(temp.path()).c_str(), 5, -1, 0, info.out(), files.out()));
  // Starts at -1 so that the 0 expected below can only have come from the list.
  int32_t count = -1;
  files->get_Count(&count);
  EXPECT_EQ(0, count);
}

TEST_F(EngineTest, PageTooLargeToRecogniseIsRefusedAndExportToAMissingFolderFails) {
  // The trailing underscore keeps the variable from hiding the function wide(), which is called in
  // the same scope.
  Ref<IImageDocument> wide_;
  // The strip has only 640,000 pixels, so it opens without trouble; it is its width of 40000 that
  // sets it apart from an ordinary page. Opening and recognising therefore have separate limits.
  const std::string path = writePage(blankPage(40000, 16, 300, PageKind::Bilevel), "strip.tif");
  ASSERT_EQ(S_OK, engine->OpenImage(wide(path).c_str(), nullptr, wide_.out())) << lib.lastError();
  Ref<ILayout> layout;
  ASSERT_EQ(S_OK, engine->CreateLayout(layout.out()));
  EXPECT_EQ(FRE_E_IMAGE_TOO_LARGE, engine->AnalyzeAndRecognizePage(wide_.get(), nullptr, layout.get(), nullptr));
  EXPECT_NE("", lib.lastError());
  // Export of the same strip without a layout gets as far as writing and fails on the folder, not
  // on the size.
  EXPECT_EQ(FRE_E_WRITE,
            engine->ExportPage(FEF_PDF, wide(temp.file("gone/out.pdf")).c_str(), wide_.get(), nullptr, nullptr));
  EXPECT_NE(std::string::npos, lib.lastError().find("gone/out.pdf"));
}

TEST_F(EngineTest, NullAndForeignArgumentsAreRefused) {
  // Real objects are made first, so that the calls below can pass good arguments beside the bad
  // one.
  Ref<ILayout> layout;
  Ref<IStringsCollection> list;
  Ref<IPDFExportParams> pdf;
  Ref<IDocumentExporter> exporter;
  ASSERT_EQ(S_OK, engine->CreateLayout(layout.out()));
  ASSERT_EQ(S_OK, engine->CreateStringsCollection(list.out()));
  ASSERT_EQ(S_OK, engine->CreatePDFExportParams(pdf.out()));
  ASSERT_EQ(S_OK, engine->CreateDocumentExporter(exporter.out()));
  Ref<IImageDocument> document = open(writePage(blankPage(100, 100, 300, PageKind::Gray), "small.tif"));
  const std::wstring out = wide(temp.file("out.pdf"));
  ForeignLayout foreign;

  // The lambdas capture by reference and run only in the loop below, while all the objects they
  // use are still alive.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
      {"OpenImage null path",
       [&] {
         IImageDocument* d;
         return engine->OpenImage(nullptr, nullptr, &d);
       }},
      {"OpenImage null out", [&] { return engine->OpenImage(L"x", nullptr, nullptr); }},
      {"PrepareImage null folder",
       [&] {
         IDocumentInfo* i;
         IStringsCollection* f;
         return engine->PrepareImage(L"x", nullptr, 0, -1, 0, &i, &f);
       }},
      {"PrepareImage bad pages",
       [&] {
         IDocumentInfo* i;
         IStringsCollection* f;
         return engine->PrepareImage(L"x", L"/", -1, -1, 0, &i, &f);
       }},
      {"Recognize null document",
       [&] { return engine->AnalyzeAndRecognizePage(nullptr, nullptr, layout.get(), nullptr); }},
      {"Recognize foreign layout",
       [&] { return engine->AnalyzeAndRecognizePage(document.get(), nullptr, &foreign, nullptr); }},
      {"ExportPage foreign layout",
       [&] { return engine->ExportPage(FEF_PDF, out.c_str(), document.get(), &foreign, nullptr); }},
      {"Recognize null layout",
       [&] { return engine->AnalyzeAndRecognizePage(document.get(), nullptr, nullptr, nullptr); }},
      {"ExportPage null document", [&] { return engine->ExportPage(FEF_PDF, out.c_str(), nullptr, nullptr, nullptr); }},
      {"ExportPage other format", [&] { return engine->ExportPage(7, out.c_str(), document.get(), nullptr, nullptr); }},
      {"ExportPage null path", [&] { return engine->ExportPage(FEF_PDF, nullptr, document.get(), nullptr, nullptr); }},
      {"Export null pages", [&] { return exporter->Export(FEF_PDF, out.c_str(), 0, nullptr, nullptr, nullptr); }},
      {"Layout save null", [&] { return layout->SaveToFile(nullptr); }},
      {"Layout load null", [&] { return layout->LoadFromFile(L""); }},
      {"Layout word out of range",
       [&] {
         BSTR t;
         // A new layout holds no words, so even index 0 is past its end.
         return layout->GetWord(0, &t, nullptr);
       }},
      {"List add null", [&] { return list->Add(nullptr); }},
      {"List item null out", [&] { return list->Item(0, nullptr); }},
      {"Export mode unknown", [&] { return pdf->put_ExportMode(9); }},
      {"Producer null", [&] { return pdf->put_Producer(nullptr); }},
      {"GetEngineObject null", [&] { return lib.getEngineObject(nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // Any failure code will do here; the exact codes are checked by other tests for the calls
    // where they matter.
    EXPECT_TRUE(FAILED(call()));
  }
  // The export calls all name this file, so its absence shows that arguments are refused before
  // any output is created.
  EXPECT_FALSE(fileExists(temp.file("out.pdf")));
}

TEST_F(EngineTest, ObjectsCountReferencesAndAnswerInterfaceQueries) {
  Ref<ILayout> layout;
  ASSERT_EQ(S_OK, engine->CreateLayout(layout.out()));
  Ref<IStringsCollection> list;
  ASSERT_EQ(S_OK, engine->CreateStringsCollection(list.out()));
  const IID unknownId = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // The raw pointers are borrowed: the holders above keep the objects alive, each with exactly one
  // reference, which the counts below rely on.
  const std::vector<std::pair<IUnknown*, const IID*>> objects = {
      {engine.get(), &IID_IEngine}, {layout.get(), &IID_ILayout}, {list.get(), &IID_IStringsCollection}};
  for (const auto& [object, iid] : objects) {
    EXPECT_EQ(E_INVALIDARG, object->QueryInterface(IID_IUnknown, nullptr));
    void* found = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(unknownId, &found));
    EXPECT_EQ(nullptr, found);
    // An interface that the engine does declare, but that none of these three objects has, must be
    // refused just like an unknown id.
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IRecognizedPages, &found));
    ASSERT_EQ(S_OK, object->QueryInterface(*iid, &found));
    EXPECT_EQ(static_cast<void*>(object), found);
    // Overwrites the pointer from the query before without releasing it; both references are given
    // back through object further down.
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IUnknown, &found));
    // Two references taken by the queries, one by the holder.
    EXPECT_EQ(4u, object->AddRef());
    EXPECT_EQ(3u, object->Release());
    EXPECT_EQ(2u, object->Release());
    EXPECT_EQ(1u, object->Release());
  }
  // A string list works as a list.
  ASSERT_EQ(S_OK, list->Add(L"first"));
  ASSERT_EQ(S_OK, list->Add(L"zwei \u00fc"));
  int32_t count = 0;
  EXPECT_EQ(S_OK, list->get_Count(&count));
  EXPECT_EQ(2, count);
  BSTR item = nullptr;
  EXPECT_EQ(S_OK, list->Item(1, &item));
  EXPECT_EQ("zwei \xC3\xBC", lib.take(item));
  // With two strings the valid indexes are 0 and 1. The variable still holds the old string's
  // address, so the null checked next shows that a failing call clears it.
  EXPECT_EQ(E_INVALIDARG, list->Item(2, &item));
  EXPECT_EQ(nullptr, item);
  EXPECT_EQ(E_INVALIDARG, list->Item(-1, &item));
}

TEST_F(EngineTest, ErrorInfoDescribesTheLastFailureOnce) {
  IErrorInfo* none = reinterpret_cast<IErrorInfo*>(0x1);
  lib.lastError();  // whatever came before
  // With nothing to report the answer is S_FALSE, which counts as success in SUCCEEDED(), so
  // callers have to compare with S_OK before using the pointer.
  EXPECT_EQ(S_FALSE, lib.getErrorInfo(0, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, lib.getErrorInfo(0, nullptr));

  Ref<IImageDocument> document;
  ASSERT_EQ(FRE_E_FILE_NOT_FOUND, engine->OpenImage(wide(temp.file("absent.tif")).c_str(), nullptr, document.out()));
  Ref<IErrorInfo> info;
  // Taking the error object removes it from the library, but the object stays usable through this
  // reference, and the code and text are read from it afterwards.
  ASSERT_EQ(S_OK, lib.getErrorInfo(0, info.out()));
  HRESULT code = 0;
  EXPECT_EQ(S_OK, info->GetResultCode(&code));
  EXPECT_EQ(FRE_E_FILE_NOT_FOUND, code);
  BSTR description = nullptr;
  ASSERT_EQ(S_OK, info->GetDescription(&description));
  const std::string text = lib.take(description);
  EXPECT_NE(std::string::npos, text.find("absent.tif")) << text;
  EXPECT_NE(std::string::npos, text.find("No such file")) << text;
  EXPECT_EQ(S_FALSE, lib.getErrorInfo(0, info.out()));  // fetched once
}

TEST_F(EngineTest, EngineObjectIsSharedAndEndsAfterItsLastRelease) {
  Ref<IEngine> second;
  ASSERT_EQ(S_OK, lib.getEngineObject(second.out()));
  EXPECT_EQ(engine.get(), second.get());
  // Shutting down is refused while anyone holds the engine: first with two references, then again
  // with the one that is left.
  EXPECT_EQ(FRE_E_ENGINE_IN_USE, lib.deinitializeEngine());
  second.reset();
  EXPECT_EQ(FRE_E_ENGINE_IN_USE, lib.deinitializeEngine());
  // Objects made by the engine outlive it.
  Ref<IStringsCollection> list;
  // Made while the engine exists and kept past its end. The shutdown below succeeds all the same,
  // so only references to the engine itself hold it up, not those to objects it made.
  ASSERT_EQ(S_OK, engine->CreateStringsCollection(list.out()));
  engine.reset();
  EXPECT_EQ(S_OK, lib.deinitializeEngine());
  EXPECT_EQ(S_OK, list->Add(L"still usable"));
  list.reset();
  // And a new one can be had.
  ASSERT_EQ(S_OK, lib.getEngineObject(engine.out())) << lib.lastError();
}

TEST_F(EngineTest, EngineFolderWithDataIsUsedAndBrokenDataIsReported) {
  // The fixture's engine has to go first: as long as one exists, the library hands out that shared
  // object and would not try the new folder.
  engine.reset();
  ASSERT_EQ(S_OK, lib.deinitializeEngine());

  TempFolder good;
  // Here the data lies in a tessdata subfolder, in the broken case directly in the folder, so both
  // places are covered.
  ASSERT_EQ(0, ::mkdir(good.file("tessdata").c_str(), 0700));
  ASSERT_EQ(0, ::symlink("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata",
                         good.file("tessdata/eng.traineddata").c_str()));
  TempFolder broken;
  writeFile(broken.file("eng.traineddata"), "not recognition data");
  TempFolder empty;

  struct Case {
    const TempFolder* folder;
    HRESULT expected;
  };
  // A folder with no data at all is not an error, whereas data that is present but unusable is.
  for (const Case& c : {Case{&good, S_OK}, Case{&broken, FRE_E_NO_ENGINE_DATA}, Case{&empty, S_OK}}) {
    SCOPED_TRACE(c.folder->path());
    ASSERT_EQ(S_OK, lib.setEngineFolder(wide(c.folder->path()).c_str()));
    // Setting the folder succeeds even for broken data; the failure appears only when an engine is
    // asked for.
    EXPECT_EQ(c.expected, lib.getEngineObject(engine.out()));
    if (c.expected == S_OK) {
      ASSERT_TRUE(engine);
      engine.reset();
      // Without this the next folder would be answered with the engine made for this one. The
      // failing case has no engine to end.
      EXPECT_EQ(S_OK, lib.deinitializeEngine());
    } else {
      EXPECT_FALSE(engine);
      EXPECT_NE(std::string::npos, lib.lastError().find(c.folder->path()));
    }
  }
  ASSERT_EQ(S_OK, lib.setEngineFolder(L""));
  // Leaves the fixture's member holding an engine again, as it was when the test began.
  ASSERT_EQ(S_OK, lib.getEngineObject(engine.out()));
}

TEST(EngineStrings, SysAllocStringCopiesAndSysFreeStringTakesNull) {
  EngineLibrary& lib = EngineLibrary::instance();
  ASSERT_TRUE(lib.loadError.empty()) << lib.loadError;
  std::wstring source = L"Pagemoor \u6587";
  BSTR copy = lib.sysAllocString(source.c_str());
  ASSERT_NE(nullptr, copy);
  // Changing the source after the call shows that the string returned has storage of its own.
  source[0] = L'X';
  EXPECT_EQ(std::wstring(L"Pagemoor \u6587"), copy);
  lib.sysFreeString(copy);
  EXPECT_EQ(nullptr, lib.sysAllocString(nullptr));
  // Passing null must do nothing; the test has no result to check, only that the call returns.
  lib.sysFreeString(nullptr);
}

}  // namespace
}  // namespace fretest
