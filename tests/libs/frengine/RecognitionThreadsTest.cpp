// Pages recognised from several threads at once through one engine object:
// each thread's layout holds its own page's words and none of another's,
// and recognition data released on one thread while others read.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace fretest
