/*
 * Drives a simulated USB host through its host and handle calls and checks the statuses, byte
 * counts and device counters that come back. Most tests open a model with interface 0 already
 * claimed, script the device (faults, chunk sizes, queued reports) and then make the transfers
 * that should meet that script. Bulk calls answer directly, while interrupt reads finish later
 * through a completion run by handleEvents, by a cancel or by closing the handle. Scripted
 * failures are used up in order, so the sequence of calls within a test matters.
 */
#include "SimTestSupport.h"
#include "SimulatedScanner.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qmsim;
using namespace qmusb;
using namespace simtest;

namespace {

// A ten-byte command block whose fifth byte asks for 5 bytes of data. A full answer is therefore
// five data bytes and then one status byte, which a separate read collects.
const std::vector<uint8_t> kInquiry5 = {0x12, 0, 0, 0, 5, 0, 0, 0, 0, 0};

class SimHostTest : public ::testing::Test {
protected:
    // Returns the status alone and drops the byte count, so a short write looks like a full one
    // here. A test that needs the count calls bulkWrite itself.
    int Write(UsbDeviceHandle& handle, const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        return handle.bulkWrite(kBulkOut, bytes.data(), bytes.size(), &done, kTimeoutMs);
    }
    // Cuts the buffer down to what was transferred, so the size of `bytes` is the byte count; it
    // is empty when nothing moved.
    int Read(UsbDeviceHandle& handle, size_t length, std::vector<uint8_t>* bytes, unsigned timeoutMs = kTimeoutMs)
    {
        bytes->assign(length, 0);
        size_t done = 0;
        int status = handle.bulkRead(kBulkIn, bytes->data(), length, &done, timeoutMs);
        bytes->resize(done);
        return status;
    }

    SimHost host;
};

TEST_F(SimHostTest, EnumerationListsAttachedDevicesInOrderWithOwnKeysAndPlaces)
{
    std::shared_ptr<SimDevice> a = host.AttachModel("default");
    std::shared_ptr<SimDevice> b = host.AttachModel("flatbed");
    std::shared_ptr<SimDevice> c = host.AttachModel("quirky");
    std::vector<UsbDeviceInfo> devices;
    ASSERT_EQ(host.enumerate(&devices), USB_OK);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].productId, kDefaultModelProductId);
    EXPECT_EQ(devices[1].productId, kFlatbedModelProductId);
    EXPECT_EQ(devices[2].productId, kQuirkyModelProductId);
    EXPECT_EQ(devices[2].speed, 2);
    EXPECT_NE(devices[0].key, devices[1].key);
    EXPECT_NE(devices[0].locationId, devices[1].locationId);

    // Saved before the detach, because attaching the same SimDevice object again replaces its key.
    uint64_t oldKey = b->Key();
    host.Detach(b);
    ASSERT_EQ(host.enumerate(&devices), USB_OK);
    ASSERT_EQ(devices.size(), 2u);
    host.Attach(b);
    EXPECT_NE(b->Key(), oldKey);  // plugged in again: a new key

    // The failure is spent by one enumerate call; the next one succeeds.
    host.FailEnumeration(USB_ERROR_NO_MEM);
    EXPECT_EQ(host.enumerate(&devices), USB_ERROR_NO_MEM);
    EXPECT_EQ(host.enumerate(&devices), USB_OK);
}

TEST_F(SimHostTest, ModelListAttachesOneDevicePerKnownName)
{
    std::vector<std::string> unknown;
    // Six fields: blanks around a name are trimmed, the empty field is skipped without being
    // reported, and "nonesuch" goes to the unknown list. That leaves four devices, the repeated
    // "default" giving a second one in last place.
    std::shared_ptr<UsbHost> made = MakeSimulatedHost(" default,flatbed,,nonesuch , quirky,default", &unknown);
    std::vector<UsbDeviceInfo> devices;
    ASSERT_EQ(made->enumerate(&devices), USB_OK);
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[3].productId, kDefaultModelProductId);
    EXPECT_EQ(unknown, std::vector<std::string>{"nonesuch"});
}

TEST_F(SimHostTest, ReadsComeInChunksAndNeverRunPastAnAnswer)
{
    Opened d = OpenModel(host, "default");
    d.device->SetBulkInChunkSize(1);
    ASSERT_EQ(Write(*d.handle, kInquiry5), USB_OK);
    std::vector<uint8_t> bytes;
    // Five reads of one byte use up the data phase but leave the status byte unread. The read
    // after the next write must still return five data bytes, not that leftover.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Read(*d.handle, 5, &bytes), USB_OK);
        EXPECT_EQ(bytes.size(), 1u);
    }
    // Zero lifts the chunk limit, so one read can take the whole data phase.
    d.device->SetBulkInChunkSize(0);
    ASSERT_EQ(Write(*d.handle, kInquiry5), USB_OK);
    ASSERT_EQ(Read(*d.handle, 64, &bytes), USB_OK);
    EXPECT_EQ(bytes.size(), 5u);  // the data phase ends the transfer
    ASSERT_EQ(Read(*d.handle, 64, &bytes), USB_OK);
    EXPECT_EQ(bytes, std::vector<uint8_t>{0});  // then the status byte alone

    // Each queued empty read succeeds with no bytes and takes nothing from the answer: the third
    // read still gets all five.
    d.device->QueueZeroLengthReads(2);
    ASSERT_EQ(Write(*d.handle, kInquiry5), USB_OK);
    EXPECT_EQ(Read(*d.handle, 5, &bytes), USB_OK);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(Read(*d.handle, 5, &bytes), USB_OK);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(Read(*d.handle, 5, &bytes), USB_OK);
    EXPECT_EQ(bytes.size(), 5u);
}

TEST_F(SimHostTest, NothingToReadTimesOut)
{
    Opened d = OpenModel(host, "default");
    std::vector<uint8_t> bytes;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(*d.handle, 1, &bytes, 30), USB_ERROR_TIMEOUT);
    // The bound lies a little under the 30 ms timeout to allow for a slightly early wake-up. There
    // is no upper bound, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    EXPECT_EQ(d.device->Counters().lastBulkTimeoutMs, 30u);
}

// What a five-byte read should give when the fault hits it, and whether the device is still
// attached and enumerated afterwards.
struct FaultCase {
    TransferFault fault;
    int readStatus;
    size_t readBytes;
    bool stillAttached;
};

TEST_F(SimHostTest, TransferFaultsHitTheChosenTransfer)
{
    // A short read is still a success, with 2 of the 5 bytes. A short write that lands on a read
    // has nothing to shorten and comes back as an I/O error.
    const FaultCase cases[] = {
        {TransferFault::Error, USB_ERROR_IO, 0, true},
        {TransferFault::Stall, USB_ERROR_PIPE, 0, true},
        {TransferFault::ShortRead, USB_OK, 2, true},
        {TransferFault::ShortWrite, USB_ERROR_IO, 0, true},
        {TransferFault::Timeout, USB_ERROR_TIMEOUT, 0, true},
        {TransferFault::Disconnect, USB_ERROR_NO_DEVICE, 0, false},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // A new host for each row keeps the devices of earlier rows out of the enumeration, so the
        // expected count is exactly 1 or 0.
        SimHost fresh;
        Opened d = OpenModel(fresh, "default");
        // The second transfer from now: the write passes, the read fails.
        d.device->FailTransfer(2, c.fault);
        ASSERT_EQ(Write(*d.handle, kInquiry5), USB_OK);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Read(*d.handle, 5, &bytes, 20), c.readStatus);
        EXPECT_EQ(bytes.size(), c.readBytes);
        EXPECT_EQ(d.device->Attached(), c.stillAttached);
        std::vector<UsbDeviceInfo> devices;
        fresh.enumerate(&devices);
        EXPECT_EQ(devices.size(), c.stillAttached ? 1u : 0u);
        if (!c.stillAttached) {
            EXPECT_EQ(Write(*d.handle, kInquiry5), USB_ERROR_NO_DEVICE);
        }
    }
}

TEST_F(SimHostTest, AShortWriteMovesOnlyItsFirstBytes)
{
    Opened d = OpenModel(host, "default");
    // Hits the next write and lets 6 of its 10 bytes through. The call still returns USB_OK, so
    // only `done` shows that the write was short.
    d.device->FailTransfer(1, TransferFault::ShortWrite, Direction::Out, 6);
    size_t done = 0;
    EXPECT_EQ(d.handle->bulkWrite(kBulkOut, kInquiry5.data(), kInquiry5.size(), &done, kTimeoutMs), USB_OK);
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(d.device->BulkOutBytes(), std::vector<uint8_t>(kInquiry5.begin(), kInquiry5.begin() + 6));
    // The device waits for the rest of its command: nothing to read yet.
    std::vector<uint8_t> bytes;
    EXPECT_EQ(Read(*d.handle, 5, &bytes, 20), USB_ERROR_TIMEOUT);
}

TEST_F(SimHostTest, DirectedFaultCountsOnlyItsDirection)
{
    Opened d = OpenModel(host, "default");
    // Only writes are counted: the first passes, the two reads do not count, and the second write
    // fails. Without the direction, the first read would be the second transfer and take the
    // fault.
    d.device->FailTransfer(2, TransferFault::Error, Direction::Out);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(Write(*d.handle, kInquiry5), USB_OK);
    ASSERT_EQ(Read(*d.handle, 5, &bytes), USB_OK);
    ASSERT_EQ(Read(*d.handle, 1, &bytes), USB_OK);
    EXPECT_EQ(Write(*d.handle, kInquiry5), USB_ERROR_IO);
    EXPECT_EQ(Write(*d.handle, kInquiry5), USB_OK);
}

TEST_F(SimHostTest, OpeningStepsFailOnceWhenAsked)
{
    std::shared_ptr<SimDevice> device = host.AttachModel("default");
    device->FailStep(Step::Open, USB_ERROR_ACCESS);
    std::unique_ptr<UsbDeviceHandle> handle;
    EXPECT_EQ(host.open(device->Key(), &handle), USB_ERROR_ACCESS);
    ASSERT_EQ(host.open(device->Key(), &handle), USB_OK);

    const std::pair<Step, int> steps[] = {
        {Step::ConfigurationCount, USB_ERROR_IO},   {Step::ConfigurationDescriptor, USB_ERROR_IO},
        {Step::ActiveConfiguration, USB_ERROR_IO},  {Step::SetConfiguration, USB_ERROR_BUSY},
        {Step::ClaimInterface, USB_ERROR_BUSY},     {Step::Reset, USB_ERROR_NOT_FOUND},
    };
    // All failures are queued before the first call, which shows that each waits for its own step
    // and is not taken by another.
    for (const auto& step : steps)
        device->FailStep(step.first, step.second);
    int count = 0, value = 0;
    UsbConfiguration configuration;
    EXPECT_EQ(handle->configurationCount(&count), USB_ERROR_IO);
    EXPECT_EQ(handle->configuration(0, &configuration), USB_ERROR_IO);
    EXPECT_EQ(handle->activeConfiguration(&value), USB_ERROR_IO);
    // No interface is claimed yet, so this status comes from the queued failure. With a claim
    // held, setConfiguration would be refused as busy anyway.
    EXPECT_EQ(handle->setConfiguration(1), USB_ERROR_BUSY);
    EXPECT_EQ(handle->claimInterface(0), USB_ERROR_BUSY);
    EXPECT_EQ(handle->reset(), USB_ERROR_NOT_FOUND);
    // Each only once.
    EXPECT_EQ(handle->configurationCount(&count), USB_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(handle->claimInterface(0), USB_OK);

    // A failed descriptor read does not fail the enumeration: the device stays in the list and
    // carries the error in its own status.
    device->FailStep(Step::DescriptorRead, USB_ERROR_IO);
    std::vector<UsbDeviceInfo> devices;
    ASSERT_EQ(host.enumerate(&devices), USB_OK);
    EXPECT_EQ(devices[0].status, USB_ERROR_IO);
}

TEST_F(SimHostTest, InterfaceIsClaimedByOneHandleAndGuardsTheTransfers)
{
    std::shared_ptr<SimDevice> device = host.AttachModel("default");
    // Two handles may be open on one device at once; only the claim is exclusive.
    std::unique_ptr<UsbDeviceHandle> first, second;
    ASSERT_EQ(host.open(device->Key(), &first), USB_OK);
    ASSERT_EQ(host.open(device->Key(), &second), USB_OK);
    size_t done = 0;
    uint8_t byte = 0;
    EXPECT_EQ(first->bulkWrite(kBulkOut, &byte, 1, &done, kTimeoutMs), USB_ERROR_NOT_FOUND);  // not claimed
    ASSERT_EQ(first->claimInterface(0), USB_OK);
    EXPECT_EQ(second->claimInterface(0), USB_ERROR_BUSY);
    // A claimed interface blocks a configuration change even for the handle that holds the claim.
    EXPECT_EQ(first->setConfiguration(1), USB_ERROR_BUSY);
    EXPECT_EQ(first->bulkWrite(0x03, &byte, 1, &done, kTimeoutMs), USB_ERROR_INVALID_PARAM);  // no such pipe
    EXPECT_EQ(first->bulkRead(0x83, &byte, 1, &done, kTimeoutMs), USB_ERROR_INVALID_PARAM);  // interrupt pipe
    ASSERT_EQ(first->releaseInterface(0), USB_OK);
    EXPECT_EQ(second->claimInterface(0), USB_OK);
    first.reset();
    second.reset();
    // Read after both handles are gone, so that both closes are counted. The refused claim is not
    // counted, and `second` closes while still holding its claim without adding a release: two
    // claims, one release.
    DeviceCounters counters = device->Counters();
    EXPECT_EQ(counters.opens, 2);
    EXPECT_EQ(counters.closes, 2);
    EXPECT_EQ(counters.claims, 2);
    EXPECT_EQ(counters.releases, 1);
}

// The host belongs to the base class, so it exists before `d` is opened on it and outlives `d`.
class InterruptTest : public SimHostTest {
protected:
    InterruptTest() : d(OpenModel(host, "default")) {}

    // Starts one read of up to 8 bytes. Its completion adds one entry to both vectors, so the same
    // index in `statuses` and `reports` means the same read.
    int Submit()
    {
        return d.handle->submitInterruptRead(0x83, 8, [this](int status, const uint8_t* data, size_t length) {
            statuses.push_back(status);
            reports.emplace_back(data, data + length);
        });
    }

    Opened d;
    std::vector<int> statuses;
    std::vector<std::vector<uint8_t>> reports;
};

TEST_F(InterruptTest, OneReadAtATimeGetsOneReport)
{
    ASSERT_EQ(Submit(), USB_OK);
    EXPECT_EQ(Submit(), USB_ERROR_BUSY);
    host.handleEvents(0);
    EXPECT_TRUE(statuses.empty());  // nothing pushed yet

    d.device->PushReport({1, 2, 3, 4, 5, 6, 7, 8});
    d.device->PushReport({9, 9, 9, 9, 9, 9, 9, 9});
    host.handleEvents(0);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], USB_OK);
    EXPECT_EQ(reports[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(d.handle->interruptReadPending());
    host.handleEvents(0);
    EXPECT_EQ(statuses.size(), 1u);  // the second report waits for the next read

    // The error queues behind the report of nines, so the next read gets that report and the one
    // after it gets the error.
    d.device->PushInterruptError(USB_ERROR_PIPE);
    ASSERT_EQ(Submit(), USB_OK);
    host.handleEvents(0);
    ASSERT_EQ(Submit(), USB_OK);
    host.handleEvents(0);
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(reports[1][0], 9);
    EXPECT_EQ(statuses[2], USB_ERROR_PIPE);

    // The submit refused as busy is not counted, which leaves the three accepted ones.
    DeviceCounters counters = d.device->Counters();
    EXPECT_EQ(counters.interruptSubmits, 3);
    EXPECT_EQ(counters.maxPendingInterruptReads, 1);
    EXPECT_EQ(counters.pendingInterruptReads, 0);
}

TEST_F(InterruptTest, CancelRunsTheCompletionAndClosingCancels)
{
    ASSERT_EQ(Submit(), USB_OK);
    // The cancel runs the completion before it returns; no handleEvents call is needed.
    d.handle->cancelInterruptRead();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], USB_ERROR_CANCELLED);
    d.handle->cancelInterruptRead();  // none pending: nothing happens
    EXPECT_EQ(statuses.size(), 1u);

    ASSERT_EQ(Submit(), USB_OK);
    // Closing the handle completes the pending read too and counts as the second cancel; the
    // cancel with nothing pending added none. The device is held separately, so its counters can
    // still be read.
    d.handle.reset();
    EXPECT_EQ(statuses.size(), 2u);
    DeviceCounters counters = d.device->Counters();
    EXPECT_EQ(counters.interruptCancels, 2);
    EXPECT_EQ(counters.pendingInterruptReads, 0);
    EXPECT_EQ(counters.closes, 1);
}

// The completion runs on the pump thread and does not end until the cancel
// on this thread has found it running and waits for it, whatever the
// machine's speed: the cancel comes back only after the completion's end.
TEST_F(InterruptTest, CancelWaitsForACompletionRunningOnAnotherThread)
{
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    // Needs no atomic: the pump thread writes it, and this thread reads it only after the join.
    bool cancelWaited = false;
    ASSERT_EQ(d.handle->submitInterruptRead(0x83, 8,
                                            [&](int, const uint8_t*, size_t) {
                                                inside = true;
                                                cancelWaited = qmtest::waitUntil([&] {
                                                    return d.device->Counters().cancelsWaitingForCompletion > 0;
                                                });
                                                finished = true;
                                            }),
              USB_OK);
    // Queued before the pump starts, so its single handleEvents call finds a report to deliver.
    d.device->PushReport({});
    std::thread pump([this] { host.handleEvents(0); });
    const bool running = qmtest::waitUntil([&] { return inside.load(); });
    // Must not be an ASSERT: returning here would destroy a thread that is still joinable, which
    // ends the whole process.
    EXPECT_TRUE(running) << "the completion did not run";
    // Cancel only once the completion is running. A cancel that came earlier would complete the
    // read on this thread, and there would be nothing to wait for.
    if (running) {
        d.handle->cancelInterruptRead();
        EXPECT_TRUE(finished);
    }
    pump.join();
    EXPECT_TRUE(cancelWaited) << "the cancel did not wait for the completion";
    // Still 1 after the cancel has returned, so this counter is a running total of such waits and
    // does not drop back.
    EXPECT_EQ(d.device->Counters().cancelsWaitingForCompletion, 1);
}

}  // namespace
