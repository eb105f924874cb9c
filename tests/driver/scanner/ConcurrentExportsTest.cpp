// Pairs of exports called on two threads at once over the real driver and
// the simulated default model, as a scan thread and the window's thread do:
// each call answers as it does alone, or is turned away as busy, and in time.
// And the set-up calls made while two other threads call back to back: each
// comes back within a bound that tells a return from a hang.
#include "DriverInterfaceFixture.h"

#include "MacPlatform.h"

#include "SimHost.h"
#include "support/SetUpCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace qmsim;

namespace qmtest {
namespace {

constexpr int kRounds = 60;
constexpr auto kLongestCall = std::chrono::seconds(1);
// A command that lost its answer to the other thread fails after this time
// instead of a minute.
constexpr unsigned kShortBulkTimeoutMs = 2000;

struct Export {
    const char* name;
    std::function<int32_t()> call;
};

const Export kAbility{"Ability", [] {
                          SCANNERABILITYEX ability{};
                          return GetScannerAbilityEx(&ability);
                      }};
const Export kNvram{"Nvram", [] {
                        NVMDATA record{};
                        return ReadNVMData(&record);
                    }};
const Export kFeederStatus{"FeederStatus", [] {
                               uint8_t status = 0;
                               return GetADFStatus(&status);
                           }};
const Export kButton{"Button", [] {
                         READBUTTONINDEX button{};
                         return ReadPushButton(&button);
                     }};

struct Pair {
    Export first;
    Export second;
};

void PrintTo(const Export& e, std::ostream* out)
{
    *out << e.name;
}

void PrintTo(const Pair& pair, std::ostream* out)
{
    *out << pair.first.name << "+" << pair.second.name;
}

// What one call answered: its result and, after a failure, the error code.
struct Outcome {
    int32_t result = 0;
    uint32_t code = 0;
    bool operator==(const Outcome& other) const { return result == other.result && code == other.code; }
};

Outcome Call(const Export& e)
{
    Outcome outcome;
    outcome.result = e.call();
    if (outcome.result == 0) {
        uint32_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
        outcome.code = code;
    }
    return outcome;
}

// The driver started on the simulated default model.
class DefaultModelStarted : public DriverInterfaceTest {
protected:
    void SetUp() override
    {
        DriverInterfaceTest::SetUp();
        host = std::make_shared<SimHost>();
        host->AttachModel("default");
        CMacPlatform::SetUsbHostForTesting(host);
        CMacPlatform::SetBulkTimeoutMs(kShortBulkTimeoutMs);
        ASSERT_EQ(InitializeDriver(), 1);
    }
    void TearDown() override
    {
        DriverInterfaceTest::TearDown();
        CMacPlatform::SetUsbHostForTesting(nullptr);
        CMacPlatform::SetBulkTimeoutMs(CMacPlatform::kDefaultBulkTimeoutMs);
    }

    std::shared_ptr<SimHost> host;
};

class ConcurrentExports : public DefaultModelStarted, public ::testing::WithParamInterface<Pair> {
protected:

    // Calls `e` kRounds times once `ready` shows both threads started; keeps
    // a description of every answer that is neither `alone` nor busy, or
    // that came late.
    static void Run(const Export& e, const Outcome& alone, std::atomic<int>& ready, std::vector<std::string>* wrong)
    {
        ready++;
        while (ready < 2)
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            Outcome outcome = Call(e);
            auto took = std::chrono::steady_clock::now() - start;
            const bool busy = outcome.result == 0 && outcome.code == QM_ERR_BUSY;
            if (!(outcome == alone) && !busy)
                wrong->push_back(std::string(e.name) + " round " + std::to_string(round) + ": result " +
                                 std::to_string(outcome.result) + ", code " + std::to_string(outcome.code));
            if (took > kLongestCall)
                wrong->push_back(std::string(e.name) + " round " + std::to_string(round) + " took " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                                 " ms");
        }
    }
};

TEST_P(ConcurrentExports, AnswerAsAloneOrBusy)
{
    const Pair& pair = GetParam();
    // What each export answers with the device to itself.
    const Outcome first = Call(pair.first);
    const Outcome second = Call(pair.second);
    ASSERT_TRUE(first.result == 1 || first.code != QM_ERR_NOT_FOUND) << pair.first.name << " fails alone";
    ASSERT_TRUE(second.result == 1 || second.code != QM_ERR_NOT_FOUND) << pair.second.name << " fails alone";

    std::atomic<int> ready{0};
    std::vector<std::string> wrongFirst, wrongSecond;
    std::thread other(Run, std::cref(pair.second), std::cref(second), std::ref(ready), &wrongSecond);
    Run(pair.first, first, ready, &wrongFirst);
    other.join();

    EXPECT_EQ(wrongFirst, std::vector<std::string>{});
    EXPECT_EQ(wrongSecond, std::vector<std::string>{});
    // The device is still in step: each export answers as before.
    EXPECT_EQ(Call(pair.first), first);
    EXPECT_EQ(Call(pair.second), second);
}

INSTANTIATE_TEST_SUITE_P(DriverInterface, ConcurrentExports,
                         ::testing::Values(Pair{kAbility, kNvram}, Pair{kAbility, kAbility}, Pair{kNvram, kNvram},
                                           Pair{kAbility, kFeederStatus}, Pair{kAbility, kButton},
                                           Pair{kNvram, kFeederStatus}, Pair{kNvram, kButton},
                                           Pair{kFeederStatus, kButton}),
                         [](const auto& info) {
                             return std::string(info.param.first.name) + "With" + info.param.second.name;
                         });

// ---- Set-up calls while two other threads call back to back ----

// A call of the job's that asks the device for its lamp: it waits inside
// the driver while another thread's is in the job, and then takes longer
// than the other thread's way out and back in, so that two threads making
// it back to back are never both out of the driver.
const Export kParameters{"Parameters", [] {
                             SCANPARAMETER p{};
                             p.Width = p.Length = 300;
                             p.PixelNum = p.LineNum = 150;
                             p.ScanMode = 2;
                             p.BitsPerPixel = 8;
                             p.Xres = p.YRes = 150;
                             return SetScanParameter(&p);
                         }};

const Export kSetUpCalls[] = {{"TerminateDriver", TerminateDriver},
                              {"InitializeDriver", InitializeDriver},
                              {"InitializeScanner", InitializeScanner},
                              {"GetDeviceList", ListDevices},
                              {"SelectDevice", SelectTheDeviceAgain}};

class SetUpCallUnderCalls : public DefaultModelStarted, public ::testing::WithParamInterface<Export> {};

// Each thread's call enters the driver while the other's is still inside,
// so that the driver is never free of calls: the set-up call waits only for
// the calls that were inside when it began.
TEST_P(SetUpCallUnderCalls, ComesBackWhileTheCallsGoOn)
{
    const Export& setUp = GetParam();
    // Each device command takes a few milliseconds, far longer than a
    // thread's way out of the driver and back in.
    LinkPacing pacing = LinkPacing::Usb2();
    pacing.perTransfer = std::chrono::milliseconds(2);
    host->Devices().front()->SetPacing(pacing);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    auto callOn = [&](const Export& e) {
        while (!stop) {
            e.call();
            calls++;
        }
    };
    std::thread first(callOn, std::cref(kParameters));
    std::thread second(callOn, std::cref(kParameters));
    while (calls < 10)
        std::this_thread::yield();
    std::future<int32_t> result = std::async(std::launch::async, setUp.call);
    const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The calls go on after it: the next one ends, however slow the machine.
    const int before = calls;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls == before && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool callsWentOn = calls > before;
    stop = true;
    first.join();
    second.join();
    EXPECT_TRUE(returned) << setUp.name << " held off by the calls";
    EXPECT_EQ(result.get(), 1) << setUp.name;
    EXPECT_TRUE(callsWentOn) << "the calls after " << setUp.name;
}

INSTANTIATE_TEST_SUITE_P(DriverInterface, SetUpCallUnderCalls,
                         ::testing::ValuesIn(kSetUpCalls), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmtest
