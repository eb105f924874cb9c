// Cancelling and ending a job at any point: DoCancel, the read the caller is
// in, StopScan, EndScanJob and TerminateDriver each come back while the
// device is still sending (its answer held back where the call must not
// wait for it), and the device is let go; a read that waits on a stalled
// device leaves on a TerminateDriver from another thread while the device
// still stalls. And what each call answers after a cancel, a device
// selected anew or the driver terminated: the one page start a cancel
// refuses, the cancelled page's stop, the parameters kept for the next job.
#include "ScanJobFixture.h"

#include "../support/GateSteps.h"
#include "../support/SetUpCalls.h"
#include "WaitUntil.h"

#include <future>
#include <thread>
#include <utility>

namespace qmtest {
namespace cancel_test {

using Clock = std::chrono::steady_clock;
// The waits between the test's threads: far beyond a busy machine's need
// (a page under ThreadSanitizer at idle priority takes many seconds), so
// that they only end a run that went wrong.
constexpr auto kBound = std::chrono::minutes(2);

enum class Point {
    BeforeTheFirstPage,
    AsThePageStarts,
    MidPage,
    WhileTheReadWaits,
    BetweenPages,
    AfterTheDuplexFront,
    EndWithoutStop,
    StopALeftFlatbedPage,
    StopAFlatbedPageBeforeItsAnswer,
    TerminateMidPage,
    TerminateWhileTheDeviceStalls,
};

struct Case {
    const char* name;
    Point point;
};

const Case kCases[] = {
    {"before the first page", Point::BeforeTheFirstPage},
    {"as the page starts", Point::AsThePageStarts},
    {"mid-page", Point::MidPage},
    {"while the read waits", Point::WhileTheReadWaits},
    {"between pages", Point::BetweenPages},
    {"after the duplex front", Point::AfterTheDuplexFront},
    {"end without stop", Point::EndWithoutStop},
    {"stop a flatbed page left part way", Point::StopALeftFlatbedPage},
    {"stop a flatbed page left part way before its held answer comes", Point::StopAFlatbedPageBeforeItsAnswer},
    {"terminate mid-page", Point::TerminateMidPage},
    {"terminate while the device stalls", Point::TerminateWhileTheDeviceStalls},
};

class Cancelling : public ScanJobTest, public ::testing::WithParamInterface<Case> {
protected:
    // The line that tells a flatbed page's stop has asked for the cancel is
    // at level 4.
    const char* LogLevel() const override
    {
        return GetParam().point == Point::StopAFlatbedPageBeforeItsAnswer ? "4" : "0";
    }

    // Runs `call`; a call that does not come back at all ends the test
    // program rather than the test run.
    template <typename Call>
    auto Returning(const char* what, Call call)
    {
        std::promise<void> done;
        std::thread watchdog([future = done.get_future(), what]() mutable {
            if (future.wait_for(kBound) != std::future_status::ready) {
                fprintf(stderr, "%s did not return\n", what);
                std::abort();
            }
        });
        auto result = call();
        done.set_value();
        watchdog.join();
        return result;
    }

    // Runs `call`, which must come back while the device still holds the
    // answer the job waits for: it does not wait for the device.
    template <typename Call>
    auto WhileTheDeviceHolds(const char* what, Call call)
    {
        auto result = Returning(what, call);
        EXPECT_TRUE(simulated->Holding()) << what << " waited for the device's answer";
        return result;
    }

    // Runs `call` as the device's held answer comes: it ends the transfer
    // in progress, which it waits for.
    template <typename Call>
    auto AsTheAnswerComes(const char* what, Call call)
    {
        simulated->LetGo();
        return Returning(what, call);
    }

    int32_t ReadSome(uint32_t size)
    {
        std::vector<uint8_t> buffer(size);
        IO_STATUS io{};
        io.pBuffer = buffer.data();
        io.dwRequest = size;
        return ReadScanEx(&io);
    }

    // A device whose link takes a sixteenth of a second for each block.
    void SlowLink(const std::shared_ptr<qmsim::SimDevice>& usb)
    {
        qmsim::LinkPacing pacing = qmsim::LinkPacing::Usb2();
        pacing.bytesPerSecond = 4e6;
        usb->SetPacing(pacing);
    }

    // The device holds the answer of the page's READ `read` back (the page
    // takes three READs; the first brings 261 600 bytes).
    void HoldRead(int read)
    {
        device->Pages().PlanFault({1, read, qmsim::PageFaultKind::HeldAnswer});
    }
    void WaitUntilTheDeviceHolds() { ASSERT_TRUE(simulated->WaitUntilHolding(kBound)) << "the device holds nothing"; }

    // A thread that makes `call` once the read of this thread is inside the
    // driver (the first call through the gate since `steps` watch it) and
    // the device holds the answer the read waits for: the call meets the
    // read waiting. A call that came before the read went in would find no
    // read to end, and a TerminateDriver would keep the read out until the
    // device's answer came.
    std::thread OnceTheReadIsIn(GateSteps& steps, std::function<void()> call)
    {
        return std::thread([this, &steps, call] {
            const bool in = steps.WaitFor(GateSteps::Step::EntryIn, 1, kBound);
            EXPECT_TRUE(in) << "the read did not come in";
            if (in && simulated->WaitUntilHolding(kBound))
                call();
        });
    }
};

TEST_P(Cancelling, EveryCallReturnsWhileTheDeviceIsStillSendingAndTheDeviceIsLetGo)
{
    const Point point = GetParam().point;
    const bool flatbed = point == Point::StopALeftFlatbedPage || point == Point::StopAFlatbedPageBeforeItsAnswer;
    OpenForScans(flatbed ? "flatbed" : "oem");
    SlowLink(host->Devices().front());
    device->Pages().LoadFeeder(3);
    Job job;
    job.mode = 2;
    job.method = flatbed ? 0 : point == Point::AfterTheDuplexFront ? 4 : 1;
    job.resolution = 300;
    job.width = 1200;
    job.length = 600;
    job.pages = flatbed ? 0 : 4;
    SCANPARAMETER p = job.Record();
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    const auto start = [] { return StartScan(); };
    const uint32_t pageBytes = job.BytesPerLine() * job.Lines();

    switch (point) {
    case Point::BeforeTheFirstPage:
        Returning("DoCancel", [] { return DoCancel(); });
        break;
    case Point::AsThePageStarts:
        HoldRead(1);
        ASSERT_EQ(start(), 1);
        WaitUntilTheDeviceHolds();
        WhileTheDeviceHolds("DoCancel", [] { return DoCancel(); });
        EXPECT_EQ(WhileTheDeviceHolds("ReadScanEx", [&] { return ReadSome(pageBytes); }), 0);
        AsTheAnswerComes("StopScan", [] { return StopScan(); });
        break;
    case Point::MidPage:
        HoldRead(2);
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadSome(50000), 1);
        WaitUntilTheDeviceHolds();
        WhileTheDeviceHolds("DoCancel", [] { return DoCancel(); });
        EXPECT_EQ(WhileTheDeviceHolds("ReadScanEx", [&] { return ReadSome(pageBytes); }), 0);
        AsTheAnswerComes("StopScan", [] { return StopScan(); });
        break;
    case Point::WhileTheReadWaits: {
        HoldRead(2);
        ASSERT_EQ(start(), 1);
        // The read asks for the whole page, of which the device holds the
        // rest: it waits until the cancel.
        GateSteps steps;
        std::thread canceller = OnceTheReadIsIn(steps, [] { DoCancel(); });
        EXPECT_EQ(WhileTheDeviceHolds("ReadScanEx", [&] { return ReadSome(pageBytes); }), 0);
        canceller.join();
        AsTheAnswerComes("StopScan", [] { return StopScan(); });
        break;
    }
    case Point::BetweenPages:
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadOpenPage(pageBytes).lastStatus & 0x02, 0x02);
        ASSERT_EQ(StopScan(), 1);
        break;
    case Point::AfterTheDuplexFront:
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadOpenPage(pageBytes).lastStatus & 0x02, 0x02);
        ASSERT_EQ(StopScan(), 1);
        break;
    case Point::EndWithoutStop:
        HoldRead(2);
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadSome(50000), 1);
        WaitUntilTheDeviceHolds();
        break;
    case Point::StopALeftFlatbedPage:
        HoldRead(2);
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadSome(50000), 1);
        WaitUntilTheDeviceHolds();
        AsTheAnswerComes("StopScan", [] { return StopScan(); });
        break;
    case Point::StopAFlatbedPageBeforeItsAnswer: {
        // StopScan comes while the device holds the answer of the page's
        // second READ, and waits for that transfer on another thread: the
        // answer comes only once the stop has asked for the cancel, so that
        // the device reader meets the cancel before it could ask for more.
        HoldRead(2);
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadSome(50000), 1);
        WaitUntilTheDeviceHolds();
        std::future<int32_t> stopped = std::async(std::launch::async, [] { return StopScan(); });
        EXPECT_TRUE(qmtest::waitUntil([&] { return LogHas("Stop_Scan.Flatbed call DoCancel"); }, kBound))
            << "the stop asked for no cancel";
        simulated->LetGo();
        Returning("StopScan", [&] { return stopped.get(); });
        EXPECT_EQ(DataCommands(0x28, 0x00).size(), 2u) << "the image READs: the stop read the rest of the page";
        break;
    }
    case Point::TerminateMidPage:
        HoldRead(2);
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadSome(50000), 1);
        WaitUntilTheDeviceHolds();
        AsTheAnswerComes("TerminateDriver", [] { return TerminateDriver(); });
        EXPECT_FALSE(device->Reserved());
        return;
    case Point::TerminateWhileTheDeviceStalls: {
        // The page's second READ gets no answer: the read waits for bytes
        // that do not come until TerminateDriver on another thread cancels
        // the job; it comes back while the device still stalls, and the
        // stalled transfer ends at its time limit.
        HoldRead(2);
        ASSERT_EQ(start(), 1);
        GateSteps steps;
        std::thread terminator = OnceTheReadIsIn(steps, [] { EXPECT_EQ(TerminateDriver(), 1); });
        EXPECT_EQ(WhileTheDeviceHolds("ReadScanEx", [&] { return ReadSome(pageBytes); }), 0);
        simulated->LetGo(true);
        // The device reader leaves the stalled transfer, and TerminateDriver with it.
        Returning("TerminateDriver", [&] {
            terminator.join();
            return 1;
        });
        uint32_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        EXPECT_EQ(code, QM_ERR_STOP_BUTTON) << "the read's code";
        return;
    }
    }
    AsTheAnswerComes("EndScanJob", [] { return EndScanJob(); });
    EXPECT_FALSE(device->Reserved());
    // No sheet was started after the end was asked for.
    EXPECT_LE(device->Pages().PagesStarted(), 1);
}

INSTANTIATE_TEST_SUITE_P(Points, Cancelling, ::testing::ValuesIn(kCases), RowName());

// ---- Sequences of a cancel and the calls around it ----

enum class Step {
    Cancel,
    StartJob,
    EndJob,
    EndJobFromAnotherThread,
    Parameters,
    Page,           // StartScan, the whole page read, StopScan: the next sheet as sent
    Stop,           // StopScan returns 1
    Refused,        // StartScan refused with 159, no sheet fed
    RefusedAsIs,    // StartScan refused, no sheet fed, the code as it was
    PartOfAPage,    // StartScan and a quarter of the page read, the whole page sent
    ReadCancelled,  // the next read fails with 159
    StopCancelled,  // StopScan returns 0 with 159
    Select,         // SelectDevice of the device in use: a new scanner object
    SetCode,        // a refused call leaves the code 151
    Terminate,      // TerminateDriver, which leaves the code as it found it (151)
    Start,          // InitializeDriver
    List,           // GetDeviceList, which lists the device
    RefusedSetUp,   // SelectDevice and GetDeviceList refused for their arguments or an absent device, each with its code
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
    uint8_t pages = 0;  // the job's page count (0: each page ends the job)
};

const Sequence kSequences[] = {
    // A caller that never starts a job of its own: a cancel with no job open
    // is cleared by the job its parameters open.
    {"a cancel with no job open is cleared when the next job opens",
     {Step::Cancel, Step::Parameters, Step::Page, Step::Parameters, Step::Page, Step::EndJob}},
    {"a cancel after the caller ended its job is cleared by the page start that opens the next",
     {Step::Parameters, Step::Page, Step::EndJob, Step::Cancel, Step::Page, Step::EndJob}},
    // Each page's stop ends the driver's job, but the caller's job goes on
    // until it ends it: a cancel between its pages refuses the next page.
    {"a cancel between the pages of the caller's job refuses the next page once",
     {Step::Parameters, Step::Page, Step::Cancel, Step::Parameters, Step::Refused, Step::Parameters, Step::Page,
      Step::EndJob}},
    {"the refusal that ends a cancelled job uses the cancel up",
     {Step::StartJob, Step::Parameters, Step::Cancel, Step::Refused, Step::Parameters, Step::Page, Step::EndJob}},
    {"a job the caller starts clears a cancel made with no job open",
     {Step::Cancel, Step::StartJob, Step::Parameters, Step::Page, Step::EndJob}},
    {"ending the job clears the cancel",
     {Step::StartJob, Step::Parameters, Step::Cancel, Step::EndJob, Step::Parameters, Step::Page, Step::EndJob}},
    {"a stop right after a cancel mid-page reports the page cancelled",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::Cancel, Step::StopCancelled, Step::EndJob}},
    {"the parameters kept after a cancelled page scan the next job's page",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::Cancel, Step::ReadCancelled, Step::StopCancelled,
      Step::EndJob, Step::StartJob, Step::Page, Step::EndJob}},
    {"the parameters kept after a cancel and the job's end scan the next job's page",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::Cancel, Step::EndJob, Step::StartJob, Step::Page,
      Step::EndJob}},
    {"a job ended from another thread under a page fails its stop until the next page",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::EndJobFromAnotherThread, Step::StopCancelled,
      Step::Parameters, Step::Page, Step::EndJob}},
    {"a page stopped part way inside a job leaves the next page whole",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::Stop, Step::Page, Step::EndJob},
     3},
    // A device selected with no call in progress is a new scanner object:
    // its first job scans however the caller opens it.
    {"a device selected between the pages of a job scans the next job its parameters open",
     {Step::StartJob, Step::Parameters, Step::Page, Step::Select, Step::Parameters, Step::Page, Step::EndJob},
     3},
    {"a device selected between the pages of a job scans the next job the caller starts",
     {Step::StartJob, Step::Parameters, Step::Page, Step::Select, Step::StartJob, Step::Parameters, Step::Page,
      Step::EndJob},
     3},
    {"a device selected under a page fails the page's read and stop, and the next job scans",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::Select, Step::ReadCancelled, Step::StopCancelled,
      Step::Parameters, Step::Page, Step::EndJob},
     3},
    // The device list leaves the caller's job as it was.
    {"a device list between the pages of the caller's job leaves the next page to scan",
     {Step::StartJob, Step::Parameters, Step::Page, Step::List, Step::Page, Step::Page, Step::EndJob},
     3},
    {"a device list between pages that each end the job leaves the next page to scan",
     {Step::Parameters, Step::Page, Step::List, Step::Parameters, Step::Page, Step::List, Step::Page, Step::EndJob}},
    // So do the set-up calls refused before they touch anything.
    {"set-up calls refused between the pages of the caller's job leave the next page to scan",
     {Step::StartJob, Step::Parameters, Step::Page, Step::RefusedSetUp, Step::Page, Step::Page, Step::EndJob},
     3},
    {"set-up calls refused between pages that each end the job leave the next page to scan",
     {Step::Parameters, Step::Page, Step::RefusedSetUp, Step::Parameters, Step::Page, Step::EndJob}},
    // Without a scanner object the cut page's calls and the next page start
    // say why they fail.
    {"terminating the driver under a page keeps the code and fails the page's calls and the next start",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::SetCode, Step::Terminate, Step::ReadCancelled,
      Step::StopCancelled, Step::Refused, Step::Start, Step::Parameters, Step::Page, Step::EndJob},
     3},
    {"the page start refused after a terminate under a page uses the cut page up",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::SetCode, Step::Terminate, Step::Refused,
      Step::SetCode, Step::RefusedAsIs, Step::Start, Step::Parameters, Step::Page, Step::EndJob},
     3},
    {"terminating the driver between pages cuts no page",
     {Step::StartJob, Step::Parameters, Step::Page, Step::SetCode, Step::Terminate, Step::RefusedAsIs, Step::Start,
      Step::Parameters, Step::Page, Step::EndJob},
     3},
    {"the driver started right after a terminate under a page takes the cut page over",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::SetCode, Step::Terminate, Step::Start,
      Step::ReadCancelled, Step::StopCancelled, Step::Parameters, Step::Page, Step::EndJob},
     3},
};

class CancelSequences : public ScanJobTest, public ::testing::WithParamInterface<Sequence> {
protected:
    static uint32_t Code()
    {
        uint32_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        return code;
    }

    int32_t ReadOnce(uint32_t size, IO_STATUS2* io)
    {
        buffer.resize(size);
        *io = IO_STATUS2{};
        io->dwStructSize = sizeof *io;
        io->pFrontBuffer = buffer.data();
        io->dwBufferSize = size;
        return ReadScanEx2(io);
    }

    std::vector<uint8_t> buffer;
};

TEST_P(CancelSequences, EachCallAnswersAsTheCancelLeftTheJob)
{
    // The device scans whole groups of 16 pixels, and the driver cuts its
    // lines to the caller's width: a page read without the caller's
    // parameters would not come out as the caller asked.
    OpenForScans("default", [](qmsim::ModelDescription& m) { m.inquiry.grayPixelBound = 16; });
    // A few milliseconds for a page, as on a device's link.
    qmsim::LinkPacing pacing = qmsim::LinkPacing::Usb2();
    pacing.bytesPerSecond = 4e6;
    host->Devices().front()->SetPacing(pacing);
    device->Pages().LoadFeeder(5);
    Job job;
    job.method = 1;
    job.pages = GetParam().pages;
    job.resolution = 200;
    job.width = 603;  // 402 pixels
    job.length = 300;
    const uint32_t pageBytes = job.BytesPerLine() * job.Lines();
    int step = 0;
    for (const Step s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        switch (s) {
        case Step::Cancel:
            EXPECT_EQ(DoCancel(), 1);
            break;
        case Step::StartJob:
            EXPECT_EQ(StartScanJob(), 1);
            break;
        case Step::EndJob:
            EXPECT_EQ(EndScanJob(), 1);
            break;
        case Step::EndJobFromAnotherThread: {
            std::thread other([] { EndScanJob(); });
            other.join();
            break;
        }
        case Step::Parameters: {
            SCANPARAMETER p = job.Record();
            EXPECT_EQ(SetScanParameter(&p), 1) << Code();
            break;
        }
        case Step::Page: {
            const size_t before = device->Pages().SentSides().size();
            const ReadPage page = ScanPage(65536);
            EXPECT_EQ(page.stopResult, 1) << page.code;
            const std::vector<qmsim::SentSide> sent = device->Pages().SentSides();
            ASSERT_EQ(sent.size(), before + 1) << "one sheet fed";
            EXPECT_TRUE(page.bytes == Expected(sent[before], job.BytesPerLine()))
                << page.bytes.size() << " bytes, not the sheet fed as the caller asked for it";
            break;
        }
        case Step::Stop:
            EXPECT_EQ(StopScan(), 1) << Code();
            break;
        case Step::Refused: {
            const int started = device->Pages().PagesStarted();
            EXPECT_EQ(StartScan(), 0);
            EXPECT_EQ(Code(), QM_ERR_STOP_BUTTON);
            EXPECT_EQ(device->Pages().PagesStarted(), started) << "no sheet fed";
            break;
        }
        case Step::RefusedAsIs: {
            const int started = device->Pages().PagesStarted();
            const uint32_t before = Code();
            EXPECT_EQ(StartScan(), 0);
            EXPECT_EQ(Code(), before);
            EXPECT_EQ(device->Pages().PagesStarted(), started) << "no sheet fed";
            break;
        }
        case Step::PartOfAPage: {
            ASSERT_EQ(StartScan(), 1);
            IO_STATUS2 io{};
            ASSERT_EQ(ReadOnce(pageBytes / 4, &io), 1);
            ASSERT_EQ(io.dwEffective, pageBytes / 4);
            // What follows meets the rest of the page in the driver, whatever
            // the machine's speed: the device reader has let the device go.
            const Clock::time_point giveUp = Clock::now() + kBound;
            while (device->Reserved() && Clock::now() < giveUp)
                std::this_thread::yield();
            ASSERT_FALSE(device->Reserved()) << "the device still sends the page";
            break;
        }
        case Step::ReadCancelled: {
            IO_STATUS2 io{};
            EXPECT_EQ(ReadOnce(pageBytes, &io), 0);
            EXPECT_EQ(io.byStatus[0] & 0x01, 0) << "no more data will come";
            EXPECT_EQ(Code(), QM_ERR_STOP_BUTTON);
            break;
        }
        case Step::StopCancelled:
            EXPECT_EQ(StopScan(), 0);
            EXPECT_EQ(Code(), QM_ERR_STOP_BUTTON);
            break;
        case Step::Select: {
            char name[256] = {};
            GetOperatingDeviceName(name, sizeof name);
            EXPECT_EQ(SelectDevice(name), 1) << Code();
            break;
        }
        case Step::SetCode:
            EXPECT_EQ(GetScannerStatusEx(nullptr, nullptr, nullptr, nullptr), 0);
            break;
        case Step::Terminate:
            EXPECT_EQ(TerminateDriver(), 1);
            EXPECT_EQ(Code(), QM_ERR_PARAMETER_CHECK) << "the code TerminateDriver found";
            break;
        case Step::Start:
            EXPECT_EQ(InitializeDriver(), 1) << Code();
            break;
        case Step::RefusedSetUp: {
            // Each tells its own reason, also inside the caller's job, whose
            // page has no code; the driver's code holds none before each.
            const std::pair<int32_t (*)(), uint32_t> refusals[] = {
                {SelectNoDevice, QM_ERR_PARAMETER_CHECK},  {SelectANameTooLong, QM_ERR_PARAMETER_CHECK},
                {SelectADeviceNotAttached, QM_ERR_NOT_FOUND}, {ListIntoNothing, QM_ERR_PARAMETER_CHECK},
                {ListWithoutACount, QM_ERR_PARAMETER_CHECK}};
            for (const auto& [refused, reason] : refusals) {
                gErrorCode = 0;
                EXPECT_EQ(refused(), 0);
                EXPECT_EQ(Code(), reason);
            }
            break;
        }
        case Step::List: {
            DeviceInformation* list = nullptr;
            uint32_t count = 0;
            EXPECT_EQ(GetDeviceList(&list, &count, 2), 1) << Code();
            EXPECT_EQ(count, 1u);
            DestroyDeviceList(list);
            break;
        }
        }
    }
    EXPECT_FALSE(device->Reserved());
}

INSTANTIATE_TEST_SUITE_P(Cancels, CancelSequences, ::testing::ValuesIn(kSequences), RowName());

}  // namespace cancel_test
}  // namespace qmtest
