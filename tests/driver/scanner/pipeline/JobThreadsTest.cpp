// A scan job driven from two threads at once, as an application's scan
// thread and its window thread drive it, over the default, tagged and TZ2200
// simulated models. The second thread ends, stops or cancels the job, or
// makes a set-up call (terminates or starts the driver, selects a device,
// lists the devices), at a point of the job that each run makes happen
// whatever the machine's speed: before a page's start, while the device
// holds back the answer of a chosen READ of a chosen page, or before a
// page's stop; or it polls the device's status and lamp while the job
// starts and runs. In every run: no call hangs, every sheet the device fed
// reaches the scan thread whole and in order or the scan thread is told of
// an error, a cancelled or cut page says so, and a status poll costs the
// job nothing.
#include "ScanJobFixture.h"

#include "TaggedDevice.h"
#include "../../support/CaseWatchdog.h"
#include "../support/GateSteps.h"
#include "../support/SetUpCalls.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>

namespace qmtest {
namespace {

using Clock = std::chrono::steady_clock;
using qmsim::SentSide;

// Runs of each case: each makes the next moment of the row's list happen.
constexpr int kRuns = 12;
constexpr int kSheets = 3;
constexpr uint32_t kReadSize = 65536;
// Every wait of a thread on another: far beyond what a busy machine needs
// (a page under ThreadSanitizer at idle priority takes many seconds), so
// that it only ends a run that went wrong.
constexpr auto kBound = std::chrono::minutes(2);

// A count that one thread moves on and others wait for, with a bound.
class Mark {
public:
    void Set(int value)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_value = std::max(m_value, value);
        }
        m_changed.notify_all();
    }
    void Add()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_value;
        }
        m_changed.notify_all();
    }
    // False when the count did not reach `value` within the bound.
    bool WaitFor(int value)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return m_value >= value; });
    }
    bool Reached(int value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value >= value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_value = 0;
};

// A second thread that is joined however the test leaves its scope.
class Beside {
public:
    template <typename Body>
    explicit Beside(Body body) : m_thread(std::move(body))
    {
    }
    ~Beside() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// What the scan thread got of one job: the pages it opened, and whether a
// page start was refused (with the code it was told).
struct ScanThreadResult {
    std::vector<ReadPage> pages;
    std::vector<Clock::time_point> pageStarts;
    std::vector<Clock::time_point> pagesOpened;  // when each page's StartScan came back
    std::vector<uint32_t> stopCodes;             // the code after each page's StopScan
    bool startRefused = false;
    uint32_t refusalCode = 0;
};

bool Whole(const ReadPage& page)
{
    return page.failedReads == 0 && (page.lastStatus & 0x02) && page.stopResult == 1;
}

// A page that is not whole must have told the caller why.
bool Reported(const ReadPage& page)
{
    return (page.failedReads > 0 || page.stopResult == 0) && page.code != 0;
}

// Where in the job the other thread's call comes. The scan thread waits
// for the call at a page's start or stop; inside a page the device holds
// the answer of the page's READ `read` back until the call has had its
// effect, so the call lands there on a fast machine as on a busy one.
struct Moment {
    enum class Where {
        BeforePage,  // before page `page`'s StartScan
        InPage,      // the page open, the device holding its READ `read`
        BeforeStop,  // page `page` read to its end, before its StopScan
    };
    Where where;
    int page;
    int read = 1;
};

std::string Describe(const Moment& moment)
{
    const std::string page = " page " + std::to_string(moment.page);
    switch (moment.where) {
    case Moment::Where::BeforePage:
        return "before" + page;
    case Moment::Where::InPage:
        return "in" + page + " at its READ " + std::to_string(moment.read);
    case Moment::Where::BeforeStop:
        return "after the reads of" + page;
    }
    return std::string();
}

// Inside each page: its first READ, and its last where the device sends a
// page in several.
std::vector<Moment> InPageMoments(int readsPerPage)
{
    std::vector<Moment> moments;
    for (int read : {1, readsPerPage})
        for (int page = 0; page < kSheets; ++page)
            moments.push_back({Moment::Where::InPage, page, read});
    return moments;
}

// Every point of the job: each page's start, inside it and its stop.
std::vector<Moment> EveryMoment(int readsPerPage)
{
    std::vector<Moment> moments = InPageMoments(readsPerPage);
    for (int page = 0; page < kSheets; ++page) {
        moments.push_back({Moment::Where::BeforePage, page});
        moments.push_back({Moment::Where::BeforeStop, page});
    }
    return moments;
}

// When the device lets the held answer go: once the call has had the effect
// the row is about, so that the verdict does not depend on which thread
// runs first.
enum class LetGo {
    WhenTheReadFails,    // a call that ends or cancels the job: the scan thread's read came back failed, or
                         // was turned away until the call's end
    WhenTheCallReturns,  // a call that leaves the job alone: it came back while the page waits
    WhenTheCallBegins,   // a call of the job, which waits until the scan thread's read is out
};

// The call gate's steps of the running test, when it watches them.
GateSteps* gSteps = nullptr;

class JobThreads : public ScanJobTest {
protected:
    void OpenModel(const std::string& name)
    {
        if (name == "tagged") {
            qmsim::ModelDescription m = *qmsim::FindModel("tagged");
            simulated = host->AttachModel(m);
            tagged = simulated->FunctionAs<qmsim::TaggedDevice>();
            char select[64];
            snprintf(select, sizeof select, "usb:0x%04x:0x%04x", m.vendorId, m.productId);
            ASSERT_EQ(SelectDevice(select), 1);
            ASSERT_EQ(InitializeDriver(), 1);
            ASSERT_EQ(GetScannerAbilityEx(&ability), 1);
        } else {
            ASSERT_NE(OpenForScans(name), nullptr);
        }
        NVMDATA nvm{};
        ASSERT_EQ(ReadNVMData(&nvm), 1);
        gErrorCode = 0;
        // The TZ2200 model sends a feeder page in blocks, four READs of the
        // feeder job; the others send it in one.
        readsPerPage = name == "tz2200" ? 4 : 1;
    }

    // The device holds the answer of READ `read` of the `page`-th page from
    // now (1: the next) until the test lets it go.
    void HoldRead(int page, int read)
    {
        if (tagged)
            tagged->HoldImageRead(page, read);
        else
            device->Pages().PlanFault({page, read, qmsim::PageFaultKind::HeldAnswer});
    }

    // Starts the driver on the attached device again (after TerminateDriver,
    // or SelectDevice from another thread), as the caller opens it.
    void Reopen(const std::string& model)
    {
        const qmsim::ModelDescription* m = qmsim::FindModel(model);
        ASSERT_NE(m, nullptr);
        char select[64];
        snprintf(select, sizeof select, "usb:0x%04x:0x%04x", m->vendorId, m->productId);
        ASSERT_EQ(SelectDevice(select), 1);
        ASSERT_EQ(InitializeDriver(), 1);
        ASSERT_EQ(GetScannerAbilityEx(&ability), 1);
        NVMDATA nvm{};
        ASSERT_EQ(ReadNVMData(&nvm), 1);
    }

    // A link that takes a few milliseconds for a page, as a device's does.
    void Pace()
    {
        qmsim::LinkPacing pacing = qmsim::LinkPacing::Usb2();
        pacing.bytesPerSecond = 15e6;
        host->Devices().front()->SetPacing(pacing);
    }

    // Loads the feeder; the sides the device sends are counted from here.
    void LoadFeeder(int sheets)
    {
        if (tagged) {
            tagged->LoadFeeder(sheets);
            return;
        }
        device->Pages().RecordSentSides(false);
        device->Pages().RecordSentSides(true);
        device->Pages().LoadFeeder(sheets);
    }

    std::vector<SentSide> Sent() const { return tagged ? tagged->SentSides() : device->Pages().SentSides(); }
    bool Reserved() const { return tagged ? tagged->Reserved() : device->Reserved(); }

    // A feeder page of 64 000 bytes, at a resolution every model offers.
    static Job FeederJob()
    {
        Job job;
        job.mode = 2;
        job.method = 1;
        job.resolution = 200;
        job.width = 600;
        job.length = 240;
        return job;
    }

    // Sets the job's parameters; a status poll of the other thread may hold
    // the device for a moment (150), as the caller's own services may.
    int32_t SetParameters(const Job& job)
    {
        SCANPARAMETER p = job.Record();
        if (tagged)
            p.ColorFilter = 2;  // the tagged model's gray is its green channel
        int32_t result = 0;
        const Clock::time_point giveUp = Clock::now() + kBound;
        while (!result) {
            SCANPARAMETER copy = p;
            result = SetScanParameter(&copy);
            if (!result && (CodeOnThisThread() != QM_ERR_BUSY || Clock::now() > giveUp))
                break;
            if (!result)
                std::this_thread::yield();
        }
        // Curves that leave the device's bytes as they are.
        uint8_t identity[256];
        for (int i = 0; i < 256; ++i)
            identity[i] = static_cast<uint8_t>(i);
        return result && SetGammaTable(identity, 0, 256);
    }

    // What the scan thread tells of its loop: before each page's StartScan,
    // after it came back, and after the page's reads before its StopScan.
    struct ScanHooks {
        std::function<void(int)> beforeStart;
        std::function<void(int)> afterStart;
        std::function<void(int)> beforeStop;
    };

    // The scan thread's loop: a page at a time until the feeder's sheets
    // are read or a page is refused or not whole. `parameters` runs first
    // for each page.
    ScanThreadResult ScanSheets(int sheets, const ScanHooks& hooks, const std::function<void()>& parameters = nullptr,
                                uint32_t readSize = kReadSize)
    {
        ScanThreadResult result;
        for (int i = 0; i < sheets; ++i) {
            if (parameters)
                parameters();
            if (hooks.beforeStart)
                hooks.beforeStart(i);
            result.pageStarts.push_back(Clock::now());
            if (StartScan() != 1) {
                result.startRefused = true;
                result.refusalCode = CodeOnThisThread();
                break;
            }
            result.pagesOpened.push_back(Clock::now());
            if (hooks.afterStart)
                hooks.afterStart(i);
            ReadPage page = ReadOpenPage(readSize);
            if (hooks.beforeStop)
                hooks.beforeStop(i);
            page.stopResult = StopScan();
            result.stopCodes.push_back(page.stopResult == 1 ? 0 : CodeOnThisThread());
            // A page that failed to read keeps the code its read was told.
            if (page.stopResult != 1 && page.failedReads == 0)
                page.code = CodeOnThisThread();
            result.pages.push_back(page);
            if (!Whole(page))
                break;
        }
        return result;
    }

    // The scan thread's job of kSheets sheets while the other thread makes
    // `call` at `moment`; inside a page the device lets its held answer go
    // as `letGo` says, after `whileHeld` has looked at the job.
    ScanThreadResult ScanWithCallAt(const Moment& moment, LetGo letGo, const std::function<void()>& call,
                                    const std::function<void()>& parameters = nullptr, uint32_t readSize = kReadSize,
                                    const std::function<void()>& whileHeld = nullptr, const ScanHooks& also = {})
    {
        const bool inPage = moment.where == Moment::Where::InPage;
        if (inPage)
            HoldRead(moment.page + 1, moment.read);
        const int outlasted = simulated->HoldsOutlasted();
        Mark atMoment;    // the scan thread waits at the moment (1), or is done (2)
        Mark opened;      // pages whose StartScan came back
        Mark readsDone;   // 1 once a read failed or the scan thread is past its reads of the moment's page
        Mark began;       // the call began (1) and returned (2)
        bool reached = false;
        const std::thread::id scanThread = std::this_thread::get_id();
        auto readsOver = [&] {
            readsDone.Set(1);
            if (gSteps)
                gSteps->Poke();
        };
        const std::function<void(int32_t)> outerAfterEachRead = afterEachRead;
        afterEachRead = [&](int32_t result) {
            if (!result)
                readsOver();
            if (outerAfterEachRead)
                outerAfterEachRead(result);
        };
        if (gSteps)
            gSteps->Reset();
        Beside other([&] {
            if (inPage)
                reached = opened.WaitFor(moment.page + 1) && !atMoment.Reached(2) &&
                          simulated->WaitUntilHolding(kBound);
            else
                reached = atMoment.WaitFor(1) && !atMoment.Reached(2);
            began.Set(1);
            call();
            began.Set(2);
        });
        Beside releaser([&] {
            if (!inPage)
                return;
            began.WaitFor(1);
            if (letGo == LetGo::WhenTheCallReturns) {
                EXPECT_TRUE(began.WaitFor(2)) << "the call waits for the held page, " << Describe(moment);
            }
            if (letGo == LetGo::WhenTheReadFails) {
                // The read failed; or, once a set-up call has cancelled the
                // job, the scan thread's next call waits for its end
                // outside the driver.
                const auto cutOrBehind = [&](const std::vector<GateSteps::Taken>& taken) {
                    if (readsDone.Reached(1))
                        return true;
                    const GateSteps::Taken* last = GateSteps::LastOf(taken, scanThread);
                    const bool waiting = std::any_of(taken.begin(), taken.end(), [](const GateSteps::Taken& t) {
                        return t.step == GateSteps::Step::ReplacementWaiting;
                    });
                    return waiting && last &&
                           (last->step == GateSteps::Step::EntryLooking || last->step == GateSteps::Step::EntryTurnedAway);
                };
                const bool seen = gSteps ? gSteps->WaitUntil(cutOrBehind, kBound) : readsDone.WaitFor(1);
                EXPECT_TRUE(seen) << "the waiting read did not come back, " << Describe(moment);
            }
            if (whileHeld && began.Reached(2))
                whileHeld();
            simulated->LetGo();
        });
        ScanHooks hooks;
        auto waitAt = [&](Moment::Where where, int i) {
            if (moment.where == where && moment.page == i) {
                atMoment.Set(1);
                EXPECT_TRUE(began.WaitFor(2)) << "the call at " << Describe(moment) << " did not come back";
            }
        };
        hooks.beforeStart = [&](int i) {
            if (also.beforeStart)
                also.beforeStart(i);
            waitAt(Moment::Where::BeforePage, i);
        };
        hooks.afterStart = [&](int i) {
            if (also.afterStart)
                also.afterStart(i);
            opened.Set(i + 1);
        };
        hooks.beforeStop = [&](int i) {
            if (also.beforeStop)
                also.beforeStop(i);
            if (i == moment.page)
                readsOver();
            waitAt(Moment::Where::BeforeStop, i);
        };
        ScanThreadResult got = ScanSheets(kSheets, hooks, parameters, readSize);
        // A job that ended before the moment lets the other thread go on.
        atMoment.Set(2);
        opened.Set(kSheets);
        readsOver();
        other.Join();
        releaser.Join();
        afterEachRead = outerAfterEachRead;
        EXPECT_TRUE(reached) << "the job never came to the call's moment, " << Describe(moment);
        EXPECT_EQ(simulated->HoldsOutlasted(), outlasted) << "a held answer waited out its bound";
        return got;
    }

    // A run's start, progress for the case watchdog (a run that hangs stops
    // the program, naming it): the feeder loaded, the job's parameters set;
    // the sides the device sent before it.
    size_t StartRun(const std::string& name, const Job& job)
    {
        CaseProgress(name);
        LoadFeeder(kSheets);
        const size_t before = Sent().size();
        EXPECT_EQ(SetParameters(job), 1) << name << ", code " << CodeOnThisThread();
        return before;
    }

    // Every side the device sent since `before` sides reached the scan
    // thread whole and in order, or the scan thread was told of an error
    // (once: the job ends there).
    void ExpectFedSheetsDeliveredOrReported(const ScanThreadResult& got, size_t before, const Job& job,
                                            const std::string& run)
    {
        const std::vector<SentSide> all = Sent();
        const std::vector<SentSide> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        size_t whole = 0;
        while (whole < got.pages.size() && Whole(got.pages[whole]))
            ++whole;
        ASSERT_LE(whole, sent.size()) << run << ": pages the device never sent";
        for (size_t i = 0; i < whole; ++i) {
            // The caller's lines of what the device sent (it may send more).
            std::vector<uint8_t> expected = Expected(sent[i], job.BytesPerLine());
            expected.resize(std::min<size_t>(expected.size(), size_t(job.Lines()) * job.BytesPerLine()));
            EXPECT_TRUE(got.pages[i].bytes == expected)
                << run << ": page " << i << " of " << got.pages[i].bytes.size() << " bytes is not sheet " << i;
        }
        bool reported = got.startRefused && got.refusalCode != 0;
        if (whole < got.pages.size()) {
            EXPECT_TRUE(Reported(got.pages[whole])) << run << ": page " << whole << " is neither whole nor failed ("
                                                    << got.pages[whole].bytes.size() << " bytes, code "
                                                    << got.pages[whole].code << ")";
            reported = true;
        }
        EXPECT_LE(sent.size(), whole + (reported ? 1 : 0))
            << run << ": " << sent.size() << " sheets fed, " << whole << " delivered, "
            << (reported ? "one" : "no") << " error";
    }

    // Ends what is left of the job and checks that the device is let go.
    void EndAndExpectTheDeviceLetGo(const std::string& run)
    {
        EXPECT_EQ(EndScanJob(), 1) << run;
        EXPECT_FALSE(Reserved()) << run;
    }

    // Attaches a device of `model` to the started driver; its name, by its
    // ids, goes to `name`.
    std::shared_ptr<qmsim::ScsiDevice> AttachLater(const std::string& model, char (&name)[64])
    {
        const qmsim::ModelDescription* m = qmsim::FindModel(model);
        EXPECT_NE(m, nullptr) << model;
        if (!m)
            return nullptr;
        snprintf(name, sizeof name, "usb:0x%04x:0x%04x", m->vendorId, m->productId);
        return host->AttachModel(*m)->FunctionAs<qmsim::ScsiDevice>();
    }

    // A feeder job of one sheet opened the caller's way scans it whole.
    void ExpectTheNextJobScans(const Job& job, const std::string& run)
    {
        LoadFeeder(1);
        const size_t before = Sent().size();
        EXPECT_EQ(SetParameters(job), 1) << run << ": the next job's parameters, code " << CodeOnThisThread();
        const ScanThreadResult next = ScanSheets(1, ScanHooks());
        EXPECT_FALSE(next.startRefused) << run << ": the next job's page start, code " << next.refusalCode;
        ASSERT_EQ(next.pages.size(), 1u) << run;
        EXPECT_TRUE(Whole(next.pages[0])) << run << ": the next job's page, code " << next.pages[0].code;
        ExpectFedSheetsDeliveredOrReported(next, before, job, run + ", the next job");
        EXPECT_EQ(EndScanJob(), 1) << run;
    }

    // The same on `other`, the device now in use.
    void ExpectTheNextJobScansOn(std::shared_ptr<qmsim::ScsiDevice>& other, const Job& job, const std::string& run)
    {
        std::swap(device, other);
        ExpectTheNextJobScans(job, run);
        std::swap(device, other);
    }

    std::shared_ptr<qmsim::TaggedDevice> tagged;
    int readsPerPage = 1;
};

// ---- Ending or stopping the job from another thread ----

// SelectDevice and, on a third thread, TerminateDriver, which asks for its
// turn while the selection is under way: the selection goes on only once
// the terminate has asked.
int32_t SelectThenTerminate()
{
    Mark asked;
    gSteps->PauseOnce(GateSteps::Step::ReplacementTurnedAway, [&] { EXPECT_TRUE(asked.WaitFor(1)); });
    std::thread selecting(SelectTheDeviceAgain);
    EXPECT_TRUE(gSteps->WaitFor(GateSteps::Step::ReplacementTurnedAway, 1, kBound));
    std::thread terminating(TerminateDriver);
    EXPECT_TRUE(gSteps->WaitFor(GateSteps::Step::ReplacementAsking, 2, kBound)) << "the terminate did not ask";
    asked.Set(1);
    selecting.join();
    terminating.join();
    return 1;
}

// What the other thread's call leaves of the scanner object and its job.
enum class After {
    Untouched,      // the job goes on as if the call had not come: every page whole
    JobGoesOn,      // the job ends or its page stops as the caller's own call would
    NoScanner,      // the scanner object is freed: the cut page's calls and the next page start fail with 159
    NewScanner,     // a new scanner object: the cut page's calls fail with 159, the next job scans
    LaterDevice,    // the same on the device attached after the start, whose name the call selects
    SameScanner,    // the job ends on the same object: the cut page's calls and the next page start fail
                    // with 159, then the next job scans
};

struct EndRow {
    const char* name;
    const char* model;
    int32_t (*call)();
    After after;
    LetGo letGo;  // inside a page
    bool refused = false;  // the call fails for its arguments or its device
    const char* attachedLater = nullptr;  // the model of the device attached after the start
};

// The name of the device attached after the start, by its ids.
char gLaterDeviceName[64];

int32_t SelectTheDeviceAttachedLater()
{
    return SelectDevice(gLaterDeviceName);
}

class EndingFromAnotherThread : public JobThreads, public ::testing::WithParamInterface<EndRow> {
protected:
    // A page the call cut: opened before the call began, and not whole.
    static bool CutPage(const ScanThreadResult& got, Clock::time_point callBegan)
    {
        return !got.pages.empty() && !Whole(got.pages.back()) && got.pagesOpened.back() < callBegan;
    }

    // A page the call ended says why: 159. The cut page's StopScan fails
    // with 159 too. (A page begun on a scanner object made anew or opened
    // again, without the caller's parameters, fails as such.)
    void ExpectTheEndedPageReported(const ScanThreadResult& got, Clock::time_point callBegan, After after,
                                    const std::string& run)
    {
        if (got.pages.empty() || Whole(got.pages.back()))
            return;
        const ReadPage& page = got.pages.back();
        if (CutPage(got, callBegan)) {
            EXPECT_EQ(page.code, QM_ERR_STOP_BUTTON) << run << ", " << page.bytes.size() << " bytes read";
            EXPECT_EQ(page.stopResult, 0) << run;
            EXPECT_EQ(got.stopCodes.back(), QM_ERR_STOP_BUTTON) << run << ": the cut page's StopScan";
            return;
        }
        const bool withoutParameters =
            page.bytes.empty() && page.code == QM_ERR_ILLEGAL_PARAMETER &&
            (after == After::NewScanner || after == After::LaterDevice || after == After::SameScanner);
        if (!withoutParameters) {
            EXPECT_EQ(page.code, QM_ERR_STOP_BUTTON) << run << ", " << page.bytes.size() << " bytes read";
        }
    }

};

TEST_P(EndingFromAnotherThread, HappensOnceAndEveryFedSheetIsDeliveredOrReported)
{
    const EndRow& row = GetParam();
    OpenModel(row.model);
    Pace();
    std::shared_ptr<qmsim::ScsiDevice> later;
    if (row.attachedLater)
        later = AttachLater(row.attachedLater, gLaterDeviceName);
    GateSteps steps;
    gSteps = &steps;
    const Job job = FeederJob();
    // A call that ends the job comes inside a page, every run: with the scan
    // thread's read inside the driver, or just behind it; the others
    // also before a page's start and before its stop.
    const bool closing = row.after != After::JobGoesOn && row.after != After::Untouched;
    const std::vector<Moment> moments = closing ? InPageMoments(readsPerPage) : EveryMoment(readsPerPage);
    // Pages of a few reads each, so that a call may come between two of them.
    const uint32_t readSize = closing ? job.BytesPerLine() * job.Lines() / 4 : kReadSize;
    for (int run = 0; run < kRuns; ++run) {
        const Moment& moment = moments[static_cast<size_t>(run) % moments.size()];
        const std::string name = std::string(row.name) + " run " + std::to_string(run) + ", " + Describe(moment);
        const size_t before = StartRun(name, job);
        Clock::time_point callBegan = Clock::time_point::max();
        int commandsBefore = 0;
        const auto call = [&] {
            commandsBefore = simulated->Counters().bulkWrites;
            callBegan = Clock::now();
            const int32_t result = row.call();
            if (row.refused) {
                EXPECT_EQ(result, 0) << name << ": the call was not refused";
            }
        };
        // Right after a call that leaves the job alone, while the device
        // still holds the page's answer: the job has the device as before,
        // and the call sent the device nothing (no cancel, no release).
        const auto asItWas = [&] {
            if (row.after != After::Untouched)
                return;
            EXPECT_TRUE(Reserved()) << name << ": the job's device let go";
            EXPECT_EQ(simulated->Counters().bulkWrites, commandsBefore) << name << ": commands sent by the call";
        };
        const ScanThreadResult got = ScanWithCallAt(moment, row.letGo, call, nullptr, readSize, asItWas);
        ExpectFedSheetsDeliveredOrReported(got, before, job, name);
        if (row.after == After::Untouched) {
            EXPECT_FALSE(got.startRefused) << name << ": a page start refused with " << got.refusalCode;
            EXPECT_EQ(got.pages.size(), size_t(kSheets)) << name;
            for (size_t i = 0; i < got.pages.size(); ++i)
                EXPECT_TRUE(Whole(got.pages[i])) << name << ": page " << i << ", code " << got.pages[i].code;
        }
        if (closing) {
            ExpectTheEndedPageReported(got, callBegan, row.after, name);
            EXPECT_TRUE(CutPage(got, callBegan)) << name << ": the call cut no page";
        }
        switch (row.after) {
        case After::Untouched:
        case After::JobGoesOn:
            break;
        case After::NoScanner:
            EXPECT_EQ(StartScan(), 0) << name;
            EXPECT_EQ(CodeOnThisThread(), QM_ERR_STOP_BUTTON) << name << ": the next page start";
            Reopen(row.model);
            break;
        case After::NewScanner:
            ExpectTheNextJobScans(job, name);
            Reopen(row.model);
            break;
        case After::LaterDevice:
            ExpectTheNextJobScansOn(later, job, name);
            Reopen(row.model);
            break;
        case After::SameScanner:
            EXPECT_EQ(StartScan(), 0) << name;
            EXPECT_EQ(CodeOnThisThread(), QM_ERR_STOP_BUTTON) << name << ": the next page start";
            ExpectTheNextJobScans(job, name);
            break;
        }
        EndAndExpectTheDeviceLetGo(name);
    }
    gSteps = nullptr;
}

// The calls of the job wait for the scan thread's read; the set-up calls
// cancel it and end the job; the scanner's own start, the device list and
// the set-up calls refused before anything leave it alone.
INSTANTIATE_TEST_SUITE_P(
    Models, EndingFromAnotherThread,
    ::testing::Values(
        EndRow{"default end", "default", EndScanJob, After::JobGoesOn, LetGo::WhenTheCallBegins},
        EndRow{"default stop", "default", StopScan, After::JobGoesOn, LetGo::WhenTheCallBegins},
        EndRow{"default terminate", "default", TerminateDriver, After::NoScanner, LetGo::WhenTheReadFails},
        EndRow{"default select", "default", SelectTheDeviceAgain, After::NewScanner, LetGo::WhenTheReadFails},
        EndRow{"default select then terminate", "default", SelectThenTerminate, After::NoScanner,
               LetGo::WhenTheReadFails},
        EndRow{"default initialize", "default", InitializeDriver, After::SameScanner, LetGo::WhenTheReadFails},
        EndRow{"default initialize scanner", "default", InitializeScanner, After::JobGoesOn,
               LetGo::WhenTheCallReturns},
        EndRow{"default device list", "default", ListDevices, After::Untouched, LetGo::WhenTheCallReturns},
        EndRow{"default select no device", "default", SelectNoDevice, After::Untouched, LetGo::WhenTheCallReturns,
               true},
        EndRow{"default select a name too long", "default", SelectANameTooLong, After::Untouched,
               LetGo::WhenTheCallReturns, true},
        EndRow{"default select a device not attached", "default", SelectADeviceNotAttached, After::Untouched,
               LetGo::WhenTheCallReturns, true},
        EndRow{"default list into nothing", "default", ListIntoNothing, After::Untouched, LetGo::WhenTheCallReturns,
               true},
        EndRow{"default list without a count", "default", ListWithoutACount, After::Untouched,
               LetGo::WhenTheCallReturns, true},
        EndRow{"tagged end", "tagged", EndScanJob, After::JobGoesOn, LetGo::WhenTheCallBegins},
        EndRow{"tagged stop", "tagged", StopScan, After::JobGoesOn, LetGo::WhenTheCallBegins},
        EndRow{"tagged terminate", "tagged", TerminateDriver, After::NoScanner, LetGo::WhenTheReadFails},
        EndRow{"tagged select", "tagged", SelectTheDeviceAgain, After::NewScanner, LetGo::WhenTheReadFails},
        EndRow{"tagged initialize", "tagged", InitializeDriver, After::SameScanner, LetGo::WhenTheReadFails},
        EndRow{"tagged device list", "tagged", ListDevices, After::Untouched, LetGo::WhenTheCallReturns},
        EndRow{"tz2200 end", "tz2200", EndScanJob, After::JobGoesOn, LetGo::WhenTheCallBegins},
        EndRow{"tz2200 stop", "tz2200", StopScan, After::JobGoesOn, LetGo::WhenTheCallBegins},
        EndRow{"tz2200 terminate", "tz2200", TerminateDriver, After::NoScanner, LetGo::WhenTheReadFails},
        EndRow{"tz2200 select", "tz2200", SelectTheDeviceAgain, After::NewScanner, LetGo::WhenTheReadFails},
        EndRow{"tz2200 device list", "tz2200", ListDevices, After::Untouched, LetGo::WhenTheCallReturns}),
    RowName());

// The devices that a selection during a job finds as it would once the job
// has ended: the default one by the empty name, and one of the started
// device's family attached after the start, which its transport's kept list
// lacks. Every run the job ends and the device selected scans the next.
INSTANTIATE_TEST_SUITE_P(
    SelectedWhileStarted, EndingFromAnotherThread,
    ::testing::Values(EndRow{"default select by the empty name", "default", SelectTheDefaultDevice, After::NewScanner,
                             LetGo::WhenTheReadFails},
                      EndRow{"default select a sheetfed attached later", "default", SelectTheDeviceAttachedLater,
                             After::LaterDevice, LetGo::WhenTheReadFails, false, "sheetfed"},
                      EndRow{"default select an oem attached later", "default", SelectTheDeviceAttachedLater,
                             After::LaterDevice, LetGo::WhenTheReadFails, false, "oem"},
                      EndRow{"default select a cz8 attached later", "default", SelectTheDeviceAttachedLater,
                             After::LaterDevice, LetGo::WhenTheReadFails, false, "cz8"}),
    RowName());

// ---- A device attached after the start, selected with no job open ----

// The started device's transport keeps the list it made when it opened the
// device; a device of its family attached since is selected all the same,
// and its page comes whole.
class DeviceAttachedLater : public JobThreads, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeviceAttachedLater, SelectedWithNoJobOpenScansItsPageWhole)
{
    OpenModel("default");
    const Job job = FeederJob();
    ExpectTheNextJobScans(job, "the device started");
    char name[64];
    std::shared_ptr<qmsim::ScsiDevice> later = AttachLater(GetParam(), name);
    ASSERT_NE(later, nullptr);
    ASSERT_EQ(SelectDevice(name), 1) << "code " << CodeOnThisThread();
    ExpectTheNextJobScansOn(later, job, GetParam());
}

INSTANTIATE_TEST_SUITE_P(StartedFamily, DeviceAttachedLater, ::testing::Values("sheetfed", "oem", "cz8"),
                         [](const auto& info) { return std::string(info.param); });

// ---- Device lists from several threads at once ----

// Threads list the devices at the same time beside a paced job, each also
// selecting an absent device now and then (whose refusal probes the devices
// afresh), or beside a thread that stops, starts and switches the driver.
// Every list holds each attached device and every refusal comes back; the
// transports' lists, shared by the listers, are never read while written
// (ThreadSanitizer).
struct ListersRow {
    const char* name;
    int listers;
    bool besideSetUpCalls;  // else beside a job
};

class ListersAtOnce : public JobThreads, public ::testing::WithParamInterface<ListersRow> {
protected:
    static constexpr int kLists = 150;
    static constexpr int kListsPerSelect = 10;
    // The device started, one of its family and one of another.
    static constexpr uint32_t kAttached = 3;

    // One lister's calls; what went wrong goes to `wrong`.
    static void ListAgainAndAgain(bool withRefusedSelects, std::vector<std::string>* wrong)
    {
        for (int i = 0; i < kLists; ++i) {
            DeviceInformation* list = nullptr;
            uint32_t count = 0;
            const int32_t result = GetDeviceList(&list, &count, 2);
            DestroyDeviceList(list);
            if (result != 1 || count != kAttached)
                wrong->push_back("list " + std::to_string(i) + ": result " + std::to_string(result) + ", count " +
                                 std::to_string(count));
            if (withRefusedSelects && i % kListsPerSelect == 0 && SelectADeviceNotAttached() != 0)
                wrong->push_back("select " + std::to_string(i) + " of an absent device not refused");
        }
    }
};

TEST_P(ListersAtOnce, EveryListHoldsEveryDevice)
{
    const ListersRow& row = GetParam();
    OpenModel("default");
    host->AttachModel("sheetfed");
    host->AttachModel("tagged");
    // Started again, so that the lists kept hold the devices attached since.
    ASSERT_EQ(TerminateDriver(), 1);
    Reopen("default");
    Pace();
    Mark go;
    Mark listersDone;
    std::vector<std::vector<std::string>> wrong(static_cast<size_t>(row.listers));
    {
        std::vector<std::unique_ptr<Beside>> listers;
        for (size_t i = 0; i < wrong.size(); ++i)
            listers.push_back(std::make_unique<Beside>([&, i] {
                EXPECT_TRUE(go.WaitFor(1)) << "the listers were not let go";
                ListAgainAndAgain(!row.besideSetUpCalls, &wrong[i]);
                listersDone.Add();
            }));
        if (row.besideSetUpCalls) {
            char sheetfed[] = "usb:0x3f2a:0x0105";
            char started[] = "usb:0x3f2a:0x0101";
            const std::function<int32_t()> setUpCalls[] = {TerminateDriver, InitializeDriver,
                                                           [&] { return SelectDevice(sheetfed); },
                                                           [&] { return SelectDevice(started); }};
            // A whole round of the calls at least, the lists going on.
            for (size_t i = 0; i < 4 || !listersDone.Reached(row.listers); ++i) {
                setUpCalls[i % 4]();
                go.Set(1);
            }
        } else {
            const Job job = FeederJob();
            const size_t before = StartRun(row.name, job);
            // The lists come while the job's pages do: from the first
            // page's start until before the last page's stop.
            ScanHooks hooks;
            hooks.afterStart = [&](int i) {
                if (i == 0)
                    go.Set(1);
            };
            hooks.beforeStop = [&](int i) {
                if (i == kSheets - 1) {
                    EXPECT_TRUE(listersDone.WaitFor(row.listers)) << "the lists did not come back";
                }
            };
            const ScanThreadResult got = ScanSheets(kSheets, hooks);
            go.Set(1);
            ASSERT_EQ(got.pages.size(), size_t(kSheets));
            for (const ReadPage& page : got.pages)
                EXPECT_TRUE(Whole(page)) << "code " << page.code;
            ExpectFedSheetsDeliveredOrReported(got, before, job, row.name);
            EndAndExpectTheDeviceLetGo(row.name);
        }
    }
    for (const std::vector<std::string>& w : wrong)
        EXPECT_EQ(w, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(DeviceLists, ListersAtOnce,
                         ::testing::Values(ListersRow{"two beside a paced job", 2, false},
                                           ListersRow{"four beside a paced job", 4, false},
                                           ListersRow{"two beside the set-up calls", 2, true},
                                           ListersRow{"four beside the set-up calls", 4, true}),
                         RowName());

// ---- Cancelling from another thread ----

class CancelFromAnotherThread : public JobThreads, public ::testing::WithParamInterface<const char*> {};

TEST_P(CancelFromAnotherThread, EndsTheJobAndReportsTheCancelledPage)
{
    const std::string model = GetParam();
    OpenModel(model);
    Pace();
    const Job job = FeederJob();
    // Inside each page, before the second and third pages' starts, and after
    // the reads of a page that another follows: a job the cancel ends.
    std::vector<Moment> moments = InPageMoments(readsPerPage);
    for (int page = 1; page < kSheets; ++page) {
        moments.push_back({Moment::Where::BeforePage, page});
        moments.push_back({Moment::Where::BeforeStop, page - 1});
    }
    for (int run = 0; run < kRuns; ++run) {
        const Moment& moment = moments[static_cast<size_t>(run) % moments.size()];
        const std::string name = model + " run " + std::to_string(run) + ", " + Describe(moment);
        const size_t before = StartRun(name, job);
        Clock::time_point cancelled = Clock::time_point::max();
        const auto cancel = [&] {
            EXPECT_EQ(DoCancel(), 1);
            cancelled = Clock::now();
        };
        // Every other run sets the parameters before each page, as a caller
        // whose device keeps no window between pages does.
        std::function<void()> parameters;
        if (run % 2)
            parameters = [&] {
                SCANPARAMETER p = job.Record();
                if (tagged)
                    p.ColorFilter = 2;
                SetScanParameter(&p);
            };
        const ScanThreadResult got = ScanWithCallAt(moment, LetGo::WhenTheReadFails, cancel, parameters);
        ExpectFedSheetsDeliveredOrReported(got, before, job, name);
        // No page that the scan thread began after the cancel came back.
        for (size_t i = 0; i < got.pages.size(); ++i) {
            if (got.pageStarts[i] > cancelled) {
                EXPECT_FALSE(Whole(got.pages[i])) << name << ": page " << i << " begun after the cancel";
            }
        }
        // The job ended with the cancel, which the caller was told of.
        const bool allRead = got.pages.size() == size_t(kSheets) && Whole(got.pages.back());
        EXPECT_FALSE(allRead) << name << ": the cancel did not end the job";
        if (!allRead) {
            const uint32_t code = got.startRefused ? got.refusalCode : got.pages.back().code;
            EXPECT_EQ(code, QM_ERR_STOP_BUTTON) << name;
        }
        EndAndExpectTheDeviceLetGo(name);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, CancelFromAnotherThread, ::testing::Values("default", "tagged", "tz2200"));

// ---- The code of a failed read ----

// A read cut by a cancel from another thread fails with 159. Before the
// reader asks for the code, a third thread's call fails (151) and then its
// set-up call succeeds, keeping the driver's code as it found it (151): the
// reader reads 159, the code of its own failed read, and the third thread,
// whose last call succeeded, reads the driver's code.
struct SetUpAfterRow {
    const char* name;
    int32_t (*setUp)();
    bool leavesAScanner;
};

class CodeOfAFailedRead : public JobThreads, public ::testing::WithParamInterface<SetUpAfterRow> {};

TEST_P(CodeOfAFailedRead, SurvivesAnotherThreadsLaterCalls)
{
    const SetUpAfterRow& row = GetParam();
    OpenModel("default");
    Pace();
    const Job job = FeederJob();
    const size_t before = StartRun(row.name, job);
    int32_t setUpResult = 0;
    uint32_t othersCode = 0;
    bool done = false;
    afterEachRead = [&](int32_t result) {
        if (result || done)
            return;
        done = true;
        Beside third([&] {
            EXPECT_EQ(GetScannerStatusEx(nullptr, nullptr, nullptr, nullptr), 0);
            setUpResult = row.setUp();
            othersCode = CodeOnThisThread();
        });
    };
    const ScanThreadResult got =
        ScanWithCallAt({Moment::Where::InPage, 0}, LetGo::WhenTheReadFails, [] { DoCancel(); });
    afterEachRead = nullptr;
    EXPECT_TRUE(done) << "no read failed";
    ExpectFedSheetsDeliveredOrReported(got, before, job, row.name);
    ASSERT_EQ(got.pages.size(), 1u);
    EXPECT_GT(got.pages[0].failedReads, 0);
    EXPECT_EQ(got.pages[0].code, QM_ERR_STOP_BUTTON) << "the reader's code";
    EXPECT_EQ(setUpResult, 1);
    EXPECT_EQ(othersCode, QM_ERR_PARAMETER_CHECK) << "the third thread's code";
    if (!row.leavesAScanner)
        Reopen("default");
    EndAndExpectTheDeviceLetGo(row.name);
}

INSTANTIATE_TEST_SUITE_P(SetUpCalls, CodeOfAFailedRead,
                         ::testing::Values(SetUpAfterRow{"select", SelectTheDeviceAgain, true},
                                           SetUpAfterRow{"initialize", InitializeDriver, true},
                                           SetUpAfterRow{"terminate", TerminateDriver, false}),
                         RowName());

// ---- Status polls while jobs start and run ----

struct Poll {
    const char* name;
    int32_t (*call)();
    // Its answers are checked; a poll that is not only puts its commands
    // beside the job's.
    bool checked;
};

const Poll kStatus{"status",
                   [] {
                       uint32_t code = 0;
                       return GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
                   },
                   true};
const Poll kAbility{"ability",
                    [] {
                        SCANNERABILITYEX a{};
                        return GetScannerAbilityEx(&a);
                    },
                    true};
const Poll kNvram{"nvram",
                  [] {
                      NVMDATA n{};
                      return ReadNVMData(&n);
                  },
                  true};
const Poll kButton{"button",
                   [] {
                       READBUTTONINDEX b{};
                       return ReadPushButton(&b);
                   },
                   true};
// The short record asks the device whether it is ready whatever runs (and
// is refused its NVRAM read while a job has the device).
const Poll kShortAbility{"short ability",
                         [] {
                             SCANNERABILITY a{};
                             return GetScannerAbility(&a);
                         },
                         false};

// The feeder's status reads the caller's scan method while a job call may
// store new parameters.
const Poll kFeeder{"feeder",
                   [] {
                       uint8_t status = 0;
                       return GetADFStatus(&status);
                   },
                   false};

const Poll kPolls[] = {kAbility, kStatus, kNvram, kButton, kShortAbility, kFeeder};

// A row of the polling table: the model, the driver's log level (whose lines
// change the timing of the job's threads) and the job.
struct PollRow {
    const char* name;
    const char* model;
    const char* logLevel;
    int runs;
    bool pageInOneRead;  // OneReadColourJob, else the feeder job
};

// A colour feeder page that the tagged model sends in one READ: its end
// comes with the byte count of that READ, which is the whole page.
Job OneReadColourJob()
{
    Job job;
    job.mode = 4;
    job.method = 1;
    job.resolution = 200;
    job.width = 600;
    job.length = 150;
    return job;
}

class PollingDuringJobs : public JobThreads, public ::testing::WithParamInterface<PollRow> {
protected:
    const char* LogLevel() const override { return GetParam().logLevel; }
};

TEST_P(PollingDuringJobs, CostsTheJobNothingAndAnswers)
{
    const PollRow& row = GetParam();
    const std::string model = row.model;
    OpenModel(model);
    // With its page count the job stays open from the first sheet to the
    // last; without one each page ends the job, and a poll between pages is
    // a poll outside a job.
    Job job = row.pageInOneRead ? OneReadColourJob() : FeederJob();
    job.pages = 2;
    std::atomic<bool> done{false};
    std::atomic<int> polls{0};
    // Odd while the scan thread is between its parameters and its last
    // StopScan, which ends the job and may hold the device for its own
    // commands as a service outside a job does.
    std::atomic<int> phase{0};
    std::vector<std::string> wrong;
    // One status query after the other, as fast as they come back.
    Beside poller([&] {
        for (size_t i = 0; !done; ++i) {
            const Poll& poll = kPolls[i % (sizeof kPolls / sizeof kPolls[0])];
            const int before = phase;
            const int32_t result = poll.call();
            const uint32_t code = result ? 0 : CodeOnThisThread();
            // Outside a job the scan thread's own services may hold the
            // device for a moment; a query wholly inside a job answers.
            const bool inJob = before % 2 == 1 && phase == before;
            if (!result && poll.checked && (code != QM_ERR_BUSY || inJob))
                wrong.push_back(std::string(poll.name) + " failed with " + std::to_string(code));
            ++polls;
        }
    });
    // However the runs end, the poller stops.
    struct StopPolling {
        std::atomic<bool>& done;
        ~StopPolling() { done = true; }
    } stopPolling{done};
    for (int run = 0; run < row.runs; ++run) {
        const std::string name = std::string(row.name) + " run " + std::to_string(run);
        CaseProgress(name);
        LoadFeeder(2);
        const size_t before = Sent().size();
        ASSERT_EQ(StartScanJob(), 1);
        ASSERT_EQ(SetParameters(job), 1) << name << ", code " << CodeOnThisThread();
        phase++;
        // The job waits after its first page until two more polls came back,
        // so that one of them was wholly inside it, whatever the machine's speed.
        const int atStart = polls;
        ScanHooks hooks;
        hooks.beforeStop = [&](int i) {
            if (i == 0) {
                const Clock::time_point giveUp = Clock::now() + kBound;
                while (polls < atStart + 2 && Clock::now() < giveUp)
                    std::this_thread::yield();
                EXPECT_GE(polls, atStart + 2) << name << ": no poll during the job";
            }
            if (i == 1)
                phase++;
        };
        const ScanThreadResult got = ScanSheets(2, hooks, nullptr, job.BytesPerLine() * job.Lines());
        if (phase % 2 == 1)
            phase++;  // a job that ended early
        EXPECT_FALSE(got.startRefused) << name << ": code " << got.refusalCode;
        EXPECT_EQ(got.pages.size(), 2u) << name;
        for (const ReadPage& page : got.pages)
            EXPECT_TRUE(Whole(page)) << name << ": code " << page.code;
        // Each page as long as the side the device sent, byte for byte.
        ExpectFedSheetsDeliveredOrReported(got, before, job, name);
        EXPECT_EQ(EndScanJob(), 1);
    }
    done = true;
    poller.Join();
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_GT(polls.load(), row.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Models, PollingDuringJobs,
    ::testing::Values(PollRow{"default", "default", "0", kRuns, false},
                      PollRow{"tagged", "tagged", "0", kRuns, false},
                      PollRow{"tz2200", "tz2200", "0", kRuns, false},
                      // The log's lines between the reader's last READ and its
                      // look at the byte count let a poll's command come between.
                      PollRow{"tagged pages in one read, log at level 4", "tagged", "4", 16, true}),
    RowName());

// ---- Four threads at once ----

// The scan thread reads a job while a second thread polls the status, a
// third writes the NVRAM and the gamma tables, and a fourth cancels late in
// the job. The tables the device reader sends at each page's set-up are not
// changed under it (ThreadSanitizer), the codes of the writer's refused calls
// do not change how a page ends, and every fed sheet reaches the scan thread
// whole or the scan thread is told why.
struct FourThreadsRow {
    const char* name;
    const char* model;
    int runs;
};

class FourThreads : public JobThreads, public ::testing::WithParamInterface<FourThreadsRow> {};

TEST_P(FourThreads, EveryFedSheetIsDeliveredOrReported)
{
    const std::string model = GetParam().model;
    OpenModel(model);
    Pace();
    const Job job = FeederJob();
    NVMDATA nvm{};
    ASSERT_EQ(ReadNVMData(&nvm), 1);
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<uint8_t>(i);
    for (int run = 0; run < GetParam().runs; ++run) {
        // The cancel comes inside the last sheet, at its first READ or its last.
        const Moment late{Moment::Where::InPage, kSheets - 1, run % 2 ? readsPerPage : 1};
        const std::string name = model + " run " + std::to_string(run) + ", " + Describe(late);
        const size_t before = StartRun(name, job);
        std::atomic<bool> done{false};
        Mark opened;     // pages whose StartScan came back
        Mark tablesSet;  // pages whose tables the writer set
        // The answers of these calls are not the point: they may be refused
        // while the job has the device.
        Beside poller([&] {
            for (size_t i = 0; !done; ++i)
                kPolls[i % (sizeof kPolls / sizeof kPolls[0])].call();
        });
        // The tables come just behind each page's start, while the device
        // reader sets the page up: the scan thread waits for them before its
        // reads. The NVRAM writes come once before it, or in every other run
        // fill the rest of the page (refused while the reader has the device).
        const bool writesThroughThePage = run % 2 == 1;
        Beside writer([&] {
            auto writeNvram = [&] {
                NVMDATA record = nvm;
                WriteNVMData(&record);
                uint16_t minutes = nvm.PowerSavingTime;
                SetNVRAMValue(&minutes, sizeof minutes, 10);
            };
            for (int page = 0; page < kSheets && !done; ++page) {
                if (!writesThroughThePage)
                    writeNvram();
                opened.WaitFor(page + 1);
                for (uint8_t colour = 1; colour <= 3; ++colour)
                    SetGammaTable(identity, colour, sizeof identity);
                tablesSet.Set(page + 1);
                while (writesThroughThePage && !done && !opened.Reached(page + 2))
                    writeNvram();
            }
        });
        ScanHooks tables;
        tables.afterStart = [&](int i) {
            opened.Set(i + 1);
            EXPECT_TRUE(tablesSet.WaitFor(i + 1)) << name << ": the tables of page " << i;
        };
        const ScanThreadResult got =
            ScanWithCallAt(late, LetGo::WhenTheReadFails, [] { DoCancel(); }, nullptr, kReadSize, nullptr, tables);
        opened.Set(kSheets + 1);
        done = true;
        poller.Join();
        writer.Join();
        ExpectFedSheetsDeliveredOrReported(got, before, job, name);
        // The page the cancel cut says so, whatever codes the other threads'
        // refused calls set meanwhile.
        ASSERT_FALSE(got.pages.empty()) << name;
        EXPECT_FALSE(Whole(got.pages.back())) << name << ": the cancel cut no page";
        EXPECT_EQ(got.pages.back().code, QM_ERR_STOP_BUTTON) << name;
        EndAndExpectTheDeviceLetGo(name);
    }
}

// The tagged model puts each table in its own byte order after storing it.
INSTANTIATE_TEST_SUITE_P(Models, FourThreads,
                         ::testing::Values(FourThreadsRow{"tagged", "tagged", 3 * kRuns},
                                           FourThreadsRow{"default", "default", kRuns}),
                         RowName());

// ---- The lamp asked from two threads ----

class LampFromTwoThreads : public JobThreads, public ::testing::WithParamInterface<const char*> {};

TEST_P(LampFromTwoThreads, AnswersWarmingUpOnBoth)
{
    OpenModel(GetParam());
    if (tagged)
        tagged->SetLampStatus(2);
    else
        device->Services().SetLamp(qmsim::LampState::Warming);
    // A clock that moves with every look, so that the device is asked again
    // and again.
    std::atomic<int64_t> ticks{1000};
    CScanner::SetClockForTesting([&] { return ticks++; });
    std::atomic<int> ready{0};
    auto ask = [&](std::vector<std::string>* wrong) {
        ready++;
        const Clock::time_point giveUp = Clock::now() + kBound;
        while (ready < 2 && Clock::now() < giveUp)
            std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            uint8_t status = 0;
            const int32_t result = GetLightStatus(&status);
            if (result && status != 2)
                wrong->push_back("status " + std::to_string(status));
            if (!result && CodeOnThisThread() != QM_ERR_BUSY)
                wrong->push_back("code " + std::to_string(CodeOnThisThread()));
        }
    };
    std::vector<std::string> wrongFirst, wrongSecond;
    std::thread other(ask, &wrongSecond);
    ask(&wrongFirst);
    other.join();
    CScanner::SetClockForTesting([this] { return seconds; });
    EXPECT_EQ(wrongFirst, std::vector<std::string>{});
    EXPECT_EQ(wrongSecond, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Models, LampFromTwoThreads, ::testing::Values("default", "tagged", "tz2200"));

}  // namespace
}  // namespace qmtest
