// The recognisers the engine lends to the threads that recognise pages.
#ifndef FRENGINE_RECOGNIZERPOOL_H
#define FRENGINE_RECOGNIZERPOOL_H

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FREngine.h"
#include "Recognizer.h"

namespace fre {

// One recogniser reads one page at a time. The pool lends each calling
// thread a recogniser of its own, making a new one while fewer than the
// capacity exist, so that pages from several threads are read side by
// side; beyond the capacity a caller waits for a recogniser to come back.
class RecognizerPool {
 public:
  // A recogniser lent to one caller, returned to the pool when the lease
  // ends.
  class Lease {
   public:
    Lease() = default;
    ~Lease();
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Recognizer* operator->() const { return recognizer_.get(); }
    const std::shared_ptr<Recognizer>& recognizer() const { return recognizer_; }

   private:
    friend class RecognizerPool;
    Lease(RecognizerPool* pool, std::shared_ptr<Recognizer> recognizer)
        : pool_(pool), recognizer_(std::move(recognizer)) {}
    void giveBack();

    RecognizerPool* pool_ = nullptr;
    std::shared_ptr<Recognizer> recognizer_;
  };

  // Makes the first recogniser at once, so that missing data is reported
  // when the engine is made rather than at the first page.
  static HRESULT create(const std::string& dataFolder, size_t capacity, std::unique_ptr<RecognizerPool>* pool);
  // The capacity for this machine: one recogniser a processor, at most
  // kMaxRecognizers.
  static size_t defaultCapacity();
  // Each recogniser holds its recognition data, some tens of megabytes.
  static constexpr size_t kMaxRecognizers = 4;

  // An idle recogniser, or a new one while the pool is not full, else the
  // first one given back.
  HRESULT lend(Lease* lease);

  // Frees the page data the idle recognisers still hold, for pages whose
  // documents were never told to let it go.
  void releaseIdlePages();

  size_t capacity() const { return capacity_; }
  const std::string& dataFolder() const { return dataFolder_; }
  // Recognisers made so far.
  size_t size() const;

 private:
  RecognizerPool(std::string dataFolder, size_t capacity) : dataFolder_(std::move(dataFolder)), capacity_(capacity) {}
  void giveBack(std::shared_ptr<Recognizer> recognizer);

  const std::string dataFolder_;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::shared_ptr<Recognizer>> idle_;
  size_t made_ = 0;  // including those being made and those lent
};

}  // namespace fre

#endif  // FRENGINE_RECOGNIZERPOOL_H
