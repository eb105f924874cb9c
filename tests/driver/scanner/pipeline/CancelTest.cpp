// Cancelling and ending a job at any point: DoCancel, the read the caller is
// in, StopScan, EndScanJob and TerminateDriver each return within a second
// while the device is still sending, and the device is let go.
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
    }
    Promptly("EndScanJob", [] { return EndScanJob(); });
    EXPECT_FALSE(device->Reserved());
    // No sheet was started after the end was asked for.
    EXPECT_LE(device->Pages().PagesStarted(), 1);
}

INSTANTIATE_TEST_SUITE_P(Points, Cancelling, ::testing::ValuesIn(kCases), RowName());

}  // namespace cancel_test
}  // namespace qmtest
