// Searchable-PDF pages waiting for the OCR engine, recognised on worker
// threads while the page pipeline goes on with the next page. The workers
// recognise different pages side by side (as many as the engine can serve
// at once); what must follow the order of the pages, each page's finishing
// step, runs one page after the other in the order the pages came, so the
// files come out as the sequential pipeline makes them.
//
// Each queued page is an image file in a private folder of the queue,
// removed once the page is recognised. A page whose output file is also the
// output of an earlier page still in the queue waits until that page is
// done, so a later page never overwrites an earlier one out of turn.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class COcrQueue {
public:
    struct Task {
        QString image;    // the page image; removed once recognised
        QString output;   // the PDF of a one-page file; empty for a page of the one-file document
        QString written;  // the file the page goes into, named when it fails
        qint64 bytes = 0; // size of the page images
        // The page recognised in place of `image` (the page in colour, the
        // file showing `image`); empty for none. Removed with it.
        QString recognitionImage;
    };
    // The finishing step of a task, run in page order: true when the page
    // reached its file. An empty one counts as a failure.
    using Finish = std::function<bool()>;
    // Recognises a task's page on a worker, beside the other workers, and
    // hands back its finishing step.
    using Runner = std::function<Finish(const Task&)>;
    // Runs while the caller waits (the event loop of the GUI thread).
    using Pump = std::function<void()>;

    // At most `byteLimit` bytes of page images wait at once (a single page
    // larger than that still goes). `workers` threads recognise (at least 1).
    COcrQueue(Runner runner, qint64 byteLimit, int workers = 1);
    // Finishes the queued pages, then ends the workers.
    ~COcrQueue();
    COcrQueue(const COcrQueue&) = delete;
    COcrQueue& operator=(const COcrQueue&) = delete;

    int workerCount() const { return static_cast<int>(workers.size()); }
    // A new name for a page image in the queue's private folder; empty when
    // the folder cannot be made.
    QString newImagePath();
    // Removes the private folder once the queue is idle; the next page
    // image makes a new one.
    void releaseFolder();
    // Queues a task; while the waiting images would exceed the limit, waits
    // for pages to be recognised.
    void push(Task task, const Pump& pump);
    // Waits until every queued task has ended.
    void waitUntilIdle(const Pump& pump);
    bool idle() const;
    // The output is named by a task that has not ended yet.
    bool isPendingOutput(const QString& path) const;
    // The files of the tasks that failed since the last call, in page order.
    QStringList takeFailures();

private:
    enum class State { Waiting, Recognising, Recognised };
    struct Entry {
        Task task;
        State state = State::Waiting;
        Finish finish;
    };

    void work();
    // The first waiting entry that no earlier entry keeps from its output
    // file; null when there is none. Under the mutex.
    Entry* nextToRecognise();
    // Runs the finishing steps of the recognised entries at the head, one
    // after the other, unless another worker does so already.
    void finishInOrder(std::unique_lock<std::mutex>& lock);
    // Waits under `lock` until `done` holds, running `pump` every 50 ms.
    template <class Predicate>
    void waitFor(std::unique_lock<std::mutex>& lock, const Pump& pump, Predicate done);

    const Runner runner;
    const qint64 byteLimit;
    std::unique_ptr<QTemporaryDir> folder;   // GUI thread only
    unsigned imageCounter = 0;               // GUI thread only

    mutable std::mutex mutex;
    std::condition_variable changed;         // a task was queued, recognised or ended, or stop
    // In page order until finished; an entry keeps its place (and its
    // address) until its finishing step has run.
    std::deque<Entry> entries;               // guarded by mutex
    qint64 queuedBytes = 0;                  // of the images not yet recognised; guarded by mutex
    bool finishing = false;                  // a worker runs finishing steps; guarded by mutex
    bool stopping = false;                   // guarded by mutex
    QStringList failures;                    // guarded by mutex
    std::vector<std::thread> workers;
};
