// The libusb back end of the USB host interface on a device that libusb
// really opens: a simulated scanner on the emulated bus. Listing, opening,
// the configuration and its endpoints, claiming, bulk transfers, the
// interrupt read and its cancel, and what each fault of the link gives; and
// the handle used on one thread while its read's completion is held on
// another.
#include "EmulatedUsbBus.h"
#include "LibusbHost.h"
#include "ScsiDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qmtest {
namespace {

using namespace qmusb;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kBulkIn = 0x81;
constexpr uint8_t kBulkOut = 0x02;
constexpr uint8_t kInterruptIn = 0x83;
// Far beyond any transfer the device answers, on a busy machine too.
constexpr unsigned kTimeoutMs = 30000;

// INQUIRY for 36 bytes; the device answers the data, then a status byte.
const uint8_t kInquiry[10] = {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0};

class LibusbHostDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        usbfs = EmulatedUsbBus::Get().PlugModel("default");
        ASSERT_NE(usbfs, nullptr);
        host = MakeLibusbHost();
        ASSERT_NE(host, nullptr);
    }

    void TearDown() override
    {
        handle.reset();
        host.reset();
        EmulatedUsbBus::Get().UnplugAll();
    }

    // The simulated scanners libusb lists.
    std::vector<UsbDeviceInfo> Scanners() const
    {
        std::vector<UsbDeviceInfo> devices, scanners;
        EXPECT_EQ(host->enumerate(&devices), USB_OK);
        for (const UsbDeviceInfo& info : devices)
            if (info.vendorId == 0x3f2a)
                scanners.push_back(info);
        return scanners;
    }

    void OpenAndClaim()
    {
        const std::vector<UsbDeviceInfo> scanners = Scanners();
        ASSERT_EQ(scanners.size(), 1u);
        ASSERT_EQ(host->open(scanners[0].key, &handle), USB_OK);
        ASSERT_EQ(handle->claimInterface(0), USB_OK);
    }

    void Send(const uint8_t* block, size_t length)
    {
        size_t done = 0;
        ASSERT_EQ(handle->bulkWrite(kBulkOut, block, length, &done, kTimeoutMs), USB_OK);
        ASSERT_EQ(done, length);
    }

    // One read; `data` gets what came.
    int Read(size_t length, std::vector<uint8_t>* data, unsigned timeoutMs = kTimeoutMs)
    {
        data->assign(length, 0);
        size_t done = 0;
        const int status = handle->bulkRead(kBulkIn, data->data(), length, &done, timeoutMs);
        data->resize(done);
        return status;
    }

    // The inquiry record the device holds, read through the simulated device itself.
    std::vector<uint8_t> InquiryOfTheDevice() const
    {
        const qmsim::InquiryImage image = usbfs->FunctionAs<qmsim::ScsiDevice>()->Inquiry();
        return std::vector<uint8_t>(image.begin(), image.begin() + 36);
    }

    std::shared_ptr<UsbfsDevice> usbfs;
    std::shared_ptr<UsbHost> host;
    std::unique_ptr<UsbDeviceHandle> handle;
};

TEST_F(LibusbHostDevice, ListsOpensAndTalksToTheEmulatedScanner)
{
    const std::vector<UsbDeviceInfo> scanners = Scanners();
    ASSERT_EQ(scanners.size(), 1u);
    const UsbDeviceInfo& info = scanners[0];
    EXPECT_EQ(info.productId, 0x0101);
    EXPECT_EQ(info.speed, 3);
    EXPECT_EQ(info.status, USB_OK);
    char name[32];
    snprintf(name, sizeof name, "usb-001-%03d", usbfs->DeviceNumber());
    EXPECT_EQ(info.name, name);
    EXPECT_EQ(info.path, "1-1");
    EXPECT_EQ(info.locationId, 0x01100000u);

    ASSERT_EQ(host->open(info.key, &handle), USB_OK);
    int count = 0;
    ASSERT_EQ(handle->configurationCount(&count), USB_OK);
    EXPECT_EQ(count, 1);
    UsbConfiguration configuration;
    ASSERT_EQ(handle->configuration(0, &configuration), USB_OK);
    EXPECT_EQ(configuration.value, 1);
    EXPECT_EQ(configuration.interfaceCount, 1);
    ASSERT_EQ(configuration.firstInterfaceEndpoints.size(), 3u);
    const UsbEndpoint& interrupt = configuration.firstInterfaceEndpoints[2];
    EXPECT_EQ(configuration.firstInterfaceEndpoints[0].address, kBulkIn);
    EXPECT_EQ(configuration.firstInterfaceEndpoints[0].maxPacketSize, 512);
    EXPECT_EQ(configuration.firstInterfaceEndpoints[1].address, kBulkOut);
    EXPECT_EQ(interrupt.address, kInterruptIn);
    EXPECT_EQ(interrupt.type, USB_TRANSFER_INTERRUPT);
    EXPECT_EQ(interrupt.interval, 8);
    int active = 0;
    ASSERT_EQ(handle->activeConfiguration(&active), USB_OK);
    EXPECT_EQ(active, 1);
    ASSERT_EQ(handle->setConfiguration(1), USB_OK);
    ASSERT_EQ(handle->claimInterface(0), USB_OK);

    Send(kInquiry, sizeof kInquiry);
    std::vector<uint8_t> data;
    ASSERT_EQ(Read(36, &data), USB_OK);
    EXPECT_EQ(data, InquiryOfTheDevice());
    ASSERT_EQ(Read(64, &data), USB_OK);
    EXPECT_EQ(data, std::vector<uint8_t>{0}) << "a short packet ends the read at the status byte";

    EXPECT_EQ(handle->releaseInterface(0), USB_OK);
    EXPECT_EQ(handle->reset(), USB_OK);
    handle.reset();
    const UsbfsCounters counters = usbfs->Counters();
    EXPECT_EQ(counters.opens, 1);
    EXPECT_EQ(counters.resets, 1);
    EXPECT_EQ(counters.setConfigurations, 1);
}

// ---- Faults of the link ----

struct FaultCase {
    const char* name;
    UrbFault fault;
    int status;         // of the read the fault hits
    size_t bytes;       // what that read brings
    bool answerLater;   // the rest of the answer is read after it
};

class LinkFaults : public LibusbHostDevice, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LinkFaults, GiveTheirStatusAndTheLinkWorksOn)
{
    const FaultCase& c = GetParam();
    OpenAndClaim();
    Send(kInquiry, sizeof kInquiry);
    usbfs->FailUrb(c.fault, UrbPipe::BulkIn);
    const unsigned timeoutMs = c.fault == UrbFault::Timeout ? 200 : kTimeoutMs;
    std::vector<uint8_t> data;
    const int discards = usbfs->Counters().discards;
    EXPECT_EQ(Read(36, &data, timeoutMs), c.status);
    // libusb discards a transfer that waited out its limit.
    EXPECT_EQ(usbfs->Counters().discards - discards, c.fault == UrbFault::Timeout ? 1 : 0)
        << "only a read that gets no answer waits out its time limit";
    EXPECT_EQ(data.size(), c.bytes);

    if (c.fault == UrbFault::Removal) {
        EXPECT_TRUE(Scanners().empty());
        return;
    }
    // What the device still has to say arrives: the rest of the record and its status.
    const std::vector<uint8_t> record = InquiryOfTheDevice();
    if (c.answerLater) {
        std::vector<uint8_t> rest;
        ASSERT_EQ(Read(36 - data.size(), &rest), USB_OK);
        data.insert(data.end(), rest.begin(), rest.end());
        EXPECT_EQ(data, record);
    }
    ASSERT_EQ(Read(1, &data), USB_OK);
    EXPECT_EQ(data, std::vector<uint8_t>{0});
    EXPECT_FALSE(usbfs->Halted(kBulkIn));
    if (c.fault == UrbFault::Timeout) {
        const std::vector<UrbRecord> urbs = usbfs->Urbs();
        EXPECT_TRUE(std::any_of(urbs.begin(), urbs.end(), [](const UrbRecord& u) { return u.discarded; }))
            << "the host took the timed-out URB back";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urbs, LinkFaults,
    ::testing::Values(FaultCase{"ShortPacket", UrbFault::ShortPacket, USB_OK, 18, true},
                      FaultCase{"Timeout", UrbFault::Timeout, USB_ERROR_TIMEOUT, 0, true},
                      // A stalled endpoint is cleared by the host, so the next transfer passes.
                      FaultCase{"Stall", UrbFault::Stall, USB_ERROR_PIPE, 0, true},
                      FaultCase{"Error", UrbFault::Error, USB_ERROR_IO, 0, true},
                      FaultCase{"Removal", UrbFault::Removal, USB_ERROR_NO_DEVICE, 0, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// ---- The interrupt read ----

struct Completions {
    std::mutex mutex;
    std::vector<int> statuses;
    std::vector<std::vector<uint8_t>> reports;

    UsbDeviceHandle::Completion Callback()
    {
        return [this](int status, const uint8_t* data, size_t length) {
            std::lock_guard<std::mutex> lock(mutex);
            statuses.push_back(status);
            reports.emplace_back(data, data + length);
        };
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses.size();
    }
};

// Pumps events until `done`, or until a bound far beyond a busy machine's
// delivery has passed.
template <class Done>
bool PumpUntil(UsbHost& host, Done done)
{
    const Clock::time_point end = Clock::now() + std::chrono::minutes(2);
    while (!done() && Clock::now() < end)
        host.handleEvents(10);
    return done();
}

TEST_F(LibusbHostDevice, InterruptReadDeliversTheReportAndACancelEndsIt)
{
    OpenAndClaim();
    Completions completions;
    ASSERT_EQ(handle->submitInterruptRead(kInterruptIn, 8, completions.Callback()), USB_OK);
    EXPECT_TRUE(handle->interruptReadPending());
    EXPECT_EQ(handle->submitInterruptRead(kInterruptIn, 8, completions.Callback()), USB_ERROR_BUSY);
    host->handleEvents(0);
    EXPECT_EQ(completions.Count(), 0u) << "no report yet";

    usbfs->Sim()->PushReport({0x80, 1, 0, 0, 0, 0, 3, 0});
    ASSERT_TRUE(PumpUntil(*host, [&] { return completions.Count() == 1; }));
    EXPECT_EQ(completions.statuses[0], USB_OK);
    EXPECT_EQ(completions.reports[0], (std::vector<uint8_t>{0x80, 1, 0, 0, 0, 0, 3, 0}));
    EXPECT_FALSE(handle->interruptReadPending());

    // A pending read is cancelled: its completion runs before the cancel
    // returns (a cancel that gave up on it would return without).
    ASSERT_EQ(handle->submitInterruptRead(kInterruptIn, 8, completions.Callback()), USB_OK);
    handle->cancelInterruptRead();
    ASSERT_EQ(completions.Count(), 2u);
    EXPECT_EQ(completions.statuses[1], USB_ERROR_CANCELLED);
    EXPECT_FALSE(handle->interruptReadPending());
}

// An interrupt read takes a report of up to 64 bytes (button reports are
// 8), handed on whole; a read of no bytes or of more than 64 is refused
// before anything goes to the device, rather than taken and its report cut
// to what the completion keeps. The device has a report of the read's
// length waiting, with bytes that differ from one place to the next.
struct ReadLength {
    const char* name;
    size_t length;
    int submitted;  // what the submit answers
};

void PrintTo(const ReadLength& row, std::ostream* out)
{
    *out << row.name;
}

class InterruptReadLength : public LibusbHostDevice, public ::testing::WithParamInterface<ReadLength> {
protected:
    // Outlives the handle, whose end cancels a read still under way.
    Completions completions;
};

TEST_P(InterruptReadLength, ReportIsHandedOnWholeOrTheReadIsRefused)
{
    const ReadLength& row = GetParam();
    OpenAndClaim();
    std::vector<uint8_t> report(row.length);
    for (size_t i = 0; i < report.size(); ++i)
        report[i] = static_cast<uint8_t>(0x80 + i);
    usbfs->Sim()->PushInterruptBytes(report);
    const int submitted = handle->submitInterruptRead(kInterruptIn, row.length, completions.Callback());
    ASSERT_EQ(submitted, row.submitted);
    if (submitted != USB_OK) {
        EXPECT_FALSE(handle->interruptReadPending());
        return;
    }
    ASSERT_TRUE(PumpUntil(*host, [&] { return completions.Count() == 1; }));
    EXPECT_EQ(completions.statuses[0], USB_OK);
    EXPECT_EQ(completions.reports[0], report);
}

INSTANTIATE_TEST_SUITE_P(LibusbHostDevice, InterruptReadLength,
                         ::testing::Values(ReadLength{"NoBytes", 0, USB_ERROR_INVALID_PARAM},
                                           ReadLength{"ButtonReport", 8, USB_OK},
                                           ReadLength{"Longest", 64, USB_OK},
                                           ReadLength{"OneByteLonger", 65, USB_ERROR_INVALID_PARAM},
                                           ReadLength{"APage", 4096, USB_ERROR_INVALID_PARAM}),
                         [](const ::testing::TestParamInfo<ReadLength>& info) { return std::string(info.param.name); });

TEST_F(LibusbHostDevice, StalledInterruptEndpointIsClearedForTheNextRead)
{
    OpenAndClaim();
    Completions completions;
    usbfs->FailUrb(UrbFault::Stall, UrbPipe::InterruptIn);
    ASSERT_EQ(handle->submitInterruptRead(kInterruptIn, 8, completions.Callback()), USB_OK);
    ASSERT_TRUE(PumpUntil(*host, [&] { return completions.Count() == 1; }));
    EXPECT_EQ(completions.statuses[0], USB_ERROR_PIPE);
    EXPECT_FALSE(usbfs->Halted(kInterruptIn));

    usbfs->Sim()->PushReport({0x80, 1, 0, 0, 0, 0, 1, 0});
    ASSERT_EQ(handle->submitInterruptRead(kInterruptIn, 8, completions.Callback()), USB_OK);
    ASSERT_TRUE(PumpUntil(*host, [&] { return completions.Count() == 2; }));
    EXPECT_EQ(completions.statuses[1], USB_OK);
    EXPECT_EQ(completions.reports[1], (std::vector<uint8_t>{0x80, 1, 0, 0, 0, 0, 1, 0}));
}

// ---- A completion held on the thread that delivers it ----

// Holds the first completion it is given, on the thread that delivers it,
// until the test lets it go. Its signals are relaxed atomics, which order
// nothing between the threads: what the handle's calls on the two threads
// see of each other, they see through the handle's own lock, and
// ThreadSanitizer judges that lock alone. Bounds far beyond a busy
// machine's delivery end a hang.
class RelaxedHold {
public:
    void HoldHere()
    {
        if (m_held.exchange(true, std::memory_order_relaxed))
            return;
        Wait(m_go);
    }
    bool WaitUntilHeld() { return Wait(m_held); }
    void LetGo() { m_go.store(true, std::memory_order_relaxed); }

private:
    static bool Wait(const std::atomic<bool>& flag)
    {
        const Clock::time_point end = Clock::now() + std::chrono::minutes(2);
        while (!flag.load(std::memory_order_relaxed) && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return flag.load(std::memory_order_relaxed);
    }

    std::atomic<bool> m_held{false};
    std::atomic<bool> m_go{false};
};

// What the test's thread does while the read's completion is held.
enum class BesideTheCompletion {
    AsksWhetherAReadIsPending,
    StartsTheNextRead,
    Cancels,
    // The cancel of the handle's end gives up on the held completion after
    // its bound: the handle keeps its memory open (which a leak check would
    // report), so the row runs under ThreadSanitizer alone.
    ClosesTheHandle,
};

struct HeldCompletionRow {
    const char* name;
    BesideTheCompletion beside;
};

void PrintTo(const HeldCompletionRow& row, std::ostream* out)
{
    *out << row.name;
}

class HeldCompletion : public LibusbHostDevice, public ::testing::WithParamInterface<HeldCompletionRow> {
protected:
    // Outlive the handle, whose end may leave a completion to come.
    Completions completions;
    RelaxedHold hold;
};

// A report comes for the pending read; another thread pumps the events and
// its completion is held there, the read marked over. Meanwhile this thread
// uses the handle: the read is no longer pending, the next read starts in
// the same transfer, a cancel returns once the completion has run.
TEST_P(HeldCompletion, TheHandleServesAnotherThreadMeanwhile)
{
    const HeldCompletionRow& row = GetParam();
#if !defined(__SANITIZE_THREAD__)
    if (row.beside == BesideTheCompletion::ClosesTheHandle)
        GTEST_SKIP() << "the handle's end keeps its memory: a ThreadSanitizer row";
#endif
    OpenAndClaim();
    const std::array<uint8_t, 8> first = {0x80, 1, 0, 0, 0, 0, 3, 0};
    const std::array<uint8_t, 8> second = {0x80, 1, 0, 0, 0, 0, 4, 0};
    const UsbDeviceHandle::Completion record = completions.Callback();
    ASSERT_EQ(handle->submitInterruptRead(kInterruptIn, 8,
                                          [this, record](int status, const uint8_t* data, size_t length) {
                                              hold.HoldHere();
                                              record(status, data, length);
                                          }),
              USB_OK);
    const size_t expected = row.beside == BesideTheCompletion::StartsTheNextRead ? 2 : 1;
    usbfs->Sim()->PushReport(first);
    bool delivered = false;
    std::thread events([&] { delivered = PumpUntil(*host, [&] { return completions.Count() >= expected; }); });
    if (!hold.WaitUntilHeld()) {
        hold.LetGo();
        events.join();
        FAIL() << "the completion never came";
    }

    switch (row.beside) {
    case BesideTheCompletion::AsksWhetherAReadIsPending:
        EXPECT_FALSE(handle->interruptReadPending());
        hold.LetGo();
        break;
    case BesideTheCompletion::StartsTheNextRead:
        EXPECT_EQ(handle->submitInterruptRead(kInterruptIn, 8, completions.Callback()), USB_OK);
        EXPECT_TRUE(handle->interruptReadPending());
        hold.LetGo();
        usbfs->Sim()->PushReport(second);
        break;
    case BesideTheCompletion::Cancels: {
        std::thread letGo([this] { hold.LetGo(); });
        handle->cancelInterruptRead();
        EXPECT_EQ(completions.Count(), 1u) << "the cancel returned before the completion had run";
        EXPECT_FALSE(handle->interruptReadPending());
        letGo.join();
        break;
    }
    case BesideTheCompletion::ClosesTheHandle:
        handle.reset();
        hold.LetGo();
        break;
    }
    events.join();

    EXPECT_TRUE(delivered);
    ASSERT_EQ(completions.Count(), expected);
    EXPECT_EQ(completions.statuses[0], USB_OK);
    EXPECT_EQ(completions.reports[0], std::vector<uint8_t>(first.begin(), first.end()));
    if (expected == 2) {
        EXPECT_EQ(completions.statuses[1], USB_OK);
        EXPECT_EQ(completions.reports[1], std::vector<uint8_t>(second.begin(), second.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    LibusbHostDevice, HeldCompletion,
    ::testing::Values(HeldCompletionRow{"AsksWhetherAReadIsPending", BesideTheCompletion::AsksWhetherAReadIsPending},
                      HeldCompletionRow{"StartsTheNextRead", BesideTheCompletion::StartsTheNextRead},
                      HeldCompletionRow{"Cancels", BesideTheCompletion::Cancels},
                      HeldCompletionRow{"ClosesTheHandle", BesideTheCompletion::ClosesTheHandle}),
    [](const ::testing::TestParamInfo<HeldCompletionRow>& info) { return std::string(info.param.name); });

TEST_F(LibusbHostDevice, UnpluggedWhileAReadWaitsTheReadEndsAndThePlugInIsListed)
{
    OpenAndClaim();
    Completions completions;
    ASSERT_EQ(handle->submitInterruptRead(kInterruptIn, 8, completions.Callback()), USB_OK);
    EmulatedUsbBus::Get().Unplug(*usbfs);
    ASSERT_TRUE(PumpUntil(*host, [&] { return completions.Count() == 1; }));
    EXPECT_EQ(completions.statuses[0], USB_ERROR_NO_DEVICE);
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(1, &data), USB_ERROR_NO_DEVICE);
    EXPECT_TRUE(Scanners().empty());
    handle.reset();

    // Plugged in again: a new device number at the same port.
    usbfs = EmulatedUsbBus::Get().PlugModel("default");
    const std::vector<UsbDeviceInfo> scanners = Scanners();
    ASSERT_EQ(scanners.size(), 1u);
    EXPECT_EQ(scanners[0].path, "1-1");
    OpenAndClaim();
    Send(kInquiry, sizeof kInquiry);
    ASSERT_EQ(Read(36, &data), USB_OK);
    EXPECT_EQ(data, InquiryOfTheDevice());
}

}  // namespace
}  // namespace qmtest
