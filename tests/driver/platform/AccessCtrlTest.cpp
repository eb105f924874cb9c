#include "AccessCtrl.h"
#include "DriverGlobals.h"
#include "Platform.h"
#include "qmusbdrv.h"
#include "PlatformTestSupport.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

using namespace qmtest;

namespace {

class AccessCtrlTest : public ::testing::Test {
protected:
    AccessCtrlTest() : log(folder, "14")
    {
        gCtrlState = CTRL_IDLE;
        gErrorCode = 0;
    }
    ~AccessCtrlTest() override
    {
        gCtrlState = CTRL_IDLE;
        CAccessCtrl::SetJobWaitForTesting(CAccessCtrl::kDefaultJobWaitMs);
        CPlatform::DestroyPlatform();
    }

    // Runs `call` on another thread and gives its result.
    template <typename Call>
    static auto OnOtherThread(Call call)
    {
        return std::async(std::launch::async, call).get();
    }

    TempFolder folder;
    ScopedDriverLog log;
};

TEST_F(AccessCtrlTest, EnterAndLeaveWriteTheirLines)
{
    {
        CAccessCtrl lock;
        ASSERT_EQ(lock.InitialAccessCtrl("Mac123400ab_X1"), 1);
        EXPECT_EQ(lock.DoAccessCtrl("Read_Backup_Info", CTRL_COMMAND, 0), 1);
        EXPECT_EQ(gCtrlState, CTRL_COMMAND);
        EXPECT_EQ(lock.DoAccessCtrl("Read_Backup_Info", CTRL_IDLE, 1), 1);
        EXPECT_EQ(gCtrlState, CTRL_IDLE);
    }
    std::vector<std::string> expected = {
        "=>InitialAccessCtrl, object name=Mac123400ab_X1",
        "<=InitialAccessCtrl=1",
        "IN  AccessCtrl (Read_Backup_Info) in",
        "  AccessCtrl (Read_Backup_Info) out",
        "OUT  AccessCtrl (Read_Backup_Info) in",
        "  AccessCtrl (Read_Backup_Info) out",
    };
    std::vector<std::string> messages = log.Messages();
    std::vector<std::string> tail(messages.end() - std::min(messages.size(), expected.size()), messages.end());
    EXPECT_EQ(tail, expected);
}

TEST_F(AccessCtrlTest, SecondThreadRefusedWithBusyUntilRelease)
{
    CAccessCtrl lock;
    ASSERT_EQ(lock.InitialAccessCtrl("dev"), 1);
    ASSERT_EQ(lock.DoAccessCtrl("first", CTRL_COMMAND, 0), 1);

    EXPECT_EQ(OnOtherThread([&] { return lock.DoAccessCtrl("second", CTRL_COMMAND, 0); }), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
    EXPECT_EQ(gCtrlState, CTRL_COMMAND);

    ASSERT_EQ(lock.DoAccessCtrl("first", CTRL_IDLE, 1), 1);
    EXPECT_EQ(OnOtherThread([&] {
                  int entered = lock.DoAccessCtrl("second", CTRL_COMMAND, 0);
                  lock.DoAccessCtrl("second", CTRL_IDLE, 1);
                  return entered;
              }),
              1);
}

TEST_F(AccessCtrlTest, ReentryOnTheSameThreadIsRefused)
{
    CAccessCtrl lock;
    ASSERT_EQ(lock.InitialAccessCtrl("dev"), 1);
    ASSERT_EQ(lock.DoAccessCtrl("service", CTRL_COMMAND, 0), 1);

    EXPECT_EQ(lock.DoAccessCtrl("service", CTRL_COMMAND, 0), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
    EXPECT_EQ(gCtrlState, CTRL_COMMAND);
    lock.DoAccessCtrl("service", CTRL_IDLE, 1);
}

// While a job holds one lock, every lock of the process turns callers away
// without touching its own mutex; after the job everything works again.
TEST_F(AccessCtrlTest, JobRefusesEveryLockUntilItEnds)
{
    CAccessCtrl scannerLock, probeLock;
    ASSERT_EQ(scannerLock.InitialAccessCtrl("scanner"), 1);
    ASSERT_EQ(probeLock.InitialAccessCtrl("probe"), 1);

    ASSERT_EQ(OnOtherThread([&] { return scannerLock.DoAccessCtrl("MultiThreadProc", CTRL_JOB, 0); }), 1);
    EXPECT_EQ(gCtrlState, CTRL_JOB);

    struct Attempt {
        CAccessCtrl* lock;
        const char* who;
    } attempts[] = {{&scannerLock, "Read_Backup_Info"}, {&probeLock, "CUSBobject::CheckPerDevice"}};
    for (const Attempt& attempt : attempts) {
        gErrorCode = 0;
        EXPECT_EQ(attempt.lock->DoAccessCtrl(attempt.who, CTRL_COMMAND, 0), 0) << attempt.who;
        EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
        EXPECT_EQ(gCtrlState, CTRL_JOB);
        std::vector<std::string> messages = log.Messages();
        EXPECT_TRUE(HasMessage(messages, std::string("AccessCtrl (") + attempt.who +
                                             ") gCtrlState == CTRL_JOB return FALSE"));
        EXPECT_FALSE(HasMessage(messages, std::string("IN  AccessCtrl (") + attempt.who + ") in"));
    }

    ASSERT_EQ(OnOtherThread([&] { return scannerLock.DoAccessCtrl("MultiThreadProc", CTRL_IDLE, 1); }), 1);
    EXPECT_EQ(gCtrlState, CTRL_IDLE);

    EXPECT_EQ(probeLock.DoAccessCtrl("CUSBobject::CheckPerDevice", CTRL_COMMAND, 0), 1) << "probe mutex untouched";
    probeLock.DoAccessCtrl("CUSBobject::CheckPerDevice", CTRL_IDLE, 1);
    EXPECT_EQ(scannerLock.DoAccessCtrl("Read_Backup_Info", CTRL_COMMAND, 0), 1);
    scannerLock.DoAccessCtrl("Read_Backup_Info", CTRL_IDLE, 1);
}

// A job's end may come on another thread than its reader's (the caller's
// StopScan): the lock let go there is free for every thread, the reader's
// own included, while the reader still runs.
TEST_F(AccessCtrlTest, AJobsLockLetGoOnAnotherThreadIsFreeForEveryThread)
{
    CAccessCtrl lock;
    ASSERT_EQ(lock.InitialAccessCtrl("dev"), 1);
    std::promise<int> taken;
    std::promise<void> letGo;
    std::future<void> letGoSeen = letGo.get_future();
    std::future<int> readerAfterwards = std::async(std::launch::async, [&] {
        taken.set_value(lock.DoAccessCtrl("MultiThreadProc", CTRL_JOB, 0));
        if (letGoSeen.wait_for(kPatience) != std::future_status::ready)
            return -1;
        const int entered = lock.DoAccessCtrl("Read_NVM_Data", CTRL_COMMAND, 0);
        if (entered)
            lock.DoAccessCtrl("Read_NVM_Data", CTRL_IDLE, 1);
        return entered;
    });
    std::future<int> takenSeen = taken.get_future();
    ASSERT_EQ(takenSeen.wait_for(kPatience), std::future_status::ready);
    ASSERT_EQ(takenSeen.get(), 1);
    EXPECT_EQ(gCtrlState, CTRL_JOB);

    EXPECT_EQ(OnOtherThread([&] { return lock.DoAccessCtrl("MultiThreadProc", CTRL_IDLE, 1); }), 1);
    EXPECT_EQ(gCtrlState, CTRL_IDLE);
    letGo.set_value();
    EXPECT_EQ(readerAfterwards.get(), 1) << "the reader enters the lock it no longer holds";
    EXPECT_EQ(lock.DoAccessCtrl("Read_Backup_Info", CTRL_COMMAND, 0), 1);
    lock.DoAccessCtrl("Read_Backup_Info", CTRL_IDLE, 1);
    EXPECT_EQ(gCtrlState, CTRL_IDLE);
}

// A job's reader that finds a command sequence in the lock waits for it to
// leave, turning new commands away meanwhile, and gives up with 150 after
// its bound.
TEST_F(AccessCtrlTest, AJobWaitsForTheCommandInProgress)
{
    CAccessCtrl lock;
    ASSERT_EQ(lock.InitialAccessCtrl("dev"), 1);
    // Far longer than the test holds the command: the job waits until it leaves.
    CAccessCtrl::SetJobWaitForTesting(30000);
    ASSERT_EQ(lock.DoAccessCtrl("Read_NVM_Data", CTRL_COMMAND, 0), 1);
    std::future<int> job =
        std::async(std::launch::async, [&] { return lock.DoAccessCtrl("MultiThreadProc", CTRL_JOB, 0); });
    // A command from another thread is turned away for the waiting job once
    // the job's thread has begun to wait, however long that takes to come.
    const std::string refusal = "AccessCtrl (Get_Scanner_AbilityEx) a scan job waits for the device, return FALSE";
    bool refusedForTheJob = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!refusedForTheJob && std::chrono::steady_clock::now() < deadline) {
        gErrorCode = 0;
        const int entered = OnOtherThread([&] { return lock.DoAccessCtrl("Get_Scanner_AbilityEx", CTRL_COMMAND, 0); });
        EXPECT_EQ(entered, 0) << "the command in progress still holds the lock";
        EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
        refusedForTheJob = HasMessage(log.Messages(), refusal);
        if (!refusedForTheJob)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(refusedForTheJob);
    EXPECT_EQ(job.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the job waits";
    lock.DoAccessCtrl("Read_NVM_Data", CTRL_IDLE, 1);
    EXPECT_EQ(job.get(), 1);
    EXPECT_EQ(gCtrlState, CTRL_JOB);
    lock.DoAccessCtrl("MultiThreadProc", CTRL_IDLE, 1);

    // Held past the bound: the job is refused.
    CAccessCtrl::SetJobWaitForTesting(30);
    ASSERT_EQ(lock.DoAccessCtrl("Read_NVM_Data", CTRL_COMMAND, 0), 1);
    gErrorCode = 0;
    EXPECT_EQ(OnOtherThread([&] { return lock.DoAccessCtrl("MultiThreadProc", CTRL_JOB, 0); }), 0);
    EXPECT_EQ(gErrorCode, QM_ERR_BUSY);
    EXPECT_EQ(gCtrlState, CTRL_COMMAND);
    lock.DoAccessCtrl("Read_NVM_Data", CTRL_IDLE, 1);
    CAccessCtrl::SetJobWaitForTesting(CAccessCtrl::kDefaultJobWaitMs);
}

// A command that finds the lock held is turned away with 150 while the
// holder still holds it, however long a job would wait: the job wait here
// is far beyond the test's patience, and the holder lets go only once the
// refusal has come (or the patience is out).
struct HeldLockRow {
    const char* name;
    int holderState;  // CTRL_COMMAND or CTRL_JOB
    bool jobWaits;    // a job's reader waits for the holder meanwhile
};

void PrintTo(const HeldLockRow& row, std::ostream* out)
{
    *out << row.name;
}

class HeldLock : public AccessCtrlTest, public ::testing::WithParamInterface<HeldLockRow> {};

TEST_P(HeldLock, ACommandIsRefusedAtOnceWhileTheHolderHolds)
{
    const HeldLockRow& row = GetParam();
    CAccessCtrl lock;
    ASSERT_EQ(lock.InitialAccessCtrl("dev"), 1);
    CAccessCtrl::SetJobWaitForTesting(uint32_t(std::chrono::milliseconds(10 * kPatience).count()));
    const char* holder = row.holderState == CTRL_JOB ? "MultiThreadProc" : "Read_NVM_Data";
    ASSERT_EQ(OnOtherThread([&] { return lock.DoAccessCtrl(holder, row.holderState, 0); }), 1);
    std::future<int> job;
    if (row.jobWaits) {
        job = std::async(std::launch::async, [&] { return lock.DoAccessCtrl("MultiThreadProc", CTRL_JOB, 0); });
        ASSERT_TRUE(waitUntil([&] {
            return HasMessage(log.Messages(), "AccessCtrl (MultiThreadProc) waits for the command in progress");
        })) << "the job did not wait";
    }

    std::future<std::pair<int, uint32_t>> command = std::async(std::launch::async, [&] {
        gErrorCode = 0;
        const int entered = lock.DoAccessCtrl("Get_Scanner_AbilityEx", CTRL_COMMAND, 0);
        return std::make_pair(entered, uint32_t(gErrorCode));
    });
    const bool answered = command.wait_for(kPatience) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the command waited for the holder";
    // The holder lets go; a command that waited takes the lock then.
    lock.DoAccessCtrl(holder, CTRL_IDLE, 1);
    const std::pair<int, uint32_t> outcome = command.get();
    if (outcome.first)
        lock.DoAccessCtrl("Get_Scanner_AbilityEx", CTRL_IDLE, 1);
    if (row.jobWaits && job.get())
        lock.DoAccessCtrl("MultiThreadProc", CTRL_IDLE, 1);
    EXPECT_EQ(outcome.first, 0) << "the command entered the lock";
    EXPECT_EQ(outcome.second, QM_ERR_BUSY);
    EXPECT_EQ(gCtrlState, CTRL_IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldLock,
    ::testing::Values(HeldLockRow{"a_command_holds_it", CTRL_COMMAND, false},
                      HeldLockRow{"a_job_holds_it", CTRL_JOB, false},
                      HeldLockRow{"a_command_holds_it_and_a_job_waits", CTRL_COMMAND, true}),
    [](const ::testing::TestParamInfo<HeldLockRow>& info) { return std::string(info.param.name); });

// A job that takes the lock right after a command left it must keep its
// state: the leaving thread writes the state before it lets go.
TEST_F(AccessCtrlTest, LeavingNeverOverwritesTheNextHoldersState)
{
    CAccessCtrl lock;
    ASSERT_EQ(lock.InitialAccessCtrl("dev"), 1);
    CDebug* logged = pDebug;
    pDebug = nullptr;  // thousands of rounds: no log lines
    std::atomic<bool> stop{false};
    std::atomic<int> jobs{0}, wrongStates{0};

    std::thread commands([&] {
        while (!stop) {
            if (lock.DoAccessCtrl("service", CTRL_COMMAND, 0))
                lock.DoAccessCtrl("service", CTRL_IDLE, 1);
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < 2000000 && jobs < 20000; ++i) {
            if (!lock.DoAccessCtrl("MultiThreadProc", CTRL_JOB, 0))
                continue;
            ++jobs;
            for (int spin = 0; spin < 50; ++spin)
                if (gCtrlState != CTRL_JOB)
                    ++wrongStates;
            lock.DoAccessCtrl("MultiThreadProc", CTRL_IDLE, 1);
        }
        stop = true;
    });
    reader.join();
    commands.join();
    pDebug = logged;

    EXPECT_GT(jobs, 0);
    EXPECT_EQ(wrongStates, 0);
    EXPECT_EQ(gCtrlState, CTRL_IDLE);
}

}  // namespace
