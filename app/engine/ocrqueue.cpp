#include "ocrqueue.h"

#include <QDir>
#include <QFile>

#include <chrono>

COcrQueue::COcrQueue(Runner run, qint64 limit)
    : runner(std::move(run)), byteLimit(limit), worker([this] { work(); })
{
}

COcrQueue::~COcrQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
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
    waitFor(lock, pump, [this, bytes] { return tasks.empty() || queuedBytes + bytes <= byteLimit; });
    queuedBytes += bytes;
    tasks.push_back(std::move(task));
    lock.unlock();
    changed.notify_all();
}

void COcrQueue::waitUntilIdle(const Pump& pump)
{
    std::unique_lock<std::mutex> lock(mutex);
    waitFor(lock, pump, [this] { return tasks.empty() && !running; });
}

bool COcrQueue::idle() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return tasks.empty() && !running;
}

bool COcrQueue::isPendingOutput(const QString& path) const
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const Task& task : tasks)
        if (task.output == path)
            return true;
    return false;
}

QStringList COcrQueue::takeFailures()
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(failures, QStringList());
}

void COcrQueue::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || !tasks.empty(); });
        if (tasks.empty())
            return;   // stopping, and nothing left to do
        // The task stays at the head while it runs, so that its output
        // still counts as pending for the naming of later pages.
        running = true;
        const Task task = tasks.front();
        lock.unlock();
        const bool written = runner(task);
        QFile::remove(task.image);
        lock.lock();
        queuedBytes -= task.bytes;
        tasks.pop_front();
        running = false;
        if (!written)
            failures.append(task.written);
        changed.notify_all();
    }
}
