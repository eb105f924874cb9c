// Scanner buttons over the interrupt endpoint through libusb: a pressed
// button's report reaches ReadPushButton once, also while another thread
// sends commands (their transfers and the polls share libusb's event
// handling), a report that arrives during a job (delivered by the job's own
// transfers on its reader thread) is read after it, and stopping the driver
// ends the read that waits for the next one. A completion that another
// thread's transfer delivers keeps its report while the poll starts the next
// read.
#include "LibusbScanFixture.h"

#include "LibusbHost.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qmtest {
namespace {

using Clock = std::chrono::steady_clock;
using Report = std::array<uint8_t, 8>;

// Byte 0 bit 7: pressed; byte 1: the event; byte 6: the function number.
constexpr Report kScanPressed = {0x80, 1, 0, 0, 0, 0, 2, 0};

// Holds the interrupt read's completion on the thread that takes the hold,
// as soon as the read is marked over, until the test lets it go. Bounds far beyond a busy machine's delivery end a hang.
class CompletionHold {
public:
    CompletionHold() { qmusb::SetInterruptCompletionHookForTesting([this] { HoldHere(); }); }
    ~CompletionHold()
    {
        Release();
        qmusb::SetInterruptCompletionHookForTesting(nullptr);
    }

    // The calling thread is the one whose completion is held.
    void TakeOnThisThread()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holder = std::this_thread::get_id();
    }
    bool WaitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_held; });
    }
    bool Held()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    void HoldHere()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (std::this_thread::get_id() != m_holder || m_held)
            return;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
    }

    std::thread::id m_holder;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

class LibusbButtons : public LibusbScanTest {
protected:
    // The lines of what goes wrong, among them a cancel that gives up.
    const char* LogLevel() const override { return "1"; }

    // Polls as the application does until a report comes, or until a bound
    // far beyond a busy machine's delivery has passed.
    Report PollForReport()
    {
        const Clock::time_point end = Clock::now() + std::chrono::minutes(2);
        READBUTTONINDEX index{};
        do {
            EXPECT_EQ(ReadPushButton(&index), 1);
            if (index.Report[0] != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (Clock::now() < end);
        Report report;
        std::copy(index.Report, index.Report + 8, report.begin());
        return report;
    }

    Report ReadOnce()
    {
        READBUTTONINDEX index{};
        EXPECT_EQ(ReadPushButton(&index), 1);
        Report report;
        std::copy(index.Report, index.Report + 8, report.begin());
        return report;
    }
};

TEST_F(LibusbButtons, PressedButtonIsReadOnceAndStoppingEndsTheWaitingRead)
{
    Plug("default");
    ASSERT_EQ(Start(), 1) << gErrorCode;
    BUTTONINFO info{};
    ASSERT_EQ(InitialButton(&info), 1);
    EXPECT_EQ(info.ButtonNum, 3);
    EXPECT_EQ(ReadOnce(), Report{}) << "nothing pressed yet";

    simulated->PushReport(kScanPressed);
    EXPECT_EQ(PollForReport(), kScanPressed);
    EXPECT_EQ(ReadOnce(), Report{}) << "a report is handed out once";

    // A read waits for the next report; stopping the driver takes it back,
    // without giving up on it.
    TerminateDriver();
    EXPECT_FALSE(LogHas("*** USB interrupt read not cancelled; device left open"));
    const std::vector<UrbRecord> urbs = usbfs->Urbs();
    ASSERT_FALSE(urbs.empty());
    EXPECT_TRUE(std::any_of(urbs.begin(), urbs.end(), [](const UrbRecord& u) { return u.endpoint == 0x83 && u.discarded; }));
}

TEST_F(LibusbButtons, PolledWhileAnotherThreadSendsCommands)
{
    Plug("default");
    ASSERT_EQ(Start(), 1) << gErrorCode;
    BUTTONINFO info{};
    ASSERT_EQ(InitialButton(&info), 1);
    EXPECT_EQ(ReadOnce(), Report{});
    std::atomic<bool> commandsDone{false};
    std::vector<uint32_t> failures;
    std::thread commands([&] {
        for (int round = 0; round < 30; ++round) {
            uint8_t status = 0;
            if (GetADFStatus(&status) != 1) {
                uint32_t code = 0;
                GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
                failures.push_back(code);
            }
        }
        commandsDone = true;
    });
    simulated->PushReport(kScanPressed);
    int reports = 0;
    // Ends when the report came after the commands; the bound is far beyond
    // a busy machine's delivery.
    const Clock::time_point end = Clock::now() + std::chrono::minutes(2);
    while ((!commandsDone || reports == 0) && Clock::now() < end) {
        if (ReadOnce() == kScanPressed)
            reports++;
    }
    commands.join();
    EXPECT_EQ(failures, std::vector<uint32_t>()) << "codes of the commands that failed";
    EXPECT_EQ(reports, 1);
}

// The completion of the button read runs inside another thread's command
// transfer; the poll of this thread finds the read over and starts the next
// one before the completion has handed its report on. The report must
// survive that: it is read once, whole.
TEST_F(LibusbButtons, ReportHeldInAnotherThreadsTransferSurvivesThePollStartingTheNextRead)
{
    Plug("default");
    ASSERT_EQ(Start(), 1) << gErrorCode;
    BUTTONINFO info{};
    ASSERT_EQ(InitialButton(&info), 1);
    EXPECT_EQ(ReadOnce(), Report{}) << "the interrupt read is under way";
    simulated->PushReport(kScanPressed);

    CompletionHold hold;
    std::vector<uint32_t> failures;
    std::thread commands([&] {
        hold.TakeOnThisThread();
        // Commands until one of them has delivered the completion; only this
        // thread handles libusb's events meanwhile.
        for (int round = 0; round < 200 && !hold.Held(); ++round) {
            uint8_t status = 0;
            if (GetADFStatus(&status) != 1) {
                uint32_t code = 0;
                GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
                failures.push_back(code);
            }
        }
    });
    const bool held = hold.WaitUntilHeld();
    if (!held) {
        commands.join();
        FAIL() << "no command transfer delivered the button read";
    }
    // The read is marked over; this poll starts the next one in the same
    // transfer while the completion is held there, before it hands its
    // report on (a completion that copied the report only now would read
    // the next read's empty buffer).
    EXPECT_EQ(ReadOnce(), Report{});
    hold.Release();
    commands.join();
    EXPECT_EQ(PollForReport(), kScanPressed);
    EXPECT_EQ(ReadOnce(), Report{}) << "a report is handed out once";
    EXPECT_EQ(failures, std::vector<uint32_t>()) << "codes of the commands that failed";
}

TEST_F(LibusbButtons, ReportArrivingDuringAJobIsReadAfterIt)
{
    Plug("default");
    ASSERT_EQ(Start(), 1) << gErrorCode;
    BUTTONINFO info{};
    ASSERT_EQ(InitialButton(&info), 1);
    EXPECT_EQ(ReadOnce(), Report{});  // the interrupt read is under way
    LoadFeeder(2);
    Job job;
    SetGrayJob(1, 2, &job);
    EXPECT_EQ(ScanPage(16384).stopResult, 1);
    simulated->PushReport(kScanPressed);
    EXPECT_EQ(ScanPage(16384).stopResult, 1);
    EXPECT_EQ(EndScanJob(), 1);
    // The job's transfers reaped the report on the reader thread.
    const std::vector<UrbRecord> urbs = usbfs->Urbs();
    EXPECT_TRUE(std::any_of(urbs.begin(), urbs.end(), [](const UrbRecord& u) { return u.endpoint == 0x83 && u.actual == 8; }));
    EXPECT_EQ(ReadOnce(), kScanPressed);
}

}  // namespace
}  // namespace qmtest
