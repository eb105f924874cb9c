// Pairs of exports called on two threads at once over the real driver and
// the simulated default model, as a scan thread and the window's thread do:
// each call answers as it does alone, or is turned away as busy, and none
// waits for an answer the other thread's command took. And the set-up calls
// made while two other threads call back to back: each comes back, waiting
// only for the calls inside when it began, also when a call comes in just
// as it begins.
#include "DriverInterfaceFixture.h"

#include "MacPlatform.h"

#include "SimHost.h"
#include "support/GateSteps.h"
#include "support/SetUpCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace qmsim;

namespace qmtest {
namespace {

constexpr int kRounds = 60;
// A command that lost its answer to the other thread fails after this time
// instead of a minute.
constexpr unsigned kShortBulkTimeoutMs = 2000;
// The waits between the test's threads: far beyond a busy machine's need
// (a page under ThreadSanitizer at idle priority takes many seconds), so
// that they only end a run that went wrong.
constexpr auto kBound = std::chrono::minutes(2);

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
    // a description of every answer that is neither `alone` nor busy.
    static void Run(const Export& e, const Outcome& alone, std::atomic<int>& ready, std::vector<std::string>* wrong)
    {
        ready++;
        const auto giveUp = std::chrono::steady_clock::now() + kBound;
        while (ready < 2 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            Outcome outcome = Call(e);
            const bool busy = outcome.result == 0 && outcome.code == QM_ERR_BUSY;
            if (!(outcome == alone) && !busy)
                wrong->push_back(std::string(e.name) + " round " + std::to_string(round) + ": result " +
                                 std::to_string(outcome.result) + ", code " + std::to_string(outcome.code));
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
    // No command waited for an answer that the other thread's took.
    EXPECT_EQ(host->Devices().front()->Counters().bulkTimeouts, 0);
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

// ---- The first device list from two threads at once ----

// After TerminateDriver the first GetDeviceList makes the log and the
// platform again. Two threads list at once while a third asks the status
// (whose line reads the log): each list holds the device, each call writes
// its lines, and the log and the platform are made once, apart from the
// other calls (ThreadSanitizer).
TEST_F(DefaultModelStarted, FirstDeviceListsFromTwoThreadsMakeTheLogOnce)
{
    ASSERT_EQ(TerminateDriver(), 1);
    std::atomic<int> ready{0};
    auto together = [&] {
        ready++;
        const auto giveUp = std::chrono::steady_clock::now() + kBound;
        while (ready < 3 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    };
    uint32_t counts[2] = {};
    int32_t results[2] = {};
    auto list = [&](int i) {
        together();
        DeviceInformation* devices = nullptr;
        results[i] = GetDeviceList(&devices, &counts[i], 2);
        DestroyDeviceList(devices);
    };
    std::thread first(list, 0);
    std::thread second(list, 1);
    together();
    for (int i = 0; i < 20; ++i) {
        uint32_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    }
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i], 1) << i;
        EXPECT_EQ(counts[i], 1u) << i;
    }
    int entryLines = 0;
    for (const std::string& message : LogMessages(m_folder / "private/QMKernDrv.txt"))
        entryLines += message.rfind("==> GetDeviceList", 0) == 0 ? 1 : 0;
    EXPECT_EQ(entryLines, 2);
}

// ---- The device list beside the set-up calls ----

// One thread lists the devices again and again while another terminates,
// starts and selects the device anew: the gate keeps them apart, so every
// list answers (the device, or nothing while another opening holds it) and
// nothing of the list is freed under it (ThreadSanitizer, AddressSanitizer).
TEST_F(DefaultModelStarted, DeviceListsBesideTheSetUpCallsAnswer)
{
    constexpr int kLists = 40;
    std::atomic<bool> listing{true};
    std::vector<std::string> wrong;
    std::thread lister([&] {
        for (int i = 0; i < kLists; ++i) {
            DeviceInformation* list = nullptr;
            uint32_t count = 99;
            const int32_t result = GetDeviceList(&list, &count, 2);
            if (result != 1 || count > 1)
                wrong.push_back("list " + std::to_string(i) + ": result " + std::to_string(result) + ", count " +
                                std::to_string(count));
            DestroyDeviceList(list);
        }
        listing = false;
    });
    int32_t (*const setUpCalls[])() = {TerminateDriver, InitializeDriver, SelectTheDeviceAgain};
    for (size_t i = 0; listing; ++i)
        setUpCalls[i % 3]();
    lister.join();
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// A driver whose log could not be made lists the devices as one with a log
// does, under a plain entry: the list neither waits for a call inside the
// driver (here a status call held inside until the list is back) nor turns
// the other calls away.
TEST_F(DefaultModelStarted, WithoutALogTheDeviceListWaitsForNoCallInside)
{
    CDebugOptions failing;
    failing.getEnv = [](const char*) -> const char* { throw std::runtime_error("no log"); };
    SetDriverLogOptionsForTesting(&failing);
    ASSERT_EQ(TerminateDriver(), 1);
    ASSERT_EQ(InitializeDriver(), 1);
    ASSERT_EQ(pDebug, nullptr);
    GateSteps steps;
    std::promise<void> listed;
    std::shared_future<void> listBack = listed.get_future().share();
    std::thread inside([&] {
        steps.PauseOnce(
            GateSteps::Step::EntryIn,
            [&] {
                EXPECT_EQ(listBack.wait_for(kBound), std::future_status::ready)
                    << "the list waited for the call inside";
            },
            std::this_thread::get_id());
        uint32_t code = 0;
        GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    });
    ASSERT_TRUE(steps.WaitFor(GateSteps::Step::EntryIn, 1, kBound, std::this_thread::get_id()));
    DeviceInformation* list = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(GetDeviceList(&list, &count, 2), 1);
    EXPECT_EQ(count, 1u);
    DestroyDeviceList(list);
    listed.set_value();
    inside.join();
}

// ---- Set-up calls while two other threads call back to back ----

// A call of the job's that asks the device for its lamp.
const Export kParameters{"Parameters", [] {
                             SCANPARAMETER p{};
                             p.Width = p.Length = 300;
                             p.PixelNum = p.LineNum = 150;
                             p.ScanMode = 2;
                             p.BitsPerPixel = 8;
                             p.Xres = p.YRes = 150;
                             return SetScanParameter(&p);
                         }};

struct SetUpRow {
    const char* name;
    int32_t (*call)();
    // It goes through the gate alone: a call that comes in as it begins
    // waits until it is done.
    bool alone;
    // The driver is terminated first, so that the call starts it; and a
    // TerminateDriver of a third thread runs as soon as the call has let
    // the other calls go on, so that a part of the call left outside the
    // gate would meet it.
    bool afterTerminate = false;
};

void PrintTo(const SetUpRow& row, std::ostream* out)
{
    *out << row.name;
}

const SetUpRow kSetUpCalls[] = {
    {"TerminateDriver", TerminateDriver, true},
    {"InitializeDriver", InitializeDriver, true},
    {"InitializeScanner", InitializeScanner, false},
    {"GetDeviceList", ListDevices, false},
    {"SelectDevice", SelectTheDeviceAgain, true},
    {"InitializeScannerAfterTerminateDriver", InitializeScanner, true, true},
    {"GetDeviceListAfterTerminateDriver", ListDevices, true, true},
};

class SetUpCallUnderCalls : public DefaultModelStarted, public ::testing::WithParamInterface<SetUpRow> {
protected:
    // Where `step` was first taken at or after `from` in `taken` (by
    // `thread` when one is named), or -1.
    static int Find(const std::vector<GateSteps::Taken>& taken, size_t from, GateSteps::Step step,
                    std::thread::id thread = std::thread::id())
    {
        for (size_t i = from; i < taken.size(); ++i)
            if (taken[i].step == step && (thread == std::thread::id() || taken[i].thread == thread))
                return static_cast<int>(i);
        return -1;
    }

    // Why a caller held inside the driver went on.
    enum class LetOut { OtherCameIn, SetUpCallWaits, Stopped, RanOut };

    // Holds the call of the caller `me`, which has just taken its place in
    // the driver, until the other caller has taken its place after it, or
    // waits at the gate for a set-up call that waits for the calls inside,
    // or the test stops: so that one of the two is always inside.
    static LetOut HoldInside(GateSteps& steps, std::thread::id me, std::thread::id other,
                             const std::atomic<bool>& stop)
    {
        LetOut why = LetOut::RanOut;
        steps.WaitUntil(
            [&](const std::vector<GateSteps::Taken>& taken) {
                const size_t in = static_cast<size_t>(GateSteps::LastOf(taken, me) - taken.data());
                const GateSteps::Taken* othersLast = GateSteps::LastOf(taken, other);
                if (Find(taken, in + 1, GateSteps::Step::EntryIn, other) >= 0)
                    why = LetOut::OtherCameIn;
                else if (othersLast && othersLast->step == GateSteps::Step::EntryTurnedAway && ReplacementWaits(taken))
                    why = LetOut::SetUpCallWaits;
                else if (stop)
                    why = LetOut::Stopped;
                return why != LetOut::RanOut;
            },
            kBound);
        return why;
    }

    // A set-up call waits for the calls inside (it cannot end while one is
    // held there, whenever it began to wait).
    static bool ReplacementWaits(const std::vector<GateSteps::Taken>& taken)
    {
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            if (it->step == GateSteps::Step::ReplacementEnding)
                return false;
            if (it->step == GateSteps::Step::ReplacementWaiting)
                return true;
        }
        return false;
    }
};

// The two callers' calls take turns inside the driver so that it is never
// free of them: each call, once in, stays until the other caller's next call
// is in too (the gate's step hook holds it). The set-up call waits only for
// the calls that were inside when it began: one of them is held there until
// the set-up call waits for it. The next call to come in looks at the gate
// just before the set-up call turns new calls away, and takes its place
// just after: a late call, which waits until the set-up call is done.
TEST_P(SetUpCallUnderCalls, ComesBackWhileTheCallsGoOn)
{
    const SetUpRow& setUp = GetParam();
    if (setUp.afterTerminate) {
        ASSERT_EQ(TerminateDriver(), 1);
    }
    GateSteps steps;
    std::atomic<bool> stop{false};
    std::mutex callsMutex;
    std::condition_variable callsChanged;
    int calls = 0;
    std::vector<LetOut> holds;  // guarded by callsMutex
    auto waitForCalls = [&](int count) {
        std::unique_lock<std::mutex> lock(callsMutex);
        return callsChanged.wait_for(lock, kBound, [&] { return calls >= count; });
    };
    std::thread::id callers[2];
    std::promise<void> named;
    std::shared_future<void> bothNamed = named.get_future().share();
    auto callOn = [&](int i) {
        bothNamed.wait();
        const std::thread::id me = callers[i], other = callers[1 - i];
        while (!stop) {
            steps.PauseOnce(
                GateSteps::Step::EntryIn,
                [&] {
                    const LetOut why = HoldInside(steps, me, other, stop);
                    std::lock_guard<std::mutex> lock(callsMutex);
                    holds.push_back(why);
                },
                me);
            kParameters.call();
            {
                std::lock_guard<std::mutex> lock(callsMutex);
                ++calls;
            }
            callsChanged.notify_all();
        }
    };
    std::thread first(callOn, 0);
    std::thread second(callOn, 1);
    callers[0] = first.get_id();
    callers[1] = second.get_id();
    named.set_value();
    EXPECT_TRUE(waitForCalls(10));

    std::promise<std::future<int32_t>> launched;
    std::thread::id lateThread;
    if (setUp.afterTerminate) {
        steps.PauseOnce(GateSteps::Step::ReplacementEnded, [&] {
            std::future<int32_t> terminated = std::async(std::launch::async, TerminateDriver);
            EXPECT_EQ(terminated.wait_for(kBound), std::future_status::ready) << "the terminate did not come back";
        });
    }
    if (setUp.alone) {
        steps.PauseOnce(GateSteps::Step::EntryLooking, [&] {
            lateThread = std::this_thread::get_id();
            launched.set_value(std::async(std::launch::async, setUp.call));
            EXPECT_TRUE(steps.WaitFor(GateSteps::Step::ReplacementTurnedAway, 1, kBound));
        });
    } else {
        launched.set_value(std::async(std::launch::async, setUp.call));
    }
    std::future<std::future<int32_t>> launching = launched.get_future();
    if (launching.wait_for(kBound) != std::future_status::ready) {
        fprintf(stderr, "%s: no call came in\n", setUp.name);
        std::abort();
    }
    std::future<int32_t> result = launching.get();
    if (result.wait_for(kBound) != std::future_status::ready) {
        // The threads are stuck in the driver: nothing more can be checked.
        fprintf(stderr, "%s held off by the calls\n", setUp.name);
        std::abort();
    }
    // The calls go on after it: the next one ends.
    int before = 0;
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        before = calls;
    }
    EXPECT_TRUE(waitForCalls(before + 1)) << "the calls after " << setUp.name;
    stop = true;
    steps.Poke();
    first.join();
    second.join();
    EXPECT_EQ(result.get(), 1) << setUp.name;
    // Every call held inside went on as the turns say: the driver was never
    // free of the callers' calls.
    EXPECT_EQ(std::count(holds.begin(), holds.end(), LetOut::RanOut), 0) << "a call held inside waited out its bound";
    if (setUp.alone) {
        EXPECT_GE(std::count(holds.begin(), holds.end(), LetOut::SetUpCallWaits), 1)
            << "no call was inside as " << setUp.name << " waited for the calls inside";
        // The late call took its place only once the set-up call was done.
        const std::vector<GateSteps::Taken> taken = steps.All();
        const int turnedAway = Find(taken, 0, GateSteps::Step::ReplacementTurnedAway);
        ASSERT_GE(turnedAway, 0);
        const std::thread::id setUpThread = taken[static_cast<size_t>(turnedAway)].thread;
        int paused = -1;
        for (int i = 0; i < turnedAway; ++i)
            if (taken[static_cast<size_t>(i)].step == GateSteps::Step::EntryLooking &&
                taken[static_cast<size_t>(i)].thread == lateThread)
                paused = i;
        ASSERT_GE(paused, 0);
        const int ended = Find(taken, static_cast<size_t>(turnedAway), GateSteps::Step::ReplacementEnding, setUpThread);
        const int lateIn = Find(taken, static_cast<size_t>(paused) + 1, GateSteps::Step::EntryIn, lateThread);
        ASSERT_GE(ended, 0);
        ASSERT_GE(lateIn, 0);
        EXPECT_GT(lateIn, ended) << "a call that came in after " << setUp.name << " began went first";
    }
}

INSTANTIATE_TEST_SUITE_P(DriverInterface, SetUpCallUnderCalls,
                         ::testing::ValuesIn(kSetUpCalls), [](const auto& info) { return std::string(info.param.name); });

// ---- The code a failed call tells its thread ----

void PrintTo(const Export& e, std::ostream* out)
{
    *out << e.name;
}

// The caller has set its parameters when another thread's TerminateDriver
// comes; the caller's next call comes in while the terminate is under way
// (it is turned away until the terminate is done) and is refused, there
// being no scanner object: in a fresh process its thread reads that no
// device can be reached, and so does the driver's code.
class CallAfterAnotherThreadsTerminate : public DefaultModelStarted, public ::testing::WithParamInterface<Export> {};

TEST_P(CallAfterAnotherThreadsTerminate, TellsItsThreadWhyItFailed)
{
    ASSERT_EQ(kParameters.call(), 1);
    gErrorCode = 0;
    GateSteps steps;
    steps.PauseOnce(GateSteps::Step::ReplacementTurnedAway, [&] {
        EXPECT_TRUE(steps.WaitFor(GateSteps::Step::EntryTurnedAway, 1, kBound)) << "the call did not come in";
    });
    std::thread terminator([] { EXPECT_EQ(TerminateDriver(), 1); });
    ASSERT_TRUE(steps.WaitFor(GateSteps::Step::ReplacementTurnedAway, 1, kBound));

    EXPECT_EQ(GetParam().call(), 0);

    terminator.join();
    EXPECT_EQ(ScannerInst, nullptr);
    EXPECT_EQ(CodeOnThisThread(), QM_ERR_NOT_FOUND);
    EXPECT_EQ(DriverCode(), QM_ERR_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(DriverInterface, CallAfterAnotherThreadsTerminate,
                         ::testing::Values(Export{"StartScan", StartScan}, Export{"StartScanJob", StartScanJob},
                                           Export{"EndScanJob", EndScanJob}, Export{"DoCancel", DoCancel}),
                         [](const auto& info) { return std::string(info.param.name); });

// A call that fails without a code of its own (there is no scanner object;
// the default model has no structures to set; a start, or a selection,
// finds no device attached and a reason already there) tells the code it found, which
// another thread left, or why where it found none, while another thread's
// refused call (151) sets the driver's code in the middle of it. The call
// is held just after its beginning until the other call is done: a
// forwarding call just inside the driver, a start that replaces the scanner
// object as it asks for its turn (InitializeScanner in its second half,
// where it starts the driver). The thread's call before it failed with a
// code of its own (151 as well), which a call that did not mark its
// beginning would tell again.
struct BesideRow {
    const char* name;
    int32_t (*call)();
    bool terminatedFirst;  // the call comes after TerminateDriver
    uint32_t found;        // the driver's code as the call finds it
    uint32_t told;         // what the call's thread reads after it
    // Where the call is held: just after its beginning.
    GateSteps::Step heldAt = GateSteps::Step::EntryIn;
    bool unpluggedFirst = false;  // and after the device was unplugged
};

void PrintTo(const BesideRow& row, std::ostream* out)
{
    *out << row.name;
}

class FailedCallBesideAnotherThreadsCode : public DefaultModelStarted,
                                           public ::testing::WithParamInterface<BesideRow> {};

int32_t SelectADeviceNotAttached()
{
    char absent[] = "usb:0x3f2a:0x0bad";
    return SelectDevice(absent);
}

TEST_P(FailedCallBesideAnotherThreadsCode, TellsItsThreadItsOwnCode)
{
    const BesideRow& row = GetParam();
    if (row.terminatedFirst) {
        ASSERT_EQ(TerminateDriver(), 1);
    }
    if (row.unpluggedFirst)
        host->Detach(host->Devices().front());
    ASSERT_EQ(GetOperatingDeviceName(nullptr, 16), 0);
    ASSERT_EQ(CodeOnThisThread(), QM_ERR_PARAMETER_CHECK);
    SetCodeOnAnotherThread(row.found);
    GateSteps steps;
    bool otherCalled = false;
    steps.PauseOnce(
        row.heldAt,
        [&] {
            std::thread([] { EXPECT_EQ(GetOperatingDeviceName(nullptr, 16), 0); }).join();
            otherCalled = true;
        },
        std::this_thread::get_id());

    EXPECT_EQ(row.call(), 0);

    EXPECT_TRUE(otherCalled);
    EXPECT_EQ(CodeOnThisThread(), row.told);
    EXPECT_EQ(DriverCode(), QM_ERR_PARAMETER_CHECK) << "the other thread's code stays";
}

INSTANTIATE_TEST_SUITE_P(
    DriverInterface, FailedCallBesideAnotherThreadsCode,
    ::testing::Values(BesideRow{"NoScannerObject", StartScan, true, 0, QM_ERR_NOT_FOUND},
                      BesideRow{"NoScannerObjectKeepingAnEarlierCode", StartScan, true, QM_ERR_WARMING_UP,
                                QM_ERR_WARMING_UP},
                      BesideRow{"NoStructureToSet", SetAStructureMember, false, 0, QM_ERR_NOT_SUPPORTED},
                      BesideRow{"NoStructureToSetKeepingAnEarlierCode", SetAStructureMember, false,
                                QM_ERR_WARMING_UP, QM_ERR_WARMING_UP},
                      BesideRow{"StartWithNoDevice", InitializeDriver, true, 0, QM_ERR_NOT_FOUND,
                                GateSteps::Step::ReplacementAsking, true},
                      BesideRow{"StartWithNoDeviceKeepingAnEarlierCode", InitializeDriver, true, QM_ERR_WARMING_UP,
                                QM_ERR_WARMING_UP, GateSteps::Step::ReplacementAsking, true},
                      BesideRow{"StartOfTheScannerWithNoDevice", InitializeScanner, true, 0, QM_ERR_NOT_FOUND,
                                GateSteps::Step::ReplacementAsking, true},
                      BesideRow{"StartOfTheScannerWithNoDeviceKeepingAnEarlierCode", InitializeScanner, true,
                                QM_ERR_WARMING_UP, QM_ERR_WARMING_UP, GateSteps::Step::ReplacementAsking, true},
                      BesideRow{"SelectionOfADeviceNotAttached", SelectADeviceNotAttached, false, 0, QM_ERR_NOT_FOUND},
                      BesideRow{"SelectionOfADeviceNotAttachedKeepingAnEarlierCode", SelectADeviceNotAttached, false,
                                QM_ERR_WARMING_UP, QM_ERR_WARMING_UP}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed call tells the code it set, though another thread's refused
// call sets another after it, before the call's end.
TEST_F(DriverInterfaceTest, AFailedCallTellsTheCodeItSetThoughAnotherThreadSetsOneAfterIt)
{
    StartWithRecordingScanner();
    m_recorder.result = 0;
    m_recorder.failCode = QM_ERR_WARMING_UP;
    m_recorder.afterFailing = [] { std::thread([] { EXPECT_EQ(GetOperatingDeviceName(nullptr, 16), 0); }).join(); };

    EXPECT_EQ(LampOn(), 0);

    EXPECT_EQ(CodeOnThisThread(), QM_ERR_WARMING_UP);
    EXPECT_EQ(DriverCode(), QM_ERR_PARAMETER_CHECK);
}

}  // namespace
}  // namespace qmtest
