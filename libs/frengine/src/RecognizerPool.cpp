/*
 * Keeps up to a fixed number of recognisers and hands each to one caller at a time. A lease takes
 * a recogniser out of the idle list, and its end puts it back and wakes one waiting caller. The
 * mutex guards the idle list and the count made, which also covers recognisers that are lent or
 * still loading. A lease keeps a plain pointer to its pool, so the pool must outlive it.
 */
#include "RecognizerPool.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace fre {

RecognizerPool::Lease::~Lease() { giveBack(); }

// Clearing the source's pool pointer leaves it nothing to give back, so a recogniser returns once.
RecognizerPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), recognizer_(std::move(other.recognizer_)) {}

RecognizerPool::Lease& RecognizerPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    giveBack();
    pool_ = std::exchange(other.pool_, nullptr);
    recognizer_ = std::move(other.recognizer_);
  }
  return *this;
}

void RecognizerPool::Lease::giveBack() {
  if (pool_ != nullptr && recognizer_) pool_->giveBack(std::move(recognizer_));
  pool_ = nullptr;
  recognizer_.reset();
}

size_t RecognizerPool::defaultCapacity() {
  const size_t processors = std::thread::hardware_concurrency();
  // An unknown processor count is reported as 0 and becomes 1; 8 processors give 4.
  return std::clamp<size_t>(processors, 1, kMaxRecognizers);
}

HRESULT RecognizerPool::create(const std::string& dataFolder, size_t capacity, std::unique_ptr<RecognizerPool>* pool) {
  std::unique_ptr<RecognizerPool> made(new RecognizerPool(dataFolder, std::max<size_t>(capacity, 1)));
  std::shared_ptr<Recognizer> first;
  const HRESULT hr = Recognizer::create(dataFolder, &first);
  if (FAILED(hr)) return hr;
  made->idle_.push_back(std::move(first));
  made->made_ = 1;
  *pool = std::move(made);
  return S_OK;
}

size_t RecognizerPool::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_;
}

HRESULT RecognizerPool::lend(Lease* lease) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (idle_.empty() && made_ < capacity_) {
    // Made outside the lock: loading the data takes a while, and the others
    // may be given back meanwhile.
    ++made_;
    lock.unlock();
    std::shared_ptr<Recognizer> recognizer;
    const HRESULT hr = Recognizer::create(dataFolder_, &recognizer);
    if (SUCCEEDED(hr)) {
      *lease = Lease(this, std::move(recognizer));
      return S_OK;
    }
    lock.lock();
    // Gives up the place reserved before loading, so a later call may try again.
    --made_;
    // The recognisers there are still serve, one caller after another.
    if (made_ == 0) return hr;
  }
  // Every lent recogniser comes back when its page is read.
  returned_.wait(lock, [this] { return !idle_.empty(); });
  std::shared_ptr<Recognizer> recognizer = std::move(idle_.back());
  idle_.pop_back();
  // Assigning to a lease that still holds a recogniser gives that one back, which locks this same
  // mutex.
  lock.unlock();
  *lease = Lease(this, std::move(recognizer));
  return S_OK;
}

void RecognizerPool::releaseIdlePages() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::shared_ptr<Recognizer>& recognizer : idle_) recognizer->releaseHeldPage();
}

void RecognizerPool::giveBack(std::shared_ptr<Recognizer> recognizer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(recognizer));
  }
  returned_.notify_one();
}

}  // namespace fre
