// The set-up calls of a job (the scan parameters, the gamma tables, the
// length tuning and the strip) made on other threads while a job runs on the
// one scanner, as several callers of one driver make them.
//
// Three or four threads take turns with their jobs: each sets its job up
// while another thread's job runs, then, in its turn, starts the page, reads
// it, stops it and ends the job. A set-up call that comes while a job runs
// changes nothing the job reads: every page is whole, byte for byte the side
// the device sent (and ThreadSanitizer sees no access of the job's reader
// beside the call's). And one call made at a chosen moment of a job, which
// the test makes happen: as the job's reader begins, before it has the
// device; while the device holds a READ; between the page's reads and its
// stop; after the job: it answers 1, the running job keeps its own set-up,
// and a call after the job sets up the next.
#include "ScanJobFixture.h"

#include "DeviceReader.h"
#include "TaggedDevice.h"
#include "../../support/CaseWatchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace qmtest {
namespace besidejob {
namespace {

using Clock = std::chrono::steady_clock;
// Far beyond what a busy machine needs: it only ends a run that went wrong.
constexpr auto kBound = std::chrono::minutes(2);
constexpr uint32_t kReadSize = 8192;
// The default model that also tunes the feeder's scan length and switches
// its background strip.
constexpr char kTuningModel[] = "default with tuning and strip";
// A job's own length tuning and strip, and the ones of a call beside it.
constexpr uint16_t kJobsTuning = 30, kCallsTuning = 60;
constexpr uint16_t kJobsStrip = 1, kCallsStrip = 2;

// A gray page at 200 dpi of one sheet (or the flatbed's, method 0), `width`
// by `length` in 1/300 inch: by default 192 pixels, which every model scans
// as they are, and 200 lines.
Job PageJob(uint8_t method, uint16_t width = 288, uint16_t length = 300)
{
    Job job;
    job.mode = 2;
    job.method = method;
    job.resolution = 200;
    job.width = width;
    job.length = length;
    job.pages = method == 0 ? 0 : 1;
    return job;
}

class SetUpBesideAJob : public ScanJobTest {
protected:
    // A model of either protocol, opened as the application opens it.
    void OpenModel(const std::string& name)
    {
        if (name == kTuningModel)
            OpenForScans("default", [](qmsim::ModelDescription& m) { m.inquiry.abilityEx5 |= 0x06; });
        else
            OpenForScans(name);
        tagged = simulated ? simulated->FunctionAs<qmsim::TaggedDevice>() : nullptr;
        ASSERT_TRUE(device || tagged) << name;
    }

    void LoadFeeder(int sheets)
    {
        if (tagged)
            tagged->LoadFeeder(sheets);
        else
            device->Pages().LoadFeeder(sheets);
    }

    std::vector<qmsim::SentSide> Sent() const { return tagged ? tagged->SentSides() : device->Pages().SentSides(); }
    bool Reserved() const { return tagged ? tagged->Reserved() : device->Reserved(); }

    // The job's set-up as the application makes it: the parameters (made
    // again when another caller holds the device for a moment), curves that
    // leave the device's bytes as they are, and for a feeder the length
    // tuning and the strip. Each answers 1.
    bool SetUp(const Job& job)
    {
        SCANPARAMETER p = job.Record();
        if (tagged)
            p.ColorFilter = 2;  // the tagged model's gray is its green channel
        const Clock::time_point giveUp = Clock::now() + kBound;
        int32_t result = 0;
        for (;;) {
            SCANPARAMETER copy = p;
            result = SetScanParameter(&copy);
            if (result || CodeOnThisThread() != QM_ERR_BUSY || Clock::now() > giveUp)
                break;
            std::this_thread::yield();
        }
        EXPECT_EQ(result, 1) << "SetScanParameter, code " << CodeOnThisThread();
        uint8_t identity[256];
        for (int i = 0; i < 256; ++i)
            identity[i] = static_cast<uint8_t>(i);
        bool done = result == 1;
        done = SetGammaTable(identity, 0, sizeof identity) == 1 && done;
        if (job.method != 0) {
            done = TuneScanLength(0, kJobsTuning, 0) == 1 && done;
            done = SwitchStrip(kJobsStrip) == 1 && done;
        }
        return done;
    }

    // What the caller should get of `side`: its lines of the job's pixels.
    static std::vector<uint8_t> CallerBytes(const qmsim::SentSide& side, const Job& job)
    {
        std::vector<uint8_t> expected = Expected(side, job.BytesPerLine());
        expected.resize(std::min<size_t>(expected.size(), size_t(job.Lines()) * job.BytesPerLine()));
        return expected;
    }

    static bool Whole(const ReadPage& page)
    {
        return page.failedReads == 0 && (page.lastStatus & 0x02) && page.stopResult == 1;
    }

    std::shared_ptr<qmsim::TaggedDevice> tagged;
};

// ---- Threads taking turns ----

struct TurnsRow {
    const char* name;
    const char* model;
    uint8_t method;  // 0 flatbed, 1 feeder
    int threads;
    int jobs;  // of each thread
};

void PrintTo(const TurnsRow& row, std::ostream* out)
{
    *out << row.name;
}

class TakingTurns : public SetUpBesideAJob, public ::testing::WithParamInterface<TurnsRow> {};

TEST_P(TakingTurns, EveryPageIsTheSideTheDeviceSent)
{
    const TurnsRow& row = GetParam();
    OpenModel(row.model);
    const Job job = PageJob(row.method);
    if (row.method != 0)
        LoadFeeder(row.threads * row.jobs);
    const size_t before = Sent().size();
    std::mutex turn;
    std::vector<ReadPage> pages;  // guarded by turn, in the order of the jobs
    std::atomic<int> setUpsFailed{0};
    auto jobs = [&](int thread) {
        for (int j = 0; j < row.jobs; ++j) {
            CaseProgress(std::string(row.name) + ", thread " + std::to_string(thread) + ", job " + std::to_string(j));
            if (!SetUp(job))
                setUpsFailed++;
            std::lock_guard<std::mutex> mine(turn);
            pages.push_back(ScanPage(kReadSize));
            EndScanJob();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < row.threads; ++t)
        threads.emplace_back(jobs, t);
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(setUpsFailed, 0);
    const std::vector<qmsim::SentSide> all = Sent();
    ASSERT_EQ(all.size() - before, pages.size()) << "one side a job";
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(Whole(pages[i])) << "job " << i << ": code " << pages[i].code << ", status "
                                     << int(pages[i].lastStatus) << ", stop " << pages[i].stopResult;
        EXPECT_TRUE(pages[i].bytes == CallerBytes(all[before + i], job))
            << "job " << i << ": " << pages[i].bytes.size() << " bytes, not the side the device sent";
    }
    EXPECT_FALSE(Reserved());
}

// The models of each reader: the default family, the one that calibrates,
// tunes the length and switches the strip, the CZ8 and TZ2200 families and
// the tagged one.
INSTANTIATE_TEST_SUITE_P(
    Models, TakingTurns,
    ::testing::Values(TurnsRow{"default flatbed, 3 threads", "default", 0, 3, 8},
                      TurnsRow{"default feeder, 4 threads", "default", 1, 4, 6},
                      TurnsRow{"sheetfed feeder, 4 threads", "sheetfed", 1, 4, 6},
                      TurnsRow{"cz8 feeder, 3 threads", "cz8", 1, 3, 8},
                      TurnsRow{"tz2200 flatbed, 4 threads", "tz2200", 0, 4, 6},
                      TurnsRow{"tagged flatbed, 3 threads", "tagged", 0, 3, 8}),
    RowName());

// ---- A set-up call at a chosen moment of another thread's job ----

// Where in the job the other thread's call comes; the order is made, not
// waited for.
enum class Moment {
    ReaderNotOnTheDevice,  // the page started, its reader held as it begins, before it takes the device
    DeviceHoldsARead,      // the device holding the answer of the page's first READ
    BeforeTheStop,         // the page read to its end, before its StopScan
    AfterTheJob,           // the job ended
};

// A set-up call that gives the job another value than the job's own, and
// how a job's device commands and page show which value it took.
struct SetUpCall {
    const char* name;
    int32_t (*call)();
    // Whether the job whose page is `side` and whose commands `device`
    // logged took the call's value.
    bool (*tookIt)(const qmsim::SentSide& side, const qmsim::ScsiDevice* device);
};

// The call's page: 96 pixels and 100 lines, where the job's has 192 and 200.
Job CallersPage()
{
    return PageJob(1, 144, 150);
}

// The SENDs of a data type the device logged.
std::vector<qmsim::CommandRecord> Sends(const qmsim::ScsiDevice* device, uint8_t dataType)
{
    std::vector<qmsim::CommandRecord> sends;
    for (const qmsim::CommandRecord& c : device->CommandsWith(0x2A))
        if (c.cdb[2] == dataType)
            sends.push_back(c);
    return sends;
}

const SetUpCall kParameters{
    "parameters",
    [] {
        SCANPARAMETER p = CallersPage().Record();
        return SetScanParameter(&p);
    },
    [](const qmsim::SentSide& side, const qmsim::ScsiDevice*) {
        return side.bytesPerLine == CallersPage().BytesPerLine();
    }};

const SetUpCall kTuning{"tuning", [] { return TuneScanLength(0, kCallsTuning, 0); },
                        [](const qmsim::SentSide&, const qmsim::ScsiDevice* device) {
                            // The trailing length (data type 0x95), big-endian.
                            for (const qmsim::CommandRecord& c : Sends(device, 0x95))
                                if (c.dataOut.size() >= 2 && (c.dataOut[0] << 8 | c.dataOut[1]) == kCallsTuning)
                                    return true;
                            return false;
                        }};

const SetUpCall kStrip{"strip", [] { return SwitchStrip(kCallsStrip); },
                       [](const qmsim::SentSide&, const qmsim::ScsiDevice* device) {
                           // The strip colour is the SEND's qualifier.
                           for (const qmsim::CommandRecord& c : Sends(device, 0x97))
                               if ((c.cdb[4] << 8 | c.cdb[5]) == kCallsStrip)
                                   return true;
                           return false;
                       }};

struct MomentRow {
    const char* name;
    const char* model;
    SetUpCall call;
    Moment moment;
};

void PrintTo(const MomentRow& row, std::ostream* out)
{
    *out << row.name;
}

// Holds each job's reader as it begins, before it takes the device, until
// the test lets it go.
class ReaderHold {
public:
    void Hold()
    {
        pipeline::SetReaderStartForTesting([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_started = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, kBound, [this] { return m_letGo; });
        });
    }
    bool WaitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [this] { return m_started; });
    }
    void LetGo()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_letGo = true;
        }
        m_changed.notify_all();
    }
    // Once no reader is held any more.
    ~ReaderHold() { pipeline::SetReaderStartForTesting(nullptr); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_letGo = false;
};

class SetUpCallAtAMoment : public SetUpBesideAJob, public ::testing::WithParamInterface<MomentRow> {
protected:
    void TearDown() override
    {
        // A reader still held goes on, so that the driver's end joins it
        // before the hold goes.
        if (readerHold)
            readerHold->LetGo();
        SetUpBesideAJob::TearDown();
        readerHold.reset();
    }

    // Runs the row's call on another thread and gives its answer.
    int32_t CallBeside()
    {
        int32_t result = -1;
        std::thread([&] { result = GetParam().call.call(); }).join();
        return result;
    }

    // One job of one page: the page, its side as the device sent it, and
    // whether its commands took the call's value.
    struct JobSeen {
        ReadPage page;
        qmsim::SentSide side;
        bool tookTheCall = false;
    };
    JobSeen Seen(const ReadPage& page, size_t sentBefore)
    {
        JobSeen seen;
        seen.page = page;
        const std::vector<qmsim::SentSide> sent = Sent();
        EXPECT_EQ(sent.size(), sentBefore + 1) << "one side";
        if (sent.size() > sentBefore)
            seen.side = sent[sentBefore];
        seen.tookTheCall = GetParam().call.tookIt(seen.side, device.get());
        return seen;
    }

    std::unique_ptr<ReaderHold> readerHold;
};

// The call answers 1 at every moment. Inside the job it changes nothing the
// job reads: the page is whole, byte for byte the side the device sent for
// the job's own set-up. After the job it is the next job's set-up.
TEST_P(SetUpCallAtAMoment, LeavesTheRunningJobAloneAndSetsUpTheNext)
{
    const MomentRow& row = GetParam();
    OpenModel(row.model);
    const Job job = PageJob(1);
    LoadFeeder(2);
    ASSERT_TRUE(SetUp(job));

    // The reader waits as it begins until the call has come back.
    if (row.moment == Moment::ReaderNotOnTheDevice) {
        readerHold = std::make_unique<ReaderHold>();
        readerHold->Hold();
    }
    if (row.moment == Moment::DeviceHoldsARead)
        device->Pages().PlanFault({1, 1, qmsim::PageFaultKind::HeldAnswer});
    if (device)
        device->ClearCommandLog();
    size_t before = Sent().size();

    int32_t answer = -1;
    ASSERT_EQ(StartScan(), 1);
    if (row.moment == Moment::ReaderNotOnTheDevice) {
        ASSERT_TRUE(readerHold->WaitUntilHeld()) << "no reader began";
        answer = CallBeside();
        readerHold->LetGo();
    }
    if (row.moment == Moment::DeviceHoldsARead) {
        ASSERT_TRUE(simulated->WaitUntilHolding(kBound)) << "the page's READ never came";
        answer = CallBeside();
        simulated->LetGo();
    }
    ReadPage page = ReadOpenPage(kReadSize);
    if (row.moment == Moment::BeforeTheStop)
        answer = CallBeside();
    page.stopResult = StopScan();
    EXPECT_EQ(EndScanJob(), 1);
    readerHold.reset();
    const JobSeen running = Seen(page, before);
    EXPECT_TRUE(Whole(running.page)) << "code " << running.page.code << ", status " << int(running.page.lastStatus);
    EXPECT_TRUE(running.page.bytes == CallerBytes(running.side, job))
        << running.page.bytes.size() << " bytes, not the side the device sent for the job";
    EXPECT_EQ(running.side.bytesPerLine, job.BytesPerLine()) << "the job's window";
    EXPECT_FALSE(running.tookTheCall) << "the running job took the call's " << row.call.name;
    if (row.moment != Moment::AfterTheJob) {
        EXPECT_EQ(answer, 1) << "code " << CodeOnThisThread();
        EXPECT_FALSE(Reserved());
        return;
    }

    // The next job takes a call made after the job's end.
    answer = CallBeside();
    EXPECT_EQ(answer, 1);
    if (device)
        device->ClearCommandLog();
    before = Sent().size();
    const ReadPage nextPage = ScanPage(kReadSize);
    EXPECT_EQ(EndScanJob(), 1);
    const JobSeen next = Seen(nextPage, before);
    EXPECT_TRUE(Whole(next.page)) << "code " << next.page.code;
    EXPECT_TRUE(next.tookTheCall) << "the next job left the call's " << row.call.name;
    EXPECT_FALSE(Reserved());
}

// Every call at every moment on a model that tunes the length and switches
// the strip; the parameters at the reader's start on the readers of the
// other families and on the sheet-fed model, which calibrates each page.
INSTANTIATE_TEST_SUITE_P(
    Moments, SetUpCallAtAMoment,
    ::testing::Values(
        MomentRow{"parameters before the reader has the device", kTuningModel, kParameters, Moment::ReaderNotOnTheDevice},
        MomentRow{"parameters while a READ is held", kTuningModel, kParameters, Moment::DeviceHoldsARead},
        MomentRow{"parameters before the stop", kTuningModel, kParameters, Moment::BeforeTheStop},
        MomentRow{"parameters after the job", kTuningModel, kParameters, Moment::AfterTheJob},
        MomentRow{"tuning before the reader has the device", kTuningModel, kTuning, Moment::ReaderNotOnTheDevice},
        MomentRow{"tuning while a READ is held", kTuningModel, kTuning, Moment::DeviceHoldsARead},
        MomentRow{"tuning before the stop", kTuningModel, kTuning, Moment::BeforeTheStop},
        MomentRow{"tuning after the job", kTuningModel, kTuning, Moment::AfterTheJob},
        MomentRow{"strip before the reader has the device", kTuningModel, kStrip, Moment::ReaderNotOnTheDevice},
        MomentRow{"strip while a READ is held", kTuningModel, kStrip, Moment::DeviceHoldsARead},
        MomentRow{"strip before the stop", kTuningModel, kStrip, Moment::BeforeTheStop},
        MomentRow{"strip after the job", kTuningModel, kStrip, Moment::AfterTheJob},
        MomentRow{"sheetfed, parameters before the reader has the device", "sheetfed", kParameters,
                  Moment::ReaderNotOnTheDevice},
        MomentRow{"cz8, parameters before the reader has the device", "cz8", kParameters,
                  Moment::ReaderNotOnTheDevice},
        MomentRow{"tz2200, parameters before the reader has the device", "tz2200", kParameters,
                  Moment::ReaderNotOnTheDevice},
        MomentRow{"tagged, parameters before the reader has the device", "tagged", kParameters,
                  Moment::ReaderNotOnTheDevice}),
    RowName());

}  // namespace
}  // namespace besidejob
}  // namespace qmtest
