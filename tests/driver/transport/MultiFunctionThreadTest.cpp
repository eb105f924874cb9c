// The multi-function transports used by two threads at once, over the real
// platform and the simulated scanners: commands of two threads keep their own
// answers, and button polling goes on while commands re-open the device.
#include "support/TwoThreads.h"
#include "support/UsbTransportFixture.h"

#include "TagStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace qmtest;
using namespace qmsim;

namespace multi_function_thread_test {

// Rounds of each loop. It is also the exact number of device resets the re-opening helper must
// cause, one a round, so both tests compare the reset count with it.
constexpr int kRounds = 300;

// Every command's block write fails once, so that the command thread closes
// and re-opens the device while the other thread polls the buttons.
int ReopeningCommandsWhilePolling(SimDevice& device, CIoObject& transport)
{
    // Written by the command thread and read by the poller, hence atomic. The poller captures this
    // and the device by reference, so the join below must come before the function returns.
    std::atomic<bool> done{false};
    std::thread poller([&] {
        bool taken = true;
        while (!done) {
            // A new report is pushed only after the last one was read, so at most one of the
            // poller's reports waits at a time. `taken` starts true to get the first one pushed.
            if (taken)
                device.PushReport({1, 0, 0, 0, 0, 0, 0, 0});
            // Cleared on each turn, so that a 1 in byte 0 can only come from this poll and not
            // from an earlier report.
            unsigned char report[8] = {};
            transport.GetButtonState(report, sizeof report);
            taken = report[0] == 1;
        }
    });
    int failed = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The fault is armed before the command, so this round's command meets it. The command
        // must still return 1, which means that the failure was recovered from inside the call;
        // other results are counted and returned.
        device.FailTransfer(1, TransferFault::Error, Direction::Out);
        failed += transport.TestUnitCmd(0) == 1 ? 0 : 1;
    }
    // Must be set before the join, as the poller's loop ends on nothing else.
    done = true;
    poller.join();
    return failed;
}

class TaggedThreadTest : public TaggedTransportTest {
protected:
    TaggedThreadTest() { log.Log().dwDebugLevel = 0; }
};

TEST_F(TaggedThreadTest, ExchangesOfTwoThreadsStayWhole)
{
    std::shared_ptr<SimDevice> device = Attach();
    std::shared_ptr<TaggedDevice> tagged = Tagged(device);
    CUSB_TZ4400* transport = OpenListed();
    ASSERT_NE(transport, nullptr);
    // The expected answers are fetched before any thread starts and are only read afterwards. Each
    // lambda call fills its own buffer, so the threads share just the transport.
    const std::vector<uint8_t> information = tagged->DeviceInformation();
    const std::vector<uint8_t> nvram = tagged->Nvram();
    auto readInformation = [&] {
        std::vector<uint8_t> stream;
        return transport->ReadStream(0x1001, &stream) == 1 && stream == information;
    };
    auto readNvram = [&] {
        std::vector<uint8_t> stream;
        return transport->ReadStream(0x1050, &stream) == 1 && stream == nvram;
    };
    auto media = [&] {
        // Starts at 0, so a call that succeeds without writing the status counts as a failure.
        unsigned char status = 0;
        return transport->MediaCheckCmd(&status, 0, 1) == 1 && status == 1;
    };
    EXPECT_EQ(RunTogether(kRounds, readInformation, readNvram), std::make_pair(0, 0));
    EXPECT_EQ(RunTogether(kRounds, media, readNvram), std::make_pair(0, 0));

    // Only the difference counts, since opening and the runs above may have reset the device
    // already. With 300 rounds it must be exactly 300: one re-open per failed write, none skipped
    // or doubled.
    const int resets = device->Counters().resets;
    EXPECT_EQ(ReopeningCommandsWhilePolling(*device, *transport), 0);
    EXPECT_EQ(device->Counters().resets - resets, kRounds);
    EXPECT_LE(device->Counters().maxPendingInterruptReads, 1);
}

class TZ2200ThreadTest : public TZ2200TransportTest {
protected:
    TZ2200ThreadTest() { log.Log().dwDebugLevel = 0; }
};

TEST_F(TZ2200ThreadTest, ExchangesOfTwoThreadsStayWhole)
{
    std::shared_ptr<SimDevice> device = Attach();
    std::shared_ptr<ScsiDevice> scsi = Scsi(device);
    CUSB_TZ2200* transport = OpenListed();
    ASSERT_NE(transport, nullptr);
    const NvramImage nvram = scsi->Nvram();
    // Only this thread scans: each round reads a page of its own.
    auto readImage = [&] {
        const uint32_t length = 70000;  // two transfers
        const std::vector<uint8_t> page = StartImagePage(*scsi, length);
        std::vector<unsigned char> data(length);
        // The size check comes first because the comparison reads `length` bytes from the page,
        // which may be longer than that but must not be shorter.
        return page.size() >= length && transport->SetReadCmd(0, data.data(), length, 0, 0, 0, 0, 1) == 1 &&
               std::equal(data.begin(), data.end(), page.begin());
    };
    auto readNvram = [&] {
        unsigned char data[128] = {};
        return transport->SetReadCmd(0x69, data, sizeof data, 0, 0x0A0D, 0, 0, 1) == 1 &&
               std::equal(nvram.begin(), nvram.end(), data);
    };
    auto inquiry = [&] {
        unsigned char data[160] = {};
        // Compares the eight characters at bytes 16 to 23 of the inquiry answer.
        return transport->InquiryCmd(data, 160, 0) == 1 && memcmp(data + 16, "PM-M2200", 8) == 0;
    };
    // The image read takes part in both runs but never against itself: it starts a page on the
    // scanner and expects its own next read to return that page.
    EXPECT_EQ(RunTogether(kRounds, readImage, readNvram), std::make_pair(0, 0));
    EXPECT_EQ(RunTogether(kRounds, inquiry, readImage), std::make_pair(0, 0));

    const int resets = device->Counters().resets;
    EXPECT_EQ(ReopeningCommandsWhilePolling(*device, *transport), 0);
    EXPECT_EQ(device->Counters().resets - resets, kRounds);
}

}  // namespace multi_function_thread_test
