// The background recognition queue: page order, the names it holds, the
// image bytes it lets wait, failures, and the end of the workers; with one
// worker and with several recognising side by side.
#include "ocrqueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

// Lets the runners go on only when the test says so.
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
    // False when the gate stayed shut for too long.
    bool pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kPatience, [this] { return opened; });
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

COcrQueue::Task task(COcrQueue& queue, const QString& output, qint64 bytes = 4)
{
    return {imageFile(queue), output, output, bytes, QString()};
}

COcrQueue::Finish finishedAs(bool written)
{
    return [written] { return written; };
}

// What the runners and finishing steps of a queue did, from any thread.
class Record {
public:
    void recognising(const QString& output)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
        mostAtOnce = std::max(mostAtOnce, running);
        if (!busyOutputs.insert(output).second)
            sameOutputAtOnce = true;
        started.insert(output);
        changed.notify_all();
    }
    void recognised(const QString& output)
    {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        busyOutputs.erase(output);
        recognisedOrder << output;
        changed.notify_all();
    }
    void finished(const QString& output)
    {
        std::lock_guard<std::mutex> lock(mutex);
        finishedOrder << output;
    }
    // Waits until a runner has started on `output`; false after too long.
    bool waitForStart(const QString& output)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return started.count(output) > 0; });
    }
    // Waits until `count` runners run at once; false after too long.
    bool waitForRunning(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return running >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostAtOnce = 0;
    bool sameOutputAtOnce = false;
    std::set<QString> busyOutputs;
    std::set<QString> started;
    QStringList recognisedOrder;
    QStringList finishedOrder;
};

} // namespace

class OcrQueueWorkers : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(OneOrSeveral, OcrQueueWorkers, ::testing::Values(1, 4));

TEST_P(OcrQueueWorkers, PagesFinishInOrderAndHoldTheirNamesUntilDone)
{
    Record record;
    Gate gate;
    COcrQueue queue(
        [&](const COcrQueue::Task& t) {
            record.recognising(t.output);
            const bool passed = gate.pass();
            record.recognised(t.output);
            return COcrQueue::Finish([&record, passed, t] {
                record.finished(t.output);
                return passed && t.output != QStringLiteral("b.pdf") && t.output != QStringLiteral("d.pdf");
            });
        },
        1 << 20, GetParam());
    EXPECT_EQ(queue.workerCount(), GetParam());
    QStringList images;
    const QStringList names = {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"};
    for (const QString& name : names) {
        queue.push(task(queue, name), {});
        images << QFileInfo(queue.newImagePath()).absolutePath();
    }
    EXPECT_TRUE(queue.isPendingOutput(QStringLiteral("a.pdf")));
    EXPECT_TRUE(queue.isPendingOutput(QStringLiteral("e.pdf")));
    EXPECT_FALSE(queue.isPendingOutput(QStringLiteral("f.pdf")));
    EXPECT_FALSE(queue.idle());
    // Every worker takes a page of its own while the first is held up.
    EXPECT_TRUE(record.waitForRunning(GetParam()));

    gate.open();
    queue.waitUntilIdle({});
    EXPECT_TRUE(queue.idle());
    EXPECT_EQ(record.mostAtOnce, GetParam());
    EXPECT_EQ(record.finishedOrder, names);
    EXPECT_FALSE(queue.isPendingOutput(QStringLiteral("a.pdf")));
    EXPECT_EQ(queue.takeFailures(), QStringList({"b.pdf", "d.pdf"}));
    EXPECT_TRUE(queue.takeFailures().isEmpty());

    const QString folder = images[0];
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QFile::permissions(folder) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    queue.releaseFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_P(OcrQueueWorkers, APageWaitsWhileTheImagesAheadFillTheLimitAndTheCallerKeepsPumping)
{
    Gate gate;
    std::atomic<int> ran{0};
    COcrQueue queue(
        [&](const COcrQueue::Task&) {
            const bool passed = gate.pass();
            ++ran;
            return finishedAs(passed);
        },
        100, GetParam());
    queue.push(task(queue, QStringLiteral("1.pdf"), 40), {});
    queue.push(task(queue, QStringLiteral("2.pdf"), 40), {});
    // A page that fills the limit exactly goes at once (a wait would pump;
    // the gate opens then so that the test ends).
    int pumpedAtLimit = 0;
    queue.push(task(queue, QStringLiteral("limit.pdf"), 20), [&] {
        if (++pumpedAtLimit == 2)
            gate.open();
    });
    EXPECT_EQ(pumpedAtLimit, 0);
    // Idle workers do not make room: the images being recognised still
    // count until their pages are read.
    int pumped = 0;
    queue.push(task(queue, QStringLiteral("3.pdf"), 40), [&] {
        if (++pumped == 2)
            gate.open();
    });
    EXPECT_GE(pumped, 2);
    // A page larger than the limit on its own still goes, once alone.
    queue.push(task(queue, QStringLiteral("4.pdf"), 500), {});
    queue.waitUntilIdle({});
    EXPECT_EQ(ran, 5);
    EXPECT_TRUE(queue.takeFailures().isEmpty());
}

TEST_P(OcrQueueWorkers, TheQueuedPagesAreDoneBeforeTheWorkersEnd)
{
    std::atomic<int> ran{0};
    int finished = 0;   // finishing steps run one at a time
    {
        COcrQueue queue(
            [&](const COcrQueue::Task&) {
                ++ran;
                return COcrQueue::Finish([&finished] { return ++finished > 0; });
            },
            1 << 20, GetParam());
        for (int i = 0; i < 9; ++i)
            queue.push(task(queue, QString::number(i)), {});
    }
    EXPECT_EQ(ran, 9);
    EXPECT_EQ(finished, 9);
}

TEST(OcrQueue, AColourPageToRecogniseInPlaceOfThePageGoesWithItAndIsRemovedWithIt)
{
    std::atomic<int> bothThere{0};
    COcrQueue queue(
        [&](const COcrQueue::Task& t) {
            bothThere += QFileInfo::exists(t.image) && QFileInfo::exists(t.recognitionImage);
            return finishedAs(true);
        },
        1 << 20, 2);
    QStringList images;
    for (int i = 0; i < 3; ++i) {
        COcrQueue::Task t = task(queue, QStringLiteral("%1.pdf").arg(i));
        t.recognitionImage = imageFile(queue);
        images << t.image << t.recognitionImage;
        queue.push(t, {});
    }
    queue.waitUntilIdle({});
    EXPECT_EQ(bothThere, 3);
    for (const QString& image : images)
        EXPECT_FALSE(QFileInfo::exists(image)) << image.toStdString();
    EXPECT_TRUE(queue.takeFailures().isEmpty());
}

TEST(OcrQueue, LaterPagesAreRecognisedWhileAnEarlierOneIsSlowAndStillFinishAfterIt)
{
    Record record;
    Gate first;
    COcrQueue queue(
        [&](const COcrQueue::Task& t) {
            record.recognising(t.output);
            const bool passed = t.output != QStringLiteral("1.pdf") || first.pass();
            record.recognised(t.output);
            return COcrQueue::Finish([&record, passed, t] {
                record.finished(t.output);
                return passed;
            });
        },
        1 << 20, 2);
    const QStringList names = {"1.pdf", "2.pdf", "3.pdf", "4.pdf"};
    for (const QString& name : names)
        queue.push(task(queue, name), {});
    // The second worker reads every later page while the first is held.
    {
        std::unique_lock<std::mutex> lock(record.mutex);
        EXPECT_TRUE(record.changed.wait_for(lock, kPatience, [&] { return record.recognisedOrder.size() == 3; }));
        EXPECT_TRUE(record.finishedOrder.isEmpty());
    }
    EXPECT_TRUE(queue.isPendingOutput(QStringLiteral("4.pdf")));
    first.open();
    queue.waitUntilIdle({});
    EXPECT_EQ(record.recognisedOrder, QStringList({"2.pdf", "3.pdf", "4.pdf", "1.pdf"}));
    EXPECT_EQ(record.finishedOrder, names);
    EXPECT_TRUE(queue.takeFailures().isEmpty());
}

TEST(OcrQueue, PagesOfOneFileNameAreRecognisedOneAfterTheOtherInPageOrder)
{
    // Pages written over one name (the user chose to overwrite): the last
    // page's file must win, as in the sequential pipeline.
    Record record;
    COcrQueue queue(
        [&](const COcrQueue::Task& t) {
            record.recognising(t.output);
            // The first page stays until a page behind it has started: a
            // free worker must pass the next page of the same name.
            const bool passed = !t.written.endsWith(QStringLiteral(" 0")) || record.waitForStart(QStringLiteral("other3.pdf"));
            record.recognised(t.output);
            return COcrQueue::Finish([&record, passed, t] {
                record.finished(t.written);
                return passed;
                return true;
            });
        },
        1 << 20, 4);
    QStringList written;
    for (int i = 0; i < 8; ++i) {
        const QString output = i % 2 == 0 ? QStringLiteral("same.pdf") : QStringLiteral("other%1.pdf").arg(i);
        COcrQueue::Task t = task(queue, output);
        t.written = QStringLiteral("%1 %2").arg(output).arg(i);
        written << t.written;
        queue.push(t, {});
    }
    queue.waitUntilIdle({});
    EXPECT_FALSE(record.sameOutputAtOnce);
    EXPECT_EQ(record.recognisedOrder.filter(QStringLiteral("same.pdf")).size(), 4);
    EXPECT_EQ(record.finishedOrder, written);
    EXPECT_TRUE(queue.takeFailures().isEmpty());
}
