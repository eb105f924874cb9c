// Pages recognised from several threads at once through one engine object:
// each thread's layout holds its own page's words and none of another's,
// and recognition data released on one thread while others read; whole
// pages from image file to searchable PDF side by side; Leptonica's
// process-wide message level through parallel reads.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <fstream>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/EngineFixture.h"

namespace fretest {
namespace {

const char* const kNames[] = {"amber", "birch", "cedar", "daisy", "maple", "fern", "grove", "hazel"};
constexpr size_t kMostThreads = sizeof(kNames) / sizeof(kNames[0]);

struct ThreadsCase {
  const char* name;
  size_t threads;
  int pagesEach;
  int degrees;  // clockwise, as the pages were fed
  bool detectOrientation;
};

class RecognitionThreadsTest : public EngineFixture {
 protected:
  // The line on the page of thread index: one word only that page holds.
  static std::string lineOf(size_t index) {
    return std::string("The ") + kNames[index] + " page is read beside the others";
  }

  std::string layoutText(ILayout* layout) {
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, layout->get_Text(&text));
    return lib.take(text);
  }
};

TEST_F(RecognitionThreadsTest, PagesReadSideBySideKeepTheirOwnWords) {
  const ThreadsCase cases[] = {
      {"two threads, two pages each", 2, 2, 0, false},
      {"more threads than recognisers", kMostThreads, 1, 0, false},
      {"upside-down pages turned by each thread", 4, 1, 180, true},
  };
  for (const ThreadsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.threads, kMostThreads);
    std::vector<std::string> files;
    for (size_t i = 0; i < c.threads; ++i) {
      const QImage upright = renderTextPage({lineOf(i)}, 1500, 300, 300, PageKind::Gray);
      ASSERT_FALSE(upright.isNull());
      files.push_back(writePage(upright.transformed(QTransform().rotate(c.degrees)), kNames[i] + std::string(".tif")));
    }
    // Each thread reads its page pagesEach times and lets go of the
    // recognition data while the others may still be reading.
    std::vector<std::vector<std::string>> texts(c.threads);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < c.threads; ++i) {
      threads.emplace_back([&, i] {
        for (int round = 0; round < c.pagesEach; ++round) {
          Ref<IImageDocument> document = open(files[i]);
          if (!document) return;
          Ref<ILayout> layout = recognise(document.get(), c.detectOrientation);
          texts[i].push_back(layoutText(layout.get()));
          EXPECT_EQ(S_OK, document->ReleaseRecognitionData());
        }
      });
    }
    for (std::thread& thread : threads) thread.join();

    for (size_t i = 0; i < c.threads; ++i) {
      SCOPED_TRACE(kNames[i]);
      ASSERT_EQ(static_cast<size_t>(c.pagesEach), texts[i].size());
      for (const std::string& text : texts[i]) {
        EXPECT_EQ(std::vector<std::string>{}, missingWords({lineOf(i)}, text)) << text;
        const std::multiset<std::string> words = wordsOf(text);
        for (size_t other = 0; other < c.threads; ++other) {
          if (other == i) continue;
          EXPECT_EQ(0u, words.count(kNames[other])) << text;
        }
      }
    }
  }
}

TEST_F(RecognitionThreadsTest, TheEngineSaysHowManyPagesItReadsSideBySide) {
  Ref<IRecognitionThreads> threads;
  ASSERT_EQ(S_OK, engine->QueryInterface(IID_IRecognitionThreads, reinterpret_cast<void**>(threads.out())));
  int32_t count = 0;
  ASSERT_EQ(S_OK, threads->get_MaxThreads(&count));
  const int32_t processors = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(std::min<int32_t>(processors, 4), count);
  EXPECT_EQ(E_POINTER, threads->get_MaxThreads(nullptr));
}

TEST_F(RecognitionThreadsTest, WholePagesGoFromImageFileToSearchablePdfSideBySide) {
  // What a recognition worker of the application does with a page: prepare
  // it into the shared folder, open, recognise, save the layout, export.
  constexpr size_t kThreads = 4;
  std::vector<std::string> files;
  for (size_t i = 0; i < kThreads; ++i) {
    // Gray: Qt converts colour pages on threads of its own, which
    // ThreadSanitizer cannot follow.
    const QImage page = renderTextPage({lineOf(i)}, 1500, 300, 300, PageKind::Gray);
    ASSERT_FALSE(page.isNull());
    files.push_back(writePage(page, kNames[i] + std::string("-source.tif")));
  }
  const std::wstring folder = wide(temp.path());
  std::vector<std::string> pdfs(kThreads);
  std::vector<HRESULT> results(kThreads, E_FAIL);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Ref<IDocumentInfo> info;
      Ref<IStringsCollection> prepared;
      HRESULT hr = engine->PrepareImage(wide(files[i]).c_str(), folder.c_str(), 0, -1, 0, info.out(), prepared.out());
      BSTR path = nullptr;
      if (SUCCEEDED(hr)) hr = prepared->Item(0, &path);
      Ref<IImageDocument> document;
      if (SUCCEEDED(hr)) hr = engine->OpenImage(path, info.get(), document.out());
      lib.sysFreeString(path);
      Ref<ILayout> layout;
      if (SUCCEEDED(hr)) hr = engine->CreateLayout(layout.out());
      if (SUCCEEDED(hr)) hr = engine->AnalyzeAndRecognizePage(document.get(), nullptr, layout.get(), info.get());
      if (SUCCEEDED(hr)) hr = document->ReleaseRecognitionData();
      if (SUCCEEDED(hr)) hr = layout->SaveToFile(wide(temp.file(kNames[i] + std::string(".layout"))).c_str());
      pdfs[i] = temp.file(kNames[i] + std::string(".pdf"));
      if (SUCCEEDED(hr)) hr = engine->ExportPage(FEF_PDF, wide(pdfs[i]).c_str(), document.get(), layout.get(), nullptr);
      results[i] = hr;
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(kNames[i]);
    ASSERT_EQ(S_OK, results[i]);
    const std::string text = pdfText(pdfs[i], 1);
    EXPECT_EQ(std::vector<std::string>{}, missingWords({lineOf(i)}, text)) << text;
    const std::multiset<std::string> words = wordsOf(text);
    for (size_t other = 0; other < kThreads; ++other) {
      if (other != i) {
        EXPECT_EQ(0u, words.count(kNames[other])) << text;
      }
    }
  }
}

TEST_F(RecognitionThreadsTest, LeptonicasMessageLevelComesBackAfterParallelReads) {
  // Files that Leptonica is asked about and refuses, read quietly by every
  // thread at once, over and over.
  const std::string notAnImage = temp.file("notes.tif");
  std::ofstream(notAnImage) << "not an image at all";
  const l_int32 before = setMsgSeverity(L_SEVERITY_WARNING);
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        Ref<IImageDocument> document;
        if (FAILED(engine->OpenImage(wide(notAnImage).c_str(), nullptr, document.out()))) ++refused;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(800, refused.load());
  EXPECT_EQ(L_SEVERITY_WARNING, setMsgSeverity(before));
}

}  // namespace
}  // namespace fretest
