// Cancelling and ending a job at any point: DoCancel, the read the caller is
// in, StopScan, EndScanJob and TerminateDriver each return within a second
// while the device is still sending, and the device is let go; a read that
// waits on a stalled device leaves within a second of a TerminateDriver on
// another thread. And what each call answers after a cancel, a device
// selected anew or the driver terminated: the one page start a cancel
// refuses, the cancelled page's stop, the parameters kept for the next job.
#include "ScanJobFixture.h"

#include <atomic>
#include <future>
#include <thread>

namespace qmtest {
namespace cancel_test {

using Clock = std::chrono::steady_clock;
constexpr auto kPromptly = std::chrono::milliseconds(1000);

enum class Point {
    BeforeTheFirstPage,
    AsThePageStarts,
    MidPage,
    WhileTheReadWaits,
    BetweenPages,
    AfterTheDuplexFront,
    EndWithoutStop,
    StopALeftFlatbedPage,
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
    {"terminate mid-page", Point::TerminateMidPage},
    {"terminate while the device stalls", Point::TerminateWhileTheDeviceStalls},
};

class Cancelling : public ScanJobTest, public ::testing::WithParamInterface<Case> {
protected:
    // Runs `call` and expects it back within a second; a call that does not
    // come back at all ends the test program rather than the test run.
    template <typename Call>
    auto Promptly(const char* what, Call call)
    {
        std::promise<void> done;
        std::thread watchdog([future = done.get_future(), what]() mutable {
            if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                fprintf(stderr, "%s did not return\n", what);
                std::abort();
            }
        });
        const Clock::time_point start = Clock::now();
        auto result = call();
        EXPECT_LT(Clock::now() - start, kPromptly) << what;
        done.set_value();
        watchdog.join();
        return result;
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
};

TEST_P(Cancelling, EveryCallReturnsPromptlyAndTheDeviceIsLetGo)
{
    const Point point = GetParam().point;
    const bool flatbed = point == Point::StopALeftFlatbedPage;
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
        Promptly("DoCancel", [] { return DoCancel(); });
        break;
    case Point::AsThePageStarts:
        ASSERT_EQ(start(), 1);
        Promptly("DoCancel", [] { return DoCancel(); });
        Promptly("ReadScanEx", [&] { return ReadSome(pageBytes); });
        Promptly("StopScan", [] { return StopScan(); });
        break;
    case Point::MidPage:
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadSome(50000), 1);
        Promptly("DoCancel", [] { return DoCancel(); });
        Promptly("ReadScanEx", [&] { return ReadSome(pageBytes); });
        Promptly("StopScan", [] { return StopScan(); });
        break;
    case Point::WhileTheReadWaits: {
        ASSERT_EQ(start(), 1);
        std::thread canceller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            DoCancel();
        });
        // The whole page: the read waits for blocks the slow link brings.
        Promptly("ReadScanEx", [&] { return ReadSome(pageBytes); });
        canceller.join();
        Promptly("StopScan", [] { return StopScan(); });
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
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadSome(50000), 1);
        break;
    case Point::StopALeftFlatbedPage:
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadSome(50000), 1);
        Promptly("StopScan", [] { return StopScan(); });
        break;
    case Point::TerminateMidPage:
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(ReadSome(50000), 1);
        Promptly("TerminateDriver", [] { return TerminateDriver(); });
        EXPECT_FALSE(device->Reserved());
        return;
    case Point::TerminateWhileTheDeviceStalls: {
        // The page's second READ gets no answer until the transfer's time
        // limit, far beyond a second: the read waits for bytes that do not
        // come until TerminateDriver on another thread cancels the job.
        constexpr unsigned kStallMs = 2500;
        CMacPlatform::SetBulkTimeoutMs(kStallMs);
        device->Pages().PlanFault({1, 2, qmsim::PageFaultKind::Timeout});
        ASSERT_EQ(start(), 1);
        Clock::duration terminating{};
        std::thread terminator([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const Clock::time_point begun = Clock::now();
            EXPECT_EQ(TerminateDriver(), 1);
            terminating = Clock::now() - begun;
        });
        EXPECT_EQ(Promptly("ReadScanEx", [&] { return ReadSome(pageBytes); }), 0);
        terminator.join();
        // The device reader leaves the stalled transfer at its time limit,
        // and TerminateDriver with it; a hang is far beyond.
        EXPECT_LT(terminating, std::chrono::milliseconds(kStallMs) + std::chrono::seconds(10));
        uint32_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        EXPECT_EQ(code, QM_ERR_STOP_BUTTON) << "the read's code";
        return;
    }
    }
    Promptly("EndScanJob", [] { return EndScanJob(); });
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
    PartOfAPage,    // StartScan and a quarter of the page read
    ReadCancelled,  // the next read fails with 159
    StopCancelled,  // StopScan returns 0 with 159
    Select,         // SelectDevice of the device in use: a new scanner object
    SetCode,        // a refused call leaves the code 151
    Terminate,      // TerminateDriver, which leaves the code as it found it (151)
    Start,          // InitializeDriver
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
    // Without a scanner object the cut page's calls and the next page start
    // say why they fail.
    {"terminating the driver under a page keeps the code and fails the page's calls and the next start",
     {Step::StartJob, Step::Parameters, Step::PartOfAPage, Step::SetCode, Step::Terminate, Step::ReadCancelled,
      Step::StopCancelled, Step::Refused, Step::Start, Step::Parameters, Step::Page, Step::EndJob},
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
    // A few milliseconds for a page, so that a part of it is read before its end.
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
        case Step::PartOfAPage: {
            ASSERT_EQ(StartScan(), 1);
            IO_STATUS2 io{};
            ASSERT_EQ(ReadOnce(pageBytes / 4, &io), 1);
            ASSERT_EQ(io.dwEffective, pageBytes / 4);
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
        }
    }
    EXPECT_FALSE(device->Reserved());
}

INSTANTIATE_TEST_SUITE_P(Cancels, CancelSequences, ::testing::ValuesIn(kSequences), RowName());

}  // namespace cancel_test
}  // namespace qmtest
