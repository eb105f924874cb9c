// Searchable-PDF pages waiting for the OCR engine, recognised one after the
// other on a worker thread while the page pipeline goes on with the next
// page. The engine recognises one page at a time, so one worker is all it
// can use; the queue keeps the scan from waiting for it.
//
// Each queued page is an image file in a private folder of the queue,
// removed once the page is done. The pages run in the order they came, so
// the files come out as the sequential pipeline makes them.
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

class COcrQueue {
public:
    struct Task {
        QString image;    // the page image; removed after the task
        QString output;   // the PDF of a one-page file; empty for a page of the one-file document
        QString written;  // the file the page goes into, named when it fails
        qint64 bytes = 0; // size of the page image
    };
    // Runs a task on the worker; true when its page reached its file.
    using Runner = std::function<bool(const Task&)>;
    // Runs while the caller waits (the event loop of the GUI thread).
    using Pump = std::function<void()>;

    // At most `byteLimit` bytes of page images wait at once (a single page
    // larger than that still goes).
    COcrQueue(Runner runner, qint64 byteLimit);
    // Finishes the queued pages, then ends the worker.
    ~COcrQueue();
    COcrQueue(const COcrQueue&) = delete;
    COcrQueue& operator=(const COcrQueue&) = delete;

    // A new name for a page image in the queue's private folder; empty when
    // the folder cannot be made.
    QString newImagePath();
    // Removes the private folder once the queue is idle; the next page
    // image makes a new one.
    void releaseFolder();
    // Queues a task; while the waiting images would exceed the limit, waits
    // for tasks to end.
    void push(Task task, const Pump& pump);
    // Waits until every queued task has ended.
    void waitUntilIdle(const Pump& pump);
    bool idle() const;
    // The output is named by a task that has not ended yet.
    bool isPendingOutput(const QString& path) const;
    // The files of the tasks that failed since the last call.
    QStringList takeFailures();

private:
    void work();
    // Waits under `lock` until `done` holds, running `pump` every 50 ms.
    template <class Predicate>
    void waitFor(std::unique_lock<std::mutex>& lock, const Pump& pump, Predicate done);

    const Runner runner;
    const qint64 byteLimit;
    std::unique_ptr<QTemporaryDir> folder;   // GUI thread only
    unsigned imageCounter = 0;               // GUI thread only

    mutable std::mutex mutex;
    std::condition_variable changed;         // a task was queued or ended, or stop
    std::deque<Task> tasks;                  // guarded by mutex
    qint64 queuedBytes = 0;                  // of the tasks' images; guarded by mutex
    bool running = false;                    // a task is being run; guarded by mutex
    bool stopping = false;                   // guarded by mutex
    QStringList failures;                    // guarded by mutex
    std::thread worker;
};
