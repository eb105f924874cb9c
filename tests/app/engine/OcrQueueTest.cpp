// The background recognition queue: page order, the names it holds, the
// image bytes it lets wait, failures, and the end of the worker.
#include "ocrqueue.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Lets the runner go on only when the test says so.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            opened = true;
        }
        changed.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return opened; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
};

QString imageFile(COcrQueue& queue)
{
    const QString path = queue.newImagePath();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("page");
    return path;
}

} // namespace

TEST(OcrQueue, PagesRunInOrderAndHoldTheirNamesUntilDone)
{
    std::mutex mutex;
    QStringList ran;
    Gate gate;
    COcrQueue queue(
        [&](const COcrQueue::Task& task) {
            gate.pass();
            std::lock_guard<std::mutex> lock(mutex);
            ran << task.output;
            return task.output != QStringLiteral("b.pdf");
        },
        1 << 20);
    QStringList images;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        images << imageFile(queue);
        queue.push({images.back(), QString::fromLatin1(name), QString::fromLatin1(name), 4}, {});
    }
    EXPECT_TRUE(queue.isPendingOutput(QStringLiteral("a.pdf")));
    EXPECT_TRUE(queue.isPendingOutput(QStringLiteral("c.pdf")));
    EXPECT_FALSE(queue.isPendingOutput(QStringLiteral("d.pdf")));
    EXPECT_FALSE(queue.idle());

    gate.open();
    queue.waitUntilIdle({});
    EXPECT_TRUE(queue.idle());
    EXPECT_EQ(ran, QStringList({"a.pdf", "b.pdf", "c.pdf"}));
    EXPECT_FALSE(queue.isPendingOutput(QStringLiteral("a.pdf")));
    EXPECT_EQ(queue.takeFailures(), QStringList({"b.pdf"}));
    EXPECT_TRUE(queue.takeFailures().isEmpty());
    for (const QString& image : images)
        EXPECT_FALSE(QFileInfo::exists(image));

    const QString folder = QFileInfo(images[0]).absolutePath();
    EXPECT_EQ(QFile::permissions(folder) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    queue.releaseFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(OcrQueue, APageWaitsWhileTheImagesAheadFillTheLimitAndTheCallerKeepsPumping)
{
    Gate gate;
    int ran = 0;
    COcrQueue queue(
        [&](const COcrQueue::Task&) {
            gate.pass();
            ++ran;
            return true;
        },
        100);
    queue.push({imageFile(queue), QStringLiteral("1.pdf"), QStringLiteral("1.pdf"), 60}, {});
    // A page larger than the limit on its own still goes, once alone.
    int pumped = 0;
    queue.push({imageFile(queue), QStringLiteral("2.pdf"), QStringLiteral("2.pdf"), 60}, [&] {
        if (++pumped == 2)
            gate.open();
    });
    EXPECT_GE(pumped, 2);
    queue.push({imageFile(queue), QStringLiteral("3.pdf"), QStringLiteral("3.pdf"), 500}, {});
    queue.waitUntilIdle({});
    EXPECT_EQ(ran, 3);
}

TEST(OcrQueue, TheQueuedPagesAreDoneBeforeTheWorkerEnds)
{
    int ran = 0;
    {
        COcrQueue queue(
            [&](const COcrQueue::Task&) {
                ++ran;
                return true;
            },
            1 << 20);
        for (int i = 0; i < 5; ++i)
            queue.push({imageFile(queue), QString::number(i), QString::number(i), 4}, {});
    }
    EXPECT_EQ(ran, 5);
}
