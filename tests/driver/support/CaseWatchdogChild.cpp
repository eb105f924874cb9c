// A program whose cases the case watchdog watches, for the watchdog's own
// test, which runs each case alone and reads how the program ended. The
// limit is the test's (CASE_WATCHDOG_TEST_LIMIT, in seconds; 1 s when it
// names none). Before the watchdog hears of a case's start or progress, the
// program writes its moment on the steady clock to stderr
// ("[ PROGRESS ] <nanoseconds> <what>"), so that the test can tell how long
// after the last progress the watchdog stopped the case.
#include "CaseWatchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

void Stamp(const std::string& what)
{
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    fprintf(stderr, "[ PROGRESS ] %lld %s\n", now, what.c_str());
    fflush(stderr);
}

// Stamps each case's start ahead of the watchdog, whose listener comes after it.
class StartStamps : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Stamp("its start"); }
};

bool StampEveryStart()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new StartStamps);
    return true;
}

std::chrono::seconds LimitOfThisRun()
{
    const char* limit = getenv("CASE_WATCHDOG_TEST_LIMIT");
    return std::chrono::seconds(limit ? atoi(limit) : 1);
}

[[maybe_unused]] const bool kStamped = StampEveryStart();
[[maybe_unused]] const bool kWatched = qmtest::WatchEveryCase(LimitOfThisRun());

void Progress(const std::string& what)
{
    Stamp(what);
    qmtest::CaseProgress(what);
}

// A case that never ends by itself: only the watchdog ends the program
// (a watchdog that does not act leaves it to the test's bound).
void WaitForTheWatchdog()
{
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    never.wait(lock, [] { return false; });
}

void ProgressEveryHalfSecondForThreeSeconds()
{
    for (int step = 1; step <= 6; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Progress("step " + std::to_string(step));
    }
}

TEST(Overdue, NeverEndsByItself)
{
    WaitForTheWatchdog();
}

// Two runs begin, and the second never comes back.
TEST(Overdue, StopsMakingProgress)
{
    Progress("run 1");
    Progress("run 2");
    WaitForTheWatchdog();
}

TEST(Overdue, GoesSilentAfterProgressEveryHalfSecond)
{
    ProgressEveryHalfSecondForThreeSeconds();
    WaitForTheWatchdog();
}

TEST(Steady, EndsAfterProgressEveryHalfSecond)
{
    ProgressEveryHalfSecondForThreeSeconds();
}

}  // namespace
