// A page start out of the caller's order: StartScan again while the caller's
// page is open (started and its end not yet read), on the caller's thread or
// on another, on every model that scans page by page from the feeder, in
// jobs of one, two and three sheets. Every call comes back; a start while
// the page is open is refused as busy (150) and leaves the page as it was,
// so that the caller's next read goes on where the last one stopped; the
// pages the caller reads are the device's sheets; the job ends, and the next
// job is whole.
#include "ScanJobFixture.h"

#include "../support/GateSteps.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qmtest {
namespace {

using qmsim::SentSide;

// Far beyond what a step takes on a busy machine under ThreadSanitizer: it
// only ends a call that does not come back.
constexpr auto kBound = std::chrono::minutes(2);
constexpr uint32_t kPartRead = 4096;
constexpr uint32_t kWholeRead = 65536;

enum class Step {
    Start,            // StartScan
    Read,             // one read of kPartRead bytes
    ReadWhole,        // reads until the page ends
    Stop,             // StopScan
    ReadStartBeside,  // a read of kPartRead bytes that the device holds up while another thread calls StartScan
};

struct Order {
    const char* name;
    std::vector<Step> steps;
};

const Order kOrders[] = {
    {"start start stop", {Step::Start, Step::Start, Step::Stop}},
    {"start read start stop", {Step::Start, Step::Read, Step::Start, Step::Stop}},
    {"start read start read stop", {Step::Start, Step::Read, Step::Start, Step::Read, Step::Stop}},
    {"start whole start start stop", {Step::Start, Step::ReadWhole, Step::Start, Step::Start, Step::Stop}},
    {"start read with a start beside stop", {Step::Start, Step::ReadStartBeside, Step::Stop}},
};

const char* const kModels[] = {"default", "tz2200", "cz8", "sheetfed"};

using Row = std::tuple<const char*, Order, int>;

std::string OrderRowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name = std::string(std::get<0>(info.param)) + " " + std::get<1>(info.param).name + " " +
                       std::to_string(std::get<2>(info.param)) + " sheets";
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// What the caller knows of its job: the pages it opened, the page open for
// it and how far it read that page.
struct CallerView {
    int opened = 0;        // pages whose StartScan came back 1
    bool pageOpen = false;  // the last of them, its end not yet read, not stopped
    size_t offset = 0;      // bytes of it read
};

class PageStartOutOfOrder : public ScanJobTest, public ::testing::WithParamInterface<Row> {
protected:
    // A job of `sheets` gray feeder pages of 900 lines of 128 pixels: the
    // page buffers hold the window and five inches more, so that two pages
    // do not fit in them.
    static Job SheetJob(int sheets)
    {
        Job job;
        job.pages = static_cast<uint8_t>(sheets);
        job.mode = 2;
        job.method = 1;
        job.resolution = 150;
        job.width = 256;
        job.length = 1800;
        return job;
    }

    // The caller's lines of sheet `page` of the job (none past the last);
    // the device may send more lines than the window's.
    std::vector<uint8_t> SheetBytes(int page) const
    {
        const std::vector<SentSide> sent = device->Pages().SentSides();
        if (page < 0 || size_t(page) >= sent.size())
            return {};
        const Job job = SheetJob(1);
        std::vector<uint8_t> bytes = Expected(sent[size_t(page)], job.BytesPerLine());
        bytes.resize(std::min<size_t>(bytes.size(), size_t(job.Lines()) * job.BytesPerLine()));
        return bytes;
    }

    // A StartScan while the caller's page is open is refused as busy and
    // changes nothing; otherwise it opens the next page.
    void Start(CallerView& view)
    {
        const bool wasOpen = view.pageOpen;
        const int32_t result = StartScan();
        const uint32_t code = CodeOnThisThread();
        Judge(view, wasOpen, result, code);
    }

    void Judge(CallerView& view, bool wasOpen, int32_t result, uint32_t code)
    {
        if (wasOpen) {
            EXPECT_EQ(result, 0) << "a start while page " << view.opened - 1 << " is open";
            EXPECT_EQ(code, QM_ERR_BUSY);
            return;
        }
        EXPECT_EQ(result, 1) << "code " << code;
        if (result == 1) {
            ++view.opened;
            view.pageOpen = true;
            view.offset = 0;
        }
    }

    // One read of `size` bytes: what it brings is the open page's next bytes.
    void Read(CallerView& view, uint32_t size)
    {
        std::vector<uint8_t> buffer(size);
        IO_STATUS2 io{};
        io.dwStructSize = sizeof io;
        io.pFrontBuffer = buffer.data();
        io.dwBufferSize = size;
        const int32_t result = ReadScanEx2(&io);
        EXPECT_EQ(result, 1) << "code " << CodeOnThisThread();
        const std::vector<uint8_t> sheet = SheetBytes(view.opened - 1);
        ASSERT_LE(view.offset + io.dwEffective, sheet.size()) << "bytes past the sheet's end";
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + io.dwEffective, sheet.begin() + view.offset))
            << "page " << view.opened - 1 << " at " << view.offset;
        view.offset += io.dwEffective;
        if ((io.byStatus[0] & 0x02) || !(io.byStatus[0] & 0x01)) {
            view.pageOpen = false;
            EXPECT_EQ(view.offset, sheet.size()) << "page " << view.opened - 1 << " ended early";
        }
    }

    void ReadWhole(CallerView& view)
    {
        for (int i = 0; i < 100 && view.pageOpen; ++i)
            Read(view, kWholeRead);
        EXPECT_FALSE(view.pageOpen) << "the page did not end";
    }

    void Stop(CallerView& view)
    {
        EXPECT_EQ(StopScan(), 1) << "code " << CodeOnThisThread();
        view.pageOpen = false;
    }

    // The device holds the page's READ while the caller's read waits for it
    // and another thread calls StartScan; the device lets it go once that
    // call is in. Whichever of the two calls the driver takes first, the
    // start finds the caller's page open.
    void ReadWithStartBeside(CallerView& view)
    {
        const std::thread::id caller = std::this_thread::get_id();
        const bool wasOpen = view.pageOpen;
        int32_t result = -1;
        uint32_t code = 0;
        steps.Reset();
        std::thread beside([&] {
            const bool held = simulated->WaitUntilHolding(kBound) &&
                              steps.WaitFor(GateSteps::Step::EntryIn, 1, kBound, std::this_thread::get_id());
            EXPECT_TRUE(held) << "the caller's read never waited for the held READ";
            steps.Reset();
            std::thread other([&] {
                result = StartScan();
                code = CodeOnThisThread();
            });
            EXPECT_TRUE(steps.WaitFor(GateSteps::Step::EntryIn, 1, kBound, caller)) << "the start never came in";
            simulated->LetGo();
            other.join();
        });
        Read(view, kPartRead);
        beside.join();
        Judge(view, wasOpen, result, code);
    }

    void Take(Step step, CallerView& view)
    {
        switch (step) {
        case Step::Start:
            Start(view);
            break;
        case Step::Read:
            Read(view, kPartRead);
            break;
        case Step::ReadWhole:
            ReadWhole(view);
            break;
        case Step::Stop:
            Stop(view);
            break;
        case Step::ReadStartBeside:
            ReadWithStartBeside(view);
            break;
        }
    }

    // Runs `body` on a thread of its own, which the test waits for with a
    // bound; a call that does not come back fails the row, and a cancel then
    // lets it go.
    void WithinBound(const char* what, const std::function<void()>& body)
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::thread caller([&] {
            body();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, kBound, [&] { return done; })) {
            ADD_FAILURE() << what << ": a call did not come back";
            while (!changed.wait_for(lock, std::chrono::seconds(1), [&] { return done; }))
                DoCancel();
        }
        lock.unlock();
        caller.join();
    }

    GateSteps steps;
};

TEST_P(PageStartOutOfOrder, EveryCallComesBackAndTheJobEnds)
{
    const char* model = std::get<0>(GetParam());
    const Order& order = std::get<1>(GetParam());
    const int sheets = std::get<2>(GetParam());
    ASSERT_TRUE(OpenForScans(model));
    device->Pages().LoadFeeder(sheets);
    for (Step step : order.steps)
        if (step == Step::ReadStartBeside)
            device->Pages().PlanFault({1, 1, qmsim::PageFaultKind::HeldAnswer});
    SCANPARAMETER p = SheetJob(sheets).Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    SetIdentityGamma();

    CallerView view;
    WithinBound("the order", [&] {
        for (Step step : order.steps)
            Take(step, view);
        // The rest of the job, as a caller reads it.
        while (view.opened < sheets) {
            Start(view);
            if (!view.pageOpen)
                break;
            ReadWhole(view);
            Stop(view);
        }
        EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job's last stop ended it";
        EXPECT_EQ(EndScanJob(), 1);
    });
    EXPECT_EQ(device->Pages().SentSides().size(), size_t(sheets));
    EXPECT_FALSE(device->Reserved()) << "the job let the device go";

    // The next job scans its sheet whole.
    device->Pages().RecordSentSides(false);
    device->Pages().RecordSentSides(true);
    device->Pages().LoadFeeder(1);
    SCANPARAMETER q = SheetJob(1).Record();
    ASSERT_EQ(SetScanParameter(&q), 1) << gErrorCode;
    SetIdentityGamma();
    CallerView next;
    WithinBound("the next job", [&] {
        Start(next);
        ReadWhole(next);
        Stop(next);
        EXPECT_EQ(EndScanJob(), 1);
    });
    EXPECT_EQ(next.opened, 1);
    EXPECT_EQ(next.offset, SheetBytes(0).size());
}

INSTANTIATE_TEST_SUITE_P(Orders, PageStartOutOfOrder,
                         ::testing::Combine(::testing::ValuesIn(kModels), ::testing::ValuesIn(kOrders),
                                            ::testing::Values(1, 2, 3)),
                         OrderRowName);

}  // namespace
}  // namespace qmtest
