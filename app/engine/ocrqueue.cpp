/*
 * Runs page recognition on worker threads and each page's finishing step one at a time in push
 * order. push appends an entry to the deque; a worker in work picks one, calls the runner without
 * the mutex and stores the step it hands back, which finishInOrder runs once the entry reaches the
 * head. An entry leaves the deque only after that step, so an empty deque means all work has
 * ended. One condition variable serves workers and waiting callers alike, hence notify_all.
 */
#include "ocrqueue.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>

// The thread vector is the last member declared, so the mutex, deque and flags exist before a
// worker can touch them.
COcrQueue::COcrQueue(Runner run, qint64 limit, int workerCount)
    : runner(std::move(run)), byteLimit(limit)
{
    const int count = std::max(workerCount, 1);
    workers.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        workers.emplace_back([this] { work(); });
}

COcrQueue::~COcrQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

QString COcrQueue::newImagePath()
{
    if (!folder) {
        // QTemporaryDir makes the folder for its owner only and removes it.
        folder = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).absoluteFilePath(QStringLiteral("qmocr-XXXXXX")));
        if (!folder->isValid()) {
            folder.reset();
            return QString();
        }
    }
    return folder->filePath(QStringLiteral("Tif2PdfTemp-%1.tif").arg(++imageCounter));
}

void COcrQueue::releaseFolder()
{
    if (idle())
        folder.reset();
}

// The pump runs unlocked because it may call back into the queue, and std::mutex cannot be locked
// twice by one thread.
template <class Predicate>
void COcrQueue::waitFor(std::unique_lock<std::mutex>& lock, const Pump& pump, Predicate done)
{
    while (!done()) {
        changed.wait_for(lock, std::chrono::milliseconds(50), done);
        if (!done() && pump) {
            lock.unlock();
            pump();
            lock.lock();
        }
    }
}

void COcrQueue::push(Task task, const Pump& pump)
{
    std::unique_lock<std::mutex> lock(mutex);
    const qint64 bytes = task.bytes;
    // With a limit of 100 and 60 queued, a page of 50 waits, while one of 150 goes in once nothing
    // is queued.
    waitFor(lock, pump, [this, bytes] { return queuedBytes == 0 || queuedBytes + bytes <= byteLimit; });
    queuedBytes += bytes;
    entries.push_back(Entry{std::move(task), State::Waiting, {}});
    lock.unlock();
    changed.notify_all();
}

void COcrQueue::waitUntilIdle(const Pump& pump)
{
    std::unique_lock<std::mutex> lock(mutex);
    waitFor(lock, pump, [this] { return entries.empty(); });
}

bool COcrQueue::idle() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return entries.empty();
}

bool COcrQueue::isPendingOutput(const QString& path) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.task.output == path; });
}

QStringList COcrQueue::takeFailures()
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(failures, QStringList());
}

// For outputs A, A, B with the first A under way, the second A is held and B is picked.
COcrQueue::Entry* COcrQueue::nextToRecognise()
{
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->state != State::Waiting)
            continue;
        const QString& output = it->task.output;
        const bool held = !output.isEmpty()
            && std::any_of(entries.begin(), it, [&](const Entry& earlier) { return earlier.task.output == output; });
        if (!held)
            return &*it;
    }
    return nullptr;
}

// If page 2 is recognised before page 1, its worker finds page 1 at the head and leaves; page 1's
// worker later finishes both.
void COcrQueue::finishInOrder(std::unique_lock<std::mutex>& lock)
{
    if (finishing)
        return;   // that worker goes on to this page once the pages ahead are done
    finishing = true;
    while (!entries.empty() && entries.front().state == State::Recognised) {
        const Finish finish = std::move(entries.front().finish);
        const QString written = entries.front().task.written;
        lock.unlock();
        const bool reached = finish && finish();
        lock.lock();
        if (!reached)
            failures.append(written);
        // Only now the page's output stops counting as pending.
        entries.pop_front();
        changed.notify_all();
    }
    // Cleared under the same lock that saw the head not ready, so whoever completes that page can
    // take over.
    finishing = false;
}

void COcrQueue::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        Entry* entry = nullptr;
        changed.wait(lock, [&] {
            entry = nextToRecognise();
            return entry != nullptr || (stopping && entries.empty());
        });
        if (entry == nullptr)
            return;   // stopping, and nothing left to do
        entry->state = State::Recognising;
        // The copy is read without the lock. The entry pointer stays valid meanwhile, since a
        // deque's push_back and pop_front do not move other elements.
        const Task task = entry->task;
        lock.unlock();
        Finish finish = runner(task);
        QFile::remove(task.image);
        if (!task.recognitionImage.isEmpty())
            QFile::remove(task.recognitionImage);
        lock.lock();
        // The entry is still in place: only its own finishing step removes it.
        queuedBytes -= task.bytes;
        entry->finish = std::move(finish);
        entry->state = State::Recognised;
        changed.notify_all();
        finishInOrder(lock);
    }
}
