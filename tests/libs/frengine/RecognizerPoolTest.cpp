// The engine's recognisers from inside: several threads asking at once are
// lent recognisers of their own, made side by side; the recognisers (with
// their orientation data) are kept from one engine object to the next until
// the engine is ended or the library unloaded; a pool that cannot make more
// serves with those it has.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Engine.h"
#include "Params.h"
#include "Recognizer.h"
#include "RecognizerPool.h"
#include "TestFiles.h"
#include "WideString.h"

namespace fretest {
namespace {

using fre::Recognizer;
using fre::RecognizerPool;

// Lets threads go on together once `count` of them have arrived; false when
// they did not all arrive within the time.
class Meeting {
 public:
  explicit Meeting(size_t count) : count_(count) {}
  bool arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ >= count_) all_.notify_all();
    return all_.wait_for(lock, std::chrono::minutes(10), [this] { return arrived_ >= count_; });
  }

 private:
  const size_t count_;
  std::mutex mutex_;
  std::condition_variable all_;
  size_t arrived_ = 0;
};

// A small blank gray page: cheap to read, and with orientation detection
// it still loads the recogniser's orientation data.
fre::PageImage blankPage() {
  fre::PageImage page;
  Pix* pix = pixCreate(400, 200, 8);
  pixSetAllArbitrary(pix, 255);
  page.pix.reset(pix);
  page.bitsPerPixel = 8;
  return page;
}

size_t alive() {
  const fre::RecognizerCounts counts = Recognizer::counts();
  return counts.made - counts.ended;
}

// `threads` threads each borrow a recogniser from the pool at once, hold it
// until all have one, and read a page with it (detecting its orientation
// when asked: that loads the orientation data). The recognisers they were
// lent.
std::vector<Recognizer*> lendAtOnce(RecognizerPool& pool, size_t threads, bool detectOrientation = false) {
  Meeting meeting(threads);
  std::vector<Recognizer*> lent(threads, nullptr);
  std::vector<std::thread> workers;
  for (size_t i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      RecognizerPool::Lease lease;
      if (FAILED(pool.lend(&lease))) return;
      lent[i] = lease.recognizer().get();
      EXPECT_TRUE(meeting.arriveAndWait());
      fre::RecognitionOptions options;
      options.detectOrientation = detectOrientation;
      fre::PageLayout layout;
      EXPECT_EQ(S_OK, lease->recognize(blankPage(), i + 1, options, &layout));
    });
  }
  for (std::thread& worker : workers) worker.join();
  return lent;
}

std::set<Recognizer*> distinct(const std::vector<Recognizer*>& lent) {
  std::set<Recognizer*> set(lent.begin(), lent.end());
  set.erase(nullptr);
  return set;
}

class RecognizerPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, fre::setEngineFolder(L""));  // Tesseract's own data
    fre::releaseKeptRecognizers();
  }
  void TearDown() override { fre::releaseKeptRecognizers(); }

  // One job as the application runs it: the engine object, every worker
  // reading at once, the object released and the engine ended.
  std::vector<Recognizer*> job(bool detectOrientation = false) {
    IEngine* engine = nullptr;
    EXPECT_EQ(S_OK, fre::getEngineObject(&engine));
    if (engine == nullptr) return {};
    RecognizerPool& pool = *static_cast<fre::Engine*>(engine)->recognizers();
    const std::vector<Recognizer*> lent = lendAtOnce(pool, pool.capacity(), detectOrientation);
    engine->Release();
    EXPECT_EQ(S_OK, fre::deinitializeEngine());
    return lent;
  }
};

TEST_F(RecognizerPoolTest, ThreadsAskingAtOnceAreLentRecognisersOfTheirOwn) {
  for (const size_t capacity : {size_t{1}, size_t{3}}) {
    SCOPED_TRACE(capacity);
    std::unique_ptr<RecognizerPool> pool;
    ASSERT_EQ(S_OK, RecognizerPool::create("", capacity, &pool));
    const size_t before = Recognizer::counts().made;
    const std::vector<Recognizer*> lent = lendAtOnce(*pool, capacity);
    EXPECT_EQ(capacity, distinct(lent).size());
    EXPECT_EQ(capacity, pool->size());
    EXPECT_EQ(capacity - 1, Recognizer::counts().made - before);  // the first was made with the pool

    // More threads than recognisers: the others wait for one to come back,
    // and none is made beyond the capacity.
    std::vector<std::thread> threads;
    std::set<Recognizer*> later;
    std::mutex laterMutex;
    for (size_t i = 0; i < capacity * 2; ++i) {
      threads.emplace_back([&] {
        RecognizerPool::Lease lease;
        ASSERT_EQ(S_OK, pool->lend(&lease));
        std::lock_guard<std::mutex> lock(laterMutex);
        later.insert(lease.recognizer().get());
      });
    }
    for (std::thread& thread : threads) thread.join();
    const std::set<Recognizer*> first = distinct(lent);
    for (Recognizer* recognizer : later) EXPECT_EQ(1u, first.count(recognizer));
    EXPECT_EQ(capacity, pool->size());
  }
}

TEST_F(RecognizerPoolTest, EngineObjectsShareTheRecognisersUntilTheEngineEnds) {
  // Two engine objects one after the other, before the engine ends: the
  // second is lent the recognisers of the first.
  const size_t before = Recognizer::counts().made;
  std::set<Recognizer*> lent[2];
  for (std::set<Recognizer*>& set : lent) {
    IEngine* engine = nullptr;
    ASSERT_EQ(S_OK, fre::getEngineObject(&engine));
    RecognizerPool& pool = *static_cast<fre::Engine*>(engine)->recognizers();
    set = distinct(lendAtOnce(pool, pool.capacity(), true));
    engine->Release();
  }
  ASSERT_FALSE(lent[0].empty());
  EXPECT_EQ(lent[0], lent[1]);
  EXPECT_EQ(lent[0].size(), Recognizer::counts().made - before) << "the second object made recognisers again";

  // Ending the engine gives their memory back.
  EXPECT_EQ(S_OK, fre::deinitializeEngine());
  EXPECT_EQ(0u, alive());
  job();
  EXPECT_EQ(0u, alive()) << "kept after the engine was ended";
}

TEST_F(RecognizerPoolTest, UnloadingEndsTheKeptRecognisers) {
  IEngine* first = nullptr;
  ASSERT_EQ(S_OK, fre::getEngineObject(&first));
  first->Release();
  ASSERT_GT(alive(), 0u);
  fre::releaseKeptRecognizers();
  EXPECT_EQ(0u, alive());

  // An engine object still held keeps its recognisers working until it goes.
  IEngine* engine = nullptr;
  ASSERT_EQ(S_OK, fre::getEngineObject(&engine));
  RecognizerPool& pool = *static_cast<fre::Engine*>(engine)->recognizers();
  fre::releaseKeptRecognizers();
  EXPECT_EQ(pool.capacity(), distinct(lendAtOnce(pool, pool.capacity())).size());
  EXPECT_EQ(pool.capacity(), alive());
  engine->Release();
  EXPECT_EQ(0u, alive());
  EXPECT_EQ(S_OK, fre::deinitializeEngine());
}

TEST_F(RecognizerPoolTest, APoolThatCannotMakeMoreServesWithTheOnesItHas) {
  // The data is there for the first recogniser and gone for the others.
  TempFolder data;
  const std::string installed = std::string(TESSDATA_FOLDER) + "/eng.traineddata";
  writeFile(data.file("eng.traineddata"), readFile(installed));
  std::unique_ptr<RecognizerPool> pool;
  ASSERT_EQ(S_OK, RecognizerPool::create(data.path(), 3, &pool));
  std::remove(data.file("eng.traineddata").c_str());

  std::vector<std::thread> threads;
  std::vector<HRESULT> results(3, E_FAIL);
  for (size_t i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      RecognizerPool::Lease lease;
      results[i] = pool->lend(&lease);
      fre::PageLayout layout;
      if (SUCCEEDED(results[i])) results[i] = lease->recognize(blankPage(), i + 1, {}, &layout);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<HRESULT>(3, S_OK), results);
  EXPECT_EQ(1u, pool->size());
}

}  // namespace
}  // namespace fretest
